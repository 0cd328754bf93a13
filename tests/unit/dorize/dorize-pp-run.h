// Running dorize-pp from the tests: its output, its diagnostics and its
// status, and the files it reads.

#ifndef ZAF_TESTS_DORIZE_PP_RUN_H
#define ZAF_TESTS_DORIZE_PP_RUN_H

#include "../test-support.h"

#include <fstream>
#include <string>

struct run_result
{
  std::string out;
  std::string err;
  int status;
};

// Runs CMD in DIR, its standard error kept apart.
inline run_result
run_in (const std::string &dir, const std::string &cmd)
{
  temp_dir scratch ("dorize-pp-err");
  std::string err = scratch.root + "/err";
  run_result r;
  r.out = command_output ("cd " + shell_quote (dir) + " && " + cmd + " 2>"
                            + shell_quote (err),
                          &r.status);
  r.err = slurp (err);
  return r;
}

inline void
write_file (const std::string &path, const std::string &text)
{
  std::ofstream (path, std::ios::binary) << text;
}

#endif
