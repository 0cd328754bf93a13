// The handlers of the directives that define and remove macros, include
// files, control line numbering (#line and the line markers of
// preprocessed output), emit messages and record identification strings;
// the reading of header names; and the entry of every change of file or
// numbering into the line table.

#include "dorize/internal.h"
#include "dorize/literals.h"
#include "dorize/mkdeps.h"
#include "dorize/macro.h"
#include "dorize/spelling.h"
#include "diagnostic-core.h"
#include "utility/filenames.h"
#include "utility/libvarda.h"

#include <cstdlib>
#include <cstring>

namespace {

// Follows the current directive without a test, so it may be called only while a directive is
// being handled.
const char *
directive_name (const cpp_reader *reader)
{
  return reader->current_directive->name;
}

// Compares table addresses rather than names, so INDEX must be a valid position in
// _cpp_directive_table.
bool
directive_is (const cpp_reader *reader, int index)
{
  return reader->current_directive == &_cpp_directive_table[index];
}

// Lets callers test the type of the next token directly; padding left around macro expansions
// would otherwise look like a wrong token. The end of input is returned like any other token, so
// the loop stops there.
const cpp_token *
get_token_no_padding (cpp_reader *reader)
{
  for (;;)
    {
      const cpp_token *token = cpp_get_token (reader);
      if (token->type != CPP_PADDING)
        return token;
    }
}

// Needs at least one ordinary map: with none in use, the index would wrap below zero.
// _cpp_do_file_change tests the count before calling.
const line_map_ordinary *
last_ordinary_map (const cpp_reader *reader)
{
  const line_maps *set = reader->line_table;
  return &set->ordinary_maps.maps[set->ordinary_maps.used - 1];
}

// The file name of a #line or line marker string, kept as long as the
// reader, which owns the names its line maps hold; null after an error.
const char *
interpret_file_name (cpp_reader *reader, const cpp_token *token)
{
  cpp_string name = { 0, nullptr };
  // The interpretation allocates its result. That buffer is copied into storage owned by the
  // reader and then freed, so the copy has to come before the free.
  if (!cpp_interpret_string_notranslate (reader, &token->val.str, 1, &name,
                                         CPP_STRING))
    return nullptr;
  const char *kept = reinterpret_cast<const char *> (
    cpp_alloc_token_string (reader, name.text, name.len));
  free (const_cast<unsigned char *> (name.text));
  return kept;
}

// A line number's digits, with digit separators; false when it has other
// characters.  *WRAPPED is set when it does not fit 32 bits.
bool
parse_line_number (const unsigned char *text, size_t len, unsigned int *line,
                   bool *wrapped)
{
  // Unsigned arithmetic wraps modulo 2^32, so an overflowing number still yields a value and a
  // true result; the caller decides from WRAPPED what to report.
  unsigned int value = 0;
  *wrapped = false;
  for (size_t i = 0; i < len; i++)
    {
      unsigned char c = text[i];
      // A separator is skipped only when something follows it: 1'000 gives 1000, while a trailing
      // one as in 1' falls through to the digit test and is refused.
      if (c == '\'' && i + 1 < len)
        continue;
      if (c < '0' || c > '9')
        return false;
      unsigned int digit = c - '0';
      // 429496729 is 4294967295 divided by ten, rounded down, so anything larger overflows on the
      // multiplication. The second test catches the last digit: 4294967296 reaches 4294967290,
      // which exceeds 4294967295 - 6, so WRAPPED is set and the value becomes 0.
      if (value > 429496729)
        *wrapped = true;
      value *= 10;
      if (value > 4294967295u - digit)
        *wrapped = true;
      value += digit;
    }
  *line = value;
  return true;
}

// LINE is meaningful only after a true result. A token of another type leaves both outputs unset,
// and a bad character leaves LINE unset.
bool
read_line_number (const cpp_token *token, unsigned int *line, bool *wrapped)
{
  return token->type == CPP_NUMBER
         && parse_line_number (token->val.str.text, token->val.str.len, line,
                               wrapped);
}

// One flag of a line marker after flag LAST; 0 when there is none or it
// is invalid.
int
read_marker_flag (cpp_reader *reader, int last)
{
  const cpp_token *token = _cpp_lex_token (reader);
  if (token->type == CPP_NUMBER && token->val.str.len == 1)
    {
      int flag = token->val.str.text[0] - '0';
      // Flags must rise, 2 may only come first and 4 only directly after 3. So 1 3 4 is accepted,
      // while in 1 2 the second flag is refused because LAST is already 1.
      if (flag > last && flag <= 4 && (flag != 4 || last == 3)
          && (flag != 2 || last == 0))
        return flag;
    }
  // The end of the line is the normal way for the flags to stop and gives 0 silently; only a real
  // token is reported.
  if (token->type != CPP_EOF)
    cpp_error (reader, CPP_DL_ERROR, "invalid flag \"%s\" in line directive",
               cpp_token_as_text (reader, token));
  return 0;
}

// Runaway inclusion ends the unit: no open file is read any further (and
// a cycle that branches would otherwise reach the limit on every path).
void
stop_reading_files (cpp_reader *reader)
{
  // Goes from the innermost buffer outwards through every including one, so that no outer file
  // resumes once the inner ones end.
  for (cpp_buffer *buffer = reader->buffer; buffer; buffer = buffer->prev)
    {
      // Traditional mode's directive line lies over the file's text.
      if (buffer == reader->overlay_buffer)
        reader->saved_line_origin = reader->saved_text_end;
      else
        buffer->pending_line = buffer->text_end;
      // Their frames go with the buffers, unreported.
      buffer->conditionals = nullptr;
    }
}

void
handle_inclusion (cpp_reader *reader, include_kind kind)
{
  // Must be set before the header name is read, as read_header_name gathers the comments after the
  // name from the tokens it is given.
  reader->state.keep_comments = !reader->opts.drop_comments;
  reader->state.directive_mode = 2;

  int angle;
  location_t loc;
  // Stays null unless read_header_name builds a list, which makes the unconditional frees below
  // harmless.
  const cpp_token **comments = nullptr;
  char *name = read_header_name (reader, &angle, &comments, &loc);
  if (!name)
    {
      free (comments);
      return;
    }

  unsigned int depth = reader->line_table->include_depth;
  // An include of "" has a spelling of two characters, hence a name of length zero. It is caught
  // here before the depth is looked at.
  if (!*name)
    cpp_error_with_line (reader, CPP_DL_ERROR, loc, 0, "empty filename in #%s",
                         directive_name (reader));
  else if (depth >= reader->opts.max_include_depth)
    {
      // The limit itself is already too deep: with a maximum of 200, an include at depth 199 goes
      // through and one at depth 200 is refused.
      cpp_error (reader, CPP_DL_FATAL,
                 "#include nested depth %u exceeds maximum of %u (use "
                 "-fmax-include-depth=DEPTH to increase the maximum)",
                 depth, reader->opts.max_include_depth);
      stop_reading_files (reader);
    }
  else
    {
      // The directive's line is finished while the including file is still current. The callback
      // then runs before the file is stacked, so a client hears of the directive before anything
      // the included file causes.
      discard_rest_of_line (reader);
      if (reader->cb.include)
        reader->cb.include (reader, reader->directive_location,
                            reinterpret_cast<const unsigned char *> (
                              directive_name (reader)),
                            name, angle, comments);
      _cpp_stack_include (reader, name, angle, kind, loc);
    }
  // Name and list are released whichever branch ran, so the callback and _cpp_stack_include must
  // copy whatever they want to keep.
  free (name);
  free (comments);
}

} // namespace

void
_cpp_do_file_change (cpp_reader *reader, lc_reason reason, const char *name,
                     unsigned int line, unsigned int system_kind)
{
  line_maps *set = reader->line_table;
  const line_map_ordinary *map = nullptr;
  if (line == 0 && reason == LC_RENAME_VERBATIM && set->ordinary_maps.used)
    {
      // A marker naming line 0 of the file just begun takes that map back.
      const line_map_ordinary *last = last_ordinary_map (reader);
      if (last->starting_line == 0 && last->file
          && filename_cmp (last->file, name) == 0
          && linemap_ordinary_line (last, set->highest_line_start) == 2)
        {
          // Moves both high-water marks back to the start of the map, so the lines after the
          // marker are numbered from there again and the locations given out since are reused.
          set->highest_line_start = set->highest_location
            = last->start_location;
          map = last;
        }
    }
  if (!map)
    {
      // No line is started when linemap_add returns null, yet the callback below still runs, so a
      // client must be ready for a null map.
      map = linemap_add (set, reason, system_kind, name, line);
      if (map)
        linemap_line_start (set, map->starting_line, 127);
    }
  if (reader->cb.file_changed)
    reader->cb.file_changed (reader, map);
}

// ---- Definitions -----------------------------------------------------------

void
handle_define (cpp_reader *reader)
{
  cpp_hashnode *node = read_macro_name (reader, true);
  if (!node)
    return;
  // Taken before the body is read, so that it belongs to the name and not to a later token.
  location_t name_loc = cpp_diagnostic_get_current_location (reader);
  // Comments stay in the definition when asked for.
  reader->state.keep_comments = !reader->opts.drop_comments_in_macros;
  // Runs while the node still holds any earlier definition. It also runs when the new definition
  // then fails, unlike the define callback, which needs success.
  if (reader->cb.before_macro_change)
    reader->cb.before_macro_change (reader);
  if (_cpp_create_definition (reader, node, name_loc) && reader->cb.define)
    reader->cb.define (reader, reader->directive_location, node);
  node->node_flags &= ~HN_USED;
}

void
handle_undef (cpp_reader *reader)
{
  cpp_hashnode *node = read_macro_name (reader, true);
  if (node)
    {
      // Both callbacks run before the definition is freed, so clients can still inspect it, and
      // they run even if the name is not a macro at all.
      if (reader->cb.before_macro_change)
        reader->cb.before_macro_change (reader);
      if (reader->cb.undef)
        reader->cb.undef (reader, reader->directive_location, node);
      if (cpp_macro_p (node))
        {
          // At most one of these two warnings is given: HN_WARN takes precedence over the built-in
          // check.
          if (node->node_flags & HN_WARN)
            cpp_error (reader, CPP_DL_WARNING, "undefining \"%s\"",
                       _cpp_node_name (node));
          else if (node->node_kind == HN_BUILTIN_MACRO
                   && reader->opts.warn_builtin_redefined)
            cpp_warning (reader, CPP_W_BUILTIN_MACRO_REDEFINED,
                         "undefining \"%s\"", _cpp_node_name (node));
          // Has to precede _cpp_free_definition, since the check is about the macro that call
          // disposes of.
          if (node->node_kind == HN_USER_MACRO && node->payload.macro
              && reader->opts.warn_unused_macros)
            _cpp_warn_if_unused_macro (reader, node, nullptr);
          _cpp_free_definition (node);
        }
    }
  // Reached even when no name could be read, whereas handle_define returns early in that case.
  check_end_of_directive (reader, false, CPP_W_NONE);
}

// ---- Inclusion -------------------------------------------------------------

char *
_cpp_bracket_include (cpp_reader *reader)
{
  // Rebuilds a header name from the spellings of the tokens after the opening bracket, for names
  // that were not lexed as one token. The result is allocated, never null, and belongs to the
  // caller; after a missing bracket it holds the text gathered so far.
  size_t capacity = 1024, len = 0;
  unsigned char *buffer = static_cast<unsigned char *> (xmalloc (capacity));
  for (;;)
    {
      const cpp_token *token = get_token_no_padding (reader);
      if (token->type == CPP_GREATER)
        break;
      if (token->type == CPP_EOF || token->type == CPP_PRAGMA_EOL)
        {
          cpp_error (reader, CPP_DL_ERROR, "missing terminating > character");
          // Outside a directive (a module line) the line's or the input's
          // end is still to be read by the client.
          if (!reader->state.directive_mode)
            _cpp_backup_tokens (reader, 1);
          break;
        }
      // The two extra bytes are for a leading space and the final terminator. As cpp_token_len
      // bounds the spelling, LEN stays below the capacity and the terminator after the loop always
      // fits.
      size_t need = cpp_token_len (token) + 2;
      if (len + need > capacity)
        {
          // One growth is enough for any token, because LEN never exceeds the old capacity: 1024
          // with a need of 300 becomes 2648.
          capacity = (capacity + need) * 2;
          buffer = static_cast<unsigned char *> (xrealloc (buffer, capacity));
        }
      // Any run of white space before a token becomes a single space; space before the closing
      // bracket is dropped, as the loop has already ended.
      if (token->flags & TF_WHITE_BEFORE)
        buffer[len++] = ' ';
      len = static_cast<size_t> (
        cpp_spell_token (reader, token, buffer + len, true) - buffer);
    }
  buffer[len] = '\0';
  return reinterpret_cast<char *> (buffer);
}

// Returns an allocated name the caller frees, or null after an error, in which case ANGLE is not
// set. COMMENTS is written only when a list is built, so the caller should set it to null first.
char *
read_header_name (cpp_reader *reader, int *angle,
                  const cpp_token ***comments, location_t *loc)
{
  const cpp_token *header = get_token_no_padding (reader);
  *loc = header->location;
  char *name;
  // Raw strings are refused by their leading R, because their spelling does not have just one
  // delimiter at each end.
  if (header->type == CPP_HEADER_NAME
      || (header->type == CPP_STRING && header->val.str.text[0] != 'R'))
    {
      // Drops the two delimiters: "a.h" has length 5 and gives 3 bytes. Escapes are not
      // interpreted, so a backslash stays in the name, unlike in the file names of #line.
      size_t len = header->val.str.len - 2;
      name = static_cast<char *> (xmalloc (len + 1));
      memcpy (name, header->val.str.text + 1, len);
      name[len] = '\0';
      *angle = header->type == CPP_HEADER_NAME;
    }
  else if (header->type == CPP_LESS)
    {
      name = _cpp_bracket_include (reader);
      *angle = 1;
    }
  else
    {
      bool pragma = directive_is (reader, DIRECTIVE_PRAGMA);
      cpp_error (reader, CPP_DL_ERROR, "#%s expects \"FILENAME\" or <FILENAME>",
                 pragma ? "pragma dependency" : directive_name (reader));
      return nullptr;
    }

  // A pragma may go on after the name.
  if (directive_is (reader, DIRECTIVE_PRAGMA))
    return name;
  if (!comments || reader->opts.drop_comments)
    {
      check_end_of_directive (reader, true, CPP_W_NONE);
      return name;
    }

  // The list ends with a null pointer and refers to the lexer's tokens without copying them, so
  // the caller frees the array alone.
  size_t capacity = 8, count = 0;
  const cpp_token **list = static_cast<const cpp_token **> (
    xmalloc (capacity * sizeof *list));
  for (;;)
    {
      const cpp_token *token = _cpp_lex_token (reader);
      if (token->type == CPP_EOF)
        break;
      if (token->type != CPP_COMMENT)
        {
          cpp_pedwarning (reader, CPP_W_NONE,
                          "extra tokens at end of #%s directive",
                          directive_name (reader));
          continue;
        }
      // Keeps one slot free for the closing null: with a capacity of 8, the list grows when 7
      // entries are in it.
      if (count + 1 >= capacity)
        {
          capacity *= 2;
          list = static_cast<const cpp_token **> (
            xrealloc (list, capacity * sizeof *list));
        }
      list[count++] = token;
    }
  list[count] = nullptr;
  *comments = list;
  return name;
}

void
handle_include (cpp_reader *reader)
{
  handle_inclusion (reader, IT_INCLUDE);
}

void
handle_import (cpp_reader *reader)
{
  handle_inclusion (reader, IT_IMPORT);
}

void
handle_include_next (cpp_reader *reader)
{
  include_kind kind = IT_INCLUDE_NEXT;
  // A buffer without a file never counts as the primary one, even if main_source_file is null.
  // With main_file_search set, the directive keeps its own kind everywhere.
  if (!reader->opts.main_file_search && reader->buffer->file
      && reader->buffer->file == reader->main_source_file)
    {
      cpp_error (reader, CPP_DL_WARNING, "#include_next in primary source file");
      kind = IT_INCLUDE;
    }
  handle_inclusion (reader, kind);
}

// ---- Line control ----------------------------------------------------------

void
handle_line (cpp_reader *reader)
{
  const cpp_reader_options &o = reader->opts;
  // The current map supplies the file name and system kind that stay in force when the directive
  // gives only a number.
  const line_map_ordinary *map = last_ordinary_map (reader);
  const char *file = map->file;
  unsigned int system_kind = map->system_header_kind;
  // C90 allows line numbers up to 32767 and C99 up to 2147483647. The cap only decides the
  // pedantic diagnostic and never limits the number used.
  unsigned int cap = o.c99 ? 2147483647u : 32767u;

  const cpp_token *token = cpp_get_token (reader);
  unsigned int line;
  bool wrapped;
  if (token->type == CPP_EOF)
    {
      cpp_error (reader, CPP_DL_ERROR, "unexpected end of file after #line");
      return;
    }
  if (!read_line_number (token, &line, &wrapped))
    {
      cpp_error (reader, CPP_DL_ERROR,
                 "\"%s\" after #line is not a positive integer",
                 cpp_token_as_text (reader, token));
      return;
    }
  if (o.pedantic && (line == 0 || line > cap || wrapped))
    cpp_pedwarning (reader, CPP_W_PEDANTIC, "line number out of range");
  else if (!o.pedantic && wrapped)
    cpp_error (reader, CPP_DL_WARNING, "line number out of range");

  token = cpp_get_token (reader);
  if (token->type == CPP_STRING)
    {
      // If the string cannot be interpreted, the old file name is kept and the new line number
      // still takes effect.
      if (const char *name = interpret_file_name (reader, token))
        file = name;
      check_end_of_directive (reader, true, CPP_W_NONE);
    }
  else if (token->type != CPP_EOF)
    {
      cpp_error (reader, CPP_DL_ERROR, "\"%s\" is not a valid filename",
                 cpp_token_as_text (reader, token));
      return;
    }

  // Finishes the line before the change, so that its remaining tokens are read under the old
  // numbering.
  discard_rest_of_line (reader);
  _cpp_do_file_change (reader, LC_RENAME_VERBATIM, file, line, system_kind);
  reader->line_table->saw_line_directive = true;
}

void
handle_linemarker (cpp_reader *reader)
{
  line_maps *set = reader->line_table;
  const line_map_ordinary *map = last_ordinary_map (reader);
  const char *file = map->file;
  unsigned int system_kind = map->system_header_kind;
  lc_reason reason = LC_RENAME_VERBATIM;

  // The number was read as the directive's name; read it again expanded.
  _cpp_backup_tokens (reader, 1);
  const cpp_token *token = cpp_get_token (reader);
  unsigned int line;
  bool wrapped;
  if (!read_line_number (token, &line, &wrapped))
    {
      cpp_error (reader, CPP_DL_ERROR,
                 "\"%s\" after # is not a positive integer",
                 cpp_token_as_text (reader, token));
      return;
    }

  token = cpp_get_token (reader);
  if (token->type == CPP_STRING)
    {
      if (const char *name = interpret_file_name (reader, token))
        file = name;
      // A marker that names a file states its system kind afresh, so no flags means 0; one without
      // a name keeps the kind of the current map.
      system_kind = 0;
      // The flags are read as a chain, each call given the last one accepted. For 1 3 4, the first
      // selects LC_ENTER, the second sets the kind to 1 and the third raises it to 2.
      int flag = read_marker_flag (reader, 0);
      if (flag == 1)
        {
          reason = LC_ENTER;
          _cpp_fake_include (reader, file);
          flag = read_marker_flag (reader, flag);
        }
      else if (flag == 2)
        {
          reason = LC_LEAVE;
          flag = read_marker_flag (reader, flag);
        }
      if (flag == 3)
        {
          system_kind = 1;
          if (read_marker_flag (reader, flag) == 4)
            system_kind = 2;
        }
      reader->buffer->system_kind = static_cast<unsigned char> (system_kind);
      check_end_of_directive (reader, false, CPP_W_NONE);
    }
  else if (token->type != CPP_EOF)
    {
      cpp_error (reader, CPP_DL_ERROR, "\"%s\" is not a valid filename",
                 cpp_token_as_text (reader, token));
      return;
    }

  discard_rest_of_line (reader);

  if (reason == LC_LEAVE)
    {
      // A leave marker must return to the file that included the current one. FROM is null in the
      // outermost file, and a name that differs from the includer's is refused, leaving the
      // numbering as it was. An empty name matches any includer and takes over its name.
      const line_map_ordinary *from
        = linemap_included_from_linemap (set, last_ordinary_map (reader));
      if (!from || (*file && filename_cmp (from->file, file) != 0))
        {
          cpp_error (reader, CPP_DL_WARNING,
                     "file \"%s\" linemarker ignored due to incorrect nesting",
                     file);
          return;
        }
      if (!*file)
        file = from->file;
    }

  // The marker's own line keeps no location of its own.
  set->highest_location--;
  _cpp_do_file_change (reader, reason, file, line, system_kind);
  set->saw_line_directive = true;
}

// ---- Messages and identification -------------------------------------------

static void
report_directive_text (cpp_reader *reader, bool warning)
{
  // Saved before the rest of the line is read, so that the message points at the directive and not
  // at the end of its text.
  location_t loc = cpp_diagnostic_get_current_location (reader);
  // Keeps macro names in the message as written. It is a counter, so it must be lowered again by
  // exactly one once the text is read.
  reader->state.expansion_blockers++;
  char *text = cpp_output_line_to_string (
    reader, reinterpret_cast<const unsigned char *> (directive_name (reader)));
  reader->state.expansion_blockers--;
  if (warning)
    cpp_warning_with_line_syshdr (reader, CPP_W_WARNING_DIRECTIVE, loc, 0,
                                  "%s", text);
  else
    cpp_error_with_line (reader, CPP_DL_ERROR, loc, 0, "%s", text);
  // The string is allocated for this call and released only after it is printed. It goes through a
  // %s format, so percent signs in the user's text are not taken as conversions.
  free (text);
}

void
handle_error (cpp_reader *reader)
{
  report_directive_text (reader, false);
}

void
handle_warning (cpp_reader *reader)
{
  report_directive_text (reader, true);
}

void
handle_ident (cpp_reader *reader)
{
  const cpp_token *token = cpp_get_token (reader);
  if (token->type == CPP_STRING)
    {
      // The callback gets a pointer into the token, with the string as spelled, quotes included.
      // Without a callback a valid string is accepted and ignored.
      if (reader->cb.ident)
        reader->cb.ident (reader, reader->directive_location, &token->val.str);
    }
  else
    cpp_error (reader, CPP_DL_ERROR, "invalid #%s directive",
               directive_name (reader));
  check_end_of_directive (reader, false, CPP_W_NONE);
}
