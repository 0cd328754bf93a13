// The backtrace pool keeps a short free list and leaves what falls off it
// mapped, as a process that prints one backtrace can afford; a fuzz loop
// cannot.  While a pool_pages object lives, every mapping the pool makes is
// recorded, and its end gives them all back.

#ifndef ZAF_FUZZ_POOL_PAGES_H
#define ZAF_FUZZ_POOL_PAGES_H

#include "backtrace/internal.h"

#include <cstdint>
#include <map>
#include <sys/mman.h>
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define ZAF_POOL_UNMARK(addr, size) ASAN_UNPOISON_MEMORY_REGION (addr, size)
#endif
#endif
#ifndef ZAF_POOL_UNMARK
#define ZAF_POOL_UNMARK(addr, size) ((void) (addr), (void) (size))
#endif

class pool_pages
{
public:
  pool_pages () { backtrace_pool_mapping_hook = track; }
  ~pool_pages ()
  {
    backtrace_pool_mapping_hook = nullptr;
    // Pages mapped again later must start unmarked.
    for (const auto &[addr, length] : pages ())
      {
        ZAF_POOL_UNMARK (reinterpret_cast<void *> (addr), length);
        munmap (reinterpret_cast<void *> (addr), length);
      }
    pages ().clear ();
  }
  pool_pages (const pool_pages &) = delete;
  pool_pages &operator= (const pool_pages &) = delete;

private:
  static std::map<uintptr_t, size_t> &
  pages ()
  {
    static std::map<uintptr_t, size_t> *map = new std::map<uintptr_t, size_t>;
    return *map;
  }

  static void
  track (void *addr, size_t length, int mapped)
  {
    std::map<uintptr_t, size_t> &map = pages ();
    uintptr_t a = reinterpret_cast<uintptr_t> (addr);
    if (mapped)
      {
        map[a] = length;
        return;
      }
    // The pool gives back whole mappings or page-aligned runs inside one.
    auto it = map.upper_bound (a);
    if (it == map.begin ())
      return;
    --it;
    uintptr_t start = it->first, end = start + it->second;
    if (a >= end)
      return;
    map.erase (it);
    if (start < a)
      map[start] = a - start;
    if (a + length < end)
      map[a + length] = end - (a + length);
  }
};

#endif
