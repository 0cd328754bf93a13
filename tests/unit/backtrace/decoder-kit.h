// What the decoder tests share: a pool state, sample data of four kinds,
// running an outside compressor over data, a recorder of the pool's
// messages, and the loop that damages a stream every way and asks for a
// clean refusal or the original bytes.

#ifndef ZAF_TESTS_UNIT_BACKTRACE_DECODER_KIT_H
#define ZAF_TESTS_UNIT_BACKTRACE_DECODER_KIT_H

#include "backtrace/internal.h"

#include "../test-support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

// Bytes of hand-made sections: an unsigned LEB128 number, and a value in
// the host's byte order.
inline std::string
uleb (uint64_t v)
{
  std::string s;
  do
    {
      unsigned char b = v & 0x7f;
      v >>= 7;
      s += static_cast<char> (v ? b | 0x80 : b);
    }
  while (v);
  return s;
}

template <typename T>
std::string
le (T v)
{
  return std::string (reinterpret_cast<const char *> (&v), sizeof v);
}

// The bytes of HEX, two digits a byte; blanks between bytes are skipped.
inline std::string
from_hex (const char *hex)
{
  std::string s;
  for (const char *p = hex; p[0] && p[1]; p += 2)
    {
      if (*p == ' ')
        {
          p--;
          continue;
        }
      s += static_cast<char> (std::stoi (std::string (p, 2), nullptr, 16));
    }
  return s;
}

// A state with an empty pool.
struct pool_state
{
  backtrace_context ctx{};
  backtrace_context *
  get ()
  {
    return &ctx;
  }
};

// What the pool reported through its error callback.
struct message_log
{
  std::vector<std::string> seen;

  static void
  record (void *data, const char *msg, int errnum)
  {
    static_cast<message_log *> (data)->seen.push_back (
      std::string (msg) + " " + std::to_string (errnum));
  }
};

enum class sample_kind
{
  random,
  repetitive,
  text,
  binary
};

inline const char *
sample_name (sample_kind kind)
{
  switch (kind)
    {
    case sample_kind::random:
      return "random";
    case sample_kind::repetitive:
      return "repetitive";
    case sample_kind::text:
      return "text";
    default:
      return "binary";
    }
}

// SIZE bytes of KIND, the same on every run.
inline std::string
sample (sample_kind kind, size_t size)
{
  static const char *const words[]
    = { "the ",   "debug ",  "line ",   "unit ", "section ", "address ",
        "frame ", "symbol ", "table\n", "of ",   "zaf ",     "inline " };
  std::string s;
  s.reserve (size + 16);
  uint32_t x = 12345;
  auto next = [&x] {
    x = x * 1103515245 + 12345;
    return x >> 8;
  };
  while (s.size () < size)
    switch (kind)
      {
      case sample_kind::random:
        s += static_cast<char> (next ());
        break;
      case sample_kind::repetitive:
        s += "abcabcabd";
        if (next () % 97 == 0)
          s += static_cast<char> (next ());
        break;
      case sample_kind::text:
        s += words[next () % 12];
        break;
      case sample_kind::binary:
        {
          // Records of small integers and addresses, as in debug data.
          uint32_t rec[4] = { next () % 16, 0x400000 + (next () % 4096) * 4,
                              next () % 300, 0 };
          s.append (reinterpret_cast<const char *> (rec), sizeof rec);
          break;
        }
      }
  s.resize (size);
  return s;
}

// The samples of the round trips: every kind at sizes from 0 to beyond a
// block of 128 KiB, then two of 3 MiB (from index SMALL on).
struct round_trip_samples
{
  std::vector<std::pair<std::string, std::string>> named;
  size_t small;

  round_trip_samples ()
  {
    for (sample_kind kind : { sample_kind::random, sample_kind::repetitive,
                              sample_kind::text, sample_kind::binary })
      for (size_t size : { 0, 1, 300, 70000, 300000 })
        named.push_back ({ std::string (sample_name (kind)) + "-"
                             + std::to_string (size),
                           sample (kind, size) });
    small = named.size ();
    named.push_back ({ "text-3MiB", sample (sample_kind::text, 3 << 20) });
    named.push_back ({ "binary-3MiB", sample (sample_kind::binary, 3 << 20) });
  }
};

// Replaces the placeholders "IN" and "OUT" in the shell command COMMAND
// by the two paths, quoted for the shell, in one scan, so that a scratch
// path holding those letters is left alone.
inline void
substitute_placeholders (std::string &command, const std::string &in,
                         const std::string &out)
{
  const std::string quoted_in = shell_quote (in), quoted_out = shell_quote (out);
  for (size_t at = 0; at < command.size ();)
    if (command.compare (at, 3, "OUT") == 0)
      {
        command.replace (at, 3, quoted_out);
        at += quoted_out.size ();
      }
    else if (command.compare (at, 2, "IN") == 0)
      {
        command.replace (at, 2, quoted_in);
        at += quoted_in.size ();
      }
    else
      at++;
}

// Writes INPUT to a file, runs COMMAND with "IN" and "OUT" replaced by the
// file names, and returns the output file; STATUS is the command's exit
// code.
inline std::string
filter_through (const temp_dir &dir, std::string command,
                const std::string &input, int *status)
{
  std::string in = dir.root + "/in";
  std::string out = dir.root + "/out";
  std::ofstream (in, std::ios::binary) << input;
  std::remove (out.c_str ());
  substitute_placeholders (command, in, out);
  command_output (command + " 2>/dev/null", status);
  return slurp (out);
}

// The standard output of COMMAND, which must run and exit with 0: else the
// test fails, naming the command.
inline std::string
tool_output (const std::string &command)
{
  int status;
  std::string out = command_output (command, &status);
  EXPECT_EQ (status, 0) << "the command failed: " << command;
  return out;
}

inline std::string
fixture (const std::string &name)
{
  return slurp (std::string (ZAF_FIXTURES) + "/" + name);
}

// Decodes a stream: the bytes, or nothing when refused.
typedef std::optional<std::string> (*decode_fn) (const std::string &stream,
                                                 size_t out_len);

// Decodes the IN_LEN bytes at IN into the OUT_LEN bytes at OUT: true when
// it decodes.
typedef bool (*decode_into_fn) (const unsigned char *in, size_t in_len,
                                unsigned char *out, size_t out_len);

// DECODE into exactly OUT_LEN bytes of the heap, so that the sanitizer sees
// any write past them.
inline std::optional<std::string>
decode_exact (decode_into_fn decode, const std::string &stream, size_t out_len)
{
  std::unique_ptr<unsigned char[]> out (new unsigned char[out_len]);
  if (!decode (reinterpret_cast<const unsigned char *> (stream.data ()),
               stream.size (), out.get (), out_len))
    return std::nullopt;
  return std::string (reinterpret_cast<const char *> (out.get ()), out_len);
}

// Bits written least significant first, as DEFLATE streams and the FSE
// table descriptions of zstd are read; Huffman codes of DEFLATE go in from
// their first bit.
struct bit_writer
{
  std::string bytes;
  int used = 8;

  void
  put (uint32_t value, int n)
  {
    for (int i = 0; i < n; i++)
      {
        if (used == 8)
          {
            bytes += '\0';
            used = 0;
          }
        bytes.back () |= static_cast<char> (((value >> i) & 1) << used++);
      }
  }

  void
  code (uint32_t code, int len)
  {
    for (int i = len - 1; i >= 0; i--)
      put ((code >> i) & 1, 1);
  }
};

// A copy of some bytes in pages of their own, flush against an
// inaccessible page after their last byte (AT_END) or before their first,
// so that a read past that side faults.
struct fenced_copy
{
  void *map = MAP_FAILED;
  size_t map_size = 0;
  const unsigned char *data = nullptr;

  fenced_copy (const std::string &bytes, bool at_end)
  {
    const size_t page = static_cast<size_t> (sysconf (_SC_PAGESIZE));
    const size_t pages = (bytes.size () + page - 1) / page + 1;
    map_size = pages * page;
    map = mmap (nullptr, map_size, PROT_READ | PROT_WRITE,
                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE (map, MAP_FAILED);
    if (map == MAP_FAILED)
      return;
    unsigned char *base = static_cast<unsigned char *> (map);
    unsigned char *fence = at_end ? base + map_size - page : base;
    EXPECT_EQ (mprotect (fence, page, PROT_NONE), 0);
    unsigned char *at = at_end ? fence - bytes.size () : base + page;
    memcpy (at, bytes.data (), bytes.size ());
    data = at;
  }
  fenced_copy (const fenced_copy &) = delete;
  fenced_copy &operator= (const fenced_copy &) = delete;
  ~fenced_copy ()
  {
    if (map != MAP_FAILED)
      munmap (map, map_size);
  }
};

// DECODE from a stream that ends where an inaccessible page begins, so that
// a read past it faults, into OUT_LEN bytes between guard bytes, which must
// come through untouched whether the stream decodes or not: a read or a
// write past its bounds fails without a sanitizer.
inline std::optional<std::string>
decode_guarded (decode_into_fn decode, const std::string &stream,
                size_t out_len)
{
  fenced_copy in (stream, true);
  if (!in.data)
    return std::nullopt;
  const std::string guard (64, '\xee');
  std::string out = guard + std::string (out_len, '\0') + guard;
  bool ok = decode (in.data, stream.size (),
                    reinterpret_cast<unsigned char *> (&out[guard.size ()]),
                    out_len);
  EXPECT_TRUE (out.compare (0, guard.size (), guard) == 0)
    << "written before the output";
  EXPECT_TRUE (out.compare (guard.size () + out_len, guard.size (), guard) == 0)
    << "written past the output";
  if (!ok)
    return std::nullopt;
  return out.substr (guard.size (), out_len);
}

// Every truncation of STREAM (all of them for short streams, a spread for
// long ones) and a spread of single-bit flips must be refused or decode to
// ORIGINAL.  A damaged stream whose decoding never ends fails at the
// test's TIMEOUT.
inline void
expect_damage_refused (const std::string &stream, const std::string &original,
                       decode_fn decode)
{
  auto check = [&] (const std::string &damaged, const char *what, size_t at) {
    std::optional<std::string> got = decode (damaged, original.size ());
    if (got)
      EXPECT_TRUE (*got == original) << what << " at " << at;
  };
  size_t step = stream.size () <= 2048 ? 1 : stream.size () / 997;
  for (size_t n = 0; n < stream.size (); n += step)
    check (stream.substr (0, n), "truncation", n);
  size_t flip_step = stream.size () <= 512 ? 1 : stream.size () / 509;
  for (size_t at = 0; at < stream.size (); at += flip_step)
    {
      std::string damaged = stream;
      damaged[at] ^= static_cast<char> (1 << (at % 8));
      check (damaged, "bit flip", at);
    }
}

#endif
