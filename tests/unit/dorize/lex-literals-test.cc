// String, character and raw-string literals and header names: kinds by
// prefix and language, unterminated literals, raw strings spelled as their
// source, their delimiters and their ends, and literal suffixes.

#include "lexer-fixture.h"

#include <gtest/gtest.h>

namespace {

void
mark_macro (lexer_fixture &f, const char *name)
{
  cpp_lookup (f.reader, reinterpret_cast<const unsigned char *> (name),
              static_cast<unsigned int> (strlen (name)))
    ->node_kind = HN_USER_MACRO;
}

TEST (LexLiteralsTest, KindsAndEnds)
{
  check_lex_cases ({
    { "kinds", LANG_CXX17,
      "\"a\" L\"a\" u\"a\" U\"a\" u8\"a\" 'a' L'a' u'a' U'a' u8'a'",
      "STRING(\"a\") WSTRING(L\"a\") STRING16(u\"a\") STRING32(U\"a\") "
      "UTF8STRING(u8\"a\") CHAR('a') WCHAR(L'a') CHAR16(u'a') "
      "CHAR32(U'a') UTF8CHAR(u8'a')", "" },
    { "no u8 characters before C++17", LANG_CXX11, "u8'a'",
      "NAME(u8) CHAR('a')", "" },
    { "only L in C90", LANG_C89, "L'a' u\"a\" U'a'",
      "WCHAR(L'a') NAME(u) STRING(\"a\") NAME(U) CHAR('a')", "" },
    { "escapes", LANG_C17, "\"a\\\"b\" '\\'' \"\\\\\"",
      "STRING(\"a\\\"b\") CHAR('\\'') STRING(\"\\\\\")", "" },
    { "unterminated", LANG_C17, "\"abc\nx", "OTHER(\"abc) NAME(x)",
      "missing terminating \" character\n" },
    { "unterminated in assembler", LANG_ASM, "'abc\nx",
      "OTHER('abc) NAME(x)", "" },
    { "backslash before the line end", LANG_C17, "'a\\\n'", "CHAR('a')", "" },
    { "NULs are kept", LANG_C17, std::string ("\"a\0b\"", 5),
      std::string ("STRING(\"a\0b\")", 13),
      "null character(s) preserved in literal\n" },
  });
}

TEST (LexLiteralsTest, HeaderNames)
{
  lexer_fixture f;
  f.reader->state.header_names_ok = 1;
  EXPECT_EQ (f.render ("<a\\b.h> <c d\n"),
             "HEADER_NAME(<a\\b.h>) LESS(<) NAME(c) NAME(d)");
  EXPECT_EQ (f.messages (), "");
  EXPECT_EQ (lexer_fixture ().render ("<a.h>"),
             "LESS(<) NAME(a) DOT(.) NAME(h) GREATER(>)");
}

TEST (LexLiteralsTest, RawStrings)
{
  const std::string delim16 = "0123456789abcdef";
  check_lex_cases ({
    { "delimiter and a false end", LANG_CXX11, "R\"x(a)\"b)x\"",
      "STRING(R\"x(a)\"b)x\")", "" },
    { "prefixes", LANG_CXX11, "LR\"(a)\" u8R\"(b)\" uR\"(c)\" UR\"(d)\"",
      "WSTRING(LR\"(a)\") UTF8STRING(u8R\"(b)\") STRING16(uR\"(c)\") "
      "STRING32(UR\"(d)\")", "" },
    { "no raw strings in C17", LANG_C17, "R\"(a)\"",
      "NAME(R) STRING(\"(a)\")", "" },
    { "raw strings in dax C", LANG_C17_EXT, "R\"(a)\"", "STRING(R\"(a)\")",
      "" },
    { "16-character delimiter", LANG_CXX11,
      "R\"" + delim16 + "(x)" + delim16 + "\"",
      "STRING(R\"" + delim16 + "(x)" + delim16 + "\")", "" },
    { "17-character delimiter", LANG_CXX11,
      "R\"" + delim16 + "g(x)\" y", "OTHER(R\"" + delim16 + "g(x)\") NAME(y)",
      "raw string delimiter longer than 16 characters\n" },
    { "invalid delimiter character", LANG_CXX11, "R\"a b(x)a b\"",
      "OTHER(R\"a b(x)a b\")",
      "invalid character ' ' in raw string delimiter\n" },
    { "newline in the delimiter", LANG_CXX11, "R\"ab\ncd\" e",
      "OTHER(R\"ab\ncd\") NAME(e)",
      "invalid new-line in raw string delimiter\n" },
    { "over lines", LANG_CXX11, "R\"(a\n\nb)\" x",
      "STRING(R\"(a\n\nb)\") NAME(x)", "" },
    { "splice kept", LANG_CXX11, "R\"(a\\\nb)\"", "STRING(R\"(a\\\nb)\")",
      "" },
    { "splice with blanks kept", LANG_CXX11, "R\"(a\\  \nb)\"",
      "STRING(R\"(a\\ \nb)\")",
      "backslash and newline separated by space\n" },
    { "trigraph kept", LANG_CXX11, "R\"(?\?=)\" ?\?=",
      "STRING(R\"(?\?=)\") HASH(#)", "trigraph ?\?= converted to #\n" },
    { "converted ?\?/ splice kept", LANG_CXX11, "R\"(a?\?/\nb)\"",
      "STRING(R\"(a?\?/\nb)\")", "" },
    { "trigraph in the delimiter", LANG_CXX11, "R\"?\?=(a)?\?=\"",
      "STRING(R\"?\?=(a)?\?=\")", "" },
    { "at the end of the file", LANG_CXX11, "x R\"(abc\nd", "NAME(x)",
      "unterminated raw string\n" },
  }, [] (lexer_fixture &f) { f.opts ().warn_trigraphs = 1; });

  // Inside a directive the raw string may go on to the next line, but not
  // past the buffer's end.
  lexer_fixture d (LANG_CXX11);
  d.push ("#R\"(a\nb)\" c\n#R\"(e\n");
  d.next ();
  d.reader->state.directive_mode = 1;
  lexed_token multi = d.next ();
  EXPECT_EQ (multi.spelling, "R\"(a\nb)\"");
  EXPECT_EQ (d.next ().spelling, "c");
  EXPECT_EQ (d.next ().kind, "EOF");
  d.reader->state.directive_mode = 0;
  d.next ();
  d.reader->state.directive_mode = 1;
  lexed_token cut = d.next ();
  EXPECT_EQ (cut.kind, "OTHER");
  EXPECT_EQ (cut.spelling, "R\"(e");
  EXPECT_EQ (d.messages (), "unterminated raw string\n");
}

TEST (LexLiteralsTest, RawStringRestoredAcrossBlocks)
{
  // The restored "??/", blank and newline start four bytes before the end
  // of the accumulator's first block.
  lexer_fixture f (LANG_CXX11);
  std::string body (7993, 'a');
  std::string text = "R\"(" + body + "?\?/ \n)\"";
  EXPECT_EQ (f.render (text), "STRING(" + text + ")");
}

TEST (LexLiteralsTest, Suffixes)
{
  const char *const space_needed = "invalid suffix on literal; C++11 "
                                   "requires a space between literal and "
                                   "string macro\n";
  check_lex_cases ({
    { "user-defined", LANG_CXX11, "\"a\"_suf 'c'_x u8\"b\"s R\"(r)\"_s",
      "STRING_USERDEF(\"a\"_suf) CHAR_USERDEF('c'_x) "
      "UTF8STRING_USERDEF(u8\"b\"s) STRING_USERDEF(R\"(r)\"_s)", "" },
    { "a macro name", LANG_CXX11, "\"a\"M", "STRING(\"a\") NAME(M)",
      space_needed },
    { "a macro with one underscore", LANG_CXX11, "\"a\"_M",
      "STRING_USERDEF(\"a\"_M)", "" },
    { "a macro with two", LANG_CXX11, "\"a\"__M", "STRING(\"a\") NAME(__M)",
      space_needed },
    { "no user literals in C", LANG_C17, "\"a\"_s", "STRING(\"a\") NAME(_s)",
      "" },
  }, [] (lexer_fixture &f) {
    mark_macro (f, "M");
    mark_macro (f, "_M");
    mark_macro (f, "__M");
  });

  lexer_fixture old (LANG_CXX98);
  old.opts ().warn_cxx11_compat = 1;
  mark_macro (old, "M");
  EXPECT_EQ (old.render ("\"a\"M \"b\"x"),
             "STRING(\"a\") NAME(M) STRING(\"b\") NAME(x)");
  EXPECT_EQ (old.messages (),
             "C++11 requires a space between string literal and macro\n");
}

} // namespace
