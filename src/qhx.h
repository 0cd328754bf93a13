// The allocation interface of a garbage collector, served here by plain
// heap allocation with no collection: memory lives until it is released
// or the process ends.

#ifndef ZAF_QHX_H
#define ZAF_QHX_H

#include <cstddef>

// Finalizers are not supported: FINALIZER must be null.
void *qhx_internal_alloc (size_t size, void (*finalizer) (void *),
                          size_t element_size, size_t count);
void *qhx_internal_cleared_alloc (size_t size, void (*finalizer) (void *),
                                  size_t element_size, size_t count);
void *qhx_realloc (void *block, size_t size);
void qhx_free (void *block);

// Collection points; there is nothing to collect.
void qhx_collect ();
void qhx_print_statistics ();

#endif
