// zlib streams (RFC 1950) around DEFLATE data (RFC 1951), decoded into one
// buffer whose size is known in advance, and the old-style .zdebug section
// wrapper.  Nothing is allocated while decoding and every failure is
// silent: a backtrace goes on without the section.

#include "backtrace/internal.h"

#include <cstring>

namespace {

// Decoding tables hold 1024 16-bit entries.  The first 256 are indexed by
// the next 8 input bits.  A used entry has bit 15 set (so that symbol 0
// with a 1-bit code is not taken for an empty slot); bits 0 to 8 hold a
// value and bits 9 to 11 a count.  In a primary entry without bit 12 the
// value is the symbol and the count the code length minus 1; with bit 12
// the value is the start of a secondary table counted from entry 256 and
// the count the number of further bits that index it.  A secondary entry
// holds the symbol and the code length minus 8.
const uint16_t entry_used = 0x8000;
const uint16_t entry_secondary = 0x1000;
const int table_entries = 1024;
const int primary_entries = 256;
// A new secondary table may begin only below this many secondary entries.
const int secondary_limit = 512;

// The work table: the literal/length table, the distance table, the links
// that chain symbols of equal length, then the code lengths of a block.
const int max_codes = 286 + 30;
const int dist_table_offset = table_entries;
const int link_offset = 2 * table_entries;
const int lengths_offset_bytes = (2 * table_entries + max_codes) * 2;

static_assert (lengths_offset_bytes + max_codes == zlib_work_table_size,
               "work table layout");

constexpr uint16_t
reverse_bits (uint16_t code, int len)
{
  uint16_t r = 0;
  for (int i = 0; i < len; i++)
    {
      r = static_cast<uint16_t> ((r << 1) | (code & 1));
      code >>= 1;
    }
  return r;
}

// Builds the decoding table of the N code LENGTHS into TABLE, chaining the
// symbols of each length through LINK.  False for lengths above 15, an
// over-subscribed set, or a layout that does not fit.
constexpr bool
build_table (const unsigned char *lengths, int n, uint16_t *table,
             uint16_t *link)
{
  const uint16_t none = 0xffff;
  uint16_t head[16] = {};
  uint16_t tail[16] = {};
  int count[16] = {};
  for (int len = 0; len < 16; len++)
    head[len] = tail[len] = none;
  for (int sym = 0; sym < n; sym++)
    {
      int len = lengths[sym];
      if (len > 15)
        return false;
      if (len == 0)
        continue;
      count[len]++;
      link[sym] = none;
      if (head[len] == none)
        head[len] = static_cast<uint16_t> (sym);
      else
        link[tail[len]] = static_cast<uint16_t> (sym);
      tail[len] = static_cast<uint16_t> (sym);
    }

  int left = 1;
  int next_code[16] = {};
  int code = 0;
  for (int len = 1; len < 16; len++)
    {
      left = left * 2 - count[len];
      if (left < 0)
        return false;
      code = (code + count[len - 1]) << 1;
      next_code[len] = code;
    }

  for (int i = 0; i < table_entries; i++)
    table[i] = 0;

  // Longest codes first, so that the first code that reaches a primary
  // slot sizes its secondary table.
  int secondary_used = 0;
  for (int len = 15; len > 8; len--)
    for (uint16_t sym = head[len]; sym != none; sym = link[sym])
      {
        uint16_t rev = reverse_bits (static_cast<uint16_t> (next_code[len]++),
                                     len);
        int slot = rev & 0xff;
        int need = len - 8;
        uint16_t e = table[slot];
        if (e == 0)
          {
            if (secondary_used >= secondary_limit)
              return false;
            e = static_cast<uint16_t> (entry_used | entry_secondary
                                       | (need << 9) | secondary_used);
            table[slot] = e;
            secondary_used += 1 << need;
          }
        else if (!(e & entry_secondary) || ((e >> 9) & 7) < need)
          return false;
        int bits = (e >> 9) & 7;
        int start = primary_entries + (e & 0x1ff);
        for (int k = rev >> 8; k < (1 << bits); k += 1 << need)
          {
            if (table[start + k] != 0)
              return false;
            table[start + k]
              = static_cast<uint16_t> (entry_used | ((len - 8) << 9) | sym);
          }
      }
  for (int len = 8; len > 0; len--)
    for (uint16_t sym = head[len]; sym != none; sym = link[sym])
      {
        uint16_t rev = reverse_bits (static_cast<uint16_t> (next_code[len]++),
                                     len);
        for (int k = rev; k < primary_entries; k += 1 << len)
          {
            if (table[k] != 0)
              return false;
            table[k] = static_cast<uint16_t> (entry_used | ((len - 1) << 9)
                                              | sym);
          }
      }
  return true;
}

struct fixed_tables
{
  uint16_t lit[table_entries];
  uint16_t dist[table_entries];
};

constexpr fixed_tables
make_fixed_tables ()
{
  fixed_tables t{};
  unsigned char lengths[288] = {};
  uint16_t link[288] = {};
  for (int i = 0; i < 288; i++)
    lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  build_table (lengths, 288, t.lit, link);
  for (int i = 0; i < 30; i++)
    lengths[i] = 5;
  build_table (lengths, 30, t.dist, link);
  return t;
}

constexpr fixed_tables fixed = make_fixed_tables ();

const uint16_t length_base[29]
  = { 3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258 };
const unsigned char length_extra[29] = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                                         1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                                         4, 4, 4, 4, 5, 5, 5, 5, 0 };
const uint16_t dist_base[30]
  = { 1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
      33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
      1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577 };
const unsigned char dist_extra[30] = { 0, 0, 0, 0, 1, 1,  2,  2,  3,  3,
                                       4, 4, 5, 5, 6, 6,  7,  7,  8,  8,
                                       9, 9, 10, 10, 11, 11, 12, 12, 13, 13 };

const unsigned char code_length_order[19]
  = { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15 };

// The bit reader: bits are taken from the low end of BITS.  Bits above
// COUNT already hold the bytes at P, so refills may OR over them.
struct bit_reader
{
  const unsigned char *p;
  const unsigned char *end;
  uint64_t bits;
  int count;
  bool failed;

  void
  refill ()
  {
    if (end - p >= 8)
      {
        bits |= backtrace_load_le64 (p) << count;
        p += (63 - count) >> 3;
        count |= 56;
      }
    else
      while (count <= 56 && p < end)
        {
          bits |= static_cast<uint64_t> (*p++) << count;
          count += 8;
        }
  }

  void
  consume (int n)
  {
    if (n > count)
      {
        failed = true;
        n = count;
      }
    bits >>= n;
    count -= n;
  }

  uint32_t
  take (int n)
  {
    uint32_t v = static_cast<uint32_t> (bits & ((uint64_t (1) << n) - 1));
    consume (n);
    return v;
  }

  // The next symbol of TABLE, or -1.
  int
  decode (const uint16_t *table)
  {
    uint16_t e = table[bits & 0xff];
    if (e & entry_secondary)
      {
        int extra = (e >> 9) & 7;
        e = table[primary_entries + (e & 0x1ff)
                  + ((bits >> 8) & ((1u << extra) - 1))];
        if (!(e & entry_used))
          return -1;
        consume (8 + ((e >> 9) & 7));
      }
    else
      {
        if (!(e & entry_used))
          return -1;
        consume (((e >> 9) & 7) + 1);
      }
    return failed ? -1 : e & 0x1ff;
  }

  // Drops the bits up to the next byte boundary and gives back the whole
  // bytes not yet used.
  void
  align_to_byte ()
  {
    consume (count & 7);
    p -= count >> 3;
    bits = 0;
    count = 0;
  }
};

// Reads the code lengths of a dynamic block and builds its two tables.
bool
read_dynamic_tables (bit_reader &br, uint16_t *work)
{
  uint16_t *link = work + link_offset;
  unsigned char *lengths
    = reinterpret_cast<unsigned char *> (work) + lengths_offset_bytes;

  br.refill ();
  int hlit = static_cast<int> (br.take (5)) + 257;
  int hdist = static_cast<int> (br.take (5)) + 1;
  int hclen = static_cast<int> (br.take (4)) + 4;
  if (hlit > 286 || hdist > 30)
    return false;
  unsigned char cl_lengths[19] = {};
  for (int i = 0; i < hclen; i++)
    {
      if (br.count < 3)
        br.refill ();
      cl_lengths[code_length_order[i]] = static_cast<unsigned char> (br.take (3));
    }
  if (br.failed || !build_table (cl_lengths, 19, work, link))
    return false;

  int total = hlit + hdist;
  for (int i = 0; i < total;)
    {
      br.refill ();
      int sym = br.decode (work);
      if (sym < 0)
        return false;
      if (sym < 16)
        {
          lengths[i++] = static_cast<unsigned char> (sym);
          continue;
        }
      int run;
      unsigned char value = 0;
      if (sym == 16)
        {
          if (i == 0)
            return false;
          value = lengths[i - 1];
          run = 3 + static_cast<int> (br.take (2));
        }
      else if (sym == 17)
        run = 3 + static_cast<int> (br.take (3));
      else
        run = 11 + static_cast<int> (br.take (7));
      if (br.failed || run > total - i)
        return false;
      memset (lengths + i, value, static_cast<size_t> (run));
      i += run;
    }
  if (lengths[256] == 0)
    return false;
  return build_table (lengths, hlit, work, link)
         && build_table (lengths + hlit, hdist, work + dist_table_offset,
                         link);
}

// Decodes the Huffman-coded data of one block.
bool
decode_block_data (bit_reader &br_ref, const uint16_t *lit,
                   const uint16_t *dist, unsigned char *out,
                   unsigned char *&op_ref, const unsigned char *oend)
{
  // Locals that the output's stores cannot reach.
  bit_reader br = br_ref;
  unsigned char *op = op_ref;
  bool ok = [&] () __attribute__ ((always_inline)) {
    for (;;)
      {
        // 56 bits hold a length and a distance with their extra bits.
        if (br.count < 48)
          br.refill ();
        int sym = br.decode (lit);
        if (sym < 0)
          return false;
        if (sym < 256)
          {
            if (op == oend)
              return false;
            *op++ = static_cast<unsigned char> (sym);
            continue;
          }
        if (sym == 256)
          return true;
        sym -= 257;
        if (sym >= 29)
          return false;
        uint32_t len = length_base[sym] + br.take (length_extra[sym]);
        int dsym = br.decode (dist);
        if (dsym < 0 || dsym >= 30)
          return false;
        uint32_t d = dist_base[dsym] + br.take (dist_extra[dsym]);
        if (br.failed || d > static_cast<size_t> (op - out)
            || len > static_cast<size_t> (oend - op))
          return false;
        op = backtrace_copy_match (op, oend, d, len);
      }
  }();
  br_ref = br;
  op_ref = op;
  return ok;
}

// Decodes one zlib stream from BR, leaving BR after its trailer.
bool
inflate_stream (bit_reader &br, uint16_t *work, unsigned char *out,
                unsigned char *&op, const unsigned char *oend)
{
  if (br.end - br.p < 2)
    return false;
  unsigned cmf = br.p[0];
  unsigned flg = br.p[1];
  if ((cmf & 0xf) != 8 || (cmf >> 4) > 7 || (flg & 0x20)
      || ((cmf << 8) | flg) % 31 != 0)
    return false;
  br.p += 2;

  for (bool last = false; !last;)
    {
      br.refill ();
      last = br.take (1);
      unsigned type = br.take (2);
      if (br.failed)
        return false;
      if (type == 0)
        {
          br.align_to_byte ();
          if (br.end - br.p < 4)
            return false;
          size_t len = br.p[0] | (br.p[1] << 8);
          size_t nlen = br.p[2] | (br.p[3] << 8);
          if ((len ^ 0xffff) != nlen)
            return false;
          br.p += 4;
          if (len > static_cast<size_t> (br.end - br.p)
              || len > static_cast<size_t> (oend - op))
            return false;
          memcpy (op, br.p, len);
          op += len;
          br.p += len;
        }
      else if (type == 1)
        {
          if (!decode_block_data (br, fixed.lit, fixed.dist, out, op, oend))
            return false;
        }
      else if (type == 2)
        {
          if (!read_dynamic_tables (br, work)
              || !decode_block_data (br, work, work + dist_table_offset, out,
                                     op, oend))
            return false;
        }
      else
        return false;
    }
  br.align_to_byte ();
  // The Adler-32 trailer is not checked here.
  br.p += br.end - br.p < 4 ? br.end - br.p : 4;
  return true;
}

} // namespace

int
inflate_to_buffer (const unsigned char *in, size_t in_len,
                   uint16_t *work_table, unsigned char *out, size_t out_len)
{
  bit_reader br = { in, in + in_len, 0, 0, false };
  unsigned char *op = out;
  const unsigned char *oend = out + out_len;
  while (br.end - br.p > 4)
    if (!inflate_stream (br, work_table, out, op, oend))
      return 0;
  return op == oend;
}

int
adler32_matches (const unsigned char *trailer, const unsigned char *data,
                 size_t len)
{
  uint32_t s1 = 1;
  uint32_t s2 = 0;
  while (len > 0)
    {
      // The most bytes whose sums cannot overflow 32 bits.
      size_t run = len < 5552 ? len : 5552;
      len -= run;
      for (; run > 0; run--)
        {
          s1 += *data++;
          s2 += s1;
        }
      s1 %= 65521;
      s2 %= 65521;
    }
  uint32_t stored = (static_cast<uint32_t> (trailer[0]) << 24)
                    | (trailer[1] << 16) | (trailer[2] << 8) | trailer[3];
  return stored == ((s2 << 16) | s1);
}

int
unpack_zdebug_section (backtrace_context *state, const unsigned char *section,
                       size_t section_len, uint16_t *work_table,
                       backtrace_report_callback error_callback,
                       void *callback_data, unsigned char **out,
                       size_t *out_len)
{
  *out = nullptr;
  *out_len = 0;
  if (section_len < 12 || memcmp (section, "ZLIB", 4) != 0)
    return 1;

  uint64_t size = 0;
  for (int i = 4; i < 12; i++)
    size = (size << 8) | section[i];
  // DEFLATE produces at most 1032 bytes from one byte; refuse a size the
  // data cannot hold before asking the pool for it.
  size_t data_len = section_len - 12;
  if (size > SIZE_MAX || size / 1032 + (size % 1032 != 0) > data_len
      || data_len < 4)
    return 1;

  if (size == 0)
    {
      // An empty result is a zero-length block, which needs no memory.
      static unsigned char empty[1];
      if (inflate_to_buffer (section + 12, data_len, work_table, empty, 0)
          && adler32_matches (section + section_len - 4, empty, 0))
        *out = empty;
      return 1;
    }

  unsigned char *buf = static_cast<unsigned char *> (
    backtrace_alloc (state, size, error_callback, callback_data));
  if (!buf)
    return 0;
  if (!inflate_to_buffer (section + 12, data_len, work_table, buf, size)
      || !adler32_matches (section + section_len - 4, buf, size))
    {
      backtrace_free (state, buf, size, error_callback, callback_data);
      return 1;
    }
  *out = buf;
  *out_len = size;
  return 1;
}

int
standalone_unpack_zdebug (backtrace_context *state,
                          const unsigned char *section, size_t section_len,
                          backtrace_report_callback error_callback,
                          void *callback_data, unsigned char **out,
                          size_t *out_len)
{
  void *work = backtrace_alloc (state, zstd_work_table_size, error_callback,
                                callback_data);
  if (!work)
    return 0;
  int ret = unpack_zdebug_section (state, section, section_len,
                                   static_cast<uint16_t *> (work),
                                   error_callback, callback_data, out,
                                   out_len);
  backtrace_free (state, work, zstd_work_table_size, error_callback,
                  callback_data);
  return ret;
}
