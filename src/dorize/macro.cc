// Macro expansion: the stack of expansion contexts over the lexer's token
// stream, the loop that delivers each token with its virtual location,
// pasting, the header names of module imports, and stepping back over
// tokens.  Entering a macro is macro-invocation.cc's.

#include "dorize/macro.h"

#include "dorize/internal.h"
#include "dorize/lexer.h"
#include "dorize/spelling.h"
#include "diagnostic-core.h"
#include "utility/libvarda.h"

#include <cstdlib>
#include <cstring>

// A tracked context keeps its macro in the separate tracked data, the other kinds in the record
// itself, so the macro has to be read through here. Null means that the context belongs to no
// expansion.
cpp_hashnode *
macro_of_context (const expansion_context *context)
{
  if (context->kind == tracked_pointer_list)
    return context->tracked ? context->tracked->macro : nullptr;
  return context->macro;
}

// A context after the current one, reusing a record linked there.
static expansion_context *
next_context (cpp_reader *reader)
{
  expansion_context *current = reader->current_context;
  expansion_context *result = current->next;
  if (!result)
    {
      result = static_cast<expansion_context *> (xcalloc (1, sizeof *result));
      result->prev = current;
      current->next = result;
    }
  result->depth = current->depth + 1;
  // The record becomes current before its kind, ends and macro are set. A caller that wants the
  // macro of the context below must therefore ask for it before calling this.
  reader->current_context = result;
  return result;
}

// The tokens are neither copied nor owned: with a null token buffer, popping frees nothing but the
// record, so the array must outlive the context.
void
_cpp_push_token_context (cpp_reader *reader, cpp_hashnode *macro,
                         const cpp_token *first, unsigned int count)
{
  // A token pushed back during an expansion still belongs to it.
  if (!macro)
    macro = macro_of_context (reader->current_context);
  expansion_context *context = next_context (reader);
  context->kind = token_array;
  context->macro = macro;
  context->token_buffer = nullptr;
  context->first.token = first;
  // The end is one past the last token, so a count of zero gives a context that is exhausted from
  // the start.
  context->last.token = first + count;
}

// A new context of KIND over COUNT token pointers at FIRST.
static expansion_context *
next_pointer_context (cpp_reader *reader, context_kind kind,
                      _cpp_buff *buffer, const cpp_token **first,
                      unsigned int count)
{
  expansion_context *context = next_context (reader);
  context->kind = kind;
  context->token_buffer = buffer;
  context->first.ptoken = first;
  context->last.ptoken = first + count;
  return context;
}

// The macro is stored as given: a null one stays null here, whereas the token and tracked variants
// take over the macro of the current context. A non-null buffer is released when the context is
// popped.
void
push_pointer_context (cpp_reader *reader, cpp_hashnode *macro,
                      _cpp_buff *buffer, const cpp_token **first,
                      unsigned int count)
{
  next_pointer_context (reader, pointer_list, buffer, first, count)->macro
    = macro;
}

// The locations run parallel to the token pointers, one for each. Popping frees them only when a
// buffer came with them; with a null buffer they remain the caller's.
void
push_tracked_context (cpp_reader *reader, cpp_hashnode *macro,
                      _cpp_buff *buffer, location_t *locations,
                      const cpp_token **first, unsigned int count)
{
  if (!macro)
    macro = macro_of_context (reader->current_context);
  tracked_context_data *data
    = static_cast<tracked_context_data *> (xmalloc (sizeof *data));
  data->macro = macro;
  data->locations = locations;
  // The cursor advances with the token pointer, while the locations field keeps the start of the
  // array, which is what has to be freed.
  data->cursor = locations;
  next_pointer_context (reader, tracked_pointer_list, buffer, first, count)
    ->tracked
    = data;
}

// The text is not owned and has to outlive the context. Unlike the other push functions, this one
// disables the macro itself; the flag is cleared again in _cpp_pop_context.
void
_cpp_push_text_context (cpp_reader *reader, cpp_hashnode *node,
                        const unsigned char *start, size_t len)
{
  expansion_context *context = next_context (reader);
  context->kind = token_array;
  context->macro = node;
  context->token_buffer = nullptr;
  context->first.text = start;
  context->last.text = start + len;
  node->node_flags |= HN_DISABLED;
}

// Appends one token at the fill position of the buffer and returns the slot after it. The caller
// must have made the locations array, if there is one, as long as the tokens it will add.
const cpp_token **
tokens_buff_add_token (_cpp_buff *buffer, location_t *locations,
                       const cpp_token *token, location_t virt_loc,
                       location_t parm_def_loc, const line_map_macro *map,
                       unsigned int macro_token_index)
{
  const cpp_token **dest = reinterpret_cast<const cpp_token **> (buffer->cur);
  // Filling the buffer exactly is allowed: in a buffer of one slot the first token ends right at
  // the limit, and a second one would fail here.
  zaf_assert (reinterpret_cast<unsigned char *> (dest + 1) <= buffer->limit);
  *dest = token;
  if (locations)
    {
      // The index counts from the base of the buffer, not from this call: with two tokens already
      // stored, the new one gets locations[2].
      size_t index = static_cast<size_t> (
        dest - reinterpret_cast<const cpp_token **> (buffer->base));
      locations[index] = map ? linemap_add_macro_token (map,
                                                        macro_token_index,
                                                        virt_loc,
                                                        parm_def_loc)
                             : virt_loc;
    }
  buffer->cur = reinterpret_cast<unsigned char *> (dest + 1);
  return dest + 1;
}

void
_cpp_pop_context (cpp_reader *reader)
{
  expansion_context *context = reader->current_context;
  zaf_assert (context->prev != nullptr);

  // Read now, because for a tracked context the macro lives in the data freed below. The
  // comparison further down matters after a paste: its one-token context carries the same macro as
  // the context under it, so popping it leaves the macro disabled until the lower one goes too.
  cpp_hashnode *macro = macro_of_context (context);
  // Also a tracked context of no macro (an argument pre-expanded outside
  // any expansion) owns its data.
  if (context->kind == tracked_pointer_list)
    {
      // Location arrays of pre-expanded arguments belong to them.
      if (context->token_buffer)
        free (context->tracked->locations);
      free (context->tracked);
    }
  // Several consecutive contexts can carry one expansion.
  if (macro && macro != macro_of_context (context->prev))
    macro->node_flags &= ~HN_DISABLED;
  if (context->token_buffer)
    _cpp_free_buff (context->token_buffer);

  reader->current_context = context->prev;
  // The link is cut because the record is freed next; otherwise next_context would reuse freed
  // memory. Any pointer a caller still holds to the popped context is dead after this.
  reader->current_context->next = nullptr;
  free (context);
}

void
_cpp_backup_tokens_direct (cpp_reader *reader, unsigned int count)
{
  reader->pending_lookaheads += count;
  while (count--)
    {
      reader->next_token_slot--;
      // The base of a later run and the limit of the run before it are the same position. Stepping
      // back two from base + 1 first lands on base, is moved to the previous limit, and then
      // reaches that run's last token. In the first run the slot may rest on the base.
      if (reader->next_token_slot == reader->current_run->base
          && reader->current_run->prev)
        {
          reader->current_run = reader->current_run->prev;
          reader->next_token_slot = reader->current_run->limit;
        }
    }
}

void
_cpp_backup_tokens (cpp_reader *reader, unsigned int count)
{
  expansion_context *context = reader->current_context;
  if (!context->prev)
    {
      _cpp_backup_tokens_direct (reader, count);
      return;
    }
  // Inside an expansion only one token can be put back, and it must have come from this very
  // context, since the pointer is simply decremented without a check against the start.
  zaf_assert (count == 1);
  switch (context->kind)
    {
    case token_array:
      context->first.token--;
      break;
    case pointer_list:
      context->first.ptoken--;
      break;
    case tracked_pointer_list:
      zaf_assert (context->tracked != nullptr);
      context->first.ptoken--;
      // The cursor has to move back too, or each later token of the context would be paired with
      // its neighbour's location.
      context->tracked->cursor--;
      break;
    default:
      zaf_unreachable ();
    }
}

// Whether CONTEXT has tokens left.
static bool
context_has_tokens (const expansion_context *context)
{
  if (context->kind == token_array)
    return context->first.token != context->last.token;
  return context->first.ptoken != context->last.ptoken;
}

// Takes the next token of CONTEXT; a tracked context also gives its
// virtual location in *VIRT_LOC.
static const cpp_token *
take_context_token (expansion_context *context, location_t *virt_loc)
{
  // There is no check for an empty context, so callers test context_has_tokens first. For the two
  // untracked kinds the location is left untouched, and the caller must not rely on it being set.
  switch (context->kind)
    {
    case token_array:
      return context->first.token++;
    case pointer_list:
      return *context->first.ptoken++;
    case tracked_pointer_list:
      *virt_loc = *context->tracked->cursor++;
      return *context->first.ptoken++;
    default:
      zaf_unreachable ();
    }
}

// Spells both operands into one line and lexes that: the paste is valid if a single token uses up
// the whole text. On success *plhs becomes the new token. On failure it becomes a copy of the left
// operand, and the right one is still to be delivered by the caller.
bool
paste_token_pair (cpp_reader *reader, location_t location,
                  const cpp_token **plhs, const cpp_token *rhs)
{
  const cpp_token *lhs = *plhs;
  // The two extra bytes are for the separating space and the closing newline.
  size_t len = cpp_token_len (lhs) + cpp_token_len (rhs) + 2;
  unsigned char *text = static_cast<unsigned char *> (xmalloc (len));
  unsigned char *end = cpp_spell_token (reader, lhs, text, true);
  // No comment may start where the two meet.  Padding adds no text, so
  // there is nothing to keep apart then.
  if (lhs->type == CPP_DIV && rhs->type != CPP_EQ && rhs->type != CPP_PADDING)
    *end++ = ' ';
  // Set after the possible space, so that the diagnostic quotes the right operand without it.
  unsigned char *rhs_text = end;
  if (rhs->type != CPP_PADDING)
    end = cpp_spell_token (reader, rhs, end, true);
  *end = '\n';

  // The length leaves out the newline, which sits just past the counted text and ends the line for
  // the lexer.
  cpp_buffer *buffer
    = cpp_push_buffer (reader, text, static_cast<size_t> (end - text), 1);
  _cpp_clean_line (reader);
  cpp_token *result = _cpp_temp_token (reader);
  cpp_token *saved = reader->next_token_slot;
  // The lexer writes to the next token slot, so the slot is pointed at the temporary token for one
  // call and then restored, leaving the token run as it was.
  reader->next_token_slot = result;
  _cpp_lex_direct (reader);
  reader->next_token_slot = saved;
  // This must be read before the buffer is popped. For + and + the lexer takes ++ and reaches the
  // end; for + and x it stops before the x, so the paste is not whole.
  bool whole = buffer->cur == buffer->text_end;
  _cpp_pop_buffer (reader);

  if (whole)
    {
      // Spacing before the result is that of the left operand, since the text was lexed without
      // its surroundings.
      result->flags |= lhs->flags & (TF_WHITE_BEFORE | TF_FALLTHROUGH_BEFORE);
      *plhs = result;
      free (text);
      return true;
    }

  location_t lexed_at = result->location;
  result->type = lhs->type;
  // With the paste flag still set, reading this token back from its pushed context would start the
  // same failing paste again.
  result->flags = static_cast<unsigned short> (lhs->flags & ~TF_PASTE_LEFT);
  result->val = lhs->val;
  result->location = lexed_at;
  *plhs = result;
  // In assembler sources the failure is silent, but the operands are still delivered separately.
  if (reader->opts.lang != LANG_ASM)
    {
      size_t lhs_len = cpp_token_len (lhs);
      unsigned char *spelled = static_cast<unsigned char *> (xmalloc (lhs_len));
      int lhs_spelled = static_cast<int> (
        cpp_spell_token (reader, lhs, spelled, true) - spelled);
      cpp_error_with_line (reader, CPP_DL_ERROR, location, 0,
                           "pasting \"%.*s\" and \"%.*s\" does not give a "
                           "valid preprocessing token",
                           lhs_spelled, spelled,
                           static_cast<int> (end - rhs_text), rhs_text);
      free (spelled);
    }
  free (text);
  return false;
}

// Pastes LHS, taken from the current context at VIRT_LOC, with the
// operands after it, and pushes the result to be read next.
static void
paste_all_tokens (cpp_reader *reader, const cpp_token *lhs,
                  location_t virt_loc)
{
  expansion_context *context = reader->current_context;
  zaf_assert (macro_of_context (context) != nullptr);
  bool tracked = context->kind == tracked_pointer_list;
  if (!tracked)
    virt_loc = reader->outermost_invocation_location;

  const cpp_token *rhs;
  // The flag on the operand just consumed decides whether to go on. For a ## b ## c, a and b carry
  // it: a and b give ab, b's flag brings in c, and c ends the loop with abc.
  do
    {
      zaf_assert (context_has_tokens (context));
      location_t ignored;
      rhs = take_context_token (context, &ignored);
      if (rhs->type == CPP_PADDING)
        zaf_assert (!(rhs->flags & TF_PASTE_LEFT));
      if (!paste_token_pair (reader, virt_loc, &lhs, rhs))
        {
          // The rejected operand is read again after the left one. In + ## x ## y it still has its
          // paste flag, so + comes out alone and x then starts a new paste with y.
          _cpp_backup_tokens (reader, 1);
          break;
        }
    }
  while (rhs->flags & TF_PASTE_LEFT);

  if (tracked)
    {
      // The result gets a tracked context of the same macro, so its location survives and the
      // macro stays disabled. The buffer and the array pass to that context and are freed with it.
      _cpp_buff *buffer = _cpp_get_buff (reader, sizeof (cpp_token *));
      location_t *locations
        = static_cast<location_t *> (xmalloc (sizeof (location_t)));
      tokens_buff_add_token (buffer, locations, lhs, virt_loc, 0, nullptr, 0);
      push_tracked_context (reader, macro_of_context (context), buffer,
                            locations,
                            reinterpret_cast<const cpp_token **> (
                              buffer->base),
                            1);
    }
  else
    _cpp_push_token_context (reader, nullptr, lhs, 1);
}

const cpp_token *
padding_token (cpp_reader *reader, const cpp_token *source)
{
  cpp_token *result = _cpp_temp_token (reader);
  result->type = CPP_PADDING;
  result->flags = 0;
  result->val.source = source;
  return result;
}

// Asks the client whether a conditional macro's name is expanded here:
// the node to expand, or null.
static cpp_hashnode *
ask_contextual_macro (cpp_reader *reader, const cpp_token *token)
{
  // Looked at before the hook runs, because the hook may read ahead and the spacing could not be
  // recovered afterwards.
  const cpp_token *next = cpp_peek_token (reader, 0);
  bool white = next->type == CPP_PADDING || (next->flags & TF_WHITE_BEFORE);
  cpp_hashnode *node = reader->cb.contextual_macro (reader, token);
  if (!node && white)
    {
      // The hook may have consumed the white space.
      next = cpp_peek_token (reader, 0);
      if (next->type != CPP_PADDING && !(next->flags & TF_WHITE_BEFORE))
        _cpp_push_token_context (reader, nullptr,
                                 padding_token (reader, next), 1);
    }
  return node;
}

// Module imports and include translation take a header name as a token;
// a name that was not lexed as one is rewritten so.
static const cpp_token *
rewrite_header_name (cpp_reader *reader, const cpp_token *token)
{
  lexer_flags &state = reader->state;
  state.header_names_ok = 0;
  // The low four bits count tokens and the bits above them ask for no lookup. A countdown of 0x12
  // reaches 0x10 after two tokens and skips the lookup; 0x02 reaches 0 and does it.
  bool no_lookup = (state.header_name_countdown >> 4) != 0;
  // Left at 0x10, the countdown would run on through 0x0f and come due a second time.
  state.header_name_countdown = 0;

  char *name = nullptr;
  bool angle = true;
  if (token->type == CPP_HEADER_NAME
      || (token->type == CPP_STRING && token->val.str.text[0] != 'R'))
    {
      // Drops the two delimiters: "a.h" with its quotes is five characters long and gives a name
      // of three.
      size_t len = token->val.str.len - 2;
      name = static_cast<char *> (xmalloc (len + 1));
      memcpy (name, token->val.str.text + 1, len);
      name[len] = '\0';
      angle = token->type != CPP_STRING;
    }
  else if (token->type == CPP_LESS)
    name = _cpp_bracket_include (reader);
  if (!name)
    return token;

  cpp_token *copy = _cpp_temp_token (reader);
  *copy = *token;
  copy->type = CPP_HEADER_NAME;
  const char *found = name;
  if (!no_lookup)
    {
      found = _cpp_find_header_unit (reader, name, angle, copy->location);
      if (!found)
        found = "";
    }
  size_t len = strlen (found);
  // A name that is neither absolute nor already starts with ./ gets that prefix: sys/a.h becomes
  // ./sys/a.h, while /inc/a.h, ./a.h and an empty name stay as they are.
  bool prefix = found[0] != '/' && strncmp (found, "./", 2) != 0 && len;
  // Committed, so that later lexing cannot overwrite the name.
  unsigned char *text = _cpp_unaligned_alloc (reader, len + (prefix ? 3 : 1));
  unsigned char *p = text;
  if (prefix)
    {
      memcpy (p, "./", 2);
      p += 2;
    }
  // The terminating null is copied as well, though the stored length leaves it out. Only after
  // this may the name be freed, as without a lookup found points to it.
  memcpy (p, found, len + 1);
  copy->val.str.text = text;
  copy->val.str.len = static_cast<unsigned int> (len + (prefix ? 2 : 0));
  free (name);
  return copy;
}

// A temporary copy of TOKEN that is never expanded.
static const cpp_token *
no_expand_copy (cpp_reader *reader, const cpp_token *token)
{
  cpp_token *copy = _cpp_temp_token (reader);
  copy->type = token->type;
  copy->flags = token->flags | TF_NO_EXPAND;
  copy->val = token->val;
  return copy;
}

static const cpp_token *
next_expanded_token (cpp_reader *reader, location_t *location)
{
  bool was_pending = reader->expansion_pending;
  location_t virt_loc = 0;
  const cpp_token *result;

  for (;;)
    {
      // Fetched anew on each round, since popping, pasting and entering a macro all change the
      // current context.
      expansion_context *context = reader->current_context;
      if (!context->prev)
        {
          result = _cpp_lex_token (reader);
          virt_loc = result->location;
        }
      else if (context_has_tokens (context))
        {
          result = take_context_token (context, &virt_loc);
          if (result->flags & TF_PASTE_LEFT)
            {
              // The pasted token now waits in a context of its own and goes through the checks
              // below when it is read, so it can itself name a macro. Outside directives padding
              // is delivered first.
              paste_all_tokens (reader, result, virt_loc);
              if (reader->state.directive_mode)
                continue;
              result = padding_token (reader, result);
              break;
            }
        }
      else
        {
          if (macro_of_context (context))
            num_expanded_macros_counter++;
          _cpp_pop_context (reader);
          if (reader->state.directive_mode)
            continue;
          // Outside directives the end of a context yields padding, so that the tokens on either
          // side of it are not run together in the output.
          result = &reader->paste_avoidance_token;
          break;
        }

      if (reader->state.directive_mode && result->type == CPP_COMMENT)
        continue;
      if (result->type != CPP_NAME)
        break;

      cpp_hashnode *node = result->val.node.node;
      if (node->node_kind == HN_VOID || (result->flags & TF_NO_EXPAND))
        break;
      if (node->node_kind == HN_USER_MACRO && !(node->node_flags & HN_USED)
          && !node->payload.macro
          && !resolve_deferred_or_lazy_macro (reader, node, result->location))
        break;
      if (node->node_flags & HN_DISABLED)
        {
          // The mark stays with the token after the macro is enabled again, so a name met within
          // its own expansion is not expanded by a later rescan either.
          result = no_expand_copy (reader, result);
          break;
        }
      // Recorded only when no expansion is under way, so nested macros keep the location of the
      // outermost one, which untracked pastes and untracked locations use.
      if (!reader->expansion_pending
          && !macro_of_context (reader->current_context))
        {
          reader->outermost_invocation_location = result->location;
          reader->outermost_macro_node = node;
        }
      if (reader->state.expansion_blockers)
        break;
      if (node->node_flags & HN_CONDITIONAL)
        {
          if (!reader->cb.contextual_macro)
            break;
          // The hook may name a different node to expand; null leaves the token as an ordinary
          // name.
          node = ask_contextual_macro (reader, result);
          if (!node)
            break;
        }
      // A result of 0 means the name is delivered as it stands, and 2 means to read on at once.
      // Otherwise padding that refers to the name comes before the expansion, except in
      // directives.
      int entered = enter_macro (reader, node, result, virt_loc);
      if (entered == 0)
        break;
      if (entered == 2 || reader->state.directive_mode)
        continue;
      result = padding_token (reader, result);
      break;
    }

  if (location)
    {
      // Zero stands for no virtual location, in which case the token's own is used. With tracking
      // off, tokens of an expansion report the outermost invocation instead.
      location_t loc = virt_loc ? virt_loc : result->location;
      if (reader->opts.track_macro_expansion == 0
          && macro_of_context (reader->current_context))
        loc = reader->outermost_invocation_location;
      if (reader->opts.traditional && reader->state.directive_mode)
        loc = reader->directive_location;
      *location = loc;
    }
  reader->expansion_pending = was_pending;

  // Padding, comments and tokens read while collecting arguments do not count. The decrement comes
  // after those tests in the condition, so such tokens leave the countdown alone.
  lexer_flags &state = reader->state;
  if (state.header_name_countdown && !state.arg_collection_stage
      && result->type != CPP_PADDING && result->type != CPP_COMMENT
      && ((--state.header_name_countdown) & 0xf) == 0)
    result = rewrite_header_name (reader, result);
  return result;
}

// Reads the current buffer to its end and drops the tokens. Both state fields are counters rather
// than flags, so each increment needs its decrement; while the blocker is raised, macro names come
// back unexpanded.
void
scan_discarding_output (cpp_reader *reader)
{
  reader->buffer->eof_token_at_end = true;
  reader->state.output_discarded++;
  reader->state.expansion_blockers++;
  if (reader->opts.traditional)
    while (_cpp_read_logical_line_trad (reader))
      ;
  else
    while (cpp_get_token (reader)->type != CPP_EOF)
      ;
  reader->state.output_discarded--;
  reader->state.expansion_blockers--;
}

const cpp_token *
cpp_get_token (cpp_reader *reader)
{
  return next_expanded_token (reader, nullptr);
}

const cpp_token *
cpp_get_token_with_location (cpp_reader *reader, location_t *loc)
{
  return next_expanded_token (reader, loc);
}
