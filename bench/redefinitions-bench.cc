// Preprocessing a large generated file that redefines a macro every few
// lines, each redefinition a warning and a note quoting an earlier line,
// with the diagnostics printed (with their source lines) to a discarded
// stream (or to the file ZAF_BENCH_DIAGNOSTICS names, to look at them),
// against clang -E on the same file.  "ratio" is our tokens per
// second over clang's (above 1: ours is faster).

#include "preprocess-run.h"
#include "versus-clang.h"

#include "diagnostic.h"
#include "input.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const unsigned n_groups = 30000;

// Five lines per group, the fourth redefining the macro the first defines.
std::string
write_source ()
{
  char templ[] = "/tmp/zaf-redefinitions-bench-XXXXXX.c";
  int fd = mkstemps (templ, 2);
  close (fd);
  FILE *f = fopen (templ, "w");
  for (unsigned n = 0; n < n_groups; n++)
    fprintf (f,
             "#define MACRO_%u (%u + 1)\n"
             "int first_%u = MACRO_%u;\n"
             "int second_%u = MACRO_%u * 2;\n"
             "#define MACRO_%u (%u + 2)\n"
             "int third_%u = MACRO_%u;\n",
             n, n, n, n, n, n, n, n, n, n);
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
  std::string path = write_source ();
  const char *out = getenv ("ZAF_BENCH_DIAGNOSTICS");
  FILE *sink = fopen (out ? out : "/dev/null", "w");
  auto ours = [&] { return preprocess_with_diagnostics (path, sink); };
  time_against_clang (state,
                      "clang -E -undef -nostdinc " + path
                        + " -o /dev/null 2>/dev/null",
                      ours);
  fclose (sink);
  unlink (path.c_str ());
}
BENCHMARK (bm_redefinitions)->Unit (benchmark::kMillisecond)->Iterations (1);

} // namespace

BENCHMARK_MAIN ();
