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

#include <cstdint>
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
  // Every test of a feature collects its parenthesised operand from the
  // line first, so its reading never leaves that text.
  if (node->node_kind == HN_BUILTIN_MACRO)
    return node->payload.builtin_kind >= BT_HAS_ATTRIBUTE
           && node->payload.builtin_kind <= BT_HAS_EXTENSION;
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

// Lists MACRO among those whose reports the next line clears, before it
// is first marked.
static void
note_reported (trad_line_bound &b, cpp_macro *macro)
{
  if (macro->recursion_reported || macro->count_reported)
    return;
  if (b.reported_count == b.reported_alloc)
    {
      b.reported_alloc = b.reported_alloc * 2 + 8;
      b.reported = static_cast<cpp_macro **> (
        xrealloc (b.reported, b.reported_alloc * sizeof (cpp_macro *)));
    }
  b.reported[b.reported_count++] = macro;
}

// The recursion error, given once in a logical line for each macro: a
// body that invokes its macro twice meets the nesting limit at every leaf
// of the tree it unfolds.
void
report_recursion (cpp_reader *reader, cpp_hashnode *node)
{
  trad_line_bound &b = reader->trad_bound;
  cpp_macro *macro
    = node->node_kind == HN_USER_MACRO ? node->payload.macro : nullptr;
  if (macro)
    {
      if (macro->recursion_reported)
        return;
      note_reported (b, macro);
      macro->recursion_reported = 1;
    }
  cpp_error (reader, CPP_DL_ERROR,
             "detected recursion whilst expanding macro \"%s\"",
             _cpp_node_name (node));
}

// The depth of NODE's outermost context that the recursion check sees, or
// anything up to the stack's base when it sees none: a user macro's record
// holds it, the reader one for each kind of built-in.
unsigned int &
outermost_depth (cpp_reader *reader, const cpp_hashnode *node)
{
  if (node->node_kind == HN_BUILTIN_MACRO)
    return reader->trad_bound.builtin_outermost[node->payload.builtin_kind];
  return node->payload.macro->outermost_depth;
}

// Pushes LEN bytes of TEXT, which end in a newline, as a context of NODE.
void
push_text (cpp_reader *reader, cpp_hashnode *node, const unsigned char *text,
           size_t len)
{
  _cpp_push_text_context (reader, node, text, len);
  expansion_context *context = reader->current_context;
  unsigned int &outermost = outermost_depth (reader, node);
  context->outer_before = outermost;
  if (outermost <= reader->trad_bound.stack_base)
    outermost = context->depth;
}

// Pops the current context, its text read.
void
pop_text (cpp_reader *reader)
{
  expansion_context *context = reader->current_context;
  unsigned int &outermost = outermost_depth (reader, context->macro);
  if (outermost == context->depth)
    outermost = context->outer_before;
  _cpp_pop_context (reader);
}

bool
recursive_macro (cpp_reader *reader, cpp_hashnode *node)
{
  if (!(node->node_flags & HN_DISABLED))
    return false;
  bool recursing = true;
  if (is_function_like (node))
    {
      // Nested invocations of one macro are allowed this deep: a context
      // of it met at depth 21 or more, the current one being at 1, is
      // recursion.  Its outermost one is met deepest.
      const unsigned int limit = 21;
      unsigned int outermost = outermost_depth (reader, node);
      unsigned int depth = reader->current_context->depth;
      recursing = outermost > reader->trad_bound.stack_base
                  && depth - outermost + 1 >= limit;
    }
  if (recursing)
    report_recursion (reader, node);
  return recursing;
}

// One logical line may push this many bytes of replacement text for each
// byte of its own text and of the definitions made so far, which is all
// it can copy from, and this many whatever they hold: a body that invokes
// a recursive macro twice doubles the work at each of the 21 levels the
// recursion may nest, and one that names its parameter K times makes K
// copies of the argument.  A table is pushed whole; a chain of doubling
// macros pushes about as many times as the words it gives out.
const size_t line_expansion_ratio = 32;
const size_t min_line_expansion = size_t (1) << 24;

// What a push costs beside its text, for its context and the scan that
// starts there: the number of tiny pushes is bounded too.
const size_t push_overhead = 48;

// Counts LEN bytes of replacement text that NODE is about to push, before
// any of it is built; past the line's budget the push is refused, with
// one error in the line.
bool
may_push (cpp_reader *reader, cpp_hashnode *node, uint64_t len)
{
  trad_line_bound &b = reader->trad_bound;
  uint64_t source = uint64_t (b.input) + b.definitions;
  uint64_t budget = b.least_budget ? b.least_budget : min_line_expansion;
  if (source > budget / line_expansion_ratio)
    budget = source > UINT64_MAX / line_expansion_ratio
               ? UINT64_MAX
               : source * line_expansion_ratio;
  // What one buffer may hold, with room to spare for its newline.
  if (budget > SIZE_MAX / 2)
    budget = SIZE_MAX / 2;
  uint64_t cost = len + push_overhead;
  if (b.expansion <= budget && cost <= budget - b.expansion)
    {
      b.expansion += static_cast<size_t> (cost);
      return true;
    }
  if (!b.refused)
    cpp_error (reader, CPP_DL_ERROR,
               "the expansion of macro \"%s\" is too large",
               _cpp_node_name (node));
  b.refused = true;
  return false;
}

// Whether a diagnostic of LEVEL repeats what the levels SHOWN have shown
// the client: after an error everything but fatal and internal errors
// does; before it, a warning of a level shown, as a client may make one
// level of warning an error and not another.
bool
already_shown (unsigned char shown, cpp_diagnostic_level level)
{
  if (level > CPP_DL_ERROR)
    return false;
  return (shown & (1u << CPP_DL_ERROR)) || (shown & (1u << level));
}

// A check that a bomb would repeat a million times in one line gives
// only what its kind has not yet shown the client in the line: a warning
// the client hid, or an error after warnings alone, still reaches it.
bool
report_once_a_line (cpp_reader *reader, cpp_diagnostic_level level,
                    cpp_warning_reason reason, rich_location *richloc,
                    const char *msg, va_list *ap)
{
  trad_line_bound &b = reader->trad_bound;
  if (level != CPP_DL_NOTE)
    b.check_dropped = already_shown (b.check_before, level);
  if (b.check_dropped)
    return false;
  bool shown = b.client_diagnostic (reader, level, reason, richloc, msg, ap);
  if (shown && level <= CPP_DL_ERROR)
    b.check_shown |= static_cast<unsigned char> (1u << level);
  return shown;
}

// FN's result, its diagnostics dropped where the levels BEFORE have been
// shown; *SHOWN takes the levels it showed.
template <typename F>
auto
silent_unless (cpp_reader *reader, unsigned char before, unsigned char *shown,
               F fn)
{
  auto client = reader->cb.diagnostic;
  *shown = 0;
  if (!client || client == report_once_a_line)
    return fn ();
  trad_line_bound &b = reader->trad_bound;
  b.client_diagnostic = client;
  b.check_before = before;
  b.check_shown = 0;
  b.check_dropped = false;
  reader->cb.diagnostic = report_once_a_line;
  auto result = fn ();
  reader->cb.diagnostic = client;
  *shown = b.check_shown;
  return result;
}

// FN's result, FN checking or reading a use of the built-in NODE: each
// kind's diagnostics come once a line, as far as the client showed them.
template <typename F>
auto
once_a_line (cpp_reader *reader, const cpp_hashnode *node, F fn)
{
  unsigned char &kind_shown
    = reader->trad_bound.builtin_shown[node->payload.builtin_kind];
  unsigned char shown;
  auto result = silent_unless (reader, kind_shown, &shown, fn);
  kind_shown |= shown;
  return result;
}

// What the making of a built-in's text leaves: the tokens read from its
// operand, that operand's end among them, and what was allocated.
struct builtin_scratch
{
  tokenrun *run;
  cpp_token *slot;
  unsigned int lookaheads;
  unaligned_mark texts;
};

builtin_scratch
mark_scratch (const cpp_reader *reader)
{
  return { reader->current_run, reader->next_token_slot,
           reader->pending_lookaheads, _cpp_unaligned_mark (reader) };
}

// The text of the built-in NODE; a function-like one reads its operand
// from the current buffer.
const unsigned char *
builtin_text (cpp_reader *reader, cpp_hashnode *node)
{
  return once_a_line (
    reader, node, [&] { return _cpp_builtin_macro_text (reader, node, 0); });
}

// Pushes TEXT, what the built-in NODE gave, with a newline to end it, in a
// buffer that goes with its context; what making TEXT left since SCRATCH
// was marked is given back.  Its length is counted in the line's budget.
void
push_builtin_text (cpp_reader *reader, cpp_hashnode *node,
                   const unsigned char *text, const builtin_scratch &scratch)
{
  size_t len = strlen (reinterpret_cast<const char *> (text));
  reader->trad_bound.expansion += len;
  _cpp_buff *buff = _cpp_get_buff (reader, len + 1);
  memcpy (buff->base, text, len);
  buff->base[len] = '\n';
  if (!scratch.lookaheads)
    {
      reader->current_run = scratch.run;
      reader->next_token_slot = scratch.slot;
      reader->pending_lookaheads = 0;
    }
  if (!_cpp_builtin_text_kept (reader, node))
    _cpp_unaligned_release (reader, scratch.texts);
  push_text (reader, node, buff->base, len);
  reader->current_context->token_buffer = buff;
}

// Pushes the replacement of an object-like macro or one without
// parameters; false, and nothing pushed, when the line's budget is spent.
bool
push_replacement_text (cpp_reader *reader, cpp_hashnode *node)
{
  if (node->node_kind == HN_BUILTIN_MACRO)
    {
      // A built-in's text is short; only a spent budget refuses it.
      if (!may_push (reader, node, 0))
        return false;
      builtin_scratch scratch = mark_scratch (reader);
      push_builtin_text (reader, node, builtin_text (reader, node), scratch);
      return true;
    }
  cpp_macro *macro = node->payload.macro;
  if (!may_push (reader, node, macro->token_count))
    return false;
  macro->used = 1;
  push_text (reader, node, macro->expansion.text, macro->token_count);
  return true;
}

// Pushes the replacement of a macro with parameters, each reference
// replaced by its argument from the line buffer; false, and nothing built,
// when the line's budget cannot take it.
bool
replace_args_and_push (cpp_reader *reader, const pending_invocation &inv)
{
  const cpp_macro *macro = inv.node->payload.macro;
  const unsigned char *line = reader->trad_line_buffer.base;
  auto arg_len = [&] (unsigned int i) {
    return inv.args[i + 1] - 1 - inv.args[i];
  };

  // Inside quotes every byte of an argument might need a backslash.
  uint64_t len = 0;
  bool quoted = false;
  const unsigned char *p = macro->expansion.text;
  for (;;)
    {
      const text_block *b = reinterpret_cast<const text_block *> (p);
      len += b->text_len;
      for (uint32_t i = 0; i < b->text_len; i++)
        if (block_text (b)[i] == '"')
          quoted = !quoted;
      if (!b->arg_index)
        break;
      len += (quoted ? 2u : 1u) * uint64_t (arg_len (b->arg_index - 1u));
      p += text_block_size (b->text_len);
    }
  if (!may_push (reader, inv.node, len))
    return false;

  _cpp_buff *buff = _cpp_get_buff (reader, static_cast<size_t> (len) + 1);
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
  return true;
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
      // The comment may have taken further lines, whose rest must fit and
      // is the line's own text.
      const unsigned char *last = context->last.text;
      context->last.text = line_limit (reader);
      if (context->last.text != last)
        reader->trad_bound.input += static_cast<size_t> (context->last.text
                                                         - cur);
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

// Built-in operands whose macros expand into further built-ins are
// scanned within one another this deep.
const unsigned int max_operand_depth = 32;

// Runs a built-in function-like macro over its operand in the line buffer.
void
expand_builtin_invocation (cpp_reader *reader, const pending_invocation &inv,
                           const unsigned char *resume)
{
  trad_line &l = reader->trad_line_buffer;
  // The operand as "(" TEXT ")" newline, scanned with macros expanded.
  size_t arg_len = inv.args[1] - inv.args[0];
  _cpp_buff *copy_buff = _cpp_get_buff (reader, arg_len + 2);
  unsigned char *copy = copy_buff->base;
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
  location_t saved_directive_location = reader->directive_location;
  expansion_context *saved_prev = context->prev;
  context->first.text = resume;

  buffer->cur = buffer->line_origin = copy;
  buffer->text_end = copy + arg_len + 1;
  buffer->wants_line = false;
  reader->overlay_buffer = buffer;
  reader->state.directive_mode = 1;
  // What the operand's reading reports is on this line, not on the last
  // directive's.
  if (!saved_mode)
    reader->directive_location = reader->line_table->highest_line_start;
  context->prev = nullptr;
  trad_line_bound &b = reader->trad_bound;
  unsigned int saved_base = b.stack_base;
  b.stack_base = context->depth;
  const unsigned char *context_first = context->first.text;
  const unsigned char *context_last = context->last.text;
  b.operand_depth++;
  _cpp_scan_out_logical_line (reader, nullptr, true);
  b.operand_depth--;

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
  builtin_scratch scratch = mark_scratch (reader);
  reader->state.expansion_blockers++;
  const unsigned char *text = builtin_text (reader, inv.node);
  reader->state.expansion_blockers--;

  context->prev = saved_prev;
  b.stack_base = saved_base;
  context->first.text = context_first;
  context->last.text = context_last;
  buffer->cur = saved_cur;
  buffer->line_origin = saved_origin;
  buffer->text_end = saved_end;
  buffer->pending_line = saved_pending;
  buffer->wants_line = saved_wants;
  reader->overlay_buffer = saved_overlay;
  reader->state.directive_mode = saved_mode;
  reader->directive_location = saved_directive_location;
  l.cur = l.base + inv.offset;
  _cpp_release_buff (reader, copy_buff);

  push_builtin_text (reader, inv.node, text, scratch);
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
      // What the last line's directive or built-ins lexed is done with,
      // the end of their text too.
      if (!reader->token_keep_count)
        {
          reader->pending_lookaheads = 0;
          reader->current_run = &reader->first_run;
          reader->next_token_slot = reader->first_run.base;
        }
      if (_cpp_scan_out_logical_line (reader, nullptr, false)
          && !reader->state.skipping_group)
        return true;
    }
}

namespace {

// What scanning one byte of the logical line leads to.
enum scan_action
{
  SCAN_NEXT,        // on to the next byte, which ends any white-space state
  SCAN_CONTINUE,    // on to the next byte, the state as it is
  SCAN_NEW_CONTEXT, // the context changed: read from its text
  SCAN_DONE         // the logical line is complete
};

// One logical line being scanned out into the line buffer: where reading
// and writing stand, and the state that carries from byte to byte.
struct line_scan
{
  cpp_reader *reader;
  trad_line &l;
  cpp_buffer *buffer;
  lexer_flags &state;
  // The definition whose replacement text is being saved, if any.
  cpp_macro *macro;
  bool builtin_macro_arg;
  // False for a line that was a directive.
  bool result = true;
  bool header_ok;
  unsigned char quote = 0;
  scan_state lex_state = LS_NONE;
  unsigned int paren_depth = 0;
  pending_invocation inv = {};
  // Where the output broke after a function-like name whose '(' is looked
  // for on later lines.
  size_t open_break = SIZE_MAX;
  expansion_context *context = nullptr;
  const unsigned char *start_of_input_line = nullptr;
  const unsigned char *cur = nullptr;
  unsigned char *out = nullptr;

  line_scan (cpp_reader *r, cpp_macro *m, bool arg)
    : reader (r), l (r->trad_line_buffer), buffer (r->buffer),
      state (r->state), macro (m), builtin_macro_arg (arg),
      header_ok (r->state.header_names_ok)
  {
  }
};

} // namespace

// The largest buffer of an expansion kept for the next.
const size_t reused_buff_size = size_t (1) << 16;

// Reading goes on in the current context's text.
static void
enter_context (line_scan &s)
{
  s.context = s.reader->current_context;
  s.cur = s.context->first.text;
  check_room (s.reader, s.cur);
  s.out = s.l.cur;
}

// The end of a context's text or of an input line: a macro's text gives
// way to the one that invoked it, and an invocation open at the end of an
// input line goes on to the next.
static scan_action
scan_newline (line_scan &s)
{
  cpp_reader *reader = s.reader;
  s.out--;
  if (s.context->prev)
    {
      s.l.cur = s.out;
      // A small buffer of an expansion with arguments serves the next
      // one, as a line may make millions of them; a large one is freed.
      _cpp_buff *buff = s.context->token_buffer;
      if (buff && !buff->next
          && static_cast<size_t> (buff->limit - buff->base) <= reused_buff_size)
        {
          s.context->token_buffer = nullptr;
          _cpp_release_buff (reader, buff);
        }
      pop_text (reader);
      return SCAN_NEW_CONTEXT;
    }
  s.buffer->cur = s.cur;
  if (s.builtin_macro_arg)
    return SCAN_DONE;
  s.buffer->wants_line = true;
  _cpp_increment_line (reader, 0);
  if ((s.lex_state == LS_FUN_OPEN || s.lex_state == LS_FUN_CLOSE)
      && !s.state.directive_mode && _cpp_get_fresh_line (reader))
    {
      s.buffer = reader->buffer;
      if (s.lex_state == LS_FUN_OPEN && s.open_break == SIZE_MAX)
        s.open_break = static_cast<size_t> (s.out - s.l.base);
      *s.out++ = s.lex_state == LS_FUN_CLOSE ? ' ' : '\n';
      s.l.cur = s.out;
      s.context->first.text = s.start_of_input_line = s.buffer->cur;
      s.context->last.text = line_limit (reader);
      reader->trad_bound.input
        += static_cast<size_t> (s.context->last.text - s.buffer->cur);
      return SCAN_NEW_CONTEXT;
    }
  return SCAN_DONE;
}

// An identifier: a macro to expand or whose invocation opens, a
// parameter of the definition being saved, or a word that an assertion
// or defined in #if is waiting for.
static scan_action
scan_identifier (line_scan &s)
{
  cpp_reader *reader = s.reader;
  if (s.state.skipping_group || (s.quote && !s.macro))
    return SCAN_NEXT;
  s.out--;
  s.l.cur = s.out;
  size_t name_offset = static_cast<size_t> (s.out - s.l.base);
  cpp_hashnode *node = _cpp_trad_lex_identifier (reader, s.cur - 1);
  s.out = s.l.cur;
  s.cur = s.context->first.text;

  if ((node->node_kind == HN_USER_MACRO || node->node_kind == HN_BUILTIN_MACRO)
      && (s.lex_state == LS_NONE || s.lex_state == LS_FUN_OPEN)
      && !s.state.expansion_blockers)
    {
      reader->include_guard_valid = false;
      if (is_function_like (node))
        {
          start_invocation (reader, s.inv, node, name_offset);
          s.open_break = SIZE_MAX;
          s.lex_state = LS_FUN_OPEN;
          return SCAN_CONTINUE;
        }
      if (!recursive_macro (reader, node)
          && push_replacement_text (reader, node))
        {
          s.l.cur = s.l.base + name_offset;
          s.context->first.text = s.cur;
          s.lex_state = LS_NONE;
          return SCAN_NEW_CONTEXT;
        }
    }
  else if (s.macro && node->node_kind == HN_MACRO_ARG)
    {
      // The text before the parameter is a block of its own.
      s.l.cur = s.l.base + name_offset;
      save_replacement_text (reader, s.macro, node->payload.parameter_number);
      s.context->first.text = s.cur;
      check_room (reader, s.cur);
      s.out = s.l.cur;
      s.lex_state = LS_NONE;
      return SCAN_CONTINUE;
    }
  else if (s.lex_state == LS_HASH)
    {
      s.lex_state = LS_PREDICATE;
      return SCAN_CONTINUE;
    }
  else if (s.state.reading_if_expression && node == reader->defined_node)
    {
      s.lex_state = LS_DEFINED;
      return SCAN_CONTINUE;
    }
  return SCAN_NEXT;
}

// An opening parenthesis: a function-like macro's arguments begin, or an
// assertion's answer, or the operand of defined.
static void
scan_open_paren (line_scan &s)
{
  if (s.quote)
    return;
  s.paren_depth++;
  if (s.lex_state == LS_FUN_OPEN)
    {
      if (recursive_macro (s.reader, s.inv.node))
        s.lex_state = LS_NONE;
      else
        {
          // The name and the '(' stay in the output until the invocation
          // is expanded, so one that is not stays as text.
          s.lex_state = LS_FUN_CLOSE;
          s.paren_depth = 1;
          s.inv.args[0] = static_cast<size_t> (s.out - s.l.base);
        }
    }
  else if (s.lex_state == LS_PREDICATE)
    s.lex_state = LS_ANSWER;
  else if (s.lex_state == LS_DEFINED)
    s.lex_state = LS_DEFINED_CLOSE;
}

// The end of an argument of the invocation being collected.
static void
end_argument (line_scan &s)
{
  s.inv.argc++;
  if (s.inv.argc <= s.inv.paramc)
    s.inv.args[s.inv.argc] = static_cast<size_t> (s.out - s.l.base);
}

// An invocation with the wrong arguments, or one left unterminated, keeps
// the text of its arguments but not the name and the '('.
static void
drop_name_and_paren (line_scan &s)
{
  unsigned char *name = s.l.base + s.inv.offset;
  unsigned char *args = s.l.base + s.inv.args[0];
  memmove (name, args, static_cast<size_t> (s.out - args));
  s.out -= args - name;
  s.l.cur = s.out;
}

// The invocation's arguments are complete: its expansion is pushed when
// they suit the macro and the line's budget takes it; else it stays as
// text.
static scan_action
expand_invocation (line_scan &s)
{
  cpp_reader *reader = s.reader;
  pending_invocation &inv = s.inv;
  end_argument (s);
  s.lex_state = LS_NONE;
  s.l.cur = s.out;
  if (inv.node->node_kind == HN_BUILTIN_MACRO)
    {
      cpp_macro record = {};
      record.parameter_count = 1;
      record.function_like = 1;
      if (!once_a_line (reader, inv.node, [&] {
            return _cpp_arguments_ok (reader, &record, inv.node, inv.argc);
          }))
        {
          drop_name_and_paren (s);
          return SCAN_NEXT;
        }
      trad_line_bound &b = reader->trad_bound;
      if (b.operand_depth >= max_operand_depth)
        {
          if (!b.operand_nesting_reported)
            cpp_error (reader, CPP_DL_ERROR,
                       "detected recursion whilst expanding macro \"%s\"",
                       _cpp_node_name (inv.node));
          b.operand_nesting_reported = true;
          return SCAN_NEXT;
        }
      // Its result is a push like any other, refused before the operand
      // is read.
      if (!may_push (reader, inv.node, 0))
        return SCAN_NEXT;
      expand_builtin_invocation (reader, inv, s.cur);
      return SCAN_NEW_CONTEXT;
    }
  cpp_macro *m = inv.node->payload.macro;
  m->used = 1;
  unsigned int argc = inv.argc;
  // Only the ')' came after the '('.
  if (argc == 1 && m->parameter_count == 0
      && static_cast<size_t> (s.out - s.l.base) == inv.args[0] + 1)
    argc = 0;
  // A wrong count read from the line's own text is reported each time, as
  // the line holds each such use; one met in expansions once a line for
  // each macro, as far as the client showed it.
  bool expanded = s.context->prev || s.builtin_macro_arg
                  || reader->overlay_buffer;
  auto check = [&] { return _cpp_arguments_ok (reader, m, inv.node, argc); };
  unsigned char shown;
  bool ok = silent_unless (reader, expanded ? m->count_reported : 0, &shown,
                           check);
  if (expanded && (shown & ~m->count_reported))
    {
      note_reported (reader->trad_bound, m);
      m->count_reported |= shown;
    }
  if (!ok)
    {
      drop_name_and_paren (s);
      return SCAN_NEXT;
    }
  if (m->parameter_count ? !replace_args_and_push (reader, inv)
                         : !push_replacement_text (reader, inv.node))
    return SCAN_NEXT;
  s.context->first.text = s.cur;
  s.l.cur = s.l.base + inv.offset;
  return SCAN_NEW_CONTEXT;
}

// A closing parenthesis: it may complete an invocation, an assertion's
// answer or the operand of defined.
static scan_action
scan_close_paren (line_scan &s)
{
  if (s.quote)
    return SCAN_NEXT;
  if (s.paren_depth)
    s.paren_depth--;
  if (s.lex_state == LS_FUN_CLOSE && s.paren_depth == 0)
    return expand_invocation (s);
  if (s.lex_state == LS_ANSWER || s.lex_state == LS_DEFINED_CLOSE)
    s.lex_state = LS_NONE;
  return SCAN_NEXT;
}

// Whether the identifier at P, if any, names a directive.
static bool
names_directive (cpp_reader *reader, const unsigned char *p)
{
  bool dollars = reader->opts.dollars_in_identifiers;
  if (!ISIDST (*p) && !(*p == '$' && dollars))
    return false;
  const unsigned char *e = p + 1;
  while (ISIDNUM (*e) || (*e == '$' && dollars))
    e++;
  return cpp_lookup (reader, p, static_cast<unsigned int> (e - p))
    ->names_directive;
}

// Whether the text at P, after a '#' that starts an input line, is taken
// for a directive or the null directive.  In assembler only a known
// directive is; there a comment before the name counts as one, the scan of
// the line itself deciding.
static bool
directive_follows (cpp_reader *reader, const unsigned char *p)
{
  if (reader->opts.lang != LANG_ASM)
    return true;
  while (*p == ' ' || *p == '\t' || *p == '\f' || *p == '\v' || *p == '\0')
    p++;
  return *p == '\n' || (*p == '/' && p[1] == '*') || names_directive (reader, p);
}

// A '#': at the start of an input line, a directive (in assembler only a
// known one); in #if, an assertion may follow.
static scan_action
scan_hash (line_scan &s)
{
  cpp_reader *reader = s.reader;
  const cpp_reader_options &o = reader->opts;
  if (s.cur - 1 == s.start_of_input_line && !s.context->prev
      && !s.state.directive_mode)
    {
      if ((s.lex_state == LS_FUN_OPEN || s.lex_state == LS_FUN_CLOSE)
          && directive_follows (reader, s.cur))
        {
          // The text before the directive is a line of its own, given out
          // before the directive runs: the next scan starts at the '#'.
          s.buffer->cur = s.cur - 1;
          if (s.lex_state == LS_FUN_OPEN)
            {
              s.out = s.l.base + s.open_break;
              s.lex_state = LS_NONE;
            }
          else
            s.out--;
          return SCAN_DONE;
        }
      s.l.cur = s.out;
      const unsigned char *p = _cpp_trad_skip_whitespace (reader, s.cur, true);
      s.out = s.l.cur;
      if (*p == '\n')
        {
          // The null directive.
          s.buffer->cur = p + 1;
          s.buffer->wants_line = true;
          _cpp_increment_line (reader, 0);
          s.result = false;
          return SCAN_DONE;
        }
      if (o.lang != LANG_ASM || names_directive (reader, p))
        {
          s.buffer->cur = p;
          s.l.cur = s.out;
          _cpp_handle_directive (reader, false);
          s.result = false;
          return SCAN_DONE;
        }
      s.cur = p;
      s.context->first.text = s.cur;
    }
  if (s.state.reading_if_expression)
    {
      s.lex_state = LS_HASH;
      return SCAN_CONTINUE;
    }
  return SCAN_NEXT;
}

// Copies the next byte to the line buffer and acts on it.
static scan_action
scan_byte (line_scan &s)
{
  cpp_buffer *buffer = s.buffer;
  if (!s.context->prev && !s.builtin_macro_arg && !s.reader->overlay_buffer
      && buffer->note_count && s.cur >= buffer->notes[buffer->next_note].pos)
    {
      buffer->cur = s.cur;
      _cpp_process_line_notes (s.reader, false);
    }
  unsigned char c = *s.cur++;
  *s.out++ = c;

  switch (c)
    {
    case ' ':
    case '\t':
    case '\f':
    case '\v':
    case '\0':
      return SCAN_CONTINUE;

    case '\n':
      return scan_newline (s);

    case '<':
      if (s.header_ok && !s.quote)
        s.quote = '>';
      return SCAN_NEXT;
    case '>':
      if (c == s.quote)
        s.quote = 0;
      return SCAN_NEXT;

    case '"':
    case '\'':
      if (c == s.quote)
        s.quote = 0;
      else if (!s.quote)
        s.quote = c;
      return SCAN_NEXT;

    case '\\':
      if (*s.cur == '\\' || *s.cur == '"' || *s.cur == '\'')
        *s.out++ = *s.cur++;
      return SCAN_NEXT;

    case '/':
      if (s.quote || *s.cur != '*')
        return SCAN_NEXT;
      s.l.cur = s.out;
      s.context->first.text = s.cur;
      s.cur = copy_comment (s.reader, s.cur, s.macro != nullptr);
      s.out = s.l.cur;
      return SCAN_CONTINUE;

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
      return scan_identifier (s);

    case '(':
      scan_open_paren (s);
      return SCAN_NEXT;

    case ',':
      if (!s.quote && s.paren_depth == 1 && s.lex_state == LS_FUN_CLOSE)
        end_argument (s);
      return SCAN_NEXT;

    case ')':
      return scan_close_paren (s);

    case '#':
      return scan_hash (s);

    default:
      return SCAN_NEXT;
    }
}

// Any byte but white space ends what only white space may continue.
static void
end_white_space_states (line_scan &s)
{
  s.header_ok = false;
  if (!s.state.directive_mode)
    s.reader->include_guard_valid = false;
  if (s.lex_state == LS_FUN_OPEN || s.lex_state == LS_HASH
      || s.lex_state == LS_PREDICATE || s.lex_state == LS_DEFINED)
    s.lex_state = LS_NONE;
}

bool
_cpp_scan_out_logical_line (cpp_reader *reader, cpp_macro *macro,
                            bool builtin_macro_arg)
{
  line_scan s (reader, macro, builtin_macro_arg);
  expansion_context *context = reader->current_context;
  context->first.text = s.buffer->cur;
  context->last.text = line_limit (reader);
  trad_line_bound &b = reader->trad_bound;
  if (!builtin_macro_arg)
    {
      s.l.cur = s.l.base;
      s.l.first_line = reader->line_table->highest_line_start;
      b.input = static_cast<size_t> (context->last.text - s.buffer->cur);
      b.expansion = 0;
      b.refused = b.operand_nesting_reported = false;
      memset (b.builtin_shown, 0, sizeof b.builtin_shown);
    }
  s.start_of_input_line = s.buffer->cur;

  scan_action action = SCAN_NEW_CONTEXT;
  while (action != SCAN_DONE)
    {
      if (action == SCAN_NEW_CONTEXT)
        enter_context (s);
      action = scan_byte (s);
      if (action == SCAN_NEXT)
        end_white_space_states (s);
    }

  if (s.lex_state == LS_FUN_CLOSE)
    {
      drop_name_and_paren (s);
      cpp_error_with_line (reader, CPP_DL_ERROR, s.inv.line, 0,
                           "unterminated argument list invoking macro \"%s\"",
                           _cpp_node_name (s.inv.node));
    }
  if (s.result)
    s.l.cur = s.out;
  if (s.inv.buff)
    _cpp_release_buff (reader, s.inv.buff);
  if (!builtin_macro_arg)
    {
      // The next line reports its recursion and counts afresh.
      for (size_t i = 0; i < b.reported_count; i++)
        b.reported[i]->recursion_reported = b.reported[i]->count_reported = 0;
      b.reported_count = 0;
    }
  return s.result;
}
