// Macro expansion: the stack of expansion contexts over the lexer's token
// stream, the loop that delivers each token with its virtual location, and
// stepping back over tokens.  Entering a macro (argument collection and
// replacement) is not here yet: every name is delivered as it is.

#include "dorize/macro.h"

#include "dorize/internal.h"
#include "diagnostic-core.h"
#include "utility/libvarda.h"

#include <cstdlib>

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
  reader->current_context = result;
  return result;
}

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
  context->last.token = first + count;
}

void
_cpp_pop_context (cpp_reader *reader)
{
  expansion_context *context = reader->current_context;
  zaf_assert (context->prev != nullptr);

  cpp_hashnode *macro = macro_of_context (context);
  if (macro)
    {
      if (context->kind == tracked_pointer_list)
        {
          // Location arrays of pre-expanded arguments belong to them.
          if (context->token_buffer)
            free (context->tracked->locations);
          free (context->tracked);
        }
      // Several consecutive contexts can carry one expansion.
      if (macro != macro_of_context (context->prev))
        macro->node_flags &= ~HN_DISABLED;
    }
  if (context->token_buffer)
    _cpp_free_buff (context->token_buffer);

  reader->current_context = context->prev;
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
      expansion_context *context = reader->current_context;
      if (!context->prev)
        {
          result = _cpp_lex_token (reader);
          virt_loc = result->location;
        }
      else if (context_has_tokens (context))
        {
          // Pasting comes with the expansion of function-like macros,
          // the only source of tokens marked for it.
          result = take_context_token (context, &virt_loc);
        }
      else
        {
          if (macro_of_context (context))
            num_expanded_macros_counter++;
          _cpp_pop_context (reader);
          if (reader->state.directive_mode)
            continue;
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
          result = no_expand_copy (reader, result);
          break;
        }
      if (!reader->expansion_pending
          && !macro_of_context (reader->current_context))
        {
          reader->outermost_invocation_location = result->location;
          reader->outermost_macro_node = node;
        }
      // Entering the macro, by the client's choice for a conditional one,
      // comes with macro invocation; until then the name stays as it is.
      break;
    }

  if (location)
    {
      location_t loc = virt_loc ? virt_loc : result->location;
      if (reader->opts.track_macro_expansion == 0
          && macro_of_context (reader->current_context))
        loc = reader->outermost_invocation_location;
      if (reader->opts.traditional && reader->state.directive_mode)
        loc = reader->directive_location;
      *location = loc;
    }
  reader->expansion_pending = was_pending;
  return result;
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
