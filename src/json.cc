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

static size_t utf8_sequence_length (const unsigned char *p, size_t n);

// ---- writing ------------------------------------------------------------------

// Where a value's text goes.  A printer that puts no prefix at line starts
// and wraps no lines appends every byte as it is, so the text is gathered
// in a block and appended in large runs; any other printer gets each piece
// through its own appending, which may wrap it.
class writer
{
public:
  writer (pretty_printer *pp, bool formatted)
    : m_pp (pp), m_formatted (formatted),
      m_direct (!pp->prefix && !pp_wrapping_p (pp))
  {
  }
  writer (const writer &) = delete;
  writer &operator= (const writer &) = delete;
  ~writer ()
  {
    flush ();
    if (m_newline)
      m_pp->need_newline = false;
  }

  void any (const value &v);
  void object (const json::object &o);
  void array (const json::array &a);
  void integer (int64_t v);
  void number (double v);
  void literal (enum kind kind);
  void string (const char *utf8, size_t len);

private:
  // As pp_character.
  void character (char c)
  {
    if (!m_direct)
      pp_character (m_pp, c);
    else
      {
        if (m_len == sizeof m_block)
          flush ();
        m_block[m_len++] = c;
      }
  }
  // As pp_string.
  void words (const char *text, size_t n)
  {
    if (!m_direct)
      pp_append_maybe_wrapped (m_pp, text, text + n);
    else
      raw (text, n);
  }
  // As pp_append_text.
  void text (const char *text, size_t n)
  {
    if (!m_direct)
      pp_append_text (m_pp, text, text + n);
    else
      raw (text, n);
  }
  void raw (const char *text, size_t n)
  {
    if (n > sizeof m_block - m_len)
      {
        flush ();
        if (n > sizeof m_block)
          {
            pp_append_text (m_pp, text, text + n);
            return;
          }
      }
    memcpy (m_block + m_len, text, n);
    m_len += n;
  }
  void flush ()
  {
    if (m_len)
      pp_append_text (m_pp, m_block, m_block + m_len);
    m_len = 0;
  }
  // Between two members or elements.
  void separator ()
  {
    character (',');
    if (!m_formatted)
      character (' ');
    else if (!m_direct)
      {
        pp_newline (m_pp);
        pp_indent (m_pp);
      }
    else
      {
        character ('\n');
        m_newline = true;
        for (int i = 0; i < pp_indentation (m_pp); ++i)
          character (' ');
      }
  }

  pretty_printer *m_pp;
  bool m_formatted;
  bool m_direct;
  // A newline went into the block, which pp_newline would have noted.
  bool m_newline = false;
  size_t m_len = 0;
  char m_block[8192];
};

void
writer::any (const value &v)
{
  switch (v.get_kind ())
    {
    case JSON_OBJECT:
      object (static_cast<const json::object &> (v));
      break;
    case JSON_ARRAY:
      array (static_cast<const json::array &> (v));
      break;
    case JSON_INTEGER:
      integer (static_cast<const integer_number &> (v).get ());
      break;
    case JSON_FLOAT:
      number (static_cast<const float_number &> (v).get ());
      break;
    case JSON_STRING:
      {
        const json::string &s = static_cast<const json::string &> (v);
        string (s.get_string (), s.get_length ());
      }
      break;
    default:
      literal (v.get_kind ());
      break;
    }
}

void
writer::object (const json::object &o)
{
  character ('{');
  if (m_formatted)
    pp_indentation (m_pp) += 1;
  for (unsigned i = 0; i < o.m_members.length (); ++i)
    {
      const json::object::member &m = o.m_members[i];
      if (i > 0)
        separator ();
      string (m.key, m.key_len);
      words (": ", 2);
      // A nested value's further lines line up under its first character.
      int shift = static_cast<int> (m.key_len) + 4;
      if (m_formatted)
        pp_indentation (m_pp) += shift;
      any (*m.v);
      if (m_formatted)
        pp_indentation (m_pp) -= shift;
    }
  if (m_formatted)
    pp_indentation (m_pp) -= 1;
  character ('}');
}

void
writer::array (const json::array &a)
{
  character ('[');
  if (m_formatted)
    pp_indentation (m_pp) += 1;
  for (unsigned i = 0; i < a.length (); ++i)
    {
      if (i > 0)
        separator ();
      any (*a.get (i));
    }
  if (m_formatted)
    pp_indentation (m_pp) -= 1;
  character (']');
}

void
writer::integer (int64_t v)
{
  char buf[24];
  char *end = buf + sizeof buf, *p = end;
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t> (v) : static_cast<uint64_t> (v);
  do
    *--p = static_cast<char> ('0' + u % 10);
  while ((u /= 10) != 0);
  if (v < 0)
    *--p = '-';
  words (p, static_cast<size_t> (end - p));
}

void
writer::number (double v)
{
  // JSON has no spelling for infinities and NaNs.
  if (!std::isfinite (v))
    {
      words ("null", 4);
      return;
    }
  char buf[32];
  int n = snprintf (buf, sizeof buf, "%g", v);
  words (buf, static_cast<size_t> (n));
}

void
writer::literal (enum kind kind)
{
  switch (kind)
    {
    case JSON_TRUE:
      words ("true", 4);
      break;
    case JSON_FALSE:
      words ("false", 5);
      break;
    case JSON_NULL:
      words ("null", 4);
      break;
    default:
      zaf_unreachable ();
    }
}

// ---- object -------------------------------------------------------------------

object::~object ()
{
  for (const member &m : m_members)
    {
      free (const_cast<char *> (m.key));
      delete m.v;
    }
}

void
object::print (pretty_printer *pp, bool formatted) const
{
  writer (pp, formatted).object (*this);
}

void
object::set (const char *key, value *v)
{
  zaf_assert (key);
  zaf_assert (v);
  if (unsigned *index = m_map.get (key))
    {
      delete m_members[*index].v;
      m_members[*index].v = v;
      return;
    }
  size_t len = strlen (key);
  char *owned = xstrdup (key);
  m_map.put (owned, m_members.length ());
  m_members.safe_push ({ owned, len, v });
}

value *
object::get (const char *key) const
{
  zaf_assert (key);
  unsigned *index = m_map.get (key);
  return index ? m_members[*index].v : nullptr;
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
  writer (pp, formatted).array (*this);
}

void
array::append (value *v)
{
  zaf_assert (v);
  m_elements.safe_push (v);
}

// ---- numbers and literals -----------------------------------------------------

void
integer_number::print (pretty_printer *pp, bool formatted) const
{
  writer (pp, formatted).integer (m_value);
}

void
float_number::print (pretty_printer *pp, bool formatted) const
{
  writer (pp, formatted).number (m_value);
}

void
literal::print (pretty_printer *pp, bool formatted) const
{
  writer (pp, formatted).literal (m_kind);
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
string::print (pretty_printer *pp, bool formatted) const
{
  writer (pp, formatted).string (m_utf8, m_len);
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

// Bytes a string prints as themselves without looking further: all but
// the double quote, the backslash, the control characters and the bytes
// that start or continue a multi-byte sequence.
static const struct plain_bytes
{
  bool is[256];
  constexpr plain_bytes () : is ()
  {
    for (int c = 0x20; c < 0x80; ++c)
      is[c] = c != '"' && c != '\\';
  }
} plain;

void
writer::string (const char *utf8, size_t len)
{
  character ('"');
  const unsigned char *p = reinterpret_cast<const unsigned char *> (utf8);
  const unsigned char *end = p + len;
  // Bytes that print as themselves go out in runs.
  const unsigned char *run = p;
  while (p < end)
    {
      if (plain.is[*p])
        {
          ++p;
          continue;
        }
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
        text (reinterpret_cast<const char *> (run), static_cast<size_t> (p - run));
      if (escape)
        words (escape, strlen (escape));
      else
        {
          static const char hex[] = "0123456789abcdef";
          char buf[6] = { '\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf] };
          words (buf, sizeof buf);
        }
      p += n;
      run = p;
    }
  if (run != p)
    text (reinterpret_cast<const char *> (run), static_cast<size_t> (p - run));
  character ('"');
}

void
print_string (pretty_printer *pp, const char *utf8, size_t len)
{
  writer (pp, false).string (utf8, len);
}

} // namespace json
