// MD5: known digests through every entry point, the block boundaries of
// the padding, split and unaligned input, streams, and a single call over
// more than 4 GiB.

#include "utility/md5.h"

#include "../test-support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace {

// Writes the high half of a byte first, so 0xd4 becomes "d4"; it reads exactly md5_digest_size
// bytes and needs no alignment.
std::string
hex (const unsigned char *digest)
{
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < md5_digest_size; i++)
    {
      s += digits[digest[i] >> 4];
      s += digits[digest[i] & 15];
    }
  return s;
}

std::string
digest_of_buffer (const std::string &data)
{
  unsigned char d[md5_digest_size];
  EXPECT_EQ (md5_buffer (data.data (), data.size (), d), d);
  return hex (d);
}

// Feeds DATA in pieces whose sizes cycle through STEPS.
std::string
digest_in_pieces (const std::string &data, const std::vector<size_t> &steps)
{
  md5_ctx ctx;
  md5_init_ctx (&ctx);
  size_t pos = 0;
  // STEPS must not be empty, and must hold a nonzero size or the loop would not advance. Empty
  // DATA skips the loop, so the context is finished without having been fed.
  for (size_t i = 0; pos < data.size (); i++)
    {
      size_t n = std::min (steps[i % steps.size ()], data.size () - pos);
      md5_process_bytes (data.data () + pos, n, &ctx);
      pos += n;
    }
  unsigned char d[md5_digest_size];
  md5_finish_ctx (&ctx, d);
  return hex (d);
}

std::string
digest_of_stream (const std::string &data)
{
  FILE *f = tmpfile ();
  EXPECT_NE (f, nullptr);
  fwrite (data.data (), 1, data.size (), f);
  // Flushes what was written and returns to the start; a stream may not switch from writing to
  // reading without such a step.
  rewind (f);
  unsigned char d[md5_digest_size];
  EXPECT_EQ (md5_stream (f, d), 0);
  fclose (f);
  return hex (d);
}

std::string
pattern (size_t n)
{
  std::string s (n, '\0');
  // The period 251 shares no factor with the 64-byte block, so neighbouring blocks differ and a
  // skipped or repeated block shows in the digest. The script in digest_cases repeats this formula
  // and must be changed with it.
  for (size_t i = 0; i < n; i++)
    s[i] = static_cast<char> (i % 251);
  return s;
}

struct digest_case
{
  const char *name;
  std::string data;
  std::string digest;
};

// RFC 1321's suite, then lengths around the one- and two-block padding and
// a million 'a', whose digests python3's hashlib gives.
std::vector<digest_case>
digest_cases ()
{
  std::vector<digest_case> rows = {
    { "empty", "", "d41d8cd98f00b204e9800998ecf8427e" },
    { "a", "a", "0cc175b9c0f1b6a831c399e269772661" },
    { "abc", "abc", "900150983cd24fb0d6963f7d28e17f72" },
    { "message digest", "message digest",
      "f96b697d7cb7938d525a2f31aaf161d0" },
    { "alphabet", "abcdefghijklmnopqrstuvwxyz",
      "c3fcd3d76192e4007dfb496cca67e13b" },
    { "alphanumerics",
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
      "d174ab98d277d9f5a5611c2c9f419d9f" },
    { "digits", std::string (
                  "1234567890123456789012345678901234567890"
                  "1234567890123456789012345678901234567890"),
      "57edf4a22be3c955ac49da2e2107b67a" },
  };

  // Padding adds at least nine bytes, a marker and an eight-byte length: 55 + 9 = 64 just fills
  // one block and 56 needs a second, while 119 + 9 = 128 fills two and 120 needs a third.
  static const size_t lengths[] = { 55, 56, 57, 63, 64, 65, 119, 120 };
  // The script is passed to the shell inside double quotes, so it uses single quotes and must stay
  // free of characters the shell expands there.
  std::string script = "import hashlib\n"
                       "def p(n): return bytes(i % 251 for i in range(n))\n";
  for (size_t n : lengths)
    script += "print(hashlib.md5(p(" + std::to_string (n)
              + ")).hexdigest())\n";
  script += "print(hashlib.md5(b'a' * 1000000).hexdigest())\n";
  int status;
  std::string command = "python3 -c \"" + script + "\"";
  std::string out = command_output (command, &status);
  if (status != 0)
    {
      // Without python3 the test skips; a python3 that fails fails it.
      if (tool_works ("python3 -c 1"))
        ADD_FAILURE () << "the command failed: " << command;
      return rows;
    }
  size_t line = 0;
  // Hands out the output one line at a time, so the calls below must follow the order of the
  // script's print statements.
  auto next = [&] {
    size_t nl = out.find ('\n', line);
    std::string d = out.substr (line, nl - line);
    line = nl + 1;
    return d;
  };
  static const char *const names[] = { "55", "56", "57", "63",
                                       "64", "65", "119", "120" };
  for (size_t i = 0; i < sizeof lengths / sizeof lengths[0]; i++)
    rows.push_back ({ names[i], pattern (lengths[i]), next () });
  rows.push_back ({ "million a", std::string (1000000, 'a'), next () });
  return rows;
}

} // namespace

TEST (md5, known_digests_through_every_entry_point)
{
  std::vector<digest_case> rows = digest_cases ();
  // A full set is 7 fixed rows, 8 lengths and the million 'a', 16 in all; a shorter one means the
  // script gave no digests.
  if (rows.size () < 16)
    GTEST_SKIP () << "python3 is needed for the digests of lengths";
  for (const digest_case &row : rows)
    {
      SCOPED_TRACE (row.name);
      EXPECT_EQ (digest_of_buffer (row.data), row.digest);
      EXPECT_EQ (digest_in_pieces (row.data, { 1 }), row.digest);
      // The sizes drive the buffering through its cases: 3 bytes wait, 64 more cross a block and
      // leave 3, 61 complete it at 128, then two whole blocks go in with nothing waiting, and 1
      // and 200 leave a remainder again.
      EXPECT_EQ (digest_in_pieces (row.data, { 3, 64, 61, 128, 1, 200 }),
                 row.digest);
      EXPECT_EQ (digest_in_pieces (row.data, { 64 }), row.digest);
      EXPECT_EQ (digest_of_stream (row.data), row.digest);
    }
}

TEST (md5, split_at_every_offset_and_unaligned)
{
  const std::string data = pattern (300);
  const std::string whole = digest_of_buffer (data);

  // Both ends are included, so the two-call split below also gets an empty first piece and an
  // empty second one.
  for (size_t k = 0; k <= data.size (); k++)
    {
      SCOPED_TRACE (k);
      // A step of zero would loop forever in digest_in_pieces, so the whole length stands in for
      // it.
      EXPECT_EQ (digest_in_pieces (data, { k == 0 ? data.size () : k }),
                 whole);
      md5_ctx ctx;
      md5_init_ctx (&ctx);
      md5_process_bytes (data.data (), k, &ctx);
      md5_process_bytes (data.data () + k, data.size () - k, &ctx);
      unsigned char d[md5_digest_size];
      md5_finish_ctx (&ctx, d);
      EXPECT_EQ (hex (d), whole);
    }

  // The same bytes at each misalignment, the digest written unaligned too.
  alignas (8) char buf[320];
  // The three extra bytes leave room for the largest shift, and the 8-byte alignment makes the
  // shift the actual misalignment.
  alignas (8) unsigned char out[md5_digest_size + 3];
  for (int shift = 1; shift < 4; shift++)
    {
      SCOPED_TRACE (shift);
      memcpy (buf + shift, data.data (), data.size ());
      md5_buffer (buf + shift, data.size (), out + shift);
      EXPECT_EQ (hex (out + shift), whole);
    }
}

TEST (md5, read_ctx_gives_the_state_without_padding)
{
  md5_ctx ctx;
  md5_init_ctx (&ctx);
  unsigned char d[md5_digest_size];
  // The first state word, 0x67452301, is written low byte first and so reads 01 23 45 67.
  EXPECT_EQ (md5_read_ctx (&ctx, d), d);
  EXPECT_EQ (hex (d), "0123456789abcdeffedcba9876543210");
  // Pending bytes are not part of the state yet.
  md5_process_bytes ("abc", 3, &ctx);
  md5_read_ctx (&ctx, d);
  EXPECT_EQ (hex (d), "0123456789abcdeffedcba9876543210");
}

TEST (md5, streams)
{
  // A multiple of the stream's 4096-byte buffer ends with an empty read.
  const std::string blocks = pattern (3 * 4096);
  EXPECT_EQ (digest_of_stream (blocks), digest_of_buffer (blocks));
  EXPECT_EQ (digest_of_stream (""), "d41d8cd98f00b204e9800998ecf8427e");

  // Reading a directory fails; the result stays unwritten.
  FILE *dir = fopen ("/", "r");
  ASSERT_NE (dir, nullptr);
  unsigned char d[md5_digest_size];
  // A known fill, so that a partial write of the digest would show.
  memset (d, 0x5a, sizeof d);
  EXPECT_EQ (md5_stream (dir, d), 1);
  fclose (dir);
  for (unsigned char byte : d)
    EXPECT_EQ (byte, 0x5a);
}

TEST (md5, one_call_over_four_gibibytes)
{
  // 2^32 + 65 zero bytes: the count's high word is needed at once.
  const size_t len = (size_t (1) << 32) + 65;
  // Untouched anonymous pages read as zeros, and without a reservation the mapping needs no 4 GiB
  // of memory or swap.
  void *zeros = mmap (nullptr, len, PROT_READ,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE (zeros, MAP_FAILED);
  unsigned char d[md5_digest_size];
  // A length cut to 32 bits would hash just 65 bytes. The bit count is 2^35 + 520, so its high
  // word is 8.
  md5_buffer (static_cast<const char *> (zeros), len, d);
  munmap (zeros, len);
  // hashlib.md5 (bytes (2**32 + 65)).hexdigest ()
  EXPECT_EQ (hex (d), "6ae96928b07744bdabfe9dd4ce7b7767");
}
