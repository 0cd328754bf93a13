// Formatting a typical diagnostic message into the pretty printer, against
// the C library's snprintf of the same text.  The figure to read is the
// ratio_to_snprintf counter.

#include "pretty-print.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

const char pp_format_text[]
  = "argument %qs to %<-mmcu=%> is not valid; %d devices are known";
const char c_format_text[]
  = "argument '%s' to '-mmcu=' is not valid; %d devices are known";

void
format_pp (pretty_printer &pp, int i)
{
  pp_printf (&pp, pp_format_text, "atmega1234", i);
  benchmark::DoNotOptimize (pp_formatted_text (&pp));
  pp_clear_output_area (&pp);
}

void
format_c (char *buf, size_t size, int i)
{
  snprintf (buf, size, c_format_text, "atmega1234", i);
  benchmark::DoNotOptimize (buf);
  benchmark::ClobberMemory ();
}

void
bm_pp_printf (benchmark::State &state)
{
  pretty_printer pp;
  int i = 0;
  for (auto _ : state)
    format_pp (pp, i++);
}
BENCHMARK (bm_pp_printf);

void
bm_snprintf (benchmark::State &state)
{
  char buf[256];
  int i = 0;
  for (auto _ : state)
    format_c (buf, sizeof buf, i++);
}
BENCHMARK (bm_snprintf);

// Both in turn, in blocks, so the ratio comes from one run.
void
bm_ratio (benchmark::State &state)
{
  typedef std::chrono::steady_clock clock;
  pretty_printer pp;
  char buf[256];
  double pp_ns = 0, c_ns = 0;
  int i = 0;
  for (auto _ : state)
    {
      auto t0 = clock::now ();
      for (int k = 0; k < 64; ++k)
        format_pp (pp, i + k);
      auto t1 = clock::now ();
      for (int k = 0; k < 64; ++k)
        format_c (buf, sizeof buf, i + k);
      auto t2 = clock::now ();
      i += 64;
      pp_ns += std::chrono::duration<double, std::nano> (t1 - t0).count ();
      c_ns += std::chrono::duration<double, std::nano> (t2 - t1).count ();
    }
  state.counters["ratio_to_snprintf"] = c_ns > 0 ? pp_ns / c_ns : 0;
}
BENCHMARK (bm_ratio);

} // namespace

BENCHMARK_MAIN ();
