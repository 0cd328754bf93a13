// Decoding of long command lines: a realistic mix of -I, -D, -W, -f and -m
// options, "-o" with its word, and file names, decoded with the driver's
// mask as the driver does at start-up.  The benchmark runs 1,000 to 100,000
// words (10,000 is the size of interest) and reports the fitted complexity;
// a second benchmark reports the ratio of the cost of 10,000 words to ten
// times the cost of 1,000 words, which is 1 for a linear cost.

#include "opts.h"

#include <benchmark/benchmark.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> &
command_line (size_t n)
{
  static std::vector<std::string> words;
  static const char *const flags[] = {
    "-Wall", "-Wextra", "-Wno-unused-parameter", "-Werror=format",
    "-fdata-sections", "-ffunction-sections", "-fno-exceptions",
    "-fdiagnostics-color=never", "-mmcu=atmega328p", "-mrelax",
    "-mno-interrupts", "-Os", "-g", "-fPIC", "-fpie", "-std=c11",
    "--param=max-unroll-times=4", "-Wlarger-than=4KiB",
  };
  words.clear ();
  words.push_back ("zaf");
  char buffer[64];
  for (size_t i = 0; words.size () < n; i++)
    switch (i % 8)
      {
      case 0:
        snprintf (buffer, sizeof buffer, "-Iinclude/dir%zu", i % 97);
        words.push_back (buffer);
        break;
      case 1:
        snprintf (buffer, sizeof buffer, "-DMACRO_%zu=%zu", i, i * 7);
        words.push_back (buffer);
        break;
      case 2:
      case 3:
      case 4:
        words.push_back (flags[i % (sizeof flags / sizeof flags[0])]);
        break;
      case 5:
        words.push_back ("-o");
        snprintf (buffer, sizeof buffer, "obj/file%zu.o", i);
        words.push_back (buffer);
        break;
      default:
        snprintf (buffer, sizeof buffer, "src/module%zu.c", i);
        words.push_back (buffer);
        break;
      }
  words.resize (n);
  return words;
}

// Decodes the first N words of the command line once.
void
decode_once (const std::vector<std::string> &words, size_t n)
{
  init_opts_obstack ();
  std::vector<const char *> argv;
  for (size_t i = 0; i < n; i++)
    argv.push_back (words[i].c_str ());
  argv.push_back (nullptr);
  cl_decoded_option *decoded;
  unsigned int count;
  decode_cmdline_options_to_array (static_cast<unsigned int> (n),
                                   argv.data (), OPTCLASS_DRIVER, &decoded,
                                   &count);
  benchmark::DoNotOptimize (decoded);
  free (decoded);
  xobstack_release (&opts_obstack);
}

void
bm_decode_command_line (benchmark::State &state)
{
  size_t n = static_cast<size_t> (state.range (0));
  const std::vector<std::string> &words = command_line (n);
  for (auto _ : state)
    decode_once (words, n);
  state.SetComplexityN (static_cast<int64_t> (n));
  state.counters["words_per_second"] = benchmark::Counter (
    static_cast<double> (n), benchmark::Counter::kIsIterationInvariantRate);
}

void
bm_linearity (benchmark::State &state)
{
  typedef std::chrono::steady_clock clock_type;
  const std::vector<std::string> words = command_line (10000);
  clock_type::duration small {}, large {};
  for (auto _ : state)
    {
      clock_type::time_point t0 = clock_type::now ();
      for (int i = 0; i < 10; i++)
        decode_once (words, 1000);
      clock_type::time_point t1 = clock_type::now ();
      decode_once (words, 10000);
      clock_type::time_point t2 = clock_type::now ();
      small += t1 - t0;
      large += t2 - t1;
    }
  state.counters["cost_10000_over_10x1000"]
    = static_cast<double> (large.count ()) / static_cast<double> (small.count ());
}

BENCHMARK (bm_decode_command_line)
  ->Arg (1000)
  ->Arg (10000)
  ->Arg (100000)
  ->Complexity ();
BENCHMARK (bm_linearity);

} // namespace

BENCHMARK_MAIN ();
