// The jobserver client: MAKEFLAGS values of every form with descriptors
// that are open, closed or of the wrong kind, numbers that overflow, a real
// named pipe with its tokens, and the real make, which runs this test
// program as its probe from a rule marked as recursive and from one that
// is not.

#include "opts-jobserver.h"

#include "../test-support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Closed descriptors, descriptors of the wrong kind and malformed numbers share this one reason.
// The %< and %> marks are still in the text because the client stores the message before it is
// formatted.
const char CANNOT_ACCESS[]
  = "jobserver is not available: cannot access %<--jobserver-auth=%> file "
    "descriptors";

// ---- The probe that make runs ----------------------------------------------

// Reads the jobserver as the driver does and prints what it found, one
// "key=value" line each.  When the jobserver is not usable and a reduced
// MAKEFLAGS exists, that goes into the environment, as the driver does
// before its link step, and a shell child reports the MAKEFLAGS it sees.
void
run_probe ()
{
  // Fetched and printed before putenv below can replace the variable, so the report shows what
  // make passed in.
  const char *mf = getenv ("MAKEFLAGS");
  jobserver_info info;
  printf ("makeflags=%s\n", mf ? mf : "(unset)");
  printf ("usable=%d\n", info.usable ? 1 : 0);
  printf ("reason=%s\n", info.failure_reason);
  printf ("without=%s\n", info.makeflags_without_auth);
  // The reduced text already has the form "MAKEFLAGS=...", as putenv wants. putenv keeps the
  // pointer instead of copying, so it gets a duplicate that outlives info.
  if (!info.usable && info.makeflags_without_auth[0])
    putenv (strdup (info.makeflags_without_auth));
  // The shell child writes to the same output through its own buffer. Text still held here would
  // appear after the child's line, so the buffer is emptied before the child starts.
  fflush (stdout);
  printf ("child=");
  fflush (stdout);
  int status = system ("printf '%s\\n' \"$MAKEFLAGS\"");
  printf ("status=%d\n", status);
  fflush (stdout);
}

// Make runs this program with ZAF_JOBSERVER_PROBE set; it then reports and
// exits before the test framework starts.
__attribute__ ((constructor)) void
probe_when_asked ()
{
  // A constructor function runs before main, so make can start the test program itself as the
  // probe, without arguments and without any test running.
  if (getenv ("ZAF_JOBSERVER_PROBE"))
    {
      run_probe ();
      // _exit skips the flushing that exit does, which is why run_probe empties stdout itself at
      // its end.
      _exit (0);
    }
}

// ---- Helpers -----------------------------------------------------------------

class makeflags_env
{
public:
  // Saves the variable so that the destructor can restore it. m_had keeps an unset variable apart
  // from an empty one, as the client reports the two differently from a usable value.
  makeflags_env ()
  {
    const char *old = getenv ("MAKEFLAGS");
    m_had = old != nullptr;
    if (old)
      m_old = old;
  }
  ~makeflags_env ()
  {
    if (m_had)
      setenv ("MAKEFLAGS", m_old.c_str (), 1);
    else
      unsetenv ("MAKEFLAGS");
  }
  // The tests create jobserver_info after this call, because its constructor is what reads the
  // environment.
  void set (const std::string &value) { setenv ("MAKEFLAGS", value.c_str (), 1); }
  void unset () { unsetenv ("MAKEFLAGS"); }

private:
  bool m_had;
  std::string m_old;
};

// Owns both ends of a pipe. An end of -1 is not owned: a test that closes one itself must store
// -1, or the destructor would close that number a second time, when it may belong to another file.
struct pipe_pair
{
  int r = -1, w = -1;
  pipe_pair ()
  {
    int fds[2];
    EXPECT_EQ (pipe (fds), 0);
    r = fds[0];
    w = fds[1];
  }
  ~pipe_pair ()
  {
    if (r >= 0)
      close (r);
    if (w >= 0)
      close (w);
  }
  std::string auth () const
  {
    // With ends 5 and 6 this gives "--jobserver-auth=5,6".
    return "--jobserver-auth=" + std::to_string (r) + "," + std::to_string (w);
  }
};

// ---- MAKEFLAGS values --------------------------------------------------------

TEST (jobserver, unset_and_absent)
{
  makeflags_env env;
  env.unset ();
  {
    jobserver_info info;
    EXPECT_FALSE (info.usable);
    EXPECT_STREQ (info.failure_reason,
                  "jobserver is not available: %<MAKEFLAGS%> environment "
                  "variable is unset");
    EXPECT_STREQ (info.makeflags_without_auth, "");
  }
  // Descriptors announced as --jobserver-fds do not count; only --jobserver-auth= is looked for.
  env.set (" -j4 --jobserver-fds=3,4");
  {
    jobserver_info info;
    EXPECT_FALSE (info.usable);
    EXPECT_STREQ (info.failure_reason,
                  "jobserver is not available: %<--jobserver-auth=%> is not "
                  "present in %<MAKEFLAGS%>");
    // There is no word to cut out, so no reduced MAKEFLAGS is offered, although the jobserver is
    // unusable.
    EXPECT_STREQ (info.makeflags_without_auth, "");
  }
}

TEST (jobserver, open_pipe_descriptors)
{
  makeflags_env env;
  pipe_pair p;
  env.set (" -j4 " + p.auth ());
  jobserver_info info;
  EXPECT_TRUE (info.usable);
  EXPECT_STREQ (info.failure_reason, "");
  // The reduced text is only for the unusable case; here the variable may stay as it is.
  EXPECT_STREQ (info.makeflags_without_auth, "");
  EXPECT_EQ (info.read_fd, p.r);
  EXPECT_EQ (info.write_fd, p.w);
  EXPECT_STREQ (info.fifo_path, "");
}

TEST (jobserver, unusable_descriptors_cut_the_word_out)
{
  makeflags_env env;
  pipe_pair p;
  // The number is remembered before the close, so the announcement can name a descriptor that is
  // known to be closed.
  int closed = p.w;
  close (p.w);
  p.w = -1;
  std::string auth = "--jobserver-auth=" + std::to_string (p.r) + ","
                     + std::to_string (closed);

  // Only the word itself goes; the blanks around it stay. So "-j4 AUTH -k" leaves two blanks
  // between -j4 and -k, and a word that stands alone leaves "MAKEFLAGS=" with an empty value.
  const struct
  {
    const char *name;
    std::string value;
    std::string without;
  } cases[] = {
    { "write end closed", " -j4 " + auth, "MAKEFLAGS= -j4 " },
    { "word in the middle", "-j4 " + auth + " -k", "MAKEFLAGS=-j4  -k" },
    { "word first", auth + " -- X=1", "MAKEFLAGS= -- X=1" },
    { "word alone", auth, "MAKEFLAGS=" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      env.set (c.value);
      jobserver_info info;
      EXPECT_FALSE (info.usable);
      EXPECT_STREQ (info.failure_reason, CANNOT_ACCESS);
      EXPECT_EQ (std::string (info.makeflags_without_auth), c.without);
      // The read end is still open, yet it is not handed out: both descriptors have to pass or
      // neither is stored.
      EXPECT_EQ (info.read_fd, -1);
      EXPECT_EQ (info.write_fd, -1);
    }
}

TEST (jobserver, the_last_word_decides)
{
  makeflags_env env;
  pipe_pair p;
  // Descriptors 998 and 999 are taken to be closed. First they stand in the earlier word and do no
  // harm, then in the last word, where the usable pair before them is not used as a fallback.
  env.set ("--jobserver-auth=998,999 -j4 " + p.auth ());
  {
    jobserver_info info;
    EXPECT_TRUE (info.usable);
    EXPECT_EQ (info.read_fd, p.r);
  }
  env.set (p.auth () + " -j4 --jobserver-auth=998,999");
  {
    jobserver_info info;
    EXPECT_FALSE (info.usable);
    // Only the last word is cut out.
    EXPECT_EQ (std::string (info.makeflags_without_auth),
               "MAKEFLAGS=" + p.auth () + " -j4 ");
  }
}

TEST (jobserver, malformed_values)
{
  makeflags_env env;
  pipe_pair p;
  std::string r = std::to_string (p.r), w = std::to_string (p.w);
  // The open pipe's numbers plus 2^32: truncating code would find them.
  std::string r_wrapped = std::to_string (p.r + 4294967296LL);
  std::string w_wrapped = std::to_string (p.w + 4294967296LL);
  // The values fail in different ways: numbers outside int, such as 2147483648, negative or
  // missing numbers, a wrong separator, swapped ends, or the same end twice. They must all give
  // the same reason and the same reduced text.
  const std::string values[] = {
    "--jobserver-auth=0,1",
    "--jobserver-auth=" + r_wrapped + "," + w_wrapped,
    "--jobserver-auth=" + r + "," + w_wrapped,
    "--jobserver-auth=99999999999999999999999999," + w,
    "--jobserver-auth=2147483648," + w,
    "--jobserver-auth=-2147483649," + w,
    "--jobserver-auth=-" + r + ",-" + w,
    "--jobserver-auth=" + r + ",-" + w,
    "--jobserver-auth=-2147483648,-2147483648",
    "--jobserver-auth=",
    "--jobserver-auth=garbage",
    "--jobserver-auth=" + r,
    "--jobserver-auth=" + r + ",",
    "--jobserver-auth=," + w,
    "--jobserver-auth=" + r + ";" + w,
    "--jobserver-auth=+,+",
    "--jobserver-auth=" + w + "," + r,  // ends swapped
    "--jobserver-auth=" + r + "," + r,
  };
  for (const std::string &v : values)
    {
      SCOPED_TRACE (v);
      // None of the values contains a blank, so the cut runs to the end of the string and "-j2 "
      // is left each time.
      env.set ("-j2 " + v);
      jobserver_info info;
      EXPECT_FALSE (info.usable);
      EXPECT_STREQ (info.failure_reason, CANNOT_ACCESS);
      EXPECT_STREQ (info.makeflags_without_auth, "MAKEFLAGS=-j2 ");
    }
  // What the conversion accepts: blanks before a number and a sign.
  env.set ("--jobserver-auth=+" + r + ", " + w);
  // The blank after the comma does not end the value: for ends 5 and 6 the text "+5, 6" still
  // yields both numbers.
  jobserver_info info;
  EXPECT_TRUE (info.usable);
}

TEST (jobserver, parse_int_limits)
{
  // used counts the characters consumed, blanks and sign included: "  42x" uses 4 and stops at the
  // x. 18446744073709551619 is 2^64 + 3, which a wrapping conversion would take for 3.
  const struct
  {
    const char *text;
    bool ok;
    int value;
    size_t used;
  } cases[] = {
    { "0", true, 0, 1 },
    { "2147483647,", true, INT_MAX, 10 },
    { "-2147483648", true, INT_MIN, 11 },
    { "2147483648", false, 0, 0 },
    { "-2147483649", false, 0, 0 },
    { "18446744073709551619", false, 0, 0 },
    { "  42x", true, 42, 4 },
    { "+7", true, 7, 2 },
    { "-", false, 0, 0 },
    { "", false, 0, 0 },
    { "x1", false, 0, 0 },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.text);
      const char *p = c.text;
      // A value that no row expects, so the failure branch can tell that the output was not
      // touched. On failure the pointer must stay in place as well.
      int value = -12345;
      EXPECT_EQ (jobserver_parse_int (&p, &value), c.ok);
      if (c.ok)
        {
          EXPECT_EQ (value, c.value);
          EXPECT_EQ (static_cast<size_t> (p - c.text), c.used);
        }
      else
        {
          EXPECT_EQ (p, c.text);
          EXPECT_EQ (value, -12345);
        }
    }
}

TEST (jobserver, descriptors_of_the_wrong_kind)
{
  makeflags_env env;
  pipe_pair p;
  // Opened for both reading and writing, so the access mode suits either role and only the lack of
  // a pipe can make it fail.
  int file = open ("/dev/null", O_RDWR);
  ASSERT_GE (file, 0);
  const struct
  {
    const char *name;
    int r, w;
  } cases[] = {
    { "read end is a file", file, p.w },
    { "write end is a file", p.r, file },
    { "both are the read end", p.r, p.r },
    { "both are the write end", p.w, p.w },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      env.set ("--jobserver-auth=" + std::to_string (c.r) + ","
               + std::to_string (c.w));
      jobserver_info info;
      EXPECT_FALSE (info.usable);
    }
  close (file);
  // The second argument asks for the write end. A pipe end is accepted only in its own direction,
  // which is what catches swapped ends.
  EXPECT_TRUE (jobserver_fd_usable (p.r, false));
  EXPECT_FALSE (jobserver_fd_usable (p.r, true));
  EXPECT_TRUE (jobserver_fd_usable (p.w, true));
  EXPECT_FALSE (jobserver_fd_usable (0, false));
  EXPECT_FALSE (jobserver_fd_usable (-1, false));
}

TEST (jobserver, tokens_through_descriptors)
{
  makeflags_env env;
  pipe_pair p;
  // The pipe starts empty and this process holds its write end open, so a blocking read would hang
  // the test. With O_NONBLOCK, get_token can report failure instead.
  ASSERT_EQ (fcntl (p.r, F_SETFL, O_NONBLOCK), 0);
  env.set (p.auth ());
  jobserver_info info;
  ASSERT_TRUE (info.usable);
  EXPECT_FALSE (info.get_token ());
  info.return_token ();
  char c = 0;
  // Reads past the client to see the very byte that return_token wrote.
  ASSERT_EQ (read (p.r, &c, 1), 1);
  EXPECT_EQ (c, 'G');
  // The token is a different byte from 'G', so get_token must accept it whatever its value is. The
  // second attempt fails because the single byte has been consumed.
  ASSERT_EQ (write (p.w, "+", 1), 1);
  EXPECT_TRUE (info.get_token ());
  EXPECT_FALSE (info.get_token ());
}

// ---- The named pipe -----------------------------------------------------------

TEST (jobserver, fifo_form)
{
  makeflags_env env;
  // The path need not exist. The constructor only records it, and fifo_fd stays -1 until open_pipe
  // is called. The name ends at the blank before -j2.
  env.set ("--jobserver-auth=fifo:/tmp/x -j2");
  {
    jobserver_info info;
    EXPECT_TRUE (info.usable);
    EXPECT_STREQ (info.fifo_path, "/tmp/x");
    EXPECT_STREQ (info.failure_reason, "");
    EXPECT_EQ (info.fifo_fd, -1);
    EXPECT_FALSE (info.opened);
  }
  env.set ("-j2 --jobserver-auth=fifo:/tmp/y");
  {
    jobserver_info info;
    EXPECT_STREQ (info.fifo_path, "/tmp/y");
  }

  // Declared before the directory guard and so destroyed after it: the process has left the
  // scratch directory by the time it is removed.
  temp_dir scratch ("zaf-jobserver");
  // A word of MAKEFLAGS ends at a blank, and the scratch path may hold
  // one: the pipe is named from the scratch directory.
  struct working_directory
  {
    std::filesystem::path previous = std::filesystem::current_path ();
    ~working_directory () { std::filesystem::current_path (previous); }
  } restored;
  std::filesystem::current_path (scratch.root);
  ASSERT_EQ (mkfifo ("fifo", 0600), 0);
  env.set (" -j3 --jobserver-auth=fifo:fifo");
  {
    jobserver_info info;
    ASSERT_TRUE (info.usable);
    // Opening is a separate step that has to come before any token is taken from a named pipe.
    info.open_pipe ();
    EXPECT_TRUE (info.opened);
    ASSERT_GE (info.fifo_fd, 0);
    // An empty pipe gives false at once instead of waiting. Then two tokens go in, two come out,
    // and a third attempt fails again.
    EXPECT_FALSE (info.get_token ());
    info.return_token ();
    info.return_token ();
    EXPECT_TRUE (info.get_token ());
    EXPECT_TRUE (info.get_token ());
    EXPECT_FALSE (info.get_token ());
    info.disconnect ();
    EXPECT_EQ (info.fifo_fd, -1);
  }
}

// ---- The real make ------------------------------------------------------------

std::map<std::string, std::string>
read_report (const std::string &path)
{
  std::map<std::string, std::string> report;
  std::ifstream in (path);
  std::string line;
  while (std::getline (in, line))
    {
      // Splits at the first '=' only, because the values contain that sign themselves, as in
      // "without=MAKEFLAGS=...". Lines without one are skipped.
      size_t eq = line.find ('=');
      if (eq != std::string::npos)
        report[line.substr (0, eq)] = line.substr (eq + 1);
    }
  return report;
}

std::string
self_path ()
{
  char buf[4096];
  // readlink adds no terminating null, so the string is built from the returned length, or left
  // empty on failure.
  ssize_t n = readlink ("/proc/self/exe", buf, sizeof buf - 1);
  EXPECT_GT (n, 0);
  return std::string (buf, n > 0 ? static_cast<size_t> (n) : 0);
}

TEST (jobserver, under_make)
{
  // Skips rather than fails, since a missing make says nothing about the client.
  if (system ("make --version >/dev/null 2>&1") != 0)
    GTEST_SKIP () << "make is not installed";
  temp_dir scratch ("zaf-jobserver");
  std::string dir = scratch.root;
  {
    std::ofstream mk (dir + "/Makefile");
    // The leading + marks a recipe line as recursive, so make lets it share the jobserver. The two
    // rules are otherwise alike, and each writes its own report.
    mk << "all: marked unmarked\n"
          "marked:\n"
          "\t+@ZAF_JOBSERVER_PROBE=1 ./probe > marked.out\n"
          "unmarked:\n"
          "\t@ZAF_JOBSERVER_PROBE=1 ./probe > unmarked.out\n";
  }
  // This program, under a name make can spell whatever the path holds.
  std::filesystem::create_symlink (self_path (), dir + "/probe");
  // When the tests are themselves started by make, these variables would tie the inner make to the
  // outer one. Without them, -j2 makes it set up a jobserver of its own.
  std::string cmd = "cd " + shell_quote (dir) + " && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL"
                    " make -s -j2 >make.log 2>&1";
  ASSERT_EQ (system (cmd.c_str ()), 0);

  auto marked = read_report (dir + "/marked.out");
  auto unmarked = read_report (dir + "/unmarked.out");

  // The marked rule inherits the descriptors.
  ASSERT_NE (marked["makeflags"].find ("--jobserver-auth="), std::string::npos)
    << marked["makeflags"];
  EXPECT_EQ (marked["usable"], "1");
  EXPECT_EQ (marked["reason"], "");
  EXPECT_EQ (marked["without"], "");
  // The jobserver was usable, so the probe left the environment alone and its child sees the same
  // text.
  EXPECT_EQ (marked["child"], marked["makeflags"]);

  // The unmarked one sees the same announcement with the descriptors closed.
  std::string mf = unmarked["makeflags"];
  // Searches from the end, because the client also goes by the last such word.
  size_t at = mf.rfind ("--jobserver-auth=");
  ASSERT_NE (at, std::string::npos) << mf;
  EXPECT_EQ (unmarked["usable"], "0");
  EXPECT_EQ (unmarked["reason"], CANNOT_ACCESS);
  // Works out the expected cut independently of the client: the word runs to the next blank or to
  // the end. From " -j2 --jobserver-auth=3,4" the text " -j2 " remains.
  size_t blank = mf.find (' ', at);
  std::string expected
    = mf.substr (0, at) + (blank == std::string::npos ? "" : mf.substr (blank));
  EXPECT_EQ (unmarked["without"], "MAKEFLAGS=" + expected);
  // The child prints only the value, while the line above compares the whole assignment with its
  // "MAKEFLAGS=" prefix.
  EXPECT_EQ (unmarked["child"], expected);
  EXPECT_EQ (unmarked["child"].find ("jobserver"), std::string::npos);
  EXPECT_NE (unmarked["child"].find ("j2"), std::string::npos);

}

} // namespace
