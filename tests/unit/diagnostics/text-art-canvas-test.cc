// The canvas: painting, the final column of a row, and printing with and
// without colours, double-width characters and per-line prefixes.

#include "text-art/types.h"

#include <gtest/gtest.h>

#include <string>

using namespace text_art;

namespace {

// Prints the canvas into a fresh pretty_printer and returns the text, so each check sees one print
// alone. Colour and hyperlinks are switched separately, and PREFIX, when given, goes before each
// row.
std::string
print (const canvas &c, bool colour, url_format_kind format = URL_FORMAT_NONE,
       const char *prefix = nullptr)
{
  pretty_printer pp;
  pp.show_color = colour;
  pp.url_format = format;
  c.print_to_pp (&pp, prefix);
  return pp_formatted_text (&pp);
}

} // namespace

TEST (text_art_canvas, final_column_of_rows)
{
  style_manager sm;
  canvas c (size (8, 3), sm);
  c.paint_styled_text (coord (0, 0), styled_string (sm, "abcde"));
  style bold;
  bold.m_bold = true;
  // A blank counts towards the row's final column when it carries a style: this bold space makes
  // row 2 end at column 2, while the untouched row 1 gives -1.
  c.paint (coord (2, 2), styled_unichar (' ', false, sm.get_or_create_id (bold)));
  EXPECT_EQ (c.get_final_x_in_row (0), 4);
  EXPECT_EQ (c.get_final_x_in_row (1), -1);
  EXPECT_EQ (c.get_final_x_in_row (2), 2);
  EXPECT_EQ (print (c, false), "abcde\n\n\n");
}

TEST (text_art_canvas, styled_output_with_and_without_colour)
{
  style_manager sm;
  canvas c (size (10, 2), sm);
  c.paint_styled_text (coord (0, 0),
                       styled_string (sm, "\33[01;31mer\33[m ok"));
  c.paint_styled_text (coord (1, 1), styled_string (sm, "\33[32mgo\33[m"));
  // Bold red opens with a full reset (00) and plain green does not; the row's style is closed
  // before its newline. The unpainted cell at column 0 of row 1 comes out as a space.
  EXPECT_EQ (print (c, true),
             "\33[00;01;31m\33[Ker\33[00m\33[K ok\n"
             " \33[32m\33[Kgo\33[m\33[K\n");
  std::string off = print (c, false);
  EXPECT_EQ (off, "er ok\n go\n");
  EXPECT_EQ (off.find ('\33'), std::string::npos);

  EXPECT_EQ (print (c, false, URL_FORMAT_NONE, "> "), "> er ok\n>  go\n");
}

TEST (text_art_canvas, hyperlinked_cells)
{
  style_manager sm;
  canvas c (size (6, 1), sm);
  styled_string s (sm, "ab");
  s.apply_url (sm, "http://u/");
  c.paint_styled_text (coord (1, 0), s);
  // The URL format alone decides whether links are printed: colour is on in both calls.
  EXPECT_EQ (print (c, true, URL_FORMAT_BEL),
             " \33]8;;http://u/\aab\33]8;;\a\n");
  EXPECT_EQ (print (c, true, URL_FORMAT_NONE), " ab\n");
}

TEST (text_art_canvas, double_width_and_emoji)
{
  style_manager sm;
  canvas c (size (6, 1), sm);
  // The first character, U+4E00, takes columns 0 and 1, so x lands in column 2.
  c.paint_styled_text (coord (0, 0),
                       styled_string (sm, "\xe4\xb8\x80x\xe2\x9a\xa0\xef\xb8\x8f"));
  EXPECT_EQ (c.get (coord (2, 0)).get_code (), static_cast<cppchar_t> ('x'));
  EXPECT_EQ (print (c, false), "\xe4\xb8\x80x\xe2\x9a\xa0\xef\xb8\x8f\n");
}

TEST (text_art_canvas, fill)
{
  style_manager sm;
  canvas c (size (4, 3), sm);
  // Covers columns 1-2 of rows 1-2; column 3 stays blank and is not printed.
  c.fill (rect (coord (1, 1), size (2, 2)), styled_unichar ('#'));
  EXPECT_EQ (print (c, false), "\n ##\n ##\n");
  c.fill_with_asterisks ();
  EXPECT_EQ (print (c, false), "****\n****\n****\n");
}

TEST (text_art_canvas_death, failed_checks)
{
  style_manager sm;
  canvas c (size (2, 2), sm);
  // Valid columns are 0 and 1, so 2 is the first one refused.
  EXPECT_DEATH (c.paint (coord (2, 0), styled_unichar ('a')),
                "in get_idx, at text-art/types.h");
  EXPECT_DEATH (c.get (coord (0, -1)), "in get_idx, at text-art/types.h");
  // A zero-width character painted as text.
  EXPECT_DEATH (c.paint_styled_text (coord (0, 0), styled_string (0x200b)),
                "in double_width_p, at text-art/types.h");
}
