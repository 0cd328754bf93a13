// Diagnostic paths: the simple path, its events and threads, the texts of
// event meanings, and the hand-over of a path to the context's printer.

#include "diagnostic-path.h"

#include "diagnostic.h"
#include "intl.h"
#include "pretty-print.h"
#include "utility/libvarda.h"

// ---- Paths --------------------------------------------------------------------

bool
diagnostic_path::get_first_event_in_a_function (unsigned *out_idx) const
{
  // The depth test catches events that name no function but still sit inside a call: an event with
  // a null function at depth 1 counts, one with a null function at depth 0 does not.
  const int n = num_events ();
  for (int i = 0; i < n; i++)
    {
      const diagnostic_event &event = get_event (i);
      if (event.get_fndecl () || event.get_stack_depth () != 0)
        {
          *out_idx = static_cast<unsigned> (i);
          return true;
        }
    }
  // *out_idx is left unset here, so a caller has to test the result before it reads the index, as
  // crosses_functions does.
  return false;
}

// Compares the events after the first one in a function with that one; events before it have no
// say. With events (null, 0), (f, 1), (f, 1) the answer is false; a further (f, 2) makes it true,
// so a function that calls itself counts as crossing too.
bool
diagnostic_path::crosses_functions () const
{
  unsigned first;
  if (!get_first_event_in_a_function (&first))
    return false;
  const diagnostic_event &start = get_event (static_cast<int> (first));
  const void *fndecl = start.get_fndecl ();
  const int depth = start.get_stack_depth ();
  const int n = num_events ();
  for (int i = static_cast<int> (first) + 1; i < n; i++)
    {
      const diagnostic_event &event = get_event (i);
      if (event.get_fndecl () != fndecl || event.get_stack_depth () != depth)
        return true;
    }
  return false;
}

// ---- Meanings -----------------------------------------------------------------

const char *
diagnostic_event::meaning::maybe_get_verb_str (verb v)
{
  switch (v)
    {
    case VERB_unknown:
      return nullptr;
    case VERB_acquire:
      return "acquire";
    case VERB_release:
      return "release";
    case VERB_enter:
      return "enter";
    case VERB_exit:
      return "exit";
    case VERB_call:
      return "call";
    case VERB_return:
      return "return";
    case VERB_branch:
      return "branch";
    case VERB_danger:
      return "danger";
    }
  // The switch has no default and returns for each enumerator, so this point is reached only by a
  // value outside the enum. A new verb needs its own case.
  zaf_unreachable ();
}

const char *
diagnostic_event::meaning::maybe_get_noun_str (noun n)
{
  switch (n)
    {
    case NOUN_unknown:
      return nullptr;
    case NOUN_taint:
      return "taint";
    case NOUN_sensitive:
      return "sensitive";
    case NOUN_function:
      return "function";
    case NOUN_lock:
      return "lock";
    case NOUN_memory:
      return "memory";
    case NOUN_resource:
      return "resource";
    }
  zaf_unreachable ();
}

const char *
diagnostic_event::meaning::maybe_get_property_str (property p)
{
  switch (p)
    {
    case PROPERTY_unknown:
      return nullptr;
    case PROPERTY_true:
      return "true";
    case PROPERTY_false:
      return "false";
    }
  zaf_unreachable ();
}

// Each known part puts its own comma in front when something was printed before it. A verb of
// acquire, an unknown noun and a true property give {verb: 'acquire', property: 'true'}; three
// unknown parts give {}.
void
print_meaning (const diagnostic_event::meaning &m, pretty_printer *pp)
{
  bool need_comma = false;
  pp_character (pp, '{');
  if (const char *verb = diagnostic_event::meaning::maybe_get_verb_str (m.m_verb))
    {
      pp_printf (pp, "verb: %qs", verb);
      need_comma = true;
    }
  if (const char *noun = diagnostic_event::meaning::maybe_get_noun_str (m.m_noun))
    {
      if (need_comma)
        pp_string (pp, ", ");
      pp_printf (pp, "noun: %qs", noun);
      need_comma = true;
    }
  if (const char *property
      = diagnostic_event::meaning::maybe_get_property_str (m.m_property))
    {
      if (need_comma)
        pp_string (pp, ", ");
      pp_printf (pp, "property: %qs", property);
    }
  pp_character (pp, '}');
}

// ---- The simple implementation ------------------------------------------------

simple_diagnostic_event::simple_diagnostic_event (location_t loc,
                                                  const void *fndecl,
                                                  int depth, const char *desc,
                                                  int thread_id)
  : m_loc (loc), m_fndecl (fndecl), m_depth (depth), m_desc (xstrdup (desc)),
    m_thread_id (thread_id)
{
}

simple_diagnostic_event::~simple_diagnostic_event ()
{
  free (m_desc);
}

simple_diagnostic_path::simple_diagnostic_path (pretty_printer *event_pp)
  : m_event_pp (event_pp)
{
  // Must be the first thread added: it takes index 0, which append_event passes for its events.
  add_thread ("main");
}

// The vectors hold plain pointers to objects made with new in add_thread and append_event_va, so
// the path deletes the objects itself.
simple_diagnostic_path::~simple_diagnostic_path ()
{
  for (simple_diagnostic_event *event : m_events)
    delete event;
  for (simple_diagnostic_thread *thread : m_threads)
    delete thread;
}

// IDX runs from 0 to num_events () - 1; a negative one would turn into a huge unsigned index.
const diagnostic_event &
simple_diagnostic_path::get_event (int idx) const
{
  return *m_events[static_cast<unsigned> (idx)];
}

const diagnostic_thread &
simple_diagnostic_path::thread_at (int idx) const
{
  return *m_threads[static_cast<unsigned> (idx)];
}

int
simple_diagnostic_path::add_thread (const char *name)
{
  m_threads.safe_push (new simple_diagnostic_thread (name));
  return static_cast<int> (m_threads.length ()) - 1;
}

// Formats the text in the path's event printer and copies it into a new event. That printer is
// shared by the appends, so its output area is emptied before use, or older text would lead the
// description, and again after it. THREAD_ID is stored without being checked against m_threads.
int
simple_diagnostic_path::append_event_va (int thread_id, location_t loc,
                                         const void *fndecl, int depth,
                                         const char *format, va_list *ap)
{
  pretty_printer *pp = m_event_pp;
  pp_clear_output_area (pp);
  // Serves the formatting alone; the event gets its place from LOC.
  rich_location richloc (line_table, UNKNOWN_LOCATION);
  text_info text (_(format), ap, 0, nullptr, &richloc);
  pp_format (pp, &text);
  pp_output_formatted_text (pp);
  // The event's constructor duplicates the text, so it outlives the clearing below.
  m_events.safe_push (new simple_diagnostic_event (loc, fndecl, depth,
                                                   pp_formatted_text (pp),
                                                   thread_id));
  pp_clear_output_area (pp);
  return static_cast<int> (m_events.length ()) - 1;
}

int
simple_diagnostic_path::append_event (location_t loc, const void *fndecl,
                                      int depth, const char *format, ...)
{
  va_list ap;
  va_start (ap, format);
  int idx = append_event_va (0, loc, fndecl, depth, format, &ap);
  va_end (ap);
  return idx;
}

int
simple_diagnostic_path::append_thread_event (int thread_id, location_t loc,
                                             const void *fndecl, int depth,
                                             const char *format, ...)
{
  va_list ap;
  va_start (ap, format);
  int idx = append_event_va (thread_id, loc, fndecl, depth, format, &ap);
  va_end (ap);
  return idx;
}

// ---- Printing -----------------------------------------------------------------

void
print_path_if_any (diagnostic_context *context,
                   const diagnostic_info &diagnostic)
{
  // A path is passed over in silence when the context has no path printer.
  if (const diagnostic_path *path = diagnostic.richloc->path)
    if (context->print_path_fn)
      context->print_path_fn (context, path);
}
