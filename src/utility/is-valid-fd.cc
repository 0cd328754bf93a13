// Whether a file descriptor is open.

#include "utility/libvarda.h"

#include <fcntl.h>

int
is_valid_fd (int fd)
{
  return fcntl (fd, F_GETFD) >= 0;
}
