// The spec set-up sequence.  Later sources win: the built-in specs (or a
// main specs file), the machine specs file, the self specs (among them the
// AVR device rule, which names the device's spec file), the -specs= files
// in the order their options were handled (the device's last), and the
// self_spec texts those files define.

#include "spec-setup.h"

// opts.h declares diagnostic_context as a struct, diagnostic.h defines a
// class; harmless on this ABI.
#pragma clang diagnostic ignored "-Wmismatched-tags"
#include "diagnostic.h"

#include "diagnostic-core.h"
#include "input.h"
#include "prefix.h"
#include "search-path.h"
#include "utility/libvarda.h"
#include "zaf-compile.h"
#include "zaf-multilib.h"
#include "zaf-spec-file.h"
#include "zaf-spec-sections.h"
#include "zaf-spec.h"
#include "zaf-specs-table.h"
#include "zaf-specs.h"

#include <cstring>
#include <unistd.h>

// The words that self specs turned into switches; the switch records point
// into them until exit.
static vec<char *> self_spec_words;

// These are only starting values: set_up_specs reads the named specs back at its end, after spec
// files have had their chance to redefine them.
void
install_multilib_strings ()
{
  multilib_texts texts;
  build_multilib_texts (&texts);
  set_static_spec (&spec_multilib, texts.select, false);
  set_static_spec (&spec_multilib_matches, texts.matches, false);
  set_static_spec (&spec_multilib_exclusions, texts.exclusions, false);
  set_static_spec (&spec_multilib_reuse, texts.reuse, false);
  set_static_spec (&spec_multilib_defaults, texts.defaults, false);
}

// The expansion leaves its words in argument_buffer; they are decoded like a command line of their
// own, and the resulting options go through the driver's normal handlers or straight into the
// switch table. The table is terminated again at the end even when the spec produced no words.
void
run_self_spec (const char *spec)
{
  expand_spec (spec, nullptr);

  // What this or an earlier self spec removed stays removed.
  for (int i = 0; i < switch_count; ++i)
    if (switch_table[i].condition & SWITCH_IGNORE)
      switch_table[i].condition |= SWITCH_IGNORE_PERMANENTLY;

  // The removal marks are made permanent before this point, so the loop above sees only switches
  // that existed before the new words are decoded.
  unsigned int argc = argument_buffer.length ();
  if (argc > 0)
    {
      // A dummy program name first, as on a command line.
      const char **argv = static_cast<const char **> (
        xmalloc ((argc + 2) * sizeof (const char *)));
      argv[0] = "";
      for (unsigned int i = 0; i < argc; ++i)
        {
          // Copied because the switch records outlive the contents of argument_buffer;
          // self_spec_words keeps the copies for release_self_spec_words.
          char *word = xstrdup (argument_buffer[i]);
          self_spec_words.safe_push (word);
          argv[i + 1] = word;
        }
      // Three words need five pointers: the dummy name at 0, the words at 1 to 3 and this null at
      // 4. The decoder is given a count of 4, without the null.
      argv[argc + 1] = nullptr;

      cl_decoded_option *decoded;
      unsigned int decoded_count;
      decode_cmdline_options_to_array (argc + 1, argv, OPTCLASS_DRIVER,
                                       &decoded, &decoded_count);
      // Only the pointer array goes; the words themselves stay alive in self_spec_words.
      free (argv);

      cl_option_handlers handlers = driver_option_handlers ();

      // Starts at 1 to pass over the dummy program name.
      for (unsigned int i = 1; i < decoded_count; ++i)
        {
          cl_decoded_option *option = &decoded[i];
          switch (option->decoded_index)
            {
            // A word that is no option decodes as an input file, which a self spec may not add.
            // Both errors are fatal, so control does not reach the next case.
            case OPTCODE_INPUT_FILE:
              if (strcmp (option->decoded_argument, "-") == 0)
                fatal_error (UNKNOWN_LOCATION,
                             "spec-generated switch is just %<-%>");
              fatal_error (UNKNOWN_LOCATION,
                           "switch %qs does not start with %<-%>",
                           option->decoded_argument);

            case OPT_o:
            case OPT_fcompare_debug:
            case OPT_fcompare_debug_eq:
            case OPT_fcompare_debug_second:
              // Their handlers already ran for the command line.
              record_switch (option->canonical_words[0],
                             static_cast<int> (option->canonical_count) - 1,
                             option->canonical_words + 1, false, true);
              break;

            default:
              read_cmdline_option (&global_options, &global_options_set,
                                   option, UNKNOWN_LOCATION, OPTCLASS_DRIVER,
                                   &handlers, global_dc);
              break;
            }
        }
      free (decoded);
    }

  // Room for the end marker is made first. switch_count does not include the marker, so loops up
  // to the count never meet it.
  grow_switch_table ();
  switch_table[switch_count].text = nullptr;
  switch_table[switch_count].arguments = nullptr;
}

// Switch records made from self specs dangle after this, so the switch table must no longer be in
// use.
void
release_self_spec_words ()
{
  for (char *word : self_spec_words)
    free (word);
  self_spec_words.release ();
}

// A copy of the current switch table, with room for as many records.
static switch_record *
copy_switch_table ()
{
  // Copies the full capacity, not just switch_count records, so that the copy matches the
  // switch_table_size kept with it. The copy is shallow: the texts and argument arrays are shared
  // between both tables.
  size_t bytes = static_cast<size_t> (switch_table_size) * sizeof (switch_record);
  switch_record *copy = static_cast<switch_record *> (xmalloc (bytes));
  memcpy (copy, switch_table, bytes);
  return copy;
}

// The one argument SPEC expands to, or null; more is the error naming
// WHICH.
static const char *
single_argument_of (const char *spec, const char *message)
{
  // An empty spec and a failed expansion both count as no argument, without a message from here.
  if (!spec[0] || expand_spec (spec, nullptr) != 0)
    return nullptr;
  if (argument_buffer.length () > 1)
    {
      error (message);
      return nullptr;
    }
  if (argument_buffer.length () == 1)
    return xstrdup (argument_buffer[0]);
  return nullptr;
}

// A start file prefix spec that expands successfully replaces the built-in prefixes altogether,
// even if it yields no words. Otherwise a native driver or one with a sysroot gets the built-in
// ones.
static void
add_system_start_file_prefixes ()
{
  if (spec_startfile_prefix_spec[0]
      && expand_spec (spec_startfile_prefix_spec, nullptr) == 0)
    {
      for (unsigned int i = 0; i < argument_buffer.length (); ++i)
        add_system_prefix (argument_buffer[i], "BRIXKIT");
      return;
    }
  // The spec text "0" marks a native driver. A cross driver without a sysroot stops here, which
  // keeps the host's "/lib/" and "/usr/lib/" out of its search.
  bool native = strcmp (spec_cross_compile, "0") == 0;
  if (!native && !sysroot)
    return;
  if (spec_md_startfile_prefix[0])
    add_system_prefix (spec_md_startfile_prefix, "ZAF");
  if (spec_md_startfile_prefix_1[0])
    add_system_prefix (spec_md_startfile_prefix_1, "ZAF");
  if (native)
    {
      char *tooldir = concat (exec_prefix_from_environment
                                ? exec_prefix_from_environment
                                : standard_exec_prefix,
                              machine_suffix, tooldir_base_prefix, nullptr);
      // With os_multilib set, the plain form of this prefix takes multilib_os_directory instead of
      // multilib_directory.
      add_search_prefix (&startfile_prefixes, tooldir, nullptr,
                         PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_OPTIONAL, true);
      free (tooldir);
    }
  add_system_prefix ("/lib/", "BRIXKIT");
  add_system_prefix ("/usr/lib/", "BRIXKIT");
}

// The current switch table as STATE.
static switch_table_state
current_switches ()
{
  return { switch_table, switch_count, switch_table_size };
}

// Only the three globals change and the table they held is not freed, so the caller must have
// saved it with current_switches if it is still needed.
static void
make_current (const switch_table_state &state)
{
  switch_table = state.table;
  switch_count = state.count;
  switch_table_size = state.size;
}

// Both compilations of -fcompare-debug get their own switch table.
static void
prepare_compare_debug ()
{
  // When this process is itself the second compilation, only the part after the block runs, on the
  // current table, and compare_debug stays negated.
  bool first = !compare_debug_second;
  if (first)
    {
      // The copy is taken before the self spec runs, so that the second compilation starts from
      // switches free of what the first one adds.
      switch_table_state kept = { copy_switch_table (), switch_count,
                                  switch_table_size };
      run_self_spec ("%:compare-debug-self-opt()");
      first_run_switches = current_switches ();
      make_current (kept);
    }
  // The sign tells the two expansions of the same self spec apart: the first ran with the original
  // value, this one runs with it negated.
  compare_debug = -compare_debug;
  int saved_save_temps = save_temps_mode;
  // Temporaries are not kept while the second run's switches are worked out; the mode is restored
  // right after.
  save_temps_mode = 0;
  run_self_spec ("%:compare-debug-self-opt()");
  save_temps_mode = saved_save_temps;
  if (first)
    {
      // The second table is stored away before the first becomes current again, and the sign is
      // turned back to match the first compilation.
      second_run_switches = current_switches ();
      compare_debug = -compare_debug;
      make_current (first_run_switches);
    }
}

void
set_up_specs (unsigned int count, cl_decoded_option *options)
{
  // Has to come first: the prefixes, switches and -specs= names that the later steps work on come
  // from the command line.
  process_command (count, options);
  install_compiler_rules ();
  machine_suffix = "avr/14.2.0/";
  just_machine_suffix = "avr/";

  // Only prefixes known from the command line can supply this file, since the system start file
  // prefixes are added further down.
  char *main_file = find_in_search_path (&startfile_prefixes, "specs", R_OK, true);
  if (main_file)
    load_spec_file (main_file, true, false);
  else
    {
      build_named_spec_list ();
      if (global_options.x_v)
        fnotice (stderr, "Using built-in specs.\n");
    }
  free (main_file);

  char *machine_file = concat (standard_exec_prefix, just_machine_suffix, "specs",
                               nullptr);
  if (access (machine_file, R_OK) == 0)
    load_spec_file (machine_file, true, false);
  free (machine_file);

  for (const char *self : builtin_self_specs)
    run_self_spec (self);
  if (strcmp (spec_cross_compile, "0") == 0 && spec_md_exec_prefix[0])
    add_search_prefix (&exec_prefixes, spec_md_exec_prefix, "ZAF",
                       PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_OPTIONAL, false);

  // The option turns off only this suffix; the headers suffix below is worked out regardless.
  if (!global_options.x__no_sysroot_suffix)
    if (const char *suffix = single_argument_of (
          spec_sysroot_suffix_spec,
          "spec failure: more than one argument to %<SYSROOT_SUFFIX_SPEC%>"))
      sysroot_suffix = suffix;
  // The sysroot part is put in front of the link spec as it stands after the main and machine spec
  // files. A -specs= file read later can still redefine the result.
  if (sysroot)
    set_static_spec (&spec_link, concat ("%(sysroot_spec) ", spec_link, nullptr),
                     true);
  if (const char *suffix = single_argument_of (
        spec_sysroot_hdrs_suffix_spec,
        "spec failure: more than one argument to %<SYSROOT_HEADERS_SUFFIX_SPEC%>"))
    sysroot_headers_suffix = suffix;

  // Done before the -specs= files are looked up, so those can also be found under the system
  // prefixes.
  add_system_start_file_prefixes ();

  // The -specs= files, the device's (named by a self spec) after those of
  // the command line.
  for (user_spec_file *f = user_spec_files; f; f = f->next)
    {
      // A file not found under any prefix is loaded by the name as given, which covers paths
      // relative to the current directory.
      char *found = find_in_search_path (&startfile_prefixes, f->filename, R_OK,
                                         true);
      load_spec_file (found ? found : f->filename, false, true);
      free (found);
    }

  for (named_spec *spec = named_spec_list; spec; spec = spec->next)
    if (spec->name_length == 9 && strncmp (spec->name, "self_spec", 9) == 0)
      {
        // Set only while this text runs, so the expansion knows whether the spec came from a
        // user's file.
        spec_state.user_text = spec->user_defined;
        run_self_spec (spec->text);
        spec_state.user_text = false;
      }

  // Waits until all self specs have run, so that both compilations inherit the switches they added
  // or removed.
  if (compare_debug)
    prepare_compare_debug ();

  if (exec_prefix_from_environment)
    replace_exec_prefix (
      concat (exec_prefix_from_environment, machine_suffix, nullptr));

  validate_spec_switches ();

  // Built from the named specs rather than the built-in tables, so multilib definitions in a spec
  // file take effect. The initializers follow the member order of multilib_texts.
  multilib_texts texts = { spec_multilib,          spec_multilib_matches,
                           spec_multilib_exclusions, spec_multilib_reuse,
                           spec_multilib_defaults, spec_multilib_options,
                           spec_multilib_extra };
  set_multilib_dir (texts);
}
