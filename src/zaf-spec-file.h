// Spec files: the reader of their entries and directives, and the
// operations on the named specs that the entries perform.

#ifndef ZAF_ZAF_SPEC_FILE_H
#define ZAF_ZAF_SPEC_FILE_H

// Reads FILENAME and applies its entries and directives.  MAIN_FILE: the
// main specs file, where no directives are read.  USER: the texts come from
// a -specs= file (and so do those of the files it includes).
void load_spec_file (const char *filename, bool main_file, bool user);
// The position of the next entry or directive of a spec file at or after P.
const char *skip_spec_whitespace (const char *p);

// Sets spec NAME to TEXT (or appends it: "+ ..."), creating it when new.
void assign_named_spec (const char *name, const char *text, bool user);
// Replaces the text of the built-in spec whose slot is SLOT.
void set_static_spec (const char **slot, const char *text, bool owned);

#endif
