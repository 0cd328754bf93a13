// Looking up option texts in the generated table: the binary search that
// the byte order allows against a linear scan of the rows.  Both sides find
// every row's text once; the ratio binary / linear is reported.

#include "opts.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

namespace {

typedef std::chrono::steady_clock clock_type;

unsigned int
binary_lookup (const char *text)
{
  unsigned int lo = 0, hi = cl_options_count;
  while (lo < hi)
    {
      unsigned int mid = (lo + hi) / 2;
      int cmp = strcmp (cl_options[mid].option_text, text);
      if (cmp == 0)
        return mid;
      if (cmp < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
  return OPTCODE_UNKNOWN;
}

unsigned int
linear_lookup (const char *text)
{
  for (unsigned int i = 0; i < cl_options_count; ++i)
    if (strcmp (cl_options[i].option_text, text) == 0)
      return i;
  return OPTCODE_UNKNOWN;
}

template<typename F>
double
time_all (F lookup)
{
  clock_type::time_point start = clock_type::now ();
  unsigned int sum = 0;
  for (unsigned int i = 0; i < cl_options_count; ++i)
    sum += lookup (cl_options[i].option_text);
  benchmark::DoNotOptimize (sum);
  return std::chrono::duration<double> (clock_type::now () - start).count ();
}

void
lookup_every_row (benchmark::State &state)
{
  double binary = 0, linear = 0;
  for (auto _ : state)
    {
      binary += time_all (binary_lookup);
      linear += time_all (linear_lookup);
    }
  state.counters["binary/linear"] = binary / linear;
}

BENCHMARK (lookup_every_row);

}  // namespace

BENCHMARK_MAIN ();
