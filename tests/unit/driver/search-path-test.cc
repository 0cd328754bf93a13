// Search prefixes: insertion order, the walk over candidate directories
// with and without multilib directories, file lookup, the search texts, and
// the prefixes that command processing derives from the driver's location.

#include "search-path.h"

#include "prefix.h"
#include "scratch-dir.h"
#include "zaf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Checks search lists from insertion through the directory walk to file lookup and the texts built
// from them, then the prefixes derived from a driver's location. Small helpers turn lists, walks
// and returned strings into values that compare directly. The lists, multilib names and prefixes
// are shared by the whole process, so search_test resets them around each test. install_test adds
// a staged installation on top; there set_up_installation_prefixes runs before
// add_standard_prefixes, which builds on the prefixes the first call settled.
std::vector<std::string>
prefixes_of (const search_path &list)
{
  std::vector<std::string> out;
  for (const search_path_entry *e = list.first; e; e = e->next)
    out.push_back (e->prefix);
  return out;
}

// Returning null lets the walk go on, so every candidate is recorded. Each one is stored as a
// std::string copy and does not depend on the walk's buffer.
void *
collect_candidate (char *candidate, void *data)
{
  static_cast<std::vector<std::string> *> (data)->push_back (candidate);
  return nullptr;
}

std::vector<std::string>
walk (const search_path &list, bool multilib)
{
  std::vector<std::string> out;
  walk_search_path (&list, multilib, 0, collect_candidate, &out);
  return out;
}

// Takes over a heap string and frees it. A null result becomes "(null)", so a failed lookup can be
// compared like any other text.
std::string
take (char *s)
{
  std::string r = s ? s : "(null)";
  free (s);
  return r;
}

// Every process-wide list and name back at its start value.
struct search_test : ::testing::Test
{
  search_path list = { nullptr, 0, "test" };
  scratch_dir dir;

  // Runs before and after each test, and also in the middle of one that derives prefixes twice.
  // ZAF_EXEC_PREFIX has to go because set_up_installation_prefixes sets it and would take it as
  // given on the next call.
  void reset ()
  {
    free_search_path (&list);
    free_search_path (&exec_prefixes);
    free_search_path (&startfile_prefixes);
    free_search_path (&include_prefixes);
    multilib_directory = multilib_os_directory = multiarch_directory = nullptr;
    std_prefix = configured_root;
    exec_prefix_from_environment = nullptr;
    relocated_program_prefix = standard_exec_prefix;
    for (const char *v : { "ZAF_EXEC_PREFIX", "COMPILER_PATH", "ZAF_ROOT",
                           "BRIXKIT_ROOT" })
      unsetenv (v);
  }
  void SetUp () override { reset (); }
  void TearDown () override { reset (); }
};

TEST_F (search_test, b_prefixes_come_first_in_command_line_order)
{
  // The two kinds are added alternately: priority decides first, and insertion order decides
  // within one priority.
  add_search_prefix (&list, "/c/", nullptr, PREFIX_PRIORITY_LAST, 0, false);
  add_search_prefix (&list, "/b1/", nullptr, PREFIX_PRIORITY_B_OPT, 0, false);
  add_search_prefix (&list, "/d/", nullptr, PREFIX_PRIORITY_LAST, 0, false);
  add_search_prefix (&list, "/b2/", nullptr, PREFIX_PRIORITY_B_OPT, 0, false);
  EXPECT_EQ (prefixes_of (list),
             (std::vector<std::string>{ "/b1/", "/b2/", "/c/", "/d/" }));
  // The longest prefixes, "/b1/" and "/b2/", have four characters; the terminating null is not
  // counted.
  EXPECT_EQ (list.max_length, 4);
}

TEST_F (search_test, walk_order_follows_rules_and_multilib_directories)
{
  // The four prefixes cover the suffix rules: optional gives the machine directory and then the
  // bare prefix, required gives the machine directory alone, and both gives "avr/14.2.0/" and
  // "avr/" but never the bare prefix. "/d/" repeats the optional rule with the OS multilib flag
  // set.
  add_search_prefix (&list, "/a/", nullptr, PREFIX_PRIORITY_LAST,
                     MACHINE_SUFFIX_OPTIONAL, false);
  add_search_prefix (&list, "/b/", nullptr, PREFIX_PRIORITY_LAST,
                     MACHINE_SUFFIX_REQUIRED, false);
  add_search_prefix (&list, "/c/", nullptr, PREFIX_PRIORITY_LAST,
                     MACHINE_SUFFIX_BOTH, false);
  add_search_prefix (&list, "/d/", nullptr, PREFIX_PRIORITY_LAST,
                     MACHINE_SUFFIX_OPTIONAL, true);
  const std::vector<std::string> plain
    = { "/a/avr/14.2.0/", "/a/", "/b/avr/14.2.0/", "/c/avr/14.2.0/",
        "/c/avr/", "/d/avr/14.2.0/", "/d/" };

  struct row
  {
    const char *name;
    const char *multi;
    const char *os;
    const char *multiarch;
    bool flag;
    std::vector<std::string> expected;
  };
  // With a multilib directory the list is walked twice, first with "m/" appended and then plain.
  // The bare form of "/d/" takes the OS directory instead, giving "/d/o/". In "multilib only"
  // there is no OS directory, so "/d/" already appears bare in the first pass and is not repeated,
  // which leaves 13 candidates instead of 14. A "." counts as no directory. The multiarch
  // directory goes only under bare prefixes, just ahead of each.
  std::vector<row> rows = {
    { "none", nullptr, nullptr, nullptr, true, plain },
    { "dot directories", ".", ".", nullptr, true, plain },
    { "flag off", "m", "o", nullptr, false, plain },
    { "multilib and os",
      "m",
      "o",
      nullptr,
      true,
      { "/a/avr/14.2.0/m/", "/a/m/", "/b/avr/14.2.0/m/", "/c/avr/14.2.0/m/",
        "/c/avr/m/", "/d/avr/14.2.0/m/", "/d/o/", "/a/avr/14.2.0/", "/a/",
        "/b/avr/14.2.0/", "/c/avr/14.2.0/", "/c/avr/", "/d/avr/14.2.0/",
        "/d/" } },
    { "os only",
      ".",
      "o",
      nullptr,
      true,
      { "/a/avr/14.2.0/", "/a/", "/b/avr/14.2.0/", "/c/avr/14.2.0/",
        "/c/avr/", "/d/avr/14.2.0/", "/d/o/", "/d/" } },
    { "multilib only",
      "m",
      nullptr,
      nullptr,
      true,
      { "/a/avr/14.2.0/m/", "/a/m/", "/b/avr/14.2.0/m/", "/c/avr/14.2.0/m/",
        "/c/avr/m/", "/d/avr/14.2.0/m/", "/d/", "/a/avr/14.2.0/", "/a/",
        "/b/avr/14.2.0/", "/c/avr/14.2.0/", "/c/avr/", "/d/avr/14.2.0/" } },
    { "multiarch",
      nullptr,
      nullptr,
      "ma",
      true,
      { "/a/avr/14.2.0/", "/a/ma/", "/a/", "/b/avr/14.2.0/",
        "/c/avr/14.2.0/", "/c/avr/", "/d/avr/14.2.0/", "/d/ma/", "/d/" } },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      multilib_directory = r.multi;
      multilib_os_directory = r.os;
      multiarch_directory = r.multiarch;
      EXPECT_EQ (walk (list, r.flag), r.expected);
    }
}

TEST_F (search_test, find_in_search_path_checks_access_and_kind)
{
  // The copy under p1 can be read but not executed, so the access mode decides which of the two
  // prefixes answers.
  dir.make_file ("p1/avr/14.2.0/dremm", 0644);
  dir.make_file ("p2/avr/14.2.0/dremm", 0755);
  // A directory normally has its execute bits set, so an access check alone would accept p1/as as
  // a program.
  dir.make_dirs ("p1/as");
  dir.make_file ("p2/as", 0755);
  dir.make_file ("p2/m/crt.o");
  dir.make_file ("p1/crt.o");
  add_search_prefix (&list, (dir.root + "/p1/").c_str (), nullptr,
                     PREFIX_PRIORITY_LAST, 0, false);
  add_search_prefix (&list, (dir.root + "/p2/").c_str (), nullptr,
                     PREFIX_PRIORITY_LAST, 0, false);

  EXPECT_EQ (take (find_in_search_path (&list, "dremm", X_OK, false)),
             dir.at ("p2/avr/14.2.0/dremm"));
  EXPECT_EQ (take (find_in_search_path (&list, "dremm", R_OK, false)),
             dir.at ("p1/avr/14.2.0/dremm"));
  // A directory is never a program.
  EXPECT_EQ (take (find_in_search_path (&list, "as", X_OK, false)),
             dir.at ("p2/as"));
  EXPECT_EQ (take (find_in_search_path (&list, "missing", R_OK, false)),
             "(null)");
  // The multilib forms of every prefix come before any plain one.
  multilib_directory = "m";
  // The first pass tries p1/m/crt.o, which does not exist, and then finds p2/m/crt.o before the
  // plain p1/crt.o gets its turn. With the flag off, the multilib directory is ignored and p1
  // wins.
  EXPECT_EQ (take (find_in_search_path (&list, "crt.o", R_OK, true)),
             dir.at ("p2/m/crt.o"));
  EXPECT_EQ (take (find_in_search_path (&list, "crt.o", R_OK, false)),
             dir.at ("p1/crt.o"));
  // An absolute name is only checked.
  EXPECT_EQ (take (find_in_search_path (&list, dir.at ("p1/crt.o").c_str (),
                                        R_OK, false)),
             dir.at ("p1/crt.o"));
  // Both prefixes hold a crt.o, but a name that starts with a slash is not joined to them.
  EXPECT_EQ (take (find_in_search_path (&list, "/crt.o", R_OK, false)),
             "(null)");
}

TEST_F (search_test, names_directory_and_search_texts)
{
  dir.make_dirs ("lib/avr/14.2.0");
  dir.make_file ("file");
  EXPECT_TRUE (names_directory (dir.root.c_str (), false));
  EXPECT_TRUE (names_directory ((dir.root + "/").c_str (), true));
  EXPECT_FALSE (names_directory (dir.at ("file").c_str (), false));
  EXPECT_FALSE (names_directory (dir.at ("missing").c_str (), false));
  // The second argument leaves out the directories the linker searches by itself, with or without
  // a trailing slash. They are still directories when it is false.
  for (const char *linker_dir : { "/lib", "/lib/", "/usr/lib", "/usr/lib/" })
    {
      SCOPED_TRACE (linker_dir);
      EXPECT_TRUE (names_directory (linker_dir, false));
      EXPECT_FALSE (names_directory (linker_dir, true));
    }

  // An empty list still gives the variable name and the equals sign.
  EXPECT_EQ (take (build_search_text (&list, "LIBRARY_PATH", true, false)),
             "LIBRARY_PATH=");
  add_search_prefix (&list, dir.at ("lib/").c_str (), nullptr,
                     PREFIX_PRIORITY_LAST, 0, false);
  add_search_prefix (&list, dir.at ("gone/").c_str (), nullptr,
                     PREFIX_PRIORITY_LAST, 0, false);
  std::string lib = dir.at ("lib/");
  std::string gone = dir.at ("gone/");
  // The third argument drops candidates that are not existing directories, so both forms of
  // "gone/" vanish here and come back when it is false. Within a prefix the machine directory
  // comes before the bare one.
  EXPECT_EQ (take (build_search_text (&list, "LIBRARY_PATH", true, false)),
             "LIBRARY_PATH=" + lib + "avr/14.2.0/:" + lib);
  EXPECT_EQ (take (build_search_text (&list, "COMPILER_PATH", false, false)),
             "COMPILER_PATH=" + lib + "avr/14.2.0/:" + lib + ":" + gone
               + "avr/14.2.0/:" + gone);
}

// The installation as the staged tests lay it out: R/bin/zaf and the
// compiler's directory; L/bin/zaf is a symbolic link to R's driver.
struct install_test : search_test
{
  std::string r, l;

  void SetUp () override
  {
    // The base class clears the shared state first; hiding its SetUp without this call would let
    // earlier prefixes through.
    search_test::SetUp ();
    dir.make_file ("R/bin/zaf", 0755);
    dir.make_file ("R/lib/zaf/avr/14.2.0/dremm", 0755);
    dir.make_file ("R/lib/avr/bin/as", 0755);
    dir.make_dirs ("R/lib/avr/lib");
    dir.make_dirs ("L/bin");
    // The link target is relative to L/bin, so it climbs two levels to the scratch root before
    // entering R.
    EXPECT_EQ (symlink ("../../R/bin/zaf", dir.at ("L/bin/zaf").c_str ()), 0);
    r = dir.at ("R");
    l = dir.at ("L");
  }
};

TEST_F (install_test, relocated_layout_from_the_driver_path)
{
  // The prefix climbs out of the bin directory, as the relocation gives it.
  std::string exec = r + "/bin/../lib/zaf/";
  set_up_installation_prefixes ((r + "/bin/zaf").c_str (), false);
  EXPECT_STREQ (exec_prefix_from_environment, exec.c_str ());
  EXPECT_STREQ (getenv ("ZAF_EXEC_PREFIX"), exec.c_str ());
  // "R/bin/.." stands for R itself and stays unfolded because the bin directory exists.
  EXPECT_STREQ (std_prefix, (r + "/bin/..").c_str ());
  add_standard_prefixes ();

  // From lib/zaf/avr/14.2.0 three steps up lead to lib, so this names R/lib/avr/. The version
  // directory exists, which keeps the ".." parts in the text.
  std::string tool = exec + "avr/14.2.0/../../../avr/";
  EXPECT_EQ (prefixes_of (exec_prefixes),
             (std::vector<std::string>{ exec, tool + "bin/" }));
  EXPECT_EQ (prefixes_of (startfile_prefixes),
             (std::vector<std::string>{ exec, tool + "lib/" }));
  // The second entry is the tool library directory, whose bare form is searched through the OS
  // multilib directory.
  EXPECT_TRUE (startfile_prefixes.first->next->os_multilib);
  EXPECT_EQ (take (find_in_search_path (&exec_prefixes, "dremm", X_OK, false)),
             exec + "avr/14.2.0/dremm");
  EXPECT_EQ (take (find_in_search_path (&exec_prefixes, "as", X_OK, false)),
             tool + "bin/as");
}

TEST_F (install_test, symbolic_links_and_no_canonical_prefixes)
{
  set_up_installation_prefixes ((l + "/bin/zaf").c_str (), false);
  EXPECT_STREQ (exec_prefix_from_environment,
                (r + "/bin/../lib/zaf/").c_str ());
  // The first call left ZAF_EXEC_PREFIX in the environment; without a reset the second would keep
  // that value and ignore its own arguments.
  reset ();
  set_up_installation_prefixes ((l + "/bin/zaf").c_str (), true);
  EXPECT_STREQ (exec_prefix_from_environment,
                (l + "/bin/../lib/zaf/").c_str ());
  EXPECT_STREQ (getenv ("ZAF_EXEC_PREFIX"), (l + "/bin/../lib/zaf/").c_str ());
}

TEST_F (install_test, exec_prefix_from_the_environment_is_kept)
{
  setenv ("ZAF_EXEC_PREFIX", (r + "/lib/zaf/").c_str (), 1);
  // The driver path leads nowhere on purpose, as the variable takes precedence over it. The root
  // then comes from the variable's value with "/lib/zaf/" taken off.
  set_up_installation_prefixes ("/nowhere/bin/zaf", false);
  EXPECT_STREQ (exec_prefix_from_environment, (r + "/lib/zaf/").c_str ());
  EXPECT_STREQ (std_prefix, r.c_str ());
  EXPECT_EQ (prefixes_of (exec_prefixes),
             (std::vector<std::string>{ r + "/lib/zaf/" }));
  // A moved root is followed through its key, and the tool directory then
  // folds across the directories the moved root lacks.
  setenv ("BRIXKIT_ROOT", "/moved", 1);
  // Emptied so that only what add_standard_prefixes adds is compared. Nothing exists below /moved,
  // so "/moved/lib/zaf/avr/14.2.0/../../../avr/bin/" folds three times to "/moved/lib/avr/bin/".
  free_search_path (&exec_prefixes);
  add_standard_prefixes ();
  EXPECT_EQ (prefixes_of (exec_prefixes),
             (std::vector<std::string>{ "/moved/lib/avr/bin/" }));
}

TEST_F (install_test, standard_layout_when_nothing_is_derived)
{
  // A driver where it was configured to be relates to nothing.
  set_up_installation_prefixes ("/usr/bin/zaf", false);
  EXPECT_EQ (exec_prefix_from_environment, nullptr);
  EXPECT_EQ (getenv ("ZAF_EXEC_PREFIX"), nullptr);
  add_standard_prefixes ();
  std::vector<std::string> exec = prefixes_of (exec_prefixes);
  // Stops the test before the indexing and the first->next access below if entries are missing.
  ASSERT_EQ (exec.size (), 4u);
  EXPECT_EQ (exec[0], "/usr/lib/zaf/");
  EXPECT_EQ (exec[1], "/usr/lib/zaf/");
  EXPECT_EQ (exec[2], "/usr/lib/zaf/");
  // The same directory is listed repeatedly because the entries differ in their suffix rule: the
  // first allows only the full machine directory, the second also the one without the version.
  EXPECT_EQ (exec_prefixes.first->machine_suffix_rule, MACHINE_SUFFIX_REQUIRED);
  EXPECT_EQ (exec_prefixes.first->next->machine_suffix_rule, MACHINE_SUFFIX_BOTH);
  EXPECT_EQ (prefixes_of (startfile_prefixes)[0], "/usr/lib/zaf/");
}

TEST_F (install_test, compiler_path_elements)
{
  // The empty element before the first colon means the current directory and becomes "./". "/abs"
  // gains the slash a prefix needs, and "/slashed/" keeps the one it has.
  setenv ("COMPILER_PATH", ":/abs:/slashed/", 1);
  add_compiler_path_prefixes ();
  const std::vector<std::string> expected = { "./", "/abs/", "/slashed/" };
  EXPECT_EQ (prefixes_of (exec_prefixes), expected);
  EXPECT_EQ (prefixes_of (include_prefixes), expected);
  // COMPILER_PATH feeds the program and include lists but adds nothing to the startup file list.
  EXPECT_EQ (startfile_prefixes.first, nullptr);
}

} // namespace
