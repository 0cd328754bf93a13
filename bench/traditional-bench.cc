// Directives-only and traditional preprocessing of the generated
// translation unit heavy with macros, beside standard preprocessing of the
// same files and clang -E -P.  Every run counts the input bytes, so
// "ours_tokens_per_s" is input bytes per second in all three and the modes
// compare through it; "ratio" is against clang (above 1: ours is faster).
// Clang also writes its output and starts a process.

#include "dorize/charset-convert.h"
#include "dorize/directives-only.h"
#include "dorize/files.h"
#include "dorize/internal.h"
#include "dorize/macro.h"

#include "macro-tree.h"
#include "preprocess-run.h"
#include "versus-clang.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

enum mode
{
  STANDARD,
  DIRECTIVES_ONLY,
  TRADITIONAL
};

volatile size_t sink;

void
on_task (cpp_reader *, directives_only_task task, void *, ...)
{
  if (task == DO_PRINT)
    sink = sink + 1;
}

void
preprocess (const std::string &dir, mode m)
{
  if (m == STANDARD)
    {
      sink = preprocess_file (dir + "/main.c");
      return;
    }
  line_maps set;
  linemap_initialize (&set, 1);
  set.default_range_bits = 5;
  cpp_reader *reader = cpp_make_reader (LANG_C17_EXT, nullptr, &set, nullptr);
  cpp_get_callback_record (reader)->diagnostic = quiet_report;
  cpp_reader_options *o = cpp_get_options (reader);
  o->precision = 64;
  o->directives_only = m == DIRECTIVES_ONLY;
  o->traditional = m == TRADITIONAL;
  cpp_init_converters (reader);
  cpp_settle_options (reader);
  std::string main = dir + "/main.c";
  if (cpp_open_main_file (reader, main.c_str (), false))
    switch (m)
      {
      case STANDARD:
        break;
      case DIRECTIVES_ONLY:
        cpp_directive_only_process (reader, nullptr, on_task);
        break;
      case TRADITIONAL:
        while (_cpp_read_logical_line_trad (reader))
          sink = sink + reader->trad_line_buffer.cur[-1];
        break;
      }
  cpp_release_reader (reader);
  for (unsigned int i = 0; i < set.macro_maps.used; i++)
    free (set.macro_maps.maps[i].macro_locations);
  free (set.macro_maps.maps);
  free (set.ordinary_maps.maps);
  free (set.adhoc_entries);
}

void
bm_mode (benchmark::State &state, mode m)
{
  char templ[] = "/tmp/traditional-bench-XXXXXX";
  if (!mkdtemp (templ))
    {
      state.SkipWithError ("cannot make the directory");
      return;
    }
  std::string dir = templ;
  generate_macro_tree (dir, 100);
  size_t bytes = 0;
  for (const auto &entry : std::filesystem::directory_iterator (dir))
    bytes += static_cast<size_t> (entry.file_size ());
  time_against_clang (state,
                      "clang -E -P -undef -nostdinc " + dir
                        + "/main.c -o /dev/null 2>/dev/null",
                      [&] {
                        preprocess (dir, m);
                        return bytes;
                      });
  std::filesystem::remove_all (dir);
}

void
bm_standard (benchmark::State &state)
{
  bm_mode (state, STANDARD);
}

void
bm_directives_only (benchmark::State &state)
{
  bm_mode (state, DIRECTIVES_ONLY);
}

void
bm_traditional (benchmark::State &state)
{
  bm_mode (state, TRADITIONAL);
}

BENCHMARK (bm_standard)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (bm_directives_only)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (bm_traditional)->Unit (benchmark::kMillisecond)->Iterations (5);

} // namespace

BENCHMARK_MAIN ();
