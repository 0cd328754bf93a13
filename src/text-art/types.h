// The text-art layer's types: coordinates and rectangles, styles with SGR
// colours and hyperlinks, the style manager that numbers them, styled
// characters and strings, and the canvas of styled cells that prints
// through a pretty printer.

#ifndef ZAF_TEXT_ART_TYPES_H
#define ZAF_TEXT_ART_TYPES_H

#include "diagnostic-core.h"
#include "dorize/charset.h"
#include "pretty-print.h"

#include <cstdarg>
#include <cstdint>
#include <vector>

namespace text_art {

struct coord
{
  coord () : x (0), y (0) {}
  coord (int x, int y) : x (x), y (y) {}
  int x;
  int y;
};

struct size
{
  size () : w (0), h (0) {}
  size (int w, int h) : w (w), h (h) {}
  int w;
  int h;
};

struct rect
{
  rect (coord top_left, size sz) : m_top_left (top_left), m_size (sz) {}
  coord m_top_left;
  size m_size;
};

// A half-open run of rows or columns: START up to NEXT, exclusive.
struct range
{
  range (int start, int next) : start (start), next (next) {}
  int start;
  int next;
};

struct style
{
  typedef unsigned char id_t;
  static const id_t id_plain = 0;

  struct color
  {
    enum class kind
    {
      NAMED = 0,
      BITS_8 = 1,
      BITS_24 = 2
    };
    enum class named_color
    {
      DEFAULT = 0,
      BLACK,
      RED,
      GREEN,
      YELLOW,
      BLUE,
      MAGENTA,
      CYAN,
      WHITE
    };

    color () : color (named_color::DEFAULT) {}
    explicit color (named_color name, bool bright = false)
      : m_kind (kind::NAMED)
    {
      u.m_named.m_name = name;
      u.m_named.m_bright = bright;
    }
    explicit color (uint8_t value) : m_kind (kind::BITS_8)
    {
      u.m_8bit = value;
    }
    color (uint8_t r, uint8_t g, uint8_t b) : m_kind (kind::BITS_24)
    {
      u.m_24bit.r = r;
      u.m_24bit.g = g;
      u.m_24bit.b = b;
    }

    bool operator== (const color &other) const;
    bool operator!= (const color &other) const { return !(*this == other); }

    // Prints this colour's SGR parameters, each after ";" when NEED_SEP.
    void print_sgr (pretty_printer *pp, bool fg, bool &need_sep) const;

    kind m_kind;
    union
    {
      struct
      {
        named_color m_name;
        bool m_bright;
      } m_named;
      uint8_t m_8bit;
      struct
      {
        uint8_t r, g, b;
      } m_24bit;
    } u;
  };

  style () = default;

  bool operator== (const style &other) const;
  bool operator!= (const style &other) const { return !(*this == other); }

  // Each byte of TEXT becomes one code point of the URL.
  void set_style_url (const char *text);

  // Prints the SGR and OSC 8 sequences that change OLD into NEW.
  static void print_changes (pretty_printer *pp, const style &old_style,
                             const style &new_style);

  bool m_bold = false;
  bool m_underscore = false;
  bool m_blink = false;
  color m_fg_color;
  color m_bg_color;
  // Empty means no link.
  std::vector<cppchar_t> m_url;
};

// The distinct styles in use; a style's id is its index, 0 is plain.
class style_manager
{
public:
  style_manager ();
  style::id_t get_or_create_id (const style &s);
  const style &get_style (style::id_t id) const { return m_styles[id]; }
  void print_any_style_changes (pretty_printer *pp, style::id_t old_id,
                                style::id_t new_id) const;
  unsigned get_num_styles () const
  {
    return static_cast<unsigned> (m_styles.size ());
  }

private:
  std::vector<style> m_styles;
};

// One cell: a code point, the emoji-variant flag (print U+FE0F after it),
// a style id below 128 and the combining characters that follow it.
class styled_unichar
{
public:
  styled_unichar () : m_code (0), m_emoji_variant_p (false), m_style_id (0) {}
  explicit styled_unichar (cppchar_t ch, bool emoji = false,
                           style::id_t style_id = 0)
    : m_code (ch), m_emoji_variant_p (emoji), m_style_id (0)
  {
    zaf_assert (style_id <= 0x7f);
    m_style_id = style_id;
  }

  cppchar_t get_code () const { return m_code; }
  bool emoji_variant_p () const { return m_emoji_variant_p; }
  void set_emoji_variant () { m_emoji_variant_p = true; }
  style::id_t get_style_id () const { return m_style_id; }
  void set_style_id (style::id_t id)
  {
    zaf_assert (id <= 0x7f);
    m_style_id = id;
  }
  void add_combining_char (cppchar_t ch) { m_combining_chars.push_back (ch); }
  const std::vector<cppchar_t> &get_combining_chars () const
  {
    return m_combining_chars;
  }

  int get_display_width () const { return cpp_wcwidth (m_code); }
  bool double_width_p () const
  {
    int width = cpp_wcwidth (m_code);
    zaf_assert (width == 1 || width == 2);
    return width == 2;
  }

  bool operator== (const styled_unichar &other) const
  {
    return m_code == other.m_code
           && m_emoji_variant_p == other.m_emoji_variant_p
           && m_style_id == other.m_style_id
           && m_combining_chars == other.m_combining_chars;
  }

private:
  cppchar_t m_code : 24;
  bool m_emoji_variant_p : 1;
  style::id_t m_style_id : 7;
  std::vector<cppchar_t> m_combining_chars;
};

class styled_string
{
public:
  styled_string () = default;
  // TEXT, with its SGR and OSC 8 sequences turned into styles.
  styled_string (style_manager &sm, const char *text);
  explicit styled_string (cppchar_t ch, bool emoji = false,
                          style::id_t style_id = 0);

  // FMT formatted by a printer with colour on and the bell URL form, with
  // DECODER as its format decoder, then parsed into styles.
  static styled_string from_fmt_va (style_manager &sm,
                                    format_decoder_fn decoder,
                                    const char *fmt, va_list *args);
  static styled_string format_styled (style_manager &sm,
                                      format_decoder_fn decoder,
                                      const char *fmt, ...);

  size_t size () const { return m_chars.size (); }
  int display_width () const;
  void append_string (const styled_string &other);
  void apply_url (style_manager &sm, const char *url);

  const styled_unichar &operator[] (size_t i) const { return m_chars[i]; }
  std::vector<styled_unichar>::const_iterator begin () const
  {
    return m_chars.begin ();
  }
  std::vector<styled_unichar>::const_iterator end () const
  {
    return m_chars.end ();
  }

  std::vector<styled_unichar> m_chars;
};

class canvas
{
public:
  typedef styled_unichar cell_t;

  canvas (size sz, const style_manager &style_mgr);

  size get_size () const { return m_size; }
  const cell_t &get (coord c) const { return m_cells[get_idx (c)]; }

  void paint (coord c, cell_t cell);
  void paint_styled_text (coord c, const styled_string &text);
  void fill (rect r, cell_t cell);
  void fill_with_asterisks ();

  // The largest x of row Y whose cell is not a blank in style 0, or -1.
  int get_final_x_in_row (int y) const;

  // Prints every row, each after PER_LINE_PREFIX when given.
  void print_to_pp (pretty_printer *pp,
                    const char *per_line_prefix = nullptr) const;
  void dump_to_stderr (bool styled) const;

private:
  size_t get_idx (coord c) const
  {
    zaf_assert (c.x >= 0);
    zaf_assert (c.x < m_size.w);
    zaf_assert (c.y >= 0);
    zaf_assert (c.y < m_size.h);
    return static_cast<size_t> (c.y) * static_cast<size_t> (m_size.w)
           + static_cast<size_t> (c.x);
  }

  size m_size;
  std::vector<cell_t> m_cells;
  const style_manager &m_style_mgr;
};

// The style of the diagnostic colour NAME, parsed from its SGR sequence.
style get_style_from_color_cap_name (const char *name);

} // namespace text_art

#endif
