// Styles of text-art cells: equality, the style manager's ids, and the
// SGR and OSC 8 sequences that change one style into another.

#include "text-art/types.h"

#include "diagnostic-color.h"
#include "diagnostic-core.h"

#include <cstdio>

namespace text_art {

// Only the union member selected by m_kind is compared, so the kinds must be found equal first. A
// named colour and an 8-bit one are never equal, even if a terminal shows them alike.
bool
style::color::operator== (const color &other) const
{
  if (m_kind != other.m_kind)
    return false;
  switch (m_kind)
    {
    case kind::NAMED:
      return u.m_named.m_name == other.u.m_named.m_name
             && u.m_named.m_bright == other.u.m_named.m_bright;
    case kind::BITS_8:
      return u.m_8bit == other.u.m_8bit;
    case kind::BITS_24:
      return u.m_24bit.r == other.u.m_24bit.r
             && u.m_24bit.g == other.u.m_24bit.g
             && u.m_24bit.b == other.u.m_24bit.b;
    }
  zaf_unreachable ();
}

// NEED_SEP is carried by the caller through a whole sequence: the first parameter is written bare
// and each later one gets a ';' before it, as in "01;31".
static void
print_param (pretty_printer *pp, const char *param, bool &need_sep)
{
  if (need_sep)
    pp_character (pp, ';');
  pp_string (pp, param);
  need_sep = true;
}

// Appends the parameters of this colour to a sequence the caller has opened and will close with
// 'm'. FG picks between the foreground and background codes.
void
style::color::print_sgr (pretty_printer *pp, bool fg, bool &need_sep) const
{
  switch (m_kind)
    {
    case kind::NAMED:
      {
        // Foreground, bright foreground, background, bright background.
        static const char *const params[][4] = {
          { nullptr, nullptr, nullptr, nullptr },
          { "30", "90", "40", "100" },
          { "31", "91", "41", "101" },
          { "32", "92", "42", "102" },
          { "33", "93", "43", "103" },
          { "34", "94", "44", "104" },
          { "35", "95", "45", "105" },
          { "36", "96", "46", "106" },
          { "37", "97", "47", "107" },
        };
        // The name selects the row and the flags the column: name 2, bright, as background gives
        // column 2 + 1 = 3 and so "101". The rows must stay in the order of named_color, which
        // apply_sgr also computes by offset.
        int name = static_cast<int> (u.m_named.m_name);
        zaf_assert (name >= 0 && name <= 8);
        const char *param
          = params[name][(fg ? 0 : 2) + (u.m_named.m_bright ? 1 : 0)];
        // Row 0 is the default colour and has no code, so nothing is printed and NEED_SEP stays as
        // it was.
        if (param)
          print_param (pp, param, need_sep);
      }
      break;
    case kind::BITS_8:
      {
        // Only the leading 38 or 48 goes through print_param; the rest brings its own separators.
        // Value 208 as foreground becomes "38;5;208".
        print_param (pp, fg ? "38" : "48", need_sep);
        char buf[16];
        snprintf (buf, sizeof buf, ";5;%i", u.m_8bit);
        pp_string (pp, buf);
      }
      break;
    case kind::BITS_24:
      {
        print_param (pp, fg ? "38" : "48", need_sep);
        char buf[32];
        snprintf (buf, sizeof buf, ";2;%i;%i;%i", u.m_24bit.r, u.m_24bit.g,
                  u.m_24bit.b);
        pp_string (pp, buf);
      }
      break;
    default:
      zaf_unreachable ();
    }
}

bool
style::operator== (const style &other) const
{
  return m_bold == other.m_bold && m_underscore == other.m_underscore
         && m_blink == other.m_blink && m_fg_color == other.m_fg_color
         && m_bg_color == other.m_bg_color && m_url == other.m_url;
}

// Replaces any earlier URL. An empty TEXT leaves m_url empty, which print_changes treats as no
// link.
void
style::set_style_url (const char *text)
{
  m_url.clear ();
  for (const char *p = text; *p; ++p)
    m_url.push_back (static_cast<cppchar_t> (
      static_cast<int32_t> (static_cast<signed char> (*p))));
}

// Writes the attributes and the link independently: the SGR part depends on show_color and the
// opening of a link on url_format, so either may appear without the other.
void
style::print_changes (pretty_printer *pp, const style &old_style,
                      const style &new_style)
{
  if (pp->show_color
      && (old_style.m_bold != new_style.m_bold
          || old_style.m_underscore != new_style.m_underscore
          || old_style.m_blink != new_style.m_blink
          || old_style.m_fg_color != new_style.m_fg_color
          || old_style.m_bg_color != new_style.m_bg_color))
    {
      pp_string (pp, "\33[");
      bool need_sep = false;
      // No codes for switching single attributes off are used, so a reset comes first and the new
      // attributes are set again after it. From bold to plain red this gives "00;31". With no
      // attributes and both new colours default, the parameter list stays empty, which terminals
      // also read as a reset.
      if (old_style.m_bold || old_style.m_underscore || old_style.m_blink
          || new_style.m_bold || new_style.m_underscore || new_style.m_blink)
        print_param (pp, "00", need_sep);
      if (new_style.m_bold)
        print_param (pp, "01", need_sep);
      if (new_style.m_underscore)
        print_param (pp, "04", need_sep);
      if (new_style.m_blink)
        print_param (pp, "05", need_sep);
      new_style.m_fg_color.print_sgr (pp, true, need_sep);
      new_style.m_bg_color.print_sgr (pp, false, need_sep);
      pp_string (pp, "m\33[K");
    }

  // The old link is closed before the new one is opened, so going from one URL to another writes
  // an end and then a start.
  if (old_style.m_url != new_style.m_url)
    {
      if (!old_style.m_url.empty ())
        pp_end_url (pp);
      if (pp->url_format != URL_FORMAT_NONE && !new_style.m_url.empty ())
        {
          pp_string (pp, "\33]8;;");
          for (cppchar_t ch : new_style.m_url)
            pp_unicode_character (pp, ch);
          // Both terminators are understood by escape_sequence_parser. URL_FORMAT_NONE was
          // excluded above, so the default case means an unknown format.
          switch (pp->url_format)
            {
            case URL_FORMAT_ST:
              pp_string (pp, "\33\\");
              break;
            case URL_FORMAT_BEL:
              pp_character (pp, '\a');
              break;
            default:
              zaf_unreachable ();
            }
        }
    }
}

// The default style is stored first and so gets id 0, the id that get_or_create_id falls back to
// when the table is full.
style_manager::style_manager ()
{
  m_styles.push_back (style ());
}

// An id is an index into m_styles. The search before adding keeps the styles distinct, so
// different ids always mean different styles. Styles already stored are still found when the table
// is full; the highest id given out is 126.
style::id_t
style_manager::get_or_create_id (const style &s)
{
  for (size_t i = 0; i < m_styles.size (); ++i)
    if (m_styles[i] == s)
      return static_cast<style::id_t> (i);
  // Ids have 7 bits; past that, styling degrades to plain.
  if (m_styles.size () >= 127)
    return 0;
  m_styles.push_back (s);
  return static_cast<style::id_t> (m_styles.size () - 1);
}

void
style_manager::print_any_style_changes (pretty_printer *pp,
                                        style::id_t old_id,
                                        style::id_t new_id) const
{
  zaf_assert (pp);
  if (old_id == new_id)
    return;
  const style &old_style = m_styles[old_id];
  const style &new_style = m_styles[new_id];
  // Holds as long as styles enter the table only through get_or_create_id, which doesn't store an
  // equal one twice.
  zaf_assert (old_style != new_style);
  style::print_changes (pp, old_style, new_style);
}

// Feeds the start sequence of the colour name to the styled_string parser, using a temporary
// manager, and takes the style registered last. The parser registers a style after each SGR
// parameter: "01;31" adds bold as id 1 and bold red as id 2, and id 2 is returned. The result is a
// copy, as the manager ends with the function.
style
get_style_from_color_cap_name (const char *name)
{
  const char *seq = colorize_start (true, name);
  zaf_assert (seq);
  style_manager sm;
  styled_string parsed (sm, seq);
  return sm.get_style (static_cast<style::id_t> (sm.get_num_styles () - 1));
}

} // namespace text_art
