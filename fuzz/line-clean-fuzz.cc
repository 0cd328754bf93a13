// Line cleaning of arbitrary bytes against a reference that cleans a byte
// at a time.
//
// The first byte chooses the settings: bit 0 converts trigraphs, bit 1
// ends the text with a carriage return instead of a newline, bit 2 marks
// the text already clean.  The rest is the text, in a block of exactly its
// size and the sentinel, so that a read past the sentinel is caught.  Every
// cleaned line and its notes must match the reference's.

#include "dorize/internal.h"
#include "dorize/lexer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct line
{
  std::string text;
  std::string notes;  // offset and type of each note
};

bool
operator!= (const line &a, const line &b)
{
  return a.text != b.text || a.notes != b.notes;
}

void
add_note (std::string *notes, size_t offset, unsigned int type)
{
  *notes += std::to_string (offset) + ":" + std::to_string (type) + " ";
}

bool
nvspace (unsigned char c)
{
  return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

// The lines of TEXT[0, LEN) followed by its sentinel at TEXT[LEN].
std::vector<line>
reference (const unsigned char *text, size_t len, bool trigraphs,
           bool already_clean)
{
  static const char map_from[] = "=(/)'<!>-";
  static const char map_to[] = "#[\\]^{|}~";
  auto replacement = [] (unsigned char c) -> int {
    const char *p = c ? strchr (map_from, c) : nullptr;
    return p ? map_to[p - map_from] : 0;
  };

  std::vector<line> lines;
  size_t pos = 0;
  while (pos < len)
    {
      line l;
      size_t segment = 0;  // where the last splice joined
      size_t i = pos;
      for (;;)
        {
          unsigned char c = text[i];
          if (c == '\n' || c == '\r')
            {
              // Already clean, a carriage return just before the sentinel
              // stands alone.
              if (c == '\r' && i != len && text[i + 1] == '\n'
                  && !(already_clean && i + 1 == len))
                i++;
              if (i == len || already_clean)
                break;
              size_t k = l.text.size ();
              while (k > segment && nvspace (l.text[k - 1]))
                k--;
              if (k == segment || l.text[k - 1] != '\\')
                break;
              add_note (&l.notes, k - 1, k == l.text.size () ? '\\' : ' ');
              l.text.resize (k - 1);
              segment = k - 1;
              i++;
              continue;
            }
          if (!already_clean && c == '?' && text[i + 1] == '?'
              && replacement (text[i + 2]))
            {
              add_note (&l.notes, l.text.size (), text[i + 2]);
              if (trigraphs)
                {
                  l.text += char (replacement (text[i + 2]));
                  i += 3;
                  continue;
                }
            }
          l.text += char (c);
          i++;
        }
      lines.push_back (l);
      pos = i + 1;
    }
  return lines;
}

bool
report (cpp_reader *, cpp_diagnostic_level, cpp_warning_reason,
        rich_location *, const char *, va_list *)
{
  return true;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  if (size == 0)
    return 0;
  const bool trigraphs = data[0] & 1;
  const unsigned char sentinel = data[0] & 2 ? '\r' : '\n';
  const bool already_clean = data[0] & 4;
  size_t len = size - 1;
  unsigned char *text = static_cast<unsigned char *> (malloc (len + 1));
  if (len)
    memcpy (text, data + 1, len);
  text[len] = sentinel;
  std::vector<line> expected = reference (text, len, trigraphs,
                                          already_clean);

  static line_maps set;
  cpp_reader *reader = cpp_make_reader (LANG_C17, nullptr, &set, nullptr);
  cpp_get_callback_record (reader)->diagnostic = report;
  cpp_get_options (reader)->trigraphs = trigraphs;
  cpp_buffer *buffer = cpp_push_buffer (reader, text, len, already_clean);

  std::vector<line> actual;
  while (buffer->pending_line < buffer->text_end)
    {
      _cpp_clean_line (reader);
      const line_note &end = buffer->notes[buffer->note_count - 1];
      if (end.type != '\n' || end.pos[-1] != '\n')
        abort ();
      line l;
      l.text.assign (reinterpret_cast<const char *> (buffer->cur),
                     reinterpret_cast<const char *> (end.pos - 1));
      for (unsigned int i = 0; i + 1 < buffer->note_count; i++)
        add_note (&l.notes, static_cast<size_t> (buffer->notes[i].pos
                                                 - buffer->cur),
                  buffer->notes[i].type);
      actual.push_back (l);
    }

  if (actual.size () != expected.size ())
    {
      fprintf (stderr, "line-clean-fuzz: %zu lines, the reference %zu\n",
               actual.size (), expected.size ());
      abort ();
    }
  for (size_t i = 0; i < actual.size (); i++)
    if (actual[i] != expected[i])
      {
        fprintf (stderr, "line-clean-fuzz: line %zu differs\n", i);
        abort ();
      }

  cpp_release_reader (reader);
  free (text);
  return 0;
}
