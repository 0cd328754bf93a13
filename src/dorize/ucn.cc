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

int
ucn_valid_in_identifier (cpp_reader *reader, cppchar_t c,
                         ucn_normalize_state *nst)
{
  const cpp_reader_options &o = reader->opts;
  const ucn_identifier_rules rules
    = { o.pedantic != 0, o.xid_identifier_chars != 0,
        o.c11_identifier_chars != 0, o.c99 != 0 };
  bool unknown_context = false;
  int result = _cpp_ucn_identifier_class (c, rules, nst, &unknown_context);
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
  return ISIDNUM (c) || c == ' ' || c == '-';
}

bool
_cpp_valid_ucn (cpp_reader *reader, const unsigned char **pstr,
                const unsigned char *limit, int identifier_pos,
                ucn_normalize_state *nst, cppchar_t *cp,
                source_range *char_range,
                cpp_string_location_reader *loc_reader)
{
  const cpp_reader_options &o = reader->opts;
  const unsigned char *str = *pstr;
  const unsigned char *const base = str - 2;
  const unsigned char letter = str[-1];
  // The escape from its backslash to where reading stands.
  auto escape_len = [&str, base] () { return static_cast<int> (str - base); };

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

  unsigned int length = 4;
  bool delimited = false, named = false;
  switch (letter)
    {
    case 'u':
      if (str < limit && *str == '{'
          && (!identifier_pos || o.delimited_escapes || !o.strict_std))
        {
          delimited = true;
          str++;
          extend_char_range (char_range, loc_reader);
        }
      break;
    case 'U':
      length = 8;
      break;
    case 'N':
      if (identifier_pos
          && ((!o.delimited_escapes && o.strict_std) || str == limit
              || *str != '{'))
        {
          *cp = 0;
          return false;
        }
      if (str == limit || *str != '{')
        cpp_error (reader, CPP_DL_ERROR, "'\\N' not followed by '{'");
      else
        named = true;
      break;
    default:
      cpp_error (reader, CPP_DL_ICE, "In _cpp_valid_ucn but not a UCN");
      break;
    }

  cppchar_t result = 0;
  if (named)
    {
      str++;
      extend_char_range (char_range, loc_reader);
      const unsigned char *name = str;
      bool strict = true;
      while (str < limit && name_char_p (*str))
        {
          if (ISLOWER (*str) || *str == '_')
            strict = false;
          str++;
          extend_char_range (char_range, loc_reader);
        }
      const int name_len = static_cast<int> (str - name);
      const char *name_text = reinterpret_cast<const char *> (name);

      if (str == limit || *str != '}')
        {
          if (identifier_pos)
            {
              cpp_warning (reader, CPP_W_UNICODE,
                           "'\\N{' not terminated with '}' after %.*s; "
                           "treating it as separate tokens",
                           escape_len (), base);
              *cp = 0;
              return false;
            }
          cpp_error (reader, CPP_DL_ERROR,
                     "'\\N{' not terminated with '}' after %.*s",
                     escape_len (), base);
          result = 1;
        }
      else
        {
          if (name_len == 0)
            {
              if (identifier_pos)
                {
                  cpp_warning (reader, CPP_W_UNICODE,
                               "empty named universal character escape "
                               "sequence; treating it as separate tokens");
                  *cp = 0;
                  return false;
                }
              cpp_error (reader, CPP_DL_ERROR,
                         "empty named universal character escape sequence");
              result = 0x40;
            }
          else
            {
              if (!o.delimited_escapes && o.pedantic
                  && (strict || !identifier_pos))
                cpp_pedwarning (reader, CPP_W_PEDANTIC,
                                "named universal character escapes are only "
                                "valid in C++23");
              int found = -1;
              if (strict && size_t (name_len) <= uname2c_longest_name)
                found = _cpp_uname2c (name_text, size_t (name_len),
                                      _cpp_uname_tree, nullptr);
              if (found == -1)
                {
                  const bool soft
                    = identifier_pos && (!o.delimited_escapes || !strict);
                  bool reported;
                  if (soft)
                    reported = cpp_warning (reader, CPP_W_UNICODE,
                                            "\\N{%.*s} is not a valid "
                                            "universal character; treating "
                                            "it as separate tokens",
                                            name_len, name_text);
                  else
                    reported = cpp_error (reader, CPP_DL_ERROR,
                                          "\\N{%.*s} is not a valid "
                                          "universal character",
                                          name_len, name_text);
                  char proper[uname2c_longest_name + 1];
                  found = _cpp_uname2c_uax44_lm2 (name_text, size_t (name_len),
                                                  proper);
                  if (found != -1 && reported)
                    cpp_error (reader, CPP_DL_NOTE, "did you mean \\N{%s}?",
                               proper);
                  if (soft)
                    {
                      *cp = 0;
                      return false;
                    }
                  if (found == -1)
                    found = 0xC0;
                }
              result = static_cast<cppchar_t> (found);
            }
          str++;
          extend_char_range (char_range, loc_reader);
        }
    }
  else if (delimited)
    {
      // Leading zeros do not count; past eight significant digits the
      // value is marked as too large.
      bool any_digit = false;
      unsigned int significant = 0;
      while (str < limit && ISXDIGIT (*str))
        {
          any_digit = true;
          cppchar_t digit = hex_value (*str);
          if (significant < 8 && (result || digit))
            {
              result = (result << 4) | digit;
              significant++;
            }
          else if (significant >= 8)
            result |= 0x80000000;
          str++;
          extend_char_range (char_range, loc_reader);
        }
      if (str == limit || *str != '}')
        {
          if (identifier_pos)
            {
              cpp_warning (reader, CPP_W_UNICODE,
                           "'\\u{' not terminated with '}' after %.*s; "
                           "treating it as separate tokens",
                           escape_len (), base);
              *cp = 0;
              return false;
            }
          cpp_error (reader, CPP_DL_ERROR,
                     "'\\u{' not terminated with '}' after %.*s",
                     escape_len (), base);
          *cp = 1;
          *pstr = str;
          return true;
        }
      if (!any_digit)
        {
          if (identifier_pos)
            {
              cpp_warning (reader, CPP_W_UNICODE,
                           "empty delimited escape sequence; treating it as "
                           "separate tokens");
              *cp = 0;
              return false;
            }
          cpp_error (reader, CPP_DL_ERROR, "empty delimited escape sequence");
        }
      else if (!o.delimited_escapes && o.pedantic)
        cpp_pedwarning (reader, CPP_W_PEDANTIC,
                        "delimited escape sequences are only valid in C++23");
      str++;
      extend_char_range (char_range, loc_reader);
    }
  else
    for (unsigned int i = 0; i < length; i++)
      {
        if (str == limit || !ISXDIGIT (*str))
          {
            if (identifier_pos)
              {
                *cp = 0;
                return false;
              }
            cpp_error (reader, CPP_DL_ERROR,
                       "incomplete universal character name %.*s",
                       escape_len (), base);
            *cp = 1;
            *pstr = str;
            return true;
          }
        result = (result << 4) | hex_value (*str);
        str++;
        extend_char_range (char_range, loc_reader);
      }

  *pstr = str;
  bool check = false;
  if (result < 0xA0)
    {
      if (result == '$' && identifier_pos && o.dollars_in_identifiers)
        {
          if (reader->opts.warn_dollars && !reader->state.skipping_group)
            {
              reader->opts.warn_dollars = 0;
              cpp_pedwarning (reader, CPP_W_DOLLARS,
                              "'$' in identifier or number");
            }
          nst->previous = result;
          nst->prev_class = 0;
        }
      else if (o.is_cxx)
        check = identifier_pos != 0;
      else if (result == '$' && !identifier_pos)
        ;
      else if (result == '@' || result == '`')
        check = identifier_pos != 0;
      else
        {
          cpp_error (reader, CPP_DL_ERROR,
                     "%.*s is not a valid universal character", escape_len (),
                     base);
          result = 1;
        }
    }
  else if ((result & 0x80000000) || (result >= 0xD800 && result <= 0xDFFF))
    {
      cpp_error (reader, CPP_DL_ERROR,
                 "%.*s is not a valid universal character", escape_len (),
                 base);
      result = 1;
    }
  else if (result > 0x10FFFF && !identifier_pos)
    {
      if (!o.is_cxx || (o.lang >= LANG_CXX20_EXT && o.lang <= LANG_CXX26))
        cpp_pedwarning (reader, CPP_W_PEDANTIC,
                        "%.*s is outside the UCS codespace", escape_len (),
                        base);
    }
  else if (result > 0x10FFFF)
    cpp_error (reader, CPP_DL_ERROR,
               "universal character %.*s is not valid in an identifier",
               escape_len (), base);
  else
    check = identifier_pos != 0;

  if (check)
    {
      int validity = ucn_valid_in_identifier (reader, result, nst);
      if (validity == 0)
        cpp_error (reader, CPP_DL_ERROR,
                   "universal character %.*s is not valid in an identifier",
                   escape_len (), base);
      else if (validity == 2 && identifier_pos == 1)
        cpp_error (reader, CPP_DL_ERROR,
                   "universal character %.*s is not valid at the start of an "
                   "identifier",
                   escape_len (), base);
    }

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
  if (!identifier_pos)
    return true;

  const int len = static_cast<int> (*pstr - base);
  int validity = *cp > 0x10FFFF ? 0 : ucn_valid_in_identifier (reader, *cp,
                                                                 nst);
  if (validity == 0)
    {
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
      const unsigned char letter = i + 1 < len ? id[i + 1] : 0;
      i += 2;
      cppchar_t value = 0;
      if (letter == 'N')
        {
          size_t name = i + 1, end = name;
          while (end < len && name_char_p (id[end]))
            end++;
          if (end < len && id[end] == '}')
            {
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
      size_t room = len - static_cast<size_t> (out - buf);
      int err = utf8_encode_one (value, &out, &room);
      if (err)
        {
          errno = err;
          cpp_errno (reader, CPP_DL_ERROR,
                     "converting UCN to source character set");
          break;
        }
    }

  cpp_hashnode *node = reinterpret_cast<cpp_hashnode *> (
    ht_lookup (reader->identifier_table, buf,
               static_cast<unsigned int> (out - buf), HT_ALLOC));
  free (buf);
  return node;
}
