// The SARIF output format: the log of a run without diagnostics; results
// over a line table (rules, levels, related locations, regions in display
// columns, also inside characters, snippets, fixes, CWE taxa, relative
// names); what client hooks add (tool, plugins, logical locations of every
// kind, languages, invocation properties), code flows of a path on two
// threads, diagrams; and an internal error.  Every log must validate
// against the SARIF 2.1.0 schema.

#include "diagnostic-format-sarif.h"

#include "diagnostic-client-data-hooks.h"
#include "diagnostic-path.h"
#include "diagnostic.h"
#include "logical-location.h"
#include "text-art/types.h"
#include "utility/libvarda.h"

#include "../test-support.h"
#include "machine-readable-run.h"
#include "source-table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

// Expected value of "$schema" in the tests that spell out the whole document. The two literals
// join into one string, so the break between them adds no character to it.
const char schema_url[] = "https://raw.githubusercontent.com/oasis-tcs/"
                          "sarif-spec/master/Schemata/sarif-schema-2.1.0.json";

// With nothing reported, "rules", "toolExecutionNotifications", "artifacts" and "results" still
// appear as empty arrays, and the run counts as successful. The comparison is exact, so the text
// given to fnotice would fail it if it reached standard error beside the log.
TEST (sarif_format, empty_run)
{
  source_table table;
  std::string log = run_with_format (table, DIAGNOSTICS_OUTPUT_FORMAT_SARIF_STDERR, false,
                                     [] { fnotice (stderr, "not shown\n"); });
  EXPECT_EQ (log, std::string ("{\"$schema\": \"") + schema_url
                    + "\", \"version\": \"2.1.0\", \"runs\": [{\"tool\": "
                      "{\"driver\": {\"name\": \"zaf\", \"rules\": []}}, "
                      "\"invocations\": [{\"executionSuccessful\": true, "
                      "\"toolExecutionNotifications\": []}], \"artifacts\": [], "
                      "\"results\": []}]}\n");
  expect_valid_sarif (log);
}

// Gathers many kinds of result in one log. The table's at and range work on the file mapped last,
// so the locations of each file are taken before the next add or map; moving one of these calls
// down would make it name another file.
TEST (sarif_format, results_over_a_line_table)
{
  source_table table;
  table.add ("t.c", "int x;\n\tint yy = 1;\n");
  // "yy" after a tab: bytes 6 and 7, display columns 13 and 14.
  const location_t yy = table.range (2, 6, 6, 7), x = table.at (1, 5),
                   start_of_t = table.at (1, 1), whole_line = table.at (2, 0);
  // The column after "yy" must exist before the next file is mapped.
  table.at (2, 12);
  // The byte after "int " is 0xE9 with no continuation byte, which is not valid UTF-8. It is byte
  // 5 of the line, the one that in_bad covers.
  table.add ("bad.c", "int \xe9;\n");
  const location_t in_bad = table.range (1, 5, 5, 5);
  table.map ("rel.c", 3);
  const location_t in_rel = table.at (3, 2);
  table.add ("two.c", "two\n");
  // Caret and start are in t.c, but the finish is column 3 of two.c, the file mapped last. Start
  // and finish thus share no file, and a region cannot be formed just by subtracting columns.
  const location_t across
    = table.set ()->make_location (start_of_t, start_of_t, table.at (1, 3));

  int status;
  std::string log = run_with_format (table, DIAGNOSTICS_OUTPUT_FORMAT_SARIF_STDERR, true, [&] {
    global_dc->option_name_fn = test_option_name;
    global_dc->option_url_fn = test_option_url;
    {
      // The group ties the note to the error before it, so that the note becomes a related
      // location of that result instead of a result of its own.
      auto_diagnostic_group group;
      rich_location richloc (line_table, yy);
      richloc.add_fixit_replace ("zz");
      richloc.add_fixit_insert_before (start_of_t, "static ");
      diagnostic_metadata meta;
      meta.add_cwe (1);
      error_meta (&richloc, meta, "use of %<yy%>");
      inform (x, "declared here");
    }
    // One rule per option.
    warning_at (x, 3, "first with an option");
    warning_at (x, 3, "second with the same option");
    {
      rich_location richloc (line_table, in_bad);
      diagnostic_metadata meta;
      // A second CWE id, different from the 1 above, so the taxa hold more than one entry. Option
      // 2 also differs from the 3 used before and needs a rule of its own.
      meta.add_cwe (476);
      warning_meta (&richloc, meta, 2, "in a file that is not UTF-8");
    }
    error_at (in_rel, "in a relative file");
    error_at (across, "a range into another file");
    error_at (whole_line, "a line without a column");
    {
      // A code flow needs a thread flow, so an empty path gives none.
      pretty_printer pp;
      simple_diagnostic_path empty (&pp);
      rich_location richloc (line_table, UNKNOWN_LOCATION);
      // The rich location only points to the path, so the path and its printer are declared first
      // and outlive it.
      richloc.path = &empty;
      error_at (&richloc, "an empty path");
    }
    // This call does not return: it ends the run with status 1, which is checked below. It must
    // stay the last report, as anything after it would not run, and the log has to be complete
    // even so.
    fatal_error (UNKNOWN_LOCATION, "the last");
  }, &status);
  EXPECT_EQ (status, 1);
  // The golden file fixes the exact content, while the schema check is independent of it: a golden
  // file recorded from a malformed log would still fail there.
  expect_golden_file (std::string (ZAF_FIXTURES) + "/sarif/line-table.sarif", log);
  expect_valid_sarif (log);
}

// What a compiler proper could tell about itself.
class test_logical_location : public logical_location
{
public:
  const char *display_name () const override { return m_name; }
  const char *qualified_name () const override { return m_qualified; }
  const char *internal_name () const override { return m_internal; }
  int entity_kind () const override { return m_kind; }

  // Null names and kind 0 are the starting state. The fields are public because a test changes
  // them between reports, and the getters return whatever they hold at the time of the call.
  const char *m_name = nullptr, *m_qualified = nullptr, *m_internal = nullptr;
  int m_kind = 0;
};

class test_plugin : public client_plugin_info
{
public:
  // Keeps the pointers without copying, so the strings must outlive the object; the literals
  // passed below do.
  test_plugin (const char *s, const char *f, const char *v) : m_s (s), m_f (f), m_v (v) {}
  const char *get_short_name () const override { return m_s; }
  const char *get_full_name () const override { return m_f; }
  const char *get_version () const override { return m_v; }

private:
  const char *m_s, *m_f, *m_v;
};

class test_tool_info : public client_tool_info
{
public:
  const char *tool_name () const override { return "dremm"; }
  // The names returned as char * are fresh heap copies that the caller can own, whereas tool_name
  // and version_text hand out literals that must not be freed.
  char *make_full_name () const override { return xstrdup ("dremm (zaf) 14.2.0"); }
  const char *version_text () const override { return "14.2.0"; }
  char *make_version_url () const override { return xstrdup ("https://zaf.example.org/"); }
  void visit_plugins (plugin_visitor &v) const override
  {
    // Both plugins live only until this function returns, so a visitor must take what it needs
    // during on_plugin. The second has neither a full name nor a version, which exercises leaving
    // those out.
    test_plugin one ("one", "plugin one", "1.0"), two ("two", nullptr, nullptr);
    v.on_plugin (one);
    v.on_plugin (two);
  }
};

class test_hooks : public diagnostic_client_hooks
{
public:
  const client_tool_info *tool_version_info () const override { return &m_info; }
  // Reads m_active at each call, so a test can change the current entity between two reports. It
  // stays null until set, meaning that no entity is being processed.
  const logical_location *active_logical_location () const override
  {
    return m_active;
  }
  const char *sarif_language_of (const char *filename) const override
  {
    size_t n = strlen (filename);
    // The length test keeps the pointer from going before the start of a short name. For "p.c", n
    // is 3 and the comparison starts at index 1, giving "c"; a name that is just ".c" gives null,
    // as does any other suffix.
    return n > 2 && strcmp (filename + n - 2, ".c") == 0 ? "c" : nullptr;
  }
  void add_invocation_properties (sarif_invocation &invocation) const override
  {
    invocation.ensure_properties ().set_integer ("dremm/passes", 3);
  }

  test_tool_info m_info;
  const logical_location *m_active = nullptr;
};

// Events with meanings and logical locations, on threads of their own.
class test_event : public diagnostic_event
{
public:
  // Stores the logical location and the description as plain pointers, so both must outlive the
  // event. get_desc returns a heap copy that its label owns, and can be called repeatedly.
  test_event (location_t loc, int depth, int thread, meaning m,
              const logical_location *logical, const char *desc)
    : m_loc (loc), m_depth (depth), m_thread (thread), m_meaning (m),
      m_logical (logical), m_desc (desc)
  {
  }
  location_t get_location () const override { return m_loc; }
  const void *get_fndecl () const override { return nullptr; }
  int get_stack_depth () const override { return m_depth; }
  range_label_text get_desc (bool) const override
  {
    return range_label_text::take (xstrdup (m_desc));
  }
  const logical_location *get_logical_location () const override { return m_logical; }
  meaning get_meaning () const override { return m_meaning; }
  int get_thread_id () const override { return m_thread; }
  void maybe_add_sarif_properties (sarif_object &obj) const override
  {
    // Of the events below only the third has depth 2, so the log shows events both with and
    // without properties.
    if (m_depth == 2)
      obj.ensure_properties ().set_bool ("dremm/deepest", true);
  }

private:
  location_t m_loc;
  int m_depth, m_thread;
  meaning m_meaning;
  const logical_location *m_logical;
  const char *m_desc;
};

class test_thread : public diagnostic_thread
{
public:
  explicit test_thread (const char *name) : m_name (name) {}
  range_label_text get_name (bool) const override
  {
    return range_label_text::take (xstrdup (m_name));
  }

private:
  const char *m_name;
};

class test_path : public diagnostic_path
{
public:
  int num_events () const override { return static_cast<int> (m_events.size ()); }
  const diagnostic_event &get_event (int i) const override { return *m_events[i]; }
  int thread_count () const override { return 2; }
  // Index 0 is the main thread and any other value the worker. With thread_count fixed at 2, the
  // thread ids of the events must be 0 or 1.
  const diagnostic_thread &thread_at (int i) const override
  {
    return i ? m_worker : m_main;
  }

  // Not owned: the events are locals of the test and must live as long as the path is used.
  std::vector<test_event *> m_events;
  test_thread m_main{ "main" }, m_worker{ "worker" };
};

// Sets no CWE and no rule, so the property is all that this metadata adds to a result.
class metadata_with_properties : public diagnostic_metadata
{
public:
  void maybe_add_sarif_properties (sarif_object &result) const override
  {
    result.ensure_properties ().set_string ("dremm/origin", "test");
  }
};

TEST (sarif_format, client_hooks_paths_and_diagrams)
{
  source_table table;
  table.add ("p.c", "void f (void)\n{\n  lock ();\n}\n");
  const location_t f = table.range (1, 6, 6, 6), body = table.at (2, 1),
                   call = table.range (3, 3, 3, 6);
  test_logical_location fn;
  fn.m_name = "f";
  fn.m_qualified = "p::f";
  fn.m_internal = "_Z1fv";
  fn.m_kind = LOGICAL_LOCATION_KIND_FUNCTION;

  std::string log = run_with_format (table, DIAGNOSTICS_OUTPUT_FORMAT_SARIF_STDERR, true, [&] {
    // The plain pointer is kept after being handed over, because the loop at the end changes the
    // active entity through it.
    test_hooks *hooks = new test_hooks ();
    global_dc->set_client_hooks (hooks);

    typedef diagnostic_event e;
    test_path path;
    // The events alternate between threads: the first and third are on thread 0, the second on
    // thread 1. Two thread flows must result, with the order across them preserved. The second
    // event has an empty meaning and no logical location, the case where both are left out.
    test_event first (f, 0, 0, e::meaning (e::VERB_enter, e::NOUN_function), &fn,
                      "entry to 'f'");
    test_event second (body, 1, 1, e::meaning (), nullptr, "worker starts");
    test_event third (call, 2, 0,
                      e::meaning (e::VERB_acquire, e::NOUN_lock, e::PROPERTY_true),
                      nullptr, "lock taken");
    path.m_events = { &first, &second, &third };
    {
      auto_diagnostic_group group;
      rich_location richloc (line_table, call);
      richloc.path = &path;
      metadata_with_properties meta;
      warning_meta (&richloc, meta, 0, "double lock");
      text_art::style_manager styles;
      text_art::canvas canvas (text_art::size (3, 2), styles);
      canvas.fill_with_asterisks ();
      // Emitted while the group is still open and after its warning, so that the diagram has a
      // result to belong to.
      emit_diagram (global_dc, diagram (canvas, "stars"));
    }

    // The entity being processed, of each kind in turn.
    test_logical_location entity;
    hooks->m_active = &entity;
    // One object is altered on every pass, so each result must take its names and kind when the
    // warning is reported, not when the log is written. Kind 0 has no qualified name, and the
    // internal name stays null throughout.
    for (int kind = 0; kind <= 8; kind++)
      {
        entity.m_kind = kind;
        entity.m_name = kind == 0 ? "only a name" : "x";
        entity.m_qualified = kind == 0 ? nullptr : "p::x";
        warning_at (UNKNOWN_LOCATION, 0, "kind %d", kind);
      }
  });
  expect_golden_file (std::string (ZAF_FIXTURES) + "/sarif/client-hooks.sarif", log);
  expect_valid_sarif (log);
}

// An internal error is a failure of the tool, so it is expected among the notifications with
// "executionSuccessful" false, not among the results. The warning reported before it must not be
// lost.
TEST (sarif_format, internal_error_writes_the_log_first)
{
  source_table table;
  int status;
  std::string out = run_with_format (table, DIAGNOSTICS_OUTPUT_FORMAT_SARIF_STDERR, false, [] {
    warning_at (UNKNOWN_LOCATION, 0, "before");
    internal_error ("broken %d", 7);
  }, &status);
  EXPECT_EQ (status, 4);
  size_t end = out.find ('\n');
  // Without a newline, end + 1 would wrap to 0 and the checks below would compare an empty log, so
  // the test stops here. The log is a single line, which is why the first newline separates it
  // from the backtrace.
  ASSERT_NE (end, std::string::npos);
  std::string log = out.substr (0, end + 1);
  EXPECT_EQ (log, std::string ("{\"$schema\": \"") + schema_url
                    + "\", \"version\": \"2.1.0\", \"runs\": [{\"tool\": "
                      "{\"driver\": {\"name\": \"zaf\", \"rules\": []}}, "
                      "\"invocations\": [{\"executionSuccessful\": false, "
                      "\"toolExecutionNotifications\": [{\"locations\": [{}], "
                      "\"message\": {\"text\": \"broken 7\"}, \"level\": \"error\"}]}], "
                      "\"artifacts\": [], \"results\": [{\"ruleId\": \"warning\", "
                      "\"level\": \"warning\", \"message\": {\"text\": \"before\"}, "
                      "\"locations\": [{}]}]}]}\n");
  expect_valid_sarif (log);
  // The frames of the backtrace follow on standard error; their first is
  // the caller of internal_error.
  std::string rest = out.substr (end + 1);
  // The $_3 in the pattern is the closure type's number, counted from 0 through this source: the
  // lambdas of the three tests above are 0 to 2. Adding or removing a lambda before this test
  // changes the number and breaks the match.
  EXPECT_TRUE (std::regex_search (
    rest, std::regex ("^Internal compiler error:\n0x[0-9a-f]+ [^\n]*TestBody"
                      "\\(\\)::\\$_3::operator\\(\\)\\(\\) const\n\t[^\n]*"
                      "/diagnostic-format-sarif-test\\.cc:")))
    << rest;
  // Addresses and the number of frames vary between builds, so each frame, an address line and a
  // tab-indented source line, is removed before the fixed text is compared. A frame lacking its
  // second line would remain and fail the comparison.
  EXPECT_EQ (std::regex_replace (rest,
                                 std::regex ("0x[0-9a-f]+ [^\n]*\n\t[^\n]*\n"),
                                 ""),
             "Internal compiler error:\n"
             "Please submit a full bug report, with preprocessed source (by "
             "using -freport-bug).\n"
             "Please include the complete backtrace with any bug report.\n"
             "See " ZAF_BUG_REPORT_URL " for instructions.\n");
}

// A fix-it names its own file even where the diagnostic has no location.
TEST (sarif_format, fix_at_a_location_of_its_own)
{
  source_table table;
  table.add ("f.c", "int x\n");
  // "int x" fills columns 1 to 5, so column 6 is just past the text. Inserting there deletes
  // nothing, and the expected region starts and ends at 6.
  const location_t end_of_x = table.at (1, 6);
  int status;
  std::string log = run_with_format (table, DIAGNOSTICS_OUTPUT_FORMAT_SARIF_STDERR, false, [&] {
    rich_location richloc (line_table, UNKNOWN_LOCATION);
    richloc.add_fixit_insert_before (end_of_x, ";");
    error_at (&richloc, "expected %<;%>");
  }, &status);
  // An ordinary error makes the exit status 1, yet the log calls the execution successful, since
  // the tool itself did its work. The result's location is empty, but f.c is listed among the
  // artifacts because the fix refers to it.
  EXPECT_EQ (status, 1);
  EXPECT_EQ (log, std::string ("{\"$schema\": \"") + schema_url
                    + "\", \"version\": \"2.1.0\", \"runs\": [{\"tool\": "
                      "{\"driver\": {\"name\": \"zaf\", \"rules\": []}}, "
                      "\"invocations\": [{\"executionSuccessful\": true, "
                      "\"toolExecutionNotifications\": []}], \"artifacts\": "
                      "[{\"location\": {\"uri\": \"@DIR@/f.c\"}, \"contents\": "
                      "{\"text\": \"int x\\n\"}}], \"results\": [{\"ruleId\": \"error\", "
                      "\"level\": \"error\", \"message\": {\"text\": \"expected ';'\"}, "
                      "\"locations\": [{}], \"fixes\": [{\"artifactChanges\": "
                      "[{\"artifactLocation\": {\"uri\": \"@DIR@/f.c\"}, \"replacements\": "
                      "[{\"deletedRegion\": {\"startLine\": 1, \"startColumn\": 6, "
                      "\"endColumn\": 6}, \"insertedContent\": {\"text\": \";\"}}]}]}]}]}]}\n");
  expect_valid_sarif (log);
}

// A location inside a character takes the character's columns, so none is
// 0: an error and its fix-it on the last byte of U+200B at the start of a
// line, and a range ending inside U+4E2D, which it covers.
TEST (sarif_format, columns_inside_characters)
{
  source_table table;
  // U+200B takes bytes 1 to 3 and no display column; "x = " then fills columns 1 to 4. U+4E2D
  // takes bytes 8 to 10 and columns 5 and 6.
  table.add ("f.c", "\xe2\x80\x8bx = \xe4\xb8\xad;\n");
  const location_t last_byte = table.at (1, 3);
  const location_t into_wide = table.range (1, 8, 8, 9);
  std::string log = run_with_format (table, DIAGNOSTICS_OUTPUT_FORMAT_SARIF_STDERR, false, [&] {
    rich_location richloc (line_table, last_byte);
    richloc.add_fixit_insert_before ("y");
    error_at (&richloc, "after a zero-width space");
    error_at (into_wide, "into a wide character");
  });
  // End columns are exclusive. The wide character gives 5 to 7 although the range stops at its
  // second byte. The zero-width one still gets a region from 1 to 2, while the insertion before it
  // is empty, from 1 to 1.
  for (const char *region :
       { "\"region\": {\"startLine\": 1, \"startColumn\": 1, \"endColumn\": 2}",
         "\"deletedRegion\": {\"startLine\": 1, \"startColumn\": 1, "
         "\"endColumn\": 1}",
         "\"region\": {\"startLine\": 1, \"startColumn\": 5, "
         "\"endColumn\": 7}" })
    EXPECT_NE (log.find (region), std::string::npos) << region << "\n" << log;
  expect_valid_sarif (log);
}

} // namespace
