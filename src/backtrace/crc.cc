// The CRC-32 that debug links and .xz containers carry, and the CRC-64 of
// .xz containers, byte-wise with 256-entry tables built at compile time.

#include "backtrace/internal.h"

namespace {

template <typename word> struct crc_table
{
  word entry[256];
};

template <typename word>
constexpr crc_table<word>
make_table (word poly)
{
  crc_table<word> t{};
  for (unsigned i = 0; i < 256; i++)
    {
      word c = i;
      for (int j = 0; j < 8; j++)
        c = (c & 1) ? (c >> 1) ^ poly : c >> 1;
      t.entry[i] = c;
    }
  return t;
}

constexpr crc_table<uint32_t> crc32_table = make_table<uint32_t> (0xEDB88320u);
constexpr crc_table<uint64_t> crc64_table
  = make_table<uint64_t> (0xC96C5795D7870F42ull);

} // namespace

uint32_t
backtrace_crc32 (uint32_t crc, const unsigned char *buf, size_t len)
{
  crc = ~crc;
  for (size_t i = 0; i < len; i++)
    crc = crc32_table.entry[(crc ^ buf[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

uint64_t
backtrace_crc64 (uint64_t crc, const unsigned char *buf, size_t len)
{
  crc = ~crc;
  for (size_t i = 0; i < len; i++)
    crc = crc64_table.entry[(crc ^ buf[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}
