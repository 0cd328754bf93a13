// What the preprocessor's file-reading fuzz targets share: an output that
// discards, the making and settling of a reader searching one scratch
// directory (see scratch-dir.h) for the input's files, and the release of
// a line table.

#ifndef ZAF_FUZZ_PREPROCESS_FUZZ_H
#define ZAF_FUZZ_PREPROCESS_FUZZ_H

#include "format-report.h"
#include "scratch-dir.h"
#include "dorize/charset-convert.h"
#include "dorize/files.h"
#include "dorize/line-map.h"
#include "dorize/macro.h"
#include "dorize/reader.h"
#include "dorize/token.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

inline FILE *
discarding_sink ()
{
  static FILE *null = fopen ("/dev/null", "w");
  return null;
}

inline void
read_pragma_line (cpp_reader *reader, location_t)
{
  while (cpp_get_token (reader)->type != CPP_EOF)
    ;
}

// A reader of LANG over SET, made fresh, that formats and drops its
// reports and reads the lines of unknown pragmas.
inline cpp_reader *
make_fuzz_reader (c_lang lang, line_maps *set)
{
  linemap_initialize (set, 1);
  set->default_range_bits = 5;
  cpp_reader *reader = cpp_make_reader (lang, nullptr, set, nullptr);
  cpp_reader_callbacks *cb = cpp_get_callback_record (reader);
  cb->diagnostic = format_report;
  cb->unhandled_pragma = read_pragma_line;
  return reader;
}

// Settles READER's options and makes DIR, which outlives the run, its one
// search directory.
inline void
settle_with_search_dir (cpp_reader *reader, const std::string &dir)
{
  cpp_init_converters (reader);
  cpp_settle_options (reader);
  static cpp_search_dir entry;
  entry = cpp_search_dir ();
  entry.name = dir.c_str ();
  cpp_set_search_chains (reader, &entry, &entry, 0);
}

// Writes TEXT into DIR as main.c up to its first line "%%" and the rest as
// a.h.
inline void
write_main_and_header (const std::string &dir, const char *text, size_t len)
{
  size_t split = len;
  for (size_t i = 0; i + 4 <= len; i++)
    if (memcmp (text + i, "\n%%\n", 4) == 0)
      {
        split = i + 1;
        break;
      }
  size_t rest = split + 3 < len ? split + 3 : len;
  const struct
  {
    const char *name;
    const char *data;
    size_t size;
  } parts[] = { { "main.c", text, split }, { "a.h", text + rest, len - rest } };
  for (const auto &part : parts)
    {
      FILE *f = fopen ((dir + "/" + part.name).c_str (), "wb");
      fwrite (part.data, 1, part.size, f);
      fclose (f);
    }
}

inline void
release_line_table (line_maps *set)
{
  for (unsigned int i = 0; i < set->macro_maps.used; i++)
    free (set->macro_maps.maps[i].macro_locations);
  free (set->macro_maps.maps);
  free (set->ordinary_maps.maps);
  free (set->adhoc_entries);
}

#endif
