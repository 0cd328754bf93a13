// The timing the benchmarks against clang share: a run of ours and a run
// of clang on the same input in each iteration, and the counters that
// compare them.  "ratio" is our tokens per second over clang's for the
// same tokens: above 1, ours is faster.

#ifndef ZAF_BENCH_VERSUS_CLANG_H
#define ZAF_BENCH_VERSUS_CLANG_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

// Runs OURS, which returns the number of tokens it delivered, and the
// shell command CLANG in each iteration of STATE; without clang only ours
// is timed.
template <typename Run>
void
time_against_clang (benchmark::State &state, const std::string &clang,
                    Run ours)
{
  using clock = std::chrono::steady_clock;
  auto since = [] (clock::time_point start) {
    return std::chrono::duration<double> (clock::now () - start).count ();
  };
  bool have_clang = system ("clang --version >/dev/null 2>&1") == 0;
  double our_time = 0, their_time = 0;
  size_t tokens = 0;
  for (auto _ : state)
    {
      auto start = clock::now ();
      tokens = ours ();
      our_time += since (start);
      if (have_clang)
        {
          start = clock::now ();
          if (system (clang.c_str ()) != 0)
            state.SkipWithError ("clang failed");
          their_time += since (start);
        }
    }
  double n = static_cast<double> (state.iterations ());
  state.counters["tokens"] = static_cast<double> (tokens);
  state.counters["ours_tokens_per_s"]
    = our_time > 0 ? static_cast<double> (tokens) * n / our_time : 0;
  if (have_clang)
    {
      state.counters["clang_tokens_per_s"]
        = their_time > 0 ? static_cast<double> (tokens) * n / their_time : 0;
      state.counters["ratio"] = our_time > 0 ? their_time / our_time : 0;
    }
}

#endif
