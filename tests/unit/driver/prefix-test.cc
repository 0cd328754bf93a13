// Installation-relative paths: rewriting through keys, the resolution of
// '@' and '$' keys with its loop bound, and the folding of "dir/../".

#include "prefix.h"

#include "forked.h"
#include "search-path.h"
#include "zaf.h"
#include "scratch-dir.h"
#include "utility/libvarda.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{

// Exercises update_path, resolve_path_key and add_system_prefix against real environment variables
// and a scratch directory tree. A test first sets std_prefix or the root variables, then calls
// update or the function itself and compares the text that comes back. That state belongs to the
// whole process, so the fixture clears the variables around each test and puts std_prefix back
// afterwards. Cases that end in a diagnostic go through run_forked, which hands back the error
// text and exit status of a child.
struct prefix_test : ::testing::Test
{
  scratch_dir dir;
  // Read when the fixture object is built, so it holds the value from before the test body calls
  // set_std_prefix.
  const char *saved_std_prefix = std_prefix;

  // A value inherited from the caller's environment would change the rows that expect the fallback
  // for an unset variable.
  void SetUp () override
  {
    unsetenv ("ZAF_ROOT");
    unsetenv ("BRIXKIT_ROOT");
    unsetenv ("ZAF_TEST_DIR");
  }
  void TearDown () override
  {
    std_prefix = saved_std_prefix;
    unsetenv ("ZAF_ROOT");
    unsetenv ("BRIXKIT_ROOT");
    unsetenv ("ZAF_TEST_DIR");
  }

  std::string update (const std::string &path, const char *key)
  {
    // The result is heap memory owned by the caller, and it must not be null because a std::string
    // is built from it before it is freed.
    char *r = update_path (path.c_str (), key);
    std::string s = r;
    free (r);
    return s;
  }
};

TEST_F (prefix_test, keys_rewrite_paths_inside_the_root)
{
  std::string r = dir.at ("inst");
  set_std_prefix (r.c_str (), static_cast<int> (r.size ()));
  dir.make_dirs ("inst/lib/zaf");
  dir.make_dirs ("moved/lib/zaf");

  // Unset: through std_prefix, so the path comes back as it was.
  EXPECT_EQ (update (r + "/lib/zaf/", "ZAF"), r + "/lib/zaf/");
  setenv ("ZAF_ROOT", dir.at ("moved").c_str (), 1);
  EXPECT_EQ (update (r + "/lib/zaf/", "ZAF"), dir.at ("moved/lib/zaf/"));
  // The root itself, without a trailing slash, becomes the new root with nothing appended.
  EXPECT_EQ (update (r, "ZAF"), dir.at ("moved"));
  // Another key, another variable.
  EXPECT_EQ (update (r + "/lib/", "BRIXKIT"), r + "/lib/");
  // A dollar key names the variable itself.
  setenv ("ZAF_TEST_DIR", "/elsewhere", 1);
  // ZAF_ROOT still points to "moved" here, so the result shows that a dollar key does not go
  // through it.
  EXPECT_EQ (update (r + "/lib/", "$ZAF_TEST_DIR"), "/elsewhere/lib/");
  // A null key, and a name that only continues the root's last name.
  EXPECT_EQ (update (r + "/lib/zaf/", nullptr), r + "/lib/zaf/");
  // "instx" starts with the characters of "inst" but is another directory, so a match has to end
  // at a whole path component.
  EXPECT_EQ (update (r + "x/lib", "ZAF"), r + "x/lib");
}

TEST_F (prefix_test, resolve_path_key_falls_back_and_chains)
{
  struct row
  {
    const char *text;
    const char *zaf_root;
    const char *expected;
  };
  // "@ZAF" reads ZAF_ROOT and falls back to /usr/lib when that is unset, so "@ZAF/lib" gives
  // "/usr/lib/lib", whose last "lib" comes from the text itself.
  const row rows[] = {
    { "@ZAF/lib", nullptr, "/usr/lib/lib" },
    { "@ZAF", "/opt/zaf", "/opt/zaf" },
    { "@ZAF/lib/", "/opt/zaf", "/opt/zaf/lib/" },
    { "$ZAF_ROOT/x", "/r", "/r/x" },
    { "$ZAF_UNSET_VARIABLE/x", nullptr, "/usr/lib/x" },
    // A value that is itself a key is resolved again.
    { "@ZAF/x", "$ZAF_TEST_DIR/y", "/t/y/x" },
  };
  // Needed by the last row, where "@ZAF/x" turns into "$ZAF_TEST_DIR/y/x" and then into "/t/y/x".
  setenv ("ZAF_TEST_DIR", "/t", 1);
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.text);
      if (r.zaf_root)
        setenv ("ZAF_ROOT", r.zaf_root, 1);
      else
        unsetenv ("ZAF_ROOT");
      bool looped = false;
      // The argument is a fresh heap copy and only the result is freed here, so ownership passes
      // into the call.
      char *s = resolve_path_key (xstrdup (r.text), &looped);
      EXPECT_STREQ (s, r.expected);
      EXPECT_FALSE (looped);
      free (s);
    }
}

TEST_F (prefix_test, a_key_that_names_itself_ends)
{
  setenv ("ZAF_ROOT", "@ZAF", 1);
  bool looped = false;
  // Each round of "@ZAF/lib/" yields the same text again, so only the loop bound ends it; the key
  // then falls back to /usr/lib and the rest is kept.
  char *s = resolve_path_key (xstrdup ("@ZAF/lib/"), &looped);
  EXPECT_TRUE (looped);
  EXPECT_STREQ (s, "/usr/lib/lib/");
  free (s);

  // Through update_path the loop is an error.
  std::string r = dir.at ("inst");
  // The child sets std_prefix for itself. The error does not stop it, so the diagnostic is
  // followed by the fallback path that update returns.
  forked_outcome o = run_forked ([&] {
    set_std_prefix (r.c_str (), static_cast<int> (r.size ()));
    fprintf (stderr, "%s\n", update (r + "/bin/", "ZAF").c_str ());
  });
  EXPECT_EQ (o.err, "zaf: error: the keys of installation path '" + r
                      + "/bin/' resolve in a loop\n/usr/lib/bin/\n");
}

TEST_F (prefix_test, system_prefixes_go_under_the_system_root)
{
  struct row
  {
    const char *root;
    const char *suffix;
    const char *dir;
    const char *expected;
  };
  // One trailing slash of the root is dropped before joining: "/sr/" and "/lib/" give "/sr/lib/",
  // while "/sr//" keeps its other slash and gives "/sr//avr5/lib/".
  const row rows[] = {
    { nullptr, nullptr, "/lib/", "/lib/" },
    { "/sr/", nullptr, "/lib/", "/sr/lib/" },
    { "/sr", nullptr, "/usr/lib/", "/sr/usr/lib/" },
    { "/sr//", "/avr5", "/lib/", "/sr//avr5/lib/" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.expected);
      sysroot = r.root;
      sysroot_suffix = r.suffix;
      add_system_prefix (r.dir, "BRIXKIT");
      ASSERT_NE (startfile_prefixes.first, nullptr);
      EXPECT_STREQ (startfile_prefixes.first->prefix, r.expected);
      EXPECT_TRUE (startfile_prefixes.first->os_multilib);
      EXPECT_EQ (startfile_prefixes.first->priority, PREFIX_PRIORITY_LAST);
      // Entries of equal priority keep their insertion order, so without emptying the list the
      // next row would look at this row's entry again.
      free_search_path (&startfile_prefixes);
    }
  // The fixture does not restore these two, so they are cleared here before later tests can see
  // them.
  sysroot = sysroot_suffix = nullptr;

  // The fatal error exits with status 1, which would end the test program if it were raised
  // outside a child.
  forked_outcome o = run_forked ([] { add_system_prefix ("lib/", "ZAF"); });
  EXPECT_EQ (o.err, "zaf: fatal error: system path 'lib/' is not absolute\n"
                    "compilation terminated.\n");
  EXPECT_TRUE (WIFEXITED (o.status) && WEXITSTATUS (o.status) == 1);
}

TEST_F (prefix_test, dotdot_folds_only_across_missing_directories)
{
  // The tool directory of an installation whose version directory exists.
  dir.make_dirs ("inst/lib/zaf/avr/14.2.0");
  dir.make_dirs ("bare/lib/zaf");
  std::string tool = "/avr/14.2.0/../../../avr/bin/";
  EXPECT_EQ (update (dir.at ("inst/lib/zaf") + tool, nullptr),
             dir.at ("inst/lib/zaf") + tool);
  // Without it the version directory goes, then avr/ (missing too); the
  // folding stops at zaf/, which exists.
  EXPECT_EQ (update (dir.at ("bare/lib/zaf") + tool, nullptr),
             dir.at ("bare/lib/zaf/../avr/bin/"));

  struct row
  {
    const char *path;
    const char *expected;
  };
  // With a null key only the folding can change a path. "/zaf-none/../../x" loses its missing
  // first directory and stops at "/../x", where nothing is left to drop. A final ".." with no
  // slash after it stays, and "a..b" is an ordinary name.
  const row rows[] = {
    { "/zaf-none/a/../b", "/zaf-none/b" },
    { "/zaf-none/a/b/../../c", "/zaf-none/c" },
    { "/zaf-none/a//..//b", "/zaf-none/b" },
    { "/../x", "/../x" },
    { "rel-none/../x", "x" },
    { "../x", "../x" },
    { "/zaf-none/../../x", "/../x" },
    { "/zaf-none/a/./../b", "/zaf-none/b" },
    { "/zaf-none/a..b/c", "/zaf-none/a..b/c" },
    { "/zaf-none/a/..", "/zaf-none/a/.." },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.path);
      EXPECT_EQ (update (r.path, nullptr), r.expected);
    }
}

} // namespace
