// A program entity (a function, a type, a variable ...) as a client names
// it for the machine-readable diagnostics; the driver has none.

#ifndef ZAF_LOGICAL_LOCATION_H
#define ZAF_LOGICAL_LOCATION_H

enum logical_location_kind
{
  LOGICAL_LOCATION_KIND_UNKNOWN,
  LOGICAL_LOCATION_KIND_FUNCTION,
  LOGICAL_LOCATION_KIND_MEMBER,
  LOGICAL_LOCATION_KIND_MODULE,
  LOGICAL_LOCATION_KIND_NAMESPACE,
  LOGICAL_LOCATION_KIND_TYPE,
  LOGICAL_LOCATION_KIND_RETURN_TYPE,
  LOGICAL_LOCATION_KIND_PARAMETER,
  LOGICAL_LOCATION_KIND_VARIABLE
};

class logical_location
{
public:
  virtual ~logical_location () {}

  // Each name may be null.
  virtual const char *display_name () const = 0;
  virtual const char *qualified_name () const = 0;
  // The decorated (mangled) name.
  virtual const char *internal_name () const = 0;
  // A logical_location_kind; other numbers are refused.
  virtual int entity_kind () const = 0;
};

#endif
