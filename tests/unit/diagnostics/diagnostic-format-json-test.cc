// The JSON output format over a line table: groups with "children", the
// column origin, carets, starts, finishes and labels in display and byte
// columns, fix-its, CWE metadata, options; messages without hyperlinks
// in both JSON and SARIF; and the file forms of the JSON and SARIF
// formats: the file name, a file that cannot be opened, and keeping
// another program's file when nothing was reported.

#include "diagnostic-format-json.h"

#include "diagnostic.h"
#include "pretty-print-urlifier.h"
#include "utility/libvarda.h"

#include "../test-support.h"
#include "machine-readable-run.h"
#include "source-table.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

namespace {

// A label whose text the caller must free.
class owned_label : public range_label
{
public:
  explicit owned_label (const char *text) : m_text (text) {}
  range_label_text get_text (unsigned) const override
  {
    return range_label_text::take (xstrdup (m_text));
  }

private:
  const char *m_text;
};

TEST (json_format, documents_a_line_table)
{
  source_table table;
  table.add ("t.c", "int x;\n\tint yy = 1;\n");
  std::string doc = run_with_format (table, DIAGNOSTICS_OUTPUT_FORMAT_JSON_STDERR, true, [&] {
    global_dc->option_name_fn = test_option_name;
    global_dc->option_url_fn = test_option_url;
    {
      auto_diagnostic_group group;
      owned_label label ("this one");
      // "yy" after a tab: bytes 6 and 7, display columns 13 and 14.
      rich_location richloc (line_table, table.range (2, 6, 6, 7), &label);
      richloc.add_range (table.range (2, 11, 9, 11), SHOW_RANGE_WITHOUT_CARET);
      richloc.add_fixit_replace ("zz");
      richloc.add_fixit_insert_before (table.at (1, 1), "static ");
      diagnostic_metadata meta;
      meta.add_cwe (457);
      error_meta (&richloc, meta, "use of %<yy%>");
      inform (table.at (1, 5), "declared here");
    }
    warning_at (table.at (1, 1), 3, "with an option");
    rich_location escaped (line_table, UNKNOWN_LOCATION);
    escaped.escape_on_output = true;
    diagnostic_metadata no_cwe;
    warning_meta (&escaped, no_cwe, 0, "nowhere");
  });
  expect_golden_file (std::string (ZAF_FIXTURES) + "/json/line-table.json", doc);
}

TEST (json_format, column_origin_0_in_bytes)
{
  source_table table;
  table.add ("t.c", "int x;\n\tint yy = 1;\n");
  std::string doc = run_with_format (table, DIAGNOSTICS_OUTPUT_FORMAT_JSON_STDERR, false, [&] {
    global_dc->first_column_number = 0;
    global_dc->column_measure = 1;
    error_at (table.range (2, 6, 6, 7), "m");
  });
  EXPECT_EQ (doc, "[{\"kind\": \"error\", \"message\": \"m\", \"children\": [], "
                  "\"column-origin\": 0, \"locations\": [{\"caret\": "
                  "{\"file\": \"@DIR@/t.c\", \"line\": 2, \"display-column\": 12, "
                  "\"byte-column\": 5, \"column\": 5}, \"finish\": {\"file\": "
                  "\"@DIR@/t.c\", \"line\": 2, \"display-column\": 13, "
                  "\"byte-column\": 6, \"column\": 6}}], \"escape-source\": false}]\n");
}

// The largest origin -fdiagnostics-column-origin= accepts, added to both
// kinds of column.
TEST (json_format, the_largest_column_origin)
{
  source_table table;
  table.add ("t.c", "int x;\n\tint yy = 1;\n");
  std::string doc = run_with_format (table, DIAGNOSTICS_OUTPUT_FORMAT_JSON_STDERR, false, [&] {
    global_dc->first_column_number = INT_MAX;
    error_at (table.at (2, 6), "m");
  });
  EXPECT_EQ (doc, "[{\"kind\": \"error\", \"message\": \"m\", \"children\": [], "
                  "\"column-origin\": 2147483647, \"locations\": [{\"caret\": "
                  "{\"file\": \"@DIR@/t.c\", \"line\": 2, \"display-column\": 2147483659, "
                  "\"byte-column\": 2147483652, \"column\": 2147483659}}], "
                  "\"escape-source\": false}]\n");
}

TEST (json_format, no_diagnostic_is_an_empty_array_and_fnotice_is_silent)
{
  source_table table;
  EXPECT_EQ (run_with_format (table, DIAGNOSTICS_OUTPUT_FORMAT_JSON_STDERR, true,
                              [] { fnotice (stderr, "not shown\n"); }),
             "[]\n");
}

// Links every quoted text.
class test_urlifier : public urlifier
{
public:
  char *url_for_quoted_text (const char *, size_t) const override
  {
    return xstrdup ("https://doc/");
  }
};

// The documents hold no hyperlinks, which the text format writes;
// run_with_format checks that the output holds no terminal control.
TEST (machine_readable_formats, format_messages_without_hyperlinks)
{
  const struct
  {
    diagnostics_output_format format;
    const char *message;
  } rows[] = {
    { DIAGNOSTICS_OUTPUT_FORMAT_JSON_STDERR, "\"message\": \"see 'x' and 'y'\"" },
    { DIAGNOSTICS_OUTPUT_FORMAT_SARIF_STDERR, "\"text\": \"see 'x' and 'y'\"" },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.message);
      source_table table;
      std::string out = run_with_format (table, row.format, false, [] {
        global_dc->urls_init (DIAGNOSTICS_URL_YES);
        global_dc->set_urlifier (new test_urlifier ());
        warning_at (UNKNOWN_LOCATION, 0, "see %qs and %<y%>", "x");
      });
      EXPECT_NE (out.find (row.message), std::string::npos) << out;
    }
}

TEST (machine_readable_files, are_named_after_the_base)
{
  const struct
  {
    diagnostics_output_format format;
    const char *suffix;
    const char *start;
  } rows[] = { { DIAGNOSTICS_OUTPUT_FORMAT_JSON_FILE, ".zaf.json", "[{\"kind\": \"error\"" },
               { DIAGNOSTICS_OUTPUT_FORMAT_SARIF_FILE, ".sarif", "{\"$schema\": " } };
  for (const auto &r : rows)
    {
      SCOPED_TRACE (r.suffix);
      source_table table;
      const std::string base = table.dir () + "/out", file = base + r.suffix;
      int status;
      // The file forms leave standard error to fnotice.
      EXPECT_EQ (run_with_format (table, r.format, false, [] {
                   error_at (UNKNOWN_LOCATION, "e");
                   fnotice (stderr, "shown\n");
                 }, &status, base.c_str ()),
                 "shown\n");
      EXPECT_EQ (status, 1);
      EXPECT_EQ (slurp (file).rfind (r.start, 0), 0u) << slurp (file);

      // A directory that does not exist: the message, and the run fails
      // even without an error of its own.
      const std::string missing = table.dir () + "/none/out";
      EXPECT_EQ (run_with_format (table, r.format, false, [] {
                   warning_at (UNKNOWN_LOCATION, 0, "w");
                 }, &status, missing.c_str ()),
                 std::string ("error: unable to open '@DIR@/none/out") + r.suffix
                   + "' for writing: No such file or directory\n");
      EXPECT_EQ (status, 1);

      // Asked to, a run without diagnostics keeps the file it finds.
      std::ofstream (file) << "theirs";
      run_with_format (table, r.format, false, [] {
        global_dc->format_sink->leave_documents_of_others (".own");
      }, nullptr, base.c_str ());
      EXPECT_EQ (slurp (file), "theirs");
      run_with_format (table, r.format, false, [] {}, nullptr, base.c_str ());
      EXPECT_NE (slurp (file), "theirs");

      // A file written after the request is another program's: a run with
      // diagnostics writes its own beside it.  One that stood before and
      // was left alone is replaced.
      const std::string own = base + ".own" + r.suffix;
      for (bool written_after : { true, false })
        {
          SCOPED_TRACE (written_after ? "written after" : "written before");
          std::filesystem::remove (own);
          std::ofstream (file) << "theirs";
          run_with_format (table, r.format, false, [&] {
            global_dc->format_sink->leave_documents_of_others (".own");
            if (written_after)
              std::ofstream (file) << "theirs, again";
            error_at (UNKNOWN_LOCATION, "e");
          }, nullptr, base.c_str ());
          EXPECT_EQ (slurp (file).rfind (written_after ? "theirs, again" : r.start, 0), 0u)
            << slurp (file);
          EXPECT_EQ (std::filesystem::exists (own), written_after);
          if (written_after)
            EXPECT_EQ (slurp (own).rfind (r.start, 0), 0u) << slurp (own);
        }
    }
}

TEST (machine_readable_files, without_a_base_take_the_program_name)
{
  const struct
  {
    diagnostics_output_format format;
    const char *file;
  } rows[] = { { DIAGNOSTICS_OUTPUT_FORMAT_JSON_FILE, "zaf.zaf.json" },
               { DIAGNOSTICS_OUTPUT_FORMAT_SARIF_FILE, "zaf.sarif" } };
  for (const auto &r : rows)
    {
      SCOPED_TRACE (r.file);
      source_table table;
      std::string cwd = std::filesystem::current_path ();
      std::filesystem::current_path (table.dir ());
      run_with_format (table, r.format, false, [] {});
      std::filesystem::current_path (cwd);
      EXPECT_TRUE (std::filesystem::exists (table.dir () + "/" + r.file));
    }
}

} // namespace
