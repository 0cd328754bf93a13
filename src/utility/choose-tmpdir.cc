// The directory for temporary files, chosen once per process from the
// environment and the usual fixed places.

#include "utility/libvarda.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

char *libvarda_tmpdir;

// A candidate must be a directory we can read, write and search.
static bool
usable_tmpdir (const char *dir)
{
  struct stat st;
  return dir && access (dir, R_OK | W_OK | X_OK) == 0
         && stat (dir, &st) == 0 && S_ISDIR (st.st_mode);
}

const char *
choose_tmpdir (void)
{
  if (libvarda_tmpdir)
    return libvarda_tmpdir;

  static const char *const variables[] = { "TMPDIR", "TMP", "TEMP" };
  static const char *const fixed[] = { "/tmp", "/var/tmp" };
  const char *base = nullptr;
  for (const char *name : variables)
    if (!base && usable_tmpdir (getenv (name)))
      base = getenv (name);
  for (const char *dir : fixed)
    if (!base && usable_tmpdir (dir))
      base = dir;
  // The current directory is the last resort and is taken untested.
  if (!base)
    base = ".";

  // Always add the slash, so callers can append a file name directly.
  size_t len = strlen (base);
  char *dir = static_cast<char *> (xmalloc (len + 2));
  memcpy (dir, base, len);
  dir[len] = '/';
  dir[len + 1] = '\0';
  libvarda_tmpdir = dir;
  return dir;
}
