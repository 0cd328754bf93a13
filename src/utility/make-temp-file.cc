// Creation of uniquely named, empty temporary files.  The files are never
// removed here: whoever asks for one records it for removal.

#include "utility/libvarda.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static const char template_chars[] = "XXXXXX";

char *
make_temp_file_with_prefix (const char *prefix, const char *suffix)
{
  const char *dir = choose_tmpdir ();
  if (!prefix)
    prefix = "cc";
  if (!suffix)
    suffix = "";

  size_t dir_len = strlen (dir);
  size_t prefix_len = strlen (prefix);
  size_t x_len = sizeof template_chars - 1;
  size_t suffix_len = strlen (suffix);
  char *name = static_cast<char *> (
    xmalloc (dir_len + prefix_len + x_len + suffix_len + 1));
  char *p = name;
  memcpy (p, dir, dir_len);
  p += dir_len;
  memcpy (p, prefix, prefix_len);
  p += prefix_len;
  memcpy (p, template_chars, x_len);
  p += x_len;
  memcpy (p, suffix, suffix_len + 1);

  int fd = mkstemps (name, static_cast<int> (suffix_len));
  if (fd == -1)
    {
      int saved = errno;
      fprintf (stderr, "Cannot create temporary file in %s: %s\n", dir,
               strerror (saved));
      abort ();
    }
  // A file that cannot even be closed is not one we can hand out.
  if (close (fd) != 0)
    abort ();
  return name;
}

char *
make_temp_file (const char *suffix)
{
  return make_temp_file_with_prefix (nullptr, suffix);
}
