// Reads the input as a binary dependency list and writes what was read in
// every form: the binary form must read back to itself, and the P1689R5
// text must hold no raw control byte and be valid UTF-8, whatever the names
// hold; the Make rules are written whole or, for a name make cannot read
// (a line break in it, a backslash at its end), not at all.  The first
// input byte picks the Make options and line width.

#include "format-report.h"
#include "dorize/charset.h"
#include "dorize/internal.h"
#include "dorize/mkdeps.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct captured
{
  char *text = nullptr;
  size_t size = 0;
  FILE *fp = open_memstream (&text, &size);

  void
  done ()
  {
    fclose (fp);
    fp = nullptr;
  }
  ~captured ()
  {
    if (fp)
      fclose (fp);
    free (text);
  }
};

// Reads BYTES into a new record, every name kept.
mkdeps *
read_all (const char *bytes, size_t size, int *result)
{
  mkdeps *deps = deps_init ();
  FILE *fp = fmemopen (const_cast<char *> (bytes), size, "r");
  if (!fp)
    abort ();
  // No dependency can be empty, so every one differs from "".
  *result = deps_read_binary (deps, fp, "");
  fclose (fp);
  return deps;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  if (size < 1 || size > 65536)
    return 0;
  unsigned int mode = data[0];
  int result;
  mkdeps *deps = read_all (reinterpret_cast<const char *> (data + 1),
                           size - 1, &result);
  if (mode & 1)
    deps_add_module_target (deps, "m", "m.gcm", mode & 2, mode & 4);

  captured first;
  if (deps_write_binary (deps, first.fp) != 0)
    abort ();
  first.done ();
  int again;
  mkdeps *back = read_all (first.text, first.size, &again);
  captured second;
  deps_write_binary (back, second.fp);
  second.done ();
  if (again != 0 || second.size != first.size
      || memcmp (first.text, second.text, first.size) != 0)
    abort ();

  captured json;
  deps_write_p1689r5 (deps, json.fp);
  json.done ();
  for (size_t i = 0; i < json.size; i++)
    {
      unsigned char c = json.text[i];
      if ((c < 0x20 && c != '\n') || c == 0x7F)
        abort ();
    }
  if (!cpp_valid_utf8_p (json.text, json.size))
    abort ();

  cpp_reader reader;
  memset (&reader, 0, sizeof reader);
  reader.deps = deps;
  reader.cb.diagnostic = format_report;
  reader.opts.deps_phony_targets = mode & 8;
  reader.opts.deps_modules = mode & 16;
  captured rules;
  // Rules refused for a name are not begun either.
  bool written = deps_write (&reader, rules.fp, mode >> 5);
  rules.done ();
  if (!written && rules.size != 0)
    abort ();

  deps_free (back);
  deps_free (deps);
  return 0;
}
