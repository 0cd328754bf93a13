// The diagnostic entry points every subsystem calls, and the checks of
// internal consistency that end in fancy_abort.

#ifndef ZAF_DIAGNOSTIC_CORE_H
#define ZAF_DIAGNOSTIC_CORE_H

// Reports a failed internal check at FILE:LINE in FUNCTION; never returns.
[[noreturn]] void fancy_abort (const char *file, int line, const char *function);

#define zaf_assert(EXPR)                                                     \
  ((void) (!(EXPR) ? fancy_abort (__FILE__, __LINE__, __FUNCTION__), 0 : 0))

// Checks that cost too much for a release build.  This build always checks.
#ifndef ZAF_CHECKING
#define ZAF_CHECKING 1
#endif
#if ZAF_CHECKING
#define zaf_checking_assert(EXPR) zaf_assert (EXPR)
#else
#define zaf_checking_assert(EXPR) ((void) (0 && (EXPR)))
#endif

#define zaf_unreachable() (fancy_abort (__FILE__, __LINE__, __FUNCTION__))

#endif
