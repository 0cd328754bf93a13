// Preprocessing a generated translation unit heavy with macros: headers of
// object-like, function-like, variadic, stringizing and pasting macros
// used by a main file full of invocations and conditionals, against
// clang -E -P on the same files.  "ratio" is our tokens per second over
// clang's (above 1: ours is faster); clang also writes its output and
// starts a process.

#include "macro-tree.h"
#include "preprocess-run.h"
#include "versus-clang.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void
bm_expand (benchmark::State &state)
{
  char templ[] = "/tmp/macros-bench-XXXXXX";
  if (!mkdtemp (templ))
    {
      state.SkipWithError ("cannot make the directory");
      return;
    }
  std::string dir = templ;
  generate_macro_tree (dir, 100);
  time_against_clang (state,
                      "clang -E -P -undef -nostdinc " + dir
                        + "/main.c -o /dev/null 2>/dev/null",
                      [&] { return preprocess_file (dir + "/main.c"); });
  std::filesystem::remove_all (dir);
}
BENCHMARK (bm_expand)->Unit (benchmark::kMillisecond)->Iterations (5);

} // namespace

BENCHMARK_MAIN ();
