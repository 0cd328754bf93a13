// UTF-8 decoding and encoding of one character, the display-width walk over
// a line, and the lookups of the generated Unicode property tables.

#include "dorize/charset.h"

#include "dorize/internal.h"
#include "diagnostic-core.h"

#include <cerrno>

#include "dorize/unicode-tables.h"

// ---- One UTF-8 character ---------------------------------------------------

int
utf8_decode_one (const unsigned char **inbufp, size_t *inbytesleftp,
                 cppchar_t *cp)
{
  static const cppchar_t masks[6] = { 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01 };
  static const cppchar_t limits[6]
    = { 0x80, 0x800, 0x10000, 0x200000, 0x4000000, 0x80000000 };

  const unsigned char *inbuf = *inbufp;
  size_t left = *inbytesleftp;
  if (left < 1)
    return EINVAL;

  cppchar_t c = *inbuf++;
  if (c < 0x80)
    {
      *cp = c;
      *inbytesleftp -= 1;
      *inbufp = inbuf;
      return 0;
    }

  size_t nbytes = 1;
  while (nbytes < 7 && (c & (0x80U >> nbytes)))
    nbytes++;
  // A continuation byte, or 0xFE and 0xFF, cannot begin a character.
  if (nbytes < 2 || nbytes > 6)
    return EILSEQ;
  if (left < nbytes)
    return EINVAL;

  c &= masks[nbytes - 1];
  for (size_t i = 1; i < nbytes; i++)
    {
      cppchar_t n = *inbuf++;
      if ((n & 0xC0) != 0x80)
        return EILSEQ;
      c = (c << 6) | (n & 0x3F);
    }

  // Overlong forms, UTF-16 surrogates and values past 31 bits.
  if (c < limits[nbytes - 2] || (c >= 0xD800 && c <= 0xDFFF)
      || c > 0x7FFFFFFF)
    return EILSEQ;

  *cp = c;
  *inbufp = inbuf;
  *inbytesleftp -= nbytes;
  return 0;
}

int
utf8_encode_one (cppchar_t c, unsigned char **outbufp, size_t *outbytesleftp)
{
  // The lead byte of a sequence of N bytes, whose low 7 - N bits hold the
  // top of the value.
  static const unsigned char leads[7]
    = { 0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC };
  unsigned char buf[6];
  unsigned char *p = &buf[6];
  size_t nbytes = 1;

  if (c < 0x80)
    *--p = static_cast<unsigned char> (c);
  else
    {
      do
        {
          *--p = static_cast<unsigned char> ((c & 0x3F) | 0x80);
          c >>= 6;
          nbytes++;
        }
      while (c > (0x7FU >> nbytes));
      *--p = static_cast<unsigned char> (leads[nbytes] | c);
    }

  if (*outbytesleftp < nbytes)
    return E2BIG;
  for (size_t i = 0; i < nbytes; i++)
    (*outbufp)[i] = p[i];
  *outbufp += nbytes;
  *outbytesleftp -= nbytes;
  return 0;
}

// ---- Display width ---------------------------------------------------------

cpp_display_width_computation::cpp_display_width_computation (
  const char *data, int data_length, const cpp_char_column_policy &policy)
  : begin (data), next (data), bytes_left (data_length), policy (policy),
    display_cols (0)
{
  if (policy.tabstop < 1)
    fancy_abort (__FILE__, 3247, "cpp_display_width_computation");
  if (policy.width_function == nullptr)
    fancy_abort (__FILE__, 3248, "cpp_display_width_computation");
}

int
cpp_display_width_computation::process_next_codepoint (cpp_decoded_char *out)
{
  zaf_checking_assert (bytes_left > 0);
  if (out)
    out->start_byte = next;

  int width;
  if (*next == '\t')
    {
      ++next;
      --bytes_left;
      width = policy.tabstop - display_cols % policy.tabstop;
      if (out)
        {
          out->valid = true;
          out->code_point = '\t';
        }
    }
  else
    {
      const unsigned char *bytes = reinterpret_cast<const unsigned char *> (next);
      size_t left = static_cast<size_t> (bytes_left);
      cppchar_t c;
      if (utf8_decode_one (&bytes, &left, &c) != 0)
        {
          ++next;
          --bytes_left;
          width = policy.undecodable_byte_width;
          if (out)
            out->valid = false;
        }
      else
        {
          next = reinterpret_cast<const char *> (bytes);
          bytes_left = static_cast<int> (left);
          width = policy.width_function (c);
          if (out)
            {
              out->valid = true;
              out->code_point = c;
            }
        }
    }

  if (out)
    out->next_byte = next;
  display_cols += width;
  return width;
}

int
cpp_display_width_computation::advance_display_cols (int n)
{
  const int start = display_cols;
  const int target = start + n;
  while (display_cols < target && !done ())
    process_next_codepoint (nullptr);
  return display_cols - start;
}

int
cpp_byte_column_to_display_column (const char *data, int data_length,
                                   int column,
                                   const cpp_char_column_policy &policy)
{
  zaf_assert (column >= 0);
  const int offset = column > data_length ? column - data_length : 0;
  cpp_display_width_computation dw (data, column - offset, policy);
  while (!dw.done ())
    dw.process_next_codepoint (nullptr);
  return dw.display_cols_processed () + offset;
}

int
cpp_display_column_to_byte_column (const char *data, int data_length,
                                   int display_col,
                                   const cpp_char_column_policy &policy)
{
  cpp_display_width_computation dw (data, data_length, policy);
  const int avail = dw.advance_display_cols (display_col);
  const int short_by = display_col > avail ? display_col - avail : 0;
  return dw.bytes_processed () + short_by;
}

// ---- Unicode properties ----------------------------------------------------

// The value of the range that holds C, or DEFAULT_VALUE above the last.
static int
range_lookup (cppchar_t c, const unsigned int *ends,
              const unsigned char *values, unsigned int count,
              int default_value)
{
  if (c <= ends[0])
    return values[0];
  unsigned int begin = 1;
  unsigned int len = count - 1;
  while (len != 0)
    {
      unsigned int half = len / 2;
      unsigned int middle = begin + half;
      if (c > ends[middle])
        {
          begin = middle + 1;
          len -= half + 1;
        }
      else
        len = half;
    }
  if (begin == count)
    return default_value;
  return values[begin];
}

int
cpp_wcwidth (cppchar_t c)
{
  return range_lookup (c, wcwidth_range_ends, wcwidth_range_values,
                       wcwidth_range_count, 1);
}

bool
cpp_is_combining_char (cppchar_t c)
{
  return range_lookup (c, combining_range_ends, combining_range_values,
                       combining_range_count, 0)
         != 0;
}

bool
cpp_is_printable_char (cppchar_t c)
{
  return range_lookup (c, printable_range_ends, printable_range_values,
                       printable_range_count, 0)
         != 0;
}
