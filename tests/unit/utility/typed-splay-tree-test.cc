// The splay tree against a std::map through a long scrambled sequence of
// insertions and queries, the deleters of replaced values and of the whole
// tree, and a tree as deep as it is large.

#include "typed-splay-tree.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

int
compare_ints (int a, int b)
{
  return a < b ? -1 : a > b;
}

// Both counters are shared by the tests below, so each test that uses them resets them before it
// builds its tree.
int deleted_values;
int deleted_keys;

void
count_value (int *)
{
  deleted_values++;
}

void
count_key (int)
{
  deleted_keys++;
}

int
collect (int key, int *value, void *data)
{
  static_cast<std::vector<std::pair<int, int>> *> (data)->push_back (
    { key, *value });
  return 0;
}

} // namespace

TEST (typed_splay_tree, agrees_with_a_map)
{
  // No deleters are passed: the keys are plain ints and the values point into a vector that
  // outlives the tree's use.
  typed_splay_tree<int, int *> tree (compare_ints, nullptr, nullptr);
  std::map<int, int *> model;
  std::vector<int> values (1000);
  EXPECT_EQ (tree.min (), nullptr);
  EXPECT_EQ (tree.successor (0), nullptr);
  unsigned x = 12345;
  for (int step = 0; step < 5000; step++)
    {
      // Unsigned arithmetic wraps by definition, so the sequence is the same on every run.
      // Dropping the low 8 bits avoids their short cycles, and the keys fall in -300 to 299, so
      // many insertions replace an existing key.
      x = x * 1103515245 + 12345;
      int key = static_cast<int> ((x >> 8) % 600) - 300;
      int *value = &values[step % values.size ()];
      // Step 0 inserts, so the map is never empty when its first element is dereferenced below.
      if (step % 3 == 0)
        {
          tree.insert (key, value);
          model[key] = value;
        }
      SCOPED_TRACE (key);
      auto found = model.find (key);
      EXPECT_EQ (tree.lookup (key), found == model.end () ? nullptr
                                                          : found->second);
      // upper_bound is strictly greater, so the successor of a key that is present must not be the
      // key itself.
      auto next = model.upper_bound (key);
      EXPECT_EQ (tree.successor (key),
                 next == model.end () ? nullptr : next->second);
      EXPECT_EQ (tree.min (), model.begin ()->second);
    }
  // Until here only addresses were compared. Giving each slot its own index lets the walk show
  // which slot every key ended up with.
  for (size_t i = 0; i < values.size (); i++)
    values[i] = static_cast<int> (i);
  std::vector<std::pair<int, int>> walked, expected;
  EXPECT_EQ (tree.foreach (collect, &walked), 0);
  for (const auto &kv : model)
    expected.push_back ({ kv.first, *kv.second });
  EXPECT_EQ (walked, expected);
}

TEST (typed_splay_tree, deleters)
{
  int a = 1, b = 2, c = 3;
  deleted_keys = deleted_values = 0;
  {
    typed_splay_tree<int, int *> tree (compare_ints, count_key, count_value);
    tree.insert (1, &a);
    tree.insert (2, &b);
    tree.insert (1, &c);
    EXPECT_EQ (deleted_values, 1);
    EXPECT_EQ (tree.lookup (1), &c);
  }
  // One value went when key 1 was replaced and two more with the tree. The keys total two,
  // although there were three insertions.
  EXPECT_EQ (deleted_values, 3);
  EXPECT_EQ (deleted_keys, 2);
}

// Ascending insertions leave a chain; the walk and the deletion must not
// recurse down it.
TEST (typed_splay_tree, a_deep_tree)
{
  const int n = 200000;
  deleted_keys = deleted_values = 0;
  int value = 0;
  {
    typed_splay_tree<int, int *> tree (compare_ints, count_key, count_value);
    for (int i = 0; i < n; i++)
      tree.insert (i, &value);
    std::vector<std::pair<int, int>> walked;
    tree.foreach (collect, &walked);
    ASSERT_EQ (walked.size (), static_cast<size_t> (n));
    EXPECT_EQ (walked.back ().first, n - 1);
    // Key 0 was inserted first, so it sits at the far end of the chain.
    EXPECT_EQ (tree.lookup (0), &value);
    EXPECT_EQ (tree.successor (n - 2), &value);
    EXPECT_EQ (tree.successor (n - 1), nullptr);
  }
  EXPECT_EQ (deleted_keys, n);
  EXPECT_EQ (deleted_values, n);
}
