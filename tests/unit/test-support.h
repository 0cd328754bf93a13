// What the unit tests of several subsystems share: running a piece of a
// test in a forked copy of the process, so that the process-wide state it
// changes (or the exit it takes) dies with the copy, a fresh temporary
// directory that goes with everything in it, a child kept from searching
// the folder above its directory, the output of a shell command run in
// the C locale, paths quoted for the shell, copies of fixtures the test
// may write into, and golden files.
//
// Skipping: a test may skip (GTEST_SKIP) when an outside tool or a machine
// feature it needs is missing (the README names the features), but not in
// CI.  Every GoogleTest executable links the shared main of
// tests/helpers/test-main.cc (the zaf_test_main library), which under
// CI=true turns each skip into a failure; tests/driver/avr-demo.sh
// likewise fails there instead of showing its plan.  So CI cannot pass by
// skipping, and every tool a test uses must be installed by .ci/run.

#ifndef ZAF_TESTS_UNIT_TEST_SUPPORT_H
#define ZAF_TESTS_UNIT_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/capability.h>
#include <malloc.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

// The heap in use: the sanitizer's count in a sanitized build, the C
// library's otherwise.
extern "C" size_t __sanitizer_get_current_allocated_bytes ()
  __attribute__ ((weak));

inline size_t
heap_in_use ()
{
  if (&__sanitizer_get_current_allocated_bytes)
    return __sanitizer_get_current_allocated_bytes ();
  struct mallinfo2 m = mallinfo2 ();
  return m.uordblks + m.hblkhd;
}

// Reads FD to its end and closes it.
inline std::string
read_to_end (int fd)
{
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read (fd, buf, sizeof buf)) > 0)
    text.append (buf, static_cast<size_t> (n));
  close (fd);
  return text;
}

// What a child wrote to its standard error, and its exit status, or
// -signal when a signal ended it.
struct child_outcome
{
  std::string err;
  int status;
};

// Collects the standard error of child PID from the read end FD, then
// waits for it.
inline child_outcome
collect_child (pid_t pid, int fd)
{
  child_outcome o;
  o.err = read_to_end (fd);
  int status;
  waitpid (pid, &status, 0);
  o.status = WIFEXITED (status) ? WEXITSTATUS (status) : -WTERMSIG (status);
  return o;
}

// Runs FN in a forked copy of this process with standard error collected;
// the copy exits with 0 when FN returns.
inline child_outcome
run_forked_collecting_stderr (const std::function<void ()> &fn)
{
  int fds[2];
  EXPECT_EQ (pipe (fds), 0);
  fflush (nullptr);
  pid_t pid = fork ();
  if (pid == 0)
    {
      dup2 (fds[1], 2);
      close (fds[0]);
      close (fds[1]);
      fn ();
      fflush (stderr);
      _exit (0);
    }
  close (fds[1]);
  return collect_child (pid, fds[0]);
}

// Runs FN in a forked copy of this process and returns the text FN
// returned there.  STDERR_TOO: the copy's standard error goes to the same
// pipe (so it is no terminal).  STATUS, when given, receives the raw wait
// status.
inline std::string
text_from_child (const std::function<std::string ()> &fn,
                 bool stderr_too = false, int *status = nullptr)
{
  int fds[2];
  if (pipe (fds) != 0)
    return "pipe failed";
  fflush (nullptr);
  pid_t pid = fork ();
  if (pid == 0)
    {
      close (fds[0]);
      if (stderr_too)
        dup2 (fds[1], STDERR_FILENO);
      std::string out = fn ();
      if (write (fds[1], out.data (), out.size ()) < 0)
        _exit (2);
      _exit (0);
    }
  close (fds[1]);
  std::string out = read_to_end (fds[0]);
  int wait_status = 0;
  waitpid (pid, &wait_status, 0);
  if (status)
    *status = wait_status;
  return out;
}

// In a child process already in the directory it is to work in: takes
// away its search of the folder above, as a build started as another user
// from inside a folder of its own meets it.  That folder's mode becomes
// 0600 (the caller restores it); a process of root, which searches every
// folder, gives up the two rights that let it, for itself and for the
// programs it runs, and goes on as the folder's owner.  False when the
// folder can still be searched.
inline bool
lose_search_of_the_parent ()
{
  if (chmod ("..", 0600) != 0)
    return false;
  if (geteuid () == 0)
    {
      const unsigned rights[] = { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH };
      for (unsigned right : rights)
        if (prctl (PR_CAPBSET_DROP, right, 0, 0, 0) != 0)
          return false;
      __user_cap_header_struct header = { _LINUX_CAPABILITY_VERSION_3, 0 };
      __user_cap_data_struct data[2];
      if (syscall (SYS_capget, &header, data) != 0)
        return false;
      for (unsigned right : rights)
        {
          data[0].effective &= ~(1u << right);
          data[0].permitted &= ~(1u << right);
          data[0].inheritable &= ~(1u << right);
        }
      if (syscall (SYS_capset, &header, data) != 0)
        return false;
    }
  struct stat st;
  return stat ("../.", &st) != 0 && errno == EACCES;
}

// The same, but the folder above may still be searched, not read: its
// owner's rights become search alone (mode 0100), as a folder of mode 711
// is to another user.  False when it can still be read or not searched.
inline bool
lose_reading_of_the_parent ()
{
  if (!lose_search_of_the_parent () || chmod ("..", 0100) != 0)
    return false;
  struct stat st;
  if (stat ("../.", &st) != 0)
    return false;
  int fd = open ("..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0)
    close (fd);
  return fd < 0 && errno == EACCES;
}

// Why lose_search_of_the_parent cannot work in a process of this user, or
// "" when nothing known stands in its way.  Root gives up its rights to
// search every folder, for the programs it runs too, only while it holds
// CAP_SETPCAP, which a container may have taken away.  A test below a
// folder that cannot be searched skips with this reason where it is given.
inline std::string
why_search_cannot_be_lost ()
{
  if (geteuid () != 0)
    return "";
  __user_cap_header_struct header = { _LINUX_CAPABILITY_VERSION_3, 0 };
  __user_cap_data_struct data[2];
  if (syscall (SYS_capget, &header, data) == 0
      && (data[0].effective & (1u << CAP_SETPCAP)) != 0)
    return "";
  return "root gives up its right to search every folder only with "
         "CAP_SETPCAP, which this process lacks";
}

// Why a test that needs a process kept from WHAT ("searching a folder")
// skips where none could be kept from it.
inline std::string
rights_kept_reason (const std::string &what)
{
  std::string why = why_search_cannot_be_lost ();
  return "no process of this user can be kept from " + what + ": "
         + (why.empty () ? "the folder could still be used at its new mode" : why);
}

// TEXT as one word of a shell command: in single quotes, each ' in it
// written as '\''.  Every path a test puts into a command goes through
// this: a checkout, a build directory or TMPDIR may hold blanks, quotes
// or '$'.
inline std::string
shell_quote (const std::string &text)
{
  std::string out = "'";
  for (char c : text)
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  return out + "'";
}

// TEXT as zaf writes it between the double quotes of a -### listing:
// '"', '$', '\\' and '`' escaped with a backslash.
inline std::string
listing_escaped (const std::string &text)
{
  std::string out;
  for (char c : text)
    {
      if (c == '"' || c == '$' || c == '\\' || c == '`')
        out += '\\';
      out += c;
    }
  return out;
}

// WORD as zaf's -### listing spells it: as it is when made only of
// letters, digits and "_-./", else in double quotes (an empty word too).
// Expected listings go through this for every word that holds a path.
inline std::string
listing_word (const std::string &word)
{
  bool plain = !word.empty ();
  for (char c : word)
    plain = plain
            && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.'
                || c == '/');
  return plain ? word : "\"" + listing_escaped (word) + "\"";
}

// PATH as zaf quotes it for its spec language (COLLECT_LTO_WRAPPER and
// the paths its spec functions give back): a backslash before each blank,
// tab, newline, '|', '%' and backslash.
inline std::string
spec_quoted (const std::string &path)
{
  std::string out;
  for (char c : path)
    {
      if (c == ' ' || c == '\t' || c == '\n' || c == '|' || c == '%' || c == '\\')
        out += '\\';
      out += c;
    }
  return out;
}

// This process's environment with LC_ALL=C: what every outside program
// whose text a test reads runs with, so that its messages, dates and
// numbers are the C locale's whatever the user's locale is.
struct c_locale_environment
{
  std::vector<std::string> entries;
  std::vector<char *> pointers;

  c_locale_environment ()
  {
    for (char **e = environ; *e; ++e)
      if (strncmp (*e, "LC_ALL=", 7) != 0)
        entries.push_back (*e);
    entries.push_back ("LC_ALL=C");
    for (std::string &e : entries)
      pointers.push_back (&e[0]);
    pointers.push_back (nullptr);
  }
  c_locale_environment (const c_locale_environment &) = delete;
  c_locale_environment &operator= (const c_locale_environment &) = delete;

  char **envp () { return pointers.data (); }
};

// Runs the shell command CMD in the C locale; returns what it wrote to its
// standard output and leaves its exit code in *STATUS (-1 when it did not
// exit or could not start).
inline std::string
command_output (const std::string &cmd, int *status)
{
  std::string out;
  *status = -1;
  int fds[2];
  if (pipe2 (fds, O_CLOEXEC) != 0)
    return out;
  c_locale_environment env;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init (&actions);
  posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
  const char *argv[] = { "sh", "-c", cmd.c_str (), nullptr };
  fflush (nullptr);
  pid_t pid;
  int rc = posix_spawn (&pid, "/bin/sh", &actions, nullptr,
                        const_cast<char **> (argv), env.envp ());
  posix_spawn_file_actions_destroy (&actions);
  close (fds[1]);
  if (rc != 0)
    {
      close (fds[0]);
      return out;
    }
  out = read_to_end (fds[0]);
  int wait_status;
  if (waitpid (pid, &wait_status, 0) == pid && WIFEXITED (wait_status))
    *status = WEXITSTATUS (wait_status);
  return out;
}

// True when SHELL_COMMAND runs and exits with 0: whether an outside tool
// is there.  A test skips only when it is not; once it is, a command of
// the test that fails fails the test, naming the command.
inline bool
tool_works (const std::string &shell_command)
{
  int status;
  command_output (shell_command + " >/dev/null 2>&1", &status);
  return status == 0;
}

// Output that cannot be written.  /dev/full refuses every write with
// ENOSPC, but only where it is the device (character device 1,7): a
// container may have none, and a redirection to the name would then make
// a regular file in /dev (as root) that takes every write.  So a test
// names /dev/full only when this says it is the device, and otherwise
// uses a stream that refuses writes of its own: one of those below, or
// in the process a closed descriptor or a cookie stream that fails.
inline bool
dev_full_present ()
{
  struct stat st;
  return stat ("/dev/full", &st) == 0 && S_ISCHR (st.st_mode)
         && major (st.st_rdev) == 1 && minor (st.st_rdev) == 7;
}

// Why no pseudo-terminal can be opened, master and slave, or "" when one
// can: a /dev without ptmx, or without pts mounted, has none, and neither
// this process nor script(1) can give a program a terminal there.
inline std::string
why_no_pseudo_terminal ()
{
  std::string missing;
  int master = posix_openpt (O_RDWR | O_NOCTTY);
  if (master < 0)
    missing = std::string ("/dev/ptmx: ") + strerror (errno);
  else
    {
      const char *slave_name = grantpt (master) == 0 && unlockpt (master) == 0
                                 ? ptsname (master)
                                 : nullptr;
      int slave = slave_name ? open (slave_name, O_RDWR | O_NOCTTY) : -1;
      if (slave < 0)
        missing = std::string ("/dev/pts: ") + strerror (errno);
      else
        close (slave);
      close (master);
    }
  if (missing.empty ())
    return "";
  return "no pseudo-terminal can be opened (" + missing
         + "): the test needs /dev/ptmx and /dev/pts";
}

// The shell command CMD run with its standard output a pipe whose reader
// is gone and SIGPIPE ignored, so that each write to it fails with EPIPE
// ("Broken pipe"); the exit status is CMD's.  Shell built-ins only, for a
// run whose PATH holds no tools: the reader, true, ends at once, and CMD
// starts once a probe write fails.  A brace group, so that a redirection
// after it covers the whole.
inline std::string
with_output_to_broken_pipe (const std::string &cmd)
{
  return "{ trap '' PIPE; s=$( { { while echo 2>/dev/null; do :; done; " + cmd
         + " 3>&-; echo $? >&3; } | true; } 3>&1 ); exit $s; }";
}

// The shell command CMD run where no file may grow: each write to a
// regular file fails with EFBIG ("File too large") and SIGXFSZ is
// ignored, for a named file that opens but refuses writes.  CMD's
// standard error comes out through a pipe, which the limit does not
// touch, and its exit status is this command's; its standard output,
// unless CMD sends it elsewhere, is dropped.  A brace group, so that a
// redirection after it covers the whole.
inline std::string
where_files_cannot_grow (const std::string &cmd)
{
  // The '.' keeps the trailing newlines of the text from $(...).
  return "{ e=$( (ulimit -f 0 && trap '' XFSZ && exec " + cmd
         + ") 2>&1 >/dev/null; s=$?; echo .; exit $s); s=$?; printf %s \"${e%.}\" >&2; "
           "exit $s; }";
}

// Copies the fixture file or directory FROM to TO and makes every copy
// writable by its owner: a checkout may be read-only for the user running
// the tests, and std::filesystem::copy keeps the source's mode.
inline void
copy_fixture (const std::string &from, const std::string &to)
{
  namespace fs = std::filesystem;
  auto copy_file = [] (const fs::path &source, const fs::path &target) {
    fs::copy_file (source, target);
    fs::permissions (target, fs::perms::owner_write, fs::perm_options::add);
  };
  if (!fs::is_directory (from))
    {
      copy_file (from, to);
      return;
    }
  fs::create_directories (to);
  for (const fs::directory_entry &e : fs::recursive_directory_iterator (from))
    {
      fs::path target = fs::path (to) / fs::relative (e.path (), from);
      if (e.is_directory ())
        fs::create_directories (target);
      else
        copy_file (e.path (), target);
    }
}

// A fresh directory under $TMPDIR (else /tmp) named after STEM, canonical
// so that expected paths can be spelled out, removed with everything in it
// when the object goes.
// Where tests make their scratch files: TMPDIR, else /tmp.
inline std::string
temp_root ()
{
  const char *tmp = getenv ("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

struct temp_dir
{
  std::string root;

  explicit temp_dir (const char *stem)
  {
    std::string templ = temp_root () + "/" + stem + "-XXXXXX";
    EXPECT_NE (mkdtemp (&templ[0]), nullptr);
    char *real = realpath (templ.c_str (), nullptr);
    root = real ? real : templ;
    free (real);
  }
  ~temp_dir () { std::filesystem::remove_all (root); }

  temp_dir (const temp_dir &) = delete;
  temp_dir &operator= (const temp_dir &) = delete;
};

// The whole content of file NAME; empty when it cannot be read.
inline std::string
slurp (const std::string &name)
{
  std::ifstream in (name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf ();
  return text.str ();
}

// What python3's jsonschema (Draft 4) finds wrong with the SARIF log LOG
// against the SARIF 2.1.0 schema in SCHEMA: "" when it validates, and
// "unavailable" when python3 or jsonschema is missing.
inline std::string
sarif_schema_errors (const std::string &log, const std::string &schema)
{
  std::string name = temp_root () + "/zaf-sarif-XXXXXX";
  int fd = mkstemp (&name[0]);
  if (fd < 0)
    return "cannot write the log";
  bool written = write (fd, log.data (), log.size ())
                 == static_cast<ssize_t> (log.size ());
  close (fd);
  int status = -1;
  std::string out;
  if (written)
    out = command_output (
      "python3 -c '\n"
      "import json, sys\n"
      "try:\n"
      "    import jsonschema\n"
      "except ImportError:\n"
      "    sys.exit(3)\n"
      "schema = json.load(open(sys.argv[1]))\n"
      "log = json.loads(open(sys.argv[2], \"rb\").read().decode(\"utf-8\"))\n"
      "for e in jsonschema.Draft4Validator(schema).iter_errors(log):\n"
      "    print(list(e.absolute_path), e.message)\n"
      "' " + shell_quote (schema) + " " + shell_quote (name) + " 2>&1",
      &status);
  unlink (name.c_str ());
  if (status == 3 || status == 127)
    return "unavailable";
  if (status != 0 && out.empty ())
    return "python3 failed";
  return out;
}

#ifdef ZAF_FIXTURES
// Checks LOG against the SARIF 2.1.0 schema of the fixtures; skips when the
// validator is missing.
inline void
expect_valid_sarif (const std::string &log)
{
  std::string errors = sarif_schema_errors (
    log, std::string (ZAF_FIXTURES) + "/sarif/sarif-schema-2.1.0.json");
  if (errors == "unavailable")
    GTEST_SKIP () << "python3 with jsonschema is not available";
  EXPECT_EQ (errors, "") << log;
}
#endif

// Compares ACTUAL with the golden file PATH, or rewrites the file under
// ZAF_UPDATE_GOLDENS=1.
inline void
expect_golden_file (const std::string &path, const std::string &actual)
{
  const char *update = getenv ("ZAF_UPDATE_GOLDENS");
  if (update && strcmp (update, "1") == 0)
    {
      std::ofstream (path, std::ios::binary) << actual;
      return;
    }
  std::ifstream probe (path);
  ASSERT_TRUE (probe.good ()) << "missing golden file " << path;
  EXPECT_EQ (actual, slurp (path)) << "golden file " << path;
}

#endif
