// Execution of command sets with real programs of the host (sh, true,
// env): statuses and signals, the -v and -### listings (read back by the
// shell), pipelines, -wrapper, -time, and a program that cannot start.

#include "zaf-spec-test-support.h"

#include "shell-words.h"
#include "zaf-exec.h"
#include "zaf-spec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{

// One spec to run in a child. The expected text is all of its standard error: either a fatal
// message or the four numbers printed below, which are the result, the highest child status, the
// signal failures and the commands run.
struct status_row
{
  const char *name;
  bool pipe;
  const char *spec;
  const char *expected;
  int exit_status;
};

TEST (SpecExecute, StatusesAndSignals)
{
  // A backslash before a blank keeps it inside the word, so sh gets "exit 3" as one argument. The
  // highest status starts at 1, which is why success prints "0 1 0 1". The shell's $$ is its own
  // process id, so those rows have sh kill itself.
  std::vector<status_row> rows = {
    { "success", false, "true", "0 1 0 1\n", 0 },
    { "a failing child", false, "sh -c exit\\ 3", "-1 3 0 1\n", 0 },
    { "a lower status keeps the highest", false,
      "sh -c exit\\ 5\nsh -c exit\\ 2", "-1 5 0 1\n", 0 },
    { "SIGPIPE fails silently", false, "sh -c kill\\ -PIPE\\ $$",
      "-1 1 1 1\n", 0 },
    { "SIGPIPE in a pipeline with a failing child", true,
      "sh -c kill\\ -PIPE\\ $$ | sh -c exit\\ 1", "-1 1 1 1\n", 0 },
    { "SIGTERM is fatal", false, "sh -c kill\\ -TERM\\ $$",
      "zaf: fatal error: Terminated signal terminated program sh\n"
      "compilation terminated.\n",
      1 },
    { "SIGINT is fatal", false, "sh -c kill\\ -INT\\ $$",
      "zaf: fatal error: Interrupt signal terminated program sh\n"
      "compilation terminated.\n",
      1 },
  };
  run_forked_rows (rows, [] (const status_row &row) {
    global_options.x_pipe = row.pipe;
    int r = expand_spec (row.spec, nullptr);
    // A failure of the expansion is kept as the result, and nothing pending is run after it.
    if (r == 0)
      r = run_pending_commands ();
    fprintf (stderr, "%d %d %d %d\n", r, highest_child_status,
             signal_failures, commands_run);
  });
}

TEST (SpecExecute, OtherSignalIsAnInternalError)
{
  forked_outcome o = run_forked ([] {
    expand_spec ("sh -c kill\\ -SEGV\\ $$", nullptr);
    run_pending_commands ();
  });
  ASSERT_TRUE (WIFEXITED (o.status));
  EXPECT_EQ (WEXITSTATUS (o.status), 4);
  const std::string head = "zaf: internal compiler error: Segmentation fault "
                           "signal terminated program sh\n";
  // Only the head is compared, since more text may follow the first line of an internal error.
  EXPECT_EQ (o.err.compare (0, head.size (), head), 0) << o.err;
  EXPECT_EQ (o.err.find ("Backtrace"), std::string::npos);
}

TEST (SpecExecute, MissingProgram)
{
  forked_outcome o = run_forked ([] {
    // Directories anyone may search: one of the user's PATH that the user
    // may not would turn "missing" into EACCES.
    setenv ("PATH", "/usr/bin:/bin", 1);
    expand_spec ("zaf-no-such-program a", nullptr);
    run_pending_commands ();
  });
  EXPECT_EQ (WEXITSTATUS (o.status), 1);
  // The middle text names the failed step of the process layer.
  EXPECT_EQ (o.err, "zaf: fatal error: cannot execute 'zaf-no-such-program': "
                    "posix_spawnp: No such file or directory\n"
                    "compilation terminated.\n");
}

TEST (SpecExecute, DryRunListingReadsBackAsTheWords)
{
  // Each word after the first two holds something a shell would split, expand or drop if it were
  // not quoted, the empty word included. None holds a newline, because the listing is taken below
  // as the first line of the output.
  std::vector<std::string> words
    = { "prog", "plain-word_1.o/x", "a b", "$HOME", "q\"uote", "back\\slash",
        "`date`", "", "tab\there", "'single'", "semi;colon" };
  forked_outcome o = run_forked ([&] {
    global_options.x_v = 1;
    // Nothing is started, so "prog" need not exist; the command still counts, hence "result 0 1".
    dry_run_count = 1;
    // The words go straight into the argument buffer, as the spec language would give characters
    // such as the backslash a meaning of its own.
    for (const std::string &w : words)
      argument_buffer.safe_push (xstrdup (w.c_str ()));
    int r = execute ();
    fprintf (stderr, "result %d %d\n", r, commands_run);
  });
  EXPECT_EQ (o.status, 0);
  size_t end = o.err.find ('\n');
  ASSERT_NE (end, std::string::npos);
  std::string line = o.err.substr (0, end);
  // Words without special characters are listed bare; the 23 characters are those of this literal,
  // with the blanks at both ends.
  EXPECT_EQ (line.compare (0, 23, " prog plain-word_1.o/x "), 0) << line;
  EXPECT_EQ (shell_words (line), words);
  EXPECT_EQ (o.err.substr (end + 1), "result 0 1\n");
}

TEST (SpecExecute, VerboseListingAndPipeline)
{
  forked_outcome o = run_forked ([] {
    global_options.x_v = 1;
    // The second shell succeeds only if it reads "piped" from the first, so result 0 shows that
    // the pipe was connected. The %" in the spec becomes an empty word, listed as "". Unlike the
    // dry run, this listing leaves words with blanks unquoted.
    global_options.x_pipe = 1;
    // The first command writes into the pipe the second reads.
    expand_spec ("sh -c echo\\ piped %\" |\n sh -c read\\ l\\ &&\\ test\\ "
                 "\"$l\"\\ =\\ piped",
                 nullptr);
    int r = run_pending_commands ();
    fprintf (stderr, "result %d\n", r);
  });
  EXPECT_EQ (o.status, 0);
  EXPECT_EQ (o.err, "COLLECT_ZAF_OPTIONS=\n"
                    " sh -c echo piped \"\" |\n"
                    " sh -c read l && test \"$l\" = piped\n"
                    "result 0\n");
}

TEST (SpecExecute, Wrapper)
{
  forked_outcome o = run_forked ([] {
    // The text is split at commas and empty fields are dropped, which leaves env and
    // ZAF_WRAPPED=yes in front of the command. The test in sh succeeds only if env really started
    // it with the variable set.
    global_options.x_wrapper = ",,env,,ZAF_WRAPPED=yes";
    global_options.x_v = 1;
    expand_spec ("sh -c test\\ \"$ZAF_WRAPPED\"\\ =\\ yes", nullptr);
    int r = run_pending_commands ();
    fprintf (stderr, "result %d\n", r);
  });
  EXPECT_EQ (o.status, 0);
  EXPECT_EQ (o.err, "COLLECT_ZAF_OPTIONS=\n"
                    " env ZAF_WRAPPED=yes sh -c test \"$ZAF_WRAPPED\" = yes\n"
                    "result 0\n");
}

TEST (SpecExecute, TimeLines)
{
  forked_outcome o = run_forked ([] {
    global_options.x_time = 1;
    // The loop counts to 300000 inside the shell to use processor time that can be measured; a
    // trivial command might be listed with zero for both times.
    expand_spec ("sh -c i=0;while\\ [\\ $i\\ -lt\\ 300000\\ ];do\\ "
                 "i=$((i+1));done",
                 nullptr);
    int r = run_pending_commands ();
    fprintf (stderr, "result %d\n", r);
  });
  EXPECT_EQ (o.status, 0);
  double user = 0, system = 0;
  char tail[32] = "";
  // Three conversions mean that the time line has the form "# sh USER SYSTEM" and that another
  // line follows. The width 31 leaves room for the final null in tail.
  ASSERT_EQ (sscanf (o.err.c_str (), "# sh %lf %lf\n%31[^\n]", &user, &system,
                     tail),
             3)
    << o.err;
  EXPECT_GT (user + system, 0);
  EXPECT_STREQ (tail, "result 0");
}

}  // namespace
