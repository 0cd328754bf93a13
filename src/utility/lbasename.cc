// The last component of a path, for this host's slash-separated paths and
// for drive-letter paths.

#include "utility/libvarda.h"

#include "utility/safe-ctype.h"

const char *
unix_lbasename (const char *name)
{
  const char *base = name;
  for (; *name; ++name)
    if (*name == '/')
      base = name + 1;
  return base;
}

const char *
dos_lbasename (const char *name)
{
  if (ISALPHA (name[0]) && name[1] == ':')
    name += 2;
  const char *base = name;
  for (; *name; ++name)
    if (*name == '/' || *name == '\\')
      base = name + 1;
  return base;
}

const char *
lbasename (const char *name)
{
  return unix_lbasename (name);
}
