// Names per second of the demangler in-process against llvm-cxxfilt
// reading the same names from a file.  The names are the symbols of the
// project's own libraries, repeated so that the other program's start-up
// weighs little.  Both run in one loop, alternating; "ratio" is our rate
// over the other's (above 1 is faster).

#include "utility/demangle.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

typedef std::chrono::steady_clock clock_type;

const int repeats = 20;

// The mangled names of the built libraries, once each.
const std::vector<std::string> &
corpus ()
{
  static const std::vector<std::string> *names = [] {
    std::string command = "llvm-nm --no-demangle -j";
    for (const auto &f :
         std::filesystem::directory_iterator (ZAF_BINARY_DIR "/src"))
      if (f.path ().extension () == ".a")
        command += " '" + f.path ().string () + "'";
    command += " 2>/dev/null";
    std::set<std::string> unique;
    if (FILE *p = popen (command.c_str (), "r"))
      {
        char line[8192];
        while (fgets (line, sizeof line, p))
          {
            std::string s (line);
            s.erase (s.find_last_not_of ("\n") + 1);
            if (s.compare (0, 2, "_Z") == 0)
              unique.insert (s.substr (0, s.find ('@')));
          }
        pclose (p);
      }
    return new std::vector<std::string> (unique.begin (), unique.end ());
  }();
  return *names;
}

void
bm_demangle_against_llvm_cxxfilt (benchmark::State &state)
{
  const std::vector<std::string> &names = corpus ();
  if (names.empty ())
    {
      state.SkipWithError ("no names: llvm-nm or the libraries are missing");
      return;
    }
  char list[] = "/tmp/demangle-bench-XXXXXX";
  int fd = mkstemp (list);
  if (fd < 0)
    {
      state.SkipWithError ("no temporary file");
      return;
    }
  {
    std::ofstream out (list);
    for (int r = 0; r < repeats; ++r)
      for (const std::string &name : names)
        out << name << '\n';
  }
  close (fd);
  std::string command = std::string ("llvm-cxxfilt < ") + list + " > /dev/null";

  double ours = 0, theirs = 0;
  size_t count = names.size () * repeats;
  for (auto _ : state)
    {
      auto start = clock_type::now ();
      for (int r = 0; r < repeats; ++r)
        for (const std::string &name : names)
          {
            char *text = cplus_demangle_v3 (name.c_str (), DMO_PARAMS);
            benchmark::DoNotOptimize (text);
            free (text);
          }
      auto middle = clock_type::now ();
      if (system (command.c_str ()) != 0)
        {
          state.SkipWithError ("llvm-cxxfilt failed");
          break;
        }
      auto end = clock_type::now ();
      ours += std::chrono::duration<double> (middle - start).count ();
      theirs += std::chrono::duration<double> (end - middle).count ();
    }
  unlink (list);
  double iterations = static_cast<double> (state.iterations ());
  if (ours > 0 && theirs > 0)
    {
      state.counters["ours_names_per_s"] = count * iterations / ours;
      state.counters["llvm_cxxfilt_names_per_s"] = count * iterations / theirs;
      state.counters["ratio"] = theirs / ours;
    }
}
BENCHMARK (bm_demangle_against_llvm_cxxfilt)->Unit (benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN ();
