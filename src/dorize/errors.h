// The preprocessor's diagnostics.  Nothing is printed here: every message
// is translated, given a rich location and handed to the client's
// diagnostic callback, whose answer (whether it was emitted) comes back.

#ifndef ZAF_DORIZE_ERRORS_H
#define ZAF_DORIZE_ERRORS_H

#include "dorize/line-map.h"

#include <cstdarg>

struct cpp_reader;
class rich_location;

enum cpp_diagnostic_level
{
  CPP_DL_WARNING = 0,          // an error under warnings-as-errors
  CPP_DL_WARNING_SYSHDR = 1,   // issued inside system headers too
  CPP_DL_PEDWARN = 2,          // an error when pedantic errors are asked
  CPP_DL_ERROR = 3,
  CPP_DL_ICE = 4,
  CPP_DL_NOTE = 5,
  CPP_DL_FATAL = 6
};

// The warning option that controls a message, for the client to classify
// it.  The numbered codes are fixed; 0 means no option.
enum cpp_warning_reason
{
  CPP_W_NONE = 0,
  CPP_W_DEPRECATED = 1,
  CPP_W_COMMENTS = 2,
  CPP_W_MISSING_INCLUDE_DIRS = 3,
  CPP_W_TRIGRAPHS = 4,
  CPP_W_MULTICHAR = 5,
  CPP_W_TRADITIONAL = 6,
  CPP_W_LONG_LONG = 7,
  CPP_W_ENDIF_LABELS = 8,
  CPP_W_NUM_SIGN_CHANGE = 9,
  CPP_W_VARIADIC_MACROS = 10,
  CPP_W_BUILTIN_MACRO_REDEFINED = 11,
  CPP_W_DOLLARS = 12,
  CPP_W_UNDEF = 13,
  CPP_W_UNUSED_MACROS = 14,
  CPP_W_CXX_OPERATOR_NAMES = 15,
  CPP_W_NORMALIZE = 16,
  CPP_W_INVALID_PCH = 17,
  CPP_W_WARNING_DIRECTIVE = 18,
  CPP_W_LITERAL_SUFFIX = 19,
  CPP_W_SIZE_T_LITERALS = 20,
  CPP_W_DATE_TIME = 21,
  CPP_W_CXX11_COMPAT = 22,
  CPP_W_CXX20_COMPAT = 23,
  CPP_W_C11_C23_COMPAT = 24,
  CPP_W_C90_C99_COMPAT = 25,
  CPP_W_EXPANSION_TO_DEFINED = 26,
  CPP_W_UNICODE = 27,
  CPP_W_BIDIRECTIONAL = 28,
  CPP_W_INVALID_UTF8 = 29,
  CPP_W_PEDANTIC = 30
};

// The formats below are untranslated; besides printf's directives they
// may hold the client's quoting directives, so no format checking.
bool cpp_error (cpp_reader *reader, cpp_diagnostic_level level,
                const char *msgid, ...);
bool cpp_warning (cpp_reader *reader, cpp_warning_reason reason,
                  const char *msgid, ...);
bool cpp_pedwarning (cpp_reader *reader, cpp_warning_reason reason,
                     const char *msgid, ...);
bool cpp_warning_syshdr (cpp_reader *reader, cpp_warning_reason reason,
                         const char *msgid, ...);

bool cpp_error_at (cpp_reader *reader, cpp_diagnostic_level level,
                   location_t src_loc, const char *msgid, ...);
bool cpp_error_at (cpp_reader *reader, cpp_diagnostic_level level,
                   rich_location *richloc, const char *msgid, ...);
bool cpp_warning_at (cpp_reader *reader, cpp_warning_reason reason,
                     rich_location *richloc, const char *msgid, ...);
bool cpp_pedwarning_at (cpp_reader *reader, cpp_warning_reason reason,
                        rich_location *richloc, const char *msgid, ...);

// At SRC_LOC, with COLUMN in place of its own when COLUMN is not 0.
bool cpp_error_with_line (cpp_reader *reader, cpp_diagnostic_level level,
                          location_t src_loc, unsigned int column,
                          const char *msgid, ...);
bool cpp_warning_with_line (cpp_reader *reader, cpp_warning_reason reason,
                            location_t src_loc, unsigned int column,
                            const char *msgid, ...);
bool cpp_pedwarning_with_line (cpp_reader *reader, cpp_warning_reason reason,
                               location_t src_loc, unsigned int column,
                               const char *msgid, ...);
bool cpp_warning_with_line_syshdr (cpp_reader *reader,
                                   cpp_warning_reason reason,
                                   location_t src_loc, unsigned int column,
                                   const char *msgid, ...);

// MSGID, then the system's text for errno.
bool cpp_errno (cpp_reader *reader, cpp_diagnostic_level level,
                const char *msgid);
// FILENAME ("stdout" when empty), then the system's text for errno.
bool cpp_errno_filename (cpp_reader *reader, cpp_diagnostic_level level,
                         const char *filename, location_t loc);

// The location the current-location entry points report at.
location_t cpp_diagnostic_get_current_location (cpp_reader *reader);

// A diagnostic callback that does nothing and answers true.
bool cpp_ignore_diagnostic (cpp_reader *reader, cpp_diagnostic_level level,
                            cpp_warning_reason reason,
                            rich_location *richloc, const char *msgid,
                            va_list *ap);

#endif
