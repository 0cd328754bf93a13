// Bidirectional control characters: how UTF-8, escapes and named escapes
// are recognised, the contexts they open and close in comments and
// literals, and the warnings with their labelled ranges.

#include "lexer-fixture.h"

#include <gtest/gtest.h>

namespace {

// Each macro is a literal of its own, so its last hex escape ends there and cannot swallow a
// following letter or digit. The bytes are plain UTF-8: U+202E splits into 0010, 000000 and
// 101110, giving e2 80 ae.
#define UTF8_RLO "\xe2\x80\xae"
#define UTF8_PDF "\xe2\x80\xac"
#define UTF8_LRE "\xe2\x80\xaa"
#define UTF8_LRI "\xe2\x81\xa6"
#define UTF8_PDI "\xe2\x81\xa9"
#define UTF8_LRM "\xe2\x80\x8e"

const unsigned char *
bytes (const char *text)
{
  return reinterpret_cast<const unsigned char *> (text);
}

TEST (BidiTest, EscapesAreRecognised)
{
  struct row
  {
    const char *digits;  // after the backslash and the letter
    bool is_U;
    bidi::kind kind;
    // Braces count: "{00000202E}" is nine digits and two braces, so 11. Leading zeros do not
    // change the value.
    size_t length;       // of the escape after the letter
  };
  const row rows[] = {
    { "202E\n", false, bidi::kind::RLO, 4 },
    { "202e\n", false, bidi::kind::RLO, 4 },
    { "2066\n", false, bidi::kind::LRI, 4 },
    { "200F\n", false, bidi::kind::RLM, 4 },
    { "202F\n", false, bidi::kind::NONE, 4 },
    { "{00000202E}\n", false, bidi::kind::RLO, 11 },
    { "{202E0}\n", false, bidi::kind::NONE, 0 },
    { "{20\n", false, bidi::kind::NONE, 0 },
    { "0000202E\n", true, bidi::kind::RLO, 8 },
    { "0010202E\n", true, bidi::kind::NONE, 8 },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.digits);
      const unsigned char *end = nullptr;
      EXPECT_EQ (bidi_kind_of_ucn (bytes (r.digits), r.is_U, &end), r.kind);
      // The end pointer is compared only for recognised controls; the lengths in the NONE rows are
      // not checked.
      if (r.kind != bidi::kind::NONE)
        EXPECT_EQ (end, bytes (r.digits) + r.length);
    }

  lexer_fixture f;
  f.push ("x");
  f.next ();
  struct named
  {
    const char *text;
    bidi::kind kind;
  };
  const named names[] = {
    { "{POP DIRECTIONAL ISOLATE}", bidi::kind::PDI },
    { "{POP DIRECTIONAL FORMATTING}", bidi::kind::PDF },
    { "{LEFT-TO-RIGHT MARK}", bidi::kind::LRM },
    { "{RIGHT-TO-LEFT OVERRIDE}", bidi::kind::RLO },
    { "{FIRST STRONG ISOLATE}", bidi::kind::FSI },
    { "{RIGHT-TO-LEFT FOO}", bidi::kind::NONE },
    { "{LEFT-TO-RIGHT MARK", bidi::kind::NONE },
    { "LEFT-TO-RIGHT MARK}", bidi::kind::NONE },
  };
  for (const named &n : names)
    {
      SCOPED_TRACE (n.text);
      std::string text = std::string ("\\N") + n.text + "\n";
      location_t loc = 0;
      // Adding 2 skips the backslash and the N, so the scan starts at the brace. A missing brace
      // on either side gives NONE.
      EXPECT_EQ (bidi_kind_of_named (f.reader, bytes (text.c_str ()) + 2,
                                     &loc),
                 n.kind);
    }
  EXPECT_STREQ (bidi::to_str (bidi::kind::FSI),
                "U+2068 (FIRST STRONG ISOLATE)");
}

struct bidi_row
{
  const char *name;
  // The rows treat the level as a sum: 1 warns of unpaired contexts, 2 of any control, and adding
  // 4 takes in escapes as well, so 5 is unpaired with escapes and 6 is any with escapes.
  int level;
  const char *text;
  const char *messages;
};

const char *const unpaired_one
  = "unpaired UTF-8 bidirectional control character detected\n";
// The plural is used as soon as more than one context is open at the close.
const char *const unpaired_many
  = "unpaired UTF-8 bidirectional control characters detected\n";

TEST (BidiTest, ContextsInCommentsAndLiterals)
{
  // The rows keep a pointer into this string, so it must outlive them and stay unchanged.
  const std::string mismatch
    = "UTF-8 vs UCN mismatch when closing a context by \"U+202C (POP "
      "DIRECTIONAL FORMATTING)\"\n";
  // A closer also ends what was opened inside its own context: PDI closes the isolate and the
  // override within it, so nothing is left over. A newline ends the contexts of a block comment
  // too, so the PDF on the next line comes too late; at level 1 that stray PDF is silent and only
  // one message appears.
  const bidi_row rows[] = {
    { "closed in a comment", 1, "/* " UTF8_RLO " x " UTF8_PDF " */", "" },
    { "open in a block comment", 1, "/* " UTF8_RLO " */", unpaired_one },
    { "open at a block comment's line end", 1, "/* " UTF8_RLO "\n" UTF8_PDF " */",
      unpaired_one },
    { "open in a line comment", 1, "// " UTF8_LRE UTF8_LRI "\n", unpaired_many },
    { "isolate closing an override", 1, "\"" UTF8_LRI UTF8_RLO UTF8_PDI "\"", "" },
    { "open in a string", 1, "\"" UTF8_RLO "\"", unpaired_one },
    { "open in a raw string", 1, "R\"(" UTF8_RLO ")\"", unpaired_one },
    { "open in a character", 1, "'" UTF8_LRE "'", unpaired_one },
    { "UTF-8 closed by an escape", 5, "\"" UTF8_LRE "\\u202c\"",
      mismatch.c_str () },
    { "the mismatch needs that setting", 1, "\"" UTF8_LRE "\\u202c\"", "" },
    { "unopened PDF, any", 2, "/* " UTF8_PDF " */",
      "\"U+202C (POP DIRECTIONAL FORMATTING)\" is closing an unopened "
      "context\n" },
    { "unopened PDF, unpaired", 1, "/* " UTF8_PDF " */", "" },
    { "a mark, any", 2, "/* " UTF8_LRM " */",
      "found problematic Unicode character \"U+200E (LEFT-TO-RIGHT "
      "MARK)\"\n" },
    { "an escape, any", 2, "\"\\u202E\"", "" },
    { "an escape, any with escapes", 6, "\"\\N{RIGHT-TO-LEFT OVERRIDE}\"",
      "found problematic Unicode character \"U+202E (RIGHT-TO-LEFT "
      "OVERRIDE)\"\n" },
    { "an open escape, unpaired", 1, "\"\\u202E\"", "" },
    { "off", 0, "/* " UTF8_RLO " */", "" },
  };
  for (const bidi_row &r : rows)
    {
      SCOPED_TRACE (r.name);
      // A fresh reader for each row keeps messages apart, and the raw string row needs C++11 or
      // later.
      lexer_fixture f (LANG_CXX17);
      f.opts ().bidi_warn_level = static_cast<unsigned char> (r.level);
      f.lex (r.text);
      EXPECT_EQ (f.messages (), r.messages);
    }
}

TEST (BidiTest, UnpairedContextsAreLabelled)
{
  lexer_fixture f;
  f.lex ("/* " UTF8_RLO " */");
  ASSERT_EQ (f.seen.size (), 1u);
  EXPECT_EQ (f.seen[0].reason, CPP_W_BIDIRECTIONAL);
  // The first label marks where the context ends; the openers follow in the order they were read.
  EXPECT_EQ (f.seen[0].labels,
             (std::vector<std::string>{ "end of bidirectional context",
                                        "U+202E (RIGHT-TO-LEFT OVERRIDE)" }));

  // Past the 16 contexts kept inline every one is still labelled.
  lexer_fixture many;
  std::string text = "/* ";
  for (int i = 0; i < 17; i++)
    text += UTF8_LRE;
  many.lex (text + UTF8_RLO + " */");
  ASSERT_EQ (many.seen.size (), 1u);
  EXPECT_EQ (many.seen[0].text + "\n", unpaired_many);
  // 17 embeddings and one override make 18 open contexts, and the label for the end comes first,
  // which gives 19. The embeddings are labels 1 to 17 and the override is label 18.
  ASSERT_EQ (many.seen[0].labels.size (), 19u);
  EXPECT_EQ (many.seen[0].labels[17], "U+202A (LEFT-TO-RIGHT EMBEDDING)");
  EXPECT_EQ (many.seen[0].labels[18], "U+202E (RIGHT-TO-LEFT OVERRIDE)");

  // Each close empties the stack.
  lexer_fixture twice;
  twice.lex ("/* " UTF8_RLO " */ /* */");
  // The second comment holds no control character, so a context left over from the first would be
  // reported again at its end.
  EXPECT_EQ (twice.seen.size (), 1u);
}

} // namespace
