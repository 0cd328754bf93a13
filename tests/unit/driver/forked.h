// Runs a piece of a test in a forked child with a fresh diagnostic context
// (progname "zaf"), for code that reports through the diagnostics or ends
// the process.

#ifndef ZAF_TESTS_FORKED_H
#define ZAF_TESTS_FORKED_H

// opts.h declares diagnostic_context as a struct, diagnostic.h defines a
// class; harmless on this ABI, so tests may include both.
#pragma clang diagnostic ignored "-Wmismatched-tags"

#include "diagnostic-core.h"
#include "diagnostic.h"

#include "../test-support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct forked_outcome
{
  // The raw wait status.
  int status;
  std::string err;
  std::string out;
};

// INITIALIZE: set up the diagnostic context before BODY.
inline forked_outcome
run_forked (const std::function<void ()> &body, bool initialize = true)
{
  int fds[2], outs[2];
  EXPECT_EQ (pipe (fds), 0);
  EXPECT_EQ (pipe (outs), 0);
  fflush (stdout);
  fflush (stderr);
  pid_t pid = fork ();
  if (pid == 0)
    {
      dup2 (fds[1], 2);
      dup2 (outs[1], 1);
      close (fds[0]);
      close (fds[1]);
      close (outs[0]);
      close (outs[1]);
      progname = "zaf";
      if (initialize)
        global_dc->initialize (0);
      body ();
      fflush (stdout);
      fflush (stderr);
      _exit (0);
    }
  close (fds[1]);
  close (outs[1]);
  // Small outputs only: both fit the pipes while the other is read.
  forked_outcome o = { 0, "", "" };
  o.err = read_to_end (fds[0]);
  o.out = read_to_end (outs[0]);
  waitpid (pid, &o.status, 0);
  return o;
}

// The outcome O of ROW's child: it exited with the row's exit_status and
// wrote the row's expected text on standard error.
template <typename row_type>
inline void
expect_row_outcome (const forked_outcome &o, const row_type &row)
{
  ASSERT_TRUE (WIFEXITED (o.status));
  EXPECT_EQ (WEXITSTATUS (o.status), row.exit_status);
  EXPECT_EQ (o.err, row.expected);
}

// BODY (ROW) in a forked child for each row of ROWS, traced by the row's
// name, with the outcome each row expects.
template <typename row_type, typename body_type>
inline void
run_forked_rows (const std::vector<row_type> &rows, const body_type &body)
{
  for (const row_type &row : rows)
    {
      SCOPED_TRACE (row.name);
      expect_row_outcome (run_forked ([&] { body (row); }), row);
    }
}

// What a fatal error with MESSAGE prints before the run ends.
inline std::string
fatal_text (const std::string &message)
{
  return "zaf: fatal error: " + message + "\ncompilation terminated.\n";
}

#endif
