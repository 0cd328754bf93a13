// The glyph tables of the ASCII, Unicode and emoji themes and the vertical
// arrow they paint.

#include "text-art/theme.h"

#include "diagnostic-core.h"

namespace text_art {

cppchar_t
get_box_drawing_char (directions line_dirs)
{
  // Indexed by up x 8 + down x 4 + left x 2 + right.
  static const cppchar_t box_chars[16] = {
    0x0020, 0x2576, 0x2574, 0x2500, 0x2577, 0x250c, 0x2510, 0x252c,
    0x2575, 0x2514, 0x2518, 0x2534, 0x2502, 0x251c, 0x2524, 0x253c,
  };
  return box_chars[line_dirs.get_index ()];
}

// ROWS excludes its end, and the head takes the last row in the direction of travel. For rows 2 to
// 5, DOWN paints tails at 2 and 3 and the head at 4; UP paints tails at 4 and 3 and the head at 2.
// A single row shows only the head.
void
theme::paint_vertical_arrow (canvas &canvas, int x, range rows,
                             y_arrow_dir dir, style::id_t style_id) const
{
  // The loop below stops only on meeting LAST exactly; with an empty range FIRST would already lie
  // beyond it.
  if (rows.next <= rows.start)
    return;
  bool up = dir == y_arrow_dir::UP;
  styled_unichar head (get_cppchar (up ? cell_kind::up_arrow_head
                                       : cell_kind::down_arrow_head),
                       false, style_id);
  styled_unichar tail (get_cppchar (up ? cell_kind::up_arrow_tail
                                       : cell_kind::down_arrow_tail),
                       false, style_id);
  int first = up ? rows.next - 1 : rows.start;
  int last = up ? rows.start : rows.next - 1;
  int step = up ? -1 : 1;
  for (int y = first; y != last; y += step)
    canvas.paint (coord (x, y), tail);
  canvas.paint (coord (x, last), head);
}

// Only straight lines through the cell have a glyph of their own. Corners, junctions and stubs
// with a single direction all become '+'.
styled_unichar
ascii_theme::line_art_cell (directions line_dirs) const
{
  bool vertical = line_dirs.m_up || line_dirs.m_down;
  bool horizontal = line_dirs.m_left || line_dirs.m_right;
  if (line_dirs.m_up && line_dirs.m_down && !horizontal)
    return styled_unichar ('|');
  if (line_dirs.m_left && line_dirs.m_right && !vertical)
    return styled_unichar ('-');
  if (vertical || horizontal)
    return styled_unichar ('+');
  return styled_unichar (' ');
}

cppchar_t
ascii_theme::get_cppchar (cell_kind kind) const
{
  // Indexed by the numeric value of cell_kind, so the order must match that enumeration and the
  // table in unicode_theme::get_cppchar. The assertion catches a kind beyond the table but not a
  // changed order.
  static const cppchar_t glyphs[17] = {
    '|', '~', '|', '+', '+', '|', '|', '-', '|',
    '+', '+', '+', '+', '^', '|', 'v', '|',
  };
  unsigned index = static_cast<unsigned> (kind);
  zaf_assert (index < 17);
  return glyphs[index];
}

styled_unichar
unicode_theme::line_art_cell (directions line_dirs) const
{
  return styled_unichar (get_box_drawing_char (line_dirs));
}

cppchar_t
unicode_theme::get_cppchar (cell_kind kind) const
{
  // Same order as the ASCII table. The arrow heads stay '^' and 'v'; only their tails use a
  // box-drawing line.
  static const cppchar_t glyphs[17] = {
    0x251c, 0x2500, 0x253c, 0x252c, 0x2534, 0x2502, 0x2524, 0x2500, 0x2502,
    0x256d, 0x256e, 0x2570, 0x256f, '^',    0x2502, 'v',    0x2502,
  };
  unsigned index = static_cast<unsigned> (kind);
  zaf_assert (index < 17);
  return glyphs[index];
}

bool
emoji_theme::uses_emoji () const
{
  return true;
}

} // namespace text_art
