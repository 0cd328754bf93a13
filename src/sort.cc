// The merge sort behind zaf_qsort.  Runs of up to five elements (three
// when stable) go through fixed comparison networks; halves already in
// order are not merged; scratch up to 256 bytes stays on the stack.

#include "sort.h"

#include "utility/libvarda.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct sort_ctx
{
  void *data;
  sort_cmp_fn *cmp;
  sort_r_cmp_fn *cmp_r;
  size_t size;
  size_t nlim;
};

inline int
compare (const sort_ctx &c, const char *a, const char *b)
{
  return c.cmp ? c.cmp (a, b) : c.cmp_r (a, b, c.data);
}

inline void
copy_element (char *to, const char *from, size_t size)
{
  if (size == 4)
    {
      uint32_t word;
      memcpy (&word, from, 4);
      memcpy (to, &word, 4);
    }
  else
    memcpy (to, from, size);
}

// Exchanges the pointers X and Y when Y is strictly less than X; the
// comparator's sign becomes a mask, so there is no branch on it.
inline void
compare_exchange (const sort_ctx &c, const char **x, const char **y)
{
  uintptr_t mask = -static_cast<uintptr_t> (compare (c, *y, *x) < 0);
  uintptr_t diff = (reinterpret_cast<uintptr_t> (*x)
                    ^ reinterpret_cast<uintptr_t> (*y)) & mask;
  *x = reinterpret_cast<const char *> (reinterpret_cast<uintptr_t> (*x) ^ diff);
  *y = reinterpret_cast<const char *> (reinterpret_cast<uintptr_t> (*y) ^ diff);
}

// Sorts N (2 to 5) elements of IN into OUT, which may be IN.
void
netsort (const sort_ctx &c, const char *in, size_t n, char *out)
{
  const size_t size = c.size;
  const char *e[5];
  for (size_t i = 0; i < n; ++i)
    e[i] = in + i * size;
  auto cx = [&] (int x, int y) { compare_exchange (c, &e[x], &e[y]); };
  switch (n)
    {
    case 2:
      cx (0, 1);
      break;
    case 3:
      cx (0, 1), cx (1, 2), cx (0, 1);
      break;
    case 4:
      cx (0, 1), cx (2, 3), cx (0, 2), cx (1, 3), cx (1, 2);
      break;
    case 5:
      cx (0, 1), cx (3, 4), cx (2, 4), cx (2, 3), cx (0, 3), cx (1, 4);
      cx (0, 2), cx (1, 3), cx (1, 2);
      break;
    }
  if (out != in)
    {
      for (size_t i = 0; i < n; ++i)
        copy_element (out + i * size, e[i], size);
      return;
    }
  // In place: read every element before writing any.
  char stack[5 * 64];
  char *tmp = n * size <= sizeof stack ? stack
                                       : static_cast<char *> (xmalloc (n * size));
  for (size_t i = 0; i < n; ++i)
    memcpy (tmp + i * size, e[i], size);
  memcpy (out, tmp, n * size);
  if (tmp != stack)
    free (tmp);
}

// Sorts N elements of IN into OUT (which may be IN), with T as scratch of
// N / 2 elements when IN and OUT are the same.
void
mergesort (const sort_ctx &c, char *in, size_t n, char *out, char *t)
{
  const size_t size = c.size;
  if (n <= c.nlim)
    {
      if (n >= 2)
        netsort (c, in, n, out);
      else if (n == 1 && out != in)
        copy_element (out, in, size);
      return;
    }
  size_t nl = n / 2;
  size_t nr = n - nl;
  char *mid = in + nl * size;
  char *r = out + nl * size;
  char *l = in == out ? t : in;
  mergesort (c, mid, nr, r, l);
  mergesort (c, in, nl, l, mid);

  char *lend = l + nl * size;
  char *rend = r + nr * size;
  if (compare (c, r, lend - size) >= 0)
    {
      memmove (out, l, nl * size);
      return;
    }
  char *o = out;
  for (;;)
    {
      // Ties take the left element, which keeps the sort stable.
      bool take_right = compare (c, r, l) < 0;
      copy_element (o, take_right ? r : l, size);
      r += take_right ? size : 0;
      l += take_right ? 0 : size;
      o += size;
      if (o == r)
        return;
      if (r == rend)
        {
          memcpy (o, l, static_cast<size_t> (lend - l));
          return;
        }
    }
}

void
sort_entry (sort_ctx &c, void *base, size_t n, size_t size)
{
  if (n < 2)
    return;
  c.nlim = 5;
  if (static_cast<ptrdiff_t> (size) < 0)
    {
      size = ~size;
      c.nlim = 3;
    }
  c.size = size;
  char stack[256];
  size_t scratch = (n / 2) * size;
  char *t = scratch <= sizeof stack ? stack
                                    : static_cast<char *> (xmalloc (scratch));
  char *array = static_cast<char *> (base);
  mergesort (c, array, n, array, t);
  if (t != stack)
    free (t);
}

} // namespace

void
zaf_qsort (void *base, size_t n, size_t size, sort_cmp_fn *cmp)
{
  sort_ctx c = { nullptr, cmp, nullptr, 0, 0 };
  sort_entry (c, base, n, size);
}

void
zaf_sort_r (void *base, size_t n, size_t size, sort_r_cmp_fn *cmp, void *data)
{
  sort_ctx c = { data, nullptr, cmp, 0, 0 };
  sort_entry (c, base, n, size);
}
