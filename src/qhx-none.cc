// The collector entry points without a collector: plain heap allocation.
// The failed checks report fixed positions, so that a report stays the
// same whatever edits move the code.

#include "qhx.h"

#include "diagnostic-core.h"
#include "utility/libvarda.h"

#include <cstdlib>

void *
qhx_internal_alloc (size_t size, void (*finalizer) (void *), size_t, size_t)
{
  if (finalizer)
    fancy_abort (__FILE__, 47, __FUNCTION__);
  return xmalloc (size);
}

void *
qhx_internal_cleared_alloc (size_t size, void (*finalizer) (void *), size_t,
                            size_t)
{
  if (finalizer)
    fancy_abort (__FILE__, 55, __FUNCTION__);
  return xcalloc (size, 1);
}

void *
qhx_realloc (void *block, size_t size)
{
  return xrealloc (block, size);
}

void
qhx_free (void *block)
{
  free (block);
}

void
qhx_collect ()
{
}

void
qhx_print_statistics ()
{
}
