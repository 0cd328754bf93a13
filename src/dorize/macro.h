// Macro expansion as its clients see it: the expanded token stream.

#ifndef ZAF_DORIZE_MACRO_H
#define ZAF_DORIZE_MACRO_H

#include "dorize/line-map.h"
#include "dorize/token.h"

struct cpp_reader;
struct cpp_hashnode;
struct cpp_macro;

// The next token of the stream, macros expanded.
const cpp_token *cpp_get_token (cpp_reader *reader);
// The same, with the token's virtual location in *LOC.
const cpp_token *cpp_get_token_with_location (cpp_reader *reader,
                                              location_t *loc);


// NODE's definition MACRO as one line "NAME(PARAMS) BODY", valid until the
// reader's macro scratch area is next used.
const unsigned char *cpp_macro_definition (cpp_reader *reader,
                                           cpp_hashnode *node,
                                           const cpp_macro *macro);
// The same for NODE's own definition, asking the client for a deferred or
// lazy one; null when a deferred macro has none.
const unsigned char *cpp_macro_definition (cpp_reader *reader,
                                           cpp_hashnode *node);
// Marks NODE's macro, just defined, to be completed by the client's
// lazy_macro_needed hook with COOKIE.
void define_macro_lazily (cpp_reader *reader, cpp_hashnode *node,
                          unsigned int cookie);
// Asks the client's deferred_macro_needed hook for NODE's definition.
cpp_macro *fetch_deferred_macro (cpp_reader *reader, cpp_hashnode *node,
                                 location_t loc);

#endif
