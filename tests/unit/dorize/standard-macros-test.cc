// The macros every run defines, by language and mode, and the built-ins
// registered with them.

#include "dorize/builtin-macros.h"
#include "preprocess-fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "NAME=BODY" for each of the standard macros defined, in a fixed order;
// "NAME=built-in" for a built-in.
std::string
standard_macros (cpp_reader *reader)
{
  // The order here fixes the order of the result, so the expected strings in the tests must list
  // their macros the same way. A new name belongs in the matching place in them too.
  static const char *const names[]
    = { "__STDC__",         "__STDC_VERSION__", "__cplusplus",
        "__ASSEMBLER__",    "__STDC_UTF_16__",  "__STDC_UTF_32__",
        "__STDC_HOSTED__",  "__OBJC__",         "_Pragma",
        "__has_attribute",  "__has_builtin",    "__has_include" };
  std::string out;
  for (const char *name : names)
    {
      // The lookup creates a node for a name not seen before, so a node's existence proves
      // nothing; the kind HN_VOID is what marks a name without a definition.
      cpp_hashnode *node = cpp_lookup (
        reader, reinterpret_cast<const unsigned char *> (name),
        static_cast<unsigned int> (strlen (name)));
      if (node->node_kind == HN_VOID)
        continue;
      out += out.empty () ? "" : " ";
      out += name;
      // A built-in has no stored body to print, so it is reported by kind and skips the printing
      // below.
      if (node->node_kind == HN_BUILTIN_MACRO)
        {
          out += "=built-in";
          continue;
        }
      // Printed back, so traditional (text) definitions read the same.
      std::string definition = reinterpret_cast<const char *> (
        cpp_macro_definition (reader, node));
      // The printed form is the name, a blank and the body, so "__STDC__ 1" becomes "__STDC__=1".
      // Without a blank the body is empty and the entry ends at the equals sign.
      size_t blank = definition.find (' ');
      out += "=";
      if (blank != std::string::npos)
        out += definition.substr (blank + 1);
    }
  return out;
}

// Ends the expected string in every row of the language test, which always asks for a hosted run.
// The leading blank lets it follow directly after the parts before it.
const char *const tail_c
  = " __STDC_HOSTED__=1 _Pragma=built-in __has_include=built-in";

} // namespace

TEST (StandardMacrosTest, EveryLanguage)
{
  struct row
  {
    c_lang lang;
    // Starts with its own blank, so an empty string for languages without a version macro leaves
    // no double blank.
    const char *version;  // after __STDC__=1
    // Not a matter of the year alone: C99 with extensions has the two UTF macros, strict C99 does
    // not, and C11 has them in both forms.
    bool utf;
  };
  const row rows[] = {
    { LANG_C89_EXT, "", false },
    { LANG_C99_EXT, " __STDC_VERSION__=199901L", true },
    { LANG_C11_EXT, " __STDC_VERSION__=201112L", true },
    { LANG_C17_EXT, " __STDC_VERSION__=201710L", true },
    { LANG_C23_EXT, " __STDC_VERSION__=202000L", true },
    { LANG_C89, "", false },
    { LANG_C94, " __STDC_VERSION__=199409L", false },
    { LANG_C99, " __STDC_VERSION__=199901L", false },
    { LANG_C11, " __STDC_VERSION__=201112L", true },
    { LANG_C17, " __STDC_VERSION__=201710L", true },
    { LANG_C23, " __STDC_VERSION__=202000L", true },
    { LANG_CXX98_EXT, " __cplusplus=199711L", false },
    { LANG_CXX98, " __cplusplus=199711L", false },
    { LANG_CXX11_EXT, " __cplusplus=201103L", true },
    { LANG_CXX11, " __cplusplus=201103L", true },
    { LANG_CXX14_EXT, " __cplusplus=201402L", true },
    { LANG_CXX14, " __cplusplus=201402L", true },
    { LANG_CXX17_EXT, " __cplusplus=201703L", true },
    { LANG_CXX17, " __cplusplus=201703L", true },
    { LANG_CXX20_EXT, " __cplusplus=202002L", true },
    { LANG_CXX20, " __cplusplus=202002L", true },
    { LANG_CXX23_EXT, " __cplusplus=202302L", true },
    { LANG_CXX23, " __cplusplus=202302L", true },
    { LANG_CXX26_EXT, " __cplusplus=202400L", true },
    { LANG_CXX26, " __cplusplus=202400L", true },
    { LANG_ASM, " __ASSEMBLER__=1", false },
  };
  // A language added to the enumeration stops the build here until it gets a row.
  static_assert (sizeof rows / sizeof rows[0] == LANG_COUNT, "every language");
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.lang);
      stream_fixture f (r.lang);
      cpp_define_standard_macros (f.reader, 1);
      // Joined in the order of the names array: the version or assembler macro comes before the
      // UTF pair, and the hosted macro follows it.
      std::string expected = std::string ("__STDC__=1") + r.version
                             + (r.utf ? " __STDC_UTF_16__=1 __STDC_UTF_32__=1"
                                      : "")
                             + tail_c;
      EXPECT_EQ (standard_macros (f.reader), expected);
      EXPECT_EQ (f.diagnostics (), "");
    }
}

TEST (StandardMacrosTest, Modes)
{
  struct row
  {
    const char *name;
    c_lang lang;
    // Null when the defaults will do. Otherwise it must run before the macros are defined, because
    // that call reads the options and hooks to decide what to define.
    void (*setup) (cpp_reader *);
    int hosted;
    const char *macros;
  };
  const row rows[] = {
    { "freestanding", LANG_C89, nullptr, 0,
      "__STDC__=1 __STDC_HOSTED__=0 _Pragma=built-in __has_include=built-in" },
    { "traditional", LANG_C89,
      [] (cpp_reader *r) { cpp_get_options (r)->traditional = 1; }, 1,
      "__STDC_HOSTED__=1 __has_include=built-in" },
    { "zero in system headers", LANG_C89_EXT,
      [] (cpp_reader *r) {
        // With extensions on, __STDC__ turns into a built-in, since its value now depends on the
        // header being read. The strict row below sets the same option and keeps the fixed 1.
        cpp_get_options (r)->stdc_zero_in_system_headers = 1;
      },
      1,
      "__STDC__=built-in __STDC_HOSTED__=1 _Pragma=built-in "
      "__has_include=built-in" },
    { "zero in system headers, strict", LANG_C89,
      [] (cpp_reader *r) {
        cpp_get_options (r)->stdc_zero_in_system_headers = 1;
      },
      1,
      "__STDC__=1 __STDC_HOSTED__=1 _Pragma=built-in __has_include=built-in" },
    { "Objective-C", LANG_C89,
      [] (cpp_reader *r) { cpp_get_options (r)->is_objc = 1; }, 1,
      "__STDC__=1 __STDC_HOSTED__=1 __OBJC__=1 _Pragma=built-in "
      "__has_include=built-in" },
    { "attribute hooks", LANG_C89,
      [] (cpp_reader *r) {
        // The presence of this one hook registers both __has_attribute and __has_builtin. Its
        // return value plays no part, since the test lists the macros without expanding them.
        cpp_get_callback_record (r)->has_attribute
          = [] (cpp_reader *, bool) { return 0; };
      },
      1,
      "__STDC__=1 __STDC_HOSTED__=1 _Pragma=built-in __has_attribute=built-in "
      "__has_builtin=built-in __has_include=built-in" },
    { "no attribute hooks in assembly", LANG_ASM,
      [] (cpp_reader *r) {
        // The same hook in assembly registers neither of the two, so the language is checked as
        // well as the hook.
        cpp_get_callback_record (r)->has_attribute
          = [] (cpp_reader *, bool) { return 0; };
      },
      1,
      "__STDC__=1 __ASSEMBLER__=1 __STDC_HOSTED__=1 _Pragma=built-in "
      "__has_include=built-in" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      stream_fixture f (r.lang);
      if (r.setup)
        r.setup (f.reader);
      cpp_define_standard_macros (f.reader, r.hosted);
      EXPECT_EQ (standard_macros (f.reader), r.macros);
    }
}

TEST (StandardMacrosTest, StdcInASystemHeader)
{
  // Extensions are needed here: in a strict mode __STDC__ would be an ordinary macro with value 1
  // and have no built-in text to ask for.
  file_fixture f (LANG_C17_EXT);
  f.opts ().stdc_zero_in_system_headers = 1;
  f.write ("main.c", "#include <s.h>\nmain\n");
  f.write ("sys/s.h", "header\n");
  // The third list is the system chain, which is what makes s.h a system header when main.c
  // includes it.
  f.chains ({}, {}, { "sys" });
  ASSERT_TRUE (f.open ("main.c"));
  cpp_define_standard_macros (f.reader, 1);
  cpp_hashnode *stdc = cpp_lookup (
    f.reader, reinterpret_cast<const unsigned char *> ("__STDC__"), 8);
  // Reading this token moves the reader into s.h. The text is worked out from the current
  // position, so it has to be requested now, before the next token is read.
  EXPECT_EQ (spell (f.reader, cpp_get_token (f.reader)), "header");
  EXPECT_STREQ (reinterpret_cast<const char *> (
                  _cpp_builtin_macro_text (f.reader, stdc, 0)),
                "0");
  // The header is finished and the reader is back in main.c, so the same node now gives 1: the
  // earlier 0 was not kept.
  EXPECT_EQ (spell (f.reader, cpp_get_token (f.reader)), "main");
  EXPECT_STREQ (reinterpret_cast<const char *> (
                  _cpp_builtin_macro_text (f.reader, stdc, 0)),
                "1");
}
