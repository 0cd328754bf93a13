// The diagnostic entry points every subsystem calls (errors, warnings,
// notes, fatal and internal errors), the kinds of diagnostics, and the
// checks of internal consistency that end in fancy_abort.  The context
// behind them is in diagnostic.h.

#ifndef ZAF_DIAGNOSTIC_CORE_H
#define ZAF_DIAGNOSTIC_CORE_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

// The source location of the line-map library (dorize/line-map.h).
typedef unsigned int location_t;

class rich_location;
class diagnostic_metadata;
class diagnostic_path;

// The kind of a diagnostic.  DIAG_POP and DIAG_ANY appear only in the
// option classifier.
enum diagnostic_t
{
#define DEFINE_DIAGNOSTIC_KIND(K, PREFIX, COLOR) K,
#include "diagnostic-kinds.def"
#undef DEFINE_DIAGNOSTIC_KIND
  DIAG_KIND_COUNT,
  DIAG_POP,
  DIAG_ANY
};

// ---- Process-wide state ----------------------------------------------------
// The program name that prefixes diagnostics without a file; set by the
// driver at start-up from its own path and never freed.  Null until then.
extern const char *progname;

// ---- Failed internal checks -------------------------------------------------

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

// ---- Entry points ------------------------------------------------------------
// Every format is untranslated; the entry point translates it.  Forms
// without a location report at input_location.  Option indices name the
// controlling option in the option table, 0 for none.

void error (const char *format, ...);
void error_at (location_t loc, const char *format, ...);
void error_at (rich_location *richloc, const char *format, ...);
void error_meta (rich_location *richloc, const diagnostic_metadata &metadata,
                 const char *format, ...);
void error_plural_at (location_t loc, uint64_t n, const char *singular,
                      const char *plural, ...);

bool warning (int opt, const char *format, ...);
bool warning_at (location_t loc, int opt, const char *format, ...);
bool warning_at (rich_location *richloc, int opt, const char *format, ...);
bool warning_meta (rich_location *richloc,
                   const diagnostic_metadata &metadata, int opt,
                   const char *format, ...);
bool warning_n (rich_location *richloc, int opt, uint64_t n,
                const char *singular, const char *plural, ...);
bool warning_plural_at (location_t loc, int opt, uint64_t n,
                        const char *singular, const char *plural, ...);

bool pedwarn (rich_location *richloc, int opt, const char *format, ...);
bool pedwarn_at (location_t loc, int opt, const char *format, ...);

bool permerror (rich_location *richloc, const char *format, ...);
bool permerror_at (location_t loc, const char *format, ...);
bool permerror_opt (rich_location *richloc, int opt, const char *format, ...);
bool permerror_opt_at (location_t loc, int opt, const char *format, ...);

void inform (location_t loc, const char *format, ...);
void inform (rich_location *richloc, const char *format, ...);
void inform_plural_at (location_t loc, uint64_t n, const char *singular,
                       const char *plural, ...);

void sorry (const char *format, ...);
void sorry_at_location (location_t loc, const char *format, ...);

[[noreturn]] void fatal_error (location_t loc, const char *format, ...);
[[noreturn]] void internal_error (const char *format, ...);
[[noreturn]] void internal_error_no_backtrace (const char *format, ...);

// A diagnostic of any KIND; OPT is kept as the issue rules say.
bool report_kind_at (diagnostic_t kind, location_t loc, int opt,
                     const char *format, ...);
bool report_kind_rich (diagnostic_t kind, rich_location *richloc, int opt,
                       const char *format, ...);
bool report_kind_at_va (diagnostic_t kind, location_t loc, int opt,
                        const char *format, va_list *ap);
bool report_kind_meta_va (diagnostic_t kind, rich_location *richloc,
                          const diagnostic_metadata *metadata, int opt,
                          const char *format, va_list *ap);

// A note "debug path" at the unknown location with PATH attached.
void dump_path_for_debugging (const diagnostic_path *path);

// True once an error or a sorry was reported (not a promoted warning).
bool seen_error ();

// Translates FORMAT and prints it to STREAM with no prefix and no count;
// nothing when STREAM is standard error and a machine-readable format
// writes there.
void fnotice (FILE *stream, const char *format, ...)
  __attribute__ ((format (printf, 2, 3)));

#endif
