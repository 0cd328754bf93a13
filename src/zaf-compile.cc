// The working steps of the driver's run: the compiler rule of every input,
// the compilation of each input in order (with the second compilation and
// the dump comparison of -fcompare-debug), and the link step with its dump
// names, environment and unused-input warnings.

#include "zaf-compile.h"

#include "diagnostic-core.h"
#include "diagnostic.h"
#include "env-manager.h"
#include "input.h"
#include "intl.h"
#include "opts-jobserver.h"
#include "opts.h"
#include "search-path.h"
#include "temp-files.h"
#include "utility/filenames.h"
#include "utility/libvarda.h"
#include "zaf-spec-file.h"
#include "zaf-spec-functions.h"
#include "zaf-spec-sections.h"
#include "zaf-spec.h"
#include "zaf-specs-table.h"
#include "zaf-specs.h"
#include "zaf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Carries the inputs from rule lookup through compilation to the link. prepare_input_files
// allocates outfiles and the link-only flags, which the two later steps index by input number, so
// it must have run and returned false before them. compile_input_files publishes the current input
// through these globals, runs its rule's spec and leaves a name in outfiles; run_link_step links
// if some input has a name or a flag. Failures are counted in global_dc instead of being returned,
// and that count holds back the link.
const char *current_input_name = nullptr;
size_t input_filename_length = 0;
const char *input_basename = nullptr;
size_t basename_length = 0;
size_t suffixed_basename_length = 0;
const char *input_suffix = nullptr;
int current_input_index = 0;
const compiler_rule *current_compiler = nullptr;
const char **outfiles = nullptr;
int lang_specific_extra_outfiles = 0;
bool inputs_combined = false;
// Heap strings owned by this array: entry 0 names the first compilation's dump, entry 1 the
// second's.
const char *debug_check_files[2] = { nullptr, nullptr };

switch_table_state first_run_switches = { nullptr, 0, 0 };
// While the table is null, the second compilation runs with the switches already in place.
switch_table_state second_run_switches = { nullptr, 0, 0 };

// One compiled input and the stem of the names -save-temps keeps for it.
struct kept_name_stem
{
  // Borrowed from output_base or the input's name and possibly followed by a suffix, so it is
  // usable only together with the length.
  const char *stem;
  size_t length;
  int input;
};

// Compares the common length first and then puts the shorter stem ahead, so "a" sorts before "ab"
// and the result is 0 only for stems of equal length that match throughout.
static int
compare_kept_name_stems (const void *a, const void *b)
{
  const kept_name_stem *x = static_cast<const kept_name_stem *> (a);
  const kept_name_stem *y = static_cast<const kept_name_stem *> (b);
  int order = filename_ncmp (x->stem, y->stem,
                             x->length < y->length ? x->length : y->length);
  if (order)
    return order;
  return x->length < y->length ? -1 : x->length > y->length;
}

// Under -save-temps every input compiled by itself keeps its intermediate
// files under the dump directory followed by one stem: the output base when
// there is one, else the input's base name without its suffix.  Two inputs
// of one stem would write over each other's files (and the link would name
// one object twice), so the run stops before any child runs.
static void
check_kept_names_apart ()
{
  if (!save_temps_mode || inputs_combined)
    return;
  auto_vec<kept_name_stem> stems;
  for (int i = 0; i < n_infiles; ++i)
    {
      const input_file_record *in = &input_files[i];
      const compiler_rule *rule
        = find_compiler_rule (in->name, strlen (in->name), in->language);
      // An input without a rule, or whose rule only reports a missing compiler, runs no child and
      // so keeps no files that could clash.
      if (!rule || rule->spec[0] == '#')
        continue;
      const char *base = lbasename (in->name);
      // With an output base every entry gets the same stem, so two compiled inputs are enough to
      // stop the run. Without one, x/a.c and y/a.c clash because both give "a".
      stems.safe_push (output_base
                         ? kept_name_stem{ output_base, output_base_length, i }
                         : kept_name_stem{ base, basename_stem_length (base), i });
    }
  // Sorting brings equal stems together, so comparing neighbours finds any clash. Stability keeps
  // tied inputs in their original order, so the message names the earlier one first.
  stems.stablesort (compare_kept_name_stems);
  for (unsigned k = 1; k < stems.length (); ++k)
    if (compare_kept_name_stems (&stems[k - 1], &stems[k]) == 0)
      fatal_error (UNKNOWN_LOCATION,
                   "input files %qs and %qs would keep their intermediate "
                   "files under the same names with %<-save-temps%>",
                   input_files[stems[k - 1].input].name,
                   input_files[stems[k].input].name);
}

// Returns true, with nothing allocated, when an earlier error already rules out compiling; false
// once the arrays and each input's rule are set.
bool
prepare_input_files (char **link_only_inputs)
{
  if (n_infiles == library_count)
    fatal_error (UNKNOWN_LOCATION, "no input files");
  if (seen_error ())
    return true;

  // The slots past n_infiles are for extra outputs of the language's pre-link step. The array must
  // start zeroed, because run_link_step takes a non-null entry as a linker input.
  int slots = n_infiles + lang_specific_extra_outfiles;
  outfiles = static_cast<const char **> (xcalloc ((size_t) slots + 1,
                                                  sizeof (char *)));
  *link_only_inputs = static_cast<char *> (xcalloc ((size_t) n_infiles + 1, 1));
  inputs_combined = output_name_given || global_options.x_fwpa;

  int with_compiler = 0;
  for (int i = 0; i < n_infiles; ++i)
    {
      input_file_record *in = &input_files[i];
      const compiler_rule *rule
        = find_compiler_rule (in->name, strlen (in->name), in->language);
      // The flag starts from the options and can only be cleared in this loop: one rule that
      // cannot combine makes all inputs compile separately.
      if (rule && !rule->combinable)
        inputs_combined = false;
      // This branch can also store a null rule, for an explicit language that has none. Such an
      // input is not flagged here; compile_input_files flags it when its own lookup fails.
      if (with_compiler && rule != current_compiler && in->language
          && in->language[0] != '*')
        in->compiler = rule;
      else if (rule)
        {
          ++with_compiler;
          current_compiler = rule;
          in->compiler = rule;
        }
      else
        {
          (*link_only_inputs)[i] = 1;
          in->compiler = nullptr;
        }
      in->compiled = 0;
      in->preprocessed = 0;
    }

  if (!inputs_combined && stop_before_link && output_name_given
      && with_compiler > 1)
    fatal_error (UNKNOWN_LOCATION,
                 "cannot specify %<-o%> with %<-c%>, %<-S%> or %<-E%> with "
                 "multiple files");
  // Has to follow the loop, since it reads the final value of inputs_combined.
  check_kept_names_apart ();
  return false;
}

// Runs SPEC: expansion, then the commands left.
static int
run_rule_spec (const char *spec)
{
  // A nonzero result from the expansion is returned as it is and the pending commands are not run.
  // Callers treat only negative values as failure.
  int value = expand_spec (spec, nullptr);
  if (value == 0)
    value = run_pending_commands ();
  return value;
}

static void
free_debug_check_files ()
{
  // Iterates by reference so that the array entries themselves become null, which makes repeated
  // calls harmless.
  for (const char *&name : debug_check_files)
    {
      free (const_cast<char *> (name));
      name = nullptr;
    }
}

void
reset_compile_state ()
{
  // Frees the array alone, not the names its entries point to.
  free (outfiles);
  outfiles = nullptr;
  free_debug_check_files ();
  current_input_name = nullptr;
  input_basename = nullptr;
  input_suffix = nullptr;
  input_filename_length = basename_length = suffixed_basename_length = 0;
  current_input_index = 0;
  current_compiler = nullptr;
  inputs_combined = false;
}

// The two final-insns dumps have the same contents.
static bool
compare_debug_dumps (const char *first, const char *second)
{
  // Checks type and size first, then compares mapped contents, and reads byte by byte if mapping
  // fails. Every path that returns false has already reported an error, so the caller only records
  // the failure.
  struct stat st1, st2;
  if (stat (first, &st1) != 0 || !S_ISREG (st1.st_mode))
    {
      error ("%s: could not determine length of compare-debug file %s",
             current_input_name, first);
      return false;
    }
  if (stat (second, &st2) != 0 || (st1.st_mode & S_IFMT) != (st2.st_mode & S_IFMT))
    {
      error ("%s: could not determine length of compare-debug file %s",
             current_input_name, second);
      return false;
    }
  // Past this point one length is valid for both files, which the mappings and memcmp rely on.
  if (st1.st_size != st2.st_size)
    {
      error ("%s: %<-fcompare-debug%> failure (length)", current_input_name);
      return false;
    }

  size_t length = (size_t) st1.st_size;
  const char *names[2] = { first, second };
  void *maps[2] = { MAP_FAILED, MAP_FAILED };
  bool mapped = true;
  // mmap rejects a length of zero, so two empty files skip the loop and count as equal below.
  for (int k = 0; k < 2 && length; ++k)
    {
      int fd = open (names[k], O_RDONLY);
      if (fd < 0)
        {
          error ("%s: could not open compare-debug file %s",
                 current_input_name, names[k]);
          // Reaching k == 1 means that the first mapping succeeded, so it must be undone on this
          // way out.
          if (k == 1)
            munmap (maps[0], length);
          return false;
        }
      maps[k] = mmap (nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
      // The mapping stays valid after its descriptor is closed.
      close (fd);
      if (maps[k] == MAP_FAILED)
        {
          if (k == 1)
            munmap (maps[0], length);
          // A failed mapping is not an error: the first one has been undone, and the stdio loop
          // below does the comparison instead.
          mapped = false;
          break;
        }
    }
  if (!length)
    return true;
  if (mapped)
    {
      bool same = memcmp (maps[0], maps[1], length) == 0;
      munmap (maps[0], length);
      munmap (maps[1], length);
      if (!same)
        error ("%s: %<-fcompare-debug%> failure", current_input_name);
      return same;
    }

  FILE *f1 = fopen (first, "r");
  if (!f1)
    {
      error ("%s: could not open compare-debug file %s", current_input_name,
             first);
      return false;
    }
  FILE *f2 = fopen (second, "r");
  if (!f2)
    {
      fclose (f1);
      error ("%s: could not open compare-debug file %s", current_input_name,
             second);
      return false;
    }
  bool same = true;
  for (;;)
    {
      int c1 = fgetc (f1), c2 = fgetc (f2);
      if (c1 != c2)
        {
          same = false;
          break;
        }
      // The characters are equal here, so EOF means both files ended together. If one had ended
      // early, EOF against a byte would have counted as a difference.
      if (c1 == EOF)
        break;
    }
  fclose (f1);
  fclose (f2);
  if (!same)
    error ("%s: %<-fcompare-debug%> failure", current_input_name);
  return same;
}

// Stores the live switch globals in *SAVED and installs USE. A later call with the saved record as
// USE restores them. The two must be different records, because *SAVED is written before USE is
// read.
static void
swap_switch_tables (switch_table_state *saved, const switch_table_state &use)
{
  saved->table = switch_table;
  saved->count = switch_count;
  saved->size = switch_table_size;
  switch_table = use.table;
  switch_count = use.count;
  switch_table_size = use.size;
}

// The second compilation of -fcompare-debug and the comparison of the
// dumps; false when the input failed.
static bool
recompile_and_compare (const compiler_rule *rule)
{
  if (global_options.x_v)
    inform (UNKNOWN_LOCATION, "recompiling with %<-fcompare-debug%>");
  // The sign is flipped only while the second compilation runs and is flipped back before its
  // result is judged, so no return may come in between.
  compare_debug = -compare_debug;
  switch_table_state saved = { nullptr, 0, 0 };
  bool swapped = second_run_switches.table != nullptr;
  if (swapped)
    swap_switch_tables (&saved, second_run_switches);
  int value = run_rule_spec (rule->spec);
  if (swapped)
    {
      // Only a place to put the outgoing table; the call is made to bring back the first run's
      // switches for the inputs that follow.
      switch_table_state second;
      swap_switch_tables (&second, saved);
    }
  compare_debug = -compare_debug;

  bool ok = true;
  if (value < 0)
    {
      error ("during %<-fcompare-debug%> recompilation");
      ok = false;
    }
  // The options of the second compilation are the user's: one may stop it
  // before the dump (-E, -fsyntax-only) or name the first one's dump.
  if (!debug_check_files[1]
      || filename_cmp (debug_check_files[0], debug_check_files[1]) == 0)
    {
      // A negative value was reported above, so these messages are limited to runs that succeeded.
      // The input fails in either case.
      if (value >= 0 && !debug_check_files[1])
        error ("%s: the second compilation of %<-fcompare-debug=%s%> made no "
               "final-insns dump to compare",
               current_input_name, compare_debug_opt);
      else if (value >= 0)
        error ("%s: both compilations of %<-fcompare-debug=%s%> write the "
               "final-insns dump %qs",
               current_input_name, compare_debug_opt, debug_check_files[0]);
      ok = false;
    }
  // A dry run made no dumps to compare.
  else if (!dry_run_count)
    {
      if (global_options.x_v)
        inform (UNKNOWN_LOCATION, "comparing final insns dumps");
      if (!compare_debug_dumps (debug_check_files[0], debug_check_files[1]))
        ok = false;
    }
  // Reached on every path, so no dump name is carried over to the next input.
  free_debug_check_files ();
  return ok;
}

// A failing input does not end the loop: its failure files are removed, the error is counted and
// the next input is compiled. The language's pre-link step runs only if no error was seen.
void
compile_input_files (char *link_only_inputs)
{
  for (int i = 0; i < n_infiles; ++i)
    {
      input_file_record *in = &input_files[i];
      current_input_index = i;
      set_input (in->name);
      // prepare_input_files cleared this mark, so a set one means that an earlier input's run
      // already covered this file. Its outfiles entry is left alone.
      if (in->compiled)
        continue;

      // An input without a rule goes to the linker under its own name.
      outfiles[i] = current_input_name;
      const compiler_rule *rule
        = find_compiler_rule (in->name, input_filename_length, in->language);
      current_compiler = rule;
      bool failed = false;
      if (!rule)
        link_only_inputs[i] = 1;
      else if (rule->spec[0] == '#')
        {
          // The text after the '#' is the compiler's name: "#Fortran" is reported as "Fortran
          // compiler not installed".
          error ("%s: %s compiler not installed on this system", in->name,
                 rule->spec + 1);
          failed = true;
        }
      else
        {
          // A row of a user spec file is the user's text, in both runs.
          spec_state.user_text = rule->user_defined;
          // Names left from the previous input would otherwise pass for dumps of this one in the
          // tests below.
          if (compare_debug)
            free_debug_check_files ();
          int value = run_rule_spec (rule->spec);
          in->compiled = 1;
          if (value < 0)
            {
              if (compare_debug)
                free_debug_check_files ();
              failed = true;
            }
          else if (compare_debug && debug_check_files[0])
            failed = !recompile_and_compare (rule);
          else if (compare_debug)
            {
              // Entry 0 is null in this branch, so only entry 1 can hold a string.
              free (const_cast<char *> (debug_check_files[1]));
              debug_check_files[1] = nullptr;
            }
          spec_state.user_text = false;
        }

      if (failed)
        {
          // Removal must come before clear_failure_files, which runs after good and failed inputs
          // alike so that the next one starts with an empty list.
          remove_failure_files ();
          // Counted by hand because a failed child may have printed its own message without this
          // process reporting an error; the count keeps the link from running.
          ++global_dc->kind_counts[DIAG_ERROR];
        }
      clear_failure_files ();
    }

  // The loop above leaves the input globals on the last input. This moves them to the first one
  // that has a compiler or an explicit language not starting with '*'.
  for (int i = 0; i < n_infiles; ++i)
    if (input_files[i].compiler
        || (input_files[i].language && input_files[i].language[0] != '*'))
      {
        set_input (input_files[i].name);
        break;
      }
  if (!seen_error ())
    {
      // One past the last real input, where the extra outfiles slots begin.
      current_input_index = n_infiles;
      if (lang_specific_pre_link ())
        ++global_dc->kind_counts[DIAG_ERROR];
    }
}

// Without a usable jobserver, children get the make flags with the authorisation part taken out,
// so that they do not try to use it. The text is duplicated because INFO ends with this function
// while the environment entry has to last.
void
detect_jobserver ()
{
  jobserver_info info;
  if (!info.usable && info.makeflags_without_auth[0])
    env.xput (xstrdup (info.makeflags_without_auth));
}

// TEXT is the whole switch without its leading dash. A matching switch that is not live is passed
// over, and a later live one still counts.
static bool
live_switch_is (const char *text)
{
  for (int i = 0; i < switch_count; ++i)
    if (strcmp (switch_table[i].text, text) == 0 && switch_is_live (i, -1))
      return true;
  return false;
}

// The dump names are settled first, because expanding the link spec comes after and must no longer
// see the last input's names. If no command ran and no error was seen, the inputs meant only for
// the linker are reported as unused.
void
run_link_step (const char *program, char *link_only_inputs)
{
  int linker_inputs = 0;
  for (int i = 0; i < n_infiles; ++i)
    if (link_only_inputs[i] || outfiles[i])
      ++linker_inputs;

  // Dump names of the link: the output base and a dot end the prefix.
  if (output_base && *output_base)
    {
      // A null directory is passed as "" because concat stops at the first null argument. With
      // "d/" and "prog" the result is "d/prog." and the length grows from 2 to 7.
      char *joined = concat (dump_directory ? dump_directory : "", output_base,
                             ".", nullptr);
      free (dump_directory);
      dump_directory = joined;
      dump_directory_length += strlen (output_base) + 1;
      dump_directory_dash_added = true;
    }
  else if (dump_directory_dash_added)
    {
      zaf_assert (dump_directory_length > 0
                  && dump_directory[dump_directory_length - 1] == '-');
      // Without an output base, a prefix such as "prog-" becomes "prog." in place, at the same
      // length.
      dump_directory[dump_directory_length - 1] = '.';
    }
  if (dump_directory_dash_added)
    {
      zaf_assert (dump_directory_length > 0
                  && dump_directory[dump_directory_length - 1] == '.');
      // Only the length is cut: the string "d/prog." keeps its dot but now counts 6 characters.
      --dump_directory_length;
    }
  free (output_base);
  output_base = nullptr;
  output_base_length = 0;
  input_basename = nullptr;
  basename_length = 0;
  suffixed_basename_length = 0;

  bool linker_ran = false;
  // A subprocess_help of 1 prints the heading below and still runs the linker; 2 or more skips the
  // link.
  if (linker_inputs > 0 && !seen_error () && subprocess_help < 2)
    {
      // Expanding the link spec may start no command at all, so the change in this counter, not
      // the spec's result, tells whether the linker ran.
      int before = commands_run;
      detect_jobserver ();
      if (!stop_before_link)
        {
          if (strcmp (spec_linker, "harrow") == 0)
            {
              char *found
                = find_in_search_path (&exec_prefixes, "harrow", X_OK, false);
              // Falls back to plain "ld" when no executable harrow is found along the exec
              // prefixes.
              if (!found)
                set_static_spec (&spec_linker, "ld", false);
              free (found);
            }
          // Unless this switch is live, a missing plugin ends the run here instead of failing
          // later inside the linker.
          if (!live_switch_is ("fno-use-linker-plugin"))
            {
              char *plugin = find_in_search_path (&exec_prefixes,
                                                  "liblto_plugin.so", R_OK,
                                                  false);
              if (!plugin)
                fatal_error (UNKNOWN_LOCATION,
                             "%<-fuse-linker-plugin%>, but %s not found",
                             "liblto_plugin.so");
              set_static_spec (&spec_linker_plugin_file,
                               quote_spec_argument (plugin, true), true);
              free (plugin);
            }
          set_static_spec (&spec_lto_zaf, program, false);
        }
      // The link's children inherit both search paths through the environment, so they must be
      // exported before the spec runs.
      env.xput (build_search_text (&exec_prefixes, "COMPILER_PATH", true,
                                   false));
      env.xput (build_search_text (&startfile_prefixes, "LIBRARY_PATH", true,
                                   true));
      if (subprocess_help == 1)
        {
          printf ("%s", _("\nLinker options\n==============\n\n"));
          printf ("%s", _("Use \"-Wl,OPTION\" to pass \"OPTION\" to the "
                          "linker.\n\n"));
          // Buffered text would otherwise come out after the linker's own help, which a child
          // process writes directly.
          fflush (stdout);
        }
      if (!link_command_spec)
        {
          link_command_spec = builtin_link_command_spec;
          // Cleared along with the fallback, since the flag decides below whether the spec is
          // expanded as the user's text.
          link_command_user_defined = false;
        }
      spec_state.user_text = link_command_user_defined;
      int value = run_rule_spec (link_command_spec);
      spec_state.user_text = false;
      if (value < 0)
        global_dc->kind_counts[DIAG_ERROR] = 1;
      linker_ran = commands_run != before;
    }

  if (!linker_ran && !seen_error ())
    for (int i = 0; i < n_infiles; ++i)
      if (link_only_inputs[i]
          && !(input_files[i].language && input_files[i].language[0] == '*'))
        {
          warning (0, "%s: linker input file unused because linking not done",
                   outfiles[i]);
          // %m prints the errno set by access, so no other call may come between the test and the
          // message.
          if (access (outfiles[i], F_OK) < 0)
            error ("%s: linker input file not found: %m", outfiles[i]);
        }
}
