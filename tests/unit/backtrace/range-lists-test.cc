// Range lists that many entries name, in small objects assembled by
// llvm-mc with their ranges written out (addresses are constants, so the
// objects are read as they are, without relocations): the lists read for
// functions and inlined calls stay within the size of their sections over
// the whole run, as the lists of units do; lists that are not shared are
// all kept.  And the one byte a unit's ranges may leave between them.

#include "fixture-kit.h"

#include <algorithm>
#include <fcntl.h>
#include <functional>

namespace {

// Where the units' code starts; one line-table row, line 1 of
// /gen/gen.c, covers the units from there.
const uint64_t code = 0x100000;

// Assembly text of the DWARF sections, section by section.
struct assembly
{
  std::string text;

  void
  section (const char *name)
  {
    text += std::string ("\t.section\t") + name + ",\"\",@progbits\n";
  }
  void
  directive (const std::string &d)
  {
    text += "\t" + d + "\n";
  }
  void
  label (const std::string &name)
  {
    text += name + ":\n";
  }
  void
  bytes (std::initializer_list<unsigned> values)
  {
    std::string d = ".byte\t";
    const char *comma = "";
    for (unsigned v : values)
      {
        d += comma + std::to_string (v);
        comma = ",";
      }
    directive (d);
  }
  void
  uleb (uint64_t v)
  {
    directive (".uleb128\t" + std::to_string (v));
  }
  void
  quad (uint64_t v)
  {
    directive (".quad\t" + std::to_string (v));
  }
  void
  word (uint32_t v)
  {
    directive (".long\t" + std::to_string (v));
  }
  void
  string (const std::string &s)
  {
    directive (".asciz\t\"" + s + "\"");
  }
};

// The abbreviations every object has.
enum
{
  cu_low_high = 1,     // compile unit: name, stmt_list, low_pc, high_pc
  cu_ranges,           // compile unit: name, stmt_list, low_pc, ranges
  cu_v5_rnglists,      // compile unit: as cu_low_high, and rnglists_base
  fn_ranges,           // subprogram: name, ranges (offset)
  fn_rnglistx,         // subprogram: name, ranges (index)
  fn_low_high_parent,  // subprogram: name, low_pc, high_pc; children
  call_ranges,         // inlined call: name, ranges, call_file, call_line
  call_ranges_parent,  // the same with children
  fn_low_high          // subprogram: name, low_pc, high_pc
};

void
abbreviations (assembly &a)
{
  a.section (".debug_abbrev");
  // Tag, children, then pairs of attribute and form.
  a.bytes ({ cu_low_high, 0x11, 1, 0x03, 0x08, 0x10, 0x17, 0x11, 0x01, 0x12,
             0x07, 0, 0 });
  a.bytes ({ cu_ranges, 0x11, 1, 0x03, 0x08, 0x10, 0x17, 0x11, 0x01, 0x55,
             0x17, 0, 0 });
  a.bytes ({ cu_v5_rnglists, 0x11, 1, 0x03, 0x08, 0x10, 0x17, 0x11, 0x01,
             0x12, 0x07, 0x74, 0x17, 0, 0 });
  a.bytes ({ fn_ranges, 0x2e, 0, 0x03, 0x08, 0x55, 0x17, 0, 0 });
  a.bytes ({ fn_rnglistx, 0x2e, 0, 0x03, 0x08, 0x55, 0x23, 0, 0 });
  a.bytes ({ fn_low_high_parent, 0x2e, 1, 0x03, 0x08, 0x11, 0x01, 0x12, 0x07,
             0, 0 });
  a.bytes ({ call_ranges, 0x1d, 0, 0x03, 0x08, 0x55, 0x17, 0x58, 0x0b, 0x59,
             0x0b, 0, 0 });
  a.bytes ({ call_ranges_parent, 0x1d, 1, 0x03, 0x08, 0x55, 0x17, 0x58, 0x0b,
             0x59, 0x0b, 0, 0 });
  a.bytes ({ fn_low_high, 0x2e, 0, 0x03, 0x08, 0x11, 0x01, 0x12, 0x07, 0, 0 });
  a.bytes ({ 0 });
}

// A version 4 line table at offset 0: one row at START, line 1 of
// /gen/gen.c, through SPAN bytes.
void
line_table (assembly &a, uint64_t start, uint64_t span)
{
  a.section (".debug_line");
  a.directive (".long\t.Lline_end-.Lline_start");
  a.label (".Lline_start");
  a.directive (".short\t4");
  a.directive (".long\t.Lheader_end-.Lheader_start");
  a.label (".Lheader_start");
  // Instruction length, operations, default is_stmt, line base, line
  // range, opcode base and the standard opcodes' lengths.
  a.bytes ({ 1, 1, 1, 0xfb, 14, 13, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1 });
  a.string ("/gen");
  a.bytes ({ 0 });
  a.string ("gen.c");
  a.bytes ({ 1, 0, 0, 0 });
  a.label (".Lheader_end");
  a.bytes ({ 0, 9, 2 });
  a.quad (start);
  a.bytes ({ 1, 2 });
  a.uleb (span);
  a.bytes ({ 0, 1, 1 });
  a.label (".Lline_end");
}

// Opens unit N of VERSION with the unit entry's abbreviation and name.
void
unit_start (assembly &a, int n, int version, int abbrev)
{
  a.section (".debug_info");
  std::string id = std::to_string (n);
  a.directive (".long\t.Lunit_end" + id + "-.Lunit_start" + id);
  a.label (".Lunit_start" + id);
  a.directive (".short\t" + std::to_string (version));
  if (version == 5)
    {
      a.bytes ({ 1, 8 });
      a.word (0);
    }
  else
    {
      a.word (0);
      a.bytes ({ 8 });
    }
  a.bytes ({ static_cast<unsigned> (abbrev) });
  a.string ("gen.c");
  a.word (0);
}

// Opens unit N of VERSION over [LOW, LOW + SPAN); a DWARF 5 unit's range
// lists are indexed from offset 12 of .debug_rnglists.
void
unit_over (assembly &a, size_t n, int version, uint64_t low, uint64_t span)
{
  unit_start (a, static_cast<int> (n), version,
              version == 5 ? cu_v5_rnglists : cu_low_high);
  a.quad (low);
  a.quad (span);
  if (version == 5)
    a.word (12);
}

void
unit_end (assembly &a, size_t n)
{
  a.bytes ({ 0 });
  a.label (".Lunit_end" + std::to_string (n));
}

// An entry of ABBREV named NAME, the rest of its attributes to follow.
void
entry (assembly &a, int abbrev, const std::string &name)
{
  a.bytes ({ static_cast<unsigned> (abbrev) });
  a.string (name);
}

// The function outer over [CODE, CODE + SPAN), its children to follow.
void
outer (assembly &a, uint64_t span)
{
  entry (a, fn_low_high_parent, "outer");
  a.quad (code);
  a.quad (span);
}

// Call J inlined at line 7, over the list at offset 0.
void
call (assembly &a, int abbrev, size_t j)
{
  entry (a, abbrev, "g" + std::to_string (j));
  a.word (0);
  a.bytes ({ 1, 7 });
}

// A version 4 list in .debug_ranges of COUNT ranges [4i, 4i + 1) from
// the unit's base.
void
debug_ranges_list (assembly &a, size_t count)
{
  a.section (".debug_ranges");
  for (size_t i = 0; i < count; i++)
    {
      a.quad (4 * i);
      a.quad (4 * i + 1);
    }
  a.quad (0);
  a.quad (0);
}

// The header of .debug_rnglists with one offset: its list lies 4 bytes
// after the offsets' base, 12.  The list follows, and then the label
// .Lrnglists_end.
void
rnglists_header (assembly &a)
{
  a.section (".debug_rnglists");
  a.directive (".long\t.Lrnglists_end-.Lrnglists_start");
  a.label (".Lrnglists_start");
  a.directive (".short\t5");
  a.bytes ({ 8, 0 });
  a.word (1);
  a.word (4);
}

// The whole .debug_rnglists of a DWARF 5 object, its list of COUNT offset
// pairs [4i, 4i + 1) from the unit's base.
void
rnglists_list (assembly &a, size_t count)
{
  rnglists_header (a);
  for (size_t i = 0; i < count; i++)
    {
      a.bytes ({ 4 });
      a.uleb (4 * i);
      a.uleb (4 * i + 1);
    }
  a.bytes ({ 0 });
  a.label (".Lrnglists_end");
}

// What one state read from an object and answered.
struct reading
{
  std::vector<std::string> messages;
  frame_list frames;
  dwarf_module *module = nullptr;
};

// Assembles TEXT and looks up PCS in the object, each once, in one state.
reading
assemble_and_look_up (const std::string &text,
                      const std::vector<uint64_t> &pcs)
{
  reading got;
  temp_dir dir ("bt-lists");
  write_file (dir, "lists.s", text);
  run_in (dir, "llvm-mc -filetype=obj -triple=x86_64-linux-gnu lists.s -o lists.o");
  std::string object = dir.root + "/lists.o";
  int fd = open (object.c_str (), O_RDONLY | O_CLOEXEC);
  EXPECT_GE (fd, 0);
  if (fd < 0)
    return got;
  // What the state reads stays mapped after it.
  pool_state pool;
  backtrace_context *state = pool.get ();
  file_lookups log;
  backtrace_fileline_fn fileline = nullptr;
  if (!backtrace_read_elf_object (state, object.c_str (), fd, nullptr, 0,
                                  file_lookups::error, &log, &fileline)
      || !fileline)
    {
      ADD_FAILURE () << "object not read";
      return got;
    }
  got.module = static_cast<dwarf_module *> (state->fileline_data);
  for (uint64_t pc : pcs)
    fileline (state, pc, file_lookups::frame, file_lookups::error, &log);
  got.messages = log.messages;
  got.frames = log.frames;
  return got;
}

// The function ranges a unit keeps, those of inlined calls included.
size_t
ranges_kept (const dwarf_function_range *ranges, size_t count)
{
  size_t n = count;
  std::set<const dwarf_function *> seen;
  for (size_t i = 0; i < count; i++)
    if (seen.insert (ranges[i].function).second)
      n += ranges_kept (ranges[i].function->function_addrs,
                        ranges[i].function->function_addrs_count);
  return n;
}

size_t
ranges_kept (const dwarf_module *module)
{
  size_t n = 0;
  for (size_t i = 0; i < module->units_count; i++)
    n += ranges_kept (module->units[i]->function_addrs,
                      module->units[i]->function_addrs_count);
  return n;
}

bool
tools_present ()
{
  return tool_works ("llvm-mc --version");
}

} // namespace

// Entries that all name one list of M ranges: without a bound the lookup
// keeps M ranges for each of them, N * M in all, and reads the list N
// times.  Entries that name lists of their own, however many, keep every
// range, and so does a unit that names its function's list.
TEST (range_lists, shared_lists_are_read_within_their_sections)
{
  if (!tools_present ())
    GTEST_SKIP () << "llvm-mc missing";
  const size_t n = 200, m = 200;
  const uint64_t span = 4 * m + 4;
  const uint64_t middle = code + 4 * (m / 2);
  // The list read four times over, and outer's own range.
  const size_t refused_max = 4 * m + 1;
  const std::string overlap = "range lists overlap 0";
  const std::string at_line_1 = "\t/gen/gen.c\t1";
  struct
  {
    const char *name;
    // Writes the units and lists; the addresses to look up.
    std::function<std::vector<uint64_t> (assembly &)> build;
    // The function ranges kept: between these.
    size_t kept_min, kept_max;
    // Every message reported, each as often as it may be.
    std::set<std::string> messages;
    // The frames of the first lookups; empty: the innermost frame of the
    // first names a function whose ranges were kept.
    frame_list first_answers;
  } cases[] = {
    { "DWARF 4 functions naming one list",
      [&] (assembly &a) {
        debug_ranges_list (a, m);
        unit_over (a, 1, 4, code, span);
        for (size_t j = 0; j < n; j++)
          {
            entry (a, fn_ranges, "f" + std::to_string (j));
            a.word (0);
          }
        unit_end (a, 1);
        return std::vector<uint64_t>{ middle };
      },
      1, refused_max, { overlap }, {} },
    { "inlined calls of one function naming one list",
      [&] (assembly &a) {
        debug_ranges_list (a, m);
        unit_over (a, 1, 4, code, span);
        outer (a, span);
        for (size_t j = 0; j < n; j++)
          call (a, call_ranges, j);
        a.bytes ({ 0 });
        unit_end (a, 1);
        return std::vector<uint64_t>{ middle };
      },
      1, refused_max, { overlap }, {} },
    { "DWARF 5 functions naming one list by index",
      [&] (assembly &a) {
        rnglists_list (a, m);
        unit_over (a, 1, 5, code, span);
        for (size_t j = 0; j < n; j++)
          {
            entry (a, fn_rnglistx, "f" + std::to_string (j));
            a.uleb (0);
          }
        unit_end (a, 1);
        return std::vector<uint64_t>{ middle };
      },
      1, refused_max, { overlap }, {} },
    // Each call inlined in the one before it: a chain as deep as entries
    // may nest.
    { "inlined calls nested in each other naming one list",
      [&] (assembly &a) {
        debug_ranges_list (a, m);
        unit_over (a, 1, 4, code, span);
        outer (a, span);
        for (size_t j = 0; j < n; j++)
          call (a, call_ranges_parent, j);
        for (size_t j = 0; j <= n; j++)
          a.bytes ({ 0 });
        unit_end (a, 1);
        return std::vector<uint64_t>{ middle };
      },
      1, refused_max, { overlap }, {} },
    // The bound holds for the run, not for each unit: every unit is
    // looked up, and each unit's function names the one list from the
    // unit's own base.
    { "functions of many units naming one list",
      [&] (assembly &a) {
        debug_ranges_list (a, m);
        std::vector<uint64_t> pcs;
        for (size_t j = 0; j < n; j++)
          {
            unit_over (a, j, 4, code + j * span, span);
            entry (a, fn_ranges, "f" + std::to_string (j));
            a.word (0);
            unit_end (a, j);
            pcs.push_back (middle + j * span);
          }
        return pcs;
      },
      1, refused_max, { overlap }, {} },
    // A number that runs to the section's end is read to there, once
    // for each unit until the bytes left are used up.
    { "functions of many units naming a list whose number does not end",
      [&] (assembly &a) {
        rnglists_header (a);
        a.bytes ({ 4 });
        for (size_t i = 0; i < 4 * m; i++)
          a.bytes ({ 0x80 });
        a.label (".Lrnglists_end");
        std::vector<uint64_t> pcs;
        for (size_t j = 0; j < n; j++)
          {
            unit_over (a, j, 5, code + j * span, span);
            entry (a, fn_rnglistx, "f" + std::to_string (j));
            a.uleb (0);
            unit_end (a, j);
            pcs.push_back (code + j * span);
          }
        return pcs;
      },
      0, 0,
      { "LEB128 overflows uint64_t in .debug_rnglists at 17 0",
        "DWARF underflow in .debug_rnglists at 17 0", overlap },
      { at_line_1, at_line_1 } },
    { "functions naming lists of their own",
      [&] (assembly &a) {
        a.section (".debug_ranges");
        for (size_t j = 0; j < n; j++)
          for (uint64_t v : { 4 * j, 4 * j + 1, 4 * j + 2, 4 * j + 3,
                              uint64_t (0), uint64_t (0) })
            a.quad (v);
        unit_over (a, 1, 4, code, span);
        std::vector<uint64_t> pcs;
        for (size_t j = 0; j < n; j++)
          {
            entry (a, fn_ranges, "f" + std::to_string (j));
            a.word (static_cast<uint32_t> (48 * j));
            pcs.insert (pcs.end (), { code + 4 * j, code + 4 * j + 2 });
          }
        unit_end (a, 1);
        return pcs;
      },
      2 * n, 2 * n, {}, { "f0" + at_line_1, "f0" + at_line_1, "f1" + at_line_1 } },
    // Each unit's ranges come from the list its function names; every
    // unit is looked up.
    { "units naming their function's list",
      [&] (assembly &a) {
        a.section (".debug_ranges");
        for (size_t j = 0; j < n; j++)
          for (uint64_t v : { 0, 4, 8, 12, 0, 0 })
            a.quad (v);
        std::vector<uint64_t> pcs;
        for (size_t j = 0; j < n; j++)
          {
            unit_start (a, static_cast<int> (j), 4, cu_ranges);
            a.quad (code + 16 * j);
            a.word (static_cast<uint32_t> (48 * j));
            entry (a, fn_ranges, "f" + std::to_string (j));
            a.word (static_cast<uint32_t> (48 * j));
            unit_end (a, j);
            pcs.insert (pcs.end (), { code + 16 * j, code + 16 * j + 8 });
          }
        return pcs;
      },
      2 * n, 2 * n, {}, { "f0" + at_line_1, "f0" + at_line_1, "f1" + at_line_1 } },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      assembly a;
      abbreviations (a);
      std::vector<uint64_t> pcs = c.build (a);
      line_table (a, code, n * span);
      backtrace_range_list_bytes = 0;
      reading got = assemble_and_look_up (a.text, pcs);
      ASSERT_NE (got.module, nullptr);
      const size_t lists = got.module->sections.size[DEBUG_RANGES]
                           + got.module->sections.size[DEBUG_RNGLISTS];
      // Unit ranges read their lists once, function ranges up to four
      // times over.
      EXPECT_LE (backtrace_range_list_bytes, 5 * lists);
      const size_t kept = ranges_kept (got.module);
      EXPECT_GE (kept, c.kept_min);
      EXPECT_LE (kept, c.kept_max);
      EXPECT_EQ (std::set<std::string> (got.messages.begin (),
                                        got.messages.end ()),
                 c.messages);
      // Reported once for each unit whose lists did not fit.
      EXPECT_LE (std::count (got.messages.begin (), got.messages.end (),
                             overlap),
                 static_cast<std::ptrdiff_t> (got.module->units_count));
      ASSERT_FALSE (got.frames.empty ());
      if (!c.first_answers.empty ())
        EXPECT_EQ (frame_list (got.frames.begin (),
                               got.frames.begin ()
                                 + std::min (got.frames.size (),
                                             c.first_answers.size ())),
                   c.first_answers);
      else
        {
          const std::string &first = got.frames[0];
          EXPECT_NE (first[0], '\t') << first;
          EXPECT_EQ (first.substr (first.find ('\t')), at_line_1) << first;
        }
    }
}

// A unit whose DWARF 4 ranges leave one byte between them holds that
// byte, which its function spans: the lookup there names the function.
TEST (range_lists, a_unit_holds_the_byte_between_its_ranges)
{
  if (!tools_present ())
    GTEST_SKIP () << "llvm-mc missing";
  assembly a;
  abbreviations (a);
  a.section (".debug_ranges");
  for (uint64_t v : { 0x1000, 0x1010, 0x1011, 0x1080, 0, 0 })
    a.quad (v);
  unit_start (a, 1, 4, cu_ranges);
  a.quad (0);
  a.word (0);
  entry (a, fn_low_high, "f");
  a.quad (0x1000);
  a.quad (0x80);
  unit_end (a, 1);
  line_table (a, 0x1000, 0x80);
  reading got = assemble_and_look_up (a.text, { 0x100f, 0x1010, 0x1011 });
  ASSERT_NE (got.module, nullptr);
  EXPECT_EQ (got.messages, std::vector<std::string> ());
  EXPECT_EQ (got.frames, frame_list (3, "f\t/gen/gen.c\t1"));
}
