// Tokens back to text: the bound of a spelling's length, the spelling into
// a buffer, the reader's storage or a stream, the spelling of a kind, the
// spacing that keeps printed tokens from pasting together, which value a
// token carries, and a directive's line as a string.

#ifndef ZAF_DORIZE_SPELLING_H
#define ZAF_DORIZE_SPELLING_H

#include "dorize/token.h"

#include <cstddef>
#include <cstdio>

struct cpp_reader;

enum token_value_field
{
  TVF_NODE = 0,
  TVF_SOURCE = 1,
  TVF_STR = 2,
  TVF_ARG_NO = 3,
  TVF_TOKEN_NO = 4,
  TVF_PRAGMA = 5,
  TVF_NONE = 6
};

// An upper bound of the bytes cpp_spell_token writes for TOKEN, either
// way.
size_t cpp_token_len (const cpp_token *token);
// Writes TOKEN's spelling at BUFFER, with no NUL, and returns the end.  For
// a string an identifier is spelled as written; otherwise its extended
// characters become "\U" escapes.
unsigned char *cpp_spell_token (cpp_reader *reader, const cpp_token *token,
                                unsigned char *buffer, bool for_string);
// TOKEN's spelling, NUL-terminated, in the reader's permanent storage.
unsigned char *cpp_token_as_text (cpp_reader *reader, const cpp_token *token);
void cpp_output_token (const cpp_token *token, FILE *stream);
const char *cpp_token_type_spelling (cpp_ttype type, unsigned int flags);
// Nonzero when TOKEN2 printed right after TOKEN1 could lex differently.
int cpp_paste_needs_space (cpp_reader *reader, const cpp_token *token1,
                           const cpp_token *token2);
token_value_field cpp_token_value_field (const cpp_token *token);
// The rest of the directive's line, macros expanded, as a malloc'd string;
// "#NAME " in front when DIRECTIVE_NAME is given.
char *cpp_output_line_to_string (cpp_reader *reader,
                                 const unsigned char *directive_name);

// Writes the rest of the current line, macros expanded, and a newline.
void cpp_output_rest_of_line (cpp_reader *reader, FILE *stream);

#endif
