// Growable vectors: the growth rule and its limits, the inline storage of
// auto_vec, the editing operations against std::vector, and the usage
// statistics with their table.

#include "vec.h"

#include "mem-stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

TEST (vec, calculate_allocation_1)
{
  // An empty vector gets at least 4, a capacity below 16 doubles, and a larger one grows by half:
  // 15 gives 30, 16 gives 24, 54 gives 81. A larger request wins, so 24 with 100 wanted gives 100
  // and not 36.
  struct
  {
    unsigned alloc, desired, result;
  } rows[] = { { 0, 1, 4 },   { 0, 7, 7 },     { 4, 5, 8 },   { 15, 16, 30 },
               { 16, 17, 24 }, { 24, 100, 100 }, { 54, 55, 81 },
               // Growth by half past the 31-bit field stops at its limit
               // instead of wrapping.
               { 0x60000000u, 0x60000001u, 0x7fffffffu } };
  for (auto &row : rows)
    {
      SCOPED_TRACE (testing::Message () << row.alloc << ", " << row.desired);
      EXPECT_EQ (vec_prefix::calculate_allocation_1 (row.alloc, row.desired),
                 row.result);
    }
  // The wanted count must exceed the current capacity; asking for 8 with 8 in hand is a caller's
  // error. The pattern pins the line of the check in vec.cc, so moving that check means changing
  // the number here.
  EXPECT_DEATH (vec_prefix::calculate_allocation_1 (8, 8),
                "internal compiler error: in calculate_allocation_1, at "
                "vec\\.cc:153\n");
  // 0x80000000 is one more than the largest count the 31-bit field can hold.
  EXPECT_DEATH (vec_prefix::calculate_allocation_1 (8, 0x80000000u),
                "internal compiler error: in calculate_allocation_1, at vec\\.cc:");
}

TEST (vec, capacity_sequence_of_one_at_a_time_growth)
{
  vec<int> v;
  EXPECT_FALSE (v.exists ());
  EXPECT_EQ (v.address (), nullptr);
  std::vector<unsigned> capacities;
  for (int i = 0; i < 81; ++i)
    {
      v.safe_push (i);
      // A capacity is noted only when it differs from the previous one, so the list holds one
      // entry for each growth.
      if (capacities.empty () || capacities.back () != v.allocated ())
        capacities.push_back (v.allocated ());
    }
  // The 81 pushes exactly fill the last capacity, so no further growth follows.
  EXPECT_EQ (capacities, (std::vector<unsigned>{ 4, 8, 16, 24, 36, 54, 81 }));
  for (int i = 0; i < 81; ++i)
    ASSERT_EQ (v[i], i);
  v.release ();
  EXPECT_FALSE (v.exists ());

  // The exact variant asks for no more than needed; a first reserve of
  // more than 4 takes what was asked.
  v.reserve_exact (3);
  EXPECT_EQ (v.allocated (), 3u);
  v.safe_push (1);
  // One element is in use, so two more fit in the capacity of 3 and nothing is reallocated. Asking
  // for three more needs 4 slots, and the exact request yields 4 where doubling would yield 6.
  v.reserve (2, true);
  EXPECT_EQ (v.allocated (), 3u);
  v.reserve (3, true);
  EXPECT_EQ (v.allocated (), 4u);
  v.release ();
  v.reserve (10);
  EXPECT_EQ (v.allocated (), 10u);
  v.release ();
  // create takes exactly the count it is given, without the minimum of 4 that ordinary growth from
  // empty applies.
  v.create (1);
  EXPECT_EQ (v.allocated (), 1u);
  EXPECT_EQ (v.length (), 0u);
  v.release ();
}

TEST (vec, auto_vec_inline_storage)
{
  auto_vec<int, 8> v;
  const char *object = reinterpret_cast<const char *> (&v);
  // Tells inline from heap storage by address: inline elements lie within the bytes of the vector
  // object itself.
  auto inside = [&] (const void *p) {
    const char *c = static_cast<const char *> (p);
    return c >= object && c < object + sizeof v;
  };
  EXPECT_TRUE (v.using_auto_storage ());
  EXPECT_EQ (v.allocated (), 8u);
  for (int i = 0; i < 8; ++i)
    v.safe_push (i);
  EXPECT_TRUE (inside (v.address ()));
  EXPECT_EQ (v.allocated (), 8u);
  v.safe_push (8);
  EXPECT_FALSE (inside (v.address ()));
  EXPECT_FALSE (v.using_auto_storage ());
  // Leaving inline storage takes just the 9 slots needed, not the 16 that doubling would give. The
  // usual rule resumes with the next push, which turns 9 into 18.
  EXPECT_EQ (v.allocated (), 9u);
  v.safe_push (9);
  EXPECT_EQ (v.allocated (), 18u);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ (v[i], i);

  // Releasing inline storage only truncates it.
  auto_vec<int, 4> w;
  w.safe_push (1);
  w.release ();
  EXPECT_TRUE (w.exists ());
  EXPECT_TRUE (w.using_auto_storage ());
  EXPECT_EQ (w.length (), 0u);

  // A size that does not fit goes to the heap at once.
  auto_vec<int, 2> big (5);
  EXPECT_FALSE (big.using_auto_storage ());
  EXPECT_EQ (big.allocated (), 5u);

  auto_vec<int> plain (3);
  EXPECT_EQ (plain.allocated (), 3u);
  // The move hands over the heap block with its capacity of 3 and leaves the source without one.
  auto_vec<int> moved (std::move (plain));
  EXPECT_FALSE (plain.exists ());
  EXPECT_EQ (moved.allocated (), 3u);
}

TEST (vec, auto_string_vec_frees_its_strings)
{
  // The leak checker of the sanitizer build sees any string left behind.
  auto_string_vec v;
  // xasprintf returns a heap string, and the vector takes ownership of it. Twenty pushes also make
  // the vector grow while it holds such pointers.
  for (int i = 0; i < 20; ++i)
    v.safe_push (xasprintf ("string %d", i));
  EXPECT_STREQ (v[19], "string 19");
}

TEST (vec, element_alignment)
{
  struct alignas (16) wide
  {
    double d[2];
  };
  vec<wide> v;
  v.safe_push (wide{ { 1, 2 } });
  // Heap blocks and inline storage must both place the first element on a 16-byte boundary.
  EXPECT_EQ (reinterpret_cast<uintptr_t> (v.address ()) % 16, 0u);
  auto_vec<wide, 2> a;
  EXPECT_EQ (reinterpret_cast<uintptr_t> (a.address ()) % 16, 0u);
  v.release ();
}

TEST (vec, limits_fail_instead_of_wrapping)
{
  // A count past the 31-bit field is a failed check, before any memory
  // is touched.
  alignas (vec_embedded<char>) char header[sizeof (vec_embedded<char>)];
  // The buffer has room for the header alone. That suffices because each call below must fail on
  // the counts before it reaches any element.
  vec_embedded<char> *v = reinterpret_cast<vec_embedded<char> *> (header);
  v->embedded_init (vec_prefix::max_alloc, vec_prefix::max_alloc);
  // The death test runs its statement in a child process, so the header in this process is intact
  // for the next case.
  EXPECT_DEATH (vec_safe_reserve (v, 1),
                "internal compiler error: in calculate_allocation, at vec\\.cc:");
  v->embedded_init (10, 10);
  // 10 + 0xfffffff0 is 0xfffffffa, which still fits in 32 bits but is far past the 31-bit limit.
  EXPECT_DEATH (vec_safe_reserve (v, 0xfffffff0u),
                "internal compiler error: in calculate_allocation, at vec\\.cc:");
  // A byte size past the address space ends as an exhausted heap does.
  struct huge
  {
    // The type is used only for its size and no object of it is made. 2^30 elements of 2^34 bytes
    // come to 2^64, which would wrap to 0 in a 64-bit size_t; the message shows the largest size_t
    // value instead.
    char bytes[size_t{ 1 } << 34];
  };
  EXPECT_EXIT (vec_embedded<huge>::embedded_size (1u << 30),
               testing::ExitedWithCode (1),
               "out of memory allocating 18446744073709551615 bytes");
}

TEST (vec, editing_matches_std_vector)
{
  // The fixed seed makes a failing step number reproducible.
  std::mt19937 rng (7);
  vec<unsigned> v;
  std::vector<unsigned> model;
  for (int step = 0; step < 20000; ++step)
    {
      unsigned x = rng () % 1000;
      // The length is read before the edit, and both containers derive their indices from it. Each
      // case that needs an element is skipped when it is 0.
      unsigned len = v.length ();
      switch (rng () % 10)
        {
        case 0:
        case 1:
        case 2:
          v.safe_push (x);
          model.push_back (x);
          break;
        case 3:
          if (len)
            {
              // Pushing an element of the vector itself survives growth.
              v.safe_push (v[x % len]);
              model.push_back (model[x % len]);
            }
          break;
        case 4:
          // The modulus is len + 1 because inserting at the end, index len, is allowed; on an
          // empty vector it always gives 0.
          v.safe_insert (x % (len + 1), x);
          model.insert (model.begin () + x % (len + 1), x);
          break;
        case 5:
          if (len)
            {
              v.ordered_remove (x % len);
              model.erase (model.begin () + x % len);
            }
          break;
        case 6:
          if (len)
            {
              v.unordered_remove (x % len);
              // Mirrors the constant-time removal: the last element fills the hole, so the order
              // changes. If the last element is the one removed, it is simply dropped.
              model[x % len] = model.back ();
              model.pop_back ();
            }
          break;
        case 7:
          if (len)
            {
              unsigned ix = x % len;
              // n is 0 to 3, reduced so that ix + n never passes the end. With len 5 and ix 4 the
              // modulus is 2, leaving 0 or 1. Removing nothing is a valid case.
              unsigned n = (rng () % 4) % (len - ix + 1);
              v.block_remove (ix, n);
              model.erase (model.begin () + ix, model.begin () + ix + n);
            }
          break;
        case 8:
          if (len)
            {
              EXPECT_EQ (v.pop (), model.back ());
              model.pop_back ();
            }
          break;
        case 9:
          // Halving long vectors keeps the lengths, and the cost of the full comparison at every
          // step, bounded in practice.
          if (len > 50)
            {
              v.truncate (len / 2);
              model.resize (len / 2);
            }
          break;
        }
      ASSERT_EQ (std::vector<unsigned> (v.begin (), v.end ()), model)
        << "step " << step;
    }
  v.release ();
}

namespace {

int
cmp_unsigned (const void *a, const void *b)
{
  unsigned x = *static_cast<const unsigned *> (a);
  unsigned y = *static_cast<const unsigned *> (b);
  // Comparing rather than subtracting matters here, as an unsigned difference would wrap: 1 - 2
  // would look like a large value.
  return x < y ? -1 : x > y;
}

bool
less_unsigned (const unsigned &a, const unsigned &b)
{
  return a < b;
}

} // namespace

TEST (vec, whole_vector_operations)
{
  vec<unsigned> v;
  for (unsigned x : { 5u, 3u, 9u, 1u, 3u })
    v.safe_push (x);
  EXPECT_TRUE (v.contains (9));
  EXPECT_FALSE (v.contains (4));
  v.qsort (cmp_unsigned);
  EXPECT_EQ (std::vector<unsigned> (v.begin (), v.end ()),
             (std::vector<unsigned>{ 1, 3, 3, 5, 9 }));
  // The result is the first index whose element is not less than the key: 3 finds the first of its
  // two copies, 4 lands on the 5 at index 3, and 10 gives the length.
  EXPECT_EQ (v.lower_bound (3, less_unsigned), 1u);
  EXPECT_EQ (v.lower_bound (4, less_unsigned), 3u);
  EXPECT_EQ (v.lower_bound (10, less_unsigned), 5u);

  vec<unsigned> c = v.copy ();
  EXPECT_NE (c.address (), v.address ());
  // The copy is sized to the 5 elements, while the source grew to a capacity of 8.
  EXPECT_EQ (c.allocated (), 5u);
  c.safe_splice (v);
  EXPECT_EQ (c.length (), 10u);
  EXPECT_EQ (c[9], 9u);

  // iterate stores the element and returns true until the index reaches the length, which ends the
  // loop. The elements add up to 21, and the splice has doubled them to 42.
  unsigned x, sum = 0;
  for (unsigned i = 0; c.iterate (i, &x); ++i)
    sum += x;
  EXPECT_EQ (sum, 42u);

  // Indices 10 to 13 are new and must be zeroed.
  c.safe_grow_cleared (14);
  EXPECT_EQ (c.length (), 14u);
  EXPECT_EQ (c[13], 0u);
  EXPECT_EQ (c.last (), 0u);
  c.release ();
  v.release ();

  // Pointers to embedded blocks.
  vec_embedded<const char *> *p = nullptr;
  EXPECT_EQ (vec_safe_length (p), 0u);
  vec_alloc (p, 1);
  EXPECT_EQ (p->allocated (), 1u);
  vec_safe_push (p, "a");
  // The block of one is full, so this push grows it to 2. Growth may move the block, so p is
  // updated, and a copy of the old pointer must not be used afterwards.
  vec_safe_push (p, "b");
  EXPECT_EQ (vec_safe_length (p), 2u);
  EXPECT_EQ (p->allocated (), 2u);
  EXPECT_STREQ ((*p)[1], "b");
  vec_free (p);
  EXPECT_EQ (p, nullptr);
}

TEST (vec, index_is_checked)
{
  vec<int> v;
  v.safe_push (1);
  // The check is against the length, not the capacity: slot 1 is already allocated but holds no
  // element.
  EXPECT_DEATH (v[1], "internal compiler error: in operator\\[\\], at vec\\.h:");
  v.release ();
}

// ---- Usage statistics -------------------------------------------------------

TEST (vec_stats, records_and_dumps)
{
  // The variables serve only as distinct addresses to register under.
  int a, b, c;
  vec_register_overhead (&a, 10, 4);
  vec_register_overhead (&b, 20000, 8);
  vec_register_overhead (&c, 3, 2);
  // This returns all 3 elements of 2 bytes, 6 bytes in total, so only the first two registrations
  // remain as leaks.
  vec_release_overhead (&c, 6, 3, true);

  testing::internal::CaptureStderr ();
  dump_vec_statistics ();
  std::string out = testing::internal::GetCapturedStderr ();
  std::string dashes (140, '-');
  char header[200], row[300], footer[200];
  snprintf (header, sizeof header, "%-48s %10s%11s%16s%10s%17s%11s\n",
            "Heap vectors", "sizeof(T)", "Leak", "Peak", "Times", "Leak items",
            "Peak items");
  // One site: 40 + 160000 bytes leaked, peak the same, 3 times, 20010 items.
  EXPECT_EQ (std::string (header),
             "Heap vectors                                      sizeof(T)"
             "       Leak            Peak     Times       Leak items Peak items\n");
  // The size column shows 2, from the third registration, though the sites of the others gave 4
  // and 8. 160040 bytes print as 156k and 20010 items as 19k, since scaling drops the fraction.
  snprintf (row, sizeof row,
            "%-48s %10llu%10llu%c:%4.1f%%%9llu%c%10llu:%4.1f%%%10llu%c%10llu%c\n",
            "(null):0 ((null))", 2ull, 156ull, 'k', 100.0, 156ull, 'k', 3ull,
            100.0, 19ull, 'k', 19ull, 'k');
  snprintf (footer, sizeof footer, "%s%64llu%c%25llu%c%16llu%c\n", "Total",
            156ull, 'k', 3ull, ' ', 19ull, 'k');
  std::string expected = "\n" + dashes + "\n" + header + dashes + "\n" + row
                         + dashes + "\n" + header + dashes + "\n" + footer
                         + dashes + "\n\n";
  EXPECT_EQ (out, expected);
  // The literal repeats the row as finished text, so a mistake in the format string above cannot
  // go unnoticed.
  EXPECT_EQ (std::string (row),
             "(null):0 ((null))                                         2"
             "       156k:100.0%      156k         3:100.0%        19k        19k\n");

  // Releasing more than was allocated is a failed check.
  EXPECT_DEATH (vec_release_overhead (&a, 1000000, 0, false),
                "internal compiler error: in release_overhead, at mem-stats\\.h:153\n");
}

TEST (vec_stats, rows_sorted_and_cut)
{
  // A descriptor of our own, with sites of different sizes.
  mem_alloc_description<vec_usage> d;
  const char *long_name
    = "/build/zaf/src/some/very/long/directory/name/that/goes/on/file.cc";
  mem_location big (VEC_ORIGIN, false, long_name, 12, "grow");
  mem_location small (VEC_ORIGIN, false, "/x/zaf/y/zaf/tiny.cc", 7, "f");
  mem_location other (HASH_MAP_ORIGIN, false, "map.cc", 1, "g");
  int p1, p2, p3, p4;
  d.register_descriptor (&p1, big);
  // The bytes, element count and element size must agree: 1000 elements of 4 bytes make 4000.
  d.register_instance_overhead (4000, &p1)->register_overhead (4000, 1000, 4);
  d.register_descriptor (&p2, small);
  d.register_instance_overhead (40, &p2)->register_overhead (40, 10, 4);
  d.register_descriptor (&p3, other);
  // A second instance at the same site counts one more instance.
  vec_usage *u = d.register_descriptor (&p4, small);
  EXPECT_EQ (u->instances, 2u);

  // 48 characters, the width of the name column, plus the terminating NUL.
  char text[49];
  big.to_string (text);
  EXPECT_EQ (strlen (text), 48u);
  // The path is cut after its last "zaf/" and the text is then clipped to 48 characters, which
  // loses the line number and the function. The short path contains "zaf/" twice and keeps only
  // what follows the second.
  EXPECT_STREQ (text, "src/some/very/long/directory/name/that/goes/on/f");
  small.to_string (text);
  EXPECT_STREQ (text, "tiny.cc:7 (f)");

  unsigned n;
  // The list holds only the sites of the requested origin, largest first, and the caller frees it.
  mem_list_t *list = d.get_list (VEC_ORIGIN, &n);
  ASSERT_EQ (n, 2u);
  EXPECT_EQ (list[0].first->line, 12);
  EXPECT_EQ (list[1].first->line, 7);
  free (list);

  testing::internal::CaptureStderr ();
  d.dump (VEC_ORIGIN);
  std::string out = testing::internal::GetCapturedStderr ();
  // The largest row comes last; the other origin is left out.
  size_t tiny = out.find ("tiny.cc:7 (f)");
  // The trailing space shows that the clipped name fills its column and is followed directly by
  // the separator.
  size_t grow = out.find ("src/some/very/long/directory/name/that/goes/on/f ");
  ASSERT_NE (tiny, std::string::npos);
  ASSERT_NE (grow, std::string::npos);
  EXPECT_LT (tiny, grow);
  EXPECT_EQ (out.find ("map.cc"), std::string::npos);
  // The total is 4000 + 40, still small enough to print without a k.
  EXPECT_NE (out.find ("       4040 "), std::string::npos);
}
