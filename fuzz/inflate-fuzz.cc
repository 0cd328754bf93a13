// zlib inflate of arbitrary bytes.  The first two bytes give the output
// size (little-endian), the rest is the stream; input, work table and
// output each end at a guard page.  The decoder must stop cleanly, and the
// .zdebug wrapper around the same stream must agree with it.

#include "backtrace/internal.h"

#include "guarded-memory.h"
#include "pool-pages.h"

#include <cstdint>
#include <cstdio>

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  if (size < 2)
    return 0;
  size_t out_len = data[0] | (data[1] << 8);
  guarded_memory in (size - 2, data + 2);
  guarded_memory work (zlib_work_table_size);
  guarded_memory out (out_len);
  int ok = inflate_to_buffer (in.data, size - 2,
                              reinterpret_cast<uint16_t *> (work.data),
                              out.data, out_len);

  // The same stream as a .zdebug section: decoded only when the stream
  // decodes and its Adler-32 matches.
  // A fresh pool each time, its pages given back at the end.
  pool_pages pages;
  backtrace_context state = {};
  guarded_memory section (12 + size - 2);
  memcpy (section.data, "ZLIB", 4);
  for (int i = 0; i < 8; i++)
    section.data[4 + i] = static_cast<unsigned char> (
      static_cast<uint64_t> (out_len) >> (8 * (7 - i)));
  memcpy (section.data + 12, data + 2, size - 2);
  unsigned char *unpacked;
  size_t unpacked_len;
  unpack_zdebug_section (&state, section.data, 12 + size - 2,
                         reinterpret_cast<uint16_t *> (work.data), nullptr,
                         nullptr, &unpacked, &unpacked_len);
  if (unpacked && unpacked_len > 0)
    {
      if (!ok || unpacked_len != out_len
          || memcmp (unpacked, out.data, out_len) != 0)
        {
          fprintf (stderr, "inflate-fuzz: the wrapper disagrees\n");
          abort ();
        }
      backtrace_free (&state, unpacked, unpacked_len, nullptr, nullptr);
    }
  return 0;
}
