// What the backtrace library's readers share: the state record, the page
// pool, the CRC-32 and the decoders of compressed debug data.  Nothing
// outside src/backtrace/ includes this header.

#ifndef ZAF_BACKTRACE_INTERNAL_H
#define ZAF_BACKTRACE_INTERNAL_H

#include "backtrace/backtrace.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

typedef int (*backtrace_fileline_fn) (backtrace_context *state, uintptr_t pc,
                                      backtrace_frame_callback callback,
                                      backtrace_report_callback error_callback,
                                      void *data);
typedef void (*backtrace_symbol_fn) (backtrace_context *state, uintptr_t addr,
                                     backtrace_symbol_callback callback,
                                     backtrace_report_callback error_callback,
                                     void *data);

// Written into the first bytes of every block on the pool's free list.
struct backtrace_free_block
{
  backtrace_free_block *next;
  size_t size;
};

struct backtrace_context
{
  // Stored, not copied: the caller's string outlives the state.
  const char *filename;
  int threaded;
  backtrace_fileline_fn fileline_fn;
  void *fileline_data;
  backtrace_symbol_fn symbol_fn;
  void *symbol_data;
  int setup_failed;
  // The pool: 1 while a thread holds the free list (threaded mode only).
  int allocator_lock;
  backtrace_free_block *free_list;
};

// ---- The page pool --------------------------------------------------------

// SIZE bytes at an 8-byte boundary, or null after reporting "mmap" with
// errno through ERROR_CALLBACK (when it is not null).
void *backtrace_alloc (backtrace_context *state, size_t size,
                       backtrace_report_callback error_callback, void *data);
// Gives back a block, or a run of bytes inside one; SIZE is at most what
// the caller received.
void backtrace_free (backtrace_context *state, void *addr, size_t size,
                     backtrace_report_callback error_callback, void *data);

// ---- Checks ---------------------------------------------------------------

// The CRC-32 of ISO 3309 and ITU-T V.42 (reflected 0xEDB88320), continued
// from CRC, the value of the bytes before (0 for none).
uint32_t backtrace_crc32 (uint32_t crc, const unsigned char *buf, size_t len);
// The CRC-64 of ECMA-182 (reflected 0xC96C5795D7870F42) as the .xz format
// uses it, continued the same way.
uint64_t backtrace_crc64 (uint64_t crc, const unsigned char *buf, size_t len);

// ---- Decoding ------------------------------------------------------------

// Little-endian words at any alignment.
inline uint32_t
backtrace_load_le32 (const unsigned char *p)
{
  uint32_t w;
  memcpy (&w, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap32 (w);
#endif
  return w;
}

inline uint64_t
backtrace_load_le64 (const unsigned char *p)
{
  uint64_t w;
  memcpy (&w, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64 (w);
#endif
  return w;
}

// Copies a match of LEN bytes from DIST bytes back (DIST at least 1) to OP
// and returns the end of the copy.  The caller has checked that the source
// lies inside the output and that LEN bytes fit below LIMIT; up to 16 bytes
// more below LIMIT may be overwritten.
inline __attribute__ ((always_inline)) unsigned char *
backtrace_copy_match (unsigned char *op, const unsigned char *limit,
                      size_t dist, size_t len)
{
  const unsigned char *src = op - dist;
  unsigned char *stop = op + len;
  if (static_cast<size_t> (limit - op) >= len + 16 && dist >= 8)
    {
      // Whole words, a little past the end, which is free to overwrite;
      // words of 8 never overlap their source.
      if (dist >= 16)
        do
          {
            memcpy (op, src, 16);
            op += 16;
            src += 16;
          }
        while (op < stop);
      else
        do
          {
            memcpy (op, src, 8);
            op += 8;
            src += 8;
          }
        while (op < stop);
      return stop;
    }
  if (dist == 1)
    {
      memset (op, op[-1], len);
      return stop;
    }
  // Byte by byte repeats the last DIST bytes.
  for (; op < stop; op++, src++)
    *op = *src;
  return stop;
}

// ---- zlib (RFC 1950, RFC 1951) ---------------------------------------------

// The work table of the zlib decoder, at least this many bytes.
enum
{
  zlib_work_table_size = 5044,
  zstd_work_table_size = 16384
};

// Decodes zlib streams into exactly OUT_LEN bytes at OUT: 1, else 0.
int inflate_to_buffer (const unsigned char *in, size_t in_len,
                       uint16_t *work_table, unsigned char *out,
                       size_t out_len);
// 1 when the Adler-32 of the LEN bytes at DATA is the big-endian value at
// TRAILER.
int adler32_matches (const unsigned char *trailer, const unsigned char *data,
                     size_t len);
// Decodes an old-style .zdebug section ("ZLIB", the 8-byte big-endian size,
// a zlib stream).  1 with *OUT null when the section is not one or does not
// decode; 1 with the decoded bytes in *OUT and *OUT_LEN (a pool block the
// caller gives back); 0 only when the pool has no memory.
int unpack_zdebug_section (backtrace_context *state,
                           const unsigned char *section, size_t section_len,
                           uint16_t *work_table,
                           backtrace_report_callback error_callback,
                           void *callback_data, unsigned char **out,
                           size_t *out_len);
int standalone_unpack_zdebug (backtrace_context *state,
                              const unsigned char *section,
                              size_t section_len,
                              backtrace_report_callback error_callback,
                              void *callback_data, unsigned char **out,
                              size_t *out_len);

// ---- zstd (RFC 8878) -------------------------------------------------------

// Decodes one zstd frame into exactly OUT_LEN bytes at OUT: 1, else 0.
int zstd_frame_to_buffer (const unsigned char *in, size_t in_len,
                          unsigned char *work_table, unsigned char *out,
                          size_t out_len);
int standalone_unpack_zstd (backtrace_context *state, const unsigned char *in,
                            size_t in_len,
                            backtrace_report_callback error_callback,
                            void *callback_data, unsigned char *out,
                            size_t out_len);

// ---- xz with LZMA2 ----------------------------------------------------------

// Decodes a one-block .xz stream into a pool block of the index's size: 1
// with *OUT and *OUT_LEN set (*OUT null when the index records no block),
// else 0 with nothing to give back.
int unpack_xz_minidebug (backtrace_context *state, const unsigned char *data,
                         size_t len, backtrace_report_callback error_callback,
                         void *callback_data, unsigned char **out,
                         size_t *out_len);
int standalone_unpack_xz (backtrace_context *state, const unsigned char *data,
                          size_t len, backtrace_report_callback error_callback,
                          void *callback_data, unsigned char **out,
                          size_t *out_len);

#endif
