// Streams without per-call locking.  The system has one thread, so the
// stream functions need not lock; the platform's __fsetlocking hands the
// locking to the caller, who never locks.

#include "utility/libvarda.h"

#include <stdio_ext.h>

void
unlock_stream (FILE *fp)
{
  if (fp)
    __fsetlocking (fp, FSETLOCKING_BYCALLER);
}

void
unlock_std_streams (void)
{
  unlock_stream (stdin);
  unlock_stream (stdout);
  unlock_stream (stderr);
}

FILE *
fopen_unlocked (const char *path, const char *mode)
{
  FILE *fp = fopen (path, mode);
  unlock_stream (fp);
  return fp;
}

FILE *
fdopen_unlocked (int fd, const char *mode)
{
  FILE *fp = fdopen (fd, mode);
  unlock_stream (fp);
  return fp;
}

FILE *
freopen_unlocked (const char *path, const char *mode, FILE *stream)
{
  FILE *fp = freopen (path, mode, stream);
  unlock_stream (fp);
  return fp;
}
