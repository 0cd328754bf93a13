// String, character and raw-string literals and header names: the tokens
// that start with a quote, an encoding prefix or, in include-style
// directives, '<'.  A token keeps the literal's whole spelling; a raw string
// gets back the splices and trigraphs that line cleaning took out of it.

#include "dorize/internal.h"
#include "diagnostic-core.h"

#include <cstring>

namespace {

// The text of a raw string that spans lines or needs splices or trigraphs
// restored, in blocks of the reader's free list.
struct lit_accum
{
  _cpp_buff *first = nullptr;
  _cpp_buff *last = nullptr;
  // Restored characters still to be read, up to LAST's CUR.
  const unsigned char *read_pos = nullptr;
  size_t total = 0;

  void append (cpp_reader *reader, const void *text, size_t len);
  void read_begin (cpp_reader *reader);
  bool reading () const { return read_pos != nullptr; }
  unsigned char read_char ()
  {
    unsigned char c = *read_pos++;
    if (read_pos == last->cur)
      read_pos = nullptr;
    return c;
  }
  void create_literal2 (cpp_reader *reader, cpp_token *token,
                        const unsigned char *base1, size_t len1,
                        const unsigned char *base2, size_t len2,
                        cpp_ttype kind);
};

void
lit_accum::append (cpp_reader *reader, const void *data, size_t len)
{
  const unsigned char *text = static_cast<const unsigned char *> (data);
  if (!last)
    first = last = _cpp_get_buff (reader, len);
  else if (len > buff_room (last))
    {
      size_t room = buff_room (last);
      memcpy (last->cur, text, room);
      last->cur += room;
      text += room;
      len -= room;
      total += room;
      last = _cpp_append_extend_buff (reader, last, len);
    }
  memcpy (last->cur, text, len);
  last->cur += len;
  total += len;
}

// The longest text restored at one place: "??/", a blank and a newline.
const size_t longest_restoration = 5;

void
lit_accum::read_begin (cpp_reader *reader)
{
  // What is appended while characters are pending must stay in one block.
  if (!last)
    first = last = _cpp_get_buff (reader, longest_restoration);
  else if (buff_room (last) < longest_restoration)
    last = _cpp_append_extend_buff (reader, last, longest_restoration);
  read_pos = last->cur;
}

void
lit_accum::create_literal2 (cpp_reader *reader, cpp_token *token,
                            const unsigned char *base1, size_t len1,
                            const unsigned char *base2, size_t len2,
                            cpp_ttype kind)
{
  size_t len = total + len1 + len2;
  unsigned char *dest = _cpp_unaligned_alloc (reader, len + 1);
  token->type = kind;
  token->val.str.len = static_cast<unsigned int> (len);
  token->val.str.text = dest;
  for (_cpp_buff *b = first; b; b = b->next)
    {
      size_t n = static_cast<size_t> (b->cur - b->base);
      memcpy (dest, b->base, n);
      dest += n;
    }
  memcpy (dest, base1, len1);
  dest += len1;
  if (len2)
    memcpy (dest, base2, len2);
  dest[len2] = '\0';
}

// The suffix of the literal that ends at *CUR: with user literals, an
// identifier that makes TYPE its user-defined twin (moving *CUR past it,
// and returning its node); otherwise only the warnings about a macro name
// touching the literal.
cpp_hashnode *
literal_suffix (cpp_reader *reader, cpp_token *token, cpp_ttype *type,
                const unsigned char **cur, bool raw)
{
  cpp_buffer *buffer = reader->buffer;
  const bool skipping = reader->state.skipping_group;
  if (reader->opts.user_literals)
    {
      buffer->cur = *cur;
      identifier_at_cur_result id = identifier_at_cur (reader);
      if (!id.node)
        return nullptr;
      const char *name = _cpp_node_name (id.node);
      // A name like _x is a suffix even when it names a macro.
      if ((name[0] == '_' && name[1] != '_') || !cpp_macro_p (id.node))
        {
          if (!raw)
            *type = cpp_userdef_char_add_type (*type);
          *type = cpp_userdef_string_add_type (*type);
          cpp_token suffix = *token;
          suffix.type = CPP_NAME;
          suffix.val.node.node = suffix.val.node.spelling = id.node;
          check_normalization (reader, &suffix, &id.nst, true);
          *cur = buffer->cur;
          return id.node;
        }
      if (reader->opts.warn_literal_suffix && !skipping)
        cpp_warning_with_line (reader, CPP_W_LITERAL_SUFFIX, token->location,
                               0,
                               "invalid suffix on literal; C++11 requires a "
                               "space between literal and string macro");
      return nullptr;
    }
  if (reader->opts.warn_cxx11_compat && !skipping)
    {
      buffer->cur = *cur;
      identifier_at_cur_result id = identifier_at_cur (reader);
      if (id.node && cpp_macro_p (id.node))
        cpp_warning_with_line (reader, CPP_W_CXX11_COMPAT, token->location, 0,
                               "C++11 requires a space between string "
                               "literal and macro");
    }
  return nullptr;
}

// Sets TOKEN's text: the literal from BASE to END, then SUFFIX's name.
void
finish_literal (cpp_reader *reader, cpp_token *token, cpp_ttype type,
                const unsigned char *base, const unsigned char *end,
                const cpp_hashnode *suffix, lit_accum *accum)
{
  const unsigned char *suffix_text = nullptr;
  size_t suffix_len = 0;
  if (suffix)
    {
      suffix_text = suffix->identifier.name;
      suffix_len = suffix->identifier.name_len;
    }
  size_t len = static_cast<size_t> (end - base);
  if (accum && accum->first)
    {
      accum->create_literal2 (reader, token, base, len, suffix_text,
                              suffix_len, type);
      _cpp_release_buff (reader, accum->first);
      return;
    }
  lit_accum plain;
  plain.create_literal2 (reader, token, base, len, suffix_text, suffix_len,
                         type);
}

bool
valid_delimiter_char (unsigned char c)
{
  return c >= '!' && c <= '~' && !strchr ("$()@\\`", c);
}

void
lex_raw_string (cpp_reader *reader, cpp_token *token,
                const unsigned char *base)
{
  cpp_buffer *buffer = reader->buffer;
  const location_t start_location = token->location;
  const unsigned char *pos = base;
  cpp_ttype type = CPP_STRING;
  if (*pos == 'L')
    type = CPP_WSTRING, pos++;
  else if (*pos == 'U')
    type = CPP_STRING32, pos++;
  else if (*pos == 'u')
    {
      type = pos[1] == '8' ? CPP_UTF8STRING : CPP_STRING16;
      pos += pos[1] == '8' ? 2 : 1;
    }
  pos += 2;

  // Notes before the opening quote are left to the tokenizer.
  unsigned int ni = buffer->next_note;
  while (buffer->notes[ni].pos < pos)
    ni++;

  const bool warn_bidi = warn_bidi_p (reader);
  const bool warn_utf8 = reader->opts.invalid_utf8_warn_level != 0;
  lit_accum accum;
  const unsigned char *from = base;  // start of what is not accumulated
  unsigned char delim[17];
  size_t delim_len = 0;
  bool in_body = false;
  bool failed = false;
  int matched = -1;  // characters of ')' DELIM '"' matched

  auto restore_splice_end = [&] (unsigned int note_type) {
    if (note_type == ' ')
      accum.append (reader, " ", 1);
    accum.append (reader, "\n", 1);
  };

  for (;;)
    {
      // Where cleaning changed the line, the source text comes back.
      while (!accum.reading () && pos == buffer->notes[ni].pos)
        {
          line_note *note = &buffer->notes[ni++];
          unsigned int note_type = note->type;
          if (note_type == '\\' || note_type == ' ')
            {
              accum.append (reader, from, static_cast<size_t> (pos - from));
              from = pos;
              accum.read_begin (reader);
              accum.append (reader, "\\", 1);
              restore_splice_end (note_type);
            }
          else if (note_type == '\n')
            note->type = 0;
          else if (note_type != 0)
            {
              // The trigraph stays a trigraph and is not warned about.
              note->type = 0;
              if (!reader->opts.trigraphs)
                continue;
              accum.append (reader, from, static_cast<size_t> (pos - from));
              from = pos;
              accum.read_begin (reader);
              unsigned char trigraph[3]
                = { '?', '?', static_cast<unsigned char> (note_type) };
              accum.append (reader, trigraph, 3);
              line_note *next = &buffer->notes[ni];
              if (note_type == '/' && next->pos == pos)
                {
                  // Its backslash spliced the line.
                  zaf_assert (next->type == '\\' || next->type == ' ');
                  ni++;
                  restore_splice_end (next->type);
                }
              else
                from = ++pos;
            }
        }

      const bool restored = accum.reading ();
      unsigned char c = restored ? accum.read_char () : *pos++;

      if (!in_body)
        {
          if (c == '(')
            {
              delim[delim_len] = '"';
              in_body = true;
              continue;
            }
          if (delim_len < 16 && valid_delimiter_char (c))
            {
              delim[delim_len++] = c;
              continue;
            }
          unsigned int col = buffer_column (buffer, pos) + (restored ? 1 : 0);
          if (delim_len == 16)
            cpp_error_with_line (reader, CPP_DL_ERROR, token->location, col,
                                 "raw string delimiter longer than 16 "
                                 "characters");
          else if (c == '\n')
            cpp_error_with_line (reader, CPP_DL_ERROR, token->location, col,
                                 "invalid new-line in raw string delimiter");
          else
            cpp_error_with_line (reader, CPP_DL_ERROR, token->location, col,
                                 "invalid character '%c' in raw string "
                                 "delimiter",
                                 static_cast<int> (c));
          // From here the literal ends at the next double quote.
          type = CPP_OTHER;
          delim_len = 0;
          failed = in_body = true;
          if (c != '\n' || restored)
            continue;
        }
      else if (failed)
        {
          if (c == '"')
            break;
        }
      else
        {
          if (matched >= 0)
            {
              if (c == delim[matched])
                {
                  if (static_cast<size_t> (++matched) == delim_len + 1)
                    break;
                  continue;
                }
              matched = -1;
            }
          if (c == ')')
            {
              matched = 0;
              continue;
            }
        }

      if (restored)
        continue;
      if (c == '\n')
        {
          if ((reader->state.directive_mode
               || reader->state.arg_collection_stage)
              && buffer->pending_line >= buffer->text_end)
            {
              cpp_error_with_line (reader, CPP_DL_ERROR, token->location, 0,
                                   "unterminated raw string");
              type = CPP_OTHER;
              pos--;
              break;
            }
          accum.append (reader, from, static_cast<size_t> (pos - from));
          buffer->cur = pos - 1;
          _cpp_process_line_notes (reader, true);
          if (buffer->pending_line < buffer->text_end)
            _cpp_increment_line (reader, 0);
          buffer->wants_line = true;
          if (!_cpp_get_fresh_line_in_raw_string (reader))
            {
              token->type = CPP_EOF;
              token->location = reader->line_table->highest_line_start;
              token->flags = TF_LINE_START;
              if (accum.first)
                _cpp_release_buff (reader, accum.first);
              cpp_error_with_line (reader, CPP_DL_ERROR, start_location, 0,
                                   "unterminated raw string");
              zaf_assert (!reader->state.directive_mode);
              _cpp_pop_buffer (reader);
              return;
            }
          // The line may come from an enclosing buffer.
          buffer = reader->buffer;
          pos = from = buffer->cur;
          ni = buffer->next_note;
        }
      else if (c >= 0x80 && (warn_bidi || warn_utf8))
        pos = check_extended_char (reader, pos - 1, warn_bidi, warn_utf8);
    }

  if (warn_bidi)
    warn_bidi_on_close (reader, pos);
  const unsigned char *end = pos;
  const cpp_hashnode *suffix
    = literal_suffix (reader, token, &type, &pos, true);
  buffer->cur = pos;
  finish_literal (reader, token, type, from, end, suffix, &accum);
}

cpp_ttype
literal_kind (const unsigned char *base, unsigned char quote)
{
  bool string = quote == '"';
  switch (base[0])
    {
    case 'L':
      return string ? CPP_WSTRING : CPP_WCHAR;
    case 'U':
      return string ? CPP_STRING32 : CPP_CHAR32;
    case 'u':
      if (base[1] == '8')
        return string ? CPP_UTF8STRING : CPP_UTF8CHAR;
      return string ? CPP_STRING16 : CPP_CHAR16;
    default:
      return string ? CPP_STRING : CPP_CHAR;
    }
}

} // namespace

bool
prefix_starts_literal (const cpp_reader *reader, unsigned char c)
{
  const cpp_reader_options &o = reader->opts;
  if (!(c == 'L' || o.raw_strings || (c != 'R' && o.utf_literals)))
    return false;
  const unsigned char *cur = reader->buffer->cur;
  if ((cur[0] == '\'' && c != 'R') || cur[0] == '"')
    return true;
  if (cur[0] == 'R' && c != 'R' && cur[1] == '"' && o.raw_strings)
    return true;
  if (cur[0] == '8' && c == 'u')
    return cur[1] == '"' || (cur[1] == '\'' && o.utf8_char_literals)
           || (cur[1] == 'R' && cur[2] == '"' && o.raw_strings);
  return false;
}

void
lex_literal (cpp_reader *reader, cpp_token *token, const unsigned char *base)
{
  const unsigned char *cur = base;
  unsigned char terminator = *cur++;
  if (terminator == 'L' || terminator == 'U')
    terminator = *cur++;
  else if (terminator == 'u')
    {
      terminator = *cur++;
      if (terminator == '8')
        terminator = *cur++;
    }
  if (terminator == 'R')
    {
      lex_raw_string (reader, token, base);
      return;
    }

  cpp_ttype type;
  if (terminator == '"' || terminator == '\'')
    type = literal_kind (base, terminator);
  else
    {
      terminator = '>';
      type = CPP_HEADER_NAME;
    }

  const bool warn_bidi = warn_bidi_p (reader);
  const bool warn_utf8 = reader->opts.invalid_utf8_warn_level != 0;
  bool saw_nul = false;
  for (;;)
    {
      unsigned char c = *cur++;
      // In include-style directives a backslash escapes nothing.
      if (c == '\\' && !reader->state.header_names_ok && *cur != '\n')
        {
          if (warn_bidi
              && (*cur == 'u' || *cur == 'U' || (*cur == 'N' && cur[1] == '{')))
            check_bidi_escape (reader, cur - 1);
          cur++;
        }
      else if (c == terminator)
        {
          if (warn_bidi)
            warn_bidi_on_close (reader, cur - 1);
          break;
        }
      else if (c == '\n')
        {
          cur--;
          // What looked like a header name may be ordinary tokens.
          if (terminator == '>')
            {
              token->type = CPP_LESS;
              return;
            }
          type = CPP_OTHER;
          break;
        }
      else if (c == '\0')
        saw_nul = true;
      else if (c >= 0x80 && (warn_bidi || warn_utf8))
        cur = check_extended_char (reader, cur - 1, warn_bidi, warn_utf8);
    }

  if (saw_nul && !reader->state.skipping_group)
    cpp_warning (reader, CPP_W_NONE, "null character(s) preserved in literal");
  if (type == CPP_OTHER && reader->opts.lang != LANG_ASM)
    cpp_pedwarning (reader, CPP_W_PEDANTIC, "missing terminating %c character",
                    static_cast<int> (terminator));

  const unsigned char *end = cur;
  const cpp_hashnode *suffix
    = literal_suffix (reader, token, &type, &cur, false);
  reader->buffer->cur = cur;
  finish_literal (reader, token, type, base, end, suffix, nullptr);
}
