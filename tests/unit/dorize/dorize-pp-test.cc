// The dorize-pp tool: its listing of tokens and diagnostics, and the
// tokens it lists for fixture files of each language against clang's
// token dump, which must agree on kind, spelling, line, column and the
// two flags but for the differences listed with their reasons.

#include "../test-support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct run_result
{
  std::string out;
  std::string err;
  int status;
};

std::string
quote (const std::string &s)
{
  return "'" + s + "'";
}

run_result
run_pp (const std::string &args, const std::string &file)
{
  temp_dir dir ("dorize-pp");
  std::string err = dir.root + "/err";
  run_result r;
  r.out = command_output (std::string (ZAF_DORIZE_PP) + " --tokens " + args
                            + " " + quote (file) + " 2>" + quote (err),
                          &r.status);
  r.err = slurp (err);
  return r;
}

void
write_file (const std::string &path, const std::string &text)
{
  std::ofstream (path, std::ios::binary) << text;
}

TEST (DorizePpTest, ListsTokensAndDiagnostics)
{
  temp_dir dir ("dorize-pp");
  std::string file = dir.root + "/t.c";
  write_file (file, "int x = 'a' + \"b\";\n  y\x01 ?\?= <: %:%:\n");
  run_result r = run_pp ("", file);
  EXPECT_EQ (r.out, "1:1 CPP_NAME int\tTF_LINE_START\n"
                    "1:5 CPP_NAME x\tTF_WHITE_BEFORE\n"
                    "1:7 CPP_EQ =\tTF_WHITE_BEFORE\n"
                    "1:9 CPP_CHAR 'a'\tTF_WHITE_BEFORE\n"
                    "1:13 CPP_PLUS +\tTF_WHITE_BEFORE\n"
                    "1:15 CPP_STRING \"b\"\tTF_WHITE_BEFORE\n"
                    "1:18 CPP_SEMICOLON ;\t\n"
                    "2:3 CPP_NAME y\tTF_LINE_START TF_WHITE_BEFORE\n"
                    "2:4 CPP_OTHER \\x01\t\n"
                    "2:6 CPP_QUERY ?\tTF_WHITE_BEFORE\n"
                    "2:7 CPP_QUERY ?\t\n"
                    "2:8 CPP_EQ =\t\n"
                    "2:10 CPP_OPEN_SQUARE <:\tTF_WHITE_BEFORE\n"
                    "2:13 CPP_PASTE %:%:\tTF_WHITE_BEFORE\n"
                    "3:0 CPP_EOF \tTF_LINE_START\n");
  EXPECT_EQ (r.err, file + ":2:6: warning: trigraph ?\?= ignored, use "
                           "-trigraphs to enable\n");
  EXPECT_EQ (r.status, 0);

  // The language chooses the rules; an error gives status 1.
  write_file (file, "a::b /* c\n");
  r = run_pp ("-std=c++98", file);
  EXPECT_EQ (r.out, "1:1 CPP_NAME a\tTF_LINE_START\n"
                    "1:2 CPP_SCOPE ::\t\n"
                    "1:4 CPP_NAME b\t\n"
                    "2:0 CPP_EOF \tTF_LINE_START\n");
  EXPECT_EQ (r.err, file + ":1:6: error: unterminated comment\n");
  EXPECT_EQ (r.status, 1);
}

TEST (DorizePpTest, ConvertsTheInputCharacterSet)
{
  temp_dir dir ("dorize-pp");
  std::string file = dir.root + "/u16.c";
  // "x\n" in UTF-16LE with a byte-order mark.
  write_file (file, std::string ("\xff\xfex\0\n\0", 6));
  run_result r = run_pp ("-finput-charset=UTF-16", file);
  EXPECT_EQ (r.out, "1:1 CPP_NAME x\tTF_LINE_START\n"
                    "2:0 CPP_EOF \tTF_LINE_START\n");
  EXPECT_EQ (r.status, 0) << r.err;
}

TEST (DorizePpTest, RejectsWhatItCannotRun)
{
  temp_dir dir ("dorize-pp");
  std::string file = dir.root + "/t.c";
  write_file (file, "x\n");
  EXPECT_EQ (run_pp ("-std=c++03", file).status, 2);
  run_result missing = run_pp ("", dir.root + "/none.c");
  EXPECT_EQ (missing.status, 1);
  EXPECT_EQ (missing.err, "dorize-pp: error: " + dir.root
                            + "/none.c: No such file or directory\n");
}

// ---- The oracle ----------------------------------------------------------

struct listed_token
{
  int line;
  int column;
  std::string kind;  // without "CPP_" and a user-defined twin's suffix
  std::string spelling;
  bool line_start;
  bool white_before;
};

std::string
describe (const listed_token &t)
{
  return t.kind + " " + t.spelling + (t.line_start ? " [line start]" : "")
         + (t.white_before ? " [white before]" : "");
}

// Control bytes as dorize-pp writes them.
std::string
escaped (const std::string &s)
{
  std::string out;
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f)
      {
        char hex[8];
        snprintf (hex, sizeof hex, "\\x%02x", c);
        out += hex;
      }
    else
      out += char (c);
  return out;
}

std::vector<listed_token>
our_tokens (const std::string &out)
{
  std::vector<listed_token> tokens;
  std::istringstream in (out);
  std::string line;
  while (std::getline (in, line))
    {
      listed_token t;
      size_t tab = line.rfind ('\t');
      size_t sp1 = line.find (' ');
      size_t sp2 = line.find (' ', sp1 + 1);
      sscanf (line.c_str (), "%d:%d", &t.line, &t.column);
      t.kind = line.substr (sp1 + 5, sp2 - sp1 - 5);
      if (t.kind.size () > 8
          && t.kind.compare (t.kind.size () - 8, 8, "_USERDEF") == 0)
        t.kind.resize (t.kind.size () - 8);
      t.spelling = line.substr (sp2 + 1, tab - sp2 - 1);
      std::string flags = line.substr (tab + 1);
      t.line_start = flags.find ("TF_LINE_START") != std::string::npos;
      t.white_before = flags.find ("TF_WHITE_BEFORE") != std::string::npos;
      tokens.push_back (t);
    }
  return tokens;
}

// Clang's token names; keywords and anything else spelled as an
// identifier are names.
const std::map<std::string, std::string> &
clang_kinds ()
{
  static const std::map<std::string, std::string> kinds = {
    { "l_square", "OPEN_SQUARE" },    { "r_square", "CLOSE_SQUARE" },
    { "l_paren", "OPEN_PAREN" },      { "r_paren", "CLOSE_PAREN" },
    { "l_brace", "OPEN_BRACE" },      { "r_brace", "CLOSE_BRACE" },
    { "period", "DOT" },              { "ellipsis", "ELLIPSIS" },
    { "amp", "AND" },                 { "ampamp", "AND_AND" },
    { "ampequal", "AND_EQ" },         { "star", "MULT" },
    { "starequal", "MULT_EQ" },       { "plus", "PLUS" },
    { "plusplus", "PLUS_PLUS" },      { "plusequal", "PLUS_EQ" },
    { "minus", "MINUS" },             { "arrow", "DEREF" },
    { "minusminus", "MINUS_MINUS" },  { "minusequal", "MINUS_EQ" },
    { "tilde", "COMPL" },             { "exclaim", "NOT" },
    { "exclaimequal", "NOT_EQ" },     { "slash", "DIV" },
    { "slashequal", "DIV_EQ" },       { "percent", "MOD" },
    { "percentequal", "MOD_EQ" },     { "less", "LESS" },
    { "lessless", "LSHIFT" },         { "lessequal", "LESS_EQ" },
    { "lesslessequal", "LSHIFT_EQ" }, { "spaceship", "SPACESHIP" },
    { "greater", "GREATER" },         { "greatergreater", "RSHIFT" },
    { "greaterequal", "GREATER_EQ" },
    { "greatergreaterequal", "RSHIFT_EQ" },
    { "caret", "XOR" },               { "caretequal", "XOR_EQ" },
    { "pipe", "OR" },                 { "pipepipe", "OR_OR" },
    { "pipeequal", "OR_EQ" },         { "question", "QUERY" },
    { "colon", "COLON" },             { "semi", "SEMICOLON" },
    { "equal", "EQ" },                { "equalequal", "EQ_EQ" },
    { "comma", "COMMA" },             { "hash", "HASH" },
    { "hashhash", "PASTE" },          { "periodstar", "DOT_STAR" },
    { "arrowstar", "DEREF_STAR" },    { "coloncolon", "SCOPE" },
    { "numeric_constant", "NUMBER" }, { "char_constant", "CHAR" },
    { "wide_char_constant", "WCHAR" },
    { "utf8_char_constant", "UTF8CHAR" },
    { "utf16_char_constant", "CHAR16" },
    { "utf32_char_constant", "CHAR32" },
    { "string_literal", "STRING" },   { "wide_string_literal", "WSTRING" },
    { "utf8_string_literal", "UTF8STRING" },
    { "utf16_string_literal", "STRING16" },
    { "utf32_string_literal", "STRING32" },
    { "identifier", "NAME" },         { "unknown", "OTHER" },
    { "eof", "EOF" },
  };
  return kinds;
}

// Clang's dump: "KIND 'SPELLING'\tFLAGS\tLoc=<FILE:LINE:COL>", where a
// spelling may run over lines.
std::vector<listed_token>
clang_tokens (const std::string &dump)
{
  std::vector<listed_token> tokens;
  std::string record;
  std::istringstream in (dump);
  std::string line;
  while (std::getline (in, line))
    {
      record += line;
      size_t loc = record.rfind ("\tLoc=<");
      if (loc == std::string::npos)
        {
          record += '\n';
          continue;
        }
      listed_token t;
      size_t space = record.find (' ');
      size_t spelling_end = record.rfind ("'\t", loc);
      std::string kind = record.substr (0, space);
      t.spelling = escaped (record.substr (space + 2,
                                           spelling_end - space - 2));
      std::string flags = record.substr (spelling_end + 2,
                                         loc - spelling_end - 2);
      size_t colon2 = record.rfind (':');
      size_t colon1 = record.rfind (':', colon2 - 1);
      t.line = atoi (record.c_str () + colon1 + 1);
      t.column = atoi (record.c_str () + colon2 + 1);
      auto k = clang_kinds ().find (kind);
      t.kind = k != clang_kinds ().end () ? k->second : "NAME";
      t.line_start = flags.find ("[StartOfLine]") != std::string::npos;
      t.white_before = flags.find ("[LeadingSpace]") != std::string::npos;
      tokens.push_back (t);
      record.clear ();
    }
  return tokens;
}

struct known_difference
{
  int line;
  const char *reason;
};

struct oracle_run
{
  const char *file;
  const char *our_std;
  const char *clang_std;
  std::vector<known_difference> known;
};

const char *const p_sign
  = "a sign follows p in a number only with hexadecimal floating "
    "constants, which C90 lacks; clang takes it in every language";
const char *const trigraph_columns
  = "columns after a converted trigraph count in the cleaned line; clang "
    "counts the source's";
const char *const at_sign = "'@' is a token of its own here, unknown to "
                            "clang";

TEST (DorizePpTest, AgreesWithClangTokens)
{
  int status;
  command_output ("clang --version >/dev/null 2>&1", &status);
  if (status != 0)
    GTEST_SKIP () << "clang is not installed";

  const std::string dir = std::string (ZAF_FIXTURES) + "/lexer/";
  // The dax languages are compared with clang's strict ones; what they
  // add is listed.
  const oracle_run runs[] = {
    { "common.c", "c89", "c89", {} },
    { "common.c", "c11", "c11", {} },
    { "common.c", "c2x", "c2x", {} },
    { "common.c", "dax17", "c17", {} },
    { "common.c", "c++98", "c++98", {} },
    { "common.c", "c++11", "c++11", {} },
    { "common.c", "c++20", "c++20", {} },
    { "common.c", "dax++17", "c++17", {} },
    { "c89.c", "c89", "c89",
      { { 5, p_sign }, { 6, trigraph_columns }, { 7, at_sign } } },
    { "c11.c", "c11", "c11", {} },
    { "c23.c", "c2x", "c2x",
      { { 2, "C23 has u8 character literals; clang 14 lexes u8 as a name "
             "there" } } },
    { "dax17.c", "dax17", "c17",
      { { 2, "dax C has the :: token" },
        { 3, "dax C has raw strings" } } },
    { "cxx98.cc", "c++98", "c++98", { { 3, trigraph_columns } } },
    { "cxx11.cc", "c++11", "c++11", {} },
    { "cxx20.cc", "c++20", "c++20", {} },
  };
  for (const oracle_run &run : runs)
    {
      SCOPED_TRACE (std::string (run.file) + " as " + run.our_std);
      std::string path = dir + run.file;
      bool cxx = std::string (run.our_std).find ("++") != std::string::npos;
      std::string dump = command_output (
        std::string ("clang -x ") + (cxx ? "c++" : "c")
          + " -fsyntax-only -Xclang -dump-tokens -w -std=" + run.clang_std
          + " " + quote (path) + " 2>&1",
        &status);
      ASSERT_EQ (status, 0) << dump;
      run_result ours = run_pp (std::string ("-std=") + run.our_std, path);
      ASSERT_EQ (ours.status, 0) << ours.err;

      std::vector<listed_token> theirs = clang_tokens (dump);
      std::vector<listed_token> mine = our_tokens (ours.out);
      ASSERT_FALSE (theirs.empty ());
      ASSERT_FALSE (mine.empty ());

      // Known everywhere: the end of the file is at the start of the line
      // after the last, where clang puts it just after the last character.
      const listed_token &their_end = theirs.back ();
      const listed_token &my_end = mine.back ();
      EXPECT_EQ (their_end.kind, "EOF");
      EXPECT_EQ (my_end.kind, "EOF");
      EXPECT_EQ (my_end.line, their_end.line + 1);
      EXPECT_EQ (my_end.column, 0);
      theirs.pop_back ();
      mine.pop_back ();

      std::map<std::pair<int, int>, std::string> a, b;
      for (const listed_token &t : mine)
        a[{ t.line, t.column }] = describe (t);
      for (const listed_token &t : theirs)
        b[{ t.line, t.column }] = describe (t);
      std::set<std::pair<int, int>> places;
      for (const auto &e : a)
        places.insert (e.first);
      for (const auto &e : b)
        places.insert (e.first);

      std::set<int> differing;
      for (const auto &place : places)
        {
          std::string x = a.count (place) ? a[place] : "(none)";
          std::string y = b.count (place) ? b[place] : "(none)";
          if (x == y)
            continue;
          differing.insert (place.first);
          bool known = false;
          for (const known_difference &k : run.known)
            known |= k.line == place.first;
          EXPECT_TRUE (known) << place.first << ":" << place.second
                              << " ours " << x << ", clang " << y;
        }
      for (const known_difference &k : run.known)
        EXPECT_TRUE (differing.count (k.line))
          << "line " << k.line << " agrees now: " << k.reason;
    }
}

} // namespace
