// The .xz container (the .xz file format, version 1.x) with one stream of
// at most one block whose only filter is LZMA2, as mini debug information
// images use it, and the LZMA2 and LZMA decoding beneath it.  Sizes are
// checked against the container before any memory is asked for; every
// failure is silent.

#include "backtrace/internal.h"

#include <cstring>
#include <type_traits>

namespace {

const unsigned char stream_magic[6] = { 0xfd, '7', 'z', 'X', 'Z', 0 };

enum
{
  check_none = 0,
  check_crc32 = 1,
  check_crc64 = 4
};

// Reads a multi-byte integer of at most 9 bytes in its shortest form from
// [*P, END); false when it is longer, not minimal or cut off.
bool
read_vli (const unsigned char *&p, const unsigned char *end, uint64_t *value)
{
  uint64_t v = 0;
  for (int i = 0; i < 9; i++)
    {
      if (p >= end)
        return false;
      unsigned char b = *p++;
      v |= static_cast<uint64_t> (b & 0x7f) << (7 * i);
      if (!(b & 0x80))
        {
          // A zero last byte could have been left out.
          if (i > 0 && b == 0)
            return false;
          *value = v;
          return true;
        }
    }
  return false;
}

bool
all_zero (const unsigned char *p, const unsigned char *end)
{
  for (; p < end; p++)
    if (*p)
      return false;
  return true;
}

size_t
round4 (size_t n)
{
  return (n + 3) & ~size_t (3);
}

// ---- LZMA -------------------------------------------------------------------

// The probability model: the LZMA groups, then 0x300 literal
// probabilities for each of up to 16 literal contexts.
const int pos_states_max = 16;
const int is_match_at = 0;
const int is_rep_at = is_match_at + 12 * pos_states_max;
const int is_rep_g0_at = is_rep_at + 12;
const int is_rep_g1_at = is_rep_g0_at + 12;
const int is_rep_g2_at = is_rep_g1_at + 12;
const int is_rep0_long_at = is_rep_g2_at + 12;
const int pos_slot_at = is_rep0_long_at + 12 * pos_states_max;
const int spec_pos_at = pos_slot_at + 4 * 64;
const int align_at = spec_pos_at + 114;
const int len_at = align_at + 16;
const int len_size = 2 + 2 * pos_states_max * 8 + 256;
const int rep_len_at = len_at + len_size;
const int literal_at = rep_len_at + len_size;
const int model_size = literal_at + 0x300 * 16;
static_assert (literal_at == 1846 && model_size == 14134, "model layout");

const uint16_t prob_init = 1024;

// What one LZMA2 block keeps across its chunks.
struct lzma_state
{
  uint16_t *probs;
  unsigned char *out;
  size_t out_len;
  size_t dict_start;
  size_t dict_size;
  uint32_t state;
  uint32_t rep[4];
  unsigned lc, lp, pb;
};

void
reset_state (lzma_state &s)
{
  int n = literal_at + (0x300 << (s.lc + s.lp));
  for (int i = 0; i < n; i++)
    s.probs[i] = prob_init;
  s.state = 0;
  s.rep[0] = s.rep[1] = s.rep[2] = s.rep[3] = 0;
}

#define RC_INLINE inline __attribute__ ((always_inline))

// The most input bytes one LZMA symbol takes: one for each of its at most
// 48 bits, with room to spare.
const ptrdiff_t symbol_bytes_max = 64;

// The range decoder.  With CHECKED, no byte is read once the input is used
// up, and the checks after the chunk then decide; without, the caller has
// seen that a whole symbol's bytes remain.
struct range_decoder
{
  const unsigned char *ip;
  const unsigned char *iend;
  uint32_t range;
  uint32_t code;

  template <bool checked>
  RC_INLINE void
  normalize ()
  {
    if (range < (1u << 24) && (!checked || ip < iend))
      {
        range <<= 8;
        code = (code << 8) | *ip++;
      }
  }

  // A bit whose value steers the decoder, so a branch on it.
  template <bool checked>
  RC_INLINE unsigned
  bit (uint16_t *prob)
  {
    normalize<checked> ();
    uint32_t bound = (range >> 11) * *prob;
    if (code < bound)
      {
        range = bound;
        *prob = static_cast<uint16_t> (*prob + ((2048 - *prob) >> 5));
        return 0;
      }
    range -= bound;
    code -= bound;
    *prob = static_cast<uint16_t> (*prob - (*prob >> 5));
    return 1;
  }

  // A bit of a tree, whose value only selects the next probability:
  // selections in place of a branch that would often be mispredicted.
  template <bool checked>
  RC_INLINE unsigned
  tree_bit (uint16_t *prob)
  {
    normalize<checked> ();
    uint32_t p = *prob;
    uint32_t bound = (range >> 11) * p;
    unsigned b = code >= bound;
    uint32_t p0 = p + ((2048 - p) >> 5);
    uint32_t p1 = p - (p >> 5);
    range = b ? range - bound : bound;
    code = b ? code - bound : code;
    *prob = static_cast<uint16_t> (b ? p1 : p0);
    return b;
  }

  template <bool checked>
  RC_INLINE uint32_t
  tree (uint16_t *probs, int bits)
  {
    uint32_t m = 1;
    for (int i = 0; i < bits; i++)
      m = (m << 1) | tree_bit<checked> (probs + m);
    return m - (uint32_t (1) << bits);
  }

  template <bool checked>
  RC_INLINE uint32_t
  reverse_tree (uint16_t *probs, int bits)
  {
    uint32_t m = 1;
    uint32_t v = 0;
    for (int i = 0; i < bits; i++)
      {
        unsigned b = tree_bit<checked> (probs + m);
        m = (m << 1) | b;
        v |= b << i;
      }
    return v;
  }

  template <bool checked>
  RC_INLINE uint32_t
  direct (int bits)
  {
    uint32_t v = 0;
    for (int i = 0; i < bits; i++)
      {
        normalize<checked> ();
        range >>= 1;
        uint32_t b = code >= range;
        code -= range & (0 - b);
        v = (v << 1) | b;
      }
    return v;
  }

  // A match length, 2 to 273.
  template <bool checked>
  RC_INLINE uint32_t
  length (uint16_t *probs, uint32_t pos_state)
  {
    if (!bit<checked> (probs))
      return 2 + tree<checked> (probs + 2 + pos_state * 8, 3);
    if (!bit<checked> (probs + 1))
      return 10 + tree<checked> (probs + 2 + pos_states_max * 8 + pos_state * 8,
                                 3);
    return 18 + tree<checked> (probs + 2 + 2 * pos_states_max * 8, 8);
  }
};

// Decodes one LZMA chunk of [IN, IN + PACKED) into UNPACKED bytes at
// *POS of the output.
bool
decode_lzma_chunk (lzma_state &s, const unsigned char *in, size_t packed,
                   size_t &pos, size_t unpacked)
{
  if (packed < 5)
    return false;
  range_decoder rc = { in + 5, in + packed, 0xffffffff,
                       (static_cast<uint32_t> (in[1]) << 24) | (in[2] << 16)
                         | (in[3] << 8) | in[4] };
  uint16_t *const probs = s.probs;
  unsigned char *const out = s.out;
  const size_t end = pos + unpacked;
  // Matches may write past the chunk up to the output's end: the rest of
  // the output is yet to be written.
  unsigned char *const out_end = out + s.out_len;
  uint32_t state = s.state;
  uint32_t rep0 = s.rep[0], rep1 = s.rep[1], rep2 = s.rep[2],
           rep3 = s.rep[3];
  const uint32_t pb_mask = (1u << s.pb) - 1;
  const uint32_t lp_mask = (1u << s.lp) - 1;
  const unsigned lc = s.lc;
  const size_t dict_start = s.dict_start;
  const size_t dict_size = s.dict_size;
  size_t p = pos;

  // One symbol; false when it fails.
  auto symbol = [&] (auto checked_type) __attribute__ ((always_inline)) {
    constexpr bool checked = decltype (checked_type)::value;
    size_t in_dict = p - dict_start;
    uint32_t pos_state = static_cast<uint32_t> (in_dict) & pb_mask;
    if (!rc.bit<checked> (probs + is_match_at + (state << 4) + pos_state))
      {
        unsigned prev = in_dict > 0 ? out[p - 1] : 0;
        uint16_t *lit
          = probs + literal_at
            + 0x300
                * (((static_cast<uint32_t> (in_dict) & lp_mask) << lc)
                   + (prev >> (8 - lc)));
        uint32_t sym = 1;
        if (state >= 7)
          {
            if (rep0 >= in_dict)
              return false;
            // While the bits agree with the byte at the match distance, the
            // probabilities of the bit in that byte serve; from the first
            // disagreement on (OFFS 0) the plain ones.
            uint32_t match_byte = out[p - rep0 - 1];
            uint32_t offs = 0x100;
            for (int i = 0; i < 8; i++)
              {
                match_byte <<= 1;
                unsigned b = rc.tree_bit<checked> (lit + offs
                                                   + (match_byte & offs) + sym);
                sym = (sym << 1) | b;
                offs &= b ? match_byte : ~match_byte;
              }
          }
        else
          for (int i = 0; i < 8; i++)
            sym = (sym << 1) | rc.tree_bit<checked> (lit + sym);
        out[p++] = static_cast<unsigned char> (sym);
        state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
        return true;
      }

    uint32_t len;
    if (!rc.bit<checked> (probs + is_rep_at + state))
      {
        len = rc.length<checked> (probs + len_at, pos_state);
        state = state < 7 ? 7 : 10;
        uint32_t len_state = len - 2 < 3 ? len - 2 : 3;
        uint32_t slot
          = rc.tree<checked> (probs + pos_slot_at + len_state * 64, 6);
        uint32_t dist;
        if (slot < 4)
          dist = slot;
        else
          {
            int direct_bits = static_cast<int> (slot >> 1) - 1;
            dist = (2 | (slot & 1)) << direct_bits;
            if (slot < 14)
              dist += rc.reverse_tree<checked> (probs + spec_pos_at + dist
                                                  - slot - 1,
                                                direct_bits);
            else
              {
                dist += rc.direct<checked> (direct_bits - 4) << 4;
                dist += rc.reverse_tree<checked> (probs + align_at, 4);
              }
          }
        // The end marker (distance 0xffffffff) ends no chunk of LZMA2.
        rep3 = rep2;
        rep2 = rep1;
        rep1 = rep0;
        rep0 = dist;
      }
    else
      {
        if (!rc.bit<checked> (probs + is_rep_g0_at + state))
          {
            if (!rc.bit<checked> (probs + is_rep0_long_at + (state << 4)
                                  + pos_state))
              {
                state = state < 7 ? 9 : 11;
                if (rep0 >= in_dict)
                  return false;
                out[p] = out[p - rep0 - 1];
                p++;
                return true;
              }
          }
        else
          {
            uint32_t dist;
            if (!rc.bit<checked> (probs + is_rep_g1_at + state))
              dist = rep1;
            else
              {
                if (!rc.bit<checked> (probs + is_rep_g2_at + state))
                  dist = rep2;
                else
                  {
                    dist = rep3;
                    rep3 = rep2;
                  }
                rep2 = rep1;
              }
            rep1 = rep0;
            rep0 = dist;
          }
        len = rc.length<checked> (probs + rep_len_at, pos_state);
        state = state < 7 ? 8 : 11;
      }

    if (rep0 >= in_dict || rep0 >= dict_size || len > end - p)
      return false;
    backtrace_copy_match (out + p, out_end, size_t (rep0) + 1, len);
    p += len;
    return true;
  };

  bool ok = true;
  while (p < end)
    if (!(rc.iend - rc.ip >= symbol_bytes_max ? symbol (std::false_type ())
                                              : symbol (std::true_type ())))
      {
        ok = false;
        break;
      }

  pos = p;
  s.state = state;
  s.rep[0] = rep0;
  s.rep[1] = rep1;
  s.rep[2] = rep2;
  s.rep[3] = rep3;
  if (!ok)
    return false;
  // A finished chunk has used all its bytes and left the code at 0.
  rc.normalize<true> ();
  return rc.code == 0 && rc.ip == rc.iend;
}

// The LZMA2 chunks of [P, END), which the caller has walked: they end with
// the end byte at END - 1 and unpack to OUT_LEN bytes.
bool
decode_lzma2 (lzma_state &s, const unsigned char *p, size_t out_len)
{
  size_t pos = 0;
  bool first = true;
  bool need_props = true;
  for (;;)
    {
      unsigned c = *p;
      if (c == 0)
        return pos == out_len;
      if (c < 0x80)
        {
          // 1 and 2: an uncompressed chunk, 1 after a dictionary reset.
          if (c == 1)
            {
              s.dict_start = pos;
              need_props = true;
            }
          else if (first)
            return false;
          size_t size = ((p[1] << 8) | p[2]) + 1;
          memcpy (s.out + pos, p + 3, size);
          pos += size;
          p += 3 + size;
        }
      else
        {
          size_t unpacked = ((c & 0x1f) << 16) + ((p[1] << 8) | p[2]) + 1;
          size_t packed = ((p[3] << 8) | p[4]) + 1;
          p += 5;
          if (c >= 0xe0)
            s.dict_start = pos;
          else if (first)
            return false;
          if (c >= 0xc0)
            {
              unsigned props = *p++;
              if (props > 224)
                return false;
              s.pb = props / 45;
              s.lp = (props % 45) / 9;
              s.lc = props % 9;
              if (s.lc + s.lp > 4)
                return false;
              need_props = false;
            }
          else if (need_props)
            return false;
          if (c >= 0xa0)
            reset_state (s);
          if (!decode_lzma_chunk (s, p, packed, pos, unpacked))
            return false;
          p += packed;
        }
      first = false;
    }
}

// Walks the LZMA2 chunk headers of [P, END): true when they end with the
// end byte exactly at END and unpack to EXPECTED bytes.
bool
lzma2_sizes_match (const unsigned char *p, const unsigned char *end,
                   uint64_t expected)
{
  uint64_t sum = 0;
  while (p < end)
    {
      unsigned c = *p;
      size_t header;
      uint64_t unpacked;
      uint64_t packed;
      if (c == 0)
        return p + 1 == end && sum == expected;
      if (c == 1 || c == 2)
        {
          header = 3;
          if (end - p < 3)
            return false;
          unpacked = ((p[1] << 8) | p[2]) + 1;
          packed = unpacked;
        }
      else if (c >= 0x80)
        {
          header = c >= 0xc0 ? 6 : 5;
          if (end - p < static_cast<ptrdiff_t> (header))
            return false;
          unpacked = ((c & 0x1f) << 16) + ((p[1] << 8) | p[2]) + 1;
          packed = ((p[3] << 8) | p[4]) + 1;
        }
      else
        return false;
      if (packed > static_cast<uint64_t> (end - p) - header)
        return false;
      p += header + packed;
      sum += unpacked;
      if (sum > expected)
        return false;
    }
  return false;
}

// The block header of HEADER_SIZE bytes at P: the dictionary size of its
// LZMA2 filter, after checking the sizes it states.
bool
read_block_header (const unsigned char *p, size_t header_size,
                   uint64_t compressed, uint64_t uncompressed,
                   size_t *dict_size)
{
  const unsigned char *end = p + header_size - 4;
  if (backtrace_crc32 (0, p, header_size - 4) != backtrace_load_le32 (end))
    return false;
  unsigned flags = p[1];
  // Exactly one filter, no reserved bits.
  if ((flags & 0x3f) != 0)
    return false;
  const unsigned char *q = p + 2;
  uint64_t v;
  if ((flags & 0x40) && (!read_vli (q, end, &v) || v != compressed))
    return false;
  if ((flags & 0x80) && (!read_vli (q, end, &v) || v != uncompressed))
    return false;
  uint64_t id, props_size;
  if (!read_vli (q, end, &id) || id != 0x21 || !read_vli (q, end, &props_size)
      || props_size != 1 || q >= end || *q > 40)
    return false;
  unsigned d = *q++;
  // 2^32 - 1 for the largest code, else 2 or 3 times a power of 2.
  *dict_size = d == 40 ? 0xffffffffu : size_t (2 | (d & 1)) << (d / 2 + 11);
  return all_zero (q, end);
}

} // namespace

int
unpack_xz_minidebug (backtrace_context *state, const unsigned char *data,
                     size_t len, backtrace_report_callback error_callback,
                     void *callback_data, unsigned char **out,
                     size_t *out_len)
{
  *out = nullptr;
  *out_len = 0;

  // Stream header and footer.
  if (len < 24 || memcmp (data, stream_magic, 6) != 0 || data[6] != 0)
    return 0;
  unsigned check = data[7];
  if (check != check_none && check != check_crc32 && check != check_crc64)
    return 0;
  if (backtrace_crc32 (0, data + 6, 2) != backtrace_load_le32 (data + 8))
    return 0;
  const unsigned char *footer = data + len - 12;
  if (footer[10] != 'Y' || footer[11] != 'Z' || footer[8] != 0
      || footer[9] != check
      || backtrace_crc32 (0, footer + 4, 6) != backtrace_load_le32 (footer))
    return 0;

  // The index: one record at most.
  uint64_t index_size = (static_cast<uint64_t> (backtrace_load_le32 (footer + 4)) + 1) * 4;
  if (index_size > len - 24)
    return 0;
  const unsigned char *index = footer - index_size;
  const unsigned char *q = index;
  if (*q++ != 0 || *q > 1)
    return 0;
  unsigned records = *q++;
  uint64_t unpadded = 0, uncompressed = 0;
  if (records == 1
      && (!read_vli (q, footer, &unpadded)
          || !read_vli (q, footer, &uncompressed)))
    return 0;
  const unsigned char *index_crc = index + round4 (static_cast<size_t> (q - index));
  if (footer - index_crc != 4 || !all_zero (q, index_crc)
      || backtrace_crc32 (0, index, static_cast<size_t> (index_crc - index))
           != backtrace_load_le32 (index_crc))
    return 0;

  // One stream: the index follows the header, or the one block, directly.
  const size_t block_at = 12;
  if (records == 0)
    return index == data + block_at;
  size_t check_size = check == check_none ? 0 : check == check_crc32 ? 4 : 8;
  size_t block_room = static_cast<size_t> (index - data) - block_at;
  if (unpadded > block_room || round4 (static_cast<size_t> (unpadded)) != block_room
      || uncompressed > SIZE_MAX)
    return 0;

  // The block header, and the sizes the chunk headers state, before any
  // memory is asked for.
  const unsigned char *block = data + block_at;
  size_t header_size = (static_cast<size_t> (block[0]) + 1) * 4;
  if (block[0] == 0 || header_size + check_size >= unpadded)
    return 0;
  size_t compressed = static_cast<size_t> (unpadded) - header_size - check_size;
  size_t dict_size;
  if (!read_block_header (block, header_size, compressed, uncompressed,
                          &dict_size))
    return 0;
  const unsigned char *chunks = block + header_size;
  const unsigned char *chunks_end = chunks + compressed;
  if (!lzma2_sizes_match (chunks, chunks_end, uncompressed))
    return 0;
  const unsigned char *check_at = data + block_at + round4 (header_size + compressed);
  if (!all_zero (chunks_end, check_at))
    return 0;

  size_t size = static_cast<size_t> (uncompressed);
  // An empty image is a zero-length block, which needs no memory.
  static unsigned char empty[1];
  unsigned char *buf = empty;
  if (size > 0)
    {
      buf = static_cast<unsigned char *> (
        backtrace_alloc (state, size, error_callback, callback_data));
      if (!buf)
        return 0;
    }
  *out = buf;
  *out_len = size;
  const size_t probs_size = model_size * sizeof (uint16_t);
  uint16_t *probs = static_cast<uint16_t *> (
    backtrace_alloc (state, probs_size, error_callback, callback_data));
  bool ok = false;
  if (probs)
    {
      lzma_state s = {};
      s.probs = probs;
      s.out = buf;
      s.out_len = size;
      s.dict_size = dict_size;
      ok = decode_lzma2 (s, chunks, size);
      backtrace_free (state, probs, probs_size, error_callback, callback_data);
    }
  if (ok && check == check_crc32)
    ok = backtrace_crc32 (0, buf, size) == backtrace_load_le32 (check_at);
  else if (ok && check == check_crc64)
    ok = backtrace_crc64 (0, buf, size) == backtrace_load_le64 (check_at);
  if (!ok)
    {
      if (size > 0)
        backtrace_free (state, buf, size, error_callback, callback_data);
      *out = nullptr;
      *out_len = 0;
      return 0;
    }
  return 1;
}

int
standalone_unpack_xz (backtrace_context *state, const unsigned char *data,
                      size_t len, backtrace_report_callback error_callback,
                      void *callback_data, unsigned char **out,
                      size_t *out_len)
{
  return unpack_xz_minidebug (state, data, len, error_callback, callback_data,
                              out, out_len);
}
