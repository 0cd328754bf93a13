// The driver's listings and problem reports: the texts of --help and
// --version, the configuration lines of -v, the answers of the -print-*
// options over the search prefixes, and the reproduction of a compiler's
// internal error for -freport-bug.

#ifndef ZAF_ZAF_LISTINGS_H
#define ZAF_ZAF_LISTINGS_H

#include <cstdio>

// ---- Fixed texts ------------------------------------------------------------

// --version: the program, "(ZAF) " and the version, then the copyright and
// the licence notice, on standard output.
void print_version_text ();

// --help: the usage text on standard output, through the closing paragraph
// that names the program.  VERBOSE (-v was given) leaves out the hint to
// use "-v --help".
void print_usage_text (bool verbose);

// Where to report bugs, as printed after the usage text.
void print_bug_report_text ();

// The configuration lines of -v on STREAM: target, configure line, thread
// model, compression algorithms, versions.  COMPILER_VERSION is the version
// the specs name; null stands for the driver's own.
void print_configuration (FILE *stream, const char *compiler_version = nullptr);

// -dumpspecs: every named spec and the link command, installing the
// built-in specs first when none are (saying so under -v).
void print_spec_listing ();

// ---- Answers of the print options ------------------------------------------
// Each prints one answer on standard output from the search prefixes and
// the multilib choice of the run.  The multilib listing and directories
// are those of zaf-multilib.h.

void print_search_dirs ();
// NAME in the start-file prefixes (multilib directories included), or NAME.
void print_file_name (const char *name);
// NAME in the execution prefixes, or NAME; "ld" takes the -fuse-ld= suffix.
void print_prog_name (const char *name);
void print_multiarch ();
void print_sysroot ();
// Fatal when SUFFIX_SPEC (the sysroot_hdrs_suffix_spec spec) is empty.
void print_sysroot_headers_suffix (const char *suffix_spec,
                                   const char *suffix);

// The print-and-exit step of the run: answers the first print option, or
// --help, --version and -v, that was given, from the specs and the
// multilib choice.  0: answered, the run ends with status 0; 1: go on
// compiling.
int answer_print_requests ();

// ---- Problem reports ---------------------------------------------------------

// Attempt statuses.
enum
{
  REPORT_ATTEMPT_OTHER = 0,
  REPORT_ATTEMPT_SUCCESS = 1,
  REPORT_ATTEMPT_INTERNAL_ERROR = 2
};

// ARGV failed with an internal error while compiling the current input:
// run it again, and when the failure repeats the same way, write a report
// file of its error output, configuration, command line and preprocessed
// source, and say where it is.
void reproduce_internal_error (const char *const *argv);

// Runs ARGV with standard output to OUT and standard error to ERR (both
// appended to when APPEND), the configuration lines first in ERR when
// EMIT_CONFIGURATION.  Returns an attempt status.
int run_report_attempt (const char *const *argv, const char *out,
                        const char *err, bool emit_configuration,
                        bool append);

// Both files can be read and hold the same bytes.
bool files_identical (const char *a, const char *b);

// DESTINATION becomes SOURCE with "// " before every line.
void copy_as_comment (const char *source, const char *destination);

#endif
