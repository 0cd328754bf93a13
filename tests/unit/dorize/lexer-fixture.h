// A reader lexing texts pushed as its buffers: each token as its kind,
// spelling, line, column and flags, beside the diagnostics the reader
// fixture records.

#ifndef ZAF_TESTS_LEXER_FIXTURE_H
#define ZAF_TESTS_LEXER_FIXTURE_H

#include "dorize/internal.h"
#include "dorize/spelling.h"
#include "reader-fixture.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

struct lexed_token
{
  std::string kind;      // without "CPP_"
  std::string spelling;  // as written, empty for the end of the file
  int line;
  int column;
  unsigned int flags;
  location_t location;
};

struct lexer_fixture : reader_fixture
{
  explicit lexer_fixture (c_lang lang = LANG_C17) : reader_fixture (lang) {}

  cpp_reader_options &opts () { return *cpp_get_options (reader); }

  // Pushes TEXT, followed by the newline a pushed text needs, settling the
  // options the first time.
  cpp_buffer *push (const std::string &text)
  {
    if (!settled)
      {
        cpp_settle_options (reader);
        settled = true;
      }
    texts.push_back (text + '\n');
    std::string &copy = texts.back ();
    return cpp_push_buffer (reader,
                            reinterpret_cast<unsigned char *> (&copy[0]),
                            text.size (), 0);
  }

  lexed_token describe (const cpp_token *token)
  {
    lexed_token out;
    out.kind = _cpp_token_kind_names[token->type] + 4;
    if (token->type != CPP_EOF)
      {
        std::string text (cpp_token_len (token), '\0');
        unsigned char *start = reinterpret_cast<unsigned char *> (&text[0]);
        text.resize (static_cast<size_t> (
          cpp_spell_token (reader, token, start, true) - start));
        out.spelling = text;
      }
    expanded_location where = linemap_client_expand_location_to_spelling_point (
      &t.set, token->location, LOCATION_ASPECT_CARET);
    out.line = where.line;
    out.column = where.column;
    out.flags = token->flags;
    out.location = token->location;
    return out;
  }

  lexed_token next ()
  {
    _cpp_ensure_token_slot (reader);
    return describe (_cpp_lex_direct (reader));
  }

  // Every token of TEXT, the end of the file last.
  std::vector<lexed_token> lex (const std::string &text)
  {
    push (text);
    std::vector<lexed_token> tokens;
    do
      tokens.push_back (next ());
    while (tokens.back ().kind != "EOF");
    return tokens;
  }

  // The tokens of TEXT before the end of the file as "KIND(spelling)",
  // separated by blanks.
  std::string render (const std::string &text)
  {
    std::string out;
    for (const lexed_token &t : lex (text))
      if (t.kind != "EOF")
        out += (out.empty () ? "" : " ") + t.kind + "(" + t.spelling + ")";
    return out;
  }

  // The recorded diagnostics' texts, one a line.
  std::string messages () const
  {
    std::string out;
    for (const recorded_diagnostic &d : seen)
      out += d.text + "\n";
    return out;
  }

  std::deque<std::string> texts;
  bool settled = false;
};

// One case of a table: TEXT lexed in LANG gives TOKENS, as render writes
// them, and MESSAGES, as messages writes them.
struct lex_case
{
  const char *name;
  c_lang lang;
  std::string text;
  std::string tokens;
  std::string messages;
};

// Checks every case in a fresh fixture, set up by SETUP when given.
inline void
check_lex_cases (const std::vector<lex_case> &cases,
                 void (*setup) (lexer_fixture &) = nullptr)
{
  for (const lex_case &c : cases)
    {
      SCOPED_TRACE (c.name);
      lexer_fixture f (c.lang);
      if (setup)
        setup (f);
      EXPECT_EQ (f.render (c.text), c.tokens);
      EXPECT_EQ (f.messages (), c.messages);
    }
}

#endif
