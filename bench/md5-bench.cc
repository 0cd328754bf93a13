// MD5 throughput over 1 MiB in memory against OpenSSL's MD5 in the same
// run.  The figure of interest is the ratio counter (above 1: ours is
// faster).

#include "utility/md5.h"

#include <benchmark/benchmark.h>

#ifdef ZAF_HAVE_LIBCRYPTO
#include <openssl/evp.h>
#endif

#include <chrono>
#include <cstdint>
#include <string>

namespace {

// Builds the input on the first call and returns the same string afterwards, so every benchmark
// here hashes identical bytes. The string is never deleted, which keeps the returned reference
// valid until exit.
const std::string &
data ()
{
  static const std::string *built = [] {
    std::string *s = new std::string (1 << 20, '\0');
    uint32_t x = 1;
    for (char &c : *s)
      {
        // Unsigned 32-bit arithmetic wraps, so the sequence is the same in each run. From x = 1
        // the first value is 0x41C67EA6, whose top byte gives 'A'. The top byte is taken because
        // the low bits of such a generator repeat after short periods.
        x = x * 1103515245 + 12345;
        c = static_cast<char> (x >> 24);
      }
    return s;
  }();
  return *built;
}

void
ours (benchmark::State &state)
{
  // Fetched before the loop, so that building the data is not timed.
  const std::string &d = data ();
  unsigned char out[md5_digest_size];
  for (auto _ : state)
    {
      md5_buffer (d.data (), d.size (), out);
      // Makes the digest count as used, or the compiler could drop the hashing.
      benchmark::DoNotOptimize (out);
    }
  state.SetBytesProcessed (state.iterations () * d.size ());
}
BENCHMARK (ours);

#ifdef ZAF_HAVE_LIBCRYPTO
void
peer_digest (const std::string &d, unsigned char *out)
{
  // The null arguments decline the digest's length and select the default implementation.
  EVP_Digest (d.data (), d.size (), out, nullptr, EVP_md5 (), nullptr);
}

void
openssl (benchmark::State &state)
{
  const std::string &d = data ();
  unsigned char out[EVP_MAX_MD_SIZE];
  for (auto _ : state)
    {
      peer_digest (d, out);
      benchmark::DoNotOptimize (out);
    }
  state.SetBytesProcessed (state.iterations () * d.size ());
}
BENCHMARK (openssl);

// OpenSSL's time over ours, alternating the two on the same data.
void
ratio (benchmark::State &state)
{
  const std::string &d = data ();
  unsigned char mine[md5_digest_size];
  unsigned char theirs[EVP_MAX_MD_SIZE];
  double mine_seconds = 0;
  double theirs_seconds = 0;
  using clock = std::chrono::steady_clock;
  for (auto _ : state)
    {
      auto a = clock::now ();
      md5_buffer (d.data (), d.size (), mine);
      benchmark::DoNotOptimize (mine);
      // One reading ends our interval and starts OpenSSL's.
      auto b = clock::now ();
      peer_digest (d, theirs);
      benchmark::DoNotOptimize (theirs);
      auto c = clock::now ();
      mine_seconds += std::chrono::duration<double> (b - a).count ();
      theirs_seconds += std::chrono::duration<double> (c - b).count ();
    }
  // A ratio of summed times: 2 ms against 3 ms gives 1.5.
  state.counters["openssl_over_ours"] = theirs_seconds / mine_seconds;
}
BENCHMARK (ratio);
#endif

} // namespace

BENCHMARK_MAIN ();
