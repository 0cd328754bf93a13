// The common option handler: the side effects of the options valid for
// every language that a store into their variables cannot express (the
// diagnostic settings, options that imply or cancel others, the small
// argument languages, the help requests), the forwarder of target options,
// and the machinery the generated implied-option handlers run on.

#include "opts-common-handler.h"

#include "common/common-target.h"
#include "diagnostic-core.h"
#include "diagnostic.h"
#include "opt-suggestions.h"
#include "opts-help.h"
#include "opts-structured.h"
#include "pretty-print.h"
#include "utility/libvarda.h"
#include "vec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <signal.h>
#include <sys/resource.h>


// Filled by the "--help=" case with the argument pointers themselves, not copies, so the decoded
// texts have to live as long as this list is read.
vec<const char *> help_option_arguments;
// A global, not a field of zaf_options: "-fcanon-prefix-map" changes this one value whichever OPTS
// the handler was called with.
unsigned char flag_canon_prefix_map;

// The kernel-hwaddress sanitizer bit of flag_sanitize.
static const unsigned int sanitize_kernel_hwaddress = 0x40000000;

// Walks the run of rows whose trigger is CODE, works out a value for each implied option by the
// row's rule, and hands it to handle_generated_option with the caller's KIND, LOC and HANDLERS.
// TABLE has to be sorted by trigger: the first loop skips the smaller codes and the second stops
// at the first different one, so a row out of order would be missed. A code without rows changes
// nothing.
bool
apply_option_implications (const option_implication *table, size_t count,
                           zaf_options *opts, zaf_options *opts_set,
                           size_t code, int64_t value, unsigned int lang_mask,
                           int kind, location_t loc,
                           const cl_option_handlers *handlers,
                           diagnostic_context *dc)
{
  const option_implication *end = table + count;
  const option_implication *row = table;
  // The rows are sorted by trigger.
  while (row != end && row->trigger < code)
    row++;
  // Any value but 0 counts as on, a negative one too.
  bool on = value != 0;
  for (; row != end && row->trigger == code; row++)
    {
      // An option already marked in OPTS_SET keeps its value, so an implication never overrides an
      // explicit choice. With a null OPTS_SET nothing counts as explicit and each row of the run
      // is applied.
      if (opts_set && option_value (opts_set, row->implied) != 0)
        continue;
      int64_t v = 0;
      switch (row->rule)
        {
        // Passes a level through unchanged: a trigger value of 2 gives 2 here, but 1 under
        // IMPLY_ONE_WHEN_ON.
        case IMPLY_SAME:
          v = value;
          break;
        case IMPLY_ONE_WHEN_ON:
          v = on ? 1 : 0;
          break;
        case IMPLY_TWO_WHEN_ON:
          v = on ? 2 : 0;
          break;
        case IMPLY_THREE_WHEN_ON:
          v = on ? 3 : 0;
          break;
        // Ignores VALUE and reads both options from OPTS, so the trigger's own value has to be
        // stored there before this runs. With -Wextra on and -Wunused off the implied option gets
        // 0.
        case IMPLY_BOTH_ON:
          v = option_value (opts, OPT_Wunused) != 0
              && option_value (opts, OPT_Wextra) != 0;
          break;
        // The two format rules differ only in the level they need. With -Wformat= at 1 and the
        // trigger on, this one gives 1 and the next gives 0; at 2 both give 1.
        case IMPLY_FORMAT_ABOVE_0:
          v = on && option_value (&global_options, OPT_Wformat_eq) > 0;
          break;
        case IMPLY_FORMAT_ABOVE_1:
          v = on && option_value (&global_options, OPT_Wformat_eq) > 1;
          break;
        }
      // The text argument is null because an implied option carries only a number. A v of 0 is
      // passed on as well, so turning the trigger off also turns off what it implies, unless that
      // was set explicitly.
      handle_generated_option (opts, opts_set, row->implied, nullptr, v,
                               lang_mask, kind, loc, handlers, true, dc);
    }
  // There is no failing path; the result does not tell whether a row matched.
  return true;
}

// Splits ARG at its commas and appends the items to *LIST, creating the list on first use, so
// repeated options accumulate. "\," stands for a comma inside an item: "a\,b,c" gives "a,b" and
// "c". The items are slices of one heap block and must not be freed singly. ARG may be empty but
// not null.
void
append_comma_list (vec<const char *> **list, const char *arg)
{
  // This happens before ARG is looked at, so an empty ARG still leaves an empty list behind, not a
  // null pointer.
  if (!*list)
    {
      *list = static_cast<vec<const char *> *> (xmalloc (sizeof **list));
      // xmalloc returns raw storage, so the vec has to be constructed in place before create may
      // be called on it.
      new (*list) vec<const char *> ();
      (*list)->create (1);
    }

  // The items point into this copy, which lives until exit.
  char *copy = xstrdup (arg);
  // The text is unescaped in place. W never runs ahead of R, since an escaped comma takes two
  // characters and writes one, so no character is overwritten before it has been read.
  char *w = copy;
  char *item = copy;
  const char *r = copy;
  while (*r)
    {
      // Tested before the separator, or the comma of "\," would end the item. A backslash before
      // any other character is copied as it stands.
      if (r[0] == '\\' && r[1] == ',')
        {
          *w++ = ',';
          r += 2;
          continue;
        }
      // Terminates and pushes the current item even when it is empty: ",a" gives "" and "a". With
      // ",,b" the second comma is taken as the start of the next item, so the result is "" and
      // ",b".
      if (*r == ',')
        {
          *w++ = '\0';
          (*list)->safe_push (item);
          item = w;
          r++;
          // The character after a separator starts the next item whatever
          // it is, but a trailing separator ends the text.
          if (!*r)
            break;
        }
      *w++ = *r++;
    }
  *w = '\0';
  // The last item has no comma after it and is pushed here. For "a," the loop has already pushed
  // "a" and ITEM is empty, so nothing is added, but the copy has to stay because "a" points into
  // it.
  if (*item)
    (*list)->safe_push (item);
  else if (item == copy)
    // Nothing was pushed from this copy.
    free (copy);
}

// The int variable of CODE in OPTS.
static int &
int_var (int code, zaf_options *opts)
{
  // The option must have a variable: option_flag_var returns null for a row without one, and the
  // result is dereferenced unchecked. Stores through the reference do not touch opts_set, so they
  // do not count as explicit settings.
  zaf_checking_assert (cl_options[code].variable_kind != VAR_KIND_STRING);
  return *static_cast<int *> (option_flag_var (code, opts));
}

// The string variable of CODE in OPTS.
static const char *&
text_var (int code, zaf_options *opts)
{
  // The slot holds only a pointer. The stores in this handler put heap copies, literals or null
  // there, so an old value must not be freed when it is replaced.
  zaf_checking_assert (cl_options[code].variable_kind == VAR_KIND_STRING);
  return *static_cast<const char **> (option_flag_var (code, opts));
}

// "-Werror=ARG", or its negated spelling when VALUE is 0.
static void
handle_werror_eq (zaf_options *opts, zaf_options *opts_set, const char *arg,
                  int64_t value, unsigned int lang_mask, location_t loc,
                  const cl_option_handlers *handlers, diagnostic_context *dc)
{
  // Two more bytes than ARG: the leading 'W' and the final null. "unused" becomes "Wunused",
  // without a dash, which is the form find_opt and the proposer take; the messages add the dash
  // themselves.
  char *new_option = static_cast<char *> (xmalloc (strlen (arg) + 2));
  new_option[0] = 'W';
  strcpy (new_option + 1, arg);
  size_t found = find_opt (new_option, lang_mask);
  if (found == OPTCODE_UNKNOWN)
    {
      // Built only after a failed lookup, as it gathers the spellings of the whole table. The hint
      // belongs to the proposer, so the error has to be issued before this block ends.
      option_proposer proposer;
      const char *hint = proposer.suggest_option (new_option);
      if (hint)
        error_at (loc, "%<-W%serror=%s%>: no option %<-%s%>; did you mean "
                       "%<-%s%>?",
                  value ? "" : "no-", arg, new_option, hint);
      else
        error_at (loc, "%<-W%serror=%s%>: no option %<-%s%>",
                  value ? "" : "no-", arg, new_option);
    }
  else if (!(cl_options[found].class_bits & OPTCLASS_WARNING))
    error_at (loc, "%<-Werror=%s%>: %<-%s%> is not an option that controls "
                   "warnings",
              arg, new_option);
  else
    {
      const cl_option *option = &cl_options[found];
      // For a joined option the argument is whatever follows its text: in "Wformat=2" the text is
      // "Wformat=" and the argument "2". It points into new_option, which therefore may be freed
      // only after the call below.
      const char *warning_arg = (option->class_bits & OPTCLASS_JOINED)
                                ? new_option + option->text_length
                                : nullptr;
      // The negated form asks for DIAG_WARNING, so the diagnostic goes back to being a warning and
      // is not silenced.
      control_warning_option ((unsigned int) found,
                              value ? DIAG_ERROR : DIAG_WARNING, warning_arg,
                              value != 0, loc, lang_mask, handlers, opts,
                              opts_set, dc);
    }
  free (new_option);
}

// The dump letters of "-d".
static void
decode_d_option (const char *arg, zaf_options *opts, location_t loc,
                 diagnostic_context *dc)
{
  // Each letter acts by itself and in order, so "-dAp" sets both flags. An unknown letter draws a
  // warning and the rest are still read.
  for (const char *p = arg; *p; p++)
    switch (*p)
      {
      case 'A':
        opts->flag_debug_asm = 1;
        break;
      case 'p':
        opts->flag_print_asm_name = 1;
        break;
      case 'P':
        // Implies 'p' as well, so "-dP" has the effect of "-dPp".
        opts->flag_dump_rtl_in_asm = 1;
        opts->flag_print_asm_name = 1;
        break;
      case 'x':
        opts->rtl_dump_and_exit = 1;
        break;
      case 'a':
        opts->flag_dump_all_passed = 1;
        break;
      case 'D':
      case 'I':
      case 'M':
      case 'N':
      case 'U':
        // The preprocessor's.
        break;
      // The default action of SIGABRT is what dumps core, so a handler installed earlier has to
      // go. The soft limit may be raised up to the hard limit without privileges.
      // abort_instead_of_exit is set last, once both limit calls have succeeded.
      case 'H':
        {
          // Let an abort leave a core file of any size.
          signal (SIGABRT, SIG_DFL);
          struct rlimit limit;
          if (getrlimit (RLIMIT_CORE, &limit) != 0)
            fatal_error (loc, "getting core file size maximum limit: %m");
          limit.rlim_cur = limit.rlim_max;
          if (setrlimit (RLIMIT_CORE, &limit) != 0)
            fatal_error (loc, "setting core file size limit to maximum: %m");
          dc->abort_instead_of_exit = true;
        }
        break;
      default:
        // The 0 means that no option controls this warning.
        warning_at (loc, 0, "unrecognized zaf debugging option: %c", *p);
        break;
      }
}

// The rules of "-funsafe-math-optimizations" with VALUE; flags a front end
// fixed are left alone.
static void
set_unsafe_math_optimizations_flags (zaf_options *opts, bool value)
{
  // Trapping math and signed zeros are what the option gives up, so they take the opposite of
  // VALUE, while the other two follow it. Turning the option off therefore writes 1, 1, 0 and 0
  // over whatever OPTS held; only the front end's marks are respected, not opts_set.
  if (!opts->frontend_set_flag_trapping_math)
    int_var (OPT_ftrapping_math, opts) = !value;
  if (!opts->frontend_set_flag_signed_zeros)
    int_var (OPT_fsigned_zeros, opts) = !value;
  if (!opts->frontend_set_flag_associative_math)
    int_var (OPT_fassociative_math, opts) = value;
  if (!opts->frontend_set_flag_reciprocal_math)
    int_var (OPT_freciprocal_math, opts) = value;
}

// The rules of "-ffast-math" with VALUE.
static void
set_fast_math_flags (zaf_options *opts, bool value)
{
  // When the front end fixed the unsafe-math flag, the four flags that depend on it are left alone
  // too. The store alone would not reach them, as it does not run that option's case, hence the
  // explicit call.
  if (!opts->frontend_set_flag_unsafe_math_optimizations)
    {
      int_var (OPT_funsafe_math_optimizations, opts) = value;
      set_unsafe_math_optimizations_flags (opts, value);
    }
  if (!opts->frontend_set_flag_finite_math_only)
    int_var (OPT_ffinite_math_only, opts) = value;
  if (!opts->frontend_set_flag_math_errno)
    int_var (OPT_fmath_errno, opts) = !value;
  // These are changed only when turning fast math on; "-fno-fast-math" does not put them back.
  if (value)
    {
      if (!opts->frontend_set_flag_excess_precision)
        store_option_value (opts, OPT_fexcess_precision_eq, 1);  // "fast"
      if (!opts->frontend_set_flag_signaling_nans)
        int_var (OPT_fsignaling_nans, opts) = 0;
      if (!opts->frontend_set_flag_rounding_math)
        int_var (OPT_frounding_math, opts) = 0;
      if (!opts->frontend_set_flag_cx_limited_range)
        int_var (OPT_fcx_limited_range, opts) = 1;
    }
}

// "-falign-NAME=ARG": a first value of 0 means the default alignment.
static void
apply_align_argument (zaf_options *opts, const char *arg, const char *name,
                      int flag_code, int text_code, location_t loc)
{
  // Parses and checks ARG, then handles only the case of a leading 0: "-falign-loops=0" ends with
  // the -falign-loops flag at 1 and no argument text. For other values nothing is changed here.
  auto_vec<unsigned int> values;
  parse_and_check_align_values (arg, name, values, true, loc);
  // The list may be empty, so its length is tested before the first value is read.
  if (values.length () > 0 && values[0] == 0)
    {
      int_var (flag_code, opts) = 1;
      void *var = option_flag_var (text_code, opts);
      // The kind of the row decides what the slot points to, a vector of deferred options or a
      // text. Clearing drops the pointer without freeing what it pointed to.
      if (cl_options[text_code].variable_kind == VAR_KIND_DEFERRED)
        *static_cast<vec<deferred_option> **> (var) = nullptr;
      else
        *static_cast<const char **> (var) = nullptr;
    }
  values.release ();
}

// "-fprofile-use" and "-fauto-profile" with VALUE.
static void
apply_profile_use (zaf_options *opts, zaf_options *opts_set, bool value)
{
  // Only fills in defaults: an option the user set explicitly keeps its value.
  enable_profile_feedback_defaults (opts, opts_set, value);
  set_option_if_unset (opts, opts_set, OPT_fprofile_reorder_functions, value);
  // -fvpt is read after the defaults call above, so this sees any change made there. Speculative
  // devirtualization is given 0 whatever VALUE is.
  if (int_var (OPT_fvpt, opts))
    set_option_if_unset (opts, opts_set, OPT_fdevirtualize_speculatively, 0);
}

// Shared by "-fauto-profile", which passes its own value, and "-fauto-profile=", which passes
// true.
static void
apply_auto_profile (zaf_options *opts, zaf_options *opts_set, bool value)
{
  enable_profile_feedback_defaults (opts, opts_set, value);
  set_option_if_unset (opts, opts_set, OPT_fprofile_correction, value);
}

// The four options follow VALUE only where unset, so an explicit "-fno-inline-functions" survives
// "-fprofile-generate".
static void
apply_profile_generate (zaf_options *opts, zaf_options *opts_set, bool value)
{
  set_option_if_unset (opts, opts_set, OPT_fprofile_arcs, value);
  set_option_if_unset (opts, opts_set, OPT_fprofile_values, value);
  set_option_if_unset (opts, opts_set, OPT_finline_functions, value);
  set_option_if_unset (opts, opts_set, OPT_fipa_bit_cp, value);
}

// "-gdwarf-" with the DWARF version VERSION.
static void
apply_dwarf_version (zaf_options *opts, zaf_options *opts_set,
                     int64_t version, location_t loc)
{
  // A version outside 2 to 5 is reported and the stored one kept. Plain "-gdwarf" passes in the
  // stored version, so for it the store changes nothing and only the debug level call matters.
  if (version >= 2 && version <= 5)
    int_var (OPT_gdwarf_, opts) = (int) version;
  else
    error_at (loc, "dwarf version %wu is not supported", (uint64_t) version);
  set_debug_level (DWARF2_DEBUG, "", opts, opts_set, loc);
}

// The options whose whole effect is one setting of the diagnostic context:
// a switch, on when the option's value is not 0; a number, the value; a
// switch of source quoting.
namespace {

// The pointer to member lets one loop serve all rows, whichever flag each one sets.
struct context_switch
{
  unsigned short code;
  bool diagnostic_context::*flag;
};

// A row here is enough for an option of this sort, but only if it has no case of its own in
// common_handle_option: the tables are consulted from the default case alone.
const context_switch context_switches[] = {
  { OPT_Werror, &diagnostic_context::all_warnings_are_errors },
  { OPT_Wfatal_errors, &diagnostic_context::stop_at_first_error },
  { OPT_Wsystem_headers, &diagnostic_context::warnings_in_system_headers },
  { OPT_fdiagnostics_show_option, &diagnostic_context::print_option_name },
  { OPT_fdiagnostics_show_cwe, &diagnostic_context::print_cwe },
  { OPT_fdiagnostics_show_rules, &diagnostic_context::print_rules },
  { OPT_fdiagnostics_show_path_depths,
    &diagnostic_context::print_path_depths },
  { OPT_fshow_column, &diagnostic_context::print_column },
  { OPT_freport_bug, &diagnostic_context::bug_report_requested },
};

// Kept apart from the switches because the value itself is stored, not just whether it is 0.
struct context_number
{
  unsigned short code;
  int diagnostic_context::*number;
};

const context_number context_numbers[] = {
  { OPT_fdiagnostics_path_format_eq, &diagnostic_context::path_style },
  { OPT_fdiagnostics_column_unit_eq, &diagnostic_context::column_measure },
  { OPT_fdiagnostics_column_origin_eq,
    &diagnostic_context::first_column_number },
  { OPT_fdiagnostics_escape_format_eq,
    &diagnostic_context::source_escape_style },
  { OPT_fmax_errors_eq, &diagnostic_context::error_limit },
};

// A type of its own because these flags live in the nested source_printing_options, and a pointer
// to member is tied to the class that holds the member.
struct quote_switch
{
  unsigned short code;
  bool diagnostic_source_printing_options::*flag;
};

const quote_switch quote_switches[] = {
  { OPT_fdiagnostics_show_caret, &diagnostic_source_printing_options::enabled },
  { OPT_fdiagnostics_show_labels,
    &diagnostic_source_printing_options::show_labels_p },
  { OPT_fdiagnostics_show_line_numbers,
    &diagnostic_source_printing_options::show_line_numbers_p },
};

} // namespace

// Gives DC the setting of option CODE with VALUE when the option is one of
// the tables above; false when it is not.
static bool
set_context_setting (diagnostic_context *dc, size_t code, int64_t value)
{
  for (const context_switch &s : context_switches)
    if (s.code == code)
      {
        dc->*s.flag = value != 0;
        return true;
      }
  for (const context_number &n : context_numbers)
    if (n.code == code)
      {
        // Option values have 64 bits and the field is an int, so the value goes through
        // saturated_int, not a plain cast.
        dc->*n.number = saturated_int (value);
        return true;
      }
  for (const quote_switch &s : quote_switches)
    if (s.code == code)
      {
        dc->source_printing_options.*s.flag = value != 0;
        return true;
      }
  // Tells the default case to go on and check that the option at least has a variable.
  return false;
}

// Runs the side effects of one decoded option, then the options it implies. False means the option
// was refused, and those returns skip the implications. A bad argument reported through error_at
// still ends in true, so callers cannot learn of errors from the result.
bool
common_handle_option (zaf_options *opts, zaf_options *opts_set,
                      const cl_decoded_option *decoded,
                      unsigned int lang_mask, int kind, location_t loc,
                      const cl_option_handlers *handlers,
                      diagnostic_context *dc,
                      void (*target_override_hook) (void))
{
  size_t code = decoded->decoded_index;
  const char *arg = decoded->decoded_argument;
  int64_t value = decoded->decoded_value;
  bool positive = value != 0;
  // An exact comparison: a mask with the driver bit and a language bit is not driver only.
  bool driver_only = lang_mask == OPTCLASS_DRIVER;

  // The reports name the fixed places of these checks.
  if (decoded->canonical_count > 2)
    opts_invariant_failed (2682, __FUNCTION__);

  // The options that need nothing here must still be listed: one without a variable would
  // otherwise reach the default case and fail its check. They break and do not return, so their
  // implications still run.
  switch (code)
    {
    // Accepted as they are: dispatch stored them, or a later consumer reads
    // them from the decoded options.
    case OPT__completion_eq:
    case OPT_O:
    case OPT_Ofast:
    case OPT_Og:
    case OPT_Os:
    case OPT_Oz:
    case OPT_fasan_shadow_offset_eq:
    case OPT_fcall_saved_:
    case OPT_fcall_used_:
    case OPT_fdbg_cnt_eq:
    case OPT_fdebug_prefix_map_eq:
    case OPT_fdump_:
    case OPT_ffile_prefix_map_eq:
    case OPT_ffixed_:
    case OPT_fmultiflags:
    case OPT_foffload_options_eq:
    case OPT_fopt_info:
    case OPT_fopt_info_:
    case OPT_fplugin_arg_:
    case OPT_fplugin_eq:
    case OPT_fprofile_prefix_map_eq:
    case OPT_frandom_seed_eq:
    case OPT_fstack_limit_register_eq:
    case OPT_fstack_limit_symbol_eq:
    case OPT_ftree_vectorize:
    case OPT_fuse_ld_eq_vembo:
    case OPT_fuse_ld_eq_jurn:
    case OPT_fuse_ld_eq_lld:
    case OPT_fuse_ld_eq_mold:
    case OPT_fuse_linker_plugin:
    case OPT_gcodeview:
    case OPT_gz:
    case OPT_gz_eq:
    // Rows without a variable of their own that the compilers proper read
    // from their command lines.
    case OPT_Wpedantic:
    case OPT_aux_info_eq:
    case OPT_fcf_protection_eq:
    case OPT_fdbg_cnt_list:
    case OPT_fdiagnostics_generate_patch:
    case OPT_fdiagnostics_plain_output:
    case OPT_fdump_final_insns_eq:
    case OPT_fsanitize_coverage_eq:
    case OPT_fsanitize_sections_eq:
    case OPT_fself_test_eq:
    case OPT_imultiarch:
    case OPT_iplugindir_eq:
    case OPT_p:
    case OPT_version:
      break;

    case OPT_fsched_verbose_eq:
      return false;

    case OPT_frandom_seed:
    case OPT_fstack_limit:
      // Deferred options; only their negative forms mean something here.
      if (positive)
        return false;
      break;

    // Help requests.
    case OPT__help:
      // The driver's own pass does nothing here, not even setting exit_after_options.
      if (driver_only)
        break;
      {
        // Called before printing so that what it changes in OPTS can show in the listings.
        if (target_override_hook)
          target_override_hook ();
        unsigned int all_langs = (1u << cl_lang_count) - 1;
        unsigned int undoc = OPTCLASS_UNDOCUMENTED;
        // Undocumented options are listed too if -v or -Wextra is already on in OPTS at this
        // point.
        if (int_var (OPT_v, opts) || int_var (OPT_Wextra, opts))
          undoc = 0;
        for (unsigned int i = 0; i < cl_lang_count; i++)
          {
            // With three languages all_langs is 7; for the second, lang is 2 and the excluded
            // languages are 5, so each listing holds the options of that language alone.
            unsigned int lang = 1u << i;
            print_specific_help (lang, (all_langs & ~lang) | undoc, 0, opts,
                                 lang_mask);
          }
        // Here the languages are passed as the third mask instead, for the options that several
        // languages share.
        print_specific_help (0, undoc, all_langs, opts, lang_mask);
        static const unsigned int classes[] = {
          OPTCLASS_PARAM, OPTCLASS_WARNING, OPTCLASS_OPTIMIZATION,
          OPTCLASS_TARGET, OPTCLASS_COMMON,
        };
        for (unsigned int c : classes)
          print_specific_help (c, undoc, 0, opts, lang_mask);
        // Only a mark: this function goes on, and the options that follow are still handled.
        opts->exit_after_options = 1;
      }
      break;

    case OPT__help_eq:
      // Only queued, with nothing printed yet. Unlike "--help", this is done for the driver too.
      help_option_arguments.safe_push (arg);
      opts->exit_after_options = 1;
      break;

    case OPT__target_help:
      if (driver_only)
        break;
      if (target_override_hook)
        target_override_hook ();
      print_specific_help (OPTCLASS_TARGET, 0, 0, opts, lang_mask);
      opts->exit_after_options = 1;
      break;

    case OPT__version:
      if (!driver_only)
        opts->exit_after_options = 1;
      break;

    // Warning control.
    case OPT_Werror_eq:
      if (!driver_only)
        handle_werror_eq (opts, opts_set, arg, value, lang_mask, loc,
                          handlers, dc);
      break;

    case OPT_Wattributes_eq:
      if (driver_only)
        break;
      // Only the negated form takes a list. A trailing comma is refused here because
      // append_comma_list would drop it silently. The test of arg[0] keeps an empty argument from
      // being indexed at -1.
      if (positive)
        error_at (loc, "arguments ignored for %<-Wattributes=%>; use "
                       "%<-Wno-attributes=%> instead");
      else if (arg[0] && arg[strlen (arg) - 1] == ',')
        error_at (loc, "trailing %<,%> in arguments for "
                       "%<-Wno-attributes=%>");
      else
        append_comma_list (&opts->flag_ignored_attributes, arg);
      break;

    case OPT_w:
      dc->suppress_warnings = true;
      break;

    case OPT_pedantic_errors:
      dc->pedantic_as_errors = true;
      control_warning_option (OPT_Wpedantic, DIAG_ERROR, nullptr, positive,
                              loc, lang_mask, handlers, opts, opts_set, dc);
      break;

    // Only -1 means no limit; "-Wstack-usage=0" is a real limit and still needs the stack
    // information.
    case OPT_Wstack_usage_eq:
      opts->flag_stack_usage_info = value != -1;
      break;

    // The plain switch is turned into a level of the "=" form, 3 for on and 0 for off, so its own
    // value must be 0 or 1.
    case OPT_Wstrict_aliasing:
      if (value != 0 && value != 1)
        opts_invariant_failed (3380, "set_Wstrict_aliasing");
      int_var (OPT_Wstrict_aliasing_eq, opts) = positive ? 3 : 0;
      break;

    case OPT_Wstrict_overflow:
      int_var (OPT_Wstrict_overflow_eq, opts) = positive ? 2 : 0;
      break;

    // Diagnostic output.
    case OPT_fdiagnostics_color_eq:
      dc->color_init (saturated_int (value));
      break;

    case OPT_fdiagnostics_urls_eq:
      dc->urls_init (saturated_int (value));
      break;

    case OPT_fdiagnostics_text_art_charset_eq:
      dc->set_text_art_charset ((diagnostic_text_art_charset) value);
      break;

    // The base name and the JSON formatting flag are read as they stand now; a later change to
    // either does not reach this call.
    case OPT_fdiagnostics_format_eq:
      {
        const char *base = text_var (OPT_dumpbase, opts);
        diagnostic_output_format_init (
          dc, base ? base : opts->main_input_basename,
          static_cast<diagnostics_output_format> (value),
          int_var (OPT_fdiagnostics_json_formatting, opts) != 0);
      }
      break;

    case OPT_fdiagnostics_minimum_margin_width_eq:
      dc->source_printing_options.min_margin_width = saturated_int (value);
      break;

    case OPT_fdiagnostics_show_location_eq:
      dc->output_printer->prefixing_rule
        = (diagnostic_prefixing_rule_t) value;
      break;

    case OPT_fdiagnostics_parseable_fixits:
      dc->extra_output = positive ? 1 : 0;
      break;

    // One width serves both the wrapping of message text and the source lines quoted below it.
    case OPT_fmessage_length_eq:
      pp_set_line_maximum_length (dc->output_printer, saturated_int (value));
      diagnostic_set_caret_max_width (dc, saturated_int (value));
      break;

    // A value outside 1 to 100, such as 0 or 101, is ignored without a message and the previous
    // tab stop stays.
    case OPT_ftabstop_eq:
      if (value >= 1 && value <= 100)
        dc->tab_stop = saturated_int (value);
      break;

    // The option state.
    case OPT_aux_info:
      opts->flag_gen_aux_info = 1;
      break;

    case OPT_d:
      decode_d_option (arg, opts, loc, dc);
      break;

    case OPT_falign_functions_eq:
      apply_align_argument (opts, arg, "functions", OPT_falign_functions,
                            OPT_falign_functions_eq, loc);
      break;

    case OPT_falign_jumps_eq:
      apply_align_argument (opts, arg, "jumps", OPT_falign_jumps,
                            OPT_falign_jumps_eq, loc);
      break;

    case OPT_falign_labels_eq:
      apply_align_argument (opts, arg, "labels", OPT_falign_labels,
                            OPT_falign_labels_eq, loc);
      break;

    case OPT_falign_loops_eq:
      apply_align_argument (opts, arg, "loops", OPT_falign_loops,
                            OPT_falign_loops_eq, loc);
      break;

    // The plain option's flag is set by hand and its rules applied directly, since a store does
    // not run the other option's case.
    case OPT_fauto_profile_eq:
      text_var (OPT_fauto_profile_eq, opts) = xstrdup (arg);
      int_var (OPT_fauto_profile, opts) = 1;
      apply_auto_profile (opts, opts_set, true);
      break;

    case OPT_fauto_profile:
      apply_auto_profile (opts, opts_set, positive);
      break;

    // Assigns 1 and so drops the bits 2 and 4 that an earlier "-fcallgraph-info=" added, whereas
    // that form adds its bits to what is there.
    case OPT_fcallgraph_info:
      int_var (OPT_fcallgraph_info, opts) = 1;
      break;

    // For "su,da" the first pass sets bit 2 and stops at the comma, the loop's ++item steps over
    // it, and the second sets bit 4 and meets the end. "su," leaves an empty last item and is
    // refused, though bit 2 is already set by then.
    case OPT_fcallgraph_info_eq:
      // Every item between commas counts, an empty one too.
      for (const char *item = arg;; ++item)
        {
          size_t length = strcspn (item, ",");
          if (length == 2 && strncmp (item, "su", 2) == 0)
            {
              int_var (OPT_fcallgraph_info, opts) |= 2;
              opts->flag_stack_usage_info = 1;
            }
          else if (length == 2 && strncmp (item, "da", 2) == 0)
            int_var (OPT_fcallgraph_info, opts) |= 4;
          else
            return false;
          item += length;
          if (!*item)
            break;
        }
      break;

    case OPT_fcanon_prefix_map:
      flag_canon_prefix_map = positive;
      break;

    case OPT_ffast_math:
      set_fast_math_flags (opts, positive);
      break;

    case OPT_funsafe_math_optimizations:
      set_unsafe_math_optimizations_flags (opts, positive);
      break;

    // The limit is split between the two parameters by integer division, 601 giving 300 to each,
    // and only where they were not set explicitly.
    case OPT_finline_limit_eq:
      set_option_if_unset (opts, opts_set,
                           OPT__param_eq_max_inline_insns_single_eq,
                           value / 2);
      set_option_if_unset (opts, opts_set,
                           OPT__param_eq_max_inline_insns_auto_eq, value / 2);
      break;

    case OPT_finstrument_functions_exclude_file_list_eq:
      append_comma_list (&opts->flag_instrument_functions_exclude_files, arg);
      break;

    case OPT_finstrument_functions_exclude_function_list_eq:
      append_comma_list (&opts->flag_instrument_functions_exclude_functions,
                         arg);
      break;

    case OPT_fipa_icf:
      int_var (OPT_fipa_icf_functions, opts) = saturated_int (value);
      int_var (OPT_fipa_icf_variables, opts) = saturated_int (value);
      break;

    // The negative form resets the text of "-flto=" to null, dropping an argument given earlier.
    case OPT_flto:
      text_var (OPT_flto_eq, opts) = positive ? "" : nullptr;
      break;

    case OPT_flto_eq:
      // strtol gives 0 both for text without a leading number and for "0" itself, so both are
      // reported; "4" is accepted.
      if (strcmp (arg, "none") != 0 && strcmp (arg, "jobserver") != 0
          && strcmp (arg, "auto") != 0 && strtol (arg, nullptr, 10) == 0)
        error_at (loc, "unrecognized argument to %<-flto=%> option: %qs",
                  arg);
      break;

    case OPT_foffload_abi_eq:
      error_at (loc, "%<-foffload-abi%> option can be specified only for "
                     "offload compiler");
      break;

    case OPT_fpack_struct_eq:
      // A power of two has no bit in common with the number below it: 8 & 7 is 0, but 12 & 11 is 8
      // and is refused. The test for above 0 is needed because 0 would pass the bit test.
      if (value > 0 && value <= 16 && (value & (value - 1)) == 0)
        opts->initial_max_fld_align = saturated_int (value);
      else
        error_at (loc, "structure alignment must be a small power of two, "
                       "not %wu",
                  (uint64_t) value);
      break;

    // The numbers are not kept; the call is made only to check the argument and report a bad one.
    case OPT_fpatchable_function_entry_eq:
      {
        int64_t size, start;
        parse_and_check_patch_area (arg, true, &size, &start);
      }
      break;

    // This and "-fprofile-use=" both store into the text of "-fprofile-dir=", so the one handled
    // last decides the directory.
    case OPT_fprofile_generate_eq:
      text_var (OPT_fprofile_dir_eq, opts) = xstrdup (arg);
      apply_profile_generate (opts, opts_set, true);
      break;

    case OPT_fprofile_generate:
      apply_profile_generate (opts, opts_set, positive);
      break;

    case OPT_fprofile_info_section:
      text_var (OPT_fprofile_info_section_eq, opts) = ".vumtal_info";
      break;

    case OPT_fprofile_use_eq:
      text_var (OPT_fprofile_dir_eq, opts) = xstrdup (arg);
      int_var (OPT_fprofile_use, opts) = 1;
      apply_profile_use (opts, opts_set, true);
      break;

    case OPT_fprofile_use:
      apply_profile_use (opts, opts_set, positive);
      break;

    case OPT_fsanitize_eq:
      // Marks the option as explicitly given; the 1 is only a mark, not a set of sanitizers.
      if (opts_set)
        opts_set->flag_sanitize = 1;
      // The current flags are passed in and replaced by the result, so several "-fsanitize="
      // options build on one another.
      opts->flag_sanitize
        = parse_sanitizer_options (arg, loc, (int) code, opts->flag_sanitize,
                                   saturated_int (value), true);
      // Tests the accumulated flags, not just this argument. The parameters are set to 0 only
      // where unset, so one given explicitly on the command line holds.
      if (opts->flag_sanitize & SANITIZE_KERNEL_ADDRESS)
        {
          static const unsigned short kernel_address_params[] = {
            OPT__param_eq_asan_instrumentation_with_call_threshold_eq,
            OPT__param_eq_asan_globals_eq,
            OPT__param_eq_asan_stack_eq,
            OPT__param_eq_asan_instrument_allocas_eq,
            OPT__param_eq_asan_use_after_return_eq,
          };
          for (unsigned short p : kernel_address_params)
            set_option_if_unset (opts, opts_set, p, 0);
        }
      if (opts->flag_sanitize & sanitize_kernel_hwaddress)
        {
          static const unsigned short kernel_hwaddress_params[] = {
            OPT__param_eq_hwasan_instrument_stack_eq,
            OPT__param_eq_hwasan_random_frame_tag_eq,
            OPT__param_eq_hwasan_instrument_allocas_eq,
          };
          for (unsigned short p : kernel_hwaddress_params)
            set_option_if_unset (opts, opts_set, p, 0);
        }
      break;

    case OPT_fsanitize_recover_eq:
      opts->flag_sanitize_recover
        = parse_sanitizer_options (arg, loc, (int) code,
                                   opts->flag_sanitize_recover, saturated_int (value),
                                   true);
      break;

    case OPT_fsanitize_recover:
      // The two masks are not mirror images: turning off clears 0x3FFFFE0, which includes the bits
      // 0x100 and 0x800 that turning on does not set.
      if (positive)
        opts->flag_sanitize_recover |= 0x3FFF6E0;
      else
        opts->flag_sanitize_recover &= 0xFC00001F;
      break;

    case OPT_fsanitize_trap_eq:
      opts->flag_sanitize_trap
        = parse_sanitizer_options (arg, loc, (int) code,
                                   opts->flag_sanitize_trap, saturated_int (value),
                                   true);
      break;

    case OPT_fsanitize_trap:
      // Here the masks are exact complements, so the negative form clears just the bits that the
      // positive one sets.
      if (positive)
        opts->flag_sanitize_trap |= 0x3FFFFE0;
      else
        opts->flag_sanitize_trap &= 0xFC00001F;
      break;

    case OPT_fsanitize_address_use_after_scope:
      int_var (OPT_fsanitize_address_use_after_scope, opts) = saturated_int (value);
      break;

    // A given 0 is stored as -1, so code that reads the variable never gets 0 from this option.
    case OPT_fsched_stalled_insns_eq:
      int_var (OPT_fsched_stalled_insns_eq, opts)
        = value == 0 ? -1 : saturated_int (value);
      break;

    case OPT_fsched_stalled_insns_dep_eq:
      int_var (OPT_fsched_stalled_insns_dep_eq, opts) = saturated_int (value);
      break;

    // "generic" and "specific" have the same effect here. An unknown word only warns and leaves
    // the earlier setting.
    case OPT_fstack_check_eq:
      if (strcmp (arg, "no") == 0)
        opts->flag_stack_check = 0;
      else if (strcmp (arg, "generic") == 0 || strcmp (arg, "specific") == 0)
        opts->flag_stack_check = 1;
      else
        warning_at (loc, 0, "unknown stack check parameter %qs", arg);
      break;

    // flag_stack_usage_info is also written by "-Wstack-usage=" and "-fcallgraph-info=su", so the
    // negative form here takes back what they asked for earlier.
    case OPT_fstack_usage:
      int_var (OPT_fstack_usage, opts) = saturated_int (value);
      opts->flag_stack_usage_info = positive;
      break;

    // The negative form makes signed and pointer overflow wrap, and so has to cancel trapping. The
    // positive form leaves -ftrapv as it was.
    case OPT_fstrict_overflow:
      int_var (OPT_fwrapv, opts) = !positive;
      int_var (OPT_fwrapv_pointer, opts) = !positive;
      if (!positive)
        int_var (OPT_ftrapv, opts) = 0;
      break;

    // Overflow cannot both trap and wrap, so this case and the next each cancel the other when
    // turned on: after "-fwrapv -ftrapv" only trapping is left. The negative forms cancel nothing.
    case OPT_ftrapv:
      if (positive)
        int_var (OPT_fwrapv, opts) = 0;
      break;

    case OPT_fwrapv:
      if (positive)
        int_var (OPT_ftrapv, opts) = 0;
      break;

    case OPT_fzero_call_used_regs_eq:
      opts->flag_zero_call_used_regs
        = parse_zero_call_used_regs_options (arg);
      break;

    case OPT_g:
    case OPT_gtovix:
      set_debug_level (NO_DEBUG, arg, opts, opts_set, loc);
      break;

    case OPT_gvms:
      set_debug_level (VMS_DEBUG, arg, opts, opts_set, loc);
      break;

    // The CTF level is read after set_debug_level has dealt with the argument. The general level
    // is raised to 2 only if the CTF level is above 0, so that a request for level 0 does not turn
    // debug information on.
    case OPT_gctf:
      set_debug_level (CTF_DEBUG, arg, opts, opts_set, loc);
      if (opts->debug_info_level < 2 && opts->ctf_debug_info_level > 0)
        opts->debug_info_level = 2;
      break;

    // Unlike the CTF case, this raises the general level to at least 2 without looking at a format
    // level.
    case OPT_gbtf:
      set_debug_level (BTF_DEBUG, arg, opts, opts_set, loc);
      if (opts->debug_info_level < 2)
        opts->debug_info_level = 2;
      break;

    // "-gdwarf2" could mean version 2 or level 2, so any argument is refused. Without one, the
    // version already in OPTS is applied again.
    case OPT_gdwarf:
      if (arg && *arg)
        error_at (loc, "%<-gdwarf%s%> is ambiguous; use %<-gdwarf-%s%> for "
                       "DWARF version or %<-gdwarf%> %<-g%s%> for debug "
                       "level",
                  arg, arg, arg);
      else
        apply_dwarf_version (opts, opts_set, int_var (OPT_gdwarf_, opts),
                             loc);
      break;

    case OPT_gdwarf_:
      apply_dwarf_version (opts, opts_set, value, loc);
      break;

    // An option that has no case, no table row and no variable would have no effect at all; the
    // check makes such an option fail loudly.
    default:
      if (set_context_setting (dc, code, value))
        break;
      // Everything there is to do was done by dispatch's store.
      if (!option_flag_var ((int) code, opts))
        opts_invariant_failed (3362, __FUNCTION__);
      break;
    }

  // Runs last, once the option's own effects are in OPTS, and for every option that was not
  // refused, even if its argument was reported as wrong.
  common_handle_option_auto (opts, opts_set, decoded, lang_mask, kind, loc,
                             handlers, dc);
  return true;
}

// Forwards a target option to the target's hook. The hook is given neither KIND nor DC, so both
// must have their default values or they would be lost silently. The language mask, the handlers
// and the override hook are not used.
bool
target_handle_option (zaf_options *opts, zaf_options *opts_set,
                      const cl_decoded_option *decoded, unsigned int, int kind,
                      location_t loc, const cl_option_handlers *,
                      diagnostic_context *dc, void (*) (void))
{
  // The reports name the fixed places of these checks.
  if (dc != global_dc)
    opts_invariant_failed (363, __FUNCTION__);
  if (kind != DIAG_UNSPECIFIED)
    opts_invariant_failed (364, __FUNCTION__);
  // The target's answer is returned unchanged, so a refusal reaches the caller.
  return targetm_common.handle_option (opts, opts_set, decoded, loc);
}

