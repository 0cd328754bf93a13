// The obstack functions over the C library's obstacks.  This file alone is
// built without the pointer-overflow check: the library's macros align
// addresses by arithmetic on a null pointer.

#include "xobstack.h"

#include "diagnostic-core.h"
#include "memory-block.h"
#include "utility/libvarda.h"

#include <cstdlib>
#include <obstack.h>

// Each function here forwards to the C library's obstack macros on a heap-allocated state record
// that xobstack_begin creates and xobstack_release frees. Apart from those two and xobstack_begun,
// they use the state without a null check, so the xobstack must have been begun. The growing calls
// extend one unfinished object, which xobstack_finish closes.
void
xobstack_begin (xobstack *x, size_t chunk_size, size_t alignment)
{
  zaf_assert (!x->state);
  x->state = static_cast<struct obstack *> (xmalloc (sizeof (struct obstack)));
  obstack_specify_allocation (x->state, chunk_size, alignment,
                              mempool_obstack_chunk_alloc,
                              mempool_obstack_chunk_free);
}

bool
xobstack_begun (const xobstack *x)
{
  return x->state != nullptr;
}

void
xobstack_release (xobstack *x)
{
  if (!x->state)
    return;
  // A null object makes obstack_free give back every chunk; the record itself is separate, and
  // nulling it lets xobstack_begin's assertion hold again.
  obstack_free (x->state, nullptr);
  free (x->state);
  x->state = nullptr;
}

void *
xobstack_alloc (xobstack *x, size_t size)
{
  return obstack_alloc (x->state, size);
}

void *
xobstack_copy (xobstack *x, const void *data, size_t size)
{
  return obstack_copy (x->state, data, size);
}

char *
xobstack_copy0 (xobstack *x, const void *data, size_t size)
{
  return static_cast<char *> (obstack_copy0 (x->state, data, size));
}

void
xobstack_grow (xobstack *x, const void *data, size_t size)
{
  obstack_grow (x->state, data, size);
}

void
xobstack_grow_doubling (xobstack *x, const void *data, size_t size)
{
  struct obstack *h = x->state;
  if (obstack_room (h) < size)
    {
      // With 4000 bytes held and 10 to add, this asks for room for 4000 more, not 10.
      size_t held = obstack_object_size (h);
      obstack_make_room (h, size > held ? size : held);
    }
  obstack_grow (h, data, size);
}

void
xobstack_1grow (xobstack *x, char c)
{
  obstack_1grow (x->state, c);
}

void
xobstack_ptr_grow (xobstack *x, const void *pointer)
{
  obstack_ptr_grow (x->state, pointer);
}

void
xobstack_blank (xobstack *x, ptrdiff_t n)
{
  if (n >= 0)
    {
      obstack_blank (x->state, n);
      return;
    }
  // obstack_blank_fast moves the end pointer unchecked: with 8 bytes held, -8 empties the object
  // and -9 stops here.
  zaf_assert (static_cast<size_t> (-n) <= obstack_object_size (x->state));
  obstack_blank_fast (x->state, n);
}

void *
xobstack_base (const xobstack *x)
{
  return obstack_base (x->state);
}

void *
xobstack_next_free (const xobstack *x)
{
  return obstack_next_free (x->state);
}

size_t
xobstack_size (const xobstack *x)
{
  return obstack_object_size (x->state);
}

void *
xobstack_finish (xobstack *x)
{
  return obstack_finish (x->state);
}

void
xobstack_free (xobstack *x, void *object)
{
  // A null object would release every chunk while the state still looked begun.
  zaf_assert (object);
  obstack_free (x->state, object);
}

size_t
xobstack_memory_used (xobstack *x)
{
  return obstack_memory_used (x->state);
}
