// The preprocessor's diagnostic entry points: what the client's callback
// receives from each, the current location, the errno reports, the callback
// that ignores everything, translation through the library's catalog, and
// the internal error of a reader without a callback.

#include "dorize/errors.h"

#include "reader-fixture.h"

#include "intl.h"

#include "../test-support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <functional>
#include <string>

namespace
{

// Gives each test a reader plus a hand-made run of two tokens, so the current location can be
// chosen without lexing any text.
struct ErrorsTest : testing::Test
{
  // Positions are always taken from the first ordinary map, so the fixture must have created one
  // before this is called.
  location_t
  at (unsigned int line, unsigned int column)
  {
    return linemap_position_for_line_and_column (
      &f.t.set, &f.t.set.ordinary_maps.maps[0], line, column);
  }

  // Makes the reader look as if LOC was the last token lexed.
  void
  pretend_lexed (location_t loc)
  {
    // The current location is read from the token just before next_token_slot, so the location
    // goes in tokens[0] and the slot points at tokens[1].
    tokens[0].location = loc;
    run.base = tokens;
    run.limit = tokens + 2;
    // The reader now holds pointers into this test object. A second call simply overwrites the
    // location in tokens[0].
    f.reader->current_run = &run;
    f.reader->next_token_slot = &tokens[1];
  }

  reader_fixture f;
  cpp_token tokens[2] = {};
  tokenrun run = {};
};

struct entry_point
{
  const char *name;
  // A std::function rather than a plain function pointer, because the rich location cases capture
  // a local variable.
  std::function<bool (cpp_reader *, location_t)> call;
  int level;
  int reason;
  // 0: the line's own column; else the column the call asks for.
  int column;
  // True for calls that take no location, which must report the pretended token's place. Otherwise
  // the reported location is the one passed in, even when the call overrides the column.
  bool at_current_location;
};

TEST_F (ErrorsTest, EveryEntryPointReachesTheCallback)
{
  // The passed location is column 7 and the current one column 3, so an entry point that used the
  // wrong one would show up.
  location_t loc = at (1, 7);
  pretend_lexed (at (1, 3));
  // Captured by reference and used again in the second loop, so it has to live as long as the
  // table.
  rich_location richloc (&f.t.set, loc);
  // For example, asking for column 5 at a location in column 7 must leave the location unchanged
  // and report column 5, while asking for column 0 reports 7.
  const entry_point calls[] = {
    { "cpp_error",
      [] (cpp_reader *r, location_t) { return cpp_error (r, CPP_DL_ICE, "x %d", 1); },
      CPP_DL_ICE, CPP_W_NONE, 3, true },
    { "cpp_warning",
      [] (cpp_reader *r, location_t) { return cpp_warning (r, CPP_W_TRIGRAPHS, "x %d", 1); },
      CPP_DL_WARNING, CPP_W_TRIGRAPHS, 3, true },
    { "cpp_pedwarning",
      [] (cpp_reader *r, location_t) { return cpp_pedwarning (r, CPP_W_PEDANTIC, "x %d", 1); },
      CPP_DL_PEDWARN, CPP_W_PEDANTIC, 3, true },
    { "cpp_warning_syshdr",
      [] (cpp_reader *r, location_t) { return cpp_warning_syshdr (r, CPP_W_COMMENTS, "x %d", 1); },
      CPP_DL_WARNING_SYSHDR, CPP_W_COMMENTS, 3, true },
    { "cpp_error_at with a location",
      [] (cpp_reader *r, location_t l) { return cpp_error_at (r, CPP_DL_NOTE, l, "x %d", 1); },
      CPP_DL_NOTE, CPP_W_NONE, 7, false },
    { "cpp_error_at with a rich location",
      [&] (cpp_reader *r, location_t) { return cpp_error_at (r, CPP_DL_FATAL, &richloc, "x %d", 1); },
      CPP_DL_FATAL, CPP_W_NONE, 7, false },
    { "cpp_warning_at",
      [&] (cpp_reader *r, location_t) { return cpp_warning_at (r, CPP_W_BIDIRECTIONAL, &richloc, "x %d", 1); },
      CPP_DL_WARNING, CPP_W_BIDIRECTIONAL, 7, false },
    { "cpp_pedwarning_at",
      [&] (cpp_reader *r, location_t) { return cpp_pedwarning_at (r, CPP_W_INVALID_UTF8, &richloc, "x %d", 1); },
      CPP_DL_PEDWARN, CPP_W_INVALID_UTF8, 7, false },
    { "cpp_error_with_line, column 0",
      [] (cpp_reader *r, location_t l) { return cpp_error_with_line (r, CPP_DL_ERROR, l, 0, "x %d", 1); },
      CPP_DL_ERROR, CPP_W_NONE, 7, false },
    { "cpp_error_with_line, column 5",
      [] (cpp_reader *r, location_t l) { return cpp_error_with_line (r, CPP_DL_ERROR, l, 5, "x %d", 1); },
      CPP_DL_ERROR, CPP_W_NONE, 5, false },
    { "cpp_warning_with_line",
      [] (cpp_reader *r, location_t l) { return cpp_warning_with_line (r, CPP_W_ENDIF_LABELS, l, 9, "x %d", 1); },
      CPP_DL_WARNING, CPP_W_ENDIF_LABELS, 9, false },
    { "cpp_pedwarning_with_line",
      [] (cpp_reader *r, location_t l) { return cpp_pedwarning_with_line (r, CPP_W_NORMALIZE, l, 0, "x %d", 1); },
      CPP_DL_PEDWARN, CPP_W_NORMALIZE, 7, false },
    { "cpp_warning_with_line_syshdr",
      [] (cpp_reader *r, location_t l) { return cpp_warning_with_line_syshdr (r, CPP_W_WARNING_DIRECTIVE, l, 2, "x %d", 1); },
      CPP_DL_WARNING_SYSHDR, CPP_W_WARNING_DIRECTIVE, 2, false },
  };
  for (const entry_point &c : calls)
    {
      SCOPED_TRACE (c.name);
      f.seen.clear ();
      EXPECT_TRUE (c.call (f.reader, loc));
      // Stops the test here if nothing was recorded, since the next line indexes the first entry.
      ASSERT_EQ (f.seen.size (), 1U);
      const recorded_diagnostic &d = f.seen[0];
      EXPECT_EQ (d.level, c.level);
      EXPECT_EQ (d.reason, c.reason);
      // The callback gets the format and its arguments separately: the recorded format still holds
      // %d, while the text has the 1 filled in.
      EXPECT_EQ (d.format, "x %d");
      EXPECT_EQ (d.text, "x 1");
      EXPECT_EQ (d.loc, c.at_current_location ? at (1, 3) : loc);
      EXPECT_EQ (d.column, c.column);
    }

  // With the callback that ignores everything, each still answers true.
  f.seen.clear ();
  // Replaces the recording callback, so the true answers below cannot depend on anything being
  // recorded.
  cpp_get_callback_record (f.reader)->diagnostic = cpp_ignore_diagnostic;
  for (const entry_point &c : calls)
    {
      SCOPED_TRACE (c.name);
      EXPECT_TRUE (c.call (f.reader, loc));
    }
  EXPECT_TRUE (f.seen.empty ());
}

TEST_F (ErrorsTest, CurrentLocation)
{
  // Before any token, the unknown location.
  EXPECT_EQ (cpp_diagnostic_get_current_location (f.reader), 0U);
  cpp_error (f.reader, CPP_DL_ERROR, "early");
  ASSERT_EQ (f.seen.size (), 1U);
  EXPECT_EQ (f.seen[0].loc, 0U);
  EXPECT_EQ (f.seen[0].column, 0);

  pretend_lexed (at (1, 4));
  // With the slot at the start of the run there is no token before it, so the answer is 0 although
  // tokens[0] still carries a location.
  f.reader->next_token_slot = &tokens[0];
  EXPECT_EQ (cpp_diagnostic_get_current_location (f.reader), 0U);
  f.reader->next_token_slot = &tokens[1];
  EXPECT_EQ (cpp_diagnostic_get_current_location (f.reader), at (1, 4));

  // Traditional mode goes by lines: the directive's, else the latest.
  cpp_get_options (f.reader)->traditional = 1;
  // The pretended token at column 4 is still in place, which shows that traditional mode does not
  // consult it.
  EXPECT_EQ (cpp_diagnostic_get_current_location (f.reader),
             f.t.set.highest_line_start);
  f.reader->state.directive_mode = 1;
  f.reader->directive_location = at (1, 1);
  EXPECT_EQ (cpp_diagnostic_get_current_location (f.reader), at (1, 1));
}

TEST_F (ErrorsTest, ErrnoReports)
{
  // The reports read errno when called, so it is set immediately before each one.
  errno = ENOENT;
  // An empty file name is reported as stdout.
  cpp_errno_filename (f.reader, CPP_DL_ERROR, "", at (1, 2));
  errno = EACCES;
  cpp_errno_filename (f.reader, CPP_DL_WARNING, "x.h", 0);
  errno = EISDIR;
  cpp_errno (f.reader, CPP_DL_ERROR, "iconv_open");
  ASSERT_EQ (f.seen.size (), 3U);
  EXPECT_EQ (f.seen[0].text, std::string ("stdout: ") + strerror (ENOENT));
  EXPECT_EQ (f.seen[0].loc, at (1, 2));
  EXPECT_EQ (f.seen[1].text, std::string ("x.h: ") + strerror (EACCES));
  EXPECT_EQ (f.seen[1].level, CPP_DL_WARNING);
  EXPECT_EQ (f.seen[2].text, std::string ("iconv_open: ") + strerror (EISDIR));
  for (const recorded_diagnostic &d : f.seen)
    EXPECT_EQ (d.format, "%s: %s");
}

bool
have_msgfmt ()
{
  return system ("command -v msgfmt >/dev/null 2>&1") == 0;
}

TEST_F (ErrorsTest, MessagesComeFromTheLibrarysCatalog)
{
  if (!have_msgfmt ())
    GTEST_SKIP () << "msgfmt is not installed";
  // A null directory only queries the binding. This has to run before the child process binds the
  // domain elsewhere.
  EXPECT_STREQ (bindtextdomain ("vavode", nullptr), zaf_locale_directory);

  temp_dir dir ("dorize-catalog");
  std::string po = dir.root + "/vavode.po";
  FILE *fp = fopen (po.c_str (), "w");
  ASSERT_NE (fp, nullptr);
  // The entry with the empty msgid is the catalog's header and declares its charset. The doubled
  // colon in the last translation shows that the "%s: %s" format itself was looked up, not just
  // its arguments.
  fputs ("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
         "msgid \"early %d\"\nmsgstr \"xx-early %d\"\n"
         "msgid \"stdout\"\nmsgstr \"xx-stdout\"\n"
         "msgid \"%s: %s\"\nmsgstr \"%s:: %s\"\n",
         fp);
  fclose (fp);
  // gettext looks for the catalog under DIRECTORY/LANGUAGE/LC_MESSAGES/DOMAIN.mo, hence xx and
  // vavode in the path.
  std::string command = "mkdir -p " + shell_quote (dir.root + "/xx/LC_MESSAGES")
                        + " && msgfmt -o "
                        + shell_quote (dir.root + "/xx/LC_MESSAGES/vavode.mo") + " "
                        + shell_quote (po);
  ASSERT_EQ (system (command.c_str ()), 0);

  // The environment, locale and domain binding are process-wide, so they are changed in a child
  // and cannot affect other tests.
  std::string text = text_from_child ([&] {
    // gettext ignores LANGUAGE in the plain C locale, so a locale of another name is selected.
    // Both variables must be set before setlocale reads the environment.
    setenv ("LC_ALL", "C.UTF-8", 1);
    setenv ("LANGUAGE", "xx", 1);
    setlocale (LC_ALL, "");
    bindtextdomain ("vavode", dir.root.c_str ());
    cpp_error (f.reader, CPP_DL_ERROR, "early %d", 2);
    errno = ENOENT;
    cpp_errno_filename (f.reader, CPP_DL_ERROR, "", 0);
    std::string out;
    for (const recorded_diagnostic &d : f.seen)
      out += d.text + "\n";
    return out;
  });
  // The name "stdout" and the format are both translated, giving "xx-stdout:: " before the
  // system's error text.
  EXPECT_EQ (text, "xx-early 2\nxx-stdout:: " + std::string (strerror (ENOENT))
                     + "\n");
}

TEST (ErrorsDeathTest, MissingCallbackIsAnInternalError)
{
  const struct
  {
    const char *name;
    void (*report) (cpp_reader *);
    // Holds the function, file and line of the failing check, so edits that move those lines in
    // dorize/errors.cc must be matched here.
    const char *expected;
  } cases[] = {
    { "at the current location",
      [] (cpp_reader *r) { cpp_error (r, CPP_DL_ERROR, "x"); },
      "internal compiler error: in cpp_diagnostic_at, at dorize/errors.cc:66\n" },
    { "at a location",
      [] (cpp_reader *r) { cpp_error_at (r, CPP_DL_ERROR, location_t (0), "x"); },
      "internal compiler error: in cpp_diagnostic_at, at dorize/errors.cc:66\n" },
    { "with a line",
      [] (cpp_reader *r) { cpp_warning_with_line (r, CPP_W_NONE, 0, 1, "x"); },
      "internal compiler error: in cpp_diagnostic_with_line, at "
      "dorize/errors.cc:203\n" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      // The internal error aborts the process, so each case runs in a fork and builds its own
      // reader there.
      child_outcome o = run_forked_collecting_stderr ([&] {
        reader_fixture f;
        cpp_get_callback_record (f.reader)->diagnostic = nullptr;
        c.report (f.reader);
      });
      // Only the start is compared, as more output may follow the message.
      EXPECT_EQ (o.err.substr (0, strlen (c.expected)), c.expected);
      // A negative status stands for the signal that ended the child, here the one raised by
      // abort.
      EXPECT_EQ (o.status, -SIGABRT);
    }
}

} // namespace
