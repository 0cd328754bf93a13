// Stand-ins for the driver state the specs read, until the run sequence
// defines it.

#include "zaf-spec.h"

int highest_child_status = 1;
int signal_failures = 0;
int commands_run = 0;
