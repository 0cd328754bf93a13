// Command processing: the switch and input tables, the output-name checks,
// the dump and auxiliary names for a table of command lines, the -x
// warning and ZAF_COMPARE_DEBUG.

#include "zaf.h"

#include "command-state.h"
#include "forked.h"
#include "opts.h"
#include "scratch-dir.h"
#include "temp-files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace
{

// Exercises the steps of command processing one at a time, by setting the driver's global state,
// calling one step and checking the globals, the output or the exit status. The command_test
// fixture resets that state around each test, and loops that need a fresh state for every row
// reset it themselves. Steps that may end the process, print, or change signals or mounts run in a
// forked child. A child's changes to memory vanish with it, but files it removes are gone for
// later children too.
char *
dup_or_null (const char *s)
{
  return s ? strdup (s) : nullptr;
}

// Gives a null pointer a visible form, so that expected and actual names can be compared as
// strings and a failure can print both.
std::string
text_or_null (const char *s)
{
  return s ? s : "(null)";
}

// Resets before the test as well as after it, so the outcome does not depend on what ran earlier
// in the same process.
struct command_test : ::testing::Test
{
  void SetUp () override { reset_command_state (); }
  void TearDown () override { reset_command_state (); }
};

TEST_F (command_test, switch_and_input_tables_grow)
{
  const char *args[] = { "a b", "c" };
  // After the text, the count and the arguments come the validated flag and then the known flag:
  // this call gives a known, unvalidated switch, and the next one the reverse.
  record_switch ("-o", 1, args, false, true);
  record_switch ("-Xlinker-like", 2, args, true, false);
  // 2 + 40 makes 42 switches in a table of 64 entries. The checks on entries 0 and 1 afterwards
  // show that growing the table kept the earlier records.
  for (int i = 0; i < 40; ++i)
    record_switch ("-O2", 0, nullptr, false, true);
  ASSERT_EQ (switch_count, 42);
  EXPECT_EQ (switch_table_size, 64);
  // The leading '-' is not stored.
  EXPECT_STREQ (switch_table[0].text, "o");
  ASSERT_NE (switch_table[0].arguments, nullptr);
  EXPECT_STREQ (switch_table[0].arguments[0], "a b");
  // Argument vectors end in null, while a switch without arguments has no vector at all, as entry
  // 41 shows.
  EXPECT_EQ (switch_table[0].arguments[1], nullptr);
  EXPECT_TRUE (switch_table[0].known);
  EXPECT_FALSE (switch_table[0].validated);
  EXPECT_STREQ (switch_table[1].arguments[1], "c");
  EXPECT_TRUE (switch_table[1].validated);
  EXPECT_EQ (switch_table[41].arguments, nullptr);
  EXPECT_EQ (switch_table[41].condition, 0);

  // Odd entries get the language "*", even ones none. The 17 inputs end up in a table of 32.
  for (int i = 0; i < 17; ++i)
    append_input_file ("x.c", i % 2 ? "*" : nullptr);
  EXPECT_EQ (n_infiles, 17);
  EXPECT_EQ (input_files_size, 32);
  EXPECT_STREQ (input_files[1].language, "*");
  // Entry 16 is the newest one; its compiler and compiled fields must be set even in the part of
  // the table gained by growing.
  EXPECT_EQ (input_files[16].compiler, nullptr);
  EXPECT_EQ (input_files[16].compiled, 0);
}

// In a child in a directory holding the folders m1 and m2: they become
// two fresh file systems, in a user and mount namespace that goes with the
// child, as `unshare -rm` makes one, and m1/x.c and m2/x.o are made in
// them.  Empty when the two files share an inode number, else why not.
std::string
two_files_of_one_number ()
{
  // Read before unshare: in a new user namespace without a mapping, getuid and getgid no longer
  // return the caller's ids.
  uid_t uid = getuid ();
  gid_t gid = getgid ();
  // Succeeds only if a single write takes the whole text, because the kernel accepts an id map in
  // one write and does not let it be continued.
  auto write_text = [] (const char *file, const std::string &text) {
    int fd = open (file, O_WRONLY | O_CLOEXEC);
    bool ok = fd >= 0 && write (fd, text.data (), text.size ()) == (ssize_t) text.size ();
    if (fd >= 0)
      close (fd);
    return ok;
  };
  const char *refused = "user and mount namespaces are refused (no tmpfs can be mounted in "
                        "one, as unshare -rm does)";
  // The order is fixed. An unprivileged process must deny setgroups before it may write gid_map,
  // and the maps make it root in the namespace, which the mounts need. The root is then made
  // private so that the two tmpfs mounts do not spread to other namespaces. The first failing step
  // ends the chain.
  if (unshare (CLONE_NEWUSER | CLONE_NEWNS) != 0
      || !write_text ("/proc/self/setgroups", "deny")
      || !write_text ("/proc/self/uid_map", "0 " + std::to_string (uid) + " 1\n")
      || !write_text ("/proc/self/gid_map", "0 " + std::to_string (gid) + " 1\n")
      || mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
      || mount ("none", "m1", "tmpfs", 0, nullptr) != 0
      || mount ("none", "m2", "tmpfs", 0, nullptr) != 0)
    return refused;
  struct stat a, b;
  // Each file is the first one made in its new file system, which is what gives the two a chance
  // of the same inode number.
  for (const char *name : { "m1/x.c", "m2/x.o" })
    {
      int fd = open (name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0)
        return std::string (name) + " cannot be made";
      close (fd);
    }
  // Without two different devices an equal inode number would prove nothing.
  if (stat ("m1/x.c", &a) != 0 || stat ("m2/x.o", &b) != 0 || a.st_dev == b.st_dev)
    return "m1 and m2 are not two file systems";
  if (a.st_ino != b.st_ino)
    return "the first files of two fresh tmpfs file systems have inode numbers of "
           "their own here";
  return "";
}

TEST_F (command_test, output_name_checks)
{
  struct row
  {
    const char *output;
    std::vector<std::pair<const char *, const char *>> inputs;
    // Empty means that the check accepts the names and the child exits with 0; otherwise 1 is
    // expected.
    std::string err;
    // The input and the output are files of two file systems of one
    // inode number (two_files_of_one_number).
    bool apart = false;
  };
  // In the second row the output ./x.c is the second input x.c under another spelling, so the
  // match is found by file and not by name. The message quotes the output's spelling.
  const std::vector<row> rows = {
    { "x.c", { { "x.c", nullptr } },
      "zaf: fatal error: input file 'x.c' is the same as output file\n"
      "compilation terminated.\n" },
    { "./x.c", { { "y.c", "c" }, { "x.c", "c" } },
      "zaf: fatal error: input file './x.c' is the same as output file\n"
      "compilation terminated.\n" },
    { "", { { "x.c", nullptr } },
      "zaf: fatal error: output filename may not be empty\n"
      "compilation terminated.\n" },
    // Linker inputs, "-" and /dev/null never clash.
    { "-lm", { { "-lm", "*" } }, "" },
    { "-", { { "-", nullptr } }, "" },
    { "/dev/null", { { "/dev/null", nullptr } }, "" },
    { "x.o", { { "x.c", nullptr } }, "" },
    // One inode number is not one file on another device.
    { "m2/x.o", { { "m1/x.c", nullptr } }, "", true },
  };
  scratch_dir dir;
  // x.c and y.c must really exist for the comparison by file; m1 and m2 serve as mount points.
  dir.make_file ("x.c");
  dir.make_file ("y.c");
  dir.make_dirs ("m1");
  dir.make_dirs ("m2");
  // Keeps the reason until the loop is over, because GTEST_SKIP returns from the test and would
  // cut off rows still to come.
  std::string skipped;
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.output);
      forked_outcome o = run_forked ([&] {
        if (chdir (dir.root.c_str ()) != 0)
          _exit (2);
        if (r.apart)
          {
            // Has to follow the chdir, since m1 and m2 are relative names.
            std::string why = two_files_of_one_number ();
            if (!why.empty ())
              {
                fputs (why.c_str (), stderr);
                // 120 lies apart from the statuses 0 and 1 that a checked row can give, so the
                // parent can tell a missing precondition from a result.
                _exit (120);
              }
          }
        for (const auto &in : r.inputs)
          append_input_file (in.first, in.second);
        output_file = r.output;
        check_output_file ();
      });
      if (WIFEXITED (o.status) && WEXITSTATUS (o.status) == 120)
        {
          skipped = o.err;
          continue;
        }
      EXPECT_EQ (o.err, r.err);
      EXPECT_TRUE (WIFEXITED (o.status));
      EXPECT_EQ (WEXITSTATUS (o.status), r.err.empty () ? 0 : 1);
    }
  // The other rows have run.
  if (!skipped.empty ())
    GTEST_SKIP () << skipped;
}

TEST_F (command_test, dump_and_auxiliary_names)
{
  // The first fields are the state that option parsing would leave; the expect fields are what
  // settle_dump_names has to make of it.
  struct row
  {
    const char *name;
    const char *output;
    const char *dumpdir;
    const char *dumpbase;
    const char *dumpbase_ext;
    int save_temps;
    bool overrides;
    // True in the rows with -c. These name a single object, where the others name a linked
    // program.
    bool stop;
    std::vector<std::pair<const char *, const char *>> inputs;
    const char *expect_dumpdir;
    // Whether the '-' at the end of the dump directory was added by settle_dump_names. With
    // "prog-" it was; "bin/" and "d/" end as they stand.
    bool expect_dash;
    const char *expect_output_base;
    const char *expect_dumpbase;
    const char *expect_ext;
  };
  const std::vector<std::pair<const char *, const char *>> one = { { "x.c", nullptr } };
  const std::vector<std::pair<const char *, const char *>> two
    = { { "x.c", nullptr }, { "y.c", "c" } };
  // When linking, x.c with -o prog gets the prefix "prog-". With -o bin/x.exe the program's base
  // equals the input's, so the result is directory bin/ and base x without a dash. The endings
  // .exe and .out are dropped, but prog.elf keeps its own. A dump base foo.c with extension .c and
  // two inputs loses the extension and becomes the prefix "o/foo-", while with one input it stays
  // the dump base.
  const std::vector<row> rows = {
    { "link, no -o", nullptr, nullptr, nullptr, nullptr, 0, false, false, one,
      "a-", true, nullptr, nullptr, nullptr },
    { "link a.c, no -o", nullptr, nullptr, nullptr, nullptr, 0, false, false,
      { { "a.c", nullptr } }, nullptr, false, "a", nullptr, nullptr },
    { "-o prog x.c", "prog", nullptr, nullptr, nullptr, 0, false, false, one,
      "prog-", true, nullptr, nullptr, nullptr },
    { "-save-temps -o out/prog x.c y.c", "out/prog", nullptr, nullptr, nullptr,
      2, false, false, two, "out/prog-", true, nullptr, nullptr, nullptr },
    { "-o a.out x.c", "a.out", nullptr, nullptr, nullptr, 0, false, false, one,
      "a-", true, nullptr, nullptr, nullptr },
    { "-o bin/x.exe x.c", "bin/x.exe", nullptr, nullptr, nullptr, 0, false,
      false, one, "bin/", false, "x", nullptr, nullptr },
    { "-o prog.elf x.c", "prog.elf", nullptr, nullptr, nullptr, 0, false, false,
      one, "prog.elf-", true, nullptr, nullptr, nullptr },
    { "-o - x.c", "-", nullptr, nullptr, nullptr, 0, false, false, one, "a-",
      true, nullptr, nullptr, nullptr },
    { "-o x x.c -lm", "x", nullptr, nullptr, nullptr, 0, false, false,
      { { "x.c", nullptr }, { "-lm", "*" } }, nullptr, false, "x", nullptr,
      nullptr },
    { "-dumpbase-ext .out -o prog.out x.c", "prog.out", nullptr, nullptr,
      ".out", 0, false, false, one, "prog-", true, nullptr, nullptr, nullptr },
    { "-c -o obj/x.o x.c", "obj/x.o", nullptr, nullptr, nullptr, 0, false, true,
      one, "obj/", false, "x", nullptr, nullptr },
    { "-c x.c with the hook's a.out", "a.out", nullptr, nullptr, nullptr, 0,
      false, true, one, nullptr, false, "a", nullptr, nullptr },
    { "-c x.c -o -", "-", nullptr, nullptr, nullptr, 0, false, true, one,
      nullptr, false, nullptr, nullptr, nullptr },
    { "-save-temps=cwd -c -o out/x.o x.c", "out/x.o", nullptr, nullptr, nullptr,
      1, true, true, one, nullptr, false, "x", nullptr, nullptr },
    { "-dumpdir d/ -c -o o/x.o x.c", "o/x.o", "d/", nullptr, nullptr, 0, false,
      true, one, "d/", false, "x", nullptr, nullptr },
    { "-dumpdir d/ -save-temps=obj -c -o o/x.o x.c", "o/x.o", "d/", nullptr,
      nullptr, 3, true, true, one, "o/", false, "x", nullptr, nullptr },
    { "-dumpdir d/ -save-temps=obj, no -o", nullptr, "d/", nullptr, nullptr, 3,
      true, true, one, nullptr, false, nullptr, nullptr, nullptr },
    { "-dumpbase foo.c -dumpbase-ext .c -c -o o/x.o x.c y.c", "o/x.o", nullptr,
      "foo.c", ".c", 0, false, true, two, "o/foo-", true, nullptr, nullptr,
      nullptr },
    { "-dumpbase foo.c -dumpbase-ext .c -c x.c", nullptr, nullptr, "foo.c", ".c",
      0, false, true, one, nullptr, false, "foo", "foo.c", ".c" },
    { "-dumpbase foo -dumpbase-ext .c -c x.c", nullptr, nullptr, "foo", ".c", 0,
      false, true, one, nullptr, false, "foo", "foo", nullptr },
    { "-dumpdir d/ -dumpbase dir/foo -c x.c", nullptr, "d/", "dir/foo", nullptr,
      0, false, true, one, nullptr, false, "dir/foo", "dir/foo", nullptr },
    { "-dumpbase foo x.c (linking)", nullptr, nullptr, "foo", nullptr, 0, false,
      false, one, "foo-", true, nullptr, nullptr, nullptr },
    { "-dumpdir d/ -dumpbase foo x.c (linking)", nullptr, "d/", "foo", nullptr,
      0, false, false, one, "d/", false, "foo", "foo", nullptr },
    { "-dumpbase '' -dumpbase-ext .c -o prog x.c", "prog", nullptr, "", ".c", 0,
      false, false, one, nullptr, false, "prog", "", nullptr },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      // The fixture resets once per test, but all rows share this one process.
      reset_command_state ();
      output_file = r.output;
      // dup_or_null keeps null apart from an empty string, which matters for the dump base: the
      // last row gives -dumpbase '' and still expects an empty base, not null.
      given_dump_directory = dup_or_null (r.dumpdir);
      given_dump_base = dup_or_null (r.dumpbase);
      given_dump_base_extension = dup_or_null (r.dumpbase_ext);
      save_temps_mode = r.save_temps;
      save_temps_overrides_dump_directory = r.overrides;
      stop_before_link = r.stop;
      for (const auto &in : r.inputs)
        append_input_file (in.first, in.second);
      // The inputs have to be in place by now, because their number and names take part in the
      // decision.
      settle_dump_names ();
      EXPECT_EQ (text_or_null (dump_directory), text_or_null (r.expect_dumpdir));
      EXPECT_EQ (dump_directory_dash_added, r.expect_dash);
      // The stored lengths are separate globals and must follow every change of the names, with 0
      // for null.
      EXPECT_EQ (dump_directory_length,
                 r.expect_dumpdir ? strlen (r.expect_dumpdir) : 0);
      EXPECT_EQ (text_or_null (output_base), text_or_null (r.expect_output_base));
      EXPECT_EQ (output_base_length,
                 r.expect_output_base ? strlen (r.expect_output_base) : 0);
      EXPECT_EQ (text_or_null (dump_base), text_or_null (r.expect_dumpbase));
      EXPECT_EQ (text_or_null (dump_base_extension), text_or_null (r.expect_ext));
      // Whatever non-zero mode was given, 1, 2 or 3, ends as 2, because by then the choice of
      // directory is already part of the names.
      EXPECT_EQ (save_temps_mode, r.save_temps ? 2 : 0);
    }
}

TEST_F (command_test, wpa_keeps_lto_inputs_out_of_the_count)
{
  static char empty[] = "";
  global_options.x_fwpa = empty;
  // The "lto" input is left out of the count, so y.c is treated as the only one. Its base equals
  // the output y, which gives the output base y and no dump directory, just like the "-o x x.c
  // -lm" row above.
  append_input_file ("x.o", "lto");
  append_input_file ("y.c", nullptr);
  output_file = "y";
  settle_dump_names ();
  EXPECT_EQ (text_or_null (output_base), "y");
  EXPECT_EQ (dump_directory, nullptr);
}

TEST_F (command_test, x_after_the_last_input_warns)
{
  forked_outcome o = run_forked ([] {
    append_input_file ("x.c", nullptr);
    current_language = "c";
    // Holds the number of inputs at the time of the -x. It still equals the real count of 1, so
    // nothing came after the option and the warning is due; the next append makes it 2.
    language_input_count = 1;
    warn_unused_language ();
    // An input after the -x: no warning.
    append_input_file ("y", "c");
    warn_unused_language ();
  });
  EXPECT_EQ (o.err, "zaf: warning: '-x c' after last input file has no effect\n");
}

TEST_F (command_test, compare_debug_from_the_environment)
{
  struct row
  {
    const char *value;
    int before;
    int compare;
    const char *opt;
  };
  // An empty value or "0" leaves the mode at 0. A value that starts with '-' is taken as the
  // options themselves and gives 2; other values give 3 with -gtoggle. If the command line has
  // decided already, 1 stays 1 and -1 becomes 0, and the variable's value is not used.
  const row rows[] = {
    { nullptr, 0, 0, nullptr }, { "", 0, 0, nullptr },
    { "0", 0, 0, nullptr },     { "1", 0, 3, "-gtoggle" },
    { "yes", 0, 3, "-gtoggle" }, { "-O1 -g0", 0, 2, "-O1 -g0" },
    // An option decided already; an empty -fcompare-debug= turns it off.
    { "1", 1, 1, nullptr },     { "1", -1, 0, nullptr },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (text_or_null (r.value) + " " + std::to_string (r.before));
      // A null value means the variable is absent, which is a different case from being set to an
      // empty string.
      if (r.value)
        setenv ("ZAF_COMPARE_DEBUG", r.value, 1);
      else
        unsetenv ("ZAF_COMPARE_DEBUG");
      compare_debug = r.before;
      compare_debug_opt = nullptr;
      read_compare_debug_environment ();
      EXPECT_EQ (compare_debug, r.compare);
      EXPECT_EQ (text_or_null (compare_debug_opt), text_or_null (r.opt));
    }
  // The environment belongs to the test process itself, so the variable must not remain for tests
  // that follow.
  unsetenv ("ZAF_COMPARE_DEBUG");
}

} // namespace

namespace
{

TEST_F (command_test, exit_status)
{
  struct row
  {
    const char *name;
    bool error;
    int signals;
    bool pass_exit_codes;
    int highest;
    int status;
  };
  // Signal failures are looked at first and give 2, even with an error and a child status of 5.
  // After that an error gives 1, or the highest child status under -pass-exit-codes. The first row
  // shows that a highest status of 1 alone is no failure.
  const row rows[] = {
    { "success", false, 0, false, 1, 0 },
    { "an error", true, 0, false, 5, 1 },
    { "-pass-exit-codes", true, 0, true, 5, 5 },
    { "-pass-exit-codes without a failed child", true, 0, true, 1, 1 },
    { "SIGPIPE comes first", true, 1, true, 5, 2 },
    { "SIGPIPE alone", false, 2, false, 1, 2 },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      forked_outcome o = run_forked ([&] {
        // Calls the real error function, so the exit code comes from the diagnostic count and not
        // from a flag set by hand.
        if (r.error)
          error ("e");
        signal_failures = r.signals;
        global_options.x_pass_exit_codes = r.pass_exit_codes;
        highest_child_status = r.highest;
        driver d (false, false);
        exit (d.get_exit_code ());
      });
      ASSERT_TRUE (WIFEXITED (o.status));
      EXPECT_EQ (WEXITSTATUS (o.status), r.status);
    }
}

TEST_F (command_test, final_actions_remove_files_and_close_help)
{
  scratch_dir dir;
  dir.make_file ("tmp.s");
  dir.make_file ("out.o");
  std::string tmp = dir.at ("tmp.s"), out = dir.at ("out.o");
  forked_outcome o = run_forked ([&] {
    // The first number asks for removal at exit and the second for removal on failure, so tmp.s
    // goes in any case and out.o only after an error.
    record_temp_file (tmp.c_str (), 1, 0);
    record_temp_file (out.c_str (), 0, 1);
    help_requested = 1;
    driver d (false, false);
    d.final_actions ();
  });
  EXPECT_EQ (o.out, "\nFor bug reporting instructions, please see:\n"
                    ZAF_BUG_REPORT_URL "\n");
  EXPECT_FALSE (dir.exists ("tmp.s"));
  // Without an error the outputs stay.
  EXPECT_TRUE (dir.exists ("out.o"));

  // out.o outlived the first child, so it can be used again. help_requested was set only in that
  // child's memory, which is why this one prints nothing on standard output.
  o = run_forked ([&] {
    record_temp_file (out.c_str (), 0, 1);
    error ("failed");
    driver d (false, false);
    d.final_actions ();
  });
  EXPECT_FALSE (dir.exists ("out.o"));
  EXPECT_EQ (o.out, "");
}

TEST_F (command_test, global_initializations)
{
  scratch_dir dir;
  dir.make_file ("tmp.s");
  std::string tmp = dir.at ("tmp.s");
  forked_outcome o = run_forked ([&] {
    // An inherited SIG_IGN for SIGINT must be kept, so that a driver started with interrupts
    // ignored goes on ignoring them.
    signal (SIGINT, SIG_IGN);
    // SIGCHLD is the opposite case: it must go back to the default, because while it is ignored
    // the system reaps children itself and wait cannot deliver their status.
    signal (SIGCHLD, SIG_IGN);
    driver d (false, false);
    d.global_initializations ();
    // The same structure serves for three queries. Each prints 1 when the handler is the expected
    // one, which makes "111".
    struct sigaction sa;
    sigaction (SIGINT, nullptr, &sa);
    fprintf (stdout, "%d", sa.sa_handler == SIG_IGN);
    sigaction (SIGHUP, nullptr, &sa);
    fprintf (stdout, "%d", sa.sa_handler == on_fatal_signal);
    sigaction (SIGCHLD, nullptr, &sa);
    fprintf (stdout, "%d", sa.sa_handler == SIG_DFL);
    record_temp_file (tmp.c_str (), 1, 0);
    // The at-exit registration removes what is still recorded.
    exit (0);
  }, false);
  EXPECT_EQ (o.out, "111");
  EXPECT_EQ (o.err, "");
  EXPECT_FALSE (dir.exists ("tmp.s"));
}

TEST_F (command_test, collect_as_options_only_with_assembler_options)
{
  forked_outcome o = run_forked ([] {
    // Called before there is an assembler option, so the variable must not appear at all, not even
    // empty.
    put_collect_as_options_variable ();
    fprintf (stdout, "%s|", getenv ("COLLECT_AS_OPTIONS") ? "set" : "unset");
    // The option is passed with its length, 4 for -a'b. In the variable it is put in single quotes
    // and its own quote is written as '\'', the usual shell form. The empty option becomes '' and
    // so remains a separate word.
    push_assembler_option ("-a'b", 4);
    push_assembler_option ("", 0);
    put_collect_as_options_variable ();
    fprintf (stdout, "%s", getenv ("COLLECT_AS_OPTIONS"));
  });
  EXPECT_EQ (o.out, "unset|'-a'\\''b' ''");
}

} // namespace

namespace
{

TEST_F (command_test, hardening_and_gtoggle)
{
  struct row
  {
    const char *name;
    bool hardened, stat, link_mode, whardened;
    // The expected switch texts, with " unvalidated" or " known" added by the child where they
    // apply. Plain "pie" thus means a switch that is validated but not marked known.
    std::string switches;
    std::string err;
  };
  // Only the first row records a switch. -static prevents it without a message here, and another
  // link mode prevents it with the warning, in a row that has -Whardened on.
  const row rows[] = {
    { "-fhardened", true, false, false, false, "pie", "" },
    { "-fhardened -static", true, true, false, false, "", "" },
    { "-fhardened -shared -Whardened", true, false, true, true, "",
      "zaf: warning: linker hardening options not enabled by '-fhardened' "
      "because other link options were specified on the command line\n" },
    { "no -fhardened", false, true, true, true, "", "" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      forked_outcome o = run_forked ([&] {
        global_options.x_fhardened = r.hardened;
        global_options.x_Whardened = r.whardened;
        static_link_given = r.stat;
        link_mode_given = r.link_mode;
        apply_fhardened ();
        for (int i = 0; i < switch_count; ++i)
          fprintf (stdout, "%s%s%s", switch_table[i].text,
                   switch_table[i].validated ? "" : " unvalidated",
                   switch_table[i].known ? " known" : "");
      });
      EXPECT_EQ (o.out, r.switches);
      EXPECT_EQ (o.err, r.err);
    }

  // This part runs in the test process, with the fixture's reset clearing up afterwards. Two calls
  // go from level 0 to 2 and back to 0.
  global_options.x_gtoggle = 1;
  global_options.debug_info_level = 0;
  apply_gtoggle ();
  EXPECT_EQ (global_options.debug_info_level, 2);
  apply_gtoggle ();
  EXPECT_EQ (global_options.debug_info_level, 0);
}

TEST_F (command_test, pipe_under_save_temps)
{
  forked_outcome o = run_forked ([] {
    global_options.x_pipe = 1;
    check_pipe_with_save_temps ();
    fprintf (stdout, "%d", global_options.x_pipe);
    // The first check, without save-temps, left the pipe option at 1. Now it must be cleared with
    // one warning, so the two prints read "10".
    save_temps_mode = 2;
    check_pipe_with_save_temps ();
    fprintf (stdout, "%d", global_options.x_pipe);
  });
  EXPECT_EQ (o.out, "10");
  EXPECT_EQ (o.err, "zaf: warning: '-pipe' ignored because '-save-temps' "
                    "specified\n");
}

TEST_F (command_test, compare_debug_switch_help_dummy_and_terminators)
{
  // The value "1" makes compare_debug 3 with the option -gtoggle, as the environment test shows.
  // That is the state record_compare_debug_switch turns into a switch.
  setenv ("ZAF_COMPARE_DEBUG", "1", 1);
  read_compare_debug_environment ();
  unsetenv ("ZAF_COMPARE_DEBUG");
  // Writes the environment's request as if it had been given as -fcompare-debug=-gtoggle and
  // changes the mode to 1. The repeated call below finds 1 and adds no second switch.
  record_compare_debug_switch ();
  EXPECT_EQ (compare_debug, 1);
  ASSERT_EQ (switch_count, 1);
  EXPECT_STREQ (switch_table[0].text, "fcompare-debug=-gtoggle");
  EXPECT_TRUE (switch_table[0].known);
  EXPECT_FALSE (switch_table[0].validated);
  record_compare_debug_switch ();
  EXPECT_EQ (switch_count, 1);

  // Neither help nor version has been asked for, so no input is added. Once version_requested is
  // set one appears, and the third call leaves the table alone because it already has an input.
  add_help_dummy_input ();
  EXPECT_EQ (n_infiles, 0);
  version_requested = 1;
  add_help_dummy_input ();
  ASSERT_EQ (n_infiles, 1);
  EXPECT_STREQ (input_files[0].name, "help-dummy");
  EXPECT_STREQ (input_files[0].language, "c");
  add_help_dummy_input ();
  EXPECT_EQ (n_infiles, 1);

  // Writes an empty entry behind the last one in both tables without counting it, so loops may
  // stop at the null text or name.
  terminate_command_tables ();
  EXPECT_EQ (switch_count, 1);
  EXPECT_EQ (switch_table[1].text, nullptr);
  EXPECT_EQ (n_infiles, 1);
  EXPECT_EQ (input_files[1].name, nullptr);
}

TEST_F (command_test, undefined_spec_variables)
{
  struct row
  {
    const char *name;
    bool verbose, help, version;
    // The number of decoded options including the program name, so a bare command has 1.
    unsigned count;
    bool allowed;
  };
  // Undefined variables are allowed when the count is used up by the program name and the flags
  // set here: -v alone is 1 + 1 = 2, and --help --version is 1 + 2 = 3. For --version x.c the
  // count is 3 but only 2 are explained, so the input makes it a real compilation.
  const row rows[] = {
    { "-v alone", true, false, false, 2, true },
    { "-v with an input", true, false, false, 3, false },
    { "--help --version", false, true, true, 3, true },
    { "--version alone", false, false, true, 2, true },
    { "--version x.c", false, false, true, 3, false },
    { "x.c", false, false, false, 2, false },
    { "nothing", false, false, false, 1, true },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      // All three flags are assigned in every row, so none is carried over from the row before.
      global_options.x_v = r.verbose;
      help_requested = r.help;
      version_requested = r.version;
      set_undefined_spec_variables_allowed (r.count);
      EXPECT_EQ (undefined_spec_variables_allowed, r.allowed);
    }
}

} // namespace

namespace
{

TEST_F (command_test, driver_variables_and_program_name)
{
  // progname and the environment variables are process-wide, so they are changed in a child only.
  forked_outcome o = run_forked ([] {
    driver d (false, false);
    // Only the part after the last slash is kept, whereas COLLECT_ZAF below receives the path
    // exactly as it was given.
    d.set_progname ("/opt/tools/bin/zaf-avr");
    fprintf (stdout, "%s|", progname);
    d.putenv_COLLECT_ZAF ("../bin/zaf");
    fprintf (stdout, "%s|", getenv ("COLLECT_ZAF"));
    // An empty list puts nothing; either way the list is gone.
    offload_target_list = strdup ("");
    d.maybe_putenv_OFFLOAD_TARGETS ();
    fprintf (stdout, "%s|", getenv ("OFFLOAD_TARGET_NAMES") ? "set" : "unset");
    // The list is a heap copy because the call gives it up and sets the pointer to null, which the
    // last print shows as "freed".
    offload_target_list = strdup ("a:b");
    d.maybe_putenv_OFFLOAD_TARGETS ();
    fprintf (stdout, "%s|%s", getenv ("OFFLOAD_TARGET_NAMES"),
             offload_target_list ? "kept" : "freed");
  });
  EXPECT_EQ (o.out, "zaf-avr|../bin/zaf|unset|a:b|freed");
}

} // namespace
