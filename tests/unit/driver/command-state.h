// Puts the driver's process-wide picture of the run (tables, names, modes,
// pass-through options) back at its start values between tests.

#ifndef ZAF_TESTS_COMMAND_STATE_H
#define ZAF_TESTS_COMMAND_STATE_H

#include "search-path.h"
#include "zaf.h"

#include <cstdlib>
#include <initializer_list>

inline void
reset_command_state ()
{
  for (int i = 0; i < switch_count; ++i)
    free (switch_table[i].arguments);
  free (switch_table);
  switch_table = nullptr;
  switch_count = switch_table_size = 0;
  free (input_files);
  input_files = nullptr;
  n_infiles = input_files_size = 0;
  free (dump_directory);
  free (dump_base);
  free (dump_base_extension);
  free (output_base);
  free (offload_target_list);
  dump_directory = dump_base = dump_base_extension = output_base = nullptr;
  offload_target_list = nullptr;
  dump_directory_length = output_base_length = 0;
  dump_directory_dash_added = false;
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
  for (vec<char *> *v :
       { &preprocessor_options, &assembler_options, &linker_options })
    {
      for (char *text : *v)
        free (text);
      v->release ();
    }
  while (user_spec_files)
    {
      user_spec_file *next = user_spec_files->next;
      free (user_spec_files);
      user_spec_files = next;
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
  global_options = global_options_init;
  global_options_set = global_options_init;
}

#endif
