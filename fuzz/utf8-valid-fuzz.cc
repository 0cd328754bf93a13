// The UTF-8 validity test against the C library's decoder in the C.UTF-8
// locale.  That decoder also takes the five- and six-byte forms and values
// up to 0x7FFFFFFF; past 0x10FFFF the buffer counts as invalid here.

#include "dorize/charset.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

bool
libc_valid (const uint8_t *data, size_t size)
{
  mbstate_t state = {};
  size_t i = 0;
  while (i < size)
    {
      wchar_t wc;
      size_t n = mbrtowc (&wc, reinterpret_cast<const char *> (data + i),
                          size - i, &state);
      if (n == static_cast<size_t> (-1) || n == static_cast<size_t> (-2))
        return false;
      if (static_cast<uint32_t> (wc) > 0x10FFFF)
        return false;
      i += n == 0 ? 1 : n;  // a NUL byte
    }
  return true;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  static const bool have_locale = setlocale (LC_CTYPE, "C.UTF-8") != nullptr;
  if (!have_locale)
    {
      fprintf (stderr, "utf8-valid-fuzz: no C.UTF-8 locale\n");
      abort ();
    }
  bool mine = cpp_valid_utf8_p (reinterpret_cast<const char *> (data), size);
  if (mine != libc_valid (data, size))
    {
      fprintf (stderr, "utf8-valid-fuzz: %s, the C library disagrees\n",
               mine ? "valid" : "invalid");
      abort ();
    }
  return 0;
}
