// The resolution of file names that compares the names -save-temps keeps
// with the output and the inputs before the files exist.

#include "zaf-kept-names.h"

#include "command-state.h"
#include "scratch-dir.h"
#include "utility/libvarda.h"
#include "zaf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

std::string
resolved (const std::string &name)
{
  char *text = resolved_file_name (name.c_str ());
  std::string out = text;
  free (text);
  return out;
}

// Every spelling of one file gives one text, whether the file exists, is
// reached through links, or is yet to be made behind a dangling link.
TEST (kept_names, resolve_every_spelling_of_one_file)
{
  scratch_dir dir;
  dir.make_dirs ("sub/deep");
  dir.make_file ("sub/made.s");
  std::filesystem::create_symlink ("sub", dir.at ("to-sub"));
  std::filesystem::create_symlink ("sub/deep", dir.at ("to-deep"));
  std::filesystem::create_symlink ("out.s", dir.at ("dangling.s"));
  std::filesystem::create_symlink (dir.at ("sub/made.s"), dir.at ("absolute.s"));
  std::filesystem::create_symlink ("loop", dir.at ("loop"));
  std::filesystem::create_symlink (".", dir.at ("dot"));
  std::filesystem::create_symlink (dir.at ("dot"), dir.at ("absolute-dot"));
  const std::string r = std::filesystem::canonical (dir.root).string ();

  const struct
  {
    const char *name;
    std::string expected;
  } rows[] = {
    { "/a.s", r + "/a.s" },
    { "/./a.s", r + "/a.s" },
    { "//sub/..//a.s", r + "/a.s" },
    { "/missing/../a.s", r + "/a.s" },
    { "/to-sub/made.s", r + "/sub/made.s" },
    { "/to-sub/new.s", r + "/sub/new.s" },
    // A link is followed before the ".." after it.
    { "/to-deep/../a.s", r + "/sub/a.s" },
    { "/dangling.s", r + "/out.s" },
    { "/absolute.s", r + "/sub/made.s" },
    // An absolute link's text is walked from the root, links and all.
    { "/absolute-dot/a.s", r + "/a.s" },
    // A link to itself is followed up to the limit, then taken as written.
    { "/loop/x.s", r + "/loop/x.s" },
    { "/sub/deep/", r + "/sub/deep" },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      EXPECT_EQ (resolved (dir.root + row.name), row.expected);
    }
  EXPECT_EQ (resolved ("/"), "/");
  EXPECT_EQ (resolved ("/.."), "/");
}

// A relative name goes on from the working directory as the system finds
// it, not as the PWD a shell reached it by.
TEST (kept_names, resolve_relative_names_from_the_working_directory)
{
  scratch_dir dir;
  dir.make_dirs ("sub/deep");
  std::filesystem::create_symlink ("sub/deep", dir.at ("to-deep"));
  const std::string r = std::filesystem::canonical (dir.root).string ();
  std::string out = text_from_child ([&] {
    if (chdir (dir.at ("to-deep").c_str ()) != 0)
      return std::string ("chdir failed");
    setenv ("PWD", dir.at ("to-deep").c_str (), 1);
    return resolved ("../a.s") + "\n" + resolved ("./b.s") + "\n" + resolved ("c.s") + "\n";
  });
  EXPECT_EQ (out, r + "/sub/a.s\n" + r + "/sub/deep/b.s\n" + r + "/sub/deep/c.s\n");
}

// The working directory and the kept names of this process forgotten, as
// at the start of a run in DIR.
bool
start_in (const std::string &dir)
{
  reset_kept_names ();
  free (getpwd_directory);
  getpwd_directory = nullptr;
  getpwd_failure = 0;
  return chdir (dir.c_str ()) == 0 && setenv ("PWD", dir.c_str (), 1) == 0;
}

// Below a working directory whose name is longer than the system allows
// one name to be, every name is resolved as in a short one: through
// links, "..", and absolute spellings of the directory.
TEST (kept_names, resolve_below_a_working_directory_longer_than_the_limit)
{
  scratch_dir dir;
  const std::string level (250, 'd');
  std::string out = text_from_child ([&] {
    std::string here = std::filesystem::canonical (dir.root).string ();
    if (!start_in (dir.root))
      return std::string ("chdir failed");
    for (int i = 0; i < 20; ++i)
      {
        if (mkdir (level.c_str (), 0755) != 0 || chdir (level.c_str ()) != 0)
          return std::string ("mkdir failed");
        here += "/" + level;
      }
    // The shell's PWD cannot name it: the directory is found from ".".
    unsetenv ("PWD");
    if (symlink (".", "dl") != 0 || symlink ("..", "up") != 0
        || symlink ("made.s", "link.s") != 0)
      return std::string ("symlink failed");
    FILE *f = fopen ("made.s", "w");
    if (!f || fclose (f) != 0 || link ("made.s", "hard.s") != 0)
      return std::string ("made.s failed");

    // The system names a directory this deep only by reading every
    // folder above it: below one that may be searched but not read, the
    // working directory has no name, and a relative name stays as it is
    // written.
    std::vector<char> cwd (1 << 16);
    const bool named = getcwd (cwd.data (), cwd.size ()) != nullptr;
    std::string report;
    const struct
    {
      std::string name;
      std::string expected;
    } rows[] = {
      { "a.s", here + "/a.s" },
      { "dl/a.s", here + "/a.s" },
      { "dl/dl/made.s", here + "/made.s" },
      { "up/" + level + "/a.s", here + "/a.s" },
      { "up/" + level + "/dl/link.s", here + "/made.s" },
      { here + "/dl/a.s", here + "/a.s" },
      { here + "/link.s", here + "/made.s" },
      { "dl/../" + level + "/a.s", here + "/a.s" },
    };
    for (const auto &row : rows)
      {
        std::string got = resolved (row.name);
        if (got != (named || row.name[0] == '/' ? row.expected : row.name))
          report += row.name.substr (0, 40) + "... resolved as ..." + got.substr (got.size () > 40 ? got.size () - 40 : 0) + "\n";
      }
    const struct
    {
      std::string a, b;
      bool same;
    } pairs[] = {
      { "dl/made.s", "made.s", true },
      { here + "/hard.s", "made.s", true },
      { "dl/hard.s", here + "/dl/made.s", true },
      { "dl/other.s", "made.s", false },
    };
    for (const auto &pair : pairs)
      if (names_same_file (pair.a.c_str (), pair.b.c_str ()) != pair.same)
        report += pair.a.substr (0, 40) + "... and " + pair.b.substr (0, 40) + "...\n";
    // The tree is deeper than the scratch directory's own removal
    // reaches: it goes level by level from the bottom.
    for (const char *name : { "dl", "up", "link.s", "made.s", "hard.s" })
      unlink (name);
    for (int i = 0; i < 20; ++i)
      if (chdir ("..") != 0 || rmdir (level.c_str ()) != 0)
        report += "rmdir failed\n";
    return report.empty () ? std::string ("ok") : report;
  });
  EXPECT_EQ (out, "ok");
}

// A name below locked/work, the working directory, and whether as a kept
// name it gives way.
struct name_below
{
  std::string name;
  bool gives_way;
};

// In a child in locked/work that loses its rights over locked by LOSE:
// each of the ROWS that HERE_ROWS gives for the working directory's name
// is resolved to that name and its last component and gives way or not,
// and each of the names that OVER gives is seen to write over the input
// t.s.  Skips naming WHAT where the rights cannot be lost.
void
expect_names_below_locked (
  bool (*lose) (), const char *what,
  const std::function<std::vector<name_below> (const std::string &)> &here_rows,
  const std::function<std::vector<std::string> (const std::string &)> &over)
{
  scratch_dir dir;
  dir.make_dirs ("locked/work/sub");
  dir.make_file ("locked/work/t.s");
  const std::string here = std::filesystem::canonical (dir.at ("locked/work")).string ();
  std::string out = text_from_child ([&] {
    if (!start_in (here))
      return std::string ("chdir failed");
    if (!lose ())
      return std::string ("kept");
    reset_command_state ();
    append_input_file ("t.s", nullptr);
    std::string report;
    for (const name_below &row : here_rows (here))
      {
        std::string name = row.name.substr (row.name.rfind ('/') + 1);
        if (resolved (row.name) != here + "/" + name)
          report += row.name + " resolved as " + resolved (row.name) + "\n";
        if (kept_name_gives_way (row.name.c_str (), true) != row.gives_way)
          report += row.name + " gives way wrongly\n";
      }
    if (!names_same_file ("sub/../x.s", "x.s"))
      report += "sub/../x.s is not x.s\n";
    // The command writing over an input is still seen, as a file and by
    // name.
    for (const std::string &name : over (here))
      {
        const char *written = run_file_written_over (name.c_str ());
        if (!written || strcmp (written, "t.s") != 0)
          report += name + " writes over no input\n";
      }
    return report.empty () ? std::string ("ok") : report;
  });
  chmod (dir.at ("locked").c_str (), 0755);
  if (out == "kept")
    GTEST_SKIP () << rights_kept_reason (what);
  EXPECT_EQ (out, "ok");
}

// Below a folder that the process cannot search (as when a build is
// started as another user from inside a folder of its own), every name
// from the working directory down can be used and examined; a name that
// goes through the folder cannot, and gives way, whether it goes into the
// folder or by ".." out of it.  The texts are the working directory's own
// name and what follows, as in any other directory.
TEST (kept_names, resolve_below_a_folder_that_cannot_be_searched)
{
  expect_names_below_locked (
    lose_search_of_the_parent, "searching a folder",
    [] (const std::string &here) {
      return std::vector<name_below>{
        { "x.s", false },   { "./sub/../y.s", false }, { "new/../z.s", false },
        { "t.s", true },    { "../work/u.s", true },   { here + "/v.s", true },
        // The ".." that leaves the folder cannot be looked up: what
        // follows could be any file.
        { "../../locked/work/r.s", true },
      };
    },
    [] (const std::string &here) {
      return std::vector<std::string>{ "./t.s", here + "/t.s" };
    });
}

// Below a folder that the process may search but not read (as a folder of
// mode 711 is to another user), the walk only searches it: names through
// it, by ".." or from the root, are examined as any other name, so a kept
// name there stays and one over an input still gives way.
TEST (kept_names, resolve_below_a_folder_that_can_be_searched_but_not_read)
{
  expect_names_below_locked (
    lose_reading_of_the_parent, "reading a folder it may search",
    [] (const std::string &here) {
      return std::vector<name_below>{
        { "x.s", false },
        { "../work/u.s", false },
        { "../work/sub/../w.s", false },
        { "../../locked/work/r.s", false },
        { here + "/v.s", false },
        { "../work/t.s", true },
        { here + "/sub/../t.s", true },
      };
    },
    [] (const std::string &here) {
      return std::vector<std::string>{ "../work/t.s", here + "/t.s" };
    });
}

// In the root directory, a relative name is the root followed by the name:
// it and the name spelled from the root are one file, whether or not it
// exists.  Nothing is written there.
TEST (kept_names, resolve_relative_names_in_the_root_directory)
{
  const std::string n = "zaf-kept-names-" + std::to_string (getpid ());
  std::string out = text_from_child ([&] {
    if (!start_in ("/"))
      return std::string ("chdir failed");
    for (const char *suffix : { ".s", ".c", ".o" })
      if (access ((n + suffix).c_str (), F_OK) == 0)
        return "/" + n + suffix + " exists";
    reset_command_state ();
    const std::string input = "/" + n + ".c", output = "/" + n + ".s";
    append_input_file (input.c_str (), nullptr);
    output_file = output.c_str ();
    std::string report;
    for (const std::string &name : { n + ".s", "./" + n + ".s", "../" + n + ".s" })
      {
        if (resolved (name) != "/" + n + ".s")
          report += name + " resolved as " + resolved (name) + "\n";
        if (!names_same_file (name.c_str (), output.c_str ()))
          report += name + " is not the output\n";
        if (!kept_name_gives_way (name.c_str (), true))
          report += name + " does not give way\n";
      }
    if (kept_name_gives_way ((n + ".o").c_str (), true))
      report += n + ".o gives way\n";
    const char *over = run_file_written_over ((n + ".c").c_str ());
    if (!over || over != input)
      report += n + ".c writes over no input\n";
    output_file = nullptr;
    return report.empty () ? std::string ("ok") : report;
  });
  EXPECT_EQ (out, "ok");
}

// A working directory longer than the system's limit below a folder that
// cannot be searched has no name.  A relative name there cannot be
// compared by text with another spelling, so as a kept name it gives way;
// two spellings of a file that exists are still one file, by device and
// inode.
TEST (kept_names, resolve_where_the_working_directory_has_no_name)
{
  scratch_dir dir;
  dir.make_dirs ("locked/work");
  const std::string level (250, 'd');
  std::string out = text_from_child ([&] {
    if (!start_in (dir.at ("locked/work")))
      return std::string ("chdir failed");
    if (!lose_search_of_the_parent ())
      return std::string ("unlocked");
    for (int i = 0; i < 20; ++i)
      if (mkdir (level.c_str (), 0755) != 0 || chdir (level.c_str ()) != 0)
        return std::string ("mkdir failed");
    unsetenv ("PWD");
    std::string report;
    std::vector<char> name (1 << 14);
    if (getcwd (name.data (), name.size ()))
      report += "the working directory has a name\n";
    for (const char *file : { "a.c", "b.c" })
      {
        FILE *f = fopen (file, "w");
        if (!f || fclose (f) != 0)
          report += std::string (file) + " cannot be made\n";
      }
    if (mkdir ("sub", 0755) != 0)
      report += "sub cannot be made\n";
    reset_command_state ();
    append_input_file ("a.c", nullptr);
    for (const char *kept : { "a.s", "./a.s", "sub/../a.i" })
      if (!kept_name_gives_way (kept, true))
        report += std::string (kept) + " does not give way\n";
    const struct
    {
      const char *a, *b;
      bool same;
    } pairs[] = {
      { "./a.c", "a.c", true },
      { "sub/../a.c", "./a.c", true },
      { "b.c", "a.c", false },
    };
    for (const auto &pair : pairs)
      if (names_same_file (pair.a, pair.b) != pair.same)
        report += std::string (pair.a) + " and " + pair.b + " compared wrongly\n";
    for (const char *spelling : { "./a.c", "sub/../a.c" })
      {
        const char *over = run_file_written_over (spelling);
        if (!over || strcmp (over, "a.c") != 0)
          report += std::string (spelling) + " writes over no input\n";
      }
    unlink ("a.c");
    unlink ("b.c");
    rmdir ("sub");
    for (int i = 0; i < 20; ++i)
      if (chdir ("..") != 0 || rmdir (level.c_str ()) != 0)
        report += "rmdir failed\n";
    return report.empty () ? std::string ("ok") : report;
  });
  chmod (dir.at ("locked").c_str (), 0755);
  if (out == "unlocked")
    GTEST_SKIP () << rights_kept_reason ("searching a folder");
  EXPECT_EQ (out, "ok");
}

// The walk holds one directory open at a time and closes it: resolving
// and comparing many names below subdirectories, under a low limit of
// open files, leaves as many descriptors open as before and every answer
// as in a short run.
TEST (kept_names, resolve_many_names_without_holding_descriptors)
{
  scratch_dir dir;
  dir.make_dirs ("sub/deep");
  const int inputs = 300;
  std::string out = text_from_child ([&] {
    const int limit = 64;
    struct rlimit rl;
    if (getrlimit (RLIMIT_NOFILE, &rl) != 0)
      return std::string ("getrlimit failed");
    if (rl.rlim_cur > (rlim_t) limit)
      {
        rl.rlim_cur = limit;
        if (setrlimit (RLIMIT_NOFILE, &rl) != 0)
          return std::string ("setrlimit failed");
      }
    auto open_descriptors = [&] {
      int n = 0;
      for (int fd = 0; fd < limit; ++fd)
        n += fcntl (fd, F_GETFD) != -1;
      return n;
    };
    if (!start_in (dir.root))
      return std::string ("chdir failed");
    reset_command_state ();
    const std::string r = std::filesystem::canonical (dir.root).string ();
    std::vector<std::string> names;
    for (int i = 0; i < inputs; ++i)
      names.push_back ("sub/deep/in" + std::to_string (i) + ".c");
    for (const std::string &name : names)
      append_input_file (name.c_str (), nullptr);
    int before = open_descriptors ();
    std::string report;
    for (int i = 0; i < inputs; ++i)
      {
        std::string leaf = "x" + std::to_string (i) + ".s";
        if (kept_name_gives_way (("sub/deep/" + leaf).c_str (), true))
          report += leaf + " gives way\n";
        if (resolved (r + "/sub/../sub/deep/" + leaf) != r + "/sub/deep/" + leaf)
          report += leaf + " from the root resolved wrongly\n";
      }
    const char *over = run_file_written_over ((r + "/sub/deep/in7.c").c_str ());
    if (!over || names[7] != over)
      report += "no input in7.c\n";
    int after = open_descriptors ();
    if (after != before)
      report += std::to_string (after - before) + " more descriptors open\n";
    return report.empty () ? std::string ("ok") : report.substr (0, 400);
  });
  EXPECT_EQ (out, "ok");
}

// A name that cannot be examined could be any file: as a kept name it
// gives way.  A response file the driver read counts as a file of the
// run, as an input does.
TEST (kept_names, give_way_to_the_files_of_the_run_and_where_unsure)
{
  scratch_dir dir;
  std::filesystem::create_symlink ("loop", dir.at ("loop"));
  dir.make_file ("opts.rsp");
  dir.make_file ("in.c");
  std::string out = text_from_child ([&] {
    if (!start_in (dir.root))
      return std::string ("chdir failed");
    reset_command_state ();
    note_response_file_read ("opts.rsp");
    append_input_file ("in.c", nullptr);
    append_input_file ("-lm", "*");
    output_file = "out.elf";
    std::string report;
    const struct
    {
      std::string name;
      bool gives_way;
    } rows[] = {
      { "loop/x.s", true },
      { std::string (300, 'x') + "/x.s", true },
      { "x.s", false },
      { "./opts.rsp", true },
      { dir.root + "/in.c", true },
      { "out.elf", true },
      { "-lm", false },
    };
    for (const auto &row : rows)
      if (kept_name_gives_way (row.name.c_str (), true) != row.gives_way)
        report += row.name.substr (0, 40) + "\n";
    const char *over = run_file_written_over ("sub/../opts.rsp");
    report += std::string (over ? over : "null") + " ";
    over = run_file_written_over ("./in.c");
    report += std::string (over ? over : "null") + " ";
    over = run_file_written_over ("out.elf");
    report += over ? over : "null";
    return report;
  });
  EXPECT_EQ (out, "opts.rsp in.c null");
}

} // namespace
