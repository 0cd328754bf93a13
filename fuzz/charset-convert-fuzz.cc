// Character-set conversion of arbitrary bytes.
//
// The first byte chooses a pair of sets: one of the built-in pairs, or a
// pair through iconv.  The rest, in a buffer of exactly its size, is
// converted; whatever converts from UTF-8 must convert back to the same
// bytes, and what converts to UTF-8 (other than by copying) must decode.
// The same bytes are then read as source input in the chosen source set,
// which must leave the sentinel and 15 NUL bytes after the text.

#include "dorize/internal.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void
check (bool ok, const char *what)
{
  if (!ok)
    {
      fprintf (stderr, "charset-convert-fuzz: %s\n", what);
      abort ();
    }
}

const char *const sets[] = { "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE",
                             "ISO-8859-1", "EBCDIC-US", "UTF-16", "utf-8" };

bool
run (const cset_converter &cvt, const unsigned char *in, size_t len,
     conversion_buffer *out)
{
  out->text = nullptr;
  out->allocated = out->length = 0;
  return cvt.function (cvt.descriptor, in, len, out);
}

void
close_converter (const cset_converter &cvt)
{
  cset_converter copy = cvt;
  if (copy.function == convert_with_iconv)
    {
      cpp_reader r;
      memset (&r, 0, sizeof r);
      r.narrow_cset_desc = copy;
      _cpp_destroy_iconv (&r);
    }
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  if (size < 1 || size > 4096)
    return 0;
  const char *set = sets[data[0] % (sizeof sets / sizeof sets[0])];
  bool from_utf8 = data[0] & 0x80;
  size_t len = size - 1;
  unsigned char *in = static_cast<unsigned char *> (malloc (len ? len : 1));
  memcpy (in, data + 1, len);

  cset_converter there = from_utf8 ? make_converter (nullptr, set, "UTF-8")
                                   : make_converter (nullptr, "UTF-8", set);
  conversion_buffer out;
  bool ok = run (there, in, len, &out);
  if (ok && from_utf8)
    {
      cset_converter back = make_converter (nullptr, "UTF-8", set);
      conversion_buffer again;
      if (run (back, out.text, out.length, &again)
          && there.function != convert_with_iconv)
        check (again.length == len
                 && (len == 0 || memcmp (again.text, in, len) == 0),
               "a built-in pair does not convert back");
      free (again.text);
      close_converter (back);
    }
  else if (ok && there.function != convert_copy)
    {
      const unsigned char *p = out.text;
      size_t left = out.length;
      cppchar_t c;
      while (left)
        check (utf8_decode_one (&p, &left, &c) == 0,
               "conversion to UTF-8 gave invalid UTF-8");
    }
  free (out.text);
  close_converter (there);

  // As source input; the input buffer is taken over.
  const unsigned char *start;
  off_t converted;
  unsigned char *first = _cpp_convert_input (nullptr, set, in, len, len,
                                             &start, &converted);
  if (first)
    {
      check (first == start || first == start + 3, "odd first byte");
      const unsigned char *pad = first + converted;
      check (*pad == '\n' || *pad == '\r', "no sentinel");
      for (int i = 1; i < 16; i++)
        check (pad[i] == 0, "padding not NUL");
      free (const_cast<unsigned char *> (start));
    }
  return 0;
}
