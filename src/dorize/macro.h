// Macro expansion as its clients see it: the expanded token stream.

#ifndef ZAF_DORIZE_MACRO_H
#define ZAF_DORIZE_MACRO_H

#include "dorize/line-map.h"
#include "dorize/token.h"

struct cpp_reader;

// The next token of the stream, macros expanded.
const cpp_token *cpp_get_token (cpp_reader *reader);
// The same, with the token's virtual location in *LOC.
const cpp_token *cpp_get_token_with_location (cpp_reader *reader,
                                              location_t *loc);

#endif
