// Directives-only scanning: what the client is handed for texts whose '#',
// quotes and keywords hide in comments, literals and numbers; the scanner's
// errors; and dorize-pp -fdirectives-only, whose output clang preprocesses
// to the same tokens as the input.

#include "dorize/directives-only.h"
#include "preprocess-fixture.h"

#include <cstdarg>
#include <fstream>
#include <sstream>

namespace {

// Feeds short texts to the directives-only scanner and turns each callback into a line of text, so
// that a whole scan compares as one string. check_scans gives each row a new stream_fixture, aims
// this pointer at a local string, scans, and compares the events and the located diagnostics. The
// callback's data argument is taken up by the line maps, which is why the log goes through a
// global; it must be set while a scan runs. Later tests call the splice and keyword helpers
// directly, then run the dorize-pp program in temporary directories and compare its output.
std::string *recorded_events;

// Newlines and carriage returns made visible.
std::string
visible (const unsigned char *p, size_t n)
{
  // A backslash is left as it is, so a splice shows as a backslash followed by a visible newline,
  // two backslashes and an n in all.
  std::string out;
  for (size_t i = 0; i < n; i++)
    out += p[i] == '\n' ? "\\n" : p[i] == '\r' ? "\\r" : std::string (1, p[i]);
  return out;
}

// "print N «text»", "at LINE" or "token SPELLING", one a line.
void
record_event (cpp_reader *reader, directives_only_task task, void *data, ...)
{
  // The caller passes its line maps as data; they are needed to turn a location into a line.
  line_maps *set = static_cast<line_maps *> (data);
  va_list ap;
  va_start (ap, data);
  std::string &out = *recorded_events;
  // The task decides which variadic arguments follow. They must be fetched in this order and with
  // these exact types, or va_arg is undefined. Every case breaks out of the switch, so va_end is
  // reached.
  switch (task)
    {
    case DO_PRINT:
      {
        unsigned int lines = va_arg (ap, unsigned int);
        const unsigned char *start = va_arg (ap, const unsigned char *);
        size_t len = va_arg (ap, size_t);
        // The length bounds the text, and the marks around it make leading and trailing blanks
        // visible in a failure.
        out += "print " + std::to_string (lines) + " «" + visible (start, len)
               + "»\n";
        break;
      }
    case DO_LOCATION:
      out += "at "
             + std::to_string (linemap_client_expand_location_to_spelling_point (
                                 set, va_arg (ap, location_t),
                                 LOCATION_ASPECT_CARET)
                                 .line)
             + "\n";
      break;
    case DO_TOKEN:
      {
        const cpp_token *token = va_arg (ap, const cpp_token *);
        // The end of a module line is a token of its own and is logged by name instead of being
        // spelled.
        out += "token "
               + (token->type == CPP_PRAGMA_EOL ? "EOL" : spell (reader, token))
               + "\n";
        break;
      }
    }
  va_end (ap);
}

struct scan_case
{
  const char *name;
  std::string text;
  std::string events;
  std::string diagnostics = "";
  // C++17 has raw strings and digit separators, which many rows depend on.
  c_lang lang = LANG_CXX17;
  // Copied to module_directives; without it module lines are plain text even in C++20.
  bool modules = false;
};

// "LINE:COL: TEXT" of each diagnostic.
std::string
located_diagnostics (stream_fixture &f)
{
  std::string out;
  for (const recorded_diagnostic &d : f.seen)
    {
      // Locations mean something only against the maps of the fixture that recorded them, so this
      // runs while that fixture is alive. The line is looked up, the column is used as recorded.
      expanded_location where
        = linemap_client_expand_location_to_spelling_point (
          &f.t.set, d.loc, LOCATION_ASPECT_CARET);
      out += std::to_string (where.line) + ":" + std::to_string (d.column)
             + ": " + d.text + "\n";
    }
  return out;
}

void
check_scans (const std::vector<scan_case> &cases)
{
  for (const scan_case &c : cases)
    {
      SCOPED_TRACE (c.name);
      stream_fixture f (c.lang);
      // The options are in place before the text is pushed and scanned.
      f.opts ().directives_only = 1;
      f.opts ().module_directives = c.modules;
      f.push (c.text);
      std::string events;
      recorded_events = &events;
      cpp_directive_only_process (f.reader, &f.t.set, record_event);
      // Cleared once the scan is over, since the string lives only for this row.
      recorded_events = nullptr;
      EXPECT_EQ (events, c.events);
      EXPECT_EQ (located_diagnostics (f), c.diagnostics);
    }
}

// In the first row the print counts one newline and includes the blanks and comment before '#',
// the directive itself is not printed, and "at 3" says where text resumes. The strings and
// comments row is a single print of 7 lines, as none of its '#' starts a directive. Skipped lines
// give no events, so the #if 0 row goes straight to "at 4". A last line without a newline is given
// one and counted.
TEST (DirectivesOnlyTest, WhereDirectivesStart)
{
  check_scans ({
    { "indented after blanks and a comment", "a\n  /* c */ #define X 1\nb\n",
      "print 1 «a\\n  /* c */ »\nat 3\nprint 1 «b\\n»\n" },
    { "after other text", "a # b\n", "print 1 «a # b\\n»\n" },
    { "in strings and comments",
      "s = \"x\\\n#define A\";\n/* \n# */ '#'\n// \\\n#define B\nc\n",
      "print 7 «s = \"x\\\\n#define A\";\\n/* \\n# */ '#'\\n// \\\\n"
      "#define B\\nc\\n»\n" },
    { "a comment opened by /*/", "/*/ # */ x\n#define A\ny\n",
      "print 1 «/*/ # */ x\\n»\nat 3\nprint 1 «y\\n»\n" },
    { "a splice keeps the line start", "\\\n#define A\nA\n",
      "print 1 «\\\\n»\nat 3\nprint 1 «A\\n»\n" },
    { "a splice inside the directive name", "#def\\\nine A\nA\n",
      "at 3\nprint 1 «A\\n»\n" },
    { "skipped groups print nothing",
      "#if 0\nhidden\n#else\nshown\n#endif\nend\n",
      "at 4\nprint 1 «shown\\n»\nat 6\nprint 1 «end\\n»\n" },
    { "no final newline", "a\nb", "print 2 «a\\nb\\n»\n" },
    { "a lone # ends the text", "a\n#", "print 1 «a\\n»\n" },
  });
}

// In C17 1'0' is the number 1 and the literal '0'; read as a separator, the first quote would
// leave the second to open a literal over the #define. After fooR the string is just "(a", so the
// quote before the semicolon opens a literal that runs to the one after z, and all 3 lines are
// text. A delimiter of 16 characters is accepted. With 17 the error is placed at the opening
// quote, column 6, and the rest is read as an ordinary literal, so the next directive is still
// found.
TEST (DirectivesOnlyTest, NumbersAndLiterals)
{
  // A literal taken for a separator, or the other way round, would swallow
  // the directive on the next line.
  check_scans ({
    { "digit separators", "x = 1'000 + 0x1'f + 1.5e+1'0;\n#define A\n",
      "print 1 «x = 1'000 + 0x1'f + 1.5e+1'0;\\n»\n" },
    { "character literals", "x = 'a'; y = ' ';\n#define A\nz\n",
      "print 1 «x = 'a'; y = ' ';\\n»\nat 3\nprint 1 «z\\n»\n" },
    { "separators off in C", "x = 1'0';\n#define A\nz\n",
      "print 1 «x = 1'0';\\n»\nat 3\nprint 1 «z\\n»\n", "", LANG_C17 },
    { "u8R is a raw prefix", "s = u8R\"(a\"b)\";\n#define A\nz\n",
      "print 1 «s = u8R\"(a\"b)\";\\n»\nat 3\nprint 1 «z\\n»\n" },
    { "fooR is an identifier", "s = fooR\"(a\"b)\";\n#define A\nz\"\n",
      "print 3 «s = fooR\"(a\"b)\";\\n#define A\\nz\"\\n»\n" },
    { "a raw string over lines", "r = R\"x(\n#define A\n)\" )x\";\nz\n",
      "print 4 «r = R\"x(\\n#define A\\n)\" )x\";\\nz\\n»\n" },
    { "a 16-character delimiter",
      "r = R\"abcdefghijklmnop(\")abcdefghijklmnop\";\n#define A\n",
      "print 1 «r = R\"abcdefghijklmnop(\")abcdefghijklmnop\";\\n»\n" },
    { "a 17-character delimiter",
      "r = R\"abcdefghijklmnopq(x)abcdefghijklmnopq\";\n#define A\nz\n",
      "print 1 «r = R\"abcdefghijklmnopq(x)abcdefghijklmnopq\";\\n»\nat 3\n"
      "print 1 «z\\n»\n",
      "1:6: raw string delimiter longer than 16 characters\n" },
    { "a blank in the delimiter", "r = R\"a b(x)a b\";\n",
      "print 1 «r = R\"a b(x)a b\";\\n»\n",
      "1:6: invalid character ' ' in raw string delimiter\n" },
    { "an escaped quote", "s = \"a\\\"#\\\\\";\n#define A\n",
      "print 1 «s = \"a\\\"#\\\\\";\\n»\n" },
  });
}

// Whatever is left open takes in the rest of the input, directives included, and that text is
// still printed in full. The error points at the opening, not at the end: 2:3 is the slash of the
// comment, and 1:2 the quote after R.
TEST (DirectivesOnlyTest, Errors)
{
  check_scans ({
    { "unterminated comment", "a\n  /* x\n#define A\n",
      "print 3 «a\\n  /* x\\n#define A\\n»\n", "2:3: unterminated comment\n" },
    { "unterminated literal", "a \"b\n#define A\n",
      "print 2 «a \"b\\n#define A\\n»\n", "1:3: unterminated literal\n" },
    { "unterminated raw string", "R\"x(\n", "print 1 «R\"x(\\n»\n",
      "1:2: unterminated literal\n" },
    { "delimiter to the end", "R\"abc", "print 1 «R\"abc\\n»\n",
      "1:2: unterminated literal\n" },
  });
}

TEST (DirectivesOnlyTest, CounterInsideADirective)
{
  stream_fixture f (LANG_C17_EXT);
  f.opts ().directives_only = 1;
  f.push ("#if __COUNTER__ == 0 && __COUNTER__ == 1\nyes __COUNTER__\n"
          "#endif\n");
  // Must come before the scan, so that __COUNTER__ is known as a builtin when the #if is
  // evaluated.
  cpp_init_special_builtins (f.reader);
  std::string events;
  recorded_events = &events;
  cpp_directive_only_process (f.reader, &f.t.set, record_event);
  recorded_events = nullptr;
  EXPECT_EQ (events, "at 2\nprint 1 «yes __COUNTER__\\n»\n");
  EXPECT_EQ (located_diagnostics (f),
             "1:5: __COUNTER__ expanded inside directive with "
             "-fdirectives-only\n1:25: __COUNTER__ expanded inside directive "
             "with -fdirectives-only\n");
}

TEST (DirectivesOnlyTest, ModuleLines)
{
  check_scans ({
    { "export module", "  export module foo;\nint x;\n",
      "token export \ntoken module \ntoken foo\ntoken ;\ntoken EOL\nat 2\n"
      "print 1 «int x;\\n»\n",
      "", LANG_CXX20, true },
    { "import of a module", "a\nimport m;\nb\n",
      "print 1 «a\\n»\ntoken import \ntoken m\ntoken ;\ntoken EOL\nat 3\n"
      "print 1 «b\\n»\n",
      "", LANG_CXX20, true },
    { "not module lines",
      "module \"x\";\nimport u8\"x\";\nimportant;\nx import y;\n"
      "module ::m;\nexport int f;\n",
      "print 6 «module \"x\";\\nimport u8\"x\";\\nimportant;\\nx import y;\\n"
      "module ::m;\\nexport int f;\\n»\n",
      "", LANG_CXX20, true },
    { "the lexer disagrees: a suffixed literal",
      "import \"h\"x; y\nint x;\nimport\nz\n",
      "token import\ntoken \"h\"x\ntoken ;\ntoken y\nat 2\n"
      "print 3 «int x;\\nimport\\nz\\n»\n",
      "", LANG_CXX20, true },
    { "a raw string to the end of the input", "import m R\"x(a",
      "token import \ntoken m\n", "1:10: unterminated raw string\n",
      LANG_CXX20, true },
    { "off without module directives", "module foo;\n",
      "print 1 «module foo;\\n»\n", "", LANG_CXX20, false },
  });
}

TEST (DirectivesOnlyTest, Peeks)
{
  // The letters a, b and c are at offsets 0, 6 and 11. The splices between them end in each of the
  // three line ends: a newline, a carriage return with a newline, and a carriage return alone.
  const unsigned char text[] = "a\\\n\\\r\nb\\\r\\\rc\\\n";
  // Leaves out the terminating zero.
  const unsigned char *limit = text + sizeof text - 1;
  // Forwards: through both splices to 'b'; a splice at the end stays.
  EXPECT_EQ (peek_past_splices (text + 1, limit), text + 6);
  EXPECT_EQ (peek_past_splices (text + 13, limit), text + 13);
  // No splice starts here, so the pointer comes back unchanged.
  EXPECT_EQ (peek_past_splices (text + 0, limit), text + 0);
  // Backwards: from 'c' over "\\\r\\\r" to 'b'; from 'b' to 'a'.
  EXPECT_EQ (peek_back_past_splices (text + 11, text), text + 6);
  EXPECT_EQ (peek_back_past_splices (text + 6, text), text + 0);
  // At the lower bound there is no character before, which is told by null.
  EXPECT_EQ (peek_back_past_splices (text, text), nullptr);
  // The bound is never passed: the line end itself comes back.
  EXPECT_EQ (peek_back_past_splices (text + 3, text + 1), text + 2);

  const unsigned char word[] = "im\\\nport \\\n <x>";
  const unsigned char *end = word + sizeof word - 1;
  // The search starts after the first letter, which the caller has already matched. The result
  // skips the splice inside the word and the blanks and splice behind it, and points at '<',
  // offset 12.
  EXPECT_EQ (peek_keyword ("import", word + 1, end), word + 12);
  EXPECT_EQ (peek_keyword ("imports", word + 1, end), nullptr);
  const unsigned char longer[] = "imported";
  // The letters match, but the identifier goes on, so this is not the keyword.
  EXPECT_EQ (peek_keyword ("import", longer + 1, longer + 8), nullptr);
}

// ---- The tool against clang ---------------------------------------------

std::string
run_command (const std::string &cmd, int *status)
{
  // Only standard output is returned, so messages of the program cannot mix with the text
  // compared.
  return command_output (cmd + " 2>/dev/null", status);
}

// The spellings of the tokens dorize-pp lexes in TEXT, one a line.
std::string
token_spellings (const std::string &text)
{
  temp_dir dir ("dorize-do-tokens");
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // tool reads it.
  std::ofstream (dir.root + "/t.ii", std::ios::binary) << text;
  int status;
  std::istringstream listing (run_command (
    shell_quote (ZAF_DORIZE_PP) + " --tokens -std=c++17 "
      + shell_quote (dir.root + "/t.ii"),
    &status));
  std::string out;
  for (std::string line; std::getline (listing, line);)
    {
      // The spelling lies between the second blank and the tab; the other fields are dropped, so
      // two texts compare by their tokens alone.
      size_t kind_end = line.find (' ', line.find (' ') + 1);
      if (line.find ("CPP_EOF") == std::string::npos)
        out += line.substr (kind_end + 1, line.find ('\t') - kind_end - 1)
               + "\n";
    }
  return out;
}

TEST (DirectivesOnlyTest, ToolOutputPreprocessesAlike)
{
  int status;
  run_command ("clang --version", &status);
  // Without clang there is nothing to compare with, so the test is skipped, not failed.
  if (status != 0)
    GTEST_SKIP () << "clang is not available";
  temp_dir dir ("dorize-do");
  const std::string fixtures = ZAF_FIXTURES "/directives-only";
  for (const char *defines : { "", "-DFOO=5", "-DBAR" })
    {
      SCOPED_TRACE (defines);
      std::string args = std::string (" ") + defines + " ";
      // Runs inside the fixture directory, so main.cc is named the same way here and in the direct
      // clang run.
      std::string ours = run_command ("cd " + shell_quote (fixtures) + " && "
                                        + shell_quote (ZAF_DORIZE_PP)
                                        + " -std=c++17 -fdirectives-only"
                                        + args + "main.cc",
                                      &status);
      ASSERT_EQ (status, 0);
      std::ofstream (dir.root + "/out.ii", std::ios::binary) << ours;
      // -P leaves out line markers and -nostdinc keeps the system's headers out of both runs.
      const std::string clang = "clang -E -P -x c++ -std=c++17 -nostdinc";
      // The macro options are given again, because the directives-only output still holds its
      // macros unexpanded.
      std::string again = run_command (clang + args + shell_quote (dir.root + "/out.ii"),
                                       &status);
      ASSERT_EQ (status, 0) << ours;
      std::string direct = run_command (
        "cd " + shell_quote (fixtures) + " && " + clang + args + "main.cc", &status);
      ASSERT_EQ (status, 0);
      std::string a = token_spellings (again), b = token_spellings (direct);
      // Two empty listings would be equal and prove nothing.
      ASSERT_NE (b, "");
      // Spellings are compared in place of raw text, as the two outputs may differ in blanks and
      // line breaks.
      EXPECT_EQ (a, b) << ours;
    }
}

TEST (DirectivesOnlyTest, ToolWritesTextAsItStands)
{
  temp_dir dir ("dorize-do");
  std::ofstream (dir.root + "/h.h") << "h\n";
  std::string skipped;
  for (int i = 0; i < 12; i++)
    skipped += "x\n";
  std::ofstream (dir.root + "/t.c")
    << "a  /* c */\n#include \"h.h\"\n#define F(x, ...) #x x##__VA_ARGS__\n"
       "#undef F\n#if 0\n"
         + skipped + "#endif\nfar\n";
  int status;
  std::string out = run_command ("cd " + shell_quote (dir.root) + " && "
                                   + shell_quote (ZAF_DORIZE_PP) + " -fdirectives-only t.c",
                                 &status);
  EXPECT_EQ (out, "# 1 \"t.c\"\na  /* c */\n# 1 \"h.h\" 1\nh\n# 3 \"t.c\" 2\n"
                  "#define F(x,...) #x x ##__VA_ARGS__\n#undef F\n"
                  "# 19 \"t.c\"\nfar\n");
  out = run_command ("cd " + shell_quote (dir.root) + " && "
                       + shell_quote (ZAF_DORIZE_PP) + " -P -fdirectives-only t.c",
                     &status);
  // With -P the markers go and nothing stands in for the skipped lines.
  EXPECT_EQ (out, "a  /* c */\nh\n#define F(x,...) #x x ##__VA_ARGS__\n"
                  "#undef F\nfar\n");
}

// What pop_macro restores is written, so the output read again has the
// input's macros; one that was undefined when pushed stays so.
TEST (DirectivesOnlyTest, ToolWritesWhatPopMacroRestores)
{
  temp_dir dir ("dorize-do");
  std::ofstream (dir.root + "/t.c")
    << "#define M(x) x 1\n#pragma push_macro(\"M\")\n#undef M\n#define M 2\n"
       "M\n#pragma pop_macro(\"M\")\nM\n#pragma push_macro(\"N\")\n"
       "#define N 3\n#pragma pop_macro(\"N\")\nN\n";
  int status;
  std::string out = run_command ("cd " + shell_quote (dir.root) + " && "
                                   + shell_quote (ZAF_DORIZE_PP) + " -P -fdirectives-only t.c",
                                 &status);
  EXPECT_EQ (status, 0);
  EXPECT_EQ (out, "#define M(x) x 1\n#undef M\n#define M 2\nM\n"
                  "#undef M\n#define M(x) x 1\nM\n"
                  "#define N 3\n#undef N\nN\n");
}

} // namespace
