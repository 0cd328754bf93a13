// Colour and hyperlink decisions: the ZAF_COLORS parser, and the matrix of
// rules and environment variables, with standard error on a pipe and on a
// real terminal (under script).

#include "diagnostic-color.h"

#include "diagnostic-url.h"

#include "../test-support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs FN in a child process whose standard error is a pipe, so that the
// process-wide colour table starts fresh; returns what FN returned.
std::string
in_child (const std::function<std::string ()> &fn)
{
  // FN runs in the child, so environment variables it sets and changes it makes to the colour
  // table are gone when the child ends and cannot reach the next row or test.
  return text_from_child (fn, true);
}

// Escape bytes shown as "\e" so that mismatches read well.
std::string
visible (const char *s)
{
  std::string out;
  // Only the escape byte is rewritten, so "\33[m\33[K" becomes "\e[m\e[K"; S must not be null.
  for (; *s; ++s)
    if (*s == '\33')
      out += "\\e";
    else
      out += *s;
  return out;
}

// A null VALUE removes NAME, while "" sets it to an empty string. The matrix needs the difference:
// with the "always" colour rule an unset ZAF_COLORS gives 1 and an empty one gives 0.
void
set_env (const char *name, const char *value)
{
  if (value)
    setenv (name, value, 1);
  else
    unsetenv (name);
}

// One decision to check: the environment, the rule and the value expected on each kind of standard
// error. A null string means that the variable is unset.
struct matrix_row
{
  const char *name;
  bool colour;  // a colour rule, else a URL rule
  // Kept as a number because COLOUR selects which of the two rule enums it is cast to; the rows
  // use 0 for never, 1 for always and 2 for auto.
  int rule;
  const char *term;
  const char *colorterm;
  const char *zaf_urls;
  const char *term_urls;
  const char *zaf_colors;
  // Colour rows expect 0 or 1. URL rows expect the number of the chosen format: 0 for none, 1
  // where "st" is asked for, 2 for "bel" and for the default.
  int on_terminal;
  int on_pipe;
};

// Rules 0 and 1 expect the same value in both columns; the auto rows all expect 0 on a pipe,
// whatever the environment says. Names go into the compared text, so they serve to identify a row
// that differs.
const matrix_row matrix[] = {
  { "colour never", true, 0, "xterm", nullptr, nullptr, nullptr, nullptr, 0, 0 },
  { "colour always", true, 1, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 1 },
  { "colour always, ZAF_COLORS empty", true, 1, "xterm", nullptr, nullptr,
    nullptr, "", 0, 0 },
  { "colour auto, xterm", true, 2, "xterm", nullptr, nullptr, nullptr,
    nullptr, 1, 0 },
  { "colour auto, TERM unset", true, 2, nullptr, nullptr, nullptr, nullptr,
    nullptr, 0, 0 },
  { "colour auto, dumb", true, 2, "dumb", nullptr, nullptr, nullptr,
    "error=01", 0, 0 },
  { "colour auto, ZAF_COLORS empty", true, 2, "xterm", nullptr, nullptr,
    nullptr, "", 0, 0 },
  { "colour auto, ZAF_COLORS set", true, 2, "xterm", nullptr, nullptr,
    nullptr, "error=01;32", 1, 0 },
  { "urls never", false, 0, "xterm-256color", "truecolor", "st", nullptr,
    nullptr, 0, 0 },
  { "urls always", false, 1, nullptr, nullptr, nullptr, nullptr, nullptr, 2, 2 },
  { "urls always, st", false, 1, nullptr, nullptr, "st", nullptr, nullptr, 1, 1 },
  { "urls always, no", false, 1, nullptr, nullptr, "no", nullptr, nullptr, 0, 0 },
  { "urls always, empty", false, 1, nullptr, nullptr, "", nullptr, nullptr, 0, 0 },
  { "urls always, bel", false, 1, nullptr, nullptr, "bel", nullptr, nullptr, 2, 2 },
  { "urls always, yes", false, 1, nullptr, nullptr, "yes", nullptr, nullptr, 2, 2 },
  { "urls always, TERM_URLS st", false, 1, nullptr, nullptr, nullptr, "st",
    nullptr, 1, 1 },
  { "urls always, ZAF_URLS before TERM_URLS", false, 1, nullptr, nullptr, "no",
    "st", nullptr, 0, 0 },
  { "urls auto, xterm", false, 2, "xterm", nullptr, nullptr, nullptr, nullptr,
    0, 0 },
  { "urls auto, linux", false, 2, "linux", nullptr, nullptr, nullptr, nullptr,
    0, 0 },
  { "urls auto, xterm truecolor", false, 2, "xterm", "truecolor", nullptr,
    nullptr, nullptr, 2, 0 },
  { "urls auto, xterm with st", false, 2, "xterm", nullptr, "st", nullptr,
    nullptr, 1, 0 },
  { "urls auto, linux with TERM_URLS", false, 2, "linux", nullptr, nullptr,
    "bel", nullptr, 2, 0 },
  { "urls auto, xterm-256color", false, 2, "xterm-256color", nullptr, nullptr,
    nullptr, nullptr, 2, 0 },
  { "urls auto, gnome-terminal", false, 2, "xterm-256color", "gnome-terminal",
    "st", nullptr, nullptr, 0, 0 },
  { "urls auto, xfce4-terminal", false, 2, "xterm-256color", "xfce4-terminal",
    nullptr, nullptr, nullptr, 0, 0 },
  { "urls auto, dumb", false, 2, "dumb", nullptr, "st", nullptr, nullptr, 0, 0 },
  { "urls auto, TERM unset", false, 2, nullptr, "truecolor", "st", nullptr,
    nullptr, 0, 0 },
};

// One line per matrix row: its name and the decision in this process.
std::string
evaluate_matrix ()
{
  std::string out;
  for (const matrix_row &r : matrix)
    {
      // Each row sets or unsets all five variables, so nothing from the row before leaks in. The
      // last row's environment stays behind, which is why this runs in a child or in a probe that
      // exits.
      set_env ("TERM", r.term);
      set_env ("COLORTERM", r.colorterm);
      set_env ("ZAF_URLS", r.zaf_urls);
      set_env ("TERM_URLS", r.term_urls);
      set_env ("ZAF_COLORS", r.zaf_colors);
      // Both kinds of decision become an int so that they print alike: the row "urls always, st"
      // yields "urls always, st=1".
      int value
        = r.colour
            ? colorize_init (static_cast<diagnostic_color_rule_t> (r.rule))
            : determine_url_format (static_cast<diagnostic_url_rule_t> (r.rule));
      out += std::string (r.name) + "=" + std::to_string (value) + "\n";
    }
  return out;
}

std::string
expected_matrix (bool terminal)
{
  std::string out;
  // Must build the same text in the same row order as evaluate_matrix, since the tests compare the
  // two as whole strings.
  for (const matrix_row &r : matrix)
    out += std::string (r.name) + "="
           + std::to_string (terminal ? r.on_terminal : r.on_pipe) + "\n";
  return out;
}

// When the test program is started under script with this variable set,
// it prints the matrix as seen from a terminal and exits before the tests.
int
probe_if_asked ()
{
  // Only the presence of the variable counts, not its value.
  if (!getenv ("ZAF_TEST_COLOR_PROBE"))
    return 0;
  // The first line records whether standard error really is a terminal, so that a wrong setup is
  // not mistaken for wrong decisions.
  std::string out = "probe: tty=" + std::to_string (isatty (STDERR_FILENO))
                    + "\n" + evaluate_matrix ();
  fputs (out.c_str (), stdout);
  // _exit does not flush stdio buffers, so without this the output could be lost.
  fflush (stdout);
  _exit (0);
}

// The initialiser is what calls the probe, ahead of main; the value itself is not used. It has to
// follow the matrix, which it reads.
const int probe_run = probe_if_asked ();

} // namespace

TEST (diagnostic_color, zaf_colors_table)
{
  struct row
  {
    const char *zaf_colors;
    bool result;
    const char *error;
    const char *locus;
    const char *warning;
  };
  const char *def_error = "\33[01;31m\33[K";
  const char *def_locus = "\33[01m\33[K";
  const char *def_warning = "\33[01;35m\33[K";
  // A malformed entry ends the parsing but keeps what came before: "error=32:=5:locus=02" changes
  // error and leaves locus at its default. Unknown names are skipped, names must match in full,
  // and the last of two settings wins. Only the empty string turns the result to false.
  const row rows[] = {
    { nullptr, true, def_error, def_locus, def_warning },
    { "", false, def_error, def_locus, def_warning },
    { "error=01;32:locus=", true, "\33[01;32m\33[K", "\33[m\33[K",
      def_warning },
    { "error=1x;31", true, def_error, def_locus, def_warning },
    { "=01", true, def_error, def_locus, def_warning },
    { "warning=01;33", true, def_error, def_locus, "\33[01;33m\33[K" },
    { "nosuch=01:error=32", true, "\33[32m\33[K", def_locus, def_warning },
    { "error", true, def_error, def_locus, def_warning },
    { "error=32:=5:locus=02", true, "\33[32m\33[K", def_locus, def_warning },
    { "error=1=2", true, def_error, def_locus, def_warning },
    { "error=35:error=36", true, "\33[36m\33[K", def_locus, def_warning },
    { "locus=01;04:", true, def_error, "\33[01;04m\33[K", def_warning },
    { "err=32:errors=33", true, def_error, def_locus, def_warning },
    { "warning=33:error=3a", true, def_error, def_locus, "\33[33m\33[K" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.zaf_colors ? r.zaf_colors : "(unset)");
      // The variable must be set before colorize_init, which reads it. The sequences are asked for
      // with true, so they show the table even when the decision is "off".
      std::string got = in_child ([&] {
        set_env ("ZAF_COLORS", r.zaf_colors);
        bool on = colorize_init (DIAGNOSTICS_COLOR_YES);
        return std::string (on ? "on " : "off ")
               + visible (colorize_start (true, "error")) + " "
               + visible (colorize_start (true, "locus")) + " "
               + visible (colorize_start (true, "warning"));
      });
      EXPECT_EQ (got, std::string (r.result ? "on " : "off ") + visible (r.error)
                        + " " + visible (r.locus) + " " + visible (r.warning));
    }
}

// This runs in the test process and expects the default colours, so calls that could change the
// table belong in a child.
TEST (diagnostic_color, named_sequences)
{
  EXPECT_STREQ (colorize_start (false, "error"), "");
  EXPECT_STREQ (colorize_start (true, "nosuch"), "");
  // With a length only that many characters are looked up: five of "errorx" find "error", but
  // "err" does not match as a prefix.
  EXPECT_STREQ (colorize_start (true, "errorx", 5), "\33[01;31m\33[K");
  EXPECT_STREQ (colorize_start (true, "err", 3), "");
  EXPECT_STREQ (colorize_stop (true), "\33[m\33[K");
  EXPECT_STREQ (colorize_stop (false), "");
  struct row
  {
    const char *name;
    // The part between "\33[" and "m\33[K"; for "note" the full sequence is "\33[01;36m\33[K".
    const char *sgr;
  };
  const row rows[] = {
    { "error", "01;31" },        { "warning", "01;35" },
    { "note", "01;36" },         { "range1", "32" },
    { "range2", "34" },          { "locus", "01" },
    { "quote", "01" },           { "path", "01;36" },
    { "fnname", "01;32" },       { "targs", "35" },
    { "fixit-insert", "32" },    { "fixit-delete", "31" },
    { "diff-filename", "01" },   { "diff-hunk", "36" },
    { "diff-delete", "31" },     { "diff-insert", "32" },
    { "type-diff", "01;32" },    { "valid", "01;32" },
    { "invalid", "01;31" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      EXPECT_EQ (std::string (colorize_start (true, r.name)),
                 std::string ("\33[") + r.sgr + "m\33[K");
    }
}

TEST (diagnostic_color, decisions_on_a_pipe)
{
  EXPECT_EQ (in_child (evaluate_matrix), expected_matrix (false));
}

TEST (diagnostic_color, decisions_on_a_terminal)
{
  if (system ("command -v script >/dev/null 2>&1") != 0)
    GTEST_SKIP () << "script is not installed";
  if (std::string why = why_no_pseudo_terminal (); !why.empty ())
    GTEST_SKIP () << why;
  char self[4096];
  // readlink adds no terminating null, so one byte is held back for it; a failure returns -1 and
  // stops at the assertion before N is used as an index.
  ssize_t n = readlink ("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT (n, 0);
  self[n] = '\0';
  // script hands its command to a shell: the path is quoted for that one
  // and again for the one that runs script.
  std::string command = "ZAF_TEST_COLOR_PROBE=1 script -qec "
                        + shell_quote (shell_quote (self)) + " /dev/null </dev/null";
  int status;
  // The -e option makes script return its command's exit status, so STATUS covers the probe as
  // well as script.
  std::string out = command_output (command, &status);
  // The terminal turns each newline into a carriage return and a newline; the returns go before
  // comparing.
  out.erase (std::remove (out.begin (), out.end (), '\r'), out.end ());
  ASSERT_EQ (status, 0) << command;
  EXPECT_EQ (out, "probe: tty=1\n" + expected_matrix (true));
}

// The values 3 and -1 lie just outside the rules 0 to 2 that the matrix uses. Each call ends its
// process, so EXPECT_DEATH runs it in a child and matches the message on standard error.
TEST (diagnostic_color_death, unknown_rules)
{
  EXPECT_DEATH (colorize_init (static_cast<diagnostic_color_rule_t> (3)),
                "in colorize_init, at diagnostic-color.cc");
  EXPECT_DEATH (determine_url_format (static_cast<diagnostic_url_rule_t> (-1)),
                "in determine_url_format, at diagnostic-color.cc");
}
