// The tokenizer: one preprocessing token per call from the current
// buffer's cleaned lines, dispatched on its first character: white space,
// line ends and the end of input, punctuators and digraphs, and the hand-off
// to the comment, identifier, number and literal routines; with each
// token's flags, location and source range.

#include "dorize/internal.h"
#include "diagnostic-core.h"
#include "utility/safe-ctype.h"

namespace {

// Leaves deferred-pragma mode at the end of the pragma's line.
void
end_pragma_tokens (cpp_reader *reader)
{
  reader->state.pragma_tokens_mode = 0;
  if (!reader->state.expand_pragma_tokens)
    reader->state.expansion_blockers--;
}

bool
in_system_header (const cpp_reader *reader)
{
  return reader->buffer->system_kind != 0;
}

// Skips blanks, tabs, vertical tabs, form feeds and NULs from the one
// before CUR.
void
skip_whitespace (cpp_reader *reader, unsigned char c)
{
  // C has already been consumed, so the loop judges it first and then reads on. A newline is not
  // in the set, which keeps the scan within the line.
  cpp_buffer *buffer = reader->buffer;
  bool saw_nul = false;
  do
    {
      if (c == '\0')
        saw_nul = true;
      else if ((c == '\f' || c == '\v') && reader->state.directive_mode
               && reader->opts.pedantic)
        cpp_pedwarning_with_line (reader, CPP_W_PEDANTIC,
                                  reader->line_table->highest_line_start,
                                  buffer_column (buffer, buffer->cur),
                                  "%s in preprocessing directive",
                                  c == '\f' ? "form feed" : "vertical tab");
      c = *buffer->cur++;
    }
  while (c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\0');
  // One warning covers the whole run of blanks, however many NULs were in it.
  if (saw_nul)
    cpp_warning (reader, CPP_W_NONE, "null character(s) ignored");
  // The loop has read one character too many; stepping back leaves that character for the caller's
  // next read.
  buffer->cur--;
}

// The line-comment diagnostics; false when, in C90, the "//" is no comment
// at all but a division.
bool
check_line_comment (cpp_reader *reader)
{
  // CUR is still at the second slash, so CUR[1] below is the character after "//".
  cpp_buffer *buffer = reader->buffer;
  const cpp_reader_options &o = reader->opts;
  if (in_system_header (reader))
    return true;
  // ISSUED means a diagnostic was attempted in this call, PRINTED that it was really shown. The
  // follow-up note depends on the second, the once-per-buffer flag on the first.
  bool issued = false, printed = false;
  if (o.lang == LANG_C89_EXT && o.pedantic)
    {
      if (!buffer->line_comment_warned)
        {
          printed = cpp_pedwarning (reader, CPP_W_PEDANTIC,
                                    "C++ style comments are not allowed in "
                                    "ISO C90");
          issued = true;
        }
    }
  else if (o.warn_c90_c99_compat > 0 && !o.is_cxx)
    {
      if (!buffer->line_comment_warned)
        {
          printed = cpp_warning (reader, CPP_W_C90_C99_COMPAT,
                                 "C++ style comments are incompatible with "
                                 "C90");
          issued = true;
        }
    }
  else if (o.lang == LANG_C89 || o.lang == LANG_C94)
    {
      // "//*" and "//" in a directive or a skipped group are valid C90.
      if (buffer->cur[1] == '*' || reader->state.directive_mode
          || reader->state.skipping_group)
        return false;
      // Elsewhere in C90 the text draws an error, yet the function still returns true, so the rest
      // of the line is skipped as a comment instead of being read as tokens.
      if (!buffer->line_comment_warned)
        {
          printed = cpp_error (reader, CPP_DL_ERROR,
                               "C++ style comments are not allowed in ISO "
                               "C90");
          issued = true;
        }
    }
  if (issued)
    {
      if (printed)
        cpp_error (reader, CPP_DL_NOTE,
                   "(this will be reported only once per input file)");
      // Set even when the diagnostic was suppressed, so later line comments in this buffer do not
      // try again.
      buffer->line_comment_warned = true;
    }
  return true;
}

void
set_type (cpp_token *token, cpp_ttype type)
{
  token->type = static_cast<unsigned char> (type);
}

// The operator starting with C at CUR - 1.
void
lex_operator (cpp_reader *reader, cpp_token *result, unsigned char c)
{
  cpp_buffer *buffer = reader->buffer;
  const cpp_reader_options &o = reader->opts;
  // A reference, so each step of CUR moves the buffer's own read position. Whatever is not
  // consumed here starts the next token.
  const unsigned char *&cur = buffer->cur;
  // The longer operator when the next character is NEXT.
  auto either = [&] (unsigned char next, cpp_ttype longer, cpp_ttype shorter) {
    if (*cur == next)
      {
        cur++;
        set_type (result, longer);
      }
    else
      set_type (result, shorter);
  };
  // C doubled, C and '=', or C alone.
  auto doubled_or_assign = [&] (cpp_ttype doubled, cpp_ttype assign,
                                cpp_ttype single) {
    if (*cur == c)
      cur++, set_type (result, doubled);
    else
      either ('=', assign, single);
  };
  // Expects CUR at the digraph's second character. The token gets the type of the ordinary
  // punctuator, and only the flag records the other spelling.
  auto digraph = [&] (cpp_ttype type) {
    cur++;
    result->flags |= TF_DIGRAPH;
    set_type (result, type);
  };

  switch (c)
    {
    case '<':
      // Set before looking ahead, so that paths matching nothing longer, the "<::" exception among
      // them, leave '<' alone with one character consumed.
      set_type (result, CPP_LESS);
      if (*cur == '=')
        {
          cur++;
          // The type is complete before '>' is tested: where "<=>" is no operator, it becomes "<="
          // and then '>'. The language test relies on the order of the LANG_ enumerators.
          set_type (result, CPP_LESS_EQ);
          if (*cur == '>' && o.is_cxx && o.lang >= LANG_CXX20_EXT)
            cur++, set_type (result, CPP_SPACESHIP);
        }
      else if (*cur == '<')
        {
          cur++;
          either ('=', CPP_LSHIFT_EQ, CPP_LSHIFT);
        }
      else if (o.digraphs && *cur == ':')
        {
          // In C++11 on, "<::" not followed by ':' or '>' is '<' then "::".
          if (o.is_cxx && o.lang != LANG_CXX98 && o.lang != LANG_CXX98_EXT
              && cur[1] == ':' && cur[2] != ':' && cur[2] != '>')
            break;
          // In C++11, "<::>" and "<:::" still come here, giving '[' and leaving ":>" or "::" for
          // the next call, while "<::a" has left by the break above.
          digraph (CPP_OPEN_SQUARE);
        }
      else if (o.digraphs && *cur == '%')
        digraph (CPP_OPEN_BRACE);
      break;

    case '>':
      set_type (result, CPP_GREATER);
      if (*cur == '=')
        cur++, set_type (result, CPP_GREATER_EQ);
      else if (*cur == '>')
        {
          cur++;
          either ('=', CPP_RSHIFT_EQ, CPP_RSHIFT);
        }
      break;

    case '%':
      set_type (result, CPP_MOD);
      // Cleared for '%' too, because "%:" and "%:%:" become the same token types as '#' and "##",
      // which clear it below.
      result->val.token_no = 0;
      if (*cur == '=')
        cur++, set_type (result, CPP_MOD_EQ);
      else if (o.digraphs && *cur == ':')
        {
          // Running the digraph step first means "%:%:" keeps TF_DIGRAPH when its type changes to
          // CPP_PASTE. In "%:%" followed by anything else, the second '%' is left unread.
          digraph (CPP_HASH);
          if (cur[0] == '%' && cur[1] == ':')
            cur += 2, set_type (result, CPP_PASTE);
        }
      else if (o.digraphs && *cur == '>')
        digraph (CPP_CLOSE_BRACE);
      break;

    case '.':
      // Both following dots must be there before either is consumed, so ".." comes out as two
      // separate CPP_DOT tokens.
      set_type (result, CPP_DOT);
      if (cur[0] == '.' && cur[1] == '.')
        cur += 2, set_type (result, CPP_ELLIPSIS);
      else if (*cur == '*' && o.is_cxx)
        cur++, set_type (result, CPP_DOT_STAR);
      break;

    case '+':
      doubled_or_assign (CPP_PLUS_PLUS, CPP_PLUS_EQ, CPP_PLUS);
      break;

    case '-':
      // "->" has to be tested before the shared helper, which knows only "--", "-=" and '-'.
      // Outside C++, "->*" splits into "->" and '*'.
      if (*cur == '>')
        {
          cur++;
          set_type (result, CPP_DEREF);
          if (*cur == '*' && o.is_cxx)
            cur++, set_type (result, CPP_DEREF_STAR);
        }
      else
        doubled_or_assign (CPP_MINUS_MINUS, CPP_MINUS_EQ, CPP_MINUS);
      break;

    case '&':
      doubled_or_assign (CPP_AND_AND, CPP_AND_EQ, CPP_AND);
      break;

    case '|':
      doubled_or_assign (CPP_OR_OR, CPP_OR_EQ, CPP_OR);
      break;

    case ':':
      set_type (result, CPP_COLON);
      // Without scope_token only the first colon is consumed, and its flag records that another
      // touches it. So "a::b" yields two CPP_COLON tokens, the first of them flagged.
      if (*cur == ':')
        {
          if (o.scope_token)
            cur++, set_type (result, CPP_SCOPE);
          else
            result->flags |= TF_COLON_COLON;
        }
      else if (*cur == '>' && o.digraphs)
        digraph (CPP_CLOSE_SQUARE);
      break;

    case '#':
      result->val.token_no = 0;
      either ('#', CPP_PASTE, CPP_HASH);
      break;

    case '*': either ('=', CPP_MULT_EQ, CPP_MULT); break;
    case '=': either ('=', CPP_EQ_EQ, CPP_EQ); break;
    case '!': either ('=', CPP_NOT_EQ, CPP_NOT); break;
    case '^': either ('=', CPP_XOR_EQ, CPP_XOR); break;
    case '/': either ('=', CPP_DIV_EQ, CPP_DIV); break;

    case '?': set_type (result, CPP_QUERY); break;
    case '~': set_type (result, CPP_COMPL); break;
    case ',': set_type (result, CPP_COMMA); break;
    case '(': set_type (result, CPP_OPEN_PAREN); break;
    case ')': set_type (result, CPP_CLOSE_PAREN); break;
    case '[': set_type (result, CPP_OPEN_SQUARE); break;
    case ']': set_type (result, CPP_CLOSE_SQUARE); break;
    case '{': set_type (result, CPP_OPEN_BRACE); break;
    case '}': set_type (result, CPP_CLOSE_BRACE); break;
    case ';': set_type (result, CPP_SEMICOLON); break;
    case '@': set_type (result, CPP_ATSIGN); break;

    default:
      // The characters _cpp_lex_direct passes here must each have a case above; a punctuator added
      // to its switch needs one here as well.
      zaf_unreachable ();
    }
}

void
lex_number_token (cpp_reader *reader, cpp_token *result)
{
  // NST starts afresh for each token, is filled in while the number is read and is then judged by
  // check_normalization, so the two calls must keep this order.
  ucn_normalize_state nst = initial_normalize_state;
  set_type (result, CPP_NUMBER);
  lex_pp_number (reader, &result->val.str, &nst);
  check_normalization (reader, result, &nst, false);
}

void
lex_name_token (cpp_reader *reader, cpp_token *result, bool fallthrough)
{
  cpp_buffer *buffer = reader->buffer;
  ucn_normalize_state nst = initial_normalize_state;
  set_type (result, CPP_NAME);
  // The first character is already consumed, so the identifier starts at CUR - 1. The node and the
  // spelling are stored separately in the token.
  cpp_hashnode *node = lex_identifier_node (reader, buffer->cur - 1, false,
                                            &nst, &result->val.node.spelling);
  result->val.node.node = node;
  identifier_diagnostics (reader, node);
  check_normalization (reader, result, &nst, true);
  // For a named operator the node's directive_code holds a token type, which replaces CPP_NAME.
  // This comes after the normalization check, which is made on the token as an identifier.
  if (node->node_flags & HN_OPERATOR)
    {
      result->flags |= TF_NAMED_OPERATOR;
      result->type = static_cast<unsigned char> (node->directive_code);
    }
  if (fallthrough)
    result->flags |= TF_FALLTHROUGH_BEFORE;
}

// The location of the column of BUFFER's read position: on the current
// line, or for a traditional directive's overlaid text on the directive's
// own line.
location_t
position_of_cur (cpp_reader *reader, const cpp_buffer *buffer)
{
  unsigned int column = buffer_column (buffer, buffer->cur);
  // Columns count from 1 and offsets from 0, so column 1 of the overlaid text maps to
  // overlay_location itself.
  if (reader->overlay_location && reader->overlay_buffer == buffer)
    return linemap_position_for_loc_and_offset (
      reader->line_table, reader->overlay_location, column - 1);
  return linemap_position_for_column (reader->line_table, column);
}

} // namespace

// Fills the slot at next_token_slot, which must be free, and returns it. White space, newlines and
// dropped comments do not end the call: they jump back to one of three labels, depending on how
// much must be redone. fresh_line clears the flags and may fetch a line, update_location starts
// again from the current line, and skip_white just reads the next character.
cpp_token *
_cpp_lex_direct (cpp_reader *reader)
{
  cpp_token *result = reader->next_token_slot++;
  // Remembers a fallthrough comment until this call produces a token, across line ends too. Only
  // names and kept comment tokens pass it on.
  bool fallthrough = false;
  // Set once this call has read a newline. If input then ends inside a directive or macro
  // arguments, the end token keeps the newline's location.
  bool saw_newline = false;
  cpp_buffer *buffer;
  unsigned char c;

fresh_line:
  result->flags = 0;
  buffer = reader->buffer;
  if (buffer->wants_line)
    {
      if (reader->state.pragma_tokens_mode)
        {
          set_type (result, CPP_PRAGMA_EOL);
          result->location = reader->line_table->highest_line_start;
          end_pragma_tokens (reader);
          return result;
        }
      if (!_cpp_get_fresh_line (reader))
        {
          set_type (result, CPP_EOF);
          // Inside a directive or macro arguments the line is refilled
          // later; the buffer is left only at a real end.
          if (!reader->state.directive_mode
              && !reader->state.arg_collection_stage)
            {
              result->location = reader->line_table->highest_line_start;
              result->flags = TF_LINE_START;
              _cpp_pop_buffer (reader);
            }
          else if (!saw_newline)
            result->location = reader->line_table->highest_line_start;
          return result;
        }
      // Fetching a line can change the current buffer, and a fallthrough comment in one buffer
      // must not mark a token from another.
      if (buffer != reader->buffer)
        fallthrough = false;
      // When no one needs earlier tokens kept, storage is reused from the start of the first run.
      // RESULT moves to a new slot here, so its flags are set only afterwards.
      if (!reader->token_keep_count)
        {
          reader->current_run = &reader->first_run;
          result = reader->first_run.base;
          reader->next_token_slot = result + 1;
        }
      result->flags = TF_LINE_START;
      if (reader->state.arg_collection_stage == 2)
        result->flags |= TF_WHITE_BEFORE;
    }
  // Read again because the fresh line may belong to a different buffer.
  buffer = reader->buffer;

update_location:
  // A dropped comment may have ended on a later line, so the location is taken anew. The flags are
  // not cleared: a token behind a comment that opens a line still counts as first on that line.
  result->location = reader->line_table->highest_line_start;

skip_white:
  // Notes due at this position are handled before the character is read, since they can move the
  // current line on.
  if (line_note_due (reader))
    {
      _cpp_process_line_notes (reader, false);
      result->location = reader->line_table->highest_line_start;
    }
  c = *buffer->cur++;

  if (reader->forced_location)
    result->location = reader->forced_location;
  else
    result->location = position_of_cur (reader, buffer);

  switch (c)
    {
    case ' ':
    case '\t':
    case '\f':
    case '\v':
    case '\0':
      result->flags |= TF_WHITE_BEFORE;
      skip_whitespace (reader, c);
      goto skip_white;

    case '\n':
      // Unless this was the buffer's last line; an include directive's
      // newline moves on even then.  A spliced or CR LF line ends before
      // the next line starts, so that is what tells.
      if (buffer->pending_line < buffer->text_end
          || (reader->state.directive_mode == 2 && !reader->opts.traditional))
        _cpp_increment_line (reader, 0);
      buffer->wants_line = true;
      saw_newline = true;
      if (reader->state.pragma_tokens_mode)
        {
          set_type (result, CPP_PRAGMA_EOL);
          result->flags &= static_cast<unsigned short> (~TF_WHITE_BEFORE);
          end_pragma_tokens (reader);
          return result;
        }
      goto fresh_line;

    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      lex_number_token (reader, result);
      break;

    case '.':
      // Tells ".5", a number, from '.', ".*" and "...", which are operators.
      if (ISDIGIT (*buffer->cur))
        lex_number_token (reader, result);
      else
        lex_operator (reader, result, c);
      break;

    case 'L':
    case 'u':
    case 'U':
    case 'R':
      // These four letters may be an encoding or raw prefix. L"x" goes to the literal routine,
      // while a name like Label falls through to the identifier path; hence their absence from the
      // letter list below.
      if (prefix_starts_literal (reader, c))
        {
          lex_literal (reader, result, buffer->cur - 1);
          break;
        }
      lex_name_token (reader, result, fallthrough);
      break;

    case '_':
    case 'a': case 'b': case 'c': case 'd': case 'e': case 'f': case 'g':
    case 'h': case 'i': case 'j': case 'k': case 'l': case 'm': case 'n':
    case 'o': case 'p': case 'q': case 'r': case 's': case 't':
    case 'v': case 'w': case 'x': case 'y': case 'z':
    case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G':
    case 'H': case 'I': case 'J': case 'K': case 'M': case 'N': case 'O':
    case 'P': case 'Q': case 'S': case 'T': case 'V': case 'W': case 'X':
    case 'Y': case 'Z':
      lex_name_token (reader, result, fallthrough);
      break;

    case '\'':
    case '"':
      lex_literal (reader, result, buffer->cur - 1);
      break;

    case '/':
      {
        // START is the character after the first slash, so START - 1 is where the comment's text
        // begins.
        const unsigned char *start = buffer->cur;
        unsigned char second = *start;
        if (second == '*')
          {
            if (_cpp_skip_block_comment (reader))
              cpp_error (reader, CPP_DL_ERROR, "unterminated comment");
          }
        else if (second == '/' && !reader->opts.traditional)
          {
            if (!check_line_comment (reader))
              {
                set_type (result, CPP_DIV);
                break;
              }
            if (skip_rest_of_line_comment (reader)
                && reader->opts.warn_nested_comments)
              cpp_warning (reader, CPP_W_COMMENTS, "multi-line comment");
          }
        else
          {
            lex_operator (reader, result, c);
            break;
          }

        if (is_fallthrough_comment (reader, start))
          fallthrough = true;
        // The callback sees the whole text from the opening slash to CUR, whether or not the
        // comment is kept as a token.
        if (reader->cb.comment)
          reader->cb.comment (reader, result->location, start - 1,
                              static_cast<size_t> (buffer->cur - (start - 1)));
        if (!reader->state.keep_comments)
          {
            // A dropped comment counts as white space, and the search for a token goes on in the
            // same slot.
            result->flags |= TF_WHITE_BEFORE;
            goto update_location;
          }
        if (fallthrough)
          result->flags |= TF_FALLTHROUGH_BEFORE;
        make_comment_token (reader, result, start, second);
      }
      break;

    case '<':
      if (reader->state.header_names_ok)
        {
          lex_literal (reader, result, buffer->cur - 1);
          // With no '>' on the line, lex_literal sets CPP_LESS and returns without moving the
          // buffer's CUR. So "<foo" is read again from just after the '<', as an operator and then
          // a name.
          if (result->type != CPP_LESS)
            break;
        }
      lex_operator (reader, result, c);
      break;

    case '!': case '#': case '%': case '&': case '(': case ')': case '*':
    case '+': case ',': case '-': case ':': case ';': case '=': case '>':
    case '?': case '@': case '[': case ']': case '^': case '{': case '|':
    case '}': case '~':
      lex_operator (reader, result, c);
      break;

    default:
      // Backslash, '$', '`' and bytes from 0x80 up are among those that land here.
      lex_stray (reader, result);
      break;
    }

  // The range runs to the token's last byte, on the line it ends on.
  if (result->location >= RESERVED_LOCATION_COUNT && result->type != CPP_EOF)
    {
      // A raw string may have ended in an enclosing buffer.
      buffer = reader->buffer;
      // A token spliced across lines can leave notes behind CUR. They are handled first, so the
      // end column is measured on the line where the token ends.
      if (line_note_due (reader))
        _cpp_process_line_notes (reader, false);
      // CUR is now just past the last byte, as it was just past the first when the start was
      // computed, so the same function gives the last byte's column.
      location_t finish = position_of_cur (reader, buffer);
      result->location = reader->line_table->get_or_create_combined_loc (
        result->location, source_range::from_locations (result->location,
                                                        finish),
        nullptr, 0);
    }
  return result;
}
