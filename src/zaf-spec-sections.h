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
// Validates the switches the condition at P names; the scan's end.
const char *mark_switches_valid (const char *p, bool user_spec, bool braced);
// The same for every condition of a whole spec TEXT, the text of SPEC when
// it is a named spec.
void mark_spec_switches_valid (const char *text, bool user_spec,
                               const named_spec *spec = nullptr);

#endif
