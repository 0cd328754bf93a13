// The diagnostic context end to end: the text of each kind with colours on
// and off, -Werror and its summary, -w, -pedantic-errors, the permissive
// kind, the error limit, -Wfatal-errors, fatal and internal errors with
// their exit statuses, re-entry, and fancy_abort before and after set-up.
// Paths that end the process run the diagnostic-child program.

#include "diagnostic.h"

#include "input.h"

#include "../test-support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <regex>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using outcome = child_outcome;

// Runs the child program with the steps ARGS in a small fixed environment
// plus ENV, and collects its standard error.
outcome
run_child (const std::vector<std::string> &args,
           const std::vector<std::string> &env = {})
{
  int fds[2];
  EXPECT_EQ (pipe (fds), 0);
  pid_t pid = fork ();
  if (pid == 0)
    {
      // The pipe becomes the child's standard error; both original descriptors can then go, as
      // descriptor 2 keeps the write end open.
      dup2 (fds[1], 2);
      close (fds[0]);
      close (fds[1]);
      // The pointers lead into ARGS, which stays alive until execve. Both arrays must end in a
      // null pointer.
      std::vector<char *> argv;
      argv.push_back (const_cast<char *> (ZAF_DIAGNOSTIC_CHILD));
      for (const std::string &a : args)
        argv.push_back (const_cast<char *> (a.c_str ()));
      argv.push_back (nullptr);
      // Nothing is inherited, so colour or locale settings of whoever runs the tests cannot change
      // the expected texts.
      std::vector<std::string> envs = { "PATH=/usr/bin:/bin", "TERM=dumb" };
      for (const std::string &e : env)
        envs.push_back (e);
      // Sanitizer options are the exception, so that the child runs under the same ones as the
      // test.
      if (const char *asan = getenv ("ASAN_OPTIONS"))
        envs.push_back (std::string ("ASAN_OPTIONS=") + asan);
      // Collected after envs is complete: a later push_back could move the strings and leave these
      // pointers dangling.
      std::vector<char *> envp;
      for (std::string &e : envs)
        envp.push_back (const_cast<char *> (e.c_str ()));
      envp.push_back (nullptr);
      execve (argv[0], argv.data (), envp.data ());
      // Reached when execve fails. _exit skips the exit handlers copied from the test program, and
      // 127 is a status that no case expects.
      _exit (127);
    }
  // The parent must give up its write end before reading; with it open the pipe would not reach
  // its end when the child exits.
  close (fds[1]);
  return collect_child (pid, fds[0]);
}

const char bug_report[]
  = "Please submit a full bug report, with preprocessed source "
    "(by using -freport-bug).\n"
    "See " ZAF_BUG_REPORT_URL " for instructions.\n";

// The bug-report lines REPORT with the request for the backtrace.
std::string
with_backtrace_line (const std::string &report)
{
  // Inserts the sentence before the "See" line. REPORT must contain "See ", since otherwise the
  // second substr would be given a position past the end and throw.
  size_t see = report.find ("See ");
  return report.substr (0, see)
         + "Please include the complete backtrace with any bug report.\n"
         + report.substr (see);
}

struct child_case
{
  const char *name;
  // One program argument per step, carried out in order, as name or name=value.
  std::vector<std::string> steps;
  // The complete standard error, with a run of backtrace frames collapsed to one line.
  std::string expected;
  // The exit status, or the negated signal number when a signal ended the child, such as -SIGABRT.
  int status;
};

// The frames of a backtrace in TEXT, each an address and function line
// and a tab, file and line line, collapsed into "backtrace from F\n" with
// F the first frame's function.
std::string
collapse_backtrace (const std::string &text)
{
  // The first group catches the innermost function, and the repeated second group swallows the
  // frames that follow, so the depth of the stack does not matter. Static, so that the pattern is
  // compiled once.
  static const std::regex frames ("0x[0-9a-f]+ ([^\n]*)\n\t[^\n]*:[0-9]+\n"
                                  "(0x[0-9a-f]+ [^\n]*\n\t[^\n]*:[0-9]+\n)*");
  return std::regex_replace (text, frames, "backtrace from $1\n");
}

// Each case has its own process, so error counts, options and a process that ends early do not
// affect the next one.
void
check_cases (const std::vector<child_case> &cases)
{
  for (const child_case &c : cases)
    {
      SCOPED_TRACE (c.name);
      outcome o = run_child (c.steps);
      EXPECT_EQ (collapse_backtrace (o.err), c.expected);
      EXPECT_EQ (o.status, c.status);
    }
}

} // namespace

TEST (diagnostic_text, kinds_and_their_prefixes)
{
  // In "warning=0:careful" the number before the colon is the option, 0 for none, and the rest is
  // the message. Pedantic and permissive diagnostics take the prefix of what they become, so the
  // same step can read as warning or as error.
  check_cases ({
    { "error", { "error=message" }, "zaf: error: message\n", 0 },
    { "warning", { "warning=0:careful" }, "zaf: warning: careful\n", 0 },
    { "note", { "note=see here" }, "zaf: note: see here\n", 0 },
    { "sorry", { "sorry=not done" }, "zaf: sorry, unimplemented: not done\n",
      0 },
    { "pedantic warning", { "pedwarn=0:strict" }, "zaf: warning: strict\n",
      0 },
    { "pedantic error",
      { "pedantic-errors", "pedwarn=0:strict" },
      "zaf: error: strict\n",
      0 },
    { "permissive error", { "permerror=lax" }, "zaf: error: lax\n", 0 },
    { "permissive mode", { "permissive", "permerror=lax" },
      "zaf: warning: lax\n", 0 },
    { "fnotice", { "fnotice=plain text" }, "plain text\n", 0 },
  });
}

TEST (diagnostic_text, colours_on_and_off)
{
  outcome on = run_child ({ "color", "error=message", "warning=0:w",
                            "note=n" });
  // Bold for the program name, then bold red, magenta and cyan for error, warning and note. The
  // colour is reset before the message, which stays plain, and \033[K clears to the end of the
  // line after each change.
  EXPECT_EQ (on.err,
             "\033[01m\033[Kzaf:\033[m\033[K \033[01;31m\033[Kerror: "
             "\033[m\033[Kmessage\n"
             "\033[01m\033[Kzaf:\033[m\033[K \033[01;35m\033[Kwarning: "
             "\033[m\033[Kw\n"
             "\033[01m\033[Kzaf:\033[m\033[K \033[01;36m\033[Knote: "
             "\033[m\033[Kn\n");
  // An empty ZAF_COLORS switches colours off even when they are asked for.
  outcome off = run_child ({ "color", "error=message" }, { "ZAF_COLORS=" });
  EXPECT_EQ (off.err, "zaf: error: message\n");
}

TEST (diagnostic_text, warnings_as_errors_and_suppression)
{
  // In "classify=2:4" option 2 is given another kind; by the results 4 makes it an error, 6 a
  // warning, and 1 drops it. The summary appears at finish, hence that last step. It says "all"
  // under -Werror and "some" when a single option was promoted, and is absent when nothing was.
  // Status 4 marks an internal error.
  check_cases ({
    { "-Werror promotes and sums up at finish",
      { "werror", "warning=0:w", "warning=0:v", "finish" },
      "zaf: error: w\nzaf: error: v\n"
      "zaf: all warnings being treated as errors\n",
      0 },
    { "-Werror= for one option",
      { "opts=3", "classify=2:4", "warning=1:plain", "warning=2:w", "finish" },
      "zaf: warning: plain\nzaf: error: w\n"
      "zaf: some warnings being treated as errors\n",
      0 },
    { "-Wno-error= under -Werror",
      { "opts=3", "werror", "classify=2:6", "warning=2:w", "finish" },
      "zaf: warning: w\n",
      0 },
    { "option ignored",
      { "opts=3", "classify=2:1", "warning=2:w", "warning=1:v" },
      "zaf: warning: v\n",
      0 },
    { "-w drops warnings and pedantic warnings only",
      { "w", "warning=0:x", "pedwarn=0:y", "permissive", "permerror=p",
        "error=z" },
      "zaf: error: z\n",
      0 },
    // A promoted warning is no error: the internal error is reported in
    // full, not as a consequence of earlier errors.
    { "promoted warnings do not count as errors",
      { "werror", "warning=0:w", "ice=broken" },
      std::string ("zaf: error: w\nzaf: internal compiler error: broken\n")
        + bug_report,
      4 },
    { "pedantic errors count as errors",
      { "pedantic-errors", "pedwarn=0:p", "ice=broken" },
      "zaf: error: p\nzaf:0: confused by earlier errors, bailing out\n",
      4 },
  });
}

TEST (diagnostic_exit, error_limit_and_fatal_errors)
{
  // The limit is checked when the next diagnostic arrives: with -fmax-errors=2, a and b are
  // printed and c ends the run unprinted. A warning may trigger this too, though a note may not.
  // -Wfatal-errors instead stops straight after the first error, without waiting for another. Both
  // exit with 1, and a pending -Werror summary still comes out, after the termination line.
  check_cases ({
    { "-fmax-errors=2",
      { "max-errors=2", "error=a", "error=b", "error=c" },
      "zaf: error: a\nzaf: error: b\n"
      "compilation terminated due to -fmax-errors=2.\n",
      1 },
    { "notes pass the limit, warnings do not",
      { "max-errors=1", "error=a", "note=n", "warning=0:w" },
      "zaf: error: a\nzaf: note: n\n"
      "compilation terminated due to -fmax-errors=1.\n",
      1 },
    { "promoted warnings count towards the limit",
      { "max-errors=1", "werror", "warning=0:a", "error=b" },
      "zaf: error: a\ncompilation terminated due to -fmax-errors=1.\n",
      1 },
    { "a fatal error past the limit is not printed",
      { "max-errors=1", "sorry=a", "fatal=f" },
      "zaf: sorry, unimplemented: a\n"
      "compilation terminated due to -fmax-errors=1.\n",
      1 },
    { "an internal error without backtrace meets the limit",
      { "max-errors=1", "werror", "warning=0:a", "ice-nobt=b" },
      "zaf: error: a\ncompilation terminated due to -fmax-errors=1.\n",
      1 },
    { "an internal error with backtrace passes the limit",
      { "max-errors=1", "werror", "warning=0:a", "ice=b" },
      std::string ("zaf: error: a\nzaf: internal compiler error: b\n")
        + bug_report,
      4 },
    { "-Wfatal-errors stops at the first error",
      { "fatal-errors", "warning=0:w", "error=a", "error=b" },
      "zaf: warning: w\nzaf: error: a\n"
      "compilation terminated due to -Wfatal-errors.\n",
      1 },
    { "-Wfatal-errors finishes first",
      { "fatal-errors", "werror", "warning=0:w" },
      "zaf: error: w\ncompilation terminated due to -Wfatal-errors.\n"
      "zaf: all warnings being treated as errors\n",
      1 },
    { "fatal_error", { "fatal=cannot go on" },
      "zaf: fatal error: cannot go on\ncompilation terminated.\n", 1 },
  });
}

TEST (diagnostic_exit, internal_errors)
{
  // An earlier error or sorry replaces the internal error with the "confused" line, but the status
  // remains 4. The two rows about nested reports raise a second diagnostic from a callback while
  // the first is printed; frames are printed there, so the report also asks for the backtrace.
  // Under -dH the process aborts right after the message, so the second error and the bug-report
  // lines do not appear.
  check_cases ({
    { "internal_error", { "ice=broken" },
      std::string ("zaf: internal compiler error: broken\n") + bug_report, 4 },
    { "internal_error_no_backtrace", { "ice-nobt=killed" },
      std::string ("zaf: internal compiler error: killed\n") + bug_report,
      4 },
    { "-freport-bug", { "report-bug", "ice=broken" },
      "zaf: internal compiler error: broken\n"
      "Please submit a full bug report, with preprocessed source.\n"
      "See " ZAF_BUG_REPORT_URL " for instructions.\n",
      4 },
    { "after an error", { "error=a", "ice=b" },
      "zaf: error: a\nzaf:0: confused by earlier errors, bailing out\n", 4 },
    { "after a sorry", { "sorry=a", "ice-nobt=b" },
      "zaf: sorry, unimplemented: a\n"
      "zaf:0: confused by earlier errors, bailing out\n",
      4 },
    { "re-entered",
      { "reenter=outer" },
      std::string ("zaf: warning: outer\n"
                   "internal compiler error: error reporting routines "
                   "re-entered.\n"
                   "backtrace from (anonymous namespace)::nested_option_name("
                   "diagnostic_context const*, int, diagnostic_t, "
                   "diagnostic_t)\n")
        + with_backtrace_line (bug_report),
      4 },
    // One internal error may come through while a diagnostic is printed.
    { "internal error while reporting",
      { "reenter-ice=outer" },
      std::string ("zaf: warning: outer\n"
                   "zaf: internal compiler error: nested\n"
                   "backtrace from (anonymous namespace)::nested_internal_error("
                   "diagnostic_context const*, int, diagnostic_t, "
                   "diagnostic_t)\n")
        + with_backtrace_line (bug_report),
      4 },
    { "-dH aborts on an error", { "abort", "error=a", "error=b" },
      "zaf: error: a\n", -SIGABRT },
    { "-dH aborts on an internal error", { "abort", "ice=b" },
      "zaf: internal compiler error: b\n", -SIGABRT },
  });
}

TEST (diagnostic_exit, fancy_abort_before_and_after_set_up)
{
  // Without set-up there is no context to print through: the message lacks the "zaf:" prefix and
  // the bug-report lines, and the process aborts instead of exiting with 4.
  outcome before = run_child ({ "noinit", "fancy-abort" });
  // regex_match must cover the whole text, so an extra line of output fails the check. The line
  // number is left open because edits to the child move it.
  EXPECT_TRUE (std::regex_match (
    before.err,
    std::regex ("internal compiler error: in main, at "
                "tests/helpers/diagnostic-child\\.cc:[0-9]+\n")))
    << before.err;
  EXPECT_EQ (before.status, -SIGABRT);

  // The same failure after set-up goes through the context and so gets the prefix, the bug-report
  // lines and status 4.
  outcome after = run_child ({ "fancy-abort" });
  EXPECT_TRUE (std::regex_match (
    after.err, std::regex ("zaf: internal compiler error: in main, at "
                           "tests/helpers/diagnostic-child\\.cc:[0-9]+\n"
                           "Please submit a full bug report, with "
                           "preprocessed source \\(by using -freport-bug\\)"
                           "\\.\nSee .* for instructions\\.\n")))
    << after.err;
  EXPECT_EQ (after.status, 4);

  // Without an output format the report cannot go through the context.
  outcome no_sink = run_child ({ "drop-sink", "fancy-abort" });
  EXPECT_TRUE (std::regex_match (
    no_sink.err,
    std::regex ("internal compiler error: in main, at "
                "tests/helpers/diagnostic-child\\.cc:[0-9]+\n")))
    << no_sink.err;
  EXPECT_EQ (no_sink.status, -SIGABRT);
}

namespace {

// The line of the child's source that carries the mark "// frame: MARK".
int
child_line (const std::string &mark)
{
  std::ifstream in (ZAF_DIAGNOSTIC_CHILD_SOURCE);
  std::string line;
  // "// frame: " is 10 characters long. The comparison is tied to the end of the line, so the mark
  // "chain_end" does not also match "chain_end ice". The length test keeps the subtraction from
  // wrapping on short lines.
  for (int n = 1; std::getline (in, line); n++)
    if (line.size () >= mark.size () + 10
        && line.compare (line.size () - mark.size () - 10, std::string::npos,
                         "// frame: " + mark)
             == 0)
      return n;
  ADD_FAILURE () << "no mark " << mark;
  return 0;
}

// A printed frame with its address replaced by "0x?".
std::string
frame (const std::string &function, const std::string &mark)
{
  // Must follow the layout of a printed frame exactly: address and function on one line, then a
  // tab, file and line.
  return "0x? " + function + "\n\t" + ZAF_DIAGNOSTIC_CHILD_SOURCE + ":"
         + std::to_string (child_line (mark)) + "\n";
}

std::string
without_addresses (const std::string &text)
{
  // Requires a line starting with a tab after the address, so a hex number elsewhere in a message
  // is left as it is.
  return std::regex_replace (text, std::regex ("0x[0-9a-f]+ ([^\n]*\n\t)"),
                             "0x? $1");
}

} // namespace

TEST (diagnostic_exit, internal_error_backtraces)
{
  // The frames of the report itself are skipped: the first printed is the
  // caller of internal_error or of the failed check; the walk stops at
  // main or toplev::main, which are not printed.
  const std::string chain
    = frame ("chain::outer<char const*>(char const*)::{lambda()#1}::"
             "operator()() const",
             "lambda")
      + frame ("int chain::outer<char const*>(char const*)", "outer");
  // The call of internal_error and the failed check are on different lines of the same function,
  // so each has its own mark.
  const std::string ice_first
    = frame ("(anonymous namespace)::chain_end(char const*)", "chain_end ice");
  const std::string assert_first
    = frame ("(anonymous namespace)::chain_end(char const*)", "chain_end");
  struct
  {
    const char *name;
    std::vector<std::string> steps;
    std::string expected;
    int status;
  } cases[] = {
    { "internal error", { "chain=ice" },
      "zaf: internal compiler error: chain\n" + ice_first + chain
        + with_backtrace_line (bug_report),
      4 },
    { "failed check", { "chain=assert" },
      "zaf: internal compiler error: in chain_end, at "
      "tests/helpers/diagnostic-child.cc:"
        + std::to_string (child_line ("chain_end")) + "\n" + assert_first
        + chain + with_backtrace_line (bug_report),
      4 },
    { "failed check before set-up", { "noinit", "chain=assert" },
      "internal compiler error: in chain_end, at "
      "tests/helpers/diagnostic-child.cc:"
        + std::to_string (child_line ("chain_end")) + "\n" + assert_first
        + chain,
      -SIGABRT },
    { "stops at toplev::main", { "toplev" },
      "zaf: internal compiler error: toplev\n"
        + frame ("toplev::helper()", "helper")
        + with_backtrace_line (bug_report),
      4 },
    { "no backtrace", { "ice-nobt=x" },
      std::string ("zaf: internal compiler error: x\n") + bug_report, 4 },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      outcome o = run_child (c.steps);
      // Addresses differ between builds and runs; functions, files and lines are compared exactly.
      EXPECT_EQ (without_addresses (o.err), c.expected);
      EXPECT_EQ (o.status, c.status);
    }

  // 25 frames deep: exactly 20 are printed.
  outcome deep = run_child ({ "deep=25" });
  std::string text = without_addresses (deep.err);
  // Counts the frames of the recursive function by their printed form; at++ moves past the last
  // match, without which find would return the same place for ever.
  size_t frames = 0;
  for (size_t at = 0;
       (at = text.find ("0x? (anonymous namespace)::recurse(int)\n\t", at))
       != std::string::npos;
       at++)
    frames++;
  EXPECT_EQ (frames, 20u) << deep.err;
  // The request for the backtrace is printed even when the walk was cut short at the limit.
  EXPECT_NE (text.find ("Please include the complete backtrace"),
             std::string::npos);
}

TEST (diagnostic_internal, backtrace_frame_printer)
{
  struct
  {
    const char *name;
    // Frames printed so far. It matters in two ways: frames from diagnostic.cc are skipped while
    // it is 0, as they belong to the report itself, but printed later; and at 20 the walk stops.
    int count_before;
    const char *file;
    const char *function;
    // 0 lets the walk go on and 1 ends it. A frame that ends it is not printed, so the count stays
    // as it was.
    int result;
    int count_after;
    const char *printed;
  } cases[] = {
    { "demangled", 0, "/src/a.cc", "_ZN1n1fEi", 0, 1,
      "0x1234 n::f(int)\n\t/src/a.cc:7\n" },
    { "not a mangled name", 3, "a.cc", "plain", 0, 4,
      "0x1234 plain\n\ta.cc:7\n" },
    { "no file", 0, nullptr, "f", 0, 1, "0x1234 f\n\t???:7\n" },
    { "no function", 0, "a.cc", nullptr, 0, 1, "0x1234 ???\n\ta.cc:7\n" },
    { "neither: skipped, not counted", 0, nullptr, nullptr, 0, 0, "" },
    { "the diagnostics first", 0, "/x/src/diagnostic.cc", "f", 0, 0, "" },
    { "the diagnostics later", 2, "/x/src/diagnostic.cc", "f", 0, 3,
      "0x1234 f\n\t/x/src/diagnostic.cc:7\n" },
    { "only that file name", 0, "/x/my-diagnostic.cc", "f", 0, 1,
      "0x1234 f\n\t/x/my-diagnostic.cc:7\n" },
    { "main stops", 1, "a.cc", "main", 1, 1, "" },
    { "toplev::main( stops", 1, "a.cc", "_ZN6toplev4mainEiPPc", 1, 1, "" },
    { "compile_file stops", 1, "a.cc", "compile_file", 1, 1, "" },
    { "a longer name goes on", 1, "a.cc", "mainly", 0, 2,
      "0x1234 mainly\n\ta.cc:7\n" },
    { "twenty printed stop", 20, "a.cc", "f", 1, 20, "" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      std::string expected = std::to_string (c.result) + " "
                             + std::to_string (c.count_after) + "\n"
                             + c.printed;
      // Run in a forked child because the printer writes straight to standard error; the result
      // and the new count are sent the same way.
      outcome o = run_forked_collecting_stderr ([&] {
        int count = c.count_before;
        int r = backtrace_frame_printer (&count, 0x1234, c.file, 7,
                                         c.function);
        fprintf (stderr, "%d %d\n", r, count);
      });
      // The result line comes last; the frame, if any, before it.
      size_t nl = o.err.rfind ('\n', o.err.size () - 2);
      // The search began before the final newline, so nl ends the line before the result. "0x1234
      // plain\n\ta.cc:7\n0 4\n" splits into the frame and "0 4\n"; when no frame was printed there
      // is no such newline and the first part is empty.
      std::string printed = nl == std::string::npos ? "" : o.err.substr (0, nl + 1);
      std::string result = o.err.substr (printed.size ());
      EXPECT_EQ (result + printed, expected);
    }
}

TEST (diagnostic_internal, trim_filename)
{
  // Names are cut back to the directory where they part from this
  // library's own source path, after their leading "../" components.
  std::string self = __FILE__;
  // Takes the source root from this file's own path, so the test does not depend on where the tree
  // was checked out.
  std::string root = self.substr (0, self.find ("tests/unit/"));
  EXPECT_STREQ (trim_filename ((root + "src/opts.cc").c_str ()), "opts.cc");
  EXPECT_STREQ (trim_filename ((root + "src/dorize/files.cc").c_str ()),
                "dorize/files.cc");
  EXPECT_STREQ (trim_filename ((root + "src/diagnostic.h").c_str ()),
                "diagnostic.h");
  // Leading "../" components go first; what remains shares no directory with the library's path
  // and is returned whole.
  EXPECT_STREQ (trim_filename ("../../vec.h"), "vec.h");
  EXPECT_STREQ (trim_filename ("xyz/file.cc"), "xyz/file.cc");
}

TEST (diagnostic_internal, backtrace_error_printer)
{
  // With error number 0 the message stands alone, with a positive one the system's text follows
  // after a colon, and with -1 nothing is printed, so the third call leaves no trace in the
  // expected text.
  outcome o = run_forked_collecting_stderr ([] {
    backtrace_error_printer (nullptr, "no symbols", 0);
    backtrace_error_printer (nullptr, "cannot open", ENOENT);
    backtrace_error_printer (nullptr, "no debug info", -1);
  });
  EXPECT_EQ (o.err, std::string ("no symbols\ncannot open: ")
                      + strerror (ENOENT) + "\n");
}

namespace {

// A sink that claims to write machine-readable text to standard error.
class machine_sink : public diagnostic_output_format
{
public:
  // Passes the context on to the base class; the sink keeps no state of its own.
  explicit machine_sink (diagnostic_context &dc)
    : diagnostic_output_format (dc)
  {
  }
  // The handlers are empty, so a diagnostic sent to this sink leaves no text and what the tests
  // collect comes from elsewhere.
  void on_begin_group () override {}
  void on_end_group () override {}
  void on_begin_diagnostic (const diagnostic_info &) override {}
  void on_end_diagnostic (const diagnostic_info &, diagnostic_t) override {}
  void on_diagram (const diagram &) override {}
  // The one answer that matters here: plain notices must keep out of a stream that a program is
  // meant to read.
  bool machine_readable_stderr_p () const override { return true; }
};

} // namespace

TEST (diagnostic_text, fnotice_is_silent_under_a_machine_readable_sink)
{
  outcome o = run_forked_collecting_stderr ([] {
    progname = "zaf";
    global_dc->initialize (0);
    // Has to follow initialize, which gives the context its own format first.
    global_dc->set_output_format (new machine_sink (*global_dc));
    fnotice (stderr, "hidden\n");
    fnotice (stdout, "%s", "");
    global_dc->finish ();
    // After finish the machine-readable sink no longer applies, so the notice gets through.
    fnotice (stderr, "shown\n");
  });
  EXPECT_EQ (o.err, "shown\n");
}

TEST (diagnostic_text, werror_summary_when_the_sink_is_replaced)
{
  outcome o = run_forked_collecting_stderr ([] {
    progname = "zaf";
    global_dc->initialize (0);
    // Set before the first warning, so that both are promoted, one under each sink.
    global_dc->all_warnings_are_errors = true;
    warning (0, "w");
    // A promoted warning is printed as an error but is not counted as one.
    EXPECT_FALSE (seen_error ());
    global_dc->set_output_format (new machine_sink (*global_dc));
    // The machine sink prints nothing of its own.
    warning (0, "v");
    global_dc->finish ();
  });
  // The second warning went to the silent sink, so "v" is missing, yet the summary must appear,
  // and just once.
  EXPECT_EQ (o.err, "zaf: error: w\n"
                    "zaf: all warnings being treated as errors\n");
}

TEST (diagnostic_text, seen_error_counts_errors_and_sorries)
{
  outcome o = run_forked_collecting_stderr ([] {
    progname = "zaf";
    global_dc->initialize (0);
    // Prints a digit without a newline, so the three answers stand directly before whatever comes
    // next: 0 at the start, 0 after a warning and a note, 1 after the sorry.
    fprintf (stderr, "%d", seen_error ());
    warning (0, "w");
    inform (UNKNOWN_LOCATION, "n");
    fprintf (stderr, "%d", seen_error ());
    sorry ("s");
    fprintf (stderr, "%d", seen_error ());
    // Warning, note and sorry have been counted once and error not at all, so the 1 just printed
    // by seen_error comes from the sorry alone.
    fprintf (stderr, "|%d %d %d %d\n", global_dc->kind_counts[DIAG_WARNING],
             global_dc->kind_counts[DIAG_NOTE],
             global_dc->kind_counts[DIAG_SORRY],
             global_dc->kind_counts[DIAG_ERROR]);
    global_dc->finish ();
  });
  EXPECT_EQ (o.err, "0zaf: warning: w\nzaf: note: n\n0"
                    "zaf: sorry, unimplemented: s\n1|1 1 1 0\n");
}
