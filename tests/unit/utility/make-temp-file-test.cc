// The choice of the temporary directory, checked in fresh processes since
// it is made once per process, and the names, contents and permissions of
// the files made in it.

#include "utility/libvarda.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A scratch directory holding two usable directories and a plain file.
// The death tests re-run the test in a new process, which finds the
// parent's directory through the environment.
class temp_file_test : public ::testing::Test
{
protected:
  // The process that runs the tests makes the directory tree and exports its path; a death-test
  // child runs this same method again, finds the path and takes the tree over without making or
  // owning anything.
  void
  SetUp () override
  {
    if (const char *inherited = getenv ("ZAF_TEST_SCRATCH"))
      {
        owner_ = false;
        set_names (inherited);
        return;
      }
    const char *tmp = getenv ("TMPDIR");
    std::string tmpl = std::string (tmp && *tmp ? tmp : "/tmp")
                       + "/zaf-mtf-XXXXXX";
    ASSERT_NE (mkdtemp (&tmpl[0]), nullptr);
    // Exported before any death test starts, so that a child building the rows computes the same
    // paths as the parent expects.
    setenv ("ZAF_TEST_SCRATCH", tmpl.c_str (), 1);
    set_names (tmpl.c_str ());
    ASSERT_EQ (mkdir (dir_a_.c_str (), 0700), 0);
    ASSERT_EQ (mkdir (dir_b_.c_str (), 0700), 0);
    FILE *f = fopen (file_.c_str (), "w");
    ASSERT_NE (f, nullptr);
    fclose (f);
  }

  void
  TearDown () override
  {
    // Removal is left to the process that made the tree; a child removing it would take the
    // directories from the parent's later rows.
    if (!owner_)
      return;
    unsetenv ("ZAF_TEST_SCRATCH");
    std::error_code ec;
    std::filesystem::remove_all (root_, ec);
    ASSERT_FALSE (ec) << ec.message ();
  }

  void
  set_names (const char *root)
  {
    root_ = root;
    dir_a_ = root_ + "/a";
    dir_b_ = root_ + "/b";
    file_ = root_ + "/file";
  }

  bool owner_ = true;
  std::string root_, dir_a_, dir_b_, file_;
};

void
set_or_unset (const char *name, const char *value)
{
  // Null removes the variable while "" sets it to an empty value, two cases the rows below keep
  // apart.
  if (value)
    setenv (name, value, 1);
  else
    unsetenv (name);
}

// Runs in the death-test child: prints the choice and exits.
[[noreturn]] void
print_choice (const char *tmpdir, const char *tmp, const char *temp)
{
  // These changes stay in the child, so the parent's environment is the same for the next row.
  set_or_unset ("TMPDIR", tmpdir);
  set_or_unset ("TMP", tmp);
  set_or_unset ("TEMP", temp);
  fprintf (stderr, "[%s]", choose_tmpdir ());
  exit (0);
}

TEST_F (temp_file_test, directory_choice_order)
{
  // This style re-executes the binary, so the child starts with no directory chosen; a plain fork
  // would inherit a choice the parent had already made.
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  // The rows hold bare pointers into these strings, which must therefore outlive the loop.
  std::string a = dir_a_, b = dir_b_, f = file_;
  std::string missing = root_ + "/missing";
  std::string a_slash = a + "/";
  struct row
  {
    const char *name;
    const char *tmpdir, *tmp, *temp;
    std::string expected;
  } rows[] = {
    { "TMPDIR first", a.c_str (), b.c_str (), b.c_str (), a + "/" },
    { "TMPDIR a file", f.c_str (), b.c_str (), nullptr, b + "/" },
    { "TMPDIR missing, TMP unset", missing.c_str (), nullptr, a.c_str (),
      a + "/" },
    { "TMPDIR empty, TMP a file", "", f.c_str (), b.c_str (), b + "/" },
    { "trailing slash kept", a_slash.c_str (), nullptr, nullptr, a + "//" },
    { "none set", nullptr, nullptr, nullptr, "/tmp/" },
    { "all unusable", f.c_str (), missing.c_str (), "", "/tmp/" },
  };
  // The re-executed child walks this same loop and runs the statement at the matching iteration,
  // so the rows must be the same and in the same order in both processes.
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      // The whole of standard error must match; the brackets make a missing or doubled final slash
      // visible.
      EXPECT_EXIT (print_choice (r.tmpdir, r.tmp, r.temp),
                   ::testing::ExitedWithCode (0),
                   ::testing::StrEq ("[" + r.expected + "]"));
    }
}

[[noreturn]] void
choice_is_cached (const std::string &first, const std::string &second)
{
  setenv ("TMPDIR", first.c_str (), 1);
  const char *d1 = choose_tmpdir ();
  setenv ("TMPDIR", second.c_str (), 1);
  const char *d2 = choose_tmpdir ();
  char *name = make_temp_file (nullptr);
  // The two results are compared as pointers, so an equal string at another address fails. With
  // first as "/t/a", the seven characters "/t/a/cc" are compared.
  bool ok = d1 == d2 && d1 == libvarda_tmpdir
            && strncmp (name, (first + "/cc").c_str (), first.size () + 3) == 0;
  fprintf (stderr, "%s %s %s", d1, d2, name);
  exit (ok ? 0 : 1);
}

TEST_F (temp_file_test, choice_is_made_once)
{
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  // The empty pattern accepts whatever was printed: the verdict is in the exit status, and the
  // text is there to explain a failure.
  EXPECT_EXIT (choice_is_cached (dir_a_, dir_b_), ::testing::ExitedWithCode (0),
               "");
}

[[noreturn]] void
make_in_vanished_directory (const std::string &dir)
{
  setenv ("TMPDIR", dir.c_str (), 1);
  // This fixes the choice while the directory still exists. Without it, make_temp_file would do
  // the choosing after the removal and could pass over the missing directory.
  choose_tmpdir ();
  rmdir (dir.c_str ());
  make_temp_file (".s");
  exit (0);
}

TEST_F (temp_file_test, vanished_directory_aborts)
{
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  EXPECT_EXIT (make_in_vanished_directory (dir_a_),
               ::testing::KilledBySignal (SIGABRT),
               ::testing::StrEq ("Cannot create temporary file in " + dir_a_
                                 + "/: No such file or directory\n"));
}

// The name is DIR PREFIX, six characters of [A-Za-z0-9] and SUFFIX; the
// file exists, is empty and only its owner may read and write it.
void
check_made_file (const char *name, const std::string &prefix,
                 const std::string &suffix)
{
  std::string dir = choose_tmpdir ();
  std::string s = name;
  // Asserted first because the substr calls below rely on the length; a shorter name could make
  // them throw.
  ASSERT_EQ (s.size (), dir.size () + prefix.size () + 6 + suffix.size ());
  EXPECT_EQ (s.substr (0, dir.size ()), dir);
  EXPECT_EQ (s.substr (dir.size (), prefix.size ()), prefix);
  std::string unique = s.substr (dir.size () + prefix.size (), 6);
  for (char c : unique)
    EXPECT_TRUE (isalnum (static_cast<unsigned char> (c))) << unique;
  // The untouched template would pass the loop above, X being a letter, so it is ruled out
  // separately.
  EXPECT_NE (unique, "XXXXXX");
  EXPECT_EQ (s.substr (s.size () - suffix.size ()), suffix);
  struct stat st;
  ASSERT_EQ (stat (name, &st), 0);
  EXPECT_TRUE (S_ISREG (st.st_mode));
  EXPECT_EQ (st.st_size, 0);
  // The mask keeps the set-id and sticky bits too, so those must be clear as well.
  EXPECT_EQ (st.st_mode & 07777, 0600u);
}

TEST (make_temp_file, names_and_files)
{
  // A permissive umask must not widen the file's permissions.
  mode_t old_mask = umask (0);
  // A null prefix or suffix and an empty one are separate rows: a null prefix yields "cc", an
  // empty one nothing. The last row has six X of its own in the suffix, which must come through
  // unchanged.
  struct row
  {
    const char *prefix, *suffix;
    std::string want_prefix, want_suffix;
  } rows[] = {
    { nullptr, ".s", "cc", ".s" },
    { nullptr, nullptr, "cc", "" },
    { nullptr, "", "cc", "" },
    { "zaf-", ".res", "zaf-", ".res" },
    { "", ".XXXXXX.o", "", ".XXXXXX.o" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (std::string (r.prefix ? r.prefix : "(null)") + " "
                    + (r.suffix ? r.suffix : "(null)"));
      char *name = r.prefix ? make_temp_file_with_prefix (r.prefix, r.suffix)
                            : make_temp_file (r.suffix);
      check_made_file (name, r.want_prefix, r.want_suffix);
      // The name is heap memory owned by the caller, and is needed for the removal before it is
      // freed.
      unlink (name);
      free (name);
    }
  umask (old_mask);
}

TEST (make_temp_file, names_are_unique)
{
  std::vector<std::string> names;
  // The files stay in place until the names have been compared, so no name becomes free for reuse
  // during the loop.
  for (int i = 0; i < 50; ++i)
    {
      char *name = make_temp_file (".o");
      names.push_back (name);
      free (name);
    }
  std::vector<std::string> sorted = names;
  std::sort (sorted.begin (), sorted.end ());
  // Sorting puts equal names side by side, where std::unique would drop one and return an earlier
  // end.
  EXPECT_EQ (std::unique (sorted.begin (), sorted.end ()), sorted.end ());
  for (const std::string &n : names)
    EXPECT_EQ (unlink (n.c_str ()), 0) << n;
}

} // namespace
