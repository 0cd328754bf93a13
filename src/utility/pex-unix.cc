// The POSIX back end of the pipelines: files and pipes with open and pipe,
// children started with posix_spawn and file actions that place their
// standard descriptors, and waits that can collect resource usage.

#include "utility/pex.h"

#include "utility/libvarda.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

#ifndef POSIX_SPAWN_USEVFORK
#define POSIX_SPAWN_USEVFORK 0
#endif

const pex_funcs funcs = {
  pex_posix_open_read, pex_posix_open_write, pex_posix_exec_child,
  pex_posix_close,     pex_posix_wait,       pex_posix_pipe,
  pex_posix_fdopenr,   pex_posix_fdopenw,    pex_posix_cleanup,
};

int
pex_posix_open_read (pex_obj *, const char *name, int)
{
  return open (name, O_RDONLY);
}

int
pex_posix_open_write (pex_obj *, const char *name, int, int append)
{
  return open (name, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC),
               0666);
}

// Adds the dup2 of FD onto TARGET and the close of FD, unless FD already
// is TARGET.  Returns the failed step's name or null.
static const char *
add_redirection (posix_spawn_file_actions_t *actions, int fd, int target,
                 int *err)
{
  if (fd == target)
    return nullptr;
  if ((*err = posix_spawn_file_actions_adddup2 (actions, fd, target)) != 0)
    return "posix_spawn_file_actions_adddup2";
  if ((*err = posix_spawn_file_actions_addclose (actions, fd)) != 0)
    return "posix_spawn_file_actions_addclose";
  return nullptr;
}

pid_t
pex_posix_exec_child (pex_obj *obj, int flags, const char *executable,
                      char *const *argv, char *const *env, int in, int out,
                      int errdes, int toclose, const char **errmsg, int *err)
{
  *err = 0;
  *errmsg = nullptr;

  posix_spawnattr_t attr;
  int ret = posix_spawnattr_init (&attr);
  if (ret != 0)
    {
      *err = ret;
      *errmsg = "posix_spawnattr_init";
      return -1;
    }

  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  bool actions_made = false;
  const char *failed = nullptr;
  if ((ret = posix_spawnattr_setflags (&attr, POSIX_SPAWN_USEVFORK)) != 0)
    failed = "posix_spawnattr_setflags";
  else if ((ret = posix_spawn_file_actions_init (&actions)) != 0)
    failed = "posix_spawn_file_actions_init";
  else
    {
      actions_made = true;
      failed = add_redirection (&actions, in, STDIN_FILENO, &ret);
      if (!failed)
        failed = add_redirection (&actions, out, STDOUT_FILENO, &ret);
      if (!failed)
        failed = add_redirection (&actions, errdes, STDERR_FILENO, &ret);
      if (!failed && toclose >= 0
          && (ret = posix_spawn_file_actions_addclose (&actions, toclose)) != 0)
        failed = "posix_spawn_file_actions_addclose";
      if (!failed && (flags & PEX_STDERR_TO_STDOUT)
          && (ret = posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO,
                                                       STDERR_FILENO))
               != 0)
        failed = "posix_spawn_file_actions_adddup2";
      if (!failed)
        {
          char *const *envp = env ? env : environ;
          if (flags & PEX_SEARCH)
            {
              ret = posix_spawnp (&pid, executable, &actions, &attr, argv,
                                  envp);
              if (ret != 0)
                failed = "posix_spawnp";
            }
          else
            {
              ret = posix_spawn (&pid, executable, &actions, &attr, argv,
                                 envp);
              if (ret != 0)
                failed = "posix_spawn";
            }
        }
    }

  if (actions_made)
    posix_spawn_file_actions_destroy (&actions);
  posix_spawnattr_destroy (&attr);

  if (failed)
    {
      *err = ret;
      *errmsg = failed;
      return -1;
    }

  // The child is running: whatever happens to our copies of its
  // descriptors, it must reach the caller to be waited for.  Each copy is
  // closed once; the first failure is reported beside the id.
  int fds[3] = { in, out, errdes };
  for (int i = 0; i < 3; ++i)
    if (fds[i] != i && obj->funcs->close (obj, fds[i]) < 0 && !*errmsg)
      {
        *err = errno;
        *errmsg = "close";
      }
  return pid;
}

int
pex_posix_close (pex_obj *, int fd)
{
  return close (fd);
}

int
pex_posix_wait (pex_obj *, pid_t pid, int *status, pex_time *time, int done,
                const char **errmsg, int *err)
{
  if (done)
    kill (pid, SIGTERM);

  // A signal caught while we block must not lose the child.
  pid_t r;
  if (time)
    {
      struct rusage usage;
      do
        r = wait4 (pid, status, 0, &usage);
      while (r < 0 && errno == EINTR);
      if (r >= 0)
        {
          time->user_seconds = static_cast<uint32_t> (usage.ru_utime.tv_sec);
          time->user_microseconds
            = static_cast<uint32_t> (usage.ru_utime.tv_usec);
          time->system_seconds = static_cast<uint32_t> (usage.ru_stime.tv_sec);
          time->system_microseconds
            = static_cast<uint32_t> (usage.ru_stime.tv_usec);
        }
    }
  else
    do
      r = waitpid (pid, status, 0);
    while (r < 0 && errno == EINTR);

  if (r < 0)
    {
      *err = errno;
      *errmsg = "wait";
      return -1;
    }
  return 0;
}

int
pex_posix_pipe (pex_obj *, int *fds, int)
{
  return pipe (fds);
}

FILE *
pex_posix_fdopenr (pex_obj *, int fd, int)
{
  return fdopen_unlocked (fd, "r");
}

FILE *
pex_posix_fdopenw (pex_obj *, int fd, int)
{
  // Children started later must not keep the pipe open behind our back.
  if (fcntl (fd, F_SETFD, FD_CLOEXEC) < 0)
    return nullptr;
  return fdopen_unlocked (fd, "w");
}

void
pex_posix_cleanup (pex_obj *)
{
}
