// Preprocessing a generated translation unit of guarded headers, each
// included twice, full of conditionals and #if expressions, against
// clang -E -P on the same files.  The figure of interest is "ratio": our
// tokens per second over clang's for the tokens the run delivers (above 1:
// ours is faster).  Clang also writes its output and starts a process.

#include "preprocess-run.h"
#include "versus-clang.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// HEADERS guarded headers under DIR and a main file including each twice.
void
generate_tree (const std::string &dir, unsigned int headers)
{
  std::ofstream main (dir + "/main.c");
  for (unsigned int h = 0; h < headers; h++)
    {
      std::ofstream out (dir + "/h" + std::to_string (h) + ".h");
      out << "#ifndef H" << h << "_H\n#define H" << h << "_H\n";
      for (unsigned int i = 0; i < 40; i++)
        {
          unsigned int n = h * 40 + i;
          out << "#if defined(H" << h << "_H) && (" << n << " % 3 == 0 || "
              << n << " << 2 > 100)\n"
              << "static int value_" << n << " = " << n << " * 2 + 1;\n"
              << "#elif " << i << " > 20\n"
              << "extern const char *name_" << n << " (int, long);\n"
              << "#else\n"
              << "struct s" << n << " { int a, b[" << i + 1 << "]; };\n"
              << "#endif\n"
              << "#ifdef NEVER_DEFINED\n"
              << "skipped text ( ' unbalanced \" quotes\n"
              << "#endif\n";
        }
      out << "#endif\n";
      main << "#include \"h" << h << ".h\"\n";
      main << "#include \"h" << h << ".h\"\n";
    }
  main << "int last;\n";
}

void
bm_preprocess (benchmark::State &state)
{
  char templ[] = "/tmp/directives-bench-XXXXXX";
  if (!mkdtemp (templ))
    {
      state.SkipWithError ("cannot make the directory");
      return;
    }
  std::string dir = templ;
  generate_tree (dir, 300);
  time_against_clang (state,
                      "clang -E -P -undef -nostdinc " + dir
                        + "/main.c -o /dev/null 2>/dev/null",
                      [&] { return preprocess_file (dir + "/main.c"); });
  std::filesystem::remove_all (dir);
}
BENCHMARK (bm_preprocess)->Unit (benchmark::kMillisecond)->Iterations (5);

} // namespace

BENCHMARK_MAIN ();
