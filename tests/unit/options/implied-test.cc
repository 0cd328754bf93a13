// Implied options: the common implications in both orders of trigger and
// explicit choice, the chains through implied triggers, the both-on rule,
// the per-language handlers with their value rules, the bridge to the
// preprocessor's options in both directions, and the generator's checks of
// the implication data.

#include "opts.h"

#include "diagnostic.h"
#include "dorize/reader.h"
#include "input.h"
#include "opts-common-handler.h"

#include "../test-support.h"
#include "../decoded-words.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The one mask shared by dispatch and by the direct handler calls, so both routes work with the
// same option classes.
const unsigned int C_PROPER = 0x8 | OPTCLASS_COMMON | OPTCLASS_TARGET;

// Only one of the three handler slots is filled, and the count of 1 says so. Anything an implied
// option triggers in turn is therefore handled as a common option, which is why some chains in
// language_handlers stop after one step.
const cl_option_handlers handlers
  = { nullptr, nullptr, nullptr, 1,
      { { common_handle_option, OPTCLASS_COMMON }, {}, {} } };

// Each test starts with fresh records, and many call SetUp again by hand between cases. Without
// that second call, the explicit marks of one case would still block implications in the next.
struct implied : public ::testing::Test
{
  // opts holds the values in effect. set has the same layout but holds marks: nonzero where the
  // command line named the option itself. An implication may change a value in opts only while the
  // mark in set is zero.
  zaf_options opts, set;

  void SetUp () override
  {
    // SetUp runs many times in one process, but the obstack is to be started once, hence the test
    // before the call.
    if (!xobstack_begun (&opts_obstack))
      init_opts_obstack ();
    init_options_struct (&opts, &set);
  }

  // Decodes WORDS for a C compiler and dispatches them into the records.
  void dispatch (const std::vector<const char *> &words)
  {
    // The records are not reset here, so a second dispatch in a test continues from the first, as
    // if its words came later on the same command line.
    dispatch_words ("dremm", words, C_PROPER, &opts, &set, &handlers,
                    global_dc);
  }

  // Both accessors go through option_value and differ only in the record they read. An implied
  // option shows as value 1 with given 0.
  int value (int code) { return option_value (&opts, code); }
  int given (int code) { return option_value (&set, code); }

  // The values of CODES, as a string of numbers.
  std::string values (std::initializer_list<int> codes)
  {
    // The numbers are joined without separators, so a digit's place names its option. This works
    // only while each value is a single digit: 1, 2 and 3 give "123", but a value of 10 or -1
    // would shift the places after it.
    std::string s;
    for (int code : codes)
      s += std::to_string (value (code));
    return s;
  }
};

TEST_F (implied, explicit_choice_wins_in_either_order)
{
  for (auto words : std::vector<std::vector<const char *>> {
         { "-Wextra", "-Wno-sign-compare" },
         { "-Wno-sign-compare", "-Wextra" } })
    {
      SCOPED_TRACE (words[0]);
      // The framework calls SetUp once per test, not once per round. Without this call the second
      // order would start with -Wsign-compare already marked as explicit and would prove nothing.
      SetUp ();
      dispatch (words);
      EXPECT_EQ (value (OPT_Wsign_compare), 0);
      // The mark records that a choice was made, not which one, so it is 1 although the value is
      // 0.
      EXPECT_EQ (given (OPT_Wsign_compare), 1);
      // This is the control: -Wtype-limits was not named, so -Wextra must still reach it, and its
      // mark must stay 0.
      EXPECT_EQ (value (OPT_Wtype_limits), 1);
      EXPECT_EQ (given (OPT_Wtype_limits), 0);
    }
}

TEST_F (implied, implied_options_are_not_explicit)
{
  dispatch ({ "-Wextra" });
  EXPECT_EQ (values ({ OPT_Wabsolute_value, OPT_Wcast_function_type,
                       OPT_Wclobbered, OPT_Wempty_body,
                       OPT_Wexpansion_to_defined, OPT_Wignored_qualifiers,
                       OPT_Wmissing_field_initializers,
                       OPT_Wmissing_parameter_type,
                       OPT_Wold_style_declaration, OPT_Woverride_init,
                       OPT_Wsign_compare, OPT_Wsized_deallocation,
                       OPT_Wtype_limits, OPT_Wuninitialized }),
             "11111111111111");
  // The zero mark matters for the next step, because only options without a mark may be taken back
  // by the later -Wno-extra.
  EXPECT_EQ (given (OPT_Wuninitialized), 0);
  // A later negative form of the trigger takes them all back.
  dispatch ({ "-Wno-extra" });
  // -Wmaybe-uninitialized is two steps away from -Wextra, so its 0 shows that switching off
  // follows the chain just as switching on does.
  EXPECT_EQ (values ({ OPT_Wsign_compare, OPT_Wtype_limits,
                       OPT_Wuninitialized, OPT_Wmaybe_uninitialized }),
             "0000");
}

TEST_F (implied, chains_follow_implied_triggers)
{
  dispatch ({ "-Wextra" });
  // -Wextra gives -Wuninitialized, which gives -Wmaybe-uninitialized.
  EXPECT_EQ (value (OPT_Wmaybe_uninitialized), 1);
  // The mark stays 0 on the second step too, so an implied trigger does not make its own
  // implications explicit.
  EXPECT_EQ (given (OPT_Wmaybe_uninitialized), 0);

  SetUp ();
  dispatch ({ "-funroll-all-loops" });
  // The last two come through -funroll-loops and not straight from the word given, as the blocked
  // case below shows.
  EXPECT_EQ (values ({ OPT_funroll_loops, OPT_frename_registers, OPT_fweb }),
             "111");

  // An explicit link stops the chain behind it.
  SetUp ();
  dispatch ({ "-fno-unroll-loops", "-funroll-all-loops" });
  // -fno-unroll-loops is explicit and keeps its 0 although the trigger comes later. As that link
  // never turns on, the two options behind it stay 0 as well.
  EXPECT_EQ (values ({ OPT_funroll_loops, OPT_frename_registers, OPT_fweb }),
             "000");

  SetUp ();
  dispatch ({ "-Wshadow" });
  EXPECT_EQ (values ({ OPT_Wshadow_ivar, OPT_Wshadow_eq_local,
                       OPT_Wshadow_eq_compatible_local }),
             "111");

  SetUp ();
  // Four unrelated triggers share one dispatch. -ftree-vectorize accounts for the first two
  // digits, and each of the others for one.
  dispatch ({ "-ftree-vectorize", "-fnon-call-exceptions",
              "-fvar-tracking-uninit", "-Wpedantic" });
  EXPECT_EQ (values ({ OPT_ftree_loop_vectorize, OPT_ftree_slp_vectorize,
                       OPT_fexceptions, OPT_fvar_tracking,
                       OPT_Wexpansion_to_defined }),
             "11111");
}

TEST_F (implied, both_on_rule)
{
  // The two parameter warnings need -Wunused and -Wextra together; either alone leaves them at 0.
  // The rule is applied again when a trigger changes, so -Wno-extra at the end gives "00". An
  // explicit -Wno-unused-parameter holds back only its own option, hence "01".
  struct
  {
    std::vector<const char *> words;
    const char *expected;  // -Wunused-parameter, -Wunused-but-set-parameter
  } cases[] = {
    { { "-Wunused" }, "00" },
    { { "-Wextra" }, "00" },
    { { "-Wunused", "-Wextra" }, "11" },
    { { "-Wextra", "-Wunused" }, "11" },
    { { "-Wextra", "-Wunused", "-Wno-extra" }, "00" },
    { { "-Wextra", "-Wno-unused-parameter", "-Wunused" }, "01" },
  };
  for (const auto &c : cases)
    {
      // Several rows end in the same word, but the last word and the expected digits together
      // identify one row.
      SCOPED_TRACE (c.words.back ());
      SetUp ();
      dispatch (c.words);
      EXPECT_EQ (values ({ OPT_Wunused_parameter,
                           OPT_Wunused_but_set_parameter }),
                 c.expected);
    }
  SetUp ();
  dispatch ({ "-Wunused" });
  // These six need only -Wunused, in contrast to the parameter warnings above.
  EXPECT_EQ (values ({ OPT_Wunused_but_set_variable, OPT_Wunused_function,
                       OPT_Wunused_label, OPT_Wunused_local_typedefs,
                       OPT_Wunused_value, OPT_Wunused_variable }),
             "111111");
}

TEST_F (implied, language_handlers)
{
  // Calls one language's handler directly, without decoding words, so a test can pick the language
  // whatever the mask says. The shared handler list is passed along for common options that are
  // triggered in turn.
  auto run = [this] (implied_options_handler *h, int code, int64_t v) {
    h (&opts, &set, code, nullptr, v, C_PROPER, 0, UNKNOWN_LOCATION,
       &handlers, nullptr);
  };

  run (implied_options_c, OPT_Wall, 1);
  // The values are not all copies of the trigger's 1: -Warray-parameter= and -Wmain get 2, and
  // -Wstrict-aliasing= gets 3. The closing 0 shows that C leaves -Wsign-compare alone here, while
  // C++ below turns it on.
  EXPECT_EQ (values ({ OPT_Waddress, OPT_Warray_bounds_eq,
                       OPT_Warray_parameter_eq, OPT_Wformat_eq, OPT_Wmain,
                       OPT_Wstrict_aliasing_eq, OPT_Wstrict_overflow_eq,
                       OPT_Wunknown_pragmas, OPT_Wmisleading_indentation,
                       OPT_Wopenmp_simd, OPT_Wimplicit, OPT_Wsign_compare }),
             "112123111110");
  // -Wall gives -Wimplicit, whose own implications belong to the C handler
  // and so are not run through the common handler list.
  EXPECT_EQ (value (OPT_Wimplicit_int), 0);
  // -Wall gives -Wuninitialized, a common trigger.
  EXPECT_EQ (value (OPT_Wmaybe_uninitialized), 1);

  SetUp ();
  run (implied_options_objc, OPT_Wall, 1);
  // Objective-C shares -Waddress and -Wimplicit with C but not the two in the middle, which are 1
  // in the C case above.
  EXPECT_EQ (values ({ OPT_Waddress, OPT_Wmisleading_indentation,
                       OPT_Wopenmp_simd, OPT_Wimplicit }),
             "1001");

  SetUp ();
  run (implied_options_cxx, OPT_Wall, 1);
  EXPECT_EQ (values ({ OPT_Waddress, OPT_Wmain, OPT_Wimplicit,
                       OPT_Wsign_compare, OPT_Waligned_new_eq,
                       OPT_Wcatch_value_eq, OPT_Woverloaded_virtual_eq,
                       OPT_Wmisleading_indentation }),
             "10011111");

  SetUp ();
  run (implied_options_objcxx, OPT_Wall, 1);
  // Objective-C++ follows C++ for -Wsign-compare but, like Objective-C, leaves
  // -Wmisleading-indentation off.
  EXPECT_EQ (values ({ OPT_Wsign_compare, OPT_Wmisleading_indentation }),
             "10");

  SetUp ();
  run (implied_options_c, OPT_Wextra, 1);
  // Both triggers act on the same records, so the expected string mixes the results of two calls.
  run (implied_options_c, OPT_Wpedantic, 1);
  EXPECT_EQ (values ({ OPT_Wimplicit_fallthrough_eq, OPT_Wenum_conversion,
                       OPT_Wmain, OPT_Wpointer_sign }),
             "3121");

  SetUp ();
  run (implied_options_cxx, OPT_Wpedantic, 1);
  // The same trigger gives -Wpointer-sign in C but not in C++, while -Wmain gets 2 in both.
  EXPECT_EQ (values ({ OPT_Wmain, OPT_Wpointer_sign, OPT_Wpointer_arith }),
             "201");

  SetUp ();
  run (implied_options_fortran, OPT_Wall, 1);
  // A trigger need not be a warning: a language standard can imply options too.
  run (implied_options_fortran, OPT_std_eq_legacy, 1);
  EXPECT_EQ (values ({ OPT_Waliasing, OPT_Wzerotrip, OPT_Wunused,
                       OPT_fallow_argument_mismatch }),
             "1111");

  SetUp ();
  run (implied_options_d, OPT_Wextra, 1);
  EXPECT_EQ (values ({ OPT_Waddress, OPT_Wcast_result,
                       OPT_Wmismatched_special_enum, OPT_Wunknown_pragmas }),
             "1111");

  SetUp ();
  // A trigger value of 7 must give 1, so this rule does not copy the number.
  run (implied_options_rust, OPT_Wunused_variable, 7);
  EXPECT_EQ (value (OPT_Wunused_const_variable_eq), 1);

  // Handlers without implications change nothing.
  SetUp ();
  zaf_options before;
  // memcpy also carries over padding bytes, which a plain assignment need not do, so the memcmp
  // below can compare the whole record.
  memcpy (&before, &opts, sizeof before);
  for (implied_options_handler *h :
       { implied_options_ada, implied_options_adascil, implied_options_adawhy,
         implied_options_go, implied_options_ltodump,
         implied_options_modula2 })
    EXPECT_TRUE (h (&opts, &set, OPT_Wall, nullptr, 1, C_PROPER, 0,
                    UNKNOWN_LOCATION, &handlers, nullptr));
  EXPECT_EQ (memcmp (&before, &opts, sizeof before), 0);
}

TEST_F (implied, format_levels_read_the_process_records)
{
  // The -Wformat= level is read from global_options and not from the records passed in. The test
  // therefore writes to the process-wide record through this reference and has to put the old
  // value back.
  int &level = *static_cast<int *> (option_flag_var (OPT_Wformat_eq,
                                                     &global_options));
  int saved = level;
  // At level 1 the nonliteral, security and y2k digits stay 0; level 2 turns them on too. The
  // digits follow the order of codes below.
  struct
  {
    int level;
    const char *expected;
  } cases[] = {
    { 0, "0000000000" },
    { 1, "1110101011" },
    { 2, "1111111111" },
  };
  const int codes[] = {
    OPT_Wformat_contains_nul, OPT_Wformat_diag, OPT_Wformat_extra_args,
    OPT_Wformat_nonliteral, OPT_Wformat_overflow_eq, OPT_Wformat_security,
    OPT_Wformat_truncation_eq, OPT_Wformat_y2k, OPT_Wformat_zero_length,
    OPT_Wnonnull,
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.level);
      SetUp ();
      level = c.level;
      // The trigger's value is 1 in each round, so the differences between the rows come from the
      // global level alone.
      implied_options_c (&opts, &set, OPT_Wformat_eq, nullptr, 1, C_PROPER,
                         0, UNKNOWN_LOCATION, &handlers, nullptr);
      std::string got;
      for (int code : codes)
        got += std::to_string (value (code));
      EXPECT_EQ (got, c.expected);
    }
  // Off gives 0 whatever the level.
  SetUp ();
  level = 2;
  implied_options_lto (&opts, &set, OPT_Wformat_eq, nullptr, 0, C_PROPER, 0,
                       UNKNOWN_LOCATION, &handlers, nullptr);
  EXPECT_EQ (values ({ OPT_Wformat_overflow_eq, OPT_Wformat_truncation_eq,
                       OPT_Wnonnull }),
             "000");
  // Other tests in this process share the global record. The checks above are EXPECTs, which do
  // not leave the function on failure, so the restore is still reached.
  level = saved;
}

TEST_F (implied, bridge_round_trip)
{
  // option, value in the record, value of the field, value back
  struct
  {
    // The rows cover several conversions. -Wc++11-compat turns 5 into 1, -Wmultichar keeps only
    // the low byte, so 0x1FF becomes 0xFF, and -1 and small levels such as 3 pass unchanged.
    int code;
    int value;
    int field;
    int back;
  } cases[] = {
    { OPT_Wbidi_chars_eq, 3, 3, 3 },
    { OPT_Wbuiltin_macro_redefined, 0, 0, 0 },
    { OPT_Wcpp_compat, 1, 1, 1 },
    { OPT_Wcpp11_compat, 5, 1, 1 },
    { OPT_Wcpp20_compat, 2, 1, 1 },
    { OPT_Wc11_c23_compat, -1, -1, -1 },
    { OPT_Wc90_c99_compat, 1, 1, 1 },
    { OPT_Wcomment, 1, 1, 1 },
    { OPT_Wdate_time, 1, 1, 1 },
    { OPT_Wdeprecated, 0, 0, 0 },
    { OPT_Wendif_labels, 0, 0, 0 },
    { OPT_Wexpansion_to_defined, 1, 1, 1 },
    { OPT_Winvalid_pch, 0, 0, 0 },
    { OPT_Winvalid_utf8, 1, 1, 1 },
    { OPT_Wliteral_suffix, 0, 0, 0 },
    { OPT_Wlong_long, 0x101, 1, 1 },
    { OPT_Wmissing_include_dirs, 1, 1, 1 },
    { OPT_Wmultichar, 0x1FF, 0xFF, 0xFF },
    { OPT_Wnormalized_eq, 3, 3, 3 },
    { OPT_Wtraditional, 1, 1, 1 },
    { OPT_Wtrigraphs, 2, 2, 2 },
    { OPT_Wundef, 1, 1, 1 },
    { OPT_Wunicode, 0, 0, 0 },
    { OPT_Wvariadic_macros, 1, 1, 1 },
  };
  cpp_reader_options cpp;
  // The fill pattern matches no expected field value, so a field that the copy fails to write is
  // noticed.
  memset (&cpp, 0x55, sizeof cpp);
  for (const auto &c : cases)
    store_option_value (&opts, c.code, c.value);

  // Codes outside the bridge change nothing.
  cpp_reader_options untouched;
  memcpy (&untouched, &cpp, sizeof cpp);
  copy_option_to_cpp_options (&opts, OPT_Wall, &cpp);
  copy_option_to_cpp_options (&opts, OPT_Wsign_compare, &cpp);
  EXPECT_EQ (memcmp (&untouched, &cpp, sizeof cpp), 0);

  for (const auto &c : cases)
    copy_option_to_cpp_options (&opts, c.code, &cpp);
  // The order must follow the rows of cases, since the two are compared by index. Names do not
  // always match: -Wc++-compat, for one, is paired with warn_named_operators.
  const int fields[] = {
    cpp.bidi_warn_level, cpp.warn_builtin_redefined, cpp.warn_named_operators,
    cpp.warn_cxx11_compat, cpp.warn_cxx20_compat, cpp.warn_c11_c23_compat,
    cpp.warn_c90_c99_compat, cpp.warn_nested_comments, cpp.warn_date_time,
    cpp.warn_deprecated, cpp.warn_endif_labels,
    cpp.warn_defined_in_expansion, cpp.warn_invalid_pch,
    cpp.invalid_utf8_warn_level, cpp.warn_literal_suffix, cpp.warn_long_long,
    cpp.warn_missing_include_dirs, cpp.warn_multichar,
    cpp.normalization_warn_level, cpp.warn_traditional, cpp.warn_trigraphs,
    cpp.warn_undef, cpp.warn_unicode, cpp.warn_variadic_macros,
  };
  // Stops before the loop could read past fields when a row is added to only one of the two. It
  // does not notice entries in a different order.
  ASSERT_EQ (sizeof fields / sizeof fields[0], sizeof cases / sizeof cases[0]);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
    {
      SCOPED_TRACE (cl_options[cases[i].code].option_text);
      EXPECT_EQ (fields[i], cases[i].field);
    }

  // A fresh record makes sure that the values read back come from cpp and not from the stores
  // above. This direction copies everything in one call, whereas the other goes option by option.
  zaf_options back, back_set;
  init_options_struct (&back, &back_set);
  copy_cpp_options_to_record (&back, &cpp);
  for (const auto &c : cases)
    {
      SCOPED_TRACE (cl_options[c.code].option_text);
      // What the field could not hold stays lost: 0x1FF comes back as 0xFF, and 5 comes back as 1.
      EXPECT_EQ (option_value (&back, c.code), c.back);
    }
}

// ---- The generator --------------------------------------------------------

TEST (implied_generator, broken_rows_are_refused_with_their_line)
{
  // Each row breaks one rule of the table, and the message names the offending text. The words
  // stand in tab-separated columns: handler, trigger, implied option and value rule, while a
  // %bridge row names an option and a field.
  struct
  {
    const char *row;
    const char *message;
  } cases[] = {
    { "common\t-Wextra\t-Wbogus\tsame\tt", "\"-Wbogus\" is not an option" },
    { "common\t-Wextra\t-Wall\tsame\tt",
      "implied option \"-Wall\" has no integer or enumerated variable" },
    { "common\t-Wsign-compare\t-Wtype-limits\tsame\tt",
      "trigger \"-Wsign-compare\" of the common handler is no common "
      "option" },
    { "C\t-Wall\t-Waddress\tsometimes\tt", "unknown value rule \"sometimes\"" },
    { "Klingon\t-Wall\t-Waddress\tsame\tt", "unknown handler \"Klingon\"" },
    { "C,C\t-Wall\t-Waddress\tsame\tt",
      "\"-Wall\" implies \"-Waddress\" twice in one handler" },
    { "common\t-Wextra\t-Wextra\tsame\tt", "\"-Wextra\" implies itself" },
    { "%bridge\t-Wundef\twarn undef\tbyte\tt",
      "bad field name \"warn undef\"" },
  };
  // The other tables are the real ones from the source tree, so the broken row is the only thing
  // to complain about.
  std::string src = std::string (ZAF_FIXTURES) + "/../../src/";
  temp_dir scratch ("implied-test");
  std::string dir = scratch.root;
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.row);
      std::ofstream (dir + "/implied.tsv") << "# header\n" << c.row << "\n";
      std::string cmd = shell_quote (ZAF_BINARY_DIR "/src/optgen") + " --implied";
      for (const char *f : { "options.tsv", "option-enums.tsv",
                             "option-fields.tsv", "option-prefixes.tsv" })
        cmd += " " + shell_quote (src + f);
      // Error output joins standard output, so the exact comparison below also fails on any extra
      // message.
      cmd += " " + shell_quote (dir + "/implied.tsv") + " "
             + shell_quote (dir + "/out.cc") + " 2>&1";
      int status;
      std::string out = command_output (cmd, &status);
      EXPECT_EQ (status, 1);
      EXPECT_EQ (out, dir + "/implied.tsv:2: " + c.message + "\n");
    }
}

}  // namespace
