// The spec set-up over a scratch installation with the fixture device spec
// files: the device's spec file read for -mmcu=, its specs in the assembler
// and linker texts, the precedence of spec sources, the self_spec of a user
// spec file, validation of switches that only specs mention, and the
// multilib choice at the end.

#include "spec-setup.h"

#include "../decoded-words.h"
#include "forked.h"
#include "scratch-dir.h"
#include "search-path.h"
#include "zaf-compile.h"
#include "zaf-spec.h"
#include "zaf-specs-table.h"
#include "zaf-specs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Runs the spec set-up against a throwaway installation tree and checks what it leaves behind. A
// test makes an installation, adds spec files where it needs them, and passes arguments and a
// report callback to set_up, which does the work in a forked child. The set-up fills process-wide
// tables that the parent does not see, so a callback has to print its findings from inside the
// child, using the small lookup helpers; the parent compares only output and status.
const std::string fixtures = std::string (ZAF_FIXTURES) + "/avr";

// An installation root I with the driver's start-file directory
// I/lib/zaf/avr/14.2.0 holding the fixture device specs.
struct installation
{
  // Must stay the first member: the two paths below are initialized from it, in order of
  // declaration. Both end in a slash because file names are appended to them directly.
  scratch_dir dir;
  std::string exec_prefix = dir.at ("I/lib/zaf/");
  std::string compiler_dir = exec_prefix + "avr/14.2.0/";

  installation ()
  {
    dir.make_dirs ("work");
    std::filesystem::create_directories (compiler_dir);
    copy_fixture (fixtures + "/device-specs", compiler_dir + "device-specs");
  }
  // REL counts from the scratch root, not from the installation root I, so files for the child's
  // current directory start with work/.
  void write (const std::string &rel, const std::string &text) const
  {
    dir.make_file (rel, 0644, text);
  }
};

// The words TEXT expands to, joined by blanks.
std::string
expansion (const char *text)
{
  // The words land in the global argument_buffer, so they are copied out here before another
  // expansion can replace them.
  expand_spec (text, nullptr);
  std::string words;
  for (unsigned int i = 0; i < argument_buffer.length (); ++i)
    words += (i ? " " : "") + std::string (argument_buffer[i]);
  return words;
}

// Gives the stored text without expanding it, which shows which source set a spec. A missing spec
// reads "(none)" and so differs from one with an empty text.
std::string
spec_text (const char *name)
{
  named_spec *spec = find_named_spec (name, strlen (name));
  return spec ? spec->text : "(none)";
}

// TEXT is the switch without its leading dash. Only the current switch_table is searched; the
// result points into it and is null when nothing matches.
const switch_record *
find_switch (const char *text)
{
  for (int i = 0; i < switch_count; ++i)
    if (strcmp (switch_table[i].text, text) == 0)
      return &switch_table[i];
  return nullptr;
}

// Runs the set-up for ARGS (after the program name) in a child, in the
// installation's work directory, then REPORT, which prints to stdout.
forked_outcome
set_up (const installation &inst, const std::vector<std::string> &args,
        const std::function<void ()> &report = [] {})
{
  return run_forked ([&] {
    // Set in the child, so the test process keeps its own environment. It has to come before
    // set_up_specs for the scratch prefix to be in force there.
    setenv ("ZAF_EXEC_PREFIX", inst.exec_prefix.c_str (), 1);
    // Spec files named without a directory, such as user.specs, are found relative to here. Status
    // 99 sets a failed chdir apart from the 0 and 1 that the tests expect.
    if (chdir (inst.dir.at ("work").c_str ()) != 0)
      _exit (99);
    std::string program = inst.dir.at ("I/bin/zaf");
    unsigned int count;
    cl_decoded_option *decoded = decode_driver_words (program, args, &count);
    // The multilib strings go in before the set-up, whose last step chooses a multilib from them.
    install_multilib_strings ();
    set_up_specs (count, decoded);
    report ();
  });
}

TEST (avr_spec_setup, device_spec_file_reaches_assembler_and_linker)
{
  installation inst;
  // No hello.s exists in the work directory: the set-up alone does not open the inputs.
  forked_outcome o = set_up (inst, { "-v", "-mmcu=atmega328p", "-c", "hello.s" }, [] {
    printf ("asm: %s\n", expansion ("%(asm_arch)").c_str ());
    printf ("link: %s\n", expansion ("%(link)").c_str ());
    printf ("dremm: %s\n", expansion ("%(dremm)").c_str ());
    printf ("multilib: %s\n", multilib_directory ? multilib_directory : ".");
  });
  EXPECT_EQ (o.status, 0);
  EXPECT_NE (o.err.find ("Using built-in specs.\n"), std::string::npos) << o.err;
  EXPECT_NE (o.err.find ("Reading specs from " + inst.compiler_dir
                         + "device-specs/specs-atmega328p\n"),
             std::string::npos)
    << o.err;
  EXPECT_EQ (o.out, "asm: -mmcu=avr5\n"
                    "link: -m avr5 -Tdata 0x800100\n"
                    "dremm: -mn-flash=1 -mno-skip-bug\n"
                    "multilib: .\n");
}

TEST (avr_spec_setup, device_rule_cases)
{
  // An ordinary error leaves status 0, because the set-up goes on and the child does not turn
  // errors into an exit status. Only the missing device file is fatal and gives 1.
  struct
  {
    const char *name;
    std::vector<std::string> args;
    bool reads_device_file;
    std::string err_part;
    int exit_status;
  } rows[] = {
    { "attiny13", { "-v", "-mmcu=attiny13" }, true, "specs-attiny13\n", 0 },
    { "same device twice", { "-v", "-mmcu=attiny13", "-mmcu=attiny13" }, true,
      "specs-attiny13\n", 0 },
    { "-nodevicespecs", { "-v", "-mmcu=atmega328p", "-nodevicespecs" }, false, "",
      0 },
    { "two devices", { "-v", "-mmcu=atmega328p", "-mmcu=attiny13" }, false,
      "zaf: error: specified option '-mmcu' more than once\n", 0 },
    { "bad character", { "-v", "-mmcu=atmega.328p" }, false,
      "zaf: error: strange device name 'atmega.328p' after '-mmcu=': bad "
      "character '.'\n",
      0 },
    { "no device file", { "-mmcu=atmega8" }, false,
      "zaf: fatal error: cannot read spec file 'device-specs/specs-atmega8': No "
      "such file or directory\ncompilation terminated.\n",
      1 },
  };
  // The rows can share one installation since none of them writes to it.
  installation inst;
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      forked_outcome o = set_up (inst, row.args);
      ASSERT_TRUE (WIFEXITED (o.status));
      EXPECT_EQ (WEXITSTATUS (o.status), row.exit_status);
      EXPECT_EQ (o.err.find ("Reading specs from") != std::string::npos,
                 row.reads_device_file)
        << o.err;
      EXPECT_NE (o.err.find (row.err_part), std::string::npos) << o.err;
    }
}

TEST (avr_spec_setup, no_device_directory_and_no_device)
{
  installation inst;
  std::filesystem::remove_all (inst.compiler_dir + "device-specs");
  forked_outcome o = set_up (inst, { "-v", "-nodevicelib" }, [] {
    const switch_record *sw = find_switch ("nodevicelib");
    // A removed switch stays in the table and is only flagged, so the test wants the record found
    // and SWITCH_IGNORE set; a missing record would print "kept".
    printf ("%s\n", sw && (sw->condition & SWITCH_IGNORE) ? "removed" : "kept");
    printf ("[%s]\n", expansion ("%(asm_arch)").c_str ());
  });
  EXPECT_EQ (o.status, 0);
  EXPECT_EQ (o.err.find ("Reading specs from"), std::string::npos) << o.err;
  EXPECT_EQ (o.out, "removed\n[]\n");
}

TEST (avr_spec_setup, precedence_of_spec_sources)
{
  installation inst;
  // A main specs file among the start-file prefixes replaces what it names.
  inst.write ("I/lib/zaf/avr/14.2.0/specs", "*link_ssp:\n--from-main\n");
  // A command-line spec file overrides the built-in link spec and a device
  // spec; the device file, read after it, wins for the device spec.
  inst.write ("work/user.specs",
              "*link:\n--user-link %(link_arch)\n\n"
              "*asm_arch:\n-mmcu=overridden\n\n"
              "*link_pmem_wrap:\n%{qfrom-user-spec:-x}\n\n"
              "*self_spec:\n%<mmcu=atmega328p -mmcu=avr5 -mdouble=64\n");
  // The self_spec swaps -mmcu=atmega328p for -mmcu=avr5 and adds -mdouble=64, hence the multilib
  // avr5/double64. The device file for atmega328p is read all the same, and its link_arch fills
  // the reference inside the user's link spec: "--user-link -m avr5".
  forked_outcome o = set_up (
    inst,
    { "-v", "-specs=user.specs", "-mmcu=atmega328p", "-qfrom-user-spec",
      "-qnowhere" },
    [] {
      printf ("link_ssp: %s\n", spec_text ("link_ssp").c_str ());
      printf ("link: %s\n", expansion ("%(link)").c_str ());
      printf ("asm_arch: %s\n", spec_text ("asm_arch").c_str ());
      printf ("multilib: %s\n", multilib_directory ? multilib_directory : ".");
      for (const char *text : { "qfrom-user-spec", "qnowhere" })
        {
          // qfrom-user-spec is valid only because the user's link_pmem_wrap mentions it; no spec
          // written here names qnowhere.
          const switch_record *sw = find_switch (text);
          printf ("%s: %s\n", text, sw && sw->validated ? "valid" : "invalid");
        }
    });
  EXPECT_EQ (o.status, 0);
  EXPECT_EQ (o.err.find ("Using built-in specs."), std::string::npos) << o.err;
  size_t main_file = o.err.find ("Reading specs from " + inst.compiler_dir + "specs\n");
  // Not among the start-file prefixes: read by the name as given.
  size_t user_file = o.err.find ("Reading specs from user.specs\n");
  size_t device_file = o.err.find ("device-specs/specs-atmega328p\n");
  EXPECT_LT (main_file, user_file) << o.err;
  EXPECT_LT (user_file, device_file) << o.err;
  // Needed besides the order checks: npos is the largest size_t, so a missing device file line
  // would still pass as coming after user_file. A missing main or user line already fails its own
  // comparison.
  EXPECT_NE (device_file, std::string::npos) << o.err;
  EXPECT_EQ (o.out, "link_ssp: --from-main\n"
                    "link: --user-link -m avr5\n"
                    "asm_arch: -mmcu=avr5\n"
                    "multilib: avr5/double64\n"
                    "qfrom-user-spec: valid\n"
                    "qnowhere: invalid\n");
}

TEST (avr_spec_setup, compare_debug_gets_a_second_switch_table)
{
  installation inst;
  forked_outcome o = set_up (inst, { "-fcompare-debug", "-nodevicespecs", "-c", "x.c" }, [] {
    // Takes the table and its count as arguments, since find_switch sees only the current table
    // and two have to be searched here.
    auto has = [] (const switch_record *table, int count, const char *text) {
      for (int i = 0; i < count; ++i)
        if (strcmp (table[i].text, text) == 0)
          return true;
      return false;
    };
    // After the set-up the first run's table must be the current one again; the extra
    // -fcompare-debug-second belongs to the second table alone.
    printf ("current is first: %d\n", switch_table == first_run_switches.table);
    printf ("first: %d\n", has (first_run_switches.table, first_run_switches.count,
                                 "fcompare-debug-second"));
    printf ("second: %d\n", has (second_run_switches.table, second_run_switches.count,
                                  "fcompare-debug-second"));
    printf ("compare_debug: %d\n", compare_debug);
  });
  EXPECT_EQ (o.status, 0) << o.err;
  EXPECT_EQ (o.out, "current is first: 1\nfirst: 0\nsecond: 1\ncompare_debug: 1\n");
}

// A self spec's options go through the same handlers as the command
// line's: the common handler's -fsanitize= reaches the link's sanitizer
// test, and its bad argument the common handler's error.
TEST (avr_spec_setup, self_spec_options_reach_the_common_handler)
{
  installation inst;
  inst.write ("work/asan.specs", "*self_spec:\n-fsanitize=address\n");
  inst.write ("work/bad.specs", "*self_spec:\n-fsanitize=nothing\n");
  forked_outcome o = set_up (inst, { "-specs=asan.specs", "-nodevicespecs" }, [] {
    printf ("[%s]\n", expansion ("%{%:sanitize(address):-lasan}").c_str ());
  });
  EXPECT_EQ (o.status, 0) << o.err;
  EXPECT_EQ (o.out, "[-lasan]\n");
  // This run forks afresh from the test process, so the address sanitizer chosen in the run before
  // does not carry over.
  o = set_up (inst, { "-specs=bad.specs", "-nodevicespecs" });
  EXPECT_EQ (o.err, "zaf: error: unrecognized argument to '-fsanitize=' option: "
                    "'nothing'\n");
}

TEST (avr_spec_setup, self_spec_words_must_be_options)
{
  struct
  {
    const char *self_spec;
    const char *message;
  } rows[] = {
    { "bare", "switch 'bare' does not start with '-'" },
    { "-", "spec-generated switch is just '-'" },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.self_spec);
      // Made anew for each row, as every row writes its own bad.specs.
      installation inst;
      inst.write ("work/bad.specs", std::string ("*self_spec:\n") + row.self_spec + "\n");
      forked_outcome o = set_up (inst, { "-specs=bad.specs", "-nodevicespecs" });
      ASSERT_TRUE (WIFEXITED (o.status));
      // Both words are fatal: "bare" lacks the dash, and "-" has nothing after it.
      EXPECT_EQ (WEXITSTATUS (o.status), 1);
      EXPECT_EQ (o.err, std::string ("zaf: fatal error: ") + row.message
                          + "\ncompilation terminated.\n");
    }
}

} // namespace
