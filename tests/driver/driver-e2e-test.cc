// End-to-end tests of the built zaf in a staged installation.  The driver
// cases are rows of tables; the first tables check the harness itself: the
// staged installation, the fake sibling, the hermetic environment and the
// normalisation of results.

#include "harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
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
    run_result r = run (install, { "-c", "command -v as; /usr/bin/readlink @S@/L/bin/zaf" }, o);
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

} // namespace
