// Diagnostic paths: the ordered events (each at a location, in a function,
// at a stack depth and on a thread) that lead to a problem, which a rich
// location may carry.  The interfaces, the simple implementation of them
// that clients fill event by event, and the textual form of an event's
// meaning.

#ifndef ZAF_DIAGNOSTIC_PATH_H
#define ZAF_DIAGNOSTIC_PATH_H

#include "diagnostic-core.h"
#include "dorize/rich-location.h"
#include "vec.h"

class diagnostic_context;
struct diagnostic_info;
class logical_location;
class pretty_printer;
class sarif_object;

class diagnostic_event
{
public:
  enum verb
  {
    VERB_unknown,
    VERB_acquire,
    VERB_release,
    VERB_enter,
    VERB_exit,
    VERB_call,
    VERB_return,
    VERB_branch,
    VERB_danger
  };
  enum noun
  {
    NOUN_unknown,
    NOUN_taint,
    NOUN_sensitive,
    NOUN_function,
    NOUN_lock,
    NOUN_memory,
    NOUN_resource
  };
  enum property
  {
    PROPERTY_unknown,
    PROPERTY_true,
    PROPERTY_false
  };

  // What an event means, for tools that read paths; every part may be
  // unknown.
  struct meaning
  {
    meaning () : m_verb (VERB_unknown), m_noun (NOUN_unknown), m_property (PROPERTY_unknown) {}
    meaning (verb v, noun n) : m_verb (v), m_noun (n), m_property (PROPERTY_unknown) {}
    meaning (verb v, noun n, property p) : m_verb (v), m_noun (n), m_property (p) {}

    // The text of a part, or null for the unknown one.
    static const char *maybe_get_verb_str (verb v);
    static const char *maybe_get_noun_str (noun n);
    static const char *maybe_get_property_str (property p);

    verb m_verb;
    noun m_noun;
    property m_property;
  };

  diagnostic_event () = default;
  diagnostic_event (const diagnostic_event &) = delete;
  diagnostic_event &operator= (const diagnostic_event &) = delete;
  virtual ~diagnostic_event () {}

  virtual location_t get_location () const = 0;
  // Identifies the function the event is in; null outside any.
  virtual const void *get_fndecl () const = 0;
  virtual int get_stack_depth () const = 0;
  virtual range_label_text get_desc (bool can_colorize) const = 0;
  virtual const logical_location *get_logical_location () const = 0;
  virtual meaning get_meaning () const = 0;
  virtual int get_thread_id () const = 0;
  // Lets a client add its own properties to the event's SARIF object.
  virtual void maybe_add_sarif_properties (sarif_object &) const {}
};

class diagnostic_thread
{
public:
  diagnostic_thread () = default;
  diagnostic_thread (const diagnostic_thread &) = delete;
  diagnostic_thread &operator= (const diagnostic_thread &) = delete;
  virtual ~diagnostic_thread () {}

  virtual range_label_text get_name (bool can_colorize) const = 0;
};

class diagnostic_path
{
public:
  diagnostic_path () = default;
  diagnostic_path (const diagnostic_path &) = delete;
  diagnostic_path &operator= (const diagnostic_path &) = delete;
  virtual ~diagnostic_path () {}

  virtual int num_events () const = 0;
  virtual const diagnostic_event &get_event (int idx) const = 0;
  virtual int thread_count () const = 0;
  virtual const diagnostic_thread &thread_at (int idx) const = 0;

  // The index of the first event in a function or at a non-zero depth.
  bool get_first_event_in_a_function (unsigned *out_idx) const;
  // True when a later event is in another function or at another depth
  // than that first one.
  bool crosses_functions () const;
};

// ---- The simple implementation ---------------------------------------------

class simple_diagnostic_thread : public diagnostic_thread
{
public:
  explicit simple_diagnostic_thread (const char *name) : m_name (name) {}

  range_label_text get_name (bool) const override
  {
    return range_label_text::borrow (m_name);
  }

private:
  // Not owned.
  const char *m_name;
};

class simple_diagnostic_event : public diagnostic_event
{
public:
  simple_diagnostic_event (location_t loc, const void *fndecl, int depth,
                           const char *desc, int thread_id = 0);
  ~simple_diagnostic_event () override;

  location_t get_location () const override { return m_loc; }
  const void *get_fndecl () const override { return m_fndecl; }
  int get_stack_depth () const override { return m_depth; }
  range_label_text get_desc (bool) const override
  {
    return range_label_text::borrow (m_desc);
  }
  const logical_location *get_logical_location () const override
  {
    return nullptr;
  }
  meaning get_meaning () const override { return meaning (); }
  int get_thread_id () const override { return m_thread_id; }

private:
  location_t m_loc;
  const void *m_fndecl;
  int m_depth;
  // Owned.
  char *m_desc;
  int m_thread_id;
};

class simple_diagnostic_path : public diagnostic_path
{
public:
  // EVENT_PP formats the event descriptions; it is not owned.  Thread 0
  // is "main".
  explicit simple_diagnostic_path (pretty_printer *event_pp);
  ~simple_diagnostic_path () override;

  int num_events () const override
  {
    return static_cast<int> (m_events.length ());
  }
  const diagnostic_event &get_event (int idx) const override;
  int thread_count () const override
  {
    return static_cast<int> (m_threads.length ());
  }
  const diagnostic_thread &thread_at (int idx) const override;

  // NAME is not copied.  Returns the new thread's index.
  int add_thread (const char *name);
  // Formats the translated FORMAT into a new event on thread 0 (or on
  // THREAD_ID); returns the event's index.
  int append_event (location_t loc, const void *fndecl, int depth,
                    const char *format, ...);
  int append_thread_event (int thread_id, location_t loc, const void *fndecl,
                           int depth, const char *format, ...);

private:
  int append_event_va (int thread_id, location_t loc, const void *fndecl,
                       int depth, const char *format, va_list *ap);

  auto_vec<simple_diagnostic_thread *> m_threads;
  auto_vec<simple_diagnostic_event *> m_events;
  pretty_printer *m_event_pp;
};

// "{verb: 'V', noun: 'N', property: 'P'}" with the known parts only.
void print_meaning (const diagnostic_event::meaning &m, pretty_printer *pp);

// Hands the diagnostic's path, if any, to the context's path printer.
void print_path_if_any (diagnostic_context *context,
                        const diagnostic_info &diagnostic);

#endif
