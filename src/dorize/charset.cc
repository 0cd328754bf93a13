// UTF-8 decoding and encoding of one character, the display-width walk over
// a line, the lookups of the generated Unicode property tables, the
// identifier characters of each language and the character-name lookups.

#include "dorize/charset.h"

#include "dorize/internal.h"
#include "diagnostic-core.h"

#include "utility/safe-ctype.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dorize/ucn-identifiers.h"
#include "dorize/ucn-names.h"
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

  // Six bytes carry 31 bits.
  if (c > 0x7FFFFFFF)
    return EILSEQ;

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

bool
cpp_valid_utf8_p (const char *data, size_t num_bytes)
{
  const unsigned char *p = reinterpret_cast<const unsigned char *> (data);
  size_t left = num_bytes;
  while (left > 0)
    {
      if (*p < 0x80)
        {
          ++p;
          --left;
          continue;
        }
      // Lead bytes past F4 can only begin values above 0x10FFFF.
      if (*p > 0xF4)
        return false;
      cppchar_t c;
      if (utf8_decode_one (&p, &left, &c) != 0 || c > 0x10FFFF)
        return false;
    }
  return true;
}

// ---- Identifier characters -------------------------------------------------

// The row of the identifier character table that holds C; the last row for
// values past the code space.
static const ucn_identifier_row &
ucn_row (cppchar_t c)
{
  unsigned int lo = 0;
  unsigned int hi = ucn_identifier_row_count - 1;
  while (lo < hi)
    {
      unsigned int middle = lo + (hi - lo) / 2;
      if (ucn_identifier_rows[middle].last < c)
        lo = middle + 1;
      else
        hi = middle;
    }
  return ucn_identifier_rows[lo];
}

int
cpp_check_xid_property (cppchar_t c)
{
  if (c < 0x80)
    {
      if (ISALPHA (c))
        return 3;
      return ISDIGIT (c) || c == '_' ? 2 : 0;
    }
  if (c > 0x10FFFF)
    return 0;
  unsigned int flags = ucn_row (c).flags;
  if (flags & UCN_NOT_XID_START)
    return 2;
  return flags & UCN_XID_CONTINUE ? 3 : 0;
}

// Hangul jamo that compose with the character before them.  The table of
// composition pairs leaves them out: they compose by rule.
static const cppchar_t hangul_s_base = 0xAC00, hangul_s_last = 0xD7A3;
static const cppchar_t hangul_l_first = 0x1100, hangul_l_last = 0x1112;
static const cppchar_t hangul_v_first = 0x1161, hangul_v_last = 0x1175;
static const cppchar_t hangul_t_first = 0x11A8, hangul_t_last = 0x11C2;

static bool
hangul_jamo_composes (cppchar_t c, cppchar_t previous)
{
  if (c >= hangul_v_first && c <= hangul_v_last)
    return previous >= hangul_l_first && previous <= hangul_l_last;
  if (c >= hangul_t_first && c <= hangul_t_last)
    return previous >= hangul_s_base && previous <= hangul_s_last
           && (previous - hangul_s_base) % 28 == 0;
  return false;
}

// 1 when C composes canonically with PREVIOUS, 0 when it does not, -1 when
// C is none of the characters whose composition the table holds.
static int
ucn_composes (cppchar_t c, cppchar_t previous)
{
  if ((c >= hangul_v_first && c <= hangul_v_last)
      || (c >= hangul_t_first && c <= hangul_t_last))
    return hangul_jamo_composes (c, previous) ? 1 : 0;
  const unsigned int (*begin)[2] = ucn_composition_pairs;
  const unsigned int (*end)[2] = begin + ucn_composition_pair_count;
  auto before = [] (const unsigned int (&pair)[2], const cppchar_t (&key)[2]) {
    return pair[0] < key[0] || (pair[0] == key[0] && pair[1] < key[1]);
  };
  const cppchar_t key[2] = { c, previous };
  const unsigned int (*at)[2] = std::lower_bound (begin, end, key, before);
  if (at != end && (*at)[0] == c && (*at)[1] == previous)
    return 1;
  // Not composing with PREVIOUS; known when C composes with anything.
  const cppchar_t first_key[2] = { c, 0 };
  at = std::lower_bound (begin, end, first_key, before);
  return at != end && (*at)[0] == c ? 0 : -1;
}

int
_cpp_ucn_identifier_class (cppchar_t c, const ucn_identifier_rules &rules,
                           ucn_normalize_state *nst, bool *unknown_context)
{
  const ucn_identifier_row &row = ucn_row (c);
  const unsigned int flags = row.flags;
  const unsigned int any_language
    = UCN_C99 | UCN_CXX98 | UCN_C11 | UCN_XID_CONTINUE;

  // Pedantic readers hold identifiers to their own language's set.
  unsigned int required = any_language;
  if (rules.pedantic && rules.xid_identifier_chars)
    required = UCN_XID_CONTINUE;
  else if (rules.pedantic && rules.c11_identifier_chars)
    required = UCN_C11;
  else if (rules.pedantic && rules.c99)
    required = UCN_C99;
  if (!(flags & required))
    return 0;

  int &level = nst->level;
  if (row.combining_class != 0 && row.combining_class < nst->prev_class)
    level = normalized_none;
  else if (flags & UCN_CONTEXT)
    {
      if (hangul_jamo_composes (c, nst->previous))
        level = std::max (level, int (normalized_identifier_C));
      else
        switch (ucn_composes (c, nst->previous))
          {
          case 1:
            level = normalized_none;
            break;
          case -1:
            *unknown_context = true;
            break;
          }
    }
  else if (flags & UCN_NFKC)
    ;
  else if (flags & UCN_NFC)
    level = std::max (level, int (normalized_C));
  else if (flags & UCN_ID_NORMALIZED)
    level = std::max (level, int (normalized_identifier_C));
  else
    level = normalized_none;
  nst->previous = c;
  nst->prev_class = row.combining_class;

  if (!rules.pedantic)
    {
      bool may_start = ((flags & UCN_C99) && !(flags & UCN_C99_NOT_START))
                       || (flags & UCN_CXX98)
                       || ((flags & UCN_C11) && !(flags & UCN_C11_NOT_START))
                       || ((flags & UCN_XID_CONTINUE)
                           && !(flags & UCN_NOT_XID_START));
      return may_start ? 1 : 2;
    }
  if (rules.xid_identifier_chars)
    return flags & UCN_NOT_XID_START ? 2 : 1;
  if (rules.c11_identifier_chars)
    return flags & UCN_C11_NOT_START ? 2 : 1;
  if (rules.c99)
    return flags & UCN_C99_NOT_START ? 2 : 1;
  return 1;
}

// ---- Character names -------------------------------------------------------

static_assert (ucn_name_longest == uname2c_longest_name,
               "the longest character name");

const unsigned char *const _cpp_uname_tree = ucn_name_tree;

// The markers of the algorithmic name families in the tree.
static const int uname_hangul_marker = 0xD800;
static const int uname_last_marker = 0xD805;

// The index of the longest of the COUNT short names in LIST that begins
// the LEN bytes at NAME, or -1; *MATCHED receives its length.
static int
longest_jamo (const char *const *list, int count, const char *name,
              size_t len, size_t *matched)
{
  int best = -1;
  size_t best_len = 0;
  for (int i = 0; i < count; i++)
    {
      size_t l = strlen (list[i]);
      if (l <= len && memcmp (name, list[i], l) == 0
          && (best < 0 || l > best_len))
        {
          best = i;
          best_len = l;
        }
    }
  *matched = best_len;
  return best;
}

// The code point named by the suffix NAME (LEN bytes) of the family of
// MARKER, or -1; a loose lookup appends the suffix to the proper name.
static int
uname_family (int marker, const char *name, size_t len, uname2c_data *data)
{
  int result = 0;
  if (marker == uname_hangul_marker)
    {
      static const char *const *const lists[3]
        = { ucn_jamo_leading, ucn_jamo_vowel, ucn_jamo_trailing };
      static const int counts[3] = { 19, 21, 28 };
      static const int weights[3] = { 21 * 28, 28, 1 };
      size_t pos = 0;
      for (int k = 0; k < 3; k++)
        {
          size_t matched;
          int index = longest_jamo (lists[k], counts[k], name + pos,
                                    len - pos, &matched);
          if (index < 0)
            return -1;
          result += index * weights[k];
          pos += matched;
        }
      if (pos != len)
        return -1;
      result += int (hangul_s_base);
    }
  else
    {
      if (len != 4 && len != 5)
        return -1;
      for (size_t i = 0; i < len; i++)
        {
          if (!hex_p (name[i]) || ISLOWER (name[i]))
            return -1;
          result = result * 16 + int (hex_value (name[i]));
        }
      const size_t family_count
        = sizeof ucn_family_ranges / sizeof ucn_family_ranges[0];
      bool found = false;
      for (size_t i = 0; i < family_count && !found; i++)
        found = int (ucn_family_ranges[i][0]) == marker
                && unsigned (result) >= ucn_family_ranges[i][1]
                && unsigned (result) <= ucn_family_ranges[i][2];
      if (!found)
        return -1;
    }
  if (data)
    {
      memcpy (data->canon_name, name, len);
      data->canon_name += len;
    }
  return result;
}

// Matches the stored label LABEL (LABEL_LEN bytes) loosely against the
// start of the canonical NAME: blanks and medial hyphens of the label need
// not be there.  Returns the bytes of NAME used, or -1; on success the label
// is appended to the proper name.
static long
uname_loose_label (const unsigned char *label, size_t label_len,
                   const char *name, size_t len, uname2c_data *data)
{
  char *out = data->canon_name;
  char prev = data->prev_char;
  size_t used = 0;
  for (size_t k = 0; k < label_len; k++)
    {
      char s = char (label[k]);
      // A hyphen that ends a label counts as medial after a letter or
      // digit: a label never ends where the name does.
      bool ignored = s == ' '
                     || (s == '-' && ISALNUM (prev)
                         && (k + 1 == label_len || ISALNUM (label[k + 1])));
      if (!ignored)
        {
          if (used == len || name[used] != s)
            return -1;
          used++;
        }
      *out++ = s;
      prev = s;
    }
  data->canon_name = out;
  data->prev_char = prev;
  return long (used);
}

int
_cpp_uname2c (const char *name, size_t len, const unsigned char *n,
              uname2c_data *data)
{
  const unsigned char header = *n++;
  int value = -1;
  if (header & 0x80)
    {
      value = n[0] << 16 | n[1] << 8 | n[2];
      n += 3;
    }
  if (value >= uname_hangul_marker && value <= uname_last_marker)
    return uname_family (value, name, len, data);
  if (len == 0)
    return value;

  const unsigned int edges = header & 0x7F;
  for (unsigned int i = 0; i < edges; i++)
    {
      const unsigned int ref = unsigned (n[0]) << 16 | n[1] << 8 | n[2];
      n += 3;
      size_t size = 0;
      for (unsigned int shift = 0;; shift += 7)
        {
          size |= size_t (*n & 0x7F) << shift;
          if (!(*n++ & 0x80))
            break;
        }
      const unsigned char *child = n;
      n += size;

      const unsigned char *label = ucn_name_dictionary + (ref >> 7);
      const size_t label_len = ref & 0x7F;
      if (!data)
        {
          // Sibling labels differ in their first byte: at most one fits.
          if (label_len <= len && memcmp (label, name, label_len) == 0)
            return _cpp_uname2c (name + label_len, len - label_len, child,
                                 nullptr);
          continue;
        }
      const uname2c_data saved = *data;
      long used = uname_loose_label (label, label_len, name, len, data);
      if (used >= 0)
        {
          int result = _cpp_uname2c (name + used, len - size_t (used), child,
                                     data);
          if (result != -1)
            return result;
        }
      *data = saved;
    }
  return -1;
}

int
_cpp_uname2c_uax44_lm2 (const char *name, size_t len, char *canon_name)
{
  char loose[uname2c_longest_name];
  size_t loose_len = 0;
  for (size_t i = 0; i < len; i++)
    {
      char ch = name[i];
      if (ch == '_' || ch == ' ')
        continue;
      if (ch == '-' && i > 0 && i + 1 < len && ISALNUM (name[i - 1])
          && ISALNUM (name[i + 1]))
        continue;
      if (loose_len == sizeof loose)
        return -1;
      loose[loose_len++] = char (TOUPPER (ch));
    }
  // The one pair of names that differ only by a medial hyphen: the hyphen
  // of O-E is kept when written after a blank, then matches like OE.
  static const char o_e[] = "HANGULJUNGSEONGO-E";
  if (loose_len == sizeof o_e - 1 && memcmp (loose, o_e, loose_len) == 0)
    {
      loose[loose_len - 2] = 'E';
      loose_len--;
    }

  uname2c_data data = { canon_name, ' ' };
  int result = _cpp_uname2c (loose, loose_len, _cpp_uname_tree, &data);
  if (result == -1)
    return -1;
  *data.canon_name = '\0';

  // U+1180 HANGUL JUNGSEONG O-E and U+116C HANGUL JUNGSEONG OE match alike;
  // the hyphen before the final E tells them apart.
  if (result == 0x1180)
    {
      const char *p = name + len;
      while (p > name && (p[-1] == ' ' || p[-1] == '_'))
        --p;
      zaf_assert (p > name && TOUPPER (p[-1]) == 'E');
      --p;
      while (p > name && (p[-1] == ' ' || p[-1] == '_'))
        --p;
      if (p == name || p[-1] != '-')
        {
          result = 0x116C;
          strcpy (canon_name, "HANGUL JUNGSEONG OE");
        }
    }
  return result;
}
