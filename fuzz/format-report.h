// A diagnostic callback for the preprocessor's fuzz targets: it formats
// every report, so that each argument is read as its format says, and
// prints nothing.

#ifndef ZAF_FUZZ_FORMAT_REPORT_H
#define ZAF_FUZZ_FORMAT_REPORT_H

#include "dorize/errors.h"

#include <cstdarg>
#include <cstdio>

inline bool
format_report (cpp_reader *, cpp_diagnostic_level, cpp_warning_reason,
               rich_location *, const char *msgid, va_list *ap)
{
  char text[1024];
  va_list copy;
  va_copy (copy, *ap);
  vsnprintf (text, sizeof text, msgid, copy);
  va_end (copy);
  return true;
}

#endif
