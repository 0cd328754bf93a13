// Display width of source text: the walk over a line that expands tabs,
// decodes UTF-8 and asks a width function for each code point, the
// conversions between byte and display columns, and the Unicode character
// properties behind them; the UTF-8 validity test and the XID properties.

#ifndef ZAF_DORIZE_CHARSET_H
#define ZAF_DORIZE_CHARSET_H

#include <cstddef>

// A code point, or any value up to 0x7FFFFFFF that UTF-8 can carry.
typedef unsigned int cppchar_t;

// How display columns are counted.  Built by its user; never changed here.
struct cpp_char_column_policy
{
  int tabstop;                 // at least 1
  int undecodable_byte_width;  // width of a byte that is not valid UTF-8
  int (*width_function) (cppchar_t c);
};

// One character of a line: a decoded code point, or one undecodable byte.
struct cpp_decoded_char
{
  const char *start_byte;
  const char *next_byte;
  bool valid;
  cppchar_t code_point;  // only when valid; a tab gives 9
};

// A left-to-right walk over one line in display columns.
class cpp_display_width_computation
{
public:
  cpp_display_width_computation (const char *data, int data_length,
                                 const cpp_char_column_policy &policy);

  // Consumes one character and returns its width.  Call only while the
  // walk is not done.
  int process_next_codepoint (cpp_decoded_char *out);
  // Consumes characters until at least N more columns are consumed or the
  // line ends; returns the columns consumed.
  int advance_display_cols (int n);

  int bytes_processed () const { return static_cast<int> (next - begin); }
  int display_cols_processed () const { return display_cols; }
  const char *next_byte () const { return next; }
  bool done () const { return bytes_left == 0; }

private:
  const char *begin;
  const char *next;
  int bytes_left;
  const cpp_char_column_policy &policy;
  int display_cols;
};

// The display width of the first COLUMN bytes of a line; bytes past the
// line's end count one column each.  COLUMN must not be negative.
int cpp_byte_column_to_display_column (const char *data, int data_length,
                                       int column,
                                       const cpp_char_column_policy &policy);
// The least number of bytes that fill at least DISPLAY_COL columns; more
// than the line's length when the line is too narrow.
int cpp_display_column_to_byte_column (const char *data, int data_length,
                                       int display_col,
                                       const cpp_char_column_policy &policy);

// Whether the NUM_BYTES bytes at DATA are valid UTF-8 throughout, of code
// points up to 0x10FFFF.  An empty buffer is valid.
bool cpp_valid_utf8_p (const char *data, size_t num_bytes);

// 3 for a code point that may begin an identifier (XID_Start, ASCII
// letters), 2 for one that may only continue it (XID_Continue only, ASCII
// digits and '_'), 0 otherwise.
int cpp_check_xid_property (cppchar_t c);

// How far an identifier is from Unicode normalisation, from the strictest
// form it is in; a reader warns about identifiers past its chosen level.
enum cpp_normalize_level
{
  normalized_KC = 0,
  normalized_C,
  normalized_identifier_C,
  normalized_none
};

// Display width 0, 1 or 2 of a code point.
int cpp_wcwidth (cppchar_t c);
// Whether a code point has a nonzero canonical combining class.
bool cpp_is_combining_char (cppchar_t c);
// Whether a code point is assigned and neither a control, format,
// surrogate nor private-use character.
bool cpp_is_printable_char (cppchar_t c);

#endif
