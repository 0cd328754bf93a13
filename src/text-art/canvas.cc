// The canvas: a grid of styled cells painted by diagrams and printed row
// by row through a pretty printer with the style changes between cells.

#include "text-art/types.h"

#include "diagnostic-url.h"

#include <cstdio>
#include <cstring>

namespace text_art {

// Multiplies the sides only when both are positive; otherwise the grid has no cells, so no
// negative product reaches the size_t conversion. A 4 by 3 canvas starts as 12 blanks.
canvas::canvas (size sz, const style_manager &style_mgr)
  : m_size (sz),
    m_cells (static_cast<size_t> (sz.w > 0 && sz.h > 0 ? sz.w * sz.h : 0),
             styled_unichar (' ')),
    m_style_mgr (style_mgr)
{
}

void
canvas::paint (coord c, cell_t cell)
{
  m_cells[get_idx (c)] = cell;
}

// Advances by display columns, not by characters: after a double-width character at x = 3 the next
// one goes to x = 5. Column 4 keeps its old cell, which print_to_pp skips.
void
canvas::paint_styled_text (coord c, const styled_string &text)
{
  for (const styled_unichar &ch : text)
    {
      paint (c, ch);
      c.x += ch.double_width_p () ? 2 : 1;
    }
}

// The right and bottom edges are exclusive: x = 2 with width 3 paints columns 2, 3 and 4. A zero
// width or height paints nothing.
void
canvas::fill (rect r, cell_t cell)
{
  for (int y = r.m_top_left.y; y < r.m_top_left.y + r.m_size.h; ++y)
    for (int x = r.m_top_left.x; x < r.m_top_left.x + r.m_size.w; ++x)
      paint (coord (x, y), cell);
}

void
canvas::fill_with_asterisks ()
{
  fill (rect (coord (0, 0), m_size), styled_unichar ('*'));
}

// A blank with a style of its own counts as content, since its background or underline can be
// visible. The -1 for a wholly plain row keeps the loop in print_to_pp from running.
int
canvas::get_final_x_in_row (int y) const
{
  for (int x = m_size.w - 1; x >= 0; --x)
    {
      const cell_t &cell = get (coord (x, y));
      if (cell.get_code () != ' ' || cell.get_style_id () != style::id_plain)
        return x;
    }
  return -1;
}

void
canvas::print_to_pp (pretty_printer *pp, const char *per_line_prefix) const
{
  for (int y = 0; y < m_size.h; ++y)
    {
      if (per_line_prefix)
        pp_string (pp, per_line_prefix);

      // Each row is built in a printer of its own, so the trimming below can't eat blanks of the
      // prefix or of earlier output. It copies the colour and URL settings because
      // style::print_changes consults them.
      pretty_printer line_pp;
      line_pp.show_color = pp->show_color;
      line_pp.url_format = pp->url_format;
      style::id_t cur = style::id_plain;
      const int final_x = get_final_x_in_row (y);
      for (int x = 0; x <= final_x; ++x)
        {
          // The second column of a double-width character.
          if (x > 0 && get (coord (x - 1, y)).double_width_p ())
            continue;
          const cell_t &cell = get (coord (x, y));
          if (cell.get_style_id () != cur)
            {
              m_style_mgr.print_any_style_changes (&line_pp, cur,
                                                   cell.get_style_id ());
              cur = cell.get_style_id ();
            }
          pp_unicode_character (&line_pp, cell.get_code ());
          if (cell.emoji_variant_p ())
            pp_unicode_character (&line_pp, 0xfe0f);
        }
      // Returns to plain before the newline, since the next row starts by assuming plain and its
      // prefix must not inherit a style.
      m_style_mgr.print_any_style_changes (&line_pp, cur, style::id_plain);

      const char *text = pp_formatted_text (&line_pp);
      const char *end = text + strlen (text);
      // With colour off, styled blanks that get_final_x_in_row kept come out as ordinary trailing
      // spaces and are dropped here.
      while (end > text && end[-1] == ' ')
        --end;
      pp_append_text (pp, text, end);
      pp_newline (pp);
    }
}

void
canvas::dump_to_stderr (bool styled) const
{
  pretty_printer pp;
  if (styled)
    {
      pp.show_color = true;
      pp.url_format = determine_url_format (DIAGNOSTICS_URL_AUTO);
    }
  print_to_pp (&pp);
  fprintf (stderr, "%s\n", pp_formatted_text (&pp));
}

} // namespace text_art
