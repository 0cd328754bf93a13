// The zaf-demangle tool: names from its arguments or standard input, its
// option flags, the marker and the queries.

#include "../test-support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Standard error is joined to the captured output, so an error message is compared like any other
// result. The tool's path is quoted but ARGS is not: the shell splits it into words, and it may
// carry a redirection such as "< /dev/null".
std::string
run_tool (const std::string &args, int *status)
{
  return command_output (shell_quote (ZAF_DEMANGLE_TOOL) + " " + args + " 2>&1",
                         status);
}

TEST (demangle_tool, command_lines)
{
  // A name that does not demangle comes back as written, as "i" does without -t, unless --marker
  // is given.
  static const struct
  {
    const char *args, *output;
    int status;
  } rows[] = {
    { "_Z1fv _Z1fi", "f\nf\n", 0 },
    { "-p _Z1fv i", "f()\ni\n", 0 },
    { "--params --marker _Z1fv i", "f()\n<not demangled>\n", 0 },
    { "-t i", "int\n", 0 },
    { "--types --params --ret-drop _Z1fIiET_T_", "f<int>(int)\n", 0 },
    { "-p -r _Z1fIiET_T_", "f<int>(int)int\n", 0 },
    { "-p -v _ZNSs4sizeEv",
      "std::basic_string<char, std::char_traits<char>, "
      "std::allocator<char> >::size()\n", 0 },
    { "--options=0x400B _ZN6toplev4mainEiPPc",
      "toplev::main(int, char**)\n", 0 },
    { "-j -p _ZN1a1bEv", "a.b()\n", 0 },
    { "--java-style _ZN1a1bEx", "a.b(long)\n", 0 },
    { "-c _ZN1AC2Ev _ZN1AD0Ev", "2\n0\n", 0 },
    { "--dtor-kind _ZN1AC2Ev _ZN1AD0Ev", "0\n1\n", 0 },
    { "-o 12x _Z1fv", "zaf-demangle: bad option bits '12x'\n", 2 },
  };
  for (const auto &r : rows)
    {
      SCOPED_TRACE (r.args);
      int status;
      EXPECT_EQ (run_tool (r.args, &status), r.output);
      EXPECT_EQ (status, r.status);
    }

  int status;
  EXPECT_EQ (run_tool ("-p < /dev/null", &status), "");
  std::string lines = "printf '_Z1fv\\n_Z1\\n_ZN1AC1Ev\\n'";
  // A pipeline's status is that of its last command, here the tool, so the incomplete name "_Z1"
  // passes through without making the run fail.
  EXPECT_EQ (command_output (lines + " | " + shell_quote (ZAF_DEMANGLE_TOOL) + " -p",
                             &status),
             "f()\n_Z1\nA::A()\n");
  EXPECT_EQ (status, 0);
}

} // namespace
