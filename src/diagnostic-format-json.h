// The JSON output format: every diagnostic becomes an object of one JSON
// array (notes of a group become "children" of its first diagnostic),
// written to standard error or to BASE.zaf.json when the format goes.

#ifndef ZAF_DIAGNOSTIC_FORMAT_JSON_H
#define ZAF_DIAGNOSTIC_FORMAT_JSON_H

#include "diagnostic-core.h"

class diagnostic_context;
namespace json {
class object;
}

void diagnostic_output_format_init_json_stderr (diagnostic_context *context,
                                                bool formatted);
// A null BASE_FILE_NAME stands for the program's name.
void diagnostic_output_format_init_json_file (diagnostic_context *context,
                                              bool formatted,
                                              const char *base_file_name);

// "file", "line" and the columns of LOC in display columns, in bytes, and
// in the context's own measure; a new object.
json::object *json_from_expanded_location (diagnostic_context *context,
                                           location_t loc);

#endif
