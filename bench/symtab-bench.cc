// Interning identifiers in the identifier hash table against a
// std::unordered_set<std::string> on the same work: a stream of names as a
// lexer meets them, most seen before.  Reports the ratio ours / standard.

#include "dorize/symtab.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

typedef std::chrono::steady_clock clock_type;

// DISTINCT names shaped like identifiers of C sources, met in a stream of
// ten times as many lookups.
std::vector<std::string>
stream (size_t distinct)
{
  std::vector<std::string> names;
  for (size_t i = 0; i < distinct; i++)
    {
      char buffer[48];
      snprintf (buffer, sizeof buffer, "%s_%zu",
                i % 3 ? "local_variable" : "__builtin_name", i * 7919 % 100003);
      names.push_back (buffer);
    }
  std::vector<std::string> out;
  unsigned int seed = 1;
  for (size_t i = 0; i < distinct * 10; i++)
    {
      seed = seed * 1103515245 + 12345;
      out.push_back (names[(seed >> 8) % distinct]);
    }
  return out;
}

std::vector<ht_identifier> node_store;

hashnode
make_node (ht *)
{
  node_store.emplace_back ();
  return &node_store.back ();
}

template<typename F>
double
timed (F fn)
{
  auto start = clock_type::now ();
  fn ();
  return std::chrono::duration<double, std::nano> (clock_type::now () - start)
    .count ();
}

void
bm_intern (benchmark::State &state)
{
  std::vector<std::string> names = stream (static_cast<size_t> (state.range (0)));
  double ours = 0, theirs = 0;
  for (auto _ : state)
    {
      node_store.clear ();
      node_store.reserve (names.size ());
      ours += timed ([&] {
        ht *table = ht_create (13);
        table->make_node = make_node;
        for (const std::string &s : names)
          benchmark::DoNotOptimize (ht_lookup (
            table, reinterpret_cast<const unsigned char *> (s.data ()),
            static_cast<unsigned int> (s.size ()), HT_ALLOC));
        ht_destroy (table);
      });
      theirs += timed ([&] {
        std::unordered_set<std::string> set (8192);
        for (const std::string &s : names)
          benchmark::DoNotOptimize (&*set.insert (s).first);
      });
    }
  state.counters["ours_ns"]
    = benchmark::Counter (ours, benchmark::Counter::kAvgIterations);
  state.counters["std_ns"]
    = benchmark::Counter (theirs, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK (bm_intern)->Arg (1000)->Arg (50000);

} // namespace

BENCHMARK_MAIN ();
