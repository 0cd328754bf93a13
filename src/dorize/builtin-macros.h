// The macros whose text the reader computes when they are expanded: the
// line, file, date and counter macros and the __has_* operators; the
// reader's one notion of "now"; and the quoting of text into a string.

#ifndef ZAF_DORIZE_BUILTIN_MACROS_H
#define ZAF_DORIZE_BUILTIN_MACROS_H

#include "dorize/line-map.h"

#include <cstddef>
#include <cstdint>

struct cpp_reader;
struct cpp_hashnode;

// What cpp_get_date found.
enum
{
  CPP_TIME_FIXED = -1,    // the client's source date
  CPP_TIME_DYNAMIC = -2,  // the system clock
  CPP_TIME_UNKNOWN = -3   // the clock failed; errno says why
};

// The reader's current time, the same for the whole run, in *RESULT.
int cpp_get_date (cpp_reader *reader, int64_t *result);

// The expansion text of the built-in macro NODE, whose invocation ends at
// LOC; the reader owns it.
const unsigned char *_cpp_builtin_macro_text (cpp_reader *reader,
                                              cpp_hashnode *node,
                                              location_t loc);

// Whether the reader keeps the text of the built-in NODE for later uses
// (the date, the time, a file's timestamp); any other text is allocated
// afresh at each use, last, and nothing else refers to it.
bool _cpp_builtin_text_kept (const cpp_reader *reader,
                             const cpp_hashnode *node);

// Expands the built-in NODE named at LOC, its invocation ending at END:
// 1 when a token was pushed, 0 when nothing happened.
int expand_builtin_macro (cpp_reader *reader, cpp_hashnode *node,
                          location_t loc, location_t end);

// Copies LEN bytes of SRC to DEST with '"' and '\\' escaped and newlines
// written as "\n"; DEST must hold 2 * LEN bytes.  Returns the end of DEST.
unsigned char *quote_string_into (unsigned char *dest,
                                  const unsigned char *src, size_t len);

#endif
