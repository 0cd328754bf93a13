// Per-input compilation and the link step with the built-in specs and
// small sibling scripts that log their command lines: compile-only runs,
// linking with the link wrapper or the linker, the linker plugin, unused
// linker inputs, placeholder languages, failing inputs and the fatal
// errors of the step.

#include "zaf-spec-test-support.h"

#include "scratch-dir.h"
#include "search-path.h"
#include "temp-files.h"
#include "zaf-compile.h"
#include "zaf-specs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Logs "NAME ARGS" to $ZAF_TEST_LOG, creates the file after -o, and fails
// when $ZAF_TEST_FAIL names it.
const char sibling_script[]
  = "#!/bin/sh\n"
    "n=${0##*/}\n"
    "echo \"$n $*\" >> \"$ZAF_TEST_LOG\"\n"
    "while [ $# -gt 0 ]; do\n"
    "  if [ \"$1\" = -o ] && [ \"$2\" != - ]; then : > \"$2\"; fi\n"
    "  shift\n"
    "done\n"
    "[ \"$ZAF_TEST_FAIL\" = \"$n\" ] && exit 1\n"
    "exit 0\n";

// A scratch directory laid out as an installed driver: the scripts in bin stand for the programs,
// and each run appends to one log. A second run in the same installation therefore adds to the
// first one's lines.
struct installation
{
  scratch_dir dir;
  std::string bin;
  std::string log;

  explicit installation (std::vector<const char *> programs,
                         bool plugin = true)
  {
    // The trailing slash makes bin a prefix that a program or plugin name can follow directly,
    // which is how the link test builds the plugin's expected path.
    bin = dir.at ("bin") + "/";
    mkdir (bin.c_str (), 0755);
    for (const char *p : programs)
      dir.make_file (std::string ("bin/") + p, 0755, sibling_script);
    // An empty file is enough, since the linker is a script too and never loads it.
    if (plugin)
      dir.make_file ("bin/liblto_plugin.so", 0644, "");
    log = dir.at ("log");
  }

  std::string read_log () const { return slurp (log); }
};

// The first word of every logged line.
std::string
programs_of (const std::string &log)
{
  std::string out;
  std::istringstream in (log);
  std::string line;
  while (std::getline (in, line))
    out += line.substr (0, line.find (' ')) + ";";
  return out;
}

// What varies between runs. The switches do not set the two flags: run_steps copies them into the
// driver's state as they are, so a test that passes -c also has to set stop_before_link, and one
// that passes -o sets output_given where that matters.
struct run_setup
{
  std::vector<const char *> inputs;
  std::vector<test_switch> switches;
  bool stop_before_link = false;
  bool output_given = false;
  // The script that is to exit with 1, by its name in bin; null lets all of them succeed.
  const char *fail = nullptr;
};

// The driver's steps for SETUP in the installation's directory; the
// child's diagnostics and "RESULT" on standard error.
forked_outcome
run_steps (const installation &inst, const run_setup &setup)
{
  // The steps change the working directory, the environment and the driver's globals; in a forked
  // child none of that reaches the next run.
  return run_forked ([&] {
    if (chdir (inst.dir.root.c_str ()) != 0)
      _exit (9);
    setenv ("ZAF_TEST_LOG", inst.log.c_str (), 1);
    if (setup.fail)
      setenv ("ZAF_TEST_FAIL", setup.fail, 1);
    add_search_prefix (&exec_prefixes, inst.bin.c_str (), nullptr,
                       PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_OPTIONAL, false);
    install_compiler_rules ();
    build_named_spec_list ();
    install_test_switches (setup.switches);
    // Room for eight inputs, with no check in the loop below: a test with more needs a larger
    // array.
    static input_file_record records[8];
    for (size_t i = 0; i < setup.inputs.size (); ++i)
      records[i] = { setup.inputs[i], nullptr, nullptr, 0, 0 };
    input_files = records;
    n_infiles = (int) setup.inputs.size ();
    stop_before_link = setup.stop_before_link;
    output_name_given = setup.output_given;

    // Filled in by prepare_input_files and handed to both later steps, so the three calls have to
    // stay in this order.
    char *link_only = nullptr;
    if (prepare_input_files (&link_only))
      _exit (8);
    compile_input_files (link_only);
    run_link_step ("/x/zaf", link_only);
    // Files queued for failure go only when an error was counted; those queued for exit go in
    // either case.
    if (seen_error ())
      remove_failure_files ();
    remove_temporary_files ();
    // A fatal error ends the child before this line, so a missing RESULT in the expected text
    // means that the run stopped early.
    fprintf (stderr, "RESULT %d\n", seen_error ());
  });
}

TEST (SpecCompile, CompileOnly)
{
  installation inst ({ "dremm", "as", "harrow" });
  inst.dir.make_file ("a.c", 0644, "int x;");
  inst.dir.make_file ("b.s", 0644, "");
  run_setup setup;
  setup.inputs = { "a.c", "b.s" };
  setup.switches = { { "c", {}, true } };
  setup.stop_before_link = true;
  forked_outcome o = run_steps (inst, setup);
  EXPECT_EQ (o.err, "RESULT 0\n");
  std::string log = inst.read_log ();
  // a.c takes two programs, dremm and then as; b.s is assembly already and takes only as. No
  // linker runs, although harrow is installed.
  EXPECT_EQ (programs_of (log), "dremm;as;as;");
  EXPECT_NE (log.find (" -o a.o "), std::string::npos) << log;
  EXPECT_NE (log.find (" -o b.o b.s"), std::string::npos) << log;
  EXPECT_EQ (access (inst.dir.at ("a.o").c_str (), F_OK), 0);
  EXPECT_EQ (access (inst.dir.at ("b.o").c_str (), F_OK), 0);
  // The assembly file between dremm and as, TMPDIR/ccXXXXXX.s, is gone
  // after the run.  (The log's words are joined by blanks, and TMPDIR may
  // hold one.)
  const std::string temp_start = temp_root () + "/cc";
  size_t at = log.find (" -o " + temp_start);
  ASSERT_NE (at, std::string::npos) << log;
  // Skips the four characters of " -o " and takes the start plus eight more, six for the random
  // part and two for ".s": with /tmp/cc that is 7 + 8 = 15 characters, /tmp/ccXXXXXX.s.
  std::string temp = log.substr (at + 4, temp_start.size () + 8);
  EXPECT_EQ (temp.substr (temp.size () - 2), ".s");
  // The script creates whatever follows -o, so the file did exist during the run and its absence
  // shows that it was removed.
  EXPECT_NE (access (temp.c_str (), F_OK), 0) << temp;
}

TEST (SpecCompile, LinkWithWrapperAndPlugin)
{
  installation inst ({ "dremm", "as", "harrow" });
  inst.dir.make_file ("a.c", 0644, "int x;");
  inst.dir.make_file ("b.o", 0644, "");
  run_setup setup;
  setup.inputs = { "a.c", "b.o" };
  setup.switches = { { "o", { "prog" }, true } };
  setup.output_given = true;
  forked_outcome o = run_steps (inst, setup);
  EXPECT_EQ (o.err, "RESULT 0\n");
  std::string log = inst.read_log ();
  EXPECT_EQ (programs_of (log), "dremm;as;harrow;");
  // Cuts the log down to the link command, the last one logged, so that the checks below cannot
  // match words of the compile or assemble lines.
  std::string link = log.substr (log.rfind ("harrow "));
  EXPECT_NE (link.find ("-plugin " + inst.bin + "liblto_plugin.so "),
             std::string::npos)
    << link;
  EXPECT_NE (link.find (" -o prog "), std::string::npos) << link;
  EXPECT_NE (link.find (" b.o"), std::string::npos) << link;
  EXPECT_NE (link.find ("--start-group -lzaf -lm -lc --end-group"),
             std::string::npos)
    << link;
}

TEST (SpecCompile, LinkerWithoutWrapperAndWithoutPlugin)
{
  // With no harrow in bin the link step has to fall back to ld; the plugin is left out as well.
  installation inst ({ "ld" }, false);
  inst.dir.make_file ("b.o", 0644, "");
  run_setup setup;
  setup.inputs = { "b.o" };
  setup.switches = { { "fno-use-linker-plugin", {}, true } };
  forked_outcome o = run_steps (inst, setup);
  EXPECT_EQ (o.err, "RESULT 0\n");
  std::string log = inst.read_log ();
  EXPECT_EQ (programs_of (log), "ld;");
  EXPECT_EQ (log.find ("-plugin"), std::string::npos) << log;

  // Without the switch the missing plugin is fatal. The log still holds the line of the first run,
  // so only the status and the messages are checked here.
  setup.switches = {};
  o = run_steps (inst, setup);
  EXPECT_EQ (WEXITSTATUS (o.status), 1);
  EXPECT_EQ (o.err, "zaf: fatal error: '-fuse-linker-plugin', but "
                    "liblto_plugin.so not found\ncompilation terminated.\n");
}

TEST (SpecCompile, UnusedLinkerInputs)
{
  installation inst ({ "dremm", "as" });
  inst.dir.make_file ("x.o", 0644, "");
  inst.dir.make_file ("a.c", 0644, "");
  run_setup setup;
  // gone.o is never created. Both objects get the "unused" warning, but only the missing one is
  // also an error, and that alone makes the result 1.
  setup.inputs = { "a.c", "x.o", "gone.o" };
  setup.switches = { { "c", {}, true } };
  setup.stop_before_link = true;
  forked_outcome o = run_steps (inst, setup);
  EXPECT_EQ (o.err,
             "zaf: warning: x.o: linker input file unused because linking "
             "not done\n"
             "zaf: warning: gone.o: linker input file unused because linking "
             "not done\n"
             "zaf: error: gone.o: linker input file not found: No such file "
             "or directory\n"
             "RESULT 1\n");
}

TEST (SpecCompile, PlaceholderLanguageAndFailingInput)
{
  installation inst ({ "dremm", "as", "harrow" });
  inst.dir.make_file ("a.c", 0644, "");
  inst.dir.make_file ("b.c", 0644, "");
  run_setup setup;
  // f.f90 is not created either: the message is about the missing compiler, not about the file,
  // and the two C inputs after it are still compiled.
  setup.inputs = { "f.f90", "a.c", "b.c" };
  setup.switches = { { "c", {}, true } };
  setup.stop_before_link = true;
  setup.fail = "as";
  forked_outcome o = run_steps (inst, setup);
  // The failing assembler's output is removed; every input is tried.
  EXPECT_EQ (o.err, "zaf: error: f.f90: Fortran compiler not installed on "
                    "this system\nRESULT 1\n");
  EXPECT_EQ (programs_of (inst.read_log ()), "dremm;as;dremm;as;");
  // The script creates its output before it exits with 1, so a.o and b.o were there and have been
  // removed as failure files.
  EXPECT_NE (access (inst.dir.at ("a.o").c_str (), F_OK), 0);
  EXPECT_NE (access (inst.dir.at ("b.o").c_str (), F_OK), 0);
}

TEST (SpecCompile, FatalErrorsOfTheStep)
{
  // No programs are installed, as both errors must come before anything is started.
  installation inst ({});
  run_setup setup;
  forked_outcome o = run_steps (inst, setup);
  EXPECT_EQ (o.err, "zaf: fatal error: no input files\ncompilation "
                    "terminated.\n");

  // Neither file exists, yet the message is about -o: one output name cannot serve two inputs, and
  // that is checked before the inputs are looked for.
  setup.inputs = { "a.c", "b.c" };
  setup.switches = { { "c", {}, true }, { "o", { "x.o" }, true } };
  setup.stop_before_link = true;
  setup.output_given = true;
  o = run_steps (inst, setup);
  EXPECT_EQ (o.err, "zaf: fatal error: cannot specify '-o' with '-c', '-S' or "
                    "'-E' with multiple files\ncompilation terminated.\n");
}

}  // namespace
