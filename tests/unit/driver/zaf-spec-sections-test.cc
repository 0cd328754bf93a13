// Conditional spec sections: ordered sets, disjunctions, n-way choices,
// suffix and compiler tests, -D and -U with separate arguments, switch
// liveness, removal, validation, and every grammar error's message.

#include "zaf-spec-test-support.h"

#include "utility/libvarda.h"
#include "zaf-spec-file.h"
#include "zaf-spec-sections.h"
#include "zaf-spec.h"
#include "zaf-specs-table.h"
#include "zaf-specs.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>

namespace
{

// Expands braced sections in forked children and compares what a child writes to standard error,
// and how it exits, with fixed text. The switch table, the input and the compiler rules are
// globals that expand_spec reads, so a test installs the ones it needs before it expands, and the
// fork keeps them out of the next test. Two tests take their cases from tables. The other three
// look at the flags left in switch_table instead of the words produced.
struct brace_row
{
  const char *name;
  // Texts without the leading '-', in command-line order. The order decides rows such as -O2
  // followed by -O0, where the later switch makes `%{O2:yes}` false.
  std::vector<test_switch> switches;
  // The suffix selects the compiler rule, so "a.c" is what makes `%{,c:C}` true and `%{,c++:X}`
  // false.
  const char *input;
  const char *spec;
  // The line expand_and_show prints: the return value, a colon, then the words in brackets. "0:\n"
  // is a successful expansion that produced no words.
  const char *expected;
  int exit_status;
};

void
run_rows (const std::vector<brace_row> &rows)
{
  run_forked_rows (rows, [] (const brace_row &row) {
    // The rules go in before the input because install_test_input looks up the rule for the
    // input's name.
    install_compiler_rules ();
    install_test_input (row.input);
    install_test_switches (row.switches);
    expand_and_show (row.spec);
  });
}

TEST (SpecBraces, Evaluation)
{
  // Two rows worth tracing. With -fbar, -fbaz and -fq, `%{fa*|fb*:x%*}` runs its body once for
  // -fbar and once for -fbaz; `%*` is what follows the matched "fb", giving xar and xaz, and -fq
  // matches neither pattern. With -O2 -O0, `%{O*}` alone emits both, but after `%{O2:x}` has found
  // -O2 overridden, that decision is kept and only -O0 is emitted.
  std::vector<brace_row> rows = {
    { "a later -O makes an earlier one false",
      { { "O2", {}, true }, { "O0", {}, true } }, "a.c",
      "%{O2:yes} %{O0:zero}", "0:[zero]\n", 0 },
    { "a one-letter star emits every -O",
      { { "O2", {}, true }, { "O0", {}, true } }, "a.c", "%{O*}",
      "0:[-O2][-O0]\n", 0 },
    { "an earlier decision stands",
      { { "O2", {}, true }, { "O0", {}, true } }, "a.c", "%{O2:x}%{O*}",
      "0:[-O0]\n", 0 },
    { "-fno- then -f", { { "fno-foo", {}, true }, { "ffoo", {}, true } },
      "a.c", "%{fno-foo:a} %{ffoo:b}", "0:[b]\n", 0 },
    { "-f then -fno-", { { "ffoo", {}, true }, { "fno-foo", {}, true } },
      "a.c", "%{fno-foo:a} %{ffoo:b}", "0:[a]\n", 0 },
    { "a one-letter star decides nothing",
      { { "mfoo", {}, true }, { "mno-foo", {}, true } }, "a.c", "%{m*}",
      "0:[-mfoo][-mno-foo]\n", 0 },
    { "ordered set keeps command-line order",
      { { "D", { "A" }, true }, { "U", { "B" }, true }, { "DC", {}, true },
        { "A", { "d" }, true } },
      "a.c", "%{D*&U*&A*}", "0:[-D][A][-U][B][-DC][-A][d]\n", 0 },
    { "negated test", {}, "a.c", "%{!mmcu=avr1:-lc}", "0:[-lc]\n", 0 },
    { "negated test of a live switch", { { "mmcu=avr1", {}, true } }, "a.c",
      "%{!mmcu=avr1:-lc}", "0:\n", 0 },
    { "compiler test", {}, "a.c", "%{,c:C}%{,c++:X}%{,c-header:H}", "0:[C]\n",
      0 },
    { "suffix test is exact", {}, "a.s", "%{.s:S}%{.S:U}%{.c:C}", "0:[S]\n",
      0 },
    { "disjunction", { { "b", {}, true } }, "a.c", "%{a|b:x}", "0:[x]\n", 0 },
    { "otherwise branch", {}, "a.c", "%{a:x;b:y;:z}", "0:[z]\n", 0 },
    { "first match of an n-way choice",
      { { "a", {}, true }, { "b", {}, true } }, "a.c", "%{a:x;b:y;:z}",
      "0:[x]\n", 0 },
    { "second choice", { { "b", {}, true } }, "a.c", "%{a:x;b:y;:z}",
      "0:[y]\n", 0 },
    { "substitution body over every match",
      { { "fbar", {}, true }, { "fbaz", {}, true }, { "fq", {}, true } },
      "a.c", "%{fa*|fb*:x%*}", "0:[xar][xaz]\n", 0 },
    { "substitution passes separate arguments",
      { { "o", { "p.o" }, true } }, "a.c", "%{o*:-MQ %*}", "0:[-MQ][p.o]\n",
      0 },
    { "-D with a separate name, exact", { { "D", { "FOO" }, true } }, "a.c",
      "%{DFOO:y}%{DFO:n}%{DFOOO:n}", "0:[y]\n", 0 },
    { "-D with a separate name, starred", { { "D", { "FOO" }, true } }, "a.c",
      "%{DF*:z}%{UF*:n}", "0:[z]\n", 0 },
    { "function term", {}, "a.c", "%{%:gt(3 2):yes}%{!%:gt(3 2):no}",
      "0:[yes]\n", 0 },
    { "a removed switch is not emitted",
      { { "ffoo", {}, true }, { "fbar", {}, true } }, "a.c",
      "%<ffoo %{ffoo:x} %{f*}", "0:[-fbar]\n", 0 },
    { "escaped atom", { { "a:b", {}, true } }, "a.c", "%{a\\:b:y}", "0:[y]\n",
      0 },
    { "blanks around terms", { { "b", {}, true } }, "a.c",
      "%{ a | b :x  }", "0:[x]\n", 0 },
  };
  run_rows (rows);
}

TEST (SpecBraces, GrammarErrors)
{
  // The quoted text starts after `%{`, and the character named is where parsing stopped. In
  // `%{a:x;:y;b:z}` that is 'b', because nothing may follow the otherwise branch `:y`. `%{a:x`
  // fails although no -a is installed, so the end of a body is looked for even when its condition
  // is false.
  std::vector<std::pair<const char *, std::string>> rows = {
    { "%{o:%*}", fatal_text ("braced spec body '%*}' is invalid") },
    { "%{a:x;:y;b:z}",
      fatal_text ("braced spec 'a:x;:y;b:z}' is invalid at 'b'") },
    { "%{a:x;|b:z}", fatal_text ("braced spec 'a:x;|b:z}' is invalid at '|'") },
    { "%{a|:x}", fatal_text ("braced spec 'a|:x}' is invalid at ':'") },
    { "%{:x}", fatal_text ("braced spec ':x}' is invalid at ':'") },
    { "%{a:x;!:y}", fatal_text ("braced spec 'a:x;!:y}' is invalid at ':'") },
    { "%{a&b:x}", fatal_text ("braced spec 'a&b:x}' is invalid at ':'") },
    { "%{a:x;b&c}", fatal_text ("braced spec 'a:x;b&c}' is invalid at '&'") },
    { "%{!a&b}", fatal_text ("braced spec '!a&b}' is invalid at '&'") },
    { "%{.c&b}", fatal_text ("braced spec '.c&b}' is invalid at '&'") },
    { "%{.c*:x}", fatal_text ("braced spec '.c*:x}' is invalid at ':'") },
    { "%{a#:x}", fatal_text ("braced spec 'a#:x}' is invalid at '#'") },
    { "%{a:x", fatal_text ("braced spec body 'x' is invalid") },
    { "%{a\\", fatal_text ("braced spec 'a\\' ends in escape") },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.first);
      forked_outcome o = run_forked ([&] {
        install_compiler_rules ();
        install_test_input ("a.c");
        // -o is installed so that `%{o:%*}` has a matching switch: the row fails because the atom
        // has no star for `%*` to refer to, not because nothing matched.
        install_test_switches ({ { "o", { "p" }, true } });
        expand_and_show (row.first);
      });
      EXPECT_EQ (WEXITSTATUS (o.status), 1);
      // The whole of standard error is compared, so the row also proves that the child ended
      // before expand_and_show could print a result line.
      EXPECT_EQ (o.err, row.second);
    }
}

TEST (SpecBraces, RemovalKeepsForCollectAndValidation)
{
  forked_outcome o = run_forked ([] {
    install_test_switches ({ { "ffoo", {}, true },
                             { "fbar", {}, true },
                             { "xunknown", {}, false },
                             { "yunknown", {}, false } });
    // No input or compiler rule is installed, since removals consult only the switch table. The
    // expected conditions are 4 for `%<` and 20 for `%>`; 20 is 16 + 4, so `%>` leaves one bit
    // more than `%<`. Both forms also mark the switch validated.
    expand_spec ("%<ffoo %>fbar", nullptr);
    fprintf (stderr, "%d %d %d %d\n", switch_table[0].condition,
             switch_table[1].condition, switch_table[0].validated,
             switch_table[1].validated);
    // The validation scan: known switches, or any for a user spec.
    mark_spec_switches_valid ("%{xunknown:a} %{!m*:%{yunknown|q:b}}", false);
    fprintf (stderr, "%d %d\n", switch_table[2].validated,
             switch_table[3].validated);
    // The text is the same as in the call before, so the change from "0 0" to "1 1" comes from the
    // last argument alone. The yunknown switch is named inside a nested section with an
    // alternative, which shows that the scan enters bodies.
    mark_spec_switches_valid ("%{xunknown:a} %{!m*:%{yunknown|q:b}}", true);
    fprintf (stderr, "%d %d\n", switch_table[2].validated,
             switch_table[3].validated);
  });
  EXPECT_EQ (o.status, 0);
  EXPECT_EQ (o.err, "4 20 1 1\n0 0\n1 1\n");
}

TEST (SpecBraces, ValidationFollowsNestedSections)
{
  forked_outcome o = run_forked ([] {
    install_test_switches ({ { "a", {}, true }, { "b", {}, true },
                             { "c", {}, true }, { "d", {}, true },
                             { "e", {}, true }, { "f", {}, true } });
    // Each of the first five switches is named in a different place: a inside `%W{}`, b after
    // `%<`, c inside `%@{}`, d in a section nested in a suffix test, e by a starred atom in an
    // ordered set. Nothing names f, hence the final 0 in "111110".
    mark_spec_switches_valid ("%{x:%W{a}} %{y|z:%<b ;w:%@{c}} %{.c:%{d}} "
                              "%{e*&g}",
                              false);
    for (int i = 0; i < 6; ++i)
      fprintf (stderr, "%d", switch_table[i].validated);
    fprintf (stderr, "\n");
  });
  EXPECT_EQ (o.status, 0);
  EXPECT_EQ (o.err, "111110\n");
}

// The build-time index of the built-in texts' switch names stands in for
// scanning them: every switch it validates, the scan validates, and no
// other.  Replacing a built-in text by a copy of itself turns the index off.
TEST (SpecBraces, IndexedValidationMatchesTheScan)
{
  forked_outcome o = run_forked ([] {
    // These eight texts must stay in front, because the last check prints only the first 16 flags:
    // eight texts, each in a known and an unknown copy. The pair "00" in the expected string
    // belongs to zzz-unknown.
    std::vector<std::string> texts = { "", "c", "O2", "Wall", "zzz-unknown",
                                       "mmcu=avr5", "fno-lto", "-help=x" };
    // The added "x" gives a near miss for every indexed name, which an index matching too loosely
    // would accept and the scan would not.
    for (int i = 0; i < builtin_switch_names_count; ++i)
      for (const char *suffix : { "", "x" })
        texts.push_back (std::string (builtin_switch_names[i]) + suffix);
    for (int i = 0; i < builtin_switch_prefixes_count; ++i)
      {
        std::string prefix = builtin_switch_prefixes[i];
        texts.push_back (prefix);
        texts.push_back (prefix + "x");
        // The prefix less its last character must not match through that prefix. An empty prefix
        // has no shorter form.
        if (!prefix.empty ())
          texts.push_back (prefix.substr (0, prefix.size () - 1));
      }
    // The switches keep c_str pointers into texts, so texts has to be complete here; a later
    // push_back could move the strings.
    std::vector<test_switch> switches;
    for (const std::string &t : texts)
      for (bool known : { true, false })
        switches.push_back ({ t.c_str (), {}, known });
    build_named_spec_list ();
    install_compiler_rules ();

    // Installs a new zeroed table on each call, so flags set by the indexed run cannot show up in
    // the scanned one.
    auto validated = [&] {
      install_test_switches (switches);
      validate_spec_switches ();
      std::string flags;
      for (int i = 0; i < switch_count; ++i)
        flags += switch_table[i].validated ? '1' : '0';
      return flags;
    };
    std::string indexed = validated ();
    set_static_spec (&spec_cpp_options, xstrdup (spec_cpp_options), true);
    std::string scanned = validated ();
    fprintf (stderr, "%s\n", indexed == scanned ? "same" : "differ");
    // Known switches the texts name count (the empty name is the
    // otherwise branch), unknown ones never do.
    fprintf (stderr, "%s %s\n", indexed.substr (0, 16).c_str (),
             scanned.substr (0, 16).c_str ());
  });
  EXPECT_EQ (o.status, 0);
  EXPECT_EQ (o.err, "same\n1010101000101010 1010101000101010\n");
}

}  // namespace
