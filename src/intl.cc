// Locale and message-catalog set-up, the choice of quote marks, and the
// width of translated text.

#include "intl.h"

#include "utility/libvarda.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <langinfo.h>
#include <strings.h>

#ifndef ZAF_LOCALEDIR
#define ZAF_LOCALEDIR "/usr/lib/share/locale"
#endif

const char *open_quote = "'";
const char *close_quote = "'";
bool locale_utf8 = false;
const char *locale_encoding = nullptr;
const char *zaf_locale_directory = ZAF_LOCALEDIR;

void
zaf_init_libintl ()
{
  setlocale (LC_CTYPE, "");
  setlocale (LC_MESSAGES, "");

  bindtextdomain ("zaf", zaf_locale_directory);
  textdomain ("zaf");

  // Translators choose the quote marks by translating these two messages.
  open_quote = _("`");
  close_quote = _("'");

  locale_encoding = nl_langinfo (CODESET);
  if (locale_encoding
      && (strcasecmp (locale_encoding, "utf-8") == 0
          || strcasecmp (locale_encoding, "utf8") == 0))
    locale_utf8 = true;

  if (strcmp (open_quote, "`") == 0 && strcmp (close_quote, "'") == 0)
    {
      open_quote = "'";
      if (locale_utf8)
        {
          open_quote = "\xe2\x80\x98";
          close_quote = "\xe2\x80\x99";
        }
    }
}

size_t
zaf_gettext_width (const char *text)
{
  size_t n = mbstowcs (nullptr, text, 0);
  if (n == static_cast<size_t> (-1) || n == 0)
    return n == 0 ? 0 : strlen (text);
  wchar_t *wide = static_cast<wchar_t *> (xmalloc ((n + 1) * sizeof (wchar_t)));
  mbstowcs (wide, text, n + 1);
  int width = wcswidth (wide, n);
  free (wide);
  // A character the locale cannot display: count one column per byte.
  return width < 0 ? strlen (text) : static_cast<size_t> (width);
}

char *
spaces_of_width (const char *text)
{
  size_t width = zaf_gettext_width (text);
  char *spaces = static_cast<char *> (xmalloc (width + 1));
  memset (spaces, ' ', width);
  spaces[width] = '\0';
  return spaces;
}
