// Identifiers, preprocessing numbers and stray characters: number extents
// by language, '$', named operators, the diagnostics some identifiers
// carry, stray bytes and their UTF-8 warnings, and interning a C string.

#include "lexer-fixture.h"

#include <gtest/gtest.h>

namespace {

// Checks where the lexer ends names, numbers and stray characters, and what it reports about them.
// Most cases are table rows: a text is lexed in a given language and compared with its tokens,
// printed as KIND(spelling), and with its messages, one a line. A callback after the table sets
// options for all its rows. Cases that need reader state build their own fixture and set that
// state before lexing. The message here is the one a lone apostrophe gives, which is how a refused
// digit separator shows up.
const char *const unterminated_char = "missing terminating ' character\n";

TEST (LexIdentifiersTest, NumberExtents)
{
  // A sign joins a number only straight after an exponent letter: 0x1p-3 is one token in C17, but
  // C89 has no p exponent and splits it at the minus. A separator needs a digit or letter behind
  // it; in 1'e+5 the e is taken as that character and not as an exponent, so the plus stands
  // alone. A refused apostrophe opens a character literal that runs to the line's end. Two numbers
  // with '$' give one warning.
  check_lex_cases ({
    { "exponent signs", LANG_C17, "1e+5 1E-5x 0x1p-3 .5e+",
      "NUMBER(1e+5) NUMBER(1E-5x) NUMBER(0x1p-3) NUMBER(.5e+)", "" },
    { "dots", LANG_C17, "1.2.3 1.. x.5", "NUMBER(1.2.3) NUMBER(1..) NAME(x) "
                                         "NUMBER(.5)", "" },
    { "p+ without hexadecimal floats", LANG_C89, "0x1p-3 1e+5",
      "NUMBER(0x1p) MINUS(-) NUMBER(3) NUMBER(1e+5)", "" },
    { "no separators in C17", LANG_C17, "1'000",
      "NUMBER(1) OTHER('000)", unterminated_char },
    { "separators", LANG_C23, "1'000'000 0b1010'1010",
      "NUMBER(1'000'000) NUMBER(0b1010'1010)", "" },
    { "adjacent separators", LANG_C23, "1''0", "NUMBER(1''0)",
      "adjacent digit separators\n" },
    { "a dot after a separator", LANG_C23, "1'.5", "NUMBER(1) OTHER('.5)",
      unterminated_char },
    { "a sign after a separator", LANG_C23, "1e'+5", "NUMBER(1e) OTHER('+5)",
      unterminated_char },
    { "a sign two after a separator", LANG_CXX14, "1'e+5",
      "NUMBER(1'e) PLUS(+) NUMBER(5)", "" },
    { "a final separator", LANG_CXX14, "1' 2", "NUMBER(1) OTHER(' 2)",
      unterminated_char },
    { "a dollar", LANG_C17, "1$x 2$", "NUMBER(1$x) NUMBER(2$)",
      "'$' in identifier or number\n" },
  });
}

TEST (LexIdentifiersTest, IdentifiersWithDollarsAndNamedOperators)
{
  // Prefix letters such as u8 or uR stay names unless a quote follows. The '$' warning comes once
  // although two names contain one.
  check_lex_cases ({
    { "dollars", LANG_C17, "a$b $c d", "NAME(a$b) NAME($c) NAME(d)",
      "'$' in identifier or number\n" },
    { "named operators", LANG_CXX17, "and or not_eq compl x",
      "AND_AND(and) OR_OR(or) NOT_EQ(not_eq) COMPL(compl) NAME(x)", "" },
    { "no named operators in C", LANG_C17, "and", "NAME(and)", "" },
    { "prefix letters", LANG_CXX17, "L u8 R U uR u8x",
      "NAME(L) NAME(u8) NAME(R) NAME(U) NAME(uR) NAME(u8x)", "" },
  });

  // Without the option '$' is a stray character and cuts the name in three.
  lexer_fixture off;
  off.opts ().dollars_in_identifiers = 0;
  EXPECT_EQ (off.render ("a$b"), "NAME(a) OTHER($) NAME(b)");

  lexer_fixture skipping;
  skipping.reader->state.skipping_group = 1;
  EXPECT_EQ (skipping.render ("$a"), "NAME($a)");
  EXPECT_EQ (skipping.messages (), "") << "no warning while skipping";

  // The token has the same kind as the && operator; the flag records that it was written as a
  // word.
  lexer_fixture cxx (LANG_CXX17);
  std::vector<lexed_token> tokens = cxx.lex ("and");
  EXPECT_TRUE (tokens[0].flags & TF_NAMED_OPERATOR);

  // In C the word stays an ordinary name and is only reported, under its own warning reason.
  lexer_fixture warned (LANG_C17);
  warned.opts ().warn_named_operators = 1;
  EXPECT_EQ (warned.render ("xor"), "NAME(xor)");
  EXPECT_EQ (warned.messages (),
             "identifier \"xor\" is a special operator name in C++\n");
  EXPECT_EQ (warned.seen[0].reason, CPP_W_CXX_OPERATOR_NAMES);
}

TEST (LexIdentifiersTest, IdentifierDiagnostics)
{
  // Availability is checked before placement: __VA_OPT__ in C17 is reported as too early, and only
  // in C23 as being outside a macro.
  check_lex_cases ({
    { "__VA_ARGS__ in C", LANG_C17, "__VA_ARGS__", "NAME(__VA_ARGS__)",
      "__VA_ARGS__ can only appear in the expansion of a C99 variadic "
      "macro\n" },
    { "__VA_ARGS__ in C++", LANG_CXX11, "__VA_ARGS__", "NAME(__VA_ARGS__)",
      "__VA_ARGS__ can only appear in the expansion of a C++11 variadic "
      "macro\n" },
    { "__VA_OPT__ before C23", LANG_C17, "__VA_OPT__", "NAME(__VA_OPT__)",
      "__VA_OPT__ is not available until C23\n" },
    { "__VA_OPT__ before C++20", LANG_CXX17, "__VA_OPT__",
      "NAME(__VA_OPT__)", "__VA_OPT__ is not available until C++20\n" },
    { "__VA_OPT__ outside a macro", LANG_C23, "__VA_OPT__",
      "NAME(__VA_OPT__)",
      "__VA_OPT__ can only appear in the expansion of a C++20 variadic "
      "macro\n" },
  }, [] (lexer_fixture &f) {
    f.opts ().pedantic = 1;
  });

  // Allowing variadic names removes the complaint about placement, so the only message left to
  // expect would be the one about C23, and the buffer's system_kind suppresses that.
  lexer_fixture system (LANG_C17);
  system.opts ().pedantic = 1;
  system.push ("__VA_OPT__")->system_kind = 1;
  system.reader->state.variadic_names_ok = 1;
  system.next ();
  EXPECT_EQ (system.messages (), "") << "system headers have it early";

  lexer_fixture poisoned;
  cpp_hashnode *node = cpp_lookup (
    poisoned.reader, reinterpret_cast<const unsigned char *> ("p"), 1);
  // Poisons the name by hand. The flags sit on the identifier's node, but the place of poisoning
  // is kept in a second table under the same spelling, and HT_ALLOC creates the entry there if it
  // is new.
  node->node_flags |= HN_POISONED | HN_DIAGNOSTIC;
  cpp_hashnode_aux *aux = reinterpret_cast<cpp_hashnode_aux *> (
    ht_lookup (poisoned.reader->aux_identifier_table,
               reinterpret_cast<const unsigned char *> ("p"), 1, HT_ALLOC));
  aux->poisoned_at = linemap_position_for_column (&poisoned.t.set, 7);
  EXPECT_EQ (poisoned.render ("p"), "NAME(p)");
  EXPECT_EQ (poisoned.messages (), "attempt to use poisoned \"p\"\n"
                                   "poisoned here\n");
  // The second diagnostic points to where the name was poisoned, not to its use.
  EXPECT_EQ (poisoned.seen[1].loc, aux->poisoned_at);
  // Emptied so that the counts below start from zero.
  poisoned.seen.clear ();
  poisoned.reader->state.allow_poisoned = 1;
  // The identifier ends at the plus, so the node returned is the one for "p".
  EXPECT_EQ (_cpp_lex_identifier (poisoned.reader, "p+q"), node);
  EXPECT_EQ (poisoned.messages (), "");
  poisoned.reader->state.allow_poisoned = 0;
  _cpp_lex_identifier (poisoned.reader, "p");
  // One use gives two records again: the error and the note after it.
  EXPECT_EQ (poisoned.seen.size (), 2u);
}

TEST (LexIdentifiersTest, StrayCharacters)
{
  // For the cut sequence, e2 and 82 become separate tokens, but the warning at e2 already covers
  // both bytes, so 82 is not reported again; two lone 80 bytes are reported separately. The bytes
  // f4 90 80 80 encode 0x110000, one past the last code point 0x10FFFF, and stay together as one
  // token.
  check_lex_cases ({
    { "valid UTF-8 of no identifier character", LANG_C17, "\xc3\x97",
      "OTHER(\xc3\x97)", "" },
    { "a lone byte", LANG_C17, "\xff", "OTHER(\xff)",
      "invalid UTF-8 character <ff>\n" },
    { "a cut sequence warns once", LANG_C17, "\xe2\x82 x",
      "OTHER(\xe2) OTHER(\x82) NAME(x)",
      "invalid UTF-8 character <e2><82>\n" },
    { "lone continuation bytes", LANG_C17, "\x80\x80",
      "OTHER(\x80) OTHER(\x80)",
      "invalid UTF-8 character <80>\ninvalid UTF-8 character <80>\n" },
    { "beyond Unicode", LANG_C17, "\xf4\x90\x80\x80",
      "OTHER(\xf4\x90\x80\x80)",
      "invalid UTF-8 character <f4><90><80><80>\n" },
    { "ASCII strays", LANG_C17, "` \\ \x7f \x01",
      "OTHER(`) OTHER(\\) OTHER(\x7f) OTHER(\x01)", "" },
  }, [] (lexer_fixture &f) {
    f.opts ().invalid_utf8_warn_level = 1;
  });
  EXPECT_EQ (lexer_fixture ().render ("\xff"), "OTHER(\xff)")
    << "silent when the warning is off";
}

// The whole spelling must match, so the prefix "ab" fails, and the token must be a name, so the
// number 1 does not match "1".
TEST (LexIdentifiersTest, TokenSpellsName)
{
  lexer_fixture f;
  f.push ("abc 1");
  cpp_token *name = _cpp_lex_direct (f.reader);
  EXPECT_TRUE (token_spells_name (name, "abc"));
  EXPECT_FALSE (token_spells_name (name, "ab"));
  EXPECT_FALSE (token_spells_name (_cpp_lex_direct (f.reader), "1"));
}

} // namespace
