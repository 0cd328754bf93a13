// The built-in macros: their texts, computed when they are expanded, the
// one token each becomes in the expansion stream, and the reader's time.

#include "dorize/builtin-macros.h"

#include "dorize/internal.h"
#include "dorize/macro.h"
#include "dorize/pragmas.h"
#include "diagnostic-core.h"
#include "utility/libvarda.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

unsigned char *
quote_string_into (unsigned char *dest, const unsigned char *src, size_t len)
{
  for (const unsigned char *end = src + len; src < end; src++)
    {
      unsigned char c = *src;
      if (c == '\\' || c == '"')
        {
          *dest++ = '\\';
          *dest++ = c;
        }
      else if (c == '\n')
        {
          *dest++ = '\\';
          *dest++ = 'n';
        }
      else
        *dest++ = c;
    }
  return dest;
}

int
cpp_get_date (cpp_reader *reader, int64_t *result)
{
  if (reader->time_stamp_state == 0)
    {
      int64_t epoch = -1;
      if (reader->cb.source_date_epoch)
        epoch = reader->cb.source_date_epoch (reader);
      if (epoch != -1)
        {
          reader->time_stamp = epoch;
          reader->time_stamp_state = CPP_TIME_FIXED;
        }
      else
        {
          errno = 0;
          time_t now = time (nullptr);
          reader->time_stamp = now;
          if (now == static_cast<time_t> (-1) && errno != 0)
            reader->time_stamp_state = errno;
          else
            reader->time_stamp_state = CPP_TIME_DYNAMIC;
        }
    }
  *result = reader->time_stamp;
  if (reader->time_stamp_state > 0)
    {
      errno = reader->time_stamp_state;
      return CPP_TIME_UNKNOWN;
    }
  return reader->time_stamp_state;
}

namespace {

const char *const month_names[]
  = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

// The broken-down form of T, or null with errno set; the date texts have
// room for four digits of year only.
const struct tm *
break_down (int64_t t, bool utc, struct tm *out)
{
  time_t tt = static_cast<time_t> (t);
  errno = 0;
  const struct tm *tb = utc ? gmtime_r (&tt, out) : localtime_r (&tt, out);
  if (tb && (tb->tm_year < -1900 || tb->tm_year > 9999 - 1900))
    {
      errno = EOVERFLOW;
      return nullptr;
    }
  if (!tb && errno == 0)
    errno = EOVERFLOW;
  return tb;
}

void
make_date_texts (cpp_reader *reader)
{
  int64_t t;
  int state = cpp_get_date (reader, &t);
  struct tm storage;
  const struct tm *tb = nullptr;
  if (state != CPP_TIME_UNKNOWN)
    tb = break_down (t, state == CPP_TIME_FIXED, &storage);
  if (!tb)
    {
      cpp_errno (reader, CPP_DL_WARNING,
                 "could not determine date and time");
      reader->date
        = reinterpret_cast<const unsigned char *> ("\"??? ?? ????\"");
      reader->time = reinterpret_cast<const unsigned char *> ("\"??:??:??\"");
      return;
    }
  const size_t date_size = sizeof "\"Jan  1 1970\"";
  const size_t time_size = sizeof "\"00:00:00\"";
  unsigned char *date = _cpp_unaligned_alloc (reader, date_size);
  snprintf (reinterpret_cast<char *> (date), date_size, "\"%s %2d %4d\"",
            month_names[tb->tm_mon], tb->tm_mday, tb->tm_year + 1900);
  unsigned char *time_text = _cpp_unaligned_alloc (reader, time_size);
  snprintf (reinterpret_cast<char *> (time_text), time_size,
            "\"%02d:%02d:%02d\"", tb->tm_hour, tb->tm_min, tb->tm_sec);
  reader->date = date;
  reader->time = time_text;
}

void
warn_date_time (cpp_reader *reader, cpp_hashnode *node)
{
  if (reader->opts.warn_date_time)
    cpp_warning (reader, CPP_W_DATE_TIME,
                 "macro \"%s\" might prevent reproducible builds",
                 _cpp_node_name (node));
}

// The current buffer's file's modification time as a string, once per
// buffer.
const unsigned char *
timestamp_text (cpp_reader *reader, cpp_buffer *buffer)
{
  if (buffer->timestamp)
    return buffer->timestamp;
  static const char unknown[] = "\"??? ??? ?? ??:??:?? ????\"";
  struct stat *st = _cpp_get_file_stat (buffer->file);
  struct tm storage;
  char text[64];
  const struct tm *tb = st ? break_down (st->st_mtime, false, &storage)
                           : nullptr;
  if (tb && asctime_r (tb, text))
    {
      size_t len = strlen (text);
      unsigned char *result = _cpp_unaligned_alloc (reader, len + 2);
      result[0] = '"';
      memcpy (result + 1, text, len);
      // asctime ends its text with a newline.
      result[len] = '"';
      result[len + 1] = '\0';
      buffer->timestamp = result;
    }
  else
    {
      cpp_errno (reader, CPP_DL_WARNING, "could not determine file timestamp");
      buffer->timestamp = reinterpret_cast<const unsigned char *> (unknown);
    }
  return buffer->timestamp;
}

// NAME between double quotes, quoted.
const unsigned char *
quoted_name_text (cpp_reader *reader, const char *name)
{
  if (reader->cb.display_file_name && !reader->state.directive_mode)
    name = reader->cb.display_file_name (name);
  size_t len = strlen (name);
  unsigned char *result = _cpp_unaligned_alloc (reader, len * 2 + 3);
  unsigned char *p = result;
  *p++ = '"';
  p = quote_string_into (p, reinterpret_cast<const unsigned char *> (name),
                         len);
  *p++ = '"';
  *p = '\0';
  return result;
}

// The next token that is not padding; a coming end is returned without
// being read.
const cpp_token *
next_real_token (cpp_reader *reader)
{
  for (;;)
    {
      const cpp_token *next = cpp_peek_token (reader, 0);
      if (next->type == CPP_EOF)
        return next;
      const cpp_token *token = cpp_get_token (reader);
      if (token->type != CPP_PADDING)
        return token;
    }
}

// __has_include and __has_include_next.
int
has_include (cpp_reader *reader, cpp_hashnode *op, include_kind kind)
{
  const char *op_name = _cpp_node_name (op);
  if (!reader->state.directive_mode)
    cpp_error (reader, CPP_DL_ERROR,
               "\"%s\" used outside of preprocessing directive", op_name);

  unsigned char saved_padding = reader->state.keep_directive_padding;
  reader->state.header_names_ok = 1;
  reader->state.keep_directive_padding = 1;

  int result = 0;
  const cpp_token *token = next_real_token (reader);
  bool paren = token->type == CPP_OPEN_PAREN;
  if (!paren)
    cpp_error (reader, CPP_DL_ERROR, "missing '(' before \"%s\" operand",
               op_name);
  else
    token = next_real_token (reader);

  reader->state.header_names_ok = 0;
  reader->state.keep_directive_padding = saved_padding;

  if (paren && token->type == CPP_EOF)
    cpp_error (reader, CPP_DL_ERROR, "operator \"%s\" requires a header-name",
               op_name);
  else
    {
      char *name = nullptr;
      int angle = 1;
      if (token->type == CPP_STRING || token->type == CPP_HEADER_NAME)
        {
          size_t len = token->val.str.len - 2;
          name = static_cast<char *> (xmalloc (len + 1));
          memcpy (name, token->val.str.text + 1, len);
          name[len] = '\0';
          angle = token->type == CPP_HEADER_NAME;
        }
      else if (token->type == CPP_LESS)
        name = _cpp_bracket_include (reader);
      else
        cpp_error (reader, CPP_DL_ERROR,
                   "operator \"%s\" requires a header-name", op_name);
      if (name)
        {
          if (!reader->state.unevaluated_depth)
            result = _cpp_has_header (reader, name, angle, kind);
          free (name);
        }
    }

  if (paren && next_real_token (reader)->type != CPP_CLOSE_PAREN)
    cpp_error (reader, CPP_DL_ERROR, "missing ')' after \"%s\" operand",
               op_name);
  return result;
}

// Reads the operand of a test the client gave no hook for: a parenthesized
// list of tokens, or nothing when no '(' follows.
int
skip_hook_operand (cpp_reader *reader)
{
  const cpp_token *token = next_real_token (reader);
  if (token->type != CPP_OPEN_PAREN)
    {
      if (token->type != CPP_EOF)
        _cpp_backup_tokens (reader, 1);
      return 0;
    }
  for (unsigned int depth = 1; depth;)
    {
      token = next_real_token (reader);
      if (token->type == CPP_EOF)
        break;
      if (token->type == CPP_OPEN_PAREN)
        depth++;
      else if (token->type == CPP_CLOSE_PAREN)
        depth--;
    }
  return 0;
}

const unsigned char *
number_text (cpp_reader *reader, unsigned int number)
{
  const size_t size = 21;
  unsigned char *result = _cpp_unaligned_alloc (reader, size);
  snprintf (reinterpret_cast<char *> (result), size, "%u", number);
  return result;
}

} // namespace

const unsigned char *
_cpp_builtin_macro_text (cpp_reader *reader, cpp_hashnode *node,
                         location_t loc)
{
  line_maps *set = reader->line_table;
  unsigned int number = 1;
  switch (node->payload.builtin_kind)
    {
    case BT_FILE:
    case BT_FILE_NAME:
      {
        const char *name
          = linemap_get_expansion_filename (set, set->highest_line_start);
        if (node->payload.builtin_kind == BT_FILE_NAME)
          name = lbasename (name);
        return quoted_name_text (reader, name);
      }
    case BT_BASE_FILE:
      {
        const char *name = _cpp_get_file_name (reader->main_source_file);
        zaf_assert (name != nullptr);
        return quoted_name_text (reader, name);
      }
    case BT_INCLUDE_LEVEL:
      number = set->include_depth - 1;
      break;
    case BT_LINE:
      if (reader->opts.traditional)
        loc = set->highest_line_start;
      else
        loc = linemap_resolve_location (set, loc, LRK_MACRO_EXPANSION_POINT,
                                        nullptr);
      number = static_cast<unsigned int> (linemap_get_expansion_line (set,
                                                                      loc));
      break;
    case BT_STDC:
      number = !(reader->buffer && reader->buffer->system_kind);
      break;
    case BT_DATE:
    case BT_TIME:
      warn_date_time (reader, node);
      if (!reader->date)
        make_date_texts (reader);
      return node->payload.builtin_kind == BT_DATE ? reader->date
                                                   : reader->time;
    case BT_TIMESTAMP:
      warn_date_time (reader, node);
      if (reader->buffer && reader->buffer->file)
        return timestamp_text (reader, reader->buffer);
      break;
    case BT_COUNTER:
      if (reader->opts.directives_only && reader->state.directive_mode)
        cpp_error (reader, CPP_DL_ERROR,
                   "__COUNTER__ expanded inside directive with "
                   "-fdirectives-only");
      number = reader->counter++;
      break;
    case BT_HAS_ATTRIBUTE:
    case BT_HAS_STD_ATTRIBUTE:
      number = reader->cb.has_attribute
                 ? reader->cb.has_attribute (
                     reader, node->payload.builtin_kind == BT_HAS_STD_ATTRIBUTE)
                 : skip_hook_operand (reader);
      break;
    case BT_HAS_BUILTIN:
      number = reader->cb.has_builtin ? reader->cb.has_builtin (reader)
                                      : skip_hook_operand (reader);
      break;
    case BT_HAS_FEATURE:
    case BT_HAS_EXTENSION:
      number = reader->cb.has_feature
                 ? reader->cb.has_feature (
                     reader, node->payload.builtin_kind == BT_HAS_FEATURE)
                 : skip_hook_operand (reader);
      break;
    case BT_HAS_INCLUDE:
    case BT_HAS_INCLUDE_NEXT:
      number = has_include (reader, node,
                            node->payload.builtin_kind == BT_HAS_INCLUDE_NEXT
                              ? IT_INCLUDE_NEXT
                              : IT_INCLUDE);
      break;
    default:
      cpp_error (reader, CPP_DL_ICE, "invalid built-in macro \"%s\"",
                 _cpp_node_name (node));
      break;
    }
  return number_text (reader, number);
}

bool
_cpp_builtin_text_kept (const cpp_reader *reader, const cpp_hashnode *node)
{
  switch (node->payload.builtin_kind)
    {
    case BT_DATE:
    case BT_TIME:
      return true;
    case BT_TIMESTAMP:
      return reader->buffer && reader->buffer->file;
    default:
      return false;
    }
}

// Pushes TOKEN, the expansion of NODE named at LOC, in a tracked context
// whose one location is the built-in location seen through a map of its
// own.
static void
push_tracked_builtin (cpp_reader *reader, cpp_hashnode *node,
                      const cpp_token *token, location_t loc)
{
  line_maps *set = reader->line_table;
  const line_map_macro *map = linemap_enter_macro (set, node, loc, 1);
  _cpp_buff *buff = _cpp_get_buff (reader, sizeof (const cpp_token *));
  location_t *locations
    = static_cast<location_t *> (xmalloc (sizeof (location_t)));
  tokens_buff_add_token (buff, locations, token, set->builtin_location,
                         set->builtin_location, map, 0);
  push_tracked_context (reader, node, buff, locations,
                        reinterpret_cast<const cpp_token **> (buff->base), 1);
}

int
expand_builtin_macro (cpp_reader *reader, cpp_hashnode *node, location_t loc,
                      location_t end)
{
  if (node->payload.builtin_kind == BT_PRAGMA)
    {
      // Inside a directive, or while arguments are pre-expanded, the name
      // stays a name (it may yet be stringized).
      if (reader->state.directive_mode
          || reader->state.pragma_operator_ignored)
        return 0;
      return _cpp_do__Pragma (reader, loc);
    }

  const unsigned char *text = _cpp_builtin_macro_text (reader, node, end);
  size_t len = strlen (reinterpret_cast<const char *> (text));
  if (reader->macro_scratch_size < len + 1)
    {
      reader->macro_scratch = static_cast<unsigned char *> (
        xrealloc (reader->macro_scratch, len + 1));
      reader->macro_scratch_size = len + 1;
    }
  unsigned char *copy = reader->macro_scratch;
  memcpy (copy, text, len);
  copy[len] = '\n';

  cpp_push_buffer (reader, copy, len, true);
  _cpp_clean_line (reader);
  cpp_token *slot = _cpp_temp_token (reader);
  reader->next_token_slot = slot;
  cpp_token *token = _cpp_lex_direct (reader);
  token->location = loc;
  bool whole = reader->buffer->cur == reader->buffer->text_end;

  if (reader->current_context->prev
      && reader->current_context->kind == tracked_pointer_list)
    push_tracked_builtin (reader, node, token, loc);
  else
    _cpp_push_token_context (reader, nullptr, token, 1);

  if (!whole)
    cpp_error (reader, CPP_DL_ICE, "invalid built-in macro \"%s\"",
               _cpp_node_name (node));
  _cpp_pop_buffer (reader);
  return 1;
}
