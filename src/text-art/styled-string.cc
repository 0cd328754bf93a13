// Styled strings: text whose SGR and OSC 8 escape sequences (as the pretty
// printer writes them with colour on) are parsed back into per-character
// styles, and strings built from format directives.

#include "text-art/types.h"

#include "diagnostic-core.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace text_art {

namespace {

// Turns code points with embedded escape sequences into styled cells.
class escape_sequence_parser
{
public:
  // Both arguments are kept as references, so they must outlive the parser. New cells are appended
  // to OUT.
  escape_sequence_parser (style_manager &sm, std::vector<styled_unichar> &out)
    : m_sm (sm), m_out (out)
  {
  }

  void on_code_point (cppchar_t ch);

private:
  enum class state
  {
    START,
    AFTER_ESC,
    CS_PARAMETER_BYTES,
    CS_INTERMEDIATE_BYTES,
    // Collects text until BEL or ESC backslash ends it.
    WITHIN_OSC
  };

  void on_char (cppchar_t ch);
  void on_final_csi_char (cppchar_t ch);
  void on_final_osc ();
  void apply_sgr (const std::vector<unsigned> &numbers);
  // Must follow each change of m_cur_style: on_char stamps cells with the cached id, not with the
  // style itself.
  void refresh_style_id () { m_cur_style_id = m_sm.get_or_create_id (m_cur_style); }

  style_manager &m_sm;
  std::vector<styled_unichar> &m_out;
  style m_cur_style;
  style::id_t m_cur_style_id = 0;
  state m_state = state::START;
  std::vector<cppchar_t> m_parameter_bytes;
  std::vector<cppchar_t> m_intermediate_bytes;
  std::vector<cppchar_t> m_osc_text;
};

// Advances the state machine by one code point. Plain text goes to on_char, while the bytes of a
// sequence are gathered in the buffers until its final byte acts on them. State lives in members,
// so a sequence may be spread over any number of calls.
void
escape_sequence_parser::on_code_point (cppchar_t ch)
{
  switch (m_state)
    {
    case state::START:
      if (ch == '\33')
        m_state = state::AFTER_ESC;
      else
        on_char (ch);
      break;
    case state::AFTER_ESC:
      if (ch == '[')
        m_state = state::CS_PARAMETER_BYTES;
      else if (ch == ']')
        m_state = state::WITHIN_OSC;
      else
        on_char (ch);
      break;
    case state::CS_PARAMETER_BYTES:
      // The ranges are those of ECMA-48 control sequences: 0x30 to 0x3f are parameters (digits,
      // ';'), 0x20 to 0x2f intermediates, 0x40 to 0x7e the final byte. In ESC "[31m", '3' and '1'
      // are stored and 'm' triggers on_final_csi_char.
      if (ch >= 0x30 && ch <= 0x3f)
        m_parameter_bytes.push_back (ch);
      else if (ch >= 0x20 && ch <= 0x2f)
        {
          m_intermediate_bytes.push_back (ch);
          m_state = state::CS_INTERMEDIATE_BYTES;
        }
      else if (ch >= 0x40 && ch <= 0x7e)
        on_final_csi_char (ch);
      else
        on_char (ch);
      break;
    case state::CS_INTERMEDIATE_BYTES:
      if (ch >= 0x20 && ch <= 0x2f)
        m_intermediate_bytes.push_back (ch);
      else if (ch >= 0x40 && ch <= 0x7e)
        on_final_csi_char (ch);
      else
        on_char (ch);
      break;
    case state::WITHIN_OSC:
      // The two-character terminator arrives in two calls. The ESC has already been stored as
      // text, so it is taken off again before the text is interpreted.
      if (ch == '\\' && !m_osc_text.empty () && m_osc_text.back () == '\33')
        {
          m_osc_text.pop_back ();
          on_final_osc ();
        }
      else if (ch == '\a')
        on_final_osc ();
      else
        m_osc_text.push_back (ch);
      break;
    }
}

void
escape_sequence_parser::on_char (cppchar_t ch)
{
  // The emoji variation selector takes no cell; it only marks the cell before it. Without one it
  // is dropped.
  if (ch == 0xfe0f)
    {
      if (!m_out.empty ())
        m_out.back ().set_emoji_variant ();
      return;
    }
  // A combining character joins the preceding cell so that it takes no column of its own. At the
  // very start there is nothing to join, and it becomes a cell itself.
  if (cpp_is_combining_char (ch) && !m_out.empty ())
    {
      m_out.back ().add_combining_char (ch);
      return;
    }
  m_out.push_back (styled_unichar (ch, false, m_cur_style_id));
}

// Only 'm' has an effect. Other control sequences, such as the ESC "[K" that style::print_changes
// adds, are swallowed without output. The buffers are cleared in either case, or the next sequence
// would inherit these parameters.
void
escape_sequence_parser::on_final_csi_char (cppchar_t ch)
{
  if (ch == 'm')
    {
      std::vector<unsigned> numbers;
      bool in_number = false;
      // Any byte other than a digit ends the current number, so "38;5;208" yields 38, 5 and 208,
      // and "01" yields 1.
      for (cppchar_t b : m_parameter_bytes)
        if (b >= '0' && b <= '9')
          {
            if (!in_number)
              numbers.push_back (0);
            in_number = true;
            numbers.back () = numbers.back () * 10 + (b - '0');
          }
        else
          in_number = false;
      // A bare ESC "[m" is a full reset; print_changes writes this form when it returns from a
      // colour to plain.
      if (m_parameter_bytes.empty ())
        {
          m_cur_style = style ();
          refresh_style_id ();
        }
      else
        apply_sgr (numbers);
    }
  m_parameter_bytes.clear ();
  m_intermediate_bytes.clear ();
  m_state = state::START;
}

// Applies the parameters from left to right on top of the current style, so earlier settings stay
// until replaced or reset. Named colours are shifted by one because 0 stands for the default
// colour: 34 becomes 34 - 30 + 1 = 5, the row of print_sgr that holds "34".
void
escape_sequence_parser::apply_sgr (const std::vector<unsigned> &numbers)
{
  typedef style::color::named_color named_color;
  for (size_t i = 0; i < numbers.size (); ++i)
    {
      unsigned n = numbers[i];
      if (n == 0)
        m_cur_style = style ();
      else if (n == 1)
        m_cur_style.m_bold = true;
      else if (n == 4)
        m_cur_style.m_underscore = true;
      else if (n == 5)
        m_cur_style.m_blink = true;
      else if (n >= 30 && n <= 37)
        m_cur_style.m_fg_color
          = style::color (static_cast<named_color> (n - 30 + 1));
      else if (n >= 40 && n <= 47)
        m_cur_style.m_bg_color
          = style::color (static_cast<named_color> (n - 40 + 1));
      else if (n >= 90 && n <= 97)
        m_cur_style.m_fg_color
          = style::color (static_cast<named_color> (n - 90 + 1), true);
      else if (n >= 100 && n <= 107)
        m_cur_style.m_bg_color
          = style::color (static_cast<named_color> (n - 100 + 1), true);
      else if (n == 38 || n == 48)
        {
          style::color &target
            = n == 38 ? m_cur_style.m_fg_color : m_cur_style.m_bg_color;
          // An extended colour takes further numbers from the same list. If they run out, the
          // break leaves the whole loop and the colour keeps its former value.
          if (++i >= numbers.size ())
            break;
          if (numbers[i] == 5)
            {
              if (++i >= numbers.size ())
                break;
              target = style::color (static_cast<uint8_t> (numbers[i]));
            }
          else if (numbers[i] == 2)
            {
              // Here i is at the 2, and three components must follow. For "38;2;255;0;0" i is 1
              // and 1 + 3 = 4 is still below the size 5. The components are then skipped so they
              // aren't read as SGR codes.
              if (i + 3 >= numbers.size ())
                break;
              target = style::color (static_cast<uint8_t> (numbers[i + 1]),
                                     static_cast<uint8_t> (numbers[i + 2]),
                                     static_cast<uint8_t> (numbers[i + 3]));
              i += 3;
            }
        }
      // Registers the style after each parameter, not once at the end, so intermediate
      // combinations take up ids too.
      refresh_style_id ();
    }
}

// Recognises only a hyperlink with empty parameters, "8;;" and then the URL; other OSC texts are
// discarded. With nothing after "8;;" the URL becomes empty, which ends the link.
void
escape_sequence_parser::on_final_osc ()
{
  if (m_osc_text.size () >= 3 && m_osc_text[0] == '8' && m_osc_text[1] == ';'
      && m_osc_text[2] == ';')
    {
      m_cur_style.m_url.assign (m_osc_text.begin () + 3, m_osc_text.end ());
      refresh_style_id ();
    }
  m_osc_text.clear ();
  m_state = state::START;
}

} // namespace

// Decodes TEXT into code points and lets the parser append the cells to m_chars. Input that
// doesn't decode is skipped, and a sequence still open at the end of TEXT is dropped with the
// parser. The style ids stored here belong to SM.
styled_string::styled_string (style_manager &sm, const char *text)
{
  escape_sequence_parser parser (sm, m_chars);
  cpp_char_column_policy policy = { 8, 1, cpp_wcwidth };
  cpp_display_width_computation dw (text, static_cast<int> (strlen (text)),
                                    policy);
  while (!dw.done ())
    {
      cpp_decoded_char ch;
      dw.process_next_codepoint (&ch);
      if (ch.valid)
        parser.on_code_point (ch.code_point);
    }
}

styled_string::styled_string (cppchar_t ch, bool emoji, style::id_t style_id)
{
  m_chars.push_back (styled_unichar (ch, emoji, style_id));
}

// Formats through a temporary printer with colour and links forced on, then parses the escape
// sequences back into styles. This way styling from the format directives and from DECODER ends up
// in the cells. errno is read at the start, before formatting can change it.
styled_string
styled_string::from_fmt_va (style_manager &sm, format_decoder_fn decoder,
                            const char *fmt, va_list *args)
{
  text_info text (fmt, args, errno);
  pretty_printer pp;
  pp.show_color = true;
  pp.url_format = URL_FORMAT_BEL;
  pp.format_decoder = decoder;
  pp_format (&pp, &text);
  pp_output_formatted_text (&pp);
  return styled_string (sm, pp_formatted_text (&pp));
}

styled_string
styled_string::format_styled (style_manager &sm, format_decoder_fn decoder,
                              const char *fmt, ...)
{
  va_list ap;
  va_start (ap, fmt);
  styled_string result = from_fmt_va (sm, decoder, fmt, &ap);
  va_end (ap);
  return result;
}

int
styled_string::display_width () const
{
  int width = 0;
  for (const styled_unichar &ch : m_chars)
    width += ch.get_display_width ();
  return width;
}

// The cells bring their style ids along unchanged, so both strings must have been built with the
// same style_manager.
void
styled_string::append_string (const styled_string &other)
{
  m_chars.insert (m_chars.end (), other.m_chars.begin (), other.m_chars.end ());
}

// Changes only the link and keeps the other attributes of each character, so a string in two
// colours ends up with two linked styles. SM must be the manager that issued the ids. If its table
// is full, characters needing a new style become plain.
void
styled_string::apply_url (style_manager &sm, const char *url)
{
  for (styled_unichar &ch : m_chars)
    {
      // Works on a copy, because the stored style may be shared by other cells.
      style s = sm.get_style (ch.get_style_id ());
      s.set_style_url (url);
      ch.set_style_id (sm.get_or_create_id (s));
    }
}

} // namespace text_art
