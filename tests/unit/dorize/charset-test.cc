// Display widths of lines with tabs, wide and combining characters and
// undecodable bytes; one-character UTF-8 decoding and encoding; the UTF-8
// validity test, against python3's strict decoder; and the generated
// Unicode property tables.

#include "dorize/charset.h"

#include "dorize/internal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../test-support.h"

#include "dorize/unicode-tables.h"

namespace
{

// Tab stops sit every 8 columns, an undecodable byte counts as 1 column, and cpp_wcwidth measures
// the decoded characters. Tests that need another value build their own policy with the fields in
// this order.
const cpp_char_column_policy policy8 = { 8, 1, cpp_wcwidth };

// Passes the line's size both as the data length and as the byte column, so the result is the
// width of the whole line.
int
width_of (const std::string &line, const cpp_char_column_policy &policy)
{
  return cpp_byte_column_to_display_column (line.data (),
                                            static_cast<int> (line.size ()),
                                            static_cast<int> (line.size ()),
                                            policy);
}

// Ignores its argument and gives 1 for any code point. That differs from cpp_wcwidth on U+4E00,
// which is 2 wide, so a result of 1 proves that the policy's own function was called.
int
wide_undecodable (cppchar_t)
{
  return 1;
}

} // namespace

TEST (DisplayWidthTest, LineWidths)
{
  const cpp_char_column_policy policy4 = { 8, 4, cpp_wcwidth };
  // A marker, replaced by the line's size before the call. It must stay negative so that it can't
  // clash with a real column, and it must not reach the function, which aborts on -1.
  const int whole = -1;
  // Widths add up from left to right: in "a\tb" the a ends at column 1, the tab moves to 8 and b
  // ends at 9. An undecodable byte costs the policy's second field, so c3 28 is 1 + 1 = 2 under
  // policy8 but 4 + 1 = 5 under policy4. Each byte past the end adds one column: 9 + 3 = 12 for
  // byte column 6 of a 3-byte line.
  struct row
  {
    const char *name;
    std::string line;
    int byte_column;  // whole: the line's length
    // A reference, so the policies named in the rows have to outlive the array; policy8 and
    // policy4 both do.
    const cpp_char_column_policy &policy;
    int width;
  } rows[] = {
    { "ascii", "abc", whole, policy8, 3 },
    { "tab after one column", "a\tb", whole, policy8, 9 },
    { "tab after eight columns", "abcdefgh\t", whole, policy8, 16 },
    { "leading tab", "\tx", 2, policy8, 9 },
    { "wide ideograph", "\xe4\xb8\x80", whole, policy8, 2 },
    { "fullwidth letter", "\xef\xbc\xa1", whole, policy8, 2 },
    { "combining acute", "e\xcc\x81", whole, policy8, 1 },
    { "soft hyphen", "\xc2\xad", whole, policy8, 1 },
    { "zero width space", "\xe2\x80\x8b", whole, policy8, 0 },
    { "undecodable then paren", "\xc3\x28", whole, policy8, 2 },
    { "undecodable byte width", "\xc3\x28", whole, policy4, 5 },
    { "overlong", "\xc0\x80", whole, policy8, 2 },
    { "encoded surrogate", "\xed\xa0\x80", whole, policy8, 3 },
    { "truncated at end", "a\xe4\xb8", whole, policy8, 3 },
    { "three beyond the end", "a\tb", 6, policy8, 12 },
    { "beyond the end of an empty line", "", 2, policy8, 2 },
    { "byte column 0", "\xe4\xb8\x80", 0, policy8, 0 },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      int column = r.byte_column == whole ? static_cast<int> (r.line.size ())
                                          : r.byte_column;
      EXPECT_EQ (cpp_byte_column_to_display_column (
                   r.line.data (), static_cast<int> (r.line.size ()), column,
                   r.policy),
                 r.width);
    }
}

TEST (DisplayWidthTest, WalkReportsEachCharacter)
{
  // One undecodable byte, a parenthesis, a tab and U+4E00. The length passed below is 6, which
  // leaves out the literal's terminating NUL.
  const char line[] = "\xc3\x28\t\xe4\xb8\x80";
  cpp_display_width_computation dw (line, 6, policy8);
  cpp_decoded_char ch;

  // c3 announces a two-byte character, but 28 is not a continuation byte. Just the c3 is consumed,
  // so the parenthesis is still there to be decoded by the next step.
  EXPECT_EQ (dw.process_next_codepoint (&ch), 1);
  EXPECT_FALSE (ch.valid);
  EXPECT_EQ (ch.start_byte, line);
  EXPECT_EQ (ch.next_byte, line + 1);

  EXPECT_EQ (dw.process_next_codepoint (&ch), 1);
  EXPECT_TRUE (ch.valid);
  EXPECT_EQ (ch.code_point, 0x28U);

  // The two characters before the tab fill columns 0 and 1, so the tab is worth 8 - 2 = 6 columns.
  // Its width depends on the walk's running total, not on the character alone.
  EXPECT_EQ (dw.process_next_codepoint (&ch), 6);
  EXPECT_EQ (ch.code_point, 9U);

  EXPECT_EQ (dw.process_next_codepoint (&ch), 2);
  EXPECT_EQ (ch.code_point, 0x4E00U);
  EXPECT_EQ (ch.next_byte, line + 6);
  // The totals match the steps above: 1 + 1 + 6 + 2 = 10 columns from 1 + 1 + 1 + 3 = 6 bytes.
  EXPECT_TRUE (dw.done ());
  EXPECT_EQ (dw.bytes_processed (), 6);
  EXPECT_EQ (dw.display_cols_processed (), 10);
}

TEST (DisplayWidthTest, ColumnConversions)
{
  // The z can follow the \x80 escape directly because it is not a hexadecimal digit; a letter from
  // a to f would be taken into the escape.
  const std::string line = "a\xe4\xb8\x80z";  // a, U+4E00, z
  const char *data = line.data ();
  const int len = static_cast<int> (line.size ());

  // The line has 5 bytes and 4 columns. Byte column 8 lies 3 past the end, and each of those
  // counts as one column: 4 + 3 = 7.
  struct byte_row
  {
    int byte_column;
    int display_column;
  } byte_rows[] = { { 0, 0 }, { 1, 1 }, { 4, 3 }, { 5, 4 }, { 8, 7 } };
  for (const byte_row &r : byte_rows)
    {
      SCOPED_TRACE (r.byte_column);
      EXPECT_EQ (cpp_byte_column_to_display_column (data, len, r.byte_column,
                                                    policy8),
                 r.display_column);
    }

  // Display column 2 lies inside the wide character: the bytes after it.
  struct display_row
  {
    // A negative column maps to byte 0. Beyond the line the excess is added to its length: column
    // 7 is 3 past the 4 columns, so the result is byte 5 + 3 = 8.
    int display_column;
    int byte_column;
  } display_rows[] = { { -3, 0 }, { 0, 0 }, { 1, 1 }, { 2, 4 }, { 3, 4 },
                       { 4, 5 }, { 7, 8 } };
  for (const display_row &r : display_rows)
    {
      SCOPED_TRACE (r.display_column);
      EXPECT_EQ (cpp_display_column_to_byte_column (data, len,
                                                    r.display_column, policy8),
                 r.byte_column);
    }

  // The three calls share one walk, so their order matters. Each returns the columns really
  // advanced: the second asks for 2 and gets a plus the wide character, 1 + 2 = 3, which leaves
  // just z for the third.
  cpp_display_width_computation dw (data, len, policy8);
  EXPECT_EQ (dw.advance_display_cols (0), 0);
  EXPECT_EQ (dw.advance_display_cols (2), 3);  // the wide one straddles
  EXPECT_EQ (dw.advance_display_cols (5), 1);  // the line ends
}

TEST (DisplayWidthTest, FailedChecks)
{
  // Each policy breaks a single field. The tab stop is valid in no_function, so that policy passes
  // the first check and reaches the second one.
  const cpp_char_column_policy no_tabstop = { 0, 1, cpp_wcwidth };
  const cpp_char_column_policy no_function = { 8, 1, nullptr };
  // The expected text is a regular expression matched against the dying child's stderr. It
  // includes the line number of the check in dorize/charset.cc, so moving that check means
  // updating the number here.
  EXPECT_DEATH (cpp_display_width_computation ("a", 1, no_tabstop),
                "internal compiler error: in cpp_display_width_computation, "
                "at dorize/charset.cc:3247");
  // The message names cpp_display_width_computation although another function is called, because
  // the policy is checked where the conversion sets up its walk.
  EXPECT_DEATH (cpp_display_column_to_byte_column ("a", 1, 1, no_function),
                "in cpp_display_width_computation, at dorize/charset.cc:3248");
  EXPECT_DEATH (cpp_byte_column_to_display_column ("a", 1, -1, policy8),
                "in cpp_byte_column_to_display_column, at dorize/charset.cc");
  // A width function of the caller's is used for every code point.
  const cpp_char_column_policy own = { 8, 1, wide_undecodable };
  EXPECT_EQ (width_of ("\xe4\xb8\x80", own), 1);
}

TEST (Utf8Test, DecodeOne)
{
  // A result of 0 is success. EINVAL means that the input ran out, as for no bytes at all or for
  // e4 b8, while EILSEQ means that the bytes present are wrong. Forms of five and six bytes decode
  // here, up to 0x7FFFFFFF, though cpp_valid_utf8_p rejects them.
  struct row
  {
    const char *name;
    std::string bytes;
    int result;
    // In rows that expect an error this and the length are fillers, which the loop doesn't
    // compare.
    cppchar_t code_point;
    size_t length;
  } rows[] = {
    { "ascii", "A", 0, 0x41, 1 },
    { "two bytes", "\xc3\xa9", 0, 0xE9, 2 },
    { "three bytes", "\xe4\xb8\x80", 0, 0x4E00, 3 },
    { "four bytes", "\xf0\x9f\x98\x80", 0, 0x1F600, 4 },
    { "five bytes", "\xf8\x88\x80\x80\x80", 0, 0x200000, 5 },
    { "six bytes", "\xfd\xbf\xbf\xbf\xbf\xbf", 0, 0x7FFFFFFF, 6 },
    { "empty", "", EINVAL, 0, 0 },
    { "continuation lead", "\x80", EILSEQ, 0, 0 },
    { "lead FE", "\xfe\x80", EILSEQ, 0, 0 },
    { "lead FF", "\xff", EILSEQ, 0, 0 },
    { "truncated", "\xe4\xb8", EINVAL, 0, 0 },
    { "bad continuation", "\xc3\x28", EILSEQ, 0, 0 },
    { "overlong two", "\xc1\xbf", EILSEQ, 0, 0 },
    { "overlong three", "\xe0\x9f\xbf", EILSEQ, 0, 0 },
    { "surrogate", "\xed\xbf\xbf", EILSEQ, 0, 0 },
    { "last before surrogates", "\xed\x9f\xbf", 0, 0xD7FF, 3 },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      const unsigned char *p
        = reinterpret_cast<const unsigned char *> (r.bytes.data ());
      // Decoding moves p forward, so the starting point is kept to measure the bytes consumed.
      const unsigned char *start = p;
      size_t left = r.bytes.size ();
      cppchar_t c = 0;
      EXPECT_EQ (utf8_decode_one (&p, &left, &c), r.result);
      if (r.result == 0)
        {
          EXPECT_EQ (c, r.code_point);
          EXPECT_EQ (static_cast<size_t> (p - start), r.length);
          EXPECT_EQ (left, r.bytes.size () - r.length);
        }
      else
        {
          // A failed decode must leave the pointer and the count untouched, so that the caller can
          // still handle the offending byte itself.
          EXPECT_EQ (p, start);
          EXPECT_EQ (left, r.bytes.size ());
        }
    }
}

TEST (Utf8Test, EncodeOneRoundTrips)
{
  // Most of these values are the two sides of a length boundary, such as 0x7F with one byte and
  // 0x80 with two. The last is the largest 31-bit value.
  for (cppchar_t c : { 0x0U, 0x7FU, 0x80U, 0x7FFU, 0x800U, 0xFFFFU, 0x10000U,
                       0x10FFFFU, 0x1FFFFFU, 0x200000U, 0x3FFFFFFU,
                       0x4000000U, 0x7FFFFFFFU })
    {
      SCOPED_TRACE (c);
      // Two bytes more than the longest encoding, so that the check on the remaining room compares
      // a nonzero count even for six-byte values.
      unsigned char buf[8];
      unsigned char *out = buf;
      size_t room = sizeof buf;
      ASSERT_EQ (utf8_encode_one (c, &out, &room), 0);
      size_t n = static_cast<size_t> (out - buf);
      size_t expected = c < 0x80        ? 1
                        : c < 0x800     ? 2
                        : c < 0x10000   ? 3
                        : c < 0x200000  ? 4
                        : c < 0x4000000 ? 5
                                        : 6;
      EXPECT_EQ (n, expected);
      EXPECT_EQ (room, sizeof buf - n);
      // The decoder refuses surrogates with EILSEQ, so they can't make the round trip.
      if (c < 0xD800 || c > 0xDFFF)
        {
          const unsigned char *in = buf;
          size_t left = n;
          cppchar_t back = 0;
          EXPECT_EQ (utf8_decode_one (&in, &left, &back), 0);
          EXPECT_EQ (back, c);
        }
    }

  // U+4E00 needs three bytes and there is room for two. The encoder must notice this before it
  // writes: pointer, room and the 0xAA filler all have to be unchanged.
  unsigned char small[2] = { 0xAA, 0xAA };
  unsigned char *out = small;
  size_t room = 2;
  EXPECT_EQ (utf8_encode_one (0x4E00, &out, &room), E2BIG);
  EXPECT_EQ (out, small);
  EXPECT_EQ (room, 2U);
  EXPECT_EQ (small[0], 0xAA);
}

TEST (Utf8Test, Validity)
{
  struct row
  {
    const char *name;
    // A std::string rather than a C string, since the row with a NUL needs its length given; built
    // from the bare literal it would end after the a.
    std::string bytes;
    bool valid;
  } rows[] = {
    { "empty", "", true },
    { "ascii with a NUL", std::string ("a\0b", 3), true },
    { "two, three and four bytes", "\xc3\xa9\xe4\xb8\x80\xf0\x9f\x98\x80",
      true },
    { "last code point", "\xf4\x8f\xbf\xbf", true },
    { "past the last code point", "\xf4\x90\x80\x80", false },
    { "lead F5", "\xf5\x80\x80\x80", false },
    { "overlong two", "\xc0\x80", false },
    { "overlong three", "\xe0\x80\xaf", false },
    { "overlong four", "\xf0\x8f\xbf\xbf", false },
    { "first surrogate", "\xed\xa0\x80", false },
    { "last surrogate", "\xed\xbf\xbf", false },
    { "five bytes", "\xf8\x88\x80\x80\x80", false },
    { "six bytes", "\xfc\x84\x80\x80\x80\x80", false },
    { "truncated at the end", "ok\xe4\xb8", false },
    { "lone continuation", "a\x80", false },
    { "lead FE", "\xfe", false },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      EXPECT_EQ (cpp_valid_utf8_p (r.bytes.data (), r.bytes.size ()), r.valid);
    }
}

// Random and adversarial byte strings, judged by python3's strict decoder.
TEST (Utf8Test, ValidityAgainstPython)
{
  // The fixed seed repeats the same cases on each run, so a case number in a failure message can
  // be looked up again.
  std::mt19937 random (2024);
  // Bytes at the edges of every class of UTF-8 byte.
  const unsigned char edges[] = { 0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                  0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                  0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4,
                                  0xF5, 0xF7, 0xF8, 0xFB, 0xFC, 0xFD, 0xFE,
                                  0xFF };
  std::vector<std::string> cases;
  for (int i = 0; i < 20000; i++)
    {
      std::string bytes;
      size_t len = random () % 9;
      // About half the bytes come from the edges and the others from all 256 values. The length
      // runs from 0 to 8, so empty strings occur too.
      for (size_t k = 0; k < len; k++)
        bytes += static_cast<char> (random () % 2 ? edges[random () % sizeof edges]
                                                  : random () % 256);
      cases.push_back (bytes);
    }
  // Encoded values of every length, surrogates and values past the code
  // space among them, whole and cut short.
  for (int i = 0; i < 20000; i++)
    {
      // The random shift spreads the values over all bit lengths. Without it nearly every value
      // would be 0x4000000 or more and take six bytes.
      cppchar_t c = random () >> (random () % 32);
      unsigned char buf[6], *p = buf;
      size_t room = sizeof buf;
      // The mask keeps 31 bits, which fit the six bytes of the buffer, so the result needs no
      // check.
      utf8_encode_one (c & 0x7FFFFFFF, &p, &room);
      std::string bytes (reinterpret_cast<char *> (buf), p - buf);
      // Every fourth case is cut to between 0 and size - 1 bytes, so it always loses something.
      // The modulus can't be zero, because even U+0000 encodes to one byte.
      cases.push_back (i % 4 ? bytes : bytes.substr (0, random () % bytes.size ()));
    }

  temp_dir dir ("utf8-valid");
  const std::string input = dir.root + "/cases";
  {
    // The inner block ends the stream's life, which flushes and closes the file before python3
    // reads it.
    std::ofstream out (input);
    for (const std::string &bytes : cases)
      {
        // Hex keeps newlines and NULs in the data from upsetting the one-case-per-line format. The
        // loop variable is unsigned because a negative char would print as ffffff80 instead of 80.
        for (unsigned char b : bytes)
          {
            char hex[3];
            snprintf (hex, sizeof hex, "%02x", b);
            out << hex;
          }
        out << '\n';
      }
  }
  if (!tool_works ("python3 -c 1"))
    GTEST_SKIP () << "python3 is not available";
  int status;
  // The shell gets the program in single quotes, so the python3 code may contain double quotes
  // only. An empty case is a blank line, which decodes to nothing and prints 1.
  std::string command =
    "python3 -c '\n"
    "import sys\n"
    "for line in open(sys.argv[1]):\n"
    "    try:\n"
    "        bytes.fromhex(line.strip()).decode(\"utf-8\", \"strict\")\n"
    "        print(1)\n"
    "    except UnicodeDecodeError:\n"
    "        print(0)\n"
    "' " + shell_quote (input);
  std::string verdicts = command_output (command, &status);
  ASSERT_EQ (status, 0) << "the command failed: " << command;
  // Each verdict is one digit and a newline, so case i has its digit at offset 2 * i. The size has
  // to be right before the loop indexes the text.
  ASSERT_EQ (verdicts.size (), 2 * cases.size ());
  int wrong = 0, valid = 0;
  for (size_t i = 0; i < cases.size (); i++)
    {
      bool python = verdicts[2 * i] == '1';
      valid += python;
      // The count goes up on a mismatch only, because && stops earlier otherwise. Ten are reported
      // one by one, and the rest show in the total.
      if (cpp_valid_utf8_p (cases[i].data (), cases[i].size ()) != python
          && wrong++ < 10)
        ADD_FAILURE () << "case " << i << " of " << cases[i].size ()
                       << " bytes: python says " << python;
    }
  EXPECT_EQ (wrong, 0);
  // Both verdicts are well represented.
  EXPECT_GT (valid, 5000);
  // Of the 40000 cases more than 5000 must be valid and more than 5000 invalid; otherwise a
  // function with a constant answer could come close to passing.
  EXPECT_LT (valid, 35000);
}

TEST (UnicodeTablesTest, RangeCounts)
{
  // Display width: Unicode 15.1, one run per rule and data class;
  // combining and printable: Unicode 12.1.
  EXPECT_EQ (wcwidth_range_count, 957U);
  EXPECT_EQ (combining_range_count, 357U);
  EXPECT_EQ (printable_range_count, 1335U);
  // The ends are inclusive: the first run covers 0 to 0x2FF and the next one starts at U+0300.
  EXPECT_EQ (wcwidth_range_ends[0], 0x2FFU);
  EXPECT_EQ (wcwidth_range_ends[wcwidth_range_count - 1], 0xE01EFU);
  EXPECT_EQ (combining_range_ends[0], 0x2FFU);
  EXPECT_EQ (combining_range_ends[combining_range_count - 1], 0x10FFFEU);
  EXPECT_EQ (printable_range_ends[0], 0x1FU);
  EXPECT_EQ (printable_range_ends[printable_range_count - 1], 0x10FFFEU);
}

TEST (UnicodeTablesTest, LookupsAgreeWithTablesAtEveryBoundary)
{
  // Run k covers the code points after ends[k - 1] up to and including ends[k], and values[k] is
  // the answer for all of them.
  struct table
  {
    const char *name;
    const unsigned int *ends;
    const unsigned char *values;
    unsigned int count;
    // A plain function pointer, which the lambdas can convert to because they capture nothing.
    // They turn the yes or no answers into 1 or 0, to compare with the table's values.
    int (*lookup) (cppchar_t);
    // The answer for code points after the last run: width 1, but neither combining nor printable.
    int above;
  } tables[] = {
    { "width", wcwidth_range_ends, wcwidth_range_values, wcwidth_range_count,
      cpp_wcwidth, 1 },
    { "combining", combining_range_ends, combining_range_values,
      combining_range_count,
      [] (cppchar_t c) { return cpp_is_combining_char (c) ? 1 : 0; }, 0 },
    { "printable", printable_range_ends, printable_range_values,
      printable_range_count,
      [] (cppchar_t c) { return cpp_is_printable_char (c) ? 1 : 0; }, 0 },
  };
  for (const table &t : tables)
    {
      SCOPED_TRACE (t.name);
      for (unsigned int k = 0; k < t.count; k++)
        {
          cppchar_t first = k ? t.ends[k - 1] + 1 : 0;
          // This also proves that the ends strictly increase, since first is one more than the end
          // before it.
          ASSERT_LE (first, t.ends[k]) << k;
          EXPECT_EQ (t.lookup (first), t.values[k]) << std::hex << first;
          EXPECT_EQ (t.lookup (t.ends[k]), t.values[k]) << std::hex
                                                        << t.ends[k];
        }
      EXPECT_EQ (t.lookup (t.ends[t.count - 1] + 1), t.above);
      EXPECT_EQ (t.lookup (0x7FFFFFFF), t.above);
    }
}

TEST (UnicodeTablesTest, NamedCodePoints)
{
  // The three properties are independent. U+1160 has width 0 without being combining, and U+2A6E0
  // is 2 wide but not printable. A tab has width 1 here, because tab stops are applied by the
  // column computation and not by cpp_wcwidth.
  struct row
  {
    cppchar_t c;
    int width;
    bool combining;
    bool printable;
  } rows[] = {
    { 0x41, 1, false, true },    { 0x09, 1, false, false },
    { 0xAD, 1, false, false },   { 0x301, 0, true, true },
    { 0x4E00, 2, false, true },  { 0x200B, 0, false, false },
    { 0x2028, 1, false, true },  { 0x3248, 2, false, true },
    { 0x1160, 0, false, true },  { 0xD7B0, 0, false, true },
    { 0x0600, 1, false, false }, { 0x110BD, 1, false, false },
    { 0xFF21, 2, false, true },  { 0x20000, 2, false, true },
    { 0x2A6E0, 2, false, false }, { 0xE0100, 0, false, true },
    { 0xE000, 1, false, false }, { 0x0378, 1, false, false },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.c);
      EXPECT_EQ (cpp_wcwidth (r.c), r.width);
      EXPECT_EQ (cpp_is_combining_char (r.c), r.combining);
      EXPECT_EQ (cpp_is_printable_char (r.c), r.printable);
    }
}
