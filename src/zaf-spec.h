// The spec interpreter: expands a spec text into the argument vectors of
// the commands to run, with the escapes for file names, temporary files,
// option lists, named specs and spec-function calls, and hands each
// finished command set to the executor.

#ifndef ZAF_ZAF_SPEC_H
#define ZAF_ZAF_SPEC_H

#include "vec.h"
#include "xobstack.h"

#include <cstddef>
#include <sys/types.h>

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

// Begins the spec obstack unless it was begun: the driver's initialisation
// does it, and expansion does it for callers that never ran that.
void ensure_spec_obstack ();
// The length of the base name BASE without its suffix (the part from its
// last dot, unless that dot begins it).
size_t basename_stem_length (const char *base);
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

// ---- The working state of the spec language ------------------------------
// One record, shared by the files of the spec language and emptied by
// reset_spec_interpreter; it lives until exit.

// No real spec nests anywhere near this deep: a spec that reaches itself,
// or a file that includes itself, would otherwise recurse until the stack
// runs out.
constexpr int spec_nesting_limit = 200;

// The argument being built, with what applies to it when it is finished:
// what a spec-function call saves around the expansion of its arguments.
struct spec_argument_state
{
  // Characters (perhaps none, for an empty argument) were collected and
  // the argument is not finished yet.
  int argument_open;
  // The next finished argument names a file removed at exit (%d and the
  // temporary names).
  bool delete_mark;
  // The next finished argument is the current input's output, removed on
  // failure (%w).
  int output_mark;
  // The next finished argument is looked up in the start-file prefixes (%s).
  int library_mark;
  // The next finished argument is a linker script looked up there (%T).
  int linker_script_mark;
  // What replaces the suffix of the switch arguments emit_switch writes
  // (%.), or null; owned.  Blanks and newlines leave it.
  char *suffix_substitution;
};

// A replaced spec text that a walk under way still reads, and the index
// of the outermost such walk: the text goes when that walk ends.
struct held_spec_text
{
  char *text;
  unsigned walk;
};

struct spec_interpreter_state
{
  // The argument being built grows here; finished arguments stay for the
  // whole run.  Begun at the first expansion.
  xobstack spec_obstack;
  // The argument being built and its marks.
  spec_argument_state argument;
  // Finished arguments go to response_file_arguments instead of
  // argument_buffer (inside %@{...} and the response-file forms of %i, %o).
  bool response_file_open;
  // The response files named under -save-temps so far: the N of
  // BASE.args.N.
  int response_file_count;
  // Levels of spec expansion and switch validation, and of spec files,
  // under way; each stops at spec_nesting_limit.
  int spec_depth;
  int spec_file_depth;
  // The innermost named spec being expanded or checked, for the message.
  const named_spec *spec_in_hand;
  // A text of a user spec file, or the user's own spec text that a
  // function returns (the options of -fcompare-debug=), is being
  // expanded, itself or through what it calls: what the built-in specs
  // never do is then the user's error.
  bool user_text;
  // The innermost spec-function call under way (its name), and whether
  // the text it returned is being expanded: a command that ends there
  // names the function.
  const char *function_in_hand;
  bool function_result_in_hand;
  // Texts made for the rest of the run (spec-function results, looked-up
  // names); owned.
  vec<char *> kept_texts;
  // Where each walk of a spec text under way began, outermost first, and
  // the replaced texts that those walks still read; owned.
  vec<const char *> walk_starts;
  vec<held_spec_text> held_texts;
  // The seed the first -fcompare-debug compilation of an input gave
  // -frandom-seed=, for the second; owned, null between inputs.
  char *random_seed;
};

extern spec_interpreter_state spec_state;

// Enters one more level of nesting; the caller leaves it with
// --spec_state.spec_depth.
void enter_spec_level ();
// TEXT (allocated) kept reachable for the rest of the run.
const char *keep_text (char *text);
// Frees TEXT, a spec text that was replaced, or, while a walk under way
// reads it, once that walk ends.
void release_spec_text (const char *text);
// The call "%:NAME(ARGS)" whose name starts at P; the position after its
// ")", or null when expanding its result failed.  *MATCHED (when given)
// says whether the function returned a text.
const char *call_spec_function (const char *p, bool *matched,
                                const char *soft_match);

#endif
