// Edit distances in half units, the cut-off table, the choice of the closest
// candidate with its tie rule, and the candidate list with its hint.

#include "spellcheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct distance_case
{
  const char *s;
  const char *t;
  edit_distance_t expected;
};

TEST (spellcheck, edit_distances)
{
  const distance_case cases[] = {
    { "", "", 0 },
    { "", "abc", 6 },
    { "abc", "", 6 },
    { "abc", "abc", 0 },
    { "ab", "ba", 2 },          // one transposition
    { "Wall", "wall", 1 },      // case only
    { "WALL", "wall", 4 },
    { "Wall", "vall", 2 },      // a real substitution
    { "kitten", "sitting", 6 },
    { "adress", "address", 2 },
    { "colr", "color", 2 },
    // Restricted: a transposed pair is not edited again, so "ca" to "abc"
    // takes three edits, not two.
    { "ca", "abc", 6 },
    { "abcd", "acbd", 2 },
    { "fdiagnostics-colr=always", "fdiagnostics-color=always", 2 },
  };
  for (const distance_case &c : cases)
    {
      SCOPED_TRACE (std::string (c.s) + " / " + c.t);
      EXPECT_EQ (get_edit_distance (c.s, c.t), c.expected);
      EXPECT_EQ (get_edit_distance (c.t, c.s), c.expected);
      EXPECT_EQ (get_edit_distance (c.s, static_cast<int> (strlen (c.s)), c.t,
                                    static_cast<int> (strlen (c.t))),
                 c.expected);
    }
}

TEST (spellcheck, lengths_bound_the_compared_bytes)
{
  // Only the given lengths count, not the terminating zero.
  EXPECT_EQ (get_edit_distance ("abcXYZ", 3, "abc", 3), 0u);
  EXPECT_EQ (get_edit_distance ("abc", 3, "abd---", 3), 2u);
}

TEST (spellcheck, cutoffs)
{
  const struct
  {
    size_t goal, candidate;
    edit_distance_t expected;
  } cases[] = {
    { 0, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 }, { 1, 2, 2 },  { 2, 1, 2 },
    { 2, 2, 2 }, { 3, 3, 2 }, { 5, 5, 2 }, { 5, 6, 4 },  { 6, 6, 4 },
    { 9, 9, 6 }, { 4, 8, 6 }, { 8, 4, 6 }, { 1, 3, 3 },  { 3, 10, 8 },
    { 24, 25, 16 },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (std::to_string (c.goal) + "," + std::to_string (c.candidate));
      EXPECT_EQ (get_edit_distance_cutoff (c.goal, c.candidate), c.expected);
    }
}

// Runs find_closest_string over a list of candidates.
const char *
closest (const char *target, std::initializer_list<const char *> list)
{
  auto_vec<const char *> candidates;
  for (const char *c : list)
    candidates.safe_push (c);
  const char *best = find_closest_string (target, &candidates);
  return best;
}

std::string
str (const char *s)
{
  return s ? s : "(null)";
}

TEST (spellcheck, closest_string)
{
  const struct
  {
    const char *target;
    std::initializer_list<const char *> candidates;
    const char *expected;
  } cases[] = {
    { "adress", { "thread", "address", "leak" }, "address" },
    { "address", { "thread", "address" }, nullptr },  // already known
    { "zzzzzzzz", { "address", "thread" }, nullptr },  // too far
    { "a", { "b" }, nullptr },             // length 1: cut-off 0
    { "a", { "ab" }, "ab" },               // cut-off 2, one edit
    { "a", { "bc" }, nullptr },
    { "x", { "xyz" }, nullptr },
    // Ties: the first candidate wins ...
    { "wall", { "Wall", "wAll" }, "Wall" },
    { "bar", { "baz", "bat" }, "baz" },
    // ... unless a later one takes an argument and the target does not.
    { "ftrivial-auto-var-init",
      { "Wtrivial-auto-var-init", "ftrivial-auto-var-init=" },
      "ftrivial-auto-var-init=" },
    { "fdiag=", { "fdiagX", "fdiag=" }, nullptr },
    { "fdiag=", { "fdiagX", "fdiab=" }, "fdiagX" },
    { "anything", {}, nullptr },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.target);
      EXPECT_EQ (str (closest (c.target, c.candidates)), str (c.expected));
    }
}

TEST (spellcheck, closest_string_over_owned_texts)
{
  auto_string_vec candidates;
  candidates.safe_push (strdup ("fsanitize=address"));
  candidates.safe_push (strdup ("fsanitize=thread"));
  EXPECT_STREQ (find_closest_string ("fsanitize=adress", &candidates),
                "fsanitize=address");
}

TEST (spellcheck, candidates_list_and_hint)
{
  auto_vec<const char *> candidates;
  candidates.safe_push ("always");
  candidates.safe_push ("auto");
  candidates.safe_push ("never");
  char *list = nullptr;
  const char *hint = candidates_list_and_hint ("alway", list, candidates);
  EXPECT_STREQ (list, "always auto never");
  EXPECT_STREQ (hint, "always");
  free (list);

  auto_vec<const char *> one;
  one.safe_push ("never");
  EXPECT_EQ (candidates_list_and_hint ("qqqqqqqq", list, one), nullptr);
  EXPECT_STREQ (list, "never");
  free (list);
}

TEST (spellcheck_death, empty_candidate_list_is_a_broken_invariant)
{
  auto_vec<const char *> none;
  char *list = nullptr;
  EXPECT_DEATH (candidates_list_and_hint ("x", list, none), "");
}

} // namespace
