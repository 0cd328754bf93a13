// Traditional mode: lines are copied as text into the line buffer while
// macro names are replaced by their replacement text, which is pushed as
// a text context and scanned again.  Directives go to the directive code,
// which lexes the scanned line through an overlay of the current buffer.

#include "diagnostic-core.h"
#include "dorize/builtin-macros.h"
#include "dorize/internal.h"
#include "dorize/macro.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"

#include <cstring>

namespace {

enum scan_state
{
  LS_NONE,
  LS_FUN_OPEN,       // after a function-like macro's name
  LS_FUN_CLOSE,      // inside its arguments
  LS_DEFINED,        // in #if, after "defined"
  LS_DEFINED_CLOSE,  // after "defined ("
  LS_HASH,           // in #if, after '#'
  LS_PREDICATE,      // after '#' and a name
  LS_ANSWER          // inside an assertion's answer
};

// A function-like macro whose arguments are being read.
struct pending_invocation
{
  cpp_hashnode *node;
  _cpp_buff *buff;
  size_t *args;          // offsets in the line buffer: each argument's start
  size_t offset;         // where the name began
  unsigned int paramc;
  unsigned int argc;
  location_t line;
};

bool
is_function_like (const cpp_hashnode *node)
{
  if (node->node_kind == HN_BUILTIN_MACRO)
    return node->payload.builtin_kind >= BT_HAS_ATTRIBUTE
           && node->payload.builtin_kind <= BT_HAS_INCLUDE_NEXT;
  return node->payload.macro && node->payload.macro->function_like;
}

// The end of the current logical line: past the newline the cleaned line
// ends in, for a buffer; the whole text for an overlay.
const unsigned char *
line_limit (const cpp_reader *reader)
{
  const cpp_buffer *buffer = reader->buffer;
  if (reader->overlay_buffer == buffer || !buffer->note_count)
    return buffer->text_end + 1;
  // The note that ends the list stands just after the newline.
  return buffer->notes[buffer->note_count - 1].pos;
}

bool
recursive_macro (cpp_reader *reader, cpp_hashnode *node)
{
  if (!(node->node_flags & HN_DISABLED))
    return false;
  bool recursing = true;
  if (is_function_like (node))
    {
      // Nested invocations of one macro are allowed this deep.
      const unsigned int limit = 21;
      recursing = false;
      unsigned int depth = 0;
      for (const expansion_context *c = reader->current_context; c->prev;
           c = c->prev)
        if (++depth >= limit && macro_of_context (c) == node)
          {
            recursing = true;
            break;
          }
    }
  if (recursing)
    cpp_error (reader, CPP_DL_ERROR,
               "detected recursion whilst expanding macro \"%s\"",
               _cpp_node_name (node));
  return recursing;
}

// The replacement text one logical line may push; past it the line's
// macros stay as text.  A body that invokes a recursive macro twice
// doubles the work at each of the 21 levels the recursion may nest.
const size_t max_line_expansion = size_t (1) << 18;

bool
line_expansion_exhausted (const cpp_reader *reader)
{
  return reader->trad_line_expansion > max_line_expansion;
}

// Pushes LEN bytes at TEXT as NODE's replacement, counted for the line.
void
push_text (cpp_reader *reader, cpp_hashnode *node, const unsigned char *text,
           size_t len)
{
  bool exhausted = line_expansion_exhausted (reader);
  reader->trad_line_expansion += len;
  if (!exhausted && line_expansion_exhausted (reader))
    cpp_error (reader, CPP_DL_ERROR,
               "the expansion of macro \"%s\" is too large",
               _cpp_node_name (node));
  _cpp_push_text_context (reader, node, text, len);
}

void
push_replacement_text (cpp_reader *reader, cpp_hashnode *node)
{
  if (node->node_kind == HN_BUILTIN_MACRO)
    {
      const unsigned char *text = _cpp_builtin_macro_text (reader, node, 0);
      size_t len = strlen (reinterpret_cast<const char *> (text));
      unsigned char *copy = _cpp_unaligned_alloc (reader, len + 1);
      memcpy (copy, text, len);
      copy[len] = '\n';
      push_text (reader, node, copy, len);
      return;
    }
  cpp_macro *macro = node->payload.macro;
  macro->used = 1;
  push_text (reader, node, macro->expansion.text, macro->token_count);
}

// Pushes the replacement of a macro with parameters, each reference
// replaced by its argument from the line buffer.
void
replace_args_and_push (cpp_reader *reader, const pending_invocation &inv)
{
  const cpp_macro *macro = inv.node->payload.macro;
  const unsigned char *line = reader->trad_line_buffer.base;
  auto arg_len = [&] (unsigned int i) {
    return inv.args[i + 1] - 1 - inv.args[i];
  };

  // Every byte of an argument might need a backslash.
  size_t len = 0;
  const unsigned char *p = macro->expansion.text;
  for (;;)
    {
      const text_block *b = reinterpret_cast<const text_block *> (p);
      len += b->text_len;
      if (!b->arg_index)
        break;
      len += 2 * arg_len (b->arg_index - 1u);
      p += text_block_size (b->text_len);
    }

  _cpp_buff *buff = _cpp_get_buff (reader, len + 1);
  unsigned char *out = buff->base;
  bool quoted_context = false;
  p = macro->expansion.text;
  for (;;)
    {
      const text_block *b = reinterpret_cast<const text_block *> (p);
      for (uint32_t i = 0; i < b->text_len; i++)
        {
          if (block_text (b)[i] == '"')
            quoted_context = !quoted_context;
          *out++ = block_text (b)[i];
        }
      if (!b->arg_index)
        break;
      unsigned int arg = b->arg_index - 1u;
      const unsigned char *start = line + inv.args[arg];
      const unsigned char *end = start + arg_len (arg);
      if (!quoted_context)
        {
          memcpy (out, start, static_cast<size_t> (end - start));
          out += end - start;
        }
      else
        {
          // Inside quotes the argument is made part of the string.
          bool own_quote = false;
          for (const unsigned char *s = start; s < end; s++)
            {
              if (*s == '"')
                {
                  if (s == start || s[-1] != '\\')
                    own_quote = !own_quote;
                  *out++ = '\\';
                }
              else if (*s == '\\' && own_quote)
                *out++ = '\\';
              *out++ = *s;
            }
        }
      p += text_block_size (b->text_len);
    }
  *out = '\n';
  push_text (reader, inv.node, buff->base,
             static_cast<size_t> (out - buff->base));
  reader->current_context->token_buffer = buff;
}

// Copies the comment whose '*' is at CUR; the '/' is already out.
const unsigned char *
copy_comment (cpp_reader *reader, const unsigned char *cur, bool in_define)
{
  trad_line &l = reader->trad_line_buffer;
  expansion_context *context = reader->current_context;
  location_t line = reader->line_table->highest_line_start;
  const unsigned char *start = cur;
  bool unterminated;
  if (context->prev)
    {
      const unsigned char *p = cur + 1;
      for (;; p++)
        if (*p == '\n')
          {
            unterminated = true;
            break;
          }
        else if (*p == '*' && p[1] == '/')
          {
            p += 2;
            unterminated = false;
            break;
          }
      cur = p;
    }
  else
    {
      cpp_buffer *buffer = reader->buffer;
      buffer->cur = cur;
      unterminated = _cpp_skip_block_comment (reader);
      cur = buffer->cur;
      // The comment may have taken further lines, whose rest must fit.
      context->last.text = line_limit (reader);
      _cpp_trad_line_room (reader, static_cast<size_t> (context->last.text
                                                        - cur)
                                     + 3);
    }
  if (unterminated)
    cpp_error_with_line (reader, CPP_DL_ERROR, line, 0,
                         "unterminated comment");

  bool keep;
  if (reader->state.directive_mode && !in_define)
    {
      // Keeps the tokens apart when the directive code lexes the line.
      l.cur[-1] = ' ';
      return cur;
    }
  if (reader->state.directive_mode)
    keep = !reader->opts.drop_comments_in_macros;
  else
    keep = !reader->opts.drop_comments;
  if (!keep)
    {
      l.cur--;
      return cur;
    }
  size_t n = static_cast<size_t> (cur - start);
  _cpp_trad_line_room (reader, n + 2
                                 + static_cast<size_t> (context->last.text
                                                        - cur));
  memcpy (l.cur, start, n);
  l.cur += n;
  if (unterminated)
    {
      *l.cur++ = '*';
      *l.cur++ = '/';
    }
  return cur;
}

// Makes sure the line buffer takes the rest of the current context.
void
check_room (cpp_reader *reader, const unsigned char *cur)
{
  const expansion_context *c = reader->current_context;
  _cpp_trad_line_room (reader, static_cast<size_t> (c->last.text - cur) + 3);
}

void
start_invocation (cpp_reader *reader, pending_invocation &inv,
                  cpp_hashnode *node, size_t offset)
{
  if (inv.buff)
    _cpp_release_buff (reader, inv.buff);
  inv.node = node;
  inv.paramc = node->node_kind == HN_BUILTIN_MACRO
                 ? 1
                 : node->payload.macro->parameter_count;
  inv.buff = _cpp_get_buff (reader, (inv.paramc + 1) * sizeof (size_t));
  inv.args = reinterpret_cast<size_t *> (inv.buff->base);
  inv.offset = offset;
  inv.argc = 0;
  inv.line = reader->line_table->highest_line_start;
}

// Runs a built-in function-like macro over its operand in the line buffer;
// false when the count of arguments is wrong.
bool
expand_builtin_invocation (cpp_reader *reader, const pending_invocation &inv,
                           const unsigned char *resume)
{
  trad_line &l = reader->trad_line_buffer;
  cpp_macro record = {};
  record.parameter_count = 1;
  record.function_like = 1;
  if (!_cpp_arguments_ok (reader, &record, inv.node, inv.argc))
    return false;

  // The operand as "(" TEXT ")" newline, scanned with macros expanded.
  size_t arg_len = inv.args[1] - inv.args[0];
  unsigned char *copy = _cpp_unaligned_alloc (reader, arg_len + 2);
  copy[0] = '(';
  memcpy (copy + 1, l.base + inv.args[0], arg_len);
  copy[arg_len + 1] = '\n';
  l.cur = l.base + inv.offset;

  cpp_buffer *buffer = reader->buffer;
  expansion_context *context = reader->current_context;
  const unsigned char *saved_cur = buffer->cur;
  const unsigned char *saved_origin = buffer->line_origin;
  const unsigned char *saved_end = buffer->text_end;
  const unsigned char *saved_pending = buffer->pending_line;
  bool saved_wants = buffer->wants_line;
  cpp_buffer *saved_overlay = reader->overlay_buffer;
  unsigned char saved_mode = reader->state.directive_mode;
  expansion_context *saved_prev = context->prev;
  context->first.text = resume;

  buffer->cur = buffer->line_origin = copy;
  buffer->text_end = copy + arg_len + 1;
  buffer->wants_line = false;
  reader->overlay_buffer = buffer;
  reader->state.directive_mode = 1;
  context->prev = nullptr;
  const unsigned char *context_first = context->first.text;
  const unsigned char *context_last = context->last.text;
  _cpp_scan_out_logical_line (reader, nullptr, true);

  // The expanded operand, read as tokens.
  if (l.limit - l.cur < 4)
    _cpp_trad_line_room (reader, 4);
  *l.cur = '\n';
  unsigned char *expanded = l.base + inv.offset;
  buffer->cur = buffer->line_origin = expanded;
  buffer->text_end = l.cur;
  // So the lexer does not take the operand's newline for another line.
  buffer->pending_line = l.cur + 1;
  context->first.text = expanded;
  context->last.text = l.cur;
  reader->state.expansion_blockers++;
  const unsigned char *text = _cpp_builtin_macro_text (reader, inv.node, 0);
  reader->state.expansion_blockers--;

  context->prev = saved_prev;
  context->first.text = context_first;
  context->last.text = context_last;
  buffer->cur = saved_cur;
  buffer->line_origin = saved_origin;
  buffer->text_end = saved_end;
  buffer->pending_line = saved_pending;
  buffer->wants_line = saved_wants;
  reader->overlay_buffer = saved_overlay;
  reader->state.directive_mode = saved_mode;
  l.cur = l.base + inv.offset;

  size_t len = strlen (reinterpret_cast<const char *> (text));
  unsigned char *result = _cpp_unaligned_alloc (reader, len + 1);
  memcpy (result, text, len);
  result[len] = '\n';
  push_text (reader, inv.node, result, len);
  return true;
}

} // namespace

void
_cpp_trad_line_room (cpp_reader *reader, size_t needed)
{
  trad_line &l = reader->trad_line_buffer;
  if (static_cast<size_t> (l.limit - l.cur) >= needed)
    return;
  size_t used = static_cast<size_t> (l.cur - l.base);
  size_t size = (used + needed) * 3 / 2;
  l.base = static_cast<unsigned char *> (xrealloc (l.base, size));
  l.cur = l.base + used;
  l.limit = l.base + size;
}

cpp_hashnode *
_cpp_trad_lex_identifier (cpp_reader *reader, const unsigned char *text)
{
  const unsigned char *end = text + 1;
  while (ISIDNUM (*end))
    end++;
  size_t len = static_cast<size_t> (end - text);
  trad_line &l = reader->trad_line_buffer;
  memcpy (l.cur, text, len);
  l.cur += len;
  reader->current_context->first.text = end;
  return cpp_lookup (reader, text, static_cast<unsigned int> (len));
}

const unsigned char *
_cpp_trad_skip_whitespace (cpp_reader *reader, const unsigned char *text,
                           bool skip_comments)
{
  trad_line &l = reader->trad_line_buffer;
  for (;;)
    {
      unsigned char c = *text;
      if (c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\0')
        {
          *l.cur++ = c;
          text++;
        }
      else if (skip_comments && c == '/' && text[1] == '*')
        {
          *l.cur++ = '/';
          text = copy_comment (reader, text + 1, false);
        }
      else
        return text;
    }
}

void
_cpp_overlay_buffer (cpp_reader *reader, const unsigned char *text,
                     size_t len)
{
  cpp_buffer *buffer = reader->buffer;
  reader->overlay_buffer = buffer;
  reader->saved_cur = buffer->cur;
  reader->saved_text_end = buffer->text_end;
  reader->saved_line_origin = buffer->pending_line;
  buffer->wants_line = false;
  buffer->cur = buffer->line_origin = text;
  buffer->text_end = text + len;
  // So the lexer does not take the overlay's newline for another line.
  buffer->pending_line = buffer->text_end + 1;
}

void
_cpp_remove_overlay (cpp_reader *reader)
{
  cpp_buffer *buffer = reader->overlay_buffer;
  buffer->cur = reader->saved_cur;
  buffer->text_end = reader->saved_text_end;
  buffer->line_origin = buffer->pending_line = reader->saved_line_origin;
  buffer->wants_line = true;
  reader->overlay_buffer = nullptr;
  reader->overlay_location = 0;
}

bool
_cpp_read_logical_line_trad (cpp_reader *reader)
{
  for (;;)
    {
      if (!reader->buffer)
        return false;
      if (reader->buffer->wants_line && !_cpp_get_fresh_line (reader))
        {
          _cpp_pop_buffer (reader);
          return false;
        }
      if (_cpp_scan_out_logical_line (reader, nullptr, false)
          && !reader->state.skipping_group)
        return true;
    }
}

bool
_cpp_scan_out_logical_line (cpp_reader *reader, cpp_macro *macro,
                            bool builtin_macro_arg)
{
  trad_line &l = reader->trad_line_buffer;
  cpp_buffer *buffer = reader->buffer;
  lexer_flags &state = reader->state;
  const cpp_reader_options &o = reader->opts;
  bool result = true;
  bool header_ok = state.header_names_ok;
  unsigned char quote = 0;
  scan_state lex_state = LS_NONE;
  unsigned int paren_depth = 0;
  pending_invocation inv = {};

  expansion_context *context = reader->current_context;
  context->first.text = buffer->cur;
  context->last.text = line_limit (reader);
  if (!builtin_macro_arg)
    {
      l.cur = l.base;
      l.first_line = reader->line_table->highest_line_start;
      reader->trad_line_expansion = 0;
    }
  const unsigned char *start_of_input_line = buffer->cur;
  const unsigned char *cur;
  unsigned char *out;

new_context:
  context = reader->current_context;
  cur = context->first.text;
  check_room (reader, cur);
  out = l.cur;

  for (;;)
    {
      if (!context->prev && !builtin_macro_arg && !reader->overlay_buffer
          && buffer->note_count && cur >= buffer->notes[buffer->next_note].pos)
        {
          buffer->cur = cur;
          _cpp_process_line_notes (reader, false);
        }
      unsigned char c = *cur++;
      *out++ = c;

      switch (c)
        {
        case ' ':
        case '\t':
        case '\f':
        case '\v':
        case '\0':
          continue;

        case '\n':
          out--;
          if (context->prev)
            {
              l.cur = out;
              _cpp_pop_context (reader);
              goto new_context;
            }
          buffer->cur = cur;
          if (builtin_macro_arg)
            goto done;
          buffer->wants_line = true;
          _cpp_increment_line (reader, 0);
          if ((lex_state == LS_FUN_OPEN || lex_state == LS_FUN_CLOSE)
              && !state.directive_mode && _cpp_get_fresh_line (reader))
            {
              buffer = reader->buffer;
              *out++ = lex_state == LS_FUN_CLOSE ? ' ' : '\n';
              l.cur = out;
              context->first.text = start_of_input_line = buffer->cur;
              context->last.text = line_limit (reader);
              goto new_context;
            }
          goto done;

        case '<':
          if (header_ok && !quote)
            quote = '>';
          break;
        case '>':
          if (c == quote)
            quote = 0;
          break;

        case '"':
        case '\'':
          if (c == quote)
            quote = 0;
          else if (!quote)
            quote = c;
          break;

        case '\\':
          if (*cur == '\\' || *cur == '"' || *cur == '\'')
            *out++ = *cur++;
          break;

        case '/':
          if (!quote && *cur == '*')
            {
              l.cur = out;
              context->first.text = cur;
              cur = copy_comment (reader, cur, macro != nullptr);
              out = l.cur;
              continue;
            }
          break;

        case '_':
        case 'a': case 'b': case 'c': case 'd': case 'e': case 'f':
        case 'g': case 'h': case 'i': case 'j': case 'k': case 'l':
        case 'm': case 'n': case 'o': case 'p': case 'q': case 'r':
        case 's': case 't': case 'u': case 'v': case 'w': case 'x':
        case 'y': case 'z':
        case 'A': case 'B': case 'C': case 'D': case 'E': case 'F':
        case 'G': case 'H': case 'I': case 'J': case 'K': case 'L':
        case 'M': case 'N': case 'O': case 'P': case 'Q': case 'R':
        case 'S': case 'T': case 'U': case 'V': case 'W': case 'X':
        case 'Y': case 'Z':
          if (!state.skipping_group && (!quote || macro))
            {
              out--;
              l.cur = out;
              size_t name_offset = static_cast<size_t> (out - l.base);
              cpp_hashnode *node = _cpp_trad_lex_identifier (reader, cur - 1);
              out = l.cur;
              cur = context->first.text;

              if ((node->node_kind == HN_USER_MACRO
                   || node->node_kind == HN_BUILTIN_MACRO)
                  && (lex_state == LS_NONE || lex_state == LS_FUN_OPEN)
                  && !state.expansion_blockers
                  && !line_expansion_exhausted (reader))
                {
                  reader->include_guard_valid = false;
                  if (is_function_like (node))
                    {
                      start_invocation (reader, inv, node, name_offset);
                      lex_state = LS_FUN_OPEN;
                      continue;
                    }
                  if (!recursive_macro (reader, node))
                    {
                      l.cur = l.base + name_offset;
                      context->first.text = cur;
                      push_replacement_text (reader, node);
                      lex_state = LS_NONE;
                      goto new_context;
                    }
                }
              else if (macro && node->node_kind == HN_MACRO_ARG)
                {
                  // The text before the parameter is a block of its own.
                  l.cur = l.base + name_offset;
                  save_replacement_text (reader, macro,
                                         node->payload.parameter_number);
                  out = l.cur;
                  context->first.text = cur;
                  check_room (reader, cur);
                  out = l.cur;
                  lex_state = LS_NONE;
                  continue;
                }
              else if (lex_state == LS_HASH)
                {
                  lex_state = LS_PREDICATE;
                  continue;
                }
              else if (state.reading_if_expression
                       && node == reader->defined_node)
                {
                  lex_state = LS_DEFINED;
                  continue;
                }
            }
          break;

        case '(':
          if (!quote)
            {
              paren_depth++;
              if (lex_state == LS_FUN_OPEN)
                {
                  if (recursive_macro (reader, inv.node))
                    lex_state = LS_NONE;
                  else
                    {
                      lex_state = LS_FUN_CLOSE;
                      paren_depth = 1;
                      out = l.base + inv.offset;
                      inv.args[0] = inv.offset;
                    }
                }
              else if (lex_state == LS_PREDICATE)
                lex_state = LS_ANSWER;
              else if (lex_state == LS_DEFINED)
                lex_state = LS_DEFINED_CLOSE;
            }
          break;

        case ',':
          if (!quote && paren_depth == 1 && lex_state == LS_FUN_CLOSE)
            {
              inv.argc++;
              if (inv.argc <= inv.paramc)
                inv.args[inv.argc] = static_cast<size_t> (out - l.base);
            }
          break;

        case ')':
          if (!quote)
            {
              if (paren_depth)
                paren_depth--;
              if (lex_state == LS_FUN_CLOSE && paren_depth == 0)
                {
                  inv.argc++;
                  if (inv.argc <= inv.paramc)
                    inv.args[inv.argc] = static_cast<size_t> (out - l.base);
                  lex_state = LS_NONE;
                  l.cur = out;
                  if (inv.node->node_kind == HN_BUILTIN_MACRO)
                    {
                      if (expand_builtin_invocation (reader, inv, cur))
                        goto new_context;
                      out = l.cur;
                      break;
                    }
                  cpp_macro *m = inv.node->payload.macro;
                  m->used = 1;
                  unsigned int argc = inv.argc;
                  // Only the ')' came after the '('.
                  if (argc == 1 && m->parameter_count == 0
                      && static_cast<size_t> (out - l.base)
                           == inv.args[0] + 1)
                    argc = 0;
                  if (_cpp_arguments_ok (reader, m, inv.node, argc))
                    {
                      context->first.text = cur;
                      if (m->parameter_count)
                        replace_args_and_push (reader, inv);
                      else
                        push_replacement_text (reader, inv.node);
                      l.cur = l.base + inv.offset;
                      goto new_context;
                    }
                }
              else if (lex_state == LS_ANSWER
                       || lex_state == LS_DEFINED_CLOSE)
                lex_state = LS_NONE;
            }
          break;

        case '#':
          if (cur - 1 == start_of_input_line && !context->prev
              && !state.directive_mode)
            {
              l.cur = out;
              const unsigned char *p = _cpp_trad_skip_whitespace (reader,
                                                                  cur, true);
              out = l.cur;
              if (*p == '\n')
                {
                  // The null directive.
                  buffer->cur = p + 1;
                  buffer->wants_line = true;
                  _cpp_increment_line (reader, 0);
                  result = false;
                  goto done;
                }
              // In assembler only a known directive is one.
              bool run = o.lang != LANG_ASM;
              bool dollars = o.dollars_in_identifiers;
              if (!run && (ISIDST (*p) || (*p == '$' && dollars)))
                {
                  const unsigned char *e = p + 1;
                  while (ISIDNUM (*e) || (*e == '$' && dollars))
                    e++;
                  const cpp_hashnode *n = cpp_lookup (
                    reader, p, static_cast<unsigned int> (e - p));
                  run = n->names_directive;
                }
              if (run)
                {
                  buffer->cur = p;
                  l.cur = out;
                  _cpp_handle_directive (reader, false);
                  result = false;
                  goto done;
                }
              cur = p;
              context->first.text = cur;
            }
          if (state.reading_if_expression)
            {
              lex_state = LS_HASH;
              continue;
            }
          break;

        default:
          break;
        }

      // Any byte but white space ends what only white space may continue.
      header_ok = false;
      if (!state.directive_mode)
        reader->include_guard_valid = false;
      if (lex_state == LS_FUN_OPEN || lex_state == LS_HASH
          || lex_state == LS_PREDICATE || lex_state == LS_DEFINED)
        lex_state = LS_NONE;
    }

done:
  if (result)
    l.cur = out;
  if (inv.buff)
    _cpp_release_buff (reader, inv.buff);
  if (lex_state == LS_FUN_CLOSE)
    cpp_error_with_line (reader, CPP_DL_ERROR, inv.line, 0,
                         "unterminated argument list invoking macro \"%s\"",
                         _cpp_node_name (inv.node));
  return result;
}
