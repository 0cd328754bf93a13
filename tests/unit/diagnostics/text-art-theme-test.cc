// Themes: the box-drawing table, the glyphs of each theme and the vertical
// arrow.

#include "text-art/theme.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace text_art;

TEST (text_art_theme, box_drawing_table)
{
  // The index is a bit set: up is 8, down 4, left 2 and right 1, so the table must stay in this
  // order. For example 9 is up and right, and expected[9] is 0x2514, the corner with those two
  // arms.
  const cppchar_t expected[16] = {
    0x0020, 0x2576, 0x2574, 0x2500, 0x2577, 0x250c, 0x2510, 0x252c,
    0x2575, 0x2514, 0x2518, 0x2534, 0x2502, 0x251c, 0x2524, 0x253c,
  };
  unicode_theme unicode;
  emoji_theme emoji;
  for (unsigned i = 0; i < 16; ++i)
    {
      SCOPED_TRACE (i);
      directions d (i & 8, i & 4, i & 2, i & 1);
      EXPECT_EQ (d.get_index (), i);
      EXPECT_EQ (get_box_drawing_char (d), expected[i]);
      EXPECT_EQ (unicode.line_art_cell (d).get_code (), expected[i]);
      EXPECT_EQ (emoji.line_art_cell (d).get_code (), expected[i]);
      EXPECT_EQ (unicode.line_art_cell (d).get_style_id (), 0);
    }
}

TEST (text_art_theme, ascii_line_art)
{
  struct row
  {
    bool up, down, left, right;
    cppchar_t expected;
  };
  // Only a straight pair of arms gives '|' or '-' here, and no arm gives a blank. The other rows
  // give '+', even a lone arm such as up alone, for which the box-drawing table has a half line.
  const row rows[] = {
    { false, false, false, false, ' ' }, { true, true, false, false, '|' },
    { false, false, true, true, '-' },   { true, true, false, true, '+' },
    { true, false, false, false, '+' },  { false, false, false, true, '+' },
    { true, true, true, true, '+' },     { false, true, true, false, '+' },
  };
  ascii_theme ascii;
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.expected);
      EXPECT_EQ (ascii.line_art_cell (directions (r.up, r.down, r.left,
                                                  r.right)).get_code (),
                 r.expected);
    }
}

TEST (text_art_theme, glyphs_of_each_theme)
{
  // Both tables are indexed by the numeric value of theme_cell_kind, so inserting or moving an
  // enumerator shifts the glyphs. Entries 13 and 15 are plain '^' and 'v' in the Unicode table
  // too.
  const cppchar_t ascii_glyphs[17] = { '|', '~', '|', '+', '+', '|',
                                       '|', '-', '|', '+', '+', '+',
                                       '+', '^', '|', 'v', '|' };
  const cppchar_t unicode_glyphs[17]
    = { 0x251c, 0x2500, 0x253c, 0x252c, 0x2534, 0x2502, 0x2524, 0x2500, 0x2502,
        0x256d, 0x256e, 0x2570, 0x256f, '^',    0x2502, 'v',    0x2502 };
  ascii_theme ascii;
  unicode_theme unicode;
  emoji_theme emoji;
  for (int i = 0; i < 17; ++i)
    {
      SCOPED_TRACE (i);
      theme_cell_kind kind = static_cast<theme_cell_kind> (i);
      EXPECT_EQ (ascii.get_cppchar (kind), ascii_glyphs[i]);
      EXPECT_EQ (unicode.get_cppchar (kind), unicode_glyphs[i]);
      EXPECT_EQ (emoji.get_cppchar (kind), unicode_glyphs[i]);
    }
  EXPECT_FALSE (ascii.is_unicode ());
  EXPECT_FALSE (ascii.uses_emoji ());
  EXPECT_TRUE (unicode.is_unicode ());
  EXPECT_FALSE (unicode.uses_emoji ());
  EXPECT_TRUE (emoji.is_unicode ());
  EXPECT_TRUE (emoji.uses_emoji ());
}

TEST (text_art_theme, vertical_arrows)
{
  style_manager sm;
  ascii_theme ascii;
  canvas down (size (2, 6), sm);
  // The range is half-open: 2 to 5 covers rows 2, 3 and 4, and a downward arrow has its head in
  // the last of them. The whole column is compared so that paint in rows 0, 1 or 5 would show.
  ascii.paint_vertical_arrow (down, 1, range (2, 5), theme::y_arrow_dir::DOWN, 3);
  std::string column;
  for (int y = 0; y < 6; ++y)
    column += static_cast<char> (down.get (coord (1, y)).get_code ());
  EXPECT_EQ (column, "  ||v ");
  EXPECT_EQ (down.get (coord (1, 4)).get_style_id (), 3);

  canvas up (size (2, 6), sm);
  // Upwards, the head takes the first row of the range and the tail lies below it.
  ascii.paint_vertical_arrow (up, 0, range (2, 5), theme::y_arrow_dir::UP, 0);
  column.clear ();
  for (int y = 0; y < 6; ++y)
    column += static_cast<char> (up.get (coord (0, y)).get_code ());
  EXPECT_EQ (column, "  ^|| ");

  canvas empty (size (1, 3), sm);
  ascii.paint_vertical_arrow (empty, 0, range (1, 1), theme::y_arrow_dir::UP, 0);
  // An empty range paints nothing, not even a head, so the row still has no final x and reports
  // -1.
  EXPECT_EQ (empty.get_final_x_in_row (1), -1);

  unicode_theme unicode;
  canvas one (size (1, 1), sm);
  unicode.paint_vertical_arrow (one, 0, range (0, 1), theme::y_arrow_dir::DOWN, 0);
  EXPECT_EQ (one.get (coord (0, 0)).get_code (), static_cast<cppchar_t> ('v'));
}

TEST (text_art_theme_death, failed_checks)
{
  ascii_theme ascii;
  unicode_theme unicode;
  // 17 is the first value past the last kind. The statement runs in a child process, so the test
  // goes on after the abort.
  EXPECT_DEATH (ascii.get_cppchar (static_cast<theme_cell_kind> (17)),
                "in get_cppchar, at text-art/theme.cc");
  EXPECT_DEATH (unicode.get_cppchar (static_cast<theme_cell_kind> (40)),
                "in get_cppchar, at text-art/theme.cc");
  style_manager sm;
  canvas c (size (1, 2), sm);
  // The range fits the canvas; it is the style id of 200 that fails, when the styled cell is
  // built.
  EXPECT_DEATH (ascii.paint_vertical_arrow (c, 0, range (0, 2),
                                            theme::y_arrow_dir::UP, 200),
                "in styled_unichar, at text-art/types.h");

  // Themes are owned through the base class.
  std::unique_ptr<theme> owned (new emoji_theme ());
  // When owned goes out of scope it deletes an emoji_theme through a theme pointer, which is
  // defined only if theme has a virtual destructor.
  EXPECT_TRUE (owned->uses_emoji ());
}
