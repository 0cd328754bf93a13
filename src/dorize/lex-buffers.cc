// The lexer's input layer: the stack of input buffers, the cleaning of
// raw text into logical lines (line ends of any convention, splices,
// trigraphs) with notes of what changed, the reports of those notes, the
// fetching of fresh lines; and the token runs and memory blocks the whole
// preprocessor allocates from.

#include "dorize/lexer.h"

#include "dorize/internal.h"
#include "diagnostic-core.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

void
_cpp_init_lexer ()
{
}

// ---- Buffer stack ----------------------------------------------------------

cpp_buffer *
cpp_push_buffer (cpp_reader *reader, const unsigned char *text, size_t length,
                 int no_cleaning)
{
  // Every scan of a line stops at this byte instead of checking bounds.
  zaf_assert (text[length] == '\n' || text[length] == '\r');
  cpp_buffer *buffer = static_cast<cpp_buffer *> (
    xobstack_alloc (&reader->buffer_arena, sizeof (cpp_buffer)));
  memset (buffer, 0, sizeof *buffer);
  buffer->buf = buffer->pending_line = text;
  buffer->text_end = text + length;
  buffer->already_clean = no_cleaning != 0;
  buffer->wants_line = true;
  buffer->prev = reader->buffer;
  reader->buffer = buffer;
  return buffer;
}

void
_cpp_pop_buffer (cpp_reader *reader)
{
  cpp_buffer *buffer = reader->buffer;
  for (const conditional_frame *frame = buffer->conditionals; frame;
       frame = frame->next)
    cpp_error_with_line (reader, CPP_DL_ERROR, frame->opening_location, 0,
                         "unterminated #%s",
                         _cpp_directive_table[frame->kind].name);
  reader->state.skipping_group = 0;
  reader->buffer = buffer->prev;

  void *to_free = buffer->free_on_pop;
  cpp_source_file *file = buffer->file;
  free (buffer->notes);
  // The conditional frames, allocated after the buffer, go with it.
  xobstack_free (&reader->buffer_arena, buffer);

  // A file's buffer goes back to the file layer, which owns its text.
  if (file)
    {
      _cpp_pop_file_buffer (reader, file, to_free);
      _cpp_do_file_change (reader, LC_LEAVE, nullptr, 0, 0);
    }
  else
    free (to_free);
}

// ---- Line cleaning ---------------------------------------------------------

static void
add_line_note (cpp_buffer *buffer, const unsigned char *pos, unsigned int type)
{
  if (buffer->note_count == buffer->note_capacity)
    {
      size_t capacity = (static_cast<size_t> (buffer->note_count) + 100) * 2;
      if (capacity > UINT32_MAX)
        xmalloc_failed (capacity * sizeof (line_note));
      buffer->note_capacity = static_cast<unsigned int> (capacity);
      buffer->notes = static_cast<line_note *> (
        xrealloc (buffer->notes, capacity * sizeof (line_note)));
    }
  buffer->notes[buffer->note_count].pos = pos;
  buffer->notes[buffer->note_count].type = type;
  buffer->note_count++;
}

static bool
ends_line_or_escapes (unsigned char c)
{
  return c == '\n' || c == '\r' || c == '\\' || c == '?';
}

// Whether any byte of WORD is B.
static inline bool
word_has_byte (uint64_t word, unsigned char b)
{
  const uint64_t ones = 0x0101010101010101ULL;
  uint64_t t = word ^ (ones * b);
  return ((t - ones) & ~t & (ones << 7)) != 0;
}

// The first newline, carriage return, backslash or question mark at or
// after S.  The byte at END (the buffer's sentinel line end) stops the
// search; no byte past it is read.  Whole words are read only where they
// lie inside [S, END].
static const unsigned char *
search_line (const unsigned char *s, const unsigned char *end)
{
  while ((reinterpret_cast<uintptr_t> (s) & 7) != 0 && s < end)
    {
      if (ends_line_or_escapes (*s))
        return s;
      s++;
    }
  while (end - s >= 8)
    {
      uint64_t word;
      memcpy (&word, s, sizeof word);
      if (word_has_byte (word, '\n') || word_has_byte (word, '\r')
          || word_has_byte (word, '\\') || word_has_byte (word, '?'))
        for (int i = 0; i < 8; i++)
          if (ends_line_or_escapes (s[i]))
            return s + i;
      s += 8;
    }
  while (!ends_line_or_escapes (*s))
    s++;
  return s;
}

static bool
is_nvspace (unsigned char c)
{
  return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

void
_cpp_clean_line (cpp_reader *reader)
{
  cpp_buffer *buffer = reader->buffer;
  const unsigned char *text_end = buffer->text_end;
  buffer->wants_line = false;
  buffer->next_note = buffer->note_count = 0;
  buffer->cur = buffer->line_origin = buffer->pending_line;

  // The buffer's text is the reader's to rewrite while it is cleaned.
  const unsigned char *s = buffer->pending_line;
  unsigned char *d;

  if (buffer->already_clean)
    {
      while (*s != '\n' && *s != '\r')
        s++;
      d = const_cast<unsigned char *> (s);
      if (*s == '\r' && s != text_end && s + 1 != text_end && s[1] == '\n')
        s++;
      goto done;
    }

  // The fast path reads without writing until a splice or a converted
  // trigraph needs the text moved.
  {
    const unsigned char *backslash = nullptr;
    for (;;)
      {
        s = search_line (s, text_end);
        unsigned char c = *s;
        if (c == '\\')
          {
            backslash = s++;
            continue;
          }
        if (c == '?')
          {
            if (s[1] == '?' && _cpp_trigraph_map[s[2]])
              {
                add_line_note (buffer, s, s[2]);
                if (reader->opts.trigraphs)
                  {
                    d = const_cast<unsigned char *> (s);
                    *d = _cpp_trigraph_map[s[2]];
                    s += 2;
                    goto slow_path;
                  }
              }
            s++;
            continue;
          }
        break;
      }

    d = const_cast<unsigned char *> (s);
    if (s == text_end)
      goto done;
    if (*s == '\r' && s[1] == '\n')
      {
        s++;
        if (s == text_end)
          goto done;
      }
    if (!backslash)
      goto done;
    const unsigned char *p = d;
    while (is_nvspace (p[-1]))
      p--;
    if (p - 1 != backslash)
      goto done;
    add_line_note (buffer, backslash, p == d ? '\\' : ' ');
    buffer->pending_line = backslash;
    d = const_cast<unsigned char *> (backslash) - 1;
  }

  // Both D and S point at the last byte written and read.
slow_path:
  for (;;)
    {
      unsigned char c = *++s;
      *++d = c;
      if (c == '\n' || c == '\r')
        {
          if (c == '\r' && s != text_end && s[1] == '\n')
            s++;
          if (s == text_end)
            break;
          unsigned char *p = d;
          while (p != buffer->pending_line && is_nvspace (p[-1]))
            p--;
          if (p == buffer->pending_line || p[-1] != '\\')
            break;
          add_line_note (buffer, p - 1, p != d ? ' ' : '\\');
          d = p - 2;
          buffer->pending_line = p - 1;
        }
      else if (c == '?' && s[1] == '?' && _cpp_trigraph_map[s[2]])
        {
          add_line_note (buffer, d, s[2]);
          if (reader->opts.trigraphs)
            {
              *d = _cpp_trigraph_map[s[2]];
              s += 2;
            }
        }
    }

done:
  *d = '\n';
  // The note after the newline ends the list without a bound check.
  add_line_note (buffer, d + 1, '\n');
  buffer->pending_line = s + 1;
}

// ---- Line notes ------------------------------------------------------------

void
_cpp_increment_line (cpp_reader *reader, unsigned int column_hint)
{
  line_maps *set = reader->line_table;
  const line_map_ordinary *map
    = &set->ordinary_maps.maps[set->ordinary_maps.used - 1];
  unsigned int line = linemap_ordinary_line (map, set->highest_line_start);
  linemap_line_start (set, line + 1, column_hint);
}

// A ??/ in a comment matters only when it splices the comment's line.
static bool
trigraph_splices_in_comment (cpp_reader *reader, const line_note *note)
{
  const line_note *next = note + 1;
  if (reader->opts.trigraphs)
    return next->pos == note->pos;
  const unsigned char *p = note->pos + 3;
  while (is_nvspace (*p))
    p++;
  return *p == '\n' && p < next->pos;
}

void
_cpp_process_line_notes (cpp_reader *reader, int in_comment)
{
  cpp_buffer *buffer = reader->buffer;
  for (;;)
    {
      line_note *note = &buffer->notes[buffer->next_note];
      if (note->pos > buffer->cur)
        break;
      buffer->next_note++;
      unsigned int col = buffer_column (buffer, note->pos + 1);
      location_t line = reader->line_table->highest_line_start;

      if (note->type == '\\' || note->type == ' ')
        {
          if (note->type == ' ' && !in_comment)
            cpp_error_with_line (reader, CPP_DL_WARNING, line, col,
                                 "backslash and newline separated by space");
          // The line took in the sentinel.  The file ends in the splice
          // only when nothing came after it, not when it merely lacks a
          // final newline.
          if (buffer->pending_line > buffer->text_end)
            {
              if (*note->pos == '\n')
                cpp_pedwarning_with_line (reader, CPP_W_PEDANTIC, line, col,
                                          "backslash-newline at end of file");
              buffer->pending_line = buffer->text_end;
            }
          buffer->line_origin = note->pos;
          _cpp_increment_line (reader, 0);
        }
      else if (_cpp_trigraph_map[note->type])
        {
          if (!reader->opts.warn_trigraphs)
            continue;
          if (in_comment
              && (note->type != '/'
                  || !trigraph_splices_in_comment (reader, note)))
            continue;
          if (reader->opts.trigraphs)
            cpp_warning_with_line (reader, CPP_W_TRIGRAPHS, line, col,
                                   "trigraph ??%c converted to %c",
                                   static_cast<int> (note->type),
                                   static_cast<int> (
                                     _cpp_trigraph_map[note->type]));
          else
            cpp_warning_with_line (
              reader, CPP_W_TRIGRAPHS, line, col,
              "trigraph ??%c ignored, use -trigraphs to enable",
              static_cast<int> (note->type));
        }
      else if (note->type != 0)
        zaf_unreachable ();
    }
}

// ---- Fresh lines -----------------------------------------------------------

static bool
get_fresh_line (cpp_reader *reader, bool raw_string)
{
  if (reader->state.directive_mode && !raw_string)
    return false;
  for (;;)
    {
      cpp_buffer *buffer = reader->buffer;
      if (!buffer->wants_line)
        return true;
      if (buffer->pending_line < buffer->text_end)
        {
          _cpp_clean_line (reader);
          return true;
        }
      if (reader->state.arg_collection_stage)
        return false;
      if (buffer->buf != buffer->text_end
          && buffer->pending_line > buffer->text_end
          && !buffer->already_clean)
        buffer->pending_line = buffer->text_end;
      // A raw string may not take a directive into the enclosing buffer.
      if (raw_string && reader->state.directive_mode)
        return false;
      if (buffer->prev && !buffer->eof_token_at_end)
        {
          _cpp_pop_buffer (reader);
          continue;
        }
      _cpp_increment_line (reader, 0);
      return false;
    }
}

bool
_cpp_get_fresh_line (cpp_reader *reader)
{
  return get_fresh_line (reader, false);
}

bool
_cpp_get_fresh_line_in_raw_string (cpp_reader *reader)
{
  return get_fresh_line (reader, true);
}

// ---- Token runs ------------------------------------------------------------

void
_cpp_init_tokenrun (tokenrun *run, unsigned int count)
{
  run->base = static_cast<cpp_token *> (xmalloc (sizeof (cpp_token) * count));
  run->limit = run->base + count;
  run->next = nullptr;
}

tokenrun *
_cpp_next_tokenrun (tokenrun *run)
{
  if (!run->next)
    {
      tokenrun *next = static_cast<tokenrun *> (xmalloc (sizeof (tokenrun)));
      _cpp_init_tokenrun (next, 250);
      next->prev = run;
      run->next = next;
    }
  return run->next;
}

void
_cpp_ensure_token_slot (cpp_reader *reader)
{
  if (reader->next_token_slot == reader->current_run->limit)
    {
      reader->current_run = _cpp_next_tokenrun (reader->current_run);
      reader->next_token_slot = reader->current_run->base;
    }
}

cpp_token *
_cpp_temp_token (cpp_reader *reader)
{
  tokenrun *run = reader->current_run;
  cpp_token *slot = reader->next_token_slot;
  size_t sz = static_cast<size_t> (run->limit - slot);
  size_t la = reader->pending_lookaheads;

  // The token before the slot, in an earlier run when the slot starts its
  // run; before the first token there is none.
  location_t old_location = 0;
  if (slot != run->base)
    old_location = slot[-1].location;
  else if (run->prev)
    old_location = run->prev->limit[-1].location;

  // Lookaheads move up by one slot, across the end of the run.
  if (la)
    {
      if (sz <= la)
        {
          tokenrun *next = _cpp_next_tokenrun (run);
          if (sz < la)
            memmove (next->base + 1, next->base,
                     (la - sz) * sizeof (cpp_token));
          next->base[0] = run->limit[-1];
        }
      if (sz > 1)
        memmove (slot + 1, slot, (la < sz - 1 ? la : sz - 1)
                                   * sizeof (cpp_token));
    }

  if (sz == 0)
    {
      reader->current_run = _cpp_next_tokenrun (run);
      slot = reader->current_run->base;
    }
  reader->next_token_slot = slot + 1;
  slot->location = old_location;
  return slot;
}

// ---- Memory blocks ---------------------------------------------------------

static const size_t min_buff_size = 8000;

// The most a free block may exceed a request and still serve it.
static size_t
reuse_limit (size_t min_size)
{
  size_t extra = min_size / 2 + min_buff_size;
  return min_size > SIZE_MAX - extra ? SIZE_MAX : min_size + extra;
}

static _cpp_buff *
new_buff (size_t len)
{
  if (len < min_buff_size)
    len = min_buff_size;
  if (len > SIZE_MAX - 7 - sizeof (_cpp_buff))
    xmalloc_failed (len);
  len = (len + 7) & ~static_cast<size_t> (7);
  unsigned char *base = static_cast<unsigned char *> (
    xmalloc (len + sizeof (_cpp_buff)));
  _cpp_buff *result = reinterpret_cast<_cpp_buff *> (base + len);
  result->base = result->cur = base;
  result->limit = base + len;
  result->next = nullptr;
  return result;
}

_cpp_buff *
_cpp_get_buff (cpp_reader *reader, size_t min_size)
{
  size_t most = reuse_limit (min_size);
  for (_cpp_buff **p = &reader->free_chain; *p; p = &(*p)->next)
    {
      _cpp_buff *b = *p;
      size_t size = static_cast<size_t> (b->limit - b->base);
      if (size >= min_size && size <= most)
        {
          *p = b->next;
          b->next = nullptr;
          b->cur = b->base;
          return b;
        }
    }
  return new_buff (min_size);
}

void
_cpp_release_buff (cpp_reader *reader, _cpp_buff *buff)
{
  _cpp_buff *end = buff;
  while (end->next)
    end = end->next;
  end->next = reader->free_chain;
  reader->free_chain = buff;
}

// A block for twice the room of BUFF plus MIN_EXTRA, holding BUFF's
// uncommitted bytes at its start.
static _cpp_buff *
extended_copy (cpp_reader *reader, const _cpp_buff *buff, size_t min_extra)
{
  size_t room = buff_room (buff);
  if (room > (SIZE_MAX - min_extra) / 2)
    xmalloc_failed (SIZE_MAX);
  _cpp_buff *result = _cpp_get_buff (reader, 2 * room + min_extra);
  memcpy (result->base, buff->cur, room);
  return result;
}

void
_cpp_extend_buff (cpp_reader *reader, _cpp_buff **pbuff, size_t min_extra)
{
  _cpp_buff *result = extended_copy (reader, *pbuff, min_extra);
  result->next = *pbuff;
  *pbuff = result;
}

_cpp_buff *
_cpp_append_extend_buff (cpp_reader *reader, _cpp_buff *buff,
                         size_t min_extra)
{
  _cpp_buff *result = extended_copy (reader, buff, min_extra);
  buff->next = result;
  return result;
}

void
_cpp_free_buff (_cpp_buff *buff)
{
  while (buff)
    {
      _cpp_buff *next = buff->next;
      free (buff->base);
      buff = next;
    }
}

static unsigned char *
chain_alloc (cpp_reader *reader, _cpp_buff **chain, size_t len)
{
  _cpp_buff *buff = *chain;
  if (len > buff_room (buff))
    {
      buff = _cpp_get_buff (reader, len);
      buff->next = *chain;
      *chain = buff;
    }
  unsigned char *result = buff->cur;
  buff->cur += len;
  return result;
}

unsigned char *
_cpp_unaligned_alloc (cpp_reader *reader, size_t len)
{
  return chain_alloc (reader, &reader->unaligned_chain, len);
}

unaligned_mark
_cpp_unaligned_mark (const cpp_reader *reader)
{
  return { reader->unaligned_chain, reader->unaligned_chain->cur };
}

void
_cpp_unaligned_release (cpp_reader *reader, const unaligned_mark &mark)
{
  // Blocks begun since go back to the free chain.
  while (reader->unaligned_chain != mark.buff)
    {
      _cpp_buff *buff = reader->unaligned_chain;
      reader->unaligned_chain = buff->next;
      buff->next = nullptr;
      _cpp_release_buff (reader, buff);
    }
  mark.buff->cur = mark.cur;
}

unsigned char *
_cpp_aligned_alloc (cpp_reader *reader, size_t len)
{
  return chain_alloc (reader, &reader->aligned_chain, len);
}

unsigned char *
_cpp_commit_buff (cpp_reader *reader, size_t size)
{
  _cpp_buff *buff = reader->aligned_chain;
  unsigned char *start = buff->cur;
  if (reader->identifier_table->alloc_object)
    {
      unsigned char *copy = static_cast<unsigned char *> (
        reader->identifier_table->alloc_object (size));
      memcpy (copy, start, size);
      return copy;
    }
  zaf_assert (size <= buff_room (buff));
  buff->cur += size;
  return start;
}

unsigned char *
cpp_alloc_token_string (cpp_reader *reader, const unsigned char *text,
                        size_t len)
{
  if (len == SIZE_MAX)
    xmalloc_failed (len);
  unsigned char *copy = _cpp_unaligned_alloc (reader, len + 1);
  memcpy (copy, text, len);
  copy[len] = '\0';
  return copy;
}

// ---- Client settings -------------------------------------------------------

void
cpp_set_forced_token_location (cpp_reader *reader, location_t loc)
{
  reader->forced_location = loc;
}

void
cpp_clear_forced_token_location (cpp_reader *reader)
{
  reader->forced_location = 0;
}

saved_comment_table *
cpp_get_saved_comments (cpp_reader *reader)
{
  return &reader->comments;
}
