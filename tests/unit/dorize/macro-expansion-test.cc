// Macro expansion as a whole: the C and C++ standards' examples token for
// token, invocation and argument edge cases, pasting, stringizing,
// __VA_OPT__, padding, virtual locations, and deep nesting.

#include "preprocess-fixture.h"

#include "dorize/pragmas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The tokens of TEXT, padding left out, separated by single blanks.
std::string
flat (stream_fixture &f, const std::string &text)
{
  // The text goes on top of whatever the fixture still holds, and macros defined by earlier calls
  // stay defined. Tests use this to define in one call and expand in the next.
  f.push (text);
  std::string out;
  for (;;)
    {
      const cpp_token *token = cpp_get_token (f.reader);
      // Reading stops at the first CPP_EOF and leaves the fixture usable, so a caller can push
      // more text afterwards. Text made up only of directives gives an empty string.
      if (token->type == CPP_EOF)
        return out;
      // Padding carries spacing, not tokens. It is dropped here so that the expected strings state
      // the token sequence alone; with_padding covers the padding itself.
      if (token->type == CPP_PADDING)
        continue;
      if (!out.empty ())
        out += " ";
      out += spell (f.reader, token);
    }
}

// One row of a table test. The last three members have defaults, so a short row can stop after the
// tokens, but a row that names a language must also write out the diagnostics, even when they are
// "".
struct flat_case
{
  const char *name;
  std::string text;
  std::string tokens;
  // Compared in full, so the default "" demands that the case stay silent; it does not mean that
  // messages are ignored.
  std::string diagnostics = "";
  c_lang lang = LANG_C17_EXT;
  // A plain function pointer: lambdas without captures convert to it, one that captures would not
  // compile. Null leaves the options as the language set them.
  void (*setup) (cpp_reader_options &) = nullptr;
};

void
check_flat_cases (const std::vector<flat_case> &cases)
{
  // Each case gets a fixture of its own, so a macro such as f can be defined differently from row
  // to row without a redefinition diagnostic.
  for (const flat_case &c : cases)
    {
      SCOPED_TRACE (c.name);
      stream_fixture f (c.lang);
      // Must come before flat pushes the text: the directives in it are then already read under
      // the changed options.
      if (c.setup)
        c.setup (f.opts ());
      // The reading happens here, so this has to precede the check of the diagnostics that it
      // collects.
      EXPECT_EQ (flat (f, c.text), c.tokens);
      EXPECT_EQ (f.diagnostics (), c.diagnostics);
    }
}

TEST (MacroExpansionTest, CStandardExamples)
{
  // In hash_hash, pasting # and # gives a ## that is an ordinary token, not an operator. So
  // join(x, y) becomes in_between(x hash_hash y), whose argument expands to x ## y before mkstr
  // turns it into one string. In EXAMPLE 3, x is 2 by the time f is used, although f was defined
  // while x was 3: a replacement list is expanded at the invocation, not at the definition. Empty
  // operands of ## vanish, so r(,) gives nothing and t(,4,5) gives 45.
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

TEST (MacroExpansionTest, CStandardIncludeExample)
{
  // 6.10.3.5 EXAMPLE 4: the header name is made by macros.
  file_fixture f;
  // The name is built in steps: xstr expands its argument first, so INCFILE(2).h becomes vers2.h,
  // and str then makes "vers2.h" of it. With str used directly the directive would ask for a file
  // called INCFILE(2).h.
  f.write ("vers2.h", "int version = 2;\n");
  f.write ("main.c", "#define str(s) # s\n"
                     "#define xstr(s) str(s)\n"
                     "#define INCFILE(n) vers ## n\n"
                     "#include xstr(INCFILE(2).h)\n"
                     "int after;\n");
  // Both search chains are empty, so the header has to be found without them, next to main.c.
  f.chains ({}, {});
  EXPECT_EQ (f.run ("main.c"),
             "vers2.h:1: int version = 2 ;\nmain.c:5: int after ;\n");
  EXPECT_EQ (f.diagnostics (), "");
}

TEST (MacroExpansionTest, CStandardRedefinitions)
{
  // The first six physical lines define each macro twice in an equivalent way: a comment counts as
  // white space and the amount of white space is free. The last four lines differ in tokens, in
  // the presence of white space, or in parameter names, and each draws a pedwarn.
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
  // All of these are defined before each invocation, so the rows also check that the definitions
  // themselves give no diagnostics in C++20.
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
  // What decides __VA_OPT__ is whether the variadic argument has tokens after expansion: F(EMP)
  // has one, but it expands to nothing, so the comma goes. In H4(, 1) the empty X ## X leaves a
  // placemarker after a, and b is pasted to that, giving a b and not ab. H5A() leaves nothing at
  // all, so H5C(H5A()) pastes a straight to b. The H1 row has no invocation; its messages come
  // from the definition alone.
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

TEST (MacroExpansionTest, Invocations)
{
  // The setups change single options on top of the language of the row. The two for e() differ
  // only in strict_std, which decides whether ", ##" drops the comma when e has no named parameter
  // and is called with nothing.
  auto strict = [] (cpp_reader_options &o) { o.strict_std = 1; };
  auto lax = [] (cpp_reader_options &o) { o.strict_std = 0; };
  auto c90_pedantic = [] (cpp_reader_options &o) {
    o.pedantic = 1;
    o.warn_c90_c99_compat = 1;
  };
  auto pedantic = [] (cpp_reader_options &o) { o.pedantic = 1; };
  // The comma before ## __VA_ARGS__ is the GNU extension: it disappears when the variadic argument
  // is left out. g(1) gives 1, whereas g(1,) passes an argument that is present but empty and
  // keeps the comma.
  const std::string e = "#define e(...) a, ## __VA_ARGS__\n";
  const std::string g = "#define g(x, ...) x, ## __VA_ARGS__\n";
  check_flat_cases ({
    { "e() strict", e + "e()", "a ,", "", LANG_C17_EXT, strict },
    { "e() not strict", e + "e()", "a", "", LANG_C17_EXT, lax },
    { "e(1)", e + "e(1)", "a , 1" },
    { "g(1) omits the variadic argument", g + "g(1)", "1" },
    { "g(1,) gives an empty one", g + "g(1,)", "1 ," },
    { "g(1,2,3)", g + "g(1,2,3)", "1 , 2 , 3" },
    { "empty argument", "#define h(x) [x]\nh()", "[ ]" },
    { "empty argument in C90",
      "#define h(x) [x]\nh()", "[ ]",
      "2: pedwarn: invoking macro h argument 1: empty macro arguments are "
      "undefined in ISO C90\n",
      LANG_C89, c90_pedantic },
    { "empty argument in C++98",
      "#define h(x) [x]\nh()", "[ ]",
      "2: pedwarn: invoking macro h argument 1: empty macro arguments are "
      "undefined in ISO C++98\n",
      LANG_CXX98, pedantic },
    { "no parameters", "#define z() 1\nz() z( )", "1 1" },
    { "too many", "#define z() 1\nz(1)", "z",
      "2: error: macro \"z\" passed 1 arguments, but takes just 0\n"
      "1: note: macro \"z\" defined here\n" },
    { "too few", "#define two(a,b) a b\ntwo(1)", "two",
      "2: error: macro \"two\" requires 2 arguments, but only 1 given\n"
      "1: note: macro \"two\" defined here\n" },
    { "no variadic argument, pedantic",
      "#define V(x,...) x\nV(1)", "1",
      "2: pedwarn: ISO C99 requires at least one argument for the \"...\" "
      "in a variadic macro\n",
      LANG_C17, pedantic },
    { "no variadic argument in C++20", "#define V(x,...) x\nV(1)", "1", "",
      LANG_CXX20, pedantic },
    { "commas in parentheses", "#define one(x) <x>\none((a,b),c[1,2])",
      "one", "2: error: macro \"one\" passed 3 arguments, but takes just 1\n"
      "1: note: macro \"one\" defined here\n" },
    { "nested parentheses", "#define one(x) <x>\none((a,(b)))",
      "< ( a , ( b ) ) >" },
    { "name without arguments", "#define f(x) [x]\nf + f", "f + f" },
    { "arguments on later lines", "#define f(x) [x]\nf\n\n(1\n,\n)",
      "f", "6: error: macro \"f\" passed 2 arguments, but takes just 1\n"
      "1: note: macro \"f\" defined here\n" },
    { "invocation across lines", "#define f(x) [x]\nf\n(\n1\n)", "[ 1 ]" },
    { "end of file without (", "#define f(x) [x]\nf", "f" },
    { "unterminated", "#define f(x) [x]\nf(1, 2", "f",
      "2: error: unterminated argument list invoking macro \"f\"\n" },
    { "unterminated inside an argument",
      "#define f(x) [x]\n#define g(x) <x>\ng(f(1)", "g",
      "3: error: unterminated argument list invoking macro \"g\"\n" },
    { "unterminated during pre-expansion",
      "#define f(x) [x]\n#define g(x) <x>\ng(f)(1)", "< f > ( 1 )" },
    { "f(f)(1)", "#define f(x) x\nf(f)(1)", "f ( 1 )" },
    { "self reference", "#define x x + 1\nx", "x + 1" },
    { "mutual reference", "#define a b\n#define b a\na b", "a b" },
    { "argument expanded before", "#define f(x) x x\n#define N 1\nf(N)",
      "1 1" },
    { "macro name from an argument", "#define f(x) x(2)\n#define g(y) [y]\n"
      "f(g)", "[ 2 ]" },
    { "rescanned with what follows", "#define f(x) g\n#define g(y) <y>\n"
      "f(1)(2)", "< 2 >" },
    { "in a directive", "#define f(x) x\n#if f(1) + f()0\nyes\n#endif",
      "yes" },
  });
}

TEST (MacroExpansionTest, NoExpandMarks)
{
  // The name that came back disabled keeps its mark for good.
  stream_fixture f;
  // In f(f)(1) the inner f is met again while f is being expanded and is marked. The mark sits on
  // the token, not on the macro, so the (1) that follows after f has ended still does not invoke
  // it.
  f.push ("#define f(x) x\nf(f)(1)\n#define x x\nx");
  std::vector<std::string> marked;
  for (const cpp_token *t = cpp_get_token (f.reader); t->type != CPP_EOF;
       t = cpp_get_token (f.reader))
    if (t->type == CPP_NAME)
      marked.push_back (spell (f.reader, t)
                        + ((t->flags & TF_NO_EXPAND) ? "!" : ""));
  // A name without "!" here would mean that a later rescan could expand it again.
  EXPECT_EQ (marked, (std::vector<std::string> { "f!", "x!" }));
}

TEST (MacroExpansionTest, Pasting)
{
  const std::string cat = "#define cat(a,b) a##b\n";
  const std::string three = "#define c3(a,b,c) a ## b ## c\n";
  // A paste that gives no single token reports an error, except in assembly, and leaves both
  // operands as separate tokens. In c3(a,.,b) the dot remains as the left operand of the next ##,
  // so the run yields two errors and "a . b". Operands of ## are not expanded first, so cat(A,1)
  // is A1 although A is a macro, but the result is rescanned, so cat(a,b) gives ab and then [ ok
  // ]. Of an argument with several tokens only the one next to ## is joined: cat(a b,c d) is a bc
  // d.
  check_flat_cases ({
    { "/=", cat + "cat(/,=)", "/=" },
    { "no comment from / and /", cat + "cat(/,/)", "/ /",
      "2: error: pasting \"/\" and \"/\" does not give a valid "
      "preprocessing token\n" },
    { "no token from a and +", cat + "cat(a,+)", "a +",
      "2: error: pasting \"a\" and \"+\" does not give a valid "
      "preprocessing token\n" },
    { "names", cat + "cat(ab,cd) cat(x,1) cat(_,_)", "abcd x1 __" },
    { "numbers", cat + "cat(1,e) cat(0x,1p-3) cat(.,5)", "1e 0x1p-3 .5" },
    { "a prefix", cat + "cat(L,'a') cat(u8,\"s\")", "L'a' u8\"s\"" },
    { "operators", cat + "cat(<,<=) cat(-,>) cat(%:,%:)", "<<= -> %:%:" },
    { "the left empty", cat + "cat(,b)", "b" },
    { "the right empty", cat + "cat(a,)", "a" },
    { "both empty", cat + "[cat(,)]", "[ ]" },
    { "empty in the middle", three + "c3(a,,b)", "ab" },
    { "a run", three + "c3(x,y,z)", "xyz" },
    { "failures in a run", three + "c3(a,.,b)", "a . b",
      "2: error: pasting \"a\" and \".\" does not give a valid "
      "preprocessing token\n"
      "2: error: pasting \".\" and \"b\" does not give a valid "
      "preprocessing token\n" },
    { "only the edges", cat + "cat(a b,c d)", "a bc d" },
    { "arguments not expanded", cat + "#define A x\ncat(A,1) cat(A,A)",
      "A1 AA" },
    { "the result rescanned", cat + "#define ab [ok]\ncat(a,b)", "[ ok ]" },
    { "object-like", "#define p a ## b ## c\np", "abc" },
    { "repeated ##", "#define p a ## ## b\np", "ab" },
    { "hashes", "#define h # ## #\nh", "##" },
    { "in assembly no error", cat + "cat(a,+)", "a +", "", LANG_ASM },
  });
}

TEST (MacroExpansionTest, Stringizing)
{
  // The operand of # is taken as written. Expansion needs a second macro around it, as xstr shows:
  // A becomes 1 + 2 before str sees it.
  const std::string str = "#define str(x) #x\n";
  // White space inside the argument shrinks to one blank, including newlines and comments, and
  // disappears at both ends. Quotes and backslashes are escaped inside literals only; a bare
  // backslash stays single. One lone backslash at the end would escape the closing quote, so it is
  // dropped with a warning. In C++11 the string "a" pasted with y is one token, a literal with a
  // suffix, so no blank stands before the y.
  check_flat_cases ({
    { "spacing", str + "str(  a   \"b\\n\"   c  )",
      "\"a \\\"b\\\\n\\\" c\"" },
    { "no space where none was", str + "str(a+b) str(a + b)",
      "\"a+b\" \"a + b\"" },
    { "character constants", str + "str('\"') str('\\'')",
      "\"'\\\"'\" \"'\\\\''\"" },
    { "prefixed literals", str + "str(L\"a\" u8'b')",
      "\"L\\\"a\\\" u8'b'\"" },
    { "empty", str + "str() str( )", "\"\" \"\"" },
    { "not expanded", str + "#define A 1\nstr(A)", "\"A\"" },
    { "expanded first", str + "#define xstr(x) str(x)\n#define A 1 +  2\n"
      "xstr(A)", "\"1 + 2\"" },
    { "final backslash", str + "str(\\)", "\"\"",
      "2: warning: invalid string literal, ignoring final '\\'\n" },
    { "two backslashes", str + "str(\\ \\)", "\"\\ \\\"" },
    { "a backslash before the end", str + "str(\\ x)", "\"\\ x\"" },
    { "lines joined", str + "str(a\n  b\n)", "\"a b\"" },
    { "comments are white space", str + "str(a/**/b)", "\"a b\"" },
    { "variadic", "#define s(...) #__VA_ARGS__\ns(a, b ,c)",
      "\"a, b ,c\"" },
    { "a paste after it", "#define sp(x) #x ## y\nsp(a)", "\"a\"y", "",
      LANG_CXX11 },
  });
}

TEST (MacroExpansionTest, VaOpt)
{
  // The 2 in v(1, 2) does not appear in the output; it only switches the group on, and both copies
  // of a are the named argument.
  const std::string v = "#define v(a, ...) __VA_OPT__(a a)\n";
  const std::string s = "#define s(...) #__VA_OPT__(x)\n";
  // # applies to the whole group after its own pastes: a ## b c gives "ab c". Text next to the
  // closing parenthesis is not joined without ##, so (c)d stays two tokens while (c)##d is cd.
  // When the group is empty the ## has nothing on its left and d comes out alone, as n() shows. In
  // a macro that is not variadic __VA_OPT__ draws a pedwarn at the definition and then passes as a
  // plain name.
  check_flat_cases ({
    { "v(1)", v + "[v(1)]", "[ ]", "", LANG_CXX20 },
    { "v(1, 2)", v + "v(1, 2)", "1 1", "", LANG_CXX20 },
    { "v(1, EMPTY)", v + "#define EMPTY\nv(1, EMPTY)", "", "", LANG_CXX20 },
    { "s(1)", s + "s(1)", "\"x\"", "", LANG_CXX20 },
    { "s()", s + "s()", "\"\"", "", LANG_CXX20 },
    { "stringified with pasting",
      "#define sp(...) #__VA_OPT__(a ## b c)\nsp(1)", "\"ab c\"", "",
      LANG_CXX20 },
    { "no paste after it", "#define n(...) __VA_OPT__(c)d\nn(1)", "c d", "",
      LANG_CXX20 },
    { "a paste after it", "#define n(...) __VA_OPT__(c)##d\nn(1) n()",
      "cd d", "", LANG_CXX20 },
    { "inner parentheses", "#define p(...) __VA_OPT__((a)b)\np(1)",
      "( a ) b", "", LANG_CXX20 },
    { "twice agrees", "#define t(...) __VA_OPT__(x) y __VA_OPT__(z)\nt()",
      "y", "", LANG_CXX20 },
    { "not variadic", "#define nv(x) __VA_OPT__ x\nnv(1)", "__VA_OPT__ 1",
      "1: pedwarn: __VA_OPT__ can only appear in the expansion of a C++20 "
      "variadic macro\n", LANG_CXX20 },
  });
}

TEST (MacroExpansionTest, VaOptPlacementErrors)
{
  check_flat_cases ({
    { "unterminated", "#define w(...) __VA_OPT__(a", "",
      "1: error: unterminated __VA_OPT__\n", LANG_CXX20 },
    { "## first", "#define w(...) __VA_OPT__(## a)", "",
      "1: error: '##' cannot appear at either end of __VA_OPT__\n",
      LANG_CXX20 },
    { "## last", "#define w(...) __VA_OPT__(a ##)", "",
      "1: error: '##' cannot appear at either end of __VA_OPT__\n",
      LANG_CXX20 },
    { "no parenthesis", "#define w(...) __VA_OPT__ x", "",
      "1: error: __VA_OPT__ must be followed by an open parenthesis\n",
      LANG_CXX20 },
    { "nested", "#define w(...) __VA_OPT__(__VA_OPT__())", "",
      "1: error: __VA_OPT__ may not appear in a __VA_OPT__\n", LANG_CXX20 },
    { "## inside is fine", "#define w(...) __VA_OPT__(a ## ## b)\nw(1)",
      "ab", "", LANG_CXX20 },
  });
}

// For each token: its spelling, "@" when its location is virtual, and the
// lines of its spelling and of its outermost expansion point.
std::string
locations_at (int tracking, const std::string &text)
{
  stream_fixture f;
  // Set before the text is pushed, since it governs how the maps of the expansions are filled.
  f.opts ().track_macro_expansion = static_cast<unsigned char> (tracking);
  f.push (text);
  line_maps *set = &f.t.set;
  std::string out;
  std::vector<location_t> seen;
  for (;;)
    {
      // Filled in by the call along with the token. With tracking on this is the virtual location.
      location_t loc;
      const cpp_token *token = cpp_get_token_with_location (f.reader, &loc);
      if (token->type == CPP_EOF)
        break;
      if (token->type == CPP_PADDING)
        continue;
      // Resolves the location of the current token twice with different kinds. A virtual location
      // has no line of its own, so it is first reduced to one in a source file and then expanded
      // to a line number.
      auto line = [&] (location_resolution_kind kind) {
        location_t l = linemap_resolve_location (set, loc, kind, nullptr);
        return std::to_string (
          linemap_client_expand_location_to_spelling_point (
            set, l, LOCATION_ASPECT_CARET)
            .line);
      };
      out += (out.empty () ? "" : " ") + spell (f.reader, token)
             + (linemap_in_macro_expansion_p (set, loc) ? "@" : "") + ":"
             + line (LRK_SPELLING_LOCATION) + ":"
             + line (LRK_MACRO_EXPANSION_POINT);
      // The unresolved location is kept, as two tokens on the same line may still have different
      // virtual locations.
      seen.push_back (loc);
    }
  // Whether the tokens of one argument share a location.
  std::sort (seen.begin (), seen.end ());
  // std::unique removes only neighbours that are equal, which is why the vector is sorted first.
  size_t distinct = std::unique (seen.begin (), seen.end ()) - seen.begin ();
  return out + " (" + std::to_string (distinct) + " locations)";
}

TEST (MacroExpansionTest, VirtualLocations)
{
  const std::string text = "#define ID(x) x\n"
                           "#define TWO a ID(b)\n"
                           "TWO\n"
                           "ID(\n"
                           "c d)\n";
  // Without tracking every token of an expansion is at the outermost name.
  EXPECT_EQ (locations_at (0, text),
             "a:3:3 b:3:3 c:4:4 d:4:4 (2 locations)");
  // With it they are virtual: spelled where written, expanded at the name;
  // at level 1 the tokens of one argument share one location.
  EXPECT_EQ (locations_at (1, text),
             "a@:2:3 b@:2:3 c@:5:4 d@:5:4 (3 locations)");
  // At level 2 c and d have a location each, which raises the count from 3 to 4. The lines are the
  // same as at level 1, so only the count tells the two levels apart.
  EXPECT_EQ (locations_at (2, text),
             "a@:2:3 b@:2:3 c@:5:4 d@:5:4 (4 locations)");
  // A pasted token is placed at its left operand.
  EXPECT_EQ (locations_at (2, "#define cat(a,b) a##b\ncat(x,\ny)"),
             "xy@:2:2 (1 locations)");
}

// The stream with padding: "." for padding standing for no white space,
// "~" for padding standing for some.
std::string
with_padding (stream_fixture &f, const std::string &text)
{
  f.push (text);
  std::string out;
  for (const cpp_token *t = cpp_get_token (f.reader); t->type != CPP_EOF;
       t = cpp_get_token (f.reader))
    {
      if (!out.empty ())
        out += " ";
      // The source is the token whose spacing the padding stands for. Padding without a source is
      // shown as ".", the same as a source with no white space before it.
      if (t->type != CPP_PADDING)
        out += spell (f.reader, t);
      else
        out += t->val.source && (t->val.source->flags & TF_WHITE_BEFORE)
                 ? "~"
                 : ".";
    }
  return out;
}


TEST (MacroExpansionTest, VaOptArgumentEntersMoreMaps)
{
  // Deciding __VA_OPT__ pre-expands the argument, whose macro G enters a
  // map of its own; enough calls make the array of maps move while F's
  // replacement is still written through its map.
  const unsigned int calls = 300;
  std::string text = "#define G 1\n#define F(...) __VA_OPT__(x)\nG\n";
  std::string expected = "1@:1:3";
  for (unsigned int i = 0; i < calls; i++)
    {
      text += "F(G)\n";
      expected += " x@:2:" + std::to_string (4 + i);
    }
  expected += " (" + std::to_string (calls + 1) + " locations)";
  // Level 0 is left out because it creates no virtual locations, so the "@" marks would be
  // missing.
  for (int tracking : { 1, 2 })
    {
      SCOPED_TRACE (tracking);
      EXPECT_EQ (locations_at (tracking, text), expected);
    }
}

TEST (MacroExpansionTest, Padding)
{
  // The first token of an expansion takes the spacing of the macro name: in "+ O" the blank before
  // O becomes the "~" before 1. An argument takes that of its parameter: "[ a ]" gives "~" before
  // 1 even in f(1), while "[a]" gives "." even in f( 1 ).
  struct
  {
    const char *text;
    const char *stream;
  } cases[] = {
    { "#define x x\nx", ". x ." },
    { "#define O 1\n+ O", "+ ~ 1 ." },
    { "#define f(a) [a]\nf( 1 )", ". [ . 1 . ] ." },
    { "#define f(a) [ a ]\n-f(1)", "- . [ ~ 1 . ] ." },
    // White space before an unexpanded function-like name survives.
    { "#define f(a) a\n#define O f\n- O +", "- ~ f . . +" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.text);
      stream_fixture f;
      EXPECT_EQ (with_padding (f, c.text), c.stream);
    }
}

// What the hook returns next. It is a global because the hook is a plain function whose parameters
// leave no room for test data.
cpp_hashnode *contextual_answer;
// Shows how often the reader consulted the hook.
int contextual_calls;

cpp_hashnode *
contextual_hook (cpp_reader *, const cpp_token *)
{
  contextual_calls++;
  return contextual_answer;
}

TEST (MacroExpansionTest, ContextualMacros)
{
  stream_fixture f;
  f.push ("#define C [c]\n#define D [d]\n");
  // The empty text lies on top of the definitions, and reading to the end passes through both. C
  // and D are therefore defined before their nodes are looked up.
  EXPECT_EQ (flat (f, ""), "");
  cpp_hashnode *c = cpp_lookup (
    f.reader, reinterpret_cast<const unsigned char *> ("C"), 1);
  cpp_hashnode *d = cpp_lookup (
    f.reader, reinterpret_cast<const unsigned char *> ("D"), 1);
  // From here on C is expanded only if the client's hook agrees, although its ordinary definition
  // [c] is still there.
  c->node_flags |= HN_CONDITIONAL;
  // Without the client's hook a conditional macro stays a name.
  EXPECT_EQ (flat (f, "C"), "C");
  cpp_get_callback_record (f.reader)->contextual_macro = contextual_hook;
  // A null answer means that C is no macro in this place, so the name comes through.
  contextual_answer = nullptr;
  EXPECT_EQ (flat (f, "C x"), "C x");
  // The node returned need not be the one asked about: the expansion is that of D, and [c] never
  // appears.
  contextual_answer = d;
  EXPECT_EQ (flat (f, "C x"), "[ d ] x");
  // One call for each use of C since the hook was installed. The first use came before that and is
  // not counted.
  EXPECT_EQ (contextual_calls, 2);
}

TEST (MacroExpansionTest, RestOfLine)
{
  stream_fixture f;
  f.push ("#define f(x) [x]\n");
  // Reads the definition, so that f is known and the text pushed next is the line to be output.
  flat (f, "");
  f.push ("a  f(1)  b");
  FILE *out = tmpfile ();
  cpp_output_rest_of_line (f.reader, out);
  // C requires a file positioning call between writing to a stream and reading from it; it also
  // goes back to the start.
  rewind (out);
  char line[64] = {};
  // Fatal on failure, since the comparison below would have no line to look at. fgets keeps the
  // newline, so the expected string has one as well.
  ASSERT_NE (fgets (line, sizeof line, out), nullptr);
  fclose (out);
  // Only the tokens' own white space counts, not padding.
  EXPECT_STREQ (line, "a[1] b\n");
}

std::string
nested (const std::string &name, int depth)
{
  // nested ("f", 3) is f(f(f(1))).
  std::string text;
  for (int i = 0; i < depth; i++)
    text += name + "(";
  text += "1";
  text.append (static_cast<size_t> (depth), ')');
  return text;
}

TEST (MacroExpansionTest, DeepNesting)
{
  // The second depth is the last one below max_argument_nesting, so the limit may not come into
  // play too early. At both depths the innermost 1 must come through all levels.
  for (int depth : { 1000, static_cast<int> (max_argument_nesting) - 1 })
    {
      SCOPED_TRACE (depth);
      stream_fixture f;
      EXPECT_EQ (flat (f, "#define f(x) x\n" + nested ("f", depth)), "1");
      EXPECT_EQ (f.diagnostics (), "");
    }
  {
    // Far deeper arguments are refused once, never by a stack overflow;
    // the names left unexpanded come through as they are.
    stream_fixture f;
    // The depth is far above the limit, yet the diagnostics must hold exactly one error, not one
    // for each level that is given up.
    std::string out = flat (f, "#define f(x) x\n" + nested ("f", 100000));
    EXPECT_EQ (f.diagnostics (),
               "2: error: macro arguments nested too deeply in the "
               "invocation of \"f\"\n");
    // The output is too long to spell out, so only its two ends are checked: the names with their
    // opening parentheses come first, the closing ones last.
    EXPECT_EQ (out.substr (0, 6), "f ( f ");
    EXPECT_EQ (out.substr (out.size () - 6), " ) ) )");
  }
  {
    // Arguments that double at each level are stopped.
    stream_fixture f;
    // Each d doubles its argument, so 30 levels would make 2 to the power of 30, that is
    // 1073741824 tokens from a line of about 90 characters. The expansion is abandoned as a whole
    // and leaves no tokens.
    EXPECT_EQ (flat (f, "#define d(x) x x\n" + nested ("d", 30)), "");
    EXPECT_EQ (f.diagnostics (),
               "2: error: the expansion of macro \"d\" is too large\n");
  }
  {
    // Chains of object-like macros use no machine stack at all.
    stream_fixture f;
    std::string text;
    // The last definition turns m99999 into m100000, which is no macro, so the chain ends in that
    // name after 100000 replacements.
    for (int i = 0; i < 100000; i++)
      text += "#define m" + std::to_string (i) + " m"
              + std::to_string (i + 1) + "\n";
    EXPECT_EQ (flat (f, text + "m0"), "m100000");
  }
}

// The tokens of TEXT without padding: a pragma as "<pragma ID>", the end
// of its line as "<end>", a header name as "<NAME>".
std::string
listing (stream_fixture &f, const std::string &text)
{
  f.push (text);
  std::string out;
  for (const cpp_token *t = cpp_get_token (f.reader); t->type != CPP_EOF;
       t = cpp_get_token (f.reader))
    {
      if (t->type == CPP_PADDING)
        continue;
      // Added before the token. A keyword spelled with a trailing blank is therefore followed by
      // two blanks in the expected strings.
      out += out.empty () ? "" : " ";
      if (t->type == CPP_PRAGMA)
        out += "<pragma " + std::to_string (t->val.pragma) + ">";
      else if (t->type == CPP_PRAGMA_EOL)
        out += "<end>";
      else if (t->type == CPP_HEADER_NAME)
        out += "<"
               + std::string (reinterpret_cast<const char *> (t->val.str.text),
                              t->val.str.len)
               + ">";
      else
        out += spell (f.reader, t);
    }
  return out;
}

TEST (MacroExpansionTest, PragmasInArguments)
{
  struct
  {
    const char *text;
    const char *stream;
  } cases[] = {
    // A pragma line inside the arguments is delivered before the
    // expansion, the name and its line first.
    { "#define f(x) [x]\nf(1\n#pragma foo a\n2) z",
      "<pragma 7> a <end> [ 1 2 ] z" },
    { "#define f(x) [x]\nf(1\n#pragma foo\n#pragma foo\n2)",
      "<pragma 7> <end> <pragma 7> <end> [ 1 2 ]" },
    // _Pragma is not run while an argument is pre-expanded but where the
    // expansion is read.
    { "#define f(x) [x]\nf(_Pragma(\"foo\") 1)",
      "[ <pragma 7> <end> 1 ]" },
    { "#define s(x) #x\ns(_Pragma(\"foo\"))", "\"_Pragma(\\\"foo\\\")\"" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.text);
      stream_fixture f;
      // Needed for the _Pragma cases: the operator is one of the built-in names set up here.
      cpp_init_special_builtins (f.reader);
      cpp_add_deferred_pragma (f.reader, nullptr, "foo", 7, false, false);
      EXPECT_EQ (listing (f, c.text), c.stream);
      EXPECT_EQ (f.diagnostics (), "");
    }
}

TEST (MacroExpansionTest, ImportedHeaderNames)
{
  // __import takes its name as written: no lookup, only "./" in front.
  struct
  {
    // The "./" is not added to an absolute name or to one that already starts with it, but
    // "../z.h" does get it and becomes "./../z.h". A name without its closing > ends at the end of
    // the line and is still delivered, next to the error.
    const char *text;
    const char *stream;
    const char *diagnostics;
  } cases[] = {
    // The keyword reaches the client as its blank-ended twin.
    { "__import \"x.h\";", "import  <./x.h> ; <end>", "" },
    { "__import \"/abs.h\";", "import  </abs.h> ; <end>", "" },
    { "__import \"./y.h\";", "import  <./y.h> ; <end>", "" },
    { "__import \"../z.h\";", "import  <./../z.h> ; <end>", "" },
    { "__import <b.h>;", "import  <./b.h> ; <end>", "" },
    { "__import <b.h\nnext", "import  <./b.h> <end> next",
      "1: error: missing terminating > character\n" },
    // The end of the input comes through once the name has run into it.
    { "__import <b.h R\"x(", "import  <./b.h>",
      "1: error: unterminated raw string\n"
      "2: error: missing terminating > character\n" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.text);
      stream_fixture f (LANG_CXX20);
      // Makes such a line a directive of its own, which is why "<end>" follows the semicolon.
      f.opts ().module_directives = 1;
      EXPECT_EQ (listing (f, c.text), c.stream);
      EXPECT_EQ (f.diagnostics (), c.diagnostics);
    }
}

TEST (MacroExpansionTest, ImportedHeaderNamesAreLookedUp)
{
  // import looks its header up as #include would and names the file found;
  // the file becomes a header unit, so it is not entered again.
  file_fixture f (LANG_CXX20);
  f.opts ().module_directives = 1;
  f.write ("q.h", "q\n");
  f.write ("i/b.h", "b\n");
  f.write ("t.c", "import \"q.h\";\nimport <b.h>;\nexport import <none.h>;\n"
                  "#include \"q.h\"\nend\n");
  // Only the bracket chain gets a directory, so <b.h> is found in i while "q.h" is found beside
  // t.c.
  f.chains ({}, { "i" });
  EXPECT_EQ (f.run ("t.c"), "t.c:1: import  ./q.h ;\n"
                            "t.c:2: import  ./i/b.h ;\n"
                            "t.c:3: export  import  ./none.h ;\n"
                            "t.c:5: end\n");
  EXPECT_EQ (f.diagnostics (),
             "t.c:3: fatal: none.h: No such file or directory\n");

  // An absolute name stays as it is; without a bracket chain there is
  // nothing to search and the name is empty.
  file_fixture g (LANG_CXX20);
  g.opts ().module_directives = 1;
  // The file has to exist under this very name, as import looks it up; the root is known only at
  // run time, so the expected output is built from it.
  std::string abs = g.dir.root + "/q.h";
  g.write ("q.h", "q\n");
  g.write ("t.c", "import \"" + abs + "\";\nimport <b.h>;\n");
  // The empty name leaves three blanks before the semicolon: one that belongs to the keyword and
  // one on either side of the name.
  EXPECT_EQ (g.run ("t.c"),
             "t.c:1: import  " + abs + " ;\nt.c:2: import   ;\n");
  EXPECT_EQ (g.diagnostics (),
             "t.c:2: error: no include path in which to search for b.h\n");

  // Preprocessed input has its names looked up already.
  file_fixture p (LANG_CXX20);
  p.opts ().module_directives = 1;
  // With this set none.h is not searched for, so the same missing file that was fatal above gives
  // no diagnostic here.
  p.opts ().preprocessed_input = 1;
  p.write ("t.c", "import <none.h>;\n");
  EXPECT_EQ (p.run ("t.c"), "t.c:1: import  ./none.h ;\n");
  EXPECT_EQ (p.diagnostics (), "");
}

TEST (MacroExpansionTest, SystemHeaderMacros)
{
  // Traditional-C warnings are not given for what a system header's macro
  // expands to, only for the user's.
  stream_fixture f;
  f.opts ().warn_traditional = 1;
  // The buffer is marked as a system header before any of it is read, so SYS is defined as a
  // system macro.
  f.push ("#define SYS 1u\n")->system_kind = 1;
  flat (f, "");
  EXPECT_EQ (flat (f, "#define USER 2u\n#if SYS && USER\n#endif\n"), "");
  EXPECT_EQ (f.diagnostics (),
             "2: warning: traditional C rejects the \"u\" suffix\n");
  // Once the directive is done no system macro is being expanded any more, so the state must not
  // linger.
  EXPECT_FALSE (cpp_sys_macro_p (f.reader));
}

TEST (MacroExpansionTest, DiscardedOutput)
{
  // The rest of the buffer is read for its directives, nothing expanded.
  stream_fixture f;
  // F(1 is never closed. If it were expanded, the reader would collect arguments to the end and
  // report an unterminated list; here it is passed over and the #define after it takes effect.
  f.push ("#define F(x) x\nF(1\n#define LATER 2\n");
  scan_discarding_output (f.reader);
  // Both definitions must have survived the scan: the one before the open invocation and the one
  // after it.
  EXPECT_EQ (flat (f, "LATER F(3)"), "2 3");
  EXPECT_EQ (f.diagnostics (), "");
}

TEST (MacroExpansionTest, DiscardedOutputInTraditionalMode)
{
  // Logical lines, not tokens: a lone apostrophe is text, and a skipped
  // group is skipped as traditional mode skips it.
  stream_fixture f;
  // Has to be set before the text is pushed and scanned, as it selects the reading by lines.
  f.opts ().traditional = 1;
  // The apostrophes, one in plain text and one in the skipped group, would start unterminated
  // character constants if the lines were split into tokens.
  f.push ("#define F(x) x\nF(1)\ndon't\n#if 0\n'\n#endif\n"
          "#define LATER 2\n");
  scan_discarding_output (f.reader);
  f.push ("LATER F(3)");
  // A reference, not a copy: each call in the loop below puts its line into this same buffer.
  const trad_line &l = f.reader->trad_line_buffer;
  std::string out;
  // The line read is the range from base to cur. The "|" after each one makes the number of lines
  // visible, here a single one.
  while (_cpp_read_logical_line_trad (f.reader))
    out += std::string (l.base, l.cur) + "|";
  EXPECT_EQ (out, "2 3|");
  EXPECT_EQ (f.diagnostics (), "");
}

TEST (MacroExpansionTest, NoPaddingInDirectives)
{
  // Read as a directive's operands, expansions give no padding before,
  // between or after them.
  stream_fixture f;
  // The definitions are read in the normal mode first; only the operands below are read in
  // directive mode.
  flat (f, "#define O 1\n#define F(x) [x]\n#define C(a,b) a##b\n");
  f.push ("O F(2) C(x,y) -");
  // No directive introduces this line, so it is prepared by hand before the mode is switched on
  // and the tokens are fetched.
  _cpp_clean_line (f.reader);
  f.reader->state.directive_mode = 1;
  std::string out;
  // Padding is shown as "~" and not skipped, so any that got through would spoil the comparison.
  for (const cpp_token *t = cpp_get_token (f.reader); t->type != CPP_EOF;
       t = cpp_get_token (f.reader))
    out += (out.empty () ? "" : " ")
           + (t->type == CPP_PADDING ? std::string ("~")
                                     : spell (f.reader, t));
  // Put back by hand, as there is no directive whose end would do it.
  f.reader->state.directive_mode = 0;
  EXPECT_EQ (out, "1 [ 2 ] xy -");
  EXPECT_EQ (f.diagnostics (), "");
}

} // namespace
