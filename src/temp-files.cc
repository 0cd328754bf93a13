// Temporary-file queues and the fatal-signal handler.  The handler may run
// in the middle of any queue operation, so records are published only when
// complete, and it does nothing but stat, unlink and re-raise.

#include "temp-files.h"

#include "diagnostic-core.h"
#include "opts.h"
#include "utility/libvarda.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

temp_file *volatile delete_at_exit_queue = nullptr;
temp_file *volatile delete_on_failure_queue = nullptr;

static bool
queue_has (temp_file *queue, const char *name)
{
  for (temp_file *t = queue; t; t = t->next)
    if (filename_cmp (t->name, name) == 0)
      return true;
  return false;
}

static void
push_temp_file (temp_file *volatile *queue, const char *name)
{
  if (queue_has (*queue, name))
    return;
  temp_file *t = static_cast<temp_file *> (xmalloc (sizeof (temp_file)));
  t->name = xstrdup (name);
  t->next = *queue;
  // The record must be whole before the handler can reach it.
  std::atomic_signal_fence (std::memory_order_release);
  *queue = t;
}

void
record_temp_file (const char *name, int always, int on_failure)
{
  if (always)
    push_temp_file (&delete_at_exit_queue, name);
  if (on_failure)
    push_temp_file (&delete_on_failure_queue, name);
}

// Unlinks NAME when it is a regular file; names that are missing,
// directories or special files are left alone.  Async-signal-safe.
static int
delete_if_ordinary (const char *name)
{
  struct stat st;
  if (stat (name, &st) != 0 || !S_ISREG (st.st_mode))
    return 0;
  return unlink (name);
}

// Removes the files of QUEUE; only the handler passes REPORT false.
static void
delete_queue_files (temp_file *queue, bool report)
{
  for (temp_file *t = queue; t; t = t->next)
    if (delete_if_ordinary (t->name) != 0 && report && global_options.x_v)
      error ("%s: %m", t->name);
}

// Unlinks the files, then detaches the records before freeing them, so the
// handler never walks freed memory.
static void
empty_queue (temp_file *volatile *queue)
{
  temp_file *t = *queue;
  *queue = nullptr;
  std::atomic_signal_fence (std::memory_order_seq_cst);
  while (t)
    {
      temp_file *next = t->next;
      free (t->name);
      free (t);
      t = next;
    }
}

void
remove_temporary_files ()
{
  delete_queue_files (delete_at_exit_queue, true);
  empty_queue (&delete_at_exit_queue);
}

void
remove_failure_files ()
{
  delete_queue_files (delete_on_failure_queue, true);
}

void
clear_failure_files ()
{
  empty_queue (&delete_on_failure_queue);
}

void
on_fatal_signal (int sig)
{
  signal (sig, SIG_DFL);
  // Only walks: freeing or reporting is not safe here.
  delete_queue_files (delete_on_failure_queue, false);
  delete_queue_files (delete_at_exit_queue, false);
  kill (getpid (), sig);
}

void
install_fatal_signal_handlers ()
{
  static const int fatal_signals[] = { SIGINT, SIGHUP, SIGTERM, SIGPIPE };
  for (int sig : fatal_signals)
    if (signal (sig, SIG_IGN) != SIG_IGN)
      signal (sig, on_fatal_signal);
}
