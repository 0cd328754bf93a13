// Token spelling and output: spelling bounds, spellings into buffers, the
// reader's storage and streams, the spelling of a kind, token equality, the
// space that keeps printed tokens from pasting, the value a token carries,
// and the rest of a directive's line as a string.  Extended characters of identifiers become "\U" escapes where a
// plain spelling is asked for.

#include "dorize/spelling.h"

#include "dorize/internal.h"
#include "dorize/macro.h"
#include "diagnostic-core.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"

#include <cstring>

// An upper bound, without room for a terminating NUL, on what cpp_spell_token writes. Callers size
// their buffers by it, so it must never fall below the real length.
size_t
cpp_token_len (const cpp_token *token)
{
  switch (token_category (token))
    {
    case SPELL_LITERAL:
      return token->val.str.len;
    case SPELL_IDENT:
      {
        // Each byte may become a 10-byte escape; an identifier spelled
        // with escapes can be longer still as written.
        const cpp_hashnode *node = token->val.node.node;
        size_t escaped = 10 * size_t (node->identifier.name_len);
        size_t written = token->val.node.spelling->identifier.name_len;
        return escaped > written ? escaped : written;
      }
    default:
      // Six bytes hold any punctuator as well as the longest named operators, such as "and_eq" and
      // "bitand", which are spelled from their node although their category is operator.
      return 6;
    }
}

// Writes exactly ten bytes, a backslash, 'U' and eight hex digits, with no NUL, and returns how
// many bytes of NAME were consumed. The leading one bits of the first byte give the sequence
// length. For the bytes C3 A9 there are two, so the code starts as 3, becomes (3 << 6) | 0x29 =
// 0xE9, and is written as 000000e9 with a result of 2.
int
utf8_to_ucn (unsigned char *buffer, const unsigned char *name)
{
  int ones = 0;
  while (ones < 8 && (name[0] & (0x80 >> ones)))
    ones++;
  int len = ones ? ones : 1;
  cppchar_t code = name[0] & (0xFFu >> (ones + 1));
  for (int i = 1; i < len; i++)
    {
      // NAME must be well-formed UTF-8; a byte that does not continue the sequence counts as an
      // internal error, not as bad user input.
      unsigned char c = name[i];
      if (c < 0x80 || c > 0xBF)
        zaf_unreachable ();
      code = (code << 6) | (c & 0x3F);
    }
  static const char hex[] = "0123456789abcdef";
  *buffer++ = '\\';
  *buffer++ = 'U';
  for (int shift = 28; shift >= 0; shift -= 4)
    *buffer++ = static_cast<unsigned char> (hex[(code >> shift) & 0xF]);
  return len;
}

// Returns the end of the output and adds no NUL. Input and output advance at different rates: a
// two-byte character moves NAME by 2 and BUFFER by 10.
unsigned char *
_cpp_spell_ident_ucns (unsigned char *buffer, const cpp_hashnode *node)
{
  const unsigned char *name = node->identifier.name;
  const unsigned char *end = name + node->identifier.name_len;
  while (name < end)
    if (*name >= 0x80)
      {
        name += utf8_to_ucn (buffer, name);
        buffer += 10;
      }
    else
      *buffer++ = *name++;
  return buffer;
}

// Digraph spellings have their own table, indexed from the first kind that has one, so the flag
// must be tested before the general table is used.
static const char *
operator_spelling (const cpp_token *token)
{
  if (token->flags & TF_DIGRAPH)
    return _cpp_digraph_spellings[token->type - CPP_FIRST_DIGRAPH];
  return _cpp_token_spellings[token->type].name;
}

// BUFFER needs at least cpp_token_len bytes. The result points just past the last byte written,
// and no NUL is added. FOR_STRING matters only for identifiers: it keeps the spelling as written
// in the source instead of turning extended characters into escapes.
unsigned char *
cpp_spell_token (cpp_reader *reader, const cpp_token *token,
                 unsigned char *buffer, bool for_string)
{
  int category = token_category (token);
  // A named operator such as "and" has an operator's type but carries a node, so it goes the
  // identifier's way and keeps its word form.
  if (category == SPELL_OPERATOR && (token->flags & TF_NAMED_OPERATOR))
    category = SPELL_IDENT;
  switch (category)
    {
    case SPELL_OPERATOR:
      {
        const char *spelling = operator_spelling (token);
        size_t len = strlen (spelling);
        memcpy (buffer, spelling, len);
        return buffer + len;
      }
    case SPELL_IDENT:
      if (for_string)
        {
          const cpp_hashnode *spelling = token->val.node.spelling;
          memcpy (buffer, spelling->identifier.name,
                  spelling->identifier.name_len);
          return buffer + spelling->identifier.name_len;
        }
      return _cpp_spell_ident_ucns (buffer, token->val.node.node);
    case SPELL_LITERAL:
      memcpy (buffer, token->val.str.text, token->val.str.len);
      return buffer + token->val.str.len;
    default:
      cpp_error (reader, CPP_DL_ICE, "unspellable token %s",
                 _cpp_token_spellings[token->type].name);
      return buffer;
    }
}

// The text lives in the reader's storage, so the caller must not free it. The extra byte is for
// the NUL, which cpp_token_len does not count.
unsigned char *
cpp_token_as_text (cpp_reader *reader, const cpp_token *token)
{
  unsigned char *start = _cpp_unaligned_alloc (reader,
                                               cpp_token_len (token) + 1);
  unsigned char *end = cpp_spell_token (reader, token, start, false);
  *end = '\0';
  return start;
}

// Follows the same choices as cpp_spell_token with FOR_STRING false, but needs no buffer and no
// reader. A token without a spelling prints nothing here, where cpp_spell_token reports an
// internal error.
void
cpp_output_token (const cpp_token *token, FILE *stream)
{
  int category = token_category (token);
  if (category == SPELL_OPERATOR && (token->flags & TF_NAMED_OPERATOR))
    category = SPELL_IDENT;
  switch (category)
    {
    case SPELL_OPERATOR:
      fputs (operator_spelling (token), stream);
      break;
    case SPELL_IDENT:
      {
        const cpp_hashnode *node = token->val.node.node;
        const unsigned char *name = node->identifier.name;
        const unsigned char *end = name + node->identifier.name_len;
        while (name < end)
          if (*name >= 0x80)
            {
              unsigned char escape[10];
              name += utf8_to_ucn (escape, name);
              fwrite (escape, 1, sizeof escape, stream);
            }
          else
            putc (*name++, stream);
      }
      break;
    case SPELL_LITERAL:
      // The quotes are not part of a header name's stored text, so they are put back around it.
      if (token->type == CPP_HEADER_NAME)
        putc ('"', stream);
      fwrite (token->val.str.text, 1, token->val.str.len, stream);
      if (token->type == CPP_HEADER_NAME)
        putc ('"', stream);
      break;
    default:
      break;
    }
}

// Needs only a kind and its flags, so for identifiers and literals it can give no more than the
// table's name. The result may be null for a named-operator flag on a type that has no such name.
const char *
cpp_token_type_spelling (cpp_ttype type, unsigned int flags)
{
  if (flags & TF_DIGRAPH)
    return _cpp_digraph_spellings[type - CPP_FIRST_DIGRAPH];
  if (flags & TF_NAMED_OPERATOR)
    return cpp_named_operator2name (type);
  return _cpp_token_spellings[type].name;
}

// Flags take part in the comparison, so two tokens that differ only in the white space before them
// are not equivalent.
int
_cpp_equiv_tokens (const cpp_token *a, const cpp_token *b)
{
  if (a->type != b->type || a->flags != b->flags)
    return 0;
  switch (token_category (a))
    {
    case SPELL_LITERAL:
      return a->val.str.len == b->val.str.len
             && memcmp (a->val.str.text, b->val.str.text, a->val.str.len) == 0;
    case SPELL_IDENT:
      // Comparing the node alone is not enough: one identifier can be written with an extended
      // character or with an escape, and those two spellings count as different.
      return a->val.node.node == b->val.node.node
             && a->val.node.spelling == b->val.node.spelling;
    case SPELL_NONE:
      if (a->type == CPP_MACRO_ARG)
        return a->val.macro_arg.arg_no == b->val.macro_arg.arg_no
               && a->val.macro_arg.spelling == b->val.macro_arg.spelling;
      return 1;
    default:
      if (a->type == CPP_PASTE)
        return a->val.token_no == b->val.token_no;
      return 1;
    }
}

// Whether a number's text is only identifier characters, so that it would
// run on from an identifier.
static bool
number_is_word (cpp_reader *reader, const cpp_token *token)
{
  for (unsigned int i = 0; i < token->val.str.len; i++)
    {
      unsigned char c = token->val.str.text[i];
      if (!ISIDNUM (c) && !(c == '$' && reader->opts.dollars_in_identifiers))
        return false;
    }
  return true;
}

// Nonzero when printing the two tokens side by side could read back as something else. The answer
// rests on the two kinds, the first character of the second token and, in a few cases, literal
// text. It may ask for a space that is not strictly needed.
int
cpp_paste_needs_space (cpp_reader *reader, const cpp_token *token1,
                       const cpp_token *token2)
{
  cpp_ttype a = static_cast<cpp_ttype> (token1->type);
  cpp_ttype b = static_cast<cpp_ttype> (token2->type);
  // Named operators are words when printed, so they must be kept apart from neighbouring names
  // just as identifiers are.
  if (token1->flags & TF_NAMED_OPERATOR)
    a = CPP_NAME;
  if (token2->flags & TF_NAMED_OPERATOR)
    b = CPP_NAME;

  // C is the first character of the second token when that is an operator. It stays -1 for
  // anything else, which matches none of the character tests below.
  int c = -1;
  if (_cpp_token_spellings[b].category == SPELL_OPERATOR)
    c = (token2->flags & TF_DIGRAPH)
          ? _cpp_digraph_spellings[b - CPP_FIRST_DIGRAPH][0]
          : _cpp_token_spellings[b].name[0];

  // Every operator up to "<<" has a form with '=' after it.
  if (a <= CPP_LSHIFT && c == '=')
    return 1;

  switch (a)
    {
    // Guards against ">" and ">" becoming ">>", and "<=" and ">" becoming "<=>".
    case CPP_GREATER:
    case CPP_LESS_EQ:
      return c == '>';
    // Besides "<<", this covers the digraphs "<%" and "<:".
    case CPP_LESS:
      return c == '<' || c == '%' || c == ':';
    case CPP_PLUS:
      return c == '+';
    case CPP_MINUS:
      return c == '-' || c == '>';
    case CPP_DIV:
      return c == '/' || c == '*';
    // "%:" and "%>" are digraphs, as is ":>", while two colons would form "::".
    case CPP_MOD:
    case CPP_COLON:
      return c == ':' || c == '>';
    case CPP_AND:
      return c == '&';
    case CPP_OR:
      return c == '|';
    case CPP_HASH:
      return c == '#' || c == '%';
    case CPP_DEREF:
      return c == '*';
    // A number after a dot would be absorbed into it: "." and "5" would read back as the single
    // number ".5".
    case CPP_DOT:
      return c == '.' || c == '%' || b == CPP_NUMBER;
    // A name can turn into the prefix of a literal, as L followed by 'x' would, or run on into
    // digits, as x followed by 12 would give x12.
    case CPP_NAME:
    case CPP_PRAGMA:
      return b == CPP_NAME || b == CPP_CHAR || b == CPP_STRING
             || (b == CPP_NUMBER && number_is_word (reader, token2));
    // A preprocessing number takes in letters, digits and dots, and a sign after an exponent
    // letter, so "1e" and "+" would merge. The sign is kept apart whatever the number ends with.
    case CPP_NUMBER:
      return b == CPP_NUMBER || b == CPP_CHAR || b == CPP_NAME || c == '.'
             || c == '+' || c == '-';
    case CPP_OTHER:
      {
        // The text may be empty, in which case 0 stands in and matches neither character below.
        unsigned char first = token1->val.str.len ? token1->val.str.text[0] : 0;
        if (first == '\\' && b == CPP_NAME)
          return 1;
        return reader->opts.is_objc && first == '@'
               && (b == CPP_NAME || b == CPP_STRING);
      }
    case CPP_STRING:
    case CPP_WSTRING:
    case CPP_STRING16:
    case CPP_STRING32:
    case CPP_UTF8STRING:
      // Where user-defined literals exist, a name directly after a string would become its suffix.
      // A literal whose text begins like an identifier, such as L"x", would do the same with its
      // prefix.
      if (!reader->opts.user_literals)
        return 0;
      return b == CPP_NAME
             || (_cpp_token_spellings[b].category == SPELL_LITERAL
                 && token2->val.str.len && ISIDST (token2->val.str.text[0]));
    default:
      return 0;
    }
}

// Tells which member of the token's value is in use, so that code walking tokens touches no other.
// The order matters: a named operator has an operator's category but holds a node.
token_value_field
cpp_token_value_field (const cpp_token *token)
{
  switch (token_category (token))
    {
    case SPELL_OPERATOR:
      if (token->flags & TF_NAMED_OPERATOR)
        return TVF_NODE;
      return token->type == CPP_PASTE ? TVF_TOKEN_NO : TVF_NONE;
    case SPELL_IDENT:
      return TVF_NODE;
    case SPELL_LITERAL:
      return TVF_STR;
    default:
      switch (token->type)
        {
        case CPP_MACRO_ARG: return TVF_ARG_NO;
        case CPP_PRAGMA: return TVF_PRAGMA;
        case CPP_PADDING: return TVF_SOURCE;
        default: return TVF_NONE;
        }
    }
}

// Reads tokens up to CPP_EOF and returns them as one string from xmalloc, which the caller frees.
// With a directive name the string starts with '#', the name and a blank; with null it starts at
// the first token.
char *
cpp_output_line_to_string (cpp_reader *reader,
                           const unsigned char *directive_name)
{
  size_t name_len = directive_name
                      ? strlen (reinterpret_cast<const char *> (directive_name))
                      : 0;
  size_t allocated = 120 + name_len, used = 0;
  unsigned char *result = static_cast<unsigned char *> (xmalloc (allocated));
  if (directive_name)
    {
      result[used++] = '#';
      memcpy (result + used, directive_name, name_len);
      used += name_len;
      result[used++] = ' ';
    }

  const cpp_token *token = cpp_get_token (reader);
  while (token->type != CPP_EOF)
    {
      // Room for a blank after it and the NUL.
      size_t need = used + cpp_token_len (token) + 2;
      if (need > allocated)
        {
          // Doubling keeps the number of reallocations low, and a token too big even for that gets
          // exactly what it needs. With 120 bytes allocated, 100 used and a token of length 30,
          // 132 are needed and 240 are allocated.
          allocated = need > 2 * allocated ? need : 2 * allocated;
          result = static_cast<unsigned char *> (xrealloc (result, allocated));
        }
      // The spelling's end is turned back into an offset, because the next xrealloc may move
      // RESULT.
      used = static_cast<size_t> (
        cpp_spell_token (reader, token, result + used, false) - result);
      token = cpp_get_token (reader);
      // The blank belongs to the token just fetched, so white space before the first token is
      // dropped, while a flag on the final CPP_EOF leaves a trailing blank.
      if (token->flags & TF_WHITE_BEFORE)
        result[used++] = ' ';
    }
  result[used] = '\0';
  return reinterpret_cast<char *> (result);
}

// The stream counterpart of cpp_output_line_to_string, with the same spacing rule. The newline is
// written even when no tokens are left.
void
cpp_output_rest_of_line (cpp_reader *reader, FILE *stream)
{
  const cpp_token *token = cpp_get_token (reader);
  while (token->type != CPP_EOF)
    {
      cpp_output_token (token, stream);
      token = cpp_get_token (reader);
      if (token->flags & TF_WHITE_BEFORE)
        putc (' ', stream);
    }
  putc ('\n', stream);
}
