// Hyperlinks to option documentation in the built driver's own diagnostics:
// run under a real terminal (script(1) gives it one), a misspelt option's
// suggestion links to the documentation of the option suggested, in the
// form ZAF_URLS asks for; without a terminal, with ZAF_URLS=no or with
// -fdiagnostics-urls=never, nothing is linked.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "opts-diagnostic.h"

#include "../test-support.h"

namespace {

// Runs the driver with ARGS in a clean environment with TERM and ZAF_URLS
// (unset when null), under a terminal when TTY; its merged output.
std::string
run_driver (const char *zaf_urls, bool tty, const std::string &args)
{
  std::string zaf = shell_quote (ZAF_BINARY_DIR "/src/zaf");
  std::string env = "env -i PATH=/usr/bin:/bin TERM=xterm-256color";
  if (zaf_urls)
    env += std::string (" ZAF_URLS=") + zaf_urls;
  std::string cmd = env + " " + zaf + " " + args;
  if (tty)
    cmd = "script -qec " + shell_quote (cmd) + " /dev/null";
  else
    cmd += " 2>&1";
  int status;
  return command_output (cmd, &status);
}

TEST (OptionHyperlinks, SuggestedOptionLinksToItsDocumentation)
{
  if (system ("command -v script >/dev/null 2>&1") != 0)
    GTEST_SKIP () << "script is not installed";
  if (std::string why = why_no_pseudo_terminal (); !why.empty ())
    GTEST_SKIP () << why;
  const std::string url = std::string (zaf_documentation_root_url)
                          + "zaf/Warning-Options.html#index-Wextra";
  struct row
  {
    const char *zaf_urls;
    bool tty;
    const char *args;
    const char *begin;  // the opening sequence before the URL, or null
    const char *end;    // what closes each sequence
  } rows[] = {
    {"st", true, "-Wextrq", "\33]8;;", "\33\\"},
    {"bel", true, "-Wextrq", "\33]8;;", "\a"},
    {"yes", true, "-Wextrq", "\33]8;;", "\a"},
    {"st", true, "-fdiagnostics-urls=always -Wextrq", "\33]8;;", "\33\\"},
    {"no", true, "-Wextrq", nullptr, nullptr},
    {"st", true, "-fdiagnostics-urls=never -Wextrq", nullptr, nullptr},
    {"st", false, "-Wextrq", nullptr, nullptr},
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (std::string (r.zaf_urls) + (r.tty ? " terminal " : " pipe ")
                    + r.args);
      std::string out = run_driver (r.zaf_urls, r.tty, r.args);
      ASSERT_NE (out.find ("unrecognized command-line option"),
                 std::string::npos)
          << out;
      ASSERT_NE (out.find ("-Wextra"), std::string::npos) << out;
      if (!r.begin)
        {
          EXPECT_EQ (out.find ("\33]8;"), std::string::npos) << out;
          continue;
        }
      std::string open = r.begin + url + r.end;
      std::string close = std::string ("\33]8;;") + r.end;
      size_t at = out.find (open);
      ASSERT_NE (at, std::string::npos) << out;
      size_t name = out.find ("-Wextra", at + open.size ());
      ASSERT_NE (name, std::string::npos) << out;
      EXPECT_EQ (name, at + open.size ()) << out;
      EXPECT_EQ (out.find (close, name), name + 7) << out;
      // The misspelt option itself has no documentation.
      EXPECT_EQ (out.find ("\33]8;;", at + 1), out.find (close, name)) << out;
      EXPECT_EQ (out.find ("\33]8;;", out.find (close, name) + 1),
                 std::string::npos)
          << out;
    }
}

}  // namespace
