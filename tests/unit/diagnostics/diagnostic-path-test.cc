// Diagnostic paths: the simple path's threads and events, the first event
// in a function and whether a path crosses functions, and the text of
// event meanings.

#include "diagnostic-path.h"

#include "diagnostic.h"
#include "intl.h"
#include "pretty-print.h"

#include "../test-support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A new path already holds one thread, "main" at index 0, so the added "worker" gets 1. add_thread
// and the append calls return the index of what they added, and the lookups below rely on those
// numbers.
TEST (diagnostic_path, simple_path_numbers_threads_and_events)
{
  pretty_printer pp;
  simple_diagnostic_path path (&pp);
  EXPECT_EQ (path.num_events (), 0);
  ASSERT_EQ (path.thread_count (), 1);
  EXPECT_STREQ (path.thread_at (0).get_name (false).text, "main");
  EXPECT_EQ (path.add_thread ("worker"), 1);
  EXPECT_STREQ (path.thread_at (1).get_name (false).text, "worker");

  int f;
  // The path formats its event texts through this same printer, so text already waiting there must
  // not end up in the first event, which has to read exactly "entry to f".
  pp_string (&pp, "left over");
  EXPECT_EQ (path.append_event (UNKNOWN_LOCATION, &f, 1, "entry to %s", "f"), 0);
  EXPECT_EQ (path.append_event (BUILTINS_LOCATION, &f, 2, "call %d of %d", 1, 3), 1);
  // The thread comes first here. Events are numbered across threads, so this one is 2 although it
  // is the first on thread 1.
  EXPECT_EQ (path.append_thread_event (1, UNKNOWN_LOCATION, nullptr, 0, "%s done", "w"), 2);
  // The printer is left empty after each event.
  EXPECT_STREQ (pp_formatted_text (&pp), "");

  // Rows stand in the order of the append calls, since the row index is also the event index. The
  // two events added without naming a thread belong to thread 0.
  const struct
  {
    const char *desc;
    location_t loc;
    const void *fndecl;
    int depth, thread;
  } expected[] = { { "entry to f", UNKNOWN_LOCATION, &f, 1, 0 },
                   { "call 1 of 3", BUILTINS_LOCATION, &f, 2, 0 },
                   { "w done", UNKNOWN_LOCATION, nullptr, 0, 1 } };
  // The count has to be right before the loop reads events 0 to 2, hence an assertion that ends
  // the test.
  ASSERT_EQ (path.num_events (), 3);
  for (int i = 0; i < 3; i++)
    {
      SCOPED_TRACE (expected[i].desc);
      const diagnostic_event &e = path.get_event (i);
      range_label_text desc = e.get_desc (false);
      EXPECT_STREQ (desc.text, expected[i].desc);
      // The text is borrowed from the event, so there is nothing for the test to free.
      EXPECT_FALSE (desc.owned);
      EXPECT_EQ (e.get_location (), expected[i].loc);
      EXPECT_EQ (e.get_fndecl (), expected[i].fndecl);
      EXPECT_EQ (e.get_stack_depth (), expected[i].depth);
      EXPECT_EQ (e.get_thread_id (), expected[i].thread);
      EXPECT_EQ (e.get_logical_location (), nullptr);
      // Appending takes no meaning, so verb, noun and property must all come back as unknown.
      diagnostic_event::meaning m = e.get_meaning ();
      EXPECT_EQ (m.m_verb, diagnostic_event::VERB_unknown);
      EXPECT_EQ (m.m_noun, diagnostic_event::NOUN_unknown);
      EXPECT_EQ (m.m_property, diagnostic_event::PROPERTY_unknown);
    }
}

TEST (diagnostic_path, crosses_functions)
{
  // Events as (function, depth); 'F' and 'G' are two functions, '-' none.
  struct row
  {
    const char *name;
    std::vector<std::pair<char, int>> events;
    bool found;
    // Compared just where found is true; the 0 in the other rows is filler.
    unsigned first;
    bool crosses;
  };
  // Later events are measured against the first one in a function, by function and by depth. In
  // the last row that is event 1, (F, 1); event 2 has no function and depth 0, so the path
  // crosses.
  const std::vector<row> rows = {
    { "no events", {}, false, 0, false },
    { "no function and depth 0 throughout", { { '-', 0 }, { '-', 0 } }, false, 0, false },
    { "one function at one depth", { { 'F', 1 }, { 'F', 1 } }, true, 0, false },
    { "another function", { { 'F', 1 }, { 'F', 1 }, { 'G', 1 } }, true, 0, true },
    { "another depth", { { 'F', 1 }, { 'F', 2 } }, true, 0, true },
    { "events before the first function do not count",
      { { '-', 0 }, { 'F', 1 }, { 'F', 1 } }, true, 1, false },
    { "a depth alone makes the first event", { { '-', 0 }, { '-', 1 } }, true, 1, false },
    { "leaving the function afterwards", { { '-', 0 }, { 'F', 1 }, { '-', 0 } }, true, 1, true },
  };
  // The letters index this array, 'F' - 'F' = 0 and 'G' - 'F' = 1, so a row may use no other
  // letter besides '-'.
  int functions[2];
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      pretty_printer pp;
      simple_diagnostic_path path (&pp);
      for (const auto &e : r.events)
        path.append_event (UNKNOWN_LOCATION,
                           e.first == '-' ? nullptr : &functions[e.first - 'F'],
                           e.second, "event");
      // No row has an event 99, so a call that returns true without storing an index fails the
      // comparison.
      unsigned first = 99;
      EXPECT_EQ (path.get_first_event_in_a_function (&first), r.found);
      if (r.found)
        EXPECT_EQ (first, r.first);
      EXPECT_EQ (path.crosses_functions (), r.crosses);
    }
}

TEST (diagnostic_path, meanings_print_with_the_locale_quotes)
{
  typedef diagnostic_event e;
  struct row
  {
    e::meaning meaning;
    // The bytes e2 80 98 and e2 80 99 are the curly quotes U+2018 and U+2019. The literal is split
    // before "call", "danger" and "false" because c, d and f are hex digits and would be taken
    // into the escape.
    const char *text;
  };
  const std::vector<row> rows = {
    { e::meaning (), "{}" },
    { e::meaning (e::VERB_call, e::NOUN_unknown, e::PROPERTY_true),
      "{verb: \xe2\x80\x98" "call\xe2\x80\x99, property: \xe2\x80\x98true\xe2\x80\x99}" },
    { e::meaning (e::VERB_unknown, e::NOUN_lock), "{noun: \xe2\x80\x98lock\xe2\x80\x99}" },
    { e::meaning (e::VERB_unknown, e::NOUN_unknown, e::PROPERTY_false),
      "{property: \xe2\x80\x98" "false\xe2\x80\x99}" },
    { e::meaning (e::VERB_danger, e::NOUN_resource, e::PROPERTY_false),
      "{verb: \xe2\x80\x98" "danger\xe2\x80\x99, noun: \xe2\x80\x98resource\xe2\x80\x99, "
      "property: \xe2\x80\x98" "false\xe2\x80\x99}" },
  };
  // The environment and the locale belong to the whole process, so they are changed in a child,
  // with LC_ALL set before the set-up call that depends on it.
  std::string texts = text_from_child ([&] {
    setenv ("LC_ALL", "C.UTF-8", 1);
    zaf_init_libintl ();
    std::string out;
    for (const row &r : rows)
      {
        pretty_printer pp;
        print_meaning (r.meaning, &pp);
        out += std::string (pp_formatted_text (&pp)) + "\n";
      }
    return out;
  });
  std::string expected;
  for (const row &r : rows)
    expected += std::string (r.text) + "\n";
  EXPECT_EQ (texts, expected);

  // Every verb, noun and property has its text; the unknown ones none.
  const char *verbs[] = { nullptr, "acquire", "release", "enter", "exit",
                          "call", "return", "branch", "danger" };
  // The index is the enumerator's value: 0 is the unknown verb and 8 is danger. A new verb needs
  // an entry here and a higher bound, and also moves the 9 used in the death test below.
  for (int v = 0; v < 9; v++)
    EXPECT_STREQ (e::meaning::maybe_get_verb_str (static_cast<e::verb> (v)), verbs[v]);
  const char *nouns[] = { nullptr, "taint", "sensitive", "function", "lock",
                          "memory", "resource" };
  for (int n = 0; n < 7; n++)
    EXPECT_STREQ (e::meaning::maybe_get_noun_str (static_cast<e::noun> (n)), nouns[n]);
  EXPECT_STREQ (e::meaning::maybe_get_property_str (e::PROPERTY_false), "false");
}

// 9 is the first value past the verbs checked above, 0 to 8.
TEST (diagnostic_path_death, unknown_verb_is_an_internal_error)
{
  // In this style the death test runs the test program afresh instead of going on in a bare fork.
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  // The pattern stops after the colon, so the line number may change freely.
  EXPECT_DEATH (diagnostic_event::meaning::maybe_get_verb_str (
                  static_cast<diagnostic_event::verb> (9)),
                "internal compiler error: in maybe_get_verb_str, at "
                "diagnostic-path.cc:");
}

} // namespace
