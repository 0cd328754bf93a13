// dorize-pp's preprocessing mode: the text it writes (line markers, a
// source line's tokens on one line, pragmas and #ident lines), the tokens
// of a corpus against clang -E -undef on the same file and line, and the
// dependency outputs: Make rules against clang -M and -MM and read by
// make, and the P1689R5 description read by python3 against its schema.

#include "dorize-pp-run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

run_result
pp (const std::string &dir, const std::string &args)
{
  return run_in (dir, shell_quote (ZAF_DORIZE_PP) + " " + args);
}

bool
succeeds (const std::string &cmd)
{
  int status;
  command_output (cmd + " >/dev/null 2>&1", &status);
  return status == 0;
}

TEST (DorizePpPreprocessTest, WritesText)
{
  temp_dir dir ("dorize-pp");
  write_file (dir.root + "/h.h", "h1 h2\n");
  write_file (dir.root + "/t.c",
              "a  b+ +c\n#include \"h.h\"\n\n\nd /* x\n */ e\n"
              "#pragma  omp   parallel\n#ident \"v1\"\n"
              "\n\n\n\n\n\n\n\n\n\nfar\n- -x a+++b\n");
  EXPECT_EQ (pp (dir.root, "t.c").out,
             "# 1 \"t.c\"\na b+ +c\n# 1 \"h.h\" 1\nh1 h2\n# 3 \"t.c\" 2\n\n\n"
             "d\ne\n#pragma omp parallel\n#ident \"v1\"\n# 19 \"t.c\"\nfar\n"
             "- -x a+++b\n");
  // Without markers, and tokens that would paste get a blank.
  write_file (dir.root + "/p.c", "x\n#include \"h.h\"\ny\n");
  EXPECT_EQ (pp (dir.root, "-P p.c").out, "x\nh1 h2\ny\n");
}

TEST (DorizePpPreprocessTest, LinesPastTheLargestInt)
{
  // Lines are counted as wide as the line table has them.
  temp_dir dir ("dorize-pp");
  write_file (dir.root + "/t.c", "#line 2147483647\nx\ny\n"
                                 "#line 4294967290\na\n\n\nb\n");
  run_result r = pp (dir.root, "t.c");
  EXPECT_EQ (r.out, "# 1 \"t.c\"\n# 2147483647 \"t.c\"\nx\ny\n"
                    "# 4294967290 \"t.c\"\na\n\n\nb\n");
  EXPECT_EQ (r.err, "");
  EXPECT_EQ (r.status, 0);
}

TEST (DorizePpPreprocessTest, DefinitionsAndIncludesInOrder)
{
  temp_dir dir ("dorize-pp");
  write_file (dir.root + "/first.h", "#ifdef A\nfirst_sees_a\n#endif\n");
  write_file (dir.root + "/second.h", "second\n");
  write_file (dir.root + "/t.c", "#if defined A && !defined B && defined C\n"
                                 "t\n#endif\n");
  run_result r = pp (dir.root, "-P -D A -D B=2 -U B -DC -include first.h "
                               "-include second.h t.c");
  EXPECT_EQ (r.out, "first_sees_a\nsecond\nt\n");
  EXPECT_EQ (r.status, 0) << r.err;
  // Errors in a definition are the command line's.
  r = pp (dir.root, "-D 3 t.c");
  EXPECT_EQ (r.err, "<command-line>:1:1: error: macro names must be "
                    "identifiers\n");
  EXPECT_EQ (r.status, 1);
  // A bad command line.
  EXPECT_EQ (pp (dir.root, "-MF").status, 2);
  EXPECT_EQ (pp (dir.root, "-M -MD t.c").status, 2);
}

TEST (DorizePpPreprocessTest, DiagnosticsAndStatus)
{
  temp_dir dir ("dorize-pp");
  write_file (dir.root + "/t.c", "#warning w\n#if 1 +\n#endif\nx\n");
  run_result r = pp (dir.root, "t.c");
  EXPECT_EQ (r.err, "t.c:1:2: warning: #warning w\n"
                    "t.c:2:8: error: operator '+' has no right operand\n");
  EXPECT_EQ (r.status, 1);
  EXPECT_EQ (r.out, "# 1 \"t.c\"\n\n\n\nx\n");
  write_file (dir.root + "/m.c", "#include \"missing.h\"\nx\n");
  r = pp (dir.root, "m.c");
  EXPECT_EQ (r.err, "m.c:1:10: fatal error: missing.h: No such file or "
                    "directory\ncompilation terminated.\n");
  EXPECT_EQ (r.status, 1);
  r = pp (dir.root, "none.c");
  EXPECT_EQ (r.err, "dorize-pp: fatal error: none.c: No such file or "
                    "directory\ncompilation terminated.\n");
  EXPECT_EQ (r.status, 1);
  EXPECT_EQ (r.out, "");
}

TEST (DorizePpPreprocessTest, StandardOutputThatCannotBeWrittenFails)
{
  // In every mode, the rules and the token listing too, as for -MF: on
  // the full device where there is one, and on a pipe nobody reads.
  temp_dir dir ("dorize-pp");
  write_file (dir.root + "/t.c", "#define N 1\nint a = N;\n");
  const std::string program = shell_quote (ZAF_DORIZE_PP);
  for (const char *mode : { "-P", "", "-traditional -P", "-fdirectives-only",
                            "-M", "--tokens", "--values" })
    for (bool device : { true, false })
      {
        if (device && !dev_full_present ())
          continue;
        SCOPED_TRACE (std::string (mode) + (device ? ", /dev/full" : ", a broken pipe"));
        const std::string cmd = program + " " + mode + " t.c";
        run_result r = run_in (dir.root, device ? cmd + " >/dev/full"
                                                : with_output_to_broken_pipe (cmd));
        EXPECT_EQ (r.err, std::string ("dorize-pp: error: cannot write standard output: ")
                            + (device ? "No space left on device" : "Broken pipe") + "\n");
        EXPECT_EQ (r.status, 1);
      }
  // A file that opens and refuses writes.
  if (dev_full_present ())
    {
      run_result r = pp (dir.root, "-MD -MF /dev/full -P t.c");
      EXPECT_EQ (r.err, "dorize-pp: error: cannot write /dev/full: No space "
                        "left on device\n");
      EXPECT_EQ (r.status, 1);
    }
  run_result r = run_in (dir.root, where_files_cannot_grow (program + " -MD -MF t.d -P t.c"));
  EXPECT_EQ (r.err, "dorize-pp: error: cannot write t.d: File too large\n");
  EXPECT_EQ (r.status, 1);
}

TEST (DorizePpPreprocessTest, PaddingWithoutASourceIsNoSpace)
{
  // As clang -E writes them; tokens that would paste still get a blank.
  temp_dir dir ("dorize-pp");
  write_file (dir.root + "/t.c",
              "#define f(x) x\nf(f)(1)\n"
              "#define g(x, ...) x, ## __VA_ARGS__\ng(1,)\n"
              "#define E\n-E- f(-)-\n");
  EXPECT_EQ (pp (dir.root, "-P t.c").out, "f(1)\n1,\n- - - -\n");
}

TEST (DorizePpPreprocessTest, WarningsShownInSystemHeaders)
{
  temp_dir dir ("dorize-pp");
  std::filesystem::create_directory (dir.root + "/sys");
  write_file (dir.root + "/sys/h.h", "#warning in the header\nh\n");
  write_file (dir.root + "/t.c", "#include <h.h>\n");
  run_result r = pp (dir.root, "-P -isystem sys t.c");
  EXPECT_EQ (r.err, "In file included from t.c:1:\n"
                    "sys/h.h:1:2: warning: #warning in the header\n");
  EXPECT_EQ (r.out, "h\n");
  EXPECT_EQ (r.status, 0);
}

TEST (DorizePpPreprocessTest, TraditionalErrorsAfterWarnings)
{
  // A built-in's use that only warns does not silence a later use's error
  // on its line, in a system header (where the warning is not shown)
  // too; a line whose uses only warn succeeds.
  using namespace std::string_literals;
  const std::string warns_then_errs
    = "#if __has_include(\"a.h\0\") || __has_include(x)\n#endif\n"s;
  const std::string only_warns
    = "#if __has_include(\"a.h\0\") || __has_include(\"b\0\")\n#endif\n"s;
  const std::string included = "In file included from t.c:1:\n";
  const std::string nul = included + "usr/h.h:1: warning: null character(s) "
                                     "preserved in literal\n";
  auto header_name = [] (const char *file) {
    return std::string (file)
           + ":1: error: operator \"__has_include\" requires a header-name\n";
  };
  const struct
  {
    const char *name;
    std::string text;
    const char *header;
    std::string err;
    int status;
  } rows[] = {
    { "#if line", warns_then_errs, "usr/h.h", nul + header_name ("usr/h.h"),
      1 },
    { "text line", "int a = __has_include(\"a.h\0\") + __has_include(x);\n"s,
      "usr/h.h", nul + header_name ("usr/h.h"), 1 },
    { "system header", warns_then_errs, "sys/h.h",
      included + header_name ("sys/h.h"), 1 },
    { "only warnings", only_warns, "usr/h.h", nul, 0 },
    { "only warnings in a system header", only_warns, "sys/h.h", "", 0 },
  };
  for (const auto &r : rows)
    {
      SCOPED_TRACE (r.name);
      temp_dir dir ("dorize-pp");
      std::filesystem::create_directory (dir.root + "/usr");
      std::filesystem::create_directory (dir.root + "/sys");
      write_file (dir.root + "/" + r.header, r.text);
      write_file (dir.root + "/t.c", "#include <h.h>\n");
      run_result out = pp (dir.root, "-traditional -P -I usr -isystem sys t.c");
      EXPECT_EQ (out.err, r.err);
      EXPECT_EQ (out.status, r.status);
    }
}

TEST (DorizePpPreprocessTest, BranchingIncludeCycleEndsAtTheLimit)
{
  // Each header includes the other twice: 2^200 paths reach the limit,
  // the first one ends the run.
  temp_dir dir ("dorize-pp");
  write_file (dir.root + "/a.h", "#include \"b.h\"\n#include \"b.h\"\n");
  write_file (dir.root + "/b.h", "#include \"a.h\"\n#include \"a.h\"\n");
  write_file (dir.root + "/t.c", "#include \"a.h\"\n");
  for (const char *mode : { "", "-traditional ", "-fdirectives-only " })
    {
      SCOPED_TRACE (mode);
      run_result r = pp (dir.root, std::string (mode) + "t.c");
      EXPECT_EQ (r.status, 1);
      // A line for each of the 199 including files, the error, the end.
      EXPECT_EQ (std::count (r.err.begin (), r.err.end (), '\n'), 201);
      std::string tail = r.err.substr (r.err.find ("\na.h:") + 1);
      EXPECT_EQ (tail.substr (tail.find (": ")),
                 ": fatal error: #include nested depth 200 exceeds maximum of "
                 "200 (use -fmax-include-depth=DEPTH to increase the "
                 "maximum)\ncompilation terminated.\n");
    }
}

TEST (DorizePpPreprocessTest, TraditionalIncludeLines)
{
  // A comment in a header name, and a missing header reported at its name.
  struct row
  {
    const char *line;
    const char *err;
  };
  const row rows[] = {
    { "#include </*",
      "t.c:2: error: unterminated comment\n"
      "t.c:2: error: missing terminating > character\n"
      "t.c:2:10: error: empty filename in #include\n" },
    { "#include <a /* x */",
      "t.c:2: error: missing terminating > character\n"
      "t.c:2: error: no include path in which to search for a\n" },
    { "#include_next </*",
      "t.c:2: warning: #include_next in primary source file\n"
      "t.c:2: error: unterminated comment\n"
      "t.c:2: error: missing terminating > character\n"
      "t.c:2:15: error: empty filename in #include_next\n" },
    { "#import </*",
      "t.c:2: warning: #import is a deprecated ZAF extension\n"
      "t.c:2: error: unterminated comment\n"
      "t.c:2: error: missing terminating > character\n"
      "t.c:2:9: error: empty filename in #import\n" },
    { "#include \"missing.h\"",
      "t.c:2:10: fatal error: missing.h: No such file or directory\n"
      "compilation terminated.\n" },
  };
  temp_dir dir ("dorize-pp");
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.line);
      write_file (dir.root + "/t.c", std::string ("x\n") + r.line + "\ny\n");
      run_result out = pp (dir.root, "-traditional t.c");
      EXPECT_EQ (out.err, r.err);
      EXPECT_EQ (out.status, 1);
    }
  // The header is entered from the directive's line.
  write_file (dir.root + "/h.h", "#warning w\n");
  write_file (dir.root + "/t.c", "x\n#include \"h.h\"\ny\n");
  run_result out = pp (dir.root, "-traditional t.c");
  EXPECT_EQ (out.err, "In file included from t.c:2:\nh.h:1: warning: #warning w\n");
  EXPECT_EQ (out.status, 0);
}

// ---- Against clang -------------------------------------------------------

struct placed_token
{
  std::string file;
  int line;
  std::string spelling;
  bool operator== (const placed_token &o) const
  {
    return file == o.file && line == o.line && spelling == o.spelling;
  }
};

std::ostream &
operator<< (std::ostream &out, const placed_token &t)
{
  return out << t.file << ":" << t.line << " " << t.spelling;
}

// The tokens of preprocessed TEXT, each with the file and line its line
// markers give it; names lose a leading "./".
std::vector<placed_token>
placed_tokens (const std::string &text)
{
  temp_dir dir ("dorize-pp-out");
  write_file (dir.root + "/out.i", text);
  std::string listing
    = pp (dir.root, "--tokens out.i").out;
  struct lexed
  {
    int line;
    std::string kind, spelling;
    bool line_start;
  };
  std::vector<lexed> tokens;
  std::istringstream lines (listing);
  for (std::string line; std::getline (lines, line);)
    {
      lexed t;
      size_t colon = line.find (':'), space = line.find (' ');
      size_t kind_end = line.find (' ', space + 1);
      size_t tab = line.find ('\t', kind_end);
      t.line = std::stoi (line.substr (0, colon));
      t.kind = line.substr (space + 1, kind_end - space - 1);
      t.spelling = line.substr (kind_end + 1, tab - kind_end - 1);
      t.line_start = line.find ("TF_LINE_START", tab) != std::string::npos;
      if (t.kind != "CPP_EOF")
        tokens.push_back (t);
    }

  std::vector<placed_token> placed;
  std::string file;
  int base = 0, marker_line = 0;
  for (size_t i = 0; i < tokens.size (); i++)
    {
      const lexed &t = tokens[i];
      if (t.kind == "CPP_HASH" && t.line_start && i + 2 < tokens.size ()
          && tokens[i + 1].kind == "CPP_NUMBER"
          && tokens[i + 2].kind == "CPP_STRING"
          && tokens[i + 2].line == t.line)
        {
          base = std::stoi (tokens[i + 1].spelling);
          file = tokens[i + 2].spelling.substr (
            1, tokens[i + 2].spelling.size () - 2);
          if (file.compare (0, 2, "./") == 0)
            file.erase (0, 2);
          marker_line = t.line;
          while (i + 1 < tokens.size () && tokens[i + 1].line == t.line)
            i++;
          continue;
        }
      placed.push_back ({ file, base + t.line - marker_line - 1, t.spelling });
    }
  return placed;
}

TEST (DorizePpPreprocessTest, CorpusAgreesWithClang)
{
  if (!succeeds ("clang --version"))
    GTEST_SKIP () << "clang is not available";
  const std::string fixtures = ZAF_FIXTURES "/directives";
  for (const char *defines : { "-D FOO", "-D BAR", "-D FOO -D BAR=1" })
    {
      SCOPED_TRACE (defines);
      std::string args = std::string ("-I corpus -isystem corpus/sys ")
                         + defines + " corpus/main.c";
      run_result ours = pp (fixtures, args);
      run_result theirs = run_in (fixtures, "clang -E -undef -nostdinc -x c "
                                            "-std=gnu17 -w " + args);
      EXPECT_EQ (ours.status == 0, theirs.status == 0) << ours.err;
      std::vector<placed_token> a = placed_tokens (ours.out),
                                b = placed_tokens (theirs.out);
      ASSERT_FALSE (a.empty ());
      EXPECT_EQ (a, b);
      for (size_t i = 0; i < a.size () && i < b.size (); i++)
        if (!(a[i] == b[i]))
          {
            ADD_FAILURE () << "first difference: " << a[i] << " against "
                           << b[i];
            break;
          }
    }
}

// The spellings of the tokens of preprocessed TEXT, lexed under the
// options OPTIONS.
std::vector<std::string>
spellings (const std::string &text, const std::string &options = "")
{
  temp_dir dir ("dorize-pp-out");
  write_file (dir.root + "/out.i", text);
  std::istringstream lines (pp (dir.root, "--tokens " + options
                                              + " out.i").out);
  std::vector<std::string> out;
  for (std::string line; std::getline (lines, line);)
    {
      size_t space = line.find (' ');
      size_t kind_end = line.find (' ', space + 1);
      if (kind_end == std::string::npos
          || line.compare (space + 1, kind_end - space - 1, "CPP_EOF") == 0)
        continue;
      out.push_back (
        line.substr (kind_end + 1, line.find ('\t', kind_end) - kind_end - 1));
    }
  return out;
}

// The output reads back as the tokens it was made of.  Every pair of a
// table of spellings, the first from a macro's expansion and the second
// right after the call, so that only the output's spacing keeps them
// apart, in C and in C++; and a '#' that a splice, or a call over
// several lines, puts on a line of its own stays off the start of it,
// where it would read back as a directive.
TEST (DorizePpPreprocessTest, OutputReadsBackAsItsTokens)
{
  static const char *const table[] = {
    "[", "]", "(", ")", "{", "}", ".", "->", "++", "--", "&", "*", "+", "-",
    "~", "!", "/", "%", "<<", ">>", "<", ">", "<=", ">=", "==", "!=", "^",
    "|", "&&", "||", "?", ":", "::", ";", "...", "=", "*=", "/=", "%=", "+=",
    "-=", "<<=", ">>=", "&=", "^=", "|=", ",", "#", "##", "<:", ":>", "<%",
    "%>", "%:", "%:%:", ".*", "->*", "<=>", "x", "L", "u", "U", "u8", "R",
    "LR", "u8R", "e", "p", "_x", "and", "bitand", "u0041", "1", "0x", "0x1p",
    "1e", "1.", ".5", "1.5", "1e+", "0b1", "'c'", "L'c'", "u'c'", "u8'c'",
    "\"s\"", "L\"s\"", "u\"s\"", "u8\"s\"", "R\"(r)\"", "@", "$", "`",
    "\\",
  };
  // Each line starts with a token, so that a '#' is never first on it.
  std::string probes = "#define P(...) __VA_ARGS__\n#define LP() (\n"
                       "#define RP() )\n";
  std::string pairs;
  for (const char *a : table)
    for (const char *b : table)
      {
        // A backslash last on a line would splice it.
        if (strcmp (b, "\\") == 0)
          continue;
        std::string call = "P(" + std::string (a) + ")";
        if (strcmp (a, "(") == 0 || strcmp (a, ")") == 0)
          call = *a == '(' ? "LP()" : "RP()";
        probes += "; " + call + b + "\n";
        pairs += std::string ("; ") + a + " " + b + "\n";
      }
  temp_dir dir ("dorize-pp");
  write_file (dir.root + "/probes.c", probes);
  for (const char *std : { "-std=c17", "-std=c++23" })
    {
      SCOPED_TRACE (std);
      run_result r = pp (dir.root, std::string ("-P ") + std + " probes.c");
      std::vector<std::string> got = spellings (r.out, std),
                               want = spellings (pairs, std);
      EXPECT_EQ (got.size (), want.size ());
      for (size_t i = 0; i < got.size () && i < want.size (); i++)
        if (got[i] != want[i])
          {
            // The pair: the tokens from the line's start on.
            size_t from = i;
            while (from > 0 && want[from] != ";")
              from--;
            std::string line;
            for (size_t j = from; j < want.size () && j < from + 4; j++)
              line += want[j] + " ";
            ADD_FAILURE () << "read back as " << got[i] << " in " << line;
            break;
          }
    }

  // Preprocessed again, the output makes the same tokens; with trigraphs
  // on, two question marks stay apart from what follows them.
  write_file (dir.root + "/t.c", "a \\\n#define X 1\nX\n"
                                 "#define F(x) x\nF(b\n)#define Y 2\nY\n"
                                 "#define Q() ?\nQ()?=\n");
  run_result once = pp (dir.root, "-std=c17 -P t.c");
  write_file (dir.root + "/once.c", once.out);
  std::vector<std::string> tokens = spellings (once.out, "-std=c17");
  EXPECT_EQ (tokens, (std::vector<std::string>{ "a", "#", "define", "X", "1",
                                                "X", "b", "#", "define", "Y",
                                                "2", "Y", "?", "?", "=" }));
  EXPECT_EQ (spellings (pp (dir.root, "-std=c17 -P once.c").out, "-std=c17"),
             tokens);
}

TEST (DorizePpPreprocessTest, CLibraryHeadersAgreeWithClang)
{
  if (!succeeds ("clang --version"))
    GTEST_SKIP () << "clang is not available";
  if (!succeeds ("test -f /usr/include/stdio.h"))
    GTEST_SKIP () << "the C library's headers are not installed";
  // The compiler's own headers are stood in for; the machine's predefined
  // macros are given to both alike, and clang's __has_* operators are
  // undefined since dorize-pp installs no hooks for them.
  const std::string fixtures = ZAF_FIXTURES "/macros/libc";
  const std::string search = "-isystem shim -isystem "
                             "/usr/include/x86_64-linux-gnu -isystem "
                             "/usr/include -isystem next ";
  const std::string machine
    = "-D__x86_64__=1 -D__LP64__=1 -D__CHAR_BIT__=8 -D__SIZEOF_LONG__=8 "
      "-D__GNUC__=4 -D__GNUC_MINOR__=2 -D__linux__=1 -D__STDC__=1 "
      "-D__STDC_HOSTED__=1 ";
  struct
  {
    const char *std, *language, *version;
  } languages[] = {
    { "c17", "c", "-D__STDC_VERSION__=201710L " },
    { "c++17", "c++", "-D__cplusplus=201703L " },
  };
  for (const auto &l : languages)
    for (const char *extra : { "", "-D_GNU_SOURCE " })
      {
        SCOPED_TRACE (std::string (l.std) + " " + extra);
        std::string defines = machine + l.version + extra;
        run_result ours = pp (fixtures, std::string ("-std=") + l.std
                                          + " -P " + search + defines
                                          + "headers.c");
        run_result theirs = run_in (
          fixtures, std::string ("clang -E -P -undef -nostdinc -w -x ")
                      + l.language + " -std=" + l.std
                      + " -include no-has-operators.h " + search
                      + defines + "headers.c");
        ASSERT_EQ (ours.status, 0) << ours.err;
        ASSERT_EQ (theirs.status, 0) << theirs.err;
        std::vector<std::string> a = spellings (ours.out),
                                 b = spellings (theirs.out);
        EXPECT_GT (a.size (), 20000u);
        EXPECT_EQ (a.size (), b.size ());
        for (size_t i = 0; i < a.size () && i < b.size (); i++)
          if (a[i] != b[i])
            {
              ADD_FAILURE () << "token " << i << ": " << a[i] << " against "
                             << b[i];
              break;
            }
      }
}

// ---- Dependencies --------------------------------------------------------

// The names of a Make rule's line after the colon, continuation lines
// joined.
std::string
rule_names (const std::string &rules)
{
  std::string joined;
  for (size_t i = 0; i < rules.size (); i++)
    if (rules[i] == '\\' && i + 1 < rules.size () && rules[i + 1] == '\n')
      i++;
    else
      joined += rules[i];
  std::istringstream words (joined.substr (0, joined.find ('\n')));
  std::string out, word;
  while (words >> word)
    out += (out.empty () ? "" : " ") + word;
  return out;
}

TEST (DorizePpPreprocessTest, RulesAgreeWithClang)
{
  if (!succeeds ("clang --version"))
    GTEST_SKIP () << "clang is not available";
  const std::string fixtures = ZAF_FIXTURES "/directives";
  for (const char *style : { "-M", "-MM" })
    {
      SCOPED_TRACE (style);
      std::string args = std::string (style)
                         + " -I corpus -isystem corpus/sys -D FOO "
                           "corpus/main.c";
      run_result ours = pp (fixtures, args);
      run_result theirs
        = run_in (fixtures, "clang -undef -nostdinc -x c " + args);
      EXPECT_EQ (rule_names (ours.out), rule_names (theirs.out));
      EXPECT_EQ (ours.status, 0) << ours.err;
    }
  EXPECT_EQ (rule_names (pp (fixtures, "-MM -I corpus -isystem corpus/sys "
                                       "-D FOO corpus/main.c")
                           .out),
             "main.o: corpus/main.c corpus/a.h corpus/inc/c.h "
             "corpus/inc/d.h corpus/b.h");
}

TEST (DorizePpPreprocessTest, RulesBesideTheTextAndMake)
{
  if (!succeeds ("make --version"))
    GTEST_SKIP () << "make is not available";
  temp_dir dir ("dorize-pp");
  write_file (dir.root + "/sp ace.h", "s\n");
  write_file (dir.root + "/do$llar.h", "d\n");
  write_file (dir.root + "/t.c",
              "#include \"sp ace.h\"\n#include \"do$llar.h\"\nt\n");
  run_result r = pp (dir.root, "-MD -MP -MT t.o t.c");
  EXPECT_EQ (r.status, 0) << r.err;
  EXPECT_EQ (r.out.substr (0, 10), "# 1 \"t.c\"\n");
  EXPECT_EQ (slurp (dir.root + "/t.d"),
             "t.o: t.c sp\\ ace.h do$$llar.h\nsp\\ ace.h:\ndo$$llar.h:\n");
  EXPECT_EQ (pp (dir.root, "-MMD -MF other.d t.c").status, 0);
  EXPECT_EQ (slurp (dir.root + "/other.d"), "t.o: t.c sp\\ ace.h do$$llar.h\n");

  // make reads the rules: all up to date, then a header newer, then one
  // deleted, which the phony rules let go.
  write_file (dir.root + "/Makefile", "include t.d\nt.o:\n\ttouch t.o\n");
  auto in_dir = [&] (const std::string &cmd) {
    return succeeds ("cd " + shell_quote (dir.root) + " && " + cmd);
  };
  ASSERT_TRUE (in_dir ("touch -d '-2 hours' t.c 'sp ace.h' 'do$llar.h' && "
                       "touch -d '-1 hour' t.o"));
  EXPECT_TRUE (in_dir ("make -r -q t.o"));
  ASSERT_TRUE (in_dir ("touch 'sp ace.h'"));
  EXPECT_FALSE (in_dir ("make -r -q t.o"));
  ASSERT_TRUE (in_dir ("touch -d '-3 hours' 'sp ace.h' && rm 'do$llar.h'"));
  int status;
  std::string out = command_output ("cd " + shell_quote (dir.root)
                                      + " && make -r -q t.o 2>&1",
                                    &status);
  EXPECT_EQ (status, 1) << out;
  EXPECT_EQ (out, "");
  // Without the phony rules the deleted header stops make.
  write_file (dir.root + "/Makefile", "include other.d\nt.o:\n\ttouch t.o\n");
  out = command_output ("cd " + shell_quote (dir.root) + " && make -r -q t.o 2>&1",
                        &status);
  EXPECT_EQ (status, 2);
  EXPECT_NE (out.find ("No rule to make target 'do$llar.h'"),
             std::string::npos)
    << out;
}

// A name with a newline or a carriage return, from -include or found on an
// include path, would split the rule make reads, make reads a ':', ';' or
// '|' as part of the rule, and a name ending in a backslash would join it
// to the next name or line: an error, and no file.
TEST (DorizePpPreprocessTest, NamesMakeCannotReadWriteNoRules)
{
  temp_dir dir ("dorize-pp");
  write_file (dir.root + "/a\nb.h", "a\n");
  std::filesystem::create_directory (dir.root + "/d\rir");
  write_file (dir.root + "/d\rir/h.h", "h\n");
  write_file (dir.root + "/tr\\", "tr\n");
  write_file (dir.root + "/t.c", "#include \"h.h\"\n");
  write_file (dir.root + "/s.c", "s\n");
  write_file (dir.root + "/semi;colon.h", "c\n");
  write_file (dir.root + "/co:lon.h", "c\n");
  write_file (dir.root + "/pipe|.h", "p\n");
  write_file (dir.root + "/z.h", "z\n");
  write_file (dir.root + "/u.c", "#include \"semi;colon.h\"\n#include \"z.h\"\n");
  const std::string line_break = "' holds a line break";
  const std::string backslash = "' ends in a backslash";
  const std::string semicolon = "' holds ';'";
  const std::string colon = "' holds ':'";
  const std::string bar = "' holds '|'";
  const struct
  {
    const char *args;
    const char *name;
    const std::string &fault;
  } rows[] = {
    { "-M u.c", "semi;colon.h", semicolon },
    { "-MD -MP -MF t.d u.c", "semi;colon.h", semicolon },
    { "-MMD -MF t.d -include 'co:lon.h' s.c", "co:lon.h", colon },
    { "-M -MP -include 'pipe|.h' s.c", "pipe|.h", bar },
    { "-M -MT 'c:/t.o' s.c", "c:/t.o", colon },
    { "-MD -MF t.d -include \"$(printf 'a\\nb.h')\" s.c", "a\\x0ab.h",
      line_break },
    { "-MMD -MP -MF t.d -I \"$(printf 'd\\rir')\" t.c", "d\\x0dir/h.h",
      line_break },
    { "-M -I \"$(printf 'd\\rir')\" t.c", "d\\x0dir/h.h", line_break },
    { "-MD -MF t.d -include 'tr\\' s.c", "tr\\", backslash },
    { "-M -MT 't.o\\' s.c", "t.o\\", backslash },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.args);
      run_result r = pp (dir.root, row.args);
      EXPECT_EQ (r.status, 1);
      EXPECT_EQ (r.err, std::string ("dorize-pp: error: file name '")
                          + row.name + row.fault
                          + "; the dependency rules are not written\n");
      EXPECT_FALSE (std::filesystem::exists (dir.root + "/t.d"));
      EXPECT_EQ (r.out.find (": "), std::string::npos) << r.out;
    }
}

TEST (DorizePpPreprocessTest, P1689r5Description)
{
  if (!succeeds ("python3 -c 'import jsonschema'"))
    GTEST_SKIP () << "python3 with jsonschema is not available";
  temp_dir dir ("dorize-pp");
  write_file (dir.root + "/h.h", "h\n");
  write_file (dir.root + "/t.c", "#include \"h.h\"\n");
  run_result r = pp (dir.root, "-fdeps-format=p1689r5 -fdeps-file=t.json "
                               "-fdeps-target=t.o t.c");
  EXPECT_EQ (r.status, 0) << r.err;
  EXPECT_EQ (r.out, "# 1 \"t.c\"\n# 1 \"h.h\" 1\nh\n# 2 \"t.c\" 2\n");
  int status;
  std::string checked = command_output (
    "cd " + shell_quote (dir.root) + " && python3 -c '\n"
    "import json, jsonschema, sys\n"
    "doc = json.load(open(\"t.json\"))\n"
    "jsonschema.validate(doc, json.load(open(sys.argv[1])))\n"
    "print(doc[\"version\"], [r[\"primary-output\"] for r in doc[\"rules\"]])\n"
    "' " + shell_quote (ZAF_FIXTURES "/mkdeps/p1689r5.schema.json"),
    &status);
  EXPECT_EQ (status, 0) << checked;
  EXPECT_EQ (checked, "0 ['t.o']\n");
  // The option is a whole: the format without a file is no run.
  EXPECT_EQ (pp (dir.root, "-fdeps-format=p1689r5 t.c").status, 2);
}

} // namespace
