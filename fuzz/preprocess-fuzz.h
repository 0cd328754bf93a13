// What the preprocessor's file-reading fuzz targets share: an output that
// discards, a pragma handler that reads its line, a scratch directory for
// the input's files, and the release of a line table.

#ifndef ZAF_FUZZ_PREPROCESS_FUZZ_H
#define ZAF_FUZZ_PREPROCESS_FUZZ_H

#include "dorize/line-map.h"
#include "dorize/macro.h"
#include "dorize/token.h"

#include <cstdio>
#include <cstdlib>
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

// A directory made once per process, named after PREFIX.
inline std::string
fuzz_scratch_dir (const char *prefix)
{
  std::string templ = std::string ("/tmp/") + prefix + "-XXXXXX";
  return std::string (mkdtemp (&templ[0]));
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
