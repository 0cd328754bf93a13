// The dorize-pp tool: its listing of tokens and diagnostics, and the
// tokens it lists for fixture files of each language against clang's
// token dump, which must agree on kind, spelling, line, column and the
// two flags but for the differences listed with their reasons.

#include "dorize-pp-run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ARGS is spliced into the command unquoted, so one string can carry several options and an empty
// one adds nothing; FILE is quoted and so stays one word. Standard error goes to a file instead of
// being merged, so that a test can compare it apart from the listing.
run_result
run_pp (const std::string &args, const std::string &file)
{
  temp_dir dir ("dorize-pp");
  std::string err = dir.root + "/err";
  run_result r;
  r.out = command_output (shell_quote (ZAF_DORIZE_PP) + " --tokens " + args
                            + " " + shell_quote (file) + " 2>" + shell_quote (err),
                          &r.status);
  // Read while dir is still in scope, since the file lies in that scratch directory.
  r.err = slurp (err);
  return r;
}

TEST (DorizePpTest, ListsTokensAndDiagnostics)
{
  temp_dir dir ("dorize-pp");
  std::string file = dir.root + "/t.c";
  // The backslash in "?\?=" keeps the compiler of this test from seeing a trigraph; the file
  // itself gets the plain three characters. The space after \x01 ends the hexadecimal escape.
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
  // The column is where the comment opens: a, ::, b and a space fill columns 1 to 5. The listing
  // above still runs on to CPP_EOF after the error.
  EXPECT_EQ (r.err, file + ":1:6: error: unterminated comment\n");
  EXPECT_EQ (r.status, 1);
}

// The file is six bytes long. Its length is passed explicitly because the text holds NUL bytes, at
// which a string built from the bare literal would end. The columns and the spelling expected are
// those of the converted text, not of the bytes.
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
  // An option that is not accepted gives status 2, apart from the 1 that a failing input gives
  // below.
  EXPECT_EQ (run_pp ("-std=c++27", file).status, 2);
  run_result missing = run_pp ("", dir.root + "/none.c");
  EXPECT_EQ (missing.status, 1);
  // The main file is stacked as the library stacks it, which ends the run.
  EXPECT_EQ (missing.err, "dorize-pp: fatal error: " + dir.root
                            + "/none.c: No such file or directory\n"
                              "compilation terminated.\n");
}

// Under -fdiagnostics-show-caret each diagnostic quotes its line: escaped
// and zero-width characters, tabs, wide characters, NUL bytes and ranges.
TEST (DorizePpTest, QuotesSourceLinesUnderTheCaretOption)
{
  struct row
  {
    const char *file;
    // Extra options for this fixture, spliced in ahead of the caret option.
    const char *args;
  };
  const row rows[] = {
    { "lexer-errors.cc", "--values -std=c++17" },
    { "open-comment.c", "" },
  };
  // The trailing slash matters: this exact prefix is erased from the diagnostics below, which
  // leaves the bare file name.
  const std::string dir = std::string (ZAF_FIXTURES) + "/pp-caret/";
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.file);
      run_result got = run_pp (std::string (r.args)
                                 + " -fdiagnostics-show-caret",
                               dir + r.file);
      EXPECT_EQ (got.status, 1);
      // Only the prefixes name the checkout's directory.
      std::string err = got.err;
      // Erases each occurrence, as every diagnostic repeats the path. Each pass shortens the
      // string, so the loop ends, and the golden text is then the same in any checkout.
      for (size_t at; (at = err.find (dir)) != std::string::npos;)
        err.erase (at, dir.size ());
      // The golden file lies beside its fixture, as in open-comment.c.err.
      expect_golden_file (dir + r.file + ".err", err);
    }
}

// A UTF-8 byte-order mark is not part of the first line: its diagnostics
// give the column and quote the line as they would without the mark.
TEST (DorizePpTest, ColumnsAfterAByteOrderMark)
{
  // The unclosed quote stands after a tab, after other tokens, and on the second line, where a
  // mark at the start of the file must not shift anything either.
  const char *const texts[] = { "\t\"x\n", "int a; \"x\n", "a\n\"b\n" };
  temp_dir dir ("dorize-pp");
  for (const char *text : texts)
    for (const char *args : { " -fdiagnostics-show-caret", "" })
      {
        SCOPED_TRACE (std::string (text) + args);
        write_file (dir.root + "/a.c", text);
        // Running inside the directory with the relative name a.c makes both runs print the same
        // path. The marked text then overwrites the same file, so the outputs can be compared
        // whole.
        run_result plain
          = run_in (dir.root, shell_quote (ZAF_DORIZE_PP) + " --tokens a.c" + args);
        write_file (dir.root + "/a.c", std::string ("\xef\xbb\xbf") + text);
        run_result mark
          = run_in (dir.root, shell_quote (ZAF_DORIZE_PP) + " --tokens a.c" + args);
        // Without this, two runs that both reported nothing would pass as equal.
        EXPECT_NE (plain.err, "");
        EXPECT_EQ (mark.err, plain.err);
        EXPECT_EQ (mark.out, plain.out);
      }
}

// The fields after the second tab of each line but the last.
std::vector<std::string>
listed_values (const std::string &out)
{
  // A line without a second tab gives "(none)", while one whose value field is empty gives an
  // empty string, so the two cases stay distinct.
  std::vector<std::string> values;
  std::istringstream lines (out);
  std::string line;
  while (std::getline (lines, line))
    {
      size_t tab = line.find ('\t');
      // When the first tab is missing, npos is kept as it is; npos + 1 would wrap to 0 and search
      // the line again from its start.
      tab = tab == std::string::npos ? tab : line.find ('\t', tab + 1);
      values.push_back (tab == std::string::npos ? "(none)"
                                                 : line.substr (tab + 1));
    }
  // The last line is the CPP_EOF token, which has no counterpart in the lists the tests compare
  // with.
  if (!values.empty ())
    values.pop_back ();
  return values;
}

TEST (DorizePpTest, ListsValues)
{
  temp_dir dir ("dorize-pp");
  std::string file = dir.root + "/v.cc";
  // The doubled backslashes put escapes, not the characters they stand for, into the file, so the
  // tool has to interpret them itself.
  write_file (file, "0x10u 18446744073709551615 18446744073709551616 09 "
                    "1.5f x\\u00e9 \"s\"_x u8'a'_y u'\\x1234' + '\\377'\n");
  run_result r = run_pp ("--values -std=c++23", file);
  // The second number is 2^64 - 1, the largest that fits in 64 bits, and is taken as unsigned; the
  // next one up overflows and lists 0. Strings list their bytes with the terminator, so "s" gives
  // 73 00. Character constants list value, count and signedness: 0x1234 is 4660, and '\377' is 255
  // read as a signed char, hence -1.
  EXPECT_EQ (r.out,
             "1:1 CPP_NUMBER 0x10u\tTF_LINE_START\t0x1211 16 unsigned\n"
             "1:7 CPP_NUMBER 18446744073709551615\tTF_WHITE_BEFORE\t"
             "0x111 18446744073709551615 unsigned\n"
             "1:28 CPP_NUMBER 18446744073709551616\tTF_WHITE_BEFORE\t"
             "0x111 0 overflow\n"
             "1:49 CPP_NUMBER 09\tTF_WHITE_BEFORE\t0x0\n"
             "1:52 CPP_NUMBER 1.5f\tTF_WHITE_BEFORE\t0x112\n"
             "1:57 CPP_NAME x\\u00e9\tTF_WHITE_BEFORE\tx\xc3\xa9\n"
             "1:65 CPP_STRING_USERDEF \"s\"_x\tTF_WHITE_BEFORE\t73 00\n"
             "1:71 CPP_UTF8CHAR_USERDEF u8'a'_y\tTF_WHITE_BEFORE\t"
             "97 1 unsigned\n"
             "1:79 CPP_CHAR16 u'\\x1234'\tTF_WHITE_BEFORE\t4660 1 unsigned\n"
             "1:89 CPP_PLUS +\tTF_WHITE_BEFORE\t\n"
             "1:91 CPP_CHAR '\\377'\tTF_WHITE_BEFORE\t-1 1 signed\n"
             "2:0 CPP_EOF \tTF_LINE_START\t\n");
  EXPECT_EQ (r.err,
             file + ":1:7: warning: integer constant is so large that it is "
                    "unsigned\n"
             + file + ":1:28: warning: integer constant is too large for its "
                      "type\n"
             + file + ":1:49: error: invalid digit \"9\" in octal constant\n");
  EXPECT_EQ (r.status, 1);

  // The options reach the reader: byte order, signedness, character sets
  // and pedantic warnings.
  write_file (file, "u\"\\x1234\" '\\377' \"\\u00e9\" L\"a\" \"\\e\"\n");
  r = run_pp ("--values --little-endian -funsigned-char -pedantic "
              "-fexec-charset=ISO-8859-1 -fwide-exec-charset=UTF-32BE",
              file);
  EXPECT_EQ (listed_values (r.out),
             (std::vector<std::string>{ "34 12 00 00", "255 1 unsigned",
                                        "e9 00", "00 00 00 61 00 00 00 00",
                                        "1b 00" }));
  EXPECT_EQ (r.err, file + ":1:32: warning: non-ISO-standard escape "
                           "sequence, '\\e'\n");
}

TEST (DorizePpTest, SpellsLongIdentifiersInFull)
{
  // Spelled for a string, an identifier is as long as it was written,
  // which may be far more than ten bytes for each byte of its name.
  temp_dir dir ("dorize-pp");
  std::string file = dir.root + "/long.cc";
  // The delimited form takes 10007 bytes to write a name of three: x and the two UTF-8 bytes of
  // U+00E9. A buffer sized by a small multiple of the name's length would be too short.
  std::string zeros (10000, '0');
  std::string named = "x\\N{LATIN SMALL LETTER A WITH GRAVE}";
  std::string delimited = "x\\u{" + zeros + "e9}";
  write_file (file, named + " " + delimited + "\n");
  run_result r = run_pp ("--values -std=c++23", file);
  // The second column shows the spelling as written and the last one the name in UTF-8. The first
  // identifier is 36 characters long, so after a space the second starts at column 38.
  EXPECT_EQ (r.out, "1:1 CPP_NAME " + named + "\tTF_LINE_START\tx\xc3\xa0\n"
                      "1:38 CPP_NAME " + delimited
                      + "\tTF_WHITE_BEFORE\tx\xc3\xa9\n"
                        "2:0 CPP_EOF \tTF_LINE_START\t\n");
  EXPECT_EQ (r.err, "");
}

// Checks the values by running them: a generated C program holds every literal of the fixture,
// clang compiles it, and its printed lines are matched one by one with the value fields of the
// listing. Skipped where clang cannot be run.
TEST (DorizePpTest, ValuesAgreeWithClangProgram)
{
  int status;
  command_output ("clang --version >/dev/null 2>&1", &status);
  if (status != 0)
    GTEST_SKIP () << "clang is not installed";

  // A program that prints the bytes of each string literal and the value
  // of each character constant of the fixture, one a line.
  const std::string literals = std::string (ZAF_FIXTURES)
                               + "/lexer/literals.c";
  temp_dir dir ("dorize-pp");
  std::string source = dir.root + "/print.c", program = dir.root + "/print";
  {
    // The stream lives in a block of its own so that the file is flushed and closed before clang
    // reads it.
    std::ofstream out (source);
    out << "#include <stdio.h>\n#include <uchar.h>\n#include <wchar.h>\n"
           "static void\ndump (const void *p, size_t n)\n{\n"
           "  const unsigned char *b = p;\n"
           "  for (size_t i = 0; i < n; i++)\n"
           "    printf (\"%s%02x\", i ? \" \" : \"\", b[i]);\n"
           "  putchar ('\\n');\n}\nint\nmain (void)\n{\n";
    // Each line of the fixture must hold exactly one literal and must not be empty, since back()
    // needs a character. A line ending in a double quote is a string and is dumped as bytes, with
    // sizeof counting the terminator as the listing does; anything else is printed as a number.
    std::istringstream lines (slurp (literals));
    std::string line;
    while (std::getline (lines, line))
      if (line.back () == '"')
        out << "  dump (" << line << ", sizeof " << line << ");\n";
      else
        out << "  printf (\"%lld\\n\", (long long) " << line << ");\n";
    out << "  return 0;\n}\n";
  }

  // The second pass gives -funsigned-char to both clang and dorize-pp, since the value of a
  // constant such as '\377' depends on it.
  for (const char *signedness : { "", "-funsigned-char" })
    {
      SCOPED_TRACE (*signedness ? signedness : "signed char");
      std::string build = command_output (
        "clang -std=c11 -w " + std::string (signedness) + " -o "
          + shell_quote (program) + " " + shell_quote (source) + " 2>&1",
        &status);
      // A failed build ends the test here, with clang's messages shown, instead of running a
      // program that is not there.
      ASSERT_EQ (status, 0) << build;
      std::vector<std::string> theirs;
      std::istringstream printed (command_output (shell_quote (program), &status));
      for (std::string line; std::getline (printed, line);)
        theirs.push_back (line);
      ASSERT_EQ (status, 0);

      // The program dumps memory in the byte order of the machine it runs on; --little-endian
      // makes the listing match that on a little-endian host.
      run_result ours = run_pp ("--values --little-endian -std=c11 "
                                  + std::string (signedness),
                                literals);
      std::vector<std::string> mine = listed_values (ours.out);
      // Must end the test on a mismatch, as the loop below indexes both lists with one counter.
      ASSERT_EQ (mine.size (), theirs.size ()) << ours.err;
      for (size_t i = 0; i < mine.size (); i++)
        {
          SCOPED_TRACE ("line " + std::to_string (i + 1));
          // A character constant lists its value, count and signedness;
          // the program prints the value.
          std::string value = mine[i];
          // No space in the program's line means a single number or a single byte. From "97 1
          // signed" the value is cut to "97"; a field without a space stays whole, because substr
          // takes npos as the rest of the string.
          if (theirs[i].find (' ') == std::string::npos)
            value = value.substr (0, value.find (' '));
          EXPECT_EQ (value, theirs[i]);
        }
    }
}

// ---- The oracle ----------------------------------------------------------

struct listed_token
{
  // Line and column together are the key by which the two token lists are matched.
  int line;
  int column;
  std::string kind;  // without "CPP_" and a user-defined twin's suffix
  // Control bytes are in escaped form on both sides: dorize-pp writes them so, and clang_tokens
  // converts clang's.
  std::string spelling;
  bool line_start;
  bool white_before;
};

// Joins all the compared fields except the place into one string, so that comparing two strings
// compares the tokens and a failure can print them as they are.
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
  // The loop reads unsigned chars: as signed ones, the bytes of UTF-8 characters would be
  // negative, fall below 0x20 and be escaped too. A newline becomes \x0a, which lets a spelling
  // that spans lines match its one-line listing.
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

// Parses a listing made without --values: the last tab must be the one before the flags. In "2:3
// CPP_NAME y" the spaces are at offsets 3 and 12, so the kind is the 4 characters from offset 8,
// past "CPP_", and the spelling runs from 13 to the tab.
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
      // Drops the suffix, turning STRING_USERDEF into STRING, since clang's names make no such
      // distinction. The size test comes first because size () - 8 would wrap on a shorter kind.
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
  // Built once, at the first call, and kept for the whole run, so the returned reference stays
  // valid. A punctuator left out of this table would be taken for a NAME by clang_tokens and show
  // up as a difference.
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
      // Only a complete record holds the location field. Until it turns up, lines are gathered,
      // and the newline that getline removed is put back because it belongs to the spelling.
      size_t loc = record.rfind ("\tLoc=<");
      if (loc == std::string::npos)
        {
          record += '\n';
          continue;
        }
      listed_token t;
      size_t space = record.find (' ');
      // Searched backwards from the location, since the spelling may itself contain quotes. It
      // starts two characters after the first space, past the opening quote; for "semi ';'" that
      // leaves just the semicolon.
      size_t spelling_end = record.rfind ("'\t", loc);
      std::string kind = record.substr (0, space);
      t.spelling = escaped (record.substr (space + 2,
                                           spelling_end - space - 2));
      std::string flags = record.substr (spelling_end + 2,
                                         loc - spelling_end - 2);
      // The line and column follow the last two colons, so colons in the path do no harm. atoi
      // stops at the colon or the closing bracket after each number.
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

// A source line on which the two listings are expected to differ. It covers every token on that
// line, and the test fails if the line turns out to agree.
struct known_difference
{
  int line;
  const char *reason;
};

// One fixture read under one language by both tools, whose names for the language may differ. An
// empty known list demands full agreement.
struct oracle_run
{
  const char *file;
  const char *our_std;
  const char *clang_std;
  std::vector<known_difference> known;
};

// For instance, clang reads 0x1p+2 as one number, where C90 rules give 0x1p, + and 2.
const char *const p_sign
  = "a sign follows p in a number only with hexadecimal floating "
    "constants, which C90 lacks; clang takes it in every language";
const char *const trigraph_columns
  = "columns after a converted trigraph count in the cleaned line; clang "
    "counts the source's";
const char *const at_sign = "'@' is a token of its own here, unknown to "
                            "clang";

// Lexes each fixture with both tools, brings both outputs to listed_token form, and compares them
// place by place. Differences must match the known list exactly by line: one not listed fails, and
// so does a listed one that no longer occurs.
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
      // The language is passed with -x because the file name does not settle it: common.c is also
      // read as C++.
      bool cxx = std::string (run.our_std).find ("++") != std::string::npos;
      // Clang writes its token dump to standard error, hence the 2>&1. With -w no warnings are
      // mixed in; such lines would be joined to the record that follows them.
      std::string dump = command_output (
        std::string ("clang -x ") + (cxx ? "c++" : "c")
          + " -fsyntax-only -Xclang -dump-tokens -w -std=" + run.clang_std
          + " " + shell_quote (path) + " 2>&1",
        &status);
      ASSERT_EQ (status, 0) << dump;
      run_result ours = run_pp (std::string ("-std=") + run.our_std, path);
      // The fixtures must therefore lex without errors in each language they are listed under.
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
      // The end tokens are taken off once checked, as their places differ by design and would be
      // reported for every fixture.
      theirs.pop_back ();
      mine.pop_back ();

      std::map<std::pair<int, int>, std::string> a, b;
      for (const listed_token &t : mine)
        a[{ t.line, t.column }] = describe (t);
      for (const listed_token &t : theirs)
        b[{ t.line, t.column }] = describe (t);
      // The union of both sides' places, so that a token found by one tool alone is also examined.
      // The set is ordered, which reports differences in file order.
      std::set<std::pair<int, int>> places;
      for (const auto &e : a)
        places.insert (e.first);
      for (const auto &e : b)
        places.insert (e.first);

      std::set<int> differing;
      for (const auto &place : places)
        {
          // count is asked first because operator[] would add an empty entry for a missing place.
          // A token whose column is shifted shows up twice, as "(none)" on one side and then on
          // the other, but both places lie on the same line and one known entry covers them.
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
      // Keeps the lists current: an entry whose line no longer differs fails, and its reason is
      // printed so that it can be removed.
      for (const known_difference &k : run.known)
        EXPECT_TRUE (differing.count (k.line))
          << "line " << k.line << " agrees now: " << k.reason;
    }
}

} // namespace
