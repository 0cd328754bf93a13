// Cold symbolisation: a fresh process looks up N addresses (every
// function's start and middle) of a large -O2 -g program, once with this
// library and once with llvm-symbolizer, in the same run.  The program is
// built at start-up from the project's own sources; the figures of
// interest are the ratio counters (llvm-symbolizer's time or peak memory
// over ours: above 1, ours is faster or smaller).  Ours runs as a static
// program, which has no other objects to read; the "loaded" figures come
// from this dynamic benchmark program, which also reads its libraries and
// their debug files, as an internal-error report does.

#include "backtrace/backtrace.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The static symbolizer: a fresh state for the program named by its
// argument and every address of standard input looked up.
const char child_source[] = R"(
#include "backtrace/backtrace.h"
#include <cstdio>
static int count (void *d, uintptr_t, const char *, int, const char *)
{ ++*static_cast<long *> (d); return 0; }
static void quiet (void *, const char *, int) {}
int main (int, char **argv)
{
  backtrace_context *s = backtrace_create_state (argv[1], 0, quiet, nullptr);
  long frames = 0;
  unsigned long pc;
  while (scanf ("%lx", &pc) == 1)
    backtrace_pcinfo (s, pc, count, quiet, &frames);
  printf ("%ld\n", frames);
}
)";

struct target
{
  std::string dir, program, addresses, child;
  size_t count = 0;
  bool ok = false;
};

int
run (const std::string &cmd)
{
  return system (cmd.c_str ());
}

const target &
the_target ()
{
  static target t = [] {
    target t;
    char templ[] = "/tmp/zaf-bt-bench-XXXXXX";
    if (!mkdtemp (templ))
      return t;
    t.dir = templ;
    t.program = t.dir + "/big";
    t.child = t.dir + "/symbolize";
    if (FILE *c = fopen ((t.dir + "/symbolize.cc").c_str (), "w"))
      {
        fputs (child_source, c);
        fclose (c);
      }
    t.addresses = t.dir + "/addresses";
    // Objects with unresolved references still make a program whose
    // debug information is all there.
    std::string cmd
      = "cd " + t.dir + " && ls " ZAF_SOURCE_DIR "/*.cc " ZAF_SOURCE_DIR
        "/utility/*.cc " ZAF_SOURCE_DIR "/dorize/*.cc " ZAF_SOURCE_DIR
        "/backtrace/*.cc | xargs -P 6 -I{} sh -c 'clang++ -std=c++17 -O2 -g "
        "-I" ZAF_SOURCE_DIR " -I" ZAF_BINARY_DIR "/src -c {} -o "
        "$(basename {}).o' && clang++ -no-pie -nostartfiles -Wl,-e,0 "
        "-Wl,--unresolved-symbols=ignore-all -Wl,--defsym,__dso_handle=0 *.o "
        "-o big && rm *.o && clang++ -O2 -static -I" ZAF_SOURCE_DIR
        " symbolize.cc " ZAF_BACKTRACE_LIBRARY " -o symbolize";
    if (run (cmd + " >/dev/null 2>&1") != 0)
      return t;
    FILE *nm = popen (("llvm-nm -S --defined-only " + t.program).c_str (), "r");
    FILE *out = fopen (t.addresses.c_str (), "w");
    if (!nm || !out)
      return t;
    char line[4096];
    while (fgets (line, sizeof line, nm))
      {
        unsigned long address, size;
        char type;
        if (sscanf (line, "%lx %lx %c", &address, &size, &type) == 3
            && strchr ("tTW", type))
          {
            fprintf (out, "%lx\n%lx\n", address, address + size / 2);
            t.count += 2;
          }
      }
    pclose (nm);
    fclose (out);
    t.ok = t.count > 1000;
    return t;
  }();
  return t;
}

// Runs ARGV with standard input from INPUT; wall seconds and peak
// resident kilobytes of the child.
std::pair<double, long>
measure (const std::vector<std::string> &argv, const std::string &input)
{
  auto start = std::chrono::steady_clock::now ();
  pid_t pid = fork ();
  if (pid == 0)
    {
      int in = open (input.c_str (), O_RDONLY);
      int out = open ("/dev/null", O_WRONLY);
      dup2 (in, 0);
      dup2 (out, 1);
      std::vector<char *> args;
      for (const std::string &a : argv)
        args.push_back (const_cast<char *> (a.c_str ()));
      args.push_back (nullptr);
      execvp (args[0], args.data ());
      _exit (127);
    }
  int status;
  struct rusage usage;
  wait4 (pid, &status, 0, &usage);
  double seconds = std::chrono::duration<double> (
                     std::chrono::steady_clock::now () - start)
                     .count ();
  return { seconds, usage.ru_maxrss };
}

int
count_frame (void *data, uintptr_t, const char *, int, const char *)
{
  ++*static_cast<long *> (data);
  return 0;
}

void
quiet (void *, const char *, int)
{
}

// The child: a fresh state for PROGRAM and every address of standard
// input looked up.
int
symbolize_child (const char *program)
{
  backtrace_context *state = backtrace_create_state (program, 0, quiet,
                                                     nullptr);
  long frames = 0;
  unsigned long pc;
  while (scanf ("%lx", &pc) == 1)
    backtrace_pcinfo (state, pc, count_frame, quiet, &frames);
  printf ("%ld\n", frames);
  return 0;
}

std::string self_path;

void
BM_cold_symbolisation (benchmark::State &state)
{
  const target &t = the_target ();
  if (!t.ok)
    {
      state.SkipWithError ("could not build the program with clang++ and llvm-nm");
      return;
    }
  double ours_best = 1e9, loaded_best = 1e9, peer_best = 1e9;
  long ours_peak = 0, loaded_peak = 0, peer_peak = 0;
  for (auto _ : state)
    {
      auto ours = measure ({ t.child, t.program }, t.addresses);
      auto loaded = measure ({ self_path, "--symbolize-child", t.program },
                             t.addresses);
      auto peer = measure ({ "llvm-symbolizer", "--inlines", "--obj=" + t.program },
                           t.addresses);
      ours_best = std::min (ours_best, ours.first);
      loaded_best = std::min (loaded_best, loaded.first);
      peer_best = std::min (peer_best, peer.first);
      ours_peak = ours.second;
      loaded_peak = loaded.second;
      peer_peak = peer.second;
      state.SetIterationTime (ours.first);
    }
  auto ratio = [] (double a, double b) { return b > 0 ? a / b : 0; };
  state.counters["addresses"] = static_cast<double> (t.count);
  state.counters["time_ratio"] = ratio (peer_best, ours_best);
  state.counters["memory_ratio"] = ratio (peer_peak, ours_peak);
  state.counters["loaded_time_ratio"] = ratio (peer_best, loaded_best);
  state.counters["loaded_memory_ratio"] = ratio (peer_peak, loaded_peak);
}
BENCHMARK (BM_cold_symbolisation)->UseManualTime ()->Unit (benchmark::kMillisecond);

} // namespace

int
main (int argc, char **argv)
{
  if (argc == 3 && strcmp (argv[1], "--symbolize-child") == 0)
    return symbolize_child (argv[2]);
  char buf[4096];
  ssize_t n = readlink ("/proc/self/exe", buf, sizeof buf - 1);
  self_path = n > 0 ? std::string (buf, static_cast<size_t> (n)) : argv[0];
  benchmark::Initialize (&argc, argv);
  benchmark::RunSpecifiedBenchmarks ();
  if (!the_target ().dir.empty ())
    run ("rm -rf " + the_target ().dir);
  return 0;
}
