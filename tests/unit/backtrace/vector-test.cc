// The pool's smallest blocks, the byte vectors on the pool, file views and
// the library's sort.

#include "decoder-kit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace {

const size_t page = static_cast<size_t> (getpagesize ());

void
silent (void *, const char *, int)
{
}

} // namespace

TEST (backtrace_pool, blocks_hold_their_header)
{
  pool_state pool;
  // A request of 0 bytes maps nothing and owns nothing.
  EXPECT_NE (backtrace_alloc (pool.get (), 0, nullptr, nullptr), nullptr);
  EXPECT_EQ (pool.ctx.free_list, nullptr);
  char *a = static_cast<char *> (backtrace_alloc (pool.get (), 64, nullptr, nullptr));
  ASSERT_NE (a, nullptr);
  backtrace_free_block *head = pool.ctx.free_list;
  void *zero = backtrace_alloc (pool.get (), 0, nullptr, nullptr);
  EXPECT_NE (zero, static_cast<void *> (head));
  EXPECT_EQ (pool.ctx.free_list, head);
  backtrace_free (pool.get (), zero, 0, nullptr, nullptr);
  EXPECT_EQ (pool.ctx.free_list, head);
  // A run of 15 bytes cannot hold the free-list header: dropped.
  backtrace_free (pool.get (), a, 15, nullptr, nullptr);
  EXPECT_EQ (pool.ctx.free_list, head);
  backtrace_free (pool.get (), a, 16, nullptr, nullptr);
  EXPECT_EQ (pool.ctx.free_list, reinterpret_cast<backtrace_free_block *> (a));
  // Splitting never leaves a rest smaller than the header: 8 bytes of the
  // 16-byte block hand out all of it.
  EXPECT_EQ (backtrace_alloc (pool.get (), 8, nullptr, nullptr), a);
  EXPECT_EQ (pool.ctx.free_list, head);
}

TEST (backtrace_vector, grows_finishes_and_releases)
{
  pool_state pool;
  backtrace_byte_vector vec = {};
  // 16 times the first request, then twice the need.
  char *first = static_cast<char *> (
    backtrace_vector_grow (pool.get (), 12, silent, nullptr, &vec));
  ASSERT_NE (first, nullptr);
  EXPECT_EQ (vec.size + vec.spare, 192u);
  memset (first, 'a', 12);
  for (int i = 1; i < 16; i++)
    backtrace_vector_grow (pool.get (), 12, silent, nullptr, &vec);
  EXPECT_EQ (vec.size, 192u);
  EXPECT_EQ (vec.spare, 0u);
  backtrace_vector_grow (pool.get (), 12, silent, nullptr, &vec);
  EXPECT_EQ (vec.size + vec.spare, 408u);
  // The copy kept the bytes.
  EXPECT_EQ (std::string (static_cast<char *> (vec.base), 12), std::string (12, 'a'));

  // Finished bytes belong to the caller; the next grow goes on after them.
  char *done = static_cast<char *> (
    backtrace_vector_finish (pool.get (), &vec, silent, nullptr));
  EXPECT_EQ (vec.size, 0u);
  char *next = static_cast<char *> (
    backtrace_vector_grow (pool.get (), 8, silent, nullptr, &vec));
  EXPECT_EQ (next, done + 204);

  // Released spare bytes go back from the next 8-byte boundary; a vector
  // with fewer spare bytes than that rounding gives nothing and does not
  // wrap.
  backtrace_byte_vector small = {};
  backtrace_vector_grow (pool.get (), 3, silent, nullptr, &small);
  small.spare = 2;
  backtrace_free_block *head = pool.ctx.free_list;
  EXPECT_EQ (backtrace_vector_release (pool.get (), &small, silent, nullptr), 1);
  EXPECT_EQ (pool.ctx.free_list, head);
  EXPECT_EQ (small.spare, 0u);
  backtrace_byte_vector empty = {};
  backtrace_vector_grow (pool.get (), 24, silent, nullptr, &empty);
  empty.spare += empty.size;
  empty.size = 0;
  backtrace_vector_release (pool.get (), &empty, silent, nullptr);
  EXPECT_EQ (empty.base, nullptr);

  // A failed grow leaves the vector as it was.
  backtrace_byte_vector before = vec;
  message_log log;
  EXPECT_EQ (backtrace_vector_grow (pool.get (), SIZE_MAX / 4,
                                    message_log::record, &log, &vec),
             nullptr);
  EXPECT_EQ (vec.base, before.base);
  EXPECT_EQ (vec.size, before.size);
  EXPECT_EQ (vec.spare, before.spare);
  EXPECT_EQ (log.seen, std::vector<std::string> ({ "mmap " + std::to_string (ENOMEM) }));
}

TEST (backtrace_view, maps_whole_pages_around_the_bytes)
{
  temp_dir dir ("bt-view");
  std::string path = dir.root + "/data";
  std::string bytes;
  for (int i = 0; i < 3 * 4096; i++)
    bytes += static_cast<char> (i * 7);
  std::ofstream (path, std::ios::binary) << bytes;
  int fd = open (path.c_str (), O_RDONLY);
  ASSERT_GE (fd, 0);
  pool_state pool;
  message_log log;
  backtrace_file_view view;
  ASSERT_EQ (backtrace_get_view (pool.get (), fd, 5000, 100, message_log::record,
                                 &log, &view),
             1);
  size_t inside = 5000 % page;
  EXPECT_EQ (static_cast<const char *> (view.data)
               - static_cast<const char *> (view.base),
             static_cast<ptrdiff_t> (inside));
  EXPECT_EQ (view.length, (inside + 100 + page - 1) / page * page);
  // Still readable after the descriptor is closed.
  close (fd);
  EXPECT_EQ (std::string (static_cast<const char *> (view.data), 100),
             bytes.substr (5000, 100));
  backtrace_release_view (pool.get (), &view, message_log::record, &log);

  EXPECT_EQ (backtrace_get_view (pool.get (), fd, 0, uint64_t (1) << 32,
                                 message_log::record, &log, &view),
             0);
  EXPECT_EQ (backtrace_get_view (pool.get (), -1, 0, 10, message_log::record,
                                 &log, &view),
             0);
  EXPECT_EQ (log.seen, std::vector<std::string> (
                         { "file size too large 0",
                           "mmap " + std::to_string (EBADF) }));
}

namespace {

int compare_calls;

int
compare_ints (const void *a, const void *b)
{
  compare_calls++;
  int x = *static_cast<const int *> (a), y = *static_cast<const int *> (b);
  return x < y ? -1 : x > y ? 1 : 0;
}

struct wide
{
  uint64_t key;
  char payload[20];
};

int
compare_wide (const void *a, const void *b)
{
  uint64_t x = static_cast<const wide *> (a)->key;
  uint64_t y = static_cast<const wide *> (b)->key;
  return x < y ? -1 : x > y ? 1 : 0;
}

} // namespace

TEST (backtrace_sort, orders_like_std_sort)
{
  // Nothing to sort: compare is never called.
  int one = 5;
  compare_calls = 0;
  backtrace_qsort (nullptr, 0, sizeof (int), compare_ints);
  backtrace_qsort (&one, 1, sizeof (int), compare_ints);
  EXPECT_EQ (compare_calls, 0);
  // The smallest in the middle becomes the pivot and stays first.
  int three[] = { 9, 1, 5 };
  backtrace_qsort (three, 3, sizeof (int), compare_ints);
  EXPECT_EQ (std::vector<int> (three, three + 3), std::vector<int> ({ 1, 5, 9 }));

  std::mt19937 random (6102);
  for (size_t n : { 2, 7, 64, 1000, 20000 })
    for (int kind = 0; kind < 4; kind++)
      {
        SCOPED_TRACE (std::to_string (n) + " elements, kind "
                      + std::to_string (kind));
        std::vector<int> v (n);
        for (size_t i = 0; i < n; i++)
          v[i] = kind == 0   ? static_cast<int> (random ())
                 : kind == 1 ? static_cast<int> (i)
                 : kind == 2 ? static_cast<int> (n - i)
                             : static_cast<int> (random () % 4);
        std::vector<int> expected = v;
        std::sort (expected.begin (), expected.end ());
        backtrace_qsort (v.data (), n, sizeof (int), compare_ints);
        EXPECT_EQ (v, expected);
      }
  // Elements wider than a word move whole.
  std::vector<wide> w (500);
  for (size_t i = 0; i < w.size (); i++)
    {
      w[i].key = random () % 100;
      snprintf (w[i].payload, sizeof w[i].payload, "%llu",
                static_cast<unsigned long long> (w[i].key));
    }
  backtrace_qsort (w.data (), w.size (), sizeof (wide), compare_wide);
  for (size_t i = 0; i < w.size (); i++)
    {
      EXPECT_EQ (std::to_string (w[i].key), w[i].payload);
      if (i)
        EXPECT_LE (w[i - 1].key, w[i].key);
    }
}

namespace {

// Keys settled only as the sort compares them, always against it (the
// adversary of McIlroy's "A Killer Adversary for Quicksort"): elements
// are indices whose keys start as "gas", above every settled key, and
// the element that looks like the pivot is settled as late as possible.
struct adversary
{
  std::vector<int> key;
  int gas;
  int settled = 0;
  int candidate = 0;

  explicit adversary (size_t n) : key (n, static_cast<int> (n)), gas (static_cast<int> (n))
  {
  }
};

adversary *against;

int
compare_against (const void *a, const void *b)
{
  compare_calls++;
  adversary &ad = *against;
  int x = *static_cast<const int *> (a), y = *static_cast<const int *> (b);
  if (ad.key[x] == ad.gas && ad.key[y] == ad.gas)
    ad.key[x == ad.candidate ? x : y] = ad.settled++;
  if (ad.key[x] == ad.gas)
    ad.candidate = x;
  else if (ad.key[y] == ad.gas)
    ad.candidate = y;
  return ad.key[x] < ad.key[y] ? -1 : ad.key[x] > ad.key[y] ? 1 : 0;
}

} // namespace

// Tables read from a file may hold any keys in any order: 80,000 symbols
// at one address, units over the same addresses, abbreviations of one
// code.  The comparisons stay within 5 n log2 n.
TEST (backtrace_sort, costs_n_log_n_whatever_the_keys)
{
  for (size_t n : { 1000, 20000 })
    {
      double bound = 5.0 * static_cast<double> (n) * std::log2 (double (n));
      struct
      {
        const char *name;
        std::function<int (size_t)> key;
      } kinds[] = {
        { "all equal", [] (size_t) { return 7; } },
        { "two keys", [] (size_t i) { return static_cast<int> (i % 2); } },
        { "organ pipe",
          [n] (size_t i) { return static_cast<int> (i < n / 2 ? i : n - i); } },
        { "sorted", [] (size_t i) { return static_cast<int> (i); } },
      };
      for (const auto &kind : kinds)
        {
          SCOPED_TRACE (std::to_string (n) + " elements, " + kind.name);
          std::vector<int> v (n);
          for (size_t i = 0; i < n; i++)
            v[i] = kind.key (i);
          std::vector<int> expected = v;
          std::sort (expected.begin (), expected.end ());
          compare_calls = 0;
          backtrace_qsort (v.data (), n, sizeof (int), compare_ints);
          EXPECT_EQ (v, expected);
          EXPECT_LE (compare_calls, bound);
        }

      SCOPED_TRACE (std::to_string (n) + " elements against the sort");
      adversary ad (n);
      against = &ad;
      std::vector<int> v (n);
      for (size_t i = 0; i < n; i++)
        v[i] = static_cast<int> (i);
      compare_calls = 0;
      backtrace_qsort (v.data (), n, sizeof (int), compare_against);
      EXPECT_LE (compare_calls, bound);
      for (size_t i = 1; i < n; i++)
        ASSERT_LE (ad.key[v[i - 1]], ad.key[v[i]]) << i;
    }
}
