// Pragmas: registration and its clashes, what reaches the client (deferred
// pragmas, unknown ones), the _Pragma operand, push_macro and pop_macro,
// poison, once, system_header, dependency and the diagnostic pragmas.

#include "dorize/pragmas.h"

#include "preprocess-fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The tokens the client read after an unknown pragma, one pragma a line.
std::string *unhandled_seen;

void
record_unhandled (cpp_reader *reader, location_t)
{
  std::string line;
  for (;;)
    {
      const cpp_token *token = cpp_get_token (reader);
      if (token->type == CPP_EOF)
        break;
      if (token->type == CPP_PADDING)
        continue;
      // Tokens are joined by single spaces whatever the source spacing, so message("x") is
      // recorded as message ( "x" ).
      line += (line.empty () ? "" : " ") + spell (reader, token);
    }
  *unhandled_seen += line + "\n";
}

// Shared by the tests in this group, so a test sets it to 0 before it counts.
int client_runs;

// Counts the call and reads no tokens.
void
client_pragma (cpp_reader *reader)
{
  client_runs++;
}

// "undefined", "built-in KIND", or the kind and the spelled tokens.
std::string
definition_of (cpp_reader *reader, const char *name)
{
  cpp_hashnode *node
    = cpp_lookup (reader, reinterpret_cast<const unsigned char *> (name),
                  static_cast<unsigned int> (strlen (name)));
  if (node->node_kind == HN_VOID)
    return "undefined";
  if (node->node_kind == HN_BUILTIN_MACRO)
    return "built-in " + std::to_string (node->payload.builtin_kind);
  // The payload holds a macro only for a node that is neither undefined nor built-in, so both
  // kinds must be ruled out before this.
  const cpp_macro *macro = node->payload.macro;
  std::string out = macro->function_like ? "function-like" : "object-like";
  for (unsigned int i = 0; i < macro->token_count; i++)
    {
      const cpp_token *t = &macro->expansion.tokens[i];
      // The operators # and ## are kept as flags on neighbouring tokens and not as tokens, so they
      // are written back here. "#a a ## __VA_ARGS__ x" is four tokens: the first has TF_STRINGIFY
      // and the second TF_PASTE_LEFT.
      out += t->flags & TF_STRINGIFY ? " #" : " ";
      // A parameter is spelled from the name kept in the token's own argument data; the other
      // kinds go through spell.
      if (t->type == CPP_MACRO_ARG)
        out += _cpp_node_name (t->val.macro_arg.spelling);
      else
        out += spell (reader, t);
      if (t->flags & TF_PASTE_LEFT)
        out += " ##";
    }
  return out;
}

struct pragma_fixture : stream_fixture
{
  pragma_fixture ()
  {
    unhandled_seen = &unhandled;
    cpp_get_callback_record (reader)->unhandled_pragma = record_unhandled;
  }
  // The string dies with the fixture, so the pointer to it must not be left behind.
  ~pragma_fixture () { unhandled_seen = nullptr; }
  std::string unhandled;
};

} // namespace

TEST (PragmasTest, Registration)
{
  struct row
  {
    const char *name;
    // A plain function pointer; the lambdas below capture nothing and so convert to it.
    void (*add) (cpp_reader *);
    const char *messages;
  };
  const row rows[] = {
    { "taken at top level",
      [] (cpp_reader *r) { cpp_add_pragma (r, nullptr, "once", client_pragma,
                                           false); },
      "#pragma once is already registered\n" },
    { "taken in a namespace",
      [] (cpp_reader *r) { cpp_add_pragma (r, "ZAF", "poison", client_pragma,
                                           false); },
      "#pragma ZAF poison is already registered\n" },
    { "a namespace as a pragma",
      [] (cpp_reader *r) { cpp_add_pragma (r, nullptr, "ZAF", client_pragma,
                                           false); },
      "registering \"ZAF\" as both a pragma and a pragma namespace\n" },
    { "a pragma as a namespace",
      [] (cpp_reader *r) {
        cpp_add_pragma (r, nullptr, "once", client_pragma, false);
        cpp_add_pragma (r, "once", "foo", client_pragma, false);
      },
      "#pragma once is already registered\n"
      "registering \"once\" as both a pragma and a pragma namespace\n" },
    { "mismatched name expansion",
      [] (cpp_reader *r) { cpp_add_deferred_pragma (r, "ZAF", "x", 1, false,
                                                    true); },
      "registering pragmas in namespace \"ZAF\" with mismatched name "
      "expansion\n" },
    { "name expansion without a namespace",
      [] (cpp_reader *r) { cpp_add_deferred_pragma (r, nullptr, "x", 1, false,
                                                    true); },
      "registering pragma \"x\" with name expansion and no namespace\n" },
    { "no handler",
      [] (cpp_reader *r) { cpp_add_pragma (r, nullptr, "y", nullptr, false); },
      "registering pragma with NULL handler\n" },
    { "a new name twice",
      [] (cpp_reader *r) {
        // The first registration succeeds silently. The second, though deferred, clashes with it,
        // so both kinds share one set of names.
        cpp_add_pragma (r, "ours", "run", client_pragma, false);
        cpp_add_deferred_pragma (r, "ours", "run", 1, false, false);
      },
      "#pragma ours run is already registered\n" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      // Registrations belong to the reader, so each row needs a new one; otherwise "ours" would
      // still be there for later rows.
      pragma_fixture f;
      r.add (f.reader);
      EXPECT_EQ (f.messages (), r.messages);
      for (const recorded_diagnostic &d : f.seen)
        EXPECT_EQ (d.level, CPP_DL_ICE);
    }
}

TEST (PragmasTest, WhatReachesTheClient)
{
  pragma_fixture f;
  client_runs = 0;
  cpp_add_pragma (f.reader, "ours", "run", client_pragma, false);
  // The numbers 7 and 9 are the client's own and must come back unchanged in the CPP_PRAGMA
  // tokens.
  cpp_add_deferred_pragma (f.reader, "ours", "later", 7, false, false);
  cpp_add_deferred_pragma (f.reader, nullptr, "top", 9, false, false);
  f.push ("#pragma ours run\n"
          "#pragma ours later a b\n"
          "#pragma top\n"
          "#pragma ZAF unknown_thing x\n"
          "#pragma ours\n"
          "#pragma 3 y\n"
          "end");
  std::string tokens;
  for (;;)
    {
      const cpp_token *token = cpp_get_token (f.reader);
      if (token->type == CPP_EOF)
        break;
      if (token->type == CPP_PRAGMA)
        tokens += "[pragma " + std::to_string (token->val.pragma) + "]";
      else if (token->type == CPP_PRAGMA_EOL)
        tokens += "[eol]";
      else if (token->type != CPP_PADDING)
        tokens += " " + spell (f.reader, token);
    }
  EXPECT_EQ (client_runs, 1);
  EXPECT_EQ (tokens, "[pragma 7] a b[eol][pragma 9][eol] end");
  // Both tokens of an unknown namespaced pragma are read again.
  EXPECT_EQ (f.unhandled, "ZAF unknown_thing x\nours\n3 y\n");
  EXPECT_EQ (f.diagnostics (), "");
}

TEST (PragmasTest, PragmaOperator)
{
  struct row
  {
    const char *name;
    // What follows the word _Pragma; the test calls _cpp_do__Pragma itself, so the operator's name
    // isn't part of the text.
    const char *operand;
    const char *unhandled;
    std::string diagnostics;
  };
  // In the wide row the operand text is L"message(\"a\\\\b\")". Dropping the prefix and the quotes
  // and undoing one level of escapes leaves message("a\\b"), whose tokens are then recorded. The
  // error for a missing operand has no line number, unlike the others.
  const row rows[] = {
    { "plain", "(\"foo bar\")", "foo bar\n", "" },
    { "wide, escapes dropped", "(L\"message(\\\"a\\\\\\\\b\\\")\")",
      "message ( \"a\\\\b\" )\n", "" },
    { "u8 prefix", "(u8\"x\")", "x\n", "" },
    { "padding around", "( \"y\" )", "y\n", "" },
    { "not a string", "(x)", "",
      "1: error: _Pragma takes a parenthesized string literal\n" },
    { "unclosed", "(\"x\"", "",
      "1: error: _Pragma takes a parenthesized string literal\n" },
    { "no operand", "", "",
      "error: _Pragma takes a parenthesized string literal\n" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      pragma_fixture f;
      f.push (r.operand);
      // The return value is 1 for a well-formed operand and 0 for a rejected one, so it must agree
      // with whether the row expects a diagnostic.
      EXPECT_EQ (_cpp_do__Pragma (f.reader, 0), r.diagnostics.empty ());
      EXPECT_EQ (f.unhandled, r.unhandled);
      EXPECT_EQ (f.diagnostics (), r.diagnostics);
    }

  // A library pragma runs, and the tokens after the operand follow it.
  pragma_fixture f;
  f.push ("(\"ZAF poison x\") y x");
  EXPECT_EQ (_cpp_do__Pragma (f.reader, 0), 1);
  std::string rest;
  for (const cpp_token *t; (t = cpp_get_token (f.reader))->type != CPP_EOF;)
    if (t->type != CPP_PADDING)
      rest += spell (f.reader, t) + " ";
  EXPECT_EQ (rest, "y x ");
  EXPECT_EQ (f.diagnostics (), "1: error: attempt to use poisoned \"x\"\n"
                               "1: note: poisoned here\n");

  // A deferred pragma comes back as its tokens, flagged as from _Pragma.
  pragma_fixture d;
  cpp_add_deferred_pragma (d.reader, nullptr, "later", 4, false, false);
  d.push ("(\"later a\") b");
  EXPECT_EQ (_cpp_do__Pragma (d.reader, 0), 1);
  const cpp_token *t = cpp_get_token (d.reader);
  ASSERT_EQ (t->type, CPP_PRAGMA);
  EXPECT_TRUE (t->flags & TF_PRAGMA_OPERATOR);
  EXPECT_EQ (t->val.pragma, 4U);
  EXPECT_EQ (spell (d.reader, cpp_get_token (d.reader)), "a");
  EXPECT_EQ (cpp_get_token (d.reader)->type, CPP_PRAGMA_EOL);
  do
    t = cpp_get_token (d.reader);
  while (t->type == CPP_PADDING);
  EXPECT_EQ (spell (d.reader, t), "b");
}

TEST (PragmasTest, PushAndPopMacro)
{
  struct row
  {
    const char *name;
    const char *text;
    const char *definition;
    std::string diagnostics;
    // Most rows leave __LINE__ alone, so the default is its untouched state as a built-in; only a
    // row that redefines it for good says otherwise.
    const char *line_macro = "built-in 0";
  };
  // A push of an undefined name is remembered too, so the pop undefines M again. Pops go from the
  // newest push back, and a pop without a push changes nothing. In the raw string row #error
  // stands on the sixth line of the text, which checks that the newline inside the restored macro
  // doesn't disturb line counting.
  const row rows[] = {
    { "undefined when pushed",
      "#pragma push_macro(\"M\")\n#define M 1\n#pragma pop_macro(\"M\")",
      "undefined", "" },
    { "newest first",
      "#define M 1\n#pragma push_macro(\"M\")\n#undef M\n#define M 2\n"
      "#pragma push_macro(\"M\")\n#undef M\n#define M 3\n"
      "#pragma pop_macro(\"M\")",
      "object-like 2", "" },
    { "twice popped",
      "#define M 1\n#pragma push_macro(\"M\")\n#undef M\n#define M 2\n"
      "#pragma push_macro(\"M\")\n#undef M\n"
      "#pragma pop_macro(\"M\")\n#pragma pop_macro(\"M\")",
      "object-like 1", "" },
    { "function-like",
      "#define M(a, ...) #a a ## __VA_ARGS__ x\n#pragma push_macro(\"M\")\n"
      "#undef M\n#pragma pop_macro(\"M\")",
      "function-like #a a ## __VA_ARGS__ x", "" },
    { "a built-in",
      "#pragma push_macro(\"__LINE__\")\n#undef __LINE__\n"
      "#define __LINE__ 7\n#pragma pop_macro(\"__LINE__\")",
      "undefined",
      "2: warning: undefining \"__LINE__\"\n" },
    { "a built-in left redefined",
      "#pragma push_macro(\"__LINE__\")\n#undef __LINE__\n"
      "#define __LINE__ 7",
      "undefined",
      "2: warning: undefining \"__LINE__\"\n", "object-like 7" },
    { "never pushed", "#define M 1\n#pragma pop_macro(\"M\")",
      "object-like 1", "" },
    { "wide name", "#define M 1\n#pragma push_macro(L\"M\")\n#undef M\n"
      "#pragma pop_macro(\"M\")", "object-like 1", "" },
    { "no string", "#define M 1\n#pragma push_macro(M)", "object-like 1",
      "2: error: invalid #pragma push_macro directive\n"
      "2: pedwarn: extra tokens at end of #pragma directive\n" },
    { "unclosed", "#define M 1\n#pragma pop_macro(\"M\"", "object-like 1",
      "2: error: invalid #pragma pop_macro directive\n" },
    { "a raw string over two lines",
      "#define M R\"(a\nb)\" x\n#pragma push_macro(\"M\")\n#undef M\n"
      "#pragma pop_macro(\"M\")\n#error here",
      "object-like R\"(a\nb)\" x", "6: error: #error here\n" },
    { "empty name",
      "#define M 1\n#pragma push_macro(\"\")\n_Pragma(\"push_macro(\\\"\\\")\")\n"
      "#pragma pop_macro(\"\")",
      "object-like 1",
      "2: error: invalid #pragma push_macro directive\n"
      "3: error: invalid #pragma push_macro directive\n"
      "4: error: invalid #pragma pop_macro directive\n" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      pragma_fixture f;
      // Makes __LINE__ a built-in macro, which the check of line_macro needs in each row.
      cpp_init_special_builtins (f.reader);
      f.expand (r.text);
      EXPECT_EQ (definition_of (f.reader, "M"), r.definition);
      EXPECT_EQ (definition_of (f.reader, "__LINE__"), r.line_macro);
      EXPECT_EQ (f.diagnostics (), r.diagnostics);
      // Even a malformed push_macro or pop_macro is the library's own to report and must not reach
      // the client's callback.
      EXPECT_EQ (f.unhandled, "");
    }

  // The restored definition keeps where and whether it was used.
  pragma_fixture f;
  f.expand ("#define M 1\n#pragma push_macro(\"M\")\n#undef M\n"
            "#pragma pop_macro(\"M\")");
  cpp_hashnode *m
    = cpp_lookup (f.reader, reinterpret_cast<const unsigned char *> ("M"), 1);
  EXPECT_EQ (linemap_client_expand_location_to_spelling_point (
               &f.t.set, m->payload.macro->definition_location,
               LOCATION_ASPECT_CARET)
               .line,
             1);
  EXPECT_FALSE (m->payload.macro->from_system_header);
}

TEST (PragmasTest, LibraryPragmas)
{
  // In the first row P prints as itself, since poisoning removes its definition, and the repeated
  // P brings no second warning. In the next row the bad token ends the list: b comes after the 3,
  // so it isn't poisoned and can be used silently.
  const std::vector<stream_case> cases = {
    { "poison", "#define P 1\n#pragma ZAF poison P Q P\nP Q\n",
      "P Q",
      "2: warning: poisoning existing macro \"P\"\n"
      "3: error: attempt to use poisoned \"P\"\n2: note: poisoned here\n"
      "3: error: attempt to use poisoned \"Q\"\n2: note: poisoned here\n" },
    { "poison of a non-name", "#pragma ZAF poison a 3 b\nb", "b",
      "1: error: invalid #pragma ZAF poison directive\n" },
    { "warning", "#pragma ZAF warning \"careful\\tnow\"", "",
      "1: warning: careful\tnow\n" },
    { "error", "#pragma ZAF error \"x\"", "", "1: error: x\n" },
    { "empty warning", "#pragma ZAF warning \"\"", "",
      "1: error: invalid \"#pragma ZAF warning\" directive\n" },
    { "error without a string", "#pragma ZAF error x", "",
      "1: error: invalid \"#pragma ZAF error\" directive\n" },
  };
  check_stream_cases (cases);
}

TEST (PragmasTest, FilePragmas)
{
  file_fixture f;
  // The two dependency lines differ only in the date of the file they name, so just the first may
  // warn, followed by its trailing words as a second warning.
  f.write ("main.c", "#pragma once\n"
                     "#include \"a.h\"\n"
                     "#include \"copy/a.h\"\n"
                     "#include \"s.h\"\n"
                     "#pragma ZAF system_header\n"
                     "#pragma ZAF dependency \"new.h\" rebuild it\n"
                     "#pragma ZAF dependency \"old.h\"\n"
                     "end\n");
  f.write ("a.h", "#pragma once\nonce\n");
  f.write ("s.h", "#pragma ZAF system_header\nsys\n");
  f.write ("new.h", "");
  f.write ("old.h", "");
  ASSERT_EQ (system ("mkdir -p copy && cp -p a.h copy/a.h"
                     " && touch -d '2001-01-01' main.c old.h"
                     " && touch -d '2002-01-01' new.h"),
             0);
  f.chains ({}, { "." });
  EXPECT_EQ (f.run ("main.c"), "a.h:2: once\ns.h:2: sys\nmain.c:8: end\n");
  EXPECT_EQ (f.diagnostics (),
             "main.c:1: warning: #pragma once in main file\n"
             "main.c:5: warning: #pragma system_header ignored outside "
             "include file\n"
             "main.c:6: warning: current file is older than new.h\n"
             "main.c:6: warning: rebuild it\n");
  EXPECT_EQ (f.changes (), "enter main.c 1\nenter a.h 1\nleave main.c 3\n"
                           "enter s.h 1\nrename s.h 2 system 1\n"
                           "leave main.c 5\nnone\n");

  // The file layer reports the missing file, as it does for an include.
  file_fixture g;
  g.write ("main.c", "#pragma ZAF dependency <none.h>\n");
  g.chains ({}, { "." });
  g.run ("main.c");
  EXPECT_EQ (g.diagnostics (),
             "fatal: none.h: No such file or directory\n"
             "main.c:1: warning: cannot find source file none.h\n");

  // A text the client pushes has no file, hence no date to compare.
  file_fixture h;
  h.write ("main.c", "m\n");
  h.write ("f.h", "");
  ASSERT_TRUE (h.open ("main.c"));
  std::string text = "#pragma ZAF dependency \"f.h\"\nx\n";
  // The length leaves out the last newline, which still lies in memory just past the counted text.
  // The string has to stay alive until the tokens are read.
  cpp_push_buffer (h.reader, reinterpret_cast<const unsigned char *> (&text[0]),
                   text.size () - 1, false);
  // The pushed text is read before the file beneath it, so x comes before m.
  EXPECT_EQ (h.tokens (), "main.c:2: x m\n");
  EXPECT_EQ (h.diagnostics (), "");
}

TEST (PragmasTest, StashedNames)
{
  pragma_fixture f;
  cpp_add_pragma (f.reader, "ours", "run", client_pragma, false);
  char **names = _cpp_stash_pragma_names (f.reader);
  std::string listed;
  for (int i = 0; i < 11; i++)
    listed += std::string (names[i]) + " ";
  // Newest first; a namespace's members before it.
  EXPECT_EQ (listed, "run ours error warning dependency system_header poison "
                     "ZAF pop_macro push_macro once ");
  _cpp_unstash_pragma_names (f.reader, names);
  client_runs = 0;
  f.expand ("#pragma ours run\n#pragma ZAF error \"e\"");
  EXPECT_EQ (client_runs, 1);
  EXPECT_EQ (f.diagnostics (), "2: error: e\n");
}
