// The text form of diagnostics: the kind prefixes, the location text, the
// include chain printed before a diagnostic from an included file, the
// option, CWE and rule suffixes, the machine-readable fix-it lines, and the
// text output format that prints them through the context's printer.

#include "diagnostic-format-text.h"

#include "diagnostic-color.h"
#include "diagnostic.h"
#include "input.h"
#include "intl.h"
#include "text-art/types.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"

#include <cstdlib>
#include <cstring>

// Builds the policy for counting display columns, which both converted_column and fixit_column
// use, so diagnostics and fix-it lines measure tabs and wide characters alike. TABSTOP sets how
// far a tab advances, and a byte that cannot be decoded counts as one column.
cpp_char_column_policy
display_column_policy (int tabstop)
{
  cpp_char_column_policy policy;
  policy.tabstop = tabstop;
  policy.undecodable_byte_width = 1;
  policy.width_function = cpp_wcwidth;
  return policy;
}

// ---- Kinds ------------------------------------------------------------------

static const char *const kind_prefix_table[DIAG_KIND_COUNT + 1] = {
#define DEFINE_DIAGNOSTIC_KIND(K, PREFIX, COLOR) (PREFIX),
#include "diagnostic-kinds.def"
#undef DEFINE_DIAGNOSTIC_KIND
  "must-not-happen"
};

// Runs parallel to kind_prefix_table: both include the same .def file, so an index means the same
// kind in each. The extra last entry makes DIAG_KIND_COUNT itself a valid index, which gives a
// null colour.
static const char *const kind_color_table[DIAG_KIND_COUNT + 1] = {
#define DEFINE_DIAGNOSTIC_KIND(K, PREFIX, COLOR) (COLOR),
#include "diagnostic-kinds.def"
#undef DEFINE_DIAGNOSTIC_KIND
  nullptr
};

const char *
diagnostic_get_color_for_kind (diagnostic_t kind)
{
  return kind_color_table[kind];
}

// Returns the untranslated prefix itself, not a copy, and sets LEN to the length of the bare name.
// For a prefix "error: " the full length is 7, so LEN is 5 and covers "error". The result is not
// terminated at LEN, so a caller must honour the length.
const char *
diagnostic_kind_name (diagnostic_t kind, size_t *len)
{
  zaf_assert (kind < DIAG_KIND_COUNT);
  const char *prefix = kind_prefix_table[kind];
  size_t n = strlen (prefix);
  // At least one character must remain once the trailing colon and space are dropped, so a kind
  // with an empty prefix has no name here and fails the assertion.
  zaf_assert (n > 2);
  zaf_assert (prefix[n - 2] == ':' && prefix[n - 1] == ' ');
  *len = n - 2;
  return prefix;
}

// ---- Prefixes -----------------------------------------------------------------

// ":LINE:COL", ":LINE" for a negative COL, or nothing for line 0.
static void
format_line_col (char (&buf)[32], int line, int64_t col)
{
  buf[0] = '\0';
  if (line == 0)
    return;
  if (col >= 0)
    snprintf (buf, sizeof buf, ":%d:%lld", line, static_cast<long long> (col));
  else
    snprintf (buf, sizeof buf, ":%d", line);
}

// Builds "FILE:LINE:COL:" with the colour wrapped around the whole, the final colon included. A
// location without a file is shown under the program's name. The caller owns the returned string
// and must free it.
char *
diagnostic_context::get_location_text (const expanded_location &s) const
{
  pretty_printer *pp = output_printer;
  const char *locus_cs = colorize_start (pp_show_color (pp), "locus");
  const char *locus_ce = colorize_stop (pp_show_color (pp));
  const char *file = s.file ? s.file : progname;
  char line_col[32];
  line_col[0] = '\0';
  // The built-in pseudo-file has no meaningful position, so its line and column are left out and
  // the text is just the name and a colon.
  if (strcmp (file, special_fname_builtin ()) != 0)
    format_line_col (line_col, s.line, print_column ? converted_column (s) : -1);
  return build_message_string ("%s%s%s:%s", locus_cs, file, line_col,
                               locus_ce);
}

// Turns a 1-based column into the number shown to the user, in display columns or bytes according
// to column_measure, and shifted to the configured origin. A result of -1 tells format_line_col to
// leave the column out.
int64_t
diagnostic_context::converted_column (expanded_location s) const
{
  file_cache &fc = get_file_cache ();
  if (s.column < 1)
    return -1;
  int col;
  switch (column_measure)
    {
    case 0:
      col = location_compute_display_column (fc, s,
                                             display_column_policy (tab_stop));
      if (col <= 0)
        return -1;
      break;
    case 1:
      col = s.column;
      // With first_column_number 1 the column is unchanged; with 0, column 5 becomes 4.
      break;
    default:
      zaf_unreachable ();
    }
  // Wide enough for any column and any origin the option accepts.
  return static_cast<int64_t> (col) + first_column_number - 1;
}

// Joins the location text and the translated kind prefix, as in "a.c:3:7: error: ". Only the kind
// text takes the kind's colour, since the location already carries its own. The result is
// allocated, and callers here hand it to pp_set_prefix.
char *
diagnostic_build_prefix (diagnostic_context *context,
                         const diagnostic_info *diagnostic)
{
  zaf_assert (diagnostic->kind < DIAG_KIND_COUNT);
  const char *text = _(kind_prefix_table[diagnostic->kind]);
  const char *color = kind_color_table[diagnostic->kind];
  bool show_color = pp_show_color (context->output_printer);
  // Empty strings stand in for the colour codes of a kind without a colour, so the format below
  // never receives a null string.
  const char *text_cs = "", *text_ce = "";
  if (color)
    {
      text_cs = colorize_start (show_color, color);
      text_ce = colorize_stop (show_color);
    }
  // The rich location's expansion carries a column given in place of its
  // own.
  expanded_location s = diagnostic->richloc->get_expanded_location (0);
  char *location_text = context->get_location_text (s);
  char *result = build_message_string ("%s %s%s%s", location_text, text_cs,
                                       text, text_ce);
  free (location_text);
  return result;
}

char *
make_file_prefix (diagnostic_context *context, const char *filename)
{
  bool show_color = pp_show_color (context->output_printer);
  return build_message_string ("%s%s:%s ", colorize_start (show_color, "locus"),
                               filename, colorize_stop (show_color));
}

// ---- Default text callbacks -----------------------------------------------------

void
default_diagnostic_starter (diagnostic_context *context,
                            const diagnostic_info *diagnostic)
{
  // The include chain must be printed before the new prefix is installed, because it belongs above
  // the diagnostic and not behind its location.
  context->report_current_module (diagnostic->richloc->get_loc ());
  pp_set_prefix (context->output_printer,
                 diagnostic_build_prefix (context, diagnostic));
}

void
default_diagnostic_start_span_fn (diagnostic_context *context,
                                  expanded_location exploc)
{
  char *text = context->get_location_text (exploc);
  pp_string (context->output_printer, text);
  free (text);
  pp_newline (context->output_printer);
}

void
default_diagnostic_finalizer (diagnostic_context *context,
                              const diagnostic_info *diagnostic,
                              diagnostic_t orig_diag_kind)
{
  // The message line is still open here. The prefix comes off before the newline so that the
  // source excerpt is printed without it, and is put back afterwards for the code that installed
  // it.
  pretty_printer *pp = context->output_printer;
  char *saved_prefix = pp_take_prefix (pp);
  pp_set_prefix (pp, nullptr);
  pp_newline (pp);
  zaf_assert (diagnostic->richloc);
  context->maybe_show_locus (*diagnostic->richloc, diagnostic->kind);
  pp_set_prefix (pp, saved_prefix);
  pp_flush (pp);
}

// ---- Include chain ------------------------------------------------------------

static bool
module_map_p (const line_map_ordinary *map)
{
  return map->reason == LC_MODULE;
}

// Indexed in pairs by report_current_module: an even index opens the chain and the odd one after
// it continues it. Entry 0 is only a filler, since the first step always picks 2, 4 or 6. The
// leading spaces align the continuation lines with the opening phrase.
static const char *const include_phrases[8] = {
  "",
  N_("                 from"),
  N_("In file included from"),
  N_("        included from"),
  N_("In module"),
  N_("of module"),
  N_("In module imported at"),
  N_("imported at"),
};

// The table's keys are location numbers cast to pointers, not addresses of objects. They are
// hashed and compared by value and must never be dereferenced, and the table is created without a
// delete function as there is nothing to free.
static hashval_t
hash_location_slot (const void *p)
{
  return static_cast<hashval_t> (reinterpret_cast<uintptr_t> (p));
}

static int
eq_location_slot (const void *a, const void *b)
{
  return a == b;
}

// Tells whether the chain above MAP needs no printing, and records its include site as a side
// effect, so a second call with the same map normally returns true. Modules are the exception:
// they return false each time and are not recorded.
bool
diagnostic_context::includes_seen_p (const line_map_ordinary *map)
{
  // A map with no include site is the main file, which ends the chain. This also keeps zero, the
  // table's empty-slot value, from being used as a key.
  if (map->included_from == 0)
    return true;
  const line_map_ordinary *probe = map;
  // A renamed map may sit directly inside a module, so the module test looks at the enclosing map
  // instead.
  if (map->reason == LC_RENAME)
    probe = linemap_included_from_linemap (line_table, map);
  if (module_map_p (probe))
    return false;
  if (!reported_includes)
    reported_includes = htab_create (13, hash_location_slot, eq_location_slot,
                                     nullptr);
  // Keyed by the include site, so that a file included twice from
  // different places shows both chains.
  void *key = reinterpret_cast<void *> (
    static_cast<uintptr_t> (map->included_from));
  void **slot = htab_find_slot (reported_includes, key, INSERT);
  if (*slot)
    return true;
  *slot = key;
  return false;
}

// Prints the chain of includes or imports that leads to WHERE, unless it was already shown. It
// ends a pending line first, even when no chain follows.
void
diagnostic_context::report_current_module (location_t where)
{
  pretty_printer *pp = output_printer;
  if (pp_needs_newline (pp))
    {
      pp_newline (pp);
      pp_needs_newline (pp) = false;
    }
  // The unknown location and the built-in location belong to no file and so have no chain.
  if (where <= BUILTINS_LOCATION)
    return;

  const line_map_ordinary *map = nullptr;
  // A location inside a macro expansion is resolved to its place in the macro's definition, so the
  // chain shown is that of the file holding the definition.
  linemap_resolve_location (line_table, where, LRK_MACRO_DEFINITION_LOCATION,
                            &map);
  if (!map || last_reported_map == map)
    return;
  // Remembered before the check below, so that further diagnostics from the same map return early
  // without a table lookup.
  last_reported_map = map;
  if (includes_seen_p (map))
    return;

  bool first = true, need_inc = true;
  bool was_module = module_map_p (map);
  do
    {
      location_t s = map->included_from;
      map = linemap_included_from_linemap (line_table, map);
      bool is_module = module_map_p (map);
      expanded_location exploc = linemap_expand_location (line_table, map, s);
      int64_t col = -1;
      // Only the innermost include site shows a column; the outer levels give the line alone.
      if (first && print_column)
        col = converted_column (exploc);
      char line_col[32];
      format_line_col (line_col, exploc.line, col);
      // was_module describes the map just left and is_module the one just entered. Plain files get
      // 2 and then 1; a module imported from the main file gets 6, "In module imported at".
      int phrase = was_module ? 6 : is_module ? 4 : need_inc ? 2 : 0;
      phrase += !first;
      const char *sep = first ? "" : was_module ? ", " : ",\n";
      pp_verbatim (pp, "%s%s %r%s%s%R", sep, _(include_phrases[phrase]),
                   "locus", map->file, line_col);
      first = false;
      // After leaving a module the next plain include must be introduced in full again, with
      // "included from" rather than the bare "from".
      need_inc = was_module;
      was_module = is_module;
    }
  while (!includes_seen_p (map));
  pp_verbatim (pp, ":");
  pp_newline (pp);
}

// ---- Suffixes -----------------------------------------------------------------

char *
get_cwe_url (int cwe)
{
  // The string is allocated, and the caller frees it.
  return xasprintf ("https://cwe.mitre.org/data/definitions/%i.html", cwe);
}

void
diagnostic_context::print_any_cwe (const diagnostic_info &diagnostic)
{
  if (!diagnostic.metadata)
    return;
  // Zero means that the metadata names no CWE, and no suffix is printed.
  int cwe = diagnostic.metadata->get_cwe ();
  if (!cwe)
    return;
  pretty_printer *pp = output_printer;
  // The prefix is off while the suffix text is printed, so that it cannot appear inside the
  // brackets. The URL and the colour are then closed in the reverse order of their opening.
  char *saved_prefix = pp_take_prefix (pp);
  pp_string (pp, " [");
  pp_string (pp, colorize_start (pp_show_color (pp),
                                 kind_color_table[diagnostic.kind]));
  if (pp->url_format != URL_FORMAT_NONE)
    {
      char *url = get_cwe_url (cwe);
      pp_begin_url (pp, url);
      free (url);
    }
  pp_printf (pp, "CWE-%i", cwe);
  pp_set_prefix (pp, saved_prefix);
  if (pp->url_format != URL_FORMAT_NONE)
    pp_end_url (pp);
  pp_string (pp, colorize_stop (pp_show_color (pp)));
  pp_character (pp, ']');
}

// Prints one bracketed suffix for each rule that has a description. The metadata must not be null;
// print_rule_suffixes_if_any makes that check.
void
print_rule_suffixes (diagnostic_context *context,
                     const diagnostic_info &diagnostic)
{
  pretty_printer *pp = context->output_printer;
  const diagnostic_metadata *metadata = diagnostic.metadata;
  for (unsigned i = 0; i < metadata->get_num_rules (); i++)
    {
      const diagnostic_metadata::rule &rule = metadata->get_rule (i);
      char *desc = rule.make_description ();
      if (!desc)
        continue;
      char *saved_prefix = pp_take_prefix (pp);
      pp_string (pp, " [");
      pp_string (pp, colorize_start (pp_show_color (pp),
                                     kind_color_table[diagnostic.kind]));
      // Stays null when URLs are off or the rule has none, so the same test decides whether a link
      // must be closed, and freeing it is harmless either way.
      char *url = nullptr;
      if (pp->url_format != URL_FORMAT_NONE)
        {
          url = rule.make_url ();
          if (url)
            pp_begin_url (pp, url);
        }
      pp_string (pp, desc);
      pp_set_prefix (pp, saved_prefix);
      if (url)
        pp_end_url (pp);
      free (url);
      pp_string (pp, colorize_stop (pp_show_color (pp)));
      pp_character (pp, ']');
      free (desc);
    }
}

void
print_rule_suffixes_if_any (diagnostic_context *context,
                            const diagnostic_info &diagnostic)
{
  if (diagnostic.metadata)
    print_rule_suffixes (context, diagnostic);
}

// Prints the option that controls the diagnostic, in brackets. The callback receives both the
// original and the final kind, so its text can reflect a warning that was turned into an error. A
// null text means no suffix.
void
diagnostic_context::print_option_information (
  const diagnostic_info &diagnostic, diagnostic_t orig_diag_kind)
{
  if (!option_name_fn)
    return;
  char *option_text = option_name_fn (this, diagnostic.option_index,
                                      orig_diag_kind, diagnostic.kind);
  if (!option_text)
    return;
  pretty_printer *pp = output_printer;
  char *option_url = nullptr;
  if (pp->url_format != URL_FORMAT_NONE && option_url_fn)
    option_url = option_url_fn (this, diagnostic.option_index, language_mask);
  pp_string (pp, " [");
  pp_string (pp, colorize_start (pp_show_color (pp),
                                 kind_color_table[diagnostic.kind]));
  if (option_url)
    pp_begin_url (pp, option_url);
  pp_string (pp, option_text);
  if (option_url)
    {
      pp_end_url (pp);
      free (option_url);
    }
  pp_string (pp, colorize_stop (pp_show_color (pp)));
  pp_character (pp, ']');
  free (option_text);
}

// ---- Machine-readable fix-it lines ------------------------------------------------

void
print_escaped_string (pretty_printer *pp, const char *text)
{
  zaf_assert (pp);
  zaf_assert (text);
  pp_character (pp, '"');
  for (const char *ch = text; *ch; ch++)
    {
      // The unsigned copy keeps bytes above 127 from becoming negative, which would upset the
      // ISPRINT lookup and the octal digits.
      unsigned char c = static_cast<unsigned char> (*ch);
      switch (c)
        {
        case '\t':
          pp_string (pp, "\\t");
          break;
        case '\n':
          pp_string (pp, "\\n");
          break;
        case '"':
          pp_string (pp, "\\\"");
          break;
        case '\\':
          pp_string (pp, "\\\\");
          break;
        default:
          if (ISPRINT (c))
            pp_character (pp, c);
          else
            {
              // Three octal digits are always written, so a digit that follows in the text cannot
              // be read as part of the escape. Byte 233 becomes \351 and byte 7 becomes \007.
              char buf[8];
              snprintf (buf, sizeof buf, "\\%o%o%o", (c >> 6) & 7,
                        (c >> 3) & 7, c & 7);
              pp_string (pp, buf);
            }
          break;
        }
    }
  pp_character (pp, '"');
}

// The column of EXPLOC as a fix-it line gives it: -1 for none.
static int
fixit_column (file_cache *fc, expanded_location exploc, int column_unit,
              int tabstop)
{
  if (exploc.column < 1)
    return -1;
  switch (column_unit)
    {
    case 0:
      // Only display columns need the file's text, so FC may be null when the unit is bytes.
      zaf_assert (fc);
      return location_compute_display_column (*fc, exploc,
                                              display_column_policy (tabstop));
    case 1:
      return exploc.column;
    default:
      zaf_unreachable ();
    }
}

// Writes one line per hint, such as fix-it:"a.c":{3:5-3:8}:"foo". The end is the hint's next
// location, just past the replaced text, so this example replaces columns 5 to 7, and an insertion
// has equal start and end. Columns are not shifted by the configured origin.
void
print_parseable_fixits (file_cache *fc, pretty_printer *pp,
                        rich_location *richloc, int column_unit, int tabstop)
{
  zaf_assert (pp);
  zaf_assert (richloc);
  char *saved_prefix = pp_take_prefix (pp);
  pp_set_prefix (pp, nullptr);
  for (unsigned i = 0; i < richloc->get_num_fixit_hints (); i++)
    {
      const fixit_hint *hint = richloc->get_fixit_hint (i);
      location_t start_loc = hint->start;
      expanded_location start_exploc = expand_location (start_loc);
      pp_string (pp, "fix-it:");
      print_escaped_string (pp, start_exploc.file);
      location_t next_loc = hint->next_location;
      expanded_location next_exploc = expand_location (next_loc);
      int start_col
        = fixit_column (fc, start_exploc, column_unit, tabstop);
      int next_col = fixit_column (fc, next_exploc, column_unit, tabstop);
      pp_printf (pp, ":{%i:%i-%i:%i}:", start_exploc.line, start_col,
                 next_exploc.line, next_col);
      print_escaped_string (pp, hint->text);
      pp_newline (pp);
    }
  pp_set_prefix (pp, saved_prefix);
}

int
num_digits (int value)
{
  // Negative values are refused because the loop below would count no digits for them. Zero is
  // handled apart for the same reason: it has one digit but would give 0.
  zaf_assert (value >= 0);
  if (value == 0)
    return 1;
  int digits = 0;
  while (value > 0)
    {
      digits++;
      value /= 10;
    }
  return digits;
}

// ---- Direct notes and diagrams ---------------------------------------------------

void
print_extra_note (diagnostic_context *context, location_t loc,
                  const char *format, ...)
{
  va_list ap;
  va_start (ap, format);
  rich_location richloc (line_table, loc);
  diagnostic_info diagnostic;
  // The message refers to the argument list through its address, so va_end must wait until the
  // text has been formatted.
  diagnostic_set_info (&diagnostic, format, &ap, &richloc, DIAG_NOTE);
  if (!context->suppress_notes)
    {
      pretty_printer *pp = context->output_printer;
      char *saved_prefix = pp_take_prefix (pp);
      pp_set_prefix (pp, diagnostic_build_prefix (context, &diagnostic));
      pp_format (pp, &diagnostic.message);
      pp_output_formatted_text (pp);
      // The note's own prefix is dropped and the caller's restored before the newline, so a note
      // leaves the printer's prefix as it was.
      pp_destroy_prefix (pp);
      pp_set_prefix (pp, saved_prefix);
      pp_newline (pp);
      context->maybe_show_locus (richloc, DIAG_NOTE);
      pp_flush (pp);
    }
  va_end (ap);
}

void
emit_diagram (diagnostic_context *context, const diagram &d)
{
  // A sink held back gets the kept diagnostics at the end; a diagram is
  // not kept.
  if (!context->diagram_theme || context->sink_held_back)
    return;
  zaf_assert (context->format_sink);
  context->format_sink->on_diagram (d);
}

// ---- The text format ------------------------------------------------------------

diagnostic_text_output_format::~diagnostic_text_output_format ()
{
  // Runs when the format goes, so the closing line follows all the diagnostics it printed. It
  // appears only if at least one warning was turned into an error.
  if (m_context.kind_counts[DIAG_WERROR])
    {
      pretty_printer *pp = m_context.output_printer;
      pp_verbatim (pp,
                   m_context.all_warnings_are_errors
                     ? _("%s: all warnings being treated as errors")
                     : _("%s: some warnings being treated as errors"),
                   progname);
      pp_newline_and_flush (pp);
    }
}

void
diagnostic_text_output_format::on_begin_diagnostic (
  const diagnostic_info &diagnostic)
{
  m_context.begin_diagnostic_fn (&m_context, &diagnostic);
}

void
diagnostic_text_output_format::on_end_diagnostic (
  const diagnostic_info &diagnostic, diagnostic_t orig_diag_kind)
{
  m_context.end_diagnostic_fn (&m_context, &diagnostic, orig_diag_kind);
}

// Puts back the settings saved in text_settings, which another output format may have changed,
// before installing the text format.
void
diagnostic_output_format_init_text (diagnostic_context *context)
{
  const diagnostic_text_settings &saved = context->text_settings;
  context->print_path_fn = saved.print_path_fn;
  context->print_cwe = saved.print_cwe;
  context->print_rules = saved.print_rules;
  context->print_option_name = saved.print_option_name;
  pp_show_color (context->output_printer) = saved.show_color;
  context->ice_hook = saved.ice_hook;
  context->set_output_format (new diagnostic_text_output_format (*context));
}

void
diagnostic_text_output_format::on_diagram (const diagram &d)
{
  pretty_printer *pp = m_context.output_printer;
  // The canvas is printed without a prefix, indented by two spaces and set off by newlines, so its
  // rows stay aligned. The prefix goes back before the flush.
  char *saved_prefix = pp_take_prefix (pp);
  pp_set_prefix (pp, nullptr);
  pp_newline (pp);
  d.get_canvas ().print_to_pp (pp, "  ");
  pp_newline (pp);
  pp_set_prefix (pp, saved_prefix);
  pp_flush (pp);
}
