// Source quoting.  A layout is built for one rich location: how columns are
// counted and unprintable bytes shown, which ranges and fix-its can be
// shown sanely beside the primary location, which lines are printed (in
// runs, the line spans), the width of the line-number margin and how far
// long lines scroll.  Then each line is printed with its annotation row of
// carets and underlines, its labels and its fix-its.

#include "diagnostic-show-locus.h"

#include "diagnostic-color.h"
#include "diagnostic.h"
#include "input.h"
#include "pretty-print.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"
#include "vec.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The two ways of counting columns.
enum column_unit
{
  // Bytes decide the colours of the source row, display columns the row of carets and underlines.
  // The two part at tabs and at characters of several bytes: after a tab in column 1 with a tab
  // stop of 8, byte 2 is display column 9.
  CU_BYTES = 0,
  CU_DISPLAY_COLS = 1
};

// The colorizer's states besides range indices.
const int STATE_NORMAL_TEXT = -1;
// The special states are negative so that they cannot meet a range index, which counts from 0.
const int STATE_FIXIT_INSERT = -2;
const int STATE_FIXIT_DELETE = -3;

// Writes one decoded source character. It has to write as many columns as the width function of
// the same policy counts, or the carets, labels and fix-its below would stand under the wrong
// text; make_policy picks the two together.
typedef void (*char_printer) (pretty_printer *pp, const cpp_decoded_char &c);

// ---- Widths and printers of source characters ------------------------------

int
escaped_unicode_width (cppchar_t c)
{
  // The widths are those of the text print_char_escaped_unicode writes: <U+0007> takes 8 columns,
  // and a fifth or sixth hex digit adds one each, so <U+1F600> takes 9.
  if (c < 0x80)
    return ISPRINT (c) ? cpp_wcwidth (c) : 8;
  if (c < 0x10000)
    return 8;
  if (c < 0x100000)
    return 9;
  return 10;
}

// Four columns for each byte of the character's UTF-8 form, as print_char_escaped_bytes writes
// them. U+20AC has three bytes, is shown as <e2><82><ac> and counts 12.
int
escaped_bytes_width (cppchar_t c)
{
  if (c < 0x80)
    return ISPRINT (c) ? cpp_wcwidth (c) : 4;
  if (c < 0x800)
    return 8;
  if (c < 0x10000)
    return 12;
  return 16;
}

// Copies the bytes as they stand, except that a NUL or a carriage return becomes a blank; a raw
// carriage return would send a terminal back to the start of the row.
void
print_char_plain (pretty_printer *pp, const cpp_decoded_char &c)
{
  for (const char *p = c.start_byte; p < c.next_byte; p++)
    pp_character (pp, *p == '\0' || *p == '\r' ? ' ' : *p);
}

// Also takes bytes that do not decode: they skip the printable test and come out as <xx>, 4
// columns each, which is the undecodable_byte_width make_policy sets for escaped output.
void
print_char_escaped_bytes (pretty_printer *pp, const cpp_decoded_char &c)
{
  if (c.valid && c.code_point < 0x80 && ISPRINT (c.code_point))
    {
      pp_character (pp, static_cast<int> (c.code_point));
      return;
    }
  for (const char *p = c.start_byte; p < c.next_byte; p++)
    {
      char buf[8];
      // The cast keeps a byte above 0x7f from being widened as a negative number; 0xe2 has to
      // print as <e2>, which with its terminator fits the buffer.
      snprintf (buf, sizeof buf, "<%02x>", static_cast<unsigned char> (*p));
      pp_string (pp, buf);
    }
}

void
print_char_escaped_unicode (pretty_printer *pp, const cpp_decoded_char &c)
{
  // An undecodable byte has no code point to show, so it falls back to the form <xx>.
  if (!c.valid)
    {
      print_char_escaped_bytes (pp, c);
      return;
    }
  if (c.code_point < 0x80 && ISPRINT (c.code_point))
    {
      pp_character (pp, static_cast<int> (c.code_point));
      return;
    }
  char buf[16];
  snprintf (buf, sizeof buf, "<U+%04X>", c.code_point);
  pp_string (pp, buf);
}

// The display width of N bytes of TEXT.
int
display_width (const char *text, size_t n, const cpp_char_column_policy &policy)
{
  // Asks for the display column of byte N in a text of N bytes, which is the width of the whole.
  // The text is measured by itself, as if it stood at the start of a line.
  int len = static_cast<int> (n);
  return byte_to_display_column (text, len, len, policy);
}

// The length of the N bytes of LINE without trailing blanks, tabs and CRs.
int
get_line_bytes_without_trailing_whitespace (const char *line, int n)
{
  // A line of blanks gives 0, and so does an empty one. Of the five bytes "a;", blank, tab, CR,
  // two are left.
  zaf_assert (n >= 0);
  while (n > 0)
    {
      char c = line[n - 1];
      if (c != ' ' && c != '\t' && c != '\r')
        break;
      n--;
    }
  return n;
}

// ---- What the layout is made of --------------------------------------------

struct range_endpoint
{
  // Columns count from 1. A column of 0 or less comes from a location without one and is carried
  // over unchanged by make_endpoint.
  unsigned line;
  int byte_col;
  int display_col;

  int column (int unit) const
  {
    return unit == CU_BYTES ? byte_col : display_col;
  }
};

// A range as it will be drawn, with both ends inclusive. Its place in m_ranges picks its colour
// and caret character, while original_idx is its number in the rich location; the two differ once
// a range before it has been refused, and the label is asked for its text by the latter.
struct quoted_range
{
  range_endpoint start;
  range_endpoint finish;
  int kind;
  range_endpoint caret;
  unsigned original_idx;
  const range_label *label;

  // Tests the point in reading order, so rows between the first and the last belong to the range
  // in full. For a range from 2:5 to 4:3, row 3 is inside at any column, 2:4 is before it, 4:3 is
  // its last point and 4:4 is past it. On a range of one row both column tests apply.
  bool contains_point (unsigned row, int column, int unit) const
  {
    zaf_assert (start.line <= finish.line);
    if (row < start.line || row > finish.line)
      return false;
    if (row == start.line && column < start.column (unit))
      return false;
    if (row == finish.line && column > finish.column (unit))
      return false;
    return true;
  }

  bool intersects_line_p (unsigned row) const
  {
    zaf_assert (start.line <= finish.line);
    return row >= start.line && row <= finish.line;
  }
};

// A run of lines to print, both ends included.
struct line_span
{
  unsigned first_line;
  unsigned last_line;

  line_span (unsigned first, unsigned last)
    : first_line (first), last_line (last)
  {
    zaf_assert (first <= last);
  }

  bool contains_line_p (unsigned line) const
  {
    return line >= first_line && line <= last_line;
  }

  // Orders by first line, then by last line, as the merging in calculate_line_spans needs. The
  // lines are compared and not subtracted because an unsigned difference would wrap.
  static int compare (const void *a, const void *b)
  {
    const line_span *x = static_cast<const line_span *> (a);
    const line_span *y = static_cast<const line_span *> (b);
    if (x->first_line != y->first_line)
      return x->first_line < y->first_line ? -1 : 1;
    if (x->last_line != y->last_line)
      return x->last_line < y->last_line ? -1 : 1;
    return 0;
  }
};

// Columns from START to FINISH inclusive; FINISH one before START is the
// empty run of an insertion.
struct column_range
{
  int start;
  int finish;

  column_range (int start_, int finish_) : start (start_), finish (finish_)
  {
    zaf_assert (valid_p (start, finish));
  }

  // (5, 7) is three columns and (5, 4) an empty run before column 5; (5, 3) is refused. add_hint
  // uses the same test on the stretch between two hints, where hints that touch give an empty run
  // and hints that overlap an invalid one.
  static bool valid_p (int start, int finish)
  {
    return start <= finish || finish == start - 1;
  }
};

// The bounds of the non-blank text of a printed row, in display columns.
struct line_bounds
{
  // The starting values describe a blank row: no column lies between INT_MAX and 0, so
  // get_state_at_point underlines nothing there.
  int first_non_ws = INT_MAX;
  int last_non_ws = 0;
};

// What stands at one column: a place in m_ranges and whether its caret goes there. Read it only
// after get_state_at_point has returned true.
struct point_state
{
  int range_idx;
  bool draw_caret_p;
};

// ---- Colours ---------------------------------------------------------------

class quote_colorizer
{
public:
  // Looks up the colour strings once, as they are needed for many characters. Range 0 is missing
  // here because its colour depends on the kind of the diagnostic; begin_state fetches it.
  quote_colorizer (pretty_printer *pp, diagnostic_t kind)
    : m_pp (pp), m_kind (kind), m_current_state (STATE_NORMAL_TEXT)
  {
    bool show_color = pp_show_color (pp);
    m_range1 = colorize_start (show_color, "range1");
    m_range2 = colorize_start (show_color, "range2");
    m_fixit_insert = colorize_start (show_color, "fixit-insert");
    m_fixit_delete = colorize_start (show_color, "fixit-delete");
    m_stop_color = colorize_stop (show_color);
  }
  ~quote_colorizer () { finish (); }
  quote_colorizer (const quote_colorizer &) = delete;
  quote_colorizer &operator= (const quote_colorizer &) = delete;

  // Every range of a path event has the event's colour.
  void set_range (int range_idx)
  {
    set_state (m_kind == DIAG_PATH ? 0 : range_idx);
  }
  void set_normal_text () { set_state (STATE_NORMAL_TEXT); }
  void set_fixit_insert () { set_state (STATE_FIXIT_INSERT); }
  void set_fixit_delete () { set_state (STATE_FIXIT_DELETE); }

  // Closes a colour that is still open. A second call writes nothing, so show_locus may call it
  // before the destructor does.
  void finish ()
  {
    if (m_current_state != STATE_NORMAL_TEXT)
      pp_string (m_pp, m_stop_color);
    m_current_state = STATE_NORMAL_TEXT;
  }

private:
  // A state that stays the same writes nothing, so ten underline characters of one range share one
  // start and one stop sequence. The old colour is stopped before the new one starts.
  void set_state (int new_state)
  {
    if (new_state == m_current_state)
      return;
    if (m_current_state != STATE_NORMAL_TEXT)
      pp_string (m_pp, m_stop_color);
    m_current_state = new_state;
    begin_state (new_state);
  }

  void begin_state (int state)
  {
    switch (state)
      {
      case STATE_NORMAL_TEXT:
        break;
      case STATE_FIXIT_INSERT:
        pp_string (m_pp, m_fixit_insert);
        break;
      case STATE_FIXIT_DELETE:
        pp_string (m_pp, m_fixit_delete);
        break;
      case 0:
        if (const char *color = diagnostic_get_color_for_kind (m_kind))
          pp_string (m_pp, colorize_start (pp_show_color (m_pp), color));
        break;
      case 1:
        pp_string (m_pp, m_range1);
        break;
      case 2:
        pp_string (m_pp, m_range2);
        break;
      default:
        // Ranges after the third take the two colours in turn: 3 gets range1, 4 gets range2, 5
        // range1 again. The assertion catches a negative state without a case above.
        zaf_assert (state > 0);
        pp_string (m_pp, state % 2 ? m_range1 : m_range2);
        break;
      }
  }

  pretty_printer *m_pp;
  diagnostic_t m_kind;
  int m_current_state;
  const char *m_range1;
  const char *m_range2;
  const char *m_fixit_insert;
  const char *m_fixit_delete;
  const char *m_stop_color;
};

// ---- Fix-it columns --------------------------------------------------------

// Where a hint lies on its line.  A location inside a character counts
// as the character's first byte, so a hint within one character is shown
// as an insertion before it.
struct hint_extent
{
  hint_extent (file_cache &fc, const cpp_char_column_policy &policy,
               const fixit_hint *hint)
  {
    // The next location is the first place after the replaced text, so the display columns before
    // it end with the last column replaced. For a hint on bytes 5 to 7 of an ASCII line,
    // start_byte is 5, next_byte 8, start_col 5 and before_next_col 7.
    start_col = location_compute_display_column (
      fc, expand_location (hint->start), policy, &start_byte);
    before_next_col = location_display_columns_before (
      fc, expand_location (hint->next_location), policy, &next_byte);
    if (next_byte < start_byte)
      next_byte = start_byte;
  }

  bool empty_p () const { return next_byte == start_byte; }

  int start_byte;
  int next_byte;
  int start_col;
  // The display columns before the character at the next location.
  int before_next_col;
};

// The columns HINT replaces, in UNIT; an insertion gives an empty run.
column_range
hint_column_range (const hint_extent &hint, int unit)
{
  // Turns the exclusive end in bytes into an inclusive one: 5 and 8 give (5, 7), an insertion at 5
  // gives (5, 4). In display columns before_next_col is the last column already, except for an
  // insertion, whose empty run is made by hand.
  if (unit == CU_BYTES)
    return column_range (hint.start_byte, hint.next_byte - 1);
  return column_range (hint.start_col, hint.empty_p ()
                                         ? hint.start_col - 1
                                         : hint.before_next_col);
}

// The display columns HINT's text and the text it replaces occupy.
column_range
hint_printed_columns (const hint_extent &extent, const fixit_hint *hint,
                      const cpp_char_column_policy &policy)
{
  // Takes the wider of the new text and the old. With columns 5 to 7 replaced, "xy" would end at 6
  // but the run is (5, 7), while "wxyz" gives (5, 8). A deletion has width 0 and keeps the columns
  // it removes.
  int width = display_width (hint->text, hint->length, policy);
  int finish_col = extent.start_col + width - 1;
  if (!extent.empty_p () && extent.before_next_col > finish_col)
    finish_col = extent.before_next_col;
  return column_range (extent.start_col, finish_col);
}

// One printed fix-it of a row: a hint, or hints merged with the source
// between them.
class fixit_correction
{
public:
  // Copies the hint's text, with room for a terminator, because add_hint may later append to it.
  fixit_correction (column_range affected_bytes,
                    column_range affected_columns,
                    column_range printed_columns, const char *text,
                    size_t len, const cpp_char_column_policy &policy)
    : m_affected_bytes (affected_bytes),
      m_affected_columns (affected_columns),
      m_printed_columns (printed_columns),
      m_text (static_cast<char *> (xmemdup (text, len, len + 1))),
      m_byte_length (len), m_policy (policy), m_alloc_sz (len + 1)
  {
    m_text[len] = '\0';
    compute_display_cols ();
  }
  ~fixit_correction () { free (m_text); }
  fixit_correction (const fixit_correction &) = delete;
  fixit_correction &operator= (const fixit_correction &) = delete;

  // Holds for an empty run of bytes only. Merging can end it: insertions at bytes 5 and 7 become
  // one correction with the affected bytes (5, 6), which is then printed as a replacement of the
  // source between them.
  bool insertion_p () const
  {
    return m_affected_bytes.start == m_affected_bytes.finish + 1;
  }

  void compute_display_cols ()
  {
    m_display_cols = display_width (m_text, m_byte_length, m_policy);
  }

  // Makes room for LEN bytes and a terminator. Growing to twice the need spares a reallocation at
  // every merge; m_text may move, so keep no pointer into it across this call.
  void ensure_capacity (size_t len)
  {
    // One more for the terminator.
    if (m_alloc_sz >= len + 1)
      return;
    m_alloc_sz = len * 2 + 1;
    m_text = static_cast<char *> (xrealloc (m_text, m_alloc_sz));
  }

  void overwrite (size_t dst_offset, const char *src, size_t n)
  {
    // The strict comparison leaves a byte free for the terminator that ensure_terminated writes.
    zaf_assert (dst_offset + n < m_alloc_sz);
    memcpy (m_text + dst_offset, src, n);
  }

  // To be called once m_byte_length has its new value; print_row_fixits prints the text as a C
  // string.
  void ensure_terminated ()
  {
    zaf_assert (m_byte_length < m_alloc_sz);
    m_text[m_byte_length] = '\0';
  }

  column_range m_affected_bytes;
  column_range m_affected_columns;
  column_range m_printed_columns;
  char *m_text;
  size_t m_byte_length;
  int m_display_cols;
  // Refers to the layout's policy, so the correction must not outlive the layout.
  const cpp_char_column_policy &m_policy;
  size_t m_alloc_sz;
};

// The fix-its of one row, merged where their printed texts would meet.
class row_corrections
{
public:
  row_corrections (file_cache &fc, const char *filename, unsigned row,
                   const cpp_char_column_policy &policy)
    : m_fc (fc), m_filename (filename), m_row (row), m_policy (policy)
  {
  }
  ~row_corrections ()
  {
    for (fixit_correction *c : m_corrections)
      delete c;
  }
  row_corrections (const row_corrections &) = delete;
  row_corrections &operator= (const row_corrections &) = delete;

  void add_hint (const fixit_hint *hint);

  auto_vec<fixit_correction *> m_corrections;

private:
  file_cache &m_fc;
  const char *m_filename;
  unsigned m_row;
  const cpp_char_column_policy &m_policy;
};

// Appends the hint as a correction of its own, or joins it to the last one when the printed texts
// would overlap. Say "(int)" is inserted at column 5, printed over 5 to 9, and "x" at column 7 of
// an ASCII line. As 7 is not past 9, the last correction becomes "(int)", source bytes 5 and 6,
// then "x", printed over columns 5 to 12.
void
row_corrections::add_hint (const fixit_hint *hint)
{
  hint_extent extent (m_fc, m_policy, hint);
  column_range affected_bytes = hint_column_range (extent, CU_BYTES);
  column_range affected_columns = hint_column_range (extent, CU_DISPLAY_COLS);
  column_range printed_columns
    = hint_printed_columns (extent, hint, m_policy);

  if (!m_corrections.is_empty ())
    {
      fixit_correction *last = m_corrections.last ();
      // Hints have to come in order of their start, as the constructor of locus_layout sorts them;
      // only the last correction is looked at for a merge.
      zaf_assert (last->m_affected_bytes.start <= affected_bytes.start);
      zaf_assert (last->m_printed_columns.start <= printed_columns.start);
      int between_start = last->m_affected_bytes.finish + 1;
      int between_finish = affected_bytes.start - 1;
      // Hints whose source bytes overlap leave no valid stretch between them and stay apart;
      // print_row_fixits then puts the second on a further row. Texts that merely touch, one
      // ending at 9 and the next starting at 10, are not merged either and share a row.
      if (printed_columns.start <= last->m_printed_columns.finish
          && column_range::valid_p (between_start, between_finish))
        {
          byte_span line = m_fc.get_source_line (m_filename,
                                                 static_cast<int> (m_row));
          // The joined text needs the source between the hints. Without the line, or with one that
          // does not reach past that stretch, the hint is added by itself below.
          if (line && line.length () > static_cast<size_t> (between_finish))
            {
              // Columns count from 1 and the span from 0: columns 5 to 6 are offset 4, length 2.
              // Hints that touch give an empty piece here.
              byte_span between = line.subspan (
                between_start - 1, between_finish - between_start + 1);
              size_t old_len = last->m_byte_length;
              size_t new_len = old_len + between.length () + hint->length;
              zaf_assert (new_len >= old_len);
              // Comes before the copying, since it may move the buffer and overwrite asserts that
              // the bytes fit.
              last->ensure_capacity (new_len);
              last->overwrite (old_len, between.get_buffer (),
                               between.length ());
              last->overwrite (old_len + between.length (), hint->text,
                               hint->length);
              // The new length has to be in place first: both the terminator and the display width
              // below are worked out from it.
              last->m_byte_length = new_len;
              last->ensure_terminated ();
              last->m_affected_bytes.finish = affected_bytes.finish;
              last->m_affected_columns.finish = affected_columns.finish;
              int prev_display_cols = last->m_display_cols;
              last->compute_display_cols ();
              // Moves the end by the growth of the text and does not recompute it, so columns that
              // reached past the old text stay counted.
              last->m_printed_columns.finish
                += last->m_display_cols - prev_display_cols;
              return;
            }
        }
    }
  // The vector owns the correction; the destructor of row_corrections deletes it.
  m_corrections.safe_push (
    new fixit_correction (affected_bytes, affected_columns, printed_columns,
                          hint->text, hint->length, m_policy));
}

// ---- Compatibility of locations --------------------------------------------

// Whether A and B can be quoted together: the same reserved location, the
// same ordinary file, or the same spelling side of one macro expansion.
bool
locations_compatible_p (const line_maps *set, location_t a, location_t b)
{
  // Each turn either decides or takes both locations one step out of the same macro map toward
  // their spelling, so nested macros are peeled level by level.
  for (;;)
    {
      // An ad-hoc location wraps a plain one with extra data; the comparisons and map lookups
      // below work on the plain one.
      if (IS_ADHOC_LOC (a))
        a = get_location_from_adhoc_loc (set, a);
      if (IS_ADHOC_LOC (b))
        b = get_location_from_adhoc_loc (set, b);
      if (a < RESERVED_LOCATION_COUNT || b < RESERVED_LOCATION_COUNT)
        return a == b;
      const line_map *map_a = linemap_lookup (set, a);
      const line_map *map_b = linemap_lookup (set, b);
      if (!map_a || !map_b)
        return a == b;
      // Two places in one ordinary map are in one file. In one macro map, a token from the macro's
      // definition and one from its arguments are spelled in different places, so they are refused
      // before any unwinding.
      if (map_a == map_b)
        {
          if (!linemap_macro_expansion_map_p (map_a))
            return true;
          if (linemap_location_from_macro_definition_p (set, a)
              != linemap_location_from_macro_definition_p (set, b))
            return false;
          const line_map_macro *macro
            = static_cast<const line_map_macro *> (map_a);
          a = linemap_macro_map_loc_unwind_toward_spelling (set, macro, a);
          b = linemap_macro_map_loc_unwind_toward_spelling (set, macro, b);
          continue;
        }
      // Different maps with a macro among them: two separate expansions, or a macro and plain
      // source, are not quoted together.
      if (linemap_macro_expansion_map_p (map_a)
          || linemap_macro_expansion_map_p (map_b))
        return false;
      return static_cast<const line_map_ordinary *> (map_a)->file
             == static_cast<const line_map_ordinary *> (map_b)->file;
    }
}

// ---- The layout ------------------------------------------------------------

class locus_layout
{
public:
  locus_layout (diagnostic_context &dc, rich_location &richloc,
                diagnostic_t kind, pretty_printer *pp);

  bool maybe_add_location_range (const rich_range_entry *loc_range,
                                 unsigned original_idx,
                                 bool restrict_to_current_spans);

  unsigned num_line_spans () const { return m_line_spans.length (); }
  const line_span &get_line_span (unsigned idx) const
  {
    return m_line_spans[idx];
  }

  bool show_line_numbers_p () const
  {
    return m_options.show_line_numbers_p;
  }
  void print_gap_in_line_numbering ();
  bool span_needs_heading_p (unsigned idx) const;
  expanded_location get_expanded_location (const line_span &span) const;
  void print_line (unsigned row);
  void finish () { m_colorizer.finish (); }

private:
  range_endpoint make_endpoint (const expanded_location &exploc,
                                bool finish_p) const;
  bool row_in_spans_p (unsigned row) const;
  bool get_state_at_point (unsigned row, int column, int first_non_ws,
                           int last_non_ws, int unit,
                           point_state *out) const;
  void calculate_line_spans ();
  void calculate_linenum_width ();
  void compute_scroll_offset ();
  void print_ruler (long long limit);

  void begin_margin (char margin_char);
  void advance_to_column (int *column, int target, bool add_left_margin);
  void print_leading_fixits (unsigned row);
  line_bounds print_row_source (unsigned row, const char *line, int len);
  bool row_needs_annotation_p (unsigned row) const;
  void print_row_annotation (unsigned row, line_bounds lbounds);
  void print_any_labels (unsigned row);
  bool row_underlined_exactly_p (unsigned row, column_range columns) const;
  void print_row_fixits (unsigned row);

  const diagnostic_source_printing_options &m_options;
  const line_maps *m_line_table;
  file_cache &m_file_cache;
  pretty_printer *m_pp;
  // Set by make_policy, which m_policy's initialiser calls.
  char_printer m_print_char;
  // The order of these members matters. m_print_char is set to null and then filled while m_policy
  // is initialised, so it has to stand before it. m_exploc_display_col is computed by
  // make_endpoint, which reads m_file_cache and m_policy, so both have to stand before that one.
  cpp_char_column_policy m_policy;
  location_t m_primary_loc;
  expanded_location m_exploc;
  int m_exploc_display_col;
  quote_colorizer m_colorizer;
  bool m_path_p;
  auto_vec<quoted_range> m_ranges;
  auto_vec<const fixit_hint *> m_fixit_hints;
  auto_vec<line_span> m_line_spans;
  int m_linenum_width;
  // How many display columns are scrolled off at the left; the first column printed is this plus
  // 1. Rows keep counting in columns of the source line, so each kind of row has to start from
  // this value.
  int m_x_offset_display;
};

// Chooses how wide characters count and, through PRINTER, how they are written, so that the two
// agree. Plain output gives an undecodable byte one column; escaped output gives it four, for
// <xx>. Style 0 writes code points, style 1 bytes, and another value is a programming error.
cpp_char_column_policy
make_policy (const diagnostic_context &dc, const rich_location &richloc,
             char_printer *printer)
{
  cpp_char_column_policy policy;
  policy.tabstop = dc.tab_stop;
  policy.undecodable_byte_width = 1;
  policy.width_function = cpp_wcwidth;
  *printer = print_char_plain;
  if (richloc.escape_on_output)
    {
      policy.undecodable_byte_width = 4;
      switch (dc.source_escape_style)
        {
        case 0:
          policy.width_function = escaped_unicode_width;
          *printer = print_char_escaped_unicode;
          break;
        case 1:
          policy.width_function = escaped_bytes_width;
          *printer = print_char_escaped_bytes;
          break;
        default:
          zaf_unreachable ();
        }
    }
  return policy;
}

int
compare_fixit_hints (const void *a, const void *b)
{
  // The vector holds pointers, so qsort hands over pointers to pointers.
  const fixit_hint *x = *static_cast<const fixit_hint *const *> (a);
  const fixit_hint *y = *static_cast<const fixit_hint *const *> (b);
  return static_cast<int> (x->start) - static_cast<int> (y->start);
}

// Does the whole computation for the quote; show_locus then only prints. The steps build on each
// other: ranges and hints give the line spans, the last span gives the margin width, and the
// margin takes part in the scroll offset. The sizes given to the vectors reserve room and add no
// elements, as the assertion on m_line_spans in calculate_line_spans shows.
locus_layout::locus_layout (diagnostic_context &dc, rich_location &richloc,
                            diagnostic_t kind, pretty_printer *pp)
  : m_options (dc.source_printing_options), m_line_table (richloc.table),
    m_file_cache (dc.get_file_cache ()), m_pp (pp ? pp : dc.output_printer),
    m_print_char (nullptr), m_policy (make_policy (dc, richloc, &m_print_char)),
    m_primary_loc (richloc.get_loc ()),
    m_exploc (richloc.get_expanded_location (0)),
    m_exploc_display_col (make_endpoint (m_exploc, false).display_col),
    m_colorizer (m_pp, kind), m_path_p (kind == DIAG_PATH),
    m_ranges (richloc.get_num_locations ()),
    m_fixit_hints (richloc.get_num_fixit_hints ()),
    m_line_spans (1 + richloc.get_num_locations ()), m_linenum_width (0),
    m_x_offset_display (0)
{
  // The spans do not exist yet, so restricting ranges to them would refuse each one.
  for (unsigned idx = 0; idx < richloc.get_num_locations (); idx++)
    maybe_add_location_range (richloc.get_range (idx), idx, false);

  for (unsigned i = 0; i < richloc.get_num_fixit_hints (); i++)
    {
      const fixit_hint *hint = richloc.get_fixit_hint (i);
      // Rows are read from the primary location's file alone, so a hint with either end in another
      // file is left out.
      if (expand_location (hint->start).file == m_exploc.file
          && expand_location (hint->next_location).file == m_exploc.file)
        m_fixit_hints.safe_push (hint);
    }
  // row_corrections::add_hint asserts this order.
  if (m_fixit_hints.length () > 1)
    m_fixit_hints.qsort (compare_fixit_hints);

  calculate_line_spans ();
  calculate_linenum_width ();
  compute_scroll_offset ();
  // The ruler comes out during construction, before any source row. The sum is widened first so
  // that a large width cannot overflow it.
  if (m_options.show_ruler_p)
    print_ruler (static_cast<long long> (m_x_offset_display)
                 + m_options.max_width);
}

// Starts and carets count from the first display column of their
// character, finishes from its last; a byte inside a character stands for
// the character.
range_endpoint
locus_layout::make_endpoint (const expanded_location &exploc,
                             bool finish_p) const
{
  // Gives the endpoint in both units, with the byte column moved to its character by the calls
  // below. For a character two columns wide at display columns 5 and 6, a start gives 5 and a
  // finish 6, so the underline covers both. A location without a column is passed on without
  // reading the source.
  range_endpoint e;
  e.line = static_cast<unsigned> (exploc.line);
  e.byte_col = exploc.column;
  if (exploc.column <= 0)
    e.display_col = exploc.column;
  else if (finish_p)
    e.display_col = location_compute_finish_display_column (
      m_file_cache, exploc, m_policy, &e.byte_col);
  else
    e.display_col = location_display_columns_before (m_file_cache, exploc,
                                                     m_policy, &e.byte_col)
                    + 1;
  return e;
}

// Adds a range if it can be drawn with the primary location, and returns false if not. While
// m_ranges is empty the range is taken for the primary one, which is treated more mildly: it skips
// the caret's compatibility test and shrinks to its caret where a later one would be refused.
// Refusing is no error; the range is just not shown.
bool
locus_layout::maybe_add_location_range (const rich_range_entry *loc_range,
                                        unsigned original_idx,
                                        bool restrict_to_current_spans)
{
  zaf_assert (loc_range);
  source_range src_range = get_range_from_loc (m_line_table,
                                               loc_range->location);
  // Start, finish and caret are resolved one by one, since inside macros they can be spelled in
  // different places; the tests below sort out the combinations that cannot be drawn.
  expanded_location start = linemap_client_expand_location_to_spelling_point (
    m_line_table, src_range.start, LOCATION_ASPECT_START);
  expanded_location finish = linemap_client_expand_location_to_spelling_point (
    m_line_table, src_range.finish, LOCATION_ASPECT_FINISH);
  expanded_location caret = linemap_client_expand_location_to_spelling_point (
    m_line_table, loc_range->location, LOCATION_ASPECT_CARET);

  // Only ranges in the primary location's file can be quoted with it.
  if (start.file != m_exploc.file || finish.file != m_exploc.file)
    return false;
  bool with_caret = loc_range->display_kind == SHOW_RANGE_WITH_CARET;
  if (with_caret && caret.file != m_exploc.file)
    return false;
  if (!m_ranges.is_empty () && with_caret
      && !locations_compatible_p (m_line_table, loc_range->location,
                                  m_primary_loc))
    return false;

  int kind = loc_range->display_kind;
  // Without a column there is nothing to underline, but the lines of the range are still quoted.
  if (start.column == 0 || finish.column == 0 || caret.column == 0)
    kind = SHOW_LINES_WITHOUT_RANGE;

  quoted_range r;
  r.start = make_endpoint (start, false);
  r.finish = make_endpoint (finish, true);
  r.kind = kind;
  r.caret = make_endpoint (caret, false);
  r.original_idx = original_idx;
  r.label = loc_range->label;

  // Macros can make a range end before it starts, or start and end in unrelated places. Such ends
  // must not get into m_ranges as they are: contains_point and line_span assert that the lines are
  // in order.
  if (start.line > finish.line
      || !locations_compatible_p (m_line_table, src_range.start,
                                  m_primary_loc)
      || !locations_compatible_p (m_line_table, src_range.finish,
                                  m_primary_loc))
    {
      // The primary range still shows its caret.
      if (!m_ranges.is_empty ())
        return false;
      r.start = r.caret;
      r.finish = r.caret;
    }

  // Checks the lines of both ends and of a drawn caret, not the lines between them, so a range
  // from one span into another passes.
  if (restrict_to_current_spans)
    {
      if (!row_in_spans_p (r.start.line) || !row_in_spans_p (r.finish.line))
        return false;
      if (with_caret && !row_in_spans_p (r.caret.line))
        return false;
    }

  m_ranges.safe_push (r);
  return true;
}

// False for any row until calculate_line_spans has run.
bool
locus_layout::row_in_spans_p (unsigned row) const
{
  for (const line_span &span : m_line_spans)
    if (span.contains_line_p (row))
      return true;
  return false;
}

// Finds what to draw at a point. The first range that holds it wins, so the primary range covers
// later ones where they overlap. The caret is exempt from the blank test, so it still shows on a
// blank or past the end of the text. When the winning range falls on such a blank, the answer is
// false without a look at later ranges.
bool
locus_layout::get_state_at_point (unsigned row, int column, int first_non_ws,
                                  int last_non_ws, int unit,
                                  point_state *out) const
{
  for (unsigned i = 0; i < m_ranges.length (); i++)
    {
      const quoted_range &r = m_ranges[i];
      if (r.kind == SHOW_LINES_WITHOUT_RANGE)
        continue;
      if (!r.contains_point (row, column, unit))
        continue;
      out->range_idx = static_cast<int> (i);
      out->draw_caret_p = r.kind == SHOW_RANGE_WITH_CARET
                          && row == r.caret.line
                          && column == r.caret.column (unit);
      // Leading and trailing blanks of a line are not underlined.
      if (!out->draw_caret_p
          && (column < first_non_ws || column > last_non_ws))
        return false;
      return true;
    }
  return false;
}

void
locus_layout::calculate_line_spans ()
{
  zaf_assert (m_line_spans.is_empty ());

  auto_vec<line_span> candidates (1 + m_ranges.length ()
                                  + m_fixit_hints.length ());
  unsigned primary_line = static_cast<unsigned> (m_exploc.line);
  // The primary line is a candidate in any case, so candidates[0] below exists even without ranges
  // and hints.
  candidates.safe_push (line_span (primary_line, primary_line));
  for (const quoted_range &r : m_ranges)
    candidates.safe_push (line_span (r.start.line, r.finish.line));
  for (const fixit_hint *hint : m_fixit_hints)
    {
      unsigned first
        = static_cast<unsigned> (expand_location (hint->start).line);
      unsigned last
        = static_cast<unsigned> (expand_location (hint->next_location).line);
      // A whole inserted line shows the line before it too.
      if (hint->ends_with_newline_p () && first > 1)
        first--;
      candidates.safe_push (line_span (first, last));
    }
  candidates.qsort (line_span::compare);

  // Lines close enough are printed as one run rather than with a gap
  // marker, which would take as much room.
  unsigned gap_allowed = m_options.show_line_numbers_p ? 2 : 1;
  line_span current = candidates[0];
  for (unsigned i = 1; i < candidates.length (); i++)
    {
      const line_span &next = candidates[i];
      if (next.first_line <= current.last_line + gap_allowed)
        {
          if (next.last_line > current.last_line)
            current.last_line = next.last_line;
        }
      else
        {
          m_line_spans.safe_push (current);
          current = next;
        }
    }
  // The loop stores a run when the next one begins, so the last run is still waiting here.
  m_line_spans.safe_push (current);

  zaf_assert (!m_line_spans.is_empty ());
  for (unsigned i = 0; i < m_line_spans.length (); i++)
    {
      zaf_assert (m_line_spans[i].first_line <= m_line_spans[i].last_line);
      if (i > 0)
        {
          const line_span &prev = m_line_spans[i - 1];
          zaf_assert (prev.first_line < m_line_spans[i].first_line);
          // At least one line is left out between two spans, so a gap marker or heading always
          // stands for something.
          zaf_assert (prev.last_line + 1 < m_line_spans[i].first_line);
        }
    }
}

// The spans are sorted and apart, so the last one holds the highest line: spans ending at 8 and
// 120 need three digits. One column of the minimum margin is the blank after the number, so a
// minimum of 6 gives a width of 5.
void
locus_layout::calculate_linenum_width ()
{
  int highest_line = static_cast<int> (m_line_spans.last ().last_line);
  if (highest_line < 0)
    highest_line = 0;
  m_linenum_width = num_digits (highest_line);
  // Gaps are marked with a run of dots that needs some room.
  if (m_line_spans.length () > 1 && m_linenum_width < 3)
    m_linenum_width = 3;
  if (m_linenum_width < m_options.min_margin_width - 1)
    m_linenum_width = m_options.min_margin_width - 1;
}

// Scrolls so that the caret stays in view with up to 10 columns of text to its right. Take a width
// of 80, a left margin of 8, a caret at column 100 and text ending at 150. With the margin these
// are 108 and 158; 108 is past 80 - 10, so the offset is 38 and the caret is printed at 70. Each
// early return leaves the offset at 0, which prints the line from its start.
void
locus_layout::compute_scroll_offset ()
{
  m_x_offset_display = 0;
  const int max_width = m_options.max_width;
  // A width of 0 means no limit.
  if (!max_width)
    return;
  byte_span line = m_file_cache.get_source_line (m_exploc.file, m_exploc.line);
  if (!line)
    return;
  int len = get_line_bytes_without_trailing_whitespace (
    line.get_buffer (), static_cast<int> (line.length ()));
  int eol_display_column = display_width (line.get_buffer (),
                                          static_cast<size_t> (len), m_policy);
  int caret_display_column = m_exploc_display_col;
  // No scrolling without a caret column or with a caret past the text.
  if (!caret_display_column || caret_display_column > eol_display_column)
    return;

  // The number is followed by a blank, a bar and a blank, hence 3; without numbers a single blank
  // precedes the source.
  const int left_margin = m_options.show_line_numbers_p
                            ? m_linenum_width + 3
                            : 1;
  caret_display_column += left_margin;
  eol_display_column += left_margin;
  if (eol_display_column <= max_width)
    return;

  int right_margin = eol_display_column - caret_display_column;
  if (right_margin > 10)
    right_margin = 10;
  // The window is too narrow to hold the margins and any text, so no offset could help.
  if (right_margin + left_margin >= max_width)
    return;
  if (caret_display_column <= max_width - right_margin)
    return;
  int offset = caret_display_column - (max_width - right_margin);
  // Scrolling that leaves almost nothing of the line is no help.
  if (eol_display_column - left_margin - offset < 2)
    return;
  m_x_offset_display = offset;
}

// The last decimal digit of N.
int
digit (long long n)
{
  return static_cast<int> ('0' + n % 10);
}

// Prints the column numbers downwards, one digit to a row: column 120 shows 1, 2 and 0. Hundreds
// and tens appear at multiples of ten only, and the row of hundreds is left out up to a limit of
// 99. Counting starts after the scroll offset, so the digits stand over the real source columns.
void
locus_layout::print_ruler (long long limit)
{
  long long first = static_cast<long long> (m_x_offset_display) + 1;
  if (limit > 99)
    {
      begin_margin (' ');
      pp_space (m_pp);
      for (long long col = first; col <= limit; col++)
        pp_character (m_pp, col % 10 == 0 ? digit (col / 100) : ' ');
      pp_newline (m_pp);
    }
  begin_margin (' ');
  pp_space (m_pp);
  for (long long col = first; col <= limit; col++)
    pp_character (m_pp, col % 10 == 0 ? digit (col / 10) : ' ');
  pp_newline (m_pp);
  begin_margin (' ');
  pp_space (m_pp);
  for (long long col = first; col <= limit; col++)
    pp_character (m_pp, digit (col));
  pp_newline (m_pp);
}

void
locus_layout::print_gap_in_line_numbering ()
{
  pp_emit_prefix (m_pp);
  for (int i = 0; i < m_linenum_width + 1; i++)
    pp_character (m_pp, '.');
  pp_newline (m_pp);
}

bool
locus_layout::span_needs_heading_p (unsigned idx) const
{
  if (idx > 0)
    return true;
  // The primary line lies in one of the spans. If it is past the first, that span shows some other
  // place and needs a heading to say which.
  return static_cast<unsigned> (m_exploc.line) > m_line_spans[0].last_line;
}

// Picks the place a span's heading names: the primary location if it is inside, else the start of
// the first range that starts there, else the start of a hint. A span is joined from exactly these
// three sources, so one of them is found.
expanded_location
locus_layout::get_expanded_location (const line_span &span) const
{
  if (span.contains_line_p (static_cast<unsigned> (m_exploc.line)))
    return m_exploc;
  for (const quoted_range &r : m_ranges)
    if (span.contains_line_p (r.start.line))
      {
        expanded_location exploc = m_exploc;
        exploc.line = static_cast<int> (r.start.line);
        // An expanded location counts its column in bytes, not in display columns.
        exploc.column = r.start.byte_col;
        return exploc;
      }
  for (const fixit_hint *hint : m_fixit_hints)
    {
      expanded_location exploc = expand_location (hint->start);
      if (span.contains_line_p (static_cast<unsigned> (exploc.line)))
        return exploc;
    }
  zaf_unreachable ();
}

// Starts a row that has no line number. MARGIN_CHAR fills the last three places of the number
// column: with a width of 5, a plus sign gives two blanks, "+++" and " |". The blank after the bar
// is left to the caller, since print_leading_fixits puts a plus sign there.
void
locus_layout::begin_margin (char margin_char)
{
  pp_emit_prefix (m_pp);
  if (!m_options.show_line_numbers_p)
    return;
  for (int i = 0; i < m_linenum_width; i++)
    pp_character (m_pp, i < m_linenum_width - 3 ? ' ' : margin_char);
  pp_string (m_pp, " |");
}

// *COLUMN is the next column to be written, where the value m_x_offset_display stands for the
// blank between margin and text. If the target has already been passed, a new row is begun and
// padded from there; this is how corrections that do not fit side by side move down. At the target
// itself nothing is written.
void
locus_layout::advance_to_column (int *column, int target, bool add_left_margin)
{
  if (*column > target)
    {
      m_colorizer.set_normal_text ();
      pp_newline (m_pp);
      if (add_left_margin)
        begin_margin (' ');
      *column = m_x_offset_display;
    }
  while (*column < target)
    {
      pp_space (m_pp);
      (*column)++;
    }
}

// Prints one source line and what belongs to it: whole lines to insert before it, the source, the
// carets and underlines, the labels, then the other fix-its. A line that cannot be read prints
// nothing at all, not even its hints.
void
locus_layout::print_line (unsigned row)
{
  byte_span line = m_file_cache.get_source_line (m_exploc.file,
                                                 static_cast<int> (row));
  if (!line)
    return;
  print_leading_fixits (row);
  line_bounds lbounds = print_row_source (row, line.get_buffer (),
                                          static_cast<int> (line.length ()));
  if (row_needs_annotation_p (row))
    print_row_annotation (row, lbounds);
  if (m_options.show_labels_p)
    print_any_labels (row);
  print_row_fixits (row);
}

// Shows hints that insert whole lines as rows of their own above the line they go before. The plus
// sign takes the place of the blank that precedes source text, so the new text lines up with the
// source. print_row_fixits skips these hints.
void
locus_layout::print_leading_fixits (unsigned row)
{
  for (const fixit_hint *hint : m_fixit_hints)
    {
      if (!hint->ends_with_newline_p ())
        continue;
      zaf_assert (hint->insertion_p ());
      if (!hint->affects_line_p (m_line_table, m_exploc.file,
                                 static_cast<int> (row)))
        continue;
      m_colorizer.set_normal_text ();
      begin_margin ('+');
      pp_character (m_pp, '+');
      m_colorizer.set_fixit_insert ();
      // The text without its final newline.
      for (unsigned i = 0; i + 1 < hint->length; i++)
        pp_character (m_pp, hint->text[i]);
      m_colorizer.set_normal_text ();
      pp_newline (m_pp);
    }
}

// Prints the source row and returns where its text begins and ends, which print_row_annotation
// needs to keep underlines off the blanks around it. The bounds count the scrolled-off columns
// too, so they compare directly with the display columns of ranges.
line_bounds
locus_layout::print_row_source (unsigned row, const char *line, int len)
{
  m_colorizer.set_normal_text ();
  pp_emit_prefix (m_pp);
  if (m_options.show_line_numbers_p)
    {
      int width = num_digits (static_cast<int> (row));
      for (int i = 0; i < m_linenum_width - width; i++)
        pp_space (m_pp);
      pp_printf (m_pp, "%i | ", static_cast<int> (row));
    }
  else
    pp_space (m_pp);

  len = get_line_bytes_without_trailing_whitespace (line, len);
  cpp_display_width_computation dw (line, len, m_policy);
  // A wide character cut by the left edge leaves blanks for its rest.
  int skipped = dw.advance_display_cols (m_x_offset_display);
  // With an offset of 10 and a character over columns 10 and 11, skipped is 11, and one blank
  // keeps column 12 in its place.
  for (int i = m_x_offset_display; i < skipped; i++)
    pp_space (m_pp);

  line_bounds lbounds;
  while (!dw.done ())
    {
      const char *c = dw.next_byte ();
      if (m_options.colorize_source_p)
        {
          point_state state;
          int byte_col = static_cast<int> (c - line) + 1;
          // Colours are looked up by byte, and the wide bounds switch off the blank test, so
          // blanks inside a range are coloured like the rest.
          if (get_state_at_point (row, byte_col, -1, INT_MAX, CU_BYTES,
                                  &state))
            m_colorizer.set_range (state.range_idx);
          else
            m_colorizer.set_normal_text ();
        }
      cpp_decoded_char cp;
      int width = dw.process_next_codepoint (&cp);
      // A tab is written as the blanks it counts for; a raw one would follow the terminal's own
      // tab stops, shifted by the margin. It is skipped before the bounds are updated, so it
      // counts as blank.
      if (*c == '\t')
        {
          for (int i = 0; i < width; i++)
            pp_space (m_pp);
          continue;
        }
      if (*c != ' ')
        {
          lbounds.last_non_ws = dw.display_cols_processed ();
          // The columns processed now include this character, so its first column lies width - 1
          // back: one of width 2 that ends at column 6 starts at 5.
          if (lbounds.first_non_ws == INT_MAX)
            lbounds.first_non_ws = dw.display_cols_processed () - width + 1;
        }
      m_print_char (m_pp, cp);
    }
  m_colorizer.set_normal_text ();
  pp_newline (m_pp);
  return lbounds;
}

bool
locus_layout::row_needs_annotation_p (unsigned row) const
{
  for (const quoted_range &r : m_ranges)
    {
      // A range that quotes lines only ends the search, so ranges after it do not bring an
      // annotation row; one before it that touches the row still does.
      if (r.kind == SHOW_LINES_WITHOUT_RANGE)
        return false;
      if (r.intersects_line_p (row))
        return true;
    }
  return false;
}

// Draws the row of carets and underlines. x_bound is the first column not visited: at least one
// past the primary caret's column, further if a range ends here, as 13 for a finish at 12, or goes
// on to later rows, in which case it is one past the row's text.
void
locus_layout::print_row_annotation (unsigned row, line_bounds lbounds)
{
  int x_bound = m_exploc_display_col + 1;
  for (const quoted_range &r : m_ranges)
    {
      if (r.start.line > row)
        continue;
      int bound = 0;
      if (row == r.finish.line)
        bound = r.finish.display_col + 1;
      else if (row < r.finish.line)
        bound = lbounds.last_non_ws + 1;
      if (bound > x_bound)
        x_bound = bound;
    }

  begin_margin (' ');
  pp_space (m_pp);
  for (int column = 1 + m_x_offset_display; column < x_bound; column++)
    {
      point_state state;
      if (get_state_at_point (row, column, lbounds.first_non_ws,
                              lbounds.last_non_ws, CU_DISPLAY_COLS, &state))
        {
          m_colorizer.set_range (state.range_idx);
          char c = '~';
          // The options hold caret characters for the first three ranges; later ones use the plain
          // caret.
          if (state.draw_caret_p)
            c = state.range_idx < 3 ? m_options.caret_chars[state.range_idx]
                                    : '^';
          pp_character (m_pp, c);
        }
      else
        {
          m_colorizer.set_normal_text ();
          pp_space (m_pp);
        }
    }
  m_colorizer.set_normal_text ();
  pp_newline (m_pp);
}

// A label on its way to being printed. state_idx is the range's place in m_ranges, which gives the
// colour. label_line is the row below the annotation that holds the text, and has_vbar says
// whether bars lead down to it. The text may be owned; print_any_labels frees it, not this struct.
struct placed_label
{
  int state_idx;
  int column;
  range_label_text text;
  int display_width;
  int label_line;
  bool has_vbar;

  static int compare (const void *a, const void *b)
  {
    const placed_label *x = static_cast<const placed_label *> (a);
    const placed_label *y = static_cast<const placed_label *> (b);
    if (x->column != y->column)
      return x->column < y->column ? -1 : 1;
    // At one column the later range goes first.
    if (x->state_idx != y->state_idx)
      return x->state_idx > y->state_idx ? -1 : 1;
    return 0;
  }
};

void
locus_layout::print_any_labels (unsigned row)
{
  auto_vec<placed_label> labels;
  for (unsigned i = 0; i < m_ranges.length (); i++)
    {
      const quoted_range &r = m_ranges[i];
      // A label hangs from its range's caret, so it is printed under the caret's line only, and
      // not at all when that column is scrolled off.
      if (!r.label || r.caret.line != row
          || r.caret.display_col <= m_x_offset_display)
        continue;
      range_label_text text = r.label->get_text (r.original_idx);
      if (!text.text)
        continue;
      placed_label l;
      l.state_idx = static_cast<int> (i);
      l.column = r.caret.display_col;
      l.text = text;
      l.display_width = display_width (text.text, strlen (text.text),
                                       m_policy);
      l.label_line = 0;
      l.has_vbar = true;
      labels.safe_push (l);
    }
  if (labels.is_empty ())
    return;
  labels.qsort (placed_label::compare);

  // From the right: a label that would touch its right neighbour goes a
  // line further down.
  int max_label_line = 1;
  int next_column = INT_MAX;
  for (unsigned i = labels.length (); i-- > 0;)
    {
      placed_label &l = labels[i];
      if (static_cast<long long> (l.column) + l.display_width >= next_column)
        {
          max_label_line++;
          // One bar serves two labels at one column.
          if (l.column == next_column)
            l.has_vbar = false;
        }
      l.label_line = max_label_line;
      next_column = l.column;
    }

  for (int label_line = 0; label_line <= max_label_line; label_line++)
    {
      begin_margin (' ');
      pp_space (m_pp);
      int column = 1 + m_x_offset_display;
      for (const placed_label &l : labels)
        {
          // Line numbers do not rise from left to right, so once one label is done, those to its
          // right are done as well.
          if (label_line > l.label_line)
            break;
          if (label_line == l.label_line)
            {
              zaf_assert (column <= l.column);
              advance_to_column (&column, l.column, true);
              // In a path the label text stays uncoloured; its bars are still coloured.
              if (!m_path_p)
                m_colorizer.set_range (l.state_idx);
              pp_string (m_pp, l.text.text);
              m_colorizer.set_normal_text ();
              column += l.display_width;
            }
          else if (l.has_vbar)
            {
              advance_to_column (&column, l.column, true);
              m_colorizer.set_range (l.state_idx);
              pp_character (m_pp, '|');
              m_colorizer.set_normal_text ();
              column++;
            }
        }
      m_colorizer.set_normal_text ();
      pp_newline (m_pp);
    }

  // Only now, as the texts were needed for the rows above.
  for (placed_label &l : labels)
    if (l.text.owned)
      free (const_cast<char *> (l.text.text));
}

// Asks whether some range lies on this row alone and covers exactly these display columns, both
// ends included.
bool
locus_layout::row_underlined_exactly_p (unsigned row,
                                        column_range columns) const
{
  for (const quoted_range &r : m_ranges)
    if (r.start.line == row && r.finish.line == row
        && r.start.display_col == columns.start
        && r.finish.display_col == columns.finish)
      return true;
  return false;
}

// Prints the fix-its that are not whole new lines, merged by row_corrections. An insertion is its
// text alone. A replacement has dashes under the old text and the new text below them: for columns
// 5 to 7 the dashes leave the column at 8, so going back to 5 starts a new row.
void
locus_layout::print_row_fixits (unsigned row)
{
  row_corrections corrections (m_file_cache, m_exploc.file, row, m_policy);
  for (const fixit_hint *hint : m_fixit_hints)
    if (!hint->ends_with_newline_p ()
        && hint->affects_line_p (m_line_table, m_exploc.file,
                                 static_cast<int> (row)))
      corrections.add_hint (hint);
  if (corrections.m_corrections.is_empty ())
    return;

  begin_margin (' ');
  // The blank after the margin is not written yet, unlike in print_any_labels, so the count starts
  // one lower and advance_to_column writes it.
  int column = m_x_offset_display;
  for (const fixit_correction *c : corrections.m_corrections)
    {
      if (c->insertion_p ())
        {
          advance_to_column (&column, c->m_printed_columns.start, true);
          m_colorizer.set_fixit_insert ();
          pp_string (m_pp, c->m_text);
          m_colorizer.set_normal_text ();
          column += c->m_display_cols;
          continue;
        }
      // Text under an exact underline needs no dashes to say what it
      // replaces.
      if (!row_underlined_exactly_p (row, c->m_affected_columns)
          || c->m_byte_length == 0)
        {
          // A deletion gets its dashes even under an exact underline, since it has no text that
          // would show it.
          advance_to_column (&column, c->m_affected_columns.start, true);
          m_colorizer.set_fixit_delete ();
          for (; column <= c->m_affected_columns.finish; column++)
            pp_character (m_pp, '-');
          m_colorizer.set_normal_text ();
        }
      if (c->m_byte_length > 0)
        {
          advance_to_column (&column, c->m_affected_columns.start, true);
          m_colorizer.set_fixit_insert ();
          pp_string (m_pp, c->m_text);
          m_colorizer.set_normal_text ();
          column += c->m_display_cols;
        }
    }
  m_colorizer.set_normal_text ();
  pp_newline (m_pp);
}

} // namespace

// ---- Entry points ----------------------------------------------------------

void
diagnostic_context::maybe_show_locus (rich_location &richloc,
                                      diagnostic_t kind, pretty_printer *pp)
{
  location_t loc = richloc.get_loc ();
  if (!source_printing_options.enabled)
    return;
  // These reserved locations name no line of source to quote.
  if (loc <= BUILTINS_LOCATION)
    return;
  // The same place once more, with nothing new to show.
  if (loc == last_quoted_location && richloc.get_num_fixit_hints () == 0
      && richloc.get_num_locations () == 1
      && richloc.get_range (0)->label == nullptr)
    return;
  // Stored once the quote is going ahead, so a report that was skipped above does not hide a later
  // one at its place.
  last_quoted_location = loc;
  show_locus (richloc, kind, pp);
}

// Prints the quote without the checks of maybe_show_locus. Breaks between spans show as a row of
// dots with line numbers, and as a heading from start_span_fn without them.
void
diagnostic_context::show_locus (rich_location &richloc, diagnostic_t kind,
                                pretty_printer *pp)
{
  locus_layout layout (*this, richloc, kind, pp);
  for (unsigned idx = 0; idx < layout.num_line_spans (); idx++)
    {
      const line_span &span = layout.get_line_span (idx);
      if (layout.show_line_numbers_p ())
        {
          if (idx > 0)
            layout.print_gap_in_line_numbering ();
        }
      else if (layout.span_needs_heading_p (idx))
        start_span_fn (this, layout.get_expanded_location (span));
      // Wider than a line number, so that a span ending at the last
      // line still ends.
      for (uint64_t row = span.first_line; row <= span.last_line; row++)
        layout.print_line (static_cast<unsigned> (row));
    }
  // Ends a colour that is still open, so that it does not run into what is printed next.
  layout.finish ();
}

// Tries the location out in a temporary layout of the rich location as it stands and adds it for
// good only if that layout accepts it. On false the rich location is unchanged. Asking for a
// restriction to the current spans refuses places that would bring further lines into the quote.
bool
add_nearby_location (rich_location *richloc, location_t loc,
                     bool restrict_to_current_spans, const range_label *label)
{
  locus_layout layout (*global_dc, *richloc, DIAG_ERROR, nullptr);
  rich_range_entry r;
  r.location = loc;
  r.display_kind = SHOW_RANGE_WITHOUT_CARET;
  // The trial needs no label; the caller's goes in with the real range below.
  r.label = nullptr;
  if (!layout.maybe_add_location_range (&r, 0, restrict_to_current_spans))
    return false;
  richloc->add_range (loc, SHOW_RANGE_WITHOUT_CARET, label);
  return true;
}
