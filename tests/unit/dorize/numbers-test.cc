// Number classification: the suffixes by language, radix and separator
// errors with their dialect diagnostics, and integer values at several
// precisions against python3's int.

#include "dorize/numbers.h"

#include "reader-fixture.h"
#include "../test-support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Options a row turns on besides its language.
enum
{
  // Each option has its own bit, so a row can combine several with |, as PEDANTIC | C2X_COMPAT
  // does, and 0 asks for none.
  PEDANTIC = 1,
  TRADITIONAL = 2,
  LONG_LONG = 4,
  C2X_COMPAT = 8,
  NO_EXTENSIONS = 16,  // ext_numeric_suffixes off
  NO_C2X_COMPAT = 32   // warn_c11_c23_compat 0
};

// The pedantic, traditional and long long options are always written, so a row without their bits
// turns them off whatever the language set. The other two options are touched only on request and
// otherwise keep the value that the reader got for its language.
void
apply (cpp_reader *reader, unsigned int extras)
{
  cpp_reader_options *o = cpp_get_options (reader);
  o->pedantic = (extras & PEDANTIC) != 0;
  o->warn_traditional = (extras & TRADITIONAL) != 0;
  o->warn_long_long = (extras & LONG_LONG) != 0;
  // This option takes more than on and off from a row: with neither bit the language's own setting
  // stays. The tests depend on that third state, since "1wb" in C17 with PEDANTIC gives an
  // untagged pedwarn, with C2X_COMPAT a tagged one, and with NO_C2X_COMPAT none.
  if (extras & C2X_COMPAT)
    o->warn_c11_c23_compat = 1;
  if (extras & NO_C2X_COMPAT)
    o->warn_c11_c23_compat = 0;
  if (extras & NO_EXTENSIONS)
    o->ext_numeric_suffixes = 0;
}

// Builds the token by hand, without running the lexer. The token only points into TEXT, so the
// string must outlive each use of the token; callers keep a named string for this and must not
// pass a temporary.
cpp_token
number_token (const std::string &text)
{
  cpp_token token = {};
  token.type = CPP_NUMBER;
  // The length leaves out the terminating null, so the classifier is given just the characters of
  // the number.
  token.val.str.len = static_cast<unsigned int> (text.size ());
  token.val.str.text = reinterpret_cast<const unsigned char *> (text.c_str ());
  return token;
}

// Gives the levels that the tables spell out. A level outside these three becomes "other", which
// no expected text contains, so an unexpected level fails the comparison instead of passing as
// something else.
const char *
level_name (int level)
{
  switch (level)
    {
    case CPP_DL_WARNING: return "warning";
    case CPP_DL_PEDWARN: return "pedwarn";
    case CPP_DL_ERROR: return "error";
    default: return "other";
    }
}

// CPP_W_NONE and CPP_W_PEDANTIC both give an empty tag, so an expected "pedwarn: ..." line matches
// either and the tables can't tell them apart. A reason that isn't listed shows as "[?]" and so
// fails the comparison.
const char *
reason_name (int reason)
{
  switch (reason)
    {
    case CPP_W_NONE: return "";
    case CPP_W_PEDANTIC: return "";
    case CPP_W_TRADITIONAL: return "[traditional]";
    case CPP_W_LONG_LONG: return "[long-long]";
    case CPP_W_SIZE_T_LITERALS: return "[size-t]";
    case CPP_W_C11_C23_COMPAT: return "[c11-c23]";
    default: return "[?]";
    }
}

// The diagnostics as "LEVEL[REASON]: TEXT" lines.
std::string
rendered (const std::vector<recorded_diagnostic> &seen)
{
  // Lines are added in the order the diagnostics were recorded, so a row that expects two of them
  // also checks which comes first. With nothing recorded the result is empty, which is how a row
  // demands silence.
  std::string out;
  for (const recorded_diagnostic &d : seen)
    out += std::string (level_name (d.level)) + reason_name (d.reason) + ": "
           + d.text + "\n";
  return out;
}

// Flags are compared as hex text so that a failure prints the bit patterns instead of two decimal
// numbers. Zero comes out as "0", because %#x adds the prefix only to nonzero values.
std::string
hex (unsigned int flags)
{
  // Enough for "0x", eight digits and the null, 11 characters with a 32-bit unsigned int.
  char buf[16];
  snprintf (buf, sizeof buf, "%#x", flags);
  return buf;
}

// One number with its language, extra options and expected outcome. In the tables, flags of 0 mean
// that the number is rejected, and such rows name the error in messages.
struct classify_case
{
  const char *text;
  c_lang lang;
  unsigned int extras;
  unsigned int flags;
  std::string messages;
  const char *ud_suffix = nullptr;  // expected suffix text, if user-defined
};

// Runs each row through cpp_classify_number and checks its three results: the returned flags, the
// diagnostics and the suffix pointer. The checks are EXPECTs, so one failing row doesn't hide the
// rows after it.
void
check_classify (const std::vector<classify_case> &cases)
{
  for (const classify_case &c : cases)
    {
      SCOPED_TRACE (std::string (c.text) + " in lang "
                    + std::to_string (c.lang));
      // A new reader for each row keeps the options and recorded diagnostics of one row out of the
      // next.
      reader_fixture f (c.lang);
      apply (f.reader, c.extras);
      // This copy owns the characters that the token points to, and must stay in scope until the
      // suffix has been compared, in case that points into the same text.
      std::string text = c.text;
      cpp_token token = number_token (text);
      // The starting value is neither null nor a suffix from the tables. A row without ud_suffix
      // therefore passes only if the classifier itself stores null, and that includes the rows for
      // rejected numbers.
      const char *suffix = "unset";
      EXPECT_EQ (hex (cpp_classify_number (f.reader, &token, &suffix, 0)),
                 hex (c.flags));
      EXPECT_EQ (rendered (f.seen), c.messages);
      // A user-defined suffix is compared as text, from its first character to the end of the
      // number, so "1.0_km" has to give "_km". For other rows the pointer itself must be null.
      if (c.ud_suffix)
        EXPECT_STREQ (suffix, c.ud_suffix);
      else
        EXPECT_EQ (suffix, nullptr);
    }
}

// Category and radix only. Each row adds its width and suffix flags, so plain "1" is INT_D |
// CN_SMALL and "1.0" is FLT_D | CN_DEFAULT.
const unsigned int INT_D = CN_INTEGER | CN_DECIMAL;
const unsigned int FLT_D = CN_FLOATING | CN_DECIMAL;
const unsigned int FLT_H = CN_FLOATING | CN_HEX;

// Case counts in some suffixes and not in others. "bf16" and "BF16" are taken but "bF16" is not,
// and "dd" and "DF" are taken but "dD" is not, whereas "f16" and "F32" both work.
TEST (NumbersTest, FloatingSuffixes)
{
  // The width of an fN or fNx suffix is stored as a number shifted up by CN_FLOATN_SHIFT, not as a
  // flag of its own. For "1.0f32x" the flags thus hold 32 in that field, with CN_FLOATNX marking
  // the x form.
  const unsigned int n16 = 16u << CN_FLOATN_SHIFT;
  const unsigned int n32 = 32u << CN_FLOATN_SHIFT;
  const unsigned int n128 = 128u << CN_FLOATN_SHIFT;
  const unsigned int n224 = 224u << CN_FLOATN_SHIFT;
  // The rows accept widths 16, 32 and 224, and 32 and 128 with x, and reject 0, 48, 96, 256 and
  // "f16x". The language decides what "if" means: an imaginary float in C17, but a user-defined
  // suffix in C++14, where the standard library has literals of that name. "Fi" stays imaginary in
  // C++14, as does "i" in C++11.
  check_classify ({
    { "1.0", LANG_C17, 0, FLT_D | CN_DEFAULT, "" },
    { "1.0f", LANG_C17, 0, FLT_D | CN_SMALL, "" },
    { "1.0L", LANG_C17, 0, FLT_D | CN_LARGE, "" },
    { "1.0d", LANG_C17, PEDANTIC, FLT_D | CN_MEDIUM,
      "pedwarn: suffix for double constant is a ZAF extension\n" },
    { "1.0w", LANG_C17, 0, FLT_D | CN_MD_W, "" },
    { "1.0Q", LANG_C17, 0, FLT_D | CN_MD_Q, "" },
    { "1.0q", LANG_C17, NO_EXTENSIONS, 0,
      "error: invalid suffix \"q\" on floating constant\n" },
    { "1.0f16", LANG_C17, 0, FLT_D | CN_FLOATN | n16, "" },
    { "1.0F32", LANG_C17, 0, FLT_D | CN_FLOATN | n32, "" },
    { "1.0f224", LANG_C17, 0, FLT_D | CN_FLOATN | n224, "" },
    { "1.0f32x", LANG_C17, 0, FLT_D | CN_FLOATNX | n32, "" },
    { "1.0f128x", LANG_C17, 0, FLT_D | CN_FLOATNX | n128, "" },
    { "1.0bf16", LANG_C17, 0, FLT_D | CN_BFLOAT16, "" },
    { "1.0BF16", LANG_C17, 0, FLT_D | CN_BFLOAT16, "" },
    { "1.0bF16", LANG_C17, 0, 0,
      "error: invalid suffix \"bF16\" on floating constant\n" },
    { "1.0f96", LANG_C17, 0, 0,
      "error: invalid suffix \"f96\" on floating constant\n" },
    { "1.0f48", LANG_C17, 0, 0,
      "error: invalid suffix \"f48\" on floating constant\n" },
    { "1.0f256", LANG_C17, 0, 0,
      "error: invalid suffix \"f256\" on floating constant\n" },
    { "1.0f16x", LANG_C17, 0, 0,
      "error: invalid suffix \"f16x\" on floating constant\n" },
    { "1.0f0", LANG_C17, 0, 0,
      "error: invalid suffix \"f0\" on floating constant\n" },
    { "1.0fl", LANG_C17, 0, 0,
      "error: invalid suffix \"fl\" on floating constant\n" },
    { "1.0ii", LANG_C17, 0, 0,
      "error: invalid suffix \"ii\" on floating constant\n" },
    { "1.0dd", LANG_C17, 0, FLT_D | CN_DFLOAT | CN_MEDIUM, "" },
    { "1.0DF", LANG_C17, 0, FLT_D | CN_DFLOAT | CN_SMALL, "" },
    { "1.0dl", LANG_C17, PEDANTIC, FLT_D | CN_DFLOAT | CN_LARGE,
      "pedwarn: decimal float constants are a C23 feature\n" },
    { "1.0dl", LANG_C23, PEDANTIC, FLT_D | CN_DFLOAT | CN_LARGE, "" },
    { "1.0dl", LANG_C23, C2X_COMPAT, FLT_D | CN_DFLOAT | CN_LARGE,
      "warning[c11-c23]: decimal float constants are a C23 feature\n" },
    { "1.0dD", LANG_C17, 0, 0,
      "error: invalid suffix \"dD\" on floating constant\n" },
    { "0x1p3dd", LANG_C17, 0, 0,
      "error: invalid suffix \"dd\" with hexadecimal floating constant\n" },
    { "1.0di", LANG_C17, 0, FLT_D | CN_MEDIUM | CN_IMAGINARY, "" },
    { "1.0if", LANG_C17, PEDANTIC, FLT_D | CN_SMALL | CN_IMAGINARY,
      "pedwarn: imaginary constants are a ZAF extension\n" },
    { "1.0j", LANG_C17, NO_EXTENSIONS, 0,
      "error: invalid suffix \"j\" on floating constant\n" },
    { "1.0if", LANG_CXX14, 0, FLT_D | CN_LARGE | CN_USERDEF, "", "if" },
    { "1.0i", LANG_CXX11, 0, FLT_D | CN_IMAGINARY | CN_DEFAULT, "" },
    { "1.0Fi", LANG_CXX14, 0, FLT_D | CN_SMALL | CN_IMAGINARY, "" },
    { "1.0_km", LANG_CXX11, 0, FLT_D | CN_LARGE | CN_USERDEF, "", "_km" },
    { "1.5e3f", LANG_C17, TRADITIONAL, FLT_D | CN_SMALL,
      "warning[traditional]: traditional C rejects the \"f\" suffix\n" },
  });
}

// A k or r suffix puts a number in the floating category even without a point or exponent, so "1k"
// gives FLT_D. "07r" is likewise decimal and not octal, while "0b1K" keeps its binary radix.
TEST (NumbersTest, FixedPointSuffixes)
{
  // The letters before k or r set the width: h gives CN_SMALL, l gives CN_MEDIUM and ll gives
  // CN_LARGE, with u allowed in front. As with integers, the two l's must agree in case, so "lLk"
  // fails. The error for a bad suffix calls "1fk" an integer constant, since nothing but the
  // suffix could have made it floating.
  check_classify ({
    { "1k", LANG_C17, 0, FLT_D | CN_ACCUM, "" },
    { "07r", LANG_C17, 0, FLT_D | CN_FRACT, "" },
    { "0b1K", LANG_C17, 0, CN_FLOATING | CN_BINARY | CN_ACCUM, "" },
    { "1uk", LANG_C17, 0, FLT_D | CN_ACCUM | CN_UNSIGNED, "" },
    { "1hr", LANG_C17, 0, FLT_D | CN_FRACT | CN_SMALL, "" },
    { "1ULK", LANG_C17, PEDANTIC,
      FLT_D | CN_ACCUM | CN_UNSIGNED | CN_MEDIUM,
      "pedwarn: fixed-point constants are a ZAF extension\n" },
    { "1.5llk", LANG_C17, PEDANTIC, FLT_D | CN_ACCUM | CN_LARGE,
      "pedwarn: fixed-point constants are a ZAF extension\n" },
    { "1lLk", LANG_C17, 0, 0,
      "error: invalid suffix \"lLk\" on integer constant\n" },
    { "1fk", LANG_C17, 0, 0,
      "error: invalid suffix \"fk\" on integer constant\n" },
    { "1.0k", LANG_C17, NO_EXTENSIONS, 0,
      "error: invalid suffix \"k\" on floating constant\n" },
    { "0x1k", LANG_C17, 0, 0,
      "error: invalid suffix \"k\" on integer constant\n" },
  });
}

// No suffix gives CN_SMALL, one l CN_MEDIUM and two l's CN_LARGE. The u may stand before or after
// the l's but not between them, so "12llu" passes and "12lul" doesn't, and the l's must be of one
// case. A user-defined suffix always expects CN_LARGE | CN_UNSIGNED in this table, whatever
// letters it has.
TEST (NumbersTest, IntegerSuffixes)
{
  // The same text changes level with the dialect. With LONG_LONG, "12ll" is a pedwarn in C89,
  // which has no such type, but a plain warning in C99. With TRADITIONAL as well, C89 reports
  // twice, the traditional warning first. In C++14 "12i" and "12il" are user-defined, while "12li"
  // stays an imaginary integer.
  check_classify ({
    { "1", LANG_C17, PEDANTIC, INT_D | CN_SMALL, "" },
    { "12u", LANG_C17, 0, INT_D | CN_SMALL | CN_UNSIGNED, "" },
    { "12lU", LANG_C17, 0, INT_D | CN_MEDIUM | CN_UNSIGNED, "" },
    { "12ULL", LANG_C17, 0, INT_D | CN_LARGE | CN_UNSIGNED, "" },
    { "12llu", LANG_C17, 0, INT_D | CN_LARGE | CN_UNSIGNED, "" },
    { "12lL", LANG_C17, 0, 0,
      "error: invalid suffix \"lL\" on integer constant\n" },
    { "12lul", LANG_C17, 0, 0,
      "error: invalid suffix \"lul\" on integer constant\n" },
    { "12lll", LANG_C17, 0, 0,
      "error: invalid suffix \"lll\" on integer constant\n" },
    { "12uu", LANG_C17, 0, 0,
      "error: invalid suffix \"uu\" on integer constant\n" },
    { "12x", LANG_C17, 0, 0,
      "error: invalid suffix \"x\" on integer constant\n" },
    { "12ll", LANG_C89, LONG_LONG, INT_D | CN_LARGE,
      "pedwarn[long-long]: use of C99 long long integer constant\n" },
    { "12ll", LANG_C99, LONG_LONG, INT_D | CN_LARGE,
      "warning[long-long]: use of C99 long long integer constant\n" },
    { "12LL", LANG_CXX98, LONG_LONG, INT_D | CN_LARGE,
      "pedwarn[long-long]: use of C++11 long long integer constant\n" },
    { "12ll", LANG_C89, TRADITIONAL | LONG_LONG, INT_D | CN_LARGE,
      "warning[long-long]: traditional C rejects the \"ll\" suffix\n"
      "pedwarn[long-long]: use of C99 long long integer constant\n" },
    { "12u", LANG_C89, TRADITIONAL, INT_D | CN_SMALL | CN_UNSIGNED,
      "warning[traditional]: traditional C rejects the \"u\" suffix\n" },
    { "12l", LANG_C89, TRADITIONAL, INT_D | CN_MEDIUM, "" },
    { "12i", LANG_C17, PEDANTIC, INT_D | CN_SMALL | CN_IMAGINARY,
      "pedwarn: imaginary constants are a ZAF extension\n" },
    { "12i", LANG_CXX14, 0, INT_D | CN_LARGE | CN_UNSIGNED | CN_USERDEF, "",
      "i" },
    { "12il", LANG_CXX14, 0, INT_D | CN_LARGE | CN_UNSIGNED | CN_USERDEF, "",
      "il" },
    { "12li", LANG_CXX14, 0, INT_D | CN_MEDIUM | CN_IMAGINARY, "" },
    { "12i", LANG_CXX11, 0, INT_D | CN_SMALL | CN_IMAGINARY, "" },
    { "12J", LANG_C17, NO_EXTENSIONS, 0,
      "error: invalid suffix \"J\" on integer constant\n" },
    { "1z", LANG_C17, 0, 0,
      "error: invalid suffix \"z\" on integer constant\n" },
    { "1uz", LANG_CXX20, 0, INT_D | CN_SMALL | CN_UNSIGNED | CN_SIZE_T,
      "warning[size-t]: use of C++23 'size_t' integer constant\n" },
    { "1Z", LANG_CXX20, 0, INT_D | CN_SMALL | CN_SIZE_T,
      "warning[size-t]: use of C++23 'make_signed_t<size_t>' integer "
      "constant\n" },
    { "1zu", LANG_CXX23, 0, INT_D | CN_SMALL | CN_UNSIGNED | CN_SIZE_T, "" },
    { "1zl", LANG_CXX23, 0, INT_D | CN_LARGE | CN_UNSIGNED | CN_USERDEF, "",
      "zl" },
    { "1wb", LANG_C23, 0, INT_D | CN_SMALL | CN_BITINT, "" },
    { "1uWB", LANG_C23, 0, INT_D | CN_SMALL | CN_UNSIGNED | CN_BITINT, "" },
    { "1wB", LANG_C23, 0, 0,
      "error: invalid suffix \"wB\" on integer constant\n" },
    { "1lwb", LANG_C23, 0, 0,
      "error: invalid suffix \"lwb\" on integer constant\n" },
    { "1wb", LANG_CXX23, 0, INT_D | CN_LARGE | CN_UNSIGNED | CN_USERDEF, "",
      "wb" },
    { "1wb", LANG_C17, PEDANTIC, INT_D | CN_SMALL | CN_BITINT,
      "pedwarn: ISO C does not support literal 'wb' suffixes before C23\n" },
    { "1wb", LANG_C17, PEDANTIC | C2X_COMPAT, INT_D | CN_SMALL | CN_BITINT,
      "pedwarn[c11-c23]: ISO C does not support literal 'wb' suffixes "
      "before C23\n" },
    { "1wb", LANG_C23, C2X_COMPAT, INT_D | CN_SMALL | CN_BITINT,
      "warning[c11-c23]: ISO C does not support literal 'wb' suffixes "
      "before C23\n" },
    { "1wb", LANG_C17, PEDANTIC | NO_C2X_COMPAT, INT_D | CN_SMALL | CN_BITINT,
      "" },
    { "1_km", LANG_CXX11, 0, INT_D | CN_LARGE | CN_UNSIGNED | CN_USERDEF, "",
      "_km" },
  });
}

// A base prefix counts only when something usable follows it. "0xg" is read as an octal 0 with the
// suffix "xg", which is an error in C17, and by the same route "0x_a" in C++11 is 0 with the
// user-defined suffix "x_a".
TEST (NumbersTest, RadixAndSeparators)
{
  // Octal and binary integers without a width, like INT_D for decimal ones; the rows add CN_SMALL
  // or the user-defined flags.
  const unsigned int INT_O = CN_INTEGER | CN_OCTAL;
  const unsigned int INT_B = CN_INTEGER | CN_BINARY;
  // A leading 0 doesn't settle the radix until the whole number is read: "09" is a bad octal
  // constant, but "09.5" and "09e1" are decimal floating ones. A separator's error depends on its
  // neighbour: "0x'1" blames the base indicator, "1'.5" the point, "1'e5" the exponent, and "1'u"
  // merely says that it is outside the digits.
  check_classify ({
    { "0x1F", LANG_C17, 0, CN_INTEGER | CN_HEX | CN_SMALL, "" },
    { "017", LANG_C17, 0, INT_O | CN_SMALL, "" },
    { "0xg", LANG_C17, 0, 0,
      "error: invalid suffix \"xg\" on integer constant\n" },
    { "0x_a", LANG_CXX11, 0, INT_O | CN_LARGE | CN_UNSIGNED | CN_USERDEF, "",
      "x_a" },
    { "09", LANG_C17, 0, 0,
      "error: invalid digit \"9\" in octal constant\n" },
    { "09.5", LANG_C17, 0, FLT_D | CN_DEFAULT, "" },
    { "09e1", LANG_C17, 0, FLT_D | CN_DEFAULT, "" },
    { "0b102", LANG_C23, 0, 0,
      "error: invalid digit \"2\" in binary constant\n" },
    { "0b101", LANG_C23, C2X_COMPAT, INT_B | CN_SMALL,
      "warning[c11-c23]: binary constants are a C23 feature\n" },
    { "0b101", LANG_C17, PEDANTIC, INT_B | CN_SMALL,
      "pedwarn: binary constants are a C23 feature or ZAF extension\n" },
    { "0B1", LANG_CXX11, PEDANTIC, INT_B | CN_SMALL,
      "pedwarn: binary constants are a C++14 feature or ZAF extension\n" },
    { "0b1", LANG_CXX14, PEDANTIC, INT_B | CN_SMALL, "" },
    { "0b1.0", LANG_C23, 0, 0,
      "error: invalid prefix \"0b\" for floating constant\n" },
    { "0x.p1", LANG_C17, 0, 0,
      "error: no digits in hexadecimal floating constant\n" },
    { "0x1.8", LANG_C17, 0, 0,
      "error: hexadecimal floating constants require an exponent\n" },
    { "0x1.8p-1", LANG_C17, 0, FLT_H | CN_DEFAULT, "" },
    { "0x1p1", LANG_C89, PEDANTIC, FLT_H | CN_DEFAULT,
      "pedwarn: use of C99 hexadecimal floating constant\n" },
    { "0x1p1", LANG_CXX14, PEDANTIC, FLT_H | CN_DEFAULT,
      "pedwarn: use of C++17 hexadecimal floating constant\n" },
    { "1e", LANG_C17, 0, 0, "error: exponent has no digits\n" },
    { "1e+f", LANG_C17, 0, 0, "error: exponent has no digits\n" },
    { "1.2.3", LANG_C17, 0, 0, "error: too many decimal points in number\n" },
    { "1e5.0", LANG_C17, 0, 0,
      "error: invalid suffix \".0\" on floating constant\n" },
    { "1'000", LANG_C23, 0, INT_D | CN_SMALL, "" },
    { "1'0.5'0e1'0", LANG_CXX14, 0, FLT_D | CN_DEFAULT, "" },
    { "0x'1", LANG_C23, 0, 0,
      "error: digit separator after base indicator\n" },
    { "0b'1", LANG_CXX14, 0, 0,
      "error: digit separator after base indicator\n" },
    { "1'", LANG_C23, 0, 0,
      "error: digit separator outside digit sequence\n" },
    { "1'u", LANG_C23, 0, 0,
      "error: digit separator outside digit sequence\n" },
    { "1'.5", LANG_C23, 0, 0,
      "error: digit separator adjacent to decimal point\n" },
    { "1.'5", LANG_C23, 0, 0,
      "error: digit separator adjacent to decimal point\n" },
    { "1'e5", LANG_C23, 0, 0,
      "error: digit separator adjacent to exponent\n" },
    { "1e'5", LANG_C23, 0, 0,
      "error: digit separator adjacent to exponent\n" },
    { "1e+'5", LANG_C23, 0, 0,
      "error: digit separator adjacent to exponent\n" },
    { "1e5'", LANG_C23, 0, 0,
      "error: digit separator outside digit sequence\n" },
  });
}

// ---- Values ----------------------------------------------------------------

struct value_case
{
  std::string text;   // the token
  // One of 2, 8, 10 and 16. Besides choosing the prefix, it is handed to python3 as the second
  // argument of int().
  unsigned int base;
  std::string digits;  // without prefix, suffix or separators
};

// The text of a number of BASE from DIGITS, with a suffix now and then and,
// where separators are on, separators between some digits.
value_case
make_value_case (std::mt19937 &rng, unsigned int base, size_t ndigits)
{
  // The first BASE characters are the legal digits of each base up to 10, so an index below 8 can
  // only give an octal digit. Base 16 uses the whole string, 10 digits and 6 letters in two cases,
  // which makes the 22 below.
  static const char hexdigits[] = "0123456789abcdefABCDEF";
  value_case c;
  c.base = base;
  size_t alphabet = base == 16 ? 22 : base;
  for (size_t i = 0; i < ndigits; i++)
    {
      char d = hexdigits[rng () % alphabet];
      // A decimal number has no prefix, so a leading 0 would turn it into an octal one: "0123"
      // would be classified in base 8 while python3 read it in base 10. The other bases carry a
      // prefix and may start with 0.
      if (i == 0 && base == 10 && d == '0')
        d = '7';
      c.digits += d;
    }
  std::string body;
  for (size_t i = 0; i < c.digits.size (); i++)
    {
      // A separator goes in only before a digit that isn't the first, about one time in five. It
      // therefore always has a digit on both sides and can't trigger the errors for separators
      // next to a prefix or outside the digits.
      if (i > 0 && rng () % 5 == 0)
        body += '\'';
      body += c.digits[i];
    }
  // The prefix goes into the token's text only. The digits field stays bare, because python3 gets
  // the base separately.
  const char *prefix = base == 16 ? "0x" : base == 8 ? "0" : base == 2 ? "0b"
                                                                       : "";
  // Three of the six entries are empty, so about half the numbers have no suffix. "u" and "ul"
  // make the constant unsigned and "LL" doesn't, which matters for the expected diagnostics. None
  // of them starts with a hex digit, so they can't run into a base 16 number.
  static const char *const suffixes[] = { "", "", "", "u", "LL", "ul" };
  c.text = prefix + body + suffixes[rng () % 6];
  return c;
}

// python3's reading of each case at PRECISION: "VALUE OVERFLOW TOPBIT"
// with VALUE in hex, cut to the precision.
std::vector<std::string>
python_values (const std::vector<value_case> &cases, unsigned int precision,
               bool *ok)
{
  // Python's integers have no fixed width, so v is exact and the mask does the cutting. For
  // 4294967296 at precision 32 the line is "0 1 0": nothing left, overflow, top bit clear. For
  // 2147483648 it is "80000000 0 1". The top bit is taken from the cut value, not from v.
  std::string program = "import sys\np = " + std::to_string (precision)
                        + "\nfor line in sys.stdin.read().split():\n"
                          "    b, d = line.split(':')\n"
                          "    v = int(d, int(b))\n"
                          "    m = v & ((1 << p) - 1)\n"
                          "    print('%x %d %d' % (m, v >> p != 0, "
                          "m >> (p - 1) & 1))\n";
  temp_dir dir ("numbers");
  std::string input = dir.root + "/in", script = dir.root + "/values.py";
  {
    // The inner block ends the lives of both streams, which writes out and closes the files before
    // the command below reads them.
    std::ofstream in (input), py (script);
    // One "BASE:DIGITS" entry a line, in the order of the cases, so line i of the output belongs
    // to case i.
    for (const value_case &c : cases)
      in << c.base << ':' << c.digits << '\n';
    py << program;
  }
  int status;
  std::string command
    = "python3 " + shell_quote (script) + " < " + shell_quote (input);
  // One run of python3 handles the whole list, so the cost of starting it is paid once a precision
  // and not once a number.
  std::string out = command_output (command, &status);
  *ok = status == 0;
  // This can't be an ASSERT, which needs a function returning void. OK carries the failure out so
  // that the caller can stop.
  EXPECT_EQ (status, 0) << "the command failed: " << command;
  std::vector<std::string> lines;
  std::istringstream s (out);
  std::string line;
  while (std::getline (s, line))
    lines.push_back (line);
  return lines;
}

// Writes the number as python's %x does, without leading zeros, so that the two texts can be
// compared directly.
std::string
describe (const cpp_num &n, size_t precision)
{
  char buf[64];
  // With a nonzero high half, the low half must be padded to 16 digits or its zeros would be lost:
  // 2 to the 64th has high 1 and low 0 and prints as 1 followed by 16 zeros. A zero high half is
  // left out, and at 64 bits or less it is never looked at.
  if (precision > 64 && n.high)
    snprintf (buf, sizeof buf, "%llx%016llx",
              static_cast<unsigned long long> (n.high),
              static_cast<unsigned long long> (n.low));
  else
    snprintf (buf, sizeof buf, "%llx",
              static_cast<unsigned long long> (n.low));
  return buf;
}

TEST (NumbersTest, IntegerValuesAgainstPython)
{
  // The fixed seed makes the same numbers on each run, so a failure can be repeated.
  std::mt19937 rng (22);
  std::vector<value_case> cases;
  // For each base the lengths go from 1 to 45 one by one, then on to 64, 83, 102, 121 and 140
  // digits, three numbers of each. That is 50 lengths, so 600 random cases, from single digits to
  // values far past 128 bits.
  const unsigned int bases[] = { 2, 8, 10, 16 };
  for (unsigned int base : bases)
    for (size_t n = 1; n <= 140; n += (n < 45 ? 1 : 19))
      for (int k = 0; k < 3; k++)
        cases.push_back (make_value_case (rng, base, n));
  // The edges of each precision.
  cases.push_back ({ "4294967295", 10, "4294967295" });
  // 2 to the 32nd, the smallest value that overflows 32 bits; the entry before it is the largest
  // that fits.
  cases.push_back ({ "4294967296", 10, "4294967296" });
  // 2 to the 31st fits in 32 bits but sets the top bit, so without a suffix it must draw the "so
  // large that it is unsigned" pedwarn there and nothing at 64 or 128.
  cases.push_back ({ "2147483648", 10, "2147483648" });
  // The same pair one size up: this is the last value that fits in 64 bits and the next entry is
  // the first that doesn't. At 128 bits both are ordinary, and the second needs the high half.
  cases.push_back ({ "18446744073709551615", 10, "18446744073709551615" });
  cases.push_back ({ "18446744073709551616", 10, "18446744073709551616" });
  cases.push_back ({ "0xffffffffffffffffffffffffffffffff", 16,
                     "ffffffffffffffffffffffffffffffff" });
  cases.push_back ({ "0x100000000000000000000000000000000", 16,
                     "100000000000000000000000000000000" });
  // The text has one more 0 than the digits, namely the octal prefix.
  cases.push_back ({ "0200000000000000000000000000000000000000000", 8,
                     "200000000000000000000000000000000000000000" });

  if (!tool_works ("python3 -c 1"))
    GTEST_SKIP () << "python3 is not available";
  for (unsigned int precision : { 32u, 64u, 128u })
    {
      bool ok;
      std::vector<std::string> expected
        = python_values (cases, precision, &ok);
      // These two must stop the test, since expected[i] below relies on one output line for each
      // case.
      ASSERT_TRUE (ok);
      ASSERT_EQ (expected.size (), cases.size ());
      for (size_t i = 0; i < cases.size (); i++)
        {
          const value_case &c = cases[i];
          SCOPED_TRACE (c.text + " at precision "
                        + std::to_string (precision));
          // The generated texts contain separators and 0b prefixes, which C23 takes without a
          // diagnostic, so anything recorded here comes from the value.
          reader_fixture f (LANG_C23);
          // Set before the value is read, because both the cut and the overflow check depend on
          // it.
          cpp_get_options (f.reader)->precision = precision;
          cpp_token token = number_token (c.text);
          unsigned int flags = cpp_classify_number (f.reader, &token,
                                                    nullptr, 0);
          // Only a number classified as an integer may go on to cpp_interpret_integer, which takes
          // these flags. On failure the recorded diagnostics tell why the classifier refused it.
          ASSERT_EQ (flags & CN_CATEGORY, CN_INTEGER) << rendered (f.seen);
          cpp_num value = cpp_interpret_integer (f.reader, &token, flags);

          std::istringstream want (expected[i]);
          std::string bits;
          int overflow, top;
          want >> bits >> overflow >> top;
          EXPECT_EQ (describe (value, precision), bits);
          EXPECT_EQ (value.overflow, overflow != 0);
          // Taken from the flags and not from the text, so that both "u" and "ul" count.
          bool suffix_unsigned = (flags & CN_UNSIGNED) != 0;
          // Overflow comes first and gives one message only, even if the cut value has its top bit
          // set. Short of overflow, a set top bit is reported just for decimal constants without
          // u: at 32 bits 2147483648 is reported, while 0x80000000 or 2147483648u passes silently.
          std::string messages;
          if (overflow)
            messages = "pedwarn: integer constant is too large for its type\n";
          else if (top && !suffix_unsigned && c.base == 10)
            messages = "pedwarn: integer constant is so large that it is "
                       "unsigned\n";
          EXPECT_EQ (rendered (f.seen), messages);
          // A set top bit makes the constant unsigned in any base, but only if the value fits.
          // After an overflow the suffix alone decides: 0x1ffffffff at 32 bits is cut to ffffffff
          // and still isn't unsigned.
          EXPECT_EQ (value.is_unsigned,
                     suffix_unsigned || (!overflow && top != 0));
        }
    }
}

// Covers what the python3 comparison leaves out because it runs in C23 only: the level before C99,
// directives in traditional mode and user-defined literals.
TEST (NumbersTest, IntegerValueDiagnosticsByDialect)
{
  struct row
  {
    const char *name;
    c_lang lang;
    const char *text;
    // Asks for traditional mode inside a directive, where a decimal constant with its top bit set
    // is expected to stay signed and silent.
    bool traditional_directive;
    std::string messages;
    bool is_unsigned;
  };
  // The precision isn't set here, so the rows count on the reader starting at 32 bits: 2147483648
  // and 0x80000000 are both 2 to the 31st and set the top bit. 99999999999 is too large for 32
  // bits, yet with "_km" it must give no diagnostic, and it is unsigned because such literals are
  // classified with CN_UNSIGNED.
  const row rows[] = {
    { "before C99 a plain warning", LANG_C89, "2147483648", false,
      "warning: integer constant is so large that it is unsigned\n", true },
    { "hexadecimal silently", LANG_C17, "0x80000000", false, "", true },
    { "traditional directive", LANG_C89, "2147483648", true, "", false },
    { "user-defined literals do not overflow", LANG_CXX11,
      "99999999999_km", false, "", true },
    { "a single digit", LANG_C17, "7", false, "", false },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      reader_fixture f (r.lang);
      cpp_reader_options *o = cpp_get_options (f.reader);
      if (r.traditional_directive)
        {
          // The option and the state are set together, since the row is about their combination.
          // The token is built by hand and no directive is being read, so the state has to be put
          // in place directly.
          o->traditional = 1;
          f.reader->state.directive_mode = 1;
        }
      std::string text = r.text;
      cpp_token token = number_token (text);
      // The suffix isn't wanted here, not even for the "_km" row, so a null pointer is passed in
      // its place.
      unsigned int flags = cpp_classify_number (f.reader, &token, nullptr, 0);
      cpp_num value = cpp_interpret_integer (f.reader, &token, flags);
      EXPECT_EQ (rendered (f.seen), r.messages);
      EXPECT_EQ (value.is_unsigned, r.is_unsigned);
    }
}

} // namespace
