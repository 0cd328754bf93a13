// process_command over decoded sample command lines: the switch and input
// tables, the language hook's effect, -x, the output-name checks and the
// unknown and foreign options.  Each run is a fresh child process.

#include "zaf.h"

#include "forked.h"
#include "search-path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// Decodes WORDS as the driver's command line and runs process_command,
// then prints the tables to standard output.
void
process_and_show (std::vector<const char *> words)
{
  // The obstack is set up only if nothing has begun it yet in this process.
  if (!xobstack_begun (&opts_obstack))
    init_opts_obstack ();
  // These variables could alter the prefixes or the switches, so values from the caller's
  // environment are removed first.
  unsetenv ("ZAF_EXEC_PREFIX");
  unsetenv ("COMPILER_PATH");
  unsetenv ("ZAF_COMPARE_DEBUG");
  // The program name decides the execution prefix. The directory does not exist, so no installed
  // files can affect the result.
  words.insert (words.begin (), "/nowhere/bin/zaf");
  words.push_back (nullptr);
  cl_decoded_option *decoded;
  unsigned int count;
  // The closing null is left out of the count: for -c x.c the vector holds four entries and three
  // are passed.
  decode_cmdline_options_to_array (words.size () - 1, words.data (),
                                   OPTCLASS_DRIVER, &decoded, &count);
  process_command (count, decoded);
  for (int i = 0; i < switch_count; ++i)
    {
      printf ("-%s", switch_table[i].text);
      if (switch_table[i].arguments)
        for (const char **a = switch_table[i].arguments; *a; ++a)
          printf (" %s", *a);
      printf ("%s%s\n", switch_table[i].validated ? " [v]" : "",
              switch_table[i].known ? "" : " [unknown]");
    }
  for (int i = 0; i < n_infiles; ++i)
    printf ("input %s %s\n", input_files[i].name,
            input_files[i].language ? input_files[i].language : "-");
  printf ("output %s, stop %d\n", output_file ? output_file : "-",
          stop_before_link);
  // Both tables must end with an entry that has no text or name, just past the counted ones. If
  // one does not, the extra line breaks the comparison with the expected output.
  if (switch_table[switch_count].text || input_files[n_infiles].name)
    printf ("tables not ended\n");
}

// One command line without the program name, and what the child must print and return. When
// process_command ends with a fatal error, out is empty because the tables are printed after it.
struct row
{
  const char *name;
  std::vector<const char *> words;
  std::string out;
  std::string err;
  int status;
};

// The expected texts include what the language hook adds: -o a.out when no output is named, also
// under -c, and a -lc that follows the other inputs, even a -lm given last.
TEST (process_command, sample_command_lines)
{
  const std::vector<row> rows = {
    { "compile one file",
      { "-mmcu=atmega8", "-O2", "-c", "x.c", "-o", "x.o" },
      "-mmcu=atmega8\n-O2\n-c\n-o x.o\n"
      "input x.c -\noutput x.o, stop 1\n",
      "", 0 },
    { "the hook's -o a.out and -lc last",
      { "x.c", "-lc", "-lm" },
      "-o a.out\ninput x.c -\ninput -lm *\ninput -lc *\noutput a.out, stop 0\n",
      "", 0 },
    { "-x applies to the inputs after it",
      { "a", "-x", "c", "b", "-x", "none", "c.s" },
      "-o a.out\ninput a -\ninput b c\ninput c.s -\noutput a.out, stop 0\n",
      "", 0 },
    { "-x after the last input",
      { "-c", "x.c", "-x", "assembler" },
      "-c\n-o a.out\ninput x.c -\noutput a.out, stop 1\n",
      "zaf: warning: '-x assembler' after last input file has no effect\n", 0 },
    { "validated driver options and unknown ones",
      { "-pipe", "-save-temps", "-frobnicate", "-Wno-frob", "-S", "x.c" },
      "-pipe [v]\n-save-temps [v]\n-frobnicate [unknown]\n-Wno-frob\n-S\n"
      "-o a.out\ninput x.c -\noutput a.out, stop 1\n",
      "zaf: warning: '-pipe' ignored because '-save-temps' specified\n", 0 },
    { "linker options keep their places among the inputs",
      { "a.o", "-Wl,-Map,m", "-Xlinker", "--gc", "b.o" },
      "-o a.out\ninput a.o -\ninput -Map *\ninput m *\ninput --gc *\n"
      "input b.o -\noutput a.out, stop 0\n",
      "", 0 },
    { "only help",
      { "--help" },
      "--help\n-o a.out\ninput help-dummy c\noutput a.out, stop 0\n", "", 0 },
    { "output names an input", { "-c", "x.c", "-o", "x.c" }, "",
      "zaf: fatal error: input file 'x.c' is the same as output file\n"
      "compilation terminated.\n",
      1 },
    { "empty output", { "x.c", "-o", "" }, "",
      "zaf: fatal error: output filename may not be empty\n"
      "compilation terminated.\n",
      1 },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      forked_outcome o = run_forked ([&] {
        // The sample inputs are named relative to this directory. A failed chdir exits with 2,
        // which no row expects, so it cannot pass for a result.
        if (chdir (ZAF_FIXTURES "/driver") != 0)
          _exit (2);
        process_and_show (r.words);
      });
      EXPECT_EQ (o.out, r.out);
      EXPECT_EQ (o.err, r.err);
      EXPECT_TRUE (WIFEXITED (o.status));
      EXPECT_EQ (WEXITSTATUS (o.status), r.status);
    }
}

// Checks the same prefix in two forms: the environment gets the path with its "..", the search
// list gets it folded.
TEST (process_command, derives_and_puts_the_execution_prefix)
{
  forked_outcome o = run_forked ([] {
    process_and_show ({ "-c", "x.c" });
    // process_and_show unset this variable before the run, so the value printed was put there by
    // process_command.
    printf ("%s\n", getenv ("ZAF_EXEC_PREFIX"));
    printf ("%s\n", exec_prefixes.first->prefix);
  });
  EXPECT_EQ (o.out, "-c\n-o a.out\ninput x.c -\noutput a.out, stop 1\n"
                    "/nowhere/bin/../lib/zaf/\n"
                    // Folded: /nowhere/bin does not exist.
                    "/nowhere/lib/zaf/\n");
}

} // namespace

namespace
{

TEST (process_command, from_the_driver_object)
{
  forked_outcome o = run_forked ([] {
    unsetenv ("ZAF_EXEC_PREFIX");
    // The null ends the array but is not counted in the 4 passed to decode_argv.
    const char *argv[] = { "/nowhere/bin/zaf", "-c", "x.c", "-O2", nullptr };
    driver d (false, false);
    d.decode_argv (4, argv);
    // The program name takes index 0 of the decoded options, so -O2, the third word after it, is
    // at index 3.
    printf ("%u %s|", d.decoded_option_count (),
            d.decoded_options ()[3].typed_text);
    process_command (d.decoded_option_count (), d.decoded_options ());
    // The hook's copy has the extra -o; the driver keeps its own array.
    printf ("%u %d %s", d.decoded_option_count (), switch_count,
            switch_table[2].text);
  });
  // The driver reports 4 options before and after the run. The switch table has 3, since the
  // program name and x.c are not switches: c, O2 and the added o, which is at index 2.
  EXPECT_EQ (o.out, "4 -O2|4 3 o");
  EXPECT_EQ (o.err, "");
}

} // namespace

namespace
{

// Runs the report straight after process_command, which leaves as validated only what the option
// handler itself accepted.
TEST (process_command, unrecognized_options_with_hints)
{
  forked_outcome o = run_forked ([] {
    unsetenv ("ZAF_EXEC_PREFIX");
    const char *argv[] = { "/nowhere/bin/zaf", "-pipe", "-fdiagnostics-colour=always",
                           "-qqqqqqqq", "x.c", nullptr };
    driver d (false, false);
    d.decode_argv (5, argv);
    process_command (d.decoded_option_count (), d.decoded_options ());
    // No spec has run yet, so every unvalidated switch is reported.
    d.handle_unrecognized_options ();
  });
  // -pipe is missing here because it was validated on handling, and x.c because it is an input.
  // The misspelt colour option is close enough for a hint, -qqqqqqqq is not, and the last line is
  // the -o that the hook added.
  EXPECT_EQ (o.err, "zaf: error: unrecognized command-line option "
                    "'-fdiagnostics-colour=always'; did you mean "
                    "'-fdiagnostics-color=always'?\n"
                    "zaf: error: unrecognized command-line option '-qqqqqqqq'\n"
                    "zaf: error: unrecognized command-line option '-o'\n");
}

} // namespace
