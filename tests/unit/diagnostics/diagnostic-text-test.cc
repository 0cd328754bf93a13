// The text of diagnostics at real locations and its extras: location
// prefixes with and without columns, the include chain, the option, CWE
// and rule suffixes with and without hyperlinks, the machine-readable
// fix-it lines of ZAF_EXTRA_DIAGNOSTIC_OUTPUT, escaped strings, plural
// messages with counts beyond 32 bits, and the terminal width.  Each case
// runs in a forked copy of the process with the global context set up.

#include "diagnostic.h"

#include "input.h"
#include "intl.h"
#include "text-art/theme.h"
#include "text-art/types.h"

#include "../test-support.h"
#include "message-catalog.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using outcome = child_outcome;

// Runs FN in a forked copy of this process with standard error collected;
// the copy sets up the global context first and finishes it afterwards.
outcome
run_forked (const std::function<void ()> &fn)
{
  // Setup and finish both run in the child, so changes to global_dc or the environment end with it
  // and no case sees another's. The text that finish writes is collected too and belongs in a
  // test's expected output.
  return run_forked_collecting_stderr ([&] {
    progname = "zaf";
    global_dc->initialize (4);
    fn ();
    global_dc->finish ();
  });
}

// A line table over "a.c" with LINES lines, the location of column COL of
// line L given by at (L, COL).
struct source
{
  // Points the global line_table at this table, which lets error_at turn a location into a file
  // and line. A test makes its source inside FN, so the destructor has run by the time run_forked
  // calls finish.
  source ()
  {
    linemap_initialize (&set, BUILTINS_LOCATION);
    linemap_add (&set, LC_ENTER, 0, "a.c", 1);
    line_table = &set;
  }
  // The global pointer is cleared before the arrays go, so it is not left pointing at freed maps.
  ~source ()
  {
    line_table = nullptr;
    free (set.ordinary_maps.maps);
    free (set.adhoc_entries);
  }

  // Starting the line changes the table as well as giving a location: the line becomes the current
  // one, and a later LC_ENTER takes it as the line of the include. The 100 is a hint for the
  // widest column, and the tests stay below it.
  location_t at (int line, int col)
  {
    linemap_line_start (&set, line, 100);
    return linemap_position_for_column (&set, col);
  }

  // line_table holds the address of this member, so the object has to stay in place for as long as
  // it is in use.
  line_maps set;
};

// The string is allocated with xasprintf, so whoever receives it has to free it. Option 0 stands
// for no option and gives null. The two diagnostic kinds are ignored, so a warning turned into an
// error keeps its plain "-Wopt" name.
char *
option_name (const diagnostic_context *, int opt, diagnostic_t, diagnostic_t)
{
  if (opt == 0)
    return nullptr;
  return xasprintf ("-Wopt%d", opt);
}

char *
option_url (const diagnostic_context *, int opt, unsigned)
{
  return xasprintf ("https://doc/%d", opt);
}

} // namespace

TEST (diagnostic_prefix, locations_and_columns)
{
  outcome o = run_forked ([] {
    source s;
    location_t loc = s.at (3, 5);
    error_at (loc, "at a line");
    global_dc->print_column = true;
    global_dc->column_measure = 1;
    error_at (loc, "with a byte column");
    // The origin is added to the column less one: 5 - 1 + 0 gives 4, where the earlier origin of 1
    // gave 5.
    global_dc->first_column_number = 0;
    warning_at (loc, 0, "from column origin 0");
    // Column 0 means the line as a whole, so no column is printed even with print_column on.
    error_at (s.at (4, 0), "without a column");
    error_at (BUILTINS_LOCATION, "built in");
    error_at (UNKNOWN_LOCATION, "nowhere");
  });
  EXPECT_EQ (o.err, "a.c:3: error: at a line\n"
                    "a.c:3:5: error: with a byte column\n"
                    "a.c:3:4: warning: from column origin 0\n"
                    "a.c:4: error: without a column\n"
                    "<built-in>: error: built in\n"
                    "zaf: error: nowhere\n");
}

// The largest origin -fdiagnostics-column-origin= accepts, added to a
// column.
TEST (diagnostic_prefix, the_largest_column_origin)
{
  // Column 5 becomes 5 - 1 + 2147483647 = 2147483651, which no longer fits in a 32-bit int, so the
  // sum has to be made in a wider type. Column 1 gives exactly INT_MAX, the last value that would
  // fit.
  outcome o = run_forked ([] {
    source s;
    global_dc->print_column = true;
    global_dc->column_measure = 1;
    global_dc->first_column_number = INT_MAX;
    error_at (s.at (3, 5), "column 5");
    error_at (s.at (3, 1), "column 1");
  });
  EXPECT_EQ (o.err, "a.c:3:2147483651: error: column 5\n"
                    "a.c:3:2147483647: error: column 1\n");
}

TEST (diagnostic_prefix, include_chain_once_per_file)
{
  outcome o = run_forked ([] {
    source s;
    s.at (2, 1);
    linemap_add (&s.set, LC_ENTER, 0, "b.h", 1);
    s.at (1, 1);
    linemap_add (&s.set, LC_ENTER, 0, "c.h", 1);
    location_t in_c = s.at (7, 2);
    error_at (in_c, "deep");
    error_at (in_c, "same place again");
    // With a null name, leaving goes back to the including file: first from c.h to b.h, then from
    // b.h to a.c.
    linemap_add (&s.set, LC_LEAVE, 0, nullptr, 0);
    linemap_add (&s.set, LC_LEAVE, 0, nullptr, 0);
    s.at (5, 1);
    // The same file name entered again gets a new map with its own includer, so the chain is
    // printed once more, now from a.c:5.
    linemap_add (&s.set, LC_ENTER, 0, "c.h", 1);
    error_at (s.at (3, 1), "included again from elsewhere");
  });
  EXPECT_EQ (o.err, "In file included from b.h:1,\n"
                    "                 from a.c:2:\n"
                    "c.h:7: error: deep\n"
                    "c.h:7: error: same place again\n"
                    "In file included from a.c:5:\n"
                    "c.h:3: error: included again from elsewhere\n");
}

TEST (diagnostic_suffix, option_cwe_and_rules)
{
  outcome o = run_forked ([] {
    global_dc->print_option_name = true;
    global_dc->print_cwe = true;
    global_dc->print_rules = true;
    global_dc->option_name_fn = option_name;
    global_dc->option_url_fn = option_url;
    diagnostic_metadata meta;
    meta.add_cwe (476);
    diagnostic_metadata::precanned_rule rule ("MEM-1", "https://rules/1");
    // A rule without a text leaves no brackets in the output, even though it has a URL.
    diagnostic_metadata::precanned_rule silent (nullptr, "https://rules/2");
    meta.add_rule (rule);
    meta.add_rule (silent);
    rich_location richloc (line_table, UNKNOWN_LOCATION);
    // Without a URL format no hyperlink is written, though URLs exist.
    warning_meta (&richloc, meta, 2, "plain");
    error_at (UNKNOWN_LOCATION, "no option");
    // From here the text inside each pair of brackets is wrapped in an opening and a closing
    // escape sequence, both ended by ESC and a backslash. The brackets stay outside the link, and
    // the order remains CWE, rule, option.
    global_dc->output_printer->url_format = URL_FORMAT_ST;
    warning_meta (&richloc, meta, 3, "linked");
  });
  EXPECT_EQ (o.err,
             "zaf: warning: plain [CWE-476] [MEM-1] [-Wopt2]\n"
             "zaf: error: no option\n"
             "zaf: warning: linked"
             " [\033]8;;https://cwe.mitre.org/data/definitions/476.html"
             "\033\\CWE-476\033]8;;\033\\]"
             " [\033]8;;https://rules/1\033\\MEM-1\033]8;;\033\\]"
             " [\033]8;;https://doc/3\033\\-Wopt3\033]8;;\033\\]\n");
}

TEST (diagnostic_suffix, option_suffix_in_colour_names_the_final_kind)
{
  outcome o = run_forked ([] {
    global_dc->print_option_name = true;
    global_dc->option_name_fn = option_name;
    // The warning is raised to an error before it is printed, so both the kind and the option name
    // are coloured as for an error (01;31).
    global_dc->all_warnings_are_errors = true;
    pp_show_color (global_dc->output_printer) = true;
    warning (1, "w");
    // Turning the flag off again does not stop the closing line about warnings treated as errors,
    // which comes after the one diagnostic.
    global_dc->all_warnings_are_errors = false;
  });
  EXPECT_EQ (o.err, "\033[01m\033[Kzaf:\033[m\033[K \033[01;31m\033[Kerror: "
                    "\033[m\033[Kw [\033[01;31m\033[K-Wopt1\033[m\033[K]\n"
                    "zaf: some warnings being treated as errors\n");
}

TEST (diagnostic_fixits, machine_readable_lines)
{
  struct row
  {
    const char *value;
    const char *expected;
  } rows[] = {
    { "fixits-v1",
      "a.c:3: error: replace\n"
      "fix-it:\"a.c\":{3:5-3:8}:\"new\"\n"
      "fix-it:\"a.c\":{3:10-3:10}:\"a\\tb\\\"c\\\\\\177\"\n" },
    { "fixits-v3", "a.c:3: error: replace\n" },
    { "", "a.c:3: error: replace\n" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.value);
      outcome o = run_forked ([&] {
        // The variable is read while the context is being initialized, so the context that
        // run_forked set up is finished first and a new one started after setenv.
        global_dc->finish ();
        setenv ("ZAF_EXTRA_DIAGNOSTIC_OUTPUT", r.value, 1);
        global_dc->initialize (0);
        source s;
        rich_location richloc (&s.set, s.at (3, 5));
        // The range given here includes its last column, while the printed one ends just after it:
        // columns 5 to 7 come out as 3:5-3:8. The insertion below replaces nothing, so its start
        // and end are both 3:10.
        richloc.add_fixit_replace (
          source_range::from_locations (s.at (3, 5), s.at (3, 7)), "new");
        richloc.add_fixit_insert_before (s.at (3, 10), "a\tb\"c\\\x7f");
        error_at (&richloc, "replace");
      });
      EXPECT_EQ (o.err, r.expected);
    }
}

TEST (diagnostic_fixits, display_columns_are_chosen_by_v2)
{
  outcome o = run_forked ([] {
    global_dc->finish ();
    setenv ("ZAF_EXTRA_DIAGNOSTIC_OUTPUT", "fixits-v2", 1);
    global_dc->initialize (0);
    // The child's memory is lost to the parent, so the chosen format travels back as a number on
    // standard error.
    fprintf (stderr, "%d", global_dc->extra_output);
  });
  EXPECT_EQ (o.err, "2");
}

TEST (diagnostic_text, escaped_strings)
{
  struct row
  {
    const char *text;
    const char *expected;
  } rows[] = {
    { "", "\"\"" },
    { "plain text", "\"plain text\"" },
    { "tab\there", "\"tab\\there\"" },
    { "line\n", "\"line\\n\"" },
    { "q\"b\\", "\"q\\\"b\\\\\"" },
    { "\x7f\x01\xff", "\"\\177\\001\\377\"" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.expected);
      pretty_printer pp;
      // A byte without a short escape is written as a backslash and three octal digits. 0xff has
      // to give 377, so it must be taken as an unsigned value even where char is signed.
      print_escaped_string (&pp, r.text);
      EXPECT_STREQ (pp_formatted_text (&pp), r.expected);
    }
}

TEST (diagnostic_text, num_digits)
{
  // Pairs of a value and its digit count, chosen on both sides of a power of ten; 0 counts as one
  // digit.
  const int values[][2] = { { 0, 1 },        { 9, 1 },
                            { 10, 2 },       { 99, 2 },
                            { 100, 3 },      { 123456, 6 },
                            { INT_MAX, 10 } };
  for (const auto &v : values)
    {
      SCOPED_TRACE (v[0]);
      EXPECT_EQ (num_digits (v[0]), v[1]);
    }
  // The expected message is a regular expression, which is why the dot is escaped and the line
  // number is left open.
  EXPECT_DEATH (num_digits (-1), "internal compiler error: in num_digits, at "
                                 "diagnostic-format-text\\.cc:[0-9]+");
}

TEST (diagnostic_text, terminal_width)
{
  struct row
  {
    const char *columns;
    int width;
  } rows[] = {
    { "100", 100 }, { "7", 7 }, { "0", INT_MAX }, { "-5", INT_MAX },
    { "abc", INT_MAX }, { nullptr, INT_MAX },
  };
  // Standard input is swapped for /dev/null so that a real terminal there cannot supply a width. A
  // COLUMNS value that is missing, not a number or not positive then gives INT_MAX.
  int saved_stdin = dup (0);
  int devnull = open ("/dev/null", O_RDONLY);
  dup2 (devnull, 0);
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.columns ? r.columns : "unset");
      if (r.columns)
        setenv ("COLUMNS", r.columns, 1);
      else
        unsetenv ("COLUMNS");
      EXPECT_EQ (get_terminal_width (), r.width);
    }
  dup2 (saved_stdin, 0);
  close (saved_stdin);
  close (devnull);
  unsetenv ("COLUMNS");

  // The caret width: the value less one, or from the terminal for 0.
  diagnostic_context dc {};
  dc.initialize (0);
  EXPECT_EQ (dc.source_printing_options.max_width, INT_MAX - 1);
  diagnostic_set_caret_max_width (&dc, 80);
  EXPECT_EQ (dc.source_printing_options.max_width, 79);
  // 1 less one leaves 0 columns, which counts as no limit and not as an empty line.
  diagnostic_set_caret_max_width (&dc, 1);
  EXPECT_EQ (dc.source_printing_options.max_width, INT_MAX);
  // The terminal's own width needs a terminal: the rest above does not.
  const std::string no_terminal = why_no_pseudo_terminal ();
  if (no_terminal.empty ())
    {
      // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
      // process. The other side can be opened once grantpt and unlockpt have succeeded.
      int master = posix_openpt (O_RDWR | O_NOCTTY);
      ASSERT_GE (master, 0);
      ASSERT_EQ (grantpt (master), 0);
      ASSERT_EQ (unlockpt (master), 0);
      FILE *tty = fopen (ptsname (master), "w");
      ASSERT_NE (tty, nullptr);
      FILE *saved = pp_buffer (dc.output_printer)->stream;
      // A width of 0 asks about the stream the printer writes to, so that stream has to be the
      // terminal for COLUMNS to count: 120 less one gives 119.
      pp_buffer (dc.output_printer)->stream = tty;
      setenv ("COLUMNS", "120", 1);
      diagnostic_set_caret_max_width (&dc, 0);
      EXPECT_EQ (dc.source_printing_options.max_width, 119);
      unsetenv ("COLUMNS");
      // The old stream goes back before the terminal is closed, as dc still has to finish with its
      // printer.
      pp_buffer (dc.output_printer)->stream = saved;
      fclose (tty);
      close (master);
    }
  dc.finish ();
  // Skipping returns from the test, so it waits until the other checks are done and dc is
  // finished.
  if (!no_terminal.empty ())
    GTEST_SKIP () << no_terminal;
}

namespace {

// The plural rule shows which number reaches the catalog. A count too large is cut to its last six
// digits plus 1000000: 2^32 + 5 = 4294967301 becomes 1967301 and picks form 1. Cutting it to 32
// bits would give 5 and form 0 instead. The translations leave out the count, so the output names
// just the form.
const char plural_po[]
  = "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=3; plural=(n==1967301 ? 1 : n==7 ? 2 : 0);\\n\"\n"
    "\n"
    "msgid \"%wu thing\"\n"
    "msgid_plural \"%wu things\"\n"
    "msgstr[0] \"other\"\n"
    "msgstr[1] \"last six digits\"\n"
    "msgstr[2] \"seven\"\n";

} // namespace

TEST (diagnostic_text, plural_counts_beyond_32_bits)
{
  if (!have_msgfmt ())
    GTEST_SKIP () << "msgfmt is not installed";
  temp_dir scratch ("zaf-plural");
  const std::string &dir = scratch.root;
  // A fatal failure inside the helper returns from the helper alone; this macro makes it end the
  // test as well.
  ASSERT_NO_FATAL_FAILURE (make_xx_catalog (dir, plural_po));

  outcome o = run_forked ([&] {
    // gettext ignores LANGUAGE in the plain C locale, so another locale is set. All of this has to
    // be in place before zaf_init_libintl.
    setenv ("LC_ALL", "C.UTF-8", 1);
    setenv ("LANGUAGE", "xx", 1);
    zaf_locale_directory = dir.c_str ();
    zaf_init_libintl ();
    uint64_t big = (uint64_t (1) << 32) + 5;
    inform_plural_at (UNKNOWN_LOCATION, big, "%wu thing", "%wu things", big);
    inform_plural_at (UNKNOWN_LOCATION, 7, "%wu thing", "%wu things",
                      uint64_t (7));
    // 2^32 + 7 keeps 967303, not 7.
    error_plural_at (UNKNOWN_LOCATION, big + 2, "%wu thing", "%wu things",
                     big + 2);
  });
  std::filesystem::remove_all (dir);
  EXPECT_EQ (o.err, "zaf: note: last six digits\n"
                    "zaf: note: seven\n"
                    "zaf: error: other\n");
}

TEST (diagnostic_text, lang_chooses_the_diagram_theme)
{
  struct row
  {
    const char *lang;
    const char *theme;
  } rows[] = {
    { "C", "ascii" },      { "C.UTF-8", "emoji" }, { "POSIX", "emoji" },
    { "", "emoji" },       { nullptr, "emoji" },
  };
  for (const row &r : rows)
    {
      // Just the exact name "C" gives ASCII; an empty or unset LANG is treated like any other
      // value.
      SCOPED_TRACE (r.lang ? r.lang : "unset");
      outcome o = run_forked ([&] {
        global_dc->finish ();
        if (r.lang)
          setenv ("LANG", r.lang, 1);
        else
          unsetenv ("LANG");
        global_dc->initialize (0);
        const text_art::theme *t = global_dc->diagram_theme;
        // Emoji is asked about first, because a theme with emoji may call itself unicode too.
        fputs (!t                 ? "none"
               : t->uses_emoji () ? "emoji"
               : t->is_unicode () ? "unicode"
                                  : "ascii",
               stderr);
      });
      EXPECT_EQ (o.err, r.theme);
    }
}

TEST (diagnostic_text, diagrams_need_a_theme)
{
  outcome o = run_forked ([] {
    text_art::style_manager styles;
    text_art::canvas canvas (text_art::size (3, 2), styles);
    canvas.fill_with_asterisks ();
    diagram d (canvas, "stars");
    global_dc->set_text_art_charset (DIAGNOSTICS_TEXT_ART_CHARSET_NONE);
    emit_diagram (global_dc, d);
    // Marks the place in the output: nothing stands before the "|", so the diagram emitted without
    // a theme wrote nothing.
    fputs ("|", stderr);
    global_dc->set_text_art_charset (DIAGNOSTICS_TEXT_ART_CHARSET_UNICODE);
    EXPECT_TRUE (global_dc->diagram_theme->is_unicode ());
    EXPECT_FALSE (global_dc->diagram_theme->uses_emoji ());
    global_dc->set_text_art_charset (DIAGNOSTICS_TEXT_ART_CHARSET_ASCII);
    // The canvas of 3 by 2 comes out as two rows of three asterisks, each indented by two blanks,
    // with a newline before them and an empty line after.
    emit_diagram (global_dc, d);
  });
  EXPECT_EQ (o.err, "|\n  ***\n  ***\n\n");
}

TEST (diagnostic_text, direct_notes_are_written_when_printed)
{
  // The "|" written straight to the stream comes after the note.
  outcome o = run_forked ([] {
    print_extra_note (global_dc, UNKNOWN_LOCATION, "%d things", 3);
    fputs ("|", stderr);
    fflush (stderr);
    // Suppressed notes are dropped even when printed directly, so "hidden" does not follow the
    // "|".
    global_dc->suppress_notes = true;
    print_extra_note (global_dc, UNKNOWN_LOCATION, "hidden");
  });
  EXPECT_EQ (o.err, "zaf: note: 3 things\n|");
}
