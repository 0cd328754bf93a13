// End-to-end tests of the built zaf in a staged installation.  The driver
// cases are rows of tables; the first tables check the harness itself: the
// staged installation, the fake sibling, the hermetic environment and the
// normalisation of results.

#include "harness.h"

#include "../unit/test-support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace driver_harness;

// Case rows leave their trailing fields at the defaults.
#pragma clang diagnostic ignored "-Wmissing-field-initializers"

namespace
{

bool
is_executable (const std::string &path)
{
  struct stat st;
  return stat (path.c_str (), &st) == 0 && S_ISREG (st.st_mode)
         && access (path.c_str (), X_OK) == 0;
}

TEST (staged_install, lays_out_the_installation)
{
  {
    staged_install install;
    EXPECT_TRUE (is_executable (install.root + "/bin/zaf"));
    for (const char *c : { "dremm", "dremmplus", "ferrq", "weldq" })
      EXPECT_TRUE (is_executable (install.root + "/lib/zaf/avr/14.2.0/" + c)) << c;
    for (const char *t : { "as", "ld" })
      EXPECT_TRUE (is_executable (install.root + "/lib/avr/bin/" + t)) << t;
    for (const char *o : { "harrow", "lto-wrapper", "liblto_plugin.so" })
      EXPECT_NE (access ((install.compiler_dir () + "/" + o).c_str (), F_OK), 0) << o;
    EXPECT_EQ (access ((install.root + "/lib/avr/lib").c_str (), F_OK), 0);
    install.write_device_spec ("atmega8", "*self:\nx\n");
    EXPECT_EQ (access ((install.compiler_dir () + "/device-specs/specs-atmega8").c_str (),
                       R_OK),
               0);
  }
  {
    staged_install install;
    install.install_on_path ("as");
    install.link_driver ("@S@/L/bin/zaf");
    run_options o;
    o.program = "/bin/sh";
    run_result r = run (install, { "-c", "command -v as; /usr/bin/readlink "
                                           + shell_quote (install.expand ("@S@/L/bin/zaf")) },
                        o);
    EXPECT_EQ (r.out, "@S@/path/as\n@R@/bin/zaf\n");
    o.program = "@S@/L/bin/zaf";
    EXPECT_EQ (run (install, { "-dumpmachine" }, o).out, "avr\n");
  }
  staged_install full (WITH_HARROW | WITH_LTO_WRAPPER | WITH_LTO_PLUGIN);
  EXPECT_TRUE (is_executable (full.compiler_dir () + "/harrow"));
  EXPECT_TRUE (is_executable (full.compiler_dir () + "/lto-wrapper"));
  EXPECT_EQ (access ((full.compiler_dir () + "/liblto_plugin.so").c_str (), F_OK), 0);
}

TEST (staged_install, runs_in_a_hermetic_environment)
{
  // Nothing of the test's own environment reaches the run.
  setenv ("COLLECT_ZAF", "host", 1);
  setenv ("ZAF_EXEC_PREFIX", "/host/", 1);
  staged_install install;
  run_options o;
  o.program = "/bin/sh";
  run_result r = run (install,
                      { "-c", "for t in as ld cc; do command -v $t; done; "
                              "echo \"$LANG $TMPDIR $PWD\"; "
                              "echo \"${COLLECT_ZAF-unset} ${ZAF_EXEC_PREFIX-unset}\"" },
                      o);
  unsetenv ("COLLECT_ZAF");
  unsetenv ("ZAF_EXEC_PREFIX");
  EXPECT_EQ (r.out, "C @TMPDIR@ @WORK@\nunset unset\n");
  EXPECT_EQ (r.err, "");
}

const char fake_dremm[] = "@R@/lib/zaf/avr/14.2.0/dremm";

run_options
as_program (const char *program, const char *actions = "")
{
  run_options o;
  o.program = program;
  o.actions = actions;
  return o;
}

TEST (fake_sibling, logs_and_obeys_its_environment)
{
  run_options with_env = as_program ("@R@/lib/avr/bin/as");
  with_env.env = { "COLLECT_ZAF=@R@/bin/zaf",
                   "COLLECT_ZAF_OPTIONS='-mmcu=atmega8' '-c'",
                   "COMPILER_PATH=@S@/cp/",
                   "LIBRARY_PATH=@R@/lib/avr/lib/",
                   "MAKEFLAGS=-j2",
                   "SOURCE_DATE_EPOCH=1",
                   "ZAF_EXEC_PREFIX=@R@/lib/zaf/",
                   "UNRELATED=not logged" };
  run_options sleeper = as_program (fake_dremm, "dremm:sleep=30");
  sleeper.send_signal = SIGTERM;
  run_options ignoring = as_program (fake_dremm, "dremm:sleep=0.2");
  ignoring.send_signal = SIGINT;
  ignoring.ignored_signals = { SIGINT };

  std::vector<driver_case> cases = {
    { "argv, one word a line, and the output file",
      { "-quiet", "x.c", "-o", "out.s", "two words", "line\nbreak", "back\\slash" },
      0,
      "",
      "",
      "program dremm\n"
      "argv0 @R@/lib/zaf/avr/14.2.0/dremm\n"
      "arg -quiet\narg x.c\narg -o\narg out.s\narg two words\n"
      "arg line\\nbreak\narg back\\\\slash\n"
      "end\n",
      0,
      as_program (fake_dremm),
      { { "x.c", "int x;\n" } },
      { "out.s" } },
    { "the driver's variables, sorted",
      { "-o", "x.o", "@TMPDIR@/ccAbC123.s" },
      0,
      "",
      "",
      "golden:fake-sibling-env.log",
      0,
      with_env,
      {},
      { "x.o" } },
    { "temporary names are numbered by first appearance",
      { "@TMPDIR@/ccAbC123.s", "@TMPDIR@/ccZZZZZZ.o", "-x@TMPDIR@/ccAbC123.s",
        "@TMPDIR@/ccnot" },
      0,
      "",
      "",
      "program dremm\nargv0 @R@/lib/zaf/avr/14.2.0/dremm\n"
      "arg @TMP1@.s\narg @TMP2@.o\narg -x@TMP1@.s\narg @TMPDIR@/ccnot\nend\n",
      0,
      as_program (fake_dremm) },
    { "exit status and messages",
      { "x.c" },
      3,
      "hello\n",
      "oops\n",
      "@any@",
      0,
      as_program (fake_dremm, "dremm:stdout=hello,stderr=oops,exit=3"),
      { { "x.c", "" } } },
    { "no output when told",
      { "-o", "out.s" },
      0,
      "",
      "",
      "@any@",
      0,
      as_program (fake_dremm, "dremm:no-output") },
    { "killing itself",
      {},
      0,
      "",
      "",
      "@any@",
      SIGSEGV,
      as_program ("@R@/lib/avr/bin/as", "as:signal=11") },
    { "its own entry wins over the wildcard",
      {},
      0,
      "",
      "",
      "@any@",
      0,
      as_program ("@R@/lib/avr/bin/ld", "*:exit=2;ld:exit=0") },
    { "the wildcard",
      {},
      2,
      "",
      "",
      "@any@",
      0,
      as_program ("@R@/lib/avr/bin/as", "*:exit=2;ld:exit=0") },
    { "a signal from the test while it sleeps",
      {},
      0,
      "",
      "",
      "@any@",
      SIGTERM,
      sleeper },
    { "a signal ignored at start stays ignored",
      {},
      0,
      "",
      "",
      "@any@",
      0,
      ignoring },
  };
  run_cases (cases);
}


// ---- The driver's runs -----------------------------------------------------

// A device spec file of the form the device rule reads, with the texts the
// assembler and linker commands show.
const char device_atmega328p[] = "*asm_arch:\n\t-mmcu=avr5\n\n"
                                 "*link_arch:\n\t-m avr5\n\n"
                                 "*link_data_start:\n\t-Tdata 0x800100\n\n";

const std::map<std::string, std::string> c_input = { { "a.c", "int a;\n" } };

run_options
with_actions (const char *actions)
{
  run_options o;
  o.actions = actions;
  return o;
}

// The road of one request: the compiler proper, then the assembler, with
// the device's texts and the COLLECT_ variables; the temporary assembly
// file is gone.
TEST (zaf, compiles_one_c_file_for_a_device)
{
  driver_case road = { "one C file for a device",
                       { "-mmcu=atmega328p", "-O2", "-c", "-o", "hello.o", "hello.c" },
                       0,
                       "",
                       "",
                       "golden:road.log",
                       0,
                       {},
                       { { "hello.c", "int main (void) { return 0; }\n" } },
                       { "hello.o" } };
  road.device_specs = { { "atmega328p", device_atmega328p } };
  driver_case missing = { "a device without a spec file",
                          { "-mmcu=atmega9", "-c", "a.c" },
                          1,
                          "",
                          "@any@",
                          "",
                          0,
                          {},
                          c_input };
  run_cases ({ road, missing });
}

TEST (zaf, runs_the_steps_of_each_input)
{
  std::vector<driver_case> cases = {
    // The language hook always names an output, "a.out" by default, so a
    // -c of several inputs is refused.
    { "-c with a C and an assembly file",
      { "-c", "a.c", "b.s" },
      1,
      "",
      "zaf: fatal error: cannot specify '-o' with '-c', '-S' or '-E' with "
      "multiple files\ncompilation terminated.\n",
      "",
      0,
      {},
      { { "a.c", "int a;\n" }, { "b.s", "nop\n" } } },
    { "-c of one file writes a.out",
      { "-c", "a.c" },
      0,
      "",
      "",
      "golden:dash-c.log",
      0,
      {},
      c_input,
      { "a.out" } },
    { "a C and an assembly file linked into a program",
      { "a.c", "b.s", "-o", "prog" },
      0,
      "",
      "",
      "golden:c-and-s-linked.log",
      0,
      {},
      { { "a.c", "int a;\n" }, { "b.s", "nop\n" } },
      { "prog" },
      WITH_LTO_PLUGIN },
    { "two C files linked into a program",
      { "a.c", "b.c", "-o", "prog" },
      0,
      "",
      "",
      "golden:two-c-linked.log",
      0,
      {},
      { { "a.c", "int a;\n" }, { "b.c", "int b;\n" } },
      { "prog" },
      WITH_LTO_PLUGIN },
    { "a link without the linker plugin",
      { "a.c", "-o", "prog" },
      1,
      "",
      "zaf: fatal error: '-fuse-linker-plugin', but liblto_plugin.so not "
      "found\ncompilation terminated.\n",
      "@any@",
      0,
      {},
      c_input },
    { "-fno-use-linker-plugin", { "a.c", "-fno-use-linker-plugin", "-o", "prog" },
      0, "", "", "golden:no-linker-plugin.log", 0, {}, c_input, { "prog" } },
    { "-S", { "-S", "a.c", "-o", "a.s" }, 0, "", "", "golden:dash-s.log", 0, {},
      c_input, { "a.s" } },
    { "-E", { "-E", "a.c", "-o", "a.i" }, 0, "", "", "golden:dash-e.log", 0, {},
      c_input, { "a.i" } },
    { "-x switching languages mid-line",
      { "-x", "assembler", "a.txt", "-x", "c", "b.txt", "-x", "none", "c.s", "-o",
        "prog" },
      0,
      "",
      "",
      "golden:x-switching.log",
      0,
      {},
      { { "a.txt", "nop\n" }, { "b.txt", "int b;\n" }, { "c.s", "nop\n" } },
      { "prog" },
      WITH_LTO_PLUGIN },
    { "assembler options reach the assembler and COLLECT_AS_OPTIONS",
      { "-c", "a.c", "-Wa,-al,-x", "-Xassembler", "x y", "-o", "a.o" },
      0,
      "",
      "",
      "golden:assembler-options.log",
      0,
      {},
      c_input,
      { "a.o" } },
    // The compilers proper check their own options: the driver passes on
    // a negative form the table allows without looking at its argument.
    { "options of the compilers proper are passed on",
      { "-c", "a.c", "-Wno-attributes=vendor::x", "-fcallgraph-info=su,,da",
        "-o", "a.o" },
      0,
      "",
      "",
      "golden:compiler-options.log",
      0,
      {},
      c_input,
      { "a.o" } },
    { "-wrapper runs each command through the wrapper",
      { "-wrapper", "@R@/lib/zaf/avr/14.2.0/dremmplus,--wrapped", "-c", "a.c", "-o", "a.o" },
      0,
      "",
      "",
      "golden:wrapper.log",
      0,
      {},
      c_input,
      { "a.o" } },
    { "an installed lto-wrapper reaches the linker plugin and COLLECT_LTO_WRAPPER",
      { "a.c", "-o", "prog" },
      0,
      "",
      "",
      "golden:lto-wrapper.log",
      0,
      {},
      c_input,
      { "prog" },
      WITH_LTO_WRAPPER | WITH_LTO_PLUGIN },
    { "harrow is preferred over ld", { "a.c", "-o", "prog" }, 0, "", "",
      "golden:harrow.log", 0, {}, c_input, { "prog" },
      WITH_HARROW | WITH_LTO_PLUGIN },
    { "a linker input unused without a link",
      { "-c", "a.c", "lib.xyz" },
      0,
      "",
      "zaf: warning: lib.xyz: linker input file unused because linking not "
      "done\n",
      "@any@",
      0,
      {},
      { { "a.c", "int a;\n" }, { "lib.xyz", "" } },
      { "a.out" } },
    { "an unknown suffix goes to the linker",
      { "a.c", "lib.xyz", "-o", "prog" },
      0,
      "",
      "",
      "golden:unknown-suffix.log",
      0,
      {},
      { { "a.c", "int a;\n" }, { "lib.xyz", "" } },
      { "prog" },
      WITH_LTO_PLUGIN },
  };
  run_cases (cases);
}

// The built-in self specs add -pthread for -fopenmp, -fopenacc, -fdax-tm
// and -ftree-parallelize-loops= above 1; the switch is known, as a user's
// own -pthread is, and reaches the compiler as the dremm_options spec
// gives it: under the coverage options, atomic profile updates.  It goes
// to the children in COLLECT_ZAF_OPTIONS.
TEST (zaf, runs_the_options_whose_self_specs_add_pthread)
{
  const struct
  {
    const char *option;
    bool pthread;
  } rows[] = {
    { "-fopenmp", true },
    { "-fopenacc", true },
    { "-fdax-tm", true },
    { "-ftree-parallelize-loops=2", true },
    { "-ftree-parallelize-loops=1", false },
    { "-pthread", true },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.option);
      staged_install install;
      install.write_file ("a.c", "int a;\n");
      run_result r = run (install, { row.option, "-coverage", "-S", "a.c", "-o", "a.s" });
      EXPECT_TRUE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == 0) << r.err;
      EXPECT_EQ (r.err, "");
      EXPECT_EQ (r.log.find ("arg " + std::string (row.option) + "\n") != std::string::npos,
                 row.option[1] == 'f')
        << r.log;
      EXPECT_EQ (r.log.find ("arg -fprofile-update=prefer-atomic\n") != std::string::npos,
                 row.pthread)
        << r.log;
      EXPECT_EQ (r.log.find ("'-pthread'") != std::string::npos, row.pthread) << r.log;
      EXPECT_EQ (r.tmp_files, std::vector<std::string> ());
    }
}

TEST (zaf, exit_status_follows_the_children)
{
  const char compile_error[] = "zaf: error: unrecognized command-line option "
                               "'-fdiagnostics-colr=always'; did you mean "
                               "'-fdiagnostics-color=always'?\n";
  std::vector<driver_case> cases = {
    { "success", { "-c", "a.c" }, 0, "", "", "@any@", 0, {}, c_input, { "a.out" } },
    { "a failing compiler", { "-c", "a.c" }, 1, "", "", "@any@", 0,
      with_actions ("dremm:exit=1"), c_input },
    { "a child's status is not passed on by default", { "-c", "a.c" }, 1, "",
      "", "@any@", 0, with_actions ("dremm:exit=3"), c_input },
    { "-pass-exit-codes passes the highest status",
      { "-pass-exit-codes", "b.s", "a.c", "-o", "prog" },
      3,
      "",
      "",
      "@any@",
      0,
      with_actions ("dremm:exit=3;as:exit=2"),
      { { "a.c", "" }, { "b.s", "" } },
      {},
      WITH_LTO_PLUGIN },
    { "a failing input stops the link, not the other inputs",
      { "a.c", "b.s", "-o", "prog" },
      1,
      "",
      "",
      "golden:failed-input.log",
      0,
      with_actions ("dremm:exit=1"),
      { { "a.c", "" }, { "b.s", "" } },
      {},
      WITH_LTO_PLUGIN },
    { "a child ended by SIGPIPE", { "-c", "a.c" }, 2, "", "", "@any@", 0,
      with_actions ("dremm:signal=13"), c_input },
    { "a compiler ended by SIGSEGV is an internal error",
      { "-c", "a.c" },
      4,
      "",
      "zaf: internal compiler error: Segmentation fault signal terminated "
      "program dremm\n"
      "Please submit a full bug report, with preprocessed source (by using "
      "-freport-bug).\n"
      "See <https://zaf.example.org/bugs/> for instructions.\n",
      "@any@",
      0,
      with_actions ("dremm:signal=11"),
      c_input },
    { "a failing assembler after a good compiler", { "-c", "a.c" }, 1, "",
      "", "@any@", 0, with_actions ("as:exit=1"), c_input },
    // The error ends the run before the inputs.
    { "a misspelt option with an input",
      { "-fdiagnostics-colr=always", "-c", "a.c" },
      1,
      "",
      compile_error,
      "",
      0,
      {},
      c_input },
    { "no input files",
      {},
      1,
      "",
      "zaf: fatal error: no input files\ncompilation terminated.\n" },
  };
  run_cases (cases);
}

TEST (zaf, reports_a_program_it_cannot_execute)
{
  driver_case missing = { "no assembler in the installation",
                          { "-c", "b.s" },
                          1,
                          "",
                          "zaf: fatal error: cannot execute 'as': posix_spawnp: "
                          "No such file or directory\n"
                          "compilation terminated.\n",
                          "",
                          0,
                          {},
                          { { "b.s", "nop\n" } } };
  missing.removed = { "lib/avr/bin/as" };
  run_cases ({ missing });
}

TEST (zaf, dies_by_a_signal_and_leaves_no_temporary_files)
{
  std::vector<driver_case> cases;
  for (int sig : { SIGINT, SIGTERM })
    {
      driver_case c = { sig == SIGINT ? "SIGINT" : "SIGTERM",
                        { "-save-temps=obj", "-o", "a.o", "-c", "a.c" },
                        0,
                        "@any@",
                        "@any@",
                        "@any@",
                        sig,
                        with_actions ("as:sleep=30"),
                        c_input,
                        { "a.i", "a.s" } };
      c.options.send_signal = sig;
      cases.push_back (c);
      driver_case ignored = { sig == SIGINT ? "SIGINT ignored at start"
                                            : "SIGTERM ignored at start",
                              { "-c", "a.c", "-o", "a.o" },
                              0,
                              "",
                              "",
                              "@any@",
                              0,
                              with_actions ("as:sleep=0.3"),
                              c_input,
                              { "a.o" } };
      ignored.options.send_signal = sig;
      ignored.options.ignored_signals = { sig };
      cases.push_back (ignored);
      driver_case plain = c;
      plain.name = sig == SIGINT ? "SIGINT, temporary names" : "SIGTERM, temporary names";
      plain.args = { "-c", "a.c" };
      plain.outputs = {};
      cases.push_back (plain);
    }
  run_cases (cases);
}

TEST (zaf, answers_without_compiling)
{
  std::vector<driver_case> cases = {
    { "-dumpmachine", { "-dumpmachine", "a.c" }, 0, "avr\n", "", "", 0, {}, c_input },
    { "-dumpversion", { "-dumpversion" }, 0, "14.2.0\n" },
    { "--completion=",
      { "--completion=-fdiagnostics-col" },
      0,
      "-fdiagnostics-color\n-fdiagnostics-color=always\n"
      "-fdiagnostics-color=auto\n-fdiagnostics-color=never\n"
      "-fdiagnostics-color=\n-fdiagnostics-column-origin=\n"
      "-fdiagnostics-column-unit=byte\n-fdiagnostics-column-unit=display\n"
      "-fdiagnostics-column-unit=\n" },
    { "a misspelt option alone",
      { "-fdiagnostics-colr=always" },
      1,
      "",
      "zaf: error: unrecognized command-line option "
      "'-fdiagnostics-colr=always'; did you mean "
      "'-fdiagnostics-color=always'?\n"
      "zaf: fatal error: no input files\ncompilation terminated.\n" },
  };
  run_cases (cases);
}

TEST (zaf, prints_its_listings)
{
  std::vector<driver_case> cases = {
    { "--help", { "--help" }, 0, "golden:listings/help.txt" },
    { "--help -v",
      { "--help", "-v" },
      0,
      "golden:listings/help-v.txt",
      "@any@",
      "golden:listings/help-v.log",
      0,
      {},
      {},
      { "a.out" },
      WITH_LTO_PLUGIN },
    { "--version", { "--version" }, 0, "golden:listings/version.txt" },
    { "-v alone", { "-v" }, 0, "", "golden:listings/v.txt" },
    { "-dumpspecs", { "-dumpspecs" }, 0, "golden:listings/dumpspecs.txt" },
    { "-print-search-dirs", { "-print-search-dirs" }, 0,
      "golden:listings/print-search-dirs.txt" },
    { "-print-file-name= of a missing file", { "-print-file-name=libc.a" }, 0,
      "libc.a\n" },
    { "-print-file-name= of an installed file",
      { "-print-file-name=libfoo.a" },
      0,
      "@R@/bin/../lib/zaf/avr/14.2.0/../../../avr/lib/libfoo.a\n",
      "",
      "",
      0,
      {},
      { { "@R@/lib/avr/lib/libfoo.a", "" } } },
    { "-print-libzaf-file-name", { "-print-libzaf-file-name" }, 0, "libzaf.a\n" },
    { "-print-sysroot without a system root", { "-print-sysroot" }, 0, "" },
    { "-print-sysroot-headers-suffix",
      { "-print-sysroot-headers-suffix" },
      1,
      "",
      "zaf: fatal error: not configured with sysroot headers suffix\n"
      "compilation terminated.\n" },
    { "-print-prog-name=as", { "-print-prog-name=as" }, 0,
      "@R@/bin/../lib/zaf/avr/14.2.0/../../../avr/bin/as\n" },
    { "-print-prog-name=dremm", { "-print-prog-name=dremm" }, 0,
      "@R@/bin/../lib/zaf/avr/14.2.0/dremm\n" },
    { "-print-prog-name=ld with -fuse-ld=", { "-fuse-ld=mold", "-print-prog-name=ld" },
      0, "ld.mold\n" },
    { "-print-prog-name= of a missing program", { "-print-prog-name=nothere" }, 0,
      "nothere\n" },
    { "-v with a compilation",
      { "-v", "-c", "a.c" },
      0,
      "",
      "golden:listings/v-compile.txt",
      "@any@",
      0,
      {},
      c_input,
      { "a.out" } },
  };
  run_cases (cases);
}

// The multilib answers for a table of command lines.  The device spec
// files replace the device by its core architecture, as the selection
// matches only architectures; without the file the device matches nothing.
TEST (zaf, prints_the_multilib_choice)
{
  const std::map<std::string, std::string> devices
    = { { "atmega328p", std::string ("*self_spec:\n%<mmcu=* -mmcu=avr5\n\n") + device_atmega328p },
        { "attiny13", "*self_spec:\n%<mmcu=* -mmcu=avr25\n\n*asm_arch:\n\t-mmcu=avr25\n\n" },
        { "avr2", "" },
        { "avr5", "" } };
  const struct
  {
    std::vector<std::string> args;
    const char *directory;
  } rows[] = {
    { {}, "." },
    { { "-mmcu=atmega328p" }, "avr5" },
    { { "-mmcu=attiny13" }, "avr25" },
    { { "-mmcu=avr5" }, "avr5" },
    { { "-mmcu=avr2" }, "." },
    { { "-mmcu=atmega328p", "-nodevicespecs" }, "." },
    { { "-mdouble=64" }, "double64" },
    { { "-mlong-double=32" }, "long-double32" },
    { { "-mmcu=atmega328p", "-mdouble=64" }, "avr5/double64" },
    { { "-mmcu=attiny13", "-mlong-double=32" }, "avr25/long-double32" },
    // The last width option decides both widths.
    { { "-mmcu=atmega328p", "-mdouble=64", "-mlong-double=32" }, "avr5/long-double32" },
    { { "-mmcu=atmega328p", "-mlong-double=32", "-mdouble=64" }, "avr5/double64" },
    { { "-mmcu=attiny13", "-msp8", "-mdouble=64" }, "avr25/tiny-stack/double64" },
  };
  std::vector<driver_case> cases;
  std::vector<std::string> names;
  names.reserve (std::size (rows) * 2);
  for (const auto &row : rows)
    for (const char *print : { "-print-multi-directory", "-print-multi-os-directory" })
      {
        std::string name = print;
        for (const std::string &a : row.args)
          name += " " + a;
        names.push_back (name);
        driver_case c = { names.back ().c_str (), row.args, 0,
                          std::string (row.directory) + "\n" };
        c.args.push_back (print);
        c.device_specs = devices;
        cases.push_back (c);
      }
  // The listing does not depend on the choice.
  for (const std::vector<std::string> &args :
       { std::vector<std::string>{ "-print-multi-lib" },
         std::vector<std::string>{ "-mmcu=atmega328p", "-mdouble=64", "-print-multi-lib" } })
    {
      driver_case c = { args.size () == 1 ? "-print-multi-lib" : "-print-multi-lib for a device",
                        args, 0, "golden:listings/print-multi-lib.txt" };
      c.device_specs = devices;
      cases.push_back (c);
    }
  driver_case verbose = { "-v -mmcu=atmega328p reads the device's spec file",
                          { "-v", "-mmcu=atmega328p", "-c", "a.c" },
                          0,
                          "",
                          "golden:listings/v-device.txt",
                          "@any@",
                          0,
                          {},
                          c_input,
                          { "a.out" } };
  verbose.device_specs = devices;
  cases.push_back (verbose);
  run_cases (cases);
}

// With the generated device spec files and a library variant of every core
// architecture installed, a device chooses the variant of its architecture:
// a device and its architecture give the same multilib directory, %M,
// -imultilib, found file and library search, and only the compiler proper
// learns the device itself.  One device of each family of the device table.
TEST (zaf, devices_choose_the_library_variant_of_their_architecture)
{
  const struct
  {
    const char *device, *arch, *directory;
  } rows[] = {
    { "at90s1200", "avr1", "." },           { "at90s8515", "avr2", "." },
    { "attiny13", "avr25", "avr25" },        { "at43usb355", "avr3", "avr3" },
    { "atmega103", "avr31", "avr31" },       { "attiny167", "avr35", "avr35" },
    { "atmega8", "avr4", "avr4" },           { "atmega328p", "avr5", "avr5" },
    { "atmega1284p", "avr51", "avr51" },     { "atmega2560", "avr6", "avr6" },
    { "atxmega32a4", "avrxmega2", "avrxmega2" }, { "attiny1614", "avrxmega3", "avrxmega3" },
    { "atxmega64a3", "avrxmega4", "avrxmega4" }, { "atxmega64a1", "avrxmega5", "avrxmega5" },
    { "atxmega128a3", "avrxmega6", "avrxmega6" }, { "atxmega128a1", "avrxmega7", "avrxmega7" },
    { "attiny10", "avrtiny", "avrtiny" },
  };
  staged_install install;
  std::filesystem::copy (std::string (ZAF_BINARY_DIR) + "/src/device-specs",
                         install.compiler_dir () + "/device-specs");
  install.write_file (install.compiler_dir () + "/libzaf.a", "");
  for (const auto &row : rows)
    install.write_file (install.compiler_dir () + "/" + row.directory + "/libzaf.a", "");
  install.write_file ("a.c", "int a;\n");
  install.write_file ("a.o", "");
  install.write_file ("m.specs", "*cpp:\n+ -DMULTILIB=%M\n");

  // Everything the run with -mmcu=MCU prints and plans.
  auto answers = [&] (const std::string &mcu) {
    std::string text;
    for (const std::vector<std::string> &args :
         { std::vector<std::string>{ "-print-multi-directory" },
           std::vector<std::string>{ "-print-file-name=libzaf.a" },
           std::vector<std::string>{ "-###", "-specs=m.specs", "-c", "a.c", "-o", "a.o" },
           std::vector<std::string>{ "-###", "-fno-use-linker-plugin", "a.o", "-o", "x.elf" } })
      {
        std::vector<std::string> with_mcu = { "-mmcu=" + mcu };
        with_mcu.insert (with_mcu.end (), args.begin (), args.end ());
        run_result r = run (install, with_mcu);
        EXPECT_TRUE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == 0) << r.err;
        text += r.out + r.err;
      }
    return text;
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.device);
      std::string device = answers (row.device);
      std::string arch = answers (row.arch);
      std::string directory = row.directory;
      std::string variant = "@R@/bin/../lib/zaf/avr/14.2.0/";
      if (directory != ".")
        variant += directory + "/";
      EXPECT_EQ (device.substr (0, device.find ('\n') + 1), directory + "\n");
      EXPECT_NE (device.find ("\n" + variant + "libzaf.a\n"), std::string::npos) << device;
      size_t at = device.find (install.listing_word ("@R@/bin/../lib/zaf/avr/14.2.0/dremm")
                               + " ");
      ASSERT_NE (at, std::string::npos) << device;
      std::string dremm = device.substr (at, device.find ('\n', at) - at) + " ";
      EXPECT_NE (dremm.find (" \"-mmcu=" + std::string (row.device) + "\" "),
                 std::string::npos)
        << dremm;
      EXPECT_NE (dremm.find (" \"-DMULTILIB=" + directory + "\" "), std::string::npos)
        << dremm;
      if (directory != ".")
        {
          EXPECT_NE (dremm.find (" -imultilib " + directory + " "), std::string::npos)
            << dremm;
          EXPECT_NE (device.find (" "
                                  + install.listing_word (
                                    "-L" + variant.substr (0, variant.size () - 1))
                                  + " "),
                     std::string::npos)
            << device;
        }
      // The device's name where the architecture's stands, and nothing else.
      std::string renamed = device;
      for (size_t name = 0; (name = renamed.find (row.device, name)) != std::string::npos;)
        {
          renamed.replace (name, strlen (row.device), row.arch);
          name += strlen (row.arch);
        }
      // The lib and libzaf specs leave the libraries out for -mmcu=avr1
      // alone, not for its devices: no matter of the variant.
      if (strcmp (row.arch, "avr1") == 0)
        {
          size_t libs = renamed.find (" -lzaf -lm -lc");
          if (libs != std::string::npos)
            renamed.erase (libs, strlen (" -lzaf -lm -lc"));
        }
      EXPECT_EQ (renamed, arch);
    }
}

// The driver prints no --help= listing of its own: it hands each selection
// to the compiler proper through the help-dummy input and links nothing,
// whatever the terminal's width.
TEST (zaf, hands_help_selections_to_the_compilers)
{
  const struct
  {
    const char *name;
    std::vector<std::string> args;
    const char *golden;
  } rows[] = {
    { "a class", { "--help=common" }, "golden:help-eq-class.log" },
    { "a qualifier", { "--help=target,^joined" }, "golden:help-eq-qualifier.log" },
    { "a repeated selection", { "--help=warnings", "--help=warnings" },
      "golden:help-eq-repeated.log" },
  };
  std::vector<driver_case> cases;
  std::vector<std::string> names;
  names.reserve (std::size (rows) * 2);
  for (const auto &row : rows)
    for (const char *columns : { "COLUMNS=80", "COLUMNS=20" })
      {
        names.push_back (std::string (row.name) + " at " + columns);
        driver_case c = { names.back ().c_str (), row.args, 0, "", "", row.golden };
        c.options.env = { columns };
        cases.push_back (c);
      }
  run_cases (cases);
}

// Each command that -### prints, read back by the shell, is the argv the
// child gets when the same command line runs.
TEST (zaf, dry_run_lines_read_back_as_the_children_argv)
{
  const std::vector<std::vector<std::string>> command_lines = {
    { "-mmcu=atmega328p", "-O2", "-c", "-o", "hello.o", "hello.c" },
    { "a.c", "b.s", "-Wa,-a=list", "-o", "prog" },
    { "-DNAME=\"a b\"", "-D", "Q='x'", "-Wl,-Map,my map", "a.c", "-o", "p r o g" },
    { "-Dbq=`x`", "-D$HOME", "-c", "a.c" },
  };
  for (const std::vector<std::string> &line : command_lines)
    {
      std::string name;
      for (const std::string &w : line)
        name += w + " ";
      SCOPED_TRACE (name);
      staged_install install (WITH_LTO_PLUGIN);
      install.write_device_spec ("atmega328p", device_atmega328p);
      install.write_device_spec ("avr2", "");
      install.write_file ("a.c", "int a;\n");
      install.write_file ("b.s", "nop\n");
      install.write_file ("hello.c", "int h;\n");

      run_result real = run (install, line);
      ASSERT_TRUE (WIFEXITED (real.status) && WEXITSTATUS (real.status) == 0)
        << real.err;
      // The children's argv, without the other log lines.
      std::string logged;
      std::istringstream log (real.log);
      for (std::string l; std::getline (log, l);)
        if (l.compare (0, 6, "argv0 ") == 0 || l.compare (0, 4, "arg ") == 0)
          logged += "arg " + l.substr (l.find (' ') + 1) + "\n";

      std::vector<std::string> dry_args = { "-###" };
      dry_args.insert (dry_args.end (), line.begin (), line.end ());
      run_result dry = run (install, dry_args);
      ASSERT_TRUE (WIFEXITED (dry.status) && WEXITSTATUS (dry.status) == 0)
        << dry.err;
      std::string read_back;
      std::istringstream err (dry.err);
      run_options sh;
      sh.program = "/bin/sh";
      for (std::string l; std::getline (err, l);)
        if (!l.empty () && l[0] == ' ')
          read_back += run (install,
                            { "-c", "eval \"set -- $1\"; for a; do printf 'arg %s\\n' \"$a\"; done",
                              "sh", install.expand_listing (l) },
                            sh)
                         .out;
      EXPECT_EQ (read_back, logged);
      EXPECT_NE (logged, "");
    }
}


// -freport-bug: an internal error of the compiler proper that repeats the
// same way leaves one report file; one that does not repeat leaves none.
TEST (zaf, report_bug_reproduces_a_compiler_internal_error)
{
  staged_install install;
  install.write_file ("a.c", "int a;\n");
  run_options o;
  o.actions = "dremm:stdout=int a,unless-arg=-E,stderr=boom,exit=4";
  run_result r = run (install, { "-freport-bug", "-c", "a.c" }, o);
  ASSERT_TRUE (WIFEXITED (r.status));
  EXPECT_EQ (WEXITSTATUS (r.status), 1);
  EXPECT_EQ (r.err, "boom\nPreprocessed source stored into @TMP2@.out file, "
                    "please attach this to your bugreport.\n");
  // The failed compilation's own output.
  EXPECT_EQ (r.out, "int a\n");
  ASSERT_EQ (r.tmp_files.size (), 1u);
  std::string report;
  {
    std::ifstream in (install.tmpdir + "/" + r.tmp_files[0]);
    std::ostringstream text;
    text << in.rdbuf ();
    report = text.str ();
  }
  std::string dremm = install.root + "/bin/../lib/zaf/avr/14.2.0/";
  EXPECT_EQ (report,
             "// Target: avr\n"
             "// Configured with: cmake -G Ninja\n"
             "// Thread model: single\n"
             "// Supported LTO compression algorithms: zlib\n"
             "// zaf version 14.2.0 (ZAF) \n"
             "// \n"
             "// boom\n"
             "\n// "
               + dremm + "dremm -quiet -iprefix " + dremm
               + " a.c -quiet -dumpbase a.c -dumpbase-ext .c -mdouble=32 "
                 "-mlong-double=64 -freport-bug -o - -frandom-seed=0 "
                 "-fdump-noaddr\n\n"
                 "int a\n");
  // Three attempts and the preprocessing run after the failure.
  size_t runs = 0;
  for (size_t at = r.log.find ("program dremm\n"); at != std::string::npos;
       at = r.log.find ("program dremm\n", at + 1))
    ++runs;
  EXPECT_EQ (runs, 5u);

  driver_case once = { "a failure that does not repeat",
                       { "-freport-bug", "-c", "a.c" },
                       1,
                       "",
                       "boom\nThe bug is not reproducible, so it is likely a "
                       "hardware or OS problem.\n",
                       "@any@",
                       0,
                       with_actions ("dremm:unless-arg=-frandom-seed=0,stderr=boom,exit=4"),
                       c_input };
  run_cases ({ once });
}



// The commands of a -pipe pipeline run at once: each waits until the other
// has started, which one after the other would never happen.  Their
// records come in either order.
TEST (zaf, pipes_the_compiler_into_the_assembler)
{
  staged_install install;
  install.write_file ("a.c", "int a;\n");
  run_result r = run (install, { "-pipe", "-c", "a.c", "-o", "a.o" },
                      with_actions ("dremm:touch=@S@/log/dremm-started,await=@S@/log/as-started;"
                                    "as:touch=@S@/log/as-started,await=@S@/log/dremm-started"));
  EXPECT_TRUE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == 0) << r.err;
  size_t dremm = r.log.find ("program dremm\n");
  size_t as = r.log.find ("program as\n");
  ASSERT_NE (dremm, std::string::npos) << r.log;
  ASSERT_NE (as, std::string::npos) << r.log;
  std::string dremm_record = r.log.substr (dremm, r.log.find ("end\n", dremm) - dremm);
  std::string as_record = r.log.substr (as, r.log.find ("end\n", as) - as);
  EXPECT_NE (dremm_record.find ("arg a.c\n"), std::string::npos) << dremm_record;
  EXPECT_NE (dremm_record.find ("arg -o\narg -\n"), std::string::npos) << dremm_record;
  EXPECT_NE (as_record.find ("arg -o\narg a.o\nenv "), std::string::npos) << as_record;
  EXPECT_EQ (r.tmp_files, std::vector<std::string> ());
}

// An installation whose root holds a blank and a '%': the lto-wrapper's
// path reaches the linker plugin as one argument, and COLLECT_LTO_WRAPPER
// holds it quoted as the link command reads it.
TEST (zaf, quotes_the_lto_wrapper_path_of_an_odd_installation_root)
{
  staged_install install (WITH_LTO_WRAPPER | WITH_LTO_PLUGIN);
  std::filesystem::copy (install.root, install.scratch + "/a b%c",
                         std::filesystem::copy_options::recursive);
  install.write_file ("a.c", "int a;\n");
  run_options o;
  o.program = "@S@/a b%c/bin/zaf";
  run_result r = run (install, { "a.c", "-o", "prog" }, o);
  EXPECT_TRUE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == 0) << r.err;
  size_t ld = r.log.find ("program ld\n");
  ASSERT_NE (ld, std::string::npos) << r.log;
  std::string ld_record = r.log.substr (ld);
  const std::string dir = "@S@/a b%c/bin/../lib/zaf/avr/14.2.0/";
  EXPECT_NE (ld_record.find ("\narg -plugin\narg " + dir + "liblto_plugin.so\narg -plugin-opt="
                             + dir + "lto-wrapper\narg -plugin-opt=-fresolution="),
             std::string::npos)
    << ld_record;
  EXPECT_NE (ld_record.find ("\nenv COLLECT_LTO_WRAPPER=@S@/a\\\\ b\\\\%c/bin/../lib/zaf/"
                             "avr/14.2.0/lto-wrapper\n"),
             std::string::npos)
    << ld_record;
}

// Through a symbolic link the driver finds its siblings beside its real
// location, unless -no-canonical-prefixes keeps the link's.
TEST (zaf, finds_its_installation_through_a_symbolic_link)
{
  staged_install install;
  install.link_driver ("@S@/L/bin/zaf");
  run_options o;
  o.program = "@S@/L/bin/zaf";
  EXPECT_EQ (run (install, { "-print-prog-name=dremm" }, o).out,
             "@R@/bin/../lib/zaf/avr/14.2.0/dremm\n");
  EXPECT_EQ (run (install, { "-no-canonical-prefixes", "-print-prog-name=dremm" }, o).out,
             "dremm\n");
  install.install_sibling (install.scratch + "/L/lib/zaf/avr/14.2.0", "dremm");
  EXPECT_EQ (run (install, { "-no-canonical-prefixes", "-print-prog-name=dremm" }, o).out,
             "@S@/L/bin/../lib/zaf/avr/14.2.0/dremm\n");
}


// -time reports each child's processor times; -time= appends them with the
// command to a file.
TEST (zaf, reports_the_childrens_times)
{
  staged_install install;
  install.write_file ("a.c", "int a;\n");
  run_options o = with_actions ("*:spin=0.02");
  run_result r = run (install, { "-time", "-time=times.txt", "-c", "a.c", "-o", "a.o" }, o);
  EXPECT_TRUE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == 0) << r.err;
  std::regex lines ("# dremm [0-9]+\\.[0-9][0-9] [0-9]+\\.[0-9][0-9]\n"
                    "# as [0-9]+\\.[0-9][0-9] [0-9]+\\.[0-9][0-9]\n");
  EXPECT_TRUE (std::regex_match (r.err, lines)) << r.err;
  std::ifstream in (install.work + "/times.txt");
  std::string first, second;
  std::getline (in, first);
  std::getline (in, second);
  // The pattern of a word of the report that starts with PATH and ends as
  // the pattern TAIL says: in double quotes, with '"', '$' and '\\'
  // escaped, when it holds one of them or white space.
  auto word = [] (const std::string &path, const std::string &tail) {
    bool quoted = path.find_first_of ("\"$\\ \t\n\v\f\r") != std::string::npos;
    std::string spelled;
    for (char c : path)
      spelled += (c == '"' || c == '$' || c == '\\' ? "\\" : "") + std::string (1, c);
    std::string pattern
      = std::regex_replace (spelled, std::regex (R"([.^$|()\[\]{}*+?\\])"), R"(\$&)")
        + tail;
    return quoted ? "\"" + pattern + "\"" : pattern;
  };
  EXPECT_TRUE (std::regex_match (
    first, std::regex ("[0-9.e-]+ [0-9.e-]+ "
                       + word (install.root, "/bin/\\.\\./lib/zaf/avr/14\\.2\\.0/dremm")
                       + " -quiet .* -o " + word (install.tmpdir, "/cc......\\.s"))))
    << first;
  EXPECT_TRUE (std::regex_match (
    second, std::regex ("[0-9.e-]+ [0-9.e-]+ " + word (install.root, ".*/avr/bin/as")
                        + " -o a\\.o " + word (install.tmpdir, "/cc......\\.s"))))
    << second;

  // A report file that cannot be opened: no report, not a word, status 0.
  r = run (install, { "-time=no/such/dir/times.txt", "-c", "a.c", "-o", "a.o" }, o);
  EXPECT_TRUE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == 0) << r.err;
  EXPECT_EQ (r.err, "");
}


// -fcompare-debug compiles twice and compares the two final-insns dumps.
TEST (zaf, compare_debug_compares_the_two_dumps)
{
  const std::vector<std::string> args = { "-fcompare-debug", "-c", "a.c", "-o", "a.o" };
  std::vector<driver_case> cases = {
    { "equal dumps", args, 0, "", "", "@any@", 0, with_actions ("dremm:dump=same"),
      c_input, { "a.o" } },
    { "dumps of different contents",
      args,
      1,
      "",
      "zaf: error: a.c: '-fcompare-debug' failure\n",
      "@any@",
      0,
      with_actions ("dremm:dump=aaaa,unless-arg=-fcompare-debug-second,dump=bbbb"),
      c_input },
    { "dumps of different lengths",
      args,
      1,
      "",
      "zaf: error: a.c: '-fcompare-debug' failure (length)\n",
      "@any@",
      0,
      with_actions ("dremm:dump=aa,unless-arg=-fcompare-debug-second,dump=bbbb"),
      c_input },
    // A dry run makes no dumps, so it compares none.
    { "a dry run with -save-temps",
      { "-###", "-fcompare-debug", "-save-temps", "-c", "a.c", "-o", "a.o" },
      0,
      "",
      "@any@",
      "",
      0,
      {},
      c_input },
  };
  // Options of the second compilation that stop it before its dump, or
  // name the first one's dump, fail the input with an error naming them.
  auto without_dump = [] (const char *option, const char *env = nullptr) {
    std::string text = std::string ("-fcompare-debug=") + option;
    driver_case c = { option, { "-c", "a.c", "-o", "a.o" }, 1, "",
                      "zaf: error: a.c: the second compilation of '" + text
                        + "' made no final-insns dump to compare\n",
                      "@any@", 0, with_actions ("dremm:dump=same"), c_input };
    if (env)
      c.options.env = { std::string ("ZAF_COMPARE_DEBUG=") + option };
    else
      c.args.insert (c.args.begin (), text);
    return c;
  };
  for (const char *option : { "-E", "-M", "-MM", "-fsyntax-only" })
    cases.push_back (without_dump (option));
  cases.push_back (without_dump ("-fsyntax-only", "from the environment"));
  cases.back ().name = "-fsyntax-only from the environment";
  // The same error in a SARIF log, which the harness checks against the schema.
  cases.push_back (without_dump ("-E"));
  cases.back ().name = "-E, reported in SARIF";
  cases.back ().args.insert (cases.back ().args.begin (), "-fdiagnostics-format=sarif-stderr");
  cases.back ().err = "@any@";
  cases.push_back ({ "both compilations naming one dump",
                     { "-fdump-final-insns=same.gkd", "-fcompare-debug=-fdump-final-insns=same.gkd",
                       "-c", "a.c", "-o", "a.o" },
                     1, "",
                     "zaf: error: a.c: both compilations of "
                     "'-fcompare-debug=-fdump-final-insns=same.gkd' write the final-insns "
                     "dump 'same.gkd'\n",
                     "@any@", 0, with_actions ("dremm:dump=same"), c_input, { "same.gkd" } });
  run_cases (cases);

  // The second compilation: quiet, assembly to nowhere, the toggled debug
  // level, its own dump name.
  staged_install install;
  install.write_file ("a.c", "int a;\n");
  run_result r = run (install, args, with_actions ("dremm:dump=same"));
  std::vector<std::string> dremm_runs;
  for (size_t at = r.log.find ("program dremm\n"); at != std::string::npos;
       at = r.log.find ("program dremm\n", at + 1))
    dremm_runs.push_back (r.log.substr (at, r.log.find ("end\n", at) - at));
  ASSERT_EQ (dremm_runs.size (), 2u) << r.log;
  EXPECT_EQ (dremm_runs[0].find ("arg -fcompare-debug-second\n"), std::string::npos);
  EXPECT_NE (dremm_runs[0].find ("arg -fdump-final-insns=@TMP"), std::string::npos);
  for (const char *word : { "arg -dumpbase\narg a.gk.c\n", "arg -gtoggle\narg -w\n",
                            "arg -fcompare-debug-second\narg -o\narg /dev/null\n",
                            ".gk.gkd\n" })
    EXPECT_NE (dremm_runs[1].find (word), std::string::npos) << word << dremm_runs[1];
}

// A -dumpdir that arrives after command processing (through
// -fcompare-debug=, ZAF_COMPARE_DEBUG or a self spec) names the dumps as
// one on the command line does, the link's as well as the compiler's.
TEST (zaf, takes_a_late_dumpdir_as_one_on_the_command_line)
{
  const std::vector<std::string> link = { "-fno-use-linker-plugin", "a.c", "-o", "p.elf" };
  const std::vector<std::string> compile = { "-c", "a.c", "-o", "a.o" };
  const struct
  {
    const char *name;
    std::vector<std::string> args;
    const char *late;
    const char *env;
  } rows[] = {
    { "-fcompare-debug=, linking", link, "-fcompare-debug=-dumpdir sub/" },
    { "ZAF_COMPARE_DEBUG, linking", link, nullptr, "ZAF_COMPARE_DEBUG=-dumpdir sub/" },
    { "a self spec, linking", link, "-specs=u.specs" },
    { "a self spec, -c", compile, "-specs=u.specs" },
    { "the command line, -c", compile, "-dumpdir" },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      staged_install install;
      install.write_file ("a.c", "int a;\n");
      install.write_file ("u.specs", "*self_spec:\n-dumpdir sub/\n");
      std::vector<std::string> args = row.args;
      if (row.late)
        args.push_back (row.late);
      if (row.late && strcmp (row.late, "-dumpdir") == 0)
        args.push_back ("sub/");
      run_options o = with_actions ("dremm:dump=same");
      if (row.env)
        o.env = { row.env };
      run_result r = run (install, args, o);
      EXPECT_TRUE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == 0) << r.err;
      EXPECT_EQ (r.err, "");
      size_t dremm = r.log.find ("program dremm\n");
      ASSERT_NE (dremm, std::string::npos) << r.log;
      EXPECT_NE (r.log.find ("\narg -dumpdir\narg sub/\narg -dumpbase\narg a.c\n", dremm),
                 std::string::npos)
        << r.log;
    }
}

// ---- Hostile input ---------------------------------------------------------

std::string
hostile_fixture (const std::string &name)
{
  std::ifstream in (std::string (ZAF_FIXTURES) + "/driver/hostile/" + name,
                    std::ios::binary);
  std::stringstream text;
  text << in.rdbuf ();
  return text.str ();
}

std::string
fatal (const std::string &message)
{
  return "zaf: fatal error: " + message + "\ncompilation terminated.\n";
}

// A -c, -S or -E that a self spec gives is taken as on the command line:
// with several inputs and -o the run is refused before any child, with one
// input the children and the files are those of the option given first.
TEST (zaf, takes_a_late_stop_option_as_one_on_the_command_line)
{
  // The children's log without the switches listed for them, whose order
  // differs.
  auto without_switch_list = [] (const std::string &log) {
    std::string kept;
    for (size_t at = 0; at < log.size ();)
      {
        size_t end = log.find ('\n', at);
        end = end == std::string::npos ? log.size () : end + 1;
        if (log.compare (at, 24, "env COLLECT_ZAF_OPTIONS=") != 0)
          kept += log.substr (at, end - at);
        at = end;
      }
    return kept;
  };
  const std::vector<std::string> several = { "a.c", "b.c", "-o", "out.x" };
  const std::vector<std::string> one = { "-fno-use-linker-plugin", "a.c", "-o", "out.x" };
  const std::vector<std::string> one_saved
    = { "-save-temps", "-fno-use-linker-plugin", "a.c", "-o", "out.x" };
  for (const char *option : { "-c", "-S", "-E" })
    for (const auto *shape : { &several, &one, &one_saved })
      {
        SCOPED_TRACE (std::string (option) + " " + (*shape)[0]);
        run_result results[2];
        for (int late = 0; late < 2; ++late)
          {
            staged_install install;
            install.write_file ("a.c", "int a;\n");
            install.write_file ("b.c", "int b;\n");
            install.write_file ("u.specs", std::string ("*self_spec:\n") + option + "\n");
            std::vector<std::string> args = *shape;
            args.insert (args.begin (), late ? "-specs=u.specs" : option);
            results[late] = run (install, args);
          }
        const run_result &given = results[0], &late = results[1];
        if (shape == &several)
          {
            EXPECT_TRUE (WIFEXITED (given.status) && WEXITSTATUS (given.status) == 1);
            EXPECT_EQ (given.err, fatal ("cannot specify '-o' with '-c', '-S' or '-E' with "
                                         "multiple files"));
            EXPECT_EQ (given.log, "");
          }
        else
          EXPECT_TRUE (WIFEXITED (given.status) && WEXITSTATUS (given.status) == 0)
            << given.err;
        EXPECT_EQ (late.status, given.status);
        EXPECT_EQ (late.err, given.err);
        EXPECT_EQ (without_switch_list (late.log), without_switch_list (given.log));
        EXPECT_EQ (late.work_files, given.work_files);
      }
}

// Specs that reach themselves, and pipelines with an empty command, end in
// a fatal error that names the culprit; the harness checks that no
// temporary file is left.
TEST (zaf, refuses_specs_that_never_end)
{
  std::string deep = "*cpp:\n";
  for (int i = 0; i < 30000; ++i)
    deep += "%{!O9:";
  deep += "x";
  deep += std::string (30000, '}') + "\n";
  std::vector<driver_case> cases = {
    { "a link spec naming itself",
      { "a.c", "-fno-use-linker-plugin", "-specs=self-recursive-link.specs" },
      1,
      "",
      fatal ("spec 'link' nests more than 200 levels deep"),
      "@any@",
      0,
      {},
      { { "a.c", "int a;\n" },
        { "self-recursive-link.specs", hostile_fixture ("self-recursive-link.specs") } } },
    { "two specs naming each other",
      { "-c", "a.c", "-specs=mutual.specs" },
      1,
      "",
      fatal ("spec 'b' nests more than 200 levels deep"),
      "",
      0,
      {},
      { { "a.c", "int a;\n" }, { "mutual.specs", "*a:\n%(b)\n\n*b:\n%(a)\n\n*cpp:\n%(a)\n" } } },
    { "a self spec naming itself",
      { "-c", "a.c", "-specs=self.specs" },
      1,
      "",
      fatal ("spec 'self_spec' nests more than 200 levels deep"),
      "",
      0,
      {},
      { { "a.c", "int a;\n" }, { "self.specs", "*self_spec:\n%(self_spec)\n" } } },
    { "a spec file including itself",
      { "-c", "a.c", "-specs=include-self.specs" },
      1,
      "",
      fatal ("spec file 'include-self.specs' nests more than 200 levels deep"),
      "",
      0,
      {},
      { { "a.c", "int a;\n" },
        { "include-self.specs", hostile_fixture ("include-self.specs") } } },
    { "30000 nested sections",
      { "-c", "a.c", "-specs=deep.specs" },
      1,
      "",
      fatal ("spec 'cpp' nests more than 200 levels deep"),
      "",
      0,
      {},
      { { "a.c", "int a;\n" }, { "deep.specs", deep } } },
    { "a command set starting with a pipe",
      { "-c", "t.zz", "-specs=empty-pipeline-command.specs" },
      1,
      "",
      fatal ("command 1 of the pipeline '| as foo' names no program"),
      "",
      0,
      {},
      { { "t.zz", "" },
        { "empty-pipeline-command.specs", hostile_fixture ("empty-pipeline-command.specs") } } },
    { "two pipes in a row",
      { "-c", "t.zz", "-specs=pipes.specs" },
      1,
      "",
      fatal ("command 2 of the pipeline 'as foo | | as bar' names no program"),
      "",
      0,
      {},
      { { "t.zz", "" }, { "pipes.specs", ".zz:\nas foo | | as bar\n" } } },
  };
  run_cases (cases);
}

// A user spec file that uses an escape or a function where it has nothing
// to work on, or gives a function arguments it cannot take, is an error of
// the run, not a crash or an internal error; nothing runs after it.  So is
// a newline that a spec file, the environment or an option puts inside a
// spec-function call, where it would end a command.  A temporary name
// with more text joined to it leaves nothing behind, in a dry run or not.
// A compiler row of a user spec file is the user's text too.  A spec file
// that %:include reads while a text is walked may replace that text or
// grow the compiler table: the walk finishes the text it started, and the
// next expansion takes the new one.
TEST (zaf, reports_spec_file_escapes_used_out_of_place)
{
  // A failed run of the spec file u.specs with a C input to compile (a
  // self spec) or an object to link.
  auto failing = [] (const char *name, const char *specs, const std::string &err,
                     bool link = true) {
    driver_case c = { name,
                      { "-fno-use-linker-plugin", link ? "a.o" : "-c", "-specs=u.specs" },
                      1,
                      "",
                      err,
                      "" };
    if (link)
      c.inputs = { { "a.o", "" }, { "u.specs", specs } };
    else
      {
        c.args.push_back ("a.c");
        c.inputs = { { "a.c", "int a;\n" }, { "u.specs", specs } };
      }
    return c;
  };
  const std::string no_input = "zaf: error: spec escape '%b' used where there is no input file\n";
  auto command_break = [] (const std::string &function) {
    return fatal ("a command cannot end inside the argument or the result of spec "
                  "function '" + function + "'");
  };
  // A compilation of a.c with the spec file u.specs, or (DRY) its plan.
  auto compiling = [] (const char *name, const char *specs, bool dry) {
    driver_case c = { name, { "-specs=u.specs", "-c", "a.c" }, 0, "", "@any@", "@any@" };
    if (dry)
      {
        c.args.insert (c.args.begin (), "-###");
        c.children = "";
      }
    c.inputs = { { "a.c", "int a;\n" }, { "u.specs", specs } };
    if (!dry)
      c.outputs = { "a.out" };
    return c;
  };
  driver_case lib_break = { "a two-line lib spec, which the link hands to a function",
                            { "a.o", "-specs=u.specs" },
                            1,
                            "",
                            command_break ("pass-through-libs"),
                            "" };
  lib_break.inputs = { { "a.o", "" }, { "u.specs", "*lib:\n-la\n-lb\n" } };
  lib_break.optional = WITH_LTO_PLUGIN;
  driver_case dump_opt = { "compare-debug-dump-opt in a self spec",
                           { "-specs=u.specs", "-save-temps", "-fcompare-debug", "-c", "a.c",
                             "-o", "a.o" },
                           1,
                           "",
                           "zaf: error: spec escape '%B' used where there is no input file\n",
                           "" };
  dump_opt.inputs = { { "a.c", "int a;\n" },
                      { "u.specs", "*self_spec:\n+ %:compare-debug-dump-opt()\n" } };
  driver_case from_environment = { "a newline in ZAF_COMPARE_DEBUG",
                                   { "-c", "a.c" },
                                   1,
                                   "",
                                   command_break ("compare-debug-self-opt"),
                                   "" };
  from_environment.options.env = { "ZAF_COMPARE_DEBUG=-a\nb" };
  from_environment.inputs = c_input;
  driver_case from_option = { "a newline in -fcompare-debug=",
                              { "-fcompare-debug=-a\n-b", "-c", "a.c" },
                              1,
                              "",
                              command_break ("compare-debug-self-opt"),
                              "" };
  from_option.inputs = c_input;
  std::vector<driver_case> cases = {
    failing ("remove-outfile in a self spec", "*self_spec:\n%:remove-outfile(a)\n",
             "zaf: error: spec function 'remove-outfile' used before the output files are "
             "known\n",
             false),
    failing ("replace-outfile in a self spec", "*self_spec:\n%:replace-outfile(a b)\n",
             "zaf: error: spec function 'replace-outfile' used before the output files are "
             "known\n",
             false),
    failing ("%b in a link spec", "*link:\n+ %b\n", no_input),
    failing ("%B in a link spec", "*link:\n+ %B\n",
             "zaf: error: spec escape '%B' used where there is no input file\n"),
    failing ("%b in a link command", "*link_command:\nld %b\n", no_input),
    failing ("%b in a self spec", "*self_spec:\n%b\n", no_input, false),
    failing ("a function given too few arguments", "*link:\n+ %:remove-outfile()\n",
             fatal ("wrong number of arguments to %:remove-outfile")),
    failing ("a function given a word for a number", "*link:\n+ %:gt(a 1)\n",
             fatal ("argument 'a' to %:gt is not a number")),
    failing ("version-compare with an empty operator",
             "*link:\n+ %:version-compare(%\" 1 -m x)\n",
             fatal ("unknown operator '' in %:version-compare")),
    failing ("a newline inside a function's argument", "*self_spec:\n%:if-exists-else(a\nb c)\n",
             command_break ("if-exists-else"), false),
    lib_break,
    from_environment,
    from_option,
    dump_opt,
    compiling ("%g(a) in the cpp spec, dry run", "*cpp:\n+ %g(a)\n", true),
    compiling ("%g(a) in the cpp spec", "*cpp:\n+ %g(a)\n", false),
    compiling ("%u(a) in the asm spec, dry run", "*asm:\n+ %u(a)\n", true),
    compiling ("-o%U in the asm spec, dry run", "*asm:\n+ -o%U\n", true),
    compiling ("%U(a) in a self spec, dry run", "*self_spec:\n-DX=%U(a)\n", true),
    // Before any input, %i is the empty text.
    { "%i in a self spec",
      { "-c", "t.zz", "-specs=u.specs" },
      0,
      "",
      "",
      "program as\n"
      "argv0 @R@/bin/../lib/zaf/avr/14.2.0/../../../avr/bin/as\n"
      "arg -D\n"
      "arg X=\n"
      "env COLLECT_ZAF=@R@/bin/zaf\n"
      "env COLLECT_ZAF_OPTIONS='-c' '-specs=u.specs' '-o' 'a.out' '-mdouble=32' "
      "'-mlong-double=64' '-D' 'X='\n"
      "env ZAF_EXEC_PREFIX=@R@/bin/../lib/zaf/\n"
      "end\n",
      0,
      {},
      { { "t.zz", "" }, { "u.specs", "*self_spec:\n-DX=%i\n\n.zz:\nas %{D*:-D%*}\n" } } },
  };
  // Functions given what they cannot take in a compiler row of u.specs.
  const std::pair<const char *, std::string> rule_faults[] = {
    { "%:gt()", fatal ("wrong number of arguments to %:gt") },
    { "%:gt(a b)", fatal ("argument 'a' to %:gt is not a number") },
    { "%:debug-level-gt(x)", fatal ("argument 'x' to %:debug-level-gt is not a number") },
    { "%:include()", fatal ("wrong number of arguments to %:include") },
    { "%:find-file()", fatal ("wrong number of arguments to %:find-file") },
    { "%:version-compare(%\" 1 -m x)", fatal ("unknown operator '' in %:version-compare") },
    { "%:replace-outfile(a)", fatal ("wrong number of arguments to %:replace-outfile") },
    { "%:remove-outfile()", fatal ("wrong number of arguments to %:remove-outfile") },
    { "%:find-plugindir(a)", fatal ("wrong number of arguments to %:find-plugindir") },
  };
  for (const auto &fault : rule_faults)
    {
      driver_case c = { fault.first, { "-c", "t.zz", "-specs=u.specs" }, 1, "", fault.second, "" };
      c.inputs = { { "t.zz", "" },
                   { "u.specs", std::string (".zz:\ndremm ") + fault.first + " tail\n" } };
      cases.push_back (c);
    }
  // A run of ARGS with u.specs, whose %:include reads r.specs (INCLUDED).
  auto including = [] (const char *name, std::vector<std::string> args, const char *specs,
                       const char *included, const std::string &children) {
    args.insert (args.begin (), "-specs=u.specs");
    driver_case c = { name, args, 0, "", "", children };
    c.inputs = { { "t.zz", "" }, { "a.c", "int a;\n" }, { "a.o", "" },
                 { "u.specs", specs }, { "r.specs", included } };
    if (args.back () == "a.c")
      c.outputs = { "a.out" };
    return c;
  };
  // The log of dremm run with ARGS by "-specs=u.specs -c t.zz".
  auto dremm_run = [] (const std::string &args) {
    return "program dremm\nargv0 @R@/bin/../lib/zaf/avr/14.2.0/dremm\n" + args
           + "env COLLECT_ZAF=@R@/bin/zaf\n"
             "env COLLECT_ZAF_OPTIONS='-specs=u.specs' '-c' '-o' 'a.out' '-mdouble=32' "
             "'-mlong-double=64'\n"
             "env ZAF_EXEC_PREFIX=@R@/bin/../lib/zaf/\nend\n";
  };
  cases.push_back (including ("a named spec redefined while it runs", { "-c", "t.zz" },
                              "*foo:\na %:include(r.specs) b\n\n.zz:\ndremm %(foo) %(foo)\n",
                              "*foo:\nX\n", dremm_run ("arg a\narg b\narg X\n")));
  cases.push_back (including ("a named spec renamed while it runs", { "-c", "t.zz" },
                              "*foo:\na %:include(r.specs) b\n\n.zz:\ndremm %(foo)\n",
                              "%rename foo bar\n", dremm_run ("arg a\narg b\n")));
  cases.push_back (including ("a named spec appended to while it runs", { "-c", "t.zz" },
                              "*foo:\na %:include(r.specs) b\n\n.zz:\ndremm %(foo)\n",
                              "*foo:\n+ c\n", dremm_run ("arg a\narg b\n")));
  cases.push_back (including ("the link command replaced while it runs",
                              { "-fno-use-linker-plugin", "a.o" },
                              "*link_command:\nld %:include(r.specs) %o\n",
                              "*link_command:\nX\n", "@any@"));
  cases.push_back (including ("the self spec replaced while it runs", { "-c", "a.c" },
                              "*self_spec:\n%:include(r.specs) -DX\n",
                              "*self_spec:\n-DY\n", "@any@"));
  cases.push_back (including ("a redefined built-in spec replaced while it runs",
                              { "-c", "a.c" }, "*dremm_options:\n%:include(r.specs) -x\n",
                              "*dremm_options:\n-y\n", "@any@"));
  cases.push_back (including ("a compiler row added while a rule runs", { "-c", "t.zz" },
                              ".zz:\ndremm %:include(r.specs) %{,zz:yes} tail\n",
                              ".q:\nx\n", dremm_run ("arg yes\narg tail\n")));
  // What a user rule's %:include reads is the user's text, as with -specs=.
  driver_case included_link = { "%b in a link command that a user rule's %:include read",
                                { "-fno-use-linker-plugin", "-specs=u.specs", "t.zz", "-o",
                                  "p.elf" },
                                1,
                                "",
                                no_input,
                                "@any@" };
  included_link.inputs = { { "t.zz", "" },
                           { "u.specs", ".zz:\ndremm %:include(r.specs) -o %g.s\n" },
                           { "r.specs", "*link_command:\nharrow %b %o\n" } };
  cases.push_back (included_link);
  run_cases (cases);
}

// The working directory after a run: every input as it was written and
// nothing else; the temporary directory empty.
void
expect_inputs_kept (const staged_install &install, const run_result &r,
                    const std::map<std::string, std::string> &inputs)
{
  std::vector<std::string> names;
  for (const auto &input : inputs)
    {
      names.push_back (input.first);
      std::ifstream in (install.work + "/" + input.first);
      std::stringstream kept;
      kept << in.rdbuf ();
      EXPECT_EQ (kept.str (), input.second) << input.first;
    }
  EXPECT_EQ (r.work_files, names);
  EXPECT_EQ (r.tmp_files, std::vector<std::string> ());
}

// A name from -o, -dumpbase or -dumpdir that a function's result carries
// stays that name, whatever it holds: in the dependency names of the C and
// C++ rules, in the dump names of -fcompare-debug, and in what a user rule
// builds from %b with join, getenv, version-compare, if-exists-then-else
// and pass-through-libs.  No part of a name is run as spec text, so no
// file is read as a spec file and no error is reported.
TEST (zaf, keeps_file_names_in_function_results)
{
  const std::map<std::string, std::string> inputs = {
    { "a.c", "int a;\n" },
    { "a.cc", "int a;\n" },
    { "t.zz", "" },
    { "notes.txt", "not a spec file\n" },
    { "u.specs", ".zz:\ndremm -j=%:join(%b .d) -g=%:getenv(ZAF_TEST_DIR /%b.x) "
                 "-v=%:version-compare(< 1 mnosuch= %b.v) "
                 "-t=%:if-exists-then-else(/dev/null %b.t) %:pass-through-libs(%b.a) %i\n" },
  };
  // The words the user rule gives the compiler for the base name BASE.
  auto user_rule = [] (const std::string &base) {
    return " \"-j=" + base + ".d\" \"-g=/h/" + base + ".x\" \"-v=" + base
           + ".v\" \"-t=" + base + ".t\" \"-plugin-opt=-pass-through=" + base + ".a\" t.zz\n";
  };
  const struct
  {
    const char *name;
    std::vector<std::string> args;
    std::string words;
  } rows[] = {
    { "-o with %2", { "-fdeps-format=p1689r5", "-c", "a.c", "-o", "a%20b.o" },
      " \"-fdeps-file=a%20b.ddi\" \"-fdeps-target=a%20b.o\" " },
    { "-o with %:include", { "-fdeps-format=p1689r5", "-c", "a.c", "-o", "a%:include(notes.txt).o" },
      " \"-fdeps-file=a%:include(notes.txt).ddi\" \"-fdeps-target=a%:include(notes.txt).o\" " },
    { "-o with a faulty call", { "-fdeps-format=p1689r5", "-c", "a.c", "-o", "x%:gt(a b).o" },
      " \"-fdeps-file=x%:gt(a b).ddi\" \"-fdeps-target=x%:gt(a b).o\" " },
    { "-o with %e", { "-fdeps-format=p1689r5", "-c", "a.c", "-o", "x%eBOOM.o" },
      " \"-fdeps-file=x%eBOOM.ddi\" \"-fdeps-target=x%eBOOM.o\" " },
    { "-o with a blank, a backslash and a bar",
      { "-fdeps-format=p1689r5", "-c", "a.c", "-o", "a b\\c|d.o" },
      " \"-fdeps-file=a b\\\\c|d.ddi\" \"-fdeps-target=a b\\\\c|d.o\" " },
    { "a C++ input, -o with %2", { "-fdeps-format=p1689r5", "-c", "a.cc", "-o", "p%2.o" },
      " \"-fdeps-file=p%2.ddi\" \"-fdeps-target=p%2.o\" " },
    { "-dumpdir and -dumpbase with % in the dump options",
      { "-save-temps", "-fcompare-debug", "-dumpdir", "d%2 /", "-dumpbase", "q%1", "-c", "a.c",
        "-o", "a.o" },
      " -dumpdir \"d%2 /\" -dumpbase \"q%1\" \"-mdouble=32\" \"-mlong-double=64\" "
      "\"-fcompare-debug=-gtoggle\" \"-frandom-seed=" },
    { "the same names in the second compilation's dump name",
      { "-save-temps", "-fcompare-debug", "-dumpdir", "d%2 /", "-dumpbase", "q%1", "-c", "a.c",
        "-o", "a.o" },
      " \"-fdump-final-insns=d%2 /q%1.gk.c.gkd\"\n" },
    { "a user rule, -dumpbase with %2", { "-specs=u.specs", "-c", "t.zz", "-dumpbase", "q%2" },
      user_rule ("q%2") },
    { "a user rule, -dumpdir with %2 and a blank",
      { "-specs=u.specs", "-c", "t.zz", "-dumpdir", "d%2 /" }, user_rule ("d%2 /a") },
    { "a user rule, -o with %e", { "-specs=u.specs", "-c", "t.zz", "-o", "o%e.o" },
      user_rule ("o%e") },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      staged_install install;
      for (const auto &input : inputs)
        install.write_file (input.first, input.second);
      std::vector<std::string> args = { "-###" };
      args.insert (args.end (), row.args.begin (), row.args.end ());
      run_options o;
      o.env = { "ZAF_TEST_DIR=/h" };
      run_result r = run (install, args, o);
      EXPECT_TRUE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == 0) << r.err;
      EXPECT_EQ (r.err.find ("error"), std::string::npos) << r.err;
      EXPECT_NE (r.err.find (row.words), std::string::npos) << r.err;
      EXPECT_EQ (r.log, "");
      expect_inputs_kept (install, r, inputs);
    }
}

// Spec text that comes from the command line or the environment (the
// options of -fcompare-debug=, and what they include) is the user's: a
// faulty call in it is a fatal error with status 1, as in a -specs= file,
// not an internal error.  Nothing runs and no file changes.
TEST (zaf, reports_faults_of_command_line_spec_text_as_the_users)
{
  const std::map<std::string, std::string> inputs = {
    { "a.c", "int a;\n" },
    { "t.zz", "" },
    { "r.specs", ".zz:\ndremm %:gt(a b) %i\n" },
    { "d.specs", "*dremm_options:\n%:debug-level-gt(z)\n" },
  };
  const std::string gt = fatal ("argument 'a' to %:gt is not a number");
  const std::string replace = fatal ("wrong number of arguments to %:replace-outfile");
  const struct
  {
    const char *name;
    std::vector<std::string> args;
    std::string environment;
    std::string err;
  } rows[] = {
    { "-fcompare-debug= with %:gt(a b)", { "-fcompare-debug=%:gt(a b)", "-c", "a.c" }, "", gt },
    { "-fcompare-debug= with %:include(a b)",
      { "-fcompare-debug=-O1 %:include(a b)", "-c", "a.c" }, "",
      fatal ("wrong number of arguments to %:include") },
    { "-fcompare-debug= with %:debug-level-gt(z)",
      { "-fcompare-debug=-O1 %:debug-level-gt(z)", "-c", "a.c" }, "",
      fatal ("argument 'z' to %:debug-level-gt is not a number") },
    { "-fcompare-debug= with %:replace-outfile(a)",
      { "-fcompare-debug=-O1 %:replace-outfile(a)", "-c", "a.c" }, "", replace },
    { "-fcompare-debug= with %b", { "-fcompare-debug=-O1 %b", "-c", "a.c" }, "",
      "zaf: error: spec escape '%b' used where there is no input file\n" },
    { "ZAF_COMPARE_DEBUG with %:gt(a b)", { "-c", "a.c" },
      "ZAF_COMPARE_DEBUG=-fcompare-debug=%:gt(a b)", gt },
    { "ZAF_COMPARE_DEBUG with %:replace-outfile(a)", { "-c", "a.c" },
      "ZAF_COMPARE_DEBUG=-fcompare-debug=-O1 %:replace-outfile(a)", replace },
    { "a compiler row that -fcompare-debug= includes",
      { "-fcompare-debug=%:include(r.specs)", "-c", "t.zz" }, "", gt },
    { "a named spec that ZAF_COMPARE_DEBUG includes", { "-c", "a.c" },
      "ZAF_COMPARE_DEBUG=-fcompare-debug=%:include(d.specs)",
      fatal ("argument 'z' to %:debug-level-gt is not a number") },
    { "the compiler row in a -specs= file", { "-specs=r.specs", "-c", "t.zz" }, "", gt },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      staged_install install;
      for (const auto &input : inputs)
        install.write_file (input.first, input.second);
      run_options o;
      if (!row.environment.empty ())
        o.env = { row.environment };
      run_result r = run (install, row.args, o);
      EXPECT_TRUE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == 1) << r.err;
      EXPECT_EQ (r.err, row.err);
      EXPECT_EQ (r.log, "");
      expect_inputs_kept (install, r, inputs);
    }
}

// A spec file read while the C rule runs adds compiler rows; the rule, its
// %C and the -fcompare-debug second run still read the rows they started
// with, so the commands are those of a run that adds none.
TEST (zaf, compiles_alike_when_the_c_rule_adds_compiler_rows)
{
  std::string rows;
  for (int i = 0; i < 64; ++i)
    rows += ".q" + std::to_string (i) + ":\nx\n\n";
  const struct
  {
    const char *name;
    std::vector<std::string> args;
    const char *specs;
    const char *actions;
  } cases[] = {
    // The preprocessor command expands %C after the rows are read.
    { "in the preprocessor spec", { "-no-integrated-cpp", "-c", "a.c" },
      "*trad_capable_cpp:\n+ %:include(r.specs)\n", "" },
    // The second run starts from the rule the first one was given.
    { "in the compiler options, compared",
      { "-fcompare-debug", "-frandom-seed=1", "-c", "a.c", "-o", "a.o" },
      "*dremm_options:\n+ %:include(r.specs)\n", "dremm:dump=same" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      std::string logs[2];
      for (int with_rows = 0; with_rows < 2; ++with_rows)
        {
          staged_install install;
          install.write_file ("a.c", "int a;\n");
          install.write_file ("u.specs", c.specs);
          install.write_file ("r.specs", with_rows ? rows : "");
          std::vector<std::string> args = c.args;
          args.insert (args.begin (), "-specs=u.specs");
          // The two runs take the same -fcompare-debug time stamp.
          run_options options = with_actions (c.actions);
          options.env = { "SOURCE_DATE_EPOCH=1" };
          run_result r = run (install, args, options);
          EXPECT_TRUE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == 0) << r.err;
          EXPECT_EQ (r.err, "");
          logs[with_rows] = r.log;
        }
      EXPECT_NE (logs[0].find ("program as\n"), std::string::npos) << logs[0];
      EXPECT_EQ (logs[1], logs[0]);
    }
}

// ZAF_EXEC_PREFIX set to the empty text or to a name without a slash
// relocates nothing; every run still works.
TEST (zaf, runs_with_an_odd_exec_prefix)
{
  std::vector<driver_case> cases;
  for (const char *value : { "", "foo" })
    for (const char *option : { "--version", "-dumpversion" })
      {
        driver_case c = { option, { option }, 0, "@any@" };
        c.options.env = { std::string ("ZAF_EXEC_PREFIX=") + value };
        cases.push_back (c);
      }
  run_cases (cases);
}

// The resolution file of a -save-temps link takes the link's dump name.
TEST (zaf, names_the_resolution_file_after_the_output)
{
  const struct
  {
    std::vector<std::string> args;
    const char *name;
  } rows[] = {
    { { "-save-temps", "a.c" }, "a.res" },
    { { "-save-temps", "a.c", "-o", "prog" }, "prog.res" },
    { { "-save-temps", "a.c", "-o", "out/prog" }, "out/prog.res" },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      staged_install install (WITH_LTO_PLUGIN);
      install.write_file ("a.c", "int a;\n");
      install.write_file ("out/.keep", "");
      run_result r = run (install, row.args);
      EXPECT_TRUE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == 0) << r.err;
      EXPECT_NE (r.log.find (std::string ("\narg -plugin-opt=-fresolution=") + row.name
                             + "\n"),
                 std::string::npos)
        << r.log;
    }
}

// No output replaces an input: not through a hard link, not under the
// name -save-temps gives a preprocessed output.
TEST (zaf, never_writes_over_an_input)
{
  const struct
  {
    const char *name;
    const char *input;
    std::vector<std::string> args;
    const char *message;
  } rows[] = {
    { "-o naming a hard link of the input", "a.c", { "-c", "a.c", "-o", "link.c" },
      "input file 'link.c' is the same as output file" },
    { "the preprocessed output of x.i", "x.i",
      { "-save-temps", "-x", "c", "-c", "x.i", "-o", "x.o" },
      "input file 'x.i' is the same as output file" },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      staged_install install;
      install.write_file (row.input, "int a;\n");
      if (row.args.back () == "link.c")
        ASSERT_EQ (link ((install.work + "/" + row.input).c_str (),
                         (install.work + "/link.c").c_str ()),
                   0);
      run_result r = run (install, row.args);
      EXPECT_TRUE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == 1);
      EXPECT_EQ (r.err, fatal (row.message));
      EXPECT_EQ (r.log, "");
      std::ifstream in (install.work + "/" + row.input);
      std::stringstream kept;
      kept << in.rdbuf ();
      EXPECT_EQ (kept.str (), "int a;\n");
    }

  // Nor over a file the same command reads: a file -save-temps would keep
  // under the output's name takes a temporary name instead.
  const struct
  {
    const char *name;
    std::vector<std::string> args;
    const char *reader;
    const char *read;
  } kept[] = {
    { "an assembly output", { "-c", "a.c", "-o", "a.s" }, "program as\n", ".s" },
    { "a preprocessed output", { "-S", "a.c", "-o", "a.i" }, "program dremm\n", ".i" },
  };
  for (const auto &row : kept)
    {
      SCOPED_TRACE (row.name);
      staged_install install;
      install.write_file ("a.c", "int a;\n");
      std::vector<std::string> args = { "-save-temps" };
      args.insert (args.end (), row.args.begin (), row.args.end ());
      run_result r = run (install, args);
      EXPECT_TRUE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == 0) << r.err;
      size_t at = r.log.rfind (row.reader);
      ASSERT_NE (at, std::string::npos) << r.log;
      std::string reader = r.log.substr (at, r.log.find ("end\n", at) - at);
      EXPECT_NE (reader.find ("\narg -o\narg " + row.args.back () + "\n"), std::string::npos)
        << reader;
      EXPECT_EQ (reader.find ("\narg " + row.args.back () + "\n"),
                 reader.find ("\narg -o\n") + 7)
        << reader;
      EXPECT_NE (reader.find (std::string ("@") + row.read + "\n"), std::string::npos)
        << reader;
      EXPECT_EQ (r.tmp_files, std::vector<std::string> ());
    }
}

// One child as the fake sibling logged it.
struct logged_step
{
  std::string program;
  std::vector<std::string> args;
};

std::vector<logged_step>
logged_steps (const std::string &log)
{
  std::vector<logged_step> steps;
  std::istringstream lines (log);
  for (std::string line; std::getline (lines, line);)
    if (line.compare (0, 8, "program ") == 0)
      steps.push_back ({ line.substr (8), {} });
    else if (line.compare (0, 4, "arg ") == 0 && !steps.empty ())
      steps.back ().args.push_back (line.substr (4));
  return steps;
}

// WORD of a logged command as one name for its file: spellings in the
// working directory resolved, temporary names as they are.
std::string
file_of (const staged_install &install, const std::string &word)
{
  std::string name = word;
  if (name.compare (0, 7, "@WORK@/") == 0)
    name = name.substr (7);
  else if (name[0] == '@')
    return name;
  std::error_code ec;
  return std::filesystem::weakly_canonical (install.work + "/" + name, ec).string ();
}

// The files a logged command reads: its words that are no option and no
// option's argument.
std::vector<std::string>
files_read (const staged_install &install, const logged_step &step)
{
  static const std::vector<std::string> with_argument
    = { "-o",      "-imultilib", "-iprefix", "-isystem", "-dumpdir", "-dumpbase",
        "-dumpbase-ext", "-m",   "-MF",      "-MQ",      "-MT" };
  std::vector<std::string> files;
  for (size_t i = 0; i < step.args.size (); ++i)
    if (step.args[i][0] != '-'
        && (i == 0
            || std::find (with_argument.begin (), with_argument.end (), step.args[i - 1])
                 == with_argument.end ()))
      files.push_back (file_of (install, step.args[i]));
  return files;
}

std::string
output_of (const staged_install &install, const logged_step &step)
{
  for (size_t i = 0; i + 1 < step.args.size (); ++i)
    if (step.args[i] == "-o")
      return file_of (install, step.args[i + 1]);
  return "";
}

// Under -save-temps every file a step reads is a user input or what an
// earlier step wrote, no step writes over what it reads or over a user
// input, and the user inputs keep their contents, however the run spells
// the output, the dump directory or the inputs.
TEST (zaf, reads_each_kept_file_from_the_step_that_wrote_it)
{
  const std::string c_text = "int main (void) { return 0; }\n";
  const std::string user_text = "user text\n";
  const struct
  {
    const char *name;
    std::vector<std::string> args;
    std::map<std::string, std::string> inputs;
    const char *output;
  } rows[] = {
    // The output under another spelling of a kept name.
    { "-save-temps=cwd -c -o ./a.s", { "-save-temps=cwd", "-c", "a.c", "-o", "./a.s" },
      { { "a.c", c_text } }, "a.s" },
    { "-o with the working directory", { "-save-temps=cwd", "-c", "a.c", "-o", "@WORK@/a.s" },
      { { "a.c", c_text } }, "a.s" },
    { "-dumpdir ./ -c -o a.s", { "-save-temps", "-dumpdir", "./", "-c", "a.c", "-o", "a.s" },
      { { "a.c", c_text } }, "a.s" },
    { "-dumpdir of the working directory",
      { "-save-temps", "-dumpdir", "@WORK@/", "-c", "a.c", "-o", "a.s" },
      { { "a.c", c_text } }, "a.s" },
    { "-dumpdir through a directory and back",
      { "-save-temps", "-dumpdir", "sub/../", "-c", "a.c", "-o", "a.s" },
      { { "a.c", c_text }, { "sub/keep", "" } }, "a.s" },
    { "-dumpdir ./ -S -o a.i", { "-save-temps", "-dumpdir", "./", "-S", "a.c", "-o", "a.i" },
      { { "a.c", c_text } }, "a.i" },
    { "C++, -dumpdir ./ -c -o a.ii",
      { "-save-temps", "-dumpdir", "./", "-c", "a.cc", "-o", "a.ii" },
      { { "a.cc", c_text } }, "a.ii" },
    { "the link output over the kept object",
      { "-save-temps", "-dumpdir", "./", "-fno-use-linker-plugin", "a.c", "-o", "a.o" },
      { { "a.c", c_text } }, "a.o" },
    { "the output a link to the kept name",
      { "-save-temps", "-dumpbase", "a", "-c", "a.c", "-o", "link.s" }, { { "a.c", c_text } },
      "link.s" },
    // A kept name that is another input of the run.
    { "an assembly input", { "-save-temps", "-fno-use-linker-plugin", "a.c", "p.elf-a.s", "-o", "p.elf" },
      { { "a.c", c_text }, { "p.elf-a.s", user_text } }, "p.elf" },
    { "an assembly input spelled from the working directory",
      { "-save-temps", "-fno-use-linker-plugin", "a.c", "./p.elf-a.s", "-o", "p.elf" },
      { { "a.c", c_text }, { "p.elf-a.s", user_text } }, "p.elf" },
    { "an assembly input named after -dumpbase",
      { "-save-temps", "-fno-use-linker-plugin", "-dumpbase", "x", "a.c", "x-a.s", "-o", "p.elf" },
      { { "a.c", c_text }, { "x-a.s", user_text } }, "p.elf" },
    { "a preprocessed input",
      { "-save-temps", "-fno-use-linker-plugin", "a.c", "p.elf-a.i", "-o", "p.elf" },
      { { "a.c", c_text }, { "p.elf-a.i", user_text } }, "p.elf" },
    { "an object input",
      { "-save-temps", "-fno-use-linker-plugin", "a.c", "p.elf-a.o", "-o", "p.elf" },
      { { "a.c", c_text }, { "p.elf-a.o", user_text } }, "p.elf" },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      staged_install install;
      for (const auto &input : row.inputs)
        install.write_file (input.first, input.second);
      if (std::string (row.output) == "link.s")
        std::filesystem::create_symlink ("a.s", install.work + "/link.s");
      run_result r = run (install, row.args);
      EXPECT_TRUE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == 0) << r.err;

      std::vector<std::string> user_files;
      for (const auto &input : row.inputs)
        user_files.push_back (file_of (install, input.first));
      std::vector<std::string> written;
      std::vector<logged_step> steps = logged_steps (r.log);
      ASSERT_GE (steps.size (), 2u) << r.log;
      for (const logged_step &step : steps)
        {
          std::string out = output_of (install, step);
          for (const std::string &file : files_read (install, step))
            {
              EXPECT_TRUE (std::find (user_files.begin (), user_files.end (), file)
                             != user_files.end ()
                           || std::find (written.begin (), written.end (), file)
                                != written.end ())
                << step.program << " reads " << file << ", which no step wrote\n"
                << r.log;
              EXPECT_NE (file, out) << step.program << " writes over what it reads\n" << r.log;
            }
          EXPECT_EQ (std::find (user_files.begin (), user_files.end (), out), user_files.end ())
            << step.program << " writes over the input " << out << "\n" << r.log;
          written.push_back (out);
        }
      EXPECT_EQ (written.back (), file_of (install, row.output)) << r.log;
      for (const auto &input : row.inputs)
        {
          std::ifstream in (install.work + "/" + input.first);
          std::stringstream kept;
          kept << in.rdbuf ();
          EXPECT_EQ (kept.str (), input.second) << input.first;
        }
      EXPECT_EQ (r.tmp_files, std::vector<std::string> ());
    }
}

// ---- Files the run must not write over -------------------------------------

// The commands of a run: from the children's log, or from the -### listing
// in standard error with its quotes taken off.
std::vector<logged_step>
commands_of (const run_result &r, bool listed)
{
  if (!listed)
    return logged_steps (r.log);
  std::vector<logged_step> steps;
  std::istringstream lines (r.err);
  for (std::string line; std::getline (lines, line);)
    {
      if (line.empty () || line[0] != ' ')
        continue;
      std::vector<std::string> words;
      std::string word;
      bool quoted = false, in_word = false;
      for (size_t i = 1; i < line.size (); ++i)
        {
          char c = line[i];
          if (c == '"')
            quoted = !quoted, in_word = true;
          else if (c == '\\' && quoted && i + 1 < line.size ())
            word += line[++i];
          else if (c == ' ' && !quoted)
            {
              if (in_word)
                words.push_back (word);
              word.clear ();
              in_word = false;
            }
          else
            word += c, in_word = true;
        }
      if (in_word)
        words.push_back (word);
      if (words.empty ())
        continue;
      std::string program = words[0].substr (words[0].rfind ('/') + 1);
      steps.push_back ({ program, { words.begin () + 1, words.end () } });
    }
  return steps;
}

// Each of EXPECTED, "PROGRAM WORD...", is a command of STEPS that holds
// those words one after the other.
void
expect_commands (const std::vector<logged_step> &steps,
                 const std::vector<std::string> &expected, const std::string &text)
{
  for (const std::string &command : expected)
    {
      std::istringstream in (command);
      std::string program;
      in >> program;
      std::vector<std::string> words;
      for (std::string w; in >> w;)
        words.push_back (w);
      bool found = false;
      for (const logged_step &step : steps)
        if (step.program == program
            && std::search (step.args.begin (), step.args.end (), words.begin (),
                            words.end ())
                 != step.args.end ())
          found = true;
      EXPECT_TRUE (found) << "no command " << command << " in\n" << text;
    }
}

void
expect_unchanged (const std::string &directory,
                  const std::map<std::string, std::string> &files)
{
  for (const auto &file : files)
    {
      std::ifstream in (directory + "/" + file.first);
      std::stringstream kept;
      kept << in.rdbuf ();
      EXPECT_EQ (kept.str (), file.second) << file.first;
    }
}

// A run that must leave every user file as it was: its status, its
// refusal, and commands its children (or its -### listing) must show.
struct sparing_row
{
  const char *name;
  // "@HERE@" in the arguments and the commands stands for the working
  // directory.
  std::vector<std::string> args;
  std::map<std::string, std::string> inputs;
  int status;
  // The fatal error of a refused run.
  std::string refusal;
  std::vector<std::string> commands;
  // NEW and the file it is made a hard link of, before the run.
  std::map<std::string, std::string> hard_links;
  // Files made before the run that it may change: the output.
  std::map<std::string, std::string> others;
  // NEW and the text of the symbolic link it is made, before the run;
  // "@WORK@" in it stands for the working directory.
  std::map<std::string, std::string> symbolic_links;
};

// Where a table of rows runs: in the work directory, or in a working
// directory of its own, @S@/locked/work, below a folder that the run
// cannot search, as a build started as another user from inside a folder
// of its own meets it, or may search but not read, as a folder of mode
// 711 is to another user.
enum class folder_above
{
  open,
  unsearchable,
  unreadable
};

// TEXT with "@HERE@" standing for the working directory of a table run
// ABOVE, in the normalised spelling of a result.
std::string
with_here (std::string text, folder_above above)
{
  for (size_t at; (at = text.find ("@HERE@")) != std::string::npos;)
    text.replace (at, 6, above == folder_above::open ? "@WORK@" : "@S@/locked/work");
  return text;
}

// Each row runs for real with the fake siblings and as -###.  Below a
// folder that cannot be searched every name in the directory can still be
// used, so every answer of a relative name stays the same.
void
run_sparing_rows (const std::vector<sparing_row> &rows,
                  folder_above above = folder_above::open)
{
  // As the unit test of kept names below such a folder does, the rows
  // skip where no run can be kept from searching it; the test's other rows
  // still run.
  if (above != folder_above::open)
    if (!why_search_cannot_be_lost ().empty ())
      GTEST_SKIP () << rights_kept_reason ("searching a folder");
  for (const sparing_row &row : rows)
    for (bool listed : { false, true })
      {
        SCOPED_TRACE (std::string (row.name) + (listed ? ", -###" : "")
                      + (above == folder_above::unsearchable
                           ? ", below a folder it cannot search"
                         : above == folder_above::unreadable
                           ? ", below a folder it can search but not read"
                           : ""));
        staged_install install;
        run_options options;
        std::string dir = install.work;
        if (above != folder_above::open)
          {
            options.directory = "@S@/locked/work";
            options.parent_unsearchable = above == folder_above::unsearchable;
            options.parent_unreadable = above == folder_above::unreadable;
            dir = install.expand (options.directory);
            std::filesystem::create_directories (dir);
          }
        for (const auto &input : row.inputs)
          install.write_file (dir + "/" + input.first, input.second);
        for (const auto &other : row.others)
          install.write_file (dir + "/" + other.first, other.second);
        for (const auto &link : row.hard_links)
          ASSERT_EQ (::link ((dir + "/" + link.second).c_str (),
                             (dir + "/" + link.first).c_str ()),
                     0);
        for (const auto &link : row.symbolic_links)
          {
            std::string text = link.second;
            if (text.compare (0, 6, "@WORK@") == 0)
              text.replace (0, 6, dir);
            std::filesystem::create_symlink (text, dir + "/" + link.first);
          }
        std::vector<std::string> args;
        for (const std::string &arg : row.args)
          args.push_back (with_here (arg, above));
        if (listed)
          args.insert (args.begin (), "-###");
        run_result r = run (install, args, options);
        EXPECT_TRUE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == row.status)
          << r.err;
        if (!row.refusal.empty ())
          {
            std::string message = fatal (row.refusal);
            EXPECT_TRUE (r.err.size () >= message.size ()
                         && r.err.compare (r.err.size () - message.size (),
                                           message.size (), message)
                              == 0)
              << r.err;
          }
        else if (!listed)
          EXPECT_EQ (r.err, "");
        if (listed)
          EXPECT_EQ (r.log, "");
        std::vector<std::string> commands;
        for (const std::string &command : row.commands)
          commands.push_back (with_here (command, above));
        expect_commands (commands_of (r, listed), commands, listed ? r.err : r.log);
        expect_unchanged (dir, row.inputs);
        EXPECT_EQ (r.tmp_files, std::vector<std::string> ());
      }
}

const std::string c_main = "int main (void) { return 0; }\n";

// With response files on the command line and -save-temps, the response
// file the driver writes for a child takes a temporary name where its kept
// name is an input of the run, a response file the driver read, or the
// output, and its kept name where nothing is in the way.
TEST (zaf, writes_no_response_file_over_a_file_of_the_run)
{
  const std::map<std::string, std::string> options = { { "a.c", c_main },
                                                       { "o.rsp", "-O1\n" },
                                                       { "sub/.keep", "" } };
  auto with = [&] (std::map<std::string, std::string> more) {
    more.insert (options.begin (), options.end ());
    return more;
  };
  const std::vector<std::string> link_args
    = { "@o.rsp", "-save-temps", "-I", "sub", "-fno-use-linker-plugin", "a.c" };
  auto linking = [&] (std::vector<std::string> more) {
    std::vector<std::string> args = link_args;
    args.insert (args.end (), more.begin (), more.end ());
    return args;
  };
  const std::vector<sparing_row> rows = {
    { "an object input named like the compile step's file",
      linking ({ "p-args.0", "-o", "p" }), with ({ { "p-args.0", "user object\n" } }), 0, "",
      { "dremm -E -quiet @@TMP1@", "ld @p.args.1" } },
    { "that input spelled from the working directory",
      linking ({ "./p-args.0", "-o", "p" }), with ({ { "p-args.0", "user object\n" } }), 0,
      "", { "dremm -E -quiet @@TMP1@" } },
    { "that input through a hard link", linking ({ "obj.o", "-o", "p" }),
      with ({ { "obj.o", "user object\n" } }), 0, "",
      { "dremm -E -quiet @@TMP1@" }, { { "p-args.0", "obj.o" } } },
    { "an object input named like the link's file", linking ({ "p.args.1", "-o", "p" }),
      with ({ { "p.args.1", "user object\n" } }), 0, "",
      { "dremm -E -quiet @p-args.0", "ld @@TMP1@" } },
    { "the user's response file named like the compile step's",
      { "@a.args.0", "-save-temps", "-I", "sub", "-c", "a.c", "-o", "a.o" },
      with ({ { "a.args.0", "-O2\n" } }), 0, "", { "dremm -E -quiet @@TMP1@" } },
    { "that response file read through another",
      { "@o.rsp", "-save-temps", "-I", "sub", "-c", "a.c", "-o", "a.o" },
      { { "a.c", c_main }, { "o.rsp", "@a.args.0\n" }, { "a.args.0", "-O2\n" }, { "sub/.keep", "" } },
      0, "", { "dremm -E -quiet @@TMP1@" } },
    { "the output named like it",
      { "@o.rsp", "-save-temps", "-I", "sub", "-c", "a.c", "-o", "a.args.0" }, options, 0, "",
      { "dremm -E -quiet @@TMP1@", "as -o a.args.0 a.s" } },
    { "nothing in the way", { "@o.rsp", "-save-temps", "-I", "sub", "-c", "a.c", "-o", "a.o" },
      options, 0, "", { "dremm -E -quiet @a.args.0", "as -o a.o a.s" } },
    // The name is decided with the input being compiled among the files
    // of the run.
    { "the input being compiled named like it",
      { "@o.rsp", "-save-temps", "-dumpbase", "x", "-x", "c", "-c", "x.args.0", "-I", "sub",
        "-o", "x.o" },
      with ({ { "x.args.0", c_main } }), 0, "", { "dremm -E -quiet @@TMP1@", "as -o x.o x.s" } },
  };
  run_sparing_rows (rows);
  run_sparing_rows (rows, folder_above::unsearchable);
}

// A command whose -o is another input of the run, or a response file the
// driver read, is refused before it runs; under -save-temps such a kept
// name takes a temporary name instead.  So is one that a hard link makes
// the output.
TEST (zaf, runs_no_command_whose_output_is_another_input)
{
  const std::string user_asm = "\t.text\n";
  const std::string rule = ".zz:\ndremm %i -o %b.s\nas %b.s -o %w%b.o\n\n";
  const std::map<std::string, std::string> zz = { { "t.zz", "x\n" }, { "u.specs", rule } };
  auto with = [&] (std::map<std::string, std::string> more) {
    more.insert (zz.begin (), zz.end ());
    return more;
  };
  const std::vector<std::string> dumpdir_empty
    = { "-specs=u.specs", "-fno-use-linker-plugin", "-dumpdir", "" };
  auto ruled = [&] (std::vector<std::string> more) {
    std::vector<std::string> args = dumpdir_empty;
    args.insert (args.end (), more.begin (), more.end ());
    return args;
  };
  const std::vector<sparing_row> rows = {
    { "a user rule's output over the next input", ruled ({ "t.zz", "t.s", "-o", "p.elf" }),
      with ({ { "t.s", user_asm } }), 1,
      "'dremm' would write its output 't.s' over the input file 't.s'" },
    { "that input spelled from the working directory",
      ruled ({ "t.zz", "./t.s", "-o", "p.elf" }), with ({ { "t.s", user_asm } }), 1,
      "'dremm' would write its output 't.s' over the input file './t.s'" },
    { "that input assembled first", ruled ({ "t.s", "t.zz", "-o", "p.elf" }),
      with ({ { "t.s", user_asm } }), 1,
      "'dremm' would write its output 't.s' over the input file 't.s'", { "as -o @TMP1@.o t.s" } },
    { "an input that the output is a hard link of", ruled ({ "t.zz", "h.s", "-o", "p.elf" }),
      with ({ { "h.s", user_asm } }), 1,
      "'dremm' would write its output 't.s' over the input file 'h.s'", {},
      { { "t.s", "h.s" } } },
    { "a response file the driver read", { "@t.rsp", "-c", "t.zz" },
      with ({ { "t.rsp", "-specs=r.specs\n" }, { "r.specs", ".zz:\ndremm %i -o t.rsp\n" } }), 1,
      "'dremm' would write its output 't.rsp' over the input file 't.rsp'" },
    { "a kept name over the next input gives way",
      { "-save-temps", "-specs=u.specs", "-fno-use-linker-plugin", "t.zz", "p.elf-t.s", "-o",
        "p.elf" },
      with ({ { "p.elf-t.s", user_asm } }), 0, "",
      { "dremm t.zz -o @TMP1@.s", "as @TMP1@.s -o t.o", "as -o p.elf-p.elf-t.o p.elf-t.s" } },
    // %j keeps its file under -save-temps unless the name is in the way.
    { "a kept %j name over the next input gives way",
      { "-save-temps", "-specs=j.specs", "-fno-use-linker-plugin", "t.zz", "p.elf-t.s", "-o",
        "p.elf" },
      with ({ { "p.elf-t.s", user_asm },
              { "j.specs", ".zz:\ndremm %i -o %j.s\nas %U.s -o %w%b.o\n\n" } }),
      0, "", { "dremm t.zz -o @TMP1@.s", "as @TMP1@.s -o t.o" } },
    { "a kept %j name with nothing in the way",
      { "-save-temps", "-specs=j.specs", "-fno-use-linker-plugin", "t.zz", "-o", "p.elf" },
      with ({ { "j.specs", ".zz:\ndremm %i -o %j.s\nas %U.s -o %w%b.o\n\n" } }), 0, "",
      { "dremm t.zz -o p.elf-t.s", "as p.elf-t.s -o t.o" } },
    // The output's hard link is the name -save-temps keeps the assembly
    // under: the assembler would read and write one file.
    { "a kept name that is a hard link of the output",
      { "-save-temps", "-c", "a.c", "-o", "out.o" }, { { "a.c", c_main } }, 0, "",
      { "dremm -fpreprocessed out.i", "as -o out.o @TMP1@.s" }, { { "out.s", "out.o" } },
      { { "out.o", "" } } },
    // Names of no file, as a probe of build systems gives them.
    { "-o /dev/null with the input /dev/null", { "-x", "c", "-S", "/dev/null", "-o", "/dev/null" },
      {}, 0, "", { "dremm /dev/null", "dremm -o /dev/null" } },
    { "-o - with the input -", { "-x", "c", "-S", "-", "-o", "-" }, {}, 0, "",
      { "dremm - -quiet", "dremm -o -" } },
  };
  run_sparing_rows (rows);
  run_sparing_rows (rows, folder_above::unsearchable);
  // The output through an absolute link that leads back into the working
  // directory: the walk of the link's text starts again at the root.
  run_sparing_rows ({
    { "-o through an absolute link to a link of the directory",
      { "-save-temps=cwd", "-c", "a.c", "-o", "d/a.s" }, { { "a.c", c_main } }, 0, "",
      { "as -o d/a.s @TMP1@.s" }, {}, {}, { { "dot", "." }, { "d", "@WORK@/dot" } } },
  });
}

// Whether a process of this user can lose its rights over a folder as
// LOSE (lose_search_of_the_parent or lose_reading_of_the_parent) takes
// them, tried in a child.
bool
rights_can_be_lost (bool (*lose) ())
{
  temp_dir dir ("zaf-probe");
  const std::string below = dir.root + "/below";
  std::string out = text_from_child ([&] {
    return mkdir (below.c_str (), 0755) == 0 && chdir (below.c_str ()) == 0 && lose ()
             ? std::string ("lost")
             : std::string ("kept");
  });
  chmod (dir.root.c_str (), 0700);
  return out == "lost";
}

// Kept names beside an output named from the root, in the dump directory
// the output gives, or in a dump directory reached by ".." out of the
// folder above: the walk of their names needs only to search the folders
// on the way, so a folder above that may be searched but not read changes
// nothing; through a folder that cannot be searched, into it or out of
// it, they could be any file, and give way.
TEST (zaf, keeps_names_named_through_a_folder_it_may_search_but_not_read)
{
  const sparing_row from_the_root
    = { "kept names beside an output named from the root",
        { "-save-temps", "-c", "a.c", "-o", "@HERE@/a.o" }, { { "a.c", c_main } }, 0, "",
        { "dremm -fpch-preprocess -o @HERE@/a.i", "dremm -fpreprocessed @HERE@/a.i",
          "as -o @HERE@/a.o @HERE@/a.s" } };
  // The working directory again, by way of the folder's parent.
  const sparing_row out_of_it
    = { "kept names in a dump directory reached by .. out of the folder",
        { "-save-temps", "-dumpdir", "../../locked/work/", "-c", "a.c", "-o", "a.o" },
        { { "a.c", c_main } }, 0, "",
        { "dremm -fpch-preprocess -o ../../locked/work/a.i",
          "dremm -fpreprocessed ../../locked/work/a.i", "as -o a.o ../../locked/work/a.s" } };
  run_sparing_rows ({ from_the_root });
  if (!rights_can_be_lost (lose_search_of_the_parent))
    GTEST_SKIP () << rights_kept_reason ("searching a folder");
  sparing_row given_way = from_the_root;
  given_way.commands = { "dremm -fpreprocessed @TMP1@.i", "as -o @HERE@/a.o @TMP2@.s" };
  sparing_row out_given_way = out_of_it;
  out_given_way.commands = { "dremm -fpreprocessed @TMP1@.i", "as -o a.o @TMP2@.s" };
  run_sparing_rows ({ given_way, out_given_way }, folder_above::unsearchable);
  if (!rights_can_be_lost (lose_reading_of_the_parent))
    GTEST_SKIP () << rights_kept_reason ("reading a folder it may search");
  run_sparing_rows ({ from_the_root, out_of_it }, folder_above::unreadable);
}

// In the root directory, a container's usual working directory, a kept
// name and the output named from the root are seen to be one file: the
// name kept there gives way.  The -### listing writes nothing into the
// root.
TEST (zaf, keeps_no_name_that_is_the_output_in_the_root_directory)
{
  const std::string n = "zaf-kept-" + std::to_string (getpid ());
  const struct
  {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> commands;
  } rows[] = {
    { "the assembly", { "-save-temps=cwd", "-c", "@WORK@/" + n + ".c", "-o", "/" + n + ".s" },
      { "dremm -fpreprocessed " + n + ".i", "as -o /" + n + ".s @TMP1@.s" } },
    { "the preprocessed output",
      { "-save-temps=cwd", "-S", "@WORK@/" + n + ".c", "-o", "/" + n + ".i" },
      { "dremm -fpreprocessed @TMP1@.i -quiet", "dremm -o /" + n + ".i" } },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      ASSERT_FALSE (std::filesystem::exists ("/" + n + ".s"));
      ASSERT_FALSE (std::filesystem::exists ("/" + n + ".i"));
      staged_install install;
      install.write_file (n + ".c", c_main);
      run_options options;
      options.directory = "/";
      std::vector<std::string> args = { "-###" };
      args.insert (args.end (), row.args.begin (), row.args.end ());
      run_result r = run (install, args, options);
      EXPECT_TRUE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == 0) << r.err;
      EXPECT_EQ (r.log, "");
      expect_commands (commands_of (r, true), row.commands, r.err);
      EXPECT_EQ (r.tmp_files, std::vector<std::string> ());
      EXPECT_EQ (r.work_files, std::vector<std::string> ({ n + ".c" }));
    }
}

// In a working directory longer than the system's limit for one name, a
// kept name reached through a symbolic link is still seen to be the
// output or the file a step reads: it takes a temporary name, as it does
// in a short directory.  "HERE/" stands for the working directory.
namespace {

// Whether every folder from DIR up may be read: the system names a
// working directory longer than a name may be only by reading each folder
// above it.
bool
every_folder_above_may_be_read (std::string dir)
{
  for (;;)
    {
      if (access (dir.empty () ? "/" : dir.c_str (), R_OK) != 0)
        return false;
      if (dir.empty ())
        return true;
      dir.erase (dir.rfind ('/'));
    }
}

} // namespace

TEST (zaf, keeps_no_file_under_a_linked_name_in_a_long_working_directory)
{
  {
    staged_install probe;
    if (!every_folder_above_may_be_read (probe.work))
      GTEST_SKIP () << "a folder above " << probe.work
                    << " may be searched but not read, so no working "
                       "directory this long has a name below it (zaf."
                       "checks_kept_names_and_outputs_where_the_working_"
                       "directory_has_no_name runs that case)";
  }
  const std::string level (250, 'd');
  std::string here = "@WORK@";
  for (int i = 0; i < 20; ++i)
    here += "/" + level;
  const struct
  {
    const char *name;
    std::vector<std::string> args;
    const char *command;
  } rows[] = {
    { "-o through a link to the directory",
      { "-save-temps=cwd", "-c", "a.c", "-o", "dl/a.s" }, "as -o dl/a.s @TMP1@.s" },
    { "-o through the link twice", { "-save-temps=cwd", "-c", "a.c", "-o", "dl/dl/a.s" },
      "as -o dl/dl/a.s @TMP1@.s" },
    { "-o spelled from the root through the link",
      { "-save-temps=cwd", "-c", "a.c", "-o", "HERE/dl/a.s" },
      "as -o HERE/dl/a.s @TMP1@.s" },
    { "-dumpdir through the link", { "-save-temps", "-dumpdir", "dl/", "-S", "a.c", "-o", "a.i" },
      "dremm -fpreprocessed @TMP1@.i" },
    { "-dumpdir from the root through the link",
      { "-save-temps", "-dumpdir", "HERE/dl/", "-S", "a.c", "-o", "a.i" },
      "dremm -fpreprocessed @TMP1@.i" },
  };
  // The shell goes down one level at a time, runs the driver with the
  // run's own PATH, shows a.c and removes the tree, which a name of its
  // length cannot reach.
  const std::string script
    = "run_path=$PATH; PATH=/usr/bin:/bin; top=$PWD; i=0; while [ $i -lt 20 ]; do mkdir "
      + level + " && cd -P " + level
      + " || exit 99; i=$((i + 1)); done; printf 'int a;\\n' > a.c; ln -s . dl; "
        "for a; do shift; case $a in HERE/*) a=$PWD/${a#HERE/};; esac; set -- \"$@\" \"$a\"; "
        "done; PATH=$run_path \"$0\" \"$@\"; s=$?; cat a.c; cd \"$top\" && rm -rf "
      + level + "; exit $s";
  for (const auto &row : rows)
    for (bool listed : { false, true })
      {
        SCOPED_TRACE (std::string (row.name) + (listed ? ", -###" : ""));
        staged_install install;
        std::vector<std::string> args = { "-c", script, "@R@/bin/zaf" };
        if (listed)
          args.push_back ("-###");
        args.insert (args.end (), row.args.begin (), row.args.end ());
        run_result r = run (install, args, as_program ("/bin/sh"));
        EXPECT_TRUE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == 0) << r.err;
        EXPECT_EQ (r.out, "int a;\n");
        std::string command = row.command;
        size_t at = command.find ("HERE/");
        if (at != std::string::npos)
          command.replace (at, 4, here);
        expect_commands (commands_of (r, listed), { command }, listed ? r.err : r.log);
        EXPECT_EQ (r.tmp_files, std::vector<std::string> ());
        EXPECT_EQ (r.work_files, std::vector<std::string> ());
      }
}

// A working directory longer than the system's limit below a folder that
// the run cannot search has no name the system can give.  A relative kept
// name there cannot be told from another spelling of the output, so it
// gives way; an output over an input spelled another way is still seen,
// as a file.
TEST (zaf, checks_kept_names_and_outputs_where_the_working_directory_has_no_name)
{
  if (!rights_can_be_lost (lose_search_of_the_parent))
    GTEST_SKIP () << rights_kept_reason ("searching a folder");
  const std::string level (250, 'd');
  const struct
  {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string refusal;
    std::vector<std::string> commands;
  } rows[] = {
    { "a kept name that is the output spelled from the directory",
      { "-save-temps=cwd", "-c", "a.c", "-o", "./a.s" }, 0, "",
      { "dremm -fpreprocessed @TMP1@.i", "as -o ./a.s @TMP2@.s" } },
    { "an output over the input spelled from the directory", { "-c", "./a.c", "-o", "a.c" }, 1,
      "input file 'a.c' is the same as output file" },
  };
  // Below the folder it cannot search, the shell goes down one level at a
  // time (by names relative to where it is: none from the root reaches
  // there), checks that the directory has no name, runs the driver with
  // the run's own PATH, shows a.c, comes back up and removes the tree.
  const std::string script
    = "run_path=$PATH; PATH=/usr/bin:/bin; i=0; while [ $i -lt 20 ]; do mkdir " + level
      + " && cd -P " + level
      + " 2>/dev/null || exit 99; i=$((i + 1)); done; printf 'int a;\\n' > a.c; "
        "env pwd -P >/dev/null 2>&1 && s=97 || { PATH=$run_path \"$0\" \"$@\"; s=$?; }; cat a.c; "
        "i=0; while [ $i -lt 20 ]; do cd -P .. 2>/dev/null || exit 98; i=$((i + 1)); done; "
        "rm -rf "
      + level + "; exit $s";
  for (const auto &row : rows)
    for (bool listed : { false, true })
      {
        SCOPED_TRACE (std::string (row.name) + (listed ? ", -###" : ""));
        staged_install install;
        run_options options = as_program ("/bin/sh");
        options.directory = "@S@/locked/work";
        options.parent_unsearchable = true;
        std::filesystem::create_directories (install.expand (options.directory));
        std::vector<std::string> args = { "-c", script, "@R@/bin/zaf" };
        if (listed)
          args.push_back ("-###");
        args.insert (args.end (), row.args.begin (), row.args.end ());
        run_result r = run (install, args, options);
        ASSERT_FALSE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == 97)
          << "the working directory has a name";
        EXPECT_TRUE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == row.status) << r.err;
        EXPECT_EQ (r.out, "int a;\n");
        if (!row.refusal.empty ())
          EXPECT_EQ (r.err, fatal (row.refusal));
        else if (!listed)
          EXPECT_EQ (r.err, "");
        expect_commands (commands_of (r, listed), row.commands, listed ? r.err : r.log);
        EXPECT_EQ (r.tmp_files, std::vector<std::string> ());
        EXPECT_TRUE (std::filesystem::is_empty (install.expand (options.directory)));
      }
}

// A stage of a pipeline that cannot be started ends the run, and the
// stages already started end with it: none runs on to write into TMPDIR
// after the driver's clean-up.
TEST (zaf, ends_the_started_stages_when_a_pipeline_cannot_start)
{
  const struct
  {
    const char *name;
    std::vector<std::string> args;
    const char *message;
  } rows[] = {
    { "the -fcompare-debug dump of the compiler",
      { "-pipe", "-fcompare-debug", "-c", "a.c", "-o", "a.o" },
      "cannot execute 'as': posix_spawnp: No such file or directory" },
    { "a file the compiler writes late", { "-pipe", "-c", "a.c", "-o", "a.o" },
      "cannot execute 'as': posix_spawnp: No such file or directory" },
    { "the third of three stages", { "-pipe", "-specs=three.specs", "-c", "a.zz" },
      "cannot execute 'nowhere': posix_spawnp: No such file or directory" },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      staged_install install;
      install.write_file ("a.c", "int a;\n");
      install.write_file ("a.zz", "");
      install.write_file ("three.specs", ".zz:\ndremm %i -o - |\n dremmplus - -o - |\n nowhere\n");
      std::filesystem::remove (install.tool_bin_dir () + "/as");
      run_options o = with_actions ("*:sleep=1,dump=late,touch=@TMPDIR@/late");
      o.await_children = true;
      run_result r = run (install, row.args, o);
      EXPECT_TRUE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == 1) << r.err;
      EXPECT_EQ (r.err, fatal (row.message));
      EXPECT_FALSE (r.children_outlived);
      EXPECT_EQ (r.tmp_files, std::vector<std::string> ());
    }
}

// Options read from response files, which the sanitized suite checks for
// leaks too; a link that read one hands its objects to the linker through
// a response file of its own, removed at the end.
TEST (zaf, reads_options_from_response_files)
{
  driver_case compile = { "-c from a response file", { "@one-option.rsp", "a.c", "-o", "a.o" },
                          0, "", "", "@any@" };
  compile.inputs = { { "a.c", "int a;\n" }, { "one-option.rsp", "-c\n" } };
  compile.outputs = { "a.o" };
  driver_case link = { "a link", { "@link.rsp", "a.o", "-o", "x.elf" }, 0, "", "", "@any@" };
  link.inputs = { { "a.o", "" }, { "link.rsp", "-fno-use-linker-plugin\n" } };
  link.outputs = { "x.elf" };
  // Compile steps that hand their child a response file of its own.
  driver_case include_dirs = { "-I directories of a C compile",
                               { "@one-option.rsp", "-I", "sub", "-c", "a.c", "-o", "a.o" },
                               0,
                               "",
                               "",
                               "@any@" };
  include_dirs.inputs
    = { { "a.c", "int a;\n" }, { "sub/.keep", "" }, { "one-option.rsp", "-O1\n" } };
  include_dirs.outputs = { "a.o" };
  driver_case rust = { "the inputs of a Rust compile",
                       { "@one-option.rsp", "-c", "r.rs", "-o", "r.o" },
                       0,
                       "",
                       "",
                       "@any@" };
  rust.inputs = { { "r.rs", "fn main() {}\n" }, { "one-option.rsp", "-O1\n" } };
  rust.outputs = { "r.o" };
  run_cases ({ compile, link, include_dirs, rust });

  staged_install install;
  install.write_file ("a.o", "");
  install.write_file ("link.rsp", "-fno-use-linker-plugin\n");
  run_result r = run (install, link.args);
  EXPECT_NE (r.log.find ("\narg @@TMP1@\narg --start-group\n"), std::string::npos) << r.log;
}

// Under -save-temps two inputs whose kept files would have the same names
// stop the run before any child runs; inputs of different base names keep
// their files as before.
TEST (zaf, keeps_the_saved_files_of_two_inputs_apart)
{
  const std::map<std::string, std::string> inputs
    = { { "sub/a.c", "int one;\n" }, { "a.c", "int two;\n" }, { "b.c", "int b;\n" },
        { "a.s", "" } };
  auto colliding = [&] (const char *name, std::vector<std::string> args,
                        const char *first, const char *second) {
    for (const char *a : { "-fno-use-linker-plugin", "-o", "x.elf" })
      args.push_back (a);
    driver_case c = { name, args, 1, "",
                      fatal (std::string ("input files '") + first + "' and '" + second
                             + "' would keep their intermediate files under the same "
                               "names with '-save-temps'"),
                      "" };
    c.inputs = inputs;
    return c;
  };
  std::vector<driver_case> cases = {
    colliding ("-save-temps", { "-save-temps", "sub/a.c", "a.c" }, "sub/a.c", "a.c"),
    colliding ("-save-temps=cwd", { "-save-temps=cwd", "sub/a.c", "a.c" }, "sub/a.c", "a.c"),
    colliding ("-save-temps=obj", { "-save-temps=obj", "sub/a.c", "a.c" }, "sub/a.c", "a.c"),
    colliding ("a C and an assembly input", { "-save-temps", "a.c", "b.c", "a.s" }, "a.c",
               "a.s"),
    // An empty -dumpbase names every input's files after the output.
    colliding ("an empty -dumpbase", { "-save-temps", "-dumpbase", "", "a.c", "b.c" }, "a.c",
               "b.c"),
  };
  driver_case apart = { "different base names",
                        { "-save-temps", "sub/a.c", "b.c", "-fno-use-linker-plugin", "-o",
                          "x.elf" },
                        0,
                        "",
                        "",
                        "@any@" };
  apart.inputs = inputs;
  apart.outputs = { "x.elf",   "x.elf-a.i", "x.elf-a.o", "x.elf-a.s",
                    "x.elf-b.i", "x.elf-b.o", "x.elf-b.s" };
  cases.push_back (apart);
  driver_case plain = { "the same base names without -save-temps",
                        { "sub/a.c", "a.c", "-fno-use-linker-plugin", "-o", "x.elf" },
                        0,
                        "",
                        "",
                        "@any@" };
  plain.inputs = inputs;
  plain.outputs = { "x.elf" };
  cases.push_back (plain);
  run_cases (cases);

  // The same errors in a SARIF log, which the harness checks against the
  // schema: the collision, and a command break inside a function.
  staged_install install;
  for (const auto &input : inputs)
    install.write_file (input.first, input.second);
  install.write_file ("u.specs", "*self_spec:\n%:if-exists-else(a\nb c)\n");
  const struct
  {
    std::vector<std::string> args;
    const char *message;
  } sarif_rows[] = {
    { { "-save-temps", "sub/a.c", "a.c" },
      "input files 'sub/a.c' and 'a.c' would keep their intermediate files under the "
      "same names with '-save-temps'" },
    { { "-specs=u.specs", "-c", "a.c" },
      "a command cannot end inside the argument or the result of spec function "
      "'if-exists-else'" },
  };
  for (const auto &row : sarif_rows)
    {
      SCOPED_TRACE (row.message);
      std::vector<std::string> args = { "-fdiagnostics-format=sarif-stderr" };
      args.insert (args.end (), row.args.begin (), row.args.end ());
      run_result r = run (install, args);
      EXPECT_TRUE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == 1);
      EXPECT_NE (r.err.find (std::string ("{\"ruleId\": \"fatal error\", \"message\": "
                                          "{\"text\": \"")
                             + row.message + "\"}"),
                 std::string::npos)
        << r.err;
      EXPECT_EQ (r.log, "");
    }
}

// Listings and answers that cannot be written fail the run: on the full
// device where there is one, a closed descriptor and a pipe nobody reads.
TEST (zaf, fails_when_standard_output_fails)
{
  staged_install install;
  const struct
  {
    // Standard output's redirection; null for the broken pipe.
    const char *redirect;
    const char *error;
  } outputs[] = { { ">/dev/full", "No space left on device" },
                  { ">&-", "Bad file descriptor" },
                  { nullptr, "Broken pipe" } };
  for (const auto &output : outputs)
    for (const char *option : { "--version", "--help", "-print-search-dirs",
                                "-dumpversion" })
      {
        if (output.redirect && output.redirect[1] == '/' && !dev_full_present ())
          continue;
        SCOPED_TRACE (std::string (option) + " " + (output.redirect ? output.redirect : "|"));
        const std::string zaf = shell_quote (install.expand ("@R@/bin/zaf")) + " " + option;
        run_options o;
        o.program = "/bin/sh";
        run_result r = run (install,
                            { "-c", output.redirect ? "exec " + zaf + " " + output.redirect
                                                    : with_output_to_broken_pipe (zaf) },
                            o);
        EXPECT_TRUE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == 1);
        EXPECT_EQ (r.err, std::string ("zaf: error: error writing to standard output: ")
                            + output.error + "\n");
      }
}

// ---- The real AVR toolchain ------------------------------------------------

// PROGRAM's path on the test's own PATH, or "".
std::string
host_program (const std::string &program)
{
  const char *path = getenv ("PATH");
  std::istringstream dirs (path ? path : "");
  for (std::string dir; std::getline (dirs, dir, ':');)
    if (!dir.empty () && is_executable (dir + "/" + program))
      return dir + "/" + program;
  return "";
}

// A staged installation whose assembler and linker are the real AVR ones,
// with the device spec files and the example program of the fixtures.
struct avr_install : staged_install
{
  avr_install ()
  {
    for (const char *tool : { "as", "ld" })
      {
        std::string target = tool_bin_dir () + "/" + tool;
        std::filesystem::remove (target);
        std::filesystem::create_symlink (host_program (std::string ("avr-") + tool),
                                         target);
      }
    copy_fixture (std::string (ZAF_FIXTURES) + "/avr/device-specs",
                  compiler_dir () + "/device-specs");
    copy_fixture (std::string (ZAF_FIXTURES) + "/avr/hello.s", work + "/hello.s");
  }
};

// The executable ELF in the working directory of INSTALL is an AVR program
// that prints its line in the simulator.
void
expect_runs (const staged_install &install, const std::string &elf)
{
  run_options objdump;
  objdump.program = host_program ("avr-objdump");
  run_result d = run (install, { "-f", elf }, objdump);
  EXPECT_NE (d.out.find ("architecture: avr:5,"), std::string::npos) << d.out;
  EXPECT_NE (d.out.find ("EXEC_P"), std::string::npos) << d.out;
  run_options simavr;
  simavr.program = host_program ("simavr");
  run_result s = run (install, { "-m", "atmega328p", "-f", "16000000", elf }, simavr);
  EXPECT_TRUE (WIFEXITED (s.status) && WEXITSTATUS (s.status) == 0) << s.err;
  EXPECT_NE (s.err.find ("Hello from zaf on an atmega328p"), std::string::npos)
    << s.err;
}

const std::vector<std::string> bare_avr_link
  = { "-mmcu=atmega328p", "-fno-use-linker-plugin", "-nostartfiles", "-nostdlib" };

std::vector<std::string>
bare_avr (const std::vector<std::string> &more)
{
  std::vector<std::string> args = bare_avr_link;
  args.insert (args.end (), more.begin (), more.end ());
  return args;
}

bool
exited_with (const run_result &r, int status)
{
  return WIFEXITED (r.status) && WEXITSTATUS (r.status) == status;
}

// R is the -v listing of a successful assembly and link for the atmega328p
// by the zaf installed in ROOT.
void
expect_linked_for_atmega328p (const run_result &r, const std::string &root)
{
  EXPECT_TRUE (exited_with (r, 0)) << r.err;
  EXPECT_NE (r.err.find ("Reading specs from " + root
                         + "/bin/../lib/zaf/avr/14.2.0/device-specs/specs-atmega328p\n"),
             std::string::npos)
    << r.err;
  EXPECT_NE (r.err.find ("/as -mmcu=avr5 "), std::string::npos) << r.err;
  EXPECT_NE (r.err.find ("/ld -m avr5 -Tdata 0x800100 "), std::string::npos) << r.err;
}

#define SKIP_WITHOUT_AVR_TOOLS()                                              \
  do                                                                          \
    for (const char *tool : { "avr-as", "avr-ld", "avr-objdump", "simavr" })  \
      if (host_program (tool).empty ())                                       \
        GTEST_SKIP () << "the AVR assembler, linker and simulator are not "   \
                         "installed (Debian packages binutils-avr, simavr)";  \
  while (0)

TEST (zaf_avr, assembles_links_and_runs_the_example)
{
  SKIP_WITHOUT_AVR_TOOLS ();
  avr_install install;
  run_result r = run (install, bare_avr ({ "-v", "hello.s", "-o", "hello.elf" }));
  expect_linked_for_atmega328p (r, "@R@");
  EXPECT_EQ (r.work_files, (std::vector<std::string>{ "hello.elf", "hello.s" }));
  EXPECT_EQ (r.tmp_files, std::vector<std::string> ());
  expect_runs (install, "hello.elf");
}

TEST (zaf_avr, compiles_then_links_separately)
{
  SKIP_WITHOUT_AVR_TOOLS ();
  avr_install install;
  run_result c = run (install, bare_avr ({ "-c", "hello.s", "-o", "hello.o" }));
  EXPECT_TRUE (exited_with (c, 0)) << c.err;
  run_result l = run (install, bare_avr ({ "hello.o", "-o", "hello.elf" }));
  EXPECT_TRUE (exited_with (l, 0)) << l.err;
  EXPECT_EQ (l.work_files,
             (std::vector<std::string>{ "hello.elf", "hello.o", "hello.s" }));
  EXPECT_EQ (l.tmp_files, std::vector<std::string> ());
  expect_runs (install, "hello.elf");

  run_result t = run (install, bare_avr ({ "-save-temps", "hello.s", "-o", "kept.elf" }));
  EXPECT_TRUE (exited_with (t, 0)) << t.err;
  EXPECT_EQ (t.work_files, (std::vector<std::string>{ "hello.elf", "hello.o", "hello.s",
                                                      "kept.elf", "kept.elf-hello.o" }));
  EXPECT_EQ (t.tmp_files, std::vector<std::string> ());
  expect_runs (install, "kept.elf");
}

TEST (zaf_avr, passes_on_the_assemblers_error)
{
  SKIP_WITHOUT_AVR_TOOLS ();
  avr_install install;
  install.write_file ("broken.s", "\tldi r99, 1\n");
  run_result r = run (install, bare_avr ({ "broken.s", "-o", "broken.elf" }));
  EXPECT_TRUE (exited_with (r, 1)) << r.err;
  EXPECT_NE (r.err.find ("broken.s:1: Error: register name or number from 0 to 31 "
                         "required"),
             std::string::npos)
    << r.err;
  EXPECT_EQ (r.work_files, (std::vector<std::string>{ "broken.s", "hello.s" }));
  EXPECT_EQ (r.tmp_files, std::vector<std::string> ());
}

// Kept intermediates named like the output or like another input: the
// real assembler and linker read what the compiler wrote (the stand-in
// compiler writes the example program), and the user's own assembly
// joins the link unchanged.
TEST (zaf_avr, assembles_what_the_compiler_wrote_under_a_kept_name)
{
  SKIP_WITHOUT_AVR_TOOLS ();
  const run_options compiler = with_actions ("dremm:copy=@WORK@/hello.s");

  avr_install install;
  install.write_file ("main.c", "int main (void) { return 0; }\n");
  run_result c = run (install,
                      bare_avr ({ "-save-temps=cwd", "-c", "main.c", "-o", "./main.s" }),
                      compiler);
  EXPECT_TRUE (exited_with (c, 0)) << c.err;
  run_options nm;
  nm.program = host_program ("avr-nm");
  run_result symbols = run (install, { "main.s" }, nm);
  EXPECT_NE (symbols.out.find (" T main\n"), std::string::npos) << symbols.out << symbols.err;

  run_result l
    = run (install, bare_avr ({ "-save-temps", "-dumpdir", "./", "main.c", "-o", "main.o" }),
           compiler);
  EXPECT_TRUE (exited_with (l, 0)) << l.err;
  expect_runs (install, "main.o");

  const std::string other = "\t.text\n\t.global other\nother:\n\tret\n";
  install.write_file ("p.elf-main.s", other);
  run_result t = run (install, bare_avr ({ "-save-temps", "main.c", "p.elf-main.s", "-o", "p.elf" }),
                      compiler);
  EXPECT_TRUE (exited_with (t, 0)) << t.err;
  expect_runs (install, "p.elf");
  std::ifstream in (install.work + "/p.elf-main.s");
  std::stringstream kept;
  kept << in.rdbuf ();
  EXPECT_EQ (kept.str (), other);
  EXPECT_EQ (t.tmp_files, std::vector<std::string> ());
}

// This build installed by "cmake --install" into S/P; its zaf runs from
// there in the hermetic environment of a staged installation (whose own
// tree S/R goes unused).
struct installed_build : staged_install
{
  std::string prefix = scratch + "/P";
  int install_status = -1;
  std::string install_log;

  installed_build ()
  {
    install_log = command_output (shell_quote (ZAF_CMAKE_COMMAND) + " --install "
                                    + shell_quote (ZAF_BINARY_DIR) + " --prefix "
                                    + shell_quote (prefix) + " 2>&1",
                                  &install_status);
    copy_fixture (std::string (ZAF_FIXTURES) + "/avr/hello.s", work + "/hello.s");
  }
};

run_options
installed_zaf ()
{
  run_options o;
  o.program = "@S@/P/bin/zaf";
  return o;
}

std::string
canonical (const std::string &path)
{
  std::error_code ec;
  return std::filesystem::canonical (path, ec).string ();
}

TEST (installation, lays_out_the_tree_and_links_the_example)
{
  SKIP_WITHOUT_AVR_TOOLS ();
  installed_build b;
  ASSERT_EQ (b.install_status, 0) << b.install_log;
  EXPECT_TRUE (is_executable (b.prefix + "/bin/zaf"));
  EXPECT_TRUE (std::filesystem::is_directory (b.prefix + "/lib/avr/lib"));
  for (const char *tool : { "as", "ld" })
    EXPECT_EQ (canonical (b.prefix + "/lib/avr/bin/" + tool),
               canonical (host_program (std::string ("avr-") + tool)))
      << tool << " (the build links the AVR tools it found when configured)";
  // The 17 core architectures and 368 devices of the device table.
  size_t device_files = 0;
  for (const auto &entry : std::filesystem::directory_iterator (
         b.prefix + "/lib/zaf/avr/14.2.0/device-specs"))
    device_files += entry.path ().filename ().string ().rfind ("specs-", 0) == 0;
  EXPECT_EQ (device_files, 385u);

  // What the device table does not know comes from the user's spec file.
  b.write_file ("data.specs", "*link_data_start:\n\t-Tdata 0x800100\n");
  run_result r = run (b, bare_avr ({ "-specs=data.specs", "-v", "hello.s", "-o",
                                     "hello.elf" }),
                      installed_zaf ());
  expect_linked_for_atmega328p (r, "@S@/P");
  EXPECT_EQ (r.tmp_files, std::vector<std::string> ());
  expect_runs (b, "hello.elf");

  // The generated device files accept -nodevicelib; this link has no
  // device library to leave out.
  r = run (b, bare_avr ({ "-specs=data.specs", "-nodevicelib", "-v", "hello.s", "-o",
                          "hello.elf" }),
           installed_zaf ());
  expect_linked_for_atmega328p (r, "@S@/P");
  expect_runs (b, "hello.elf");
}

// Each -mmcu= reads the spec file of its device or core architecture, which
// gives the assembler and the linker that architecture; without -mmcu= the
// device is avr2, so listings and plans work from a fresh installation.
TEST (installation, has_the_spec_file_of_every_device)
{
  installed_build b;
  ASSERT_EQ (b.install_status, 0) << b.install_log;
  const struct
  {
    const char *mcu;
    const char *arch;
  } rows[] = {
    { nullptr, "avr2" },          { "avr1", "avr1" },
    { "at90s1200", "avr1" },      { "attiny13", "avr25" },
    { "atmega103", "avr31" },     { "atmega328p", "avr5" },
    { "avr5", "avr5" },           { "atmega2560", "avr6" },
    { "attiny10", "avrtiny" },    { "attiny1614", "avrxmega3" },
    { "atxmega128a1", "avrxmega7" },
  };
  // Every one of them takes -nodevicelib too.
  for (const auto &row : rows)
    for (bool nodevicelib : { false, true })
      {
        SCOPED_TRACE (std::string (row.mcu ? row.mcu : "no -mmcu=")
                      + (nodevicelib ? " -nodevicelib" : ""));
        std::vector<std::string> args = { "-###", "-fno-use-linker-plugin", "-nostdlib",
                                          "-nostartfiles", "hello.s", "-o", "a.elf" };
        if (row.mcu)
          args.insert (args.begin (), std::string ("-mmcu=") + row.mcu);
        if (nodevicelib)
          args.insert (args.begin (), "-nodevicelib");
        run_result r = run (b, args, installed_zaf ());
        EXPECT_TRUE (exited_with (r, 0)) << r.err;
        std::string arch = row.arch;
        const std::string tools = "@S@/P/bin/../lib/zaf/avr/14.2.0/../../../avr/bin/";
        EXPECT_NE (r.err.find (b.listing_word (tools + "as") + " \"-mmcu=" + arch + "\" "),
                   std::string::npos)
          << r.err;
        EXPECT_NE (r.err.find (b.listing_word (tools + "ld") + " -m " + arch + " "),
                   std::string::npos)
          << r.err;
      }
  for (const char *listing : { "--help", "-v" })
    {
      SCOPED_TRACE (listing);
      EXPECT_TRUE (exited_with (run (b, { listing }, installed_zaf ()), 0));
    }
}

// The output of an outside tool run on the build's files; skips the test
// when the tool is missing.
#define TOOL_OUTPUT(out, tool, args)                                          \
  std::string out;                                                            \
  do                                                                          \
    {                                                                         \
      if (host_program (tool).empty ())                                       \
        GTEST_SKIP () << tool << " is not installed (Debian package llvm)";   \
      int status_;                                                            \
      out = command_output (std::string (tool) + " " + (args) + " 2>&1",     \
                            &status_);                                        \
      ASSERT_EQ (status_, 0) << out;                                          \
    }                                                                         \
  while (0)

// Linked statically, zaf needs no shared object and no dynamic loader; with
// only the C++ runtime in it, the C library is its one shared object.
TEST (release_build, links_the_runtimes_as_configured)
{
  TOOL_OUTPUT (dynamic, "llvm-readelf", "--dynamic --program-headers "
                                          + shell_quote (ZAF_PROGRAM));
  std::vector<std::string> needed;
  std::regex library ("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]");
  for (std::sregex_iterator it (dynamic.begin (), dynamic.end (), library), end;
       it != end; ++it)
    needed.push_back ((*it)[1]);
  bool cxx_runtime = false;
  for (const std::string &n : needed)
    cxx_runtime |= n.rfind ("libstdc++", 0) == 0 || n.rfind ("libc++", 0) == 0;
  bool interpreter = dynamic.find ("INTERP") != std::string::npos;
  if (ZAF_STATIC_LIBC)
    {
      EXPECT_TRUE (needed.empty ()) << dynamic;
      EXPECT_FALSE (interpreter) << dynamic;
      return;
    }
  EXPECT_TRUE (interpreter) << dynamic;
  EXPECT_NE (std::find (needed.begin (), needed.end (), "libc.so.6"), needed.end ())
    << dynamic;
  EXPECT_EQ (cxx_runtime, !ZAF_STATIC_RUNTIME) << dynamic;
}

// However it is linked, the built program loads the locale it is given:
// its quote marks and the text it measures follow the character set.
TEST (release_build, follows_the_locale)
{
  run_options utf8;
  utf8.env = { "LC_ALL=C.UTF-8" };
  run_options plain;
  plain.env = { "LC_ALL=C" };
  std::vector<driver_case> cases = {
    { "C.UTF-8", { "-fno-such-thing" }, 1, "",
      "zaf: error: unrecognized command-line option \xe2\x80\x98-fno-such-thing\xe2\x80\x99;"
      " did you mean \xe2\x80\x98-fno-checking\xe2\x80\x99?\n"
      "zaf: fatal error: no input files\n"
      "compilation terminated.\n",
      "", 0, utf8 },
    { "C", { "-fno-such-thing" }, 1, "",
      "zaf: error: unrecognized command-line option '-fno-such-thing';"
      " did you mean '-fno-checking'?\n"
      "zaf: fatal error: no input files\n"
      "compilation terminated.\n",
      "", 0, plain },
  };
  run_cases (cases);
}

// No object of the product code has a constructor that runs before main.
// Priorities up to 100 belong to the implementation: the sanitizers'
// instrumentation adds such a constructor to every object.
TEST (release_build, has_no_static_constructors)
{
  std::string objects;
  std::istringstream object_list (ZAF_PRODUCT_OBJECTS);
  for (std::string object; std::getline (object_list, object, ':');)
    objects += " " + shell_quote (object);
  TOOL_OUTPUT (sections, "llvm-readelf", "--sections" + objects);
  std::regex constructors (" (\\.init_array|\\.preinit_array|\\.ctors)(\\.([0-9]+))? ");
  std::istringstream lines (sections);
  std::string file, line;
  int files = 0;
  while (std::getline (lines, line))
    {
      std::smatch m;
      if (line.rfind ("File: ", 0) == 0)
        file = line.substr (6), ++files;
      else if (std::regex_search (line, m, constructors))
        EXPECT_TRUE (m[3].matched && std::stoi (m[3]) <= 100) << file << ": " << line;
    }
  EXPECT_GT (files, 50);
}

} // namespace
