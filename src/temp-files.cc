// Temporary-file queues and the fatal-signal handler.  The handler may run
// in the middle of any queue operation, so records are published only when
// complete, and it does nothing but stat, unlink and re-raise.

#include "temp-files.h"

#include "diagnostic-core.h"
#include "opts.h"
#include "utility/filenames.h"
#include "utility/hashtab.h"
#include "utility/libvarda.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

temp_file *volatile delete_at_exit_queue = nullptr;
temp_file *volatile delete_on_failure_queue = nullptr;

// Beside each queue, its records by name, so the duplicate check does not
// walk the queue; the lists alone keep the order.  The handler never reads
// these.
static htab_t at_exit_names;
static htab_t on_failure_names;

static hashval_t
hash_record_name (const void *entry)
{
  return filename_hash (static_cast<const temp_file *> (entry)->name);
}

static int
record_has_name (const void *entry, const void *name)
{
  return filename_eq (static_cast<const temp_file *> (entry)->name, name);
}

static void
push_temp_file (temp_file *volatile *queue, htab_t *names, const char *name)
{
  if (!*names)
    *names = htab_create (13, hash_record_name, record_has_name, nullptr);
  void **slot
    = htab_find_slot_with_hash (*names, name, filename_hash (name), INSERT);
  if (*slot)
    return;
  temp_file *t = static_cast<temp_file *> (xmalloc (sizeof (temp_file)));
  t->name = xstrdup (name);
  t->next = *queue;
  *slot = t;
  // The record must be whole before the handler can reach it.
  std::atomic_signal_fence (std::memory_order_release);
  *queue = t;
}

void
record_temp_file (const char *name, int always, int on_failure)
{
  if (always)
    push_temp_file (&delete_at_exit_queue, &at_exit_names, name);
  if (on_failure)
    push_temp_file (&delete_on_failure_queue, &on_failure_names, name);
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
empty_queue (temp_file *volatile *queue, htab_t *names)
{
  temp_file *t = *queue;
  *queue = nullptr;
  std::atomic_signal_fence (std::memory_order_seq_cst);
  if (*names)
    htab_delete (*names);
  *names = nullptr;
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
  empty_queue (&delete_at_exit_queue, &at_exit_names);
}

void
remove_failure_files ()
{
  delete_queue_files (delete_on_failure_queue, true);
}

void
clear_failure_files ()
{
  empty_queue (&delete_on_failure_queue, &on_failure_names);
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
