// The dependency record of a preprocessing run: the targets, the files the
// output depends on and, for C++ modules, the module a unit provides and
// the ones it imports; written as Make rules or as a P1689R5 module
// dependency description, and saved and restored in a small binary form
// (so a precompiled header can carry the dependencies of its headers).
//
// Every name added is a private copy, normalised by the search prefixes
// (and leading "./") when it is added.

#ifndef ZAF_DORIZE_MKDEPS_H
#define ZAF_DORIZE_MKDEPS_H

#include <cstdio>

struct cpp_reader;
struct mkdeps;

// A new, empty record; deps_free releases it (a null record is ignored).
mkdeps *deps_init ();
void deps_free (mkdeps *deps);

// Adds a Make target.  Unquoted targets are written as given and stay
// ahead of every quoted one.
void deps_add_rule_target (mkdeps *deps, const char *name, bool quote);
// Before the first target only: "-" for the empty SOURCE (standard
// input), else SOURCE's file name with its extension replaced by ".o".
void deps_add_default_target (mkdeps *deps, const char *source);
// PRIMARY: NAME becomes the primary output, the previous one (if any)
// joins the other outputs; else NAME is one more other output.
void deps_add_output_target (mkdeps *deps, const char *name, bool primary);
// NAME must not be empty.
void deps_add_dep (mkdeps *deps, const char *name);
// TEXT is a ':'-separated list of directory prefixes to remove from the
// names added from now on; the later a prefix is added, the earlier it is
// tried.
void deps_add_search_prefixes (mkdeps *deps, const char *text);
// Once per record.
void deps_add_module_target (mkdeps *deps, const char *module,
                             const char *interface_file, bool header_unit,
                             bool exported);
void deps_add_imported_module (mkdeps *deps, const char *module);

// Writes the Make rules of READER's record (nothing when it has none),
// wrapping lines past COLMAX columns (0: no wrapping; a limit below 34
// counts as 34).  The reader's options say whether phony rules for the
// prerequisites and module rules are written.  A name with a newline or a
// carriage return, which no rule can hold, is an error: nothing is
// written and the result is false.  Stream errors are the caller's to
// check.
bool deps_write (cpp_reader *reader, FILE *fp, unsigned int colmax);
// Writes the P1689R5 description of DEPS.
void deps_write_p1689r5 (const mkdeps *deps, FILE *fp);

// The dependencies of DEPS in the binary form; 0, or -1 after a short
// write.
int deps_write_binary (const mkdeps *deps, FILE *fp);
// Reads one binary form.  With SELF, each dependency that is not SELF is
// added to DEPS; without, the dependencies are read and dropped.  0, or -1
// when the form is truncated or holds an empty name; the dependencies read
// before that stay added.
int deps_read_binary (mkdeps *deps, FILE *fp, const char *self);

#endif
