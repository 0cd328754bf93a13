// The resolution of file names that compares the names -save-temps keeps
// with the output and the inputs before the files exist.

#include "zaf-kept-names.h"

#include "scratch-dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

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

} // namespace
