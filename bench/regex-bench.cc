// Search throughput of the regular-expression engine against the C
// library's regcomp and regexec, for a few typical patterns over 1 MiB of
// text.  Each pattern runs under both engines; compare the pairs' rates.

#define regex_t libc_regex_t
#define regmatch_t libc_regmatch_t
#include <regex.h>
#undef regex_t
#undef regmatch_t

#include "utility/xregex.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace {

// 1 MiB of words, digits and punctuation in lines, with one match of each
// pattern near the end.
const std::string &
text ()
{
  static const std::string *built = [] {
    static const char *const words[] = {
      "the",   "driver", "spec",  "option", "file",  "link",  "object",
      "avr",   "device", "build", "-mmcu=", "path",  "error", "warning",
      "input", "output", "12",    "3.14",   "(x)",   "a+b",   "lib",
    };
    std::string *t = new std::string;
    uint32_t state = 1;
    while (t->size () < (1 << 20) - 64)
      {
        state = state * 1103515245 + 12345;
        *t += words[(state >> 16) % (sizeof words / sizeof words[0])];
        *t += (state >> 8) % 11 == 0 ? '\n' : ' ';
      }
    *t += " version 14.2.0 needle1234 ";
    return t;
  }();
  return *built;
}

const char *const patterns[] = {
  "needle[0-9]+",
  "[0-9]+\\.[0-9]+\\.[0-9]+",
  "(warning|error): [a-z]+ needle",
  "^version",
};

void
engine_search (benchmark::State &state)
{
  const char *pattern = patterns[state.range (0)];
  regex_t re;
  if (xregcomp (&re, pattern, XREG_EXTENDED | XREG_NEWLINE))
    {
      state.SkipWithError ("compile");
      return;
    }
  const std::string &subject = text ();
  regmatch_t m[1];
  for (auto _ : state)
    benchmark::DoNotOptimize (xregexec (&re, subject.c_str (), 1, m, 0));
  xregrelease (&re);
  state.SetLabel (pattern);
  state.SetBytesProcessed (state.iterations () * subject.size ());
}

void
libc_search (benchmark::State &state)
{
  const char *pattern = patterns[state.range (0)];
  libc_regex_t re;
  if (regcomp (&re, pattern, REG_EXTENDED | REG_NEWLINE))
    {
      state.SkipWithError ("compile");
      return;
    }
  const std::string &subject = text ();
  libc_regmatch_t m[1];
  for (auto _ : state)
    benchmark::DoNotOptimize (regexec (&re, subject.c_str (), 1, m, 0));
  regfree (&re);
  state.SetLabel (pattern);
  state.SetBytesProcessed (state.iterations () * subject.size ());
}

// The figure of interest: the C library's time for one search over the
// engine's, from a few timed runs of each (above 1: the engine is faster).
void
ratio (benchmark::State &state)
{
  const char *pattern = patterns[state.range (0)];
  regex_t mine;
  libc_regex_t theirs;
  if (xregcomp (&mine, pattern, XREG_EXTENDED | XREG_NEWLINE)
      || regcomp (&theirs, pattern, REG_EXTENDED | REG_NEWLINE))
    {
      state.SkipWithError ("compile");
      return;
    }
  const char *subject = text ().c_str ();
  regmatch_t m[1];
  libc_regmatch_t t[1];
  double mine_seconds = 0;
  double theirs_seconds = 0;
  using clock = std::chrono::steady_clock;
  for (auto _ : state)
    {
      auto a = clock::now ();
      benchmark::DoNotOptimize (xregexec (&mine, subject, 1, m, 0));
      auto b = clock::now ();
      benchmark::DoNotOptimize (regexec (&theirs, subject, 1, t, 0));
      auto c = clock::now ();
      mine_seconds += std::chrono::duration<double> (b - a).count ();
      theirs_seconds += std::chrono::duration<double> (c - b).count ();
    }
  state.counters["libc_over_engine"] = theirs_seconds / mine_seconds;
  state.SetLabel (pattern);
  xregrelease (&mine);
  regfree (&theirs);
}

} // namespace

BENCHMARK (ratio)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
BENCHMARK (engine_search)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
BENCHMARK (libc_search)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN ();
