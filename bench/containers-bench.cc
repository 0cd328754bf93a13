// The containers against the standard library on the same work: htab and
// hash_map insertions and lookups of string keys against
// std::unordered_map, and vec appends against std::vector.  Each benchmark
// times both sides and reports the ratio ours / standard.

#include "hash-map.h"
#include "utility/hashtab.h"
#include "vec.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

typedef std::chrono::steady_clock clock_type;

// Keys shaped like the names the driver keeps: option and file names.
const std::vector<std::string> &
keys (size_t n)
{
  // Grows on demand and keeps its strings between calls, so a key's text depends only on its
  // index: the 100-key run uses the first 100 keys of the 10000-key run.
  static std::vector<std::string> all;
  while (all.size () < n)
    {
      char buffer[64];
      // Index 3 gives "-fsome-option-name-3=src/file757.c", since 3 * 7919 = 23757 and 23757 %
      // 1000 = 757. The index in the option name keeps keys distinct even where file numbers
      // repeat.
      snprintf (buffer, sizeof buffer, "-fsome-option-name-%zu=src/file%zu.c",
                all.size (), all.size () * 7919 % 1000);
      all.push_back (buffer);
    }
  static std::vector<std::string> prefix;
  // Each call overwrites the one shared vector. The tables store pointers into its strings, so
  // keys must not be called again while a table built from an earlier result is in use.
  prefix.assign (all.begin (), all.begin () + static_cast<long> (n));
  return prefix;
}

struct std_string_hash
{
  // The same hash function as htab_key_hash, so the htab comparison measures the tables and not
  // two different hashes.
  size_t operator() (const char *s) const { return htab_hash_string (s); }
};

struct std_string_eq
{
  // Compares the text; the default equality for const char * would compare addresses.
  bool operator() (const char *a, const char *b) const { return strcmp (a, b) == 0; }
};

typedef std::unordered_map<const char *, int, std_string_hash, std_string_eq> std_map;

hashval_t
htab_key_hash (const void *p)
{
  return htab_hash_string (p);
}

// Times FN and returns the nanoseconds it took.
template<typename F>
double
timed (F fn)
{
  // The callers build and destroy their container inside FN, so allocation and release count
  // towards the time.
  auto start = clock_type::now ();
  fn ();
  return std::chrono::duration<double, std::nano> (clock_type::now () - start).count ();
}

void
report (benchmark::State &state, double ours, double theirs)
{
  state.counters["ours_ns"] = benchmark::Counter (ours, benchmark::Counter::kAvgIterations);
  state.counters["std_ns"] = benchmark::Counter (theirs, benchmark::Counter::kAvgIterations);
  // Both totals cover the same iterations, so they divide directly; below 1 means ours is faster.
  // A zero standard time reports 0 instead of dividing.
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

void
bm_htab_insert_lookup (benchmark::State &state)
{
  const auto &k = keys (static_cast<size_t> (state.range (0)));
  double ours = 0, theirs = 0;
  for (auto _ : state)
    {
      ours += timed ([&] {
        // Starts from size 13, as std_map does below. The null delete callback leaves the keys
        // alone: they belong to the vector.
        htab_t table = htab_create (13, htab_key_hash, htab_string_eq, nullptr);
        for (const auto &s : k)
          *htab_find_slot (table, s.c_str (), INSERT) = const_cast<char *> (s.c_str ());
        for (int round = 0; round < 4; ++round)
          for (const auto &s : k)
            benchmark::DoNotOptimize (htab_lookup (table, s.c_str ()));
        // Released inside the timed part because the std_map destructor also runs inside its own.
        htab_delete (table);
      });
      theirs += timed ([&] {
        std_map map (13);
        for (const auto &s : k)
          map.emplace (s.c_str (), 1);
        for (int round = 0; round < 4; ++round)
          for (const auto &s : k)
            benchmark::DoNotOptimize (map.find (s.c_str ()));
      });
    }
  report (state, ours, theirs);
}
BENCHMARK (bm_htab_insert_lookup)->Arg (100)->Arg (10000);

void
bm_hash_map_insert_lookup (benchmark::State &state)
{
  const auto &k = keys (static_cast<size_t> (state.range (0)));
  double ours = 0, theirs = 0;
  for (auto _ : state)
    {
      ours += timed ([&] {
        hash_map<nofree_string_hash, int> map;
        for (const auto &s : k)
          map.put (s.c_str (), 1);
        for (int round = 0; round < 4; ++round)
          for (const auto &s : k)
            benchmark::DoNotOptimize (map.get (s.c_str ()));
      });
      theirs += timed ([&] {
        std_map map (13);
        for (const auto &s : k)
          map.emplace (s.c_str (), 1);
        for (int round = 0; round < 4; ++round)
          for (const auto &s : k)
            benchmark::DoNotOptimize (map.find (s.c_str ()));
      });
    }
  report (state, ours, theirs);
}
BENCHMARK (bm_hash_map_insert_lookup)->Arg (100)->Arg (10000);

void
bm_vec_append (benchmark::State &state)
{
  int n = static_cast<int> (state.range (0));
  double ours = 0, theirs = 0;
  for (auto _ : state)
    {
      ours += timed ([&] {
        // The smallest run, 8 elements, just fills the inline room for eight; the runs of 100 and
        // 100000 outgrow it.
        auto_vec<int, 8> v;
        for (int i = 0; i < n; ++i)
          v.safe_push (i);
        benchmark::DoNotOptimize (v.address ());
      });
      theirs += timed ([&] {
        std::vector<int> v;
        for (int i = 0; i < n; ++i)
          v.push_back (i);
        benchmark::DoNotOptimize (v.data ());
      });
    }
  report (state, ours, theirs);
}
BENCHMARK (bm_vec_append)->Arg (8)->Arg (100)->Arg (100000);

} // namespace

BENCHMARK_MAIN ();
