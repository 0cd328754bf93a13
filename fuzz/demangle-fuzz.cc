// Fuzz target of the demangler: the input, up to its first NUL, as a name
// under several option words, through the callback with a sink that checks
// every chunk against the string the allocating entry point gives, with
// the limits lifted, and through the constructor and destructor queries.
// Hostile inputs may use all the work the bounds allow, which is slow
// under the fuzzer's instrumentation: the runs and the queries use a
// smaller bound first, and lifted limits, which allow unbounded work on
// purpose, get one too.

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

  const unsigned long small_bound = 1ul << 16;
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
      // First within a small bound; only what ends within it goes through
      // the entry points with their own, larger one, whose texts must then
      // be those of the chunks.
      chunk_check c;
      if (!dm_demangle_with_limit (name.c_str (), options, check_chunk, &c,
                                   small_bound))
        continue;
      if (c.calls == 0)
        abort ();
      char *text = cplus_demangle_v3 (name.c_str (), options);
      if (!text || strcmp (text, c.joined.c_str ()) != 0)
        abort ();
      free (text);
      chunk_check d;
      if (cplus_demangle_v3_to_callback (name.c_str (), options, check_chunk,
                                         &d)
          != 1
          || d.joined != c.joined)
        abort ();
    }

  for (int options : { DMO_PARAMS | DMO_NO_LIMITS, DMO_TYPES | DMO_NO_LIMITS })
    {
      chunk_check c;
      dm_demangle_with_limit (name.c_str (), options, check_chunk, &c,
                              small_bound);
    }

  // The queries too run within the small bound first.
  int ctor, dtor;
  if (!dm_ctor_dtor_kinds_with_limit (name.c_str (), small_bound, &ctor,
                                      &dtor))
    return 0;
  if (ctor < 0 || ctor > 5 || dtor < 0 || dtor > 5 || (ctor && dtor))
    abort ();
  if (cplus_demangle_ctor_kind (name.c_str ()) != ctor
      || cplus_demangle_dtor_kind (name.c_str ()) != dtor)
    abort ();
  return 0;
}
