// The level-defaults generator on small data files over the real option
// table: a sound file gives its rows in order with the end row, and each
// broken rule stops it with a message naming the file and line.

#include "../test-support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Runs optgen --levels over LEVELS; its exit code, with its messages in
// *OUT.
int
run_levels (const temp_dir &dir, const std::string &levels, std::string *out)
{
  std::ofstream (dir.root + "/levels.tsv", std::ios::binary) << levels;
  // The levels file is checked against the real option tables in the source tree, so the options
  // named in the cases below must exist there, and removing one of them breaks these tests.
  std::string src = std::string (ZAF_FIXTURES) + "/../../src/";
  std::string cmd = shell_quote (ZAF_BINARY_DIR "/src/optgen") + " --levels";
  for (const char *f : { "options.tsv", "option-enums.tsv",
                         "option-fields.tsv", "option-prefixes.tsv" })
    cmd += " " + shell_quote (src + f);
  // The file under test and the output file come after the four tables. Standard error is joined
  // to standard output, so *OUT holds all that was printed.
  cmd += " " + shell_quote (dir.root + "/levels.tsv") + " "
         + shell_quote (dir.root + "/out.cc") + " 2>&1";
  int status;
  *out = command_output (cmd, &status);
  return status;
}

TEST (level_defaults_generator, writes_the_rows_in_order_and_the_end_row)
{
  temp_dir dir ("optlevels-test");
  std::string out;
  int status = run_levels (dir,
                           "#levels\toption\targument\tvalue\tprovenance\n"
                           "%count\trows\t2\tt\n"
                           "O3_UP\t--param=inline-min-speedup=\t-\t15\tt\n"
                           "FAST\t-fsemantic-interposition\t-\t0\tt\n",
                           &out);
  ASSERT_EQ (status, 0) << out;
  std::string text = slurp (dir.root + "/out.cc");
  // One search for the whole initialiser proves the order of the rows, that nothing stands between
  // them and that the end row comes last. A "-" in the argument column comes out as nullptr.
  EXPECT_NE (text.find ("optimization_level_defaults[] = {\n"
                        "  { DEFAULT_AT_O3_UP, "
                        "OPT__param_eq_inline_min_speedup_eq, nullptr, 15 },\n"
                        "  { DEFAULT_AT_FAST, OPT_fsemantic_interposition, "
                        "nullptr, 0 },\n"
                        "  { DEFAULT_AT_NONE, 0, nullptr, 0 }\n};\n"),
             std::string::npos)
    << text;
}

TEST (level_defaults_generator, broken_rows_are_refused_with_their_line)
{
  const char count[] = "%count\trows\t1\tt\n";
  struct
  {
    const char *name;
    // The cases add a std::string to the count line because two plain character pointers cannot be
    // joined with "+". The numeric limit case uses 2147483648, one more than a signed 32-bit value
    // holds.
    std::string file;
    const char *message;
  } cases[] = {
    { "unknown class", count + std::string ("O4_UP\t-fdse\t-\t1\tt\n"),
      ":2: unknown level class \"O4_UP\"" },
    { "the end marker", count + std::string ("NONE\t-fdse\t-\t1\tt\n"),
      ":2: unknown level class \"NONE\"" },
    { "unknown option", count + std::string ("O1_UP\t-fbogus\t-\t1\tt\n"),
      ":2: \"-fbogus\" is not an option" },
    { "value beyond 32 bits",
      count + std::string ("O1_UP\t-fdse\t-\t2147483648\tt\n"),
      ":2: bad value \"2147483648\"" },
    { "value with a tail", count + std::string ("O1_UP\t-fdse\t-\t1x\tt\n"),
      ":2: bad value \"1x\"" },
    { "quote in the argument",
      count + std::string ("O1_UP\t-fdse\ta\"b\t1\tt\n"),
      ":2: argument \"a\"b\" holds a quote or a backslash" },
    { "missing provenance", count + std::string ("O1_UP\t-fdse\t-\t1\t-\n"),
      ":2: missing provenance" },
    { "a column short", count + std::string ("O1_UP\t-fdse\t1\tt\n"),
      ":2: expected 5 columns, found 4" },
    { "count not met", "%count\trows\t2\tt\nO1_UP\t-fdse\t-\t1\tt\n",
      ":1: the count says 2 rows, the file has 1" },
    { "no count", "O1_UP\t-fdse\t-\t1\tt\n", ":0: no \"%count rows\" line" },
  };
  // One directory serves the whole loop, since each run overwrites levels.tsv.
  temp_dir dir ("optlevels-test");
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      std::string out;
      int status = run_levels (dir, c.file, &out);
      EXPECT_EQ (status, 1);
      // Equality on the full text also shows that the generator stops at the first broken rule.
      EXPECT_EQ (out, dir.root + "/levels.tsv" + c.message + "\n");
    }
}

}  // namespace
