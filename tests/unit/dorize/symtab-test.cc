// The identifier hash table: growth, probing past deleted slots, lookups
// without insertion, walks that stop, and the statistics block.

#include "dorize/symtab.h"

#include "../test-support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Owns the identifier nodes that the hash table under test points to, since the table obtains its
// nodes through a callback. Each scenario builds its own table, looks up spellings through a small
// wrapper and then inspects the table's slots and counters directly. As the list is shared, just
// one table may be alive at a time, and it is emptied only after that table is destroyed. Two
// spellings with equal hash and length drive the probing cases, and tests of printed statistics
// run in a forked child to collect its error output.
std::vector<std::unique_ptr<ht_identifier>> nodes;

// Called by the table when it inserts a spelling. Each node is allocated separately, so its
// address holds while the list grows, and the size of the list tells how many nodes were made.
hashnode
make_test_node (ht *)
{
  nodes.push_back (std::make_unique<ht_identifier> ());
  return nodes.back ().get ();
}

struct test_table
{
  explicit test_table (unsigned int order) : table (ht_create (order))
  {
    // Has to be set before the first insertion, which calls it.
    table->make_node = make_test_node;
  }
  ~test_table ()
  {
    // The table goes first, because its slots still point to the nodes that the next line frees.
    ht_destroy (table);
    nodes.clear ();
  }

  // Inserts by default; HT_NO_INSERT only searches. Callers often pass a temporary string and read
  // the node's name later, which works because an insertion keeps its own copy of the bytes.
  hashnode
  lookup (const std::string &s, ht_lookup_option option = HT_ALLOC)
  {
    return ht_lookup (table, reinterpret_cast<const unsigned char *> (s.data ()),
                      static_cast<unsigned int> (s.size ()), option);
  }

  ht *table;
};

// Computes the table's hash with the table's own step and finish functions, so tests can predict
// the slot at which a search starts.
unsigned int
hash_of (const std::string &s)
{
  unsigned int h = 0;
  for (unsigned char c : s)
    h = ht_hash_step (h, c);
  return ht_hash_finish (h, static_cast<unsigned int> (s.size ()));
}

// "Bz" and "C7" hash alike: 66 * 67 + 122 == 67 * 67 + 55.
const char *const twin_a = "Bz";
const char *const twin_b = "C7";

// Selects a node for removal by returning non-zero when its name equals the text passed as the
// walk's last argument.
int
remove_named (cpp_reader *, hashnode node, const void *name)
{
  return strcmp (reinterpret_cast<const char *> (node->name),
                 static_cast<const char *> (name)) == 0;
}

struct scenario
{
  const char *name;
  // ASSERT macros inside a scenario return from its lambda only, so a failed scenario does not
  // keep the later ones from running.
  std::function<void (void)> run;
};

TEST (SymtabTest, EdgeCases)
{
  const scenario scenarios[] = {
    { "8192 slots double when the entry count reaches 6144",
      [] {
        // The order is a power of two: 2^13 = 8192 slots. The limit is three quarters of them,
        // 6144, so 6143 entries still fit and the next one doubles the table.
        test_table t (13);
        EXPECT_EQ (t.table->slot_count, 8192U);
        for (int i = 0; i < 6143; i++)
          t.lookup ("id" + std::to_string (i));
        EXPECT_EQ (t.table->slot_count, 8192U);
        t.lookup ("id6143");
        EXPECT_EQ (t.table->slot_count, 16384U);
        EXPECT_EQ (t.table->entry_count, 6144U);
        // Samples every 97th spelling to show that entries are still found at their new places
        // after the doubling.
        for (int i = 0; i < 6144; i += 97)
          {
            hashnode n = t.lookup ("id" + std::to_string (i), HT_NO_INSERT);
            ASSERT_NE (n, nullptr) << i;
            EXPECT_STREQ (reinterpret_cast<const char *> (n->name),
                          ("id" + std::to_string (i)).c_str ());
          }
      } },
    { "64 slots double on the 48th insertion",
      [] {
        // Three quarters of 64 is 48, so 47 entries leave the size alone.
        test_table t (6);
        std::vector<hashnode> first;
        for (int i = 0; i < 47; i++)
          first.push_back (t.lookup ("n" + std::to_string (i)));
        EXPECT_EQ (t.table->slot_count, 64U);
        t.lookup ("n47");
        EXPECT_EQ (t.table->slot_count, 128U);
        // Nodes keep their addresses across the doubling.
        for (int i = 0; i < 47; i++)
          EXPECT_EQ (t.lookup ("n" + std::to_string (i), HT_NO_INSERT),
                     first[i]);
      } },
    { "the empty spelling hashes to 0 and is kept",
      [] {
        test_table t (6);
        // Zero is a valid hash, so it cannot serve as a sign for an empty slot or a missing entry.
        EXPECT_EQ (hash_of (""), 0U);
        hashnode n = t.lookup ("");
        ASSERT_NE (n, nullptr);
        EXPECT_EQ (n->name_len, 0U);
        EXPECT_EQ (n->name_hash, 0U);
        EXPECT_STREQ (reinterpret_cast<const char *> (n->name), "");
        EXPECT_EQ (t.lookup ("", HT_NO_INSERT), n);
      } },
    { "equal hash and length, different bytes",
      [] {
        test_table t (6);
        ASSERT_EQ (hash_of (twin_a), hash_of (twin_b));
        hashnode a = t.lookup (twin_a);
        hashnode b = t.lookup (twin_b);
        EXPECT_NE (a, b);
        EXPECT_EQ (t.lookup (twin_a, HT_NO_INSERT), a);
        EXPECT_EQ (t.lookup (twin_b, HT_NO_INSERT), b);
        EXPECT_EQ (t.table->entry_count, 2U);
        // The second spelling starts at the slot the first one occupies and has to probe on, which
        // counts as a collision.
        EXPECT_GT (t.table->collision_count, 0U);
      } },
    { "the lexer's hash finds the node of the whole-spelling hash",
      [] {
        test_table t (6);
        hashnode n = t.lookup ("__VA_ARGS__");
        const unsigned char *s
          = reinterpret_cast<const unsigned char *> ("__VA_ARGS__xyz");
        // The length 11 ends the spelling, not a terminator: the buffer goes on with "xyz", as
        // source text would under a lexer.
        EXPECT_EQ (ht_lookup_with_hash (t.table, s, 11, hash_of ("__VA_ARGS__"),
                                        HT_NO_INSERT),
                   n);
      } },
    { "option 0 of an absent spelling inserts nothing",
      [] {
        test_table t (6);
        t.lookup (twin_a);
        unsigned int searches = t.table->search_count;
        EXPECT_EQ (t.lookup (twin_b, HT_NO_INSERT), nullptr);
        EXPECT_EQ (t.table->search_count, searches + 1);
        // The search meets the slot of the twin, counts one collision, rejects it on its bytes and
        // stops at an empty slot without making a node.
        EXPECT_EQ (t.table->collision_count, 1U);
        EXPECT_EQ (t.table->entry_count, 1U);
        EXPECT_TRUE (nodes.size () == 1);
      } },
    { "a removed node's slot is probed past, then reused",
      [] {
        test_table t (6);
        hashnode a = t.lookup (twin_a);
        hashnode b = t.lookup (twin_b);
        // The table has 64 slots, so the mask 63 yields the slot where the search for either twin
        // begins.
        unsigned int first_slot = hash_of (twin_a) & 63;
        ASSERT_EQ (t.table->slots[first_slot], a);
        ht_remove_if (t.table, remove_named, twin_a);
        EXPECT_EQ (t.table->slots[first_slot], ht_deleted_slot ());
        // Removal leaves a marker in the slot and does not lower the count. An empty slot instead
        // of the marker would end the search for the twin too early.
        EXPECT_EQ (t.table->entry_count, 2U);
        // Its twin lies beyond the deleted slot on the same probe path.
        EXPECT_EQ (t.lookup (twin_b, HT_NO_INSERT), b);
        EXPECT_EQ (t.lookup (twin_a, HT_NO_INSERT), nullptr);
        // The search passes the marker and the twin before it knows the spelling is absent, then
        // goes back to the marker's slot. The count rises to 3 although two entries are live.
        hashnode again = t.lookup (twin_a);
        EXPECT_NE (again, nullptr);
        EXPECT_EQ (t.table->slots[first_slot], again);
        EXPECT_EQ (t.table->entry_count, 3U);
      } },
    { "a walk stops when its callback returns 0",
      [] {
        test_table t (6);
        for (const char *s : { "a", "b", "c", "d" })
          t.lookup (s);
        // Static because the callback is a plain function pointer and cannot capture; it is reset
        // since its value would persist into another run.
        static int calls;
        calls = 0;
        ht_forall (
          t.table,
          [] (cpp_reader *, hashnode, const void *) -> int { return ++calls < 2; },
          nullptr);
        EXPECT_EQ (calls, 2);
      } },
  };
  for (const scenario &s : scenarios)
    {
      SCOPED_TRACE (s.name);
      s.run ();
    }
}

// Keeps each block in a static list, so spellings stored through it remain valid until the process
// ends.
void *
counted_alloc (size_t n)
{
  static std::vector<std::unique_ptr<unsigned char[]>> kept;
  kept.push_back (std::make_unique<unsigned char[]> (n));
  return kept.back ().get ();
}

TEST (SymtabTest, StatisticsBlock)
{
  child_outcome o = run_forked_collecting_stderr ([] {
    test_table t (6);
    // Replaces the pool as the source of memory, which is why this report has no overhead figure.
    t.table->alloc_object = counted_alloc;
    for (const char *s : { "a", "bb", "ccc", "bb" })
      t.lookup (s);
    ht_print_statistics (t.table);
  });
  EXPECT_EQ (o.status, 0);
  // Four lookups made three entries, so insertions per search are 3 / 4 = 0.75. The lengths 1 + 2
  // + 3 sum to 6, with a mean of 2 and a variance of 14 / 3 - 4, about 0.67; its root is
  // approximated as 0.83. The table size of 512 is 64 slots of 8-byte pointers.
  EXPECT_EQ (o.err,
             "\nString pool\n"
             "entries:                        3\n"
             "identifiers:                    3 (100.00%)\n"
             "slots:                          64\n"
             "deleted:                        0\n"
             "QHX bytes:                      6 \n"
             "table size:                     512 \n"
             "coll/search:                    0.0000\n"
             "ins/search:                     0.7500\n"
             "avg. entry:                     2.00 bytes (+/- 0.83)\n"
             "longest entry:                  3\n");

  // The pool's line counts the pool's own chunks as overhead.
  o = run_forked_collecting_stderr ([] {
    test_table t (6);
    for (const char *s : { "a", "bb", "ccc" })
      t.lookup (s);
    ht_remove_if (t.table, remove_named, "a");
    ht_print_statistics (t.table);
  });
  // The removed entry still counts among the three, so two live identifiers are 66.67%, and their
  // bytes are 2 + 3 = 5. The overhead value is left out of the comparison because it depends on
  // the pool's chunk size.
  EXPECT_NE (o.err.find ("identifiers:                    2 (66.67%)\n"
                         "slots:                          64\n"
                         "deleted:                        1\n"
                         "obstack bytes:                  5  ("),
             std::string::npos)
    << o.err;
  EXPECT_NE (o.err.find (" overhead)\ntable size:"), std::string::npos);
}

TEST (SymtabTest, NegativeVarianceIsAnInternalError)
{
  // A restored slot array whose entry count is too small gives a mean
  // whose square exceeds the mean square.
  child_outcome o = run_forked_collecting_stderr ([] {
    test_table t (6);
    for (const char *s : { "aaaa", "bbbb", "cccc" })
      t.lookup (s);
    hashnode *slots = static_cast<hashnode *> (calloc (64, sizeof (hashnode)));
    memcpy (slots, t.table->slots, 64 * sizeof (hashnode));
    // Declares one entry for an array that holds three. The total length 12 is then divided by 1,
    // so the squared mean is 144 against a mean square of 48, and the variance becomes -96.
    ht_install_slots (t.table, slots, 64, 1, true);
    ht_print_statistics (t.table);
  });
  EXPECT_NE (o.err.find ("internal compiler error: in approx_sqrt, at "
                         "dorize/symtab.cc:"),
             std::string::npos)
    << o.err;
  EXPECT_LT (o.status, 0);
}

} // namespace
