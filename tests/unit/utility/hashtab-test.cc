// The callback hash table: sizing and load thresholds, probing through
// deleted markers, traversal, clearing, the hashes, the exact remainders of
// the prime table, and a long random run against std::unordered_map.

#include "utility/hashtab.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// Elements are small integers disguised as pointers; 0 and 1 are markers.
void *
elt (uintptr_t n)
{
  // The offset of 2 lifts element 0 clear of both markers: elt (0) is 2 and elt (7) is 9. The
  // pointers are compared and passed around but not dereferenced.
  return reinterpret_cast<void *> (n + 2);
}

uintptr_t
num (const void *p)
{
  return reinterpret_cast<uintptr_t> (p) - 2;
}

hashval_t
num_hash (const void *p)
{
  // The multiplier is odd, so different numbers below 2 to the 32 keep different hashes after the
  // cut to 32 bits.
  return static_cast<hashval_t> (num (p) * 2654435761u);
}

// Every element collides: the probe paths are all the same.
hashval_t
same_hash (const void *)
{
  // In 31 slots this gives first probe 5 and step 1 + 5 mod 29 = 6, so colliding elements go to
  // slots 5, 11, 17 and so on.
  return 5;
}

int
num_eq (const void *a, const void *b)
{
  return a == b;
}

htab_t
make_table (size_t size, htab_hash hash = num_hash)
{
  return htab_create (size, hash, num_eq, nullptr);
}

void
insert (htab_t table, uintptr_t n)
{
  void **slot = htab_find_slot (table, elt (n), INSERT);
  ASSERT_NE (slot, nullptr);
  // An element already present is left alone; a new one must be stored before the next table call,
  // which aborts on a slot left empty.
  if (!*slot)
    *slot = elt (n);
}

} // namespace

TEST (hashtab, prime_remainders_are_exact)
{
  std::mt19937 rng (1);
  for (unsigned k = 0; k < 30; ++k)
    {
      SCOPED_TRACE (k);
      const prime_ent &row = prime_tab[k];
      EXPECT_EQ (row.shift, k + 2);
      // Row 0 has 7 between 4 and 8, and the bounds double with the row. For row 29 the upper
      // bound would need a shift by 32, which is undefined for a 32-bit value, hence the largest
      // value instead.
      EXPECT_LT (row.prime, k == 29 ? ~0u : 1u << (k + 3));
      EXPECT_GT (row.prime, 1u << (k + 2));
      hashval_t p = row.prime;
      std::vector<hashval_t> xs = { 0, 1, p - 1, p, p + 1, p - 2, p - 3,
                                    2 * p - 1, ~0u, ~0u - 1, 0x80000000u,
                                    0x7fffffffu };
      // These inputs lie one below a multiple of the prime and on multiples of the prime less 2.
      // For the larger primes the products wrap, which still gives valid inputs.
      for (hashval_t m = 1; m < 1000; ++m)
        xs.push_back (m * p - 1), xs.push_back (m * (p - 2));
      for (int i = 0; i < 100000; ++i)
        xs.push_back (rng ());
      for (hashval_t x : xs)
        {
          // The first remainder gives the starting slot, the second the probe step. FAIL leaves
          // the test at the first mismatch, and the plain condition avoids an assertion for each
          // of some hundred thousand inputs a row.
          if (htab_mod_1 (x, k) != x % p || htab_mod_m2_1 (x, k) != x % (p - 2))
            FAIL () << "x = " << x;
        }
    }
  EXPECT_EQ (prime_tab[0].inv, 613566757u);
  EXPECT_EQ (prime_tab[1].inv, 991146300u);
  EXPECT_EQ (prime_tab[29].prime, 4294967291u);
}

TEST (hashtab, creation_sizes)
{
  // A request is rounded up to the next prime size, so 13 stays 13 while 14 becomes 31.
  struct
  {
    size_t request, slots;
  } rows[] = { { 0, 7 }, { 7, 7 }, { 8, 13 }, { 13, 13 }, { 14, 31 },
               { 100, 127 }, { 256, 509 } };
  for (auto &row : rows)
    {
      SCOPED_TRACE (row.request);
      htab_t table = make_table (row.request);
      EXPECT_EQ (htab_slot_count (table), row.slots);
      EXPECT_EQ (htab_elements (table), 0u);
      EXPECT_EQ (htab_collision_rate (table), 0.0);
      htab_delete (table);
    }
}

TEST (hashtab, too_large_size_aborts_with_message)
{
  EXPECT_DEATH (make_table (4294967292ul),
                "^Cannot find prime bigger than 4294967292\n");
}

TEST (hashtab, grows_at_three_quarters)
{
  // 7 slots: the insert that finds 6 occupied grows to 13; 13 slots grow
  // to 31 at 10 occupied.
  htab_t table = make_table (0);
  // The sixth insertion finds 5 occupied, and 5 * 4 = 20 is below 7 * 3 = 21; at 6 occupied, 24
  // passes 21 and the next INSERT search grows the table.
  for (uintptr_t i = 0; i < 6; ++i)
    insert (table, i);
  EXPECT_EQ (htab_slot_count (table), 7u);
  // Even finding a present key grows first.
  insert (table, 0);
  EXPECT_EQ (htab_slot_count (table), 13u);
  // The size changed but the count did not, because the load is checked before the search finds
  // out that the key is present.
  EXPECT_EQ (htab_elements (table), 6u);
  for (uintptr_t i = 6; i < 10; ++i)
    insert (table, i);
  EXPECT_EQ (htab_slot_count (table), 13u);
  insert (table, 10);
  EXPECT_EQ (htab_slot_count (table), 31u);
  EXPECT_EQ (htab_elements (table), 11u);
  for (uintptr_t i = 0; i <= 10; ++i)
    EXPECT_EQ (htab_lookup (table, elt (i)), elt (i));
  htab_delete (table);
}

TEST (hashtab, insert_shrinks_sparse_table)
{
  htab_t table = make_table (100);
  for (uintptr_t i = 0; i < 96; ++i)
    insert (table, i);
  ASSERT_EQ (htab_slot_count (table), 127u);
  for (uintptr_t i = 10; i < 96; ++i)
    htab_remove (table, elt (i));
  EXPECT_EQ (table->occupied, 96u);
  EXPECT_EQ (table->deleted, 86u);
  // The 96 occupied slots, 86 of them deleted, trigger the rebuild, since 96 * 4 = 384 passes 127
  // * 3 = 381, but the new size follows the 10 live elements.
  insert (table, 200);
  EXPECT_EQ (htab_slot_count (table), 31u);
  EXPECT_EQ (table->occupied, 11u);
  EXPECT_EQ (table->deleted, 0u);
  htab_delete (table);
}

TEST (hashtab, rehash_at_same_size_purges_deleted)
{
  htab_t table = make_table (31);
  for (uintptr_t i = 0; i < 24; ++i)
    insert (table, i);
  for (uintptr_t i = 4; i < 24; ++i)
    htab_remove (table, elt (i));
  // 24 occupied slots reach the limit of 31 slots, yet only 4 are live, so the table is rebuilt at
  // its size and ends with 4 + 1 occupied.
  insert (table, 100);
  EXPECT_EQ (htab_slot_count (table), 31u);
  EXPECT_EQ (table->occupied, 5u);
  EXPECT_EQ (table->deleted, 0u);
  htab_delete (table);
}

TEST (hashtab, deleted_slots_are_probed_past_and_reused)
{
  htab_t table = make_table (31, same_hash);
  insert (table, 1);
  insert (table, 2);
  insert (table, 3);
  void **first = htab_find_slot (table, elt (1), NO_INSERT);
  ASSERT_NE (first, nullptr);
  htab_remove (table, elt (1));
  EXPECT_EQ (*first, HTAB_DELETED_ENTRY);
  // A find goes on past the marker.
  EXPECT_EQ (htab_lookup (table, elt (3)), elt (3));
  // Key 1 is gone, so the search runs past the marker and slots 11 and 17 and ends at the empty
  // slot 23.
  EXPECT_EQ (htab_lookup (table, elt (1)), nullptr);
  EXPECT_EQ (htab_find_slot (table, elt (1), NO_INSERT), nullptr);
  // An insert of a new key crossing the marker takes its place.
  size_t occupied = table->occupied;
  // The insert first searches the path to its end, so that an equal key further on is not missed,
  // and then returns to the marker in slot 5, reset to empty for the caller to fill.
  void **slot = htab_find_slot (table, elt (4), INSERT);
  EXPECT_EQ (slot, first);
  EXPECT_EQ (*slot, nullptr);
  *slot = elt (4);
  EXPECT_EQ (table->occupied, occupied);
  EXPECT_EQ (table->deleted, 0u);
  EXPECT_EQ (htab_elements (table), 3u);
  // An equal key returns the stored slot and changes no count.
  void **again = htab_find_slot (table, elt (3), INSERT);
  EXPECT_EQ (*again, elt (3));
  EXPECT_EQ (table->occupied, occupied);
  // Removing an absent key does nothing.
  htab_remove (table, elt (99));
  EXPECT_EQ (htab_elements (table), 3u);
  htab_delete (table);
}

TEST (hashtab, lookup_counts_searches_and_collisions)
{
  htab_t table = make_table (31, same_hash);
  EXPECT_EQ (htab_lookup (table, elt (1)), nullptr);
  EXPECT_EQ (table->search_count, 1u);
  EXPECT_EQ (table->collision_count, 0u);
  insert (table, 1);
  insert (table, 2);
  insert (table, 3);
  // Searches: 1 + 3; collisions of the inserts: 0 + 1 + 2.
  EXPECT_EQ (table->search_count, 4u);
  EXPECT_EQ (table->collision_count, 3u);
  EXPECT_EQ (htab_lookup (table, elt (3)), elt (3));
  // The last lookup adds one search and two collisions, passing slots 5 and 11 before it hits 17:
  // 4 + 1 and 3 + 2.
  EXPECT_DOUBLE_EQ (htab_collision_rate (table), 5.0 / 5.0);
  // The first probe is the hash modulo the size, the step 1 + hash mod (size - 2).
  EXPECT_EQ (table->slots[5], elt (1));
  EXPECT_EQ (table->slots[5 + 6], elt (2));
  EXPECT_EQ (table->slots[5 + 12], elt (3));
  htab_delete (table);
}

namespace {

struct walk
{
  std::vector<void *> seen;
  size_t stop_after = ~size_t{0};
  htab_t clear_in = nullptr;
};

int
walk_cb (void **slot, void *info)
{
  walk *w = static_cast<walk *> (info);
  // The element is recorded before the slot is cleared, because clearing overwrites it with the
  // deleted marker.
  w->seen.push_back (*slot);
  if (w->clear_in)
    htab_clear_slot (w->clear_in, slot);
  // A zero return stops the traversal, so stop_after = 1 ends it after one element.
  return w->seen.size () < w->stop_after;
}

} // namespace

TEST (hashtab, traversal_order_and_early_stop)
{
  htab_t table = make_table (31);
  for (uintptr_t i = 0; i < 12; ++i)
    insert (table, i);
  htab_remove (table, elt (5));
  walk w;
  htab_traverse_noresize (table, walk_cb, &w);
  std::vector<void *> expected;
  for (size_t i = 0; i < htab_slot_count (table); ++i)
    if (table->slots[i] != HTAB_EMPTY_ENTRY
        && table->slots[i] != HTAB_DELETED_ENTRY)
      expected.push_back (table->slots[i]);
  EXPECT_EQ (w.seen, expected);
  EXPECT_EQ (w.seen.size (), 11u);

  walk one;
  one.stop_after = 1;
  htab_traverse (table, walk_cb, &one);
  EXPECT_EQ (one.seen.size (), 1u);

  // The callback may clear the slot it is given.
  walk clear;
  clear.clear_in = table;
  htab_traverse_noresize (table, walk_cb, &clear);
  EXPECT_EQ (htab_elements (table), 0u);
  htab_delete (table);
}

TEST (hashtab, traverse_shrinks_first)
{
  htab_t table = make_table (100);
  for (uintptr_t i = 0; i < 10; ++i)
    insert (table, i);
  walk w;
  // 10 live elements in 127 slots are sparse enough for this traversal to rebuild the table at 31
  // before visiting; the noresize variant keeps the slots where they are.
  htab_traverse (table, walk_cb, &w);
  EXPECT_EQ (htab_slot_count (table), 31u);
  EXPECT_EQ (w.seen.size (), 10u);

  // 31 slots are never shrunk by traversal.
  htab_t small = make_table (31);
  insert (small, 1);
  htab_traverse (small, walk_cb, &w);
  EXPECT_EQ (htab_slot_count (small), 31u);
  htab_delete (small);
  htab_delete (table);
}

namespace {

// The release callback receives an element and no context, so the log is reached through this
// global; it must point to a live vector while a table using note_release still holds elements.
std::vector<uintptr_t> *released;

void
note_release (void *p)
{
  released->push_back (num (p));
}

} // namespace

TEST (hashtab, make_empty_clears_or_reallocates)
{
  std::vector<uintptr_t> log;
  released = &log;
  htab_t table = htab_create (262139, num_hash, num_eq, note_release);
  ASSERT_EQ (htab_slot_count (table), 262139u);
  insert (table, 7);
  // At 262139 slots the array is cleared and keeps its size; the next size, 524287, is replaced by
  // a small array of 509 below.
  htab_make_empty (table);
  EXPECT_EQ (htab_slot_count (table), 262139u);
  EXPECT_EQ (htab_elements (table), 0u);
  EXPECT_EQ (htab_lookup (table, elt (7)), nullptr);
  EXPECT_EQ (log, std::vector<uintptr_t> ({ 7 }));
  htab_delete (table);

  table = htab_create (262140, num_hash, num_eq, note_release);
  ASSERT_EQ (htab_slot_count (table), 524287u);
  insert (table, 8);
  unsigned searches = table->search_count;
  htab_make_empty (table);
  EXPECT_EQ (htab_slot_count (table), 509u);
  // The index picks the prime for the remainders, so it has to change with the size; the insertion
  // and lookup of 9 depend on the two agreeing.
  EXPECT_EQ (table->prime_index, 6u);
  EXPECT_EQ (table->occupied, 0u);
  EXPECT_EQ (table->search_count, searches);
  insert (table, 9);
  EXPECT_EQ (htab_lookup (table, elt (9)), elt (9));
  htab_delete (table);
  EXPECT_EQ (log, std::vector<uintptr_t> ({ 7, 8, 9 }));
  released = nullptr;
}

namespace {

// A context allocator that keeps every block so that the test can free
// them, and can be told to fail.
struct arena
{
  std::vector<void *> blocks;
  // Number of the call that fails, counted from 0; -1 matches no call.
  int fail_at = -1;
  int calls = 0;
  int frees = 0;
};

void *
arena_alloc (void *ctx, size_t count, size_t size)
{
  arena *a = static_cast<arena *> (ctx);
  // A failing call is counted too, so a set fail_at hits once and later calls succeed.
  if (a->calls++ == a->fail_at)
    return nullptr;
  void *p = calloc (count, size);
  a->blocks.push_back (p);
  return p;
}

void
arena_free (void *ctx, void *p)
{
  arena *a = static_cast<arena *> (ctx);
  a->frees++;
  // A returned block is nulled in the list, so the test can see at the end which blocks did not
  // come back.
  for (auto &b : a->blocks)
    if (b == p)
      {
        free (b);
        b = nullptr;
      }
}

} // namespace

TEST (hashtab, delete_releases_elements_last_slot_first)
{
  std::vector<uintptr_t> log;
  released = &log;
  arena a;
  // No releaser: the record and slots stay with the arena.
  htab_t table = htab_create_with_context (13, num_hash, num_eq, note_release,
                                           &a, arena_alloc, nullptr);
  for (uintptr_t i = 0; i < 5; ++i)
    insert (table, i);
  // The expected order is taken before the deletion, from the last slot down; no element was
  // removed, so a non-null slot holds an element.
  std::vector<uintptr_t> expected;
  for (size_t i = htab_slot_count (table); i-- > 0;)
    if (table->slots[i])
      expected.push_back (num (table->slots[i]));
  htab_delete (table);
  EXPECT_EQ (log, expected);
  EXPECT_EQ (a.frees, 0);
  for (void *p : a.blocks)
    free (p);
  released = nullptr;

  // With a releaser, both blocks go back through it.
  arena b;
  table = htab_create_with_context (13, num_hash, num_eq, nullptr, &b,
                                    arena_alloc, arena_free);
  // Growing past 13 slots adds a further slot array, so the old array must be returned during
  // growth as well as the record and the last array at the end.
  for (uintptr_t i = 0; i < 20; ++i)
    insert (table, i);
  htab_delete (table);
  EXPECT_EQ (b.frees, b.calls);
  for (void *p : b.blocks)
    EXPECT_EQ (p, nullptr);
}

TEST (hashtab, failed_allocations)
{
  // The slot array fails: the record is released and null returned.
  arena a;
  // Call 0 allocates the record and call 1 the slot array.
  a.fail_at = 1;
  EXPECT_EQ (htab_create_with_context (13, num_hash, num_eq, nullptr, &a,
                                       arena_alloc, arena_free),
             nullptr);
  EXPECT_EQ (a.frees, 1);

  // A failed growth returns a null slot and leaves the table usable.
  arena b;
  htab_t table = htab_create_with_context (0, num_hash, num_eq, nullptr, &b,
                                           arena_alloc, arena_free);
  for (uintptr_t i = 0; i < 6; ++i)
    insert (table, i);
  // Six of 7 slots are occupied, so the next INSERT must grow, and its allocation is the next
  // call.
  b.fail_at = b.calls;
  EXPECT_EQ (htab_find_slot (table, elt (6), INSERT), nullptr);
  EXPECT_EQ (htab_slot_count (table), 7u);
  EXPECT_EQ (htab_elements (table), 6u);
  // The counter has passed fail_at, so the same growth succeeds now.
  insert (table, 6);
  EXPECT_EQ (htab_slot_count (table), 13u);
  htab_delete (table);
}

TEST (hashtab, clear_slot_checks_its_slot)
{
  htab_t table = make_table (13);
  insert (table, 1);
  void **slot = htab_find_slot (table, elt (1), NO_INSERT);
  // The content is a real element, so just the address being outside the slot array can be the
  // reason to abort.
  void *outside[1] = { elt (1) };
  EXPECT_DEATH (htab_clear_slot (table, outside), "");
  htab_clear_slot (table, slot);
  EXPECT_EQ (htab_elements (table), 0u);
  EXPECT_DEATH (htab_clear_slot (table, slot), "");
  htab_delete (table);
}

TEST (hashtab, unfilled_insert_slot_is_caught)
{
  htab_t table = make_table (13);
  EXPECT_DEATH (
    {
      htab_find_slot (table, elt (1), INSERT);
      htab_lookup (table, elt (2));
    },
    "");
  EXPECT_DEATH (
    {
      *htab_find_slot (table, elt (1), INSERT) = HTAB_DELETED_ENTRY;
      htab_lookup (table, elt (2));
    },
    "");
  *htab_find_slot (table, elt (1), INSERT) = elt (1);
  EXPECT_EQ (htab_lookup (table, elt (1)), elt (1));
  htab_delete (table);
}

TEST (hashtab, hashes)
{
  EXPECT_EQ (htab_hash_string (""), 0u);
  EXPECT_EQ (htab_hash_string ("a"), 0xfffffff0u);
  EXPECT_EQ (htab_hash_string ("abc"), 0xfffee375u);
  // The byte has to count as 255; read as a signed char it would be -1.
  EXPECT_EQ (htab_hash_string ("\xff"), 0xffu * 1 - 113u);
  EXPECT_TRUE (htab_string_eq ("abc", "abc"));
  EXPECT_FALSE (htab_string_eq ("abc", "abd"));
  int x, y;
  EXPECT_TRUE (htab_pointer_eq (&x, &x));
  EXPECT_FALSE (htab_pointer_eq (&x, &y));
  EXPECT_EQ (htab_default_pointer_hash, htab_pointer_hash);
  EXPECT_EQ (htab_default_pointer_eq, htab_pointer_eq);

  // Values of an independent lookup2 written in python.
  struct
  {
    const char *text;
    size_t length;
    hashval_t initial, hash;
  } rows[] = {
    { "", 0, 0, 0xbd49d10du },
    { "a", 1, 0, 0x29eec818u },
    { "abc", 3, 0, 0x251e4793u },
    { "hello world", 11, 0, 0x1aa919e6u },
    { "abcdefghijkl", 12, 0, 0x0b1b3ea5u },
    { "abcdefghijklmnopqrstuvwxyz0123", 30, 0x12345678u, 0x31de59f2u },
  };
  for (auto &row : rows)
    {
      SCOPED_TRACE (row.text);
      EXPECT_EQ (iterative_hash (row.text, row.length, row.initial), row.hash);
      // Alignment does not matter.
      char buffer[40];
      memcpy (buffer + 1, row.text, row.length);
      EXPECT_EQ (iterative_hash (buffer + 1, row.length, row.initial), row.hash);
    }
  unsigned char bytes[256];
  for (int i = 0; i < 256; ++i)
    bytes[i] = static_cast<unsigned char> (i);
  EXPECT_EQ (iterative_hash (bytes, 256, 7), 0x80a6d6cau);

  EXPECT_EQ (htab_pointer_hash (reinterpret_cast<void *> (0x1000)), 0x3577b9c6u);
  EXPECT_EQ (htab_pointer_hash (reinterpret_cast<void *> (0x7fff12345678)),
             0x0c3d718eu);
  EXPECT_EQ (htab_pointer_hash (reinterpret_cast<void *> (0xffffffff80001234)),
             0x25710e52u);
}

namespace {

struct record
{
  unsigned key;
  unsigned value;
};

hashval_t
record_hash (const void *p)
{
  unsigned key = static_cast<const record *> (p)->key;
  // Hashing the key alone lets a value change in place, and gives the same number as the kh the
  // test computes from its own key.
  return iterative_hash (&key, sizeof key, 0);
}

int
record_eq (const void *stored, const void *key)
{
  // The arguments differ in kind: the table's element is a record, the key a bare unsigned. The
  // key goes second.
  return static_cast<const record *> (stored)->key
         == *static_cast<const unsigned *> (key);
}

size_t live_records;

void
record_free (void *p)
{
  --live_records;
  free (p);
}

int
collect_cb (void **slot, void *info)
{
  auto *out = static_cast<std::unordered_map<unsigned, unsigned> *> (info);
  const record *r = static_cast<const record *> (*slot);
  (*out)[r->key] = r->value;
  return 1;
}

} // namespace

TEST (hashtab, random_operations_match_unordered_map)
{
  std::mt19937 rng (42);
  std::unordered_map<unsigned, unsigned> model;
  htab_t table = htab_create (0, record_hash, record_eq, record_free);
  live_records = 0;
  for (int step = 0; step < 300000; ++step)
    {
      // A shifting key range makes the table grow, shrink and churn.
      unsigned range = step < 150000 ? 5000 : 300;
      unsigned key = rng () % range;
      unsigned kh = iterative_hash (&key, sizeof key, 0);
      switch (rng () % 8)
        {
        case 0:
        case 1:
        case 2:
          {
            unsigned value = rng ();
            void **slot = htab_find_slot_with_hash (table, &key, kh, INSERT);
            if (*slot)
              static_cast<record *> (*slot)->value = value;
            else
              {
                record *r = static_cast<record *> (malloc (sizeof (record)));
                *r = { key, value };
                *slot = r;
                ++live_records;
              }
            model[key] = value;
            break;
          }
        case 3:
        case 4:
          htab_remove_elt_with_hash (table, &key, kh);
          model.erase (key);
          break;
        default:
          {
            void *found = htab_find_with_hash (table, &key, kh);
            auto it = model.find (key);
            if (it == model.end ())
              ASSERT_EQ (found, nullptr) << "step " << step;
            else
              {
                ASSERT_NE (found, nullptr) << "step " << step;
                ASSERT_EQ (static_cast<record *> (found)->value, it->second);
              }
          }
        }
      ASSERT_EQ (htab_elements (table), model.size ()) << "step " << step;
      // A record kept after removal, or released twice, makes this count differ from the model's.
      ASSERT_EQ (live_records, model.size ());
      // At least one slot must stay empty, or a search for an absent key would find no end.
      ASSERT_LT (table->occupied, table->slot_count);
      if (step % 20000 == 0)
        {
          std::unordered_map<unsigned, unsigned> seen;
          htab_traverse (table, collect_cb, &seen);
          ASSERT_EQ (seen, model);
        }
    }
  htab_delete (table);
  EXPECT_EQ (live_records, 0u);
}
