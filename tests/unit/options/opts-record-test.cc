// The recorded command line and the producer string over hand-made decoded
// options, and the file-name helpers on their tables.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "opts-record.h"
#include "opts.h"

namespace {

// A decoded option as the decoder leaves it: CANONICAL is the first
// canonical word (the option text unless given).
cl_decoded_option
decoded (unsigned int code, const char *typed, const char *canonical = nullptr)
{
  // Zeroed first, so fields not assigned below are zero or null. The value stays 1 even for a
  // negated row such as "-fno-PIC", which differs from the positive form only in its texts.
  cl_decoded_option d{};
  d.decoded_index = code;
  d.typed_text = typed;
  // The bound keeps a code at or past cl_options_count from indexing the option table; without an
  // explicit canonical word such a code falls back to its typed text.
  d.canonical_words[0] = canonical ? canonical
                         : code < cl_options_count ? cl_options[code].option_text
                                                   : typed;
  d.canonical_count = 1;
  d.decoded_value = 1;
  return d;
}

// Takes ownership of S, which must be a non-null string from the malloc family, and returns a
// copy, so an expectation can use the result without leaking it.
std::string
take (char *s)
{
  std::string out = s;
  std::free (s);
  return out;
}

// In the first row five options shrink to "-O2 -flto -g": "-flto=auto" loses its argument, the
// warning and the output name are dropped, and single spaces join the rest with none at the end.
TEST (RecordedCommandLine, KeepsOnlyRecordableOptions)
{
  struct row
  {
    const char *name;
    std::vector<cl_decoded_option> options;
    const char *recorded;
  } rows[] = {
    {"the usual compile",
     {decoded (OPT_O, "-O2", "-O2"), decoded (OPT_flto_eq, "-flto=auto"),
      decoded (OPT_Wall, "-Wall"), decoded (OPT_g, "-g"),
      decoded (OPT_o, "-o main.o")},
     "-O2 -flto -g"},
    {"nothing", {}, ""},
    {"only skipped options",
     {decoded (OPTCODE_PROGRAM_NAME, "zaf"),
      decoded (OPTCODE_INPUT_FILE, "main.c"),
      decoded (OPTCODE_UNKNOWN, "-fbogus"), decoded (OPT_D, "-DX=1"),
      decoded (OPT_I, "-I include"), decoded (OPT_v, "-v"),
      decoded (OPT_nostdincpp, "-nostdinc++"),
      decoded (OPT_dumpdir, "-dumpdir out/"),
      decoded (OPT_fdiagnostics_color_eq, "-fdiagnostics-color=always"),
      decoded (OPT_hashhashhash, "-###")},
     ""},
    {"by the first canonical word",
     {decoded (OPT_MD, "-MD"), decoded (OPT_Wl_comma, "-Wl,-q"),
      decoded (OPT_Wall, "-Wno-all", "-Wno-all"),
      decoded (OPT_imacros, "-imacros m.h"),
      decoded (OPT_fdump_, "-fdump-tree-all", "-fdump-tree-all"),
      decoded (OPT_fPIC, "-fPIC")},
     "-fPIC"},
    {"the class bit", {decoded (OPT_cpp_eq, "-cpp=x")}, ""},
    {"texts as typed",
     {decoded (OPT_mmcu_eq, "-mmcu=atmega328p"),
      decoded (OPT_fPIC, "-fno-PIC", "-fno-PIC"),
      decoded (OPT_flto_eq, "-flto=8")},
     "-mmcu=atmega328p -fno-PIC -flto"},
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      // The empty row passes a count of 0 with a data pointer that may be null, and must still get
      // an empty string back, since take reads the result.
      EXPECT_EQ (take (gen_command_line_string (r.options.data (),
                                                r.options.size ())),
                 r.recorded);
    }
}

TEST (RecordedCommandLine, ProducerString)
{
  cl_decoded_option o[] = {decoded (OPT_O, "-Os", "-Os"),
                           decoded (OPT_o, "-o x.o")};
  EXPECT_EQ (take (make_producer_string ("ZAF C17", o, 2)),
             "ZAF C17 14.2.0 -Os");
  // The space after the version is written even when no option follows it.
  EXPECT_EQ (take (make_producer_string ("ZAF C17", o, 0)),
             "ZAF C17 14.2.0 ");
}

// Only a last extension of one to three characters goes: "x.tar.gz" loses ".gz", while "main.cxxx"
// (four) and "main." (none) stay whole.
TEST (FileNames, StripShortExtension)
{
  struct row
  {
    const char *name;
    const char *stripped;
  } rows[] = {
    {"main.c", "main"},     {"main.cc", "main"},   {"main.cpp", "main"},
    {"main.cxxx", "main.cxxx"}, {"a.b.c", "a.b"}, {"main.", "main."},
    {".c", ""},             {"c", "c"},            {"", ""},
    {"x.tar.gz", "x.tar"},  {"ab", "ab"},          {"dir.d/file", "dir.d/file"},
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      std::string buf = r.name;
      strip_short_extension (&buf[0], buf.size ());
      // Compared as a C string because the helper shortens the text in place and cannot change the
      // size that buf records.
      EXPECT_STREQ (buf.c_str (), r.stripped);
    }
}

TEST (FileNames, PathBaseAndStemLength)
{
  struct row
  {
    const char *path;
    const char *base;
    // Counts the characters of the base before its last dot, or all of them without a dot:
    // "lib.so.1" gives 6, ".profile" gives 0.
    int stem;
  } rows[] = {
    {"main.c", "main.c", 4},      {"src/main.c", "main.c", 4},
    {"/a/b/", "", 0},             {"a.b.c", "a.b.c", 3},
    {"dir.d/file", "file", 4},    {"", "", 0},
    {".profile", ".profile", 0},  {"/x/lib.so.1", "lib.so.1", 6},
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.path);
      const char *base = nullptr;
      EXPECT_EQ (path_base_and_stem_length (r.path, &base), r.stem);
      EXPECT_STREQ (base, r.base);
    }
}

}  // namespace
