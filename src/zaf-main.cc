// The entry point of zaf: the driver object does the whole run.

#include "zaf.h"

int
main (int argc, char **argv)
{
  driver d (false, false);
  return d.main (argc, argv);
}
