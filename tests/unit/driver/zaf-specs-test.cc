// The built-in specs and the compiler table against a golden listing of
// every text, the named-spec list operations, and the choice of a compiler
// rule for an input.

#include "zaf-specs.h"

#include "forked.h"
#include "opts.h"
#include "zaf-specs-table.h"
#include "zaf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

// Checks the built-in spec tables as data, then the functions that list and search them. The
// tables are rendered as text and compared with a fixture, and a few pointers, counts and flags
// are checked directly. Work that changes globals or may end the process runs in a forked child,
// which reports through its exit status or standard error.
std::string
read_fixture (const char *name)
{
  return slurp (std::string (ZAF_FIXTURES) + "/specs/" + name);
}

// The tables in the listing format of the fixture: named specs and the
// link command as -dumpspecs shows them, then the self specs and the rows.
std::string
render_builtin_tables ()
{
  std::string out;
  for (int i = 0; i < BUILTIN_NAMED_SPEC_COUNT; ++i)
    out += std::string ("*") + builtin_named_specs[i].name + ":\n"
           + builtin_named_specs[i].text + "\n\n";
  out += std::string ("*link_command:\n") + builtin_link_command_spec + "\n\n";
  // Self specs are numbered from 1 and rules from 0. The fixture uses the same numbers, so a
  // record inserted in the middle renames all those after it.
  for (int i = 0; i < BUILTIN_SELF_SPEC_COUNT; ++i)
    out += "self " + std::to_string (i + 1) + ":\n" + builtin_self_specs[i]
           + "\n\n";
  for (int i = 0; i < BUILTIN_COMPILER_RULE_COUNT; ++i)
    {
      const compiler_rule &r = builtin_compiler_rules[i];
      out += "rule " + std::to_string (i) + " " + r.suffix
             + (r.combinable ? " combinable" : "") + ":\n" + r.spec + "\n";
      // cpp_spec may be null, and the heading is left out with it, so the listing tells a missing
      // text from an empty one.
      if (r.cpp_spec)
        out += std::string ("cpp:\n") + r.cpp_spec + "\n";
      out += "\n";
    }
  return out;
}

TEST (SpecBuiltin, EveryTextMatchesTheListing)
{
  std::string expected = read_fixture ("builtin-specs.txt");
  // An empty fixture would otherwise pass through the loop without comparing a single line.
  ASSERT_FALSE (expected.empty ());
  std::string actual = render_builtin_tables ();
  // Compare record by record so that a difference names its record.
  std::istringstream e (expected), a (actual);
  std::string el, al;
  int line = 0;
  while (std::getline (e, el))
    {
      ++line;
      ASSERT_TRUE (std::getline (a, al)) << "listing line " << line;
      ASSERT_EQ (el, al) << "listing line " << line;
    }
  EXPECT_FALSE (std::getline (a, al)) << "extra line: " << al;
  // getline hides whether the last line ends in a newline; comparing the whole texts does not.
  EXPECT_EQ (expected, actual);
}

TEST (SpecBuiltin, RecordsAndEndRow)
{
  // The counts are written out, so adding or dropping a record means changing these numbers as
  // well as the fixture.
  EXPECT_EQ (BUILTIN_NAMED_SPEC_COUNT, 45);
  EXPECT_EQ (BUILTIN_SELF_SPEC_COUNT, 6);
  EXPECT_EQ (BUILTIN_COMPILER_RULE_COUNT, 74);
  for (int i = 0; i < BUILTIN_NAMED_SPEC_COUNT; ++i)
    {
      const named_spec &s = builtin_named_specs[i];
      SCOPED_TRACE (s.name);
      EXPECT_EQ (s.name_length, (int) strlen (s.name));
      // Three ways to the same text: the variable behind text_slot, the current text and the
      // default. They agree until a spec is replaced.
      EXPECT_STREQ (*s.text_slot, s.text);
      EXPECT_STREQ (s.default_text, s.text);
      EXPECT_FALSE (s.text_owned);
      EXPECT_FALSE (s.user_defined);
    }
  // The fixed escapes read the built-in specs through their variables.
  EXPECT_EQ (builtin_named_specs[BUILTIN_SPEC_DREMM].text_slot, &spec_dremm);
  EXPECT_EQ (builtin_named_specs[BUILTIN_SPEC_LINKER].text_slot, &spec_linker);
  EXPECT_STREQ (spec_linker, "harrow");
  EXPECT_STREQ (spec_cross_compile, "1");
  // Reads one row past the count, so the array must hold an end row with null fields that the
  // count leaves out.
  const compiler_rule &end = builtin_compiler_rules[BUILTIN_COMPILER_RULE_COUNT];
  EXPECT_EQ (end.suffix, nullptr);
  EXPECT_EQ (end.spec, nullptr);
  EXPECT_EQ (end.cpp_spec, nullptr);
  // Whitespace inside a text is kept exactly.
  EXPECT_NE (strstr (spec_asm_final, "objcopy --extract-dwo \t %{c:"), nullptr);
  // The blank at the end is part of the text.
  EXPECT_STREQ (spec_asm, "%(asm_arch) %(asm_relax) %(asm_rmw) %(asm_zafisr) "
                          "%(asm_errata_skip) ");
}

TEST (SpecBuiltin, NamedSpecListIsBuiltInOrder)
{
  forked_outcome o = run_forked ([] {
    build_named_spec_list ();
    int i = 0;
    // Compares addresses, not names: the list links the array's own elements in array order and
    // holds no copies.
    for (named_spec *s = named_spec_list; s; s = s->next, ++i)
      if (s != &builtin_named_specs[i])
        _exit (10);
    // Exit codes 10, 11 and 12 tell the parent which check failed.
    if (i != 45 || strcmp (link_command_spec, builtin_link_command_spec))
      _exit (11);
    // The name must match in full: "lin" is too short and "linkx" too long, and both have to give
    // null.
    if (find_named_spec ("link", 4) != &builtin_named_specs[BUILTIN_SPEC_LINK]
        || find_named_spec ("lin", 3) || find_named_spec ("linkx", 5))
      _exit (12);
  });
  EXPECT_EQ (o.status, 0) << o.err;
}

}  // namespace

namespace
{

TEST (SpecBuiltin, DumpSpecsListsTheBuiltInTexts)
{
  // The listing is the named specs and the link command of the fixture.
  std::string expected = read_fixture ("builtin-specs.txt");
  // The fixture goes on with self specs and rules, which dump_specs does not print, so the text is
  // cut where they start.
  expected = expected.substr (0, expected.find ("self 1:\n"));
  forked_outcome o = run_forked ([] {
    global_options.x_v = 1;
    char *buffer = nullptr;
    size_t size = 0;
    FILE *f = open_memstream (&buffer, &size);
    dump_specs (f);
    // The buffer and size of open_memstream are only valid after a flush or close, so this must
    // precede the print. The buffer then belongs to the caller.
    fclose (f);
    fprintf (stderr, "%s", buffer);
    free (buffer);
  });
  EXPECT_EQ (o.status, 0);
  EXPECT_EQ (o.err, "Using built-in specs.\n" + expected);
}

TEST (SpecBuiltin, CompilerRuleChoice)
{
  forked_outcome o = run_forked ([] {
    install_compiler_rules ();
    auto row = [] (const char *name, const char *language) {
      const compiler_rule *r = find_compiler_rule (name, strlen (name), language);
      // Row 39 is reported by its position, which pins down the exact row for "a.c". Other rows
      // show their suffix, so a.cc is seen to end at the @c++ row.
      fprintf (stderr, "%s:%s\n", name,
               r ? (r == compiler_rules[39] ? "row39" : r->suffix)
                 : "(null)");
    };
    row ("a.c", nullptr);
    row ("a", "c");
    row ("a.cc", nullptr);
    row ("a.f90", nullptr);
    row ("a.o", nullptr);
    row ("-", nullptr);
    row ("a.c", "*");
    // Has to be the last call, because it ends the child with a fatal error.
    row ("-", "c-header");
  });
  EXPECT_EQ (WEXITSTATUS (o.status), 1);
  EXPECT_EQ (o.err, "a.c:row39\na:row39\na.cc:@c++\na.f90:.f90\na.o:(null)\n"
                    "-:-\na.c:(null)\n"
                      + fatal_text ("cannot use '-' as input filename for a "
                                    "precompiled header"));

  o = run_forked ([] {
    install_compiler_rules ();
    // With preprocessing only, "-" is accepted as a header, so the call that was fatal above now
    // returns a rule.
    preprocess_only = 1;
    const compiler_rule *r = find_compiler_rule ("-", 1, "c-header");
    fprintf (stderr, "%s\n", r->suffix);
    r = find_compiler_rule ("a.x", 3, "nosuch");
    // An unknown language is reported but not fatal, and the result is null, which glibc prints as
    // (nil).
    fprintf (stderr, "%p\n", (const void *) r);
  });
  EXPECT_EQ (o.err, "@c-header\nzaf: error: language nosuch not "
                    "recognized\n(nil)\n");
}

}  // namespace
