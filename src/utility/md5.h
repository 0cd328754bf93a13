// MD5 message digests (RFC 1321): an incremental context for data that
// arrives in pieces, and one-call forms for a memory block and a stream.

#ifndef ZAF_UTILITY_MD5_H
#define ZAF_UTILITY_MD5_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The size of a digest in bytes.
enum
{
  md5_digest_size = 16
};

struct md5_ctx
{
  uint32_t a, b, c, d;
  // Bytes processed so far as one 64-bit count, low word first.
  uint32_t byte_count[2];
  uint32_t pending_len;
  // Bytes not yet processed; the final padding is built here too, so it
  // holds two blocks.
  alignas (4) unsigned char pending[128];
};

void md5_init_ctx (md5_ctx *ctx);
// LEN is a multiple of 64 and DATA is 4-byte aligned.
void md5_process_block (const void *data, size_t len, md5_ctx *ctx);
void md5_process_bytes (const void *data, size_t len, md5_ctx *ctx);
// Pads, writes the digest to RESULT (any alignment) and returns RESULT.
// The context is spent afterwards.
void *md5_finish_ctx (md5_ctx *ctx, void *result);
// The digest of what was processed so far, without the padding.
void *md5_read_ctx (const md5_ctx *ctx, void *result);
void *md5_buffer (const char *data, size_t len, void *result);
// The digest of what can still be read from STREAM: 0, or 1 after a read
// error (RESULT then unwritten).
int md5_stream (FILE *stream, void *result);

#endif
