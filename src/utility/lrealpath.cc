// The canonical form of a path, falling back to the path itself.

#include "utility/libvarda.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// realpath writes at most PATH_MAX bytes into a caller's buffer.
static_assert (PATH_MAX <= 4096, "lrealpath's buffer is too small");

char *
lrealpath (const char *filename)
{
  char buf[4096];
  const char *rp = realpath (filename, buf);
  if (!rp)
    rp = filename;
  // Plain strdup: callers treat null as exhausted memory.
  return strdup (rp);
}
