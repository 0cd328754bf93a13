// The edit context: fix-its applied to lines in their edited columns, the
// hunks of its diffs, a hint it cannot apply or one that overlaps an
// earlier edit spoiling everything, edits that meet, the ends of lines,
// patch(1) turning each diff into the edited content (also for random
// fix-its checked against a model), and the diagnostic context feeding it.

#include "edit-context.h"

#include "diagnostic.h"
#include "pretty-print.h"

#include "../test-support.h"
#include "source-table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

bool
have_patch ()
{
  return system ("command -v patch >/dev/null 2>&1") == 0;
}

// What patch(1) makes of f.c in DIR with DIFF, or why it failed.
std::string
patched (const std::string &dir, const std::string &diff)
{
  std::ofstream (dir + "/f.diff", std::ios::binary) << diff;
  int status;
  std::string msg = command_output (
    "cd " + shell_quote (dir) + " && rm -f out && patch -s -o out f.c < f.diff 2>&1",
    &status);
  return status == 0 ? slurp (dir + "/out") : "<patch failed: " + msg + ">";
}

struct editing
{
  const char *add (const std::string &content)
  {
    path = table.add ("f.c", content);
    return path;
  }

  // The same with a line of the table for each LF or lone CR.
  const char *add_lines (const std::string &content)
  {
    unsigned lines = 1;
    for (size_t i = 0; i < content.size (); i++)
      lines += content[i] == '\n'
               || (content[i] == '\r'
                   && (i + 1 == content.size () || content[i + 1] != '\n'));
    path = table.add ("f.c", content, lines);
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

  // What patch(1) makes of the file with the diff without file names.
  std::string patched_file ()
  {
    return patched (table.dir (), take (ec.diff_text (false)));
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

// An edit of what one applied before replaced spoils the context, in
// either order, even when both come with one diagnostic; edits that only
// meet apply around each other, the same in either order.
TEST (edit_context, overlapping_and_meeting_edits)
{
  struct row
  {
    const char *name;
    std::vector<edit> edits;
    const char *content;  // null: the context is spoilt
  } rows[] = {
    { "a replacement inside another", { { 1, 1, 3, "A" }, { 1, 2, 2, "B" } },
      nullptr },
    { "an insertion inside a removal", { { 1, 1, 2, "" }, { 1, 2, 1, "B" } },
      nullptr },
    { "replacements sharing a byte", { { 1, 1, 2, "X" }, { 1, 2, 3, "Y" } },
      nullptr },
    { "the same replacement twice", { { 1, 2, 2, "X" }, { 1, 2, 2, "X" } },
      nullptr },
    { "an insertion before a removal", { { 1, 1, 2, "" }, { 1, 1, 0, "B" } },
      "Bo" },
    { "an insertion before a longer replacement",
      { { 1, 1, 2, "XYZ" }, { 1, 1, 0, "Q" } }, "QXYZo" },
    { "an insertion after a replacement",
      { { 1, 3, 2, "Q" }, { 1, 1, 2, "Y" } }, "YQo" },
    { "an insertion before a replacement",
      { { 1, 3, 2, "Q" }, { 1, 3, 3, "Y" } }, "foQY" },
    { "replacements side by side", { { 1, 1, 1, "X" }, { 1, 2, 3, "Y" } },
      "XY" },
  };
  for (const row &r : rows)
    for (bool reversed : { false, true })
      {
        SCOPED_TRACE (std::string (r.name) + (reversed ? ", reversed" : ""));
        editing e;
        // The file without a final newline of the report.
        const char *path = e.add ("foo");
        std::vector<edit> edits = r.edits;
        if (reversed)
          std::reverse (edits.begin (), edits.end ());
        e.apply (edits);
        EXPECT_EQ (take (e.ec.file_content_text (path)),
                   r.content ? r.content : "<null>");
        if (!r.content)
          EXPECT_EQ (take (e.ec.diff_text (true)), "<null>");
      }

  // Both hints of one diagnostic.
  editing e;
  const char *path = e.add ("foo");
  rich_location richloc (e.table.set (), e.table.at (1, 1));
  richloc.add_fixit_replace (
    source_range::from_locations (e.table.at (1, 1), e.table.at (1, 3)), "A");
  richloc.add_fixit_replace (
    source_range::from_locations (e.table.at (1, 2), e.table.at (1, 2)), "B");
  ASSERT_EQ (richloc.get_num_fixit_hints (), 2u);
  e.ec.add_fixits (&richloc);
  EXPECT_EQ (take (e.ec.file_content_text (path)), "<null>");
}

// The edited content keeps every line's own end; a diff line always ends
// in a LF, and one for a last line without a LF is marked so.  patch(1)
// turns each diff of a file of LF or CR LF lines into the edited content.
TEST (edit_context, line_ends)
{
  struct row
  {
    const char *name;
    std::string content;
    std::vector<edit> edits;
    std::string edited;
    std::string diff;
  } rows[] = {
    { "no final newline", "foo", { { 1, 1, 1, "g" } }, "goo",
      "@@ -1,1 +1,1 @@\n-foo\n\\ No newline at end of file\n"
      "+goo\n\\ No newline at end of file\n" },
    { "no final newline after the edit", "a\nb\nc", { { 1, 1, 1, "A" } },
      "A\nb\nc",
      "@@ -1,3 +1,3 @@\n-a\n+A\n b\n c\n\\ No newline at end of file\n" },
    { "a line inserted before a last line without one", "a\nb",
      { { 2, 1, 0, "new\n" } }, "a\nnew\nb",
      "@@ -1,2 +1,3 @@\n a\n+new\n b\n\\ No newline at end of file\n" },
    { "an empty line inserted", "abc\nxyz\n", { { 2, 1, 0, "\n" } },
      "abc\n\nxyz\n", "@@ -1,2 +1,3 @@\n abc\n+\n xyz\n" },
    { "empty lines before the first and a last line without one", "a\nb",
      { { 1, 1, 0, "\n" }, { 2, 1, 0, "\n" }, { 2, 1, 0, "\n" } }, "\na\n\n\nb",
      "@@ -1,2 +1,5 @@\n+\n a\n+\n+\n b\n\\ No newline at end of file\n" },
    { "an empty line before an edited line", "a\nb\n",
      { { 2, 1, 0, "\n" }, { 2, 1, 1, "B" } }, "a\n\nB\n",
      "@@ -1,2 +1,3 @@\n a\n-b\n+\n+B\n" },
    { "a last line without one emptied", "a\nb", { { 2, 1, 1, "" } }, "a\n",
      "@@ -1,2 +1,1 @@\n a\n-b\n\\ No newline at end of file\n" },
    { "the only line emptied", "b", { { 1, 1, 1, "" } }, "",
      "@@ -1,1 +0,0 @@\n-b\n\\ No newline at end of file\n" },
    { "CR LF", "a\r\nb\r\n", { { 1, 1, 1, "A" } }, "A\r\nb\r\n",
      "@@ -1,2 +1,2 @@\n-a\r\n+A\r\n b\r\n" },
    { "CR LF without a final LF", "a\r\nb\r", { { 1, 1, 1, "A" } },
      "A\r\nb\r",
      "@@ -1,2 +1,2 @@\n-a\r\n+A\r\n b\r\n\\ No newline at end of file\n" },
    { "LF and CR LF mixed", "a\r\nb\nc\r\n", { { 2, 1, 1, "B" } },
      "a\r\nB\nc\r\n", "@@ -1,3 +1,3 @@\n a\r\n-b\n+B\n c\r\n" },
    // Lines that patch(1) does not see, as its lines end in a LF.
    { "lone CRs", "a\rb\rc\r", { { 2, 1, 1, "B" } }, "a\rB\rc\r",
      "@@ -1,3 +1,3 @@\n a\r\n-b\r\n+B\r\n c\r\n"
      "\\ No newline at end of file\n" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      editing e;
      const char *path = e.add_lines (r.content);
      e.apply (r.edits);
      EXPECT_EQ (take (e.ec.file_content_text (path)), r.edited);
      EXPECT_EQ (take (e.ec.diff_text (false)), r.diff);
      if (have_patch () && strcmp (r.name, "lone CRs") != 0)
        EXPECT_EQ (e.patched_file (), r.edited);
    }
  if (!have_patch ())
    GTEST_SKIP () << "patch is not installed";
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
  if (!have_patch ())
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
      EXPECT_EQ (e.patched_file (), expected);
      EXPECT_NE (expected, r.content);
    }
}

namespace {

// One line as the file cache gives it (a CR before a LF belongs to it)
// with what ends it, and the edits applied to it in order.
struct model_line
{
  std::string text;
  std::string end;
  std::vector<std::string> inserted;
  std::vector<edit> edits;

  // The columns from START to before NEXT.
  static int start (const edit &e) { return e.from; }
  static int next (const edit &e) { return e.to < e.from ? e.from : e.to + 1; }

  // False when E overlaps an edit applied before: it replaces a byte that
  // one replaced, or one of them inserts strictly inside the other.
  bool add (const edit &e)
  {
    int s = start (e), n = next (e);
    for (const edit &old : edits)
      {
        int os = start (old), on = next (old);
        if (s == n ? os < s && s < on
                   : os == on ? s < os && os < n : s < on && os < n)
          return false;
      }
    edits.push_back (e);
    return true;
  }

  // Insertions at a column go after what an edit that ends there put, and
  // before a replacement that starts there, in the order they came.
  std::string edited () const
  {
    std::string out;
    for (const std::string &l : inserted)
      out += l + "\n";
    int len = static_cast<int> (text.size ());
    for (int col = 1; col <= len + 1;)
      {
        const edit *replacement = nullptr;
        for (const edit &e : edits)
          if (start (e) == col && next (e) == col)
            out += e.text;
          else if (start (e) == col)
            replacement = &e;
        if (replacement)
          {
            out += replacement->text;
            col = next (*replacement);
            continue;
          }
        if (col <= len)
          out += text[col - 1];
        col++;
      }
    return out + end;
  }
};

} // namespace

// Random fix-its (a seeded sequence, the same in every run: insertions and
// replacements in a line, whole lines inserted, empty ones too) on small
// files of LF, CR LF or mixed lines, with or without a final newline: the
// edited content is what a model of the edits gives (none once an edit
// overlaps one before it), and patch(1) turns the diff into that content.
// Files of lone CRs are checked for their content.
TEST (edit_context, random_fixits_agree_with_patch)
{
  if (!have_patch ())
    GTEST_SKIP () << "patch is not installed";
  uint64_t state = 49;
  auto pick = [&state] (size_t n) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<int> ((state >> 33) % n);
  };
  const char *const pieces[] = { "a", "b", " ", "\t", ";", "\xc3\xa9" };
  const char *const texts[] = { "", "X", "yz", "\xe4\xb8\xad" };
  int patched_files = 0, spoilt = 0;
  for (int round = 0; round < 300; round++)
    {
      SCOPED_TRACE (round);
      // 0 LF, 1 CR LF, 2 both, 3 lone CR.
      int ends = pick (4);
      std::vector<model_line> lines (1 + pick (12));
      std::string content;
      for (model_line &l : lines)
        {
          for (int n = pick (7); n > 0; n--)
            l.text += pieces[pick (6)];
          bool crlf = ends == 1 || (ends == 2 && pick (2));
          l.end = ends == 3 ? "\r" : "\n";
          content += l.text + (crlf ? "\r" : "") + l.end;
          if (crlf)
            l.text += "\r";
        }
      if (pick (2))
        {
          // No final newline: a CR LF line keeps its CR as its end, and
          // a line of nothing and no end is none.
          model_line &last = lines.back ();
          content.pop_back ();
          last.end.clear ();
          if (!last.text.empty () && last.text.back () == '\r')
            {
              last.text.pop_back ();
              last.end = "\r";
            }
          if (last.text.empty () && last.end.empty ())
            {
              last.text = "z";
              content += "z";
            }
        }
      editing e;
      const char *path = e.add_lines (content);
      bool valid = true;
      for (int n = 1 + pick (4); n > 0; n--)
        {
          int line = 1 + pick (lines.size ());
          model_line &l = lines[line - 1];
          int len = static_cast<int> (l.text.size ());
          edit ed = { line, 0, 0, texts[pick (4)] };
          int kind = pick (len ? 3 : 2);
          if (kind == 0)
            {
              ed.from = 1;
              ed.to = 0;
              ed.text = pick (2) ? "new line\n" : "\n";
              l.inserted.push_back (std::string (ed.text, strlen (ed.text) - 1));
            }
          else if (kind == 1)
            {
              ed.from = 1 + pick (len + 1);
              ed.to = ed.from - 1;
            }
          else
            {
              ed.from = 1 + pick (len);
              ed.to = ed.from + pick (len - ed.from + 1);
            }
          if (kind != 0)
            valid = l.add (ed) && valid;
          e.apply ({ ed });
        }
      std::string expected;
      for (const model_line &l : lines)
        expected += l.edited ();
      std::string edited = take (e.ec.file_content_text (path));
      EXPECT_EQ (edited, valid ? expected : "<null>") << content;
      spoilt += !valid;
      if (!valid || ends == 3)
        continue;
      EXPECT_EQ (e.patched_file (), edited) << content;
      patched_files++;
    }
  // The sequence reaches both outcomes.
  EXPECT_GT (patched_files, 100);
  EXPECT_GT (spoilt, 10);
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
