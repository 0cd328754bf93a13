// Definitions: #define bodies and parameter lists read into macro records,
// their errors, the redefinition and unused-macro warnings, the clients'
// texts (-D, -U, -A) and the answers of assertions.

#include "preprocess-fixture.h"

#include "dorize/directives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The name is passed with its length. A node comes back even for a name no text has mentioned yet,
// which the tests for deferred macros use to prepare one in advance.
cpp_hashnode *
node_of (cpp_reader *reader, const std::string &name)
{
  return cpp_lookup (reader,
                     reinterpret_cast<const unsigned char *> (name.data ()),
                     static_cast<unsigned int> (name.size ()));
}

// NAME's definition: its parameters and replacement tokens, each as
// spelled with "#" for stringizing, " ##" after a pasted one and "^" for
// white space before it; "(none)" when NAME is no user macro.
std::string
definition (cpp_reader *reader, const std::string &name)
{
  const cpp_hashnode *node = node_of (reader, name);
  // The payload is read as a macro only after this check, since a node of another kind need not
  // hold one there.
  if (node->node_kind != HN_USER_MACRO)
    return "(none)";
  const cpp_macro *m = node->payload.macro;
  std::string out = name;
  if (m->function_like)
    {
      out += "(";
      for (unsigned int i = 0; i < m->parameter_count; i++)
        out += (i ? "," : "") + std::string (_cpp_node_name (m->parameters[i]));
      // The ellipsis follows the last parameter's name. An unnamed one is stored as __VA_ARGS__,
      // so "G(...)" is shown as "G(__VA_ARGS__...)", while "b..." is shown as "b...".
      out += m->variadic ? "...)" : ")";
    }
  out += " =";
  for (unsigned int i = 0; i < m->token_count; i++)
    {
      const cpp_token &t = m->expansion.tokens[i];
      out += " ";
      if (t.flags & TF_WHITE_BEFORE)
        out += "^";
      if (t.flags & TF_STRINGIFY)
        out += "#";
      // A parameter is shown with "$" and the name used in the body, which sets it apart from an
      // ordinary identifier: "#define F(x) x" gives "F(x) = $x".
      if (t.type == CPP_MACRO_ARG)
        out += std::string ("$") + _cpp_node_name (t.val.macro_arg.spelling);
      else
        out += spell (reader, &t);
      if (t.flags & TF_PASTE_LEFT)
        out += " ##";
    }
  // Repeated "##" operators are stored after the real tokens and marked by this flag. For "a ## ##
  // b" the list is a, b and the extra "##", so the operator appears last although it stood in the
  // middle.
  if (m->has_trailing_pastes)
    out += " (trailing)";
  return out;
}

TEST (DefinitionsTest, Bodies)
{
  // The white space after the name decides the kind of macro: "F(x)" takes a parameter, while "F
  // (x)" is an object-like macro whose body starts with "(". White space before the first body
  // token is not recorded, and the digraph "%:" works as "#".
  struct
  {
    const char *text;
    const char *name;
    const char *definition;
  } cases[] = {
    { "#define O", "O", "O =" },
    { "#define O  a  b+c", "O", "O = a ^b + c" },
    { "#define F(x) x", "F", "F(x) = $x" },
    { "#define F (x)", "F", "F = ( x )" },
    { "#define F() f", "F", "F() = f" },
    { "#define G(...) __VA_ARGS__", "G", "G(__VA_ARGS__...) = $__VA_ARGS__" },
    { "#define H(a, b...) b", "H", "H(a,b...) = $b" },
    { "#define S(x) # x #x", "S", "S(x) = #$x ^#$x" },
    { "#define P(x) x ## y", "P", "P(x) = $x ## ^y" },
    { "#define P2 a ## ## b", "P2", "P2 = a ## ^b ^## (trailing)" },
    { "#define D(x) %:x x%:%:y", "D", "D(x) = #$x ^$x ## y" },
    { "#define V(...) #__VA_OPT__(a)", "V",
      "V(__VA_ARGS__...) = #__VA_OPT__ ( a )" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.text);
      // A new reader for each case keeps macros and diagnostics of one text from reaching the
      // next.
      stream_fixture f;
      f.expand (c.text);
      EXPECT_EQ (definition (f.reader, c.name), c.definition);
      EXPECT_EQ (f.diagnostics (), "");
      // Parameters are ordinary names again.
      EXPECT_EQ (node_of (f.reader, "x")->node_kind, HN_VOID);
    }
}

TEST (DefinitionsTest, Errors)
{
  // A row gives a name, the text, the expected output, the diagnostics with their line numbers
  // and, where it matters, the language. In C90 the character after the name sets the severity:
  // "+" gives a warning but "@" a pedwarn. C99 and C++11 give a pedwarn for "+" as well.
  check_stream_cases ({
    { "duplicate", "#define F(x,x) x", "",
      "1: error: duplicate macro parameter \"x\"\n" },
    { "comma then paren", "#define F(x,) x", "",
      "1: error: expected parameter name, found \")\"\n" },
    { "open list", "#define F(x", "",
      "1: error: expected ')' before end of line\n" },
    { "open list after a comma", "#define F(x,", "",
      "1: error: expected parameter name before end of line\n" },
    { "name after ...", "#define F(...x) x", "",
      "1: error: expected ')' after \"...\"\n" },
    { "two names", "#define F(x y) x", "",
      "1: error: expected ',' or ')', found \"y\"\n" },
    { "## first", "#define A ## b", "",
      "1: error: '##' cannot appear at either end of a macro expansion\n" },
    { "## alone", "#define A ##", "",
      "1: error: '##' cannot appear at either end of a macro expansion\n" },
    { "## last", "#define A b ##", "",
      "1: error: '##' cannot appear at either end of a macro expansion\n" },
    { "# not before a parameter", "#define F(x) #y", "",
      "1: error: '#' is not followed by a macro parameter\n" },
    { "# at the end", "#define F(x) x #", "",
      "1: error: '#' is not followed by a macro parameter\n" },
    { "whitespace in C90", "#define A+\n#define B@", "",
      "1: warning: missing whitespace after the macro name\n"
      "2: pedwarn: missing whitespace after the macro name\n",
      LANG_C89 },
    { "whitespace in C99", "#define A+", "",
      "1: pedwarn: ISO C99 requires whitespace after the macro name\n",
      LANG_C99 },
    { "whitespace in C++", "#define A+", "",
      "1: pedwarn: ISO C++11 requires whitespace after the macro name\n",
      LANG_CXX11 },
  });
  // A failed definition leaves the name as it was; in assembly '#' stays.
  stream_fixture f (LANG_ASM);
  // The second definition of F fails on its duplicate parameter, so the first must survive. G
  // would be an error in C because y is no parameter, but in assembly the "#" stays as an ordinary
  // token.
  f.expand ("#define F(x) x\n#define F(x,x) y\n#define G(x) #y");
  EXPECT_EQ (definition (f.reader, "F"), "F(x) = $x");
  EXPECT_EQ (definition (f.reader, "G"), "G(x) = # y");
}

// "#define M(p0,...,pN-1[,...]) [p0 p1 pN-1]" and a call of M with A0 to
// AN-1 (and one more for the ellipsis).
std::string
many_parameters (unsigned int n, bool ellipsis)
{
  // N must be at least 2, because the body names p0 and p1 and the last number is N - 1. With N =
  // 3 and no ellipsis the result is "#define M(p0,p1,p2) [p0 p1 p2]" and then "M(a0,a1,a2)".
  std::string names, args;
  for (unsigned int i = 0; i < n; i++)
    {
      names += (i ? ",p" : "p") + std::to_string (i);
      args += (i ? ",a" : "a") + std::to_string (i);
    }
  // The ellipsis is a parameter of its own, so it gets one more argument, "v". The body does not
  // use it.
  if (ellipsis)
    names += ",...", args += ",v";
  std::string last = std::to_string (n - 1);
  return "#define M(" + names + ") [p0 p1 p" + last + "]\nM(" + args + ")\n";
}

TEST (DefinitionsTest, ParameterLimit)
{
  // The count and each parameter's number are 16 bits wide: one more
  // parameter is refused rather than wrapped, in both modes.
  const char too_many[]
    = "1: error: too many macro parameters; the limit is 65535\n";
  // The ellipsis counts towards the limit, so 65535 names with "..." make 65536 and are refused.
  // In 16 bits 65536 would wrap to 0 and 65537 to 1, which is why both are tried.
  struct
  {
    unsigned int n;
    bool ellipsis;
    bool traditional;
    const char *diagnostics;
  } cases[] = {
    { 65535, false, false, "" },
    { 65535, false, true, "" },
    { 65536, false, false, too_many },
    { 65536, false, true, too_many },
    { 65537, false, false, too_many },
    { 65537, false, true, too_many },
    { 65535, true, false, too_many },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (std::to_string (c.n) + (c.ellipsis ? " and ..." : "")
                    + (c.traditional ? " traditional" : ""));
      stream_fixture f;
      // The mode is set before any text is pushed, so the definition and the call are both read in
      // it.
      f.opts ().traditional = c.traditional;
      std::string text = many_parameters (c.n, c.ellipsis);
      std::string out;
      if (c.traditional)
        {
          f.push (text);
          // The name is a reference to the reader's own line buffer, so each pass of the loop sees
          // the current base and end of the line just read, even if the buffer has moved.
          const trad_line &l = f.reader->trad_line_buffer;
          while (_cpp_read_logical_line_trad (f.reader))
            out += std::string (l.base, l.cur);
        }
      else
        out = f.expand (text);
      EXPECT_EQ (f.diagnostics (), c.diagnostics);
      cpp_hashnode *m = node_of (f.reader, "M");
      // An empty string means that the definition must succeed. Otherwise the name stays void and
      // the call comes out unexpanded, which the first eight characters are enough to show. The
      // cases that fail stop here, as there is no macro to inspect.
      if (*c.diagnostics)
        {
          EXPECT_EQ (m->node_kind, HN_VOID);
          EXPECT_EQ (out.substr (0, 8),
                     c.traditional ? "M(a0,a1," : "M ( a0 ,");
          continue;
        }
      std::string last = std::to_string (c.n - 1);
      // The two modes differ in spacing: traditional output keeps the body's text, while the other
      // puts a blank between the tokens. For 65535 parameters the last argument is a65534, which
      // proves that the highest parameter number still finds its own argument.
      EXPECT_EQ (out, c.traditional ? "[a0 a1 a" + last + "]"
                                    : "[ a0 a1 a" + last + " ]");
      // This has to stop the test on failure, because the next check reads the payload as a macro.
      ASSERT_EQ (m->node_kind, HN_USER_MACRO);
      EXPECT_EQ (m->payload.macro->parameter_count, c.n);
      // Written back whole.
      std::string back
        = reinterpret_cast<const char *> (cpp_macro_definition (f.reader, m));
      EXPECT_EQ (back.substr (0, 8), "M(p0,p1,");
      std::string end = ",p" + last + ") [p0 p1 p" + last + "]";
      // The length is checked first because the subtraction below is unsigned and would wrap if
      // the text were shorter than the expected ending.
      ASSERT_GT (back.size (), end.size ());
      EXPECT_EQ (back.substr (back.size () - end.size ()), end);
    }
}

TEST (DefinitionsTest, Redefinitions)
{
  check_stream_cases ({
    { "the same", "#define A(x) x+1\n#define A(x) x+1", "", "" },
    { "another body", "#define A 1\n#define A 2", "",
      "2: pedwarn: \"A\" redefined\n"
      "1: note: this is the location of the previous definition\n" },
    { "other white space", "#define A a+1\n#define A a + 1", "",
      "2: pedwarn: \"A\" redefined\n"
      "1: note: this is the location of the previous definition\n" },
    { "another parameter spelling", "#define A(x) 1\n#define A(y) 1", "",
      "2: pedwarn: \"A\" redefined\n"
      "1: note: this is the location of the previous definition\n" },
    { "repeated ##", "#define A a ## b\n#define A a ## ## b", "",
      "2: pedwarn: \"A\" redefined\n"
      "1: note: this is the location of the previous definition\n" },
    { "reserved names always warn", "#define __STDC_X 1\n#define __STDC_X 1",
      "",
      "2: pedwarn: \"__STDC_X\" redefined\n"
      "1: note: this is the location of the previous definition\n" },
    { "but not these", "#define __STDC_LIMIT_MACROS\n"
                       "#define __STDC_LIMIT_MACROS\n"
                       "#define __STDC_LIMIT_MACROS 1",
      "",
      "3: pedwarn: \"__STDC_LIMIT_MACROS\" redefined\n"
      "2: note: this is the location of the previous definition\n" },
  });
}

TEST (DefinitionsTest, BuiltinsAndUnusedMacros)
{
  {
    stream_fixture f;
    // The special names have to be installed before the text is read, as the messages depend on
    // their being builtins and not ordinary names.
    cpp_init_special_builtins (f.reader);
    f.expand ("#define __FILE__ x\n#undef __LINE__\n#undef __TIME__");
    EXPECT_EQ (f.diagnostics (),
               "1: pedwarn: \"__FILE__\" redefined\n"
               "2: warning: undefining \"__LINE__\"\n"
               "3: warning: undefining \"__TIME__\"\n");
    // The redefinition carries a reason of its own, which tells it apart from the redefinition of
    // a user macro.
    EXPECT_EQ (f.seen[0].reason, CPP_W_BUILTIN_MACRO_REDEFINED);
  }
  {
    stream_fixture f;
    f.opts ().warn_unused_macros = 1;
    f.expand ("#define U1\n#define U2\n#define USED\n#ifdef USED\n#endif\n"
              "#undef U2\n#define U1 2\n#define LATE\n");
    EXPECT_EQ (f.diagnostics (),
               "2: warning: macro \"U2\" is not used\n"
               "1: warning: macro \"U1\" is not used\n"
               "7: pedwarn: \"U1\" redefined\n"
               "1: note: this is the location of the previous definition\n");
    // The rest at the end, in the order of the identifier table.
    f.seen.clear ();
    cpp_end_run (f.reader, nullptr, nullptr);
    std::vector<std::string> unused;
    for (const recorded_diagnostic &d : f.seen)
      unused.push_back (describe_diagnostic (&f.t.set, d));
    // Sorting makes the comparison independent of where the names lie in the identifier table.
    std::sort (unused.begin (), unused.end ());
    EXPECT_EQ (unused, (std::vector<std::string> {
                         "7: warning: macro \"U1\" is not used\n",
                         "8: warning: macro \"LATE\" is not used\n" }));
  }
}

// The hooks get no client data, so they write to the running test's list through this pointer. It
// must be set before a text is read with the hooks installed.
std::vector<std::string> *tested_macros;

void
defined_tested (cpp_reader *, location_t, cpp_hashnode *node)
{
  tested_macros->push_back (std::string ("defined ") + _cpp_node_name (node));
}

void
undefined_tested (cpp_reader *, location_t, cpp_hashnode *node)
{
  tested_macros->push_back (std::string ("undefined ")
                            + _cpp_node_name (node));
}

// A client that keeps the body of DEFERRED to itself until it is asked.
cpp_macro *
deferred_definition (cpp_reader *reader, location_t, cpp_hashnode *node)
{
  // The request is recorded first and then answered with null, which tells the reader that there
  // is no body.
  tested_macros->push_back (std::string ("asked ") + _cpp_node_name (node));
  return nullptr;
}

TEST (DefinitionsTest, UsesAreNotified)
{
  std::vector<std::string> seen;
  tested_macros = &seen;
  stream_fixture f;
  cpp_reader_callbacks *cb = cpp_get_callback_record (f.reader);
  cb->defined_macro_tested = defined_tested;
  cb->undefined_macro_tested = undefined_tested;
  cb->deferred_macro_needed = deferred_definition;
  cpp_hashnode *deferred = node_of (f.reader, "DEFERRED");
  // Only the kind is set and no macro is supplied, which is how a client marks a definition it
  // still holds back.
  deferred->node_kind = HN_USER_MACRO;
  // Each name is notified once, until it is defined again.
  EXPECT_EQ (f.expand ("#define M\n#ifdef M\n#endif\n#ifndef M\n#endif\n"
                       "#ifdef N\n#endif\n#ifdef DEFERRED\nd\n#endif\n"
                       "#define M 2\n#ifdef M\n#endif"),
             "");
  // M is tested twice but noted once, and its redefinition makes the next test count again.
  // DEFERRED is asked for at its #ifdef. With null as the answer it counts as undefined, so "d" is
  // missing from the output, and the name is void afterwards.
  EXPECT_EQ (seen, (std::vector<std::string> { "defined M", "undefined N",
                                               "asked DEFERRED",
                                               "defined M" }));
  EXPECT_EQ (deferred->node_kind, HN_VOID);
  // The list is local to this test, so the pointer is cleared before the list goes out of scope.
  tested_macros = nullptr;
}

TEST (DefinitionsTest, ClientTexts)
{
  stream_fixture f;
  f.push ("");
  // A text without "=" defines the name as 1, and one that ends in "=" gives an empty body. Only
  // the first "=" separates name and body, so "EQ=a=b" has the body "a = b".
  cpp_define (f.reader, "ONE");
  cpp_define (f.reader, "EMPTY=");
  cpp_define (f.reader, "EQ=a=b");
  cpp_define (f.reader, "F(a)=a+1");
  // The format is filled in before the text is split, so the macro's name is N3 and its body "x
  // y".
  cpp_define_printf (f.reader, "N%d=%s", 3, "x y");
  cpp_define (f.reader, "GONE");
  cpp_remove_definition (f.reader, "GONE");
  EXPECT_EQ (definition (f.reader, "ONE"), "ONE = 1");
  EXPECT_EQ (definition (f.reader, "EMPTY"), "EMPTY =");
  EXPECT_EQ (definition (f.reader, "EQ"), "EQ = a = b");
  EXPECT_EQ (definition (f.reader, "F"), "F(a) = $a + 1");
  EXPECT_EQ (definition (f.reader, "N3"), "N3 = x ^y");
  EXPECT_EQ (definition (f.reader, "GONE"), "(none)");
  // A text with a leading '#' is no directive; errors are the text's.
  cpp_define (f.reader, "#X");
  // With no "=" in the text the value 1 is still added after "Y(", and so the error reports "1"
  // where a parameter name should stand.
  cpp_define (f.reader, "Y(");
  EXPECT_EQ (f.diagnostics (), "1: error: macro names must be identifiers\n"
                               "1: error: expected parameter name, found "
                               "\"1\"\n");
  // Undefining everything leaves no macro.
  cpp_undefine_all (f.reader);
  EXPECT_EQ (definition (f.reader, "ONE"), "(none)");
  EXPECT_EQ (definition (f.reader, "F"), "(none)");
}

TEST (DefinitionsTest, QuietDefinitionsAreNeverUnused)
{
  stream_fixture f;
  f.opts ().warn_unused_macros = 1;
  f.push ("");
  // The quiet forms keep their own macros out of the unused warnings but must leave the option as
  // they found it. LOUD is defined after them to show that ordinary definitions are still watched.
  cpp_define_quiet (f.reader, "Q");
  cpp_define_printf_quiet (f.reader, "Q%d", 2);
  cpp_define (f.reader, "LOUD");
  EXPECT_EQ (f.reader->opts.warn_unused_macros, 1);
  cpp_end_run (f.reader, nullptr, nullptr);
  EXPECT_EQ (f.diagnostics (), "1: warning: macro \"LOUD\" is not used\n");
}

// The answers of PREDICATE, newest first, each as its tokens.
std::string
answers (cpp_reader *reader, const std::string &predicate)
{
  std::string out;
  // Answers hang on a node whose name starts with "#", apart from a macro with the predicate's own
  // name. They form a list through next_answer, and a predicate without answers gives an empty
  // string.
  for (const cpp_macro *a = node_of (reader, "#" + predicate)->payload.answers;
       a; a = a->next_answer)
    {
      out += "(";
      for (unsigned int i = 0; i < a->token_count; i++)
        out += (i ? " " : "") + spell (reader, &a->expansion.tokens[i]);
      out += ")";
    }
  return out;
}

TEST (DefinitionsTest, Assertions)
{
  stream_fixture f;
  // Deprecation warnings are turned off so that the list below holds only the messages about the
  // assertions themselves.
  f.opts ().warn_deprecated = 0;
  f.expand ("#assert machine(vax)\n#assert machine( vax)\n"
            "#assert machine(pdp 11)\n#assert m(a b)\n#assert m(a  b)\n"
            "#assert cpu\n#assert\n#assert 3(x)\n#assert p(\n#assert p()\n"
            "#assert q(x) y");
  EXPECT_EQ (answers (f.reader, "machine"), "(pdp 11)(vax)");
  EXPECT_EQ (answers (f.reader, "m"), "(a b)");
  EXPECT_EQ (f.diagnostics (),
             "2: warning: \"machine\" re-asserted\n"
             "5: warning: \"m\" re-asserted\n"
             "6: error: missing '(' after predicate\n"
             "7: error: assertion without predicate\n"
             "8: error: predicate must be an identifier\n"
             "9: error: missing ')' to complete answer\n"
             "10: error: predicate's answer is empty\n"
             "11: pedwarn: extra tokens at end of #assert directive\n");
  f.seen.clear ();
  // Removing an answer or predicate that does not exist is silent. With an answer given, only that
  // one goes and "pdp 11" stays; without one, all answers of m go.
  f.expand ("#unassert machine(vax)\n#unassert machine(x86)\n#unassert none\n"
            "#unassert m\n");
  EXPECT_EQ (answers (f.reader, "machine"), "(pdp 11)");
  EXPECT_EQ (answers (f.reader, "m"), "");
  EXPECT_EQ (f.diagnostics (), "");

  // The client's forms.
  cpp_add_assertion (f.reader, "cpu=avr");
  // The text "cpu=x86" stands for the answer "(x86)". Removing it again must leave the earlier
  // "avr" in place.
  cpp_add_assertion (f.reader, "cpu=x86");
  cpp_remove_assertion (f.reader, "cpu=x86");
  EXPECT_EQ (answers (f.reader, "cpu"), "(avr)");
  // Unlike a macro text, an assertion text without "=" gets no default value and fails like
  // "#assert cpu".
  cpp_add_assertion (f.reader, "cpu");
  ASSERT_EQ (f.seen.size (), 1U);
  EXPECT_EQ (f.seen[0].text, "missing '(' after predicate");
}

} // namespace

namespace {

TEST (DefinitionsTest, PrintedBack)
{
  // The printed text is normalized. An empty body leaves a blank after the name, runs of white
  // space shrink to one, "# x" becomes "#x", and "x##y" is printed as "x ##y". A repeated "##"
  // appears once and an unnamed ellipsis as "...". The digraph "%:" used for stringizing prints as
  // "#", but "<:" and "%>" keep their spelling.
  struct
  {
    const char *text;
    const char *name;
    const char *printed;
  } cases[] = {
    { "#define O", "O", "O " },
    { "#define O   a  +b", "O", "O a +b" },
    { "#define g(...) __VA_ARGS__", "g", "g(...) __VA_ARGS__" },
    { "#define h(a, b...) a b", "h", "h(a,b...) a b" },
    { "#define f() x", "f", "f() x" },
    { "#define S(x) # x #x", "S", "S(x) #x #x" },
    { "#define P(x, y) x ## y x##y", "P", "P(x,y) x ## y x ##y" },
    { "#define P2 a ## ## b", "P2", "P2 a ## b" },
    { "#define D(x) %:x <: %>", "D", "D(x) #x <: %>" },
    { "#define V(...) a __VA_OPT__(b)", "V", "V(...) a __VA_OPT__(b)" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.text);
      // C++20 is chosen because the last case uses __VA_OPT__.
      stream_fixture f (LANG_CXX20);
      f.expand (c.text);
      // The expected side is made a std::string so that the texts are compared and not two
      // pointers.
      EXPECT_EQ (reinterpret_cast<const char *> (
                   cpp_macro_definition (f.reader, node_of (f.reader, c.name))),
                 std::string (c.printed));
      EXPECT_EQ (f.diagnostics (), "");
    }
}

// Both hooks record their calls here, which lets the test check their order and that neither runs
// twice.
std::vector<std::string> *hook_calls;
// This is the answer give_deferred hands to the reader; null means that no body exists.
cpp_macro *late_macro;

// Completes LATE's body, kept empty until then, with the text "done".
void
complete_lazy (cpp_reader *reader, cpp_macro *macro, unsigned int cookie)
{
  hook_calls->push_back ("lazy " + std::to_string (cookie));
  cpp_hashnode *done = cpp_lookup (
    reader, reinterpret_cast<const unsigned char *> ("done"), 4);
  // The first token is overwritten in place and the count is not changed, so the macro must
  // already have a body of one token. The test provides it with "pending". Both the node and its
  // spelling are set, since an identifier token carries the two separately.
  macro->expansion.tokens[0].type = CPP_NAME;
  macro->expansion.tokens[0].flags = 0;
  macro->expansion.tokens[0].val.node.node = done;
  macro->expansion.tokens[0].val.node.spelling = done;
}

cpp_macro *
give_deferred (cpp_reader *, location_t, cpp_hashnode *node)
{
  hook_calls->push_back (std::string ("deferred ") + _cpp_node_name (node));
  return late_macro;
}

TEST (DefinitionsTest, LateDefinitions)
{
  std::vector<std::string> calls;
  hook_calls = &calls;
  stream_fixture f;
  cpp_reader_callbacks *cb = cpp_get_callback_record (f.reader);
  cb->lazy_macro_needed = complete_lazy;
  cb->deferred_macro_needed = give_deferred;
  EXPECT_EQ (f.expand ("#define LAZY pending\n#define MODEL [x]\n"), "");
  // LAZY has to be defined before this call, which marks the existing macro as incomplete. The
  // number 6 comes back to the hook as its cookie and shows up in the record as "lazy 6".
  define_macro_lazily (f.reader, node_of (f.reader, "LAZY"), 6);
  // MODEL serves as a ready macro: its record is what DEFERRED gets as its body, so both names
  // expand to "[ x ]".
  late_macro = node_of (f.reader, "MODEL")->payload.macro;
  cpp_hashnode *deferred = node_of (f.reader, "DEFERRED");
  deferred->node_kind = HN_USER_MACRO;
  // Each hook runs once: the answers are kept.
  EXPECT_EQ (f.expand ("LAZY LAZY DEFERRED DEFERRED"),
             "done done [ x ] [ x ]");
  EXPECT_EQ (calls, (std::vector<std::string> { "lazy 6",
                                                "deferred DEFERRED" }));

  // Printing asks for a deferred body too; none leaves the name void.
  late_macro = nullptr;
  cpp_hashnode *none = node_of (f.reader, "NONE");
  none->node_kind = HN_USER_MACRO;
  // Here the request comes from printing and not from expansion. The null answer passes through as
  // a null text, so a caller must be ready for one.
  EXPECT_EQ (cpp_macro_definition (f.reader, none), nullptr);
  EXPECT_EQ (none->node_kind, HN_VOID);
  hook_calls = nullptr;
}

// A death test runs its statement in a separate process and matches what that process prints on
// its error stream. The fixtures are therefore built inside the blocks, and the test goes on after
// each stop.
TEST (DefinitionsTest, LateDefinitionsWithoutHooks)
{
  // A client that makes such macros must install the hooks: without them
  // the reader stops with an internal error instead of calling null.
  EXPECT_DEATH (
    {
      stream_fixture f;
      f.expand ("#define LAZY 1\n");
      define_macro_lazily (f.reader, node_of (f.reader, "LAZY"), 0);
      f.expand ("LAZY");
    },
    "internal compiler error");
  // The second block covers the other hook: the name is marked as a macro without a body, and
  // expanding it needs the client's answer.
  EXPECT_DEATH (
    {
      stream_fixture f;
      node_of (f.reader, "DEFERRED")->node_kind = HN_USER_MACRO;
      f.expand ("DEFERRED");
    },
    "internal compiler error");
}

} // namespace
