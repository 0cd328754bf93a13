// The backtrace library's interface: symbolic backtraces of the running
// program from its own ELF symbol table and DWARF debug information.  It
// never uses the heap; its memory comes from a pool of anonymous pages.

#ifndef ZAF_BACKTRACE_BACKTRACE_H
#define ZAF_BACKTRACE_BACKTRACE_H

#include <cstdint>

// The library's state, created once and never freed.
struct backtrace_context;

// One frame, or one inlined level of a frame: FILENAME and FUNCTION may be
// null and LINENO 0 when unknown.  A non-zero result stops the walk.
typedef int (*backtrace_frame_callback) (void *data, uintptr_t pc,
                                         const char *filename, int lineno,
                                         const char *function);

// A problem: ERRNUM above 0 is an errno value and MSG names the call or
// file; 0 a problem the library found; -1 information simply absent, about
// which clients stay silent.
typedef void (*backtrace_report_callback) (void *data, const char *msg,
                                           int errnum);

// The result of a symbol lookup; SYMNAME null when no symbol covers PC.
typedef void (*backtrace_symbol_callback) (void *data, uintptr_t pc,
                                           const char *symname,
                                           uintptr_t symval,
                                           uintptr_t symsize);

// A state for the executable FILENAME (stored, not copied; null: the
// running program as the process file system names it), or null after
// ERROR_CALLBACK heard "mmap".  THREADED selects atomic accesses.
backtrace_context *backtrace_create_state (
  const char *filename, int threaded,
  backtrace_report_callback error_callback, void *data);

// Walks the calling thread's stack, SKIP frames after the caller's own
// first, and reports each frame through CALLBACK (once per inlined level).
// The first non-zero callback result, else 0.
int backtrace_full (backtrace_context *state, int skip,
                    backtrace_frame_callback callback,
                    backtrace_report_callback error_callback, void *data);

// Reports the file, line and function of PC, innermost inlined level
// first; 0 when the debug information cannot be read.
int backtrace_pcinfo (backtrace_context *state, uintptr_t pc,
                      backtrace_frame_callback callback,
                      backtrace_report_callback error_callback, void *data);

// Reports the symbol that covers ADDR once through CALLBACK: 1, or 0 when
// the executable cannot be read.
int backtrace_symbol_lookup (backtrace_context *state, uintptr_t addr,
                             backtrace_symbol_callback callback,
                             backtrace_report_callback error_callback,
                             void *data);

#endif
