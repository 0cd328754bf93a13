// Comparison, equality and hashing of file names.

#include "utility/filenames.h"

#include "utility/libvarda.h"
#include "utility/safe-ctype.h"

#include <cstdlib>
#include <cstring>

// Compares, hashes and tests file names; filename_eq rests on filename_cmp, and
// canonical_filename_eq hands filename_eq the lrealpath forms.
int
filename_cmp (const char *s1, const char *s2)
{
  return strcmp (s1, s2);
}

int
filename_ncmp (const char *s1, const char *s2, size_t n)
{
  return strncmp (s1, s2, n);
}

unsigned int
filename_hash (const void *s)
{
  const unsigned char *p = static_cast<const unsigned char *> (s);
  unsigned int h = 0;
  for (unsigned int c; (c = *p) != 0; ++p)
    {
      if (c == '\\')
        c = '/';
      // The byte was read as unsigned, so even non-ASCII characters give a table index from 1 to
      // 255.
      h = h * 67 + _sch_tolower[c] - 113;
    }
  return h;
}

int
filename_eq (const void *s1, const void *s2)
{
  return filename_cmp (static_cast<const char *> (s1),
                       static_cast<const char *> (s2)) == 0;
}

int
canonical_filename_eq (const char *a, const char *b)
{
  char *ca = lrealpath (a);
  char *cb = lrealpath (b);
  int result = filename_eq (ca, cb);
  // Both canonical strings are owned here and are freed only after the comparison.
  free (ca);
  free (cb);
  return result;
}
