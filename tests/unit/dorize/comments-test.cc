// Comments: where they end, their diagnostics by language, saved comments
// and the comment callback, fall-through comments by level, and invalid
// UTF-8 inside them.

#include "lexer-fixture.h"

#include <gtest/gtest.h>

namespace {

TEST (CommentsTest, WhereCommentsEnd)
{
  check_lex_cases ({
    { "slash after the opening", LANG_C17, "/*/ x */ y", "NAME(y)", "" },
    { "empty", LANG_C17, "/**/y", "NAME(y)", "" },
    { "nested opening", LANG_C17, "/* a /* b */ c", "NAME(c)",
      "\"/*\" within comment\n" },
    { "nested opening before the end", LANG_C17, "/* a /*/ c", "NAME(c)",
      "" },
    { "over lines", LANG_C17, "/* a\n/* b\n*/ c", "NAME(c)",
      "\"/*\" within comment\n" },
    { "star and slash on two lines", LANG_C17, "/* *\n/ */ c", "NAME(c)",
      "" },
    { "unterminated", LANG_C17, "a /* b\nc", "NAME(a)",
      "unterminated comment\n" },
    { "line comment", LANG_C17, "a // b */\nc", "NAME(a) NAME(c)", "" },
    { "line comment over a splice", LANG_C17, "// a\\\nb\nc", "NAME(c)",
      "multi-line comment\n" },
  }, [] (lexer_fixture &f) {
    // The warning is switched on for the whole table, so a row with empty diagnostics shows that
    // its input was not taken for a nested opening.
    f.opts ().warn_nested_comments = 1;
  });

  // In traditional mode "//" opens no comment: both slashes come out as divisions and the text
  // after them is still read.
  lexer_fixture traditional;
  traditional.opts ().traditional = 1;
  EXPECT_EQ (traditional.render ("a // b"), "NAME(a) DIV(/) DIV(/) NAME(b)");
}

TEST (CommentsTest, LineCommentsInC90)
{
  // The complaint about "//" is a pair of messages, the second saying that it will not come again
  // for this file. Two line comments in one input must therefore give the pair once.
  const char *const once = "(this will be reported only once per input "
                           "file)\n";
  const std::string not_allowed
    = std::string ("C++ style comments are not allowed in ISO C90\n") + once;
  const std::string incompatible
    = std::string ("C++ style comments are incompatible with C90\n") + once;
  check_lex_cases ({
    { "C90: an error once", LANG_C89, "a // x\nb // y\n", "NAME(a) NAME(b)",
      not_allowed },
    { "C90: //* is a division", LANG_C89, "a //* b */ c",
      "NAME(a) DIV(/) NAME(c)", "" },
    { "C94 too", LANG_C94, "// x\n", "", not_allowed },
    { "C99", LANG_C99, "// x\n", "", "" },
    { "dax C90, pedantic", LANG_C89_EXT, "// x\n// y\n", "",
      not_allowed },
  }, [] (lexer_fixture &f) {
    f.opts ().pedantic = 1;
  });
  EXPECT_EQ (lexer_fixture (LANG_C89_EXT).render ("// x\na"), "NAME(a)")
    << "not pedantic: silent";

  // C99 accepts the comment, but the compatibility option still reports it, as a warning followed
  // by a note rather than as an error.
  lexer_fixture compat (LANG_C99);
  compat.opts ().warn_c90_c99_compat = 1;
  EXPECT_EQ (compat.render ("// x\n// y\n"), "");
  EXPECT_EQ (compat.messages (), incompatible);
  EXPECT_EQ (compat.seen[0].level, CPP_DL_WARNING);
  EXPECT_EQ (compat.seen[1].level, CPP_DL_NOTE);

  // In a directive, and in system headers, "//" is fine or silent.
  lexer_fixture directive (LANG_C89);
  // The "#" is read first and directive mode is then set by hand, so the lexer meets "//" in the
  // state it has inside a directive. There C90 yields a division.
  directive.push ("# // x\n");
  directive.next ();
  directive.reader->state.directive_mode = 1;
  EXPECT_EQ (directive.next ().kind, "DIV");
  lexer_fixture system (LANG_C89);
  // The mark goes on the pushed buffer before anything is read from it. The line comment is then
  // skipped without a message and "a" is the first token.
  system.push ("// x\na")->system_kind = 1;
  EXPECT_EQ (system.next ().spelling, "a");
  EXPECT_EQ (system.messages (), "");
}

TEST (CommentsTest, SavedCommentsBecomeTokens)
{
  lexer_fixture f;
  f.reader->state.keep_comments = 1;
  EXPECT_EQ (f.render ("/* a */ x // b\n"),
             "COMMENT(/* a */) NAME(x) COMMENT(// b)");
  saved_comment_table *table = cpp_get_saved_comments (f.reader);
  ASSERT_EQ (table->count, 2u);
  // The table starts with room for 256 entries. The 300 comments further down do not fit, so it
  // must have grown to 512 with its count intact.
  EXPECT_EQ (table->allocated, 256u);
  EXPECT_STREQ (reinterpret_cast<char *> (table->entries[1].text), "// b");

  // Inside a directive a line comment is kept as a block comment.
  lexer_fixture d;
  d.reader->state.keep_comments = 1;
  d.push ("# // a/*b\n");
  d.next ();
  d.reader->state.directive_mode = 1;
  lexed_token comment = d.next ();
  EXPECT_EQ (comment.kind, "COMMENT");
  EXPECT_EQ (comment.spelling, "/* a|*b*/");

  lexer_fixture many;
  many.reader->state.keep_comments = 1;
  std::string text;
  for (int i = 0; i < 300; i++)
    text += "/**/";
  many.lex (text);
  EXPECT_EQ (cpp_get_saved_comments (many.reader)->count, 300u);
  EXPECT_EQ (cpp_get_saved_comments (many.reader)->allocated, 512u);
}

// The callback has no argument for client data, so it finds its list through this pointer. A test
// must set it before lexing starts.
std::vector<std::string> *comment_calls;

void
record_comment (cpp_reader *, location_t, const unsigned char *text,
                size_t len)
{
  // The text is copied by its length, without relying on a terminating null.
  comment_calls->push_back (std::string (reinterpret_cast<const char *> (text),
                                         len));
}

TEST (CommentsTest, TheClientSeesEveryComment)
{
  std::vector<std::string> calls;
  comment_calls = &calls;
  lexer_fixture f;
  cpp_get_callback_record (f.reader)->comment = record_comment;
  // Comments are not kept as tokens here, yet the callback gets both, with their delimiters. The
  // line comment's text stops before the newline.
  EXPECT_EQ (f.render ("a /* b\nc */ d // e\n"), "NAME(a) NAME(d)");
  EXPECT_EQ (calls, (std::vector<std::string>{ "/* b\nc */", "// e" }));
}

TEST (CommentsTest, FallThroughComments)
{
  struct row
  {
    int level;
    const char *comment;
    bool fallthrough;
  };
  // Level 0 recognizes nothing, 1 takes any comment, 2 looks for the phrase in any case inside
  // other text, 3 and 4 demand stricter spellings, and 5 ignores comments. At level 3
  // "@fallthrough@" needs both signs, and a mixture such as "ELSE fallthru" is refused.
  const row rows[] = {
    { 0, "/* fallthrough */", false },
    { 1, "/* anything */", true },
    { 5, "/* FALLTHRU */", false },
    { 2, "/* we Fall - Through here */", true },
    { 2, "// fallsthru", true },
    { 2, "/* fallen */", false },
    { 3, "/* FALLTHRU */", true },
    { 3, "// Falls through", true },
    { 3, "/* else, fall through - reason */", true },
    { 3, "// INTENTIONAL FALLTHROUGH", true },
    { 3, "/* Intentionally fall through. */", true },
    { 3, "/* ..Fall-Through!! */", true },
    { 3, "/*-fallthrough*/", true },
    { 3, "//@fallthrough@", true },
    { 3, "//@fallthrough", false },
    { 3, "/*lint -fallthrough \t*/", true },
    { 3, "/* fallthrough is fine */", false },
    { 3, "/* ELSE fallthru */", false },
    { 3, "/* else Fall through */", false },
    { 3, "// INTENTIONALLY FALLTHRU", true },
    { 4, "/* FALLTHRU */", true },
    { 4, "/* fall through */", false },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (std::to_string (r.level) + " " + r.comment);
      lexer_fixture f;
      f.opts ().fallthrough_comment_level
        = static_cast<unsigned char> (r.level);
      // The newline ends a line comment, so "x" is the first token for both comment styles and the
      // one that must carry the flag.
      std::vector<lexed_token> tokens = f.lex (std::string (r.comment)
                                               + "\nx");
      ASSERT_EQ (tokens[0].spelling, "x");
      EXPECT_EQ ((tokens[0].flags & TF_FALLTHROUGH_BEFORE) != 0,
                 r.fallthrough);
    }

  // Besides identifiers only a saved fall-through comment carries it.
  lexer_fixture kept;
  kept.opts ().fallthrough_comment_level = 3;
  kept.reader->state.keep_comments = 1;
  std::vector<lexed_token> tokens = kept.lex ("/* a */ /* FALLTHRU */ ;");
  // The tokens are the two comments and the semicolon. The plain comment has no flag, the
  // fall-through one has it, and it does not pass on to the punctuator.
  EXPECT_FALSE (tokens[0].flags & TF_FALLTHROUGH_BEFORE);
  EXPECT_TRUE (tokens[1].flags & TF_FALLTHROUGH_BEFORE);
  EXPECT_FALSE (tokens[2].flags & TF_FALLTHROUGH_BEFORE);
}

// Bytes of one broken sequence are reported together: e2 82 lacks its third byte when the line
// ends. The bytes f4 90 80 80 are well formed but encode 0x110000, just above the limit 0x10FFFF.
// Continuation bytes without a lead byte are reported one by one.
TEST (CommentsTest, InvalidUtf8InComments)
{
  check_lex_cases ({
    { "lone byte", LANG_C17, "/* \xff */ a", "NAME(a)",
      "invalid UTF-8 character <ff>\n" },
    { "valid character", LANG_C17, "/* \xc3\xa9 */ a", "NAME(a)", "" },
    { "cut short", LANG_C17, "// \xe2\x82\n a", "NAME(a)",
      "invalid UTF-8 character <e2><82>\n" },
    { "beyond Unicode", LANG_C17, "/* \xf4\x90\x80\x80 */", "",
      "invalid UTF-8 character <f4><90><80><80>\n" },
    { "continuation bytes alone", LANG_C17, "// \x80\x80", "",
      "invalid UTF-8 character <80>\ninvalid UTF-8 character <80>\n" },
  }, [] (lexer_fixture &f) {
    f.opts ().invalid_utf8_warn_level = 1;
  });

  lexer_fixture f;
  f.opts ().invalid_utf8_warn_level = 1;
  f.lex ("/* \xff */");
  ASSERT_EQ (f.seen.size (), 1u);
  // Columns count from zero here: "/", "*" and the blank take 0 to 2, so the bad byte is at 3.
  EXPECT_EQ (f.seen[0].column, 3) << "the byte's offset in its line";
  EXPECT_EQ (f.seen[0].reason, CPP_W_INVALID_UTF8);
  EXPECT_EQ (f.seen[0].level, CPP_DL_WARNING);

  lexer_fixture pedantic;
  // Level 2 together with pedantic raises the same finding from a warning to a pedwarn.
  pedantic.opts ().invalid_utf8_warn_level = 2;
  pedantic.opts ().pedantic = 1;
  pedantic.lex ("// \xff");
  ASSERT_EQ (pedantic.seen.size (), 1u);
  EXPECT_EQ (pedantic.seen[0].level, CPP_DL_PEDWARN);

  EXPECT_EQ (lexer_fixture ().render ("/* \xff */ a"), "NAME(a)")
    << "off: nothing";
}

} // namespace
