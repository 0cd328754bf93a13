// The token stream: peeking ahead and reading back, directives that leave
// nothing, skipped groups, stepping back inside macro contexts, the
// line-change callback, and C++ module control lines.

#include "preprocess-fixture.h"

#include "dorize/directives.h"
#include "dorize/lexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string> *changed_lines;

void
record_line_change (cpp_reader *reader, const cpp_token *token, int)
{
  changed_lines->push_back (spell (reader, token));
}

TEST (TokenStreamTest, PeekThenRead)
{
  const std::string text = "a b\n#define X\nc\n#ifdef N\nd\n#endif\ne f g";
  for (int n = 0; n < 7; n++)
    {
      SCOPED_TRACE ("peek " + std::to_string (n));
      stream_fixture f;
      std::vector<std::string> lines;
      changed_lines = &lines;
      cpp_get_callback_record (f.reader)->line_changed = record_line_change;
      f.push (text);
      std::string peeked = spell (f.reader, cpp_peek_token (f.reader, n));
      // Peeking reports no line changes and consumes nothing.
      EXPECT_TRUE (lines.empty ());
      std::vector<std::string> read;
      for (int i = 0; i <= n; i++)
        read.push_back (spell (f.reader, cpp_get_token (f.reader)));
      const std::string eof = spell (f.reader, &f.reader->argument_end_token);
      const std::string expected[] = { "a", "b", "c", "e", "f", "g", eof };
      EXPECT_EQ (peeked, expected[n]);
      EXPECT_EQ (read.back (), expected[n]);
      for (int i = 0; i <= n; i++)
        EXPECT_EQ (read[i], expected[i]);
      // Each line that gave a token was reported once, as it was read; the
      // end counts as a line.
      std::vector<std::string> first_of_lines;
      for (const std::string &t : { std::string ("a"), std::string ("c"),
                                    std::string ("e"), eof })
        if (std::find (read.begin (), read.end (), t) != read.end ())
          first_of_lines.push_back (t);
      EXPECT_EQ (lines, first_of_lines);
      changed_lines = nullptr;
    }
}

TEST (TokenStreamTest, PeekAtTheEnd)
{
  stream_fixture f;
  f.push ("x");
  EXPECT_EQ (cpp_get_token (f.reader)->type, CPP_NAME);
  EXPECT_EQ (cpp_peek_token (f.reader, 0)->type, CPP_EOF);
  EXPECT_EQ (cpp_peek_token (f.reader, 0)->type, CPP_EOF);
  EXPECT_EQ (cpp_get_token (f.reader)->type, CPP_EOF);
}

TEST (TokenStreamTest, PeekAcrossRuns)
{
  // Lookaheads that cross from one token run into the next come back in
  // order.
  std::string text;
  for (int i = 0; i < 600; i++)
    text += "t" + std::to_string (i) + " ";
  stream_fixture f;
  f.push (text);
  EXPECT_EQ (spell (f.reader, cpp_peek_token (f.reader, 520)), "t520");
  for (int i = 0; i < 600; i++)
    ASSERT_EQ (spell (f.reader, cpp_get_token (f.reader)),
               "t" + std::to_string (i));
}

TEST (TokenStreamTest, ContextsAndStepsBack)
{
  stream_fixture f;
  f.push ("z");
  // Two tokens of a pushed context come before the lexer's.
  cpp_token pair[2] = {};
  pair[0].type = CPP_NAME;
  pair[0].val.node.node = pair[0].val.node.spelling
    = cpp_lookup (f.reader, reinterpret_cast<const unsigned char *> ("p"), 1);
  pair[1] = pair[0];
  pair[1].val.node.node = pair[1].val.node.spelling
    = cpp_lookup (f.reader, reinterpret_cast<const unsigned char *> ("q"), 1);
  _cpp_push_token_context (f.reader, nullptr, pair, 2);
  EXPECT_EQ (_cpp_remaining_tokens_num_in_context (f.reader->current_context),
             2U);
  EXPECT_EQ (spell (f.reader, cpp_peek_token (f.reader, 1)), "q");
  EXPECT_EQ (spell (f.reader, cpp_peek_token (f.reader, 2)), "z");
  EXPECT_EQ (spell (f.reader, cpp_get_token (f.reader)), "p");
  _cpp_backup_tokens (f.reader, 1);
  EXPECT_EQ (spell (f.reader, cpp_get_token (f.reader)), "p");
  EXPECT_EQ (spell (f.reader, cpp_get_token (f.reader)), "q");
  // The exhausted context gives way with a padding token.
  EXPECT_EQ (cpp_get_token (f.reader)->type, CPP_PADDING);
  EXPECT_EQ (f.reader->current_context, &f.reader->bottom_context);
  EXPECT_EQ (spell (f.reader, cpp_get_token (f.reader)), "z");
}

TEST (TokenStreamTest, SkippedGroupsAndEmptyDirectives)
{
  stream_fixture f;
  // The tokenizer itself sees every token; the stream drops the skipped
  // ones and the directives.
  EXPECT_EQ (f.expand ("#define A\n#ifdef N\nx y\n#else\n#endif\nw"), "w");
  EXPECT_EQ (f.diagnostics (), "");
}

// ---- Module control lines -------------------------------------------------

struct module_fixture : stream_fixture
{
  explicit module_fixture (bool preprocessed = false)
    : stream_fixture (LANG_CXX20)
  {
    opts ().module_directives = 1;
    opts ().preprocessed_input = preprocessed;
  }

  // The tokens of TEXT with their kinds, the keyword nodes handed over
  // marked by their blank.
  std::string line (const std::string &text)
  {
    push (text);
    std::string out;
    for (;;)
      {
        const cpp_token *token = _cpp_lex_token (reader);
        if (token->type == CPP_EOF)
          break;
        out += std::string (out.empty () ? "" : " ")
               + (_cpp_token_kind_names[token->type] + 4);
        if (token->type == CPP_NAME || token->type == CPP_HEADER_NAME)
          out += "(" + spell (reader, token) + ")";
      }
    return out;
  }
};

TEST (TokenStreamTest, ModuleLines)
{
  {
    module_fixture f;
    EXPECT_EQ (f.line ("export module m;"),
               "NAME(export ) NAME(module ) NAME(m) SEMICOLON PRAGMA_EOL");
    EXPECT_EQ (f.reader->state.header_name_countdown, 0);
  }
  {
    module_fixture f;
    EXPECT_EQ (f.line ("module;"), "NAME(module ) SEMICOLON PRAGMA_EOL");
  }
  {
    // Not a module line: the tokens come back as they were.
    module_fixture f;
    EXPECT_EQ (f.line ("export foo;\nx"), "NAME(export) NAME(foo) SEMICOLON "
                                          "NAME(x)");
    EXPECT_EQ (f.reader->state.pragma_tokens_mode, 0);
  }
  {
    module_fixture f;
    EXPECT_EQ (f.line ("import\nx"), "NAME(import) NAME(x)");
  }
  {
    // A header may follow, and <...> is one header name.
    module_fixture f;
    EXPECT_EQ (f.line ("import <x.h>;"),
               "NAME(import ) HEADER_NAME(<x.h>) SEMICOLON PRAGMA_EOL");
    EXPECT_EQ (f.reader->state.header_name_countdown, 2);
  }
  {
    module_fixture f (true);
    f.line ("export import \"x.h\";");
    EXPECT_EQ (f.reader->state.header_name_countdown, 19);
  }
  {
    module_fixture f;
    f.line ("__import <x.h>;");
    EXPECT_EQ (f.reader->state.header_name_countdown, 18);
  }
  {
    // A raw string that runs to the end of the input ends the line and
    // the input.
    module_fixture f;
    EXPECT_EQ (f.line ("export module m; R\"x(\nno end"),
               "NAME(export ) NAME(module ) NAME(m) SEMICOLON");
    EXPECT_EQ (f.diagnostics (), "1: error: unterminated raw string\n");
  }
  {
    // A raw string is no header name.
    module_fixture f;
    EXPECT_EQ (f.line ("import R\"(x)\";"),
               "NAME(import) STRING SEMICOLON");
  }
}

TEST (TokenStreamTest, ModuleKeywordMacros)
{
  module_fixture f;
  cpp_settle_options (f.reader);
  f.settled = true;
  cpp_define (f.reader, "import=x");
  cpp_define (f.reader, "module(a)=a");
  EXPECT_EQ (f.line ("import m;\nmodule n;"),
             "NAME(import ) NAME(m) SEMICOLON PRAGMA_EOL NAME(module ) NAME(n) "
             "SEMICOLON PRAGMA_EOL");
  EXPECT_EQ (f.diagnostics (),
             "1: error: module control-line \"import\" cannot be an "
             "object-like macro\n");
}

TEST (TokenStreamTest, ModuleLineInAnIncludedFile)
{
  file_fixture f (LANG_CXX20);
  f.opts ().module_directives = 1;
  f.write ("m.h", "export module m;\n");
  f.write ("t.cc", "#include \"m.h\"\nmodule;\n");
  EXPECT_EQ (f.run ("t.cc"), "m.h:1: export  module  m ;\n"
                             "t.cc:2: module  ;\n");
  EXPECT_EQ (f.diagnostics (),
             "m.h:1: error: module control-line cannot be in included "
             "file\n");
}

} // namespace
