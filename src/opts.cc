// The option state: the obstack that decoded option texts are carved from,
// the initialisation of option records, the optimisation-level defaults and
// the profile-feedback defaults, the fast-math tests, the finishing pass
// a compiler proper runs over its options, the help listings of options,
// and the common option handler.

#include "opts.h"

#include "common/common-target.h"
#include "diagnostic.h"
#include "diagnostic-core.h"
#include "input.h"
#include "intl.h"
#include "memory-block.h"
#include "opt-suggestions.h"
#include "opts-structured.h"
#include "pretty-print.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"
#include "vec.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <signal.h>
#include <strings.h>
#include <sys/resource.h>

xobstack opts_obstack;

void
init_opts_obstack ()
{
  if (!xobstack_begun (&opts_obstack))
    xobstack_begin (&opts_obstack, memory_block_pool::block_size);
}

// VALUE, a decoded 64-bit number, for a setting that holds an int: the
// nearest int, so that a huge argument means "as much as can be" instead
// of wrapping.
static int
saturated_int (int64_t value)
{
  if (value > INT_MAX)
    return INT_MAX;
  if (value < INT_MIN)
    return INT_MIN;
  return static_cast<int> (value);
}

// Stores VALUE in the integer or enumerated variable of CODE in OPTS.
static void
store_option_value (zaf_options *opts, int code, int64_t value)
{
  const cl_option *option = &cl_options[code];
  void *var = option_flag_var (code, opts);
  zaf_assert (var);
  if (option->variable_kind == VAR_KIND_ENUM)
    cl_enums[option->enum_index].set_value (var, (int) value);
  else if (option->attribute_bits & ATTR_WIDE_ARGUMENT)
    *static_cast<int64_t *> (var) = value;
  else
    *static_cast<int *> (var) = (int) value;
}

// The integer or enumerated variable of CODE in OPTS.
static int64_t
option_value (const zaf_options *opts, int code)
{
  const cl_option *option = &cl_options[code];
  const void *var = option_flag_var (code, const_cast<zaf_options *> (opts));
  zaf_assert (var);
  if (option->variable_kind == VAR_KIND_ENUM)
    return cl_enums[option->enum_index].get_value (var);
  if (option->attribute_bits & ATTR_WIDE_ARGUMENT)
    return *static_cast<const int64_t *> (var);
  return *static_cast<const int *> (var);
}

// Gives CODE the VALUE unless it was set explicitly.
static void
set_option_if_unset (zaf_options *opts, zaf_options *opts_set, int code,
                     int64_t value)
{
  if (!opts_set || option_value (opts_set, code) == 0)
    store_option_value (opts, code, value);
}

void
init_options_struct (zaf_options *opts, zaf_options *opts_set)
{
  // The report names the fixed place of this check.
  if (!xobstack_begun (&opts_obstack))
    fancy_abort (__FILE__, 428, __FUNCTION__);

  *opts = global_options_init;
  if (opts_set)
    memset (opts_set, 0, sizeof *opts_set);

  // Plain char is signed.
  store_option_value (opts, OPT_fsigned_char, 1);
  opts->target_flags = targetm_common.default_target_flags;
  // 2: not decided yet.
  store_option_value (opts, OPT_fshort_enums, 2);
  store_option_value (opts, OPT_funwind_tables,
                      targetm_common.unwind_tables_default);

  targetm_common.option_init_struct (opts);
}

const default_option_row optimization_level_defaults[] = {
  // DEFAULT_AT_O1_UP
  { DEFAULT_AT_O1_UP, OPT_fcombine_stack_adjustments, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_fcompare_elim, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_fcprop_registers, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_fdefer_pop, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_fforward_propagate, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_fguess_branch_probability, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_fipa_profile, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_fipa_pure_const, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_fipa_reference, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_fipa_reference_addressable, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_fmerge_constants, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_fomit_frame_pointer, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_freorder_blocks, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_fshrink_wrap, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_fsplit_wide_types, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_fthread_jumps, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_ftree_builtin_call_dce, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_ftree_ccp, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_ftree_ch, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_ftree_coalesce_vars, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_ftree_copy_prop, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_ftree_dce, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_ftree_dominator_opts, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_ftree_fre, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_ftree_sink, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_ftree_slsr, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_ftree_ter, nullptr, 1 },
  { DEFAULT_AT_O1_UP, OPT_fvar_tracking, nullptr, 1 },
  // DEFAULT_AT_O1_UP_NOT_DEBUG
  { DEFAULT_AT_O1_UP_NOT_DEBUG, OPT_fbranch_count_reg, nullptr, 1 },
  { DEFAULT_AT_O1_UP_NOT_DEBUG, OPT_fdse, nullptr, 1 },
  { DEFAULT_AT_O1_UP_NOT_DEBUG, OPT_fif_conversion, nullptr, 1 },
  { DEFAULT_AT_O1_UP_NOT_DEBUG, OPT_fif_conversion2, nullptr, 1 },
  { DEFAULT_AT_O1_UP_NOT_DEBUG, OPT_finline_functions_called_once, nullptr, 1 },
  { DEFAULT_AT_O1_UP_NOT_DEBUG, OPT_fmove_loop_invariants, nullptr, 1 },
  { DEFAULT_AT_O1_UP_NOT_DEBUG, OPT_fmove_loop_stores, nullptr, 1 },
  { DEFAULT_AT_O1_UP_NOT_DEBUG, OPT_fssa_phiopt, nullptr, 1 },
  { DEFAULT_AT_O1_UP_NOT_DEBUG, OPT_fipa_modref, nullptr, 1 },
  { DEFAULT_AT_O1_UP_NOT_DEBUG, OPT_ftree_bit_ccp, nullptr, 1 },
  { DEFAULT_AT_O1_UP_NOT_DEBUG, OPT_ftree_dse, nullptr, 1 },
  { DEFAULT_AT_O1_UP_NOT_DEBUG, OPT_ftree_pta, nullptr, 1 },
  { DEFAULT_AT_O1_UP_NOT_DEBUG, OPT_ftree_sra, nullptr, 1 },
  // DEFAULT_AT_O2_UP
  { DEFAULT_AT_O2_UP, OPT_fcaller_saves, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_fcode_hoisting, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_fcrossjumping, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_fcse_follow_jumps, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_fdevirtualize, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_fdevirtualize_speculatively, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_fexpensive_optimizations, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_fgcse, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_fhoist_adjacent_loads, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_findirect_inlining, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_finline_small_functions, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_fipa_bit_cp, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_fipa_cp, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_fipa_icf, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_fipa_ra, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_fipa_sra, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_fipa_vrp, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_fisolate_erroneous_paths_dereference, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_flra_remat, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_foptimize_sibling_calls, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_fpartial_inlining, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_fpeephole2, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_freorder_functions, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_frerun_cse_after_loop, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_fstrict_aliasing, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_fstore_merging, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_ftree_pre, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_ftree_switch_conversion, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_ftree_tail_merge, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_ftree_vrp, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_fvect_cost_model_eq, nullptr, -3 },
  { DEFAULT_AT_O2_UP, OPT_finline_functions, nullptr, 1 },
  { DEFAULT_AT_O2_UP, OPT_ftree_loop_distribute_patterns, nullptr, 1 },
  // DEFAULT_AT_O2_UP_SPEED
  { DEFAULT_AT_O2_UP_SPEED, OPT_falign_functions, nullptr, 1 },
  { DEFAULT_AT_O2_UP_SPEED, OPT_falign_jumps, nullptr, 1 },
  { DEFAULT_AT_O2_UP_SPEED, OPT_falign_labels, nullptr, 1 },
  { DEFAULT_AT_O2_UP_SPEED, OPT_falign_loops, nullptr, 1 },
  { DEFAULT_AT_O2_UP_SPEED, OPT_foptimize_strlen, nullptr, 1 },
  { DEFAULT_AT_O2_UP_SPEED, OPT_freorder_blocks_algorithm_eq, nullptr, 1 },
  { DEFAULT_AT_O2_UP_SPEED, OPT_ftree_loop_vectorize, nullptr, 1 },
  { DEFAULT_AT_O2_UP_SPEED, OPT_ftree_slp_vectorize, nullptr, 1 },
  { DEFAULT_AT_O2_UP_SPEED, OPT_fopenmp_target_simd_clone_eq, nullptr, 2 },
  // DEFAULT_AT_O3_UP
  { DEFAULT_AT_O3_UP, OPT_fgcse_after_reload, nullptr, 1 },
  { DEFAULT_AT_O3_UP, OPT_fipa_cp_clone, nullptr, 1 },
  { DEFAULT_AT_O3_UP, OPT_floop_interchange, nullptr, 1 },
  { DEFAULT_AT_O3_UP, OPT_floop_unroll_and_jam, nullptr, 1 },
  { DEFAULT_AT_O3_UP, OPT_fpeel_loops, nullptr, 1 },
  { DEFAULT_AT_O3_UP, OPT_fpredictive_commoning, nullptr, 1 },
  { DEFAULT_AT_O3_UP, OPT_fsplit_loops, nullptr, 1 },
  { DEFAULT_AT_O3_UP, OPT_fsplit_paths, nullptr, 1 },
  { DEFAULT_AT_O3_UP, OPT_ftree_loop_distribution, nullptr, 1 },
  { DEFAULT_AT_O3_UP, OPT_ftree_partial_pre, nullptr, 1 },
  { DEFAULT_AT_O3_UP, OPT_funswitch_loops, nullptr, 1 },
  { DEFAULT_AT_O3_UP, OPT_fvect_cost_model_eq, nullptr, -1 },
  { DEFAULT_AT_O3_UP, OPT_fversion_loops_for_strides, nullptr, 1 },
  { DEFAULT_AT_O3_UP, OPT__param_eq_max_inline_insns_auto_eq, nullptr, 30 },
  { DEFAULT_AT_O3_UP, OPT__param_eq_early_inlining_insns_eq, nullptr, 14 },
  { DEFAULT_AT_O3_UP, OPT__param_eq_inline_heuristics_hint_percent_eq, nullptr, 600 },
  { DEFAULT_AT_O3_UP, OPT__param_eq_inline_min_speedup_eq, nullptr, 15 },
  { DEFAULT_AT_O3_UP, OPT__param_eq_max_inline_insns_single_eq, nullptr, 200 },
  // DEFAULT_AT_FAST
  { DEFAULT_AT_FAST, OPT_ffast_math, nullptr, 1 },
  { DEFAULT_AT_FAST, OPT_fallow_store_data_races, nullptr, 1 },
  { DEFAULT_AT_FAST, OPT_fsemantic_interposition, nullptr, 0 },
  { DEFAULT_AT_NONE, 0, nullptr, 0 }
};

void
maybe_default_option (zaf_options *opts, zaf_options *opts_set,
                      const default_option_row *default_opt, int level,
                      bool size, bool fast, bool debug,
                      unsigned int lang_mask,
                      const cl_option_handlers *handlers, location_t loc,
                      diagnostic_context *dc)
{
  // The reports name the fixed places of these checks.
  if (size && level != 2)
    fancy_abort (__FILE__, 471, __FUNCTION__);
  if (fast && level != 3)
    fancy_abort (__FILE__, 473, __FUNCTION__);
  if (debug && level != 1)
    fancy_abort (__FILE__, 475, __FUNCTION__);

  bool enabled;
  switch (default_opt->levels)
    {
    case DEFAULT_AT_ALL:
      enabled = true;
      break;
    case DEFAULT_AT_O0_ONLY:
      enabled = level == 0;
      break;
    case DEFAULT_AT_O1_UP:
      enabled = level >= 1;
      break;
    case DEFAULT_AT_O1_UP_SPEED:
      enabled = level >= 1 && !size && !debug;
      break;
    case DEFAULT_AT_O1_UP_NOT_DEBUG:
      enabled = level >= 1 && !debug;
      break;
    case DEFAULT_AT_O2_UP:
      enabled = level >= 2;
      break;
    case DEFAULT_AT_O2_UP_SPEED:
      enabled = level >= 2 && !size && !debug;
      break;
    case DEFAULT_AT_O3_UP:
      enabled = level >= 3;
      break;
    case DEFAULT_AT_O3_UP_OR_SIZE:
      enabled = level >= 3 || size;
      break;
    case DEFAULT_AT_SIZE:
      enabled = size;
      break;
    case DEFAULT_AT_FAST:
      enabled = fast;
      break;
    default:
      fancy_abort (__FILE__, 525, __FUNCTION__);
    }

  const cl_option *option = &cl_options[default_opt->option];
  if (enabled)
    handle_generated_option (opts, opts_set, default_opt->option,
                             default_opt->argument, default_opt->value,
                             lang_mask, 0, loc, handlers, true, dc);
  else if (!default_opt->argument
           && !(option->attribute_bits & ATTR_NO_NEGATIVE_FORM)
           && !(option->class_bits & OPTCLASS_PARAM))
    // Below its level a flag is switched off explicitly.
    handle_generated_option (opts, opts_set, default_opt->option,
                             default_opt->argument, !default_opt->value,
                             lang_mask, 0, loc, handlers, true, dc);
}

// Applies every row of TABLE with the levels of OPTS.
static void
maybe_default_options (zaf_options *opts, zaf_options *opts_set,
                       const default_option_row *table,
                       unsigned int lang_mask,
                       const cl_option_handlers *handlers, location_t loc,
                       diagnostic_context *dc)
{
  for (const default_option_row *row = table; row->levels != DEFAULT_AT_NONE;
       row++)
    maybe_default_option (opts, opts_set, row, opts->optimize,
                          opts->optimize_size != 0, opts->optimize_fast != 0,
                          opts->optimize_debug != 0, lang_mask, handlers, loc,
                          dc);
}

void
apply_optimization_level (zaf_options *opts, zaf_options *opts_set,
                          cl_decoded_option *decoded_options,
                          unsigned int decoded_options_count, location_t loc,
                          unsigned int lang_mask,
                          const cl_option_handlers *handlers,
                          diagnostic_context *dc)
{
  bool openacc_with_value = false;

  for (unsigned int i = 1; i < decoded_options_count; i++)
    {
      const cl_decoded_option *opt = &decoded_options[i];
      switch (opt->decoded_index)
        {
        case OPT_O:
          {
            const char *arg = opt->decoded_argument;
            int64_t level = 1;
            if (arg && *arg)
              {
                level = integral_argument (arg, nullptr, false);
                if (level == -1)
                  {
                    error_at (loc, "argument to %<-O%> should be a "
                                   "non-negative integer, %<g%>, %<s%>, "
                                   "%<z%> or %<fast%>");
                    break;
                  }
                if (level > 255)
                  level = 255;
              }
            opts->optimize = (int) level;
            opts->optimize_size = 0;
            opts->optimize_fast = 0;
            opts->optimize_debug = 0;
          }
          break;
        case OPT_Ofast:
          opts->optimize = 3;
          opts->optimize_fast = 1;
          opts->optimize_size = 0;
          opts->optimize_debug = 0;
          break;
        case OPT_Og:
          opts->optimize = 1;
          opts->optimize_debug = 1;
          opts->optimize_size = 0;
          opts->optimize_fast = 0;
          break;
        case OPT_Os:
          opts->optimize = 2;
          opts->optimize_size = 1;
          opts->optimize_fast = 0;
          opts->optimize_debug = 0;
          break;
        case OPT_Oz:
          opts->optimize = 2;
          opts->optimize_size = 2;
          opts->optimize_fast = 0;
          opts->optimize_debug = 0;
          break;
        case OPT_fopenacc:
          if (opt->decoded_value)
            openacc_with_value = true;
          break;
        default:
          break;
        }
    }

  maybe_default_options (opts, opts_set, optimization_level_defaults,
                         lang_mask, handlers, loc, dc);

  if (openacc_with_value)
    set_option_if_unset (opts, opts_set, OPT_fipa_pta, 1);
  if (opts->optimize >= 2)
    set_option_if_unset (opts, opts_set,
                         OPT__param_eq_max_fields_for_field_sensitive_eq, 100);
  if (opts->optimize_size)
    set_option_if_unset (opts, opts_set, OPT__param_eq_min_crossjump_insns_eq,
                         1);
  if (opts->optimize_debug)
    set_option_if_unset (opts, opts_set, OPT__param_eq_max_combine_insns_eq,
                         2);

  maybe_default_options (opts, opts_set,
                         targetm_common.option_optimization_table, lang_mask,
                         handlers, loc, dc);
}

void
enable_profile_feedback_defaults (zaf_options *opts, zaf_options *opts_set,
                                  bool value)
{
  static const unsigned short first[] = {
    OPT_fbranch_probabilities, OPT_fprofile_values, OPT_funroll_loops,
    OPT_fpeel_loops, OPT_ftracer, OPT_fvpt, OPT_finline_functions,
    OPT_fipa_cp,
  };
  for (unsigned short code : first)
    set_option_if_unset (opts, opts_set, code, value);
  if (value)
    {
      set_option_if_unset (opts, opts_set, OPT_fipa_cp_clone, 1);
      set_option_if_unset (opts, opts_set, OPT_fipa_bit_cp, 1);
    }
  static const unsigned short second[] = {
    OPT_fpredictive_commoning, OPT_fsplit_loops, OPT_funswitch_loops,
    OPT_fgcse_after_reload, OPT_ftree_loop_vectorize, OPT_ftree_slp_vectorize,
    OPT_fversion_loops_for_strides,
  };
  for (unsigned short code : second)
    set_option_if_unset (opts, opts_set, code, value);
  // "dynamic", whatever the value.
  set_option_if_unset (opts, opts_set, OPT_fvect_cost_model_eq, -1);
  static const unsigned short third[] = {
    OPT_ftree_loop_distribute_patterns, OPT_floop_interchange,
    OPT_floop_unroll_and_jam, OPT_ftree_loop_distribution,
  };
  for (unsigned short code : third)
    set_option_if_unset (opts, opts_set, code, value);
}

bool
fast_math_in_effect (const zaf_options *opts)
{
  return option_value (opts, OPT_ftrapping_math) == 0
         && option_value (opts, OPT_funsafe_math_optimizations) != 0
         && option_value (opts, OPT_ffinite_math_only) != 0
         && option_value (opts, OPT_fsigned_zeros) == 0
         && option_value (opts, OPT_fmath_errno) == 0
         && option_value (opts, OPT_fexcess_precision_eq) == 1;
}

bool
fast_math_in_effect_saved (const saved_fast_math_flags *saved)
{
  return !saved->x_flag_trapping_math
         && saved->x_flag_unsafe_math_optimizations
         && saved->x_flag_finite_math_only && !saved->x_flag_signed_zeros
         && !saved->x_flag_errno_math;
}

// ---- Finishing the option state ----------------------------------------------
// What a compiler proper does after applying all its options: defaults that
// depend on several options at once, combinations that cannot work switched
// off, conflicts reported.  The driver hands options on instead and never
// calls these.

bool flag_stack_protector_set_by_fhardened_p;

namespace {

// The value of CODE in OPTS, or WHEN_NONE when this table gives the option
// no variable (it can then never have been changed from its meaning).
int64_t
option_value_or (const zaf_options *opts, int code, int64_t when_none)
{
  if (!option_flag_var (code, const_cast<zaf_options *> (opts)))
    return when_none;
  return option_value (opts, code);
}

// Whether CODE was given explicitly (its mark in the set record).
bool
option_given (const zaf_options *opts_set, int code)
{
  void *var = option_flag_var (code, const_cast<zaf_options *> (opts_set));
  if (!var)
    return false;
  if (cl_options[code].variable_kind == VAR_KIND_STRING)
    return *static_cast<const char **> (var) != nullptr;
  return option_value (opts_set, code) != 0;
}

const char *
option_text_value (const zaf_options *opts, int code)
{
  void *var = option_flag_var (code, const_cast<zaf_options *> (opts));
  return var ? *static_cast<const char **> (var) : nullptr;
}

bool
option_on (const zaf_options *opts, int code)
{
  return option_value_or (opts, code, 0) != 0;
}

// Turns CODE off unless it was given explicitly and is on; then it is
// reported as incompatible with live patching at SPELLING.
void
live_patching_forbids (zaf_options *opts, zaf_options *opts_set, int code,
                       const char *spelling, location_t loc)
{
  if (option_given (opts_set, code) && option_on (opts, code))
    {
      if (code == OPT_fipa_modref)
        error_at (loc, "%<-fipa-modref%> is incompatible with %qs", spelling);
      else
        error_at (loc, "%qs is incompatible with %qs",
                  cl_options[code].option_text, spelling);
    }
  else
    store_option_value (opts, code, 0);
}

void
control_options_for_live_patching (zaf_options *opts, zaf_options *opts_set,
                                   int level, location_t loc)
{
  // 1 inline-only-static, 2 inline-clone.
  if (level < 1)
    fancy_abort (__FILE__, 842, __FUNCTION__);
  if (level > 2)
    fancy_abort (__FILE__, 967, __FUNCTION__);
  // Cloning and splitting change functions in ways a patch cannot follow;
  // the rest of these analyses look across function boundaries.
  static const int clone_options[] = {
    OPT_fipa_cp_clone, OPT_fipa_sra, OPT_fpartial_inlining, OPT_fipa_cp,
  };
  static const int interprocedural_options[] = {
    OPT_fwhole_program, OPT_fipa_pta, OPT_fipa_reference, OPT_fipa_ra,
    OPT_fipa_icf, OPT_fipa_icf_functions, OPT_fipa_icf_variables,
    OPT_fipa_bit_cp, OPT_fipa_vrp, OPT_fipa_pure_const,
    OPT_fipa_reference_addressable, OPT_fipa_stack_alignment,
    OPT_fipa_modref,
  };
  if (level == 1)
    for (int code : clone_options)
      live_patching_forbids (opts, opts_set, code,
                             "-flive-patching=inline-only-static", loc);
  for (int code : interprocedural_options)
    live_patching_forbids (opts, opts_set, code,
                           "-flive-patching=inline-only-static|inline-clone",
                           loc);
}

// Sanitizer bits the checks name (see sanitizer_opts).
const unsigned int san_thread = 0x8, san_leak = 0x10;
const unsigned int san_hwaddress = 0x10000000;
const unsigned int san_user_hwaddress = 0x20000000;
const unsigned int san_kernel_hwaddress = 0x40000000;
const unsigned int san_pointer_compare = 0x4000000;
const unsigned int san_pointer_subtract = 0x8000000;
const unsigned int san_null_checks = 0x180400;  // null, nonnull-attribute, returns-nonnull-attribute
const unsigned int san_vptr = 0x400000;

void
finish_sanitizers (zaf_options *opts, zaf_options *opts_set, location_t loc)
{
  unsigned int san = opts->flag_sanitize;
  if (!(san & (SANITIZE_USER_ADDRESS | SANITIZE_KERNEL_ADDRESS)))
    {
      if (san & san_pointer_compare)
        error_at (loc, "%<-fsanitize=pointer-compare%> must be combined with "
                       "%<-fsanitize=address%> or %<-fsanitize=kernel-address%>");
      if (san & san_pointer_subtract)
        error_at (loc, "%<-fsanitize=pointer-subtract%> must be combined with "
                       "%<-fsanitize=address%> or %<-fsanitize=kernel-address%>");
    }
  report_conflicting_sanitizer_options (opts, loc, san_thread,
                                        SANITIZE_ADDRESS);
  report_conflicting_sanitizer_options (opts, loc, san_thread, san_hwaddress);
  report_conflicting_sanitizer_options (opts, loc, san_leak, san_thread);
  report_conflicting_sanitizer_options (opts, loc, san_hwaddress,
                                        SANITIZE_ADDRESS);
  report_conflicting_sanitizer_options (opts, loc, san_user_hwaddress,
                                        san_kernel_hwaddress);
  report_conflicting_sanitizer_options (opts, loc, SANITIZE_USER_ADDRESS,
                                        SANITIZE_KERNEL_ADDRESS);
  for (const sanitizer_opt_row *s = sanitizer_opts; s->name; ++s)
    if ((opts->flag_sanitize_recover & s->flag) && !s->can_recover)
      error_at (loc, "%<-fsanitize-recover=%s%> is not supported", s->name);
  for (const sanitizer_opt_row *s = sanitizer_opts; s->name; ++s)
    if ((opts->flag_sanitize_trap & s->flag) && !s->can_trap
        && s->flag != san_vptr)
      error_at (loc, "%<-fsanitize-trap=%s%> is not supported", s->name);

  if (san & san_null_checks)
    store_option_value (opts, OPT_fdelete_null_pointer_checks, 0);
  if (san & ~(san_leak | SANITIZE_UNREACHABLE))
    store_option_value (opts, OPT_faggressive_loop_optimizations, 0);
  if (san & (SANITIZE_USER_ADDRESS | san_user_hwaddress))
    set_option_if_unset (opts, opts_set, OPT_fsanitize_address_use_after_scope,
                         1);
  if (option_on (opts, OPT_fsanitize_address_use_after_scope))
    {
      const int stack_reuse_none = 0;
      if (option_value (opts, OPT_fstack_reuse_eq) != stack_reuse_none
          && option_given (opts_set, OPT_fstack_reuse_eq))
        error_at (loc, "%<-fsanitize-address-use-after-scope%> requires "
                       "%<-fstack-reuse=none%> option");
      store_option_value (opts, OPT_fstack_reuse_eq, stack_reuse_none);
    }
  if (option_on (opts, OPT_fdax_tm))
    {
      if (san & SANITIZE_USER_ADDRESS)
        sorry ("transactional memory is not supported with "
               "%<-fsanitize=address%>");
      if (san & SANITIZE_KERNEL_ADDRESS)
        sorry ("transactional memory is not supported with "
               "%<-fsanitize=kernel-address%>");
    }
}

// Steps of variable tracking and debug information.
void
finish_debug_options (zaf_options *opts, zaf_options *opts_set,
                      location_t loc)
{
  const int dwarf = 0x2;  // DWARF2_DEBUG in write_symbols
  const int normal_level = 2;
  if (option_on (opts, OPT_gtoggle))
    {
      store_option_value (opts, OPT_gtoggle, 0);
      if (opts->debug_info_level == 0)
        {
          opts->debug_info_level = normal_level;
          if (opts->write_symbols == 0)
            opts->write_symbols = dwarf;
        }
      else
        opts->debug_info_level = 0;
    }
  bool sel_sched = option_on (opts, OPT_fselective_scheduling)
                   || option_on (opts, OPT_fselective_scheduling2);
  bool dwarf_on = (opts->write_symbols & dwarf) != 0;
  if (!option_given (opts_set, OPT_gstatement_frontiers))
    store_option_value (opts, OPT_gstatement_frontiers,
                        opts->optimize && opts->debug_info_level >= normal_level
                            && dwarf_on && !sel_sched);

  if (opts->debug_info_level < normal_level || !dwarf_on)
    {
      if ((option_given (opts_set, OPT_fvar_tracking)
           && option_value (opts, OPT_fvar_tracking) == 1)
          || (option_given (opts_set, OPT_fvar_tracking_uninit)
              && option_value (opts, OPT_fvar_tracking_uninit) == 1))
        {
          if (opts->debug_info_level < normal_level)
            warning_at (UNKNOWN_LOCATION, 0,
                        "variable tracking requested, but useless unless "
                        "producing debug info");
          else
            warning_at (UNKNOWN_LOCATION, 0,
                        "variable tracking requested, but not supported by "
                        "this debug format");
        }
      store_option_value (opts, OPT_fvar_tracking, 0);
      store_option_value (opts, OPT_fvar_tracking_uninit, 0);
      store_option_value (opts, OPT_fvar_tracking_assignments, 0);
    }
  if (!option_given (opts_set, OPT_fvar_tracking_uninit))
    store_option_value (opts, OPT_fvar_tracking_uninit,
                        option_value (opts, OPT_fvar_tracking));
  if (!option_given (opts_set, OPT_fvar_tracking_assignments))
    store_option_value (opts, OPT_fvar_tracking_assignments,
                        option_on (opts, OPT_fvar_tracking) && !sel_sched);
  if (option_on (opts, OPT_fvar_tracking_assignments_toggle))
    store_option_value (opts, OPT_fvar_tracking_assignments,
                        !option_on (opts, OPT_fvar_tracking_assignments));
  if (option_on (opts, OPT_fvar_tracking_assignments)
      && !option_on (opts, OPT_fvar_tracking))
    {
      store_option_value (opts, OPT_fvar_tracking, -1);
      store_option_value (opts, OPT_fvar_tracking_assignments, -1);
    }
  if (option_on (opts, OPT_fvar_tracking_assignments) && sel_sched)
    warning_at (loc, 0, "var-tracking-assignments changes selective "
                        "scheduling");
}

}  // namespace

void
finish_option_state (zaf_options *opts, zaf_options *opts_set,
                     location_t loc)
{
  // 1. The dump base goes into the dump directory.
  const char *dumpbase = option_text_value (opts, OPT_dumpbase);
  const char *dumpdir = option_text_value (opts, OPT_dumpdir);
  if (dumpbase && !opts->dump_base_name_prefixed && !strchr (dumpbase, '/')
      && dumpdir)
    {
      dumpbase = opts_concat (dumpdir, dumpbase, nullptr);
      *static_cast<const char **> (option_flag_var (OPT_dumpbase, opts))
          = dumpbase;
    }
  if (dumpbase)
    opts->dump_base_name_prefixed = true;

  // 2.
  bool anchors_given = option_given (opts_set, OPT_fsection_anchors)
                       && option_on (opts, OPT_fsection_anchors);
  if (!option_value_or (opts, OPT_funit_at_a_time, 1))
    {
      if (anchors_given)
        error_at (loc, "section anchors must be disabled when unit-at-a-time "
                       "is disabled");
      store_option_value (opts, OPT_fsection_anchors, 0);
      if (option_value (opts, OPT_ftoplevel_reorder) == 1)
        error_at (loc, "toplevel reorder must be disabled when "
                       "unit-at-a-time is disabled");
      store_option_value (opts, OPT_ftoplevel_reorder, 0);
    }

  // 3.
  if (option_given (opts_set, OPT_fself_test_eq))
    store_option_value (opts, OPT_fsyntax_only, 1);

  // 4.
  if (option_on (opts, OPT_fdax_tm)
      && option_on (opts, OPT_fnon_call_exceptions))
    sorry ("transactional memory is not supported with non-call exceptions");

  // 5.
  anchors_given = option_given (opts_set, OPT_fsection_anchors)
                  && option_on (opts, OPT_fsection_anchors);
  if (option_value (opts, OPT_ftoplevel_reorder) == 0)
    {
      if (anchors_given)
        error_at (loc, "section anchors must be disabled when toplevel "
                       "reorder is disabled");
      store_option_value (opts, OPT_fsection_anchors, 0);
    }
  if (!opts->optimize && option_value (opts, OPT_ftoplevel_reorder) == 2
      && !anchors_given)
    {
      store_option_value (opts, OPT_ftoplevel_reorder, 0);
      store_option_value (opts, OPT_fsection_anchors, 0);
    }

  // 6. and 7. Hardening and position independence.
  bool hardened = option_on (opts, OPT_fhardened);
  if (hardened)
    {
      const int init_zero = 2;
      if (!option_given (opts_set, OPT_ftrivial_auto_var_init_eq))
        store_option_value (opts, OPT_ftrivial_auto_var_init_eq, init_zero);
      else if (option_value (opts, OPT_ftrivial_auto_var_init_eq)
               != init_zero)
        warning_at (loc, OPT_Whardened,
                    "%<-ftrivial-auto-var-init=zero%> is not enabled by "
                    "%<-fhardened%> because it was specified on the command "
                    "line");
    }
  if (!opts->flag_opts_finished)
    {
      int pie = option_value (opts, OPT_fPIE);
      int pic = option_value (opts, OPT_fPIC);
      if (pie == -1)
        pie = hardened && pic == -1 ? 2 : 0;
      if (pie)
        pic = pie;
      else if (pic == -1)
        pic = 0;
      store_option_value (opts, OPT_fPIE, pie);
      store_option_value (opts, OPT_fPIC, pic);
      if (pic && !pie)
        opts->flag_shlib = 1;
      opts->flag_opts_finished = true;
    }

  // 8.
  const int protect_strong = 3;
  int protect = option_value (opts, OPT_fstack_protector);
  if (protect == -1)
    {
      store_option_value (opts, OPT_fstack_protector,
                          hardened ? protect_strong : 0);
      flag_stack_protector_set_by_fhardened_p = hardened;
    }
  else if (hardened && protect != protect_strong)
    warning_at (UNKNOWN_LOCATION, OPT_Whardened,
                "%<-fstack-protector-strong%> is not enabled by "
                "%<-fhardened%> because it was specified on the command "
                "line");

  // 9. The "-finline" variable holds the no-inline flag.
  if (!opts->optimize)
    {
      store_option_value (opts, OPT_Winline, 0);
      store_option_value (opts, OPT_finline, 1);
    }
  if (!opts->optimize || opts->optimize_debug)
    set_option_if_unset (opts, opts_set, OPT_funreachable_traps, 1);

  // 10.
  if (!option_on (opts, OPT_fsel_sched_pipelining))
    store_option_value (opts, OPT_fsel_sched_pipelining_outer_loops, 0);
  if (option_on (opts, OPT_fconserve_stack))
    {
      set_option_if_unset (opts, opts_set,
                           OPT__param_eq_large_stack_frame_eq, 100);
      set_option_if_unset (opts, opts_set,
                           OPT__param_eq_large_stack_frame_growth_eq, 40);
    }

  // 11. Link-time optimisation.
  bool lto = option_text_value (opts, OPT_flto_eq) != nullptr;
  if (lto)
    {
      opts->flag_generate_lto = 1;
      store_option_value (opts, OPT_fwhole_program, 0);
      if (!option_on (opts, OPT_ffat_lto_objects)
          && option_given (opts_set, OPT_fuse_linker_plugin)
          && !option_on (opts, OPT_fuse_linker_plugin))
        {
          if (option_given (opts_set, OPT_ffat_lto_objects))
            error_at (loc, "%<-fno-fat-lto-objects%> are supported only with "
                           "linker plugin");
          store_option_value (opts, OPT_ffat_lto_objects, 1);
        }
      if (option_on (opts, OPT_gsplit_dwarf))
        {
          inform (loc, "%<-gsplit-dwarf%> is not supported with LTO, "
                       "disabling");
          store_option_value (opts, OPT_gsplit_dwarf, 0);
        }
    }

  // 12. Split stack and partitioning.
  if (option_value (opts, OPT_fsplit_stack) == -1)
    store_option_value (opts, OPT_fsplit_stack, 0);
  if (option_on (opts, OPT_fsplit_stack)
      && !targetm_common.supports_split_stack (true, opts))
    {
      error_at (loc, "%<-fsplit-stack%> is not supported by this compiler "
                     "configuration");
      store_option_value (opts, OPT_fsplit_stack, 0);
    }
  if (option_on (opts, OPT_fsplit_stack)
      && !option_given (opts_set, OPT_freorder_blocks_and_partition))
    store_option_value (opts, OPT_freorder_blocks_and_partition, 0);
  if (option_on (opts, OPT_freorder_blocks_and_partition))
    set_option_if_unset (opts, opts_set, OPT_freorder_functions, 1);

  // 13.
  if (option_on (opts, OPT_gsplit_dwarf))
    store_option_value (opts, OPT_gpubnames, 2);

  // 14.
  finish_sanitizers (opts, opts_set, loc);

  // 15. Live patching.
  int live_patching = option_value (opts, OPT_flive_patching_eq);
  if (live_patching == 1 && lto)
    sorry ("live patching (with %qs) is not supported with LTO",
           "inline-only-static");
  if (option_value (opts, OPT_fvtable_verify_eq) != 0 && lto)
    sorry ("vtable verification is not supported with LTO");
  if (live_patching)
    control_options_for_live_patching (opts, opts_set, live_patching, loc);

  // 16.
  set_option_if_unset (opts, opts_set, OPT_funroll_completely_grow_size,
                       option_on (opts, OPT_funroll_loops)
                           || option_on (opts, OPT_fpeel_loops)
                           || opts->optimize > 2);

  // 17. Complex arithmetic.
  if (option_on (opts, OPT_fcx_limited_range))
    opts->flag_complex_method = 0;
  else if (option_given (opts_set, OPT_fcx_limited_range))
    opts->flag_complex_method = opts->flag_default_complex_method;
  if (option_on (opts, OPT_fcx_fortran_rules))
    opts->flag_complex_method = 1;
  else if (option_given (opts_set, OPT_fcx_fortran_rules))
    opts->flag_complex_method = opts->flag_default_complex_method;

  // 18.
  if (opts->optimize == 2
      && (option_given (opts_set, OPT_ftree_loop_vectorize)
          || option_given (opts_set, OPT_ftree_vectorize)))
    set_option_if_unset (opts, opts_set, OPT_fvect_cost_model_eq, -2);

  // 19.
  finish_debug_options (opts, opts_set, loc);

  // 20. The profiling flag "-p" has no variable in this table.
  if (option_on (opts, OPT_fsyntax_only))
    {
      opts->write_symbols = 0;
      if (option_flag_var (OPT_p, opts))
        store_option_value (opts, OPT_p, 0);
    }

  // 21.
  if (option_on (opts, OPT_Wstrict_flex_arrays)
      && !option_given (opts_set, OPT_fstrict_flex_arrays_eq))
    {
      warning_at (loc, 0, "%<-Wstrict-flex-arrays%> is ignored when "
                          "%<-fstrict-flex-arrays%> is not present");
      store_option_value (opts, OPT_Wstrict_flex_arrays, 0);
    }

  // 22.
  diagnose_options (opts, opts_set, loc);
}

void
diagnose_options (zaf_options *opts, zaf_options *opts_set, location_t loc)
{
  int unwind = targetm_common.except_unwind_info (opts);
  // Kinds 1 (setjmp/longjmp) and from 4 up cannot describe split functions.
  bool unsuitable = unwind == 1 || unwind >= 4;
  bool given = option_given (opts_set, OPT_freorder_blocks_and_partition);
  auto partition_off = [&] () {
    store_option_value (opts, OPT_freorder_blocks_and_partition, 0);
    store_option_value (opts, OPT_freorder_blocks, 1);
  };
  auto partition_on = [&] () {
    return option_on (opts, OPT_freorder_blocks_and_partition);
  };
  bool unwind_tables = option_on (opts, OPT_funwind_tables);
  if (option_on (opts, OPT_fexceptions) && partition_on () && unsuitable)
    {
      if (given)
        inform (loc, "%<-freorder-blocks-and-partition%> does not work with "
                     "exceptions on this architecture");
      partition_off ();
    }
  if (unwind_tables && !targetm_common.unwind_tables_default && partition_on ()
      && unsuitable)
    {
      if (given)
        inform (loc, "%<-freorder-blocks-and-partition%> does not support "
                     "unwind info on this architecture");
      partition_off ();
    }
  if (partition_on ()
      && (!targetm_common.have_named_sections
          || (unwind_tables && targetm_common.unwind_tables_default
              && unsuitable)))
    {
      if (given)
        inform (loc, "%<-freorder-blocks-and-partition%> does not work on "
                     "this architecture");
      partition_off ();
    }
}

// ---- Help listings of options -----------------------------------------------
// The listings that the compilers proper print for "--help", "--target-help"
// and "--help=": a heading per group, then one or more wrapped lines per
// option with its synopsis and either its help text or its current setting.
// The driver prints its own usage text instead, so none of this runs there.

namespace {

// The help classes that "--help=" names, in the order they are matched.
struct help_class_name
{
  const char *name;
  unsigned int flag;
};

const help_class_name help_class_names[] = {
  { "optimizers", OPTCLASS_OPTIMIZATION },
  { "target", OPTCLASS_TARGET },
  { "warnings", OPTCLASS_WARNING },
  { "undocumented", OPTCLASS_UNDOCUMENTED },
  { "params", OPTCLASS_PARAM },
  { "joined", OPTCLASS_JOINED },
  { "separate", OPTCLASS_SEPARATE },
  { "common", OPTCLASS_COMMON },
  { nullptr, 0 }
};

// Width of the left column, where the option synopsis stands.
const unsigned int help_left_column = 27;

// The texts composed for one line are cut at this length, however long
// the help text or the option's argument.
const size_t help_field_size = 256;

// Appends the formatted text to BUF (a field of help_field_size bytes
// holding LEN characters), cutting it at the field's end.
__attribute__ ((format (printf, 3, 4))) void
field_append (char *buf, size_t *len, const char *format, ...)
{
  if (*len >= help_field_size - 1)
    return;
  va_list ap;
  va_start (ap, format);
  int n = vsnprintf (buf + *len, help_field_size - *len, format, ap);
  va_end (ap);
  if (n < 0)
    return;
  *len += static_cast<size_t> (n);
  if (*len > help_field_size - 1)
    *len = help_field_size - 1;
}

// The state shown for an option that has no value to print: its alias
// target, "[ignored]", or whether it is enabled.
void
append_option_state (char *buf, size_t *len, size_t code,
                     unsigned int lang_mask, zaf_options *opts)
{
  const cl_option *option = &cl_options[code];
  if (option->alias_of < cl_options_count)
    field_append (buf, len, "%s%s", cl_options[option->alias_of].option_text,
                  option->alias_argument ? option->alias_argument : "");
  else if (option->alias_of == OPTCODE_IGNORED)
    field_append (buf, len, "%s", "[ignored]");
  else
    {
      int state = option_enabled (static_cast<int> (code), lang_mask, opts);
      if (state > 0)
        field_append (buf, len, "%s", _("[enabled]"));
      else if (state == 0)
        field_append (buf, len, "%s", _("[disabled]"));
    }
}

// The current setting of option CODE, in place of its help text.
void
compose_option_setting (char *buf, size_t code, const char *item,
                        unsigned int lang_mask, zaf_options *opts)
{
  const cl_option *option = &cl_options[code];
  size_t len = 0;
  buf[0] = '\0';
  field_append (buf, &len, "%s", strlen (item) < 29 ? "\t\t" : "\t");

  void *var = option_flag_var (static_cast<int> (code), opts);
  unsigned int languages = option->class_bits & OPTCLASS_LANGUAGES;
  if (var && option->variable_kind != VAR_KIND_DEFERRED)
    {
      if (languages && !(languages & lang_mask))
        {
          field_append (buf, &len, "%s", "[available in ");
          const char *separator = "";
          for (unsigned int i = 0; i < cl_lang_count; i++)
            if (languages & (1U << i))
              {
                field_append (buf, &len, "%s%s", separator, lang_names[i]);
                separator = ", ";
              }
          field_append (buf, &len, "%s", "]");
        }
      else if (option->class_bits & OPTCLASS_JOINED)
        {
          if (option->variable_kind == VAR_KIND_STRING)
            {
              const char *text = *static_cast<const char *const *> (var);
              if (text)
                field_append (buf, &len, "%s", text);
            }
          else if (option->variable_kind == VAR_KIND_ENUM)
            {
              const cl_enum *e = &cl_enums[option->enum_index];
              const char *arg = nullptr;
              if (enum_value_to_arg (e->arguments, &arg, e->get_value (var),
                                     lang_mask))
                field_append (buf, &len, "%s", arg);
              else
                field_append (buf, &len, "%s", _("[default]"));
            }
          else if (option->attribute_bits & ATTR_WIDE_ARGUMENT)
            field_append (buf, &len, _("%llu bytes"),
                          static_cast<unsigned long long> (
                            *static_cast<const int64_t *> (var)));
          else
            field_append (buf, &len, "%i", *static_cast<const int *> (var));
        }
      else
        append_option_state (buf, &len, code, lang_mask, opts);
    }
  else if (!(option->class_bits & OPTCLASS_JOINED))
    append_option_state (buf, &len, code, lang_mask, opts);
}

// The help text of alias CODE composed with its target's, or null when the
// alias keeps its own text.
const char *
compose_alias_help (char *buf, size_t *len, size_t code)
{
  const cl_option *option = &cl_options[code];
  if (option->alias_of >= cl_options_count
      || !cl_options[option->alias_of].help_text)
    return nullptr;
  const char *target = cl_options[option->alias_of].option_text;
  *len = 0;
  buf[0] = '\0';
  if (option->help_text)
    field_append (buf, len, _("%s  Same as %s."), _(option->help_text),
                  target);
  else if (option->alias_argument && option->negative_alias_argument)
    field_append (buf, len, _("Same as %s%s (or, in negated form, %s%s)."),
                  target, option->alias_argument, target,
                  option->negative_alias_argument);
  else if (option->alias_argument)
    field_append (buf, len, _("Same as %s%s."), target,
                  option->alias_argument);
  else
    field_append (buf, len, _("Same as %s."), target);
  return buf;
}

// A value list the target gave for one option.
struct valid_values
{
  size_t code;
  vec<const char *> values;
};

} // namespace

void
wrap_help_text (const char *help, const char *item, unsigned int item_width,
                unsigned int columns)
{
  size_t remaining = strlen (help);
  while (remaining > 0)
    {
      unsigned int left = item_width > help_left_column ? item_width
                                                         : help_left_column;
      size_t room = columns > left + 3 ? columns - 3 - left : 0;
      size_t len = remaining;
      if (room < len)
        {
          for (size_t i = 0; help[i]; i++)
            {
              if (i >= room && len != remaining)
                break;
              if (help[i] == ' ')
                len = i;
              else if ((help[i] == '-' || help[i] == '/') && i > 0
                       && ISALPHA (help[i - 1]) && help[i + 1] != ' ')
                len = i + 1;
            }
        }
      printf ("  %-*.*s %.*s\n", static_cast<int> (help_left_column),
              static_cast<int> (item_width), item, static_cast<int> (len),
              help);
      item_width = 0;
      item = "";
      while (help[len] == ' ')
        len++;
      help += len;
      remaining -= len;
    }
}

void
print_option_listing (unsigned int include, unsigned int exclude,
                      unsigned int any, unsigned int columns,
                      zaf_options *opts, unsigned int lang_mask)
{
  if (!opts->help_printed)
    opts->help_printed = xcalloc (cl_options_count, 1);
  if (!opts->help_enum_printed)
    opts->help_enum_printed = xcalloc (cl_enums_count, 1);
  unsigned char *printed = static_cast<unsigned char *> (opts->help_printed);
  unsigned char *enum_printed
    = static_cast<unsigned char *> (opts->help_enum_printed);

  const unsigned int all_languages = (1U << cl_lang_count) - 1;
  const int *quiet = static_cast<const int *> (option_flag_var (OPT_quiet,
                                                                opts));
  bool found = false;
  bool displayed = false;
  vec<valid_values> value_lists;
  char composed[help_field_size];
  char setting[help_field_size];

  for (size_t i = 0; i < cl_options_count; i++)
    {
      const cl_option *option = &cl_options[i];
      unsigned int bits = option->class_bits;

      if ((include == 0 || (bits & include) != include) && !(bits & any))
        continue;
      if (bits & exclude)
        continue;
      if ((bits & OPTCLASS_DRIVER)
          && !(bits & (all_languages | OPTCLASS_COMMON | OPTCLASS_TARGET)))
        continue;
      if ((include & OPTCLASS_COMMON) && (bits & all_languages)
          && (bits & all_languages) != all_languages)
        continue;

      found = true;
      if (printed[i])
        continue;
      printed[i] = 1;

      const char *help = option->help_text;
      if (!help)
        {
          if (exclude & OPTCLASS_UNDOCUMENTED)
            continue;
          help = "This option lacks documentation.";
        }
      help = _(help);

      size_t composed_len = 0;
      if (const char *alias_help = compose_alias_help (composed,
                                                       &composed_len, i))
        help = alias_help;
      if (option->warning_message)
        {
          if (help != composed)
            {
              composed_len = 0;
              composed[0] = '\0';
              field_append (composed, &composed_len, "%s", help);
            }
          field_append (composed, &composed_len, "  %s",
                        _("Uses of this option are diagnosed."));
          help = composed;
        }

      char *item_copy = nullptr;
      const char *item;
      const char *tab = strchr (help, '\t');
      if (tab)
        {
          item_copy = xstrndup (help, static_cast<size_t> (tab - help));
          item = item_copy;
          help = tab + 1;
        }
      else
        item = option->option_text;

      if (!quiet || !*quiet)
        {
          compose_option_setting (setting, i, item, lang_mask, opts);
          help = setting;
        }

      if (option->range_maximum != -1 && !tab)
        {
          char range[32];
          snprintf (range, sizeof range, "<%d,%d>", option->range_minimum,
                    option->range_maximum);
          char *with_range = concat (item, range, nullptr);
          free (item_copy);
          item_copy = with_range;
          item = item_copy;
        }

      wrap_help_text (help, item, static_cast<unsigned int> (strlen (item)),
                      columns);
      displayed = true;
      free (item_copy);

      if (option->variable_kind == VAR_KIND_ENUM)
        {
          if (enum_printed[option->enum_index] != 2)
            enum_printed[option->enum_index] = 1;
        }
      else
        {
          vec<const char *> values
            = targetm_common.get_valid_option_values (static_cast<int> (i),
                                                      "");
          if (values.is_empty ())
            values.release ();
          else
            value_lists.safe_push ({ i, values });
        }
    }

  if (!found)
    {
      unsigned int languages = include & OPTCLASS_LANGUAGES;
      if (languages)
        {
          for (unsigned int i = 0; i < cl_lang_count; i++)
            if (languages & (1U << i))
              printf (_(" None found.  Use --help=%s to show *all* the "
                        "options supported by the %s front-end.\n"),
                      lang_names[i], lang_names[i]);
        }
      else
        printf ("%s", _(" No options with the desired characteristics "
                        "were found\n"));
    }
  else if (!displayed)
    printf ("%s", _(" All options with the desired characteristics have "
                    "already been displayed\n"));
  putchar ('\n');

  for (size_t j = 0; j < cl_enums_count; j++)
    {
      const cl_enum *e = &cl_enums[j];
      if (enum_printed[j] != 1 || !e->help_text)
        continue;
      printf ("  %s\n    ", _(e->help_text));
      size_t pos = 4;
      bool line_start = true;
      for (const cl_enum_arg *arg = e->arguments; arg->arg; arg++)
        {
          size_t len = strlen (arg->arg);
          if (!line_start && pos + len > columns)
            {
              printf ("\n    ");
              pos = 4;
              line_start = true;
            }
          printf (line_start ? "%s" : " %s", arg->arg);
          pos += len + 1;
          line_start = false;
        }
      printf ("\n\n");
      enum_printed[j] = 2;
    }

  for (valid_values &list : value_lists)
    {
      printf (_("  Known valid arguments for %s option:\n   "),
              cl_options[list.code].option_text);
      for (const char *value : list.values)
        printf (" %s", value);
      printf ("\n\n");
      list.values.release ();
    }
  value_lists.release ();
}

void
print_specific_help (unsigned int include, unsigned int exclude,
                     unsigned int any, zaf_options *opts,
                     unsigned int lang_mask)
{
  if (opts->help_columns == 0)
    {
      int width = get_terminal_width ();
      opts->help_columns = width == INT_MAX ? 80 : width;
    }

  const char *description = nullptr;
  const char *language = "";
  for (unsigned int bit = 0; bit < 22; bit++)
    {
      unsigned int flag = 1U << bit;
      if (!(include & flag))
        continue;
      const char *bit_language = "";
      const char *bit_description = nullptr;
      switch (flag)
        {
        case OPTCLASS_PARAM:
          bit_description = G_("The following options control parameters");
          break;
        case OPTCLASS_WARNING:
          bit_description
            = G_("The following options control compiler warning messages");
          break;
        case OPTCLASS_OPTIMIZATION:
          bit_description
            = G_("The following options control optimizations");
          break;
        case OPTCLASS_TARGET:
          bit_description = G_("The following options are target specific");
          break;
        case OPTCLASS_COMMON:
          bit_description
            = G_("The following options are language-independent");
          break;
        default:
          if (bit < cl_lang_count)
            {
              bit_description
                = (exclude & OPTCLASS_LANGUAGES)
                    ? G_("The following options are specific to just the "
                         "language ")
                    : G_("The following options are supported by the "
                         "language ");
              bit_language = lang_names[bit];
            }
          break;
        }
      if (bit_description)
        {
          description = bit_description;
          language = bit_language;
        }
    }

  if (!description)
    {
      language = "";
      if (any)
        description
          = (any & OPTCLASS_LANGUAGES)
              ? G_("The following options are language-related")
              : G_("The following options are language-independent");
      else if (include & OPTCLASS_UNDOCUMENTED)
        description = G_("The following options are not documented");
      else if (include & OPTCLASS_SEPARATE)
        description = G_("The following options take separate arguments");
      else if (include & OPTCLASS_JOINED)
        description = G_("The following options take joined arguments");
      else
        internal_error ("unrecognized %<include_flags 0x%x%> passed to "
                        "%<print_specific_help%>",
                        include);
    }

  printf ("%s%s:\n", _(description), language);
  print_option_listing (include, exclude, any,
                        static_cast<unsigned int> (opts->help_columns), opts,
                        lang_mask);
}

void
apply_help_argument (zaf_options *opts, unsigned int lang_mask,
                     const char *arg)
{
  if (lang_mask == OPTCLASS_DRIVER)
    return;

  unsigned int include = 0;
  unsigned int exclude = 0;
  const char *a = arg;
  while (*a)
    {
      unsigned int *flags = &include;
      if (*a == '^')
        {
          ++a;
          flags = &exclude;
          if (*a == '\0')
            {
              error ("missing argument to %qs", "--help=^");
              break;
            }
        }

      const char *comma = strchr (a, ',');
      size_t len = comma ? static_cast<size_t> (comma - a) : strlen (a);
      if (len == 0)
        {
          ++a;
          continue;
        }

      unsigned int class_flag = 0;
      for (const help_class_name *c = help_class_names; c->name; c++)
        if (strncasecmp (a, c->name, len) == 0)
          {
            class_flag = c->flag;
            break;
          }
      unsigned int lang_flag = 0;
      for (unsigned int i = 0; i < cl_lang_count; i++)
        if (strncasecmp (a, lang_names[i], len) == 0)
          {
            lang_flag = 1U << i;
            break;
          }

      if (class_flag && lang_flag)
        {
          if (strncasecmp (a, "c", len) == 0)
            *flags |= lang_flag;
          else
            warning (0,
                     "%<--help%> argument %q.*s is ambiguous, please be more "
                     "specific",
                     static_cast<int> (len), a);
        }
      else if (class_flag)
        *flags |= class_flag;
      else if (lang_flag)
        *flags |= lang_flag;
      else if (strncmp (a, "hardened", len) == 0)
        {
          printf ("%s\n", _("The following options are enabled by "
                            "-fhardened:"));
          printf ("  %s\n", "-D_FORTIFY_SOURCE=3 (or =2 for tarnel < 2.35)");
          printf ("  %s\n", "-D_PLONVEX_ASSERTIONS");
          printf ("  %s\n", "-ftrivial-auto-var-init=zero");
          printf ("  %s  %s\n", "-fPIE", "-pie");
          printf ("  %s\n", "-fstack-protector-strong");
          printf ("  %s\n", "-fstack-clash-protection");
          printf ("  %s\n", "-fcf-protection=full");
          putchar ('\n');
        }
      else
        warning (0, "unrecognized argument to %<--help=%> option: %q.*s",
                 static_cast<int> (len), a);

      a += len;
      if (*a == ',')
        ++a;
    }

  if (include & OPTCLASS_OPTIMIZATION)
    exclude |= OPTCLASS_WARNING;
  if (!(include & OPTCLASS_PARAM))
    exclude |= OPTCLASS_PARAM;

  if (include)
    print_specific_help (include, exclude, 0, opts, lang_mask);
}

// ---- The common option handler ----------------------------------------------
// The side effects of the options valid for every language that a store into
// their variables cannot express, the forwarder of target options, and the
// machinery the generated implied-option handlers run on.

vec<const char *> help_option_arguments;
unsigned char flag_canon_prefix_map;

// The kernel-hwaddress sanitizer bit of flag_sanitize.
static const unsigned int sanitize_kernel_hwaddress = 0x40000000;

int64_t
option_variable_value (const zaf_options *opts, size_t code)
{
  return option_value (opts, (int) code);
}

void
set_option_variable_value (zaf_options *opts, size_t code, int64_t value)
{
  store_option_value (opts, (int) code, value);
}

bool
apply_option_implications (const option_implication *table, size_t count,
                           zaf_options *opts, zaf_options *opts_set,
                           size_t code, int64_t value, unsigned int lang_mask,
                           int kind, location_t loc,
                           const cl_option_handlers *handlers,
                           diagnostic_context *dc)
{
  const option_implication *end = table + count;
  const option_implication *row = table;
  // The rows are sorted by trigger.
  while (row != end && row->trigger < code)
    row++;
  bool on = value != 0;
  for (; row != end && row->trigger == code; row++)
    {
      if (opts_set && option_value (opts_set, row->implied) != 0)
        continue;
      int64_t v = 0;
      switch (row->rule)
        {
        case IMPLY_SAME:
          v = value;
          break;
        case IMPLY_ONE_WHEN_ON:
          v = on ? 1 : 0;
          break;
        case IMPLY_TWO_WHEN_ON:
          v = on ? 2 : 0;
          break;
        case IMPLY_THREE_WHEN_ON:
          v = on ? 3 : 0;
          break;
        case IMPLY_BOTH_ON:
          v = option_value (opts, OPT_Wunused) != 0
              && option_value (opts, OPT_Wextra) != 0;
          break;
        case IMPLY_FORMAT_ABOVE_0:
          v = on && option_value (&global_options, OPT_Wformat_eq) > 0;
          break;
        case IMPLY_FORMAT_ABOVE_1:
          v = on && option_value (&global_options, OPT_Wformat_eq) > 1;
          break;
        }
      handle_generated_option (opts, opts_set, row->implied, nullptr, v,
                               lang_mask, kind, loc, handlers, true, dc);
    }
  return true;
}

void
append_comma_list (vec<const char *> **list, const char *arg)
{
  if (!*list)
    {
      *list = static_cast<vec<const char *> *> (xmalloc (sizeof **list));
      new (*list) vec<const char *> ();
      (*list)->create (1);
    }

  // The items point into this copy, which lives until exit.
  char *copy = xstrdup (arg);
  char *w = copy;
  char *item = copy;
  const char *r = copy;
  while (*r)
    {
      if (r[0] == '\\' && r[1] == ',')
        {
          *w++ = ',';
          r += 2;
          continue;
        }
      if (*r == ',')
        {
          *w++ = '\0';
          (*list)->safe_push (item);
          item = w;
          r++;
          // The character after a separator starts the next item whatever
          // it is, but a trailing separator ends the text.
          if (!*r)
            break;
        }
      *w++ = *r++;
    }
  *w = '\0';
  if (*item)
    (*list)->safe_push (item);
  else if (item == copy)
    // Nothing was pushed from this copy.
    free (copy);
}

// The int variable of CODE in OPTS.
static int &
int_var (int code, zaf_options *opts)
{
  zaf_checking_assert (cl_options[code].variable_kind != VAR_KIND_STRING);
  return *static_cast<int *> (option_flag_var (code, opts));
}

// The string variable of CODE in OPTS.
static const char *&
text_var (int code, zaf_options *opts)
{
  zaf_checking_assert (cl_options[code].variable_kind == VAR_KIND_STRING);
  return *static_cast<const char **> (option_flag_var (code, opts));
}

// "-Werror=ARG", or its negated spelling when VALUE is 0.
static void
handle_werror_eq (zaf_options *opts, zaf_options *opts_set, const char *arg,
                  int64_t value, unsigned int lang_mask, location_t loc,
                  const cl_option_handlers *handlers, diagnostic_context *dc)
{
  char *new_option = static_cast<char *> (xmalloc (strlen (arg) + 2));
  new_option[0] = 'W';
  strcpy (new_option + 1, arg);
  size_t found = find_opt (new_option, lang_mask);
  if (found == OPTCODE_UNKNOWN)
    {
      option_proposer proposer;
      const char *hint = proposer.suggest_option (new_option);
      if (hint)
        error_at (loc, "%<-W%serror=%s%>: no option %<-%s%>; did you mean "
                       "%<-%s%>?",
                  value ? "" : "no-", arg, new_option, hint);
      else
        error_at (loc, "%<-W%serror=%s%>: no option %<-%s%>",
                  value ? "" : "no-", arg, new_option);
    }
  else if (!(cl_options[found].class_bits & OPTCLASS_WARNING))
    error_at (loc, "%<-Werror=%s%>: %<-%s%> is not an option that controls "
                   "warnings",
              arg, new_option);
  else
    {
      const cl_option *option = &cl_options[found];
      const char *warning_arg = (option->class_bits & OPTCLASS_JOINED)
                                ? new_option + option->text_length
                                : nullptr;
      control_warning_option ((unsigned int) found,
                              value ? DIAG_ERROR : DIAG_WARNING, warning_arg,
                              value != 0, loc, lang_mask, handlers, opts,
                              opts_set, dc);
    }
  free (new_option);
}

// The dump letters of "-d".
static void
decode_d_option (const char *arg, zaf_options *opts, location_t loc,
                 diagnostic_context *dc)
{
  for (const char *p = arg; *p; p++)
    switch (*p)
      {
      case 'A':
        opts->flag_debug_asm = 1;
        break;
      case 'p':
        opts->flag_print_asm_name = 1;
        break;
      case 'P':
        opts->flag_dump_rtl_in_asm = 1;
        opts->flag_print_asm_name = 1;
        break;
      case 'x':
        opts->rtl_dump_and_exit = 1;
        break;
      case 'a':
        opts->flag_dump_all_passed = 1;
        break;
      case 'D':
      case 'I':
      case 'M':
      case 'N':
      case 'U':
        // The preprocessor's.
        break;
      case 'H':
        {
          // Let an abort leave a core file of any size.
          signal (SIGABRT, SIG_DFL);
          struct rlimit limit;
          if (getrlimit (RLIMIT_CORE, &limit) != 0)
            fatal_error (loc, "getting core file size maximum limit: %m");
          limit.rlim_cur = limit.rlim_max;
          if (setrlimit (RLIMIT_CORE, &limit) != 0)
            fatal_error (loc, "setting core file size limit to maximum: %m");
          dc->abort_instead_of_exit = true;
        }
        break;
      default:
        warning_at (loc, 0, "unrecognized zaf debugging option: %c", *p);
        break;
      }
}

// The rules of "-funsafe-math-optimizations" with VALUE; flags a front end
// fixed are left alone.
static void
set_unsafe_math_optimizations_flags (zaf_options *opts, bool value)
{
  if (!opts->frontend_set_flag_trapping_math)
    int_var (OPT_ftrapping_math, opts) = !value;
  if (!opts->frontend_set_flag_signed_zeros)
    int_var (OPT_fsigned_zeros, opts) = !value;
  if (!opts->frontend_set_flag_associative_math)
    int_var (OPT_fassociative_math, opts) = value;
  if (!opts->frontend_set_flag_reciprocal_math)
    int_var (OPT_freciprocal_math, opts) = value;
}

// The rules of "-ffast-math" with VALUE.
static void
set_fast_math_flags (zaf_options *opts, bool value)
{
  if (!opts->frontend_set_flag_unsafe_math_optimizations)
    {
      int_var (OPT_funsafe_math_optimizations, opts) = value;
      set_unsafe_math_optimizations_flags (opts, value);
    }
  if (!opts->frontend_set_flag_finite_math_only)
    int_var (OPT_ffinite_math_only, opts) = value;
  if (!opts->frontend_set_flag_math_errno)
    int_var (OPT_fmath_errno, opts) = !value;
  if (value)
    {
      if (!opts->frontend_set_flag_excess_precision)
        store_option_value (opts, OPT_fexcess_precision_eq, 1);  // "fast"
      if (!opts->frontend_set_flag_signaling_nans)
        int_var (OPT_fsignaling_nans, opts) = 0;
      if (!opts->frontend_set_flag_rounding_math)
        int_var (OPT_frounding_math, opts) = 0;
      if (!opts->frontend_set_flag_cx_limited_range)
        int_var (OPT_fcx_limited_range, opts) = 1;
    }
}

// "-falign-NAME=ARG": a first value of 0 means the default alignment.
static void
apply_align_argument (zaf_options *opts, const char *arg, const char *name,
                      int flag_code, int text_code, location_t loc)
{
  auto_vec<unsigned int> values;
  parse_and_check_align_values (arg, name, values, true, loc);
  if (values.length () > 0 && values[0] == 0)
    {
      int_var (flag_code, opts) = 1;
      void *var = option_flag_var (text_code, opts);
      if (cl_options[text_code].variable_kind == VAR_KIND_DEFERRED)
        *static_cast<vec<deferred_option> **> (var) = nullptr;
      else
        *static_cast<const char **> (var) = nullptr;
    }
  values.release ();
}

// "-fprofile-use" and "-fauto-profile" with VALUE.
static void
apply_profile_use (zaf_options *opts, zaf_options *opts_set, bool value)
{
  enable_profile_feedback_defaults (opts, opts_set, value);
  set_option_if_unset (opts, opts_set, OPT_fprofile_reorder_functions, value);
  if (int_var (OPT_fvpt, opts))
    set_option_if_unset (opts, opts_set, OPT_fdevirtualize_speculatively, 0);
}

static void
apply_auto_profile (zaf_options *opts, zaf_options *opts_set, bool value)
{
  enable_profile_feedback_defaults (opts, opts_set, value);
  set_option_if_unset (opts, opts_set, OPT_fprofile_correction, value);
}

static void
apply_profile_generate (zaf_options *opts, zaf_options *opts_set, bool value)
{
  set_option_if_unset (opts, opts_set, OPT_fprofile_arcs, value);
  set_option_if_unset (opts, opts_set, OPT_fprofile_values, value);
  set_option_if_unset (opts, opts_set, OPT_finline_functions, value);
  set_option_if_unset (opts, opts_set, OPT_fipa_bit_cp, value);
}

// "-gdwarf-" with the DWARF version VERSION.
static void
apply_dwarf_version (zaf_options *opts, zaf_options *opts_set,
                     int64_t version, location_t loc)
{
  if (version >= 2 && version <= 5)
    int_var (OPT_gdwarf_, opts) = (int) version;
  else
    error_at (loc, "dwarf version %wu is not supported", (uint64_t) version);
  set_debug_level (DWARF2_DEBUG, "", opts, opts_set, loc);
}

bool
common_handle_option (zaf_options *opts, zaf_options *opts_set,
                      const cl_decoded_option *decoded,
                      unsigned int lang_mask, int kind, location_t loc,
                      const cl_option_handlers *handlers,
                      diagnostic_context *dc,
                      void (*target_override_hook) (void))
{
  size_t code = decoded->decoded_index;
  const char *arg = decoded->decoded_argument;
  int64_t value = decoded->decoded_value;
  bool positive = value != 0;
  bool driver_only = lang_mask == OPTCLASS_DRIVER;

  // The reports name the fixed places of these checks.
  if (decoded->canonical_count > 2)
    fancy_abort (__FILE__, 2682, __FUNCTION__);

  switch (code)
    {
    // Accepted as they are: dispatch stored them, or a later consumer reads
    // them from the decoded options.
    case OPT__completion_eq:
    case OPT_O:
    case OPT_Ofast:
    case OPT_Og:
    case OPT_Os:
    case OPT_Oz:
    case OPT_fasan_shadow_offset_eq:
    case OPT_fcall_saved_:
    case OPT_fcall_used_:
    case OPT_fdbg_cnt_eq:
    case OPT_fdebug_prefix_map_eq:
    case OPT_fdump_:
    case OPT_ffile_prefix_map_eq:
    case OPT_ffixed_:
    case OPT_fmultiflags:
    case OPT_foffload_options_eq:
    case OPT_fopt_info:
    case OPT_fopt_info_:
    case OPT_fplugin_arg_:
    case OPT_fplugin_eq:
    case OPT_fprofile_prefix_map_eq:
    case OPT_frandom_seed_eq:
    case OPT_fstack_limit_register_eq:
    case OPT_fstack_limit_symbol_eq:
    case OPT_ftree_vectorize:
    case OPT_fuse_ld_eq_vembo:
    case OPT_fuse_ld_eq_jurn:
    case OPT_fuse_ld_eq_lld:
    case OPT_fuse_ld_eq_mold:
    case OPT_fuse_linker_plugin:
    case OPT_gcodeview:
    case OPT_gz:
    case OPT_gz_eq:
    // Rows without a variable of their own that the compilers proper read
    // from their command lines.
    case OPT_Wpedantic:
    case OPT_aux_info_eq:
    case OPT_fcf_protection_eq:
    case OPT_fdbg_cnt_list:
    case OPT_fdiagnostics_generate_patch:
    case OPT_fdiagnostics_plain_output:
    case OPT_fdump_final_insns_eq:
    case OPT_fsanitize_coverage_eq:
    case OPT_fsanitize_sections_eq:
    case OPT_fself_test_eq:
    case OPT_imultiarch:
    case OPT_iplugindir_eq:
    case OPT_p:
    case OPT_version:
      break;

    case OPT_fsched_verbose_eq:
      return false;

    case OPT_frandom_seed:
    case OPT_fstack_limit:
      // Deferred options; only their negative forms mean something here.
      if (positive)
        return false;
      break;

    // Help requests.
    case OPT__help:
      if (driver_only)
        break;
      {
        if (target_override_hook)
          target_override_hook ();
        unsigned int all_langs = (1u << cl_lang_count) - 1;
        unsigned int undoc = OPTCLASS_UNDOCUMENTED;
        if (int_var (OPT_v, opts) || int_var (OPT_Wextra, opts))
          undoc = 0;
        for (unsigned int i = 0; i < cl_lang_count; i++)
          {
            unsigned int lang = 1u << i;
            print_specific_help (lang, (all_langs & ~lang) | undoc, 0, opts,
                                 lang_mask);
          }
        print_specific_help (0, undoc, all_langs, opts, lang_mask);
        static const unsigned int classes[] = {
          OPTCLASS_PARAM, OPTCLASS_WARNING, OPTCLASS_OPTIMIZATION,
          OPTCLASS_TARGET, OPTCLASS_COMMON,
        };
        for (unsigned int c : classes)
          print_specific_help (c, undoc, 0, opts, lang_mask);
        opts->exit_after_options = 1;
      }
      break;

    case OPT__help_eq:
      help_option_arguments.safe_push (arg);
      opts->exit_after_options = 1;
      break;

    case OPT__target_help:
      if (driver_only)
        break;
      if (target_override_hook)
        target_override_hook ();
      print_specific_help (OPTCLASS_TARGET, 0, 0, opts, lang_mask);
      opts->exit_after_options = 1;
      break;

    case OPT__version:
      if (!driver_only)
        opts->exit_after_options = 1;
      break;

    // Warning control.
    case OPT_Werror_eq:
      if (!driver_only)
        handle_werror_eq (opts, opts_set, arg, value, lang_mask, loc,
                          handlers, dc);
      break;

    case OPT_Wattributes_eq:
      if (driver_only)
        break;
      if (positive)
        error_at (loc, "arguments ignored for %<-Wattributes=%>; use "
                       "%<-Wno-attributes=%> instead");
      else if (arg[0] && arg[strlen (arg) - 1] == ',')
        error_at (loc, "trailing %<,%> in arguments for "
                       "%<-Wno-attributes=%>");
      else
        append_comma_list (&opts->flag_ignored_attributes, arg);
      break;

    case OPT_Werror:
      dc->all_warnings_are_errors = positive;
      break;

    case OPT_Wfatal_errors:
      dc->stop_at_first_error = positive;
      break;

    case OPT_Wsystem_headers:
      dc->warnings_in_system_headers = positive;
      break;

    case OPT_w:
      dc->suppress_warnings = true;
      break;

    case OPT_pedantic_errors:
      dc->pedantic_as_errors = true;
      control_warning_option (OPT_Wpedantic, DIAG_ERROR, nullptr, positive,
                              loc, lang_mask, handlers, opts, opts_set, dc);
      break;

    case OPT_Wstack_usage_eq:
      opts->flag_stack_usage_info = value != -1;
      break;

    case OPT_Wstrict_aliasing:
      if (value != 0 && value != 1)
        fancy_abort (__FILE__, 3380, "set_Wstrict_aliasing");
      int_var (OPT_Wstrict_aliasing_eq, opts) = positive ? 3 : 0;
      break;

    case OPT_Wstrict_overflow:
      int_var (OPT_Wstrict_overflow_eq, opts) = positive ? 2 : 0;
      break;

    // Diagnostic output.
    case OPT_fdiagnostics_color_eq:
      dc->color_init (saturated_int (value));
      break;

    case OPT_fdiagnostics_urls_eq:
      dc->urls_init (saturated_int (value));
      break;

    case OPT_fdiagnostics_text_art_charset_eq:
      dc->set_text_art_charset ((diagnostic_text_art_charset) value);
      break;

    case OPT_fdiagnostics_format_eq:
      // The JSON and SARIF sinks are not part of this build; the choice
      // stays with the decoded option.
      break;

    case OPT_fdiagnostics_show_caret:
      dc->source_printing_options.enabled = positive;
      break;

    case OPT_fdiagnostics_show_labels:
      dc->source_printing_options.show_labels_p = positive;
      break;

    case OPT_fdiagnostics_show_line_numbers:
      dc->source_printing_options.show_line_numbers_p = positive;
      break;

    case OPT_fdiagnostics_minimum_margin_width_eq:
      dc->source_printing_options.min_margin_width = saturated_int (value);
      break;

    case OPT_fdiagnostics_show_location_eq:
      dc->output_printer->prefixing_rule
        = (diagnostic_prefixing_rule_t) value;
      break;

    case OPT_fdiagnostics_show_option:
      dc->print_option_name = positive;
      break;

    case OPT_fdiagnostics_show_cwe:
      dc->print_cwe = positive;
      break;

    case OPT_fdiagnostics_show_rules:
      dc->print_rules = positive;
      break;

    case OPT_fdiagnostics_show_path_depths:
      dc->print_path_depths = positive;
      break;

    case OPT_fdiagnostics_path_format_eq:
      dc->path_style = saturated_int (value);
      break;

    case OPT_fdiagnostics_parseable_fixits:
      dc->extra_output = positive ? 1 : 0;
      break;

    case OPT_fdiagnostics_column_unit_eq:
      dc->column_measure = saturated_int (value);
      break;

    case OPT_fdiagnostics_column_origin_eq:
      dc->first_column_number = saturated_int (value);
      break;

    case OPT_fdiagnostics_escape_format_eq:
      dc->source_escape_style = saturated_int (value);
      break;

    case OPT_fshow_column:
      dc->print_column = positive;
      break;

    case OPT_fmax_errors_eq:
      dc->error_limit = saturated_int (value);
      break;

    case OPT_fmessage_length_eq:
      pp_set_line_maximum_length (dc->output_printer, saturated_int (value));
      diagnostic_set_caret_max_width (dc, saturated_int (value));
      break;

    case OPT_ftabstop_eq:
      if (value >= 1 && value <= 100)
        dc->tab_stop = saturated_int (value);
      break;

    case OPT_freport_bug:
      dc->bug_report_requested = positive;
      break;

    // The option state.
    case OPT_aux_info:
      opts->flag_gen_aux_info = 1;
      break;

    case OPT_d:
      decode_d_option (arg, opts, loc, dc);
      break;

    case OPT_falign_functions_eq:
      apply_align_argument (opts, arg, "functions", OPT_falign_functions,
                            OPT_falign_functions_eq, loc);
      break;

    case OPT_falign_jumps_eq:
      apply_align_argument (opts, arg, "jumps", OPT_falign_jumps,
                            OPT_falign_jumps_eq, loc);
      break;

    case OPT_falign_labels_eq:
      apply_align_argument (opts, arg, "labels", OPT_falign_labels,
                            OPT_falign_labels_eq, loc);
      break;

    case OPT_falign_loops_eq:
      apply_align_argument (opts, arg, "loops", OPT_falign_loops,
                            OPT_falign_loops_eq, loc);
      break;

    case OPT_fauto_profile_eq:
      text_var (OPT_fauto_profile_eq, opts) = xstrdup (arg);
      int_var (OPT_fauto_profile, opts) = 1;
      apply_auto_profile (opts, opts_set, true);
      break;

    case OPT_fauto_profile:
      apply_auto_profile (opts, opts_set, positive);
      break;

    case OPT_fcallgraph_info:
      int_var (OPT_fcallgraph_info, opts) = 1;
      break;

    case OPT_fcallgraph_info_eq:
      {
        char *copy = xstrdup (arg);
        for (char *item = strtok (copy, ","); item;
             item = strtok (nullptr, ","))
          {
            if (strcmp (item, "su") == 0)
              {
                int_var (OPT_fcallgraph_info, opts) |= 2;
                opts->flag_stack_usage_info = 1;
              }
            else if (strcmp (item, "da") == 0)
              int_var (OPT_fcallgraph_info, opts) |= 4;
            else
              {
                free (copy);
                return false;
              }
          }
        free (copy);
      }
      break;

    case OPT_fcanon_prefix_map:
      flag_canon_prefix_map = positive;
      break;

    case OPT_ffast_math:
      set_fast_math_flags (opts, positive);
      break;

    case OPT_funsafe_math_optimizations:
      set_unsafe_math_optimizations_flags (opts, positive);
      break;

    case OPT_finline_limit_eq:
      set_option_if_unset (opts, opts_set,
                           OPT__param_eq_max_inline_insns_single_eq,
                           value / 2);
      set_option_if_unset (opts, opts_set,
                           OPT__param_eq_max_inline_insns_auto_eq, value / 2);
      break;

    case OPT_finstrument_functions_exclude_file_list_eq:
      append_comma_list (&opts->flag_instrument_functions_exclude_files, arg);
      break;

    case OPT_finstrument_functions_exclude_function_list_eq:
      append_comma_list (&opts->flag_instrument_functions_exclude_functions,
                         arg);
      break;

    case OPT_fipa_icf:
      int_var (OPT_fipa_icf_functions, opts) = saturated_int (value);
      int_var (OPT_fipa_icf_variables, opts) = saturated_int (value);
      break;

    case OPT_flto:
      text_var (OPT_flto_eq, opts) = positive ? "" : nullptr;
      break;

    case OPT_flto_eq:
      if (strcmp (arg, "none") != 0 && strcmp (arg, "jobserver") != 0
          && strcmp (arg, "auto") != 0 && strtol (arg, nullptr, 10) == 0)
        error_at (loc, "unrecognized argument to %<-flto=%> option: %qs",
                  arg);
      break;

    case OPT_foffload_abi_eq:
      error_at (loc, "%<-foffload-abi%> option can be specified only for "
                     "offload compiler");
      break;

    case OPT_fpack_struct_eq:
      if (value > 0 && value <= 16 && (value & (value - 1)) == 0)
        opts->initial_max_fld_align = saturated_int (value);
      else
        error_at (loc, "structure alignment must be a small power of two, "
                       "not %wu",
                  (uint64_t) value);
      break;

    case OPT_fpatchable_function_entry_eq:
      {
        int64_t size, start;
        parse_and_check_patch_area (arg, true, &size, &start);
      }
      break;

    case OPT_fprofile_generate_eq:
      text_var (OPT_fprofile_dir_eq, opts) = xstrdup (arg);
      apply_profile_generate (opts, opts_set, true);
      break;

    case OPT_fprofile_generate:
      apply_profile_generate (opts, opts_set, positive);
      break;

    case OPT_fprofile_info_section:
      text_var (OPT_fprofile_info_section_eq, opts) = ".vumtal_info";
      break;

    case OPT_fprofile_use_eq:
      text_var (OPT_fprofile_dir_eq, opts) = xstrdup (arg);
      int_var (OPT_fprofile_use, opts) = 1;
      apply_profile_use (opts, opts_set, true);
      break;

    case OPT_fprofile_use:
      apply_profile_use (opts, opts_set, positive);
      break;

    case OPT_fsanitize_eq:
      if (opts_set)
        opts_set->flag_sanitize = 1;
      opts->flag_sanitize
        = parse_sanitizer_options (arg, loc, (int) code, opts->flag_sanitize,
                                   saturated_int (value), true);
      if (opts->flag_sanitize & SANITIZE_KERNEL_ADDRESS)
        {
          static const unsigned short kernel_address_params[] = {
            OPT__param_eq_asan_instrumentation_with_call_threshold_eq,
            OPT__param_eq_asan_globals_eq,
            OPT__param_eq_asan_stack_eq,
            OPT__param_eq_asan_instrument_allocas_eq,
            OPT__param_eq_asan_use_after_return_eq,
          };
          for (unsigned short p : kernel_address_params)
            set_option_if_unset (opts, opts_set, p, 0);
        }
      if (opts->flag_sanitize & sanitize_kernel_hwaddress)
        {
          static const unsigned short kernel_hwaddress_params[] = {
            OPT__param_eq_hwasan_instrument_stack_eq,
            OPT__param_eq_hwasan_random_frame_tag_eq,
            OPT__param_eq_hwasan_instrument_allocas_eq,
          };
          for (unsigned short p : kernel_hwaddress_params)
            set_option_if_unset (opts, opts_set, p, 0);
        }
      break;

    case OPT_fsanitize_recover_eq:
      opts->flag_sanitize_recover
        = parse_sanitizer_options (arg, loc, (int) code,
                                   opts->flag_sanitize_recover, saturated_int (value),
                                   true);
      break;

    case OPT_fsanitize_recover:
      if (positive)
        opts->flag_sanitize_recover |= 0x3FFF6E0;
      else
        opts->flag_sanitize_recover &= 0xFC00001F;
      break;

    case OPT_fsanitize_trap_eq:
      opts->flag_sanitize_trap
        = parse_sanitizer_options (arg, loc, (int) code,
                                   opts->flag_sanitize_trap, saturated_int (value),
                                   true);
      break;

    case OPT_fsanitize_trap:
      if (positive)
        opts->flag_sanitize_trap |= 0x3FFFFE0;
      else
        opts->flag_sanitize_trap &= 0xFC00001F;
      break;

    case OPT_fsanitize_address_use_after_scope:
      int_var (OPT_fsanitize_address_use_after_scope, opts) = saturated_int (value);
      break;

    case OPT_fsched_stalled_insns_eq:
      int_var (OPT_fsched_stalled_insns_eq, opts)
        = value == 0 ? -1 : saturated_int (value);
      break;

    case OPT_fsched_stalled_insns_dep_eq:
      int_var (OPT_fsched_stalled_insns_dep_eq, opts) = saturated_int (value);
      break;

    case OPT_fstack_check_eq:
      if (strcmp (arg, "no") == 0)
        opts->flag_stack_check = 0;
      else if (strcmp (arg, "generic") == 0 || strcmp (arg, "specific") == 0)
        opts->flag_stack_check = 1;
      else
        warning_at (loc, 0, "unknown stack check parameter %qs", arg);
      break;

    case OPT_fstack_usage:
      int_var (OPT_fstack_usage, opts) = saturated_int (value);
      opts->flag_stack_usage_info = positive;
      break;

    case OPT_fstrict_overflow:
      int_var (OPT_fwrapv, opts) = !positive;
      int_var (OPT_fwrapv_pointer, opts) = !positive;
      if (!positive)
        int_var (OPT_ftrapv, opts) = 0;
      break;

    case OPT_ftrapv:
      if (positive)
        int_var (OPT_fwrapv, opts) = 0;
      break;

    case OPT_fwrapv:
      if (positive)
        int_var (OPT_ftrapv, opts) = 0;
      break;

    case OPT_fzero_call_used_regs_eq:
      opts->flag_zero_call_used_regs
        = parse_zero_call_used_regs_options (arg);
      break;

    case OPT_g:
    case OPT_gtovix:
      set_debug_level (NO_DEBUG, arg, opts, opts_set, loc);
      break;

    case OPT_gvms:
      set_debug_level (VMS_DEBUG, arg, opts, opts_set, loc);
      break;

    case OPT_gctf:
      set_debug_level (CTF_DEBUG, arg, opts, opts_set, loc);
      if (opts->debug_info_level < 2 && opts->ctf_debug_info_level > 0)
        opts->debug_info_level = 2;
      break;

    case OPT_gbtf:
      set_debug_level (BTF_DEBUG, arg, opts, opts_set, loc);
      if (opts->debug_info_level < 2)
        opts->debug_info_level = 2;
      break;

    case OPT_gdwarf:
      if (arg && *arg)
        error_at (loc, "%<-gdwarf%s%> is ambiguous; use %<-gdwarf-%s%> for "
                       "DWARF version or %<-gdwarf%> %<-g%s%> for debug "
                       "level",
                  arg, arg, arg);
      else
        apply_dwarf_version (opts, opts_set, int_var (OPT_gdwarf_, opts),
                             loc);
      break;

    case OPT_gdwarf_:
      apply_dwarf_version (opts, opts_set, value, loc);
      break;

    default:
      // Everything there is to do was done by dispatch's store.
      if (!option_flag_var ((int) code, opts))
        fancy_abort (__FILE__, 3362, __FUNCTION__);
      break;
    }

  common_handle_option_auto (opts, opts_set, decoded, lang_mask, kind, loc,
                             handlers, dc);
  return true;
}

bool
target_handle_option (zaf_options *opts, zaf_options *opts_set,
                      const cl_decoded_option *decoded, unsigned int, int kind,
                      location_t loc, const cl_option_handlers *,
                      diagnostic_context *dc, void (*) (void))
{
  // The reports name the fixed places of these checks.
  if (dc != global_dc)
    fancy_abort (__FILE__, 363, __FUNCTION__);
  if (kind != DIAG_UNSPECIFIED)
    fancy_abort (__FILE__, 364, __FUNCTION__);
  return targetm_common.handle_option (opts, opts_set, decoded, loc);
}
