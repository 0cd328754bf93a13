// A literal token as its plain kind: a user-defined literal without its
// suffix, for the programs that interpret what the lexer gives them.

#ifndef ZAF_TESTS_TOOLS_PLAIN_LITERAL_H
#define ZAF_TESTS_TOOLS_PLAIN_LITERAL_H

#include "dorize/token.h"

inline cpp_token
plain_literal (const cpp_token *token)
{
  cpp_token plain = *token;
  cpp_ttype type = static_cast<cpp_ttype> (token->type);
  if (cpp_userdef_string_p (type) || cpp_userdef_char_p (type))
    {
      plain.type = cpp_userdef_string_p (type)
                     ? cpp_userdef_string_remove_type (type)
                     : cpp_userdef_char_remove_type (type);
      plain.val.str.len = static_cast<unsigned int> (
        cpp_get_userdef_suffix (token) - token->val.str.text);
    }
  return plain;
}

#endif
