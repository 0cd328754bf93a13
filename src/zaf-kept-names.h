// The names -save-temps keeps intermediate files under, and when one must
// give way to a temporary name: when it would be the output file or an
// input of the run.  Names are compared by what they resolve to, which
// does not depend on whether the file exists yet.

#ifndef ZAF_ZAF_KEPT_NAMES_H
#define ZAF_ZAF_KEPT_NAMES_H

// NAME as an absolute name with ".", "..", repeated slashes and every
// symbolic link on its way resolved as far as the files exist; the part
// that does not exist yet is taken as written.  So "./a.s", "a.s" and the
// working directory followed by "/a.s" give one text, before and after
// a.s is made.  Allocated.
char *resolved_file_name (const char *name);

// Whether the kept name NAME must give way to a temporary name: it names
// the output file or an input of the run (the current input too when
// CURRENT_TOO; without it, a kept name over the current input is left to
// the check that refuses such a command).  The first answer for a name
// holds until the next input is set, so that what one step writes is what
// the next one reads, whatever files exist by then.
bool kept_name_gives_way (const char *name, bool current_too);

// The answers given for the input before (set_input).
void forget_kept_name_answers ();

// Frees the answers and what is known of the inputs (the driver's reset).
void reset_kept_names ();

#endif
