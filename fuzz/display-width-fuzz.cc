// Display widths and one-character UTF-8 decoding of arbitrary bytes.
//
// The first byte chooses the tab stop and the width of an undecodable
// byte; the rest is the line.  Every character the decoder accepts must
// encode back to the same bytes; the walk must consume the line exactly and
// agree with the byte-to-display conversion; and the display-to-byte
// conversion must give the least byte count that fills the columns asked.

#include "dorize/charset.h"
#include "dorize/internal.h"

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
      fprintf (stderr, "display-width-fuzz: %s\n", what);
      abort ();
    }
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  if (size < 1 || size > 512)
    return 0;
  cpp_char_column_policy policy
    = { 1 + (data[0] & 15), 1 + (data[0] >> 6), cpp_wcwidth };
  const char *line = reinterpret_cast<const char *> (data + 1);
  int len = static_cast<int> (size - 1);

  // Decoding and encoding back.
  const unsigned char *p = data + 1;
  size_t left = size - 1;
  while (left > 0)
    {
      const unsigned char *start = p;
      cppchar_t c;
      if (utf8_decode_one (&p, &left, &c) != 0)
        {
          check (p == start, "failed decode moved");
          p++;
          left--;
          continue;
        }
      unsigned char buf[6];
      unsigned char *out = buf;
      size_t room = sizeof buf;
      check (utf8_encode_one (c, &out, &room) == 0, "encode failed");
      size_t n = static_cast<size_t> (p - start);
      check (static_cast<size_t> (out - buf) == n
               && memcmp (buf, start, n) == 0,
             "encode differs from the decoded bytes");
    }

  // The walk, character by character.
  cpp_display_width_computation dw (line, len, policy);
  int total = 0;
  while (!dw.done ())
    {
      cpp_decoded_char ch;
      int before = dw.display_cols_processed ();
      int w = dw.process_next_codepoint (&ch);
      check (w >= 0 && w <= 16, "width out of range");
      check (ch.next_byte > ch.start_byte, "no progress");
      check (dw.display_cols_processed () == before + w, "columns not added");
      total += w;
    }
  check (dw.bytes_processed () == len, "walk did not end at the line's end");
  check (cpp_byte_column_to_display_column (line, len, len, policy) == total,
         "conversion disagrees with the walk");
  check (cpp_byte_column_to_display_column (line, len, len + 3, policy)
           == total + 3,
         "bytes past the end do not count one each");

  for (int d = 0; d <= total + 2; d++)
    {
      int b = cpp_display_column_to_byte_column (line, len, d, policy);
      if (b <= len)
        {
          int cols = cpp_byte_column_to_display_column (line, len, b, policy);
          check (cols >= d, "too few bytes for the columns");
        }
      else
        check (d > total, "past the end of a wide enough line");
    }
  return 0;
}
