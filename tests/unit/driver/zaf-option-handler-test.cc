// The driver option handler over a table of its rows: the switch each
// option records (or none), whether it is validated, and its side effect;
// then the rows that print, exit or report.

#include "zaf.h"

#include "command-state.h"
#include "forked.h"
#include "scratch-dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

// A decoded option as decoding would make it: CODE, its argument, its
// canonical words and value.
cl_decoded_option
decoded (unsigned code, const char *arg, std::vector<const char *> words,
         int64_t value = 1)
{
  // The empty initializer zeroes each field that is not set below, so unused canonical word slots
  // and the remaining fields read as null or 0.
  cl_decoded_option d = {};
  d.decoded_index = code;
  d.decoded_argument = arg;
  d.decoded_value = value;
  // Callers here pass one or two words, within the four that the loop copies, so the count and the
  // stored words agree. The struct holds bare pointers: a string built at run time, such as bdir
  // in the rows, must outlive the option.
  d.canonical_count = static_cast<unsigned> (words.size ());
  for (size_t i = 0; i < words.size () && i < 4; ++i)
    d.canonical_words[i] = words[i];
  // Only the first word is kept as the typed text, so a separate argument is left out: { "-o",
  // "out" } gives "-o".
  d.typed_text = words.empty () ? nullptr : words[0];
  return d;
}

// Runs one option through the handler with the real global option objects and drops the result;
// tests read the effects from the globals. The handler insists on this shape of call: another
// options object, or DIAG_ERROR or 7 in place of the two zeros, ends in an internal compiler
// error, as the last tests show.
void
handle (const cl_decoded_option &d)
{
  driver_handle_option (&global_options, &global_options_set, &d, 0x80000, 0,
                        0, nullptr, global_dc, nullptr);
}

// The switch table as "text arg... [v]" lines, v for validated.
std::string
switches ()
{
  std::string out;
  for (int i = 0; i < switch_count; ++i)
    {
      // The stored text lacks its first dash, which is why --help shows as "-help" and -E as "E".
      // A joined argument is part of the text ("Llib"), while a separate one follows after a space
      // ("o out").
      out += switch_table[i].text;
      // A switch without arguments may have a null list; a list that exists ends with a null
      // pointer.
      if (switch_table[i].arguments)
        for (const char **a = switch_table[i].arguments; *a; ++a)
          out += std::string (" ") + *a;
      if (switch_table[i].validated)
        out += " [v]";
      // No row expects this mark, so a switch recorded as not known makes its row fail.
      if (!switch_table[i].known)
        out += " [unknown]";
      out += "\n";
    }
  return out;
}

// Each string gets its own brackets so that pieces stay countable: -Wa,-a,,b gives "<-a><><b>",
// where the empty middle piece still shows, and the single argument "a b" gives "<a b>" rather
// than two entries.
std::string
strings (const vec<char *> &v)
{
  std::string out;
  for (const char *s : v)
    out += std::string ("<") + s + ">";
  return out;
}

// Shows the inputs in table order as "<name language>", with "-" for a null language. Arguments
// meant for the linker carry the language "*", so -lm appears as "<-lm *>".
std::string
inputs ()
{
  std::string out;
  for (int i = 0; i < n_infiles; ++i)
    out += std::string ("<") + input_files[i].name + " "
           + (input_files[i].language ? input_files[i].language : "-") + ">";
  return out;
}

// The handler writes to globals and to the environment of the test process, so state is cleared on
// both sides of each test. Clearing before protects against what ran earlier; clearing after keeps
// settings from reaching tests outside this fixture.
struct handler_test : ::testing::Test
{
  scratch_dir dir;
  void SetUp () override
  {
    reset_command_state ();
    // -fcompare-debug sets this variable only when it is absent, so a value inherited from the
    // shell would change what the tests see.
    unsetenv ("SOURCE_DATE_EPOCH");
  }
  void TearDown () override
  {
    reset_command_state ();
    unsetenv ("SOURCE_DATE_EPOCH");
  }
};

// Each row starts from reset globals, handles its options in the order given, then has its
// recorded switches compared and its side effects checked. To cover a new option, add a row; an
// empty switches text states that nothing is recorded.
TEST_F (handler_test, rows_record_switches_and_side_effects)
{
  // The directory must exist before the -B row runs: an existing directory is stored with a
  // trailing slash, a missing one as typed, and the row checks both.
  dir.make_dirs ("bdir");
  std::string bdir = dir.at ("bdir");
  std::string time_file = dir.at ("times");

  struct row
  {
    const char *name;
    std::vector<cl_decoded_option> options;
    std::string switches;
    // A std::function is used because some checks capture locals such as bdir and dir by
    // reference; the locals outlive the loop that calls them.
    std::function<void ()> check;
  };
  const std::vector<row> rows = {
    { "-###", { decoded (OPT_hashhashhash, nullptr, { "-###" }) }, "",
      [] {
        // The dry run also turns on verbose output, although no -v was given.
        EXPECT_EQ (global_options.x_v, 1);
        EXPECT_EQ (dry_run_count, 1);
      } },
    { "--completion=", { decoded (OPT__completion_eq, "-fdiag", { "--completion=-fdiag" }) },
      "-completion=-fdiag [v]\n",
      [] { EXPECT_STREQ (completion_prefix, "-fdiag"); } },
    { "--help", { decoded (OPT__help, nullptr, { "--help" }) }, "-help\n",
      [] {
        EXPECT_EQ (help_requested, 1);
        // The request is passed on to the assembler and linker as their own --help. The
        // preprocessor list has to stay empty.
        EXPECT_EQ (strings (assembler_options), "<--help>");
        EXPECT_EQ (strings (linker_options), "<--help>");
        EXPECT_EQ (strings (preprocessor_options), "");
      } },
    { "--help= and --target-help",
      { decoded (OPT__help_eq, "common", { "--help=common" }),
        decoded (OPT__target_help, nullptr, { "--target-help" }) },
      "-help=common\n-target-help\n",
      [] {
        EXPECT_EQ (subprocess_help, 1);
        // Only --target-help reaches the assembler. The --help=common before it adds nothing to
        // this list, which would otherwise hold two entries.
        EXPECT_EQ (strings (assembler_options), "<--target-help>");
      } },
    { "--version", { decoded (OPT__version, nullptr, { "--version" }) },
      "-version\n",
      [] {
        EXPECT_EQ (version_requested, 1);
        EXPECT_EQ (strings (linker_options), "<--version>");
      } },
    { "--sysroot=", { decoded (OPT__sysroot_eq, "/sr", { "--sysroot=/sr" }) },
      "-sysroot=/sr [v]\n",
      [] {
        EXPECT_STREQ (sysroot, "/sr");
        EXPECT_EQ (sysroot_changed, 1);
      } },
    { "-B twice, before the others",
      { decoded (OPT_B, bdir.c_str (), { "-B", bdir.c_str () }),
        decoded (OPT_B, "/no-such-dir", { "-B", "/no-such-dir" }) },
      "B " + bdir + " [v]\nB /no-such-dir [v]\n",
      [&] {
        // One -B feeds three search lists, and the options keep their command-line order in each:
        // the first -B is at the head and the second follows it.
        for (search_path *list :
             { &exec_prefixes, &startfile_prefixes, &include_prefixes })
          {
            // A failed ASSERT returns from this lambda only, so the pointer is not followed and
            // the remaining rows still run.
            ASSERT_NE (list->first, nullptr);
            EXPECT_EQ (std::string (list->first->prefix), bdir + "/");
            EXPECT_EQ (list->first->priority, PREFIX_PRIORITY_B_OPT);
            ASSERT_NE (list->first->next, nullptr);
            EXPECT_STREQ (list->first->next->prefix, "/no-such-dir");
          }
      } },
    { "-E", { decoded (OPT_E, nullptr, { "-E" }) }, "E\n",
      [] { EXPECT_EQ (preprocess_only, 1); } },
    { "-L and -F join their argument",
      { decoded (OPT_L, "lib", { "-L", "lib" }), decoded (OPT_F, "fw", { "-F", "fw" }) },
      "Llib\nFfw\n", [] {} },
    { "-Wa, with an empty piece",
      { decoded (OPT_Wa_comma, "-a,,b", { "-Wa,-a,,b" }) }, "",
      [] { EXPECT_EQ (strings (assembler_options), "<-a><><b>"); } },
    { "-Wp, and -Xpreprocessor",
      { decoded (OPT_Wp_comma, "-DX,", { "-Wp,-DX," }),
        decoded (OPT_Xpreprocessor, "-P", { "-Xpreprocessor", "-P" }) },
      "", [] { EXPECT_EQ (strings (preprocessor_options), "<-DX><><-P>"); } },
    { "-Xassembler", { decoded (OPT_Xassembler, "a b", { "-Xassembler", "a b" }) },
      "", [] { EXPECT_EQ (strings (assembler_options), "<a b>"); } },
    { "-Wl, -Xlinker and -l become linker inputs in order",
      { decoded (OPT_Wl_comma, "-Map,out.map", { "-Wl,-Map,out.map" }),
        decoded (OPT_Xlinker, "--gc", { "-Xlinker", "--gc" }),
        decoded (OPT_l, "m", { "-lm" }) },
      "",
      [] { EXPECT_EQ (inputs (), "<-Map *><out.map *><--gc *><-lm *>"); } },
    { "-gcodeview", { decoded (OPT_gcodeview, nullptr, { "-gcodeview" }) },
      "gcodeview\n", [] { EXPECT_EQ (inputs (), "<--pdb= *>"); } },
    { "-o", { decoded (OPT_o, "out", { "-o", "out" }) }, "o out\n",
      [] {
        EXPECT_EQ (output_name_given, 1);
        EXPECT_STREQ (output_file, "out");
      } },
    { "-x and -x none",
      { decoded (OPT_x, "c", { "-x", "c" }) }, "",
      [] {
        // This row lists just the first -x, because an input has to be added between the two; the
        // check adds it and then handles the second -x itself.
        EXPECT_STREQ (current_language, "c");
        EXPECT_EQ (language_input_count, 0);
        append_input_file ("y", current_language);
        cl_decoded_option none = decoded (OPT_x, "none", { "-x", "none" });
        handle (none);
        // The word none is not stored as a language: it becomes a null pointer, the same as having
        // no -x in force.
        EXPECT_EQ (current_language, nullptr);
        // The count was 0 when -x c came before any input and is 1 when -x none comes after y.
        EXPECT_EQ (language_input_count, 1);
      } },
    { "-dumpbase, -dumpbase-ext, -dumpdir",
      { decoded (OPT_save_temps_eq, "obj", { "-save-temps=obj" }),
        decoded (OPT_dumpbase, "a.c", { "-dumpbase", "a.c" }),
        decoded (OPT_dumpbase, "b.c", { "-dumpbase", "b.c" }),
        decoded (OPT_dumpbase_ext, ".c", { "-dumpbase-ext", ".c" }),
        decoded (OPT_dumpdir, "d/", { "-dumpdir", "d/" }) },
      "save-temps=obj\ndumpbase a.c\ndumpbase b.c\ndumpbase-ext .c\ndumpdir d/\n",
      [] {
        // Both -dumpbase options are recorded as switches, but only the last one counts for the
        // name.
        EXPECT_STREQ (given_dump_base, "b.c");
        EXPECT_STREQ (given_dump_base_extension, ".c");
        EXPECT_STREQ (given_dump_directory, "d/");
        // The -dumpdir comes after -save-temps=obj and leaves this flag at 0. The next row has no
        // -dumpdir and ends with the flag at 1.
        EXPECT_EQ (save_temps_overrides_dump_directory, 0);
        EXPECT_EQ (save_temps_mode, 3);
      } },
    { "-save-temps= values",
      { decoded (OPT_save_temps_eq, "cwd", { "-save-temps=cwd" }),
        decoded (OPT_save_temps, nullptr, { "-save-temps" }) },
      "save-temps=cwd\nsave-temps [v]\n",
      [] {
        EXPECT_EQ (save_temps_mode, 1);
        // The flag is set by the -save-temps forms themselves, without any dump option on the
        // line.
        EXPECT_EQ (save_temps_overrides_dump_directory, 1);
        cl_decoded_option object
          = decoded (OPT_save_temps_eq, "object", { "-save-temps=object" });
        handle (object);
        // The spellings obj, in the row above, and object, here, both select mode 3, while cwd
        // followed by a plain -save-temps gives mode 1.
        EXPECT_EQ (save_temps_mode, 3);
      } },
    { "-specs= in order",
      { decoded (OPT_specs_eq, "a", { "-specs=a" }),
        decoded (OPT_specs_eq, "b", { "-specs=b" }) },
      "specs=a [v]\nspecs=b [v]\n",
      [] {
        // The list keeps command-line order, so new files go on its end. The null check after b
        // shows that neither file was added twice.
        ASSERT_NE (user_spec_files, nullptr);
        EXPECT_STREQ (user_spec_files->filename, "a");
        ASSERT_NE (user_spec_files->next, nullptr);
        EXPECT_STREQ (user_spec_files->next->filename, "b");
        EXPECT_EQ (user_spec_files->next->next, nullptr);
      } },
    { "link modes and the linker",
      { decoded (OPT_no_pie, nullptr, { "-no-pie" }),
        decoded (OPT_static, nullptr, { "-static" }),
        decoded (OPT_fuse_ld_eq_mold, nullptr, { "-fuse-ld=mold" }),
        decoded (OPT_fwpa, nullptr, { "-fwpa" }) },
      "no-pie\nstatic\nfuse-ld=mold\nfwpa\n",
      [] {
        EXPECT_EQ (link_mode_given, 1);
        EXPECT_EQ (static_link_given, 1);
        // The suffix is stored with its leading dot.
        EXPECT_STREQ (linker_name_suffix, ".mold");
        EXPECT_STREQ (global_options.x_fwpa, "");
      } },
    { "-print-libzaf-file-name",
      { decoded (OPT_print_libzaf_file_name, nullptr, { "-print-libzaf-file-name" }) },
      "", [] { EXPECT_STREQ (global_options.x_print_file_name, "libzaf.a"); } },
    { "-fcompare-debug sets SOURCE_DATE_EPOCH",
      { decoded (OPT_fcompare_debug, nullptr, { "-fcompare-debug" }) },
      "fcompare-debug=-gtoggle\n",
      [] {
        EXPECT_EQ (compare_debug, 1);
        // The bare option stands for -fcompare-debug=-gtoggle, both in the recorded switch and in
        // this string.
        EXPECT_STREQ (compare_debug_opt, "-gtoggle");
        const char *epoch = getenv ("SOURCE_DATE_EPOCH");
        ASSERT_NE (epoch, nullptr);
        // Only a lower bound is tested, so the row does not depend on the exact value. Text that
        // is not a number would fail, since atoll gives 0 for it.
        EXPECT_GT (atoll (epoch), 1000000000LL);
      } },
    { "-fno-compare-debug",
      { decoded (OPT_fcompare_debug, nullptr, { "-fno-compare-debug" }, 0) },
      "fcompare-debug=\n",
      [] {
        // The negated spelling shares its option code with the positive one and differs by the
        // value 0 passed to decoded. It leaves -1 here and no option string.
        EXPECT_EQ (compare_debug, -1);
        EXPECT_EQ (compare_debug_opt, nullptr);
      } },
    { "-fcompare-debug= with and without an argument",
      { decoded (OPT_fcompare_debug_eq, "-O1", { "-fcompare-debug=-O1" }) },
      "fcompare-debug=-O1\n",
      [] {
        EXPECT_EQ (compare_debug, 1);
        EXPECT_STREQ (compare_debug_opt, "-O1");
        // An empty argument after an earlier -O1 switches the feature off again: the state goes
        // from 1 to -1 and the stored string is dropped.
        cl_decoded_option empty
          = decoded (OPT_fcompare_debug_eq, "", { "-fcompare-debug=" });
        handle (empty);
        EXPECT_EQ (compare_debug, -1);
        EXPECT_EQ (compare_debug_opt, nullptr);
      } },
    { "-fcompare-debug-second",
      { decoded (OPT_fcompare_debug_second, nullptr, { "-fcompare-debug-second" }) },
      "fcompare-debug-second\n", [] { EXPECT_EQ (compare_debug_second, 1); } },
    { "-foffload=default leaves no list",
      { decoded (OPT_foffload_eq, "default", { "-foffload=default" }) }, "",
      [] { EXPECT_EQ (offload_target_list, nullptr); } },
    { "-foffload=disable",
      { decoded (OPT_foffload_eq, "disable", { "-foffload=disable" }) }, "",
      [] { EXPECT_STREQ (offload_target_list, ""); } },
    { "-foffload= with options",
      { decoded (OPT_foffload_eq, "-fopt", { "-foffload=-fopt" }) },
      "foffload-options=-fopt\n",
      [] { EXPECT_EQ (offload_target_list, nullptr); } },
    { "-time= opens its file for appending",
      { decoded (OPT_time_eq, time_file.c_str (), { "-time=x" }) }, "",
      [&] {
        // The file is there as soon as the option is handled, before any time has been reported.
        EXPECT_NE (report_times_to_file, nullptr);
        EXPECT_TRUE (dir.exists ("times"));
      } },
    { "validated switches",
      { decoded (OPT_pipe, nullptr, { "-pipe" }),
        decoded (OPT_static_libmorvel, nullptr, { "-static-libmorvel" }) },
      "pipe [v]\nstatic-libmorvel [v]\n", [] {} },
    { "options that only set their field",
      { decoded (OPT_pass_exit_codes, nullptr, { "-pass-exit-codes" }),
        decoded (OPT_wrapper, "gdb", { "-wrapper", "gdb" }),
        decoded (OPT_time, nullptr, { "-time" }),
        decoded (OPT_no_canonical_prefixes, nullptr, { "-no-canonical-prefixes" }),
        decoded (OPT_print_search_dirs, nullptr, { "-print-search-dirs" }) },
      "", [] {} },
    { "other driver and target options stay unvalidated",
      { decoded (OPT_v, nullptr, { "-v" }),
        decoded (OPT_static_libzaf, nullptr, { "-static-libzaf" }) },
      "v\nstatic-libzaf [v]\n", [] {} },
  };
  // The globals are reset for each row, but this loop unsets no environment variable. The row that
  // expects -fcompare-debug to set SOURCE_DATE_EPOCH is therefore the first one to use that
  // option.
  for (const row &r : rows)
    {
      // Adds the row's name to any failure below, including those raised inside its check.
      SCOPED_TRACE (r.name);
      reset_command_state ();
      for (const cl_decoded_option &d : r.options)
        handle (d);
      // The switches are compared before the check runs, so options that a check handles itself do
      // not belong in the expected text.
      EXPECT_EQ (switches (), r.switches);
      r.check ();
    }
}

// The settled dump names, with their lengths and flags, as one text.
std::string
dump_names ()
{
  // Quotes set a real string apart from a null pointer, which prints as a bare null.
  auto text = [] (const char *t) { return t ? std::string ("'") + t + "'" : "null"; };
  // The lengths are stored apart from the strings, so they are printed too; a name replaced
  // without its length would otherwise go unnoticed.
  return "dir " + text (dump_directory) + " " + std::to_string (dump_directory_length)
         + (dump_directory_dash_added ? " dash" : "") + ", output base "
         + text (output_base) + " " + std::to_string (output_base_length) + ", base "
         + text (dump_base) + " " + text (dump_base_extension) + ", save-temps "
         + std::to_string (save_temps_mode);
}

// A -dumpdir, -dumpbase or -dumpbase-ext from a self spec, after the names
// were settled, gives the names it gives before command processing ends.
TEST_F (handler_test, a_late_dump_option_settles_the_names_as_given_early)
{
  // Shared by the rows whose only or last late option is a -dumpdir.
  const cl_decoded_option dumpdir = decoded (OPT_dumpdir, "sub/", { "-dumpdir", "sub/" });
  // The fields output, stop, save_temps and input describe the command line before the late
  // options, with a null output for no -o. They are written straight to the globals, so only the
  // options in late go through the handler.
  const struct
  {
    const char *name;
    const char *output;
    bool stop;
    int save_temps;
    const char *input;
    std::vector<cl_decoded_option> late;
  } rows[] = {
    { "a link naming p.elf", "p.elf", false, 0, "t.c", { dumpdir } },
    { "-c -o t.o", "t.o", true, 0, "t.c", { dumpdir } },
    { "a link of a.c to a.out", nullptr, false, 0, "a.c", { dumpdir } },
    { "-save-temps=cwd -c -o out/t.o", "out/t.o", true, 1, "t.c", { dumpdir } },
    { "-dumpbase and -dumpdir, linking", "p.elf", false, 2, "t.c",
      { decoded (OPT_dumpbase, "x", { "-dumpbase", "x" }), dumpdir } },
    { "-dumpbase and -dumpbase-ext, -c", nullptr, true, 0, "t.c",
      { decoded (OPT_dumpbase, "x.c", { "-dumpbase", "x.c" }),
        decoded (OPT_dumpbase_ext, ".c", { "-dumpbase-ext", ".c" }) } },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      std::string names[2];
      // Pass 0 handles the options and then settles the names, which gives the reference. Pass 1
      // settles first, so the handler has to bring settled names up to date. For p.elf, pass 1
      // settles the names without a directory and only then meets -dumpdir sub/.
      for (int late = 0; late < 2; ++late)
        {
          // Both passes build the same state from nothing; anything left over from pass 0 would
          // make the comparison worthless.
          reset_command_state ();
          output_file = row.output;
          stop_before_link = row.stop;
          save_temps_mode = row.save_temps;
          append_input_file (row.input, nullptr);
          if (late)
            settle_dump_names ();
          for (const cl_decoded_option &d : row.late)
            handle (d);
          if (!late)
            settle_dump_names ();
          names[late] = dump_names ();
        }
      EXPECT_EQ (names[1], names[0]);
      // The globals still hold the result of the late pass here, so this checks its length against
      // the string itself, with 0 for a null directory.
      EXPECT_EQ (dump_directory_length, dump_directory ? strlen (dump_directory) : 0);
    }
}

TEST_F (handler_test, source_date_epoch_is_never_overwritten)
{
  // The last argument makes setenv replace any existing value, so the handler certainly finds 42.
  // TearDown removes it again.
  setenv ("SOURCE_DATE_EPOCH", "42", 1);
  handle (decoded (OPT_fcompare_debug_eq, "-g0", { "-fcompare-debug=-g0" }));
  EXPECT_STREQ (getenv ("SOURCE_DATE_EPOCH"), "42");
}

// Some of these options end the process, so each row runs in a forked child whose exit status,
// standard output and standard error are compared exactly.
TEST_F (handler_test, rows_that_print_exit_or_report)
{
  // The parent directories are never created, so opening this path has to fail.
  std::string missing = dir.at ("no/such/dir/times");
  struct row
  {
    const char *name;
    std::vector<cl_decoded_option> options;
    // An ordinary error does not change the status: the handler prints it and returns, and the
    // child ends with 0. The fatal error for -save-temps=foo ends the child with 1.
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<row> rows = {
    { "-dumpmachine before -v",
      { decoded (OPT_dumpmachine, nullptr, { "-dumpmachine" }),
        decoded (OPT_v, nullptr, { "-v" }) },
      0, "avr\n", "" },
    { "-dumpversion", { decoded (OPT_dumpversion, nullptr, { "-dumpversion" }) },
      0, "14.2.0\n", "" },
    { "-dumpfullversion",
      { decoded (OPT_dumpfullversion, nullptr, { "-dumpfullversion" }) }, 0,
      "14.2.0\n", "" },
    { "-save-temps= with an unknown word",
      { decoded (OPT_save_temps_eq, "foo", { "-save-temps=foo" }) }, 1, "",
      "zaf: fatal error: '-save-temps=foo' is an unknown '-save-temps' option\n"
      "compilation terminated.\n" },
    { "-foffload= with a target",
      { decoded (OPT_foffload_eq, "nvptx-none", { "-foffload=nvptx-none" }) }, 0,
      "",
      "zaf: error: ZAF is not configured to support 'nvptx-none' as "
      "'-foffload=' argument\n"
      "zaf: note: valid '-foffload=' arguments are: default disable\n" },
    { "-foffload= with a near miss",
      { decoded (OPT_foffload_eq, "defualt", { "-foffload=defualt" }) }, 0, "",
      "zaf: error: ZAF is not configured to support 'defualt' as "
      "'-foffload=' argument\n"
      "zaf: note: valid '-foffload=' arguments are: default disable; did you "
      "mean 'default'?\n" },
    { "-foffload-options= without '='",
      { decoded (OPT_foffload_options_eq, "nvptx", { "-foffload-options=nvptx" }) },
      0, "",
      "zaf: error: '='options missing after '-foffload-options='target\n" },
    // Without a word: no report is written, the run goes on.
    { "-time= file that cannot be opened",
      { decoded (OPT_time_eq, missing.c_str (), { "-time=x" }) }, 0, "", "" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      forked_outcome o = run_forked ([&] {
        for (const cl_decoded_option &d : r.options)
          handle (d);
        // Prints a list that was set, so a rejected target such as nvptx-none would appear in the
        // output if it had been kept. A row that exits inside the handler never gets here.
        if (offload_target_list)
          fprintf (stdout, "%s", offload_target_list);
      });
      // The exit status below has a meaning only if the child ended normally and not by a signal.
      EXPECT_TRUE (WIFEXITED (o.status));
      EXPECT_EQ (WEXITSTATUS (o.status), r.status);
      EXPECT_EQ (o.out, r.out);
      EXPECT_EQ (o.err, r.err);
    }
}

TEST_F (handler_test, diagnostic_settings_reach_the_context)
{
  // The colour setting lives in the shared global_dc, so it is changed in a child and the test
  // process keeps its own.
  forked_outcome o = run_forked ([] {
    handle (decoded (OPT_fdiagnostics_color_eq, "always",
                     { "-fdiagnostics-color=always" }, 1));
    fprintf (stdout, "%d", pp_show_color (global_dc->output_printer) ? 1 : 0);
    handle (decoded (OPT_fdiagnostics_color_eq, "never",
                     { "-fdiagnostics-color=never" }, 0));
    fprintf (stdout, "%d", pp_show_color (global_dc->output_printer) ? 1 : 0);
  });
  // One digit is printed after each option: 1 after always, then 0 after never. The second option
  // has to undo the first.
  EXPECT_EQ (o.out, "10");
  EXPECT_EQ (o.err, "");
}

TEST_F (handler_test, checks_how_it_is_called)
{
  // The option is an ordinary one that the handler accepts elsewhere, so the failure comes from
  // the other arguments.
  cl_decoded_option d = decoded (OPT_pipe, nullptr, { "-pipe" });
  // A separate options object is the only thing changed in the first call. EXPECT_DEATH runs the
  // call in a child and matches its standard error, so the test goes on afterwards.
  zaf_options other = global_options_init;
  EXPECT_DEATH (driver_handle_option (&other, &global_options_set, &d, 0x80000,
                                      0, 0, nullptr, global_dc, nullptr),
                "internal compiler error: in driver_handle_option");
  // Here the options object is right and the 7 is what the handler refuses.
  EXPECT_DEATH (driver_handle_option (&global_options, &global_options_set, &d,
                                      0x80000, 0, 7, nullptr, global_dc, nullptr),
                "internal compiler error: in driver_handle_option");
}

} // namespace

namespace
{

TEST_F (handler_test, a_broken_call_is_an_internal_error_with_status_4)
{
  // EXPECT_DEATH accepts any failing exit, so a fork is used to pin the status to exactly 4 and to
  // show that the child exits rather than dying by a signal.
  forked_outcome o = run_forked ([] {
    cl_decoded_option d = decoded (OPT_pipe, nullptr, { "-pipe" });
    driver_handle_option (&global_options, &global_options_set, &d, 0x80000,
                          DIAG_ERROR, 0, nullptr, global_dc, nullptr);
  });
  EXPECT_TRUE (WIFEXITED (o.status));
  EXPECT_EQ (WEXITSTATUS (o.status), 4);
  // Looks for the message anywhere in the output, since more text may surround it; the whole
  // output is printed if it is absent.
  EXPECT_NE (o.err.find ("zaf: internal compiler error: in driver_handle_option"),
             std::string::npos)
    << o.err;
}

} // namespace
