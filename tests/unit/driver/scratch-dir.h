// A fresh canonical directory for one test, removed with everything in it
// when the test ends.

#ifndef ZAF_TESTS_SCRATCH_DIR_H
#define ZAF_TESTS_SCRATCH_DIR_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

struct scratch_dir
{
  std::string root;

  scratch_dir ()
  {
    const char *tmp = getenv ("TMPDIR");
    std::string templ = std::string (tmp && *tmp ? tmp : "/tmp")
                        + "/zaf-driver-XXXXXX";
    EXPECT_NE (mkdtemp (&templ[0]), nullptr);
    char *real = realpath (templ.c_str (), nullptr);
    root = real;
    free (real);
  }
  ~scratch_dir () { std::filesystem::remove_all (root); }

  std::string at (const std::string &rel) const { return root + "/" + rel; }

  void make_dirs (const std::string &rel) const
  {
    std::filesystem::create_directories (at (rel));
  }
  void make_file (const std::string &rel, mode_t mode = 0644,
                  const std::string &content = "") const
  {
    std::filesystem::create_directories (
      std::filesystem::path (at (rel)).parent_path ());
    std::ofstream (at (rel)) << content;
    chmod (at (rel).c_str (), mode);
  }
  bool exists (const std::string &rel) const
  {
    return std::filesystem::exists (at (rel));
  }
};

#endif
