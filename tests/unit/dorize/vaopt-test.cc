// The __VA_OPT__ tracker token by token: what it answers for each token of
// a definition or replacement, and when it decides the contents.

#include "preprocess-fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The tracker's answers for the tokens of TEXT, one letter each: E error,
// D drop, I include, B begin, X end; "*" after the letter when the end
// asks for a string; " open" when a construct is left open.
std::string
answers (stream_fixture &f, const std::string &text, bool variadic,
         macro_argument *arg)
{
  f.push (text);
  f.reader->state.variadic_names_ok = 1;
  vaopt_state tracker (f.reader, variadic, arg);
  std::string out;
  for (const cpp_token *t = cpp_get_token (f.reader); t->type != CPP_EOF;
       t = cpp_get_token (f.reader))
    {
      vaopt_state::update_type r = tracker.update (t);
      out += "EDIBX"[r];
      // The caller gives up at an error.
      if (r == vaopt_state::ERROR)
        return out;
      if (r == vaopt_state::END && tracker.stringify ())
        out += "*";
    }
  return out + (tracker.completed () ? "" : " open");
}

TEST (VaOptTest, Answers)
{
  struct
  {
    const char *text;
    bool variadic;
    const char *answers;
    const char *diagnostics;
  } cases[] = {
    { "a __VA_OPT__ ( b )", false, "IIIII", "" },
    { "__VA_OPT__()", true, "BDX", "" },
    { "x __VA_OPT__(a, b) y", true, "IBDIIIXI", "" },
    { "__VA_OPT__((a)b)", true, "BDIIIIX", "" },
    { "__VA_OPT__(a ## ## b)", true, "BDIIIIX", "" },
    { "__VA_OPT__(a", true, "BDI open", "" },
    { "__VA_OPT__ x", true, "BE", "1: error: __VA_OPT__ must be followed by "
                                  "an open parenthesis\n" },
    { "__VA_OPT__(## a)", true, "BDE",
      "1: error: '##' cannot appear at either end of __VA_OPT__\n" },
    { "__VA_OPT__(a ##)", true, "BDIIE",
      "1: error: '##' cannot appear at either end of __VA_OPT__\n" },
    { "__VA_OPT__(__VA_OPT__)", true, "BDE",
      "1: error: __VA_OPT__ may not appear in a __VA_OPT__\n" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.text);
      stream_fixture f (LANG_CXX20);
      EXPECT_EQ (answers (f, c.text, c.variadic, nullptr), c.answers);
      EXPECT_EQ (f.diagnostics (), c.diagnostics);
    }
}

TEST (VaOptTest, ContentsFollowTheArgument)
{
  stream_fixture f (LANG_CXX20);
  f.opts ().track_macro_expansion = 0;
  cpp_token padding = {};
  padding.type = CPP_PADDING;
  cpp_token one = {};
  one.type = CPP_NUMBER;
  one.val.str.text = reinterpret_cast<const unsigned char *> ("1");
  one.val.str.len = 1;
  // An argument whose expansion is padding only drops the contents; one
  // with a token keeps them.  The verdict holds for a second construct.
  struct
  {
    const char *name;
    std::vector<const cpp_token *> tokens;
    const char *answers;
  } cases[] = {
    { "padding only", { &padding, &padding }, "BDDDXBDDX" },
    { "a number", { &padding, &one }, "BDIIXBDIX" },
    { "no tokens", {}, "BDDDXBDDX" },
  };
  for (auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      macro_argument arg = {};
      arg.count = static_cast<unsigned int> (c.tokens.size ());
      c.tokens.push_back (&f.reader->argument_end_token);
      arg.first = c.tokens.data ();
      EXPECT_EQ (answers (f, "__VA_OPT__(a b) __VA_OPT__(c)", true, &arg),
                 c.answers);
      free (arg.expanded);
    }
  EXPECT_EQ (f.diagnostics (), "");
}

} // namespace
