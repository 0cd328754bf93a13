// JSON values and their printing (RFC 8259).  Compact output keeps a
// document on one line with ", " between members and elements; formatted
// output starts each further member or element on a new line, aligned
// one column right of its opening bracket or under its value.

#include "json.h"

#include "diagnostic-core.h"
#include "pretty-print.h"
#include "utility/libvarda.h"

#include <cinttypes>
#include <cmath>
#include <cstring>

namespace json
{

// ---- value --------------------------------------------------------------------

void
value::dump (FILE *outf, bool formatted) const
{
  pretty_printer pp;
  pp_buffer (&pp)->stream = outf;
  print (&pp, formatted);
  pp_flush (&pp);
}

// Between two members or elements.
static void
print_separator (pretty_printer *pp, bool formatted)
{
  pp_character (pp, ',');
  if (formatted)
    {
      pp_newline (pp);
      pp_indent (pp);
    }
  else
    pp_space (pp);
}

// ---- object -------------------------------------------------------------------

object::~object ()
{
  // A walk over the slots: lookups would compare against freed keys.
  for (auto &entry : m_map)
    {
      free (const_cast<char *> (entry.m_key));
      delete entry.m_value;
    }
}

void
object::print (pretty_printer *pp, bool formatted) const
{
  pp_character (pp, '{');
  if (formatted)
    pp_indentation (pp) += 1;
  for (unsigned i = 0; i < m_keys.length (); ++i)
    {
      const char *key = m_keys[i];
      if (i > 0)
        print_separator (pp, formatted);
      size_t key_len = strlen (key);
      print_string (pp, key, key_len);
      pp_string (pp, ": ");
      // A nested value's further lines line up under its first character.
      int shift = static_cast<int> (key_len) + 4;
      if (formatted)
        pp_indentation (pp) += shift;
      (*m_map.get (key))->print (pp, formatted);
      if (formatted)
        pp_indentation (pp) -= shift;
    }
  if (formatted)
    pp_indentation (pp) -= 1;
  pp_character (pp, '}');
}

void
object::set (const char *key, value *v)
{
  zaf_assert (key);
  zaf_assert (v);
  if (value **slot = m_map.get (key))
    {
      delete *slot;
      *slot = v;
      return;
    }
  char *owned = xstrdup (key);
  m_map.put (owned, v);
  m_keys.safe_push (owned);
}

value *
object::get (const char *key) const
{
  zaf_assert (key);
  value **slot = m_map.get (key);
  return slot ? *slot : nullptr;
}

void
object::set_string (const char *key, const char *utf8_value)
{
  set (key, new string (utf8_value));
}

void
object::set_integer (const char *key, int64_t v)
{
  set (key, new integer_number (v));
}

void
object::set_double (const char *key, double v)
{
  set (key, new float_number (v));
}

void
object::set_bool (const char *key, bool v)
{
  set (key, new literal (v));
}

// ---- array --------------------------------------------------------------------

array::~array ()
{
  for (value *v : m_elements)
    delete v;
}

void
array::print (pretty_printer *pp, bool formatted) const
{
  pp_character (pp, '[');
  if (formatted)
    pp_indentation (pp) += 1;
  for (unsigned i = 0; i < m_elements.length (); ++i)
    {
      if (i > 0)
        print_separator (pp, formatted);
      m_elements[i]->print (pp, formatted);
    }
  if (formatted)
    pp_indentation (pp) -= 1;
  pp_character (pp, ']');
}

void
array::append (value *v)
{
  zaf_assert (v);
  m_elements.safe_push (v);
}

// ---- numbers and literals -----------------------------------------------------

void
integer_number::print (pretty_printer *pp, bool) const
{
  char buf[32];
  snprintf (buf, sizeof buf, "%" PRId64, m_value);
  pp_string (pp, buf);
}

void
float_number::print (pretty_printer *pp, bool) const
{
  // JSON has no spelling for infinities and NaNs.
  if (!std::isfinite (m_value))
    {
      pp_string (pp, "null");
      return;
    }
  char buf[32];
  snprintf (buf, sizeof buf, "%g", m_value);
  pp_string (pp, buf);
}

void
literal::print (pretty_printer *pp, bool) const
{
  switch (m_kind)
    {
    case JSON_TRUE:
      pp_string (pp, "true");
      break;
    case JSON_FALSE:
      pp_string (pp, "false");
      break;
    case JSON_NULL:
      pp_string (pp, "null");
      break;
    default:
      zaf_unreachable ();
    }
}

// ---- string -------------------------------------------------------------------

string::string (const char *utf8)
{
  zaf_assert (utf8);
  m_utf8 = xstrdup (utf8);
  m_len = strlen (utf8);
}

string::string (const char *utf8, size_t len)
{
  zaf_assert (utf8);
  m_utf8 = static_cast<char *> (xmalloc (len));
  memcpy (m_utf8, utf8, len);
  m_len = len;
}

string::~string ()
{
  free (m_utf8);
}

void
string::print (pretty_printer *pp, bool) const
{
  print_string (pp, m_utf8, m_len);
}

// The length of the well-formed UTF-8 sequence at P, which has N bytes
// left, or 0 when it is not one (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF).
static size_t
utf8_sequence_length (const unsigned char *p, size_t n)
{
  unsigned char c = p[0];
  if (c < 0x80)
    return 1;
  size_t len;
  unsigned char low = 0x80, high = 0xbf;
  if (c >= 0xc2 && c <= 0xdf)
    len = 2;
  else if (c >= 0xe0 && c <= 0xef)
    {
      len = 3;
      if (c == 0xe0)
        low = 0xa0;
      else if (c == 0xed)
        high = 0x9f;
    }
  else if (c >= 0xf0 && c <= 0xf4)
    {
      len = 4;
      if (c == 0xf0)
        low = 0x90;
      else if (c == 0xf4)
        high = 0x8f;
    }
  else
    return 0;
  if (n < len || p[1] < low || p[1] > high)
    return 0;
  for (size_t i = 2; i < len; ++i)
    if ((p[i] & 0xc0) != 0x80)
      return 0;
  return len;
}

void
print_string (pretty_printer *pp, const char *utf8, size_t len)
{
  pp_character (pp, '"');
  const unsigned char *p = reinterpret_cast<const unsigned char *> (utf8);
  const unsigned char *end = p + len;
  // Bytes that print as themselves go out in runs.
  const unsigned char *run = p;
  while (p < end)
    {
      unsigned char c = *p;
      size_t n = 1;
      const char *escape = nullptr;
      switch (c)
        {
        case '"':
          escape = "\\\"";
          break;
        case '\\':
          escape = "\\\\";
          break;
        case '\b':
          escape = "\\b";
          break;
        case '\f':
          escape = "\\f";
          break;
        case '\n':
          escape = "\\n";
          break;
        case '\r':
          escape = "\\r";
          break;
        case '\t':
          escape = "\\t";
          break;
        default:
          if (c >= 0x80)
            {
              n = utf8_sequence_length (p, static_cast<size_t> (end - p));
              if (n == 0)
                {
                  escape = "\xef\xbf\xbd";
                  n = 1;
                }
            }
          break;
        }
      if (!escape && c >= 0x20)
        {
          p += n;
          continue;
        }
      if (run != p)
        pp_append_text (pp, reinterpret_cast<const char *> (run),
                        reinterpret_cast<const char *> (p));
      if (escape)
        pp_string (pp, escape);
      else
        {
          char buf[8];
          snprintf (buf, sizeof buf, "\\u%04x", c);
          pp_string (pp, buf);
        }
      p += n;
      run = p;
    }
  if (run != p)
    pp_append_text (pp, reinterpret_cast<const char *> (run),
                    reinterpret_cast<const char *> (p));
  pp_character (pp, '"');
}

} // namespace json
