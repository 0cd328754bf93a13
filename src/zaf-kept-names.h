// The names -save-temps keeps intermediate files under, and when one must
// give way to a temporary name: when it would be the output file or a
// file of the run (an input, or a response file the driver read).  Names
// are compared by what they resolve to, which does not depend on whether
// the file exists yet.

#ifndef ZAF_ZAF_KEPT_NAMES_H
#define ZAF_ZAF_KEPT_NAMES_H

// NAME as an absolute name with ".", "..", repeated slashes and every
// symbolic link on its way resolved as far as the files exist; the part
// that does not exist yet is taken as written.  So "./a.s", "a.s" and the
// working directory followed by "/a.s" give one text, before and after
// a.s is made.  The walk goes one component at a time from a directory it
// holds open, a relative name's from the working directory itself, so a
// working directory longer than the system's limit for one name, or below
// a folder that cannot be searched, changes nothing.  Allocated.
char *resolved_file_name (const char *name);

// Whether A and B are one file, by resolved name or by device and inode.
bool names_same_file (const char *a, const char *b);

// Whether the kept name NAME must give way to a temporary name: it names
// the output file or a file of the run (the current input too when
// CURRENT_TOO; without it, a kept name over the current input is left to
// the check that refuses such a command), or it cannot be examined.  The
// first answer for a name holds until the next input is set, so that what
// one step writes is what the next one reads, whatever files exist by
// then.
bool kept_name_gives_way (const char *name, bool current_too);

// The file of the run, the current input included, that writing NAME
// would replace, as the user named it; null when none.
const char *run_file_written_over (const char *name);

// The driver read its options from the response file NAME, which must
// outlive the run as an input does.
void note_response_file_read (const char *name);

// The answers given for the input before (set_input).
void forget_kept_name_answers ();

// Frees the answers and what is known of the files of the run (the
// driver's reset).
void reset_kept_names ();

#endif
