// The AVR target's common hooks: the target option handler, the level
// defaults of the AVR options, and the record targetm_common.

#include "common/common-target.h"

#include "diagnostic-core.h"
#include "hooks.h"

bool
avr_handle_option (zaf_options *opts, zaf_options *,
                   const cl_decoded_option *decoded, location_t)
{
  int value = (int) decoded->decoded_value;
  switch (decoded->decoded_index)
    {
    case OPT_mdouble_eq:
      // A 64-bit double needs a 64-bit long double.
      if (value == 64)
        *static_cast<int *> (option_flag_var (OPT_mlong_double_eq, opts)) = 64;
      else
        zaf_assert (value == 32);
      break;
    case OPT_mlong_double_eq:
      // A 32-bit long double needs a 32-bit double.
      if (value == 32)
        *static_cast<int *> (option_flag_var (OPT_mdouble_eq, opts)) = 32;
      else
        zaf_assert (value == 64);
      break;
    default:
      break;
    }
  return true;
}

static const default_option_row avr_option_optimization_table[] = {
  { DEFAULT_AT_ALL, OPT_fcaller_saves, nullptr, 0 },
  { DEFAULT_AT_O1_UP_NOT_DEBUG, OPT_mvusk_isr_prologues, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_mmain_is_OS_task, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_mfuse_add_eq, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_mfuse_add_eq, nullptr, 2 },
  { DEFAULT_AT_O1_UP, OPT_fsplit_wide_types_early, nullptr, 1 },
  { DEFAULT_AT_ALL, OPT_fallow_store_data_races, nullptr, 1 },
  { DEFAULT_AT_ALL, OPT_mdouble_eq, nullptr, 32 },
  { DEFAULT_AT_ALL, OPT_mlong_double_eq, nullptr, 64 },
  { DEFAULT_AT_NONE, 0, nullptr, 0 }
};

target_common_hooks targetm_common = {
  avr_handle_option,
  no_option_record_init,
  avr_option_optimization_table,
  0,
  unwind_info_kind_one,
  no_split_stack,
  no_valid_option_values,
  compute_multilib_passthrough,
  false,
  true,
  false,
};
