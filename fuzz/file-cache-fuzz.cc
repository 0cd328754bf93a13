// Arbitrary bytes as a source file, read line by line through the file
// cache: joined with their terminators (LF, CR, or the LF after a CR kept
// in the line), the lines give the file back byte for byte; reading them
// again backwards gives the same lines, and the whole content is the file.

#include "input.h"

#include "scratch-dir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string file_name;
// Points into file_name's own buffer, so file_name must not change once this is set.
const char *path;

void
check (bool ok, const char *what)
{
  if (!ok)
    {
      fprintf (stderr, "file-cache-fuzz: %s\n", what);
      abort ();
    }
}

} // namespace

extern "C" int
LLVMFuzzerInitialize (int *, char ***)
{
  file_name = fuzz_scratch_dir ("zaf-file-cache-fuzz") + "/input";
  path = file_name.c_str ();
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  FILE *f = fopen (path, "wb");
  // fclose is checked too, because buffered bytes may fail to reach the file only then.
  check (f && fwrite (data, 1, size, f) == size && fclose (f) == 0,
         "cannot write the file");
  const char *bytes = reinterpret_cast<const char *> (data);

  // A new cache for each input, since every input rewrites the same path.
  file_cache fc;
  std::vector<std::string> lines;
  for (int n = 1;; n++)
    {
      byte_span line = fc.get_source_line (path, n);
      if (!line)
        break;
      lines.emplace_back (line.get_buffer (), line.length ());
      // Each line takes at least one byte, its text or its terminator; this also bounds the loop.
      check (lines.size () <= size, "more lines than bytes");
    }

  size_t at = 0;
  for (size_t i = 0; i < lines.size (); i++)
    {
      const std::string &l = lines[i];
      // at never exceeds size here, so the subtraction cannot wrap.
      check (l.size () <= size - at
               && memcmp (bytes + at, l.data (), l.size ()) == 0,
             "a line differs from the file");
      check (l.find ('\n') == std::string::npos, "LF inside a line");
      // A CR may only come last, kept from a CR LF: "a\r\n" gives the line "a\r" and the
      // terminator LF.
      size_t cr = l.find ('\r');
      check (cr == std::string::npos || cr + 1 == l.size (),
             "CR inside a line");
      at += l.size ();
      // Only a last line without a terminator ends exactly here.
      if (at == size)
        {
          check (i + 1 == lines.size (), "lines after the end");
          break;
        }
      char term = bytes[at];
      check (term == '\n' || (term == '\r' && cr == std::string::npos),
             "a line ends without a terminator");
      // "a\r\nb" must give "a\r" and "b", not "a", "" and "b".
      if (term == '\r')
        check (at + 1 == size || bytes[at + 1] != '\n',
               "CR LF split into two lines");
      at++;
    }
  // An empty file passes with no lines, both sides being 0.
  check (at == size, "the lines do not reach the end of the file");

  for (size_t i = lines.size (); i > 0; i--)
    {
      byte_span line = fc.get_source_line (path, static_cast<int> (i));
      check (line && std::string (line.get_buffer (), line.length ())
                       == lines[i - 1],
             "a line read again differs");
    }
  // An empty file counts as unterminated.
  bool unterminated = size == 0 || (bytes[size - 1] != '\n'
                                    && bytes[size - 1] != '\r');
  fc.get_source_line (path, static_cast<int> (lines.size ()));
  check (fc.missing_trailing_newline_p (path) == unterminated,
         "wrong missing-newline flag");

  byte_span content = fc.get_source_file_content (path);
  // Even an empty file must give a span that tests true, with length 0.
  check (content && content.length () == size
           && (size == 0
               || memcmp (content.get_buffer (), bytes, size) == 0),
         "the content differs from the file");
  return 0;
}
