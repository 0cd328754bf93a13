// Assertions: #assert and #unassert, and the #if test #predicate(answer).
// A predicate is the identifier "#" followed by its name, so it stays out
// of the macro namespace; its answers are token lists chained from it.

#include "dorize/internal.h"
#include "dorize/macro.h"
#include "diagnostic-core.h"
#include "utility/libvarda.h"

#include <cstdlib>
#include <cstring>

namespace {

// Appends the tokens up to ')' to a candidate answer in the aligned
// buffer, left uncommitted; null, reported, without a valid one.
cpp_macro *
parse_answer (cpp_reader *reader)
{
  cpp_macro *answer = nullptr;
  unsigned int count = 0;
  for (;;)
    {
      if (buff_room (reader->aligned_chain)
          < macro_record_size (count + 1))
        _cpp_extend_buff (reader, &reader->aligned_chain,
                          macro_record_size (count + 1));
      answer = reinterpret_cast<cpp_macro *> (reader->aligned_chain->cur);
      if (count == 0)
        _cpp_new_macro (reader, MACRO_ASSERTION, answer);
      const cpp_token *token = cpp_get_token (reader);
      if (token->type == CPP_CLOSE_PAREN)
        break;
      if (token->type == CPP_EOF)
        {
          cpp_error (reader, CPP_DL_ERROR, "missing ')' to complete answer");
          return nullptr;
        }
      answer->expansion.tokens[count++] = *token;
    }
  if (count == 0)
    {
      cpp_error (reader, CPP_DL_ERROR, "predicate's answer is empty");
      return nullptr;
    }
  // Answers compare equal whatever space led them.
  answer->expansion.tokens[0].flags
    &= static_cast<unsigned short> (~TF_WHITE_BEFORE);
  answer->token_count = count;
  return answer;
}

// Reads "predicate" or "predicate(answer)" for directive INDEX (#if,
// #assert or #unassert); the predicate's node, or null after an error.
cpp_hashnode *
parse_assertion (cpp_reader *reader, int index, cpp_macro **answer)
{
  cpp_hashnode *result = nullptr;
  reader->state.expansion_blockers++;
  *answer = nullptr;

  const cpp_token *predicate = cpp_get_token (reader);
  if (predicate->type == CPP_EOF)
    cpp_error (reader, CPP_DL_ERROR, "assertion without predicate");
  else if (predicate->type != CPP_NAME)
    cpp_error_with_line (reader, CPP_DL_ERROR, predicate->location, 0,
                         "predicate must be an identifier");
  else
    {
      location_t predicate_loc = predicate->location;
      const cpp_hashnode *name = predicate->val.node.node;
      const cpp_token *paren = cpp_get_token (reader);
      bool ok = true;
      if (paren->type != CPP_OPEN_PAREN)
        {
          // An #if test without an answer matches any answer.
          if (index == DIRECTIVE_IF)
            _cpp_backup_tokens (reader, 1);
          else if (!(index == DIRECTIVE_UNASSERT && paren->type == CPP_EOF))
            {
              cpp_error_with_line (reader, CPP_DL_ERROR, predicate_loc, 0,
                                   "missing '(' after predicate");
              ok = false;
            }
        }
      else
        {
          *answer = parse_answer (reader);
          ok = *answer != nullptr;
        }
      if (ok)
        {
          size_t len = name->identifier.name_len;
          unsigned char *sym = static_cast<unsigned char *> (
            xmalloc (len + 1));
          sym[0] = '#';
          memcpy (sym + 1, name->identifier.name, len);
          result = cpp_lookup (reader, sym,
                               static_cast<unsigned int> (len + 1));
          free (sym);
        }
    }

  reader->state.expansion_blockers--;
  return result;
}

// The link holding the first answer equal to CANDIDATE, or the end link.
cpp_macro **
find_answer (cpp_hashnode *node, const cpp_macro *candidate)
{
  cpp_macro **link = &node->payload.answers;
  for (; *link; link = &(*link)->next_answer)
    {
      const cpp_macro *answer = *link;
      if (answer->token_count != candidate->token_count)
        continue;
      unsigned int i = 0;
      while (i < answer->token_count
             && _cpp_equiv_tokens (&answer->expansion.tokens[i],
                                   &candidate->expansion.tokens[i]))
        i++;
      if (i == answer->token_count)
        break;
    }
  return link;
}

} // namespace

void
handle_assert (cpp_reader *reader)
{
  cpp_macro *answer;
  cpp_hashnode *node = parse_assertion (reader, DIRECTIVE_ASSERT, &answer);
  if (!node)
    return;
  if (*find_answer (node, answer))
    {
      cpp_error (reader, CPP_DL_WARNING, "\"%s\" re-asserted",
                 _cpp_node_name (node) + 1);
      return;
    }
  answer = reinterpret_cast<cpp_macro *> (
    _cpp_commit_buff (reader, macro_record_size (answer->token_count)));
  answer->next_answer = node->payload.answers;
  node->payload.answers = answer;
  check_end_of_directive (reader, false, CPP_W_NONE);
}

void
handle_unassert (cpp_reader *reader)
{
  cpp_macro *answer;
  cpp_hashnode *node = parse_assertion (reader, DIRECTIVE_UNASSERT, &answer);
  if (!node)
    return;
  if (answer)
    {
      cpp_macro **link = find_answer (node, answer);
      if (*link)
        *link = (*link)->next_answer;
      check_end_of_directive (reader, false, CPP_W_NONE);
    }
  else
    _cpp_free_definition (node);
}

int
_cpp_test_assertion (cpp_reader *reader, unsigned int *value)
{
  cpp_macro *answer;
  cpp_hashnode *node = parse_assertion (reader, DIRECTIVE_IF, &answer);
  *value = 0;
  if (node)
    {
      if (node->payload.answers)
        *value = !answer || *find_answer (node, answer) != nullptr;
    }
  else if (seen_end_of_line (reader))
    // The expression parser must see the end of the line.
    _cpp_backup_tokens (reader, 1);
  return node == nullptr;
}
