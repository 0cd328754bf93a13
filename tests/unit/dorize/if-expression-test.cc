// #if expressions: the edge cases of the arithmetic and the syntax at
// 32-bit precision with their diagnostics, operands (numbers, character
// constants, defined, assertions, true and false), deep nesting, and
// random expressions at 32, 64 and 128 bits against python3's integers.

#include "preprocess-fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs #if lines through a reader and compares the branch taken and the diagnostics with what is
// expected. The table-driven tests wrap each expression in an #if with a T and an F branch, while
// tests that need other lines around the #if build their text themselves. The random test writes
// one expression tree both as C and as calls for a python evaluator, then turns python's answers
// into further #if lines that yield text only on disagreement. Its results therefore rest on the
// generator and the evaluator sharing one set of rules for wrapping, shifts and signedness.
struct if_case
{
  const char *expression;
  const char *result;  // "T", "F" or "" when the #if errs
  std::string diagnostics;
  c_lang lang = LANG_C17_EXT;
  // Changes the reader's options for this case alone; null leaves them as they are.
  void (*setup) (cpp_reader_options &) = nullptr;
};

// Turns each case into a stream case, with the expression serving as its name too. The expression
// 1 becomes #if 1, T, #else, F, #endif. An empty result is replaced by F, because an #if whose
// expression errs is taken as false and its #else branch is read.
void
check_if_cases (const std::vector<if_case> &cases)
{
  std::vector<stream_case> streams;
  for (const if_case &c : cases)
    streams.push_back ({ c.expression,
                         std::string ("#if ") + c.expression
                           + "\nT\n#else\nF\n#endif",
                         *c.result ? c.result : "F", c.diagnostics, c.lang,
                         c.setup });
  check_stream_cases (streams);
}

void
sign_change (cpp_reader_options &o)
{
  o.warn_sign_change = 1;
}

void
pedantic (cpp_reader_options &o)
{
  o.pedantic = 1;
}

// Clearing c99 as well brings in the older rule, under which a comma is reported even in an
// operand that is not evaluated: 0 && (1, 0) is silent with pedantic alone and gets a pedwarn
// here.
void
pedantic_c90 (cpp_reader_options &o)
{
  o.pedantic = 1;
  o.c99 = 0;
}

void
undef (cpp_reader_options &o)
{
  o.warn_undef = 1;
}

// Keeps the deprecation warning out of the assertion cases that test something else.
void
quiet (cpp_reader_options &o)
{
  o.warn_deprecated = 0;
}

void
traditional (cpp_reader_options &o)
{
  o.warn_traditional = 1;
}

// Values are 32 bits wide and wrap, so 0x7fffffff + 1 is negative, with a pedwarn for signed
// operands and none for unsigned ones. A negative shift count shifts the other way: 1 << -1 is 1
// >> 1, which is 0. Division by zero is reported but leaves the left operand as the value, hence T
// for 1/0 and F for 0 % 0. In (0 ? 1u : -1) > 0 the unchosen 1u still makes the result unsigned,
// so -1 becomes 4294967295.
TEST (IfExpressionTest, Arithmetic)
{
  check_if_cases ({
    { "1 || (1/0)", "T", "" },
    { "0 && (1/0)", "F", "" },
    { "1/0", "T", "1: error: division by zero in #if\n" },
    { "0 % 0", "F", "1: error: division by zero in #if\n" },
    { "-1 > 0u", "T",
      "1: warning: the left operand of \">\" changes sign when promoted\n",
      LANG_C17_EXT, sign_change },
    { "0u < -1", "T",
      "1: warning: the right operand of \"<\" changes sign when promoted\n",
      LANG_C17_EXT, sign_change },
    { "0x7fffffff + 1 < 0", "T",
      "1: pedwarn: integer overflow in preprocessor expression\n" },
    { "1 ? 2 : (1/0)", "T", "" },
    { "0 ? 1/0 : 0", "F", "" },
    { "(0 ? 1u : -1) > 0", "T", "" },
    { "-1 >> 1 == -1", "T", "" },
    { "1 << -1 == 0", "T", "" },
    { "-1 << 40 == 0", "T",
      "1: pedwarn: integer overflow in preprocessor expression\n" },
    { "0xffffffffu >> 31 == 1 && -8 >> 35 == -1 && 1u << 31 >> 31 == 1", "T",
      "" },
    { "-2147483647 - 1 == -2147483647 - 1", "T", "" },
    { "-(-2147483647 - 1)", "T",
      "1: pedwarn: integer overflow in preprocessor expression\n" },
    { "(-2147483647 - 1) / -1", "T",
      "1: pedwarn: integer overflow in preprocessor expression\n" },
    { "-7 / 2 == -3 && -7 % 2 == -1 && 7 % -2 == 1", "T", "" },
    { "65536 * 65536 == 0", "T",
      "1: pedwarn: integer overflow in preprocessor expression\n" },
    { "65536u * 65536 == 0 && -1 * -1 == 1", "T", "" },
    { "~0u == 4294967295u && ~0 == -1 && !0 == 1 && !5 == 0", "T", "" },
    { "(1, 0)", "F", "" },
    { "(1, 0)", "F", "1: pedwarn: comma operator in operand of #if\n",
      LANG_C17_EXT, pedantic },
    { "0 && (1, 0)", "F", "", LANG_C17_EXT, pedantic },
    { "0 && (1, 0)", "F", "1: pedwarn: comma operator in operand of #if\n",
      LANG_C89_EXT, pedantic_c90 },
    { "(3 & 5) == 1 && (3 | 5) == 7 && (3 ^ 5) == 6", "T", "" },
    { "+1", "T", "1: warning: traditional C rejects the unary plus operator\n",
      LANG_C89, traditional },
  });
}

// An empty result means that the #if errs and its #else branch is read. The user-defined literal
// differs: it is reported, yet the expression still counts as nonzero and T is given. The language
// matters for <=>, which is a single token only from C++20 on.
TEST (IfExpressionTest, Syntax)
{
  check_if_cases ({
    { "1 :", "", "1: error:  ':' without preceding '?'\n" },
    { "1 ? 2", "", "1: error: '?' without following ':'\n" },
    { "(1", "", "1: error: missing ')' in expression\n" },
    { "1)", "", "1: error: missing '(' in expression\n" },
    { "()", "", "1: error: missing expression between '(' and ')'\n" },
    { "", "", "1: error: #if with no expression\n" },
    { "1 2", "", "1: error: missing binary operator before token \"2\"\n" },
    { "1 (", "", "1: error: missing binary operator before token \"(\"\n" },
    { "1 +", "", "1: error: operator '+' has no right operand\n" },
    { "* 1", "", "1: error: operator '*' has no left operand\n" },
    { "1 = 1", "",
      "1: error: token \"=\" is not valid in preprocessor expressions\n" },
    { "\"s\"", "",
      "1: error: token \"\"s\"\" is not valid in preprocessor expressions\n" },
    // The three-way comparison of C++20 is no operator here.
    { "1 <=> 1", "",
      "1: error: token \"<=>\" is not valid in preprocessor expressions\n",
      LANG_CXX20 },
    { "<=> 1", "",
      "1: error: token \"<=>\" is not valid in preprocessor expressions\n",
      LANG_CXX20 },
    { "1.0", "", "1: error: floating constant in preprocessor expression\n" },
    { "2i", "", "1: error: imaginary number in preprocessor expression\n" },
    { "1_x", "T",
      "1: error: user-defined literal in preprocessor expression\n",
      LANG_CXX11 },
  });
  // The #elif form of the empty expression.
  check_stream_cases ({
    { "#elif", "#ifdef N\n#elif\n#endif", "",
      "2: error: #elif with no expression\n" },
  });
}

// A multi-character constant packs its characters from the left, so 'ab' is 97 * 256 + 98 = 24930.
// The value of '\377' is -1 because plain char is signed here. The word true is 1 in C++ and C23
// but an ordinary identifier in C17, where it evaluates to 0 and may be warned about.
TEST (IfExpressionTest, Operands)
{
  check_if_cases ({
    { "'ab' == 24930", "T", "1: warning: multi-character character constant\n" },
    { "'\\377' == -1", "T", "" },
    { "u'\\xffff' == 65535 && U'a' == 97", "T", "" },
    { "true", "T", "", LANG_CXX17 },
    { "true && !false", "T", "", LANG_C23 },
    { "true", "F", "1: warning: \"true\" is not defined, evaluates to 0\n",
      LANG_C17, undef },
    { "0 && nothing", "F", "", LANG_C17, undef },
    { "defined N || defined(M) || defined ( M )", "F", "" },
    { "defined(M", "F", "1: error: missing ')' after \"defined\"\n" },
    { "defined 3", "", "1: error: operator \"defined\" requires an identifier\n" },
    { "defined and", "",
      "1: error: operator \"defined\" requires an identifier\n"
      "1: error: (\"and\" is an alternative token for \"&&\" in C++)\n",
      LANG_CXX17 },
  });
  // Kept out of the table because D has to be defined on a line before the #if.
  stream_fixture f;
  EXPECT_EQ (f.expand ("#define D\n#if defined D && defined(D)\nT\n#endif"),
             "T");
}

// The reader records the macro only when the whole expression is a negated defined, with or
// without parentheses around the name. A further operand, or parentheses around the defined
// itself, leaves the record null.
TEST (IfExpressionTest, NegatedDefinedGuard)
{
  struct
  {
    const char *expression;
    bool guard;
  } cases[] = {
    { "!defined G", true },
    { "!defined(G)", true },
    { "!defined G && 1", false },
    { "!(defined G)", false },
    { "defined G", false },
    { "1 + !defined G", false },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.expression);
      stream_fixture f;
      f.expand (std::string ("#if ") + c.expression + "\n#endif");
      // Looking G up again gives the node the reader itself uses, so comparing pointers is enough.
      const cpp_hashnode *g = cpp_lookup (
        f.reader, reinterpret_cast<const unsigned char *> ("G"), 1);
      EXPECT_EQ (f.reader->negated_if_macro, c.guard ? g : nullptr);
    }
  // Such an #if guards a file.
  file_fixture f;
  f.write ("g.h", "#if !defined(G)\n#define G\ng\n#endif\n");
  f.write ("t.c", "#include \"g.h\"\n#include \"g.h\"\n");
  EXPECT_EQ (f.run ("t.c"), "g.h:3: g\n");
}

// An assertion tested without an answer holds if the predicate has one at all, so both tests of
// machine succeed after machine(vax). The pdp answer and the predicate cpu were never asserted, so
// the second #if is false.
TEST (IfExpressionTest, Assertions)
{
  check_stream_cases ({
    { "tests", "#assert machine(vax)\n#if #machine(vax) && #machine\nT\n#endif\n"
               "#if #machine(pdp) || #cpu\nF\n#endif",
      "T", "", LANG_C17_EXT, quiet },
    { "bad predicate", "#if #3\nT\n#endif", "",
      "1: error: predicate must be an identifier\n", LANG_C17_EXT, quiet },
    { "pedantic", "#if #m\n#endif", "",
      "1: pedwarn: assertions are a ZAF extension\n", LANG_C17_EXT,
      pedantic },
    { "deprecated", "#if #m(x)\n#endif", "",
      "1: warning: assertions are a deprecated extension\n" },
  });
}

TEST (IfExpressionTest, DeepNesting)
{
  {
    // Parentheses grow the operator stack, not the machine's.
    std::string text = "#if " + std::string (100000, '(') + "1"
                       + std::string (100000, ')') + "\nT\n#endif";
    stream_fixture f;
    EXPECT_EQ (f.expand (text), "T");
    EXPECT_EQ (f.diagnostics (), "");
  }
  {
    // However many parentheses are left open, one error is expected for the whole expression.
    std::string text = "#if " + std::string (100000, '(') + "1\n#endif";
    stream_fixture f;
    EXPECT_EQ (f.expand (text), "");
    EXPECT_EQ (f.diagnostics (), "1: error: missing ')' in expression\n");
  }
  {
    // Conditionals nest as deeply as the parentheses did, and x is read with all 100000 of them
    // open.
    std::string text;
    for (int i = 0; i < 100000; i++)
      text += "#if 1\n";
    text += "x\n";
    for (int i = 0; i < 100000; i++)
      text += "#endif\n";
    stream_fixture f;
    EXPECT_EQ (f.expand (text), "x");
    EXPECT_EQ (f.diagnostics (), "");
  }
}

// ---- Random expressions against python3 ------------------------------------

// An expression in C and the same in the calls of the python evaluator.
struct expression
{
  std::string c, py;
};

// Builds random expression trees, writing every node in both notations at once so that the two
// texts cannot drift apart.
struct generator
{
  std::mt19937_64 random;
  unsigned int precision;

  // Gives a number from 0 to n - 1; n must not be 0. The standard fixes the engine's output, and a
  // plain remainder keeps the choices the same with each library, which a standard distribution
  // would not promise.
  uint64_t pick (uint64_t n) { return random () % n; }

  expression literal ()
  {
    // Mostly values at the edges of shift counts and word sizes, such as 31, 32 and 33.
    static const uint64_t small[] = { 0, 1, 2, 3, 7, 31, 32, 33, 63, 64, 127 };
    uint64_t v;
    switch (pick (4))
      {
      case 0:
        v = small[pick (sizeof small / sizeof small[0])];
        break;
      case 1:
        v = pick (1000);
        break;
      // Half of the literals come from here. At precision 32 the shift is 33, leaving values below
      // 2^31; at 64 and 128 it is 1, leaving values below 2^63. A larger literal could be taken as
      // unsigned by the reader while python is told it is signed.
      default:
        // Up to the largest signed value.
        v = random () >> (64 - (precision > 64 ? 63 : precision - 1));
        break;
      }
    bool is_unsigned = pick (4) == 0;
    std::string digits = std::to_string (v);
    return { digits + (is_unsigned ? "u" : ""),
             "L(" + digits + "," + (is_unsigned ? "1" : "0") + ")" };
  }

  // Gives a literal at depth 0, and one time in five above it, so the recursion ends. Otherwise
  // one node in ten is unary, one in ten is a conditional and the rest are binary. Operands are
  // put in parentheses, which keeps precedence out of the comparison: negating 7 gives -(7) in C
  // and U('-',L(7,0)) in python.
  expression make (int depth)
  {
    if (depth == 0 || pick (5) == 0)
      return literal ();
    static const char *const unary[] = { "-", "~", "!", "+" };
    static const char *const binary[]
      = { "+", "-", "*", "/", "%", "<<", ">>", "<", ">", "<=", ">=", "==",
          "!=", "&", "^", "|", "&&", "||", "," };
    uint64_t kind = pick (10);
    if (kind == 0)
      {
        const char *op = unary[pick (4)];
        expression a = make (depth - 1);
        return { std::string (op) + "(" + a.c + ")",
                 std::string ("U('") + op + "'," + a.py + ")" };
      }
    if (kind == 1)
      {
        // Separate declarators are evaluated from left to right, so the random numbers are drawn
        // in a fixed order. Calls placed as operands of one + chain would not have that guarantee.
        expression c = make (depth - 1), a = make (depth - 1),
                   b = make (depth - 1);
        return { "(" + c.c + ") ? (" + a.c + ") : (" + b.c + ")",
                 "T(" + c.py + "," + a.py + "," + b.py + ")" };
      }
    const char *op = binary[pick (sizeof binary / sizeof binary[0])];
    expression a = make (depth - 1), b = make (depth - 1);
    return { "(" + a.c + ") " + op + " (" + b.c + ")",
             std::string ("B('") + op + "'," + a.py + "," + b.py + ")" };
  }
};

// The python evaluator: values are (bits, unsigned) at precision P.
const char evaluator[] = R"(
import sys
P = int(sys.argv[1])
M = (1 << P) - 1
def sv(x):
    v, u = x
    return v if u or v < 1 << (P - 1) else v - (1 << P)
def L(v, u): return (v & M, u)
def U(op, a):
    v, u = a
    if op == '-': return ((-v) & M, u)
    if op == '~': return ((~v) & M, u)
    if op == '!': return (int(v == 0), 0)
    return a
def shift(a, n, left):
    v, u = a
    if left:
        return ((v << n) & M if n < P else 0, u)
    s = v if u else sv(a)
    return ((s >> n) & M if n < P else (0 if u or s >= 0 else M), u)
def B(op, a, b):
    u = a[1] or b[1]
    if op in ('<<', '>>'):
        n = b[0] if b[1] else sv(b)
        left = op == '<<'
        if n < 0: left, n = not left, -n
        return shift(a, n, left)
    if op == '&&': return (int(a[0] != 0 and b[0] != 0), 0)
    if op == '||': return (int(a[0] != 0 or b[0] != 0), 0)
    if op == ',': return b
    x = a[0] if u else sv(a)
    y = b[0] if u else sv(b)
    if op == '+': return ((x + y) & M, u)
    if op == '-': return ((x - y) & M, u)
    if op == '*': return ((x * y) & M, u)
    if op in ('/', '%'):
        if y == 0: return (a[0], u)
        q = abs(x) // abs(y)
        if (x < 0) != (y < 0): q = -q
        return ((q if op == '/' else x - q * y) & M, u)
    if op == '&': return (a[0] & b[0], u)
    if op == '|': return (a[0] | b[0], u)
    if op == '^': return (a[0] ^ b[0], u)
    r = {'<': x < y, '>': x > y, '<=': x <= y, '>=': x >= y,
         '==': x == y, '!=': x != y}[op]
    return (int(r), 0)
def T(c, a, b):
    v = a if c[0] != 0 else b
    return (v[0], a[1] or b[1])
for line in sys.stdin:
    v, u = eval(line)
    print('0x%xu %d' % (v, u))
)";

TEST (IfExpressionTest, RandomExpressionsAgainstPython)
{
  int status;
  command_output ("python3 -c 1", &status);
  if (status != 0)
    GTEST_SKIP () << "no python3";
  for (unsigned int precision : { 32u, 64u, 128u })
    {
      SCOPED_TRACE (precision);
      // Seeding with the precision makes each run repeat the same 400 expressions for that width.
      generator gen{ std::mt19937_64 (precision), precision };
      std::vector<expression> exprs;
      for (int i = 0; i < 400; i++)
        exprs.push_back (gen.make (5));

      temp_dir dir ("if-python");
      std::string script = dir.root + "/eval.py", input = dir.root + "/in";
      std::ofstream (script) << evaluator;
      {
        // The inner block closes the stream, so that the input is fully written before python
        // reads it.
        std::ofstream in (input);
        for (const expression &e : exprs)
          in << e.py << "\n";
      }
      std::string command = "python3 " + shell_quote (script) + " "
                            + std::to_string (precision) + " < "
                            + shell_quote (input);
      std::string results = command_output (command, &status);
      ASSERT_EQ (status, 0) << "the command failed: " << command;

      // Each result checked for its bits and for its signedness.
      std::string text;
      std::istringstream lines (results);
      for (const expression &e : exprs)
        {
          std::string bits;
          int is_unsigned;
          lines >> bits >> is_unsigned;
          // The bits come as text such as 0xffffffffu. The u suffix makes the comparison unsigned,
          // so a signed -1 matches it at 32 bits.
          text += "#if (" + e.c + ") != " + bits + "\nwrong\n#endif\n";
          // Multiplying by 0 keeps only the type. A signed expression then gives -1 < 0, which is
          // 1, and an unsigned one wraps to the largest value and gives 0. That is the opposite of
          // python's flag, so the two being equal means the signedness differs.
          text += "#if (((" + e.c + ") * 0 - 1 < 0) == " + (is_unsigned ? "1" : "0")
                  + ")\nsignedness\n#endif\n";
        }
      stream_fixture f;
      f.opts ().precision = precision;
      std::string out = f.expand (text);
      EXPECT_EQ (out, "");
      // Random operands do divide by zero and overflow, so errors and pedwarns are expected here
      // and only an internal error fails the test.
      for (const recorded_diagnostic &d : f.seen)
        ASSERT_NE (d.level, CPP_DL_ICE) << d.text;
      if (out.empty ())
        continue;
      // Name the first expression that differs.
      std::istringstream again (results);
      // Reads the same results again in step with the expressions and tries each in a reader of
      // its own. Only the bits are compared this time; the signedness is read to move on to the
      // next line.
      for (const expression &e : exprs)
        {
          std::string bits;
          int u;
          again >> bits >> u;
          stream_fixture g;
          g.opts ().precision = precision;
          if (!g.expand ("#if (" + e.c + ") != " + bits + "\nwrong\n#endif")
                 .empty ())
            {
              ADD_FAILURE () << e.c << " is not " << bits;
              break;
            }
        }
    }
}

} // namespace
