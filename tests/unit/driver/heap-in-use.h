// The heap in use, for the tests that bound what the driver keeps: the
// sanitizer's count in a sanitized build, the C library's otherwise.

#ifndef ZAF_TESTS_HEAP_IN_USE_H
#define ZAF_TESTS_HEAP_IN_USE_H

#include <cstddef>
#include <malloc.h>

extern "C" size_t __sanitizer_get_current_allocated_bytes ()
  __attribute__ ((weak));

inline size_t
heap_in_use ()
{
  if (&__sanitizer_get_current_allocated_bytes)
    return __sanitizer_get_current_allocated_bytes ();
  struct mallinfo2 m = mallinfo2 ();
  return m.uordblks + m.hblkhd;
}

#endif
