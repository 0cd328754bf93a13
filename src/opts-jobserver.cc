// The jobserver client.  Make announces its jobserver in MAKEFLAGS with a
// "--jobserver-auth=" word naming either a pair of inherited pipe
// descriptors ("R,W") or a named pipe ("fifo:PATH").  Make closes the
// descriptors for rules that are not marked as recursive while still
// naming them in MAKEFLAGS, so the numbers are checked before they are
// trusted: a number may name a closed descriptor or an unrelated file.

#include "opts-jobserver.h"

#include "diagnostic-core.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char AUTH_OPTION[] = "--jobserver-auth=";
const char FIFO_PREFIX[] = "fifo:";

// The last occurrence of NEEDLE in HAYSTACK, or null.
const char *
last_occurrence (const char *haystack, const char *needle)
{
  const char *last = nullptr;
  for (const char *p = strstr (haystack, needle); p;
       p = strstr (p + 1, needle))
    last = p;
  return last;
}

} // namespace

bool
jobserver_parse_int (const char **p, int *value)
{
  const char *s = *p;
  while (ISSPACE (*s))
    ++s;
  bool negative = false;
  if (*s == '+' || *s == '-')
    negative = *s++ == '-';
  if (!ISDIGIT (*s))
    return false;
  // Accumulate as a negative number, which reaches INT_MIN.
  int n = 0;
  for (; ISDIGIT (*s); ++s)
    {
      int digit = *s - '0';
      if (n < (INT_MIN + digit) / 10)
        return false;
      n = n * 10 - digit;
    }
  if (!negative)
    {
      if (n == INT_MIN)
        return false;
      n = -n;
    }
  *value = n;
  *p = s;
  return true;
}

bool
jobserver_fd_usable (int fd, bool want_write)
{
  if (fd <= 0 || !is_valid_fd (fd))
    return false;
  struct stat st;
  if (fstat (fd, &st) != 0 || !S_ISFIFO (st.st_mode))
    return false;
  int flags = fcntl (fd, F_GETFL);
  if (flags < 0)
    return false;
  int mode = flags & O_ACCMODE;
  return mode == O_RDWR || mode == (want_write ? O_WRONLY : O_RDONLY);
}

jobserver_info::jobserver_info ()
  : failure_reason (xstrdup ("")), makeflags_without_auth (xstrdup ("")),
    read_fd (-1), write_fd (-1), fifo_path (xstrdup ("")), fifo_fd (-1),
    usable (false), opened (false)
{
  const char *reason = nullptr;
  const char *makeflags = getenv ("MAKEFLAGS");
  const char *auth = makeflags ? last_occurrence (makeflags, AUTH_OPTION)
                               : nullptr;
  if (!makeflags)
    reason = "%<MAKEFLAGS%> environment variable is unset";
  else if (!auth)
    reason = "%<--jobserver-auth=%> is not present in %<MAKEFLAGS%>";
  else
    {
      const char *value = auth + strlen (AUTH_OPTION);
      int rfd, wfd;
      const char *p = value;
      if (strncmp (value, FIFO_PREFIX, strlen (FIFO_PREFIX)) == 0)
        {
          const char *path = value + strlen (FIFO_PREFIX);
          const char *end = strchr (path, ' ');
          free (fifo_path);
          fifo_path = end ? xstrndup (path, static_cast<size_t> (end - path))
                          : xstrdup (path);
          usable = true;
        }
      else if (jobserver_parse_int (&p, &rfd) && *p++ == ','
               && jobserver_parse_int (&p, &wfd)
               && jobserver_fd_usable (rfd, false)
               && jobserver_fd_usable (wfd, true))
        {
          read_fd = rfd;
          write_fd = wfd;
          usable = true;
        }
      else
        {
          // Cut out exactly the jobserver word; the blanks around it stay.
          const char *rest = strchr (auth, ' ');
          char *head
            = xstrndup (makeflags, static_cast<size_t> (auth - makeflags));
          free (makeflags_without_auth);
          makeflags_without_auth
            = concat ("MAKEFLAGS=", head, rest ? rest : "", nullptr);
          free (head);
          reason = "cannot access %<--jobserver-auth=%> file descriptors";
        }
    }

  if (reason)
    {
      free (failure_reason);
      failure_reason = concat ("jobserver is not available: ", reason,
                               nullptr);
    }
}

jobserver_info::~jobserver_info ()
{
  free (failure_reason);
  free (makeflags_without_auth);
  free (fifo_path);
}

void
jobserver_info::open_pipe ()
{
  if (has_fifo ())
    fifo_fd = open (fifo_path, O_RDWR | O_NONBLOCK);
  opened = true;
}

void
jobserver_info::disconnect ()
{
  if (has_fifo ())
    {
      int r = close (fifo_fd);
      zaf_assert (r == 0);
      fifo_fd = -1;
    }
}

bool
jobserver_info::get_token ()
{
  int fd = has_fifo () ? fifo_fd : read_fd;
  char c;
  errno = 0;
  ssize_t n = read (fd, &c, 1);
  if (n != 1)
    {
      // An empty pipe is the only expected way of getting no token.
      zaf_assert (errno == EAGAIN);
      return false;
    }
  return true;
}

void
jobserver_info::return_token ()
{
  int fd = has_fifo () ? fifo_fd : write_fd;
  ssize_t n = write (fd, "G", 1);
  zaf_assert (n == 1);
}
