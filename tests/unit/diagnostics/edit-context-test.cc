// The edit context: fix-its applied to lines in their edited columns, the
// hunks of its diffs, a hint it cannot apply spoiling everything, a file
// without a final newline, patch(1) turning each diff into the edited
// content, and the diagnostic context feeding it.

#include "edit-context.h"

#include "diagnostic.h"
#include "pretty-print.h"

#include "../test-support.h"
#include "source-table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A replacement of columns FROM to TO of LINE by TEXT; TO below FROM
// inserts before FROM.
struct edit
{
  int line;
  int from;
  int to;
  const char *text;
};

std::string
numbered_lines (int n, bool final_newline = true)
{
  std::string text;
  for (int i = 1; i <= n; i++)
    text += "line " + std::to_string (i) + (i < n || final_newline ? "\n" : "");
  return text;
}

// The owned string S, or "<null>".
std::string
take (char *s)
{
  std::string text = s ? s : "<null>";
  free (s);
  return text;
}

struct editing
{
  const char *add (const std::string &content)
  {
    path = table.add ("f.c", content);
    return path;
  }

  // Applies EDITS through rich locations, one hint each.
  void apply (const std::vector<edit> &edits)
  {
    for (const edit &e : edits)
      {
        rich_location richloc (table.set (), table.at (e.line, e.from));
        if (e.to < e.from)
          richloc.add_fixit_insert_before (e.text);
        else
          richloc.add_fixit_replace (
            source_range::from_locations (table.at (e.line, e.from),
                                          table.at (e.line, e.to)),
            e.text);
        ec.add_fixits (&richloc);
      }
  }

  std::string diff ()
  {
    std::string text = take (ec.diff_text (true));
    for (size_t at; (at = text.find (path)) != std::string::npos;)
      text.replace (at, strlen (path), "f.c");
    return text;
  }

  source_table table;
  file_cache fc;
  edit_context ec{ fc };
  const char *path = nullptr;
};

} // namespace

// The second hint names columns of the unedited line; the first one
// moved them by its delta.
TEST (edit_context, two_fixits_on_one_line)
{
  editing e;
  const char *path = e.add ("abcdefghij\nsecond\n");
  EXPECT_EQ (e.ec.effective_column (path, 1, 7), 7);
  e.apply ({ { 1, 1, 3, "X" } });
  EXPECT_EQ (e.ec.effective_column (path, 1, 7), 5);
  EXPECT_EQ (e.ec.effective_column (path, 2, 7), 7);
  e.apply ({ { 1, 7, 9, "Y" } });
  EXPECT_EQ (take (e.ec.file_content_text (path)), "XdefYj\nsecond\n");
  EXPECT_EQ (e.diff (), "--- f.c\n"
                        "+++ f.c\n"
                        "@@ -1,2 +1,2 @@\n"
                        "-abcdefghij\n"
                        "+XdefYj\n"
                        " second\n");
}

TEST (edit_context, hunks)
{
  struct row
  {
    const char *name;
    std::vector<edit> edits;
    const char *diff;
  } rows[] = {
    { "a line inserted before line 10",
      { { 10, 1, 0, "inserted\n" } },
      "--- f.c\n+++ f.c\n"
      "@@ -7,6 +7,7 @@\n"
      " line 7\n line 8\n line 9\n+inserted\n line 10\n line 11\n line 12\n" },
    { "lines 5 and 11 share a hunk",
      { { 5, 1, 4, "LINE" }, { 11, 1, 4, "LINE" } },
      "--- f.c\n+++ f.c\n"
      "@@ -2,13 +2,13 @@\n"
      " line 2\n line 3\n line 4\n-line 5\n+LINE 5\n line 6\n line 7\n"
      " line 8\n line 9\n line 10\n-line 11\n+LINE 11\n line 12\n line 13\n"
      " line 14\n" },
    { "lines 5 and 12 do not",
      { { 5, 1, 4, "LINE" }, { 12, 6, 0, "one" } },
      "--- f.c\n+++ f.c\n"
      "@@ -2,7 +2,7 @@\n"
      " line 2\n line 3\n line 4\n-line 5\n+LINE 5\n line 6\n line 7\n"
      " line 8\n"
      "@@ -9,7 +9,7 @@\n"
      " line 9\n line 10\n line 11\n-line 12\n+line one12\n line 13\n"
      " line 14\n line 15\n" },
    { "inserted lines shift the next hunk",
      { { 2, 1, 0, "a\n" }, { 2, 1, 0, "b\n" }, { 15, 1, 4, "" } },
      "--- f.c\n+++ f.c\n"
      "@@ -1,4 +1,6 @@\n"
      " line 1\n+a\n+b\n line 2\n line 3\n line 4\n"
      "@@ -12,7 +14,7 @@\n"
      " line 12\n line 13\n line 14\n-line 15\n+ 15\n line 16\n line 17\n"
      " line 18\n" },
    // The line with an inserted line before it is context between the
    // inserted line and the change after it.
    { "an inserted line before an edited neighbour",
      { { 6, 1, 0, "new\n" }, { 7, 1, 1, "L" } },
      "--- f.c\n+++ f.c\n"
      "@@ -3,8 +3,9 @@\n"
      " line 3\n line 4\n line 5\n+new\n line 6\n-line 7\n+Line 7\n"
      " line 8\n line 9\n line 10\n" },
    { "the last line",
      { { 20, 6, 7, "twenty" } },
      "--- f.c\n+++ f.c\n"
      "@@ -17,4 +17,4 @@\n"
      " line 17\n line 18\n line 19\n-line 20\n+line twenty\n" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      editing e;
      e.add (numbered_lines (20));
      e.apply (r.edits);
      EXPECT_EQ (e.diff (), r.diff);
    }
}

// Once a hint cannot be applied, the context gives neither content nor
// diff, whatever else was applied.
TEST (edit_context, a_hint_it_cannot_apply_spoils_everything)
{
  struct row
  {
    const char *name;
    std::function<void (editing &)> spoil;
  } rows[] = {
    { "across lines",
      [] (editing &e) {
        fixit_hint across (e.table.at (1, 2), e.table.at (2, 1), "x");
        EXPECT_FALSE (e.ec.apply_fixit (&across));
        rich_location richloc (e.table.set (), e.table.at (1, 1));
        richloc.add_fixit_replace (
          source_range::from_locations (e.table.at (1, 2), e.table.at (2, 1)),
          "x");
        e.ec.add_fixits (&richloc);
      } },
    { "column 0",
      [] (editing &e) {
        rich_location richloc (e.table.set (), e.table.at (1, 1));
        richloc.add_fixit_insert_before (e.table.at (1, 0), "x");
        e.ec.add_fixits (&richloc);
      } },
    { "beyond the line",
      [] (editing &e) {
        rich_location richloc (e.table.set (), e.table.at (1, 1));
        richloc.add_fixit_insert_before (e.table.at (1, 9), "x");
        e.ec.add_fixits (&richloc);
      } },
    { "a line the file lacks",
      [] (editing &e) {
        rich_location richloc (e.table.set (), e.table.at (5, 1));
        richloc.add_fixit_insert_before ("x");
        e.ec.add_fixits (&richloc);
      } },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      editing e;
      const char *path = e.table.add ("f.c", "line 1\nline 2\n", 5);
      e.path = path;
      e.apply ({ { 1, 1, 4, "LINE" } });
      ASSERT_EQ (take (e.ec.file_content_text (path)), "LINE 1\nline 2\n");
      r.spoil (e);
      EXPECT_EQ (take (e.ec.diff_text (true)), "<null>");
      EXPECT_EQ (take (e.ec.file_content_text (path)), "<null>");
      // And it stays so.
      e.apply ({ { 2, 1, 4, "LINE" } });
      EXPECT_EQ (take (e.ec.diff_text (true)), "<null>");
    }
}

TEST (edit_context, a_missing_final_newline_stays_missing)
{
  editing e;
  const char *path = e.add (numbered_lines (3, false));
  e.apply ({ { 3, 1, 4, "LINE" } });
  EXPECT_EQ (take (e.ec.file_content_text (path)), "line 1\nline 2\nLINE 3");
  editing unedited;
  path = unedited.add ("a\n\nb");
  EXPECT_EQ (take (unedited.ec.file_content_text (path)), "a\n\nb");
}

TEST (edit_context, diff_colours)
{
  editing e;
  e.add ("a\nb\n");
  e.apply ({ { 1, 1, 1, "A" } });
  pretty_printer pp;
  pp_show_color (&pp) = true;
  e.ec.write_diff (&pp, true);
  std::string text = pp_formatted_text (&pp);
  for (size_t at; (at = text.find (e.path)) != std::string::npos;)
    text.replace (at, strlen (e.path), "f.c");
  EXPECT_EQ (text, "\33[01m\33[K--- f.c\n+++ f.c\n\33[m\33[K"
                   "\33[36m\33[K@@ -1,2 +1,2 @@\n\33[m\33[K"
                   "\33[31m\33[K-a\n\33[m\33[K"
                   "\33[32m\33[K+A\n\33[m\33[K"
                   " b\n");
}

// patch(1) applies each diff to the unedited file and gets the edited
// content.
TEST (edit_context, patch_agrees)
{
  if (system ("command -v patch >/dev/null 2>&1") != 0)
    GTEST_SKIP () << "patch is not installed";
  struct row
  {
    const char *name;
    std::string content;
    std::vector<edit> edits;
  } rows[] = {
    { "one replacement", numbered_lines (20), { { 8, 1, 4, "LINE" } } },
    { "many hunks and inserted lines", numbered_lines (40),
      { { 1, 1, 0, "first\n" }, { 3, 6, 6, "three" }, { 9, 1, 5, "" },
        { 16, 1, 0, "x\n" }, { 16, 1, 0, "y\n" }, { 17, 7, 6, "!" },
        { 40, 1, 4, "LAST" } } },
    { "neighbouring lines", numbered_lines (10),
      { { 4, 1, 1, "L" }, { 5, 1, 1, "L" }, { 6, 1, 0, "new\n" },
        { 7, 1, 1, "L" } } },
    { "several edits of a line", "int foo (int a, int b);\n",
      { { 1, 1, 3, "long" }, { 1, 14, 14, "x" }, { 1, 21, 21, "y" },
        { 1, 24, 23, ";" } } },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      editing e;
      const char *path = e.add (r.content);
      e.apply (r.edits);
      std::string expected = take (e.ec.file_content_text (path));
      std::string dir = e.table.dir ();
      std::ofstream (dir + "/f.diff") << take (e.ec.diff_text (false));
      int status;
      std::string msg = command_output (
        "cd '" + dir + "' && patch -s -o out f.c < f.diff 2>&1", &status);
      EXPECT_EQ (status, 0) << msg << slurp (dir + "/f.diff");
      EXPECT_EQ (slurp (dir + "/out"), expected);
      EXPECT_NE (expected, r.content);
    }
}

// The diagnostic context collects the fix-its of what it reports, unless
// they may not be applied automatically.
TEST (edit_context, fed_by_the_diagnostic_context)
{
  child_outcome o = run_forked_collecting_stderr ([] {
    progname = "zaf";
    global_dc->initialize (0);
    source_table table;
    const char *path = table.add ("f.c", "int foo;\n");
    global_dc->create_edit_context ();
    rich_location richloc (table.set (), table.range (1, 5, 5, 7));
    richloc.add_fixit_replace ("bar");
    error_at (&richloc, "applied");
    rich_location manual (table.set (), table.at (1, 1));
    manual.add_fixit_insert_before ("static ");
    manual.fixits_not_auto_applicable = true;
    error_at (&manual, "not applied");
    char *content = global_dc->fixit_edits->file_content_text (path);
    fprintf (stderr, "[%s]", content);
    free (content);
    global_dc->finish ();
  });
  EXPECT_NE (o.err.find ("error: not applied\n[int bar;\n]"),
             std::string::npos)
    << o.err;
}
