// .xz streams of arbitrary bytes.  The input ends at a guard page; the
// output and the probability table come from the pool, which marks what it
// does not hand out under AddressSanitizer.

#include "backtrace/internal.h"

#include "guarded-memory.h"
#include "pool-pages.h"

#include <cstdint>

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  // A fresh pool each time, its pages given back at the end.
  pool_pages pages;
  backtrace_context state = {};
  guarded_memory in (size, data);
  unsigned char *out;
  size_t out_len;
  if (unpack_xz_minidebug (&state, in.data, size, nullptr, nullptr, &out,
                           &out_len)
      && out && out_len > 0)
    backtrace_free (&state, out, out_len, nullptr, nullptr);
  return 0;
}
