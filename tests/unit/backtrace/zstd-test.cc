// The zstd frame decoder: the frames of the test set as they are and
// rewritten as single-segment frames, the example frames of the decoder
// errata, round trips through the zstd program, hand-made frames aimed at
// one check each, and damaged frames.

#include "decoder-kit.h"

namespace {

bool
unzstd_into (const unsigned char *frame, size_t frame_len, unsigned char *out,
             size_t out_len)
{
  std::vector<unsigned char> work (zstd_work_table_size);
  return zstd_frame_to_buffer (frame, frame_len, work.data (), out, out_len);
}

std::optional<std::string>
unzstd (const std::string &frame, size_t out_len)
{
  return decode_exact (unzstd_into, frame, out_len);
}

// FRAME with its header replaced by a single-segment header stating
// CONTENT_SIZE in 4 bytes; the blocks and the checksum flag stay.
std::string
single_segment (const std::string &frame, uint32_t content_size)
{
  unsigned char fhd = static_cast<unsigned char> (frame[4]);
  size_t header = 5;
  if (!(fhd & 0x20))
    header++;
  static const size_t did[4] = { 0, 1, 2, 4 };
  static const size_t fcs[4] = { 0, 2, 4, 8 };
  header += did[fhd & 3];
  header += (fhd >> 6) == 0 && (fhd & 0x20) ? 1 : fcs[fhd >> 6];
  std::string s = frame.substr (0, 4);
  s += static_cast<char> (0x80 | 0x20 | (fhd & 4));
  for (int i = 0; i < 4; i++)
    s += static_cast<char> (content_size >> (8 * i));
  return s + frame.substr (header);
}

// A frame of one single-segment header of CONTENT_SIZE (1 byte) and BODY.
std::string
frame_of (unsigned char content_size, const std::string &body,
          unsigned char fhd = 0x20)
{
  return from_hex ("28b52ffd") + static_cast<char> (fhd)
         + static_cast<char> (content_size) + body;
}

std::string
block_header (unsigned last, unsigned type, uint32_t size)
{
  uint32_t h = last | (type << 1) | (size << 3);
  return std::string ({ static_cast<char> (h), static_cast<char> (h >> 8),
                        static_cast<char> (h >> 16) });
}

} // namespace

TEST (zstd, test_set_and_errata_frames)
{
  const bool have_zstd = tool_works ("zstd --version");
  auto oracle = [&] (const std::string &name) {
    return tool_output ("zstd -dc " + std::string (ZAF_FIXTURES) + "/zstd/"
                        + name);
  };
  const std::string hello = "Hello World!\n";
  enum outcome
  {
    refused,
    decoded,
    either
  };
  struct row
  {
    const char *file;
    outcome as_is;
    const char *why;
    outcome rewritten;
    bool oracle_output; // else the literal text of a bad or zeroSeq frame
  } rows[] = {
    { "bad-off0.bin.zst", refused, "no content size", refused, false },
    { "bad-truncated_huff_state.zst", refused, "no content size", refused, false },
    { "bad-zeroSeq_extraneous.zst", refused, "no content size", refused, false },
    // Exactly 128 KiB of compressed block, more than its content size.
    { "good-block-128k.zst", refused, "no content size", either, true },
    { "good-empty-block.zst", refused, "no content size", decoded, true },
    { "good-rle-first-block.zst", decoded, "single segment already", decoded, true },
    { "good-zeroSeq_2B.zst", refused, "no content size", decoded, false },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.file);
      std::string frame = fixture (std::string ("zstd/") + r.file);
      ASSERT_FALSE (frame.empty ());
      if (r.oracle_output && !have_zstd)
        continue;
      std::string expected = r.oracle_output ? oracle (r.file) : hello;
      std::optional<std::string> got = unzstd (frame, expected.size ());
      if (r.as_is == refused)
        EXPECT_FALSE (got) << r.why;
      else
        {
          ASSERT_TRUE (got);
          EXPECT_TRUE (*got == expected);
        }

      if (r.rewritten == refused)
        {
          // No content size lets a bad frame decode.
          for (uint32_t size = 0; size < 2048; size++)
            EXPECT_FALSE (unzstd (single_segment (frame, size), size)) << size;
          continue;
        }
      std::string rewritten
        = single_segment (frame, static_cast<uint32_t> (expected.size ()));
      got = unzstd (rewritten, expected.size ());
      if (r.rewritten == decoded)
        ASSERT_TRUE (got) << "rewritten";
      if (got)
        EXPECT_TRUE (*got == expected);
    }

  // The errata's example frames.
  struct errata_row
  {
    const char *name;
    const char *hex;
    size_t size; // 0 with REFUSED set: refused
    bool refused;
  } errata[] = {
    { "compressed block of no literals and no sequences",
      "28b52ffd20001500000000", 0, false },
    { "first block an RLE block of 128 KiB",
      "28b52ffda001000200020010000b000000", 131073, false },
    { "tiny FSE table and block",
      "28b52ffd2027c5000080f3f1f0ecebc6c5c7f09d43000000e0e006580100603e52", 39,
      false },
    { "magicless frame", "27b52ffd000319000066 6f6f3fbac459", 3, true },
    { "magicless frame behind the magic: a dictionary id",
      "28b52ffd27b52ffd000319000066 6f6f3fbac459", 3, true },
  };
  temp_dir dir ("zstd-errata");
  for (const errata_row &e : errata)
    {
      SCOPED_TRACE (e.name);
      std::string frame = from_hex (e.hex);
      std::optional<std::string> got = unzstd (frame, e.size);
      if (e.refused)
        {
          EXPECT_FALSE (got);
          continue;
        }
      ASSERT_TRUE (got);
      if (!have_zstd)
        continue;
      std::string file = dir.root + "/frame.zst";
      std::ofstream (file, std::ios::binary) << frame;
      std::string expected = tool_output ("zstd -dc " + file);
      EXPECT_EQ (expected.size (), e.size);
      EXPECT_TRUE (*got == expected);
    }
  if (!have_zstd)
    GTEST_SKIP () << "zstd is needed to check the decoded frames";
}

TEST (zstd, round_trips_through_the_zstd_program)
{
  if (!tool_works ("zstd --version"))
    GTEST_SKIP () << "zstd is needed";
  temp_dir dir ("zstd");
  round_trip_samples all;
  const auto &samples = all.named;
  const size_t small_samples = all.small;
  std::string all_small, all_large;
  for (size_t i = 0; i < samples.size (); i++)
    {
      std::string path = dir.root + "/" + samples[i].first;
      std::ofstream (path, std::ios::binary) << samples[i].second;
      (i < small_samples ? all_small : all_large) += " " + path;
    }

  struct config
  {
    std::string args;
    bool large;
  };
  std::vector<config> configs;
  for (int level = 1; level <= 19; level++)
    configs.push_back ({ "-" + std::to_string (level) + " --check",
                         level == 1 || level == 9 || level == 19 });
  configs.push_back ({ "--ultra -22 --check", true });
  configs.push_back ({ "--fast --check", true });
  configs.push_back ({ "--fast=7 --no-check", false });
  configs.push_back ({ "--long --check", true });
  configs.push_back ({ "-3 --no-check", true });
  configs.push_back ({ "-19 --no-check", false });

  for (size_t c = 0; c < configs.size (); c++)
    {
      SCOPED_TRACE (configs[c].args);
      std::string out = dir.root + "/c" + std::to_string (c);
      int status;
      command_output ("mkdir -p " + out + " && zstd -q -f " + configs[c].args
                        + " --output-dir-flat " + out + all_small
                        + (configs[c].large ? all_large : "") + " 2>&1",
                      &status);
      ASSERT_EQ (status, 0);
      for (size_t i = 0; i < samples.size (); i++)
        {
          if (i >= small_samples && !configs[c].large)
            continue;
          SCOPED_TRACE (samples[i].first);
          std::string frame = slurp (out + "/" + samples[i].first + ".zst");
          ASSERT_FALSE (frame.empty ());
          const std::string &plain = samples[i].second;
          std::optional<std::string> got = unzstd (frame, plain.size ());
          ASSERT_TRUE (got);
          EXPECT_TRUE (*got == plain);
          EXPECT_FALSE (unzstd (frame, plain.size () + 1));
          if (!plain.empty ())
            EXPECT_FALSE (unzstd (frame, plain.size () - 1));
        }
    }
}

TEST (zstd, hand_made_frames)
{
  const std::string raw3 = block_header (1, 0, 3) + "abc";
  // A compressed block of the literals LITS (raw, fewer than 32) and one
  // sequence from RLE tables: literal length code LL, offset code OF and
  // match length code ML, whose extra bits the bit stream BITS holds.
  auto one_sequence = [] (const std::string &lits, char ll, char of, char ml,
                          const std::string &bits) {
    std::string body = static_cast<char> (lits.size () << 3) + lits + "\x01\x54"
                       + ll + of + ml + bits;
    return block_header (1, 2, static_cast<uint32_t> (body.size ())) + body;
  };
  // "ab", then 3 bytes at offset 2 (offset code 2 with extra bits 1).
  const std::string ababa = one_sequence ("ab", 2, 2, 0, "\x05");
  // A frame with a 4-byte content size.
  auto large_frame = [] (uint32_t content_size, const std::string &body) {
    return from_hex ("28b52ffda0") + le<uint32_t> (content_size) + body;
  };
  // "a", then a match at offset 1 of 65539 and the 16 extra bits EXTRA.
  auto long_match = [&] (uint16_t extra) {
    return one_sequence ("a", 1, 0, 52,
                         le<uint16_t> (extra) + std::string (1, '\x01'));
  };
  // Huffman literals of REGEN bytes and COMP bytes of tree and STREAMS
  // (one, or four after their jump table), then AFTER; every symbol is a 1
  // of a 1-bit code.
  auto huffman = [] (unsigned regen, unsigned comp, const std::string &streams,
                     const std::string &after, bool four = false) {
    uint32_t v = ((comp << 10 | regen) << 4) | (four ? 4 : 0) | 2;
    std::string body = le<uint32_t> (v).substr (0, 3) + "\x80\x10" + streams
                       + after;
    return block_header (1, 2, static_cast<uint32_t> (body.size ())) + body;
  };
  // A last block of Huffman literals whose tree description is cut to the
  // bytes TREE, one short of its header's size, where the frame ends.
  auto cut_tree = [] (const std::string &tree) {
    uint32_t comp = static_cast<uint32_t> (tree.size ());
    std::string body = le<uint32_t> (((comp << 10 | 3) << 4) | 2).substr (0, 3)
                       + tree;
    return block_header (1, 2, static_cast<uint32_t> (body.size ())) + body;
  };
  const std::string no_sequences (1, '\0');
  // Four streams of two 1s each, with their jump table.
  auto four_streams = [] (int third) {
    return std::string ("\x01\x00\x01\x00", 4) + static_cast<char> (third)
           + std::string ("\x00\x07\x07\x07\x07", 5);
  };
  const std::string full_block (1 << 17, 'a');
  struct row
  {
    const char *name;
    std::string frame;
    const char *expected; // null: refused
    size_t size = 0;      // 0: the 1-byte content size
  } rows[] = {
    { "a raw block", frame_of (3, raw3), "abc" },
    { "an RLE block", frame_of (4, block_header (1, 1, 4) + "z"), "zzzz" },
    { "a raw block, then an RLE block",
      frame_of (5, block_header (0, 0, 3) + "abc" + block_header (1, 1, 2) + "d"),
      "abcdd" },
    { "a content size one more", frame_of (4, raw3), nullptr },
    { "a content size one less", frame_of (2, raw3), nullptr },
    { "the reserved bit", frame_of (3, raw3, 0x28), nullptr },
    { "a dictionary id", frame_of (7, raw3, 0x21), nullptr },
    { "an RLE block longer than the output",
      frame_of (3, block_header (1, 1, 4) + "z"), nullptr },
    { "a raw block one longer than the frame",
      frame_of (4, block_header (1, 0, 4) + "abc"), nullptr },
    { "an RLE block without its byte", frame_of (3, block_header (1, 1, 3)),
      nullptr },
    { "a compressed block one longer than the frame",
      frame_of (3, block_header (1, 2, 5) + "\x18" "abc"), nullptr },
    { "raw literals one more than the output",
      frame_of (2, block_header (1, 2, 5) + "\x18" "abc" + std::string (1, '\0')),
      nullptr },
    { "RLE literals without their byte",
      frame_of (3, block_header (1, 2, 1) + "\x19"), nullptr },
    { "RLE literals one more than the output",
      frame_of (3, block_header (1, 2, 3) + "\x21z" + std::string (1, '\0')),
      nullptr },
    { "Huffman literals", frame_of (3, huffman (3, 3, "\x0f", no_sequences)),
      "\x01\x01\x01" },
    { "Huffman literals one more than the output",
      frame_of (2, huffman (3, 3, "\x0f", no_sequences)), nullptr },
    { "Huffman literals one longer than the frame",
      frame_of (3, huffman (3, 4, "\x0f", "")), nullptr },
    { "a tree of direct weights one byte short",
      frame_of (3, cut_tree ("\x80")), nullptr },
    { "a tree of coded weights one byte short",
      frame_of (3, cut_tree ("\x02\x30")), nullptr },
    { "Huffman literals in four streams",
      frame_of (8, huffman (8, 12, four_streams (1), no_sequences, true)),
      "\x01\x01\x01\x01\x01\x01\x01\x01" },
    { "a jump table reaching one past the streams",
      frame_of (8, huffman (8, 12, four_streams (3), no_sequences, true)),
      nullptr },
    { "four streams ending inside their jump table",
      frame_of (8, huffman (8, 7, std::string ("\x01\x00\x01\x00\x01", 5), "",
                            true)),
      nullptr },
    { "a sequence", frame_of (5, ababa), "ababa" },
    { "an offset one past the bytes written",
      frame_of (5, one_sequence ("ab", 2, 2, 0, "\x06")), nullptr },
    { "a match one longer than the room left", frame_of (4, ababa), nullptr },
    { "literals one more than a sequence's block holds",
      frame_of (5, one_sequence ("ab", 3, 2, 0, "\x05")), nullptr },
    { "a block of 128 KiB", large_frame (1 << 17, long_match (65532)),
      full_block.c_str (), 1 << 17 },
    { "a block one byte larger than 128 KiB",
      large_frame ((1 << 17) + 1, long_match (65533)), nullptr, (1 << 17) + 1 },
    { "an RLE block one byte larger than 128 KiB",
      large_frame ((1 << 17) + 1, block_header (1, 1, (1 << 17) + 1) + "z"),
      nullptr, (1 << 17) + 1 },
    { "a raw block one longer than the room left",
      frame_of (4, block_header (0, 0, 3) + "abc" + block_header (1, 0, 2) + "de"),
      nullptr },
    { "an RLE block one longer than the room left",
      frame_of (4, block_header (0, 0, 3) + "abc" + block_header (1, 1, 2) + "d"),
      nullptr },
    { "block type 3", frame_of (3, block_header (1, 3, 3) + "abc"), nullptr },
    { "a block larger than 128 KiB", frame_of (3, block_header (1, 1, (128 << 10) + 1) + "z"),
      nullptr },
    { "a byte after the last block", frame_of (3, raw3 + "x"), nullptr },
    { "no last block", frame_of (3, block_header (0, 0, 3) + "abc"), nullptr },
    // No literals, one sequence, every table repeated.
    { "the repeat mode in the first compressed block",
      frame_of (3, block_header (1, 2, 4) + std::string ("\x00\x01\xfc\x01", 4)),
      nullptr },
    { "zero sequences, two-byte form",
      frame_of (3, block_header (1, 2, 6) + "\x18" "abc" + std::string ("\x80\x00", 2)),
      "abc" },
    { "zero sequences followed by a modes byte",
      frame_of (3, block_header (1, 2, 7) + "\x18" "abc" + std::string ("\x80\x00\x00", 3)),
      nullptr },
    { "literals beyond the block",
      frame_of (3, block_header (1, 2, 3) + "\x18" "ab"), nullptr },
    { "a treeless literals block without a tree",
      frame_of (3, block_header (1, 2, 5) + std::string ("\x03\x30\x00\x01\x00", 5)),
      nullptr },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      size_t size = r.size ? r.size : static_cast<unsigned char> (r.frame[5]);
      std::optional<std::string> got = decode_guarded (unzstd_into, r.frame, size);
      if (!r.expected)
        EXPECT_FALSE (got);
      else
        {
          ASSERT_TRUE (got);
          EXPECT_TRUE (*got == r.expected);
        }
    }

  // The content checksum is checked: the low word of XXH64 of "abc" is
  // 0xad770999.
  std::string checked = frame_of (3, raw3, 0x24) + from_hex ("990977ad");
  EXPECT_TRUE (unzstd (checked, 3));
  checked.back () ^= 1;
  EXPECT_FALSE (unzstd (checked, 3));
  EXPECT_FALSE (unzstd (frame_of (3, raw3, 0x24) + from_hex ("990977"), 3));
}

TEST (zstd, damaged_frames_are_refused)
{
  if (!tool_works ("zstd --version"))
    GTEST_SKIP () << "zstd is needed";
  temp_dir dir ("zstd-damage");
  for (sample_kind kind : { sample_kind::text, sample_kind::binary })
    for (size_t size : { 200, 200000 })
      {
        SCOPED_TRACE (std::string (sample_name (kind)) + " "
                      + std::to_string (size));
        std::string plain = sample (kind, size);
        int status;
        std::string frame
          = filter_through (dir, "zstd -q -f -19 --check IN -o OUT", plain, &status);
        ASSERT_EQ (status, 0);
        expect_damage_refused (frame, plain, unzstd);
      }
}

TEST (zstd, short_period_runs_to_the_output_end_leave_what_follows)
{
  if (!tool_works ("zstd --version"))
    GTEST_SKIP () << "zstd is needed";
  temp_dir dir ("zstd-runs");
  std::vector<unsigned char> work (zstd_work_table_size);
  std::string head = sample (sample_kind::random, 50);
  for (size_t period = 1; period <= 17; period++)
    for (const char *tail : { "", "\x01\x02\x03" })
      for (const char *level : { "-1", "-19" })
        {
          SCOPED_TRACE ("period " + std::to_string (period) + ", tail "
                        + std::to_string (strlen (tail)) + ", level "
                        + level);
          std::string plain = head;
          while (plain.size () < 3000)
            plain += head[plain.size () % period];
          plain += tail;
          int status;
          std::string frame = filter_through (
            dir, std::string ("zstd -q -f ") + level + " IN -o OUT", plain,
            &status);
          ASSERT_EQ (status, 0);
          // The frame's output, then bytes that no copy may reach.
          std::string out (plain.size () + 32, '\xee');
          ASSERT_TRUE (zstd_frame_to_buffer (
            reinterpret_cast<const unsigned char *> (frame.data ()),
            frame.size (), work.data (),
            reinterpret_cast<unsigned char *> (&out[0]), plain.size ()));
          EXPECT_TRUE (out.compare (0, plain.size (), plain) == 0);
          EXPECT_EQ (out.substr (plain.size ()), std::string (32, '\xee'));
        }
}

TEST (zstd, long_literal_runs_between_long_far_matches)
{
  // Sequences whose offset, match length and literal length all take many
  // extra bits: more than one refill of the bit reader holds.
  if (!tool_works ("zstd --version"))
    GTEST_SKIP () << "zstd is needed";
  temp_dir dir ("zstd-far");
  uint64_t x = 88172645463325252ull;
  auto fresh = [&x] (size_t n) {
    std::string s;
    while (s.size () < n)
      {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        s += static_cast<char> (x >> 24);
      }
    return s;
  };
  std::string head = fresh (200000);
  std::string plain = head;
  for (size_t k = 0; k < 6; k++)
    {
      plain += fresh (30000 + 3000 * k);
      plain += head.substr (1000 * k, 5000 + 1000 * k);
    }
  for (const char *level : { "-1", "-3" })
    {
      SCOPED_TRACE (level);
      int status;
      std::string frame = filter_through (
        dir, std::string ("zstd -q -f ") + level + " IN -o OUT", plain,
        &status);
      ASSERT_EQ (status, 0);
      std::optional<std::string> got = unzstd (frame, plain.size ());
      ASSERT_TRUE (got);
      EXPECT_TRUE (*got == plain);
    }
}
