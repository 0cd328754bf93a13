// The common option handler: under the driver's option class it changes
// only the colour, hyperlink, text-art and bug-report settings, the option
// state of the sanitizer and debug options and the "--help=" list; under a
// C-language class the "-Werror=" reclassifications, the diagnostic
// settings, the dump letters, the comma-list splitter and the option-state
// effects with their reports.  Each case runs in a child process with fresh
// records and context; its standard error is compared whole.

#include "opts-common-handler.h"

#include "common/common-target.h"
#include "diagnostic-show-locus.h"
#include "diagnostic.h"
#include "input.h"
#include "opts-structured.h"
#include "opts.h"
#include "pretty-print.h"
#include "vec.h"

#include "../test-support.h"
#include "../decoded-words.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Feeds options to common_handle_option and compares the resulting state and messages as text.
// run_child forks, sets up the diagnostic context and the option records, runs a case and returns
// the child's standard error, so a case prints the state it wants checked and leaves nothing
// behind for the next. dispatch decodes words and passes them through the handler table, where the
// mask decides which rows get through; handle skips the decoding and calls the handler directly.
// Two tests do without run_child for some or all of their checks: the comma-list splitter and the
// context checks of the target handler.
const unsigned int DRIVER = OPTCLASS_DRIVER;
// 0x8 is language bit 3. The common and target bits are there so that the rows of both handlers in
// the table below are accepted.
const unsigned int C_PROPER = 0x8 | OPTCLASS_COMMON | OPTCLASS_TARGET;

bool
on_unknown (const cl_decoded_option *)
{
  // True leaves the option unclaimed, so the usual error for an unrecognized option is still
  // reported, as the "-fbogus" case shows.
  return true;
}

void
on_wrong_language (const cl_decoded_option *decoded, unsigned int)
{
  // Prints the word as it was typed, which lets a test see from the text alone which options were
  // turned away and in which order.
  fprintf (stderr, "wrong-language %s\n", decoded->typed_text);
}

// The common and target handlers, as the driver installs them.
const cl_option_handlers handlers
  = { on_unknown, on_wrong_language, nullptr, 2,
      { { common_handle_option, OPTCLASS_COMMON },
        { target_handle_option, OPTCLASS_TARGET }, {} } };

// Runs FN in a child with the context and the option records set up;
// returns what it wrote to standard error.
std::string
run_child (const std::function<void ()> &fn)
{
  child_outcome o = run_forked_collecting_stderr ([&] {
    progname = "zaf";
    // The context keeps one classification for each option, which kind_of later indexes by option
    // code, so it has to be told the number of options before anything is dispatched.
    global_dc->initialize (cl_options_count);
    // Starts without colour, so the expected messages hold no escape sequences unless a case turns
    // colour on itself.
    global_dc->color_init (0);
    // A forked child inherits the obstack if the parent has already begun it, as the last target
    // handler test does; the check keeps it from being begun twice.
    if (!xobstack_begun (&opts_obstack))
      init_opts_obstack ();
    init_options_struct (&global_options, &global_options_set);
    fn ();
  });
  // A child that crashes or exits early fails here with its output shown, apart from the
  // comparison that the caller makes.
  EXPECT_EQ (o.status, 0) << o.err;
  return o.err;
}

// Decodes WORDS with MASK and dispatches every option to the handlers.
void
dispatch (const std::vector<const char *> &words, unsigned int mask)
{
  dispatch_words ("zaf", words, mask, &global_options, &global_options_set,
                  &handlers, global_dc);
}

// Hands the option CODE straight to the common handler, as dispatch does
// after its store.
bool
handle (size_t code, const char *arg, int64_t value, unsigned int mask)
{
  cl_decoded_option decoded;
  // Builds the decoded form that the handler expects without going through the command line. No
  // store into the option's variable takes place on this path, so what a test sees change was
  // changed by the handler.
  generate_option (code, arg, value, mask, &decoded);
  return common_handle_option (&global_options, &global_options_set,
                               &decoded, mask, 0, UNKNOWN_LOCATION, &handlers,
                               global_dc, nullptr);
}

int &
int_var (int code)
{
  // Gives a reference into the live record. The option must have a variable, as option_flag_var is
  // null otherwise, and that variable must be an int; string options go through text_var.
  return *static_cast<int *> (option_flag_var (code, &global_options));
}

const char *&
text_var (int code)
{
  return *static_cast<const char **> (option_flag_var (code, &global_options));
}

// The settings "-ffast-math" and "-fno-fast-math" change, one digit each.
std::string
fast_math_settings ()
{
  // The digits follow the order of the list. "-ffast-math" gives 11000111001: the first two are
  // on, the errno, trapping and signed-zero flags are off, the next three are on, the two after
  // them stay off and the last is on.
  std::string s;
  for (int code : { OPT_funsafe_math_optimizations, OPT_ffinite_math_only,
                    OPT_fmath_errno, OPT_ftrapping_math, OPT_fsigned_zeros,
                    OPT_fassociative_math, OPT_freciprocal_math,
                    OPT_fexcess_precision_eq, OPT_fsignaling_nans,
                    OPT_frounding_math, OPT_fcx_limited_range })
    s += std::to_string (int_var (code));
  return s;
}

// The kind CODE is reclassified to: "error", "warning" or "-".
const char *
kind_of (int code)
{
  switch (global_dc->classifier.m_classify_diagnostic[code])
    {
    case DIAG_ERROR:
      return "error";
    case DIAG_WARNING:
      return "warning";
    case DIAG_UNSPECIFIED:
      return "-";
    default:
      // A kind not handled above turns into a text that no case expects, so an unforeseen
      // classification fails the comparison.
      return "?";
    }
}

// The settings of the context that the handler may write.
std::vector<long>
context_settings (const diagnostic_context &dc)
{
  // Puts flags, enumerations and counts into one list of long values, so that a single comparison
  // covers them all. A setting that is not listed here can change unnoticed, so one newly written
  // by the handler belongs in the list.
  return { dc.all_warnings_are_errors, dc.stop_at_first_error,
           dc.suppress_warnings, dc.warnings_in_system_headers,
           dc.error_limit, dc.pedantic_as_errors, dc.abort_instead_of_exit,
           dc.print_column, dc.print_cwe, dc.print_rules, dc.path_style,
           dc.print_path_depths, dc.print_option_name,
           dc.bug_report_requested, dc.extra_output, dc.column_measure,
           dc.first_column_number, dc.tab_stop, dc.source_escape_style,
           dc.source_printing_options.enabled,
           dc.source_printing_options.show_labels_p,
           dc.source_printing_options.show_line_numbers_p,
           dc.source_printing_options.min_margin_width,
           dc.source_printing_options.max_width,
           dc.output_printer->prefixing_rule,
           dc.output_printer->line_cutoff };
}

// ---- The driver's option class ---------------------------------------------

TEST (common_handler_driver, help_version_and_warning_options_change_nothing)
{
  std::string err = run_child ([] {
    struct
    {
      size_t code;
      const char *arg;
      int64_t value;
    } cases[] = {
      { OPT__help, nullptr, 1 },
      { OPT__target_help, nullptr, 1 },
      { OPT__version, nullptr, 1 },
      { OPT_Werror_eq, "unused-variable", 1 },
      { OPT_Werror_eq, "unused-varible", 0 },
      { OPT_Wattributes_eq, "ns::a,", 0 },
      { OPT_Wattributes_eq, "ns::a", 1 },
    };
    for (const auto &c : cases)
      {
        // The snapshots are taken with memcpy rather than by assignment, because they are compared
        // with memcmp: a byte copy carries the padding along too, so only a real change can make
        // the records differ.
        zaf_options before, before_set;
        memcpy (&before, &global_options, sizeof before);
        memcpy (&before_set, &global_options_set, sizeof before_set);
        std::vector<long> settings = context_settings (*global_dc);
        // The misspelt "unused-varible" is accepted in silence here, as the expected lines show;
        // under C_PROPER the same name draws an error with a suggestion.
        bool ok = handle (c.code, c.arg, c.value, DRIVER);
        // Prints five flags after the option: the handler's answer, both records unchanged, the
        // context unchanged and the warning not reclassified. A line with five ones means accepted
        // without effect.
        fprintf (stderr, "%s %d %d %d %d %d\n", cl_options[c.code].option_text,
                 ok, memcmp (&before, &global_options, sizeof before) == 0,
                 memcmp (&before_set, &global_options_set, sizeof before) == 0,
                 settings == context_settings (*global_dc),
                 strcmp (kind_of (OPT_Wunused_variable), "-") == 0);
      }
    fprintf (stderr, "help arguments %u\n", help_option_arguments.length ());
  });
  EXPECT_EQ (err, "--help 1 1 1 1 1\n"
                  "--target-help 1 1 1 1 1\n"
                  "--version 1 1 1 1 1\n"
                  "-Werror= 1 1 1 1 1\n"
                  "-Werror= 1 1 1 1 1\n"
                  "-Wattributes= 1 1 1 1 1\n"
                  "-Wattributes= 1 1 1 1 1\n"
                  "help arguments 0\n");
}

TEST (common_handler_driver, help_eq_is_collected)
{
  std::string err = run_child ([] {
    dispatch ({ "--help=warnings", "--help=target,^joined" }, DRIVER);
    // The two uses are gathered in the order given and each argument is kept whole: the comma in
    // "target,^joined" is not split at this stage.
    fprintf (stderr, "%u %s %s %d\n", help_option_arguments.length (),
             help_option_arguments[0], help_option_arguments[1],
             global_options.exit_after_options);
  });
  EXPECT_EQ (err, "2 warnings target,^joined 1\n");
}

TEST (common_handler_driver, only_driver_rows_reach_the_handler)
{
  // The diagnostic options without the driver bit are foreign to the
  // driver: they go to the wrong-language callback and leave the context
  // alone, while the driver rows take effect.
  std::string err = run_child ([] {
    // Taken before the first dispatch, so the comparison below covers all six foreign options at
    // once.
    std::vector<long> settings = context_settings (*global_dc);
    dispatch ({ "-Werror", "-w", "-Wfatal-errors", "-fmax-errors=3",
                "-fmessage-length=40", "-Werror=unused-variable" },
              DRIVER);
    fprintf (stderr, "unchanged %d %d\n",
             settings == context_settings (*global_dc),
             strcmp (kind_of (OPT_Wunused_variable), "-") == 0);
    // The same context then gets rows that do have the driver bit. The record ends with 0x3 for
    // the sanitizer, while the record of what was set marks only 0x1.
    dispatch ({ "-freport-bug", "-fdiagnostics-text-art-charset=ascii",
                "-fsanitize=address", "-g3" },
              DRIVER);
    fprintf (stderr, "bug %d sanitize %#x set %#x level %d\n",
             global_dc->bug_report_requested, global_options.flag_sanitize,
             global_options_set.flag_sanitize,
             global_options.debug_info_level);
  });
  EXPECT_EQ (err, "wrong-language -Werror\n"
                  "wrong-language -w\n"
                  "wrong-language -Wfatal-errors\n"
                  "wrong-language -fmax-errors=3\n"
                  "wrong-language -fmessage-length=40\n"
                  "wrong-language -Werror=unused-variable\n"
                  "unchanged 1 1\n"
                  "bug 1 sanitize 0x3 set 0x1 level 3\n");
}

TEST (common_handler_driver, every_driver_row_is_accepted)
{
  std::string err = run_child ([] {
    // Only the final report line is expected, so a message from one of these rows fails the test.
    // "-o", "-dumpbase", "-dumpbase-ext" and "-dumpdir" take the following word as their argument.
    dispatch ({ "--completion=-f", "-fmultiflags", "-foffload-options=-O2",
                "-fsanitize-address-use-after-scope", "-fsanitize-trap",
                "-fsanitize-trap=undefined", "-fuse-ld=lld", "-fuse-ld=mold",
                "-fuse-ld=vembo", "-fuse-ld=jurn", "-gcodeview", "-gdwarf-4",
                "-gtovix", "-gz", "-gz=zlib", "-o", "x.o", "-v",
                "-dumpbase", "b", "-dumpbase-ext", ".c", "-dumpdir", "d/",
                "-fcompare-debug=-g", "-fcompare-debug-second", "-fhardened",
                "-gsplit-dwarf", "-gstrict-dwarf", "-gtoggle",
                "-fdiagnostics-urls=never" },
              DRIVER);
    fprintf (stderr, "dwarf %d symbols %u\n", int_var (OPT_gdwarf_),
             global_options.write_symbols);
  });
  EXPECT_EQ (err, "dwarf 4 symbols 2\n");
}

TEST (common_handler_driver, diagnostics_color_colours_the_drivers_messages)
{
  struct
  {
    const char *word;
    const char *expected;
  } cases[] = {
    { "-fdiagnostics-color=always",
      "\033[01m\033[Kzaf:\033[m\033[K \033[01;31m\033[Kerror: \033[m\033[K"
      "unrecognized command-line option '\033[01m\033[K-fbogus\033[m\033[K'\n" },
    { "-fdiagnostics-color=never",
      "zaf: error: unrecognized command-line option '-fbogus'\n" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.word);
      const char *word = c.word;
      // The unknown word comes before the colour option, and its message is nevertheless coloured,
      // so the report must come out only after the colour setting has taken effect.
      std::string err
        = run_child ([word] { dispatch ({ "-fbogus", word }, DRIVER); });
      EXPECT_EQ (err, c.expected);
    }
}

// ---- A C-language option class -----------------------------------------------

TEST (common_handler_c, werror_eq)
{
  struct
  {
    // All words of a case are dispatched together, so a later "-Wno-error=" acts on what an
    // earlier "-Werror=" left behind.
    std::vector<const char *> words;
    const char *expected;
  } cases[] = {
    { { "-Werror=unused-variable" }, "unused-variable error set 1 value 1\n" },
    { { "-Werror=unused-variable", "-Wno-error=unused-variable" },
      "unused-variable warning set 1 value 1\n" },
    { { "-Werror=unused-varible" },
      "zaf: error: '-Werror=unused-varible': no option '-Wunused-varible'; "
      "did you mean '-Wunused-variable'?\n"
      "unused-variable - set 0 value 0\n" },
    { { "-Wno-error=unused-varible" },
      "zaf: error: '-Wno-error=unused-varible': no option "
      "'-Wunused-varible'; did you mean '-Wunused-variable'?\n"
      "unused-variable - set 0 value 0\n" },
    { { "-Werror=qqqqqqqqqqqqqqq" },
      "zaf: error: '-Werror=qqqqqqqqqqqqqqq': no option "
      "'-Wqqqqqqqqqqqqqqq'\n"
      "unused-variable - set 0 value 0\n" },
    { { "-Werror=fatal-errors" },
      "zaf: error: '-Werror=fatal-errors': '-Wfatal-errors' is not an "
      "option that controls warnings\n"
      "unused-variable - set 0 value 0\n" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.words[0]);
      std::vector<const char *> words = c.words;
      std::string err = run_child ([words] {
        dispatch (words, C_PROPER);
        // Shows three things side by side: the classification, the mark that the option was set,
        // and its value. After "-Wno-error=unused-variable" the kind falls back to warning, but
        // the warning stays enabled: set 1, value 1. A rejected name leaves all three untouched.
        fprintf (stderr, "unused-variable %s set %d value %d\n",
                 kind_of (OPT_Wunused_variable),
                 *static_cast<int *> (option_flag_var (OPT_Wunused_variable,
                                                       &global_options_set)),
                 int_var (OPT_Wunused_variable));
      });
      EXPECT_EQ (err, c.expected);
    }

  // A joined warning gets the rest of the name as its argument.
  std::string err = run_child ([] {
    // The name is matched up to "format=", so the classification lands on that option and "2"
    // becomes its value.
    dispatch ({ "-Werror=format=2" }, C_PROPER);
    fprintf (stderr, "format %s %d\n", kind_of (OPT_Wformat_eq),
             int_var (OPT_Wformat_eq));
  });
  EXPECT_EQ (err, "format error 2\n");
}

TEST (common_handler_c, diagnostic_settings)
{
  struct
  {
    std::vector<const char *> words;
    // Called inside the child after the dispatch, because the parent's own context never sees the
    // options.
    std::function<long ()> read;
    long expected;
  } cases[] = {
    { { "-Werror" }, [] { return global_dc->all_warnings_are_errors; }, 1 },
    { { "-Werror", "-Wno-error" },
      [] { return global_dc->all_warnings_are_errors; }, 0 },
    { { "-Wfatal-errors" }, [] { return global_dc->stop_at_first_error; }, 1 },
    { { "-Wsystem-headers" },
      [] { return global_dc->warnings_in_system_headers; }, 1 },
    { { "-w" }, [] { return global_dc->suppress_warnings; }, 1 },
    { { "-pedantic-errors" },
      [] {
        // Packs two results into one number: the tens digit is the context flag and the units
        // digit tells whether "-Wpedantic" became an error. The expected 11 needs both.
        return global_dc->pedantic_as_errors * 10
               + (strcmp (kind_of (OPT_Wpedantic), "error") == 0);
      },
      11 },
    { { "-fdiagnostics-urls=always" },
      [] { return global_dc->output_printer->url_format != URL_FORMAT_NONE; },
      1 },
    { { "-fdiagnostics-text-art-charset=ascii" },
      [] { return global_dc->diagram_theme != nullptr; }, 1 },
    { { "-fdiagnostics-text-art-charset=none" },
      [] { return global_dc->diagram_theme != nullptr; }, 0 },
    { { "-fno-diagnostics-show-caret" },
      [] { return global_dc->source_printing_options.enabled; }, 0 },
    { { "-fno-diagnostics-show-labels" },
      [] { return global_dc->source_printing_options.show_labels_p; }, 0 },
    { { "-fdiagnostics-show-line-numbers" },
      [] { return global_dc->source_printing_options.show_line_numbers_p; },
      1 },
    { { "-fdiagnostics-minimum-margin-width=7" },
      [] { return global_dc->source_printing_options.min_margin_width; }, 7 },
    { { "-fdiagnostics-show-location=every-line" },
      [] { return (long) global_dc->output_printer->prefixing_rule; }, 2 },
    { { "-fno-diagnostics-show-option" },
      [] { return global_dc->print_option_name; }, 0 },
    { { "-fno-diagnostics-show-cwe" }, [] { return global_dc->print_cwe; }, 0 },
    { { "-fno-diagnostics-show-rules" },
      [] { return global_dc->print_rules; }, 0 },
    { { "-fdiagnostics-show-path-depths" },
      [] { return global_dc->print_path_depths; }, 1 },
    { { "-fdiagnostics-path-format=separate-events" },
      [] { return global_dc->path_style; }, 1 },
    { { "-fdiagnostics-parseable-fixits" },
      [] { return global_dc->extra_output; }, 1 },
    { { "-fdiagnostics-column-unit=byte" },
      [] { return global_dc->column_measure; }, 1 },
    { { "-fdiagnostics-column-origin=0" },
      [] { return global_dc->first_column_number; }, 0 },
    { { "-fdiagnostics-escape-format=bytes" },
      [] { return global_dc->source_escape_style; }, 1 },
    { { "-fno-show-column" }, [] { return global_dc->print_column; }, 0 },
    { { "-fmax-errors=5" }, [] { return global_dc->error_limit; }, 5 },
    // A number too large for the int setting means as much as it holds.
    { { "-fmax-errors=99999999999" }, [] { return global_dc->error_limit; },
      2147483647 },
    { { "-fmessage-length=40" },
      [] {
        // Packs the cutoff and the source width into one number: for "-fmessage-length=40" it is
        // 40 * 1000 + 39 = 40039, as quoted source gets one column less than the messages.
        return global_dc->output_printer->line_cutoff * 1000
               + global_dc->source_printing_options.max_width;
      },
      40039 },
    { { "-ftabstop=100" }, [] { return global_dc->tab_stop; }, 100 },
    { { "-ftabstop=4", "-ftabstop=0" }, [] { return global_dc->tab_stop; }, 4 },
    { { "-ftabstop=4", "-ftabstop=101" }, [] { return global_dc->tab_stop; },
      4 },
    { { "-freport-bug" }, [] { return global_dc->bug_report_requested; }, 1 },
  };
  // Some cases give an option twice to show that a bad value is ignored: after "-ftabstop=4"
  // neither 0 nor 101 changes the setting, while 100 is still taken.
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.words.back ());
      std::vector<const char *> words = c.words;
      std::function<long ()> read = c.read;
      std::string err = run_child ([words, read] {
        dispatch (words, C_PROPER);
        fprintf (stderr, "%ld\n", read ());
      });
      // The whole of standard error is compared, so the case also proves that no message was
      // printed, not even for a tab stop out of range.
      EXPECT_EQ (err, std::to_string (c.expected) + "\n");
    }
}

TEST (common_handler_c, dump_letters)
{
  std::string err = run_child ([] {
    struct rlimit limit = { 0, RLIM_INFINITY };
    getrlimit (RLIMIT_CORE, &limit);
    // Lowers the soft limit on core files and, two steps below, ignores SIGABRT, so that the child
    // starts from the opposite of what "-dH" has to bring about. Otherwise the checks could pass
    // on inherited settings.
    limit.rlim_cur = 0;
    setrlimit (RLIMIT_CORE, &limit);
    signal (SIGABRT, SIG_IGN);
    dispatch ({ "-dHx" }, C_PROPER);
    // Reads the limit and the signal action back from the system rather than from the records,
    // since this effect of the option lies in the process itself.
    getrlimit (RLIMIT_CORE, &limit);
    struct sigaction action;
    sigaction (SIGABRT, nullptr, &action);
    // The first value is 1 when the soft limit has been raised to the hard one, whatever that is
    // on the machine. The actual number is left out because it differs between systems.
    fprintf (stderr, "core %d abort %d default %d rtl %d\n",
             limit.rlim_cur == limit.rlim_max,
             global_dc->abort_instead_of_exit, action.sa_handler == SIG_DFL,
             global_options.rtl_dump_and_exit);
  });
  EXPECT_EQ (err, "core 1 abort 1 default 1 rtl 1\n");

  err = run_child ([] {
    // Z is unknown and draws a warning, but the word is not given up and four flags come out as 1.
    // D, I, M, N and U pass without a message. With neither H nor x in the word, the last flag
    // stays 0.
    dispatch ({ "-dApZPaDIMNU" }, C_PROPER);
    fprintf (stderr, "%d %d %d %d %d\n", global_options.flag_debug_asm,
             global_options.flag_print_asm_name,
             global_options.flag_dump_rtl_in_asm,
             global_options.flag_dump_all_passed,
             global_options.rtl_dump_and_exit);
  });
  EXPECT_EQ (err, "zaf: warning: unrecognized zaf debugging option: Z\n"
                  "1 1 1 1 0\n");
}

TEST (common_handler_c, comma_list_splitter)
{
  // The splitting rules show in the cases. A backslash before a comma keeps the comma in the item.
  // The first character after a separator is taken as it is, so "a,,b" gives "a" and ",b", and
  // "a,\\,b" gives a lone backslash as its second item. A trailing comma adds no empty item, an
  // empty text gives an empty list, and a backslash at the end is kept.
  struct
  {
    const char *arg;
    std::vector<std::string> items;
  } cases[] = {
    { "a,b", { "a", "b" } },
    { "a\\,b", { "a,b" } },
    { "a,,b", { "a", ",b" } },
    { ",a", { "", "a" } },
    { "a,", { "a" } },
    { ",", { "" } },
    { "a,\\,b", { "a", "\\", "b" } },
    { "", {} },
    { "x\\", { "x\\" } },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.arg);
      // A heap copy of exactly the text's length, so that a read past its
      // end is caught by the address checker.
      char *arg = strdup (c.arg);
      // Starts as null: the splitter creates the list on first use and appends to it on later
      // calls.
      vec<const char *> *list = nullptr;
      append_comma_list (&list, arg);
      // The argument is freed before the items are read, so the list must own its text and may not
      // point into the argument.
      free (arg);
      ASSERT_NE (list, nullptr);
      std::vector<std::string> got (list->begin (), list->end ());
      EXPECT_EQ (got, c.items);
      // The first item starts the copy the items point into.
      if (list->length ())
        free (const_cast<char *> ((*list)[0]));
      // Releases the storage of the elements first and then the list object itself, which came
      // from the splitter and is freed as a plain heap block.
      list->release ();
      free (list);
    }

  // Later arguments append to the same list, in command-line order.
  std::string err = run_child ([] {
    dispatch ({ "-finstrument-functions-exclude-file-list=a,b",
                "-finstrument-functions-exclude-file-list=c\\,d",
                "-finstrument-functions-exclude-function-list=f," },
              C_PROPER);
    // Goes to a third list. The loop below dereferences all three, so each of them must have been
    // created by at least one of these options.
    dispatch ({ "-Wno-attributes=vendor::x,vendor::y" }, C_PROPER);
    for (const vec<const char *> *v :
         { global_options.flag_instrument_functions_exclude_files,
           global_options.flag_instrument_functions_exclude_functions,
           global_options.flag_ignored_attributes })
      {
        for (const char *item : *v)
          fprintf (stderr, "[%s]", item);
        fprintf (stderr, "\n");
      }
    // Both words are refused: one for its trailing comma, the other because the positive form
    // takes no arguments. The length printed next is still 2, so not even "vendor::z" was added
    // before the error.
    dispatch ({ "-Wno-attributes=vendor::z,", "-Wattributes=vendor::w" },
              C_PROPER);
    fprintf (stderr, "%u\n", global_options.flag_ignored_attributes->length ());
  });
  EXPECT_EQ (err, "[a][b][c,d]\n"
                  "[f]\n"
                  "[vendor::x][vendor::y]\n"
                  "zaf: error: trailing ',' in arguments for "
                  "'-Wno-attributes='\n"
                  "zaf: error: arguments ignored for '-Wattributes='; use "
                  "'-Wno-attributes=' instead\n"
                  "2\n");
}

TEST (common_handler_c, option_state_reports)
{
  struct
  {
    std::vector<const char *> words;
    // The complete text expected on standard error; an empty one means that the words are accepted
    // in silence. "-flto=" takes a number however many digits it has, but not an unknown word, and
    // 32 is refused as a structure alignment although it is a power of two.
    const char *expected;
  } cases[] = {
    { { "-fpack-struct=0" },
      "zaf: error: structure alignment must be a small power of two, not 0\n" },
    { { "-fpack-struct=3" },
      "zaf: error: structure alignment must be a small power of two, not 3\n" },
    { { "-fpack-struct=32" },
      "zaf: error: structure alignment must be a small power of two, not "
      "32\n" },
    { { "-gdwarf-6" }, "zaf: error: dwarf version 6 is not supported\n" },
    { { "-gdwarf3" },
      "zaf: error: '-gdwarf3' is ambiguous; use '-gdwarf-3' for DWARF "
      "version or '-gdwarf' '-g3' for debug level\n" },
    { { "-fstack-check=sideways" },
      "zaf: warning: unknown stack check parameter 'sideways'\n" },
    { { "-flto=many" },
      "zaf: error: unrecognized argument to '-flto=' option: 'many'\n" },
    { { "-flto=jobserver", "-flto=auto", "-flto=none", "-flto=4",
        "-flto=99999999999999999999999" },
      "" },
    { { "-foffload-abi=lp64" },
      "zaf: error: '-foffload-abi' option can be specified only for offload "
      "compiler\n" },
    { { "-fcallgraph-info=su,xx" },
      "zaf: error: unrecognized command-line option "
      "'-fcallgraph-info=su,xx'\n" },
    // An empty item is no known item either.
    { { "-fcallgraph-info=su,,da" },
      "zaf: error: unrecognized command-line option "
      "'-fcallgraph-info=su,,da'\n" },
    { { "-fcallgraph-info=su," },
      "zaf: error: unrecognized command-line option "
      "'-fcallgraph-info=su,'\n" },
    { { "-fcallgraph-info=,da" },
      "zaf: error: unrecognized command-line option "
      "'-fcallgraph-info=,da'\n" },
    { { "-fsched-verbose=2" },
      "zaf: error: unrecognized command-line option '-fsched-verbose=2'\n" },
    { { "-frandom-seed" },
      "zaf: error: unrecognized command-line option '-frandom-seed'\n" },
    { { "-fno-random-seed", "-fno-stack-limit" }, "" },
    { { "-fstack-limit" },
      "zaf: error: unrecognized command-line option '-fstack-limit'\n" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.words[0]);
      std::vector<const char *> words = c.words;
      EXPECT_EQ (run_child ([words] { dispatch (words, C_PROPER); }),
                 c.expected);
    }
}

TEST (common_handler_c, option_state_effects)
{
  struct
  {
    std::vector<const char *> words;
    // Runs in the child after the dispatch and turns the state into a text. Where it joins several
    // numbers without a space, each digit is one flag in the order in which the calls are written.
    std::function<std::string ()> read;
    const char *expected;
  } cases[] = {
    { { "-fpack-struct=16" },
      [] { return std::to_string (global_options.initial_max_fld_align); },
      "16" },
    { { "-gdwarf-6" },
      [] {
        // Version 6 is reported as unsupported, yet the option still takes effect: the kind of
        // symbols becomes 2 and the version 6. "-gdwarf3" differs, as its error leaves the kind of
        // symbols at 0.
        return std::to_string (global_options.write_symbols) + " "
               + std::to_string (int_var (OPT_gdwarf_));
      },
      "2 6" },
    { { "-gdwarf3" },
      [] { return std::to_string (global_options.write_symbols); }, "0" },
    { { "-gdwarf-4", "-gdwarf" },
      [] {
        // A plain "-gdwarf" after "-gdwarf-4" keeps the version chosen earlier.
        return std::to_string (global_options.write_symbols) + " "
               + std::to_string (int_var (OPT_gdwarf_));
      },
      "2 4" },
    { { "-fstack-check=specific" },
      [] { return std::to_string (global_options.flag_stack_check); }, "1" },
    { { "-fstack-check=generic" },
      [] { return std::to_string (global_options.flag_stack_check); }, "1" },
    { { "-fstack-check=generic", "-fstack-check=no" },
      [] { return std::to_string (global_options.flag_stack_check); }, "0" },
    { { "-fcallgraph-info=su,da" },
      [] {
        // The items are bits that add up: "su" is 2 and "da" is 4, so both give 6. Only "su" turns
        // on the stack usage flag.
        return std::to_string (int_var (OPT_fcallgraph_info)) + " "
               + std::to_string (global_options.flag_stack_usage_info);
      },
      "6 1" },
    { { "-fcallgraph-info=su,xx" },
      [] {
        // The unknown "xx" is an error, but the "su" read before it stays in force, hence 2 and 1.
        return std::to_string (int_var (OPT_fcallgraph_info)) + " "
               + std::to_string (global_options.flag_stack_usage_info);
      },
      "2 1" },
    { { "-fcallgraph-info=da" },
      [] {
        return std::to_string (int_var (OPT_fcallgraph_info)) + " "
               + std::to_string (global_options.flag_stack_usage_info);
      },
      "4 0" },
    { { "-ffast-math" },
      fast_math_settings,
      "11000111001" },
    { { "-fno-fast-math" },
      fast_math_settings,
      "00111000000" },
    { { "-finline-limit=101", "--param=max-inline-insns-auto=7" },
      [] {
        // The limit is halved in whole numbers, 101 / 2 = 50, for the single-function parameter.
        // The other parameter holds the 7 that its own option gave it.
        return std::to_string (int_var (OPT__param_eq_max_inline_insns_single_eq))
               + " "
               + std::to_string (int_var (OPT__param_eq_max_inline_insns_auto_eq));
      },
      "50 7" },
    { { "-fipa-icf" },
      [] {
        return std::to_string (int_var (OPT_fipa_icf_functions))
               + std::to_string (int_var (OPT_fipa_icf_variables));
      },
      "11" },
    { { "-flto", "-fno-lto" },
      [] { return std::string (text_var (OPT_flto_eq) ? "text" : "null"); },
      "null" },
    { { "-flto" },
      [] { return std::string ("[") + text_var (OPT_flto_eq) + "]"; }, "[]" },
    { { "-fprofile-use=dir" },
      [] {
        // The argument names the profile directory and the option switches on the three flags. The
        // cost model starts at 0 in the initial record, so the -1 shows that the option changed
        // that as well.
        return std::string (text_var (OPT_fprofile_dir_eq)) + " "
               + std::to_string (int_var (OPT_fprofile_use))
               + std::to_string (int_var (OPT_fbranch_probabilities))
               + std::to_string (int_var (OPT_fprofile_reorder_functions))
               + " " + std::to_string (int_var (OPT_fvect_cost_model_eq));
      },
      "dir 111 -1" },
    { { "-fvect-cost-model=cheap", "-fno-profile-use" },
      [] {
        // Reads as "-2" followed by "0": the cost model chosen by the user stays, and the branch
        // probabilities are off.
        return std::to_string (int_var (OPT_fvect_cost_model_eq))
               + std::to_string (int_var (OPT_fbranch_probabilities));
      },
      "-20" },
    { { "-fprofile-generate=out" },
      [] {
        return std::string (text_var (OPT_fprofile_dir_eq)) + " "
               + std::to_string (int_var (OPT_fprofile_arcs))
               + std::to_string (int_var (OPT_fprofile_values));
      },
      "out 11" },
    { { "-fauto-profile=prof" },
      [] {
        return std::string (text_var (OPT_fauto_profile_eq)) + " "
               + std::to_string (int_var (OPT_fauto_profile))
               + std::to_string (int_var (OPT_fprofile_correction));
      },
      "prof 11" },
    { { "-fprofile-info-section" },
      [] { return std::string (text_var (OPT_fprofile_info_section_eq)); },
      ".vumtal_info" },
    { { "-fsanitize=kernel-address" },
      [] {
        // The first number comes from the record of what was set. The two parameters are then
        // printed as "00", both turned off for the kernel variant.
        return std::to_string (global_options_set.flag_sanitize) + " "
               + std::to_string (int_var (OPT__param_eq_asan_globals_eq))
               + std::to_string (int_var (OPT__param_eq_asan_stack_eq));
      },
      "1 00" },
    { { "-fsanitize-recover", "-fno-sanitize-recover" },
      [] { return std::to_string (global_options.flag_sanitize_recover); },
      "0" },
    { { "-fsanitize-trap" },
      [] { return std::to_string (global_options.flag_sanitize_trap); },
      "67108832" },
    { { "-fsched-stalled-insns=0" },
      [] { return std::to_string (int_var (OPT_fsched_stalled_insns_eq)); },
      "-1" },
    { { "-fstack-usage" },
      [] { return std::to_string (global_options.flag_stack_usage_info); },
      "1" },
    { { "-Wstack-usage=100" },
      [] { return std::to_string (global_options.flag_stack_usage_info); },
      "1" },
    { { "-fwrapv", "-ftrapv" },
      [] {
        // The two options exclude each other and the last one wins, so the first digit falls back
        // to 0.
        return std::to_string (int_var (OPT_fwrapv))
               + std::to_string (int_var (OPT_ftrapv));
      },
      "01" },
    { { "-ftrapv", "-fno-strict-overflow" },
      [] {
        // "-fno-strict-overflow" turns on wrapping for integers and pointers and cancels the
        // earlier "-ftrapv", which gives 110.
        return std::to_string (int_var (OPT_fwrapv))
               + std::to_string (int_var (OPT_fwrapv_pointer))
               + std::to_string (int_var (OPT_ftrapv));
      },
      "110" },
    { { "-Wstrict-aliasing" },
      [] { return std::to_string (int_var (OPT_Wstrict_aliasing_eq)); }, "3" },
    { { "-Wstrict-overflow" },
      [] { return std::to_string (int_var (OPT_Wstrict_overflow_eq)); }, "2" },
    { { "-falign-loops=0" },
      [] {
        // A value of 0 switches the flag on but leaves the text of the list null, so code has to
        // check for null even when the flag is set.
        return std::to_string (int_var (OPT_falign_loops)) + " "
               + (*static_cast<void **> (
                    option_flag_var (OPT_falign_loops_eq, &global_options))
                    ? "list" : "null");
      },
      "1 null" },
    { { "-fcanon-prefix-map" },
      [] { return std::to_string (flag_canon_prefix_map); }, "1" },
    { { "-aux-info", "x.aux" },
      [] { return std::to_string (global_options.flag_gen_aux_info); }, "1" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.words[0]);
      std::vector<const char *> words = c.words;
      std::function<std::string ()> read = c.read;
      std::string err = run_child ([words, read] {
        dispatch (words, C_PROPER);
        fprintf (stderr, "=%s\n", read ().c_str ());
      });
      // Messages may come before the state, so only the text after the last "=" is compared; the
      // values read never contain that sign themselves. If none is found, npos + 1 wraps to 0 and
      // the whole output is compared, which then fails.
      std::string out = err.substr (err.rfind ('=') + 1);
      EXPECT_EQ (out, std::string (c.expected) + "\n") << err;
    }
}

// Incremented only in the children. The parent's copy stays 0, so each listing starts from 0 and
// an override count of 1 means exactly one call for that request.
int override_calls;

void
count_override ()
{
  override_calls++;
}

TEST (common_handler_c, help_requests_print_the_listings)
{
  // The listings go to standard output, here sent along with standard
  // error.
  auto listing = [] (const char *word) {
    return run_child ([word] {
      dup2 (2, 1);
      cl_decoded_option decoded;
      // The lookup takes the option without its first dash, so "--help" is passed as "-help".
      generate_option (find_opt (word + 1, C_PROPER), nullptr, 1, C_PROPER,
                       &decoded);
      // Called directly and not through handle, because this test has to pass its own override
      // hook.
      common_handle_option (&global_options, &global_options_set, &decoded,
                            C_PROPER, 0, UNKNOWN_LOCATION, &handlers,
                            global_dc, count_override);
      // Standard output is buffered here, while standard error is written at once. Without the
      // flush the "exit" line would land before the listing, and the checks on the tail of the
      // output would fail.
      fflush (stdout);
      fprintf (stderr, "exit %d override %d\n",
               global_options.exit_after_options, override_calls);
    });
  };

  std::string out = listing ("--target-help");
  EXPECT_NE (out.find ("The following options are target specific"),
             std::string::npos);
  EXPECT_NE (out.find ("-mmcu="), std::string::npos);
  EXPECT_EQ (out.find ("The following options control parameters"),
             std::string::npos);
  // Cuts from the last "exit" to the end, so that the same word in a help text does not matter,
  // and requires the status line to be the very last thing printed.
  EXPECT_EQ (out.substr (out.rfind ("exit")), "exit 1 override 1\n");

  out = listing ("--help");
  size_t last = 0;
  for (const char *heading :
       { "The following options control parameters",
         "The following options control compiler warning messages",
         "The following options control optimizations",
         "The following options are target specific",
         "The following options are language-independent" })
    {
      SCOPED_TRACE (heading);
      // Each search starts where the previous heading was found, which proves the order as well as
      // the presence. Once one is missing, the start becomes npos and the searches after it fail
      // too.
      size_t at = out.find (heading, last);
      EXPECT_NE (at, std::string::npos);
      last = at;
    }
  EXPECT_EQ (out.substr (out.rfind ("exit")), "exit 1 override 1\n");

  out = listing ("--version");
  // The output is compared whole: the handler only asks for an early exit and prints no version
  // text itself. The override hook is not called, unlike for the two help requests.
  EXPECT_EQ (out, "exit 1 override 0\n");
}

TEST (common_handler_c, target_options_reach_the_target_hook)
{
  std::string err = run_child ([] {
    // The word names only the size of double, yet the long double setting becomes 64 as well. That
    // shows the option went on to the second entry of the handler table and its target hook.
    dispatch ({ "-mdouble=64" }, C_PROPER);
    fprintf (stderr, "%d\n", int_var (OPT_mlong_double_eq));
  });
  EXPECT_EQ (err, "64\n");
}

TEST (common_handler_c, target_handler_checks_its_context_and_kind)
{
  // Needed because this test decodes an option in the test process itself, where run_child has not
  // set up the obstack.
  if (!xobstack_begun (&opts_obstack))
    init_opts_obstack ();
  cl_decoded_option decoded;
  generate_option (OPT_mdouble_eq, "64", 64, C_PROPER, &decoded);
  // A zeroed context that is not global_dc, which the target handler refuses.
  diagnostic_context other = {};
  EXPECT_DEATH (target_handle_option (&global_options, &global_options_set,
                                      &decoded, C_PROPER, 0, UNKNOWN_LOCATION,
                                      &handlers, &other, nullptr),
                "in target_handle_option, at .*opts.cc:363");
  // Passes the right context, so the first check holds and the second one stops on a kind other
  // than 0. The patterns also pin the places of the two checks in opts.cc, so moving them there
  // means adjusting both patterns.
  EXPECT_DEATH (target_handle_option (&global_options, &global_options_set,
                                      &decoded, C_PROPER, DIAG_ERROR,
                                      UNKNOWN_LOCATION, &handlers, global_dc,
                                      nullptr),
                "in target_handle_option, at .*opts.cc:364");
}

}  // namespace

// The source-quoting options, given on a command line of a compiler
// proper, shape the quoted source of a diagnostic at a real location.
TEST (common_handler_c, source_quoting_options_shape_the_quote)
{
  struct row
  {
    std::vector<const char *> words;
    const char *expected;
  } rows[] = {
    { {}, "q.c:1: error: no match\n" },
    { { "-fdiagnostics-show-caret", "-fshow-column" },
      "q.c:1:43: error: no match\n"
      "         int x = foo (1, 2) + bar (3, 4) + baz (5, 6);\n"
      "                                           ^~~\n" },
    { { "-fdiagnostics-show-caret", "-fno-diagnostics-show-caret" },
      "q.c:1: error: no match\n" },
    { { "-fdiagnostics-show-caret", "-fshow-column", "-ftabstop=4",
        "-fdiagnostics-show-labels" },
      "q.c:1:39: error: no match\n"
      "     int x = foo (1, 2) + bar (3, 4) + baz (5, 6);\n"
      "                                       ^~~\n"
      "                                       |\n"
      "                                       this\n" },
    { { "-fdiagnostics-show-caret", "-fshow-column",
        "-fdiagnostics-column-unit=byte", "-fdiagnostics-column-origin=0",
        "-fdiagnostics-show-line-numbers",
        "-fdiagnostics-minimum-margin-width=5" },
      "q.c:1:35: error: no match\n"
      "   1 |         int x = foo (1, 2) + bar (3, 4) + baz (5, 6);\n"
      "     |                                           ^~~\n" },
    // A width of 29: the line scrolls by 25 columns, so that the caret
    // keeps 10 on its right.
    { { "-fdiagnostics-show-caret", "-fmessage-length=30" },
      "q.c:1: error: no match\n"
      " ) + bar (3, 4) + baz (5, 6);\n"
      "                  ^~~\n" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.words.empty () ? "none" : r.words.back ());
      std::vector<const char *> words = r.words;
      std::string err = run_child ([words] {
        temp_dir dir ("zaf-quote");
        // Moves into the temporary directory so that the short name "q.c" can be opened and
        // appears without a path in the messages. If the move fails, the child prints nothing and
        // the comparison fails.
        if (chdir (dir.root.c_str ()) != 0)
          return;
        // The leading tab is what sets the column units apart. The caret is at byte 36, after 35
        // bytes: with tabs of 8 that is column 43, with "-ftabstop=4" it is 39, and counted in
        // bytes from 0 it is 35.
        std::ofstream ("q.c") << "\tint x = foo (1, 2) + bar (3, 4) + baz "
                                 "(5, 6);\n";
        line_maps set;
        // The map has to be built in this order, the set first, then the file and then its line,
        // because a column position can only be asked for on a line that has been started.
        linemap_initialize (&set, BUILTINS_LOCATION);
        linemap_add (&set, LC_ENTER, 0, "q.c", 1);
        // The last argument tells the map how wide the line may be; 100 leaves room for the
        // columns 36 and 38 requested below.
        linemap_line_start (&set, 1, 100);
        line_table = &set;
        location_t caret = linemap_position_for_column (&set, 36);
        location_t finish = linemap_position_for_column (&set, 38);
        dispatch (words, C_PROPER);
        // The location keeps a pointer to the label, so the label must be declared first and
        // outlive it. Its text shows only when labels are switched on.
        text_range_label label ("this");
        // The caret and the start are the same position and the end is two columns further, so the
        // underline is the three characters "^~~".
        rich_location richloc (&set, set.make_location (caret, caret, finish),
                               &label);
        error_at (&richloc, "no match");
      });
      EXPECT_EQ (err, r.expected);
    }
}

TEST (common_handler_c, diagnostics_format_file_is_named_after_the_dump_base)
{
  struct row
  {
    std::vector<const char *> words;
    const char *file;
    // Only the beginning of the file is compared, since the rest depends on details that these
    // options do not set. The second case shows the line breaks and indentation that the
    // formatting option adds.
    const char *start;
  } rows[] = {
    { { "-dumpbase", "dump", "-fdiagnostics-format=json-file" }, "dump.zaf.json",
      "[{\"kind\": \"error\", \"message\": \"e\", " },
    // Without a dump base the main input names the file.
    { { "-fdiagnostics-json-formatting", "-fdiagnostics-format=json-file" },
      "main.zaf.json", "[{\"kind\": \"error\",\n  \"message\": \"e\",\n" },
    { { "-dumpbase", "dump", "-fdiagnostics-format=sarif-file" }, "dump.sarif",
      "{\"$schema\": " },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.file);
      std::vector<const char *> words = r.words;
      std::string err = run_child ([&] {
        temp_dir dir ("zaf-format");
        if (chdir (dir.root.c_str ()) != 0)
          return;
        // Set before the dispatch, as it is the fallback name; in the cases with "-dumpbase" the
        // dump base takes precedence over it.
        global_options.main_input_basename = "main";
        dispatch (words, C_PROPER);
        error_at (UNKNOWN_LOCATION, "e");
        // The file is complete only after the context has finished, so it may not be read before
        // this call.
        global_dc->finish ();
        fputs (slurp (r.file).c_str (), stderr);
      });
      // Searching backwards from position 0 can only match at the start, so this is a test for a
      // prefix. It also proves that the error itself did not go to standard error, where it would
      // have come first.
      EXPECT_EQ (err.rfind (r.start, 0), 0u) << err;
    }
}
