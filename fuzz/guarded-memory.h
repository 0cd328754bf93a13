// Memory for the decoder fuzz targets that ends where an inaccessible page
// begins, so that a read or write one byte past it faults at once.

#ifndef ZAF_FUZZ_GUARDED_MEMORY_H
#define ZAF_FUZZ_GUARDED_MEMORY_H

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

struct guarded_memory
{
  void *map = nullptr;
  size_t map_len = 0;
  unsigned char *data = nullptr;

  // SIZE bytes ending at the guard page; a copy of FROM when given.
  guarded_memory (size_t size, const void *from = nullptr)
  {
    size_t page = static_cast<size_t> (getpagesize ());
    size_t body = (size + page - 1) / page * page;
    map_len = body + page;
    map = mmap (nullptr, map_len, PROT_READ | PROT_WRITE,
                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
      abort ();
    mprotect (static_cast<char *> (map) + body, page, PROT_NONE);
    data = static_cast<unsigned char *> (map) + body - size;
    if (from && size)
      memcpy (data, from, size);
  }
  ~guarded_memory () { munmap (map, map_len); }
  guarded_memory (const guarded_memory &) = delete;
  guarded_memory &operator= (const guarded_memory &) = delete;
};

#endif
