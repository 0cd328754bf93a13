// Identifier characters by language, normalisation levels, XID properties
// and character-name lookups, against python3's Unicode database (14.0,
// with the later differences listed), the identifier lists of the
// standards and the names Unicode 15 added.

#include "dorize/charset.h"

#include "dorize/internal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../test-support.h"
#include "dorize/ucn-identifiers.h"

namespace
{

// The last valid value itself, so loops use <= and arrays indexed by code point need one element
// more.
const cppchar_t last_code_point = 0x10FFFF;

// What python3 knows of every code point: its XID property as
// cpp_check_xid_property gives it, and its name.
struct python_unicode
{
  // With both flags false python3 is missing, which skips a test; a set failed flag makes it fail
  // instead.
  bool available = false;
  // python3 is there but its program failed.
  bool failed = false;
  std::string version;  // of its Unicode database
  // Indexed by code point: 3 for a character that may start an identifier, 2 for one that may only
  // continue it, 0 for neither.
  std::vector<unsigned char> xid;
  std::vector<std::pair<cppchar_t, std::string>> names;
};

// Prints a V line with the version, an X line for each run of equal properties and an N line for
// each named character. A character that is no identifier alone is tried again after an "a", which
// tells 2 from 0. The loop goes one past the last code point to close the final run, and tests for
// that before it indexes values. The text must not contain a closing parenthesis followed by a
// double quote, which would end the raw string.
const char python_program[] = R"(
import unicodedata
print("V " + unicodedata.unidata_version)
def xid(ch):
    if ch.isidentifier():
        return 3
    return 2 if ("a" + ch).isidentifier() else 0
values = [xid(chr(c)) for c in range(0x110000)]
start = 0
for c in range(1, 0x110001):
    if c == 0x110000 or values[c] != values[start]:
        print("X %x %x %d" % (start, c - 1, values[start]))
        start = c
for c in range(0x110000):
    name = unicodedata.name(chr(c), None)
    if name:
        print("N %x %s" % (c, name))
)";

const python_unicode &
python_data ()
{
  // Scanning the whole code space is slow, so the result is kept for the process and handed out by
  // reference. Callers that want to change the data must copy it, as xid_15_1 does.
  static python_unicode data;
  static bool done = false;
  if (done)
    return data;
  // Set before the command runs, so a failure is remembered too and isn't retried by each test.
  done = true;
  int status;
  // Quoting EOF keeps the shell from expanding anything in the program. The program must end with
  // a newline, so that the closing EOF stands on a line of its own.
  std::string out = command_output (
    std::string ("python3 - <<'EOF'\n") + python_program + "EOF\n", &status);
  if (status != 0)
    {
      // A failing status alone doesn't tell a missing python3 from a broken program. If a trivial
      // program runs, python3 is there and the fault lies in the program above.
      data.failed = tool_works ("python3 -c 1");
      return data;
    }
  data.xid.assign (last_code_point + 1, 0);
  std::istringstream lines (out);
  std::string line;
  // The first letter decides the kind of line. "X 41 5a 3" would set elements 0x41 to 0x5a to 3.
  // In "N 41 LATIN CAPITAL LETTER A" the search for a blank starts at offset 2, so it finds the
  // one after the number and the name begins just behind it.
  while (std::getline (lines, line))
    {
      unsigned int first, last, value;
      if (line.compare (0, 2, "V ") == 0)
        data.version = line.substr (2);
      else if (sscanf (line.c_str (), "X %x %x %u", &first, &last, &value)
               == 3)
        for (unsigned int c = first; c <= last; c++)
          data.xid[c] = static_cast<unsigned char> (value);
      else if (sscanf (line.c_str (), "N %x", &first) == 1)
        data.names.emplace_back (first, line.substr (line.find (' ', 2) + 1));
    }
  data.available = !data.names.empty ();
  return data;
}

// A macro because FAIL and GTEST_SKIP return from the function they stand in, which has to be the
// test itself. The do-while form makes it a single statement that takes a semicolon.
#define NEED_PYTHON(data)                                                    \
  do                                                                         \
    if ((data).failed)                                                       \
      FAIL () << "the command failed: python3 - (the Unicode database)";     \
    else if (!(data).available)                                              \
      GTEST_SKIP () << "python3 is not available";                           \
  while (0)

// Where Unicode 15.1 gives another XID property than python3's 14.0: the
// characters added in 15.0 and 15.1, and four that became XID_Continue.
struct xid_change
{
  cppchar_t first, last;
  // The new value, with the same meaning as in python_unicode::xid.
  int property;
};
// The ranges are inclusive and leave out code points between them, such as U+11F11. They mustn't
// repeat a code point with the same property, since xid_15_1 expects each entry to change
// something.
const xid_change xid_changes[] = {
  { 0x0CF3, 0x0CF3, 2 },   { 0x0ECE, 0x0ECE, 2 },
  { 0x200C, 0x200D, 2 },   { 0x30FB, 0x30FB, 2 },
  { 0xFF65, 0xFF65, 2 },   { 0x10EFD, 0x10EFF, 2 },
  { 0x1123F, 0x11240, 3 }, { 0x11241, 0x11241, 2 },
  { 0x11F00, 0x11F01, 2 }, { 0x11F02, 0x11F02, 3 },
  { 0x11F03, 0x11F03, 2 }, { 0x11F04, 0x11F10, 3 },
  { 0x11F12, 0x11F33, 3 }, { 0x11F34, 0x11F3A, 2 },
  { 0x11F3E, 0x11F42, 2 }, { 0x11F50, 0x11F59, 2 },
  { 0x1342F, 0x1342F, 3 }, { 0x13440, 0x13440, 2 },
  { 0x13441, 0x13446, 3 }, { 0x13447, 0x13455, 2 },
  { 0x1B132, 0x1B132, 3 }, { 0x1B155, 0x1B155, 3 },
  { 0x1DF25, 0x1DF2A, 3 }, { 0x1E030, 0x1E06D, 3 },
  { 0x1E08F, 0x1E08F, 2 }, { 0x1E4D0, 0x1E4EB, 3 },
  { 0x1E4EC, 0x1E4F9, 2 }, { 0x2B739, 0x2B739, 3 },
  { 0x2EBF0, 0x2EE5D, 3 }, { 0x31350, 0x323AF, 3 },
};

// The XID property of every code point in Unicode 15.1; empty when
// python3's database is of a version these differences do not cover.
std::vector<unsigned char>
xid_15_1 (const python_unicode &python)
{
  // A copy, because the argument is the cached data that the other tests share.
  std::vector<unsigned char> xid = python.xid;
  if (python.version == "15.1.0")
    return xid;
  if (python.version != "14.0.0")
    return {};
  for (const xid_change &change : xid_changes)
    for (cppchar_t c = change.first; c <= change.last; c++)
      {
        // Catches an entry that makes no difference, for example one whose property python3
        // already reports.
        EXPECT_NE (xid[c], change.property) << std::hex << c;
        xid[c] = static_cast<unsigned char> (change.property);
      }
  return xid;
}

// Tests stop here instead of reporting false mismatches against an unsupported database version.
// It is a macro for the same reason as NEED_PYTHON: the skip has to return from the test.
#define NEED_XID(xid)                                                        \
  do                                                                         \
    if ((xid).empty ())                                                      \
      GTEST_SKIP () << "python3's Unicode database is "                      \
                    << python_data ().version;                               \
  while (0)

// BYTES as a python3 string literal of hex pairs.
std::string
hex_bytes (const std::string &bytes)
{
  // The quotes are single ones and belong to the result, so it can be pasted straight into the
  // python3 source as the argument of s().
  std::string out = "'";
  for (unsigned char b : bytes)
    {
      char buf[4];
      snprintf (buf, sizeof buf, "%02x", b);
      out += buf;
    }
  return out + "'";
}

// Pads to at least four digits, so 0x41 gives U+0041 while 0x10FFFF keeps its six.
std::string
hex (cppchar_t c)
{
  char buf[16];
  snprintf (buf, sizeof buf, "U+%04X", c);
  return buf;
}

// Reports at most a few mismatches of a sweep, then their count.
struct mismatches
{
  int count = 0;
  void add (const std::string &what)
  {
    if (count++ < 10)
      ADD_FAILURE () << what;
  }
  ~mismatches () { EXPECT_EQ (count, 0) << "mismatches in all"; }
};

// With all four switches off, a character is accepted if it is in any of the standards' lists or
// has an XID property; the sweep over all languages below relies on this for its first entry.
const ucn_identifier_rules default_rules = { false, false, false, false };

// Returns 0 for a refused character, 1 for one that may start an identifier and 2 for one that may
// only come later. It also fails the test if the lookup reports an unknown normalisation context,
// so callers needn't look at that flag.
int
identifier_class (cppchar_t c, const ucn_identifier_rules &rules,
                  ucn_normalize_state *state)
{
  bool unknown = false;
  int result = _cpp_ucn_identifier_class (c, rules, state, &unknown);
  EXPECT_FALSE (unknown) << hex (c);
  return result;
}

} // namespace

TEST (XidPropertyTest, EveryCodePointAgainstPython)
{
  const python_unicode &python = python_data ();
  NEED_PYTHON (python);
  const std::vector<unsigned char> xid = xid_15_1 (python);
  NEED_XID (xid);
  mismatches wrong;
  // Starts above ASCII, where the two sides differ by definition: python3 lets an underscore start
  // an identifier, while cpp_check_xid_property gives 2 for it.
  for (cppchar_t c = 0x80; c <= last_code_point; c++)
    if (cpp_check_xid_property (c) != xid[c])
      wrong.add (hex (c) + ": " + std::to_string (cpp_check_xid_property (c))
                 + ", not " + std::to_string (xid[c]));
}

TEST (XidPropertyTest, AsciiAndBeyond)
{
  // The last two rows lie outside the code space and must give 0 rather than read past a table.
  struct row
  {
    cppchar_t c;
    int property;
  } rows[] = {
    { 'a', 3 },     { 'Z', 3 },       { '0', 2 },         { '_', 2 },
    { '$', 0 },     { ' ', 0 },       { 0x7F, 0 },        { 0xC0, 3 },
    { 0x660, 2 },   { 0xD800, 0 },    { 0x110000, 0 },    { 0xFFFFFFFF, 0 },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (hex (r.c));
      EXPECT_EQ (cpp_check_xid_property (r.c), r.property);
    }
}

// Every code point under each language's rules, against the standards'
// lists and the XID properties.
TEST (IdentifierCharsTest, EveryLanguageAgainstListsAndXid)
{
  const python_unicode &python = python_data ();
  NEED_PYTHON (python);
  const std::vector<unsigned char> xid = xid_15_1 (python);
  NEED_XID (xid);

  // The lists each code point is in, as bits.
  enum
  {
    // A C99 digit gets both C99 bits, so in_c99 alone means membership. The C11 "not-initially"
    // entries set just their own bit and count only where the "allowed" list has the character
    // too.
    in_c99 = 1,
    in_c99_digits = 2,
    in_cxx98 = 4,
    in_c11 = 8,
    in_c11_not_first = 16
  };
  std::vector<unsigned char> lists (last_code_point + 1, 0);
  std::ifstream annexes (ZAF_FIXTURES "/../../src/dorize/identifier-annexes.txt");
  ASSERT_TRUE (annexes.good ());
  std::string line;
  int seen = 0;
  while (std::getline (annexes, line))
    {
      // The widths 7 and 31 in the sscanf format leave room for the NUL in these arrays; the sizes
      // and the format must change together.
      char list[8], category[32];
      unsigned int first, last;
      // Comments and lines without all four fields are passed over, so a malformed entry isn't
      // reported here.
      if (line[0] == '#'
          || sscanf (line.c_str (), "%7s %31s %x %x", list, category, &first,
                     &last) != 4)
        continue;
      const std::string key = std::string (list) + " " + category;
      int bits = key == "C99 digit"               ? in_c99 | in_c99_digits
                 : key == "C99 letter"            ? in_c99
                 : key == "C11 allowed"           ? in_c11
                 : key == "C11 not-initially"     ? in_c11_not_first
                 : strcmp (list, "CXX98") == 0    ? in_cxx98
                                                  : 0;
      // A list or category not known above stops the test, where ignoring it would leave
      // characters out of the expected sets.
      ASSERT_NE (bits, 0) << line;
      seen |= bits;
      for (cppchar_t c = first; c <= last; c++)
        lists[c] |= static_cast<unsigned char> (bits);
    }
  // All five bits together, 1 + 2 + 4 + 8 + 16, which shows that the file supplied each kind of
  // entry at least once.
  ASSERT_EQ (seen, 31);

  struct language
  {
    const char *name;
    ucn_identifier_rules rules;
  } languages[] = {
    { "any", default_rules },
    { "pedantic XID", { true, true, true, true } },
    { "pedantic C11", { true, false, true, true } },
    { "pedantic C99", { true, false, false, true } },
    { "pedantic C90", { true, false, false, false } },
  };
  mismatches wrong;
  for (cppchar_t c = 0x80; c <= last_code_point; c++)
    {
      const bool c99 = lists[c] & in_c99, cxx98 = lists[c] & in_cxx98,
                 c11 = lists[c] & in_c11;
      const bool digit = lists[c] & in_c99_digits,
                 c11_late = lists[c] & in_c11_not_first;
      // Without pedantic rules the lists add up: one list that lets the character start an
      // identifier is enough, even if another restricts it to later positions.
      const bool any = c99 || cxx98 || c11 || xid[c] != 0;
      const bool may_start = (c99 && !digit) || cxx98 || (c11 && !c11_late)
                             || xid[c] == 3;
      // In the order of languages[], which the loop below indexes alongside. For a C99 digit with
      // no other listing and no XID property, the entries are 2, 0, 0, 2 and 1: the C90 rules take
      // any listed character and don't tell a start from a later position.
      const int expected[] = {
        !any ? 0 : may_start ? 1 : 2,
        xid[c] == 0 ? 0 : xid[c] == 3 ? 1 : 2,
        !c11 ? 0 : c11_late ? 2 : 1,
        !c99 ? 0 : digit ? 2 : 1,
        any ? 1 : 0,
      };
      for (size_t i = 0; i < sizeof languages / sizeof languages[0]; i++)
        {
          // A fresh state for each call, so that the character checked before can't influence this
          // one through its normalisation context.
          ucn_normalize_state state = { 0, 0, normalized_KC };
          int result = identifier_class (c, languages[i].rules, &state);
          if (result != expected[i])
            wrong.add (hex (c) + " " + languages[i].name + ": "
                       + std::to_string (result) + ", not "
                       + std::to_string (expected[i]));
        }
    }
}

// The tables never leave a character whose normalisation hangs on the one
// before it without an answer.
TEST (IdentifierCharsTest, NoCharacterHasUnknownContext)
{
  // Runs through the levels from the strictest to the loosest and relies on their enumerators
  // being consecutive integers. The two previous characters stand for an ASCII and a non-ASCII
  // letter.
  for (int level = normalized_KC; level <= normalized_none; level++)
    for (cppchar_t previous : { cppchar_t ('a'), cppchar_t (0xC0) })
      {
        int unknown = 0;
        for (cppchar_t c = 0x80; c <= last_code_point; c++)
          {
            // Rebuilt for each character, since an accepted one would replace previous and might
            // lower the level for those that follow.
            ucn_normalize_state state = { previous, 0, level };
            bool flag = false;
            _cpp_ucn_identifier_class (c, default_rules, &state, &flag);
            // Counted directly instead of through identifier_class, which would add a failure for
            // each character of the sweep.
            unknown += flag;
          }
        EXPECT_EQ (unknown, 0) << "level " << level;
      }
}

TEST (IdentifierCharsTest, NormalizationLevels)
{
  const python_unicode &python = python_data ();
  // The level after the last character is the worst one met so far: after U+0387 has set
  // normalized_none, U+00C0 can't bring it back. A mark matters through what precedes it: a with
  // an acute has a composed form and x with an acute has none. U+0316 has class 220 and U+0301 has
  // 230, so only that order is canonical.
  struct row
  {
    const char *name;
    std::vector<cppchar_t> text;  // an ASCII first character only primes the state
    int level;
  } rows[] = {
    { "precomposed", { 0xC0, 0xE9 }, normalized_KC },
    { "not NFKC", { 0xA8 }, normalized_C },
    { "NFC form not an identifier character", { 0x340 }, normalized_identifier_C },
    { "NFC form an identifier character", { 0x387 }, normalized_none },
    { "acute after a", { 'a', 0x301 }, normalized_none },
    { "acute after x", { 'x', 0x301 }, normalized_KC },
    { "acute after a precomposed letter", { 0xC0, 0x301 }, normalized_KC },
    { "marks out of order", { 'x', 0x301, 0x316 }, normalized_none },
    { "marks in order", { 'x', 0x316, 0x301 }, normalized_KC },
    { "leading and vowel jamo", { 0x1100, 0x1161 }, normalized_identifier_C },
    { "vowel jamo alone", { 0x1161 }, normalized_KC },
    { "syllable and trailing jamo", { 0xAC00, 0x11A8 }, normalized_identifier_C },
    { "full syllable and trailing jamo", { 0xAC01, 0x11A8 }, normalized_KC },
    { "none stays none", { 0x387, 0xC0 }, normalized_none },
    { "C stays C", { 0xA8, 0xC0 }, normalized_C },
  };
  std::string program = "import unicodedata as u\n"
                        "def s(h): return bytes.fromhex(h).decode()\n";
  std::string expected;
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      ucn_normalize_state state = { 0, 0, normalized_KC };
      std::string utf8;
      for (cppchar_t c : r.text)
        {
          // ASCII characters don't go through the lookup; they just become the character that the
          // next one is judged against.
          if (c < 0x80)
            state.previous = c;
          else
            EXPECT_NE (identifier_class (c, default_rules, &state), 0);
          unsigned char buf[6], *p = buf;
          size_t room = sizeof buf;
          utf8_encode_one (c, &p, &room);
          utf8.append (reinterpret_cast<char *> (buf), p - buf);
        }
      EXPECT_EQ (state.level, r.level);
      EXPECT_EQ (state.previous, r.text.back ());

      // One print per row, NFKC first and then NFC, collected so that python3 is started once for
      // all rows. The text travels as hex, which keeps the program itself in ASCII.
      program += "print(int(u.is_normalized('NFKC', s(" + hex_bytes (utf8)
                 + "))), int(u.is_normalized('NFC', s(" + hex_bytes (utf8)
                 + "))))\n";
      // NFKC implies NFC, so three outputs are possible. normalized_identifier_C and
      // normalized_none both mean "not NFC" to python3; the difference between them is checked by
      // the level comparison alone.
      expected += r.level == normalized_KC ? "1 1\n"
                  : r.level == normalized_C ? "0 1\n"
                                             : "0 0\n";
    }

  // The levels agree with python3's normalisation checks.
  EXPECT_FALSE (python.failed) << "the command failed: python3 - (the Unicode database)";
  if (python.available)
    {
      int status;
      EXPECT_EQ (command_output ("python3 - <<'EOF'\n" + program + "EOF\n",
                                 &status),
                 expected);
    }

  // A character refused leaves the state as it was.
  ucn_normalize_state state = { 0x301, 230, normalized_C };
  // U+00D7 is in none of the lists and has no XID property; its table row below has no flags at
  // all. The starting state has values in all three fields, so a reset of one would show.
  EXPECT_EQ (identifier_class (0xD7, default_rules, &state), 0);
  EXPECT_EQ (state.previous, 0x301U);
  EXPECT_EQ (state.prev_class, 230);
  EXPECT_EQ (state.level, normalized_C);
}

// Counts and a dozen rows of the generated table, so that any change of
// the Unicode data or of the generator shows in review.
TEST (IdentifierCharsTest, TableDigest)
{
  EXPECT_EQ (ucn_identifier_row_count, 2767U);
  EXPECT_EQ (ucn_composition_pair_count, 941U);
  // With its last row ending at the last code point, the table covers the whole code space. The
  // search below depends on that, because it has no bound of its own.
  EXPECT_EQ (ucn_identifier_rows[ucn_identifier_row_count - 1].last,
             last_code_point);
  struct row
  {
    cppchar_t c;
    // Compared as a whole, so a bit gained is noticed as well as a bit lost.
    unsigned int flags;
    int combining_class;
  } rows[] = {
    { 'A', UCN_ID_NORMALIZED | UCN_NFC | UCN_NFKC, 0 },
    { 0xA8, UCN_C11 | UCN_ID_NORMALIZED | UCN_NFC, 0 },
    { 0xC0, 0x3AD, 0 },
    { 0xD7, 0, 0 },
    { 0x300, 0x7F8, 230 },
    { 0x340, 0xF8, 230 },
    { 0x387, 0x68, 0 },
    { 0x660, 0x3EB, 0 },
    { 0xE8D, 0x3A9, 0 },
    { 0x1161, 0x7AC, 0 },
    { 0x200D, 0x3E8, 0 },
    { 0x4E00, 0x3AD, 0 },
    { 0x1F600, 0x388, 0 },
    { 0x323AF, 0x3A8, 0 },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (hex (r.c));
      // Rows store only the end of their range and are in ascending order, so the first one whose
      // end is not below c is the row that covers it.
      const ucn_identifier_row *found = ucn_identifier_rows;
      while (found->last < r.c)
        found++;
      EXPECT_EQ (found->flags, r.flags);
      EXPECT_EQ (found->combining_class, r.combining_class);
    }
}

namespace
{

// Returns the code point, or -1 when the name is not matched letter for letter, including case and
// blanks.
int
exact (const std::string &name)
{
  return _cpp_uname2c (name.data (), name.size (), _cpp_uname_tree, nullptr);
}

// The loose lookup of NAME; *PROPER receives the proper name when found.
int
loose (const std::string &name, std::string *proper)
{
  // The lookup writes the proper name here, and the extra element holds the terminating NUL.
  char canon[uname2c_longest_name + 1];
  int c = _cpp_uname2c_uax44_lm2 (name.data (), name.size (), canon);
  // The buffer is read only after a match; for a failure the caller gets an empty string, which
  // the tests compare against.
  proper->assign (c == -1 ? "" : canon);
  return c;
}

// NAME as a user might write it loosely: lower case, '_' for blanks.
std::string
loosened (const std::string &name)
{
  // Hyphens stay as they are, because a few names differ by nothing else: HANGUL JUNGSEONG O-E is
  // U+1180 and HANGUL JUNGSEONG OE is U+116C.
  std::string out = name;
  for (char &ch : out)
    ch = ch == ' ' ? '_' : static_cast<char> (tolower (ch));
  return out;
}

} // namespace

TEST (CharacterNameTest, EveryPythonNameRoundTrips)
{
  const python_unicode &python = python_data ();
  NEED_PYTHON (python);
  mismatches wrong;
  size_t hangul = 0;
  for (const auto &entry : python.names)
    {
      const cppchar_t c = entry.first;
      const std::string &name = entry.second;
      hangul += c >= 0xAC00 && c <= 0xD7A3;
      if (exact (name) != int (c))
        wrong.add (name + ": exactly " + std::to_string (exact (name)));
      std::string proper;
      // The lookup has to come first, since it fills the string that the second comparison reads;
      // || guarantees that order.
      if (loose (loosened (name), &proper) != int (c) || proper != name)
        wrong.add (name + ": loosely " + proper);
    }
  // All of U+AC00 to U+D7A3, or 19 * 21 * 28 syllables. This and the next check guard against a
  // short list from python3, with which the loop would pass without testing much.
  EXPECT_EQ (hangul, 11172U);
  EXPECT_GT (python.names.size (), 100000U);
}

TEST (CharacterNameTest, Unicode15NamesAndAliases)
{
  std::ifstream in (ZAF_FIXTURES "/unicode-names-15.tsv");
  ASSERT_TRUE (in.good ());
  std::string line;
  std::map<std::string, int> kinds;
  while (std::getline (in, line))
    {
      if (line.empty () || line[0] == '#')
        continue;
      // The fields are the code in hexadecimal, the name and the kind, separated by tabs.
      std::istringstream fields (line);
      std::string code, name, kind;
      std::getline (fields, code, '\t');
      std::getline (fields, name, '\t');
      std::getline (fields, kind, '\t');
      SCOPED_TRACE (name);
      kinds[kind]++;
      const int c = static_cast<int> (std::stoul (code, nullptr, 16));
      // Abbreviations and figments are not names of their characters.
      const bool found = kind != "abbreviation" && kind != "figment";
      // The excluded kinds are looked up as well, to prove that they are refused and not merely
      // left untested.
      EXPECT_EQ (exact (name), found ? c : -1);
      std::string proper;
      EXPECT_EQ (loose (loosened (name), &proper), found ? c : -1);
      EXPECT_EQ (proper, found ? name : "");
    }
  // The totals pin the contents of the fixture, so lost rows or a misspelt kind show up here. A
  // kind that doesn't occur counts as 0.
  EXPECT_EQ (kinds["name"], 301);
  EXPECT_EQ (kinds["correction"] + kinds["control"] + kinds["alternate"], 116);
  EXPECT_EQ (kinds["abbreviation"] + kinds["figment"], 357);
}

TEST (CharacterNameTest, ExactLookups)
{
  // Syllable names are computed as U+AC00 + (leading * 21 + vowel) * 28 + trailing. HANGUL
  // SYLLABLE A has the silent leading consonant, number 11, so it is 0xAC00 + 6468 = 0xC544. A
  // leading consonant without a vowel, as in G, names nothing, and neither does a full syllable
  // with letters left over.
  struct row
  {
    const char *name;
    int c;
  } rows[] = {
    { "LATIN SMALL LETTER A", 'a' },
    { "latin small letter a", -1 },
    { "LATIN SMALL LETTER  A", -1 },
    { "LINE FEED", '\n' },
    { "BYTE ORDER MARK", 0xFEFF },
    { "LATIN CAPITAL LETTER GHA", 0x1A2 },
    { "LF", -1 },
    { "NBSP", -1 },
    { "PADDING CHARACTER", -1 },
    { "HANGUL JUNGSEONG O-E", 0x1180 },
    { "HANGUL JUNGSEONG OE", 0x116C },
    { "CJK UNIFIED IDEOGRAPH-4E00", 0x4E00 },
    { "CJK UNIFIED IDEOGRAPH-4DC0", -1 },
    { "CJK UNIFIED IDEOGRAPH-3400", 0x3400 },
    { "CJK UNIFIED IDEOGRAPH-4DBF", 0x4DBF },
    { "CJK UNIFIED IDEOGRAPH-9FFF", 0x9FFF },
    { "CJK UNIFIED IDEOGRAPH-A000", -1 },
    { "CJK UNIFIED IDEOGRAPH-2EBF0", 0x2EBF0 },
    { "CJK UNIFIED IDEOGRAPH-2EE5D", 0x2EE5D },
    { "CJK UNIFIED IDEOGRAPH-2EE5E", -1 },
    { "CJK UNIFIED IDEOGRAPH-323AF", 0x323AF },
    { "CJK UNIFIED IDEOGRAPH-323B0", -1 },
    { "CJK UNIFIED IDEOGRAPH-4e00", -1 },
    { "CJK UNIFIED IDEOGRAPH-4E0", -1 },
    { "CJK UNIFIED IDEOGRAPH-", -1 },
    { "CJK UNIFIED IDEOGRAPH", -1 },
    { "TANGUT IDEOGRAPH-187F7", 0x187F7 },
    { "TANGUT IDEOGRAPH-187F8", -1 },
    { "TANGUT IDEOGRAPH-18D08", 0x18D08 },
    { "TANGUT IDEOGRAPH-18D09", -1 },
    { "KHITAN SMALL SCRIPT CHARACTER-18B00", 0x18B00 },
    { "KHITAN SMALL SCRIPT CHARACTER-18CD6", -1 },
    { "NUSHU CHARACTER-1B2FB", 0x1B2FB },
    { "NUSHU CHARACTER-1B2FC", -1 },
    { "CJK COMPATIBILITY IDEOGRAPH-FA6D", 0xFA6D },
    { "CJK COMPATIBILITY IDEOGRAPH-FA6E", -1 },
    { "CJK COMPATIBILITY IDEOGRAPH-2FA1D", 0x2FA1D },
    { "CJK COMPATIBILITY IDEOGRAPH-4E00", -1 },
    { "HANGUL SYLLABLE GA", 0xAC00 },
    { "HANGUL SYLLABLE GAG", 0xAC01 },
    { "HANGUL SYLLABLE A", 0xC544 },
    { "HANGUL SYLLABLE HIH", 0xD7A3 },
    { "HANGUL SYLLABLE G", -1 },
    { "HANGUL SYLLABLE GAGX", -1 },
    { "HANGUL SYLLABLE ", -1 },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      EXPECT_EQ (exact (r.name), r.c);
    }
}

// Every code point of every algorithmic family is named by its number, the
// ones around each range are not.
TEST (CharacterNameTest, AlgorithmicFamilyRanges)
{
  struct family
  {
    const char *prefix;
    // Both ends are included. No two ranges of one prefix may touch, because the code points just
    // outside each range are expected to have no name.
    cppchar_t first, last;
  } families[] = {
    { "CJK UNIFIED IDEOGRAPH-", 0x3400, 0x4DBF },
    { "CJK UNIFIED IDEOGRAPH-", 0x4E00, 0x9FFF },
    { "CJK UNIFIED IDEOGRAPH-", 0x20000, 0x2A6DF },
    { "CJK UNIFIED IDEOGRAPH-", 0x2A700, 0x2B739 },
    { "CJK UNIFIED IDEOGRAPH-", 0x2B740, 0x2B81D },
    { "CJK UNIFIED IDEOGRAPH-", 0x2B820, 0x2CEA1 },
    { "CJK UNIFIED IDEOGRAPH-", 0x2CEB0, 0x2EBE0 },
    { "CJK UNIFIED IDEOGRAPH-", 0x2EBF0, 0x2EE5D },
    { "CJK UNIFIED IDEOGRAPH-", 0x30000, 0x3134A },
    { "CJK UNIFIED IDEOGRAPH-", 0x31350, 0x323AF },
    { "TANGUT IDEOGRAPH-", 0x17000, 0x187F7 },
    { "TANGUT IDEOGRAPH-", 0x18D00, 0x18D08 },
    { "KHITAN SMALL SCRIPT CHARACTER-", 0x18B00, 0x18CD5 },
    { "NUSHU CHARACTER-", 0x1B170, 0x1B2FB },
    { "CJK COMPATIBILITY IDEOGRAPH-", 0xF900, 0xFA6D },
    { "CJK COMPATIBILITY IDEOGRAPH-", 0xFA70, 0xFAD9 },
    { "CJK COMPATIBILITY IDEOGRAPH-", 0x2F800, 0x2FA1D },
  };
  for (const family &f : families)
    {
      SCOPED_TRACE (f.prefix + hex (f.first));
      // Pads to four digits and uses capitals, as the exact lookup demands: it refuses both 4e00
      // and 4E0.
      auto name = [&] (cppchar_t c) {
        char digits[8];
        snprintf (digits, sizeof digits, "%04X", c);
        return f.prefix + std::string (digits);
      };
      int wrong = 0;
      for (cppchar_t c = f.first; c <= f.last; c++)
        {
          std::string proper;
          // The operands run from left to right, so proper is filled before it is compared. Wrong
          // names are just counted, since a broken range would otherwise give tens of thousands of
          // messages.
          wrong += exact (name (c)) != int (c)
                   || loose (loosened (name (c)), &proper) != int (c)
                   || proper != name (c);
        }
      EXPECT_EQ (wrong, 0);
      EXPECT_EQ (exact (name (f.first - 1)), -1);
      EXPECT_EQ (exact (name (f.last + 1)), -1);
    }
}

TEST (CharacterNameTest, LooseMatches)
{
  // Case, blanks, underscores and hyphens inside a word don't count, with O-E as the exception:
  // "o-e" is U+1180 but "o_e" is U+116C. A hyphen next to a blank or at the end does count, so
  // "tsa -phru" matches while "tsa phru" and a trailing "a-" don't.
  struct row
  {
    const char *name;
    int c;
    const char *proper;
  } rows[] = {
    { "latin small letter a", 'a', "LATIN SMALL LETTER A" },
    { "Latin_Small_Letter-A", 'a', "LATIN SMALL LETTER A" },
    { "LATINSMALLLETTERA", 'a', "LATIN SMALL LETTER A" },
    { "line feed", '\n', "LINE FEED" },
    { "hangul jungseong o-e", 0x1180, "HANGUL JUNGSEONG O-E" },
    { "hangul jungseong oe", 0x116C, "HANGUL JUNGSEONG OE" },
    { "hangul_jungseong_o_e", 0x116C, "HANGUL JUNGSEONG OE" },
    { "HANGUL JUNGSEONG O -E", 0x1180, "HANGUL JUNGSEONG O-E" },
    { "hangul jungseong o-e__ ", 0x1180, "HANGUL JUNGSEONG O-E" },
    { "tibetan mark tsa -phru", 0xF39, "TIBETAN MARK TSA -PHRU" },
    { "tibetan mark tsa phru", -1, "" },
    { "cjk unified ideograph-4e00", 0x4E00, "CJK UNIFIED IDEOGRAPH-4E00" },
    { "cjk unified ideograph 4dc0", -1, "" },
    { "hangul syllable gag", 0xAC01, "HANGUL SYLLABLE GAG" },
    { "latin-small-letter-a-", -1, "" },
    { "no such name", -1, "" },
    { "", -1, "" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      std::string proper;
      EXPECT_EQ (loose (r.name, &proper), r.c);
      EXPECT_EQ (proper, r.proper);
    }

  // A name far past the longest is refused before any lookup.
  std::string proper;
  EXPECT_EQ (loose (std::string (10000, 'A'), &proper), -1);
  // Ignored characters don't count towards the longest name, so the limit applies to what remains
  // of the input and not to its raw length.
  EXPECT_EQ (loose (std::string (10000, ' ') + "latin small letter a",
                    &proper),
             'a');
}
