// Preprocessing a large generated file whose every line redefines one
// macro, each redefinition a warning and a note quoting the line before,
// with the diagnostics printed (with their source lines) to a discarded
// stream (or to the file ZAF_BENCH_DIAGNOSTICS names, to look at them),
// against clang -E on the same file, at sizes from 40,000 to 320,000
// lines: the time should grow with the lines, whatever the size.  "ratio"
// is clang's time over ours (above 1: ours is faster), "ours_s" our time.

#include "preprocess-run.h"
#include "versus-clang.h"

#include "diagnostic.h"
#include "input.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// N_LINES lines "#define X i", each a warning and a note one line back.
std::string
write_source (unsigned n_lines)
{
  char templ[] = "/tmp/zaf-redefinitions-bench-XXXXXX.c";
  int fd = mkstemps (templ, 2);
  close (fd);
  FILE *f = fopen (templ, "w");
  for (unsigned n = 0; n < n_lines; n++)
    fprintf (f, "#define X %u\n", n);
  fclose (f);
  return templ;
}

bool
report (cpp_reader *, cpp_diagnostic_level level, cpp_warning_reason,
        rich_location *richloc, const char *msg, va_list *ap)
{
  diagnostic_t kind = level == CPP_DL_NOTE    ? DIAG_NOTE
                      : level == CPP_DL_ERROR ? DIAG_ERROR
                                              : DIAG_WARNING;
  diagnostic_info diagnostic;
  diagnostic_set_info_translated (&diagnostic, msg, ap, richloc, kind);
  return global_dc->report_diagnostic (&diagnostic);
}

// One run with a fresh diagnostic context and line table, as a compiler
// has them; the number of tokens delivered.
size_t
preprocess_with_diagnostics (const std::string &main, FILE *sink)
{
  diagnostic_context dc = {};
  diagnostic_context *saved_dc = global_dc;
  global_dc = &dc;
  dc.initialize (0);
  dc.print_column = true;
  dc.source_printing_options.enabled = true;
  pp_buffer (dc.output_printer)->stream = sink;
  size_t count = preprocess_file (main, LANG_C17_EXT, report, &line_table);
  dc.finish ();
  global_dc = saved_dc;
  return count;
}

void
bm_redefinitions (benchmark::State &state)
{
  std::string path = write_source (static_cast<unsigned> (state.range (0)));
  const char *out = getenv ("ZAF_BENCH_DIAGNOSTICS");
  FILE *sink = fopen (out ? out : "/dev/null", "w");
  // Our seconds, to read the growth with the lines from.
  double seconds = 0;
  auto ours = [&] {
    auto start = std::chrono::steady_clock::now ();
    size_t count = preprocess_with_diagnostics (path, sink);
    seconds += std::chrono::duration<double> (
                 std::chrono::steady_clock::now () - start)
                 .count ();
    return count;
  };
  time_against_clang (state,
                      "clang -E -undef -nostdinc " + path
                        + " -o /dev/null 2>/dev/null",
                      ours);
  // Directives deliver no tokens: the times alone compare.
  for (const char *name :
       { "tokens", "ours_tokens_per_s", "clang_tokens_per_s" })
    state.counters.erase (name);
  state.counters["ours_s"]
    = seconds / static_cast<double> (state.iterations ());
  fclose (sink);
  unlink (path.c_str ());
}
BENCHMARK (bm_redefinitions)
  ->Unit (benchmark::kMillisecond)
  ->Iterations (1)
  ->Arg (40000)
  ->Arg (80000)
  ->Arg (160000)
  ->Arg (320000);

} // namespace

BENCHMARK_MAIN ();
