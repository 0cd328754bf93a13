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
  return "{\"kind\": \"" + kind + "\", \"message\": \"" + message
         + "\", \"children\": [" + children
         + "], \"column-origin\": 1, \"locations\": [], \"escape-source\": false}";
}

const std::string unused_and_missing
  = "[" + diagnostic ("warning", "nosuch.o: linker input file unused because linking not done")
    + ", "
    + diagnostic ("error", "nosuch.o: linker input file not found: No such file or directory")
    + "]\n";

const char schema_url[] = "https://raw.githubusercontent.com/oasis-tcs/"
                          "sarif-spec/master/Schemata/sarif-schema-2.1.0.json";

const std::map<std::string, std::string> c_and_object
  = { { "a.c", "int a;\n" }, { "b.o", "" } };

run_options
with_actions (const char *actions)
{
  run_options o;
  o.actions = actions;
  return o;
}

bool
exited_with (const run_result &r, int status)
{
  return WIFEXITED (r.status) && WEXITSTATUS (r.status) == status;
}

TEST (zaf_formats, write_the_drivers_diagnostics_to_standard_error)
{
  std::vector<driver_case> cases = {
    { "two diagnostics, two objects", { "-fdiagnostics-format=json", "-c", "nosuch.o" }, 1,
      "", unused_and_missing },
    { "json-stderr is json", { "-fdiagnostics-format=json-stderr", "-c", "nosuch.o" }, 1,
      "", unused_and_missing },
    { "a bad argument and its note in one group",
      { "-fdiagnostics-format=json", "-fdiagnostics-format=bogus", "-c", "nosuch.o" },
      1,
      "",
      "[" + diagnostic ("error", "unrecognized argument in option '-fdiagnostics-format=bogus'",
                        "{\"kind\": \"note\", \"message\": \"valid arguments to "
                        "'-fdiagnostics-format=' are: json json-file json-stderr "
                        "sarif-file sarif-stderr text\", \"locations\": [], "
                        "\"escape-source\": false}")
        + "]\n" },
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
  run_cases (cases);
}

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

TEST (zaf_formats, write_files_named_after_the_dump_base)
{
  const struct
  {
    const char *format;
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
      EXPECT_EQ (r.work_files, std::vector<std::string> ({ row.file }));
      std::string doc = slurp (install.work + "/" + row.file);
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
      r = run (install, { "-dumpbase", "nodir/out", row.format, "-c", "a.c", "b.o" });
      EXPECT_TRUE (exited_with (r, 1)) << r.err;
      EXPECT_EQ (r.err, std::string ("error: unable to open 'nodir/") + row.file
                          + "' for writing: No such file or directory\n");

      // The compiler is handed the option and writes a document of the
      // same name; the driver, with nothing to report, keeps it.
      std::string touch = std::string ("dremm:touch=") + row.file;
      std::filesystem::remove (install.work + "/" + row.file);
      r = run (install, { "-dumpbase", "out", row.format, "-c", "a.c" },
               with_actions (touch.c_str ()));
      EXPECT_TRUE (exited_with (r, 0)) << r.err;
      EXPECT_TRUE (std::filesystem::exists (install.work + "/" + row.file));
      EXPECT_EQ (slurp (install.work + "/" + row.file), "");
      EXPECT_NE (r.log.find (std::string ("arg ") + row.format + "\n"), std::string::npos)
        << r.log;
    }
}

TEST (zaf_formats, a_compiler_killed_by_a_signal_is_an_internal_error)
{
  staged_install install;
  install.write_file ("a.c", "int a;\n");
  run_result r = run (install, { "-fdiagnostics-format=sarif-stderr", "-c", "a.c" },
                      with_actions ("dremm:signal=11"));
  EXPECT_TRUE (exited_with (r, 4));
  size_t end = r.err.find ('\n');
  ASSERT_NE (end, std::string::npos) << r.err;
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

} // namespace
