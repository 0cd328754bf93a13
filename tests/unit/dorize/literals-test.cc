// String literals and character constants: the escapes with their
// diagnostics, the bytes of each kind in both byte orders, execution
// character sets, character-constant values, the source range of each
// byte, and basic characters in the execution set.

#include "dorize/literals.h"

#include "dorize/charset-convert.h"
#include "reader-fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Flags for the extras argument, one bit each so that a row can combine them with |. They stop at
// 8, because CharacterConstants adds its own flags from 16 up and masks with 15 before passing
// them here.
enum
{
  PEDANTIC = 1,
  TRADITIONAL = 2,
  LITTLE = 4,
  C90_COMPAT = 8
};

// A reader with its converters set from the options EXTRAS and CHARSET.
struct literal_fixture : reader_fixture
{
  // Options are written first and the converters built last, because the converters are chosen
  // from the options. A test that later changes a character set or the wide precision has to call
  // cpp_init_converters again, as the wide-character tests below do.
  explicit literal_fixture (c_lang lang, unsigned int extras = 0,
                            const char *exec_charset = nullptr)
    : reader_fixture (lang)
  {
    cpp_reader_options *o = cpp_get_options (reader);
    o->pedantic = (extras & PEDANTIC) != 0;
    o->warn_traditional = (extras & TRADITIONAL) != 0;
    // This flag and the next one only override a default. Without LITTLE the reader keeps its
    // initial byte order, which BytesPerKindAndByteOrder expects to be big-endian.
    if (extras & LITTLE)
      o->big_endian = 0;
    if (extras & C90_COMPAT)
      o->warn_c90_c99_compat = 1;
    if (exec_charset)
      o->exec_charset = exec_charset;
    cpp_init_converters (reader);
  }

  // The bytes of the literals SEGMENTS read as TYPE as hex pairs, or
  // "failed".
  std::string bytes (const std::vector<std::string> &segments, cpp_ttype type)
  {
    // Each entry borrows the characters of a string in segments, so segments must outlive the
    // interpret call. The length comes from size (), not from a search for a terminator.
    std::vector<cpp_string> from;
    for (const std::string &p : segments)
      from.push_back (
        { static_cast<unsigned int> (p.size ()),
          reinterpret_cast<const unsigned char *> (p.c_str ()) });
    cpp_string to;
    // On failure to is not read or freed; the word "failed" cannot be mistaken for hex pairs.
    if (!cpp_interpret_string (reader, from.data (), from.size (), &to, type))
      return "failed";
    std::string out;
    for (unsigned int i = 0; i < to.len; i++)
      {
        // Four chars hold the longest piece exactly: a separating space, two hex digits and the
        // terminator. The first byte gets no space, so 61 then 00 gives "61 00".
        char pair[4];
        snprintf (pair, sizeof pair, "%s%02x", i ? " " : "", to.text[i]);
        out += pair;
      }
    // The interpreted text belongs to the caller and is released with free; the cast only removes
    // the const of the field.
    free (const_cast<unsigned char *> (to.text));
    return out;
  }

  // Joins everything recorded since the fixture was built or seen was last cleared, one message
  // per line in order of arrival. Levels other than the four tested here are shown as "warning".
  std::string messages () const
  {
    std::string out;
    for (const recorded_diagnostic &d : seen)
      {
        const char *level = d.level == CPP_DL_ERROR     ? "error"
                            : d.level == CPP_DL_PEDWARN ? "pedwarn"
                            : d.level == CPP_DL_NOTE    ? "note"
                            : d.level == CPP_DL_ICE     ? "ice"
                                                        : "warning";
        out += std::string (level) + ": " + d.text + "\n";
      }
    return out;
  }
};

// One literal with its expected outcome. The bytes include the terminating 00, and the messages
// are compared as a whole, so an extra, missing or reordered diagnostic fails the row.
struct escape_case
{
  const char *spelling;
  c_lang lang;
  unsigned int extras;
  std::string bytes;
  std::string messages;
};

void
check_escapes (const std::vector<escape_case> &cases,
               cpp_ttype type = CPP_STRING)
{
  for (const escape_case &c : cases)
    {
      SCOPED_TRACE (std::string (c.spelling) + " in lang "
                    + std::to_string (c.lang));
      // A new fixture for each row keeps diagnostics and options of one row out of the next.
      literal_fixture f (c.lang, c.extras);
      // The literal has to be interpreted before messages () is compared, since interpreting it is
      // what records the diagnostics.
      EXPECT_EQ (f.bytes ({ c.spelling }, type), c.bytes);
      EXPECT_EQ (f.messages (), c.messages);
    }
}

// Covers how far each numeric escape reads and what remains after an error. An octal escape takes
// at most three digits, so \1234\0 is 53 (octal 123), 34 (the digit 4), 00, and then the
// terminator 00. An unknown escape such as \q leaves the character itself, 71.
TEST (LiteralsTest, SimpleAndNumericEscapes)
{
  // Out-of-range values keep their low byte: \x100 gives 00, and \777, which is 0x1ff, gives ff.
  // Leading zeros do not count as overflow, so \x000000000041 is silent while \x1000000041 is
  // diagnosed, though both give 41. In \o{78} the 8 ends the octal digits; after the error reading
  // resumes there, leaving 38 and 7d for "8}".
  check_escapes ({
    { R"("\\\'\"\?")", LANG_C17, PEDANTIC, "5c 27 22 3f 00", "" },
    { R"("\%\(\[\{")", LANG_C17, 0, "25 28 5b 7b 00", "" },
    { R"("\%\(")", LANG_C17, PEDANTIC, "25 28 00",
      "pedwarn: unknown escape sequence: '\\%'\n"
      "pedwarn: unknown escape sequence: '\\('\n" },
    { R"("\a")", LANG_C17, TRADITIONAL, "07 00",
      "warning: the meaning of '\\a' is different in traditional C\n" },
    { R"("\b\f\n\r\t\v")", LANG_C17, 0, "08 0c 0a 0d 09 0b 00", "" },
    { R"("\e\E")", LANG_C17, 0, "1b 1b 00", "" },
    { R"("\e")", LANG_C17, PEDANTIC, "1b 00",
      "pedwarn: non-ISO-standard escape sequence, '\\e'\n" },
    { R"("\q")", LANG_C17, PEDANTIC, "71 00",
      "pedwarn: unknown escape sequence: '\\q'\n" },
    { "\"\\\x01\"", LANG_C17, PEDANTIC, "01 00",
      "pedwarn: unknown escape sequence: '\\001'\n" },
    { R"("\x41\x4a")", LANG_C17, 0, "41 4a 00", "" },
    { R"("\x{41}")", LANG_C17, PEDANTIC, "41 00",
      "pedwarn: delimited escape sequences are only valid in C++23\n" },
    { R"("\x{41}")", LANG_CXX23, PEDANTIC, "41 00", "" },
    { R"("\x{}z")", LANG_CXX23, 0, "7a 00",
      "error: empty delimited escape sequence\n" },
    { R"("\x{41")", LANG_CXX23, 0, "00",
      "error: '\\x{' not terminated with '}' after \\x{41\n" },
    { R"("\xg")", LANG_C17, 0, "67 00",
      "error: \\x used with no following hex digits\n" },
    { R"("\x100")", LANG_C17, 0, "00 00",
      "pedwarn: hex escape sequence out of range\n" },
    { R"("\x000000000041")", LANG_C17, 0, "41 00", "" },
    { R"("\x1000000041")", LANG_C17, 0, "41 00",
      "pedwarn: hex escape sequence out of range\n" },
    { R"("\x41")", LANG_C17, TRADITIONAL, "41 00",
      "warning: the meaning of '\\x' is different in traditional C\n" },
    { R"("\1234\0")", LANG_C17, 0, "53 34 00 00", "" },
    { R"("\777")", LANG_C17, 0, "ff 00",
      "pedwarn: octal escape sequence out of range\n" },
    { R"("\o{101}\o{777}")", LANG_CXX23, 0, "41 ff 00",
      "pedwarn: octal escape sequence out of range\n" },
    { R"("\o{101}")", LANG_CXX20, PEDANTIC, "41 00",
      "pedwarn: delimited escape sequences are only valid in C++23\n" },
    { R"("\o7")", LANG_CXX23, 0, "37 00",
      "error: '\\o' not followed by '{'\n" },
    { R"("\o{}")", LANG_CXX23, 0, "00",
      "error: empty delimited escape sequence\n" },
    { R"("\o{78}")", LANG_CXX23, 0, "38 7d 00",
      "error: '\\o{' not terminated with '}' after \\o{7\n" },
  });
}

// A valid name is encoded as UTF-8: U+00E9 is 3 * 64 + 0x29, hence c3 a9. Most rejected names
// still leave a byte, 01, so the literal as a whole is produced despite the error.
TEST (LiteralsTest, UniversalCharacterNames)
{
  check_escapes ({
    { R"("\u00e9\U0001F600")", LANG_C17, 0, "c3 a9 f0 9f 98 80 00", "" },
    { R"("\u0041")", LANG_C17, 0, "01 00",
      "error: \\u0041 is not a valid universal character\n" },
    { R"("\u0041\u0024\u0040\u0060")", LANG_CXX17, 0, "41 24 40 60 00", "" },
    { R"("\u0024\u0040\u0060")", LANG_C17, 0, "24 40 60 00", "" },
    { R"("\uD800")", LANG_CXX17, 0, "01 00",
      "error: \\uD800 is not a valid universal character\n" },
    { R"("\u00e")", LANG_C17, 0, "01 00",
      "error: incomplete universal character name \\u00e\n" },
    { R"("\U0000004")", LANG_CXX17, 0, "01 00",
      "error: incomplete universal character name \\U0000004\n" },
    { R"("\u{000000041}")", LANG_CXX23, 0, "41 00", "" },
    { R"("\u{41}")", LANG_CXX20, PEDANTIC, "41 00",
      "pedwarn: delimited escape sequences are only valid in C++23\n" },
    { R"("\u{110000}")", LANG_C17, 0, "f4 90 80 80 00",
      "pedwarn: \\u{110000} is outside the UCS codespace\n" },
    { R"("\u{110000}")", LANG_CXX17, 0, "f4 90 80 80 00", "" },
    { R"("\U00110000")", LANG_CXX20, 0, "f4 90 80 80 00",
      "pedwarn: \\U00110000 is outside the UCS codespace\n" },
    { R"("\u{123456789}")", LANG_CXX23, 0, "01 00",
      "error: \\u{123456789} is not a valid universal character\n" },
    { R"("\u{12")", LANG_CXX23, 0, "01 00",
      "error: '\\u{' not terminated with '}' after \\u{12\n" },
    { R"("\u{}")", LANG_CXX23, 0, "00 00",
      "error: empty delimited escape sequence\n" },
    { R"("\u{}")", LANG_C23, 0, "01 00",
      "error: empty delimited escape sequence\n"
      "error: \\u{} is not a valid universal character\n" },
    { R"("\u00e9")", LANG_C89, 0, "c3 a9 00",
      "warning: universal character names are only valid in C++ and C99\n" },
    { R"("\u00e9")", LANG_C99, C90_COMPAT, "c3 a9 00",
      "warning: C99's universal character names are incompatible with "
      "C90\n" },
    { R"("\u00e9")", LANG_CXX17, TRADITIONAL, "c3 a9 00",
      "warning: the meaning of '\\u' is different in traditional C\n" },
  });
}

// A name that matches only when case and separators are ignored is an error, yet the suggested
// character is still used: "latin small letter a" gives 61 plus a note. With no match at all the
// result is c3 80, the encoding of U+00C0.
TEST (LiteralsTest, NamedCharacters)
{
  // Hangul syllables and CJK ideographs are checked at U+AC01 and U+4E00, with 4DC0 refused as
  // lying outside the ideographs. O-E and OE are two characters, U+1180 and U+116C, whose names
  // differ only by the hyphen, so loose matching must not drop that hyphen. LINE FEED is accepted
  // as a name, but the abbreviation LF is not.
  check_escapes ({
    { R"("\N{LATIN SMALL LETTER A}")", LANG_CXX23, PEDANTIC, "61 00", "" },
    { R"("\N{LATIN SMALL LETTER A}")", LANG_CXX20, PEDANTIC, "61 00",
      "pedwarn: named universal character escapes are only valid in "
      "C++23\n" },
    { R"("\N{latin small letter a}")", LANG_CXX23, 0, "61 00",
      "error: \\N{latin small letter a} is not a valid universal "
      "character\n"
      "note: did you mean \\N{LATIN SMALL LETTER A}?\n" },
    { R"("\N{NO SUCH NAME}")", LANG_CXX23, 0, "c3 80 00",
      "error: \\N{NO SUCH NAME} is not a valid universal character\n" },
    { R"("\N{HANGUL SYLLABLE GAG}")", LANG_CXX23, 0, "ea b0 81 00", "" },
    { R"("\N{CJK UNIFIED IDEOGRAPH-4E00}")", LANG_CXX23, 0, "e4 b8 80 00",
      "" },
    { R"("\N{CJK UNIFIED IDEOGRAPH-4DC0}")", LANG_CXX23, 0, "c3 80 00",
      "error: \\N{CJK UNIFIED IDEOGRAPH-4DC0} is not a valid universal "
      "character\n" },
    { R"("\N{HANGUL JUNGSEONG O-E}\N{HANGUL JUNGSEONG OE}")", LANG_CXX23, 0,
      "e1 86 80 e1 85 ac 00", "" },
    { R"("\N{hangul jungseong o-e}")", LANG_CXX23, 0, "e1 86 80 00",
      "error: \\N{hangul jungseong o-e} is not a valid universal "
      "character\n"
      "note: did you mean \\N{HANGUL JUNGSEONG O-E}?\n" },
    { R"("\N{hangul_jungseong_oe}")", LANG_CXX23, 0, "e1 85 ac 00",
      "error: \\N{hangul_jungseong_oe} is not a valid universal "
      "character\n"
      "note: did you mean \\N{HANGUL JUNGSEONG OE}?\n" },
    { R"("\N{LINE FEED}\N{LF}")", LANG_CXX23, 0, "0a c3 80 00",
      "error: \\N{LF} is not a valid universal character\n" },
    { R"("\N0041")", LANG_CXX23, 0, "41 00",
      "error: '\\N' not followed by '{'\n" },
    { R"("\N{}")", LANG_CXX23, 0, "40 00",
      "error: empty named universal character escape sequence\n" },
    { R"("\N{ABC")", LANG_CXX23, 0, "01 00",
      "error: '\\N{' not terminated with '}' after \\N{ABC\n" },
    { R"("\N{ABC")", LANG_C23, 0, "01 00",
      "error: '\\N{' not terminated with '}' after \\N{ABC\n"
      "error: \\N{ABC is not a valid universal character\n" },
  });
}

// In an unevaluated string the numeric escapes are still converted, and the complaint depends on
// the pedantic option: the second row has the same kind of escape and no message. The message
// shows only the first character after the backslash, so \101 is reported as '\1'.
TEST (LiteralsTest, UnevaluatedStrings)
{
  check_escapes ({
    { R"("\x41\101\o{101}")", LANG_CXX23, PEDANTIC, "41 41 41 00",
      "pedwarn: numeric escape sequence in unevaluated string: '\\x'\n"
      "pedwarn: numeric escape sequence in unevaluated string: '\\1'\n"
      "pedwarn: numeric escape sequence in unevaluated string: '\\o'\n" },
    { R"("\x41")", LANG_CXX23, 0, "41 00", "" },
  }, CPP_UNEVAL_STRING);
}

// Checks code unit width and byte order for each kind of string, then joining of segments, then a
// 16-bit wide type.
TEST (LiteralsTest, BytesPerKindAndByteOrder)
{
  struct row
  {
    const char *spelling;
    cpp_ttype type;
    std::string big, little;
  };
  const row rows[] = {
    { R"("a\u00e9")", CPP_STRING, "61 c3 a9 00", "61 c3 a9 00" },
    { R"(u8"a\u00e9")", CPP_UTF8STRING, "61 c3 a9 00", "61 c3 a9 00" },
    { R"(u"a\U0001F600")", CPP_STRING16, "00 61 d8 3d de 00 00 00",
      "61 00 3d d8 00 de 00 00" },
    { R"(u"\x1234")", CPP_STRING16, "12 34 00 00", "34 12 00 00" },
    { R"(U"a\u00e9")", CPP_STRING32,
      "00 00 00 61 00 00 00 e9 00 00 00 00",
      "61 00 00 00 e9 00 00 00 00 00 00 00" },
    { R"(L"\x12345678")", CPP_WSTRING, "12 34 56 78 00 00 00 00",
      "78 56 34 12 00 00 00 00" },
    { R"t(R"x(a\n)x")t", CPP_STRING, "61 5c 6e 00", "61 5c 6e 00" },
    { R"t(u8R"(")")t", CPP_UTF8STRING, "22 00", "22 00" },
    { R"t(uR"--(\u00e9)--")t", CPP_STRING16, "00 5c 00 75 00 30 00 30 00 65 "
                                          "00 39 00 00",
      "5c 00 75 00 30 00 30 00 65 00 39 00 00 00" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.spelling);
      // The same row is read by two readers that differ only in byte order, so the one-byte kinds
      // must give equal results from both.
      literal_fixture big (LANG_CXX23), little (LANG_CXX23, LITTLE);
      EXPECT_EQ (big.bytes ({ r.spelling }, r.type), r.big);
      EXPECT_EQ (little.bytes ({ r.spelling }, r.type), r.little);
      EXPECT_EQ (big.messages () + little.messages (), "");
    }

  literal_fixture f (LANG_CXX23, LITTLE);
  // Raw and ordinary segments may be mixed, and the joined string has a single terminator, not one
  // for each segment.
  EXPECT_EQ (f.bytes ({ R"("ab")", R"("\x63")", R"t(R"(d)")t" }, CPP_STRING),
             "61 62 63 64 00")
    << "segments are joined";
  // The segment "b" has no prefix but still becomes the two bytes 62 00, because the width comes
  // from the type passed in.
  EXPECT_EQ (f.bytes ({ R"(u"a")", R"("b")" }, CPP_STRING16),
             "61 00 62 00 00 00")
    << "every segment takes the kind's width";
  // With no segments at all the result is the terminator alone.
  EXPECT_EQ (f.bytes ({}, CPP_STRING), "00");

  // A 16-bit wide character set, as on a small target.
  literal_fixture narrow_wide (LANG_C17, LITTLE);
  // The constructor has already built the converters for the default width, so they are rebuilt
  // after this change.
  cpp_get_options (narrow_wide.reader)->wchar_precision = 16;
  cpp_init_converters (narrow_wide.reader);
  // \x12345 does not fit 16 bits; the low part 0x2345 is kept and stored as 45 23, with the
  // pedwarn checked next.
  EXPECT_EQ (narrow_wide.bytes ({ R"(L"\u00e9\x12345")" }, CPP_WSTRING),
             "e9 00 45 23 00 00");
  EXPECT_EQ (narrow_wide.messages (),
             "pedwarn: hex escape sequence out of range\n");
}

TEST (LiteralsTest, ExecutionCharacterSets)
{
  literal_fixture latin1 (LANG_C17, 0, "ISO-8859-1");
  // The same character arrives three ways: the universal name and the é in the source (two bytes
  // of UTF-8) are converted to e9, while \xe9 is put out as that byte directly. This relies on the
  // test source being stored as UTF-8.
  EXPECT_EQ (latin1.bytes ({ R"("\u00e9\xe9é")" }, CPP_STRING),
             "e9 e9 e9 00");
  EXPECT_EQ (latin1.messages (), "");

  // U+0100 does not exist in Latin-1. Written as an escape, it is dropped with an error and the
  // rest of the literal survives as 61 62 00.
  EXPECT_EQ (latin1.bytes ({ R"("a\u0100b")" }, CPP_STRING), "61 62 00");
  EXPECT_EQ (latin1.messages (),
             std::string ("error: converting UCN to execution character set: ")
               + strerror (EILSEQ) + "\n");
  // The fixture is reused, so its recorded messages are cleared to let the next comparison see
  // only its own.
  latin1.seen.clear ();

  // The bytes c4 80 are U+0100 written directly in the source. Here the failed conversion refuses
  // the whole literal, unlike the escape above.
  EXPECT_EQ (latin1.bytes ({ "\"a\xc4\x80\"" }, CPP_STRING), "failed");
  EXPECT_EQ (latin1.messages (),
             std::string ("error: converting to execution character set: ")
               + strerror (EILSEQ) + "\n");
  latin1.seen.clear ();

  // A simple escape whose byte the set lacks; the rest goes on.
  literal_fixture ebcdic (LANG_C17, 0, "IBM037");
  // IBM037 has A at c1 and this newline at 25, so both plain characters and simple escapes pass
  // through the execution converter.
  EXPECT_EQ (ebcdic.bytes ({ R"("A\n")" }, CPP_STRING), "c1 25 00");
  std::string text = R"("A")";
  // The length 3 counts both quotes, which are part of the spelling handed to the interpreter.
  cpp_string segment = { 3, reinterpret_cast<const unsigned char *> (
                            text.c_str ()) };
  cpp_string to;
  // Stops the test on failure, as to would otherwise be read and freed without having been filled.
  // The ebcdic reader must give the untranslated A here, then c1 again below, which shows that the
  // bypass lasts for this one call.
  ASSERT_TRUE (cpp_interpret_string_notranslate (ebcdic.reader, &segment, 1,
                                                 &to, CPP_STRING));
  // The expected length is given explicitly, because the string holds the terminating NUL as its
  // second character.
  EXPECT_EQ (std::string (reinterpret_cast<const char *> (to.text), to.len),
             std::string ("A\0", 2));
  free (const_cast<unsigned char *> (to.text));
  EXPECT_EQ (ebcdic.bytes ({ R"("A")" }, CPP_STRING), "c1 00")
    << "the execution set is back";
}

// ---- Character constants ---------------------------------------------------

TEST (LiteralsTest, CharacterConstants)
{
  // Continues the bits of the flags at the top of the file, so that both sets fit in one extras
  // field.
  enum
  {
    UNSIGNED_CHAR = 16,
    WCHAR16 = 32,
    SIGNED_WCHAR = 64
  };
  // value is written as a signed number or a bit pattern, whichever reads better; chars and
  // is_unsigned are the two outputs of cpp_interpret_charconst.
  struct row
  {
    const char *spelling;
    cpp_ttype type;
    c_lang lang;
    unsigned int extras;
    long value;
    unsigned int chars;
    int is_unsigned;
    std::string messages;
  };
  // Plain constants pack their bytes into an int: 'ab' is 0x6162, and 'abcde' loses its first
  // byte, leaving 0x62636465 and a count of 4. A single \377 is -1 or 255 depending on char
  // signedness, but several characters give a signed result even with unsigned char. Prefixed
  // constants keep the last code unit instead: u'ab' is 0x62 and u'\U0001F600' is the low
  // surrogate 0xde00.
  const row rows[] = {
    { "'a'", CPP_CHAR, LANG_C17, 0, 97, 1, 0, "" },
    { "'ab'", CPP_CHAR, LANG_C17, 0, 0x6162, 2, 0,
      "warning: multi-character character constant\n" },
    { "'abcde'", CPP_CHAR, LANG_C17, 0, 0x62636465, 4, 0,
      "warning: multi-character literal with 5 characters exceeds 'int' "
      "size of 4 bytes\n" },
    { "'\\377'", CPP_CHAR, LANG_C17, 0, -1, 1, 0, "" },
    { "'\\377'", CPP_CHAR, LANG_C17, UNSIGNED_CHAR, 255, 1, 1, "" },
    { "'\\377\\377'", CPP_CHAR, LANG_C17, UNSIGNED_CHAR, 0xffff, 2, 0,
      "warning: multi-character character constant\n" },
    { "'\\377\\377\\377\\377'", CPP_CHAR, LANG_C17, UNSIGNED_CHAR, -1, 4, 0,
      "warning: multi-character character constant\n" },
    { "'\\u00e9'", CPP_CHAR, LANG_CXX17, PEDANTIC, 0xc3a9, 2, 0,
      "pedwarn: character not encodable in a single execution character "
      "code unit\n" },
    { "'a\\u00e9'", CPP_CHAR, LANG_CXX17, PEDANTIC, 0x61c3a9, 3, 0,
      "pedwarn: at least one character in a multi-character literal not "
      "encodable in a single execution character code unit\n" },
    { "'\\u00e9'", CPP_CHAR, LANG_C17, PEDANTIC, 0xc3a9, 2, 0,
      "warning: multi-character character constant\n" },
    { "''", CPP_CHAR, LANG_C17, 0, 0, 0, 0,
      "error: empty character constant\n" },
    { "'\\x{}'", CPP_CHAR, LANG_CXX23, UNSIGNED_CHAR, 0, 0, 1,
      "error: empty delimited escape sequence\n" },
    { "u8'a'", CPP_UTF8CHAR, LANG_C23, 0, 97, 1, 1, "" },
    { "u8'\\xff'", CPP_UTF8CHAR, LANG_CXX20, 0, 255, 1, 1, "" },
    { "u8'ab'", CPP_UTF8CHAR, LANG_C23, 0, 0x62, 1, 1,
      "error: multi-character literal cannot have an encoding prefix\n" },
    { "u8'\\u00e9'", CPP_UTF8CHAR, LANG_C23, 0, 0xa9, 1, 1,
      "error: character not encodable in a single code unit\n" },
    { "u8''", CPP_UTF8CHAR, LANG_C23, 0, 0, 0, 0,
      "error: empty character constant\n" },
    { "u8'\\x{}'", CPP_UTF8CHAR, LANG_CXX23, 0, 0, 0, 1,
      "error: empty delimited escape sequence\n"
      "error: character not encodable in a single code unit\n" },
    { "L'\\u00e9'", CPP_WCHAR, LANG_C17, 0, 0xe9, 1, 1, "" },
    { "L'\\xffffffff'", CPP_WCHAR, LANG_C17, SIGNED_WCHAR, -1, 1, 0, "" },
    { "L'\\xffff'", CPP_WCHAR, LANG_C17, WCHAR16 | SIGNED_WCHAR, -1, 1, 0,
      "" },
    { "L'\\xffff'", CPP_WCHAR, LANG_C17, WCHAR16, 0xffff, 1, 1, "" },
    { "L'ab'", CPP_WCHAR, LANG_C17, 0, 0x62, 1, 1,
      "warning: multi-character literal cannot have an encoding prefix\n" },
    { "L'ab'", CPP_WCHAR, LANG_CXX17, 0, 0x62, 1, 1,
      "warning: multi-character literal cannot have an encoding prefix\n" },
    { "L'ab'", CPP_WCHAR, LANG_CXX23, 0, 0x62, 1, 1,
      "error: multi-character literal cannot have an encoding prefix\n" },
    { "u'ab'", CPP_CHAR16, LANG_CXX17, 0, 0x62, 1, 1,
      "error: multi-character literal cannot have an encoding prefix\n" },
    { "u'ab'", CPP_CHAR16, LANG_C17, 0, 0x62, 1, 1,
      "warning: multi-character literal cannot have an encoding prefix\n" },
    { "u'\\U0001F600'", CPP_CHAR16, LANG_CXX17, 0, 0xde00, 1, 1,
      "error: character not encodable in a single code unit\n" },
    { "U'\\U0001F600'", CPP_CHAR32, LANG_CXX17, 0, 0x1f600, 1, 1, "" },
    { "U'\\xffffffff'", CPP_CHAR32, LANG_CXX17, LITTLE, -1, 1, 1, "" },
    { "u'\\x1234'", CPP_CHAR16, LANG_CXX17, LITTLE, 0x1234, 1, 1, "" },
    { "L''", CPP_WCHAR, LANG_C17, 0, 0, 0, 0,
      "error: empty character constant\n" },
    { "L'\\x{}'", CPP_WCHAR, LANG_CXX23, 0, 0, 0, 0,
      "error: empty delimited escape sequence\n" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (std::string (r.spelling) + " in lang "
                    + std::to_string (r.lang));
      // Only the low four bits belong to the fixture; the others are applied by hand below.
      literal_fixture f (r.lang, r.extras & 15);
      cpp_reader_options *o = cpp_get_options (f.reader);
      o->unsigned_char = (r.extras & UNSIGNED_CHAR) != 0;
      if (r.extras & SIGNED_WCHAR)
        o->unsigned_wchar = 0;
      if (r.extras & WCHAR16)
        {
          // The wide converter depends on this width, so it is rebuilt. With 16 signed bits
          // L'\xffff' is -1; with 16 unsigned bits it is 0xffff.
          o->wchar_precision = 16;
          cpp_init_converters (f.reader);
        }
      std::string text = r.spelling;
      // The token borrows the characters of text, which lives until the end of this iteration.
      cpp_token token = {};
      token.type = r.type;
      token.val.str.len = static_cast<unsigned int> (text.size ());
      token.val.str.text = reinterpret_cast<const unsigned char *> (
        text.c_str ());
      // Neither output is 99 in any row, so one that the call leaves unwritten makes the
      // comparison fail.
      unsigned int chars = 99;
      int is_unsigned = 99;
      cppchar_t value
        = cpp_interpret_charconst (f.reader, &token, &chars, &is_unsigned);
      // Both sides are narrowed to int first, so that an unsigned result of 0xffffffff equals an
      // expected -1 whatever the width of long.
      EXPECT_EQ (static_cast<long> (static_cast<int> (value)),
                 static_cast<long> (static_cast<int> (r.value)));
      EXPECT_EQ (chars, r.chars);
      EXPECT_EQ (is_unsigned, r.is_unsigned);
      EXPECT_EQ (f.messages (), r.messages);
    }
}

// A wide set whose characters take fewer bytes than the wide type, or not
// a whole number of its units: the literal is refused, never read past.
TEST (LiteralsTest, WideSetNarrowerThanTheType)
{
  // Constants and strings share one table, so result is text: a decimal value for the former, hex
  // pairs or "failed" for the latter.
  struct row
  {
    const char *wide_set;
    unsigned int wchar_precision;
    const char *spelling;
    cpp_ttype type;
    const char *result;  // the value of a constant, the bytes of a string
    std::string messages;
  };
  // The 4 in the message is the size of a 32-bit wide type, so this helper suits only the rows
  // with a precision of 32.
  auto refused = [] (const std::string &set) {
    return "error: converting to " + set
           + " leaves part of a 4-byte code unit\n";
  };
  // A refused constant has the value 0 and a refused string fails. In UTF-16LE an a takes two
  // bytes, half of a 4-byte unit. A numeric escape is written as a full unit without conversion,
  // so L'\x41' works even with ASCII, but L'a\x41' is refused because of its a. In the UTF-32BE
  // row the named set fixes the byte order, although the reader is little-endian.
  const row rows[] = {
    { "UTF-16LE", 32, "L'a'", CPP_WCHAR, "0", refused ("UTF-16LE") },
    { "UCS-2", 32, "L'a'", CPP_WCHAR, "0", refused ("UCS-2") },
    { "LATIN1", 32, "L'a'", CPP_WCHAR, "0", refused ("LATIN1") },
    { "UTF-8", 32, "L'ab'", CPP_WCHAR, "0", refused ("UTF-8") },
    { "ASCII", 32, "L'\\x41'", CPP_WCHAR, "65", "" },
    { "ASCII", 32, "L'a\\x41'", CPP_WCHAR, "0", refused ("ASCII") },
    { "UTF-16LE", 32, "L\"a\"", CPP_WSTRING, "failed", refused ("UTF-16LE") },
    { "UTF-8", 32, "L\"\\u00e9\"", CPP_WSTRING, "failed", refused ("UTF-8") },
    // Sets that fit the type.
    { "UTF-16LE", 16, "L'a'", CPP_WCHAR, "97", "" },
    { "UTF-16LE", 16, "L\"a\"", CPP_WSTRING, "61 00 00 00", "" },
    { "UTF-32BE", 32, "L\"a\"", CPP_WSTRING, "00 00 00 61 00 00 00 00", "" },
    { "UTF-8", 8, "L'a'", CPP_WCHAR, "97", "" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (std::string (r.spelling) + " in " + r.wide_set);
      literal_fixture f (LANG_C17, LITTLE);
      cpp_reader_options *o = cpp_get_options (f.reader);
      o->wide_exec_charset = r.wide_set;
      o->wchar_precision = r.wchar_precision;
      // Runs after both the set and the precision are in place, replacing the converters that the
      // constructor made from the defaults.
      cpp_init_converters (f.reader);
      if (r.type == CPP_WSTRING)
        EXPECT_EQ (f.bytes ({ r.spelling }, r.type), r.result);
      else
        {
          cpp_token token = {};
          token.type = r.type;
          token.val.str.len = static_cast<unsigned int> (strlen (r.spelling));
          token.val.str.text
            = reinterpret_cast<const unsigned char *> (r.spelling);
          // The call requires these two outputs, but this test compares only the value and the
          // messages.
          unsigned int chars;
          int is_unsigned;
          cppchar_t value
            = cpp_interpret_charconst (f.reader, &token, &chars, &is_unsigned);
          EXPECT_EQ (std::to_string (value), r.result);
        }
      EXPECT_EQ (f.messages (), r.messages);
    }
}

TEST (LiteralsTest, SourceCharacterCount)
{
  // One reader serves all rows, so the single check after the loop covers them together.
  literal_fixture f (LANG_CXX23);
  struct row
  {
    const char *spelling;
    cpp_ttype type;
    size_t count;
  };
  const row rows[] = {
    { "'a'", CPP_CHAR, 2 },
    { "'a\\u00e9\\x41é'", CPP_CHAR, 5 },
    { "L'ab'", CPP_CHAR, 3 },
    { "\"\\x{\"", CPP_STRING, 1 },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.spelling);
      cpp_string s = { static_cast<unsigned int> (strlen (r.spelling)),
                       reinterpret_cast<const unsigned char *> (r.spelling) };
      EXPECT_EQ (count_source_chars (f.reader, s, r.type), r.count);
    }
  EXPECT_EQ (f.messages (), "") << "counting reports nothing";
}

// ---- Ranges ----------------------------------------------------------------

// The columns of each range as "START-FINISH", or START alone.
std::string
columns (line_maps *set, const cpp_substring_ranges &ranges)
{
  std::string out;
  for (int i = 0; i < ranges.get_num_ranges (); i++)
    {
      // Each end is looked up in the table separately to turn its location into a column. A finish
      // equal to the start is left out, so a one-column range prints as "6" and not "6-6".
      source_range r = ranges.get_range (i);
      int start = linemap_expand_location (
                    set, linemap_lookup (set, r.start), r.start)
                    .column;
      int finish = linemap_expand_location (
                     set, linemap_lookup (set, r.finish), r.finish)
                     .column;
      out += (i ? " " : "") + std::to_string (start);
      if (finish != start)
        out += "-" + std::to_string (finish);
    }
  return out;
}

// Each byte of the result has a range in the source, and the last range is that of the terminator,
// placed on the closing quote or, for a raw string, on the closing parenthesis.
TEST (LiteralsTest, RangesOfEachByte)
{
  // Columns carry range bits here, as in a compiler's line table.
  table t (5);
  linemap_add (&t.set, LC_ENTER, 0, "s.c", 1);
  linemap_line_start (&t.set, 1, 100);
  struct row
  {
    const char *spelling;
    unsigned int column;
    cpp_ttype type;
    std::string columns;
  };
  const row rows[] = {
    { R"("a\x41g")", 5, CPP_STRING, "6 7-10 11 12" },
    { R"("\u00e9\n")", 1, CPP_STRING, "2-7 2-7 8-9 10" },
    { R"("\N{LATIN SMALL LETTER A}")", 3, CPP_STRING, "4-27 28" },
    { R"(u8"\x{41}")", 2, CPP_UTF8STRING, "5-10 11" },
    { R"t(R"x(ab)x")t", 1, CPP_STRING, "5 6 7" },
    { R"("abcdefghijklmnopqrst")", 1, CPP_STRING,
      "2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.spelling);
      literal_fixture f (LANG_CXX23);
      std::string text = r.spelling;
      cpp_string segment = { static_cast<unsigned int> (text.size ()),
                           reinterpret_cast<const unsigned char *> (
                             text.c_str ()) };
      // The reader starts at the first character of the spelling, prefix included, and is stepped
      // along the literal as it is interpreted, so each use needs a new one.
      cpp_string_location_reader reader (
        linemap_position_for_column (&t.set, r.column), &t.set);
      cpp_substring_ranges ranges;
      // A null result means success; otherwise the call returns the reason as a string.
      EXPECT_EQ (cpp_interpret_string_ranges (f.reader, &segment, &reader, 1,
                                              &ranges, r.type),
                 nullptr);
      EXPECT_EQ (columns (&t.set, ranges), r.columns);
    }

  // Two segments on one line, the terminator after the last.
  literal_fixture f (LANG_CXX23);
  std::string a = R"("a")", b = R"("\x62")";
  cpp_string segments[] = {
    { 3, reinterpret_cast<const unsigned char *> (a.c_str ()) },
    { 6, reinterpret_cast<const unsigned char *> (b.c_str ()) },
  };
  // One reader for each segment, in the same order. The second literal opens in column 5, so its
  // escape covers 6-9 and its closing quote is at 10. The quote that closes the first segment
  // yields no range.
  cpp_string_location_reader readers[] = {
    { linemap_position_for_column (&t.set, 1), &t.set },
    { linemap_position_for_column (&t.set, 5), &t.set },
  };
  cpp_substring_ranges ranges;
  EXPECT_EQ (cpp_interpret_string_ranges (f.reader, segments, readers, 2,
                                          &ranges, CPP_STRING),
             nullptr);
  EXPECT_EQ (columns (&t.set, ranges), "2 6-9 10");

  // A reserved location has no map to step through.
  cpp_string_location_reader nowhere (0, &t.set);
  // Asked twice to show that the reader stays at 0 and does not step on to other locations.
  EXPECT_EQ (nowhere.get_next ().start, 0u);
  EXPECT_EQ (nowhere.get_next ().finish, 0u);

  // Refusals, silently.
  cpp_substring_ranges wide;
  std::string l = R"(L"a")";
  cpp_string lsegment = { 4, reinterpret_cast<const unsigned char *> (
                             l.c_str ()) };
  cpp_string_location_reader lreader (linemap_position_for_column (&t.set, 1),
                                      &t.set);
  // A wide string is refused with a reason and leaves the ranges empty, instead of giving ranges
  // that do not match its bytes.
  EXPECT_STREQ (cpp_interpret_string_ranges (f.reader, &lsegment, &lreader, 1,
                                             &wide, CPP_WSTRING),
                "execution character set != source character set");
  EXPECT_EQ (wide.get_num_ranges (), 0);
  // Without quotes the text is no literal, so interpretation itself fails.
  std::string bare = "abc";
  cpp_string bsegment = { 3, reinterpret_cast<const unsigned char *> (
                             bare.c_str ()) };
  cpp_string_location_reader breader (linemap_position_for_column (&t.set, 1),
                                      &t.set);
  cpp_substring_ranges none;
  EXPECT_STREQ (cpp_interpret_string_ranges (f.reader, &bsegment, &breader, 1,
                                             &none, CPP_STRING),
                "cpp_interpret_string_1 failed");
  // Covers everything done with this reader since the two-segment case: failures come back only as
  // the returned string.
  EXPECT_EQ (f.messages (), "");
}

TEST (LiteralsTest, BasicCharactersInTheExecutionSet)
{
  literal_fixture utf8 (LANG_C17);
  EXPECT_EQ (cpp_host_to_exec_charset (utf8.reader, 'A'), 0x41u);
  // 0x7F is outside the basic character set, so the result is 0 and an internal error is recorded.
  EXPECT_EQ (cpp_host_to_exec_charset (utf8.reader, 0x7F), 0u);
  literal_fixture ebcdic (LANG_C17, 0, "IBM037");
  EXPECT_EQ (cpp_host_to_exec_charset (ebcdic.reader, 'A'), 0xC1u);
  literal_fixture wide (LANG_C17, 0, "UTF-16BE");
  // In UTF-16BE an A takes two bytes and cannot be returned as one, so this too gives 0.
  EXPECT_EQ (cpp_host_to_exec_charset (wide.reader, 'A'), 0u);
  // The EBCDIC reader adds nothing here. The blank line arises because the first message ends in a
  // newline of its own and messages () appends another.
  EXPECT_EQ (utf8.messages () + ebcdic.messages () + wide.messages (),
             "ice: character 0x7f is not in the basic source character set\n"
             "\n"
             "ice: character 0x41 is not unibyte in execution character "
             "set\n");
}

} // namespace
