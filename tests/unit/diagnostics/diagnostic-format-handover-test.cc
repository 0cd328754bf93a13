// A format installed over a document format takes over what the document
// held: the output is the one the last format gives when it is the only
// one, for diagnostics with locations, ranges and labels, fix-its, CWE ids
// and rules, options and groups, and the replaced format writes nothing.

#include "diagnostic.h"
#include "diagnostic-show-locus.h"
#include "text-art/types.h"
#include "utility/libvarda.h"

#include "../test-support.h"
#include "machine-readable-run.h"
#include "source-table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the reports with FIRST installed, then LAST (none when it is the
// same) before the report after them; returns standard error.
std::string
run_over (source_table &table, diagnostics_output_format first,
          diagnostics_output_format last)
{
  table.add ("t.c", "int x;\n\tint yy = 1;\n");
  const location_t yy = table.range (2, 6, 6, 7), x = table.at (1, 5),
                   start_of_t = table.at (1, 1);
  table.at (2, 12);
  child_outcome o = run_forked_collecting_stderr ([&] {
    progname = "zaf";
    global_dc->initialize (4);
    global_dc->option_name_fn = test_option_name;
    global_dc->option_url_fn = test_option_url;
    global_dc->print_cwe = true;
    global_dc->print_rules = true;
    global_dc->print_option_name = true;
    global_dc->source_printing_options.enabled = true;
    global_dc->source_printing_options.show_labels_p = true;
    diagnostic_output_format_init (global_dc, nullptr, first, false);
    {
      auto_diagnostic_group group;
      text_range_label label ("this one");
      rich_location richloc (line_table, yy);
      richloc.add_range (x, SHOW_RANGE_WITHOUT_CARET, &label);
      richloc.add_fixit_replace ("zz");
      richloc.add_fixit_insert_before (start_of_t, "static ");
      diagnostic_metadata meta;
      diagnostic_metadata::precanned_rule rule ("R1", "https://rules/1");
      meta.add_cwe (476);
      meta.add_rule (rule);
      error_meta (&richloc, meta, "use of %<yy%>");
      inform (x, "declared here");
    }
    warning_at (x, 3, "with an option");
    if (last != first)
      diagnostic_output_format_init (global_dc, nullptr, last, false);
    error_at (x, "after the change");
    global_dc->finish ();
    _exit (0);
  });
  return o.err;
}

// TEXT with TABLE's directory as @DIR@, as a name and as a URI path.
std::string
with_dir_named (const std::string &text, source_table &table)
{
  return replace_all (replace_all (text, uri_path (table.dir ()), "@DIR@"),
                      table.dir (), "@DIR@");
}

TEST (format_handover, the_last_format_writes_what_it_would_alone)
{
  const struct
  {
    const char *name;
    diagnostics_output_format first, last;
    // What the last format shows of the reports, beside their messages.
    std::vector<const char *> parts;
  } rows[] = {
    { "json, then sarif", DIAGNOSTICS_OUTPUT_FORMAT_JSON_STDERR,
      DIAGNOSTICS_OUTPUT_FORMAT_SARIF_STDERR, { "\"endColumn\": 15", "static ", "476", "-Wopt3" } },
    { "sarif, then json", DIAGNOSTICS_OUTPUT_FORMAT_SARIF_STDERR,
      DIAGNOSTICS_OUTPUT_FORMAT_JSON_STDERR, { "this one", "static ", "476", "-Wopt3" } },
    { "sarif, then text", DIAGNOSTICS_OUTPUT_FORMAT_SARIF_STDERR,
      DIAGNOSTICS_OUTPUT_FORMAT_TEXT, { "this one", "static ", "CWE-476", "R1", "-Wopt3" } },
    { "json, then text", DIAGNOSTICS_OUTPUT_FORMAT_JSON_STDERR,
      DIAGNOSTICS_OUTPUT_FORMAT_TEXT, { "this one", "static ", "CWE-476", "R1", "-Wopt3" } },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      // Each run in a line table of its own, which line_table names.
      std::string alone, over;
      {
        source_table table;
        alone = with_dir_named (run_over (table, row.last, row.last), table);
      }
      {
        source_table table;
        over = with_dir_named (run_over (table, row.first, row.last), table);
      }
      EXPECT_EQ (over, alone);
      // What is compared holds every part the reports gave.
      std::vector<const char *> parts = row.parts;
      for (const char *message : { "use of", "declared here", "with an option", "after the change" })
        parts.push_back (message);
      for (const char *part : parts)
        EXPECT_NE (alone.find (part), std::string::npos) << part << "\n" << alone;
    }
}

// A diagram has no text of its own to keep: one emitted while the last
// format is held back is left out, and the document is the same.
TEST (format_handover, a_diagram_after_a_repeated_format_is_left_out)
{
  source_table table;
  table.add ("p.c", "int x;\n");
  const location_t x = table.at (1, 5);
  std::string log = run_with_format (table, DIAGNOSTICS_OUTPUT_FORMAT_JSON_STDERR, false, [&] {
    diagnostic_output_format_init (global_dc, nullptr, DIAGNOSTICS_OUTPUT_FORMAT_SARIF_STDERR,
                                   false);
    auto_diagnostic_group group;
    error_at (x, "with a diagram");
    text_art::style_manager styles;
    text_art::canvas canvas (text_art::size (3, 2), styles);
    canvas.fill_with_asterisks ();
    emit_diagram (global_dc, diagram (canvas, "stars"));
  });
  EXPECT_NE (log.find ("\"with a diagram\""), std::string::npos) << log;
  EXPECT_EQ (log.find ("stars"), std::string::npos) << log;
  expect_valid_sarif (log);
}

} // namespace
