// Message translation: the locale and catalog set-up, the quote marks of
// quoted text, and the display width of translated text.

#ifndef ZAF_INTL_H
#define ZAF_INTL_H

#include <cstddef>
#include <libintl.h>

// Translates a message of the program's own domain.
#define _(msgid) gettext (msgid)
// Marks a message for translation where it is defined, not used.
#define N_(msgid) msgid
// A message given to a function that translates it itself.
#define G_(msgid) msgid

// Process-wide, set once by zaf_init_libintl and read by the pretty
// printer: the quote marks around quoted text, whether the locale's
// character set is UTF-8, and its name as the C library reports it.
extern const char *open_quote;
extern const char *close_quote;
extern bool locale_utf8;
extern const char *locale_encoding;

// The directory the "zaf" catalog is bound to; defaults to the build's
// configured locale directory.  Set before zaf_init_libintl to use another.
extern const char *zaf_locale_directory;

// Sets the character type and message language from the environment,
// opens the catalog and chooses the quote marks.
void zaf_init_libintl ();

// Terminal columns taken by TEXT in the locale's multibyte encoding; its
// byte length when it is not valid there.
size_t zaf_gettext_width (const char *text);

// A new string of as many spaces as TEXT is wide; the caller frees it.
char *spaces_of_width (const char *text);

#endif
