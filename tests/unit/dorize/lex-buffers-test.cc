// The lexer's input layer: cleaned lines and their notes, the lines and
// warnings the notes give while lexing, the memory blocks' sizes, reuse
// and extension, and temporary tokens at the end of a token run.

#include "lexer-fixture.h"
#include "utility/libvarda.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Drives the lexer's input functions and compares their results with strings or pointers. One test
// runs _cpp_clean_line alone on a pushed buffer and prints the lines with their notes; the next
// lexes whole texts, so the same notes show up as token positions and diagnostics. The later tests
// call the block and token-run functions directly and inspect the reader's chains and slots. Each
// test makes its own fixture, but within the block and run tests the steps build on state left by
// earlier ones, so their order matters.
std::string
note_text (const line_note &note, const unsigned char *line)
{
  // The blank gets a name because a bare one would look like the separator between notes. Other
  // types print as themselves, so a note of type '=' at offset 1 reads "1=".
  std::string type = note.type == '\\'  ? "bs"
                     : note.type == ' ' ? "sp"
                                        : std::string (1, char (note.type));
  return std::to_string (note.pos - line) + type;
}

// Cleans every line of TEXT, whose sentinel line end is SENTINEL: each line
// as its text and, in brackets, its notes as offset and type; lines are
// separated by '|'.
std::string
clean_lines (lexer_fixture &f, const std::string &text, char sentinel,
             bool already_clean)
{
  // The buffer is given a pointer into this stored string, so the string is kept in the fixture
  // rather than in a local. The sentinel lies just past the length passed on: for "a\r" the size
  // is 2 and the sentinel is at index 2.
  f.texts.push_back (text + sentinel);
  std::string &copy = f.texts.back ();
  cpp_buffer *b = cpp_push_buffer (
    f.reader, reinterpret_cast<unsigned char *> (&copy[0]), text.size (),
    already_clean);
  std::string out;
  // Ending at text_end means a final line end adds no empty line: "a\r\nb\r\n" gives two lines,
  // not three.
  while (b->pending_line < b->text_end)
    {
      _cpp_clean_line (f.reader);
      // The last note marks the line's end and points one past the newline, hence the pos - 1
      // below. A cleaned line must therefore have at least this note, or the unsigned index would
      // wrap. The newline is there even if the source line ended in CR.
      const line_note &end = b->notes[b->note_count - 1];
      EXPECT_EQ (end.type, '\n');
      EXPECT_EQ (end.pos[-1], '\n');
      std::string line (reinterpret_cast<const char *> (b->cur),
                        reinterpret_cast<const char *> (end.pos - 1));
      std::string notes;
      // Written as i + 1 < note_count to leave out the end note without subtracting from an
      // unsigned count.
      for (unsigned int i = 0; i + 1 < b->note_count; i++)
        notes += (notes.empty () ? "" : " ") + note_text (b->notes[i], b->cur);
      out += (out.empty () ? "" : "|") + line
             + (notes.empty () ? "" : " [" + notes + "]");
    }
  return out;
}

TEST (LexBuffersTest, CleanedLinesAndNotes)
{
  struct row
  {
    const char *name;
    std::string text;
    bool trigraphs;
    const char *expected;
    // Byte placed at text_end, which closes a last line that has no line end of its own.
    char sentinel;
    // When set, only line ends are handled: the last row keeps its backslash and trigraph, gets no
    // notes and still splits at CR LF.
    bool already_clean;
  };
  const row rows[] = {
    { "LF", "a\nb", false, "a|b", '\n', false },
    { "CR", "a\rb", false, "a|b", '\n', false },
    { "CR LF", "a\r\nb\r\n", false, "a|b", '\n', false },
    { "CR last, as a file's sentinel", "a\r", false, "a", '\r', false },
    { "CR before the sentinel newline", "a\r", false, "a", '\n', false },
    { "empty line", "a\n\nb", false, "a||b", '\n', false },
    { "no final newline", "ab", false, "ab", '\n', false },
    { "splice", "a\\\nb", false, "ab [1bs]", '\n', false },
    { "splice with blanks", "a\\ \t\nb", false, "ab [1sp]", '\n', false },
    { "splice at CR LF", "a\\\r\nb\r\n", false, "ab [1bs]", '\n', false },
    { "two splices", "a\\\nb\\\nc", false, "abc [1bs 2bs]", '\n', false },
    { "splice after a word", "0123456789abcdef\\\nxyz", false,
      "0123456789abcdefxyz [16bs]", '\n', false },
    { "blanks without a backslash", "a  \nb", false, "a  |b", '\n', false },
    { "backslash inside a line", "a\\b", false, "a\\b", '\n', false },
    { "final backslash-newline", "a\\\n", false, "a [1bs]", '\n', false },
    { "final backslash", "a\\", false, "a\\", '\n', false },
    { "trigraph converted", "a?\?=b", true, "a#b [1=]", '\n', false },
    { "trigraph kept", "a?\?=b", false, "a?\?=b [1=]", '\n', false },
    { "?\?/ splices when converted", "a?\?/\nb", true, "ab [1/ 1bs]", '\n',
      false },
    { "?\?/ stays when not", "a?\?/\nb", false, "a?\?/ [1/]|b", '\n', false },
    { "trigraph after a splice", "a\\\n?\?(b", true, "a[b [1bs 1(]", '\n',
      false },
    { "two trigraphs", "?\?=?\?=", true, "## [0= 1=]", '\n', false },
    { "a third question mark", "a??\?=", true, "a?# [2=]", '\n', false },
    { "not a trigraph", "a??x?", true, "a??x?", '\n', false },
    { "already clean", "a\\\nb?\?=\r\nc", true, "a\\|b?\?=|c", '\n', true },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      // A fresh fixture for each row, with the trigraph option set explicitly so that the row and
      // not the language decides it.
      lexer_fixture f (LANG_C17_EXT);
      f.opts ().trigraphs = r.trigraphs;
      EXPECT_EQ (clean_lines (f, r.text, r.sentinel, r.already_clean),
                 r.expected);
    }
}

// Tokens as "spelling@line:column".
std::string
positions (const std::vector<lexed_token> &tokens)
{
  // The end-of-input token has an empty spelling and column 0, so it prints as a bare "@3:0" and
  // shows how many lines were counted.
  std::string out;
  for (const lexed_token &t : tokens)
    out += (out.empty () ? "" : " ") + t.spelling + "@"
           + std::to_string (t.line) + ":" + std::to_string (t.column);
  return out;
}

// The recorded diagnostics as "column: text", one a line.
std::string
reports (const lexer_fixture &f)
{
  std::string out;
  for (const recorded_diagnostic &d : f.seen)
    out += std::to_string (d.column) + ": " + d.text + "\n";
  return out;
}

// Runs the notes through real lexing. A splice must move the line count even in the middle of a
// token or comment, and a warning must carry the column of its backslash or trigraph.
TEST (LexBuffersTest, NotesMoveLinesAndWarn)
{
  struct row
  {
    const char *name;
    c_lang lang;
    int warn_trigraphs;  // -1 leaves the settled value
    const char *text;
    const char *tokens;
    const char *warnings;
  };
  const row rows[] = {
    { "splice with blanks", LANG_C17, -1, "a \\  \n b\n", "a@1:1 b@2:2 @3:0",
      "3: backslash and newline separated by space\n" },
    { "splice with blanks in a comment", LANG_C17, -1, "/* \\  \n */ b\n",
      "b@2:5 @3:0", "" },
    { "splice in a token", LANG_C17, -1, "ab\\\ncd e\n",
      "abcd@1:1 e@2:4 @3:0", "" },
    { "spliced last line", LANG_C17, -1, "a\\\nb\n", "ab@1:1 @3:0", "" },
    { "spliced last line without a newline", LANG_C17, -1, "a\\\nb",
      "ab@1:1 @3:0", "" },
    { "CR line ends", LANG_C17, -1, "a\rb\r\nc\r\n",
      "a@1:1 b@2:1 c@3:1 @4:0", "" },
    { "trigraph ignored", LANG_C17_EXT, -1, "a ?\?= b\n",
      "a@1:1 ?@1:3 ?@1:4 =@1:5 b@1:7 @2:0",
      "3: trigraph ?\?= ignored, use -trigraphs to enable\n" },
    { "trigraph converted", LANG_C17, 1, "a ?\?= b\n", "a@1:1 #@1:3 b@1:5 @2:0",
      "3: trigraph ?\?= converted to #\n" },
    { "converted trigraphs unreported", LANG_C17, -1, "a ?\?= b\n",
      "a@1:1 #@1:3 b@1:5 @2:0", "" },
    { "only ?\?/ in a comment", LANG_C17_EXT, -1, "/* ?\?= */ x\n",
      "x@1:11 @2:0", "" },
    { "converted ?\?/ splicing a comment", LANG_C17, 1, "// x ?\?/\ny\n",
      "@3:0", "6: trigraph ?\?/ converted to \\\n" },
    { "ignored ?\?/ that would splice a comment", LANG_C17_EXT, -1,
      "// x ?\?/  \ny\n", "y@2:1 @3:0",
      "6: trigraph ?\?/ ignored, use -trigraphs to enable\n" },
    { "ignored ?\?/ inside a comment's line", LANG_C17_EXT, -1,
      "// x ?\?/ y\nz\n", "z@2:1 @3:0", "" },
    { "final backslash-newline", LANG_C17, -1, "a\\\n", "a@1:1 @3:0",
      "2: backslash-newline at end of file\n" },
    { "two final backslash-newlines", LANG_C17, -1, "a\\\n\\\n",
      "a@1:1 @4:0", "2: backslash-newline at end of file\n" },
    { "no final newline", LANG_C17, -1, "a", "a@1:1 @2:0", "" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      lexer_fixture f (r.lang);
      // Settling comes before the override below, so that a row's warn_trigraphs is the value
      // lexing sees; the flag records that it has been done.
      cpp_settle_options (f.reader);
      f.settled = true;
      if (r.warn_trigraphs >= 0)
        f.opts ().warn_trigraphs = static_cast<unsigned char> (r.warn_trigraphs);
      EXPECT_EQ (positions (f.lex (r.text)), r.tokens);
      EXPECT_EQ (reports (f), r.warnings);
    }
}

TEST (LexBuffersTest, TokenRangeEndsOnTheLineAfterASplice)
{
  lexer_fixture f;
  std::vector<lexed_token> tokens = f.lex ("ab\\\ncd");
  source_range range = get_range_from_loc (&f.t.set, tokens[0].location);
  expanded_location finish = linemap_client_expand_location_to_spelling_point (
    &f.t.set, range.finish, LOCATION_ASPECT_CARET);
  EXPECT_EQ (tokens[0].line, 1);
  EXPECT_EQ (finish.line, 2);
  EXPECT_EQ (finish.column, 2);
}

// Bytes of data a block can hold, without the _cpp_buff record that sits at limit.
size_t
data_size (const _cpp_buff *b)
{
  return static_cast<size_t> (b->limit - b->base);
}

// All steps share one reader and its free list, so each expectation depends on which blocks are
// out at that moment.
TEST (LexBuffersTest, BlocksAreSizedReusedAndExtended)
{
  reader_fixture f;
  cpp_reader *r = f.reader;
  // Every block handed out, to go back to the free list at the end.
  std::set<_cpp_buff *> out;
  // A set, so a reused block that is handed out again is still listed once.
  auto get = [&] (size_t min) {
    _cpp_buff *b = _cpp_get_buff (r, min);
    out.insert (b);
    return b;
  };
  // Erased from the set as well, or the loop at the end would release the block a second time.
  auto put_back = [&] (_cpp_buff *b) {
    _cpp_release_buff (r, b);
    out.erase (b);
  };

  // Even a request for nothing gets the 8000-byte minimum.
  _cpp_buff *small = get (0);
  EXPECT_EQ (data_size (small), 8000u);
  // 9000 is a multiple of 8 and stays as it is; 9001 below is not and has to grow.
  _cpp_buff *large = get (9000);
  EXPECT_EQ (data_size (large), 9000u);
  EXPECT_EQ (data_size (get (9001)) % 8, 0u) << "sizes are rounded up to 8";
  EXPECT_EQ (reinterpret_cast<unsigned char *> (large), large->limit)
    << "the record follows the data";

  // An 8000-byte block serves every request up to 8000 and no larger one.
  put_back (small);
  EXPECT_NE (get (8001), small);
  EXPECT_EQ (get (8000), small);
  put_back (small);
  // Makes the block look partly used, so that the next request proves cur is reset.
  small->cur = small->base + 10;
  EXPECT_EQ (get (0), small);
  EXPECT_EQ (small->cur, small->base) << "a reused block is empty";

  // A free block may be at most half as large again plus 8000 bytes.
  _cpp_buff *big = get (20000);
  put_back (big);
  EXPECT_NE (get (7999), big);
  EXPECT_EQ (get (8000), big);

  // Extending copies the uncommitted bytes and keeps the old block behind.
  _cpp_buff *old = get (0);
  // Leaves the last 100 bytes, from cur to limit, as the uncommitted part.
  old->cur = old->limit - 100;
  memset (old->cur, 'x', 100);
  _cpp_buff *chain = old;
  // Takes the chain's address because the new block becomes its head. That block did not come
  // through get, so it is added to the set by hand.
  _cpp_extend_buff (r, &chain, 10);
  out.insert (chain);
  EXPECT_NE (chain, old);
  EXPECT_EQ (chain->next, old);
  EXPECT_GE (data_size (chain), 210u);
  EXPECT_EQ (std::string (reinterpret_cast<char *> (chain->base), 100),
             std::string (100, 'x'));
  // Unlike the call above, this links the new block behind the old one and returns it.
  _cpp_buff *appended = _cpp_append_extend_buff (r, old, 10);
  out.insert (appended);
  EXPECT_EQ (old->next, appended);

  for (_cpp_buff *b : out)
    {
      // Extending left links between blocks that are all in the set; cutting them makes each block
      // go back alone and once.
      b->next = nullptr;
      _cpp_release_buff (r, b);
    }
}

// Covers both kinds of permanent storage: the unaligned chain, where a request that does not fit
// puts a new block in front, and the aligned chain, where bytes are written first and committed
// afterwards.
TEST (LexBuffersTest, PermanentStorageGrowsAtTheFrontOfItsChain)
{
  reader_fixture f;
  cpp_reader *r = f.reader;
  _cpp_buff *first = r->unaligned_chain;
  unsigned char *a = _cpp_unaligned_alloc (r, 100);
  EXPECT_EQ (a, first->base);
  // More than the first block has left, which forces a new one.
  std::string big (10000, 'y');
  unsigned char *copy = cpp_alloc_token_string (
    r, reinterpret_cast<const unsigned char *> (big.data ()), big.size ());
  EXPECT_NE (r->unaligned_chain, first);
  EXPECT_EQ (r->unaligned_chain->next, first);
  // The copy is terminated, so it takes one byte more than the length passed.
  EXPECT_EQ (copy[10000], '\0');
  EXPECT_EQ (_cpp_unaligned_alloc (r, 8), r->unaligned_chain->cur - 8);

  // Committing hands out what the caller wrote, or a copy from the table's
  // allocator when it has one.
  unsigned char *start = r->aligned_chain->cur;
  memcpy (start, "abcd", 4);
  EXPECT_EQ (_cpp_commit_buff (r, 4), start);
  EXPECT_EQ (r->aligned_chain->cur, start + 4);
  // With an allocator set, a commit returns a separate copy and leaves cur where it was, so the
  // same space can be written again.
  r->identifier_table->alloc_object = [] (size_t n) { return xmalloc (n); };
  memcpy (r->aligned_chain->cur, "efgh", 4);
  unsigned char *held = _cpp_commit_buff (r, 4);
  EXPECT_NE (held, start + 4);
  EXPECT_EQ (memcmp (held, "efgh", 4), 0);
  EXPECT_EQ (r->aligned_chain->cur, start + 4);
  // The hook is removed before the fixture goes away. The copy came from xmalloc and belongs to
  // this test, which frees it.
  r->identifier_table->alloc_object = nullptr;
  free (held);
}

// A temporary token takes the next slot, where a lookahead may already be waiting. The pending
// lookaheads must then each move up one place, across the run's end if need be, and the new token
// gets the location of the token before it.
TEST (LexBuffersTest, TemporaryTokensKeepLookaheadsInOrder)
{
  reader_fixture f;
  cpp_reader *r = f.reader;
  tokenrun *run = &r->first_run;
  tokenrun *next = _cpp_next_tokenrun (run);
  EXPECT_EQ (next->prev, run);
  EXPECT_EQ (next->limit - next->base, 250);

  // No token before the first slot: the location is unknown.
  r->next_token_slot = run->base;
  EXPECT_EQ (_cpp_temp_token (r)->location, 0u);

  // One lookahead left in the run, two in the next one.
  run->limit[-2].location = 50;
  run->limit[-1].location = 101;
  next->base[0].location = 102;
  next->base[1].location = 103;
  // The slot holds lookahead 101. Taking it pushes 101 to next->base[0], 102 to [1] and 103 to
  // [2], and the temporary token gets 50 from limit[-2].
  r->next_token_slot = run->limit - 1;
  r->pending_lookaheads = 3;
  cpp_token *temp = _cpp_temp_token (r);
  EXPECT_EQ (temp, run->limit - 1);
  EXPECT_EQ (temp->location, 50u);
  EXPECT_EQ (r->next_token_slot, run->limit);
  EXPECT_EQ (next->base[0].location, 101u);
  EXPECT_EQ (next->base[1].location, 102u);
  EXPECT_EQ (next->base[2].location, 103u);

  // The run is full: the slot is the next run's first, the lookaheads move
  // up behind it.
  run->limit[-1].location = 77;
  next->base[0].location = 201;
  next->base[1].location = 202;
  r->pending_lookaheads = 2;
  temp = _cpp_temp_token (r);
  EXPECT_EQ (temp, next->base);
  EXPECT_EQ (temp->location, 77u);
  EXPECT_EQ (r->current_run, next);
  EXPECT_EQ (r->next_token_slot, next->base + 1);
  EXPECT_EQ (next->base[1].location, 201u);
  EXPECT_EQ (next->base[2].location, 202u);
}

} // namespace
