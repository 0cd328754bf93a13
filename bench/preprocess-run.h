// One preprocessing run over a main file, as the preprocessor's benchmarks
// time it, quiet unless told where to report: the number of tokens it
// delivers, padding left out.

#ifndef ZAF_BENCH_PREPROCESS_RUN_H
#define ZAF_BENCH_PREPROCESS_RUN_H

#include "dorize/charset-convert.h"
#include "dorize/files.h"
#include "dorize/internal.h"
#include "dorize/macro.h"

#include <cstdlib>
#include <string>

inline bool
quiet_report (cpp_reader *, cpp_diagnostic_level, cpp_warning_reason,
              rich_location *, const char *, va_list *)
{
  return true;
}

typedef bool (*report_fn) (cpp_reader *, cpp_diagnostic_level,
                           cpp_warning_reason, rich_location *, const char *,
                           va_list *);

// REPORT takes the diagnostics; TABLE, when given, points at the run's line
// table while it lasts (for those who print diagnostics through it).
inline size_t
preprocess_file (const std::string &main, c_lang lang = LANG_C17_EXT,
                 report_fn report = quiet_report, line_maps **table = nullptr)
{
  line_maps set;
  linemap_initialize (&set, 1);
  set.default_range_bits = 5;
  if (table)
    *table = &set;
  cpp_reader *reader = cpp_make_reader (lang, nullptr, &set, nullptr);
  cpp_get_callback_record (reader)->diagnostic = report;
  cpp_get_options (reader)->precision = 64;
  cpp_init_converters (reader);
  cpp_settle_options (reader);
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
  if (table)
    *table = nullptr;
  for (unsigned int i = 0; i < set.macro_maps.used; i++)
    free (set.macro_maps.maps[i].macro_locations);
  free (set.macro_maps.maps);
  free (set.ordinary_maps.maps);
  free (set.adhoc_entries);
  return count;
}

#endif
