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

#endif
