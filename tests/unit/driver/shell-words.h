// The words a POSIX shell reads from a line, for tests of texts the driver
// quotes for a shell.

#ifndef ZAF_TESTS_SHELL_WORDS_H
#define ZAF_TESTS_SHELL_WORDS_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The words a shell gets from eval "set -- $LINE".
inline std::vector<std::string>
shell_words (const std::string &line)
{
  setenv ("ZAF_TEST_LINE", line.c_str (), 1);
  FILE *p = popen ("eval \"set -- $ZAF_TEST_LINE\"; "
                   "for a; do printf '%s\\0' \"$a\"; done",
                   "r");
  std::string out;
  char buf[256];
  size_t n;
  while ((n = fread (buf, 1, sizeof buf, p)) > 0)
    out.append (buf, n);
  EXPECT_EQ (pclose (p), 0) << line;
  unsetenv ("ZAF_TEST_LINE");
  std::vector<std::string> words;
  for (size_t start = 0, end;
       (end = out.find ('\0', start)) != std::string::npos; start = end + 1)
    words.push_back (out.substr (start, end - start));
  return words;
}

#endif
