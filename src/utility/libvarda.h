// The utility library's interface: allocation that never fails, string
// building, argument vectors and response files, file names, temporary
// files and installation-relative prefixes.  Process execution, the hash
// table, regular expressions, MD5 and the demangler have headers of their own.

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
void expandargv (int *argcp, char ***argvp);


// ---- File names, streams and the working directory ------------------------



// ---- Installation-relative prefixes ---------------------------------------



// ---- Temporary files -------------------------------------------------------



#endif
