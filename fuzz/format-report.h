// A diagnostic callback for the preprocessor's fuzz targets: it formats
// every report, so that each argument is read as its format says, and
// prints nothing.  The formatting serves the unit tests' recorded reports
// too.

#ifndef ZAF_FUZZ_FORMAT_REPORT_H
#define ZAF_FUZZ_FORMAT_REPORT_H

#include "dorize/errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// MSGID formatted with AP into TEXT of SIZE bytes, the diagnostics' own
// directives made plain for printf first: %< and %> are quotes, %' an
// apostrophe, and %q before a conversion puts it in quotes (printf reads
// q as the length of a long long, so "%qs" took a name for a wide string
// and read past its end up to four zero bytes).  What vsnprintf gives.
inline int
format_report_text (char *text, size_t size, const char *msgid, va_list ap)
{
  char plain[1024];
  size_t n = 0;
  for (const char *p = msgid; *p && n + 5 < sizeof plain; p++)
    {
      plain[n++] = *p;
      if (*p != '%' || !p[1])
        continue;
      p++;
      if (*p == '<' || *p == '>' || *p == '\'')
        plain[n - 1] = '\'';
      else if (*p == 'q' && p[1])
        {
          plain[n - 1] = '\'';
          plain[n++] = '%';
          plain[n++] = *++p;
          plain[n++] = '\'';
        }
      else
        plain[n++] = *p;
    }
  plain[n] = '\0';
  return vsnprintf (text, size, plain, ap);
}

inline bool
format_report (cpp_reader *, cpp_diagnostic_level, cpp_warning_reason,
               rich_location *, const char *msgid, va_list *ap)
{
  char text[1024];
  va_list copy;
  va_copy (copy, *ap);
  // A format that printf cannot take fails here, not at random.
  if (format_report_text (text, sizeof text, msgid, copy) < 0)
    abort ();
  va_end (copy);
  return true;
}

#endif
