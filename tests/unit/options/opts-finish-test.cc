// The option finishing pass over hand-made option records with the AVR
// hooks: position independence and stack protection under -fhardened,
// variable tracking, live patching, sanitizer conflicts, link-time
// optimisation and the partitioning checks, with the whole text of what
// each reports.

#include "opts-finish.h"

#include "diagnostic.h"
#include "input.h"
#include "opts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// A setting of one option: its value, and whether it was given explicitly.
struct setting
{
  int code;
  int value;
  // When true, put also marks the option in the second record, so the pass treats it as chosen by
  // the user; this often decides between a report and a silent change.
  bool given;
};

// Holds the pair of records the pass works on. A test fills them with put, runs the pass through
// finish_reports, then reads the outcome back with get or straight from opts.
class finish : public ::testing::Test
{
protected:
  void
  SetUp () override
  {
    progname = "zaf";
    // SetUp runs for each test and again for each reset, so the obstack is started just once per
    // process.
    if (!xobstack_begun (&opts_obstack))
      init_opts_obstack ();
    global_dc->initialize (static_cast<int> (cl_options_count));
    // Copying the whole initial record and clearing the marks removes what an earlier case left
    // behind. Direct assignments to opts must therefore come after this point.
    opts = global_options_init;
    std::memset (&set, 0, sizeof set);
    // The undecided values a compiler proper starts from.
    put (OPT_fPIE, -1);
    put (OPT_fPIC, -1);
    put (OPT_fstack_protector, -1);
    put (OPT_fsplit_stack, -1);
    // Undecided is 2 for this option, not -1. The last case of LinkTimeOptimisationAndOtherSteps
    // relies on it, expecting 0 after a run without optimisation.
    put (OPT_ftoplevel_reorder, 2);
  }

  void TearDown () override { global_dc->finish (); }

  // A fresh record and context for the next case of a table.
  void
  reset ()
  {
    // The diagnostic context has to be finished before SetUp initialises it again, so the order of
    // these two calls matters.
    TearDown ();
    SetUp ();
  }

  // Writes through an int pointer, so it suits just the options whose variable is an int. String
  // options such as OPT_flto_eq are written through a const char pointer in the tests themselves.
  void
  put (int code, int value, bool given = false)
  {
    *static_cast<int *> (option_flag_var (code, &opts)) = value;
    // A false GIVEN leaves the mark as it is; it does not withdraw one set by an earlier put.
    if (given)
      *static_cast<int *> (option_flag_var (code, &set)) = 1;
  }

  void
  put_all (const std::vector<setting> &settings)
  {
    // Settings are applied in list order, so a later entry for the same code overrides the value
    // of an earlier one.
    for (const setting &s : settings)
      put (s.code, s.value, s.given);
  }

  int
  get (int code)
  {
    return *static_cast<int *> (option_flag_var (code, &opts));
  }

  // Runs CALL and returns what it wrote to standard error.
  static std::string
  reports (const std::function<void ()> &call)
  {
    // Capture must start before CALL, and stdio is flushed before the text is fetched, so that
    // everything CALL printed is in the returned string.
    testing::internal::CaptureStderr ();
    call ();
    fflush (stderr);
    return testing::internal::GetCapturedStderr ();
  }

  // Running the pass rewrites opts as well as reporting, so tests call this before they check any
  // option value. A second call works on the already finished record unless reset comes between.
  std::string
  finish_reports ()
  {
    return reports ([this] () {
      finish_option_state (&opts, &set, UNKNOWN_LOCATION);
    });
  }

  zaf_options opts;
  // Marks instead of values: put stores 1 here for an option given explicitly, and SetUp clears it
  // to 0.
  zaf_options set;
};

TEST_F (finish, PositionIndependenceAndStackProtection)
{
  struct row
  {
    const char *name;
    std::vector<setting> settings;
    // The shared library flag follows an explicit PIC request, not the final PIC level: "hardened
    // alone" ends with PIC 2 but shlib 0, while "-fPIC" ends with PIC 2 and shlib 1.
    int pie, pic, shlib, protect;
    // True where -fhardened itself raised the protector from -1 to 3. With an explicit
    // -fstack-protector the value stays 1 and this is false.
    bool by_hardened;
    const char *report;
  } rows[] = {
    {"hardened alone", {{OPT_fhardened, 1, true}}, 2, 2, 0, 3, true, ""},
    {"hardened with -fpic",
     {{OPT_fhardened, 1, true}, {OPT_fPIC, 1, true}}, 0, 1, 1, 3, true, ""},
    {"nothing", {}, 0, 0, 0, 0, false, ""},
    {"-fpie", {{OPT_fPIE, 1, true}}, 1, 1, 0, 0, false, ""},
    {"-fPIC", {{OPT_fPIC, 2, true}}, 0, 2, 1, 0, false, ""},
    {"hardened with -fstack-protector",
     {{OPT_fhardened, 1, true}, {OPT_fstack_protector, 1, true}}, 2, 2, 0, 1,
     false,
     "zaf: warning: '-fstack-protector-strong' is not enabled by "
     "'-fhardened' because it was specified on the command line\n"},
    {"hardened with another automatic initialisation",
     {{OPT_fhardened, 1, true}, {OPT_ftrivial_auto_var_init_eq, 1, true}}, 2,
     2, 0, 3, true,
     "zaf: warning: '-ftrivial-auto-var-init=zero' is not enabled by "
     "'-fhardened' because it was specified on the command line\n"},
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      // The previous row left a finished record and its marks, so the reset has to precede the new
      // settings.
      reset ();
      put_all (r.settings);
      // This comparison is also what runs the pass; the checks below read the values it left.
      EXPECT_EQ (finish_reports (), r.report);
      EXPECT_EQ (get (OPT_fPIE), r.pie);
      EXPECT_EQ (get (OPT_fPIC), r.pic);
      EXPECT_EQ (opts.flag_shlib, r.shlib);
      EXPECT_EQ (get (OPT_fstack_protector), r.protect);
      // This is read by its bare name and not through opts, and the fixture does not assign it.
      // Rows expecting false after a true one depend on the pass writing it in each run.
      EXPECT_EQ (flag_stack_protector_set_by_fhardened_p, r.by_hardened);
      EXPECT_TRUE (opts.flag_opts_finished);
    }
}

TEST_F (finish, HardenedChoosesZeroInitialisation)
{
  put (OPT_fhardened, 1, true);
  EXPECT_EQ (finish_reports (), "");
  // The value 2 stands for the zero choice. An explicit 1, as in the table above, is kept and
  // reported instead.
  EXPECT_EQ (get (OPT_ftrivial_auto_var_init_eq), 2);
}

// The first run marks the record as finished. With the fields put back to undecided and no reset,
// the second run leaves PIE and PIC at -1 but still raises the stack protector from -1 to 3. A
// reset between the runs would defeat the test.
TEST_F (finish, PositionIndependenceIsDecidedOnce)
{
  EXPECT_EQ (finish_reports (), "");
  put (OPT_fPIE, -1);
  put (OPT_fPIC, -1);
  put (OPT_fstack_protector, -1);
  put (OPT_fhardened, 1);
  EXPECT_EQ (finish_reports (), "");
  EXPECT_EQ (get (OPT_fPIE), -1);
  EXPECT_EQ (get (OPT_fPIC), -1);
  EXPECT_EQ (get (OPT_fstack_protector), 3);
}

TEST_F (finish, VariableTracking)
{
  // Bits for opts.write_symbols. The row using the second one expects tracking to be refused for
  // that debug format.
  const int dwarf = 0x2, vms = 0x4;
  struct row
  {
    const char *name;
    int optimize, level, formats;
    std::vector<setting> settings;
    // An expected -1 means the pass left the option undecided, as the "-O0 -g toggled" row shows
    // for tracking and its assignments.
    int vt, uninit, vta, frontiers;
    const char *report;
  } rows[] = {
    {"-O1 -g", 1, 2, dwarf, {{OPT_fvar_tracking, 1, false}}, 1, 1, 1, 1, ""},
    {"-O1 -g toggled", 1, 2, dwarf,
     {{OPT_fvar_tracking, 1, false},
      {OPT_fvar_tracking_assignments_toggle, 1, true}},
     1, 1, 0, 1, ""},
    {"-O0 -g toggled", 0, 2, dwarf,
     {{OPT_fvar_tracking_assignments_toggle, 1, true}}, -1, 0, -1, 0, ""},
    {"-fvar-tracking -g0", 1, 0, 0, {{OPT_fvar_tracking, 1, true}}, 0, 0, 0,
     0,
     "zaf: warning: variable tracking requested, but useless unless "
     "producing debug info\n"},
    {"-fvar-tracking-uninit in another format", 1, 2, vms,
     {{OPT_fvar_tracking, 1, false}, {OPT_fvar_tracking_uninit, 1, true}}, 0,
     0, 0, 0,
     "zaf: warning: variable tracking requested, but not supported by this "
     "debug format\n"},
    {"-O1 without debug information", 1, 0, 0,
     {{OPT_fvar_tracking, 1, false}}, 0, 0, 0, 0, ""},
    {"-O1 -g with selective scheduling", 1, 2, dwarf,
     {{OPT_fvar_tracking, 1, false}, {OPT_fselective_scheduling, 1, true},
      {OPT_fvar_tracking_assignments, 1, true}},
     1, 1, 1, 0,
     "zaf: warning: var-tracking-assignments changes selective "
     "scheduling\n"},
    {"-gtoggle", 1, 0, 0,
     {{OPT_fvar_tracking, 1, false}, {OPT_gtoggle, 1, true}}, 1, 1, 1, 1,
     ""},
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      reset ();
      // These members are assigned directly, and after reset, because SetUp replaces the whole
      // record.
      opts.optimize = r.optimize;
      opts.debug_info_level = r.level;
      opts.write_symbols = r.formats;
      put_all (r.settings);
      EXPECT_EQ (finish_reports (), r.report);
      // In the "-gtoggle" row the debug level and formats go in as 0, yet all four results are 1,
      // so the toggle has to take effect before tracking is decided.
      EXPECT_EQ (get (OPT_fvar_tracking), r.vt);
      EXPECT_EQ (get (OPT_fvar_tracking_uninit), r.uninit);
      EXPECT_EQ (get (OPT_fvar_tracking_assignments), r.vta);
      // Selective scheduling turns off just the frontiers: its row keeps 1 for the three tracking
      // options and expects 0 here.
      EXPECT_EQ (get (OPT_gstatement_frontiers), r.frontiers);
    }
}

TEST_F (finish, LivePatching)
{
  // Level 1: cloning options given on are errors, the rest go off.
  put (OPT_flive_patching_eq, 1, true);
  // Marked as given, so it is reported and keeps its value 1, while -fipa-sra and -fipa-icf below
  // carry no mark and drop to 0 without a report.
  put (OPT_fipa_cp, 1, true);
  put (OPT_fipa_sra, 1);
  put (OPT_fipa_icf, 1);
  // The message for this option names both levels, unlike the one for -fipa-cp, which names the
  // first level alone.
  put (OPT_fipa_modref, 1, true);
  EXPECT_EQ (finish_reports (),
             "zaf: error: '-fipa-cp' is incompatible with "
             "'-flive-patching=inline-only-static'\n"
             "zaf: error: '-fipa-modref' is incompatible with "
             "'-flive-patching=inline-only-static|inline-clone'\n");
  EXPECT_EQ (get (OPT_fipa_cp), 1);
  EXPECT_EQ (get (OPT_fipa_sra), 0);
  EXPECT_EQ (get (OPT_fipa_icf), 0);

  // Level 2 leaves cloning alone; with link-time optimisation level 1 is
  // not supported.
  reset ();
  put (OPT_flive_patching_eq, 2, true);
  // The same explicit option that is an error at level 1 passes here; the one report comes from
  // -fipa-pta.
  put (OPT_fipa_cp, 1, true);
  put (OPT_fipa_pta, 1, true);
  EXPECT_EQ (finish_reports (),
             "zaf: error: '-fipa-pta' is incompatible with "
             "'-flive-patching=inline-only-static|inline-clone'\n");
  EXPECT_EQ (get (OPT_fipa_cp), 1);

  reset ();
  put (OPT_flive_patching_eq, 1, true);
  *static_cast<const char **> (option_flag_var (OPT_flto_eq, &opts)) = "auto";
  // Two unsupported combinations share one record to show that the first report does not stop the
  // pass from reaching the second.
  put (OPT_fvtable_verify_eq, 1, true);
  EXPECT_EQ (finish_reports (),
             "zaf: sorry, unimplemented: live patching (with "
             "'inline-only-static') is not supported with LTO\n"
             "zaf: sorry, unimplemented: vtable verification is not "
             "supported with LTO\n");
}

TEST_F (finish, Sanitizers)
{
  struct row
  {
    const char *name;
    // Bit masks copied straight into opts, bypassing put and its marks. Mask 0x3 is accepted
    // beside a pointer check, while 0x7, with one bit more, is a conflict.
    unsigned int sanitize, recover, trap;
    const char *report;
  } rows[] = {
    {"pointer checks alone", 0x4000000 | 0x8000000, 0, 0,
     "zaf: error: '-fsanitize=pointer-compare' must be combined with "
     "'-fsanitize=address' or '-fsanitize=kernel-address'\n"
     "zaf: error: '-fsanitize=pointer-subtract' must be combined with "
     "'-fsanitize=address' or '-fsanitize=kernel-address'\n"},
    {"pointer checks with address", 0x4000000 | 0x3, 0, 0, ""},
    {"thread and address", 0x8 | 0x3, 0, 0,
     "zaf: error: '-fsanitize=thread' is incompatible with "
     "'-fsanitize=address'\n"},
    {"leak and thread", 0x10 | 0x8, 0, 0,
     "zaf: error: '-fsanitize=leak' is incompatible with "
     "'-fsanitize=thread'\n"},
    {"user and kernel address", 0x7, 0, 0,
     "zaf: error: '-fsanitize=address' is incompatible with "
     "'-fsanitize=kernel-address'\n"},
    {"recovery and traps", 0, 0x8 | 0x100, 0x400000 | 0x100,
     "zaf: error: '-fsanitize-recover=thread' is not supported\n"
     "zaf: error: '-fsanitize-recover=unreachable' is not supported\n"},
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      reset ();
      opts.flag_sanitize = r.sanitize;
      opts.flag_sanitize_recover = r.recover;
      // The row with both recovery and trap bits expects errors for the two recovery bits and
      // nothing about the traps.
      opts.flag_sanitize_trap = r.trap;
      EXPECT_EQ (finish_reports (), r.report);
    }

  // Null checks and loop assumptions; use-after-scope needs stack reuse off.
  reset ();
  opts.flag_sanitize = 0x3 | 0x400;
  // The explicit value 2 makes the conflict an error, and the pass still forces it to 0.
  // Use-after-scope ends at 1 although the test does not set it.
  put (OPT_fstack_reuse_eq, 2, true);
  EXPECT_EQ (finish_reports (),
             "zaf: error: '-fsanitize-address-use-after-scope' requires "
             "'-fstack-reuse=none' option\n");
  EXPECT_EQ (get (OPT_fdelete_null_pointer_checks), 0);
  EXPECT_EQ (get (OPT_faggressive_loop_optimizations), 0);
  EXPECT_EQ (get (OPT_fsanitize_address_use_after_scope), 1);
  EXPECT_EQ (get (OPT_fstack_reuse_eq), 0);

  reset ();
  opts.flag_sanitize = 0x10 | 0x100;
  // Starts at 1 so the check below can show that this mask, unlike the previous one, leaves loop
  // optimisation alone.
  put (OPT_faggressive_loop_optimizations, 1);
  EXPECT_EQ (finish_reports (), "");
  EXPECT_EQ (get (OPT_faggressive_loop_optimizations), 1);
  EXPECT_EQ (get (OPT_fdelete_null_pointer_checks), 1);
}

TEST_F (finish, LinkTimeOptimisationAndOtherSteps)
{
  *static_cast<const char **> (option_flag_var (OPT_flto_eq, &opts)) = "auto";
  put (OPT_fuse_linker_plugin, 0, true);
  // With the plugin explicitly off, slim objects cannot be kept: the request is an error and the
  // value goes back to 1.
  put (OPT_ffat_lto_objects, 0, true);
  put (OPT_gsplit_dwarf, 1, true);
  // Cleared to 0 like several others here, but with no line of its own in the expected text.
  put (OPT_fwhole_program, 1, true);
  put (OPT_fsplit_stack, 1, true);
  put (OPT_Wstrict_flex_arrays, 1, true);
  EXPECT_EQ (finish_reports (),
             "zaf: error: '-fno-fat-lto-objects' are supported only with "
             "linker plugin\n"
             "zaf: note: '-gsplit-dwarf' is not supported with LTO, "
             "disabling\n"
             "zaf: error: '-fsplit-stack' is not supported by this compiler "
             "configuration\n"
             "zaf: warning: '-Wstrict-flex-arrays' is ignored when "
             "'-fstrict-flex-arrays' is not present\n");
  EXPECT_EQ (opts.flag_generate_lto, 1);
  EXPECT_EQ (get (OPT_ffat_lto_objects), 1);
  EXPECT_EQ (get (OPT_gsplit_dwarf), 0);
  EXPECT_EQ (get (OPT_fwhole_program), 0);
  EXPECT_EQ (get (OPT_fsplit_stack), 0);
  EXPECT_EQ (get (OPT_Wstrict_flex_arrays), 0);

  // Dump base, section anchors, inlining without optimisation, syntax only,
  // complex arithmetic.
  reset ();
  *static_cast<const char **> (option_flag_var (OPT_dumpbase, &opts)) = "x";
  *static_cast<const char **> (option_flag_var (OPT_dumpdir, &opts)) = "out/";
  put (OPT_ftoplevel_reorder, 0, true);
  put (OPT_fsection_anchors, 1, true);
  put (OPT_fsyntax_only, 1, true);
  put (OPT_fcx_limited_range, 1, true);
  put (OPT_fconserve_stack, 1, true);
  // Starts non-zero so that the 0 expected below shows the symbols being dropped under
  // -fsyntax-only.
  opts.write_symbols = 0x2;
  EXPECT_EQ (finish_reports (),
             "zaf: error: section anchors must be disabled when toplevel "
             "reorder is disabled\n");
  // The directory is put directly in front of the base with nothing added: "out/" and "x" give
  // "out/x".
  EXPECT_STREQ (*static_cast<const char **> (
                    option_flag_var (OPT_dumpbase, &opts)),
                "out/x");
  EXPECT_TRUE (opts.dump_base_name_prefixed);
  EXPECT_EQ (get (OPT_fsection_anchors), 0);
  EXPECT_EQ (get (OPT_finline), 1);
  EXPECT_EQ (get (OPT_funreachable_traps), 1);
  EXPECT_EQ (opts.write_symbols, 0);
  EXPECT_EQ (opts.flag_complex_method, 0);
  // This limit and the growth limit below are the values that come with -fconserve-stack.
  EXPECT_EQ (get (OPT__param_eq_large_stack_frame_eq), 100);
  EXPECT_EQ (get (OPT__param_eq_large_stack_frame_growth_eq), 40);

  // A dump base with a directory of its own is left alone; undecided
  // top-level reordering without optimisation goes off.
  reset ();
  *static_cast<const char **> (option_flag_var (OPT_dumpbase, &opts))
      = "d/x";
  *static_cast<const char **> (option_flag_var (OPT_dumpdir, &opts)) = "out/";
  // Not marked as given, so it is turned off silently along with top-level reordering; the
  // explicit pair in the previous case was an error.
  put (OPT_fsection_anchors, 1);
  put (OPT_fcx_fortran_rules, 0, true);
  // Set apart from the default of 1 so the result shows the fallback: explicitly disabling the
  // Fortran rules brings the method from 2 back to the default.
  opts.flag_complex_method = 2;
  opts.flag_default_complex_method = 1;
  put (OPT_funroll_loops, 1);
  EXPECT_EQ (finish_reports (), "");
  EXPECT_STREQ (*static_cast<const char **> (
                    option_flag_var (OPT_dumpbase, &opts)),
                "d/x");
  // The flag is set even though the base was left unchanged, so it does not prove that a directory
  // was added.
  EXPECT_TRUE (opts.dump_base_name_prefixed);
  EXPECT_EQ (get (OPT_ftoplevel_reorder), 0);
  EXPECT_EQ (get (OPT_fsection_anchors), 0);
  EXPECT_EQ (opts.flag_complex_method, 1);
  EXPECT_EQ (get (OPT_funroll_completely_grow_size), 1);
}

TEST_F (finish, PartitioningOnAvr)
{
  struct row
  {
    const char *name;
    int exceptions, unwind_tables;
    // Decides just whether a note is printed. Partitioning goes off with exceptions in either
    // case.
    bool given;
    int partition, reorder;
    const char *report;
  } rows[] = {
    {"exceptions", 1, 0, true, 0, 1,
     "zaf: note: '-freorder-blocks-and-partition' does not work with "
     "exceptions on this architecture\n"},
    {"exceptions, by default", 1, 0, false, 0, 1, ""},
    {"unwind tables", 0, 1, true, 0, 1,
     "zaf: note: '-freorder-blocks-and-partition' does not support unwind "
     "info on this architecture\n"},
    {"neither", 0, 0, true, 1, 0, ""},
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      reset ();
      put (OPT_fexceptions, r.exceptions);
      put (OPT_funwind_tables, r.unwind_tables);
      put (OPT_freorder_blocks_and_partition, 1, r.given);
      // Starts at 0 so that a final 1 shows plain block reordering taking over from partitioning.
      // In the "neither" row partitioning stays on and this stays 0.
      put (OPT_freorder_blocks, 0);
      // Calls diagnose_options directly on a record that has not been through finish_option_state,
      // which is why finish_reports is not used.
      EXPECT_EQ (reports ([this] () {
                   diagnose_options (&opts, &set, UNKNOWN_LOCATION);
                 }),
                 r.report);
      EXPECT_EQ (get (OPT_freorder_blocks_and_partition), r.partition);
      EXPECT_EQ (get (OPT_freorder_blocks), r.reorder);
    }
}

}  // namespace
