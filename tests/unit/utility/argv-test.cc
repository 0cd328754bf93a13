// Argument vectors: splitting, writing back, copying, and response-file
// expansion against files made in a fresh temporary directory.

#include "utility/libvarda.h"

#include "../test-support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Tests the functions on argument vectors: splitting text with buildargv, writing it back with
// writeargv, copying with dupargv and replacing @file arguments with expandargv. Small helpers
// turn null-terminated arrays into vectors of strings, so that results compare by value.
// caller_vector supplies input from storage the test owns, which shows whether a function changed
// its caller's data. The expandargv tests share a fixture that makes files in a scratch directory,
// records them for removal and checks each call through expand; calls expected to end the process
// run in an EXPECT_EXIT child.
typedef std::vector<std::string> strings;

// Trusts ARGC and does not look for the terminating null, so expand compares the count with
// countargv first.
strings
to_strings (char *const *argv, int argc)
{
  strings out;
  for (int i = 0; i < argc; ++i)
    out.push_back (argv[i]);
  return out;
}

strings
to_strings (char *const *argv)
{
  return to_strings (argv, countargv (argv));
}

strings
split (const char *text)
{
  char **argv = buildargv (text);
  // The strings are copied out before freeargv releases the memory they came from.
  strings out = to_strings (argv);
  freeargv (argv);
  return out;
}

std::string
written (char *const *argv)
{
  char *text = nullptr;
  size_t size = 0;
  FILE *f = open_memstream (&text, &size);
  EXPECT_EQ (writeargv (argv, f), 0);
  // open_memstream brings text and size up to date only on a flush or close, so the stream is
  // closed before they are read. The buffer then belongs to the caller, who frees it.
  fclose (f);
  std::string out (text, size);
  free (text);
  return out;
}

// A vector the way main receives it: an array of pointers into storage the
// test keeps, so that any change to the caller's data can be seen.
struct caller_vector
{
  // slots points into these strings, so storage must not change after construction, and a copy of
  // the whole object would still point into the original.
  strings storage;
  std::vector<char *> slots;

  explicit caller_vector (const strings &args) : storage (args)
  {
    // Pointers are taken only once storage is complete: a short string may keep its characters
    // inside the object, and a growing vector would move them.
    for (std::string &s : storage)
      slots.push_back (&s[0]);
    slots.push_back (nullptr);
  }
  char **argv () { return slots.data (); }
  int argc () const { return static_cast<int> (storage.size ()); }
};

} // namespace

TEST (buildargv, splitting_table)
{
  // Text that is empty or all white space gives one empty argument, not an empty vector. An
  // unclosed quote runs to the end of the text, and a lone backslash at the end is dropped. Unlike
  // in a shell, a backslash also escapes inside single quotes: 'd\'e' is d'e.
  struct row
  {
    const char *text;
    strings args;
  } rows[] = {
    { "a \"b c\"", { "a", "b c" } },
    { "'d\\'e'", { "d'e" } },
    { "a\\\\b", { "a\\b" } },
    { "a\\ b", { "a b" } },
    { "", { "" } },
    { " \t\n\v\f\r", { "" } },
    { "''", { "" } },
    { "a'b c'd", { "ab cd" } },
    { "\"abc", { "abc" } },
    { "'a b", { "a b" } },
    { "ab\\", { "ab" } },
    { "  a  b  ", { "a", "b" } },
    { "a\tb\nc\vd\fe\rf", { "a", "b", "c", "d", "e", "f" } },
    { "a \"\" b ''", { "a", "", "b", "" } },
    { "\"a\\\"b\" 'x\"y' \"x'y\"", { "a\"b", "x\"y", "x'y" } },
    { "\\'\\\"\\\\", { "'\"\\" } },
    { "line1\r\nline2\r\n", { "line1", "line2" } },
    // Bytes outside ASCII are never white space, whatever the locale.
    { "\xa0x\x85 \xff", { "\xa0x\x85", "\xff" } },
    { "@file -o out", { "@file", "-o", "out" } },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.text);
      EXPECT_EQ (split (r.text), r.args);
    }
  EXPECT_EQ (buildargv (nullptr), nullptr);
}

TEST (buildargv, vector_grows_past_its_first_slots)
{
  // The counts lie on both sides of 8 and 16 and end with 300, so that a slip in enlarging the
  // vector at such a size, or in placing its terminator, shows up.
  for (int n : { 1, 6, 7, 8, 9, 15, 16, 17, 300 })
    {
      SCOPED_TRACE (n);
      std::string text;
      strings want;
      for (int i = 0; i < n; ++i)
        {
          want.push_back ("w" + std::to_string (i));
          text += want.back () + " ";
        }
      char **argv = buildargv (text.c_str ());
      EXPECT_EQ (to_strings (argv), want);
      EXPECT_EQ (argv[n], nullptr);
      freeargv (argv);
    }
}

TEST (writeargv, quotes_what_buildargv_splits_on)
{
  caller_vector v ({ "a b", "", "it's" });
  // Each argument ends with a newline, and an empty one becomes a pair of double quotes, since a
  // bare empty line would vanish when split.
  EXPECT_EQ (written (v.argv ()), "a\\ b\n\"\"\nit\\'s\n");
  // Four characters become eight, each behind a backslash, and the ninth is the newline that ends
  // the argument.
  caller_vector w ({ "\\\"\t\n" });
  EXPECT_EQ (written (w.argv ()), "\\\\\\\"\\\t\\\n\n");
}

namespace {

// A stream whose every write fails as on a full disk, for machines
// without the /dev/full device.
FILE *
full_stream ()
{
  cookie_io_functions_t io = {};
  io.write = [] (void *, const char *, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  return fopencookie (nullptr, "w", io);
}

} // namespace

TEST (writeargv, reports_output_failure)
{
  caller_vector v ({ "abc" });
  EXPECT_EQ (writeargv (v.argv (), nullptr), 1);

  // The pass with the device is left out where /dev/full is missing; the other pass needs no
  // device, so a failing write is tested either way.
  for (bool device : { true, false })
    {
      if (device && !dev_full_present ())
        continue;
      SCOPED_TRACE (device ? "/dev/full" : "a stream that refuses writes");
      // "r+" opens the device without making a file where there is none.
      FILE *full = device ? fopen ("/dev/full", "r+") : full_stream ();
      ASSERT_NE (full, nullptr);
      // Without a buffer the error comes up while writeargv is still running. Otherwise the few
      // bytes could wait in the buffer and fail only in fclose, too late for the return value.
      setvbuf (full, nullptr, _IONBF, 0);
      EXPECT_EQ (writeargv (v.argv (), full), 1);
      // An empty argument is written as a pair of quotes rather than character by character, so
      // its failure is checked separately.
      caller_vector empty ({ "" });
      EXPECT_EQ (writeargv (empty.argv (), full), 1);
      fclose (full);
    }
}

TEST (writeargv, round_trips_through_buildargv)
{
  // No vector here is empty: text without any words splits into one empty argument, so an empty
  // vector could not come back as itself.
  const strings vectors[] = {
    { "" },
    { "", "" },
    { "a b", "", "'", "\"", "\\", "\\\\", "line\nbreak", "tab\there",
      "\xff\xfe high", "  lead", "trail  ", "@file", "it's \"q\"", "\r\v\f",
      "\\'", "'\\", "end\\" },
  };
  for (const strings &args : vectors)
    {
      caller_vector v (args);
      std::string text = written (v.argv ());
      SCOPED_TRACE (text);
      EXPECT_EQ (split (text.c_str ()), args);
    }
}

TEST (dupargv, deep_copy_count_and_release)
{
  caller_vector v ({ "a", "", "b c" });
  char **copy = dupargv (v.argv ());
  ASSERT_NE (copy, nullptr);
  EXPECT_EQ (countargv (copy), 3);
  // Different addresses with equal contents show that the strings were duplicated, not just the
  // array of pointers.
  for (int i = 0; i < 3; ++i)
    EXPECT_NE (copy[i], v.argv ()[i]);
  EXPECT_EQ (copy[3], nullptr);
  EXPECT_EQ (to_strings (copy), v.storage);
  freeargv (copy);

  // A null vector is valid input for all three: it copies to null, counts as 0 and is freed
  // without effect.
  EXPECT_EQ (dupargv (nullptr), nullptr);
  EXPECT_EQ (countargv (nullptr), 0);
  freeargv (nullptr);
}

// Response files live in a fresh directory that the fixture removes.
class expandargv_test : public ::testing::Test
{
protected:
  std::string dir;
  // Paths to remove, in the order they were made. remove does not empty a directory, so a file put
  // into a subdir would have to be listed before it.
  strings files;

  void
  SetUp () override
  {
    const char *tmp = getenv ("TMPDIR");
    std::string templ = std::string (tmp && *tmp ? tmp : "/tmp")
                        + "/zaf-argv-XXXXXX";
    // mkdtemp replaces the X's in place, so templ holds the real path afterwards. A fatal failure
    // here keeps the test body from running.
    ASSERT_NE (mkdtemp (&templ[0]), nullptr) << strerror (errno);
    dir = templ;
  }

  void
  TearDown () override
  {
    for (const std::string &f : files)
      {
        chmod (f.c_str (), 0700);
        if (remove (f.c_str ()) != 0)
          ADD_FAILURE () << "cannot remove " << f;
      }
    rmdir (dir.c_str ());
  }

  std::string
  file (const std::string &name, const std::string &content)
  {
    std::string path = dir + "/" + name;
    FILE *f = fopen (path.c_str (), "w");
    EXPECT_NE (f, nullptr);
    if (f)
      {
        // Written by length, not as a C string, so that contents with NUL bytes arrive whole.
        fwrite (content.data (), 1, content.size (), f);
        fclose (f);
      }
    files.push_back (path);
    return path;
  }

  // "@PATH" as one word of a response file: each blank, quote and
  // backslash escaped, since the scratch directory may hold them.
  static std::string
  at_word (const std::string &path)
  {
    std::string word = "@";
    for (char c : path)
      {
        if (isspace (static_cast<unsigned char> (c)) || c == '\'' || c == '"'
            || c == '\\')
          word += '\\';
        word += c;
      }
    return word;
  }

  std::string
  subdir (const std::string &name)
  {
    std::string path = dir + "/" + name;
    EXPECT_EQ (mkdir (path.c_str (), 0700), 0);
    files.push_back (path);
    return path;
  }

  // Expands ARGS and returns the result; checks that the caller's vector
  // is untouched and that a new vector comes back exactly when CHANGED.
  strings
  expand (const strings &args, bool changed)
  {
    caller_vector v (args);
    // A snapshot of the pointers: comparing it later catches a replaced slot, while comparing the
    // strings catches characters changed in place.
    std::vector<char *> slots = v.slots;
    int argc = v.argc ();
    char **argv = v.argv ();
    expandargv (&argc, &argv);
    EXPECT_EQ (v.slots, slots);
    EXPECT_EQ (to_strings (v.argv (), v.argc ()), args);
    // Identity is what counts here, not equal contents: when nothing was expanded, the caller's
    // own array has to come back.
    EXPECT_EQ (argv != v.argv (), changed);
    EXPECT_EQ (countargv (argv), argc);
    strings out = to_strings (argv, argc);
    // Only a new vector may go to freeargv; the caller's strings belong to v.
    if (argv != v.argv ())
      freeargv (argv);
    return out;
  }
};

TEST_F (expandargv_test, file_replaced_by_its_arguments)
{
  std::string f = file ("args", "a \"b c\"\n  d\\ e\n'f\ng'\n");
  // The newline inside the single quotes stays in its argument, so the file gives four arguments
  // and the count goes from 4 to 7.
  EXPECT_EQ (expand ({ "prog", "x", "@" + f, "y" }, true),
             strings ({ "prog", "x", "a", "b c", "d e", "f\ng", "y" }));
  EXPECT_EQ (expand ({ "prog", "@" + f, "@" + f }, true),
             strings ({ "prog", "a", "b c", "d e", "f\ng", "a", "b c", "d e",
                        "f\ng" }));
}

TEST_F (expandargv_test, nested_files_expand_in_place_in_order)
{
  std::string f3 = file ("f3", "z");
  std::string f2 = file ("f2", "p " + at_word (f3) + " q " + at_word (f3));
  // Inner files are made first because the outer ones name their paths. f2 unfolds to p z q z, and
  // the missing file stays as an argument, without the backslashes at_word may have added, while
  // expansion goes on behind it.
  std::string f1 = file ("f1", at_word (f2) + " x " + at_word (dir + "/missing")
                                 + " y " + at_word (f3));
  EXPECT_EQ (expand ({ "prog", "@" + f1, "tail" }, true),
             strings ({ "prog", "p", "z", "q", "z", "x", "@" + dir + "/missing",
                        "y", "z", "tail" }));
}

TEST_F (expandargv_test, unusable_names_stay_literal)
{
  std::string f = file ("args", "a b");
  // The @ counts only as the first character, so x@ and -@ stay although the file they name
  // exists.
  const strings kept[] = {
    { "prog", "@" + dir + "/missing", "x" },
    { "prog", "@" },
    { "prog", "x@" + f, "-@" + f },
    // Index 0 is the program, never a response file.
    { "@" + f, "x" },
    // Fewer than two arguments: nothing to do.
    { "@" + f },
  };
  for (const strings &args : kept)
    {
      SCOPED_TRACE (args[0] + " " + (args.size () > 1 ? args[1] : ""));
      EXPECT_EQ (expand (args, false), args);
    }
}

TEST_F (expandargv_test, unreadable_file_stays_literal)
{
  std::string f = file ("locked", "a b");
  ASSERT_EQ (chmod (f.c_str (), 0), 0);
  const strings args = { "prog", "@" + f };
  if (geteuid () != 0)
    {
      EXPECT_EQ (expand (args, false), args);
      return;
    }
  // Root reads any file: try as an unprivileged user in a child, from
  // inside the directory, since that user may not search its parents (a
  // TMPDIR of mode 0700).
  ASSERT_EQ (chmod (dir.c_str (), 0711), 0);
  const strings relative = { "prog", "@locked" };
  // The group is changed first, since after setuid the process no longer has the right to do it.
  // The stat proves that the file can be found, so that a literal result comes from the refused
  // read and not from a missing name. Exit code 2 means the setup failed, 4 that the file was not
  // found and 3 that the expansion was wrong.
  EXPECT_EXIT (
      {
        if (chdir (dir.c_str ()) != 0 || setgid (65534) != 0
            || setuid (65534) != 0)
          _exit (2);
        struct stat st;
        if (stat ("locked", &st) != 0)
          _exit (4);
        _exit (expand (relative, false) == relative ? 0 : 3);
      },
      ::testing::ExitedWithCode (0), "");
}

TEST_F (expandargv_test, unseekable_file_stays_literal)
{
  std::string fifo = dir + "/fifo";
  ASSERT_EQ (mkfifo (fifo.c_str (), 0600), 0);
  files.push_back (fifo);
  // A writer of our own, so that opening the pipe for reading never blocks.
  int writer = open (fifo.c_str (), O_RDWR);
  ASSERT_GE (writer, 0);
  // With bytes waiting in the pipe, the argument cannot stay literal merely because there was
  // nothing to read.
  ASSERT_EQ (write (writer, "a b\n", 4), 4);
  EXPECT_EQ (expand ({ "prog", "@" + fifo }, false),
             strings ({ "prog", "@" + fifo }));
  close (writer);
}

TEST_F (expandargv_test, empty_and_blank_files_disappear)
{
  std::string empty = file ("empty", "");
  std::string blank = file ("blank", "  \n\t\r\n \n");
  // The length is given because the text starts with a NUL, where the constructor from a plain C
  // string would stop and leave nothing.
  std::string nul = file ("nul", std::string ("\0a b", 4));
  for (const std::string &f : { empty, blank, nul })
    {
      SCOPED_TRACE (f);
      // A blank file adds no argument at all, whereas buildargv turns blank text into one empty
      // argument. The vector still counts as changed.
      EXPECT_EQ (expand ({ "prog", "a", "@" + f, "b" }, true),
                 strings ({ "prog", "a", "b" }));
      EXPECT_EQ (expand ({ "prog", "@" + f }, true), strings ({ "prog" }));
    }
  // A file made only of response-file arguments that disappear.
  std::string chain = file ("chain", at_word (empty) + "\n" + at_word (blank) + "\n");
  EXPECT_EQ (expand ({ "prog", "@" + chain, "z" }, true),
             strings ({ "prog", "z" }));
}

TEST_F (expandargv_test, nul_byte_ends_file_text)
{
  // All seven bytes are written, but c and d behind the NUL never become arguments.
  std::string f = file ("nul", std::string ("a b\0c d", 7));
  EXPECT_EQ (expand ({ "prog", "@" + f }, true),
             strings ({ "prog", "a", "b" }));
}

TEST_F (expandargv_test, directory_ends_the_run)
{
  std::string d = subdir ("sub");
  std::string f = file ("args", "x " + at_word (d));
  // expandargv exits before expand can check anything, so the flag passed here has no effect. The
  // pattern covers the whole of standard error, and its prefix is argument 0.
  EXPECT_EXIT (expand ({ "myprog", "@" + d }, true),
               ::testing::ExitedWithCode (1),
               "^myprog: error: @-file refers to a directory\n$");
  // The directory is named inside a response file this time, and the outcome is the same as on the
  // command line.
  EXPECT_EXIT (expand ({ "myprog", "a", "@" + f }, true),
               ::testing::ExitedWithCode (1),
               "^myprog: error: @-file refers to a directory\n$");
}

TEST_F (expandargv_test, too_many_response_files)
{
  std::string self = dir + "/self";
  // Expanding this file yields its own name again, so only the limit on response files ends the
  // loop.
  file ("self", at_word (self));
  EXPECT_EXIT (expand ({ "myprog", "@" + self }, true),
               ::testing::ExitedWithCode (1),
               "^myprog: error: too many @-files encountered\n$");

  // Missing files count too: 1999 are handled, the 2000th ends the run.
  strings args = { "myprog" };
  for (int i = 0; i < 1999; ++i)
    args.push_back ("@" + dir + "/missing");
  // Just under the limit, and since no file exists, the caller's vector comes back unchanged.
  EXPECT_EQ (expand (args, false), args);
  args.push_back ("@" + dir + "/missing");
  EXPECT_EXIT (expand (args, false), ::testing::ExitedWithCode (1),
               "^myprog: error: too many @-files encountered\n$");
}
