// Default target hooks: functions of fixed behaviour (no effect, a constant
// result, an argument handed back) from which target hook records are
// assembled.  Those the AVR record uses carry the names of their role.
// Names read hook_RESULT_ARGUMENTS[_VALUE]: ptr is a pointer, wide a 64-bit
// integer, options an option-state record.

#ifndef ZAF_HOOKS_H
#define ZAF_HOOKS_H

#include "opts.h"
#include "vec.h"

#include <cstddef>
#include <cstdint>

struct switch_record;

// No effect.
void hook_void_void ();
void hook_void_int (int);
void no_option_record_init (zaf_options *opts);
void hook_void_bool (bool);
void hook_void_uint (unsigned);
void hook_void_int_int (int, int);
void hook_void_constcharptr (const char *);
void hook_void_ptr (const void *);
void hook_void_ptr_int (const void *, int);
void hook_void_ptr_ptr (const void *, const void *);

// False, zero or null whatever the arguments.
bool hook_bool_void_false ();
bool hook_bool_int_false (int);
bool no_split_stack (bool report, zaf_options *opts);
bool hook_bool_bool_false (bool);
bool hook_bool_uint_false (unsigned);
bool hook_bool_int_int_false (int, int);
bool hook_bool_uint_uint_false (unsigned, unsigned);
bool hook_bool_wide_false (int64_t);
bool hook_bool_size_false (size_t);
bool hook_bool_constcharptr_false (const char *);
bool hook_bool_constcharptr_int_false (const char *, int);
bool hook_bool_ptr_false (const void *);
bool hook_bool_ptr_bool_false (const void *, bool);
bool hook_bool_ptr_int_false (const void *, int);
bool hook_bool_int_ptr_false (int, const void *);
bool hook_bool_ptr_uint_false (const void *, unsigned);
bool hook_bool_ptr_ptr_false (const void *, const void *);
bool hook_bool_ptr_ptr_ptr_false (const void *, const void *, const void *);
bool hook_bool_options_false (const zaf_options *);
bool hook_bool_options_int_false (const zaf_options *, int);
int hook_int_void_0 ();
int hook_int_int_0 (int);
int hook_int_uint_0 (unsigned);
int hook_int_bool_0 (bool);
int hook_int_int_int_0 (int, int);
int hook_int_constcharptr_0 (const char *);
int hook_int_ptr_0 (const void *);
int hook_int_ptr_int_0 (const void *, int);
int hook_int_ptr_ptr_0 (const void *, const void *);
unsigned hook_uint_void_0 ();
unsigned hook_uint_int_0 (int);
unsigned hook_uint_ptr_0 (const void *);
size_t hook_size_void_0 ();
size_t hook_size_ptr_0 (const void *);
const char *hook_constcharptr_void_null ();
const char *hook_constcharptr_int_null (int);
const char *hook_constcharptr_constcharptr_null (const char *);
const char *hook_constcharptr_ptr_null (const void *);
const char *hook_constcharptr_ptr_ptr_null (const void *, const void *);
void *hook_ptr_void_null ();
void *hook_ptr_int_null (int);
void *hook_ptr_constcharptr_null (const char *);
void *hook_ptr_ptr_null (const void *);
void *hook_ptr_ptr_int_null (const void *, int);
void *hook_ptr_ptr_ptr_null (const void *, const void *);

// True or one.
bool hook_bool_void_true ();
bool hook_bool_int_true (int);
int unwind_info_kind_one (zaf_options *opts);
int unwind_info_kind_one_void ();
bool hook_bool_bool_true (bool);
bool hook_bool_uint_true (unsigned);
bool hook_bool_int_int_true (int, int);
bool hook_bool_uint_uint_true (unsigned, unsigned);
bool hook_bool_wide_true (int64_t);
bool hook_bool_size_true (size_t);
bool hook_bool_constcharptr_true (const char *);
bool hook_bool_ptr_true (const void *);
bool hook_bool_ptr_bool_true (const void *, bool);
bool hook_bool_ptr_int_true (const void *, int);
bool hook_bool_int_ptr_true (int, const void *);
bool hook_bool_ptr_ptr_true (const void *, const void *);
bool hook_bool_ptr_ptr_ptr_true (const void *, const void *, const void *);
bool hook_bool_options_true (const zaf_options *);
int hook_int_void_1 ();
int hook_int_int_1 (int);
int hook_int_ptr_1 (const void *);
unsigned hook_uint_void_1 ();
unsigned hook_uint_int_1 (int);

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
int unwind_info_kind_two_void ();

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
