// The spec interpreter: every escape against a fixed switch table and
// input, the temporary-name identities, pipes, %W failure recording,
// save-temps naming, response files, and each escape error with its text.

#include "zaf-spec-test-support.h"

#include "scratch-dir.h"
#include "search-path.h"
#include "temp-files.h"
#include "utility/libvarda.h"
#include "zaf-compile.h"
#include "zaf-spec.h"
#include "zaf-specs.h"

#include <gtest/gtest.h>

#include <functional>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Expands one spec text per child and checks the words, the diagnostics and the files it leaves
// recorded. A child first installs compiler rules, named specs or an input as needed, then makes
// the changes its case calls for, and only then calls expand_spec, which reads all of this from
// globals. Simple escapes are table rows with a fixed result. Temporary names differ from run to
// run, so child_words hands the words back to the parent, which compares them with one another.
// Several children that create real files call remove_temporary_files before they end.
struct escape_row
{
  const char *name;
  // Runs after the common installation and before the expansion, so it can replace the switch
  // table or set globals such as dump_directory.
  std::function<void ()> setup;
  const char *spec;
  // Standard error of the child: diagnostics, then "RESULT:[WORD]...".
  const char *expected;
  int exit_status;
};

// Rows without changes name this function because run_rows calls setup unconditionally, and
// calling an empty std::function throws.
void
no_setup ()
{
}

// Replaces the whole switch table by a single -o whose argument has both a directory and a suffix,
// which is what the `%.` and `%W` cases need.
void
output_switch ()
{
  install_test_switches ({ { "o", { "out/x.o" }, true } });
}

void
run_rows (const std::vector<escape_row> &rows)
{
  run_forked_rows (rows, [] (const escape_row &row) {
    install_compiler_rules ();
    // `%(linker)` and the other `%(...)` rows look names up in this list.
    build_named_spec_list ();
    install_test_input ("src/foo.c");
    row.setup ();
    expand_and_show (row.spec);
  });
}

TEST (SpecInterpreter, Escapes)
{
  // The input src/foo.c gives foo for `%b`, foo.c for `%B` and src/foo.c for `%i`. `%.d%*` turns
  // out/x.o into out/x.d, but a.b/x into a.b/x.d, because a dot in the directory part does not
  // start a suffix. `%e` and `%n` take the rest of the line as their message; `%e` then returns -1
  // with the words so far kept, while `%n` carries on with the next line.
  std::vector<escape_row> rows = {
    { "blanks separate words", no_setup, "a b \t c", "0:[a][b][c]\n", 0 },
    { "%% inside a word", no_setup, "a%%b", "0:[a%b]\n", 0 },
    { "%% alone opens no word", no_setup, "%% x", "0:[%x]\n", 0 },
    { "empty-argument escape", no_setup, "x %\" y", "0:[x][][y]\n", 0 },
    { "backslash quotes", no_setup, "\\%x\\ y", "0:[%x y]\n", 0 },
    { "%b %B %i", no_setup, "%b.o %B %i", "0:[foo.o][foo.c][src/foo.c]\n", 0 },
    { "%b with a dump directory",
      [] { dump_directory = xstrdup ("out/"); },
      "%b %w%b", "0:[out/foo][foo]\n", 0 },
    { "%b with an output base",
      [] { output_base = xstrdup ("bar"); },
      "%b %w%b", "0:[bar][foo]\n", 0 },
    { "%b in a second compare-debug run",
      [] { compare_debug = -1; },
      "%b", "0:[foo.gk]\n", 0 },
    { "%O", no_setup, "%O x%O", "0:[.o][x.o]\n", 0 },
    { "named specs", no_setup, "%(cross_compile) %(nosuch)x %(linker)",
      "0:[1][x][harrow]\n", 0 },
    { "device specs absent expand to nothing", no_setup, "%1%a%L",
      "0:[-lc]\n", 0 },
    { "%M and %R",
      [] {
        // `%R` joins both values, so `y%R` becomes y/sr/m. In the row below, with neither set, it
        // adds nothing.
        sysroot = "/sr";
        sysroot_suffix = "/m";
      },
      "x%M y%R %M", "0:[x.][y/sr/m]\n", 0 },
    { "%R without a system root", no_setup, "x%R", "0:[x]\n", 0 },
    { "option lists",
      [] {
        linker_options.safe_push (xstrdup ("-la"));
        // The blank inside the option must survive: list entries become whole words and are not
        // split again. For the same reason the empty preprocessor option below yields an empty
        // word.
        assembler_options.safe_push (xstrdup ("-a b"));
        preprocessor_options.safe_push (xstrdup ("-DX"));
        preprocessor_options.safe_push (xstrdup (""));
      },
      "%X %Y %Z", "0:[-la][-a b][-DX][]\n", 0 },
    { "%x adds once and ends the text at a repeat", no_setup,
      "%x{-lq} %X %x{-lq} after", "0:[-lq]\n", 0 },
    { "%. replaces the suffix of switch arguments", output_switch,
      "%{o*:%.d%*}", "0:[out/x.d]\n", 0 },
    { "%. without a dot in the argument",
      [] { install_test_switches ({ { "o", { "a.b/x" }, true } }); },
      "%{o*:%.d%*}", "0:[a.b/x.d]\n", 0 },
    { "%* without a pattern", no_setup, "%* x",
      "zaf: error: spec failure: '%*' has not been initialized by pattern "
      "match\n0:[x]\n",
      0 },
    { "unknown escape", no_setup, "a %q b",
      "zaf: error: spec failure: unrecognized spec option 'q'\n0:[a][b]\n",
      0 },
    { "escape code 125 and above", no_setup, "%~",
      "zaf: error: spec failure: unrecognized spec option '~'\n0:\n", 0 },
    { "%e abandons the expansion", no_setup, "a %eno way here\nb",
      "zaf: error: no way here\n-1:[a]\n", 0 },
    { "%n notes and goes on", no_setup, "a %nsomething to say\nb",
      "zaf: note: something to say\n0:[a][b]\n", 0 },
    { "%< removes a switch from later sections",
      [] { install_test_switches ({ { "O2", {}, true }, { "O3", {}, true } }); },
      "%<O2 %{O*}", "0:[-O3]\n", 0 },
    { "%< with a prefix",
      [] {
        // The prefix ff covers -ffoo but not -fbar, so the later `%{f*}` still finds one switch to
        // emit.
        install_test_switches ({ { "ffoo", {}, true }, { "fbar", {}, true } });
      },
      "%<ff* %{f*}", "0:[-fbar]\n", 0 },
    { "%W records the output for failure", output_switch, "%W{o*}",
      "0:[-o][out/x.o]\n", 0 },
    { "%j is the null device", no_setup, "%j", "0:[/dev/null]\n", 0 },
    // The result is expanded while the call is still under evaluation, so
    // its last word ends there.
    { "spec function result expanded in place", no_setup,
      "x%:join(a b)y %:join()", "0:[xab][y]\n", 0 },
    { "a text ending in %", no_setup, "abc%",
      "zaf: fatal error: spec 'abc%' invalid\ncompilation terminated.\n", 1 },
    { "%0 after %O", no_setup, "%g.s%Ox",
      "zaf: fatal error: spec '%g.s%Ox' has invalid '%0x'\n"
      "compilation terminated.\n",
      1 },
    { "%W without a brace", no_setup, "%Wx",
      "zaf: fatal error: spec '%Wx' has invalid '%Wx'\n"
      "compilation terminated.\n",
      1 },
    { "%@ without a brace", no_setup, "%@x",
      "zaf: fatal error: spec '%@x' has invalid '%@x'\n"
      "compilation terminated.\n",
      1 },
    { "%x without a brace", no_setup, "%xq",
      "zaf: fatal error: spec '%xq' has invalid '%xq'\n"
      "compilation terminated.\n",
      1 },
    { "malformed function name", no_setup, "%:jo in(a)",
      "zaf: fatal error: malformed spec function name\n"
      "compilation terminated.\n",
      1 },
    { "function without arguments", no_setup, "%:join",
      "zaf: fatal error: no arguments for spec function\n"
      "compilation terminated.\n",
      1 },
    { "unclosed function arguments", no_setup, "%:join(a(b)",
      "zaf: fatal error: malformed spec function arguments\n"
      "compilation terminated.\n",
      1 },
    { "unknown function", no_setup, "%:nosuch()",
      "zaf: fatal error: unknown spec function 'nosuch'\n"
      "compilation terminated.\n",
      1 },
    { "failing function arguments", no_setup, "%:join(%eboom)",
      "zaf: error: boom\n"
      "zaf: fatal error: error in arguments to spec function 'join'\n"
      "compilation terminated.\n",
      1 },
    { "missing linker script", no_setup, "a %Tnosuch.x b",
      "zaf: error: unable to locate default linker script 'nosuch.x' in "
      "the library search paths\n0:[a][b]\n",
      0 },
  };
  run_rows (rows);
}

// The name of every word, in a child, for the identity checks.
std::vector<std::string>
child_words (const std::function<void ()> &setup, const char *spec,
             std::string *err = nullptr)
{
  // The child writes one word per line and the parent splits at newlines again. Diagnostics and
  // command listings share standard error, so they come back as extra entries ahead of the words.
  forked_outcome o = run_forked ([&] {
    install_compiler_rules ();
    install_test_input ("src/foo.c");
    setup ();
    int r = expand_spec (spec, nullptr);
    for (unsigned i = 0; i < argument_buffer.length (); ++i)
      fprintf (stderr, "%s\n", argument_buffer[i]);
    // Files the child made are removed with it.
    remove_temporary_files ();
    // Ends the child at once, with 3 for a failed expansion, so that the status check below
    // reports it in the parent.
    _exit (r == 0 ? 0 : 3);
  });
  EXPECT_EQ (o.status, 0) << o.err;
  if (err)
    *err = o.err;
  std::vector<std::string> words;
  std::istringstream in (o.err);
  std::string line;
  while (std::getline (in, line))
    words.push_back (line);
  return words;
}

TEST (SpecInterpreter, TemporaryNameIdentities)
{
  // The positions matter below: w[0] and w[1] are `%g.s`, w[2] and w[3] are `%u.s`, w[4] is
  // `%U.s`, w[5] is `%g.i`, w[6] is `%U.x` and w[7] is the null device with a suffix.
  std::vector<std::string> w
    = child_words (no_setup, "%g.s %g.s %u.s %u.s %U.s %g.i %U.x %j.s");
  ASSERT_EQ (w.size (), 8u);
  EXPECT_EQ (w[0], w[1]) << "%g with one suffix is one file";
  EXPECT_NE (w[2], w[3]) << "every %u is a new file";
  EXPECT_EQ (w[4], w[3]) << "%U is the file of the last %u";
  EXPECT_NE (w[0], w[2]) << "%g and %u are distinct";
  EXPECT_NE (w[5], w[0]) << "another suffix, another file";
  EXPECT_NE (w[6], w[3]) << "%U of a new suffix makes one";
  EXPECT_EQ (w[7], "/dev/null.s");
  // Stops before w[7], which has been compared in full. The seven generated names must be absolute
  // paths.
  for (int i = 0; i < 7; ++i)
    {
      SCOPED_TRACE (i);
      EXPECT_EQ (w[i].compare (0, 1, "/"), 0);
    }
  EXPECT_EQ (w[0].substr (w[0].size () - 2), ".s");
  EXPECT_EQ (w[5].substr (w[5].size () - 2), ".i");
}

TEST (SpecInterpreter, TemporaryObjectSuffixAndCompareDebug)
{
  // With compare_debug at -1, ".gk" goes between the generated name and the suffix: `%g%O` ends in
  // the five characters .gk.o and `%g.s%O` in the seven of .gk.s.o.
  std::vector<std::string> w = child_words ([] { compare_debug = -1; },
                                            "%g%O %g.s%O");
  ASSERT_EQ (w.size (), 2u);
  EXPECT_EQ (w[0].substr (w[0].size () - 5), ".gk.o");
  EXPECT_EQ (w[1].substr (w[1].size () - 7), ".gk.s.o");
}

TEST (SpecInterpreter, PipesWithAndWithoutPipeOption)
{
  // With -pipe the two lines form one pipeline and the assembler reads
  // standard input.
  forked_outcome o = run_forked ([] {
    install_compiler_rules ();
    install_test_input ("src/foo.c");
    global_options.x_pipe = 1;
    // `%|.s` turns into "-" for the writer. `%m.s` and `%m%O` add no word for the reader, so "end"
    // directly follows "as".
    expand_and_show ("cc -o %|.s |\n as %m.s %m%O end");
  });
  EXPECT_EQ (o.status, 0);
  EXPECT_EQ (o.err, "0:[cc][-o][-][|][as][end]\n");

  // Without it the first line runs at its newline (here only listed) and
  // the two commands share one temporary file.
  std::string err;
  std::vector<std::string> w = child_words (
    [] {
      // Verbose output together with the dry run makes the newline print the first command instead
      // of starting cc.
      global_options.x_v = 1;
      dry_run_count = 1;
    },
    "cc -o %|.s |\n as %m.s", &err);
  // Two lines come from the listing, the options variable and the cc command, and two from
  // argument_buffer, "as" and its file. The last entry is therefore the name from `%m.s`, which
  // must equal the one `%|.s` put into the cc line.
  ASSERT_EQ (w.size (), 4u);
  std::string temp = w.back ();
  EXPECT_EQ (w[0], "COLLECT_ZAF_OPTIONS=");
  EXPECT_EQ (w[1], " cc -o " + listing_word (temp));
  EXPECT_EQ (w[2], "as");
}

// Where there is no input, %b is an error of a user spec file's text and
// stays a failed check in the built-in specs, which never use it there.
TEST (SpecInterpreter, BaseNameWithoutAnInput)
{
  // No input is installed here on purpose. With user_text set, the misuse is an ordinary error and
  // expand_spec returns -1.
  forked_outcome o = run_forked ([] {
    spec_state.user_text = true;
    fprintf (stderr, "result %d\n", expand_spec ("x %b y", nullptr));
  });
  EXPECT_EQ (o.status, 0);
  EXPECT_EQ (o.err, "zaf: error: spec escape '%b' used where there is no input file\n"
                    "result -1\n");
  // This child starts from the parent's state, where user_text was never set, so the same text now
  // fails the internal check and exits with 4.
  o = run_forked ([] { expand_spec ("x %b y", nullptr); });
  EXPECT_TRUE (WIFEXITED (o.status) && WEXITSTATUS (o.status) == 4);
  // Only the beginning is compared, because the source line number that follows changes whenever
  // zaf-spec.cc is edited.
  EXPECT_EQ (o.err.find ("zaf: internal compiler error: in name_escape, at zaf-spec.cc:"), 0u)
    << o.err;
}

TEST (SpecInterpreter, FailureRecordingOfW)
{
  forked_outcome o = run_forked ([] {
    install_test_input ("src/foo.c");
    output_switch ();
    // `%W{o*}` records the argument out/x.o for removal on failure. `%w%b.s` makes foo.s the
    // output, recorded for failure and in outfiles[0], and `%d%b.tmp` records foo.tmp for removal
    // at exit. The failure queue lists the newest entry first, so foo.s is printed before out/x.o.
    expand_spec ("%W{o*} %w%b.s %d%b.tmp", nullptr);
    for (temp_file *t = delete_on_failure_queue; t; t = t->next)
      fprintf (stderr, "failure %s\n", t->name);
    for (temp_file *t = delete_at_exit_queue; t; t = t->next)
      fprintf (stderr, "exit %s\n", t->name);
    fprintf (stderr, "outfile %s\n", outfiles[0]);
  });
  EXPECT_EQ (o.status, 0);
  EXPECT_EQ (o.err, "failure foo.s\nfailure out/x.o\nexit foo.tmp\n"
                    "outfile foo.s\n");
}

TEST (SpecInterpreter, SaveTempsNamesNeverOverwriteTheInput)
{
  scratch_dir dir;
  std::string input = dir.root + "/foo.i";
  // The file must exist on disk, since the second case below can only be recognised by comparing
  // files, not names.
  std::ofstream (input) << "x";
  forked_outcome o = run_forked ([&] {
    if (chdir (dir.root.c_str ()) != 0)
      _exit (9);
    // In this mode the names are built from the input's base in the current directory, hence plain
    // foo.s and foo.o, even for `%u`.
    save_temps_mode = 2;
    install_test_input ("foo.c");
    expand_and_show ("%g.s %u.o");
    // The built name would be the input: by its name, then through a
    // different spelling of the same file.
    install_test_input ("foo.i");
    int r = expand_spec ("%g.i", nullptr);
    // Both results are read from slot 0, so the first word is copied before the second expansion.
    std::string first = argument_buffer[0];
    // The built name becomes ./foo.i, which differs from the input's name as text but is the same
    // file.
    dump_directory = xstrdup ("./");
    install_test_input ("foo.i");
    r |= expand_spec ("%g.i", nullptr);
    std::string second = argument_buffer[0];
    // A leading '/' shows that a generated temporary name was used in place of the relative foo.i.
    // Both results have to be 1.
    fprintf (stderr, "%d %d %d\n", r, first[0] == '/', second[0] == '/');
    remove_temporary_files ();
  });
  EXPECT_EQ (o.status, 0);
  EXPECT_EQ (o.err, "0:[foo.s][foo.o]\n0 1 1\n");
}

TEST (SpecInterpreter, ResponseFileReadsBackIntoTheSameWords)
{
  forked_outcome o = run_forked ([] {
    install_test_input ("src/foo.c");
    // The argument of -o holds a blank, a double quote and a backslash, the characters that need
    // quoting in a response file. The empty argument of -L must come back as a word of its own.
    install_test_switches (
      { { "o", { "a b\"c\\d" }, true }, { "L", { "" }, true } });
    response_file_given = true;
    expand_spec ("x %@{o*&L*} y", nullptr);
    fprintf (stderr, "%u %s %s\n", argument_buffer.length (), argument_buffer[0],
             argument_buffer[2]);
    const char *at = argument_buffer[1];
    if (at[0] != '@')
      _exit (5);
    // Two entries, the program name and the @ word, followed by the null that ends an argument
    // vector.
    int argc = 2;
    char *argv_storage[] = { const_cast<char *> ("zaf"),
                             const_cast<char *> (at), nullptr };
    char **argv = argv_storage;
    expandargv (&argc, &argv);
    for (int i = 1; i < argc; ++i)
      fprintf (stderr, "[%s]", argv[i]);
    fprintf (stderr, "\n");
    // The files go only after expandargv has read the response file back.
    remove_temporary_files ();
  });
  EXPECT_EQ (o.status, 0);
  EXPECT_EQ (o.err, "3 x y\n[-o][a b\"c\\d][-L][]\n");
}

TEST (SpecInterpreter, ResponseFileErrors)
{
  forked_outcome o = run_forked ([] { close_response_file (); });
  EXPECT_EQ (WEXITSTATUS (o.status), 1);
  EXPECT_EQ (o.err, "zaf: fatal error: cannot close nonexistent response "
                    "file\ncompilation terminated.\n");

  o = run_forked ([] {
    install_test_input ("src/foo.c");
    inputs_combined = true;
    response_file_given = true;
    // With combined inputs `%i` needs a response file as well, and the one of the enclosing `%@{`
    // is still open, which is fatal.
    expand_spec ("%@{%:join(%i)}", nullptr);
  });
  EXPECT_EQ (WEXITSTATUS (o.status), 1);
  EXPECT_EQ (o.err, "zaf: fatal error: cannot open nested response file\n"
                    "compilation terminated.\n");
}

TEST (SpecInterpreter, SearchPathEscapes)
{
  scratch_dir dir;
  // The trailing slash belongs to the prefix, as file names are appended directly to it. `%D`
  // drops it again for -L, which is why d is one character shorter.
  std::string lib = dir.root + "/lib/";
  mkdir (lib.c_str (), 0755);
  std::ofstream (lib + "libx.a") << "x";
  std::ofstream (lib + "avr.x") << "x";
  forked_outcome o = run_forked ([&] {
    add_search_prefix (&startfile_prefixes, lib.c_str (), nullptr,
                       PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_OPTIONAL, false);
    exec_prefix_from_environment = "/e/";
    // A file that is not found keeps its plain name, so `%snone.a` gives none.a. `%Tavr.x` gives
    // two words, --script and the full path.
    expand_and_show ("%D %slibx.a %snone.a %Tavr.x %I");
  });
  EXPECT_EQ (o.status, 0);
  std::string d = lib.substr (0, lib.size () - 1);
  EXPECT_EQ (o.err, "0:[-L" + d + "][" + lib + "libx.a][none.a][--script]["
                      + lib + "avr.x][-iprefix][/e/]\n");
}

}  // namespace
