// The JSON output format.  Diagnostics are collected into one array of
// objects ("kind", "message", the option, "children" of a group,
// "locations" with display and byte columns, "fixits", "metadata") and
// written in one go when the format is deleted.

#include "diagnostic-format-json.h"

#include "diagnostic-format.h"
#include "diagnostic.h"
#include "json.h"
#include "pretty-print.h"
#include "utility/libvarda.h"

namespace {

// Turns each finished diagnostic into a JSON object and keeps it until the format is destroyed.
// The first diagnostic of a group goes into the top-level array and opens a "children" array;
// later ones go there until on_end_group clears the two group pointers. The message comes from the
// context's output printer, which must still hold the formatted text when on_end_diagnostic runs.
// The two derived classes differ in where the document goes and write it from their own
// destructors, before the base destructor deletes the array. The init functions install one of
// them on the context.
class json_output_format : public diagnostic_output_format
{
public:
  void on_begin_group () override {}
  void on_end_group () override
  {
    // Only the pointers are dropped; the objects stay reachable from the top-level array. The next
    // diagnostic then finds no group and starts a new parent.
    m_cur_group = nullptr;
    m_cur_children_array = nullptr;
  }
  void on_begin_diagnostic (const diagnostic_info &) override {}
  void on_end_diagnostic (const diagnostic_info &diagnostic,
                          diagnostic_t orig_diag_kind) override;
  void on_diagram (const diagram &) override {}
  bool document_p () const override { return true; }

protected:
  json_output_format (diagnostic_context &context, bool formatted)
    : diagnostic_output_format (context), m_toplevel_array (new json::array ()),
      m_cur_group (nullptr), m_cur_children_array (nullptr),
      m_formatted (formatted)
  {
  }
  // Runs after the derived destructors, which still need the array to write the document.
  ~json_output_format () override { delete m_toplevel_array; }

  // Writes the document and a newline to OUTF.
  void flush_to_file (FILE *outf)
  {
    m_toplevel_array->dump (outf, m_formatted);
    fputc ('\n', outf);
  }

  // Children are not counted here, but a child can exist only after its parent has joined the
  // array, so a length of 0 means no diagnostic at all.
  bool nothing_reported () const { return m_toplevel_array->length () == 0; }

private:
  json::object *make_location_object (const rich_location &richloc,
                                      unsigned idx);

  json::array *m_toplevel_array;
  // The first object of the group in progress and its "children".
  json::object *m_cur_group;
  // Set and cleared together with m_cur_group. The parent object holds the array under "children",
  // so it is not deleted through this pointer.
  json::array *m_cur_children_array;
  bool m_formatted;
};

class json_stderr_output_format : public json_output_format
{
public:
  json_stderr_output_format (diagnostic_context &context, bool formatted)
    : json_output_format (context, formatted)
  {
  }
  ~json_stderr_output_format () override
  {
    // When the document was given up nothing is written, not even an empty array.
    if (!document_given_up ())
      flush_to_file (stderr);
  }

  bool machine_readable_stderr_p () const override { return true; }
};

class json_file_output_format : public json_output_format
{
public:
  json_file_output_format (diagnostic_context &context, bool formatted,
                           const char *base_file_name)
    : json_output_format (context, formatted)
  {
    name_document_file (base_file_name, ".zaf.json");
  }

  ~json_file_output_format () override
  {
    // The writing has to happen in this destructor, since the lambda reads the array that the base
    // destructor deletes next.
    write_file (!nothing_reported (), [this] (FILE *outf) { flush_to_file (outf); });
  }

  bool machine_readable_stderr_p () const override { return false; }
};

json::object *
json_output_format::make_location_object (const rich_location &richloc,
                                          unsigned idx)
{
  const rich_range_entry *range = richloc.get_range (idx);
  location_t caret = get_pure_location (line_table, range->location);
  // A range without a known caret is left out, so "locations" can have fewer entries than the
  // diagnostic has ranges.
  if (caret == UNKNOWN_LOCATION)
    return nullptr;
  json::object *location = new json::object ();
  location->set ("caret", json_from_expanded_location (&m_context, range->location));
  source_range src = get_range_from_loc (line_table, range->location);
  // "start" and "finish" appear only where they differ from the caret. A range that covers just
  // its caret therefore has "caret" alone.
  if (src.start != UNKNOWN_LOCATION && src.start != caret)
    location->set ("start", json_from_expanded_location (&m_context, src.start));
  if (src.finish != UNKNOWN_LOCATION && src.finish != caret)
    location->set ("finish", json_from_expanded_location (&m_context, src.finish));
  if (range->label)
    {
      range_label_text text = range->label->get_text (idx);
      if (text.text)
        location->set_string ("label", text.text);
      // The label may hand over its text; it is released only after set_string has read it.
      if (text.owned)
        free (const_cast<char *> (text.text));
    }
  return location;
}

void
json_output_format::on_end_diagnostic (const diagnostic_info &diagnostic,
                                       diagnostic_t orig_diag_kind)
{
  json::object *diag_obj = new json::object ();

  size_t kind_len;
  const char *kind = diagnostic_kind_name (diagnostic.kind, &kind_len);
  diag_obj->set ("kind", new json::string (kind, kind_len));

  pretty_printer *pp = m_context.output_printer;
  diag_obj->set_string ("message", pp_formatted_text (pp));
  // Without this the next diagnostic's message would begin with the text of this one.
  pp_clear_output_area (pp);

  if (m_context.option_name_fn)
    if (char *option_text = m_context.option_name_fn (
          &m_context, diagnostic.option_index, orig_diag_kind, diagnostic.kind))
      {
        diag_obj->set_string ("option", option_text);
        free (option_text);
      }
  if (m_context.option_url_fn)
    if (char *url = m_context.option_url_fn (&m_context, diagnostic.option_index,
                                             m_context.language_mask))
      {
        diag_obj->set_string ("option_url", url);
        free (url);
      }

  // An error followed by two notes in one group gives one top-level object with two children.
  // Children get neither a "children" nor a "column-origin" member of their own.
  if (m_cur_group)
    {
      zaf_assert (m_cur_children_array);
      m_cur_children_array->append (diag_obj);
    }
  else
    {
      m_toplevel_array->append (diag_obj);
      m_cur_group = diag_obj;
      m_cur_children_array = new json::array ();
      diag_obj->set ("children", m_cur_children_array);
      diag_obj->set_integer ("column-origin", m_context.first_column_number);
    }

  const rich_location &richloc = *diagnostic.richloc;
  json::array *loc_array = new json::array ();
  diag_obj->set ("locations", loc_array);
  // The array is already attached, and "locations" stays present even if no range yields an
  // object.
  for (unsigned i = 0; i < richloc.get_num_locations (); i++)
    if (json::object *location = make_location_object (richloc, i))
      loc_array->append (location);

  if (richloc.get_num_fixit_hints ())
    {
      json::array *fixit_array = new json::array ();
      diag_obj->set ("fixits", fixit_array);
      for (unsigned i = 0; i < richloc.get_num_fixit_hints (); i++)
        {
          const fixit_hint *hint = richloc.get_fixit_hint (static_cast<int> (i));
          json::object *fixit = new json::object ();
          fixit->set ("start", json_from_expanded_location (&m_context, hint->start));
          fixit->set ("next",
                      json_from_expanded_location (&m_context, hint->next_location));
          fixit->set ("string", new json::string (hint->text, hint->length));
          fixit_array->append (fixit);
        }
    }

  // Metadata without a CWE still gives a "metadata" member, an empty object.
  if (diagnostic.metadata)
    {
      json::object *metadata = new json::object ();
      if (int cwe = diagnostic.metadata->get_cwe ())
        metadata->set_integer ("cwe", cwe);
      diag_obj->set ("metadata", metadata);
    }

  if (richloc.path && m_context.path_to_json_fn)
    if (json::value *path = m_context.path_to_json_fn (&m_context, richloc.path))
      diag_obj->set ("path", path);

  diag_obj->set_bool ("escape-source", richloc.escape_on_output);
}

} // namespace

json::object *
json_from_expanded_location (diagnostic_context *context, location_t loc)
{
  expanded_location exploc = expand_location (loc);
  json::object *result = new json::object ();
  if (exploc.file)
    result->set_string ("file", exploc.file);
  result->set_integer ("line", exploc.line);

  // converted_column follows the context's column_measure, so the field is switched to 0 for
  // display columns, then to 1 for bytes, and put back afterwards. Leaving it changed would alter
  // the columns of later output from the same context.
  const int measure = context->column_measure;
  context->column_measure = 0;
  const int64_t display_column = context->converted_column (exploc);
  context->column_measure = 1;
  const int64_t byte_column = context->converted_column (exploc);
  context->column_measure = measure;
  result->set_integer ("display-column", display_column);
  result->set_integer ("byte-column", byte_column);
  // No third conversion is needed: a measure of 0 picks the display column, and other values pick
  // the byte column.
  result->set_integer ("column", measure == 0 ? display_column : byte_column);
  return result;
}

void
diagnostic_output_format_init_json_stderr (diagnostic_context *context,
                                           bool formatted)
{
  machine_readable_format_init (context);
  context->set_output_format (new json_stderr_output_format (*context, formatted));
}

void
diagnostic_output_format_init_json_file (diagnostic_context *context,
                                         bool formatted,
                                         const char *base_file_name)
{
  machine_readable_format_init (context);
  context->set_output_format (new json_file_output_format (
    *context, formatted, base_file_name ? base_file_name : progname));
}
