// MAKEFLAGS values of arbitrary bytes through the jobserver client.  The
// input (up to its first NUL) becomes MAKEFLAGS; the record must come out
// consistent: usable with a reason-free record, or not usable with a
// reason, and a reduced MAKEFLAGS only for unusable descriptors, which is
// the value with exactly the last jobserver word cut out.  The numbers of
// the word are also read on their own.

#include "opts-jobserver.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void
check (bool ok, const char *what)
{
  if (!ok)
    {
      fprintf (stderr, "jobserver-fuzz: %s\n", what);
      abort ();
    }
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  std::string value (reinterpret_cast<const char *> (data), size);
  value = value.substr (0, value.find ('\0'));
  setenv ("MAKEFLAGS", value.c_str (), 1);

  jobserver_info info;
  const char word[] = "--jobserver-auth=";
  size_t at = value.rfind (word);
  check (info.usable == (info.failure_reason[0] == '\0'), "reason");
  if (at == std::string::npos)
    check (!info.usable && !info.makeflags_without_auth[0], "no word");
  else if (!info.usable)
    {
      size_t blank = value.find (' ', at);
      std::string cut = "MAKEFLAGS=" + value.substr (0, at)
                        + (blank == std::string::npos ? ""
                                                      : value.substr (blank));
      check (cut == info.makeflags_without_auth, "cut");
    }
  else if (value.compare (at + strlen (word), 5, "fifo:") != 0)
    check (info.read_fd > 0 && info.write_fd > 0, "descriptors");

  const char *p = value.c_str ();
  int n;
  if (jobserver_parse_int (&p, &n))
    check (p > value.c_str () && p <= value.c_str () + value.size (), "end");
  else
    check (p == value.c_str (), "unmoved");
  return 0;
}
