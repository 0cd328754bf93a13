// The end-to-end harness of the driver: a staged installation in a fresh
// directory with the fake sibling under every sibling name, a hermetic
// environment, a runner that records what the driver and its children did,
// and tables of cases with placeholders and golden files.
//
// Layout of one staged installation, under a scratch directory S:
//   S/R/bin/zaf                      the built driver
//   S/R/lib/zaf/avr/14.2.0/          dremm dremmplus ferrq weldq, and on
//                                    request harrow, lto-wrapper and
//                                    liblto_plugin.so; device-specs/
//   S/R/lib/avr/bin/                 as ld
//   S/R/lib/avr/lib/
//   S/tmp   TMPDIR      S/work   working directory
//   S/path  PATH (empty unless a test adds a program)
//   S/log   the children's log, the ready mark, standard output and error
//
// Placeholders, in expected texts and in arguments and variables given to
// a case: @R@ (S/R), @WORK@, @TMPDIR@, @S@, and in results only @TMP1@,
// @TMP2@, ... for the temporary names the driver made (TMPDIR/cc and six
// characters), numbered in order of first appearance in the children's log,
// then standard error, then standard output.  The suffix after a temporary
// name stays as it is.
//
// An expected text of the form "golden:NAME" is compared with the file
// tests/fixtures/driver/NAME; with ZAF_UPDATE_GOLDENS=1 in the test's
// environment the file is rewritten from the result instead.  "@any@"
// skips the comparison.

#ifndef ZAF_TESTS_DRIVER_HARNESS_H
#define ZAF_TESTS_DRIVER_HARNESS_H

#include <map>
#include <string>
#include <vector>

namespace driver_harness
{

// Programs that only some installations have.
enum optional_program
{
  WITH_HARROW = 1,
  WITH_LTO_WRAPPER = 2,
  WITH_LTO_PLUGIN = 4
};

class staged_install
{
public:
  explicit staged_install (unsigned optional = 0);
  ~staged_install ();
  staged_install (const staged_install &) = delete;
  staged_install &operator= (const staged_install &) = delete;

  std::string scratch;
  std::string root;
  std::string tmpdir;
  std::string work;
  std::string path_dir;
  std::string log_dir;

  // S/R/lib/zaf/avr/14.2.0 and S/R/lib/avr/bin.
  std::string compiler_dir () const;
  std::string tool_bin_dir () const;

  // The fake sibling as DIR/NAME.
  void install_sibling (const std::string &dir, const std::string &name) const;
  // device-specs/specs-MCU in the compiler directory.
  void write_device_spec (const std::string &mcu, const std::string &text) const;
  // The fake sibling as NAME in the PATH directory, for runs that must
  // reach a program through PATH.
  void install_on_path (const std::string &name) const;
  // A symbolic link at LINK (placeholders expanded) to the staged driver.
  void link_driver (const std::string &link) const;
  // A file relative to the working directory (or absolute).
  void write_file (const std::string &name, const std::string &content) const;

  // TEXT with the placeholders replaced by this installation's paths.
  std::string expand (const std::string &text) const;
  // The same with the paths as a -### listing spells them, for reading a
  // normalised listing back: a path in a quoted word is escaped there.
  std::string expand_listing (const std::string &text) const;
  // The word WORD (with placeholders) as a normalised -### listing holds
  // it: quoted when zaf quotes the expanded word, as an installation whose
  // paths hold blanks or quotes makes it.
  std::string listing_word (const std::string &word) const;
};

struct run_options
{
  // NAME=VALUE added to the hermetic environment (placeholders expanded).
  std::vector<std::string> env;
  // FAKE_SIBLING_ACTIONS.
  std::string actions;
  // Sent to the driver once a child has written the ready mark.
  int send_signal = 0;
  // Ignored when the driver starts.
  std::vector<int> ignored_signals;
  // The program to run; "@R@/bin/zaf" when empty.
  std::string program;
  // Once the driver has ended, wait for whatever it left running to end
  // by itself (rather than ending it) before the files are listed.
  bool await_children = false;
  // The working directory (placeholders expanded); the work directory
  // when empty.
  std::string directory;
  // The run cannot search the folder above its working directory
  // (lose_search_of_the_parent of tests/unit/test-support.h).  The
  // folder's mode is put back after the run.
  bool parent_unsearchable = false;
  // The run may search that folder but not read it
  // (lose_reading_of_the_parent); its mode is put back too.
  bool parent_unreadable = false;
};

struct run_result
{
  // The raw wait status.
  int status = 0;
  // Normalised texts.
  std::string out;
  std::string err;
  std::string log;
  // Names left in the working and temporary directories, sorted; a
  // directory ends in '/'.
  std::vector<std::string> work_files;
  std::vector<std::string> tmp_files;
  // Under await_children: some child was still running when the driver
  // had ended.
  bool children_outlived = false;
};

// Runs the driver (or OPTIONS.program) with ARGS (argv[1] onwards,
// placeholders expanded) in the working directory and the hermetic
// environment, waits for it, kills whatever it left running and collects
// the results.
run_result run (const staged_install &install,
                const std::vector<std::string> &args,
                const run_options &options = run_options ());

// One row of a case table.
struct driver_case
{
  const char *name;
  std::vector<std::string> args;
  // Exit status; ignored when killed_by is set.
  int status = 0;
  std::string out;
  std::string err;
  // The children's log.
  std::string children;
  // The signal the driver must die of.
  int killed_by = 0;
  run_options options;
  // Files written into the working directory before the run.
  std::map<std::string, std::string> inputs;
  // Files the run must leave in the working directory besides the inputs;
  // the temporary directory must always be left empty.
  std::vector<std::string> outputs;
  // Installed optional programs.
  unsigned optional = 0;
  // device-specs/specs-MCU files written into the installation.
  std::map<std::string, std::string> device_specs;
  // Programs taken out of the installation (paths relative to R).
  std::vector<std::string> removed;
};

// Runs every row in a fresh installation and checks all of its
// expectations, naming the row in every failure.
void run_cases (const std::vector<driver_case> &cases);

// Compares ACTUAL with EXPECTED ("golden:NAME", "@any@" or a text).
void expect_text (const std::string &what, const std::string &actual,
                  const std::string &expected);

} // namespace driver_harness

#endif
