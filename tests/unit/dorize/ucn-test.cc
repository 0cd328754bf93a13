// Universal character names and UTF-8 in identifiers as the lexer meets
// them: the escape forms and their messages by language, the characters
// each language allows where, the nodes the spellings intern to, the
// normalisation warnings against python3's unicodedata, and the internal
// error the tables must never reach.

#include "lexer-fixture.h"
#include "../test-support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The tokens of TEXT as the fixture renders them; a name whose node is not
// its spelling gets "=NODE".
std::string
lex_names (lexer_fixture &f, const std::string &text)
{
  // Tokens are pulled one at a time until CPP_EOF, so empty text gives an empty string. Reports
  // raised on the way stay with the fixture, which is why callers lex first and ask for messages
  // afterwards.
  f.push (text);
  std::string out;
  for (;;)
    {
      // This runs before each direct lex, once per token rather than once per buffer, so the two
      // calls must stay together in the loop.
      _cpp_ensure_token_slot (f.reader);
      const cpp_token *token = _cpp_lex_direct (f.reader);
      if (token->type == CPP_EOF)
        return out;
      lexed_token t = f.describe (token);
      out += (out.empty () ? "" : " ") + t.kind + "(" + t.spelling + ")";
      if (token->type == CPP_NAME
          && token->val.node.node != token->val.node.spelling)
        out += std::string ("=") + _cpp_node_name (token->val.node.node);
    }
}

// One row of a table for check_identifiers: the input and options, then the exact tokens and
// messages expected from them.
struct identifier_case
{
  const char *name;
  c_lang lang;
  bool pedantic;
  // C++ source text, so a doubled backslash reaches the lexer as one, and \xc3\xa9 as two raw
  // bytes. A hex escape swallows every hex digit after it, which is why a literal is split before
  // a following b.
  std::string text;
  // In the form lex_names returns: KIND(spelling) items joined by single spaces, with =NODE where
  // the two nodes differ.
  std::string tokens;
  // All messages in the order reported, each ending in a newline; an empty string demands that
  // nothing is reported.
  std::string messages;
};

void
check_identifiers (const std::vector<identifier_case> &cases)
{
  for (const identifier_case &c : cases)
    {
      SCOPED_TRACE (c.name);
      // Each row gets its own fixture, so messages and option changes from one row can't show up
      // in the next.
      lexer_fixture f (c.lang);
      // Assigned for every row, false included, so a row never depends on the fixture's own
      // setting.
      f.opts ().pedantic = c.pedantic;
      EXPECT_EQ (lex_names (f, c.text), c.tokens);
      EXPECT_EQ (f.messages (), c.messages);
    }
}

const char *const separate_u
  = "NAME(a) OTHER(\\) NAME(u) OPEN_BRACE({) NAME(e9) CLOSE_BRACE(})";

TEST (UcnTest, EscapesInIdentifiers)
{
  check_identifiers ({
    { "plain", LANG_C17, false, "a\\u00e9b \\U000000E9",
      "NAME(a\\u00e9b)=a\xc3\xa9" "b NAME(\\U000000E9)=\xc3\xa9", "" },
    { "a basic character in C", LANG_C17, false, "a\\u0041",
      "NAME(a\\u0041)=aA", "\\u0041 is not a valid universal character\n" },
    { "a basic character in C++", LANG_CXX17, false, "a\\u0041",
      "NAME(a\\u0041)=aA",
      "universal character \\u0041 is not valid in an identifier\n" },
    { "a dollar", LANG_CXX17, false, "a\\u0024 b$",
      "NAME(a\\u0024)=a$ NAME(b$)", "'$' in identifier or number\n" },
    { "an at sign in C", LANG_C17, false, "a\\u0040",
      "NAME(a\\u0040)=a@",
      "universal character \\u0040 is not valid in an identifier\n" },
    { "a surrogate", LANG_C17, false, "a\\uD800",
      "NAME(a\\uD800)=a\xed\xa0\x80",
      "\\uD800 is not a valid universal character\n" },
    { "beyond Unicode", LANG_CXX17, false, "a\\U00110000",
      "NAME(a\\U00110000)=a\xf4\x90\x80\x80",
      "universal character \\U00110000 is not valid in an identifier\n" },
    { "beyond 31 bits", LANG_CXX17, false, "a\\UFFFFFFFF",
      "NAME(a\\UFFFFFFFF)=a",
      "\\UFFFFFFFF is not a valid universal character\n"
      "converting UCN to source character set: "
        + std::string (strerror (EILSEQ)) + "\n" },
    { "not first", LANG_C17, false, "\\u0300x",
      "NAME(\\u0300x)=\xcc\x80x",
      "universal character \\u0300 is not valid at the start of an "
      "identifier\n" },
    { "incomplete, silently apart", LANG_C17, false, "a\\u00e",
      "NAME(a) OTHER(\\) NAME(u00e)", "" },
    { "no delimited form in strict C17", LANG_C17, false, "a\\u{e9}",
      separate_u, "" },
    { "delimited in dax C", LANG_C17_EXT, true, "a\\u{e9}",
      "NAME(a\\u{e9})=a\xc3\xa9",
      "delimited escape sequences are only valid in C++23\n" },
    { "delimited", LANG_CXX23, true, "a\\u{0000000000e9}",
      "NAME(a\\u{0000000000e9})=a\xc3\xa9", "" },
    { "delimited, unclosed", LANG_CXX23, false, "\\u{e9",
      "OTHER(\\) NAME(u) OPEN_BRACE({) NAME(e9)",
      "'\\u{' not terminated with '}' after \\u{e9; treating it as separate "
      "tokens\n" },
    { "delimited, empty", LANG_CXX23, false, "\\u{}",
      "OTHER(\\) NAME(u) OPEN_BRACE({) CLOSE_BRACE(})",
      "empty delimited escape sequence; treating it as separate tokens\n" },
    { "named", LANG_CXX23, true, "a\\N{LATIN SMALL LETTER E WITH ACUTE}",
      "NAME(a\\N{LATIN SMALL LETTER E WITH ACUTE})=a\xc3\xa9", "" },
    { "named in dax C++20", LANG_CXX20_EXT, true,
      "a\\N{LATIN SMALL LETTER E WITH ACUTE}",
      "NAME(a\\N{LATIN SMALL LETTER E WITH ACUTE})=a\xc3\xa9",
      "named universal character escapes are only valid in C++23\n" },
    { "no named form in strict C++20", LANG_CXX20, false, "a\\N{LF}",
      "NAME(a) OTHER(\\) NAME(N) OPEN_BRACE({) NAME(LF) CLOSE_BRACE(})",
      "" },
    { "named loosely", LANG_CXX23, false, "\\N{latin_small_letter_e}",
      "OTHER(\\) NAME(N) OPEN_BRACE({) NAME(latin_small_letter_e) "
      "CLOSE_BRACE(})",
      "\\N{latin_small_letter_e} is not a valid universal character; "
      "treating it as separate tokens\n"
      "did you mean \\N{LATIN SMALL LETTER E}?\n" },
    { "named loosely in dax C++20", LANG_CXX20_EXT, true,
      "\\N{latin_small_letter_e}",
      "OTHER(\\) NAME(N) OPEN_BRACE({) NAME(latin_small_letter_e) "
      "CLOSE_BRACE(})",
      "\\N{latin_small_letter_e} is not a valid universal character; "
      "treating it as separate tokens\n"
      "did you mean \\N{LATIN SMALL LETTER E}?\n" },
    { "an unknown name", LANG_CXX23, false, "a\\N{NO SUCH}",
      "NAME(a\\N{NO SUCH})=a\x01",
      "\\N{NO SUCH} is not a valid universal character\n" },
    { "an unknown name where names are not standard", LANG_CXX20_EXT,
      false, "\\N{NO SUCH}",
      "OTHER(\\) NAME(N) OPEN_BRACE({) NAME(NO) NAME(SUCH) "
      "CLOSE_BRACE(})",
      "\\N{NO SUCH} is not a valid universal character; treating it as "
      "separate tokens\n" },
    { "named, unclosed", LANG_CXX23, false, "\\N{ABC",
      "OTHER(\\) NAME(N) OPEN_BRACE({) NAME(ABC)",
      "'\\N{' not terminated with '}' after \\N{ABC; treating it as "
      "separate tokens\n" },
    { "named, empty", LANG_CXX23, false, "\\N{}",
      "OTHER(\\) NAME(N) OPEN_BRACE({) CLOSE_BRACE(})",
      "empty named universal character escape sequence; treating it as "
      "separate tokens\n" },
    // After a name the escape is tried as its continuation, then as the
    // start of the next token: each attempt reports.
    { "after a name", LANG_CXX23, false, "a\\N{}",
      "NAME(a) OTHER(\\) NAME(N) OPEN_BRACE({) CLOSE_BRACE(})",
      "empty named universal character escape sequence; treating it as "
      "separate tokens\n"
      "empty named universal character escape sequence; treating it as "
      "separate tokens\n" },
    { "no escapes in C89", LANG_C89, false, "a\\u00e9",
      "NAME(a) OTHER(\\) NAME(u00e9)", "" },
  });

  // The table's C89 row shows the escape falling apart into separate tokens. Here the option is
  // switched on by hand, which the table can't express, and the escape joins the name with a
  // message.
  lexer_fixture c89 (LANG_C89);
  c89.opts ().ucn_identifiers = 1;
  EXPECT_EQ (lex_names (c89, "a\\u00e9"), "NAME(a\\u00e9)=a\xc3\xa9");
  EXPECT_EQ (c89.messages (),
             "universal character names are only valid in C++ and C99\n");
}

// Names written in UTF-8 are their own spelling, so no row expects a =NODE suffix. The languages
// differ on a disallowed character such as U+00D7: in C17 it ends the name and becomes one OTHER
// token without a message, in C++17 it stays in the name and is reported.
TEST (UcnTest, Utf8InIdentifiers)
{
  check_identifiers ({
    { "allowed", LANG_C17, false, "a\xc3\xa9 \xc3\xa9",
      "NAME(a\xc3\xa9) NAME(\xc3\xa9)", "" },
    { "not allowed in C ends the name", LANG_C17, false, "a\xc3\x97" "b",
      "NAME(a) OTHER(\xc3\x97) NAME(b)", "" },
    { "not allowed in C++ stays", LANG_CXX17, false, "a\xc3\x97" "b",
      "NAME(a\xc3\x97" "b)",
      "extended character \xc3\x97 is not valid in an identifier\n" },
    { "not first", LANG_C17, false, "\xcc\x80x", "NAME(\xcc\x80x)",
      "extended character \xcc\x80 is not valid at the start of an "
      "identifier\n" },
    { "beyond Unicode in C++", LANG_CXX17, false, "a\xf4\x90\x80\x80",
      "NAME(a\xf4\x90\x80\x80)",
      "extended character \xf4\x90\x80\x80 is not valid in an "
      "identifier\n" },
    { "invalid UTF-8", LANG_CXX17, false, "a\xff", "NAME(a) OTHER(\xff)",
      "" },
    { "none in C89", LANG_C89, false, "a\xc3\xa9",
      "NAME(a) OTHER(\xc3\xa9)", "" },
  });
}

TEST (UcnTest, CharactersEachLanguageAllows)
{
  // U+00A8 is a C11 identifier character only; U+0660, a digit, may not
  // start an identifier in C99 or by XID, but may in C11.
  check_identifiers ({
    { "C11's only, without pedantic", LANG_C99, false, "a\\u00a8",
      "NAME(a\\u00a8)=a\xc2\xa8", "" },
    { "C11's only, in C99", LANG_C99, true, "a\\u00a8 b\xc2\xa8",
      "NAME(a\\u00a8)=a\xc2\xa8 NAME(b) OTHER(\xc2\xa8)",
      "universal character \\u00a8 is not valid in an identifier\n" },
    { "C11's only, in C11", LANG_C11, true, "a\\u00a8 b\xc2\xa8",
      "NAME(a\\u00a8)=a\xc2\xa8 NAME(b\xc2\xa8)", "" },
    { "C11's only, in C++23", LANG_CXX23, true, "a\xc2\xa8",
      "NAME(a\xc2\xa8)",
      "extended character \xc2\xa8 is not valid in an identifier\n" },
    { "a digit first, in C11", LANG_C11, true, "\\u0660",
      "NAME(\\u0660)=\xd9\xa0", "" },
    { "a digit first, in C99", LANG_C99, true, "\\u0660",
      "NAME(\\u0660)=\xd9\xa0",
      "universal character \\u0660 is not valid at the start of an "
      "identifier\n" },
    { "a digit first, in C++23", LANG_CXX23, true, "\xd9\xa0",
      "NAME(\xd9\xa0)",
      "extended character \xd9\xa0 is not valid at the start of an "
      "identifier\n" },
    { "a digit later, in C++23", LANG_CXX23, true, "a\xd9\xa0",
      "NAME(a\xd9\xa0)", "" },
  });
}

TEST (UcnTest, BidirectionalControlsInIdentifiers)
{
  // U+202E is a C11 identifier character, so it stays in the name; the
  // context it opens is reported where the name ends.
  lexer_fixture f (LANG_C17);
  f.opts ().bidi_warn_level = 1 | 4;
  // The first name holds the control as raw UTF-8, the second as an escape, so both routes into an
  // identifier are covered.
  EXPECT_EQ (lex_names (f, "a\xe2\x80\xae" "b c\\u202e"),
             "NAME(a\xe2\x80\xae" "b) NAME(c\\u202e)=c\xe2\x80\xae");
  // One report for each name, and the wording is the same for the escaped control as for the raw
  // one.
  EXPECT_EQ (f.messages (),
             "unpaired UTF-8 bidirectional control character detected\n"
             "unpaired UTF-8 bidirectional control character detected\n");
}

// ---- Normalisation ---------------------------------------------------------

struct normalization_case
{
  std::string text;     // as written
  std::string escaped;  // as the warning spells it
  // True for rows that lex as numbers, whose reports stay plain warnings in C++23 too.
  bool number;
};

TEST (UcnTest, NormalizationWarningsAgainstPython)
{
  // The rows cover distinct reasons to fail. U+212B normalises to U+00C5, so it is not NFC; U+00AA
  // is NFC but not NFKC; U+0301 before U+0327 is in the wrong order of combining marks. For
  // Hangul, U+AC00 with U+11A8 composes to U+AC01, whereas U+AC01 already has its final consonant
  // and composes no further.
  const normalization_case rows[] = {
    { "\\u00c5", "\\U000000c5", false },
    { "A\\u030a", "A\\U0000030a", false },
    { "\\u212b", "\\U0000212b", false },
    { "\\u00aa", "\\U000000aa", false },
    { "\xef\xac\x81x", "\\U0000fb01x", false },
    { "x\\u0327\\u0301", "x\\U00000327\\U00000301", false },
    { "x\\u0301\\u0327", "x\\U00000301\\U00000327", false },
    { "e\xcc\x81", "e\\U00000301", false },
    { "\\u1100\\u1161", "\\U00001100\\U00001161", false },
    { "\\uac00\\u11a8", "\\U0000ac00\\U000011a8", false },
    { "\\uac01\\u11a8", "\\U0000ac01\\U000011a8", false },
    { "1e\\u0301", "1e\\u0301", true },
    { "1\\u00aa", "1\\u00aa", true },
  };

  // python3's verdict on each row's characters: "NFC NFKC" as 0 or 1.
  std::string program
    = "import re, sys, unicodedata\n"
      "for line in sys.stdin.read().split():\n"
      "    s = re.sub(r'\\\\u([0-9a-f]{4})',\n"
      "               lambda m: chr(int(m.group(1), 16)), line)\n"
      "    print(int(unicodedata.is_normalized('NFC', s)),"
      " int(unicodedata.is_normalized('NFKC', s)))\n";
  temp_dir dir ("ucn");
  std::string script = dir.root + "/n.py", input = dir.root + "/in";
  {
    // The enclosing block closes both streams, which flushes them to disk before python3 opens the
    // files.
    std::ofstream py (script), in (input);
    py << program;
    for (const normalization_case &r : rows)
      in << r.text << '\n';
  }
  // GTEST_SKIP returns from the test, so without python3 the skipped-group check at the end
  // doesn't run either.
  if (!tool_works ("python3 -c 1"))
    GTEST_SKIP () << "python3 is not available";
  int status;
  std::string command
    = "python3 " + shell_quote (script) + " < " + shell_quote (input);
  std::istringstream verdicts (command_output (command, &status));
  ASSERT_EQ (status, 0) << "the command failed: " << command;

  // Python prints one line per row in the order the rows were written, so reading a pair per step
  // keeps verdicts and rows matched.
  for (const normalization_case &r : rows)
    {
      SCOPED_TRACE (r.text);
      // If the output has fewer lines than there are rows, reading at its end leaves nfc at -1,
      // and the assertion below stops the test instead of judging a row on no verdict.
      int nfc = -1, nfkc = -1;
      verdicts >> nfc >> nfkc;
      ASSERT_GE (nfc, 0);
      for (c_lang lang : { LANG_C17, LANG_CXX23 })
        for (int level : { normalized_KC, normalized_C })
          {
            SCOPED_TRACE ("lang " + std::to_string (lang) + ", level "
                          + std::to_string (level));
            lexer_fixture f (lang);
            f.opts ().normalization_warn_level = level;
            f.render (r.text);
            std::string want;
            if (!nfc)
              want = "`" + r.escaped + "' is not in NFC\n";
            else if (!nfkc && level == normalized_KC)
              want = "`" + r.escaped + "' is not in NFKC\n";
            EXPECT_EQ (f.messages (), want);
            if (!want.empty ())
              {
                bool pedantic = !nfc && !r.number && lang == LANG_CXX23;
                EXPECT_EQ (f.seen[0].level,
                           pedantic ? CPP_DL_PEDWARN : CPP_DL_WARNING);
                EXPECT_EQ (f.seen[0].reason, CPP_W_NORMALIZE);
              }
          }
    }

  // Skipped groups are not checked.
  lexer_fixture skipping (LANG_C17);
  // Set before the text is lexed. The text is not in NFC, since A and U+030A compose to U+00C5, so
  // silence here comes from the skipping.
  skipping.reader->state.skipping_group = 1;
  skipping.render ("A\\u030a");
  EXPECT_EQ (skipping.messages (), "");
}

TEST (UcnTest, NoCharacterReachesTheUnknownContextError)
{
  // One reader serves the whole walk and its reports pile up in seen, so a single check at the end
  // covers every call.
  reader_fixture f (LANG_CXX23);
  // The loop relies on the levels being consecutive values from normalized_KC up to
  // normalized_none. Each level tries all 1,114,112 code points, surrogates included.
  for (int level = normalized_KC; level <= normalized_none; level++)
    for (cppchar_t c = 0; c <= 0x10FFFF; c++)
      {
        // Built afresh for each character, because the call receives its address and one character
        // must not affect the verdict on the next.
        ucn_normalize_state nst = { 'a', 0, level };
        // The result is dropped on purpose: whether a character is allowed doesn't matter here,
        // only whether asking raises a report.
        ucn_valid_in_identifier (f.reader, c, &nst);
      }
  EXPECT_TRUE (f.seen.empty ()) << f.seen.size () << " reports, the first "
                                << (f.seen.empty () ? "" : f.seen[0].text);
}

} // namespace
