// A format installed over a document format takes over what the document
// held: the output is the one the last format gives when it is the only
// one, for diagnostics with locations, ranges and labels (the primary
// range's too), a column override, escaped source, fix-its, CWE ids and
// rules, options and groups, and the replaced format writes nothing.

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

// Runs the reports with the first of FORMATS installed, the ones between
// the first and the last after the group, and the last (unless it is the
// only one) before the report after them; returns standard error.
std::string
run_over (source_table &table, const std::vector<diagnostics_output_format> &formats)
{
  // A byte that is not ASCII, for the escaped quoting to show.
  table.add ("t.c", "int x;\n\tint yy = 1; // \xc3\xa9\n");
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
    global_dc->print_column = true;
    global_dc->source_printing_options.enabled = true;
    global_dc->source_printing_options.show_labels_p = true;
    diagnostic_output_format_init (global_dc, nullptr, formats.front (), false);
    {
      auto_diagnostic_group group;
      text_range_label primary ("the name"), label ("this one");
      rich_location richloc (line_table, yy, &primary);
      richloc.add_range (x, SHOW_RANGE_WITHOUT_CARET, &label);
      richloc.add_fixit_replace ("zz");
      richloc.add_fixit_insert_before (start_of_t, "static ");
      // The column the text format names (byte 9, display column 16),
      // apart from the caret's.
      richloc.override_column (9);
      richloc.escape_on_output = true;
      diagnostic_metadata meta;
      diagnostic_metadata::precanned_rule rule ("R1", "https://rules/1");
      meta.add_cwe (476);
      meta.add_rule (rule);
      error_meta (&richloc, meta, "use of %<yy%>");
      inform (x, "declared here");
    }
    for (size_t i = 1; i + 1 < formats.size (); ++i)
      diagnostic_output_format_init (global_dc, nullptr, formats[i], false);
    warning_at (x, 3, "with an option");
    if (formats.size () > 1)
      diagnostic_output_format_init (global_dc, nullptr, formats.back (), false);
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
  const diagnostics_output_format json = DIAGNOSTICS_OUTPUT_FORMAT_JSON_STDERR,
                                  sarif = DIAGNOSTICS_OUTPUT_FORMAT_SARIF_STDERR,
                                  text = DIAGNOSTICS_OUTPUT_FORMAT_TEXT;
  // The label on the primary range, the column override and the escaped
  // source as each format shows them.
  const char *json_parts[] = { "this one", "\"label\": \"the name\"", "static ", "476",
                               "-Wopt3", "\"escape-source\": true" };
  const char *text_parts[] = { "this one", "the name", "static ", "CWE-476", "R1", "-Wopt3",
                               "t.c:2:16: error", "<U+00E9>" };
  const struct
  {
    const char *name;
    std::vector<diagnostics_output_format> formats;
    // What the last format shows of the reports, beside their messages.
    std::vector<const char *> parts;
  } rows[] = {
    { "json, then sarif", { json, sarif },
      { "\"endColumn\": 15", "static ", "476", "-Wopt3" } },
    { "sarif, then json", { sarif, json }, { std::begin (json_parts), std::end (json_parts) } },
    { "sarif, then text", { sarif, text }, { std::begin (text_parts), std::end (text_parts) } },
    { "json, then text", { json, text }, { std::begin (text_parts), std::end (text_parts) } },
    // Text takes the settings in force before the first document format.
    { "json, sarif, then text", { json, sarif, text },
      { std::begin (text_parts), std::end (text_parts) } },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      // Each run in a line table of its own, which line_table names.
      std::string alone, over;
      {
        source_table table;
        alone = with_dir_named (run_over (table, { row.formats.back () }), table);
      }
      {
        source_table table;
        over = with_dir_named (run_over (table, row.formats), table);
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
