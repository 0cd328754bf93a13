// Edit distance, its cut-off and the choice of the closest candidate.  Three
// rows of the distance matrix are enough for the transposition rule, so a
// distance costs O(m) memory however long the other text is.

#include "spellcheck.h"

#include "diagnostic-core.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"

#include <cstdlib>
#include <cstring>

// The distance between S of M bytes and T of N bytes.
static edit_distance_t edit_distance (const char *s, size_t m, const char *t,
                                      size_t n);

namespace {

const edit_distance_t BASE_COST = 2;
const edit_distance_t CASE_COST = 1;

edit_distance_t
min3 (edit_distance_t a, edit_distance_t b, edit_distance_t c)
{
  edit_distance_t m = a < b ? a : b;
  return m < c ? m : c;
}

bool
ends_with_equals (const char *s, size_t len)
{
  return len > 0 && s[len - 1] == '=';
}

const char *
closest_of (const char *target, const char *const *candidates,
            unsigned int count)
{
  zaf_assert (target);
  size_t goal_len = strlen (target);
  const char *best = nullptr;
  edit_distance_t best_distance = MAX_EDIT_DISTANCE;
  size_t best_len = 0;
  bool target_ends_with_eq = ends_with_equals (target, goal_len);

  for (unsigned int i = 0; i < count; ++i)
    {
      const char *candidate = candidates[i];
      zaf_assert (candidate);
      size_t len = strlen (candidate);
      // A length difference alone already costs this many edits; half
      // units are deliberately not applied, which keeps the filter cheap.
      size_t diff = len > goal_len ? len - goal_len : goal_len - len;
      if (diff >= best_distance
          || diff > get_edit_distance_cutoff (goal_len, len))
        continue;
      edit_distance_t d = edit_distance (target, goal_len, candidate, len);
      bool better = d < best_distance;
      // Prefer an option taking an argument ("-ftrivial-auto-var-init=")
      // over an equally close one without.
      if (d == best_distance && ends_with_equals (candidate, len)
          && !target_ends_with_eq)
        better = true;
      if (better)
        {
          best = candidate;
          best_distance = d;
          best_len = len;
        }
    }

  if (!best)
    return nullptr;
  if (best_distance > get_edit_distance_cutoff (goal_len, best_len))
    return nullptr;
  // The target itself is known: nothing to suggest.
  if (best_distance == 0)
    return nullptr;
  return best;
}

} // namespace

edit_distance_t
get_edit_distance (const char *s, int len_s, const char *t, int len_t)
{
  zaf_assert (len_s >= 0 && len_t >= 0);
  return edit_distance (s, static_cast<size_t> (len_s), t,
                        static_cast<size_t> (len_t));
}

static edit_distance_t
edit_distance (const char *s, size_t m, const char *t, size_t n)
{
  if (m == 0)
    return BASE_COST * static_cast<edit_distance_t> (n);
  if (n == 0)
    return BASE_COST * static_cast<edit_distance_t> (m);

  size_t row_bytes = (m + 1) * sizeof (edit_distance_t);
  auto *two_ago = static_cast<edit_distance_t *> (xmalloc (row_bytes));
  auto *one_ago = static_cast<edit_distance_t *> (xmalloc (row_bytes));
  auto *next = static_cast<edit_distance_t *> (xmalloc (row_bytes));

  for (size_t j = 0; j <= m; ++j)
    one_ago[j] = BASE_COST * static_cast<edit_distance_t> (j);

  for (size_t i = 0; i < n; ++i)
    {
      next[0] = BASE_COST * static_cast<edit_distance_t> (i + 1);
      for (size_t j = 0; j < m; ++j)
        {
          edit_distance_t cost;
          if (s[j] == t[i])
            cost = 0;
          else if (TOLOWER (s[j]) == TOLOWER (t[i]))
            cost = CASE_COST;
          else
            cost = BASE_COST;
          edit_distance_t best = min3 (next[j] + BASE_COST,
                                       one_ago[j + 1] + BASE_COST,
                                       one_ago[j] + cost);
          if (i > 0 && j > 0 && s[j] == t[i - 1] && s[j - 1] == t[i])
            {
              edit_distance_t transposed = two_ago[j - 1] + BASE_COST;
              if (transposed < best)
                best = transposed;
            }
          next[j + 1] = best;
        }
      // Rotate the rows: the old two-ago row becomes the next scratch row.
      edit_distance_t *spare = two_ago;
      two_ago = one_ago;
      one_ago = next;
      next = spare;
    }

  // After the rotation the last computed row is one_ago.
  edit_distance_t result = one_ago[m];
  free (two_ago);
  free (one_ago);
  free (next);
  return result;
}

edit_distance_t
get_edit_distance (const char *s, const char *t)
{
  return edit_distance (s, strlen (s), t, strlen (t));
}

edit_distance_t
get_edit_distance_cutoff (size_t goal_len, size_t candidate_len)
{
  size_t max_len = goal_len > candidate_len ? goal_len : candidate_len;
  size_t min_len = goal_len < candidate_len ? goal_len : candidate_len;
  zaf_assert (max_len >= min_len);
  if (max_len <= 1)
    return 0;
  // Lengths close together: allow about a third of the text to change.
  if (max_len - min_len <= 1)
    {
      size_t third = max_len / 3;
      return BASE_COST * static_cast<edit_distance_t> (third > 1 ? third : 1);
    }
  return static_cast<edit_distance_t> ((BASE_COST * (max_len + 2)) / 3);
}

const char *
find_closest_string (const char *target, const vec<const char *> *candidates)
{
  zaf_assert (candidates);
  return closest_of (target, candidates->address (), candidates->length ());
}

const char *
find_closest_string (const char *target, const vec<char *> *candidates)
{
  zaf_assert (candidates);
  return closest_of (target, candidates->address (), candidates->length ());
}

const char *
candidates_list_and_hint (const char *arg, char *&str,
                          const vec<const char *> &candidates)
{
  zaf_assert (!candidates.is_empty ());
  size_t len = 0;
  for (const char *candidate : candidates)
    len += strlen (candidate) + 1;
  str = static_cast<char *> (xmalloc (len));
  char *p = str;
  for (const char *candidate : candidates)
    {
      size_t arglen = strlen (candidate);
      memcpy (p, candidate, arglen);
      p[arglen] = ' ';
      p += arglen + 1;
    }
  // The last blank becomes the end of the text.
  p[-1] = '\0';
  return find_closest_string (arg, &candidates);
}
