// What lies outside the run sequence: the return of every process-wide
// variable of the driver to its start value, and the configure-time
// options.

#include "zaf.h"

// opts.h declares diagnostic_context as a struct, diagnostic.h as a class.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wmismatched-tags"
#include "diagnostic.h"
#pragma clang diagnostic pop

#include "env-manager.h"
#include "prefix.h"
#include "search-path.h"
#include "spec-setup.h"
#include "utility/libvarda.h"
#include "zaf-compile.h"
#include "zaf-multilib.h"
#include "zaf-spec.h"
#include "zaf-specs.h"

#include <cstdlib>

void *
pass_through_pointer (void *pointer)
{
  return pointer;
}

void
collect_configure_time_options (void (*) (const cl_decoded_option *, void *),
                                void *)
{
  ensure_spec_obstack ();
  init_opts_obstack ();
  switch_count = 0;
  // No option specs were configured: there is nothing to expand.
  xobstack_release (&spec_state.spec_obstack);
  xobstack_release (&opts_obstack);
  switch_count = 0;
}

// The switch table and the two of -fcompare-debug, the first of which is
// the current one after the set-up.  The second began as a copy of the
// first, so the two share argument lists.
static void
free_switch_tables ()
{
  const switch_table_state tables[3]
    = { { switch_table, switch_count, switch_table_size },
        first_run_switches,
        second_run_switches };
  vec<const char **> freed = vec<const char **> ();
  for (int t = 0; t < 3; ++t)
    {
      const switch_table_state &table = tables[t];
      bool seen = false;
      for (int u = 0; u < t; ++u)
        seen |= tables[u].table == table.table;
      if (!table.table || seen)
        continue;
      for (int i = 0; i < table.count; ++i)
        {
          const char **arguments = table.table[i].arguments;
          if (arguments && !freed.contains (arguments))
            {
              freed.safe_push (arguments);
              free (arguments);
            }
        }
      free (table.table);
    }
  freed.release ();
  switch_table = nullptr;
  switch_count = switch_table_size = 0;
  first_run_switches = second_run_switches = switch_table_state ();
}

static void
free_owned (char **text)
{
  free (*text);
  *text = nullptr;
}

void
reset_command_variables ()
{
  free_switch_tables ();
  free (input_files);
  input_files = nullptr;
  n_infiles = input_files_size = 0;

  free_owned (&dump_directory);
  dump_directory_length = 0;
  dump_directory_dash_added = false;
  free_owned (&dump_base);
  free_owned (&dump_base_extension);
  free_owned (&output_base);
  output_base_length = 0;
  free_owned (&given_dump_directory);
  free_owned (&given_dump_base);
  free_owned (&given_dump_base_extension);
  settled_save_temps_mode = -1;
  free_owned (&offload_target_list);
  output_name_given = 0;
  output_file = nullptr;
  current_language = nullptr;
  language_input_count = -1;
  stop_before_link = 0;
  save_temps_mode = 0;
  save_temps_overrides_dump_directory = 0;
  compare_debug = 0;
  compare_debug_opt = nullptr;
  compare_debug_second = 0;

  for (vec<char *> *options :
       { &preprocessor_options, &assembler_options, &linker_options })
    {
      for (char *text : *options)
        free (text);
      options->release ();
    }
  while (user_spec_file *file = user_spec_files)
    {
      user_spec_files = file->next;
      free (file);
    }
  completion_prefix = nullptr;
  help_requested = version_requested = subprocess_help = 0;
  dry_run_count = preprocess_only = 0;
  sysroot = nullptr;
  sysroot_changed = 0;
  linker_name_suffix = nullptr;
  link_mode_given = static_link_given = 0;
  if (report_times_to_file)
    fclose (report_times_to_file);
  report_times_to_file = nullptr;
  free_search_path (&exec_prefixes);
  free_search_path (&startfile_prefixes);
  free_search_path (&include_prefixes);
}

void
reset_driver_state ()
{
  env.restore ();
  global_dc->finish ();
  reset_command_variables ();

  // The counters of the run and what the set-up made.  The target machine
  // is a constant.
  library_count = 0;
  response_file_given = false;
  freeargv (expanded_argv);
  expanded_argv = nullptr;
  highest_child_status = 1;
  signal_failures = 0;
  commands_run = 0;
  undefined_spec_variables_allowed = false;
  free (const_cast<char *> (sysroot_suffix));
  free (const_cast<char *> (sysroot_headers_suffix));
  sysroot_suffix = sysroot_headers_suffix = nullptr;
  reset_installation_prefixes ();
  reset_std_prefix ();
  reset_compile_state ();

  // The interpreter's obstack and argument vectors, the option obstack
  // and the words and choices the set-up made.
  reset_spec_interpreter ();
  xobstack_release (&opts_obstack);
  release_self_spec_words ();
  reset_multilib_choice ();
  used_arg.reset ();

  free_compiler_rules ();
  reset_named_specs ();
  link_command_spec = nullptr;
}
