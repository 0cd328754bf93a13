// Pipelines with real children (/bin/sh, cat): redirection, pipes and
// temporary files between stages, the search path, statuses and times,
// the failure messages, and the descriptors left behind (none).

#include "utility/pex.h"

#include "utility/libvarda.h"

#include "../test-support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program; the test that calls posix_spawn directly passes it
// on.
extern char **environ;

namespace {

// Counts the entries of /proc/self/fd. With 0, 1 and 2 open the listing shows a fourth, its own,
// and the result is 3. Where /proc cannot be read the result is -1 before and after a test, so the
// fixture's comparison holds without telling anything.
int
count_open_fds ()
{
  DIR *d = opendir ("/proc/self/fd");
  if (!d)
    return -1;
  int n = 0;
  while (struct dirent *e = readdir (d))
    if (e->d_name[0] != '.')
      ++n;
  closedir (d);
  // Not the descriptor of the listing itself.
  return n - 1;
}

// A null-terminated argument vector over string literals.
std::vector<char *>
args (std::initializer_list<const char *> words)
{
  // The vector holds the caller's pointers, not copies, so a string built at run time must outlive
  // it.
  std::vector<char *> v;
  for (const char *w : words)
    v.push_back (const_cast<char *> (w));
  v.push_back (nullptr);
  return v;
}

// The first word is just the name the shell sees as its own; the program to run is given to
// pex_run separately as /bin/sh.
std::vector<char *>
shell (const char *script)
{
  return args ({ "sh", "-c", script });
}

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// comparison in the caller.
std::string
read_file (const std::string &name)
{
  std::ifstream in (name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf ();
  return s.str ();
}

// MODE passes through the umask. The descriptor is closed before returning, which matters for
// scripts: running a file still open for writing can fail with ETXTBSY.
void
write_file (const std::string &name, const std::string &text, mode_t mode)
{
  int fd = open (name.c_str (), O_WRONLY | O_CREAT | O_TRUNC, mode);
  ASSERT_GE (fd, 0);
  ASSERT_EQ (write (fd, text.data (), text.size ()),
             static_cast<ssize_t> (text.size ()));
  close (fd);
}

// Reads to end of file and leaves the stream open. The callers do not close it either, so the
// fixture's descriptor count requires pex_free to have done so.
std::string
read_stream (FILE *f)
{
  std::string s;
  // An int, so that the byte 0xff stays distinct from EOF.
  int c;
  while ((c = getc (f)) != EOF)
    s += static_cast<char> (c);
  return s;
}

bool
exists (const std::string &name)
{
  struct stat st;
  return stat (name.c_str (), &st) == 0;
}

// Runs FN in a forked child and returns its exit status, -1 when it did
// not exit normally.
int
in_child (const std::function<int ()> &fn)
{
  // Text still buffered would be copied by the fork and might be written twice.
  fflush (nullptr);
  pid_t pid = fork ();
  // _exit skips the exit handlers and stream flushing that belong to the parent. A failed
  // expectation inside FN would be lost with the child, so FN has to report through its return
  // value, from 0 to 255.
  if (pid == 0)
    _exit (fn ());
  int status;
  // A failed fork is tested first, since waitpid with -1 would wait for some other child.
  if (pid < 0 || waitpid (pid, &status, 0) != pid || !WIFEXITED (status))
    return -1;
  return WEXITSTATUS (status);
}

// Waits for every program, expects each to have exited with 0, and frees
// the object.  (pex_free alone would terminate them.)
void
finish (pex_obj *obj)
{
  // One spare element keeps the array non-empty for an object that ran nothing. The -1 fill makes
  // a status left unwritten fail the check below.
  std::vector<int> status (obj->count + 1, -1);
  // This waits for the children, so a pipe that the test reads must be read to its end first; a
  // child blocked on a full pipe would not exit.
  ASSERT_EQ (pex_get_status (obj, obj->count, status.data ()), 1);
  for (int i = 0; i < obj->count; ++i)
    EXPECT_EQ (status[i], 0) << "program " << i;
  pex_free (obj);
}

// Every test gets a scratch directory and must leave exactly the
// descriptors it found.
class pex_test : public ::testing::Test
{
protected:
  void
  SetUp () override
  {
    // Counted before the test opens anything; TearDown compares against it last, once the objects
    // of the test should have released their pipes and files.
    fds_before_ = count_open_fds ();
    const char *tmp = getenv ("TMPDIR");
    std::string tmpl = std::string (tmp && *tmp ? tmp : "/tmp")
                       + "/zaf-pex-XXXXXX";
    // mkdtemp replaces the six X in place, so the string then holds the real name.
    ASSERT_NE (mkdtemp (&tmpl[0]), nullptr);
    dir_ = tmpl;
  }

  void
  TearDown () override
  {
    std::error_code ec;
    std::filesystem::remove_all (dir_, ec);
    EXPECT_FALSE (ec) << ec.message ();
    EXPECT_EQ (count_open_fds (), fds_before_) << "descriptors left open";
  }

  std::string
  path (const char *name) const
  {
    return dir_ + "/" + name;
  }

  int fds_before_ = 0;
  std::string dir_;
};

TEST_F (pex_test, three_stages_with_redirected_standard_streams)
{
  std::string in = path ("in.txt"), out = path ("out.txt");
  write_file (in, "alpha\nbeta\n", 0644);
  // In a child whose own standard input and output are the two files, so
  // that the first stage reads and the last stage writes them directly.
  int rc = in_child ([&] () {
    int ifd = open (in.c_str (), O_RDONLY);
    int ofd = open (out.c_str (), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The stages inherit 0 and 1 from this process, so the files have to sit on exactly those
    // numbers.
    if (ifd < 0 || ofd < 0 || dup2 (ifd, 0) < 0 || dup2 (ofd, 1) < 0)
      return 10;
    // The originals are no longer needed and would otherwise be passed on to the stages as extra
    // descriptors.
    close (ifd);
    close (ofd);
    pex_obj *obj = pex_init (PEX_USE_PIPES, "zaf", nullptr);
    int err;
    auto cat = args ({ "cat" });
    auto upper = shell ("tr a-z A-Z; exit 4");
    auto mark = shell ("sed 's/^/> /'; exit 7");
    if (pex_run (obj, PEX_SEARCH, "cat", cat.data (), nullptr, nullptr, &err)
        || pex_run (obj, 0, "/bin/sh", upper.data (), nullptr, nullptr, &err)
        || pex_run (obj, PEX_LAST, "/bin/sh", mark.data (), nullptr, nullptr,
                    &err))
      return 11;
    // More statuses than programs: the rest are zero.
    int status[5] = { -1, -1, -1, -1, -1 };
    // The array starts at -1, so the zeros expected in the last two entries must have been written
    // by the call.
    if (!pex_get_status (obj, 5, status))
      return 12;
    pex_free (obj);
    // Raw wait statuses keep the exit code in the second byte: exit 4 is 4 << 8 = 1024 and exit 7
    // is 1792. The return codes 10 to 13 tell the parent which step failed.
    if (status[0] != 0 || status[1] != 4 << 8 || status[2] != 7 << 8
        || status[3] != 0 || status[4] != 0)
      return 13;
    return 0;
  });
  EXPECT_EQ (rc, 0);
  EXPECT_EQ (read_file (out), "> ALPHA\n> BETA\n");
}

TEST_F (pex_test, search_path_and_missing_programs)
{
  std::string prog = path ("zaf-pex-prog");
  write_file (prog, "#!/bin/sh\necho found\n", 0755);
  std::string plain = path ("not-executable");
  write_file (plain, "#!/bin/sh\necho no\n", 0644);
  // Copied, because setenv may invalidate the pointer that getenv returned.
  std::string old_path = getenv ("PATH") ? getenv ("PATH") : "";
  // The scratch directory alone: a directory of the user's PATH that the
  // user may not search would turn "missing" into EACCES.
  setenv ("PATH", dir_.c_str (), 1);

  // A null errmsg marks a row that must succeed. Otherwise it is the expected message, which names
  // the failing call: posix_spawnp when PEX_SEARCH is given, posix_spawn when not.
  struct row
  {
    const char *name;
    std::string executable;
    int flags;
    const char *errmsg;
    int err;
  } rows[] = {
    { "found in PATH", "zaf-pex-prog", PEX_SEARCH, nullptr, 0 },
    { "given as a path", prog, 0, nullptr, 0 },
    { "no search without PEX_SEARCH", "zaf-pex-prog", 0, "posix_spawn",
      ENOENT },
    { "missing in PATH", "zaf-pex-no-such-program", PEX_SEARCH,
      "posix_spawnp", ENOENT },
    { "missing path", "/nonexistent/zaf-pex", 0, "posix_spawn", ENOENT },
    { "not executable", plain, 0, "posix_spawn", EACCES },
  };
  // The script names /bin/sh in its first line and uses the shell's own echo, so it runs although
  // PATH holds nothing but the scratch directory.
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      std::string out = path ("out.txt");
      pex_obj *obj = pex_init (PEX_USE_PIPES, "zaf", nullptr);
      auto argv = args ({ "zaf-pex-prog" });
      int err = -1;
      const char *msg = pex_run (obj, PEX_LAST | r.flags, r.executable.c_str (),
                                 argv.data (), out.c_str (), nullptr, &err);
      if (r.errmsg)
        {
          ASSERT_NE (msg, nullptr);
          EXPECT_STREQ (msg, r.errmsg);
          EXPECT_EQ (err, r.err);
          // A program that could not be started must not be counted, or a later wait would look
          // for a child that does not exist.
          EXPECT_EQ (obj->count, 0);
        }
      else
        {
          // The streamed text is evaluated when the expectation fails, and then msg is not null.
          EXPECT_EQ (msg, nullptr) << msg << ": " << strerror (err);
          int status = -1;
          ASSERT_EQ (pex_get_status (obj, 1, &status), 1);
          EXPECT_EQ (status, 0);
          EXPECT_EQ (read_file (out), "found\n");
        }
      pex_free (obj);
      // Removed after each row, so that a later one cannot pass on the output of an earlier one.
      unlink (out.c_str ());
    }
  setenv ("PATH", old_path.c_str (), 1);
}

TEST_F (pex_test, exit_statuses_and_signals)
{
  // In the scripts $$ is the shell's own process id, so the shell started by pex_run is the
  // process that the signal ends.
  struct row
  {
    const char *script;
    int exit_code; // -1 when killed
    int signal;
  } rows[] = {
    { "exit 0", 0, 0 },
    { "exit 1", 1, 0 },
    { "exit 255", 255, 0 },
    { "kill -TERM $$", -1, SIGTERM },
    { "kill -INT $$", -1, SIGINT },
    { "kill -PIPE $$", -1, SIGPIPE },
    { "kill -KILL $$", -1, SIGKILL },
    { "kill -HUP $$", -1, SIGHUP },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.script);
      pex_obj *obj = pex_init (PEX_USE_PIPES, "zaf", nullptr);
      auto argv = shell (r.script);
      int err;
      ASSERT_EQ (pex_run (obj, PEX_LAST, "/bin/sh", argv.data (), nullptr,
                          nullptr, &err),
                 nullptr);
      int status = -1;
      ASSERT_EQ (pex_get_status (obj, 1, &status), 1);
      // The raw wait status of the platform.
      if (r.exit_code >= 0)
        {
          EXPECT_TRUE (WIFEXITED (status));
          // Comparing the whole value also shows that no other bits are set: exit 255 must give
          // exactly 65280.
          EXPECT_EQ (status, r.exit_code << 8);
        }
      else
        {
          EXPECT_TRUE (WIFSIGNALED (status));
          EXPECT_EQ (WTERMSIG (status), r.signal);
        }
      pex_free (obj);
    }
}

TEST_F (pex_test, writer_sees_its_reader_go)
{
  // Neither the writer nor the parent may hold the read end of the
  // writer's output pipe: once the reader has gone, the writer's next
  // write must raise SIGPIPE, not succeed into a pipe nobody reads.
  std::string gone = path ("gone");
  // The writer polls for the file "gone" and writes its second line after the file appears. The
  // path is quoted because TMPDIR may hold characters special to the shell.
  std::string script = "echo y; while [ ! -e " + shell_quote (gone)
                       + " ]; do sleep 0.01; done; echo more";
  // The argument vector points into script, which has to stay alive until the program has been
  // started.
  auto writer = shell (script.c_str ());
  auto head = args ({ "head", "-n", "1" });
  std::string out = path ("out.txt");
  pex_obj *obj = pex_init (PEX_USE_PIPES, "zaf", nullptr);
  int err;
  ASSERT_EQ (pex_run (obj, 0, "/bin/sh", writer.data (), nullptr, nullptr,
                      &err),
             nullptr);
  ASSERT_EQ (pex_run (obj, PEX_LAST | PEX_SEARCH, "head", head.data (),
                      out.c_str (), nullptr, &err),
             nullptr);
  // The reader's end, without reaping it; then the writer writes again.
  siginfo_t info;
  // WNOWAIT reports the exit but leaves the child to be reaped, so that pex_get_status can still
  // collect its status below.
  int reader_ended = waitid (P_PID, obj->children[1], &info,
                             WEXITED | WNOWAIT);
  // Created before the result of waitid is checked: a failed assertion returns from the test, and
  // the writer would then go on polling for a file that never comes.
  write_file (gone, "", 0644);
  ASSERT_EQ (reader_ended, 0);
  int status[2] = { -1, -1 };
  ASSERT_EQ (pex_get_status (obj, 2, status), 1);
  // The shell's built-in echo does the write, so the signal ends the recorded child itself and not
  // a process below it.
  EXPECT_TRUE (WIFSIGNALED (status[0])) << status[0];
  EXPECT_EQ (WTERMSIG (status[0]), SIGPIPE);
  EXPECT_EQ (status[1], 0);
  pex_free (obj);
  // The reader stops after one line, and the writer's second line must not have reached anyone.
  EXPECT_EQ (read_file (out), "y\n");
}

long
micros (const timeval &tv)
{
  return tv.tv_sec * 1000000L + tv.tv_usec;
}

TEST_F (pex_test, times_match_the_kernel_accounting)
{
  // RUSAGE_CHILDREN covers children that have been waited for, so the difference between the two
  // readings is the cost of the programs this object reaped in between.
  struct rusage before, after;
  ASSERT_EQ (getrusage (RUSAGE_CHILDREN, &before), 0);
  pex_obj *obj = pex_init (PEX_USE_PIPES | PEX_RECORD_TIMES, "zaf", nullptr);
  // The loop uses shell built-ins alone, so its processor time falls on the shell, and it is long
  // enough to be measurable.
  auto busy = shell ("i=0; while [ $i -lt 100000 ]; do i=$((i+1)); done");
  auto quick = args ({ "true" });
  int err;
  ASSERT_EQ (pex_run (obj, 0, "/bin/sh", busy.data (), nullptr, nullptr, &err),
             nullptr);
  ASSERT_EQ (pex_run (obj, PEX_LAST | PEX_SEARCH, "true", quick.data (),
                      nullptr, nullptr, &err),
             nullptr);
  // One entry more than there are programs, and all bytes set, so that the zeros checked in the
  // third entry must have been written.
  pex_time times[3];
  memset (times, 0xff, sizeof times);
  ASSERT_EQ (pex_get_times (obj, 3, times), 1);
  pex_free (obj);
  ASSERT_EQ (getrusage (RUSAGE_CHILDREN, &after), 0);

  long user = 0, sys = 0;
  for (int i = 0; i < 2; ++i)
    {
      // Whole seconds have to be carried over: 1250000 microseconds must arrive as 1 second and
      // 250000.
      EXPECT_LT (times[i].user_microseconds, 1000000u);
      EXPECT_LT (times[i].system_microseconds, 1000000u);
      user += times[i].user_seconds * 1000000L + times[i].user_microseconds;
      sys += times[i].system_seconds * 1000000L + times[i].system_microseconds;
    }
  // The sum is tested because a short run may be charged to user time or to system time alone.
  EXPECT_GT (user + sys, 0);
  // The kernel sums before rounding to microseconds.
  EXPECT_NEAR (user, micros (after.ru_utime) - micros (before.ru_utime), 10);
  EXPECT_NEAR (sys, micros (after.ru_stime) - micros (before.ru_stime), 10);
  EXPECT_EQ (times[2].user_seconds, 0u);
  EXPECT_EQ (times[2].user_microseconds, 0u);
  EXPECT_EQ (times[2].system_seconds, 0u);
  EXPECT_EQ (times[2].system_microseconds, 0u);

  // An object that does not record times has none to give.
  obj = pex_init (PEX_USE_PIPES, "zaf", nullptr);
  ASSERT_EQ (pex_run (obj, PEX_LAST | PEX_SEARCH, "true", quick.data (),
                      nullptr, nullptr, &err),
             nullptr);
  // The return value 0 is the refusal; the program is then reaped by pex_free.
  EXPECT_EQ (pex_get_times (obj, 1, times), 0);
  pex_free (obj);
}

// Each stage prints the file its standard input is, then copies it.
const char show_input[] = "readlink /proc/self/fd/0; cat";

TEST_F (pex_test, temporary_files_between_stages)
{
  // The choice is made once per process, so this is also the directory pex uses here; it comes
  // with its trailing slash.
  std::string tmpdir = choose_tmpdir ();
  for (int save : { 0, 1 })
    {
      SCOPED_TRACE (save ? "PEX_SAVE_TEMPS" : "removed");
      std::string out = path ("out.txt");
      // Without PEX_USE_PIPES, the stages are connected by temporary files.
      pex_obj *obj = pex_init (save ? PEX_SAVE_TEMPS : 0, "zaf", nullptr);
      // The pause leaves the file incomplete for a moment: a second stage started too early would
      // copy "one" and miss "two".
      auto first = shell ("echo one; sleep 0.1; echo two");
      auto second = shell (show_input);
      auto third = shell (show_input);
      int err;
      ASSERT_EQ (pex_run (obj, 0, "/bin/sh", first.data (), nullptr, nullptr,
                          &err),
                 nullptr);
      ASSERT_EQ (pex_run (obj, 0, "/bin/sh", second.data (), nullptr, nullptr,
                          &err),
                 nullptr);
      // Each stage starts only when the ones before it have finished.
      EXPECT_EQ (obj->number_waited, 1);
      ASSERT_EQ (pex_run (obj, PEX_LAST, "/bin/sh", third.data (), out.c_str (),
                          nullptr, &err),
                 nullptr);
      EXPECT_EQ (obj->number_waited, 2);
      int status[3];
      ASSERT_EQ (pex_get_status (obj, 3, status), 1);
      EXPECT_EQ (status[0] | status[1] | status[2], 0);

      // The last stage prints its input's name before copying, so the first line names the file
      // the second stage wrote, and the next line names the file the first stage wrote. The copied
      // data follows.
      std::istringstream lines (read_file (out));
      std::string second_input, first_input, rest;
      std::getline (lines, second_input);
      std::getline (lines, first_input);
      // No NUL occurs in the text, so this delimiter takes everything that is left, newlines
      // included.
      std::getline (lines, rest, '\0');
      EXPECT_EQ (rest, "one\ntwo\n");
      for (const std::string &name : { first_input, second_input })
        {
          SCOPED_TRACE (name);
          // Two characters for "cc" and six unique ones, with no suffix: in "/tmp/" the name has 5
          // + 2 + 6 = 13 characters.
          ASSERT_EQ (name.size (), tmpdir.size () + 2 + 6);
          EXPECT_EQ (name.substr (0, tmpdir.size () + 2), tmpdir + "cc");
          EXPECT_TRUE (exists (name));
        }
      EXPECT_NE (first_input, second_input);
      pex_free (obj);
      // The files are there after the statuses were collected; it is pex_free that removes them,
      // unless PEX_SAVE_TEMPS is set.
      EXPECT_EQ (exists (first_input), save == 1);
      EXPECT_EQ (exists (second_input), save == 1);
      // Clears up the saved files; when pex_free has already removed them the failure is ignored.
      unlink (first_input.c_str ());
      unlink (second_input.c_str ());
      unlink (out.c_str ());
    }
}

TEST_F (pex_test, temporary_names_from_the_temp_base)
{
  std::string base = path ("base");
  std::string x_base = path ("fixedXXXXXX");
  std::string given = path ("given.s");
  // With PEX_SUFFIX, outname is added to the base; without it, outname is the file name itself; a
  // null outname asks for a unique name made from the base.
  struct row
  {
    const char *name;
    int flags;
    // A pointer, so that the check below can tell which base a row uses by comparing addresses.
    const std::string *temp_base;
    const char *outname;
    int run_flags;
    std::string expected; // empty: a unique name from the base
  } rows[] = {
    { "suffix on the base", PEX_SAVE_TEMPS, &base, ".i", PEX_SUFFIX,
      base + ".i" },
    { "suffix on the base, removed", 0, &base, ".i", PEX_SUFFIX, base + ".i" },
    { "name as given", PEX_SAVE_TEMPS, &base, given.c_str (), 0, given },
    { "unique from the base", PEX_SAVE_TEMPS, &base, nullptr, 0, "" },
    { "unique from a template base", 0, &x_base, nullptr, 0, "" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      pex_obj *obj = pex_init (r.flags, "zaf", r.temp_base->c_str ());
      auto first = shell ("echo data");
      auto second = shell (show_input);
      std::string out = path ("out.txt");
      int err;
      ASSERT_EQ (pex_run (obj, r.run_flags, "/bin/sh", first.data (),
                          r.outname, nullptr, &err),
                 nullptr);
      ASSERT_EQ (pex_run (obj, PEX_LAST, "/bin/sh", second.data (),
                          out.c_str (), nullptr, &err),
                 nullptr);
      int status[2];
      ASSERT_EQ (pex_get_status (obj, 2, status), 1);
      std::istringstream lines (read_file (out));
      std::string input, data;
      std::getline (lines, input);
      std::getline (lines, data);
      EXPECT_EQ (data, "data");
      if (r.expected.empty ())
        {
          // A base ending in six X has them replaced, so its stem is "fixed"; other bases get six
          // characters added. Either way the name is six longer than the stem.
          std::string stem = r.temp_base == &x_base ? path ("fixed") : base;
          EXPECT_EQ (input.substr (0, stem.size ()), stem);
          EXPECT_EQ (input.size (), stem.size () + 6);
        }
      else
        EXPECT_EQ (input, r.expected);
      pex_free (obj);
      // Removal follows the flag and not how the name came about: the second row shows that a name
      // made from the base and a suffix is removed too.
      EXPECT_EQ (exists (input), (r.flags & PEX_SAVE_TEMPS) != 0);
      unlink (input.c_str ());
    }
}

TEST_F (pex_test, failures_of_pex_run)
{
  std::string missing = path ("missing/file");
  auto echo = shell ("echo x");
  // Misuse of the interface is reported with err 0, while a failed open carries the errno of the
  // system call.
  struct row
  {
    const char *name;
    int flags;
    const char *temp_base;
    // The runs before the failing one.
    std::vector<int> earlier_run_flags;
    // These flags and the two names after them belong to the run that must fail.
    int run_flags;
    const char *outname;
    const char *errname;
    const char *message;
    int err;
  } rows[] = {
    { "after the last program", PEX_USE_PIPES, nullptr, { PEX_LAST }, 0,
      nullptr, nullptr, "pipeline already complete", 0 },
    { "error name and error pipe", PEX_USE_PIPES, nullptr, {},
      PEX_LAST | PEX_STDERR_TO_PIPE, nullptr, "err.txt",
      "both ERRNAME and PEX_STDERR_TO_PIPE specified.", 0 },
    { "error pipe not taken", PEX_USE_PIPES, nullptr, { PEX_STDERR_TO_PIPE },
      PEX_LAST, nullptr, nullptr,
      "PEX_STDERR_TO_PIPE used in the middle of pipeline", 0 },
    { "error pipe not taken, error name", PEX_USE_PIPES, nullptr,
      { PEX_STDERR_TO_PIPE }, PEX_LAST, nullptr, "err.txt",
      "PEX_STDERR_TO_PIPE used in the middle of pipeline", 0 },
    { "output in a missing directory", PEX_USE_PIPES, nullptr, { 0 },
      PEX_LAST, missing.c_str (), nullptr, "open temporary output file",
      ENOENT },
    { "error file in a missing directory", PEX_USE_PIPES, nullptr, { 0 },
      PEX_LAST, nullptr, missing.c_str (), "open error file", ENOENT },
    { "temporary output in a missing directory", 0, nullptr, { 0 }, 0,
      missing.c_str (), nullptr, "open temporary output file", ENOENT },
    { "no unique name from the temp base", 0, missing.c_str (), {}, 0,
      nullptr, nullptr, "could not create temporary file", 0 },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      pex_obj *obj = pex_init (r.flags, "zaf", r.temp_base);
      int err;
      for (int flags : r.earlier_run_flags)
        ASSERT_EQ (pex_run (obj, flags, "/bin/sh", echo.data (), nullptr,
                            nullptr, &err),
                   nullptr);
      // The earlier runs have succeeded, so the failing one must leave this count as it is.
      int started = obj->count;
      // Not a value that a row expects, so the expected 0 has to be stored by the call.
      err = -1;
      // Relative error names are made in the scratch directory.
      std::string errname;
      if (r.errname)
        errname = r.errname[0] == '/' ? r.errname : path (r.errname);
      const char *msg
        = pex_run (obj, r.run_flags, "/bin/sh", echo.data (), r.outname,
                   r.errname ? errname.c_str () : nullptr, &err);
      ASSERT_NE (msg, nullptr);
      EXPECT_STREQ (msg, r.message);
      EXPECT_EQ (err, r.err);
      EXPECT_EQ (obj->count, started);
      // The run must be refused without leaving the error file behind.
      if (r.errname && r.errname[0] != '/')
        EXPECT_FALSE (exists (errname));
      // The object must still be fit to free after a failed run: the children already started are
      // reaped and their pipes closed, which the fixture's descriptor count checks.
      pex_free (obj);
    }
}

TEST_F (pex_test, vanished_input_between_stages)
{
  std::string mid = path ("mid.txt");
  pex_obj *obj = pex_init (0, "zaf", nullptr);
  auto echo = shell ("echo x");
  auto cat = args ({ "cat" });
  int err;
  ASSERT_EQ (pex_run (obj, 0, "/bin/sh", echo.data (), mid.c_str (), nullptr,
                      &err),
             nullptr);
  int status;
  // Collected here so that the first stage has finished writing before its output is removed,
  // which leaves the missing file as the second run's one obstacle.
  ASSERT_EQ (pex_get_status (obj, 1, &status), 1);
  ASSERT_EQ (unlink (mid.c_str ()), 0);
  const char *msg = pex_run (obj, PEX_LAST | PEX_SEARCH, "cat", cat.data (),
                             nullptr, nullptr, &err);
  EXPECT_STREQ (msg, "open temporary file");
  EXPECT_EQ (err, ENOENT);
  pex_free (obj);
}

TEST_F (pex_test, standard_error_redirections)
{
  // The two lines are written one after the other, so their order is fixed even when both go to
  // the same pipe.
  auto both = shell ("echo out; echo err >&2");
  int err;

  // Into the output pipe, read back with pex_read_output.
  pex_obj *obj = pex_init (PEX_USE_PIPES, "zaf", nullptr);
  // PEX_LAST is left out, so the output stays in a pipe that pex_read_output can open.
  ASSERT_EQ (pex_run (obj, PEX_STDERR_TO_STDOUT, "/bin/sh", both.data (),
                      nullptr, nullptr, &err),
             nullptr);
  FILE *f = pex_read_output (obj, 0);
  ASSERT_NE (f, nullptr);
  EXPECT_EQ (read_stream (f), "out\nerr\n");
  finish (obj);

  // Into its own pipe, read with pex_read_err.
  std::string out = path ("out.txt");
  obj = pex_init (PEX_USE_PIPES, "zaf", nullptr);
  // Standard output goes to the named file here, so the pipe must deliver the error line alone.
  ASSERT_EQ (pex_run (obj, PEX_LAST | PEX_STDERR_TO_PIPE, "/bin/sh",
                      both.data (), out.c_str (), nullptr, &err),
             nullptr);
  f = pex_read_err (obj, 0);
  ASSERT_NE (f, nullptr);
  EXPECT_EQ (read_stream (f), "err\n");
  finish (obj);
  EXPECT_EQ (read_file (out), "out\n");

  // Into files, appending on request.
  std::string errfile = path ("err.txt");
  // The first pass creates the files and the next two append, which gives three lines in each. The
  // run after the loop has no append flags and must cut both files back to one line.
  for (int append : { 0, PEX_STDOUT_APPEND | PEX_STDERR_APPEND,
                      PEX_STDOUT_APPEND | PEX_STDERR_APPEND })
    {
      obj = pex_init (PEX_USE_PIPES, "zaf", nullptr);
      ASSERT_EQ (pex_run (obj, PEX_LAST | append, "/bin/sh", both.data (),
                          out.c_str (), errfile.c_str (), &err),
                 nullptr);
      finish (obj);
    }
  EXPECT_EQ (read_file (out), "out\nout\nout\n");
  EXPECT_EQ (read_file (errfile), "err\nerr\nerr\n");
  obj = pex_init (PEX_USE_PIPES, "zaf", nullptr);
  ASSERT_EQ (pex_run (obj, PEX_LAST, "/bin/sh", both.data (), out.c_str (),
                      errfile.c_str (), &err),
             nullptr);
  finish (obj);
  EXPECT_EQ (read_file (out), "out\n");
  EXPECT_EQ (read_file (errfile), "err\n");
}

TEST_F (pex_test, input_and_output_streams)
{
  auto cat = args ({ "cat" });
  auto upper = shell ("tr a-z A-Z");
  std::string out = path ("out.txt");
  int err;

  // A pipe into the first program.
  pex_obj *obj = pex_init (PEX_USE_PIPES, "zaf", nullptr);
  FILE *in = pex_input_pipe (obj, 0);
  ASSERT_NE (in, nullptr);
  // Without close-on-exec the children would inherit this write end; cat would then hold its own
  // input open and never see end of file.
  EXPECT_EQ (fcntl (fileno (in), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  ASSERT_EQ (pex_run (obj, PEX_SEARCH, "cat", cat.data (), nullptr, nullptr,
                      &err),
             nullptr);
  ASSERT_EQ (pex_run (obj, PEX_LAST, "/bin/sh", upper.data (), out.c_str (),
                      nullptr, &err),
             nullptr);
  fputs ("piped\n", in);
  // Closing flushes the line and gives cat its end of file. It must come before finish, which
  // waits for cat to exit.
  fclose (in);
  finish (obj);
  EXPECT_EQ (read_file (out), "PIPED\n");

  // A named input file, closed by the first run; then a second input is
  // refused.
  std::string infile = path ("in.txt");
  obj = pex_init (0, "zaf", nullptr);
  in = pex_input_file (obj, 0, infile.c_str ());
  ASSERT_NE (in, nullptr);
  // The text may still be in the stream's buffer at this point; the run has to flush it by closing
  // the stream before cat reads the file.
  fputs ("filed\n", in);
  ASSERT_EQ (pex_run (obj, PEX_SEARCH, "cat", cat.data (), nullptr, nullptr,
                      &err),
             nullptr);
  EXPECT_EQ (obj->input_file, nullptr);
  // Cleared first, so that the EINVAL checked below comes from this call.
  errno = 0;
  EXPECT_EQ (pex_input_file (obj, 0, infile.c_str ()), nullptr);
  EXPECT_EQ (errno, EINVAL);
  // The last output read back from its temporary file.
  FILE *res = pex_read_output (obj, 0);
  ASSERT_NE (res, nullptr);
  EXPECT_EQ (read_stream (res), "filed\n");
  finish (obj);

  // Pipes only on objects that use pipes.
  obj = pex_init (0, "zaf", nullptr);
  errno = 0;
  EXPECT_EQ (pex_input_pipe (obj, 0), nullptr);
  EXPECT_EQ (errno, EINVAL);
  // An input stream no program took is closed by pex_free.
  ASSERT_NE (pex_input_file (obj, 0, infile.c_str ()), nullptr);
  // No program was run, so finish has no statuses to check and goes on to pex_free.
  finish (obj);
}

TEST_F (pex_test, environment_of_the_child)
{
  std::string out = path ("out.txt");
  char var[] = "ZAF_PEX_VAR=42";
  // This replaces the whole environment instead of adding to it, so HOME must be missing in the
  // child; ${HOME-unset} prints "unset" just when the variable does not exist.
  char *env[] = { var, nullptr };
  auto show = shell ("echo \"$ZAF_PEX_VAR:${HOME-unset}\"");
  pex_obj *obj = pex_init (PEX_USE_PIPES, "zaf", nullptr);
  int err;
  ASSERT_EQ (pex_run_in_environment (obj, PEX_LAST, "/bin/sh", show.data (),
                                     env, out.c_str (), nullptr, &err),
             nullptr);
  finish (obj);
  EXPECT_EQ (read_file (out), "42:unset\n");
}

// The statuses the waits of a back end collected, with the children's ids.
std::vector<std::pair<pid_t, int>> waited;

// Does the real wait and notes its outcome, with -1 for a wait that failed, since pex_free itself
// hands back no statuses.
int
recording_wait (pex_obj *obj, pid_t pid, int *status, pex_time *time,
                int done, const char **errmsg, int *err)
{
  int r = pex_posix_wait (obj, pid, status, time, done, errmsg, err);
  waited.push_back ({ pid, r == 0 ? *status : -1 });
  return r;
}

TEST_F (pex_test, free_terminates_children_never_waited_for)
{
  // Waited for without being ended, the sleeper would exit with 0.
  auto sleeper = shell ("exec sleep 30");
  auto done = args ({ "true" });
  // A copy of the default table with one entry replaced. The tests below change such a table after
  // the object was made and expect the change to count, so the table must live as long as the
  // object.
  pex_funcs table = funcs;
  table.wait = recording_wait;
  waited.clear ();
  pex_obj *obj = pex_init_common (PEX_USE_PIPES, "zaf", nullptr, &table);
  int err;
  ASSERT_EQ (pex_run (obj, 0, "/bin/sh", sleeper.data (), nullptr, nullptr,
                      &err),
             nullptr);
  ASSERT_EQ (pex_run (obj, PEX_LAST | PEX_SEARCH, "true", done.data (),
                      nullptr, nullptr, &err),
             nullptr);
  // Copied out because the object is gone when the ids are needed.
  pid_t pids[2] = { obj->children[0], obj->children[1] };
  pex_free (obj);
  ASSERT_EQ (waited.size (), 2u);
  EXPECT_EQ (waited[0].first, pids[0]);
  // Only the sleeper's status is certain: "true" may have exited by itself or been ended by the
  // signal, so its status is not checked.
  EXPECT_TRUE (WIFSIGNALED (waited[0].second)
               && WTERMSIG (waited[0].second) == SIGTERM)
    << "status " << waited[0].second;
  for (pid_t pid : pids)
    {
      // ECHILD means that the process is no longer a child of this one, so it was reaped and left
      // no zombie.
      errno = 0;
      EXPECT_EQ (waitpid (pid, nullptr, WNOHANG), -1);
      EXPECT_EQ (errno, ECHILD);
    }
}

// A back end whose close of one chosen descriptor fails after really
// closing it, as a close interrupted or failing on I/O does.
int close_to_fail = -1;
// Descriptors whose close reported EBADF, meaning that they had been closed before. The tests
// clear it first and expect it to stay empty.
std::vector<int> double_closes;

int
failing_close (pex_obj *obj, int fd)
{
  int r = pex_posix_close (obj, fd);
  if (r < 0 && errno == EBADF)
    double_closes.push_back (fd);
  // Fails once and disarms itself, since the same number may be handed out again for another
  // descriptor.
  if (fd == close_to_fail)
    {
      close_to_fail = -1;
      // Set after the real close, which may have changed errno itself.
      errno = EIO;
      return -1;
    }
  return r;
}

int
failing_pipe (pex_obj *obj, int *fds, int binary)
{
  int r = pex_posix_pipe (obj, fds, binary);
  // The write end is the stage's output; its copy is closed after spawn.
  if (r == 0)
    close_to_fail = fds[1];
  return r;
}

TEST_F (pex_test, failed_close_after_start_keeps_the_child)
{
  pex_funcs table = funcs;
  table.close = failing_close;
  table.pipe = failing_pipe;
  double_closes.clear ();
  std::string out = path ("out.txt");
  pex_obj *obj = pex_init_common (PEX_USE_PIPES, "zaf", nullptr, &table);
  auto echo = shell ("echo through");
  auto cat = args ({ "cat" });
  int err = 0;
  const char *msg = pex_run (obj, 0, "/bin/sh", echo.data (), nullptr,
                             nullptr, &err);
  // The program has already started when the parent's copy of the write end fails to close, so the
  // message reports the close although the child is running.
  EXPECT_STREQ (msg, "close");
  EXPECT_EQ (err, EIO);
  // The child is recorded and the pipeline goes on.
  EXPECT_EQ (obj->count, 1);
  // The first pipe already exists; from here on no further descriptor is marked to fail.
  table.pipe = pex_posix_pipe;
  ASSERT_EQ (pex_run (obj, PEX_LAST | PEX_SEARCH, "cat", cat.data (),
                      out.c_str (), nullptr, &err),
             nullptr);
  int status[2] = { -1, -1 };
  ASSERT_EQ (pex_get_status (obj, 2, status), 1);
  EXPECT_EQ (status[0], 0);
  EXPECT_EQ (status[1], 0);
  pex_free (obj);
  // The text arriving shows that the first child kept its output and that the read end survived
  // the reported failure.
  EXPECT_EQ (read_file (out), "through\n");
  // The failed close did release the descriptor, so trying it again would hit EBADF, or in a
  // larger program a descriptor that had reused the number.
  EXPECT_TRUE (double_closes.empty ());
}

// Leaves the caller's array untouched, as a pipe call that fails does, so its contents must not be
// used for closing.
int
refused_pipe (pex_obj *, int *, int)
{
  errno = EMFILE;
  return -1;
}

TEST_F (pex_test, failed_pipe_closes_each_descriptor_once)
{
  pex_funcs table = funcs;
  // No descriptor is marked to fail in this test; the function serves to record closes of a
  // descriptor that is no longer open.
  table.close = failing_close;
  double_closes.clear ();
  pex_obj *obj = pex_init_common (PEX_USE_PIPES, "zaf", nullptr, &table);
  auto echo = shell ("echo x");
  int err = 0;
  ASSERT_EQ (pex_run (obj, 0, "/bin/sh", echo.data (), nullptr, nullptr, &err),
             nullptr);
  // The second stage's input is the first pipe; its output pipe fails.
  table.pipe = refused_pipe;
  EXPECT_STREQ (pex_run (obj, 0, "/bin/sh", echo.data (), nullptr, nullptr,
                         &err),
                "pipe");
  EXPECT_EQ (err, EMFILE);
  // The failed run and this call both have reason to close the first pipe's read end; just one of
  // them may do so.
  pex_free (obj);
  EXPECT_TRUE (double_closes.empty ());
}

// A wait that reaps the child but reports a failure the first time.
int waits_failed;

int
failing_wait (pex_obj *obj, pid_t pid, int *status, pex_time *time, int done,
              const char **errmsg, int *err)
{
  // The real wait comes first, so the child is gone even when a failure is reported, and a second
  // wait for it could not succeed.
  int r = pex_posix_wait (obj, pid, status, time, done, errmsg, err);
  // The result is tested before the counter, so real failures are passed through without using up
  // the simulated one.
  if (r == 0 && waits_failed++ == 0)
    {
      *errmsg = "wait";
      *err = ECHILD;
      return -1;
    }
  return r;
}

TEST_F (pex_test, failed_wait_still_waits_for_the_rest)
{
  pex_funcs table = funcs;
  table.wait = failing_wait;
  auto echo = shell ("echo x");
  int err = 0;

  // In temporary-file mode the next run waits first and reports it.
  waits_failed = 0;
  pex_obj *obj = pex_init_common (0, "zaf", nullptr, &table);
  ASSERT_EQ (pex_run (obj, 0, "/bin/sh", echo.data (), nullptr, nullptr, &err),
             nullptr);
  EXPECT_STREQ (pex_run (obj, PEX_LAST, "/bin/sh", echo.data (), nullptr,
                         nullptr, &err),
                "wait");
  EXPECT_EQ (err, ECHILD);
  pex_free (obj);

  // Reset so that the first wait of the second part fails again. With pipes no run has to wait, so
  // the failure surfaces in pex_get_status.
  waits_failed = 0;
  obj = pex_init_common (PEX_USE_PIPES, "zaf", nullptr, &table);
  ASSERT_EQ (pex_run (obj, 0, "/bin/sh", echo.data (), nullptr, nullptr, &err),
             nullptr);
  auto cat = args ({ "cat" });
  ASSERT_EQ (pex_run (obj, PEX_LAST | PEX_SEARCH, "cat", cat.data (),
                      path ("out.txt").c_str (), nullptr, &err),
             nullptr);
  pid_t second = obj->children[1];
  int status[2];
  errno = 0;
  EXPECT_EQ (pex_get_status (obj, 2, status), 0);
  EXPECT_EQ (errno, ECHILD);
  // The child whose wait failed counts as dealt with as well, so pex_free does not wait for it
  // again.
  EXPECT_EQ (obj->number_waited, 2);
  // The second child was reaped all the same.
  EXPECT_EQ (waitpid (second, nullptr, WNOHANG), -1);
  pex_free (obj);
}

TEST_F (pex_test, terminating_wait_reaps_an_exited_child)
{
  auto argv = shell ("exit 3");
  pid_t pid;
  // Spawned directly, without a pipeline, so that the wait function can be called alone with a
  // child whose state is known.
  ASSERT_EQ (posix_spawn (&pid, "/bin/sh", nullptr, nullptr, argv.data (),
                          environ),
             0);
  // Until it has exited, without reaping it.
  siginfo_t info;
  // The child is now a zombie: it has exited and still holds its status for the wait below.
  ASSERT_EQ (waitid (P_PID, pid, &info, WEXITED | WNOWAIT), 0);
  int status = -1, err = -1;
  const char *msg = nullptr;
  pex_time t;
  // The argument 1 asks for the child to be ended before the wait. A signal cannot change a
  // process that has already exited, so the status must remain exit 3, 3 << 8 = 768. No pipeline
  // object exists, hence the null.
  ASSERT_EQ (pex_posix_wait (nullptr, pid, &status, &t, 1, &msg, &err), 0);
  EXPECT_EQ (status, 3 << 8);
  EXPECT_EQ (waitpid (pid, nullptr, WNOHANG), -1);
}

// Shared between the signal handler and the test, hence volatile and of a type a handler may
// write.
volatile sig_atomic_t alarms;
volatile pid_t alarmed_child;

// The third alarm ends the child, so the wait it waits on is interrupted
// before the child ends, however slow the machine.
void
count_alarm (int)
{
  // The test for a positive id matters because kill with 0 would signal the whole process group.
  // The equality makes the handler kill once, however many alarms follow.
  if (++alarms == 3 && alarmed_child > 0)
    kill (alarmed_child, SIGKILL);
}

TEST_F (pex_test, interrupted_wait_is_retried)
{
  struct sigaction sa, old;
  memset (&sa, 0, sizeof sa);
  sa.sa_handler = count_alarm;
  // No SA_RESTART: the wait returns EINTR.
  ASSERT_EQ (sigaction (SIGALRM, &sa, &old), 0);
  // The two passes cover both ways of waiting: with times recorded and without.
  for (int record : { 0, PEX_RECORD_TIMES })
    {
      SCOPED_TRACE (record ? "wait4" : "waitpid");
      alarms = 0;
      pex_obj *obj = pex_init (PEX_USE_PIPES | record, "zaf", nullptr);
      // Long enough that the sleeper cannot end by itself during the test; exec makes it the
      // process that the handler kills.
      auto sleeper = shell ("exec sleep 600");
      int err;
      ASSERT_EQ (pex_run (obj, PEX_LAST, "/bin/sh", sleeper.data (), nullptr,
                          nullptr, &err),
                 nullptr);
      // Set before the timer starts, so that the third alarm finds the child to end.
      alarmed_child = obj->children[0];
      struct itimerval t;
      memset (&t, 0, sizeof t);
      t.it_value.tv_usec = 50000;
      // The timer repeats every 50 ms, so the third alarm comes about 150 ms after the start, with
      // two interruptions before it.
      t.it_interval.tv_usec = 50000;
      ASSERT_EQ (setitimer (ITIMER_REAL, &t, nullptr), 0);
      int status = -1;
      EXPECT_EQ (pex_get_status (obj, 1, &status), 1);
      memset (&t, 0, sizeof t);
      // Zero values stop the timer, so no later call in this process is interrupted.
      setitimer (ITIMER_REAL, &t, nullptr);
      EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL)
        << status;
      // Confirms that the wait outlasted the earlier alarms and did not return at the first one.
      EXPECT_GE (alarms, 3);
      pex_free (obj);
      // A wait given up on leaves the child unreaped, and ours to end.
      if (status == -1)
        {
          kill (alarmed_child, SIGKILL);
          waitpid (alarmed_child, nullptr, 0);
        }
    }
  // Put back for the tests that follow in the same process.
  sigaction (SIGALRM, &old, nullptr);
}

} // namespace
