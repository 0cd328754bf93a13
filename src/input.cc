// Location expansion through a line table, and the client hook of the
// line-map library built on it.

#include "input.h"

#include "diagnostic-core.h"
#include "intl.h"

const char *
special_fname_builtin ()
{
  return _("<built-in>");
}

expanded_location
expand_location_1 (const line_maps *set, location_t loc,
                   bool expansion_point_p, enum location_aspect aspect)
{
  void *data = nullptr;
  if (IS_ADHOC_LOC (loc))
    {
      data = get_data_from_adhoc_loc (set, loc);
      loc = get_location_from_adhoc_loc (set, loc);
    }

  expanded_location xloc = expanded_location ();
  if (loc >= RESERVED_LOCATION_COUNT)
    {
      const line_map_ordinary *map;
      if (!expansion_point_p)
        {
          loc = linemap_unwind_to_first_non_reserved_loc (set, loc, nullptr);
          loc = linemap_resolve_location (set, loc, LRK_SPELLING_LOCATION,
                                          &map);
        }
      else
        loc = linemap_resolve_location (set, loc, LRK_MACRO_EXPANSION_POINT,
                                        &map);

      switch (aspect)
        {
        case LOCATION_ASPECT_CARET:
          break;
        case LOCATION_ASPECT_START:
          {
            location_t start = get_range_from_loc (set, loc).start;
            if (start != loc)
              return expand_location_1 (set, start, expansion_point_p,
                                        aspect);
          }
          break;
        case LOCATION_ASPECT_FINISH:
          {
            location_t finish = get_range_from_loc (set, loc).finish;
            if (finish != loc)
              return expand_location_1 (set, finish, expansion_point_p,
                                        aspect);
          }
          break;
        default:
          fancy_abort (__FILE__, __LINE__, "expand_location_1");
        }
      xloc = linemap_expand_location (set, map, loc);
    }

  if (loc < RESERVED_LOCATION_COUNT)
    xloc.file = loc == UNKNOWN_LOCATION ? nullptr : special_fname_builtin ();
  xloc.data = data;
  return xloc;
}

expanded_location
linemap_client_expand_location_to_spelling_point (const line_maps *set,
                                                  location_t loc,
                                                  enum location_aspect aspect)
{
  return expand_location_1 (set, loc, false, aspect);
}
