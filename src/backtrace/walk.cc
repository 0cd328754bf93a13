// The walk over the calling thread's stack, through the runtime's unwinder.

#include "backtrace/internal.h"

// The unwinder of the C++ runtime: the few calls the walk needs.
extern "C" {
struct _Unwind_Context;
typedef int (*backtrace_unwind_trace_fn) (_Unwind_Context *, void *);
int _Unwind_Backtrace (backtrace_unwind_trace_fn trace, void *arg);
uintptr_t _Unwind_GetIPInfo (_Unwind_Context *context, int *ip_before_insn);
}

namespace {

// Unwinder reasons the walk relies on.
const int unwind_no_reason = 0;
const int unwind_end_of_stack = 5;

struct backtrace_walk_data
{
  int skip;
  backtrace_context *state;
  backtrace_frame_callback callback;
  backtrace_report_callback error_callback;
  void *data;
  int ret;
  int can_alloc;
};

int
unwind_step (_Unwind_Context *context, void *vdata)
{
  backtrace_walk_data *bdata = static_cast<backtrace_walk_data *> (vdata);
  int ip_before_insn = 0;
  uintptr_t pc = _Unwind_GetIPInfo (context, &ip_before_insn);
  if (bdata->skip > 0)
    {
      bdata->skip--;
      return unwind_no_reason;
    }
  // A return address lies after its call, which may be the function's
  // last instruction; a signal frame's address is the interrupted one.
  if (!ip_before_insn)
    pc--;
  if (bdata->can_alloc)
    bdata->ret = backtrace_pcinfo (bdata->state, pc, bdata->callback,
                                   bdata->error_callback, bdata->data);
  else
    bdata->ret = bdata->callback (bdata->data, pc, nullptr, 0, nullptr);
  return bdata->ret != 0 ? unwind_end_of_stack : unwind_no_reason;
}

} // namespace

// Kept out of line, so that its own frame is the first the walk skips.
__attribute__ ((noinline)) int
backtrace_full (backtrace_context *state, int skip,
                backtrace_frame_callback callback,
                backtrace_report_callback error_callback, void *data)
{
  backtrace_walk_data bdata;
  bdata.skip = skip + 1;
  bdata.state = state;
  bdata.callback = callback;
  bdata.error_callback = error_callback;
  bdata.data = data;
  bdata.ret = 0;
  // Without memory every frame is reported by its address alone.
  void *probe = backtrace_alloc (state, 4096, nullptr, nullptr);
  bdata.can_alloc = probe != nullptr;
  if (probe)
    backtrace_free (state, probe, 4096, nullptr, nullptr);
  _Unwind_Backtrace (unwind_step, &bdata);
  return bdata.ret;
}
