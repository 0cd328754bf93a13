// The optional client object of the diagnostic context: what a compiler
// proper can tell the machine-readable formats about itself (tool and
// version, the entity being processed, the language of a file).  The
// driver installs none.

#ifndef ZAF_DIAGNOSTIC_CLIENT_DATA_HOOKS_H
#define ZAF_DIAGNOSTIC_CLIENT_DATA_HOOKS_H

class logical_location;
class sarif_invocation;

// One plugin of the client, as the SARIF tool extensions name it.
class client_plugin_info
{
public:
  virtual const char *get_short_name () const = 0;
  virtual const char *get_full_name () const = 0;
  virtual const char *get_version () const = 0;
};

class client_tool_info
{
public:
  class plugin_visitor
  {
  public:
    virtual void on_plugin (const client_plugin_info &p) = 0;
  };

  virtual ~client_tool_info () {}
  virtual const char *tool_name () const = 0;
  // A new malloc'ed text, or null.
  virtual char *make_full_name () const = 0;
  virtual const char *version_text () const = 0;
  // A new malloc'ed text, or null.
  virtual char *make_version_url () const = 0;
  virtual void visit_plugins (plugin_visitor &v) const = 0;
};

class diagnostic_client_hooks
{
public:
  virtual ~diagnostic_client_hooks () {}
  virtual const client_tool_info *tool_version_info () const = 0;
  virtual const logical_location *active_logical_location () const = 0;
  virtual const char *
  sarif_language_of (const char *filename) const = 0;
  virtual void add_invocation_properties (sarif_invocation &) const = 0;
};

#endif
