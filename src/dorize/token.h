// Preprocessing tokens: their kinds, their flags and the token record.

#ifndef ZAF_DORIZE_TOKEN_H
#define ZAF_DORIZE_TOKEN_H

#include "dorize/line-map.h"

struct cpp_hashnode;

// The kinds keep this order: 0 to 13 have a compound-assignment form, 38 to
// 43 have digraph spellings, and each user-defined-literal kind follows the
// plain kinds in the same order of encodings.
enum cpp_ttype
{
  CPP_EQ, CPP_NOT, CPP_GREATER, CPP_LESS, CPP_PLUS, CPP_MINUS, CPP_MULT,
  CPP_DIV, CPP_MOD, CPP_AND, CPP_OR, CPP_XOR, CPP_RSHIFT, CPP_LSHIFT,
  CPP_COMPL, CPP_AND_AND, CPP_OR_OR, CPP_QUERY, CPP_COLON, CPP_COMMA,
  CPP_OPEN_PAREN, CPP_CLOSE_PAREN, CPP_EOF, CPP_EQ_EQ, CPP_NOT_EQ,
  CPP_GREATER_EQ, CPP_LESS_EQ, CPP_SPACESHIP, CPP_PLUS_EQ, CPP_MINUS_EQ,
  CPP_MULT_EQ, CPP_DIV_EQ, CPP_MOD_EQ, CPP_AND_EQ, CPP_OR_EQ, CPP_XOR_EQ,
  CPP_RSHIFT_EQ, CPP_LSHIFT_EQ, CPP_HASH, CPP_PASTE, CPP_OPEN_SQUARE,
  CPP_CLOSE_SQUARE, CPP_OPEN_BRACE, CPP_CLOSE_BRACE, CPP_SEMICOLON,
  CPP_ELLIPSIS, CPP_PLUS_PLUS, CPP_MINUS_MINUS, CPP_DEREF, CPP_DOT,
  CPP_SCOPE, CPP_DEREF_STAR, CPP_DOT_STAR, CPP_ATSIGN, CPP_NAME,
  CPP_AT_NAME, CPP_NUMBER, CPP_CHAR, CPP_WCHAR, CPP_CHAR16, CPP_CHAR32,
  CPP_UTF8CHAR, CPP_OTHER, CPP_STRING, CPP_WSTRING, CPP_STRING16,
  CPP_STRING32, CPP_UTF8STRING, CPP_OBJC_STRING, CPP_HEADER_NAME,
  CPP_UNEVAL_STRING, CPP_CHAR_USERDEF, CPP_WCHAR_USERDEF,
  CPP_CHAR16_USERDEF, CPP_CHAR32_USERDEF, CPP_UTF8CHAR_USERDEF,
  CPP_STRING_USERDEF, CPP_WSTRING_USERDEF, CPP_STRING16_USERDEF,
  CPP_STRING32_USERDEF, CPP_UTF8STRING_USERDEF, CPP_COMMENT,
  CPP_MACRO_ARG, CPP_PRAGMA, CPP_PRAGMA_EOL, CPP_PADDING,
  CPP_TTYPE_COUNT
};

// Bits of cpp_token::flags.
enum
{
  TF_WHITE_BEFORE = 0x0001,
  TF_DIGRAPH = 0x0002,
  TF_STRINGIFY = 0x0004,
  TF_PASTE_LEFT = 0x0008,
  TF_NAMED_OPERATOR = 0x0010,
  TF_FALLTHROUGH_BEFORE = 0x0020,
  TF_COLON_COLON = 0x0080,
  TF_HASH_DIGRAPH = 0x0100,
  TF_WHITE_BEFORE_OP = 0x0200,
  TF_NO_EXPAND = 0x0400,
  TF_PRAGMA_OPERATOR = 0x0800,
  TF_LINE_START = 0x1000
};

// Bytes and their count; the bytes are NUL-terminated, the NUL not counted.
struct cpp_string
{
  unsigned int len;
  const unsigned char *text;
};

struct cpp_identifier
{
  cpp_hashnode *node;
  // The node as written, which differs when the spelling used universal
  // character names or UTF-8 and was interpreted to another node.
  cpp_hashnode *spelling;
};

struct cpp_macro_arg
{
  unsigned int arg_no;
  cpp_hashnode *spelling;
};

struct cpp_token;

union cpp_token_value
{
  cpp_identifier node;
  cpp_string str;
  cpp_macro_arg macro_arg;
  unsigned int token_no;       // of a ## token
  unsigned int pragma;         // of a CPP_PRAGMA token
  const cpp_token *source;     // of a CPP_PADDING token
};

struct cpp_token
{
  location_t location;
  unsigned char type;          // a cpp_ttype
  unsigned short flags;
  cpp_token_value val;
};

// The user-defined-literal twins of the string and character kinds; other
// kinds pass through unchanged.
cpp_ttype cpp_userdef_string_add_type (cpp_ttype type);
cpp_ttype cpp_userdef_char_add_type (cpp_ttype type);
cpp_ttype cpp_userdef_string_remove_type (cpp_ttype type);
cpp_ttype cpp_userdef_char_remove_type (cpp_ttype type);
bool cpp_userdef_string_p (cpp_ttype type);
bool cpp_userdef_char_p (cpp_ttype type);
// Where the suffix of a user-defined literal starts: after the last of its
// quote characters (the first quote of the spelling); the end of a
// spelling without quotes, the start of one with a single quote.
const unsigned char *cpp_get_userdef_suffix (const cpp_token *token);

#endif
