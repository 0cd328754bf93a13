// Puts the driver's process-wide picture of the run (tables, names, modes,
// pass-through options) back at its start values between tests.

#ifndef ZAF_TESTS_COMMAND_STATE_H
#define ZAF_TESTS_COMMAND_STATE_H

#include "search-path.h"
#include "zaf.h"

inline void
reset_command_state ()
{
  reset_command_variables ();
  global_options = global_options_init;
  global_options_set = global_options_init;
}

#endif
