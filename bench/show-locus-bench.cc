// Quoting N diagnostics with ranges, in scrambled line order, over a large
// generated source file (each run with a fresh file cache, so the file is
// read as the quoting goes), against one plain read of the whole file.  The
// figure to read is the ratio_to_plain_read counter.

#include "diagnostic.h"
#include "input.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const unsigned n_lines = 20000;
const int n_diagnostics = 2000;
const int reads_per_round = 32;

// The file, its line table and the scrambled locations, made once.
struct fixture
{
  fixture ()
  {
    char templ[] = "/tmp/zaf-show-locus-bench-XXXXXX";
    int fd = mkstemp (templ);
    close (fd);
    path = templ;
    FILE *f = fopen (path.c_str (), "w");
    for (unsigned l = 1; l <= n_lines; l++)
      fprintf (f, "  int variable_%u = function_%u (argument, %u) + other;\n",
               l, l % 97, l * 7);
    fclose (f);

    linemap_initialize (&set, BUILTINS_LOCATION);
    const line_map_ordinary *map
      = linemap_add (&set, LC_ENTER, 0, path.c_str (), 1);
    for (unsigned l = 1; l <= n_lines; l++)
      linemap_line_start (&set, l, 100);
    map = &set.ordinary_maps.maps[set.ordinary_maps.used - 1];
    unsigned x = 1;
    for (int i = 0; i < n_diagnostics; i++)
      {
        x = x * 1103515245 + 12345;
        unsigned line = (x >> 8) % n_lines + 1;
        auto at = [&] (unsigned col) {
          return linemap_position_for_line_and_column (&set, map, line, col);
        };
        locations.push_back (set.make_location (at (7), at (3), at (16)));
        secondary.push_back (set.make_location (at (22), at (22), at (31)));
      }
    line_table = &set;
  }
  ~fixture ()
  {
    line_table = nullptr;
    unlink (path.c_str ());
  }

  std::string path;
  line_maps set;
  std::vector<location_t> locations;
  std::vector<location_t> secondary;
};

fixture &
get_fixture ()
{
  // Destroyed at exit, which removes the file.
  static fixture f;
  return f;
}

void
quote_all (fixture &f)
{
  diagnostic_context dc = {};
  dc.initialize (0);
  dc.source_printing_options.enabled = true;
  dc.source_printing_options.max_width = INT_MAX;
  for (int i = 0; i < n_diagnostics; i++)
    {
      rich_location richloc (&f.set, f.locations[i]);
      richloc.add_range (f.secondary[i]);
      dc.show_locus (richloc, DIAG_ERROR);
      benchmark::DoNotOptimize (pp_formatted_text (dc.output_printer));
      pp_clear_output_area (dc.output_printer);
    }
  dc.finish ();
}

void
read_plain (fixture &f)
{
  FILE *fp = fopen (f.path.c_str (), "r");
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = fread (buf, 1, sizeof buf, fp)) > 0)
    text.append (buf, n);
  fclose (fp);
  benchmark::DoNotOptimize (text.data ());
}

void
bm_quote (benchmark::State &state)
{
  fixture &f = get_fixture ();
  for (auto _ : state)
    quote_all (f);
}
BENCHMARK (bm_quote)->Unit (benchmark::kMillisecond);

void
bm_plain_read (benchmark::State &state)
{
  fixture &f = get_fixture ();
  for (auto _ : state)
    read_plain (f);
}
BENCHMARK (bm_plain_read)->Unit (benchmark::kMillisecond);

// Both in turn, so the ratio comes from one run.
void
bm_ratio (benchmark::State &state)
{
  typedef std::chrono::steady_clock clock;
  fixture &f = get_fixture ();
  double quote_ns = 0, read_ns = 0;
  for (auto _ : state)
    {
      auto t0 = clock::now ();
      quote_all (f);
      auto t1 = clock::now ();
      // One read is short: the mean of several steadies the figure.
      for (int k = 0; k < reads_per_round; k++)
        read_plain (f);
      auto t2 = clock::now ();
      quote_ns += std::chrono::duration<double, std::nano> (t1 - t0).count ();
      read_ns += std::chrono::duration<double, std::nano> (t2 - t1).count ()
                 / reads_per_round;
    }
  state.counters["ratio_to_plain_read"] = read_ns > 0 ? quote_ns / read_ns : 0;
}
BENCHMARK (bm_ratio)->Unit (benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN ();
