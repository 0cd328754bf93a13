// Comments: skipping block and line comments with their diagnostics,
// recognising fall-through comments, turning a comment into a token and
// keeping a copy while comments are saved; and the invalid-UTF-8 warning
// that comments share with the rest of the lexer.

#include "dorize/internal.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"

#include <cstdlib>
#include <cstring>

// ---- Extended characters -------------------------------------------------

bool
decode_utf8_char (const unsigned char **p, const unsigned char *end,
                  cppchar_t *c)
{
  const unsigned char *q = *p;
  size_t left = static_cast<size_t> (end - q);
  if (utf8_decode_one (&q, &left, c) != 0)
    return false;
  *p = q;
  return true;
}

static bool
is_continuation (unsigned char c)
{
  return c >= 0x80 && c <= 0xBF;
}

const unsigned char *
warn_invalid_utf8_sequence (cpp_reader *reader)
{
  const unsigned char *cur = reader->buffer->cur;
  // The bytes shown are the lead byte and the continuation bytes after
  // it, up to four; a lead byte below 0xC0 stands alone.
  size_t n = 1;
  if (cur[0] >= 0xC0)
    while (n < 4 && is_continuation (cur[n]))
      n++;
  static const char *const formats[4] = {
    "invalid UTF-8 character <%x>",
    "invalid UTF-8 character <%x><%x>",
    "invalid UTF-8 character <%x><%x><%x>",
    "invalid UTF-8 character <%x><%x><%x><%x>",
  };
  location_t line = reader->line_table->highest_line_start;
  unsigned int col = buffer_column (reader->buffer, cur);
  int b0 = cur[0], b1 = n > 1 ? cur[1] : 0, b2 = n > 2 ? cur[2] : 0,
      b3 = n > 3 ? cur[3] : 0;
  if (reader->opts.pedantic && reader->opts.invalid_utf8_warn_level == 2)
    cpp_pedwarning_with_line (reader, CPP_W_INVALID_UTF8, line, col,
                              formats[n - 1], b0, b1, b2, b3);
  else
    cpp_warning_with_line (reader, CPP_W_INVALID_UTF8, line, col,
                           formats[n - 1], b0, b1, b2, b3);
  return cur + n;
}

const unsigned char *
check_extended_char (cpp_reader *reader, const unsigned char *p,
                     bool warn_bidi, bool warn_utf8)
{
  if (warn_bidi && *p == 0xE2)
    check_bidi_utf8 (reader, p);
  if (!warn_utf8)
    return p + 1;
  if (*p >= 0xC0)
    {
      const unsigned char *q = p;
      cppchar_t c;
      if (decode_utf8_char (&q, reader->buffer->text_end, &c)
          && c <= 0x10FFFF)
        return q;
    }
  const unsigned char *saved = reader->buffer->cur;
  reader->buffer->cur = p;
  const unsigned char *next = warn_invalid_utf8_sequence (reader);
  reader->buffer->cur = saved;
  return next;
}

// ---- Block and line comments ----------------------------------------------

bool
_cpp_skip_block_comment (cpp_reader *reader)
{
  cpp_buffer *buffer = reader->buffer;
  const bool warn_bidi = warn_bidi_p (reader);
  const bool warn_utf8 = reader->opts.invalid_utf8_warn_level != 0;
  const unsigned char *cur = buffer->cur + 1;
  // "/*/" does not close the comment.
  if (*cur == '/')
    cur++;

  for (;;)
    {
      unsigned char c = *cur++;
      if (c == '/')
        {
          if (cur[-2] == '*')
            {
              if (warn_bidi)
                warn_bidi_on_close (reader, cur);
              break;
            }
          if (reader->opts.warn_nested_comments && cur[0] == '*'
              && cur[1] != '/')
            {
              buffer->cur = cur;
              cpp_warning_with_line (reader, CPP_W_COMMENTS,
                                     reader->line_table->highest_line_start,
                                     buffer_column (buffer, cur),
                                     "\"/*\" within comment");
            }
        }
      else if (c == '\n')
        {
          buffer->cur = cur - 1;
          if (warn_bidi)
            warn_bidi_on_close (reader, cur);
          // The notes are the file's, not those of a traditional overlay.
          if (!reader->overlay_buffer)
            _cpp_process_line_notes (reader, true);
          if (buffer->pending_line >= buffer->text_end)
            return true;
          _cpp_clean_line (reader);
          _cpp_increment_line (reader, static_cast<unsigned int> (
                                         buffer->pending_line
                                         - buffer->line_origin));
          cur = buffer->cur;
        }
      else if (c >= 0x80 && (warn_bidi || warn_utf8))
        cur = check_extended_char (reader, cur - 1, warn_bidi, warn_utf8);
    }

  buffer->cur = cur;
  if (!reader->overlay_buffer)
    _cpp_process_line_notes (reader, true);
  return false;
}

bool
skip_rest_of_line_comment (cpp_reader *reader)
{
  cpp_buffer *buffer = reader->buffer;
  location_t line_start = reader->line_table->highest_line_start;
  const bool warn_bidi = warn_bidi_p (reader);
  const bool warn_utf8 = reader->opts.invalid_utf8_warn_level != 0;
  const unsigned char *cur = buffer->cur;
  if (!warn_bidi && !warn_utf8)
    cur = static_cast<const unsigned char *> (
      memchr (cur, '\n', static_cast<size_t> (buffer->text_end + 1 - cur)));
  else
    while (*cur != '\n')
      {
        if (*cur >= 0x80)
          cur = check_extended_char (reader, cur, warn_bidi, warn_utf8);
        else
          cur++;
      }
  if (warn_bidi)
    warn_bidi_on_close (reader, cur);
  buffer->cur = cur;
  _cpp_process_line_notes (reader, true);
  return line_start != reader->line_table->highest_line_start;
}

// ---- Fall-through comments -------------------------------------------------

namespace {

// A cursor over a comment's text from its first character after the
// opening delimiter to END, the position after the whole comment.
struct comment_text
{
  const unsigned char *p;
  const unsigned char *end;

  size_t left () const { return static_cast<size_t> (end - p); }
  bool at (char c) const { return p < end && *p == c; }
  // Consumes TEXT when it follows.
  bool take (const char *text)
  {
    size_t n = strlen (text);
    if (left () < n || memcmp (p, text, n) != 0)
      return false;
    p += n;
    return true;
  }
  void skip (const char *set)
  {
    while (p < end && *p && strchr (set, *p))
      p++;
  }
};

bool
equal_ignoring_case (const unsigned char *p, const char *text, size_t n)
{
  for (size_t i = 0; i < n; i++)
    if (TOLOWER (p[i]) != text[i])
      return false;
  return true;
}

// "fall", an optional s, blanks and hyphens, then "thru" or "through", in
// any case, anywhere in the comment.
bool
mentions_fallthrough (const unsigned char *from, const unsigned char *end)
{
  const unsigned char *p = from;
  while (end - p >= 8)
    {
      if (!equal_ignoring_case (p, "fall", 4))
        {
          p++;
          continue;
        }
      const unsigned char *q = p + 4;
      if (q < end && TOLOWER (*q) == 's')
        q++;
      while (q < end && (*q == ' ' || *q == '\t' || *q == '-'))
        q++;
      if ((end - q >= 4 && equal_ignoring_case (q, "thru", 4))
          || (end - q >= 7 && equal_ignoring_case (q, "through", 7)))
        return true;
      p = q + 1;
    }
  return false;
}

// The letter case of a word of the comment.
enum word_case
{
  LOWER,
  CAPITALISED,
  UPPER
};

// One of WORD (lower case), its capitalised and its upper-case form at the
// cursor, needing at least MIN_LEFT characters from its start to the end.
bool
take_word (comment_text &t, const char *word, size_t min_left, word_case *wc)
{
  size_t n = strlen (word);
  if (t.left () < min_left || t.left () < n)
    return false;
  const unsigned char *p = t.p;
  if (p[0] == word[0] && memcmp (p + 1, word + 1, n - 1) == 0)
    *wc = LOWER;
  else if (p[0] == TOUPPER (word[0]))
    {
      *wc = UPPER;
      for (size_t i = 1; i < n; i++)
        if (p[i] != TOUPPER (word[i]))
          {
            *wc = CAPITALISED;
            break;
          }
      if (*wc == CAPITALISED && memcmp (p + 1, word + 1, n - 1) != 0)
        return false;
    }
  else
    return false;
  t.p += n;
  return true;
}

// The whole comment is a fall-through remark such as "FALLTHRU",
// "else, fall through", "Intentionally fall through." or
// "fall through - reason".
bool
is_fallthrough_remark (comment_text &t, bool block)
{
  t.skip (" \t.!");
  word_case intro = LOWER;
  bool has_intro = false;
  if (t.at ('e') || t.at ('E'))
    {
      if (!take_word (t, "else", 13, &intro))
        return false;
      t.take (",");
      if (!t.take (" "))
        return false;
      has_intro = true;
    }
  else if (t.at ('i') || t.at ('I'))
    {
      if (!take_word (t, "intentional", 20, &intro))
        return false;
      if (intro == UPPER)
        {
          // "LY F": the F begins the next word.
          if (!t.take (" ") && !(t.take ("LY ") && t.at ('F')))
            return false;
        }
      else if (!t.take (" ") && !t.take ("ly "))
        return false;
      has_intro = true;
    }

  word_case fall;
  if (!take_word (t, "fall", 8, &fall))
    return false;
  if (has_intro && intro == UPPER && fall != UPPER)
    return false;
  if (has_intro && intro == LOWER && fall != LOWER)
    return false;

  bool separated = false;
  if (t.take (fall == UPPER ? "S " : "s ") || t.take (" ") || t.take ("-"))
    separated = true;
  bool upper_rest = fall == UPPER;
  if (t.at (upper_rest ? 'T' : 't'))
    t.p++;
  else if (fall == CAPITALISED && separated && t.at ('T'))
    t.p++;
  else
    return false;
  if (!t.take (upper_rest ? "HROUGH" : "hrough")
      && !t.take (upper_rest ? "HRU" : "hru"))
    return false;

  t.skip (" \t.!");
  if (t.at ('-'))
    while (t.p < t.end && *t.p != '\n' && *t.p != '\r' && *t.p != '\0'
           && !(block && *t.p == '*' && t.p + 1 < t.end && t.p[1] == '/'))
      t.p++;
  return true;
}

} // namespace

bool
is_fallthrough_comment (cpp_reader *reader, const unsigned char *start)
{
  unsigned int level = reader->opts.fallthrough_comment_level;
  if (level == 0 || level >= 5)
    return false;
  if (level == 1)
    return true;
  bool block = *start == '*';
  comment_text t = { start + 1, reader->buffer->cur };
  if (level == 2)
    return mentions_fallthrough (t.p, t.end);

  if (t.at ('-') || t.at ('@'))
    {
      bool at_sign = *t.p == '@';
      if (t.left () < 12)
        return false;
      t.p++;
      if (!t.take ("fallthrough") || (at_sign && !t.take ("@")))
        return false;
    }
  else if (t.at ('l'))
    {
      t.p++;
      if (!t.take ("int -fallthrough"))
        return false;
      t.skip (" \t");
    }
  else if (level == 4)
    {
      t.skip (" \t");
      if (!t.take ("FALLTHR") || (!t.take ("U") && !t.take ("OUGH")))
        return false;
      t.skip (" \t");
    }
  else if (!is_fallthrough_remark (t, block))
    return false;

  // Nothing may follow but the comment's end.
  if (block)
    return t.left () == 2 && t.p[0] == '*' && t.p[1] == '/';
  return t.left () == 0;
}

// ---- Saving comments -------------------------------------------------------

static void
store_comment (cpp_reader *reader, const cpp_token *token)
{
  saved_comment_table &table = reader->comments;
  if (table.count == table.allocated)
    {
      size_t allocated = table.allocated ? 2 * size_t (table.allocated) : 256;
      if (allocated > UINT32_MAX)
        xmalloc_failed (allocated * sizeof (saved_comment));
      table.allocated = static_cast<unsigned int> (allocated);
      table.entries = static_cast<saved_comment *> (
        xrealloc (table.entries, allocated * sizeof (saved_comment)));
    }
  saved_comment &entry = table.entries[table.count++];
  size_t len = token->val.str.len;
  entry.text = static_cast<unsigned char *> (xmalloc (len + 1));
  memcpy (entry.text, token->val.str.text, len);
  entry.text[len] = '\0';
  entry.location = token->location;
}

void
make_comment_token (cpp_reader *reader, cpp_token *token,
                    const unsigned char *start, cppchar_t type)
{
  const unsigned char *cur = reader->buffer->cur;
  // From the opening '/', without the newline a line comment ends at.
  size_t len = static_cast<size_t> (cur - start) + 1;
  if (cur[-1] == '\n' || cur[-1] == '\r')
    len--;
  // Inside a directive or macro arguments a line comment would swallow
  // what follows it on one line, so it is kept as a block comment.
  bool as_block = (reader->state.directive_mode
                   || reader->state.arg_collection_stage)
                  && type == '/';
  size_t clen = as_block ? len + 2 : len;
  unsigned char *text = _cpp_unaligned_alloc (reader, clen + 1);
  text[0] = '/';
  memcpy (text + 1, start, len - 1);
  if (as_block)
    {
      text[1] = '*';
      text[clen - 2] = '*';
      text[clen - 1] = '/';
      for (size_t i = 2; i < clen - 2; i++)
        if (text[i] == '/' && (text[i - 1] == '*' || text[i + 1] == '*'))
          text[i] = '|';
    }
  text[clen] = '\0';
  token->type = CPP_COMMENT;
  token->val.str.len = static_cast<unsigned int> (clen);
  token->val.str.text = text;
  store_comment (reader, token);
}
