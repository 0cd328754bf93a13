// Preprocessing a generated translation unit of guarded headers, each
// included twice, full of conditionals and #if expressions, against
// clang -E -P on the same files.  The figure of interest is "ratio": our
// tokens per second over clang's for the tokens the run delivers (above 1:
// ours is faster).  Clang also writes its output and starts a process.

#include "dorize/charset-convert.h"
#include "dorize/files.h"
#include "dorize/internal.h"
#include "dorize/macro.h"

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

bool
quiet (cpp_reader *, cpp_diagnostic_level, cpp_warning_reason,
       rich_location *, const char *, va_list *)
{
  return true;
}

// Preprocesses DIR/main.c; returns the number of tokens delivered.
size_t
preprocess (const std::string &dir)
{
  line_maps set;
  linemap_initialize (&set, 1);
  set.default_range_bits = 5;
  cpp_reader *reader = cpp_make_reader (LANG_C17_EXT, nullptr, &set, nullptr);
  cpp_get_callback_record (reader)->diagnostic = quiet;
  cpp_get_options (reader)->precision = 64;
  cpp_init_converters (reader);
  cpp_settle_options (reader);
  std::string main = dir + "/main.c";
  size_t count = 0;
  if (cpp_open_main_file (reader, main.c_str (), false))
    for (;;)
      {
        const cpp_token *token = cpp_get_token (reader);
        if (token->type == CPP_EOF)
          break;
        if (token->type != CPP_PADDING)
          count++;
      }
  cpp_end_run (reader, nullptr, nullptr);
  cpp_release_reader (reader);
  free (set.ordinary_maps.maps);
  free (set.adhoc_entries);
  return count;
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
                      [&] { return preprocess (dir); });
  std::filesystem::remove_all (dir);
}
BENCHMARK (bm_preprocess)->Unit (benchmark::kMillisecond)->Iterations (5);

} // namespace

BENCHMARK_MAIN ();
