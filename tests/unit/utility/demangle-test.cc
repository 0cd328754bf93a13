// The demangler through its entry points: exact texts for names, types,
// templates and expressions under each option, the limits, the sink's
// chunks, the builders and queries, and names that must fail cleanly
// (truncated, malformed, overflowing, hostile and deeply nested ones).

#include "utility/demangle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The text cplus_demangle_v3 gives, or "<null>".
std::string
demangled (const std::string &mangled, int options)
{
  // The text comes from malloc and belongs to the caller, so it is copied into a std::string and
  // freed here; tests that go through this helper have nothing to release.
  char *text = cplus_demangle_v3 (mangled.c_str (), options);
  // A failed demangling returns null, which std::string can't be built from. The marker text lets
  // a failure be compared like any other result and shows up readably in a failure message.
  if (!text)
    return "<null>";
  std::string s = text;
  free (text);
  return s;
}

// One case of a table: a mangled name, the option word to demangle it under, and the exact text
// that must come out. The same name often stands in several rows with different options.
struct row
{
  const char *mangled;
  int options;
  const char *expected;   // null: not demangled
};

// Runs each row through demangled () and compares whole strings. A mismatch is reported with
// EXPECT, so the later rows still run.
void
check_rows (const row *rows, size_t n)
{
  for (size_t i = 0; i < n; ++i)
    {
      // The two traces put the name and the option word into a failure message. Without them a
      // failure would point at this shared loop and not say which row it came from.
      SCOPED_TRACE (rows[i].mangled);
      SCOPED_TRACE (rows[i].options);
      // A null expectation becomes the same "<null>" marker that demangled () gives for a failure,
      // so one string comparison covers both kinds of row.
      EXPECT_EQ (demangled (rows[i].mangled, rows[i].options),
                 rows[i].expected ? rows[i].expected : "<null>");
    }
}

// Takes the row count from the array's type, so a new row needs no count changed. ROWS must name a
// real array: with a pointer the division would give a wrong count.
#define CHECK_ROWS(rows) check_rows (rows, sizeof rows / sizeof rows[0])

// Prints the parameter list. It also makes the parser insist on reading the whole string: "_Z1fvX"
// fails under it but gives "f" under 0.
const int P = DMO_PARAMS;
// With the return type placed after the parameters, "_Z1fIiET_T_" prints as "f<int>(int)int"
// instead of "int f<int>(int)".
const int JAVA_STYLE = DMO_PARAMS | DMO_JAVA | DMO_RET_POSTFIX;

TEST (demangle, options)
{
  // The return type is encoded, and so printed, for the template f<int> but not for the plain
  // function f(int). That is why the postfix option leaves "_Z1fi" as "f(int)" while it moves the
  // int of "_Z1fIiET_T_" to the end. For "_ZNSs4sizeEv" the word 0x400B gives the same text as P |
  // DMO_VERBOSE.
  static const row rows[] = {
    { "_Z1fv", 0, "f" },
    { "_Z1fv", P, "f()" },
    { "_Z1fvX", P, nullptr },
    { "_Z1fvX", 0, "f" },
    { "i", 0, nullptr },
    { "i", DMO_TYPES, "int" },
    { "PKc", DMO_TYPES, "char const*" },
    // 0x2 and 0x4000 change nothing.
    { "_Z1fi", P | 0x2 | 0x4000, "f(int)" },
    { "_ZNSs4sizeEv", P, "std::string::size()" },
    { "_ZNSs4sizeEv", P | DMO_VERBOSE,
      "std::basic_string<char, std::char_traits<char>, "
      "std::allocator<char> >::size()" },
    { "_ZNSs4sizeEv", 0x400B,
      "std::basic_string<char, std::char_traits<char>, "
      "std::allocator<char> >::size()" },
    { "_ZN6toplev4mainEiPPc", 0x400B, "toplev::main(int, char**)" },
    { "_Z1fIiET_T_", P, "int f<int>(int)" },
    { "_Z1fIiET_T_", P | DMO_RET_POSTFIX, "f<int>(int)int" },
    { "_Z1fIiET_T_", P | DMO_RET_DROP, "f<int>(int)" },
    { "_Z1fi", P | DMO_RET_POSTFIX, "f(int)" },
    // Without the parameters option only the name prints, function
    // qualifiers too go.
    { "_ZNK1A1fEv", 0, "A::f" },
    { "_ZNK1A1fEv", P, "A::f() const" },
    { "_ZZ1fvE1x", 0, "f()::x" },
    { "_Z1fv.cold", 0, "f" },
    // Java style: '.', no '*', Java type names, JArray, "__U" escapes, a
    // '$' after an identifier.
    { "_ZN4java4lang6String6substrEii", JAVA_STYLE,
      "java.lang.String.substr(int, int)" },
    { "_Z1fP6JArrayIwE", JAVA_STYLE, "f(char[])" },
    { "_Z1fbxw", JAVA_STYLE, "f(boolean, long, char)" },
    { "_ZN8a__U41_b1fEv", JAVA_STYLE, "aAb.f()" },
    { "_ZN3Foo$3barEv", JAVA_STYLE, "Foo.bar()" },
    { "_Z1fIiET_T_", JAVA_STYLE, "f<int>(int)int" },
  };
  CHECK_ROWS (rows);

  // This entry point takes no option word. Its result is owned by the caller like that of
  // cplus_demangle_v3, hence the free below.
  char *java = cplus_demangle_java_style ("_ZN4java4lang6Object4waitEx");
  ASSERT_NE (java, nullptr);
  EXPECT_STREQ (java, "java.lang.Object.wait(long)");
  free (java);
}

TEST (demangle, names_and_special_names)
{
  // Several discriminators count from an omitted first number. A closure ending in "E_" is #1 and
  // one in "E0_" is #2; "Ut_" is unnamed type #1 and "Ut1_" is #3, so a written n means n + 2.
  // Reference temporaries differ: no number is #0 and "3" is #3. In a java resource the length
  // includes the leading underscore: 8 covers "_a$Sb$_c", where "$S" gives '/' and "$_" gives '.',
  // while 7 stops before the c and gives "a/b.".
  static const row rows[] = {
    { "_ZN1A1fEv", P, "A::f()" },
    { "_ZN1AC1Ev", P, "A::A()" },
    { "_ZN1AD0Ev", P, "A::~A()" },
    { "_ZN1AC1ERKS_", P, "A::A(A const&)" },
    { "_ZNR1A1fEv", P, "A::f() &" },
    { "_ZNO1A1fEv", P, "A::f() &&" },
    { "_ZNH1A1fES_", P, "A::f(this A)" },
    { "_ZN1AB5cxx11C1Ev", P, "A[abi:cxx11]::A()" },
    { "_Z1fB3tagv", P, "f[abi:tag]()" },
    { "_ZN1AF1fEv", P, "A::f[friend]()" },
    { "_ZN12_GLOBAL__N_11fEv", P, "(anonymous namespace)::f()" },
    { "_ZN9_GLOBAL_N1fEv", P, "_GLOBAL_N::f()" },
    { "_ZL1fv", P, "f()" },
    // Substitutions and abbreviations.
    { "_Z1f1AS_", P, "f(A, A)" },
    { "_ZStplRKSsS0_", P,
      "std::operator+(std::string const&, std::string const&)" },
    { "_ZNSsC1Ev", P,
      "std::basic_string<char, std::char_traits<char>, "
      "std::allocator<char> >::basic_string()" },
    { "_ZNSaIcED1Ev", P, "std::allocator<char>::~allocator()" },
    { "_Z1fSiSoSdSaSb", P,
      "f(std::istream, std::ostream, std::iostream, std::allocator, "
      "std::basic_string)" },
    { "_ZSt1fv", P, "std::f()" },
    { "_Z1fSaIcES_", P, "f(std::allocator<char>, std::allocator<char>)" },
    // Special names.
    { "_ZTV1A", 0, "vtable for A" },
    { "_ZTT1A", 0, "VTT for A" },
    { "_ZTI1A", 0, "typeinfo for A" },
    { "_ZTS1A", 0, "typeinfo name for A" },
    { "_ZTF1A", 0, "typeinfo fn for A" },
    { "_ZTJ1A", 0, "java Class for A" },
    { "_ZTC1B0_1A", 0, "construction vtable for A-in-B" },
    { "_ZThn8_N1A1fEv", P, "non-virtual thunk to A::f()" },
    { "_ZTv0_n24_N1A1fEv", P, "virtual thunk to A::f()" },
    { "_ZTch0_h8_N1A1fEv", P, "covariant return thunk to A::f()" },
    { "_ZGVZ1fvE1x", P, "guard variable for f()::x" },
    { "_ZTH1x", P, "TLS init function for x" },
    { "_ZTW1x", P, "TLS wrapper function for x" },
    { "_ZGR1x", 0, "reference temporary #0 for x" },
    { "_ZGR1x3", 0, "reference temporary #3 for x" },
    { "_ZGR1x_", P, nullptr },
    { "_ZGA1fv", P, "hidden alias for f()" },
    { "_ZGTt1fv", P, "transaction clone for f()" },
    { "_ZGTn1fv", P, "non-transaction clone for f()" },
    { "_ZTAXtl1AEE", P, "template parameter object for A{}" },
    { "_ZGr4_a_b", 0, "java resource a_b" },
    { "_ZGr8_a$Sb$_c", 0, "java resource a/b.c" },
    { "_ZGr7_a$Sb$_c", 0, "java resource a/b." },
    { "_GLOBAL__I_main", 0, "global constructors keyed to main" },
    { "_GLOBAL__D__Z1fv", P, "global destructors keyed to f()" },
    { "_GLOBAL_$I__Z1fv", P, "global constructors keyed to f()" },
    { "_GLOBAL_.I.main", P, nullptr },
    // Clone suffixes.
    { "_Z1fv.cold", P, "f() [clone .cold]" },
    { "_Z1fv.constprop.0", P, "f() [clone .constprop.0]" },
    { "_Z1fv.isra.0.cold", P, "f() [clone .isra.0] [clone .cold]" },
    { "_Z1fv._omp_fn.1", P, "f() [clone ._omp_fn.1]" },
    { "_Z1fv.Cold", P, nullptr },
    // Local names.
    { "_ZZ1fvE1x", P, "f()::x" },
    { "_ZZ1fvE1x_0", P, "f()::x" },
    { "_ZZ1fvE1x__12_", P, "f()::x" },
    { "_ZZ1fvEs", P, "f()::string literal" },
    { "_ZZ1fvEd_1x", P, "f()::{default arg#1}::x" },
    { "_ZZN1A1fEvE1x", P, "A::f()::x" },
    { "_ZZ1fIiEvvE1x", P, "f<int>()::x" },
    // A local function template and a generic lambda's call operator take
    // their template arguments from the entity under the local name.
    { "_ZZ1fvEN1A1gIiEET_v", P, "int f()::A::g<int>()" },
    { "_ZZ1fvENKUlT_E_clIiEEDaS_", P,
      "auto f()::{lambda(auto:1)#1}::operator()<int>(int) const" },
    // Modules.
    { "_ZW3foo1fv", P, "f@foo()" },
    { "_ZW3fooW3bar1fv", P, "f@foo.bar()" },
    { "_ZW3fooWP3bar1fv", P, "f@foo:bar()" },
    { "_ZGIW3foo", 0, "initializer for module foo" },
    // Structured bindings, unnamed types, closures.
    { "_ZDC1a1bE", 0, "[a, b]" },
    { "_ZZ1fvEUt_", 0, "f()::{unnamed type#1}" },
    { "_ZN1AUt1_E", 0, "A::{unnamed type#3}" },
    { "_ZZ1fvEUlvE_", 0, "f()::{lambda()#1}" },
    { "_ZZ1fvEUliE0_", 0, "f()::{lambda(int)#2}" },
    { "_ZZ1fvEUlTyT_E_", 0, "f()::{lambda<typename $T0>($T0)#1}" },
    { "_ZZ1fvEUlTyTnT_T_T0_E_", 0,
      "f()::{lambda<typename $T0, $T0 $N1>($T0, $N1)#1}" },
    // Inside a closure packs print as patterns.
    { "_ZZ1fvEUlTpTyDpT_E_", 0,
      "f()::{lambda<typename... $T0>(($T0)...)#1}" },
    { "_ZZ1fvEUlTtTyET_E_", 0,
      "f()::{lambda<template<typename> class $TT0>($TT0)#1}" },
    { "_ZZ1fvENUliE_clEi", P, "f()::{lambda(int)#1}::operator()(int)" },
    // Constraints, conversions.
    { "_Z1fIiQLb1EEvv", P, "void f<int>() requires true" },
    { "_ZN1AcviEv", P, "A::operator int()" },
    { "_ZN1AcvT_IiEEv", P, "A::operator int<int>()" },
    { "_ZN1Ali1xEv", P, "A::operator\"\" x()" },
    { "_ZN1Av23fooEv", P, "A::operator foo()" },
  };
  // Clone suffixes show the whole-string rule again: ".cold" is accepted as a suffix, but ".Cold"
  // is not, so under P the text left over makes the name fail.
  CHECK_ROWS (rows);
}

// Puts each code in the place of a member name of A, so the operator's spelling is seen through
// the full parser and printer and not just read back from the table. The conversion operator "cv"
// needs a type after it and is covered among the names above.
TEST (demangle, the_operators)
{
  // Each code of the table as a member function name.
  static const struct
  {
    // The two-letter code as it stands in a mangled name, and the full text expected after "A::".
    // Several codes share a text, such as "ad" and "an" for "operator&", so the text alone doesn't
    // identify the operator.
    const char *code, *text;
  } ops[] = {
    { "aN", "operator&=" },       { "aS", "operator=" },
    { "aa", "operator&&" },       { "ad", "operator&" },
    { "an", "operator&" },        { "at", "operator alignof" },
    { "aw", "operator co_await" }, { "az", "operator alignof" },
    { "cc", "operator const_cast" }, { "cl", "operator()" },
    { "cm", "operator," },        { "co", "operator~" },
    { "dV", "operator/=" },       { "dX", "operator[...]=" },
    { "da", "operator delete[]" }, { "dc", "operator dynamic_cast" },
    { "de", "operator*" },        { "di", "operator=" },
    { "dl", "operator delete" },  { "ds", "operator.*" },
    { "dt", "operator." },        { "dv", "operator/" },
    { "dx", "operator]=" },       { "eO", "operator^=" },
    { "eo", "operator^" },        { "eq", "operator==" },
    { "fL", "operator..." },      { "fR", "operator..." },
    { "fl", "operator..." },      { "fr", "operator..." },
    { "ge", "operator>=" },       { "gs", "operator::" },
    { "gt", "operator>" },        { "ix", "operator[]" },
    { "lS", "operator<<=" },      { "le", "operator<=" },
    { "ls", "operator<<" },       { "lt", "operator<" },
    { "mI", "operator-=" },       { "mL", "operator*=" },
    { "mi", "operator-" },        { "ml", "operator*" },
    { "mm", "operator--" },       { "na", "operator new[]" },
    { "ne", "operator!=" },       { "ng", "operator-" },
    { "nt", "operator!" },        { "nw", "operator new" },
    { "nx", "operator noexcept" }, { "oR", "operator|=" },
    { "oo", "operator||" },       { "or", "operator|" },
    { "pL", "operator+=" },       { "pl", "operator+" },
    { "pm", "operator->*" },      { "pp", "operator++" },
    { "ps", "operator+" },        { "pt", "operator->" },
    { "qu", "operator?" },        { "rM", "operator%=" },
    { "rS", "operator>>=" },      { "rc", "operator reinterpret_cast" },
    { "rm", "operator%" },        { "rs", "operator>>" },
    { "sP", "operator sizeof..." }, { "sZ", "operator sizeof..." },
    { "sc", "operator static_cast" }, { "ss", "operator<=>" },
    { "st", "operator sizeof" },  { "sz", "operator sizeof" },
    { "tr", "operator throw" },   { "tw", "operator throw" },
  };
  // Catches an entry dropped from the list by mistake, which the loop below couldn't notice. "li"
  // is left out because a source name must follow it, so it doesn't fit the pattern the loop
  // builds.
  ASSERT_EQ (sizeof ops / sizeof ops[0], 72u);   // and li below
  for (const auto &op : ops)
    {
      SCOPED_TRACE (op.code);
      // For "aN" the name is "_ZN1AaNEv" and the expected text "A::operator&=()".
      EXPECT_EQ (demangled (std::string ("_ZN1A") + op.code + "Ev", P),
                 std::string ("A::") + op.text + "()");
    }
  // The 2 is the length of the suffix identifier "_x", so the underscore is part of the name and
  // must be printed.
  EXPECT_EQ (demangled ("_ZN1Ali2_xEv", P), "A::operator\"\" _x()");
  // The table has one entry past its counted ones whose null code marks the end. DM_OPERATOR_COUNT
  // is therefore a valid index, and code that walks the table may stop at either the count or the
  // null.
  EXPECT_EQ (cplus_demangle_operators[DM_OPERATOR_COUNT].code, nullptr);
  // A lowercase pair that the table doesn't hold has to fail the name and not print as some
  // neighbouring operator.
  EXPECT_EQ (demangled ("_ZN1AzzEv", P), "<null>");
  // "<<" directly before the parameter list gets no blank. Only a template argument list after an
  // operator that ends in '<' needs one, as the next case shows.
  EXPECT_EQ (demangled ("_ZN1AlsEv", P), "A::operator<<()");
  // A template named by operator< keeps its brackets apart.
  EXPECT_EQ (demangled ("_ZltIiEbv", P), "bool operator< <int>()");
}

// Covers how a declarator wraps around what it points to. A pointer to an array or a function
// needs parentheses, so "PA3_i" gives "int (*) [3]", while the nested arrays of "A2_A3_i" just
// line up as "int [2][3]".
TEST (demangle, types_and_declarators)
{
  // Lets a bare type stand where a "_Z" name is otherwise required; without it "i" isn't
  // demangled.
  const int T = DMO_TYPES;
  // Qualifiers print from the inside out, so the outermost V of "PVKrc" comes last in "char
  // restrict const volatile*". A lone v is an empty parameter list, but beside another parameter
  // it prints as void, as in "f(void, int)". "Fvv" fails because the E that closes a function type
  // is missing.
  static const row rows[] = {
    { "v", T, "void" },
    { "PFviE", T, "void (*)(int)" },
    { "RA3_i", T, "int (&) [3]" },
    { "A2_A3_i", T, "int [2][3]" },
    { "A10_i", T, "int [10]" },
    { "A_i", T, "int []" },
    { "PA3_i", T, "int (*) [3]" },
    { "KA3_i", T, "int const [3]" },
    { "PKA3_i", T, "int const (*) [3]" },
    { "M1AFivE", T, "int (A::*)()" },
    { "M1AKFivE", T, "int (A::*)() const" },
    { "M1Ai", T, "int A::*" },
    { "KFvvE", T, "void () const" },
    { "FvvRE", T, "void () &" },
    { "FvvOE", T, "void () &&" },
    { "PFPFivEvE", T, "int (*(*)())()" },
    { "RFvvE", T, "void (&)()" },
    { "U3fooi", T, "int foo" },
    { "Cd", T, "double _Complex" },
    { "Gd", T, "double _Imaginary" },
    { "Dv4_f", T, "float __vector(4)" },
    { "Dv_Li4E_f", T, "float __vector(4)" },
    { "DF16_", T, "_Float16" },
    { "DF32x", T, "_Float32x" },
    { "DF16b", T, "std::bfloat16_t" },
    { "DF32b", T, nullptr },
    { "Dn", T, "decltype(nullptr)" },
    { "Da", T, "auto" },
    { "Dc", T, "decltype(auto)" },
    { "Di", T, "char32_t" },
    { "u3foo", T, "foo" },
    { "PDoFvvE", T, "void (*)() noexcept" },
    { "PDOLb1EEFvvE", T, "void (*)() noexcept(true)" },
    { "PDwiEFvvE", T, "void (*)() throw(int)" },
    { "PDxFvvE", T, "void (*)() transaction_safe" },
    { "PVKrc", T, "char restrict const volatile*" },
    { "PFviEPKc", T, "void (*)(int)" },   // trailing text is kept unread
    { "PFviEPKc", T | P, nullptr },
    { "Fvv", T, nullptr },
    { "_Z1fPFvvEPFivE", P, "f(void (*)(), int (*)())" },
    { "_Z1fvi", P, "f(void, int)" },
    { "_Z1fz", P, "f(...)" },
  };
  CHECK_ROWS (rows);
}

// Template parameters print as the arguments they stand for, so these rows check the lookup, the
// expansion of packs and the separators between arguments together.
TEST (demangle, templates_packs_and_references)
{
  // In "_Z3maxIiERKT_S2_S2_" the candidates are S_ for max, S0_ for T_, S1_ for its const form and
  // S2_ for the reference to that, so both parameters print as "int const&". References collapse
  // only when they meet directly: a const between them leaves "int& const&". "T0_" asks for a
  // second argument, so with just one given the name fails.
  static const row rows[] = {
    { "_Z1fI1AI1BIiEEEvv", P, "void f<A<B<int> > >()" },
    { "_Z1fIiEvv", P, "void f<int>()" },
    { "_Z1fIJEEvDpT_", P, "void f<>()" },
    { "_Z1fIJiEEvDpT_", P, "void f<int>(int)" },
    { "_Z1fIJicEEvDpT_", P, "void f<int, char>(int, char)" },
    { "_Z1fIJicEEvDpRT_", P, "void f<int, char>(int&, char&)" },
    { "_ZN1AIJEE1fEv", P, "A<>::f()" },
    // An empty pack takes its separator back; the closing brackets then
    // touch.
    { "_Z1fI1AIiEJEEvv", P, "void f<A<int>>()" },
    // An empty pack in front leaves no separator either.
    { "_Z1fIJEiEvv", P, "void f<int>()" },
    { "_Z1fIiJEEvT_DpT0_", P, "void f<int>(int)" },
    { "_Z1fIJEiEvDpT_T0_", P, "void f<int>(int)" },
    // Reference collapsing.
    { "_Z1fIRiEvRT_", P, "void f<int&>(int&)" },
    { "_Z1fIOiEvRT_", P, "void f<int&&>(int&)" },
    { "_Z1fIOiEvOT_", P, "void f<int&&>(int&&)" },
    { "_Z1fIRiEvOT_", P, "void f<int&>(int&)" },
    { "_Z1fIRiEvRKT_", P, "void f<int&>(int& const&)" },
    { "_Z3maxIiERKT_S2_S2_", P, "int const& max<int>(int const&, int const&)" },
    // A template parameter in the template arguments of the function
    // itself has nothing to name.
    { "_Z1fIT_Evv", P, nullptr },
    { "_Z1fIiEvT0_", P, nullptr },
  };
  CHECK_ROWS (rows);
}

TEST (demangle, expressions_and_literals)
{
  // "fp_" is {parm#1} and "fp0_" is {parm#2}, so a written n means n + 2; 2147483646 would give
  // 2147483648, past the int range, and the name fails. A pack's size is folded to a number: three
  // ints under "sP" print as (3). A '>' inside template arguments is parenthesised, as in
  // "f<(a>b)>", since it would otherwise read as the closing bracket, while '<' needs no such
  // care. An underscore after "pp" or "mm" selects the prefix form.
  static const row rows[] = {
    { "_Z1fILi5EEvv", P, "void f<5>()" },
    { "_Z1fILj5EEvv", P, "void f<5u>()" },
    { "_Z1fILl5EEvv", P, "void f<5l>()" },
    { "_Z1fILm5EEvv", P, "void f<5ul>()" },
    { "_Z1fILxn3EEvv", P, "void f<-3ll>()" },
    { "_Z1fILy3EEvv", P, "void f<3ull>()" },
    { "_Z1fILb1EEvv", P, "void f<true>()" },
    { "_Z1fILb0EEvv", P, "void f<false>()" },
    { "_Z1fILb2EEvv", P, "void f<(bool)2>()" },
    { "_Z1fILc65EEvv", P, "void f<(char)65>()" },
    { "_Z1fILd400921fb54442d18EEvv", P,
      "void f<(double)[400921fb54442d18]>()" },
    { "_Z1fIL1En2EEvv", P, "void f<(E)-2>()" },
    { "_Z1fILDnEEvv", P, "void f<decltype(nullptr)>()" },
    { "_Z1fIL_Z1gvEEvv", P, "void f<g()>()" },
    { "_Z1fILinEEvv", P, nullptr },
    { "_Z1fILiEEvv", P, nullptr },
    { "_Z1fIXgt1a1bEEvv", P, "void f<(a>b)>()" },
    { "_Z1fIXlt1a1bEEvv", P, "void f<a<b>()" },
    { "_Z1fIXsci1xEEvv", P, "void f<static_cast<int>(x)>()" },
    { "_Z1fIJiiiEEvDTsPDpT_EE", P, "void f<int, int, int>(decltype (3))" },
    { "_Z1fIJiiEEvDTsZT_E", P, "void f<int, int>(decltype (2))" },
    { "_Z1fIiEvDTpp1xE", P, "void f<int>(decltype (x++))" },
    { "_Z1fIiEvDTpp_1xE", P, "void f<int>(decltype (++x))" },
    { "_Z1fIiEvDTmm_1xE", P, "void f<int>(decltype (--x))" },
    { "_Z1fIiEvDTcl1f1a1bEE", P, "void f<int>(decltype (f(a, b)))" },
    { "_Z1fIiEvDTcl1gIiEEE", P, "void f<int>(decltype ((g<int>)()))" },
    { "_Z1fIiEvDTix1a1bE", P, "void f<int>(decltype (a[b]))" },
    { "_Z1fIiEvDTqu1a1b1cE", P, "void f<int>(decltype (a?b : c))" },
    { "_Z1fIJiEEvDTflplfp_E", P, "void f<int>(decltype ((...+{parm#1})))" },
    { "_Z1fIiEvDTfrplfp_E", P, "void f<int>(decltype (({parm#1}+...)))" },
    { "_Z1fIiEvDTfLplfp_fp0_E", P,
      "void f<int>(decltype (({parm#1}+...+{parm#2})))" },
    { "_Z1fIiEvDTdi1aLi1EE", P, "void f<int>(decltype (.a=(1)))" },
    { "_Z1fIiEvDTdXLi0ELi3E1xE", P, "void f<int>(decltype ([0 ... 3]=x))" },
    { "_Z1fIiEvDTdi1adxLi0E1xE", P, "void f<int>(decltype (.a[0]=x))" },
    { "_Z1fIiEvDTnw_iEE", P, "void f<int>(decltype (new int))" },
    { "_Z1fIiEvDTnwfp__iEE", P,
      "void f<int>(decltype (new ({parm#1}) int))" },
    { "_Z1fIiEvDTnw_ipiLi1EEE", P, "void f<int>(decltype (new int(1)))" },
    { "_Z1fIiEvDTna_iilLi1EEE", P, "void f<int>(decltype (new int{1}))" },
    { "_Z1fIiEvDTgsnw_iEE", P, "void f<int>(decltype (::new int))" },
    { "_Z1fIiEvDTadsr1A1fE", P, "void f<int>(decltype (&A::f))" },
    { "_Z1fIiEvDTsr1A1xE", P, "void f<int>(decltype (A::x))" },
    { "_Z1fIiEvDTsrN1A1BE1xE", P, "void f<int>(decltype (A::B::x))" },
    { "_Z1fIiEvDTstiE", P, "void f<int>(decltype (sizeof (int)))" },
    { "_Z1fIiEvDTszfp_E", P, "void f<int>(decltype (sizeof {parm#1}))" },
    // alignof takes a type as sizeof does, and the type is a substitution
    // candidate (S0_ is int, S1_ the decltype); az takes an expression.
    { "_Z3dt2IiEDTatT_ES0_", P, "decltype (alignof (int)) dt2<int>(int)" },
    { "_Z3dt2IiEDTatT_ES1_", P,
      "decltype (alignof (int)) dt2<int>(decltype (alignof (int)))" },
    { "_Z1hIiEDTplatT_stS0_ES0_", P,
      "decltype ((alignof (int))+(sizeof (int))) h<int>(int)" },
    { "_Z1gIiEvT_DTplatS0_stS0_ES1_", P,
      "void g<int>(int, decltype ((alignof (int))+(sizeof (int))), "
      "decltype ((alignof (int))+(sizeof (int))))" },
    { "_Z1fIiEvDTat1AE", P, "void f<int>(decltype (alignof (A)))" },
    { "_Z1fIiEvDTazfp_E", P, "void f<int>(decltype (alignof {parm#1}))" },
    // A type with a declarator inside an expression prints whole in its
    // place: the function's name and parameters, or a pointer to the
    // decltype, stay outside it.
    { "_Z3dt4IdEDTplstA10_T_fp_ES0_", P,
      "decltype ((sizeof (double [10]))+{parm#1}) dt4<double>(double)" },
    { "_Z3dt6IiEDTplstPFT_iEfp_ES0_", P,
      "decltype ((sizeof (int (*)(int)))+{parm#1}) dt6<int>(int)" },
    { "_Z3dt8IcEDTcvPA2_T_LDnEES0_", P,
      "decltype ((char (*) [2])(decltype(nullptr))) dt8<char>(char)" },
    { "_Z3dt9IiEvT_PDTstA4_S0_E", P,
      "void dt9<int>(int, decltype (sizeof (int [4]))*)" },
    { "_Z1fIiEvPA_DTstA3_iE", P,
      "void f<int>(decltype (sizeof (int [3])) (*) [])" },
    { "_Z2b1IiEvT_PKDTstPFS0_vEE", P,
      "void b1<int>(int, decltype (sizeof (int (*)())) const*)" },
    { "_Z2c7IiEvT_RFDTstPA2_S0_EiE", P,
      "void c7<int>(int, decltype (sizeof (int (*) [2])) (&)(int))" },
    { "_Z1fIiEvDTnxfp_E", P, "void f<int>(decltype (noexcept({parm#1})))" },
    { "_Z1fIiEvDTcvi1xE", P, "void f<int>(decltype ((int)x))" },
    { "_Z1fIiEvDTcvi_1x1yEE", P, "void f<int>(decltype ((int)(x, y)))" },
    { "_Z1fIiEvDTil1a1bEE", P, "void f<int>(decltype ({a, b}))" },
    { "_Z1fIiEvDTtl1AEE", P, "void f<int>(decltype (A{}))" },
    { "_Z1fIiEvDTu3fooiEE", P, "void f<int>(decltype (foo(int)))" },
    { "_Z1fIiEvDTdtfp_1xE", P, "void f<int>(decltype ({parm#1}.x))" },
    { "_Z1fIiEvDTptfp_1xIiEE", P,
      "void f<int>(decltype ({parm#1}->(x<int>)))" },
    { "_Z1fIiEvDTfpTE", P, "void f<int>(decltype (this))" },
    { "_Z1fIiEvDTtrE", P, "void f<int>(decltype (throw))" },
    { "_Z1fIiEvDTtwLi1EE", P, "void f<int>(decltype (throw (1)))" },
    { "_Z1fIiEvDTaw1xE", P, "void f<int>(decltype (co_await x))" },
    { "_Z1fIiEvDTv01xE", P, "void f<int>(decltype (operator x))" },
    { "_Z1fIiEvDTfp2147483646_E", P, nullptr },
    { "_Z1fIiEvDTzz1xE", P, nullptr },
    { "_Z1fIiEvDTcv1xE", P, nullptr },
  };
  CHECK_ROWS (rows);
}

TEST (demangle, length_limit)
{
  // "_Z", the length and the identifier: 1024 and 1025 characters.
  std::string id1018 (1018, 'a'), id1019 (1019, 'a');
  // Two characters for "_Z", four for the digits and 1018 for the identifier make 1024, the
  // longest name accepted by default.
  std::string at_limit = "_Z1018" + id1018;
  std::string over = "_Z1019" + id1019;
  // The sizes are asserted first, because the checks below say something about the limit only if
  // the two names sit exactly on either side of it.
  ASSERT_EQ (at_limit.size (), 1024u);
  ASSERT_EQ (over.size (), 1025u);
  EXPECT_EQ (demangled (at_limit, 0), id1018);
  EXPECT_EQ (demangled (over, 0), "<null>");
  // The same name as in the line above, so the length alone made that one fail.
  EXPECT_EQ (demangled (over, DMO_NO_LIMITS), id1019);
}

// F...F vv E vE...vE: N function types, each returning the next.
std::string
nested_function_types (int n)
{
  // For n = 3 this gives "FFFvvEvEvE": two outer F, the innermost "FvvE", then a "vE" for each
  // outer type that closes it after its return type.
  return std::string (n - 1, 'F') + "FvvE" + [&] {
    std::string tail;
    // Starts at 1 because the innermost type already carries its own closing E, which leaves n - 1
    // types to close.
    for (int i = 1; i < n; ++i)
      tail += "vE";
    return tail;
  }();
}

// 2049 levels are accepted and 2050 are not. The constructor query serves as the probe: it gives 1
// for C1 when the name parses and 0 when the parse fails. These names are over 6,000 characters
// long, so a length limit in the query would have failed both of them.
TEST (demangle, function_type_nesting_limit)
{
  // The queries apply no length limit, only the nesting one.
  EXPECT_EQ (cplus_demangle_ctor_kind (
               ("_ZN1AI" + nested_function_types (2049) + "EC1Ev").c_str ()),
             1);
  EXPECT_EQ (cplus_demangle_ctor_kind (
               ("_ZN1AI" + nested_function_types (2050) + "EC1Ev").c_str ()),
             0);

  // With the limits lifted the 2050 levels parse.
  std::string types = nested_function_types (2050);
  for (int options : { 0, (int) DMO_NO_LIMITS })
    {
      SCOPED_TRACE (options);
      // The parser is driven directly here, so the test has to supply the memory.
      // cplus_demangle_init_info works out the capacities from the length, then arrays of at least
      // that size are attached before anything is parsed.
      demangle_parse_state s;
      cplus_demangle_init_info (types.c_str (), options, types.size (), &s);
      // Both vectors live in the loop body, so each option word starts with fresh nodes, and the
      // storage lasts until the tree has been inspected.
      std::vector<demangle_node> nodes (s.nodes_capacity);
      std::vector<demangle_node *> subs (s.subs_capacity);
      s.nodes = nodes.data ();
      s.subs = subs.data ();
      s.unresolved_name_mode = 1;
      demangle_node *t = cplus_demangle_type (&s);
      // Only the option word differs between the two rounds, so a null under 0 and a tree under
      // DMO_NO_LIMITS show that the nesting limit alone stops the parse.
      EXPECT_EQ (t != nullptr, options == DMO_NO_LIMITS);
      // EXPECT doesn't leave the test, so the pointer needs its own check before the kind is read.
      if (t)
        EXPECT_EQ (t->kind, DN_FUNCTION_TYPE);
    }
}

// What a sink saw during one print: the pieces in order of arrival, and whether each of them was
// followed by a NUL. Each print below gets a fresh one, since collect only adds to it.
struct chunks
{
  std::vector<std::string> texts;
  // Starts true and is and-ed with each piece in collect, so one unterminated piece turns it false
  // for good.
  bool terminated = true;
};

// The sink callback; ARG is the chunks object that was handed to the print call.
void
collect (const char *text, size_t len, void *arg)
{
  chunks *c = static_cast<chunks *> (arg);
  // Copies by length, so the stored text is independent of the printer's buffer and would keep a
  // NUL byte inside a piece.
  c->texts.emplace_back (text, len);
  // Reads one character past the given length on purpose: the sink is promised a terminator there
  // that LEN doesn't count.
  c->terminated = c->terminated && text[len] == 0;
}

TEST (demangle, sink_chunks)
{
  // 300 characters are more than one piece can hold: 255 go out in the first call and the
  // remaining 45 in the last.
  std::string name (300, 'x');
  chunks c;
  EXPECT_EQ (cplus_demangle_v3_to_callback (("_Z300" + name).c_str (), 0,
                                            collect, &c),
             1);
  // Fatal on a wrong count, because the next lines index both pieces.
  ASSERT_EQ (c.texts.size (), 2u);
  EXPECT_EQ (c.texts[0].size (), 255u);
  EXPECT_EQ (c.texts[1].size (), 45u);
  EXPECT_EQ (c.texts[0] + c.texts[1], name);
  EXPECT_TRUE (c.terminated);

  // A tree that prints nothing still ends in one call, of length 0.
  demangle_node empty_pack = {};
  // An argument list with no elements prints no text at all, which gives a print that succeeds
  // with nothing to deliver.
  empty_pack.kind = DN_TEMPLATE_ARG_LIST;
  chunks e;
  EXPECT_EQ (cplus_demangle_print_callback (0, &empty_pack, collect, &e), 1);
  ASSERT_EQ (e.texts.size (), 1u);
  EXPECT_EQ (e.texts[0], "");

  // A failed print keeps its one final call; a failed parse makes none.
  demangle_node reserved = {};
  // A node kind that can't be printed, used here to make the printer fail without involving the
  // parser.
  reserved.kind = DN_RESERVED;
  chunks f;
  EXPECT_EQ (cplus_demangle_print_callback (0, &reserved, collect, &f), 0);
  EXPECT_EQ (f.texts.size (), 1u);
  chunks g;
  // "_Z1" promises a one-character identifier and then ends, so the failure comes before there is
  // a tree to print.
  EXPECT_EQ (cplus_demangle_v3_to_callback ("_Z1", P, collect, &g), 0);
  EXPECT_TRUE (g.texts.empty ());

  // A separator taken back across a flush is never split from it.
  std::string list = "_Z1f" + std::string (130, 'i');
  chunks h;
  ASSERT_EQ (cplus_demangle_v3_to_callback (list.c_str (), P, collect, &h), 1);
  std::string joined;
  for (const std::string &t : h.texts)
    {
      // An upper bound and not an exact size, since a piece may go out shorter to keep a separator
      // whole.
      EXPECT_LE (t.size (), 255u);
      joined += t;
    }
  // The joined pieces must equal the text from the allocating entry point, so no separator was
  // lost or doubled at a boundary.
  EXPECT_EQ (joined, demangled (list, P));
}

// The fill functions build nodes in the caller's storage and return 1, or 0 for arguments they
// refuse. The nodes made here are then printed without any parsing, to check the allocating
// printer's text and buffer sizes.
TEST (demangle, builders_and_print_alloc)
{
  demangle_node name, ctor, dtor, op;
  // Null node, null text, zero length and negative length are refused one at a time, the other
  // arguments being good.
  EXPECT_EQ (cplus_demangle_fill_name (nullptr, "A", 1), 0);
  EXPECT_EQ (cplus_demangle_fill_name (&name, nullptr, 1), 0);
  EXPECT_EQ (cplus_demangle_fill_name (&name, "A", 0), 0);
  EXPECT_EQ (cplus_demangle_fill_name (&name, "A", -1), 0);
  // The length counts, not the NUL: only the "A" of "Abc" belongs to the name, which the printed
  // "~A" below confirms.
  ASSERT_EQ (cplus_demangle_fill_name (&name, "Abc", 1), 1);
  EXPECT_EQ (cplus_demangle_fill_ctor (&ctor, 0, &name), 0);
  // The kinds run from 1 to 5: 0 and 6 on either side are refused, and 5 is accepted two lines
  // down.
  EXPECT_EQ (cplus_demangle_fill_ctor (&ctor, 6, &name), 0);
  EXPECT_EQ (cplus_demangle_fill_ctor (&ctor, 1, nullptr), 0);
  EXPECT_EQ (cplus_demangle_fill_ctor (&ctor, 5, &name), 1);
  EXPECT_EQ (cplus_demangle_fill_dtor (&dtor, 2, &name), 1);
  // An extended operator carries an operand count, which may not be negative, and a name, which
  // may not be null.
  EXPECT_EQ (cplus_demangle_fill_extended_operator (&op, -1, &name), 0);
  EXPECT_EQ (cplus_demangle_fill_extended_operator (&op, 1, nullptr), 0);
  EXPECT_EQ (cplus_demangle_fill_extended_operator (&op, 2, &name), 1);

  // Starts with a value that no print here produces, so a call that left the size unset would
  // show.
  size_t size = 99;
  char *text = cplus_demangle_print_alloc (0, &dtor, 0, &size);
  ASSERT_NE (text, nullptr);
  EXPECT_STREQ (text, "~A");
  EXPECT_EQ (size, 4u);   // 2 doubled to hold "~A" and its NUL
  free (text);
  text = cplus_demangle_print_alloc (0, &op, 10, &size);
  ASSERT_NE (text, nullptr);
  EXPECT_STREQ (text, "operator A");
  // The 10 characters and the NUL need 11 bytes. Doubling from 2 passes 4 and 8 and stops at 16,
  // so the estimate of 10 doesn't become the size itself.
  EXPECT_EQ (size, 16u);
  free (text);
  demangle_node reserved = {};
  reserved.kind = DN_RESERVED;
  // A failed print returns null and also resets the size, which still held 16 from the call
  // before.
  EXPECT_EQ (cplus_demangle_print_alloc (0, &reserved, 0, &size), nullptr);
  EXPECT_EQ (size, 0u);
}

// Both queries run on each name, so a constructor must also be denied as a destructor and the
// other way round.
TEST (demangle, queries)
{
  static const struct
  {
    const char *mangled;
    // The expected kinds, 0 meaning neither or not parsed. Constructor kinds equal the digit after
    // C, and "CI2" counts as 2. Destructor kinds are shifted by one for D0 to D2, giving 1 to 3,
    // while D5 gives 5. Text after a complete name doesn't matter here, as "_ZN1AC1Ev_trailing"
    // shows.
    int ctor, dtor;
  } rows[] = {
    { "_ZN1AC1Ev", 1, 0 },       { "_ZN1AC2Ev", 2, 0 },
    { "_ZN1AC3Ev", 3, 0 },       { "_ZN1ACI21BEi", 2, 0 },
    { "_ZN1AD0Ev", 0, 1 },       { "_ZN1AD1Ev", 0, 2 },
    { "_ZN1AD2Ev", 0, 3 },       { "_ZN1AD5Ev", 0, 5 },
    { "_ZN1AIiEC1Ev", 1, 0 },    { "_ZZ1fvEN1AD1Ev", 0, 2 },
    { "_ZNK1AD1Ev", 0, 2 },      { "_Z1fv", 0, 0 },
    { "_ZTV1A", 0, 0 },          { "_ZN1AC1Ev_trailing", 1, 0 },
    { "", 0, 0 },                { "_ZN1AC", 0, 0 },
  };
  for (const auto &r : rows)
    {
      SCOPED_TRACE (r.mangled);
      EXPECT_EQ (cplus_demangle_ctor_kind (r.mangled), r.ctor);
      EXPECT_EQ (cplus_demangle_dtor_kind (r.mangled), r.dtor);
    }
}

TEST (demangle, malformed_names_fail)
{
  // Among these are lengths that run past the end ("_Z2f"), are zero, negative or too large for an
  // int, codes with a digit that isn't accepted ("D3", "C6"), references to candidates that don't
  // exist ("_Z1fS_"), and names that break off where a type, a number or a closing E has to
  // follow.
  static const char *const names[] = {
    "", "_", "_Z", "_Z1", "_Z2f", "_Z0f", "_Zn1f", "_Z2147483648f",
    "_ZN1AD3Ev", "_ZN1AC6Ev", "_ZC1Ev", "_ZN1Av", "_ZZ1fvEUlE_",
    "_ZZ1fvE", "_Z1fSZ_", "_Z1fS_", "_Z1fSx", "_Z1fILi", "_ZTC1An1_1B",
    "_ZTh8_", "_ZThn8_", "_ZTv8_1fv", "_ZTx1fv", "_ZT", "_ZG", "_ZGx",
    "_ZGr1_", "_ZGr3_$x",
    "_ZGI", "_Z1fDv_", "_Z1fU", "_Z1fDF", "_Z1fIXE", "_Z1fT2147483647_",
    "_ZZ1fvEd2147483647_1x", "_Z1fUt_", "_GLOBAL__I_",
    // A pack searched for inside a closure that has no template head.
    "_ZZ1fvEUlDTsZT_EE_",
  };
  for (const char *name : names)
    {
      SCOPED_TRACE (name);
      EXPECT_EQ (demangled (name, P), "<null>");
    }
}

// Every prefix of every table name, under each option word: some parse,
// none may misbehave.
TEST (demangle, truncations_end_cleanly)
{
  // The list mixes constructs that read far ahead or keep state across pieces, such as packs,
  // folds, thunks, modules, clone suffixes and java resources, so that cutting them stops the
  // parser in many different places.
  static const char *const names[] = {
    "_ZN1AB5cxx11C1Ev",
    "_ZZ1fvENKUlT_E_clIiEEDaS_",
    "_Z1fIiEvDTnw_ipiLi1EEE",
    "_Z1fIJiEEvDTflplfp_E",
    "_ZTch0_h8_N1A1fEv",
    "_ZGr7_a$Sb$_c",
    "_Z1fIiQLb1EEvv",
    "_ZNSsC1Ev",
    "_ZW3fooWP3bar1fv",
    "_Z1fPFPFivEvE.isra.0.cold",
    "_Z1fIiEvDTdXLi0ELi3E1xE",
    "_GLOBAL__D__Z1fv",
  };
  for (const char *full : names)
    for (size_t n = 0; n <= strlen (full); ++n)
      {
        // A copy of its own, so the text really ends with a NUL after N characters. N runs from 0
        // to the full length, which includes the empty string and the whole name.
        std::string prefix (full, n);
        SCOPED_TRACE (prefix);
        // The results aren't compared, as some prefixes are valid names. A failed call gives null,
        // which free accepts, so one statement serves both outcomes.
        for (int options : { 0, P, 0x400B, (int) DMO_TYPES | P, JAVA_STYLE })
          free (cplus_demangle_v3 (prefix.c_str (), options));
        cplus_demangle_ctor_kind (prefix.c_str ());
      }
}

TEST (demangle, random_bytes_end_cleanly)
{
  // Mostly letters and digits that mean something in mangled names, so the random text gets past
  // the first few characters more often than plain noise would. The last two bytes lie outside
  // ASCII and are negative where char is signed.
  static const char alphabet[] = "_ZNSTIJEKVrRODFPAMLXsdfplmCGUB0123456789"
                                 "abcivxyhtjwnoe$.\x80\xff";
  // A fixed seed makes the sequence of names the same on each run, so a failure can be repeated.
  uint32_t state = 12345;
  auto next = [&] {
    // A linear congruential step; unsigned arithmetic wraps modulo 2^32 by definition. Only the
    // upper 16 bits are returned, because the low bits of such a generator repeat after very short
    // periods.
    state = state * 1103515245 + 12345;
    return state >> 16;
  };
  for (int i = 0; i < 20000; ++i)
    {
      // Odd rounds get the prefix and reach the name parser; even rounds start with whatever comes
      // first and mainly try the bare types and the rejection paths.
      std::string name = i % 2 ? "_Z" : "";
      // 1 to 40 random characters. With the prefix that makes at most 42, so the 1024-character
      // limit plays no part here.
      size_t len = 1 + next () % 40;
      // The index below leaves out the array's closing NUL, which would otherwise cut the name
      // short when it is passed as a C string.
      for (size_t k = 0; k < len; ++k)
        name += alphabet[next () % (sizeof alphabet - 1)];
      for (int options : { 0, P, 0x400B, (int) DMO_TYPES, JAVA_STYLE,
                           P | DMO_NO_LIMITS })
        free (cplus_demangle_v3 (name.c_str (), options));
      cplus_demangle_dtor_kind (name.c_str ());
    }
}

std::string
repeat (const std::string &s, int n)
{
  // Zero or a negative count gives an empty string.
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

// 100,000 levels of each kind of nesting, with the limits lifted and in the
// queries, which have no length limit: the parser's nesting bound holds on
// the default stack, and what parses nests past the printer's depth of
// 1024, so every name fails; none is a constructor or a destructor.
TEST (demangle, deep_nesting_fails_cleanly)
{
  const int n = 100000;
  // Where the repeated piece opens a list or a scope, its closing E is repeated as often, and the
  // enclosing name is closed separately: in the fourth entry N times E close the A lists and the E
  // of "Ev" closes f's own. It is the depth that has to fail these names, not a missing end.
  const std::string names[] = {
    repeat ("P", n) + "i",
    repeat ("K", n) + "i",
    nested_function_types (n),
    "_Z1fI" + repeat ("1AI", n) + "i" + repeat ("E", n) + "Ev",
    "_ZN" + repeat ("1a", n) + "E",
    "_Z" + repeat ("Z", n) + "1fv" + repeat ("E1x", n),
    "_Z1fIX" + repeat ("ng", n) + "Li1EEEvv",
    "_Z1fIX" + repeat ("cl", n) + "1g" + repeat ("E", n) + "EEvv",
    "_ZZ1fvEUl" + repeat ("Tp", n) + "TyvE_",
    "_ZZ1fvEUl" + repeat ("Tt", n) + "Ty" + repeat ("E", n) + "vE_",
    "_Z" + repeat ("Th0_", n) + "1fv",
    "_Z1fI" + repeat ("L_Z1fI", n) + "i" + repeat ("EE", n) + "Ev",
    "_Z1fI" + repeat ("I", n) + repeat ("E", n) + "Ev",
    "_Z1f" + repeat ("B1a", n) + "v",
    "_Z1f" + repeat ("i", n),
    "_Z1fIiEvDT" + repeat ("sp", n) + "fp_E",
    "_Z1f" + repeat ("A_", n) + "i",
    "_Z1f" + repeat ("M1A", n) + "i",
  };
  for (const std::string &name : names)
    {
      // Only the start of the name goes into the trace, as the whole would add 100,000 characters
      // or more to a failure message.
      SCOPED_TRACE (name.substr (0, 24));
      EXPECT_EQ (demangled (name, P | DMO_NO_LIMITS), "<null>");
      // The first three names have no "_Z" and can be read only as bare types, so it is this call
      // that takes them into the type parser.
      EXPECT_EQ (demangled (name, DMO_TYPES | P | DMO_NO_LIMITS), "<null>");
      EXPECT_EQ (cplus_demangle_ctor_kind (name.c_str ()), 0);
      EXPECT_EQ (cplus_demangle_dtor_kind (name.c_str ()), 0);
    }
}

// The candidate number I as a substitution: S_, S0_, S1_ ... SA_ ...
std::string
substitution (int i)
{
  // The first candidate has no digits; later ones are written as I - 1 in base 36. So 1 gives
  // "S0_", 11 gives "SA_" and 37 gives "S10_".
  if (i == 0)
    return "S_";
  std::string digits;
  for (int v = i - 1;; v /= 36)
    {
      // Remainders come out lowest digit first, so each goes to the front.
      digits.insert (digits.begin (),
                     "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[v % 36]);
      // Tested after the digit is stored, so that I = 1, whose value is 0, still gets its "0".
      if (v < 36)
        break;
    }
  return "S" + digits + "_";
}

// Counts the characters a print delivers, and ends the process (status 3)
// as soon as they pass the work bound, where an unbounded print would run
// on for days.
void
count_characters (const char *, size_t len, void *arg)
{
  // ARG is the running total, kept by the caller so that it adds up over the many calls of one
  // print.
  size_t *printed = static_cast<size_t *> (arg);
  *printed += len;
  // 1 << 18 is 262,144. The test runs the prints in a child process, so leaving from inside the
  // callback ends just that child; status 3 differs from the 0 and 1 the child gives when its
  // prints return.
  if (*printed > (1u << 18))
    _exit (3);
}

// Substitutions make the tree a graph: short names that would print or walk
// far more than their length fail within the work bound of 256 Ki steps,
// seen in the parse's step count and the characters printed.  A walk past
// the bound that prints nothing would end at the test's TIMEOUT.
TEST (demangle, graph_expanding_names_fail_within_the_work_bound)
{
  // X1 = A<int, int>, X(k+1) = A<Xk, Xk>, each a parameter: the text of the
  // last doubles with each.
  std::string doubling = "_Z1f1AIiiE";
  // S_ is A itself, so substitution (K) is the type finished just before. After 47 rounds the last
  // parameter stands for 2^48 ints, from a name of 502 characters.
  for (int k = 1; k < 48; ++k)
    doubling += "S_I" + substitution (k) + substitution (k) + "E";
  // One parameter nesting the whole chain inline, under sizeof... of a
  // pack: only the search for the pack walks the graph.
  std::string inline_chain = "S_IiiE";
  // The inner type is complete before the outer one refers to it, so candidates are numbered from
  // the inside out and K - 1 is the one just closed.
  for (int k = 2; k < 48; ++k)
    inline_chain = "S_I" + inline_chain + substitution (k - 1) + "E";
  std::string pack_search = "_Z1f1ADTsZst" + inline_chain + "E";
  // Each conversion operator's type is read twice, nested ones in turn.
  std::string backtracking = "_ZN1AcvT_I" + repeat ("T_I", 40) + "i"
                             + repeat ("E", 41) + "Ev";
  // The same number that count_characters stops at, here compared with the parser's own limit.
  const unsigned long bound = 1ul << 18;
  const struct
  {
    // A reference to one of the strings above, which live until the end of the test.
    const std::string &name;
    bool parses;   // else the parse runs out of steps
  } cases[] = { { doubling, true },
                { pack_search, true },
                { backtracking, false } };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name.substr (0, 40));
      // Keeps the names under the length limit, which would otherwise reject them before any work
      // was done.
      ASSERT_LT (c.name.size (), 1024u);
      demangle_parse_state s;
      // Sized by hand because the state isn't set up yet: two nodes and one substitution for each
      // character, the same proportions that cplus_demangle_init_info works out for a length of
      // 1000.
      std::vector<demangle_node> nodes (2 * c.name.size ());
      std::vector<demangle_node *> subs (c.name.size ());
      cplus_demangle_init_info (c.name.c_str (), P, c.name.size (), &s);
      s.nodes = nodes.data ();
      s.subs = subs.data ();
      s.unresolved_name_mode = 1;
      // P doesn't lift the limits, so the state must come back with a step limit. The checks on
      // s.steps below depend on its exact value.
      ASSERT_EQ (s.step_limit, bound);
      demangle_node *tree = cplus_demangle_mangled_name (&s, 1);
      EXPECT_EQ (tree != nullptr, c.parses);
      // Parsing the first two names takes fewer than 20 steps for each character, so about 10,000
      // at most for the doubling name. What makes them expensive is walking the finished tree,
      // which the child process below tries. The third name uses up its steps while parsing and
      // has no tree.
      if (c.parses)
        EXPECT_LT (s.steps, 20 * c.name.size ());
      else
        EXPECT_EQ (s.steps, bound);
      // Both prints fail (status 0) before their output passes the bound.
      ASSERT_EXIT (
          {
            size_t printed = 0;
            int ok = tree && cplus_demangle_print_callback (
                               P, tree, count_characters, &printed);
            printed = 0;
            ok |= cplus_demangle_v3_to_callback (c.name.c_str (), P,
                                                 count_characters, &printed);
            _exit (ok);
          },
          ::testing::ExitedWithCode (0), "");
      // The allocating entry point has to fail as well and not hand back the part it managed to
      // print.
      EXPECT_EQ (demangled (c.name, P), "<null>");
      // The answer isn't checked; the call only has to return.
      cplus_demangle_ctor_kind (c.name.c_str ());
    }
  // A few doublings print in full.
  EXPECT_EQ (demangled ("_Z1f1AIiiES_IS0_S0_E", P),
             "f(A<int, int>, A<A<int, int>, A<int, int> >)");
}

// Looks at arithmetic on numbers read from a name: the increments applied to parameter and
// substitution indices, and the doubling of a length into a node count.
TEST (demangle, numbers_do_not_wrap)
{
  // The largest number parses; one more overflows.
  demangle_parse_state s;
  // Shared by the three parses below. Each round sets the state up anew and attaches the same
  // arrays, which are far larger than these short texts need.
  std::vector<demangle_node> nodes (64);
  std::vector<demangle_node *> subs (32);
  for (const char *text : { "T2147483646_", "T2147483647_", "T2147483648_" })
    {
      SCOPED_TRACE (text);
      cplus_demangle_init_info (text, 0, strlen (text), &s);
      s.nodes = nodes.data ();
      s.subs = subs.data ();
      s.unresolved_name_mode = 1;
      demangle_node *t = cplus_demangle_type (&s);
      if (strcmp (text, "T2147483646_") == 0)
        {
          ASSERT_NE (t, nullptr);
          // The stored number is the written one plus 1, because "T_" without a number is the
          // first parameter. 2147483646 therefore lands exactly on the largest int. 2147483647 can
          // still be read but not incremented, and 2147483648 doesn't fit in the first place.
          EXPECT_EQ (t->u.number, 2147483647);
        }
      else
        EXPECT_EQ (t, nullptr);
    }

  // 2^32 - 1 in base 36 would wrap to entry 0 after the + 1.
  EXPECT_EQ (demangled ("_Z1f1AS1Z141Z3_", P), "<null>");
  // The valid counterpart: entry 0 is the A before it. A wrapped index would have given the line
  // above this same text instead of a failure.
  EXPECT_EQ (demangled ("_Z1f1AS_", P), "f(A, A)");

  // A length whose node count does not fit gets no room at all.
  cplus_demangle_init_info ("", 0, (size_t) INT32_MAX, &s);
  // Twice INT32_MAX doesn't fit in an int, so the capacity becomes 0 instead of a wrapped value.
  // Only the length matters here, as the empty text is never parsed.
  EXPECT_EQ (s.nodes_capacity, 0);
  cplus_demangle_init_info ("", 0, 1000, &s);
  // An ordinary length gives two nodes and one substitution for each character.
  EXPECT_EQ (s.nodes_capacity, 2000);
  EXPECT_EQ (s.subs_capacity, 1000);
}

TEST (demangle, java_escapes_stay_inside_their_name)
{
  // The digits of "__U4" end with the name; the "1_" after it belong to
  // the next name.
  EXPECT_EQ (demangled ("_ZN5x__U41_E", DMO_JAVA), "x__U4._");
  // With length 7 the closing underscore belongs to the name, and hexadecimal 41 becomes 'A'.
  EXPECT_EQ (demangled ("_ZN7x__U41_E", DMO_JAVA), "xA");
  // Hexadecimal 100 is 256, too large for a single byte, so the escape is left as text.
  EXPECT_EQ (demangled ("_ZN9x__U100_yE", DMO_JAVA), "x__U100_y");
}

} // namespace
