// The handlers of #line and the line markers, inclusion, #undef, #error,
// #warning and #ident: the line table they leave, the file changes the
// client sees, the include depth limit, header names and their errors.

#include "preprocess-fixture.h"

#include "dorize/directives-only.h"
#include "dorize/directives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs short sources through the reader and compares four things: the tokens with their mapped
// positions, the log of file changes, the diagnostics text and what callbacks receive. A test sets
// options and callbacks on its own fixture before input is read, writes its files, reads them, and
// then compares. The small setters here are hooks that rows of the line_case table name. The
// callback signatures carry no client data, so the recording functions write through file-level
// pointers, which a test aims at a local first and sets back to null at its end.
void
pedantic (cpp_reader_options &o)
{
  o.pedantic = 1;
}

void
digit_separators (cpp_reader_options &o)
{
  o.digit_separators = 1;
}

void
pedantic_c90 (cpp_reader_options &o)
{
  o.pedantic = 1;
  o.c99 = 0;
}

// The tokens after a #line or a marker, and where the line table puts
// them; the file changes each gives.
struct line_case
{
  const char *name;
  // The loop appends the final newline, so rows leave it out.
  std::string text;
  std::string tokens;
  // Only the middle of the log: the loop adds the entry into t.c in front and the closing event
  // behind.
  std::string changes;
  std::string diagnostics;
  // Runs before the file is read; null keeps the fixture's defaults.
  void (*setup) (cpp_reader_options &) = nullptr;
};

TEST (DirectiveHandlersTest, LineAndMarkers)
{
  const line_case cases[] = {
    { "#line", "#line 10\nx\ny", "t.c:10: x\nt.c:11: y\n", "rename t.c 10\n",
      "" },
    { "#line with a file", "#line 7 \"a.c\"\nx", "a.c:7: x\n",
      "rename a.c 7\n", "" },
    { "digit separators", "#line 1'0\nx", "t.c:10: x\n", "rename t.c 10\n",
      "", digit_separators },
    { "line 0 warns only when pedantic", "#line 0\nx", "t.c:0: x\n",
      "rename t.c 0\n", "t.c:1: pedwarn: line number out of range\n",
      pedantic },
    { "32767 is the C90 limit", "#line 32767\n#line 32768\nx", "t.c:32768: x\n",
      "rename t.c 32767\nrename t.c 32768\n",
      "t.c:32767: pedwarn: line number out of range\n", pedantic_c90 },
    { "32768 in C99", "#line 32768\nx", "t.c:32768: x\n", "rename t.c 32768\n",
      "", pedantic },
    { "a number past 32 bits always warns", "#line 4294967296\nx",
      "t.c:0: x\n", "rename t.c 0\n",
      "t.c:1: warning: line number out of range\n" },
    { "flags are for markers", "#line 10 \"a.c\" 3\nx", "a.c:10: x\n",
      "rename a.c 10\n",
      "t.c:1: pedwarn: extra tokens at end of #line directive\n" },
    { "not a number", "#line x\nx", "t.c:2: x\n", "",
      "t.c:1: error: \"x\" after #line is not a positive integer\n" },
    { "a suffix is no number", "#line 5u\nx", "t.c:2: x\n", "",
      "t.c:1: error: \"5u\" after #line is not a positive integer\n" },
    { "nothing after #line", "#line\nx", "t.c:2: x\n", "",
      "t.c:1: error: unexpected end of file after #line\n" },
    { "not a file name", "#line 5 x\ny", "t.c:2: y\n", "",
      "t.c:1: error: \"x\" is not a valid filename\n" },
    { "a marker", "# 33 \"f.c\"\nx", "f.c:33: x\n", "rename f.c 33\n", "" },
    { "system header kinds", "# 3 \"a.h\" 3\nx\n# 4 \"b.h\" 3 4\ny",
      "a.h:3: x\nb.h:4: y\n", "rename a.h 3 system 1\nrename b.h 4 system 2\n",
      "" },
    { "entering and leaving", "# 1 \"a.h\" 1\nx\n# 2 \"t.c\" 2\ny",
      "a.h:1: x\nt.c:2: y\n", "enter a.h 1\nleave t.c 2\n", "" },
    { "leaving to a file not entered from",
      "# 1 \"a.h\" 1\nx\n# 5 \"b.c\" 2\ny", "a.h:1: x\na.h:3: y\n",
      "enter a.h 1\n",
      "a.h:2: warning: file \"b.c\" linemarker ignored due to incorrect "
      "nesting\n" },
    { "leaving the main file", "# 1 \"t.c\" 2\nx", "t.c:2: x\n", "",
      "t.c:1: warning: file \"t.c\" linemarker ignored due to incorrect "
      "nesting\n" },
    { "flags out of order", "# 10 \"a.c\" 2 1\nx", "t.c:2: x\n", "",
      "t.c:1: error: invalid flag \"1\" in line directive\n"
      "t.c:1: warning: file \"a.c\" linemarker ignored due to incorrect "
      "nesting\n" },
    { "flag 4 needs 3", "# 10 \"a.c\" 4\nx", "a.c:10: x\n", "rename a.c 10\n",
      "t.c:1: error: invalid flag \"4\" in line directive\n" },
    { "a marker without a number", "# x\ny", "t.c:2: y\n", "",
      "t.c:1: error: invalid preprocessing directive #x\n" },
  };
  for (const line_case &c : cases)
    {
      SCOPED_TRACE (c.name);
      // A new fixture for each row, so that maps, options and diagnostics of one row cannot reach
      // the next.
      file_fixture f;
      if (c.setup)
        c.setup (f.opts ());
      f.write ("t.c", c.text + "\n");
      EXPECT_EQ (f.run ("t.c"), c.tokens);
      // Leaving the main file makes no map.
      std::string end = c.changes.find ("enter a.h") != std::string::npos
                          && c.changes.find ("leave") == std::string::npos
                          ? "leave t.c 2\n"
                          : "none\n";
      EXPECT_EQ (f.changes (), "enter t.c 1\n" + c.changes + end);
      EXPECT_EQ (f.diagnostics (), c.diagnostics);
    }
}

TEST (DirectiveHandlersTest, MarkerTakesBackTheLineZeroMap)
{
  // A file stacked at line 0, as preprocessed output is: "# 0" naming it,
  // read when the table is at the map's line 2, reuses the map.
  file_fixture f;
  f.write ("f.c", "x\n# 0 \"f.c\"\nz\nw\n");
  ASSERT_TRUE (f.open ("f.c", true));
  // Counted after open, so the map made for the file itself is included and any growth would come
  // from the marker.
  unsigned int maps = f.t.set.ordinary_maps.used;
  EXPECT_EQ (f.tokens (), "f.c:0: x z\nf.c:1: w\n");
  EXPECT_EQ (f.t.set.ordinary_maps.used, maps);
  EXPECT_EQ (f.changes (), "enter f.c 0\nenter f.c 0\nnone\n");
}

// Must point at a live string whenever a reader with record_directory installed meets a directory
// marker, as the callback writes through it unchecked.
std::string *directory_seen;

void
record_directory (cpp_reader *, const char *dir)
{
  *directory_seen = dir;
}

TEST (DirectiveHandlersTest, PreprocessedInput)
{
  std::string dir;
  directory_seen = &dir;
  {
    // The markers naming the source and the directory it was made in.
    file_fixture f;
    // Set before open, because open already reads the leading markers.
    f.opts ().preprocessed_input = 1;
    cpp_get_callback_record (f.reader)->directory_changed = record_directory;
    f.write ("t.i", "# 1 \"orig.c\"\n# 1 \"/work//\"\nx\n# 7 \"orig.c\"\ny\n");
    ASSERT_TRUE (f.open ("t.i"));
    // Checked before any token is read: the directory is reported during open, with both trailing
    // slashes of "/work//" taken off.
    EXPECT_EQ (dir, "/work");
    // The directory's line is the first of the original file.
    EXPECT_EQ (f.tokens (), "orig.c:2: x\norig.c:7: y\n");
    // The map made for the file was replaced by the marker's.
    EXPECT_STREQ (f.t.set.ordinary_maps.maps[0].file, "orig.c");
  }
  {
    // A second marker that names no directory is an ordinary line.
    dir.clear ();
    file_fixture f;
    f.opts ().preprocessed_input = 1;
    cpp_get_callback_record (f.reader)->directory_changed = record_directory;
    f.write ("t.i", "# 1 \"orig.c\"\n# 5 \"other.c\"\nx\n");
    ASSERT_TRUE (f.open ("t.i"));
    // The string was emptied above, so a leftover "/work" cannot hide a wrong report here.
    EXPECT_EQ (dir, "");
    EXPECT_EQ (f.tokens (), "other.c:5: x\n");
  }
  {
    // A definition made while the second line's tokens wait to be read
    // again leaves them in order.
    file_fixture f;
    f.opts ().preprocessed_input = 1;
    f.write ("t.i", "# 1 \"orig.c\"\n# 1 \"other.c\"\nx\n#undef D\n");
    ASSERT_TRUE (f.open ("t.i"));
    cpp_define (f.reader, "D=1");
    // The definition takes effect at once, although the text read ahead is still waiting.
    EXPECT_TRUE (cpp_is_defined_macro (
      f.reader, reinterpret_cast<const unsigned char *> ("D"), 1));
    EXPECT_EQ (f.tokens (), "other.c:1: x\n");
    // The #undef on the last line has run by now, which shows that directives after the waiting
    // tokens are still obeyed.
    EXPECT_FALSE (cpp_is_defined_macro (
      f.reader, reinterpret_cast<const unsigned char *> ("D"), 1));
    EXPECT_EQ (f.diagnostics (), "");
  }
  {
    // Without a first marker the file keeps its name from line 1.
    file_fixture f;
    f.opts ().preprocessed_input = 1;
    f.write ("t.i", "x\n");
    EXPECT_EQ (f.run ("t.i"), "t.i:1: x\n");
  }
  // The string it points at ends with this test.
  directory_seen = nullptr;
}

TEST (DirectiveHandlersTest, FileChangesInOrder)
{
  file_fixture f;
  f.write ("a.h", "#include \"b.h\"\na\n");
  f.write ("b.h", "b\n");
  f.write ("t.c", "#include \"a.h\"\nt\n#include \"b.h\"\n");
  EXPECT_EQ (f.run ("t.c"), "b.h:1: b\na.h:2: a\nt.c:2: t\nb.h:1: b\n");
  EXPECT_EQ (f.changes (), "enter t.c 1\nenter a.h 1\nenter b.h 1\n"
                           "leave a.h 2\nleave t.c 2\nenter b.h 1\n"
                           "leave t.c 4\nnone\n");
}

// For scans where only the reader's diagnostics matter; the scanner still needs a callback to hand
// its events to.
void
ignore_event (cpp_reader *, directives_only_task, void *, ...)
{
}

// The first half sets the limit itself. The second leaves it alone and expects 200 in the message,
// so it also pins the value a fixture starts with.
TEST (DirectiveHandlersTest, IncludeDepth)
{
  for (unsigned int limit : { 200u, 5u })
    {
      SCOPED_TRACE (limit);
      file_fixture f;
      f.opts ().max_include_depth = limit;
      // A file that includes itself, then would say where it is: the limit
      // ends the unit there.
      f.write ("s.h", "#include \"s.h\"\ns\n");
      f.write ("t.c", "#include \"s.h\"\nt\n");
      // Neither "s" nor "t" appears: the fatal error drops the rest of the files already open, not
      // just the one that went too deep.
      EXPECT_EQ (f.run ("t.c"), "");
      EXPECT_EQ (f.diagnostics (),
                 "s.h:1: fatal: #include nested depth " + std::to_string (limit)
                   + " exceeds maximum of " + std::to_string (limit)
                   + " (use -fmax-include-depth=DEPTH to increase the "
                     "maximum)\n");
    }

  // Two headers that include each other twice reach the limit on 2^200
  // paths; the first one ends the unit, in each mode, and the conditional
  // left open around it is not reported.
  for (int mode = 0; mode < 3; mode++)
    {
      SCOPED_TRACE (mode);
      file_fixture f;
      // At most one of the two options is set; mode 0 leaves both off and reads through the
      // ordinary lexer.
      f.opts ().traditional = mode == 1;
      f.opts ().directives_only = mode == 2;
      f.write ("a.h", "#include \"b.h\"\n#include \"b.h\"\na\n");
      f.write ("b.h", "#include \"a.h\"\n#include \"a.h\"\nb\n");
      f.write ("t.c", "#if 1\n#include \"a.h\"\n#endif\nt\n");
      // Opened without run, since each mode drives the reader with its own loop below.
      ASSERT_TRUE (f.open ("t.c"));
      if (mode == 0)
        EXPECT_EQ (f.tokens (), "");
      else if (mode == 1)
        while (_cpp_read_logical_line_trad (f.reader))
          ;
      else
        cpp_directive_only_process (f.reader, nullptr, ignore_event);
      // The headers alternate on the way down, so the parity of the limit decides which one is
      // named: 200 gives a.h, and 201 would give b.h.
      EXPECT_EQ (f.diagnostics (),
                 "a.h:1: fatal: #include nested depth 200 exceeds maximum of "
                 "200 (use -fmax-include-depth=DEPTH to increase the "
                 "maximum)\n");
    }
}

std::vector<std::string> *includes_seen;

void
record_include (cpp_reader *reader, location_t, const unsigned char *directive,
                const char *name, int angle, const cpp_token **comments)
{
  std::string text = std::string (reinterpret_cast<const char *> (directive))
                     + (angle ? " <" : " \"") + name + (angle ? ">" : "\"");
  if (comments)
    for (const cpp_token **c = comments; *c; c++)
      text += " " + spell (reader, *c);
  includes_seen->push_back (text);
}

TEST (DirectiveHandlersTest, HeaderNames)
{
  std::vector<std::string> seen;
  includes_seen = &seen;
  file_fixture f;
  cpp_get_callback_record (f.reader)->include = record_include;
  // Comments have to be kept for the callback to be given them.
  f.opts ().drop_comments = 0;
  f.write ("x.h", "");
  f.write ("t.c", "#include \"x.h\" // note\n"
                  "#import <x.h> /* a */ /* b */\n"
                  "#include \"x.h\" junk\n"
                  "#include R\"(x.h)\"\n"
                  "#include x.h\n"
                  "#include \"\"\n"
                  "#include <x.h\n");
  // Gives <x.h> a directory to be found in; otherwise a missing header would add to the
  // diagnostics below.
  f.chains ({}, { "." });
  f.run ("t.c");
  EXPECT_EQ (seen, (std::vector<std::string> {
                     "include \"x.h\" /* note*/",
                     "import <x.h> /* a */ /* b */",
                     "include \"x.h\"",
                     "include <x.h>",
                   }));
  EXPECT_EQ (f.diagnostics (),
             "t.c:2: warning: #import is a deprecated ZAF extension\n"
             "t.c:3: pedwarn: extra tokens at end of #include directive\n"
             "t.c:4: error: #include expects \"FILENAME\" or <FILENAME>\n"
             "t.c:5: error: #include expects \"FILENAME\" or <FILENAME>\n"
             "t.c:6: error: empty filename in #include\n"
             "t.c:7: error: missing terminating > character\n");
  includes_seen = nullptr;
}

// One #import also shuts out a later plain #include of the same file, so "i" comes out once for
// three directives.
TEST (DirectiveHandlersTest, ImportOnce)
{
  file_fixture f;
  f.write ("i.h", "i\n");
  f.write ("t.c", "#import \"i.h\"\n#import \"i.h\"\n#include \"i.h\"\nt\n");
  EXPECT_EQ (f.run ("t.c"), "i.h:1: i\nt.c:4: t\n");
}

TEST (DirectiveHandlersTest, MessagesAndIdent)
{
  check_stream_cases ({
    { "#error", "#error  a   \"b\"  c\n#error", "",
      "1: error: #error a \"b\" c\n2: error: #error \n" },
    { "#warning", "#warning x y", "", "1: warning: #warning x y\n" },
    { "#ident needs a string", "#ident x\n#sccs \"v\" w", "",
      "1: error: invalid #ident directive\n"
      "2: pedwarn: extra tokens at end of #sccs directive\n" },
    { "#undef", "#undef X\n#undef __STDC_X\n#define __STDC_X\n#undef __STDC_X",
      "", "4: warning: undefining \"__STDC_X\"\n" },
  });
}

std::vector<std::string> *idents_seen;

// The string is counted, so it is copied by length, and it still has its quotes.
void
record_ident (cpp_reader *, location_t, const cpp_string *text)
{
  idents_seen->push_back (std::string (
    reinterpret_cast<const char *> (text->text), text->len));
}

TEST (DirectiveHandlersTest, IdentCallback)
{
  std::vector<std::string> seen;
  idents_seen = &seen;
  stream_fixture f;
  cpp_get_callback_record (f.reader)->ident = record_ident;
  // #sccs goes to the same callback as #ident; the expanded text is of no interest here.
  f.expand ("#ident \"v1\"\n#sccs \"v2\"");
  EXPECT_EQ (seen, (std::vector<std::string> { "\"v1\"", "\"v2\"" }));
  idents_seen = nullptr;
}

} // namespace
