// Token kinds: the user-defined-literal twins of the string and character
// kinds, and the suffix of a user-defined literal.

#include "dorize/token.h"

#include "dorize/internal.h"

// The twins keep the order of the plain kinds.
static_assert (CPP_UTF8CHAR - CPP_CHAR == CPP_UTF8CHAR_USERDEF
                                           - CPP_CHAR_USERDEF,
               "character twins");
// One constant shifts a whole range, so both ranges must have equal length; here each spans 4 from
// first to last. Only the ends are compared, not the kinds between them.
static_assert (CPP_UTF8STRING - CPP_STRING == CPP_UTF8STRING_USERDEF
                                               - CPP_STRING_USERDEF,
               "string twins");

// Both ends count, and the test relies on the kinds of a range being adjacent in the enum.
static bool
in_kinds (cpp_ttype type, cpp_ttype first, cpp_ttype last)
{
  return type >= first && type <= last;
}

static cpp_ttype
shifted (cpp_ttype type, int by)
{
  return static_cast<cpp_ttype> (type + by);
}

// The shift is 13, taking CPP_WSTRING to CPP_WSTRING_USERDEF. CPP_OBJC_STRING lies just past the
// range and is returned as it came.
cpp_ttype
cpp_userdef_string_add_type (cpp_ttype type)
{
  if (in_kinds (type, CPP_STRING, CPP_UTF8STRING))
    return shifted (type, CPP_STRING_USERDEF - CPP_STRING);
  return type;
}

cpp_ttype
cpp_userdef_char_add_type (cpp_ttype type)
{
  if (in_kinds (type, CPP_CHAR, CPP_UTF8CHAR))
    return shifted (type, CPP_CHAR_USERDEF - CPP_CHAR);
  return type;
}

// Undoes cpp_userdef_string_add_type by the negative shift.
cpp_ttype
cpp_userdef_string_remove_type (cpp_ttype type)
{
  if (cpp_userdef_string_p (type))
    return shifted (type, CPP_STRING - CPP_STRING_USERDEF);
  return type;
}

cpp_ttype
cpp_userdef_char_remove_type (cpp_ttype type)
{
  if (cpp_userdef_char_p (type))
    return shifted (type, CPP_CHAR - CPP_CHAR_USERDEF);
  return type;
}

bool
cpp_userdef_string_p (cpp_ttype type)
{
  return in_kinds (type, CPP_STRING_USERDEF, CPP_UTF8STRING_USERDEF);
}

bool
cpp_userdef_char_p (cpp_ttype type)
{
  return in_kinds (type, CPP_CHAR_USERDEF, CPP_UTF8CHAR_USERDEF);
}

const unsigned char *
cpp_get_userdef_suffix (const cpp_token *token)
{
  const unsigned char *text = token->val.str.text;
  size_t len = token->val.str.len;
  size_t first = 0;
  // Skips an encoding prefix: in u8"a"_x the first quote is at 2.
  while (first < len && text[first] != '\'' && text[first] != '"')
    first++;
  if (first == len)
    return text + len;
  size_t last = len;
  // Searching backwards passes over quotes inside the literal. For "a"_x it stops with last at 3,
  // where _x begins. The quote at first stops the loop at the latest, so last stays above zero.
  while (text[last - 1] != text[first])
    last--;
  // The search came back to the opening quote, so there is no closing one.
  if (last - 1 == first)
    return text;
  return text + last;
}
