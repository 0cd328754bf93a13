// What the preprocessor fuzz targets share: a scratch directory for the
// files an input is cut into, and the release of a run's line maps.

#ifndef ZAF_FUZZ_SCRATCH_TREE_H
#define ZAF_FUZZ_SCRATCH_TREE_H

#include "dorize/line-map.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// One directory for the whole run, named after the target.
inline const std::string &
scratch_dir (const char *target)
{
  static std::string dir = [target] {
    std::string templ = std::string ("/tmp/") + target + "-XXXXXX";
    return std::string (mkdtemp (&templ[0]));
  }();
  return dir;
}

inline void
write_scratch_file (const std::string &dir, const std::string &name,
                    const char *data, size_t size)
{
  FILE *f = fopen ((dir + "/" + name).c_str (), "wb");
  fwrite (data, 1, size, f);
  fclose (f);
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
  write_scratch_file (dir, "main.c", text, split);
  size_t rest = split + 3 < len ? split + 3 : len;
  write_scratch_file (dir, "a.h", text + rest, len - rest);
}

inline void
release_line_maps (line_maps &set)
{
  for (unsigned int i = 0; i < set.macro_maps.used; i++)
    free (set.macro_maps.maps[i].macro_locations);
  free (set.macro_maps.maps);
  free (set.ordinary_maps.maps);
  free (set.adhoc_entries);
}

#endif
