// The CRC-32 that debug links and .xz containers carry, byte-wise with a
// 256-entry table, and the CRC-64 of .xz containers, eight bytes at a time
// with eight such tables; all built at compile time.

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

// Table K gives the CRC of a byte followed by K zero bytes.
struct crc64_tables
{
  uint64_t t[8][256];
};

constexpr crc64_tables
make_crc64_tables ()
{
  crc64_tables s{};
  crc_table<uint64_t> first = make_table<uint64_t> (0xC96C5795D7870F42ull);
  for (int i = 0; i < 256; i++)
    s.t[0][i] = first.entry[i];
  for (int k = 1; k < 8; k++)
    for (int i = 0; i < 256; i++)
      s.t[k][i] = (s.t[k - 1][i] >> 8) ^ s.t[0][s.t[k - 1][i] & 0xff];
  return s;
}

constexpr crc64_tables crc64 = make_crc64_tables ();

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
  const auto &t = crc64.t;
  for (; len >= 8; buf += 8, len -= 8)
    {
      uint64_t v = crc;
      for (int i = 0; i < 8; i++)
        v ^= static_cast<uint64_t> (buf[i]) << (8 * i);
      crc = t[7][v & 0xff] ^ t[6][(v >> 8) & 0xff] ^ t[5][(v >> 16) & 0xff]
            ^ t[4][(v >> 24) & 0xff] ^ t[3][(v >> 32) & 0xff]
            ^ t[2][(v >> 40) & 0xff] ^ t[1][(v >> 48) & 0xff] ^ t[0][v >> 56];
    }
  for (; len > 0; buf++, len--)
    crc = t[0][(crc ^ *buf) & 0xff] ^ (crc >> 8);
  return ~crc;
}
