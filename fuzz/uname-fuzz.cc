// Character-name lookups of arbitrary text.  A name found loosely must come
// with a proper name that the exact lookup takes to the same character, and
// an exact match must also match loosely.

#include "dorize/charset.h"
#include "dorize/internal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void
check (bool ok, const char *what)
{
  if (!ok)
    {
      fprintf (stderr, "uname-fuzz: %s\n", what);
      abort ();
    }
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  const char *name = reinterpret_cast<const char *> (data);
  char proper[uname2c_longest_name + 1];
  int loose = _cpp_uname2c_uax44_lm2 (name, size, proper);
  if (loose != -1)
    {
      size_t len = strlen (proper);
      check (len <= uname2c_longest_name, "proper name too long");
      check (_cpp_uname2c (proper, len, _cpp_uname_tree, nullptr) == loose,
             "proper name names another character");
    }
  int exact = _cpp_uname2c (name, size, _cpp_uname_tree, nullptr);
  if (exact != -1)
    check (loose == exact, "exact match not found loosely");
  return 0;
}
