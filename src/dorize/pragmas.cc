// Pragmas: the registry, the #pragma directive, the library's own pragmas
// and the _Pragma operator.

#include "dorize/pragmas.h"

#include "dorize/internal.h"
#include "dorize/macro.h"

// The string operand of _Pragma, or null.
static const cpp_token *
read_pragma_string_operand (cpp_reader *reader)
{
  static const cpp_ttype expected[] = { CPP_OPEN_PAREN, CPP_STRING,
                                        CPP_CLOSE_PAREN };
  const cpp_token *string = nullptr;
  for (cpp_ttype want : expected)
    {
      const cpp_token *token;
      do
        token = cpp_get_token (reader);
      while (token->type == CPP_PADDING);
      if (token->type == CPP_EOF)
        _cpp_backup_tokens (reader, 1);
      bool fits = want == CPP_STRING
                    ? token->type == CPP_STRING || token->type == CPP_WSTRING
                        || token->type == CPP_STRING16
                        || token->type == CPP_STRING32
                        || token->type == CPP_UTF8STRING
                    : token->type == want;
      if (!fits)
        return nullptr;
      if (want == CPP_STRING)
        string = token;
    }
  return string;
}

int
_cpp_do__Pragma (cpp_reader *reader, location_t)
{
  reader->token_keep_count++;
  const cpp_token *string = read_pragma_string_operand (reader);
  reader->token_keep_count--;
  if (string)
    return 1;
  cpp_error (reader, CPP_DL_ERROR,
             "_Pragma takes a parenthesized string literal");
  return 0;
}
