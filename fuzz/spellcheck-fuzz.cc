// Edit distances between arbitrary byte strings: the input is split at its
// first NUL into two texts.  The distance must be symmetric, 0 exactly for
// equal texts, at least twice the length difference and at most twice the
// longer length; find_closest_string proposes the other text exactly when
// it differs and lies within the cut-off.

#include "spellcheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void
check (bool ok, const char *what)
{
  if (!ok)
    {
      fprintf (stderr, "spellcheck-fuzz: %s\n", what);
      abort ();
    }
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  std::string all (reinterpret_cast<const char *> (data), size);
  size_t nul = all.find ('\0');
  std::string s = all.substr (0, nul);
  std::string t = nul == std::string::npos ? "" : all.substr (nul + 1);
  t = t.substr (0, t.find ('\0'));
  int m = static_cast<int> (s.size ()), n = static_cast<int> (t.size ());

  edit_distance_t d = get_edit_distance (s.c_str (), m, t.c_str (), n);
  check (d == get_edit_distance (t.c_str (), n, s.c_str (), m), "symmetric");
  check ((d == 0) == (s == t), "zero");
  edit_distance_t diff = static_cast<edit_distance_t> (m > n ? m - n : n - m);
  edit_distance_t longer = static_cast<edit_distance_t> (m > n ? m : n);
  check (d >= 2 * diff && d <= 2 * longer, "bounds");

  // A single candidate is proposed exactly when it is close and not equal.
  auto_vec<const char *> candidates;
  candidates.safe_push (t.c_str ());
  const char *best = find_closest_string (s.c_str (), &candidates);
  edit_distance_t cutoff = get_edit_distance_cutoff (s.size (), t.size ());
  check ((best != nullptr) == (d != 0 && diff <= cutoff && d <= cutoff),
         "proposal");
  check (best == nullptr || best == t.c_str (), "candidate");
  return 0;
}
