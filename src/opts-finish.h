// The finishing pass over the option state: what a compiler proper does
// after applying all its options.  Defaults that depend on several options
// at once, combinations that cannot work switched off, conflicts reported;
// the driver hands options on instead and never calls it.

#ifndef ZAF_OPTS_FINISH_H
#define ZAF_OPTS_FINISH_H

#include "opts-finish.h"
#include "opts.h"

// Completes OPTS and its set record OPTS_SET: derived defaults, impossible
// combinations switched off, conflicts reported; ends with
// diagnose_options.
void finish_option_state (zaf_options *opts, zaf_options *opts_set,
                          location_t loc);
// Switches off function partitioning where the target's unwinding cannot
// describe it.
void diagnose_options (zaf_options *opts, zaf_options *opts_set,
                       location_t loc);

// Set by finish_option_state when "-fhardened" chose the strong stack
// protector rather than the command line.
extern bool flag_stack_protector_set_by_fhardened_p;

#endif
