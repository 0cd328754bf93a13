// Installation-relative prefixes over an installation tree built in a
// temporary directory: programs given with a path, found through PATH and
// reached through symbolic links, with and without link resolution; the
// splitting of paths into components; and the worked example of a moved
// installation.

#include "utility/libvarda.h"

#include "../test-support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// An installation tree in a fresh canonical directory; the working directory
// and PATH are restored when it goes.
struct install_tree : temp_dir
{
  std::string saved_cwd;
  std::string saved_path;
  // An unset PATH and an empty one are different states, so the empty saved_path alone could not
  // tell which to restore.
  bool had_path;

  install_tree () : temp_dir ("zaf-prefix")
  {
    char *cwd = getcwd (nullptr, 0);
    // getcwd with a null buffer allocates the text, so it is copied and freed here.
    saved_cwd = cwd;
    free (cwd);
    const char *path = getenv ("PATH");
    had_path = path != nullptr;
    // Copied, because later setenv calls may change or invalidate the text getenv returned.
    saved_path = path ? path : "";

    // mkdir makes one level, so parents come before children. dirent/zaf is a directory with the
    // program's name, which a PATH search has to pass over.
    for (const char *d : { "inst", "inst/bin", "inst/lib", "links", "notexec",
                           "dirent", "dirent/zaf", "opt", "opt/tools",
                           "opt/tools/bin", "usr", "usr/bin" })
      EXPECT_EQ (mkdir (at (d).c_str (), 0755), 0) << d;
    make_file ("inst/bin/zaf", 0755);
    make_file ("notexec/zaf", 0644);
    make_file ("opt/tools/bin/cc", 0755);
    make_file ("usr/bin/cc", 0755);
    // The target is read relative to links, so it leads to inst/bin/zaf wherever the tree stands.
    EXPECT_EQ (symlink ("../inst/bin/zaf", at ("links/zaf").c_str ()), 0);
    EXPECT_EQ (symlink ("inst/bin", at ("linkdir").c_str ()), 0);
  }

  ~install_tree ()
  {
    // This body runs before the destructor of temp_dir, so the earlier working directory is back
    // in place by then.
    EXPECT_EQ (chdir (saved_cwd.c_str ()), 0);
    if (had_path)
      setenv ("PATH", saved_path.c_str (), 1);
    else
      unsetenv ("PATH");
  }

  std::string at (const std::string &rel) const { return root + "/" + rel; }

  void make_file (const char *rel, mode_t mode) const
  {
    int fd = open (at (rel).c_str (), O_WRONLY | O_CREAT | O_TRUNC, mode);
    EXPECT_GE (fd, 0) << rel;
    close (fd);
    // The umask can strip bits from the mode given to open, such as 0755 to 0700 under 077; chmod
    // sets the exact mode the executable checks depend on.
    EXPECT_EQ (chmod (at (rel).c_str (), mode), 0);
  }

  // "@" in a row stands for the tree's root.
  std::string expand (const char *text) const
  {
    std::string out;
    for (const char *p = text; *p; ++p)
      if (*p == '@')
        out += root;
      else
        out += *p;
    return out;
  }
};

std::string
take (char *result)
{
  // A null result becomes text, so that a row can expect it like a path; the result is owned by
  // the caller and freed here.
  std::string s = result ? result : "(null)";
  free (result);
  return s;
}

std::vector<std::string>
components (const char *path, int *count)
{
  std::vector<std::string> out;
  char **list = split_path_components (path, count);
  // The empty path gives null instead of a list, reported here as no components.
  if (!list)
    return out;
  // A null pointer ends the list; the strings and the array are separate allocations.
  for (char **p = list; *p; ++p)
    {
      out.push_back (*p);
      free (*p);
    }
  free (list);
  return out;
}

const char unset[] = "(unset)";

} // namespace

TEST (split_path_components, components_keep_their_slashes)
{
  struct row
  {
    const char *path;
    std::vector<std::string> expected;
  };
  // A component takes the whole run of slashes after it, and leading slashes form the first one,
  // so the components joined give back the path.
  const row rows[] = {
    { "/usr/local/bin/prog", { "/", "usr/", "local/", "bin/", "prog" } },
    { "a//b", { "a//", "b" } },
    { "/", { "/" } },
    { "//x//", { "//", "x//" } },
    { "dir/", { "dir/" } },
    { "prog", { "prog" } },
    { "./prog", { "./", "prog" } },
    { "", {} },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.path);
      // Starting at -1 shows that the count is written as 0 for the empty path too.
      int count = -1;
      EXPECT_EQ (components (r.path, &count), r.expected);
      EXPECT_EQ (count, static_cast<int> (r.expected.size ()));
    }
  EXPECT_EQ (split_path_components ("", nullptr), nullptr);
  EXPECT_EQ (components ("a/b", nullptr).size (), 2u);
}

TEST (make_relative_prefix, table_over_an_installation_tree)
{
  install_tree t;
  ASSERT_EQ (chdir (t.root.c_str ()), 0);

  std::string long_path;
  // 300 missing directories and the good one make 5000 characters before the root is filled in, so
  // the match comes at the very end.
  for (int i = 0; i < 300; ++i)
    long_path += "/nonexistent-" + std::to_string (i) + ":";
  long_path += "@/inst/bin";
  ASSERT_GT (long_path.size (), 4032u);

  struct row
  {
    const char *name;
    std::string progname, bin_prefix, prefix, path, cwd;
    bool resolve;
    const char *expected; // "@" for the root, "(null)" for no result
  };
  // The two prefixes share /, usr/ and local/. The rest of the bin prefix, bin/, becomes one ../
  // and the rest of the prefix, lib/zaf/, is added, so a program in @/inst/bin/ gives
  // @/inst/bin/../lib/zaf/.
  const std::string bin = "/usr/local/bin/", lib = "/usr/local/lib/zaf/";
  // With these the program in inst/bin stands where it was configured, and the result is null.
  const std::string here_bin = "@/inst/bin/", here_lib = "@/inst/lib/zaf/";
  // Sharing only the root leaves usr/, local/ and bin/ to climb, hence three ../ before
  // opt/zaf/lib/; sharing nothing gives null. A bare name that PATH does not yield has no
  // directory, so the result starts with the ../ itself.
  const row rows[] = {
    { "moved installation", "@/inst/bin/zaf", bin, lib, unset, "@", true,
      "@/inst/bin/../lib/zaf/" },
    { "moved installation, links kept", "@/inst/bin/zaf", bin, lib, unset, "@",
      false, "@/inst/bin/../lib/zaf/" },
    { "program link, resolved", "@/links/zaf", bin, lib, unset, "@", true,
      "@/inst/bin/../lib/zaf/" },
    { "program link, kept", "@/links/zaf", bin, lib, unset, "@", false,
      "@/links/../lib/zaf/" },
    { "directory link, resolved", "@/linkdir/zaf", bin, lib, unset, "@", true,
      "@/inst/bin/../lib/zaf/" },
    { "directory link, kept", "@/linkdir/zaf", bin, lib, unset, "@", false,
      "@/linkdir/../lib/zaf/" },
    { "dot-dot in the path, resolved", "@/inst/bin/../bin/zaf", bin, lib, unset,
      "@", true, "@/inst/bin/../lib/zaf/" },
    { "dot-dot in the path, kept", "@/inst/bin/../bin/zaf", bin, lib, unset, "@",
      false, "@/inst/bin/../bin/../lib/zaf/" },
    // Not executable, a directory, missing: all skipped; the slash goes in.
    { "PATH entry without slash", "zaf", bin, lib,
      "@/notexec:@/dirent:/nonexistent:@/inst/bin:@/links", "@", false,
      "@/inst/bin/../lib/zaf/" },
    { "PATH entry with slash", "zaf", bin, lib, "@/inst/bin/", "@", false,
      "@/inst/bin/../lib/zaf/" },
    { "PATH order", "zaf", bin, lib, "@/links:@/inst/bin", "@", false,
      "@/links/../lib/zaf/" },
    { "PATH reaches a link, resolved", "zaf", bin, lib, "@/links", "@", true,
      "@/inst/bin/../lib/zaf/" },
    { "PATH reaches a link, kept", "zaf", bin, lib, "@/links", "@", false,
      "@/links/../lib/zaf/" },
    { "leading empty PATH entry", "zaf", bin, lib, ":/nonexistent",
      "@/inst/bin", false, "./../lib/zaf/" },
    { "doubled empty PATH entry", "zaf", bin, lib, "/nonexistent::/none",
      "@/inst/bin", false, "./../lib/zaf/" },
    { "trailing empty PATH entry", "zaf", bin, lib, "/nonexistent:",
      "@/inst/bin", false, "./../lib/zaf/" },
    { "empty PATH entry, resolved", "zaf", bin, lib, ":", "@/inst/bin", true,
      "@/inst/bin/../lib/zaf/" },
    { "long PATH", "zaf", bin, lib, long_path, "@", false,
      "@/inst/bin/../lib/zaf/" },
    // A bare name nothing yields has no directory components.
    { "bare name not found", "zaf", bin, lib, "/nonexistent:@/notexec", "@",
      true, "../lib/zaf/" },
    { "bare name, PATH unset", "zaf", bin, lib, unset, "@", true, "../lib/zaf/" },
    // Nothing to climb and nothing to add: the empty text, terminated.
    { "bare name not found, prefix is the bin prefix", "zaf", bin, bin,
      "/nonexistent", "@", true, "" },
    { "shares only the root", "@/inst/bin/zaf", bin, "/opt/zaf/lib/", unset,
      "@", true, "@/inst/bin/../../../opt/zaf/lib/" },
    { "shares nothing", "@/inst/bin/zaf", bin, "lib/zaf/", unset, "@", true,
      "(null)" },
    { "where configured", "@/inst/bin/zaf", here_bin, here_lib, unset, "@",
      true, "(null)" },
    { "where configured through a link, resolved", "@/links/zaf", here_bin,
      here_lib, unset, "@", true, "(null)" },
    { "where configured through a link, kept", "@/links/zaf", here_bin,
      here_lib, unset, "@", false, "@/links/../lib/zaf/" },
    { "where configured, found in PATH", "zaf", here_bin, here_lib,
      "@/inst/bin", "@", true, "(null)" },
    // Components compare byte for byte: bin is not bin/.
    { "bin prefix without its slash", "@/inst/bin/zaf", "@/inst/bin", here_lib,
      unset, "@", true, "@/inst/bin/../lib/zaf/" },
    { "doubled slash in the program path", "@//inst/bin/zaf", here_bin,
      here_lib, unset, "@", false, "@//inst/bin/../lib/zaf/" },
    { "empty bin prefix", "@/inst/bin/zaf", "", lib, unset, "@", true,
      "(null)" },
    { "empty prefix", "@/inst/bin/zaf", bin, "", unset, "@", true, "(null)" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      // An unset PATH is a case of its own, not an empty list, so the marker text removes the
      // variable.
      if (r.path == unset)
        unsetenv ("PATH");
      else
        setenv ("PATH", t.expand (r.path.c_str ()).c_str (), 1);
      // An empty PATH entry means the working directory, so those rows need inst/bin as the
      // current one to find zaf.
      ASSERT_EQ (chdir (t.expand (r.cwd.c_str ()).c_str ()), 0);
      std::string progname = t.expand (r.progname.c_str ());
      std::string bin_prefix = t.expand (r.bin_prefix.c_str ());
      std::string prefix = t.expand (r.prefix.c_str ());
      char *result = r.resolve
        ? make_relative_prefix (progname.c_str (), bin_prefix.c_str (),
                                prefix.c_str ())
        : make_relative_prefix_ignore_links (progname.c_str (),
                                             bin_prefix.c_str (),
                                             prefix.c_str ());
      // Resolved results can be compared with the root as text because the root itself contains no
      // links.
      EXPECT_EQ (take (result), t.expand (r.expected));
    }
}

TEST (make_relative_prefix, null_arguments)
{
  for (int resolve = 0; resolve < 2; ++resolve)
    {
      SCOPED_TRACE (resolve);
      auto f = resolve ? make_relative_prefix : make_relative_prefix_ignore_links;
      // One argument at a time is null while the other two are usable, so the null argument must
      // be what gives the null result.
      EXPECT_EQ (f (nullptr, "/usr/bin/", "/usr/lib/"), nullptr);
      EXPECT_EQ (f ("/opt/bin/cc", nullptr, "/usr/lib/"), nullptr);
      EXPECT_EQ (f ("/opt/bin/cc", "/usr/bin/", nullptr), nullptr);
    }
}

TEST (make_relative_prefix, worked_example)
{
  // As written, with no such files on the machine; links kept so that the
  // machine's own /usr/bin/cc does not matter.
  EXPECT_EQ (take (make_relative_prefix_ignore_links (
               "/opt/tools/bin/cc", "/usr/bin/", "/usr/lib/tools/")),
             "/opt/tools/bin/../lib/tools/");
  // The program's directory equals the bin prefix component for component, so nothing has moved
  // and null comes back.
  EXPECT_EQ (take (make_relative_prefix_ignore_links ("/usr/bin/cc", "/usr/bin/",
                                                      "/usr/lib/tools/")),
             "(null)");

  // The same with existing files, resolved, inside the tree.
  install_tree t;
  // usr/lib/tools is not created in the tree; the prefix is handled as text and need not exist.
  std::string bin = t.at ("usr/bin/"), lib = t.at ("usr/lib/tools/");
  // The prefixes share everything down to usr/, so bin/ is climbed once from opt/tools/bin/ and
  // lib/tools/ follows.
  EXPECT_EQ (take (make_relative_prefix (t.at ("opt/tools/bin/cc").c_str (),
                                         bin.c_str (), lib.c_str ())),
             t.at ("opt/tools/bin/../lib/tools/"));
  EXPECT_EQ (take (make_relative_prefix (t.at ("usr/bin/cc").c_str (),
                                         bin.c_str (), lib.c_str ())),
             "(null)");
}
