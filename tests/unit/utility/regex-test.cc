// The regular-expression engine: the programs the compiler emits, its
// errors, the syntax bits, the matcher's registers and limits, the calling
// interfaces and their messages, and patterns meant to hurt.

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
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A record compiled with compile_program under SYNTAX, with a first-byte
// map so that searches use it.
struct compiled
{
  // The destructor releases what this record holds, while the implicit copy would share the same
  // pointers. Tests therefore build each instance in place, as a local or as a temporary used
  // within one expression.
  regex_t re;
  // The result of compile_program, 0 (XREG_OK) on success. The constructor asserts nothing, so
  // error tests can read the code; a test that goes on to match asserts it first where a failed
  // compile would confuse the result.
  int err;

  compiled (const std::string &pattern, unsigned long syntax,
            bool newline_anchors = false)
  {
    // Zeroing comes first: done later it would wipe the map pointer and the anchor flag set below.
    // It also leaves register_mode at 0, the mode in which a search allocates the caller's arrays.
    memset (&re, 0, sizeof re);
    // One entry for each byte value. The contents are left unset, as the zeroed first_bytes_valid
    // says that the map is still to be filled. It comes from malloc because it is given back with
    // free, as one test does by hand.
    re.first_bytes = static_cast<char *> (malloc (256));
    re.newline_anchors = newline_anchors;
    // Data and size are passed apart, so a pattern may contain a NUL byte.
    err = compile_program (pattern.data (), pattern.size (), syntax, &re);
  }
  // Runs after a failed compile as well, which is what lets the error tables build hundreds of bad
  // patterns as temporaries without keeping their maps.
  ~compiled () { xregrelease (&re); }

  // Returns a copy, so the bytes outlive a temporary record: compiled (...).program () can be
  // compared after the record is gone. An empty pattern gives an empty vector.
  std::vector<unsigned char>
  program () const
  {
    return std::vector<unsigned char> (re.program,
                                       re.program + re.program_size);
  }

  // Searches forwards; the start and end of the match in *SO and *EO.
  int
  search (const std::string &subject, int *so = nullptr, int *eo = nullptr)
  {
    // Room for the whole match and 299 groups. The entries start out unset, and just entry 0 is
    // read, after a match.
    int starts[300];
    int ends[300];
    match_registers regs = { 300, starts, ends };
    // With mode 0 the search would allocate arrays of its own and store their addresses in regs.
    // The fixed mode makes it write into the two stack arrays, which must not be resized or freed.
    re.register_mode = regs_fixed;
    // The range equals the length, so the start positions 0 to size are tried, the last one being
    // the empty tail where a pattern like `a*' can still match. The result is the start of the
    // match, -1 for none, or -2 when the failure limit ran out.
    int at = xre_search (&re, subject.data (), subject.size (), 0,
                         subject.size (), &regs);
    // On -1 or -2 the outputs keep the caller's values, so callers preset them. SO alone is tested
    // for null: pass both pointers or neither.
    if (at >= 0 && so)
      {
        *so = starts[0];
        *eo = ends[0];
      }
    return at;
  }
};

// Turns a list of ints into program bytes. Offsets in the expected programs take two bytes, low
// byte first, in two's complement: 0xf7, 0xff is 0xfff7, or -9.
std::vector<unsigned char>
bytes (std::initializer_list<int> list)
{
  return std::vector<unsigned char> (list.begin (), list.end ());
}

// xregcomp then xregexec of the whole subject: "(so,eo)", "nomatch" or
// "error N".
std::string
posix (const char *pattern, const char *subject, int cflags, int eflags = 0)
{
  regex_t re;
  int err = xregcomp (&re, pattern, cflags);
  if (err)
    {
      // The record is released on the error path too, before the code is turned into text.
      xregrelease (&re);
      return "error " + std::to_string (err);
    }
  // The -5 pair is a marker: if a match were reported without a stored span, the text would read
  // "(-5,-5)", which no test expects.
  regmatch_t m[1] = { { -5, -5 } };
  // Any nonzero result becomes "nomatch" below, so this helper does not tell a failed search from
  // one that failed for another reason.
  int r = xregexec (&re, subject, 1, m, eflags);
  xregrelease (&re);
  if (r)
    return "nomatch";
  return "(" + std::to_string (m[0].rm_so) + "," + std::to_string (m[0].rm_eo)
         + ")";
}

} // namespace

// Compares exact bytes, so a change of opcode numbers or instruction layout shows up here first. A
// jump's offset counts from the end of its own three bytes.
TEST (regex_compile, programs)
{
  // The jump 15 at offset 3 ends at 6 and adds 6, giving 12, the end of the program, where the
  // loop is left. The jump 18 at offset 9 ends at 12 and takes off 9, giving 3, so each pass runs
  // the failure jump again.
  EXPECT_EQ (compiled ("ab*", SYN_POSIX_BASIC).program (),
             bytes ({ 2, 1, 'a', 15, 6, 0, 2, 1, 'b', 18, 0xf7, 0xff }));
  // A group's start and end carry its number and then the count of groups inside it, here 0. The
  // back-reference carries the number alone.
  EXPECT_EQ (compiled ("\\(a\\)\\1", SYN_POSIX_BASIC).program (),
             bytes ({ 6, 1, 0, 2, 1, 'a', 7, 1, 0, 8, 1 }));
  // The group is still open, so the 1 is a literal digit.
  EXPECT_EQ (compiled ("\\(a\\1\\)", SYN_POSIX_BASIC).program (),
             bytes ({ 6, 1, 0, 2, 2, 'a', '1', 7, 1, 0 }));
  // Stacked repetition operators fold into one loop: `+' followed by `?' allows zero or more
  // passes, which is `*'. In particular `a+?' is not a shortest-match operator here.
  std::vector<unsigned char> star = compiled ("a*", SYN_POSIX_EXTENDED).program ();
  for (const char *same : { "a**", "a*+", "a+?" })
    {
      SCOPED_TRACE (same);
      EXPECT_EQ (compiled (same, SYN_POSIX_EXTENDED).program (), star);
    }
  // `+' skips the loop entry once; `?' has no jump back.
  EXPECT_EQ (compiled ("a+", SYN_POSIX_EXTENDED).program (),
             bytes ({ 19, 3, 0, 15, 6, 0, 2, 1, 'a', 18, 0xf7, 0xff }));
  // The failure jump ends at 3 and adds 3, reaching 6, just past the literal; with no jump back
  // the item is passed at most once.
  EXPECT_EQ (compiled ("a?", SYN_POSIX_EXTENDED).program (),
             bytes ({ 15, 3, 0, 2, 1, 'a' }));
  // `.*' before a newline loops without giving back.
  EXPECT_EQ (compiled (".*\n", SYN_POSIX_EXTENDED & ~SYN_DOT_MATCHES_NEWLINE)
               .program (),
             bytes ({ 16, 4, 0, 3, 13, 0xfc, 0xff, 2, 1, '\n' }));
  // Intervals: 10 bytes, or 20 when the item may repeat.
  EXPECT_EQ (compiled ("a{2}", SYN_POSIX_EXTENDED).program (),
             bytes ({ 23, 18, 0, 1, 0, 23, 5, 0, 2, 0, 21, 10, 0, 2, 0,
                      2, 1, 'a', 22, 0xf5, 0xff, 1, 0 }));
  // Ten bytes of interval code and three for the literal. The upper bound is 1, so no jump back or
  // second counter is needed, whereas `a{2}' above takes 20 and 3.
  EXPECT_EQ (compiled ("a{0,1}", SYN_POSIX_EXTENDED).program ().size (), 13u);
  // The item of a zero count stays in the program, but the jump 13 ends at 3 and adds 3, landing
  // on the literal `b' at 6.
  EXPECT_EQ (compiled ("a{0}b", SYN_POSIX_EXTENDED).program (),
             bytes ({ 13, 3, 0, 2, 1, 'a', 2, 1, 'b' }));
  // Alternatives: the failure jump at the start, the jump past the
  // alternatives at the end of the first.
  EXPECT_EQ (compiled ("a|b", SYN_POSIX_EXTENDED).program (),
             bytes ({ 15, 6, 0, 2, 1, 'a', 14, 3, 0, 2, 1, 'b' }));
  // The failure jump at 3 leads to the second alternative at 12. The first alternative's closing
  // jump at 9 ends at 12 and adds 3, landing at 15 on the one-byte instruction before the group's
  // end, so both branches meet inside the group.
  EXPECT_EQ (compiled ("(a|b)", SYN_POSIX_EXTENDED).program (),
             bytes ({ 6, 1, 0, 15, 6, 0, 2, 1, 'a', 14, 3, 0, 2, 1, 'b',
                      20, 7, 1, 0 }));
  // Literal runs merge up to 255 bytes.
  std::vector<unsigned char> run = compiled (std::string (300, 'x'),
                                             SYN_POSIX_BASIC).program ();
  // 300 literal bytes and two headers of two bytes each. It is an assertion because the indexes
  // below would run off a shorter vector.
  ASSERT_EQ (run.size (), 304u);
  EXPECT_EQ (run[1], 255);
  // The first run takes 2 header bytes and 255 literals, so the next opcode stands at 257 and its
  // count, 300 - 255 = 45, at 258.
  EXPECT_EQ (run[257], 2);
  EXPECT_EQ (run[258], 45);
  // Bracket lists drop trailing zero bytes of the map.
  EXPECT_EQ (compiled ("[a]", SYN_POSIX_BASIC).program ().size (), 15u);
  // The map still marks the listed byte: \x01 is bit 1 of byte 0, hence the value 2, and the
  // negation lies in the opcode. One map byte is enough here, while `[a]' needs 13, as `a' is 97
  // and falls in byte 12; with two header bytes that makes 15.
  EXPECT_EQ (compiled ("[^\x01]", SYN_POSIX_BASIC).program (),
             bytes ({ 5, 1, 2 }));
  compiled flagged ("x$", SYN_FIRST_MATCH);
  EXPECT_EQ (flagged.program (), bytes ({ 2, 1, 'x', 10, 1 }));
  EXPECT_EQ (compiled ("", SYN_POSIX_BASIC).program ().size (), 0u);
}

// The inner count of a group is a single byte and covers just the groups that have registers,
// numbers 1 to 255, though re_nsub counts all 300.
TEST (regex_compile, nested_group_counts_cover_registered_groups)
{
  std::string pattern;
  for (int i = 0; i < 300; ++i)
    pattern += "(";
  pattern += "a";
  for (int i = 0; i < 300; ++i)
    pattern += ")";
  compiled c (pattern, SYN_POSIX_EXTENDED);
  ASSERT_EQ (c.err, 0);
  EXPECT_EQ (c.re.re_nsub, 300u);
  std::vector<unsigned char> prog = c.program ();
  EXPECT_EQ (prog[0], OP_GROUP_START);
  EXPECT_EQ (prog[1], 1);
  // Group 1 encloses 299 groups, of which 2 to 255 have registers: 254.
  EXPECT_EQ (prog[2], 254);
  // Each group start takes 3 bytes, so the 255th begins at 3 * 254 = 762, with its number at 763
  // and its count at 764. That count is 0 although 45 more groups lie inside, since none of those
  // has a register.
  EXPECT_EQ (prog[3 * 254 + 1], 255);
  EXPECT_EQ (prog[3 * 254 + 2], 0);
  // The last instruction closes group 1 and repeats the count of its start; the two must agree.
  EXPECT_EQ (prog.back (), 254);
  EXPECT_EQ (c.search ("a"), 0);
}

// Each row pins one code, and some codes depend on what follows the mistake: `a{2,1}' at the end
// of the pattern is XREG_EBRACE, while with a `b' behind it the same interval is XREG_BADBR.
TEST (regex_compile, errors)
{
  const unsigned long B = SYN_POSIX_BASIC, E = SYN_POSIX_EXTENDED;
  struct row
  {
    unsigned long syntax;
    const char *pattern;
    // Rows with XREG_OK are near misses of the failing ones: `[]' is unclosed because a leading
    // `]' is a member, and for the same reason `[]a]' is complete.
    int err;
  } rows[] = {
    { E, "*a", XREG_BADRPT },       { E, "a|*", XREG_BADRPT },
    { E, "(*a)", XREG_BADRPT },     { E, "{1}", XREG_BADRPT },
    { B, "\\2", XREG_ESUBREG },     { B, "\\(a\\)\\2", XREG_ESUBREG },
    { E, "a{2,1}b", XREG_BADBR },   { E, "a{,3}b", XREG_BADBR },
    { E, "a{2,1}", XREG_EBRACE },   { E, "a{,3}", XREG_EBRACE },
    { E, "a{1", XREG_EBRACE },      { E, "a{", XREG_EBRACE },
    { E, "a{99999}", XREG_BADBR },  { E, "a{99999}b", XREG_BADBR },
    { E, "a{1,40000}", XREG_BADBR }, { E, "a{x}", XREG_BADBR },
    { B, "a\\{1", XREG_EBRACE },    { B, "a\\{1}", XREG_EBRACE },
    { B, "a\\{1}b", XREG_BADBR },   { E, "[z-a]", XREG_ERANGE },
    { B, "[z-a]", XREG_ERANGE },    { E, "[a-c-e]", XREG_ERANGE },
    { B, "[a-c-e]", XREG_ERANGE },  { E, "[a-", XREG_ERANGE },
    { E, "[[:alpha:]-z]", XREG_ERANGE }, { E, "[", XREG_EBRACK },
    { E, "[a", XREG_EBRACK },       { E, "[]", XREG_EBRACK },
    { E, "[^", XREG_EBRACK },       { E, "[[:alpha", XREG_EBRACK },
    { E, "[[:foo:]]", XREG_ECTYPE }, { E, "[[:", XREG_EEND },
    { E, "[[=", XREG_EEND },        { E, "[[.", XREG_EEND },
    { E, "[[.ab.]]", XREG_ECOLLATE }, { E, "[[==]]", XREG_ECOLLATE },
    { E, "a\\", XREG_EESCAPE },     { B, "\\(a", XREG_EPAREN },
    { E, "(a", XREG_EPAREN },       { E, "((a)", XREG_EPAREN },
    { B, "\\)", XREG_ERPAREN },     { B, "a\\)", XREG_ERPAREN },
    { E, "a)", XREG_OK },           { B, "*a", XREG_OK },
    { E, "[]a]", XREG_OK },         { E, "[a-]", XREG_OK },
    { E, "[[:alpha:]-]", XREG_OK }, { E, "[[.-.]]", XREG_OK },
    { E, "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", XREG_OK },
    { SYN_BACKSLASH_IN_LISTS, "[\\", XREG_EESCAPE },
    { SYN_BAD_INTERVAL_LITERAL | SYN_INTERVALS | SYN_PLAIN_BRACES, "a{1",
      XREG_OK },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.pattern);
      EXPECT_EQ (compiled (r.pattern, r.syntax).err, r.err);
    }
}

TEST (regex_compile, program_size_limits)
{
  // Each `[a]' is a 15-byte instruction: 5000 of them pass 65536 bytes.
  std::string sets;
  for (int i = 0; i < 5000; ++i)
    sets += "[a]";
  // 5000 * 15 is 75000 bytes, so the limit is passed while the program grows, without a jump being
  // involved.
  EXPECT_EQ (compiled (sets, SYN_POSIX_BASIC).err, XREG_ESIZE);
  // 40000 literal bytes fit, but the jump over them does not.
  std::string literal (40000, 'a');
  // The literal splits into 157 runs of at most 255 bytes, so the program takes 40000 + 314 bytes,
  // within the size limit. An alternative or a loop must jump over that distance, and a signed
  // 16-bit offset ends at 32767.
  EXPECT_EQ (compiled (literal, SYN_POSIX_EXTENDED).err, 0);
  EXPECT_EQ (compiled (literal + "|b", SYN_POSIX_EXTENDED).err, XREG_ESIZE);
  EXPECT_EQ (compiled ("(" + literal + ")*", SYN_POSIX_EXTENDED).err,
             XREG_ESIZE);
  // 30000 bytes in 118 runs take 30236, which an offset can still span.
  std::string shorter (30000, 'a');
  compiled fits (shorter + "|b", SYN_POSIX_EXTENDED);
  ASSERT_EQ (fits.err, 0);
  // The match at 2 comes from the second alternative, so the long failure jump must land exactly
  // on it.
  EXPECT_EQ (fits.search ("xxb"), 2);
}

TEST (regex_compile, bracket_lists)
{
  const unsigned long E = SYN_POSIX_EXTENDED;
  struct row
  {
    const char *pattern;
    // Each character of this string, and of the next one, is searched as a subject of its own.
    const char *matches;
    const char *misses;
  } rows[] = {
    { "[]a]", "]a", "b^" },         { "[^]a]", "b^", "]a" },
    { "[a-]", "a-", "b" },          { "[-a]", "a-", "b" },
    { "[a-c]", "abc", "d`" },       { "[[:digit:]x]", "09x", "a" },
    { "[[:alpha:]]", "aZ", "0_" },  { "[[:alnum:]]", "a0", "_" },
    { "[[:blank:]]", " \t", "\n" }, { "[[:cntrl:]]", "\x01\x7f", "a" },
    { "[[:graph:]]", "!a", " " },   { "[[:lower:]]", "az", "A" },
    { "[[:print:]]", " a", "\x01" }, { "[[:punct:]]", "!.", "a " },
    { "[[:space:]]", " \n\v", "a" }, { "[[:upper:]]", "AZ", "a" },
    { "[[:xdigit:]]", "0aF", "g" }, { "[[=a=]b]", "ab", "=" },
    { "[[.-.]a]", "-a", "." },      { "[[.a.]-c]", "abc", "d" },
    { "[[:alpha]", "[:ahlp", "b]" }, { "[[=a]", "[=a", "b" },
    { "[\\]", "\\", "]" },          { "[[:alpha:]-]", "a-", "0" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.pattern);
      // The `$' ties the match to the end of the one-byte subject, so a result of 0 means that the
      // list took the byte; an item matching nothing at 0 would fail.
      compiled c (std::string (r.pattern) + "$", E);
      ASSERT_EQ (c.err, 0);
      for (const char *m = r.matches; *m; ++m)
        EXPECT_EQ (c.search (std::string (1, *m)), 0) << *m;
      for (const char *m = r.misses; *m; ++m)
        EXPECT_EQ (c.search (std::string (1, *m)), -1) << *m;
    }
  // Under SYN_BACKSLASH_IN_LISTS a backslash quotes the next byte.
  compiled quoted ("[\\]x]", SYN_BACKSLASH_IN_LISTS);
  // The backslash makes the first `]' a member instead of the end of the list, and is no member
  // itself.
  EXPECT_EQ (quoted.search ("]"), 0);
  EXPECT_EQ (quoted.search ("\\"), -1);
  // Without SYN_NO_EMPTY_RANGES a reversed range is empty.
  compiled empty ("[z-ab]", 0);
  ASSERT_EQ (empty.err, 0);
  EXPECT_EQ (empty.search ("m"), -1);
  // The reversed range adds no byte and raises no error, but the rest of the list still counts.
  EXPECT_EQ (empty.search ("b"), 0);
  // Ranges of bytes above 0x7f.
  compiled high ("[\x80-\xff]", E);
  // Checks that high bytes are handled as 128 to 255 and not as negative chars: 0xc3 lies in the
  // range and `a' before it does not.
  EXPECT_EQ (high.search ("a\xc3"), 1);
}

TEST (regex_compile, add_range_to_set)
{
  // One bit for each byte value: byte C / 8, bit C % 8.
  unsigned char bitmap[32] = {};
  const char *text = "e";
  const char *cursor = text;
  // The range's first byte is passed by value and its last is read through the cursor, which is
  // moved past it on success. Both ends belong to the range, as the loop below checks.
  EXPECT_EQ (add_range_to_set ('b', &cursor, text + 1, nullptr, 0, bitmap), 0);
  EXPECT_EQ (cursor, text + 1);
  EXPECT_EQ (bitmap['a' / 8] & (1 << ('a' % 8)), 0);
  for (int c = 'b'; c <= 'e'; ++c)
    EXPECT_NE (bitmap[c / 8] & (1 << (c % 8)), 0);
  // The cursor now stands at the end of the text, so there is no last byte to read, and the range
  // is an error even without SYN_NO_EMPTY_RANGES.
  EXPECT_EQ (add_range_to_set ('b', &cursor, text + 1, nullptr, 0, bitmap),
             XREG_ERANGE);
  // Now `b' to `a' is reversed, and the syntax bit turns what would be an empty range into an
  // error.
  cursor = "a";
  EXPECT_EQ (add_range_to_set ('b', &cursor, cursor + 1, nullptr,
                               SYN_NO_EMPTY_RANGES, bitmap),
             XREG_ERANGE);
}

// Searches under each syntax bit the Parts name, and the matcher's
// operations: "(so,eo)" of the whole match or "-1".
TEST (regex_match, syntax_bits_and_operations)
{
  const unsigned long B = SYN_POSIX_BASIC, E = SYN_POSIX_EXTENDED;
  struct row
  {
    unsigned long syntax;
    const char *pattern;
    // The subject decides which backtracking is tested. On "aa", `((..)|(.)){2}' first takes both
    // bytes in one pass, finds nothing for the second, and must come back to take one byte in
    // each. With {3} three passes need three bytes, so the same subject fails.
    const char *subject;
    const char *expected;
  } rows[] = {
    { B, "a*b", "xaab", "(1,4)" },
    { B, "a\\|ab", "abc", "(0,2)" },
    { B, "*a", "x*a", "(1,3)" },
    { B, "a\\+", "caa", "(1,3)" },
    { B, "a+", "aa+", "(1,3)" },
    { B, "a\\?b", "b", "(0,1)" },
    { B, "a|b", "a|b", "(0,3)" },
    { B, "\\(ab\\)*c\\1", "ababcab", "(0,7)" },
    { B, "\\(a\\)*b\\1", "b", "-1" },
    { B, "\\(a\\)\\(\\1\\)*", "aaaa", "(0,4)" },
    { B, "a\\{2,3\\}", "aaaa", "(0,3)" },
    { B, "a^b", "a^b", "(0,3)" },
    { B, "a$b", "a$b", "(0,3)" },
    { B, "\\(^a\\)", "a", "(0,1)" },
    { B, "x\\|^a", "ba", "-1" },
    // Loops whose pass matches nothing are left instead of repeated.
    { B, "\\(\\)\\1*", "", "(0,0)" },
    { B, "\\(a*\\)\\1*b", "aaab", "(0,4)" },
    { B, "\\(\\)\\1\\{2,\\}x", "x", "(0,1)" },
    { E, "a{0}*b", "b", "(0,1)" },
    { E, "(a|ab)(c|bcd)(d*)", "abcd", "(0,4)" },
    { E, "a{2}", "aaa", "(0,2)" },
    { E, "(a|b){2,}c", "abababc", "(0,7)" },
    { E, "((..)|(.)){2}", "aa", "(0,2)" },
    { E, "((..)|(.)){3}", "aa", "-1" },
    { E, "(a*){1,}b", "b", "(0,1)" },
    { E, "(a*)+b", "aab", "(0,3)" },
    { E, "a^b", "a^b", "-1" },
    { E, "a)", "a)", "(0,2)" },
    { E, "\\<ab\\>", "cab ab", "(4,6)" },
    { E, "\\bb", "ab b", "(3,4)" },
    { E, "a\\Bb", "a b ab", "(4,6)" },
    { E, "\\w+", "  _x9 ", "(2,5)" },
    { E, "\\W+", "ab-+c", "(2,4)" },
    { E, "\\`a", "aa", "(0,1)" },
    { E, "a\\'", "aa", "(1,2)" },
    { E, ".", "\n", "(0,1)" },
    { SYN_NO_EXTRA_OPS, "\\w", "w", "(0,1)" },
    { SYN_NO_BACKREFS | SYN_PLAIN_PARENS, "(a)\\1", "a1", "(0,2)" },
    { SYN_LIMITED_OPS | SYN_PLAIN_VBAR, "a|b+", "a|b+", "(0,4)" },
    { SYN_NEWLINE_IS_ALT, "x\ny", "ay", "(1,2)" },
    { SYN_FIRST_MATCH | SYN_PLAIN_VBAR, "a|ab", "ab", "(0,1)" },
    { SYN_OPS_ANYWHERE, "*a", "a", "(0,1)" },
    { SYN_OPS_ANYWHERE | SYN_INTERVALS | SYN_PLAIN_BRACES, "{2}a", "a",
      "(0,1)" },
    { SYN_INTERVALS | SYN_PLAIN_BRACES | SYN_BAD_INTERVAL_LITERAL, "a{1",
      "a{1", "(0,3)" },
    { SYN_INTERVALS | SYN_PLAIN_BRACES | SYN_BAD_INTERVAL_LITERAL, "a{x}",
      "a{x}", "(0,4)" },
    { SYN_ANCHORS_ANYWHERE, "a^", "a", "-1" },
    { SYN_DOT_MATCHES_NEWLINE | SYN_NOT_LIST_EXCLUDES_NEWLINE, "[^a]", "\n",
      "-1" },
    { 0, "[^a]", "\n", "(0,1)" },
    { 0, ".", "\n", "-1" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (std::string (r.pattern) + " on " + r.subject);
      compiled c (r.pattern, r.syntax);
      ASSERT_EQ (c.err, 0);
      // These stay unused when the search fails; the text "-1" then stands, for a result of -2 as
      // well as for -1.
      int so = -1, eo = -1;
      std::string got = "-1";
      if (c.search (r.subject, &so, &eo) >= 0)
        got = "(" + std::to_string (so) + "," + std::to_string (eo) + ")";
      EXPECT_EQ (got, r.expected);
    }
  // A lone close-group without SYN_LONE_RPAREN_LITERAL.
  EXPECT_EQ (compiled (")", SYN_PLAIN_PARENS).err, XREG_ERPAREN);
  // `.' and NUL.
  compiled dot (".", SYN_DOT_NOT_NUL);
  // The length is given as 1 because the subject is a NUL byte, which a C-string length would
  // count as nothing.
  EXPECT_EQ (xre_match_at (&dot.re, "\0", 1, 0, nullptr), -1);
  compiled dot_nul (".", 0);
  EXPECT_EQ (xre_match_at (&dot_nul.re, "\0", 1, 0, nullptr), 1);
}

TEST (regex_match, match_at_and_pieces)
{
  compiled alt ("a\\|ab", SYN_POSIX_BASIC);
  int starts[2], ends[2];
  match_registers regs = { 2, starts, ends };
  alt.re.register_mode = regs_fixed;
  // The first alternative matches one byte, but the longer match of the second wins. The result is
  // the length of the match and not a position.
  EXPECT_EQ (xre_match_at (&alt.re, "abc", 3, 0, &regs), 2);
  EXPECT_EQ (starts[0], 0);
  EXPECT_EQ (ends[0], 2);

  // A back-reference across the boundary of two pieces, and the stop.
  compiled back ("\\(ab\\)\\1", SYN_POSIX_BASIC);
  // The pieces read as "xababz". The group takes 1 to 3 and the back-reference 3 to 5, crossing
  // the boundary at 4, for a length of 4. With the stop at 4, the next row, the reference cannot
  // reach its second byte.
  EXPECT_EQ (xre_match_at_2 (&back.re, "xaba", 4, "bz", 2, 1, nullptr, 6), 4);
  EXPECT_EQ (xre_match_at_2 (&back.re, "xaba", 4, "bz", 2, 1, nullptr, 4), -1);
  EXPECT_EQ (xre_search_2 (&back.re, "xab", 3, "abz", 3, 0, 6, nullptr, 6), 1);
  compiled end ("b$", SYN_POSIX_BASIC);
  // The pieces read as "abbb" and the stop is 3. `$' holds at the stop and not at the end of the
  // data: the `b' at 1 is followed by another before the stop, the one at 2 is not.
  EXPECT_EQ (xre_search_2 (&end.re, "ab", 2, "bb", 2, 0, 4, nullptr, 3), 2);

  // Backwards searches try positions from the start downwards.
  compiled a ("a", SYN_POSIX_BASIC);
  EXPECT_EQ (xre_search (&a.re, "aaxa", 4, 3, -3, nullptr), 3);
  // Position 2 holds `x', so the search steps down to 1 and stops there; the `a' at 0 is not
  // reached.
  EXPECT_EQ (xre_search (&a.re, "aaxa", 4, 2, -2, nullptr), 1);
  EXPECT_EQ (xre_search (&a.re, "xxxx", 4, 3, -3, nullptr), -1);
  // A start outside the subject, beyond its end or below 0, finds nothing, whatever the range.
  EXPECT_EQ (xre_search (&a.re, "aaxa", 4, 5, 1, nullptr), -1);
  EXPECT_EQ (xre_search (&a.re, "aaxa", 4, -1, 1, nullptr), -1);

  // An anchored pattern is only tried at 0 when the range is positive.
  compiled anchored ("^a", SYN_POSIX_BASIC);
  EXPECT_EQ (xre_search (&anchored.re, "aa", 2, 1, 1, nullptr), -1);
  EXPECT_EQ (xre_search (&anchored.re, "aa", 2, 0, 2, nullptr), 0);
  // With newline_anchors set, `^' also holds after a newline, so starts other than 0 have to be
  // tried.
  compiled lines ("^a", SYN_POSIX_BASIC, true);
  EXPECT_EQ (xre_search (&lines.re, "b\na", 3, 1, 2, nullptr), 2);

  // Without a first-byte map the search still works.
  compiled nomap ("b", SYN_POSIX_BASIC);
  // The pointer is cleared after the free, so that the destructor does not release the map a
  // second time.
  free (nomap.re.first_bytes);
  nomap.re.first_bytes = nullptr;
  EXPECT_EQ (nomap.search ("aab"), 2);
}

// Loops of one byte that are run in one go: across two pieces, up to the
// stop, and loops that must keep their points since what follows may
// need a shorter run.
TEST (regex_match, loops_of_one_byte)
{
  struct row
  {
    const char *pattern;
    const char *piece1, *piece2;
    // Position and stop count over both pieces joined. Length is what xre_match_at_2 returns: the
    // bytes matched from position, or -1.
    int position, stop, length;
  };
  // In the first row "1234." is matched from 1 and gives 5; a stop of 4 hides the dot and the same
  // run fails. For `[0-9]+5' on "1255" the loop takes all four digits and must give one back, so
  // it may not drop its points.
  const row rows[] = {
    { "[0-9]+\\.", "x12", "34.", 1, 6, 5 },
    { "[0-9]+\\.", "x12", "34.", 1, 4, -1 },
    { "[0-9]+\\.", "x12", "34.", 2, 6, 4 },
    { "a*b", "aa", "ab", 0, 4, 4 },
    { "[^,]*,", "ab", ",c", 0, 4, 3 },
    { "x.*", "x\n", "", 0, 2, 2 },
    { "[0-9]+5", "12", "55", 0, 4, 4 },
    { "[0-9]*9", "12", "34", 0, 4, -1 },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (std::string (r.pattern) + " " + r.piece1 + "|" + r.piece2);
      compiled re (r.pattern, SYN_POSIX_EXTENDED);
      int len1 = static_cast<int> (strlen (r.piece1));
      int len2 = static_cast<int> (strlen (r.piece2));
      EXPECT_EQ (xre_match_at_2 (&re.re, r.piece1, len1, r.piece2, len2,
                                 r.position, nullptr, r.stop),
                 r.length);
      // Twice, so that what the first run rewrites shows in the second.
      EXPECT_EQ (xre_match_at_2 (&re.re, r.piece1, len1, r.piece2, len2,
                                 r.position, nullptr, r.stop),
                 r.length);
    }
}

// Searches that pass over starts without running the matcher: before a
// literal every match needs (at the subject's end, only before the start,
// beyond the stop, in either piece, absent, through a case map), and
// inside a leading part of literals and loops of one byte (a run of start
// bytes cut by the range, the stop or the pieces).  Each row is searched
// twice: the first search decides the loops.
TEST (regex_match, searches_that_skip_failing_starts)
{
  struct row
  {
    const char *pattern;
    const char *piece1, *piece2;
    // Found is the return value, and so and eo are the registers expected with it; they are not
    // looked at when found is -1. A negative range searches downwards.
    int start, range, stop, found, so, eo;
  };
  // The range includes its last start: on "123 45." a range of 4 reaches the match at 4, and a
  // range of 3 misses it. The starts 0 to 2 lie in a run of digits that ends at a space, so they
  // fail together.
  const row rows[] = {
    { "(a|)c", "", "xc", 0, 2, 2, 1, 1, 2 },
    { "(a|)c", "xa", "c", 0, 3, 3, 1, 1, 3 },
    { "(a|)c", "xc", "", 0, 2, 2, 1, 1, 2 },
    { "(a|)c", "c", "xa", 1, 2, 3, -1, 0, 0 },
    { "(a|)c", "xa", "c", 0, 3, 2, -1, 0, 0 },
    { "(a|)c", "", "xxc", 2, -2, 3, 2, 2, 3 },
    { "(a|)c", "", "xxa", 0, 3, 3, -1, 0, 0 },
    { "(x:)?", "", "abc", 0, 3, 3, 0, 0, 0 },
    { "(warning|error): ", "warn", "ing: error:", 0, 15, 15, 0, 0, 9 },
    { "(warning|error): ", "", "error:error", 0, 11, 11, -1, 0, 0 },
    { "[0-9]+\\.", "", "123 45.", 0, 4, 7, 4, 4, 7 },
    { "[0-9]+\\.", "", "123 45.", 0, 3, 7, -1, 0, 0 },
    { "[0-9]+\\.", "", "123 4.", 0, 1, 6, -1, 0, 0 },
    { "[0-9]+\\.", "", "12345.", 4, -3, 6, 4, 4, 6 },
    { "[0-9]+\\.", "", "12.", 0, 3, 2, -1, 0, 0 },
    { "[0-9]+\\.[0-9]+", "1", "2.3", 0, 4, 4, 0, 0, 4 },
    { "[0-9]+\\.[0-9]+", "12", "3. 4", 0, 6, 6, -1, 0, 0 },
    { "[0-9]*x", "", "12 3x", 0, 5, 5, 3, 3, 5 },
    { "[0-9]*x", "", "12 34", 0, 5, 5, -1, 0, 0 },
    { "a+b+c", "aab", "bc", 0, 5, 5, 0, 0, 5 },
    { "a+b+c", "aab", "ba", 1, 4, 5, -1, 0, 0 },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (std::string (r.pattern) + " " + r.piece1 + "|" + r.piece2
                    + " from " + std::to_string (r.start));
      compiled re (r.pattern, SYN_POSIX_EXTENDED);
      ASSERT_EQ (re.err, 0);
      int len1 = static_cast<int> (strlen (r.piece1));
      int len2 = static_cast<int> (strlen (r.piece2));
      for (int round = 0; round < 2; ++round)
        {
          // The -5 marks an untouched register: after a failed search it must still be there, so
          // skipped starts may not write registers.
          int starts[4] = { -5, -5, -5, -5 };
          int ends[4] = { -5, -5, -5, -5 };
          match_registers regs = { 4, starts, ends };
          re.re.register_mode = regs_fixed;
          EXPECT_EQ (xre_search_2 (&re.re, r.piece1, len1, r.piece2, len2,
                                   r.start, r.range, &regs, r.stop),
                     r.found);
          if (r.found >= 0)
            {
              EXPECT_EQ (starts[0], r.so);
              EXPECT_EQ (ends[0], r.eo);
            }
          else
            EXPECT_EQ (starts[0], -5);
        }
    }
  // The required literal is `C' in the pattern and `c' in the subject, so the scan for it must
  // compare through the case map, or it would wrongly report that no start can match.
  EXPECT_EQ (posix ("(a|)C", "xxc", XREG_EXTENDED | XREG_ICASE), "(2,3)");
  EXPECT_EQ (posix ("(a|)C", "xxb", XREG_EXTENDED | XREG_ICASE), "nomatch");
}

// A skipped start still costs the resumptions its run would have taken,
// so a search that would have run out of them still gives -2.
TEST (regex_match, skipped_starts_count_against_the_budget)
{
  // The limit is a global of the engine, so it is put back before the test ends, or later tests
  // would run under the small one.
  int saved = xre_max_failures;
  // Before the literal: 2^6 ways through the groups at every start.
  xre_max_failures = 14;
  compiled alternatives ("(a|a)(a|a)(a|a)(a|a)(a|a)(a|a)x",
                         SYN_POSIX_EXTENDED);
  EXPECT_EQ (alternatives.search (std::string (1000, 'a')), -2);
  // The same pattern and limit with a short subject: the total over its starts stays within the
  // budget, so the answer is a plain -1.
  EXPECT_EQ (alternatives.search (std::string (20, 'a')), -1);
  // Inside the leading part: 201 loops passed from each of 300 starts.
  std::string loops = "[0-9]+";
  for (int i = 0; i < 100; ++i)
    loops += "a+b+";
  loops += "c";
  std::string subject = std::string (300, '1');
  for (int i = 0; i < 100; ++i)
    subject += "ab";
  xre_max_failures = 0;
  compiled leading (loops, SYN_POSIX_EXTENDED);
  // The first search may rewrite the loops in the program, so a second one checks that the
  // rewritten form is charged the same.
  EXPECT_EQ (leading.search (subject), -2);
  EXPECT_EQ (leading.search (subject), -2);
  xre_max_failures = saved;
  EXPECT_EQ (leading.search (subject), -1);
  // The whole subject is needed from 0: the digits, a hundred pairs for the `a+b+' loops, and the
  // final `c'.
  EXPECT_EQ (leading.search (subject + "c"), 0);
  xre_max_failures = saved;
}

TEST (regex_match, first_byte_map)
{
  compiled c ("a*b", SYN_POSIX_BASIC);
  // Fills the map without a search, so its contents can be read directly. `a*' may take nothing,
  // so `b' can start a match as well as `a'.
  ASSERT_EQ (xre_compile_fastmap (&c.re), 0);
  EXPECT_TRUE (c.re.first_bytes_valid);
  EXPECT_FALSE (c.re.may_match_empty);
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ (c.re.first_bytes[b] != 0, b == 'a' || b == 'b') << b;
  compiled empty ("a*", SYN_POSIX_BASIC);
  ASSERT_EQ (xre_compile_fastmap (&empty.re), 0);
  // If the pattern can match empty, no byte can rule out a start, and the flag is needed besides
  // the map.
  EXPECT_TRUE (empty.re.may_match_empty);
  compiled any ("x\\|.", SYN_POSIX_BASIC & ~SYN_DOT_MATCHES_NEWLINE);
  ASSERT_EQ (xre_compile_fastmap (&any.re), 0);
  // The `.' puts most bytes in the map; the newline is out because the syntax bit was removed, and
  // the tab shows that the others remain.
  EXPECT_FALSE (any.re.first_bytes[int ('\n')]);
  EXPECT_TRUE (any.re.first_bytes[int ('\t')]);
  compiled back ("\\(a*\\)\\1", SYN_POSIX_BASIC);
  ASSERT_EQ (xre_compile_fastmap (&back.re), 0);
  EXPECT_TRUE (back.re.may_match_empty);
  compiled counted ("a\\{0,2\\}b", SYN_POSIX_BASIC);
  ASSERT_EQ (xre_compile_fastmap (&counted.re), 0);
  // The lower bound is 0, so the interval may be skipped and `b' must be in the map too.
  EXPECT_TRUE (counted.re.first_bytes[int ('a')] && counted.re.first_bytes[int ('b')]);
  EXPECT_FALSE (counted.re.first_bytes[int ('c')]);
}

TEST (regex_match, registers)
{
  // Mode 0 allocates max (30, groups + 2) entries and moves to mode 1.
  compiled two ("\\(a\\)\\(b\\)", SYN_POSIX_BASIC);
  match_registers regs = { 0, nullptr, nullptr };
  ASSERT_EQ (xre_search (&two.re, "xab", 3, 0, 3, &regs), 1);
  // Two groups need 4 entries, which is below the minimum of 30.
  EXPECT_EQ (regs.count, 30u);
  EXPECT_EQ (two.re.register_mode, regs_reallocate);
  EXPECT_EQ (regs.starts[0], 1);
  EXPECT_EQ (regs.ends[2], 3);
  // Entries beyond group 2 belong to no group and are set to -1, so a caller can read the whole
  // array.
  for (unsigned i = 3; i < regs.count; ++i)
    EXPECT_EQ (regs.starts[i], -1);
  // The arrays belong to the caller once the search returns; xregrelease on the record is not what
  // frees them.
  free (regs.starts);
  free (regs.ends);

  std::string forty;
  for (int i = 0; i < 40; ++i)
    forty += "\\(a\\)";
  compiled many (forty, SYN_POSIX_BASIC);
  regs = { 0, nullptr, nullptr };
  ASSERT_EQ (xre_search (&many.re, std::string (40, 'a').c_str (), 40, 0, 40,
                         &regs),
             0);
  // 40 groups and 2 make 42, above the minimum. The entry at 41 belongs to no group and reads -1.
  EXPECT_EQ (regs.count, 42u);
  EXPECT_EQ (regs.starts[40], 39);
  EXPECT_EQ (regs.starts[41], -1);
  // Mode 1 grows arrays that are too small.
  regs.count = 3;
  // The record is in mode 1 since the search above. A count of 3 is too small for 40 groups, so
  // the arrays are resized; they must come from malloc for that.
  ASSERT_EQ (xre_search (&many.re, std::string (40, 'a').c_str (), 40, 0, 40,
                         &regs),
             0);
  EXPECT_EQ (regs.count, 42u);
  free (regs.starts);
  free (regs.ends);

  // xre_use_registers.
  int s[4], e[4];
  // Handing over arrays sets the reallocating mode. No search follows, so these stack arrays are
  // never resized.
  xre_use_registers (&two.re, &regs, 4, s, e);
  EXPECT_EQ (two.re.register_mode, regs_reallocate);
  EXPECT_EQ (regs.starts, s);
  // A count of 0 ignores the arrays given, clears the pointers and returns to the mode in which
  // the next search allocates.
  xre_use_registers (&two.re, &regs, 0, s, e);
  EXPECT_EQ (two.re.register_mode, regs_allocate);
  EXPECT_EQ (regs.count, 0u);
  EXPECT_EQ (regs.starts, nullptr);
}

TEST (regex_match, failure_stack_limit)
{
  int saved = xre_max_failures;
  xre_max_failures = 1;
  compiled c ("\\(a\\|b\\)*c", SYN_POSIX_BASIC);
  // Each pass of the loop leaves points to come back to, so a limit of 1 is soon passed. The
  // search below must hand on the -2 and not turn it into "no match".
  EXPECT_EQ (xre_match_at (&c.re, "aaaaaaaaaa", 10, 0, nullptr), -2);
  EXPECT_EQ (xre_search (&c.re, "aaaaaaaaaa", 10, 0, 10, nullptr), -2);
  xre_max_failures = saved;
  EXPECT_EQ (xre_match_at (&c.re, "aaaaaaaaaa", 10, 0, nullptr), -1);
  EXPECT_EQ (xre_match_at (&c.re, "aaaaaaaaac", 10, 0, nullptr), 10);
}

TEST (regex_interface, version_pattern)
{
  regex_t re;
  ASSERT_EQ (xregcomp (&re, "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$",
                       XREG_EXTENDED | XREG_NOSUB),
             0);
  for (const char *good : { "14.2.0", "10", "0", "1.0.0.0" })
    EXPECT_EQ (xregexec (&re, good, 0, nullptr, 0), 0) << good;
  // "014.2" fails because the `0' alternative must be followed by a dot or the end; "1." and
  // "1..2" because a number must follow each dot. XREG_NOSUB allows the null array.
  for (const char *bad : { "014.2", "1..2", "1.", "", ".1", "1.x" })
    EXPECT_EQ (xregexec (&re, bad, 0, nullptr, 0), 1) << bad;
  xregrelease (&re);
  EXPECT_EQ (re.program, nullptr);
  EXPECT_EQ (re.first_bytes, nullptr);
  EXPECT_EQ (re.program_capacity, 0u);
}

TEST (regex_interface, xregcomp_and_xregexec)
{
  // An unmatched closing group has a code of its own, 16 in the message table, but xregcomp
  // reports it as 8, the code of an unmatched opening group.
  EXPECT_EQ (posix ("\\)", "", 0), "error 8");
  EXPECT_EQ (posix ("(a", "", XREG_EXTENDED), "error 8");
  EXPECT_EQ (posix ("a)", "xa)", XREG_EXTENDED), "(1,3)");
  EXPECT_EQ (posix ("ABC", "xabc", XREG_ICASE), "(1,4)");
  EXPECT_EQ (posix ("[a-c]+", "xBCa", XREG_ICASE | XREG_EXTENDED), "(1,4)");
  EXPECT_EQ (posix ("[[:upper:]]", "a", XREG_ICASE), "(0,1)");
  EXPECT_EQ (posix ("\\(a\\)\\1", "aA", XREG_ICASE), "(0,2)");
  EXPECT_EQ (posix ("^b", "a\nb", XREG_NEWLINE), "(2,3)");
  EXPECT_EQ (posix ("a$", "a\nb", XREG_NEWLINE), "(0,1)");
  EXPECT_EQ (posix ("^b", "a\nb", 0), "nomatch");
  EXPECT_EQ (posix ("a.b", "a\nb", XREG_NEWLINE), "nomatch");
  EXPECT_EQ (posix ("a.b", "a\nb", 0), "(0,3)");
  EXPECT_EQ (posix ("a[^x]b", "a\nb", XREG_NEWLINE), "nomatch");
  EXPECT_EQ (posix ("a[^x]b", "a\nb", 0), "(0,3)");
  EXPECT_EQ (posix ("^a", "a", 0, XREG_NOTBOL), "nomatch");
  EXPECT_EQ (posix ("a$", "a", 0, XREG_NOTEOL), "nomatch");
  // XREG_NOTBOL denies `^' just at the start of the subject; after a newline it still holds.
  EXPECT_EQ (posix ("^b", "a\nb", XREG_NEWLINE, XREG_NOTBOL), "(2,3)");

  regex_t re;
  ASSERT_EQ (xregcomp (&re, "(a)", XREG_EXTENDED), 0);
  // One entry more than the pattern has groups: the spare one must come back as -1, not unset.
  regmatch_t m[3];
  ASSERT_EQ (xregexec (&re, "xa", 3, m, 0), 0);
  EXPECT_EQ (m[0].rm_so, 1);
  EXPECT_EQ (m[1].rm_eo, 2);
  EXPECT_EQ (m[2].rm_so, -1);
  EXPECT_EQ (m[2].rm_eo, -1);
  xregrelease (&re);

  // A count no register array can hold fails without touching the array.
  ASSERT_EQ (xregcomp (&re, "a", 0), 0);
  EXPECT_EQ (xregexec (&re, "a", SIZE_MAX / 4, m, 0), 1);
  xregrelease (&re);

  // XREG_NOSUB leaves the array alone.
  ASSERT_EQ (xregcomp (&re, "(a)", XREG_EXTENDED | XREG_NOSUB), 0);
  // The 77 is a marker: the match succeeds with an array and a count given, and it must survive.
  m[0].rm_so = 77;
  ASSERT_EQ (xregexec (&re, "a", 1, m, 0), 0);
  EXPECT_EQ (m[0].rm_so, 77);
  xregrelease (&re);
}

TEST (regex_interface, messages)
{
  // The index is the error code, so the order of the texts is part of what is tested.
  const char *texts[] = {
    "Success",
    "No match",
    "Invalid regular expression",
    "Invalid collation character",
    "Invalid character class name",
    "Trailing backslash",
    "Invalid back reference",
    "Unmatched [ or [^",
    "Unmatched ( or \\(",
    "Unmatched \\{",
    "Invalid content of \\{\\}",
    "Invalid range end",
    "Memory exhausted",
    "Invalid preceding regular expression",
    "Premature end of regular expression",
    "Regular expression too big",
    "Unmatched ) or \\)",
  };
  char buffer[64];
  for (int code = 0; code < 17; ++code)
    {
      SCOPED_TRACE (code);
      // The result is the size needed, with the closing NUL, whether or not the buffer is large
      // enough.
      EXPECT_EQ (xregmessage (code, nullptr, buffer, sizeof buffer),
                 strlen (texts[code]) + 1);
      EXPECT_STREQ (buffer, texts[code]);
    }
  // "Memory exhausted" needs 16 + 1 = 17 bytes. The buffer of 7 gets six characters and a NUL, and
  // the result still tells the full size. A size of 0 writes nothing at all.
  EXPECT_EQ (xregmessage (12, nullptr, buffer, 7), 17u);
  EXPECT_STREQ (buffer, "Memory");
  buffer[0] = 'z';
  EXPECT_EQ (xregmessage (1, nullptr, buffer, 0), 9u);
  EXPECT_EQ (buffer[0], 'z');
  // The codes run from 0 to 16; a code on either side of them ends the process, so each call runs
  // in a child.
  EXPECT_DEATH (xregmessage (17, nullptr, buffer, 0), "");
  EXPECT_DEATH (xregmessage (-1, nullptr, buffer, 0), "");
}

TEST (regex_interface, counted_and_static_families)
{
  // The first calls of a process see the initial state.
  EXPECT_EXIT (
    {
      bool ok = xre_change_syntax (SYN_POSIX_BASIC) == 0
                && strcmp (xre_compile_static (nullptr),
                           "No previous regular expression")
                     == 0;
      exit (ok ? 0 : 1);
    },
    testing::ExitedWithCode (0), "");

  // The syntax is shared state of the interface, kept here so that the last line can restore it.
  unsigned long saved = xre_change_syntax (SYN_POSIX_EXTENDED);
  regex_t re;
  // The record must start out zeroed. It then goes through four compiles, failed ones among them,
  // with a single release at the end.
  memset (&re, 0, sizeof re);
  EXPECT_STREQ (xre_compile_with_syntax ("a{1", 3, &re), "Unmatched \\{");
  EXPECT_STREQ (xre_compile_with_syntax ("(a", 2, &re), "Unmatched ( or \\(");
  EXPECT_STREQ (xre_compile_with_syntax (")", 1, &re), nullptr);
  // Counted: a NUL byte is part of the pattern.
  ASSERT_EQ (xre_compile_with_syntax ("a\0b", 3, &re), nullptr);
  // This interface turns on newline anchors by itself, unlike the compiled helper, where they are
  // off unless asked for.
  EXPECT_TRUE (re.newline_anchors);
  EXPECT_EQ (xre_search (&re, "xa\0b", 4, 0, 4, nullptr), 1);
  xregrelease (&re);

  EXPECT_EQ (xre_compile_static ("b+c"), nullptr);
  EXPECT_EQ (xre_search_static ("abbc"), 1);
  EXPECT_EQ (xre_search_static ("ac"), 0);
  // Null keeps the previous pattern and counts as success once there is one. The next search, on
  // "bc", still uses `b+c'; its result of 1 is a yes and not a position, as the match starts at 0.
  EXPECT_EQ (xre_compile_static (nullptr), nullptr);
  EXPECT_EQ (xre_search_static ("bc"), 1);
  EXPECT_STREQ (xre_compile_static ("[a"), "Unmatched [ or [^");
  EXPECT_EQ (xre_change_syntax (saved), SYN_POSIX_EXTENDED);
}

// Patterns meant to hurt: each ends with an error code or an answer.
TEST (regex_hostile, deep_nesting_and_many_groups)
{
  std::string deep;
  for (int i = 0; i < 20000; ++i)
    deep += "(";
  deep += "a";
  for (int i = 0; i < 20000; ++i)
    deep += ")";
  compiled nested (deep, SYN_POSIX_EXTENDED);
  ASSERT_EQ (nested.err, 0);
  EXPECT_EQ (nested.search ("ba"), 1);
  // The cut keeps the 20000 opening parentheses and the `a', so no group is ever closed.
  EXPECT_EQ (compiled (deep.substr (0, 20001), SYN_POSIX_EXTENDED).err,
             XREG_EPAREN);
  EXPECT_EQ (compiled (deep + "*", SYN_POSIX_EXTENDED).err, 0);

  // 300 groups: those above 255 have no registers and report -1.
  std::string groups;
  for (int i = 0; i < 300; ++i)
    groups += "(a)";
  regex_t re;
  ASSERT_EQ (xregcomp (&re, (groups + "\\1").c_str (), XREG_EXTENDED), 0);
  EXPECT_EQ (re.re_nsub, 300u);
  // One entry for the whole match, 300 for the groups and one spare.
  std::vector<regmatch_t> m (302);
  ASSERT_EQ (xregexec (&re, std::string (301, 'a').c_str (), m.size (),
                       m.data (), 0),
             0);
  EXPECT_EQ (m[0].rm_eo, 301);
  // Group N takes the byte at N - 1, so group 255, the last with a register, starts at 254. Group
  // 256 took part in the match but has no place to record it, and entry 301 names no group.
  EXPECT_EQ (m[255].rm_so, 254);
  EXPECT_EQ (m[256].rm_so, -1);
  EXPECT_EQ (m[301].rm_so, -1);
  xregrelease (&re);

  std::string loops;
  for (int i = 0; i < 300; ++i)
    loops += "(a*)*";
  compiled starred (loops + "b", SYN_POSIX_EXTENDED);
  ASSERT_EQ (starred.err, 0);
  EXPECT_EQ (starred.search ("aaab"), 0);
}

TEST (regex_hostile, repetition_counts_and_backtracking)
{
  EXPECT_EQ (compiled ("a{32767}", SYN_POSIX_EXTENDED).err, 0);
  // The largest count is 32767, or 2^15 - 1. The next row is 2^32 + 1, which would become 1 if the
  // digits were summed in 32 bits without a check.
  EXPECT_EQ (compiled ("a{32768}", SYN_POSIX_EXTENDED).err, XREG_BADBR);
  EXPECT_EQ (compiled ("a{4294967297}", SYN_POSIX_EXTENDED).err, XREG_BADBR);
  compiled big ("a{32767}", SYN_POSIX_EXTENDED);
  EXPECT_EQ (big.search (std::string (32767, 'a')), 0);
  EXPECT_EQ (big.search (std::string (1000, 'a')), -1);
  // A match would need 100 * 100 * 100 bytes, yet the program stays small, since intervals count
  // passes and do not copy their item. Four bytes must fail quickly.
  compiled nested ("((a{100}){100}){100}", SYN_POSIX_EXTENDED);
  ASSERT_EQ (nested.err, 0);
  EXPECT_EQ (nested.search ("aaaa"), -1);
  compiled counted ("(a|b){1000}", SYN_POSIX_EXTENDED);
  ASSERT_EQ (counted.err, 0);
  std::string ab;
  for (int i = 0; i < 600; ++i)
    ab += "ab";
  // The subject has 1200 bytes and the match takes the first 1000 of them.
  EXPECT_EQ (counted.search (ab), 0);

  // Backtracking that would take time exponential in the subject gives up.
  for (const char *pattern : { "(a*)*b", "(a|a)*b", "(a|aa)*b", "(a*a*)*b",
                               "((a*)*)*b" })
    {
      SCOPED_TRACE (pattern);
      compiled c (pattern, SYN_POSIX_EXTENDED);
      ASSERT_EQ (c.err, 0);
      // There is no `b', so each way of splitting the run would have to be tried; for `(a|a)*'
      // that is 2^24 ways from the first start alone.
      int r = c.search (std::string (24, 'a'));
      // Either answer is accepted: the engine may prove that there is no match or run out of its
      // budget, but it must return.
      EXPECT_TRUE (r == -1 || r == -2) << r;
    }
  // A run longer than the failure stack allows gives -2, not a crash.
  compiled alt ("(a|b)*c", SYN_POSIX_EXTENDED);
  EXPECT_EQ (alt.search (std::string (100000, 'a')), -2);
}
