// The library's state, the file/line setup that finds the executable on
// first use, and the lookups of one program counter.

#include "backtrace/internal.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

// Creates the library's state and uses it to answer lookups of one program counter. Creation only
// stores the settings; the first lookup finds and reads the executable, then leaves either a
// file/line function or a failure mark in the state. Both lookups run that setup before calling a
// function held in the state, so later calls skip the search. The last two functions adapt a
// symbol lookup to a frame callback.
backtrace_context *
backtrace_create_state (const char *filename, int threaded,
                        backtrace_report_callback error_callback, void *data)
{
  // The record is allocated through a temporary on the stack, whose free
  // list receives the rest of the first page; the copy takes it over.
  backtrace_context init_state;
  memset (&init_state, 0, sizeof init_state);
  // Only the pointer is stored, so the string must stay valid while the state is in use.
  init_state.filename = filename;
  init_state.threaded = threaded;
  void *mem = backtrace_alloc (&init_state, sizeof init_state, error_callback,
                               data);
  if (!mem)
    return nullptr;
  backtrace_context *state = static_cast<backtrace_context *> (mem);
  *state = init_state;
  return state;
}

namespace {

// Finds and reads the executable once; 1 when a file/line function is
// installed.
int
fileline_setup (backtrace_context *state,
                backtrace_report_callback error_callback, void *data)
{
  // A failure is final: later calls report it again here and do not search anew.
  if (backtrace_load_acquire (state, &state->setup_failed))
    {
      error_callback (data, "failed to read executable information", -1);
      return 0;
    }
  backtrace_fileline_fn installed;
  backtrace_installed_fileline (state, &installed);
  if (installed)
    return 1;

  int descriptor = -1;
  const char *filename = nullptr;
  // Declared outside the loop because filename may still point into it when backtrace_initialize
  // runs.
  char buf[64];
  bool failed = false;
  // Passes without a case are skipped: with no stored name, passes 0 to 2 open nothing and pass 3
  // tries /proc/self/exe.
  for (int pass = 0; pass < 10 && descriptor < 0; pass++)
    {
      switch (pass)
        {
        case 0:
          filename = state->filename;
          break;
        case 3:
          filename = "/proc/self/exe";
          break;
        case 4:
          filename = "/proc/curproc/file";
          break;
        case 5:
          snprintf (buf, sizeof buf, "/proc/%ld/object/a.out",
                    static_cast<long> (getpid ()));
          filename = buf;
          break;
        default:
          filename = nullptr;
          break;
        }
      if (!filename)
        continue;
      int does_not_exist;
      descriptor = backtrace_open (filename, error_callback, data,
                                   &does_not_exist);
      // A file that is missing or denied lets the search go on; for other errors backtrace_open
      // has already made the report.
      if (descriptor < 0 && !does_not_exist)
        {
          failed = true;
          break;
        }
    }

  if (descriptor < 0 && !failed)
    {
      if (state->filename)
        error_callback (data, state->filename, ENOENT);
      else
        error_callback (data, "libtrell could not find executable to open",
                        0);
      failed = true;
    }

  backtrace_fileline_fn fileline_fn = nullptr;
  if (!failed
      && !backtrace_initialize (state, filename, descriptor, error_callback,
                                data, &fileline_fn))
    failed = true;
  if (failed)
    {
      backtrace_store_release (state, &state->setup_failed, 1);
      return 0;
    }
  // Stored last, with release order, so that a thread acquiring the pointer also sees what
  // backtrace_initialize wrote.
  backtrace_store_release (state, &state->fileline_fn, fileline_fn);
  return 1;
}

} // namespace

int
backtrace_pcinfo (backtrace_context *state, uintptr_t pc,
                  backtrace_frame_callback callback,
                  backtrace_report_callback error_callback, void *data)
{
  if (!fileline_setup (state, error_callback, data))
    return 0;
  if (backtrace_load_acquire (state, &state->setup_failed))
    return 0;
  backtrace_fileline_fn fileline_fn;
  backtrace_installed_fileline (state, &fileline_fn);
  return fileline_fn (state, pc, callback, error_callback, data);
}

int
backtrace_symbol_lookup (backtrace_context *state, uintptr_t addr,
                         backtrace_symbol_callback callback,
                         backtrace_report_callback error_callback, void *data)
{
  if (!fileline_setup (state, error_callback, data))
    return 0;
  if (backtrace_load_acquire (state, &state->setup_failed))
    return 0;
  // The return of 1 below means that the lookup ran, not that a symbol was found.
  state->symbol_fn (state, addr, callback, error_callback, data);
  return 1;
}

void
backtrace_syminfo_to_full_callback (void *data, uintptr_t pc,
                                    const char *symname, uintptr_t symval,
                                    uintptr_t symsize)
{
  backtrace_symbol_bridge *bridge = static_cast<backtrace_symbol_bridge *> (data);
  // A symbol callback returns nothing, so the frame callback's answer is kept in the bridge for
  // whoever started the lookup.
  bridge->result = bridge->callback (bridge->data, pc, nullptr, 0, symname);
}

void
backtrace_syminfo_to_full_error_callback (void *data, const char *msg,
                                          int errnum)
{
  backtrace_symbol_bridge *bridge = static_cast<backtrace_symbol_bridge *> (data);
  bridge->error_callback (bridge->data, msg, errnum);
}
