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

// A value and its number of bits.
typedef std::vector<std::pair<uint32_t, int>> bit_fields;

// The bytes of a stream read backwards whose FIELDS are read in their order,
// each from its highest bit, below the padding that marks the stream's
// start (RFC 8878 4.1: its last byte holds the highest set bit).
std::string
backward_stream (const bit_fields &fields)
{
  std::vector<bool> bits (1, true);
  for (auto [value, n] : fields)
    for (int i = n - 1; i >= 0; i--)
      bits.push_back ((value >> i) & 1);
  size_t total = (bits.size () + 7) / 8 * 8;
  bits.insert (bits.begin (), total - bits.size (), false);
  std::string s (total / 8, '\0');
  for (size_t j = 0; j < total; j++)
    if (bits[j])
      {
        size_t at = total - 1 - j;
        s[at / 8] = static_cast<char> (s[at / 8] | (1 << (at % 8)));
      }
  return s;
}

// The description (RFC 8878 4.1.1) of an FSE table of accuracy LOG and the
// normalised counts NORM (-1: less than one).
std::string
fse_description (int log, const std::vector<int> &norm)
{
  bit_writer w;
  w.put (static_cast<uint32_t> (log - 5), 4);
  int remaining = (1 << log) + 1;
  int threshold = 1 << log;
  int nbits = log + 1;
  for (size_t s = 0; s < norm.size (); s++)
    {
      int v = norm[s] + 1;
      int max = 2 * threshold - 1 - remaining;
      if (v < max)
        w.put (static_cast<uint32_t> (v), nbits - 1);
      else
        w.put (static_cast<uint32_t> (v < threshold ? v : v + max), nbits);
      remaining -= norm[s] < 0 ? -norm[s] : norm[s];
      if (norm[s] == 0)
        {
          // The zeros that follow, three at a time.
          size_t run = 0;
          while (s + 1 + run < norm.size () && norm[s + 1 + run] == 0)
            run++;
          s += run;
          for (; run >= 3; run -= 3)
            w.put (3, 2);
          w.put (static_cast<uint32_t> (run), 2);
        }
      while (remaining < threshold)
        {
          nbits--;
          threshold >>= 1;
        }
    }
  return w.bytes;
}

// One state of an FSE decoding table.
struct fse_state
{
  int symbol;
  int nbits;
  int base;
};

// The decoding table of accuracy LOG and the counts NORM (RFC 8878 4.1.1).
std::vector<fse_state>
fse_table (int log, const std::vector<int> &norm)
{
  int size = 1 << log;
  std::vector<fse_state> t (static_cast<size_t> (size));
  std::vector<int> next (norm.size ());
  int high = size - 1;
  for (size_t s = 0; s < norm.size (); s++)
    if (norm[s] == -1)
      {
        t[static_cast<size_t> (high--)].symbol = static_cast<int> (s);
        next[s] = 1;
      }
    else
      next[s] = norm[s];
  int step = (size >> 1) + (size >> 3) + 3;
  int pos = 0;
  for (size_t s = 0; s < norm.size (); s++)
    for (int i = 0; i < norm[s]; i++)
      {
        t[static_cast<size_t> (pos)].symbol = static_cast<int> (s);
        do
          pos = (pos + step) & (size - 1);
        while (pos > high);
      }
  for (fse_state &e : t)
    {
      int x = next[static_cast<size_t> (e.symbol)]++;
      int top = 0;
      while ((x >> (top + 1)) != 0)
        top++;
      e.nbits = log - top;
      e.base = (x << e.nbits) - size;
    }
  return t;
}

// The bit stream from which two states of TABLE, taking turns, read
// WEIGHTS (two or more) as a Huffman tree description holds them: it ends
// where the update after the last weight but one runs past its start.
std::string
weights_stream (int log, const std::vector<fse_state> &table,
                const std::vector<int> &weights)
{
  size_t n = weights.size ();
  std::vector<int> state (n);
  bit_fields updates (n);
  auto find = [&] (int symbol, auto fits) {
    for (size_t i = 0; i < table.size (); i++)
      if (table[i].symbol == symbol && fits (table[i]))
        return static_cast<int> (i);
    ADD_FAILURE () << "no state for weight " << symbol;
    return 0;
  };
  state[n - 1] = find (weights[n - 1], [] (const fse_state &) { return true; });
  state[n - 2] = find (weights[n - 2], [] (const fse_state &e) { return e.nbits > 0; });
  for (size_t k = n - 2; k-- > 0;)
    {
      int next = state[k + 2];
      state[k] = find (weights[k], [next] (const fse_state &e) {
        return e.base <= next && next < e.base + (1 << e.nbits);
      });
      const fse_state &e = table[static_cast<size_t> (state[k])];
      updates[k] = { static_cast<uint32_t> (next - e.base), e.nbits };
    }
  bit_fields fields = { { static_cast<uint32_t> (state[0]), log },
                        { static_cast<uint32_t> (state[1]), log } };
  fields.insert (fields.end (), updates.begin (), updates.end () - 2);
  return backward_stream (fields);
}

// A Huffman tree description of WEIGHTS in an FSE table of accuracy LOG
// and the counts NORM.
std::string
fse_weights_tree (int log, const std::vector<int> &norm,
                  const std::vector<int> &weights)
{
  std::string body = fse_description (log, norm)
                     + weights_stream (log, fse_table (log, norm), weights);
  return static_cast<char> (body.size ()) + body;
}

// A Huffman tree description of WEIGHTS given directly, 4 bits each.
std::string
direct_weights_tree (const std::vector<int> &weights)
{
  std::string s (1, static_cast<char> (127 + weights.size ()));
  for (size_t i = 0; i < weights.size (); i += 2)
    s += static_cast<char> (weights[i] << 4
                            | (i + 1 < weights.size () ? weights[i + 1] : 0));
  return s;
}

// The code of each symbol of the Huffman WEIGHTS, completed by the weight
// that makes the sum a power of 2 (RFC 8878 4.2.1): codes follow the
// weights upwards, the symbols within one weight.
bit_fields
huffman_codes (std::vector<int> weights)
{
  uint32_t sum = 0;
  for (int w : weights)
    sum += w ? uint32_t (1) << (w - 1) : 0;
  int max_bits = 0;
  while ((sum >> max_bits) != 0)
    max_bits++;
  uint32_t rest = (uint32_t (1) << max_bits) - sum;
  int last = 1;
  while ((rest >> last) != 0)
    last++;
  weights.push_back (last);
  bit_fields codes (weights.size ());
  uint32_t row = 0;
  for (int w = 1; w <= max_bits; w++)
    for (size_t s = 0; s < weights.size (); s++)
      if (weights[s] == w)
        {
          codes[s] = { row >> (w - 1), max_bits + 1 - w };
          row += uint32_t (1) << (w - 1);
        }
  return codes;
}

// The Huffman stream of the literals LITS in CODES.
std::string
huffman_stream (const bit_fields &codes, const std::string &lits)
{
  bit_fields fields;
  for (unsigned char c : lits)
    fields.push_back (codes[c]);
  return backward_stream (fields);
}

// A literals section of LITS as they are, or of COUNT times BYTE, with the
// shortest header.
std::string
literals_header (unsigned type, size_t count)
{
  if (count < 32)
    return std::string (1, static_cast<char> (type | count << 3));
  uint32_t v = static_cast<uint32_t> (type | count << 4);
  return count < 4096 ? le<uint32_t> (v | 1 << 2).substr (0, 2)
                      : le<uint32_t> (v | 3 << 2).substr (0, 3);
}

std::string
raw_literals (const std::string &lits)
{
  return literals_header (0, lits.size ()) + lits;
}

std::string
rle_literals (char byte, size_t count)
{
  return literals_header (1, count) + byte;
}

// A Huffman literals section in size format FORMAT (0: one stream, 1 to 3:
// four, with 3, 3, 4 or 5 bytes of header) of REGEN literals, whose
// compressed bytes are the tree and the streams of PAYLOAD.
std::string
huffman_literals (unsigned format, uint32_t regen, const std::string &payload)
{
  int size_bits = format < 2 ? 10 : format == 2 ? 14 : 18;
  size_t header = format < 2 ? 3 : format == 2 ? 4 : 5;
  uint64_t v = 2 | format << 2
               | (static_cast<uint64_t> (regen)
                  | static_cast<uint64_t> (payload.size ()) << size_bits)
                   << 4;
  return le<uint64_t> (v).substr (0, header) + payload;
}

// A last compressed block of BODY.
std::string
compressed_block (const std::string &body)
{
  return block_header (1, 2, static_cast<uint32_t> (body.size ())) + body;
}

} // namespace

// What the frames of the test set and of the errata hold is pinned here:
// versions of the zstd program differ on some of them (Debian 12's
// security update refuses the errata frame of no literals and no
// sequences), so the program is asked only about frames it wrote itself.
TEST (zstd, test_set_and_errata_frames)
{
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
    std::string content; // of a good frame; a bad one's would be HELLO
  } rows[] = {
    { "bad-off0.bin.zst", refused, "no content size", refused, hello },
    { "bad-truncated_huff_state.zst", refused, "no content size", refused, hello },
    { "bad-zeroSeq_extraneous.zst", refused, "no content size", refused, hello },
    // Exactly 128 KiB of compressed block, more than its content size.
    { "good-block-128k.zst", refused, "no content size", either,
      std::string (131068, '\0') },
    { "good-empty-block.zst", refused, "no content size", decoded, "" },
    { "good-rle-first-block.zst", decoded, "single segment already", decoded,
      std::string (1048576, '\0') },
    { "good-zeroSeq_2B.zst", refused, "no content size", decoded, hello },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.file);
      std::string frame = fixture (std::string ("zstd/") + r.file);
      ASSERT_FALSE (frame.empty ());
      const std::string &expected = r.content;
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
    size_t size;
    bool refused;
    std::string content; // in hexadecimal, unless refused
  } errata[] = {
    { "compressed block of no literals and no sequences",
      "28b52ffd20001500000000", 0, false, "" },
    { "first block an RLE block of 128 KiB",
      "28b52ffda001000200020010000b000000", 131073, false,
      std::string (2 * 131073, '0') },
    // Five each of f3 f1 f0 ec eb, four c6, then the last literals.
    { "tiny FSE table and block",
      "28b52ffd2027c5000080f3f1f0ecebc6c5c7f09d43000000e0e006580100603e52", 39,
      false, "f3f3f3f3f3f1f1f1f1f1f0f0f0f0f0ecececececebebebebebc6c6c6c6c5c7f09d43"
             "000000e0e0" },
    { "magicless frame", "27b52ffd000319000066 6f6f3fbac459", 3, true, "" },
    { "magicless frame behind the magic: a dictionary id",
      "28b52ffd27b52ffd000319000066 6f6f3fbac459", 3, true, "" },
  };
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
      EXPECT_EQ (got->size (), e.size);
      EXPECT_TRUE (*got == from_hex (e.content.c_str ()));
    }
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
      (i < small_samples ? all_small : all_large) += " " + shell_quote (path);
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
      command_output ("mkdir -p " + shell_quote (out) + " && zstd -q -f " + configs[c].args
                        + " --output-dir-flat " + shell_quote (out) + all_small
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

TEST (zstd, limits_at_and_one_past)
{
  // A frame of CONTENT_SIZE in 4 bytes and BODY.
  auto frame4 = [] (uint32_t content_size, const std::string &body) {
    return from_hex ("28b52ffda0") + le<uint32_t> (content_size) + body;
  };
  // A last block of the literals LITS, one sequence of MODES and TABLES,
  // and the bit stream of FIELDS.
  auto one_sequence = [] (const std::string &lits, unsigned char modes,
                          const std::string &tables, const bit_fields &fields) {
    return compressed_block (lits + '\x01' + static_cast<char> (modes) + tables
                             + backward_stream (fields));
  };
  // "ab", then 3 bytes at offset 2, from RLE tables of the literal length
  // code LL, the offset code OF and the match length code ML 0; the offset
  // takes the OF_BITS bits OF_VALUE.
  auto rle_sequence = [&] (char ll, char of, uint32_t of_value, int of_bits) {
    return one_sequence (raw_literals ("ab"), 0x54, std::string ({ ll, of, '\0' }),
                         { { of_value, of_bits } });
  };
  const std::string ababa = "ababa";

  // The same from FSE tables whose every code but the one used (literal
  // length 2, offset 2, match length 0, each at state 0) is less than one:
  // accuracy logs LL_LOG, OF_LOG and ML_LOG, codes up to LL_MAX, OF_MAX and
  // ML_MAX.
  auto fse_sequence = [&] (int ll_log, int of_log, int ml_log, int ll_max,
                           int of_max, int ml_max) {
    auto norm = [] (int log, int max, int used) {
      std::vector<int> n (static_cast<size_t> (max + 1), -1);
      n[static_cast<size_t> (used)] = (1 << log) - max;
      return fse_description (log, n);
    };
    return one_sequence (raw_literals ("ab"), 0xa8,
                         norm (ll_log, ll_max, 2) + norm (of_log, of_max, 2)
                           + norm (ml_log, ml_max, 0),
                         { { 0, ll_log }, { 0, of_log }, { 0, ml_log }, { 1, 2 } });
  };

  // Huffman literals: the weights 1 and 1 (and 2 for the last symbol) in an
  // FSE table of accuracy LOG whose weights go up to MAX_WEIGHT, all but
  // weight 1 less than one; then the literals 2, 0, 1.
  auto fse_tree = [] (int log, int max_weight) {
    std::vector<int> norm (static_cast<size_t> (max_weight + 1), -1);
    norm[1] = (1 << log) - max_weight;
    std::string tree = fse_weights_tree (log, norm, { 1, 1 });
    std::string lits ("\x02\x00\x01", 3);
    return compressed_block (
      huffman_literals (0, 3, tree + huffman_stream (huffman_codes ({ 1, 1 }), lits))
      + '\0');
  };
  // N explicit weights of 1, in an FSE table where weight 0 is less than
  // one; then the literals "abc" (with N of 255 every symbol has 8 bits).
  auto many_weights = [] (size_t n) {
    std::vector<int> weights (n, 1);
    std::string tree = fse_weights_tree (6, { -1, 63 }, weights);
    return compressed_block (
      huffman_literals (0, 3, tree + huffman_stream (huffman_codes (weights), "abc"))
      + '\0');
  };
  // The direct WEIGHTS, from TOP down to 1, then ONES more weights of 1;
  // the literals are the first symbol and the last two given.
  auto direct_tree = [] (int top, int ones) {
    std::vector<int> weights;
    for (int w = top; w > 0; w--)
      weights.push_back (w);
    weights.insert (weights.end (), static_cast<size_t> (ones), 1);
    char n = static_cast<char> (weights.size ());
    std::string lits ({ 0, static_cast<char> (n - 2), static_cast<char> (n - 1) });
    return compressed_block (
      huffman_literals (0, 3, direct_weights_tree (weights)
                                + huffman_stream (huffman_codes (weights), lits))
      + '\0');
  };
  // Four streams of REGEN literals 1 in size format FORMAT: (REGEN + 3) / 4
  // in each of the first three, the rest in the fourth.
  auto four_streams = [] (unsigned format, uint32_t regen) {
    size_t segment = (regen + 3) / 4;
    std::string jump, streams;
    for (int k = 0; k < 4; k++)
      {
        size_t n = k < 3 ? segment : regen > 3 * segment ? regen - 3 * segment : 0;
        std::string stream = backward_stream (bit_fields (n, { 1, 1 }));
        if (k < 3)
          jump += le<uint16_t> (static_cast<uint16_t> (stream.size ()));
        streams += stream;
      }
    return compressed_block (huffman_literals (format, regen, "\x80\x10" + jump + streams)
                             + '\0');
  };
  // Sequences: 32512 (the three-byte count FF 00 00) of one literal 'a'
  // and a match of 3 at offset 1, from RLE tables.
  const std::string many = compressed_block (
    rle_literals ('a', 32512) + std::string ("\xff\x00\x00\x54\x01\x02\x00", 7)
    + backward_stream (bit_fields (32512, { 0, 2 })));
  // 65536 literals and a match of 3 at offset 1, the literal length code
  // LL taking 16 zero bits.
  const std::string long_lits = sample (sample_kind::random, 65536);
  auto long_run = [&] (char ll) {
    return one_sequence (raw_literals (long_lits), 0x54, std::string ({ ll, 2, 0 }),
                         { { 0, 2 }, { 0, 16 } });
  };
  const std::string long_out = long_lits + std::string (3, long_lits.back ());

  // A literal length table of accuracy 5 whose last count (a single zero
  // bit) begins a byte of its own, and the block ending before that byte:
  // the description needs one bit past the block, where a fenced page lies.
  const std::string ll_description = fse_description (5, { 1, 29, -1, -1 });
  EXPECT_TRUE (ll_description.size () == 3 && ll_description[2] == '\0');
  const std::string ll_past_block
    = compressed_block (raw_literals ("ab") + "\x01\xa8" + ll_description.substr (0, 2));

  const std::string lits_abc = raw_literals ("abc") + '\0';
  struct row
  {
    const char *name;
    std::string frame;
    std::optional<std::string> expected; // nullopt: refused
    size_t size = 0;                     // 0: the size of EXPECTED, 1 if refused
  } rows[] = {
    // Frame and block headers.
    { "a content size of 2 bytes", from_hex ("28b52ffd600000") + block_header (1, 1, 256) + "z",
      std::string (256, 'z') },
    { "a content size of 8 bytes", from_hex ("28b52ffde00300000000000000") + block_header (1, 0, 3) + "abc",
      "abc" },
    { "a content size of 8 bytes above 32 bits",
      from_hex ("28b52ffde00300000001000000") + block_header (1, 0, 3) + "abc", std::nullopt, 3 },
    { "a content size of 4 bytes cut one short", from_hex ("28b52ffda0030000"), std::nullopt, 3 },
    { "the magic number alone", from_hex ("28b52ffd"), std::nullopt, 3 },
    // The low 32 bits of the XXH64 of "abc".
    { "a checksum", frame_of (3, block_header (1, 0, 3) + "abc" + from_hex ("990977ad"), 0x24),
      "abc" },
    { "a checksum cut one short", frame_of (3, block_header (1, 0, 3) + "abc" + from_hex ("990977"), 0x24),
      std::nullopt, 3 },
    { "a block header cut one short", frame_of (3, block_header (1, 0, 3).substr (0, 2)),
      std::nullopt, 3 },

    // Literals section headers, each cut one byte short where the frame
    // ends.
    { "raw literals with a 2-byte header",
      frame_of (3, compressed_block (std::string ("\x34\x00", 2) + "abc" + '\0')), "abc" },
    { "a 2-byte literals header cut one short", frame_of (3, compressed_block ("\x34")),
      std::nullopt, 3 },
    { "raw literals with a 3-byte header",
      frame_of (3, compressed_block (std::string ("\x3c\x00\x00", 3) + "abc" + '\0')), "abc" },
    { "a 3-byte literals header cut one short",
      frame_of (3, compressed_block (std::string ("\x3c\x00", 2))), std::nullopt, 3 },
    { "Huffman literals with a 4-byte header", frame_of (6, four_streams (2, 6)),
      std::string (6, '\1') },
    { "Huffman literals with a 5-byte header", frame_of (6, four_streams (3, 6)),
      std::string (6, '\1') },
    { "a 3-byte Huffman header cut one short",
      frame_of (6, compressed_block (four_streams (1, 6).substr (3, 2))), std::nullopt, 6 },
    { "a 4-byte Huffman header cut one short",
      frame_of (6, compressed_block (four_streams (2, 6).substr (3, 3))), std::nullopt, 6 },
    { "a 5-byte Huffman header cut one short",
      frame_of (6, compressed_block (four_streams (3, 6).substr (3, 4))), std::nullopt, 6 },
    { "RLE literals of 128 KiB",
      frame4 (1 << 17, compressed_block (rle_literals ('a', 1 << 17) + '\0')),
      std::string (1 << 17, 'a') },
    { "RLE literals one more than 128 KiB",
      frame4 ((1 << 17) + 1, compressed_block (rle_literals ('a', (1 << 17) + 1) + '\0')),
      std::nullopt, (1 << 17) + 1 },
    { "four streams of 6 literals, the fourth empty", frame_of (6, four_streams (1, 6)),
      std::string (6, '\1') },
    { "four streams of 5 literals", frame_of (5, four_streams (1, 5)), std::nullopt, 5 },
    { "four streams of 4 literals", frame_of (4, four_streams (1, 4)), std::nullopt, 4 },
    { "four streams of 9 literals, the fourth empty", frame_of (9, four_streams (1, 9)),
      std::string (9, '\1') },

    // Huffman trees.
    { "weights in an FSE table of accuracy 6, weights up to 11", frame_of (3, fse_tree (6, 11)),
      std::string ("\x02\x00\x01", 3) },
    { "weights in an FSE table of accuracy 7", frame_of (3, fse_tree (7, 11)), std::nullopt, 3 },
    { "weights in an FSE table of weights up to 12", frame_of (3, fse_tree (6, 12)),
      std::nullopt, 3 },
    { "255 weights in an FSE table", frame_of (3, many_weights (255)), "abc" },
    { "256 weights in an FSE table", frame_of (3, many_weights (256)), std::nullopt, 3 },
    { "257 weights in an FSE table", frame_of (3, many_weights (257)), std::nullopt, 3 },
    // Weights 11 to 1 and the last 1: codes of 1 to 11 bits.
    { "codes of 11 bits", frame_of (3, direct_tree (11, 0)), std::string ("\x00\x09\x0a", 3) },
    // Weights 11 to 1, 1 and the last 12: codes of 12 bits.
    { "codes of 12 bits", frame_of (3, direct_tree (11, 1)), std::nullopt, 3 },
    { "a direct weight of 12", frame_of (3, direct_tree (12, 0)), std::nullopt, 3 },

    // Sequences section headers.
    { "a two-byte sequence count cut one short", frame_of (3, compressed_block (lits_abc.substr (0, 4) + "\x80")),
      std::nullopt, 3 },
    { "a three-byte sequence count", frame4 (130048, many), std::string (130048, 'a') },
    { "a three-byte sequence count cut one short",
      frame_of (3, compressed_block (lits_abc.substr (0, 4) + std::string ("\xff\x00", 2))),
      std::nullopt, 3 },
    { "a sequence count without the modes byte",
      frame_of (3, compressed_block (lits_abc.substr (0, 4) + "\x01")), std::nullopt, 3 },
    { "a reserved bit in the modes byte",
      frame_of (5, one_sequence (raw_literals ("ab"), 0x55, std::string ("\x02\x02\x00", 3),
                                 { { 1, 2 } })),
      std::nullopt, 5 },
    { "an RLE table without its code",
      frame_of (5, compressed_block (raw_literals ("ab") + "\x01\x54\x02\x02")), std::nullopt, 5 },

    // Codes of RLE tables.
    { "an RLE sequence", frame_of (5, rle_sequence (2, 2, 1, 2)), ababa },
    { "literal length code 35", frame4 (65539, long_run (35)), long_out },
    { "literal length code 36", frame4 (65539, long_run (36)), std::nullopt, 65539 },
    { "match length code 53", frame_of (5, one_sequence (raw_literals ("ab"), 0x54,
                                                          std::string ("\x02\x02\x35", 3),
                                                          { { 1, 2 } })),
      std::nullopt, 5 },
    { "offset code 32", frame_of (5, rle_sequence (2, 32, 4, 32)), std::nullopt, 5 },

    // FSE tables: the largest accuracy logs and codes, and one past.
    { "FSE tables of accuracy 9, 8 and 9 and codes up to 35, 31 and 52",
      frame_of (5, fse_sequence (9, 8, 9, 35, 31, 52)), ababa },
    { "literal lengths of accuracy 10", frame_of (5, fse_sequence (10, 8, 9, 35, 31, 52)),
      std::nullopt, 5 },
    { "offsets of accuracy 9", frame_of (5, fse_sequence (9, 9, 9, 35, 31, 52)), std::nullopt, 5 },
    { "match lengths of accuracy 10", frame_of (5, fse_sequence (9, 8, 10, 35, 31, 52)),
      std::nullopt, 5 },
    { "literal length codes up to 36", frame_of (5, fse_sequence (9, 8, 9, 36, 31, 52)),
      std::nullopt, 5 },
    { "offset codes up to 32", frame_of (5, fse_sequence (9, 8, 9, 35, 32, 52)), std::nullopt, 5 },
    { "match length codes up to 53", frame_of (5, fse_sequence (9, 8, 9, 35, 31, 53)),
      std::nullopt, 5 },
    { "a literal length table one bit past the block", frame_of (5, ll_past_block),
      std::nullopt, 5 },

    // The sequences' bit stream.
    { "a sequence stream one bit short", frame_of (5, one_sequence (raw_literals ("ab"), 0x54,
                                                                      std::string ("\x02\x02\x00", 3),
                                                                      { { 0, 1 } })),
      std::nullopt, 5 },
    { "a sequence stream with a bit left over",
      frame_of (5, one_sequence (raw_literals ("ab"), 0x54, std::string ("\x02\x02\x00", 3),
                                 { { 1, 2 }, { 0, 1 } })),
      std::nullopt, 5 },
    { "a sequence stream ending in a zero byte",
      frame_of (5, compressed_block (raw_literals ("ab") + std::string ("\x01\x54\x02\x02\x00\x05\x00", 7))),
      std::nullopt, 5 },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      size_t size = r.size ? r.size : r.expected ? r.expected->size () : 1;
      std::optional<std::string> got = decode_guarded (unzstd_into, r.frame, size);
      if (!r.expected)
        EXPECT_FALSE (got);
      else if (!got)
        ADD_FAILURE () << "refused";
      else
        EXPECT_TRUE (*got == *r.expected);
    }
}
