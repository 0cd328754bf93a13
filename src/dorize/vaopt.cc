// Following __VA_OPT__ ( ... ) token by token: its placement while a
// definition is read, and for each replacement token whether it is kept,
// dropped, or starts or ends the construct.

#include "dorize/internal.h"

// ERROR in contents_verdict means "not decided yet"; update replaces it at the first open
// parenthesis.
vaopt_state::vaopt_state (cpp_reader *reader_, bool is_variadic,
                          macro_argument *arg_)
  : reader (reader_), arg (arg_), variadic (is_variadic),
    last_was_paste (false), stringify_contents (false), depth (0),
    location (0), contents_verdict (ERROR)
{
}

// depth is the state: 0 outside, 1 after the name, 2 just after its open parenthesis, 3 and up
// inside. For __VA_OPT__ ( a ( b ) ) it runs 1, 2, 3, 4, 4, 3, 0, and the results are BEGIN, DROP,
// four times the verdict, then END.
vaopt_state::update_type
vaopt_state::update (const cpp_token *token)
{
  if (!variadic)
    return INCLUDE;

  if (token->type == CPP_NAME && token->val.node.node == reader->va_opt_node)
    {
      if (depth > 0)
        {
          cpp_error_at (reader, CPP_DL_ERROR, token->location,
                        "__VA_OPT__ may not appear in a __VA_OPT__");
          return ERROR;
        }
      depth = 1;
      location = token->location;
      stringify_contents = (token->flags & TF_STRINGIFY) != 0;
      return BEGIN;
    }

  if (depth == 1)
    {
      if (token->type != CPP_OPEN_PAREN)
        {
          cpp_error_at (reader, CPP_DL_ERROR, location,
                        "__VA_OPT__ must be followed by an open parenthesis");
          return ERROR;
        }
      depth = 2;
      // Decided once, so that every __VA_OPT__ of a replacement agrees.
      if (contents_verdict == ERROR)
        {
          contents_verdict = INCLUDE;
          if (arg)
            {
              contents_verdict = DROP;
              expand_argument (reader, arg);
              // Padding does not count as content, so an argument that expands to nothing but
              // padding still drops the contents.
              for (unsigned int i = 0; i < arg->expanded_count; i++)
                if (arg->expanded[i]->type != CPP_PADDING)
                  {
                    contents_verdict = INCLUDE;
                    break;
                  }
            }
        }
      return DROP;
    }

  if (depth == 0)
    return INCLUDE;

  if (depth == 2)
    {
      if (token->type == CPP_PASTE)
        {
          cpp_error_at (reader, CPP_DL_ERROR, token->location,
                        "'##' cannot appear at either end of __VA_OPT__");
          return ERROR;
        }
      // Falls through with depth 3, so a close parenthesis coming right here takes it back to 2
      // and ends an empty construct.
      depth = 3;
    }

  if (token->type == CPP_PASTE)
    {
      last_was_paste = true;
      return contents_verdict;
    }
  // Read and cleared for each token other than a paste, so only a ## directly before the closing
  // parenthesis is an error.
  bool was_paste = last_was_paste;
  last_was_paste = false;
  if (token->type == CPP_OPEN_PAREN)
    depth++;
  else if (token->type == CPP_CLOSE_PAREN && --depth == 2)
    {
      if (was_paste)
        {
          cpp_error_at (reader, CPP_DL_ERROR, token->location,
                        "'##' cannot appear at either end of __VA_OPT__");
          return ERROR;
        }
      depth = 0;
      return END;
    }
  return contents_verdict;
}
