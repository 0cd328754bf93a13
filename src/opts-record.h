// The command line as a compiler records it in its debug information (the
// producer string), and the file-name helpers that derive auxiliary names.

#ifndef ZAF_OPTS_RECORD_H
#define ZAF_OPTS_RECORD_H

#include <cstddef>

struct cl_decoded_option;

// The recordable options among the COUNT decoded OPTIONS, their texts as
// typed joined by single blanks; a new heap text, empty when none is.
char *gen_command_line_string (const cl_decoded_option *options,
                               unsigned int count);

// LANGUAGE, a blank, the release number, a blank and the recorded command
// line of OPTIONS; a new heap text.
char *make_producer_string (const char *language,
                            const cl_decoded_option *options,
                            unsigned int count);

// Cuts NAME (LENGTH bytes) at a "." among its last two to four characters,
// the one nearest the end.
void strip_short_extension (char *name, size_t length);

// Points *BASE_OUT at the part of PATH after its last "/" and returns the
// length of that base name up to its last "." (its whole length without
// one).
int path_base_and_stem_length (const char *path, const char **base_out);

#endif
