// Source quoting against golden files: carets, ranges and their
// underlines, labels, fix-its, line numbers, spans with gaps or headings,
// scrolling of long lines and the source bytes that need care (tabs, wide
// and combining characters, bytes that are not UTF-8, line ends, locations
// inside characters), over a context of its own; then the rules that
// decide what is quoted at all.

#include "diagnostic-show-locus.h"

#include "diagnostic.h"
#include "input.h"
#include "pretty-print.h"

#include "../test-support.h"
#include "source-table.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Ends in a slash because the file names are appended directly.
const std::string golden_dir = std::string (ZAF_FIXTURES) + "/show-locus/";

// Invalid UTF-8 and control bytes other than the newline as \xNN, so that
// goldens stay text.
std::string
visible (const std::string &text)
{
  std::string out;
  const unsigned char *p
    = reinterpret_cast<const unsigned char *> (text.data ());
  size_t left = text.size ();
  // The remaining length ends the loop and not a terminator, so a NUL counts as data and comes out
  // as \x00.
  while (left > 0)
    {
      unsigned value;
      int n = decode_utf8_char (p, left, &value);
      // A result of 0 or less means that the bytes at p form no character. A tab decodes well but
      // is below 0x20, so it is written as \x09; the newline is let through to keep the golden's
      // lines.
      if (n > 0 && (value >= 0x20 || value == '\n'))
        {
          out.append (reinterpret_cast<const char *> (p), n);
          p += n;
          left -= n;
          continue;
        }
      // Four characters and the terminator fit easily. One byte is consumed, so decoding starts
      // again at the very next byte and a good character after a bad byte is kept: ff 20 gives
      // \xff and a space.
      char buf[8];
      snprintf (buf, sizeof buf, "\\x%02x", *p);
      out += buf;
      p++;
      left--;
    }
  return out;
}

// A diagnostic context of its own that quotes into its printer, over a
// line table of source files.
struct quoting
{
  quoting ()
  {
    // The options are set after initialize, so that they replace whatever defaults it leaves.
    dc.initialize (0);
    dc.source_printing_options.enabled = true;
    // As on a pipe, whatever the test runs on.
    dc.source_printing_options.max_width = INT_MAX;
  }
  ~quoting () { dc.finish (); }

  // Quotes RICHLOC as an error and returns the text, the directory of the
  // files written as "DIR".
  std::string quote (rich_location &richloc,
                     diagnostic_t kind = DIAG_ERROR)
  {
    // Calls show_locus directly and not maybe_show_locus, whose check for repeats would suppress
    // the second quote of one location; many golden cases quote the same one several times.
    dc.show_locus (richloc, kind);
    // The text is copied out before the printer is cleared, and the clearing lets the next quote
    // start empty.
    std::string text = pp_formatted_text (dc.output_printer);
    pp_clear_output_area (dc.output_printer);
    // Goldens must not depend on where the source files were written. Each pass searches from the
    // front again, which ends because "DIR" does not bring the path back.
    for (size_t at; (at = text.find (table.dir ())) != std::string::npos;)
      text.replace (at, table.dir ().size (), "DIR");
    return text;
  }

  // The same with line numbers, and with a margin of at least MARGIN.
  std::string numbered (rich_location &richloc, int margin = 0)
  {
    // Both options are switched on for one quote and then put back to off and 0, not to earlier
    // values, so a plain quote may follow directly.
    dc.source_printing_options.show_line_numbers_p = true;
    dc.source_printing_options.min_margin_width = margin;
    std::string text = quote (richloc);
    dc.source_printing_options.show_line_numbers_p = false;
    dc.source_printing_options.min_margin_width = 0;
    return text;
  }

  // Declared before the context and therefore destroyed after it, so the line table behind the
  // locations outlives the context that quotes them.
  source_table table;
  diagnostic_context dc = {};
};

const char *const seven_lines = "1\n2\n3\n4\n5\n6\nint foo = bar;\n";

std::string
lines (int n, const std::string &last)
{
  std::string text;
  for (int i = 1; i < n; i++)
    text += "line " + std::to_string (i) + "\n";
  return text + last + "\n";
}

struct golden_case
{
  // Also the golden's file name, once ".txt" is added.
  const char *name;
  // Receives a fresh quoting and returns the complete golden text, its sections headed by "## "
  // lines.
  std::function<std::string (quoting &)> run;
};

const golden_case golden_cases[] = {
  { "caret",
    [] (quoting &q) {
      q.table.add ("src.c", seven_lines);
      rich_location richloc (q.table.set (), q.table.at (7, 5));
      return "## plain\n" + q.quote (richloc) + "## line numbers\n"
             + q.numbered (richloc) + "## margin width 4\n"
             + q.numbered (richloc, 4);
    } },
  { "ranges",
    [] (quoting &q) {
      q.table.add ("src.c", seven_lines);
      // The arguments are the line, the caret's column and the first and last column, so this
      // underlines foo with the caret on its f.
      rich_location richloc (q.table.set (), q.table.range (7, 5, 5, 7));
      richloc.add_range (q.table.range (7, 11, 11, 13));
      std::string out = "## caret range and a secondary range\n"
                        + q.quote (richloc);
      // Columns of 0 show the line alone.
      rich_location lines_only (q.table.set (), q.table.at (7, 0));
      return out + "## no column\n" + q.quote (lines_only);
    } },
  { "labels",
    [] (quoting &q) {
      q.table.add ("src.c", seven_lines);
      // Not switched back, since the next case gets a context of its own.
      q.dc.source_printing_options.show_labels_p = true;
      text_range_label first ("first label"), second ("second");
      text_range_label a ("a"), b ("b");
      rich_location one (q.table.set (), q.table.range (7, 5, 5, 7), &a);
      // "first label" is 11 characters long. Written from column 5 it would reach column 15 and
      // run over column 11, where "second" belongs, so the two cannot share a row.
      rich_location colliding (q.table.set (), q.table.range (7, 5, 5, 7),
                               &first);
      colliding.add_range (q.table.range (7, 11, 11, 13),
                           SHOW_RANGE_WITHOUT_CARET, &second);
      rich_location same_column (q.table.set (), q.table.range (7, 5, 5, 7),
                                 &a);
      // Both labels now want column 5, so neither can be put beside the other.
      same_column.add_range (q.table.range (7, 5, 5, 7),
                             SHOW_RANGE_WITHOUT_CARET, &b);
      return "## one\n" + q.quote (one) + "## colliding\n"
             + q.quote (colliding) + "## one column\n"
             + q.quote (same_column) + "## line numbers\n"
             + q.numbered (colliding);
    } },
  { "fixits",
    [] (quoting &q) {
      q.table.add ("src.c", lines (6, "x = a + b;"));
      std::string out;
      struct variant
      {
        const char *name;
        // Last column of the primary range, which starts at column 5.
        int range_finish;
        // First and last column of the text to replace. A to of 0 marks an insertion before from,
        // as real columns start at 1.
        int from, to;
        // The new text; empty together with a real to, it makes the replacement a removal.
        const char *text;
      } variants[] = {
        { "replacement under its exact underline", 6, 5, 6, "cd" },
        { "replacement under a longer underline", 7, 5, 6, "cd" },
        { "removal", 5, 5, 7, "" },
        { "insertion", 5, 5, 0, "(int)" },
      };
      for (const variant &v : variants)
        {
          rich_location richloc (q.table.set (),
                                 q.table.range (6, 5, 5, v.range_finish));
          // Replacements and removals share this branch: the removal row replaces columns 5 to 7,
          // "a +", with nothing.
          if (v.to)
            richloc.add_fixit_replace (
              source_range::from_locations (q.table.at (6, v.from),
                                            q.table.at (6, v.to)),
              v.text);
          else
            richloc.add_fixit_insert_before (q.table.at (6, v.from), v.text);
          out += std::string ("## ") + v.name + "\n" + q.quote (richloc);
        }
      // Two insertions whose texts would overlap become one, with the
      // source between them.
      rich_location merged (q.table.set (), q.table.at (6, 5));
      // The first "(int)" would take columns 5 to 9 and so touch the second at 9. Joined, with
      // source columns 5 to 8 between them, they read "(int)a + (int)".
      merged.add_fixit_insert_before (q.table.at (6, 5), "(int)");
      merged.add_fixit_insert_before (q.table.at (6, 9), "(int)");
      out += "## merged insertions\n" + q.quote (merged);
      // Apart they stay two.
      rich_location apart (q.table.set (), q.table.at (6, 5));
      // "y" takes column 1 alone, well clear of "z" at column 9.
      apart.add_fixit_insert_before (q.table.at (6, 1), "y");
      apart.add_fixit_insert_before (q.table.at (6, 9), "z");
      return out + "## separate insertions\n" + q.quote (apart);
    } },
  { "inserted-lines",
    [] (quoting &q) {
      q.table.add ("src.c", lines (5, "int foo = bar;"));
      rich_location first (q.table.set (), q.table.at (1, 1));
      first.add_fixit_insert_before (q.table.at (1, 1), "#include <a.h>\n");
      // The caret is at column 5 while the new line goes in at column 1 of the same line, so the
      // two positions differ here, unlike in the first location.
      rich_location fifth (q.table.set (), q.table.at (5, 5));
      fifth.add_fixit_insert_before (q.table.at (5, 1), "#include <b.h>\n");
      return "## before line 1\n" + q.quote (first)
             + "## before line 1, line numbers\n" + q.numbered (first)
             + "## before line 5\n" + q.quote (fifth)
             + "## before line 5, line numbers\n" + q.numbered (fifth);
    } },
  { "spans",
    [] (quoting &q) {
      q.table.add ("src.c", lines (14, "last"));
      // Nine lines, 3 to 11, lie between the two places, so they are quoted as separate spans.
      rich_location richloc (q.table.set (), q.table.at (2, 3));
      richloc.add_range (q.table.range (12, 1, 1, 4));
      rich_location later (q.table.set (), q.table.at (12, 3));
      later.add_range (q.table.range (2, 1, 1, 4));
      rich_location near (q.table.set (), q.table.at (10, 3));
      near.add_range (q.table.range (12, 1, 1, 4));
      return "## heading\n" + q.quote (richloc) + "## gap\n"
             + q.numbered (richloc)
             + "## heading for a first span before the primary line\n"
             + q.quote (later) + "## lines 10 and 12\n" + q.quote (near)
             + "## lines 10 and 12, line numbers\n" + q.numbered (near);
    } },
  { "scrolling",
    [] (quoting &q) {
      std::string line;
      // Makes a column readable from the text: multiples of ten hold a bar and the columns between
      // them one letter per ten. The range 148 to 152 therefore covers "oo|pp", with the caret on
      // the bar at 150.
      for (int i = 1; i <= 200; i++)
        line += i % 10 ? static_cast<char> ('a' + (i / 10) % 26) : '|';
      q.table.add ("src.c", line + "\n");
      q.dc.source_printing_options.show_labels_p = true;
      text_range_label label ("here");
      rich_location richloc (q.table.set (), q.table.range (1, 150, 148, 152),
                             &label);
      richloc.add_fixit_insert_before (q.table.at (1, 160), "INS");
      std::string out;
      // The caret at 150 lies beyond both 80 and 120, so these widths need scrolling, while
      // INT_MAX shows the line whole.
      for (int width : { 80, 120, INT_MAX })
        {
          q.dc.source_printing_options.max_width = width;
          out += "## width " + std::to_string (width) + "\n"
                 + q.quote (richloc);
        }
      // The loop leaves INT_MAX behind, so the narrow width has to be set again.
      q.dc.source_printing_options.max_width = 80;
      return out + "## width 80, line numbers\n" + q.numbered (richloc);
    } },
  { "characters",
    [] (quoting &q) {
      // A NUL inside a plain literal would end the text when it is turned into a string; as a
      // string of length 1 it survives the concatenation.
      std::string nul (1, '\0');
      q.table.add ("src.c",
                   "\tfoo\tbar;\n"
                   "\xe4\xb8\xad\xe6\x96\x87 = x;\n"
                   "e\xcc\x81 = y;\n"
                   "a\xff = b\xc3\xa9;\n"
                   "a" + nul + "b = c;\n"
                   "crlf = 1;\r\n"
                   "lone = 1;\rcr = 2;\n"
                   "last = 3;",
                   9);
      std::string out;
      // Columns count bytes, a tab being one: bar is 6 to 8. On output it starts at display column
      // 17 with tab stops of 8, and at 9 with tab stops of 4.
      rich_location tab (q.table.set (), q.table.range (1, 6, 6, 8));
      out += "## tabs\n" + q.quote (tab);
      q.dc.tab_stop = 4;
      out += "## tabs at tab stop 4\n" + q.quote (tab);
      q.dc.tab_stop = 8;
      // Each of the two characters takes three bytes and two display columns, so bytes 1 to 6
      // cover both, and x is byte 10.
      rich_location wide (q.table.set (), q.table.range (2, 1, 1, 6));
      wide.add_range (q.table.at (2, 10));
      out += "## wide characters\n" + q.quote (wide);
      // The accent takes bytes 2 and 3 but no column of its own, so y is byte 7 and display column
      // 5.
      rich_location combining (q.table.set (), q.table.at (3, 7));
      out += "## combining character\n" + q.quote (combining);
      // Bytes 7 and 8 are the accented letter and 9 the semicolon. The range added next points at
      // byte 2, the ff that is no character.
      rich_location bad (q.table.set (), q.table.range (4, 7, 7, 9));
      bad.add_range (q.table.at (4, 2));
      out += "## bad bytes, plain\n" + q.quote (bad);
      // Escaping is requested by the location, while the style of the escapes is set in the
      // context.
      bad.escape_on_output = true;
      out += "## bad bytes, escaped as code points\n" + q.quote (bad);
      q.dc.source_escape_style = 1;
      out += "## bad bytes, escaped as bytes\n" + q.quote (bad);
      q.dc.source_escape_style = 0;
      // Byte 3 is the b after the NUL, which shows whether the NUL cut the line short.
      rich_location after_nul (q.table.set (), q.table.at (5, 3));
      out += "## NUL byte\n" + q.quote (after_nul);
      rich_location crlf (q.table.set (), q.table.range (6, 1, 1, 4));
      out += "## CRLF\n" + q.quote (crlf);
      rich_location lone_cr (q.table.set (), q.table.at (8, 1));
      out += "## after a lone CR\n" + q.quote (lone_cr);
      rich_location last (q.table.set (), q.table.at (9, 1));
      return out + "## no final newline\n" + q.quote (last);
    } },
  // Fix-its and ranges at bytes inside characters take the characters'
  // columns.
  { "inside-characters",
    [] (quoting &q) {
      // U+200B, U+4E2D, U+6587 and U+200F.
      q.table.add ("src.c", "bar\xe2\x80\x8bx\n"
                            "a\xe2\x80\x8bx\n"
                            "\xe4\xb8\xad\xe6\x96\x87 = \xe2\x80\x8f\"x\";\n");
      // Both columns are byte columns and inclusive, and they may fall inside a character, which
      // is the point of this case.
      auto bytes = [&] (int line, int from, int to) {
        return source_range::from_locations (q.table.at (line, from),
                                             q.table.at (line, to));
      };
      rich_location mid (q.table.set (), q.table.at (1, 1));
      mid.add_fixit_replace (bytes (1, 5, 6), "Z");
      rich_location two (q.table.set (), q.table.at (2, 1));
      two.add_fixit_remove (bytes (2, 3, 3));
      two.add_fixit_remove (bytes (2, 5, 5));
      rich_location ranges (q.table.set (), q.table.range (3, 2, 2, 5));
      ranges.add_range (q.table.range (3, 11, 11, 12));
      ranges.add_fixit_replace (bytes (3, 3, 4), "Y");
      return "## a replacement from inside a zero-width character\n"
             + q.quote (mid)
             + "## removals inside and after a zero-width character\n"
             + q.quote (two) + "## ranges and a fix-it inside characters\n"
             + q.quote (ranges);
    } },
  { "vanished",
    [] (quoting &q) {
      q.table.add ("gone.c", "", 3, false);
      rich_location richloc (q.table.set (), q.table.at (2, 1));
      richloc.add_fixit_insert_before (q.table.at (2, 1), "x");
      return "## plain\n" + q.quote (richloc) + "## line numbers\n"
             + q.numbered (richloc);
    } },
};

} // namespace

TEST (show_locus, goldens)
{
  for (const golden_case &c : golden_cases)
    {
      SCOPED_TRACE (c.name);
      // A new one for each case, so that tab stops, widths and label settings do not leak into the
      // next.
      quoting q;
      expect_golden_file (golden_dir + c.name + ".txt", visible (c.run (q)));
    }
}

// Wherever a caret or a fix-it lies on a line, inside a character too,
// the caret never moves left as its byte moves right, and no fix-it stops
// the quoting, plain or escaped.
TEST (show_locus, every_byte_of_a_line)
{
  quoting q;
  // 20 bytes: the tab is 1, the wide character 2 to 4, two zero-width ones 5 to 7 and 8 to 10, the
  // quote 11, e with its accent 12 to 14, a four-byte character 15 to 18, the bad byte 19 and the
  // semicolon 20.
  const std::string line = "\t\xe4\xb8\xad\xe2\x80\x8b\xe2\x80\x8f\"e\xcc\x81"
                           "\xf0\x9f\x98\x80\xff;";
  q.table.add ("src.c", line + "\n");
  const int len = static_cast<int> (line.size ());
  auto bytes = [&] (int from, int to) {
    return source_range::from_locations (q.table.at (1, from),
                                         q.table.at (1, to));
  };
  // -1 stands for no escaping; 0 and 1 are the two escape styles.
  for (int escape_style : { -1, 0, 1 })
    {
      SCOPED_TRACE (escape_style);
      q.dc.source_escape_style = escape_style < 0 ? 0 : escape_style;
      // Starts again for each style, because escapes widen the line and move its columns.
      size_t last_caret = 0;
      // Goes one past the last byte, to column 21, where a caret stands after the end of the line.
      // The inner loop has nothing to do there.
      for (int from = 1; from <= len + 1; from++)
        {
          SCOPED_TRACE (from);
          rich_location caret (q.table.set (), q.table.at (1, from));
          caret.escape_on_output = escape_style >= 0;
          std::string text = q.quote (caret);
          // The first line of the text is the source and the second holds the caret, so the offset
          // is taken from the start of that second line.
          size_t row = text.find ('\n') + 1;
          size_t at = text.find ('^', row) - row;
          EXPECT_GE (at, last_caret) << text;
          last_caret = at;
          // Covers each pair with from not after to, 20 * 21 / 2 = 210 per style.
          for (int to = from; to <= len; to++)
            {
              rich_location fixits (q.table.set (), q.table.at (1, 1));
              fixits.escape_on_output = caret.escape_on_output;
              // The insertion goes in before the last byte that the replacement covers, so the two
              // fix-its compete for the same place.
              fixits.add_fixit_replace (bytes (from, to), "r");
              fixits.add_fixit_insert_before (q.table.at (1, to), "i");
              rich_location removals (q.table.set (), q.table.at (1, 1));
              removals.escape_on_output = caret.escape_on_output;
              // When from equals to, the same byte is removed twice.
              removals.add_fixit_remove (bytes (from, from));
              removals.add_fixit_remove (bytes (to, to));
              EXPECT_NE (q.quote (fixits), "");
              EXPECT_NE (q.quote (removals), "");
            }
        }
    }
}

// A second diagnostic at the last quoted place shows its source again
// only when it has something new: a fix-it, a label or another range.
TEST (show_locus, repeats)
{
  quoting q;
  q.table.add ("src.c", seven_lines);
  location_t loc = q.table.at (7, 5);
  // Goes through maybe_show_locus, which remembers the last quoted place; hence the order of the
  // checks below matters. The printer is cleared so that each answer concerns one call.
  auto shown = [&] (rich_location &r) {
    q.dc.maybe_show_locus (r, DIAG_ERROR);
    std::string text = pp_formatted_text (q.dc.output_printer);
    pp_clear_output_area (q.dc.output_printer);
    return !text.empty ();
  };
  rich_location plain (q.table.set (), loc);
  EXPECT_TRUE (shown (plain));
  EXPECT_FALSE (shown (plain));
  rich_location with_fixit (q.table.set (), loc);
  // Without a location the insertion goes in at the primary one, so the fix-it is the sole
  // difference from plain.
  with_fixit.add_fixit_insert_before ("x");
  EXPECT_TRUE (shown (with_fixit));
  text_range_label label ("l");
  rich_location labelled (q.table.set (), loc, &label);
  EXPECT_TRUE (shown (labelled));
  rich_location two (q.table.set (), loc);
  two.add_range (q.table.at (7, 11));
  EXPECT_TRUE (shown (two));
  // Column 1 instead of 5 on the same line already counts as another place.
  rich_location elsewhere (q.table.set (), q.table.at (7, 1));
  EXPECT_TRUE (shown (elsewhere));

  // Reserved locations and a disabled context quote nothing.
  rich_location builtin (q.table.set (), BUILTINS_LOCATION);
  EXPECT_FALSE (shown (builtin));
  q.dc.source_printing_options.enabled = false;
  rich_location again (q.table.set (), q.table.at (6, 1));
  EXPECT_FALSE (shown (again));
}

// Ranges that cannot be shown with the primary location are left out.
TEST (show_locus, ranges_left_out)
{
  quoting q;
  q.table.add ("src.c", seven_lines);
  location_t primary = q.table.range (7, 5, 5, 7);
  // From line 7 back to line 6.
  location_t reversed = q.table.set ()->make_location (
    q.table.at (7, 11), q.table.at (7, 13), q.table.at (6, 1));
  location_t line_6 = q.table.at (6, 1);
  location_t bar = q.table.at (7, 11);
  location_t line_1 = q.table.at (1, 1);
  // From here on the table's columns refer to other.c, so the locations in src.c had to be made
  // before this call.
  q.table.add ("other.c", "other\n");
  location_t other_file = q.table.at (1, 1);

  rich_location richloc (q.table.set (), primary);
  richloc.add_range (other_file);
  richloc.add_range (reversed);
  // The first column of the output is a margin, so column 5 comes after five spaces. Nothing is
  // drawn under bar: the range in the other file and the reversed one are both dropped.
  EXPECT_EQ (q.quote (richloc), " int foo = bar;\n"
                                "     ^~~\n");
  // A primary range whose finish comes first shows its caret alone.
  rich_location backwards (q.table.set (), reversed);
  EXPECT_EQ (q.quote (backwards), " int foo = bar;\n"
                                  "           ^\n");

  // Nearby locations join only when they fit.
  global_dc->initialize (0);
  rich_location nearby (q.table.set (), primary);
  EXPECT_TRUE (add_nearby_location (&nearby, line_6, false));
  EXPECT_FALSE (add_nearby_location (&nearby, other_file, false));
  EXPECT_TRUE (add_nearby_location (&nearby, line_1, false));
  // The primary location and the two accepted ones; the refused one was not added.
  EXPECT_EQ (nearby.get_num_locations (), 3u);
  rich_location restricted (q.table.set (), primary);
  EXPECT_FALSE (add_nearby_location (&restricted, line_6, true));
  EXPECT_TRUE (add_nearby_location (&restricted, bar, true));
  global_dc->finish ();
}

// Through a terminal (script), automatic colour gives carets, underlines
// and labels the colour of the kind or of their range, and fix-its theirs;
// on a pipe there is none.
TEST (show_locus, colours_on_a_terminal_only)
{
  if (system ("command -v script >/dev/null 2>&1") != 0)
    GTEST_SKIP () << "script is not installed";
  if (std::string why = why_no_pseudo_terminal (); !why.empty ())
    GTEST_SKIP () << why;
  temp_dir dir ("zaf-colour");
  std::string file = dir.root + "/src.c";
  std::ofstream (file) << "foo(bar, baz, qux);\n";
  // Already quoted for one shell. The terminal row quotes the whole again, because script hands
  // its command to a shell of its own.
  std::string child = shell_quote (ZAF_DIAGNOSTIC_CHILD) + " autocolor "
                      + shell_quote ("quote=" + file);
  struct row
  {
    const char *golden;
    // TERM is the same in both rows, so the terminal makes the difference. tr removes the carriage
    // returns that a terminal puts before newlines, and cat -v turns escape bytes into plain text.
    std::string command;
  } rows[] = {
    { "colours-terminal.txt", "TERM=xterm script -qec " + shell_quote (child)
                                + " /dev/null </dev/null | tr -d '\\r'"
                                + " | cat -v" },
    { "colours-pipe.txt", "TERM=xterm " + child + " 2>&1 | cat -v" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.golden);
      int status;
      std::string out = command_output (r.command, &status);
      EXPECT_EQ (status, 0);
      // The temporary directory's name must not get into the golden.
      for (size_t at; (at = out.find (dir.root)) != std::string::npos;)
        out.replace (at, dir.root.size (), "DIR");
      expect_golden_file (golden_dir + r.golden, out);
    }
}
