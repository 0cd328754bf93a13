// zlib inflate and the .zdebug wrapper: round trips through python3's zlib
// in every level, window and strategy, hand-made streams aimed at one
// check each, damaged streams, and the debug sections llvm-objcopy
// compresses.

#include "decoder-kit.h"

#include <cstring>
#include <elf.h>
#include <map>

namespace {

bool
inflate_into (const unsigned char *stream, size_t stream_len,
              unsigned char *out, size_t out_len)
{
  std::vector<uint16_t> work (zlib_work_table_size / 2);
  return inflate_to_buffer (stream, stream_len, work.data (), out, out_len);
}

std::optional<std::string>
inflate (const std::string &stream, size_t out_len)
{
  return decode_exact (inflate_into, stream, out_len);
}

uint32_t
adler32 (const std::string &data)
{
  uint32_t a = 1, b = 0;
  for (unsigned char c : data)
    {
      a = (a + c) % 65521;
      b = (b + a) % 65521;
    }
  return (b << 16) | a;
}

std::string
be32 (uint32_t v)
{
  std::string s;
  for (int i = 3; i >= 0; i--)
    s += static_cast<char> (v >> (8 * i));
  return s;
}

// A zlib stream of DEFLATE DATA whose trailer is the Adler-32 of PLAIN.
std::string
zlib_wrap (const std::string &data, const std::string &plain,
           unsigned char cmf = 0x78, unsigned char flg = 0x01)
{
  return std::string ({ static_cast<char> (cmf), static_cast<char> (flg) })
         + data + be32 (adler32 (plain));
}

// A fixed block writing one literal, then a match of length 258 at
// distance 1.
std::string
fixed_run_block ()
{
  bit_writer w;
  w.put (1, 1);
  w.put (1, 2);
  w.code (0x30 + 'a', 8);
  w.code (0xc0 + (285 - 280), 8);
  w.code (0, 5);
  w.code (0, 7);
  return w.bytes;
}

// A last fixed block of the literals LITS (below 144), then a match of
// LENGTH 3 to 10 at DISTANCE 1 to 4 (codes without extra bits) unless
// DISTANCE is 0, then the end of block.
std::string
fixed_match_block (const std::string &lits, int length, int distance)
{
  bit_writer w;
  w.put (1, 1);
  w.put (1, 2);
  for (unsigned char c : lits)
    w.code (0x30 + c, 8);
  if (distance > 0)
    {
      w.code (static_cast<uint32_t> (length - 2), 7);
      w.code (static_cast<uint32_t> (distance - 1), 5);
    }
  w.code (0, 7);
  return w.bytes;
}

// The header of a dynamic block with a complete code-length code (5 bits
// for the lengths 10 to 15, 4 for its other symbols); then the code-length
// symbols SYMS (with the extra bits of 16, 17 and 18 in EXTRA order).
std::string
dynamic_block (int hlit, int hdist,
               const std::vector<std::pair<int, uint32_t>> &syms,
               const std::vector<std::pair<uint32_t, int>> &body = {})
{
  static const int order[19]
    = { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15 };
  auto long_code = [] (int sym) { return sym >= 10 && sym <= 15; };
  bit_writer w;
  w.put (1, 1);
  w.put (2, 2);
  w.put (static_cast<uint32_t> (hlit - 257), 5);
  w.put (static_cast<uint32_t> (hdist - 1), 5);
  w.put (19 - 4, 4);
  for (int sym : order)
    w.put (long_code (sym) ? 5 : 4, 3);
  for (auto [sym, extra] : syms)
    {
      // Canonical codes: 0 to 9, then 16 to 18, then 10 to 15 from 26.
      if (long_code (sym))
        w.code (static_cast<uint32_t> (26 + sym - 10), 5);
      else
        w.code (static_cast<uint32_t> (sym < 10 ? sym : sym - 6), 4);
      if (sym == 16)
        w.put (extra, 2);
      else if (sym == 17)
        w.put (extra, 3);
      else if (sym == 18)
        w.put (extra, 7);
    }
  for (auto [code, len] : body)
    w.code (code, len);
  return w.bytes;
}

// Code-length symbols giving N symbols length LEN.
void
lengths (std::vector<std::pair<int, uint32_t>> &syms, int n, int len)
{
  for (int i = 0; i < n; i++)
    syms.push_back ({ len, 0 });
}

// The canonical codes of the code LENGTHS (0: no code).
std::vector<uint32_t>
canonical_codes (const std::vector<int> &lengths)
{
  int count[16] = {};
  for (int len : lengths)
    count[len]++;
  count[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int len = 1; len < 16; len++)
    {
      code = (code + static_cast<uint32_t> (count[len - 1])) << 1;
      next[len] = code;
    }
  std::vector<uint32_t> codes (lengths.size ());
  for (size_t sym = 0; sym < lengths.size (); sym++)
    if (lengths[sym])
      codes[sym] = next[lengths[sym]]++;
  return codes;
}

// A FLG byte completing CMF to a multiple of 31 with the bits of BASE.
unsigned char
flg_for (unsigned char cmf, unsigned char base)
{
  for (int check = 0; check < 32; check++)
    if (((cmf << 8) | (base | check)) % 31 == 0)
      return static_cast<unsigned char> (base | check);
  return 0;
}

// An old-style section of SIZE bytes around STREAM.
std::string
zdebug_section (uint64_t size, const std::string &stream,
                const char *tag = "ZLIB")
{
  std::string s = tag;
  for (int i = 7; i >= 0; i--)
    s += static_cast<char> (size >> (8 * i));
  return s + stream;
}

std::optional<std::string>
unpack_zdebug (const std::string &section, size_t)
{
  static pool_state pool;
  std::vector<uint16_t> work (zlib_work_table_size / 2);
  unsigned char *out;
  size_t out_len;
  unpack_zdebug_section (pool.get (),
                         reinterpret_cast<const unsigned char *> (section.data ()),
                         section.size (), work.data (), nullptr, nullptr, &out,
                         &out_len);
  if (!out)
    return std::nullopt;
  std::string got (reinterpret_cast<char *> (out), out_len);
  backtrace_free (pool.get (), out, out_len, nullptr, nullptr);
  return got;
}

} // namespace

TEST (inflate, hand_made_streams)
{
  // Literals 0 to 255 with 9-bit codes and the end of block with 1 bit, one
  // distance code; the body writes 'x' and ends.
  std::vector<std::pair<int, uint32_t>> good;
  lengths (good, 256, 9);
  good.push_back ({ 1, 0 });
  good.push_back ({ 1, 0 });
  // Canonical codes: 256 gets 0, the literals 256 + their value.
  std::string dyn_ok = dynamic_block (257, 1, good, { { 256 + 'x', 9 }, { 0, 1 } });

  // The same with lengths 256 and 257 (2 bits each) and symbol 0 the one
  // distance code, 1 bit: 'a', then 3 bytes from distance 1.
  std::vector<std::pair<int, uint32_t>> one_distance;
  lengths (one_distance, 256, 9);
  one_distance.push_back ({ 2, 0 });
  one_distance.push_back ({ 2, 0 });
  one_distance.push_back ({ 1, 0 });
  std::string dyn_match = dynamic_block (258, 1, one_distance,
                                         { { 256 + 'a', 9 }, { 1, 2 }, { 0, 1 }, { 0, 2 } });

  // Two distance codes, whose lengths a repeat of 3 overruns by one.
  std::vector<std::pair<int, uint32_t>> repeat_past = good;
  repeat_past.pop_back ();
  repeat_past.push_back ({ 16, 0 });

  std::vector<std::pair<int, uint32_t>> no_eob;
  lengths (no_eob, 256, 8);
  no_eob.push_back ({ 0, 0 });
  no_eob.push_back ({ 1, 0 });

  bit_writer stored_ok, stored_bad;
  for (bit_writer *w : { &stored_ok, &stored_bad })
    {
      w->put (1, 1);
      w->put (0, 2);
      w->put (0, 5);
      w->put (3, 16);
    }
  stored_ok.put (0xffff ^ 3, 16);
  stored_bad.put (0xffff ^ 2, 16);
  stored_ok.bytes += "abc";
  stored_bad.bytes += "abc";

  // A stored block stating 4 bytes where the stream ends after 3.
  bit_writer stored_short;
  stored_short.put (1, 1);
  stored_short.put (0, 2);
  stored_short.put (0, 5);
  stored_short.put (4, 16);
  stored_short.put (0xffff ^ 4, 16);
  stored_short.bytes += "abc";

  // HLIT and HDIST codes, each length given: literals of 9 bits, the end of
  // block of 1, no other length symbol, and a complete distance code of 4
  // and 5 bits (HDIST from 16 on); the body writes 'x' and ends.
  auto full_alphabets = [] (int hlit, int hdist) {
    std::vector<std::pair<int, uint32_t>> syms;
    lengths (syms, 256, 9);
    lengths (syms, 1, 1);
    lengths (syms, hlit - 257, 0);
    lengths (syms, 32 - hdist, 4);
    lengths (syms, 2 * hdist - 32, 5);
    return zlib_wrap (dynamic_block (hlit, hdist, syms, { { 256 + 'x', 9 }, { 0, 1 } }),
                      "x");
  };
  // The lengths of GOOD but its distance code, then a run of 11 zeros for
  // HDIST distance codes.
  auto zero_run = [&good] (int hdist) {
    std::vector<std::pair<int, uint32_t>> syms (good.begin (), good.end () - 1);
    syms.push_back ({ 18, 0 });
    return zlib_wrap (dynamic_block (257, hdist, syms, { { 256 + 'x', 9 }, { 0, 1 } }),
                      "x");
  };
  // A code over full by one at 15 bits: 'x' and the end of block of 1 bit,
  // 'y' of 15 bits.
  std::vector<std::pair<int, uint32_t>> over_full;
  lengths (over_full, 'x', 0);
  lengths (over_full, 1, 1);
  lengths (over_full, 1, 15);
  lengths (over_full, 256 - 'y' - 1, 0);
  lengths (over_full, 1, 1);
  lengths (over_full, 1, 1);

  // Literal/length codes of the code lengths 1 to 15 COUNTS gives, in
  // that order from symbol 0, and one distance code; the body writes 'x'
  // and ends.  The decoding table holds secondary tables of 2 to 128
  // entries, and a new one may begin only below 512 in use.
  auto secondary_tables = [] (const std::vector<int> &counts) {
    std::vector<int> lens;
    for (int len = 1; len <= 15; len++)
      lens.insert (lens.end (), static_cast<size_t> (counts[len - 1]), len);
    lens.resize (286, 0);
    std::vector<std::pair<int, uint32_t>> syms;
    for (int len : lens)
      syms.push_back ({ len, 0 });
    syms.push_back ({ 1, 0 });
    std::vector<uint32_t> codes = canonical_codes (lens);
    return zlib_wrap (dynamic_block (286, 1, syms,
                                     { { codes['x'], lens['x'] },
                                       { codes[256], lens[256] } }),
                      "x");
  };

  // A fixed block of "ab", then length symbol SYM (past 284, no extra bits)
  // at distance 1.
  auto fixed_length_symbol = [] (int sym) {
    bit_writer w;
    w.put (1, 1);
    w.put (1, 2);
    w.code (0x30 + 'a', 8);
    w.code (0x30 + 'b', 8);
    w.code (static_cast<uint32_t> (0xc0 + sym - 280), 8);
    w.code (0, 5);
    w.code (0, 7);
    return zlib_wrap (w.bytes, "ab");
  };
  // A stored block of FAR random bytes, then a last fixed block copying 3
  // bytes with distance symbol DSYM and zero extra bits.
  const std::string far = sample (sample_kind::random, 24577);
  auto far_distance = [&far] (int dsym) {
    bit_writer w;
    w.put (0, 1);
    w.put (0, 2);
    w.put (0, 5);
    w.put (static_cast<uint32_t> (far.size ()), 16);
    w.put (static_cast<uint32_t> (far.size ()) ^ 0xffff, 16);
    w.bytes += far;
    w.put (1, 1);
    w.put (1, 2);
    w.code (1, 7);
    w.code (static_cast<uint32_t> (dsym), 5);
    w.put (0, 13);
    w.code (0, 7);
    return zlib_wrap (w.bytes, far + far.substr (0, 3));
  };
  const std::string ab = zlib_wrap (fixed_match_block ("ab", 0, 0), "ab");
  const std::string cd = zlib_wrap (fixed_match_block ("cd", 0, 0), "cd");

  const std::string run (259, 'a');
  struct row
  {
    const char *name;
    std::string stream;
    std::string expected; // empty: refused
    size_t out_len = 0;   // 0: the size of EXPECTED, 1 if refused
  } rows[] = {
    { "distance 1, length 258 after a literal", zlib_wrap (fixed_run_block (), run), run },
    { "dynamic block with 9-bit codes", zlib_wrap (dyn_ok, "x"), "x" },
    { "distance symbol 0 with a 1-bit code", zlib_wrap (dyn_match, "aaaa"), "aaaa" },
    { "stored block", zlib_wrap (stored_ok.bytes, "abc"), "abc" },
    { "stored NLEN not the complement of LEN", zlib_wrap (stored_bad.bytes, "abc"), "" },
    { "a stored block one longer than the room left",
      zlib_wrap (stored_ok.bytes, "abc"), "", 2 },
    { "a stored block header cut inside NLEN",
      std::string ("\x78\x01\x01\x03\x00\xfc", 6), "", 3 },
    { "a stored block longer than the stream",
      std::string ("\x78\x01", 2) + stored_short.bytes, "", 4 },
    { "a distance reaching the first byte written",
      zlib_wrap (fixed_match_block ("ab", 3, 2), "ababa"), "ababa" },
    { "a distance one past the bytes written",
      zlib_wrap (fixed_match_block ("ab", 3, 3), "ab"), "", 5 },
    { "a match one longer than the room left",
      zlib_wrap (fixed_match_block ("ab", 3, 2), "ababa"), "", 4 },
    { "a literal past the output",
      zlib_wrap (fixed_match_block ("abc", 0, 0), "abc"), "", 2 },
    { "preset dictionary flag",
      zlib_wrap (fixed_run_block (), run, 0x78, flg_for (0x78, 0x20)), "" },
    { "window field of 8",
      zlib_wrap (fixed_run_block (), run, 0x88, flg_for (0x88, 0)), "" },
    { "header check not a multiple of 31",
      zlib_wrap (fixed_run_block (), run, 0x78, 0x02), "" },
    { "compression method 7", zlib_wrap (fixed_run_block (), run, 0x77, flg_for (0x77, 0)), "" },
    { "287 literal/length codes", zlib_wrap (dynamic_block (287, 1, good), "x"), "" },
    { "31 distance codes", zlib_wrap (dynamic_block (257, 31, good), "x"), "" },
    { "repeat code 16 first", zlib_wrap (dynamic_block (257, 1, { { 16, 0 } }), "x"), "" },
    { "no code for the end of block", zlib_wrap (dynamic_block (257, 1, no_eob), "x"), "" },
    { "a repeat one past the last length",
      zlib_wrap (dynamic_block (257, 2, repeat_past, { { 256 + 'x', 9 }, { 0, 1 } }), "x"),
      "" },
    { "run of zeros past the last length",
      zlib_wrap (dynamic_block (257, 1, { { 18, 127 }, { 18, 127 }, { 18, 127 } }), "x"), "" },
    { "block type 3", zlib_wrap (std::string (1, '\x07'), ""), "" },
    { "286 literal/length and 30 distance codes", full_alphabets (286, 30), "x" },
    { "287 literal/length codes, every length given", full_alphabets (287, 30), "" },
    { "31 distance codes, every length given", full_alphabets (257, 31), "" },
    { "a run of zeros ending at the last length", zero_run (11), "x" },
    { "a run of zeros one past the last length", zero_run (10), "" },
    { "a code over full by one at 15 bits",
      zlib_wrap (dynamic_block (257, 1, over_full, { { 0, 1 }, { 1, 1 } }), "x"), "" },
    // Found by a search over the counts of incomplete codes (complete
    // codes of 286 symbols need at most about 400 entries).
    { "a new secondary table at 510 entries",
      secondary_tables ({ 0, 0, 0, 8, 0, 0, 0, 0, 125, 60, 75, 0, 2, 3, 4 }), "x" },
    { "a new secondary table at 512 entries",
      secondary_tables ({ 1, 0, 0, 0, 0, 3, 0, 4, 127, 68, 66, 2, 0, 7, 4 }), "" },
    { "length symbol 286", fixed_length_symbol (286), "", 2 + 258 },
    { "distance symbol 29", far_distance (29), far + far.substr (0, 3) },
    { "distance symbol 30", far_distance (30), "", far.size () + 3 },
    { "two streams in a row", ab + cd, "abcd" },
    { "four bytes after the stream", ab + std::string (4, '\0'), "ab" },
    { "five bytes after the stream", ab + std::string (5, '\0'), "", 2 },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      size_t size = r.out_len     ? r.out_len
                    : r.expected.empty () ? 1
                                          : r.expected.size ();
      std::optional<std::string> got = decode_guarded (inflate_into, r.stream, size);
      if (r.expected.empty ())
        EXPECT_FALSE (got);
      else
        {
          ASSERT_TRUE (got);
          EXPECT_EQ (*got, r.expected);
        }
    }
}

TEST (inflate, round_trips_through_python_zlib)
{
  temp_dir dir ("inflate");
  struct config
  {
    std::string name;
    std::string args; // level, wbits, memlevel, strategy, dict
  };
  std::vector<config> configs;
  for (int level = 0; level <= 9; level++)
    configs.push_back ({ "level " + std::to_string (level),
                         std::to_string (level) + ", 15, 8, 0" });
  for (int wbits = 9; wbits <= 15; wbits++)
    configs.push_back ({ "window " + std::to_string (wbits),
                         "6, " + std::to_string (wbits) + ", 8, 0" });
  const char *strategies[] = { "filtered", "huffman only", "rle", "fixed" };
  for (int s = 1; s <= 4; s++)
    configs.push_back ({ strategies[s - 1], "6, 15, 9, " + std::to_string (s) });

  std::vector<std::pair<std::string, std::string>> samples;
  for (sample_kind kind : { sample_kind::random, sample_kind::repetitive,
                            sample_kind::text, sample_kind::binary })
    for (size_t size : { 0, 1, 300, 70000 })
      samples.push_back ({ std::string (sample_name (kind)) + " "
                             + std::to_string (size),
                           sample (kind, size) });
  samples.push_back ({ "text 3 MiB", sample (sample_kind::text, 3 << 20) });
  samples.push_back ({ "binary 3 MiB", sample (sample_kind::binary, 3 << 20) });

  // One python3 run writes every stream: sample I in config J to I.J.
  std::string script = "import zlib, sys\nconfigs = [";
  for (const config &c : configs)
    script += "(" + c.args + "), ";
  script += "]\nfor i in range(" + std::to_string (samples.size ())
            + "):\n  d = open('%s/%d' % (sys.argv[1], i), 'rb').read()\n"
              "  for j, (l, w, m, s) in enumerate(configs):\n"
              "    if len(d) > 100000 and j not in (1, 6, 9, 15): continue\n"
              "    c = zlib.compressobj(l, zlib.DEFLATED, w, m, s)\n"
              "    open('%s/%d.%d' % (sys.argv[1], i, j), 'wb')"
              ".write(c.compress(d) + c.flush())\n"
              "d = open(sys.argv[1] + '/0', 'rb').read()\n"
              "c = zlib.compressobj(6, zlib.DEFLATED, 31)\n"
              "open(sys.argv[1] + '/gzip', 'wb').write(c.compress(d) + c.flush())\n"
              "c = zlib.compressobj(6, zlib.DEFLATED, 15, 8, 0, b'dictionary')\n"
              "open(sys.argv[1] + '/dict', 'wb').write(c.compress(d) + c.flush())\n";
  for (size_t i = 0; i < samples.size (); i++)
    std::ofstream (dir.root + "/" + std::to_string (i), std::ios::binary)
      << samples[i].second;
  std::ofstream (dir.root + "/script.py") << script;
  if (!tool_works ("python3 -c 1"))
    GTEST_SKIP () << "python3 is needed";
  int status;
  const std::string command = "python3 " + shell_quote (dir.root + "/script.py") + " "
                              + shell_quote (dir.root);
  command_output (command, &status);
  ASSERT_EQ (status, 0) << "the command failed: " << command;

  int checked = 0;
  for (size_t i = 0; i < samples.size (); i++)
    for (size_t j = 0; j < configs.size (); j++)
      {
        std::string stream = slurp (dir.root + "/" + std::to_string (i) + "."
                                    + std::to_string (j));
        if (stream.empty ())
          continue;
        SCOPED_TRACE (samples[i].first + ", " + configs[j].name);
        const std::string &plain = samples[i].second;
        std::optional<std::string> got = inflate (stream, plain.size ());
        ASSERT_TRUE (got);
        EXPECT_TRUE (*got == plain);
        EXPECT_FALSE (inflate (stream, plain.size () + 1));
        if (!plain.empty ())
          EXPECT_FALSE (inflate (stream, plain.size () - 1));
        checked++;
      }
  EXPECT_EQ (checked, 16 * 21 + 2 * 4);

  // The gzip format and preset dictionaries are not zlib streams here.
  const std::string &first = samples[0].second;
  EXPECT_FALSE (inflate (slurp (dir.root + "/gzip"), first.size ()));
  EXPECT_FALSE (inflate (slurp (dir.root + "/dict"), first.size ()));
}

TEST (inflate, damaged_streams_are_refused)
{
  if (!tool_works ("python3 -c 1"))
    GTEST_SKIP () << "python3 is needed";
  temp_dir dir ("inflate-damage");
  int status;
  const std::string command
    = "python3 -c \"import zlib,sys; open(sys.argv[2],'wb').write("
      "zlib.compress(open(sys.argv[1],'rb').read(), 9))\" IN OUT";
  for (sample_kind kind : { sample_kind::text, sample_kind::binary })
    for (size_t size : { 200, 200000 })
      {
        std::string plain = sample (kind, size);
        std::string stream = filter_through (dir, command, plain, &status);
        ASSERT_EQ (status, 0) << "the command failed: " << command;
        SCOPED_TRACE (std::string (sample_name (kind)) + " "
                      + std::to_string (size));
        // The Adler-32 of the section tells a damaged stream.
        expect_damage_refused (zdebug_section (size, stream), plain,
                               unpack_zdebug);
      }
}

TEST (inflate, zdebug_wrapper)
{
  pool_state pool;
  message_log log;
  std::vector<uint16_t> work (zlib_work_table_size / 2);
  const std::string run (259, 'a');
  const std::string zlib = zlib_wrap (fixed_run_block (), run);
  std::string bad_adler = zlib;
  bad_adler.back () ^= 1;

  struct row
  {
    const char *name;
    std::string section;
    bool decoded;
  } rows[] = {
    { "a good section", zdebug_section (259, zlib), true },
    { "11 bytes", zdebug_section (259, zlib).substr (0, 11), false },
    { "another tag", zdebug_section (259, zlib, "ZLIX"), false },
    { "one byte more than the data", zdebug_section (260, zlib), false },
    { "one byte less than the data", zdebug_section (258, zlib), false },
    { "a wrong Adler-32", zdebug_section (259, bad_adler), false },
    { "more than DEFLATE can produce", zdebug_section (1032 * zlib.size (), zlib), false },
    { "a size beyond 32 bits", zdebug_section ((uint64_t (1) << 32) + 259, zlib), false },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      unsigned char *out = reinterpret_cast<unsigned char *> (1);
      size_t out_len = 1;
      EXPECT_EQ (unpack_zdebug_section (
                   pool.get (), reinterpret_cast<const unsigned char *> (r.section.data ()),
                   r.section.size (), work.data (), message_log::record, &log,
                   &out, &out_len),
                 1);
      if (r.decoded)
        {
          ASSERT_NE (out, nullptr);
          EXPECT_EQ (std::string (reinterpret_cast<char *> (out), out_len), run);
          backtrace_free (pool.get (), out, out_len, nullptr, nullptr);
        }
      else
        {
          EXPECT_EQ (out, nullptr);
          EXPECT_EQ (out_len, 0u);
        }
    }
  EXPECT_TRUE (log.seen.empty ());

  // A wrong checksum gives the buffer back: the next block of that size is
  // the same memory.
  std::string s = zdebug_section (259, bad_adler);
  unsigned char *out;
  size_t out_len;
  void *probe = backtrace_alloc (pool.get (), 259, nullptr, nullptr);
  backtrace_free (pool.get (), probe, 259, nullptr, nullptr);
  unpack_zdebug_section (pool.get (), reinterpret_cast<const unsigned char *> (s.data ()),
                         s.size (), work.data (), nullptr, nullptr, &out, &out_len);
  EXPECT_EQ (backtrace_alloc (pool.get (), 259, nullptr, nullptr), probe);

  // An empty section asks the pool for nothing.
  std::string empty = zdebug_section (0, zlib_wrap (std::string ("\x03\x00", 2), ""));
  pool_state fresh;
  EXPECT_EQ (unpack_zdebug_section (fresh.get (),
                                    reinterpret_cast<const unsigned char *> (empty.data ()),
                                    empty.size (), work.data (), nullptr, nullptr,
                                    &out, &out_len),
             1);
  EXPECT_NE (out, nullptr);
  EXPECT_EQ (out_len, 0u);
  EXPECT_EQ (fresh.ctx.free_list, nullptr);

  // The stand-alone entry brings its own work table.
  s = zdebug_section (259, zlib);
  EXPECT_EQ (standalone_unpack_zdebug (pool.get (),
                                       reinterpret_cast<const unsigned char *> (s.data ()),
                                       s.size (), nullptr, nullptr, &out, &out_len),
             1);
  ASSERT_EQ (out_len, 259u);
  EXPECT_EQ (std::string (reinterpret_cast<char *> (out), out_len), run);
}

namespace {

// The sections of an ELF64 file by name.
std::map<std::string, std::pair<std::string, uint64_t>>
elf_sections (const std::string &file)
{
  std::map<std::string, std::pair<std::string, uint64_t>> result;
  if (file.size () < sizeof (Elf64_Ehdr))
    return result;
  Elf64_Ehdr eh;
  memcpy (&eh, file.data (), sizeof eh);
  auto header = [&] (int i) {
    Elf64_Shdr sh;
    memcpy (&sh, file.data () + eh.e_shoff + i * sizeof sh, sizeof sh);
    return sh;
  };
  Elf64_Shdr names = header (eh.e_shstrndx);
  for (int i = 1; i < eh.e_shnum; i++)
    {
      Elf64_Shdr sh = header (i);
      if (sh.sh_type == SHT_NOBITS)
        continue;
      result[file.data () + names.sh_offset + sh.sh_name]
        = { file.substr (sh.sh_offset, sh.sh_size), sh.sh_flags };
    }
  return result;
}

} // namespace

TEST (inflate, sections_llvm_objcopy_compresses)
{
  if (!tool_works ("clang --version") || !tool_works ("llvm-objcopy --version"))
    GTEST_SKIP () << "clang and llvm-objcopy are needed";
  temp_dir dir ("inflate-objcopy");
  std::ofstream (dir.root + "/t.c")
    << "struct point { int x, y; };\n"
       "static int twice (int v) { return 2 * v; }\n"
       "int sum (struct point *p, int n) {\n"
       "  int s = 0;\n"
       "  for (int i = 0; i < n; i++) s += twice (p[i].x) + p[i].y;\n"
       "  return s;\n"
       "}\n";
  std::string o = dir.root + "/t.o";
  ASSERT_TRUE (tool_works ("clang -g -O1 -c " + shell_quote (dir.root + "/t.c") + " -o "
                           + shell_quote (o)));
  ASSERT_TRUE (tool_works ("llvm-objcopy --compress-debug-sections=zlib-gnu "
                           + shell_quote (o) + " " + shell_quote (o + ".gnu")));
  ASSERT_TRUE (tool_works ("llvm-objcopy --compress-debug-sections=zlib "
                           + shell_quote (o) + " " + shell_quote (o + ".z")));
  auto plain = elf_sections (slurp (o));
  auto gnu = elf_sections (slurp (o + ".gnu"));
  auto z = elf_sections (slurp (o + ".z"));

  pool_state pool;
  std::vector<uint16_t> work (zlib_work_table_size / 2);
  int seen = 0;
  for (const auto &[name, contents] : gnu)
    {
      if (name.compare (0, 8, ".zdebug_") != 0)
        continue;
      SCOPED_TRACE (name);
      const std::string &expected = plain[".debug_" + name.substr (8)].first;
      unsigned char *out;
      size_t out_len;
      ASSERT_EQ (unpack_zdebug_section (
                   pool.get (), reinterpret_cast<const unsigned char *> (contents.first.data ()),
                   contents.first.size (), work.data (), nullptr, nullptr, &out, &out_len),
                 1);
      ASSERT_NE (out, nullptr);
      EXPECT_TRUE (std::string (reinterpret_cast<char *> (out), out_len) == expected);
      seen++;
    }
  for (const auto &[name, contents] : z)
    {
      if (!(contents.second & SHF_COMPRESSED))
        continue;
      SCOPED_TRACE (name);
      Elf64_Chdr ch;
      memcpy (&ch, contents.first.data (), sizeof ch);
      ASSERT_EQ (ch.ch_type, ELFCOMPRESS_ZLIB);
      std::optional<std::string> got
        = inflate (contents.first.substr (sizeof ch), ch.ch_size);
      ASSERT_TRUE (got);
      EXPECT_TRUE (*got == plain[name].first);
      seen++;
    }
  // Both styles compress at least the info, abbreviation and line tables.
  EXPECT_GE (seen, 6);
}
