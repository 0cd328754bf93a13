// The source-file cache over small files with every kind of line end, its
// agreement with sed and wc, eviction of the least used file, rereading
// from its buffer, going back one line at the cost of one line, files it
// cannot read; location expansion, display columns inside characters, in
// prefixes and in fix-it lines, and the source text between two locations.

#include "input.h"

#include "diagnostic.h"

#include "../test-support.h"
#include "source-table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void
write_file (const std::string &path, const std::string &content)
{
  std::ofstream (path, std::ios::binary) << content;
}

// Line LINE of PATH from FC, or "<none>".
std::string
line_of (file_cache &fc, const char *path, int line)
{
  byte_span s = fc.get_source_line (path, line);
  return s ? std::string (s.get_buffer (), s.length ()) : "<none>";
}

// Expects LINES as the lines of PATH, and no line after them.
void
expect_lines (file_cache &fc, const std::string &path,
              const std::vector<std::string> &lines)
{
  for (size_t i = 0; i < lines.size (); i++)
    EXPECT_EQ (line_of (fc, path.c_str (), static_cast<int> (i + 1)),
               lines[i]);
  EXPECT_EQ (line_of (fc, path.c_str (), static_cast<int> (lines.size () + 1)),
             "<none>");
}

} // namespace

TEST (file_cache, lines_of_small_files)
{
  struct row
  {
    const char *name;
    std::string bytes;
    bool skip_bom;
    std::vector<std::string> lines;
    bool missing_newline;
  } rows[] = {
    { "lf", "a\nb\n", false, { "a", "b" }, false },
    { "no final newline", "a\nb", false, { "a", "b" }, true },
    { "crlf keeps the cr", "a\r\nb\r\n", false, { "a\r", "b\r" }, false },
    { "lone cr", "a\rb", false, { "a", "b" }, true },
    { "cr at the end", "a\r", false, { "a" }, false },
    { "empty lines", "\n\n", false, { "", "" }, false },
    { "empty file", "", false, {}, true },
    { "bom skipped", "\xef\xbb\xbf" "ab\n", true, { "ab" }, false },
    { "bom kept", "\xef\xbb\xbf" "ab\n", false, { "\xef\xbb\xbf" "ab" },
      false },
    { "ef bb alone", "\xef\xbb", true, { "\xef\xbb" }, true },
    // The CR is the last byte of the first read; its LF comes with the
    // second.
    { "crlf across reads", std::string (4095, 'x') + "\r\nz", false,
      { std::string (4095, 'x') + "\r", "z" }, true },
    { "lone cr across reads", std::string (4095, 'x') + "\rz", false,
      { std::string (4095, 'x'), "z" }, true },
    // No CR in the first read: the ends in a later one are still seen.
    { "cr only in a later read", std::string (5000, 'x') + "\na\rb\r\nc",
      false, { std::string (5000, 'x'), "a", "b\r", "c" }, true },
    { "cr as the last byte of a later read", std::string (4100, 'y') + "\r",
      false, { std::string (4100, 'y') }, false },
  };
  temp_dir dir ("zaf-cache");
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      std::string path = dir.root + "/f";
      write_file (path, r.bytes);
      file_cache fc;
      fc.initialize_input_context (nullptr, r.skip_bom);
      expect_lines (fc, path, r.lines);
      EXPECT_EQ (fc.missing_trailing_newline_p (path.c_str ()),
                 r.missing_newline);

      // The whole content hides a skipped mark too, and reading it first
      // gives the same lines.
      file_cache whole;
      whole.initialize_input_context (nullptr, r.skip_bom);
      byte_span content = whole.get_source_file_content (path.c_str ());
      ASSERT_TRUE (content);
      std::string expected = r.bytes;
      if (r.skip_bom && expected.compare (0, 3, "\xef\xbb\xbf") == 0)
        expected.erase (0, 3);
      EXPECT_EQ (std::string (content.get_buffer (), content.length ()),
                 expected);
      expect_lines (whole, path, r.lines);
    }
}

// LF files against sed and wc, read in order and scrambled, without and
// with a line table that knows the file's length (so that the cache keeps
// a record of lines to go back to).
TEST (file_cache, lf_files_agree_with_sed_and_wc)
{
  std::string text;
  const int n_lines = 250;
  for (int i = 1; i <= n_lines; i++)
    {
      if (i % 7 == 0)
        text += "\n";
      else if (i == 120)
        text += std::string (5000, 'L') + "\n";
      else
        text += "line " + std::to_string (i) + std::string (i % 13, ' ')
                + "end\n";
    }
  source_table table;
  const char *path = table.add ("f.c", text);

  int status;
  std::string wc = command_output ("wc -l < " + shell_quote (path),
                                   &status);
  ASSERT_EQ (status, 0);
  ASSERT_EQ (atoi (wc.c_str ()), n_lines);
  // Every line, with a sample checked against sed.
  std::vector<std::string> expected (1);
  for (size_t at = 0; at < text.size ();)
    {
      size_t nl = text.find ('\n', at);
      expected.push_back (text.substr (at, nl - at));
      at = nl + 1;
    }
  ASSERT_EQ (expected.size (), static_cast<size_t> (n_lines + 1));
  for (int n = 1; n <= n_lines; n += n == 115 ? 5 : 9)
    {
      std::string line = command_output (
        "sed -n " + std::to_string (n) + "p " + shell_quote (path), &status);
      ASSERT_EQ (status, 0);
      EXPECT_EQ (line, expected[n] + "\n") << "line " << n;
    }

  std::vector<int> order;
  for (int i = 1; i <= n_lines; i++)
    order.push_back (i);
  // Backwards and forwards in big and small steps.
  for (int i = 0; i < n_lines; i++)
    order.push_back ((i * 97 + 31) % n_lines + 1);
  for (bool with_table : { false, true })
    {
      SCOPED_TRACE (with_table ? "with a line table" : "without");
      line_table = with_table ? table.set () : nullptr;
      file_cache fc;
      for (int n : order)
        EXPECT_EQ (line_of (fc, path, n), expected[n]) << "line " << n;
      EXPECT_EQ (line_of (fc, path, n_lines + 1), "<none>");
      EXPECT_FALSE (fc.missing_trailing_newline_p (path));
    }
  line_table = table.set ();
}

// Sixteen files fill the cache; the seventeenth replaces the least used,
// the earliest of them on a tie.  A file changed on disk is read again
// only once it has left the cache.
TEST (file_cache, the_least_used_file_makes_room)
{
  temp_dir dir ("zaf-cache");
  std::vector<std::string> paths;
  for (int i = 0; i <= 16; i++)
    {
      paths.push_back (dir.root + "/f" + std::to_string (i));
      write_file (paths.back (), "old " + std::to_string (i) + "\n");
    }
  file_cache fc;
  // Use counts 1 to 16 for files 0 to 15.
  for (int i = 0; i < 16; i++)
    EXPECT_EQ (line_of (fc, paths[i].c_str (), 1), "old " + std::to_string (i));
  // Each hit adds 2: file 0 goes to 5, files 1 and 2 to 4 and 5, so files
  // 1 and 3 share the lowest count.
  for (int i : { 0, 0, 1, 2 })
    line_of (fc, paths[i].c_str (), 1);
  for (int i = 0; i < 16; i++)
    write_file (paths[i], "new " + std::to_string (i) + "\n");

  EXPECT_EQ (line_of (fc, paths[16].c_str (), 1), "old 16");
  for (int i = 0; i < 16; i++)
    if (i != 1)
      EXPECT_EQ (line_of (fc, paths[i].c_str (), 1),
                 "old " + std::to_string (i));
  EXPECT_EQ (line_of (fc, paths[1].c_str (), 1), "new 1");

  // An emptied slot reads its file again too.
  fc.forcibly_evict_file (paths[5].c_str ());
  EXPECT_EQ (fc.lookup_file (paths[5].c_str ()), nullptr);
  EXPECT_EQ (line_of (fc, paths[5].c_str (), 1), "new 5");
}

TEST (file_cache, going_back_reads_the_buffer_not_the_file)
{
  temp_dir dir ("zaf-cache");
  std::string path = dir.root + "/f";
  write_file (path, "1\n2\n3\n4\n5\n6\n");
  file_cache fc;
  EXPECT_EQ (line_of (fc, path.c_str (), 5), "5");
  // Rewritten in place, so a reader that rewound its stream or opened the
  // file again would see the new text.
  write_file (path, "one\ntwo\nthree\nfour\nfive\nsix\n");
  EXPECT_EQ (line_of (fc, path.c_str (), 2), "2");
  EXPECT_EQ (line_of (fc, path.c_str (), 6), "6");
  EXPECT_EQ (line_of (fc, path.c_str (), 1), "1");
}

// Every line read keeps its start, so going back to any line read before,
// or forward over such lines, reads that one line again whatever the size
// of the file: a warning with a note one line back on every line of a file
// reads each line a few times, not a part of the file each time.
TEST (file_cache, going_back_reads_one_line_whatever_the_file)
{
  // CR LF and lone CR ends take another way through the line ends.
  for (bool crs : { false, true })
    {
      SCOPED_TRACE (crs ? "some CR ends" : "LF ends");
      const unsigned n_lines = 3000;
      std::string text;
      std::vector<std::string> lines (1);
      for (unsigned l = 1; l <= n_lines; l++)
        {
          std::string line = "line " + std::to_string (l)
                             + std::string (l % 11, '.');
          const char *end = "\n";
          // The CR of a CR LF end stays inside the line.
          if (crs && l % 5 == 0)
            line += "\r";
          else if (crs && l % 7 == 0)
            end = "\r";
          lines.push_back (line);
          text += line + end;
        }
      // A line table that knows the whole file, as after preprocessing it.
      source_table table;
      const char *path = table.add ("f.c", text, n_lines);
      file_cache fc;
      auto scanned = [&] { return fc.lookup_file (path)->lines_scanned (); };

      for (unsigned l = 2; l <= n_lines; l++)
        {
          ASSERT_EQ (line_of (fc, path, static_cast<int> (l)), lines[l]);
          ASSERT_EQ (line_of (fc, path, static_cast<int> (l - 1)),
                     lines[l - 1]);
        }
      EXPECT_LE (scanned (), 3 * n_lines);

      for (unsigned n : { 17u, 1u, 1500u, 1499u, 3000u, 2999u, 2u, 2500u })
        {
          size_t before = scanned ();
          EXPECT_EQ (line_of (fc, path, static_cast<int> (n)), lines[n])
            << "line " << n;
          EXPECT_EQ (scanned () - before, 1u) << "line " << n;
        }
      EXPECT_EQ (line_of (fc, path, n_lines + 1), "<none>");
    }
}

// Reaching the last line, which lacks a newline, forward from an earlier
// line after going back still tells that it lacks one.
TEST (file_cache, the_missing_newline_after_going_back_and_forth)
{
  temp_dir dir ("zaf-cache");
  std::string path = dir.root + "/f";
  std::string text;
  for (int l = 1; l <= 249; l++)
    text += (l > 1 ? "\n" : "") + std::to_string (l);
  write_file (path, text);
  file_cache fc;
  EXPECT_EQ (line_of (fc, path.c_str (), 249), "249");
  EXPECT_TRUE (fc.missing_trailing_newline_p (path.c_str ()));
  for (int back : { 5, 248 })
    {
      EXPECT_EQ (line_of (fc, path.c_str (), back), std::to_string (back));
      EXPECT_FALSE (fc.missing_trailing_newline_p (path.c_str ()));
      EXPECT_EQ (line_of (fc, path.c_str (), 249), "249");
      EXPECT_TRUE (fc.missing_trailing_newline_p (path.c_str ()));
    }
}

TEST (file_cache, a_long_line_comes_back_whole)
{
  temp_dir dir ("zaf-cache");
  std::string path = dir.root + "/f";
  std::string long_line (5000, 'y');
  write_file (path, long_line + "\nend\n");
  file_cache fc;
  EXPECT_EQ (line_of (fc, path.c_str (), 1), long_line);
  EXPECT_EQ (line_of (fc, path.c_str (), 2), "end");
  ASSERT_NE (fc.lookup_file (path.c_str ()), nullptr);
  EXPECT_GE (fc.lookup_file (path.c_str ())->buffer_size (), 8192u);
}

TEST (file_cache, unreadable_files_give_no_line)
{
  temp_dir dir ("zaf-cache");
  std::string readable = dir.root + "/readable";
  write_file (readable, "text\n");
  std::string locked = dir.root + "/locked";
  write_file (locked, "secret\n");
  chmod (locked.c_str (), 0);
  std::vector<std::string> paths = { dir.root + "/missing", dir.root };
  // Root reads a file whatever its mode.
  if (geteuid () != 0)
    paths.push_back (locked);
  for (const std::string &p : paths)
    {
      SCOPED_TRACE (p);
      file_cache fc;
      EXPECT_FALSE (fc.get_source_line (p.c_str (), 1));
      EXPECT_FALSE (fc.get_source_file_content (p.c_str ()));
    }

  // Lines before the first open nothing.
  file_cache fc;
  for (int line : { 0, -1 })
    EXPECT_FALSE (fc.get_source_line (readable.c_str (), line));
  EXPECT_FALSE (fc.get_source_line (nullptr, 1));
  EXPECT_EQ (fc.lookup_file (readable.c_str ()), nullptr);
}

// A file whose character set the callback names is read whole and
// converted to UTF-8; one that cannot be converted (a UTF-16 unit cut
// short) keeps its place in the cache without lines.
TEST (file_cache, files_in_named_character_sets)
{
  struct row
  {
    const char *charset;
    std::string bytes;
    std::vector<std::string> lines;
  } rows[] = {
    { "ISO-8859-1", "caf\xe9\nna\xefve", { "caf\xc3\xa9", "na\xc3\xafve" } },
    { "UTF-16LE", std::string ("a\0\n\0\xac\x20", 6), { "a", "\xe2\x82\xac" } },
    { "UTF-8", "\xef\xbb\xbf" "ab\n", { "ab" } },
    // A set without a converter leaves the text as it is.
    { "UNKNOWN-CHARSET", "text\n", { "text" } },
    { "UTF-16LE", std::string ("a\0b", 3), {} },
  };
  temp_dir dir ("zaf-cache");
  static const char *charset;
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.charset);
      std::string path = dir.root + "/f";
      write_file (path, r.bytes);
      charset = r.charset;
      file_cache fc;
      fc.initialize_input_context ([] (const char *) { return charset; },
                                   false);
      // Again from the converted buffer.
      for (int pass = 0; pass < 2; pass++)
        expect_lines (fc, path, r.lines);
      EXPECT_NE (fc.lookup_file (path.c_str ()), nullptr);
    }
}

TEST (file_cache_death, spans_check_their_bounds)
{
  const char text[] = "abc";
  byte_span s (text, 3);
  EXPECT_EQ (s.subspan (1, 2).length (), 2u);
  EXPECT_EQ (s[2], 'c');
  EXPECT_DEATH (s.subspan (3, 0), "in subspan, at input\\.h");
  EXPECT_DEATH (s.subspan (1, 3), "in subspan, at input\\.h");
  EXPECT_DEATH (s.subspan (-1, 1), "in subspan, at input\\.h");
  EXPECT_DEATH (s[3], "in operator\\[\\], at input\\.h");
  file_cache fc;
  EXPECT_DEATH (fc.missing_trailing_newline_p (nullptr),
                "in missing_trailing_newline_p, at input\\.cc");
}

// ---- Expansion --------------------------------------------------------------

TEST (expansion, reserved_locations_without_a_table)
{
  ASSERT_EQ (line_table, nullptr);
  expanded_location unknown = expand_location (UNKNOWN_LOCATION);
  EXPECT_EQ (unknown.file, nullptr);
  EXPECT_EQ (unknown.line, 0);
  EXPECT_EQ (unknown.column, 0);
  expanded_location builtin = expand_location (BUILTINS_LOCATION);
  EXPECT_STREQ (builtin.file, "<built-in>");
  EXPECT_EQ (builtin.line, 0);
  EXPECT_EQ (builtin.column, 0);
}

TEST (expansion, display_columns_without_a_line_leave_the_column)
{
  file_cache fc;
  cpp_char_column_policy policy = { 8, 1, cpp_wcwidth };
  struct row
  {
    const char *file;
    int line;
    int column;
  } rows[] = {
    { nullptr, 1, 5 }, { "", 1, 5 }, { "/nonexistent", 0, 5 },
    { "/nonexistent", 3, 0 }, { "/nonexistent", 3, 7 },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.column);
      expanded_location x = expanded_location ();
      x.file = r.file;
      x.line = r.line;
      x.column = r.column;
      EXPECT_EQ (location_compute_display_column (fc, x, policy), r.column);
    }
}

// Lines of plain ASCII are counted without decoding: every column of
// every line, and past its end, as the decoding walk counts it, also when
// a tab follows a byte that needs decoding.
TEST (expansion, display_columns_of_ascii_and_other_lines)
{
  const std::string lines[] = {
    "",
    "plain text",
    "\ttab\tbed\t",
    std::string ("nul\0in", 6),
    "a\tb\xc3\xa9\tc",
    "x\x80y\tz",
    "wide \xe4\xb8\xad\t!",
    "cut short \xe2\x82",
    "control \x01\x1f\x7f w",
  };
  int (*odd_widths) (cppchar_t)
    = [] (cppchar_t c) { return c < 0x20 ? 4 : c == 'w' ? 2 : 1; };
  const cpp_char_column_policy policies[]
    = { { 8, 1, cpp_wcwidth }, { 3, 2, odd_widths }, { 1, 0, cpp_wcwidth } };
  for (const cpp_char_column_policy &policy : policies)
    for (const std::string &line : lines)
      {
        SCOPED_TRACE ("tab stop " + std::to_string (policy.tabstop)
                      + ", line \"" + line + "\"");
        int len = static_cast<int> (line.size ());
        for (int column = 0; column <= len + 2; column++)
          EXPECT_EQ (byte_to_display_column (line.data (), len, column, policy),
                     cpp_byte_column_to_display_column (line.data (), len,
                                                        column, policy))
            << "column " << column;
      }
}

// A location at any byte of a character takes the character's columns:
// as a start its first (location_display_columns_before, one less), as a
// finish its last, and as location_compute_display_column gives it at its
// first byte, which is the same as before for a location there.  Across
// U+200F and a quote the columns were 1, 2, 0, 1; now they never go back,
// and none is 0.
TEST (expansion, display_columns_inside_characters)
{
  temp_dir dir ("zaf-columns");
  file_cache fc;
  int (*escaped) (cppchar_t) = [] (cppchar_t c) { return c < 0x80 ? 1 : 8; };
  const cpp_char_column_policy plain = { 8, 1, cpp_wcwidth },
                               wide_escapes = { 8, 4, escaped };
  struct row
  {
    std::string line;
    const cpp_char_column_policy &policy;
    // For byte columns 1 to one past the line's end.
    std::vector<int> at, before, finish;
  } rows[] = {
    { "\xe2\x80\x8f\"", plain, { 1, 1, 1, 1, 2 }, { 0, 0, 0, 0, 1 },
      { 1, 1, 1, 1, 2 } },
    { "\xe4\xb8\xadx", plain, { 1, 1, 1, 3, 4 }, { 0, 0, 0, 2, 3 },
      { 1, 2, 2, 3, 4 } },
    { "\t\xe2\x80\x8b", plain, { 8, 9, 9, 9, 9 }, { 0, 8, 8, 8, 8 },
      { 8, 9, 9, 9, 9 } },
    { "\xf0\x9f\x98\x80!", plain, { 1, 1, 1, 1, 3, 4 },
      { 0, 0, 0, 0, 2, 3 }, { 1, 2, 2, 2, 3, 4 } },
    // Bytes that begin no character are characters of their own.
    { "\x80\xe4\xb8" "a", plain, { 1, 2, 3, 4, 5 }, { 0, 1, 2, 3, 4 },
      { 1, 2, 3, 4, 5 } },
    { "\xe4\xb8\xadx", wide_escapes, { 4, 4, 4, 9, 10 }, { 0, 0, 0, 8, 9 },
      { 4, 8, 8, 9, 10 } },
  };
  // The cache keeps the names, not copies.
  std::vector<std::string> paths;
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++)
    paths.push_back (dir.root + "/" + std::to_string (i) + ".c");
  for (const row &r : rows)
    {
      SCOPED_TRACE ("line \"" + r.line + "\"");
      const std::string &path = paths[&r - rows];
      write_file (path, r.line + "\n");
      expanded_location x = expanded_location ();
      x.file = path.c_str ();
      x.line = 1;
      std::vector<int> at, before, finish;
      for (x.column = 1; x.column <= static_cast<int> (r.line.size ()) + 1;
           x.column++)
        {
          at.push_back (location_compute_display_column (fc, x, r.policy));
          before.push_back (location_display_columns_before (fc, x, r.policy));
          finish.push_back (
            location_compute_finish_display_column (fc, x, r.policy));
        }
      EXPECT_EQ (at, r.at);
      EXPECT_EQ (before, r.before);
      EXPECT_EQ (finish, r.finish);
    }
}

// Byte 2 follows a tab: display column 9 at tab stop 8, 5 at tab stop 4,
// in the location prefix and the machine-readable fix-it lines alike.
TEST (expansion, display_columns_in_prefixes_and_fixits)
{
  for (int tabstop : { 8, 4 })
    {
      SCOPED_TRACE (tabstop);
      child_outcome o = run_forked_collecting_stderr ([&] {
        progname = "zaf";
        setenv ("ZAF_EXTRA_DIAGNOSTIC_OUTPUT", "fixits-v2", 1);
        global_dc->initialize (0);
        source_table table;
        const char *path = table.add ("t.c", "\tx = 1;\n");
        global_dc->print_column = true;
        global_dc->tab_stop = tabstop;
        rich_location richloc (table.set (), table.at (1, 2));
        richloc.add_fixit_replace ("y");
        error_at (&richloc, "tabbed");
        global_dc->finish ();
        fprintf (stderr, "[%s]", path);
      });
      std::string col = std::to_string (tabstop + 1);
      size_t open = o.err.rfind ('[');
      ASSERT_NE (open, std::string::npos);
      std::string path = o.err.substr (open + 1, o.err.size () - open - 2);
      EXPECT_EQ (o.err.substr (0, open),
                 path + ":1:" + col + ": error: tabbed\n" + "fix-it:\"" + path
                   + "\":{1:" + col + "-1:" + std::to_string (tabstop + 2)
                   + "}:\"y\"\n");
    }
}

TEST (expansion, source_text_between)
{
  source_table table;
  table.add ("s.c", "int foo (int a,\n"
                    "\n"
                    "         \t int b);\n"
                    "short\n");
  struct row
  {
    const char *name;
    int start_line, start_col, end_line, end_col;
    const char *expected;
  } rows[] = {
    { "one line", 1, 5, 1, 7, "foo" },
    { "reversed on one line", 1, 7, 1, 5, nullptr },
    { "joined without the indentation", 1, 10, 3, 18, "int a, int b);" },
    { "end column beyond the end line", 3, 12, 4, 6, nullptr },
    { "end line before the start", 3, 1, 1, 5, nullptr },
    { "end beyond one line", 4, 1, 4, 6, nullptr },
    { "start at the end of its line", 1, 16, 3, 14, " int" },
  };
  file_cache fc;
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      char *text = source_text_between (
        fc, table.at (r.start_line, r.start_col),
        table.at (r.end_line, r.end_col));
      if (r.expected)
        EXPECT_STREQ (text, r.expected);
      else
        EXPECT_EQ (text, nullptr);
      free (text);
    }

  // Start and end in different files.
  location_t in_first = table.at (1, 1);
  table.add ("other.c", "other\n");
  EXPECT_EQ (source_text_between (fc, in_first, table.at (1, 3)), nullptr);
}
