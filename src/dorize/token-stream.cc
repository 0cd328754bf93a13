// The token stream between the tokenizer and its consumers: lookahead
// tokens first, directives run as their lines begin, C++ module control
// lines recognised, line changes reported, the tokens of skipped groups
// dropped; and peeking ahead across macro contexts.

#include "dorize/lexer.h"

#include "dorize/internal.h"
#include "diagnostic-core.h"

namespace {

bool
module_keyword_node (const cpp_reader *reader, const cpp_hashnode *node,
                     int which)
{
  return reader->module_keywords[which].lexed == node;
}

enum
{
  KW_EXPORT = 0,
  KW_MODULE = 1,
  KW_IMPORT = 2,
  KW_UNDERSCORE_IMPORT = 3
};

// Marks a module keyword token so it is never expanded; one that names an
// object-like macro is an error.
void
protect_keyword (cpp_reader *reader, cpp_token *token)
{
  token->flags |= TF_NO_EXPAND;
  cpp_hashnode *node = token->val.node.node;
  if (!cpp_defined_macro_p (node))
    return;
  bool notified = (node->node_flags & HN_USED)
                  || _cpp_notify_macro_use (reader, node, token->location);
  if (notified
      && !(node->node_kind == HN_USER_MACRO && node->payload.macro
           && node->payload.macro->function_like))
    cpp_error_with_line (reader, CPP_DL_ERROR, token->location, 0,
                         "module control-line \"%s\" cannot be an "
                         "object-like macro",
                         _cpp_node_name (node));
}

// Checks whether the line beginning with RESULT, a name that may start a
// module control line, is one.
void
check_module_line (cpp_reader *reader, cpp_token *result)
{
  cpp_reader_options &o = reader->opts;
  lexer_flags &state = reader->state;
  state.pragma_tokens_mode = 1;
  state.expand_pragma_tokens = 1;
  reader->directive_location = result->location;
  state.keep_comments = 0;

  cpp_token *keyword = result;
  cpp_token *export_token = nullptr;
  unsigned int peeked = 0;
  cpp_token *last = nullptr;
  unsigned int header_count = 0;
  bool is_module_line = false;

  if (module_keyword_node (reader, result->val.node.node, KW_EXPORT))
    {
      last = _cpp_lex_token (reader);
      peeked++;
      if (last->type == CPP_NAME
          && (last->val.node.node->node_flags & HN_MODULE))
        {
          export_token = result;
          keyword = last;
        }
      else
        keyword = nullptr;
    }

  bool known = false;
  if (keyword)
    {
      const cpp_hashnode *node = keyword->val.node.node;
      if (module_keyword_node (reader, node, KW_UNDERSCORE_IMPORT))
        header_count = peeked + 2 + 16, known = true;
      else if (module_keyword_node (reader, node, KW_IMPORT))
        header_count = peeked + 2 + (o.preprocessed_input ? 16 : 0),
        known = true;
      else if (module_keyword_node (reader, node, KW_MODULE))
        header_count = 0, known = true;
    }

  if (known)
    {
      if (header_count)
        state.header_names_ok = 1;
      last = _cpp_lex_token (reader);
      peeked++;
      switch (last->type)
        {
        case CPP_NAME:
        case CPP_COLON:
          is_module_line = true;
          break;
        case CPP_LESS:
        case CPP_HEADER_NAME:
          is_module_line = header_count != 0;
          break;
        case CPP_STRING:
          is_module_line = header_count != 0 && last->val.str.text[0] != 'R';
          break;
        case CPP_SEMICOLON:
          is_module_line = header_count == 0;
          break;
        default:
          break;
        }
    }

  if (is_module_line)
    {
      if (o.preprocessed_input)
        {
          state.expand_pragma_tokens = 0;
          state.expansion_blockers++;
        }
      else
        state.expand_pragma_tokens = 1;

      if (header_count == 0)
        {
          const line_maps *set = reader->line_table;
          const line_map_ordinary *map
            = &set->ordinary_maps.maps[set->ordinary_maps.used - 1];
          if (map->included_from)
            cpp_error_with_line (reader, CPP_DL_ERROR, keyword->location, 0,
                                 "module control-line cannot be in included "
                                 "file");
        }

      protect_keyword (reader, keyword);
      if (export_token)
        protect_keyword (reader, export_token);
      int outgoing = header_count ? KW_IMPORT : KW_MODULE;
      keyword->val.node.node = reader->module_keywords[outgoing].client;
      if (export_token)
        export_token->val.node.node
          = reader->module_keywords[KW_EXPORT].client;
      state.header_name_countdown = static_cast<unsigned char> (header_count);
    }
  else
    {
      state.keep_comments = !o.drop_comments;
      state.pragma_tokens_mode = 0;
      state.header_names_ok = 0;
    }

  // Give the peeked tokens back, but not a line end that ended the peek.
  if (peeked && last->type == CPP_PRAGMA_EOL)
    {
      if (peeked > 1)
        {
          _cpp_backup_tokens_direct (reader, peeked);
          reader->pending_lookaheads--;
        }
    }
  else if (peeked)
    _cpp_backup_tokens_direct (reader, peeked);
}

} // namespace

cpp_token *
_cpp_lex_token (cpp_reader *reader)
{
  for (;;)
    {
      tokenrun *run = reader->current_run;
      if (reader->next_token_slot == run->limit)
        {
          run = reader->current_run = _cpp_next_tokenrun (run);
          reader->next_token_slot = run->base;
        }
      zaf_assert (reader->next_token_slot >= run->base
                  && reader->next_token_slot < run->limit);

      cpp_token *result;
      if (reader->pending_lookaheads)
        {
          reader->pending_lookaheads--;
          result = reader->next_token_slot++;
        }
      else
        result = _cpp_lex_direct (reader);

      if (result->flags & TF_LINE_START)
        {
          lexer_flags &state = reader->state;
          // Directives run even inside macro arguments, but not while
          // only their opening parenthesis is looked for.
          if (result->type == CPP_HASH && state.arg_collection_stage != 1)
            {
              if (_cpp_handle_directive (reader,
                                         result->flags & TF_WHITE_BEFORE))
                {
                  if (reader->directive_output_token.type == CPP_PADDING)
                    continue;
                  result = &reader->directive_output_token;
                }
            }
          // The end of the input, which a raw string may run into on a
          // pragma's line, always comes through.
          else if (state.pragma_tokens_mode && result->type != CPP_EOF)
            result = &reader->directive_output_token;
          else if (result->type == CPP_NAME
                   && (result->val.node.node->node_flags & HN_MODULE)
                   && !state.skipping_group && !state.arg_collection_stage)
            check_module_line (reader, result);

          if (reader->cb.line_changed && !state.skipping_group)
            reader->cb.line_changed (reader, result,
                                     state.arg_collection_stage);
        }

      if (reader->state.directive_mode || reader->state.pragma_tokens_mode)
        return result;
      reader->include_guard_valid = false;
      if (!reader->state.skipping_group || result->type == CPP_EOF)
        return result;
    }
}

unsigned int
_cpp_remaining_tokens_num_in_context (const expansion_context *context)
{
  switch (context->kind)
    {
    case token_array:
      return static_cast<unsigned int> (context->last.token
                                        - context->first.token);
    case pointer_list:
    case tracked_pointer_list:
      return static_cast<unsigned int> (context->last.ptoken
                                        - context->first.ptoken);
    default:
      zaf_unreachable ();
    }
}

const cpp_token *
cpp_peek_token (cpp_reader *reader, int index)
{
  unsigned int wanted = static_cast<unsigned int> (index);
  for (expansion_context *context = reader->current_context; context->prev;
       context = context->prev)
    {
      unsigned int left = _cpp_remaining_tokens_num_in_context (context);
      if (wanted < left)
        return context->kind == token_array ? context->first.token + wanted
                                            : context->first.ptoken[wanted];
      wanted -= left;
    }

  reader->token_keep_count++;
  auto saved_line_changed = reader->cb.line_changed;
  reader->cb.line_changed = nullptr;

  // Where the next peeked token belongs, right after the one before it.
  tokenrun *run = reader->current_run;
  cpp_token *expected = reader->next_token_slot;
  const cpp_token *peek = nullptr;
  unsigned int count = 0;
  do
    {
      if (expected == run->limit)
        {
          run = _cpp_next_tokenrun (run);
          expected = run->base;
        }
      cpp_token *token = _cpp_lex_token (reader);
      count++;
      // A directive read on the way leaves its tokens in the run, and the
      // directive's result token is overwritten by the next directive:
      // the peeked tokens are kept together in the run, to be given back.
      if (token != expected && !reader->pending_lookaheads)
        {
          *expected = *token;
          reader->current_run = run;
          reader->next_token_slot = expected + 1;
          token = expected;
        }
      expected++;
      peek = token;
    }
  while (peek->type != CPP_EOF && peek->type != CPP_PRAGMA
         && count <= wanted);

  _cpp_backup_tokens_direct (reader, count);
  reader->token_keep_count--;
  reader->cb.line_changed = saved_line_changed;
  return peek;
}
