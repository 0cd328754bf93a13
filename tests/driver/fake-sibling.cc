// The one stand-in for every sibling program of the driver (compilers
// proper, assembler, linker, link wrapper, lto-wrapper), installed under
// each of their names in the staged installation.
//
// It appends one record to the file named by FAKE_SIBLING_LOG:
//   program NAME            (the last component of argv[0])
//   argv0 PATH              (argv[0] as the driver gave it)
//   arg WORD                (each further argument, one per line)
//   env NAME=VALUE          (the driver's variables that are set, sorted)
//   end
// A newline in a word is written as \n and a backslash as \\.  It creates
// the file after "-o", then does what FAKE_SIBLING_ACTIONS says for its
// name: a ';'-separated list of NAME:ACTION[,ACTION...] where NAME is a
// program name or '*' (an entry naming the program wins over '*') and
// ACTION is one of
//   exit=N  signal=N  stdout=TEXT  stderr=TEXT  sleep=SECONDS  no-output
//   unless-arg=WORD (the rest is skipped when WORD is an argument)
//   dump=TEXT (TEXT and a newline into the -fdump-final-insns= file)
//   spin=SECONDS (uses that much processor time)
//   touch=PATH (creates PATH)
//   copy=PATH (the file after the last "-o" gets PATH's contents instead)
//   await=PATH (waits until PATH exists; after 20 s fails with status 1)
// done in the order given.  "-o -" names standard output: no file.  Before
// sleeping it creates the file named by FAKE_SIBLING_READY, so a test knows
// the child is running.

#include "sibling-log.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace
{

bool
logged_variable (const std::string &name)
{
  static const char *const names[]
    = { "COMPILER_PATH",     "LIBRARY_PATH",    "MAKEFLAGS",
        "SOURCE_DATE_EPOCH", "ZAF_EXEC_PREFIX", "OFFLOAD_TARGET_NAMES" };
  if (name.compare (0, 8, "COLLECT_") == 0)
    return true;
  for (const char *n : names)
    if (name == n)
      return true;
  return false;
}

void
write_all (int fd, const std::string &text)
{
  const char *p = text.data ();
  size_t left = text.size ();
  while (left)
    {
      ssize_t n = write (fd, p, left);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return;
      p += n;
      left -= static_cast<size_t> (n);
    }
}

std::vector<std::string>
split (const std::string &text, char separator)
{
  std::vector<std::string> out;
  size_t start = 0;
  for (;;)
    {
      size_t end = text.find (separator, start);
      out.push_back (text.substr (start, end - start));
      if (end == std::string::npos)
        return out;
      start = end + 1;
    }
}

// The actions for PROGRAM from FAKE_SIBLING_ACTIONS.
std::vector<std::string>
actions_for (const std::string &program)
{
  const char *spec = getenv ("FAKE_SIBLING_ACTIONS");
  if (!spec)
    return {};
  std::vector<std::string> wildcard;
  bool have_wildcard = false;
  for (const std::string &entry : split (spec, ';'))
    {
      size_t colon = entry.find (':');
      if (colon == std::string::npos)
        continue;
      std::string name = entry.substr (0, colon);
      std::vector<std::string> list = split (entry.substr (colon + 1), ',');
      if (name == program)
        return list;
      if (name == "*" && !have_wildcard)
        wildcard = list, have_wildcard = true;
    }
  return wildcard;
}

void
sleep_for (double seconds)
{
  struct timespec ts;
  ts.tv_sec = static_cast<time_t> (seconds);
  ts.tv_nsec = static_cast<long> ((seconds - static_cast<double> (ts.tv_sec)) * 1e9);
  while (nanosleep (&ts, &ts) != 0 && errno == EINTR)
    ;
}

} // namespace

int
main (int argc, char **argv)
{
  const char *slash = strrchr (argv[0], '/');
  std::string program = slash ? slash + 1 : argv[0];

  std::string record = "program " + program + "\n";
  record += "argv0 " + log_escaped (argv[0]) + "\n";
  for (int i = 1; i < argc; ++i)
    record += "arg " + log_escaped (argv[i]) + "\n";
  std::vector<std::string> vars;
  for (char **e = environ; *e; ++e)
    {
      std::string entry = *e;
      if (logged_variable (entry.substr (0, entry.find ('='))))
        vars.push_back (entry);
    }
  std::sort (vars.begin (), vars.end ());
  for (const std::string &v : vars)
    record += "env " + log_escaped (v) + "\n";
  record += "end\n";

  if (const char *log = getenv ("FAKE_SIBLING_LOG"))
    {
      // One write per record keeps the records of a pipeline apart.
      int fd = open (log, O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0)
        {
          write_all (fd, record);
          close (fd);
        }
    }

  std::vector<std::string> actions = actions_for (program);
  const char *output = nullptr;
  if (std::find (actions.begin (), actions.end (), "no-output") == actions.end ())
    for (int i = 1; i + 1 < argc; ++i)
      if (strcmp (argv[i], "-o") == 0 && strcmp (argv[i + 1], "-") != 0)
        {
          output = argv[i + 1];
          int fd = open (output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (fd >= 0)
            {
              write_all (fd, program + " output\n");
              close (fd);
            }
        }

  int status = 0;
  for (const std::string &a : actions)
    {
      size_t eq = a.find ('=');
      std::string key = a.substr (0, eq);
      std::string value = eq == std::string::npos ? "" : a.substr (eq + 1);
      if (key == "unless-arg")
        {
          bool present = false;
          for (int i = 1; i < argc; ++i)
            present = present || value == argv[i];
          if (present)
            break;
        }
      else if (key == "dump")
        {
          for (int i = 1; i < argc; ++i)
            if (strncmp (argv[i], "-fdump-final-insns=", 19) == 0)
              {
                int fd = open (argv[i] + 19, O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0)
                  {
                    write_all (fd, value + "\n");
                    close (fd);
                  }
              }
        }
      else if (key == "spin")
        {
          double limit = atof (value.c_str ());
          volatile unsigned long sink = 0;
          while (static_cast<double> (clock ()) / CLOCKS_PER_SEC < limit)
            for (int i = 0; i < 100000; ++i)
              sink = sink + static_cast<unsigned long> (i);
        }
      else if (key == "copy" && output)
        {
          std::string text;
          int in = open (value.c_str (), O_RDONLY);
          char buffer[4096];
          ssize_t n;
          while (in >= 0 && (n = read (in, buffer, sizeof buffer)) > 0)
            text.append (buffer, static_cast<size_t> (n));
          if (in >= 0)
            close (in);
          int fd = open (output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (fd >= 0)
            {
              write_all (fd, text);
              close (fd);
            }
        }
      else if (key == "touch")
        close (open (value.c_str (), O_WRONLY | O_CREAT, 0644));
      else if (key == "await")
        {
          int waited = 0;
          while (access (value.c_str (), F_OK) != 0)
            {
              // Bounded: a test waiting for a program that never runs
              // fails instead of hanging.
              if (++waited > 2000)
                {
                  write_all (2, "await: " + value + " never appeared\n");
                  return 1;
                }
              sleep_for (0.01);
            }
        }
      else if (key == "exit")
        status = atoi (value.c_str ());
      else if (key == "stdout")
        write_all (1, value + "\n");
      else if (key == "stderr")
        write_all (2, value + "\n");
      else if (key == "sleep")
        {
          if (const char *ready = getenv ("FAKE_SIBLING_READY"))
            close (open (ready, O_WRONLY | O_CREAT, 0644));
          sleep_for (atof (value.c_str ()));
        }
      else if (key == "signal")
        {
          int sig = atoi (value.c_str ());
          signal (sig, SIG_DFL);
          raise (sig);
        }
    }
  return status;
}
