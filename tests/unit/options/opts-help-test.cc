// The help listings of options: the "--help=" parser with its classes,
// languages and qualifiers, the headings, the option walk with its
// settings and value lists, the bounded composed texts, and the column
// wrapping.  Each listing runs in a child process with fresh option
// records; long listings are compared with the golden files under
// tests/fixtures/options/help/ (ZAF_UPDATE_GOLDENS=1 rewrites them).

#include "opts-help.h"

#include "diagnostic.h"
#include "opts.h"

#include "../test-support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The language mask given to the parser and listings in most tests. Some cases pass
// OPTCLASS_DRIVER in its place, which changes what is listed and how.
const unsigned int C_PROPER = 0x8 | OPTCLASS_COMMON | OPTCLASS_TARGET;

struct child_result
{
  // The raw value from waitpid: 0 means a normal exit with code 0, and any other result needs
  // WIFEXITED and WEXITSTATUS to be read.
  int status;
  std::string out;
  std::string err;
};

// Runs FN in a child whose option records are fresh and whose "-quiet" is
// QUIET; collects its standard output, standard error and exit status.
child_result
run_child (const std::function<void (zaf_options *)> &fn, bool quiet = true)
{
  const char *tmp = getenv ("TMPDIR");
  // An empty TMPDIR counts as unset, so both fall back to /tmp.
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  std::string out_name = dir + "/opts-help-out-XXXXXX";
  std::string err_name = dir + "/opts-help-err-XXXXXX";
  // mkstemp replaces the X's in place, so it needs the string's own buffer; the completed name is
  // used later to read and remove the file.
  int out_fd = mkstemp (&out_name[0]);
  int err_fd = mkstemp (&err_name[0]);
  EXPECT_GE (out_fd, 0);
  EXPECT_GE (err_fd, 0);
  // Text still buffered at the fork would be copied into the child and turn up in its captured
  // output.
  fflush (stdout);
  fflush (stderr);
  // A separate process keeps changed option records and marks of what was already printed from
  // reaching the next case, and lets a fatal error end the child alone. Results come back just
  // through the two files and the status, so FN should print what the parent has to check.
  pid_t pid = fork ();
  if (pid == 0)
    {
      dup2 (out_fd, 1);
      dup2 (err_fd, 2);
      progname = "zaf";
      global_dc->initialize (cl_options_count);
      if (!xobstack_begun (&opts_obstack))
        init_opts_obstack ();
      init_options_struct (&global_options, &global_options_set);
      *static_cast<int *> (option_flag_var (OPT_quiet, &global_options))
        = quiet;
      fn (&global_options);
      fflush (stdout);
      fflush (stderr);
      // Leaves without running the exit handlers and static destructors inherited from the test
      // program. _exit does not flush stdio, hence the two flushes before it.
      _exit (0);
    }
  int status = 0;
  // Output goes to files and not pipes, so the child can write a long listing while the parent
  // waits here without reading.
  waitpid (pid, &status, 0);
  close (out_fd);
  close (err_fd);
  // The files are read by name after the child has ended, and have to be read before they are
  // unlinked.
  child_result r = { status, slurp (out_name), slurp (err_name) };
  unlink (out_name.c_str ());
  unlink (err_name.c_str ());
  return r;
}

// Applies all of ARGS to one record in one child, so a later argument sees what an earlier one has
// already displayed.
child_result
help_at (const std::vector<const char *> &args, int columns,
         bool quiet = true)
{
  return run_child (
    [&] (zaf_options *opts) {
      // A width set in advance keeps the listing independent of the terminal the tests run in.
      opts->help_columns = columns;
      for (const char *arg : args)
        apply_help_argument (opts, C_PROPER, arg);
    },
    quiet);
}

// Compares ACTUAL with tests/fixtures/options/help/NAME, or rewrites the
// file under ZAF_UPDATE_GOLDENS=1.
void
expect_golden (const std::string &name, const std::string &actual)
{
  expect_golden_file (std::string (ZAF_FIXTURES) + "/options/help/" + name,
                      actual);
}

std::vector<std::string>
lines_of (const std::string &text)
{
  std::vector<std::string> lines;
  // A final newline adds no empty line, and empty text gives an empty vector, which callers test
  // for.
  std::istringstream in (text);
  for (std::string line; std::getline (in, line);)
    lines.push_back (line);
  return lines;
}

// The item of every option line (the word after the two leading blanks).
std::vector<std::string>
items_of (const std::string &text)
{
  std::vector<std::string> items;
  // Continuation lines start with more than two blanks and are skipped. "  -mmcu=<MCU>   text"
  // gives "-mmcu=<MCU>", and an item that fills the line is taken to its end. A line such as "
  // Available BITS selections:" also qualifies and gives "Available".
  for (const std::string &line : lines_of (text))
    if (line.size () > 2 && line.compare (0, 2, "  ") == 0 && line[2] != ' ')
      items.push_back (line.substr (2, line.find (' ', 2) - 2));
  return items;
}

TEST (help_listing, goldens)
{
  struct golden_case
  {
    const char *name;
    std::vector<const char *> args;
    int columns;
    // False makes the listing show current settings in place of help texts, which is what the
    // target-settings case records.
    bool quiet;
  };
  const golden_case cases[] = {
    { "target-80.txt", { "target" }, 80, true },
    { "target-24.txt", { "target" }, 24, true },
    { "target-settings-80.txt", { "target" }, 80, false },
    { "common-documented-80.txt", { "common,^undocumented" }, 80, true },
    { "target-40.txt", { "target" }, 40, true },
  };
  for (const golden_case &c : cases)
    {
      SCOPED_TRACE (c.name);
      child_result r = help_at (c.args, c.columns, c.quiet);
      EXPECT_EQ (r.status, 0);
      EXPECT_EQ (r.err, "");
      expect_golden (c.name, r.out);
    }
}

// The width comes from COLUMNS when the listing has none yet, 80 when the
// terminal's is unknown.
TEST (help_listing, columns_from_the_terminal)
{
  // The empty string stands for an unset COLUMNS and has to lead to the fallback of 80.
  for (const char *columns : { "100", "" })
    {
      SCOPED_TRACE (columns);
      // Uses run_child directly because help_at would set the width beforehand, and then COLUMNS
      // would not be consulted.
      child_result r = run_child ([&] (zaf_options *opts) {
        if (*columns)
          setenv ("COLUMNS", columns, 1);
        else
          unsetenv ("COLUMNS");
        // No terminal on standard input.
        int fd = open ("/dev/null", O_RDONLY);
        // Replacing standard input keeps a real terminal's size from deciding the result.
        dup2 (fd, 0);
        print_specific_help (OPTCLASS_TARGET, 0, 0, opts, C_PROPER);
        // The width is stored in the child's copy of the record, so it has to be printed to reach
        // the parent.
        printf ("columns %d\n", opts->help_columns);
      });
      EXPECT_NE (r.out.find (std::string ("columns ") + (*columns ? columns
                                                                 : "80")),
                 std::string::npos);
    }
}

TEST (help_argument, selections_and_reports)
{
  struct selection_case
  {
    const char *arg;
    // The first line of standard output, or "" for none.
    const char *heading;
    // The whole of standard error, compared exactly, so "" also asserts that nothing was reported.
    const char *err;
  };
  // An abbreviation works while it is unambiguous: "Com" selects the common options, but "o" lists
  // nothing and warns. In "bogus,,target" the unknown word is reported, the empty item is passed
  // over and the rest is still listed. An exclusion alone, as in "^undocumented", prints nothing.
  const selection_case cases[] = {
    { "c", "The following options are supported by the language C:", "" },
    { "C++", "The following options are supported by the language C++:", "" },
    { "Com", "The following options are language-independent:", "" },
    { "o", "",
      "zaf: warning: '--help' argument 'o' is ambiguous, please be more "
      "specific\n" },
    { "bogus,,target",
      "The following options are target specific:",
      "zaf: warning: unrecognized argument to '--help=' option: 'bogus'\n" },
    { "^", "", "zaf: error: missing argument to '--help=^'\n" },
    { "warnings,^c", "The following options control compiler warning "
                     "messages:", "" },
    { "optimizers,params", "The following options control optimizations:",
      "" },
    { "^undocumented", "", "" },
    { "undocumented", "The following options are not documented:", "" },
    { "separate", "The following options take separate arguments:", "" },
    { "joined,separate", "The following options take separate arguments:",
      "" },
    { "joined", "The following options take joined arguments:", "" },
    { "hard", "The following options are enabled by -fhardened:", "" },
  };
  for (const selection_case &c : cases)
    {
      SCOPED_TRACE (c.arg);
      child_result r = help_at ({ c.arg }, 80);
      EXPECT_EQ (r.status, 0);
      // Just the heading is compared here; the bodies of some listings are covered by the golden
      // files.
      std::vector<std::string> lines = lines_of (r.out);
      EXPECT_EQ (lines.empty () ? "" : lines[0], c.heading);
      EXPECT_EQ (r.err, c.err);
    }
}

TEST (help_argument, nothing_under_the_driver_mask)
{
  // Under C_PROPER the same two arguments give a listing and an error, so silence on both streams
  // here comes from the driver mask.
  child_result r = run_child ([] (zaf_options *opts) {
    apply_help_argument (opts, OPTCLASS_DRIVER, "target");
    apply_help_argument (opts, OPTCLASS_DRIVER, "^");
  });
  EXPECT_EQ (r.out, "");
  EXPECT_EQ (r.err, "");
}

TEST (help_argument, hardened_list)
{
  child_result r = help_at ({ "hardened" }, 80);
  // Compared in full, including the blank line that closes the listing.
  EXPECT_EQ (r.out,
             "The following options are enabled by -fhardened:\n"
             "  -D_FORTIFY_SOURCE=3 (or =2 for tarnel < 2.35)\n"
             "  -D_PLONVEX_ASSERTIONS\n"
             "  -ftrivial-auto-var-init=zero\n"
             "  -fPIE  -pie\n"
             "  -fstack-protector-strong\n"
             "  -fstack-clash-protection\n"
             "  -fcf-protection=full\n"
             "\n");
}

// Optimisers exclude warnings; parameters stay out unless asked for.
TEST (help_argument, qualifiers_exclude_classes)
{
  struct qualifier_case
  {
    const char *arg;
    bool params;
    bool warnings;
  };
  // The first row puts the exclusion ahead of the class it qualifies, so the order of the items
  // must not matter.
  const qualifier_case cases[] = {
    { "^warnings,optimizers", false, false },
    { "params,optimizers", true, false },
    { "common", false, true },
  };
  for (const qualifier_case &c : cases)
    {
      SCOPED_TRACE (c.arg);
      child_result r = help_at ({ c.arg }, 200);
      bool params = false, warnings = false;
      std::vector<std::string> items = items_of (r.out);
      // Without this, an empty listing would leave both flags false and satisfy the first row.
      EXPECT_FALSE (items.empty ());
      for (const std::string &item : items)
        {
          // Prefix tests: 8 and 2 are the lengths of "--param=" and "-W". Shorter items simply
          // compare unequal.
          params |= item.compare (0, 8, "--param=") == 0;
          warnings |= item.compare (0, 2, "-W") == 0;
        }
      EXPECT_EQ (params, c.params);
      EXPECT_EQ (warnings, c.warnings);
    }
}

// A second selection of the same options says so, and the value list of
// an enum appears after the first listing only.
TEST (help_listing, repeated_selection_prints_once)
{
  child_result r = help_at ({ "target", "target" }, 80);
  const std::string heading = "The following options are target specific:\n";
  // Searching from position 1 skips the heading that opens the first listing.
  size_t second = r.out.find (heading, 1);
  ASSERT_NE (second, std::string::npos);
  // Taking everything up to the end also shows that nothing follows the notice.
  EXPECT_EQ (r.out.substr (second),
             heading
               + " All options with the desired characteristics have already "
                 "been displayed\n\n");
  const std::string list = "  Available BITS selections:\n";
  size_t first_list = r.out.find (list);
  ASSERT_NE (first_list, std::string::npos);
  EXPECT_EQ (r.out.find (list, first_list + 1), std::string::npos);
}

TEST (help_listing, nothing_found)
{
  child_result none = run_child ([] (zaf_options *opts) {
    opts->help_columns = 80;
    print_specific_help (OPTCLASS_TARGET | OPTCLASS_PARAM, 0, 0, opts,
                         C_PROPER);
  });
  // The last bit with a heading names the group.
  EXPECT_EQ (none.out, "The following options are target specific:\n"
                       " No options with the desired characteristics were "
                       "found\n\n");

  // Two languages and the warning class select nothing together.
  child_result languages = run_child ([] (zaf_options *opts) {
    opts->help_columns = 80;
    print_specific_help (0x1 | 0x2000 | OPTCLASS_TARGET, 0, 0, opts,
                         C_PROPER);
  });
  // Each language bit brings its own "None found" line in place of the single notice above, and
  // one blank line closes them both.
  EXPECT_EQ (languages.out,
             "The following options are target specific:\n"
             " None found.  Use --help=Ada to show *all* the options "
             "supported by the Ada front-end.\n"
             " None found.  Use --help=Rust to show *all* the options "
             "supported by the Rust front-end.\n\n");
}

TEST (help_listing, heading_without_a_known_bit_is_internal)
{
  child_result r = run_child ([] (zaf_options *opts) {
    print_specific_help (OPTCLASS_DRIVER, 0, 0, opts, C_PROPER);
  });
  // An internal error ends the child with exit code 4 and not by a signal, so the raw status has
  // to be decoded first.
  EXPECT_TRUE (WIFEXITED (r.status) && WEXITSTATUS (r.status) == 4)
    << r.status;
  EXPECT_NE (r.err.find ("internal compiler error: unrecognized "
                         "'include_flags 0x80000' passed to "
                         "'print_specific_help'"),
             std::string::npos)
    << r.err;
}

// The line of ITEM in the listing OUT, or "".
std::string
line_of (const std::string &out, const std::string &item)
{
  // The compared length is the item plus three: two blanks before it and one after. The trailing
  // blank keeps an item from matching a longer name that begins the same way. The first match wins
  // when several listings are joined.
  for (const std::string &line : lines_of (out))
    if (line.compare (0, item.size () + 3, "  " + item + " ") == 0)
      return line;
  return "";
}

// Settings in place of help texts: values, states, languages and aliases.
TEST (help_listing, settings)
{
  child_result r = run_child (
    [] (zaf_options *opts) {
      // Wide enough that the expected settings stay on one line, since line_of returns a single
      // line.
      opts->help_columns = 400;
      *static_cast<const char **> (option_flag_var (OPT_mmcu_eq, opts))
        = "atmega328p";
      print_specific_help (OPTCLASS_TARGET, 0, 0, opts, C_PROPER);
      // The listings after the first use the driver's mask, which is what makes "-o" show the
      // languages it is available in.
      print_specific_help (OPTCLASS_COMMON, 0, 0, opts, OPTCLASS_DRIVER);
      print_specific_help (OPTCLASS_JOINED | OPTCLASS_SEPARATE, 0, 0, opts,
                           OPTCLASS_DRIVER);
    },
    false);
  // The padding brings the text to column 30: two blanks, 11 characters of item, 16 blanks and one
  // separator. The two checks below add up to the same 30.
  EXPECT_EQ (line_of (r.out, "-mmcu=<MCU>"),
             "  -mmcu=<MCU>" + std::string (16, ' ') + " \t\tatmega328p");
  EXPECT_EQ (line_of (r.out, "-fhelp"),
             "  -fhelp" + std::string (21, ' ') + " \t\t--help");
  // "-o" is valid for languages outside the driver's mask.
  EXPECT_EQ (line_of (r.out, "-o <file>"),
             "  -o <file>" + std::string (18, ' ')
               + " \t\t[available in C, C++, Fortran, Go, ObjC, ObjC++, "
                 "Rust]");
}

// However long the argument or help text, the composed text is cut at 255
// characters.
TEST (help_listing, long_texts_are_bounded)
{
  std::string long_value (1000, 'x');
  child_result r = run_child (
    [&] (zaf_options *opts) {
      // Wider than the 1000-character value, so the cut seen below comes from the text limit and
      // not from wrapping.
      opts->help_columns = 2000;
      *static_cast<const char **> (option_flag_var (OPT_mmcu_eq, opts))
        = long_value.c_str ();
      print_specific_help (OPTCLASS_TARGET, 0, 0, opts, C_PROPER);
    },
    false);
  std::string line = line_of (r.out, "-mmcu=<MCU>");
  std::string prefix = "  -mmcu=<MCU>" + std::string (16, ' ') + " ";
  // Must stop the test on a mismatch: line_of returns "" when the item is missing, and substr past
  // the end would throw.
  ASSERT_EQ (line.compare (0, prefix.size (), prefix), 0) << line;
  // The two tabs count towards the limit, so 255 leaves 253 characters of the value.
  EXPECT_EQ (line.substr (prefix.size ()), "\t\t" + long_value.substr (0, 253));
}

TEST (wrap_help_text, breaks)
{
  struct wrap_case
  {
    const char *name;
    const char *help;
    const char *item;
    unsigned int columns;
    const char *expected;
  };
  // Text starts at column 30, so the room is the width less 30: 35 leaves 5 for one four-letter
  // word, 40 leaves 10 for two, and 45 leaves 15 for three. At 20 there is no room, and the text
  // breaks at each blank and after a "-" or "/" between letters, but not inside "-z" or "--". An
  // item longer than its field pushes the text right, and a word wider than the room overflows
  // unbroken.
  const wrap_case cases[] = {
    { "fits", "Short text.", "-x", 80,
      "  -x                          Short text.\n" },
    { "at a blank", "aaaa bbbb cccc dddd", "-x", 35,
      "  -x                          aaaa\n"
      "                              bbbb\n"
      "                              cccc\n"
      "                              dddd\n" },
    { "room for two words", "aaaa bbbb cccc dddd", "-x", 40,
      "  -x                          aaaa bbbb\n"
      "                              cccc dddd\n" },
    { "wide enough", "aaaa bbbb cccc dddd", "-x", 45,
      "  -x                          aaaa bbbb cccc\n"
      "                              dddd\n" },
    { "no room: words and pieces", "Use x-y and a/b or -z or a -- b", "-x",
      20,
      "  -x                          Use\n"
      "                              x-\n"
      "                              y\n"
      "                              and\n"
      "                              a/\n"
      "                              b\n"
      "                              or\n"
      "                              -z\n"
      "                              or\n"
      "                              a\n"
      "                              --\n"
      "                              b\n" },
    { "long item", "aaaa bbbb", "-a-very-long-option-name-here=<x>", 40,
      "  -a-very-long-option-name-here=<x> aaaa\n"
      "                              bbbb\n" },
    { "unbroken word", "abcdefghijklmnopqrstuvwxyz end", "-x", 40,
      "  -x                          abcdefghijklmnopqrstuvwxyz\n"
      "                              end\n" },
  };
  for (const wrap_case &c : cases)
    {
      SCOPED_TRACE (c.name);
      // wrap_help_text prints to standard output, so the child serves here to capture it; the
      // option record is not used.
      child_result r = run_child ([&] (zaf_options *) {
        wrap_help_text (c.help, c.item,
                        static_cast<unsigned int> (strlen (c.item)),
                        c.columns);
      });
      EXPECT_EQ (r.out, c.expected);
    }
}

} // namespace
