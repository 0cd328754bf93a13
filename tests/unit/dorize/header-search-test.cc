// Header search: the order of the directories a name is looked up in,
// #include_next, directories named like headers, remap files,
// precompiled-header candidates, pipes and block devices, missing files
// in dependency runs, and the lookups of __has_include.

#include "preprocess-fixture.h"

#include "utility/hashtab.h"
#include "utility/libvarda.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Which copy of h.h the main file src/t.c finds, with a copy in each
// directory named by WHERE: the including file's own directory, an
// -iquote, an -I and an -isystem directory.
struct order_case
{
  const char *name;
  std::string include;
  std::vector<std::string> where;
  std::string found;
};

TEST (HeaderSearchTest, SearchOrder)
{
  const order_case cases[] = {
    { "beside the includer first", "\"h.h\"", { "src", "q", "i", "s" },
      "src/h.h" },
    { "then -iquote", "\"h.h\"", { "q", "i", "s" }, "q/h.h" },
    { "then -I", "\"h.h\"", { "i", "s" }, "i/h.h" },
    { "then -isystem", "\"h.h\"", { "s" }, "s/h.h" },
    { "<> skip the quote chain", "<h.h>", { "src", "q", "i", "s" }, "i/h.h" },
    { "<> reach -isystem", "<h.h>", { "src", "q", "s" }, "s/h.h" },
    { "a subdirectory", "\"sub/h.h\"", {}, "i/sub/h.h" },
    { "an absolute name", "\"/ROOT/q/h.h\"", { "src", "q" }, "/ROOT/q/h.h" },
  };
  for (const order_case &c : cases)
    {
      SCOPED_TRACE (c.name);
      file_fixture f;
      // Each copy holds its directory's name.
      for (const std::string &dir : c.where)
        f.write (dir + "/h.h", dir + "\n");
      f.write ("i/sub/h.h", "sub\n");
      std::string include = c.include, found = c.found;
      for (std::string *s : { &include, &found })
        if (s->find ("/ROOT") != std::string::npos)
          s->replace (s->find ("/ROOT"), 5, f.dir.root);
      f.write ("src/t.c", "#include " + include + "\n");
      f.chains ({ "q" }, { "i" }, { "s" });
      std::string dir = found.substr (0, found.rfind ('/'));
      EXPECT_EQ (f.run ("src/t.c"),
                 found + ":1: " + dir.substr (dir.rfind ('/') + 1) + "\n");
      EXPECT_EQ (f.diagnostics (), "");
    }
}

TEST (HeaderSearchTest, SystemDirectoriesMarkTheirFiles)
{
  file_fixture f;
  f.write ("s/h.h", "#include \"u.h\"\n");
  f.write ("s/u.h", "u\n");
  f.write ("t.c", "#include <h.h>\nt\n");
  f.chains ({}, { "i" }, { "s" });
  EXPECT_EQ (f.run ("t.c"), "s/u.h:1: u\nt.c:2: t\n");
  // A file found beside a system header is one too.
  EXPECT_EQ (f.changes (), "enter t.c 1\n"
                           "enter s/h.h 1 system 1\n"
                           "enter s/u.h 1 system 1\n"
                           "leave s/h.h 2 system 1\n"
                           "leave t.c 2\n"
                           "none\n");
}

TEST (HeaderSearchTest, IncludeNext)
{
  file_fixture f;
  f.write ("a/n.h", "#include_next <n.h>\na\n");
  f.write ("b/n.h", "#include_next <n.h>\nb\n");
  f.write ("c/n.h", "c\n#include_next <n.h>\n");
  f.write ("t.c", "#include <n.h>\n#include_next <n.h>\n");
  f.chains ({}, { "a", "b", "c" });
  EXPECT_EQ (f.run ("t.c"), "c/n.h:1: c\nb/n.h:2: b\na/n.h:2: a\n"
                            "c/n.h:1: c\nb/n.h:2: b\na/n.h:2: a\n");
  EXPECT_EQ (f.diagnostics (),
             "c/n.h:2: error: no include path in which to search for n.h\n"
             "t.c:2: warning: #include_next in primary source file\n"
             "c/n.h:2: error: no include path in which to search for n.h\n");
}

TEST (HeaderSearchTest, DirectoryNamedLikeAHeader)
{
  file_fixture f;
  f.write ("a/d.h/x", "");
  f.write ("b/d.h", "b\n");
  f.write ("t.c", "#include <d.h>\n");
  f.chains ({}, { "a", "b" });
  EXPECT_EQ (f.run ("t.c"), "b/d.h:1: b\n");
  EXPECT_EQ (f.diagnostics (), "");
}

TEST (HeaderSearchTest, MissingFiles)
{
  {
    file_fixture f;
    f.write ("t.c", "#include \"none.h\"\nx\n");
    EXPECT_EQ (f.run ("t.c"), "t.c:2: x\n");
    EXPECT_EQ (f.diagnostics (),
               "t.c:1: fatal: none.h: No such file or directory\n");
  }
  {
    // Assumed generated in a dependency run: a dependency, no message.
    file_fixture f;
    f.opts ().deps_style = 1;
    f.opts ().deps_missing_files = 1;
    f.write ("t.c", "#include \"gen.h\"\n");
    f.run ("t.c");
    EXPECT_EQ (f.diagnostics (), "");
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream (&text, &size);
    cpp_end_run (f.reader, out, nullptr);
    fclose (out);
    EXPECT_STREQ (text, "t.o: t.c gen.h\n");
    free (text);
  }
  {
    // User rules only, for a <> header not assumed generated: a warning.
    file_fixture f;
    f.opts ().deps_style = 1;
    f.write ("t.c", "#include <none.h>\n");
    f.chains ({}, { "." });
    f.run ("t.c");
    EXPECT_EQ (f.diagnostics (),
               "t.c:1: warning: none.h: No such file or directory\n");
  }
  {
    // The main file.
    file_fixture f;
    EXPECT_EQ (f.run ("absent.c"), "(not opened)\n");
    EXPECT_EQ (f.diagnostics (), "fatal: absent.c: No such file or "
                                 "directory\n");
  }
  {
    // A main file found but not read has no line map to name.
    file_fixture f;
    f.write ("huge.c", "");
    ASSERT_EQ (truncate ("huge.c", 3LL << 30), 0);
    EXPECT_EQ (f.run ("huge.c"), "(not opened)\n");
    EXPECT_EQ (f.diagnostics (), "error: huge.c is too large\n");
  }
  {
    // A text of no file searches from the working directory.
    stream_fixture f;
    EXPECT_EQ (f.expand ("#include \"none.h\"\nx"), "x");
    EXPECT_EQ (f.diagnostics (),
               "1: fatal: none.h: No such file or directory\n");
  }
}

TEST (HeaderSearchTest, HasHeaderDefersItsError)
{
  file_fixture f;
  f.write ("t.c", "#include \"gone.h\"\n#include \"gone.h\"\n");
  ASSERT_TRUE (f.open ("t.c"));
  EXPECT_FALSE (_cpp_has_header (f.reader, "gone.h", 0, IT_INCLUDE));
  EXPECT_EQ (f.diagnostics (), "");
  f.tokens ();
  // Reported at the first real inclusion, once.
  EXPECT_EQ (f.diagnostics (),
             "t.c:1: fatal: gone.h: No such file or directory\n");
}

TEST (HeaderSearchTest, RemapFiles)
{
  file_fixture f;
  f.opts ().remap_header_names = 1;
  // An absolute target, spelled through the working directory (the
  // scratch directory): a remap file has no quoting, and the scratch
  // path may hold blanks.
  const std::string absolute = "/proc/self/cwd/real/types.h";
  f.write ("i/header.zaf", "  sys/types.h\t" + absolute + "\n"
                           "long-name.h short.h trailing words\n");
  f.write ("i/sys/header.zaf", "t.h real_t.h\n");
  f.write ("real/types.h", "types\n");
  f.write ("i/short.h", "short\n");
  f.write ("i/sys/real_t.h", "t\n");
  f.write ("i/sys/other.h", "other\n");
  f.write ("t.c", "#include <sys/types.h>\n#include <long-name.h>\n"
                  "#include <sys/t.h>\n#include <sys/other.h>\n");
  f.chains ({}, { "i" });
  EXPECT_EQ (f.run ("t.c"),
             absolute + ":1: types\ni/short.h:1: short\n"
                          "i/sys/real_t.h:1: t\ni/sys/other.h:1: other\n");
  EXPECT_EQ (f.diagnostics (), "");
}

// The client's check of a precompiled header: the candidates whose
// contents say "ok" are usable.
int
pch_usable (cpp_reader *, const char *, int fd)
{
  char text[2] = {};
  return pread (fd, text, 2, 0) == 2 && text[0] == 'o' && text[1] == 'k';
}

std::vector<std::string> *loaded_pch;

void
pch_load (cpp_reader *, const char *name, int fd, const char *replaced)
{
  loaded_pch->push_back (std::string (name) + " for " + replaced);
  close (fd);
}

TEST (HeaderSearchTest, PrecompiledHeaderCandidates)
{
  std::vector<std::string> loaded;
  loaded_pch = &loaded;
  {
    // A directory of candidates: the usable one is loaded in place of
    // the header, which is not read.
    file_fixture f;
    cpp_reader_callbacks *cb = cpp_get_callback_record (f.reader);
    cb->pch_usable = pch_usable;
    cb->pch_load = pch_load;
    f.write ("i/a.h.vkt/1", "no");
    f.write ("i/a.h.vkt/2", "ok");
    f.write ("i/a.h", "a\n");
    f.write ("t.c", "#include <a.h>\nt\n");
    f.chains ({}, { "i" });
    EXPECT_EQ (f.run ("t.c"), "t.c:2: t\n");
    EXPECT_EQ (loaded, std::vector<std::string> { "i/a.h.vkt/2 for i/a.h" });
    EXPECT_EQ (f.diagnostics (), "");
  }
  {
    // Only refused candidates, and no header.
    file_fixture f;
    cpp_get_callback_record (f.reader)->pch_usable = pch_usable;
    f.write ("i/b.h.vkt/1", "no");
    f.write ("i/b.h.vkt/2", "no");
    f.write ("t.c", "#include <b.h>\n");
    f.chains ({}, { "i" });
    f.run ("t.c");
    EXPECT_EQ (f.diagnostics (),
               "t.c:1: error: one or more PCH files were found, but they "
               "were invalid\n"
               "t.c:1: note: use -Winvalid-pch for more information\n"
               "t.c:1: fatal: b.h: No such file or directory\n");
  }
  {
    // Candidates are looked for only until a header was included.
    file_fixture f;
    cpp_get_callback_record (f.reader)->pch_usable = pch_usable;
    f.write ("i/b.h.vkt", "ok");
    f.write ("i/b.h", "b\n");
    f.write ("i/c.h", "c\n");
    f.write ("t.c", "#include <c.h>\n#include <b.h>\n");
    f.chains ({}, { "i" });
    EXPECT_EQ (f.run ("t.c"), "i/c.h:1: c\ni/b.h:1: b\n");
  }
  loaded_pch = nullptr;
}

TEST (HeaderSearchTest, PrecompiledHeaderTrace)
{
  testing::internal::CaptureStderr ();
  {
    file_fixture f;
    f.opts ().print_includes = 1;
    f.opts ().warn_invalid_pch = 1;
    cpp_get_callback_record (f.reader)->pch_usable = pch_usable;
    f.write ("i/b.h.vkt", "no");
    f.write ("i/b.h", "b\n");
    f.write ("t.c", "#include <b.h>\n");
    f.chains ({}, { "i" });
    EXPECT_EQ (f.run ("t.c"), "i/b.h:1: b\n");
  }
  EXPECT_EQ (testing::internal::GetCapturedStderr (), "x i/b.h.vkt\n");
}

TEST (HeaderSearchTest, PipesAndBlockDevices)
{
  file_fixture f;
  ASSERT_EQ (mkfifo ("p.h", 0600), 0);
  pid_t writer = fork ();
  if (writer == 0)
    {
      FILE *out = fopen ("p.h", "w");
      for (int i = 0; i < 5000; i++)
        fprintf (out, "p%d\n", i);
      _exit (fclose (out) != 0);
    }
  // The first readable block device, when there is one.
  std::string device;
  for (const char *d : { "/dev/loop0", "/dev/vda", "/dev/sda", "/dev/zram0" })
    if (access (d, R_OK) == 0)
      {
        device = d;
        break;
      }
  f.write ("t.c", "#include \"p.h\"\n#include \"" + device + "\"\nt\n");
  std::string tokens = f.run ("t.c");
  int status;
  waitpid (writer, &status, 0);
  EXPECT_EQ (status, 0);
  EXPECT_EQ (tokens.substr (0, 12), "p.h:1: p0\np.");
  EXPECT_NE (tokens.find ("p.h:5000: p4999\nt.c:3: t\n"), std::string::npos);
  if (device.empty ())
    GTEST_SKIP () << "no readable block device";
  EXPECT_EQ (f.diagnostics (), "t.c:2: error: " + device
                                 + " is a block device\n");
}

const char *
generated_header (cpp_reader *, const char *header, cpp_search_dir **)
{
  return std::string (header) == "gen.h" ? xstrdup ("made/gen.h") : nullptr;
}

TEST (HeaderSearchTest, ClientFindsMissingHeaders)
{
  file_fixture f;
  cpp_get_callback_record (f.reader)->header_not_found = generated_header;
  f.write ("made/gen.h", "g\n");
  f.write ("t.c", "#include \"gen.h\"\n#include \"other.h\"\n");
  EXPECT_EQ (f.run ("t.c"), "made/gen.h:1: g\n");
  EXPECT_EQ (f.diagnostics (),
             "t.c:2: fatal: other.h: No such file or directory\n");
}

TEST (HeaderSearchTest, NoStartingDirectory)
{
  // No caller of the library passes none; the lookup is reported and
  // fails cleanly.
  file_fixture f;
  f.write ("t.c", "");
  ASSERT_TRUE (f.open ("t.c"));
  cpp_source_file *file
    = _cpp_find_file (f.reader, "x.h", nullptr, 0, FLK_NORMAL, 0);
  ASSERT_NE (file, nullptr);
  EXPECT_TRUE (_cpp_find_failed (file));
  EXPECT_FALSE (_cpp_stack_file (f.reader, file, IT_INCLUDE, 0));
  EXPECT_FALSE (cpp_file_seen (f.reader, "x.h"));
  EXPECT_EQ (f.diagnostics (), "ice: NULL directory in find_file\n");
}

TEST (HeaderSearchTest, LookupsAreCached)
{
  file_fixture f;
  f.write ("i/h.h", "h\n");
  f.write ("t.c", "#include <h.h>\n#include <h.h>\n");
  f.chains ({}, { "x", "y", "i" });
  f.run ("t.c");
  EXPECT_TRUE (cpp_file_seen (f.reader, "h.h"));
  EXPECT_FALSE (cpp_file_seen (f.reader, "x.h"));
  // Each path that does not exist is tried once.
  EXPECT_EQ (htab_elements (f.reader->missing_path_table), 2U);
  EXPECT_STREQ (cpp_probe_header_path (f.reader, "h.h", true, 0), "i/h.h");
}

} // namespace
