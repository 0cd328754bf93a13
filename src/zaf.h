// The compiler driver: the `driver` object that main runs, the configured
// names of this build, and the driver's process-wide picture of the run
// (switches, inputs, output and dump names, counters).
//
// The driver is split by role:
//   zaf.cc          the run sequence and command processing
//   env-manager.cc  the environment writes and the COLLECT_ variables
//   temp-files.cc   the temporary-file queues and the fatal-signal handler
//   prefix.cc       installation-relative paths
//   rust-driver-hook.cc  the language hook of the Rust variant
//   search-path.cc  the search prefixes and file lookup
//   zaf-reset.cc    the return of the driver's state to its start values
// zaf-main.cc holds only main, so the tests can link the rest.

#ifndef ZAF_ZAF_H
#define ZAF_ZAF_H

#include "opt-suggestions.h"
#include "opts.h"
#include "vec.h"

#include <cstddef>
#include <cstdio>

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
// offload_target_list: the -foffload= targets, ':'-separated, or null.
extern switch_record *switch_table;
extern int switch_count;
extern int switch_table_size;
extern input_file_record *input_files;
extern int n_infiles;
extern int input_files_size;
extern const char *exec_prefix_from_environment;
extern const char *relocated_program_prefix;
// Makes PREFIX (the driver's, freed when replaced) the exec prefix.
void replace_exec_prefix (char *prefix);
// Forgets the exec and program prefixes the driver derived.
void reset_installation_prefixes ();
extern char *offload_target_list;
// Set when a response file was expanded on the command line.
// expanded_argv: the vector it was expanded into, or null; the switch and
//   input tables point into its strings, so it stays until exit.
extern bool response_file_given;
extern char **expanded_argv;
// The system root (--sysroot= or the configured one), whether --sysroot=
// set it, and the suffix the multilib choice adds to it; null when unset.
// sysroot_headers_suffix: the headers suffix of the system root, or null.
extern const char *sysroot;
extern int sysroot_changed;
extern const char *sysroot_suffix;
extern const char *sysroot_headers_suffix;

// ---- Process-wide state of the run's names and modes ----------------------
// Set from the options by the driver option handler, then settled by
// command processing (settle_dump_names and the steps around it).
//
// stop_before_link: -c, -S or -E was given.
// output_name_given / output_file: -o and its argument.
// current_language / language_input_count: the -x language in force and the
//   input count when -x last named one (-1 before any).
// dump_directory (+ length, dash flag): the prefix of dump and auxiliary
//   names; the flag says command processing ended it with "-".
// dump_base / dump_base_extension: -dumpbase and -dumpbase-ext, settled.
// given_dump_directory / given_dump_base / given_dump_base_extension: the
//   three options as given, from which the names are settled (again when
//   a self spec gives one later); settled_save_temps_mode: save_temps_mode
//   as it was when the names were first settled, -1 before.
// output_base (+ length): the base of auxiliary names of a single input.
// save_temps_mode: 0 off, 1 current directory, 2 dump naming, 3 object
//   directory; save_temps_overrides_dump_directory: a -save-temps= came
//   after -dumpdir.
// compare_debug / compare_debug_opt / compare_debug_second: the
//   -fcompare-debug state.
// library_count: libraries the language hook added (always 0 here).
extern int stop_before_link;
extern int output_name_given;
extern const char *output_file;
extern const char *current_language;
extern int language_input_count;
extern char *dump_directory;
extern size_t dump_directory_length;
extern bool dump_directory_dash_added;
extern char *dump_base;
extern char *dump_base_extension;
extern char *output_base;
extern size_t output_base_length;
extern int save_temps_mode;
extern unsigned char save_temps_overrides_dump_directory;
extern char *given_dump_directory;
extern char *given_dump_base;
extern char *given_dump_base_extension;
extern int settled_save_temps_mode;
extern int compare_debug;
extern const char *compare_debug_opt;
extern int compare_debug_second;
extern int library_count;
// The getenv spec function may read unset variables (a -v or --help run).
extern bool undefined_spec_variables_allowed;
// highest_child_status: the highest exit status of a failed child (starts
//   at 1); signal_failures: children ended by SIGPIPE; commands_run: command
//   sets executed or printed.
extern int highest_child_status;
extern int signal_failures;
extern int commands_run;

// ---- Process-wide state of the driver option handler ----------------------
// Set while the options are handled; read by the run steps and the specs.
//
// preprocessor_options / assembler_options / linker_options: owned texts
//   passed through to the preprocessor, assembler and linker.
// user_spec_files: the -specs= files in command-line order.
// completion_prefix: the --completion= text, or null.
// help_requested, version_requested: --help and --version.
// subprocess_help: 1 for --target-help, 2 for --help=.
// dry_run_count: the number of -###.
// preprocess_only: -E.
// linker_name_suffix: ".vembo", ".jurn" or ".mold" from -fuse-ld=, or null.
// link_mode_given / static_link_given: -pie, -no-pie, -r, -shared / -static.
// report_times_to_file: the -time= stream, or null.
struct user_spec_file
{
  user_spec_file *next;
  const char *filename;
};

extern vec<char *> preprocessor_options;
extern vec<char *> assembler_options;
extern vec<char *> linker_options;
extern user_spec_file *user_spec_files;
extern const char *completion_prefix;
extern int help_requested;
extern int version_requested;
extern int subprocess_help;
extern int dry_run_count;
extern int preprocess_only;
extern const char *linker_name_suffix;
extern unsigned char link_mode_given;
extern unsigned char static_link_given;
extern FILE *report_times_to_file;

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
  // Decodes the command line with the driver's option class.
  void decode_argv (int argc, const char **argv);
  void global_initializations ();
  void putenv_COLLECT_ZAF (const char *program);
  void maybe_putenv_OFFLOAD_TARGETS ();
  // Reports every switch that neither a handler nor a spec accepted.
  void handle_unrecognized_options ();
  void final_actions ();
  int get_exit_code ();

  // The multilib tables as the multilib named specs.
  void build_multilib_strings ();
  // Command processing, the spec sources and the multilib choice.
  void set_up_specs ();
  // Answers a print request; false when the run ends here with status 0.
  bool maybe_print_and_exit ();
  // True when the run must end now.
  bool prepare_infiles ();
  void do_spec_on_infiles ();
  void maybe_run_linker (const char *program);

  cl_decoded_option *decoded_options () { return option_list; }
  unsigned int decoded_option_count () const { return option_count; }

private:
  // One flag per input: it goes to the linker as it is.
  char *link_only_inputs;
  // The decoded options, owned (their texts live in the option obstack).
  cl_decoded_option *option_list;
  unsigned int option_count;
  // Spelling hints and completions.
  option_proposer proposer;
};

// Expands the response files among the *ARGC words of *ARGV in place;
// response_file_given says that the vector changed.
void expand_response_files (int *argc, char ***argv);
// Puts COLLECT_AS_OPTIONS when assembler options were collected.
void put_collect_as_options_variable ();
// COLLECT_LTO_WRAPPER and the lto_wrapper spec from the lto-wrapper
// program found in the execution prefixes; nothing when there is none.
void put_lto_wrapper_variable ();
// put_lto_wrapper_variable, unless the run stops before the link.
void maybe_put_lto_wrapper_variable ();

// ---- Outside the run -------------------------------------------------------
// Nothing in a run calls these.

// POINTER as it is.
void *pass_through_pointer (void *pointer);
// Runs the option specs the build was configured with, handing each
// option they give to CALLBACK with DATA, between a fresh start and a
// release of the spec and option obstacks; the switch table is left empty.
// This build is configured with none, so CALLBACK is never called.
void collect_configure_time_options (void (*callback) (const cl_decoded_option *,
                                                       void *),
                                     void *data);
// Returns the switch and input tables, the run's names and modes, the
// pass-through options, the -specs= files and the search prefixes to their
// start values, freeing what they owned.
void reset_command_variables ();
// Returns every process-wide variable of the driver to its start value,
// freeing what it owned, so that a driver could run again in this process.
// The environment manager must have been recording (can_restore).
void reset_driver_state ();

// ---- The language hook ---------------------------------------------------

// Rewrites the decoded options before any is handled: adds "-o a.out" when
// no -o was given and moves the first "-l c" last.  *LIBRARIES, the count
// of libraries added, is left as it is.
void lang_specific_driver (cl_decoded_option **options, unsigned int *count,
                           int *libraries);
// Before the link step; non-zero counts an error.  Nothing to do here.
int lang_specific_pre_link ();

// ---- Command processing ------------------------------------------------

// Turns the ARGC decoded OPTIONS (the program name first) into the switch
// and input tables, the search prefixes and the output and dump names.
// Failures are fatal.  The language hook may work on a copy of the array;
// the caller keeps its own.
void process_command (unsigned int argc, cl_decoded_option *options);

// The callbacks of the option layer for an option the driver does not know
// (true asks for the "unrecognized" error) and for an option of another
// language or class.
bool on_unknown_option (const cl_decoded_option *decoded);
void on_wrong_language_option (const cl_decoded_option *decoded,
                               unsigned int lang_mask);

// The handlers the command line and the self specs go through: the
// driver's, the common and the target handler, with the two callbacks
// above.
cl_option_handlers driver_option_handlers ();

void append_input_file (const char *name, const char *language);

// Makes room for one more switch record.
void grow_switch_table ();
// Appends a switch: TEXT is the option with its leading '-', ARGS its ARGC
// separate arguments (copied into a new list).
void record_switch (const char *text, int argc, const char *const *args,
                    bool validated, bool known);

// Each appends a new text of the first LENGTH characters of TEXT.
void push_preprocessor_option (const char *text, size_t length);
void push_assembler_option (const char *text, size_t length);
void push_linker_option (const char *text, size_t length);

// True for the empty name; any other offload target is reported, with the
// valid words, and false.
bool report_bad_offload_target (const char *name, size_t length);

// The first option handler: what a driver option means to the driver, and
// whether it becomes a switch for the specs.  Always true.
bool driver_handle_option (zaf_options *opts, zaf_options *opts_set,
                           const cl_decoded_option *decoded,
                           unsigned int lang_mask, int kind, unsigned int loc,
                           const cl_option_handlers *handlers,
                           diagnostic_context *dc,
                           void (*target_override_hook) (void));

// An -o naming an input, or empty, is fatal.
void check_output_file ();
// Whether NAME is "-" or /dev/null, which name no file an output replaces.
bool names_no_file (const char *name);
// Settles the dump directory, dump base and output base from the options
// and the inputs.
void settle_dump_names ();
// ZAF_COMPARE_DEBUG when no -fcompare-debug option decided.
void read_compare_debug_environment ();
// The warning for an -x that no input follows.
void warn_unused_language ();
// -fhardened asks for a position-independent link unless the link mode
// was chosen; -gtoggle flips the debug level.
void apply_fhardened ();
void apply_gtoggle ();
// -pipe is dropped under -save-temps.
void check_pipe_with_save_temps ();
// A -fcompare-debug from the environment becomes a switch.
void record_compare_debug_switch ();
// An input for the compilers' help when only help was asked for.
void add_help_dummy_input ();
// Whether the getenv spec function may meet unset variables, from the
// COUNT decoded options (the program name included) as the language hook
// left them.
void set_undefined_spec_variables_allowed (unsigned int count);
// The null records that end the switch and input tables.
void terminate_command_tables ();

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
