// The driver keeps some texts for the whole run (what it puts into the
// environment, the installation root, the derived prefixes).  A test that
// resets that state behind the driver's back makes them in a
// permanent_allocations scope, so the leak checker leaves them alone.

#ifndef ZAF_TESTS_PERMANENT_ALLOCATIONS_H
#define ZAF_TESTS_PERMANENT_ALLOCATIONS_H

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZAF_TESTS_LSAN 1
#endif
#endif

#ifdef ZAF_TESTS_LSAN
#include <sanitizer/lsan_interface.h>
#endif

struct permanent_allocations
{
#ifdef ZAF_TESTS_LSAN
  permanent_allocations () { __lsan_disable (); }
  ~permanent_allocations () { __lsan_enable (); }
#else
  permanent_allocations () {}
#endif
  permanent_allocations (const permanent_allocations &) = delete;
  permanent_allocations &operator= (const permanent_allocations &) = delete;
};

#endif
