// Suggestions over the whole option table: find_closest_string, whose
// length filter and cut-off skip most candidates before a distance is
// computed, against a plain scan that measures every candidate; and the
// one-time building of the candidate list against one suggestion.  The
// figures are ratios.

#include "opt-suggestions.h"
#include "spellcheck.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

namespace {

typedef std::chrono::steady_clock clock_type;

const char *const misspellings[] = {
  "fdiagnostics-colr=always", "Wunsued", "fsanitize=adress", "mmcuu=",
  "fno-inlin", "-param=max-unroll-time=", "Wall-extra", "O",
};

// The candidates, as the proposer has them, through its completions.
void
all_candidates (auto_string_vec &out)
{
  option_proposer proposer;
  proposer.get_completions ("-", out);
  for (char *&c : out)
    memmove (c, c + 1, strlen (c));
}

const char *
scan_every_candidate (const char *target, const vec<char *> &candidates)
{
  const char *best = nullptr;
  edit_distance_t best_distance = MAX_EDIT_DISTANCE;
  int len = static_cast<int> (strlen (target));
  for (const char *c : candidates)
    {
      edit_distance_t d = get_edit_distance (target, len, c,
                                             static_cast<int> (strlen (c)));
      if (d < best_distance)
        {
          best_distance = d;
          best = c;
        }
    }
  return best;
}

template<typename F>
double
seconds (F f)
{
  clock_type::time_point start = clock_type::now ();
  f ();
  return std::chrono::duration<double> (clock_type::now () - start).count ();
}

void
filtered_against_full_scan (benchmark::State &state)
{
  auto_string_vec candidates;
  all_candidates (candidates);
  double filtered = 0, full = 0;
  for (auto _ : state)
    {
      filtered += seconds ([&] {
        for (const char *m : misspellings)
          benchmark::DoNotOptimize (find_closest_string (m, &candidates));
      });
      full += seconds ([&] {
        for (const char *m : misspellings)
          benchmark::DoNotOptimize (scan_every_candidate (m, candidates));
      });
    }
  state.counters["filtered/full"] = filtered / full;
}

void
build_against_one_suggestion (benchmark::State &state)
{
  double build = 0, suggest = 0;
  for (auto _ : state)
    {
      option_proposer proposer;
      build += seconds (
        [&] { benchmark::DoNotOptimize (proposer.suggest_option ("Wall")); });
      suggest += seconds ([&] {
        benchmark::DoNotOptimize (proposer.suggest_option ("Wunsued"));
      });
    }
  state.counters["build/suggest"] = build / suggest;
}

BENCHMARK (filtered_against_full_scan);
BENCHMARK (build_against_one_suggestion);

}  // namespace

BENCHMARK_MAIN ();
