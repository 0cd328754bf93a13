// A message catalog for the language "xx", compiled by msgfmt into a
// locale directory, for the tests of translated text.

#ifndef ZAF_TESTS_MESSAGE_CATALOG_H
#define ZAF_TESTS_MESSAGE_CATALOG_H

#include "../test-support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

inline bool
have_msgfmt ()
{
  return system ("command -v msgfmt >/dev/null 2>&1") == 0;
}

// Writes PO to DIR/zaf.po and compiles it into DIR/xx/LC_MESSAGES/zaf.mo.
inline void
make_xx_catalog (const std::string &dir, const char *po)
{
  std::string po_name = dir + "/zaf.po";
  FILE *fp = fopen (po_name.c_str (), "w");
  ASSERT_NE (fp, nullptr);
  fputs (po, fp);
  fclose (fp);
  std::string command = "mkdir -p " + shell_quote (dir + "/xx/LC_MESSAGES")
                        + " && msgfmt -o "
                        + shell_quote (dir + "/xx/LC_MESSAGES/zaf.mo") + " "
                        + shell_quote (po_name);
  ASSERT_EQ (system (command.c_str ()), 0);
}

#endif
