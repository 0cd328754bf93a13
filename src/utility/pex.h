// Pipelines of child processes: the pex_obj that runs a sequence of
// programs connected by pipes or temporary files and collects their
// statuses and times, and the table of back-end operations through which
// it does all of its operating-system work.

#ifndef ZAF_UTILITY_PEX_H
#define ZAF_UTILITY_PEX_H

#include <cstdint>
#include <cstdio>
#include <sys/types.h>

// Flags of pex_init.
#define PEX_RECORD_TIMES 0x1
#define PEX_USE_PIPES 0x2
#define PEX_SAVE_TEMPS 0x4

// Flags of pex_run.
#define PEX_LAST 0x1
#define PEX_SEARCH 0x2
#define PEX_SUFFIX 0x4
#define PEX_STDERR_TO_STDOUT 0x8
#define PEX_BINARY_INPUT 0x10
#define PEX_BINARY_OUTPUT 0x20
#define PEX_STDERR_TO_PIPE 0x40
#define PEX_BINARY_ERROR 0x80
#define PEX_STDOUT_APPEND 0x100
#define PEX_STDERR_APPEND 0x200

// The user and system time of one child.
struct pex_time
{
  uint32_t user_seconds;
  uint32_t user_microseconds;
  uint32_t system_seconds;
  uint32_t system_microseconds;
};

struct pex_funcs;

// One pipeline, from pex_init to pex_free.
struct pex_obj
{
  int flags;
  const char *program_name;
  // Not copied; must outlive the object.
  const char *temp_base;
  // The next program's standard input: 0 at first, then the read end of
  // the newest pipe, -1 once the last program has run.
  int next_input;
  // The previous program's output file in temporary-file mode.
  char *next_input_name;
  int next_input_name_owned;
  int stderr_pipe;
  int count;
  pid_t *children;
  // Absent until the first wait.
  int *status;
  pex_time *times;
  int number_waited;
  FILE *input_file;
  FILE *read_output;
  FILE *read_error;
  int remove_count;
  char **remove_names;
  const pex_funcs *funcs;
  void *back_end_data;
};

// The operating-system steps of a pipeline.  Each returns -1 (or null) on
// failure with errno set, except where a message and an error number are
// passed back.
struct pex_funcs
{
  int (*open_read) (pex_obj *obj, const char *name, int binary);
  int (*open_write) (pex_obj *obj, const char *name, int binary, int append);
  // Starts EXECUTABLE with IN, OUT and ERRDES as its standard descriptors
  // and closes the parent's copies of them through the table's close.
  // Returns the child's id, or -1 with *ERRMSG naming the failed call and
  // *ERR its error.  A child that started is always returned, even when a
  // later close failed; *ERRMSG is then "close" and *ERR its error.
  pid_t (*exec_child) (pex_obj *obj, int flags, const char *executable,
                       char *const *argv, char *const *env, int in, int out,
                       int errdes, int toclose, const char **errmsg, int *err);
  int (*close) (pex_obj *obj, int fd);
  // Waits for PID; with DONE it is sent SIGTERM first.
  int (*wait) (pex_obj *obj, pid_t pid, int *status, pex_time *time, int done,
               const char **errmsg, int *err);
  int (*pipe) (pex_obj *obj, int *fds, int binary);
  FILE *(*fdopenr) (pex_obj *obj, int fd, int binary);
  FILE *(*fdopenw) (pex_obj *obj, int fd, int binary);
  void (*cleanup) (pex_obj *obj);
};

// The POSIX back end, installed by pex_init.
extern const pex_funcs funcs;

int pex_posix_open_read (pex_obj *obj, const char *name, int binary);
int pex_posix_open_write (pex_obj *obj, const char *name, int binary,
                          int append);
pid_t pex_posix_exec_child (pex_obj *obj, int flags, const char *executable,
                            char *const *argv, char *const *env, int in,
                            int out, int errdes, int toclose,
                            const char **errmsg, int *err);
int pex_posix_close (pex_obj *obj, int fd);
int pex_posix_wait (pex_obj *obj, pid_t pid, int *status, pex_time *time,
                    int done, const char **errmsg, int *err);
int pex_posix_pipe (pex_obj *obj, int *fds, int binary);
FILE *pex_posix_fdopenr (pex_obj *obj, int fd, int binary);
FILE *pex_posix_fdopenw (pex_obj *obj, int fd, int binary);
void pex_posix_cleanup (pex_obj *obj);

// A new pipeline; never null.
pex_obj *pex_init (int flags, const char *program_name, const char *temp_base);
pex_obj *pex_init_common (int flags, const char *program_name,
                          const char *temp_base, const pex_funcs *funcs);

// Starts the next program.  Returns null on success, else a fixed text
// naming the failed step, with *ERR the system error or 0.
const char *pex_run (pex_obj *obj, int flags, const char *executable,
                     char *const *argv, const char *outname,
                     const char *errname, int *err);
const char *pex_run_in_environment (pex_obj *obj, int flags,
                                    const char *executable, char *const *argv,
                                    char *const *env, const char *outname,
                                    const char *errname, int *err);

// Wait for every child, then copy N raw wait statuses or times in start
// order; entries past the number of programs are zero.  0 on failure.
int pex_get_status (pex_obj *obj, int n, int *vector);
int pex_get_times (pex_obj *obj, int n, pex_time *vector);

// Closes, waits (terminating children never waited for), removes the
// temporary files and releases the object.
void pex_free (pex_obj *obj);

// Streams for clients that feed the first program or read the last one.
FILE *pex_input_file (pex_obj *obj, int flags, const char *in_name);
FILE *pex_input_pipe (pex_obj *obj, int binary);
FILE *pex_read_output (pex_obj *obj, int binary);
FILE *pex_read_err (pex_obj *obj, int binary);

#endif
