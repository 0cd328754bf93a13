// The spec interpreter: expands a spec text into the argument vectors of
// the commands to run, with the escapes for file names, temporary files,
// option lists, named specs and spec-function calls, and hands each
// finished command set to the executor.

#ifndef ZAF_ZAF_SPEC_H
#define ZAF_ZAF_SPEC_H

#include "vec.h"

#include <cstddef>

struct named_spec;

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
void close_response_file ();
// Each option of OPTIONS as one argument.
void emit_option_list (const vec<char *> &options);
// The walk callback of %I, %D and %P; DATA is a path_option_info.
void *emit_path_option (char *directory, void *data);

// ---- Shared by the files of the spec language -----------------------------

// How deep specs and spec files may nest.
extern const int spec_nesting_limit;
// Nesting of spec expansion and switch validation, and of spec files.
extern int spec_depth;
extern int spec_file_depth;
// The innermost named spec being expanded or checked, for the message.
extern const named_spec *spec_in_hand;
// Enters one more level of nesting; the caller leaves it with --spec_depth.
void enter_spec_level ();
// TEXT (allocated) kept reachable for the rest of the run.
const char *keep_text (char *text);
// What replaces the suffix of the switch arguments emit_switch writes.
extern char *suffix_substitution;
// The call "%:NAME(ARGS)" whose name starts at P; the position after its
// ")", or null when expanding its result failed.  *MATCHED (when given)
// says whether the function returned a text.
const char *call_spec_function (const char *p, bool *matched,
                                const char *soft_match);

#endif
