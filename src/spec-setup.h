// The spec set-up of a run: the command line processed, the compiler table
// and named specs installed, the spec files read in their fixed order, the
// self specs run, the second compilation of -fcompare-debug prepared, the
// switches that specs mention validated and the multilib directory chosen.
// The order decides which definitions win.

#ifndef ZAF_SPEC_SETUP_H
#define ZAF_SPEC_SETUP_H

#include "opts.h"
#include "zaf.h"

// The set-up fills first_run_switches and second_run_switches of
// zaf-compile.h, the switch tables of the two -fcompare-debug compilations.

// Installs the texts of the built-in multilib tables as the multilib
// named specs; before set_up_specs.
void install_multilib_strings ();

// The whole set-up for the COUNT decoded OPTIONS of the command line.
void set_up_specs (unsigned int count, cl_decoded_option *options);

// Expands SPEC and adds the switches it produces to the command line.
void run_self_spec (const char *spec);
// Frees the words self specs made switches of, which the switch table
// points into.
void release_self_spec_words ();

#endif
