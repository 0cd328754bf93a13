// JSON values: the exact text of small trees, compact and formatted
// (escapes, invalid UTF-8, re-set keys, 64-bit integers, "%g" numbers),
// and random trees that python3's json module must read back as the same
// tree with the same key order.

#include "json.h"

#include "pretty-print.h"
#include "utility/libvarda.h"

#include "../test-support.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Trees are built on the heap, printed through a pretty_printer or dumped to a FILE, and the text
// is compared with a hand-written string or checked by Python. The table tests hold a factory in
// each row rather than a value, so a tree is created, printed and deleted within one turn of the
// loop, and only its root is deleted. For the random test, a generator builds a tree and an
// equivalent Python expression from the same draws. Both go to files, and a small script parses
// the JSON and compares it with the evaluated expression.
std::string
text_of (const json::value &v, bool formatted)
{
  pretty_printer pp;
  v.print (&pp, formatted);
  return pp_formatted_text (&pp);
}

// Keeps the order of the list. The caller owns the new array until it deletes it or hands it to a
// parent container.
json::array *
array_of (std::initializer_list<json::value *> values)
{
  json::array *a = new json::array ();
  for (json::value *v : values)
    a->append (v);
  return a;
}

TEST (json, prints_small_trees_exactly)
{
  struct row
  {
    const char *name;
    std::function<json::value *()> make;
    std::string compact;
    // An empty string means the formatted text equals the compact one.
    std::string formatted;
  };
  const double inf = std::numeric_limits<double>::infinity ();
  const std::vector<row> rows = {
    { "empty object", [] { return new json::object (); }, "{}", "{}" },
    { "empty array", [] { return new json::array (); }, "[]", "[]" },
    { "two members, one an array",
      [] {
        // In the formatted text the 2 is indented by seven spaces, the length of {"a": [ before
        // the 1.
        json::object *o = new json::object ();
        o->set ("a", array_of ({ new json::integer_number (1),
                                 new json::integer_number (2) }));
        o->set_string ("b", "x");
        return o;
      },
      "{\"a\": [1, 2], \"b\": \"x\"}",
      "{\"a\": [1,\n"
      "       2],\n"
      " \"b\": \"x\"}" },
    { "nested values line up under their first character",
      [] {
        // The object opens after one bracket, so its members align at column 2, and null sits nine
        // columns in: two spaces, "bb", a colon, a space and the inner bracket.
        json::object *o = new json::object ();
        o->set_integer ("a", 1);
        o->set ("bb", array_of ({ new json::literal (true),
                                  new json::literal (json::JSON_NULL) }));
        return array_of ({ o, new json::literal (false) });
      },
      "[{\"a\": 1, \"bb\": [true, null]}, false]",
      "[{\"a\": 1,\n"
      "  \"bb\": [true,\n"
      "         null]},\n"
      " false]" },
    { "a re-set key keeps its place and takes the new value",
      [] {
        // The second set of "k" also changes the type of its value, from an integer to an array,
        // and "k" must still print before "m".
        json::object *o = new json::object ();
        o->set_integer ("k", 1);
        o->set_bool ("m", true);
        o->set ("k", array_of ({ new json::integer_number (2) }));
        return o;
      },
      "{\"k\": [2], \"m\": true}",
      "{\"k\": [2],\n"
      " \"m\": true}" },
    { "short escapes and control characters",
      [] { return new json::string ("\"\\\b\f\n\r\t\x01\x1f\x7f/"); },
      "\"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/\"", "" },
    { "a NUL byte of a counted text",
      [] { return new json::string ("a\0b", 3); }, "\"a\\u0000b\"", "" },
    { "escaped keys",
      [] {
        json::object *o = new json::object ();
        o->set_integer ("q\"\n", 0);
        return o;
      },
      "{\"q\\\"\\n\": 0}", "" },
    { "UTF-8 stays raw",
      [] { return new json::string ("\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"); },
      "\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"", "" },
    { "bytes of no valid sequence become U+FFFD",
      // Latin-1, a truncated sequence, an overlong form, a surrogate, a
      // code point above U+10FFFF, a stray continuation byte.
      [] {
        // Each rejected byte gives its own U+FFFD, not one per sequence: the overlong pair gives
        // two, the surrogate three and the too large code point four. The t after the Latin-1 byte
        // must survive.
        return new json::string ("\xe9t|\xc3|\xc0\xaf|\xed\xa0\x80|"
                                 "\xf4\x90\x80\x80|\x80");
      },
      "\"\xef\xbf\xbdt|\xef\xbf\xbd|\xef\xbf\xbd\xef\xbf\xbd|"
      "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd|"
      "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd|\xef\xbf\xbd\"",
      "" },
    { "64-bit integers",
      [] {
        return array_of ({ new json::integer_number (INT64_MIN),
                           new json::integer_number (INT64_MAX),
                           new json::integer_number (-1),
                           new json::integer_number (4294967296) });
      },
      "[-9223372036854775808, 9223372036854775807, -1, 4294967296]",
      "[-9223372036854775808,\n 9223372036854775807,\n -1,\n 4294967296]" },
    { "floats print with %g; non-finite ones as null",
      [inf] {
        // "%g" keeps six significant digits, so 123456789.0 prints as 1.23457e+08, and 100.0 loses
        // its decimal point. JSON has no spelling for infinity or NaN, hence null.
        return array_of (
          { new json::float_number (1.5), new json::float_number (1e8),
            new json::float_number (100.0), new json::float_number (0.1),
            new json::float_number (1e-5), new json::float_number (123456789.0),
            new json::float_number (-0.25), new json::float_number (inf),
            new json::float_number (-inf), new json::float_number (std::nan ("")) });
      },
      "[1.5, 1e+08, 100, 0.1, 1e-05, 1.23457e+08, -0.25, null, null, null]",
      "[1.5,\n 1e+08,\n 100,\n 0.1,\n 1e-05,\n 1.23457e+08,\n -0.25,\n null,\n null,\n"
      " null]" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      json::value *v = r.make ();
      EXPECT_EQ (text_of (*v, false), r.compact);
      // Scalars print the same in both modes.
      EXPECT_EQ (text_of (*v, true), r.formatted.empty () ? r.compact : r.formatted);
      delete v;
    }
}

TEST (json, dump_writes_without_a_newline)
{
  json::object o;
  o.set_string ("k", "v");
  char *buf = nullptr;
  size_t size = 0;
  FILE *f = open_memstream (&buf, &size);
  o.dump (f, true);
  // Closing the stream brings buf and size up to date, so they are read only afterwards. The
  // buffer then belongs to the test, which frees it.
  fclose (f);
  EXPECT_EQ (std::string (buf, size), "{\"k\": \"v\"}");
  free (buf);
}

// Texts longer than any block the printing gathers, with escapes and a
// multi-byte sequence at every place around its end.
TEST (json, long_texts_keep_their_escapes_whole)
{
  for (size_t len = 8170; len <= 8200; ++len)
    {
      SCOPED_TRACE (len);
      std::string raw (len, 'a');
      raw += "\"\x01\xc3\xa9";
      json::array a;
      a.append (new json::string (raw.c_str ()));
      // A value after the long text shows that printing goes on correctly once the string has
      // ended.
      a.append (new json::integer_number (7));
      std::string text = "[\"" + std::string (len, 'a') + "\\\"\\u0001\xc3\xa9\"";
      EXPECT_EQ (text_of (a, false), text + ", 7]");
      EXPECT_EQ (text_of (a, true), text + ",\n 7]");
    }
}

// A printer that puts a prefix at line starts or wraps lines gets the
// pieces one by one, as its own appending decides where they go.
TEST (json, prefixing_and_wrapping_printers_see_each_piece)
{
  struct row
  {
    const char *name;
    const char *prefix;
    int width;
    std::function<json::value *()> make;
    const char *text;
  };
  const std::vector<row> rows = {
    { "a prefix before a number", "> ", 0,
      [] { return new json::integer_number (7); }, "> 7" },
    { "no prefix before a bracket", "> ", 0,
      [] { return array_of ({ new json::integer_number (7) }); }, "[7]" },
    { "wrapped between words", nullptr, 12,
      [] {
        // The bracket, the quoted text, the comma and the space fill exactly 12 columns, so false
        // moves to the next line. Then "false, " takes 7, and six digits more would make 13. The
        // space inside the string is not a place to break.
        return array_of ({ new json::string ("abc def"),
                           new json::literal (false),
                           new json::integer_number (123456) });
      },
      "[\"abc def\", \nfalse, \n123456]" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      json::value *v = r.make ();
      // Each row gets a new printer, so no text, prefix or column carries over.
      pretty_printer pp (r.width);
      if (r.prefix)
        pp_set_prefix (&pp, xstrdup (r.prefix));
      v->print (&pp, false);
      EXPECT_EQ (std::string (pp_formatted_text (&pp)), r.text);
      delete v;
    }
}

// A random tree and, beside it, the same tree as a Python expression.
class random_tree
{
public:
  // The same seed gives the same sequence of draws, so a failing tree comes back on the next run.
  explicit random_tree (uint32_t seed) : m_random (seed) {}

  // Returns a tree the caller must delete and overwrites *PY with its Python form. DEPTH is the
  // number of container levels still allowed.
  json::value *make (int depth, std::string *py)
  {
    // Choices 6 and 7 are the containers. At depth 0 only the six leaf kinds can be drawn, which
    // ends the recursion.
    unsigned choice = pick (depth > 0 ? 8 : 6);
    switch (choice)
      {
      case 0:
        {
          json::integer_number *v = new json::integer_number (integer ());
          *py = std::to_string (v->get ());
          return v;
        }
      case 1:
        {
          // Odd eighths have at most six significant digits, so "%g" keeps
          // them exactly and they never print as integers.
          double d = (2.0 * pick (1000) - 999.0) / 8.0;
          // The eighths run from -999/8 = -124.875 to 124.875, so 1e8 is mixed in to exercise the
          // exponent form.
          if (pick (10) == 0)
            d = 1e8;
          char buf[40];
          // Seventeen digits identify a double exactly. 1e8 comes out as 100000000, which Python
          // would read as an int, so the text is wrapped in float().
          snprintf (buf, sizeof buf, "%.17g", d);
          *py = std::string ("float(") + buf + ")";
          return new json::float_number (d);
        }
      case 2:
        {
          std::string utf8;
          *py = text (&utf8);
          // The size is passed because the text may contain NUL bytes.
          return new json::string (utf8.data (), utf8.size ());
        }
      case 3:
        *py = "True";
        return new json::literal (true);
      case 4:
        *py = "False";
        return new json::literal (false);
      case 5:
        *py = "None";
        return new json::literal (json::JSON_NULL);
      case 6:
        {
          json::array *a = new json::array ();
          *py = "[";
          // Zero to four elements. Python accepts the comma left after the last one.
          for (unsigned n = pick (5); n > 0; --n)
            {
              std::string element;
              a->append (make (depth - 1, &element));
              *py += element + ",";
            }
          *py += "]";
          return a;
        }
      default:
        {
          // A Python dict literal with a repeated key keeps the first place
          // and the last value, as an object does.
          json::object *o = new json::object ();
          *py = "{";
          for (unsigned n = pick (6); n > 0; --n)
            {
              std::string key, key_py, member;
              // A third of the keys are "a" or "b", so that repeated keys really occur.
              if (pick (3) == 0)
                {
                  key = pick (2) ? "a" : "b";
                  key_py = "'" + key + "'";
                }
              else
                key_py = text (&key);
              // Keys are passed as C strings and a NUL would cut them short, so such a member is
              // left out of both the object and the Python text.
              if (key.find ('\0') != std::string::npos)
                continue;
              o->set (key.c_str (), make (depth - 1, &member));
              *py += key_py + ":" + member + ",";
            }
          *py += "}";
          return o;
        }
      }
  }

private:
  // N must not be zero; the result lies in 0 to N - 1.
  unsigned pick (unsigned n) { return static_cast<unsigned> (m_random () % n); }

  int64_t integer ()
  {
    static const int64_t edges[] = { 0, -1, INT64_MIN, INT64_MAX, INT32_MIN,
                                     INT32_MAX, 4294967296 };
    if (pick (3) == 0)
      return edges[pick (sizeof edges / sizeof edges[0])];
    // The first draw is widened before the shift, so that it fills the upper 32 bits.
    return static_cast<int64_t> ((static_cast<uint64_t> (m_random ()) << 32)
                                 ^ m_random ());
  }

  // Random UTF-8 text in *UTF8; returns it as a Python string literal.
  std::string text (std::string *utf8)
  {
    // Includes both sides of each change in UTF-8 length, such as 0x7ff and 0x800, but no
    // surrogates, as those would print as U+FFFD and not read back.
    static const unsigned points[]
      = { 0x00, 0x01, 0x08, 0x09, 0x0a, 0x0c, 0x0d, 0x1f, '"', '\\', '/',
          'a', 'Z', ' ', 0x7f, 0x80, 0xe9, 0x7ff, 0x800, 0x20ac, 0xfffd,
          0xffff, 0x10000, 0x1f600, 0x10ffff };
    std::string py = "'";
    for (unsigned n = pick (8); n > 0; --n)
      {
        unsigned c = points[pick (sizeof points / sizeof points[0])];
        char esc[16];
        // Python's \U takes exactly eight hex digits. Writing every character this way means
        // quotes, backslashes and newlines need no special care.
        snprintf (esc, sizeof esc, "\\U%08x", c);
        py += esc;
        // The bytes are appended, so *UTF8 must start empty. For example, 0x20ac takes the
        // three-byte branch: 0xe0 | 2, 0x80 | 2 and 0x80 | 0x2c give e2 82 ac.
        if (c < 0x80)
          *utf8 += static_cast<char> (c);
        else if (c < 0x800)
          {
            *utf8 += static_cast<char> (0xc0 | (c >> 6));
            *utf8 += static_cast<char> (0x80 | (c & 0x3f));
          }
        else if (c < 0x10000)
          {
            *utf8 += static_cast<char> (0xe0 | (c >> 12));
            *utf8 += static_cast<char> (0x80 | ((c >> 6) & 0x3f));
            *utf8 += static_cast<char> (0x80 | (c & 0x3f));
          }
        else
          {
            *utf8 += static_cast<char> (0xf0 | (c >> 18));
            *utf8 += static_cast<char> (0x80 | ((c >> 12) & 0x3f));
            *utf8 += static_cast<char> (0x80 | ((c >> 6) & 0x3f));
            *utf8 += static_cast<char> (0x80 | (c & 0x3f));
          }
      }
    return py + "'";
  }

  // Shared by all draws, so adding or removing one changes every tree that follows.
  std::mt19937 m_random;
};

TEST (json, random_trees_read_back_in_python)
{
  temp_dir dir ("zaf-json");
  const std::string compact = dir.root + "/compact", formatted = dir.root + "/formatted",
                    expected = dir.root + "/expected.py", script = dir.root + "/check.py";
  FILE *c = fopen (compact.c_str (), "w");
  FILE *f = fopen (formatted.c_str (), "w");
  ASSERT_TRUE (c && f);
  std::string trees = "[\n";
  random_tree random (27);
  const int count = 300;
  for (int i = 0; i < count; i++)
    {
      std::string py;
      json::value *v = random.make (4, &py);
      trees += py + ",\n";
      // Documents are separated by a byte that only appears escaped.
      v->dump (c, false);
      // The separator also follows the last document, which is why the script drops the final,
      // empty piece of its split.
      fputc ('\x1e', c);
      v->dump (f, true);
      fputc ('\x1e', f);
      delete v;
    }
  // Both files must be closed, and so flushed, before Python reads them.
  fclose (c);
  fclose (f);
  // The temporary stream closes the file at the end of the statement.
  std::ofstream (expected) << trees << "]\n";
  // The script compares dumps rather than values because Python treats 1, 1.0 and True as equal
  // and ignores key order when comparing dicts.
  std::ofstream (script)
    << "import json, sys\n"
       "expected = eval(open(sys.argv[1]).read())\n"
       "for form in sys.argv[2:]:\n"
       "    text = open(form, 'rb').read().decode('utf-8', 'strict')\n"
       "    docs = text.split('\\x1e')[:-1]\n"
       "    assert len(docs) == len(expected), (form, len(docs))\n"
       "    for i, (doc, tree) in enumerate(zip(docs, expected)):\n"
       "        if 'compact' in form and '\\n' in doc:\n"
       "            print(form, i, 'has a newline')\n"
       "        # Equal dumps: the same values and the same key order.\n"
       "        if json.dumps(json.loads(doc)) != json.dumps(tree):\n"
       "            print(form, i, doc)\n"
       "print('checked')\n";
  int status;
  std::string out = command_output ("python3 " + shell_quote (script) + " "
                                      + shell_quote (expected) + " "
                                      + shell_quote (compact) + " "
                                      + shell_quote (formatted) + " 2>&1",
                                    &status);
  // 127 is the shell's status for a command it cannot find.
  if (status == 127 || out.find ("python3: not found") != std::string::npos)
    GTEST_SKIP () << "python3 is not available";
  EXPECT_EQ (status, 0) << out;
  // A differing tree is only printed and leaves the exit status at 0, so this exact match is what
  // catches it. Bad UTF-8, unparsable JSON or a wrong document count raise an exception and fail
  // the status check instead.
  EXPECT_EQ (out, "checked\n");
}

} // namespace
