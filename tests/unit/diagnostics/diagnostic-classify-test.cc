// Classification by option and pragma on a local context: command-line
// kinds, pragma records over location ranges with push and pop, records
// for all options, the option-enabled callback and the permissive option.

#include "diagnostic.h"

#include "input.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A context with a few options over a line table of one file whose lines
// 1 to 40 each have a location; line_table points at it while it lives.
class diagnostic_classify : public ::testing::Test
{
protected:
  void SetUp () override
  {
    linemap_initialize (&set, BUILTINS_LOCATION);
    linemap_add (&set, LC_ENTER, 0, "a.c", 1);
    for (int line = 1; line <= 40; line++)
      lines.push_back (linemap_line_start (&set, line, 80));
    line_table = &set;
    dc.initialize (5);
  }
  void TearDown () override
  {
    dc.finish ();
    line_table = nullptr;
    // The table keeps its arrays until exit; a test gives them back.
    free (set.ordinary_maps.maps);
    free (set.adhoc_entries);
  }

  // The kind a warning for OPT on LINE ends up with, DIAG_IGNORED when it
  // is not enabled.
  diagnostic_t warning_kind (int opt, int line,
                             diagnostic_t kind = DIAG_WARNING)
  {
    rich_location richloc (&set, line ? lines[line - 1] : UNKNOWN_LOCATION);
    diagnostic_info info;
    diagnostic_set_info (&info, "w", nullptr, &richloc, kind);
    info.option_index = opt;
    return dc.diagnostic_enabled (&info) ? info.kind : DIAG_IGNORED;
  }

  location_t at (int line) const { return lines[line - 1]; }

  line_maps set;
  std::vector<location_t> lines;
  diagnostic_context dc {};
};

} // namespace

TEST_F (diagnostic_classify, command_line_changes)
{
  diagnostic_option_classifier &c = dc.classifier;
  struct row
  {
    const char *name;
    int option;
    diagnostic_t kind;
    diagnostic_t result;
  } rows[] = {
    { "first change returns none", 2, DIAG_ERROR, DIAG_UNSPECIFIED },
    { "second change returns the first", 2, DIAG_WARNING, DIAG_ERROR },
    { "negative option", -1, DIAG_ERROR, DIAG_UNSPECIFIED },
    { "option count itself", 5, DIAG_ERROR, DIAG_UNSPECIFIED },
    { "kind count", 3, DIAG_KIND_COUNT, DIAG_UNSPECIFIED },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      EXPECT_EQ (c.classify_diagnostic (&dc, r.option, r.kind,
                                        UNKNOWN_LOCATION),
                 r.result);
    }
  EXPECT_EQ (c.m_classify_diagnostic[2], DIAG_WARNING);
  EXPECT_EQ (c.m_classify_diagnostic[3], DIAG_UNSPECIFIED);
  EXPECT_EQ (c.m_n_classification_history, 0);

  // The kinds apply to diagnostics of the option and no other.
  c.classify_diagnostic (&dc, 3, DIAG_ERROR, UNKNOWN_LOCATION);
  c.classify_diagnostic (&dc, 4, DIAG_IGNORED, UNKNOWN_LOCATION);
  EXPECT_EQ (warning_kind (3, 1), DIAG_ERROR);
  EXPECT_EQ (warning_kind (4, 1), DIAG_IGNORED);
  EXPECT_EQ (warning_kind (1, 1), DIAG_WARNING);
  // A diagnostic without an option is never reclassified.
  c.classify_diagnostic (&dc, 0, DIAG_IGNORED, UNKNOWN_LOCATION);
  EXPECT_EQ (warning_kind (0, 1), DIAG_WARNING);
}

TEST_F (diagnostic_classify, no_options_change_nothing)
{
  diagnostic_context none {};
  none.initialize (0);
  EXPECT_EQ (none.classifier.classify_diagnostic (&none, 0, DIAG_ERROR,
                                                  UNKNOWN_LOCATION),
             DIAG_UNSPECIFIED);
  EXPECT_EQ (none.classifier.classify_diagnostic (&none, 0, DIAG_ERROR,
                                                  at (3)),
             DIAG_UNSPECIFIED);
  EXPECT_EQ (none.classifier.m_n_classification_history, 0);
  none.finish ();
}

TEST_F (diagnostic_classify, pragma_push_and_pop_over_ranges)
{
  diagnostic_option_classifier &c = dc.classifier;
  // #pragma diagnostic push at line 5; error at 10; pop at 20.
  c.push_state ();
  EXPECT_EQ (c.classify_diagnostic (&dc, 2, DIAG_ERROR, at (10)), DIAG_ANY);
  c.pop_state (at (20));

  struct row
  {
    int line;
    diagnostic_t kind;
  } rows[] = {
    { 5, DIAG_WARNING }, { 10, DIAG_ERROR }, { 15, DIAG_ERROR },
    { 20, DIAG_WARNING }, { 25, DIAG_WARNING },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.line);
      EXPECT_EQ (warning_kind (2, r.line), r.kind);
    }

  // A command-line kind holds outside the pragma range only.
  c.classify_diagnostic (&dc, 2, DIAG_IGNORED, UNKNOWN_LOCATION);
  EXPECT_EQ (warning_kind (2, 15), DIAG_ERROR);
  EXPECT_EQ (warning_kind (2, 25), DIAG_IGNORED);
  EXPECT_EQ (warning_kind (2, 5), DIAG_IGNORED);
}

TEST_F (diagnostic_classify, pragma_records_before_the_push_stay)
{
  diagnostic_option_classifier &c = dc.classifier;
  c.classify_diagnostic (&dc, 2, DIAG_IGNORED, at (3));
  c.push_state ();
  EXPECT_EQ (c.classify_diagnostic (&dc, 2, DIAG_ERROR, at (10)),
             DIAG_IGNORED);
  c.pop_state (at (20));
  EXPECT_EQ (warning_kind (2, 1), DIAG_WARNING);
  EXPECT_EQ (warning_kind (2, 5), DIAG_IGNORED);
  EXPECT_EQ (warning_kind (2, 15), DIAG_ERROR);
  EXPECT_EQ (warning_kind (2, 25), DIAG_IGNORED);
}

TEST_F (diagnostic_classify, pop_without_push_ends_the_scan)
{
  diagnostic_option_classifier &c = dc.classifier;
  c.classify_diagnostic (&dc, 2, DIAG_ERROR, at (5));
  c.pop_state (at (10));
  EXPECT_EQ (warning_kind (2, 7), DIAG_ERROR);
  // After the pop the older record is not consulted: the command-line
  // state applies, here the option's own kind.
  EXPECT_EQ (warning_kind (2, 12), DIAG_WARNING);
}

TEST_F (diagnostic_classify, record_for_all_options)
{
  diagnostic_option_classifier &c = dc.classifier;
  // Option 0 in a pragma record stands for every option.
  c.classify_diagnostic (&dc, 0, DIAG_ERROR, at (2));
  EXPECT_EQ (warning_kind (1, 4), DIAG_ERROR);
  EXPECT_EQ (warning_kind (3, 4), DIAG_ERROR);
  EXPECT_EQ (warning_kind (3, 1), DIAG_WARNING);
}

namespace {

int
only_odd_options (int opt, unsigned, void *)
{
  return opt % 2;
}

} // namespace

TEST_F (diagnostic_classify, option_enabled_callback)
{
  dc.option_enabled_fn = only_odd_options;
  EXPECT_EQ (warning_kind (1, 1), DIAG_WARNING);
  EXPECT_EQ (warning_kind (2, 1), DIAG_IGNORED);
  // A pragma on an option that is off records it as ignored for a later
  // pop to return to.
  EXPECT_EQ (dc.classifier.classify_diagnostic (&dc, 2, DIAG_WARNING, at (5)),
             DIAG_IGNORED);
  EXPECT_EQ (dc.classifier.m_classify_diagnostic[2], DIAG_IGNORED);
}

TEST_F (diagnostic_classify, permissive_option_is_always_enabled)
{
  dc.permissive_option = 4;
  dc.classifier.classify_diagnostic (&dc, 4, DIAG_IGNORED, UNKNOWN_LOCATION);
  dc.option_enabled_fn = only_odd_options;
  EXPECT_EQ (warning_kind (4, 1, DIAG_ERROR), DIAG_ERROR);
  EXPECT_EQ (warning_kind (4, 1, DIAG_WARNING), DIAG_WARNING);
}

TEST_F (diagnostic_classify, option_outside_the_table_is_a_failed_check)
{
  EXPECT_DEATH (warning_kind (7, 1),
                "internal compiler error: in diagnostic_enabled, at "
                "diagnostic\\.cc:[0-9]+");
}

TEST_F (diagnostic_classify, warning_would_be_reported)
{
  // Line 1 of a system header after the 40 lines of a.c.
  linemap_add (&set, LC_ENTER, 1, "s.h", 1);
  location_t in_system = linemap_line_start (&set, 1, 80);
  diagnostic_option_classifier &c = dc.classifier;
  c.classify_diagnostic (&dc, 2, DIAG_IGNORED, UNKNOWN_LOCATION);
  c.classify_diagnostic (&dc, 3, DIAG_ERROR, UNKNOWN_LOCATION);
  c.classify_diagnostic (&dc, 4, DIAG_IGNORED, at (10));

  struct row
  {
    const char *name;
    location_t loc;
    int opt;
    bool suppress;
    bool in_system_headers;
    bool reported;
  } rows[] = {
    { "plain", at (1), 1, false, false, true },
    { "no option", at (1), 0, false, false, true },
    { "suppressed", at (1), 1, true, false, false },
    { "suppressed without option", at (1), 0, true, false, false },
    { "system header", in_system, 1, false, false, false },
    { "system header without option", in_system, 0, false, false, false },
    { "system header allowed", in_system, 1, false, true, true },
    { "ignored on the command line", at (1), 2, false, false, false },
    { "made an error", at (1), 3, false, false, true },
    { "before the pragma", at (5), 4, false, false, true },
    { "after the pragma", at (12), 4, false, false, false },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      dc.suppress_warnings = r.suppress;
      dc.warnings_in_system_headers = r.in_system_headers;
      EXPECT_EQ (dc.warning_would_be_reported (r.loc, r.opt), r.reported);
    }

  // The option-enabled callback is asked too.
  dc.suppress_warnings = false;
  dc.option_enabled_fn = only_odd_options;
  EXPECT_TRUE (dc.warning_would_be_reported (at (1), 1));
  EXPECT_FALSE (dc.warning_would_be_reported (at (5), 4));
}
