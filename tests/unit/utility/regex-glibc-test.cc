// The engine against the C library's regcomp and regexec as an oracle:
// generated extended patterns and subjects, compared on match or no match
// and on the span of the whole match; and repetition applied to
// repetition, in a table and generated.  Group spans may differ between
// the two matchers (the AT&T test lists the engine's choices); their rate
// of disagreement is printed, not asserted.

// The test framework brings in the C library's <regex.h>, whose regex_t
// and regmatch_t would clash with the engine's: rename the C library's.
#define regex_t libc_regex_t
#define regmatch_t libc_regmatch_t
#include <gtest/gtest.h>
#include <regex.h>
#undef regex_t
#undef regmatch_t

#include "utility/xregex.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A fixed pseudo-random sequence, so that a failure names a pair that
// the next run sees again.
struct sequence
{
  uint64_t state;
  unsigned
  next (unsigned n)
  {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned> (state >> 33) % n;
  }
};

// Inside groups, pieces always match something: the C library's matcher
// can loop for ever on repeated groups that may match empty.
std::string generate (sequence &s, int depth, bool inside);

std::string
atom (sequence &s, int depth)
{
  static const char *const atoms[] = { "a", "b", "c", ".", "[ab]", "[^a]",
                                       "[[:upper:]]", "A", "\\.", "x" };
  if (depth > 0 && s.next (4) == 0)
    return "(" + generate (s, depth - 1, true) + ")";
  return atoms[s.next (sizeof atoms / sizeof atoms[0])];
}

std::string
piece (sequence &s, int depth, bool inside)
{
  static const char *const ops[] = { "", "", "", "+", "{2}", "{1,3}", "{2,}",
                                     "*", "?", "{0,1}" };
  unsigned choices = sizeof ops / sizeof ops[0] - (inside ? 3 : 0);
  return atom (s, depth) + ops[s.next (choices)];
}

std::string
generate (sequence &s, int depth, bool inside)
{
  std::string out;
  int branches = 1 + (s.next (3) == 0);
  for (int b = 0; b < branches; ++b)
    {
      if (b)
        out += "|";
      if (!inside && s.next (8) == 0)
        out += "^";
      int pieces = 1 + s.next (3);
      for (int i = 0; i < pieces; ++i)
        out += piece (s, depth, inside);
      if (!inside && s.next (8) == 0)
        out += "$";
    }
  return out;
}

// Repetition applied to repetition: operators stacked on atoms and on
// groups, anchors and alternatives.  Patterns are small and hold no empty
// group, as the C library's compiler copies each interval's item and
// takes long over empty ones.
std::string nested (sequence &s, bool inside);

std::string
nested_piece (sequence &s, bool inside)
{
  static const char *const atoms[] = { "a", "b", ".", "[ab]", "ab" };
  static const char *const ops[] = { "*",     "+",     "?",     "{2}",
                                     "{1,2}", "{0,1}", "{2,}",  "{0,2}",
                                     "{1,}",  "{0}",   "{0,}" };
  std::string out = !inside && s.next (3) == 0
                        ? "(" + nested (s, true) + ")"
                        : atoms[s.next (sizeof atoms / sizeof atoms[0])];
  for (unsigned n = s.next (3); n > 0; --n)
    out += ops[s.next (sizeof ops / sizeof ops[0])];
  return out;
}

std::string
nested (sequence &s, bool inside)
{
  std::string out;
  for (unsigned n = 1 + s.next (2); n > 0; --n)
    out += nested_piece (s, inside);
  if (s.next (4) == 0)
    {
      out += "|";
      for (unsigned n = 1 + s.next (2); n > 0; --n)
        out += nested_piece (s, inside);
    }
  return out;
}

// The whole-match span of PATTERN in SUBJECT under both matchers, as
// "(so,eo)" or "nomatch"; for the engine, "gave up" when its search ran
// out of its backtracking budget.
struct both_spans
{
  std::string mine, theirs;
};

both_spans
spans (const char *pattern, const char *subject, bool extended)
{
  both_spans out;
  auto span = [] (int so, int eo) {
    return "(" + std::to_string (so) + "," + std::to_string (eo) + ")";
  };
  regex_t mine;
  libc_regex_t theirs;
  if (xregcomp (&mine, pattern, extended ? XREG_EXTENDED : 0) != 0)
    out.mine = "error";
  else
    {
      regmatch_t m[1];
      int length = static_cast<int> (strlen (subject));
      if (xre_search (&mine, subject, length, 0, length, nullptr) == -2)
        out.mine = "gave up";
      else if (xregexec (&mine, subject, 1, m, 0) == 0)
        out.mine = span (m[0].rm_so, m[0].rm_eo);
      else
        out.mine = "nomatch";
    }
  xregrelease (&mine);
  if (regcomp (&theirs, pattern, extended ? REG_EXTENDED : 0) != 0)
    out.theirs = "error";
  else
    {
      libc_regmatch_t t[1];
      out.theirs = regexec (&theirs, subject, 1, t, 0) == 0
                       ? span (t[0].rm_so, t[0].rm_eo)
                       : "nomatch";
      regfree (&theirs);
    }
  return out;
}

} // namespace

// Cases that once never matched, or matched short: an interval under a
// loop, an optional item under an interval, loops under intervals, and
// loops over groups with optional parts at the program's end.
TEST (regex_glibc, nested_repetition_table)
{
  struct row
  {
    const char *pattern;
    bool extended;
    const char *subject;
  } rows[] = {
    { "a{1,2}+", true, "a" },
    { "a\\{2,5\\}\\+", false, "aa" },
    { "a\\{2,5\\}\\+", false, "baab" },
    { "a?{2}", true, "" },
    { "a?{2}", true, "bbb" },
    { "^\\W?{2,3}", true, "2222" },
    { "a{2}+", true, "aa" },
    { "a{1,2}{2}", true, "aaa" },
    { "a*{2}b", true, "aaab" },
    { "a+{2}", true, "aaa" },
    { "a?{2,}", true, "b" },
    { "a{1,2}*$", true, "aaaaa" },
    { "[0-9]{1,3}+x", true, "12345x" },
    { "a{1,2}{0,1}+b", true, "aaab" },
    { "(a?)?{1,}", true, "cca" },
    { "(a?){0,1}*", true, "c" },
    { "(a?)*{2}", true, "c" },
    { "(a?)*{0,}", true, "cca" },
    // Passes that match nothing: the first one of `+', and one reached
    // again from a point inside it.
    { "a{0}+", true, "ba" },
    { "a{0,1}+", true, "ab" },
    { "(..?.)+", true, "caca" },
    { "a(..?.){1}+", true, "acaca" },
    { "(a|ab){1,2}+c", true, "aababc" },
    { "\\(ab\\?\\)\\{1,2\\}\\+c", false, "ababac" },
    // Group 3 ends after a list whose last bitmap byte and the next
    // instruction read like its start.
    { "(()?)|(b|[ab].)*", true, "baa" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (std::string (r.pattern) + " on \"" + r.subject + "\"");
      both_spans got = spans (r.pattern, r.subject, r.extended);
      EXPECT_NE (got.theirs, "nomatch");
      EXPECT_EQ (got.mine, got.theirs);
    }
}

TEST (regex_glibc, agrees_on_nested_repetition)
{
  sequence s = { 20250607 };
  int compared = 0;
  int gave_up = 0;
  for (int round = 0; round < 3000; ++round)
    {
      std::string pattern = nested (s, false);
      if (s.next (5) == 0)
        pattern = "^" + pattern;
      if (s.next (5) == 0)
        pattern += "$";
      std::string subject;
      for (unsigned n = s.next (9); n > 0; --n)
        subject += "aabbc"[s.next (5)];
      SCOPED_TRACE ("pattern " + pattern + " subject \"" + subject + "\"");
      both_spans got = spans (pattern.c_str (), subject.c_str (), true);
      if (got.mine == "gave up")
        gave_up++;
      else if (got.mine != "error" && got.theirs != "error")
        {
          compared++;
          EXPECT_EQ (got.mine, got.theirs);
        }
    }
  printf ("compared %d pairs; the engine gave up on %d\n", compared, gave_up);
  EXPECT_GT (compared, 2900);
}

TEST (regex_glibc, agrees_on_whole_matches)
{
  sequence s = { 20261218 };
  int compared = 0;
  int compile_differs = 0;
  int groups_compared = 0;
  int groups_differ = 0;
  for (int round = 0; round < 4000; ++round)
    {
      std::string pattern = generate (s, 2, false);
      int flags = XREG_EXTENDED;
      int libc_flags = REG_EXTENDED;
      switch (s.next (4))
        {
        case 1:
          flags |= XREG_ICASE;
          libc_flags |= REG_ICASE;
          break;
        case 2:
          flags |= XREG_NEWLINE;
          libc_flags |= REG_NEWLINE;
          break;
        default:
          break;
        }
      std::string subject;
      for (unsigned n = s.next (10); n > 0; --n)
        subject += "abcAB\n."[s.next (7)];
      SCOPED_TRACE ("pattern " + pattern + " subject \"" + subject
                    + "\" flags " + std::to_string (flags));

      regex_t mine;
      libc_regex_t theirs;
      int my_err = xregcomp (&mine, pattern.c_str (), flags);
      int their_err = regcomp (&theirs, pattern.c_str (), libc_flags);
      if ((my_err == 0) != (their_err == 0))
        compile_differs++;
      if (my_err == 0 && their_err == 0)
        {
          compared++;
          size_t n = mine.re_nsub + 1 < 10 ? mine.re_nsub + 1 : 10;
          regmatch_t m[10];
          libc_regmatch_t t[10];
          int my_result = xregexec (&mine, subject.c_str (), n, m, 0);
          int their_result = regexec (&theirs, subject.c_str (), n, t, 0);
          EXPECT_EQ (my_result == 0, their_result == 0);
          if (my_result == 0 && their_result == 0)
            {
              EXPECT_EQ (m[0].rm_so, t[0].rm_so);
              EXPECT_EQ (m[0].rm_eo, t[0].rm_eo);
              for (size_t i = 1; i < n; ++i)
                {
                  groups_compared++;
                  if (m[i].rm_so != t[i].rm_so || m[i].rm_eo != t[i].rm_eo)
                    groups_differ++;
                }
            }
        }
      xregrelease (&mine);
      if (their_err == 0)
        regfree (&theirs);
    }
  printf ("compared %d pairs; compile results differ for %d patterns; "
          "group spans differ for %d of %d groups (%.1f%%)\n",
          compared, compile_differs, groups_differ, groups_compared,
          groups_compared ? 100.0 * groups_differ / groups_compared : 0.0);
  EXPECT_GT (compared, 3000);
}
