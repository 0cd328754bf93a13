// Character-set conversion: the built-in converters against python3's
// codecs and their error cases, conversion through iconv against the C
// library's iconv program, the reader's five converters, numeric escapes,
// source input with its padding, and whole files read for quoting.

#include "dorize/charset-convert.h"

#include "reader-fixture.h"

#include "../test-support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// A string is used because the data may hold null bytes. A literal with an embedded null must be
// given its length, as in bytes ("A\0", 2); without it the string would stop at the null.
typedef std::string bytes;

struct conversion_result
{
  bool ok;
  // The errno value after the call; it says something only when ok is false.
  int err;
  bytes out;
};

// Converts IN with CVT into a buffer that already holds "pre", so that a
// failure can be seen to leave the length alone.
conversion_result
convert (const cset_converter &cvt, const bytes &in)
{
  conversion_buffer buf;
  // The buffer starts full, so the first byte written must make it grow. It comes from malloc
  // because the converters resize it and the caller frees it.
  buf.allocated = 3;
  buf.length = 3;
  buf.text = static_cast<unsigned char *> (malloc (3));
  memcpy (buf.text, "pre", 3);
  // Cleared so that a value left by an earlier call cannot pass for the converter's own.
  errno = 0;
  bool ok = cvt.function (cvt.descriptor,
                          reinterpret_cast<const unsigned char *> (in.data ()),
                          in.size (), &buf);
  // errno is stored before the checks below, which may change it.
  conversion_result r { ok, errno, bytes () };
  EXPECT_GE (buf.length, 3U);
  EXPECT_EQ (memcmp (buf.text, "pre", 3), 0);
  if (ok)
    r.out.assign (reinterpret_cast<char *> (buf.text) + 3, buf.length - 3);
  else
    EXPECT_EQ (buf.length, 3U) << "a failure moved the length";
  // Growth may have moved the block, so the current pointer is freed and not the one first
  // allocated.
  free (buf.text);
  return r;
}

cset_converter
converter (const char *to, const char *from)
{
  // With a null reader an unsupported pair is not reported. Note the order: the target set comes
  // first.
  return make_converter (nullptr, to, from);
}

std::string
hex (const bytes &b)
{
  static const char digits[] = "0123456789abcdef";
  std::string h;
  // The bytes are taken as unsigned char, since 0xC3 as a negative char would give a negative
  // index into the digits. Here it gives "c3".
  for (unsigned char c : b)
    {
      h += digits[c >> 4];
      h += digits[c & 15];
    }
  return h;
}

bytes
unhex (const std::string &h)
{
  bytes b;
  // Two digits make one byte, and an odd last digit is ignored.
  for (size_t i = 0; i + 1 < h.size (); i += 2)
    b += static_cast<char> (std::stoi (h.substr (i, 2), nullptr, 16));
  return b;
}

TEST (CharsetConvertTest, BuiltinEdgeCases)
{
  const struct
  {
    const char *name;
    const char *from, *to;
    bytes in;
    // The two errors follow the convention of iconv: EINVAL for input that stops in the middle of
    // a character, EILSEQ for a sequence that is wrong whatever follows. A high surrogate at the
    // end is the former, one before an ordinary unit the latter.
    int err;  // 0 for success
    // Worked example for U+1F600: less 0x10000 it is 0xF600, whose upper ten bits are 0x3D and
    // lower ten 0x200, giving the pair D83D DE00. F4 90 80 80 is 0x110000, one past what a pair
    // can hold. The limits differ by direction: UTF-8 to UTF-32 lets 0x7FFFFFFF through, while the
    // way back rejects it.
    bytes out;
  } cases[] = {
    { "U+1F600 to UTF-16BE, high surrogate first", "UTF-8", "UTF-16BE",
      "\xF0\x9F\x98\x80", 0, bytes ("\xD8\x3D\xDE\x00", 4) },
    { "U+1F600 to UTF-16LE, high surrogate first", "UTF-8", "UTF-16LE",
      "\xF0\x9F\x98\x80", 0, bytes ("\x3D\xD8\x00\xDE", 4) },
    { "past U+10FFFF has no UTF-16 form", "UTF-8", "UTF-16LE",
      "\xF4\x90\x80\x80", EILSEQ, "" },
    { "six-byte 0x7FFFFFFF to UTF-32BE", "UTF-8", "UTF-32BE",
      "\xFD\xBF\xBF\xBF\xBF\xBF", 0, "\x7F\xFF\xFF\xFF" },
    { "UTF-32 0x7FFFFFFF is rejected", "UTF-32BE", "UTF-8",
      "\x7F\xFF\xFF\xFF", EILSEQ, "" },
    { "UTF-32 surrogate", "UTF-32LE", "UTF-8", bytes ("\x00\xD8\x00\x00", 4),
      EILSEQ, "" },
    { "UTF-32 cut short", "UTF-32LE", "UTF-8", bytes ("A\0\0", 3), EINVAL,
      "" },
    { "UTF-32LE to UTF-8", "UTF-32LE", "UTF-8",
      bytes ("\xE9\0\0\0\x00\xF6\x01\x00", 8), 0, "\xC3\xA9\xF0\x9F\x98\x80" },
    { "UTF-16LE odd byte count", "UTF-16LE", "UTF-8", bytes ("a\0b", 3),
      EINVAL, "" },
    { "UTF-16 lone low surrogate", "UTF-16LE", "UTF-8",
      bytes ("\x00\xDC", 2), EILSEQ, "" },
    { "UTF-16 high surrogate at the end", "UTF-16BE", "UTF-8",
      bytes ("\x00\x41\xD8\x3D", 4), EINVAL, "" },
    { "UTF-16 high surrogate before a non-surrogate", "UTF-16BE", "UTF-8",
      bytes ("\xD8\x3D\x00\x41", 4), EILSEQ, "" },
    { "UTF-16BE pair to UTF-8", "UTF-16BE", "UTF-8",
      bytes ("\x00\x41\xD8\x3D\xDE\x00", 6), 0, "A\xF0\x9F\x98\x80" },
    { "invalid UTF-8 is passed on", "UTF-8", "UTF-32LE", "\xC0\x80", EILSEQ,
      "" },
    { "UTF-8 cut short", "UTF-8", "UTF-16LE", "\xE2\x82", EINVAL, "" },
    { "empty input", "UTF-8", "UTF-16LE", "", 0, "" },
    { "names compare without case", "utf-16le", "Utf-8", bytes ("A\0", 2),
      0, "A" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      cset_converter cvt = converter (c.to, c.from);
      // Without these two checks a pair that was handled by iconv, or quietly fell back to
      // copying, could still pass some of the rows.
      EXPECT_NE (cvt.function, convert_with_iconv);
      EXPECT_NE (cvt.function, convert_copy);
      conversion_result r = convert (cvt, c.in);
      EXPECT_EQ (r.ok, c.err == 0);
      if (c.err)
        EXPECT_EQ (r.err, c.err);
      else
        EXPECT_EQ (hex (r.out), hex (c.out));
    }
}

TEST (CharsetConvertTest, CopyAndCount)
{
  // Equal names copy; growth is by a quarter of the new length.
  cset_converter copy = converter ("utf-8", "UTF-8");
  EXPECT_EQ (copy.function, convert_copy);
  EXPECT_EQ (copy.descriptor, CSET_NO_DESCRIPTOR);
  EXPECT_EQ (copy.width, -1);
  // Two bytes are in use out of four. Adding six makes a length of 8, and a quarter more gives the
  // 10 allocated bytes expected below.
  conversion_buffer buf = { static_cast<unsigned char *> (malloc (4)), 4, 2 };
  EXPECT_TRUE (convert_copy (CSET_NO_DESCRIPTOR,
                             reinterpret_cast<const unsigned char *> ("abcdef"),
                             6, &buf));
  EXPECT_EQ (buf.length, 8U);
  EXPECT_EQ (buf.allocated, 10U);
  free (buf.text);

  // This converter writes one blank for each character: the ten bytes of input are six characters,
  // so six blanks come out.
  cset_converter count = { convert_utf8_count_chars, nullptr, -1, "", "" };
  conversion_result r = convert (count, "h\xC3\xA9llo\xF0\x9F\x98\x80");
  EXPECT_TRUE (r.ok);
  EXPECT_EQ (r.out, "      ");
}

TEST (CharsetConvertTest, RandomTextMatchesPythonCodecs)
{
  // Random code points, surrogates excluded, each string in UTF-8 and in
  // the four built-in encodings, in hexadecimal.
  if (!tool_works ("python3 -c 1"))
    GTEST_SKIP () << "python3 is not installed";
  int status;
  // The seed is fixed, so a failure can be repeated. The limits are picked with equal chance to
  // give UTF-8 forms of one to four bytes, and a surrogate is replaced by 0x41. An empty string is
  // printed as "-", since an empty field would vanish when the line is split at blanks. The script
  // sits in single quotes for the shell, so it may use only double quotes itself.
  std::string listing = command_output (
    "python3 -c '\n"
    "import random\n"
    "r = random.Random(20)\n"
    "for n in range(200):\n"
    "    cps = []\n"
    "    for i in range(r.randrange(0, 12)):\n"
    "        lim = r.choice([0x7F, 0x7FF, 0xFFFF, 0x10FFFF])\n"
    "        c = r.randrange(1, lim + 1)\n"
    "        cps.append(c if not 0xD800 <= c <= 0xDFFF else 0x41)\n"
    "    s = \"\".join(map(chr, cps))\n"
    "    print(\" \".join(s.encode(e).hex() or \"-\" for e in\n"
    "        (\"utf-8\", \"utf-16-le\", \"utf-16-be\", \"utf-32-le\", \"utf-32-be\")))\n"
    "'",
    &status);
  ASSERT_EQ (status, 0) << "the command failed: python3 -c (the codec listing)";

  // The order must match the encodings in the listing after utf-8, because set i is compared with
  // field i + 1.
  const char *sets[] = { "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE" };
  std::istringstream lines (listing);
  std::string line;
  int rows = 0;
  while (std::getline (lines, line))
    {
      SCOPED_TRACE (line);
      std::istringstream fields (line);
      std::string field[5];
      for (std::string &f : field)
        {
          fields >> f;
          if (f == "-")
            f.clear ();
        }
      bytes utf8 = unhex (field[0]);
      for (int i = 0; i < 4; i++)
        {
          SCOPED_TRACE (sets[i]);
          // Each encoding is checked both ways against the listing: from UTF-8 and back. The way
          // back starts from python's bytes and not from the result above, so two errors cannot
          // cancel out.
          conversion_result there = convert (converter (sets[i], "UTF-8"), utf8);
          ASSERT_TRUE (there.ok);
          EXPECT_EQ (hex (there.out), field[i + 1]);
          conversion_result back
            = convert (converter ("UTF-8", sets[i]), unhex (field[i + 1]));
          ASSERT_TRUE (back.ok);
          EXPECT_EQ (hex (back.out), field[0]);
        }
      rows++;
    }
  // Guards against a short or empty listing, for which the loop would check too little and still
  // pass.
  EXPECT_EQ (rows, 200);
}

// What the C library's iconv program makes of IN.
bytes
iconv_program (const char *from, const char *to, const bytes &in)
{
  // A new directory for each call, so calls do not share the input file.
  temp_dir dir ("dorize-iconv");
  std::string name = dir.root + "/in";
  // The stream is a temporary: it is closed at the end of this statement, so the file is complete
  // before the command reads it.
  std::ofstream (name, std::ios::binary) << in;
  int status;
  std::string command
    = std::string ("iconv -f ") + from + " -t " + to + " " + shell_quote (name);
  bytes out = command_output (command, &status);
  EXPECT_EQ (status, 0) << "the command failed: " << command;
  return out;
}

TEST (CharsetConvertTest, IconvMatchesTheIconvProgram)
{
  bytes latin1;
  // The null byte is left out; the other 255 values all have a place in ISO-8859-1.
  for (int c = 1; c < 256; c++)
    latin1 += static_cast<char> (c);
  // Long enough that the output must grow many times.
  bytes text;
  for (int i = 0; i < 40; i++)
    text += "Hello, World 0123456789 ABCdef (-+*/) !?\n";

  // The input of each reverse row is made by the iconv program, not by the converter under test.
  // The text of 40 lines is 1640 bytes, against a buffer that starts with 3.
  const struct
  {
    const char *from, *to;
    bytes in;
  } cases[] = {
    { "ISO-8859-1", "UTF-8", latin1 },
    { "UTF-8", "ISO-8859-1", iconv_program ("ISO-8859-1", "UTF-8", latin1) },
    { "UTF-8", "EBCDIC-US", text },
    { "EBCDIC-US", "UTF-8", iconv_program ("UTF-8", "EBCDIC-US", text) },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (std::string (c.from) + " to " + c.to);
      cset_converter cvt = converter (c.to, c.from);
      // This must stop the test on failure, because a copying converter has no descriptor for the
      // iconv_close below.
      ASSERT_EQ (cvt.function, convert_with_iconv);
      conversion_result r = convert (cvt, c.in);
      EXPECT_TRUE (r.ok);
      EXPECT_EQ (hex (r.out), hex (iconv_program (c.from, c.to, c.in)));
      // A second conversion starts again from the initial state.
      conversion_result again = convert (cvt, c.in);
      EXPECT_EQ (again.out, r.out);
      // The descriptor was opened by make_converter, and whoever asked for the converter closes
      // it.
      iconv_close (cvt.descriptor);
    }

  // Into a buffer that has no text yet.
  cset_converter latin1_in = converter ("UTF-8", "ISO-8859-1");
  // A null text with no room is a valid start. The four bytes become five, since 0xE9 takes two
  // bytes in UTF-8.
  conversion_buffer empty = { nullptr, 0, 0 };
  EXPECT_TRUE (latin1_in.function (
    latin1_in.descriptor, reinterpret_cast<const unsigned char *> ("caf\xE9"),
    4, &empty));
  EXPECT_EQ (bytes (reinterpret_cast<char *> (empty.text), empty.length),
             "caf\xC3\xA9");
  free (empty.text);
  iconv_close (latin1_in.descriptor);

  cset_converter cvt = converter ("ISO-8859-1", "UTF-8");
  // The euro sign, U+20AC, is well-formed UTF-8 but has no place in ISO-8859-1, so the failure
  // comes from the target set.
  conversion_result r = convert (cvt, "\xE2\x82\xAC");
  EXPECT_FALSE (r.ok);
  EXPECT_EQ (r.err, EILSEQ);
  iconv_close (cvt.descriptor);
}

TEST (CharsetConvertTest, UnknownSetCopies)
{
  reader_fixture f;
  // The fixture's reader is not passed here, so its list of diagnostics must stay empty.
  cset_converter silent = make_converter (nullptr, "UTF-8", "NO-SUCH-SET");
  EXPECT_EQ (silent.function, convert_copy);
  EXPECT_TRUE (f.seen.empty ());

  // Now the failure is reported, but a usable converter still comes back: it copies the bytes
  // unchanged, so callers need no check for a missing function.
  cset_converter reported = make_converter (f.reader, "UTF-8", "NO-SUCH-SET");
  EXPECT_EQ (reported.function, convert_copy);
  EXPECT_EQ (reported.descriptor, CSET_NO_DESCRIPTOR);
  ASSERT_EQ (f.seen.size (), 1U);
  EXPECT_EQ (f.seen[0].level, CPP_DL_ERROR);
  EXPECT_EQ (f.seen[0].text,
             "conversion from NO-SUCH-SET to UTF-8 not supported by iconv");
}

TEST (CharsetConvertTest, ReaderConverters)
{
  const struct
  {
    const char *name;
    bool big;
    unsigned int wchar;
    // A null exec leaves the reader's default in place. A null wide is stored as it is, and the
    // wide set then follows from the width and byte order of wchar_t.
    const char *exec, *wide;
    const char *narrow_to, *char16_to, *char32_to, *wide_to;
  } cases[] = {
    { "defaults", true, 32, nullptr, nullptr, "UTF-8", "UTF-16BE", "UTF-32BE",
      "UTF-32BE" },
    { "little-endian 16-bit wchar_t", false, 16, nullptr, nullptr, "UTF-8",
      "UTF-16LE", "UTF-32LE", "UTF-16LE" },
    { "8-bit wchar_t", true, 8, nullptr, nullptr, "UTF-8", "UTF-16BE",
      "UTF-32BE", "UTF-8" },
    { "named sets", false, 32, "ISO-8859-1", "UTF-16BE", "ISO-8859-1",
      "UTF-16LE", "UTF-32LE", "UTF-16BE" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      reader_fixture f;
      cpp_reader_options *o = cpp_get_options (f.reader);
      // The options must be set before cpp_init_converters, which picks the sets from them: a
      // wchar_t of 32, 16 or 8 bits gives UTF-32, UTF-16 or UTF-8 when no wide set is named.
      o->big_endian = c.big;
      o->wchar_precision = c.wchar;
      if (c.exec)
        o->exec_charset = c.exec;
      o->wide_exec_charset = c.wide;
      cpp_init_converters (f.reader);
      EXPECT_TRUE (f.seen.empty ());
      EXPECT_STREQ (cpp_narrow_charset_name (f.reader), c.narrow_to);
      EXPECT_STREQ (cpp_wide_charset_name (f.reader), c.wide_to);

      const struct
      {
        cpp_ttype type;
        const char *to;
        int width;
      } tokens[] = {
        { CPP_STRING, c.narrow_to, 8 },      { CPP_CHAR, c.narrow_to, 8 },
        { CPP_NAME, c.narrow_to, 8 },        { CPP_UTF8CHAR, "UTF-8", 8 },
        { CPP_UTF8STRING, "UTF-8", 8 },      { CPP_CHAR16, c.char16_to, 16 },
        { CPP_STRING16, c.char16_to, 16 },   { CPP_CHAR32, c.char32_to, 32 },
        { CPP_STRING32, c.char32_to, 32 },   { CPP_WCHAR, c.wide_to, int (c.wchar) },
        { CPP_WSTRING, c.wide_to, int (c.wchar) },
      };
      for (const auto &t : tokens)
        {
          SCOPED_TRACE (t.type);
          cset_converter cvt = converter_for_token_type (f.reader, t.type);
          EXPECT_STREQ (cvt.to, t.to);
          EXPECT_STREQ (cvt.from, "UTF-8");
          // The width of wide literals follows wchar_precision even when a set is named: the last
          // case has UTF-16BE with a width of 32.
          EXPECT_EQ (cvt.width, t.width);
        }
    }
}

TEST (CharsetConvertTest, NumericEscapes)
{
  reader_fixture f;
  cpp_reader_options *o = cpp_get_options (f.reader);
  const struct
  {
    const char *name;
    bool big;
    int width;
    cppchar_t value;
    bytes out;
  } cases[] = {
    { "16 bits, big-endian", true, 16, 0x1234, "\x12\x34" },
    { "16 bits, little-endian", false, 16, 0x1234, "\x34\x12" },
    { "32 bits, big-endian", true, 32, 0x12345678, "\x12\x34\x56\x78" },
    { "32 bits, little-endian", false, 32, 0x12345678, "\x78\x56\x34\x12" },
    { "one char keeps the low byte", true, 8, 0x1FF, "\xFF" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      o->big_endian = c.big;
      // Only the width matters to these cases, so the names can stay empty and the function is the
      // plain copy.
      cset_converter cvt = { convert_copy, CSET_NO_DESCRIPTOR, c.width, "", "" };
      // Full, so that the value must grow the buffer.
      conversion_buffer buf = { static_cast<unsigned char *> (malloc (1)), 1, 1 };
      buf.text[0] = 'x';
      emit_numeric_value (f.reader, c.value, &buf, cvt);
      // The x in front shows that the value was added after the existing text and that growing
      // kept it.
      EXPECT_EQ (hex (bytes (reinterpret_cast<char *> (buf.text), buf.length)),
                 hex ("x" + c.out));
      free (buf.text);
    }
}

struct converted_input
{
  // The block to free. It can differ from the buffer passed in, since a conversion makes a new
  // one.
  const unsigned char *start;
  // The first byte to lex, which lies past a skipped byte order mark; size counts from here and
  // not from start.
  const unsigned char *first;
  off_t size;
};

converted_input
convert_input (cpp_reader *reader, const char *charset, const bytes &in)
{
  // As a file is read: room for the padding after the bytes.
  size_t size = in.size () + 16;
  unsigned char *buf = static_cast<unsigned char *> (malloc (size));
  memcpy (buf, in.data (), in.size ());
  converted_input r;
  // The buffer is handed over with this call. Afterwards the callers free only start, and not buf.
  r.first = _cpp_convert_input (reader, charset, buf, size, in.size (),
                                &r.start, &r.size);
  return r;
}

TEST (CharsetConvertTest, SourceInput)
{
  const struct
  {
    const char *name;
    const char *charset;
    bytes in;
    size_t bom;      // bytes skipped at the start
    bytes text;      // from the first byte to lex
    // The byte placed after the text, so that a lexer finds a line end there. It is a newline
    // except after a final carriage return, where a newline would make the two read as one \r\n
    // pair.
    char sentinel;
  } cases[] = {
    { "empty", "UTF-8", "", 0, "", '\n' },
    { "ends in a newline", "UTF-8", "a\n", 0, "a\n", '\n' },
    { "ends in a carriage return", "UTF-8", "a\r", 0, "a\r", '\r' },
    { "ends in anything else", "UTF-8", "a\r\nb", 0, "a\r\nb", '\n' },
    { "a mark is skipped without conversion", "utf-8", "\xEF\xBB\xBFx", 3,
      "x", '\n' },
    { "a lone two-byte mark is kept", "UTF-8", "\xEF\xBB", 0, "\xEF\xBB",
      '\n' },
    { "converted from UTF-16LE", "UTF-16le",
      bytes ("\xFF\xFE" "a\0\r\0", 6), 3, "a\r", '\r' },
    { "converted through iconv", "ISO-8859-1", "\xE9\n", 0, "\xC3\xA9\n",
      '\n' },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      converted_input r = convert_input (nullptr, c.charset, c.in);
      ASSERT_NE (r.first, nullptr);
      EXPECT_EQ (r.first, r.start + c.bom);
      // Checked before the text is read, since a shorter result would make the comparison run past
      // its end.
      ASSERT_EQ (r.size, static_cast<off_t> (c.text.size ()));
      EXPECT_EQ (bytes (reinterpret_cast<const char *> (r.first), c.text.size ()),
                 c.text);
      // 16 bytes follow the text: the sentinel and 15 zeros.
      const unsigned char *pad = r.first + c.text.size ();
      EXPECT_EQ (pad[0], c.sentinel);
      for (int i = 1; i < 16; i++)
        EXPECT_EQ (pad[i], 0) << i;
      free (const_cast<unsigned char *> (r.start));
    }
}

TEST (CharsetConvertTest, SourceInputThatCannotBeConverted)
{
  // Three bytes cannot be whole UTF-16 units. Without a reader to report to, the failure shows as
  // null pointers and nothing is left to free.
  converted_input r = convert_input (nullptr, "UTF-16LE", bytes ("a\0b", 3));
  EXPECT_EQ (r.first, nullptr);
  EXPECT_EQ (r.start, nullptr);
  EXPECT_EQ (r.size, 0);

  // With a reader the failure is reported and the file reads as empty.
  reader_fixture f;
  r = convert_input (f.reader, "UTF-16LE", bytes ("a\0b", 3));
  // An empty file is still a real buffer: it has its newline sentinel and must be freed.
  ASSERT_NE (r.first, nullptr);
  EXPECT_EQ (r.size, 0);
  EXPECT_EQ (r.first[0], '\n');
  free (const_cast<unsigned char *> (r.start));
  ASSERT_EQ (f.seen.size (), 1U);
  EXPECT_EQ (f.seen[0].level, CPP_DL_ERROR);
  EXPECT_EQ (f.seen[0].text, "failure to convert UTF-16LE to UTF-8");
}

TEST (CharsetConvertTest, ConvertedSourceOfFiles)
{
  temp_dir dir ("dorize-source");
  // Writes the file and returns its path. It is called while the table below is being filled, so
  // the files exist before the first case runs.
  auto file = [&] (const char *name, const bytes &content) {
    std::string path = dir.root + "/" + name;
    std::ofstream (path, std::ios::binary) << content;
    return path;
  };
  const struct
  {
    const char *name;
    std::string path;
    const char *charset;
    bool ok;
    // iconv uses up the mark of "UTF-16" to learn the byte order, so nothing is left to skip. The
    // UTF-8 mark stays in the data and is stepped over, which gives 3.
    size_t bom;
    bytes text;
  } cases[] = {
    { "UTF-16LE", file ("le.c", bytes ("i\0n\0t\0\n\0", 8)), "UTF-16LE", true,
      0, "int\n" },
    { "UTF-16 with its mark, through iconv",
      file ("bom.c", bytes ("\xFE\xFF\0x\0\xE9", 6)), "UTF-16", true, 0,
      "x\xC3\xA9" },
    { "UTF-8 with a mark", file ("u8.c", "\xEF\xBB\xBFint;"), "UTF-8", true, 3,
      "int;" },
    { "an unknown set copies", file ("raw.c", "\xE9t\xE9"), "NO-SUCH-SET",
      true, 0, "\xE9t\xE9" },
    { "invalid UTF-16", file ("odd.c", bytes ("a\0b", 3)), "UTF-16LE", false,
      0, "" },
    { "a missing file", dir.root + "/missing.c", "UTF-8", false, 0, "" },
    { "a directory", dir.root, "UTF-8", false, 0, "" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      cpp_converted_source s = cpp_get_converted_source (c.path.c_str (),
                                                         c.charset);
      // A failed conversion and a file that cannot be read look the same to the caller: null
      // pointers and a length of 0, with nothing to free.
      if (!c.ok)
        {
          EXPECT_EQ (s.to_free, nullptr);
          EXPECT_EQ (s.data, nullptr);
          EXPECT_EQ (s.len, 0U);
          continue;
        }
      ASSERT_NE (s.to_free, nullptr);
      // data may point into the middle of the block, so to_free is the pointer to release.
      EXPECT_EQ (s.data, s.to_free + c.bom);
      EXPECT_EQ (bytes (s.data, s.len), c.text);
      // The newline lies one past the length: it can be read but is not counted in len.
      EXPECT_EQ (s.data[s.len], '\n');
      free (s.to_free);
    }
}

TEST (CharsetConvertTest, TrivialInputAndMarks)
{
  EXPECT_TRUE (cpp_input_conversion_trivial_p ("UTF-8"));
  EXPECT_TRUE (cpp_input_conversion_trivial_p ("utf-8"));
  // Case is ignored, but nothing else is: a trailing blank or a missing hyphen means the input is
  // not taken as UTF-8 already.
  EXPECT_FALSE (cpp_input_conversion_trivial_p ("UTF-8 "));
  EXPECT_FALSE (cpp_input_conversion_trivial_p ("UTF8"));
  EXPECT_EQ (cpp_check_utf8_bom ("\xEF\xBB\xBF", 3), 3);
  // The result is the number of bytes to skip, 3 or 0. The length passed sets the limit: with 2
  // the mark counts as incomplete, even though its third byte follows in memory.
  EXPECT_EQ (cpp_check_utf8_bom ("\xEF\xBB\xBFx", 2), 0);
  EXPECT_EQ (cpp_check_utf8_bom ("\xEF\xBB\xBE", 3), 0);
  EXPECT_STREQ (_cpp_default_encoding (), "UTF-8");
}

} // namespace
