// The finishing pass over the option state that a compiler proper runs
// after applying all its options: derived defaults, impossible
// combinations switched off, the sanitizer, debug-information and
// live-patching checks, conflicts reported.

#include "opts-finish.h"

#include "common/common-target.h"
#include "diagnostic-core.h"
#include "input.h"
#include "opts-structured.h"

#include <cstring>

// Settles option values that depend on one another by rewriting OPTS in a fixed series of steps,
// where later steps read what earlier ones stored. OPTS_SET tells an explicit choice from a
// default, which decides between a diagnostic and a silent change. Small helpers read options by
// code through the option table; finish_option_state drives the steps, hands the sanitizer,
// live-patching and debug work to its own routines, and ends in diagnose_options. Several options
// use -1 for "not decided yet", and option_on counts that as on, so such a value has to be
// resolved before it is tested that way.
bool flag_stack_protector_set_by_fhardened_p;

namespace {

// The value of CODE in OPTS, or WHEN_NONE when this table gives the option
// no variable (it can then never have been changed from its meaning).
int64_t
option_value_or (const zaf_options *opts, int code, int64_t when_none)
{
  // The const_cast is there because option_flag_var takes a mutable record; the pointer is used
  // here just for the null test.
  if (!option_flag_var (code, const_cast<zaf_options *> (opts)))
    return when_none;
  return option_value (opts, code);
}

// Whether CODE was given explicitly (its mark in the set record).
bool
option_given (const zaf_options *opts_set, int code)
{
  // An option without a variable has no mark either, so it counts as not given.
  void *var = option_flag_var (code, const_cast<zaf_options *> (opts_set));
  if (!var)
    return false;
  // A string option's slot in the set record holds a pointer, so the mark is a non-null pointer
  // rather than a nonzero number.
  if (cl_options[code].variable_kind == VAR_KIND_STRING)
    return *static_cast<const char **> (var) != nullptr;
  return option_value (opts_set, code) != 0;
}

// Valid for string options only, since the variable is read as a character pointer whatever its
// kind. "No variable" and "no text set" both come back as null.
const char *
option_text_value (const zaf_options *opts, int code)
{
  void *var = option_flag_var (code, const_cast<zaf_options *> (opts));
  return var ? *static_cast<const char **> (var) : nullptr;
}

// Any nonzero value is on, including 2 and the undecided -1. Callers that must tell these apart
// compare option_value instead.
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
  // Both tests are needed: an explicit negative form is given but not on, agrees with live
  // patching, and falls through to the harmless store of 0. An explicit positive form is reported
  // and keeps its value.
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

// LEVEL must be 1 or 2. Level 1 goes through both tables below, level 2 through the second alone,
// so an option that must be off at both levels belongs in interprocedural_options.
void
control_options_for_live_patching (zaf_options *opts, zaf_options *opts_set,
                                   int level, location_t loc)
{
  // 1 inline-only-static, 2 inline-clone.
  if (level < 1)
    opts_invariant_failed (842, __FUNCTION__);
  if (level > 2)
    opts_invariant_failed (967, __FUNCTION__);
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
  // With level 2 cloning stays permitted, so these options keep their values and the message names
  // the first level alone.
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
// The user and kernel bits are separate from san_hwaddress, so the checks can ask about the
// sanitizer as a whole or about one of its two forms.
const unsigned int san_user_hwaddress = 0x20000000;
const unsigned int san_kernel_hwaddress = 0x40000000;
const unsigned int san_pointer_compare = 0x4000000;
const unsigned int san_pointer_subtract = 0x8000000;
// Three bits in one mask, 0x100000 + 0x80000 + 0x400, so a test with & succeeds as soon as one of
// the three checks is enabled.
const unsigned int san_null_checks = 0x180400;  // null, nonnull-attribute, returns-nonnull-attribute
const unsigned int san_vptr = 0x400000;

void
finish_sanitizers (zaf_options *opts, zaf_options *opts_set, location_t loc)
{
  // A copy taken on entry: the tests on SAN below judge the request as it stood then, while the
  // recover and trap loops read their own masks from OPTS.
  unsigned int san = opts->flag_sanitize;
  // Pointer comparison and subtraction checks build on the address sanitizer, and either its user
  // or its kernel form will do. The two are tested separately, so asking for both without it gives
  // two errors.
  if (!(san & (SANITIZE_USER_ADDRESS | SANITIZE_KERNEL_ADDRESS)))
    {
      if (san & san_pointer_compare)
        error_at (loc, "%<-fsanitize=pointer-compare%> must be combined with "
                       "%<-fsanitize=address%> or %<-fsanitize=kernel-address%>");
      if (san & san_pointer_subtract)
        error_at (loc, "%<-fsanitize=pointer-subtract%> must be combined with "
                       "%<-fsanitize=address%> or %<-fsanitize=kernel-address%>");
    }
  // Pairs that cannot be combined. Leak is paired with thread but not with address, so leak and
  // address together raise no conflict here.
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
  // The table ends at a row with a null name. A row matches when one of its bits is in the recover
  // mask, so a row covering several bits is reported even if just one of them was asked for.
  for (const sanitizer_opt_row *s = sanitizer_opts; s->name; ++s)
    if ((opts->flag_sanitize_recover & s->flag) && !s->can_recover)
      error_at (loc, "%<-fsanitize-recover=%s%> is not supported", s->name);
  // The same walk for trapping, except that the row whose flag is exactly the vptr bit is passed
  // over without an error.
  for (const sanitizer_opt_row *s = sanitizer_opts; s->name; ++s)
    if ((opts->flag_sanitize_trap & s->flag) && !s->can_trap
        && s->flag != san_vptr)
      error_at (loc, "%<-fsanitize-trap=%s%> is not supported", s->name);

  // Stored even over an explicit choice: if the optimizer could drop null checks as redundant, the
  // tests these sanitizers insert might vanish with them.
  if (san & san_null_checks)
    store_option_value (opts, OPT_fdelete_null_pointer_checks, 0);
  // Leak and unreachable alone leave loop optimization as it was. For example 0x10 (leak) masks to
  // 0 and changes nothing, while 0x18 (leak and thread) leaves 0x8 and turns it off.
  if (san & ~(san_leak | SANITIZE_UNREACHABLE))
    store_option_value (opts, OPT_faggressive_loop_optimizations, 0);
  // This default has to be in place before the next test, which reads the option back to decide
  // about stack reuse.
  if (san & (SANITIZE_USER_ADDRESS | san_user_hwaddress))
    set_option_if_unset (opts, opts_set, OPT_fsanitize_address_use_after_scope,
                         1);
  // Detecting use after scope needs stack slots that are not shared between variables, so reuse is
  // forced to none. The error is kept for an explicit contrary setting; a mere default is
  // overwritten silently.
  if (option_on (opts, OPT_fsanitize_address_use_after_scope))
    {
      const int stack_reuse_none = 0;
      if (option_value (opts, OPT_fstack_reuse_eq) != stack_reuse_none
          && option_given (opts_set, OPT_fstack_reuse_eq))
        error_at (loc, "%<-fsanitize-address-use-after-scope%> requires "
                       "%<-fstack-reuse=none%> option");
      store_option_value (opts, OPT_fstack_reuse_eq, stack_reuse_none);
    }
  // The two forms are tested independently so that the message names the one in use.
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
  // write_symbols is a set of format bits, so DWARF is tested with & further down and may be
  // enabled beside other formats.
  const int dwarf = 0x2;  // DWARF2_DEBUG in write_symbols
  const int normal_level = 2;
  // The toggle is cleared as it is applied, so a second pass over the same state does not flip the
  // level back. Level 0 becomes 2, with DWARF chosen if no format was set; level 1 or 3 becomes 0.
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
  // Selective scheduling does not go with statement frontiers or variable tracking assignments, so
  // it vetoes both defaults below, though not an explicit request.
  bool sel_sched = option_on (opts, OPT_fselective_scheduling)
                   || option_on (opts, OPT_fselective_scheduling2);
  bool dwarf_on = (opts->write_symbols & dwarf) != 0;
  // Computed after the toggle above, because the default depends on the final debug level and
  // format.
  if (!option_given (opts_set, OPT_gstatement_frontiers))
    store_option_value (opts, OPT_gstatement_frontiers,
                        opts->optimize && opts->debug_info_level >= normal_level
                            && dwarf_on && !sel_sched);

  // Tracking has nothing to describe below the normal level or without DWARF, so the three options
  // go off even when given. The warning is limited to an explicit value of exactly 1.
  if (opts->debug_info_level < normal_level || !dwarf_on)
    {
      if ((option_given (opts_set, OPT_fvar_tracking)
           && option_value (opts, OPT_fvar_tracking) == 1)
          || (option_given (opts_set, OPT_fvar_tracking_uninit)
              && option_value (opts, OPT_fvar_tracking_uninit) == 1))
        {
          // The level is tested first, so with both causes present the message speaks of missing
          // debug info rather than of the format.
          if (opts->debug_info_level < normal_level)
            warning_at (UNKNOWN_LOCATION, 0,
                        "variable tracking requested, but useless unless "
                        "producing debug info");
          else
            warning_at (UNKNOWN_LOCATION, 0,
                        "variable tracking requested, but not supported by "
                        "this debug format");
        }
      // These stores come before the derived defaults, which copy from -fvar-tracking and so come
      // out as 0 as well.
      store_option_value (opts, OPT_fvar_tracking, 0);
      store_option_value (opts, OPT_fvar_tracking_uninit, 0);
      store_option_value (opts, OPT_fvar_tracking_assignments, 0);
    }
  // Copies the number itself, not just on or off, so a value such as 2 or -1 carries over.
  if (!option_given (opts_set, OPT_fvar_tracking_uninit))
    store_option_value (opts, OPT_fvar_tracking_uninit,
                        option_value (opts, OPT_fvar_tracking));
  if (!option_given (opts_set, OPT_fvar_tracking_assignments))
    store_option_value (opts, OPT_fvar_tracking_assignments,
                        option_on (opts, OPT_fvar_tracking) && !sel_sched);
  // Applied after the default so that it inverts the final choice, and the result is a plain 0 or
  // 1.
  if (option_on (opts, OPT_fvar_tracking_assignments_toggle))
    store_option_value (opts, OPT_fvar_tracking_assignments,
                        !option_on (opts, OPT_fvar_tracking_assignments));
  // Reached when assignments were requested or toggled on while tracking is off, for instance
  // after the clearing above followed by the toggle (0 becomes 1). Both then get -1, which still
  // counts as on in the test below.
  if (option_on (opts, OPT_fvar_tracking_assignments)
      && !option_on (opts, OPT_fvar_tracking))
    {
      store_option_value (opts, OPT_fvar_tracking, -1);
      store_option_value (opts, OPT_fvar_tracking_assignments, -1);
    }
  // The default already yields 0 under selective scheduling, so this fires for an explicit request
  // or a toggle.
  if (option_on (opts, OPT_fvar_tracking_assignments) && sel_sched)
    warning_at (loc, 0, "var-tracking-assignments changes selective "
                        "scheduling");
}

}  // namespace

// The order of the steps carries meaning: self-test sets syntax-only for step 20, LTO drops split
// DWARF before step 13 looks at it, and the debug step may enable symbols that step 20 then
// clears. Check what later steps read before moving one.
void
finish_option_state (zaf_options *opts, zaf_options *opts_set,
                     location_t loc)
{
  // 1. The dump base goes into the dump directory.
  const char *dumpbase = option_text_value (opts, OPT_dumpbase);
  const char *dumpdir = option_text_value (opts, OPT_dumpdir);
  // The name is joined as it stands, with no separator added, so "out/" and "x.c" give "out/x.c".
  // A base that already has a slash names its own place and is left alone.
  if (dumpbase && !opts->dump_base_name_prefixed && !strchr (dumpbase, '/')
      && dumpdir)
    {
      dumpbase = opts_concat (dumpdir, dumpbase, nullptr);
      *static_cast<const char **> (option_flag_var (OPT_dumpbase, opts))
          = dumpbase;
    }
  // Set even when nothing was joined. The slash test alone would not stop a repeat: a dump
  // directory of "a-" gives "a-x.c", which has no slash and would become "a-a-x.c" on a second
  // pass.
  if (dumpbase)
    opts->dump_base_name_prefixed = true;

  // 2.
  bool anchors_given = option_given (opts_set, OPT_fsection_anchors)
                       && option_on (opts, OPT_fsection_anchors);
  // The fallback is 1 because an option without a variable cannot have been turned off, so the
  // block is skipped for such a table.
  if (!option_value_or (opts, OPT_funit_at_a_time, 1))
    {
      if (anchors_given)
        error_at (loc, "section anchors must be disabled when unit-at-a-time "
                       "is disabled");
      store_option_value (opts, OPT_fsection_anchors, 0);
      // A value of exactly 1 is reported; another value, such as the 2 tested in step 5, is turned
      // to 0 without a message.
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
  // anchors_given was just recomputed because step 2 may have cleared the anchors. With
  // unit-at-a-time off, reorder is 0 here but anchors are off too, so the conflict is not reported
  // twice.
  if (option_value (opts, OPT_ftoplevel_reorder) == 0)
    {
      if (anchors_given)
        error_at (loc, "section anchors must be disabled when toplevel "
                       "reorder is disabled");
      store_option_value (opts, OPT_fsection_anchors, 0);
    }
  // Without optimization, a reorder value of 2 is settled as off, and anchors go with it.
  // Explicitly requested anchors block this, since they need reordering.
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
      // Hardening fills in the zero pattern just where nothing was given; an explicit other choice
      // stands and is answered with a warning.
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
  // Runs once per option state, guarded by flag_opts_finished, so later passes leave the settled
  // PIE and PIC values alone.
  if (!opts->flag_opts_finished)
    {
      int pie = option_value (opts, OPT_fPIE);
      int pic = option_value (opts, OPT_fPIC);
      // Hardening picks PIE level 2 if PIC is undecided as well; an explicit -fPIC or -fno-PIC
      // wins. With both at -1 and hardening on, PIE and PIC both become 2.
      if (pie == -1)
        pie = hardened && pic == -1 ? 2 : 0;
      // PIE implies PIC at the same level and overrides its value. With PIE undecided and PIC 2,
      // PIE becomes 0, PIC stays 2 and the shared-library flag is set below.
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
  // The flag records the hardening choice in this branch alone. An explicit level keeps its value
  // and leaves the flag untouched, with a warning if it is not the strong one.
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
      // Storing 1 here turns inlining off, because the variable is inverted.
      store_option_value (opts, OPT_finline, 1);
    }
  if (!opts->optimize || opts->optimize_debug)
    set_option_if_unset (opts, opts_set, OPT_funreachable_traps, 1);

  // 10.
  if (!option_on (opts, OPT_fsel_sched_pipelining))
    store_option_value (opts, OPT_fsel_sched_pipelining_outer_loops, 0);
  // Tighter frame limits, applied as defaults so that an explicit parameter still wins.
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
      // Cleared before step 15, so an explicit -fwhole-program is no longer on when the
      // live-patching check looks at it.
      store_option_value (opts, OPT_fwhole_program, 0);
      // Slim objects need the linker plugin. If the plugin was explicitly refused, fat objects are
      // forced on, and an error is added when slim ones were explicitly asked for.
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
  // The -1 was replaced by 0 just above; otherwise option_on would take "undecided" as a request
  // and the target check could raise an error nobody asked for.
  if (option_on (opts, OPT_fsplit_stack)
      && !targetm_common.supports_split_stack (true, opts))
    {
      error_at (loc, "%<-fsplit-stack%> is not supported by this compiler "
                     "configuration");
      store_option_value (opts, OPT_fsplit_stack, 0);
    }
  // Tested again because an unsupported split stack has just been cleared. Partitioning is dropped
  // here unless it was given.
  if (option_on (opts, OPT_fsplit_stack)
      && !option_given (opts_set, OPT_freorder_blocks_and_partition))
    store_option_value (opts, OPT_freorder_blocks_and_partition, 0);
  // Decided before diagnose_options, which may still switch partitioning off; function reordering
  // then keeps the value it got here.
  if (option_on (opts, OPT_freorder_blocks_and_partition))
    set_option_if_unset (opts, opts_set, OPT_freorder_functions, 1);

  // 13.
  if (option_on (opts, OPT_gsplit_dwarf))
    store_option_value (opts, OPT_gpubnames, 2);

  // 14.
  finish_sanitizers (opts, opts_set, loc);

  // 15. Live patching.
  int live_patching = option_value (opts, OPT_flive_patching_eq);
  // Level 2 passes this check and goes on to the option tables with LTO enabled.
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
  // Runs after the limited-range choice and overrides it. With both options on, the method ends as
  // 1, and an explicit negative form resets it to the default even if limited range had just
  // chosen 0.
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
      // Has to follow finish_debug_options, where -gtoggle may have set a symbol format.
      opts->write_symbols = 0;
      if (option_flag_var (OPT_p, opts))
        store_option_value (opts, OPT_p, 0);
    }

  // 21.
  if (option_on (opts, OPT_Wstrict_flex_arrays)
      && !option_given (opts_set, OPT_fstrict_flex_arrays_eq))
    {
      // The warning option is cleared afterwards, so a repeated pass stays silent.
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
  // Kinds 0, 2 and 3 count as suitable, so the first two tests below leave partitioning on for
  // them.
  int unwind = targetm_common.except_unwind_info (opts);
  // Kinds 1 (setjmp/longjmp) and from 4 up cannot describe split functions.
  bool unsuitable = unwind == 1 || unwind >= 4;
  // Controls the note alone. Partitioning is switched off either way, silently when it was merely
  // a default.
  bool given = option_given (opts_set, OPT_freorder_blocks_and_partition);
  // Ordinary block reordering is turned on in exchange, so blocks are still laid out within one
  // section.
  auto partition_off = [&] () {
    store_option_value (opts, OPT_freorder_blocks_and_partition, 0);
    store_option_value (opts, OPT_freorder_blocks, 1);
  };
  // Reads the option afresh at each call. Once one test has switched partitioning off, the
  // following ones fail, so at most one note is printed.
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
  // Partitioning puts the cold part of a function in a section of its own, which needs named
  // sections. The second half covers targets with unwind tables by default, which the previous
  // test left out.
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
