// The environment manager (its debug trace and restoring what it put) and
// the quoted texts of COLLECT_ZAF_OPTIONS and COLLECT_AS_OPTIONS, read back
// by a POSIX shell.

#include "env-manager.h"

#include "forked.h"
#include "opts.h"
#include "shell-words.h"
#include "zaf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// Cuts at the first equals sign only, so "COLLECT_AS_OPTIONS='-mmcu=avr5'" gives "'-mmcu=avr5'"
// with the later sign intact. Without any sign, find gives npos, npos + 1 wraps to 0 and the whole
// text comes back.
std::string
value_of (const char *assignment)
{
  std::string s = assignment;
  return s.substr (s.find ('=') + 1);
}

TEST (env_manager, restores_set_and_unset_variables)
{
  setenv ("ZAF_TEST_A", "old", 1);
  unsetenv ("ZAF_TEST_B");
  // The process-wide manager keeps its records reachable.
  env_manager &m = env;
  m.configure (true, false);
  // Two puts of one variable leave two values to undo; restore has to end at "old", the value
  // before the first put, and not at "first".
  m.xput ("ZAF_TEST_A=first");
  m.xput ("ZAF_TEST_A=second");
  m.xput ("ZAF_TEST_B=new");
  EXPECT_STREQ (getenv ("ZAF_TEST_A"), "second");
  EXPECT_STREQ (getenv ("ZAF_TEST_B"), "new");
  m.restore ();
  EXPECT_STREQ (getenv ("ZAF_TEST_A"), "old");
  // A variable that was unset before the put must be removed again, not left behind as an empty
  // string.
  EXPECT_EQ (getenv ("ZAF_TEST_B"), nullptr);
  // Restoring again changes nothing: the records are gone.
  setenv ("ZAF_TEST_A", "later", 1);
  m.restore ();
  EXPECT_STREQ (getenv ("ZAF_TEST_A"), "later");
  unsetenv ("ZAF_TEST_A");
  // The manager is shared by the whole process, so recording is switched off again for whatever
  // test runs next.
  m.configure (false, false);
}

TEST (env_manager, debug_mode_traces_every_operation)
{
  unsetenv ("ZAF_TEST_C");
  env_manager &m = env;
  m.configure (true, true);
  // Both streams are captured because the trace is split: getenv and xput report on standard
  // error, restore on standard output.
  testing::internal::CaptureStderr ();
  testing::internal::CaptureStdout ();
  EXPECT_EQ (m.getenv ("ZAF_TEST_C"), nullptr);
  m.xput ("ZAF_TEST_C=1");
  EXPECT_STREQ (m.getenv ("ZAF_TEST_C"), "1");
  m.restore ();
  m.configure (false, false);
  std::string out = testing::internal::GetCapturedStdout ();
  std::string err = testing::internal::GetCapturedStderr ();
  EXPECT_EQ (err, "env_manager::getenv (ZAF_TEST_C) -> (null)\n"
                  "env_manager::xput (ZAF_TEST_C=1)\n"
                  "saving old value: (null)\n"
                  "env_manager::getenv (ZAF_TEST_C) -> 1\n");
  EXPECT_EQ (out, "restoring saved key: ZAF_TEST_C value: (null)\n");
}

TEST (env_manager, verbose_shows_every_assignment)
{
  // The child keeps the changed verbose flag and the three variables away from the other tests.
  forked_outcome o = run_forked ([] {
    global_options.x_v = 1;
    env.xput ("ZAF_TEST_D=1");
    env.xput ("ZAF_TEST_E=a b");
    global_options.x_v = 0;
    env.xput ("ZAF_TEST_F=quiet");
  });
  EXPECT_EQ (o.err, "ZAF_TEST_D=1\nZAF_TEST_E=a b\n");
}

TEST (env_manager, checks_its_invariants)
{
  // The death test's statement runs in a child process, so neither the local manager nor the abort
  // touches this one.
  EXPECT_DEATH (
    {
      env_manager m;
      m.configure (true, false);
      m.xput ("NO_EQUALS_SIGN");
    },
    "internal compiler error: in xput");
  EXPECT_DEATH (
    {
      env_manager m;
      m.restore ();
    },
    "internal compiler error: in restore");
}

TEST (collect_variables, switches_with_quotes_and_blanks_read_back)
{
  const char *o_args[] = { "a b'c", nullptr };
  const char *d_args[] = { "it's", "", nullptr };
  // The texts carry no leading dash; the builder adds it, so "o" with its one argument becomes the
  // two words '-o' and 'a b'\''c'.
  switch_record switches[] = {
    { "mmcu=atmega8", nullptr, 0, 1, 0, 0 },
    { "o", o_args, 0, 1, 0, 0 },
    { "D'q'=\"$x\"", d_args, SWITCH_LIVE, 1, 1, 0 },
  };
  // A count of 2 leaves out the third switch. Within single quotes a shell has no escape, so the
  // inner quote closes the string, adds \' and opens it again.
  char *text = collect_switches_text (switches, 2, nullptr);
  EXPECT_STREQ (text,
                "COLLECT_ZAF_OPTIONS='-mmcu=atmega8' '-o' 'a b'\\''c'");
  free (text);

  text = collect_switches_text (switches, 3, "out dir/x'-");
  EXPECT_EQ (shell_words (value_of (text)),
             (std::vector<std::string>{ "-mmcu=atmega8", "-o", "a b'c",
                                        "-D'q'=\"$x\"", "it's", "", "-dumpdir",
                                        "out dir/x'-" }));
  free (text);
}

// The blank between switches is written even when the switch after it is dropped. With all four, b
// leaves a second blank between '-a' and '-c', and d leaves one at the end.
// SWITCH_KEEP_FOR_COLLECT keeps c despite SWITCH_IGNORE.
TEST (collect_variables, ignored_switches_leave_their_blank)
{
  switch_record switches[] = {
    { "a", nullptr, 0, 1, 0, 0 },
    { "b", nullptr, SWITCH_IGNORE, 1, 0, 0 },
    { "c", nullptr, SWITCH_IGNORE | SWITCH_KEEP_FOR_COLLECT, 1, 0, 0 },
    { "d", nullptr, SWITCH_IGNORE_PERMANENTLY | SWITCH_IGNORE, 1, 0, 0 },
  };
  struct row
  {
    int count;
    const char *dump;
    const char *expected;
  };
  const row rows[] = {
    { 4, nullptr, "COLLECT_ZAF_OPTIONS='-a'  '-c' " },
    { 2, nullptr, "COLLECT_ZAF_OPTIONS='-a' " },
    { 0, nullptr, "COLLECT_ZAF_OPTIONS=" },
    { 0, "d/", "COLLECT_ZAF_OPTIONS='-dumpdir' 'd/'" },
    { 1, "d/", "COLLECT_ZAF_OPTIONS='-a' '-dumpdir' 'd/'" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.expected);
      char *text = collect_switches_text (switches, r.count, r.dump);
      EXPECT_STREQ (text, r.expected);
      free (text);
    }
}

TEST (collect_variables, assembler_options_escape_quotes)
{
  // The array has no null terminator, so the count passed below sets its end. The empty option
  // must survive as '' or the shell would read back three words instead of four.
  const char *options[] = { "-mmcu=avr5", "--defsym=x='1 2'", "", "a\"b\\" };
  char *text = collect_quoted_options_text ("COLLECT_AS_OPTIONS", options, 4);
  EXPECT_STREQ (text, "COLLECT_AS_OPTIONS='-mmcu=avr5' "
                      "'--defsym=x='\\''1 2'\\''' '' 'a\"b\\'");
  EXPECT_EQ (shell_words (value_of (text)),
             (std::vector<std::string>{ "-mmcu=avr5", "--defsym=x='1 2'", "",
                                        "a\"b\\" }));
  free (text);
  text = collect_quoted_options_text ("COLLECT_AS_OPTIONS", options, 0);
  EXPECT_STREQ (text, "COLLECT_AS_OPTIONS=");
  free (text);
}

TEST (collect_variables, put_from_the_switch_table)
{
  switch_record switches[] = { { "O2", nullptr, 0, 1, 0, 0 },
                               { nullptr, nullptr, 0, 0, 0, 0 } };
  switch_table = switches;
  switch_count = 1;
  put_collect_options_variable ();
  EXPECT_STREQ (getenv ("COLLECT_ZAF_OPTIONS"), "'-O2'");
  // The table lives on this function's stack, so the global pointer must be cleared before
  // returning.
  switch_table = nullptr;
  switch_count = 0;
  unsetenv ("COLLECT_ZAF_OPTIONS");
}

} // namespace
