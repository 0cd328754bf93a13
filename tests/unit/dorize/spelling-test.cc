// Tokens back to text: spellings and their bounds, "\U" escapes of
// extended characters, output to a stream, kind spellings, equality, the
// space that keeps tokens apart, the value a token carries, and the
// user-defined-literal kinds.

#include "lexer-fixture.h"
#include "../test-support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Checks the way from a token back to its text, either with tokens lexed from a pushed buffer or
// with tokens built field by field for cases the lexer would not readily give. A caller first asks
// for the length bound, then spells into a buffer of that size and takes the returned end pointer
// as the real length. Names carry two nodes, the identifier itself and the spelling as written,
// and a flag decides which one is printed. Cases that end the process run in a forked child whose
// error output is examined.
const unsigned char *
bytes (const char *text)
{
  return reinterpret_cast<const unsigned char *> (text);
}

// Interns both texts in the reader's table and keeps them apart, so a test can give an identifier
// a spelling that differs from its node, even in length.
cpp_token
name_token (cpp_reader *reader, const char *node, const char *spelling)
{
  cpp_token t = {};
  t.type = CPP_NAME;
  t.val.node.node = cpp_lookup (reader, bytes (node),
                                static_cast<unsigned int> (strlen (node)));
  t.val.node.spelling = cpp_lookup (
    reader, bytes (spelling), static_cast<unsigned int> (strlen (spelling)));
  return t;
}

// Sizes the buffer by the bound, then cuts it to the end pointer. The bound may be larger than the
// text: "a" with one accented letter reserves 30 bytes and uses 11 when escaped.
std::string
spell (cpp_reader *reader, const cpp_token &t, bool for_string)
{
  std::string out (cpp_token_len (&t), '\0');
  unsigned char *start = reinterpret_cast<unsigned char *> (&out[0]);
  out.resize (static_cast<size_t> (
    cpp_spell_token (reader, &t, start, for_string) - start));
  return out;
}

TEST (SpellingTest, PasteAvoidance)
{
  struct row
  {
    c_lang lang;
    // The blank only makes the lexer deliver two tokens; the question is whether they could be
    // printed without it. "+ +=" would read back as "++" and "=", while "~ =" forms no new token.
    const char *pair;
    // A few answers are cautious rather than exact: "1 -" asks for a space although only an
    // exponent would take the sign into the number. After a string, a name matters only from C++11
    // on, where it would become a literal suffix.
    bool space;
  };
  const row rows[] = {
    { LANG_C17, "+ +=", true },      { LANG_C17, "= =", true },
    { LANG_C17, "<< =", true },      { LANG_C17, "~ =", false },
    { LANG_C17, "- >", true },       { LANG_C17, "- -", true },
    { LANG_C17, "> >", true },       { LANG_C17, "<= >", true },
    { LANG_C17, "< :", true },       { LANG_C17, "< %", true },
    { LANG_C17, "/ *", true },       { LANG_C17, "% :", true },
    { LANG_C17, ": >", true },       { LANG_C17, "& &", true },
    { LANG_C17, "| |", true },       { LANG_C17, "# %:", true },
    { LANG_C17, "-> *", true },      { LANG_C17, ". .", true },
    { LANG_C17, ". 1", true },       { LANG_C17, "x 1e5", true },
    { LANG_C17, "x 1.5", false },    { LANG_C17, "x \"s\"", true },
    { LANG_C17, "x 'c'", true },     { LANG_C17, "1 x", true },
    { LANG_C17, "1 .", true },       { LANG_C17, "1 -", true },
    { LANG_C17, "1 *", false },      { LANG_C17, ") x", false },
    { LANG_C17, ") (", false },      { LANG_C17, "\\ x", true },
    { LANG_C17, "\"s\" x", false },  { LANG_CXX11, "\"s\" x", true },
    { LANG_CXX11, "\"s\" L'c'", true }, { LANG_CXX11, "\"s\" 'c'", false },
    { LANG_CXX11, "and x", true },   { LANG_CXX11, "x and", true },
    { LANG_CXX11, "and =", false },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.pair);
      lexer_fixture f (r.lang);
      f.push (r.pair);
      _cpp_ensure_token_slot (f.reader);
      const cpp_token *a = _cpp_lex_direct (f.reader);
      const cpp_token *b = _cpp_lex_direct (f.reader);
      // The function's result is a truth value of no fixed size, so it is reduced to a bool before
      // the comparison.
      EXPECT_EQ (cpp_paste_needs_space (f.reader, a, b) != 0, r.space);
    }

  // A number of identifier characters only, '$' among them when allowed.
  lexer_fixture f;
  // "x" followed by "1$" would read back as one name while '$' counts as an identifier character.
  // With the option off, '$' breaks the run and no space is asked for.
  cpp_token name = name_token (f.reader, "x", "x");
  cpp_token number = {};
  number.type = CPP_NUMBER;
  number.val.str.text = bytes ("1$");
  number.val.str.len = 2;
  EXPECT_TRUE (cpp_paste_needs_space (f.reader, &name, &number));
  f.opts ().dollars_in_identifiers = 0;
  EXPECT_FALSE (cpp_paste_needs_space (f.reader, &name, &number));
  // An empty number has no character that could fail the test, so the answer is again that a space
  // is needed.
  number.val.str.len = 0;
  EXPECT_TRUE (cpp_paste_needs_space (f.reader, &name, &number));
}

TEST (SpellingTest, SpellingsAndTheirBounds)
{
  lexer_fixture f (LANG_CXX17);
  f.push ("and <: \"s\" x");
  // Holds copies, so each token can be spelled after the following ones have been lexed.
  std::vector<cpp_token> tokens;
  for (int i = 0; i < 4; i++)
    tokens.push_back (*_cpp_lex_direct (f.reader));
  // Alternative forms must come back as written: "and" rather than "&&", and "<:" rather than "[".
  EXPECT_EQ (spell (f.reader, tokens[0], false), "and");
  EXPECT_EQ (spell (f.reader, tokens[1], false), "<:");
  EXPECT_EQ (spell (f.reader, tokens[2], true), "\"s\"");
  EXPECT_STREQ (reinterpret_cast<char *> (cpp_token_as_text (f.reader,
                                                             &tokens[3])),
                "x");

  // Extended characters become escapes unless spelled as written.
  cpp_token e = name_token (f.reader, "a\xc3\xa9", "a\xc3\xa9");
  // The node has three bytes, and ten are reserved for each: 3 * 10 = 30. The escaped form needs 1
  // + 10 = 11 of them, the form as written only 3.
  EXPECT_EQ (cpp_token_len (&e), 30u);
  EXPECT_EQ (spell (f.reader, e, false), "a\\U000000e9");
  EXPECT_EQ (spell (f.reader, e, true), "a\xc3\xa9");
  unsigned char escape[10];
  // Returns the count of UTF-8 bytes read, here 4, and writes exactly ten characters. There is no
  // room for a terminator, so the string below is built with an explicit length.
  EXPECT_EQ (utf8_to_ucn (escape, bytes ("\xf0\x9f\x98\x80")), 4);
  EXPECT_EQ (std::string (reinterpret_cast<char *> (escape), 10),
             "\\U0001f600");

  // The bound covers a spelling longer than ten times the node's.
  cpp_token long_spelling = name_token (f.reader, "a", "abcdefghijkl");
  // Ten bytes for the one-byte node would be too few for the 12 bytes of the spelling, so the
  // larger of the two is the bound.
  EXPECT_EQ (cpp_token_len (&long_spelling), 12u);
  EXPECT_EQ (spell (f.reader, long_spelling, true), "abcdefghijkl");

  cpp_token eof = {};
  // End of file has no text: nothing is written, and an internal-error diagnostic is recorded
  // without ending the process.
  eof.type = CPP_EOF;
  EXPECT_EQ (spell (f.reader, eof, false), "");
  EXPECT_EQ (f.messages (), "unspellable token EOF\n");
  EXPECT_EQ (f.seen[0].level, CPP_DL_ICE);
}

TEST (SpellingTest, LexedEscapedIdentifiersFitTheirBound)
{
  // Written with long escapes, an identifier's spelling is far more than
  // ten bytes for each byte of its node: the bound must cover it.  The
  // buffers are exactly as long as the bound, for the address checker.
  const std::string zeros (10000, '0');
  // Both nodes are "x" plus a two-byte letter, so the node alone would give 3 * 10 = 30 bytes. The
  // first spelling has 36 characters and the second 4 + 10000 + 3 = 10007.
  const std::string spellings[] = {
    "x\\N{LATIN SMALL LETTER A WITH GRAVE}",
    "x\\u{" + zeros + "e9}",
  };
  const char *const escaped[] = { "x\\U000000e0", "x\\U000000e9" };
  for (size_t i = 0; i < 2; i++)
    {
      SCOPED_TRACE (escaped[i]);
      lexer_fixture f (LANG_CXX23);
      f.push (spellings[i]);
      _cpp_ensure_token_slot (f.reader);
      const cpp_token *token = _cpp_lex_direct (f.reader);
      ASSERT_EQ (token->type, CPP_NAME);
      for (bool for_string : { true, false })
        {
          size_t len = cpp_token_len (token);
          unsigned char *buf = static_cast<unsigned char *> (malloc (len));
          unsigned char *end = cpp_spell_token (f.reader, token, buf,
                                                for_string);
          // Spelled for a string, the text is what the source had; otherwise the letter becomes a
          // ten-character escape, however long it was written.
          EXPECT_EQ (std::string (reinterpret_cast<char *> (buf),
                                  static_cast<size_t> (end - buf)),
                     for_string ? spellings[i] : escaped[i]);
          free (buf);
        }
      EXPECT_EQ (f.messages (), "");
    }
}

TEST (SpellingTest, MalformedNodeIsAnInternalError)
{
  // The byte c3 announces a two-byte sequence, but 'x' is no continuation byte. The resulting
  // error ends the process, hence the forked child.
  child_outcome o = run_forked_collecting_stderr ([] {
    unsigned char escape[10];
    utf8_to_ucn (escape, bytes ("\xc3x"));
  });
  EXPECT_NE (o.err.find ("internal compiler error: in utf8_to_ucn, at "
                        "dorize/spelling.cc:"),
             std::string::npos)
    << o.err;
  EXPECT_NE (o.status, 0);
}

TEST (SpellingTest, OutputToAStream)
{
  lexer_fixture f (LANG_CXX17);
  f.push ("and %: \"s\" y");
  // The stream allocates this buffer and sets text and size; both are dependable only after
  // fclose, and the caller has to free the buffer.
  char *text = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream (&text, &size);
  for (int i = 0; i < 4; i++)
    cpp_output_token (_cpp_lex_direct (f.reader), stream);
  cpp_token e = name_token (f.reader, "\xc3\xa9", "\xc3\xa9");
  cpp_output_token (&e, stream);
  cpp_token header = {};
  header.type = CPP_HEADER_NAME;
  // Stored without delimiters; the quotes around a.h in the expected output are added when the
  // token is printed. The padding token that follows adds nothing.
  header.val.str.text = bytes ("a.h");
  header.val.str.len = 3;
  cpp_output_token (&header, stream);
  cpp_token padding = {};
  padding.type = CPP_PADDING;
  cpp_output_token (&padding, stream);
  fclose (stream);
  // No blanks stand between the tokens: each call writes just the token, and spacing is left to
  // the caller.
  EXPECT_EQ (std::string (text, size), "and%:\"s\"y\\U000000e9\"a.h\"");
  free (text);
}

TEST (SpellingTest, KindSpellingsEqualityAndValues)
{
  // The flags choose among spellings of one kind. A kind without a fixed spelling, such as
  // CPP_NAME, gives the name of the kind instead.
  EXPECT_STREQ (cpp_token_type_spelling (CPP_OPEN_SQUARE, TF_DIGRAPH), "<:");
  EXPECT_STREQ (cpp_token_type_spelling (CPP_AND_AND, TF_NAMED_OPERATOR),
                "and");
  EXPECT_STREQ (cpp_token_type_spelling (CPP_PLUS, 0), "+");
  EXPECT_STREQ (cpp_token_type_spelling (CPP_NAME, 0), "NAME");

  cpp_token a = {}, b = {};
  a.type = b.type = CPP_PASTE;
  a.val.token_no = 1;
  b.val.token_no = 2;
  EXPECT_FALSE (_cpp_equiv_tokens (&a, &b));
  b.val.token_no = 1;
  EXPECT_TRUE (_cpp_equiv_tokens (&a, &b));
  // The values are equal by now, so the leading white space flag alone makes the tokens differ.
  b.flags = TF_WHITE_BEFORE;
  EXPECT_FALSE (_cpp_equiv_tokens (&a, &b));
  a.type = b.type = CPP_STRING;
  a.flags = b.flags = 0;
  a.val.str.text = bytes ("\"x\"");
  // The fourth byte lies outside the length of 3, so the strings are equal until the length is
  // raised to 4.
  b.val.str.text = bytes ("\"x\"+");
  a.val.str.len = b.val.str.len = 3;
  EXPECT_TRUE (_cpp_equiv_tokens (&a, &b));
  b.val.str.len = 4;
  EXPECT_FALSE (_cpp_equiv_tokens (&a, &b));
  a.type = b.type = CPP_MACRO_ARG;
  a.val.macro_arg.arg_no = 1;
  // Copies the whole argument value, so the number changed afterwards is the only difference.
  b.val.macro_arg = a.val.macro_arg;
  EXPECT_TRUE (_cpp_equiv_tokens (&a, &b));
  b.val.macro_arg.arg_no = 2;
  EXPECT_FALSE (_cpp_equiv_tokens (&a, &b));

  struct row
  {
    cpp_ttype type;
    unsigned short flags;
    // Depends on more than the kind: a plain operator carries no value, but a named one such as
    // "and" carries the node of its name.
    token_value_field field;
  };
  const row rows[] = {
    { CPP_PLUS, 0, TVF_NONE },          { CPP_AND_AND, TF_NAMED_OPERATOR, TVF_NODE },
    { CPP_PASTE, 0, TVF_TOKEN_NO },     { CPP_NAME, 0, TVF_NODE },
    { CPP_NUMBER, 0, TVF_STR },         { CPP_COMMENT, 0, TVF_STR },
    { CPP_MACRO_ARG, 0, TVF_ARG_NO },   { CPP_PRAGMA, 0, TVF_PRAGMA },
    { CPP_PADDING, 0, TVF_SOURCE },     { CPP_EOF, 0, TVF_NONE },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (_cpp_token_kind_names[r.type]);
      cpp_token t = {};
      t.type = static_cast<unsigned char> (r.type);
      t.flags = r.flags;
      EXPECT_EQ (cpp_token_value_field (&t), r.field);
    }
}

TEST (SpellingTest, UserDefinedLiteralKinds)
{
  // Both families keep their five plain kinds and their five user-defined kinds in the same order,
  // so a kind and its twin share the offset i. Reordering one enumerator block alone breaks the
  // mapping.
  for (int i = 0; i < 5; i++)
    {
      cpp_ttype plain = static_cast<cpp_ttype> (CPP_CHAR + i);
      cpp_ttype twin = static_cast<cpp_ttype> (CPP_CHAR_USERDEF + i);
      EXPECT_EQ (cpp_userdef_char_add_type (plain), twin);
      EXPECT_EQ (cpp_userdef_char_remove_type (twin), plain);
      EXPECT_TRUE (cpp_userdef_char_p (twin));
      EXPECT_FALSE (cpp_userdef_string_p (twin));
      // A kind from the other family passes through unchanged, so callers may apply the function
      // without testing the kind first.
      EXPECT_EQ (cpp_userdef_string_add_type (plain), plain);

      plain = static_cast<cpp_ttype> (CPP_STRING + i);
      twin = static_cast<cpp_ttype> (CPP_STRING_USERDEF + i);
      EXPECT_EQ (cpp_userdef_string_add_type (plain), twin);
      EXPECT_EQ (cpp_userdef_string_remove_type (twin), plain);
      EXPECT_TRUE (cpp_userdef_string_p (twin));
      EXPECT_EQ (cpp_userdef_char_add_type (plain), plain);
    }
  EXPECT_EQ (cpp_userdef_string_add_type (CPP_OBJC_STRING), CPP_OBJC_STRING);

  struct row
  {
    const char *text;
    // Offset just past the last quote of the kind that opened the literal. In the third row the
    // opening quote is at 2, the ' at 4 and the inner quote at 5 are passed over, and the last
    // quote at 7 gives 8. Text without a quote gives its end, 3, and a single unmatched quote
    // gives 0.
    size_t suffix_at;
  };
  const row rows[] = {
    { "\"a\"_s", 3 }, { "'c'x", 3 }, { "u8\"a'\"b\"_t", 8 },
    { "abc", 3 },     { "a'b", 0 },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.text);
      cpp_token t = {};
      t.type = CPP_STRING_USERDEF;
      t.val.str.text = bytes (r.text);
      t.val.str.len = static_cast<unsigned int> (strlen (r.text));
      EXPECT_EQ (cpp_get_userdef_suffix (&t), t.val.str.text + r.suffix_at);
    }
}

} // namespace
