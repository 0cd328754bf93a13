// File stacking: once-only files recognised by their contents, the report
// of headers that could use a guard, the includes a client pushes, the
// main file taken as an include, and the table of included files kept
// with a precompiled header, checked against python3's struct and md5sum.

#include "preprocess-fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// How often x.h's text appears when a/x.h is imported and then the second
// name is reached the way the case says.
struct once_case
{
  const char *name;
  const char *make_second;  // shell command in the run's directory
  const char *second;       // the directive reaching it
  int entered;
};

TEST (FileStackTest, OnceOnlyByContents)
{
  const once_case cases[] = {
    { "a copy keeping the time", "cp -p a/x.h b/x.h", "#import", 1 },
    { "a copy keeping the time, then included", "cp -p a/x.h b/x.h",
      "#include", 1 },
    { "a symbolic link", "ln -s ../a/x.h b/x.h", "#import", 1 },
    { "a copy of another time",
      "cp a/x.h b/x.h && touch -d 2001-01-01 b/x.h", "#import", 2 },
    { "the same size and time, other bytes",
      "sed s/x/y/ a/x.h > b/x.h && touch -r a/x.h b/x.h", "#import", 2 },
  };
  for (const once_case &c : cases)
    {
      SCOPED_TRACE (c.name);
      file_fixture f;
      f.write ("a/x.h", "x\n");
      f.write ("b/.keep", "");
      int status;
      command_output ("cd " + shell_quote (f.dir.root) + " && " + c.make_second,
                      &status);
      ASSERT_EQ (status, 0);
      f.write ("t.c", std::string ("#import \"a/x.h\"\n") + c.second
                        + " \"b/x.h\"\n");
      std::string tokens = f.run ("t.c");
      size_t entered = 0;
      for (size_t at = 0; (at = tokens.find ("x.h:1:", at)) != std::string::npos;
           at++)
        entered++;
      EXPECT_EQ (entered, static_cast<size_t> (c.entered)) << tokens;
      EXPECT_EQ (f.diagnostics (), c.second == std::string ("#import")
                                     ? "t.c:1: warning: #import is a "
                                       "deprecated ZAF extension\n"
                                       "t.c:2: warning: #import is a "
                                       "deprecated ZAF extension\n"
                                     : "t.c:1: warning: #import is a "
                                       "deprecated ZAF extension\n");
    }
}

TEST (FileStackTest, MissingGuardsReport)
{
  testing::internal::CaptureStderr ();
  {
    file_fixture f;
    f.opts ().print_includes = 1;
    f.opts ().warn_deprecated = 0;
    f.write ("u2.h", "u2\n");
    f.write ("u1.h", "u1\n");
    f.write ("g.h", "#ifndef G\n#define G\n#endif\n");
    f.write ("i.h", "i\n");
    f.write ("twice.h", "w\n");
    f.write ("t.c", "#include \"u2.h\"\n#include \"u1.h\"\n#include \"g.h\"\n"
                    "#include \"g.h\"\n#import \"i.h\"\n#include \"twice.h\"\n"
                    "#include \"twice.h\"\n");
    f.run ("t.c");
    cpp_end_run (f.reader, nullptr, nullptr);
  }
  EXPECT_EQ (testing::internal::GetCapturedStderr (),
             "Multiple include guards may be useful for:\nu1.h\nu2.h\n");
}

TEST (FileStackTest, ClientIncludes)
{
  file_fixture f;
  f.write ("cl.h", "cl\n");
  f.write ("sys/d.h", "d\n");
  f.write ("t.c", "t\n");
  f.chains ({}, { "sys" });
  ASSERT_TRUE (f.open ("t.c"));
  // Pushed last, read first.
  EXPECT_TRUE (cpp_push_default_include (f.reader, "d.h"));
  EXPECT_FALSE (cpp_push_default_include (f.reader, "none.h"));
  EXPECT_TRUE (cpp_push_command_line_include (f.reader, "cl.h"));
  EXPECT_FALSE (cpp_push_command_line_include (f.reader, "gone.h"));
  EXPECT_EQ (f.tokens (), "./cl.h:1: cl\nsys/d.h:1: d\nt.c:1: t\n");
  // Reported where the line table stood when it was pushed.
  EXPECT_EQ (f.diagnostics (),
             "./cl.h:1: fatal: gone.h: No such file or directory\n");
}

TEST (FileStackTest, ResetFileCache)
{
  file_fixture f;
  f.write ("src/t.c", "a\n#include \"h.h\"\nb\n");
  f.write ("src/h.h", "src_h\n");
  f.write ("h.h", "top_h\n");
  ASSERT_TRUE (f.open ("src/t.c"));
  location_t before = 0, after = 0;
  for (;;)
    {
      location_t loc;
      const cpp_token *token = cpp_get_token_with_location (f.reader, &loc);
      if (token->type == CPP_EOF)
        break;
      if (spell (f.reader, token) == "a")
        before = loc;
      else if (spell (f.reader, token) == "b")
        after = loc;
    }
  EXPECT_FALSE (cpp_file_seen_before (f.reader, "h.h", before));
  EXPECT_TRUE (cpp_file_seen_before (f.reader, "h.h", after));
  EXPECT_FALSE (cpp_file_seen_before (f.reader, "x.h", after));

  // Nothing of the main file is left: a text with no file of its own
  // searches from the working directory.
  cpp_reset_file_cache (f.reader);
  EXPECT_FALSE (cpp_file_seen (f.reader, "h.h"));
  std::string text = "#include \"h.h\"\n";
  cpp_push_buffer (f.reader, reinterpret_cast<const unsigned char *> (&text[0]),
                   text.size () - 1, false);
  EXPECT_EQ (f.tokens (), "h.h:1: top_h\n");
  EXPECT_TRUE (cpp_file_seen (f.reader, "h.h"));
  EXPECT_EQ (f.diagnostics (), "");
}

TEST (FileStackTest, DefaultIncludeNeedsABracketChain)
{
  file_fixture f;
  f.write ("t.c", "");
  ASSERT_TRUE (f.open ("t.c"));
  EXPECT_FALSE (cpp_push_default_include (f.reader, "d.h"));
  EXPECT_EQ (f.diagnostics (),
             "error: no include path in which to search for d.h\n");
}

TEST (FileStackTest, MainFileRetrofittedAsInclude)
{
  for (bool retrofit : { false, true })
    {
      SCOPED_TRACE (retrofit);
      file_fixture f;
      f.opts ().main_file_search = 1;
      f.write ("inc/n.h", "inc\n");
      f.write ("other/n.h", "other\n");
      f.write ("inc/x.c", "#include_next <n.h>\n");
      f.chains ({}, { "inc", "other" });
      ASSERT_TRUE (f.open ("inc/x.c"));
      if (retrofit)
        cpp_retrofit_as_include (f.reader);
      // Found in inc, the main file continues the search after it.
      EXPECT_EQ (f.tokens (), retrofit ? "other/n.h:1: other\n"
                                       : "inc/n.h:1: inc\n");
      EXPECT_EQ (f.diagnostics (), "");
    }
  {
    // A main file in a system directory becomes a system header.
    file_fixture f;
    f.write ("s/x.c", "");
    f.chains ({}, {}, { "s" });
    ASSERT_TRUE (f.open ("s/x.c"));
    cpp_retrofit_as_include (f.reader);
    f.tokens ();
    EXPECT_EQ (f.changes (), "enter s/x.c 1\nrename s/x.c 1 system 1\nnone\n");
  }
}

// ---- The table of included files ------------------------------------------

// "SIZE DIGEST ONCE" for each entry of the table in FILE as python3's
// struct reads it, after a line "COUNT HAS-ONCE SORTED".
std::string
decode_table (const std::string &file)
{
  int status;
  std::string out = command_output (
    "python3 -c '\n"
    "import struct, sys\n"
    "data = open(sys.argv[1], \"rb\").read()\n"
    "count, has_once = struct.unpack_from(\"<IB3x\", data, 0)\n"
    "entries = [data[8 + 32 * i:40 + 32 * i] for i in range(count)]\n"
    "assert len(data) == 8 + 32 * count\n"
    "print(count, has_once, entries == sorted(entries))\n"
    "for e in entries:\n"
    "  size, digest, once = struct.unpack(\"<q16sB7x\", e)\n"
    "  print(size, digest.hex(), once)\n"
    "' " + shell_quote (file),
    &status);
  return status == 0 ? out : "python3 failed: " + out;
}

// "SIZE DIGEST" of each file as wc and md5sum give them.
std::string
size_and_digest (const std::string &file, int once)
{
  int status;
  std::string out = command_output ("printf '%s %s' $(wc -c < " + shell_quote (file)
                                      + ") $(md5sum < " + shell_quote (file)
                                      + " | cut -c1-32)",
                                    &status);
  return out + " " + std::to_string (once);
}

TEST (FileStackTest, TableOfIncludedFiles)
{
  int status;
  command_output ("python3 -c 'import struct'", &status);
  if (status != 0)
    GTEST_SKIP () << "no python3";

  file_fixture f;
  f.opts ().warn_deprecated = 0;
  f.write ("a.h", std::string (120, 'a') + "\n");
  f.write ("b.h", "b\n");
  f.write ("t.c", "#import \"a.h\"\n#include \"b.h\"\n#include \"none.h\"\n");
  f.run ("t.c");
  std::string table = f.dir.root + "/table";
  FILE *out = fopen (table.c_str (), "wb");
  ASSERT_TRUE (save_pch_file_table (f.reader, out));
  fclose (out);

  std::string decoded = decode_table (table);
  std::vector<std::string> expected
    = { size_and_digest ("a.h", 1), size_and_digest ("b.h", 0),
        size_and_digest ("t.c", 0) };
  std::sort (expected.begin (), expected.end ());
  std::vector<std::string> lines;
  std::istringstream in (decoded);
  for (std::string line; std::getline (in, line);)
    lines.push_back (line);
  ASSERT_EQ (lines.size (), 4U) << decoded;
  EXPECT_EQ (lines[0], "3 1 True");
  std::vector<std::string> entries (lines.begin () + 1, lines.end ());
  std::sort (entries.begin (), entries.end ());
  EXPECT_EQ (entries, expected);

  // Read back in a fresh process, the table refuses the once-only file
  // under another name and lets a different file of its size through.
  std::string result = text_from_child ([&] {
    FILE *in = fopen (table.c_str (), "rb");
    bool read = read_pch_file_table (nullptr, in);
    fclose (in);
    file_fixture g;
    g.write ("same.h", std::string (120, 'a') + "\n");
    g.write ("other.h", std::string (120, 'o') + "\n");
    g.write ("t.c", "#include \"same.h\"\n#include \"other.h\"\n"
                    "#include \"same.h\"\n");
    std::string tokens = g.run ("t.c");
    return std::string (read ? "read\n" : "not read\n")
           + tokens.substr (0, tokens.find (' ')) + "\n";
  });
  EXPECT_EQ (result, "read\nother.h:1:\n");
}

TEST (FileStackTest, CorruptTables)
{
  struct
  {
    const char *name;
    std::string bytes;
    bool ok;
  } cases[] = {
    { "empty", "", false },
    { "short header", std::string ("\1\0\0\0\0", 5), false },
    { "no entries", std::string (8, '\0'), true },
    { "an entry short",
      std::string ("\1\0\0\0\0\0\0\0", 8) + std::string (31, 'x'), false },
    { "a count far past the stream",
      std::string ("\xff\xff\xff\xff\0\0\0\0", 8) + std::string (64, 'x'),
      false },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      // A whole table stays installed when a later read fails.
      std::string result = text_from_child ([&] {
        std::string good = std::string ("\1\0\0\0\1\0\0\0", 8);
        std::string entry (32, '\0');
        entry[0] = 2;  // "x\n", its digest below, once-only
        const unsigned char digest[16]
          = { 0x40, 0x1b, 0x30, 0xe3, 0xb8, 0xb5, 0xd6, 0x29,
              0x63, 0x5a, 0x5c, 0x61, 0x3c, 0xdb, 0x79, 0x19 };
        memcpy (&entry[8], digest, 16);
        entry[24] = 1;
        good += entry;
        FILE *in = fmemopen (&good[0], good.size (), "rb");
        bool first = read_pch_file_table (nullptr, in);
        fclose (in);
        std::string bytes = c.bytes;
        in = fmemopen (bytes.empty () ? nullptr : &bytes[0], bytes.size (),
                       "rb");
        bool second = read_pch_file_table (nullptr, in);
        if (in)
          fclose (in);
        file_fixture g;
        g.write ("x.h", "x\n");
        g.write ("t.c", "#include \"x.h\"\n");
        return std::string (first ? "1" : "0") + (second ? "1" : "0") + " "
               + g.run ("t.c");
      });
      // Only a table that was read replaces the first, which lists x.h.
      EXPECT_EQ (result, c.ok ? "11 x.h:1: x\n" : "10 ");
    }
}

} // namespace
