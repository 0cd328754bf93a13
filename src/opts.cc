// The option state: the obstack that decoded option texts are carved from,
// access to the variables of an options record, the initialisation of
// option records, the optimisation-level defaults and the profile-feedback
// defaults, and the fast-math tests.

#include "opts.h"

#include "common/common-target.h"
#include "diagnostic-core.h"
#include "memory-block.h"

#include <climits>
#include <cstring>

// Reads and writes option variables by option code, and builds the layers of defaults on top of
// that access. init_options_struct fills a record from the generated initial values and the
// target's own, and needs init_opts_obstack to have run first. apply_optimization_level turns the
// decoded level options into four fields of the record, then walks the generic and the target's
// table, whose rows reach the record through handle_generated_option. Single adjustments go
// through set_option_if_unset, for which a nonzero entry in the second record, opts_set, marks an
// option as given explicitly and so not to be touched.
xobstack opts_obstack;

void
opts_invariant_failed (int line, const char *function)
{
  fancy_abort (__FILE__, line, function);
}

// Can be called repeatedly: an obstack that has already begun is left as it is, so texts carved
// from it earlier stay valid.
void
init_opts_obstack ()
{
  if (!xobstack_begun (&opts_obstack))
    xobstack_begin (&opts_obstack, memory_block_pool::block_size);
}

// Clamps before the cast. For example 5000000000 gives 2147483647, where a bare cast would keep
// the low 32 bits and give 705032704.
int
saturated_int (int64_t value)
{
  if (value > INT_MAX)
    return INT_MAX;
  if (value < INT_MIN)
    return INT_MIN;
  return static_cast<int> (value);
}

// Stores VALUE in the integer or enumerated variable of CODE in OPTS.
void
store_option_value (zaf_options *opts, int code, int64_t value)
{
  const cl_option *option = &cl_options[code];
  void *var = option_flag_var (code, opts);
  // An option without a variable has a null address here, so such a code must not be passed in.
  zaf_assert (var);
  // The width of the store must match the variable. Enumerated variables differ in size and go
  // through their table's setter; of the rest, only those marked as wide hold 64 bits. Writing 64
  // bits into a plain int would overwrite the field next to it. option_value makes the same
  // three-way choice and has to stay in step.
  if (option->variable_kind == VAR_KIND_ENUM)
    cl_enums[option->enum_index].set_value (var, (int) value);
  else if (option->attribute_bits & ATTR_WIDE_ARGUMENT)
    *static_cast<int64_t *> (var) = value;
  else
    *static_cast<int *> (var) = (int) value;
}

// The integer or enumerated variable of CODE in OPTS.
int64_t
option_value (const zaf_options *opts, int code)
{
  const cl_option *option = &cl_options[code];
  // The cast only satisfies the signature of option_flag_var; the record is not written through
  // this pointer.
  const void *var = option_flag_var (code, const_cast<zaf_options *> (opts));
  zaf_assert (var);
  if (option->variable_kind == VAR_KIND_ENUM)
    return cl_enums[option->enum_index].get_value (var);
  if (option->attribute_bits & ATTR_WIDE_ARGUMENT)
    return *static_cast<const int64_t *> (var);
  return *static_cast<const int *> (var);
}

// Gives CODE the VALUE unless it was set explicitly.
void
set_option_if_unset (zaf_options *opts, zaf_options *opts_set, int code,
                     int64_t value)
{
  // A null opts_set means that nothing counts as explicit, so the value is stored unconditionally.
  // opts_set itself is not marked, so a later call for the same code can store again.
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
  // All zero means that no option has been given explicitly yet.
  if (opts_set)
    memset (opts_set, 0, sizeof *opts_set);

  // Plain char is signed.
  store_option_value (opts, OPT_fsigned_char, 1);
  opts->target_flags = targetm_common.default_target_flags;
  // 2: not decided yet.
  store_option_value (opts, OPT_fshort_enums, 2);
  store_option_value (opts, OPT_funwind_tables,
                      targetm_common.unwind_tables_default);

  // Runs after the stores above, so the target's hook finds these defaults in place and has the
  // last word on them.
  targetm_common.option_init_struct (opts);
}

// Decides from the row's level class whether its default applies, then sends the option, or its
// opposite, through the ordinary handlers as a generated option. The size, fast and debug modes
// are tied to levels 2, 3 and 1, the pairs apply_optimization_level stores; any other pairing
// aborts.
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
  // With "-Os" (level 2, size) an O2_UP row is enabled but an O2_UP_SPEED row is not. With "-Og"
  // (level 1, debug) O1_UP is enabled, while O1_UP_SPEED and O1_UP_NOT_DEBUG are not.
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
    // DEFAULT_AT_NONE lands here too: it only ends a table and must not be passed in as a row.
    default:
      fancy_abort (__FILE__, 525, __FUNCTION__);
    }

  const cl_option *option = &cl_options[default_opt->option];
  // A row that is not enabled still acts if it is a plain flag: value 1 is sent as 0, and value 0
  // as 1. Rows with an argument, parameters and options without a negative form have no opposite
  // to send, so they keep their present value.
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
  // The table has no count, so it must end with a DEFAULT_AT_NONE row. Size levels 1 ("-Os") and 2
  // ("-Oz") both become true here, so rows cannot tell them apart.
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

  // Each accepted level option rewrites all four level fields, so the last one wins: "-Os -O3"
  // ends with level 3 and size 0. Entry 0 is not examined.
  for (unsigned int i = 1; i < decoded_options_count; i++)
    {
      const cl_decoded_option *opt = &decoded_options[i];
      switch (opt->decoded_index)
        {
        case OPT_O:
          {
            const char *arg = opt->decoded_argument;
            int64_t level = 1;
            // A bare "-O" has no text to parse and keeps level 1.
            if (arg && *arg)
              {
                level = integral_argument (arg, nullptr, false);
                if (level == -1)
                  {
                    error_at (loc, "argument to %<-O%> should be a "
                                   "non-negative integer, %<g%>, %<s%>, "
                                   "%<z%> or %<fast%>");
                    // Leaves the switch, not the loop: the level chosen by earlier options stays,
                    // and later options are still read.
                    break;
                  }
                // Caps the 64-bit number before it is narrowed to int, so "-O300" is stored as
                // 255.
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
          // The value 2 sets this apart from "-Os", which stores 1; tests for nonzero treat both
          // as optimising for size.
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

  // Must follow the whole scan, because the rows are judged by the final level fields, not by each
  // option as it is met.
  maybe_default_options (opts, opts_set, optimization_level_defaults,
                         lang_mask, handlers, loc, dc);

  if (openacc_with_value)
    set_option_if_unset (opts, opts_set, OPT_fipa_pta, 1);
  // These tests are independent and can add up: "-Os" has level 2 and size 1, so it gets both the
  // 100 here and the crossjump value 1 below. "-Og" has level 1 and gets only the combine value 2.
  if (opts->optimize >= 2)
    set_option_if_unset (opts, opts_set,
                         OPT__param_eq_max_fields_for_field_sensitive_eq, 100);
  if (opts->optimize_size)
    set_option_if_unset (opts, opts_set, OPT__param_eq_min_crossjump_insns_eq,
                         1);
  if (opts->optimize_debug)
    set_option_if_unset (opts, opts_set, OPT__param_eq_max_combine_insns_eq,
                         2);

  // Comes last so that the target's rows act on top of the generic table and the adjustments
  // above, using the same level fields.
  maybe_default_options (opts, opts_set,
                         targetm_common.option_optimization_table, lang_mask,
                         handlers, loc, dc);
}

// Gives the listed options VALUE unless they were set explicitly. A false VALUE is therefore not a
// no-op: it stores 0 in each listed option that is not marked in opts_set.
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
  // Unlike the listed options, these two are only ever switched on; a false value leaves them as
  // they were.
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

// All six settings must agree, so changing a single one, such as turning math errno back on, makes
// the answer false.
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

// Makes the first five tests of fast_math_in_effect on a saved record. That record has no
// excess-precision field, so the two answers can differ when only that setting differs.
bool
fast_math_in_effect_saved (const saved_fast_math_flags *saved)
{
  return !saved->x_flag_trapping_math
         && saved->x_flag_unsafe_math_optimizations
         && saved->x_flag_finite_math_only && !saved->x_flag_signed_zeros
         && !saved->x_flag_errno_math;
}
