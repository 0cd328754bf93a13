// The printer's storage and append primitives: wrapping, prefixes,
// indentation, escaping, UTF-8 decoding and encoding, taking the text out
// and flushing.

#include "pretty-print.h"

#include "intl.h"
#include "utility/libvarda.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Returns a copy, so the result stays valid when the printer is changed or destroyed.
std::string
text_of (pretty_printer &pp)
{
  return pp_formatted_text (&pp);
}

// Reads the whole stream from its start, so a second call returns the earlier output again along
// with what was added. It stops at end of file, which leaves the position where further writes
// append.
std::string
read_stream (FILE *fp)
{
  fflush (fp);
  rewind (fp);
  std::string s;
  // An int, so that EOF stays distinct from the byte 0xff.
  int c;
  while ((c = fgetc (fp)) != EOF)
    s += static_cast<char> (c);
  return s;
}

} // namespace

TEST (pretty_print, wrapping_and_prefix_table)
{
  struct row
  {
    const char *name;
    int cutoff;
    diagnostic_prefixing_rule_t rule;
    const char *prefix;
    // Pieces separated by "|" are appended by separate calls.
    const char *text;
    const char *expected;
  };
  // With a cut-off, a word moves to a new line when its length reaches the columns left: at 10,
  // "abcdefghij" breaks first and "abcdefghi" stays. At 8, "abcd " leaves 3 columns, so "efg"
  // moves. Without a cut-off the text is copied as it is, and a prefix goes before an appended
  // piece that starts a line, not after a newline inside it: "x\ny\n" and then "z\n" get two
  // prefixes, not three.
  const row rows[] = {
    { "no cut-off keeps blanks", 0, DIAGNOSTICS_SHOW_PREFIX_ONCE, nullptr,
      "a  b\tc   d", "a  b\tc   d" },
    { "no cut-off, prefix every line", 0, DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE,
      "p: ", "x\ny\n|z\n", "p: x\ny\np: z\n" },
    { "no cut-off, prefix once", 0, DIAGNOSTICS_SHOW_PREFIX_ONCE, "p: ",
      "x\n|y", "p: x\n   y" },
    { "prefix never", 0, DIAGNOSTICS_SHOW_PREFIX_NEVER, "p: ", "x\ny",
      "x\ny" },
    { "cut-off 20, once", 20, DIAGNOSTICS_SHOW_PREFIX_ONCE, "p: ",
      "aaaa bbbb cccc dddd eeee ffff",
      "p: aaaa bbbb cccc \n   dddd eeee ffff" },
    { "cut-off 20, every line", 20, DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE, "p: ",
      "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk",
      // A 3-byte prefix leaves fewer than 32 columns, so lines get 52.
      "p: aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii \np: jjjj kkkk" },
    { "long word at line start breaks first", 10, DIAGNOSTICS_SHOW_PREFIX_ONCE,
      nullptr, "abcdefghij", "\nabcdefghij" },
    { "word that just fits", 10, DIAGNOSTICS_SHOW_PREFIX_ONCE, nullptr,
      "abcdefghi", "abcdefghi" },
    { "tab becomes a space", 20, DIAGNOSTICS_SHOW_PREFIX_ONCE, nullptr,
      "a\tb", "a b" },
    { "newline in text", 20, DIAGNOSTICS_SHOW_PREFIX_ONCE, "p: ", "a\nb",
      "p: a\n   b" },
    { "blank before the break stays", 8, DIAGNOSTICS_SHOW_PREFIX_ONCE,
      nullptr, "abcd efg hij", "abcd \nefg hij" },
    { "two blanks give two spaces", 20, DIAGNOSTICS_SHOW_PREFIX_ONCE, nullptr,
      "a  b", "a  b" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      pretty_printer pp (r.cutoff);
      // Set before the prefix, because pp_set_prefix derives the usable line width from the rule
      // in force; assigning the field alone recomputes nothing.
      pp.prefixing_rule = r.rule;
      pp_set_prefix (&pp, r.prefix ? xstrdup (r.prefix) : nullptr);
      std::string text = r.text;
      // The <= lets an empty text or a trailing bar still make one empty call. For the last piece
      // bar becomes the text's size, so start moves past the end and the loop stops.
      for (size_t start = 0, bar; start <= text.size (); start = bar + 1)
        {
          bar = text.find ('|', start);
          if (bar == std::string::npos)
            bar = text.size ();
          pp_string (&pp, text.substr (start, bar - start).c_str ());
        }
      EXPECT_EQ (text_of (pp), r.expected);
    }
}

// The width is widened just when the prefix goes on each line and leaves fewer than 32 columns for
// text.
TEST (pretty_print, maximum_length_rule)
{
  struct row
  {
    int cutoff;
    diagnostic_prefixing_rule_t rule;
    const char *prefix;
    int expected;
  };
  // At cut-off 40 an 8-byte prefix leaves exactly 32 columns and the width stays 40; 9 bytes leave
  // 31, so the width becomes 40 + 32 = 72. A missing prefix counts as length 0, so a cut-off of 10
  // becomes 42. Cut-off 0 means no wrapping and stays 0.
  const row rows[] = {
    { 40, DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE, "12345678901234567890", 72 },
    { 40, DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE, "12345", 40 },
    { 40, DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE, "12345678", 40 },
    { 40, DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE, "123456789", 72 },
    { 40, DIAGNOSTICS_SHOW_PREFIX_ONCE, "12345678901234567890", 40 },
    { 40, DIAGNOSTICS_SHOW_PREFIX_NEVER, "12345678901234567890", 40 },
    { 0, DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE, "12345678901234567890", 0 },
    { 10, DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE, nullptr, 42 },
  };
  for (const row &r : rows)
    {
      // A null prefix is replaced by a word, since a std::string cannot be joined with a null
      // pointer.
      SCOPED_TRACE (std::to_string (r.cutoff) + " "
                    + (r.prefix ? r.prefix : "(none)"));
      pretty_printer pp;
      pp.prefixing_rule = r.rule;
      pp_set_prefix (&pp, r.prefix ? xstrdup (r.prefix) : nullptr);
      pp_set_line_maximum_length (&pp, r.cutoff);
      EXPECT_EQ (pp.maximum_length, r.expected);
    }
}

TEST (pretty_print, character_and_line_breaks)
{
  // A continuation byte never breaks a line; a space at the limit becomes
  // the line break; other bytes at the limit go on the next line.
  pretty_printer pp (5);
  const char *abcd = "abcd";
  // Four of the five columns are used now, so the lead byte 0xc3 still fits and the line is full
  // when 0xa9 follows.
  pp_append_text (&pp, abcd, abcd + 4);
  pp_character (&pp, 0xc3);
  pp_character (&pp, 0xa9);
  // The line length counts bytes: the two-byte character takes it from 4 to 6, one past the
  // cut-off, as breaking in between would split the character.
  EXPECT_EQ (pp.buffer->line_length, 6);
  pp_character (&pp, ' ');
  EXPECT_EQ (pp.buffer->line_length, 0);
  const char *vwxyz = "vwxyz";
  // Fills the new line to exactly 5, so the 'q' after it has to open another.
  pp_append_text (&pp, vwxyz, vwxyz + 5);
  pp_character (&pp, 'q');
  EXPECT_EQ (text_of (pp), "abcd\xc3\xa9\nvwxyz\nq");

  // With wrapping on, spaces that open a line are dropped.
  pretty_printer wrapping (8);
  const char *spaced = "  ab";
  pp_append_text (&wrapping, spaced, spaced + 4);
  EXPECT_EQ (text_of (wrapping), "ab");

  // Without wrapping a newline byte from pp_character still counts.
  pretty_printer plain;
  pp_character (&plain, '\n');
  // pp_character treats the newline as one more byte in the line; pp_newline is the call that
  // starts a new line and resets the count.
  EXPECT_EQ (plain.buffer->line_length, 1);
  pp_newline (&plain);
  EXPECT_EQ (plain.buffer->line_length, 0);
}

TEST (pretty_print, indentation)
{
  pretty_printer pp;
  pp_string (&pp, "a");
  // The amount adds up over calls: the first line is indented by 2 and the next by 2 + 2 = 4.
  pp_newline_indented (&pp, 2);
  pp_string (&pp, "b");
  pp_newline_indented (&pp, 2);
  pp_string (&pp, "c");
  // The first pp_space_if_padded writes one space and uses the padding up, so the second writes
  // nothing. pp_separate_by then writes the comma and a space after it.
  pp.padding = 1;
  pp_space_if_padded (&pp);
  pp_space_if_padded (&pp);
  pp_separate_by (&pp, ',');
  pp_string (&pp, "d");
  EXPECT_EQ (text_of (pp), "a\n  b\n    c , d");

  // Indentation spaces at the wrap point become a line break.
  pretty_printer narrow (3);
  const char *abc = "abc";
  pp_append_text (&narrow, abc, abc + 3);
  // The line is full at 3 columns, so of the two indentation spaces the first turns into the line
  // break and the second opens the new line.
  narrow.indent_skip = 2;
  pp_indent (&narrow);
  EXPECT_EQ (text_of (narrow), "abc\n ");
}

TEST (pretty_print, escaped_append_table)
{
  struct row
  {
    const char *in;
    // -1 means up to the terminator; otherwise a byte count, which allows a zero byte inside the
    // text and can stop before its end.
    int n;
    const char *expected;
  };
  // Valid UTF-8 passes through, while control characters and malformed sequences are escaped byte
  // by byte. Malformed covers a lone lead byte, a sequence cut short, the overlong form c0 80 and
  // the surrogate ed a0 80. Tab counts as a control character here.
  const row rows[] = {
    { "\x01", -1, "\\x01" },
    { "\xc3\xa9", -1, "\xc3\xa9" },
    { "\xc3", -1, "\\xc3" },
    { "a\x7f" "b", -1, "a\\x7fb" },
    { "\xe2\x80\x98q\xe2\x80\x99", -1, "\xe2\x80\x98q\xe2\x80\x99" },
    { "\xc0\x80", -1, "\\xc0\\x80" },
    { "\xed\xa0\x80", -1, "\\xed\\xa0\\x80" },
    { "\xe2\x80", -1, "\\xe2\\x80" },
    { "tab\there", -1, "tab\\x09here" },
    { "a\0b", 3, "a\\x00b" },
    { "abc", 2, "ab" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.expected);
      pretty_printer pp;
      pp_append_escaped (&pp, r.in, r.n);
      EXPECT_EQ (text_of (pp), r.expected);
    }
}

// The decoder returns the bytes used and stores the value; on malformed input it returns 0 and
// stores 0xffffffff. For example c3 a9 gives (3 << 6) + 0x29 = 0xe9.
TEST (pretty_print, utf8_decoding_table)
{
  struct row
  {
    const char *bytes;
    int length;
    unsigned value;
  };
  const unsigned bad = 0xffffffff;
  // Sequences of five and six bytes are accepted, up to 0x7fffffff. A longer form than needed is
  // refused: e0 9f bf would be 0x7ff, which fits in two bytes, and f8 87 bf bf bf would be
  // 0x1fffff, which fits in four. Surrogates and the bytes fe and ff are refused too.
  const row rows[] = {
    { "A", 1, 0x41 },
    { "\xc3\xa9", 2, 0xe9 },
    { "\xdf\xbf", 2, 0x7ff },
    { "\xe0\xa0\x80", 3, 0x800 },
    { "\xf0\x9f\x98\x80", 4, 0x1f600 },
    { "\xf8\x88\x80\x80\x80", 5, 0x200000 },
    { "\xfc\x84\x80\x80\x80\x80", 6, 0x4000000 },
    { "\xfd\xbf\xbf\xbf\xbf\xbf", 6, 0x7fffffff },
    { "\xc0\x80", 0, bad },
    { "\xc1\xbf", 0, bad },
    { "\xe0\x9f\xbf", 0, bad },
    { "\xed\xa0\x80", 0, bad },
    { "\xed\xbf\xbf", 0, bad },
    { "\xf8\x87\xbf\xbf\xbf", 0, bad },
    { "\xe2\x80", 0, bad },
    { "\x80", 0, bad },
    { "\xc3(", 0, bad },
    { "\xfe", 0, bad },
    { "\xff", 0, bad },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.value);
      // Starts at 0 so that the bad rows show the decoder itself stored the error value.
      unsigned value = 0;
      const unsigned char *p = reinterpret_cast<const unsigned char *> (r.bytes);
      EXPECT_EQ (decode_utf8_char (p, strlen (r.bytes), &value), r.length);
      EXPECT_EQ (value, r.value);
    }
}

TEST (pretty_print, utf8_encoding_round_trips)
{
  // The values stand on both sides of each change in length, such as 0x7ff with two bytes and
  // 0x800 with three. The entries of lengths match them by index, so the two arrays must be
  // changed together.
  const unsigned values[] = { 0x0, 0x41, 0x7f, 0x80, 0xe9, 0x7ff, 0x800,
                              0xffff, 0x10000, 0x10ffff, 0x1fffff, 0x200000,
                              0x3ffffff, 0x4000000, 0x7fffffff };
  const int lengths[] = { 1, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6 };
  for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i)
    {
      SCOPED_TRACE (values[i]);
      pretty_printer pp;
      pp_unicode_character (&pp, values[i]);
      EXPECT_EQ (pp.buffer->line_length, lengths[i]);
      const char *text = pp_formatted_text (&pp);
      unsigned decoded;
      // Value 0 is written as one zero byte, which strlen would count as none.
      int len = values[i] == 0 ? 1 : static_cast<int> (strlen (text));
      EXPECT_EQ (len, lengths[i]);
      EXPECT_EQ (decode_utf8_char (reinterpret_cast<const unsigned char *> (text),
                                   static_cast<size_t> (len), &decoded),
                 lengths[i]);
      EXPECT_EQ (decoded, values[i]);
    }
}

// An empty range breaks the decoder's precondition and is not reported as malformed input: the
// caller must have at least one byte.
TEST (pretty_print_death, decode_of_nothing_is_internal_error)
{
  unsigned value;
  EXPECT_DEATH (decode_utf8_char (reinterpret_cast<const unsigned char *> (""),
                                  0, &value),
                "internal compiler error: in decode_utf8_char, at "
                "pretty-print.cc:[0-9]+");
}

TEST (pretty_print, taking_text_out)
{
  pretty_printer pp;
  // With no text there is no last character, and the result is null, not a pointer to a
  // terminator.
  EXPECT_EQ (pp_text_last_char (&pp), nullptr);
  pp_string (&pp, "abc");
  EXPECT_EQ (*pp_text_last_char (&pp), 'c');
  const char *first = pp_formatted_text (&pp);
  const char *second = pp_formatted_text (&pp);
  // Asking for the text neither consumes nor moves it, so the same pointer comes back until
  // something is appended or cleared.
  EXPECT_EQ (first, second);
  EXPECT_STREQ (second, "abc");
  pp_clear_output_area (&pp);
  EXPECT_EQ (pp.buffer->line_length, 0);
  EXPECT_STREQ (pp_formatted_text (&pp), "");
}

TEST (pretty_print, flushing_to_a_stream)
{
  FILE *fp = tmpfile ();
  ASSERT_NE (fp, nullptr);
  pretty_printer pp;
  // The stream is opened and closed by the test; the printer just writes to it.
  pp.buffer->stream = fp;
  pp_set_prefix (&pp, xstrdup ("p: "));
  pp_string (&pp, "one");
  pp_newline_and_flush (&pp);
  // Flushing ends the message, so the prefix counts as not yet written and the next text begins
  // with it again.
  EXPECT_FALSE (pp.emitted_prefix);
  EXPECT_EQ (read_stream (fp), "p: one\n");

  // With the flush flag clear, text stays buffered until pp_flush_always.
  pp.buffer->flush_p = false;
  pp_string (&pp, "two");
  pp_flush (&pp);
  EXPECT_EQ (read_stream (fp), "p: one\n");
  // Joins the line that "two" began, so no second prefix comes between them although pp_flush was
  // called.
  pp_string (&pp, "!");
  pp_flush_always (&pp);
  EXPECT_EQ (read_stream (fp), "p: one\np: two!");
  EXPECT_STREQ (pp_formatted_text (&pp), "");
  fclose (fp);
}

// A copy takes over the settings, which are colour, URL format, prefix rule and width. It starts
// without the state of the message in progress: no prefix, no indentation and no text.
TEST (pretty_print, copy_and_clone)
{
  pretty_printer pp (100);
  pp.prefixing_rule = DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE;
  pp_set_prefix (&pp, xstrdup ("12345678901234567890123456789012345"));
  // The prefix is 35 bytes long and leaves 65 columns, so the width is not widened.
  EXPECT_EQ (pp.maximum_length, 100);
  pp.show_color = true;
  pp.url_format = URL_FORMAT_BEL;
  pp.indent_skip = 4;
  pp_string (&pp, "text");

  pretty_printer copy (pp);
  EXPECT_EQ (copy.line_cutoff, 100);
  EXPECT_EQ (copy.maximum_length, 100);
  EXPECT_EQ (copy.prefix, nullptr);
  EXPECT_EQ (copy.indent_skip, 0);
  EXPECT_TRUE (copy.show_color);
  EXPECT_EQ (copy.url_format, URL_FORMAT_BEL);
  EXPECT_EQ (copy.prefixing_rule, DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE);
  EXPECT_STREQ (pp_formatted_text (&copy), "");

  // The copy takes the other's effective width as its cut-off.
  pretty_printer narrow (10);
  narrow.prefixing_rule = DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE;
  // Three of the ten columns go to the prefix, which leaves fewer than 32, so the effective width
  // becomes 10 + 32 = 42. That is the number the clone starts from, not 10.
  pp_set_prefix (&narrow, xstrdup ("pfx"));
  pretty_printer *clone = narrow.clone ();
  EXPECT_EQ (clone->line_cutoff, 42);
  EXPECT_EQ (clone->maximum_length, 42);
  // clone returns a new printer that the caller has to delete.
  delete clone;
}

// The argument's type decides how the value is read: the largest unsigned and the smallest signed
// 64-bit values come out right just when signedness is kept.
TEST (pretty_print, poly_integers)
{
  pretty_printer pp;
  pp_poly_integer (&pp, static_cast<uint16_t> (65535));
  pp_space (&pp);
  pp_poly_integer (&pp, static_cast<int64_t> (INT64_MIN));
  pp_space (&pp);
  pp_poly_integer (&pp, static_cast<uint64_t> (UINT64_MAX));
  EXPECT_EQ (text_of (pp), "65535 -9223372036854775808 18446744073709551615");
}

TEST (pretty_print, graph_label_writers)
{
  FILE *fp = tmpfile ();
  ASSERT_NE (fp, nullptr);
  pretty_printer pp;
  pp.buffer->stream = fp;
  pp_string (&pp, "a|{b}\n\"c\\d\" <e>");
  // With the flag true, the characters that have a meaning in a record label, such as bars,
  // braces, angle brackets and spaces, get a backslash. A newline becomes \l, a backslash and the
  // newline itself. The call below with false leaves the record characters as they are.
  pp_write_text_as_dot_label_to_stream (&pp, true);
  EXPECT_EQ (read_stream (fp),
             "a\\|\\{b\\}\\l\\\n\\\"c\\\\d\\\"\\ \\<e\\>");
  // Writing the label also empties the printer, so the next text starts afresh.
  EXPECT_STREQ (pp_formatted_text (&pp), "");
  pp_clear_output_area (&pp);

  // A new stream for each writer, because read_stream returns everything from the start of the
  // stream.
  FILE *fp2 = tmpfile ();
  pp.buffer->stream = fp2;
  pp_string (&pp, "a|{b} <e>");
  pp_write_text_as_dot_label_to_stream (&pp, false);
  EXPECT_EQ (read_stream (fp2), "a|{b} <e>");

  FILE *fp3 = tmpfile ();
  pp.buffer->stream = fp3;
  pp_string (&pp, "<a href=\"x\">&</a>");
  // The characters special to HTML, namely angle brackets, the ampersand and the double quote,
  // become entities.
  pp_write_text_as_html_to_stream (&pp);
  EXPECT_EQ (read_stream (fp3),
             "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;");
  fclose (fp);
  fclose (fp2);
  fclose (fp3);
}

// A text must not end in a backslash when it is written as a label; the writer ends in a failed
// check.
TEST (pretty_print_death, dot_label_with_trailing_backslash)
{
  EXPECT_DEATH (
    {
      pretty_printer pp;
      pp.buffer->stream = tmpfile ();
      pp_string (&pp, "a\\");
      pp_write_text_as_dot_label_to_stream (&pp, false);
    },
    "in pp_write_text_as_dot_label_to_stream, at pretty-print.cc");
}

TEST (pretty_print, identifier_for_locale_without_codeset)
{
  // The locale settings are globals, saved here and put back at the end. The checks between are
  // EXPECT macros, which carry on after a failure, so the restoring lines are reached.
  const char *saved_encoding = locale_encoding;
  bool saved_utf8 = locale_utf8;
  locale_encoding = nullptr;
  locale_utf8 = false;

  const char *plain = "ident";
  // Compares addresses: an identifier that needs no change is returned as the same pointer and
  // must not be freed. The converted results below are new strings, which the test frees.
  EXPECT_EQ (identifier_for_locale (plain), plain);

  // One control byte makes the whole name count as unprintable, so even the valid pair c3 a9 is
  // written in octal.
  const char *control = identifier_for_locale ("a\x01\xc3\xa9");
  EXPECT_STREQ (control, "a\\001\\303\\251");
  free (const_cast<char *> (control));

  // Malformed UTF-8 has no character value to name, so the byte 0xc3 appears in octal as \303.
  const char *bad = identifier_for_locale ("a\xc3");
  EXPECT_STREQ (bad, "a\\303");
  free (const_cast<char *> (bad));

  // Valid UTF-8 that the locale cannot show is written as \U and eight hex digits.
  const char *wide = identifier_for_locale ("x\xc3\xa9y");
  EXPECT_STREQ (wide, "x\\U000000e9y");
  free (const_cast<char *> (wide));

  // In a UTF-8 locale the identifier is already in the right encoding, so the same pointer comes
  // back.
  locale_utf8 = true;
  const char *utf8 = "x\xc3\xa9y";
  EXPECT_EQ (identifier_for_locale (utf8), utf8);

  // A codeset iconv knows converts the identifier.
  locale_utf8 = false;
  locale_encoding = "ISO-8859-1";
  const char *latin1 = identifier_for_locale ("x\xc3\xa9y");
  EXPECT_STREQ (latin1, "x\xe9y");
  free (const_cast<char *> (latin1));
  // One it cannot represent falls back to \U escapes.
  const char *euro = identifier_for_locale ("\xe2\x82\xac");
  EXPECT_STREQ (euro, "\\U000020ac");
  free (const_cast<char *> (euro));

  locale_encoding = saved_encoding;
  locale_utf8 = saved_utf8;
}
