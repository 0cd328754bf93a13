// Directives run over a client's text: the command-line forms of
// definitions (NAME, NAME=VALUE), removals and assertions (pred=answer),
// each run as one directive over a one-line buffer; and undefining every
// macro at once.

#include "dorize/directives.h"

#include "dorize/internal.h"
#include "utility/libvarda.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

void
execute_directive_text (cpp_reader *reader, int index, const char *text,
                        size_t length)
{
  // Tokens the stream has looked ahead at stay to be read after the text:
  // its tokens go into the slots behind them, and those are kept.
  unsigned int lookaheads = reader->pending_lookaheads;
  tokenrun *run = reader->current_run;
  cpp_token *slot = reader->next_token_slot;
  reader->pending_lookaheads = 0;
  reader->token_keep_count++;
  for (unsigned int i = 0; i < lookaheads; i++)
    {
      _cpp_ensure_token_slot (reader);
      reader->next_token_slot++;
    }

  cpp_push_buffer (reader, reinterpret_cast<const unsigned char *> (text),
                   length, true);
  begin_directive (reader);
  // Cleaned first, so a leading '#' in the text is no directive.
  _cpp_clean_line (reader);
  reader->current_directive = &_cpp_directive_table[index];
  if (reader->opts.traditional)
    prepare_traditional_directive (reader);
  reader->current_directive->handler (reader);
  finish_directive (reader, 1);
  _cpp_pop_buffer (reader);

  reader->token_keep_count--;
  if (lookaheads)
    {
      reader->current_run = run;
      reader->next_token_slot = slot;
      reader->pending_lookaheads = lookaheads;
    }
}

namespace {

// Runs directive INDEX over a copy of TEXT with a newline after it.
void
run_text (cpp_reader *reader, int index, const char *text, size_t length)
{
  char *copy = static_cast<char *> (xmalloc (length + 1));
  memcpy (copy, text, length);
  copy[length] = '\n';
  execute_directive_text (reader, index, copy, length);
  free (copy);
}

// TEXT with its first '=' made OPEN, and CLOSE appended: without '=',
// DEFAULT is appended instead.
size_t
rewrite_text (const char *text, char open, const char *close,
              const char *default_tail, char **out)
{
  size_t len = strlen (text);
  const char *eq = strchr (text, '=');
  const char *tail = eq ? close : default_tail;
  size_t tail_len = strlen (tail);
  char *buf = static_cast<char *> (xmalloc (len + tail_len + 1));
  memcpy (buf, text, len);
  if (eq)
    buf[eq - text] = open;
  memcpy (buf + len, tail, tail_len + 1);
  *out = buf;
  return len + tail_len;
}

void
assert_text (cpp_reader *reader, const char *text, int index)
{
  char *buf;
  size_t len = rewrite_text (text, '(', ")", "", &buf);
  run_text (reader, index, buf, len);
  free (buf);
}

int
undefine_node (cpp_reader *, cpp_hashnode *node, void *)
{
  node->node_kind = HN_VOID;
  node->payload.macro = nullptr;
  node->node_flags &= ~(HN_POISONED | HN_DISABLED | HN_USED);
  return 1;
}

} // namespace

void
cpp_define (cpp_reader *reader, const char *text)
{
  char *buf;
  size_t len = rewrite_text (text, ' ', "", " 1", &buf);
  run_text (reader, DIRECTIVE_DEFINE, buf, len);
  free (buf);
}

void
cpp_define_quiet (cpp_reader *reader, const char *text)
{
  unsigned char saved = reader->opts.warn_unused_macros;
  reader->opts.warn_unused_macros = 0;
  cpp_define (reader, text);
  reader->opts.warn_unused_macros = saved;
}

static void
define_formatted (cpp_reader *reader,
                  void (*define) (cpp_reader *, const char *),
                  const char *format, va_list ap)
{
  char *text = xvasprintf (format, ap);
  define (reader, text);
  free (text);
}

void
cpp_define_printf (cpp_reader *reader, const char *format, ...)
{
  va_list ap;
  va_start (ap, format);
  define_formatted (reader, cpp_define, format, ap);
  va_end (ap);
}

void
cpp_define_printf_quiet (cpp_reader *reader, const char *format, ...)
{
  va_list ap;
  va_start (ap, format);
  define_formatted (reader, cpp_define_quiet, format, ap);
  va_end (ap);
}

void
_cpp_define_builtin (cpp_reader *reader, const char *text)
{
  run_text (reader, DIRECTIVE_DEFINE, text, strlen (text));
}

void
cpp_remove_definition (cpp_reader *reader, const char *name)
{
  run_text (reader, DIRECTIVE_UNDEF, name, strlen (name));
}

void
cpp_add_assertion (cpp_reader *reader, const char *text)
{
  assert_text (reader, text, DIRECTIVE_ASSERT);
}

void
cpp_remove_assertion (cpp_reader *reader, const char *text)
{
  assert_text (reader, text, DIRECTIVE_UNASSERT);
}

void
cpp_undefine_all (cpp_reader *reader)
{
  cpp_forall_identifiers (reader, undefine_node, nullptr);
}
