// The diagnostic context and its entry points: set-up and teardown, the
// reporting sequence with its counts, limits and exits, classification by
// option and pragma, groups, and the report of internal errors, which is
// where every failed internal check of the system ends (fancy_abort).

#include "diagnostic.h"

#include "diagnostic-client-data-hooks.h"
#include "diagnostic-color.h"
#include "diagnostic-format-json.h"
#include "diagnostic-format-sarif.h"
#include "diagnostic-format-text.h"
#include "diagnostic-path.h"
#include "edit-context.h"
#include "input.h"
#include "intl.h"
#include "pretty-print-urlifier.h"
#include "text-art/theme.h"
#include "utility/demangle.h"
#include "utility/libvarda.h"

#include "backtrace/backtrace.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ZAF_BUG_REPORT_URL
#define ZAF_BUG_REPORT_URL "<https://zaf.example.org/bugs/>"
#endif

const char *progname;
diagnostic_context global_diagnostic_context;
diagnostic_context *global_dc = &global_diagnostic_context;
line_maps *line_table;
location_t input_location;

// ---- Metadata ------------------------------------------------------------

char *
diagnostic_metadata::precanned_rule::make_description () const
{
  return m_desc ? xstrdup (m_desc) : nullptr;
}

char *
diagnostic_metadata::precanned_rule::make_url () const
{
  return m_url ? xstrdup (m_url) : nullptr;
}

// ---- Classification by option and pragma ------------------------------------

void
diagnostic_option_classifier::setup (int n_opts)
{
  m_n_opts = n_opts;
  m_classify_diagnostic
    = static_cast<diagnostic_t *> (xmalloc (n_opts * sizeof (diagnostic_t)));
  for (int i = 0; i < n_opts; i++)
    m_classify_diagnostic[i] = DIAG_UNSPECIFIED;
  m_push_list = nullptr;
  m_n_push = 0;
}

void
diagnostic_option_classifier::release ()
{
  free (m_classify_diagnostic);
  m_classify_diagnostic = nullptr;
  free (m_classification_history);
  m_classification_history = nullptr;
  m_n_classification_history = 0;
  free (m_push_list);
  m_push_list = nullptr;
  m_n_push = 0;
}

void
diagnostic_option_classifier::push_state ()
{
  m_push_list = static_cast<int *> (
    xrealloc (m_push_list, (m_n_push + 1) * sizeof (int)));
  m_push_list[m_n_push++] = m_n_classification_history;
}

static void
append_history (diagnostic_option_classifier *c, location_t where, int option,
                diagnostic_t kind)
{
  c->m_classification_history
    = static_cast<diagnostic_classification_change_t *> (
      xrealloc (c->m_classification_history,
                (c->m_n_classification_history + 1)
                  * sizeof (diagnostic_classification_change_t)));
  diagnostic_classification_change_t &change
    = c->m_classification_history[c->m_n_classification_history++];
  change.location = where;
  change.option = option;
  change.kind = kind;
}

void
diagnostic_option_classifier::pop_state (location_t where)
{
  int jump_to = 0;
  if (m_n_push)
    jump_to = m_push_list[--m_n_push];
  append_history (this, where, jump_to, DIAG_POP);
}

diagnostic_t
diagnostic_option_classifier::classify_diagnostic (
  const diagnostic_context *context, int option, diagnostic_t new_kind,
  location_t where)
{
  if (option < 0 || option >= m_n_opts || new_kind >= DIAG_KIND_COUNT)
    return DIAG_UNSPECIFIED;

  diagnostic_t old_kind = m_classify_diagnostic[option];
  if (where == UNKNOWN_LOCATION)
    {
      m_classify_diagnostic[option] = new_kind;
      return old_kind;
    }

  // A pragma: first remember what the command line left the option as, so
  // that a later pop can return to it.
  if (old_kind == DIAG_UNSPECIFIED)
    {
      bool enabled = !context->option_enabled_fn
                     || context->option_enabled_fn (option,
                                                    context->language_mask,
                                                    context->option_state_ptr);
      old_kind = enabled ? DIAG_ANY : DIAG_IGNORED;
      m_classify_diagnostic[option] = old_kind;
    }
  for (int i = m_n_classification_history - 1; i >= 0; i--)
    if (m_classification_history[i].option == option)
      {
        old_kind = m_classification_history[i].kind;
        break;
      }
  append_history (this, where, option, new_kind);
  return old_kind;
}

diagnostic_t
diagnostic_option_classifier::update_effective_level_from_pragmas (
  diagnostic_info *diagnostic) const
{
  if (m_n_classification_history <= 0)
    return DIAG_UNSPECIFIED;

  for (location_t loc : diagnostic->m_iinfo.m_ilocs)
    {
      for (int i = m_n_classification_history - 1; i >= 0; i--)
        {
          const diagnostic_classification_change_t &hist
            = m_classification_history[i];
          if (linemap_compare_locations (line_table, hist.location, loc) < 0)
            continue;
          if (hist.kind == DIAG_POP)
            {
              // Pass over the changes made since the matching push.
              i = hist.option;
              continue;
            }
          if (hist.option == 0 || hist.option == diagnostic->option_index)
            {
              if (hist.kind != DIAG_UNSPECIFIED)
                diagnostic->kind = hist.kind;
              return hist.kind;
            }
        }
    }
  return DIAG_UNSPECIFIED;
}

bool
diagnostic_context::diagnostic_enabled (diagnostic_info *diagnostic)
{
  collect_inlining_locations (diagnostic);

  if (diagnostic->option_index == 0
      || diagnostic->option_index == permissive_option)
    return true;

  if (option_enabled_fn
      && !option_enabled_fn (diagnostic->option_index, language_mask,
                             option_state_ptr))
    return false;

  diagnostic_t diag_class
    = classifier.update_effective_level_from_pragmas (diagnostic);
  if (diag_class != DIAG_UNSPECIFIED)
    return diagnostic->kind != DIAG_IGNORED;

  zaf_assert (diagnostic->option_index < classifier.m_n_opts);
  diagnostic_t c = classifier.m_classify_diagnostic[diagnostic->option_index];
  if (c != DIAG_UNSPECIFIED && c != DIAG_ANY)
    diagnostic->kind = c;
  return diagnostic->kind != DIAG_IGNORED;
}

void
diagnostic_context::collect_inlining_locations (diagnostic_info *diagnostic)
{
  if (set_locations_fn)
    {
      set_locations_fn (this, diagnostic);
      return;
    }
  location_t loc = diagnostic->message.m_richloc->get_loc ();
  diagnostic->m_iinfo.m_ilocs.safe_push (loc);
  diagnostic->m_iinfo.m_allsyslocs
    = linemap_location_in_system_header_p (line_table, loc);
}

bool
diagnostic_context::warning_would_be_reported (location_t loc, int opt)
{
  if (suppress_warnings)
    return false;
  if (!warnings_in_system_headers
      && linemap_location_in_system_header_p (line_table, loc))
    return false;
  rich_location richloc (line_table, loc);
  diagnostic_info diagnostic;
  diagnostic_set_info (&diagnostic, "", nullptr, &richloc, DIAG_WARNING);
  diagnostic.option_index = opt;
  return diagnostic_enabled (&diagnostic);
}

// ---- Set-up and teardown ----------------------------------------------------

int
get_terminal_width ()
{
  if (const char *s = getenv ("COLUMNS"))
    {
      long n = strtol (s, nullptr, 10);
      if (n > 0 && n <= INT_MAX)
        return static_cast<int> (n);
    }
  struct winsize w;
  if (ioctl (STDIN_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0)
    return w.ws_col;
  return INT_MAX;
}

void
diagnostic_set_caret_max_width (diagnostic_context *context, int value)
{
  if (value == 0)
    {
      FILE *stream = pp_buffer (context->output_printer)->stream;
      value = isatty (fileno (stream)) ? get_terminal_width () : INT_MAX;
    }
  value = value - 1;
  context->source_printing_options.max_width = value > 0 ? value : INT_MAX;
}

void
diagnostic_context::initialize (int n_opts)
{
  output_printer = new pretty_printer ();
  source_cache = new file_cache ();
  memset (kind_counts, 0, sizeof kind_counts);
  all_warnings_are_errors = false;
  option_count = n_opts;
  classifier.setup (n_opts);
  source_printing_options.enabled = false;
  diagnostic_set_caret_max_width (this, pp_line_cutoff (output_printer));
  for (int i = 0; i < 3; i++)
    source_printing_options.caret_chars[i] = '^';
  source_printing_options.colorize_source_p = false;
  source_printing_options.show_labels_p = false;
  source_printing_options.show_line_numbers_p = false;
  source_printing_options.min_margin_width = 0;
  source_printing_options.show_ruler_p = false;
  print_cwe = false;
  print_rules = false;
  path_style = 0;
  print_path_depths = false;
  print_option_name = false;
  abort_instead_of_exit = false;
  print_column = false;
  pedantic_as_errors = false;
  permissive_mode = false;
  permissive_option = 0;
  stop_at_first_error = false;
  suppress_warnings = false;
  warnings_in_system_headers = false;
  error_limit = 0;
  begin_diagnostic_fn = default_diagnostic_starter;
  start_span_fn = default_diagnostic_start_span_fn;
  end_diagnostic_fn = default_diagnostic_finalizer;
  internal_error_hook = nullptr;
  option_enabled_fn = nullptr;
  option_state_ptr = nullptr;
  option_name_fn = nullptr;
  option_url_fn = nullptr;
  language_mask = 0;
  option_urlifier = nullptr;
  print_path_fn = nullptr;
  path_to_json_fn = nullptr;
  client_data = nullptr;
  last_quoted_location = UNKNOWN_LOCATION;
  last_reported_map = nullptr;
  reentry_depth = 0;
  suppress_notes = false;
  bug_report_requested = false;
  extra_output = 0;
  if (const char *value = getenv ("ZAF_EXTRA_DIAGNOSTIC_OUTPUT"))
    {
      if (strcmp (value, "fixits-v1") == 0)
        extra_output = 1;
      else if (strcmp (value, "fixits-v2") == 0)
        extra_output = 2;
    }
  column_measure = 0;
  first_column_number = 1;
  tab_stop = 8;
  source_escape_style = 0;
  fixit_edits = nullptr;
  group_depth = 0;
  group_emissions = 0;
  format_sink = new diagnostic_text_output_format (*this);
  set_locations_fn = nullptr;
  ice_hook = nullptr;
  reported_includes = nullptr;
  client_hooks = nullptr;
  diagram_theme = nullptr;
  document_diagnostics = nullptr;
  sink_held_back = false;
  text_settings = {};
  const char *lang = getenv ("LANG");
  if (lang && strcmp (lang, "C") == 0)
    set_text_art_charset (DIAGNOSTICS_TEXT_ART_CHARSET_ASCII);
  else
    set_text_art_charset (DIAGNOSTICS_TEXT_ART_CHARSET_EMOJI);
}

void
diagnostic_context::finish ()
{
  // The sink goes first: the text format still prints its summary, the
  // machine-readable formats their document, which a sink held back is
  // given now.
  if (sink_held_back)
    {
      sink_held_back = false;
      hand_kept_diagnostics_to_format_sink ();
    }
  delete format_sink;
  format_sink = nullptr;
  forget_kept_diagnostics ();
  delete diagram_theme;
  diagram_theme = nullptr;
  delete source_cache;
  source_cache = nullptr;
  classifier.release ();
  delete output_printer;
  output_printer = nullptr;
  delete fixit_edits;
  fixit_edits = nullptr;
  if (reported_includes)
    htab_delete (reported_includes);
  reported_includes = nullptr;
  delete client_hooks;
  client_hooks = nullptr;
  delete option_urlifier;
  option_urlifier = nullptr;
}

void
diagnostic_context::set_output_format (diagnostic_output_format *output_format)
{
  diagnostic_output_format *replaced = format_sink;
  format_sink = output_format;
  // A run writes one document, the last format's, with every diagnostic
  // the document formats before it were given: a document format gets
  // them at the end, once it is known to be the last; the text format
  // prints them now.
  if (replaced && replaced->document_p ())
    {
      replaced->give_up_document ();
      sink_held_back = format_sink->document_p ();
      if (!sink_held_back)
        {
          hand_kept_diagnostics_to_format_sink ();
          forget_kept_diagnostics ();
        }
    }
  delete replaced;
}

void
diagnostic_output_format_init (diagnostic_context *context,
                               const char *base_file_name,
                               diagnostics_output_format format,
                               bool json_formatted)
{
  switch (format)
    {
    case DIAGNOSTICS_OUTPUT_FORMAT_TEXT:
      // Over a document format: the last format given wins.
      if (context->format_sink->document_p ())
        diagnostic_output_format_init_text (context);
      break;
    case DIAGNOSTICS_OUTPUT_FORMAT_JSON_STDERR:
      diagnostic_output_format_init_json_stderr (context, json_formatted);
      break;
    case DIAGNOSTICS_OUTPUT_FORMAT_JSON_FILE:
      diagnostic_output_format_init_json_file (context, json_formatted,
                                               base_file_name);
      break;
    case DIAGNOSTICS_OUTPUT_FORMAT_SARIF_STDERR:
      diagnostic_output_format_init_sarif_stderr (context, json_formatted);
      break;
    case DIAGNOSTICS_OUTPUT_FORMAT_SARIF_FILE:
      diagnostic_output_format_init_sarif_file (context, json_formatted,
                                                base_file_name);
      break;
    default:
      zaf_unreachable ();
    }
}

// Writes the document before the internal-error report goes on in text.
static void
finish_before_internal_error (diagnostic_context *context)
{
  context->finish ();
  fnotice (stderr, "Internal compiler error:\n");
}

void
machine_readable_format_init (diagnostic_context *context)
{
  if (!context->format_sink->document_p ())
    context->text_settings
      = { context->print_path_fn,    context->print_cwe,
          context->print_rules,      context->print_option_name,
          pp_show_color (context->output_printer), context->ice_hook };
  context->print_path_fn = nullptr;
  context->print_cwe = false;
  context->print_rules = false;
  context->print_option_name = false;
  // A text diagnostic reported before leaves its prefix on the printer,
  // which would otherwise start every message of the document.
  pp_set_prefix (context->output_printer, nullptr);
  pp_show_color (context->output_printer) = false;
  context->ice_hook = finish_before_internal_error;
}

diagnostic_output_format::file_stamp
diagnostic_output_format::stamp_of (const char *filename)
{
  struct stat st;
  if (stat (filename, &st) != 0)
    return {};
  return { true,
           static_cast<unsigned long long> (st.st_dev),
           static_cast<unsigned long long> (st.st_ino),
           static_cast<unsigned long long> (st.st_size),
           static_cast<unsigned long long> (st.st_ctim.tv_sec),
           static_cast<unsigned long long> (st.st_ctim.tv_nsec) };
}

void
diagnostic_output_format::leave_documents_of_others (const char *own_infix)
{
  m_own_infix = own_infix;
  if (m_file_base)
    {
      char *filename = concat (m_file_base, m_file_suffix, nullptr);
      m_stamp = stamp_of (filename);
      free (filename);
    }
}

char *
diagnostic_output_format::document_file_name () const
{
  char *filename = concat (m_file_base, m_file_suffix, nullptr);
  if (!m_own_infix)
    return filename;
  // Written by another program since the format was told: a document of
  // its own that neither replaces nor is replaced.
  file_stamp now = stamp_of (filename);
  if (now.exists
      && (!m_stamp.exists || now.device != m_stamp.device
          || now.inode != m_stamp.inode || now.size != m_stamp.size
          || now.seconds != m_stamp.seconds
          || now.nanoseconds != m_stamp.nanoseconds))
    {
      free (filename);
      filename = concat (m_file_base, m_own_infix, m_file_suffix, nullptr);
    }
  return filename;
}

FILE *
diagnostic_output_format::open_output_file (const char *filename)
{
  FILE *outf = fopen (filename, "w");
  if (!outf)
    {
      fnotice (stderr, "error: unable to open '%s' for writing: %s\n",
               filename, xstrerror (errno));
      m_context.kind_counts[DIAG_ERROR]++;
    }
  return outf;
}

void
diagnostic_output_format::close_output_file (FILE *outf, const char *filename)
{
  bool failed = ferror (outf) != 0;
  int write_errno = errno;
  if (fclose (outf) != 0)
    {
      failed = true;
      write_errno = errno;
    }
  if (!failed)
    return;
  fnotice (stderr, "error: unable to write '%s': %s\n", filename,
           xstrerror (write_errno));
  m_context.kind_counts[DIAG_ERROR]++;
}

void
diagnostic_context::set_urlifier (urlifier *u)
{
  delete option_urlifier;
  option_urlifier = u;
}

void
diagnostic_context::set_text_art_charset (diagnostic_text_art_charset charset)
{
  delete diagram_theme;
  diagram_theme = nullptr;
  switch (charset)
    {
    case DIAGNOSTICS_TEXT_ART_CHARSET_NONE:
      break;
    case DIAGNOSTICS_TEXT_ART_CHARSET_ASCII:
      diagram_theme = new text_art::ascii_theme ();
      break;
    case DIAGNOSTICS_TEXT_ART_CHARSET_UNICODE:
      diagram_theme = new text_art::unicode_theme ();
      break;
    case DIAGNOSTICS_TEXT_ART_CHARSET_EMOJI:
      diagram_theme = new text_art::emoji_theme ();
      break;
    default:
      zaf_unreachable ();
    }
}

void
diagnostic_context::set_option_callbacks (
  diagnostic_option_enabled_cb option_enabled_cb, void *option_state,
  diagnostic_make_option_name_cb make_option_name_cb,
  diagnostic_make_option_url_cb make_option_url_cb, unsigned lang_mask)
{
  option_enabled_fn = option_enabled_cb;
  option_state_ptr = option_state;
  option_name_fn = make_option_name_cb;
  option_url_fn = make_option_url_cb;
  language_mask = lang_mask;
}

void
diagnostic_context::set_client_hooks (diagnostic_client_hooks *hooks)
{
  delete client_hooks;
  client_hooks = hooks;
}

void
diagnostic_context::set_input_charset_callback (input_charset_callback callback,
                                                bool should_skip_bom)
{
  get_file_cache ().initialize_input_context (callback, should_skip_bom);
}

void
diagnostic_context::create_edit_context ()
{
  delete fixit_edits;
  fixit_edits = new edit_context (get_file_cache ());
}

void
diagnostic_context::color_init (int value)
{
  if (value < 0)
    value = DIAGNOSTICS_COLOR_AUTO;
  pp_show_color (output_printer)
    = colorize_init (static_cast<diagnostic_color_rule_t> (value));
}

void
diagnostic_context::urls_init (int value)
{
  if (value < 0)
    value = DIAGNOSTICS_URL_AUTO;
  output_printer->url_format
    = determine_url_format (static_cast<diagnostic_url_rule_t> (value));
}

// ---- Filling a diagnostic --------------------------------------------------

void
diagnostic_set_info_translated (diagnostic_info *diagnostic, const char *msg,
                                va_list *args, rich_location *richloc,
                                diagnostic_t kind)
{
  zaf_assert (richloc);
  diagnostic->message.err_no = errno;
  diagnostic->message.args_ptr = args;
  diagnostic->message.format_spec = msg;
  diagnostic->message.m_richloc = richloc;
  diagnostic->richloc = richloc;
  diagnostic->metadata = nullptr;
  diagnostic->kind = kind;
  diagnostic->option_index = 0;
}

void
diagnostic_set_info (diagnostic_info *diagnostic, const char *format,
                     va_list *args, rich_location *richloc,
                     diagnostic_t kind)
{
  zaf_assert (richloc);
  diagnostic_set_info_translated (diagnostic, _(format), args, richloc, kind);
}

// ---- The reporting sequence ------------------------------------------------

__attribute__ ((noinline)) bool
diagnostic_context::report_diagnostic (diagnostic_info *diagnostic)
{
  zaf_assert (format_sink);
  diagnostic_t orig_diag_kind = diagnostic->kind;
  const diagnostic_t entry_kind = diagnostic->kind;

  if ((entry_kind == DIAG_WARNING || entry_kind == DIAG_PEDWARN)
      && suppress_warnings)
    return false;

  if (diagnostic->kind == DIAG_PEDWARN)
    {
      diagnostic->kind = pedantic_as_errors ? DIAG_ERROR : DIAG_WARNING;
      orig_diag_kind = diagnostic->kind;
    }

  if (diagnostic->kind == DIAG_NOTE && suppress_notes)
    return false;

  if (reentry_depth > 0)
    {
      // One internal error may come through while another diagnostic is
      // being printed; it ends the half-written line first.
      if ((diagnostic->kind == DIAG_ICE || diagnostic->kind == DIAG_ICE_NOBT)
          && reentry_depth == 1)
        pp_newline_and_flush (output_printer);
      else
        error_recursion ();
    }

  // Promote before classification, so that the negative form of -Werror=
  // can turn the warning back.
  if (all_warnings_are_errors && diagnostic->kind == DIAG_WARNING)
    diagnostic->kind = DIAG_ERROR;

  diagnostic->message.x_data = &diagnostic->x_data;

  if (!diagnostic_enabled (diagnostic))
    return false;

  if (entry_kind == DIAG_WARNING || entry_kind == DIAG_PEDWARN
      || diagnostic->kind == DIAG_WARNING)
    {
      if (!warnings_in_system_headers && diagnostic->m_iinfo.m_allsyslocs)
        return false;
      if (suppress_warnings)
        return false;
    }

  if (diagnostic->kind != DIAG_NOTE && diagnostic->kind != DIAG_ICE)
    stop_if_error_limit_reached (false);

  reentry_depth++;

  if (diagnostic->kind == DIAG_ICE || diagnostic->kind == DIAG_ICE_NOBT)
    {
      // An internal error after user errors is most likely their result.
      if ((kind_counts[DIAG_ERROR] > 0 || kind_counts[DIAG_SORRY] > 0)
          && !abort_instead_of_exit)
        {
          expanded_location s
            = expand_location (diagnostic->richloc->get_loc ());
          if (format_sink->document_p ())
            finish ();
          fnotice (stderr, "%s:%d: confused by earlier errors, bailing out\n",
                   s.file ? s.file : progname, s.line);
          exit (4);
        }
      if (internal_error_hook)
        internal_error_hook (this, diagnostic->message.format_spec,
                             diagnostic->message.args_ptr);
    }

  if (diagnostic->kind == DIAG_ERROR && orig_diag_kind == DIAG_WARNING)
    kind_counts[DIAG_WERROR]++;
  else
    kind_counts[diagnostic->kind]++;

  emit_to_format_sink (diagnostic, orig_diag_kind, group_emissions == 0, true);
  group_emissions++;

  if (extra_output == 1 || extra_output == 2)
    {
      print_parseable_fixits (source_cache, output_printer,
                              diagnostic->richloc, extra_output == 1 ? 1 : 0,
                              tab_stop);
      pp_flush (output_printer);
    }

  action_after_output (diagnostic->kind);
  diagnostic->x_data = nullptr;

  if (fixit_edits && !diagnostic->richloc->fixits_not_auto_applicable)
    fixit_edits->add_fixits (diagnostic->richloc);

  reentry_depth--;

  print_path_if_any (this, *diagnostic);

  return true;
}

void
diagnostic_context::emit_to_format_sink (diagnostic_info *diagnostic,
                                         diagnostic_t orig_diag_kind,
                                         bool begins_group, bool reported)
{
  const bool to_sink = !(reported && sink_held_back);
  if (begins_group && to_sink)
    format_sink->on_begin_group ();

  // Hyperlinks are terminal controls, which a document must not hold.
  urlifier *message_urlifier = option_urlifier;
  const url_format_kind url_format = output_printer->url_format;
  if (format_sink->document_p ())
    {
      message_urlifier = nullptr;
      output_printer->url_format = URL_FORMAT_NONE;
    }
  pp_format (output_printer, &diagnostic->message, message_urlifier);
  if (to_sink)
    format_sink->on_begin_diagnostic (*diagnostic);
  pp_output_formatted_text (output_printer, message_urlifier);
  if (print_cwe)
    print_any_cwe (*diagnostic);
  if (print_rules)
    print_rule_suffixes_if_any (this, *diagnostic);
  if (print_option_name)
    print_option_information (*diagnostic, orig_diag_kind);
  if (reported && format_sink->document_p ())
    keep_for_next_format (*diagnostic, orig_diag_kind,
                          pp_formatted_text (output_printer), begins_group);
  if (to_sink)
    format_sink->on_end_diagnostic (*diagnostic, orig_diag_kind);
  else
    pp_clear_output_area (output_printer);
  output_printer->url_format = url_format;
}

void
diagnostic_context::stop_if_error_limit_reached (bool finish_first)
{
  if (!error_limit)
    return;
  int count = kind_counts[DIAG_ERROR] + kind_counts[DIAG_SORRY]
              + kind_counts[DIAG_WERROR];
  if (count < error_limit)
    return;
  fnotice (stderr, "compilation terminated due to -fmax-errors=%u.\n",
           static_cast<unsigned> (error_limit));
  if (finish_first)
    finish ();
  exit (1);
}

// ---- Internal errors -------------------------------------------------------

const char *
trim_filename (const char *name)
{
  const char *self = __FILE__;
  const char *p = name, *q = self;
  while (strncmp (p, "../", 3) == 0)
    p += 3;
  while (strncmp (q, "../", 3) == 0)
    q += 3;
  const char *start = p;
  while (*p && *p == *q)
    p++, q++;
  while (p > start && p[-1] != '/')
    p--;
  return p;
}

void
backtrace_error_printer (void *data, const char *msg, int errnum)
{
  if (errnum < 0)
    return;
  fprintf (stderr, "%s%s%s\n", msg, errnum == 0 ? "" : ": ",
           errnum == 0 ? "" : xstrerror (errnum));
}

// Function names at which the backtrace stops: what lies beyond them is
// the program's start-up.
static const char *const backtrace_stop_names[] = {
  "main", "toplev::main", "execute_one_pass", "compile_file"
};
// At most this many frames are printed.
static const int backtrace_frame_limit = 20;

int
backtrace_frame_printer (void *data, uintptr_t pc, const char *filename,
                         int lineno, const char *function)
{
  int *count = static_cast<int *> (data);
  if (!filename && !function)
    return 0;
  // The diagnostics' own frames do not open the backtrace.
  if (*count == 0 && filename)
    {
      const char *base = strrchr (filename, '/');
      if (strcmp (base ? base + 1 : filename, "diagnostic.cc") == 0)
        return 0;
    }
  if (*count >= backtrace_frame_limit)
    return 1;
  char *alloc = nullptr;
  if (function)
    {
      // Parameters, ANSI qualifiers, verbose, the version-3 scheme.
      alloc = cplus_demangle_v3 (function, 0x400B);
      if (alloc)
        function = alloc;
      for (const char *stop : backtrace_stop_names)
        {
          size_t len = strlen (stop);
          if (strncmp (function, stop, len) == 0
              && (function[len] == '\0' || function[len] == '('))
            {
              free (alloc);
              return 1;
            }
        }
    }
  // Only printed frames count: a stop frame alone asks for no backtrace.
  ++*count;
  fprintf (stderr, "0x%lx %s\n\t%s:%d\n", static_cast<unsigned long> (pc),
           function ? function : "???", filename ? filename : "???", lineno);
  free (alloc);
  return 0;
}

// Frames between the report's entry point and the walk: print_backtrace,
// diagnostic_internal_error_action, action_after_output or error_recursion,
// report_diagnostic, issue_diagnostic and internal_error; fancy_abort adds
// its own.  They are kept out of line so that the count holds at every
// optimisation level.
static const int ice_report_frames = 6;
// Set by fancy_abort before it reports through internal_error.
static int ice_entry_extra_frames;

// Prints the frames of the running program after the SKIP frames of the
// report itself, and returns how many were printed.
__attribute__ ((noinline)) static int
print_backtrace (int skip)
{
  int count = 0;
  backtrace_context *state
    = backtrace_create_state (nullptr, 0, backtrace_error_printer, nullptr);
  if (state)
    backtrace_full (state, skip, backtrace_frame_printer,
                    backtrace_error_printer, &count);
  return count;
}

// The action after an internal error has been printed: the hook, the
// backtrace, the request for a bug report and status 4.
[[noreturn]] __attribute__ ((noinline)) static void
diagnostic_internal_error_action (diagnostic_context *context,
                                  diagnostic_t kind)
{
  if (void (*hook) (diagnostic_context *) = context->ice_hook)
    {
      // At most once per process.
      context->ice_hook = nullptr;
      hook (context);
    }
  int frames = 0;
  if (kind == DIAG_ICE)
    frames = print_backtrace (ice_report_frames + ice_entry_extra_frames);
  if (context->abort_instead_of_exit)
    abort ();
  if (context->bug_report_requested)
    fnotice (stderr, "Please submit a full bug report, "
                     "with preprocessed source.\n");
  else
    fnotice (stderr, "Please submit a full bug report, "
                     "with preprocessed source (by using -freport-bug).\n");
  if (frames > 0)
    fnotice (stderr,
             "Please include the complete backtrace with any bug report.\n");
  fnotice (stderr, "See %s for instructions.\n", ZAF_BUG_REPORT_URL);
  exit (4);
}

__attribute__ ((noinline)) void
diagnostic_context::action_after_output (diagnostic_t diag_kind)
{
  switch (diag_kind)
    {
    case DIAG_WARNING:
    case DIAG_ANACHRONISM:
    case DIAG_NOTE:
    case DIAG_DEBUG:
      break;

    case DIAG_ERROR:
    case DIAG_SORRY:
      if (abort_instead_of_exit)
        abort ();
      if (stop_at_first_error)
        {
          fnotice (stderr, "compilation terminated due to -Wfatal-errors.\n");
          finish ();
          exit (1);
        }
      break;

    case DIAG_FATAL:
      if (abort_instead_of_exit)
        abort ();
      fnotice (stderr, "compilation terminated.\n");
      finish ();
      exit (1);

    case DIAG_ICE:
    case DIAG_ICE_NOBT:
      diagnostic_internal_error_action (this, diag_kind);

    default:
      zaf_unreachable ();
    }
}

__attribute__ ((noinline)) void
diagnostic_context::error_recursion ()
{
  if (reentry_depth < 3)
    pp_newline_and_flush (output_printer);
  fnotice (stderr,
           "internal compiler error: error reporting routines re-entered.\n");
  diagnostic_internal_error_action (this, DIAG_ICE);
}

void
fancy_abort (const char *file, int line, const char *function)
{
  // The sink is asked for too: a check that fails while the context is
  // half set up must not loop through a report that cannot be made.
  if (global_dc->output_printer && global_dc->format_sink)
    {
      ice_entry_extra_frames = 1;
      internal_error ("in %s, at %s:%d", function, trim_filename (file), line);
    }

  // Before the context is set up the report is written directly.
  fnotice (stderr, "internal compiler error: ");
  fnotice (stderr, "in %s, at %s:%d", function, trim_filename (file), line);
  fputc ('\n', stderr);
  print_backtrace (2);
  abort ();
}

// ---- Groups ----------------------------------------------------------------

void
diagnostic_context::open_diagnostic_group ()
{
  group_depth++;
}

void
diagnostic_context::close_diagnostic_group ()
{
  zaf_assert (group_depth > 0);
  if (--group_depth == 0)
    {
      if (group_emissions > 0)
        {
          if (!sink_held_back)
            format_sink->on_end_group ();
          keep_group_end ();
        }
      group_emissions = 0;
    }
}

auto_diagnostic_group::auto_diagnostic_group ()
{
  global_dc->open_diagnostic_group ();
}

auto_diagnostic_group::~auto_diagnostic_group ()
{
  global_dc->close_diagnostic_group ();
}

// ---- Entry points ----------------------------------------------------------

// The common end of the singular entry points.  OPT is -1 for a permissive
// error without an option of its own.
__attribute__ ((noinline)) static bool
issue_diagnostic (rich_location *richloc, const diagnostic_metadata *metadata,
                  int opt, const char *gmsgid, va_list *ap,
                  diagnostic_t kind)
{
  diagnostic_info diagnostic;
  if (kind == DIAG_PERMERROR)
    {
      diagnostic_set_info (&diagnostic, gmsgid, ap, richloc,
                           global_dc->permissive_mode ? DIAG_WARNING
                                                      : DIAG_ERROR);
      diagnostic.option_index = opt != -1 ? opt : global_dc->permissive_option;
    }
  else
    {
      diagnostic_set_info (&diagnostic, gmsgid, ap, richloc, kind);
      if (kind == DIAG_WARNING || kind == DIAG_PEDWARN)
        diagnostic.option_index = opt;
    }
  diagnostic.metadata = metadata;
  return global_dc->report_diagnostic (&diagnostic);
}

// The count the catalog chooses a plural form for: counts beyond 32 bits
// keep their last six digits, raised above a million so that they stay
// plural in every language.
static unsigned long
catalog_plural_count (uint64_t n)
{
  if (n > 0xFFFFFFFFu)
    return static_cast<unsigned long> (n % 1000000 + 1000000);
  return static_cast<unsigned long> (n);
}

static bool
issue_plural_diagnostic (rich_location *richloc,
                         const diagnostic_metadata *metadata, int opt,
                         uint64_t n, const char *singular_gmsgid,
                         const char *plural_gmsgid, va_list *ap,
                         diagnostic_t kind)
{
  diagnostic_info diagnostic;
  const char *text
    = ngettext (singular_gmsgid, plural_gmsgid, catalog_plural_count (n));
  diagnostic_set_info_translated (&diagnostic, text, ap, richloc, kind);
  if (kind == DIAG_WARNING)
    diagnostic.option_index = opt;
  diagnostic.metadata = metadata;
  return global_dc->report_diagnostic (&diagnostic);
}

bool
report_kind_at_va (diagnostic_t kind, location_t loc, int opt,
                   const char *format, va_list *ap)
{
  rich_location richloc (line_table, loc);
  return issue_diagnostic (&richloc, nullptr, opt, format, ap, kind);
}

bool
report_kind_meta_va (diagnostic_t kind, rich_location *richloc,
                     const diagnostic_metadata *metadata, int opt,
                     const char *format, va_list *ap)
{
  zaf_assert (richloc);
  return issue_diagnostic (richloc, metadata, opt, format, ap, kind);
}

bool
report_kind_at (diagnostic_t kind, location_t loc, int opt, const char *format,
                ...)
{
  auto_diagnostic_group d;
  va_list ap;
  va_start (ap, format);
  bool ret = report_kind_at_va (kind, loc, opt, format, &ap);
  va_end (ap);
  return ret;
}

bool
report_kind_rich (diagnostic_t kind, rich_location *richloc, int opt,
                  const char *format, ...)
{
  zaf_assert (richloc);
  auto_diagnostic_group d;
  va_list ap;
  va_start (ap, format);
  bool ret = issue_diagnostic (richloc, nullptr, opt, format, &ap, kind);
  va_end (ap);
  return ret;
}

// Reports FORMAT's arguments at the location LOC with KIND and OPT inside
// a group.
#define ISSUE_AT(LOC, OPT, KIND, FORMAT)                                     \
  auto_diagnostic_group d;                                                   \
  va_list ap;                                                                \
  va_start (ap, FORMAT);                                                     \
  rich_location richloc (line_table, (LOC));                                 \
  bool ret = issue_diagnostic (&richloc, nullptr, (OPT), (FORMAT), &ap,      \
                               (KIND));                                      \
  va_end (ap)

#define ISSUE_RICH(RICHLOC, META, OPT, KIND, FORMAT)                         \
  zaf_assert (RICHLOC);                                                      \
  auto_diagnostic_group d;                                                   \
  va_list ap;                                                                \
  va_start (ap, FORMAT);                                                     \
  bool ret = issue_diagnostic ((RICHLOC), (META), (OPT), (FORMAT), &ap,      \
                               (KIND));                                      \
  va_end (ap)

#define ISSUE_PLURAL(RICHLOC, OPT, N, SINGULAR, PLURAL, KIND)                \
  auto_diagnostic_group d;                                                   \
  va_list ap;                                                                \
  va_start (ap, PLURAL);                                                     \
  bool ret = issue_plural_diagnostic ((RICHLOC), nullptr, (OPT), (N),        \
                                      (SINGULAR), (PLURAL), &ap, (KIND));    \
  va_end (ap)

void
error (const char *format, ...)
{
  ISSUE_AT (input_location, 0, DIAG_ERROR, format);
  (void) ret;
}

void
error_at (location_t loc, const char *format, ...)
{
  ISSUE_AT (loc, 0, DIAG_ERROR, format);
  (void) ret;
}

void
error_at (rich_location *richloc, const char *format, ...)
{
  ISSUE_RICH (richloc, nullptr, 0, DIAG_ERROR, format);
  (void) ret;
}

void
error_meta (rich_location *richloc, const diagnostic_metadata &metadata,
            const char *format, ...)
{
  ISSUE_RICH (richloc, &metadata, 0, DIAG_ERROR, format);
  (void) ret;
}

void
error_plural_at (location_t loc, uint64_t n, const char *singular,
                 const char *plural, ...)
{
  rich_location richloc (line_table, loc);
  ISSUE_PLURAL (&richloc, 0, n, singular, plural, DIAG_ERROR);
  (void) ret;
}

bool
warning (int opt, const char *format, ...)
{
  ISSUE_AT (input_location, opt, DIAG_WARNING, format);
  return ret;
}

bool
warning_at (location_t loc, int opt, const char *format, ...)
{
  ISSUE_AT (loc, opt, DIAG_WARNING, format);
  return ret;
}

bool
warning_at (rich_location *richloc, int opt, const char *format, ...)
{
  ISSUE_RICH (richloc, nullptr, opt, DIAG_WARNING, format);
  return ret;
}

bool
warning_meta (rich_location *richloc, const diagnostic_metadata &metadata,
              int opt, const char *format, ...)
{
  ISSUE_RICH (richloc, &metadata, opt, DIAG_WARNING, format);
  return ret;
}

bool
warning_n (rich_location *richloc, int opt, uint64_t n, const char *singular,
           const char *plural, ...)
{
  zaf_assert (richloc);
  ISSUE_PLURAL (richloc, opt, n, singular, plural, DIAG_WARNING);
  return ret;
}

bool
warning_plural_at (location_t loc, int opt, uint64_t n, const char *singular,
                   const char *plural, ...)
{
  rich_location richloc (line_table, loc);
  ISSUE_PLURAL (&richloc, opt, n, singular, plural, DIAG_WARNING);
  return ret;
}

bool
pedwarn (rich_location *richloc, int opt, const char *format, ...)
{
  ISSUE_RICH (richloc, nullptr, opt, DIAG_PEDWARN, format);
  return ret;
}

bool
pedwarn_at (location_t loc, int opt, const char *format, ...)
{
  ISSUE_AT (loc, opt, DIAG_PEDWARN, format);
  return ret;
}

bool
permerror (rich_location *richloc, const char *format, ...)
{
  ISSUE_RICH (richloc, nullptr, -1, DIAG_PERMERROR, format);
  return ret;
}

bool
permerror_at (location_t loc, const char *format, ...)
{
  ISSUE_AT (loc, -1, DIAG_PERMERROR, format);
  return ret;
}

bool
permerror_opt (rich_location *richloc, int opt, const char *format, ...)
{
  ISSUE_RICH (richloc, nullptr, opt, DIAG_PERMERROR, format);
  return ret;
}

bool
permerror_opt_at (location_t loc, int opt, const char *format, ...)
{
  ISSUE_AT (loc, opt, DIAG_PERMERROR, format);
  return ret;
}

void
inform (location_t loc, const char *format, ...)
{
  ISSUE_AT (loc, 0, DIAG_NOTE, format);
  (void) ret;
}

void
inform (rich_location *richloc, const char *format, ...)
{
  ISSUE_RICH (richloc, nullptr, 0, DIAG_NOTE, format);
  (void) ret;
}

void
inform_plural_at (location_t loc, uint64_t n, const char *singular,
                  const char *plural, ...)
{
  rich_location richloc (line_table, loc);
  ISSUE_PLURAL (&richloc, 0, n, singular, plural, DIAG_NOTE);
  (void) ret;
}

void
sorry (const char *format, ...)
{
  ISSUE_AT (input_location, 0, DIAG_SORRY, format);
  (void) ret;
}

void
sorry_at_location (location_t loc, const char *format, ...)
{
  ISSUE_AT (loc, 0, DIAG_SORRY, format);
  (void) ret;
}

void
fatal_error (location_t loc, const char *format, ...)
{
  ISSUE_AT (loc, 0, DIAG_FATAL, format);
  (void) ret;
  zaf_unreachable ();
}

__attribute__ ((noinline)) void
internal_error (const char *format, ...)
{
  ISSUE_AT (input_location, 0, DIAG_ICE, format);
  (void) ret;
  zaf_unreachable ();
}

void
internal_error_no_backtrace (const char *format, ...)
{
  ISSUE_AT (input_location, 0, DIAG_ICE_NOBT, format);
  (void) ret;
  zaf_unreachable ();
}

void
dump_path_for_debugging (const diagnostic_path *path)
{
  rich_location richloc (line_table, UNKNOWN_LOCATION);
  richloc.path = path;
  inform (&richloc, "debug path");
}

// ---- Free functions --------------------------------------------------------

bool
seen_error ()
{
  return global_dc->kind_counts[DIAG_ERROR] != 0
         || global_dc->kind_counts[DIAG_SORRY] != 0;
}

void
fnotice (FILE *stream, const char *format, ...)
{
  if (stream == stderr && global_dc->format_sink
      && global_dc->format_sink->machine_readable_stderr_p ())
    return;
  va_list ap;
  va_start (ap, format);
  vfprintf (stream, _(format), ap);
  va_end (ap);
}

void
print_verbatim_line (const char *format, ...)
{
  va_list ap;
  va_start (ap, format);
  text_info text (_(format), &ap, errno);
  pp_format_verbatim (global_dc->output_printer, &text);
  pp_newline_and_flush (global_dc->output_printer);
  va_end (ap);
}

char *
build_message_string (const char *format, ...)
{
  va_list ap;
  va_start (ap, format);
  char *str = xvasprintf (format, ap);
  va_end (ap);
  return str;
}
