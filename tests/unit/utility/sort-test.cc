// Sorting: the stable and unstable sorts against std::stable_sort and
// std::sort on random arrays of several element sizes with many equal
// keys, the comparator calls on short and sorted arrays, and sort_r.

#include "sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A record of N bytes: a key, the original position, and padding.
template<size_t N>
struct record
{
  uint16_t key;
  uint16_t pos;
  char pad[N - 4];
};

template<>
struct record<4>
{
  uint16_t key;
  uint16_t pos;
};

unsigned calls;

template<size_t N>
int
by_key (const void *a, const void *b)
{
  ++calls;
  int x = static_cast<const record<N> *> (a)->key;
  int y = static_cast<const record<N> *> (b)->key;
  return (x > y) - (x < y);
}

template<size_t N>
void
check_size (std::mt19937 &rng)
{
  std::vector<size_t> counts;
  for (size_t n = 0; n <= 70; ++n)
    counts.push_back (n);
  for (size_t n : { 100, 127, 128, 129, 130, 255, 1000, 3001 })
    counts.push_back (n);
  for (size_t n : counts)
    for (unsigned range : { 3u, 50u, 65535u })
      {
        SCOPED_TRACE (testing::Message () << "size " << N << ", n " << n
                                          << ", keys " << range);
        std::vector<record<N>> input (n);
        for (size_t i = 0; i < n; ++i)
          {
            memset (&input[i], static_cast<int> (i), sizeof (record<N>));
            input[i].key = static_cast<uint16_t> (rng () % range);
            input[i].pos = static_cast<uint16_t> (i);
          }
        auto less = [] (const record<N> &a, const record<N> &b) {
          return a.key < b.key;
        };

        // Stable: exactly std::stable_sort's result, padding included.
        std::vector<record<N>> stable = input, expected = input;
        stable_qsort (stable.data (), n, sizeof (record<N>), by_key<N>);
        std::stable_sort (expected.begin (), expected.end (), less);
        ASSERT_TRUE (n == 0
                     || memcmp (stable.data (), expected.data (),
                                n * sizeof (record<N>)) == 0);

        // Unstable: the same key order, a permutation of the input.
        std::vector<record<N>> plain = input;
        zaf_qsort (plain.data (), n, sizeof (record<N>), by_key<N>);
        std::sort (expected.begin (), expected.end (), less);
        std::vector<bool> used (n);
        for (size_t i = 0; i < n; ++i)
          {
            ASSERT_EQ (plain[i].key, expected[i].key) << i;
            ASSERT_FALSE (used[plain[i].pos]);
            used[plain[i].pos] = true;
            ASSERT_EQ (memcmp (&plain[i], &input[plain[i].pos], sizeof (record<N>)), 0);
          }
      }
}

// Comparator calls on a sorted array of N: one pre-check per merge step,
// plus the networks' compare-exchanges at the leaves.
unsigned
sorted_calls (size_t n, size_t limit)
{
  static const unsigned network[] = { 0, 0, 1, 3, 5, 9 };
  if (n <= limit)
    return network[n];
  return 1 + sorted_calls (n / 2, limit) + sorted_calls (n - n / 2, limit);
}

int
by_int_with_data (const void *a, const void *b, void *data)
{
  ++*static_cast<int *> (data);
  int x = *static_cast<const int *> (a);
  int y = *static_cast<const int *> (b);
  return (x > y) - (x < y);
}

} // namespace

TEST (sort, agrees_with_std_sorts)
{
  std::mt19937 rng (11);
  check_size<4> (rng);
  check_size<8> (rng);
  check_size<12> (rng);
  check_size<40> (rng);
  check_size<200> (rng);
}

TEST (sort, short_arrays_and_equal_pairs)
{
  record<4> one[1] = { { 5, 0 } };
  calls = 0;
  zaf_qsort (one, 1, sizeof one[0], by_key<4>);
  zaf_qsort (nullptr, 0, sizeof one[0], by_key<4>);
  stable_qsort (one, 1, sizeof one[0], by_key<4>);
  EXPECT_EQ (calls, 0u);

  // Two equal elements keep their order in every mode.
  record<8> pair[2] = { { 1, 0, {} }, { 1, 1, {} } };
  zaf_qsort (pair, 2, sizeof pair[0], by_key<8>);
  EXPECT_EQ (pair[0].pos, 0);
  stable_qsort (pair, 2, sizeof pair[0], by_key<8>);
  EXPECT_EQ (pair[0].pos, 0);

  // Eight records with few keys: the stable sort keeps input order.
  record<4> eight[8];
  const uint16_t keys[8] = { 2, 1, 2, 1, 1, 2, 0, 1 };
  for (uint16_t i = 0; i < 8; ++i)
    eight[i] = { keys[i], i };
  stable_qsort (eight, 8, sizeof eight[0], by_key<4>);
  const uint16_t order[8] = { 6, 1, 3, 4, 7, 0, 2, 5 };
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ (eight[i].pos, order[i]) << i;
}

TEST (sort, sorted_input_costs_one_check_per_merge)
{
  for (size_t n : { 2, 3, 5, 6, 8, 100 })
    {
      SCOPED_TRACE (n);
      std::vector<record<4>> v (n);
      for (size_t i = 0; i < n; ++i)
        v[i] = { static_cast<uint16_t> (i), static_cast<uint16_t> (i) };
      std::vector<record<4>> before = v;
      calls = 0;
      zaf_qsort (v.data (), n, sizeof v[0], by_key<4>);
      EXPECT_EQ (calls, sorted_calls (n, 5));
      EXPECT_EQ (memcmp (v.data (), before.data (), n * sizeof v[0]), 0);
      calls = 0;
      stable_qsort (v.data (), n, sizeof v[0], by_key<4>);
      EXPECT_EQ (calls, sorted_calls (n, 3));
    }
}

TEST (sort, sort_r_passes_its_data)
{
  std::vector<int> v = { 5, -1, 3, 3, 0, 9, -7, 2 };
  int count = 0;
  zaf_sort_r (v.data (), v.size (), sizeof (int), by_int_with_data, &count);
  EXPECT_EQ (v, (std::vector<int>{ -7, -1, 0, 2, 3, 3, 5, 9 }));
  EXPECT_GT (count, 0);
  count = 0;
  stable_sort_r (v.data (), v.size (), sizeof (int), by_int_with_data, &count);
  EXPECT_EQ (v, (std::vector<int>{ -7, -1, 0, 2, 3, 3, 5, 9 }));
  EXPECT_EQ (count, static_cast<int> (sorted_calls (8, 3)));
}
