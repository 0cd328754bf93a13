// String literals and character constants: interpreting their spellings
// (prefixes, raw strings, escapes) into the execution character sets,
// recording the source range of each byte, counting source characters,
// the values of character constants, and single basic characters in the
// execution set.

#include "dorize/literals.h"

#include "dorize/internal.h"
#include "dorize/rich-location.h"
#include "diagnostic-core.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

// ---- Locations of a string's bytes -----------------------------------------

cpp_string_location_reader::cpp_string_location_reader (location_t src_loc,
                                                        line_maps *line_table)
{
  // The location passed in may carry a packed range, so its start is taken first. The walk then
  // begins at the first byte of the token's spelling, prefix included.
  src_loc = get_range_from_loc (line_table, src_loc).start;
  const line_map_ordinary *map = nullptr;
  // The resolved location is where the token was spelled, and the map found with it gives the
  // step: the low range_bits bits of a location do not count columns. With 5 range bits, one
  // column further is 32 added to the location.
  m_loc = linemap_resolve_location (line_table, src_loc,
                                    LRK_SPELLING_LOCATION, &map);
  // A reserved location has no map: its bytes all stay there.
  m_offset_per_column = map ? 1U << map->range_bits : 0;
}

// Hands out the current location and then moves one column on, so a caller has to make one call
// per source byte, in order. Bytes that yield no output, such as prefixes, quotes and delimiters,
// need their call too, or later ranges shift to the left.
source_range
cpp_string_location_reader::get_next ()
{
  source_range result = source_range::from_location (m_loc);
  if (m_loc <= LINE_MAP_MAX_LOCATION_WITH_COLS)
    m_loc += m_offset_per_column;
  return result;
}

cpp_substring_ranges::cpp_substring_ranges ()
  : m_ranges (nullptr), m_num_ranges (0), m_alloc_ranges (8)
{
  m_ranges = static_cast<source_range *> (
    xmalloc (sizeof (source_range) * size_t (m_alloc_ranges)));
}

cpp_substring_ranges::~cpp_substring_ranges ()
{
  free (m_ranges);
}

// Doubles the array when it is full, so the ninth range takes it from 8 slots to 16. The array may
// move then, and a pointer kept into it from before would be stale.
void
cpp_substring_ranges::add_range (source_range range)
{
  if (m_num_ranges >= m_alloc_ranges)
    {
      m_alloc_ranges *= 2;
      m_ranges = static_cast<source_range *> (
        xrealloc (m_ranges, sizeof (source_range) * size_t (m_alloc_ranges)));
    }
  m_ranges[m_num_ranges++] = range;
}

void
cpp_substring_ranges::add_n_ranges (int num,
                                    cpp_string_location_reader &loc_reader)
{
  for (int i = 0; i < num; i++)
    add_range (loc_reader.get_next ());
}

// ---- Escapes ---------------------------------------------------------------

namespace {

// Where an interpretation puts what it makes: the bytes (when wanted) and
// the ranges (when a location reader walks the segment).
struct literal_output
{
  // Null when only ranges are wanted. The functions below test it before converting, so a range
  // request still walks the whole text but stores no bytes.
  conversion_buffer *tbuf;
  // Null or set together with ranges, which the assertion at the top of cpp_interpret_string_1
  // enforces. Code here may therefore test one of the two and use the other.
  cpp_string_location_reader *loc_reader;
  cpp_substring_ranges *ranges;
};

// The mask of a unit of WIDTH bits.
cppchar_t
width_to_mask (size_t width)
{
  // Shifting a 32-bit value by 32 is undefined in C++, so full-width units take the other branch.
  // A width of 8 gives 0xFF and a width of 16 gives 0xFFFF.
  return width < 32 ? (cppchar_t (1) << width) - 1 : ~cppchar_t (0);
}

// Consumes the location of one more byte of the escape whose range is
// CHAR_RANGE.
void
extend (const literal_output &out, source_range *char_range)
{
  // Goes with each step of the text pointer inside an escape. It moves the reader and stretches
  // the range up to the byte just passed, leaving the start at the backslash.
  if (out.loc_reader)
    char_range->finish = out.loc_reader->get_next ().finish;
}

// The escape's range, once per byte it gave.
void
add_escape_ranges (const literal_output &out, source_range char_range,
                   size_t bytes)
{
  if (out.ranges)
    for (size_t i = 0; i < bytes; i++)
      out.ranges->add_range (char_range);
}

// Appends the numeric escape's value N, cut to the unit's mask with
// MESSAGE when it does not fit.
void
emit_numeric_escape (cpp_reader *reader, cppchar_t n, bool overflow,
                     const char *message, const cset_converter &cvt,
                     const literal_output &out, source_range char_range)
{
  // The mask test finds values too large for the unit: \x1FF in an 8-bit unit is cut to 0xFF. It
  // cannot see bits that were already shifted out of the 32-bit N, which is why the digit loops
  // pass OVERFLOW separately.
  const cppchar_t mask = width_to_mask (static_cast<size_t> (cvt.width));
  if (overflow || (n & mask) != n)
    {
      cpp_pedwarning (reader, CPP_W_PEDANTIC, message);
      n &= mask;
    }
  if (out.tbuf)
    emit_numeric_value (reader, n, out.tbuf, cvt);
  // A numeric escape stands for one code unit however many digits it has, hence one range here,
  // against one per UTF-8 byte in convert_ucn.
  add_escape_ranges (out, char_range, 1);
}

// Whether delimited escapes, closed at *FROM, pass: the errors of an
// unclosed or empty one (nothing is then emitted) and the warning of a
// dialect without them.  Consumes the closing brace.
bool
close_delimited (cpp_reader *reader, const unsigned char **from,
                 const unsigned char *limit, bool any_digit,
                 const unsigned char *base, const char *unclosed,
                 const literal_output &out, source_range *char_range)
{
  // The limit is tested before the character is read. On this error *FROM stays at the character
  // that stopped the digits, so the caller goes on from there and treats it as ordinary text.
  if (*from == limit || **from != '}')
    {
      cpp_error (reader, CPP_DL_ERROR, unclosed,
                 static_cast<int> (*from - base), base);
      return false;
    }
  // The brace is passed before the test for digits. An empty \x{} is thus consumed whole, and its
  // closing brace does not turn up in the string.
  ++*from;
  extend (out, char_range);
  if (!any_digit)
    {
      cpp_error (reader, CPP_DL_ERROR, "empty delimited escape sequence");
      return false;
    }
  if (!reader->opts.delimited_escapes && reader->opts.pedantic)
    cpp_pedwarning (reader, CPP_W_PEDANTIC,
                    "delimited escape sequences are only valid in C++23");
  return true;
}

// "\x", FROM at the 'x'.
const unsigned char *
convert_hex (cpp_reader *reader, const unsigned char *from,
             const unsigned char *limit, const cset_converter &cvt,
             const literal_output &out, source_range char_range)
{
  // Points at the backslash, so that the message about a missing brace can quote the escape from
  // its beginning up to where reading stopped.
  const unsigned char *base = from - 1;
  from++;
  extend (out, &char_range);
  if (reader->opts.warn_traditional)
    cpp_warning (reader, CPP_W_TRADITIONAL,
                 "the meaning of '\\x' is different in traditional C");
  const bool delimited = from < limit && *from == '{';
  if (delimited)
    {
      from++;
      extend (out, &char_range);
    }

  cppchar_t n = 0;
  bool overflow = false, any_digit = false;
  // A hex escape has no upper limit on its digits: it takes all that follow, delimited or not. Too
  // large a value is dealt with after the loop.
  while (from < limit && ISXDIGIT (*from))
    {
      // Looks at the top four bits before the shift drops them, and stays set once set. For
      // \x123456789 the first eight digits give 0x12345678, whose top digit 1 is about to be lost
      // when the 9 arrives, so the escape counts as overflowing.
      overflow |= (n >> 28) != 0;
      n = (n << 4) | hex_value (*from);
      any_digit = true;
      from++;
      extend (out, &char_range);
    }

  if (delimited)
    {
      if (!close_delimited (reader, &from, limit, any_digit, base,
                            "'\\x{' not terminated with '}' after %.*s", out,
                            &char_range))
        return from;
    }
  else if (!any_digit)
    {
      cpp_error (reader, CPP_DL_ERROR,
                 "\\x used with no following hex digits");
      // Nothing has been emitted for the bare \x, neither byte nor range. A literal that holds
      // nothing else ends up with just its terminator, a case that narrow_str_to_charconst has to
      // handle.
      return from;
    }
  emit_numeric_escape (reader, n, overflow, "hex escape sequence out of range",
                       cvt, out, char_range);
  return from;
}

bool
octal_digit_p (unsigned char c)
{
  return c >= '0' && c <= '7';
}

// "\o{...}" or up to three octal digits, FROM at the 'o' or first digit.
const unsigned char *
convert_oct (cpp_reader *reader, const unsigned char *from,
             const unsigned char *limit, const cset_converter &cvt,
             const literal_output &out, source_range char_range)
{
  const unsigned char *base = from - 1;
  cppchar_t n = 0;
  bool overflow = false;
  if (*from == 'o')
    {
      from++;
      extend (out, &char_range);
      if (from == limit || *from != '{')
        {
          cpp_error (reader, CPP_DL_ERROR, "'\\o' not followed by '{'");
          return from;
        }
      from++;
      extend (out, &char_range);
      bool any_digit = false;
      while (from < limit && octal_digit_p (*from))
        {
          // The same test as for hex digits, with three bits per digit: the top three bits must be
          // clear before the shift. The plain form needs no such test, since three octal digits
          // give at most 511.
          overflow |= (n >> 29) != 0;
          n = (n << 3) | cppchar_t (*from - '0');
          any_digit = true;
          from++;
          extend (out, &char_range);
        }
      if (!close_delimited (reader, &from, limit, any_digit, base,
                            "'\\o{' not terminated with '}' after %.*s", out,
                            &char_range))
        return from;
    }
  else
    for (int count = 0; count < 3 && from < limit && octal_digit_p (*from);
         count++)
      {
        // Stops after three digits, so \1234 is the unit 0123, which is 83, followed by an
        // ordinary '4'. The value can still exceed an 8-bit unit: \777 is 511, and
        // emit_numeric_escape cuts it to 255.
        n = (n << 3) | cppchar_t (*from - '0');
        from++;
        extend (out, &char_range);
      }
  emit_numeric_escape (reader, n, overflow,
                       "octal escape sequence out of range",
                       cvt, out, char_range);
  return from;
}

// "\u", "\U" or "\N", FROM at the letter.
const unsigned char *
convert_ucn (cpp_reader *reader, const unsigned char *from,
             const unsigned char *limit, const cset_converter &cvt,
             const literal_output &out, source_range char_range)
{
  from++;
  extend (out, &char_range);
  ucn_normalize_state nst = initial_normalize_state;
  cppchar_t c;
  // FROM goes in by address, and with a location reader so do the range and the reader, because
  // the length of the escape is known only once it has been parsed. Text and locations must move
  // together there as they do in extend.
  _cpp_valid_ucn (reader, &from, limit, 0, &nst, &c,
                  out.loc_reader ? &char_range : nullptr, out.loc_reader);

  // Six bytes hold the longest form of the original UTF-8 scheme. ROOM counts down as bytes are
  // written, so the length is the difference: U+20AC takes three bytes, leaves 3, and 6 - 3 gives
  // 3.
  unsigned char buf[6];
  unsigned char *bufp = buf;
  size_t room = sizeof buf;
  int err = utf8_encode_one (c, &bufp, &room);
  if (err)
    {
      // The encoder returns its error code instead of setting errno, while cpp_errno reports from
      // errno, so the code is put there first.
      errno = err;
      cpp_errno (reader, CPP_DL_ERROR,
                 "converting UCN to source character set");
      return from;
    }
  const size_t bytes = sizeof buf - room;
  if (out.tbuf && !cvt.function (cvt.descriptor, buf, bytes, out.tbuf))
    cpp_errno (reader, CPP_DL_ERROR,
               "converting UCN to execution character set");
  add_escape_ranges (out, char_range, bytes);
  return from;
}

// The escape whose backslash is just before FROM; returns where the text
// goes on.
const unsigned char *
convert_escape (cpp_reader *reader, const unsigned char *from,
                const unsigned char *limit, const cset_converter &cvt,
                const literal_output &out, bool uneval)
{
  source_range char_range = { 0, 0 };
  // The caller steps over the backslash without moving the reader. This call makes up for that,
  // and the range begins at the backslash.
  if (out.loc_reader)
    char_range = out.loc_reader->get_next ();

  unsigned char c = *from;
  if (uneval && reader->opts.pedantic
      && (c == 'x' || c == 'o' || octal_digit_p (c)))
    cpp_pedwarning (reader, CPP_W_PEDANTIC,
                    "numeric escape sequence in unevaluated string: '\\%c'",
                    c);
  // Escapes of variable length go to functions that add their own bytes and ranges. What remains
  // is one character after the backslash and is finished at the end of this function.
  switch (c)
    {
    case 'u': case 'U': case 'N':
      return convert_ucn (reader, from, limit, cvt, out, char_range);
    case 'x':
      return convert_hex (reader, from, limit, cvt, out, char_range);
    case '0': case '1': case '2': case '3': case '4': case '5': case '6':
    case '7': case 'o':
      return convert_oct (reader, from, limit, cvt, out, char_range);
    default:
      break;
    }

  bool unknown = false;
  // Starting from the character itself covers the quotes, the backslash and the question mark, and
  // gives an unknown escape a value too: \q becomes q after the warning.
  unsigned char value = c;
  switch (c)
    {
    case '\\': case '\'': case '"': case '?':
      break;
    case '%': case '(': case '[': case '{':
      unknown = reader->opts.pedantic;
      break;
    case 'a':
      if (reader->opts.warn_traditional)
        cpp_warning (reader, CPP_W_TRADITIONAL,
                     "the meaning of '\\a' is different in traditional C");
      // This and the numbers below are values in the source character set. The converter call
      // further down turns them into the execution set, so they must not be given in the target's
      // encoding here.
      value = 7;
      break;
    case 'b': value = 8; break;
    case 'f': value = 12; break;
    case 'n': value = 10; break;
    case 'r': value = 13; break;
    case 't': value = 9; break;
    case 'v': value = 11; break;
    case 'e': case 'E':
      if (reader->opts.pedantic)
        cpp_pedwarning (reader, CPP_W_PEDANTIC,
                        "non-ISO-standard escape sequence, '\\%c'", c);
      value = 27;
      break;
    default:
      unknown = true;
      break;
    }
  if (unknown)
    {
      if (ISGRAPH (c))
        cpp_pedwarning (reader, CPP_W_PEDANTIC,
                        "unknown escape sequence: '\\%c'", c);
      else
        {
          // A character that cannot be printed is shown by number: a space comes out as \040.
          // Three octal digits cover any 8-bit value, up to 377, and the fourth place is for the
          // terminator.
          char octal[4];
          snprintf (octal, sizeof octal, "%03o", c);
          rich_location richloc (reader->line_table,
                                 cpp_diagnostic_get_current_location (reader));
          richloc.escape_on_output = true;
          cpp_pedwarning_at (reader, CPP_W_PEDANTIC, &richloc,
                             "unknown escape sequence: '\\%s'", octal);
        }
    }

  if (out.tbuf && !cvt.function (cvt.descriptor, &value, 1, out.tbuf))
    cpp_errno (reader, CPP_DL_ERROR,
               "converting escape sequence to execution character set");
  // Takes the location of the letter after the backslash. It has to come before the range is
  // added, or the range would cover the backslash alone.
  extend (out, &char_range);
  add_escape_ranges (out, char_range, 1);
  return from + 1;
}

// The bytes of one unit of CVT's type, at least one.
size_t
unit_bytes (const cpp_reader *reader, const cset_converter &cvt)
{
  const size_t bytes
    = static_cast<size_t> (cvt.width) / reader->opts.char_precision;
  // A 16-bit unit with 8-bit characters is 2 bytes, a 32-bit one is 4. A width below one character
  // would divide to 0, and the callers use the result as a divisor and as a step, so it is raised
  // to 1.
  return bytes ? bytes : 1;
}

// Converts the LEN bytes at P as they stand, with one range each.
bool
convert_run (const unsigned char *p, size_t len, const cset_converter &cvt,
             const literal_output &out)
{
  if (out.ranges)
    {
      // One range per source byte is right only if each source byte becomes one output byte, which
      // holds for a plain copy. cpp_interpret_string_ranges turns away other converters before it
      // gets this far.
      zaf_assert (cvt.function == convert_copy);
      out.ranges->add_n_ranges (static_cast<int> (len), *out.loc_reader);
    }
  return !out.tbuf || cvt.function (cvt.descriptor, p, len, out.tbuf);
}

} // namespace

// ---- Interpretation of segments --------------------------------------------

static bool
cpp_interpret_string_1 (cpp_reader *reader, const cpp_string *from,
                        size_t count, cpp_string *to, cpp_ttype type,
                        cpp_string_location_reader *loc_readers,
                        cpp_substring_ranges *ranges)
{
  // Each segment has its prefix skipped and is then read either as a raw string or as a series of
  // plain runs and escapes. All segments append to the same buffer, so concatenation needs no
  // further step and one terminator is added after the last.
  zaf_assert ((loc_readers == nullptr) == (ranges == nullptr));
  if (!to && count == 0)
    return true;

  // Copied from the reader at this point, so a caller that wants another narrow converter must put
  // it in place before the call, as cpp_interpret_string_notranslate and count_source_chars do.
  const cset_converter cvt = converter_for_token_type (reader, type);
  conversion_buffer tbuf = { nullptr, 0, 0 };
  if (to)
    {
      tbuf.allocated = count && from[0].len > 256 ? from[0].len : 256;
      tbuf.text = static_cast<unsigned char *> (xmalloc (tbuf.allocated));
    }
  const bool uneval = type == CPP_UNEVAL_STRING;

  for (size_t i = 0; i < count; i++)
    {
      literal_output out = { to ? &tbuf : nullptr,
                             loc_readers ? &loc_readers[i] : nullptr, ranges };
      // Moves the text pointer and the location reader by the same amount, for characters that
      // produce nothing. Moving the pointer alone would put later ranges too far left.
      auto skip = [&out] (const unsigned char **p, size_t n) {
        *p += n;
        if (out.loc_reader)
          for (size_t k = 0; k < n; k++)
            out.loc_reader->get_next ();
      };
      const unsigned char *p = from[i].text;
      const unsigned char *end = p + from[i].len;

      // The prefix is dropped without a look at its meaning, since the character set was already
      // chosen from TYPE. After a 'u' the '8' is tested separately, so that u, u8, uR and u8R all
      // pass.
      if (*p == 'u')
        {
          skip (&p, 1);
          if (*p == '8')
            skip (&p, 1);
        }
      else if (*p == 'L' || *p == 'U')
        skip (&p, 1);

      if (*p == 'R')
        {
          // Steps over the R and the opening quote together. What follows up to the parenthesis is
          // the delimiter, which may be empty.
          skip (&p, 2);
          const unsigned char *delimiter = p;
          while (p < end && *p != '(')
            p++;
          const size_t delimiter_len = static_cast<size_t> (p - delimiter);
          if (out.loc_reader)
            for (size_t k = 0; k < delimiter_len; k++)
              out.loc_reader->get_next ();
          // Past the parenthesis, the tail to cut is the delimiter plus two characters. For
          // R"ab(x)ab" the rest is x)ab" with 5 characters, and 5 - 2 - 2 leaves the x.
          if (p < end)
            skip (&p, 1);
          // The text stops before ')', the delimiter and the quote.
          const unsigned char *limit
            = static_cast<size_t> (end - p) >= delimiter_len + 2
                ? end - delimiter_len - 2
                : end;
          if (!convert_run (p, static_cast<size_t> (limit - p), cvt, out))
            goto fail;
          continue;
        }

      // Only a range request may get here, where the text under a location need not be the literal
      // expected. The buffer is null in that case, and free accepts null.
      if (*p != '"' && *p != '\'')
        {
          zaf_assert (ranges);
          cpp_error (reader, CPP_DL_ERROR, "missing open quote");
          free (tbuf.text);
          return false;
        }
      skip (&p, 1);
      const unsigned char *limit = end - 1;
      // Each pass converts the text up to the next backslash in one go, then the escape if there
      // is one. The limit leaves out the closing quote, which stays unread by the location reader.
      while (p < limit)
        {
          const unsigned char *run = p;
          while (p < limit && *p != '\\')
            p++;
          if (p > run
              && !convert_run (run, static_cast<size_t> (p - run), cvt, out))
            goto fail;
          if (p < limit)
            p = convert_escape (reader, p + 1, limit, cvt, out, uneval);
        }
    }

  if (to)
    {
      // A character set narrower than the type leaves a part of a unit,
      // which readers of the string's units would run past.
      const size_t unit = unit_bytes (reader, cvt);
      // With 4-byte units, 6 bytes leave a remainder of 2 and the string is refused.
      // wide_str_to_charconst relies on this when it steps back over whole units from the end.
      if (tbuf.length % unit != 0)
        {
          cpp_error (reader, CPP_DL_ERROR,
                     "converting to %s leaves part of a %lu-byte code unit",
                     cvt.to, static_cast<unsigned long> (unit));
          free (tbuf.text);
          return false;
        }
      // The terminator is a whole unit of the type, not one byte, and it counts in the length: two
      // 16-bit characters give 6 bytes.
      emit_numeric_value (reader, 0, &tbuf, cvt);
      tbuf.text
        = static_cast<unsigned char *> (xrealloc (tbuf.text, tbuf.length));
      to->text = tbuf.text;
      to->len = static_cast<unsigned int> (tbuf.length);
    }
  // The range of the terminator. In an ordinary literal the reader of the last segment stands at
  // the closing quote by now, in a raw string at the closing parenthesis.
  if (ranges && count)
    ranges->add_range (loc_readers[count - 1].get_next ());
  return true;

fail:
  // Reported before the buffer is freed, because free may change errno.
  cpp_errno (reader, CPP_DL_ERROR, "converting to execution character set");
  free (tbuf.text);
  return false;
}

bool
cpp_interpret_string (cpp_reader *reader, const cpp_string *from,
                      size_t count, cpp_string *to, cpp_ttype type)
{
  return cpp_interpret_string_1 (reader, from, count, to, type, nullptr,
                                 nullptr);
}

bool
cpp_interpret_string_notranslate (cpp_reader *reader, const cpp_string *from,
                                  size_t count, cpp_string *to,
                                  cpp_ttype type)
{
  // The narrow converter is replaced for the duration of the call and put back whether it succeeds
  // or not. Other literals read later depend on getting the original back.
  const cset_converter saved = reader->narrow_cset_desc;
  reader->narrow_cset_desc.function = convert_copy;
  reader->narrow_cset_desc.descriptor = CSET_NO_DESCRIPTOR;
  reader->narrow_cset_desc.width
    = static_cast<int> (reader->opts.char_precision);
  // Every type but the unevaluated one is read as a plain string, so that a prefixed literal also
  // goes through the narrow converter set above.
  bool ok = cpp_interpret_string_1 (
    reader, from, count, to,
    type == CPP_UNEVAL_STRING ? CPP_UNEVAL_STRING : CPP_STRING, nullptr,
    nullptr);
  reader->narrow_cset_desc = saved;
  return ok;
}

// Runs FN with the reader's diagnostics ignored.
template <typename F>
static auto
quietly (cpp_reader *reader, F fn)
{
  // The result is held until the callback is back in place, so FN may fail but has to return
  // normally; leaving it any other way would keep the reader silent.
  auto saved = reader->cb.diagnostic;
  reader->cb.diagnostic = cpp_ignore_diagnostic;
  auto result = fn ();
  reader->cb.diagnostic = saved;
  return result;
}

const char *
cpp_interpret_string_ranges (cpp_reader *reader, const cpp_string *from,
                             cpp_string_location_reader *loc_readers,
                             size_t count, cpp_substring_ranges *out,
                             cpp_ttype type)
{
  if (converter_for_token_type (reader, type).function != convert_copy)
    return "execution character set != source character set";
  bool ok = quietly (reader, [&] () {
    return cpp_interpret_string_1 (reader, from, count, nullptr, type,
                                   loc_readers, out);
  });
  return ok ? nullptr : "cpp_interpret_string_1 failed";
}

size_t
count_source_chars (cpp_reader *reader, cpp_string str, cpp_ttype type)
{
  // Reads the literal with a converter that counts instead of converting, and takes the length of
  // the result as the count. The terminator is included, so 'a' gives 2 and 'ab' gives 3. Only the
  // narrow converter is replaced, which is why the callers pass CPP_CHAR even for wide constants.
  const convert_fn saved = reader->narrow_cset_desc.function;
  reader->narrow_cset_desc.function = convert_utf8_count_chars;
  cpp_string counted = { 0, nullptr };
  bool ok = quietly (reader, [&] () {
    return cpp_interpret_string_1 (reader, &str, 1, &counted, type, nullptr,
                                   nullptr);
  });
  reader->narrow_cset_desc.function = saved;
  // Zero cannot be confused with a real count, since a literal that was read has at least its
  // terminator.
  if (!ok)
    return 0;
  free (const_cast<unsigned char *> (counted.text));
  return counted.len;
}

// ---- Character constants ---------------------------------------------------

// VALUE of WIDTH bits extended to 32 bits.
static cppchar_t
extend_to_32 (cppchar_t value, size_t width, bool is_unsigned)
{
  if (width >= 32)
    return value;
  // For a signed 8-bit 0xE9 the top bit is set, so the bits above are filled and the result is
  // 0xFFFFFFE9. Unsigned, it stays 0xE9.
  const cppchar_t mask = width_to_mask (width);
  if (is_unsigned || !(value & (cppchar_t (1) << (width - 1))))
    return value & mask;
  return value | ~mask;
}

// Folds the bytes into one number, the first character highest: with 8-bit characters 'ab' is
// 0x6162. Earlier characters fall off the top when there are too many, so 'abcde' keeps its last
// four, 0x62636465.
static cppchar_t
narrow_str_to_charconst (cpp_reader *reader, const cpp_string &str,
                         const cpp_token *token, unsigned int *pchars_seen,
                         int *unsignedp)
{
  const cpp_reader_options &o = reader->opts;
  const size_t width = o.char_precision;
  const size_t max_chars = o.int_precision / width;
  const cppchar_t mask = width_to_mask (width);
  const bool utf8 = token->type == CPP_UTF8CHAR;
  size_t i = str.len - 1;

  cppchar_t result = 0;
  for (size_t k = 0; k < i; k++)
    {
      cppchar_t c = str.text[k] & mask;
      result = width < 32 ? (result << width) | c : c;
    }

  if (utf8 && i != 1)
    {
      // The count includes the terminator, so up to 2 means a single character that needed several
      // code units. A larger count means that several characters were written.
      size_t chars = count_source_chars (reader, token->val.str, CPP_CHAR);
      cpp_error (reader, CPP_DL_ERROR,
                 chars <= 2 ? "character not encodable in a single code unit"
                            : "multi-character literal cannot have an "
                              "encoding prefix");
    }
  const int single_unsigned = utf8 ? o.unsigned_utf8_char : o.unsigned_char;
  // The spelling was not empty, but nothing was emitted for it, as after a \x without digits. The
  // error has been given by then, and the value is 0.
  if (i == 0)
    {
      *pchars_seen = 0;
      *unsignedp = single_unsigned;
      return 0;
    }

  if (utf8)
    i = 1;
  else if (i > 1)
    {
      bool warned = false;
      if (o.is_cxx && o.pedantic)
        {
          size_t chars = count_source_chars (reader, token->val.str, CPP_CHAR);
          if (chars != 0 && chars < i + 1)
            warned = cpp_pedwarning (
              reader, CPP_W_PEDANTIC,
              chars <= 2 ? "character not encodable in a single execution "
                           "character code unit"
                         : "at least one character in a multi-character "
                           "literal not encodable in a single execution "
                           "character code unit");
        }
      // Once that message was issued the others are left out, but the count is still cut to what
      // fits an int.
      if (warned)
        i = i > max_chars ? max_chars : i;
      else if (i > max_chars)
        {
          cpp_warning (reader, CPP_W_NONE,
                       "multi-character literal with %ld characters exceeds "
                       "'int' size of %ld bytes",
                       static_cast<long> (i), static_cast<long> (max_chars));
          i = max_chars;
        }
      else if (o.warn_multichar)
        cpp_warning (reader, CPP_W_MULTICHAR,
                     "multi-character character constant");
    }

  bool is_unsigned;
  size_t result_width;
  // A constant of several characters has the type int, so it is signed and as wide as an int. One
  // character keeps its own width and signedness, which decide how the upper bits are filled.
  if (i > 1)
    {
      is_unsigned = false;
      result_width = o.int_precision;
    }
  else
    {
      is_unsigned = single_unsigned != 0;
      result_width = width;
    }
  *pchars_seen = static_cast<unsigned int> (i);
  *unsignedp = is_unsigned;
  return extend_to_32 (result, result_width, is_unsigned);
}

static cppchar_t
wide_str_to_charconst (cpp_reader *reader, const cpp_string &str,
                       const cpp_token *token, unsigned int *pchars_seen,
                       int *unsignedp)
{
  const cpp_reader_options &o = reader->opts;
  const cpp_ttype type = static_cast<cpp_ttype> (token->type);
  const cset_converter cvt = converter_for_token_type (reader, type);
  const size_t width = static_cast<size_t> (cvt.width);
  const size_t cwidth = o.char_precision;
  const size_t bytes = unit_bytes (reader, cvt);
  const cppchar_t cmask = width_to_mask (cwidth);

  // The interpretation left whole units and a terminator of one unit.
  if (str.len < 2 * bytes)
    {
      *pchars_seen = 0;
      *unsignedp = 0;
      return 0;
    }

  // The last unit before the terminator, in the target's byte order.
  const unsigned char *unit = str.text + str.len - 2 * bytes;
  cppchar_t result = 0;
  // Bytes are gathered from the most significant down, which in little-endian order means from the
  // highest address. U+20AC in 16 bits is stored as AC 20 and is read back as 0x20AC.
  for (size_t k = 0; k < bytes; k++)
    {
      cppchar_t c = (o.big_endian ? unit[k] : unit[bytes - 1 - k]) & cmask;
      result = cwidth < 32 ? (result << cwidth) | c : c;
    }

  // More than one unit before the terminator. The value is that of the last one. U+1F600 in UTF-16
  // takes two units, so the length is 6 against 4, and the count of 2 selects the message about a
  // character that does not fit.
  if (str.len > 2 * bytes)
    {
      size_t chars = count_source_chars (reader, token->val.str, CPP_CHAR);
      const char *msgid = chars <= 2 ? "character not encodable in a single "
                                       "code unit"
                                     : "multi-character literal cannot have "
                                       "an encoding prefix";
      if (o.is_cxx
          && (type == CPP_CHAR16 || type == CPP_CHAR32
              || (type == CPP_WCHAR && o.size_t_literals)))
        cpp_error (reader, CPP_DL_ERROR, msgid);
      else
        cpp_warning (reader, CPP_W_NONE, msgid);
    }

  const bool is_unsigned = type != CPP_WCHAR || o.unsigned_wchar;
  *pchars_seen = 1;
  *unsignedp = is_unsigned;
  return extend_to_32 (result, width, is_unsigned);
}

cppchar_t
cpp_interpret_charconst (cpp_reader *reader, const cpp_token *token,
                         unsigned int *pchars_seen, int *unsignedp)
{
  const bool narrow = token->type == CPP_CHAR || token->type == CPP_UTF8CHAR;
  // The length of the spelling with nothing between the quotes: '' is 2, u8'' is 4, and a
  // one-letter prefix makes 3. The test is made on the spelling because an interpreted result
  // could also be empty after a bad escape.
  const size_t empty_len = token->type == CPP_CHAR       ? 2
                           : token->type == CPP_UTF8CHAR ? 4
                                                         : 3;
  *pchars_seen = 0;
  *unsignedp = 0;
  if (token->val.str.len == empty_len)
    {
      cpp_error (reader, CPP_DL_ERROR, "empty character constant");
      return 0;
    }
  cpp_string str = { 0, nullptr };
  if (!cpp_interpret_string (reader, &token->val.str, 1, &str,
                             static_cast<cpp_ttype> (token->type)))
    return 0;
  cppchar_t result
    = narrow ? narrow_str_to_charconst (reader, str, token, pchars_seen,
                                        unsignedp)
             : wide_str_to_charconst (reader, str, token, pchars_seen,
                                      unsignedp);
  free (const_cast<unsigned char *> (str.text));
  return result;
}

// ---- Basic characters ------------------------------------------------------

cppchar_t
cpp_host_to_exec_charset (cpp_reader *reader, cppchar_t c)
{
  if (c > 0x7E)
    {
      cpp_error (reader, CPP_DL_ICE,
                 "character 0x%lx is not in the basic source character set\n",
                 static_cast<unsigned long> (c));
      return 0;
    }
  conversion_buffer tbuf
    = { static_cast<unsigned char *> (xmalloc (1)), 1, 0 };
  unsigned char byte = static_cast<unsigned char> (c);
  const cset_converter &cvt = reader->narrow_cset_desc;
  cppchar_t result = 0;
  // The result is used only if the conversion gave exactly one byte. Both failures are reported as
  // internal errors and return 0, the same value that the null character would normally give.
  if (!cvt.function (cvt.descriptor, &byte, 1, &tbuf))
    cpp_errno (reader, CPP_DL_ICE, "converting to execution character set");
  else if (tbuf.length != 1)
    cpp_error (reader, CPP_DL_ICE,
               "character 0x%lx is not unibyte in execution character set",
               static_cast<unsigned long> (c));
  else
    result = tbuf.text[0];
  free (tbuf.text);
  return result;
}
