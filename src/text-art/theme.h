// Text-art themes: the glyphs diagrams are drawn with, in plain ASCII,
// Unicode box drawing, or Unicode with emoji.

#ifndef ZAF_TEXT_ART_THEME_H
#define ZAF_TEXT_ART_THEME_H

#include "text-art/types.h"

namespace text_art {

// Which neighbours a line-art cell connects to.
struct directions
{
  directions (bool up, bool down, bool left, bool right)
    : m_up (up), m_down (down), m_left (left), m_right (right)
  {
  }

  unsigned get_index () const
  {
    return (m_up ? 8 : 0) + (m_down ? 4 : 0) + (m_left ? 2 : 0)
           + (m_right ? 1 : 0);
  }

  bool m_up : 1;
  bool m_down : 1;
  bool m_left : 1;
  bool m_right : 1;
};

// The box-drawing character that joins the given directions.
cppchar_t get_box_drawing_char (directions line_dirs);

enum class theme_cell_kind
{
  left_tee,
  horizontal_bar,
  cross,
  down_tee,
  up_tee,
  vertical_bar,
  right_tee,
  border_horizontal,
  border_vertical,
  border_top_left,
  border_top_right,
  border_bottom_left,
  border_bottom_right,
  up_arrow_head,
  up_arrow_tail,
  down_arrow_head,
  down_arrow_tail
};

class theme
{
public:
  typedef theme_cell_kind cell_kind;
  enum class y_arrow_dir
  {
    UP = 0,
    DOWN = 1
  };

  virtual ~theme () {}

  virtual bool is_unicode () const = 0;
  virtual bool uses_emoji () const = 0;
  virtual styled_unichar line_art_cell (directions line_dirs) const = 0;
  virtual cppchar_t get_cppchar (cell_kind kind) const = 0;

  // Paints an arrow at column X over ROWS, its head at the end it points
  // to.
  void paint_vertical_arrow (canvas &canvas, int x, range rows,
                             y_arrow_dir dir, style::id_t style_id) const;
};

class ascii_theme : public theme
{
public:
  bool is_unicode () const override { return false; }
  bool uses_emoji () const override { return false; }
  styled_unichar line_art_cell (directions line_dirs) const override;
  cppchar_t get_cppchar (cell_kind kind) const override;
};

class unicode_theme : public theme
{
public:
  bool is_unicode () const override { return true; }
  bool uses_emoji () const override { return false; }
  styled_unichar line_art_cell (directions line_dirs) const override;
  cppchar_t get_cppchar (cell_kind kind) const override;
};

class emoji_theme : public unicode_theme
{
public:
  bool uses_emoji () const override;
};

} // namespace text_art

#endif
