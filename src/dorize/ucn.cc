// Universal character names and extended identifiers as the reader meets
// them: decoding and checking an escape in a literal or an identifier,
// checking a UTF-8 character of an identifier, the identifier characters
// of the reader's language, and the UTF-8 form of an identifier spelled
// with escapes.

#include "dorize/internal.h"
#include "dorize/literals.h"
#include "diagnostic-core.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"

#include <cerrno>
#include <cstdlib>

// Decodes one escape or UTF-8 character at a time for the reader and later turns a whole
// identifier spelling into its UTF-8 node. _cpp_valid_ucn sets up a ucn_scan, lets the letter
// after the backslash choose a reading routine, then passes the value through range checks and,
// inside identifiers, through the identifier class check. The caller's position moves past an
// escape only when it is taken; otherwise the text stays there to be read as separate tokens. The
// caller's normalization state is handed along so that each identifier character is judged after
// the ones before it. _cpp_interpret_identifier decodes again without range or class checks, so it
// relies on spellings that passed the earlier ones.
int
ucn_valid_in_identifier (cpp_reader *reader, cppchar_t c,
                         ucn_normalize_state *nst)
{
  const cpp_reader_options &o = reader->opts;
  const ucn_identifier_rules rules
    = { o.pedantic != 0, o.xid_identifier_chars != 0,
        o.c11_identifier_chars != 0, o.c99 != 0 };
  bool unknown_context = false;
  // Callers here read the result as 0 for a character that no identifier may hold and 2 for one
  // that may not begin an identifier; other values pass.
  int result = _cpp_ucn_identifier_class (c, rules, nst, &unknown_context);
  // An unknown context is reported as an internal error, yet the class found is still returned, so
  // the reader carries on.
  if (unknown_context)
    cpp_error (reader, CPP_DL_ICE, "Character %x might not be NFKC", c);
  return result;
}

// One more byte of the escape was read: the character's range reaches the
// byte's location.
static void
extend_char_range (source_range *char_range,
                   cpp_string_location_reader *loc_reader)
{
  // Without a location reader nothing is tracked and char_range may be null; with one, char_range
  // must be set. Each call takes one location, so it must be made exactly once per byte read or
  // the locations drift from the text.
  if (loc_reader)
    {
      zaf_assert (char_range);
      char_range->finish = loc_reader->get_next ().finish;
    }
}

// Whether C may be part of the name of a named escape.
static bool
name_char_p (unsigned char c)
{
  // Lowercase letters and underscores get through here although exact names have neither. They are
  // kept so that a loosely written name is read whole and can draw a suggestion.
  return ISIDNUM (c) || c == ' ' || c == '-';
}

// What reading the digits or the name of an escape came to.
enum ucn_read_outcome
{
  UCN_READ_VALUE,     // a value to check
  // The caller's position is left alone for this outcome, so the bytes after the letter can be
  // read again.
  UCN_READ_NOT_TAKEN, // in an identifier: separate tokens, not an escape
  UCN_READ_BROKEN     // an error was given; the escape stands for 1
};

// The escape being decoded, from its backslash to where reading stands.
struct ucn_scan
{
  // _cpp_valid_ucn fills this struct by position, so the order of the fields matters.
  cpp_reader *reader;
  const unsigned char *str;
  const unsigned char *limit;
  // Points at the backslash, two bytes before the place where str starts. Messages quote the text
  // from here.
  const unsigned char *base;
  // 0 outside an identifier, 1 at its first character, and another value further on.
  int identifier_pos;
  source_range *char_range;
  cpp_string_location_reader *loc_reader;

  int escape_len () const { return static_cast<int> (str - base); }

  // Tests the limit before reading the byte, so it may be asked at the very end of the input.
  bool at (unsigned char c) const { return str < limit && *str == c; }

  void
  advance ()
  {
    // The position and the location move together; stepping str by hand would leave the
    // character's range behind.
    str++;
    extend_char_range (char_range, loc_reader);
  }
};

// The dialect warnings that any universal character name draws.
static void
warn_about_ucn_dialect (cpp_reader *reader, unsigned char letter,
                        int identifier_pos)
{
  const cpp_reader_options &o = reader->opts;
  // At most one of these is given, the first that fits. C++ passes over the first two and can draw
  // only the traditional one, which is also held back inside identifiers.
  if (!o.is_cxx && !o.c99)
    cpp_warning (reader, CPP_W_NONE,
                 "universal character names are only valid in C++ and C99");
  else if (!o.is_cxx && o.warn_c90_c99_compat > 0)
    cpp_warning (reader, CPP_W_C90_C99_COMPAT,
                 "C99's universal character names are incompatible with C90");
  else if (o.warn_traditional && !identifier_pos)
    cpp_warning (reader, CPP_W_TRADITIONAL,
                 "the meaning of '\\%c' is different in traditional C",
                 letter);
}

// The value a valid name stands for, once the name between the braces is
// read: a wrong name is reported, with the loosely matched name when there
// is one.
static ucn_read_outcome
look_up_escape_name (ucn_scan &s, const char *name_text, int name_len,
                     bool strict, cppchar_t *result)
{
  const cpp_reader_options &o = s.reader->opts;
  if (!o.delimited_escapes && o.pedantic && (strict || !s.identifier_pos))
    cpp_pedwarning (s.reader, CPP_W_PEDANTIC,
                    "named universal character escapes are only valid in "
                    "C++23");
  int found = -1;
  // The exact lookup is skipped for a name with a lowercase letter or underscore, and for one
  // longer than the longest known name, since neither could match.
  if (strict && size_t (name_len) <= uname2c_longest_name)
    found = _cpp_uname2c (name_text, size_t (name_len), _cpp_uname_tree,
                          nullptr);
  if (found == -1)
    {
      // Inside an identifier an unknown name is soft, a warning and separate tokens, unless the
      // dialect has delimited escapes and the name is in strict form. In that last case, as
      // anywhere outside identifiers, it is an error and the escape is still consumed.
      const bool soft = s.identifier_pos && (!o.delimited_escapes || !strict);
      bool reported;
      if (soft)
        reported = cpp_warning (s.reader, CPP_W_UNICODE,
                                "\\N{%.*s} is not a valid universal "
                                "character; treating it as separate tokens",
                                name_len, name_text);
      else
        reported = cpp_error (s.reader, CPP_DL_ERROR,
                              "\\N{%.*s} is not a valid universal character",
                              name_len, name_text);
      // Receives the proper spelling of a loose match; the extra byte is for the terminating null.
      char proper[uname2c_longest_name + 1];
      found = _cpp_uname2c_uax44_lm2 (name_text, size_t (name_len), proper);
      // The note belongs to the message before it, so it is left out when that message was
      // suppressed.
      if (found != -1 && reported)
        cpp_error (s.reader, CPP_DL_NOTE, "did you mean \\N{%s}?", proper);
      if (soft)
        return UCN_READ_NOT_TAKEN;
      // After an error the loose match serves as the value. Without one, 0xC0 is used: it lies
      // above the 0xA0 cut in check_ucn_value, so the range check adds no second error.
      if (found == -1)
        found = 0xC0;
    }
  *result = static_cast<cppchar_t> (found);
  return UCN_READ_VALUE;
}

// A braced escape without its closing brace: in an identifier the text
// is taken as separate tokens (false, after IN_IDENTIFIER's warning);
// elsewhere it is the error ELSEWHERE (true).
static bool
report_unterminated_escape (ucn_scan &s, const char *in_identifier,
                            const char *elsewhere)
{
  // Both formats must take the length and the text, in that order, for their %.*s.
  if (s.identifier_pos)
    {
      cpp_warning (s.reader, CPP_W_UNICODE, in_identifier, s.escape_len (),
                   s.base);
      return false;
    }
  cpp_error (s.reader, CPP_DL_ERROR, elsewhere, s.escape_len (), s.base);
  return true;
}

// \N{NAME}, with the reading standing on the '{'.
static ucn_read_outcome
read_named_escape (ucn_scan &s, cppchar_t *result)
{
  s.advance ();
  const unsigned char *name = s.str;
  bool strict = true;
  while (s.str < s.limit && name_char_p (*s.str))
    {
      // Either character rules out an exact match, which look_up_escape_name must know both to
      // skip the lookup and to choose between a warning and an error.
      if (ISLOWER (*s.str) || *s.str == '_')
        strict = false;
      s.advance ();
    }
  const int name_len = static_cast<int> (s.str - name);
  const char *name_text = reinterpret_cast<const char *> (name);

  // The closing brace is tested before the empty name, so a bare \N{ is reported as unterminated
  // and not as empty.
  if (!s.at ('}'))
    {
      if (!report_unterminated_escape (
            s, "'\\N{' not terminated with '}' after %.*s; treating it as "
               "separate tokens",
            "'\\N{' not terminated with '}' after %.*s"))
        return UCN_READ_NOT_TAKEN;
      *result = 1;
      return UCN_READ_VALUE;
    }
  if (name_len == 0)
    {
      if (s.identifier_pos)
        {
          cpp_warning (s.reader, CPP_W_UNICODE,
                       "empty named universal character escape sequence; "
                       "treating it as separate tokens");
          return UCN_READ_NOT_TAKEN;
        }
      // The 0x40 set after this error is '@' in ASCII, which check_ucn_value accepts outside
      // identifiers in C and C++ alike, so the empty name draws one error only.
      cpp_error (s.reader, CPP_DL_ERROR,
                 "empty named universal character escape sequence");
      *result = 0x40;
    }
  else if (look_up_escape_name (s, name_text, name_len, strict, result)
           == UCN_READ_NOT_TAKEN)
    return UCN_READ_NOT_TAKEN;
  // Stepping over the '}' makes later messages quote the whole escape and leaves the caller's
  // position after it.
  s.advance ();
  return UCN_READ_VALUE;
}

// \u{DIGITS}, with the reading past the '{'.  Leading zeros do not count;
// past eight significant digits the value is marked as too large.
static ucn_read_outcome
read_delimited_escape (ucn_scan &s, cppchar_t *result)
{
  const cpp_reader_options &o = s.reader->opts;
  bool any_digit = false;
  unsigned int significant = 0;
  while (s.str < s.limit && ISXDIGIT (*s.str))
    {
      any_digit = true;
      cppchar_t digit = hex_value (*s.str);
      if (significant < 8 && (*result || digit))
        {
          *result = (*result << 4) | digit;
          significant++;
        }
      else if (significant >= 8)
        *result |= 0x80000000;
      s.advance ();
    }
  if (!s.at ('}'))
    return report_unterminated_escape (
             s, "'\\u{' not terminated with '}' after %.*s; treating it as "
                "separate tokens",
             "'\\u{' not terminated with '}' after %.*s")
             ? UCN_READ_BROKEN
             : UCN_READ_NOT_TAKEN;
  if (!any_digit)
    {
      if (s.identifier_pos)
        {
          cpp_warning (s.reader, CPP_W_UNICODE,
                       "empty delimited escape sequence; treating it as "
                       "separate tokens");
          return UCN_READ_NOT_TAKEN;
        }
      cpp_error (s.reader, CPP_DL_ERROR, "empty delimited escape sequence");
    }
  else if (!o.delimited_escapes && o.pedantic)
    cpp_pedwarning (s.reader, CPP_W_PEDANTIC,
                    "delimited escape sequences are only valid in C++23");
  s.advance ();
  return UCN_READ_VALUE;
}

// \uXXXX or \UXXXXXXXX: exactly LENGTH hex digits.
static ucn_read_outcome
read_fixed_escape (ucn_scan &s, unsigned int length, cppchar_t *result)
{
  for (unsigned int i = 0; i < length; i++)
    {
      if (s.str == s.limit || !ISXDIGIT (*s.str))
        {
          if (s.identifier_pos)
            return UCN_READ_NOT_TAKEN;
          cpp_error (s.reader, CPP_DL_ERROR,
                     "incomplete universal character name %.*s",
                     s.escape_len (), s.base);
          return UCN_READ_BROKEN;
        }
      *result = (*result << 4) | hex_value (*s.str);
      s.advance ();
    }
  return UCN_READ_VALUE;
}

// Reads the escape's digits or name in the form its letter gives.
static ucn_read_outcome
read_escape_value (ucn_scan &s, unsigned char letter, cppchar_t *result)
{
  const cpp_reader_options &o = s.reader->opts;
  switch (letter)
    {
    case 'u':
      // Braces are always read outside identifiers. Inside one, a strict dialect without delimited
      // escapes goes on to the fixed form, where '{' is no hex digit and the escape is declined.
      if (s.at ('{')
          && (!s.identifier_pos || o.delimited_escapes || !o.strict_std))
        {
          s.advance ();
          return read_delimited_escape (s, result);
        }
      return read_fixed_escape (s, 4, result);
    case 'U':
      return read_fixed_escape (s, 8, result);
    case 'N':
      // Inside an identifier this declines before anything is read and without a warning, so a
      // plain \N there stays separate tokens.
      if (s.identifier_pos && ((!o.delimited_escapes && o.strict_std)
                               || !s.at ('{')))
        return UCN_READ_NOT_TAKEN;
      if (s.at ('{'))
        return read_named_escape (s, result);
      cpp_error (s.reader, CPP_DL_ERROR, "'\\N' not followed by '{'");
      return read_fixed_escape (s, 4, result);
    default:
      cpp_error (s.reader, CPP_DL_ICE, "In _cpp_valid_ucn but not a UCN");
      return read_fixed_escape (s, 4, result);
    }
}

// Checks the decoded value against the ranges a universal character may
// take; returns the value to use, and whether it must still be checked as
// an identifier character.
static cppchar_t
check_ucn_value (ucn_scan &s, cppchar_t result, ucn_normalize_state *nst,
                 bool *check_in_identifier)
{
  cpp_reader *reader = s.reader;
  const cpp_reader_options &o = reader->opts;
  *check_in_identifier = false;
  // The branches run in order, and '$' must come first: where identifiers may hold it, it is
  // accepted without the class check.
  if (result < 0xA0)
    {
      if (result == '$' && s.identifier_pos && o.dollars_in_identifiers)
        {
          // Clearing the option limits the warning to one per reader. Text in a skipped group
          // neither warns nor uses up that one warning.
          if (reader->opts.warn_dollars && !reader->state.skipping_group)
            {
              reader->opts.warn_dollars = 0;
              cpp_pedwarning (reader, CPP_W_DOLLARS,
                              "'$' in identifier or number");
            }
          // This path bypasses ucn_valid_in_identifier, which is otherwise handed the state, so
          // the '$' is recorded here for judging the next character.
          nst->previous = result;
          nst->prev_class = 0;
        }
      else if (o.is_cxx)
        *check_in_identifier = s.identifier_pos != 0;
      else if (result == '$' && !s.identifier_pos)
        ;
      else if (result == '@' || result == '`')
        *check_in_identifier = s.identifier_pos != 0;
      else
        {
          cpp_error (reader, CPP_DL_ERROR,
                     "%.*s is not a valid universal character",
                     s.escape_len (), s.base);
          result = 1;
        }
    }
  else if ((result & 0x80000000) || (result >= 0xD800 && result <= 0xDFFF))
    {
      // The top bit marks a value with too many digits as well as one that is simply that large;
      // 0xD800 to 0xDFFF are the UTF-16 surrogates, which are not characters.
      cpp_error (reader, CPP_DL_ERROR,
                 "%.*s is not a valid universal character", s.escape_len (),
                 s.base);
      result = 1;
    }
  else if (result > 0x10FFFF && !s.identifier_pos)
    {
      // Outside identifiers such a value is kept: \U00110000 yields 0x110000 with at most a
      // pedantic warning. The language test depends on the order of the enumerators.
      if (!o.is_cxx || (o.lang >= LANG_CXX20_EXT && o.lang <= LANG_CXX26))
        cpp_pedwarning (reader, CPP_W_PEDANTIC,
                        "%.*s is outside the UCS codespace", s.escape_len (),
                        s.base);
    }
  else if (result > 0x10FFFF)
    cpp_error (reader, CPP_DL_ERROR,
               "universal character %.*s is not valid in an identifier",
               s.escape_len (), s.base);
  else
    *check_in_identifier = s.identifier_pos != 0;
  // A value above 0x10FFFF in an identifier has drawn its error by now and comes back unchanged,
  // with the identifier check off so that it is not reported twice.
  return result;
}

// Whether the character may stand where the identifier has it.
static void
check_identifier_ucn (ucn_scan &s, cppchar_t result, ucn_normalize_state *nst)
{
  // Errors here change neither the value nor the outcome; the escape still counts as read. Class 2
  // matters only at position 1, so the same character passes further on.
  int validity = ucn_valid_in_identifier (s.reader, result, nst);
  if (validity == 0)
    cpp_error (s.reader, CPP_DL_ERROR,
               "universal character %.*s is not valid in an identifier",
               s.escape_len (), s.base);
  else if (validity == 2 && s.identifier_pos == 1)
    cpp_error (s.reader, CPP_DL_ERROR,
               "universal character %.*s is not valid at the start of an "
               "identifier",
               s.escape_len (), s.base);
}

bool
_cpp_valid_ucn (cpp_reader *reader, const unsigned char **pstr,
                const unsigned char *limit, int identifier_pos,
                ucn_normalize_state *nst, cppchar_t *cp,
                source_range *char_range,
                cpp_string_location_reader *loc_reader)
{
  // The caller must already have read the backslash and the letter, as both are reached by looking
  // back from *pstr.
  ucn_scan s = { reader,         *pstr,      limit,     *pstr - 2,
                 identifier_pos, char_range, loc_reader };
  const unsigned char letter = s.str[-1];
  warn_about_ucn_dialect (reader, letter, identifier_pos);

  cppchar_t result = 0;
  switch (read_escape_value (s, letter, &result))
    {
    case UCN_READ_NOT_TAKEN:
      *cp = 0;
      // Neither *pstr nor the normalization state has been changed at this point.
      return false;
    case UCN_READ_BROKEN:
      *cp = 1;
      *pstr = s.str;
      return true;
    case UCN_READ_VALUE:
      break;
    }

  *pstr = s.str;
  // From here on the escape is consumed whatever the checks say: a bad value gives an error, but
  // the result is still true.
  bool check_in_identifier;
  result = check_ucn_value (s, result, nst, &check_in_identifier);
  if (check_in_identifier)
    check_identifier_ucn (s, result, nst);
  *cp = result;
  return true;
}

bool
_cpp_valid_utf8 (cpp_reader *reader, const unsigned char **pstr,
                 const unsigned char *limit, int identifier_pos,
                 ucn_normalize_state *nst, cppchar_t *cp)
{
  const unsigned char *const base = *pstr;
  size_t left = static_cast<size_t> (limit - base);
  if (utf8_decode_one (pstr, &left, cp) != 0)
    {
      *cp = 0;
      return false;
    }
  // Outside identifiers any character that decodes is accepted, and the normalization state is not
  // touched.
  if (!identifier_pos)
    return true;

  const int len = static_cast<int> (*pstr - base);
  // Values past 0x10FFFF count as invalid without asking for their class.
  int validity = *cp > 0x10FFFF ? 0 : ucn_valid_in_identifier (reader, *cp,
                                                                 nst);
  if (validity == 0)
    {
      // C gives the character back unread and without a message, so the identifier can end before
      // it; *cp keeps the decoded value. C++ reports an error and takes the character into the
      // identifier.
      if (!reader->opts.is_cxx)
        {
          *pstr = base;
          return false;
        }
      cpp_error (reader, CPP_DL_ERROR,
                 "extended character %.*s is not valid in an identifier", len,
                 base);
    }
  else if (validity == 2 && identifier_pos == 1)
    cpp_error (reader, CPP_DL_ERROR,
               "extended character %.*s is not valid at the start of an "
               "identifier",
               len, base);
  return true;
}

cpp_hashnode *
_cpp_interpret_identifier (cpp_reader *reader, const unsigned char *id,
                           size_t len)
{
  // No escape is shorter than its UTF-8 form.
  unsigned char *buf = static_cast<unsigned char *> (xmalloc (len + 1));
  unsigned char *out = buf;
  size_t i = 0;
  while (i < len)
    {
      if (id[i] != '\\')
        {
          *out++ = id[i++];
          continue;
        }
      // A backslash at the very end gives letter 0. The step of two may then pass len, which is
      // why the reads below test their index against len first.
      const unsigned char letter = i + 1 < len ? id[i + 1] : 0;
      i += 2;
      cppchar_t value = 0;
      if (letter == 'N')
        {
          // Here i stands on the '{', so the name starts one byte later.
          size_t name = i + 1, end = name;
          while (end < len && name_char_p (id[end]))
            end++;
          if (end < len && id[end] == '}')
            {
              // Only the exact lookup is made, with no message on failure; a name that is not
              // found stands for 1.
              int found = _cpp_uname2c (reinterpret_cast<const char *> (
                                          id + name),
                                        end - name, _cpp_uname_tree, nullptr);
              value = found == -1 ? 1 : static_cast<cppchar_t> (found);
              i = end + 1;
            }
          else
            i = end;
        }
      else
        {
          size_t digits = letter == 'U' ? 8 : 4;
          const bool delimited = letter == 'u' && i < len && id[i] == '{';
          if (delimited)
            {
              // With braces the digits have no fixed count; len is a bound that cannot be reached,
              // and the first byte that is not a hex digit ends them.
              digits = len;
              i++;
            }
          for (size_t n = 0; n < digits && i < len && ISXDIGIT (id[i]); n++)
            value = (value << 4) | hex_value (id[i++]);
          if (delimited && i < len && id[i] == '}')
            i++;
        }

      if (value < 0x80)
        {
          *out++ = static_cast<unsigned char> (value);
          continue;
        }
      // The space left is worked out from what has been written, because the output falls behind
      // the input as escapes shrink.
      size_t room = len - static_cast<size_t> (out - buf);
      int err = utf8_encode_one (value, &out, &room);
      if (err)
        {
          // cpp_errno takes its reason from errno, so the code is stored there first. The break
          // then drops the rest of the spelling, and the lookup uses what was converted so far.
          errno = err;
          cpp_errno (reader, CPP_DL_ERROR,
                     "converting UCN to source character set");
          break;
        }
    }

  // The length is passed explicitly, as buf is not null-terminated. HT_ALLOC makes the table keep
  // its own copy of a new spelling, which is needed since buf is freed right after.
  cpp_hashnode *node = reinterpret_cast<cpp_hashnode *> (
    ht_lookup (reader->identifier_table, buf,
               static_cast<unsigned int> (out - buf), HT_ALLOC));
  free (buf);
  return node;
}
