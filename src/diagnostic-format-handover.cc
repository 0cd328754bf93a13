// What the document formats of a run were given, kept for the format that
// is installed last.  A run writes one document, the last format's; a
// document format installed over another is held back and given every
// diagnostic kept, in one go when the context is finished, and a text
// format prints them when it is installed.  A diagnostic is kept as itself
// (kinds, option, message, locations, labels, fix-its, metadata, groups,
// the column settings of its report), so that any format takes it in as if
// it were reported to it.  A diagnostic path or a diagram belongs to the
// code that reported it and is gone by then; neither is kept.

#include "diagnostic.h"

#include "diagnostic-show-locus.h"
#include "pretty-print.h"
#include "utility/libvarda.h"
#include "vec.h"

#include <cstdarg>
#include <cstdlib>

namespace
{

struct kept_range
{
  location_t location;
  int display_kind;
  // The label's text, or null without a label.
  char *label;
};

struct kept_fixit
{
  location_t start;
  location_t next;
  char *text;
};

struct kept_rule
{
  char *description;
  char *url;
};

} // namespace

struct kept_diagnostic
{
  diagnostic_t kind;
  diagnostic_t orig_kind;
  int option_index;
  char *message;
  line_maps *table;
  int column_override;
  bool fixits_stopped;
  bool fixits_not_auto_applicable;
  bool escape_on_output;
  vec<kept_range> ranges;
  vec<kept_fixit> fixits;
  bool has_metadata;
  int cwe;
  vec<kept_rule> rules;
  int column_measure;
  int first_column_number;
  int tab_stop;
  // The sink's group opened before it and closed after it.
  bool begins_group;
  bool ends_group;
};

class kept_diagnostics
{
public:
  vec<kept_diagnostic *> list;
};

static void
free_kept_diagnostic (kept_diagnostic *k)
{
  free (k->message);
  for (kept_range &r : k->ranges)
    free (r.label);
  k->ranges.release ();
  for (kept_fixit &f : k->fixits)
    free (f.text);
  k->fixits.release ();
  for (kept_rule &r : k->rules)
    {
      free (r.description);
      free (r.url);
    }
  k->rules.release ();
  free (k);
}

void
diagnostic_context::keep_for_next_format (const diagnostic_info &diagnostic,
                                          diagnostic_t orig_diag_kind,
                                          const char *message,
                                          bool begins_group)
{
  kept_diagnostic *k
    = static_cast<kept_diagnostic *> (xcalloc (1, sizeof (kept_diagnostic)));
  k->kind = diagnostic.kind;
  k->orig_kind = orig_diag_kind;
  k->option_index = diagnostic.option_index;
  k->message = xstrdup (message);
  const rich_location &richloc = *diagnostic.richloc;
  k->table = richloc.table;
  k->column_override = richloc.column_override;
  k->fixits_stopped = richloc.fixits_stopped;
  k->fixits_not_auto_applicable = richloc.fixits_not_auto_applicable;
  k->escape_on_output = richloc.escape_on_output;
  for (unsigned i = 0; i < richloc.get_num_locations (); ++i)
    {
      const rich_range_entry *range = richloc.get_range (i);
      kept_range r = { range->location, range->display_kind, nullptr };
      if (range->label)
        {
          range_label_text text = range->label->get_text (i);
          if (text.text)
            r.label = xstrdup (text.text);
          if (text.owned)
            free (const_cast<char *> (text.text));
        }
      k->ranges.safe_push (r);
    }
  for (unsigned i = 0; i < richloc.get_num_fixit_hints (); ++i)
    {
      const fixit_hint *hint = richloc.get_fixit_hint (static_cast<int> (i));
      kept_fixit f
        = { hint->start, hint->next_location, xstrndup (hint->text, hint->length) };
      k->fixits.safe_push (f);
    }
  if (const diagnostic_metadata *metadata = diagnostic.metadata)
    {
      k->has_metadata = true;
      k->cwe = metadata->get_cwe ();
      for (unsigned i = 0; i < metadata->get_num_rules (); ++i)
        {
          const diagnostic_metadata::rule &rule = metadata->get_rule (i);
          kept_rule r = { rule.make_description (), rule.make_url () };
          k->rules.safe_push (r);
        }
    }
  k->column_measure = column_measure;
  k->first_column_number = first_column_number;
  k->tab_stop = tab_stop;
  k->begins_group = begins_group;
  if (!document_diagnostics)
    document_diagnostics = new kept_diagnostics ();
  document_diagnostics->list.safe_push (k);
}

void
diagnostic_context::keep_group_end ()
{
  if (document_diagnostics && format_sink->document_p ())
    document_diagnostics->list.last ()->ends_group = true;
}

void
diagnostic_context::forget_kept_diagnostics ()
{
  if (!document_diagnostics)
    return;
  for (kept_diagnostic *k : document_diagnostics->list)
    free_kept_diagnostic (k);
  document_diagnostics->list.release ();
  delete document_diagnostics;
  document_diagnostics = nullptr;
}

// Emits K, its message given as the argument of FORMAT.
static void
emit_kept_diagnostic (diagnostic_context *context, const kept_diagnostic *k,
                      const char *format, ...)
{
  const kept_range &first = k->ranges[0];
  text_range_label first_label (first.label);
  rich_location richloc (k->table, first.location,
                         first.label ? &first_label : nullptr);
  richloc.set_range (0, first.location,
                     static_cast<range_display_kind> (first.display_kind));
  // The labels live as long as the rich location that points at them.
  auto_vec<text_range_label *> labels;
  for (unsigned i = 1; i < k->ranges.length (); ++i)
    {
      const kept_range &r = k->ranges[i];
      text_range_label *label = r.label ? new text_range_label (r.label) : nullptr;
      if (label)
        labels.safe_push (label);
      richloc.add_range (r.location,
                         static_cast<range_display_kind> (r.display_kind), label);
    }
  if (k->column_override)
    richloc.override_column (k->column_override);
  for (const kept_fixit &f : k->fixits)
    richloc.maybe_add_fixit (f.start, f.next, f.text);
  if (k->fixits_stopped)
    richloc.stop_supporting_fixits ();
  richloc.fixits_not_auto_applicable = k->fixits_not_auto_applicable;
  richloc.escape_on_output = k->escape_on_output;

  diagnostic_metadata metadata;
  auto_vec<diagnostic_metadata::precanned_rule *> rules;
  if (k->has_metadata)
    {
      metadata.add_cwe (k->cwe);
      for (const kept_rule &r : k->rules)
        {
          rules.safe_push (
            new diagnostic_metadata::precanned_rule (r.description, r.url));
          metadata.add_rule (*rules.last ());
        }
    }

  va_list ap;
  va_start (ap, format);
  diagnostic_info diagnostic;
  diagnostic_set_info_translated (&diagnostic, format, &ap, &richloc, k->kind);
  diagnostic.option_index = k->option_index;
  if (k->has_metadata)
    diagnostic.metadata = &metadata;
  diagnostic.message.x_data = &diagnostic.x_data;
  // The columns as they were counted when it was reported.
  const int column_measure = context->column_measure;
  const int first_column_number = context->first_column_number;
  const int tab_stop = context->tab_stop;
  context->column_measure = k->column_measure;
  context->first_column_number = k->first_column_number;
  context->tab_stop = k->tab_stop;
  context->emit_to_format_sink (&diagnostic, k->orig_kind, k->begins_group,
                                false);
  context->column_measure = column_measure;
  context->first_column_number = first_column_number;
  context->tab_stop = tab_stop;
  va_end (ap);

  for (text_range_label *label : labels)
    delete label;
  for (diagnostic_metadata::precanned_rule *rule : rules)
    delete rule;
}

void
diagnostic_context::hand_kept_diagnostics_to_format_sink ()
{
  if (!document_diagnostics)
    return;
  for (const kept_diagnostic *k : document_diagnostics->list)
    {
      emit_kept_diagnostic (this, k, "%s", k->message);
      if (k->ends_group)
        format_sink->on_end_group ();
    }
}
