// The current working directory, found once per process.  The shell's PWD
// is preferred whenever it names the same directory as ".", so the user sees
// the path they reached it by, symbolic links and all.

#include "utility/libvarda.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

char *getpwd_directory;
int getpwd_failure;

char *
getpwd (void)
{
  if (getpwd_directory)
    return getpwd_directory;
  errno = getpwd_failure;
  if (getpwd_failure)
    return nullptr;

  char *pwd = getenv ("PWD");
  struct stat pwd_stat, dot_stat;
  if (pwd && pwd[0] == '/' && stat (pwd, &pwd_stat) == 0
      && stat (".", &dot_stat) == 0 && pwd_stat.st_dev == dot_stat.st_dev
      && pwd_stat.st_ino == dot_stat.st_ino)
    return getpwd_directory = pwd;

  for (size_t size = 4097;; size *= 2)
    {
      char *buf = static_cast<char *> (xmalloc (size));
      if (getcwd (buf, size))
        return getpwd_directory = buf;
      int e = errno;
      free (buf);
      if (e != ERANGE)
        {
          getpwd_failure = e;
          errno = e;
          return nullptr;
        }
    }
}
