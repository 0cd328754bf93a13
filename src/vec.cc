// The growth rule of vectors and their usage statistics.  The check of
// the growth rule reports a fixed position, so that a report stays the
// same whatever edits move the code.

#include "vec.h"

#include "mem-stats.h"

mem_alloc_description<vec_usage> &
vec_usage_descriptor ()
{
  static mem_alloc_description<vec_usage> descriptor;
  return descriptor;
}

unsigned
vec_prefix::calculate_allocation_1 (unsigned alloc, unsigned desired)
{
  if (alloc >= desired)
    fancy_abort (__FILE__, 153, __FUNCTION__);
  // The capacity must fit its 31-bit field.
  zaf_assert (desired <= max_alloc);
  if (alloc == 0)
    return desired > 4 ? desired : 4;
  unsigned long long grown = alloc < 16 ? 2ull * alloc : 3ull * alloc / 2;
  if (grown > max_alloc)
    grown = max_alloc;
  return grown > desired ? static_cast<unsigned> (grown) : desired;
}

unsigned
vec_prefix::calculate_allocation (const vec_prefix *pfx, unsigned reserve,
                                  bool exact)
{
  unsigned num = pfx ? pfx->num : 0;
  // More elements than the count can hold is a broken caller, not a
  // request to wrap around.
  zaf_assert (reserve <= max_alloc - num);
  unsigned desired = num + reserve;
  if (exact)
    return desired;
  if (!pfx)
    return reserve > 4 ? reserve : 4;
  if (pfx->auto_storage)
    return desired > 4 ? desired : 4;
  return calculate_allocation_1 (pfx->alloc, desired);
}

// All vectors share one site: nothing says where a vector was made.
static const mem_location vec_location (VEC_ORIGIN, false);

void
vec_register_overhead (const void *instance, size_t elements,
                       size_t element_size)
{
  vec_usage_descriptor ().register_descriptor (instance, vec_location);
  vec_usage *usage
    = vec_usage_descriptor ().register_instance_overhead (elements * element_size,
                                                       instance);
  usage->register_overhead (elements * element_size, elements, element_size);
}

void
vec_release_overhead (const void *instance, size_t size, size_t elements,
                      bool in_destructor)
{
  if (!vec_usage_descriptor ().contains_descriptor_for_instance (instance))
    vec_usage_descriptor ().register_descriptor (instance, vec_location);
  vec_usage *usage
    = vec_usage_descriptor ().release_instance_overhead (instance, size,
                                                      in_destructor);
  usage->items -= elements;
}

void
dump_vec_statistics ()
{
  vec_usage_descriptor ().dump (VEC_ORIGIN);
}
