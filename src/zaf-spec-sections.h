// Conditional spec sections ("%{...}") and the matching of switches they
// test, with the validation of the switches a spec text names.

#ifndef ZAF_ZAF_SPEC_SECTIONS_H
#define ZAF_ZAF_SPEC_SECTIONS_H

struct named_spec;

// Evaluates the section after "%{" at P; the position after its "}", or
// null when an expansion inside failed.
const char *expand_braces (const char *p);
// Whether switch I is live; PREFIX_LENGTH is -1 for an exact match.
bool switch_is_live (int i, int prefix_length);
// Emits switch I (without its text when OMIT_FIRST_WORD).
void emit_switch (int i, bool omit_first_word);
// Validates the switches the conditions of a spec TEXT name (any switch
// for a USER_SPEC, else known ones); SPEC is the named spec of TEXT, if
// any, for the nesting error.
void mark_spec_switches_valid (const char *text, bool user_spec,
                               const named_spec *spec = nullptr);
// The same for every compiler rule, named spec and the link command.
void validate_spec_switches ();

#endif
