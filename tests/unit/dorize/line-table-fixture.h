// A line table as a client sets it up, releasing on destruction what the
// table itself keeps until exit.

#ifndef ZAF_TESTS_LINE_TABLE_FIXTURE_H
#define ZAF_TESTS_LINE_TABLE_FIXTURE_H

#include "dorize/line-map.h"

#include <cstdlib>

inline size_t
exact_size (size_t size)
{
  return size;
}

struct table
{
  explicit table (unsigned int range_bits = 0)
  {
    linemap_initialize (&set, 1);
    set.round_allocation = exact_size;
    set.default_range_bits = range_bits;
  }

  ~table ()
  {
    for (unsigned int i = 0; i < set.macro_maps.used; i++)
      free (set.macro_maps.maps[i].macro_locations);
    free (set.macro_maps.maps);
    free (set.ordinary_maps.maps);
    free (set.adhoc_entries);
  }

  line_maps set;
};

#endif
