// The spec functions that "%:NAME(ARGS)" calls, and the quoting their
// results share.

#ifndef ZAF_ZAF_SPEC_FUNCTIONS_H
#define ZAF_ZAF_SPEC_FUNCTIONS_H

struct spec_function_entry
{
  const char *name;
  const char *(*handler) (int argc, const char **argv);
};

// The spec functions, then an entry with a null name.
extern const spec_function_entry spec_function_table[];
const spec_function_entry *find_spec_function (const char *name);
// What ENTRY returns holds spec text the user gave (the options of
// -fcompare-debug=, from the command line or the environment), checked
// as the user's text when expanded.
bool returns_user_text (const spec_function_entry *entry);

// TEXT with a backslash before every character active between arguments
// (blank, tab, newline, '|', '%', backslash), so that it stays one argument
// when expanded again; the empty text as the empty-argument escape when
// EMPTY_ESCAPE.  Allocated.
char *quote_spec_argument (const char *text, bool empty_escape);

// strverscmp of two version texts of decimal numbers separated by dots;
// any other text is fatal.
int compare_version_strings (const char *v1, const char *v2);

#endif
