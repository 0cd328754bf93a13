// Start-up cost of the driver.  Each case runs the built zaf, copied into a
// staged installation with the build's device spec files, and /bin/true,
// a dynamically linked program that does nothing, turn about; the counter
// "ratio_to_true" is the driver's wall time over that of /bin/true, and
// "peak_rss_mib" the driver's largest resident set over the runs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// The staged installation: S/bin/zaf, S/lib/zaf/avr/14.2.0/device-specs/
// and an empty input S/x.c.  Made once, removed at exit.
struct stage
{
  std::string root;
  std::string zaf;
  std::string input;
  bool ready = false;

  stage ()
  {
    std::string templ = (fs::temp_directory_path () / "zaf-bench-XXXXXX").string ();
    if (!mkdtemp (&templ[0]))
      return;
    root = templ;
    zaf = root + "/bin/zaf";
    input = root + "/x.c";
    std::error_code ec;
    fs::create_directories (root + "/bin", ec);
    fs::create_directories (root + "/lib/zaf/avr/14.2.0", ec);
    fs::copy_file (ZAF_PROGRAM, zaf, ec);
    if (ec)
      return;
    fs::copy (ZAF_DEVICE_SPECS, root + "/lib/zaf/avr/14.2.0/device-specs",
              fs::copy_options::recursive, ec);
    if (ec)
      return;
    std::ofstream (input) << "";
    ready = true;
  }

  ~stage ()
  {
    std::error_code ec;
    if (!root.empty ())
      fs::remove_all (root, ec);
  }
};

const stage &
the_stage ()
{
  static const stage s;
  return s;
}

struct outcome
{
  double seconds = 0;
  long max_rss_kib = 0;
  bool ok = false;
};

// Runs ARGS with an empty environment and output to /dev/null.
outcome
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
  outcome o;
  auto start = std::chrono::steady_clock::now ();
  pid_t pid;
  int rc = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data (), envp);
  posix_spawn_file_actions_destroy (&actions);
  if (rc != 0)
    return o;
  int status = 0;
  struct rusage usage;
  wait4 (pid, &status, 0, &usage);
  std::chrono::duration<double> d = std::chrono::steady_clock::now () - start;
  o.seconds = d.count ();
  o.max_rss_kib = usage.ru_maxrss;
  o.ok = WIFEXITED (status) && WEXITSTATUS (status) == 0;
  return o;
}

void
driver_against_true (benchmark::State &state, std::vector<std::string> args)
{
  const stage &s = the_stage ();
  if (!s.ready)
    {
      state.SkipWithError ("the staged installation could not be made");
      return;
    }
  for (std::string &a : args)
    if (a == "x.c")
      a = s.input;
  args.insert (args.begin (), s.zaf);
  double driver_seconds = 0, true_seconds = 0;
  long max_rss_kib = 0;
  for (auto _ : state)
    {
      outcome peer = run ({ "/bin/true" });
      outcome driver = run (args);
      if (!driver.ok || !peer.ok)
        {
          state.SkipWithError ("a run failed");
          return;
        }
      true_seconds += peer.seconds;
      driver_seconds += driver.seconds;
      max_rss_kib = std::max (max_rss_kib, driver.max_rss_kib);
    }
  if (true_seconds > 0)
    state.counters["ratio_to_true"] = driver_seconds / true_seconds;
  state.counters["peak_rss_mib"] = static_cast<double> (max_rss_kib) / 1024;
}

BENCHMARK_CAPTURE (driver_against_true, dumpversion,
                   std::vector<std::string>{ "-dumpversion" })
  ->Unit (benchmark::kMicrosecond)->UseRealTime ();
BENCHMARK_CAPTURE (driver_against_true, dry_run_compile,
                   std::vector<std::string>{ "-###", "-c", "x.c" })
  ->Unit (benchmark::kMicrosecond)->UseRealTime ();
BENCHMARK_CAPTURE (driver_against_true, dry_run_compile_for_device,
                   std::vector<std::string>{ "-###", "-mmcu=atmega328p", "-c", "x.c" })
  ->Unit (benchmark::kMicrosecond)->UseRealTime ();
BENCHMARK_CAPTURE (driver_against_true, help, std::vector<std::string>{ "--help" })
  ->Unit (benchmark::kMicrosecond)->UseRealTime ();
BENCHMARK_CAPTURE (driver_against_true, verbose, std::vector<std::string>{ "-v" })
  ->Unit (benchmark::kMicrosecond)->UseRealTime ();

} // namespace

BENCHMARK_MAIN ();
