// Directive dispatch and the conditional directives: which lines are
// directives in ordinary, preprocessed, assembly and skipped text, the
// diagnostics of extensions and dialects, the conditional stack with its
// errors, and the include-guard scan over real files.

#include "preprocess-fixture.h"

#include <gtest/gtest.h>

#include "dorize/rich-location.h"

#include <cstdio>
#include <string>

namespace {

// This and the next three functions are option hooks. A row given to check_stream_cases names one
// as its last field, after the language, so a row that needs a hook has to spell out its language
// too.
void
pedantic (cpp_reader_options &o)
{
  o.pedantic = 1;
}

void
traditional_warnings (cpp_reader_options &o)
{
  o.warn_traditional = 1;
}

void
preprocessed (cpp_reader_options &o)
{
  o.preprocessed_input = 1;
}

// Unlike the other hooks this one clears an option. Without it a label after #else or #endif is
// reported, as the "labels after #else and #endif" row expects.
void
quiet_endif (cpp_reader_options &o)
{
  o.warn_endif_labels = 0;
}

TEST (DirectivesTest, Dispatch)
{
  check_stream_cases ({
    { "a lone # is consumed", "#\nx", "x", "" },
    { "unknown", "#foo bar\nx", "x",
      "1: error: invalid preprocessing directive #foo\n" },
    { "unknown and skipped", "#ifdef N\n#foo\n#error no\n#endif\nx", "x", "" },
    { "a number not a name", "#!\nx", "x",
      "1: error: invalid preprocessing directive #!\n" },
    { "line marker style", "# 7 \"f.c\"\nx", "x",
      "1: pedwarn: style of line directive is a ZAF extension\n", LANG_C17,
      pedantic },
    { "extension", "#ident \"v\"\n#sccs \"w\"", "",
      "1: pedwarn: #ident is a ZAF extension\n"
      "2: pedwarn: #sccs is a ZAF extension\n",
      LANG_C17, pedantic },
    { "deprecated", "#assert m(a)\n#unassert m\n#import <none>", "",
      "1: warning: #assert is a deprecated ZAF extension\n"
      "2: warning: #unassert is a deprecated ZAF extension\n"
      "3: warning: #import is a deprecated ZAF extension\n"
      "3: error: no include path in which to search for none\n" },
    { "#warning before C23", "#warning w", "",
      "1: pedwarn: #warning before C23 is a ZAF extension\n"
      "1: warning: #warning w\n",
      LANG_C17, pedantic },
    { "#warning before C++23", "#warning w", "",
      "1: pedwarn: #warning before C++23 is a ZAF extension\n"
      "1: warning: #warning w\n",
      LANG_CXX20, pedantic },
    { "#warning in C23", "#warning w", "", "1: warning: #warning w\n",
      LANG_C23, pedantic },
    { "traditional C", "#ifdef N\n#elif 1\n  #  endif\n#pragma x", "",
      "2: warning: suggest not using #elif in traditional C\n"
      "3: warning: traditional C ignores #endif with the # indented\n"
      "4: warning: suggest hiding #pragma from traditional C with an "
      "indented #\n",
      LANG_C89, traditional_warnings },
  });
}

TEST (DirectivesTest, AssemblyAndPreprocessedInput)
{
  // A bar in the expected text stands between output lines. The assembly row still obeys #ifdef: N
  // is undefined, so y is missing from the output although the unknown #foo passes through.
  check_stream_cases ({
    // In assembly '#' and what follows are text, unknown directives too.
    { "assembly", "# 12 x\n#foo\n#ifdef N\ny\n#endif", "# 12 x | # foo", "",
      LANG_ASM },
    // Preprocessed input honours line markers and column-1 definitions;
    // an indented directive and #ifdef are text.
    { "preprocessed", "#define D\n #define E\n#ifdef D\n# 33 \"f.c\"\nz",
      "# define E | # ifdef D | z", "", LANG_C17, preprocessed },
  });
  // The expected text of a row cannot show whether a definition took effect, so this part keeps
  // its own reader and asks it about the macros once the text is read. D must be gone and E
  // present: together they show that both #define and #undef are obeyed in column 1.
  stream_fixture f;
  f.opts ().preprocessed_input = 1;
  f.expand ("#define D 1\n#undef D\n#define E 2\n");
  EXPECT_FALSE (cpp_is_defined_macro (
    f.reader, reinterpret_cast<const unsigned char *> ("D"), 1));
  EXPECT_TRUE (cpp_is_defined_macro (
    f.reader, reinterpret_cast<const unsigned char *> ("E"), 1));
}

TEST (DirectivesTest, Conditionals)
{
  check_stream_cases ({
    { "kept and skipped groups",
      "#define A\n#ifdef A\na\n#else\nb\n#endif\n#ifndef A\nc\n#else\nd\n"
      "#endif",
      "a | d", "" },
    { "nested in a skipped group",
      "#ifdef N\n#ifndef N\nx\n#else\ny\n#endif\n#else\nz\n#endif", "z", "" },
    { "without #if",
      "#else\n#elif 1\n#elifndef X\n#endif", "",
      "1: error: #else without #if\n2: error: #elif without #if\n"
      "3: error: #elifndef without #if\n4: error: #endif without #if\n" },
    { "#else after #else",
      "#ifdef N\na\n#else\nb\n#else\nc\n#elifdef N\nd\n#endif", "b",
      "5: error: #else after #else\n1: error: the conditional began here\n"
      "7: error: #elifdef after #else\n1: error: the conditional began here\n" },
    { "labels after #else and #endif",
      "#ifdef N\n#ifdef M\n#endif M\n#else N\n#endif N", "",
      "4: pedwarn: extra tokens at end of #else directive\n"
      "5: pedwarn: extra tokens at end of #endif directive\n" },
    { "labels unchecked", "#ifdef N\n#else N\n#endif N", "", "", LANG_C17,
      quiet_endif },
    { "extra tokens after a name", "#ifdef N junk\n#endif\n#undef N junk", "",
      "1: pedwarn: extra tokens at end of #ifdef directive\n"
      "3: pedwarn: extra tokens at end of #undef directive\n" },
    { "macro names",
      "#ifdef\n#endif\n#ifdef 3\n#endif\n#ifdef defined\n#endif\n"
      "#define defined\n#undef defined",
      "",
      "1: error: no macro name given in #ifdef directive\n"
      "3: error: macro names must be identifiers\n"
      "7: error: \"defined\" cannot be used as a macro name\n"
      "8: error: \"defined\" cannot be used as a macro name\n" },
    { "a named operator", "#define and\n#ifdef or\n#endif", "",
      "1: error: \"and\" cannot be used as a macro name as it is an "
      "operator in C++\n"
      "2: error: \"or\" cannot be used as a macro name as it is an "
      "operator in C++\n",
      LANG_CXX17 },
    { "the group after a failed name is skipped",
      "#ifndef\nx\n#else\ny\n#endif", "y",
      "1: error: no macro name given in #ifndef directive\n" },
  });
}

TEST (DirectivesTest, ElifdefByDialect)
{
  const std::string text = "#define A\n#ifdef A\na\n#elifdef B\nb\n#endif\n"
                           "#ifdef N\n#elifdef A\nc\n#elifndef A\nd\n#endif\n"
                           "#ifdef N\n#elifndef N2\ne\n#endif";
  check_stream_cases ({
    // Unknown in strict C17, but only where it is not skipped.
    { "strict C17", text, "a | b",
      "4: error: invalid preprocessing directive #elifdef\n", LANG_C17 },
    { "extended C17", text, "a | c | e", "", LANG_C17_EXT },
    // Pedantic: warned where it ends a kept group, or is evaluated and
    // changes the skipping.
    { "extended C17, pedantic", text, "a | c | e",
      "4: pedwarn: #elifdef before C23 is a ZAF extension\n"
      "8: pedwarn: #elifdef before C23 is a ZAF extension\n"
      "10: pedwarn: #elifndef before C23 is a ZAF extension\n"
      "14: pedwarn: #elifndef before C23 is a ZAF extension\n",
      LANG_C17_EXT, pedantic },
    { "extended C17, pedantic, no change",
      "#ifdef N\n#elifdef N2\n#endif", "", "", LANG_C17_EXT, pedantic },
    { "C23, pedantic", text, "a | c | e", "", LANG_C23, pedantic },
  });
}

TEST (DirectivesTest, UnterminatedConditionals)
{
  stream_fixture f;
  // N is undefined, so the text ends while skipping, and #ifndef M is stacked although it lies in
  // the skipped group.
  EXPECT_EQ (f.expand ("#ifdef N\n#ifndef M\n"), "");
  // Open conditionals are reported from the innermost outwards, each at the line that opened it.
  EXPECT_EQ (f.diagnostics (), "2: error: unterminated #ifndef\n"
                               "1: error: unterminated #ifdef\n");
  // The enclosing text is read outside any skipped group again.
  EXPECT_EQ (f.expand ("z"), "z");
}

// A client that offers the closest directive name.
const char *
suggest_define (cpp_reader *, const char *misspelt,
                const char *const *candidates)
{
  // These checks run inside the reader's callback. They are EXPECT and not ASSERT because an
  // ASSERT returns without a value, which a function returning a string cannot do.
  EXPECT_STREQ (misspelt, "defin");
  EXPECT_STREQ (candidates[0], "define");
  EXPECT_STREQ (candidates[20], "sccs");
  // The list ends with a null pointer after 21 names, indexes 0 to 20. A change to the set of
  // candidates or their order has to be carried over to these indexes.
  EXPECT_EQ (candidates[21], nullptr);
  return "define";
}

// The callbacks are plain functions with no place for test data, so record_fixits reaches its
// output and the line table through these two variables.
std::string fixits;
// Has to point at the running fixture's line table before any text is expanded, since
// record_fixits resolves hint locations through it.
line_maps *fixit_table;

// Stands in for the fixture's own callback: it notes the fix-it hints first, then hands the
// diagnostic on to record_diagnostic, without which the test would find nothing in f.seen.
bool
record_fixits (cpp_reader *reader, cpp_diagnostic_level level,
               cpp_warning_reason reason, rich_location *richloc,
               const char *format, va_list *ap)
{
  for (unsigned int i = 0; i < richloc->get_num_fixit_hints (); i++)
    {
      const fixit_hint *hint = richloc->get_fixit_hint (static_cast<int> (i));
      expanded_location start = linemap_client_expand_location_to_spelling_point (
        fixit_table, hint->start, LOCATION_ASPECT_CARET);
      // The end is the column just after the replaced text, so "defin" in columns 5 to 9 is noted
      // as 5-10.
      expanded_location next = linemap_client_expand_location_to_spelling_point (
        fixit_table, hint->next_location, LOCATION_ASPECT_CARET);
      fixits += std::to_string (start.column) + "-"
                + std::to_string (next.column) + " " + hint->text + "\n";
    }
  return record_diagnostic (reader, level, reason, richloc, format, ap);
}

TEST (DirectivesTest, SuggestedSpelling)
{
  stream_fixture f;
  cpp_reader_callbacks *cb = cpp_get_callback_record (f.reader);
  cb->suggest_spelling = suggest_define;
  cb->diagnostic = record_fixits;
  fixit_table = &f.t.set;
  // The string outlives the test, so hints from an earlier run in the same process would otherwise
  // be counted here.
  fixits.clear ();
  f.expand ("  # defin X");
  // Fatal on failure, because the checks below index the first element.
  ASSERT_EQ (f.seen.size (), 1U);
  EXPECT_EQ (f.seen[0].text,
             "invalid preprocessing directive #defin; did you mean #define?");
  // The column is that of the name, not of the '#' in column 3.
  EXPECT_EQ (f.seen[0].column, 5);
  // One hint, replacing just the name.
  EXPECT_EQ (fixits, "5-10 define\n");
}

// Whether the second inclusion of a header with TEXT reads it again; the
// header is deleted once its first inclusion is over, so reading it again
// fails.
struct guard_case
{
  const char *name;
  std::string header;
  // True when the second inclusion is expected to be skipped without opening the file.
  bool guarded;
};

TEST (DirectivesTest, IncludeGuards)
{
  // A header counts as guarded only if one #ifndef without other branches encloses everything but
  // comments, and its macro is defined when the file is included again. "The guard left undefined"
  // has the right shape but never defines G, so it must be read twice.
  const guard_case cases[] = {
    { "#ifndef", "#ifndef G\n#define G\nint g;\n#endif\n", true },
    { "comments around it", "/* c */\n#ifndef G\n#define G\n#endif\n// c\n",
      true },
    { "a nested conditional",
      "#ifndef G\n#define G\n#ifdef N\n#endif\n#endif\n", true },
    { "a token before", "int g;\n#ifndef G\n#define G\n#endif\n", false },
    { "a token after", "#ifndef G\n#define G\n#endif\nint g;\n", false },
    { "an outer #else", "#ifndef G\n#define G\n#else\n#endif\n", false },
    { "an outer #elifdef", "#ifndef G\n#define G\n#elifdef H\n#endif\n",
      false },
    { "a directive after", "#ifndef G\n#define G\n#endif\n#define H\n",
      false },
    { "a second conditional",
      "#ifndef G\n#define G\n#endif\n#ifdef H\n#endif\n", false },
    { "the guard left undefined", "#ifndef G\n#endif\n", false },
    { "#ifdef is no guard", "#ifdef G\n#endif\n#define G\n", false },
  };
  for (const guard_case &c : cases)
    {
      SCOPED_TRACE (c.name);
      // A fresh fixture for each case, so that neither G nor what the reader remembers about g.h
      // reaches the next one.
      file_fixture f;
      f.write ("g.h", c.header);
      f.write ("t.c", "#include \"g.h\"\nfirst\n#include \"g.h\"\nsecond\n");
      ASSERT_TRUE (f.open ("t.c"));
      const cpp_token *token;
      // Stops at the name that follows the first #include. By then g.h has been read to its end,
      // while the second #include is still ahead.
      do
        token = cpp_get_token (f.reader);
      while (token->type != CPP_NAME || spell (f.reader, token) != "first");
      remove ("g.h");
      // Reads the rest for its diagnostics; the tokens themselves are not needed.
      f.tokens ();
      // With the file gone, an attempt to read it again shows up as this error, and a skipped
      // inclusion leaves no trace.
      bool reread
        = f.diagnostics ().find ("g.h: No such file") != std::string::npos;
      EXPECT_EQ (!reread, c.guarded) << f.diagnostics ();
    }
}

} // namespace
