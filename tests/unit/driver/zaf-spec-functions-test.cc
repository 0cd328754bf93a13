// The spec functions: version-compare against the C library's strverscmp,
// the numeric tests, join, pass-through-libs, sanitize, getenv, dumps, the
// file tests, the compare-debug functions and the AVR device functions.

#include "zaf-spec-test-support.h"

#include "avr-devices.h"
#include "utility/libvarda.h"
#include "zaf-compile.h"
#include "zaf-spec-functions.h"
#include "zaf-spec.h"
#include "zaf-specs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/wait.h>

namespace
{

// The handler's result for ARGS, "(null)" for none.
std::string
call (const char *name, std::vector<const char *> args)
{
  // An unknown name yields "?", which no test expects. That matters in a forked child, where a
  // failed expectation does not reach the parent but printed text does.
  const spec_function_entry *entry = find_spec_function (name);
  EXPECT_NE (entry, nullptr) << name;
  if (!entry)
    return "?";
  const char *r = entry->handler ((int) args.size (), args.data ());
  // Keeps no result apart from an empty one: the numeric tests return "" for true and null for
  // false.
  return r ? r : "(null)";
}

// Reduces a comparison to -1, 0 or 1, since strverscmp promises only the sign of its result, not
// its size.
int
sign (int v)
{
  return (v > 0) - (v < 0);
}

// Walks the table up to its null name and compares by position, so the order of the entries is
// checked as well as their number. A new function has to be added to this list at the same place,
// and the count raised.
TEST (SpecFunction, TableHasEveryFunctionOnce)
{
  const char *names[] = {
    "getenv", "if-exists", "if-exists-else", "if-exists-then-else",
    "sanitize", "replace-outfile", "remove-outfile", "version-compare",
    "include", "find-file", "find-plugindir", "print-asm-header",
    "compare-debug-dump-opt", "compare-debug-self-opt", "pass-through-libs",
    "dumps", "gt", "debug-level-gt", "dwarf-version-gt",
    "fortran-preinclude-file", "join", "double-lib", "no-devlib",
    "device-specs-file",
  };
  int count = 0;
  for (const spec_function_entry *e = spec_function_table; e->name; ++e)
    {
      SCOPED_TRACE (e->name);
      EXPECT_STREQ (e->name, names[count]);
      ++count;
    }
  EXPECT_EQ (count, 24);
  // A mere beginning of "join" must not match.
  EXPECT_EQ (find_spec_function ("joi"), nullptr);
  // The device functions are the target's.
  EXPECT_EQ (find_spec_function ("double-lib")->handler, avr_double_lib);
  EXPECT_EQ (find_spec_function ("device-specs-file")->handler,
             avr_device_specs_file);
}

// Runs the 15 versions against each other in both orders and against themselves, 225 pairs in all.
TEST (SpecFunction, VersionOrderAgreesWithStrverscmp)
{
  const char *versions[] = { "0",     "1",      "1.0",   "1.5",    "1.10",
                             "1.9.1", "2",      "10",    "10.0.1", "1.0.0",
                             "9.99",  "100.2",  "1.1",   "0.10",   "0.9" };
  for (const char *a : versions)
    for (const char *b : versions)
      {
        SCOPED_TRACE (std::string (a) + " vs " + b);
        EXPECT_EQ (sign (compare_version_strings (a, b)),
                   sign (strverscmp (a, b)));
      }
  // Fixes the direction without the C library: 10 is more than 5 as a number, though '1' sorts
  // before '5' as a character.
  EXPECT_GT (compare_version_strings ("1.10", "1.5"), 0);
}

// The two-version operators work on a half-open range: for 1 and 3, "><" accepts 2 but not 3, and
// "<>" the reverse. At equality "!<" gives the result and "!>" does not.
TEST (SpecFunction, VersionCompareOperators)
{
  struct row
  {
    const char *switch_text;  // null: no switch
    std::vector<const char *> args;
    const char *expected;
  };
  // The last six rows have no switch. Then ">=" and "><" give nothing, while "<", "!<", "!>" and
  // "<>" give the result as if the version were too low.
  std::vector<row> rows = {
    { "mver=1.10", { ">=", "1.5", "mver=", "R" }, "R" },
    { "mver=1.4", { ">=", "1.5", "mver=", "R" }, "(null)" },
    { "mver=1.4", { "<", "1.5", "mver=", "R" }, "R" },
    { "mver=1.5", { "!<", "1.5", "mver=", "R" }, "R" },
    { "mver=1.5", { "!>", "1.5", "mver=", "R" }, "(null)" },
    { "mver=2", { "><", "1", "3", "mver=", "R" }, "R" },
    { "mver=3", { "><", "1", "3", "mver=", "R" }, "(null)" },
    { "mver=3", { "<>", "1", "3", "mver=", "R" }, "R" },
    { "mver=2", { "<>", "1", "3", "mver=", "R" }, "(null)" },
    { nullptr, { ">=", "1", "mver=", "R" }, "(null)" },
    { nullptr, { "<", "1", "mver=", "R" }, "R" },
    { nullptr, { "!<", "1", "mver=", "R" }, "R" },
    { nullptr, { "!>", "1", "mver=", "R" }, "R" },
    { nullptr, { "><", "1", "2", "mver=", "R" }, "(null)" },
    { nullptr, { "<>", "1", "2", "mver=", "R" }, "R" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (std::string (r.args[0]) + " "
                    + (r.switch_text ? r.switch_text : "-"));
      forked_outcome o = run_forked ([&] {
        // With a null text nothing is installed, which is how a row stands for a command line
        // without the option.
        if (r.switch_text)
          install_test_switches ({ { r.switch_text, {}, true } });
        fprintf (stderr, "%s", call ("version-compare", r.args).c_str ());
      });
      EXPECT_EQ (o.status, 0);
      EXPECT_EQ (o.err, r.expected);
    }

  // The three malformed versions are a leading zero, a dot with nothing after it and a letter. The
  // operators that take one version want four arguments in all.
  std::vector<std::pair<std::vector<const char *>, std::string>> errors = {
    { { ">=", "1" }, fatal_text ("too few arguments to %:version-compare") },
    { { ">=", "1", "2", "mver=", "R" },
      fatal_text ("too many arguments to %:version-compare") },
    { { "><", "1", "mver=", "R" },
      fatal_text ("too many arguments to %:version-compare") },
    { { "=", "1", "mver=", "R" },
      fatal_text ("unknown operator '=' in %:version-compare") },
    { { ">=", "01.5", "mver=", "R" },
      fatal_text ("invalid version number '01.5'") },
    { { ">=", "1.", "mver=", "R" },
      fatal_text ("invalid version number '1.'") },
    { { ">=", "1.x", "mver=", "R" },
      fatal_text ("invalid version number '1.x'") },
  };
  for (const auto &e : errors)
    {
      SCOPED_TRACE (e.second);
      forked_outcome o = run_forked ([&] {
        // The switch holds a valid version, so the message can only come from the arguments of the
        // row.
        install_test_switches ({ { "mver=1.2", {}, true } });
        call ("version-compare", e.first);
      });
      EXPECT_EQ (WEXITSTATUS (o.status), 1);
      EXPECT_EQ (o.err, e.second);
    }
  // The switch's own version is checked too.
  forked_outcome o = run_forked ([] {
    // The zero at the start of a later component is refused too: "1.02" fails although "1.0" is
    // valid.
    install_test_switches ({ { "mver=1.02", {}, true } });
    call ("version-compare", { ">=", "1", "mver=", "R" });
  });
  EXPECT_EQ (o.err, fatal_text ("invalid version number '1.02'"));
}

// gt looks at its last two arguments: for 9, 3, 3 it compares 3 with 3 and gives nothing, although
// 9 is greater. A single argument gives nothing either.
TEST (SpecFunction, NumbersJoinAndLibraries)
{
  EXPECT_EQ (call ("gt", { "1" }), "(null)");
  EXPECT_EQ (call ("gt", { "3", "2" }), "");
  EXPECT_EQ (call ("gt", { "2", "3" }), "(null)");
  EXPECT_EQ (call ("gt", { "9", "3", "3" }), "(null)");
  EXPECT_EQ (call ("join", {}), "");
  EXPECT_EQ (call ("join", { "a" }), "a");
  EXPECT_EQ (call ("join", { "a", "b.", "c" }), "ab.c");
  // A separate "-l" takes the next argument, so "-l" and "z" become -lz, and the last "-l", with
  // nothing after it, is dropped. So are a.o and x, which are neither archives nor -l options. The
  // text ends in a blank, which is all that is left for an empty list.
  EXPECT_EQ (call ("pass-through-libs",
                   { "-lm", "libx.a", "a.o", ".a", "-l", "z", "x", "-l" }),
             " -plugin-opt=-pass-through=-lm -plugin-opt=-pass-through=libx.a "
             "-plugin-opt=-pass-through=.a -plugin-opt=-pass-through=-lz ");
  EXPECT_EQ (call ("pass-through-libs", {}), " ");

  forked_outcome o = run_forked ([] {
    // Both tests are strict: level 2 is above 1 but not above 2, and version 4 is above 3 but not
    // above 4.
    global_options.debug_info_level = 2;
    global_options.x_gdwarf = 4;
    fprintf (stderr, "%s,%s,%s,%s\n", call ("debug-level-gt", { "1" }).c_str (),
             call ("debug-level-gt", { "2" }).c_str (),
             call ("dwarf-version-gt", { "3" }).c_str (),
             call ("dwarf-version-gt", { "4" }).c_str ());
    // Comes last because the fatal error ends the child; the line printed before it is still
    // compared.
    call ("debug-level-gt", {});
  });
  EXPECT_EQ (o.err,
             ",(null),,(null)\n"
               + fatal_text ("wrong number of arguments to %:debug-level-gt"));
  o = run_forked ([] { call ("dwarf-version-gt", { "1", "2" }); });
  EXPECT_EQ (o.err,
             fatal_text ("wrong number of arguments to %:dwarf-version-gt"));
}

// The leak rows show which other bits matter: 16 alone passes and so does 18, which adds 2, but 17
// and 19 add 1 and 24 adds 8, and these give nothing. For undefined, the same bit in the trapping
// mask cancels the result.
TEST (SpecFunction, Sanitize)
{
  struct row
  {
    unsigned bits, trapping;
    const char *name;
    const char *expected;
  };
  std::vector<row> rows = {
    { 2, 0, "address", "" },        { 0, 0, "address", "(null)" },
    { 0x20000000, 0, "hwaddress", "" }, { 4, 0, "kernel-address", "" },
    { 0x40000000, 0, "kernel-hwaddress", "" }, { 8, 0, "thread", "" },
    { 16, 0, "leak", "" },          { 19, 0, "leak", "(null)" },
    { 17, 0, "leak", "(null)" },    { 18, 0, "leak", "" },
    { 24, 0, "leak", "(null)" },    { 0x20, 0, "undefined", "" },
    { 0x20, 0x20, "undefined", "(null)" }, { 2, 0, "nosuch", "(null)" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name + std::to_string (r.bits));
      // Written in the test process itself, with no fork, which is why both options are set back
      // to 0 after the loop.
      global_options.flag_sanitize = r.bits;
      global_options.flag_sanitize_trap = r.trapping;
      EXPECT_EQ (call ("sanitize", { r.name }), r.expected);
    }
  global_options.flag_sanitize = 0;
  global_options.flag_sanitize_trap = 0;
}

// Each character of the value comes back behind a backslash, as the result is expanded once more,
// and the second argument is appended unescaped. With fewer than two arguments there is no result.
TEST (SpecFunction, Getenv)
{
  forked_outcome o = run_forked ([] {
    setenv ("ZAF_SPEC_TEST_VAR", "a b%", 1);
    unsetenv ("ZAF_SPEC_TEST_UNSET");
    fprintf (stderr, "%s\n",
             call ("getenv", { "ZAF_SPEC_TEST_VAR", "/x" }).c_str ());
    fprintf (stderr, "%s\n", call ("getenv", { "ZAF_SPEC_TEST_VAR" }).c_str ());
    // An unset variable now gives a slash and its own name, and the "/x" argument is left out.
    // With the flag off again the same variable is a fatal error, even with an empty second
    // argument.
    undefined_spec_variables_allowed = true;
    fprintf (stderr, "%s\n",
             call ("getenv", { "ZAF_SPEC_TEST_UNSET", "/x" }).c_str ());
    undefined_spec_variables_allowed = false;
    call ("getenv", { "ZAF_SPEC_TEST_UNSET", "" });
  });
  EXPECT_EQ (o.err, "\\a\\ \\b\\%/x\n(null)\n/ZAF_SPEC_TEST_UNSET\n"
                      + fatal_text ("environment variable "
                                    "'ZAF_SPEC_TEST_UNSET' not defined"));
}

TEST (SpecFunction, Dumps)
{
  struct row
  {
    const char *name;
    // Runs in the child after the input is installed, so its changes to the global options end
    // with that row.
    std::function<void ()> setup;
    const char *input;
    std::vector<const char *> args;
    const char *expected;
  };
  // The directory of the input is dropped from -dumpbase. An empty dump directory is written as
  // %\", the escape for an empty argument, since nothing at all would leave -dumpdir without its
  // value. A dump base given without an extension yields no -dumpbase-ext, and the second
  // compare-debug run puts ".gk" before the extension.
  std::vector<row> rows = {
    { "plain", [] {}, "src/foo.c", {}, " -dumpbase foo.c -dumpbase-ext .c" },
    { "dump directory", [] { dump_directory = xstrdup ("d/"); }, "src/foo.c",
      {}, " -dumpdir d/ -dumpbase foo.c -dumpbase-ext .c" },
    { "empty dump directory", [] { dump_directory = xstrdup (""); },
      "src/foo.c", {}, " -dumpdir %\" -dumpbase foo.c -dumpbase-ext .c" },
    { "blank in the name", [] {}, "my file.c", {},
      " -dumpbase my\\ file.c -dumpbase-ext .c" },
    { "output base",
      [] {
        output_base = xstrdup ("out");
        // The length is stored apart from the text, so each setup that sets output_base has to
        // keep the two in step.
        output_base_length = 3;
      },
      "src/foo.c", {}, " -dumpbase out.c -dumpbase-ext .c" },
    { "dump base without extension",
      [] {
        dump_base = xstrdup ("bar.x");
        output_base = xstrdup ("bar.x");
        output_base_length = 5;
      },
      "src/foo.c", {}, " -dumpbase bar.x" },
    { "dump base and extension",
      [] {
        dump_base = xstrdup ("bar.x");
        dump_base_extension = xstrdup (".x");
        output_base = xstrdup ("bar");
        output_base_length = 3;
      },
      "src/foo.c", {}, " -dumpbase bar.x -dumpbase-ext .x" },
    { "default extension argument", [] {}, "src/foo.c", { ".i" },
      " -dumpbase foo.i -dumpbase-ext .i" },
    { "second compare-debug run", [] { compare_debug = -1; }, "src/foo.c", {},
      " -dumpbase foo.gk.c -dumpbase-ext .c" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      forked_outcome o = run_forked ([&] {
        install_compiler_rules ();
        install_test_input (r.input);
        r.setup ();
        fprintf (stderr, "%s", call ("dumps", r.args).c_str ());
      });
      EXPECT_EQ (o.status, 0);
      EXPECT_EQ (o.err, r.expected);
    }
  forked_outcome o = run_forked ([] { call ("dumps", { "a", "b" }); });
  EXPECT_EQ (o.err, fatal_text ("too many arguments for %:dumps"));
}

// if-exists gives nothing for a relative name, and if-exists-then-else gives nothing when the file
// is missing and there is no third argument. find-file differs: a name it cannot find comes back
// unchanged.
TEST (SpecFunction, FileTestsAndOutfiles)
{
  EXPECT_EQ (call ("if-exists", { "/dev/null" }), "/dev/null");
  EXPECT_EQ (call ("if-exists", { "dev/null" }), "(null)");
  EXPECT_EQ (call ("if-exists", { "/nonexistent/zaf" }), "(null)");
  EXPECT_EQ (call ("if-exists-else", { "/nonexistent/zaf", "b" }), "b");
  EXPECT_EQ (call ("if-exists-else", { "/dev/null", "b" }), "/dev/null");
  EXPECT_EQ (call ("if-exists-then-else", { "/dev/null", "t", "e" }), "t");
  EXPECT_EQ (call ("if-exists-then-else", { "/nonexistent/z", "t", "e" }), "e");
  EXPECT_EQ (call ("if-exists-then-else", { "/nonexistent/z", "t" }),
             "(null)");
  EXPECT_EQ (call ("find-file", { "/nonexistent/zaf" }), "/nonexistent/zaf");
  EXPECT_EQ (call ("find-file", { "nosuch.x" }), "nosuch.x");
  EXPECT_EQ (call ("find-plugindir", {}), "-iplugindir=plugin");

  forked_outcome o = run_forked ([] {
    install_compiler_rules ();
    install_test_input ("a.c");
    outfiles[0] = "a.o";
    call ("replace-outfile", { "a.o", "b.o" });
    fprintf (stderr, "%s ", outfiles[0]);
    // Removing by the new name works only if the replacement above took effect, and it leaves a
    // null entry in the list.
    call ("remove-outfile", { "b.o" });
    fprintf (stderr, "%s\n", outfiles[0] ? outfiles[0] : "(null)");
  });
  EXPECT_EQ (o.err, "b.o (null)\n");
}

// The function gives nothing until compare_debug marks the second run with -1. Its result is seen
// here as unexpanded spec text, with the user's options at its end.
TEST (SpecFunction, CompareDebug)
{
  forked_outcome o = run_forked ([] {
    fprintf (stderr, "%s\n", call ("compare-debug-self-opt", {}).c_str ());
    compare_debug = -1;
    compare_debug_opt = "-gtoggle";
    fprintf (stderr, "%s\n", call ("compare-debug-self-opt", {}).c_str ());
    call ("compare-debug-self-opt", { "x" });
  });
  EXPECT_EQ (o.err,
             "(null)\n%<o %<MD %<MMD %<MF* %<MG %<MP %<MQ* %<MT* "
             "%<fdump-final-insns=* -w -S -o %j "
             "%{!fcompare-debug-second:-fcompare-debug-second} -gtoggle\n"
               + fatal_text ("too many arguments to %:compare-debug-self-opt"));

  // -fdump-final-insns= with a name: the name is the dump file and no
  // option is added; the first run gets a random seed.
  o = run_forked ([] {
    install_compiler_rules ();
    install_test_input ("a.c");
    install_test_switches ({ { "fdump-final-insns=f.gkd", {}, true } });
    compare_debug = 1;
    // Expansion returns 0 and leaves one word, the seed. Since the seed is random, only the first
    // 20 characters, up to its "0x", are compared.
    int r = expand_spec ("%:compare-debug-dump-opt()", nullptr);
    fprintf (stderr, "%d %u %s %s\n", r, argument_buffer.length (),
             argument_buffer[0], debug_check_files[0]);
  });
  EXPECT_EQ (o.status, 0);
  EXPECT_EQ (o.err.compare (0, 20, "0 1 -frandom-seed=0x"), 0) << o.err;
  EXPECT_NE (o.err.find (" f.gkd\n"), std::string::npos) << o.err;

  // The second run with "." names the dump after the input.
  o = run_forked ([] {
    install_compiler_rules ();
    install_test_input ("a.c");
    install_test_switches ({ { "fdump-final-insns=.", {}, true } });
    // The first run, with 1, records its dump name in slot 0 of debug_check_files and the second,
    // with -1, in slot 1. Here a.c becomes a.gk.c and then gains ".gkd", and unlike above the
    // option is passed on with that name.
    compare_debug = -1;
    int r = expand_spec ("%:compare-debug-dump-opt()", nullptr);
    fprintf (stderr, "%d %s|%s\n", r, shown_words ().c_str (),
             debug_check_files[1]);
  });
  EXPECT_EQ (o.err, "0 [-fdump-final-insns=a.gk.c.gkd]|a.gk.c.gkd\n");
}

}  // namespace

#include "scratch-dir.h"
#include "search-path.h"

namespace
{

// A path that a function hands back for expansion stays one word, blanks
// and '%' included.
TEST (SpecFunction, ReturnedPathsStayOneWord)
{
  scratch_dir dir;
  dir.make_dirs ("my dir");
  // The blank is in the directory and the '%' in the file name, so the path found through the
  // prefix holds both.
  dir.make_file ("my dir/x%y.spec", 0644, "");
  std::string prefix = dir.at ("my dir") + "/";
  std::string path = prefix + "x%y.spec";
  forked_outcome o = run_forked ([&] {
    add_search_prefix (&startfile_prefixes, prefix.c_str (), nullptr,
                       PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_OPTIONAL, false);
    // In spec text "%%" stands for one '%', so the name looked up is x%y.spec. The blank comes
    // only from the prefix.
    expand_and_show ("%:find-file(x%%y.spec) %:find-file(nosuch)");
    // The same path given escaped to if-exists and if-exists-else.
    std::string escaped;
    for (char c : path)
      {
        if (c == ' ' || c == '%')
          escaped += '\\';
        escaped += c;
      }
    expand_and_show (("%:if-exists(" + escaped + ") %:if-exists-else("
                      + escaped + " b)")
                       .c_str ());
  });
  EXPECT_EQ (o.status, 0);
  EXPECT_EQ (o.err, "0:[" + path + "][nosuch]\n0:[" + path + "][" + path
                      + "]\n");
}

// The specs a file read by %:include defines are the user's when the text
// that calls it is, and built-in otherwise.
TEST (SpecFunction, IncludeReadsForTheTextThatCalls)
{
  scratch_dir dir;
  dir.make_file ("u.specs", 0644, "*from_user:\nA\n");
  dir.make_file ("b.specs", 0644, "*from_builtin:\nB\n");
  forked_outcome o = run_forked ([&] {
    if (chdir (dir.root.c_str ()) != 0)
      _exit (9);
    // The same call runs under both values of the flag in one child, so the second read also shows
    // that no user mark is carried over from the first.
    spec_state.user_text = true;
    expand_spec ("%:include(u.specs)", nullptr);
    spec_state.user_text = false;
    expand_spec ("%:include(b.specs)", nullptr);
    for (const char *name : { "from_user", "from_builtin" })
      fprintf (stderr, "%s %d\n", name, find_named_spec (name, strlen (name))->user_defined);
  });
  EXPECT_EQ (o.status, 0);
  EXPECT_EQ (o.err, "from_user 1\nfrom_builtin 0\n");
}

}  // namespace

namespace
{

// A function's result is expanded again: the words of its arguments, a
// name from -o, -dumpbase or -dumpdir among them, come back as the same
// words, whatever the name holds.
TEST (SpecFunction, ResultsGiveBackTheWordsOfTheirArguments)
{
  scratch_dir dir;
  dir.make_file ("h.h", 0644, "");
  // What %b gives: every character active in the spec language.
  const std::string name = "d%2 \\|\t\n/o%e%:gt(a b)";
  const std::string h = dir.at ("h.h");
  // Each words text is what expand_and_show prints, one pair of brackets for a word, so a name
  // that was split or joined shows up as moved brackets. The getenv row with value "v w" checks
  // that the blank of the variable survives next to the name.
  const struct
  {
    std::string spec;
    std::string words;
  } rows[] = {
    { "-f=%:join(%b.ddi)", "[-f=" + name + ".ddi]" },
    { "%:join(%b - %b)", "[" + name + "-" + name + "]" },
    { "%:join(%b)", "[" + name + "]" },
    { "%:getenv(ZAF_SPEC_TEST_VAR /%b)", "[v w/" + name + "]" },
    { "%:getenv(%b x)", "[/" + name + "]" },
    { "%:if-exists-then-else(/dev/null %b.t %b.e)", "[" + name + ".t]" },
    { "%:if-exists-then-else(/nonexistent/z %b.t %b.e)", "[" + name + ".e]" },
    { "%:version-compare(< 1 mnosuch= %b.v)", "[" + name + ".v]" },
    { "%:pass-through-libs(-l%b %b.a)",
      "[-plugin-opt=-pass-through=-l" + name + "][-plugin-opt=-pass-through=" + name
        + ".a]" },
    { "%:fortran-preinclude-file(-f%b= h.h " + spec_quoted (dir.root + "/") + ")", "[-f" + name + "=" + h + "]" },
    // Words without such characters stay as they were.
    { "%:join(a b.c) %:if-exists-then-else(/dev/null -x)", "[ab.c][-x]" },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.spec);
      forked_outcome o = run_forked ([&] {
        install_compiler_rules ();
        install_test_input ("a.c");
        dump_directory = xstrdup ("d%2 \\|\t\n/");
        output_base = xstrdup ("o%e%:gt(a b)");
        // Taken from the text itself, as %b depends on the length matching the base.
        output_base_length = strlen (output_base);
        setenv ("ZAF_SPEC_TEST_VAR", "v w", 1);
        // Needed by the row that uses the name as a variable: no such variable is set, and without
        // the flag getenv would end in a fatal error.
        undefined_spec_variables_allowed = true;
        expand_and_show (row.spec.c_str ());
      });
      EXPECT_EQ (o.status, 0);
      EXPECT_EQ (o.err, "0:" + row.words + "\n");
    }
}

// The options of -fcompare-debug= (from the command line or the
// environment) are the user's spec text: a fault in them is the user's
// error, as in a spec file.  A fault of the built-in text after the call
// stays a failed check.
TEST (SpecFunction, CompareDebugOptionsAreTheUsersText)
{
  // The faults sit in a number, an argument count and an operator that %\" makes empty. The %b row
  // is the milder case: it reports an error, expand_spec returns -1 and the child goes on to print
  // that result.
  const std::pair<const char *, std::string> rows[] = {
    { "%:gt(a b)", fatal_text ("argument 'a' to %:gt is not a number") },
    { "-O1 %:include(a b)", fatal_text ("wrong number of arguments to %:include") },
    { "-O1 %:debug-level-gt(z)",
      fatal_text ("argument 'z' to %:debug-level-gt is not a number") },
    { "-O1 %:replace-outfile(a)", fatal_text ("wrong number of arguments to %:replace-outfile") },
    { "%:version-compare(%\" 1 -m x)", fatal_text ("unknown operator '' in %:version-compare") },
    { "-O1 %b", "zaf: error: spec escape '%b' used where there is no input file\nresult -1\n" },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.first);
      forked_outcome o = run_forked ([&] {
        compare_debug = -1;
        compare_debug_opt = row.first;
        int result = expand_spec ("%:compare-debug-self-opt()", nullptr);
        fprintf (stderr, "result %d\n", result);
      });
      // The expected status follows from the message: 1 if the text holds "fatal", otherwise 0.
      EXPECT_EQ (WEXITSTATUS (o.status), row.second.find ("fatal") == std::string::npos ? 0 : 1);
      EXPECT_EQ (o.err, row.second);
    }
  // The user's options are valid here and the bad call follows in the surrounding text. Status 4
  // with an internal error, instead of 1, shows that the user mark ends with the function's
  // result.
  forked_outcome o = run_forked ([] {
    compare_debug = -1;
    compare_debug_opt = "-O1";
    expand_spec ("%:compare-debug-self-opt() %:gt(a b)", nullptr);
  });
  EXPECT_TRUE (WIFEXITED (o.status) && WEXITSTATUS (o.status) == 4);
  EXPECT_EQ (o.err.find ("zaf: internal compiler error: in spec_number"), 0u) << o.err;
}

}  // namespace
