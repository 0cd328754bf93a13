// The two queues of files that must not outlive the run (one emptied at
// the end of the run and at exit, one when the current input fails) and the
// handler of the signals that interrupt the driver.

#ifndef ZAF_TEMP_FILES_H
#define ZAF_TEMP_FILES_H

struct temp_file
{
  // Owned copy.
  char *name;
  temp_file *next;
};

// ---- Process-wide state of the temporary files -------------------------
// Both queues, newest first, each name at most once.  Read by the signal
// handler at any moment: a record is complete before it is linked in, and
// the head is what the handler reads.
extern temp_file *volatile delete_at_exit_queue;
extern temp_file *volatile delete_on_failure_queue;

// Records NAME for removal at the end of the run (ALWAYS) and when the
// current input fails (ON_FAILURE).
void record_temp_file (const char *name, int always, int on_failure);

// Removes the files of the at-exit queue and empties it; harmless to run
// more than once.
void remove_temporary_files ();
// Removes the files of the failure queue and keeps the queue.
void remove_failure_files ();
// Empties the failure queue; after each input.
void clear_failure_files ();

// For SIGINT, SIGHUP, SIGTERM and SIGPIPE: installs on_fatal_signal unless
// the signal was ignored when the driver started, which stays ignored.
void install_fatal_signal_handlers ();
// Removes every recorded file and dies by SIG.  Async-signal-safe.
void on_fatal_signal (int sig);

#endif
