// MAKEFLAGS values of arbitrary bytes through the jobserver client.  The
// input (up to its first NUL) becomes MAKEFLAGS; the record must come out
// consistent: usable with a reason-free record, or not usable with a
// reason, and a reduced MAKEFLAGS only for unusable descriptors, which is
// the value with exactly the last jobserver word cut out.  The numbers of
// the word are also read on their own.  The variable is set with putenv
// from one buffer of the target's own: setenv would keep a copy of every
// value ever set, and the fuzzer sets millions.

#include "opts-jobserver.h"

#include <cstdint>
#include <cstdio>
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

// Makes MAKEFLAGS VALUE; the buffer is replaced only when VALUE outgrows
// it, and the old one freed once the environment no longer points there.
void
set_makeflags (const std::string &value)
{
  static char *entry;
  static size_t room;
  const char name[] = "MAKEFLAGS=";
  size_t need = sizeof name + value.size ();
  char *old = nullptr;
  if (need > room)
    {
      old = entry;
      room = need * 2;
      entry = static_cast<char *> (malloc (room));
      check (entry != nullptr, "no memory");
    }
  memcpy (entry, name, sizeof name - 1);
  memcpy (entry + sizeof name - 1, value.c_str (), value.size () + 1);
  check (putenv (entry) == 0, "putenv");
  free (old);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  std::string value (reinterpret_cast<const char *> (data), size);
  value = value.substr (0, value.find ('\0'));
  set_makeflags (value);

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
