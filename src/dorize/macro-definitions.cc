// Macro definitions: reading a #define body in token mode with its
// parameter list, installing it over an earlier definition with the
// redefinition warning, comparing definitions, and the bookkeeping of uses,
// unused macros and definitions the client supplies late.

#include "dorize/internal.h"
#include "dorize/macro.h"
#include "dorize/spelling.h"
#include "diagnostic-core.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// What a parameter's node meant before the definition made it one.
struct saved_parameter
{
  // The records form an array in the reader's macro_scratch, one per parameter in order, from
  // _cpp_save_parameter until _cpp_unsave_parameters puts the nodes back.
  cpp_hashnode *node;
  cpp_node_payload value;
  unsigned int kind;
};

// Room for HAVE uncommitted bytes of the aligned buffer and EXTRA more; the
// bytes move to a larger block when they do not fit.
unsigned char *
reserve_room (cpp_reader *reader, size_t have, size_t extra)
{
  // The room starts at the buffer's current position and is not claimed until _cpp_commit_buff. As
  // growth can move the bytes, callers must go on with the returned pointer and drop those they
  // had into the old place.
  if (buff_room (reader->aligned_chain) < have + extra)
    _cpp_extend_buff (reader, &reader->aligned_chain, have + extra);
  return reader->aligned_chain->cur;
}

cpp_macro *
reserved_macro (cpp_reader *reader, size_t have, size_t extra)
{
  return reinterpret_cast<cpp_macro *> (reserve_room (reader, have, extra));
}

// Lexes the next token of the directive's line directly into SLOT.
cpp_token *
lex_into (cpp_reader *reader, cpp_token *slot)
{
  // The lexer writes its token where next_token_slot points. Redirecting it puts a body token
  // straight into the macro record without a copy, and the old slot is restored at once for the
  // reader's other tokens.
  cpp_token *saved = reader->next_token_slot;
  reader->next_token_slot = slot;
  cpp_token *token = _cpp_lex_direct (reader);
  reader->next_token_slot = saved;
  return token;
}

bool
parameter_error (cpp_reader *reader, const char *msgid,
                 const cpp_token *token = nullptr)
{
  // Returns false in both forms, so that a caller can report and fail in one statement. With a
  // token, the message needs a %s for its spelling.
  if (token)
    cpp_error_with_line (reader, CPP_DL_ERROR, token->location, 0, msgid,
                         cpp_token_as_text (reader, token));
  else
    cpp_error (reader, CPP_DL_ERROR, msgid);
  return false;
}

// Reads the parameter list after '('; the spelling nodes are left in the
// uncommitted room of the aligned buffer, *N of them.
bool
parse_parameters (cpp_reader *reader, unsigned int *n, bool *variadic)
{
  const cpp_reader_options &o = reader->opts;
  // PREV is what the list has just seen. Within the switch, continue accepts the token and reads
  // the next, while break leaves for the error messages below; a new case must choose between them
  // with care.
  enum { START, AFTER_NAME, AFTER_COMMA, AFTER_ELLIPSIS } prev = START;
  *n = 0;
  *variadic = false;
  for (;;)
    {
      const cpp_token *token = _cpp_lex_token (reader);
      switch (token->type)
        {
        case CPP_COMMENT:
          // When comments are kept in macros they can turn up between parameters and are passed
          // over. Otherwise a comment token here is an error like any other unexpected token.
          if (!o.drop_comments_in_macros)
            continue;
          break;

        case CPP_NAME:
          if (prev == AFTER_NAME || prev == AFTER_ELLIPSIS)
            break;
          if (!_cpp_save_parameter (reader, *n, token->val.node.node,
                                    token->val.node.spelling))
            return false;
          // Counted only after the parameter has been saved. On a failure *N is then exactly the
          // number of nodes that _cpp_unsave_parameters has to restore.
          ++*n;
          prev = AFTER_NAME;
          continue;

        case CPP_COMMA:
          // A comma has to follow a name, so both (,a) and (a,,b) are refused.
          if (prev != AFTER_NAME)
            break;
          prev = AFTER_COMMA;
          continue;

        case CPP_CLOSE_PAREN:
          // Refuses (a,) but lets () through, since nothing has been read there and the state is
          // still START. That is a function-like macro without parameters.
          if (prev == AFTER_COMMA)
            break;
          return true;

        case CPP_ELLIPSIS:
          if (prev == AFTER_ELLIPSIS)
            break;
          *variadic = true;
          // In (args...) the ellipsis belongs to the name already saved, and no parameter is
          // added. In (a, ...) it stands alone and __VA_ARGS__ is saved as a parameter of its own,
          // which makes two.
          if (prev == AFTER_NAME)
            {
              if (o.pedantic && o.warn_variadic_macros)
                cpp_pedwarning (reader, CPP_W_VARIADIC_MACROS,
                                o.is_cxx ? "ISO C++ does not permit named "
                                           "variadic macros"
                                         : "ISO C does not permit named "
                                           "variadic macros");
            }
          else
            {
              if (!_cpp_save_parameter (reader, *n, reader->va_args_node,
                                        reader->va_args_node))
                return false;
              ++*n;
              // Lets the body use the variadic names. It stays set while the rest of the
              // definition is read, and create_token_definition clears it on its way out.
              reader->state.variadic_names_ok = 1;
              if (!o.c99 && o.pedantic && o.warn_variadic_macros)
                cpp_pedwarning (reader, CPP_W_VARIADIC_MACROS,
                                o.is_cxx ? "anonymous variadic macros were "
                                           "introduced in C++11"
                                         : "anonymous variadic macros were "
                                           "introduced in C99");
              else if (o.warn_c90_c99_compat > 0 && !o.is_cxx)
                cpp_warning (reader, CPP_W_C90_C99_COMPAT,
                             "anonymous variadic macros were introduced in "
                             "C99");
            }
          prev = AFTER_ELLIPSIS;
          continue;

        default:
          break;
        }

      // Every path that gets here is an error.
      if (prev == AFTER_ELLIPSIS)
        return parameter_error (reader, "expected ')' after \"...\"");
      // The end of the line has no spelling worth quoting, so it gets messages of its own. The
      // case after an ellipsis was settled before, whatever the token.
      if (token->type == CPP_EOF)
        return parameter_error (reader, prev == AFTER_NAME
                                          ? "expected ')' before end of line"
                                          : "expected parameter name before "
                                            "end of line");
      return parameter_error (reader, prev == AFTER_NAME
                                        ? "expected ',' or ')', found \"%s\""
                                        : "expected parameter name, found "
                                          "\"%s\"",
                              token);
    }
}

bool
is_basic_punctuator (unsigned char c)
{
  // The test for zero is needed because strchr also finds the terminator of its string, and a null
  // character would count as a punctuator.
  return c && strchr ("!\"#%&'()*+,-./:;<=>?[\\]^{|}~", c) != nullptr;
}

void
warn_missing_whitespace (cpp_reader *reader, const cpp_token *token)
{
  const cpp_reader_options &o = reader->opts;
  if (o.c99)
    {
      cpp_pedwarning (reader, CPP_W_PEDANTIC,
                      o.is_cxx ? "ISO C++11 requires whitespace after the "
                                 "macro name"
                               : "ISO C99 requires whitespace after the "
                                 "macro name");
      return;
    }
  // C90 allows characters of the basic set there.
  bool pedantic_only
    = token->type == CPP_ATSIGN || token->type == CPP_AT_NAME
      || token->type == CPP_OBJC_STRING
      || (token->type == CPP_OTHER
          && !is_basic_punctuator (token->val.str.text[0]));
  if (pedantic_only)
    cpp_pedwarning (reader, CPP_W_PEDANTIC,
                    "missing whitespace after the macro name");
  else
    cpp_warning (reader, CPP_W_NONE, "missing whitespace after the macro name");
}

bool
is_identifier_start (const cpp_reader *reader, unsigned char c)
{
  return ISIDST (c) || (c == '$' && reader->opts.dollars_in_identifiers);
}

// In traditional C a parameter's name inside a literal is replaced.
void
check_traditional_stringification (cpp_reader *reader, const cpp_token *token,
                                   const cpp_macro *macro)
{
  // The search begins by looking for the opening quote, which steps over any prefix. The limit
  // stops short of the closing quote.
  const unsigned char *p = token->val.str.text;
  const unsigned char *limit = p + token->val.str.len - 1;
  while (p < limit && *p != '"' && *p != '\'')
    p++;
  for (p++; p < limit; )
    {
      if (!is_identifier_start (reader, *p))
        {
          p++;
          continue;
        }
      const unsigned char *start = p;
      // Takes whole identifiers, so a parameter x is found in "x+1" but not in "max". The length
      // is compared before the bytes because the word is not terminated.
      while (p < limit && (is_identifier_start (reader, *p) || ISDIGIT (*p)))
        p++;
      size_t len = static_cast<size_t> (p - start);
      for (unsigned int i = 0; i < macro->parameter_count; i++)
        {
          const cpp_hashnode *param = macro->parameters[i];
          if (param->identifier.name_len == len
              && memcmp (start, param->identifier.name, len) == 0)
            {
              cpp_warning (reader, CPP_W_TRADITIONAL,
                           "macro argument \"%s\" would be stringified in "
                           "traditional C",
                           _cpp_node_name (param));
              break;
            }
        }
    }
}

// Moves the extra ## tokens behind all others, each group in order.
void
move_trailing_pastes (cpp_reader *reader, cpp_macro *macro,
                      unsigned int extra)
{
  // The copy lies in uncommitted room and is given up on return. The macro must have been
  // committed before this is called, or the copy would overwrite its tokens.
  cpp_token *temp = reinterpret_cast<cpp_token *> (
    reserve_room (reader, 0, extra * sizeof (cpp_token)));
  cpp_token *tokens = macro->expansion.tokens;
  unsigned int kept = 0, moved = 0;
  // The first ## after a token has become a flag on that token, so the paste tokens still in the
  // list are exactly the extra ones. A list of a, ##, b becomes a, b, ##, and the position is not
  // lost because token_no was stored earlier.
  for (unsigned int i = 0; i < macro->token_count; i++)
    if (tokens[i].type == CPP_PASTE)
      temp[moved++] = tokens[i];
    else
      tokens[kept++] = tokens[i];
  memcpy (&tokens[kept], temp, extra * sizeof (cpp_token));
  macro->has_trailing_pastes = 1;
}

const char paste_at_end[]
  = "'##' cannot appear at either end of a macro expansion";

// Builds the record in the uncommitted room of the aligned buffer and commits it once the body has
// proved valid. A failed definition therefore leaves no half-made macro, and the null result tells
// the caller to keep the old one.
cpp_macro *
create_token_definition (cpp_reader *reader)
{
  const cpp_reader_options &o = reader->opts;
  cpp_macro *macro = nullptr;
  unsigned int nparams = 0;
  bool variadic = false;
  bool ok = false;

  // Read into a local because the buffer's room is not free yet: if this is a '(', the parameter
  // list will be collected there first.
  cpp_token first;
  cpp_token *token = lex_into (reader, &first);
  bool white = token->flags & TF_WHITE_BEFORE;
  cpp_hashnode **params = nullptr;
  bool function_like = false;

  // The space decides: F(x) has a parameter list, while F (x) is an object-like macro whose body
  // starts with the parenthesis.
  if (token->type == CPP_OPEN_PAREN && !white)
    {
      function_like = true;
      if (!parse_parameters (reader, &nparams, &variadic))
        goto out;
      // The parameter array must be committed before the macro is reserved. Both begin at the
      // buffer's current position, so the record would otherwise be laid over the array.
      params = reinterpret_cast<cpp_hashnode **> (
        _cpp_commit_buff (reader, nparams * sizeof (cpp_hashnode *)));
      token = nullptr;
    }
  else if (!white && token->type != CPP_EOF
           && (token->type != CPP_COMMENT || o.drop_comments_in_macros))
    warn_missing_whitespace (reader, token);

  macro = _cpp_new_macro (reader, MACRO_TOKENS,
                          reserved_macro (reader, 0, macro_record_size (1)));
  if (function_like)
    {
      macro->function_like = 1;
      macro->variadic = variadic;
      macro->parameter_count = static_cast<unsigned short> (nparams);
      macro->parameters = params;
    }
  else
    {
      // The token already read is the first of the body. It is copied into the record and counted,
      // and the first pass of the loop uses it instead of lexing another.
      macro->expansion.tokens[0] = *token;
      token = &macro->expansion.tokens[0];
      macro->token_count = 1;
    }

  {
    // The tracker lives in its own block because the gotos above jump to OUT, and C++ does not
    // allow a jump past an initialization into its scope.
    vaopt_state vaopt_tracker (reader, macro->variadic, nullptr);
    bool following_paste = false;
    unsigned int extra = 0;
    for (;; token = nullptr)
      {
        if (!token)
          {
            // Room for one more token is ensured before each is lexed. The record may move in
            // doing so, which is why MACRO is assigned again and TOKEN is null here and not
            // carried over from the last pass.
            macro = reserved_macro (reader,
                                    macro_record_size (macro->token_count),
                                    sizeof (cpp_token));
            token = lex_into (reader,
                              &macro->expansion.tokens[macro->token_count++]);
          }

        if (token->type == CPP_NAME
            && token->val.node.node->node_kind == HN_MACRO_ARG)
          {
            // Fetched before arg_no is written, since both are stored in the token's value and the
            // write could destroy it. The parameter number was set by _cpp_save_parameter and
            // counts from 1.
            cpp_hashnode *spelling = token->val.node.spelling;
            token->val.macro_arg.arg_no
              = token->val.node.node->payload.parameter_number;
            token->val.macro_arg.spelling = spelling;
            token->type = CPP_MACRO_ARG;
          }
        else if (o.warn_traditional && macro->parameter_count
                 && (token->type == CPP_STRING || token->type == CPP_CHAR))
          check_traditional_stringification (reader, token, macro);

        // The count guards the look at the token before. In an object-like macro '#' is no
        // operator and remains an ordinary token.
        if (macro->token_count > 1 && token[-1].type == CPP_HASH
            && macro->function_like)
          {
            if (token->type == CPP_MACRO_ARG
                || (macro->variadic && token->type == CPP_NAME
                    && token->val.node.node == reader->va_opt_node))
              {
                // Merges the '#' and its operand into the one slot of the '#'. Space before the
                // '#' stays as space before the token, and space between the two is kept as
                // TF_WHITE_BEFORE_OP, so # x remains distinguishable from #x. The count drops by
                // one and the next token reuses the freed slot.
                cpp_token *hash = token - 1;
                unsigned short flags = token->flags;
                flags &= static_cast<unsigned short> (~TF_WHITE_BEFORE);
                if (token->flags & TF_WHITE_BEFORE)
                  flags |= TF_WHITE_BEFORE_OP;
                if (hash->flags & TF_DIGRAPH)
                  flags |= TF_HASH_DIGRAPH;
                flags |= TF_STRINGIFY | (hash->flags & TF_WHITE_BEFORE);
                *hash = *token;
                hash->flags = flags;
                // The checks that follow, and the __VA_OPT__ tracker, must see the merged token
                // and not the slot that was just given up.
                token = hash;
                macro->token_count--;
              }
            else if (o.lang != LANG_ASM)
              {
                cpp_error (reader, CPP_DL_ERROR,
                           "'#' is not followed by a macro parameter");
                goto out;
              }
          }

        if (token->type == CPP_EOF)
          {
            if (following_paste)
              {
                cpp_error (reader, CPP_DL_ERROR, paste_at_end);
                goto out;
              }
            if (!vaopt_tracker.completed ())
              {
                cpp_error_at (reader, CPP_DL_ERROR,
                              vaopt_tracker.start_location (),
                              "unterminated __VA_OPT__");
                goto out;
              }
            // The end marker was counted when it was lexed into the record, so it is taken off
            // again. An empty body ends with a count of 0.
            macro->token_count--;
            break;
          }

        if (token->type == CPP_PASTE)
          {
            // A ## as the only token so far has nothing on its left. The matching case at the
            // right end is caught when the end of line arrives after a paste.
            if (macro->token_count == 1)
              {
                cpp_error (reader, CPP_DL_ERROR, paste_at_end);
                goto out;
              }
            if (following_paste)
              {
                // Kept, with the index of the token before it.
                extra++;
                // In a ## ## b the first operator has become a flag on a and left the count at 1.
                // The second makes it 2, so the stored index is 0, the place of a.
                token->val.token_no = macro->token_count - 2;
              }
            else
              {
                // The usual case keeps no token for the operator: a ## b is stored as a with
                // TF_PASTE_LEFT followed by b. The digraph spelling and the space before the
                // operator go into flags on the left operand as well.
                cpp_token *left = token - 1;
                left->flags |= TF_PASTE_LEFT;
                if (token->flags & TF_DIGRAPH)
                  left->flags |= TF_HASH_DIGRAPH;
                if (token->flags & TF_WHITE_BEFORE)
                  left->flags |= TF_WHITE_BEFORE_OP;
                macro->token_count--;
              }
            following_paste = true;
          }
        else
          following_paste = false;

        if (vaopt_tracker.update (token) == vaopt_state::ERROR)
          goto out;
      }

    macro = reinterpret_cast<cpp_macro *> (
      _cpp_commit_buff (reader, macro_record_size (macro->token_count)));
    // Space between the name or parameter list and the body is not part of the expansion. With the
    // flag cleared, definitions that differ just there compare as equal.
    if (macro->token_count)
      macro->expansion.tokens[0].flags
        &= static_cast<unsigned short> (~TF_WHITE_BEFORE);
    // Has to follow the commit, because the helper borrows the room right behind the finished
    // record.
    if (extra)
      move_trailing_pastes (reader, macro, extra);
    ok = true;
  }

out:
  reader->state.variadic_names_ok = 0;
  // Reached on success and failure alike. The nodes get their old meaning back before
  // _cpp_create_definition examines the macro's name, which matters when a parameter has that same
  // name, as in f(f).
  _cpp_unsave_parameters (reader, nparams);
  return ok ? macro : nullptr;
}

bool
names_reserved_stdc_macro (const cpp_hashnode *node)
{
  const char *name = _cpp_node_name (node);
  // The prefix also covers __STDC__ itself. The three exempted names are ones that programs define
  // themselves to ask the standard C headers for more macros.
  return strncmp (name, "__STDC_", 7) == 0
         && strcmp (name, "__STDC_FORMAT_MACROS") != 0
         && strcmp (name, "__STDC_LIMIT_MACROS") != 0
         && strcmp (name, "__STDC_CONSTANT_MACROS") != 0;
}

bool
warn_of_redefinition (cpp_reader *reader, cpp_hashnode *node,
                      const cpp_macro *macro)
{
  // The order matters: a flagged name warns even if the new definition is identical, and a
  // conditional one is let through before its old definition is fetched. Only ordinary macros
  // reach the comparison, which may have to ask the client for the old record.
  if (node->node_flags & HN_WARN)
    return true;
  if (node->node_kind == HN_BUILTIN_MACRO)
    return reader->opts.warn_builtin_redefined;
  if (node->node_flags & HN_CONDITIONAL)
    return false;
  const cpp_macro *old
    = resolve_deferred_or_lazy_macro (reader, node,
                                      macro->definition_location);
  // No old record means that the client had no definition after all, so there is nothing to
  // redefine.
  return old && cpp_compare_macros (old, macro);
}

} // namespace

cpp_macro *
_cpp_new_macro (cpp_reader *reader, macro_kind kind, void *place)
{
  cpp_macro *macro = static_cast<cpp_macro *> (place);
  // Clears the record up to the expansion, so the tokens behind it hold whatever the buffer had
  // until they are lexed or copied in. The fields set below rely on the clearing having come
  // first.
  memset (macro, 0, offsetof (cpp_macro, expansion));
  macro->definition_location = reader->directive_location;
  macro->kind = kind;
  // Starts out as used when nobody asked for the warning, which keeps _cpp_warn_if_unused_macro
  // silent without a test of the option there.
  macro->used = !reader->opts.warn_unused_macros;
  macro->from_system_header
    = reader->buffer && reader->buffer->system_kind != 0;
  return macro;
}

bool
_cpp_save_parameter (cpp_reader *reader, unsigned int n, cpp_hashnode *node,
                     cpp_hashnode *spelling)
{
  // The kind set at the end of this function doubles as the test for duplicates: in (a, a) the
  // second a is already a parameter. This works only if earlier definitions have restored their
  // nodes.
  if (node->node_kind == HN_MACRO_ARG)
    {
      cpp_error (reader, CPP_DL_ERROR, "duplicate macro parameter \"%s\"",
                 _cpp_node_name (node));
      return false;
    }
  // The count and each parameter's number must not wrap.
  const unsigned int limit
    = std::numeric_limits<decltype (cpp_macro::parameter_count)>::max ();
  // N counts from 0 and the number stored is N + 1, so the last parameter accepted gets exactly
  // the limit as its number.
  if (n >= limit)
    {
      cpp_error (reader, CPP_DL_ERROR,
                 "too many macro parameters; the limit is %u", limit);
      return false;
    }

  size_t needed = (static_cast<size_t> (n) + 1) * sizeof (saved_parameter);
  if (reader->macro_scratch_size < needed)
    {
      // Doubled, so that a long list is not copied once per parameter.
      size_t size = std::max (needed, 2 * reader->macro_scratch_size);
      reader->macro_scratch = static_cast<unsigned char *> (
        xrealloc (reader->macro_scratch, size));
      reader->macro_scratch_size = size;
    }
  saved_parameter *saved
    = reinterpret_cast<saved_parameter *> (reader->macro_scratch) + n;
  // The old payload and kind have to be saved before the node is turned into a parameter below,
  // because they are kept nowhere else.
  saved->node = node;
  saved->value = node->payload;
  saved->kind = node->node_kind;

  // The spelling nodes pile up in uncommitted room as an array, and the caller commits them
  // together. Nothing else may use the aligned buffer between two parameters of a list.
  size_t have = static_cast<size_t> (n) * sizeof (cpp_hashnode *);
  if (buff_room (reader->aligned_chain) < have + sizeof (cpp_hashnode *))
    _cpp_extend_buff (reader, &reader->aligned_chain, sizeof (cpp_hashnode *));
  reinterpret_cast<cpp_hashnode **> (reader->aligned_chain->cur)[n] = spelling;

  node->node_kind = HN_MACRO_ARG;
  // Counted from 1, so the number is one more than the index into the macro's parameters array.
  node->payload.parameter_number = static_cast<unsigned short> (n + 1);
  return true;
}

void
_cpp_unsave_parameters (cpp_reader *reader, unsigned int n)
{
  // Reads the records by position, so N must be the number really saved and macro_scratch must not
  // have been reused since; cpp_macro_definition writes to the same memory. The backward order is
  // harmless, as duplicates were refused and each node occurs once.
  const saved_parameter *saved
    = reinterpret_cast<const saved_parameter *> (reader->macro_scratch);
  while (n--)
    {
      cpp_hashnode *node = saved[n].node;
      node->node_kind = saved[n].kind;
      node->payload = saved[n].value;
    }
}

bool
_cpp_create_definition (cpp_reader *reader, cpp_hashnode *node,
                        location_t name_loc)
{
  // The new definition is complete before the old one is touched. If its body has an error, the
  // node keeps its earlier meaning.
  cpp_macro *macro = reader->opts.traditional
                       ? _cpp_create_trad_definition (reader)
                       : create_token_definition (reader);
  if (!macro)
    return false;
  // The record starts with the location of the directive. The name's own location replaces it
  // unless it is 0.
  if (name_loc)
    macro->definition_location = name_loc;

  if (cpp_macro_p (node))
    {
      // The old macro is about to be dropped, so this is the last chance to report that it was not
      // used.
      if (reader->opts.warn_unused_macros)
        _cpp_warn_if_unused_macro (reader, node, nullptr);
      if (warn_of_redefinition (reader, node, macro))
        {
          cpp_warning_reason reason
            = node->node_kind == HN_BUILTIN_MACRO
                  && !(node->node_flags & HN_WARN)
                ? CPP_W_BUILTIN_MACRO_REDEFINED
                : CPP_W_NONE;
          bool issued
            = cpp_pedwarning_with_line (reader, reason,
                                        macro->definition_location, 0,
                                        "\"%s\" redefined",
                                        _cpp_node_name (node));
          // The note depends on the warning having been issued, so that it does not stand alone
          // when the warning is suppressed. Builtins and macros without a record have no earlier
          // place to show.
          if (issued && node->node_kind == HN_USER_MACRO
              && node->payload.macro)
            cpp_error_with_line (reader, CPP_DL_NOTE,
                                 node->payload.macro->definition_location, 0,
                                 "this is the location of the previous "
                                 "definition");
        }
      // Resets the node and its flags. The node's kind and old record were needed for the messages
      // above, so this must stay behind them.
      _cpp_free_definition (node);
    }

  node->node_kind = HN_USER_MACRO;
  node->payload.macro = macro;
  // From here on, any redefinition of such a name warns, because warn_of_redefinition tests this
  // flag before anything else.
  if (names_reserved_stdc_macro (node))
    node->node_flags |= HN_WARN;
  node->node_flags &= ~HN_CONDITIONAL;
  return true;
}

void
_cpp_free_definition (cpp_hashnode *node)
{
  node->node_kind = HN_VOID;
  node->payload.macro = nullptr;
  // Clears the marks of the old definition, so that the next one starts neither disabled nor used.
  node->node_flags &= ~(HN_DISABLED | HN_USED);
}

bool
cpp_compare_macros (const cpp_macro *a, const cpp_macro *b)
{
  // True means that the definitions differ. The cheap comparisons come first, and they also make
  // sure that the parameter loop stays within both arrays.
  if (a->parameter_count != b->parameter_count
      || a->function_like != b->function_like || a->variadic != b->variadic)
    return true;
  // Parameters are compared by spelling node, so f(a) a and f(b) b count as different although
  // they expand alike.
  for (unsigned int i = 0; i < a->parameter_count; i++)
    if (a->parameters[i] != b->parameters[i])
      return true;
  // White space may differ outside quotes.
  if (a->kind == MACRO_TRADITIONAL)
    return _cpp_expansions_different_trad (a, b);
  // Equal counts are needed before the token loop, which uses one index for both lists.
  if (a->token_count != b->token_count)
    return true;
  for (unsigned int i = 0; i < a->token_count; i++)
    if (!_cpp_equiv_tokens (&a->expansion.tokens[i], &b->expansion.tokens[i]))
      return true;
  return false;
}

int
_cpp_warn_if_unused_macro (cpp_reader *reader, cpp_hashnode *node, void *)
{
  // A deferred macro has no record to judge yet.
  if (node->node_kind != HN_USER_MACRO || !node->payload.macro)
    return 1;
  const cpp_macro *macro = node->payload.macro;
  // Returns 1 whether or not it warns, so the result says nothing about the macro.
  if (macro->used)
    return 1;
  const line_map_ordinary *map
    = linemap_find_ordinary_map (reader->line_table,
                                 macro->definition_location);
  // Only macros from a file that no other file included are reported. A header is expected to
  // define more than one source uses.
  if (map && map->included_from == 0)
    cpp_warning_with_line (reader, CPP_W_UNUSED_MACROS,
                           macro->definition_location, 0,
                           "macro \"%s\" is not used", _cpp_node_name (node));
  return 1;
}

cpp_macro *
resolve_deferred_or_lazy_macro (cpp_reader *reader, cpp_hashnode *node,
                                location_t loc)
{
  // Works in two stages. A node without a record gets one from the client, and a record with a
  // lazy cookie then has its contents filled in. Either stage is skipped when there is nothing to
  // do, so repeated calls are cheap.
  cpp_macro *macro = node->payload.macro;
  if (!macro)
    {
      // Only a client that makes deferred macros installs the hook.
      zaf_assert (reader->cb.deferred_macro_needed != nullptr);
      macro = reader->cb.deferred_macro_needed (reader, loc, node);
      node->payload.macro = macro;
      if (!macro)
        {
          // The client had no definition, so the name becomes an undefined one. Callers have to
          // check for null and must not rely on the kind they saw before the call.
          node->node_kind = HN_VOID;
          return nullptr;
        }
    }
  if (macro->lazy_cookie)
    {
      zaf_assert (reader->cb.lazy_macro_needed != nullptr);
      // The cookie is stored one higher than the client gave it, so that 0 can mean nothing is
      // pending. It is cleared after the call, and the contents are not requested again.
      reader->cb.lazy_macro_needed (reader, macro, macro->lazy_cookie - 1u);
      macro->lazy_cookie = 0;
    }
  return macro;
}

bool
_cpp_notify_macro_use (cpp_reader *reader, cpp_hashnode *node,
                       location_t loc)
{
  node->node_flags |= HN_USED;
  switch (node->node_kind)
    {
    case HN_USER_MACRO:
      // False tells the caller that the name turned out to have no definition. The hook for
      // defined macros is then not called.
      if (!resolve_deferred_or_lazy_macro (reader, node, loc))
        return false;
      // Fall through.
    case HN_BUILTIN_MACRO:
      if (reader->cb.defined_macro_tested)
        reader->cb.defined_macro_tested (reader, loc, node);
      break;
    case HN_VOID:
      if (reader->cb.undefined_macro_tested)
        reader->cb.undefined_macro_tested (reader, loc, node);
      break;
    default:
      // Other kinds, such as a macro parameter, must not be passed in: parameters exist only while
      // a definition is being read.
      zaf_unreachable ();
    }
  return true;
}

void
define_macro_lazily (cpp_reader *, cpp_hashnode *node, unsigned int cookie)
{
  cpp_macro *macro = node->payload.macro;
  // Stored as cookie + 1 in an unsigned char, so with 8-bit characters a cookie has to be at most
  // 254; 255 would wrap to 0 and read as nothing pending. The node must already have its record.
  macro->lazy_cookie = static_cast<unsigned char> (cookie + 1);
}

cpp_macro *
fetch_deferred_macro (cpp_reader *reader, cpp_hashnode *node, location_t loc)
{
  zaf_assert (reader->cb.deferred_macro_needed != nullptr);
  // Asks the client without looking at the payload first, so it is for nodes known to have no
  // record. It leaves a pending lazy cookie alone, unlike resolve_deferred_or_lazy_macro.
  cpp_macro *macro = reader->cb.deferred_macro_needed (reader, loc, node);
  node->payload.macro = macro;
  if (!macro)
    node->node_kind = HN_VOID;
  return macro;
}

bool
cpp_sys_macro_p (cpp_reader *reader)
{
  cpp_hashnode *node = macro_of_context (reader->current_context);
  if (!node)
    return false;
  // Builtins are answered before the payload is read as a macro record.
  if (node->node_kind == HN_BUILTIN_MACRO)
    return true;
  return node->payload.macro && node->payload.macro->from_system_header;
}

const unsigned char *
cpp_macro_definition (cpp_reader *reader, cpp_hashnode *node,
                      const cpp_macro *macro)
{
  // Measures first and writes afterwards, so any change to what is written needs the same change
  // here. Each byte of the name may grow to a ten-character \UXXXXXXXX, and the 2 is for the space
  // and the terminator.
  size_t len = 10 * static_cast<size_t> (node->identifier.name_len) + 2;
  bool text = macro->kind == MACRO_TRADITIONAL;
  // Leaves out extra ## tokens moved to the end, which are not part of the body as it reads.
  unsigned int count = text ? 0 : macro_real_token_count (macro);
  if (text)
    len += _cpp_replacement_text_len (macro);
  if (macro->function_like)
    {
      // Two parentheses and the ellipsis make 5, but the loop counts a comma for the last
      // parameter too, so 4 is enough: (a...) has 6 characters, and 4 + 1 + 1 is 6.
      len += 4;
      for (unsigned int i = 0; i < macro->parameter_count; i++)
        len += macro->parameters[i]->identifier.name_len + 1;
    }
  for (unsigned int i = 0; i < count; i++)
    {
      const cpp_token *token = &macro->expansion.tokens[i];
      if (token->type == CPP_MACRO_ARG)
        len += token->val.macro_arg.spelling->identifier.name_len;
      else
        len += cpp_token_len (token);
      if (token->flags & TF_STRINGIFY)
        len++;
      if (token->flags & TF_WHITE_BEFORE)
        len++;
      if (token->flags & TF_PASTE_LEFT)
        len += 3;
    }
  if (reader->macro_scratch_size < len)
    {
      reader->macro_scratch = static_cast<unsigned char *> (
        xrealloc (reader->macro_scratch, len));
      reader->macro_scratch_size = len;
    }

  unsigned char *p = _cpp_spell_ident_ucns (reader->macro_scratch, node);
  if (macro->function_like)
    {
      *p++ = '(';
      for (unsigned int i = 0; i < macro->parameter_count; i++)
        {
          const cpp_hashnode *param = macro->parameters[i];
          // __VA_ARGS__ was not written in the list, so its name is left out and the dots alone
          // appear. A named variadic parameter gets its name and then the dots.
          if (param != reader->va_args_node)
            {
              memcpy (p, param->identifier.name, param->identifier.name_len);
              p += param->identifier.name_len;
            }
          if (i + 1 < macro->parameter_count)
            *p++ = ',';
          else if (macro->variadic)
            {
              memcpy (p, "...", 3);
              p += 3;
            }
        }
      *p++ = ')';
    }
  *p++ = ' ';

  if (text)
    p = _cpp_copy_replacement_text (macro, p);
  for (unsigned int i = 0; i < count; i++)
    {
      const cpp_token *token = &macro->expansion.tokens[i];
      // The flags are written in the order of the source: space, '#', the token, then the paste
      // operator. The space after a ## comes from the flag of the next token, so x##y is shown as
      // x ##y.
      if (token->flags & TF_WHITE_BEFORE)
        *p++ = ' ';
      if (token->flags & TF_STRINGIFY)
        *p++ = '#';
      if (token->type == CPP_MACRO_ARG)
        {
          const cpp_hashnode *param = token->val.macro_arg.spelling;
          memcpy (p, param->identifier.name, param->identifier.name_len);
          p += param->identifier.name_len;
        }
      else
        p = cpp_spell_token (reader, token, p, true);
      if (token->flags & TF_PASTE_LEFT)
        {
          memcpy (p, " ##", 3);
          p += 3;
        }
    }
  *p = '\0';
  // The text lies in the reader's scratch memory. The caller does not own it and must copy it
  // before another definition is read or spelled.
  return reader->macro_scratch;
}

const unsigned char *
cpp_macro_definition (cpp_reader *reader, cpp_hashnode *node)
{
  cpp_macro *macro = node->payload.macro;
  if (!macro)
    {
      // Location 0 is passed because no use in the source lies behind this request. A null answer
      // has already made the node undefined, and the caller gets null as well.
      macro = fetch_deferred_macro (reader, node, 0);
      if (!macro)
        return nullptr;
    }
  // The record exists by now, so this call only has to fill in a lazy one. Without it the spelling
  // could be made from a body not yet supplied.
  macro = resolve_deferred_or_lazy_macro (reader, node, 0);
  return cpp_macro_definition (reader, node, macro);
}
