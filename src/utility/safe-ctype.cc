// The four byte tables, computed at compile time from the ASCII rules.

#include "utility/safe-ctype.h"

namespace {

// One byte can collect several bits: 'a' gets lower, print, xdigit and idst, which is 0x318, and a
// tab gets blank, cntrl, space and nvsp, which is 0x843. Bytes from 128 up pass none of the tests
// and get 0.
constexpr unsigned short
classify (unsigned c)
{
  unsigned short bits = 0;
  bool lower = c >= 'a' && c <= 'z';
  bool upper = c >= 'A' && c <= 'Z';
  bool digit = c >= '0' && c <= '9';
  if (c == '\t' || c == ' ')
    bits |= sch_blank;
  if (c < 0x20 || c == 0x7f)
    bits |= sch_cntrl;
  if (digit)
    bits |= sch_digit;
  if (lower)
    bits |= sch_lower;
  if (c >= 0x20 && c <= 0x7e)
    bits |= sch_print;
  // Starts one above the print range, so a space is printable but not punctuation. An underscore
  // gets this bit and sch_idst too.
  if (c >= 0x21 && c <= 0x7e && !lower && !upper && !digit)
    bits |= sch_punct;
  if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ')
    bits |= sch_space;
  if (upper)
    bits |= sch_upper;
  if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
    bits |= sch_xdigit;
  // Digits are left out because they cannot start an identifier; sch_idnum adds them back.
  if (lower || upper || c == '_')
    bits |= sch_idst;
  if (c == '\n' || c == '\r')
    bits |= sch_vsp;
  // NUL is included here but not in sch_space. Newline and carriage return have sch_vsp instead,
  // so the two sets do not overlap.
  if (c == 0 || c == '\t' || c == '\v' || c == '\f' || c == ' ')
    bits |= sch_nvsp;
  return bits;
}

// For 'q', 113 - 97 + 65 gives 81, which is 'Q'.
constexpr unsigned char
upper_of (unsigned c)
{
  return static_cast<unsigned char> (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

constexpr unsigned char
lower_of (unsigned c)
{
  return static_cast<unsigned char> (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// 'b' gives 1 + 10 = 11. The 99 for other bytes lies above the largest digit value, 15, and hex_p
// compares with the same number, so the two must change together.
constexpr unsigned char
hex_of (unsigned c)
{
  if (c >= '0' && c <= '9')
    return static_cast<unsigned char> (c - '0');
  if (c >= 'a' && c <= 'f')
    return static_cast<unsigned char> (c - 'a' + 10);
  if (c >= 'A' && c <= 'F')
    return static_cast<unsigned char> (c - 'A' + 10);
  return 99;
}

} // namespace

// Spells out the 256 entries of a table from its rule, at compile time.
#define ZAF_ROW(f, b)                                                       \
  f (b + 0), f (b + 1), f (b + 2), f (b + 3), f (b + 4), f (b + 5),           \
    f (b + 6), f (b + 7), f (b + 8), f (b + 9), f (b + 10), f (b + 11),       \
    f (b + 12), f (b + 13), f (b + 14), f (b + 15)
// Sixteen rows of sixteen. The row bases must rise in steps of 16, since each entry's position has
// to equal the byte its rule was given.
#define ZAF_TABLE(f)                                                        \
  {                                                                         \
    ZAF_ROW (f, 0u), ZAF_ROW (f, 16u), ZAF_ROW (f, 32u), ZAF_ROW (f, 48u),   \
      ZAF_ROW (f, 64u), ZAF_ROW (f, 80u), ZAF_ROW (f, 96u), ZAF_ROW (f, 112u), \
      ZAF_ROW (f, 128u), ZAF_ROW (f, 144u), ZAF_ROW (f, 160u),               \
      ZAF_ROW (f, 176u), ZAF_ROW (f, 192u), ZAF_ROW (f, 208u),               \
      ZAF_ROW (f, 224u), ZAF_ROW (f, 240u)                                   \
  }

// A const array at namespace scope is local to its file by default; the extern declarations in the
// header are what let other files link to these four.
const unsigned short _sch_istable[256] = ZAF_TABLE (classify);
const unsigned char _sch_toupper[256] = ZAF_TABLE (upper_of);
const unsigned char _sch_tolower[256] = ZAF_TABLE (lower_of);
const unsigned char _hex_value[256] = ZAF_TABLE (hex_of);

void
hex_table_init (void)
{
}
