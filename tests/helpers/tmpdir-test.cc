// The housekeeping of the tests' TMPDIR (tmpdir.cc) over what a killed
// test leaves: folders that cannot be searched, entered or changed, a tree
// deeper than a path may be long, names of every spelling, a TMPDIR that
// is a link, and mounts in it.  Each tree is planted below a scratch
// directory in the tests' own TMPDIR, so that this test killed midway
// leaves nothing the housekeeping cannot clean; where a fault could reach
// beside TMPDIR, the scratch tree is shaped as a build's tests folder with
// tmp in it, and the run starts there, as ctest starts it.  The program
// runs in a child that has lost the search of one folder of the tree as a
// killed test leaves it; run as root, the child gives up root's rights to
// search every folder, as a run of root without them meets the tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "../unit/test-support.h"

namespace {

// What the housekeeping wrote, and its exit status (-1 when it did not
// exit).
struct run_outcome
{
  std::string out;
  int status;
};

// A run that has not ended by then never will: its walk goes round.
const int seconds_to_end = 30;

// Runs ARGV (looked up in PATH) in the C locale, in a child of a process
// group of its own that first runs PREPARE (false when it cannot), then
// loses the search of its working directory's parent when LOSE_SEARCH,
// then goes to CWD.  A child still running after seconds_to_end is killed
// with its group, and dies with this process.
run_outcome
run_bounded (const std::vector<std::string> &argv, const std::function<bool ()> &prepare,
             bool lose_search, const std::string &cwd)
{
  int fds[2];
  if (pipe (fds) != 0)
    return { "pipe failed", -1 };
  c_locale_environment env;
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back (const_cast<char *> (a.c_str ()));
  args.push_back (nullptr);
  fflush (nullptr);
  pid_t pid = fork ();
  if (pid == 0)
    {
      setpgid (0, 0);
      prctl (PR_SET_PDEATHSIG, SIGKILL);
      dup2 (fds[1], 1);
      dup2 (fds[1], 2);
      close (fds[0]);
      close (fds[1]);
      if (prepare && !prepare ())
        _exit (120);
      if (lose_search && !lose_search_of_the_parent ())
        _exit (121);
      if (chdir (cwd.c_str ()) != 0)
        _exit (122);
      execvpe (args[0], args.data (), env.envp ());
      _exit (127);
    }
  close (fds[1]);
  std::string out;
  bool killed = false;
  struct timespec start;
  clock_gettime (CLOCK_MONOTONIC, &start);
  for (;;)
    {
      if (!killed)
        {
          struct timespec now;
          clock_gettime (CLOCK_MONOTONIC, &now);
          long wait_ms = (seconds_to_end - (now.tv_sec - start.tv_sec)) * 1000L;
          struct pollfd p = { fds[0], POLLIN, 0 };
          int ready = poll (&p, 1, wait_ms > 0 ? static_cast<int> (wait_ms) : 0);
          if (ready < 0 && errno == EINTR)
            continue;
          if (ready == 0)
            {
              kill (-pid, SIGKILL);
              killed = true;
            }
        }
      char buf[4096];
      ssize_t n = read (fds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      out.append (buf, static_cast<size_t> (n));
    }
  close (fds[0]);
  int status;
  waitpid (pid, &status, 0);
  int code = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
  if (killed)
    out = "still running after " + std::to_string (seconds_to_end) + " s, killed\n" + out;
  else if (code == 120)
    out = "the tree could not be planted\n" + out;
  else if (code == 121)
    out = "the child could still search the folder\n" + out;
  return { out, code };
}

// The housekeeping's command over DIR, "check" or "empty".
std::vector<std::string>
housekeeping (const std::string &dir, bool check)
{
  return { ZAF_TMPDIR_PROGRAM, check ? "check" : "empty", dir };
}

// Runs the housekeeping over DIR, "check" or "empty", from CWD, in a child
// that first runs PLANT (which makes the tree and leaves the child in the
// directory whose parent it is to lose the search of), then loses that
// search.  Without a PLANT it runs with this process's rights.
run_outcome
run_housekeeping (const std::string &dir, bool check,
                  const std::function<bool ()> &plant = nullptr, const std::string &cwd = "/")
{
  return run_bounded (housekeeping (dir, check), plant, plant != nullptr, cwd);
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

// The names the housekeeping's failure lists under HEADING, in order: each
// on a line of its own, indented deeper than the heading's line.
std::vector<std::string>
listed_under (const std::string &out, const std::string &heading)
{
  std::vector<std::string> names;
  std::istringstream in (out);
  size_t under = std::string::npos;
  for (std::string line; std::getline (in, line);)
    {
      size_t indent = line.find_first_not_of (' ');
      if (indent == std::string::npos)
        continue;
      if (under != std::string::npos && indent > under)
        names.push_back (line.substr (indent));
      else
        under = line.substr (indent) == heading ? indent : std::string::npos;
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

// A scratch tree shaped as a build's tests folder: build/tests/tmp, which
// the housekeeping is given, beside entries of the build it must leave as
// they are, and beside the build the folders a link or a mount in tmp
// names, each with a file "f" in it.
struct build_shape
{
  temp_dir scratch { "zaf-tmpdir" };
  std::string tests = scratch.root + "/build/tests";
  std::string tmp = tests + "/tmp";

  build_shape ()
  {
    for (const char *folder : { "/build", "/build/tests", "/build/tests/tmp",
                                "/build/tests/CMakeFiles", "/elsewhere", "/outside" })
      EXPECT_EQ (mkdir ((scratch.root + folder).c_str (), 0755), 0) << folder;
    for (const char *file : { "/build/tests/CMakeFiles/keep", "/build/tests/CTestTestfile.cmake",
                              "/elsewhere/f", "/outside/f" })
      std::ofstream (scratch.root + file) << "kept\n";
    EXPECT_EQ (chmod ((scratch.root + "/outside").c_str (), 0750), 0);
  }

  // Every entry of the scratch tree but those in tmp, with its type, mode
  // and size: what no run may change.
  std::vector<std::string> beside_tmp () const
  {
    std::vector<std::string> seen;
    std::error_code ec;
    namespace fs = std::filesystem;
    for (auto it = fs::recursive_directory_iterator (scratch.root, ec);
         it != fs::recursive_directory_iterator (); it.increment (ec))
      {
        std::string path = it->path ().string ();
        if (path == tmp)
          {
            it.disable_recursion_pending ();
            continue;
          }
        struct stat st;
        if (lstat (path.c_str (), &st) != 0)
          continue;
        char mode[16];
        snprintf (mode, sizeof mode, " %06o ", static_cast<unsigned> (st.st_mode));
        seen.push_back (path.substr (scratch.root.size ()) + mode
                        + (S_ISDIR (st.st_mode) ? "" : std::to_string (st.st_size)));
      }
    std::sort (seen.begin (), seen.end ());
    return seen;
  }

  // tmp, a folder that is empty.
  bool tmp_is_an_empty_folder () const
  {
    struct stat st;
    return lstat (tmp.c_str (), &st) == 0 && S_ISDIR (st.st_mode) && entries_of (tmp).empty ();
  }
};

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

// A thousand levels of one character, short of the length at which a
// folder moves up, under a limit of 256 open files: a walk that holds a
// descriptor for each level it is down runs out of them.
bool
plant_many_levels ()
{
  for (int i = 0; i < 1000; ++i)
    if (!go_down ("d"))
      return false;
  struct rlimit files;
  if (getrlimit (RLIMIT_NOFILE, &files) != 0)
    return false;
  files.rlim_cur = std::min<rlim_t> (files.rlim_cur, 256);
  return make_file ("made.s") && go_down ("locked/work") && make_file ("t.s")
         && setrlimit (RLIMIT_NOFILE, &files) == 0;
}

} // namespace

// Over each tree a killed test leaves, the housekeeping before the tests
// (empty) leaves TMPDIR empty and passes; the one after them (check)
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
    { "a tree deeper than the files a process may open", plant_many_levels, "d" },
  };
  for (const auto &row : rows)
    for (bool check : { false, true })
      {
        SCOPED_TRACE (std::string (row.name) + (check ? ", after the tests" : ", before them"));
        temp_dir scratch ("zaf-tmpdir");
        const std::string dir = scratch.root + "/tmp";
        ASSERT_EQ (mkdir (dir.c_str (), 0755), 0);
        run_outcome o = run_housekeeping (dir, check, [&] {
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
            run_outcome next = run_housekeeping (dir, true);
            EXPECT_EQ (next.status, 0) << next.out;
          }
        else
          EXPECT_EQ (o.status, 0) << o.out;
        remove_tree (dir);
      }
}

// What no removal can take, a folder that is a mount point, fails both
// housekeeping runs, which name it and empty everything else; neither the
// walk nor the removal goes into the mount, which keeps its entries and
// its mode (0750), whether it is another file system or a folder beside
// the build bound in from the same one.
TEST (tmpdir_housekeeping, names_what_it_cannot_remove)
{
  const struct
  {
    const char *name;
    // Run in tests/, with the mount point tmp/mnt there.
    const char *mount;
  } rows[] = {
    { "a tmpfs", "mount -t tmpfs -o mode=0750 none tmp/mnt && : > tmp/mnt/f" },
    { "a folder beside the build, bound", "mount --bind ../../outside tmp/mnt" },
  };
  for (const auto &row : rows)
    for (bool check : { false, true })
      {
        SCOPED_TRACE (std::string (row.name) + (check ? ", after the tests" : ", before them"));
        build_shape b;
        const std::string &dir = b.tmp;
        ASSERT_EQ (mkdir ((dir + "/mnt").c_str (), 0755), 0);
        ASSERT_EQ (mkdir ((dir + "/other").c_str (), 0755), 0);
        if (!tool_works ("cd " + shell_quote (b.tests) + " && unshare -rm sh -c "
                         + shell_quote (row.mount)))
          GTEST_SKIP () << "user and mount namespaces are refused (unshare -rm cannot mount "
                           "a tmpfs or bind a folder)";
        std::vector<std::string> before = b.beside_tmp ();
        std::vector<std::string> argv
          = { "unshare", "-rm", "sh", "-c",
              std::string (row.mount)
                + " && { \"$@\"; s=$?; echo \"the mount: $(stat -c %a tmp/mnt) $(ls -A tmp/mnt)\";"
                  " exit $s; }",
              "sh" };
        for (const std::string &a : housekeeping (dir, check))
          argv.push_back (a);
        run_outcome o = run_bounded (argv, nullptr, false, b.tests);
        EXPECT_NE (o.status, 0) << o.out;
        EXPECT_EQ (listed_under (o.out, "still in TMPDIR, which could not be emptied:"),
                   std::vector<std::string> { dir + "/mnt" })
          << o.out;
        std::vector<std::string> left;
        if (check)
          left = { dir + "/mnt", dir + "/other" };
        EXPECT_EQ (listed_under (o.out, "left in TMPDIR by the tests:"), left) << o.out;
        EXPECT_NE (o.out.find ("\nthe mount: 750 f\n"), std::string::npos) << o.out;
        EXPECT_EQ (entries_of (dir), std::vector<std::string> { "mnt/" }) << o.out;
        EXPECT_EQ (b.beside_tmp (), before) << o.out;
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
      run_outcome o = run_housekeeping (dir, true);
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

// A name a killed test leaves in TMPDIR is one entry however it is spelled
// (every byte but '/'), and a TMPDIR that is a link is one entry too: the
// housekeeping before the tests (empty) leaves tmp an empty folder and
// passes; the one after them (check) fails naming each as itself, on a
// line of its own, a backslash, newline or other control character in it
// as a C escape, removes it, and the next run passes.  Neither changes
// anything beside tmp in the build, nor what a link names.
TEST (tmpdir_housekeeping, takes_each_name_as_one_entry)
{
  const struct
  {
    const char *name;
    // The folders made in tmp, a file "f" in each.
    std::vector<std::string> folders;
    // What the failure after the tests names, after tmp's path, sorted.
    std::vector<std::string> left;
  } rows[] = {
    { "a ';' before a folder of the build", { "x;CMakeFiles" }, { "/x;CMakeFiles" } },
    { "a ';' before a file of the build", { "x;CTestTestfile.cmake" },
      { "/x;CTestTestfile.cmake" } },
    { "a ';' before '..'", { "x;.." }, { "/x;.." } },
    { "a trailing '\\'", { "a\\" }, { "/a\\\\" } },
    { "blanks, quotes, control characters, patterns, a leading '-'",
      { " a ", "it's", "\"q\"", "new\nline", "tab\t", "\x1b[0m", "\x7f", "*", "?", "[a]",
        "-rf", "b\\n", "c:", "$HOME", "...", "\xff\xfe" },
      { "/ a ", "/\"q\"", "/$HOME", "/*", "/-rf", "/...", "/?", "/[a]", "/\\033[0m", "/\\177",
        "/b\\\\n", "/c:", "/it's", "/new\\nline", "/tab\\t", "/\xff\xfe" } },
    { "tmp a link to a folder beside the build", {}, { "" } },
  };
  for (const auto &row : rows)
    for (bool check : { false, true })
      {
        SCOPED_TRACE (std::string (row.name) + (check ? ", after the tests" : ", before them"));
        build_shape b;
        for (const std::string &folder : row.folders)
          {
            ASSERT_EQ (mkdir ((b.tmp + "/" + folder).c_str (), 0755), 0);
            std::ofstream (b.tmp + "/" + folder + "/f") << "";
          }
        if (row.folders.empty ())
          {
            ASSERT_EQ (rmdir (b.tmp.c_str ()), 0);
            ASSERT_EQ (symlink ("../../elsewhere", b.tmp.c_str ()), 0);
          }
        std::vector<std::string> before = b.beside_tmp ();
        run_outcome o = run_housekeeping (b.tmp, check, nullptr, b.tests);
        EXPECT_TRUE (b.tmp_is_an_empty_folder ()) << o.out;
        EXPECT_EQ (b.beside_tmp (), before) << o.out;
        EXPECT_EQ (listed_under (o.out, "still in TMPDIR, which could not be emptied:"),
                   std::vector<std::string> ())
          << o.out;
        std::vector<std::string> left = listed_under (o.out, "left in TMPDIR by the tests:");
        std::sort (left.begin (), left.end ());
        std::vector<std::string> expected;
        if (check)
          for (const std::string &name : row.left)
            expected.push_back (b.tmp + name);
        EXPECT_EQ (left, expected) << o.out;
        if (check)
          {
            EXPECT_NE (o.status, 0) << o.out;
            run_outcome next = run_housekeeping (b.tmp, true, nullptr, b.tests);
            EXPECT_EQ (next.status, 0) << next.out;
          }
        else
          EXPECT_EQ (o.status, 0) << o.out;
      }
}
