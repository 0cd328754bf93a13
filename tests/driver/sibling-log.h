// How the fake sibling writes a word into its log, which the harness
// reads: a newline as "\n" and a backslash doubled, so that each record
// stays on its lines.

#ifndef ZAF_TESTS_DRIVER_SIBLING_LOG_H
#define ZAF_TESTS_DRIVER_SIBLING_LOG_H

#include <string>

inline std::string
log_escaped (const std::string &word)
{
  std::string out;
  for (char c : word)
    if (c == '\n')
      out += "\\n";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  return out;
}

#endif
