// The driver's listings: the usage, version and configuration texts, the
// print-and-exit answers in their order, the lookups of the print options
// over the search prefixes, and the problem-report reruns with a fake
// compiler.  Each case runs in a forked child, so the process-wide state
// it sets never reaches another.
//
// The end-to-end cases of the built zaf (--help, --version, -v, -dumpspecs,
// the print options in the staged installation, -freport-bug through the
// execution of command sets) belong in tests/driver/ once the driver's run
// reaches the print-and-exit step; see the note at the end of this file.

#include "zaf-listings.h"

#include "forked.h"
#include "scratch-dir.h"
#include "search-path.h"
#include "utility/libvarda.h"
#include "zaf-compile.h"
#include "zaf-exec.h"
#include "zaf-multilib.h"
#include "zaf-spec-file.h"
#include "zaf-specs.h"
#include "zaf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// Compares ACTUAL with tests/fixtures/driver/listings/NAME, or rewrites the
// file under ZAF_UPDATE_GOLDENS=1.
void
expect_golden (const std::string &name, const std::string &actual)
{
  // The std::string around ZAF_FIXTURES makes the + a concatenation, which two character arrays
  // would not allow.
  expect_golden_file (std::string (ZAF_FIXTURES) + "/driver/listings/" + name,
                      actual);
}

// WIFEXITED is asked first because WEXITSTATUS means something only for a normal end. A child
// killed by a signal therefore matches no code, not even 0.
bool
exited_with (const forked_outcome &o, int code)
{
  return WIFEXITED (o.status) && WEXITSTATUS (o.status) == code;
}

// The leading newline is part of what is expected: the --help answer is the usage text followed
// directly by this string.
const std::string bug_report_text
  = std::string ("\nFor bug reporting instructions, please see:\n")
    + ZAF_BUG_REPORT_URL + ".\n";

// The text ends in an empty line of its own. With -v the expected answer has one more newline
// after it, before the configuration that goes to standard error.
const std::string version_text
  = "zaf (ZAF) 14.2.0\n"
    "Copyright (C) 2024 The zaf authors.\n"
    "zaf is free software; you may copy and change it under the terms of "
    "its licence.\n"
    "It comes with no warranty, not even of merchantability or fitness for "
    "any purpose.\n\n";

// The configuration lines with the configure line left out.
std::string
configuration_without_configure_line (const std::string &text)
{
  std::string out;
  std::istringstream in (text);
  // getline drops the newline and each kept line gets one back, so empty lines survive.
  // "Configured with:" is 16 characters long; a shorter line compares unequal and is kept.
  for (std::string line; std::getline (in, line);)
    if (line.compare (0, 16, "Configured with:") != 0)
      out += line + "\n";
  return out;
}

TEST (listings, usage_text)
{
  forked_outcome plain = run_forked ([] { print_usage_text (false); });
  forked_outcome verbose = run_forked ([] { print_usage_text (true); });
  expect_golden ("usage.txt", plain.out);
  expect_golden ("usage-verbose.txt", verbose.out);
  // Only the hint line tells them apart.
  const std::string hint = "  (Use '-v --help' to display command line "
                           "options of sub-processes).\n";
  // The argument true leaves the hint out, so cutting it from the plain text must give the verbose
  // text exactly. The assertion comes first because substr with npos would throw.
  size_t at = plain.out.find (hint);
  ASSERT_NE (at, std::string::npos);
  EXPECT_EQ (plain.out.substr (0, at) + plain.out.substr (at + hint.size ()),
             verbose.out);
  const std::string head = "Usage: zaf [options] file...\nOptions:\n";
  EXPECT_EQ (verbose.out.substr (0, head.size ()), head);
}

TEST (listings, version_and_configuration)
{
  EXPECT_EQ (run_forked ([] { print_version_text (); }).out, version_text);

  // The blank before the last newline is part of the expected text. The form for a differing
  // compiler version has none there.
  const std::string same_version = "Target: avr\n"
                                   "Thread model: single\n"
                                   "Supported LTO compression algorithms: "
                                   "zlib\n"
                                   "zaf version 14.2.0 (ZAF) \n";
  struct configuration_case
  {
    const char *compiler_version;
    std::string expected;
  };
  // A null version and one equal to the driver's own 14.2.0 give the same text. Only 15.1.0, which
  // differs, gives the line that names both driver and compiler.
  const configuration_case cases[] = {
    { nullptr, same_version },
    { "14.2.0", same_version },
    { "15.1.0",
      "Target: avr\nThread model: single\n"
      "Supported LTO compression algorithms: zlib\n"
      "zaf driver version 14.2.0 (ZAF) executing zaf version 15.1.0\n" },
  };
  for (const configuration_case &c : cases)
    {
      SCOPED_TRACE (c.compiler_version ? c.compiler_version : "(null)");
      forked_outcome o = run_forked (
        [&] { print_configuration (stdout, c.compiler_version); });
      EXPECT_EQ (configuration_without_configure_line (o.out), c.expected);
      // The comparison above drops the configure line, so its presence is checked here. The
      // newline in front demands that it starts a line and is not the first one.
      EXPECT_NE (o.out.find ("\nConfigured with: "), std::string::npos);
    }
}

// Sets the named spec NAME to TEXT.
void
set_spec (const char *name, const char *text)
{
  // Callers run this inside a forked child, so the changed spec ends with that child.
  build_named_spec_list ();
  assign_named_spec (name, text, false);
}

// -dumpspecs shows the built-in texts in the format of the fixture that
// lists them; the named specs and the link command come before the self
// specs there.
TEST (listings, spec_listing)
{
  std::string fixture
    = slurp (std::string (ZAF_FIXTURES) + "/specs/builtin-specs.txt");
  // Without the marker, find would give npos and the whole fixture would be kept. The assertion
  // that follows catches the opposite mistake, a cut that falls before the link command.
  std::string builtin = fixture.substr (0, fixture.find ("self 1:\n"));
  ASSERT_NE (builtin.find ("*link_command:\n"), std::string::npos);

  forked_outcome quiet = run_forked ([] { print_spec_listing (); });
  EXPECT_EQ (quiet.out, builtin);
  EXPECT_EQ (quiet.err, "");

  // The same listing is expected on standard output with -v; the notice about built-in specs goes
  // to standard error alone.
  forked_outcome verbose = run_forked ([] {
    global_options.x_v = 1;
    print_spec_listing ();
  });
  EXPECT_EQ (verbose.out, builtin);
  EXPECT_EQ (verbose.err, "Using built-in specs.\n");

  // A spec set before the listing is shown as it stands.
  forked_outcome changed = run_forked ([] {
    global_options.x_v = 1;
    set_spec ("version", "15.1.0");
    print_spec_listing ();
  });
  // x_v is 1 here too, yet no notice is expected: once a spec has been set, the specs in use are
  // no longer just the built-in ones.
  EXPECT_EQ (changed.err, "");
  EXPECT_NE (changed.out.find ("*version:\n15.1.0\n\n"), std::string::npos);
}

// The multilib listing of the built-in tables, as -print-multi-lib shows it.
void
use_builtin_multilib_texts ()
{
  // The two assignments follow the build call, so they stand whatever that call stored in these
  // fields. The options are a cut-down set: one group of two architectures and one of msp8.
  build_multilib_texts (&multilib_selection_texts);
  multilib_selection_texts.options = "mmcu=avr2/mmcu=avr5 msp8";
  multilib_selection_texts.extra = "";
}

// The expected text comes from print_multilib_info itself, so the -print-multi-lib case checks
// that the request reaches that function with these texts, not how a listing is formatted.
std::string
builtin_multilib_listing ()
{
  return run_forked ([] {
    use_builtin_multilib_texts ();
    print_multilib_info (stdout, multilib_selection_texts);
  }).out;
}


// The setup is stored here and runs later, in the child. A result of 0 means the request was
// answered and the driver can stop; 1 means the run goes on, as for no request at all or for -v
// with an input. Both output texts are compared whole.
struct print_case
{
  const char *name;
  std::function<void ()> setup;
  int result;
  std::string out;
  std::string err;
};

// Runs answer_print_requests after SETUP in a child; the child's exit code
// is the answer.
forked_outcome
answer (const print_case &c)
{
  return run_forked ([&] {
    c.setup ();
    int result = answer_print_requests ();
    // _exit does not flush the stdio buffers, so anything still held in them would be missing from
    // the captured output without these two calls.
    fflush (stdout);
    fflush (stderr);
    // The answer is shifted to 10 or 11 because 0 is how a child ends when its body simply returns
    // and 1 is how a fatal error ends it. Any other answer becomes 12 and fails either check.
    _exit (result == 0 ? 10 : result == 1 ? 11 : 12);
  });
}

// The text is taken from print_usage_text, whose wording the golden files pin down, so the table
// below tests only when and where it is printed.
std::string
usage (bool verbose)
{
  return run_forked ([&] { print_usage_text (verbose); }).out;
}

// The child prints to standard output because that is easy to collect here; the cases below expect
// the same text on standard error when -v asks for it.
std::string
configuration (const char *compiler_version = nullptr)
{
  return run_forked ([&] { print_configuration (stdout, compiler_version); })
    .out;
}

TEST (listings, print_and_exit_answers)
{
  auto &o = global_options;
  // Filling this table already forks children, for the expected usage, configuration and multilib
  // texts. The setups do not run yet, so the parent's global_options stays as it was.
  std::vector<print_case> cases = {
    { "nothing asked", [] {}, 1, "", "" },
    { "--help", [] { help_requested = 1; }, 0, usage (false) + bug_report_text,
      "" },
    { "--help -v goes on to the compilers' help",
      [&] {
        // The input file matters to the answer: "-v alone" stops with 0, while "-v with an input"
        // goes on with 1. The dummy gives this run something to go on to.
        help_requested = 1;
        o.x_v = 1;
        append_input_file ("help-dummy", "c");
      },
      1, usage (true) + "\n", configuration () },
    { "--version", [] { version_requested = 1; }, 0, version_text, "" },
    { "--version -v", [&] {
        version_requested = 1;
        o.x_v = 1;
      },
      0, version_text + "\n", configuration () },
    { "--help --version", [] {
        // Help comes before version: the version text must not appear, although both were
        // requested.
        help_requested = 1;
        version_requested = 1;
      },
      0, usage (false) + bug_report_text, "" },
    { "-v alone", [&] { o.x_v = 1; }, 0, "", configuration () },
    { "-v with an input",
      [&] {
        o.x_v = 1;
        append_input_file ("a.c", nullptr);
      },
      1, "", configuration () },
    { "-v names a different compiler version", [&] {
        // The compiler's version is read from the version spec. Since 15.1.0 is not the driver's
        // 14.2.0, the line naming both is expected; the next case sets the spec to 14.2.0 and gets
        // the ordinary text.
        o.x_v = 1;
        set_spec ("version", "15.1.0");
      },
      0, "", configuration ("15.1.0") },
    { "-v with the version spec", [&] {
        o.x_v = 1;
        set_spec ("version", "14.2.0");
      },
      0, "", configuration () },
    { "-print-multi-directory without multilib", [&] {
        o.x_print_multi_directory = 1;
      },
      0, ".\n", "" },
    { "-print-multi-directory", [&] {
        // The case before this one leaves multilib_directory unset and gets ".", the name printed
        // for the default directory.
        o.x_print_multi_directory = 1;
        multilib_directory = "avr5";
      },
      0, "avr5\n", "" },
    { "-print-multi-os-directory", [&] { o.x_print_multi_os_directory = 1; },
      0, ".\n", "" },
    { "-print-multiarch", [&] { o.x_print_multiarch = 1; }, 0, "\n", "" },
    { "-print-multi-lib", [&] {
        o.x_print_multi_lib = 1;
        use_builtin_multilib_texts ();
      },
      0, builtin_multilib_listing (), "" },
    { "-print-sysroot without a system root", [&] { o.x_print_sysroot = 1; },
      0, "", "" },
    { "-print-sysroot", [&] {
        // The suffix is joined to the root as it stands: "/opt/avr" and "/avr5" give
        // "/opt/avr/avr5". Without a root the case above expects no output, not even an empty
        // line, and still the answer 0.
        o.x_print_sysroot = 1;
        sysroot = "/opt/avr";
        sysroot_suffix = "/avr5";
      },
      0, "/opt/avr/avr5\n", "" },
    { "-print-sysroot-headers-suffix", [&] {
        // The spec has to hold some text, or the request is fatal, as the next test shows. What
        // gets printed is sysroot_headers_suffix and not the spec's own "/x".
        o.x_print_sysroot_headers_suffix = 1;
        set_spec ("sysroot_hdrs_suffix_spec", "%{mmcu=*:/x}");
        sysroot_headers_suffix = "/include";
      },
      0, "/include\n", "" },
    { "the first request wins", [&] {
        // The order is that of the checks in answer_print_requests, not that of these assignments:
        // the directory request is set third here and still answers, and the other three print
        // nothing.
        o.x_print_multiarch = 1;
        o.x_print_sysroot = 1;
        o.x_print_multi_directory = 1;
        help_requested = 1;
      },
      0, ".\n", "" },
  };
  // An empty listing would let the -print-multi-lib case pass without showing anything, because
  // its expected text is produced by the same function.
  ASSERT_NE (builtin_multilib_listing (), "");
  for (const print_case &c : cases)
    {
      SCOPED_TRACE (c.name);
      forked_outcome out = answer (c);
      EXPECT_TRUE (exited_with (out, c.result == 0 ? 10 : 11)) << out.status;
      EXPECT_EQ (out.out, c.out);
      EXPECT_EQ (out.err, c.err);
    }
}

TEST (listings, sysroot_headers_suffix_unconfigured_is_fatal)
{
  forked_outcome o = run_forked ([] {
    global_options.x_print_sysroot_headers_suffix = 1;
    // The spec list is built but the headers suffix spec gets no text, which is what makes the
    // request fatal instead of answering with an empty line.
    build_named_spec_list ();
    answer_print_requests ();
  });
  EXPECT_TRUE (exited_with (o, 1));
  EXPECT_EQ (o.out, "");
  EXPECT_EQ (o.err, "zaf: fatal error: not configured with sysroot headers "
                    "suffix\ncompilation terminated.\n");
}

// An installation with programs and libraries under both prefixes.
struct listing_install : ::testing::Test
{
  // The files are made once per test in the parent and inherited through the path. The search
  // prefixes are process state, so each child adds them for itself.
  scratch_dir dir;

  void SetUp () override
  {
    dir.make_file ("exec/avr/14.2.0/dremm", 0755);
    dir.make_file ("exec/avr/14.2.0/ld.jurn", 0755);
    // Mode 0644 is the point of this file: the lookup for programs must pass over it even though
    // its name matches.
    dir.make_file ("exec/avr/14.2.0/not-executable", 0644);
    dir.make_file ("lib/avr/14.2.0/avr5/libzaf.a");
    dir.make_file ("lib/avr/14.2.0/libm.a");
  }

  // In the child: the two prefixes.
  void add_prefixes () const
  {
    // The prefix ends in '/' because the parts of a path are simply joined: "exec/", "avr/14.2.0/"
    // and "dremm". With the machine suffix required, the bare "exec/" is not itself a place to
    // search, as the search_dirs test confirms.
    add_search_prefix (&exec_prefixes, (dir.at ("exec") + "/").c_str (),
                       nullptr, PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_REQUIRED,
                       false);
    add_search_prefix (&startfile_prefixes, (dir.at ("lib") + "/").c_str (),
                       nullptr, PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_REQUIRED,
                       false);
  }
};

TEST_F (listing_install, lookups_of_print_options)
{
  // A lookup that fails prints the name it was asked for, so a missing file is seen as a bare name
  // without a directory.
  struct lookup_case
  {
    const char *name;
    std::function<void ()> ask;
    std::string out;
  };
  std::string root = dir.root;
  const lookup_case cases[] = {
    { "program found", [] { print_prog_name ("dremm"); },
      root + "/exec/avr/14.2.0/dremm\n" },
    { "program not executable", [] { print_prog_name ("not-executable"); },
      "not-executable\n" },
    { "program missing", [] { print_prog_name ("as"); }, "as\n" },
    { "ld without -fuse-ld=", [] { print_prog_name ("ld"); }, "ld\n" },
    { "ld with -fuse-ld=jurn",
      [] {
        // The suffix is added to "ld" before the search, so the file looked for is "ld.jurn".
        linker_name_suffix = ".jurn";
        print_prog_name ("ld");
      },
      root + "/exec/avr/14.2.0/ld.jurn\n" },
    { "ld with -fuse-ld=vembo, not installed",
      [] {
        // On failure the name printed is the one searched for, suffix included, rather than the
        // plain "ld" of the request.
        linker_name_suffix = ".vembo";
        print_prog_name ("ld");
      },
      "ld.vembo\n" },
    { "library found", [] { print_file_name ("libm.a"); },
      root + "/lib/avr/14.2.0/libm.a\n" },
    { "library in the multilib directory",
      [] {
        // The multilib directory goes in after the machine part, giving
        // "lib/avr/14.2.0/avr5/libzaf.a". The next case asks for the same library without it and
        // finds nothing.
        multilib_directory = "avr5";
        print_file_name ("libzaf.a");
      },
      root + "/lib/avr/14.2.0/avr5/libzaf.a\n" },
    { "library outside the multilib chosen", [] { print_file_name ("libzaf.a"); },
      "libzaf.a\n" },
  };
  for (const lookup_case &c : cases)
    {
      SCOPED_TRACE (c.name);
      forked_outcome o = run_forked ([&] {
        // The prefixes must be in place before the question is asked, or even the installed files
        // would come back as bare names.
        add_prefixes ();
        c.ask ();
      });
      EXPECT_TRUE (exited_with (o, 0));
      EXPECT_EQ (o.out, c.out);
    }
}

TEST_F (listing_install, search_dirs)
{
  std::string root = dir.root;
  forked_outcome standard = run_forked ([&] {
    add_prefixes ();
    print_search_dirs ();
  });
  EXPECT_EQ (standard.out,
             "install: /usr/lib/zaf/avr/14.2.0/\n"
             "programs: ="
               + root + "/exec/avr/14.2.0/\n"
               + "libraries: =" + root + "/lib/avr/14.2.0/\n");

  forked_outcome derived = run_forked ([&] {
    add_prefixes ();
    // Only the library line changes with the multilib directory: its avr5 subdirectory is listed
    // first and the plain directory stays behind it, separated by a colon.
    multilib_directory = "avr5";
    // This replaces the install line alone. The programs line still shows just the prefix added
    // above.
    exec_prefix_from_environment = "/opt/zaf/lib/zaf/avr/14.2.0/";
    print_search_dirs ();
  });
  EXPECT_EQ (derived.out,
             "install: /opt/zaf/lib/zaf/avr/14.2.0/\n"
             "programs: ="
               + root + "/exec/avr/14.2.0/\n"
               + "libraries: =" + root + "/lib/avr/14.2.0/avr5/:" + root
               + "/lib/avr/14.2.0/\n");
}

// ---- Problem reports ---------------------------------------------------------

TEST (problem_report, files_identical)
{
  scratch_dir dir;
  std::string big (5000, 'a');
  std::string big_late_difference = big;
  // The difference lies at offset 4500 of 5000, so a comparison that looked only at the first 4096
  // bytes would wrongly call the files equal.
  big_late_difference[4500] = 'b';
  dir.make_file ("empty");
  dir.make_file ("empty2");
  dir.make_file ("abc", 0644, "abc");
  dir.make_file ("abc2", 0644, "abc");
  dir.make_file ("abd", 0644, "abd");
  dir.make_file ("abcd", 0644, "abcd");
  dir.make_file ("big", 0644, big);
  dir.make_file ("big2", 0644, big);
  dir.make_file ("big3", 0644, big_late_difference);
  struct identical_case
  {
    const char *a;
    const char *b;
    bool same;
  };
  // Besides equal and unequal contents, the table covers a file that is a prefix of the other
  // ("abc" and "abcd") and files that cannot be read: a missing file is not identical even to
  // itself.
  const identical_case cases[] = {
    { "empty", "empty2", true },   { "abc", "abc2", true },
    { "abc", "abd", false },       { "abc", "abcd", false },
    { "big", "big2", true },       { "big", "big3", false },
    { "abc", "missing", false },   { "missing", "missing", false },
  };
  for (const identical_case &c : cases)
    {
      SCOPED_TRACE (std::string (c.a) + " " + c.b);
      EXPECT_EQ (files_identical (dir.at (c.a).c_str (), dir.at (c.b).c_str ()),
                 c.same);
    }
}

TEST (problem_report, copy_as_comment)
{
  scratch_dir dir;
  std::string long_line (300, 'x');
  struct comment_case
  {
    const char *name;
    std::string in;
    std::string out;
  };
  // An empty line still gets "// " with its blank, a last line without a newline stays without
  // one, and an empty source gives an empty file. The long line has 300 characters, so 45 are left
  // after the first 255 and must not get a second "// ".
  const comment_case cases[] = {
    { "lines", "one\ntwo\n\nthree\n", "// one\n// two\n// \n// three\n" },
    { "no final newline", "one\ntwo", "// one\n// two" },
    { "empty", "", "" },
    // The part past the first 255 characters continues the same line.
    { "long line", long_line + "\nend\n", "// " + long_line + "\n// end\n" },
  };
  for (const comment_case &c : cases)
    {
      SCOPED_TRACE (c.name);
      dir.make_file ("in", 0644, c.in);
      // The old contents make sure that the destination is truncated. In the empty case nothing is
      // written, so only truncation can give the expected result.
      dir.make_file ("out", 0644, "old contents that are replaced\n");
      copy_as_comment (dir.at ("in").c_str (), dir.at ("out").c_str ());
      EXPECT_EQ (slurp (dir.at ("out")), c.out);
    }
  // A missing source leaves the destination alone.
  dir.make_file ("out", 0644, "// end\n");
  copy_as_comment (dir.at ("missing").c_str (), dir.at ("out").c_str ());
  EXPECT_EQ (slurp (dir.at ("out")), "// end\n");
}

// A fake compiler proper.  It logs its arguments to $LOG, one run a line;
// with -E it prints a preprocessed line and succeeds; otherwise it reports
// an internal error on standard error and ends as $MODE says: "ice" with
// status 4 every time, "flaky" with 4 only the first time, "differ" with 4
// and a different message each time, "status" with $STATUS, "signal" by
// SIGKILL.
const char fake_compiler[] = R"(#!/bin/sh
echo "$*" >> "$LOG"
for a in "$@"; do
  if [ "$a" = -E ]; then
    echo "int main (void) { return 0; }"
    exit 0
  fi
done
runs=$(wc -l < "$LOG")
echo "out of run"
echo "dremm: internal compiler error: in fold, at fold.cc:12" >&2
case "$MODE" in
  flaky) [ "$runs" -gt 1 ] && exit 0 ;;
  differ) echo "run $runs" >&2 ;;
  status) exit "$STATUS" ;;
  signal) kill -9 $$ ;;
esac
exit 4
)";

// Two traces are left for the tests to inspect: the log, which shows how often and with which
// arguments the compiler ran, and the temporary directory, which shows what was left behind. The
// log is not created here, so its absence means that the compiler never started.
struct problem_report_run : ::testing::Test
{
  scratch_dir dir;
  std::string compiler;
  std::string log;
  std::string tmp;

  void SetUp () override
  {
    compiler = dir.at ("bin/dremm");
    log = dir.at ("log");
    tmp = dir.at ("tmp");
    // The script text begins directly with "#!", which must be the first bytes of the file for the
    // system to start it through the shell. Mode 0755 makes it executable.
    dir.make_file ("bin/dremm", 0755, fake_compiler);
    dir.make_dirs ("tmp");
  }

  // Runs BODY in a child whose temporary directory is TMP and whose fake
  // compiler runs in MODE.
  forked_outcome run (const char *mode, const std::function<void ()> &body)
  {
    return run_forked ([&] {
      // These settings are made in the child and inherited by the compiler it starts, so the test
      // process keeps its own environment.
      setenv ("LOG", log.c_str (), 1);
      setenv ("MODE", mode, 1);
      // The path carries a final '/' so that a file name can follow it directly. It is set before
      // BODY, which is where the temporary files are made.
      libvarda_tmpdir = xstrdup ((tmp + "/").c_str ());
      body ();
    });
  }

  std::vector<std::string> tmp_files () const
  {
    // The iterator gives no fixed order, so callers rely only on the number of names, or on the
    // first when there is exactly one.
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator (tmp))
      names.push_back (entry.path ().filename ().string ());
    return names;
  }

  std::vector<std::string> runs () const
  {
    // The script logs "$*", which holds the arguments joined by blanks but not the program's own
    // path. Two starts with the same arguments give two equal strings.
    std::vector<std::string> lines;
    std::istringstream in (slurp (log));
    for (std::string line; std::getline (in, line);)
      lines.push_back (line);
    return lines;
  }
};

TEST_F (problem_report_run, attempt_statuses)
{
  struct attempt_case
  {
    const char *mode;
    const char *status;
    int result;
  };
  // Status 4 alone means an internal error; 1 and 5 are other failures. A compiler killed by a
  // signal has no exit status and is expected to count as REPORT_ATTEMPT_SUCCESS, so it is not
  // taken for a repeat of the error. STATUS matters to the script only in the "status" mode.
  const attempt_case cases[] = {
    { "ice", "0", REPORT_ATTEMPT_INTERNAL_ERROR },
    { "status", "0", REPORT_ATTEMPT_SUCCESS },
    { "status", "1", REPORT_ATTEMPT_OTHER },
    { "status", "5", REPORT_ATTEMPT_OTHER },
    { "signal", "0", REPORT_ATTEMPT_SUCCESS },
  };
  std::string out = dir.at ("out"), err = dir.at ("err");
  for (const attempt_case &c : cases)
    {
      SCOPED_TRACE (std::string (c.mode) + " " + c.status);
      forked_outcome o = run (c.mode, [&] {
        setenv ("STATUS", c.status, 1);
        const char *argv[] = { compiler.c_str (), "-quiet", nullptr };
        // The result travels to the parent as the child's exit code, which is why it has to be a
        // small non-negative number.
        _exit (run_report_attempt (argv, out.c_str (), err.c_str (), false,
                                   false));
      });
      EXPECT_TRUE (exited_with (o, c.result)) << o.status << o.err;
    }
}

TEST_F (problem_report_run, attempt_files_and_configuration)
{
  std::string out = dir.at ("out"), err = dir.at ("err");
  dir.make_file ("out", 0644, "kept\n");
  dir.make_file ("err", 0644, "");
  forked_outcome o = run ("ice", [&] {
    const char *argv[] = { compiler.c_str (), "a.c", nullptr };
    // With both flags true the line "kept" survives in the output file, and the error file starts
    // with the configuration and an empty line. That text has to reach the file before the
    // compiler writes, or the order compared below would be different.
    run_report_attempt (argv, out.c_str (), err.c_str (), true, true);
  });
  EXPECT_TRUE (exited_with (o, 0));
  EXPECT_EQ (slurp (out), "kept\nout of run\n");
  std::string expected_err
    = configuration () + "\n"
      + "dremm: internal compiler error: in fold, at fold.cc:12\n";
  EXPECT_EQ (slurp (err), expected_err);

  // Without append the files are rewritten.
  o = run ("ice", [&] {
    // The error file still holds the configuration from the first run, so this run also shows that
    // the old text is removed.
    const char *argv[] = { compiler.c_str (), nullptr };
    run_report_attempt (argv, out.c_str (), err.c_str (), false, false);
  });
  EXPECT_EQ (slurp (out), "out of run\n");
  EXPECT_EQ (slurp (err),
             "dremm: internal compiler error: in fold, at fold.cc:12\n");
}

TEST_F (problem_report_run, attempt_that_cannot_start_is_fatal)
{
  forked_outcome o = run ("ice", [&] {
    // The name contains slashes, so posix_spawnp tries this path and does not search PATH. Failing
    // to start ends the driver at once instead of counting as an attempt result.
    const char *argv[] = { "/nonexistent/dremm", nullptr };
    run_report_attempt (argv, dir.at ("out").c_str (), dir.at ("err").c_str (),
                        false, false);
  });
  EXPECT_TRUE (exited_with (o, 1));
  EXPECT_EQ (o.err, "zaf: fatal error: cannot execute '/nonexistent/dremm': "
                    "posix_spawnp: No such file or directory\n"
                    "compilation terminated.\n");
}

TEST_F (problem_report_run, repeated_failure_writes_the_report)
{
  forked_outcome o = run ("ice", [&] {
    const char *argv[] = { compiler.c_str (), "-quiet", "a.c", "-o", "a.s",
                           nullptr };
    // The input name has to be set: with a null one the command is not reproduced, as the "no
    // input" case below shows.
    current_input_name = "a.c";
    reproduce_internal_error (argv);
  });
  EXPECT_TRUE (exited_with (o, 0));
  std::vector<std::string> left = tmp_files ();
  // One file is left, the report. The files that caught the output of the single attempts must be
  // gone by now.
  ASSERT_EQ (left.size (), 1u);
  std::string report = tmp + "/" + left[0];
  EXPECT_EQ (o.err, "Preprocessed source stored into " + report
                      + " file, please attach this to your bugreport.\n");

  // The output "a.s" is replaced by "-", so a rerun does not overwrite the user's file, and the
  // two options that keep repeated runs comparable are added at the end.
  std::string args = compiler + " -quiet a.c -o - -frandom-seed=0 "
                                "-fdump-noaddr";
  // Three runs with the same arguments confirm the failure, then one with -E fetches the
  // preprocessed source. The substr drops the compiler's path and the blank after it, since the
  // log does not contain them.
  EXPECT_EQ (runs (), (std::vector<std::string>{ args.substr (
                                                   compiler.size () + 1),
                                                 args.substr (
                                                   compiler.size () + 1),
                                                 args.substr (
                                                   compiler.size () + 1),
                                                 args.substr (
                                                   compiler.size () + 1)
                                                   + " -E" }));

  std::string commented_configuration;
  std::istringstream config (configuration ());
  for (std::string line; std::getline (config, line);)
    commented_configuration += "// " + line + "\n";
  // Everything before the source is commented out, so the report can itself be compiled. The
  // command shown has the compiler's path but not the -E, and the "out of run" line from standard
  // output does not appear.
  EXPECT_EQ (slurp (report),
             commented_configuration + "// \n"
               + "// dremm: internal compiler error: in fold, at fold.cc:12\n"
               + "\n// " + args + "\n\n"
               + "int main (void) { return 0; }\n");
}

TEST_F (problem_report_run, failure_that_does_not_repeat_leaves_nothing)
{
  for (const char *mode : { "flaky", "differ" })
    {
      SCOPED_TRACE (mode);
      // The flaky mode counts the lines of the log to know which run it is in, and the expected
      // runs are compared with the whole log, so each mode has to start without one.
      unlink (log.c_str ());
      forked_outcome o = run (mode, [&] {
        const char *argv[] = { compiler.c_str (), "-quiet", "a.c", "-oa.s",
                               nullptr };
        current_input_name = "a.c";
        reproduce_internal_error (argv);
      });
      EXPECT_TRUE (exited_with (o, 0));
      EXPECT_EQ (o.err, "The bug is not reproducible, so it is likely a "
                        "hardware or OS problem.\n");
      EXPECT_TRUE (tmp_files ().empty ());
      // A flaky compiler succeeds at the second run, which settles the matter after 2. The
      // differing one fails with status 4 all 3 times, and only then do the messages show that the
      // failures are not alike. Neither gets to the -E run. The joined "-oa.s" has become "-o-".
      std::vector<std::string> expected_runs (
        mode == std::string ("flaky") ? 2 : 3,
        "-quiet a.c -o- -frandom-seed=0 -fdump-noaddr");
      EXPECT_EQ (runs (), expected_runs);
    }
}

TEST_F (problem_report_run, commands_that_are_not_reproduced)
{
  struct skip_case
  {
    const char *name;
    std::vector<const char *> args;
    const char *input;
  };
  // Each row breaks one condition for a rerun: a named input other than "-", -quiet present,
  // exactly one output with its value, and neither -E nor -ftime-report. The "-ob.s" row shows
  // that the joined spelling counts as an output too.
  const skip_case cases[] = {
    { "no input", { "-quiet", "a.c", "-o", "a.s" }, nullptr },
    { "standard input", { "-quiet", "-", "-o", "a.s" }, "-" },
    { "no -quiet", { "a.c", "-o", "a.s" }, "a.c" },
    { "no output", { "-quiet", "a.c" }, "a.c" },
    { "two outputs", { "-quiet", "a.c", "-o", "a.s", "-ob.s" }, "a.c" },
    { "preprocessing", { "-E", "-quiet", "a.c", "-o", "a.i" }, "a.c" },
    { "time report", { "-quiet", "a.c", "-o", "a.s", "-ftime-report" },
      "a.c" },
    { "-o last", { "-quiet", "a.c", "-o" }, "a.c" },
  };
  for (const skip_case &c : cases)
    {
      SCOPED_TRACE (c.name);
      // The row lists only the arguments, so the program's path is put in front and the null that
      // ends an argument vector behind.
      std::vector<const char *> argv = { compiler.c_str () };
      argv.insert (argv.end (), c.args.begin (), c.args.end ());
      argv.push_back (nullptr);
      forked_outcome o = run ("ice", [&] {
        current_input_name = c.input;
        reproduce_internal_error (argv.data ());
      });
      EXPECT_TRUE (exited_with (o, 0));
      EXPECT_EQ (o.err, "");
      // The "ice" mode fails on every run, so a rerun would have left a log and a message. Their
      // absence shows that the command was turned down before anything was started.
      EXPECT_FALSE (dir.exists ("log"));
      EXPECT_TRUE (tmp_files ().empty ());
    }
}

// End-to-end cases of the built zaf, for tests/driver/ once the run
// reaches the print-and-exit step and the execution of command sets:
//   --help (with and without -v), --version, -v alone and with an input,
//   -dumpspecs, -print-search-dirs of the staged installation,
//   -print-file-name=, -print-prog-name= with -fuse-ld=,
//   -print-libzaf-file-name, -print-sysroot and the fatal
//   -print-sysroot-headers-suffix, each with its stream and status 0;
//   -freport-bug with a fake dremm ending with status 4 twice alike (the
//   report file) and once only (no report, no file left).
// Their golden files go beside the unit goldens in
// tests/fixtures/driver/listings/.

} // namespace
