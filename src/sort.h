// Sorting with a fixed result on every platform: a merge sort whose short
// runs go through comparison networks.  A bit-inverted element size asks
// for a stable sort.

#ifndef ZAF_SORT_H
#define ZAF_SORT_H

#include <cstddef>

typedef int sort_cmp_fn (const void *, const void *);
typedef int sort_r_cmp_fn (const void *, const void *, void *);

// Sorts N elements of SIZE bytes at BASE by CMP (negative: first before
// second).  CMP may see copies of elements, so it must compare contents.
void zaf_qsort (void *base, size_t n, size_t size, sort_cmp_fn *cmp);
void zaf_sort_r (void *base, size_t n, size_t size, sort_r_cmp_fn *cmp,
                 void *data);

// Stable forms: equal elements keep their order.
inline void
stable_qsort (void *base, size_t n, size_t size, sort_cmp_fn *cmp)
{
  zaf_qsort (base, n, ~size, cmp);
}

inline void
stable_sort_r (void *base, size_t n, size_t size, sort_r_cmp_fn *cmp,
               void *data)
{
  zaf_sort_r (base, n, ~size, cmp, data);
}

#endif
