// Start-up cost of the driver: runs of "zaf -dumpversion" and
// "zaf -### -c x.c" against the run of a bare program that only starts and
// exits (the fake sibling of the driver tests), reported as the ratio of
// the two.  The driver's own start-up should be a small fraction of the
// cost of starting one child.

#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// The build tree's directory of this benchmark, from which the driver and
// the fake sibling are found.
std::string
build_dir ()
{
  char self[PATH_MAX];
  ssize_t n = readlink ("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    return "";
  std::string path (self, static_cast<size_t> (n));
  path = path.substr (0, path.rfind ('/'));
  return path.substr (0, path.rfind ('/'));
}

// Runs ARGS with an empty environment and output to /dev/null; true when it
// exited with 0.
bool
run (const std::vector<std::string> &args)
{
  std::vector<char *> argv;
  for (const std::string &a : args)
    argv.push_back (const_cast<char *> (a.c_str ()));
  argv.push_back (nullptr);
  char *envp[] = { nullptr };
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init (&actions);
  posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data (), envp);
  posix_spawn_file_actions_destroy (&actions);
  if (rc != 0)
    return false;
  int status = 0;
  waitpid (pid, &status, 0);
  return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

// Seconds per run of ARGS, over COUNT runs.
double
seconds_per_run (const std::vector<std::string> &args, int count)
{
  auto start = std::chrono::steady_clock::now ();
  for (int i = 0; i < count; ++i)
    run (args);
  std::chrono::duration<double> d = std::chrono::steady_clock::now () - start;
  return d.count () / count;
}

void
driver_against_bare (benchmark::State &state, std::vector<std::string> args)
{
  std::string dir = build_dir ();
  std::string zaf = dir + "/src/zaf";
  std::string bare = dir + "/tests/fake-sibling";
  if (access (zaf.c_str (), X_OK) != 0 || access (bare.c_str (), X_OK) != 0)
    {
      state.SkipWithError ("zaf or the fake sibling is not built");
      return;
    }
  args.insert (args.begin (), zaf);
  double bare_seconds = seconds_per_run ({ bare }, 20);
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state)
    {
      auto start = std::chrono::steady_clock::now ();
      run (args);
      std::chrono::duration<double> d = std::chrono::steady_clock::now () - start;
      total += d.count ();
      ++runs;
    }
  if (runs && bare_seconds > 0)
    state.counters["ratio_to_bare_program"] = (total / runs) / bare_seconds;
}

void
BM_dumpversion (benchmark::State &state)
{
  driver_against_bare (state, { "-dumpversion" });
}
BENCHMARK (BM_dumpversion)->Unit (benchmark::kMicrosecond);

void
BM_dry_run_compile (benchmark::State &state)
{
  driver_against_bare (state, { "-###", "-c", "x.c" });
}
BENCHMARK (BM_dry_run_compile)->Unit (benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN ();
