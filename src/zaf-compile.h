// The working steps of the driver's run: the compiler rule of every input,
// the compilation of each input (with the second compilation and the dump
// comparison of -fcompare-debug), and the link step.  The driver's methods
// of the same names call these with its link_only_inputs flags.

#ifndef ZAF_ZAF_COMPILE_H
#define ZAF_ZAF_COMPILE_H

#include <cstddef>

struct compiler_rule;
struct switch_record;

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
// Frees outfiles and the dump names and forgets the current input; the
// switch tables of -fcompare-debug are the caller's.
void reset_compile_state ();
// Cleans MAKEFLAGS of a jobserver the children could not use.
void detect_jobserver ();

#endif
