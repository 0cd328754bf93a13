// The client of the make jobserver: finds the jobserver that a parallel
// make announces in MAKEFLAGS, decides whether this process can use it, and
// takes and returns tokens.  The driver only asks whether it is usable and,
// when it is not, hands its children MAKEFLAGS without the announcement.

#ifndef ZAF_OPTS_JOBSERVER_H
#define ZAF_OPTS_JOBSERVER_H

class jobserver_info
{
public:
  // Examines MAKEFLAGS and fills the record.
  jobserver_info ();
  ~jobserver_info ();
  jobserver_info (const jobserver_info &) = delete;
  jobserver_info &operator= (const jobserver_info &) = delete;

  // Opens a named pipe read-write and non-blocking into fifo_fd when one is
  // known; marks the record opened in every case.
  void open_pipe ();
  // Closes the named pipe again.
  void disconnect ();
  // Takes one token; false when none is free just now.
  bool get_token ();
  // Gives one token back.
  void return_token ();

  // Why no jobserver can be used, as a diagnostic format; empty when one
  // can.  Never null.
  char *failure_reason;
  // "MAKEFLAGS=" and the value without the jobserver word, when that word
  // names descriptors that cannot be used; otherwise empty.  Never null.
  char *makeflags_without_auth;
  int read_fd;
  int write_fd;
  // The named pipe of the "fifo:" form; empty for the descriptor form.
  char *fifo_path;
  int fifo_fd;
  bool usable;
  bool opened;

private:
  bool has_fifo () const { return fifo_path[0] != '\0'; }
};

// Reads a decimal int from *P: optional blanks, an optional sign and at
// least one digit, with no overflow.  Advances *P past it on success.
bool jobserver_parse_int (const char **p, int *value);

// Whether FD is open, is a pipe, and may be read (WANT_WRITE false) or
// written (WANT_WRITE true).
bool jobserver_fd_usable (int fd, bool want_write);

#endif
