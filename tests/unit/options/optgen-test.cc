// The option table generator on small data files: a sound table is
// accepted, and each broken rule stops it with a message naming the file
// and line.

#include "../test-support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs the generator as a child process on small tab-separated files in a temporary directory,
// then checks its exit status, what it prints and, for a sound table, the header it writes. An
// opt_row holds just the columns that a case wants to vary, and line_of puts them among fixed
// values to give a full line. The fixture writes the companion files before each test; run writes
// options.tsv, starts the generator and leaves its output in messages for the test to compare.
struct opt_row
{
  std::string text;
  std::string arg = "-";
  std::string kind = "integer";
  std::string alias = "-";
  std::string ring = "-";
  std::string variable = "-";
};

std::string
line_of (const opt_row &r)
{
  // The generator goes by position and wants 19 columns: the kind is the 6th, the variable the
  // 7th, the alias the 11th, the ring the 14th and the provenance the last. A "-" stands for a
  // column without a value.
  std::vector<std::string> c = {r.text, r.arg, "-", "common", "-", r.kind,
                                r.variable, "-", "-", "-", r.alias, "-", "-",
                                r.ring, "-", "-", "-", "-", "test"};
  std::string out;
  for (size_t i = 0; i < c.size (); ++i)
    out += (i ? "\t" : "") + c[i];
  return out + "\n";
}

class optgen : public ::testing::Test
{
protected:
  void
  SetUp () override
  {
    write ("enums.tsv", "# none\n");
    write ("fields.tsv", "head\toptimize\tint\ttest\n");
    write ("prefixes.tsv", "-Wno-\t-\t-W\tno\tyes\ttest\n");
  }

  void
  write (const char *name, const std::string &text)
  {
    // The stream is a temporary, so the file is flushed and closed by the end of the statement,
    // before the generator can read it.
    std::ofstream (dir + "/" + name, std::ios::binary) << text;
  }

  // Runs the generator over options.tsv; returns its exit status and
  // leaves its standard error in `messages`.
  int
  run (const std::string &options)
  {
    write ("options.tsv", options);
    std::string cmd = shell_quote (ZAF_BINARY_DIR "/src/optgen");
    for (const char *f : {"options.tsv", "enums.tsv", "fields.tsv",
                          "prefixes.tsv", "options.h", "options.cc"})
      cmd += " " + shell_quote (dir + "/" + f);
    // Sends both output streams to the same place, so empty messages prove that nothing was
    // printed on either.
    cmd += " 2>&1";
    int status;
    messages = command_output (cmd, &status);
    return status;
  }

  std::string
  at (int line)
  {
    return dir + "/options.tsv:" + std::to_string (line) + ": ";
  }

  temp_dir scratch { "optgen-test" };
  // Has to stay below scratch: members are initialised in the order of declaration, and this one
  // copies its root.
  std::string dir = scratch.root;
  std::string messages;
};

const char header[] = "#text\targument\t...\n";

TEST_F (optgen, AcceptsASoundTable)
{
  opt_row a{"-fa"}, b{"-Qx"}, c{"-Qy"}, j{"-fj="};
  // The two rows name each other, which makes the ring of two that the ring count below expects.
  b.ring = "-Qy";
  c.ring = "-Qx";
  j.arg = "joined";
  j.kind = "string";
  j.variable = "x_fj";
  EXPECT_EQ (run (std::string (header) + line_of (a) + line_of (b)
                  + line_of (c) + line_of (j) + "%count\trows\t4\ttest\n"
                  + "%count\tring\t2\ttest\n"),
             0)
    << messages;
  EXPECT_EQ (messages, "");
  std::ifstream h (dir + "/options.h");
  std::string text ((std::istreambuf_iterator<char> (h)),
                    std::istreambuf_iterator<char> ());
  // Byte order: "-Qx" < "-Qy" < "-fa" < "-fj=".
  EXPECT_NE (text.find ("OPT_Qx = 0,"), std::string::npos) << text;
  // The "=" of the text becomes "_eq" in the constant. With four rows the codes run from 0 to 3,
  // and OPTCODE_NONE takes the next number, 4.
  EXPECT_NE (text.find ("OPT_fj_eq = 3,"), std::string::npos);
  EXPECT_NE (text.find ("OPTCODE_NONE = 4,"), std::string::npos);
  EXPECT_NE (text.find ("const char * x_fj;"), std::string::npos);
}

TEST_F (optgen, RejectsBrokenTablesNamingTheLine)
{
  struct bad_case
  {
    const char *name;
    std::vector<opt_row> rows;
    std::string tail;
    int line;
    std::string message;
  };
  opt_row dup{"-fa"};
  opt_row alias{"-fb"};
  alias.alias = "-fnone";
  opt_row ring_a{"-Qa"}, ring_b{"-Qb"};
  ring_a.ring = "-Qb";
  // Like "-Qb" above, "-fd" names no ring of its own, yet the report differs: "-Qb" cannot be
  // cancelled at all, while from "-fd" the walk goes on without reaching "-Qc".
  opt_row loop_a{"-Qc"}, loop_b{"-fd"};
  loop_a.ring = "-fd";
  opt_row chain_alias{"-fe"}, chain_mid{"-ff"};
  chain_alias.alias = "-ff";
  chain_mid.alias = "-fa";
  opt_row typed{"-fg="};
  typed.arg = "joined";
  opt_row kind{"-fh"};
  kind.kind = "sometimes";
  const std::vector<bad_case> cases = {
    {"duplicate text", {dup, dup}, "", 3,
     "duplicate option text \"-fa\" (first at line 2)"},
    {"unknown alias target", {dup, alias}, "", 3,
     "alias target \"-fnone\" of \"-fb\" is not an option"},
    {"ring into an option that cannot be cancelled", {ring_a, ring_b}, "", 2,
     "ring of \"-Qa\" is broken at \"-Qb\", which cannot be cancelled"},
    {"ring that never comes back", {loop_a, loop_b}, "", 2,
     "ring of \"-Qc\" never comes back to it"},
    {"alias of an alias", {dup, chain_alias, chain_mid}, "", 3,
     "alias target \"-ff\" of \"-fe\" is itself an alias"},
    {"integer with a text argument", {typed}, "", 2,
     "integer option with an argument that is neither unsigned nor wide"},
    {"unknown kind", {kind}, "", 2, "unknown variable kind \"sometimes\""},
    {"count that does not hold", {dup}, "%count\trows\t2\ttest\n", 3,
     "count of rows is 1, expected 2"},
  };
  for (const bad_case &c : cases)
    {
      SCOPED_TRACE (c.name);
      std::string text = header;
      for (const opt_row &r : c.rows)
        text += line_of (r);
      text += c.tail;
      EXPECT_EQ (run (text), 1);
      // Compares the whole output, so a second message after the first would fail the case too.
      EXPECT_EQ (messages, at (c.line) + c.message + "\n");
    }

  // A row with too few columns.
  EXPECT_EQ (run ("-fa\t-\n"), 1);
  EXPECT_EQ (messages, at (1) + "expected 19 columns, found 2\n");
}

}  // namespace
