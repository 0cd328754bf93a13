// Spec files: entries, "+ " appending, comments, continued lines, line
// ends, the directives and every format error with its offset; and the
// named-spec operations beneath them.

#include "zaf-spec-test-support.h"

#include "../test-support.h"
#include "scratch-dir.h"
#include "search-path.h"
#include "zaf-spec-file.h"
#include "zaf-specs-table.h"
#include "zaf-specs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Checks how spec files are parsed and stored by letting a forked child load them and comparing
// what it prints and how it exits. The table tests hand rows to run_rows, which writes a row's
// files into a fresh scratch directory, has the child load the first one and calls show for the
// results. A fatal error ends only the child, so format errors are ordinary rows with a message
// and an exit status. The other tests call the loader, the named-spec operations or expand_spec
// directly, also in children, because these change process-wide tables.
struct file_row
{
  const char *name;
  // Files of the scratch directory; the first is loaded.
  std::vector<std::pair<const char *, std::string>> files;
  // Named specs to show afterwards ("link_command" for the link command,
  // ".x" for the compiler row of that suffix).
  std::vector<const char *> shown;
  // The lines of show or, for a fatal error, only its message, since the child then ends before
  // show is reached.
  std::string expected;
  int exit_status;
};

// Prints a stored text to stderr, the stream that also carries the diagnostics, so a row compares
// both as one string. The name picks the table: a leading '.' or '@', or an empty name, means a
// compiler rule.
void
show (const char *name)
{
  if (strcmp (name, "link_command") == 0)
    {
      fprintf (stderr, "link_command=[%s]\n", link_command_spec);
      return;
    }
  if (name[0] == '.' || name[0] == '@' || name[0] == '\0')
    {
      // Searched from the end, so of several rules with one suffix the last in the table is shown.
      for (int i = compiler_rule_count - 1; i >= 0; --i)
        if (strcmp (compiler_rules[i]->suffix, name) == 0)
          {
            fprintf (stderr, "rule %s=[%s]\n", name, compiler_rules[i]->spec);
            return;
          }
      fprintf (stderr, "rule %s missing\n", name);
      return;
    }
  named_spec *s = find_named_spec (name, strlen (name));
  if (!s)
    fprintf (stderr, "%s missing\n", name);
  else
    fprintf (stderr, "%s=[%s]%s\n", name, *s->text_slot,
             s->user_defined ? " user" : "");
}

// Gives each row its own directory and its own child, so the specs that one row defines or renames
// cannot reach the next.
void
run_rows (const std::vector<file_row> &rows, bool main_file = false)
{
  for (const file_row &row : rows)
    {
      SCOPED_TRACE (row.name);
      scratch_dir dir;
      for (const auto &f : row.files)
        {
          // Binary mode keeps the CR and NUL bytes of the rows as written. The stream closes at
          // the end of each pass, so the files are complete before the child starts.
          std::ofstream out (dir.at (f.first), std::ios::binary);
          out << f.second;
        }
      forked_outcome o = run_forked ([&] {
        // Status 9 is expected by no row, so a failed chdir cannot pass for a result of the
        // loader.
        if (chdir (dir.root.c_str ()) != 0)
          _exit (9);
        install_compiler_rules ();
        // The first file is named relative to the working directory; this prefix is for the names
        // in %include, which are looked up among the start-file prefixes.
        std::string start = dir.root + "/";
        add_search_prefix (&startfile_prefixes, start.c_str (), nullptr,
                           PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_OPTIONAL,
                           false);
        load_spec_file (row.files[0].first, main_file, true);
        for (const char *name : row.shown)
          show (name);
      });
      expect_row_outcome (o, row);
    }
}

// The appended link text shows two blanks before -lx: the built-in text ends in one, and only the
// '+' is dropped from "+ -lx". With "+x" no blank follows, so the plus is part of a new text.
TEST (SpecFile, Entries)
{
  // In the continued-lines row "x \", newline, " y " joins to "x  y ", while the backslash inside
  // the comment does not continue it, so the newline before z stays. The NUL row passes a length
  // of 13 because a plain literal would stop at the NUL and never hold the *b entry.
  std::vector<file_row> rows = {
    { "replace and create",
      { { "s", "*cross_compile:\n0\n\n*mine :\n-a  -b\n" } },
      { "cross_compile", "mine" },
      "cross_compile=[0] user\nmine=[-a  -b] user\n", 0 },
    { "append with a blank", { { "s", "*link:\n+ -lx\n" } }, { "link" },
      "link=[%(link_arch) %(link_data_start) %(link_text_start) "
      "%(link_relax) %(link_pmem_wrap) %(link_rodata_in_ram) "
      "%{shared:%eshared is not supported}  -lx] user\n",
      0 },
    { "a plus without white space replaces",
      { { "s", "*cross_compile:\n+x\n" } }, { "cross_compile" },
      "cross_compile=[+x] user\n", 0 },
    { "comments and continued lines",
      { { "s", "# head\n  # more\n*a:\n  x \\\n y # gone\\\nz\n\n# tail" } },
      { "a" }, "a=[x  y \nz] user\n", 0 },
    { "a text runs over single newlines",
      { { "s", "*a:\nline1\nline2\n\n*b:\nB\n" } }, { "a", "b" },
      "a=[line1\nline2] user\nb=[B] user\n", 0 },
    { "CRLF line ends", { { "s", "*a:\r\nx\r\ny\r\n\r\n*b:\r\nB\r\n" } },
      { "a", "b" }, "a=[x\ny] user\nb=[B] user\n", 0 },
    { "a lone CR is a line end", { { "s", "*a:\rx\r\r*b:\rB\r" } },
      { "a", "b" }, "a=[x] user\nb=[B] user\n", 0 },
    { "a NUL byte ends the file",
      { { "s", std::string ("*a:\nx\n\0*b:\nB\n", 13) } }, { "a", "b" },
      "a=[x] user\nb missing\n", 0 },
    { "a compiler row and the link command",
      { { "s", "*link_command:\nLINK\n\n.q:\nqc %i\n\n@c:\nmine\n" } },
      { "link_command", ".q", "@c" },
      "link_command=[LINK]\nrule .q=[qc %i]\nrule @c=[mine]\n", 0 },
    { "an empty header is the link command too",
      { { "s", ":\nL2\n" } }, { "link_command", "" },
      "link_command=[L2]\nrule =[L2]\n", 0 },
  };
  run_rows (rows);
}

// Renaming link first frees its name, so the new text can refer to the old one as %(old_link).
// Renaming cpp to itself changes nothing, not even the user mark.
TEST (SpecFile, Directives)
{
  // Offsets count from the start of the file. In "\n%rename 1x y" the newline, the directive and a
  // blank take 9 characters, so 9 is the position of the '1'. For %include the count is two past
  // the place where '<' belongs: in "%include  inc" that place is 10, hence 12.
  std::vector<file_row> rows = {
    { "include from the start-file prefixes",
      { { "s", "%include <inc>\n*b:\nB\n" }, { "inc", "*a:\nA\n" } },
      { "a", "b" }, "a=[A] user\nb=[B] user\n", 0 },
    { "include_noerr of a missing file is skipped",
      { { "s", "%include_noerr <nosuch>\n*b:\nB\n" } }, { "b" },
      "b=[B] user\n", 0 },
    { "include of a missing file",
      { { "s", "%include <nosuch>\n" } }, {},
      "zaf: fatal error: cannot read spec file 'nosuch': No such file or "
      "directory\ncompilation terminated.\n",
      1 },
    { "rename wraps a spec",
      { { "s", "%rename link old_link\n*link:\n%(old_link) -lq\n" } },
      { "link", "old_link" },
      "link=[%(old_link) -lq] user\nold_link=[%(link_arch) "
      "%(link_data_start) %(link_text_start) %(link_relax) "
      "%(link_pmem_wrap) %(link_rodata_in_ram) %{shared:%eshared is not "
      "supported} ] user\n",
      0 },
    { "rename to the same name", { { "s", "%rename cpp cpp\n" } }, { "cpp" },
      "cpp=[]\n", 0 },
    { "rename of a missing spec", { { "s", "%rename nosuch x\n" } }, {},
      fatal_text ("specs nosuch spec was not found to be renamed"), 1 },
    { "rename onto a defined spec", { { "s", "%rename cpp link\n" } }, {},
      fatal_text ("s: attempt to rename spec 'cpp' to already defined spec "
                  "'link'")
        ,
      1 },
    { "rename syntax", { { "s", "\n%rename 1x y\n" } }, {},
      fatal_text ("specs %rename syntax malformed after 9 characters"), 1 },
    { "rename without a new name", { { "s", "%rename cpp\n" } }, {},
      fatal_text ("specs %rename syntax malformed after 11 characters"), 1 },
    { "include without <", { { "s", "%include  inc\n" } }, {},
      fatal_text ("specs %include syntax malformed after 12 characters"), 1 },
    { "include without >", { { "s", "*a:\nA\n\n%include <inc\n" } }, {},
      fatal_text ("specs %include syntax malformed after 18 characters"), 1 },
    { "unknown directive", { { "s", "*a:\nA\n\n%define x\n" } }, {},
      fatal_text ("specs unknown % command after 7 characters"), 1 },
    { "two blank lines", { { "s", "*a:\nA\n\n\n*b:\nB\n" } }, {},
      fatal_text ("specs file malformed after 6 characters"), 1 },
    { "a header without a colon", { { "s", "*a\nA\n" } }, {},
      fatal_text ("specs file malformed after 2 characters"), 1 },
    { "an entry with one character at the end", { { "s", "*a:\nA" } }, {},
      fatal_text ("specs file malformed after 4 characters"), 1 },
    { "an empty entry at the end", { { "s", "*a:\n" } }, {},
      fatal_text ("specs file malformed after 4 characters"), 1 },
  };
  run_rows (rows);
}

// The same %rename line would be obeyed in other spec files. Here it is read as a header without a
// colon, and 11 is the offset of its newline.
TEST (SpecFile, MainFileReadsNoDirectives)
{
  run_rows ({ { "a % line is a header", { { "s", "%rename a b\n" } }, {},
                fatal_text ("specs file malformed after 11 characters"), 1 } },
            true);
}

TEST (SpecFile, VerboseNotes)
{
  scratch_dir dir;
  // The temporary stream is destroyed at the end of this statement, which flushes the file before
  // the fork.
  std::ofstream (dir.at ("s")) << "%include_noerr <nosuch>\n%rename cpp c2\n";
  forked_outcome o = run_forked ([&] {
    if (chdir (dir.root.c_str ()) != 0)
      _exit (9);
    // Without this option both directives work silently, as the rows of the Directives test
    // expect.
    global_options.x_v = 1;
    load_spec_file ("s", false, false);
  });
  EXPECT_EQ (o.status, 0);
  EXPECT_EQ (o.err, "Reading specs from s\ncould not find specs file nosuch\n"
                    "rename spec cpp to c2\n");
}

TEST (SpecFile, CannotRead)
{
  forked_outcome o
    = run_forked ([] { load_spec_file ("/nonexistent/specs", false, false); });
  EXPECT_EQ (o.err, fatal_text ("cannot read spec file '/nonexistent/specs': "
                                "No such file or directory"));
  scratch_dir dir;
  // A directory exists but cannot be read as a file. Only the first 40 characters are compared, up
  // to the scratch path that changes from run to run.
  o = run_forked ([&] { load_spec_file (dir.root.c_str (), false, false); });
  EXPECT_EQ (WEXITSTATUS (o.status), 1);
  EXPECT_EQ (o.err.compare (0, 40, "zaf: fatal error: cannot read spec file "),
             0)
    << o.err;
}

TEST (SpecFile, NamedSpecOperations)
{
  // The "11" in the expected text is user_defined and text_owned after the append, and "fresh"
  // shows that a new spec goes to the head of the list.
  forked_outcome o = run_forked ([] {
    assign_named_spec ("fresh", "one", false);
    assign_named_spec ("fresh", "+ two", true);
    named_spec *s = find_named_spec ("fresh", 5);
    fprintf (stderr, "%s|%d%d|%s\n", s->text, s->user_defined, s->text_owned,
             named_spec_list->name);
    // The flag is true for heap text and false for a literal. After the second call the variable
    // and its row in the built-in table must both give ld2.
    set_static_spec (&spec_linker, xstrdup ("ld"), true);
    set_static_spec (&spec_linker, "ld2", false);
    fprintf (stderr, "%s %s\n", spec_linker,
             builtin_named_specs[BUILTIN_SPEC_LINKER].text);
    // This pointer belongs to no built-in spec, so the call must end in an internal error with
    // status 4, not in a silent assignment.
    static const char *foreign = "x";
    set_static_spec (&foreign, "y", false);
  });
  EXPECT_TRUE (WIFEXITED (o.status));
  EXPECT_EQ (WEXITSTATUS (o.status), 4);
  EXPECT_EQ (o.err.compare (0, 34, "one two|11|fresh\nld2 ld2\nzaf: inte"), 0)
    << o.err;
  EXPECT_NE (o.err.find ("internal compiler error"), std::string::npos);
}

// The heap a walk of %(foo) left in use, against a bound of three times
// what the files it read hold; printed at exit too, for a walk that a
// fatal error ends.
size_t heap_before_walk;
// Kept at namespace scope, like the value above, because an atexit handler takes no arguments.
size_t walk_heap_bound;

void
print_heap_within_bound ()
{
  printf ("within the bound %d\n", heap_in_use () - heap_before_walk < walk_heap_bound);
}

// Spec texts that a spec file replaces while a walk runs: each one goes at
// once unless the walk reads it, whatever the number of replacements, and
// the walk reads the texts as they were when it began.
TEST (SpecFile, ReplacedTextsGoUnlessAWalkReadsThem)
{
  const std::string hundred (100, '0'), two_hundred (200, '1');
  std::string appends, distinct;
  // Each append lengthens bar by 101 bytes, a blank and 100 digits. Keeping every intermediate
  // text would take about 50 million bytes, while the file holds 110000 and the bound is 395536.
  for (int i = 0; i < 1000; ++i)
    appends += "*bar:\n+ " + hundred + "\n\n";
  for (int i = 0; i < 4000; ++i)
    distinct += "*s" + std::to_string (i) + ":\n" + std::string (250, 'x') + "\n\n";
  std::string each_appends_bar, each_appends_foo;
  for (int i = 0; i < 500; ++i)
    {
      each_appends_bar += "%:include(bar.specs) ";
      each_appends_foo += "%:include(foo.specs) ";
    }
  // The row in which foo appends to itself expects 0 words: the walk goes on reading the old text
  // of foo, which holds only includes, so the appended digits are never expanded. When bar is
  // appended to instead, %(bar) comes after the 500 includes and gives 500 words.
  const struct
  {
    const char *name;
    // The text of foo, then the spec files in the directory.
    std::string foo;
    std::vector<std::pair<const char *, std::string>> files;
    // Bytes the walk reads from files, and what it prints.
    size_t read;
    int exit_status;
    std::string expected;
    std::string out;
  } rows[] = {
    { "a file of appends", "%:include(app.specs) %(bar)", { { "app.specs", appends } },
      appends.size (), 0, "", "words 1000\nwithin the bound 1\n" },
    { "many includes in one text, each appending", each_appends_bar + "%(bar)",
      { { "bar.specs", "*bar:\n+ " + two_hundred + "\n" } }, 500 * 208, 0, "",
      "words 500\nwithin the bound 1\n" },
    { "the walked text appended to by its own includes", each_appends_foo,
      { { "foo.specs", "*foo:\n+ " + two_hundred + "\n" } }, 500 * 208, 0, "",
      "words 0\nwithin the bound 1\n" },
    { "a fatal error ends the walk", "%:include(app.specs)",
      { { "app.specs", appends + "*bad\n" } }, appends.size (), 1,
      fatal_text ("specs file malformed after " + std::to_string (appends.size () + 4)
                  + " characters"),
      "within the bound 1\n" },
    { "a large file of distinct specs", "%:include(big.specs) %(s3999)",
      { { "big.specs", distinct } }, distinct.size (), 0, "",
      "words 1\nwithin the bound 1\n" },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      scratch_dir dir;
      for (const auto &f : row.files)
        std::ofstream (dir.at (f.first), std::ios::binary) << f.second;
      forked_outcome o = run_forked ([&] {
        if (chdir (dir.root.c_str ()) != 0)
          _exit (9);
        // Set before the heap is measured, so the text of foo itself is not counted against the
        // walk.
        assign_named_spec ("foo", row.foo.c_str (), true);
        heap_before_walk = heap_in_use ();
        walk_heap_bound = 3 * row.read + 65536;
        // Only the row with the fatal error relies on the handler, as its child never reaches the
        // direct call below. The other rows expect the line once.
        atexit (print_heap_within_bound);
        int value = expand_spec ("%(foo)", nullptr);
        printf ("words %u\n", value == 0 ? argument_buffer.length () : 0u);
        print_heap_within_bound ();
      });
      // An exit status means something only for a child that exited, so a signal stops the test
      // here.
      ASSERT_TRUE (WIFEXITED (o.status));
      EXPECT_EQ (WEXITSTATUS (o.status), row.exit_status) << o.err;
      EXPECT_EQ (o.err, row.expected);
      EXPECT_EQ (o.out, row.out);
    }
}

}  // namespace
