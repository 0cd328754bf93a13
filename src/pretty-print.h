// The pretty printer: the text formatter beneath every output of the
// diagnostics.  Text is appended to an output buffer that knows the length
// of the current line, can emit a prefix at line starts and break lines at
// word boundaries, and is taken out as one string or flushed to a stream.
// The format directives (pp_format, pp_printf) are declared here as well.

#ifndef ZAF_PRETTY_PRINT_H
#define ZAF_PRETTY_PRINT_H

#include "diagnostic-url.h"
#include "dorize/line-map.h"
#include "dorize/rich-location.h"
#include "xobstack.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

class pretty_printer;
class quoting_info;
class urlifier;

// ---- Messages being formatted ---------------------------------------------

// One message being formatted, a stack object of its caller.
struct text_info
{
  text_info () = default;
  text_info (const char *format_spec, va_list *args_ptr, int err_no,
             void **data = nullptr, rich_location *rich_loc = nullptr)
    : format_spec (format_spec), args_ptr (args_ptr), err_no (err_no),
      x_data (data), m_richloc (rich_loc)
  {
  }

  // The primary location of the rich location for INDEX 0, else the
  // unknown location.
  location_t get_location (unsigned index) const;
  void set_location_at (unsigned index, location_t loc,
                        enum range_display_kind kind);

  // The (already translated) format string.
  const char *format_spec = nullptr;
  // The caller's arguments, consumed by the conversions.
  va_list *args_ptr = nullptr;
  // errno when the message was started; printed by "%m".
  int err_no = 0;
  void **x_data = nullptr;
  rich_location *m_richloc = nullptr;
};

// The argument of "%@": a diagnostic event id, -1 when unknown.
typedef int32_t diagnostic_event_id_t;

// Most arguments and chunks one format may have.
const int PP_NL_ARGMAX = 30;
const int PP_MAX_CHUNKS = 60;

// One level of formatting, allocated in the chunk area; a format run
// inside another (from a format decoder) pushes a further record.
struct chunk_record
{
  chunk_record *prev;
  const char *chunks[PP_MAX_CHUNKS + 1];
  quoting_info *quotes;
};

// The callback for conversions pp_format does not know.  Appends to PP
// and returns true on success.
typedef bool (*format_decoder_fn) (pretty_printer *pp, text_info *text,
                                   const char *spec, int precision, bool wide,
                                   bool plus, bool hash, bool *quoted,
                                   const char **buffer_ptr);

// ---- The output buffer ----------------------------------------------------

struct output_buffer
{
  output_buffer ();
  ~output_buffer ();
  output_buffer (const output_buffer &) = delete;
  output_buffer &operator= (const output_buffer &) = delete;

  // The formatted text of the current message.
  xobstack formatted_obstack = {};
  // Scratch memory of pp_format: chunk records and chunk texts.
  xobstack chunk_obstack = {};
  // Where appends go: one of the two above.
  xobstack *obstack;
  // The innermost active formatting record, or null.
  chunk_record *cur_chunk_array;
  // Where flushes write; standard error by default.
  FILE *stream;
  // Bytes written on the current line since the last newline.
  int line_length;
  // Scratch text for printing numbers.
  char digit_buffer[128];
  // pp_flush writes to the stream only while this is set.
  bool flush_p;
};

// ---- The printer ----------------------------------------------------------

enum diagnostic_prefixing_rule_t
{
  DIAGNOSTICS_SHOW_PREFIX_ONCE = 0,
  DIAGNOSTICS_SHOW_PREFIX_NEVER = 1,
  DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE = 2
};

// An optional pass run on the printer after the conversions of pp_format.
class format_postpass
{
public:
  virtual ~format_postpass () {}
  virtual format_postpass *clone () const = 0;
  virtual void apply (pretty_printer *pp) = 0;
};

class pretty_printer
{
public:
  explicit pretty_printer (int maximum_length = 0);
  pretty_printer (const pretty_printer &other);
  pretty_printer &operator= (const pretty_printer &) = delete;
  virtual ~pretty_printer ();

  virtual pretty_printer *clone () const;

  output_buffer *buffer;
  // Emitted at line starts; owned, or null.
  char *prefix;
  // Non-zero when a space is pending for pp_space_if_padded.
  int padding;
  // The effective line width used by wrapping.
  int maximum_length;
  // Spaces written by pp_indent and at later lines under the once rule.
  int indent_skip;
  diagnostic_prefixing_rule_t prefixing_rule;
  // The requested line width; 0 or less switches wrapping off.
  int line_cutoff;
  format_decoder_fn format_decoder;
  // Owned, or null.
  format_postpass *post_pass;
  // The prefix was emitted since the last reset.
  bool emitted_prefix;
  // A newline is owed before further output.
  bool need_newline;
  bool translate_identifiers;
  bool show_color;
  url_format_kind url_format;
  // pp_begin_url was given a null URL, so the next pp_end_url writes nothing.
  bool skipping_null_url;
};

#define pp_buffer(PP) ((PP)->buffer)
#define pp_line_cutoff(PP) ((PP)->line_cutoff)
#define pp_prefixing_rule(PP) ((PP)->prefixing_rule)
#define pp_indentation(PP) ((PP)->indent_skip)
#define pp_show_color(PP) ((PP)->show_color)
#define pp_format_decoder(PP) ((PP)->format_decoder)
#define pp_needs_newline(PP) ((PP)->need_newline)
#define pp_padding(PP) ((PP)->padding)
#define pp_translate_identifiers(PP) ((PP)->translate_identifiers)
#define pp_wrapping_p(PP) ((PP)->line_cutoff > 0)

// ---- Appending ------------------------------------------------------------

void pp_append_text (pretty_printer *pp, const char *start, const char *end);
void pp_append_wrapped (pretty_printer *pp, const char *start,
                        const char *end);
void pp_append_maybe_wrapped (pretty_printer *pp, const char *start,
                              const char *end);
void pp_string (pretty_printer *pp, const char *text);
void pp_character (pretty_printer *pp, int c);
void pp_newline (pretty_printer *pp);
void pp_unicode_character (pretty_printer *pp, unsigned c);
void pp_append_escaped (pretty_printer *pp, const char *text, int n = -1);
void pp_indent (pretty_printer *pp);
void pp_newline_indented (pretty_printer *pp, int n);
void pp_space_if_padded (pretty_printer *pp);
void pp_separate_by (pretty_printer *pp, int c);
void pp_start_quote (pretty_printer *pp, bool show_color);
void pp_finish_quote (pretty_printer *pp, bool show_color);
void pp_poly_integer (pretty_printer *pp, uint16_t value);
void pp_poly_integer (pretty_printer *pp, int64_t value);
void pp_poly_integer (pretty_printer *pp, uint64_t value);

#define pp_space(PP) pp_character (PP, ' ')
#define pp_colon(PP) pp_character (PP, ':')
#define pp_comma(PP) pp_character (PP, ',')
#define pp_quote(PP) pp_character (PP, '\'')
#define pp_left_paren(PP) pp_character (PP, '(')
#define pp_right_paren(PP) pp_character (PP, ')')
#define pp_left_bracket(PP) pp_character (PP, '[')
#define pp_right_bracket(PP) pp_character (PP, ']')
#define pp_left_brace(PP) pp_character (PP, '{')
#define pp_right_brace(PP) pp_character (PP, '}')

// ---- Prefixes and width ---------------------------------------------------

void pp_set_prefix (pretty_printer *pp, char *prefix);
char *pp_take_prefix (pretty_printer *pp);
void pp_destroy_prefix (pretty_printer *pp);
void pp_set_line_maximum_length (pretty_printer *pp, int length);
void pp_emit_prefix (pretty_printer *pp);
int pp_room_left_on_line (const pretty_printer *pp);

// ---- Taking the text out --------------------------------------------------

const char *pp_formatted_text (pretty_printer *pp);
const char *pp_text_last_char (const pretty_printer *pp);
void pp_clear_output_area (pretty_printer *pp);
void pp_write_text_to_stream (pretty_printer *pp);
void pp_flush (pretty_printer *pp);
void pp_flush_always (pretty_printer *pp);
void pp_newline_and_flush (pretty_printer *pp);
void pp_write_text_as_dot_label_to_stream (pretty_printer *pp,
                                           bool for_record);
void pp_write_text_as_html_to_stream (pretty_printer *pp);

// ---- Character helpers ----------------------------------------------------

// Decodes one UTF-8 character of at most LEN bytes into *VALUE; returns
// its length, or 0 (and 0xFFFFFFFF in *VALUE) when invalid.
int decode_utf8_char (const unsigned char *p, size_t len, unsigned *value);

// IDENT itself, or a new string (from identifier_to_locale_alloc) fit for
// the locale's character set.
const char *identifier_for_locale (const char *ident);

// Process-wide: the allocation and release functions of
// identifier_for_locale, plain xmalloc and free unless a client changes them.
extern void *(*identifier_to_locale_alloc) (size_t);
extern void (*identifier_to_locale_free) (void *);

// ---- Format directives ----------------------------------------------------

// Phases 1 and 2: splits TEXT's format into chunks and converts the
// arguments; leaves a chunk record on top of PP's stack.
void pp_format (pretty_printer *pp, text_info *text,
                const urlifier *urlifier = nullptr);
// Phase 3: emits the top record's chunks and pops it.
void pp_output_formatted_text (pretty_printer *pp,
                               const urlifier *urlifier = nullptr);
void pp_format_verbatim (pretty_printer *pp, text_info *text);
void pp_printf (pretty_printer *pp, const char *format, ...);
void pp_verbatim (pretty_printer *pp, const char *format, ...);

void pp_begin_url (pretty_printer *pp, const char *url);
void pp_end_url (pretty_printer *pp);
const char *get_end_url_string (pretty_printer *pp);

// Wraps the bytes from START to END of the object being built in OBSTACK
// in a hyperlink when URLIFIER has a URL for them; returns the new end.
size_t urlify_quoted_string (pretty_printer *pp, xobstack *obstack,
                             const urlifier *urlifier, size_t start,
                             size_t end);

#endif
