// Preprocessing a generated translation unit heavy with macros: headers of
// object-like, function-like, variadic, stringizing and pasting macros
// used by a main file full of invocations and conditionals, against
// clang -E -P on the same files.  "ratio" is our tokens per second over
// clang's (above 1: ours is faster); clang also writes its output and
// starts a process.

#include "preprocess-run.h"
#include "versus-clang.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void
generate_tree (const std::string &dir, unsigned int headers)
{
  std::ofstream main (dir + "/main.c");
  {
    std::ofstream common (dir + "/common.h");
    common << "#ifndef COMMON_H\n#define COMMON_H\n"
              "#define CAT_(a, b) a##b\n#define CAT(a, b) CAT_(a, b)\n"
              "#define STR_(x) #x\n#define STR(x) STR_(x)\n"
              "#define MAX(a, b) ((a) > (b) ? (a) : (b))\n"
              "#define CALL(f, ...) f(__VA_ARGS__)\n"
              "#define FIRST(x, ...) x\n"
              "#define LOG(fmt, ...) log_at(__LINE__, fmt, ## __VA_ARGS__)\n"
              "#define ID(x) x\n#define TWICE(x) ID(x) ID(x)\n"
              "#endif\n";
  }
  main << "#include \"common.h\"\n";
  for (unsigned int h = 0; h < headers; h++)
    {
      std::ofstream out (dir + "/m" + std::to_string (h) + ".h");
      out << "#ifndef M" << h << "_H\n#define M" << h << "_H\n"
          << "#include \"common.h\"\n";
      for (unsigned int i = 0; i < 20; i++)
        {
          unsigned int n = h * 20 + i;
          out << "#define K" << n << " (" << n << " + K_BASE)\n"
              << "#define F" << n << "(a, b) MAX(a, b) + CAT(v, " << n
              << ")\n"
              << "#if " << n << " % 4 == 0\n"
              << "#define NAME" << n << " STR(CAT(name_, " << n << "))\n"
              << "#else\n"
              << "#define NAME" << n << " \"plain\"\n"
              << "#endif\n";
        }
      out << "#endif\n";
      main << "#include \"m" << h << ".h\"\n";
    }
  main << "#define K_BASE 1\n";
  for (unsigned int n = 0; n < headers * 20; n++)
    main << "int CAT(x, " << n << ") = F" << n << "(K" << n << ", " << n
         << ") * TWICE(K" << n << ");\n"
         << "const char *s" << n << " = NAME" << n << ";\n"
         << "void g" << n << "(void) { LOG(\"%d\", FIRST(" << n
         << ", 1, 2)); LOG(\"x\"); CALL(h, " << n << ", K" << n << "); }\n";
}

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
  generate_tree (dir, 100);
  time_against_clang (state,
                      "clang -E -P -undef -nostdinc " + dir
                        + "/main.c -o /dev/null 2>/dev/null",
                      [&] { return preprocess_file (dir + "/main.c"); });
  std::filesystem::remove_all (dir);
}
BENCHMARK (bm_expand)->Unit (benchmark::kMillisecond)->Iterations (5);

} // namespace

BENCHMARK_MAIN ();
