// Default target hooks: functions of fixed behaviour (no effect, a constant
// result, an argument handed back) from which target hook records are
// assembled.  Those the AVR record uses carry the names of their role.

#ifndef ZAF_HOOKS_H
#define ZAF_HOOKS_H

#include "opts.h"
#include "vec.h"

#include <cstdint>

struct switch_record;

// No effect.
void hook_void_void ();
void hook_void_int (int);
void no_option_record_init (zaf_options *opts);

// False, zero or null whatever the arguments.
bool hook_bool_void_false ();
bool hook_bool_int_false (int);
int hook_int_void_0 ();
const char *hook_constcharptr_void_null ();
bool no_split_stack (bool report, zaf_options *opts);

// True or one.
bool hook_bool_void_true ();
bool hook_bool_int_true (int);
int unwind_info_kind_one (zaf_options *opts);

// True when the trailing 64-bit argument is 0.
bool hook_bool_int_wide_zero_p (int, int64_t value);

// The 64-bit value 0.
int64_t hook_wide_void_0 ();

// The first argument.
const void *hook_ptr_identity (const void *p);

// An empty vector of texts.
vec<const char *> no_valid_option_values (int code, const char *prefix);
vec<const char *> hook_vec_void_empty ();

// Two: the other kind of unwind information.
int unwind_info_kind_two (zaf_options *opts);

// The third argument: the multilib directory as given.
const char *compute_multilib_passthrough (const switch_record *switches,
                                          int n_switches,
                                          const char *multilib_dir,
                                          const char *multilib_defaults,
                                          const char *multilib_select,
                                          const char *multilib_matches,
                                          const char *multilib_exclusions,
                                          const char *multilib_reuse);

// Must never be called: a failed internal check naming itself.
[[noreturn]] int hook_int_rtx_insn_unreachable (const void *insn);

#endif
