// The utility library's interface: allocation that never fails, string
// building, argument vectors and response files, file names, temporary
// files and installation-relative prefixes.  Process execution, the hash
// table, regular expressions and MD5 have headers of their own.

#ifndef ZAF_UTILITY_LIBVARDA_H
#define ZAF_UTILITY_LIBVARDA_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>

// ---- Allocation and failure exit ------------------------------------------

// Process-wide state of the allocator.  Set once by the driver at start-up
// (xmalloc_set_program_name) and never freed.
extern const char *xmalloc_program_name;
extern void *xmalloc_first_break;
// Called by xexit before exiting when set.  Nothing in this system sets it.
extern void (*_xexit_cleanup) (void);

void *xmalloc (size_t size);
void *xcalloc (size_t count, size_t size);
void *xrealloc (void *old, size_t size);
void *xmemdup (const void *src, size_t copy_size, size_t alloc_size);
char *xstrdup (const char *s);
char *xstrndup (const char *s, size_t n);
const char *xstrerror (int errnum);
char *xasprintf (const char *format, ...)
  __attribute__ ((format (printf, 1, 2)));
char *xvasprintf (const char *format, va_list args)
  __attribute__ ((format (printf, 1, 0)));
int libvarda_vprintf_buffer_size (const char *format, va_list args);
void xmalloc_set_program_name (const char *name);
[[noreturn]] void xmalloc_failed (size_t size);
[[noreturn]] void xexit (int status);
void stack_limit_increase (unsigned long pref);

// ---- Argument vectors, concatenation and response files -------------------

// Where concat_copy_to_ptr copies to; set by the caller.  Nothing in this
// system sets it.
extern char *libvarda_concat_ptr;

char *concat (const char *first, ...) __attribute__ ((sentinel));
char *reconcat (char *old, const char *first, ...) __attribute__ ((sentinel));
size_t concat_length (const char *first, ...) __attribute__ ((sentinel));
char *concat_copy (char *dst, const char *first, ...)
  __attribute__ ((sentinel));
char *concat_copy_to_ptr (const char *first, ...) __attribute__ ((sentinel));

// Argument vectors are null-terminated heap arrays of heap strings; a vector
// owns its strings.
char **buildargv (const char *text);
int writeargv (char *const *argv, FILE *f);
char **dupargv (char *const *argv);
void freeargv (char **argv);
int countargv (char *const *argv);
// Replaces each @FILE argument by the arguments FILE holds; READ, when
// given, is told the name of every file read.
void expandargv (int *argcp, char ***argvp,
                 void (*read) (const char *file_name) = nullptr);


// ---- File names, streams and the working directory ------------------------

// Comparison and hashing of file names.
#include "utility/filenames.h"

// Process-wide state of getpwd: the directory found (the environment's own
// PWD string or a heap buffer) and the errno of a failed search.  Set at most
// once, by the first call that settles either, and never freed.
extern char *getpwd_directory;
extern int getpwd_failure;

// The part of NAME after its last slash; the empty tail when NAME ends in
// one.  Nothing is allocated.
const char *lbasename (const char *name);
const char *unix_lbasename (const char *name);
// The same for drive-letter paths, where a backslash also ends a component.
const char *dos_lbasename (const char *name);

// A new heap copy (plain strdup) of the canonical form of FILENAME, or of
// FILENAME itself when it cannot be resolved.  Null only when memory runs
// out.
char *lrealpath (const char *filename);

// The working directory, or null with errno set; found once and cached.
char *getpwd (void);

// 1 when FD is an open descriptor, else 0.
int is_valid_fd (int fd);

// Hand the locking of streams to the caller, which has one thread and never
// locks.
void unlock_std_streams (void);
void unlock_stream (FILE *fp);
FILE *fopen_unlocked (const char *path, const char *mode);
FILE *fdopen_unlocked (int fd, const char *mode);
FILE *freopen_unlocked (const char *path, const char *mode, FILE *stream);

// ---- Installation-relative prefixes ---------------------------------------

// Where PREFIX lies when the program invoked as PROGNAME, configured to live
// in BIN_PREFIX, has been moved with its installation: a new malloc'd
// string, or null when no relocation applies or memory runs out.  The
// program is looked up in PATH when PROGNAME has no slash.  Components are
// compared byte for byte, trailing slashes included.
char *make_relative_prefix (const char *progname, const char *bin_prefix,
                            const char *prefix);
// The same without resolving symbolic links in the program's path.
char *make_relative_prefix_ignore_links (const char *progname,
                                         const char *bin_prefix,
                                         const char *prefix);

// PATH split into components, each keeping the slashes that end it
// ("/", "usr/", "bin/", "prog"): a null-terminated malloc'd array of
// malloc'd strings and, in *COUNT when COUNT is not null, its length.  Null
// for an empty path or when memory runs out.
char **split_path_components (const char *path, int *count);

// ---- Temporary files -------------------------------------------------------

// Process-wide state of the temporary-file functions.  Set by the first
// choose_tmpdir call to the chosen directory with a trailing slash; never
// changed or freed afterwards.
extern char *libvarda_tmpdir;

// The directory for temporary files, with a trailing slash; the same
// pointer on every call.
const char *choose_tmpdir (void);
// A new, empty, closed file named directory, PREFIX ("cc" when null), six
// unique characters and SUFFIX ("" when null).  The name is the caller's
// to free; failure aborts the process after a message.
char *make_temp_file_with_prefix (const char *prefix, const char *suffix);
char *make_temp_file (const char *suffix);

#endif
