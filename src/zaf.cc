// The compiler driver: the run sequence of the driver object, command
// processing and the driver option handler.

#include "zaf.h"

// opts.h declares diagnostic_context as a struct, diagnostic.h as a class.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wmismatched-tags"
#include "diagnostic.h"
#include "opts-common-handler.h"
#include "opts.h"
#pragma clang diagnostic pop

#include "diagnostic-core.h"
#include "env-manager.h"
#include "input.h"
#include "intl.h"
#include "prefix.h"
#include "search-path.h"
#include "spec-setup.h"
#include "spellcheck.h"
#include "temp-files.h"
#include "utility/libvarda.h"
#include "zaf-compile.h"
#include "zaf-kept-names.h"
#include "zaf-listings.h"
#include "zaf-spec-file.h"
#include "zaf-spec-functions.h"
#include "zaf-spec.h"
#include "zaf-specs-table.h"
#include "zaf-urlifier.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

switch_record *switch_table = nullptr;
int switch_count = 0;
int switch_table_size = 0;
input_file_record *input_files = nullptr;
int n_infiles = 0;
int input_files_size = 0;
const char *exec_prefix_from_environment = nullptr;
// The derived exec and program prefixes, when the driver made them (not
// ZAF_EXEC_PREFIX); freed when they are replaced.
static char *owned_exec_prefix;
static char *owned_program_prefix;
const char *relocated_program_prefix = standard_exec_prefix;
char *offload_target_list = nullptr;
int stop_before_link = 0;
int output_name_given = 0;
const char *output_file = nullptr;
const char *current_language = nullptr;
int language_input_count = -1;
char *dump_directory = nullptr;
size_t dump_directory_length = 0;
bool dump_directory_dash_added = false;
char *dump_base = nullptr;
char *dump_base_extension = nullptr;
char *output_base = nullptr;
size_t output_base_length = 0;
int save_temps_mode = 0;
unsigned char save_temps_overrides_dump_directory = 0;
char *given_dump_directory = nullptr;
char *given_dump_base = nullptr;
char *given_dump_base_extension = nullptr;
int settled_save_temps_mode = -1;
int compare_debug = 0;
const char *compare_debug_opt = nullptr;
int compare_debug_second = 0;
int library_count = 0;
bool undefined_spec_variables_allowed = false;
int highest_child_status = 1;
int signal_failures = 0;
int commands_run = 0;
vec<char *> preprocessor_options;
vec<char *> assembler_options;
vec<char *> linker_options;
user_spec_file *user_spec_files = nullptr;
const char *completion_prefix = nullptr;
int help_requested = 0;
int version_requested = 0;
int subprocess_help = 0;
int dry_run_count = 0;
int preprocess_only = 0;
const char *linker_name_suffix = nullptr;
unsigned char link_mode_given = 0;
unsigned char static_link_given = 0;
FILE *report_times_to_file = nullptr;
bool response_file_given = false;
char **expanded_argv = nullptr;
const char *sysroot = nullptr;
int sysroot_changed = 0;
const char *sysroot_suffix = nullptr;
const char *sysroot_headers_suffix = nullptr;

// ---- The driver object ---------------------------------------------------

driver::driver (bool can_restore, bool debug)
  : link_only_inputs (nullptr), option_list (nullptr), option_count (0)
{
  env.configure (can_restore, debug);
}

driver::~driver ()
{
  free (link_only_inputs);
  free (option_list);
}

// Listings and answers that never reached standard output fail the run:
// a failed write or close of it is an error, and the status at least 1.
static int
close_standard_output (int status)
{
  bool failed = ferror (stdout) != 0;
  if (fclose (stdout) != 0)
    failed = true;
  if (!failed)
    return status;
  error ("error writing to standard output: %m");
  return status ? status : 1;
}

// The end of every run that returns, once its STATUS is known: the
// temporary files go while a failure to remove one can still be reported,
// then the diagnostic context is finished, which writes a JSON or SARIF
// document.  A document that cannot be written fails the run.
static int
end_run (int status)
{
  remove_temporary_files ();
  int errors = global_dc->kind_counts[DIAG_ERROR];
  global_dc->finish ();
  if (global_dc->kind_counts[DIAG_ERROR] > errors && status == 0)
    return 1;
  return status;
}

int
driver::main (int argc, char **argv)
{
  set_progname (argv[0]);
  expand_response_files (&argc, &argv);
  decode_argv (argc, const_cast<const char **> (argv));
  global_initializations ();
  build_multilib_strings ();
  set_up_specs ();
  put_collect_as_options_variable ();
  putenv_COLLECT_ZAF (argv[0]);
  maybe_put_lto_wrapper_variable ();
  maybe_putenv_OFFLOAD_TARGETS ();
  handle_unrecognized_options ();

  if (completion_prefix)
    {
      proposer.suggest_completion (completion_prefix);
      return end_run (close_standard_output (0));
    }
  if (!maybe_print_and_exit ())
    return end_run (close_standard_output (0));
  if (prepare_infiles ())
    return end_run (close_standard_output (get_exit_code ()));
  do_spec_on_infiles ();
  maybe_run_linker (argv[0]);
  final_actions ();
  return end_run (close_standard_output (get_exit_code ()));
}

void
driver::build_multilib_strings ()
{
  install_multilib_strings ();
}

void
driver::set_up_specs ()
{
  ::set_up_specs (option_count, option_list);
}

bool
driver::maybe_print_and_exit ()
{
  return answer_print_requests () != 0;
}

bool
driver::prepare_infiles ()
{
  return prepare_input_files (&link_only_inputs);
}

void
driver::do_spec_on_infiles ()
{
  compile_input_files (link_only_inputs);
}

void
driver::maybe_run_linker (const char *program)
{
  run_link_step (program, link_only_inputs);
}

void
driver::decode_argv (int argc, const char **argv)
{
  init_opts_obstack ();
  init_options_struct (&global_options, &global_options_set);
  decode_cmdline_options_to_array (static_cast<unsigned int> (argc), argv,
                                   OPTCLASS_DRIVER, &option_list,
                                   &option_count);
}

void
driver::set_progname (const char *path)
{
  progname = lbasename (path);
  xmalloc_set_program_name (progname);
}

// The address printed after --help for bug reports; a build setting.
#ifndef ZAF_BUG_REPORT_URL
#define ZAF_BUG_REPORT_URL "<https://zaf.example.org/bugs/>"
#endif

void
driver::global_initializations ()
{
  unlock_std_streams ();
  zaf_init_libintl ();
  global_dc->initialize (0);
  global_dc->color_init (-1);
  global_dc->urls_init (-1);
  global_dc->set_urlifier (make_zaf_urlifier (0));
  if (atexit (remove_temporary_files) != 0)
    fatal_error (UNKNOWN_LOCATION, "atexit failed");
  install_fatal_signal_handlers ();
  signal (SIGCHLD, SIG_DFL);
  stack_limit_increase (0x4000000);
  argument_buffer.reserve (10, true);
  response_file_arguments.reserve (10, true);
  ensure_spec_obstack ();
}

void
driver::handle_unrecognized_options ()
{
  for (int i = 0; i < switch_count; ++i)
    if (!switch_table[i].validated)
      {
        const char *hint = proposer.suggest_option (switch_table[i].text);
        if (hint)
          error ("unrecognized command-line option %<-%s%>; did you mean "
                 "%<-%s%>?",
                 switch_table[i].text, hint);
        else
          error ("unrecognized command-line option %<-%s%>",
                 switch_table[i].text);
      }
}

void
driver::final_actions ()
{
  if (seen_error ())
    remove_failure_files ();
  remove_temporary_files ();
  if (help_requested)
    {
      printf ("\nFor bug reporting instructions, please see:\n");
      printf ("%s\n", ZAF_BUG_REPORT_URL);
    }
}

int
driver::get_exit_code ()
{
  if (signal_failures)
    return 2;
  if (seen_error ())
    return global_options.x_pass_exit_codes ? highest_child_status : 1;
  return 0;
}

void
driver::putenv_COLLECT_ZAF (const char *program)
{
  env.put ("COLLECT_ZAF", program);
}

void
driver::maybe_putenv_OFFLOAD_TARGETS ()
{
  if (offload_target_list && offload_target_list[0])
    env.put ("OFFLOAD_TARGET_NAMES", offload_target_list);
  free (offload_target_list);
  offload_target_list = nullptr;
}

void
put_collect_as_options_variable ()
{
  if (assembler_options.is_empty ())
    return;
  env.xput (collect_quoted_options_text (
    "COLLECT_AS_OPTIONS", assembler_options.address (),
    assembler_options.length ()));
}

void
expand_response_files (int *argc, char ***argv)
{
  char **original = *argv;
  expandargv (argc, argv, note_response_file_read);
  if (*argv != original)
    {
      response_file_given = true;
      expanded_argv = *argv;
    }
}

void
maybe_put_lto_wrapper_variable ()
{
  if (!stop_before_link)
    put_lto_wrapper_variable ();
}

void
put_lto_wrapper_variable ()
{
  char *found = find_in_search_path (&exec_prefixes, "lto-wrapper", X_OK,
                                     false);
  if (!found)
    return;
  // The path is expanded again in the link command: quoted, a blank or a
  // '%' in it stays part of the one argument.
  char *quoted = quote_spec_argument (found, true);
  free (found);
  set_static_spec (&spec_lto_wrapper, quoted, true);
  env.put ("COLLECT_LTO_WRAPPER", spec_lto_wrapper);
}

// ---- Command processing ------------------------------------------------

// The switch of DECODED in its canonical words.
static void
record_decoded_switch (const cl_decoded_option *decoded, bool validated,
                       bool known)
{
  record_switch (decoded->canonical_words[0],
                 static_cast<int> (decoded->canonical_count) - 1,
                 decoded->canonical_words + 1, validated, known);
}

bool
on_unknown_option (const cl_decoded_option *decoded)
{
  const char *text = decoded->typed_text;
  if (text && strncmp (text, "-Wno-", 5) == 0
      && !(decoded->error_bits & DECODE_ERR_NEGATIVE))
    {
      // The compilers proper decide about negative warning options.
      record_decoded_switch (decoded, false, true);
      return false;
    }
  if (decoded->decoded_index == OPTCODE_UNKNOWN)
    {
      // A spec may still mention it; else it is reported at the end.
      record_decoded_switch (decoded, false, false);
      return false;
    }
  return true;
}

void
on_wrong_language_option (const cl_decoded_option *decoded,
                          unsigned int lang_mask)
{
  const cl_option *option = &cl_options[decoded->decoded_index];
  if (option->attribute_bits & ATTR_REFUSED_BY_DRIVER)
    error ("unrecognized command-line option %qs", decoded->typed_text);
  else if (decoded->decoded_index == OPT_fdiagnostics_format_eq)
    // The driver reports in the chosen form too.
    driver_handle_option (&global_options, &global_options_set, decoded,
                          lang_mask, DIAG_UNSPECIFIED, UNKNOWN_LOCATION,
                          nullptr, global_dc, nullptr);
  else
    record_decoded_switch (decoded, false, true);
}

cl_option_handlers
driver_option_handlers ()
{
  cl_option_handlers handlers = {};
  handlers.unknown_option_hook = on_unknown_option;
  handlers.wrong_language_hook = on_wrong_language_option;
  handlers.handlers[handlers.handler_count++]
    = { driver_handle_option, OPTCLASS_DRIVER };
  handlers.handlers[handlers.handler_count++]
    = { common_handle_option, OPTCLASS_COMMON };
  handlers.handlers[handlers.handler_count++]
    = { target_handle_option, OPTCLASS_TARGET };
  return handlers;
}

void
process_command (unsigned int argc, cl_decoded_option *options)
{
  switch_count = 0;
  n_infiles = 0;
  library_count = 0;
  set_static_spec (&spec_version,
                   xstrndup (zaf_version_string,
                             strcspn (zaf_version_string, " ")),
                   true);

  bool ignore_links = false;
  for (unsigned int i = 1; i < argc; ++i)
    if (options[i].decoded_index == OPT_no_canonical_prefixes)
      ignore_links = true;
  set_up_installation_prefixes (options[0].decoded_argument, ignore_links);

  // The hook may hand back a new array; it is the caller's no longer, so it
  // is held where a fatal error during processing still reaches it.
  static cl_decoded_option *language_options;
  cl_decoded_option *given = options;
  lang_specific_driver (&options, &argc, &library_count);
  if (options != given)
    language_options = options;
  add_compiler_path_prefixes ();

  language_input_count = -1;
  cl_option_handlers handlers = driver_option_handlers ();

  if (argc > 1)
    {
      for (unsigned int i = 1; i < argc; ++i)
        if (options[i].decoded_index == OPT_E || options[i].decoded_index == OPT_S
            || options[i].decoded_index == OPT_c)
          stop_before_link = 1;
      for (unsigned int i = 1; i < argc; ++i)
        if (options[i].decoded_index == OPTCODE_INPUT_FILE)
          append_input_file (options[i].decoded_argument, current_language);
        else
          read_cmdline_option (&global_options, &global_options_set,
                               &options[i], UNKNOWN_LOCATION, OPTCLASS_DRIVER,
                               &handlers, global_dc);
    }

  apply_fhardened ();
  apply_gtoggle ();
  check_output_file ();
  settle_dump_names ();
  check_pipe_with_save_temps ();
  read_compare_debug_environment ();
  add_standard_prefixes ();
  warn_unused_language ();
  record_compare_debug_switch ();
  add_help_dummy_input ();
  set_undefined_spec_variables_allowed (argc);
  terminate_command_tables ();
  free (language_options);
  language_options = nullptr;
}

void
append_input_file (const char *name, const char *language)
{
  if (n_infiles == input_files_size)
    {
      input_files_size = input_files_size ? input_files_size * 2 : 16;
      input_files = static_cast<input_file_record *> (
        xrealloc (input_files, input_files_size * sizeof (input_file_record)));
    }
  input_file_record *rec = &input_files[n_infiles++];
  rec->name = name;
  rec->language = language;
  rec->compiler = nullptr;
  rec->compiled = 0;
  rec->preprocessed = 0;
}

void
replace_exec_prefix (char *prefix)
{
  free (owned_exec_prefix);
  owned_exec_prefix = prefix;
  exec_prefix_from_environment = prefix;
}

// FOUND, the relocated directory of the sibling programs, or null for the
// configured one.
static void
set_relocated_program_prefix (char *found)
{
  free (owned_program_prefix);
  owned_program_prefix = found;
  relocated_program_prefix = found ? found : standard_exec_prefix;
}

void
reset_installation_prefixes ()
{
  replace_exec_prefix (nullptr);
  set_relocated_program_prefix (nullptr);
}

void
set_up_installation_prefixes (const char *program, bool ignore_links)
{
  char *(*relocate) (const char *, const char *, const char *)
    = ignore_links ? make_relative_prefix_ignore_links : make_relative_prefix;

  exec_prefix_from_environment = env.getenv ("ZAF_EXEC_PREFIX");
  if (exec_prefix_from_environment)
    {
      char *self = concat (exec_prefix_from_environment, "zaf", nullptr);
      char *found = relocate (self, standard_exec_prefix, standard_exec_prefix);
      free (self);
      set_relocated_program_prefix (found);
    }
  else
    {
      // The same directory serves as both; the lookup searches PATH once.
      char *found
        = relocate (program, standard_bindir_prefix, standard_exec_prefix);
      replace_exec_prefix (found ? xstrdup (found) : nullptr);
      set_relocated_program_prefix (found);
      if (exec_prefix_from_environment)
        env.put ("ZAF_EXEC_PREFIX", exec_prefix_from_environment);
    }

  if (exec_prefix_from_environment)
    {
      const char *prefix = exec_prefix_from_environment;
      size_t n = strlen (prefix);
      static const char lib_dir[] = "/lib/zaf/";
      const size_t lib_len = sizeof lib_dir - 1;
      if (n > lib_len && filename_ncmp (prefix + n - lib_len, lib_dir, lib_len) == 0)
        n -= lib_len;
      set_std_prefix (prefix, static_cast<int> (n));
      add_search_prefix (&exec_prefixes, relocated_program_prefix, "ZAF",
                         PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_OPTIONAL, false);
      add_search_prefix (&startfile_prefixes, exec_prefix_from_environment,
                         "ZAF", PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_OPTIONAL,
                         false);
    }
}

void
add_compiler_path_prefixes ()
{
  const char *path = env.getenv ("COMPILER_PATH");
  if (path)
    for (const char *p = path;;)
      {
        const char *end = strchr (p, ':');
        size_t len = end ? static_cast<size_t> (end - p) : strlen (p);
        char *dir;
        if (len == 0)
          dir = xstrdup ("./");
        else if (p[len - 1] == '/')
          dir = xstrndup (p, len);
        else
          {
            dir = static_cast<char *> (xmalloc (len + 2));
            memcpy (dir, p, len);
            dir[len] = '/';
            dir[len + 1] = '\0';
          }
        add_search_prefix (&exec_prefixes, dir, nullptr, PREFIX_PRIORITY_LAST,
                           MACHINE_SUFFIX_OPTIONAL, false);
        add_search_prefix (&include_prefixes, dir, nullptr,
                           PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_OPTIONAL, false);
        free (dir);
        if (!end)
          break;
        p = end + 1;
      }
  // A cross driver reads these but never searches them.
  env.getenv ("LIBRARY_PATH");
  env.getenv ("LPATH");
}

void
add_standard_prefixes ()
{
  if (!exec_prefix_from_environment)
    {
      add_search_prefix (&exec_prefixes, standard_exec_prefix, "ZAF",
                         PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_REQUIRED, false);
      add_search_prefix (&exec_prefixes, standard_exec_prefix, "BRIXKIT",
                         PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_BOTH, false);
      add_search_prefix (&exec_prefixes, standard_exec_prefix, "BRIXKIT",
                         PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_BOTH, false);
      add_search_prefix (&startfile_prefixes, standard_exec_prefix, "BRIXKIT",
                         PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_REQUIRED, false);
    }
  const char *base = exec_prefix_from_environment
                       ? exec_prefix_from_environment
                       : standard_exec_prefix;
  char *tooldir = concat (base, zaf_target_machine, "/", zaf_version_string,
                          "/", tooldir_base_prefix, zaf_target_machine, "/",
                          nullptr);
  char *bin = concat (tooldir, "bin/", nullptr);
  char *lib = concat (tooldir, "lib/", nullptr);
  add_search_prefix (&exec_prefixes, bin, "BRIXKIT", PREFIX_PRIORITY_LAST,
                     MACHINE_SUFFIX_OPTIONAL, false);
  add_search_prefix (&startfile_prefixes, lib, "BRIXKIT", PREFIX_PRIORITY_LAST,
                     MACHINE_SUFFIX_OPTIONAL, true);
  free (tooldir);
  free (bin);
  free (lib);
}

void
grow_switch_table ()
{
  if (switch_count < switch_table_size)
    return;
  switch_table_size = switch_table_size ? switch_table_size * 2 : 16;
  switch_table = static_cast<switch_record *> (
    xrealloc (switch_table, switch_table_size * sizeof (switch_record)));
}

// A text the switch or input table refers to until exit: A then B.
static char *
table_text (const char *a, const char *b)
{
  return concat (a, b, nullptr);
}

void
record_switch (const char *text, int argc, const char *const *args,
               bool validated, bool known)
{
  grow_switch_table ();
  switch_record *sw = &switch_table[switch_count++];
  sw->text = text + 1;
  sw->arguments = nullptr;
  if (argc > 0)
    {
      sw->arguments = static_cast<const char **> (
        xmalloc ((argc + 1) * sizeof (const char *)));
      for (int i = 0; i < argc; ++i)
        sw->arguments[i] = args[i];
      sw->arguments[argc] = nullptr;
    }
  sw->condition = 0;
  sw->known = known;
  sw->validated = validated;
  sw->ordering = 0;
}

bool
names_no_file (const char *name)
{
  return strcmp (name, "-") == 0 || strcmp (name, "/dev/null") == 0;
}

void
check_output_file ()
{
  if (!output_file)
    return;
  if (!names_no_file (output_file))
    for (int i = 0; i < n_infiles; ++i)
      if ((!input_files[i].language || input_files[i].language[0] != '*')
          && names_same_file (input_files[i].name, output_file))
        fatal_error (0, "input file %qs is the same as output file",
                     output_file);
  if (output_file[0] == '\0')
    fatal_error (0, "output filename may not be empty");
}

static bool
ends_with (const char *s, const char *tail)
{
  size_t n = strlen (s), m = strlen (tail);
  return m <= n && strcmp (s + n - m, tail) == 0;
}

// An input that some compiler rule may take.
static bool
compilable_input (const input_file_record *in)
{
  if (!in->language)
    return true;
  return in->language[0] != '*'
         && !(global_options.x_fwpa && strcmp (in->language, "lto") == 0);
}

// DIR (or nothing) followed by BASE and "-"; DIR is freed.
static char *
dash_prefix (char *dir, const char *base, size_t base_length)
{
  char *b = xstrndup (base, base_length);
  char *result = concat (dir ? dir : "", b, "-", nullptr);
  free (b);
  free (dir);
  return result;
}

static void
set_output_base (char *base)
{
  zaf_assert (!output_base);
  output_base = base;
}

static void
copy_given_text (char **field, const char *given)
{
  free (*field);
  *field = given ? xstrdup (given) : nullptr;
}

// The names follow from the options as given and the save-temps mode of
// the command line, so settling them again after a later -dumpdir,
// -dumpbase or -dumpbase-ext gives the names that option gives on the
// command line.
void
settle_dump_names ()
{
  if (settled_save_temps_mode < 0)
    {
      settled_save_temps_mode = save_temps_mode;
      if (save_temps_mode)
        save_temps_mode = 2;
    }
  copy_given_text (&dump_directory, given_dump_directory);
  copy_given_text (&dump_base, given_dump_base);
  copy_given_text (&dump_base_extension, given_dump_base_extension);
  free (output_base);
  output_base = nullptr;
  dump_directory_dash_added = false;

  bool dumpdir_given = dump_directory != nullptr;
  bool output_names_file = output_file && !names_no_file (output_file);

  // The dump directory.
  if (!(dump_directory && !save_temps_overrides_dump_directory))
    {
      if (output_names_file)
        {
          free (dump_directory);
          dump_directory = nullptr;
          const char *slash = strrchr (output_file, '/');
          if (settled_save_temps_mode != 1 && slash)
            dump_directory = xstrndup (output_file,
                                       static_cast<size_t> (slash - output_file) + 1);
        }
      else if (!output_file && save_temps_overrides_dump_directory)
        {
          free (dump_directory);
          dump_directory = nullptr;
        }
    }

  if (dump_directory && dump_base && strchr (dump_base, '/'))
    {
      free (dump_directory);
      dump_directory = nullptr;
    }

  if (dump_base && dump_base_extension && dump_base[0]
      && (strlen (dump_base) <= strlen (dump_base_extension)
          || !ends_with (dump_base, dump_base_extension)))
    {
      free (dump_base_extension);
      dump_base_extension = nullptr;
    }

  int compilable = 0;
  const input_file_record *single = nullptr;
  for (int i = 0; i < n_infiles; ++i)
    if (compilable_input (&input_files[i]))
      {
        ++compilable;
        single = &input_files[i];
      }

  // A given dump base names the auxiliary files, alone or as a prefix.
  bool dump_base_given = dump_base != nullptr;
  bool dump_base_named = dump_base && dump_base[0];
  if (dump_base_named)
    {
      size_t len = strlen (dump_base)
                   - (dump_base_extension ? strlen (dump_base_extension) : 0);
      if (compilable > 1 || (!stop_before_link && !dumpdir_given))
        {
          dump_directory = dash_prefix (dump_directory, dump_base, len);
          free (dump_base);
          free (dump_base_extension);
          dump_base = dump_base_extension = nullptr;
          dump_directory_dash_added = true;
        }
      else
        {
          zaf_assert (compilable <= 1);
          set_output_base (xstrndup (dump_base, len));
        }
    }

  // Linking without a named dump base: names follow the link output.
  if (!stop_before_link && !dump_base_named)
    {
      const char *link_base = "a";
      size_t link_length = 1;
      if (output_names_file)
        {
          link_base = lbasename (output_file);
          link_length = strlen (link_base);
          const char *dot = link_base[0] ? strchr (link_base + 1, '.') : nullptr;
          if (dump_base_extension
              && strlen (dump_base_extension) < link_length
              && ends_with (link_base, dump_base_extension))
            link_length -= strlen (dump_base_extension);
          else if (dot && (strcmp (dot, ".exe") == 0
                           || strcmp (link_base, "a.out") == 0))
            link_length = static_cast<size_t> (dot - link_base);
        }
      if (dump_base_given)
        set_output_base (xstrndup (link_base, link_length));
      else if (!dumpdir_given)
        {
          const char *in = single ? lbasename (single->name) : nullptr;
          if (compilable == 1 && strncmp (in, link_base, link_length) == 0
              && in[link_length] == '.' && in[link_length + 1]
              && !strchr (in + link_length + 1, '.'))
            set_output_base (xstrndup (link_base, link_length));
          else
            {
              dump_directory = dash_prefix (dump_directory, link_base,
                                            link_length);
              dump_directory_dash_added = true;
            }
        }
    }

  // Compiling only: the auxiliary names follow the -o name.
  if (stop_before_link && !dump_base_given && output_names_file)
    {
      const char *base = lbasename (output_file);
      const char *dot = base[0] ? strchr (base + 1, '.') : nullptr;
      set_output_base (dot ? xstrndup (base, static_cast<size_t> (dot - base))
                           : xstrdup (base));
    }

  output_base_length = output_base ? strlen (output_base) : 0;
  dump_directory_length = dump_directory ? strlen (dump_directory) : 0;
  if (dump_base_extension && (!dump_base || !dump_base[0]))
    {
      free (dump_base_extension);
      dump_base_extension = nullptr;
    }
  if (dump_base_extension)
    zaf_assert (ends_with (dump_base, dump_base_extension));
}

void
read_compare_debug_environment ()
{
  if (compare_debug == 0)
    {
      const char *value = env.getenv ("ZAF_COMPARE_DEBUG");
      if (value && value[0] == '-')
        {
          compare_debug = 2;
          compare_debug_opt = value;
        }
      else if (value && value[0] && strcmp (value, "0") != 0)
        {
          compare_debug = 3;
          compare_debug_opt = "-gtoggle";
        }
    }
  else if (compare_debug < 0)
    {
      compare_debug = 0;
      zaf_assert (!compare_debug_opt);
    }
}

void
warn_unused_language ()
{
  if (n_infiles > 0 && n_infiles == language_input_count && current_language)
    warning (0, "%<-x %s%> after last input file has no effect",
             current_language);
}

void
apply_fhardened ()
{
  if (!global_options.x_fhardened)
    return;
  if (!static_link_given && !link_mode_given)
    record_switch ("-pie", 0, nullptr, true, false);
  else if (global_options.x_Whardened)
    warning_at (UNKNOWN_LOCATION, 0,
                "linker hardening options not enabled by %<-fhardened%> "
                "because other link options were specified on the command "
                "line");
}

void
apply_gtoggle ()
{
  if (global_options.x_gtoggle)
    global_options.debug_info_level
      = global_options.debug_info_level == 0 ? 2 : 0;
}

void
check_pipe_with_save_temps ()
{
  if (save_temps_mode && global_options.x_pipe)
    {
      warning (0, "%<-pipe%> ignored because %<-save-temps%> specified");
      global_options.x_pipe = 0;
    }
}

void
record_compare_debug_switch ()
{
  if (compare_debug != 2 && compare_debug != 3)
    return;
  record_switch (table_text ("-fcompare-debug=", compare_debug_opt), 0,
                 nullptr, false, true);
  compare_debug = 1;
}

void
add_help_dummy_input ()
{
  if (n_infiles == 0
      && (help_requested || version_requested || subprocess_help))
    append_input_file ("help-dummy", "c");
}

void
set_undefined_spec_variables_allowed (unsigned int count)
{
  unsigned int asked = (help_requested ? 1 : 0) + (version_requested ? 1 : 0);
  undefined_spec_variables_allowed
    = (global_options.x_v && count == 2) || count - 1 == asked;
}

void
terminate_command_tables ()
{
  grow_switch_table ();
  switch_table[switch_count].text = nullptr;
  switch_table[switch_count].arguments = nullptr;
  if (n_infiles == input_files_size)
    {
      append_input_file (nullptr, nullptr);
      --n_infiles;
    }
  else
    input_files[n_infiles] = input_file_record ();
}

// ---- The driver option handler -------------------------------------------

void
push_preprocessor_option (const char *text, size_t length)
{
  preprocessor_options.safe_push (xstrndup (text, length));
}

void
push_assembler_option (const char *text, size_t length)
{
  assembler_options.safe_push (xstrndup (text, length));
}

void
push_linker_option (const char *text, size_t length)
{
  linker_options.safe_push (xstrndup (text, length));
}

// Calls PUSH with each piece of TEXT between commas; an empty piece is a
// piece.
static void
push_comma_pieces (const char *text, void (*push) (const char *, size_t))
{
  for (;;)
    {
      const char *comma = strchr (text, ',');
      size_t len = comma ? static_cast<size_t> (comma - text) : strlen (text);
      push (text, len);
      if (!comma)
        return;
      text = comma + 1;
    }
}

static void
push_linker_input (const char *text, size_t length)
{
  append_input_file (xstrndup (text, length), "*");
}

static void
push_to_assembler_and_linker (const char *text)
{
  push_assembler_option (text, strlen (text));
  push_linker_option (text, strlen (text));
}

bool
report_bad_offload_target (const char *name, size_t length)
{
  if (length == 0)
    return true;
  char *target = xstrndup (name, length);
  error ("ZAF is not configured to support %qs as %<-foffload=%> argument",
         target);
  auto_vec<const char *> candidates;
  candidates.safe_push ("default");
  candidates.safe_push ("disable");
  char *list = nullptr;
  const char *hint = candidates_list_and_hint (target, list, candidates);
  if (hint)
    inform (UNKNOWN_LOCATION,
            "valid %<-foffload=%> arguments are: %s; did you mean %qs?", list,
            hint);
  else
    inform (UNKNOWN_LOCATION, "valid %<-foffload=%> arguments are: %s", list);
  free (list);
  free (target);
  return false;
}

// NAME (LENGTH characters) is one of the ':'-separated names of LIST.
static bool
names_contain (const char *list, const char *name, size_t length)
{
  for (const char *p = list;;)
    {
      const char *colon = strchr (p, ':');
      size_t n = colon ? static_cast<size_t> (colon - p) : strlen (p);
      if (n == length && strncmp (p, name, length) == 0)
        return true;
      if (!colon)
        return false;
      p = colon + 1;
    }
}

static void
handle_foffload (const char *arg)
{
  if (arg[0] == '-')
    return;
  const char *equals = strchr (arg, '=');
  const char *end = equals ? equals : arg + strlen (arg);
  for (const char *name = arg; name <= end;)
    {
      const char *comma = static_cast<const char *> (
        memchr (name, ',', static_cast<size_t> (end - name)));
      const char *stop = comma ? comma : end;
      size_t len = static_cast<size_t> (stop - name);
      if (len == 7 && strncmp (name, "default", 7) == 0)
        {
          free (offload_target_list);
          offload_target_list = nullptr;
        }
      else if ((len == 7 && strncmp (name, "disable", 7) == 0)
               || !report_bad_offload_target (name, len))
        {
          free (offload_target_list);
          offload_target_list = xstrdup ("");
          return;
        }
      else if (!offload_target_list)
        offload_target_list = xstrndup (name, len);
      else if (!names_contain (offload_target_list, name, len))
        {
          char *n = xstrndup (name, len);
          char *joined = concat (offload_target_list, ":", n, nullptr);
          free (n);
          free (offload_target_list);
          offload_target_list = joined;
        }
      name = stop + 1;
    }
}

static void
check_foffload_options (const char *arg)
{
  if (arg[0] == '-')
    return;
  const char *equals = strchr (arg, '=');
  if (!equals)
    {
      error ("%<=%>options missing after %<-foffload-options=%>target");
      return;
    }
  for (const char *name = arg; name <= equals;)
    {
      const char *comma = static_cast<const char *> (
        memchr (name, ',', static_cast<size_t> (equals - name)));
      const char *stop = comma ? comma : equals;
      report_bad_offload_target (name, static_cast<size_t> (stop - name));
      name = stop + 1;
    }
}

// SOURCE_DATE_EPOCH for the two compilations of -fcompare-debug, unless the
// user set one.
static void
set_source_date_epoch ()
{
  time_t now = time (nullptr);
  unsigned long long seconds
    = now == static_cast<time_t> (-1) || now < 0
        ? 0
        : static_cast<unsigned long long> (now);
  char text[21];
  snprintf (text, sizeof text, "%llu", seconds);
  setenv ("SOURCE_DATE_EPOCH", text, 0);
}

static void
replace_text (char **field, const char *value)
{
  free (*field);
  *field = xstrdup (value);
}

// A dump-name option from a self spec, after command processing settled
// the names: settle them again with it.
static void
settle_late_dump_names ()
{
  if (settled_save_temps_mode >= 0)
    settle_dump_names ();
}

// A -c, -S or -E from a self spec stops the run before linking and settles
// the names again, as the option does on the command line, where all three
// are seen before any option is handled.  The second compilation of
// -fcompare-debug (compare_debug negative while its switches are made)
// takes its -S for itself.
static void
stop_late_before_linking ()
{
  if (stop_before_link || compare_debug < 0)
    return;
  stop_before_link = 1;
  settle_late_dump_names ();
}

bool
driver_handle_option (zaf_options *opts, zaf_options *opts_set,
                      const cl_decoded_option *decoded, unsigned int lang_mask,
                      int kind, unsigned int loc,
                      const cl_option_handlers *handlers,
                      diagnostic_context *dc, void (*target_override_hook) (void))
{
  zaf_assert (opts == &global_options);
  zaf_assert (opts_set == &global_options_set);
  zaf_assert (kind == DIAG_UNSPECIFIED);
  zaf_assert (loc == 0);
  zaf_assert (dc == global_dc);

  const char *arg = decoded->decoded_argument;
  int64_t value = decoded->decoded_value;
  bool validated = false;
  // The switch text when it is not the option's first canonical word.
  const char *compare_debug_text = nullptr;

  switch (decoded->decoded_index)
    {
    case OPT_hashhashhash:
      opts->x_v = 1;
      ++dry_run_count;
      return true;

    case OPT__completion_eq:
      completion_prefix = arg;
      validated = true;
      break;

    case OPT__help:
      help_requested = 1;
      push_to_assembler_and_linker ("--help");
      break;

    case OPT__help_eq:
      subprocess_help = 2;
      break;

    case OPT__target_help:
      subprocess_help = 1;
      push_to_assembler_and_linker ("--target-help");
      break;

    case OPT__version:
      version_requested = 1;
      push_to_assembler_and_linker ("--version");
      break;

    case OPT__sysroot_eq:
      sysroot = arg;
      sysroot_changed = 1;
      validated = true;
      break;

    case OPT_B:
      {
        size_t len = strlen (arg);
        char *prefix = len && arg[len - 1] != '/' && names_directory (arg, false)
                         ? concat (arg, "/", nullptr)
                         : xstrdup (arg);
        add_search_prefix (&exec_prefixes, prefix, nullptr,
                           PREFIX_PRIORITY_B_OPT, MACHINE_SUFFIX_OPTIONAL, false);
        add_search_prefix (&startfile_prefixes, prefix, nullptr,
                           PREFIX_PRIORITY_B_OPT, MACHINE_SUFFIX_OPTIONAL, false);
        add_search_prefix (&include_prefixes, prefix, nullptr,
                           PREFIX_PRIORITY_B_OPT, MACHINE_SUFFIX_OPTIONAL, false);
        free (prefix);
        validated = true;
      }
      break;

    case OPT_E:
      preprocess_only = 1;
      stop_late_before_linking ();
      break;

    case OPT_S:
    case OPT_c:
      stop_late_before_linking ();
      break;

    case OPT_F:
    case OPT_L:
      record_switch (table_text (decoded->decoded_index == OPT_F ? "-F" : "-L",
                                 arg),
                     0, nullptr, false, true);
      return true;

    case OPT_Wa_comma:
      push_comma_pieces (arg, push_assembler_option);
      return true;

    case OPT_Wp_comma:
      push_comma_pieces (arg, push_preprocessor_option);
      return true;

    case OPT_Wl_comma:
      push_comma_pieces (arg, push_linker_input);
      return true;

    case OPT_Xassembler:
      push_assembler_option (arg, strlen (arg));
      return true;

    case OPT_Xpreprocessor:
      push_preprocessor_option (arg, strlen (arg));
      return true;

    case OPT_Xlinker:
      append_input_file (arg, "*");
      return true;

    case OPT_l:
      append_input_file (table_text ("-l", arg), "*");
      return true;

    case OPT_gcodeview:
      append_input_file ("--pdb=", "*");
      break;

    case OPT_o:
      output_name_given = 1;
      output_file = arg;
      record_switch ("-o", 1, &arg, false, true);
      return true;

    case OPT_x:
      current_language = strcmp (arg, "none") == 0 ? nullptr : arg;
      language_input_count = n_infiles;
      return true;

    case OPT_dumpbase:
      replace_text (&given_dump_base, arg);
      settle_late_dump_names ();
      break;

    case OPT_dumpbase_ext:
      replace_text (&given_dump_base_extension, arg);
      settle_late_dump_names ();
      break;

    case OPT_dumpdir:
      replace_text (&given_dump_directory, arg);
      save_temps_overrides_dump_directory = 0;
      settle_late_dump_names ();
      break;

    case OPT_save_temps:
      if (save_temps_mode == 0)
        save_temps_mode = 2;
      validated = true;
      break;

    case OPT_save_temps_eq:
      if (strcmp (arg, "cwd") == 0)
        save_temps_mode = 1;
      else if (strcmp (arg, "obj") == 0 || strcmp (arg, "object") == 0)
        save_temps_mode = 3;
      else
        fatal_error (0, "%qs is an unknown %<-save-temps%> option",
                     decoded->typed_text);
      save_temps_overrides_dump_directory = 1;
      break;

    case OPT_specs_eq:
      {
        user_spec_file *file
          = static_cast<user_spec_file *> (xmalloc (sizeof (user_spec_file)));
        file->next = nullptr;
        file->filename = arg;
        user_spec_file **tail = &user_spec_files;
        while (*tail)
          tail = &(*tail)->next;
        *tail = file;
        validated = true;
      }
      break;

    case OPT_pie:
    case OPT_no_pie:
    case OPT_r:
    case OPT_shared:
      link_mode_given = 1;
      break;

    case OPT_static:
      static_link_given = 1;
      break;

    case OPT_fuse_ld_eq_vembo:
      linker_name_suffix = ".vembo";
      break;

    case OPT_fuse_ld_eq_jurn:
      linker_name_suffix = ".jurn";
      break;

    case OPT_fuse_ld_eq_mold:
      linker_name_suffix = ".mold";
      break;

    case OPT_fwpa:
      opts->x_fwpa = "";
      break;

    case OPT_print_libzaf_file_name:
      opts->x_print_file_name = "libzaf.a";
      return true;

    case OPT_fcompare_debug:
      zaf_assert (decoded->canonical_count == 1);
      if (value)
        {
          compare_debug = 1;
          compare_debug_opt = "-gtoggle";
          compare_debug_text = "-fcompare-debug=-gtoggle";
        }
      else
        {
          compare_debug = -1;
          compare_debug_opt = nullptr;
          compare_debug_text = "-fcompare-debug=";
        }
      break;

    case OPT_fcompare_debug_eq:
      zaf_assert (arg);
      if (arg[0])
        {
          compare_debug = 1;
          compare_debug_opt = arg;
        }
      else
        {
          compare_debug = -1;
          compare_debug_opt = nullptr;
        }
      compare_debug_text = decoded->canonical_words[0];
      break;

    case OPT_fcompare_debug_second:
      compare_debug_second = 1;
      break;

    case OPT_foffload_eq:
      handle_foffload (arg);
      if (arg[0] == '-' || strchr (arg, '='))
        record_switch (table_text ("-foffload-options=", arg), 0, nullptr,
                       false, true);
      return true;

    case OPT_foffload_options_eq:
      check_foffload_options (arg);
      break;

    case OPT_fdiagnostics_color_eq:
      dc->color_init (static_cast<int> (value));
      break;

    case OPT_fdiagnostics_urls_eq:
      dc->urls_init (static_cast<int> (value));
      break;

    case OPT_fdiagnostics_text_art_charset_eq:
      dc->set_text_art_charset (static_cast<diagnostic_text_art_charset> (value));
      break;

    case OPT_fdiagnostics_format_eq:
      {
        const char *base = opts->x_dumpbase;
        diagnostic_output_format_init (
          dc, base ? base : opts->main_input_basename,
          static_cast<diagnostics_output_format> (value),
          opts->x_fdiagnostics_json_formatting != 0);
        // A compiler of this run may write a document of that name: the
        // driver's document neither replaces it nor is lost.
        dc->format_sink->leave_documents_of_others (".driver");
      }
      break;

    case OPT_dumpspecs:
      print_spec_listing ();
      exit (end_run (close_standard_output (seen_error () ? 1 : 0)));

    case OPT_dumpmachine:
      printf ("%s\n", zaf_target_machine);
      exit (end_run (close_standard_output (seen_error () ? 1 : 0)));

    case OPT_dumpversion:
    case OPT_dumpfullversion:
      printf ("%s\n", zaf_version_string);
      exit (end_run (close_standard_output (seen_error () ? 1 : 0)));

    case OPT_time_eq:
      if (report_times_to_file)
        fclose (report_times_to_file);
      // A file that cannot be opened leaves no report, without a word.
      report_times_to_file = fopen (arg, "a");
      return true;

    case OPT_pipe:
    case OPT_shared_libzaf:
    case OPT_static_libzaf:
    case OPT_static_libpellurn:
    case OPT_static_libtivva:
    case OPT_static_libphobos:
    case OPT_static_libquadmath:
    case OPT_static_libmorvel:
      validated = true;
      break;

    case OPT__no_sysroot_suffix:
    case OPT_no_canonical_prefixes:
    case OPT_pass_exit_codes:
    case OPT_print_file_name_eq:
    case OPT_print_multi_directory:
    case OPT_print_multi_lib:
    case OPT_print_multi_os_directory:
    case OPT_print_multiarch:
    case OPT_print_prog_name_eq:
    case OPT_print_search_dirs:
    case OPT_print_sysroot:
    case OPT_print_sysroot_headers_suffix:
    case OPT_time:
    case OPT_wrapper:
      return true;

    default:
      break;
    }

  if (compare_debug_text)
    {
      record_switch (compare_debug_text, 0, nullptr, false, true);
      set_source_date_epoch ();
      return true;
    }
  record_switch (decoded->canonical_words[0],
                 static_cast<int> (decoded->canonical_count) - 1,
                 decoded->canonical_words + 1, validated, true);
  return true;
}
