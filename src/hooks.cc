// The default target hooks.

#include "hooks.h"

#include "diagnostic-core.h"

void
hook_void_void ()
{
}

void
hook_void_int (int)
{
}

void
no_option_record_init (zaf_options *)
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

int
hook_int_void_0 ()
{
  return 0;
}

const char *
hook_constcharptr_void_null ()
{
  return nullptr;
}

bool
no_split_stack (bool, zaf_options *)
{
  return false;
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

int
unwind_info_kind_one (zaf_options *)
{
  return 1;
}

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

const void *
hook_ptr_identity (const void *p)
{
  return p;
}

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

const char *
compute_multilib_passthrough (const switch_record *, int,
                              const char *multilib_dir, const char *,
                              const char *, const char *, const char *,
                              const char *)
{
  return multilib_dir;
}

int
hook_int_rtx_insn_unreachable (const void *)
{
  zaf_unreachable ();
}
