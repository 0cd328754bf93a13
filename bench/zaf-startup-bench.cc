// Start-up cost of the driver.  Each case runs the built zaf, copied into a
// staged installation with the build's device spec files, and two bare
// dynamically linked programs, turn about: /bin/true, which does nothing,
// and /bin/echo, which also sets its locale, as zaf must.  Every case runs
// with an empty environment, where setlocale has nothing to load, and with
// LANG=C.UTF-8, as users and build systems run it.  The counters
// "ratio_to_true" and "ratio_to_echo" are the driver's wall time over that
// of each peer in the same runs, and "peak_rss_mib" the driver's largest
// resident set over the runs.
//
// The "link_of_many_inputs" cases measure how a run grows with its inputs:
// one -### link of 5,000 empty inputs and one of 20,000, turn about, each
// input with its own object name (temporary, or kept with -save-temps).
// "ratio_4x_to_1x" is the larger run's wall time over the smaller's; about
// 4 where the cost is linear in the inputs, 16 where it is quadratic.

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

// The staged installation: S/bin/zaf, S/lib/zaf/avr/14.2.0/device-specs/,
// an empty input S/x.c, the empty inputs S/many/fN.c of the link cases and
// S/tmp for the temporary files of their runs.  Made once, removed at exit.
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
    fs::create_directories (root + "/many", ec);
    fs::create_directories (root + "/tmp", ec);
    for (int i = 1; i <= many_inputs; ++i)
      std::ofstream (many_input (i)) << "";
    ready = !ec;
  }

  static const int many_inputs = 20000;

  std::string many_input (int i) const
  {
    return root + "/many/f" + std::to_string (i) + ".c";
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

// A null-terminated vector of pointers into WORDS.
std::vector<char *>
pointers (const std::vector<std::string> &words)
{
  std::vector<char *> v;
  for (const std::string &w : words)
    v.push_back (const_cast<char *> (w.c_str ()));
  v.push_back (nullptr);
  return v;
}

// Runs ARGS with the environment ENV and output to /dev/null.
outcome
run (const std::vector<std::string> &args, const std::vector<std::string> &env)
{
  std::vector<char *> argv = pointers (args);
  std::vector<char *> envp = pointers (env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init (&actions);
  posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
  outcome o;
  auto start = std::chrono::steady_clock::now ();
  pid_t pid;
  int rc = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data (),
                        envp.data ());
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
driver_against_peers (benchmark::State &state, std::vector<std::string> args,
                      std::vector<std::string> env)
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
  double driver_seconds = 0, true_seconds = 0, echo_seconds = 0;
  long max_rss_kib = 0;
  for (auto _ : state)
    {
      outcome bare = run ({ "/bin/true" }, env);
      outcome echo = run ({ "/bin/echo" }, env);
      outcome driver = run (args, env);
      if (!driver.ok || !bare.ok || !echo.ok)
        {
          state.SkipWithError ("a run failed");
          return;
        }
      true_seconds += bare.seconds;
      echo_seconds += echo.seconds;
      driver_seconds += driver.seconds;
      max_rss_kib = std::max (max_rss_kib, driver.max_rss_kib);
    }
  if (true_seconds > 0)
    state.counters["ratio_to_true"] = driver_seconds / true_seconds;
  if (echo_seconds > 0)
    state.counters["ratio_to_echo"] = driver_seconds / echo_seconds;
  state.counters["peak_rss_mib"] = static_cast<double> (max_rss_kib) / 1024;
}

void
link_of_many_inputs (benchmark::State &state, std::vector<std::string> mode)
{
  const stage &s = the_stage ();
  if (!s.ready)
    {
      state.SkipWithError ("the staged installation could not be made");
      return;
    }
  auto link_of = [&] (int n) {
    std::vector<std::string> args
      = { s.zaf, "-mmcu=atmega8", "-nodevicespecs", "-fno-use-linker-plugin",
          "-nostdlib", "-###" };
    args.insert (args.end (), mode.begin (), mode.end ());
    for (int i = 1; i <= n; ++i)
      args.push_back (s.many_input (i));
    args.push_back ("-o");
    args.push_back (s.root + "/p.elf");
    return args;
  };
  const std::vector<std::string> small = link_of (stage::many_inputs / 4);
  const std::vector<std::string> large = link_of (stage::many_inputs);
  const std::vector<std::string> env = { "TMPDIR=" + s.root + "/tmp" };
  double small_seconds = 0, large_seconds = 0;
  for (auto _ : state)
    {
      outcome one = run (small, env);
      outcome four = run (large, env);
      if (!one.ok || !four.ok)
        {
          state.SkipWithError ("a run failed");
          return;
        }
      small_seconds += one.seconds;
      large_seconds += four.seconds;
    }
  if (small_seconds > 0)
    state.counters["ratio_4x_to_1x"] = large_seconds / small_seconds;
}

} // namespace

int
main (int argc, char **argv)
{
  const struct
  {
    const char *name;
    std::vector<std::string> args;
  } cases[] = {
    { "dumpversion", { "-dumpversion" } },
    { "dry_run_compile", { "-###", "-c", "x.c" } },
    { "dry_run_compile_for_device", { "-###", "-mmcu=atmega328p", "-c", "x.c" } },
    { "help", { "--help" } },
    { "verbose", { "-v" } },
  };
  const struct
  {
    const char *name;
    std::vector<std::string> env;
  } environments[] = { { "empty_environment", {} },
                       { "lang_c_utf8", { "LANG=C.UTF-8" } } };
  for (const auto &e : environments)
    for (const auto &c : cases)
      benchmark::RegisterBenchmark (
        (std::string ("driver_against_peers/") + c.name + "/" + e.name).c_str (),
        driver_against_peers, c.args, e.env)
        ->Unit (benchmark::kMicrosecond)
        ->UseRealTime ();
  const struct
  {
    const char *name;
    std::vector<std::string> mode;
  } links[] = { { "temporary_names", {} },
                { "kept_names", { "-save-temps" } } };
  for (const auto &l : links)
    benchmark::RegisterBenchmark (
      (std::string ("link_of_many_inputs/") + l.name).c_str (),
      link_of_many_inputs, l.mode)
      ->Unit (benchmark::kMillisecond)
      ->UseRealTime ()
      ->Iterations (3);
  benchmark::Initialize (&argc, argv);
  if (benchmark::ReportUnrecognizedArguments (argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks ();
  benchmark::Shutdown ();
  return 0;
}
