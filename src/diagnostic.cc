// The diagnostic context and its entry points.  For now only the report
// of a failed internal check, in the form used before the context exists.

#include "diagnostic-core.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Drops the leading "../" components of FILE and the directory prefix it
// shares with this file, so reports name paths relative to the source tree.
static const char *
trim_source_path (const char *file)
{
  while (strncmp (file, "../", 3) == 0)
    file += 3;
  const char *self = __FILE__;
  const char *slash = strrchr (self, '/');
  size_t prefix = slash ? static_cast<size_t> (slash - self) + 1 : 0;
  if (prefix && strncmp (file, self, prefix) == 0)
    file += prefix;
  return file;
}

void
fancy_abort (const char *file, int line, const char *function)
{
  fprintf (stderr, "internal compiler error: in %s, at %s:%d\n", function,
           trim_source_path (file), line);
  abort ();
}
