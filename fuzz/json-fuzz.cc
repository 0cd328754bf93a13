// Arbitrary bytes as a key and a string value of a JSON object: printed
// compact and formatted, the text must be valid UTF-8 and one object of
// one member whose key and value are well-formed JSON strings.

#include "dorize/charset.h"
#include "json.h"
#include "pretty-print.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void
fail (const char *what, const std::string &text)
{
  fprintf (stderr, "json-fuzz: %s in: %s\n", what, text.c_str ());
  abort ();
}

// Skips the JSON string that starts at TEXT[*I]; false when it is not one.
bool
skip_string (const std::string &text, size_t *i)
{
  if (*i >= text.size () || text[*i] != '"')
    return false;
  for (size_t j = *i + 1; j < text.size (); j++)
    {
      unsigned char c = static_cast<unsigned char> (text[j]);
      if (c < 0x20)
        return false;
      if (c == '"')
        {
          *i = j + 1;
          return true;
        }
      if (c != '\\')
        continue;
      if (++j >= text.size ())
        return false;
      if (text[j] == 'u')
        {
          if (j + 4 >= text.size ())
            return false;
          for (size_t k = 1; k <= 4; k++)
            if (!strchr ("0123456789abcdef", text[j + k]))
              return false;
          j += 4;
        }
      else if (!strchr ("\"\\/bfnrt", text[j]))
        return false;
    }
  return false;
}

void
check (const json::value &v, bool formatted)
{
  pretty_printer pp;
  v.print (&pp, formatted);
  std::string text = pp_formatted_text (&pp);
  if (!cpp_valid_utf8_p (text.data (), text.size ()))
    fail ("invalid UTF-8", text);
  size_t i = 1;
  if (text[0] != '{' || !skip_string (text, &i) || text.compare (i, 2, ": ") != 0)
    fail ("a malformed key", text);
  i += 2;
  if (!skip_string (text, &i) || i + 1 != text.size () || text[i] != '}')
    fail ("a malformed value", text);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  const char *bytes = reinterpret_cast<const char *> (data);
  // The first half, up to a NUL byte, is the key; the rest the value.
  std::string key (bytes, size / 2);
  key.resize (strlen (key.c_str ()));
  json::object o;
  o.set (key.c_str (), new json::string (bytes + size / 2, size - size / 2));
  check (o, false);
  check (o, true);
  return 0;
}
