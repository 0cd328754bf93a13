// The lexer as its clients see it: texts pushed as input buffers, a
// location forced on every token, and the comments kept while comments are
// saved.

#ifndef ZAF_DORIZE_LEXER_H
#define ZAF_DORIZE_LEXER_H

#include "dorize/line-map.h"
#include "dorize/token.h"

#include <cstddef>

struct cpp_reader;
struct cpp_buffer;

// Pushes LENGTH bytes at TEXT as the reader's current buffer and returns
// it.  TEXT[LENGTH] must be a newline, and the text must stay valid until
// the buffer is popped.  Unless NO_CLEANING is set the text holds splices
// or trigraphs to be cleaned, and the lexer rewrites it in place.
cpp_buffer *cpp_push_buffer (cpp_reader *reader, const unsigned char *text,
                             size_t length, int no_cleaning);

// While set (not 0), every lexed token gets LOC.
void cpp_set_forced_token_location (cpp_reader *reader, location_t loc);
void cpp_clear_forced_token_location (cpp_reader *reader);

struct saved_comment
{
  unsigned char *text;  // NUL-terminated, owned by the reader
  location_t location;
};

struct saved_comment_table
{
  saved_comment *entries;
  unsigned int count;
  unsigned int allocated;
};

saved_comment_table *cpp_get_saved_comments (cpp_reader *reader);

// Whether TOKEN is the identifier NAME.
bool token_spells_name (const cpp_token *token, const char *name);

#endif
