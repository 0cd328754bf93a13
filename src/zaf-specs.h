// The driver's named specs and its compiler table: the records, the list
// of named specs built from the generated built-in texts, the choice of an
// input's compiler rule, and the -dumpspecs listing.

#ifndef ZAF_ZAF_SPECS_H
#define ZAF_ZAF_SPECS_H

#include <cstddef>
#include <cstdio>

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
  // The row came from a user spec file: its text is the user's.
  bool user_defined;
};

// ---- Process-wide state of the specs -------------------------------------
// Built at the spec set-up; changed by spec files and the link step; lives
// until exit.
//
// named_spec_list: the named specs, newest user specs first, then the 45
//   built-in ones in their order; null until first built.
// link_command_spec: the link command (not a named spec).
// compiler_rules / compiler_rule_count: the compiler table, a null-ended
//   array of rows: the heap copy of the built-in rows (one block, the first
//   entry its start), then the spec-file rows, each allocated alone, so a
//   row stays where it is while the table grows (a spec function may read
//   a spec file while a rule runs); null until install_compiler_rules.
extern named_spec *named_spec_list;
extern const char *link_command_spec;
// The link command came from a user spec file; cleared wherever the
// built-in one is installed.
extern bool link_command_user_defined;
extern compiler_rule **compiler_rules;
extern int compiler_rule_count;

// Links the built-in named specs into named_spec_list when it is empty.
void build_named_spec_list ();
// The spec of that name, or null.
named_spec *find_named_spec (const char *name, size_t length);
// The -dumpspecs listing on STREAM: every named spec, then the link
// command; builds the list first when needed ("Using built-in specs."
// under -v).
void dump_specs (FILE *stream);
// Copies the built-in compiler table to the heap.
void install_compiler_rules ();
// Appends a row for SUFFIX with SPEC (both kept) to the compiler table;
// USER: the row comes from a user spec file.
void append_compiler_rule (const char *suffix, const char *spec, bool user);
// Frees the specs that spec files defined and the texts allocated for
// built-in ones; every built-in spec takes back its initial text and the
// list is empty again.
void reset_named_specs ();
// Frees the compiler table, with the texts of the rows spec files added.
void free_compiler_rules ();
// The compiler rule for an input NAME of LENGTH with -x LANGUAGE (or null),
// or null when the input goes to the linker.
const compiler_rule *find_compiler_rule (const char *name, size_t length,
                                         const char *language);

#endif
