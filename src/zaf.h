// The compiler driver: the `driver` object that main runs, the configured
// names of this build, and the driver's process-wide picture of the run
// (switches, inputs, output and dump names, counters).
//
// The driver is split by role:
//   zaf.cc          the run sequence and command processing
//   env-manager.cc  the environment writes and the COLLECT_ variables
//   temp-files.cc   the temporary-file queues and the fatal-signal handler
//   prefix.cc       installation-relative paths
//   search-path.cc  the search prefixes and file lookup
// zaf-main.cc holds only main, so the tests can link the rest.

#ifndef ZAF_ZAF_H
#define ZAF_ZAF_H

#include <cstddef>

// ---- Configuration of this build ------------------------------------------

static const char zaf_target_machine[] = "avr";
static const char zaf_version_string[] = "14.2.0";
// Where a driver that was never moved finds itself and its siblings.
static const char standard_bindir_prefix[] = "/usr/bin/";
static const char standard_exec_prefix[] = "/usr/lib/zaf/";
// From the compiler's version directory to the tool directory.
static const char tooldir_base_prefix[] = "../../../";

// ---- Switches and inputs -----------------------------------------------------

// Bits of switch_record::condition.  0 means undecided.
enum
{
  SWITCH_LIVE = 1,
  SWITCH_FALSE = 2,
  SWITCH_IGNORE = 4,
  SWITCH_IGNORE_PERMANENTLY = 8,
  SWITCH_KEEP_FOR_COLLECT = 16
};

// One option as the specs see it.
struct switch_record
{
  // The option without its leading '-'; not owned.
  const char *text;
  // Null-terminated separate arguments, owned, or null.
  const char **arguments;
  int condition;
  unsigned char known;
  unsigned char validated;
  unsigned char ordering;
};

struct compiler_rule;

// One input of the command line: a file, or a linker argument such as -lm.
struct input_file_record
{
  // Not owned.
  const char *name;
  // The -x language in force, or null; a leading '*' marks a linker input.
  const char *language;
  const compiler_rule *compiler;
  unsigned char compiled;
  unsigned char preprocessed;
};

// ---- Process-wide state of the driver -----------------------------------
// Filled by command processing, read by the specs and the run steps; lives
// until exit.
//
// switch_table / switch_count / switch_table_size: the switches, in order.
// input_files / n_infiles / input_files_size: the inputs, in order.
// exec_prefix_from_environment: ZAF_EXEC_PREFIX, or the prefix derived from
//   the driver's own location; null when neither is known.
// relocated_program_prefix: the directory of the sibling programs.
// dump_directory: the -dumpdir text as settled by command processing.
// offload_target_list: the -foffload= targets, ':'-separated, or null.
extern switch_record *switch_table;
extern int switch_count;
extern int switch_table_size;
extern input_file_record *input_files;
extern int n_infiles;
extern int input_files_size;
extern const char *exec_prefix_from_environment;
extern const char *relocated_program_prefix;
extern char *dump_directory;
extern char *offload_target_list;
// Set when a response file was expanded on the command line.
extern bool response_file_given;
// The system root (--sysroot= or the configured one) and the suffix the
// multilib choice adds to it; null when unset.
extern const char *target_system_root;
extern const char *target_sysroot_suffix;

// ---- The driver object ---------------------------------------------------

class driver
{
public:
  // Hands the two flags to the environment manager.
  driver (bool can_restore, bool debug);
  ~driver ();

  // The whole run; returns the exit status.
  int main (int argc, char **argv);

  void set_progname (const char *path);
  void putenv_COLLECT_ZAF (const char *program);
  void maybe_putenv_OFFLOAD_TARGETS ();

private:
  // One flag per input: it goes to the linker as it is.
  char *link_only_inputs;
};

// ---- Command processing ------------------------------------------------

void append_input_file (const char *name, const char *language);

// The installation steps of command processing.  Finds the execution
// prefix from ZAF_EXEC_PREFIX or from PROGRAM (the driver as invoked,
// symbolic links resolved unless IGNORE_LINKS), puts ZAF_EXEC_PREFIX back
// when it was derived, records the installation root and adds the first
// execution and start-file prefixes.
void set_up_installation_prefixes (const char *program, bool ignore_links);
// COMPILER_PATH into the execution and include prefixes.  LIBRARY_PATH and
// LPATH are for a native driver only and are not read here.
void add_compiler_path_prefixes ();
// The configured prefixes and the tool directory, after the options.
void add_standard_prefixes ();

#endif
