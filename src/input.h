// Location expansion for the diagnostics: turning a location_t into file,
// line and column through a line table, and the hook that the line-map
// library asks its client to define.

#ifndef ZAF_INPUT_H
#define ZAF_INPUT_H

#include "dorize/line-map.h"

const location_t UNKNOWN_LOCATION = 0;
const location_t BUILTINS_LOCATION = 1;

// The file name shown for the built-in location.
const char *special_fname_builtin ();

// Expands LOC through SET: to its macro expansion point when
// EXPANSION_POINT_P, else to the point where it was spelled, at ASPECT of
// its range.  Ad-hoc locations and ranges are looked up in SET itself.
expanded_location expand_location_1 (const line_maps *set, location_t loc,
                                     bool expansion_point_p,
                                     enum location_aspect aspect);

#endif
