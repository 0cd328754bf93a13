// The driver tests' scratch directory: a temp_dir with helpers that make
// and look for files and directories below it.

#ifndef ZAF_TESTS_SCRATCH_DIR_H
#define ZAF_TESTS_SCRATCH_DIR_H

#include "../test-support.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

struct scratch_dir : temp_dir
{
  scratch_dir () : temp_dir ("zaf-driver") {}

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
