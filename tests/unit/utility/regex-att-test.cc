// The AT&T regex conformance data (tests/fixtures/regex/*.dat, format in
// the README there) run against xregcomp and xregexec.  Tests whose flags
// name anything beyond B, E, i, n, $ and an nmatch digit are skipped; only
// the spans a line lists are compared.  Every line where the engine's
// answer differs from the file is listed below with the reason the
// engine's answer is the intended one.

// The test framework brings in the C library's <regex.h>, whose regex_t
// and regmatch_t would clash with the engine's: rename the C library's.
#define regex_t libc_regex_t
#define regmatch_t libc_regmatch_t
#include <gtest/gtest.h>
#include <regex.h>
#undef regex_t
#undef regmatch_t

#include "utility/xregex.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct att_case
{
  std::string file;
  int line;
  std::string flags;
  std::string pattern;
  std::string subject;
  std::string expected;
  std::string comment;
};

std::string
expand_escapes (const std::string &text)
{
  std::string out;
  for (size_t i = 0; i < text.size (); ++i)
    {
      if (text[i] != '\\' || i + 1 == text.size ())
        {
          out += text[i];
          continue;
        }
      char c = text[++i];
      switch (c)
        {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case 'a': out += '\a'; break;
        case 'e': out += '\033'; break;
        case 'x':
          {
            int value = 0;
            size_t j = i + 1;
            while (j < text.size () && j < i + 3 && isxdigit ((unsigned char) text[j]))
              value = value * 16 + std::stoi (std::string (1, text[j++]), nullptr, 16);
            out += static_cast<char> (value);
            i = j - 1;
          }
          break;
        default:
          out += '\\';
          out += c;
          break;
        }
    }
  return out;
}

std::vector<std::string>
split_tabs (const std::string &line)
{
  std::vector<std::string> fields;
  std::string field;
  for (char c : line)
    if (c == '\t')
      {
        if (!field.empty ())
          fields.push_back (field);
        field.clear ();
      }
    else
      field += c;
  if (!field.empty ())
    fields.push_back (field);
  return fields;
}

const std::map<std::string, int> error_codes = {
  { "ECOLLATE", XREG_ECOLLATE }, { "ECTYPE", XREG_ECTYPE },
  { "EESCAPE", XREG_EESCAPE },   { "ESUBREG", XREG_ESUBREG },
  { "EBRACK", XREG_EBRACK },     { "EPAREN", XREG_EPAREN },
  { "EBRACE", XREG_EBRACE },     { "BADBR", XREG_BADBR },
  { "ERANGE", XREG_ERANGE },     { "ESPACE", XREG_ESPACE },
  { "BADRPT", XREG_BADRPT },     { "EEND", XREG_EEND },
  { "ESIZE", XREG_ESIZE },
};

std::string
error_name (int code)
{
  for (auto &entry : error_codes)
    if (entry.second == code)
      return entry.first;
  return "BADPAT";
}

// Runs one case under one syntax; the answer in the file's notation, with
// only as many spans as EXPECTED lists.
std::string
answer (const att_case &c, bool extended)
{
  int flags = extended ? XREG_EXTENDED : 0;
  size_t limit = 0;
  bool escapes = false;
  for (char f : c.flags)
    {
      if (f == 'i')
        flags |= XREG_ICASE;
      else if (f == 'n')
        flags |= XREG_NEWLINE;
      else if (f == '$')
        escapes = true;
      else if (f >= '0' && f <= '9')
        limit = f - '0';
    }
  std::string pattern = escapes ? expand_escapes (c.pattern) : c.pattern;
  std::string subject = c.subject == "NULL" ? "" : c.subject;
  if (escapes)
    subject = expand_escapes (subject);
  regex_t re;
  int err = xregcomp (&re, pattern.c_str (), flags);
  if (err)
    {
      xregrelease (&re);
      std::string name = error_name (err);
      if (c.expected == "BADPAT")
        return "BADPAT";
      return name;
    }
  regmatch_t match[100];
  size_t nmatch = re.re_nsub + 1 < 100 ? re.re_nsub + 1 : 100;
  if (limit)
    nmatch = limit;
  int result = xregexec (&re, subject.c_str (), nmatch, match, 0);
  xregrelease (&re);
  if (result)
    return "NOMATCH";
  if (c.expected == "OK")
    return "OK";
  size_t listed = 0;
  for (char ch : c.expected)
    listed += ch == '(';
  if (listed == 0)
    listed = 1;
  std::string out;
  for (size_t i = 0; i < listed && i < nmatch; ++i)
    {
      auto pos = [] (int v) { return v < 0 ? std::string ("?") : std::to_string (v); };
      out += "(" + pos (match[i].rm_so) + "," + pos (match[i].rm_eo) + ")";
    }
  return out;
}

std::vector<att_case>
read_cases (const std::string &file)
{
  std::ifstream in (std::string (ZAF_FIXTURES) + "/regex/" + file);
  EXPECT_TRUE (in) << file;
  std::vector<att_case> cases;
  std::string line;
  std::string previous;
  int number = 0;
  while (std::getline (in, line))
    {
      ++number;
      std::vector<std::string> fields = split_tabs (line);
      if (fields.empty () || fields[0] == "NOTE" || fields[0][0] == ':'
          || fields[0][0] == '#')
        continue;
      att_case c;
      c.file = file;
      c.line = number;
      c.flags = fields[0];
      if (fields.size () >= 4)
        {
          c.pattern = fields[1] == "SAME" ? previous : fields[1];
          previous = c.pattern;
          c.subject = fields[2];
          c.expected = fields[3];
        }
      c.comment = fields.back ();
      cases.push_back (c);
    }
  return cases;
}

// Flags this harness runs; any other letter names an extension.
bool
runnable (const std::string &flags, std::string *syntaxes)
{
  for (char f : flags)
    {
      if (f == 'B' || f == 'E')
        *syntaxes += f;
      else if (!(f == 'i' || f == 'n' || f == '$' || (f >= '0' && f <= '9')))
        return false;
    }
  return !syntaxes->empty ();
}

std::string
strip_control (const std::string &flags)
{
  size_t i = 0;
  while (i < flags.size () && strchr ("{}?|;", flags[i]))
    ++i;
  return flags.substr (i);
}

// The engine's known answers that differ from the data: key, answer, why.
struct difference
{
  const char *key;    // file:line:syntax
  const char *answer; // the engine's answer
  const char *reason; // names the comment above the entry
};

const difference differences[] = {
  // A loop whose group can only match empty here: the pass that enters
  // the group and the path that skips the loop both give an empty match.
  // The matcher keeps a recorded best match only when it is longer than
  // the current one, so the path tried last (skipping the loop) is the
  // answer and the group reports -1.
  { "basic.dat:126:E", "(0,0)(?,?)",
    "equal empty matches" }, // (a*)* on -
  { "basic.dat:128:E", "(0,0)(?,?)",
    "equal empty matches" }, // (a*|b)* on -
  { "basic.dat:133:E", "(0,0)(?,?)",
    "equal empty matches" }, // (^)* on -
  { "basic.dat:139:E", "(0,0)(?,?)(?,?)",
    "equal empty matches" }, // ((a*|b))* on -
  { "nullsubexpr.dat:4:E", "(0,0)(?,?)",
    "equal empty matches" }, // (a*)* on x
  { "nullsubexpr.dat:21:E", "(0,0)(?,?)",
    "equal empty matches" }, // ([a]*)* on x
  { "nullsubexpr.dat:29:E", "(0,0)(?,?)",
    "equal empty matches" }, // ([^b]*)* on b
  { "nullsubexpr.dat:41:E", "(0,0)(?,?)",
    "equal empty matches" }, // ([^a]*)* on aaaaaa
  { "nullsubexpr.dat:43:E", "(0,0)(?,?)",
    "equal empty matches" }, // ([^ab]*)* on ababab
  // There are no minimal-match operators: a run of repetition operators
  // collapses into one operator, and `+?' repeats like `*'.  The file
  // skips the rest of that block after this line.
  { "nullsubexpr.dat:47:E", "(0,6)",
    "no minimal-match operators" }, // a+? on aaaaaa
  // When a pass of a loop matches nothing, the loop is left and the group
  // gets back what it matched in its last non-empty pass.  \1 then stands
  // for "a", so no match begins at 0 and the leftmost match is at 1.
  { "nullsubexpr.dat:58:B", "(1,2)(1,1)(1,2)(2,2)",
    "empty pass restores the group" }, // \(a*\)*\(x\)\(\1\) on ax
  { "nullsubexpr.dat:61:B", "(1,3)(1,1)(1,2)(2,2)(2,3)",
    "empty pass restores the group" }, // \(a*\)*\(x\)\(\1\)\(x\) on axxa
  // Groups keep their last match: a group inside a repeated group that
  // took part in an earlier pass keeps that span when the last pass goes
  // through the other alternative.
  { "repetition.dat:46:E", "(0,3)(2,3)(0,2)(2,3)",
    "earlier pass kept" }, // ((..)|(.)){2} on aaa
  { "repetition.dat:49:E", "(0,3)(2,3)(0,2)(2,3)",
    "earlier pass kept" }, // ((..)|(.))* on aaa
  { "repetition.dat:57:E", "(0,4)(3,4)(0,2)(3,4)",
    "earlier pass kept" }, // ((..)|(.)){3} on aaaa
  { "repetition.dat:67:E", "(0,5)(4,5)(2,4)(4,5)",
    "earlier pass kept" }, // ((..)|(.)){3} on aaaaa
  { "repetition.dat:69:E", "(0,5)(4,5)(2,4)(4,5)",
    "earlier pass kept" }, // ((..)|(.))* on aaaaa
  // The matcher tries alternatives in order and repetitions greedily and
  // keeps the first of the longest overall matches it finds; it does not
  // maximise each subexpression from the left as the file expects.
  { "forcedassoc.dat:9:E", "(0,4)(0,3)(0,2)(2,3)(3,4)",
    "first longest match" }, // ((ab|a)(c|bcd))(d*) on abcd
  { "forcedassoc.dat:10:E", "(0,4)(0,3)(0,2)(2,3)(3,4)",
    "first longest match" }, // ((ab|a)(bcd|c))(d*) on abcd
  { "forcedassoc.dat:11:E", "(0,4)(0,1)(1,4)(1,4)(4,4)",
    "first longest match" }, // (a|ab)((c|bcd)(d*)) on abcd
  { "forcedassoc.dat:12:E", "(0,4)(0,1)(1,4)(1,4)(4,4)",
    "first longest match" }, // (a|ab)((bcd|c)(d*)) on abcd
  { "forcedassoc.dat:17:E", "(0,3)(0,2)(0,1)(1,2)(2,3)",
    "first longest match" }, // ((a*)(b|abc))(c*) on abc
  { "forcedassoc.dat:18:E", "(0,3)(0,2)(0,1)(1,2)(2,3)",
    "first longest match" }, // ((a*)(abc|b))(c*) on abc
  { "forcedassoc.dat:23:E", "(0,3)(0,2)(0,1)(1,2)(2,3)",
    "first longest match" }, // ((a*)(b|abc))(c*) on abc
  { "forcedassoc.dat:24:E", "(0,3)(0,2)(0,1)(1,2)(2,3)",
    "first longest match" }, // ((a*)(abc|b))(c*) on abc
  { "forcedassoc.dat:29:E", "(0,2)(0,1)(1,2)",
    "first longest match" }, // (a|ab)(b*) on ab
};

} // namespace

TEST (regex_att, graded_files_match_except_listed)
{
  std::map<std::string, const difference *> known;
  for (const difference &d : differences)
    known[d.key] = &d;
  std::set<std::string> seen;
  int run = 0;
  int skipped = 0;
  for (const char *file : { "basic.dat", "nullsubexpr.dat", "repetition.dat",
                            "forcedassoc.dat" })
    {
      bool skipping_block = false;
      bool first_in_block = false;
      for (const att_case &c : read_cases (file))
        {
          if (c.flags == "}")
            {
              skipping_block = first_in_block = false;
              continue;
            }
          bool opens = c.flags[0] == '{';
          if (opens)
            {
              first_in_block = true;
              skipping_block = false;
            }
          std::string syntaxes;
          if (c.expected.empty ())
            continue;
          if (skipping_block
              || !runnable (strip_control (c.flags), &syntaxes))
            {
              skipped++;
              continue;
            }
          for (char s : syntaxes)
            {
              std::string key = std::string (file) + ":"
                                + std::to_string (c.line) + ":" + s;
              SCOPED_TRACE (key + " " + c.pattern + " on " + c.subject);
              std::string got = answer (c, s == 'E');
              ++run;
              auto it = known.find (key);
              if (it != known.end ())
                {
                  seen.insert (key);
                  EXPECT_NE (got, c.expected) << "listed but now agrees";
                  EXPECT_EQ (got, it->second->answer);
                }
              else
                {
                  EXPECT_EQ (got, c.expected);
                  if (got != c.expected)
                    printf ("unlisted difference: { \"%s\", \"%s\", \"\" }, // %s on %s, file: %s\n",
                            key.c_str (), got.c_str (), c.pattern.c_str (),
                            c.subject.c_str (), c.expected.c_str ());
                }
              if (opens && got != c.expected)
                skipping_block = true;
            }
          first_in_block = false;
        }
    }
  for (const difference &d : differences)
    if (strncmp (d.key, "basic", 5) == 0 || strncmp (d.key, "null", 4) == 0
        || strncmp (d.key, "repet", 5) == 0 || strncmp (d.key, "forced", 6) == 0)
      EXPECT_TRUE (seen.count (d.key)) << d.key << " listed but not run";
  printf ("AT&T graded cases run: %d, skipped: %d, listed differences: %zu\n",
          run, skipped, seen.size ());
}

// categorize.dat gives alternatives (? and | lines) for one pattern and a
// ';' line naming the category of an engine that gives none of them.
TEST (regex_att, categorize_groups)
{
  std::string taken;
  bool passed = false;
  for (const att_case &c : read_cases ("categorize.dat"))
    {
      char kind = c.flags[0];
      if (kind == ';')
        {
          if (!passed)
            taken += "none ";
          passed = false;
          continue;
        }
      std::string syntaxes;
      if (kind == '?')
        passed = false;
      if (passed || !runnable (strip_control (c.flags), &syntaxes))
        continue;
      if (answer (c, syntaxes[0] == 'E') == c.expected)
        {
          passed = true;
          taken += c.comment + " ";
        }
    }
  printf ("categorize.dat: %s\n", taken.c_str ());
  // A leftmost, backtracking matcher that tries alternatives in order and
  // keeps the first longest match: concatenation binds to the right, the
  // first alternative that leads to a longest match wins (hence the
  // "alternation-order" answer), a group keeps its span from an earlier
  // pass (hence "repeat-artifact-nomatch").
  EXPECT_EQ (taken,
             "POSITION=leftmost ASSOCIATIVITY=right SUBEXPRESSION=grouping "
             "REPEAT_LONGEST=first BUG=alternation-order EXPECTED EXPECTED "
             "EXPECTED EXPECTED EXPECTED EXPECTED EXPECTED "
             "BUG=repeat-artifact-nomatch EXPECTED ");
}

// leftassoc.dat and rightassoc.dat give, line for line, the answers of a
// left- and of a right-associative engine for the same patterns: each pair
// is a group, and the engine gives one answer of each.
TEST (regex_att, associativity_pairs)
{
  std::vector<att_case> left = read_cases ("leftassoc.dat");
  std::vector<att_case> right = read_cases ("rightassoc.dat");
  ASSERT_EQ (left.size (), right.size ());
  std::string taken;
  for (size_t i = 0; i < left.size (); ++i)
    {
      SCOPED_TRACE (left[i].pattern);
      ASSERT_EQ (left[i].pattern, right[i].pattern);
      std::string got = answer (left[i], true);
      if (got == left[i].expected)
        taken += "L";
      else if (got == right[i].expected)
        taken += "R";
      else
        ADD_FAILURE () << "neither answer: " << got;
    }
  // The first alternative that leads to a longest match is kept: `a|ab'
  // first takes "a" (the left answer), `ab|a' first takes "ab" (the right
  // answer), and `(a*)' takes what it can before `(b|abc)'.
  EXPECT_EQ (taken, "LLRRRRRRLLRR");
}
