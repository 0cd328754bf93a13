// The compiler driver.  Until the driver stands, zaf demonstrates the
// utility library: it prints its arguments after response-file expansion.

#include "utility/libvarda.h"

#include <cstdio>

int
main (int argc, char **argv)
{
  const char *progname = argv[0];
  for (const char *p = argv[0]; *p; ++p)
    if (*p == '/')
      progname = p + 1;
  xmalloc_set_program_name (progname);
  expandargv (&argc, &argv);
  for (int i = 1; i < argc; ++i)
    printf ("%s\n", argv[i]);
  return 0;
}
