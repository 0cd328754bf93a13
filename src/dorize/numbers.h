// Preprocessing numbers: what a number token is (integer or floating, its
// radix, its suffix), and the value of an integer constant in the #if
// arithmetic type.

#ifndef ZAF_DORIZE_NUMBERS_H
#define ZAF_DORIZE_NUMBERS_H

#include "dorize/line-map.h"
#include "dorize/token.h"

#include <cstddef>
#include <cstdint>

struct cpp_reader;

typedef uint64_t cpp_num_part;
// Bits of one part of a cpp_num.
const size_t cpp_num_part_precision = 64;

// A two's-complement number HIGH:LOW of which the low `precision' bits
// (an option of the reader, at most 128) count.
struct cpp_num
{
  cpp_num_part high;
  cpp_num_part low;
  bool is_unsigned;
  bool overflow;  // the last operation overflowed
};

// The bits cpp_classify_number returns.
enum : unsigned int
{
  CN_CATEGORY = 0x000F,
  CN_INVALID = 0x0000,
  CN_INTEGER = 0x0001,
  CN_FLOATING = 0x0002,

  CN_WIDTH = 0x00F0,
  CN_SMALL = 0x0010,   // int, float, short fixed-point
  CN_MEDIUM = 0x0020,  // long, double, long fixed-point
  CN_LARGE = 0x0040,   // long long, long double, long long fixed-point

  CN_RADIX = 0x0F00,
  CN_DECIMAL = 0x0100,
  CN_HEX = 0x0200,
  CN_OCTAL = 0x0400,
  CN_BINARY = 0x0800,

  CN_UNSIGNED = 0x1000,
  CN_IMAGINARY = 0x2000,
  CN_DFLOAT = 0x4000,
  CN_DEFAULT = 0x8000,  // floating without a suffix

  CN_WIDTH_MD = 0xF0000,
  CN_MD_W = 0x10000,
  CN_MD_Q = 0x20000,

  CN_FRACT = 0x100000,
  CN_ACCUM = 0x200000,
  CN_FLOATN = 0x400000,   // N in the top byte
  CN_FLOATNX = 0x800000,  // N in the top byte
  CN_USERDEF = 0x1000000,
  CN_SIZE_T = 0x2000000,
  CN_BFLOAT16 = 0x4000000,
  CN_BITINT = 0x8000000,

  CN_FLOATN_SHIFT = 24,
  CN_FLOATN_MAX = 240
};

// Classifies the CPP_NUMBER TOKEN, reporting at LOC.  Returns 0 after an
// error.  With UD_SUFFIX, *UD_SUFFIX is set to the suffix of a user-defined
// literal, else to null.
unsigned int cpp_classify_number (cpp_reader *reader, const cpp_token *token,
                                  const char **ud_suffix, location_t loc);
// The value of the integer constant TOKEN classified as FLAGS.
cpp_num cpp_interpret_integer (cpp_reader *reader, const cpp_token *token,
                               unsigned int flags);
// The flags of a floating or an integer suffix, or 0 when it is not one.
unsigned int cpp_interpret_float_suffix (cpp_reader *reader, const char *s,
                                         size_t len);
unsigned int cpp_interpret_int_suffix (cpp_reader *reader, const char *s,
                                       size_t len);

#endif
