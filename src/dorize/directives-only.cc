// Directives-only scanning: finds the lines that start with '#' and the
// module control lines, runs them, and gives the client every other byte
// as it stands.  Comments and literals are skipped only so that a '#' or a
// keyword inside them is not taken for one.

#include "dorize/directives-only.h"

#include "diagnostic-core.h"
#include "dorize/internal.h"
#include "dorize/macro.h"
#include "utility/safe-ctype.h"

#include <cstring>

namespace {

// Hands a client its text nearly untouched while directives and module control lines still take
// effect. Each pass of run walks the current buffer from its pending_line; on reaching such a line
// it prints the bytes gathered since base, lets the lexer run the line, and returns. The next pass
// starts at the pending_line of whichever buffer is then current, so that field is the hand-over
// point between scanner and lexer. A pass that meets no such line prints the rest and pops the
// buffer, and the scan ends when no buffer is left. Splices (a backslash before a line end) are
// looked through both forwards and backwards.
const unsigned int max_raw_delimiter = 16;

bool
is_line_end (unsigned char c)
{
  // A '\r' with no '\n' after it ends a line too.
  return c == '\n' || c == '\r';
}

// The scan of one buffer.
struct scanner
{
  cpp_reader *reader;
  void *data;
  directives_only_callback callback;
  // BASE is the first byte not yet given to the client, POS the next byte to read and LIMIT the
  // buffer's text_end. LWM bounds the backward looks: it is the end of the last comment or the
  // closing quote of the last literal, so their contents are not read again as code.
  const unsigned char *base, *pos, *limit, *line_start, *lwm;
  // Line ends passed in this pass, given to the client with DO_PRINT.
  unsigned int line_count;
  bool bol, raw;

  // POS is just after a line end's first byte.
  void
  take_line_end (unsigned char c)
  {
    // "\r\n" counts as one line end.
    if (c == '\r' && pos < limit && *pos == '\n')
      pos++;
    _cpp_increment_line (reader, 0);
    line_count++;
    line_start = pos;
  }

  // Moves POS to TO, counting the line ends on the way.
  void
  walk_to (const unsigned char *to)
  {
    while (pos < to)
      {
        unsigned char c = *pos++;
        if (is_line_end (c))
          take_line_end (c);
      }
  }

  // The character at P, past any splices.
  const unsigned char *
  past_splices (const unsigned char *p) const
  {
    return p < limit && *p == '\\' ? peek_past_splices (p, limit) : p;
  }

  // Gives the client the bytes from BASE up to END; an empty stretch or a skipped group gives
  // nothing. BASE stays put, as run ends its pass soon after.
  void
  print (const unsigned char *end)
  {
    if (end > base && !reader->state.skipping_group)
      callback (reader, DO_PRINT, data, line_count, base,
                static_cast<size_t> (end - base));
  }

  // Reads reader->buffer afresh, since the line just run may have changed which buffer is current.
  void
  location_if_more ()
  {
    const cpp_buffer *buffer = reader->buffer;
    if (buffer && buffer->pending_line < buffer->text_end)
      callback (reader, DO_LOCATION, data,
                reader->line_table->highest_line_start);
  }

  // Called for anything that is neither blank, comment nor directive. Such text lies outside any
  // directive, so the include guard no longer holds, and a later '#' on this line is plain text.
  void
  ordinary ()
  {
    bol = false;
    reader->include_guard_valid = false;
  }

  // The 1-based column of P on the current line.
  unsigned int
  column (const unsigned char *p) const
  {
    return static_cast<unsigned int> (p - line_start + 1);
  }

  void block_comment (location_t line, unsigned int col);
  void line_comment ();
  bool digit_separator (const unsigned char *quote);
  void literal (const unsigned char *quote);
  bool module_line (const unsigned char *word);
  void directive (const unsigned char *hash);
  void rest_of_line_as_tokens ();
  // Scans the current buffer; false once the buffer stack is empty.
  bool run ();
};

// POS is at the '*' that opened the comment.
void
scanner::block_comment (location_t line, unsigned int col)
{
  pos++;
  while (pos < limit)
    {
      unsigned char c = *pos++;
      if (is_line_end (c))
        take_line_end (c);
      else if (c == '*')
        {
          // The '*' and '/' may have splices between them; walk_to then counts those line ends.
          const unsigned char *next = past_splices (pos);
          if (next < limit && *next == '/')
            {
              walk_to (next + 1);
              lwm = pos;
              return;
            }
        }
    }
  // LINE and COL were taken by the caller before the walk, so the error points at the opening, not
  // at the end of the input.
  cpp_error_with_line (reader, CPP_DL_ERROR, line, col,
                       "unterminated comment");
  lwm = pos;
}

// Leaves POS at the line end that closes the comment.
void
scanner::line_comment ()
{
  // A splice carries the comment on to the next line. The closing line end is left for run, which
  // sets BOL there.
  while (pos < limit && !is_line_end (*pos))
    {
      const unsigned char *next = past_splices (pos);
      if (next != pos)
        walk_to (next);
      else
        pos++;
    }
  lwm = pos;
}

// Whether the single quote at QUOTE separates digits, or, for a double
// quote, whether RAW may stand: the characters before it decide.
bool
scanner::digit_separator (const unsigned char *quote)
{
  const cpp_reader_options &o = reader->opts;
  bool double_quote = *quote == '"';
  bool quote_first = double_quote, quote_eight = false;
  bool maybe_number_start = false, want_number = false;
  raw = false;
  // Walks backwards from the quote, and the leftmost character of the run decides. In "0x1'f" the
  // walk ends on '0', a digit, so the quote is a separator; in "x1'a'" it ends on 'x', so a
  // literal starts.
  for (const unsigned char *p = quote;
       (p = peek_back_past_splices (p, lwm));)
    {
      unsigned char c = *p;
      if (quote_first)
        {
          // For a double quote the character just before must be 'R', then an optional L, U, u or
          // u8 may come. For u8R the walk meets '8' first and then insists on 'u'.
          if (!raw)
            {
              if (c != 'R')
                break;
              raw = true;
              continue;
            }
          quote_first = false;
          if (c == 'L' || c == 'U' || c == 'u')
            continue;
          if (c == '8')
            {
              quote_eight = true;
              continue;
            }
        }
      else if (quote_eight)
        {
          if (c != 'u')
            {
              raw = false;
              break;
            }
          quote_eight = false;
          continue;
        }
      // More identifier characters before the prefix make the 'R' the tail of a longer name, as in
      // fooR"(".
      if (double_quote && !want_number && ISIDNUM (c))
        {
          raw = false;
          break;
        }
      if (ISDIGIT (c))
        maybe_number_start = true;
      else if (c == '.')
        want_number = true;
      else if (ISIDNUM (c))
        maybe_number_start = false;
      else if (c == '+' || c == '-')
        {
          // A sign belongs to a number only after an exponent letter: in "1e+5'0" the walk goes on
          // through '+' and 'e' to the '1'.
          const unsigned char *before = peek_back_past_splices (p, lwm);
          if (!before
              || (*before != 'e' && *before != 'E' && *before != 'p'
                  && *before != 'P'))
            break;
          want_number = true;
          maybe_number_start = false;
        }
      else if (c == '"' || c == '\'')
        {
          // A quote at LWM closes the previous literal, so in "a"R"(" the R is that literal's
          // suffix and not a raw prefix. A single quote found elsewhere is an earlier separator of
          // the same number.
          if (p == lwm)
            {
              if (o.utf_literals && !maybe_number_start && !want_number)
                raw = false;
              break;
            }
          if (c == '\'' && o.digit_separators)
            maybe_number_start = true;
          else
            break;
        }
      else
        break;
    }
  if (maybe_number_start)
    {
      // The 'R' ends a number, as in 1.R"(", so the string is not raw. A double quote thus yields
      // false in every case; its answer is left in RAW.
      if (double_quote)
        raw = false;
      else
        return true;
    }
  return false;
}

// POS is just after QUOTE.
void
scanner::literal (const unsigned char *quote)
{
  unsigned char end = *quote;
  // Reported where the literal began, however many lines it took.
  location_t line = reader->line_table->highest_line_start;
  unsigned int col = column (quote);
  const unsigned char *delimiter = nullptr;
  size_t delimiter_len = 0;

  if (raw)
    {
      delimiter = pos;
      for (;;)
        {
          if (pos >= limit)
            goto unterminated;
          unsigned char c = *pos;
          if (c == '(')
            break;
          if (delimiter_len == max_raw_delimiter)
            {
              cpp_error_with_line (reader, CPP_DL_ERROR, line, col,
                        "raw string delimiter longer than %d characters",
                        static_cast<int> (max_raw_delimiter));
              raw = false;
            }
          else if (c == ')' || c == ' ' || c == '\\' || c == '\t'
                   || c == '\v' || c == '\f' || c == '\n' || c == '\0')
            {
              cpp_error_with_line (reader, CPP_DL_ERROR, line, col,
                        "invalid character '%c' in raw string delimiter",
                        static_cast<int> (c));
              raw = false;
            }
          if (!raw)
            {
              // After a bad delimiter the text is read again from just after the quote, as a plain
              // literal.
              pos = quote + 1;
              break;
            }
          pos++;
          delimiter_len++;
        }
      if (raw)
        pos++;
    }

  {
    unsigned int escapes = 0;
    while (pos < limit)
      {
        unsigned char c = *pos++;
        if (is_line_end (c))
          {
            // The backslash before this line end was a splice, not an escape, so it is taken off
            // the count. With two backslashes, a line end and a quote, one backslash remains and
            // escapes the quote.
            take_line_end (c);
            if (escapes)
              escapes--;
          }
        else if (raw)
          {
            // For R"ab(x)ab" the ')' must be followed by "ab" and the quote. The strict length
            // test keeps pos[delimiter_len] below LIMIT.
            if (c == ')'
                && static_cast<size_t> (limit - pos) > delimiter_len
                && memcmp (pos, delimiter, delimiter_len) == 0
                && pos[delimiter_len] == end)
              {
                pos += delimiter_len + 1;
                goto done;
              }
          }
        else if (c == '\\')
          escapes++;
        else if (c == end && !(escapes & 1))
          goto done;
        else
          escapes = 0;
      }
  }

unterminated:
  cpp_error_with_line (reader, CPP_DL_ERROR, line, col, "unterminated literal");
done:
  raw = false;
  // LWM is put on the closing quote itself, not after it, as digit_separator tests for a quote
  // exactly there.
  lwm = pos - 1;
  ordinary ();
}

// WORD is the first letter of a possible module control line; true when
// the line was one and has been run.
bool
scanner::module_line (const unsigned char *word)
{
  const cpp_reader_options &o = reader->opts;
  const unsigned char *p = nullptr;
  bool import_line = false, module_word = false;
  // peek_keyword takes the position after the first letter, which the switch has matched, and
  // returns the first character after the keyword and its blanks.
  switch (*word)
    {
    case 'e':
      p = peek_keyword ("export", word + 1, limit);
      if (p && *p == 'i')
        p = peek_keyword ("import", p + 1, limit), import_line = true;
      else if (p && *p == 'm')
        p = peek_keyword ("module", p + 1, limit), module_word = true;
      else
        p = nullptr;
      break;
    case 'i':
      p = peek_keyword ("import", word + 1, limit), import_line = true;
      break;
    case '_':
      p = peek_keyword ("__import", word + 1, limit), import_line = true;
      break;
    case 'm':
      p = peek_keyword ("module", word + 1, limit), module_word = true;
      break;
    default:
      break;
    }
  if (!p)
    return false;

  bool accepted = false;
  unsigned char c = *p;
  const unsigned char *next = p < limit ? past_splices (p + 1) : p;
  // The character after the keyword tells a control line from an ordinary use of the word. "import
  // utils" passes, while import u8"x" fails since the prefix leads to a quote. "import <a>" passes
  // but "import << a" does not, and "module :p" passes but "module::p" does not.
  switch (c)
    {
    case 'u':
    case 'U':
    case 'L':
      if (c == 'u' && *next == '8' && next < limit)
        next = past_splices (next + 1);
      accepted = *next != '"' && *next != '\'';
      break;
    case 'R':
      accepted = !(o.raw_strings && *next == '"');
      break;
    case '<':
      accepted = import_line && *next != '<' && *next != '='
                 && !(o.digraphs && *next == ':');
      break;
    case ';':
      accepted = module_word;
      break;
    case '"':
      accepted = import_line;
      break;
    case ':':
      accepted = *next != ':' && !(o.digraphs && *next == '>');
      break;
    default:
      accepted = ISIDST (c);
      break;
    }
  if (!accepted)
    return false;

  // The line's own indentation is left out of the print, as the lexer is sent back to read the
  // line from there.
  const unsigned char *start = word;
  while (start > base && (start[-1] == ' ' || start[-1] == '\t'))
    start--;
  print (start);
  cpp_buffer *buffer = reader->buffer;
  buffer->pending_line = start;
  buffer->wants_line = true;
  for (;;)
    {
      location_t loc;
      const cpp_token *token = cpp_get_token_with_location (reader, &loc);
      // A raw string may run to the end of the input.
      if (token->type == CPP_EOF)
        break;
      callback (reader, DO_TOKEN, data, token, loc);
      // While this mode is on, tokens are passed on until CPP_PRAGMA_EOL, which the client
      // receives as well; CPP_EOF is not passed on.
      if (reader->state.pragma_tokens_mode)
        continue;
      if (token->type == CPP_PRAGMA_EOL)
        break;
      // The lexer did not take the line for a module line after all (a
      // literal with a suffix, say): its tokens go out up to its end.
      rest_of_line_as_tokens ();
      break;
    }
  location_if_more ();
  reader->include_guard_valid = false;
  return true;
}

// Looks for the line end in the buffer's bytes before asking for each token, since asking at the
// end of the line could bring a token from the next one. Pending lookaheads are drained first:
// with them the cursor is already ahead of the tokens given out.
void
scanner::rest_of_line_as_tokens ()
{
  cpp_buffer *buffer = reader->buffer;
  for (;;)
    {
      if (!reader->pending_lookaheads)
        {
          // The lexer's look ahead may have taken the line end already.
          if (buffer->wants_line)
            return;
          const unsigned char *p = buffer->cur;
          while (*p == ' ' || *p == '\t' || *p == '\f' || *p == '\v')
            p++;
          if (*p == '\n')
            {
              buffer->cur = p + 1;
              buffer->wants_line = true;
              if (buffer->pending_line < buffer->text_end)
                _cpp_increment_line (reader, 0);
              return;
            }
        }
      location_t loc;
      const cpp_token *token = cpp_get_token_with_location (reader, &loc);
      if (token->type == CPP_EOF)
        return;
      callback (reader, DO_TOKEN, data, token, loc);
      if (token->type == CPP_PRAGMA_EOL)
        return;
    }
}

// Runs the directive whose '#' is at HASH, with POS just after it. The bytes before HASH,
// indentation included, are printed first.
void
scanner::directive (const unsigned char *hash)
{
  print (hash);
  cpp_buffer *buffer = reader->buffer;
  // A '#' on the buffer's last byte is a null directive.
  if (pos >= limit)
    {
      buffer->pending_line = limit;
      return;
    }
  buffer->pending_line = pos;
  buffer->wants_line = true;
  _cpp_get_fresh_line (reader);
  // The fresh line began after the '#', so its origin is moved back to the real line start to keep
  // columns right: for a '#' indented by two, by 3.
  buffer->line_origin -= pos - line_start;
  _cpp_handle_directive (reader, hash != line_start);
  line_maps *set = reader->line_table;
  set->highest_location = set->highest_line_start;
  // Tested after the directive has run, so one that starts a skipped group sends no location and
  // one that ends it does.
  if (!reader->state.skipping_group)
    location_if_more ();
}

bool
scanner::run ()
{
  cpp_buffer *buffer = reader->buffer;
  if (!buffer)
    return false;
  // The lexer may have worked in this buffer during the last pass, so its notes and cursors are
  // set afresh from pending_line.
  buffer->next_note = buffer->note_count = 0;
  buffer->cur = buffer->line_origin = buffer->pending_line;
  buffer->wants_line = false;
  // The line end at text_end lets a look at the byte at LIMIT stop there without a bounds test.
  zaf_assert (is_line_end (*buffer->text_end));
  base = line_start = lwm = pos = buffer->pending_line;
  limit = buffer->text_end;
  line_count = 0;
  bol = true;
  raw = false;

  const cpp_reader_options &o = reader->opts;
  while (pos < limit)
    {
      const unsigned char *at = pos;
      unsigned char c = *pos++;
      switch (c)
        {
        case ' ':
        case '\t':
        case '\f':
        case '\v':
          break;

        case '\n':
        case '\r':
          bol = true;
          take_line_end (c);
          break;

        case '\\':
          // BOL is kept, so a '#' after a splice still starts a directive if nothing but blanks
          // came before it.
          if (pos < limit && is_line_end (*pos))
            take_line_end (*pos++);
          else
            ordinary ();
          break;

        case '#':
          if (!bol)
            {
              ordinary ();
              break;
            }
          directive (at);
          return true;

        case '/':
          {
            const unsigned char *next = past_splices (pos);
            if (next < limit && (*next == '*' || *next == '/'))
              {
                // Taken before walk_to, which may cross a splice and move to a new line.
                location_t line = reader->line_table->highest_line_start;
                unsigned int col = column (at);
                walk_to (next);
                if (*next == '*')
                  block_comment (line, col);
                else
                  line_comment ();
              }
            else
              ordinary ();
          }
          break;

        case '\'':
          if (o.digit_separators && ISIDNUM (*past_splices (pos))
              && digit_separator (at))
            ordinary ();
          else
            {
              raw = false;
              literal (at);
            }
          break;

        case '"':
          // Called only for its effect on RAW.
          if (o.raw_strings)
            digit_separator (at);
          literal (at);
          break;

        case '_':
        case 'e':
        case 'i':
        case 'm':
          // Tried only at the start of a line. When it fails, ordinary clears BOL, so later
          // letters of the same word are not tried.
          if (bol && o.module_directives && !reader->state.skipping_group
              && module_line (at))
            return true;
          ordinary ();
          break;

        default:
          ordinary ();
          break;
        }
    }

  if (base < limit && !reader->state.skipping_group)
    {
      const unsigned char *end = limit;
      // Without a final '\n' the print takes in the byte at LIMIT, the line end asserted at the
      // start: for the one-byte text "a" the client gets two bytes and a count of one line.
      if (limit[-1] != '\n')
        {
          _cpp_increment_line (reader, 0);
          line_count++;
          end++;
        }
      print (end);
    }
  _cpp_pop_buffer (reader);
  return reader->buffer != nullptr;
}

} // namespace

// Returns P itself when no splice starts there, and otherwise the first character after the run of
// splices.
const unsigned char *
peek_past_splices (const unsigned char *p, const unsigned char *limit)
{
  for (;;)
    {
      if (*p != '\\' || p >= limit)
        return p;
      const unsigned char *q = p + 1;
      if (*q == '\n')
        q++;
      else if (*q == '\r')
        {
          q++;
          if (q < limit && *q == '\n')
            q++;
        }
      else
        return p;
      // A splice with nothing after it is not passed over, so a P below LIMIT never gives a result
      // at LIMIT.
      if (q >= limit)
        return p;
      p = q;
    }
}

// The character before P, or null when P is already at BOUND. BOUND itself may be returned. A line
// end that is no splice is returned as it is, which stops digit_separator's walk.
const unsigned char *
peek_back_past_splices (const unsigned char *p, const unsigned char *bound)
{
  if (p == bound)
    return nullptr;
  for (;;)
    {
      const unsigned char *q = p - 1;
      if (!is_line_end (*q) || q == bound)
        return q;
      const unsigned char *r = q;
      if (*r == '\n' && r - 1 > bound && r[-1] == '\r')
        r--;
      // Goes on from before the backslash: for a quote after "1", a backslash and a line end, the
      // result is the '1'. Asking for the backslash to lie above BOUND keeps the next step back
      // from passing it.
      if (r - 1 > bound && r[-1] == '\\')
        p = r - 1;
      else
        return q;
    }
}

// P is after the keyword's first letter, already matched by the caller. Splices may fall between
// letters. The result is null on a mismatch or when the word goes on, as in "imports"; comments
// after the keyword are not skipped.
const unsigned char *
peek_keyword (const char *keyword, const unsigned char *p,
              const unsigned char *limit)
{
  for (const char *k = keyword + 1; *k; k++)
    {
      if (p < limit && *p == '\\')
        p = peek_past_splices (p, limit);
      if (p >= limit || *p != static_cast<unsigned char> (*k))
        return nullptr;
      p++;
    }
  if (p < limit && *p == '\\')
    p = peek_past_splices (p, limit);
  if (p < limit && ISIDNUM (*p))
    return nullptr;
  for (;;)
    {
      if (p < limit && *p == '\\')
        {
          const unsigned char *q = peek_past_splices (p, limit);
          // A backslash that starts no splice is the next character itself.
          if (q == p)
            return p;
          p = q;
        }
      else if (p < limit && (*p == ' ' || *p == '\t'))
        p++;
      else
        return p;
    }
}

// One scanner serves every buffer: run sets all its fields again on each pass except these three.
void
cpp_directive_only_process (cpp_reader *reader, void *data,
                            directives_only_callback callback)
{
  scanner s = {};
  s.reader = reader;
  s.data = data;
  s.callback = callback;
  while (s.run ())
    ;
}
