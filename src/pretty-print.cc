// The pretty printer and its output buffer: appending with line lengths,
// prefixes and word wrapping, escaping, taking the text out and flushing;
// and the format directives of pp_format in their three phases, with the
// OSC 8 hyperlinks of quoted text.

#include "pretty-print.h"

#include "diagnostic-color.h"
#include "diagnostic-core.h"
#include "intl.h"
#include "pretty-print-urlifier.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"
#include "vec.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <new>

// ---- Obstacks -------------------------------------------------------------

static void
grow_string (xobstack *ob, const char *s)
{
  xobstack_grow (ob, s, strlen (s));
}

// ---- Output buffer and printer --------------------------------------------

void *(*identifier_to_locale_alloc) (size_t) = xmalloc;
void (*identifier_to_locale_free) (void *) = free;

// Text goes to formatted_obstack at first. pp_format points obstack at chunk_obstack while it
// converts arguments and then back, so the same appending functions serve both areas.
output_buffer::output_buffer ()
  : obstack (&formatted_obstack), cur_chunk_array (nullptr), stream (stderr),
    line_length (0), flush_p (true)
{
  xobstack_begin (&formatted_obstack);
  xobstack_begin (&chunk_obstack);
  digit_buffer[0] = '\0';
}

output_buffer::~output_buffer ()
{
  xobstack_release (&chunk_obstack);
  xobstack_release (&formatted_obstack);
}

static output_buffer *
new_output_buffer ()
{
  // The object is built in memory from xcalloc, so it must not be ended with delete:
  // ~pretty_printer calls the destructor and then free.
  return new (xcalloc (1, sizeof (output_buffer))) output_buffer ();
}

// The line width wrapping uses: under the every-line rule a prefix always
// leaves at least 32 columns of text.
static void
apply_maximum_length_rule (pretty_printer *pp)
{
  // With a cutoff of 72 and a prefix of 50 characters, 22 columns would remain, so the limit
  // becomes 104 and the text gets 54. line_cutoff keeps the requested width, which lets the limit
  // be worked out again when the prefix changes.
  pp->maximum_length = pp->line_cutoff;
  if (pp->line_cutoff > 0
      && pp->prefixing_rule == DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE)
    {
      int prefix_len = pp->prefix ? static_cast<int> (strlen (pp->prefix)) : 0;
      if (pp->line_cutoff - prefix_len < 32)
        pp->maximum_length = pp->line_cutoff + 32;
    }
}

pretty_printer::pretty_printer (int maximum_length)
  : buffer (new_output_buffer ()), prefix (nullptr), padding (0),
    maximum_length (0), indent_skip (0),
    prefixing_rule (DIAGNOSTICS_SHOW_PREFIX_ONCE), line_cutoff (maximum_length),
    format_decoder (nullptr), post_pass (nullptr), emitted_prefix (false),
    need_newline (false), translate_identifiers (true), show_color (false),
    url_format (URL_FORMAT_NONE), skipping_null_url (false)
{
  apply_maximum_length_rule (this);
}

// A copy starts without a prefix and with an empty buffer of its own that writes to stderr,
// whatever stream the other printer uses. The post pass is cloned because each printer deletes its
// own, while the format decoder is shared as a pointer.
pretty_printer::pretty_printer (const pretty_printer &other)
  : buffer (new_output_buffer ()), prefix (nullptr), padding (other.padding),
    maximum_length (0), indent_skip (0), prefixing_rule (other.prefixing_rule),
    line_cutoff (other.maximum_length), format_decoder (other.format_decoder),
    post_pass (other.post_pass ? other.post_pass->clone () : nullptr),
    emitted_prefix (false), need_newline (other.need_newline),
    translate_identifiers (other.translate_identifiers),
    show_color (other.show_color), url_format (other.url_format),
    skipping_null_url (false)
{
  apply_maximum_length_rule (this);
}

pretty_printer::~pretty_printer ()
{
  delete post_pass;
  buffer->~output_buffer ();
  free (buffer);
  free (prefix);
}

pretty_printer *
pretty_printer::clone () const
{
  return new pretty_printer (*this);
}

// ---- Appending ------------------------------------------------------------

// Appends bytes without prefix or wrapping, keeping the line length.
static void
append_raw (pretty_printer *pp, const char *start, const char *end)
{
  if (start == end)
    return;
  output_buffer *buf = pp->buffer;
  size_t n = static_cast<size_t> (end - start);
  xobstack_grow_doubling (buf->obstack, start, n);
  // line_length counts bytes since the last newline, not screen columns: appending "ab", a newline
  // and "cd" sets it to 2 whatever it was before.
  const char *nl = static_cast<const char *> (memrchr (start, '\n', n));
  if (nl)
    buf->line_length = static_cast<int> (end - nl - 1);
  else
    buf->line_length += static_cast<int> (n);
}

void
pp_append_text (pretty_printer *pp, const char *start, const char *end)
{
  // A length of 0 marks the start of a line, the moment to print the prefix, and this happens even
  // for an empty text. When wrapping, leading spaces are dropped so that a broken line does not
  // begin with the blanks between two words.
  if (pp->buffer->line_length == 0)
    {
      pp_emit_prefix (pp);
      if (pp_wrapping_p (pp))
        while (start != end && *start == ' ')
          ++start;
    }
  append_raw (pp, start, end);
}

// The next line's prefix is not printed here but by the next pp_append_text, which sees
// line_length 0, so a final newline is not followed by a stray prefix.
void
pp_newline (pretty_printer *pp)
{
  xobstack_1grow (pp->buffer->obstack, '\n');
  pp->buffer->line_length = 0;
  pp->need_newline = false;
}

// Appends one byte, without the prefix that pp_append_text would print. Bytes of the form 10xxxxxx
// continue a UTF-8 character, so a line is not broken before them, and a space that meets a full
// line is replaced by the newline. A newline has to go through pp_newline, since here it would
// count as a column.
void
pp_character (pretty_printer *pp, int c)
{
  if (pp_wrapping_p (pp) && (c & 0xc0) != 0x80
      && pp_room_left_on_line (pp) <= 0)
    {
      pp_newline (pp);
      if (ISSPACE (c))
        return;
    }
  xobstack_1grow (pp->buffer->obstack, c);
  ++pp->buffer->line_length;
}

// Works word by word: a word is measured up to the next blank or newline and moved whole to a new
// line if it does not fit. Words are not split, so one longer than the line overruns it.
void
pp_append_wrapped (pretty_printer *pp, const char *start, const char *end)
{
  bool wrapping_line = pp_wrapping_p (pp);
  while (start != end)
    {
      const char *p = start;
      while (p != end && !ISBLANK (*p) && *p != '\n')
        ++p;
      // The test keeps one column free: with 5 columns left, a word of 4 bytes stays and a word of
      // 5 starts a new line.
      if (wrapping_line && p - start >= pp_room_left_on_line (pp))
        pp_newline (pp);
      pp_append_text (pp, start, p);
      start = p;
      if (start != end && ISBLANK (*start))
        {
          pp_space (pp);
          ++start;
        }
      if (start != end && *start == '\n')
        {
          pp_newline (pp);
          ++start;
        }
    }
}

void
pp_append_maybe_wrapped (pretty_printer *pp, const char *start,
                         const char *end)
{
  if (pp_wrapping_p (pp))
    pp_append_wrapped (pp, start, end);
  else
    pp_append_text (pp, start, end);
}

void
pp_string (pretty_printer *pp, const char *text)
{
  pp_append_maybe_wrapped (pp, text, text + strlen (text));
}

void
pp_unicode_character (pretty_printer *pp, unsigned c)
{
  char bytes[6];
  int n;
  if (c < 0x80)
    {
      bytes[0] = static_cast<char> (c);
      n = 1;
    }
  else
    {
      static const unsigned char lead[] = { 0, 0, 0xc0, 0xe0, 0xf0, 0xf8,
                                            0xfc };
      // For 0x20ac the tail collects 0xac and then 0x82, leaving 2, which fits the lead byte of a
      // three-byte sequence; the result is 0xe2 0x82 0xac. The tail is gathered last byte first
      // and so copied in reverse.
      char tail[5];
      int ntail = 0;
      // Peel 6 bits at a time until the rest fits the lead byte of a
      // sequence of ntail + 1 bytes, which holds 6 - ntail bits.
      do
        {
          tail[ntail++] = static_cast<char> (0x80 | (c & 0x3f));
          c >>= 6;
        }
      while (ntail < 5 && (c >> (6 - ntail)) != 0);
      n = ntail + 1;
      bytes[0] = static_cast<char> (lead[n] | c);
      for (int i = 0; i < ntail; ++i)
        bytes[1 + i] = tail[ntail - 1 - i];
    }
  append_raw (pp, bytes, bytes + n);
}

// Returns the number of bytes used, or 0 with *VALUE set to 0xffffffff if no valid character
// starts at P. LEN must not be 0. The five-byte and six-byte forms are accepted too, matching what
// pp_unicode_character can write.
int
decode_utf8_char (const unsigned char *p, size_t len, unsigned *value)
{
  zaf_assert (len != 0);
  unsigned c = p[0];
  if (c < 0x80)
    {
      *value = c;
      return 1;
    }
  // The leading one bits of the first byte give the sequence length. A count of 1 is a stray
  // continuation byte and one above 6 is no lead byte, so both reach the failure return, as does a
  // sequence cut off by LEN.
  size_t n = 0;
  for (unsigned t = c; t & 0x80; t <<= 1)
    ++n;
  if (n >= 2 && n <= 6 && n <= len)
    {
      // The mask keeps the 7 - n payload bits of the lead byte: 0xe2 0x82 0xac has n = 3, starts
      // with 2, becomes 0x82 after the second byte and 0x20ac after the third.
      unsigned ch = c & ((1u << (7 - n)) - 1);
      size_t i;
      for (i = 1; i < n; ++i)
        {
          if ((p[i] & 0xc0) != 0x80)
            break;
          ch = (ch << 6) | (p[i] & 0x3f);
        }
      // The smallest value that needs each length. It rejects overlong forms such as 0xc0 0x80,
      // which decodes to 0 although two bytes must hold at least 0x80; surrogate values are
      // refused as well.
      static const unsigned least[] = { 0, 0, 0x80, 0x800, 0x10000, 0x200000,
                                        0x4000000 };
      if (i == n && ch >= least[n] && !(ch >= 0xd800 && ch <= 0xdfff))
        {
          *value = ch;
          return static_cast<int> (n);
        }
    }
  *value = 0xffffffff;
  return 0;
}

// Calls EMIT (start, end) on each run of the LEN bytes of TEXT that print
// as they are, and on the "\xNN" of each byte between them that is
// neither printable nor part of a valid UTF-8 character.
template <typename F>
static void
for_each_escaped_piece (const char *text, size_t len, F emit)
{
  // For "a", a tab and "b", EMIT gets "a", "\x09" and "b". Runs may be empty, as between two bad
  // bytes, so EMIT has to accept start equal to end; an empty TEXT still yields one such call.
  const unsigned char *p = reinterpret_cast<const unsigned char *> (text);
  const unsigned char *end = p + len;
  const unsigned char *run = p;
  while (p < end)
    {
      if (ISPRINT (*p))
        {
          ++p;
          continue;
        }
      if (*p & 0x80)
        {
          unsigned value;
          int ulen = decode_utf8_char (p, static_cast<size_t> (end - p), &value);
          if (ulen > 0)
            {
              p += ulen;
              continue;
            }
        }
      emit (reinterpret_cast<const char *> (run),
            reinterpret_cast<const char *> (p));
      static const char hex[] = "0123456789abcdef";
      const char escaped[4] = { '\\', 'x', hex[*p >> 4], hex[*p & 0xf] };
      emit (escaped, escaped + sizeof escaped);
      run = ++p;
    }
  emit (reinterpret_cast<const char *> (run),
        reinterpret_cast<const char *> (end));
}

void
pp_append_escaped (pretty_printer *pp, const char *text, int n)
{
  // With an explicit count a NUL is ordinary data and comes out as "\x00".
  size_t len = n < 0 ? strlen (text) : static_cast<size_t> (n);
  for_each_escaped_piece (text, len, [pp] (const char *start, const char *end) {
    pp_append_maybe_wrapped (pp, start, end);
  });
}

void
pp_indent (pretty_printer *pp)
{
  for (int i = 0; i < pp->indent_skip; ++i)
    pp_space (pp);
}

void
pp_newline_indented (pretty_printer *pp, int n)
{
  // The change lasts: N is added to indent_skip, which later lines use too, and a negative N takes
  // back an earlier step. Printing the spaces at once makes line_length nonzero, so the prefix
  // code does not indent this line again.
  pp->indent_skip += n;
  pp_newline (pp);
  pp_indent (pp);
  pp->need_newline = false;
}

void
pp_space_if_padded (pretty_printer *pp)
{
  if (pp->padding)
    {
      pp_space (pp);
      pp->padding = 0;
    }
}

void
pp_separate_by (pretty_printer *pp, int c)
{
  pp_character (pp, c);
  pp_space (pp);
}

void
pp_start_quote (pretty_printer *pp, bool show_color)
{
  // The colour begins after the opening mark and pp_finish_quote ends it before the closing one,
  // so the marks stay uncoloured. split_format and quick_chunks::gather keep the same order.
  pp_string (pp, open_quote);
  pp_string (pp, colorize_start (show_color, "quote"));
}

void
pp_finish_quote (pretty_printer *pp, bool show_color)
{
  pp_string (pp, colorize_stop (show_color));
  pp_string (pp, close_quote);
}

void
pp_poly_integer (pretty_printer *pp, uint16_t value)
{
  pp_poly_integer (pp, static_cast<int64_t> (value));
}

void
pp_poly_integer (pretty_printer *pp, int64_t value)
{
  snprintf (pp->buffer->digit_buffer, sizeof pp->buffer->digit_buffer,
            "%lld", static_cast<long long> (value));
  pp_string (pp, pp->buffer->digit_buffer);
}

void
pp_poly_integer (pretty_printer *pp, uint64_t value)
{
  snprintf (pp->buffer->digit_buffer, sizeof pp->buffer->digit_buffer,
            "%llu", static_cast<unsigned long long> (value));
  pp_string (pp, pp->buffer->digit_buffer);
}

// ---- Prefixes and width ---------------------------------------------------

void
pp_set_prefix (pretty_printer *pp, char *prefix)
{
  // The printer takes ownership of PREFIX. The length rule is applied after the assignment because
  // it measures the new prefix, and clearing emitted_prefix lets the new one appear even if the
  // old one was already printed.
  free (pp->prefix);
  pp->prefix = prefix;
  apply_maximum_length_rule (pp);
  pp->emitted_prefix = false;
  pp->indent_skip = 0;
}

char *
pp_take_prefix (pretty_printer *pp)
{
  // Ownership passes to the caller; the member is cleared so that the destructor does not free the
  // string too.
  char *prefix = pp->prefix;
  pp->prefix = nullptr;
  return prefix;
}

void
pp_destroy_prefix (pretty_printer *pp)
{
  free (pp->prefix);
  pp->prefix = nullptr;
}

void
pp_set_line_maximum_length (pretty_printer *pp, int length)
{
  pp->line_cutoff = length;
  apply_maximum_length_rule (pp);
}

void
pp_emit_prefix (pretty_printer *pp)
{
  if (!pp->prefix)
    return;
  switch (pp->prefixing_rule)
    {
    case DIAGNOSTICS_SHOW_PREFIX_NEVER:
      return;
    case DIAGNOSTICS_SHOW_PREFIX_ONCE:
      // The first line of a message gets the prefix and raises indent_skip by 3; further lines
      // start with that indentation instead, three spaces if nothing else was added.
      if (pp->emitted_prefix)
        {
          pp_indent (pp);
          return;
        }
      pp->indent_skip += 3;
      break;
    case DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE:
      break;
    }
  // pp_append_text would call this function again while line_length is still 0, hence append_raw.
  append_raw (pp, pp->prefix, pp->prefix + strlen (pp->prefix));
  pp->emitted_prefix = true;
}

int
pp_room_left_on_line (const pretty_printer *pp)
{
  return pp->maximum_length - pp->buffer->line_length;
}

// ---- Taking the text out --------------------------------------------------

const char *
pp_formatted_text (pretty_printer *pp)
{
  // The NUL becomes part of the growing text, so anything appended afterwards would lie behind it;
  // the stream writers below print the result and then call pp_clear_output_area. The pointer
  // refers to the buffer itself and holds until the buffer changes.
  xobstack *ob = pp->buffer->obstack;
  xobstack_1grow (ob, '\0');
  return static_cast<const char *> (xobstack_base (ob));
}

const char *
pp_text_last_char (const pretty_printer *pp)
{
  xobstack *ob = pp->buffer->obstack;
  if (xobstack_size (ob) == 0)
    return nullptr;
  return static_cast<const char *> (xobstack_next_free (ob)) - 1;
}

void
pp_clear_output_area (pretty_printer *pp)
{
  xobstack *ob = pp->buffer->obstack;
  // Freeing back to the base drops the unfinished text, including a NUL added by
  // pp_formatted_text. The length is reset too, so that the next text starts a line and gets its
  // prefix.
  xobstack_free (ob, xobstack_base (ob));
  pp->buffer->line_length = 0;
}

void
pp_write_text_to_stream (pretty_printer *pp)
{
  fputs (pp_formatted_text (pp), pp->buffer->stream);
  pp_clear_output_area (pp);
}

void
pp_flush (pretty_printer *pp)
{
  // The prefix state is reset even if flush_p is false and the text stays in the buffer, so the
  // next text at a line start prints the prefix again.
  pp->emitted_prefix = false;
  pp->indent_skip = 0;
  if (pp->buffer->flush_p)
    {
      pp_write_text_to_stream (pp);
      fflush (pp->buffer->stream);
    }
}

void
pp_flush_always (pretty_printer *pp)
{
  pp->emitted_prefix = false;
  pp->indent_skip = 0;
  pp_write_text_to_stream (pp);
  fflush (pp->buffer->stream);
}

void
pp_newline_and_flush (pretty_printer *pp)
{
  pp_newline (pp);
  pp_flush (pp);
  pp->need_newline = false;
}

void
pp_write_text_as_dot_label_to_stream (pretty_printer *pp, bool for_record)
{
  const char *text = pp_formatted_text (pp);
  FILE *fp = pp->buffer->stream;
  for (const char *p = text; *p; ++p)
    switch (*p)
      {
      case '\n':
        // In a DOT label "\l" ends a left-justified line; the backslash and newline after it
        // continue the quoted string on the next source line.
        fputs ("\\l\\\n", fp);
        break;
      case '\\':
        zaf_assert (p[1] != '\0');
        [[fallthrough]];
      case '"':
        fputc ('\\', fp);
        fputc (*p, fp);
        break;
      case '|':
      case '{':
      case '}':
      case '<':
      case '>':
      case ' ':
        // These characters are special in the labels of record-shaped nodes, where they mark
        // fields, ports and spacing.
        if (for_record)
          fputc ('\\', fp);
        fputc (*p, fp);
        break;
      default:
        fputc (*p, fp);
        break;
      }
  pp_clear_output_area (pp);
}

void
pp_write_text_as_html_to_stream (pretty_printer *pp)
{
  const char *text = pp_formatted_text (pp);
  FILE *fp = pp->buffer->stream;
  for (const char *p = text; *p; ++p)
    switch (*p)
      {
      case '"':
        fputs ("&quot;", fp);
        break;
      case '&':
        fputs ("&amp;", fp);
        break;
      case '<':
        fputs ("&lt;", fp);
        break;
      case '>':
        fputs ("&gt;", fp);
        break;
      default:
        fputc (*p, fp);
        break;
      }
  pp_clear_output_area (pp);
}

// ---- Identifiers in the locale's character set ----------------------------

static char *
escape_bytes_octal (const char *ident, size_t len)
{
  // A byte grows to at most four characters, a backslash and three octal digits: 0xe9 becomes
  // "\351". The limit of 5 given to snprintf covers those four and its own NUL.
  char *ret = static_cast<char *> (identifier_to_locale_alloc (4 * len + 1));
  char *q = ret;
  for (size_t i = 0; i < len; ++i)
    {
      unsigned char c = static_cast<unsigned char> (ident[i]);
      if (c >= 0x20 && c <= 0x7e)
        *q++ = static_cast<char> (c);
      else
        q += snprintf (q, 5, "\\%03o", c);
    }
  *q = '\0';
  return ret;
}

// Converts IDENT from UTF-8 to the locale's encoding; null on failure.
static char *
convert_to_locale (const char *ident, size_t len)
{
  iconv_t cd = iconv_open (locale_encoding, "UTF-8");
  if (cd == reinterpret_cast<iconv_t> (-1))
    return nullptr;
  // Four bytes for each input byte is a first guess. If iconv reports E2BIG, the buffer is dropped
  // and the whole conversion starts over with twice the room.
  size_t size = 4 * len + 1;
  for (;;)
    {
      char *ret = static_cast<char *> (identifier_to_locale_alloc (size));
      char *inbuf = const_cast<char *> (ident);
      size_t inbytesleft = len;
      char *outbuf = ret;
      size_t outbytesleft = size - 1;
      // An earlier attempt may have left the descriptor in another shift state, so it is reset
      // before each one.
      iconv (cd, nullptr, nullptr, nullptr, nullptr);
      size_t conv = iconv (cd, &inbuf, &inbytesleft, &outbuf, &outbytesleft);
      if (conv == static_cast<size_t> (-1) && errno == E2BIG)
        {
          identifier_to_locale_free (ret);
          size *= 2;
          continue;
        }
      // A positive result counts characters that iconv converted irreversibly; they are refused
      // like errors, so the caller falls back to escapes that keep the exact value.
      if (conv != 0)
        {
          identifier_to_locale_free (ret);
          iconv_close (cd);
          return nullptr;
        }
      conv = iconv (cd, nullptr, nullptr, &outbuf, &outbytesleft);
      if (conv == static_cast<size_t> (-1))
        {
          identifier_to_locale_free (ret);
          if (errno == E2BIG)
            {
              size *= 2;
              continue;
            }
          iconv_close (cd);
          return nullptr;
        }
      *outbuf = '\0';
      iconv_close (cd);
      return ret;
    }
}

// Returns IDENT itself if it can be shown unchanged, otherwise a string from
// identifier_to_locale_alloc, so a caller must compare the pointers before releasing the result.
// Valid text is converted to the locale's encoding or, failing that, written with "\U" escapes.
const char *
identifier_for_locale (const char *ident)
{
  size_t len = strlen (ident);
  const unsigned char *p = reinterpret_cast<const unsigned char *> (ident);
  bool all_ascii = true;
  for (size_t i = 0; i < len;)
    {
      unsigned c;
      int n = decode_utf8_char (p + i, len - i, &c);
      // One undecodable byte or control character, including the range 0x7f to 0x9f, sends the
      // whole identifier to the octal form, not just the part concerned.
      if (n == 0 || c <= 0x1f || (c >= 0x7f && c <= 0x9f))
        return escape_bytes_octal (ident, len);
      if (c >= 0x80)
        all_ascii = false;
      i += static_cast<size_t> (n);
    }
  if (all_ascii || locale_utf8)
    return ident;

  if (locale_encoding)
    if (char *ret = convert_to_locale (ident, len))
      return ret;

  // A character outside ASCII is written as ten characters, such as "\U000000e9" for 0xe9, and
  // comes from at least two input bytes, so ten per input byte is ample.
  char *ret = static_cast<char *> (identifier_to_locale_alloc (10 * len + 1));
  char *q = ret;
  for (size_t i = 0; i < len;)
    {
      unsigned c;
      int n = decode_utf8_char (p + i, len - i, &c);
      if (n == 1)
        *q++ = static_cast<char> (c);
      else
        q += snprintf (q, 11, "\\U%08x", c);
      i += static_cast<size_t> (n);
    }
  *q = '\0';
  return ret;
}

// ---- Locations of a message ----------------------------------------------

location_t
text_info::get_location (unsigned index) const
{
  // Index 0 alone is looked up, and it needs a rich location; other indices give 0 without
  // touching m_richloc.
  if (index != 0)
    return 0;
  zaf_assert (m_richloc);
  return m_richloc->get_loc ();
}

void
text_info::set_location_at (unsigned index, location_t loc,
                            enum range_display_kind kind)
{
  zaf_assert (m_richloc);
  m_richloc->set_range (index, loc, kind);
}

// ---- Quote notes and hyperlinks of quoted text ----------------------------

namespace {

// A position in the chunks of one format: chunk index and byte offset.
struct quote_pos
{
  unsigned chunk_idx;
  unsigned byte_offset;

  static quote_pos unset () { return { UINT_MAX, UINT_MAX }; }
  bool is_set () const { return chunk_idx != UINT_MAX; }
};

// Covers the text between the quotes: start lies after the opening mark and colour, end before the
// closing ones. Each offset counts from the beginning of its own chunk.
struct quoted_run
{
  quote_pos start;
  quote_pos end;
};

} // namespace

// The quoted texts of one format run whose quotes lie in different chunks.
class quoting_info
{
public:
  quoting_info () = default;
  quoting_info (const quoting_info &) = delete;
  quoting_info &operator= (const quoting_info &) = delete;

  // Runs have to be added in text order and must not overlap, because handle_phase_3 walks them
  // with a single cursor.
  void add_run (quote_pos start, quote_pos end)
  {
    m_runs.safe_push ({ start, end });
  }
  bool has_runs () const { return !m_runs.is_empty (); }
  void handle_phase_3 (pretty_printer *pp, const urlifier &urlifier);

  // Where the last quote still open began; it is kept across chunks so that "%<" and "%>" can
  // stand on either side of a conversion.
  quote_pos m_last_open = quote_pos::unset ();

private:
  auto_vec<quoted_run> m_runs;
};

// Joins the chunks and links each run once its last chunk has arrived. With chunks "see '", "-O2"
// and "' now", the run starts at chunk 0, offset 5, and ends at chunk 2, offset 0; when chunk 2 is
// appended s is 8, so the bytes from 5 up to 8, "-O2", get the link.
void
quoting_info::handle_phase_3 (pretty_printer *pp, const urlifier &urlifier)
{
  xobstack combined = {};
  xobstack_begin (&combined);
  const char **chunks = pp->buffer->cur_chunk_array->chunks;
  unsigned cursor = 0;
  const unsigned num_runs = m_runs.length ();
  size_t run_start = 0;
  for (unsigned i = 0; chunks[i]; ++i)
    {
      size_t s = xobstack_size (&combined);
      grow_string (&combined, chunks[i]);
      if (cursor < num_runs && m_runs[cursor].end.chunk_idx == i)
        {
          size_t end = s + m_runs[cursor].end.byte_offset;
          size_t new_end
            = urlify_quoted_string (pp, &combined, &urlifier, run_start, end);
          zaf_assert (new_end >= end);
          // The link made the joined text longer, so the base of this chunk moves by the same
          // amount; a run that starts later in the chunk would otherwise be placed too early.
          s += new_end - end;
          ++cursor;
        }
      // Tested after the end, since one chunk can close a run and open the next, as the middle
      // text of "%<%s%> or %<%s%>" does.
      if (cursor < num_runs && m_runs[cursor].start.chunk_idx == i)
        run_start = s + m_runs[cursor].start.byte_offset;
    }
  const char *text = static_cast<const char *> (xobstack_base (&combined));
  pp_append_maybe_wrapped (pp, text, text + xobstack_size (&combined));
  xobstack_release (&combined);
}

static quoting_info *
get_quoting_info (chunk_record *record)
{
  if (!record->quotes)
    record->quotes = new quoting_info ();
  return record->quotes;
}

static void
note_quote_start (output_buffer *buffer, unsigned chunk_idx,
                  const urlifier *urlifier)
{
  if (!urlifier)
    return;
  quoting_info *quotes = get_quoting_info (buffer->cur_chunk_array);
  // The size of the unfinished object is the offset in the chunk being built. A second opening
  // quote replaces the position of an unclosed one.
  quotes->m_last_open
    = { chunk_idx,
        static_cast<unsigned> (xobstack_size (&buffer->chunk_obstack)) };
}

static void
note_quote_end (pretty_printer *pp, output_buffer *buffer, unsigned chunk_idx,
                const urlifier *urlifier)
{
  if (!urlifier)
    return;
  quoting_info *quotes = get_quoting_info (buffer->cur_chunk_array);
  // A close without an open quote links nothing.
  if (!quotes->m_last_open.is_set ())
    return;
  size_t size = xobstack_size (&buffer->chunk_obstack);
  // With both quotes in one chunk the link is made at once, while the chunk is still open.
  // Otherwise the text between them is unknown until phase 2 has filled it in, and the run waits
  // for handle_phase_3.
  if (quotes->m_last_open.chunk_idx == chunk_idx)
    urlify_quoted_string (pp, &buffer->chunk_obstack, urlifier,
                          quotes->m_last_open.byte_offset, size);
  else
    quotes->add_run (quotes->m_last_open,
                     { chunk_idx, static_cast<unsigned> (size) });
  quotes->m_last_open = quote_pos::unset ();
}

// Wraps the bytes from START up to END of the unfinished object in an OSC 8 link and returns the
// offset after the link, or END itself if nothing changes. For the text "ab" at 0, the URL "u" and
// the BEL format, the parts take 5 + 1 + 1 + 2 + 6 bytes and the result is 15.
size_t
urlify_quoted_string (pretty_printer *pp, xobstack *obstack,
                      const urlifier *urlifier, size_t start, size_t end)
{
  if (pp->url_format == URL_FORMAT_NONE || !urlifier || start == end)
    return end;
  const char *base = static_cast<const char *> (xobstack_base (obstack));
  char *url = urlifier->url_for_quoted_text (base + start, end - start);
  if (!url)
    return end;

  size_t total = xobstack_size (obstack);
  // The link is built in place, so everything from START on is copied out first and the object cut
  // back; the text behind END follows again after the link.
  size_t copy_len = total - start;
  char *copy = static_cast<char *> (xmemdup (base + start, copy_len,
                                             copy_len + 1));
  xobstack_blank (obstack, -static_cast<ptrdiff_t> (copy_len));

  xobstack_grow (obstack, "\33]8;;", 5);
  grow_string (obstack, url);
  switch (pp->url_format)
    {
    case URL_FORMAT_ST:
      xobstack_grow (obstack, "\33\\", 2);
      break;
    case URL_FORMAT_BEL:
      xobstack_1grow (obstack, '\a');
      break;
    default:
      zaf_unreachable ();
    }
  xobstack_grow (obstack, copy, end - start);
  grow_string (obstack, get_end_url_string (pp));
  size_t new_end = xobstack_size (obstack);
  xobstack_grow (obstack, copy + (end - start), total - end);
  free (copy);
  free (url);
  return new_end;
}

// ---- Hyperlinks -----------------------------------------------------------

void
pp_begin_url (pretty_printer *pp, const char *url)
{
  // A null URL prints nothing and sets a flag that makes pp_end_url leave out the closing
  // sequence. The flag is a single bool, so links must not be nested.
  if (!url)
    {
      pp->skipping_null_url = true;
      return;
    }
  switch (pp->url_format)
    {
    case URL_FORMAT_NONE:
      break;
    case URL_FORMAT_ST:
      pp_string (pp, "\33]8;;");
      pp_string (pp, url);
      pp_string (pp, "\33\\");
      break;
    case URL_FORMAT_BEL:
      pp_string (pp, "\33]8;;");
      pp_string (pp, url);
      pp_string (pp, "\a");
      break;
    default:
      zaf_unreachable ();
    }
}

// An OSC 8 sequence with an empty URL closes a link. With links off the result is an empty string,
// so callers can append it without a test.
const char *
get_end_url_string (pretty_printer *pp)
{
  switch (pp->url_format)
    {
    case URL_FORMAT_NONE:
      return "";
    case URL_FORMAT_ST:
      return "\33]8;;\33\\";
    case URL_FORMAT_BEL:
      return "\33]8;;\a";
    default:
      zaf_unreachable ();
    }
}

void
pp_end_url (pretty_printer *pp)
{
  if (pp->skipping_null_url)
    {
      pp->skipping_null_url = false;
      return;
    }
  if (pp->url_format != URL_FORMAT_NONE)
    {
      const char *end = get_end_url_string (pp);
      pp_append_maybe_wrapped (pp, end, end + strlen (end));
    }
}

// ---- pp_format ------------------------------------------------------------

// Malformed formats are programming errors; they are reported as failures
// of pp_format whichever phase finds them.
#define format_assert(EXPR)                                                  \
  ((void) (!(EXPR) ? fancy_abort (__FILE__, __LINE__, "pp_format"), 0 : 0))

// Closes the current chunk, which gives it a fixed address in the chunk area. The counter is
// raised here, so after the call *CHUNK is the number of the chunk to be filled next.
static void
end_chunk (xobstack *co, chunk_record *record, unsigned *chunk)
{
  xobstack_1grow (co, '\0');
  format_assert (*chunk < PP_MAX_CHUNKS);
  record->chunks[(*chunk)++] = static_cast<const char *> (xobstack_finish (co));
}

// Reads a decimal argument number and its "$" at *P.
static unsigned
read_arg_number (const char **p)
{
  char *end;
  unsigned long n = strtoul (*p, &end, 10);
  format_assert (*end == '$');
  format_assert (n >= 1 && n <= PP_NL_ARGMAX);
  *p = end + 1;
  return static_cast<unsigned> (n);
}

// Phase 1: splits the format into chunks in the chunk area and points
// ARGS at the chunk of the conversion that takes each argument.
static void
split_format (pretty_printer *pp, text_info *text, const urlifier *urlifier,
              chunk_record *record, const char **args[PP_NL_ARGMAX])
{
  // Literal text and directives without an argument collect in one chunk until a conversion closes
  // it. "%qs at %d" gives "", "qs", " at " and "d", then a null; args[0] points at chunk 1 and
  // args[1] at chunk 3, and phase 2 replaces their directive letters with the converted text.
  output_buffer *buffer = pp->buffer;
  xobstack *co = &buffer->chunk_obstack;
  unsigned chunk = 0;
  unsigned next_arg = 0;
  bool any_numbered = false;
  bool any_unnumbered = false;
  // How many arguments are set, and one more than the highest.
  unsigned set = 0, last = 0;
  auto note_argument = [&] (unsigned idx) {
    ++set;
    if (idx + 1 > last)
      last = idx + 1;
  };

  const char *p = text->format_spec;
  for (;;)
    {
      const char *run = p;
      p = strchrnul (p, '%');
      xobstack_grow (co, run, static_cast<size_t> (p - run));
      if (*p == '\0')
        break;

      switch (*++p)
        {
        case '\0':
          format_assert (false);
          break;
        case '%':
          xobstack_1grow (co, '%');
          ++p;
          continue;
        case '<':
          grow_string (co, open_quote);
          grow_string (co, colorize_start (pp->show_color, "quote"));
          // Noted after the mark and the colour so that the link covers just the quoted text; "%>"
          // is noted before its colour stop for the same reason.
          note_quote_start (buffer, chunk, urlifier);
          ++p;
          continue;
        case '>':
          note_quote_end (pp, buffer, chunk, urlifier);
          grow_string (co, colorize_stop (pp->show_color));
          grow_string (co, close_quote);
          ++p;
          continue;
        case '\'':
          grow_string (co, close_quote);
          ++p;
          continue;
        case '}':
          grow_string (co, get_end_url_string (pp));
          ++p;
          continue;
        case 'R':
          grow_string (co, colorize_stop (pp->show_color));
          ++p;
          continue;
        case 'm':
          grow_string (co, xstrerror (text->err_no));
          ++p;
          continue;
        default:
          break;
        }

      // A conversion: it gets a chunk of its own.
      end_chunk (co, record, &chunk);
      format_assert (chunk < PP_MAX_CHUNKS);

      unsigned argidx;
      if (ISDIGIT (*p))
        {
          format_assert (!any_unnumbered);
          any_numbered = true;
          argidx = read_arg_number (&p) - 1;
        }
      else
        {
          // next_arg takes no notice of numbered arguments, so the two styles cannot be mixed in
          // one format.
          format_assert (!any_numbered);
          any_unnumbered = true;
          argidx = next_arg++;
        }
      // A slot already set means that an argument is used twice, which a single pass over the
      // va_list cannot serve.
      format_assert (argidx < PP_NL_ARGMAX && !args[argidx]);
      args[argidx] = &record->chunks[chunk];
      note_argument (argidx);

      while (*p != '\0' && strchr ("qwlzt+#", *p))
        xobstack_1grow (co, *p++);
      format_assert (*p != '\0');
      if (*p == '.')
        {
          xobstack_1grow (co, *p++);
          if (ISDIGIT (*p))
            {
              while (ISDIGIT (*p))
                xobstack_1grow (co, *p++);
            }
          else
            {
              format_assert (*p == '*');
              xobstack_1grow (co, *p++);
              unsigned precidx;
              if (ISDIGIT (*p))
                {
                  // "%M$.*N$s": the precision is argument N = M - 1.
                  format_assert (any_numbered);
                  unsigned n = read_arg_number (&p);
                  format_assert (n == argidx);
                  precidx = n - 1;
                }
              else
                {
                  format_assert (!any_numbered);
                  precidx = next_arg++;
                }
              format_assert (precidx < PP_NL_ARGMAX && !args[precidx]);
              // For "%.*s" two arguments point at the same chunk, the length and the string;
              // convert_arguments recognises the pair by that.
              args[precidx] = &record->chunks[chunk];
              note_argument (precidx);
            }
          format_assert (*p == 's');
        }
      xobstack_1grow (co, *p++);

      // A conversion at the end of the format leaves its chunk to the common close below, so no
      // empty chunk follows it.
      if (*p == '\0')
        break;
      end_chunk (co, record, &chunk);
    }
  end_chunk (co, record, &chunk);
  record->chunks[chunk] = nullptr;

  // Arguments are taken in number order, so a gap would misread them; no
  // argument is set twice, so there is none when they fill 0 to the last.
  format_assert (set == last);
}

// Prints FMT with one argument into the digit buffer and appends it; a
// text too long for the buffer (a huge "%f") gets a heap buffer instead.
template <typename T>
static void
pp_scalar (pretty_printer *pp, const char *fmt, T value)
{
  char *digits = pp->buffer->digit_buffer;
  int n = snprintf (digits, sizeof pp->buffer->digit_buffer, fmt, value);
  // snprintf returns the length it needed without the NUL, so a result equal to the buffer size
  // already means a truncated text.
  if (n >= 0 && static_cast<size_t> (n) >= sizeof pp->buffer->digit_buffer)
    {
      char *big = static_cast<char *> (xmalloc (static_cast<size_t> (n) + 1));
      snprintf (big, static_cast<size_t> (n) + 1, fmt, value);
      pp_string (pp, big);
      free (big);
      return;
    }
  pp_string (pp, digits);
}


// PRECISION encodes the length modifiers as convert_arguments sets it: 0 for none, 1 for l, 2 for
// ll, 3 for z and 4 for t. It has to match the type the caller passed, since va_arg reads by it.
static void
format_unsigned (pretty_printer *pp, va_list *ap, char conv, int precision,
                 bool wide)
{
  char fmt[8] = "%";
  char *f = fmt + 1;
  if (wide)
    {
      // Wide hexadecimal values carry "0x" through the # flag, so 255 prints as "0xff"; the other
      // widths print it as "ff".
      if (conv == 'x')
        *f++ = '#';
      *f++ = 'l';
      *f++ = 'l';
      *f++ = conv;
      *f = '\0';
      pp_scalar (pp, fmt, static_cast<unsigned long long> (va_arg (*ap, uint64_t)));
      return;
    }
  switch (precision)
    {
    case 0:
      *f++ = conv;
      *f = '\0';
      pp_scalar (pp, fmt, va_arg (*ap, unsigned));
      break;
    case 1:
      *f++ = 'l';
      *f++ = conv;
      *f = '\0';
      pp_scalar (pp, fmt, va_arg (*ap, unsigned long));
      break;
    case 2:
      *f++ = 'l';
      *f++ = 'l';
      *f++ = conv;
      *f = '\0';
      pp_scalar (pp, fmt, va_arg (*ap, unsigned long long));
      break;
    case 3:
      *f++ = 'z';
      *f++ = conv;
      *f = '\0';
      pp_scalar (pp, fmt, va_arg (*ap, size_t));
      break;
    case 4:
      // The unsigned type of ptrdiff_t's size.
      *f++ = 'z';
      *f++ = conv;
      *f = '\0';
      pp_scalar (pp, fmt, static_cast<size_t> (va_arg (*ap, ptrdiff_t)));
      break;
    }
}


// Writes V in decimal, as "%lld" prints it, into the bytes before END and
// a NUL at END; returns the start.
static const char *
decimal_digits (char *end, long long v)
{
  // The digits are made from the last to the first, and the do loop gives "0" for zero. END needs
  // 20 bytes before it for the longest result, the minimum of a 64-bit long long with its sign.
  char *p = end;
  *p = '\0';
  // Negating in unsigned arithmetic is defined for the minimum value too, whose positive
  // counterpart long long cannot hold.
  unsigned long long u = v < 0 ? 0 - static_cast<unsigned long long> (v)
                               : static_cast<unsigned long long> (v);
  do
    *--p = static_cast<char> ('0' + u % 10);
  while ((u /= 10) != 0);
  if (v < 0)
    *--p = '-';
  return p;
}

static void
pp_decimal (pretty_printer *pp, long long v)
{
  char digits[24];
  char *end = digits + sizeof digits - 1;
  const char *start = decimal_digits (end, v);
  pp_append_maybe_wrapped (pp, start, end);
}

static void
format_signed (pretty_printer *pp, va_list *ap, int precision, bool wide)
{
  if (wide)
    {
      pp_decimal (pp, static_cast<long long> (va_arg (*ap, int64_t)));
      return;
    }
  switch (precision)
    {
    case 0:
      pp_decimal (pp, va_arg (*ap, int));
      break;
    case 1:
      pp_decimal (pp, va_arg (*ap, long));
      break;
    case 2:
      pp_decimal (pp, va_arg (*ap, long long));
      break;
    case 3:
      pp_decimal (pp, va_arg (*ap, ssize_t));
      break;
    case 4:
      pp_decimal (pp, va_arg (*ap, ptrdiff_t));
      break;
    }
}

// Phase 2: converts the arguments in number order, each into the chunk of
// its conversion.
static void
convert_arguments (pretty_printer *pp, text_info *text,
                   const urlifier *urlifier, chunk_record *record,
                   const char **args[PP_NL_ARGMAX])
{
  output_buffer *buffer = pp->buffer;
  xobstack *co = &buffer->chunk_obstack;
  // Output is already directed at the chunk area, so the printing calls below grow a new chunk
  // there while p still reads the directive in its old one. The va_list can be read forwards once,
  // which is why the order is by argument number.
  va_list *ap = text->args_ptr;

  for (unsigned argno = 0; argno < PP_NL_ARGMAX && args[argno]; ++argno)
    {
      const char **slot = args[argno];
      unsigned chunk_idx = static_cast<unsigned> (slot - record->chunks);
      const char *p = *slot;
      bool quote = false, wide = false, plus = false, hash = false;
      int precision = 0;

      // A continue inside the switch moves on to the next modifier; the first other character
      // leaves both the switch and the loop. The assertions refuse repeated letters, except "ll",
      // and mixtures such as "lz".
      for (;; ++p)
        {
          switch (*p)
            {
            case 'q':
              format_assert (!quote);
              quote = true;
              continue;
            case '+':
              format_assert (!plus);
              plus = true;
              continue;
            case '#':
              format_assert (!hash);
              hash = true;
              continue;
            case 'w':
              format_assert (!wide);
              wide = true;
              continue;
            case 'z':
              format_assert (precision == 0);
              precision = 3;
              continue;
            case 't':
              format_assert (precision == 0);
              precision = 4;
              continue;
            case 'l':
              format_assert (precision < 2);
              ++precision;
              continue;
            default:
              break;
            }
          break;
        }
      format_assert (!wide || precision == 0);

      if (quote)
        {
          pp_start_quote (pp, pp->show_color);
          note_quote_start (buffer, chunk_idx, urlifier);
        }

      switch (*p)
        {
        case 'r':
          pp_string (pp, colorize_start (pp->show_color,
                                         va_arg (*ap, const char *)));
          break;

        case 'c':
          {
            int chr = va_arg (*ap, int);
            // A quoted NUL becomes "\x00" here instead of ending the chunk's string early.
            if (quote && !ISPRINT (chr))
              {
                char byte = static_cast<char> (chr);
                pp_append_escaped (pp, &byte, 1);
              }
            else
              pp_character (pp, chr);
          }
          break;

        case 'd':
        case 'i':
          format_signed (pp, ap, precision, wide);
          break;

        case 'o':
        case 'u':
        case 'x':
          format_unsigned (pp, ap, *p, precision, wide);
          break;

        case 's':
          if (quote)
            pp_append_escaped (pp, va_arg (*ap, const char *));
          else
            pp_string (pp, va_arg (*ap, const char *));
          break;

        case 'p':
          pp_scalar (pp, "%p", va_arg (*ap, void *));
          break;

        case 'f':
          pp_scalar (pp, "%f", va_arg (*ap, double));
          break;

        case 'Z':
          {
            int *values = va_arg (*ap, int *);
            unsigned count = va_arg (*ap, unsigned);
            for (unsigned i = 0; i < count; ++i)
              {
                pp_scalar (pp, "%i", values[i]);
                if (i + 1 < count)
                  {
                    pp_comma (pp);
                    pp_space (pp);
                  }
              }
          }
          break;

        case '.':
          {
            ++p;
            int n;
            if (*p == '*')
              {
                ++p;
                n = va_arg (*ap, int);
                // The string is the next argument, of the same chunk.
                format_assert (argno + 1 < PP_NL_ARGMAX
                               && args[argno + 1] == slot);
                // The length used up one argument, and the loop must not visit the string's entry
                // again, since it points at this same slot.
                ++argno;
              }
            else
              {
                n = 0;
                while (ISDIGIT (*p))
                  n = n * 10 + (*p++ - '0');
              }
            format_assert (*p == 's');
            const char *s = va_arg (*ap, const char *);
            // strnlen stops at the given length, so S needs no NUL if it is at least that long; a
            // negative length takes the whole string.
            size_t len = n < 0 ? strlen (s) : strnlen (s, static_cast<size_t> (n));
            pp_append_text (pp, s, s + len);
          }
          break;

        case '@':
          {
            diagnostic_event_id_t *id = va_arg (*ap, diagnostic_event_id_t *);
            // Event ids count from 0 and are shown from 1, so id 0 prints "(1)"; the value -1 is
            // refused.
            format_assert (*id != -1);
            pp_string (pp, colorize_start (pp->show_color, "path"));
            pp_character (pp, '(');
            pp_scalar (pp, "%d", *id + 1);
            pp_character (pp, ')');
            pp_string (pp, colorize_stop (pp->show_color));
          }
          break;

        case '{':
          pp_begin_url (pp, va_arg (*ap, const char *));
          break;

        default:
          {
            // Other letters belong to the printer's decoder, which must return true for one it
            // handled. It gets the address of quote and can thereby decide whether the closing
            // mark below is printed.
            format_assert (pp->format_decoder);
            bool ok = pp->format_decoder (pp, text, p, precision, wide, plus,
                                          hash, &quote, slot);
            format_assert (ok);
          }
          break;
        }

      if (quote)
        {
          note_quote_end (pp, buffer, chunk_idx, urlifier);
          pp_finish_quote (pp, pp->show_color);
        }

      // Finishing the object here gives this argument its own string; the slot then stops naming
      // the directive and names the result.
      xobstack_1grow (co, '\0');
      *slot = static_cast<const char *> (xobstack_finish (co));
    }
}

void
pp_format (pretty_printer *pp, text_info *text, const urlifier *urlifier)
{
  output_buffer *buffer = pp->buffer;
  // The record is allocated before its chunks, so freeing it later releases them as well. prev
  // links it to a format still waiting for output, which makes the pending formats a stack.
  chunk_record *record = static_cast<chunk_record *> (
    xobstack_alloc (&buffer->chunk_obstack, sizeof (chunk_record)));
  record->prev = buffer->cur_chunk_array;
  record->quotes = nullptr;
  buffer->cur_chunk_array = record;

  const char **args[PP_NL_ARGMAX] = {};
  split_format (pp, text, urlifier, record, args);

  buffer->obstack = &buffer->chunk_obstack;
  int old_line_length = buffer->line_length;
  diagnostic_prefixing_rule_t old_rule = pp->prefixing_rule;
  int old_cutoff = pp->line_cutoff;
  // Chunks are not laid out yet: prefixes and line breaks depend on where the text lands, which is
  // settled when pp_output_formatted_text appends it. The old settings are put back below, as is
  // line_length, which the conversions change.
  pp->prefixing_rule = DIAGNOSTICS_SHOW_PREFIX_NEVER;
  pp->line_cutoff = 0;

  convert_arguments (pp, text, urlifier, record, args);

  // Runs while obstack still points at the chunk area and the record is current, so the pass comes
  // after the conversions but before the output.
  if (pp->post_pass)
    pp->post_pass->apply (pp);

  buffer->obstack = &buffer->formatted_obstack;
  buffer->line_length = old_line_length;
  pp->prefixing_rule = old_rule;
  pp->line_cutoff = old_cutoff;
  pp->emitted_prefix = false;
  pp->indent_skip = 0;
}

void
pp_output_formatted_text (pretty_printer *pp, const urlifier *urlifier)
{
  output_buffer *buffer = pp->buffer;
  chunk_record *record = buffer->cur_chunk_array;
  // pp_format must have come first and finished, which leaves a record and points the output back
  // at the formatted area.
  zaf_assert (buffer->obstack == &buffer->formatted_obstack);
  zaf_assert (record);

  // Joining the chunks is needed just for quotes that span several of them; links inside one chunk
  // are already in its text.
  if (urlifier && pp->url_format != URL_FORMAT_NONE && record->quotes
      && record->quotes->has_runs ())
    record->quotes->handle_phase_3 (pp, *urlifier);
  else
    for (unsigned i = 0; record->chunks[i]; ++i)
      pp_string (pp, record->chunks[i]);

  // The quotes live on the heap and prev lies in the record, so both are dealt with before the
  // record's memory goes. The format that was pending before becomes current again.
  delete record->quotes;
  buffer->cur_chunk_array = record->prev;
  xobstack_free (&buffer->chunk_obstack, record);
}

void
pp_format_verbatim (pretty_printer *pp, text_info *text)
{
  // The settings stay changed over both steps: pp_format restores the values it found, and those
  // are the ones the output step then uses.
  diagnostic_prefixing_rule_t old_rule = pp->prefixing_rule;
  int old_cutoff = pp->line_cutoff;
  pp->prefixing_rule = DIAGNOSTICS_SHOW_PREFIX_NEVER;
  pp->line_cutoff = 0;
  pp_format (pp, text);
  pp_output_formatted_text (pp);
  pp->prefixing_rule = old_rule;
  pp->line_cutoff = old_cutoff;
}

// ---- The quick path of pp_printf -----------------------------------------

namespace {

// The chunks pp_format would make of a format of plain text, quotes and
// "%s", "%qs", "%d" or "%i", gathered in a fixed block; anything else, or
// more text than the block holds, sends the format the general way.
class quick_chunks
{
public:
  bool gather (pretty_printer *pp, const char *format, va_list *ap,
               int err_no);
  // Appends the chunks as pp_output_formatted_text does.
  void output (pretty_printer *pp) const;

private:
  void add (const char *text, size_t n)
  {
    // m_len does not exceed the block size, so the subtraction cannot wrap. m_full stays set once
    // raised, and gather reports it at the end.
    if (n > sizeof m_text - m_len)
      {
        m_full = true;
        return;
      }
    memcpy (m_text + m_len, text, n);
    m_len += n;
  }
  // Mostly short or empty: quotes, colours, arguments.
  void add (const char *text)
  {
    for (; *text; ++text)
      {
        if (m_len == sizeof m_text)
          {
            m_full = true;
            return;
          }
        m_text[m_len++] = *text;
      }
  }
  void end_chunk ()
  {
    if (m_count == PP_MAX_CHUNKS)
      m_full = true;
    else
      m_ends[m_count++] = m_len;
  }

  char m_text[512];
  size_t m_len = 0;
  // Chunk i runs from the end of chunk i - 1, or from 0 for the first, up to m_ends[i]; no NULs
  // are stored between them.
  size_t m_ends[PP_MAX_CHUNKS];
  unsigned m_count = 0;
  bool m_full = false;
};

bool
quick_chunks::gather (pretty_printer *pp, const char *format, va_list *ap,
                      int err_no)
{
  // Does the work of split_format and convert_arguments in a single pass, so its chunk borders
  // have to stay the same as theirs. "%s: %d" with "x" and 5 fills m_text with "x: 5" and m_ends
  // with 0, 1, 3 and 4.
  unsigned conversions = 0;
  const char *p = format;
  for (;;)
    {
      const char *run = p;
      p = strchrnul (p, '%');
      add (run, static_cast<size_t> (p - run));
      if (*p == '\0')
        break;
      switch (*++p)
        {
        case '%':
          add ("%", 1);
          ++p;
          continue;
        case '<':
          add (open_quote);
          add (colorize_start (pp->show_color, "quote"));
          ++p;
          continue;
        case '>':
          add (colorize_stop (pp->show_color));
          add (close_quote);
          ++p;
          continue;
        case '\'':
          add (close_quote);
          ++p;
          continue;
        case '}':
          add (get_end_url_string (pp));
          ++p;
          continue;
        case 'R':
          add (colorize_stop (pp->show_color));
          ++p;
          continue;
        case 'm':
          add (xstrerror (err_no));
          ++p;
          continue;
        default:
          break;
        }

      // Other conversions, modifiers and argument numbers end the quick way here, as does a lone
      // "%" at the end, which the general path then reports.
      bool quote = *p == 'q';
      p += quote;
      if ((*p != 's' && *p != 'd' && *p != 'i')
          || ++conversions > PP_NL_ARGMAX)
        return false;
      end_chunk ();
      if (quote)
        {
          add (open_quote);
          add (colorize_start (pp->show_color, "quote"));
        }
      if (*p == 's')
        {
          const char *arg = va_arg (*ap, const char *);
          if (quote)
            for_each_escaped_piece (arg, strlen (arg),
                                    [this] (const char *start, const char *end) {
                                      add (start, static_cast<size_t> (end - start));
                                    });
          else
            add (arg);
        }
      else
        {
          char digits[24];
          add (decimal_digits (digits + sizeof digits - 1, va_arg (*ap, int)));
        }
      if (quote)
        {
          add (colorize_stop (pp->show_color));
          add (close_quote);
        }
      if (*++p == '\0')
        break;
      end_chunk ();
    }
  end_chunk ();
  return !m_full;
}

void
quick_chunks::output (pretty_printer *pp) const
{
  // What pp_format leaves behind.
  pp->emitted_prefix = false;
  pp->indent_skip = 0;
  // Without a prefix or wrapping, each chunk is appended as it is.
  if (!pp->prefix && !pp_wrapping_p (pp))
    {
      pp_append_text (pp, m_text, m_text + m_len);
      return;
    }
  // Chunks are appended one by one because wrapping measures a word within one call; joining them
  // could break lines in other places than the general path does.
  size_t start = 0;
  for (unsigned i = 0; i < m_count; ++i)
    {
      pp_append_maybe_wrapped (pp, m_text + start, m_text + m_ends[i]);
      start = m_ends[i];
    }
}

} // namespace

// Prints FORMAT with the arguments of AP the quick way when it can; AP
// itself is left as it was.
static bool
printed_quickly (pretty_printer *pp, const char *format, va_list *ap,
                 int err_no)
{
  output_buffer *buffer = pp->buffer;
  // A post pass expects the chunks in a record, and quick output is meant for the formatted area
  // alone, not for a chunk that phase 2 is building.
  if (pp->post_pass || buffer->obstack != &buffer->formatted_obstack)
    return false;
  quick_chunks chunks;
  va_list args;
  // The arguments are read from a copy, so that after a false result the general path can read
  // them from the beginning.
  va_copy (args, *ap);
  bool ok = chunks.gather (pp, format, &args, err_no);
  va_end (args);
  if (ok)
    chunks.output (pp);
  return ok;
}

void
pp_printf (pretty_printer *pp, const char *format, ...)
{
  va_list ap;
  va_start (ap, format);
  // Saved before the printing calls, which may change errno before "%m" is reached.
  int err_no = errno;
  if (!printed_quickly (pp, format, &ap, err_no))
    {
      text_info text (format, &ap, err_no);
      pp_format (pp, &text);
      pp_output_formatted_text (pp);
    }
  va_end (ap);
}

void
pp_verbatim (pretty_printer *pp, const char *format, ...)
{
  va_list ap;
  va_start (ap, format);
  int err_no = errno;
  diagnostic_prefixing_rule_t old_rule = pp->prefixing_rule;
  int old_cutoff = pp->line_cutoff;
  pp->prefixing_rule = DIAGNOSTICS_SHOW_PREFIX_NEVER;
  pp->line_cutoff = 0;
  bool quick = printed_quickly (pp, format, &ap, err_no);
  // The settings are restored before the general path because pp_format_verbatim saves and changes
  // them itself.
  pp->prefixing_rule = old_rule;
  pp->line_cutoff = old_cutoff;
  if (!quick)
    {
      text_info text (format, &ap, err_no);
      pp_format_verbatim (pp, &text);
    }
  va_end (ap);
}
