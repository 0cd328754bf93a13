// The cost of a one-program pipeline running /bin/true against a bare
// posix_spawn and waitpid.  The "ratio" counter is pipeline time over bare
// time and should stay close to 1.

#include "utility/pex.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

char true_name[] = "true";
char *true_argv[] = { true_name, nullptr };

void
run_pex ()
{
  pex_obj *obj = pex_init (PEX_USE_PIPES, "bench", nullptr);
  int err;
  if (pex_run (obj, PEX_LAST, "/bin/true", true_argv, nullptr, nullptr, &err))
    abort ();
  int status;
  if (!pex_get_status (obj, 1, &status) || status != 0)
    abort ();
  pex_free (obj);
}

void
run_spawn ()
{
  pid_t pid;
  if (posix_spawn (&pid, "/bin/true", nullptr, nullptr, true_argv, environ)
      != 0)
    abort ();
  int status;
  if (waitpid (pid, &status, 0) != pid || status != 0)
    abort ();
}

void
bm_pex_true (benchmark::State &state)
{
  for (auto _ : state)
    run_pex ();
}
BENCHMARK (bm_pex_true)->Unit (benchmark::kMicrosecond);

void
bm_spawn_true (benchmark::State &state)
{
  for (auto _ : state)
    run_spawn ();
}
BENCHMARK (bm_spawn_true)->Unit (benchmark::kMicrosecond);

// Both in one loop, alternating, so that the ratio sees the same machine
// load on each side.
void
bm_pex_over_spawn (benchmark::State &state)
{
  using clock = std::chrono::steady_clock;
  clock::duration pex_total{}, spawn_total{};
  for (auto _ : state)
    {
      auto t0 = clock::now ();
      run_pex ();
      auto t1 = clock::now ();
      run_spawn ();
      auto t2 = clock::now ();
      pex_total += t1 - t0;
      spawn_total += t2 - t1;
    }
  if (spawn_total.count () > 0)
    state.counters["ratio"]
      = static_cast<double> (pex_total.count ()) / spawn_total.count ();
}
BENCHMARK (bm_pex_over_spawn)->Unit (benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN ();
