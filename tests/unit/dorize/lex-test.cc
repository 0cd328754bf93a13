// The tokenizer: punctuators and digraphs by language, white space and its
// warnings, the flags of the first token of a line, the end of the input
// inside and outside directives, and forced locations.

#include "lexer-fixture.h"

#include <gtest/gtest.h>

namespace {

// Lexes short texts through lexer_fixture and compares the tokens' kinds, spellings, flags and
// places, and in several tests the recorded diagnostics, with literal expectations. Tests that
// need the whole result call lex or render, which push the text and read up to the end of the
// file. The others push once and call next token by token, which lets them change the reader's
// state between two tokens. The language is fixed when a fixture is built, and other options have
// to be set before the first push, which settles them.
struct lang_row
{
  c_lang lang;
  const char *text;
  // Written the way render builds it: KIND(spelling) items with single blanks between them and no
  // item for the end of the file.
  const char *expected;
};

TEST (LexTest, PunctuatorsByLanguage)
{
  // The longest punctuator wins, so .... is ELLIPSIS then DOT, while .. has no token of its own
  // and gives two DOTs. Texts recur where the language changes the split: <::a starts with <: in
  // the C rows and in C++98, but with < and :: in C++11, unless a further : or > follows, as in
  // <::: and <::>.
  const lang_row rows[] = {
    { LANG_C17, "! != % %= & && &= * *= + ++ += - -- -= -> / /= = ==",
      "NOT(!) NOT_EQ(!=) MOD(%) MOD_EQ(%=) AND(&) AND_AND(&&) AND_EQ(&=) "
      "MULT(*) MULT_EQ(*=) PLUS(+) PLUS_PLUS(++) PLUS_EQ(+=) MINUS(-) "
      "MINUS_MINUS(--) MINUS_EQ(-=) DEREF(->) DIV(/) DIV_EQ(/=) EQ(=) "
      "EQ_EQ(==)" },
    { LANG_C17, "> >= >> >>= < <= << <<= ^ ^= | || |= ~ ? , ( ) [ ] { } ; "
                "# ## @ : .",
      "GREATER(>) GREATER_EQ(>=) RSHIFT(>>) RSHIFT_EQ(>>=) LESS(<) "
      "LESS_EQ(<=) LSHIFT(<<) LSHIFT_EQ(<<=) XOR(^) XOR_EQ(^=) OR(|) "
      "OR_OR(||) OR_EQ(|=) COMPL(~) QUERY(?) COMMA(,) OPEN_PAREN(() "
      "CLOSE_PAREN()) OPEN_SQUARE([) CLOSE_SQUARE(]) OPEN_BRACE({) "
      "CLOSE_BRACE(}) SEMICOLON(;) HASH(#) PASTE(##) ATSIGN(@) COLON(:) "
      "DOT(.)" },
    { LANG_C17, "a..b ... ....", "NAME(a) DOT(.) DOT(.) NAME(b) "
                                  "ELLIPSIS(...) ELLIPSIS(...) DOT(.)" },
    { LANG_C17, "->* .* <=> ###",
      "DEREF(->) MULT(*) DOT(.) MULT(*) LESS_EQ(<=) GREATER(>) PASTE(##) "
      "HASH(#)" },
    // Digraphs came with C94.
    { LANG_C89, "<: :> <% %> %:", "LESS(<) COLON(:) COLON(:) GREATER(>) "
                                  "LESS(<) MOD(%) MOD(%) GREATER(>) MOD(%) "
                                  "COLON(:)" },
    { LANG_C89, "a::b", "NAME(a) COLON(:) COLON(:) NAME(b)" },
    { LANG_C11, "<: :> <% %> %: %:%: %:%",
      "OPEN_SQUARE(<:) CLOSE_SQUARE(:>) OPEN_BRACE(<%) CLOSE_BRACE(%>) "
      "HASH(%:) PASTE(%:%:) HASH(%:) MOD(%)" },
    { LANG_C11, "<::a", "OPEN_SQUARE(<:) COLON(:) NAME(a)" },
    { LANG_C23, "a::b :::", "NAME(a) SCOPE(::) NAME(b) SCOPE(::) COLON(:)" },
    { LANG_C23, "<::a <=>", "OPEN_SQUARE(<:) COLON(:) NAME(a) LESS_EQ(<=) "
                            "GREATER(>)" },
    { LANG_CXX98, "<::a ->* .*", "OPEN_SQUARE(<:) COLON(:) NAME(a) "
                                 "DEREF_STAR(->*) DOT_STAR(.*)" },
    { LANG_CXX98, "<=>", "LESS_EQ(<=) GREATER(>)" },
    { LANG_CXX11, "<::a <::: <::>", "LESS(<) SCOPE(::) NAME(a) "
                                    "OPEN_SQUARE(<:) SCOPE(::) "
                                    "OPEN_SQUARE(<:) CLOSE_SQUARE(:>)" },
    { LANG_CXX11, "<=>", "LESS_EQ(<=) GREATER(>)" },
    { LANG_CXX20, "a<=>b <=>= <<=", "NAME(a) SPACESHIP(<=>) NAME(b) "
                                    "SPACESHIP(<=>) EQ(=) LSHIFT_EQ(<<=)" },
  };
  for (const lang_row &r : rows)
    {
      SCOPED_TRACE (r.text);
      // A fixture per row, because the language cannot change after construction and messages
      // would otherwise pile up from row to row.
      lexer_fixture f (r.lang);
      EXPECT_EQ (f.render (r.text), r.expected);
      EXPECT_EQ (f.messages (), "");
    }
}

TEST (LexTest, FlagsOfDigraphsAndLoneColons)
{
  lexer_fixture c (LANG_C17);
  // Tokens 1 and 2 are the colons and token 4 is the digraph. C17 has no :: token, so the first
  // colon records that another follows directly; the second has b after it.
  std::vector<lexed_token> tokens = c.lex ("a::b %:");
  EXPECT_TRUE (tokens[1].flags & TF_COLON_COLON);
  EXPECT_FALSE (tokens[2].flags & TF_COLON_COLON);
  EXPECT_TRUE (tokens[4].flags & TF_DIGRAPH);
  EXPECT_FALSE (tokens[0].flags & TF_DIGRAPH);

  lexer_fixture cxx (LANG_CXX17);
  EXPECT_FALSE (cxx.lex ("a::b")[1].flags & TF_COLON_COLON);
}

TEST (LexTest, WhiteSpaceFlagsAndWarnings)
{
  lexer_fixture f;
  // The explicit length keeps the embedded NULs; without it the string would end after a. The five
  // tokens are a, b, c, d and the end of the file.
  std::string text ("a\0\0b \0c\n  d", 11);
  std::vector<lexed_token> tokens = f.lex (text);
  ASSERT_EQ (tokens.size (), 5u);
  EXPECT_EQ (tokens[0].flags, TF_LINE_START);
  EXPECT_EQ (tokens[1].flags, TF_WHITE_BEFORE);
  EXPECT_EQ (tokens[2].flags, TF_WHITE_BEFORE);
  EXPECT_EQ (tokens[3].flags, TF_LINE_START | TF_WHITE_BEFORE);
  EXPECT_EQ (tokens[4].flags, TF_LINE_START);
  // One warning per run of white space with NULs in it.
  EXPECT_EQ (f.messages (), "null character(s) ignored\n"
                            "null character(s) ignored\n");
}

TEST (LexTest, FormFeedsInDirectivesWarnWhenPedantic)
{
  for (bool pedantic : { false, true })
    {
      SCOPED_TRACE (pedantic ? "pedantic" : "not pedantic");
      lexer_fixture f;
      f.opts ().pedantic = pedantic;
      f.push ("#\fa\vb\n\fc");
      EXPECT_EQ (f.next ().kind, "HASH");
      // Set by hand once the # is read. In this mode the newline reads as the end of the input,
      // and a form feed or vertical tab is diagnosed when pedantic.
      f.reader->state.directive_mode = 1;
      EXPECT_EQ (f.next ().spelling, "a");
      EXPECT_EQ (f.next ().spelling, "b");
      // The directive's line is not left: the end of the line is the end.
      lexed_token end = f.next ();
      EXPECT_EQ (end.kind, "EOF");
      EXPECT_EQ (end.flags, 0u);
      EXPECT_EQ (end.line, 1);
      EXPECT_EQ (end.column, 6) << "the location of the newline";
      EXPECT_EQ (f.messages (), pedantic ? "form feed in preprocessing "
                                           "directive\n"
                                           "vertical tab in preprocessing "
                                           "directive\n"
                                         : "");
      f.reader->state.directive_mode = 0;
      EXPECT_EQ (f.next ().spelling, "c") << "the form feed outside is fine";
      EXPECT_EQ (f.seen.size (), pedantic ? 2u : 0u);
    }
}

TEST (LexTest, LinesInMacroArgumentsStartWithWhiteSpace)
{
  lexer_fixture f;
  f.push ("a\nb\n");
  f.next ();
  // Changed after a has been read, so b is the first token lexed in this state. It stands in
  // column 1 with no blank before it, so its TF_WHITE_BEFORE comes from the newline.
  f.reader->state.arg_collection_stage = 2;
  lexed_token b = f.next ();
  EXPECT_EQ (b.spelling, "b");
  EXPECT_EQ (b.flags, TF_LINE_START | TF_WHITE_BEFORE);
  // At the buffer's end the arguments go on in a later line.
  lexed_token end = f.next ();
  EXPECT_EQ (end.kind, "EOF");
  EXPECT_EQ (end.flags, 0u);
  EXPECT_NE (f.reader->buffer, nullptr) << "not popped";
}

TEST (LexTest, EndOfFileIsOnTheLineAfterTheLast)
{
  lexer_fixture f;
  std::vector<lexed_token> tokens = f.lex ("a\n\nb\n");
  const lexed_token &end = tokens.back ();
  EXPECT_EQ (end.kind, "EOF");
  EXPECT_EQ (end.flags, TF_LINE_START);
  EXPECT_EQ (end.line, 4);
  EXPECT_EQ (f.reader->buffer, nullptr) << "popped";
}

TEST (LexTest, ForcedLocationGoesOnEveryToken)
{
  lexer_fixture f;
  location_t forced = linemap_position_for_column (&f.t.set, 40);
  cpp_set_forced_token_location (f.reader, forced);
  f.push ("a +\nb");
  // The three tokens are a, + and b, so the forced location has to survive the newline too.
  for (int i = 0; i < 3; i++)
    EXPECT_EQ (get_pure_location (&f.t.set, f.next ().location), forced);
  cpp_clear_forced_token_location (f.reader);
  EXPECT_EQ (f.reader->forced_location, 0u);
}

} // namespace
