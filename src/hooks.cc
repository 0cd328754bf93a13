// The default target hooks.

#include "hooks.h"

#include "diagnostic-core.h"

// Functions with fixed, trivial behaviour, suited to serve as defaults where a hook of a given
// signature is needed. Nearly all ignore their arguments and do nothing or return one constant:
// false, true, a small number, null or an empty vector. The few others test a value for zero, hand
// an argument back, or mark a call that must not happen. None keeps state or calls another, so
// they may be called in any order and a pointer argument may be null.
void
hook_void_void ()
{
}

void
hook_void_int (int)
{
}

// The record is left exactly as it came in, so whatever values the caller set before the call
// still stand after it.
void
no_option_record_init (zaf_options *)
{
}

void
hook_void_bool (bool)
{
}

void
hook_void_uint (unsigned)
{
}

void
hook_void_int_int (int, int)
{
}

void
hook_void_constcharptr (const char *)
{
}

void
hook_void_ptr (const void *)
{
}

void
hook_void_ptr_int (const void *, int)
{
}

void
hook_void_ptr_ptr (const void *, const void *)
{
}

bool
hook_bool_void_false ()
{
  return false;
}

bool
hook_bool_int_false (int)
{
  return false;
}

// The options pointer is not const, yet nothing is written through it: the answer is false
// whatever the flag, and the record stays unchanged.
bool
no_split_stack (bool, zaf_options *)
{
  return false;
}

bool
hook_bool_bool_false (bool)
{
  return false;
}

bool
hook_bool_uint_false (unsigned)
{
  return false;
}

bool
hook_bool_int_int_false (int, int)
{
  return false;
}

bool
hook_bool_uint_uint_false (unsigned, unsigned)
{
  return false;
}

bool
hook_bool_wide_false (int64_t)
{
  return false;
}

bool
hook_bool_size_false (size_t)
{
  return false;
}

bool
hook_bool_constcharptr_false (const char *)
{
  return false;
}

bool
hook_bool_constcharptr_int_false (const char *, int)
{
  return false;
}

bool
hook_bool_ptr_false (const void *)
{
  return false;
}

bool
hook_bool_ptr_bool_false (const void *, bool)
{
  return false;
}

bool
hook_bool_ptr_int_false (const void *, int)
{
  return false;
}

bool
hook_bool_int_ptr_false (int, const void *)
{
  return false;
}

bool
hook_bool_ptr_uint_false (const void *, unsigned)
{
  return false;
}

bool
hook_bool_ptr_ptr_false (const void *, const void *)
{
  return false;
}

bool
hook_bool_ptr_ptr_ptr_false (const void *, const void *, const void *)
{
  return false;
}

bool
hook_bool_options_false (const zaf_options *)
{
  return false;
}

bool
hook_bool_options_int_false (const zaf_options *, int)
{
  return false;
}

int
hook_int_void_0 ()
{
  return 0;
}

int
hook_int_int_0 (int)
{
  return 0;
}

int
hook_int_uint_0 (unsigned)
{
  return 0;
}

int
hook_int_bool_0 (bool)
{
  return 0;
}

int
hook_int_int_int_0 (int, int)
{
  return 0;
}

int
hook_int_constcharptr_0 (const char *)
{
  return 0;
}

int
hook_int_ptr_0 (const void *)
{
  return 0;
}

int
hook_int_ptr_int_0 (const void *, int)
{
  return 0;
}

int
hook_int_ptr_ptr_0 (const void *, const void *)
{
  return 0;
}

unsigned
hook_uint_void_0 ()
{
  return 0;
}

unsigned
hook_uint_int_0 (int)
{
  return 0;
}

unsigned
hook_uint_ptr_0 (const void *)
{
  return 0;
}

// Kept apart from the unsigned version because calling through a function pointer of another
// return type is undefined, and size_t may be wider than unsigned.
size_t
hook_size_void_0 ()
{
  return 0;
}

size_t
hook_size_ptr_0 (const void *)
{
  return 0;
}

// The result is a null pointer, not an empty string, so a caller has to test it before reading
// characters.
const char *
hook_constcharptr_void_null ()
{
  return nullptr;
}

const char *
hook_constcharptr_int_null (int)
{
  return nullptr;
}

const char *
hook_constcharptr_constcharptr_null (const char *)
{
  return nullptr;
}

const char *
hook_constcharptr_ptr_null (const void *)
{
  return nullptr;
}

const char *
hook_constcharptr_ptr_ptr_null (const void *, const void *)
{
  return nullptr;
}

void *
hook_ptr_void_null ()
{
  return nullptr;
}

void *
hook_ptr_int_null (int)
{
  return nullptr;
}

void *
hook_ptr_constcharptr_null (const char *)
{
  return nullptr;
}

void *
hook_ptr_ptr_null (const void *)
{
  return nullptr;
}

void *
hook_ptr_ptr_int_null (const void *, int)
{
  return nullptr;
}

void *
hook_ptr_ptr_ptr_null (const void *, const void *)
{
  return nullptr;
}

bool
hook_bool_void_true ()
{
  return true;
}

bool
hook_bool_int_true (int)
{
  return true;
}

// Returns the same number as the variant without parameters; the two differ only in signature, and
// the options are not read.
int
unwind_info_kind_one (zaf_options *)
{
  return 1;
}

int
unwind_info_kind_one_void ()
{
  return 1;
}

bool
hook_bool_bool_true (bool)
{
  return true;
}

bool
hook_bool_uint_true (unsigned)
{
  return true;
}

bool
hook_bool_int_int_true (int, int)
{
  return true;
}

bool
hook_bool_uint_uint_true (unsigned, unsigned)
{
  return true;
}

bool
hook_bool_wide_true (int64_t)
{
  return true;
}

bool
hook_bool_size_true (size_t)
{
  return true;
}

bool
hook_bool_constcharptr_true (const char *)
{
  return true;
}

bool
hook_bool_ptr_true (const void *)
{
  return true;
}

bool
hook_bool_ptr_bool_true (const void *, bool)
{
  return true;
}

bool
hook_bool_ptr_int_true (const void *, int)
{
  return true;
}

bool
hook_bool_int_ptr_true (int, const void *)
{
  return true;
}

bool
hook_bool_ptr_ptr_true (const void *, const void *)
{
  return true;
}

bool
hook_bool_ptr_ptr_ptr_true (const void *, const void *, const void *)
{
  return true;
}

bool
hook_bool_options_true (const zaf_options *)
{
  return true;
}

int
hook_int_void_1 ()
{
  return 1;
}

int
hook_int_int_1 (int)
{
  return 1;
}

int
hook_int_ptr_1 (const void *)
{
  return 1;
}

unsigned
hook_uint_void_1 ()
{
  return 1;
}

unsigned
hook_uint_int_1 (int)
{
  return 1;
}

// Only the second argument counts, and all 64 bits of it: 0 gives true, while 1, -1 and
// 4294967296, whose low 32 bits are zero, give false.
bool
hook_bool_int_wide_zero_p (int, int64_t value)
{
  return value == 0;
}

int64_t
hook_wide_void_0 ()
{
  return 0;
}

// Nothing is dereferenced, so null comes back as null.
const void *
hook_ptr_identity (const void *p)
{
  return p;
}

// Neither argument is examined, so the list is empty for every option and prefix alike.
vec<const char *>
no_valid_option_values (int, const char *)
{
  return vec<const char *> ();
}

vec<const char *>
hook_vec_void_empty ()
{
  return vec<const char *> ();
}

int
unwind_info_kind_two (zaf_options *)
{
  return 2;
}

int
unwind_info_kind_two_void ()
{
  return 2;
}

// Only the third argument matters. The pointer itself is returned, not a copy, so the result lives
// no longer than the caller's string, and null stays null.
const char *
compute_multilib_passthrough (const switch_record *, int,
                              const char *multilib_dir, const char *,
                              const char *, const char *, const char *,
                              const char *)
{
  return multilib_dir;
}

// The int return type only fits the signature: no value is ever produced, so code that can reach
// this hook needs a real implementation in its place.
int
hook_int_rtx_insn_unreachable (const void *)
{
  zaf_unreachable ();
}
