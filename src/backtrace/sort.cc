// The library's own sort: in place, no memory, logarithmic stack (it
// recurses into the smaller side only).  Elements equal to the pivot are
// gathered in one pass, and a partition depth beyond twice the logarithm
// of the count hands the rest to a heap sort, so no order of keys read
// from a file makes it quadratic.

#include "backtrace/internal.h"

namespace {

typedef int (*compare_fn) (const void *, const void *);

void
swap_bytes (char *a, char *b, size_t size)
{
  for (size_t i = 0; i < size; i++)
    {
      char t = a[i];
      a[i] = b[i];
      b[i] = t;
    }
}

// Moves element I of the heap of COUNT elements down to its place.
void
sift_down (char *base, size_t i, size_t count, size_t size,
           compare_fn compare)
{
  for (;;)
    {
      size_t child = 2 * i + 1;
      if (child >= count)
        return;
      if (child + 1 < count
          && compare (base + child * size, base + (child + 1) * size) < 0)
        child++;
      if (compare (base + i * size, base + child * size) >= 0)
        return;
      swap_bytes (base + i * size, base + child * size, size);
      i = child;
    }
}

void
heap_sort (char *base, size_t count, size_t size, compare_fn compare)
{
  for (size_t i = count / 2; i-- > 0;)
    sift_down (base, i, count, size, compare);
  for (size_t end = count - 1; end > 0; end--)
    {
      swap_bytes (base, base + end * size, size);
      sift_down (base, 0, end, size, compare);
    }
}

void
sort_range (char *base, size_t count, size_t size, compare_fn compare,
            int depth)
{
  while (count >= 2)
    {
      if (depth-- == 0)
        {
          heap_sort (base, count, size, compare);
          return;
        }
      // The middle element as pivot: nearly sorted tables split evenly.
      swap_bytes (base, base + (count / 2) * size, size);
      // After the pivot: [1, less) below it, [less, i) equal to it,
      // [greater, count) above it.
      size_t less = 1, i = 1, greater = count;
      while (i < greater)
        {
          int c = compare (base, base + i * size);
          if (c > 0)
            {
              if (less != i)
                swap_bytes (base + less * size, base + i * size, size);
              less++;
              i++;
            }
          else if (c < 0)
            {
              greater--;
              swap_bytes (base + i * size, base + greater * size, size);
            }
          else
            i++;
        }
      size_t below = less - 1;
      if (below > 0)
        swap_bytes (base, base + below * size, size);
      size_t above = count - greater;
      if (below < above)
        {
          sort_range (base, below, size, compare, depth);
          base += greater * size;
          count = above;
        }
      else
        {
          sort_range (base + greater * size, above, size, compare, depth);
          count = below;
        }
    }
}

} // namespace

void
backtrace_qsort (void *base, size_t count, size_t size, compare_fn compare)
{
  int depth = 0;
  for (size_t n = count; n > 1; n >>= 1)
    depth += 2;
  sort_range (static_cast<char *> (base), count, size, compare, depth);
}
