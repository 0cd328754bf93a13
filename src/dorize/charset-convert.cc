// Character-set conversion: the built-in converters between UTF-8 and
// UTF-16 or UTF-32 in either byte order, copying, conversion through the
// platform's iconv (the one file that uses it), the reader's converters,
// and source input converted to UTF-8 with the padding the lexer relies on.

#include "dorize/charset-convert.h"

#include "dorize/internal.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <type_traits>
#include <unistd.h>

// Turns text from one character set into another by appending to a growable conversion_buffer.
// make_converter pairs a conversion function with a descriptor, and callers run the function with
// that descriptor. The built-in functions share conversion_loop, which repeats a one-character
// step and enlarges the buffer when the step lacks room; other pairs go through iconv.
// cpp_init_converters must fill the reader's converters before they are looked up by token type,
// and _cpp_destroy_iconv closes what they hold. Source files take the opposite direction, into
// UTF-8, through a temporary converter in _cpp_convert_input.
static_assert (std::is_same<iconv_t, void *>::value,
               "an iconv descriptor is carried as a pointer");

static const char source_charset[] = "UTF-8";

const char *
_cpp_default_encoding ()
{
  return source_charset;
}

// The loop stops at the first difference or at the end of A, so the final comparison succeeds only
// when both strings end together. "utf-8" equals "UTF-8", but "UTF8" does not, since punctuation
// counts.
static bool
names_equal (const char *a, const char *b)
{
  for (; *a && TOLOWER (*a) == TOLOWER (*b); a++, b++)
    ;
  return TOLOWER (*a) == TOLOWER (*b);
}

bool
cpp_input_conversion_trivial_p (const char *charset)
{
  return names_equal (charset, source_charset);
}

int
cpp_check_utf8_bom (const char *data, size_t len)
{
  // The casts matter where plain char is signed: 0xEF would otherwise be read as a negative number
  // and never match.
  if (len > 2 && static_cast<unsigned char> (data[0]) == 0xEF
      && static_cast<unsigned char> (data[1]) == 0xBB
      && static_cast<unsigned char> (data[2]) == 0xBF)
    return 3;
  return 0;
}

// ---- Built-in converters ---------------------------------------------------

static bool
big_endian_p (cset_descriptor cd)
{
  // For the built-in converters the descriptor is no handle but a byte-order flag carried in a
  // pointer: 1 means big-endian, and other values mean little-endian.
  return reinterpret_cast<uintptr_t> (cd) == 1;
}

// One character from the input to the output; 0, or an errno value with
// nothing consumed.
typedef int (*convert_step) (cset_descriptor, const unsigned char **inbufp,
                             size_t *inbytesleftp, unsigned char **outbufp,
                             size_t *outbytesleftp);

// Writes VALUE from its low byte up, choosing the position by byte order. With two bytes, 0x20AC
// becomes AC 20 in little-endian order and 20 AC in big-endian order.
static void
put_unit (unsigned char *p, uint32_t value, size_t bytes, bool big)
{
  for (size_t i = 0; i < bytes; i++)
    {
      size_t at = big ? bytes - 1 - i : i;
      p[at] = static_cast<unsigned char> (value >> (8 * i));
    }
}

// The inverse of put_unit: takes the most significant byte first, wherever the byte order puts it,
// and shifts the earlier ones up.
static uint32_t
get_unit (const unsigned char *p, size_t bytes, bool big)
{
  uint32_t value = 0;
  for (size_t i = 0; i < bytes; i++)
    value = (value << 8) | p[big ? i : bytes - 1 - i];
  return value;
}

static int
one_utf8_to_utf16 (cset_descriptor cd, const unsigned char **inbufp,
                   size_t *inbytesleftp, unsigned char **outbufp,
                   size_t *outbytesleftp)
{
  bool big = big_endian_p (cd);
  // Decoding advances these local copies, and the caller's pointers move only once the output is
  // written. A return of E2BIG therefore leaves the character to be decoded again after the buffer
  // has grown.
  const unsigned char *inbuf = *inbufp;
  size_t inleft = *inbytesleftp;
  cppchar_t s;
  int rval = utf8_decode_one (&inbuf, &inleft, &s);
  if (rval)
    return rval;
  // utf8_decode_one accepts values up to 31 bits, but a surrogate pair reaches no further than
  // 0x10FFFF.
  if (s > 0x10FFFF)
    return EILSEQ;

  unsigned char *outbuf = *outbufp;
  if (s <= 0xFFFF)
    {
      if (*outbytesleftp < 2)
        return E2BIG;
      put_unit (outbuf, s, 2, big);
      *outbufp += 2;
      *outbytesleftp -= 2;
    }
  else
    {
      if (*outbytesleftp < 4)
        return E2BIG;
      // The value less 0x10000 has 20 bits: the upper ten go in the high surrogate, the lower ten
      // in the low one. For 0x1F600 that leaves 0xF600, giving 0xD83D and then 0xDE00. The high
      // surrogate comes first in both byte orders; only the bytes within a unit swap.
      put_unit (outbuf, (s - 0x10000) / 0x400 + 0xD800, 2, big);
      put_unit (outbuf + 2, (s - 0x10000) % 0x400 + 0xDC00, 2, big);
      *outbufp += 4;
      *outbytesleftp -= 4;
    }
  *inbufp = inbuf;
  *inbytesleftp = inleft;
  return 0;
}

static int
one_utf8_to_utf32 (cset_descriptor cd, const unsigned char **inbufp,
                   size_t *inbytesleftp, unsigned char **outbufp,
                   size_t *outbytesleftp)
{
  // Room is checked before decoding because utf8_decode_one moves the caller's input pointers
  // itself. Checked afterwards, a full buffer would lose the character when the step is retried.
  if (*outbytesleftp < 4)
    return E2BIG;
  cppchar_t s;
  int rval = utf8_decode_one (inbufp, inbytesleftp, &s);
  if (rval)
    return rval;
  put_unit (*outbufp, s, 4, big_endian_p (cd));
  *outbufp += 4;
  *outbytesleftp -= 4;
  return 0;
}

static int
one_utf16_to_utf8 (cset_descriptor cd, const unsigned char **inbufp,
                   size_t *inbytesleftp, unsigned char **outbufp,
                   size_t *outbytesleftp)
{
  bool big = big_endian_p (cd);
  const unsigned char *inbuf = *inbufp;
  // EINVAL marks input that ends inside a character, as iconv does, while EILSEQ marks units that
  // can never be right.
  if (*inbytesleftp < 2)
    return EINVAL;
  cppchar_t s = get_unit (inbuf, 2, big);
  size_t used = 2;
  // A low surrogate may only follow a high one, so meeting it first is an error.
  if (s >= 0xDC00 && s <= 0xDFFF)
    return EILSEQ;
  if (s >= 0xD800 && s <= 0xDBFF)
    {
      if (*inbytesleftp < 4)
        return EINVAL;
      cppchar_t low = get_unit (inbuf + 2, 2, big);
      if (low < 0xDC00 || low > 0xDFFF)
        return EILSEQ;
      // Undoes the split made by one_utf8_to_utf16: 0xD83D and 0xDE00 give 0x3D * 0x400 + 0x200 +
      // 0x10000 = 0x1F600.
      s = (s - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
      used = 4;
    }
  // utf8_encode_one leaves the output alone when it fails, and the input is advanced only below,
  // so a full buffer can simply be retried.
  int rval = utf8_encode_one (s, outbufp, outbytesleftp);
  if (rval)
    return rval;
  *inbufp += used;
  *inbytesleftp -= used;
  return 0;
}

static int
one_utf32_to_utf8 (cset_descriptor cd, const unsigned char **inbufp,
                   size_t *inbytesleftp, unsigned char **outbufp,
                   size_t *outbytesleftp)
{
  if (*inbytesleftp < 4)
    return EINVAL;
  cppchar_t s = get_unit (*inbufp, 4, big_endian_p (cd));
  // Surrogate values are refused because they are not characters by themselves, and UTF-32 has no
  // need of pairs.
  if (s >= 0x7FFFFFFF || (s >= 0xD800 && s <= 0xDFFF))
    return EILSEQ;
  int rval = utf8_encode_one (s, outbufp, outbytesleftp);
  if (rval)
    return rval;
  *inbufp += 4;
  *inbytesleftp -= 4;
  return 0;
}

// Writes one blank for each character decoded, so the growth in the buffer's length is the number
// of characters, not of bytes. As in one_utf8_to_utf32, room is tested before the decoder consumes
// anything.
static int
one_count_chars (cset_descriptor, const unsigned char **inbufp,
                 size_t *inbytesleftp, unsigned char **outbufp,
                 size_t *outbytesleftp)
{
  if (*outbytesleftp < 1)
    return E2BIG;
  cppchar_t s;
  int rval = utf8_decode_one (inbufp, inbytesleftp, &s);
  if (rval)
    return rval;
  **outbufp = ' ';
  *outbufp += 1;
  *outbytesleftp -= 1;
  return 0;
}

// Converters grow their output 256 bytes at a time.
static void
grow_by_256 (conversion_buffer *to)
{
  to->allocated += 256;
  to->text = static_cast<unsigned char *> (xrealloc (to->text,
                                                     to->allocated));
}

// The same for a conversion under way: *OUTBUF, which points into TO's
// text, moves with the text, and *OUTBYTESLEFT gains the room.
template<typename byte>
static void
grow_output (conversion_buffer *to, byte **outbuf, size_t *outbytesleft)
{
  // The offset must be taken before the buffer grows, since xrealloc may move the text and leave
  // *OUTBUF pointing into freed memory.
  size_t used = static_cast<size_t> (
    reinterpret_cast<unsigned char *> (*outbuf) - to->text);
  grow_by_256 (to);
  *outbytesleft += 256;
  *outbuf = reinterpret_cast<byte *> (to->text + used);
}

// Runs STEP over the whole input, growing the buffer by 256 bytes whenever
// a character does not fit.
static bool
conversion_loop (convert_step step, cset_descriptor cd,
                 const unsigned char *from, size_t flen,
                 conversion_buffer *to)
{
  const unsigned char *inbuf = from;
  size_t inbytesleft = flen;
  // Output is appended after what TO already holds. A buffer with no text and no room works too:
  // the first step reports E2BIG and the buffer is then allocated.
  unsigned char *outbuf = to->text + to->length;
  size_t outbytesleft = to->allocated - to->length;

  for (;;)
    {
      int rval = 0;
      while (inbytesleft && !rval)
        rval = step (cd, &inbuf, &inbytesleft, &outbuf, &outbytesleft);
      // Empty input arrives here at once and succeeds without allocating anything.
      if (!inbytesleft && !rval)
        {
          // Whatever is not left over is in use: with 512 bytes allocated and 100 left, the length
          // is 412. The length is stored only on success, so after a failure TO still has its old
          // length, though its text may have moved.
          to->length = to->allocated - outbytesleft;
          return true;
        }
      // Only lack of room can be cured by trying again; other codes are handed to the caller in
      // errno.
      if (rval != E2BIG)
        {
          errno = rval;
          return false;
        }
      // The failed step consumed nothing, so the loop resumes at the same character. The 256 new
      // bytes exceed what a single step writes, so one growth is enough for it.
      grow_output (to, &outbuf, &outbytesleft);
    }
}

bool
convert_utf8_to_utf16 (cset_descriptor cd, const unsigned char *from,
                       size_t flen, conversion_buffer *to)
{
  return conversion_loop (one_utf8_to_utf16, cd, from, flen, to);
}

bool
convert_utf8_to_utf32 (cset_descriptor cd, const unsigned char *from,
                       size_t flen, conversion_buffer *to)
{
  return conversion_loop (one_utf8_to_utf32, cd, from, flen, to);
}

bool
convert_utf16_to_utf8 (cset_descriptor cd, const unsigned char *from,
                       size_t flen, conversion_buffer *to)
{
  return conversion_loop (one_utf16_to_utf8, cd, from, flen, to);
}

bool
convert_utf32_to_utf8 (cset_descriptor cd, const unsigned char *from,
                       size_t flen, conversion_buffer *to)
{
  return conversion_loop (one_utf32_to_utf8, cd, from, flen, to);
}

bool
convert_utf8_count_chars (cset_descriptor cd, const unsigned char *from,
                          size_t flen, conversion_buffer *to)
{
  return conversion_loop (one_count_chars, cd, from, flen, to);
}

bool
convert_copy (cset_descriptor, const unsigned char *from, size_t flen,
              conversion_buffer *to)
{
  size_t need = to->length + flen;
  // A quarter is added as slack so that repeated appends do not reallocate each time: a need of
  // 1000 bytes allocates 1250.
  if (need > to->allocated)
    {
      to->allocated = need + need / 4;
      to->text = static_cast<unsigned char *> (xrealloc (to->text,
                                                         to->allocated));
    }
  // An empty copy may come with null pointers, which memcpy does not allow even for a length of
  // zero.
  if (flen)
    memcpy (to->text + to->length, from, flen);
  to->length += flen;
  return true;
}

// ---- Through iconv ---------------------------------------------------------

bool
convert_with_iconv (cset_descriptor cd, const unsigned char *from,
                    size_t flen, conversion_buffer *to)
{
  iconv_t descriptor = cd;
  // Back to the initial shift state.
  if (iconv (descriptor, nullptr, nullptr, nullptr, nullptr)
      == static_cast<size_t> (-1))
    return false;
  // The C library's iconv aborts on a null output pointer, even one with
  // no room behind it, instead of asking for room.
  if (!to->text)
    grow_by_256 (to);

  char *inbuf = const_cast<char *> (reinterpret_cast<const char *> (from));
  size_t inbytesleft = flen;
  char *outbuf = reinterpret_cast<char *> (to->text + to->length);
  size_t outbytesleft = to->allocated - to->length;

  for (;;)
    {
      // The result is not looked at, as the input left over tells the same: iconv stops early only
      // on an error, and errno then says which. It updates all four variables, so the next call
      // carries on from where this one stopped.
      iconv (descriptor, &inbuf, &inbytesleft, &outbuf, &outbytesleft);
      if (inbytesleft == 0)
        break;
      if (errno != E2BIG)
        return false;
      grow_output (to, &outbuf, &outbytesleft);
    }

  // The bytes that return the descriptor to its initial shift state.
  if (iconv (descriptor, nullptr, nullptr, &outbuf, &outbytesleft)
      == static_cast<size_t> (-1))
    {
      if (errno != E2BIG)
        return false;
      grow_output (to, &outbuf, &outbytesleft);
      if (iconv (descriptor, nullptr, nullptr, &outbuf, &outbytesleft)
          == static_cast<size_t> (-1))
        return false;
    }
  // As in conversion_loop, the length is set only once everything, the closing shift sequence
  // included, has been written.
  to->length = to->allocated - outbytesleft;
  return true;
}

// ---- Making converters -----------------------------------------------------

cset_converter
make_converter (cpp_reader *reader, const char *to, const char *from)
{
  cset_converter ret;
  ret.from = from;
  ret.to = to;
  // No width is known here; cpp_init_converters sets it afterwards, and emit_numeric_value relies
  // on it.
  ret.width = -1;
  ret.function = convert_copy;
  ret.descriptor = CSET_NO_DESCRIPTOR;

  if (names_equal (to, from))
    return ret;

  // Table keys have the form "from/to", for example "UTF-8/UTF-16LE". The table is searched before
  // iconv is tried.
  char *pair = concat (from, "/", to, nullptr);
  for (const builtin_conversion &b : _cpp_builtin_conversions)
    if (names_equal (pair, b.pair))
      {
        free (pair);
        ret.function = b.function;
        ret.descriptor = reinterpret_cast<cset_descriptor> (b.descriptor);
        return ret;
      }
  free (pair);

  iconv_t cd = iconv_open (to, from);
  if (cd == reinterpret_cast<iconv_t> (-1))
    {
      // Text is then copied unconverted.
      if (reader)
        {
          if (errno == EINVAL)
            cpp_error (reader, CPP_DL_ERROR,
                       "conversion from %s to %s not supported by iconv",
                       from, to);
          else
            cpp_errno (reader, CPP_DL_ERROR, "iconv_open");
        }
      return ret;
    }
  ret.function = convert_with_iconv;
  ret.descriptor = cd;
  return ret;
}

void
cpp_init_converters (cpp_reader *reader)
{
  const cpp_reader_options &o = reader->opts;
  bool big = o.big_endian;
  const char *narrow = o.exec_charset ? o.exec_charset : source_charset;
  const char *wide = o.wide_exec_charset;
  if (!wide)
    {
      if (o.wchar_precision >= 32)
        wide = big ? "UTF-32BE" : "UTF-32LE";
      else if (o.wchar_precision >= 16)
        wide = big ? "UTF-16BE" : "UTF-16LE";
      else
        wide = source_charset;
    }

  reader->narrow_cset_desc = make_converter (reader, narrow, source_charset);
  reader->narrow_cset_desc.width = static_cast<int> (o.char_precision);
  reader->utf8_cset_desc = make_converter (reader, source_charset,
                                           source_charset);
  reader->utf8_cset_desc.width = static_cast<int> (o.char_precision);
  reader->char16_cset_desc
    = make_converter (reader, big ? "UTF-16BE" : "UTF-16LE", source_charset);
  reader->char16_cset_desc.width = 16;
  reader->char32_cset_desc
    = make_converter (reader, big ? "UTF-32BE" : "UTF-32LE", source_charset);
  reader->char32_cset_desc.width = 32;
  reader->wide_cset_desc = make_converter (reader, wide, source_charset);
  reader->wide_cset_desc.width = static_cast<int> (o.wchar_precision);
}

void
_cpp_destroy_iconv (cpp_reader *reader)
{
  cset_converter *converters[] = {
    &reader->narrow_cset_desc, &reader->utf8_cset_desc,
    &reader->char16_cset_desc, &reader->char32_cset_desc,
    &reader->wide_cset_desc,
  };
  // Resetting the converter to a plain copy keeps a second call from closing the same descriptor
  // twice.
  for (cset_converter *c : converters)
    if (c->function == convert_with_iconv)
      {
        iconv_close (c->descriptor);
        c->function = convert_copy;
        c->descriptor = CSET_NO_DESCRIPTOR;
      }
}

cset_converter
converter_for_token_type (cpp_reader *reader, cpp_ttype type)
{
  switch (type)
    {
    case CPP_WCHAR:
    case CPP_WSTRING:
      return reader->wide_cset_desc;
    case CPP_CHAR16:
    case CPP_STRING16:
      return reader->char16_cset_desc;
    case CPP_CHAR32:
    case CPP_STRING32:
      return reader->char32_cset_desc;
    case CPP_UTF8CHAR:
    case CPP_UTF8STRING:
      return reader->utf8_cset_desc;
    default:
      return reader->narrow_cset_desc;
    }
}

void
emit_numeric_value (cpp_reader *reader, cppchar_t n, conversion_buffer *tbuf,
                    const cset_converter &cvt)
{
  size_t width = static_cast<size_t> (cvt.width);
  size_t cwidth = reader->opts.char_precision;

  if (width == cwidth)
    {
      if (tbuf->length + 1 > tbuf->allocated)
        grow_by_256 (tbuf);
      tbuf->text[tbuf->length++] = static_cast<unsigned char> (n);
      return;
    }

  // The value is cut into units of one execution character each, lowest first, and placed by byte
  // order. With a width of 32 and 8-bit characters, 0x12345678 is stored as 78 56 34 12, or as 12
  // 34 56 78 when big-endian.
  size_t nbwc = width / cwidth;
  // Shifting a 32-bit value by 32 or more is undefined, hence the separate case here and in the
  // loop.
  cppchar_t mask = cwidth < 32 ? (cppchar_t (1) << cwidth) - 1 : ~0U;
  if (tbuf->length + nbwc > tbuf->allocated)
    grow_by_256 (tbuf);
  for (size_t i = 0; i < nbwc; i++)
    {
      cppchar_t c = n & mask;
      n = cwidth < 32 ? n >> cwidth : 0;
      size_t at = reader->opts.big_endian ? tbuf->length + nbwc - 1 - i
                                          : tbuf->length + i;
      tbuf->text[at] = static_cast<unsigned char> (c);
    }
  tbuf->length += nbwc;
}

// ---- Source input ----------------------------------------------------------

unsigned char *
_cpp_convert_input (cpp_reader *reader, const char *input_charset,
                    unsigned char *input, size_t size, size_t len,
                    const unsigned char **buffer_start, off_t *st_size)
{
  cset_converter input_cset
    = make_converter (reader, source_charset, input_charset);
  conversion_buffer to;

  // INPUT must come from malloc, and this function takes it over: here it becomes the result
  // buffer, while a real conversion frees it.
  if (input_cset.function == convert_copy)
    {
      to.text = input;
      to.allocated = size;
      to.length = len;
    }
  else
    {
      to.allocated = len > 65536 ? len : 65536;
      to.text = static_cast<unsigned char *> (xmalloc (to.allocated));
      to.length = 0;
      bool ok = input_cset.function (input_cset.descriptor, input, len, &to);
      free (input);
      if (input_cset.function == convert_with_iconv)
        iconv_close (input_cset.descriptor);
      if (!ok)
        {
          if (!reader)
            {
              free (to.text);
              *buffer_start = nullptr;
              *st_size = 0;
              return nullptr;
            }
          // With a reader, processing goes on after the error; the length is still 0, so the lexer
          // sees an empty text.
          cpp_error (reader, CPP_DL_ERROR, "failure to convert %s to %s",
                     input_charset, source_charset);
        }
    }

  // The lexer reads past the text, up to 16 bytes, without bounds checks.
  if (to.allocated - to.length > 4096 || to.allocated < to.length + 16)
    {
      // Both cases end in the same size: too little room grows to fit the padding, and more than
      // 4096 spare bytes are given back.
      to.allocated = to.length + 16;
      to.text = static_cast<unsigned char *> (xrealloc (to.text,
                                                        to.allocated));
    }
  memset (to.text + to.length, 0, 16);
  // A text ending in a carriage return must not seem to end in a pair.
  to.text[to.length]
    = to.length && to.text[to.length - 1] == '\r' ? '\r' : '\n';

  *buffer_start = to.text;
  *st_size = static_cast<off_t> (to.length);
  unsigned char *first = to.text;
  if (to.length >= 3 && to.text[0] == 0xEF && to.text[1] == 0xBB
      && to.text[2] == 0xBF)
    {
      *st_size -= 3;
      // The mark is skipped rather than removed, so the returned pointer may lie 3 bytes into the
      // allocation. Only *BUFFER_START may be passed to free.
      first += 3;
    }
  return first;
}

cpp_converted_source
cpp_get_converted_source (const char *path, const char *charset)
{
  cpp_converted_source res = {};
  cpp_source_file file = {};
  file.name = lbasename (path);
  file.path = path;
  file.fd = -1;

  if (!open_source_file (&file))
    return res;
  bool ok = read_file_contents (nullptr, &file, 0, charset);
  close (file.fd);
  if (!ok)
    return res;
  // Both pointers are handed out because DATA may start after a byte-order mark and so cannot
  // itself be freed.
  res.to_free = reinterpret_cast<char *> (
    const_cast<unsigned char *> (file.buffer_start));
  res.data = reinterpret_cast<char *> (
    const_cast<unsigned char *> (file.buffer));
  res.len = static_cast<size_t> (file.st.st_size);
  return res;
}
