// The driver's helpers outside its run steps: the response files of the
// command line, the lto-wrapper variable of a run that links, the
// configure-time options, the spec obstack of the initialisation, and the
// return of the whole driver state to its start, after which a second
// set-up in the same process gives what a fresh process gives.

#include "zaf.h"

#include "../decoded-words.h"
#include "env-manager.h"
#include "forked.h"
#include "../test-support.h"
#include "prefix.h"
#include "scratch-dir.h"
#include "search-path.h"
#include "spec-setup.h"
#include "zaf-compile.h"
#include "zaf-multilib.h"
#include "zaf-spec-file.h"
#include "zaf-spec.h"
#include "zaf-specs-table.h"
#include "zaf-specs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

TEST (driver_state, response_files_of_the_command_line)
{
  scratch_dir dir;
  dir.make_file ("args", 0644, "-o 'x y'\n");
  std::string at_file = "@" + dir.at ("args");
  forked_outcome o = run_forked ([&] {
    char *words[] = { const_cast<char *> ("zaf"),
                      const_cast<char *> (at_file.c_str ()),
                      const_cast<char *> ("-c"), nullptr };
    int argc = 3;
    char **argv = words;
    expand_response_files (&argc, &argv);
    printf ("%d %d %d", argc, argv != words, response_file_given);
    for (int i = 0; i < argc; ++i)
      printf (" [%s]", argv[i]);
    printf ("\n");

    // No response file: the caller's vector, and no mark.
    response_file_given = false;
    char *plain[] = { const_cast<char *> ("zaf"),
                      const_cast<char *> ("@nosuch-file"), nullptr };
    argc = 2;
    argv = plain;
    expand_response_files (&argc, &argv);
    printf ("%d %d %d [%s]\n", argc, argv != plain, response_file_given,
            argv[1]);
  });
  EXPECT_EQ (o.err, "");
  EXPECT_EQ (o.out, "4 1 1 [zaf] [-o] [x y] [-c]\n"
                    "2 0 0 [@nosuch-file]\n");
}

TEST (driver_state, lto_wrapper_variable_only_for_a_link)
{
  scratch_dir dir;
  dir.make_file ("bin/lto-wrapper", 0755, "");
  std::string prefix = dir.at ("bin/");
  forked_outcome o = run_forked ([&] {
    unsetenv ("COLLECT_LTO_WRAPPER");
    add_search_prefix (&exec_prefixes, prefix.c_str (), nullptr,
                       PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_OPTIONAL, false);
    stop_before_link = 1;
    maybe_put_lto_wrapper_variable ();
    const char *value = getenv ("COLLECT_LTO_WRAPPER");
    printf ("%s\n", value ? value : "unset");
    stop_before_link = 0;
    maybe_put_lto_wrapper_variable ();
    value = getenv ("COLLECT_LTO_WRAPPER");
    printf ("%s\n", value ? value : "unset");
  });
  EXPECT_EQ (o.err, "");
  EXPECT_EQ (o.out, "unset\n" + spec_quoted (prefix + "lto-wrapper") + "\n");
}

TEST (driver_state, pass_through_pointer_hands_back_its_argument)
{
  int x;
  EXPECT_EQ (pass_through_pointer (&x), &x);
  EXPECT_EQ (pass_through_pointer (nullptr), nullptr);
}

void
count_option (const cl_decoded_option *, void *data)
{
  ++*static_cast<int *> (data);
}

TEST (driver_state, configure_time_options_leave_both_obstacks_released)
{
  forked_outcome o = run_forked ([] {
    for (bool begun : { false, true })
      {
        if (begun)
          {
            ensure_spec_obstack ();
            init_opts_obstack ();
            record_switch ("-c", 0, nullptr, true, true);
          }
        int calls = 0;
        collect_configure_time_options (count_option, &calls);
        printf ("%d %d %d %d\n", calls, switch_count,
                xobstack_begun (&spec_state.spec_obstack),
                xobstack_begun (&opts_obstack));
      }
  });
  EXPECT_EQ (o.err, "");
  EXPECT_EQ (o.out, "0 0 0 0\n0 0 0 0\n");
}

TEST (driver_state, initialisation_begins_the_spec_obstack)
{
  forked_outcome o = run_forked ([] {
    printf ("%d", xobstack_begun (&spec_state.spec_obstack));
    driver d (false, false);
    d.global_initializations ();
    printf ("%d\n", xobstack_begun (&spec_state.spec_obstack));
  }, false);
  EXPECT_EQ (o.err, "");
  EXPECT_EQ (o.out, "01\n");
}

// What a run and a reset may leave on the heap for good (the spec
// functions' results take some 2 KiB), and the size of the words the
// response file and the self spec give and of each sysroot suffix, well
// past it.
const size_t kept_bound = 8 * 1024;
const size_t owned_size = 16 * 1024;

// An installation root I with an empty compiler directory, a working
// directory with a response file and a spec file that adds a spec, a
// compiler rule, a self spec and a renamed built-in, and extends another
// built-in.
struct installation
{
  scratch_dir dir;
  std::string exec_prefix = dir.at ("I/lib/zaf/");

  installation ()
  {
    dir.make_dirs ("I/lib/zaf/avr/14.2.0");
    dir.make_file ("work/user.specs", 0644,
                   "*my_own:\n--mine\n\n"
                   "*link:\n+ --more\n\n"
                   "*self_spec:\n+ -DFROM_SELF_SPEC="
                     + std::string (owned_size, 'w') + "\n\n"
                   "%rename asm_debug old_asm_debug\n\n"
                   ".zz:\nzz-compiler %i\n");
    dir.make_file ("work/args", 0644,
                   "-c -DFROM_RESPONSE_FILE=" + std::string (owned_size, 'r')
                     + "\n");
  }
};

// The command processing and spec set-up of ARGS, as the run sequence
// does them after decoding.  The caller frees the decoded options.
cl_decoded_option *
set_up (const installation &inst, const std::vector<std::string> &args)
{
  setenv ("ZAF_EXEC_PREFIX", inst.exec_prefix.c_str (), 1);
  unsigned int count;
  cl_decoded_option *decoded
    = decode_driver_words (inst.dir.at ("I/bin/zaf"), args, &count);
  install_multilib_strings ();
  set_up_specs (count, decoded);
  return decoded;
}

// Whether the multilib matcher counts -mmcu=avr5 as given.
std::string
matcher_picture ()
{
  return "avr5 " + std::to_string (used_arg ("mmcu=avr5", 9)) + "\n";
}

std::string
text_or_null (const char *s)
{
  return s ? s : "(null)";
}

// TEXT, or its length when it is long.
std::string
shown (const char *text)
{
  if (text && strlen (text) >= 64)
    return std::to_string (strlen (text)) + "-bytes";
  return text_or_null (text);
}

// What a set-up leaves in the driver's tables, names and specs.
std::string
set_up_picture ()
{
  std::string out = "switches";
  for (int i = 0; i < switch_count; ++i)
    {
      out += std::string (" ") + switch_table[i].text;
      if (switch_table[i].arguments)
        for (const char **a = switch_table[i].arguments; *a; ++a)
          out += ":" + shown (*a);
    }
  out += "\ninputs";
  for (int i = 0; i < n_infiles; ++i)
    out += std::string (" ") + input_files[i].name;
  out += "\nrules " + std::to_string (compiler_rule_count);
  out += "\nspecs";
  for (named_spec *spec = named_spec_list; spec; spec = spec->next)
    out += std::string (" ") + spec->name;
  out += "\nlink " + text_or_null (spec_link);
  out += "\nasm_debug " + text_or_null (spec_asm_debug);
  out += "\nexec";
  for (search_path_entry *e = exec_prefixes.first; e; e = e->next)
    out += std::string (" ") + e->prefix;
  out += "\nstartfile";
  for (search_path_entry *e = startfile_prefixes.first; e; e = e->next)
    out += std::string (" ") + e->prefix;
  out += "\nnames " + text_or_null (dump_directory) + " "
         + text_or_null (output_base) + " " + text_or_null (output_file)
         + " " + text_or_null (exec_prefix_from_environment) + " "
         + std_prefix;
  out += "\nmodes " + std::to_string (stop_before_link) + " "
         + std::to_string (compare_debug) + " "
         + std::to_string (second_run_switches.table != nullptr) + " "
         + std::to_string (assembler_options.length ()) + " "
         + std::to_string (linker_options.length ()) + " "
         + std::to_string (preprocessor_options.length ()) + "\n";
  return out;
}

// Whether every variable is back at its start value.
std::string
start_picture ()
{
  bool builtins_back = true;
  for (int i = 0; i < BUILTIN_NAMED_SPEC_COUNT; ++i)
    {
      const named_spec &spec = builtin_named_specs[i];
      builtins_back &= spec.text == spec.default_text
                       && *spec.text_slot == spec.default_text
                       && !spec.text_owned && !spec.user_defined;
    }
  std::string out;
  out += "tables " + std::to_string (switch_table == nullptr && switch_count == 0
                                     && input_files == nullptr
                                     && n_infiles == 0 && outfiles == nullptr)
         + "\n";
  out += "specs " + std::to_string (named_spec_list == nullptr && builtins_back
                                    && compiler_rules == nullptr
                                    && compiler_rule_count == 0
                                    && link_command_spec == nullptr)
         + "\n";
  out += "prefixes " + std::to_string (exec_prefixes.first == nullptr
                                       && startfile_prefixes.first == nullptr
                                       && include_prefixes.first == nullptr
                                       && exec_prefix_from_environment == nullptr
                                       && strcmp (std_prefix, configured_root) == 0)
         + "\n";
  out += "names " + std::to_string (dump_directory == nullptr
                                    && output_base == nullptr
                                    && dump_base == nullptr
                                    && offload_target_list == nullptr
                                    && output_file == nullptr)
         + "\n";
  out += "options " + std::to_string (assembler_options.is_empty ()
                                      && linker_options.is_empty ()
                                      && preprocessor_options.is_empty ()
                                      && user_spec_files == nullptr)
         + "\n";
  out += "modes " + std::to_string (stop_before_link == 0 && compare_debug == 0
                                    && first_run_switches.table == nullptr
                                    && second_run_switches.table == nullptr
                                    && highest_child_status == 1
                                    && signal_failures == 0
                                    && response_file_given == false
                                    && expanded_argv == nullptr
                                    && commands_run == 0
                                    && library_count == 0
                                    && !undefined_spec_variables_allowed)
         + "\n";
  out += "multilib " + std::to_string (multilib_directory == nullptr
                                       && multilib_default_switches == nullptr)
         + "\n";
  out += "inputs " + std::to_string (outfiles == nullptr
                                     && current_input_name == nullptr
                                     && input_basename == nullptr
                                     && input_suffix == nullptr
                                     && current_input_index == 0
                                     && current_compiler == nullptr
                                     && !inputs_combined)
         + "\n";
  out += "sysroot " + std::to_string (sysroot_suffix == nullptr
                                      && sysroot_headers_suffix == nullptr)
         + "\n";
  out += "obstacks " + std::to_string (!xobstack_begun (&spec_state.spec_obstack)
                                       && !xobstack_begun (&opts_obstack)
                                       && argument_buffer.is_empty ())
         + "\n";
  const char *collect = getenv ("COLLECT_ZAF");
  out += "environment " + text_or_null (collect) + "\n";
  return out;
}

const std::vector<std::string> first_run
  = { "-specs=user.specs", "-fcompare-debug", "-nodevicespecs", "-Wa,-al",
      "-Xlinker", "-y", "-Wp,-dD", "-dumpdir", "d/", "-o", "out.o", "-c",
      "-mmcu=avr5", "x.c" };
const std::vector<std::string> second_run
  = { "-nodevicespecs", "-S", "y.c", "-o", "y.s" };

// What a run leaves beside its set-up: the run's counters and marks, the
// current input, the sysroot suffixes.
std::string
run_picture ()
{
  return "run " + std::to_string (highest_child_status) + " "
         + std::to_string (signal_failures) + " "
         + std::to_string (commands_run) + " "
         + std::to_string (response_file_given) + " "
         + std::to_string (expanded_argv != nullptr) + " "
         + std::to_string (library_count) + " "
         + std::to_string (undefined_spec_variables_allowed) + "\n"
         + "input " + std::to_string (outfiles != nullptr) + " "
         + text_or_null (current_input_name) + " "
         + text_or_null (input_basename) + " " + text_or_null (input_suffix)
         + " " + std::to_string (current_compiler != nullptr) + " "
         + std::to_string (inputs_combined) + "\n"
         + "sysroot " + shown (sysroot_suffix) + " "
         + shown (sysroot_headers_suffix) + "\n";
}

// A run's worth of the driver's state, as a whole run makes it: a response
// file expanded, the set-up of FIRST_RUN (a self spec among it), the inputs
// prepared, two children run (one exits with 3, one dies of SIGPIPE) and
// the multilib matcher asked, and (with D) the environment variables
// put.  Returns the pictures of all that.
std::string
make_run_state (const installation &inst, driver *d)
{
  char *words[] = { const_cast<char *> ("zaf"), const_cast<char *> ("@args"),
                    nullptr };
  int argc = 2;
  char **argv = words;
  // The expanded vector stays until the reset.
  expand_response_files (&argc, &argv);

  static const std::string suffix = "/" + std::string (owned_size, 's');
  set_static_spec (&spec_sysroot_suffix_spec, suffix.c_str (), false);
  set_static_spec (&spec_sysroot_hdrs_suffix_spec, suffix.c_str (), false);
  cl_decoded_option *decoded = set_up (inst, first_run);
  free (decoded);
  if (d)
    {
      d->putenv_COLLECT_ZAF ("zaf");
      put_collect_as_options_variable ();
    }
  char *link_only;
  if (prepare_input_files (&link_only))
    _exit (98);
  free (link_only);
  // No language hook adds libraries; a command line of the program name
  // alone allows undefined spec variables.
  library_count = 2;
  set_undefined_spec_variables_allowed (1);
  set_input (input_files[n_infiles - 1].name);
  for (const char *child : { "sh -c exit\\ 3", "sh -c kill\\ -PIPE\\ $$" })
    if (expand_spec (child, nullptr) == 0)
      run_pending_commands ();
  return set_up_picture () + run_picture () + matcher_picture ();
}

// The leak checker's search for blocks nothing points to, present in a
// sanitized build only.
extern "C" int __lsan_do_recoverable_leak_check () __attribute__ ((weak));

TEST (driver_state, reset_returns_to_the_start_and_a_second_set_up_runs_alike)
{
  installation inst;
  std::string work = inst.dir.at ("work");
  forked_outcome fresh = run_forked ([&] {
    if (chdir (work.c_str ()) != 0)
      _exit (99);
    free (set_up (inst, second_run));
    printf ("%s%s", set_up_picture ().c_str (), matcher_picture ().c_str ());
  });
  ASSERT_EQ (fresh.status, 0) << fresh.err;

  forked_outcome again = run_forked ([&] {
    if (chdir (work.c_str ()) != 0)
      _exit (99);
    unsetenv ("COLLECT_ZAF");
    // A driver whose environment manager records what it puts.
    driver d (true, false);
    printf ("%s", make_run_state (inst, &d).c_str ());
    reset_driver_state ();
    printf ("%s", start_picture ().c_str ());
    // What a run owned is freed: a further run and reset leaves the heap
    // less than KEPT_BOUND larger, and nothing unreachable.
    size_t heap[2];
    for (size_t &h : heap)
      {
        global_dc->initialize (0);
        make_run_state (inst, nullptr);
        reset_driver_state ();
        h = heap_in_use ();
      }
    printf ("heap kept under the bound %d\n", heap[1] - heap[0] < kept_bound);
    printf ("leaks %d\n", &__lsan_do_recoverable_leak_check
                             ? __lsan_do_recoverable_leak_check ()
                             : 0);
    global_dc->initialize (0);
    free (set_up (inst, second_run));
    printf ("%s%s", set_up_picture ().c_str (), matcher_picture ().c_str ());
  });
  EXPECT_EQ (again.status, 0) << again.err;
  std::string before = again.out.substr (0, again.out.find ("tables "));
  for (const char *made :
       { "my_own", "D:16399-bytes", "modes 1 1 1 1 0 1", "run 3 1 2 1 1 2 1",
         "input 1 x.c x.c c 1 0\nsysroot 16385-bytes 16385-bytes", "avr5 1" })
    EXPECT_NE (before.find (made), std::string::npos) << made << "\n" << before;
  EXPECT_EQ (again.out, before
                          + "tables 1\nspecs 1\nprefixes 1\nnames 1\n"
                            "options 1\nmodes 1\nmultilib 1\ninputs 1\n"
                            "sysroot 1\nobstacks 1\nenvironment (null)\n"
                            "heap kept under the bound 1\nleaks 0\n"
                          + fresh.out);
}

} // namespace
