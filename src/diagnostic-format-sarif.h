// The SARIF output format: the diagnostics of a run collected into one
// SARIF 2.1.0 log (OASIS Static Analysis Results Interchange Format),
// written to standard error, to a stream, or to BASE.sarif when the
// format goes.  The object classes that clients may extend are here.

#ifndef ZAF_DIAGNOSTIC_FORMAT_SARIF_H
#define ZAF_DIAGNOSTIC_FORMAT_SARIF_H

#include "json.h"

#include <cstdio>

class diagnostic_context;
class sarif_property_bag;

// A SARIF object; clients add their own members under "properties".
class sarif_object : public json::object
{
public:
  // The "properties" object, made (in place of any other value) when
  // there is none.
  sarif_property_bag &ensure_properties ();
};

class sarif_property_bag : public sarif_object
{
};

// The invocation of the run: whether it succeeded and the notifications
// of internal errors.
class sarif_invocation : public sarif_object
{
public:
  sarif_invocation ();

  void record_ice_notification (sarif_object *notification);
  // Sets the members the log needs before it is written.
  void prepare_to_flush (const diagnostic_context &context);

private:
  // Owned through the "toolExecutionNotifications" member.
  json::array *m_notifications_arr;
  bool m_success;
};

void diagnostic_output_format_init_sarif_stderr (diagnostic_context *context,
                                                 bool formatted);
// A null BASE_FILE_NAME stands for the program's name.
void diagnostic_output_format_init_sarif_file (diagnostic_context *context,
                                               bool formatted,
                                               const char *base_file_name);
// STREAM is not closed.
void diagnostic_output_format_init_sarif_on_stream (diagnostic_context *context,
                                                    bool formatted,
                                                    FILE *stream);

#endif
