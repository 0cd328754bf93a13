// The library's own sort: in place, no memory, logarithmic stack (it
// recurses into the smaller side only).

#include "backtrace/internal.h"

namespace {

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

} // namespace

void
backtrace_qsort (void *basearg, size_t count, size_t size,
                 int (*compare) (const void *, const void *))
{
  char *base = static_cast<char *> (basearg);
  while (count >= 2)
    {
      // The middle element as pivot: nearly sorted tables split evenly.
      swap_bytes (base, base + (count / 2) * size, size);
      size_t mid = 0;
      for (size_t i = 1; i < count; i++)
        if (compare (base, base + i * size) > 0)
          {
            mid++;
            if (mid != i)
              swap_bytes (base + mid * size, base + i * size, size);
          }
      if (mid > 0)
        swap_bytes (base, base + mid * size, size);
      if (2 * mid < count)
        {
          backtrace_qsort (base, mid, size, compare);
          base += (mid + 1) * size;
          count -= mid + 1;
        }
      else
        {
          backtrace_qsort (base + (mid + 1) * size, count - mid - 1, size,
                           compare);
          count = mid;
        }
    }
}
