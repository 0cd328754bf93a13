// The driver's own diagnostics as JSON and SARIF (-fdiagnostics-format=):
// the documents on standard error and in files named after -dumpbase, a
// file that cannot be written, a compiler's document of the same name,
// names that are not UTF-8, colours, and a compiler killed by a signal.

#include "harness.h"

#include "../unit/test-support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace driver_harness;

// Case rows leave their trailing fields at the defaults.
#pragma clang diagnostic ignored "-Wmissing-field-initializers"

namespace
{

// One top-level diagnostic object of the driver, which knows no locations.
std::string
diagnostic (const std::string &kind, const std::string &message,
            const std::string &children = "")
{
  // The message and the children go in as they stand, with no escaping, so a caller must pass text
  // that is already valid inside a JSON string, and children that are complete objects. The text
  // is compared byte for byte, so the order of the keys and the spaces between them matter as much
  // as the values.
  return "{\"kind\": \"" + kind + "\", \"message\": \"" + message
         + "\", \"children\": [" + children
         + "], \"column-origin\": 1, \"locations\": [], \"escape-source\": false}";
}

// What the driver reports for "-c nosuch.o": -c stops before linking, so the object is unused, and
// it does not exist either. The warning comes first, then the error, and the newline after the
// closing bracket belongs to the document.
const std::string unused_and_missing
  = "[" + diagnostic ("warning", "nosuch.o: linker input file unused because linking not done")
    + ", "
    + diagnostic ("error", "nosuch.o: linker input file not found: No such file or directory")
    + "]\n";

// An array of characters rather than a std::string, so whoever joins it to a literal has to make
// one side a std::string first; two plain character arrays cannot be added.
const char schema_url[] = "https://raw.githubusercontent.com/oasis-tcs/"
                          "sarif-spec/master/Schemata/sarif-schema-2.1.0.json";

// A log of the driver's run with these toolExecutionNotifications and
// results.
std::string
sarif_log (bool successful, const std::string &notifications, const std::string &results)
{
  // The notifications and results are pasted between their brackets, so several of them must
  // arrive already joined with ", ", and an empty string gives an empty array. The successful flag
  // is separate from the exit status: the tests expect true for runs that exit with 1 after
  // ordinary errors, and false where the compiler died from a signal.
  return std::string ("{\"$schema\": \"") + schema_url
         + "\", \"version\": \"2.1.0\", \"runs\": [{\"tool\": {\"driver\": "
           "{\"name\": \"zaf\", \"rules\": []}}, \"invocations\": "
           "[{\"executionSuccessful\": "
         + (successful ? "true" : "false") + ", \"toolExecutionNotifications\": ["
         + notifications + "]}], \"artifacts\": [], \"results\": [" + results + "]}]}\n";
}

// One result of the driver, with the message of a note in its group.
std::string
sarif_result (const std::string &kind, const std::string &message,
              const std::string &note = "")
{
  // The kind serves as both the rule and the level, which fits "error" and "warning". A fatal
  // error is expected without a "level" key, so the tests write that result out by hand instead of
  // calling this function. The driver has no locations to give, which shows here as one empty
  // object, not as an empty array.
  std::string result = "{\"ruleId\": \"" + kind + "\", \"level\": \"" + kind
                       + "\", \"message\": {\"text\": \"" + message
                       + "\"}, \"locations\": [{}]";
  // Without a note the key is left out altogether; an empty relatedLocations array would not match
  // the expected logs.
  if (!note.empty ())
    result += ", \"relatedLocations\": [{\"message\": {\"text\": \"" + note + "\"}}]";
  // The object is closed only here, so that the note's group can still be added after the
  // locations.
  return result + "}";
}

// Inputs for a run whose one diagnostic is a warning. The object b.o exists, though empty, so with
// -c it is reported as unused but not as missing, and a.c gives the run something to compile.
const std::map<std::string, std::string> c_and_object
  = { { "a.c", "int a;\n" }, { "b.o", "" } };

run_options
with_actions (const char *actions)
{
  run_options o;
  o.actions = actions;
  return o;
}

// True only for a driver that exited by itself. One killed by a signal fails the first test, so
// WEXITSTATUS is never asked about a status it has no meaning for, and a crash cannot pass for an
// expected exit code.
bool
exited_with (const run_result &r, int status)
{
  return WIFEXITED (r.status) && WEXITSTATUS (r.status) == status;
}

// Each row gives a command line, the exit status and the two output streams it must produce. The
// document is expected on standard error while standard output stays empty.
TEST (zaf_formats, write_the_drivers_diagnostics_to_standard_error)
{
  // The note sits inside its error's children, which is how a group looks in JSON. It has no
  // "children" and no "column-origin" key, so diagnostic () cannot build it and it is written out.
  // Nothing about nosuch.o follows, although the command line names it: the run ends on the bad
  // option before the inputs are looked at.
  const std::string bad_format
    = "[" + diagnostic ("error", "unrecognized argument in option '-fdiagnostics-format=bogus'",
                        "{\"kind\": \"note\", \"message\": \"valid arguments to "
                        "'-fdiagnostics-format=' are: json json-file json-stderr "
                        "sarif-file sarif-stderr text\", \"locations\": [], "
                        "\"escape-source\": false}")
      + "]\n";
  // In the row that is not UTF-8, the byte E9 would begin a three-byte sequence, but a dot follows
  // it, so it is expected to come out as U+FFFD, the bytes EF BF BD. The bad argument rows first
  // select json and then give the bogus format, so the error about the second is already reported
  // in the first. A run with nothing to report still writes a document, the empty array.
  std::vector<driver_case> cases = {
    { "two diagnostics, two objects", { "-fdiagnostics-format=json", "-c", "nosuch.o" }, 1,
      "", unused_and_missing },
    { "json-stderr is json", { "-fdiagnostics-format=json-stderr", "-c", "nosuch.o" }, 1,
      "", unused_and_missing },
    { "a bad argument and its note in one group",
      { "-fdiagnostics-format=json", "-fdiagnostics-format=bogus", "-c", "nosuch.o" },
      1,
      "",
      bad_format },
    // Hyperlinks are for terminals, before the format's option or after.
    { "no hyperlinks",
      { "-fdiagnostics-urls=always", "-fdiagnostics-format=json", "-fdiagnostics-urls=always",
        "-fdiagnostics-format=bogus", "-c", "nosuch.o" },
      1,
      "",
      bad_format },
    // The document is written, and the notice is left out of it.
    { "a fatal error", { "-fdiagnostics-format=json" }, 1, "",
      "[" + diagnostic ("fatal error", "no input files") + "]\n" },
    { "a name that is not UTF-8",
      { "-fdiagnostics-format=json", "-c", "nosuch\xe9.o" },
      1,
      "",
      "[" + diagnostic ("warning", "nosuch\xef\xbf\xbd.o: linker input file unused because "
                                   "linking not done")
        + ", "
        + diagnostic ("error", "nosuch\xef\xbf\xbd.o: linker input file not found: No such "
                               "file or directory")
        + "]\n" },
    { "no colours", { "-fdiagnostics-color=always", "-fdiagnostics-format=json",
                      "-c", "nosuch.o" }, 1, "", unused_and_missing },
    { "nothing to report", { "-fdiagnostics-format=json", "-c", "a.c" }, 0, "", "[]\n",
      "@any@", 0, {}, { { "a.c", "int a;\n" } }, { "a.out" } },
  };
  // The table is only data up to here; this call performs the runs and compares each with its row.
  run_cases (cases);
}

// A text diagnostic printed before the format's option leaves nothing of
// itself in the document: each message is its own text, without the
// earlier prefix or its colours.
TEST (zaf_formats, messages_after_a_text_diagnostic)
{
  // Provoked by -Wformat=9, as 9 lies outside 0 to 2. The option stands before the format's
  // option, so this message is printed as text and must not turn up in the expected documents
  // below.
  const std::string text_error = "argument to '-Wformat=' is not between 0 and 2";
  const std::string bad_colour = "unrecognized argument in option '-fdiagnostics-color=bogus'";
  const std::string colour_note = "valid arguments to '-fdiagnostics-color=' are: always auto never";
  const std::string bad_save_temps = "'-save-temps=bogus' is an unknown '-save-temps' option";
  // Just the two messages reported after the format took effect. The fatal error is the last,
  // since the run goes no further than the bad -save-temps argument.
  const std::string json
    = "["
      + diagnostic ("error", bad_colour,
                    "{\"kind\": \"note\", \"message\": \"" + colour_note
                      + "\", \"locations\": [], \"escape-source\": false}")
      + ", " + diagnostic ("fatal error", bad_save_temps) + "]\n";
  // The same two messages as a log. The note becomes a related location of its error, and the
  // fatal error is written by hand because it carries no level.
  const std::string sarif
    = sarif_log (true, "",
                 sarif_result ("error", bad_colour, colour_note)
                   + ", {\"ruleId\": \"fatal error\", \"message\": {\"text\": \""
                   + bad_save_temps + "\"}, \"locations\": [{}]}");
  const struct
  {
    const char *name;
    const char *format;
    // Options placed ahead of -Wformat=9, and those placed right behind the format's option. They
    // let a row switch colours on at either point while the rest of the command line stays the
    // same.
    std::vector<std::string> before;
    std::vector<std::string> after;
    std::string doc;
  } rows[] = {
    { "json", "json", {}, {}, json },
    { "json, colours before", "json", { "-fdiagnostics-color=always" }, {}, json },
    { "json, colours after", "json", {}, { "-fdiagnostics-color=always" }, json },
    { "sarif", "sarif-stderr", {}, {}, sarif },
    { "sarif, colours before", "sarif-stderr", { "-fdiagnostics-color=always" }, {}, sarif },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      staged_install install;
      install.write_file ("a.c", "int a;\n");
      // The order is the point of the test. For "json, colours after" it gives -Wformat=9,
      // -fdiagnostics-format=json, -fdiagnostics-color=always, -fdiagnostics-color=bogus,
      // -save-temps=bogus, -c, a.c: a text error, the switch to a document, then the two errors
      // the document must hold.
      std::vector<std::string> args = row.before;
      args.push_back ("-Wformat=9");
      args.push_back (std::string ("-fdiagnostics-format=") + row.format);
      args.insert (args.end (), row.after.begin (), row.after.end ());
      for (const char *arg : { "-fdiagnostics-color=bogus", "-save-temps=bogus", "-c", "a.c" })
        args.push_back (arg);
      run_result r = run (install, args);
      EXPECT_TRUE (exited_with (r, 1)) << r.status;
      // The text error first, coloured or not, then the document.
      size_t end = r.err.find ('\n');
      // This has to stop the test, not just note a failure: with no newline, end + 1 would wrap
      // round to 0 and the whole output would be taken for the document.
      ASSERT_NE (end, std::string::npos) << r.err;
      std::string text = r.err.substr (0, end);
      // The colour options are taken before all others.
      if (row.before.empty () && row.after.empty ())
        EXPECT_EQ (text, "zaf: error: " + text_error);
      else
        EXPECT_NE (text.find ("\33[01;31m\33[Kerror: \33[m\33[K"), std::string::npos)
          << text;
      // Starts after the newline that ends the text error, so the comparison also shows that
      // nothing stands between that line and the document.
      std::string doc = r.err.substr (end + 1);
      EXPECT_EQ (doc, row.doc);
      if (row.doc == sarif)
        expect_valid_sarif (doc);
    }
}

// The expected log is written out in full here instead of being built with sarif_log and
// sarif_result, so it checks the shape those two produce as well. The warning and the error are
// two results of one run, and the run counts as successful although the status is 1.
TEST (zaf_formats, sarif_on_standard_error)
{
  staged_install install;
  run_result r = run (install, { "-fdiagnostics-format=sarif-stderr", "-c", "nosuch.o" });
  EXPECT_TRUE (exited_with (r, 1));
  EXPECT_EQ (r.err,
             std::string ("{\"$schema\": \"") + schema_url
               + "\", \"version\": \"2.1.0\", \"runs\": [{\"tool\": {\"driver\": "
                 "{\"name\": \"zaf\", \"rules\": []}}, \"invocations\": "
                 "[{\"executionSuccessful\": true, \"toolExecutionNotifications\": []}], "
                 "\"artifacts\": [], \"results\": [{\"ruleId\": \"warning\", "
                 "\"level\": \"warning\", \"message\": {\"text\": \"nosuch.o: linker "
                 "input file unused because linking not done\"}, \"locations\": [{}]}, "
                 "{\"ruleId\": \"error\", \"level\": \"error\", \"message\": {\"text\": "
                 "\"nosuch.o: linker input file not found: No such file or "
                 "directory\"}, \"locations\": [{}]}]}]}\n");
  expect_valid_sarif (r.err);
}

// For each file format one installation goes through a chain of runs in the same working
// directory. Every later step depends on the file the step before it left, so the document is
// removed in between; a step moved or dropped would find a stale file or a link in its way.
TEST (zaf_formats, write_files_named_after_the_dump_base)
{
  const struct
  {
    const char *format;
    // The document's name for "-dumpbase out". The JSON suffix has the driver's name in it and the
    // SARIF one does not. Code below relies on each name starting with the three letters "out".
    const char *file;
  } rows[] = { { "-fdiagnostics-format=json-file", "out.zaf.json" },
               { "-fdiagnostics-format=sarif-file", "out.sarif" } };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.format);
      staged_install install;
      run_result r = run (install, { "-dumpbase", "out", row.format, "-c", "nosuch.o" });
      EXPECT_TRUE (exited_with (r, 1));
      EXPECT_EQ (r.err, "");
      // The list must match exactly, so a second file left in the working directory fails the
      // test, and so does a document under another name.
      EXPECT_EQ (r.work_files, std::vector<std::string> ({ row.file }));
      std::string doc = slurp (install.work + "/" + row.file);
      // One side must be a std::string, or this would compare two pointers and not the names.
      if (row.file == std::string ("out.sarif"))
        {
          EXPECT_NE (doc.find ("\"executionSuccessful\": true"), std::string::npos) << doc;
          expect_valid_sarif (doc);
        }
      else
        EXPECT_EQ (doc, unused_and_missing);

      // Only a warning, and the file cannot be written: the run fails.
      for (const auto &input : c_and_object)
        install.write_file (input.first, input.second);
      // The directory nodir is never created, so opening the document fails. The unused b.o gives
      // only a warning, which by itself would leave the status at 0, so the 1 checked here comes
      // from the file that could not be opened.
      r = run (install, { "-dumpbase", "nodir/out", row.format, "-c", "a.c", "b.o" });
      EXPECT_TRUE (exited_with (r, 1)) << r.err;
      EXPECT_EQ (r.err, std::string ("error: unable to open 'nodir/") + row.file
                          + "' for writing: No such file or directory\n");

      // A file that opens but cannot be written fails the run the same way:
      // the full device where there is one, a file that cannot grow.
      if (dev_full_present ())
        {
          // The document of the first run is still there, and create_symlink throws when the name
          // is taken. Opening /dev/full succeeds and writing to it fails with ENOSPC, which
          // reaches the failure after the open and not the one tested above.
          std::filesystem::remove (install.work + "/" + row.file);
          std::filesystem::create_symlink ("/dev/full", install.work + "/" + row.file);
          r = run (install, { "-dumpbase", "out", row.format, "-c", "nosuch.o" });
          EXPECT_TRUE (exited_with (r, 1)) << r.err;
          EXPECT_EQ (r.err, std::string ("error: unable to write '") + row.file
                              + "': No space left on device\n");
        }
      // Takes away the link if the block above made one, and otherwise the first run's document.
      // Removing a symbolic link does not touch what it points to, so the device stays.
      std::filesystem::remove (install.work + "/" + row.file);
      run_options limited;
      // The driver runs under a shell this time, because the limit on file size has to be in force
      // before it starts. The path is expanded first and quoted afterwards, so the quotes cover
      // the real path, and the driver's arguments follow inside the same command string.
      limited.program = "/bin/sh";
      r = run (install,
               { "-c", where_files_cannot_grow (shell_quote (install.expand ("@R@/bin/zaf"))
                                                + " -dumpbase out " + row.format
                                                + " -c nosuch.o") },
               limited);
      EXPECT_TRUE (exited_with (r, 1)) << r.err;
      EXPECT_EQ (r.err, std::string ("error: unable to write '") + row.file
                          + "': File too large\n");

      // The compiler is handed the option and writes a document of the
      // same name; the driver, with nothing to report, keeps it.
      std::string touch = std::string ("dremm:touch=") + row.file;
      // With the old file gone, a file found after the next run must have been made by that run.
      std::filesystem::remove (install.work + "/" + row.file);
      r = run (install, { "-dumpbase", "out", row.format, "-c", "a.c" },
               with_actions (touch.c_str ()));
      EXPECT_TRUE (exited_with (r, 0)) << r.err;
      EXPECT_TRUE (std::filesystem::exists (install.work + "/" + row.file));
      // The touched file is empty, while a document with no diagnostics would still have content,
      // such as "[]" in JSON. Empty content therefore shows that the driver neither replaced the
      // compiler's file nor wrote into it.
      EXPECT_EQ (slurp (install.work + "/" + row.file), "");
      // The newline in the search text makes it match the end of the logged argument, so a longer
      // option that begins the same way is not accepted.
      EXPECT_NE (r.log.find (std::string ("arg ") + row.format + "\n"), std::string::npos)
        << r.log;

      // With a diagnostic of its own the driver writes its document under
      // a name of its own, and the compiler's stays.
      std::filesystem::remove (install.work + "/" + row.file);
      // The -x after the last input brings a warning from the driver itself, and a warning leaves
      // the status at 0. Now both the compiler and the driver have something to put under the same
      // name.
      r = run (install, { "-dumpbase", "out", row.format, "-c", "a.c", "-x", "c" },
               with_actions (touch.c_str ()));
      EXPECT_TRUE (exited_with (r, 0)) << r.err;
      EXPECT_EQ (slurp (install.work + "/" + row.file), "");
      // Skipping three characters drops "out" and keeps the suffix: "out.sarif" gives
      // "out.driver.sarif", and "out.zaf.json" gives "out.driver.zaf.json".
      std::string own = std::string ("out.driver") + (row.file + 3);
      EXPECT_TRUE (std::filesystem::exists (install.work + "/" + own)) << own;
      std::string driver_doc = slurp (install.work + "/" + own);
      EXPECT_NE (driver_doc.find ("'-x c' after last input file has no effect"), std::string::npos)
        << driver_doc;
    }
}

// The compiler's death goes into the log as a notification, not as a result: the results stay
// empty, executionSuccessful turns false and the driver exits with 4. The request for a bug report
// is plain text after the log.
TEST (zaf_formats, a_compiler_killed_by_a_signal_is_an_internal_error)
{
  staged_install install;
  install.write_file ("a.c", "int a;\n");
  run_result r = run (install, { "-fdiagnostics-format=sarif-stderr", "-c", "a.c" },
                      with_actions ("dremm:signal=11"));
  EXPECT_TRUE (exited_with (r, 4));
  size_t end = r.err.find ('\n');
  ASSERT_NE (end, std::string::npos) << r.err;
  // The document is a single line, so the first newline ends it. That newline is kept, since it is
  // part of the expected log.
  std::string log = r.err.substr (0, end + 1);
  EXPECT_EQ (log,
             std::string ("{\"$schema\": \"") + schema_url
               + "\", \"version\": \"2.1.0\", \"runs\": [{\"tool\": {\"driver\": "
                 "{\"name\": \"zaf\", \"rules\": []}}, \"invocations\": "
                 "[{\"executionSuccessful\": false, \"toolExecutionNotifications\": "
                 "[{\"locations\": [{}], \"message\": {\"text\": \"Segmentation fault "
                 "signal terminated program dremm\"}, \"level\": \"error\"}]}], "
                 "\"artifacts\": [], \"results\": []}]}\n");
  expect_valid_sarif (log);
  EXPECT_EQ (r.err.substr (end + 1),
             "Internal compiler error:\n"
             "Please submit a full bug report, with preprocessed source (by using "
             "-freport-bug).\n"
             "See <https://zaf.example.org/bugs/> for instructions.\n");
}

// Every exit of a run writes the document first, whatever the format:
// a compiler's internal error, an internal error after an error (the run
// gives up, confused), and the answers that exit at once, whose status
// counts an error reported before them.
TEST (zaf_formats, write_the_document_at_every_exit)
{
  // In JSON the internal error is a diagnostic like the others, with its own kind. In the SARIF
  // row of the table the same message appears as a notification.
  const std::string ice
    = diagnostic ("internal compiler error", "Segmentation fault signal terminated program dremm");
  const std::string ice_tail = "Internal compiler error:\n"
                               "Please submit a full bug report, with preprocessed source (by "
                               "using -freport-bug).\n"
                               "See <https://zaf.example.org/bugs/> for instructions.\n";
  // The file u.specs gives the suffix .zz a command that uses %* although no pattern has matched,
  // so compiling t.zz runs into this error before dremm is started.
  const std::string spec_error = "spec failure: '%*' has not been initialized by pattern match";
  // Follows the document as plain text. The internal error behind it leaves no entry of its own:
  // the expected documents hold just the spec error, and the SARIF one still says the execution
  // was successful.
  const std::string confused = "zaf:0: confused by earlier errors, bailing out\n";
  const std::string bad_colour = "unrecognized argument in option '-fdiagnostics-color=bogus'";
  const std::string colour_note = "valid arguments to '-fdiagnostics-color=' are: always auto never";
  const std::string bad_colour_json
    = "[" + diagnostic ("error", bad_colour,
                        "{\"kind\": \"note\", \"message\": \"" + colour_note
                          + "\", \"locations\": [], \"escape-source\": false}")
      + "]\n";
  const std::vector<std::string> spec_error_args = { "-specs=u.specs", "-c", "t.zz" };
  // The bad colour argument is an error reported before the version is printed. The version still
  // appears on standard output, but the status becomes 1; the last row, without that argument,
  // exits with 0.
  const std::vector<std::string> dumpversion = { "-fdiagnostics-color=bogus", "-dumpversion" };
  const struct
  {
    const char *name;
    const char *format;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    // The document in the file, when there is one.
    const char *file;
    std::string doc;
  } rows[] = {
    { "an internal error, json", "json", { "-c", "a.c" }, 4, "", "[" + ice + "]\n" + ice_tail },
    { "an internal error, json-file", "json-file", { "-c", "a.c" }, 4, "", ice_tail,
      "out.zaf.json", "[" + ice + "]\n" },
    { "an internal error, sarif-file", "sarif-file", { "-c", "a.c" }, 4, "", ice_tail,
      "out.sarif",
      sarif_log (false,
                 "{\"locations\": [{}], \"message\": {\"text\": \"Segmentation fault "
                 "signal terminated program dremm\"}, \"level\": \"error\"}",
                 "") },
    { "confused, json", "json", spec_error_args, 4, "",
      "[" + diagnostic ("error", spec_error) + "]\n" + confused },
    { "confused, sarif-stderr", "sarif-stderr", spec_error_args, 4, "",
      sarif_log (true, "", sarif_result ("error", spec_error)) + confused },
    { "-dumpversion, text", "text", dumpversion, 1, "14.2.0\n",
      "zaf: error: " + bad_colour + "\nzaf: note: " + colour_note + "\n" },
    { "-dumpversion, json", "json", dumpversion, 1, "14.2.0\n", bad_colour_json },
    { "-dumpversion, sarif-stderr", "sarif-stderr", dumpversion, 1, "14.2.0\n",
      sarif_log (true, "", sarif_result ("error", bad_colour, colour_note)) },
    { "-dumpfullversion", "json", { "-fdiagnostics-color=bogus", "-dumpfullversion" }, 1,
      "14.2.0\n", bad_colour_json },
    { "-dumpmachine", "json", { "-fdiagnostics-color=bogus", "-dumpmachine" }, 1, "avr\n",
      bad_colour_json },
    { "-dumpspecs", "json", { "-fdiagnostics-color=bogus", "-dumpspecs" }, 1, "@any@",
      bad_colour_json },
    { "-dumpversion without an error", "json", { "-dumpversion" }, 0, "14.2.0\n", "[]\n" },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      staged_install install;
      install.write_file ("a.c", "int a;\n");
      install.write_file ("t.zz", "");
      install.write_file ("u.specs", ".zz:\ndremm %*\n");
      // The dump base goes in front for every row, so the file formats write out.zaf.json or
      // out.sarif. For the other rows it makes no difference to what is expected.
      std::vector<std::string> args
        = { "-dumpbase", "out", std::string ("-fdiagnostics-format=") + row.format };
      args.insert (args.end (), row.args.begin (), row.args.end ());
      // The signal is set up for all rows but matters only where dremm is run, which is the "-c
      // a.c" rows. The -dump options answer without compiling.
      run_result r = run (install, args, with_actions ("dremm:signal=11"));
      EXPECT_TRUE (exited_with (r, row.status)) << r.status;
      // The -dumpspecs row expects "@any@" because the specs themselves are not under test;
      // EXPECT_EQ would take that for literal text.
      expect_text ("standard output", r.out, row.out);
      EXPECT_EQ (r.err, row.err);
      // Rows that stop at the expected standard error leave this pointer null, as members without
      // an initializer are zeroed, and then no file is looked at.
      if (row.file)
        EXPECT_EQ (slurp (install.work + "/" + row.file), row.doc);
    }
}

// A repeated -fdiagnostics-format= (a build system that adds its own):
// the last one wins, and its one document holds every diagnostic of the
// run, those reported while an earlier format was in force included;
// nothing is written for a replaced format.
TEST (zaf_formats, the_last_format_writes_one_document_with_every_diagnostic)
{
  // The three diagnostics the table is built on: this one comes from the empty -fmessage-length=
  // between two formats, the next from -fbogus after the last format, and a fatal error ends the
  // run because no input is named. That is why each row expects status 1.
  const std::string missing = "missing argument to '-fmessage-length='";
  const std::string bogus = "unrecognized command-line option '-fbogus'";
  const std::string bad_colour = "unrecognized argument in option '-fdiagnostics-color=bogus'";
  const std::string colour_note = "valid arguments to '-fdiagnostics-color=' are: always auto never";
  const std::string fatal_result
    = "{\"ruleId\": \"fatal error\", \"message\": {\"text\": \"no input files\"}, "
      "\"locations\": [{}]}";
  const std::string json
    = "[" + diagnostic ("error", missing) + ", " + diagnostic ("error", bogus) + ", "
      + diagnostic ("fatal error", "no input files") + "]\n";
  const std::string sarif
    = sarif_log (true, "",
                 sarif_result ("error", missing) + ", " + sarif_result ("error", bogus) + ", "
                   + fatal_result);
  // As text the fatal error is followed by the "compilation terminated." notice. The documents
  // never contain it, and with a document in a file it is all that remains on standard error.
  const std::string text = "zaf: error: " + missing + "\nzaf: error: " + bogus
                           + "\nzaf: fatal error: no input files\ncompilation terminated.\n";
  const std::string terminated = "compilation terminated.\n";
  // The diagnostics of the run around the formats: one between the first
  // and the second, one after the last.
  auto around = [] (std::vector<std::string> formats) {
    // Needs at least one format. Given A and B it returns -nodevicespecs, A, -fmessage-length=, B,
    // -fbogus, so the first error is reported under A and the second under B. The list may also
    // hold other options, as the row with a later -dumpbase does.
    std::vector<std::string> args = { "-nodevicespecs", formats[0], "-fmessage-length=" };
    args.insert (args.end (), formats.begin () + 1, formats.end ());
    args.push_back ("-fbogus");
    return args;
  };
  // Appends the json format from a specs file. The row that uses it has sarif-file on the command
  // line and expects JSON on standard error, so a format from a self spec counts as coming later.
  const std::string self_spec = "*self_spec:\n-fdiagnostics-format=json\n\n";
  // Text in the colours that were on before a document format switched
  // them off.  What a document held comes back without its quotes marked.
  const std::string locus = "\33[01m\33[Kzaf:\33[m\33[K \33[01;31m\33[K";
  // The first error was reported while a document format was in force and printed only after the
  // switch back, so its quoted option is plain. The second was reported when text was back, and
  // its -fbogus is bold. Both have the coloured prefix.
  const std::string coloured_text
    = locus + "error: \33[m\33[K" + missing + "\n" + locus
      + "error: \33[m\33[Kunrecognized command-line option '\33[01m\33[K-fbogus\33[m\33[K'\n"
      + locus + "fatal error: \33[m\33[Kno input files\ncompilation terminated.\n";
  const struct
  {
    const char *name;
    std::vector<std::string> args;
    std::string err;
    // Every file the run leaves in the working directory, and the
    // documents among them.
    std::vector<std::string> files;
    // Documents by file name with their full content. Each must also appear in the list of files
    // above, which is compared as a whole.
    std::map<std::string, std::string> docs;
    // Files written into the working directory before the run. The run leaves them there, so a row
    // with a response file or a specs file has to list that name among its files too.
    std::map<std::string, std::string> inputs;
  } rows[] = {
    { "sarif-file twice",
      around ({ "-fdiagnostics-format=sarif-file", "-fdiagnostics-format=sarif-file" }),
      terminated, { "zaf.sarif" }, { { "zaf.sarif", sarif } } },
    { "json-file twice",
      around ({ "-fdiagnostics-format=json-file", "-fdiagnostics-format=json-file" }),
      terminated, { "zaf.zaf.json" }, { { "zaf.zaf.json", json } } },
    { "json twice", around ({ "-fdiagnostics-format=json", "-fdiagnostics-format=json" }),
      json },
    { "sarif-stderr twice",
      around ({ "-fdiagnostics-format=sarif-stderr", "-fdiagnostics-format=sarif-stderr" }),
      sarif },
    { "three times, each a different kind",
      around ({ "-fdiagnostics-format=json-stderr", "-fdiagnostics-format=sarif-stderr",
                "-fdiagnostics-format=json-file" }),
      terminated, { "zaf.zaf.json" }, { { "zaf.zaf.json", json } } },
    { "json, then sarif-file",
      around ({ "-fdiagnostics-format=json", "-fdiagnostics-format=sarif-file" }),
      terminated, { "zaf.sarif" }, { { "zaf.sarif", sarif } } },
    { "sarif-file, then text",
      around ({ "-fdiagnostics-format=sarif-file", "-fdiagnostics-format=text" }), text },
    { "sarif-stderr, then text, in colour",
      { "-nodevicespecs", "-fdiagnostics-color=always", "-fdiagnostics-format=sarif-stderr",
        "-fmessage-length=", "-fdiagnostics-format=text", "-fbogus" },
      coloured_text },
    // Text takes the settings from before the first document format, not
    // the ones a document format switched off.
    { "json, then sarif-stderr, then text, in colour",
      { "-nodevicespecs", "-fdiagnostics-color=always", "-fdiagnostics-format=json",
        "-fmessage-length=", "-fdiagnostics-format=sarif-stderr", "-fdiagnostics-format=text",
        "-fbogus" },
      coloured_text },
    // What text printed is not given to a later document again.
    { "json, text, json, then sarif-stderr",
      around ({ "-fdiagnostics-format=json", "-fdiagnostics-format=text",
                "-fdiagnostics-format=json", "-fdiagnostics-format=sarif-stderr" }),
      "zaf: error: " + missing + "\n"
        + sarif_log (true, "", sarif_result ("error", bogus) + ", " + fatal_result) },
    { "json-file, then json-stderr",
      around ({ "-fdiagnostics-format=json-file", "-fdiagnostics-format=json-stderr" }),
      json },
    { "sarif-file, then json-file named after a later -dumpbase",
      around ({ "-fdiagnostics-format=sarif-file", "-dumpbase", "out",
                "-fdiagnostics-format=json-file" }),
      terminated, { "out.zaf.json" }, { { "out.zaf.json", json } } },
    { "the first in a response file",
      { "-nodevicespecs", "@r.rsp", "-fdiagnostics-format=sarif-stderr", "-fbogus" }, sarif,
      { "r.rsp" }, {},
      { { "r.rsp", "-fdiagnostics-format=json-file -fmessage-length=\n" } } },
    { "the last from a self spec",
      { "-nodevicespecs", "-fdiagnostics-format=sarif-file", "-fmessage-length=", "-fbogus",
        "-specs=s.specs" },
      json, { "s.specs" }, {}, { { "s.specs", self_spec } } },
    { "a group of an error and its note, json then sarif-stderr",
      { "-nodevicespecs", "-fdiagnostics-format=json", "-fdiagnostics-color=bogus",
        "-fdiagnostics-format=sarif-stderr", "-fbogus" },
      sarif_log (true, "",
                 sarif_result ("error", bad_colour, colour_note) + ", "
                   + sarif_result ("error", bogus) + ", " + fatal_result) },
    { "a group of an error and its note, sarif-file then json",
      { "-nodevicespecs", "-fdiagnostics-format=sarif-file", "-fdiagnostics-color=bogus",
        "-fdiagnostics-format=json", "-fbogus" },
      "[" + diagnostic ("error", bad_colour,
                        "{\"kind\": \"note\", \"message\": \"" + colour_note
                          + "\", \"locations\": [], \"escape-source\": false}")
        + ", " + diagnostic ("error", bogus) + ", "
        + diagnostic ("fatal error", "no input files") + "]\n" },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      staged_install install;
      for (const auto &input : row.inputs)
        install.write_file (input.first, input.second);
      run_result r = run (install, row.args);
      EXPECT_TRUE (exited_with (r, 1)) << r.status;
      EXPECT_EQ (r.err, row.err);
      // A log, after whatever text came before it.
      size_t log = row.err.find ("{\"$schema\"");
      // The offset comes from the expected text but is used on the real output. A failed
      // comparison above does not stop the test, so the length is checked first; substr throws
      // when the offset lies beyond the end.
      if (log != std::string::npos && r.err.size () > log)
        expect_valid_sarif (r.err.substr (log));
      // Holds for rows without documents as well: an empty list means that a replaced file format
      // left nothing behind.
      EXPECT_EQ (r.work_files, row.files);
      for (const auto &doc : row.docs)
        {
          std::string written = slurp (install.work + "/" + doc.first);
          EXPECT_EQ (written, doc.second) << doc.first;
          if (doc.second == sarif)
            expect_valid_sarif (written);
        }
    }

  // A compiler writes a document of the name the last format gives: the
  // driver's goes under a name of its own beside it, with every diagnostic,
  // and nothing takes the replaced format's name.
  for (const char *first : { "-fdiagnostics-format=sarif-file", "-fdiagnostics-format=json-file" })
    {
      SCOPED_TRACE (first);
      staged_install install;
      install.write_file ("a.c", "int a;\n");
      // The -gstabs warning is reported under the first format and the -x warning after the last,
      // so the driver's document must join the two. Neither is an error, hence the status 0 below.
      run_result r = run (install,
                          { "-dumpbase", "out", first, "-gstabs",
                            "-fdiagnostics-format=json-file", "-c", "a.c", "-x", "c" },
                          with_actions ("dremm:touch=out.zaf.json"));
      EXPECT_TRUE (exited_with (r, 0)) << r.err;
      // With sarif-file first, an out.sarif would show up here as an extra name and fail the
      // comparison. The empty out.zaf.json is the one dremm touched.
      EXPECT_EQ (r.work_files, std::vector<std::string> (
                                 { "a.c", "a.out", "out.driver.zaf.json", "out.zaf.json" }));
      EXPECT_EQ (slurp (install.work + "/out.zaf.json"), "");
      EXPECT_EQ (slurp (install.work + "/out.driver.zaf.json"),
                 "[" + diagnostic ("warning", "switch '-gstabs' is no longer supported") + ", "
                   + diagnostic ("warning", "'-x c' after last input file has no effect")
                   + "]\n");
    }
}

// The exits that write the document write the last format's, with what
// the formats before it were given: the answers that exit at once and an
// internal error.
TEST (zaf_formats, a_repeated_format_writes_its_document_at_every_exit)
{
  const std::string bad_colour = "unrecognized argument in option '-fdiagnostics-color=bogus'";
  const std::string colour_note = "valid arguments to '-fdiagnostics-color=' are: always auto never";
  const std::string ice_tail = "Internal compiler error:\n"
                               "Please submit a full bug report, with preprocessed source (by "
                               "using -freport-bug).\n"
                               "See <https://zaf.example.org/bugs/> for instructions.\n";
  const struct
  {
    const char *name;
    // Each row reports one diagnostic under the first format and then switches: the bad colour
    // argument with its note goes from JSON to SARIF, the -gstabs warning from SARIF to JSON.
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } rows[] = {
    { "-dumpversion",
      { "-fdiagnostics-format=json", "-fdiagnostics-color=bogus",
        "-fdiagnostics-format=sarif-stderr", "-dumpversion" },
      1, "14.2.0\n", sarif_log (true, "", sarif_result ("error", bad_colour, colour_note)) },
    { "an internal error",
      { "-fdiagnostics-format=sarif-stderr", "-gstabs", "-fdiagnostics-format=json", "-c",
        "a.c" },
      4, "",
      "[" + diagnostic ("warning", "switch '-gstabs' is no longer supported") + ", "
        + diagnostic ("internal compiler error",
                      "Segmentation fault signal terminated program dremm")
        + "]\n" + ice_tail },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      staged_install install;
      install.write_file ("a.c", "int a;\n");
      // Only the second row gets as far as running dremm and meets the signal; the first prints
      // its version and exits.
      run_result r = run (install, row.args, with_actions ("dremm:signal=11"));
      EXPECT_TRUE (exited_with (r, row.status)) << r.status;
      expect_text ("standard output", r.out, row.out);
      EXPECT_EQ (r.err, row.err);
      // A log begins with a brace and a JSON document with a bracket, so this picks out the SARIF
      // row. The whole of standard error can be validated there because no text follows the log,
      // unlike the internal error's row.
      if (row.err.compare (0, 2, "{\"") == 0)
        expect_valid_sarif (r.err);
    }
}

} // namespace
