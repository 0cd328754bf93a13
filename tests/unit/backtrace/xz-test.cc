// The xz and LZMA2 decoder: every file of the .xz/.lzma/.lz test set with
// its outcome, round trips through the xz program and python3's lzma,
// hand-made streams aimed at one check each, and damaged streams.

#include "decoder-kit.h"

#include <filesystem>
#include <map>

namespace {

pool_state &
shared_pool ()
{
  static pool_state pool;
  return pool;
}

std::optional<std::string>
unxz_logged (const std::string &stream, message_log *log)
{
  unsigned char *out = reinterpret_cast<unsigned char *> (1);
  size_t out_len = 1;
  if (!unpack_xz_minidebug (shared_pool ().get (),
                            reinterpret_cast<const unsigned char *> (stream.data ()),
                            stream.size (), message_log::record, log, &out,
                            &out_len))
    return std::nullopt;
  if (!out)
    {
      EXPECT_EQ (out_len, 0u);
      return std::string ();
    }
  std::string got (reinterpret_cast<char *> (out), out_len);
  backtrace_free (shared_pool ().get (), out, out_len, nullptr, nullptr);
  return got;
}

std::optional<std::string>
unxz (const std::string &stream, size_t)
{
  message_log log;
  std::optional<std::string> got = unxz_logged (stream, &log);
  EXPECT_TRUE (log.seen.empty ());
  return got;
}

std::string
le32 (uint32_t v)
{
  std::string s;
  for (int i = 0; i < 4; i++)
    s += static_cast<char> (v >> (8 * i));
  return s;
}

std::string
vli (uint64_t v)
{
  std::string s;
  while (v >= 0x80)
    {
      s += static_cast<char> (0x80 | (v & 0x7f));
      v >>= 7;
    }
  return s + static_cast<char> (v);
}

uint32_t
crc32_of (const std::string &s)
{
  return backtrace_crc32 (0, reinterpret_cast<const unsigned char *> (s.data ()),
                          s.size ());
}

void
pad4 (std::string &s, size_t from = 0)
{
  while ((s.size () - from) % 4)
    s += '\0';
}

// The fields of a one-block stream that a test may get wrong on purpose.
struct xz_fields
{
  std::string chunks; // LZMA2 data with its end byte
  std::string plain;  // what the chunks unpack to
  unsigned check = 0;
  unsigned char dict = 0; // dictionary-size code of the filter
  uint64_t index_size_delta = 0;
  bool header_sizes = false;
  uint64_t header_uncompressed_delta = 0;
  std::string index_unpadded_vli; // empty: the minimal one
};

std::string
xz_stream (const xz_fields &p)
{
  std::string flags ({ '\0', static_cast<char> (p.check) });
  std::string s = std::string ("\xfd" "7zXZ", 5) + '\0' + flags + le32 (crc32_of (flags));

  std::string header ("\0", 1);
  header += static_cast<char> (p.header_sizes ? 0xc0 : 0);
  if (p.header_sizes)
    header += vli (p.chunks.size ())
              + vli (p.plain.size () + p.header_uncompressed_delta);
  header += std::string ("\x21\x01", 2) + static_cast<char> (p.dict);
  pad4 (header);
  header[0] = static_cast<char> ((header.size () + 4) / 4 - 1);
  header += le32 (crc32_of (header));

  std::string block = header + p.chunks;
  pad4 (block);
  if (p.check == 1)
    block += le32 (crc32_of (p.plain));
  else if (p.check == 4)
    {
      uint64_t c = backtrace_crc64 (0, reinterpret_cast<const unsigned char *> (p.plain.data ()),
                                    p.plain.size ());
      block += le32 (static_cast<uint32_t> (c)) + le32 (static_cast<uint32_t> (c >> 32));
    }
  size_t unpadded = header.size () + p.chunks.size () + (p.check == 1 ? 4 : p.check == 4 ? 8 : 0);
  s += block;

  std::string index ("\0\x01", 2);
  index += p.index_unpadded_vli.empty () ? vli (unpadded) : p.index_unpadded_vli;
  index += vli (p.plain.size () + p.index_size_delta);
  pad4 (index);
  index += le32 (crc32_of (index));
  s += index;

  std::string footer = le32 (static_cast<uint32_t> (index.size () / 4 - 1)) + flags;
  return s + le32 (crc32_of (footer)) + footer + "YZ";
}

// LZMA2 chunks of PLAIN from python3's lzma, with ARGS in the filter;
// none, with a failure naming the command, when python3 fails.
std::optional<std::string>
python_lzma2 (const std::string &plain, const std::string &args)
{
  temp_dir dir ("xz-raw");
  int status;
  const std::string command
    = "python3 -c \"import lzma,sys; open(sys.argv[2],'wb').write(lzma.compress("
      "open(sys.argv[1],'rb').read(), format=lzma.FORMAT_RAW, filters=[dict(id="
      "lzma.FILTER_LZMA2"
      + args + ")]))\" IN OUT";
  std::string raw = filter_through (dir, command, plain, &status);
  EXPECT_EQ (status, 0) << "the command failed: " << command;
  if (status != 0)
    return std::nullopt;
  return raw;
}

} // namespace

// The test set's good files hold one of three texts; what each decodes to
// is pinned here rather than asked of the installed xz, whose versions
// may differ on such hand-made files.
const char lorem_ipsum[]
  = "Lorem ipsum dolor sit amet, consectetur adipisicing \n"
    "elit, sed do eiusmod tempor incididunt ut \n"
    "labore et dolore magna aliqua. Ut enim \n"
    "ad minim veniam, quis nostrud exercitation ullamco \n"
    "laboris nisi ut aliquip ex ea commodo \n"
    "consequat. Duis aute irure dolor in reprehenderit \n"
    "in voluptate velit esse cillum dolore eu \n"
    "fugiat nulla pariatur. Excepteur sint occaecat cupidatat \n"
    "non proident, sunt in culpa qui officia \n"
    "deserunt mollit anim id est laborum. \n";

TEST (xz, test_set_files)
{
  // Every file of the set, with why it is refused; the rest decode.
  const std::map<std::string, const char *> refused = {
    { "good-0pad-empty.xz", "stream padding" },
    { "good-0cat-empty.xz", "two streams" },
    { "good-0catpad-empty.xz", "two streams with padding" },
    { "good-1-check-sha256.xz", "SHA-256 check" },
    { "good-2-lzma2.xz", "two blocks" },
    { "good-1-delta-lzma2.tiff.xz", "delta filter" },
    { "good-1-3delta-lzma2.xz", "delta filters" },
    { "good-1-arm64-lzma2-1.xz", "ARM64 filter" },
    { "good-1-arm64-lzma2-2.xz", "ARM64 filter" },
    { "good-1-empty-bcj-lzma2.xz", "PowerPC filter" },
    { "good-known_size-with_eopm.lzma", ".lzma format" },
    { "good-known_size-without_eopm.lzma", ".lzma format" },
    { "good-unknown_size-with_eopm.lzma", ".lzma format" },
    { "good-1-v0.lz", ".lz format" },
    { "good-1-v0-trailing-1.lz", ".lz format" },
    { "good-1-v1.lz", ".lz format" },
    { "good-1-v1-trailing-1.lz", ".lz format" },
    { "good-1-v1-trailing-2.lz", ".lz format" },
    { "good-2-v0-v1.lz", ".lz format" },
    { "good-2-v1-v0.lz", ".lz format" },
    { "good-2-v1-v1.lz", ".lz format" },
  };
  const std::string hello = "Hello\nWorld!\n";
  const std::map<std::string, std::string> decoded = {
    { "good-0-empty.xz", "" },
    { "good-1-check-none.xz", hello },
    { "good-1-check-crc32.xz", hello },
    { "good-1-check-crc64.xz", hello },
    { "good-1-block_header-1.xz", hello },
    { "good-1-block_header-2.xz", hello },
    { "good-1-block_header-3.xz", hello },
    { "good-1-lzma2-1.xz", lorem_ipsum },
    { "good-1-lzma2-2.xz", lorem_ipsum },
    { "good-1-lzma2-3.xz", lorem_ipsum },
    { "good-1-lzma2-4.xz", lorem_ipsum },
    { "good-1-lzma2-5.xz", "" },
  };
  std::string dir = std::string (ZAF_FIXTURES) + "/xz";
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator (dir))
    {
      std::string name = entry.path ().filename ();
      if (name == "README")
        continue;
      files++;
      SCOPED_TRACE (name);
      std::optional<std::string> got = unxz (slurp (entry.path ()), 0);
      auto content = decoded.find (name);
      if (content == decoded.end ())
        {
          // Bad and unsupported files need no reason: their names say it.
          EXPECT_TRUE (name.rfind ("good-", 0) != 0 || refused.count (name))
            << "no outcome for this file";
          EXPECT_FALSE (got) << (refused.count (name) ? refused.at (name) : "");
          continue;
        }
      ASSERT_TRUE (got);
      EXPECT_EQ (*got, content->second);
    }
  EXPECT_EQ (files, 97);
}

TEST (xz, round_trips_through_xz_and_python_lzma)
{
  if (!tool_works ("xz --version"))
    GTEST_SKIP () << "xz is needed";
  temp_dir dir ("xz");
  round_trip_samples all;
  const auto &samples = all.named;
  const size_t small_samples = all.small;
  for (const auto &[name, data] : samples)
    std::ofstream (dir.root + "/" + name, std::ios::binary) << data;

  struct config
  {
    std::string command; // with IN and OUT
    bool large;
    bool refused;
  };
  std::vector<config> configs;
  for (int preset = 0; preset <= 9; preset++)
    configs.push_back ({ "xz -T1 -c -" + std::to_string (preset) + " --check=crc64 IN > OUT",
                         preset == 0 || preset == 6, false });
  configs.push_back ({ "xz -T1 -c -6e --check=crc64 IN > OUT", true, false });
  configs.push_back ({ "xz -T1 -c -9e --check=crc32 IN > OUT", false, false });
  configs.push_back ({ "xz -T1 -c -2 --check=none IN > OUT", true, false });
  configs.push_back ({ "xz -T1 -c -6 --check=crc32 IN > OUT", false, false });
  configs.push_back ({ "xz -T1 -c -6 --check=sha256 IN > OUT", false, true });
  // python3's lzma writes every sample in every filter variant in one run:
  // sample NAME with variant J to NAME.J.
  const char *const lzma_filters[] = {
    "lc=0, lp=0, pb=0", "lc=4, lp=0, pb=4", "lc=0, lp=4, pb=0",
    "lc=1, lp=3, pb=1", "lc=2, lp=2, pb=3", "dict_size=4096",
  };
  std::string script = "import lzma, sys\nvariants = [";
  for (const char *f : lzma_filters)
    script += std::string ("dict(id=lzma.FILTER_LZMA2, ") + f + "), ";
  script += "]\nfor name in sys.argv[2:]:\n"
            "  d = open(name, 'rb').read()\n"
            "  for j, f in enumerate(variants):\n"
            "    open('%s.%d' % (name, j), 'wb').write(lzma.compress(d, "
            "check=lzma.CHECK_CRC64, filters=[f]))\n";
  std::ofstream (dir.root + "/script.py") << script;
  std::string names;
  for (size_t i = 0; i < small_samples; i++)
    names += " " + shell_quote (dir.root + "/" + samples[i].first);
  int status;
  command_output ("python3 " + shell_quote (dir.root + "/script.py") + " x" + names,
                  &status);
  ASSERT_EQ (status, 0);
  for (size_t j = 0; j < sizeof lzma_filters / sizeof lzma_filters[0]; j++)
    configs.push_back ({ "cp IN." + std::to_string (j) + " OUT # "
                           + lzma_filters[j], false, false });

  for (const config &c : configs)
    {
      SCOPED_TRACE (c.command);
      for (size_t i = 0; i < samples.size (); i++)
        {
          if (i >= small_samples && !c.large)
            continue;
          SCOPED_TRACE (samples[i].first);
          std::string in = dir.root + "/" + samples[i].first;
          std::string out = in + ".xz";
          std::string command = c.command;
          substitute_placeholders (command, in, out);
          int status;
          command_output (command, &status);
          ASSERT_EQ (status, 0);
          std::optional<std::string> got = unxz (slurp (out), 0);
          if (c.refused)
            EXPECT_FALSE (got);
          else
            {
              ASSERT_TRUE (got);
              EXPECT_TRUE (*got == samples[i].second);
            }
        }
    }
}

TEST (xz, hand_made_streams)
{
  xz_fields base;
  base.plain = "hello, world";
  base.chunks = std::string ("\x01\x00\x04", 3) + "hello" + std::string ("\x02\x00\x06", 3)
                + ", world" + std::string (1, '\0');
  base.check = 1;

  // LZMA chunks from python3, of data that repeats at 40000 bytes.
  std::string far = sample (sample_kind::random, 40000);
  far += far;
  if (!tool_works ("python3 -c 1"))
    GTEST_SKIP () << "python3 is needed";
  std::optional<std::string> lzma = python_lzma2 (far, ", dict_size=1<<20");
  ASSERT_TRUE (lzma);
  xz_fields compressed;
  compressed.plain = far;
  compressed.chunks = *lzma;
  // Dictionary size code D: (2 | (D & 1)) << (D / 2 + 11); 16 gives 1 MiB.
  compressed.dict = 16;

  // LZMA chunks of one range-coded symbol sequence each (a dictionary
  // reset, lc 3, lp 0, pb 2), ending with the end byte and unchecked, so
  // that only the decoder refuses them.
  auto coded = [] (const char *hex, const char *plain) {
    xz_fields p;
    p.chunks = from_hex (hex);
    p.plain = plain;
    return p;
  };
  // "a", then a match of 2 at distance 1.
  const xz_fields aaa = coded ("e0000200065d0030bffc00000000", "aaa");
  // The same at distance 2, one past the bytes written.
  const xz_fields one_past = coded ("e0000200065d0030c00400000000", "aaa");
  // "a", then a short rep (one byte at the last distance, 1).
  const xz_fields short_rep = coded ("e0000100055d0030dffc000000", "aa");
  // A short rep as the first symbol.
  const xz_fields short_rep_first = coded ("e0000000045d00bffffc0000", "a");

  // Random data repeated once at 32 KiB, and one byte farther.
  xz_fields at_32k, past_32k;
  for (xz_fields *p : { &at_32k, &past_32k })
    {
      std::string head = sample (sample_kind::random, p == &at_32k ? 32768 : 32769);
      p->plain = head + head.substr (0, 1000);
      std::optional<std::string> chunks
        = python_lzma2 (p->plain, ", dict_size=1<<20");
      ASSERT_TRUE (chunks);
      p->chunks = *chunks;
      // A dictionary of 32 KiB.
      p->dict = 6;
    }

  struct row
  {
    const char *name;
    xz_fields fields;
    bool decoded;
  };
  std::vector<row> rows;
  auto with = [&] (const char *name, const xz_fields &from, bool decoded, auto change) {
    xz_fields p = from;
    change (p);
    rows.push_back ({ name, p, decoded });
  };
  with ("two uncompressed chunks", base, true, [] (xz_fields &) {});
  with ("sizes in the block header", base, true, [] (xz_fields &p) { p.header_sizes = true; });
  with ("CRC-64", base, true, [] (xz_fields &p) { p.check = 4; });
  with ("no check", base, true, [] (xz_fields &p) { p.check = 0; });
  with ("LZMA chunks", compressed, true, [] (xz_fields &) {});
  with ("the first chunk keeps the dictionary", base, false,
        [] (xz_fields &p) { p.chunks[0] = 2; });
  with ("the index one byte larger than the chunks", base, false,
        [] (xz_fields &p) { p.index_size_delta = 1; });
  with ("the index one byte smaller than the chunks", base, false,
        [] (xz_fields &p) { p.index_size_delta = uint64_t (0) - 1; });
  with ("the index 2^40 larger than the chunks", base, false,
        [] (xz_fields &p) { p.index_size_delta = uint64_t (1) << 40; });
  with ("the block header's uncompressed size differs", base, false, [] (xz_fields &p) {
    p.header_sizes = true;
    p.header_uncompressed_delta = 1;
  });
  with ("a non-minimal integer in the index", base, false, [] (xz_fields &p) {
    p.index_unpadded_vli = std::string ("\xa8\x00", 2);
    p.index_unpadded_vli[0] = static_cast<char> (0x80 | 40);
  });
  with ("a reserved control byte", base, false, [] (xz_fields &p) { p.chunks[8] = 3; });
  with ("the check type 2", base, false, [] (xz_fields &p) { p.check = 2; });
  with ("a dictionary of 4 KiB under matches 40000 bytes back", compressed, false,
        [] (xz_fields &p) { p.dict = 0; });
  with ("a match reaching the first byte", aaa, true, [] (xz_fields &) {});
  with ("a match one past the first byte", one_past, false, [] (xz_fields &) {});
  with ("a short rep after a byte", short_rep, true, [] (xz_fields &) {});
  with ("a short rep before any byte", short_rep_first, false, [] (xz_fields &) {});
  with ("matches 32 KiB back in a dictionary of 32 KiB", at_32k, true,
        [] (xz_fields &) {});
  with ("matches one byte beyond a dictionary of 32 KiB", past_32k, false,
        [] (xz_fields &) {});
  with ("a dictionary code of 40", compressed, true, [] (xz_fields &p) { p.dict = 40; });
  with ("a dictionary code of 41", compressed, false, [] (xz_fields &p) { p.dict = 41; });
  with ("a match one past the chunk's end", aaa, false, [] (xz_fields &p) {
    // The same symbols in a chunk stated to unpack to two bytes.
    p.chunks[2] = 1;
    p.plain = "aa";
  });
  with ("properties 225", compressed, false, [] (xz_fields &p) { p.chunks[5] = char (225); p.check = 0; });
  // A literal at the first byte and a match from it take the same
  // probabilities for every lc, lp and pb: only the properties' limit
  // refuses them.
  with ("properties 216 (pb 4, lp 4, lc 0)", aaa, true,
        [] (xz_fields &p) { p.chunks[5] = char (216); });
  with ("properties 225 (pb 5, lp 0, lc 0)", aaa, false,
        [] (xz_fields &p) { p.chunks[5] = char (225); });
  with ("a ten-byte integer in the index", base, false, [] (xz_fields &p) {
    // Nine bytes of 7 bits hold the size; the tenth adds only bits past 64.
    uint64_t unpadded = static_cast<unsigned char> (xz_stream (p)[12]) * 4 + 4 + p.chunks.size () + 4;
    p.index_unpadded_vli.clear ();
    for (int i = 0; i < 9; i++)
      p.index_unpadded_vli += static_cast<char> (0x80 | ((unpadded >> (7 * i)) & 0x7f));
    p.index_unpadded_vli += '\x02';
  });
  with ("lc 4 with lp 1", compressed, false, [] (xz_fields &p) { p.chunks[5] = 13; p.check = 0; });
  with ("an LZMA chunk one byte short of its packed size", compressed, false, [] (xz_fields &p) {
    // Drop the chunk's last byte and state one byte fewer.
    size_t packed = ((static_cast<unsigned char> (p.chunks[3]) << 8)
                     | static_cast<unsigned char> (p.chunks[4])) + 1;
    p.chunks.erase (6 + packed - 1, 1);
    packed -= 2;
    p.chunks[3] = static_cast<char> (packed >> 8);
    p.chunks[4] = static_cast<char> (packed);
  });

  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      message_log log;
      std::optional<std::string> got = unxz_logged (xz_stream (r.fields), &log);
      EXPECT_TRUE (log.seen.empty ());
      if (r.decoded)
        {
          ASSERT_TRUE (got);
          EXPECT_TRUE (*got == r.fields.plain);
        }
      else
        EXPECT_FALSE (got);
    }

  // The shortest stream is a header and a footer of 12 bytes each.  One of
  // 23 bytes whose footer begins on the header's last byte, with both CRCs
  // right, is refused before its index is looked for: the index would start
  // before the data, where a fenced page lies.
  {
    const std::string flags ("\0\x01", 2);
    const uint32_t header_crc = crc32_of (flags);
    std::string footer;
    for (uint32_t backward = 2; footer.empty () && backward < 4096 / 4 - 3; backward++)
      if ((crc32_of (le32 (backward) + flags) & 0xff) == header_crc >> 24)
        footer = le32 (crc32_of (le32 (backward) + flags)) + le32 (backward) + flags + "YZ";
    ASSERT_FALSE (footer.empty ());
    std::string s = std::string ("\xfd" "7zXZ", 5) + '\0' + flags + le32 (header_crc)
                    + footer.substr (1);
    ASSERT_EQ (s.size (), 23u);
    fenced_copy in (s, false);
    ASSERT_TRUE (in.data);
    unsigned char *out;
    size_t out_len;
    EXPECT_EQ (unpack_xz_minidebug (shared_pool ().get (), in.data, s.size (), nullptr,
                                    nullptr, &out, &out_len),
               0);
  }

  // A size the data cannot produce asks the pool for nothing.
  pool_state fresh;
  xz_fields huge = base;
  huge.index_size_delta = uint64_t (1) << 40;
  std::string s = xz_stream (huge);
  unsigned char *out;
  size_t out_len;
  EXPECT_EQ (unpack_xz_minidebug (fresh.get (), reinterpret_cast<const unsigned char *> (s.data ()),
                                  s.size (), nullptr, nullptr, &out, &out_len),
             0);
  EXPECT_EQ (fresh.ctx.free_list, nullptr);
}

TEST (xz, damaged_streams_are_refused)
{
  if (!tool_works ("xz --version"))
    GTEST_SKIP () << "xz is needed";
  temp_dir dir ("xz-damage");
  for (const char *check : { "crc32", "crc64" })
    for (sample_kind kind : { sample_kind::text, sample_kind::binary })
      for (size_t size : { 200, 200000 })
        {
          SCOPED_TRACE (std::string (check) + " " + sample_name (kind) + " "
                        + std::to_string (size));
          std::string plain = sample (kind, size);
          int status;
          std::string stream = filter_through (
            dir, std::string ("xz -T1 -c -6 --check=") + check + " IN > OUT", plain, &status);
          ASSERT_EQ (status, 0);
          expect_damage_refused (stream, plain, unxz);
        }
}
