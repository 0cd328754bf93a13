// MD5 as RFC 1321 defines it.  Whole aligned blocks are compressed straight
// from the caller's data; only partial blocks and unaligned data pass
// through the context's pending area.

#include "utility/md5.h"

#include <cstring>

namespace {

// The digest is defined on little-endian words, so a big-endian host swaps after the load. Going
// through memcpy lets P have any alignment.
inline uint32_t
load_le32 (const unsigned char *p)
{
  uint32_t w;
  memcpy (&w, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap32 (w);
#endif
  return w;
}

// The inverse of load_le32, used for both the length field and the digest; P may have any
// alignment here too.
inline void
store_le32 (unsigned char *p, uint32_t w)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap32 (w);
#endif
  memcpy (p, &w, 4);
}

// N must lie in 1 to 31, since a shift by 32 would be undefined; the steps below use 4 to 23.
inline uint32_t
rotl (uint32_t x, int n)
{
  return (x << n) | (x >> (32 - n));
}

// The four auxiliary functions in forms with the fewest operations after
// X, the word computed last, is known (same values as RFC 1321's forms).
inline uint32_t
fn_f (uint32_t x, uint32_t y, uint32_t z)
{
  // A bitwise choice: where a bit of X is 1 the two Z terms cancel and leave Y, where it is 0 the
  // result is Z.
  return z ^ (x & (y ^ z));
}

inline uint32_t
fn_h (uint32_t x, uint32_t y, uint32_t z)
{
  return (y ^ z) ^ x;
}

inline uint32_t
fn_i (uint32_t x, uint32_t y, uint32_t z)
{
  return y ^ (x | ~z);
}

// Adds the 64-bit LEN to the context's two-word byte count.
void
count_bytes (md5_ctx *ctx, uint64_t len)
{
  uint32_t low = static_cast<uint32_t> (len);
  // Unsigned wrap-around gives the carry: with a low word of 0xffffffff and LEN 2 the sum is 1,
  // which is below 2, so the high word gains one.
  ctx->byte_count[0] += low;
  ctx->byte_count[1] += static_cast<uint32_t> (len >> 32)
                        + (ctx->byte_count[0] < low);
}

} // namespace

// The word and constant are added first, off the chain through B.
#define MD5_STEP(fn, a, b, c, d, k, s, t)                                    \
  a += x[k] + t;                                                             \
  a += fn (b, c, d);                                                         \
  a = rotl (a, s) + b

// G (x, y, z) = (x & z) | (y & ~z), as a sum of the two disjoint halves so
// that the half without X is added early.
#define MD5_STEP_G(a, b, c, d, k, s, t)                                      \
  a += x[k] + t;                                                             \
  a += c & ~d;                                                               \
  a += b & d;                                                                \
  a = rotl (a, s) + b

// Has to run before any other call on the context. The pending bytes need no clearing because
// pending_len says how many of them count.
void
md5_init_ctx (md5_ctx *ctx)
{
  ctx->a = 0x67452301;
  ctx->b = 0xefcdab89;
  ctx->c = 0x98badcfe;
  ctx->d = 0x10325476;
  ctx->byte_count[0] = ctx->byte_count[1] = 0;
  ctx->pending_len = 0;
}

// LEN must be a multiple of 64: the loop takes whole blocks while P is below the end, so a LEN of
// 65 would read 128 bytes. Bytes held in the pending area are not looked at, so a direct caller
// must have none waiting. LEN is added to the byte count here, which is why callers do not count
// whole blocks themselves.
void
md5_process_block (const void *data, size_t len, md5_ctx *ctx)
{
  const unsigned char *p = static_cast<const unsigned char *> (data);
  const unsigned char *end = p + len;
  count_bytes (ctx, len);

  uint32_t a = ctx->a, b = ctx->b, c = ctx->c, d = ctx->d;
  while (p < end)
    {
      uint32_t x[16];
      for (int i = 0; i < 16; i++)
        x[i] = load_le32 (p + 4 * i);
      // The chain as it stood before this block, added back after the 64 steps.
      uint32_t sa = a, sb = b, sc = c, sd = d;

      // The first round takes the words in order. The four variables trade places at each step, so
      // the one just computed is always the next step's B argument.
      MD5_STEP (fn_f, a, b, c, d, 0, 7, 0xd76aa478);
      MD5_STEP (fn_f, d, a, b, c, 1, 12, 0xe8c7b756);
      MD5_STEP (fn_f, c, d, a, b, 2, 17, 0x242070db);
      MD5_STEP (fn_f, b, c, d, a, 3, 22, 0xc1bdceee);
      MD5_STEP (fn_f, a, b, c, d, 4, 7, 0xf57c0faf);
      MD5_STEP (fn_f, d, a, b, c, 5, 12, 0x4787c62a);
      MD5_STEP (fn_f, c, d, a, b, 6, 17, 0xa8304613);
      MD5_STEP (fn_f, b, c, d, a, 7, 22, 0xfd469501);
      MD5_STEP (fn_f, a, b, c, d, 8, 7, 0x698098d8);
      MD5_STEP (fn_f, d, a, b, c, 9, 12, 0x8b44f7af);
      MD5_STEP (fn_f, c, d, a, b, 10, 17, 0xffff5bb1);
      MD5_STEP (fn_f, b, c, d, a, 11, 22, 0x895cd7be);
      MD5_STEP (fn_f, a, b, c, d, 12, 7, 0x6b901122);
      MD5_STEP (fn_f, d, a, b, c, 13, 12, 0xfd987193);
      MD5_STEP (fn_f, c, d, a, b, 14, 17, 0xa679438e);
      MD5_STEP (fn_f, b, c, d, a, 15, 22, 0x49b40821);

      // The word index now advances by 5 modulo 16: 1, 6, 11, 0 and so on.
      MD5_STEP_G (a, b, c, d, 1, 5, 0xf61e2562);
      MD5_STEP_G (d, a, b, c, 6, 9, 0xc040b340);
      MD5_STEP_G (c, d, a, b, 11, 14, 0x265e5a51);
      MD5_STEP_G (b, c, d, a, 0, 20, 0xe9b6c7aa);
      MD5_STEP_G (a, b, c, d, 5, 5, 0xd62f105d);
      MD5_STEP_G (d, a, b, c, 10, 9, 0x02441453);
      MD5_STEP_G (c, d, a, b, 15, 14, 0xd8a1e681);
      MD5_STEP_G (b, c, d, a, 4, 20, 0xe7d3fbc8);
      MD5_STEP_G (a, b, c, d, 9, 5, 0x21e1cde6);
      MD5_STEP_G (d, a, b, c, 14, 9, 0xc33707d6);
      MD5_STEP_G (c, d, a, b, 3, 14, 0xf4d50d87);
      MD5_STEP_G (b, c, d, a, 8, 20, 0x455a14ed);
      MD5_STEP_G (a, b, c, d, 13, 5, 0xa9e3e905);
      MD5_STEP_G (d, a, b, c, 2, 9, 0xfcefa3f8);
      MD5_STEP_G (c, d, a, b, 7, 14, 0x676f02d9);
      MD5_STEP_G (b, c, d, a, 12, 20, 0x8d2a4c8a);

      // Here the index starts at 5 and advances by 3 modulo 16.
      MD5_STEP (fn_h, a, b, c, d, 5, 4, 0xfffa3942);
      MD5_STEP (fn_h, d, a, b, c, 8, 11, 0x8771f681);
      MD5_STEP (fn_h, c, d, a, b, 11, 16, 0x6d9d6122);
      MD5_STEP (fn_h, b, c, d, a, 14, 23, 0xfde5380c);
      MD5_STEP (fn_h, a, b, c, d, 1, 4, 0xa4beea44);
      MD5_STEP (fn_h, d, a, b, c, 4, 11, 0x4bdecfa9);
      MD5_STEP (fn_h, c, d, a, b, 7, 16, 0xf6bb4b60);
      MD5_STEP (fn_h, b, c, d, a, 10, 23, 0xbebfbc70);
      MD5_STEP (fn_h, a, b, c, d, 13, 4, 0x289b7ec6);
      MD5_STEP (fn_h, d, a, b, c, 0, 11, 0xeaa127fa);
      MD5_STEP (fn_h, c, d, a, b, 3, 16, 0xd4ef3085);
      MD5_STEP (fn_h, b, c, d, a, 6, 23, 0x04881d05);
      MD5_STEP (fn_h, a, b, c, d, 9, 4, 0xd9d4d039);
      MD5_STEP (fn_h, d, a, b, c, 12, 11, 0xe6db99e5);
      MD5_STEP (fn_h, c, d, a, b, 15, 16, 0x1fa27cf8);
      MD5_STEP (fn_h, b, c, d, a, 2, 23, 0xc4ac5665);

      // Here the index starts at 0 and advances by 7 modulo 16.
      MD5_STEP (fn_i, a, b, c, d, 0, 6, 0xf4292244);
      MD5_STEP (fn_i, d, a, b, c, 7, 10, 0x432aff97);
      MD5_STEP (fn_i, c, d, a, b, 14, 15, 0xab9423a7);
      MD5_STEP (fn_i, b, c, d, a, 5, 21, 0xfc93a039);
      MD5_STEP (fn_i, a, b, c, d, 12, 6, 0x655b59c3);
      MD5_STEP (fn_i, d, a, b, c, 3, 10, 0x8f0ccc92);
      MD5_STEP (fn_i, c, d, a, b, 10, 15, 0xffeff47d);
      MD5_STEP (fn_i, b, c, d, a, 1, 21, 0x85845dd1);
      MD5_STEP (fn_i, a, b, c, d, 8, 6, 0x6fa87e4f);
      MD5_STEP (fn_i, d, a, b, c, 15, 10, 0xfe2ce6e0);
      MD5_STEP (fn_i, c, d, a, b, 6, 15, 0xa3014314);
      MD5_STEP (fn_i, b, c, d, a, 13, 21, 0x4e0811a1);
      MD5_STEP (fn_i, a, b, c, d, 4, 6, 0xf7537e82);
      MD5_STEP (fn_i, d, a, b, c, 11, 10, 0xbd3af235);
      MD5_STEP (fn_i, c, d, a, b, 2, 15, 0x2ad7d2bb);
      MD5_STEP (fn_i, b, c, d, a, 9, 21, 0xeb86d391);

      a += sa;
      b += sb;
      c += sc;
      d += sd;
      p += 64;
    }
  ctx->a = a;
  ctx->b = b;
  ctx->c = c;
  ctx->d = d;
}

// Accepts pieces of any length and may be called repeatedly. Between calls at most 64 bytes stay
// pending, and they are not in the byte count until they are compressed or md5_finish_ctx adds
// them.
void
md5_process_bytes (const void *data, size_t len, md5_ctx *ctx)
{
  const unsigned char *p = static_cast<const unsigned char *> (data);

  if (ctx->pending_len != 0)
    {
      size_t have = ctx->pending_len;
      // The pending area is filled up to two blocks. With 60 bytes waiting and LEN 100, 68 are
      // taken, both blocks are compressed, and the other 32 become the new pending bytes.
      size_t add = len < 128 - have ? len : 128 - have;
      memcpy (ctx->pending + have, p, add);
      have += add;
      // Exactly 64 bytes are left waiting; md5_finish_ctx copes with a full block.
      if (have > 64)
        {
          size_t whole = have & ~size_t (63);
          md5_process_block (ctx->pending, whole, ctx);
          have -= whole;
          // The source starts at 64 or later and at most 63 bytes move, so the regions cannot
          // overlap.
          memcpy (ctx->pending, ctx->pending + whole, have);
        }
      ctx->pending_len = static_cast<uint32_t> (have);
      p += add;
      len -= add;
    }

  if (len > 64)
    {
      // Both branches lead to the same digest but may leave different tails: of 128 bytes the
      // aligned branch compresses all, the other keeps the last 64 pending.
      if (reinterpret_cast<uintptr_t> (p) % 4 == 0)
        {
          size_t whole = len & ~size_t (63);
          md5_process_block (p, whole, ctx);
          p += whole;
          len -= whole;
        }
      else
        while (len > 64)
          {
            memcpy (ctx->pending, p, 64);
            md5_process_block (ctx->pending, 64, ctx);
            p += 64;
            len -= 64;
          }
    }

  if (len > 0)
    {
      // Only reached with nothing pending, or with all of DATA taken above.
      size_t have = ctx->pending_len;
      memcpy (ctx->pending + have, p, len);
      ctx->pending_len = static_cast<uint32_t> (have + len);
    }
}

// Writes 16 bytes at RESULT and leaves the context alone. Pending bytes and padding are not
// included, so the value is the message's digest only after md5_finish_ctx has done its work.
void *
md5_read_ctx (const md5_ctx *ctx, void *result)
{
  unsigned char *r = static_cast<unsigned char *> (result);
  store_le32 (r, ctx->a);
  store_le32 (r + 4, ctx->b);
  store_le32 (r + 8, ctx->c);
  store_le32 (r + 12, ctx->d);
  return result;
}

// Pads the message, compresses the last one or two blocks and writes the digest. The context must
// be initialised again before it hashes another message.
void *
md5_finish_ctx (md5_ctx *ctx, void *result)
{
  uint32_t have = ctx->pending_len;
  count_bytes (ctx, have);
  // The 0x80 byte and the 8-byte length need nine bytes after the data: 55 pending bytes still fit
  // one block, 56 need a second.
  size_t size = have < 56 ? 64 : 128;

  ctx->pending[have] = 0x80;
  memset (ctx->pending + have + 1, 0, size - 8 - have - 1);
  // The length is stored in bits, so the 64-bit byte count is shifted left by 3 across both words:
  // 0x20000000 bytes give a low word of 0 and a high word of 1. It must be stored before the final
  // compression, which adds the padded size to the count.
  store_le32 (ctx->pending + size - 8, ctx->byte_count[0] << 3);
  store_le32 (ctx->pending + size - 4,
              (ctx->byte_count[1] << 3) | (ctx->byte_count[0] >> 29));
  md5_process_block (ctx->pending, size, ctx);
  return md5_read_ctx (ctx, result);
}

void *
md5_buffer (const char *data, size_t len, void *result)
{
  md5_ctx ctx;
  md5_init_ctx (&ctx);
  md5_process_bytes (data, len, &ctx);
  return md5_finish_ctx (&ctx, result);
}

// Reads from the stream's current position to its end and leaves it open. Returns 0 with the
// digest in RESULT, or 1 on a read error with RESULT untouched.
int
md5_stream (FILE *stream, void *result)
{
  enum
  {
    chunk = 4096
  };
  // The alignment lets md5_process_bytes compress the tail straight from this buffer.
  alignas (4) unsigned char buf[chunk];
  md5_ctx ctx;
  md5_init_ctx (&ctx);

  for (;;)
    {
      size_t sum = 0;
      size_t n;
      do
        {
          // A short count does not end the chunk, only a count of zero does.
          n = fread (buf + sum, 1, chunk - sum, stream);
          sum += n;
        }
      while (sum < chunk && n != 0);

      if (sum == chunk)
        {
          // Direct compression is valid because the chunk is 64 whole blocks and nothing is
          // pending: md5_process_bytes runs only on the final pass. A stream of exactly 4096 bytes
          // comes round again with a sum of 0 and is finished then.
          md5_process_block (buf, chunk, &ctx);
          continue;
        }
      if (ferror (stream))
        return 1;
      if (sum > 0)
        md5_process_bytes (buf, sum, &ctx);
      md5_finish_ctx (&ctx, result);
      return 0;
    }
}
