// zstd frames of arbitrary bytes.  The first three bytes give the output
// size (little-endian, at most 1 MiB), the rest is the frame; input, work
// table and output each end at a guard page.

#include "backtrace/internal.h"

#include "guarded-memory.h"

#include <cstdint>

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  if (size < 3)
    return 0;
  size_t out_len = data[0] | (data[1] << 8) | ((data[2] & 15) << 16);
  guarded_memory in (size - 3, data + 3);
  guarded_memory work (zstd_work_table_size);
  guarded_memory out (out_len);
  zstd_frame_to_buffer (in.data, size - 3, work.data, out.data, out_len);
  return 0;
}
