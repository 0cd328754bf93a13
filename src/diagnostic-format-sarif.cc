// The SARIF output format (SARIF 2.1.0, OASIS Standard).  A builder turns
// each diagnostic into a result (notes of its group into related
// locations, internal errors into notifications of the invocation) and,
// when the format goes, wraps the results into the log: the run with its
// tool, rules, CWE taxonomy, invocation and artifacts.

#include "diagnostic-format-sarif.h"

#include "diagnostic-client-data-hooks.h"
#include "diagnostic-format.h"
#include "diagnostic-path.h"
#include "diagnostic.h"
#include "dorize/charset.h"
#include "hash-map.h"
#include "hash-set.h"
#include "input.h"
#include "logical-location.h"
#include "pretty-print.h"
#include "text-art/types.h"
#include "utility/libvarda.h"

#include <cstring>

// ---- Object classes ---------------------------------------------------------

sarif_property_bag &
sarif_object::ensure_properties ()
{
  // Reuses the bag of an earlier call, so that several contributors add to one "properties"
  // object. The kind check proves only that the value is a JSON object; the cast also needs it to
  // have been created as a sarif_property_bag, as happens below.
  json::value *v = get ("properties");
  if (v && v->get_kind () == json::JSON_OBJECT)
    return *static_cast<sarif_property_bag *> (v);
  sarif_property_bag *bag = new sarif_property_bag ();
  set ("properties", bag);
  return *bag;
}

sarif_invocation::sarif_invocation ()
  : m_notifications_arr (new json::array ()), m_success (true)
{
  // Set now to keep the members' order; the flag is settled at the end.
  set_bool ("executionSuccessful", true);
  set ("toolExecutionNotifications", m_notifications_arr);
}

void
sarif_invocation::record_ice_notification (sarif_object *notification)
{
  // One internal error marks the whole run as unsuccessful; nothing sets the flag back to true.
  m_success = false;
  m_notifications_arr->append (notification);
}

void
sarif_invocation::prepare_to_flush (const diagnostic_context &context)
{
  // Replaces the provisional value from the constructor. This has to run after the last
  // diagnostic, because a later internal error would change only m_success and not the member.
  set_bool ("executionSuccessful", m_success);
  if (context.client_hooks)
    context.client_hooks->add_invocation_properties (*this);
}

namespace {

class sarif_builder;

// A result, which collects the related locations of its group.
class sarif_result : public sarif_object
{
public:
  sarif_result () : m_related_locations_arr (nullptr) {}

  void on_nested_diagnostic (diagnostic_context &context,
                             const diagnostic_info &diagnostic,
                             sarif_builder &builder);
  void on_diagram (diagnostic_context &context, const diagram &d,
                   sarif_builder &builder);

private:
  void append_related_location (json::object *location);

  // Null until the first related location arrives, so a result without notes or diagrams has no
  // "relatedLocations" member. Afterwards it points to the array held by this object.
  json::array *m_related_locations_arr;
};

class sarif_thread_flow : public sarif_object
{
public:
  explicit sarif_thread_flow (const diagnostic_thread &thread);

  void add_location (json::object *thread_flow_loc)
  {
    m_locations_arr->append (thread_flow_loc);
  }

private:
  // The same array that the constructor sets as "locations"; add_location goes on filling it after
  // the object has been attached to its code flow.
  json::array *m_locations_arr;
};

// Gathers the log while diagnostics arrive and writes it once. end_diagnostic adds either a result
// or a notification, and building these also fills side tables: the rule ids with their rule
// objects, the CWE ids in use, the files mentioned and whether a relative path was seen.
// flush_to_file then turns those tables into the tool's rules, the taxonomy, the base URI and the
// artifacts, so the tables must be complete by then. The log takes over the invocation, results
// and rules, which makes the builder unusable for further diagnostics.
class sarif_builder
{
public:
  sarif_builder (diagnostic_context &context, bool formatted);
  ~sarif_builder ();
  sarif_builder (const sarif_builder &) = delete;
  sarif_builder &operator= (const sarif_builder &) = delete;

  void end_diagnostic (diagnostic_context &context,
                       const diagnostic_info &diagnostic,
                       diagnostic_t orig_diag_kind);
  void emit_diagram (diagnostic_context &context, const diagram &d);
  // The result itself stays in m_results_array; with the pointer gone, the next diagnostic opens a
  // new result.
  void close_group () { m_cur_group_result = nullptr; }
  void flush_to_file (FILE *outf);
  // Internal errors count as reported too, so this can be false while the results array is still
  // empty.
  bool nothing_reported () const { return !m_any_diagnostic; }

  json::array *make_locations_arr (const diagnostic_info &diagnostic);
  json::object *make_location_object (const rich_location &richloc,
                                      const logical_location *logical_loc);
  json::object *make_message_object (const char *msg) const;
  json::object *make_message_object_for_diagram (diagnostic_context &context,
                                                 const diagram &d);

private:
  sarif_result *make_result_object (diagnostic_context &context,
                                    const diagnostic_info &diagnostic,
                                    diagnostic_t orig_diag_kind);
  void set_any_logical_locs_arr (json::object *location_obj,
                                 const logical_location *logical_loc);
  json::object *make_location_object (const diagnostic_event &event);
  json::object *maybe_make_physical_location_object (location_t loc);
  json::object *make_artifact_location_object (location_t loc);
  json::object *make_artifact_location_object (const char *filename);
  json::object *make_artifact_location_object_for_pwd () const;
  json::object *maybe_make_region_object (location_t loc) const;
  json::object *maybe_make_region_object_for_context (location_t loc) const;
  json::object *make_region_object_for_hint (const fixit_hint &hint) const;
  json::object *make_code_flow_object (const diagnostic_path &path);
  json::object *make_thread_flow_location_object (const diagnostic_event &event,
                                                  int path_event_idx);
  json::array *maybe_make_kinds_array (diagnostic_event::meaning m) const;
  json::object *make_fix_object (const rich_location &richloc);
  json::object *make_artifact_change_object (const rich_location &richloc);
  json::object *make_replacement_object (const fixit_hint &hint) const;
  json::object *make_reporting_descriptor_object_for_warning (
    diagnostic_context &context, const diagnostic_info &diagnostic,
    const char *option_text);
  json::object *make_reporting_descriptor_object_for_cwe_id (int cwe_id) const;
  json::object *make_reporting_descriptor_reference_object_for_cwe_id (int cwe_id);
  json::object *make_top_level_object (sarif_invocation *invocation_obj,
                                       json::array *results);
  json::object *make_run_object (sarif_invocation *invocation_obj,
                                 json::array *results);
  json::object *make_tool_object () const;
  json::object *make_driver_tool_component_object () const;
  json::array *maybe_make_taxonomies_array ();
  json::object *make_artifact_object (const char *filename);
  json::object *maybe_make_artifact_content_object (const char *filename) const;
  json::object *maybe_make_artifact_content_object (const char *filename,
                                                    int start_line,
                                                    int end_line) const;
  int sarif_column_of (expanded_location exploc) const;
  int sarif_finish_column_of (expanded_location exploc) const;

  diagnostic_context &m_context;
  // Owned until the log is written.
  sarif_invocation *m_invocation_obj;
  json::array *m_results_array;
  // The result that notes and diagrams of the open group attach to, or null between groups. It is
  // an element of m_results_array and is not deleted through this pointer.
  sarif_result *m_cur_group_result;
  // The files of physical locations, by the identity of the names that
  // expansion gives (one per file), and in order of first use.
  hash_set<nofree_ptr_hash<const char>> m_filenames;
  auto_vec<const char *> m_filename_order;
  // Set while artifact locations are made and read by make_run_object, where it decides whether
  // the log must say what "PWD" stands for.
  bool m_seen_any_relative_paths;
  // Rule ids that have a rule object; the set owns them.
  hash_set<free_string_hash> m_rule_id_set;
  // Owned until the log is written.
  json::array *m_rules_arr;
  // 0 and -1, which no CWE has, mark free and deleted slots.
  hash_set<int_hash<int, 0, -1>> m_cwe_id_set;
  // Copied from the context at construction; a later change of the context's tab stop does not
  // affect the columns written here.
  int m_tabstop;
  bool m_formatted;
  bool m_any_diagnostic;
};

// ---- Results -----------------------------------------------------------------

void
sarif_result::on_nested_diagnostic (diagnostic_context &context,
                                    const diagnostic_info &diagnostic,
                                    sarif_builder &builder)
{
  // A nested diagnostic is reduced to its location and message. Its option, metadata, fix-it hints
  // and path are not written, and no logical location is passed on.
  json::object *location_obj
    = builder.make_location_object (*diagnostic.richloc, nullptr);
  pretty_printer *pp = context.output_printer;
  location_obj->set ("message", builder.make_message_object (pp_formatted_text (pp)));
  // The printer is shared by all diagnostics, so text left in it would turn up at the start of the
  // next message.
  pp_clear_output_area (pp);
  append_related_location (location_obj);
}

void
sarif_result::on_diagram (diagnostic_context &context, const diagram &d,
                          sarif_builder &builder)
{
  // A diagram has no source position of its own, so its related location consists of the message
  // alone.
  json::object *location_obj = new json::object ();
  location_obj->set ("message", builder.make_message_object_for_diagram (context, d));
  append_related_location (location_obj);
}

void
sarif_result::append_related_location (json::object *location)
{
  // The array is attached as soon as it is created, and later calls append through the saved
  // pointer.
  if (!m_related_locations_arr)
    {
      m_related_locations_arr = new json::array ();
      set ("relatedLocations", m_related_locations_arr);
    }
  m_related_locations_arr->append (location);
}

sarif_thread_flow::sarif_thread_flow (const diagnostic_thread &thread)
  : m_locations_arr (new json::array ())
{
  range_label_text name = thread.get_name (false);
  set_string ("id", name.text);
  // The name may be an allocated string that was handed over; it is freed only after set_string
  // has read it.
  if (name.owned)
    free (const_cast<char *> (name.text));
  set ("locations", m_locations_arr);
}

// ---- The builder ---------------------------------------------------------------

sarif_builder::sarif_builder (diagnostic_context &context, bool formatted)
  : m_context (context), m_invocation_obj (new sarif_invocation ()),
    m_results_array (new json::array ()), m_cur_group_result (nullptr),
    m_seen_any_relative_paths (false), m_rules_arr (new json::array ()),
    m_tabstop (context.tab_stop), m_formatted (formatted), m_any_diagnostic (false)
{
}

// After a flush all three pointers are null and these deletes do nothing: flush_to_file clears the
// first two, make_run_object the rules.
sarif_builder::~sarif_builder ()
{
  // What a log that was never written still holds.
  delete m_invocation_obj;
  delete m_results_array;
  delete m_rules_arr;
}

void
sarif_builder::end_diagnostic (diagnostic_context &context,
                               const diagnostic_info &diagnostic,
                               diagnostic_t orig_diag_kind)
{
  // Set ahead of the branch for internal errors, so that a run whose only diagnostic is an
  // internal error still counts as having something to report.
  m_any_diagnostic = true;
  // An internal error becomes a notification and leaves m_cur_group_result as it was. A note that
  // follows in the same group joins an earlier result if there is one, and otherwise becomes a
  // result itself.
  if (diagnostic.kind == DIAG_ICE || diagnostic.kind == DIAG_ICE_NOBT)
    {
      sarif_object *notification = new sarif_object ();
      notification->set ("locations", make_locations_arr (diagnostic));
      pretty_printer *pp = context.output_printer;
      notification->set ("message", make_message_object (pp_formatted_text (pp)));
      pp_clear_output_area (pp);
      notification->set_string ("level", "error");
      m_invocation_obj->record_ice_notification (notification);
      return;
    }
  if (m_cur_group_result)
    m_cur_group_result->on_nested_diagnostic (context, diagnostic, *this);
  else
    {
      // A warning with two notes gives one call here and two of on_nested_diagnostic: a single
      // result whose "relatedLocations" has two entries.
      sarif_result *result = make_result_object (context, diagnostic, orig_diag_kind);
      m_results_array->append (result);
      m_cur_group_result = result;
    }
}

void
sarif_builder::emit_diagram (diagnostic_context &context, const diagram &d)
{
  // A diagram belongs to the diagnostic of its group.
  zaf_assert (m_cur_group_result);
  m_cur_group_result->on_diagram (context, d, *this);
}

// Can run only once per builder, since it gives away the invocation and the results and leaves
// null pointers behind.
void
sarif_builder::flush_to_file (FILE *outf)
{
  // The success flag and the client's properties must be in the invocation before the log is
  // dumped, and the pointer is still valid only at this point.
  m_invocation_obj->prepare_to_flush (m_context);
  json::object *top = make_top_level_object (m_invocation_obj, m_results_array);
  // The log now holds both objects. Clearing the pointers keeps the destructor from deleting them
  // a second time after the log is deleted below.
  m_invocation_obj = nullptr;
  m_results_array = nullptr;
  top->dump (outf, m_formatted);
  fputc ('\n', outf);
  delete top;
}

// The SARIF kind of a rule id without an option: the kind's own name.
static json::string *
make_rule_id_for_diagnostic_kind (diagnostic_t diag_kind)
{
  size_t len;
  const char *name = diagnostic_kind_name (diag_kind, &len);
  return new json::string (name, len);
}

// Builds the whole result for the first diagnostic of a group. Besides returning it, this records
// the rule, the CWE id and the files it refers to in the builder's tables, and it consumes the
// text waiting in the context's printer.
sarif_result *
sarif_builder::make_result_object (diagnostic_context &context,
                                   const diagnostic_info &diagnostic,
                                   diagnostic_t orig_diag_kind)
{
  sarif_result *result = new sarif_result ();

  // An allocated string or null. On the first use of an option the rule id set takes it over; on
  // later uses it is freed here.
  char *option_text = nullptr;
  if (context.option_name_fn)
    option_text = context.option_name_fn (&context, diagnostic.option_index,
                                          orig_diag_kind, diagnostic.kind);
  if (option_text)
    {
      result->set_string ("ruleId", option_text);
      // If three diagnostics carry the same option, the first adds the string and one rule object,
      // while the other two only free their copies. All three results name the option in "ruleId".
      if (m_rule_id_set.contains (option_text))
        free (option_text);
      else
        {
          m_rule_id_set.add (option_text);
          m_rules_arr->append (make_reporting_descriptor_object_for_warning (
            context, diagnostic, option_text));
        }
    }
  else
    result->set ("ruleId", make_rule_id_for_diagnostic_kind (orig_diag_kind));

  if (diagnostic.metadata)
    {
      // 0 means that the metadata names no CWE. The test also keeps 0 from reaching the assertion
      // in the function that makes the reference.
      if (int cwe_id = diagnostic.metadata->get_cwe ())
        {
          json::array *taxa = new json::array ();
          taxa->append (make_reporting_descriptor_reference_object_for_cwe_id (cwe_id));
          result->set ("taxa", taxa);
        }
      // Outside the CWE test on purpose of the data: metadata without a CWE can still contribute
      // properties.
      diagnostic.metadata->maybe_add_sarif_properties (*result);
    }

  // The level follows diagnostic.kind, while the fallback rule id above uses orig_diag_kind. Where
  // the two differ, the result shows the final severity next to the name of the original kind.
  switch (diagnostic.kind)
    {
    case DIAG_ERROR:
      result->set_string ("level", "error");
      break;
    case DIAG_WARNING:
      result->set_string ("level", "warning");
      break;
    case DIAG_ANACHRONISM:
    case DIAG_NOTE:
      result->set_string ("level", "note");
      break;
    // Other kinds get no "level" member, which SARIF allows a result to omit.
    default:
      break;
    }

  pretty_printer *pp = context.output_printer;
  result->set ("message", make_message_object (pp_formatted_text (pp)));
  // The text has been put into the message, and the printer must be empty for the next diagnostic
  // or diagram.
  pp_clear_output_area (pp);

  result->set ("locations", make_locations_arr (diagnostic));

  const rich_location &richloc = *diagnostic.richloc;
  // A code flow needs at least one thread flow.
  if (const diagnostic_path *path = richloc.path)
    if (path->num_events () > 0)
      {
        json::array *code_flows = new json::array ();
        code_flows->append (make_code_flow_object (*path));
        result->set ("codeFlows", code_flows);
      }

  if (richloc.get_num_fixit_hints ())
    {
      // All hints of a diagnostic form one fix, since they belong together. Three hints give one
      // fix with one artifact change and three replacements, not three alternative fixes.
      json::array *fixes = new json::array ();
      fixes->append (make_fix_object (richloc));
      result->set ("fixes", fixes);
    }
  return result;
}

// Called once for each distinct option text, so the help URI comes from the first diagnostic that
// used the option. Without a URL the descriptor has only its id.
json::object *
sarif_builder::make_reporting_descriptor_object_for_warning (
  diagnostic_context &context, const diagnostic_info &diagnostic,
  const char *option_text)
{
  json::object *descriptor = new json::object ();
  descriptor->set_string ("id", option_text);
  if (context.option_url_fn)
    if (char *url = context.option_url_fn (&context, diagnostic.option_index,
                                           context.language_mask))
      {
        descriptor->set_string ("helpUri", url);
        free (url);
      }
  return descriptor;
}

// The decimal text of CWE_ID, a new string.
static char *
cwe_id_text (int cwe_id)
{
  pretty_printer pp;
  pp_printf (&pp, "%i", cwe_id);
  // The formatted text lives in the local printer and goes away with it, so a copy is returned
  // that the caller must free. For 121 the result is "121".
  return xstrdup (pp_formatted_text (&pp));
}

json::object *
sarif_builder::make_reporting_descriptor_object_for_cwe_id (int cwe_id) const
{
  json::object *descriptor = new json::object ();
  char *id = cwe_id_text (cwe_id);
  descriptor->set_string ("id", id);
  free (id);
  char *url = get_cwe_url (cwe_id);
  descriptor->set_string ("helpUri", url);
  free (url);
  return descriptor;
}

// Makes the short reference that a result carries and notes the id, so that
// maybe_make_taxonomies_array can later describe each CWE once, however many results refer to it.
json::object *
sarif_builder::make_reporting_descriptor_reference_object_for_cwe_id (int cwe_id)
{
  // Keeps 0 and -1 out of m_cwe_id_set, where these values mark unused slots and cannot be stored
  // as members.
  zaf_assert (cwe_id > 0);
  m_cwe_id_set.add (cwe_id);
  json::object *reference = new json::object ();
  char *id = cwe_id_text (cwe_id);
  reference->set_string ("id", id);
  free (id);
  json::object *component = new json::object ();
  component->set_string ("name", "cwe");
  reference->set ("toolComponent", component);
  return reference;
}

json::object *
sarif_builder::make_message_object (const char *msg) const
{
  json::object *message = new json::object ();
  message->set_string ("text", msg);
  return message;
}

// Gives the diagram twice: its alternative text as plain "text" and the drawing as "markdown". The
// printer's output area must be empty on entry, because everything in it ends up in the Markdown;
// the code that handles diagnostics clears it after each message.
json::object *
sarif_builder::make_message_object_for_diagram (diagnostic_context &context,
                                                const diagram &d)
{
  json::object *message = new json::object ();
  message->set_string ("text", d.get_alt_text ());
  pretty_printer *pp = context.output_printer;
  // The printer's prefix is taken off while the canvas is printed, since Markdown needs the four
  // spaces at the very start of each line to see a code block. It is put back before the text is
  // collected.
  char *prefix = pp_take_prefix (pp);
  pp_set_prefix (pp, nullptr);
  // A Markdown code block.
  d.get_canvas ().print_to_pp (pp, "    ");
  pp_set_prefix (pp, prefix);
  message->set_string ("markdown", pp_formatted_text (pp));
  pp_clear_output_area (pp);
  return message;
}

// ---- Locations ----------------------------------------------------------------

json::array *
sarif_builder::make_locations_arr (const diagnostic_info &diagnostic)
{
  // Stays null without client hooks, and the location then has no "logicalLocations".
  const logical_location *logical_loc = nullptr;
  if (m_context.client_hooks)
    logical_loc = m_context.client_hooks->active_logical_location ();
  json::array *locations = new json::array ();
  // The array has exactly one element, even if neither a physical nor a logical location is known
  // and that element is an empty object.
  locations->append (make_location_object (*diagnostic.richloc, logical_loc));
  return locations;
}

// The SARIF name of a logical location's kind, or null.
static const char *
maybe_get_sarif_kind (int kind)
{
  // An unknown kind gives null, which makes the caller leave out "kind". Values not listed end in
  // zaf_unreachable, so a new logical location kind needs a case here.
  switch (kind)
    {
    case LOGICAL_LOCATION_KIND_UNKNOWN:
      return nullptr;
    case LOGICAL_LOCATION_KIND_FUNCTION:
      return "function";
    case LOGICAL_LOCATION_KIND_MEMBER:
      return "member";
    case LOGICAL_LOCATION_KIND_MODULE:
      return "module";
    case LOGICAL_LOCATION_KIND_NAMESPACE:
      return "namespace";
    case LOGICAL_LOCATION_KIND_TYPE:
      return "type";
    case LOGICAL_LOCATION_KIND_RETURN_TYPE:
      return "returnType";
    case LOGICAL_LOCATION_KIND_PARAMETER:
      return "parameter";
    case LOGICAL_LOCATION_KIND_VARIABLE:
      return "variable";
    default:
      zaf_unreachable ();
    }
}

static json::object *
make_sarif_logical_location_object (const logical_location &logical_loc)
{
  // Each of the names may be null, and its member is then left out rather than written as an empty
  // string.
  json::object *result = new json::object ();
  if (const char *name = logical_loc.display_name ())
    result->set_string ("name", name);
  if (const char *name = logical_loc.qualified_name ())
    result->set_string ("fullyQualifiedName", name);
  if (const char *name = logical_loc.internal_name ())
    result->set_string ("decoratedName", name);
  if (const char *kind = maybe_get_sarif_kind (logical_loc.entity_kind ()))
    result->set_string ("kind", kind);
  return result;
}

void
sarif_builder::set_any_logical_locs_arr (json::object *location_obj,
                                         const logical_location *logical_loc)
{
  if (!logical_loc)
    return;
  json::array *locations = new json::array ();
  locations->append (make_sarif_logical_location_object (*logical_loc));
  location_obj->set ("logicalLocations", locations);
}

// Uses only the primary location of RICHLOC; its further ranges do not appear in the log. Either
// part may be missing, so the returned object can be empty but is not null.
json::object *
sarif_builder::make_location_object (const rich_location &richloc,
                                     const logical_location *logical_loc)
{
  json::object *location_obj = new json::object ();
  if (json::object *phys = maybe_make_physical_location_object (richloc.get_loc ()))
    location_obj->set ("physicalLocation", phys);
  set_any_logical_locs_arr (location_obj, logical_loc);
  return location_obj;
}

// Takes the logical location from the event itself and not from the client hooks, as a path can
// pass through several functions.
json::object *
sarif_builder::make_location_object (const diagnostic_event &event)
{
  json::object *location_obj = new json::object ();
  if (json::object *phys = maybe_make_physical_location_object (event.get_location ()))
    location_obj->set ("physicalLocation", phys);
  set_any_logical_locs_arr (location_obj, event.get_logical_location ());
  range_label_text desc = event.get_desc (false);
  location_obj->set ("message", make_message_object (desc.text));
  if (desc.owned)
    free (const_cast<char *> (desc.text));
  return location_obj;
}

json::object *
sarif_builder::maybe_make_physical_location_object (location_t loc)
{
  // Rejects the reserved locations up to BUILTINS_LOCATION and those that expand to no file. The
  // functions below rely on this, since they read the file name without testing it.
  if (loc <= BUILTINS_LOCATION || !expand_location (loc).file)
    return nullptr;
  json::object *phys = new json::object ();
  phys->set ("artifactLocation", make_artifact_location_object (loc));
  // A location may name a file and still have no region, for example if its range spans two files.
  // The physical location then consists of the artifact alone, without "region" or
  // "contextRegion".
  if (json::object *region = maybe_make_region_object (loc))
    phys->set ("region", region);
  if (json::object *context_region = maybe_make_region_object_for_context (loc))
    phys->set ("contextRegion", context_region);
  return phys;
}

json::object *
sarif_builder::make_artifact_location_object (location_t loc)
{
  const char *filename = expand_location (loc).file;
  // add returns true if the name was already present, so only the first use extends the order. Two
  // diagnostics in one file thus lead to a single entry in the log's "artifacts".
  if (!m_filenames.add (filename))
    m_filename_order.safe_push (filename);
  return make_artifact_location_object (filename);
}

// NAME as a URI path: every byte other than the unreserved characters of
// RFC 3986 and "/" percent-encoded.  A new string.
static char *
make_uri_path (const char *name)
{
  static const char hex[] = "0123456789ABCDEF";
  size_t len = strlen (name);
  // Room for the worst case, in which every byte becomes three, plus the terminator. For "a b"
  // this reserves 10 bytes, of which "a%20b" uses 6.
  char *uri = static_cast<char *> (xmalloc (3 * len + 1));
  char *out = uri;
  // The bytes are read as unsigned, because a negative char would index outside hex. Byte 0xC3,
  // for instance, gives hex[12] and hex[3], written as "%C3".
  for (const unsigned char *p = reinterpret_cast<const unsigned char *> (name); *p; ++p)
    {
      unsigned char c = *p;
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
          || c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
        *out++ = static_cast<char> (c);
      else
        {
          *out++ = '%';
          *out++ = hex[c >> 4];
          *out++ = hex[c & 0xf];
        }
    }
  *out = '\0';
  return uri;
}

// Unlike the overload for a location, this does not enter the file into the list of artifacts.
// make_artifact_object can therefore call it while that list is being walked.
json::object *
sarif_builder::make_artifact_location_object (const char *filename)
{
  json::object *artifact_loc = new json::object ();
  char *uri = make_uri_path (filename);
  artifact_loc->set_string ("uri", uri);
  free (uri);
  // "src/my file.c" becomes "src/my%20file.c" relative to "PWD", while a name starting with "/" is
  // written without a base. An empty name also counts as relative.
  if (filename[0] != '/')
    {
      artifact_loc->set_string ("uriBaseId", "PWD");
      m_seen_any_relative_paths = true;
    }
  return artifact_loc;
}

json::object *
sarif_builder::make_artifact_location_object_for_pwd () const
{
  json::object *artifact_loc = new json::object ();
  // If the working directory cannot be determined, the object is returned empty, without a "uri".
  if (const char *pwd = getpwd ())
    {
      char *path = make_uri_path (pwd);
      size_t len = strlen (path);
      char *uri = concat ("file://", path,
                          len && path[len - 1] == '/' ? "" : "/", nullptr);
      free (path);
      len = strlen (uri);
      zaf_assert (len > 0 && uri[len - 1] == '/');
      artifact_loc->set_string ("uri", uri);
      free (uri);
    }
  return artifact_loc;
}

// Columns in the log are display columns under the builder's tab stop, whatever column measure the
// context is set to. Finding them needs the source line, which is read through the context's file
// cache.
int
sarif_builder::sarif_column_of (expanded_location exploc) const
{
  return location_compute_display_column (m_context.get_file_cache (), exploc,
                                          display_column_policy (m_tabstop));
}

// The last column of a range ending at EXPLOC.
int
sarif_builder::sarif_finish_column_of (expanded_location exploc) const
{
  return location_compute_finish_display_column (
    m_context.get_file_cache (), exploc, display_column_policy (m_tabstop));
}

static bool
same_file_p (const char *a, const char *b)
{
  // A missing file name equals nothing, not even another missing one. Names are compared by
  // content, as equal names may be different pointers.
  return a && b && strcmp (a, b) == 0;
}

// The caret, start and finish of LOC, or false when LOC has no region.
static bool
expand_region (location_t loc, expanded_location *start, expanded_location *finish)
{
  location_t caret_loc = get_pure_location (line_table, loc);
  // *START and *FINISH are not set on this path, so callers must test the result before they read
  // them.
  if (caret_loc <= BUILTINS_LOCATION)
    return false;
  // The ends of a range can lie in other files than the caret. SARIF regions describe one
  // artifact, so the range is accepted only if all three files agree.
  source_range range = get_range_from_loc (line_table, loc);
  expanded_location caret = expand_location (caret_loc);
  *start = expand_location (range.start);
  *finish = expand_location (range.finish);
  // Lines count from 1; a location without one has no region.
  return same_file_p (caret.file, start->file) && same_file_p (caret.file, finish->file)
         && start->line > 0;
}

json::object *
sarif_builder::maybe_make_region_object (location_t loc) const
{
  expanded_location start, finish;
  if (!expand_region (loc, &start, &finish))
    return nullptr;
  json::object *region = new json::object ();
  region->set_integer ("startLine", start.line);
  // Without a column the region is the whole of its lines.
  bool columns = start.column > 0 && finish.column > 0;
  if (columns)
    region->set_integer ("startColumn", sarif_column_of (start));
  // "endLine" is left out for a range on one line, because SARIF then takes the start line.
  if (finish.line != start.line)
    region->set_integer ("endLine", finish.line);
  // SARIF's end column lies one past the last character, whereas FINISH is the last character
  // itself. A name in columns 5 to 7 gets "startColumn" 5 and "endColumn" 8.
  if (columns)
    region->set_integer ("endColumn", sarif_finish_column_of (finish) + 1);
  return region;
}

json::object *
sarif_builder::maybe_make_region_object_for_context (location_t loc) const
{
  expanded_location start, finish;
  if (!expand_region (loc, &start, &finish))
    return nullptr;
  json::object *region = new json::object ();
  region->set_integer ("startLine", start.line);
  if (finish.line != start.line)
    region->set_integer ("endLine", finish.line);
  // The region is still useful without a snippet, which is missing if a line cannot be read or the
  // text is not valid UTF-8.
  if (json::object *snippet
      = maybe_make_artifact_content_object (start.file, start.line, finish.line))
    region->set ("snippet", snippet);
  return region;
}

json::object *
sarif_builder::make_region_object_for_hint (const fixit_hint &hint) const
{
  // The hint's range is half-open: NEXT already lies beyond it.
  expanded_location start = expand_location (hint.start);
  // Since NEXT is already one past the end, no 1 is added to the end column below. Replacing
  // columns 5 to 7 has NEXT at 8 and gives "endColumn" 8; a pure insertion has equal start and end
  // columns, an empty region.
  expanded_location next = expand_location (hint.next_location);
  json::object *region = new json::object ();
  region->set_integer ("startLine", start.line);
  bool columns = start.column > 0 && next.column > 0;
  if (columns)
    region->set_integer ("startColumn", sarif_column_of (start));
  if (next.line != start.line)
    region->set_integer ("endLine", next.line);
  if (columns)
    region->set_integer ("endColumn", sarif_column_of (next));
  return region;
}

// Lines FIRST to LAST of FILENAME, each with a newline, in a new string
// of *LEN bytes; null when a line cannot be read.
static char *
get_source_lines (file_cache &fc, const char *filename, int first, int last,
                  size_t *len)
{
  auto_vec<char> text;
  for (int line = first; line <= last; line++)
    {
      byte_span span = fc.get_source_line (filename, line);
      // One unreadable line discards the whole text, so that no snippet silently lacks a line of
      // its region. The lines collected so far are freed with the vector.
      if (!span)
        return nullptr;
      for (size_t i = 0; i < span.length (); i++)
        text.safe_push (span.get_buffer ()[i]);
      text.safe_push ('\n');
    }
  *len = text.length ();
  char *result = static_cast<char *> (xmalloc (*len + 1));
  // With no lines to collect the vector may have no storage, and memcpy must not be given a null
  // pointer. The result is then an empty string, not null.
  if (*len)
    memcpy (result, text.address (), *len);
  result[*len] = '\0';
  return result;
}

// An artifactContent object holding TEXT, which must be valid UTF-8.
static json::object *
maybe_make_content_object (const char *text, size_t len)
{
  // JSON text has to be valid Unicode, so a source in another encoding loses its content and keeps
  // only its location. The length is passed along, which means TEXT needs no terminator.
  if (!cpp_valid_utf8_p (text, len))
    return nullptr;
  json::object *content = new json::object ();
  content->set ("text", new json::string (text, len));
  return content;
}

json::object *
sarif_builder::maybe_make_artifact_content_object (const char *filename,
                                                   int start_line,
                                                   int end_line) const
{
  size_t len;
  // A new string, freed below in the valid and the invalid case alike.
  char *text = get_source_lines (m_context.get_file_cache (), filename,
                                 start_line, end_line, &len);
  if (!text)
    return nullptr;
  json::object *content = maybe_make_content_object (text, len);
  free (text);
  return content;
}

json::object *
sarif_builder::maybe_make_artifact_content_object (const char *filename) const
{
  // The span only refers to bytes kept elsewhere, so nothing is freed here, in contrast to the
  // overload for a range of lines.
  byte_span content = m_context.get_file_cache ().get_source_file_content (filename);
  if (!content)
    return nullptr;
  return maybe_make_content_object (content.get_buffer (), content.length ());
}

// ---- Code flows -----------------------------------------------------------------

json::object *
sarif_builder::make_code_flow_object (const diagnostic_path &path)
{
  json::object *code_flow = new json::object ();
  json::array *thread_flows = new json::array ();
  // -1 and -2 mark free and deleted slots.
  hash_map<int, sarif_thread_flow *,
           simple_hashmap_traits<int_hash<int, -1, -2>, sarif_thread_flow *>>
    thread_id_map;
  // Distributes the events over one thread flow per thread, in the order in which the threads
  // first appear. Events of threads 0, 1, 0 give two flows: the first holds the events with
  // "executionOrder" 1 and 3, the second the one with 2.
  for (int i = 0; i < path.num_events (); i++)
    {
      const diagnostic_event &event = path.get_event (i);
      const int thread_id = event.get_thread_id ();
      sarif_thread_flow *thread_flow;
      if (sarif_thread_flow **slot = thread_id_map.get (thread_id))
        thread_flow = *slot;
      else
        {
          thread_flow = new sarif_thread_flow (path.thread_at (thread_id));
          thread_flows->append (thread_flow);
          // Later events of this thread find the flow through the map. The map holds plain
          // pointers; the flow itself hangs in thread_flows, which outlives the map.
          thread_id_map.put (thread_id, thread_flow);
        }
      thread_flow->add_location (make_thread_flow_location_object (event, i));
    }
  code_flow->set ("threadFlows", thread_flows);
  return code_flow;
}

json::object *
sarif_builder::make_thread_flow_location_object (const diagnostic_event &event,
                                                 int path_event_idx)
{
  // A sarif_object and not a plain JSON object, because the event may add properties to it.
  sarif_object *thread_flow_loc = new sarif_object ();
  event.maybe_add_sarif_properties (*thread_flow_loc);
  thread_flow_loc->set ("location", make_location_object (event));
  if (json::array *kinds = maybe_make_kinds_array (event.get_meaning ()))
    thread_flow_loc->set ("kinds", kinds);
  thread_flow_loc->set_integer ("nestingLevel", event.get_stack_depth ());
  // The number the text output gives the event.
  thread_flow_loc->set_integer ("executionOrder", path_event_idx + 1);
  return thread_flow_loc;
}

json::array *
sarif_builder::maybe_make_kinds_array (diagnostic_event::meaning m) const
{
  typedef diagnostic_event::meaning meaning;
  // An event with no known meaning gets no "kinds" at all. If only some parts are known, the
  // others give no string and are skipped below.
  if (m.m_verb == diagnostic_event::VERB_unknown
      && m.m_noun == diagnostic_event::NOUN_unknown
      && m.m_property == diagnostic_event::PROPERTY_unknown)
    return nullptr;
  json::array *kinds = new json::array ();
  if (const char *verb = meaning::maybe_get_verb_str (m.m_verb))
    kinds->append (new json::string (verb));
  if (const char *noun = meaning::maybe_get_noun_str (m.m_noun))
    kinds->append (new json::string (noun));
  if (const char *property = meaning::maybe_get_property_str (m.m_property))
    kinds->append (new json::string (property));
  return kinds;
}

// ---- Fixes ----------------------------------------------------------------------

json::object *
sarif_builder::make_fix_object (const rich_location &richloc)
{
  json::object *fix = new json::object ();
  json::array *changes = new json::array ();
  changes->append (make_artifact_change_object (richloc));
  fix->set ("artifactChanges", changes);
  return fix;
}

// Needs at least one hint, which make_result_object checks before it asks for a fix. The file of
// the first hint is named for the whole change, so the replacements are taken to lie in that file.
json::object *
sarif_builder::make_artifact_change_object (const rich_location &richloc)
{
  json::object *change = new json::object ();
  // The primary location may be unknown where the hints are not.
  change->set ("artifactLocation",
               make_artifact_location_object (richloc.get_fixit_hint (0)->start));
  json::array *replacements = new json::array ();
  for (unsigned i = 0; i < richloc.get_num_fixit_hints (); i++)
    replacements->append (
      make_replacement_object (*richloc.get_fixit_hint (static_cast<int> (i))));
  change->set ("replacements", replacements);
  return change;
}

// Describes one edit as a region to delete and a text to put there. An insertion has an empty
// region, and a deletion has an empty text; neither needs a case of its own.
json::object *
sarif_builder::make_replacement_object (const fixit_hint &hint) const
{
  json::object *replacement = new json::object ();
  replacement->set ("deletedRegion", make_region_object_for_hint (hint));
  json::object *content = new json::object ();
  content->set ("text", new json::string (hint.text, hint.length));
  replacement->set ("insertedContent", content);
  return replacement;
}

// ---- The log ------------------------------------------------------------------------

json::object *
sarif_builder::make_top_level_object (sarif_invocation *invocation_obj,
                                      json::array *results)
{
  json::object *log = new json::object ();
  log->set_string ("$schema", "https://raw.githubusercontent.com/oasis-tcs/"
                              "sarif-spec/master/Schemata/sarif-schema-2.1.0.json");
  log->set_string ("version", "2.1.0");
  json::array *runs = new json::array ();
  runs->append (make_run_object (invocation_obj, results));
  log->set ("runs", runs);
  return log;
}

// Assembles the run from the tables gathered so far and takes over both arguments. All results
// must exist already, since the rules, taxonomies, base ids and artifacts are derived from what
// building them recorded.
json::object *
sarif_builder::make_run_object (sarif_invocation *invocation_obj,
                                json::array *results)
{
  json::object *run = new json::object ();
  run->set ("tool", make_tool_object ());
  // The tool component took the rules.
  m_rules_arr = nullptr;
  if (json::array *taxonomies = maybe_make_taxonomies_array ())
    run->set ("taxonomies", taxonomies);
  json::array *invocations = new json::array ();
  invocations->append (invocation_obj);
  run->set ("invocations", invocations);
  // The flag is final here although the artifacts are made afterwards: every name in
  // m_filename_order went through make_artifact_location_object when it was entered, which set the
  // flag for a relative one.
  if (m_seen_any_relative_paths)
    {
      json::object *base_ids = new json::object ();
      base_ids->set ("PWD", make_artifact_location_object_for_pwd ());
      run->set ("originalUriBaseIds", base_ids);
    }
  // Written even if no file was mentioned, as an empty array.
  json::array *artifacts = new json::array ();
  for (const char *filename : m_filename_order)
    artifacts->append (make_artifact_object (filename));
  run->set ("artifacts", artifacts);
  run->set ("results", results);
  return run;
}

// Collects a tool component for each plugin of the client.
class plugin_object_collector : public client_tool_info::plugin_visitor
{
public:
  explicit plugin_object_collector (json::array *plugins) : m_plugins (plugins) {}

  // A plugin may lack any of the three texts, and the member is then left out. The component is
  // added in any case, so the number of extensions matches the number of plugins visited.
  void on_plugin (const client_plugin_info &p) override
  {
    json::object *component = new json::object ();
    if (const char *name = p.get_short_name ())
      component->set_string ("name", name);
    if (const char *name = p.get_full_name ())
      component->set_string ("fullName", name);
    if (const char *version = p.get_version ())
      component->set_string ("version", version);
    m_plugins->append (component);
  }

private:
  json::array *m_plugins;
};

json::object *
sarif_builder::make_tool_object () const
{
  json::object *tool = new json::object ();
  tool->set ("driver", make_driver_tool_component_object ());
  // Both the hooks and the tool information may be missing; the tool then consists of its driver
  // alone.
  if (m_context.client_hooks)
    if (const client_tool_info *info = m_context.client_hooks->tool_version_info ())
      {
        json::array *extensions = new json::array ();
        plugin_object_collector collector (extensions);
        info->visit_plugins (collector);
        // Whether there are plugins is known only after the visit. An empty array has not been
        // attached to anything, so it must be deleted here.
        if (extensions->length ())
          tool->set ("extensions", extensions);
        else
          delete extensions;
      }
  return tool;
}

json::object *
sarif_builder::make_driver_tool_component_object () const
{
  json::object *component = new json::object ();
  const client_tool_info *info
    = m_context.client_hooks ? m_context.client_hooks->tool_version_info () : nullptr;
  // The name is looked for in the tool information first, then in progname, and ends as an empty
  // string, so the member is present in each case.
  const char *name = info ? info->tool_name () : nullptr;
  // A tool component must have a name.
  component->set_string ("name", name ? name : progname ? progname : "");
  if (info)
    {
      // The texts from the two make functions are allocated and freed after use, while tool_name
      // and version_text return borrowed strings.
      if (char *full_name = info->make_full_name ())
        {
          component->set_string ("fullName", full_name);
          free (full_name);
        }
      if (const char *version = info->version_text ())
        component->set_string ("version", version);
      if (char *url = info->make_version_url ())
        {
          component->set_string ("informationUri", url);
          free (url);
        }
    }
  // Hands the rules over to the component although this method is const and cannot clear the
  // member; make_run_object does that right after. The array is attached even if it is empty.
  component->set ("rules", m_rules_arr);
  return component;
}

// Describes the CWE ids that results refer to, or returns null if there were none, so that the run
// has no empty taxonomy.
json::array *
sarif_builder::maybe_make_taxonomies_array ()
{
  if (m_cwe_id_set.is_empty ())
    return nullptr;
  json::object *taxonomy = new json::object ();
  taxonomy->set_string ("name", "CWE");
  taxonomy->set_string ("version", "4.7");
  taxonomy->set_string ("organization", "MITRE");
  taxonomy->set ("shortDescription",
                 make_message_object ("The MITRE Common Weakness Enumeration"));
  json::array *taxa = new json::array ();
  // The ids come in the order of the hash set, not in order of use. This does no harm, as results
  // refer to a CWE by its id and not by its position.
  for (int cwe_id : m_cwe_id_set)
    taxa->append (make_reporting_descriptor_object_for_cwe_id (cwe_id));
  taxonomy->set ("taxa", taxa);
  json::array *taxonomies = new json::array ();
  taxonomies->append (taxonomy);
  return taxonomies;
}

// Embeds the full text of the file, so the log can be read without the sources. A file that cannot
// be read or is not valid UTF-8 is listed with its location only.
json::object *
sarif_builder::make_artifact_object (const char *filename)
{
  json::object *artifact = new json::object ();
  artifact->set ("location", make_artifact_location_object (filename));
  if (json::object *contents = maybe_make_artifact_content_object (filename))
    artifact->set ("contents", contents);
  if (m_context.client_hooks)
    if (const char *language = m_context.client_hooks->sarif_language_of (filename))
      artifact->set_string ("sourceLanguage", language);
  return artifact;
}

// ---- Output formats -------------------------------------------------------------

class sarif_output_format : public diagnostic_output_format
{
public:
  void on_begin_group () override {}
  // Later notes must not attach to a finished group, so the builder forgets its current result
  // here.
  void on_end_group () override { m_builder.close_group (); }
  void on_begin_diagnostic (const diagnostic_info &) override {}
  bool document_p () const override { return true; }
  void on_end_diagnostic (const diagnostic_info &diagnostic,
                          diagnostic_t orig_diag_kind) override
  {
    m_builder.end_diagnostic (m_context, diagnostic, orig_diag_kind);
  }
  void on_diagram (const diagram &d) override
  {
    m_builder.emit_diagram (m_context, d);
  }

protected:
  sarif_output_format (diagnostic_context &context, bool formatted)
    : diagnostic_output_format (context), m_builder (context, formatted)
  {
  }

  // Destroyed only after the derived destructor has run, which is why the derived classes can
  // still flush it there.
  sarif_builder m_builder;
};

// Keeps everything until it is destroyed and then writes the log to the stream, also if no
// diagnostic was reported. Nothing is written when the document was given up.
class sarif_stream_output_format : public sarif_output_format
{
public:
  sarif_stream_output_format (diagnostic_context &context, bool formatted,
                              FILE *stream)
    : sarif_output_format (context, formatted), m_stream (stream)
  {
  }
  ~sarif_stream_output_format () override
  {
    if (!document_given_up ())
      m_builder.flush_to_file (m_stream);
  }

  // Only a log sent to stderr itself makes that stream machine-readable; with another stream,
  // stderr stays free for ordinary text.
  bool machine_readable_stderr_p () const override { return m_stream == stderr; }

private:
  // Not closed here. It must remain open until the format is destroyed, since nothing is written
  // earlier.
  FILE *m_stream;
};

class sarif_file_output_format : public sarif_output_format
{
public:
  sarif_file_output_format (diagnostic_context &context, bool formatted,
                            const char *base_file_name)
    : sarif_output_format (context, formatted)
  {
    name_document_file (base_file_name, ".sarif");
  }

  ~sarif_file_output_format () override
  {
    // Called from this destructor while m_builder still exists. The first argument tells
    // write_file whether there was a diagnostic, with internal errors included.
    write_file (!m_builder.nothing_reported (),
                [this] (FILE *outf) { m_builder.flush_to_file (outf); });
  }

  bool machine_readable_stderr_p () const override { return false; }
};

} // namespace

void
diagnostic_output_format_init_sarif_stderr (diagnostic_context *context,
                                            bool formatted)
{
  machine_readable_format_init (context);
  context->set_output_format (
    new sarif_stream_output_format (*context, formatted, stderr));
}

void
diagnostic_output_format_init_sarif_file (diagnostic_context *context,
                                          bool formatted,
                                          const char *base_file_name)
{
  machine_readable_format_init (context);
  // The program's name stands in for a null base name, so the constructor gets a name to build the
  // file name from.
  context->set_output_format (new sarif_file_output_format (
    *context, formatted, base_file_name ? base_file_name : progname));
}

// For callers that choose their own stream; passing stderr here behaves like
// diagnostic_output_format_init_sarif_stderr.
void
diagnostic_output_format_init_sarif_on_stream (diagnostic_context *context,
                                               bool formatted, FILE *stream)
{
  machine_readable_format_init (context);
  context->set_output_format (
    new sarif_stream_output_format (*context, formatted, stream));
}
