// Option dispatch: every report of read_cmdline_option with its grouping,
// the callbacks for unknown and wrong-language options, the handler walk,
// set_option for each variable kind, option_enabled and the state bytes,
// warning control, and the quoted option lists.  Reports are read from
// the standard error of a child process.

#include "opts.h"

#include "diagnostic-format-text.h"
#include "diagnostic.h"
#include "input.h"

#include "../test-support.h"
#include "../decoded-words.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>


namespace {

// The mask decides which options are at home. "-mmcu=" under DRIVER goes to the wrong-language
// callback, while the "-m" options under C_PROPER, which has the target bit, reach their checks
// and the handler.
const unsigned int DRIVER = OPTCLASS_DRIVER;
const unsigned int C_PROPER = 0x8 | OPTCLASS_COMMON | OPTCLASS_TARGET;

// The text format, with each diagnostic group shown in brackets.  It holds
// the text format rather than deriving from it, which would need its type
// information.
class grouping_sink : public diagnostic_output_format
{
public:
  // The held format is built on the same context but is not installed there; it prints only when
  // this class forwards a call to it.
  explicit grouping_sink (diagnostic_context &dc)
    : diagnostic_output_format (dc), m_text (dc)
  {
  }
  // Brackets go straight to standard error, where the text format's output is also expected. The
  // expected strings rely on both arriving in call order, as in "[zaf: error: ...\n]\n".
  void on_begin_group () override { fputs ("[", stderr); }
  void on_end_group () override { fputs ("]\n", stderr); }
  // Forwarded unchanged, so the wording and prefixes under test are those of the real text format.
  void on_begin_diagnostic (const diagnostic_info &d) override
  {
    m_text.on_begin_diagnostic (d);
  }
  void on_end_diagnostic (const diagnostic_info &d, diagnostic_t k) override
  {
    m_text.on_end_diagnostic (d, k);
  }
  void on_diagram (const diagram &d) override { m_text.on_diagram (d); }
  bool machine_readable_stderr_p () const override { return false; }

private:
  diagnostic_text_output_format m_text;
};

// Runs FN in a child with the diagnostic context and the option records
// set up; returns what it wrote to standard error.
std::string
run_child (const std::function<void ()> &fn)
{
  // Everything FN changes, such as the global context, the option records and the answer
  // variables, ends with the child. Results therefore have to come back as printed text, and each
  // call starts from the parent's untouched state.
  child_outcome o = run_forked_collecting_stderr ([&] {
    // Supplies the "zaf:" at the start of each expected report.
    progname = "zaf";
    // Sized by the number of options, because the tests read the classification of a warning by
    // its option index.
    global_dc->initialize (cl_options_count);
    // Installed before FN runs, so that each report FN causes is shown with its group.
    global_dc->set_output_format (new grouping_sink (*global_dc));
    init_opts_obstack ();
    init_options_struct (&global_options, &global_options_set);
    fn ();
  });
  // On a bad exit status the child's output is added to the failure message, which is often the
  // one clue to what went wrong there.
  EXPECT_EQ (o.status, 0) << o.err;
  return o.err;
}

// What the callbacks and handlers of the test list answer.
bool unknown_answer = true;
// Changed inside children alone, so one test setting it to false does not affect the next.
bool handler_answer = true;

// Called for an option that was not recognized. Answering true lets the "unrecognized command-line
// option" error follow; false means the callback has dealt with it and nothing more is printed.
bool
on_unknown (const cl_decoded_option *decoded)
{
  // For an unknown option the whole word is kept as the argument, so this prints the option as
  // written.
  fprintf (stderr, "unknown-hook %s\n", decoded->decoded_argument);
  return unknown_answer;
}

// Called instead of the handlers for an option of another language. It prints the typed text, so
// an alias shows up under the name the user gave, "-fhandle-exceptions", not under its target.
void
on_wrong_language (const cl_decoded_option *decoded, unsigned int)
{
  fprintf (stderr, "wrong-language-hook %s\n", decoded->typed_text);
}

// Leaves a trace whenever an option gets as far as the handlers, which makes the missing line in a
// report mean that dispatch stopped earlier.
bool
recording_handler (zaf_options *, zaf_options *,
                   const cl_decoded_option *decoded, unsigned int, int,
                   location_t, const cl_option_handlers *,
                   diagnostic_context *, void (*) (void))
{
  fprintf (stderr, "handler %s\n", decoded->typed_text);
  // False is taken as a refusal and leads to the "unrecognized command-line option" error.
  return handler_answer;
}

// The count of 1 puts just the first of the three slots in use. Its mask joins both test masks, so
// an option of the driver, C, common or target class reaches the handler.
const cl_option_handlers test_handlers
  = { on_unknown, on_wrong_language, nullptr, 1,
      { { recording_handler, DRIVER | C_PROPER }, {}, {} } };

// Decodes WORDS with MASK and dispatches every option.
void
dispatch (const std::vector<const char *> &words, unsigned int mask)
{
  // Works on the global records and context, which are set up by run_child, so it is meant to be
  // called from within a child.
  dispatch_words ("zaf", words, mask, &global_options, &global_options_set,
                  &test_handlers, global_dc, true);
}

// One command line and the complete standard error it must cause.
struct report_case
{
  std::vector<const char *> words;
  unsigned int mask;
  // Callback and handler lines included. An empty text is a real expectation: the option must be
  // passed over in silence.
  const char *expected;
};

// The brackets show grouping. A list of valid arguments is a note inside the group of its error,
// while the note about exclusive or repeated set members forms a group of its own. Most errors end
// the processing of an option, so no handler line follows; the too-big "-mbranch-cost=3000000000"
// is the exception, being reported and still handed on. The rename warning comes before the
// wrong-language callback. "-gcoff" warns, but its negative form says nothing.
const report_case report_cases[] = {
  { { "-fhandle-exceptions" }, DRIVER,
    "[zaf: warning: '-fhandle-exceptions' has been renamed '-fexceptions' "
    "(and is now on by default)\n]\n"
    "wrong-language-hook -fhandle-exceptions\n" },
  { { "-fno-diagnostics-color=always" }, DRIVER,
    "unknown-hook -fno-diagnostics-color=always\n"
    "[zaf: error: unrecognized command-line option "
    "'-fno-diagnostics-color=always'\n]\n" },
  { { "-Whsa" }, DRIVER, "" },
  { { "-gcoff" }, DRIVER,
    "[zaf: warning: switch '-gcoff' is no longer supported\n]\n" },
  { { "-gno-coff" }, DRIVER, "" },
  { { "-fkeep-inline-dllexport" }, DRIVER,
    "[zaf: error: command-line option '-fkeep-inline-dllexport' is not "
    "supported by this configuration\n]\n" },
  { { "-o" }, DRIVER, "[zaf: error: missing filename after '-o'\n]\n" },
  { { "-wrapper" }, DRIVER, "[zaf: error: missing argument to '-wrapper'\n]\n" },
  { { "-mfuse-add=x" }, C_PROPER,
    "[zaf: error: argument to '-mfuse-add=' should be a non-negative "
    "integer\n]\n" },
  { { "-Wlarger-than=4kb" }, C_PROPER,
    "[zaf: error: argument to '-Wlarger-than=' should be a non-negative "
    "integer optionally followed by a size unit\n]\n" },
  { { "-mfuse-add=4" }, C_PROPER,
    "[zaf: error: argument to '-mfuse-add=' is not between 0 and 3\n]\n" },
  { { "-fcf-protection=full,none" }, C_PROPER,
    "[zaf: error: invalid argument in option '-fcf-protection=full,none'\n]\n"
    "[zaf: note: 'full' is mutually exclusive with 'none' and cannot be "
    "specified together\n]\n" },
  { { "-fcf-protection=full,full" }, C_PROPER,
    "[zaf: error: invalid argument in option '-fcf-protection=full,full'\n]\n"
    "[zaf: note: 'full' specified multiple times in the same option\n]\n" },
  { { "-fcf-protection=none,branch,full" }, C_PROPER,
    "[zaf: error: invalid argument in option "
    "'-fcf-protection=none,branch,full'\n]\n"
    "[zaf: note: 'none' is mutually exclusive with 'full' and cannot be "
    "specified together\n]\n" },
  { { "-fcf-protection=branch,ful" }, C_PROPER,
    "[zaf: error: unknown Control-Flow Protection Level 'ful'\n"
    "zaf: note: valid arguments to '-fcf-protection=' are: branch check full "
    "none return; did you mean 'full'?\n]\n" },
  { { "-fcf-protection=,full" }, C_PROPER,
    "[zaf: error: unknown Control-Flow Protection Level ''\n"
    "zaf: note: valid arguments to '-fcf-protection=' are: branch check full "
    "none return\n]\n" },
  { { "-fdiagnostics-format=jsn" }, DRIVER,
    "[zaf: error: unrecognized argument in option "
    "'-fdiagnostics-format=jsn'\n"
    "zaf: note: valid arguments to '-fdiagnostics-format=' are: json "
    "json-file json-stderr sarif-file sarif-stderr text; did you mean "
    "'json'?\n]\n" },
  { { "-fdiagnostics-color=ALWAYS" }, DRIVER,
    "[zaf: error: unrecognized argument in option "
    "'-fdiagnostics-color=ALWAYS'\n"
    "zaf: note: valid arguments to '-fdiagnostics-color=' are: always auto "
    "never\n]\n" },
  { { "-ftls-model=local-exe" }, C_PROPER,
    "[zaf: error: unknown TLS model 'local-exe'\n"
    "zaf: note: valid arguments to '-ftls-model=' are: global-dynamic "
    "initial-exec local-dynamic local-exec; did you mean 'local-exec'?\n]\n" },
  { { "-fsanitize-coverage=trace-pc,bogus" }, C_PROPER,
    "[zaf: error: unrecognized argument in option "
    "'-fsanitize-coverage=trace-pc,bogus'\n"
    "zaf: note: valid arguments to '-fsanitize-coverage=' are: trace-cmp "
    "trace-pc\n]\n" },
  { { "-mbranch-cost=3000000000" }, C_PROPER,
    "[zaf: error: argument to '-mbranch-cost=' is bigger than 2147483647\n]\n"
    "handler -mbranch-cost=3000000000\n" },
  { { "-mmcu=atmega8", "-c", "x.c" }, DRIVER,
    "wrong-language-hook -mmcu=atmega8\nhandler -c\n" },
};

TEST (read_cmdline_option, reports)
{
  for (const report_case &c : report_cases)
    {
      SCOPED_TRACE (c.words[0]);
      // Copies for the lambda to capture by reference. The child is finished before run_child
      // returns, so they outlive their use.
      std::vector<const char *> words (c.words);
      unsigned int mask = c.mask;
      EXPECT_EQ (run_child ([&] { dispatch (words, mask); }), c.expected);
    }
}

// The same two kinds of option as above, but with callbacks that answer false: for an unknown
// option this suppresses the error, for a handler it causes one.
TEST (read_cmdline_option, callbacks_decide)
{
  EXPECT_EQ (run_child ([] {
               unknown_answer = false;
               dispatch ({ "-nosuch" }, DRIVER);
             }),
             "unknown-hook -nosuch\n");
  EXPECT_EQ (run_child ([] {
               handler_answer = false;
               dispatch ({ "-c" }, DRIVER);
             }),
             "handler -c\n"
             "[zaf: error: unrecognized command-line option '-c'\n]\n");
}

// Handlers that print their name and answer as they are told.
template<int N, bool ANSWER>
bool
named_handler (zaf_options *, zaf_options *, const cl_decoded_option *,
               unsigned int, int, location_t, const cl_option_handlers *,
               diagnostic_context *, void (*) (void))
{
  // The blank separates the names when several handlers run in turn, as in "h1 h2 ".
  fprintf (stderr, "h%d ", N);
  return ANSWER;
}

// Shows which handlers are called, in which order, and where the walk ends.
TEST (run_option_handlers, walk_by_mask_until_refused)
{
  std::string out = run_child ([] {
    // Three handlers with separate class masks, of which the second refuses. Their numbers in the
    // output tell which masks matched.
    cl_option_handlers h = {
      on_unknown, on_wrong_language, nullptr, 3,
      { { named_handler<1, true>, OPTCLASS_DRIVER },
        { named_handler<2, false>, OPTCLASS_COMMON },
        { named_handler<3, true>, OPTCLASS_TARGET } } };
    cl_decoded_option d;
    // "-v" is driver and common: the common handler refuses it.
    generate_option (OPT_v, nullptr, 1, DRIVER, &d);
    // The call is an argument of fprintf and so runs first: the handler names appear ahead of the
    // result they lead to.
    fprintf (stderr, "%d|", run_option_handlers (&global_options,
                                                 &global_options_set, &d,
                                                 DRIVER, 0, 0, &h, false,
                                                 global_dc));
    // "-mrelax": the target handler only.
    generate_option (OPT_mrelax, nullptr, 1, DRIVER, &d);
    // The target handler is third in the list, so reaching it shows that handlers with other masks
    // are skipped, not taken as a refusal. The eighth argument, now true, marks the option as
    // generated.
    fprintf (stderr, "%d|", run_option_handlers (&global_options,
                                                 &global_options_set, &d,
                                                 DRIVER, 0, 0, &h, true,
                                                 global_dc));
    // Generated: the value is set, the set record is not.
    fprintf (stderr, "%d %d\n",
             *static_cast<int *> (option_flag_var (OPT_mrelax,
                                                   &global_options)),
             *static_cast<int *> (option_flag_var (OPT_mrelax,
                                                   &global_options_set)));
  });
  // Reads as three parts: "h1 h2 0" for the refused "-v", "h3 1" for "-mrelax", then value 1 with
  // a set record of 0.
  EXPECT_EQ (out, "h1 h2 0|h3 1|1 0\n");
}

// Records to set options in, fresh for each test.
struct records : public ::testing::Test
{
  // The values and, with the same layout, the record of what was given explicitly.
  zaf_options opts, set;
  // These tests run in the test process itself, not in a child, so an earlier test may already
  // have begun the shared obstack.
  void SetUp () override
  {
    if (!xobstack_begun (&opts_obstack))
      init_opts_obstack ();
    init_options_struct (&opts, &set);
  }
  // Gives access to an option's variable in either record, for reading and for preparing a state.
  // The pointer is untyped, so T has to match the variable's kind: int, int64_t for sizes, const
  // char * for strings. A wrong T reads or writes the wrong number of bytes.
  template<typename T>
  T &var (int code, zaf_options &r)
  {
    return *static_cast<T *> (option_flag_var (code, &r));
  }
};

// Calls set_option directly, with kind 0 and no context, so that only the two records change. Each
// block covers one kind of variable and what its set record holds.
TEST_F (records, set_option_by_variable_kind)
{
  // Integer.
  set_option (&opts, &set, OPT_mbranch_cost_eq, 7, "7", 0, 0, nullptr);
  EXPECT_EQ (var<int> (OPT_mbranch_cost_eq, opts), 7);
  EXPECT_EQ (var<int> (OPT_mbranch_cost_eq, set), 1);
  // A 64-bit value of -1 is not above the int range and is stored.
  set_option (&opts, &set, OPT_mbranch_cost_eq, -1, "x", 0, 0, nullptr);
  EXPECT_EQ (var<int> (OPT_mbranch_cost_eq, opts), -1);

  // Equal: the value, or its logical negation.
  set_option (&opts, &set, OPT_gdwarf64, 1, nullptr, 0, 0, nullptr);
  // The variable gets the value from the option's row, 8, and not the 1 that was passed; the set
  // record gets a plain 1.
  EXPECT_EQ (var<int> (OPT_gdwarf64, opts), 8);
  EXPECT_EQ (var<int> (OPT_gdwarf64, set), 1);
  // A null set record is allowed, and then only the value is stored. With 0 passed, the result is
  // the negation of the row's value: !8 is 0.
  set_option (&opts, nullptr, OPT_gdwarf64, 0, nullptr, 0, 0, nullptr);
  EXPECT_EQ (var<int> (OPT_gdwarf64, opts), 0);
  // The same rule for a row whose value is 0: switching it off stores !0, which is 1.
  set_option (&opts, nullptr, OPT_gno_pubnames, 0, nullptr, 0, 0, nullptr);
  EXPECT_EQ (var<int> (OPT_gno_pubnames, opts), 1);

  // Bit set: "-mabsdata" is bit 1, "-mint8" bit 32 of the same field.
  set_option (&opts, &set, OPT_mabsdata, 1, nullptr, 0, 0, nullptr);
  set_option (&opts, &set, OPT_mint8, 1, nullptr, 0, 0, nullptr);
  // Both bits are in the field, 1 + 32. Clearing the first leaves 32.
  EXPECT_EQ (opts.target_flags, 33);
  set_option (&opts, &set, OPT_mabsdata, 0, nullptr, 0, 0, nullptr);
  EXPECT_EQ (opts.target_flags, 32);
  // The set record gathers the bits that were mentioned, whether switched on or off, so it still
  // reads 33.
  EXPECT_EQ (set.target_flags, 33);

  // Size: the set record holds the value itself, so 0 reads as not given.
  set_option (&opts, &set, OPT_Wlarger_than_eq, 0, "0", 0, 0, nullptr);
  EXPECT_EQ (var<int64_t> (OPT_Wlarger_than_eq, opts), 0);
  EXPECT_EQ (var<int64_t> (OPT_Wlarger_than_eq, set), 0);
  set_option (&opts, &set, OPT_Wlarger_than_eq, 1LL << 40, "1TiB", 0, 0,
              nullptr);
  EXPECT_EQ (var<int64_t> (OPT_Wlarger_than_eq, set), 1LL << 40);

  // String: the later argument; the set record holds the empty text.
  set_option (&opts, &set, OPT_mmcu_eq, 1, "atmega8", 0, 0, nullptr);
  set_option (&opts, &set, OPT_mmcu_eq, 1, "atmega16", 0, 0, nullptr);
  EXPECT_STREQ (var<const char *> (OPT_mmcu_eq, opts), "atmega16");
  EXPECT_STREQ (var<const char *> (OPT_mmcu_eq, set), "");

  // Enum, plain and with a mask that keeps the other bits.
  set_option (&opts, &set, OPT_fvect_cost_model_eq, -3, "very-cheap", 0, 0,
              nullptr);
  EXPECT_EQ (var<int> (OPT_fvect_cost_model_eq, opts), -3);
  EXPECT_EQ (var<int> (OPT_fvect_cost_model_eq, set), 1);
  // Starts with one bit inside the mask 0x3 and one outside. Setting 2 clears the low two bits and
  // keeps the 8: 9 becomes 2 + 8 = 10.
  var<int> (OPT_fconvert_eq, opts) = 0x1 | 0x8;
  set_option (&opts, &set, OPT_fconvert_eq, 2, "big-endian", 0, 0, nullptr,
              0x3);
  EXPECT_EQ (var<int> (OPT_fconvert_eq, opts), 0x2 | 0x8);

  // Deferred: appended in order, the same list in both records.
  set_option (&opts, &set, OPT_fdump_, 1, "tree-all", 0, 0, nullptr);
  // Value 0 is stored with the entry, so a negative use is remembered in its place and does not
  // remove the one before.
  set_option (&opts, &set, OPT_fdump_, 0, "rtl", 0, 0, nullptr);
  auto *list = var<vec<deferred_option> *> (OPT_fdump_, opts);
  ASSERT_NE (list, nullptr);
  // Both records point to a single list, so it must be freed once, through either of them.
  EXPECT_EQ (list, var<vec<deferred_option> *> (OPT_fdump_, set));
  ASSERT_EQ (list->length (), 2U);
  // Room for 4 entries with 2 in use: the list grows ahead of need.
  EXPECT_EQ (list->allocated (), 4U);
  EXPECT_EQ ((*list)[0].opt_index, OPT_fdump_);
  EXPECT_STREQ ((*list)[0].arg, "tree-all");
  EXPECT_EQ ((*list)[1].value, 0);
  // Two steps: release gives up the entries, free the list object itself. Afterwards the pointers
  // in both records are stale and may not be read.
  list->release ();
  free (list);

  // No variable: nothing happens.
  set_option (&opts, &set, OPT_hashhashhash, 1, nullptr, 0, 0, nullptr);
}

// A nonzero kind also changes how the warning is classified, which needs a real context and
// therefore a child.
TEST (set_option, reclassifies_with_a_kind)
{
  std::string out = run_child ([] {
    set_option (&global_options, &global_options_set, OPT_Wunused, 1,
                nullptr, DIAG_ERROR, UNKNOWN_LOCATION, global_dc);
    fprintf (stderr, "%d\n",
             global_dc->classifier.m_classify_diagnostic[OPT_Wunused]);
  });
  EXPECT_EQ (out, std::to_string (DIAG_ERROR) + "\n");
}

// The answer has three states: 1 for on, 0 for off and -1 for cannot be told. How the variable is
// read depends on its kind.
TEST_F (records, option_enabled_values)
{
  var<int> (OPT_Wunused, opts) = 0;
  EXPECT_EQ (option_enabled (OPT_Wunused, DRIVER, &opts), 0);
  var<int> (OPT_Wunused, opts) = 5;
  EXPECT_EQ (option_enabled (OPT_Wunused, DRIVER, &opts), 1);
  // A negative integer counts as not yet decided, not as on.
  var<int> (OPT_Wunused, opts) = -2;
  EXPECT_EQ (option_enabled (OPT_Wunused, DRIVER, &opts), -1);

  // A C-only warning is off for the driver whatever its variable holds.
  var<int> (OPT_Wpointer_sign, opts) = 1;
  EXPECT_EQ (option_enabled (OPT_Wpointer_sign, DRIVER, &opts), 0);
  EXPECT_EQ (option_enabled (OPT_Wpointer_sign, 0x8, &opts), 1);

  // On means equal to the row's value of 8, so another nonzero value such as 4 is off.
  var<int> (OPT_gdwarf64, opts) = 8;
  EXPECT_EQ (option_enabled (OPT_gdwarf64, DRIVER, &opts), 1);
  var<int> (OPT_gdwarf64, opts) = 4;
  EXPECT_EQ (option_enabled (OPT_gdwarf64, DRIVER, &opts), 0);

  // Two options share this field, and each looks at its own bit: 32 has the "-mint8" bit but not
  // the "-mabsdata" one.
  opts.target_flags = 32;
  EXPECT_EQ (option_enabled (OPT_mint8, DRIVER, &opts), 1);
  EXPECT_EQ (option_enabled (OPT_mabsdata, DRIVER, &opts), 0);

  // For a size, -1 stands for no limit given and 0 is a real limit, the opposite of the integer
  // rule for zero.
  var<int64_t> (OPT_Wlarger_than_eq, opts) = -1;
  EXPECT_EQ (option_enabled (OPT_Wlarger_than_eq, DRIVER, &opts), 0);
  var<int64_t> (OPT_Wlarger_than_eq, opts) = 0;
  EXPECT_EQ (option_enabled (OPT_Wlarger_than_eq, DRIVER, &opts), 1);

  // Strings and options without a variable have no on or off state.
  EXPECT_EQ (option_enabled (OPT_mmcu_eq, DRIVER, &opts), -1);
  EXPECT_EQ (option_enabled (OPT_hashhashhash, DRIVER, &opts), -1);
}

// The state is returned as an address and a size. The one structure is reused, so each check has
// to come before the next call.
TEST_F (records, state_bytes_by_kind)
{
  option_state_bytes s;
  // False for an option without a variable and for a deferred one, whose list has no flat bytes to
  // offer.
  EXPECT_FALSE (get_option_state_bytes (&opts, OPT_hashhashhash, &s));
  EXPECT_FALSE (get_option_state_bytes (&opts, OPT_fdump_, &s));

  var<int> (OPT_mbranch_cost_eq, opts) = 3;
  ASSERT_TRUE (get_option_state_bytes (&opts, OPT_mbranch_cost_eq, &s));
  EXPECT_EQ (s.size, 4U);
  EXPECT_EQ (*static_cast<const int *> (s.data), 3);

  ASSERT_TRUE (get_option_state_bytes (&opts, OPT_Wlarger_than_eq, &s));
  EXPECT_EQ (s.size, 8U);

  opts.target_flags = 1;
  ASSERT_TRUE (get_option_state_bytes (&opts, OPT_mabsdata, &s));
  EXPECT_EQ (s.size, 1U);
  // A single bit has no address of its own, so it is copied into the structure and the address
  // points there. The bytes are valid only as long as this structure, and a copy of it would still
  // point to the original.
  EXPECT_EQ (s.data, &s.ch);
  EXPECT_EQ (s.ch, 1);

  // A null string is reported as the empty text, size 1 for its terminator, so the address can be
  // read without a null check.
  var<const char *> (OPT_mmcu_eq, opts) = nullptr;
  ASSERT_TRUE (get_option_state_bytes (&opts, OPT_mmcu_eq, &s));
  EXPECT_EQ (s.size, 1U);
  EXPECT_STREQ (static_cast<const char *> (s.data), "");
  var<const char *> (OPT_mmcu_eq, opts) = "avr5";
  ASSERT_TRUE (get_option_state_bytes (&opts, OPT_mmcu_eq, &s));
  // Four characters and the terminator.
  EXPECT_EQ (s.size, 5U);

  ASSERT_TRUE (get_option_state_bytes (&opts, OPT_fvect_cost_model_eq, &s));
  EXPECT_EQ (s.size, 4U);
}

// Changes the classification of a warning and, when asked to imply, also switches the warning on
// through the handlers. The steps run in one child, so their output adds up in order.
TEST (control_warning_option, reclassifies_and_implies)
{
  std::string out = run_child ([] {
    // An alias is replaced by its target.
    control_warning_option (OPT_Wcomments, DIAG_ERROR, nullptr, true,
                            UNKNOWN_LOCATION, C_PROPER, &test_handlers,
                            &global_options, &global_options_set, global_dc);
    // Classification, value and set record of the target, read under its own index to show that
    // the alias was resolved first.
    fprintf (stderr, "%d %d %d\n",
             global_dc->classifier.m_classify_diagnostic[OPT_Wcomment],
             *static_cast<int *> (option_flag_var (OPT_Wcomment,
                                                   &global_options)),
             *static_cast<int *> (option_flag_var (OPT_Wcomment,
                                                   &global_options_set)));
    // A joined option without argument is reported.
    control_warning_option (OPT_Wlarger_than_eq, DIAG_ERROR, "", true,
                            UNKNOWN_LOCATION, C_PROPER, &test_handlers,
                            &global_options, &global_options_set, global_dc);
    // The argument is checked before anything is set: this text has no valid unit, so there is an
    // error and no handler line.
    control_warning_option (OPT_Wlarger_than_eq, DIAG_ERROR, "9zz", true,
                            UNKNOWN_LOCATION, C_PROPER, &test_handlers,
                            &global_options, &global_options_set, global_dc);
    // 2 * 1000 bytes, as "kB" is the decimal unit. The handler line with "2kB" shows that a valid
    // argument is passed on as an ordinary option.
    control_warning_option (OPT_Wlarger_than_eq, DIAG_WARNING, "2kB", true,
                            UNKNOWN_LOCATION, C_PROPER, &test_handlers,
                            &global_options, &global_options_set, global_dc);
    fprintf (stderr, "%lld\n",
             (long long) *static_cast<int64_t *> (
               option_flag_var (OPT_Wlarger_than_eq, &global_options)));
    // Without imply only the classification changes.
    control_warning_option (OPT_Wunused, DIAG_IGNORED, nullptr, false,
                            UNKNOWN_LOCATION, C_PROPER, &test_handlers,
                            &global_options, &global_options_set, global_dc);
    // No handler line comes before this number, which is how the output shows that the warning was
    // reclassified without being switched on.
    fprintf (stderr, "%d\n",
             global_dc->classifier.m_classify_diagnostic[OPT_Wunused]);
  });
  EXPECT_EQ (out, "handler -Wcomment\n" + std::to_string (DIAG_ERROR)
                    + " 1 1\n"
                    "[zaf: error: missing argument to '-Wlarger-than='\n]\n"
                    "[zaf: error: argument to '-Wlarger-than=' should be a "
                    "non-negative integer optionally followed by a size "
                    "unit\n]\n"
                    "handler -Wlarger-than=2kB\n"
                    "2000\n"
                    + std::to_string (DIAG_IGNORED) + "\n");
}

void
parse_and_wrap ()
{
  // An obstack of its own, separate from the one used for options, so that releasing it at the end
  // affects nothing else.
  xobstack ob = {};
  xobstack_begin (&ob);
  int count = -1;
  // The parser sees 'it'\''s': the quote closes, an escaped quote stands outside, and a new quoted
  // part opens, all within one word, "it's". The final pair of quotes is an empty word and must
  // not be dropped.
  char **words = parse_options_from_collect_zaf_options (
    "'-c' 'a b' 'it'\\''s' ''", &ob, &count);
  // ASSERT, since the indexing below is valid only if four words were found.
  ASSERT_EQ (count, 4);
  EXPECT_STREQ (words[0], "-c");
  EXPECT_STREQ (words[1], "a b");
  EXPECT_STREQ (words[2], "it's");
  EXPECT_STREQ (words[3], "");
  // The array ends with a null that is not part of the count.
  EXPECT_EQ (words[4], nullptr);

  // Puts '-Xassembler' in front of each word and keeps the quotes. The text is left growing on the
  // obstack without an end, so the caller has to add the terminator before finishing it.
  wrap_as_xassembler_options ("'-a' 'b'", &ob);
  xobstack_1grow (&ob, '\0');
  EXPECT_STREQ (static_cast<char *> (xobstack_finish (&ob)),
                " '-Xassembler' '-a' '-Xassembler' 'b'");
  // Releases the words and the wrapped text together; neither may be used after this.
  xobstack_release (&ob);
}

TEST (collect_options, parse_and_wrap)
{
  parse_and_wrap ();
}

TEST (collect_options, unclosed_quote_is_fatal)
{
  // The statement runs in a child that must exit with status 1. The message is a regular
  // expression searched for in standard error, so its dots match any character. The program name
  // is set first because the message begins with it.
  EXPECT_EXIT (
    {
      progname = "zaf";
      global_dc->initialize (0);
      xobstack ob = {};
      xobstack_begin (&ob);
      int count;
      parse_options_from_collect_zaf_options ("'-c' 'open", &ob, &count);
    },
    ::testing::ExitedWithCode (1),
    "zaf: fatal error: malformed 'COLLECT_ZAF_OPTIONS'\n"
    "compilation terminated.\n");
}

} // namespace
