// The option documentation urlifier on arbitrary quoted texts: the first
// byte chooses the language mask (its D and Fortran bits), the rest is the
// quoted text, handed over without a terminating NUL so that reads past its
// end show.  A URL is always the documentation root followed by a
// non-empty suffix, and the same text always gets the same answer.

#include "opts-diagnostic.h"
#include "zaf-urlifier.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void
check (bool ok, const char *what)
{
  if (!ok)
    {
      fprintf (stderr, "zaf-urlifier-fuzz: %s\n", what);
      abort ();
    }
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  if (size == 0)
    return 0;
  unsigned int mask = data[0] & (0x20 | 0x40);
  size_t len = size - 1;
  std::unique_ptr<char[]> text (new char[len ? len : 1]);
  memcpy (text.get (), data + 1, len);

  std::unique_ptr<urlifier> u (make_zaf_urlifier (mask));
  char *url = u->url_for_quoted_text (text.get (), len);
  char *again = u->url_for_quoted_text (text.get (), len);
  check ((url == nullptr) == (again == nullptr), "same answer");
  if (url)
    {
      size_t root = strlen (zaf_documentation_root_url);
      check (strncmp (url, zaf_documentation_root_url, root) == 0, "root");
      check (strlen (url) > root, "suffix");
      check (strcmp (url, again) == 0, "same URL");
    }
  free (url);
  free (again);
  return 0;
}
