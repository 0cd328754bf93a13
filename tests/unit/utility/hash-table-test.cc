// The template hash table and the map and set on it: prime sizing and its
// failed checks, the growth and rebuild thresholds, deleted-slot reuse,
// the checks of the checking build, and maps against std::unordered_map.

#include "hash-table.h"

#include "hash-map.h"
#include "hash-set.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>

namespace {

// Value 0 marks an empty slot and 1 a deleted one, so keys that are meant to be stored start at 2.
typedef int_hash<unsigned, 0, 1> uint_hash;

// Every key collides.
struct colliding_hash : uint_hash
{
  static hashval_t hash (unsigned) { return 3; }
};

// Equal keys with different hashes: a broken descriptor.
struct inconsistent_hash : uint_hash
{
  static hashval_t hash (unsigned x) { return x; }
  // Keys 5 and 105 are equal here, while their hashes stay 5 and 105.
  static bool equal (unsigned a, unsigned b) { return a % 100 == b % 100; }
};

template<typename Descriptor>
void
insert (hash_table<Descriptor> &table, unsigned key)
{
  // The slot comes back reserved but unfilled; the key has to be stored before the next table
  // operation, which checks it.
  unsigned *slot = table.find_slot_with_hash (key, Descriptor::hash (key), INSERT);
  ASSERT_NE (slot, nullptr);
  *slot = key;
}

} // namespace

TEST (hash_table, higher_prime_index)
{
  // A row names the first index whose prime is at least n: 7 fits prime 7 at index 0, 8 needs 13
  // at index 1, and 65522 just misses the 65521 of index 13.
  struct
  {
    unsigned long n;
    unsigned index;
  } rows[] = { { 0, 0 },  { 7, 0 },          { 8, 1 },
               { 13, 1 }, { 14, 2 },         { 2147483648ul, 29 },
               { 65521, 13 }, { 65522, 14 }, { 4294967291ul, 29 } };
  for (auto &row : rows)
    {
      SCOPED_TRACE (row.n);
      EXPECT_EQ (hash_table_higher_prime_index (row.n), row.index);
    }
  EXPECT_DEATH (hash_table_higher_prime_index (4294967292ul),
                "^internal compiler error: in hash_table_higher_prime_index, "
                "at hash-table\\.cc:99\n");
}

TEST (hash_table, check_error)
{
  EXPECT_DEATH (hashtab_chk_error (),
                "^hash table checking failed: equal operator returns true for a "
                "pair of values with a different hash value\n"
                "internal compiler error: in hashtab_chk_error, at "
                "hash-table\\.cc:137\n");
  // A verifying table reports a descriptor whose equality and hash disagree.
  hash_table<inconsistent_hash> table (13, false, true);
  insert (table, 5);
  insert (table, 6);
  // Key 105 first probes slot 105 mod 13 = 1, which is empty, so the verification has to look
  // beyond the probe path to meet 5 in slot 5.
  EXPECT_DEATH (insert (table, 105), "hash table checking failed");
  hash_table<inconsistent_hash> quiet (13);
  insert (quiet, 5);
  // Without verification the search ends at empty slot 1, and both keys are stored.
  insert (quiet, 105);
  EXPECT_EQ (quiet.elements (), 2u);
}

TEST (hash_table, grows_and_rebuilds)
{
  hash_table<uint_hash> table (13);
  ASSERT_EQ (table.size (), 13u);
  // The tenth insertion finds 9 slots used, and 9 * 4 = 36 is still below 13 * 3 = 39, so filling
  // up to 10 does not grow the table.
  for (unsigned k = 2; k < 12; ++k)
    insert (table, k);
  EXPECT_EQ (table.size (), 13u);
  EXPECT_EQ (table.elements_with_deleted (), 10u);
  // The insertion that finds 10 slots used grows to 31.
  insert (table, 12);
  EXPECT_EQ (table.size (), 31u);
  EXPECT_EQ (table.elements (), 11u);

  // 31 slots, 24 used, 19 deleted: rebuilt at 31 with 5 entries.
  hash_table<uint_hash> t31 (31);
  for (unsigned k = 2; k < 26; ++k)
    insert (t31, k);
  for (unsigned k = 2; k < 21; ++k)
    t31.remove_elt_with_hash (k, k);
  EXPECT_EQ (t31.elements_with_deleted (), 24u);
  EXPECT_EQ (t31.elements (), 5u);
  // Deleted slots count as used, so this insertion finds 24, and 24 * 4 = 96 reaches 31 * 3 = 93;
  // the rebuild drops the markers and leaves 5 + 1 in use.
  insert (t31, 100);
  EXPECT_EQ (t31.size (), 31u);
  EXPECT_EQ (t31.elements_with_deleted (), 6u);
  EXPECT_EQ (t31.elements (), 6u);
  for (unsigned k = 21; k < 26; ++k)
    EXPECT_EQ (t31.find_with_hash (k, k), k);
  EXPECT_EQ (t31.find_with_hash (2, 2), 0u);

  // A sparse large table shrinks on insertion.
  hash_table<uint_hash> big (100);
  for (unsigned k = 2; k < 98; ++k)
    insert (big, k);
  ASSERT_EQ (big.size (), 127u);
  // This leaves 10 live keys among 96 used slots; the next insertion rebuilds for the live ones,
  // and 31 is the smallest size that holds twice 10.
  for (unsigned k = 12; k < 98; ++k)
    big.remove_elt_with_hash (k, k);
  insert (big, 500);
  EXPECT_EQ (big.size (), 31u);
  EXPECT_EQ (big.elements (), 11u);
}

TEST (hash_table, probing_and_deleted_slots)
{
  hash_table<colliding_hash> table (13);
  // A lookup in an empty table returns its first probe slot, empty.
  unsigned &first = table.find_with_hash (7, 3);
  // The reference stays good for the comparisons below because three keys in 13 slots cause no
  // rebuild.
  EXPECT_EQ (first, 0u);
  EXPECT_EQ (table.searches (), 1u);
  EXPECT_EQ (table.collisions (), 0u);

  insert (table, 7);
  insert (table, 8);
  insert (table, 9);
  // First probe 3 mod 13, step 1 + 3 mod 11.
  EXPECT_EQ (&table.find_with_hash (7, 3), &first);
  EXPECT_EQ (*(&first + 4), 8u);
  EXPECT_EQ (*(&first + 8), 9u);

  table.remove_elt_with_hash (7, 3);
  // The marker in slot 3 must not match key 7, and it must not end the search either, or 9 in slot
  // 11 would be lost.
  EXPECT_EQ (table.find_slot_with_hash (7, 3, NO_INSERT), nullptr);
  EXPECT_EQ (table.find_with_hash (9, 3), 9u);
  // Inserting the removed key again reuses the first deleted slot.
  unsigned *slot = table.find_slot_with_hash (7, 3, INSERT);
  EXPECT_EQ (slot, &first);
  *slot = 7;
  EXPECT_EQ (table.elements (), 3u);
  EXPECT_EQ (table.elements_with_deleted (), 3u);

  // clear_slot and iteration.
  table.clear_slot (table.find_slot_with_hash (8, 3, NO_INSERT));
  unsigned sum = 0;
  for (unsigned k : table)
    sum += k;
  // 7 + 9 = 16; visiting the deleted marker, whose value is 1, would give 17.
  EXPECT_EQ (sum, 16u);
  table.empty ();
  EXPECT_EQ (table.elements_with_deleted (), 0u);
  EXPECT_EQ (table.begin (), table.end ());
}

TEST (hash_table, unfilled_or_marker_keys_are_caught)
{
  hash_table<uint_hash> table (13);
  // The statement runs in a child process, so the slot left pending there does not affect this
  // table or the next check.
  EXPECT_DEATH (
    {
      table.find_slot_with_hash (5, 5, INSERT);
      table.find_with_hash (6, 6);
    },
    "internal compiler error: in check_pending, at hash-table\\.h:");
  EXPECT_DEATH (
    {
      *table.find_slot_with_hash (5, 5, INSERT) = 1;
      table.find_with_hash (6, 6);
    },
    "internal compiler error: in check_pending, at hash-table\\.h:");

  // Markers used as keys are caught at the insertion itself, without waiting for the next
  // operation.
  hash_map<uint_hash, int> map;
  EXPECT_DEATH (map.put (0, 1), "internal compiler error: in insert_slot, at "
                                "hash-map\\.h:");
  EXPECT_DEATH (map.get_or_insert (1), "in insert_slot, at hash-map\\.h:");
  hash_set<uint_hash> set;
  EXPECT_DEATH (set.add (1), "in add, at hash-set\\.h:");
}

TEST (hash_map, operations)
{
  hash_map<nofree_string_hash, int> map;
  EXPECT_EQ (map.table ().size (), 13u);
  EXPECT_FALSE (map.put ("one", 1));
  EXPECT_FALSE (map.put ("two", 2));
  EXPECT_TRUE (map.put ("one", 11));
  // Keys compare by content.
  std::string key = "one";
  ASSERT_NE (map.get (key.c_str ()), nullptr);
  EXPECT_EQ (*map.get (key.c_str ()), 11);
  EXPECT_EQ (map.get ("three"), nullptr);
  bool existed;
  map.get_or_insert ("three", &existed) = 3;
  EXPECT_FALSE (existed);
  EXPECT_EQ (map.get_or_insert ("three", &existed), 3);
  EXPECT_TRUE (existed);
  map.remove ("two");
  EXPECT_EQ (map.get ("two"), nullptr);
  EXPECT_EQ (map.elements (), 2u);
  int sum = 0;
  for (auto &e : map)
    sum += e.m_value;
  // The replaced value 11 and the inserted 3; "two" was removed.
  EXPECT_EQ (sum, 14);

  // A collected map takes its slots from the collector entry points.
  hash_map<uint_hash, const char *> collected (64, true);
  EXPECT_EQ (collected.table ().size (), 127u);
  collected.put (2, "x");
  EXPECT_STREQ (*collected.get (2), "x");

  hash_set<nofree_ptr_hash<int>> set;
  int a, b;
  EXPECT_FALSE (set.add (&a));
  EXPECT_TRUE (set.add (&a));
  EXPECT_TRUE (set.contains (&a));
  EXPECT_FALSE (set.contains (&b));
  set.remove (&a);
  EXPECT_FALSE (set.contains (&a));
  EXPECT_TRUE (set.is_empty ());
}

TEST (hash_map, random_operations_match_unordered_map)
{
  // Values with their own storage: growth must move them, removal and
  // destruction must destroy them (the sanitizer build checks both).
  std::mt19937 rng (3);
  hash_map<uint_hash, std::string> map;
  std::unordered_map<unsigned, std::string> model;
  for (int step = 0; step < 100000; ++step)
    {
      // The narrower second range makes hits on present keys frequent; keys from 202 up are not
      // touched again.
      unsigned range = step < 50000 ? 3000 : 200;
      unsigned key = 2 + rng () % range;
      switch (rng () % 6)
        {
        case 0:
        case 1:
          {
            std::string value (20 + rng () % 20, static_cast<char> ('a' + key % 26));
            // The model is consulted before it is updated, since put reports whether the key was
            // there already.
            ASSERT_EQ (map.put (key, value), model.count (key) != 0);
            model[key] = value;
            break;
          }
        case 2:
          map.remove (key);
          model.erase (key);
          break;
        default:
          {
            std::string *v = map.get (key);
            auto it = model.find (key);
            ASSERT_EQ (v != nullptr, it != model.end ()) << "step " << step;
            if (v)
              ASSERT_EQ (*v, it->second);
          }
        }
      ASSERT_EQ (map.elements (), model.size ());
    }
  size_t seen = 0;
  for (auto &e : map)
    {
      ASSERT_EQ (model.at (e.m_key), e.m_value);
      ++seen;
    }
  // The loop shows that visited entries are right; the count shows that none was skipped.
  EXPECT_EQ (seen, model.size ());
}
