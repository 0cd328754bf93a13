// The option state: initialisation of option records, the defaults each
// optimisation level applies (the collection's table, then the AVR
// table), the profile-feedback defaults, the fast-math tests, and the AVR
// target hooks.

#include "opts.h"

#include "common/common-target.h"
#include "diagnostic.h"
#include "hooks.h"
#include "input.h"

#include "../test-support.h"
#include "../decoded-words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Decoding, level defaults, generated options and dispatch all get this one mask, so the steps of
// a test agree on which options apply.
const unsigned int C_PROPER = 0x8 | OPTCLASS_COMMON | OPTCLASS_TARGET;

// The obstack lasts for the whole process while SetUp runs for each test, so it is begun only when
// no earlier test has done so.
void
ensure_obstack ()
{
  if (!xobstack_begun (&opts_obstack))
    init_opts_obstack ();
}

// A handler list with no handlers: dispatch only sets variables.
const cl_option_handlers no_handlers = { nullptr, nullptr, nullptr, 0, {} };

// Holds the option values in opts and the marks for explicitly given options in set. Both are
// fresh at the start of a test; a test that loops over cases has to call init_options_struct again
// itself, or one case would leak into the next.
struct state : public ::testing::Test
{
  zaf_options opts, set;

  void SetUp () override
  {
    // Has to come first: init_options_struct stops with an internal error when the obstack was not
    // begun.
    ensure_obstack ();
    init_options_struct (&opts, &set);
  }

  // Finds the variable behind an option in either record, since opts and set share one layout. The
  // cast is unchecked, so T must be the variable's real type; int is the default.
  template<typename T = int>
  T &var (int code, zaf_options &r)
  {
    return *static_cast<T *> (option_flag_var (code, &r));
  }
  int initial (int code)
  {
    // The const is cast away only because option_flag_var takes a mutable record; the initial
    // image is read here, not written.
    return *static_cast<int *> (
      option_flag_var (code, const_cast<zaf_options *> (&global_options_init)));
  }

  // Decodes WORDS for a compiler proper and applies their level.
  void apply (const std::vector<const char *> &words)
  {
    unsigned int count;
    cl_decoded_option *decoded = decode_words ("dremm", words, C_PROPER,
                                               &count);
    // Of the given words, this applies the defaults that follow from them. Tests that need the
    // options themselves handled go through dispatch_words instead.
    apply_optimization_level (&opts, &set, decoded, count, UNKNOWN_LOCATION,
                              C_PROPER, &no_handlers, nullptr);
    free (decoded);
  }

  // The order is level, size, fast, debug, which the rows of level_words rely on.
  std::vector<int> levels ()
  {
    return { opts.optimize, opts.optimize_size, opts.optimize_fast,
             opts.optimize_debug };
  }
};

TEST_F (state, init_options_struct_defaults)
{
  EXPECT_EQ (var (OPT_fsigned_char, opts), 1);
  EXPECT_EQ (var (OPT_fshort_enums, opts), 2);
  EXPECT_EQ (var (OPT_funwind_tables, opts), 0);
  EXPECT_EQ (opts.target_flags, 0);
  EXPECT_EQ (levels (), (std::vector<int>{ 0, 0, 0, 0 }));
  // The rest is the initial image.
  EXPECT_EQ (var (OPT_fvect_cost_model_eq, opts),
             initial (OPT_fvect_cost_model_eq));
  zaf_options zero;
  memset (&zero, 0, sizeof zero);
  // Compares whole records byte by byte, padding included, so the set record has to be cleared as
  // one block and not field by field.
  EXPECT_EQ (memcmp (&set, &zero, sizeof zero), 0);

  // Without a set record only the values record is written.
  zaf_options other;
  // A non-zero fill makes sure that the 1 expected below was written by the call and was not there
  // before.
  memset (&other, 0x55, sizeof other);
  init_options_struct (&other, nullptr);
  EXPECT_EQ (var (OPT_fsigned_char, other), 1);
}

// A plain TEST, because the fixture's SetUp would begin the obstack and the expected failure could
// not happen.
TEST (init_options_struct, needs_the_obstack)
{
  // A fresh process, in which the obstack was never begun.
  std::string style = GTEST_FLAG_GET (death_test_style);
  // This style runs the test binary anew for the child. A mere fork would inherit an obstack that
  // an earlier test in this process had begun.
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  zaf_options opts;
  EXPECT_DEATH (init_options_struct (&opts, nullptr),
                "internal compiler error: in init_options_struct, at "
                "opts.cc:428");
  // The flag is global, so it is put back for the death tests that follow.
  GTEST_FLAG_SET (death_test_style, style);
}

// The last level word decides and clears what earlier ones set: "-Os" then "-O3" ends at level 3
// with size 0. Numbers above 255 are capped, even one too large for an int, and both size levels
// run at level 2.
TEST_F (state, level_words)
{
  struct
  {
    std::vector<const char *> words;
    std::vector<int> levels;
  } cases[] = {
    { { "-O" }, { 1, 0, 0, 0 } },
    { { "-O0" }, { 0, 0, 0, 0 } },
    { { "-O2" }, { 2, 0, 0, 0 } },
    { { "-O300" }, { 255, 0, 0, 0 } },
    { { "-O99999999999" }, { 255, 0, 0, 0 } },
    { { "-Os" }, { 2, 1, 0, 0 } },
    { { "-Oz" }, { 2, 2, 0, 0 } },
    { { "-Ofast" }, { 3, 0, 1, 0 } },
    { { "-Og" }, { 1, 0, 0, 1 } },
    { { "-O3", "-Os" }, { 2, 1, 0, 0 } },
    { { "-Os", "-O3" }, { 3, 0, 0, 0 } },
    { { "-Ofast", "-Og" }, { 1, 0, 0, 1 } },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.words.back ());
      init_options_struct (&opts, &set);
      apply (c.words);
      EXPECT_EQ (levels (), c.levels);
    }
}

TEST_F (state, bad_level_is_reported_and_keeps_the_previous_one)
{
  // Runs in a child so that the changes to progname and global_dc do not reach other tests. The
  // child's opts are lost with it, so the levels travel back as text on stderr, behind the error
  // message.
  std::string err = run_forked_collecting_stderr ([&] {
    progname = "zaf";
    global_dc->initialize (0);
    apply ({ "-O3", "-Ofoo" });
    fprintf (stderr, "%d %d\n", opts.optimize, opts.optimize_size);
  }).err;
  EXPECT_EQ (err, "zaf: error: argument to '-O' should be a non-negative "
                  "integer, 'g', 's', 'z' or 'fast'\n3 0\n");
}

TEST_F (state, defaults_per_level)
{
  // These values are read from the initial image, since they are expected wherever a level leaves
  // the variable alone. Unlike the flags, such an option is not reset to 0 below its level: at -O0
  // "-mfuse-add=" keeps its initial value.
  const int vect_initial = initial (OPT_fvect_cost_model_eq);
  const int reorder_initial = initial (OPT_freorder_blocks_algorithm_eq);
  const int inline_auto_initial
    = initial (OPT__param_eq_max_inline_insns_auto_eq);
  const int fuse_initial = initial (OPT_mfuse_add_eq);
  struct
  {
    const char *level;
    // -fomit-frame-pointer, -fdse, -fgcse, -falign-functions,
    // -fgcse-after-reload, -ffast-math, -fsemantic-interposition
    std::vector<int> flags;
    // In fields, crossjump and combine a 0 means that the initial value is expected, not the
    // number 0.
    int vect, reorder, inline_auto, fields, crossjump, combine;
    // AVR: -fcaller-saves, -mvusk-isr-prologues, -mmain-is-OS_task bit,
    // -mfuse-add=, -fsplit-wide-types-early, -fallow-store-data-races
    std::vector<int> avr;
  } cases[] = {
    { "-O0", { 0, 0, 0, 0, 0, 0, 1 }, vect_initial, reorder_initial,
      inline_auto_initial, 0, 0, 0, { 0, 0, 0, fuse_initial, 0, 1 } },
    { "-O1", { 1, 1, 0, 0, 0, 0, 1 }, vect_initial, reorder_initial,
      inline_auto_initial, 0, 0, 0, { 0, 1, 64, 1, 1, 1 } },
    { "-O2", { 1, 1, 1, 1, 0, 0, 1 }, -3, 1, inline_auto_initial, 100, 0, 0,
      { 0, 1, 64, 2, 1, 1 } },
    { "-O3", { 1, 1, 1, 1, 1, 0, 1 }, -1, 1, 30, 100, 0, 0,
      { 0, 1, 64, 2, 1, 1 } },
    { "-Os", { 1, 1, 1, 0, 0, 0, 1 }, -3, reorder_initial,
      inline_auto_initial, 100, 1, 0, { 0, 1, 64, 2, 1, 1 } },
    { "-Oz", { 1, 1, 1, 0, 0, 0, 1 }, -3, reorder_initial,
      inline_auto_initial, 100, 1, 0, { 0, 1, 64, 2, 1, 1 } },
    { "-Ofast", { 1, 1, 1, 1, 1, 1, 0 }, -1, 1, 30, 100, 0, 0,
      { 0, 1, 64, 2, 1, 1 } },
    { "-Og", { 1, 0, 0, 0, 0, 0, 1 }, vect_initial, reorder_initial,
      inline_auto_initial, 0, 0, 2, { 0, 0, 64, 1, 1, 1 } },
  };
  // Must keep the order of the flags column above, because the results are collected in this order
  // and compared as one vector.
  const int flag_codes[] = { OPT_fomit_frame_pointer, OPT_fdse, OPT_fgcse,
                             OPT_falign_functions, OPT_fgcse_after_reload,
                             OPT_ffast_math, OPT_fsemantic_interposition };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.level);
      init_options_struct (&opts, &set);
      // Flags below their level are switched off, so start them all on.
      for (int code : flag_codes)
        var (code, opts) = 1;
      // Starts at 7, which no row expects, so both the 0 at -O0 and the 1 at the other levels show
      // that the table wrote the variable.
      var (OPT_fsplit_wide_types_early, opts) = 7;
      apply ({ c.level });
      std::vector<int> flags;
      for (int code : flag_codes)
        flags.push_back (var (code, opts));
      EXPECT_EQ (flags, c.flags);
      EXPECT_EQ (var (OPT_fvect_cost_model_eq, opts), c.vect);
      EXPECT_EQ (var (OPT_freorder_blocks_algorithm_eq, opts), c.reorder);
      EXPECT_EQ (var (OPT__param_eq_max_inline_insns_auto_eq, opts),
                 c.inline_auto);
      EXPECT_EQ (var (OPT__param_eq_max_fields_for_field_sensitive_eq, opts),
                 c.fields ? c.fields
                          : initial (
                            OPT__param_eq_max_fields_for_field_sensitive_eq));
      EXPECT_EQ (var (OPT__param_eq_min_crossjump_insns_eq, opts),
                 c.crossjump ? c.crossjump
                             : initial (OPT__param_eq_min_crossjump_insns_eq));
      EXPECT_EQ (var (OPT__param_eq_max_combine_insns_eq, opts),
                 c.combine ? c.combine
                           : initial (OPT__param_eq_max_combine_insns_eq));
      // Same order as the avr column. The target flag is masked, not reduced to a truth value, so
      // it reads as 64 when on.
      std::vector<int> avr
        = { var (OPT_fcaller_saves, opts), var (OPT_mvusk_isr_prologues, opts),
            opts.target_flags & 64, var (OPT_mfuse_add_eq, opts),
            var (OPT_fsplit_wide_types_early, opts),
            var (OPT_fallow_store_data_races, opts) };
      EXPECT_EQ (avr, c.avr);
      // The widths come from rows that apply at all levels, so they are the same in each case, -O0
      // included.
      EXPECT_EQ (var (OPT_mdouble_eq, opts), 32);
      EXPECT_EQ (var (OPT_mlong_double_eq, opts), 64);
      // Generated options are never marked as given.
      EXPECT_EQ (var (OPT_fdse, set), 0);
    }
}

TEST_F (state, explicit_settings_win_over_level_parameters)
{
  var (OPT__param_eq_min_crossjump_insns_eq, opts) = 7;
  // The mark in set is what protects the 7. Without it -Oz would store 1, as defaults_per_level
  // shows.
  var (OPT__param_eq_min_crossjump_insns_eq, set) = 1;
  // Cleared first, so that the 1 expected below can only come from -fopenacc.
  var (OPT_fipa_pta, opts) = 0;
  apply ({ "-Oz", "-fopenacc" });
  EXPECT_EQ (var (OPT__param_eq_min_crossjump_insns_eq, opts), 7);
  EXPECT_EQ (var (OPT_fipa_pta, opts), 1);

  // Needed because the first half left -fipa-pta at 1, which would hide whether the negated word
  // cancels the earlier one.
  init_options_struct (&opts, &set);
  apply ({ "-fopenacc", "-fno-openacc" });
  EXPECT_EQ (var (OPT_fipa_pta, opts), initial (OPT_fipa_pta));
}

// Size goes only with level 2, fast only with level 3 and debug only with level 1. Each of the
// first three calls breaks one of these pairs and leaves the other two flags off, so the reported
// line tells which check fired.
TEST_F (state, level_row_invariants)
{
  default_option_row row = { DEFAULT_AT_ALL, OPT_fdse, nullptr, 1 };
  EXPECT_DEATH (maybe_default_option (&opts, &set, &row, 1, true, false,
                                      false, C_PROPER, &no_handlers, 0,
                                      nullptr),
                "in maybe_default_option, at opts.cc:471");
  EXPECT_DEATH (maybe_default_option (&opts, &set, &row, 2, false, true,
                                      false, C_PROPER, &no_handlers, 0,
                                      nullptr),
                "in maybe_default_option, at opts.cc:473");
  EXPECT_DEATH (maybe_default_option (&opts, &set, &row, 2, false, false,
                                      true, C_PROPER, &no_handlers, 0,
                                      nullptr),
                "in maybe_default_option, at opts.cc:475");
  // Classes run up to 11, so 12 matches none. Level 0 with all flags off passes the three pair
  // checks and lets the call reach the choice of class.
  row.levels = static_cast<default_level_class> (12);
  EXPECT_DEATH (maybe_default_option (&opts, &set, &row, 0, false, false,
                                      false, C_PROPER, &no_handlers, 0,
                                      nullptr),
                "in maybe_default_option, at opts.cc:525");
}

TEST_F (state, level_classes)
{
  // Level, size, fast, debug, and whether each class from 1 to 11 is on.
  struct
  {
    int level;
    bool size, fast, debug;
    // Character N-1 belongs to class N. For level 2 with size, "10101100110" says that classes 1,
    // 3, 5, 6, 9 and 10 are on.
    const char *on;
  } cases[] = {
    { 0, false, false, false, "11000000000" },
    { 1, false, false, false, "10111000000" },
    { 1, false, false, true, "10100000000" },
    { 2, false, false, false, "10111110000" },
    { 2, true, false, false, "10101100110" },
    { 3, false, false, false, "10111111100" },
    { 3, false, true, false, "10111111101" },
  };
  for (const auto &c : cases)
    for (int cls = 1; cls <= 11; cls++)
      {
        SCOPED_TRACE (std::to_string (c.level) + " class "
                      + std::to_string (cls));
        default_option_row row
          = { static_cast<default_level_class> (cls), OPT_fdse, nullptr, 1 };
        // Neither outcome is 5, so a row whose class is off must actively store 0; leaving the
        // variable alone would fail.
        var (OPT_fdse, opts) = 5;
        maybe_default_option (&opts, &set, &row, c.level, c.size, c.fast,
                              c.debug, C_PROPER, &no_handlers, 0, nullptr);
        EXPECT_EQ (var (OPT_fdse, opts), c.on[cls - 1] == '1' ? 1 : 0);
      }
}

TEST_F (state, profile_feedback_defaults)
{
  var (OPT_ftracer, set) = 1;
  var (OPT_ftracer, opts) = 1;
  // With false as the last argument the vectoriser cost model still changes to -1, but
  // -fipa-cp-clone keeps its initial value; the second call, with true, turns that one on.
  enable_profile_feedback_defaults (&opts, &set, false);
  EXPECT_EQ (var (OPT_fbranch_probabilities, opts), 0);
  EXPECT_EQ (var (OPT_ftracer, opts), 1);
  EXPECT_EQ (var (OPT_fvect_cost_model_eq, opts), -1);
  EXPECT_EQ (var (OPT_fipa_cp_clone, opts), initial (OPT_fipa_cp_clone));

  init_options_struct (&opts, &set);
  var (OPT_fvect_cost_model_eq, opts) = 0;
  // Marks the 0 as given by the user, so the -1 seen in the first half must not replace it.
  var (OPT_fvect_cost_model_eq, set) = 1;
  enable_profile_feedback_defaults (&opts, &set, true);
  EXPECT_EQ (var (OPT_fvect_cost_model_eq, opts), 0);
  EXPECT_EQ (var (OPT_fipa_cp_clone, opts), 1);
  EXPECT_EQ (var (OPT_ftree_loop_distribution, opts), 1);
}

TEST_F (state, fast_math_tests)
{
  var (OPT_ftrapping_math, opts) = 0;
  var (OPT_funsafe_math_optimizations, opts) = 1;
  var (OPT_ffinite_math_only, opts) = 1;
  var (OPT_fsigned_zeros, opts) = 0;
  var (OPT_fmath_errno, opts) = 0;
  // The test needs all six settings at once, and the excess precision has to be exactly 1: raising
  // it to 2 below is enough to make the answer false.
  var (OPT_fexcess_precision_eq, opts) = 1;
  EXPECT_TRUE (fast_math_in_effect (&opts));
  var (OPT_fexcess_precision_eq, opts) = 2;
  EXPECT_FALSE (fast_math_in_effect (&opts));

  saved_fast_math_flags saved = { 0, 1, 1, 0, 0 };
  EXPECT_TRUE (fast_math_in_effect_saved (&saved));
  // Turning one flag back on is enough to make the saved form fail as well.
  saved.x_flag_errno_math = 1;
  EXPECT_FALSE (fast_math_in_effect_saved (&saved));
}

TEST (targetm_common, avr_values)
{
  EXPECT_EQ (targetm_common.handle_option, avr_handle_option);
  EXPECT_EQ (targetm_common.option_init_struct, no_option_record_init);
  EXPECT_EQ (targetm_common.default_target_flags, 0);
  EXPECT_EQ (targetm_common.except_unwind_info (nullptr), 1);
  EXPECT_FALSE (targetm_common.supports_split_stack (true, nullptr));
  vec<const char *> values
    = targetm_common.get_valid_option_values (OPT_mmcu_eq, "at");
  // The hook offers no values even for a prefix such as "at", and the vector has no storage, so
  // there is nothing to release.
  EXPECT_FALSE (values.exists ());
  const char *dir = "avr5/tiny";
  // Compares addresses, not texts: the hook must return the very pointer it was given and ignore
  // the other strings.
  EXPECT_EQ (targetm_common.compute_multilib (nullptr, 0, dir, "a", "b", "c",
                                              "d", "e"),
             dir);
  EXPECT_FALSE (targetm_common.unwind_tables_default);
  EXPECT_TRUE (targetm_common.have_named_sections);
  EXPECT_FALSE (targetm_common.always_strip_dotdot);

  // The order is part of the check. "-mfuse-add=" has a row with 1 from level 1 and a later one
  // with 2 from level 2; at -O2 both apply, and the later one has to win.
  struct
  {
    default_level_class levels;
    unsigned int option;
    int value;
  } expected[] = {
    { DEFAULT_AT_ALL, OPT_fcaller_saves, 0 },
    { DEFAULT_AT_O1_UP_NOT_DEBUG, OPT_mvusk_isr_prologues, 1 },
    { DEFAULT_AT_O1_UP, OPT_mmain_is_OS_task, 1 },
    { DEFAULT_AT_O1_UP, OPT_mfuse_add_eq, 1 },
    { DEFAULT_AT_O2_UP, OPT_mfuse_add_eq, 2 },
    { DEFAULT_AT_O1_UP, OPT_fsplit_wide_types_early, 1 },
    { DEFAULT_AT_ALL, OPT_fallow_store_data_races, 1 },
    { DEFAULT_AT_ALL, OPT_mdouble_eq, 32 },
    { DEFAULT_AT_ALL, OPT_mlong_double_eq, 64 },
  };
  const default_option_row *row = targetm_common.option_optimization_table;
  for (const auto &e : expected)
    {
      EXPECT_EQ (row->levels, e.levels);
      EXPECT_EQ (row->option, e.option);
      EXPECT_EQ (row->argument, nullptr);
      EXPECT_EQ (row->value, e.value);
      row++;
    }
  // The end marker must follow the nine expected rows directly, so a row added at the end of the
  // table fails here.
  EXPECT_EQ (row->levels, DEFAULT_AT_NONE);
}

// Pins the size of the table, so adding or removing a row means changing the count here too. A row
// counts as telling when its value is not 1, and every row carries its setting in value, with a
// null argument.
TEST (optimization_level_defaults, size_and_telling_rows)
{
  unsigned int count = 0, telling = 0;
  for (const default_option_row *row = optimization_level_defaults;
       row->levels != DEFAULT_AT_NONE; row++)
    {
      count++;
      EXPECT_EQ (row->argument, nullptr);
      if (row->value != 1)
        telling++;
    }
  EXPECT_EQ (count, 104U);
  // "-freorder-blocks-algorithm=" is a telling row whose value is 1.
  EXPECT_EQ (telling, 9U);
}

// The target handler of the test: the AVR hook.
bool
target_handler (zaf_options *opts, zaf_options *opts_set,
                const cl_decoded_option *decoded, unsigned int, int,
                location_t loc, const cl_option_handlers *,
                diagnostic_context *, void (*) (void))
{
  // Adapts the hook to the handler signature by dropping the arguments that it does not take, and
  // passes its result on.
  return targetm_common.handle_option (opts, opts_set, decoded, loc);
}

TEST_F (state, avr_handler_ties_the_float_widths)
{
  // The count of 1 makes only the first slot live; the other two are empty fillers.
  const cl_option_handlers handlers
    = { nullptr, nullptr, nullptr, 1,
        { { target_handler, OPTCLASS_TARGET }, {}, {} } };
  // A long double is never left narrower than a double, and the later word wins. From 32/64,
  // "-mdouble=64" gives 64/64, then "-mlong-double=32" pulls both down to 32. In the reverse order
  // 32/32 becomes 64/64.
  struct
  {
    std::vector<const char *> words;
    int dbl, ldbl;
  } cases[] = {
    { { "-mdouble=64", "-mlong-double=32" }, 32, 32 },
    { { "-mlong-double=32", "-mdouble=64" }, 64, 64 },
    { { "-mdouble=32" }, 32, 64 },
    { { "-mlong-double=64" }, 32, 64 },
    { { "-mrelax" }, 32, 64 },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.words[0]);
      init_options_struct (&opts, &set);
      // Sets the pair that the level table would give, since init_options_struct is called here
      // without applying a level.
      var (OPT_mdouble_eq, opts) = 32;
      var (OPT_mlong_double_eq, opts) = 64;
      dispatch_words ("dremm", c.words, C_PROPER, &opts, &set, &handlers,
                      nullptr);
      EXPECT_EQ (var (OPT_mdouble_eq, opts), c.dbl);
      EXPECT_EQ (var (OPT_mlong_double_eq, opts), c.ldbl);
    }
}

TEST_F (state, avr_handler_refuses_other_widths)
{
  cl_decoded_option d;
  // Builds the decoded option directly, so the width 48 reaches the hook without any word being
  // decoded.
  generate_option (OPT_mdouble_eq, "48", 48, C_PROPER, &d);
  EXPECT_DEATH (avr_handle_option (&opts, &set, &d, 0),
                "in avr_handle_option, at common/config/avr/avr-common.cc");
  generate_option (OPT_mlong_double_eq, "16", 16, C_PROPER, &d);
  EXPECT_DEATH (avr_handle_option (&opts, &set, &d, 0),
                "in avr_handle_option, at common/config/avr/avr-common.cc");
  // An option that carries no float width skips the width checks and is simply accepted.
  generate_option (OPT_mmcu_eq, "atmega8", 1, C_PROPER, &d);
  EXPECT_TRUE (avr_handle_option (&opts, &set, &d, 0));
}

TEST (default_hooks, fixed_results)
{
  EXPECT_FALSE (hook_bool_void_false ());
  EXPECT_TRUE (hook_bool_void_true ());
  // The second argument alone decides. The pairs (3, 0) and (0, 1) are chosen so that a hook
  // looking at the first one would get both answers wrong.
  EXPECT_TRUE (hook_bool_int_wide_zero_p (3, 0));
  EXPECT_FALSE (hook_bool_int_wide_zero_p (0, 1));
  EXPECT_EQ (hook_wide_void_0 (), 0);
  // Left uninitialised, since only its address is used.
  int x;
  EXPECT_EQ (hook_ptr_identity (&x), &x);
  EXPECT_EQ (unwind_info_kind_two (nullptr), 2);
  EXPECT_DEATH (hook_int_rtx_insn_unreachable (nullptr),
                "in hook_int_rtx_insn_unreachable");
}

} // namespace
