// Preprocessing numbers: the suffixes of floating and integer constants,
// the classification of a number token with its dialect diagnostics, and
// the value of an integer constant.

#include "dorize/numbers.h"

#include "dorize/internal.h"
#include "utility/safe-ctype.h"

// Whether C++ after C++11 takes the suffix S (lower-case "i" first, then
// one of TAILS) as a user-defined literal instead.
static bool
cxx_imaginary_is_userdef (cpp_reader *reader, const char *s, size_t len,
                          bool with_f)
{
  // S must not be empty, since s[0] is read before LEN is looked at; both callers ask after
  // counting an imaginary letter. In C++14, "i" and "il" are given up to user-defined literals,
  // while "li" and "I" stay imaginary suffixes.
  if (!reader->opts.is_cxx || reader->opts.lang <= LANG_CXX11 || s[0] != 'i')
    return false;
  return len == 1 || (len == 2 && (s[1] == 'l' || (with_f && s[1] == 'f')));
}

// ---- Suffixes --------------------------------------------------------------

// A fixed-point suffix of LEN bytes ending in its k or r letter: the flags,
// or 0.
static unsigned int
fixed_point_suffix (const char *s, size_t len)
{
  // The caller has checked that the last letter is k or r in either case, so LEN is at least 1 and
  // whatever is not a k counts as CN_FRACT. For "uhr" the u is taken first, then the one byte left
  // before the r is h: CN_FRACT, CN_UNSIGNED and CN_SMALL.
  unsigned int flags = (s[len - 1] == 'k' || s[len - 1] == 'K') ? CN_ACCUM
                                                                : CN_FRACT;
  size_t i = 0, last = len - 1;
  if (i < last && (s[i] == 'u' || s[i] == 'U'))
    {
      flags |= CN_UNSIGNED;
      i++;
    }
  size_t width = last - i;
  // A bare k or r, or one after u, carries no width bit.
  if (width == 0)
    return flags;
  if (width == 1 && (s[i] == 'h' || s[i] == 'H'))
    return flags | CN_SMALL;
  if (width == 1 && (s[i] == 'l' || s[i] == 'L'))
    return flags | CN_MEDIUM;
  // The two l's must be in the same case, so "llk" is long long and "lLk" is not a suffix.
  if (width == 2 && (s[i] == 'l' || s[i] == 'L') && s[i + 1] == s[i])
    return flags | CN_LARGE;
  // The u has to come first: in "luk" the width part is "lu", which matches none of the widths.
  return 0;
}

// Returns 0 for what is not a suffix, so each accepted form must set some bit; the empty suffix
// gets CN_DEFAULT for that reason. Decimal and fixed-point forms are settled first, and the rest
// by counting letters, which lets an imaginary letter stand before or after the type letter.
static unsigned int
interpret_float_suffix (cpp_reader *reader, const char *s, size_t len)
{
  // Decimal float suffixes are df, dd and dl. Another second letter falls through to the counting
  // below, so "di" can still become an imaginary double.
  if (len == 2 && (s[0] == 'd' || s[0] == 'D'))
    {
      const bool upper = s[0] == 'D';
      unsigned int width = 0;
      switch (TOLOWER (s[1]))
        {
        case 'f': width = CN_SMALL; break;
        case 'd': width = CN_MEDIUM; break;
        case 'l': width = CN_LARGE; break;
        default: break;
        }
      // Both letters must agree in case: "df" and "DF" pass, "dF" is refused here and does not
      // reach the letter counts.
      if (width)
        return (ISUPPER (s[1]) != 0) == upper ? CN_DFLOAT | width : 0;
    }

  // With the extension on, a final k or r decides the matter, and the answer of fixed_point_suffix
  // is returned even when it is 0.
  const bool ext = reader->opts.ext_numeric_suffixes;
  if (ext && len > 0
      && (s[len - 1] == 'k' || s[len - 1] == 'K' || s[len - 1] == 'r'
          || s[len - 1] == 'R'))
    return fixed_point_suffix (s, len);

  unsigned int f = 0, d = 0, l = 0, w = 0, q = 0, fn = 0, fnx = 0, bf16 = 0,
               imaginary = 0, n = 0;
  for (size_t i = 0; i < len; i++)
    switch (s[i])
      {
      case 'f': case 'F':
        // The first digit must not be 0, so N is never 0 and the divisibility test further down
        // need not allow for it. In "f0" the f is counted alone and the 0 then fails as an unknown
        // letter.
        if (i + 1 < len && s[i + 1] >= '1' && s[i + 1] <= '9')
          {
            unsigned int bits = 0;
            // Reading stops once the value reaches CN_FLOATN_MAX, which keeps a long digit string
            // from overflowing BITS. "f128" goes 1, 12, 128; "f2399" ends at 2399 and is refused
            // below.
            while (i + 1 < len && ISDIGIT (s[i + 1]) && bits < CN_FLOATN_MAX)
              bits = bits * 10 + static_cast<unsigned int> (s[++i] - '0');
            // The x is taken in lower case only; an X is left for the loop, which rejects it.
            if (i + 1 < len && s[i + 1] == 'x')
              {
                fnx++;
                i++;
              }
            else
              fn++;
            n = bits;
          }
        else
          f++;
        break;
      case 'd': case 'D': d++; break;
      case 'l': case 'L': l++; break;
      case 'w': case 'W': w++; break;
      case 'q': case 'Q': q++; break;
      case 'i': case 'I': case 'j': case 'J': imaginary++; break;
      case 'b': case 'B':
        // The length test comes first so that the three following bytes may be read. The letters
        // must share one case: "bf16" or "BF16", not "Bf16".
        if (len - i >= 4
            && (s[i] == 'b' ? (s[i + 1] == 'f' && s[i + 2] == '1')
                            : (s[i + 1] == 'F' && s[i + 2] == '1'))
            && s[i + 3] == '6')
          {
            bf16++;
            // Steps over the f, 1 and 6; the loop's own increment passes the b.
            i += 3;
            break;
          }
        return 0;
      default:
        return 0;
      }

  // At most one type may be named, and a repeated letter counts as two: "fl" and "ff" both fail.
  // The imaginary letter is counted apart, so "fi" passes this test.
  if (f + d + l + w + q + fn + fnx + bf16 > 1 || imaginary > 1)
    return 0;
  if (n > CN_FLOATN_MAX)
    return 0;
  if (fnx && n != 32 && n != 64 && n != 128)
    return 0;
  // Accepts 16 and the multiples of 32 except 96. The widths let through here and for the x form
  // are multiples of 16, so after the shift by CN_FLOATN_SHIFT they leave bits 24 to 27 clear,
  // where CN_USERDEF, CN_SIZE_T, CN_BFLOAT16 and CN_BITINT live.
  if (fn && n != 16 && (n % 32 != 0 || n == 96))
    return 0;
  // Refusing "i", "il" or "if" in later C++ makes the classifier see 0 and take the suffix as a
  // user-defined literal where those are enabled.
  if (imaginary
      && (!ext || cxx_imaginary_is_userdef (reader, s, len, true)))
    return 0;
  if ((w || q) && !ext)
    return 0;

  // No more than one of the counts tested below is set by now, so the order of the chain does not
  // matter. A lone "i" ends as CN_IMAGINARY with CN_DEFAULT.
  unsigned int result = imaginary ? CN_IMAGINARY : 0;
  if (f)
    result |= CN_SMALL;
  else if (d)
    result |= CN_MEDIUM;
  else if (l)
    result |= CN_LARGE;
  else if (w)
    result |= CN_MD_W;
  else if (q)
    result |= CN_MD_Q;
  else if (fn)
    result |= CN_FLOATN | (n << CN_FLOATN_SHIFT);
  else if (fnx)
    result |= CN_FLOATNX | (n << CN_FLOATN_SHIFT);
  else if (bf16)
    result |= CN_BFLOAT16;
  else
    result |= CN_DEFAULT;
  return result;
}

unsigned int
cpp_interpret_float_suffix (cpp_reader *reader, const char *s, size_t len)
{
  return interpret_float_suffix (reader, s, len);
}

// Returns 0 for what is not a suffix. An accepted one has a width bit, CN_SMALL even for the empty
// suffix, so the two cases cannot be confused.
static unsigned int
interpret_int_suffix (cpp_reader *reader, const char *s, size_t len)
{
  unsigned int u = 0, l = 0, z = 0, imaginary = 0, wb = 0;
  // Reads from the end so that a b can look back for its w. The decrement inside the test keeps
  // the unsigned index from wrapping, also when LEN is 0.
  for (size_t i = len; i-- > 0;)
    switch (s[i])
      {
      case 'u': case 'U': u++; break;
      case 'z': case 'Z': z++; break;
      case 'i': case 'I': case 'j': case 'J': imaginary++; break;
      case 'b': case 'B':
        if (i == 0 || s[i - 1] != (s[i] == 'b' ? 'w' : 'W'))
          return 0;
        wb++;
        i--;
        break;
      // An l was already seen further right when the count reaches 2, so s[i + 1] is inside the
      // suffix. "lul" and "lL" both fail here; a third l is caught by the count below.
      case 'l': case 'L':
        // The two l's of long long are adjacent and alike.
        if (++l == 2 && s[i + 1] != s[i])
          return 0;
        break;
      default:
        return 0;
      }

  if (l > 2 || u > 1 || z > 1 || imaginary > 1 || wb > 1)
    return 0;
  // z is a C++ suffix that combines with u alone.
  if (z && (l || imaginary || wb || !reader->opts.is_cxx))
    return 0;
  // wb is a C suffix that likewise combines with u alone, as in "uwb".
  if (wb && (reader->opts.is_cxx || l || imaginary))
    return 0;
  if (imaginary
      && (!reader->opts.ext_numeric_suffixes
          || cxx_imaginary_is_userdef (reader, s, len, false)))
    return 0;

  // "ull" gives CN_UNSIGNED and CN_LARGE. The z and wb forms keep CN_SMALL, so a caller has to
  // test CN_SIZE_T and CN_BITINT to tell them from a plain constant.
  return (u ? CN_UNSIGNED : 0) | (imaginary ? CN_IMAGINARY : 0)
         | (z ? CN_SIZE_T : 0) | (wb ? CN_BITINT : 0)
         | (l == 0 ? CN_SMALL : l == 1 ? CN_MEDIUM : CN_LARGE);
}

unsigned int
cpp_interpret_int_suffix (cpp_reader *reader, const char *s, size_t len)
{
  return interpret_int_suffix (reader, s, len);
}

// ---- Classification --------------------------------------------------------

namespace {

// Where the digits of a number stand relative to its point and exponent.
enum float_part
{
  // No point or exponent so far. A fixed-point suffix can still make such a number CN_FLOATING.
  NOT_FLOAT,
  AFTER_POINT,
  // Replaces AFTER_POINT when both occur, so "1.5e3" ends here.
  AFTER_EXPONENT
};

// A number being classified: where reading stands and what the digits so
// far have shown.  Diagnostics go to the number's location.
struct number_scan
{
  // The members are initialised by position in cpp_classify_number, so their order here matters.
  cpp_reader *reader;
  const cpp_reader_options &o;
  location_t loc;
  // The next unread byte. The prefix, mantissa and exponent steps move it forward in turn, and
  // what is left after them is the suffix.
  const unsigned char *str;
  // One past the token's last byte. It serves to measure the suffix; the scanning loops test bytes
  // and not this bound, so the text must be followed by a byte that cannot continue a number.
  const unsigned char *limit;
  // 10 until a prefix says otherwise. An 8 goes back to 10 when a point, an exponent or a
  // fixed-point suffix shows that the leading 0 meant nothing.
  unsigned int radix;
  // The largest digit value in the mantissa. It is compared with the radix late, because "09" is
  // wrong but "09.5" is right.
  unsigned int max_digit;
  // Set by the mantissa digits after the prefix; the leading 0 itself does not count. Hexadecimal
  // floating constants need it.
  bool seen_digit;
  float_part section;

  // Returns CN_INVALID, which is 0, so the scanners can return the same call as false.
  template <typename... Args>
  unsigned int
  error (const char *msgid, Args... args) const
  {
    cpp_error_with_line (reader, CPP_DL_ERROR, loc, 0, msgid, args...);
    return CN_INVALID;
  }

  void
  pedwarn (cpp_warning_reason reason, const char *msgid) const
  {
    cpp_pedwarning_with_line (reader, reason, loc, 0, msgid);
  }

  void
  warning (cpp_warning_reason reason, const char *msgid) const
  {
    cpp_warning_with_line (reader, reason, loc, 0, msgid);
  }

  bool separator (unsigned char c) const
  {
    return o.digit_separators && c == '\'';
  }

  // The text from where reading stands to the end: the suffix.
  const char *suffix () const { return reinterpret_cast<const char *> (str); }
  size_t suffix_len () const { return static_cast<size_t> (limit - str); }

  void
  traditional_rejects_suffix (cpp_warning_reason reason) const
  {
    cpp_warning_with_line (reader, reason, loc, 0,
                           "traditional C rejects the \"%.*s\" suffix",
                           static_cast<int> (suffix_len ()), suffix ());
  }
};

} // namespace

// A leading 0 makes the number octal, or with x or b before a digit
// hexadecimal or binary.  False after an error.
static bool
read_radix_prefix (number_scan &n)
{
  // Only reads ahead for x and b: the letter is taken as a prefix if a fitting character follows.
  // In "0b2" the radix stays 8 and "b2" is left to be judged as a suffix. "0x.8p1" is the reason a
  // point may follow the x.
  if (*n.str != '0')
    return true;
  n.radix = 8;
  // The 0 may be dropped from the digit record, as it could not raise max_digit.
  n.str++;
  const unsigned char c = *n.str;
  if ((c == 'x' || c == 'X') && (n.str[1] == '.' || ISXDIGIT (n.str[1])))
    n.radix = 16;
  else if ((c == 'b' || c == 'B') && (n.str[1] == '0' || n.str[1] == '1'))
    n.radix = 2;
  else if ((c == 'x' || c == 'X' || c == 'b' || c == 'B')
           && n.separator (n.str[1]))
    {
      n.error ("digit separator after base indicator");
      return false;
    }
  if (n.radix != 8)
    n.str++;
  return true;
}

// The digits, separators and point up to an exponent letter or the
// suffix.  False after an error.
static bool
scan_mantissa (number_scan &n)
{
  // True while the last character read was a separator, which must be followed by a digit.
  bool pending_separator = false;
  for (;;)
    {
      // The position is already past C from here on, so *n.str is the character after it.
      unsigned char c = *n.str++;
      if (ISDIGIT (c) || (ISXDIGIT (c) && n.radix == 16))
        {
          pending_separator = false;
          n.seen_digit = true;
          // Digits too large for the radix are recorded and not refused here, since a later point
          // may still make the number decimal.
          if (hex_value (c) > n.max_digit)
            n.max_digit = hex_value (c);
        }
      else if (n.separator (c))
        pending_separator = true;
      else if (c == '.')
        {
          // Covers both sides of the point: "1'.5" through the pending separator, "1.'5" through
          // the next character.
          if (pending_separator || n.separator (*n.str))
            return n.error ("digit separator adjacent to decimal point");
          if (n.section != NOT_FLOAT)
            return n.error ("too many decimal points in number");
          n.section = AFTER_POINT;
        }
      else if ((n.radix <= 10 && (c == 'e' || c == 'E'))
               || (n.radix == 16 && (c == 'p' || c == 'P')))
        {
          if (pending_separator || n.separator (*n.str))
            return n.error ("digit separator adjacent to exponent");
          n.section = AFTER_EXPONENT;
          break;
        }
      else
        {
          // Gives back the character that ended the digits, as it is the first of the suffix.
          n.str--;
          break;
        }
    }
  // An exponent has had this check already; this one catches "1'u" and a separator at the very
  // end.
  if (pending_separator && n.section != AFTER_EXPONENT)
    return n.error ("digit separator outside digit sequence");
  return true;
}

// The exponent's sign and digits.  False after an error.
static bool
scan_exponent (number_scan &n)
{
  // Starts just past the exponent letter. The digits are skipped without being added to max_digit
  // or turned into a value.
  if (*n.str == '+' || *n.str == '-')
    n.str++;
  if (!ISDIGIT (*n.str))
    {
      if (n.separator (*n.str))
        return n.error ("digit separator adjacent to exponent");
      return n.error ("exponent has no digits");
    }
  bool pending_separator;
  // The first character is known to be a digit, so the body may run before the test.
  do
    {
      pending_separator = n.separator (*n.str);
      n.str++;
    }
  while (ISDIGIT (*n.str) || n.separator (*n.str));
  if (pending_separator)
    return n.error ("digit separator outside digit sequence");
  return true;
}

// The diagnostics a floating suffix RESULT draws.  Returns RESULT, or
// CN_INVALID after an error.
static unsigned int
check_float_suffix (number_scan &n, unsigned int result)
{
  const cpp_reader_options &o = n.o;
  if (n.suffix_len () && o.warn_traditional && !cpp_sys_macro_p (n.reader))
    n.traditional_rejects_suffix (CPP_W_TRADITIONAL);
  // Compares the whole value so that a lone d is meant: "dd" also carries CN_DFLOAT and "di"
  // CN_IMAGINARY.
  if (result == CN_MEDIUM && o.pedantic)
    n.pedwarn (CPP_W_PEDANTIC,
               "suffix for double constant is a ZAF extension");
  if ((result & CN_DFLOAT) && n.radix == 16)
    return n.error ("invalid suffix \"%.*s\" with hexadecimal floating "
                    "constant",
                    static_cast<int> (n.suffix_len ()), n.suffix ());
  // Reached by fixed-point constants with a point or exponent; classify_fixed_point reports for
  // the others.
  if ((result & (CN_FRACT | CN_ACCUM)) && o.pedantic)
    n.pedwarn (CPP_W_PEDANTIC, "fixed-point constants are a ZAF extension");
  if (result & CN_DFLOAT)
    {
      if (o.pedantic && !o.decimal_float_constants)
        n.pedwarn (CPP_W_PEDANTIC,
                   "decimal float constants are a C23 feature");
      else if (o.warn_c11_c23_compat > 0)
        n.warning (CPP_W_C11_C23_COMPAT,
                   "decimal float constants are a C23 feature");
    }
  return result;
}

// A number with a point or an exponent: its form, its exponent and its
// suffix.
static unsigned int
classify_floating (number_scan &n, const char **ud_suffix)
{
  const cpp_reader_options &o = n.o;
  if (n.radix == 2)
    return n.error ("invalid prefix \"0b\" for floating constant");
  // Refuses forms such as "0x.p1".
  if (n.radix == 16 && !n.seen_digit)
    return n.error ("no digits in hexadecimal floating constant");
  if (n.radix == 16 && o.pedantic && !o.extended_numbers)
    n.pedwarn (CPP_W_PEDANTIC,
               o.is_cxx ? "use of C++17 hexadecimal floating constant"
                        : "use of C99 hexadecimal floating constant");

  if (n.section == AFTER_EXPONENT)
    {
      if (!scan_exponent (n))
        return CN_INVALID;
    }
  else if (n.radix == 16)
    return n.error ("hexadecimal floating constants require an exponent");

  unsigned int result
    = interpret_float_suffix (n.reader, n.suffix (), n.suffix_len ());
  if (result == 0)
    {
      // An unknown suffix is an error only where user-defined literals are off.
      if (!o.user_literals)
        return n.error ("invalid suffix \"%.*s\" on floating constant",
                        static_cast<int> (n.suffix_len ()), n.suffix ());
      // Points into the token's own text and is not a copy; the suffix runs to the end of that
      // text.
      if (ud_suffix)
        *ud_suffix = n.suffix ();
      result = CN_LARGE | CN_USERDEF;
    }
  result = check_float_suffix (n, result);
  // CN_INVALID must be passed on bare: with CN_FLOATING added it would no longer be 0 and would
  // look like success.
  return result == CN_INVALID ? CN_INVALID : result | CN_FLOATING;
}

// The wb suffix before C23, pedantic or as a compatibility warning.
static void
warn_about_bitint_suffix (number_scan &n)
{
  const cpp_reader_options &o = n.o;
  const char *msgid = "ISO C does not support literal %<wb%> suffixes before "
                      "C23";
  const bool strict = o.pedantic && !o.true_false_in_if;
  // A positive setting reports in either case, as a pedwarn when strict. A negative one reports
  // just the strict case, under no warning option, and zero silences both.
  if (o.warn_c11_c23_compat > 0)
    {
      if (strict)
        n.pedwarn (CPP_W_C11_C23_COMPAT, msgid);
      else
        n.warning (CPP_W_C11_C23_COMPAT, msgid);
    }
  else if (o.warn_c11_c23_compat < 0 && strict)
    cpp_error_with_line (n.reader, CPP_DL_PEDWARN, n.loc, 0, msgid);
}

// A number without point or exponent: its suffix and the diagnostics the
// suffix draws.
static unsigned int
classify_integer (number_scan &n, const char **ud_suffix)
{
  const cpp_reader_options &o = n.o;
  unsigned int result
    = interpret_int_suffix (n.reader, n.suffix (), n.suffix_len ());
  if (result == 0)
    {
      if (!o.user_literals)
        return n.error ("invalid suffix \"%.*s\" on integer constant",
                        static_cast<int> (n.suffix_len ()), n.suffix ());
      if (ud_suffix)
        *ud_suffix = n.suffix ();
      // The widest unsigned type is assumed; cpp_interpret_integer reads CN_USERDEF to leave out
      // its complaint about overflow.
      result = CN_UNSIGNED | CN_LARGE | CN_USERDEF;
    }
  const bool large = (result & CN_WIDTH) == CN_LARGE;
  if (o.warn_traditional && !cpp_sys_macro_p (n.reader))
    {
      // The long long reason goes first, so a suffix draws one traditional warning and not two. A
      // single l draws none.
      if (large && o.warn_long_long)
        n.traditional_rejects_suffix (CPP_W_LONG_LONG);
      else if (result & (CN_UNSIGNED | CN_IMAGINARY))
        n.traditional_rejects_suffix (CPP_W_TRADITIONAL);
    }
  if (large && o.warn_long_long)
    {
      const char *msgid = o.is_cxx ? "use of C++11 long long integer constant"
                                   : "use of C99 long long integer constant";
      if (o.c99)
        n.warning (CPP_W_LONG_LONG, msgid);
      else
        n.pedwarn (CPP_W_LONG_LONG, msgid);
    }
  if ((result & CN_SIZE_T) && !o.size_t_literals)
    n.warning (CPP_W_SIZE_T_LITERALS,
               (result & CN_UNSIGNED)
                 ? "use of C++23 %<size_t%> integer constant"
                 : "use of C++23 %<make_signed_t<size_t>%> integer constant");
  if (result & CN_BITINT)
    warn_about_bitint_suffix (n);
  return result | CN_INTEGER;
}

// A fixed-point suffix makes a number without point or exponent a
// fixed-point constant: its classification, or CN_INVALID when the
// number is not one.
static unsigned int
classify_fixed_point (number_scan &n)
{
  // CN_INVALID here means "not fixed-point" and comes without a diagnostic. Numbers with a point
  // or exponent have their fixed-point suffix handled by classify_floating.
  if (n.radix == 16 || n.section != NOT_FLOAT)
    return CN_INVALID;
  unsigned int result
    = interpret_float_suffix (n.reader, n.suffix (), n.suffix_len ());
  // A plain floating suffix is not enough: "10f" yields CN_SMALL here, is turned down, and goes on
  // as an integer with a bad suffix.
  if (!(result & (CN_FRACT | CN_ACCUM)))
    return CN_INVALID;
  // "09k" is therefore decimal; the caller skips the digit check for it.
  if (n.radix == 8)
    n.radix = 10;
  if (n.o.pedantic)
    n.pedwarn (CPP_W_PEDANTIC, "fixed-point constants are a ZAF extension");
  return result | CN_FLOATING;
}

// A digit the radix does not have.
static bool
check_digits_for_radix (number_scan &n)
{
  // Must come before the comparison: "09.5" has max_digit 9, which is too large for 8 but fine for
  // 10.
  if (n.section != NOT_FLOAT && n.radix == 8)
    n.radix = 10;
  if (n.max_digit < n.radix)
    return true;
  // Radix 10 and 16 cannot get here, as the mantissa takes no digit they lack. Letters are digits
  // in radix 16 alone, so '0' + max_digit is a decimal digit. The largest bad digit is named, not
  // the first.
  if (n.radix == 2)
    n.error ("invalid digit \"%c\" in binary constant", '0' + n.max_digit);
  else
    n.error ("invalid digit \"%c\" in octal constant", '0' + n.max_digit);
  return false;
}

// The diagnostics of imaginary and binary constants, which any kind of
// number may draw.
static void
warn_about_number_kind (number_scan &n, unsigned int result)
{
  const cpp_reader_options &o = n.o;
  if ((result & CN_IMAGINARY) && o.pedantic)
    n.pedwarn (CPP_W_PEDANTIC, "imaginary constants are a ZAF extension");
  if (n.radix != 2)
    return;
  if (!o.binary_constants && o.pedantic)
    n.pedwarn (CPP_W_PEDANTIC,
               o.is_cxx ? "binary constants are a C++14 feature or ZAF "
                          "extension"
                        : "binary constants are a C23 feature or ZAF "
                          "extension");
  else if (o.warn_c11_c23_compat > 0)
    n.warning (CPP_W_C11_C23_COMPAT, "binary constants are a C23 feature");
}

// Runs the steps over one number_scan, each starting where the last one stopped. For "0x1Fu" the
// prefix sets radix 16, the mantissa leaves max_digit 15, and the suffix "u" adds CN_UNSIGNED and
// CN_SMALL to CN_INTEGER and CN_HEX.
unsigned int
cpp_classify_number (cpp_reader *reader, const cpp_token *token,
                     const char **ud_suffix, location_t loc)
{
  // Cleared before the first return, so a caller never sees a stale pointer.
  if (ud_suffix)
    *ud_suffix = nullptr;
  // A lone "0" counts as decimal here, not octal; cpp_interpret_integer has the same shortcut.
  if (token->val.str.len == 1)
    return CN_INTEGER | CN_SMALL | CN_DECIMAL;

  const unsigned char *text = token->val.str.text;
  number_scan n = { reader, reader->opts, loc,   text,
                    text + token->val.str.len, 10, 0, false, NOT_FLOAT };
  if (!read_radix_prefix (n) || !scan_mantissa (n))
    return CN_INVALID;

  // Tried before the digit check, which would refuse a fixed-point constant such as "09k" as
  // octal.
  unsigned int result = classify_fixed_point (n);
  if (result == CN_INVALID)
    {
      if (!check_digits_for_radix (n))
        return CN_INVALID;
      result = n.section != NOT_FLOAT ? classify_floating (n, ud_suffix)
                                      : classify_integer (n, ud_suffix);
      if (result == CN_INVALID)
        return CN_INVALID;
    }
  warn_about_number_kind (n, result);

  // Read last because the steps above may have turned 8 into 10: "010.5" is CN_DECIMAL.
  switch (n.radix)
    {
    case 2: return result | CN_BINARY;
    case 8: return result | CN_OCTAL;
    case 16: return result | CN_HEX;
    default: return result | CN_DECIMAL;
    }
}

// ---- Integer values --------------------------------------------------------

// NUM * BASE + DIGIT for BASE 2, 8, 10 or 16, cut to PRECISION bits; the
// result's overflow says whether bits were lost.
static cpp_num
append_digit (cpp_num num, unsigned int digit, unsigned int base,
              size_t precision)
{
  // Base 10 shifts by 3 like base 8 and adds the missing NUM * 2 afterwards.
  const unsigned int shift = base == 2 ? 1 : base == 16 ? 4 : 3;
  const size_t bits = cpp_num_part_precision;
  bool overflow = (num.high >> (bits - shift)) != 0;
  cpp_num result;
  // The top bits of the low part move into the bottom of the high part.
  result.high = (num.high << shift) | (num.low >> (bits - shift));
  result.low = num.low << shift;
  result.is_unsigned = num.is_unsigned;

  if (base == 10)
    {
      // NUM * 8 + NUM * 2.
      cpp_num_part add_high = (num.high << 1) | (num.low >> (bits - 1));
      cpp_num_part add_low = num.low << 1;
      overflow |= (num.high >> (bits - 1)) != 0;
      result.low += add_low;
      // An unsigned sum smaller than one of its terms has wrapped, which means a carry into the
      // high part.
      if (result.low < add_low)
        add_high++;
      result.high += add_high;
      if (result.high < add_high)
        overflow = true;
    }

  result.low += digit;
  // The high part is raised only when the low part wrapped; if it becomes 0, the carry left the
  // 128 bits.
  if (result.low < digit && ++result.high == 0)
    overflow = true;

  // A value changed by trimming did not fit. With a precision of 8, 25 * 10 + 6 = 256 trims to 0
  // and counts as overflow.
  cpp_num trimmed = num_trim (result, precision);
  if (trimmed.high != result.high || trimmed.low != result.low)
    overflow = true;
  trimmed.overflow = overflow;
  return trimmed;
}

// FLAGS must come from classifying this same token, as the radix bits decide how many prefix bytes
// are skipped. Digits are then added one by one up to the suffix.
cpp_num
cpp_interpret_integer (cpp_reader *reader, const cpp_token *token,
                       unsigned int flags)
{
  const cpp_reader_options &o = reader->opts;
  const unsigned char *p = token->val.str.text;
  const unsigned char *end = p + token->val.str.len;
  cpp_num result = { 0, 0, (flags & CN_UNSIGNED) != 0, false };

  if (token->val.str.len == 1)
    {
      result.low = static_cast<cpp_num_part> (p[0] - '0');
      return result;
    }

  unsigned int base = 10;
  switch (flags & CN_RADIX)
    {
    case CN_OCTAL: base = 8; p += 1; break;
    case CN_HEX: base = 16; p += 2; break;
    case CN_BINARY: base = 2; p += 2; break;
    default: break;
    }

  // Below MAX a digit fits in the low part within the precision.
  const size_t precision = o.precision;
  // Shifting a 64-bit value by 64 or more is undefined, hence the separate case.
  const cpp_num_part ones
    = precision >= cpp_num_part_precision
        ? ~cpp_num_part (0)
        : (cpp_num_part (1) << precision) - 1;
  // With precision 8 and base 10 this is (255 - 10 + 1) / 10 + 1 = 25: from 24 the next value is
  // at most 249 and fits, while 25 may give 255 or 256 and needs append_digit.
  cpp_num_part max = (ones - base + 1) / base + 1;
  bool overflow = false;
  for (; p < end; p++)
    {
      unsigned int c = *p;
      if (ISDIGIT (c) || (base == 16 && ISXDIGIT (c)))
        c = hex_value (c);
      else if (o.digit_separators && c == '\'')
        continue;
      else
        break;
      if (result.low < max)
        result.low = result.low * base + c;
      else
        {
          result = append_digit (result, c, base, precision);
          // Collected here because append_digit reports on its own step alone.
          overflow |= result.overflow;
          // Keeps the remaining digits on the slow path. The high part may now be in use, and a
          // small low part would otherwise pass the test and lose it.
          max = 0;
        }
    }

  if (overflow && !(flags & CN_USERDEF))
    cpp_pedwarning (reader, CPP_W_PEDANTIC,
                    "integer constant is too large for its type");
  else if (!result.is_unsigned
           && !(o.traditional && reader->state.directive_mode)
           && !num_positive (result, precision))
    {
      // Octal, hexadecimal and binary constants turn unsigned without a message.
      if (base == 10)
        {
          const char *msgid = "integer constant is so large that it is "
                              "unsigned";
          if (o.c99)
            cpp_pedwarning (reader, CPP_W_PEDANTIC, msgid);
          else
            cpp_warning (reader, CPP_W_NONE, msgid);
        }
      result.is_unsigned = true;
    }
  // The result's own flag may describe the last digit only, so the collected one replaces it.
  result.overflow = overflow;
  return result;
}
