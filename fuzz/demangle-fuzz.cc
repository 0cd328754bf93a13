// Fuzz target of the demangler: the input, up to its first NUL, as a name
// under several option words, through the callback with a sink that checks
// every chunk against the string the allocating entry point gives, with
// the limits lifted, and through the constructor and destructor queries.
// Lifted limits allow unbounded work on purpose; here that run has a work
// bound of its own so that a hostile input still ends.

#include "utility/demangle-internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct chunk_check
{
  std::string joined;
  size_t calls = 0;
  size_t short_calls = 0;   // below 254 characters: only the last may be
};

void
check_chunk (const char *text, size_t len, void *arg)
{
  chunk_check *c = static_cast<chunk_check *> (arg);
  if (len > 255 || text[len] != 0)
    abort ();
  if (c->short_calls)
    abort ();
  ++c->calls;
  if (len < 254)
    ++c->short_calls;
  c->joined.append (text, len);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  std::string name (reinterpret_cast<const char *> (data), size);
  name.resize (strlen (name.c_str ()));

  static const int words[] = {
    0,
    DMO_PARAMS,
    0x400B,
    DMO_TYPES | DMO_PARAMS,
    DMO_PARAMS | DMO_JAVA | DMO_RET_POSTFIX,
    DMO_PARAMS | DMO_RET_DROP,
    DMO_TYPES | DMO_VERBOSE,
  };
  for (int options : words)
    {
      char *text = cplus_demangle_v3 (name.c_str (), options);
      chunk_check c;
      int ok = cplus_demangle_v3_to_callback (name.c_str (), options,
                                              check_chunk, &c);
      if ((text != nullptr) != (ok == 1))
        abort ();
      // A failed parse calls no sink; a print ends with one final call.
      if (text && (c.calls == 0
                   || strcmp (text, c.joined.c_str ()) != 0))
        abort ();
      free (text);
    }

  for (int options : { DMO_PARAMS | DMO_NO_LIMITS, DMO_TYPES | DMO_NO_LIMITS })
    {
      chunk_check c;
      dm_demangle_with_limit (name.c_str (), options, check_chunk, &c,
                              1ul << 22);
    }

  int ctor = cplus_demangle_ctor_kind (name.c_str ());
  int dtor = cplus_demangle_dtor_kind (name.c_str ());
  if (ctor < 0 || ctor > 5 || dtor < 0 || dtor > 5 || (ctor && dtor))
    abort ();
  return 0;
}
