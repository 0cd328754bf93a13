// Memory pools over the platform's obstacks, the one file that includes
// their header.  Objects are carved without leaving a growing object open,
// so each allocation is final; a pool is released whole, or back to an
// object in stack order.  The alignment is computed on addresses rather
// than from a null base, which keeps the pointer arithmetic well defined.

#include "dorize/internal.h"

#include "diagnostic-core.h"
#include "utility/libvarda.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <obstack.h>

static void *
chunk_alloc (long size)
{
  return xmalloc (static_cast<size_t> (size));
}

obstack *
_cpp_pool_create (bool packed)
{
  obstack *pool = static_cast<obstack *> (xmalloc (sizeof (obstack)));
  // Size 0 asks for the default chunk size; alignment 1 is a mask of 0.
  _obstack_begin (pool, 0, packed ? 1 : 0, chunk_alloc, free);
  return pool;
}

void *
_cpp_pool_alloc (obstack *pool, size_t size)
{
  zaf_assert (size < INT_MAX);
  if (static_cast<size_t> (pool->chunk_limit - pool->next_free) < size)
    _obstack_newchunk (pool, static_cast<int> (size));
  char *object = pool->object_base;
  pool->next_free += size;
  if (pool->next_free == object)
    pool->maybe_empty_object = 1;

  uintptr_t mask = static_cast<uintptr_t> (pool->alignment_mask);
  uintptr_t here = reinterpret_cast<uintptr_t> (pool->next_free);
  uintptr_t room = reinterpret_cast<uintptr_t> (pool->chunk_limit) - here;
  uintptr_t pad = ((here + mask) & ~mask) - here;
  pool->next_free += pad < room ? pad : room;
  pool->object_base = pool->next_free;
  return object;
}

void *
_cpp_pool_alloc_zeroed (obstack *pool, size_t size)
{
  void *object = _cpp_pool_alloc (pool, size);
  memset (object, 0, size);
  return object;
}

unsigned char *
_cpp_pool_copy0 (obstack *pool, const void *bytes, size_t len)
{
  unsigned char *copy
    = static_cast<unsigned char *> (_cpp_pool_alloc (pool, len + 1));
  if (len)
    memcpy (copy, bytes, len);
  copy[len] = '\0';
  return copy;
}

void
_cpp_pool_release_to (obstack *pool, void *object)
{
  // The function, not the macro of the same name.
  (obstack_free) (pool, object);
}

size_t
_cpp_pool_memory_used (obstack *pool)
{
  return static_cast<size_t> (_obstack_memory_used (pool));
}

void
_cpp_pool_destroy (obstack *pool)
{
  if (!pool)
    return;
  (obstack_free) (pool, nullptr);
  free (pool);
}
