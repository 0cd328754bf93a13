// Decode throughput of the backtrace library's decoders against their
// peers on the same data in memory, in the same run: python3's zlib and
// lzma modules and libzstd through ctypes.  The peers' best times come
// from one python3 run; the figure of interest is each ratio counter
// (peer time over ours: above 1, ours is faster).

#include "backtrace/internal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// 4 MiB of debug-like data: words and records of small integers.
std::string
make_plain ()
{
  static const char *const words[]
    = { "the ",   "debug ",  "line ",   "unit ", "section ", "address ",
        "frame ", "symbol ", "table\n", "of ",   "zaf ",     "inline " };
  std::string s;
  uint32_t x = 7;
  while (s.size () < (4u << 20))
    {
      // The fixed seed and wrapping 32-bit arithmetic give the same data in every run.
      x = x * 1103515245 + 12345;
      // The top four bits range over 0 to 15, so about ten steps in sixteen add a word and the
      // rest a binary record. The first step makes x 3429651764, whose top bits are 12: a record.
      if ((x >> 28) < 10)
        s += words[(x >> 8) % 12];
      else
        {
          // A small number below 64, then a multiple of 4 below 16384 added to 0x400000. The first
          // x gives 19 and 0x400000 + 3157 * 4 = 0x403154.
          uint32_t rec[2] = { (x >> 4) % 64, 0x400000 + ((x >> 8) % 4096) * 4 };
          s.append (reinterpret_cast<const char *> (rec), sizeof rec);
        }
    }
  // The last piece may carry the size up to seven bytes past 4 MiB, so users of the data take its
  // length from size ().
  return s;
}

// The plain data, its three compressed forms and the peers' best seconds. The figures are
// meaningful only when ok is true.
struct setup
{
  std::string plain;
  std::string zlib, zstd, xz;
  double zlib_peer = 0, zstd_peer = 0, xz_peer = 0;
  bool ok = false;
};

std::string
slurp_file (const std::string &name)
{
  // A file that cannot be opened yields an empty string, not an error.
  std::ifstream in (name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf ();
  return s.str ();
}

const setup &
data ()
{
  // Built on the first call and shared by all three benchmarks. Each calls data before its timing
  // loop, so the set-up cost stays out of the figures.
  static setup *built = [] {
    setup *s = new setup;
    s->plain = make_plain ();
    char dir[] = "/tmp/decoders-bench-XXXXXX";
    if (!mkdtemp (dir))
      return s;
    std::string d = dir;
    // The temporary stream closes at the end of the statement, so the file is complete before
    // python3 reads it.
    std::ofstream (d + "/plain", std::ios::binary) << s->plain;
    // The script compresses the plain data itself and leaves the results in the directory, so both
    // sides decode the same bytes. It prints its times in the order zlib, zstd, xz, which the
    // fscanf below relies on. A missing zstd program or library raises an exception and so a
    // non-zero exit.
    std::ofstream (d + "/peers.py")
      << "import ctypes, lzma, sys, time, zlib, subprocess\n"
         "d = sys.argv[1]\n"
         "plain = open(d + '/plain', 'rb').read()\n"
         "open(d + '/z', 'wb').write(zlib.compress(plain, 6))\n"
         "open(d + '/xz', 'wb').write(lzma.compress(plain, preset=6,"
         " check=lzma.CHECK_CRC64))\n"
         "subprocess.run(['zstd', '-q', '-f', '-3', d + '/plain', '-o',"
         " d + '/zst'], check=True)\n"
         "def best(fn, n):\n"
         "  t = []\n"
         "  for _ in range(n):\n"
         "    a = time.perf_counter(); fn(); t.append(time.perf_counter() - a)\n"
         "  return min(t)\n"
         "z = open(d + '/z', 'rb').read()\n"
         "x = open(d + '/xz', 'rb').read()\n"
         "f = open(d + '/zst', 'rb').read()\n"
         "lib = ctypes.CDLL('libzstd.so.1')\n"
         "lib.ZSTD_decompress.restype = ctypes.c_size_t\n"
         "out = ctypes.create_string_buffer(len(plain))\n"
         "def unzstd():\n"
         "  r = lib.ZSTD_decompress(out, ctypes.c_size_t(len(plain)), f,"
         " ctypes.c_size_t(len(f)))\n"
         "  assert r == len(plain)\n"
         "print(best(lambda: zlib.decompress(z), 20))\n"
         "print(best(unzstd, 40))\n"
         "print(best(lambda: lzma.decompress(x), 10))\n";
    std::string cmd = "python3 " + d + "/peers.py " + d;
    FILE *p = popen (cmd.c_str (), "r");
    if (p)
      {
        int got = fscanf (p, "%lf %lf %lf", &s->zlib_peer, &s->zstd_peer,
                          &s->xz_peer);
        // pclose stands first so that the pipe is closed whatever was read. Success needs both a
        // zero exit status and all three numbers.
        s->ok = pclose (p) == 0 && got == 3;
      }
    // These must be read before the directory is removed below.
    s->zlib = slurp_file (d + "/z");
    s->zstd = slurp_file (d + "/zst");
    s->xz = slurp_file (d + "/xz");
    std::string rm = "rm -rf " + d;
    if (system (rm.c_str ()) != 0)
      s->ok = false;
    return s;
  }();
  return *built;
}

const unsigned char *
bytes (const std::string &s)
{
  return reinterpret_cast<const unsigned char *> (s.data ());
}

// Runs DECODE for the benchmark's iterations, then reports the throughput
// and PEER_SECONDS over our best time (the peers' figures are best times
// too, so that other load on the machine skews neither side).
template <typename fn>
void
measure (benchmark::State &state, double peer_seconds, fn decode)
{
  const setup &s = data ();
  // Checked before the loop, so no decoder runs on incomplete input.
  if (!s.ok)
    {
      state.SkipWithError ("python3, zstd or libzstd missing");
      return;
    }
  double best = 1e9;
  using clock = std::chrono::steady_clock;
  for (auto _ : state)
    {
      auto a = clock::now ();
      // The clock is read again only after DECODE succeeds; a failure ends the benchmark without a
      // ratio.
      if (!decode ())
        {
          state.SkipWithError ("decoding failed");
          return;
        }
      double seconds
        = std::chrono::duration<double> (clock::now () - a).count ();
      best = seconds < best ? seconds : best;
    }
  // Throughput counts decompressed bytes, not the compressed input.
  state.SetBytesProcessed (state.iterations () * s.plain.size ());
  state.counters["peer_over_ours"] = peer_seconds / best;
}

void
inflate (benchmark::State &state)
{
  const setup &s = data ();
  // The size is halved for two-byte elements, so the table takes zlib_work_table_size bytes. It
  // and the output buffer are allocated once, outside the timing.
  std::vector<uint16_t> work (zlib_work_table_size / 2);
  std::vector<unsigned char> out (s.plain.size ());
  measure (state, s.zlib_peer, [&] {
    return inflate_to_buffer (bytes (s.zlib), s.zlib.size (), work.data (),
                              out.data (), out.size ());
  });
}
BENCHMARK (inflate)->Unit (benchmark::kMillisecond);

void
zstd (benchmark::State &state)
{
  const setup &s = data ();
  std::vector<unsigned char> work (zstd_work_table_size);
  // Exactly as long as the plain data, which is the length the decoder is given.
  std::vector<unsigned char> out (s.plain.size ());
  measure (state, s.zstd_peer, [&] {
    return zstd_frame_to_buffer (bytes (s.zstd), s.zstd.size (), work.data (),
                                 out.data (), out.size ());
  });
}
BENCHMARK (zstd)->Unit (benchmark::kMillisecond);

void
xz (benchmark::State &state)
{
  const setup &s = data ();
  backtrace_context ctx{};
  measure (state, s.xz_peer, [&] {
    unsigned char *out;
    size_t out_len;
    // Unlike the other two decoders, this one hands back a buffer of its own, so each iteration
    // must free it; that allocation and release are part of the measured time.
    if (!unpack_xz_minidebug (&ctx, bytes (s.xz), s.xz.size (), nullptr,
                              nullptr, &out, &out_len))
      return false;
    backtrace_free (&ctx, out, out_len, nullptr, nullptr);
    return true;
  });
}
BENCHMARK (xz)->Unit (benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN ();
