// The housekeeping of the tests' TMPDIR (tmpdir.cmake) over what a killed
// test leaves: folders that cannot be searched, entered or changed, and a
// tree deeper than a path may be long.  Each tree is planted below a
// scratch directory in the tests' own TMPDIR, so that this test killed
// midway leaves nothing the housekeeping cannot clean.  The script runs in
// a child that has lost the search of one folder of the tree as a killed
// test leaves it; run as root, the child gives up root's rights to search
// every folder, as a run of root without them meets the tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../unit/test-support.h"

namespace {

// What the script wrote, and its exit status (-1 when it did not exit).
struct script_outcome
{
  std::string out;
  int status;
};

// Runs tmpdir.cmake over DIR, CHECK on or off, in a child that first runs
// PLANT (which makes the tree and leaves the child in the directory whose
// parent it is to lose the search of; false when it cannot), then loses
// that search.  Without a PLANT the script runs with this process's rights.
script_outcome
run_housekeeping (const std::string &dir, bool check,
                  const std::function<bool ()> &plant = nullptr)
{
  int fds[2];
  if (pipe (fds) != 0)
    return { "pipe failed", -1 };
  fflush (nullptr);
  pid_t pid = fork ();
  if (pid == 0)
    {
      dup2 (fds[1], 1);
      dup2 (fds[1], 2);
      close (fds[0]);
      close (fds[1]);
      if (plant && !plant ())
        _exit (120);
      if (plant && !lose_search_of_the_parent ())
        _exit (121);
      if (chdir ("/") != 0)
        _exit (122);
      std::string dir_arg = "DIR=" + dir;
      std::string check_arg = check ? "CHECK=ON" : "CHECK=OFF";
      const char *argv[] = { ZAF_CMAKE_COMMAND, "-D", dir_arg.c_str (),
                             "-D", check_arg.c_str (), "-P", ZAF_TMPDIR_SCRIPT,
                             nullptr };
      execv (argv[0], const_cast<char **> (argv));
      _exit (127);
    }
  close (fds[1]);
  std::string out = read_to_end (fds[0]);
  int status;
  waitpid (pid, &status, 0);
  int code = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
  if (code == 120)
    out = "the tree could not be planted\n" + out;
  else if (code == 121)
    out = "the child could still search the folder\n" + out;
  return { out, code };
}

// Makes the folders of PATH below the working directory and goes down
// into the last one, one level at a time (a path may be longer than the
// system takes at once).
bool
go_down (const std::string &path)
{
  for (size_t start = 0; start < path.size ();)
    {
      size_t end = path.find ('/', start);
      if (end == std::string::npos)
        end = path.size ();
      std::string level = path.substr (start, end - start);
      if ((mkdir (level.c_str (), 0755) != 0 && errno != EEXIST)
          || chdir (level.c_str ()) != 0)
        return false;
      start = end + 1;
    }
  return true;
}

bool
make_file (const char *name)
{
  int fd = open (name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  return fd >= 0 && close (fd) == 0;
}

// The entries of DIR, sorted; a directory ends in '/'.
std::vector<std::string>
entries_of (const std::string &dir)
{
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator (dir, ec))
    names.push_back (e.path ().filename ().string () + (e.is_directory () ? "/" : ""));
  std::sort (names.begin (), names.end ());
  return names;
}

// The names the script's failure lists under HEADING, in order: each on a
// line of its own after the heading's line, up to the next heading (CMake
// lays out the message's lines, indented).
std::vector<std::string>
listed_under (const std::string &out, const std::string &heading)
{
  std::vector<std::string> names;
  std::istringstream in (out);
  bool under = false;
  for (std::string line; std::getline (in, line);)
    {
      size_t start = line.find_first_not_of (' ');
      std::string text = start == std::string::npos ? "" : line.substr (start);
      if (text.empty ())
        continue;
      if (text.back () == ':')
        under = text == heading;
      else if (under)
        names.push_back (text);
    }
  return names;
}

// Gives the owner back every folder below ROOT and removes it: what a row
// that failed left.
void
remove_tree (const std::string &root)
{
  int status;
  command_output ("chmod -R u+rwx " + shell_quote (root) + " 2>/dev/null; rm -rf "
                    + shell_quote (root),
                  &status);
}

const std::string level_name (250, 'd');

// The folder a killed test of kept names leaves: its work directory's
// parent at mode 0600, with the work directory and its files inside.
bool
plant_locked_work ()
{
  return go_down ("zaf-driver-X/locked/work") && make_file ("t.s") && go_down ("sub")
         && make_file ("u.s") && chdir ("..") == 0;
}

// Folders inside the one that loses its search that cannot be listed
// (0300), entered (0600), or changed (0500), one inside the other, each
// with a file: the owner's rights come back from the top down, since a
// folder's entries can be listed only once it can be searched.
bool
plant_nested_modes ()
{
  if (!go_down ("zaf-e2e-X/top/work/a/b/c") || !make_file ("f") || chdir ("..") != 0
      || !make_file ("f") || chdir ("..") != 0 || !make_file ("f") || chdir ("..") != 0)
    return false;
  return chmod ("a/b/c", 0500) == 0 && chmod ("a/b", 0600) == 0 && chmod ("a", 0300) == 0;
}

// Twenty levels of 250 characters, as the tests of long working
// directories make them, with a folder at the bottom that loses its
// search: no path reaches the bottom from TMPDIR.
bool
plant_deep_tree ()
{
  for (int i = 0; i < 20; ++i)
    if (!go_down (level_name))
      return false;
  return symlink (".", "dl") == 0 && symlink ("..", "up") == 0 && make_file ("made.s")
         && go_down ("locked/work") && make_file ("t.s");
}

} // namespace

// Over each tree a killed test leaves, the housekeeping before the tests
// (CHECK off) leaves TMPDIR empty and passes; the one after them (CHECK on)
// fails naming what was left, removes it, and the next run passes.  Run as
// a user or as root without the rights to search every folder.
TEST (tmpdir_housekeeping, empties_what_a_killed_test_left)
{
  if (!why_search_cannot_be_lost ().empty ())
    GTEST_SKIP () << rights_kept_reason ("searching a folder");
  const struct
  {
    const char *name;
    std::function<bool ()> plant;
    // What the failure after the tests names, below TMPDIR.
    const char *left;
  } rows[] = {
    { "a work directory's parent at mode 0600", plant_locked_work, "zaf-driver-X" },
    { "folders that cannot be listed, entered or changed, nested", plant_nested_modes,
      "zaf-e2e-X" },
    { "a tree deeper than a path can be long", plant_deep_tree, level_name.c_str () },
  };
  for (const auto &row : rows)
    for (bool check : { false, true })
      {
        SCOPED_TRACE (std::string (row.name) + (check ? ", after the tests" : ", before them"));
        temp_dir scratch ("zaf-tmpdir");
        const std::string dir = scratch.root + "/tmp";
        ASSERT_EQ (mkdir (dir.c_str (), 0755), 0);
        script_outcome o = run_housekeeping (dir, check, [&] {
          return chdir (dir.c_str ()) == 0 && row.plant ();
        });
        EXPECT_EQ (entries_of (dir), std::vector<std::string> ()) << o.out;
        if (check)
          {
            EXPECT_NE (o.status, 0) << o.out;
            EXPECT_EQ (listed_under (o.out, "left in TMPDIR by the tests:"),
                       std::vector<std::string> { dir + "/" + row.left })
              << o.out;
            EXPECT_EQ (o.out.find ("could not be emptied"), std::string::npos) << o.out;
            script_outcome next = run_housekeeping (dir, true);
            EXPECT_EQ (next.status, 0) << next.out;
          }
        else
          EXPECT_EQ (o.status, 0) << o.out;
        remove_tree (dir);
      }
}

// What no removal can take, a folder that is a mount point, fails both
// housekeeping runs, which name it and empty everything else.
TEST (tmpdir_housekeeping, names_what_it_cannot_remove)
{
  for (bool check : { false, true })
    {
      SCOPED_TRACE (check ? "after the tests" : "before them");
      temp_dir scratch ("zaf-tmpdir");
      const std::string dir = scratch.root + "/tmp";
      ASSERT_EQ (mkdir (dir.c_str (), 0755), 0);
      ASSERT_EQ (mkdir ((dir + "/mnt").c_str (), 0755), 0);
      ASSERT_EQ (mkdir ((dir + "/other").c_str (), 0755), 0);
      if (!tool_works ("unshare -rm sh -c 'mount -t tmpfs none \"$1\"' sh "
                       + shell_quote (dir + "/mnt")))
        GTEST_SKIP () << "user and mount namespaces are refused (unshare -rm cannot mount "
                         "a tmpfs)";
      int status;
      std::string out = command_output (
        "unshare -rm sh -c 'mount -t tmpfs none \"$1/mnt\" && : > \"$1/mnt/f\" && "
        "exec \"$2\" -D \"DIR=$1\" -D CHECK=\"$3\" -P \"$4\"' sh "
          + shell_quote (dir) + " " + shell_quote (ZAF_CMAKE_COMMAND) + " "
          + (check ? "ON" : "OFF") + " " + shell_quote (ZAF_TMPDIR_SCRIPT) + " 2>&1",
        &status);
      EXPECT_NE (status, 0) << out;
      EXPECT_EQ (listed_under (out, "still in TMPDIR, which could not be emptied:"),
                 std::vector<std::string> { dir + "/mnt" })
        << out;
      std::vector<std::string> left;
      if (check)
        left = { dir + "/mnt", dir + "/other" };
      EXPECT_EQ (listed_under (out, "left in TMPDIR by the tests:"), left) << out;
      EXPECT_EQ (entries_of (dir), std::vector<std::string> { "mnt/" }) << out;
      remove_tree (dir);
    }
}

// A TMPDIR whose path holds '*', '?' or '[' is named as itself: nothing
// beside it that its name would match as a pattern is counted as left in
// it, nor removed with what is in it.  A link in it to a folder beside it
// goes, and the folder stays as it was.
TEST (tmpdir_housekeeping, touches_nothing_beside_it)
{
  for (const char *name : { "tmp*", "tm?", "t[m]p" })
    {
      SCOPED_TRACE (name);
      temp_dir scratch ("zaf-tmpdir");
      const std::string dir = scratch.root + "/" + name;
      const std::string beside = scratch.root + "/tmp";
      ASSERT_EQ (mkdir (dir.c_str (), 0755), 0);
      ASSERT_EQ (mkdir (beside.c_str (), 0755), 0);
      ASSERT_EQ (chmod (beside.c_str (), 0755), 0);
      std::ofstream (beside + "/kept") << "";
      script_outcome o = run_housekeeping (dir, true);
      EXPECT_EQ (o.status, 0) << o.out;
      for (bool check : { false, true })
        {
          std::ofstream (dir + "/left") << "";
          ASSERT_EQ (symlink (beside.c_str (), (dir + "/link").c_str ()), 0);
          o = run_housekeeping (dir, check);
          std::vector<std::string> left;
          if (check)
            left = { dir + "/left", dir + "/link" };
          EXPECT_EQ (listed_under (o.out, "left in TMPDIR by the tests:"), left) << o.out;
          EXPECT_EQ (entries_of (dir), std::vector<std::string> ()) << o.out;
        }
      struct stat st;
      ASSERT_EQ (stat (beside.c_str (), &st), 0);
      EXPECT_EQ (st.st_mode & 07777, 0755u);
      EXPECT_EQ (entries_of (beside), std::vector<std::string> { "kept" });
      remove_tree (dir);
    }
}
