// Comparison and hashing of file names.  On this host a path separator is
// the slash only and names compare byte by byte, case-sensitively.  The
// hash and equality functions have the shape the callback hash table wants.

#ifndef ZAF_UTILITY_FILENAMES_H
#define ZAF_UTILITY_FILENAMES_H

#include <cstddef>

int filename_cmp (const char *s1, const char *s2);
int filename_ncmp (const char *s1, const char *s2, size_t n);

// Hash of a file name for tables keyed by file names.  Folds letter case
// and backslash against slash, so names equal under any host's rules hash
// alike.
unsigned int filename_hash (const void *s);

// 1 when the names compare equal, else 0.
int filename_eq (const void *s1, const void *s2);

// 1 when the canonical forms of the two names (lrealpath) are equal.
int canonical_filename_eq (const char *a, const char *b);

#endif
