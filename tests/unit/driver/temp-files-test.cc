// Temporary-file queues and the fatal-signal handler.  Signals are tested
// in a forked child so the test process keeps its own dispositions.

#include "temp-files.h"

#include "scratch-dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// Follows the next links from the head, so the vector has the queue's own order, newest record
// first; a null queue gives an empty vector.
std::vector<std::string>
names_of (temp_file *queue)
{
  std::vector<std::string> out;
  for (temp_file *t = queue; t; t = t->next)
    out.push_back (t->name);
  return out;
}

struct temp_files_test : ::testing::Test
{
  scratch_dir dir;

  // The queues are global and outlast the fixture, so both are emptied here; otherwise the names
  // of one test would show up in the queue comparisons of the next.
  void TearDown () override
  {
    remove_temporary_files ();
    clear_failure_files ();
  }
};

TEST_F (temp_files_test, each_queue_records_a_name_once)
{
  // The second argument puts a name in the exit queue, the third in the failure queue, and each
  // queue checks for duplicates by itself: "a" with 0, 1 is already in the exit queue but new to
  // the failure queue, so it goes in front of "b" there.
  record_temp_file ("a", 1, 0);
  record_temp_file ("b", 1, 1);
  record_temp_file ("a", 1, 0);
  record_temp_file ("a", 0, 1);
  record_temp_file ("b", 1, 1);
  EXPECT_EQ (names_of (delete_at_exit_queue),
             (std::vector<std::string>{ "b", "a" }));
  EXPECT_EQ (names_of (delete_on_failure_queue),
             (std::vector<std::string>{ "a", "b" }));
}

// Many names, each recorded again later and under names that differ only
// in letter case or a separator: every queue holds each name once, newest
// first, and an emptied queue takes its names again.
TEST_F (temp_files_test, queues_keep_order_and_each_name_once_over_many_names)
{
  const int n = 3000;
  std::vector<std::string> exit_expected, failure_expected;
  for (int i = 0; i < n; ++i)
    {
      std::string name = "t" + std::to_string (i) + ".o";
      record_temp_file (name.c_str (), 1, i % 3 == 0);
      // Inserting at the front mirrors the queue, where the newest name is the head.
      exit_expected.insert (exit_expected.begin (), name);
      if (i % 3 == 0)
        failure_expected.insert (failure_expected.begin (), name);
      // Earlier names again, in both queues: no queue changes.
      std::string again = "t" + std::to_string (i / 2) + ".o";
      // The failure flag must be the one the name had at first: for i = 7 the name is t3.o, and 7
      // / 2 % 3 == 0 holds just as 3 % 3 == 0 did. With another flag the call could add a name to
      // the failure queue and upset failure_expected.
      record_temp_file (again.c_str (), 1, i / 2 % 3 == 0);
      if (i % 100 == 0)
        {
          // For i = 100 these give T100.o and t\100.o, which must count as names of their own next
          // to t100.o. They go into the exit queue only, so failure_expected stays as it is.
          for (const char *other : { "T", "t\\" })
            {
              std::string alike = other + std::to_string (i) + ".o";
              record_temp_file (alike.c_str (), 1, 0);
              exit_expected.insert (exit_expected.begin (), alike);
            }
        }
    }
  EXPECT_EQ (names_of (delete_at_exit_queue), exit_expected);
  EXPECT_EQ (names_of (delete_on_failure_queue), failure_expected);

  // The second round starts from queues the first one filled. A name still remembered as recorded
  // after its queue was emptied would be missing from the lists below.
  for (int round = 0; round < 2; ++round)
    {
      SCOPED_TRACE (round);
      clear_failure_files ();
      remove_temporary_files ();
      record_temp_file ("t0.o", 1, 1);
      record_temp_file ("t1.o", 0, 1);
      record_temp_file ("t0.o", 1, 1);
      EXPECT_EQ (names_of (delete_at_exit_queue),
                 (std::vector<std::string>{ "t0.o" }));
      EXPECT_EQ (names_of (delete_on_failure_queue),
                 (std::vector<std::string>{ "t1.o", "t0.o" }));
    }
}

TEST_F (temp_files_test, removal_leaves_directories_and_tolerates_reruns)
{
  dir.make_file ("both.s");
  dir.make_file ("exit.o");
  dir.make_file ("failure.o");
  dir.make_dirs ("became-a-dir");
  // The flags spread the names over the queues: both.s, became-a-dir and never-made are in both,
  // exit.o and failure.o in one each. That makes four names in the failure queue.
  record_temp_file (dir.at ("both.s").c_str (), 1, 1);
  record_temp_file (dir.at ("exit.o").c_str (), 1, 0);
  record_temp_file (dir.at ("failure.o").c_str (), 0, 1);
  record_temp_file (dir.at ("became-a-dir").c_str (), 1, 1);
  record_temp_file (dir.at ("never-made").c_str (), 1, 1);

  // Capturing starts before the first removal, so a message about the directory, the file never
  // made, or a file already gone would show in the final comparison.
  testing::internal::CaptureStderr ();
  remove_failure_files ();
  EXPECT_FALSE (dir.exists ("both.s"));
  EXPECT_FALSE (dir.exists ("failure.o"));
  EXPECT_TRUE (dir.exists ("exit.o"));
  // The failure queue is kept until the input is done.
  EXPECT_EQ (names_of (delete_on_failure_queue).size (), 4u);
  clear_failure_files ();
  EXPECT_EQ (delete_on_failure_queue, nullptr);

  // both.s is still in this queue although the failure removal has deleted it; a name whose file
  // is gone must pass without a message.
  remove_temporary_files ();
  EXPECT_FALSE (dir.exists ("exit.o"));
  EXPECT_TRUE (dir.exists ("became-a-dir"));
  EXPECT_EQ (delete_at_exit_queue, nullptr);
  remove_temporary_files ();
  EXPECT_EQ (testing::internal::GetCapturedStderr (), "");
}

// Runs BODY in a child and returns its wait status.
template <typename F>
int
in_child (F body)
{
  pid_t pid = fork ();
  if (pid == 0)
    {
      body ();
      // Leaves by _exit so that the child runs none of the exit handlers and flushes none of the
      // stdio buffers it inherited from the test process.
      _exit (0);
    }
  int status = 0;
  EXPECT_EQ (waitpid (pid, &status, 0), pid);
  return status;
}

TEST_F (temp_files_test, fatal_signals_remove_the_files_and_kill_the_driver)
{
  for (int sig : { SIGINT, SIGHUP, SIGTERM, SIGPIPE })
    {
      SCOPED_TRACE (strsignal (sig));
      dir.make_file ("tmp.s");
      dir.make_file ("out.o");
      std::string tmp = dir.at ("tmp.s"), out = dir.at ("out.o");
      // One file is only in the exit queue and the other only in the failure queue, so both being
      // gone shows that a signal empties the two of them.
      int status = in_child ([&] {
        install_fatal_signal_handlers ();
        record_temp_file (tmp.c_str (), 1, 0);
        record_temp_file (out.c_str (), 0, 1);
        raise (sig);
        // Reached only if the signal did not kill the child; the status then says "exited" and
        // WIFSIGNALED fails.
        _exit (99);
      });
      ASSERT_TRUE (WIFSIGNALED (status)) << status;
      EXPECT_EQ (WTERMSIG (status), sig);
      EXPECT_FALSE (dir.exists ("tmp.s"));
      EXPECT_FALSE (dir.exists ("out.o"));
    }
}

TEST_F (temp_files_test, a_signal_ignored_at_start_stays_ignored)
{
  int status = in_child ([] {
    // Both dispositions are set before the handlers are installed, so the result does not depend
    // on what the test process inherited.
    signal (SIGINT, SIG_IGN);
    signal (SIGTERM, SIG_DFL);
    install_fatal_signal_handlers ();
    struct sigaction sa;
    sigaction (SIGINT, nullptr, &sa);
    if (sa.sa_handler != SIG_IGN)
      _exit (1);
    sigaction (SIGTERM, nullptr, &sa);
    if (sa.sa_handler != on_fatal_signal)
      _exit (2);
    // An ignored signal lets raise return, so status 3 means that both checks passed and SIGINT
    // did nothing; 1 and 2 tell which check failed.
    raise (SIGINT);
    _exit (3);
  });
  ASSERT_TRUE (WIFEXITED (status));
  EXPECT_EQ (WEXITSTATUS (status), 3);
}

} // namespace
