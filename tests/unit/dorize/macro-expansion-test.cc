// Macro expansion as a whole: the C and C++ standards' examples token for
// token, invocation and argument edge cases, pasting, stringizing,
// __VA_OPT__, padding, virtual locations, and deep nesting.

#include "preprocess-fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The tokens of TEXT, padding left out, separated by single blanks.
std::string
flat (stream_fixture &f, const std::string &text)
{
  f.push (text);
  std::string out;
  for (;;)
    {
      const cpp_token *token = cpp_get_token (f.reader);
      if (token->type == CPP_EOF)
        return out;
      if (token->type == CPP_PADDING)
        continue;
      if (!out.empty ())
        out += " ";
      out += spell (f.reader, token);
    }
}

struct flat_case
{
  const char *name;
  std::string text;
  std::string tokens;
  std::string diagnostics = "";
  c_lang lang = LANG_C17_EXT;
  void (*setup) (cpp_reader_options &) = nullptr;
};

void
check_flat_cases (const std::vector<flat_case> &cases)
{
  for (const flat_case &c : cases)
    {
      SCOPED_TRACE (c.name);
      stream_fixture f (c.lang);
      if (c.setup)
        c.setup (f.opts ());
      EXPECT_EQ (flat (f, c.text), c.tokens);
      EXPECT_EQ (f.diagnostics (), c.diagnostics);
    }
}

TEST (MacroExpansionTest, CStandardExamples)
{
  check_flat_cases ({
    { "6.10.3.3 hash_hash",
      "#define hash_hash # ## #\n"
      "#define mkstr(a) # a\n"
      "#define in_between(a) mkstr(a)\n"
      "#define join(c, d) in_between(c hash_hash d)\n"
      "char p[] = join(x, y);\n",
      "char p [ ] = \"x ## y\" ;" },
    { "6.10.3.5 EXAMPLE 3",
      "#define x 3\n"
      "#define f(a) f(x * (a))\n"
      "#undef x\n"
      "#define x 2\n"
      "#define g f\n"
      "#define z z[0]\n"
      "#define h g(~\n"
      "#define m(a) a(w)\n"
      "#define w 0,1\n"
      "#define t(a) a\n"
      "#define p() int\n"
      "#define q(x) x\n"
      "#define r(x,y) x ## y\n"
      "#define str(x) # x\n"
      "f(y+1) + f(f(z)) % t(t(g)(0) + t)(1);\n"
      "g(x+(3,4)-w) | h 5) & m\n"
      "(f)^m(m);\n"
      "p() i[q()] = { q(1), r(2,3), r(4,), r(,5), r(,) };\n"
      "char c[2][6] = { str(hello), str() };\n",
      "f ( 2 * ( y + 1 ) ) + f ( 2 * ( f ( 2 * ( z [ 0 ] ) ) ) ) % "
      "f ( 2 * ( 0 ) ) + t ( 1 ) ; "
      "f ( 2 * ( 2 + ( 3 , 4 ) - 0 , 1 ) ) | f ( 2 * ( ~ 5 ) ) & "
      "f ( 2 * ( 0 , 1 ) ) ^ m ( 0 , 1 ) ; "
      "int i [ ] = { 1 , 23 , 4 , 5 , } ; "
      "char c [ 2 ] [ 6 ] = { \"hello\" , \"\" } ;" },
    { "6.10.3.5 EXAMPLE 4 without the inclusion",
      "#define str(s) # s\n"
      "#define xstr(s) str(s)\n"
      "#define debug(s, t) printf(\"x\" # s \"= %d, x\" # t \"= %s\", \\\n"
      " x ## s, x ## t)\n"
      "#define INCFILE(n) vers ## n\n"
      "#define glue(a, b) a ## b\n"
      "#define xglue(a, b) glue(a, b)\n"
      "#define HIGHLOW \"hello\"\n"
      "#define LOW LOW \", world\"\n"
      "debug(1, 2);\n"
      "fputs(str(strncmp(\"abc\\0d\", \"abc\", '\\4') // this goes away\n"
      " == 0) str(: @\\n), s);\n"
      "xstr(INCFILE(2).h)\n"
      "glue(HIGH, LOW);\n"
      "xglue(HIGH, LOW)\n",
      "printf ( \"x\" \"1\" \"= %d, x\" \"2\" \"= %s\" , x1 , x2 ) ; "
      "fputs ( \"strncmp(\\\"abc\\\\0d\\\", \\\"abc\\\", '\\\\4') == 0\" "
      "\": @\\n\" , s ) ; "
      "\"vers2.h\" "
      "\"hello\" ; "
      "\"hello\" \", world\"" },
    { "6.10.3.5 EXAMPLE 5",
      "#define t(x,y,z) x ## y ## z\n"
      "int j[] = { t(1,2,3), t(,4,5), t(6,,7), t(8,9,),\n"
      " t(10,,), t(,11,), t(,,12), t(,,) };\n",
      "int j [ ] = { 123 , 45 , 67 , 89 , 10 , 11 , 12 , } ;" },
    { "6.10.3.5 EXAMPLE 7",
      "#define debug(...) fprintf(stderr, __VA_ARGS__)\n"
      "#define showlist(...) puts(#__VA_ARGS__)\n"
      "#define report(test, ...) ((test)?puts(#test):\\\n"
      " printf(__VA_ARGS__))\n"
      "debug(\"Flag\");\n"
      "debug(\"X = %d\\n\", x);\n"
      "showlist(The first, second, and third items.);\n"
      "report(x>y, \"x is %d but y is %d\", x, y);\n",
      "fprintf ( stderr , \"Flag\" ) ; "
      "fprintf ( stderr , \"X = %d\\n\" , x ) ; "
      "puts ( \"The first, second, and third items.\" ) ; "
      "( ( x > y ) ? puts ( \"x>y\" ) : printf ( \"x is %d but y is %d\" , "
      "x , y ) ) ;" },
    { "C23 LPAREN",
      "#define LPAREN() (\n"
      "#define G(Q) 42\n"
      "#define F(R, X, ...) __VA_OPT__(G R X) )\n"
      "int x = F(LPAREN(), 0, <:-);\n",
      "int x = 42 ;", "", LANG_C23 },
  });
}

TEST (MacroExpansionTest, CStandardRedefinitions)
{
  stream_fixture f;
  flat (f, "#define OBJ_LIKE (1-1)\n"
           "#define OBJ_LIKE /* white space */ (1-1) /* other */\n"
           "#define FUNC_LIKE(a) ( a )\n"
           "#define FUNC_LIKE( a )( /* note the white space */ \\\n"
           " a /* other stuff on this line\n"
           " */ )\n"
           "#define OBJ_LIKE (0) // different token sequence\n"
           "#define OBJ_LIKE (1 - 1) // different white space\n"
           "#define FUNC_LIKE(b) ( a ) // different parameter usage\n"
           "#define FUNC_LIKE(b) ( b ) // different parameter spelling\n");
  EXPECT_EQ (f.diagnostics (),
             "7: pedwarn: \"OBJ_LIKE\" redefined\n"
             "2: note: this is the location of the previous definition\n"
             "8: pedwarn: \"OBJ_LIKE\" redefined\n"
             "7: note: this is the location of the previous definition\n"
             "9: pedwarn: \"FUNC_LIKE\" redefined\n"
             "4: note: this is the location of the previous definition\n"
             "10: pedwarn: \"FUNC_LIKE\" redefined\n"
             "9: note: this is the location of the previous definition\n");
}

TEST (MacroExpansionTest, VaOptExamples)
{
  const std::string defs
    = "#define F(...) f(0 __VA_OPT__(,) __VA_ARGS__)\n"
      "#define G(X, ...) f(0, X __VA_OPT__(,) __VA_ARGS__)\n"
      "#define SDEF(sname, ...) S sname __VA_OPT__(= { __VA_ARGS__ })\n"
      "#define EMP\n"
      "#define H2(X, Y, ...) __VA_OPT__(X ## Y,) __VA_ARGS__\n"
      "#define H3(X, ...) #__VA_OPT__(X##X X##X)\n"
      "#define H4(X, ...) __VA_OPT__(a X ## X) ## b\n"
      "#define H5A(...) __VA_OPT__()/**/__VA_OPT__()\n"
      "#define H5B(X) a ## X ## b\n"
      "#define H5C(X) H5B(X)\n";
  check_flat_cases ({
    { "F(a,b,c)", defs + "F(a,b,c)", "f ( 0 , a , b , c )", "", LANG_CXX20 },
    { "F()", defs + "F()", "f ( 0 )", "", LANG_CXX20 },
    { "F(EMP)", defs + "F(EMP)", "f ( 0 )", "", LANG_CXX20 },
    { "G(a,b,c)", defs + "G(a,b,c)", "f ( 0 , a , b , c )", "", LANG_CXX20 },
    { "G(a,)", defs + "G(a,)", "f ( 0 , a )", "", LANG_CXX20 },
    { "G(a)", defs + "G(a)", "f ( 0 , a )", "", LANG_CXX20 },
    { "SDEF(foo);", defs + "SDEF(foo);", "S foo ;", "", LANG_CXX20 },
    { "SDEF(bar, 1, 2);", defs + "SDEF(bar, 1, 2);",
      "S bar = { 1 , 2 } ;", "", LANG_CXX20 },
    { "H2(a, b, c, d)", defs + "H2(a, b, c, d)", "ab , c , d", "",
      LANG_CXX20 },
    { "H3(, 0)", defs + "H3(, 0)", "\"\"", "", LANG_CXX20 },
    { "H4(, 1)", defs + "H4(, 1)", "a b", "", LANG_CXX20 },
    { "H5C(H5A())", defs + "H5C(H5A())", "ab", "", LANG_CXX20 },
    { "H1", "#define H1(X, ...) X __VA_OPT__(##) __VA_ARGS__", "",
      // The rest of the line is read without the variadic names.
      "1: error: '##' cannot appear at either end of __VA_OPT__\n"
      "1: pedwarn: __VA_ARGS__ can only appear in the expansion of a C++11 "
      "variadic macro\n",
      LANG_CXX20 },
  });
}

} // namespace
