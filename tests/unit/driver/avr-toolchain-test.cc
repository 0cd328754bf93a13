// The real AVR toolchain that the end-to-end runs use: the bundled example
// program and the device spec files of the fixtures, checked with the AVR
// assembler, linker and simulator called directly.  The options handed to
// the tools are the texts of the device specs, so a spec file whose values
// the tools reject fails here before any driver run meets it.  Skipped with
// a message when the tools are not installed (Debian: binutils-avr, simavr).

#include "../decoded-words.h"
#include "scratch-dir.h"

// opts.h declares diagnostic_context as a struct, diagnostic.h defines a
// class; harmless on this ABI.
#pragma clang diagnostic ignored "-Wmismatched-tags"
#include "diagnostic.h"
#include "spec-setup.h"
#include "temp-files.h"
#include "zaf-compile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace
{

const std::string fixtures = std::string (ZAF_FIXTURES) + "/avr";

struct tool_result
{
  int status = -1;
  std::string out;
  std::string err;
};

bool
on_path (const std::string &program)
{
  const char *path = getenv ("PATH");
  std::istringstream dirs (path ? path : "");
  std::string dir;
  while (std::getline (dirs, dir, ':'))
    if (!dir.empty () && access ((dir + "/" + program).c_str (), X_OK) == 0)
      return true;
  return false;
}

// Runs ARGS (found on PATH) in DIR in the C locale, with its output in
// files there.  The tests read the tools' English texts.
tool_result
run_tool (const scratch_dir &dir, const std::vector<std::string> &args)
{
  std::vector<char *> argv;
  for (const std::string &a : args)
    argv.push_back (const_cast<char *> (a.c_str ()));
  argv.push_back (nullptr);
  std::string out = dir.at ("tool.out"), err = dir.at ("tool.err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init (&actions);
  posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen (&actions, 1, out.c_str (),
                                    O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen (&actions, 2, err.c_str (),
                                    O_WRONLY | O_CREAT | O_TRUNC, 0644);
  tool_result result;
  std::string cwd = std::filesystem::current_path ();
  std::filesystem::current_path (dir.root);
  pid_t pid;
  c_locale_environment env;
  int rc = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data (),
                         env.envp ());
  std::filesystem::current_path (cwd);
  posix_spawn_file_actions_destroy (&actions);
  if (rc != 0)
    return result;
  int status;
  if (waitpid (pid, &status, 0) == pid && WIFEXITED (status))
    result.status = WEXITSTATUS (status);
  result.out = slurp (out);
  result.err = slurp (err);
  return result;
}

// The named specs of a fixture device file.  The fixtures keep each text
// on one line after its header, so that is all this reader takes.
std::map<std::string, std::string>
read_device_specs (const std::string &device)
{
  std::ifstream in (fixtures + "/device-specs/specs-" + device);
  std::map<std::string, std::string> specs;
  std::string line, name;
  while (std::getline (in, line))
    if (line.size () > 2 && line[0] == '*' && line.back () == ':')
      name = line.substr (1, line.size () - 2);
    else if (!name.empty () && !line.empty ())
      {
        specs[name] = line.substr (line.find_first_not_of (" \t"));
        name.clear ();
      }
  return specs;
}

// The words of a device spec text without conditions.
std::vector<std::string>
words (const std::string &text)
{
  std::istringstream in (text);
  std::vector<std::string> result;
  std::string word;
  while (in >> word)
    result.push_back (word);
  return result;
}

bool
tools_missing ()
{
  for (const char *tool : { "avr-as", "avr-ld", "avr-objdump", "simavr" })
    if (!on_path (tool))
      return true;
  return false;
}

#define SKIP_WITHOUT_AVR_TOOLS()                                             \
  do                                                                         \
    if (tools_missing ())                                                    \
      GTEST_SKIP () << "the AVR assembler, linker and simulator are not "    \
                       "installed (Debian packages binutils-avr, simavr)";   \
  while (0)

// Assembles and links the example with the device's asm_arch, link_arch and
// link_data_start texts; true when both tools succeeded.
bool
build_example (const scratch_dir &dir, const std::string &device,
               const std::string &elf)
{
  std::map<std::string, std::string> specs = read_device_specs (device);
  std::vector<std::string> as = { "avr-as" };
  for (const std::string &w : words (specs["asm_arch"]))
    as.push_back (w);
  as.insert (as.end (), { "-o", "hello.o", fixtures + "/hello.s" });
  tool_result r = run_tool (dir, as);
  EXPECT_EQ (r.status, 0) << r.err;
  std::vector<std::string> ld = { "avr-ld" };
  for (const char *spec : { "link_arch", "link_data_start" })
    for (const std::string &w : words (specs[spec]))
      ld.push_back (w);
  ld.insert (ld.end (), { "-o", elf, "hello.o" });
  tool_result l = run_tool (dir, ld);
  EXPECT_EQ (l.status, 0) << l.err;
  return r.status == 0 && l.status == 0;
}

TEST (avr_toolchain, device_spec_fixtures_name_the_architectures)
{
  std::map<std::string, std::string> m328 = read_device_specs ("atmega328p");
  EXPECT_EQ (m328["asm_arch"], "-mmcu=avr5");
  EXPECT_EQ (m328["link_arch"], "-m avr5");
  EXPECT_EQ (m328["link_data_start"], "-Tdata 0x800100");
  std::map<std::string, std::string> t13 = read_device_specs ("attiny13");
  EXPECT_EQ (t13["asm_arch"], "-mmcu=avr25");
  EXPECT_EQ (t13["link_arch"], "-m avr25");
  EXPECT_EQ (t13["link_data_start"], "-Tdata 0x800060");
}

TEST (avr_toolchain, example_runs_in_the_simulator)
{
  SKIP_WITHOUT_AVR_TOOLS ();
  scratch_dir dir;
  ASSERT_TRUE (build_example (dir, "atmega328p", "hello.elf"));
  tool_result d = run_tool (dir, { "avr-objdump", "-f", "hello.elf" });
  EXPECT_EQ (d.status, 0);
  EXPECT_NE (d.out.find ("file format elf32-avr"), std::string::npos) << d.out;
  EXPECT_NE (d.out.find ("architecture: avr:5,"), std::string::npos) << d.out;
  EXPECT_NE (d.out.find ("EXEC_P"), std::string::npos) << d.out;
  // The simulator prints what the USART sent on its standard error, and
  // ends when the program sleeps with interrupts off.
  tool_result s = run_tool (dir, { "timeout", "20", "simavr", "-m", "atmega328p",
                                   "-f", "16000000", "hello.elf" });
  EXPECT_EQ (s.status, 0) << s.err;
  EXPECT_NE (s.err.find ("Hello from zaf on an atmega328p"), std::string::npos)
    << s.err;
}

TEST (avr_toolchain, example_builds_for_an_avr25_device)
{
  SKIP_WITHOUT_AVR_TOOLS ();
  scratch_dir dir;
  ASSERT_TRUE (build_example (dir, "attiny13", "tiny.elf"));
  tool_result d = run_tool (dir, { "avr-objdump", "-f", "tiny.elf" });
  EXPECT_NE (d.out.find ("architecture: avr:25,"), std::string::npos) << d.out;
}

TEST (avr_toolchain, assembler_reports_a_broken_source)
{
  SKIP_WITHOUT_AVR_TOOLS ();
  scratch_dir dir;
  dir.make_file ("broken.s", 0644, "\tldi r99, 1\n");
  tool_result r = run_tool (dir, { "avr-as", "-mmcu=avr5", "-o", "broken.o",
                                   "broken.s" });
  EXPECT_EQ (r.status, 1);
  EXPECT_NE (r.err.find ("broken.s:1: Error"), std::string::npos) << r.err;
}

// ---- Through the driver ------------------------------------------------------
// The driver's own steps over the real tools: a scratch installation with
// avr-as and avr-ld installed as "as" and "ld" and the fixture device specs,
// the spec set-up, the per-input compilation and the link step run in a
// child as the driver's run does.  The same runs of the built zaf program,
// with -v and -### listings, belong in tests/driver once its run sequence
// calls these steps:
//   zaf -mmcu=atmega328p -fno-use-linker-plugin -nostartfiles -nostdlib
//       hello.s -o hello.elf
// then the same with -c and a separate link, and with -save-temps.

struct driver_run
{
  int status = -1;
  std::string err;
};

class avr_installation
{
public:
  scratch_dir dir;
  std::string exec_prefix = dir.at ("I/lib/zaf/");

  avr_installation ()
  {
    dir.make_dirs ("work");
    dir.make_dirs ("tmp");
    std::string compiler_dir = exec_prefix + "avr/14.2.0/";
    std::filesystem::create_directories (compiler_dir);
    copy_fixture (fixtures + "/device-specs", compiler_dir + "device-specs");
    dir.make_dirs ("I/lib/avr/bin");
    for (const char *tool : { "as", "ld" })
      std::filesystem::create_symlink (which (std::string ("avr-") + tool),
                                       dir.at ("I/lib/avr/bin/") + tool);
  }

  static std::string which (const std::string &program)
  {
    const char *path = getenv ("PATH");
    std::istringstream dirs (path ? path : "");
    std::string d;
    while (std::getline (dirs, d, ':'))
      if (!d.empty () && access ((d + "/" + program).c_str (), X_OK) == 0)
        return d + "/" + program;
    return program;
  }

  // The driver's steps for ARGS in the work directory, in a child.
  driver_run run (const std::vector<std::string> &args) const
  {
    std::string err_file = dir.at ("driver.err");
    fflush (stdout);
    fflush (stderr);
    pid_t pid = fork ();
    if (pid == 0)
      {
        int fd = open (err_file.c_str (), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2 (fd, 2);
        close (fd);
        setenv ("ZAF_EXEC_PREFIX", exec_prefix.c_str (), 1);
        setenv ("TMPDIR", dir.at ("tmp").c_str (), 1);
        // The assembler's messages that the tests read are the English ones.
        setenv ("LC_ALL", "C", 1);
        if (chdir (dir.at ("work").c_str ()) != 0)
          _exit (99);
        progname = "zaf";
        global_dc->initialize (0);
        atexit (remove_temporary_files);
        std::string program = dir.at ("I/bin/zaf");
        unsigned int count;
        cl_decoded_option *decoded
          = decode_driver_words (program, args, &count);
        install_multilib_strings ();
        set_up_specs (count, decoded);
        char *link_only = nullptr;
        if (!prepare_input_files (&link_only))
          {
            compile_input_files (link_only);
            run_link_step (program.c_str (), link_only);
          }
        if (seen_error ())
          remove_failure_files ();
        remove_temporary_files ();
        fflush (stderr);
        _exit (seen_error () ? 1 : 0);
      }
    driver_run result;
    int status;
    if (waitpid (pid, &status, 0) == pid && WIFEXITED (status))
      result.status = WEXITSTATUS (status);
    result.err = slurp (err_file);
    return result;
  }

  bool tmp_empty () const
  {
    return std::filesystem::is_empty (dir.at ("tmp"));
  }
};

const std::vector<std::string> bare_link = { "-mmcu=atmega328p",
                                             "-fno-use-linker-plugin",
                                             "-nostartfiles", "-nostdlib" };

// The executable prints the line in the simulator.
void
expect_runs (const scratch_dir &dir, const std::string &elf)
{
  tool_result d = run_tool (dir, { "avr-objdump", "-f", elf });
  EXPECT_NE (d.out.find ("architecture: avr:5,"), std::string::npos) << d.out;
  EXPECT_NE (d.out.find ("EXEC_P"), std::string::npos) << d.out;
  tool_result s = run_tool (dir, { "timeout", "20", "simavr", "-m", "atmega328p",
                                   "-f", "16000000", elf });
  EXPECT_EQ (s.status, 0) << s.err;
  EXPECT_NE (s.err.find ("Hello from zaf on an atmega328p"), std::string::npos)
    << s.err;
}

TEST (avr_toolchain, driver_steps_assemble_and_link)
{
  SKIP_WITHOUT_AVR_TOOLS ();
  avr_installation inst;
  copy_fixture (fixtures + "/hello.s", inst.dir.at ("work/hello.s"));
  std::vector<std::string> args = bare_link;
  args.insert (args.end (), { "-v", "hello.s", "-o", "hello.elf" });
  driver_run r = inst.run (args);
  EXPECT_EQ (r.status, 0) << r.err;
  EXPECT_NE (r.err.find ("Reading specs from " + inst.exec_prefix
                         + "avr/14.2.0/device-specs/specs-atmega328p"),
             std::string::npos)
    << r.err;
  // The device's assembler and linker options reach the two commands.
  EXPECT_NE (r.err.find ("/as -mmcu=avr5 "), std::string::npos) << r.err;
  EXPECT_NE (r.err.find ("/ld -m avr5 -Tdata 0x800100 "), std::string::npos) << r.err;
  EXPECT_TRUE (inst.tmp_empty ());
  expect_runs (inst.dir, "work/hello.elf");
}

TEST (avr_toolchain, driver_steps_compile_then_link)
{
  SKIP_WITHOUT_AVR_TOOLS ();
  avr_installation inst;
  copy_fixture (fixtures + "/hello.s", inst.dir.at ("work/hello.s"));
  std::vector<std::string> compile = bare_link;
  // Every run has an output name: without -o the object would be a.out.
  compile.insert (compile.end (), { "-c", "hello.s", "-o", "hello.o" });
  driver_run c = inst.run (compile);
  EXPECT_EQ (c.status, 0) << c.err;
  EXPECT_TRUE (inst.dir.exists ("work/hello.o"));
  std::vector<std::string> link = bare_link;
  link.insert (link.end (), { "hello.o", "-o", "hello.elf" });
  driver_run l = inst.run (link);
  EXPECT_EQ (l.status, 0) << l.err;
  EXPECT_TRUE (inst.tmp_empty ());
  expect_runs (inst.dir, "work/hello.elf");
}

TEST (avr_toolchain, driver_steps_keep_temporaries_under_save_temps)
{
  SKIP_WITHOUT_AVR_TOOLS ();
  avr_installation inst;
  copy_fixture (fixtures + "/hello.s", inst.dir.at ("work/hello.s"));
  std::vector<std::string> args = bare_link;
  args.insert (args.end (), { "-save-temps", "hello.s", "-o", "hello.elf" });
  driver_run r = inst.run (args);
  EXPECT_EQ (r.status, 0) << r.err;
  // The object file is kept, named after the whole output name (only
  // ".exe" or an "a.out" output loses its extension there) and the input.
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator (inst.dir.at ("work")))
    names.push_back (entry.path ().filename ().string ());
  std::sort (names.begin (), names.end ());
  std::string kept;
  for (const std::string &n : names)
    kept += n + " ";
  EXPECT_EQ (kept, "hello.elf hello.elf-hello.o hello.s ") << r.err;
  EXPECT_TRUE (inst.tmp_empty ());
  expect_runs (inst.dir, "work/hello.elf");
}

TEST (avr_toolchain, driver_steps_pass_on_the_assembler_error)
{
  SKIP_WITHOUT_AVR_TOOLS ();
  avr_installation inst;
  inst.dir.make_file ("work/broken.s", 0644, "\tldi r99, 1\n");
  std::vector<std::string> args = bare_link;
  args.insert (args.end (), { "broken.s", "-o", "broken.elf" });
  driver_run r = inst.run (args);
  EXPECT_EQ (r.status, 1);
  EXPECT_NE (r.err.find ("broken.s:1: Error: register name or number from 0 to 31 "
                         "required"),
             std::string::npos)
    << r.err;
  EXPECT_FALSE (inst.dir.exists ("work/broken.elf"));
  EXPECT_TRUE (inst.tmp_empty ());
}

} // namespace
