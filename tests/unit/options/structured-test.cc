// The parsers of structured option arguments, each over a table of good and
// bad arguments with the whole text of what it reports: sanitizer lists
// with their suggestions, register-clearing strategies, alignment lists,
// patch areas, debug formats and levels, struct-debug rules, and the names
// of debug formats; and the generated name tables with their generator.

#include "opts-structured.h"

#include "diagnostic.h"
#include "input.h"

#include "../test-support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// Reports go through the process-wide context, set up fresh for each test;
// standard error is captured around each call.
class structured : public ::testing::Test
{
protected:
  // The context is global, so it is initialised before each test and finished after it. Counts or
  // settings left by one test therefore do not reach the next.
  void SetUp () override
  {
    // Reports begin with this name, and error_line and the literal messages below spell it out.
    // Changing it here without changing them makes the text comparisons fail.
    progname = "zaf";
    global_dc->initialize (static_cast<int> (cl_options_count));
  }
  void TearDown () override { global_dc->finish (); }

  // Runs the call with standard error captured and returns exactly what it printed. Results other
  // than text leave the call through variables that the lambda captures by reference, which is why
  // the tests declare them outside it.
  static std::string reports (const std::function<void ()> &call)
  {
    testing::internal::CaptureStderr ();
    call ();
    // Anything still buffered in the stream has to be pushed out before the capture ends, or the
    // returned text could be cut short.
    fflush (stderr);
    return testing::internal::GetCapturedStderr ();
  }
};

// Builds the complete line of an error, prefix and newline included, so the tables hold just the
// message itself and a second, unexpected line still makes the comparison fail.
std::string
error_line (const std::string &text)
{
  return "zaf: error: " + text + "\n";
}

// ---- Sanitizer lists -----------------------------------------------------------

TEST_F (structured, sanitizer_lists)
{
  // The bits that 'undefined' turns on. The named rows of the table test further down pin the same
  // value, so a change to that sanitizer has to be made in both places.
  const unsigned int undefined = 0x37E7FE0;
  const struct
  {
    // The option code decides which names are accepted and which bits come out. 'undefined' gives
    // 0x37E7FE0 for -fsanitize= and for the trap option, but 0x37E76E0 for the recover option,
    // which drops 0x900, the bits that cannot be recovered from.
    int code;
    const char *arg;
    // The flags before the call. The parser adds to them or clears from them, so an empty list
    // starting from 0x10 returns 0x10, and 'address' in negative form takes 0x7 to 0x5, because
    // 0x1 stays while the kernel bit 0x4 is set.
    unsigned int flags;
    // 1 is the positive form of the option and 0 the negative. It also changes the messages: the
    // negative form is reported as '-fno-sanitize=' and accepts 'all', which the positive
    // -fsanitize= refuses.
    int value;
    // A bad name does not stop the list. In 'leak,adress,thread' the misspelt item is reported and
    // the others still give 0x10 | 0x8 = 0x18.
    unsigned int expected;
    // An empty text means that nothing may be printed. Otherwise it is the message without prefix
    // and newline, which error_line supplies.
    const char *report;
  } cases[] = {
    { OPT_fsanitize_eq, "address,undefined", 0, 1, 0x3 | undefined, "" },
    { OPT_fsanitize_eq, "address,,thread,", 0, 1, 0xB, "" },
    { OPT_fsanitize_eq, ",,", 0, 1, 0, "" },
    { OPT_fsanitize_eq, "", 0x10, 1, 0x10, "" },
    // The negative form of kernel-address clears 0x5 but keeps 0x1 while
    // the user-address bit is still set.
    { OPT_fsanitize_eq, "kernel-address", 0x3 | undefined, 0, 0x3 | undefined,
      "" },
    { OPT_fsanitize_eq, "kernel-address", 0x5, 0, 0, "" },
    { OPT_fsanitize_eq, "address", 0x7, 0, 0x5, "" },
    { OPT_fsanitize_eq, "undefined", 0xFFFFFFFF, 0, ~undefined, "" },
    { OPT_fsanitize_eq, "all", 0x8, 1, 0x8,
      "'-fsanitize=all' option is not valid" },
    { OPT_fsanitize_eq, "all", 0xFFFF, 0, 0, "" },
    { OPT_fsanitize_recover_eq, "all", 0, 1, 0x7FFFF6E7, "" },
    { OPT_fsanitize_recover_eq, "undefined", 0, 1, 0x37E76E0, "" },
    { OPT_fsanitize_trap_eq, "all", 0, 1, 0x3FFFFE0, "" },
    { OPT_fsanitize_trap_eq, "undefined", 0, 1, undefined, "" },
    { OPT_fsanitize_trap_eq, "vptr,null", 0, 1, 0x400,
      "'-fsanitize-trap=vptr' is not supported" },
    { OPT_fsanitize_eq, "adress", 0, 1, 0,
      "unrecognized argument to '-fsanitize=' option: 'adress'; did you "
      "mean 'address'?" },
    { OPT_fsanitize_eq, "leak,adress,thread", 0, 1, 0x18,
      "unrecognized argument to '-fsanitize=' option: 'adress'; did you "
      "mean 'address'?" },
    { OPT_fsanitize_eq, "zzzzzzzzzzzz", 0, 1, 0,
      "unrecognized argument to '-fsanitize=' option: 'zzzzzzzzzzzz'" },
    { OPT_fsanitize_eq, "undefind", 0x10, 0, 0x10,
      "unrecognized argument to '-fno-sanitize=' option: 'undefind'; did "
      "you mean 'undefined'?" },
    // Names an option cannot take are no suggestions for its positive
    // form, but are for the negative one.
    { OPT_fsanitize_recover_eq, "threa", 0, 1, 0,
      "unrecognized argument to '-fsanitize-recover=' option: 'threa'" },
    { OPT_fsanitize_recover_eq, "threa", 0, 0, 0,
      "unrecognized argument to '-fno-sanitize-recover=' option: 'threa'; "
      "did you mean 'thread'?" },
    { OPT_fsanitize_trap_eq, "retur", 0, 1, 0,
      "unrecognized argument to '-fsanitize-trap=' option: 'retur'; did you "
      "mean 'return'?" },
    { OPT_fsanitize_trap_eq, "addres", 0, 1, 0,
      "unrecognized argument to '-fsanitize-trap=' option: 'addres'" },
    { OPT_fsanitize_eq, "al", 0, 1, 0,
      "unrecognized argument to '-fsanitize=' option: 'al'" },
    { OPT_fsanitize_eq, "al", 0, 0, 0,
      "unrecognized argument to '-fno-sanitize=' option: 'al'; did you mean "
      "'all'?" },
  };
  for (const auto &c : cases)
    {
      // The option text and argument are joined to identify the failing row. The form is added
      // because some rows differ in nothing else that the trace shows, such as the two for 'threa'
      // or 'al'.
      SCOPED_TRACE (std::string (cl_options[c.code].option_text) + c.arg
                    + (c.value ? "" : " (negative)"));
      unsigned int got = 0;
      std::string text = reports ([&] {
        got = parse_sanitizer_options (c.arg, UNKNOWN_LOCATION, c.code,
                                       c.flags, c.value, true);
      });
      // The stream manipulator makes a failure also print the flags in hexadecimal, the notation
      // of the table.
      EXPECT_EQ (got, c.expected) << std::hex << got;
      EXPECT_EQ (text, *c.report ? error_line (c.report) : "");
    }

  // Without complaints nothing is reported.
  std::string quiet = reports ([] {
    // With the last argument false, the misspelt 'adress' and the refused 'all' are dropped
    // silently, and 'leak' alone contributes, giving 0x10.
    EXPECT_EQ (parse_sanitizer_options ("adress,all,leak", UNKNOWN_LOCATION,
                                        OPT_fsanitize_eq, 0, 1, false),
               0x10u);
  });
  EXPECT_EQ (quiet, "");
}

TEST (structured_tables, counts_and_named_rows)
{
  unsigned int rows = 0;
  // The table ends with a row whose name is null, so the walk needs no separate count and the
  // terminator is not counted.
  for (const sanitizer_opt_row *row = sanitizer_opts; row->name; ++row, ++rows)
    {
      SCOPED_TRACE (row->name);
      // The length is stored beside the name rather than computed, so it has to be checked against
      // the string for each row.
      EXPECT_EQ (row->length, strlen (row->name));
    }
  // The count excludes the terminator, so valid indexes run from 0 to 32, and 'all' at 32 is the
  // last row.
  EXPECT_EQ (rows, 33u);
  const struct
  {
    // Rows are looked up by position as well as by name, so inserting or reordering rows in the
    // table shifts these and fails the test.
    unsigned int index;
    const char *name;
    unsigned int flag;
    // These two properties differ from row to row: 'unreachable' can trap but not recover, 'vptr'
    // can recover but not trap, and 'thread' can do neither. That matches the bits and messages
    // expected from the recover and trap options above.
    bool recover, trap;
  } named[] = {
    { 0, "address", 0x3, true, false },
    { 6, "thread", 0x8, false, false },
    { 12, "undefined", 0x37E7FE0, true, true },
    { 13, "unreachable", 0x100, false, true },
    { 23, "bounds-strict", 0x820000, true, true },
    { 28, "vptr", 0x400000, true, false },
    { 31, "shadow-call-stack", 0x80000000, false, false },
    { 32, "all", 0xFFFFFFFF, true, true },
  };
  for (const auto &n : named)
    {
      SCOPED_TRACE (n.name);
      const sanitizer_opt_row &row = sanitizer_opts[n.index];
      EXPECT_STREQ (row.name, n.name);
      EXPECT_EQ (row.flag, n.flag);
      EXPECT_EQ (row.can_recover, n.recover);
      EXPECT_EQ (row.can_trap, n.trap);
    }

  // The counter is reused for the second table and would otherwise start from 33.
  rows = 0;
  for (const zero_call_used_regs_opt_row *row = zero_call_used_regs_opts;
       row->name; ++row)
    ++rows;
  EXPECT_EQ (rows, 13u);
  EXPECT_STREQ (zero_call_used_regs_opts[12].name, "leafy");
  EXPECT_EQ (zero_call_used_regs_opts[12].flag, 0x30u);
}

// Runs the generator over DATA; returns its exit status and its messages.
int
run_structgen (const std::string &data, std::string &messages)
{
  temp_dir dir ("structgen-test");
  std::string in = dir.root + "/t.tsv";
  std::string out = dir.root + "/t.cc";
  FILE *f = fopen (in.c_str (), "w");
  fputs (data.c_str (), f);
  fclose (f);
  // Both paths and the program name are quoted for the shell. Standard error is merged into
  // standard output so that command_output collects the diagnostics.
  std::string cmd = shell_quote (ZAF_BINARY_DIR "/src/structgen") + " "
                    + shell_quote (in) + " " + shell_quote (out) + " 2>&1";
  int status;
  messages = command_output (cmd, &status);
  // Only the directory's name varies.
  for (size_t at; (at = messages.find (in)) != std::string::npos;)
    messages.replace (at, in.size (), "t.tsv");
  return status;
}

TEST (structured_tables, generator_checks_its_rows)
{
  const std::string good = "# comment\n"
                           "sanitizer\taddress\t0x3\trecover\tlisted\n"
                           "zero-call-used-regs\tskip\t0x1\t-\tlisted\n"
                           "debug-format\tnone\t0x0\t-\tlisted\n"
                           "debug-format\tdwarf-2\t0x2\t-\tlisted\n";
  std::string messages;
  // The message text is streamed into the failure output, since a non-zero status alone would not
  // show which row was rejected.
  EXPECT_EQ (run_structgen (good, messages), 0) << messages;
  EXPECT_EQ (messages, "");

  const struct
  {
    // Each line breaks one rule while the five before it stay valid. For debug formats the rule
    // depends on position: 'none' and 'dwarf-2' are rows 0 and 1, so the next one is row 2 and
    // needs the bit 1 << 2 = 0x4, while the line gives 0x8.
    const char *line;
    const char *message;
  } bad[] = {
    { "sanitizer\taddress\t0x3\trecover\n",
      "t.tsv:6: expected 5 tab-separated columns\n" },
    { "sanitiser\tx\t0x3\t-\tlisted\n",
      "t.tsv:6: unknown table 'sanitiser'\n" },
    { "sanitizer\taddress\t0x3\t-\tlisted\n",
      "t.tsv:6: name 'address' appears twice in its table\n" },
    { "sanitizer\tx\t3\t-\tlisted\n",
      "t.tsv:6: flag '3' is not hexadecimal\n" },
    { "sanitizer\tx\t0x1FFFFFFFF\t-\tlisted\n",
      "t.tsv:6: flag '0x1FFFFFFFF' is not a 32-bit hexadecimal number\n" },
    { "zero-call-used-regs\tx\t0x1\ttrap\tlisted\n",
      "t.tsv:6: property 'trap' does not belong to this table\n" },
    { "debug-format\tctf\t0x8\t-\tlisted\n",
      "t.tsv:6: debug format 'ctf' must have the bit of row 2\n" },
    { "sanitizer\tx\t0x0\t-\tlisted\n",
      "t.tsv:6: a name without flag bits\n" },
    { "sanitizer\tx\t0x1\t-\t\n", "t.tsv:6: the provenance is missing\n" },
  };
  for (const auto &b : bad)
    {
      SCOPED_TRACE (b.line);
      // The status has to be exactly 1, and the comparison after it allows a single message, so
      // one bad row may not set off further complaints.
      EXPECT_EQ (run_structgen (good + b.line, messages), 1);
      EXPECT_EQ (messages, b.message);
    }
}

TEST_F (structured, sanitizer_conflicts_and_names)
{
  zaf_options opts {};
  // Value initialisation above leaves the remaining options at zero, so these bits alone decide
  // what conflicts and which names are found.
  opts.flag_sanitize = 0x3 | 0x8;  // address and thread
  EXPECT_EQ (reports ([&] {
               report_conflicting_sanitizer_options (&opts, UNKNOWN_LOCATION,
                                                     0x1, 0x8);
             }),
             error_line ("'-fsanitize=address' is incompatible with "
                         "'-fsanitize=thread'"));
  // Only selected bits count.
  EXPECT_EQ (reports ([&] {
               report_conflicting_sanitizer_options (&opts, UNKNOWN_LOCATION,
                                                     0x1, 0x10);
             }),
             "");
  EXPECT_STREQ (sanitizer_name_for_flags (&opts, 0x1), "address");
  EXPECT_STREQ (sanitizer_name_for_flags (&opts, 0x8), "thread");
  // 0x10 is the bit of 'leak', which is not selected here, so there is no name to return even
  // though the table has a row for it.
  EXPECT_EQ (sanitizer_name_for_flags (&opts, 0x10), nullptr);
  opts.flag_sanitize = 0x60;
  // With 0x20 and 0x40 both selected, asking about the single bit 0x40 still has to give the name
  // 'shift'.
  EXPECT_STREQ (sanitizer_name_for_flags (&opts, 0x40), "shift");
}

TEST_F (structured, no_sanitize_list)
{
  char text[] = "address,,bogus,undefined";
  // The empty item is skipped without a word, and the unknown one costs a warning but does not
  // stop the list, so 'undefined' after it still counts.
  unsigned int flags = 0;
  std::string out = reports ([&] { flags = parse_no_sanitize_list (text); });
  // In this list 'undefined' brings 0x818000 on top of its option bits. Together they make
  // 0x3FFFFE0, and with the 0x3 of 'address' the result is 0x3FFFFE3.
  EXPECT_EQ (flags, 0x3u | 0x37E7FE0u | 0x818000u);
  EXPECT_EQ (out, "zaf: warning: 'bogus' attribute directive ignored\n");
}

// ---- Register clearing, alignments and patch areas -------------------------------

TEST_F (structured, zero_call_used_regs)
{
  // The values are built from bits: 'used' is 0x12, '-gpr' adds 0x4 and '-arg' adds 0x8, so
  // 'used-gpr-arg' is 0x1E. 'all' starts from 0x10 and 'leafy' from 0x30.
  const struct
  {
    const char *arg;
    // Zero marks a refused argument, as no accepted name has the value 0. Names must match whole
    // and in lower case, so 'used-' and 'USED' are refused.
    unsigned int expected;
  } cases[] = {
    { "skip", 0x1 },      { "used-gpr-arg", 0x1E }, { "used-gpr", 0x16 },
    { "used-arg", 0x1A }, { "used", 0x12 },         { "all-gpr-arg", 0x1C },
    { "all-gpr", 0x14 },  { "all-arg", 0x18 },      { "all", 0x10 },
    { "leafy-gpr-arg", 0x3C }, { "leafy-gpr", 0x34 }, { "leafy-arg", 0x38 },
    { "leafy", 0x30 },    { "used-", 0 },           { "USED", 0 },
    { "", 0 },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.arg);
      // The start value 99 appears in no row, so a zero afterwards comes from the parser and not
      // from the initialisation.
      unsigned int got = 99;
      std::string out = reports (
        [&] { got = parse_zero_call_used_regs_options (c.arg); });
      EXPECT_EQ (got, c.expected);
      EXPECT_EQ (out, c.expected
                        ? ""
                        : error_line (std::string ("unrecognized argument to "
                                                   "'-fzero-call-used-regs=': '")
                                      + c.arg + "'"));
    }
}

TEST_F (structured, align_values)
{
  const struct
  {
    const char *arg;
    // Up to four values between 0 and 65536 are accepted. Empty pieces between colons are skipped,
    // so '::16::' holds one value, while ':' holds none and is refused.
    bool ok;
    // What the vector holds after the call, on failure too. '8:x' leaves the 8 read before the bad
    // piece. 4294967312 is 2^32 + 16 and comes out as 4294967295: wrapping to 32 bits would turn
    // it into 16 and slip past the range check.
    std::vector<unsigned int> values;
    const char *report;
  } cases[] = {
    { "16:8", true, { 16, 8 }, "" },
    { "32", true, { 32 }, "" },
    { "0:0:0:65536", true, { 0, 0, 0, 65536 }, "" },
    { "::16::", true, { 16 }, "" },
    { " 8:+4", true, { 8, 4 }, "" },
    { "65537", false, { 65537 },
      "'-falign-loops' is not between 0 and 65536" },
    { "8:4294967312", false, { 8, 4294967295u },
      "'-falign-loops' is not between 0 and 65536" },
    { "1:2:3:4:5", false, { 1, 2, 3, 4, 5 },
      "invalid number of arguments for '-falign-loops' option: '1:2:3:4:5'" },
    { "", false, {},
      "invalid number of arguments for '-falign-loops' option: ''" },
    { ":", false, {},
      "invalid number of arguments for '-falign-loops' option: ':'" },
    { "8:x", false, { 8 },
      "invalid arguments for '-falign-loops' option: '8:x'" },
    { "8:-1", false, { 8 },
      "invalid arguments for '-falign-loops' option: '8:-1'" },
    { "16k", false, {}, "invalid arguments for '-falign-loops' option: '16k'" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.arg);
      auto_vec<unsigned int> values;
      bool ok = false;
      std::string out = reports ([&] {
        ok = parse_and_check_align_values (c.arg, "loops", values, true,
                                           UNKNOWN_LOCATION);
      });
      EXPECT_EQ (ok, c.ok);
      // The values are copied into a standard vector so that they compare with the table by
      // content.
      EXPECT_EQ (std::vector<unsigned int> (values.begin (), values.end ()),
                 c.values);
      EXPECT_EQ (out, *c.report ? error_line (c.report) : "");

      // The second call gets a vector of its own and leaves the one checked above alone. It
      // repeats the argument with complaints off, and bad arguments must then print nothing.
      auto_vec<unsigned int> quiet_values;
      EXPECT_EQ (reports ([&] {
                   parse_and_check_align_values (c.arg, "loops", quiet_values,
                                                 false, UNKNOWN_LOCATION);
                 }),
                 "");
    }
}

TEST_F (structured, patch_area)
{
  // This message does not quote the argument, so one complete line serves for every refused row.
  const char *invalid
    = "zaf: error: invalid arguments for '-fpatchable-function-entry'\n";
  const struct
  {
    const char *arg;
    // A part that is not a number becomes -1, and a missing start becomes 0. Numbers that parse
    // but are refused stay as read: '4,5' fails because the start exceeds the size, yet leaves 4
    // and 5. The limits are inclusive, so '4,4' and '65535,65535' pass.
    int64_t size, start;
    bool ok;
  } cases[] = {
    { "4,2", 4, 2, true },       { "4", 4, 0, true },
    { "0", 0, 0, true },         { "65535,65535", 65535, 65535, true },
    { "4,4", 4, 4, true },       { "4,5", 4, 5, false },
    { "65536", 65536, 0, false }, { "x", -1, 0, false },
    { "4,y", 4, -1, false },     { ",2", -1, 2, false },
    { "", -1, 0, false },        { "4,2,1", 4, -1, false },
    { "0x10,0x4", 16, 4, true },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.arg);
      // Both outputs start at a value no row expects, which shows that the parser writes them on
      // every path, including the failing ones.
      int64_t size = 99, start = 99;
      std::string out = reports (
        [&] { parse_and_check_patch_area (c.arg, true, &size, &start); });
      EXPECT_EQ (size, c.size);
      EXPECT_EQ (start, c.start);
      EXPECT_EQ (out, c.ok ? "" : invalid);
    }
  int64_t size = 99, start = 99;
  EXPECT_EQ (reports ([&] {
               // A null argument is not an error even with complaints on: both numbers are set to
               // zero and nothing is printed.
               parse_and_check_patch_area (nullptr, true, &size, &start);
             }),
             "");
  EXPECT_EQ (size, 0);
  EXPECT_EQ (start, 0);
  EXPECT_EQ (reports ([&] {
               // The start is larger than the size here, but with complaints off that is silent,
               // and the caller still receives the 10 as written.
               parse_and_check_patch_area ("9,10", false, &size, &start);
             }),
             "");
  EXPECT_EQ (start, 10);
}

// ---- Debug formats and levels -----------------------------------------------------

struct debug_step
{
  // The format bit of the option, or 0 for plain -g, which leaves the choice of format to the
  // function.
  uint32_t format;
  // The text that follows the option name, empty if no level was written.
  const char *arg;
};

TEST_F (structured, debug_levels)
{
  const struct
  {
    const char *name;
    // The steps run in order on the same pair of option records, as several options on one command
    // line would. '-g3 -g' stays at level 3 because a later -g without a number does not lower it.
    std::vector<debug_step> steps;
    // The second value records formats that were asked for by name. Plain -g writes 0x2 but leaves
    // it 0, while -gdwarf sets both. CTF has its own level, so '-gctf2' alone does not raise the
    // ordinary one.
    int write_symbols, write_symbols_set, level, ctf_level;
    // After a conflict the later format replaces the earlier one: '-gctf -gbtf' ends with 0x10.
    // The CTF level 2 from the first step remains.
    const char *report;
  } cases[] = {
    { "-g", { { 0, "" } }, 0x2, 0, 2, 0, "" },
    { "-g3", { { 0, "3" } }, 0x2, 0, 3, 0, "" },
    { "-g3 -g", { { 0, "3" }, { 0, "" } }, 0x2, 0, 3, 0, "" },
    { "-g0", { { 0, "0" } }, 0x2, 0, 0, 0, "" },
    { "-gdwarf", { { 0x2, "" } }, 0x2, 0x2, 2, 0, "" },
    { "-gctf -g", { { 0x8, "" }, { 0, "" } }, 0xA, 0xA, 2, 2, "" },
    { "-gctf2 -gdwarf", { { 0x8, "2" }, { 0x2, "" } }, 0xA, 0xA, 2, 2, "" },
    { "-gbtf -g", { { 0x10, "" }, { 0, "" } }, 0x12, 0x12, 2, 0, "" },
    { "-gctf -gbtf", { { 0x8, "" }, { 0x10, "" } }, 0x10, 0x10, 0, 2,
      "debug format 'btf' conflicts with prior selection" },
    { "-gbtf -gctf", { { 0x10, "" }, { 0x8, "" } }, 0x8, 0x8, 0, 2,
      "debug format 'ctf' conflicts with prior selection" },
    { "-gvms -gdwarf", { { 0x4, "" }, { 0x2, "" } }, 0x2, 0x2, 2, 0,
      "debug format 'dwarf-2' conflicts with prior selection" },
    { "-gbtf1", { { 0x10, "1" } }, 0x10, 0x10, 0, 0,
      "unrecognized btf debug output level '1'" },
    { "-gfoo", { { 0, "foo" } }, 0x2, 0, 0, 0,
      "unrecognized debug output level 'foo'" },
    { "-g4", { { 0, "4" } }, 0x2, 0, 0, 0,
      "debug output level '4' is too high" },
    { "-gctf9", { { 0x8, "9" } }, 0x8, 0x8, 0, 0,
      "debug output level '9' is too high" },
    { "-gctf1", { { 0x8, "1" } }, 0x8, 0x8, 0, 1, "" },
    // Levels go through the integer conversion of the command line.
    { "-g0x3", { { 0, "0x3" } }, 0x2, 0, 3, 0, "" },
    { "-g99999999999999999999", { { 0, "99999999999999999999" } }, 0x2, 0,
      0, 0, "unrecognized debug output level '99999999999999999999'" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      // Both records start at zero for each row, so no format or level carries over from the row
      // before.
      zaf_options opts {}, set {};
      std::string out = reports ([&] {
        for (const debug_step &s : c.steps)
          set_debug_level (s.format, s.arg, &opts, &set, UNKNOWN_LOCATION);
      });
      EXPECT_EQ (opts.write_symbols, c.write_symbols);
      EXPECT_EQ (set.write_symbols, c.write_symbols_set);
      EXPECT_EQ (opts.debug_info_level, c.level);
      EXPECT_EQ (opts.ctf_debug_info_level, c.ctf_level);
      EXPECT_EQ (out, *c.report ? error_line (c.report) : "");
    }
}

TEST_F (structured, debug_format_names)
{
  EXPECT_EQ (debug_type_count, 5u);
  const struct
  {
    uint32_t bits;
    const char *names;
    // The index of the format in the name table, or -1 for a combination of bits, which has names
    // but no single index.
    int format;
  } cases[] = {
    { 0, "none", 0 },   { 0x2, "dwarf-2", 1 }, { 0x4, "vms", 2 },
    { 0x8, "ctf", 3 },  { 0x10, "btf", 4 },   { 0xA, "dwarf-2 ctf", -1 },
    { 0x1E, "dwarf-2 vms ctf btf", -1 },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.names);
      EXPECT_STREQ (debug_format_names (c.bits), c.names);
      // Combinations are skipped because debug_set_to_format aborts when given more than one bit,
      // as the death test below expects.
      if (c.format >= 0)
        {
          // Three checks tie the tables together: the bits lead to an index, and the index leads
          // back to the same name and the same bits. For example 0x10 gives 4, and row 4 holds
          // 'btf' and 0x10.
          EXPECT_EQ (debug_set_to_format (c.bits), c.format);
          EXPECT_STREQ (debug_type_names[c.format], c.names);
          EXPECT_EQ (debug_type_masks[c.format], c.bits);
        }
    }
  EXPECT_EQ (debug_format_count (0), 0u);
  // 0x1A is 0x2 + 0x8 + 0x10, so three formats are selected.
  EXPECT_EQ (debug_format_count (0x1A), 3u);

  zaf_options opts {};
  opts.write_symbols = 0x2;
  EXPECT_TRUE (record_has_dwarf (&opts));
  opts.write_symbols = 0x8;
  EXPECT_FALSE (record_has_dwarf (&opts));
}

TEST (structured_death, debug_format_lookup_stays_in_its_table)
{
  // Several bits, or the CO-RE bit, which has no name: broken invariants,
  // never a read past the name table.
  EXPECT_DEATH (debug_set_to_format (0xA), "");
  EXPECT_DEATH (debug_set_to_format (0x20), "");
  EXPECT_DEATH (debug_format_names (0x20), "");
  // The lowest bit belongs to no format either: row 0 is 'none' with no bits, and the first real
  // format starts at 0x2.
  EXPECT_DEATH (debug_format_names (0x1), "");
  zaf_options opts {}, set {};
  // With 0x2 in both records the call starts with the format state that an explicit -gdwarf leaves
  // behind. Each death check runs in a child process, so these records stay unchanged in the test
  // itself.
  opts.write_symbols = 0x2;
  set.write_symbols = 0x2;
  EXPECT_DEATH (set_debug_level (0x20, "", &opts, &set, UNKNOWN_LOCATION), "");
}

// ---- Struct-debug rules ----------------------------------------------------------------

TEST_F (structured, struct_debug_rules)
{
  // Printed when the rule for direct use is stricter than the one for indirect use.
  // 'dir:base,ind:sys' gives 1 and 2, so it is reported, but the values are stored all the same.
  const char *mismatch
    = "'-femit-struct-debug-detailed=dir:...' must allow at least as much "
      "as '-femit-struct-debug-detailed=ind:...'";
  const struct
  {
    const char *rules;
    // One value for each use, in the order dfn, dir, ind, with none = 0, base = 1, sys = 2 and any
    // = 3. A 9 means that the rules did not touch the slot. Without 'ord' or 'gen' a rule sets
    // both arrays.
    std::vector<int> ordinary, generic;
    // Several messages can come from one rule. For 'dfn:foo' the word is first not recognized and
    // then left over as unknown, and the slot ends up as 3.
    std::vector<std::string> reports;
  } cases[] = {
    { "any", { 3, 3, 3 }, { 3, 3, 3 }, {} },
    { "none", { 0, 0, 0 }, { 0, 0, 0 }, {} },
    { "dfn:sys", { 2, 9, 9 }, { 2, 9, 9 }, {} },
    { "dir:ord:base,ind:ord:none,gen:sys", { 9, 1, 0 }, { 2, 2, 2 }, {} },
    { "ord:sys,gen:base", { 2, 2, 2 }, { 1, 1, 1 }, {} },
    { "dir:base,ind:sys", { 9, 1, 2 }, { 9, 1, 2 }, { mismatch } },
    { "dfn:foo", { 3, 9, 9 }, { 3, 9, 9 },
      { "argument 'foo' to '-femit-struct-debug-detailed' not recognized",
        "argument 'foo' to '-femit-struct-debug-detailed' unknown" } },
    { "base;", { 1, 1, 1 }, { 1, 1, 1 },
      { "argument ';' to '-femit-struct-debug-detailed' unknown" } },
    { "any,", { 3, 3, 3 }, { 3, 3, 3 },
      { "argument '' to '-femit-struct-debug-detailed' not recognized" } },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.rules);
      zaf_options opts {};
      // 9 lies outside the values 0 to 3 that rules store, so slots that a rule left alone can be
      // told from those it set to 0.
      for (int u = 0; u < 3; ++u)
        opts.debug_struct_ordinary[u] = opts.debug_struct_generic[u] = 9;
      std::string out = reports (
        [&] { set_struct_debug_rules (&opts, UNKNOWN_LOCATION, c.rules); });
      EXPECT_EQ (std::vector<int> (opts.debug_struct_ordinary,
                                   opts.debug_struct_ordinary + 3),
                 c.ordinary);
      EXPECT_EQ (std::vector<int> (opts.debug_struct_generic,
                                   opts.debug_struct_generic + 3),
                 c.generic);
      // The messages are joined in table order, so their order is checked as well as their text.
      std::string expected;
      for (const std::string &r : c.reports)
        expected += error_line (r);
      EXPECT_EQ (out, expected);
    }
}

} // namespace
