// Help listings of options: what the compilers proper print for "--help",
// "--target-help" and "--help=", on standard output.  The driver prints
// its own usage text instead.

#ifndef ZAF_OPTS_HELP_H
#define ZAF_OPTS_HELP_H

#include "opts-help.h"
#include "opts.h"

// The listings remember in OPTS which options and value lists they
// printed (help_printed, help_enum_printed) and the width they wrap at
// (help_columns), so each option appears once per run.

// Parses one "--help=" argument and prints what it selects; nothing under
// the driver's own mask.
void apply_help_argument (zaf_options *opts, unsigned int lang_mask,
                          const char *arg);
// A heading for the classes of INCLUDE, then the listing.
void print_specific_help (unsigned int include, unsigned int exclude,
                          unsigned int any, zaf_options *opts,
                          unsigned int lang_mask);
// Every option that has all the bits of INCLUDE (or one of ANY) and none
// of EXCLUDE, wrapped at COLUMNS.
void print_option_listing (unsigned int include, unsigned int exclude,
                           unsigned int any, unsigned int columns,
                           zaf_options *opts, unsigned int lang_mask);
// The lines of one option: ITEM in the left column, HELP wrapped beside it.
void wrap_help_text (const char *help, const char *item,
                     unsigned int item_width, unsigned int columns);

#endif
