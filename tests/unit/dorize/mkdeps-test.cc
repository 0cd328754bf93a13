// The dependency record and its written forms: Make rules (checked by
// make itself reading them), P1689R5 (read by python3 and checked against
// the schema in tests/fixtures/mkdeps/), and the binary form, hostile
// streams included.

#include "dorize/mkdeps.h"

#include "reader-fixture.h"

#include "../test-support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

// Collects what is written to fp.
struct captured_stream
{
  // The buffer and size members are declared before fp, so their initialisers have run by the time
  // open_memstream gets their addresses. With fp declared first they would run after the call and
  // could overwrite what the stream had stored there.
  captured_stream () : fp (open_memstream (&buffer, &size)) {}
  ~captured_stream ()
  {
    // The stream owns the buffer while it is open and may move it as it grows, and closing it
    // stores the final address. That is why the free comes after the fclose.
    fclose (fp);
    free (buffer);
  }
  std::string
  text ()
  {
    // An open_memstream buffer and its size are only up to date after a flush or a close. Building
    // the string from the size keeps NUL bytes, which the binary form has in its counts and
    // lengths.
    fflush (fp);
    return std::string (buffer, size);
  }

  char *buffer = nullptr;
  size_t size = 0;
  FILE *fp;
};

// A reader whose dependency record the test fills.
struct deps_reader
{
  deps_reader ()
  {
    // The style has to be set before the record is asked for: with no style, cpp_get_deps returns
    // null, as NoRecordWritesNothing checks.
    opts ()->deps_style = 1;
    deps = cpp_get_deps (r.reader);
  }
  cpp_reader_options *opts () { return cpp_get_options (r.reader); }
  // Writes the rules to a fresh stream, so a test can add to the record and call this again to see
  // the whole new text. The result of deps_write is dropped here; a test that needs it calls
  // deps_write itself. A colmax of 0 means no wrapping.
  std::string
  rules (unsigned int colmax = 0)
  {
    captured_stream out;
    deps_write (r.reader, out.fp, colmax);
    return out.text ();
  }

  // The reader owns the record that deps points to, so deps is not freed here and must not be used
  // once r is gone.
  reader_fixture r;
  mkdeps *deps;
};

// Needs no reader, unlike the Make rules, so the P1689R5 tests can work on a bare record from
// deps_init.
std::string
p1689r5 (const mkdeps *deps)
{
  captured_stream out;
  deps_write_p1689r5 (deps, out.fp);
  return out.text ();
}

// A failed write is reported by the EXPECT but does not stop the test; the caller still gets the
// bytes written so far.
std::string
binary (const mkdeps *deps)
{
  captured_stream out;
  EXPECT_EQ (deps_write_binary (deps, out.fp), 0);
  return out.text ();
}

// Gives the four bytes of V lowest first, so 300 (0x12C) becomes 2C 01 00 00. The comparisons with
// written records therefore hold only where the host stores integers in that order.
std::string
u32 (uint32_t v)
{
  std::string s;
  for (int i = 0; i < 4; i++)
    s += static_cast<char> (v >> (8 * i));  // little-endian host
  return s;
}

// The binary form of NAMES, made by hand.
std::string
binary_of (const std::vector<std::string> &names)
{
  // The form is a count, then for each name its length and its bytes, with no terminator. For {
  // "a.h" } that is 01 00 00 00, 03 00 00 00 and the three letters, 11 bytes in all.
  std::string s = u32 (static_cast<uint32_t> (names.size ()));
  for (const std::string &name : names)
    s += u32 (static_cast<uint32_t> (name.size ())) + name;
  return s;
}

// A read-only stream over BYTES.
FILE *
stream_over (const std::string &bytes)
{
  // The rewind puts the reader at the first byte, and C also requires such a call between writing
  // to a stream and reading from it. The caller closes the stream, which removes the temporary
  // file as well.
  FILE *fp = tmpfile ();
  fwrite (bytes.data (), 1, bytes.size (), fp);
  rewind (fp);
  return fp;
}

// Whether the shell command CMD exits with 0 (to find a tool a test needs).
bool
succeeds (const char *cmd)
{
  int status;
  command_output (std::string (cmd) + " >/dev/null 2>&1", &status);
  return status == 0;
}

// The names are added in the order given, which matters: the first dependency is treated as the
// main source and gets no phony rule.
void
add_deps (mkdeps *deps, const std::vector<const char *> &names)
{
  for (const char *name : names)
    deps_add_dep (deps, name);
}

// ---- Make rules -------------------------------------------------------------

TEST (MkdepsTest, RulesWithPhonyTargets)
{
  deps_reader d;
  d.opts ()->deps_phony_targets = 1;
  deps_add_default_target (d.deps, "a b.c");
  add_deps (d.deps, { "a b.c", "x$.h", "sub/dir/long.h" });
  // Both "a b.c", as the first dependency, and the target are missing from the phony rules. The
  // names are quoted in those rules just as in the main one, so x$.h is x$$.h in both places.
  EXPECT_EQ (d.rules (72), "a\\ b.o: a\\ b.c x$$.h sub/dir/long.h\n"
                           "x$$.h:\n"
                           "sub/dir/long.h:\n");
}

// The blank before a name is not counted against the limit. With a limit of 34, "t.o:" ends at
// column 4 and 4 + 12 fits; the second name starts from 17 and reaches 29, which fits; the third
// would reach 30 + 12 = 42 and goes to a new line. The 30-letter name reaches 4 + 30 = 34 exactly
// and stays.
TEST (MkdepsTest, LineWrapping)
{
  const std::string long_name (40, 'n');
  const std::string fits (30, 'f');  // column + length is the limit
  struct row
  {
    unsigned int colmax;
    std::vector<std::string> deps;
    std::string expected;
  } rows[] = {
    { 34, { "aaaaaaaaaa.h", "bbbbbbbbbb.h", "cccccccccc.h" },
      "t.o: aaaaaaaaaa.h bbbbbbbbbb.h \\\n cccccccccc.h\n" },
    // A small limit is raised to 34.
    { 20, { "aaaaaaaaaa.h", "bbbbbbbbbb.h", "cccccccccc.h" },
      "t.o: aaaaaaaaaa.h bbbbbbbbbb.h \\\n cccccccccc.h\n" },
    { 0, { "aaaaaaaaaa.h", "bbbbbbbbbb.h", "cccccccccc.h", long_name },
      "t.o: aaaaaaaaaa.h bbbbbbbbbb.h cccccccccc.h " + long_name + "\n" },
    // A name longer than the limit still gets a line of its own.
    { 34, { long_name, "x.h" }, "t.o: \\\n " + long_name + " \\\n x.h\n" },
    { 34, { fits, "x.h" }, "t.o: " + fits + " \\\n x.h\n" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (std::to_string (r.colmax) + " " + r.deps[0]);
      // A new reader for each row keeps the names of one row out of the next.
      deps_reader d;
      deps_add_rule_target (d.deps, "t.o", true);
      for (const std::string &name : r.deps)
        deps_add_dep (d.deps, name.c_str ());
      EXPECT_EQ (d.rules (r.colmax), r.expected);
    }
}

// A '$' is doubled. A blank, a tab or a '#' gets a backslash, and the run of backslashes just
// before it is doubled, so n of them become 2n + 1: one before a blank gives three, two give five.
// Backslashes before other characters stay as they are.
TEST (MkdepsTest, MakeQuoting)
{
  // A hundred backslashes before a blank come out as 201, the doubled run and the one that quotes
  // the blank. Along with the 300 blanks, this makes the quoted text about twice as long as the
  // name.
  const std::string backslashes (100, '\\');
  struct row
  {
    std::string name, quoted;
  } rows[] = {
    { "a b", "a\\ b" },
    { "a\\ b", "a\\\\\\ b" },
    { "a\\\\ b", "a\\\\\\\\\\ b" },
    { "a\\\tb", "a\\\\\\\tb" },
    { "a\\b\\c", "a\\b\\c" },  // one ending in a backslash is refused
    { "a\\b c", "a\\b\\ c" },  // the run ends at the b
    { "x$y$$", "x$$y$$$$" },
    { "#x\\#", "\\#x\\\\\\#" },  // as before a blank
    { std::string (300, ' '), [] {
        std::string s;
        for (int i = 0; i < 300; i++)
          s += "\\ ";
        return s;
      }() },
    { backslashes + " ", backslashes + backslashes + "\\ " },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name.substr (0, 20));
      deps_reader d;
      deps_add_dep (d.deps, r.name.c_str ());
      // No target: the rule begins with the colon.
      EXPECT_EQ (d.rules (), ": " + r.quoted + "\n");
    }
}

// Unquoted targets are kept in front of the quoted ones. A new unquoted target takes the place of
// the first quoted one, which moves to the end: one, two becomes $(OBJ), two, one, and adding $(B)
// then moves two behind one. The order of the quoted targets is thus not the order they were added
// in.
TEST (MkdepsTest, TargetsAndTheirOrder)
{
  {
    deps_reader d;
    deps_add_rule_target (d.deps, "one$", true);
    deps_add_rule_target (d.deps, "two$", true);
    deps_add_rule_target (d.deps, "$(OBJ)", false);
    deps_add_dep (d.deps, "a.c");
    EXPECT_EQ (d.rules (), "$(OBJ) two$$ one$$: a.c\n");
    deps_add_rule_target (d.deps, "$(B)", false);
    EXPECT_EQ (d.rules (), "$(OBJ) $(B) one$$ two$$: a.c\n");
    // The default target comes only before the first.
    deps_add_default_target (d.deps, "a.c");
    EXPECT_EQ (d.rules (), "$(OBJ) $(B) one$$ two$$: a.c\n");
  }
  {
    // Unquoted targets alone, then a quoted one after them.
    deps_reader d;
    deps_add_rule_target (d.deps, "$(A)", false);
    deps_add_rule_target (d.deps, "$(B)", false);
    deps_add_rule_target (d.deps, "c$", true);
    deps_add_dep (d.deps, "a.c");
    // A quoted target added after unquoted ones goes to the end and displaces nothing.
    EXPECT_EQ (d.rules (), "$(A) $(B) c$$: a.c\n");
  }
  {
    // Without dependencies nothing is written.
    deps_reader d;
    d.opts ()->deps_phony_targets = 1;
    deps_add_rule_target (d.deps, "t.o", true);
    // The target and the phony option are both set, yet the output is empty, so it is the lack of
    // dependencies that decides.
    EXPECT_EQ (d.rules (), "");
  }
}

// The directory is dropped and the last suffix replaced by .o, so name.tar.c keeps its .tar. The
// directory goes first: the dot in dir.d/file is not taken for a suffix, and the result is file.o.
// The result is quoted like other targets, and an empty source gives "-".
TEST (MkdepsTest, DefaultTarget)
{
  struct row
  {
    const char *source, *target;
  } rows[] = {
    { "dir/name.tar.c", "name.tar.o" },
    { "Makefile", "Makefile.o" },
    { "dir.d/file", "file.o" },
    { "a b.c", "a\\ b.o" },
    { "", "-" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.source);
      deps_reader d;
      deps_add_default_target (d.deps, r.source);
      deps_add_dep (d.deps, "x.c");
      EXPECT_EQ (d.rules (), std::string (r.target) + ": x.c\n");
    }
}

// A prefix is removed only where a '/' follows it, so src does not match srcx.h, and not where
// ".." comes next, since src/../x.h without src would name another file. A leading "./" and the
// slashes after it are removed afterwards, which is how src/./x.h becomes x.h; one in the middle
// of a name stays.
TEST (MkdepsTest, SearchPrefixesAndDotSlash)
{
  struct row
  {
    const char *prefixes, *name, *recorded;
  } rows[] = {
    { "src", "src/x.h", "x.h" },
    { "src", "src/../x.h", "src/../x.h" },
    { "src", "srcx.h", "srcx.h" },
    { "src", "src", "src" },
    { "src", "src/./x.h", "x.h" },
    { nullptr, "././x.h", "x.h" },
    { nullptr, ".//x.h", "x.h" },
    { nullptr, "x/./y.h", "x/./y.h" },
    // The latest prefix is tried first, and only one is removed.
    { "a:a/b", "a/b/x.h", "x.h" },
    { "a/b:a", "a/b/x.h", "b/x.h" },
    { "inc:src", "src/inc/x.h", "inc/x.h" },
    // A ':' at the end adds no empty prefix (which would match "/...").
    { "src:", "/abs.h", "/abs.h" },
    // Nothing left: the name stays whole.
    { "src", "src/", "src/" },
    { nullptr, ".//", ".//" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (std::string (r.prefixes ? r.prefixes : "") + " "
                    + r.name);
      deps_reader d;
      if (r.prefixes)
        deps_add_search_prefixes (d.deps, r.prefixes);
      deps_add_dep (d.deps, r.name);
      EXPECT_EQ (d.rules (), std::string (": ") + r.recorded + "\n");
    }

  // Targets and outputs are normalised too, the "-" target is not.
  deps_reader d;
  // Prefixes are tried before a leading "./" is removed, and not again after it. So obj/t.o
  // becomes t.o, but ./obj/x.d does not start with the prefix and loses just its "./", leaving
  // obj/x.d in the outputs.
  deps_add_search_prefixes (d.deps, "obj");
  deps_add_rule_target (d.deps, "obj/t.o", false);
  deps_add_rule_target (d.deps, "./u.o", true);
  deps_add_output_target (d.deps, "obj/t.o", true);
  deps_add_output_target (d.deps, "./obj/x.d", false);
  deps_add_dep (d.deps, "a.c");
  EXPECT_EQ (d.rules (), "t.o u.o: a.c\n");
  std::string json = p1689r5 (d.deps);
  // Matching the primary output and the whole list after it in one string also shows that the list
  // has no other entry.
  EXPECT_NE (json.find ("\"primary-output\": \"t.o\",\n\"outputs\": [\n"
                        "\"obj/x.d\"\n],\n"),
             std::string::npos)
    << json;
}

// With modules on, the interface file joins the targets, the imports become prerequisites with the
// suffix .c++m, and a phony target named after the module leads to the interface file. The
// order-only rule "m.gcm:| m.o" needs an object to wait for and a module that is not a header
// unit, so the header unit and no-target rows lack it. Choosing P1689R5 or turning modules off
// leaves the plain rule.
TEST (MkdepsTest, ModuleRules)
{
  struct row
  {
    const char *what;
    int json_format;
    bool modules, header_unit, target;
    std::vector<const char *> deps, imports;
    // The wrapping applies to the CXX_IMPORTS line too. At 34, "CXX_IMPORTS +=" ends at column 14
    // and the first 15-letter import reaches 29; the second would reach 30 + 15 = 45 and moves to
    // the next line.
    unsigned int colmax;
    std::string expected;
  } rows[] = {
    { "interface", 0, true, false, true, { "m.cc" }, { "a", "b c" }, 0,
      "m.o m.gcm: m.cc\n"
      "m.o m.gcm: a.c++m b\\ c.c++m\n"
      "my\\ mod.c++m: m.gcm\n"
      ".PHONY: my\\ mod.c++m\n"
      "m.gcm:| m.o\n"
      "CXX_IMPORTS += a.c++m b\\ c.c++m\n" },
    { "header unit", 0, true, true, true, { "m.cc" }, {}, 0,
      "m.o m.gcm: m.cc\n"
      "my\\ mod.c++m: m.gcm\n"
      ".PHONY: my\\ mod.c++m\n" },
    { "no target", 0, true, false, false, { "m.cc" }, {}, 0,
      "m.gcm: m.cc\n"
      "my\\ mod.c++m: m.gcm\n"
      ".PHONY: my\\ mod.c++m\n" },
    { "imports only", 0, true, false, true, {}, { "aaaaaaaaaa", "bbbbbbbbbb" },
      34,
      "m.o m.gcm: aaaaaaaaaa.c++m \\\n bbbbbbbbbb.c++m\n"
      "my\\ mod.c++m: m.gcm\n"
      ".PHONY: my\\ mod.c++m\n"
      "m.gcm:| m.o\n"
      "CXX_IMPORTS += aaaaaaaaaa.c++m \\\n bbbbbbbbbb.c++m\n" },
    { "P1689R5 chosen", 1, true, false, true, { "m.cc" }, { "a" }, 0,
      "m.o: m.cc\n" },
    { "modules off", 0, false, false, true, { "m.cc" }, { "a" }, 0,
      "m.o: m.cc\n" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.what);
      deps_reader d;
      d.opts ()->deps_json_format = r.json_format;
      d.opts ()->deps_modules = r.modules;
      if (r.target)
        deps_add_default_target (d.deps, "m.cc");
      add_deps (d.deps, r.deps);
      // The fourth argument marks a header unit, the last one an interface. The module is added
      // even in the rows with modules off, to show that the option and not the record decides what
      // is written.
      deps_add_module_target (d.deps, "my mod", "m.gcm", r.header_unit, true);
      for (const char *module : r.imports)
        deps_add_imported_module (d.deps, module);
      EXPECT_EQ (d.rules (r.colmax), r.expected);
    }
}

// No quoting keeps a newline or a carriage return inside a rule, make
// reads a ':', ';' or '|' as part of the rule, and a backslash at the end
// of a name joins it to the next name or line, so a name holding one is an
// error naming it and no rule is written; other bytes are written as
// before.
TEST (MkdepsTest, NamesMakeCannotReadWriteNothing)
{
  // These texts begin with the quote that closes the file name, because the check below puts "file
  // name '" and the name in front of them.
  const std::string line_break = "' holds a line break; the dependency "
                                 "rules are not written";
  const std::string backslash = "' ends in a backslash; the dependency "
                                "rules are not written";
  auto holds = [] (const char *c) {
    return std::string ("' holds '") + c
           + "'; the dependency rules are not written";
  };
  const struct
  {
    const char *name;
    bool as_target;
    // The part of the message after the name.
    std::string fault;
  } rows[] = { { "a\nb.h", false, line_break },
               { "a\rb.h", false, line_break },
               { "dir\n/b.h", false, line_break },
               { "t\n.o", true, line_break },
               { "tr\\", false, backslash },
               { "dir\\\\", false, backslash },
               { "t.o\\", true, backslash },
               { "semi;colon.h", false, holds (";") },
               { "co:lon.h", false, holds (":") },
               { "pipe|.h", false, holds ("|") },
               { "esc\\:aped.h", false, holds (":") },
               { "c:/t.o", true, holds (":") },
               // The first fault found is named.
               { "a;b|c:\\", false, holds (";") } };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      deps_reader d;
      d.opts ()->deps_phony_targets = true;
      if (row.as_target)
        deps_add_rule_target (d.deps, row.name, true);
      else
        deps_add_rule_target (d.deps, "t.o", true);
      // The bad name stands between two good ones, so an empty output shows that names are checked
      // before the first byte of a rule is written, not as the writer comes to them.
      add_deps (d.deps, { "t.c", row.as_target ? "h.h" : row.name, "z.h" });
      captured_stream out;
      EXPECT_FALSE (deps_write (d.r.reader, out.fp, 72));
      EXPECT_EQ (out.text (), "");
      // One error is expected although a bad dependency would appear twice in the output, as a
      // prerequisite and again in its phony rule.
      ASSERT_EQ (d.r.seen.size (), 1u);
      EXPECT_EQ (d.r.seen[0].level, CPP_DL_ERROR);
      EXPECT_EQ (d.r.seen[0].text,
                 std::string ("file name '") + row.name + row.fault);
    }

  // The interface file is written as it is, module names with a suffix.
  for (bool in_interface : { true, false })
    {
      deps_reader d;
      d.opts ()->deps_modules = true;
      deps_add_default_target (d.deps, "m.cc");
      add_deps (d.deps, { "m.cc" });
      deps_add_module_target (d.deps, in_interface ? "m" : "m\\",
                              in_interface ? "m.gcm\\" : "m.gcm", false, true);
      deps_add_imported_module (d.deps, "i\\");
      captured_stream out;
      EXPECT_EQ (deps_write (d.r.reader, out.fp, 0), !in_interface);
      EXPECT_EQ (d.r.seen.size (), in_interface ? 1u : 0u);
    }
  // A module's name and its interface file are names in the rules too.
  const char *const module_rows[][3] = { { "m:part", "m.gcm", "i" },
                                         { "m", "m;.gcm", "i" },
                                         { "m", "m.gcm", "i|j" } };
  // Each row puts the bad character in one place: the module name, the interface file or the
  // import. A partition name such as m:part is refused because its colon would end the target
  // list.
  for (const auto &names : module_rows)
    {
      SCOPED_TRACE (std::string (names[0]) + names[1] + names[2]);
      deps_reader d;
      d.opts ()->deps_modules = true;
      deps_add_default_target (d.deps, "m.cc");
      add_deps (d.deps, { "m.cc" });
      deps_add_module_target (d.deps, names[0], names[1], false, true);
      deps_add_imported_module (d.deps, names[2]);
      captured_stream out;
      EXPECT_FALSE (deps_write (d.r.reader, out.fp, 0));
      EXPECT_EQ (out.text (), "");
      EXPECT_EQ (d.r.seen.size (), 1u);
    }

  deps_reader d;
  // The tab is quoted like a blank, the bell is written unchanged, and a backslash inside a name
  // needs no quoting. The target is added after the dependencies here, which makes no difference
  // to the rule.
  add_deps (d.deps, { "t.c", "tab\there.h", "bell\a.h", "back\\slash.h" });
  deps_add_rule_target (d.deps, "t.o", true);
  EXPECT_EQ (d.rules (), "t.o: t.c tab\\\there.h bell\a.h back\\slash.h\n");
  EXPECT_TRUE (d.r.seen.empty ());
}

// While no style is set there is no record, and deps_write has to accept a reader without one. The
// null result is not final: once a style is set, the same reader makes its record on the next
// call.
TEST (MkdepsTest, NoRecordWritesNothing)
{
  reader_fixture r;
  EXPECT_EQ (cpp_get_deps (r.reader), nullptr);
  captured_stream out;
  deps_write (r.reader, out.fp, 72);
  EXPECT_EQ (out.text (), "");
  // Made once, kept, and released with the reader.
  cpp_get_options (r.reader)->deps_style = 2;
  mkdeps *deps = cpp_get_deps (r.reader);
  ASSERT_NE (deps, nullptr);
  EXPECT_EQ (cpp_get_deps (r.reader), deps);
  deps_add_dep (deps, "a.c");
}

// EXPECT_DEATH runs its statement in a child process, so the record in this process is not changed
// by the failing calls and can be used again. The pattern takes any line number, so edits to
// mkdeps.cc do not break it.
TEST (MkdepsTest, InternalErrors)
{
  mkdeps *deps = deps_init ();
  EXPECT_DEATH (deps_add_dep (deps, ""),
                "internal compiler error: in deps_add_dep, at "
                "dorize/mkdeps.cc:[0-9]+");
  // This first module target is accepted, even without an interface file. The next call fails
  // because a record can hold a single module, whatever the name of the second.
  deps_add_module_target (deps, "m", nullptr, false, false);
  EXPECT_DEATH (deps_add_module_target (deps, "n", "n.gcm", false, true),
                "internal compiler error: in deps_add_module_target, at "
                "dorize/mkdeps.cc:[0-9]+");
  deps_free (deps);
  // Freeing a null record is allowed and does nothing.
  deps_free (nullptr);
}

// Make reads the rules back: every prerequisite it sees is one of the
// files, by its exact name, and wrapped lines join up.
TEST (MkdepsTest, MakeReadsTheRules)
{
  if (!succeeds ("make --version"))
    GTEST_SKIP () << "make is not available";

  temp_dir dir ("dorize-mkdeps");
  // The source comes first, as the rules expect. The names have no duplicates, because $^ drops
  // repeated prerequisites and the printed list would then differ from all_names.
  const std::vector<std::string> names = {
    "main.c", "a b.h", "c\\ d.h", "e\\\\ f.h", "x$.h", "y#.h",
    "g\th.h", "p\\q.h", "sub dir/$$#.h", std::string (40, 'w') + ".h",
    "bs\\#hash.h", "two\\\\#.h", "\\\\\\$\\#\\ \\.h",
  };
  // The directory must exist before the loop below creates the file in it.
  mkdir ((dir.root + "/sub dir").c_str (), 0755);
  // The tests set file times outright instead of relying on the clock: names get 1000000000,
  // main.o 1100000000 and a touched file 1200000000, so a name is either clearly older or clearly
  // newer than main.o.
  auto set_time = [&] (const std::string &name, time_t when) {
    const timespec times[2] = { { when, 0 }, { when, 0 } };
    utimensat (AT_FDCWD, (dir.root + "/" + name).c_str (), times, 0);
  };
  for (const std::string &name : names)
    {
      // The temporary stream is closed at the end of this statement, so the time set next is not
      // changed by a late write.
      std::ofstream (dir.root + "/" + name);
      set_time (name, 1000000000);
    }
  std::ofstream (dir.root + "/main.o");
  set_time ("main.o", 1100000000);
  // Without a recipe make has nothing to do, and -q always succeeds.
  std::ofstream (dir.root + "/Makefile") << "include rules.mk\nmain.o:\n\t@:\n";
  // This one prints the prerequisites as make has read them.
  std::ofstream (dir.root + "/show.mk")
    << "include rules.mk\nmain.o:\n\t$(info [$^])@:\n";
  // The names are joined unquoted with one blank between them, the way make expands $^.
  std::string all_names;
  for (const std::string &name : names)
    all_names += (all_names.empty () ? "" : " ") + name;

  auto write_rules = [&] (bool phony) {
    deps_reader d;
    d.opts ()->deps_phony_targets = phony;
    deps_add_default_target (d.deps, "main.c");
    for (const std::string &name : names)
      deps_add_dep (d.deps, name.c_str ());
    // The limit of 34 makes the rules wrap, so make has to join the lines again. The temporary
    // closes the file before make is started.
    std::ofstream (dir.root + "/rules.mk") << d.rules (34);
  };
  // With -q make runs no recipe and answers by its exit status: 0 when main.o is up to date, 1
  // when it must be remade, 2 on an error. The -r option turns off the built-in rules, so make
  // works from the makefile alone.
  auto make_q = [&] {
    int st;
    std::string out = command_output (
      "cd " + shell_quote (dir.root) + " && make -r -q main.o 2>&1", &st);
    return std::make_pair (st, out);
  };

  for (bool phony : { false, true })
    {
      SCOPED_TRACE (phony ? "phony" : "plain");
      write_rules (phony);
      EXPECT_EQ (make_q (), std::make_pair (0, std::string ()))
        << slurp (dir.root + "/rules.mk");
      int status;
      // The -B option forces the recipe to run although main.o is up to date, and -s keeps make's
      // own messages out of the output that is compared.
      EXPECT_EQ (command_output ("cd " + shell_quote (dir.root)
                                   + " && make -r -s -B -f show.mk main.o",
                                 &status),
                 "[" + all_names + "]\n")
        << slurp (dir.root + "/rules.mk");
      EXPECT_EQ (status, 0);
      for (const std::string &name : names)
        {
          SCOPED_TRACE (name);
          // One file at a time is made newer than main.o, and status 1 shows that make tied the
          // rule to that exact name. Its old time is put back before the next turn; otherwise the
          // newer file would give 1 for the names that follow, whether or not they were read
          // properly.
          set_time (name, 1200000000);
          EXPECT_EQ (make_q ().first, 1);
          set_time (name, 1000000000);
        }
    }

  // A deleted header: the phony rules keep make from failing.
  ASSERT_EQ (unlink ((dir.root + "/a b.h").c_str ()), 0);
  write_rules (true);
  // Make treats a target with no prerequisites and no recipe, whose file is missing, as just
  // updated. So main.o must be remade, status 1, and there is no error. Without the phony rules
  // the same missing file gives status 2.
  EXPECT_EQ (make_q (), std::make_pair (1, std::string ()));
  write_rules (false);
  auto plain = make_q ();
  EXPECT_EQ (plain.first, 2);
  EXPECT_NE (plain.second.find ("No rule to make target 'a b.h'"),
             std::string::npos)
    << plain.second;
}

// ---- P1689R5 ----------------------------------------------------------------

TEST (MkdepsTest, P1689r5Layout)
{
  // An empty record still gives a full document. The requires list is written even when empty,
  // while the keys for outputs and for the provided module are left out.
  mkdeps *deps = deps_init ();
  EXPECT_EQ (p1689r5 (deps), "{\n"
                             "\"rules\": [\n"
                             "{\n"
                             "\"requires\": [\n"
                             "]\n"
                             "}\n"
                             "],\n"
                             "\"version\": 0,\n"
                             "\"revision\": 0\n"
                             "}\n");

  deps_add_output_target (deps, "a.o", true);
  deps_add_output_target (deps, "a.d", false);
  // A second primary output takes over the place of the first, which is added at the end of the
  // other outputs, after a.d.
  deps_add_output_target (deps, "b.o", true);  // a.o joins the outputs
  // The last argument is what is-interface reports. The interface file m.gcm is not listed in the
  // document.
  deps_add_module_target (deps, "m:impl", "m.gcm", false, false);
  deps_add_imported_module (deps, "x");
  deps_add_imported_module (deps, "y");
  EXPECT_EQ (p1689r5 (deps), "{\n"
                             "\"rules\": [\n"
                             "{\n"
                             "\"primary-output\": \"b.o\",\n"
                             "\"outputs\": [\n"
                             "\"a.d\",\n"
                             "\"a.o\"\n"
                             "],\n"
                             "\"provides\": [\n"
                             "{\n"
                             "\"logical-name\": \"m:impl\",\n"
                             "\"is-interface\": false\n"
                             "}\n"
                             "],\n"
                             "\"requires\": [\n"
                             "{\n"
                             "\"logical-name\": \"x\"\n"
                             "}\n"
                             ",\n"
                             "{\n"
                             "\"logical-name\": \"y\"\n"
                             "}\n"
                             "]\n"
                             "}\n"
                             "],\n"
                             "\"version\": 0,\n"
                             "\"revision\": 0\n"
                             "}\n");
  deps_free (deps);
}

TEST (MkdepsTest, P1689r5Strings)
{
  struct row
  {
    const char *name, *json;
  } rows[] = {
    { "\x01", "\"\\u0001\"" },
    { "a\x1f\x7f", "\"a\\u001f\\u007f\"" },
    { "a\"b\\c", "\"a\\\"b\\\\c\"" },
    { "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
      "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"" },
    // Bytes outside valid UTF-8 stand for themselves as code points.
    { "\xff", "\"\\u00ff\"" },
    { "a\xc3", "\"a\\u00c3\"" },
    { "\xc3\xa9\x80", "\"\xc3\xa9\\u0080\"" },
    { "\xc0\xaf", "\"\\u00c0\\u00af\"" },          // overlong
    { "\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\"" },  // surrogate
    { "\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\"" },
    { "\xe2\x82", "\"\\u00e2\\u0082\"" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.json);
      mkdeps *deps = deps_init ();
      deps_add_output_target (deps, r.name, true);
      std::string json = p1689r5 (deps);
      // The line break before the key and the comma after the value make the search match the
      // whole string, not just the start of a longer one.
      EXPECT_NE (json.find (std::string ("\n\"primary-output\": ") + r.json
                            + ",\n"),
                 std::string::npos)
        << json;
      deps_free (deps);
    }
}

// python3 reads each description and checks it against the schema; the
// names come back as the code points written.
TEST (MkdepsTest, P1689r5ReadByPython)
{
  if (!succeeds ("python3 -c 'import jsonschema'"))
    GTEST_SKIP () << "python3 with jsonschema is not available";

  temp_dir dir ("dorize-p1689r5");
  struct record
  {
    const char *file;
    std::vector<const char *> outputs;  // the first is primary
    const char *provided;
    std::vector<const char *> imports;
  } records[] = {
    { "empty.json", {}, nullptr, {} },
    { "full.json", { "a.o", "a.d", "a.ddi" }, "m", { "x", "y:sub" } },
    { "odd.json", { "\x01\"\\\xc3\xa9\xff" }, "\xed\xa0\x80", { "\x7f" } },
  };
  for (const record &r : records)
    {
      mkdeps *deps = deps_init ();
      for (size_t i = 0; i < r.outputs.size (); i++)
        deps_add_output_target (deps, r.outputs[i], i == 0);
      if (r.provided)
        deps_add_module_target (deps, r.provided, nullptr, false, true);
      for (const char *module : r.imports)
        deps_add_imported_module (deps, module);
      // The stream is a temporary, so the file is complete before python reads it.
      std::ofstream (dir.root + "/" + r.file, std::ios::binary)
        << p1689r5 (deps);
      deps_free (deps);
    }

  // Decoding as UTF-8 fails on invalid bytes, so reading the file also checks the encoding. The
  // last step feeds in a require without a logical-name and prints a line if the schema accepts
  // it; that line would break the comparison below, so a schema that lets everything through is
  // noticed.
  const std::string script =
    "import json, jsonschema, sys\n"
    "schema = json.load(open(sys.argv[1]))\n"
    "jsonschema.Draft7Validator.check_schema(schema)\n"
    "for name in sys.argv[2:]:\n"
    "    with open(name, 'rb') as f:\n"
    "        doc = json.loads(f.read().decode('utf-8'))\n"
    "    jsonschema.validate(doc, schema)\n"
    "    print(json.dumps(doc, sort_keys=True))\n"
    "try:\n"
    "    jsonschema.validate({'version': 0, 'rules': [{'requires': [{}]}]},"
    " schema)\n"
    "    print('schema accepts a require without logical-name')\n"
    "except jsonschema.ValidationError:\n"
    "    pass\n";
  std::ofstream (dir.root + "/check.py") << script;
  int status;
  std::string out = command_output (
    "cd " + shell_quote (dir.root) + " && python3 check.py "
      + shell_quote (ZAF_FIXTURES "/mkdeps/p1689r5.schema.json")
      + " empty.json full.json odd.json 2>&1",
    &status);
  EXPECT_EQ (status, 0) << out;
  // json.dumps sorts the keys and writes other than ASCII as escapes, so the text can be compared
  // directly. In odd.json the bytes C3 A9 come back as the one code point 00e9, the stray FF as
  // 00ff, and the surrogate's three bytes as three code points.
  EXPECT_EQ (out,
             "{\"revision\": 0, \"rules\": [{\"requires\": []}], "
             "\"version\": 0}\n"
             "{\"revision\": 0, \"rules\": [{\"outputs\": [\"a.d\", "
             "\"a.ddi\"], \"primary-output\": \"a.o\", \"provides\": "
             "[{\"is-interface\": true, \"logical-name\": \"m\"}], "
             "\"requires\": [{\"logical-name\": \"x\"}, {\"logical-name\": "
             "\"y:sub\"}]}], \"version\": 0}\n"
             "{\"revision\": 0, \"rules\": [{\"primary-output\": "
             "\"\\u0001\\\"\\\\\\u00e9\\u00ff\", \"provides\": "
             "[{\"is-interface\": true, \"logical-name\": "
             "\"\\u00ed\\u00a0\\u0080\"}], \"requires\": [{\"logical-name\": "
             "\"\\u007f\"}]}], \"version\": 0}\n");
}

// ---- Binary form ------------------------------------------------------------

// The dependencies of DEPS, read back through the binary form.
std::vector<std::string>
dependencies_of (const mkdeps *deps)
{
  // Goes through the binary form because it gives the names back unquoted. The walk starts at 4,
  // after the count, and runs to the end of the bytes: for one name of 3 letters, at goes from 4
  // to 4 + 4 + 3 = 11, the full size. It relies on the writer's lengths being right.
  std::string bytes = binary (deps);
  std::vector<std::string> names;
  size_t at = 4;
  while (at < bytes.size ())
    {
      uint32_t length;
      memcpy (&length, bytes.data () + at, 4);
      names.push_back (bytes.substr (at + 4, length));
      at += 4 + length;
    }
  return names;
}

// Names equal to the self argument are left out wherever they occur, so both copies of self.c go.
// With a null self the names are read and checked but none is recorded.
TEST (MkdepsTest, BinaryRoundTrip)
{
  const std::string huge (200000, 'h');  // read in several chunks
  mkdeps *deps = deps_init ();
  add_deps (deps, { "self.c", "x y.h", "dir/z.h", huge.c_str (), "self.c" });
  const std::string bytes = binary (deps);
  EXPECT_EQ (bytes,
             binary_of ({ "self.c", "x y.h", "dir/z.h", huge, "self.c" }));

  struct row
  {
    const char *self;
    std::vector<std::string> read;
  } rows[] = {
    { "self.c", { "x y.h", "dir/z.h", huge } },
    { "other.c", { "self.c", "x y.h", "dir/z.h", huge, "self.c" } },
    { nullptr, {} },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.self ? r.self : "no self");
      mkdeps *back = deps_init ();
      FILE *fp = stream_over (bytes);
      EXPECT_EQ (deps_read_binary (back, fp, r.self), 0);
      // Reaching the end here shows that the reader took in the whole form, also in the null row
      // where it kept nothing.
      EXPECT_EQ (fgetc (fp), EOF);
      fclose (fp);
      EXPECT_EQ (dependencies_of (back), r.read);
      deps_free (back);
    }

  // Reading appends to what is there, normalised like any dependency.
  mkdeps *back = deps_init ();
  deps_add_search_prefixes (back, "dir");
  deps_add_dep (back, "first.c");
  FILE *fp = stream_over (binary_of ({ "dir/z.h", "./w.h" }));
  // The self filter applies to the names read, not to those already there: first.c stays in the
  // record although it is the self name.
  EXPECT_EQ (deps_read_binary (back, fp, "first.c"), 0);
  fclose (fp);
  EXPECT_EQ (dependencies_of (back),
             (std::vector<std::string>{ "first.c", "z.h", "w.h" }));
  deps_free (back);
  deps_free (deps);
}

// The form here takes 4 + (4 + 3) + (4 + 4) = 19 bytes, so the loop cuts the write at each point
// inside the count, the lengths and the names. Only with room for all 19 may the write report
// success.
TEST (MkdepsTest, BinaryShortWrites)
{
  mkdeps *deps = deps_init ();
  add_deps (deps, { "a.c", "bb.h" });
  const size_t full = binary (deps).size ();
  std::vector<char> room (full);
  // Starts at 1 because fmemopen may refuse a size of 0.
  for (size_t n = 1; n <= full; n++)
    {
      SCOPED_TRACE (n);
      FILE *fp = fmemopen (room.data (), n, "w");
      ASSERT_NE (fp, nullptr);
      // Without a buffer the lack of room shows in the writer's own calls. With one, the bytes
      // could sit in it until the fclose, after deps_write_binary had returned.
      setvbuf (fp, nullptr, _IONBF, 0);
      EXPECT_EQ (deps_write_binary (deps, fp), n == full ? 0 : -1);
      fclose (fp);
    }
  deps_free (deps);
}

// A failed read is not undone: names read in full before the fault stay in the record, as the kept
// column shows. A name of length zero or with a NUL in it is a fault too. Bytes after the last
// counted name are not an error, since the reader stops once the count is reached.
TEST (MkdepsTest, HostileBinaries)
{
  struct row
  {
    const char *what;
    // The strings with a NUL byte are built with an explicit length, because a plain literal would
    // end at the first NUL.
    std::string bytes;
    int result;
    std::vector<std::string> kept;
  } rows[] = {
    { "empty stream", "", -1, {} },
    { "short count", std::string ("\x01\x00", 2), -1, {} },
    { "no names", u32 (0), 0, {} },
    { "count only", u32 (1), -1, {} },
    { "short length", u32 (1) + std::string ("\x03\x00", 2), -1, {} },
    { "zero length", u32 (2) + u32 (0) + u32 (1) + "a", -1, {} },
    { "name cut short", u32 (1) + u32 (5) + "ab", -1, {} },
    { "length past the stream", u32 (2) + u32 (3) + "a.h" + u32 (0xFFFFFFFF),
      -1, { "a.h" } },
    { "count past the stream", u32 (0xFFFFFFFF) + u32 (3) + "a.h", -1,
      { "a.h" } },
    { "NUL first", u32 (1) + u32 (1) + std::string (1, '\0'), -1, {} },
    { "NUL inside", u32 (2) + u32 (1) + "b" + u32 (3) + std::string ("a\0b", 3),
      -1, { "b" } },
    { "bytes after the form", binary_of ({ "a.h" }) + "junk", 0, { "a.h" } },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.what);
      mkdeps *deps = deps_init ();
      FILE *fp = stream_over (r.bytes);
      // None of the names in the rows equals self.c, so a name absent from the result was rejected
      // or not reached, not filtered out.
      EXPECT_EQ (deps_read_binary (deps, fp, "self.c"), r.result);
      fclose (fp);
      EXPECT_EQ (dependencies_of (deps), r.kept);
      deps_free (deps);
    }
}

} // namespace
