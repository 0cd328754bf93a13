// The driver's spec language: the named specs and the compiler table (with
// the built-in texts generated from zaf-specs.tsv), spec files, spec
// functions, and the interpreter that expands a spec text into the argument
// vectors of the commands to run.

#ifndef ZAF_ZAF_SPEC_H
#define ZAF_ZAF_SPEC_H

#include "vec.h"

#include <cstddef>
#include <cstdio>

struct switch_record;

// One named spec; the list of them is searched by name for %(.
struct named_spec
{
  const char *name;
  // The current text; kept equal to *text_slot.
  const char *text;
  // Where the current text lives: for a built-in spec the process-wide
  // variable the fixed escapes read, else the record's own text field.
  const char **text_slot;
  named_spec *next;
  int name_length;
  // The text came from a user spec file; it validates unknown switches.
  bool user_defined;
  // The text was allocated and is freed when replaced.
  bool text_owned;
  // The initial text, for resetting the driver state.
  const char *default_text;
};

// One row of the compiler table.
struct compiler_rule
{
  // ".c", "@c" (a language) or "-" (standard input).
  const char *suffix;
  // The spec; "@language" is an alias, "#Name" a compiler not installed.
  const char *spec;
  // What %C expands instead of the cpp spec, or null.
  const char *cpp_spec;
  bool combinable;
};

// ---- Process-wide state of the specs -------------------------------------
// Built at the spec set-up; changed by spec files and the link step; lives
// until exit.
//
// named_spec_list: the named specs, newest user specs first, then the 45
//   built-in ones in their order; null until first built.
// link_command_spec: the link command (not a named spec).
// compiler_rules / compiler_rule_count: the heap copy of the compiler table
//   (with spec-file rows appended) and an all-null end row; null until
//   install_compiler_rules.
extern named_spec *named_spec_list;
extern const char *link_command_spec;
extern compiler_rule *compiler_rules;
extern int compiler_rule_count;

// ---- Named specs and the compiler table ----------------------------------

// Links the built-in named specs into named_spec_list when it is empty.
void build_named_spec_list ();
// The spec of that name, or null.
named_spec *find_named_spec (const char *name, size_t length);
// Sets spec NAME to TEXT (or appends it: "+ ..."), creating it when new.
void assign_named_spec (const char *name, const char *text, bool user);
// Replaces the text of the built-in spec whose slot is SLOT.
void set_static_spec (const char **slot, const char *text, bool owned);
// The -dumpspecs listing on STREAM: every named spec, then the link
// command; builds the list first when needed ("Using built-in specs."
// under -v).
void dump_specs (FILE *stream);
// Copies the built-in compiler table to the heap.
void install_compiler_rules ();
// The compiler rule for an input NAME of LENGTH with -x LANGUAGE (or null),
// or null when the input goes to the linker.
const compiler_rule *find_compiler_rule (const char *name, size_t length,
                                         const char *language);

// ---- Spec files ------------------------------------------------------------

// Reads FILENAME and applies its entries and directives.  MAIN_FILE: the
// main specs file, where no directives are read.  USER: the texts come from
// a -specs= file (and so do those of the files it includes).
void load_spec_file (const char *filename, bool main_file, bool user);
// The position of the next entry or directive of a spec file at or after P.
const char *skip_spec_whitespace (const char *p);

// ---- Spec functions ----------------------------------------------------------

struct spec_function_entry
{
  const char *name;
  const char *(*handler) (int argc, const char **argv);
};

// The spec functions, then an entry with a null name.
extern const spec_function_entry spec_function_table[];
const spec_function_entry *find_spec_function (const char *name);

// TEXT with a backslash before every character active between arguments
// (blank, tab, newline, '|', '%', backslash), so that it stays one argument
// when expanded again; the empty text as the empty-argument escape when
// EMPTY_ESCAPE.  Allocated.
char *quote_spec_argument (const char *text, bool empty_escape);

// strverscmp of two version texts of decimal numbers separated by dots;
// any other text is fatal.
int compare_version_strings (const char *v1, const char *v2);

// ---- The interpreter ---------------------------------------------------------

// A search-path walk that emits one directory option per prefix.
struct path_option_info
{
  const char *option;
  const char *append;
  size_t append_length;
  bool omit_relative;
  bool separate_options;
  bool realpaths;
};

// One temporary name made for a suffix.
struct temp_name_association
{
  char *suffix;
  int suffix_length;
  int unique;
  char *file_name;
  int file_name_length;
  temp_name_association *next;
};

// ---- Process-wide state of the interpreter -------------------------------
// Lives until exit; expand_spec resets the per-expansion part.
//
// argument_buffer: the words of the command set being built; a word "|"
//   separates the commands of a pipeline.
// response_file_arguments: the words collected for a child's response file.
// spec_function_depth: spec-function calls under evaluation.
// temporary_name: the name the last temporary-file escape produced.
// temp_name_associations: every temporary name made, newest first.
extern vec<const char *> argument_buffer;
extern vec<const char *> response_file_arguments;
extern int spec_function_depth;
extern const char *temporary_name;
extern temp_name_association *temp_name_associations;

// ---- Process-wide state of the current input and the outputs -------------
// Set by set_input and the per-input loop; read by the escapes.
//
// current_input_name / input_filename_length: the input being compiled.
// input_basename: its part after the last '/'; basename_length stops
//   before its suffix, suffixed_basename_length is its whole length.
// input_suffix: the suffix without its dot, or "".
// current_input_index / current_compiler: the input's position and rule.
// outfiles: one output (linker input) per input, then
//   lang_specific_extra_outfiles more slots; null when none.
// inputs_combined: one compiler run takes every input of the rule.
// debug_check_files: the dump names of the two -fcompare-debug runs.
// sysroot_headers_suffix: the headers suffix of the system root, or null.
extern const char *current_input_name;
extern size_t input_filename_length;
extern const char *input_basename;
extern size_t basename_length;
extern size_t suffixed_basename_length;
extern const char *input_suffix;
extern int current_input_index;
extern const compiler_rule *current_compiler;
extern const char **outfiles;
extern int lang_specific_extra_outfiles;
extern bool inputs_combined;
extern const char *debug_check_files[2];
extern const char *sysroot_headers_suffix;

// Makes NAME the current input.
void set_input (const char *name);
// Frees every text the interpreter made and empties its state, for a
// fresh start of the driver state.
void reset_spec_interpreter ();

// Expands SPEC (recursively for %( and the fixed escapes).  LITERAL: every
// character is ordinary.  SOFT_MATCH: what %* gives, or null.  0 on success.
int do_spec_1 (const char *spec, int literal, const char *soft_match);
// Starts a fresh expansion of SPEC and finishes its last argument.
int expand_spec (const char *spec, const char *soft_match);
// expand_spec, then the pending commands.
int run_spec (const char *spec);
// Runs what is left in argument_buffer; 0 on success.
int run_pending_commands ();
// Runs the command set in argument_buffer; 0 or -1.
int execute ();
void close_response_file ();
// Each option of OPTIONS as one argument.
void emit_option_list (const vec<char *> &options);
// The walk callback of %I, %D and %P; DATA is a path_option_info.
void *emit_path_option (char *directory, void *data);

// ---- Per-input compilation and the link step --------------------------------
// The working steps of the driver's run; the driver's methods of the same
// names call these with its link_only_inputs flags.

// A switch table of one -fcompare-debug compilation.
struct switch_table_state
{
  switch_record *table;
  int count;
  int size;
};

// The switches of the first and the second -fcompare-debug compilation;
// built by the spec set-up (a null table: the second run keeps the
// current switches).
extern switch_table_state first_run_switches;
extern switch_table_state second_run_switches;

// Chooses every input's rule; allocates outfiles and *LINK_ONLY_INPUTS.
// True when the run must end now.
bool prepare_input_files (char **link_only_inputs);
// Runs the rule of every input in order.
void compile_input_files (char *link_only_inputs);
// Runs the link command once for all outputs; PROGRAM is the driver as
// invoked.
void run_link_step (const char *program, char *link_only_inputs);
// Cleans MAKEFLAGS of a jobserver the children could not use.
void detect_jobserver ();

// ---- Conditional sections and switches --------------------------------------

// Evaluates the section after "%{" at P; the position after its "}", or
// null when an expansion inside failed.
const char *expand_braces (const char *p);
// Whether switch I is live; PREFIX_LENGTH is -1 for an exact match.
bool switch_is_live (int i, int prefix_length);
// Emits switch I (without its text when OMIT_FIRST_WORD).
void emit_switch (int i, bool omit_first_word);
// Validates the switches the condition at P names; the scan's end.
const char *mark_switches_valid (const char *p, bool user_spec, bool braced);
// The same for every condition of a whole spec TEXT, the text of SPEC when
// it is a named spec.
void mark_spec_switches_valid (const char *text, bool user_spec,
                               const named_spec *spec = nullptr);

#endif
