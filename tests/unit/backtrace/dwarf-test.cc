// The DWARF reader's building blocks on hand-made bytes: numbers, attribute values
// by form with their refusals, and abbreviation lookups; then whole units in
// memory, each damaged in one way, with the message, error number and answer
// of each refusal.

#include "decoder-kit.h"

#include <algorithm>
#include <functional>
#include <set>
#include <unistd.h>

namespace {

struct reading
{
  std::string bytes;
  message_log log;
  dwarf_reader r;

  explicit reading (const std::string &b, int bigendian = 0) : bytes (b)
  {
    r = dwarf_section_reader (".test",
                              reinterpret_cast<const unsigned char *> (bytes.data ()),
                              0, bytes.size (), bigendian, message_log::record,
                              &log);
  }

  size_t
  consumed () const
  {
    return bytes.size () - r.left;
  }
};

} // namespace

TEST (dwarf_numbers, leb128_and_fixed_widths)
{
  struct
  {
    const char *name;
    std::string bytes;
    bool is_signed;
    uint64_t value;
    size_t consumed;
    std::vector<std::string> messages;
  } cases[] = {
    { "three bytes", "\xe5\x8e\x26", false, 624485, 3, {} },
    { "ten bytes, all bits", std::string (9, '\xff') + '\x01', false,
      UINT64_MAX, 10, {} },
    { "eleven bytes", std::string (10, '\x80') + '\x01', false, 0, 11,
      { "LEB128 overflows uint64_t in .test at 0 0" } },
    { "twelve bytes report once", std::string (11, '\x81') + '\x01', false,
      0x8102040810204081, 12, { "LEB128 overflows uint64_t in .test at 0 0" } },
    { "signed -1", "\x7f", true, uint64_t (-1), 1, {} },
    { "signed -123456", "\xc0\xbb\x78", true, uint64_t (-123456), 3, {} },
    { "signed eleven bytes", std::string (10, '\xff') + '\x7f', true,
      uint64_t (-1), 11, { "signed LEB128 overflows uint64_t in .test at 0 0" } },
    { "cut short", "\x80\x80", false, 0, 0,
      { "DWARF underflow in .test at 0 0" } },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      reading rd (c.bytes);
      uint64_t v = c.is_signed ? static_cast<uint64_t> (dwarf_read_sleb (&rd.r))
                               : dwarf_read_uleb (&rd.r);
      EXPECT_EQ (v, c.value);
      EXPECT_EQ (rd.consumed (), c.consumed);
      EXPECT_EQ (rd.log.seen, c.messages);
    }

  reading little ("\x01\x02\x03\x04");
  EXPECT_EQ (dwarf_read_u24 (&little.r), 0x030201u);
  reading big ("\x01\x02\x03\x04", 1);
  EXPECT_EQ (dwarf_read_u24 (&big.r), 0x010203u);
  // One underflow message per reader, and the cursor stays.
  EXPECT_EQ (dwarf_read_u16 (&big.r), 0u);
  EXPECT_EQ (dwarf_read_u32 (&big.r), 0u);
  EXPECT_EQ (big.consumed (), 3u);
  EXPECT_EQ (big.log.seen,
             std::vector<std::string> ({ "DWARF underflow in .test at 3 0" }));
  reading odd ("\x01\x02\x03");
  EXPECT_EQ (dwarf_read_address (&odd.r, 3), 0u);
  EXPECT_EQ (odd.log.seen, std::vector<std::string> (
                             { "unrecognized address size in .test at 0 0" }));
}

TEST (dwarf_forms, values_and_refusals)
{
  const std::string str ("abc\0tail", 8);
  dwarf_section_table sections = {};
  sections.data[DEBUG_STR] = reinterpret_cast<const unsigned char *> (str.data ());
  sections.size[DEBUG_STR] = str.size ();
  struct
  {
    const char *name;
    int form;
    std::string bytes;
    int ok;
    dwarf_value_kind kind;
    size_t consumed;
    std::vector<std::string> messages;
  } cases[] = {
    { "strp", 0x0e, std::string ("\0\0\0\0", 4), 1, DV_STRING, 4, {} },
    { "strp at the end", 0x0e, std::string ("\x08\0\0\0", 4), 0, DV_NONE, 4,
      { "DW_FORM_strp out of range in .test at 4 0" } },
    { "strp without its NUL", 0x0e, std::string ("\x05\0\0\0", 4), 0, DV_NONE,
      4, { "DW_FORM_strp out of range in .test at 4 0" } },
    { "inline string", 0x08, std::string ("hi\0", 3), 1, DV_STRING, 3, {} },
    { "inline string without its NUL", 0x08, "hi", 0, DV_NONE, 0,
      { "DWARF underflow in .test at 0 0" } },
    { "indirect data2", 0x16, "\x05\x34\x12", 1, DV_UNSIGNED, 3, {} },
    { "indirect to implicit_const", 0x16, "\x21", 0, DV_NONE, 1,
      { "DW_FORM_indirect to DW_FORM_implicit_const in .test at 1 0" } },
    { "indirect to indirect", 0x16, "\x16\x16\x05", 0, DV_NONE, 1,
      { "DW_FORM_indirect to DW_FORM_indirect in .test at 1 0" } },
    { "strp_sup without an alternate file", 0x1d, std::string (4, '\0'), 1,
      DV_NONE, 4, {} },
    { "data16", 0x1e, std::string (16, 'x'), 1, DV_BLOCK, 16, {} },
    { "block longer than the data", 0x0a, "\x05\x01", 0, DV_NONE, 1,
      { "DWARF underflow in .test at 1 0" } },
    { "addrx3", 0x2b, "\x01\x02\x03", 1, DV_ADDRESS_INDEX, 3, {} },
    { "rnglistx", 0x23, "\x81\x01", 1, DV_RNGLIST_INDEX, 2, {} },
    { "unknown", 0x99, "", 0, DV_NONE, 0,
      { "unrecognized DWARF form in .test at 0 -1" } },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      reading rd (c.bytes);
      dwarf_value val = {};
      EXPECT_EQ (dwarf_read_form (c.form, 0, &rd.r, 0, 5, 8, &sections,
                                  nullptr, &val),
                 c.ok);
      if (c.ok)
        EXPECT_EQ (val.kind, c.kind);
      EXPECT_EQ (rd.consumed (), c.consumed);
      EXPECT_EQ (rd.log.seen, c.messages);
    }
}

TEST (dwarf_abbrevs, direct_index_and_search)
{
  dwarf_abbrev dense[] = { { 1, 0x11, 1, 0, nullptr },
                           { 2, 0x2e, 0, 0, nullptr },
                           { 3, 0x1d, 0, 0, nullptr } };
  dwarf_abbrev sparse[] = { { 5, 0x11, 1, 0, nullptr },
                            { 10, 0x2e, 0, 0, nullptr } };
  dwarf_abbrev_table d = { 3, dense }, s = { 2, sparse };
  message_log log;
  for (uint64_t code : { 1, 2, 3 })
    EXPECT_EQ (dwarf_find_abbrev (&d, code, message_log::record, &log),
               &dense[code - 1]);
  EXPECT_EQ (dwarf_find_abbrev (&s, 5, message_log::record, &log), &sparse[0]);
  EXPECT_EQ (dwarf_find_abbrev (&s, 10, message_log::record, &log), &sparse[1]);
  EXPECT_TRUE (log.seen.empty ());
  EXPECT_EQ (dwarf_find_abbrev (&s, 7, message_log::record, &log), nullptr);
  EXPECT_EQ (dwarf_find_abbrev (&d, 0, message_log::record, &log), nullptr);
  EXPECT_EQ (log.seen, std::vector<std::string> ({ "invalid abbreviation code 0",
                                                   "invalid abbreviation code 0" }));
}

namespace {

std::string
addr (uint64_t v)
{
  return le<uint64_t> (v);
}

std::string
off (uint32_t v)
{
  return le<uint32_t> (v);
}

std::string
str (const char *s)
{
  return std::string (s, strlen (s) + 1);
}

enum
{
  AT_name = 0x03,
  AT_stmt_list = 0x10,
  AT_low_pc = 0x11,
  AT_high_pc = 0x12,
  AT_specification = 0x47,
  AT_ranges = 0x55,
  AT_call_file = 0x58,
  AT_call_line = 0x59,
  FORM_addr = 0x01,
  FORM_data8 = 0x07,
  FORM_string = 0x08,
  FORM_data1 = 0x0b,
  FORM_ref4 = 0x13,
  FORM_sec_offset = 0x17,
  FORM_addrx = 0x1b,
  FORM_strp_sup = 0x1d,
  FORM_line_strp = 0x1f,
  FORM_rnglistx = 0x23,
  FORM_strx1 = 0x25
};

struct abbrev_spec
{
  int tag;
  bool children;
  std::vector<std::pair<int, int>> attrs;
};

// A line table of the 32-bit format: VERSION_PART is the version and, from
// version 5 on, the address and segment-selector sizes.
std::string
line_unit (const std::string &version_part, const std::string &header,
           const std::string &program)
{
  std::string rest = version_part + off (static_cast<uint32_t> (header.size ()))
                     + header + program;
  return off (static_cast<uint32_t> (rest.size ())) + rest;
}

// Minimum instruction length 1, maximum operations 1, line base -5, line
// range 14, opcode base 13 and the standard opcode lengths.
const std::string line_params = std::string ("\x01\x01\x01\xfb\x0e\x0d", 6)
                                + std::string ("\0\1\1\1\1\0\0\0\1\0\0\1", 12);

std::string
v4_header (const std::string &files = str ("x.c") + std::string (3, '\0'))
{
  return line_params + '\0' + files + '\0';
}

// The directory table holds "/src"; FORMATS and ENTRIES, each with its
// count, make the file table.
std::string
v5_header (const std::string &formats = "\x02\x01\x08\x02\x0b",
           const std::string &entries
           = "\x02" + str ("x.c") + '\0' + str ("x.c") + '\0')
{
  return line_params + "\x01\x01\x08\x01" + str ("/src") + formats + entries;
}

// Line 10 from 0x1000 to 0x1100; AFTER_ROW comes between the row and the
// end of the sequence.
std::string
line_program (const std::string &after_row = "")
{
  return std::string ("\0\x09\x02", 3) + addr (0x1000) + "\x03\x09\x01"
         + after_row + "\x02" + uleb (0x100) + std::string ("\0\x01\x01", 3);
}

// One compile unit in memory, from 0x1000 to 0x1100 with function f from
// 0x1000 to 0x1080; abbreviation codes are positions plus 1.
struct dwarf_image
{
  int version = 4;
  uint32_t abbrev_offset = 0;
  char address_size = 8;
  std::vector<abbrev_spec> abbrevs
    = { { 0x11, true,
          { { AT_name, FORM_string }, { AT_stmt_list, FORM_sec_offset },
            { AT_low_pc, FORM_addr }, { AT_high_pc, FORM_data8 } } },
        { 0x2e, false, { { AT_name, FORM_string }, { AT_low_pc, FORM_addr },
                         { AT_high_pc, FORM_data8 } } } };
  // The values of the unit entry and the entries below it.
  std::string unit_entry = str ("x.c") + off (0) + addr (0x1000) + addr (0x100);
  std::string below = uleb (2) + str ("f") + addr (0x1000) + addr (0x80);
  std::string sections[DEBUG_MAX];

  dwarf_image ()
  {
    sections[DEBUG_LINE]
      = line_unit (le<uint16_t> (4), v4_header (), line_program ());
  }

  void
  finish ()
  {
    std::string a;
    for (size_t i = 0; i < abbrevs.size (); i++)
      {
        a += uleb (i + 1) + uleb (abbrevs[i].tag) + char (abbrevs[i].children);
        for (const auto &[name, form] : abbrevs[i].attrs)
          a += uleb (name) + uleb (form);
        a += std::string (2, '\0');
      }
    sections[DEBUG_ABBREV] = a + '\0';
    std::string unit = le<uint16_t> (static_cast<uint16_t> (version));
    if (version >= 5)
      unit += '\x01' + std::string (1, address_size) + off (abbrev_offset);
    else
      unit += off (abbrev_offset) + address_size;
    unit += uleb (1) + unit_entry + below + '\0';
    sections[DEBUG_INFO] = off (static_cast<uint32_t> (unit.size ())) + unit;
  }
};

struct outcome
{
  std::vector<std::string> messages;
  std::string frames;

  static void
  error (void *data, const char *msg, int errnum)
  {
    static_cast<outcome *> (data)->messages.push_back (
      std::string (msg) + " " + std::to_string (errnum));
  }

  static int
  frame (void *data, uintptr_t, const char *file, int line, const char *fn)
  {
    static_cast<outcome *> (data)->frames += std::string (fn ? fn : "") + "@"
                                            + (file ? file : "") + ":"
                                            + std::to_string (line) + ";";
    return 0;
  }
};

dwarf_section_table
section_table (const std::string *sections)
{
  dwarf_section_table t = {};
  for (int i = 0; i < DEBUG_MAX; i++)
    if (!sections[i].empty ())
      {
        t.data[i]
          = reinterpret_cast<const unsigned char *> (sections[i].data ());
        t.size[i] = sections[i].size ();
      }
  return t;
}

} // namespace

// Each refusal on a small damaged unit: its message and error number, and
// what a lookup in the unit's first function answers afterwards, twice (the
// unit is read once).  A module that cannot be added answers nothing; a
// unit whose line table is refused answers without file and line; one
// whose functions are refused answers with file and line alone.
TEST (dwarf_errors, messages_and_answers_afterwards)
{
  // The strings of an alternate debug file.
  std::string alt_sections[DEBUG_MAX];
  alt_sections[DEBUG_STR] = str ("alt");
  pool_state alt_pool;
  dwarf_section_table alt_table = section_table (alt_sections);
  backtrace_fileline_fn alt_fn;
  dwarf_module *alt = nullptr;
  message_log alt_log;
  ASSERT_EQ (backtrace_dwarf_add (alt_pool.get (), 0, &alt_table, 0, nullptr,
                                  message_log::record, &alt_log, &alt_fn, &alt),
             1);

  const std::string no_line = "@:0;", no_function = "@x.c:10;";
  // Inlined call g (at line 3 of f) from 0x1008 to 0x1018, in call file FILE.
  auto inlined_call = [] (dwarf_image &m, char file) {
    m.abbrevs[1].children = true;
    m.abbrevs.push_back (
      { 0x1d, false,
        { { AT_name, FORM_string }, { AT_low_pc, FORM_addr },
          { AT_high_pc, FORM_data8 }, { AT_call_file, FORM_data1 },
          { AT_call_line, FORM_data1 } } });
    m.below += uleb (3) + str ("g") + addr (0x1008) + addr (0x10) + file
               + '\x03' + '\0';
  };
  // f named by DW_AT_specification to unit offset TARGET, then by DW_AT_name.
  auto specified = [] (dwarf_image &m, uint32_t target) {
    m.abbrevs[1].attrs.insert (m.abbrevs[1].attrs.begin (),
                               { AT_specification, FORM_ref4 });
    m.below = uleb (2) + off (target) + str ("f") + addr (0x1000) + addr (0x80);
  };
  // The unit's high address becomes DW_AT_ranges of FORM with the value BYTES.
  auto unit_ranges = [] (dwarf_image &m, int form, const std::string &bytes) {
    m.abbrevs[0].attrs[3] = { AT_ranges, form };
    m.unit_entry = str ("x.c") + off (0) + addr (0x1000) + bytes;
  };
  auto line_v5 = [] (dwarf_image &m, const std::string &header,
                     char segment = 0) {
    m.sections[DEBUG_LINE] = line_unit (
      le<uint16_t> (5) + '\x08' + segment, header, line_program ());
  };
  // The unit entry without DW_AT_stmt_list: the line table at offset 0
  // belongs to another unit.
  auto no_stmt_list = [] (dwarf_image &m) {
    m.abbrevs[0].attrs.erase (m.abbrevs[0].attrs.begin () + 1);
    m.unit_entry = str ("x.c") + addr (0x1000) + addr (0x100);
  };

  struct
  {
    const char *name;
    std::function<void (dwarf_image &)> damage;
    std::vector<std::string> messages;
    std::string answer;
  } cases[] = {
    { "intact", [] (dwarf_image &) {}, {}, "f@x.c:10;" },
    { "intact, DWARF 5 unit and line table",
      [&] (dwarf_image &m) {
        m.version = 5;
        line_v5 (m, v5_header ());
      },
      {}, "f@/src/x.c:10;" },
    { "intact inlined call",
      [&] (dwarf_image &m) { inlined_call (m, 1); }, {}, "g@x.c:10;f@x.c:3;" },

    // A unit without a line table answers from its functions, without
    // file or line; where they do not reach, from the symbol tables (none
    // here).
    { "unit without DW_AT_stmt_list", no_stmt_list, {}, "f@:0;" },
    { "DWARF 5 unit without DW_AT_stmt_list",
      [&] (dwarf_image &m) {
        m.version = 5;
        line_v5 (m, v5_header ());
        no_stmt_list (m);
      },
      {}, "f@:0;" },
    { "inlined call in a unit without DW_AT_stmt_list",
      [&] (dwarf_image &m) {
        no_stmt_list (m);
        inlined_call (m, 9);
      },
      {}, "g@:0;f@:3;" },
    { "address beside the functions of a unit without DW_AT_stmt_list",
      [&] (dwarf_image &m) {
        no_stmt_list (m);
        m.below = uleb (2) + str ("f") + addr (0x1080) + addr (0x80);
      },
      {}, "@:0;" },

    // Unit headers, abbreviations and the unit entry.
    { "abbreviations beyond their section",
      [] (dwarf_image &m) { m.abbrev_offset = 0x100; },
      { "abbrev offset out of range 0" }, "not added" },
    { "version 6 unit", [] (dwarf_image &m) { m.version = 6; },
      { "unrecognized DWARF version in .debug_info at 6 -1" }, "not added" },
    { "unit name by a string index beyond the offsets",
      [] (dwarf_image &m) {
        m.version = 5;
        m.abbrevs[0].attrs[0] = { AT_name, FORM_strx1 };
        m.unit_entry = "\x03" + off (0) + addr (0x1000) + addr (0x100);
        m.sections[DEBUG_STR_OFFSETS] = off (0);
        m.sections[DEBUG_STR] = str ("x.c");
      },
      { "DW_FORM_strx value out of range 0" }, "not added" },
    { "unit low address by an index beyond the addresses",
      [] (dwarf_image &m) {
        m.version = 5;
        m.abbrevs[0].attrs[2] = { AT_low_pc, FORM_addrx };
        m.unit_entry = str ("x.c") + off (0) + uleb (2) + addr (0x100);
        m.sections[DEBUG_ADDR] = addr (0x1000);
      },
      { "DW_FORM_addrx value out of range 0" }, "not added" },
    { "unit low address by an index, with addresses of 3 bytes",
      [] (dwarf_image &m) {
        m.version = 5;
        m.address_size = 3;
        m.abbrevs[0].attrs[2] = { AT_low_pc, FORM_addrx };
        m.unit_entry = str ("x.c") + off (0) + uleb (0) + addr (0x100);
        m.sections[DEBUG_ADDR] = std::string ("\0\x10\0", 3);
      },
      { "unrecognized address size in .debug_addr at 0 0" }, "not added" },
    { "DWARF 4 ranges beyond their section",
      [&] (dwarf_image &m) {
        unit_ranges (m, FORM_sec_offset, off (0x40));
        m.sections[DEBUG_RANGES]
          = addr (0) + addr (0x100) + addr (0) + addr (0);
      },
      { "ranges offset out of range 0" }, "not added" },
    { "range list beyond its section",
      [&] (dwarf_image &m) {
        m.version = 5;
        unit_ranges (m, FORM_sec_offset, off (0x40));
        m.sections[DEBUG_RNGLISTS] = off (4) + '\0';
      },
      { "rnglists offset out of range 0" }, "not added" },
    { "range list index beyond the offsets",
      [&] (dwarf_image &m) {
        m.version = 5;
        unit_ranges (m, FORM_rnglistx, uleb (1));
        m.sections[DEBUG_RNGLISTS] = off (4) + '\0';
      },
      { "rnglists offset out of range 0" }, "not added" },
    { "range list index to an offset beyond the section",
      [&] (dwarf_image &m) {
        m.version = 5;
        unit_ranges (m, FORM_rnglistx, uleb (0));
        m.sections[DEBUG_RNGLISTS] = off (0x40) + '\0';
      },
      { "rnglists index offset out of range 0" }, "not added" },

    // Line tables.
    { "line table beyond its section",
      [] (dwarf_image &m) {
        m.unit_entry = str ("x.c") + off (0x200) + addr (0x1000) + addr (0x100);
      },
      { "unit line offset out of range 0" }, no_line },
    { "version 6 line table",
      [] (dwarf_image &m) {
        m.sections[DEBUG_LINE]
          = line_unit (le<uint16_t> (6), v4_header (), line_program ());
      },
      { "unsupported line number version in .debug_line at 6 -1" }, no_line },
    { "segment selectors",
      [&] (dwarf_image &m) { line_v5 (m, v5_header (), 1); },
      { "non-zero segment_selector_size not supported in .debug_line at 8 -1" },
      no_line },
    { "DWARF 4 file in directory 5",
      [] (dwarf_image &m) {
        m.sections[DEBUG_LINE]
          = line_unit (le<uint16_t> (4),
                       v4_header (str ("x.c") + "\x05" + std::string (2, '\0')),
                       line_program ());
      },
      { "invalid directory index in line number program header in .debug_line at 36 0" },
      no_line },
    { "DWARF 5 file in directory 7",
      [&] (dwarf_image &m) {
        line_v5 (m, v5_header ("\x02\x01\x08\x02\x0b",
                               "\x01" + str ("x.c") + "\x07"));
      },
      { "invalid directory index in line number program header in .debug_line at 50 0" },
      no_line },
    { "DWARF 5 file without a name",
      [&] (dwarf_image &m) {
        line_v5 (m, v5_header ("\x01\x02\x0b", std::string ("\x01\x00", 2)));
      },
      { "missing file name in line number program header in .debug_line at 44 0" },
      no_line },
    { "DWARF 5 file name beyond the line strings",
      [&] (dwarf_image &m) {
        line_v5 (m, v5_header ("\x02\x01\x1f\x02\x0b",
                               "\x01" + off (99) + '\0'));
        m.sections[DEBUG_LINE_STR] = str ("x.c");
      },
      { "DW_FORM_line_strp out of range in .debug_line at 49 0" }, no_line },
    { "file defined in directory 9",
      [] (dwarf_image &m) {
        m.sections[DEBUG_LINE]
          = line_unit (le<uint16_t> (4), v4_header (),
                       line_program (std::string ("\0\x07\x03", 3) + str ("y.c")
                                     + "\x09" + std::string (2, '\0')));
      },
      { "invalid directory index in line number program in .debug_line at 61 0" },
      no_line },
    { "file 9 selected",
      [] (dwarf_image &m) {
        m.sections[DEBUG_LINE]
          = line_unit (le<uint16_t> (4), v4_header (),
                       line_program ("\x04\x09"));
      },
      { "invalid file number in line number program in .debug_line at 53 0" },
      no_line },

    // Functions.
    { "inlined call from file 9", [&] (dwarf_image &m) { inlined_call (m, 9); },
      { "invalid file number in DW_AT_call_file attribute in .debug_info at 75 0" },
      no_function },
    { "DW_AT_specification to an offset beyond the unit",
      [&] (dwarf_image &m) { specified (m, 0x500); },
      { "abstract origin or specification out of range 0" }, "f@x.c:10;" },
    { "DW_AT_specification to the unit's closing null entry",
      [&] (dwarf_image &m) { specified (m, 59); },
      { "invalid abstract origin or specification in .debug_info at 60 0" },
      "f@x.c:10;" },
    { "function name by a string index to an offset beyond the strings",
      [] (dwarf_image &m) {
        m.version = 5;
        m.abbrevs[1].attrs[0] = { AT_name, FORM_strx1 };
        m.below = uleb (2) + "\x01" + addr (0x1000) + addr (0x80);
        m.sections[DEBUG_STR_OFFSETS] = off (0) + off (100);
        m.sections[DEBUG_STR] = str ("x.c");
      },
      { "DW_FORM_strx offset out of range in .debug_str_offsets at 8 0" },
      no_function },
    { "function name beyond the alternate file's strings",
      [] (dwarf_image &m) {
        m.version = 5;
        m.abbrevs[1].attrs[0] = { AT_name, FORM_strp_sup };
        m.below = uleb (2) + off (50) + addr (0x1000) + addr (0x80);
      },
      { "DW_FORM_strp_sup out of range in .debug_info at 42 0" }, no_function },
    { "function range list of kind 8",
      [] (dwarf_image &m) {
        m.version = 5;
        m.abbrevs[1].attrs[2] = { AT_ranges, FORM_sec_offset };
        m.below = uleb (2) + str ("f") + addr (0x1000) + off (0);
        m.sections[DEBUG_RNGLISTS] = "\x08";
      },
      { "unrecognized DW_RLE value in .debug_rnglists at 1 -1" }, no_function },
    { "function of an unknown form",
      [] (dwarf_image &m) { m.abbrevs[1].attrs[0] = { AT_name, 0x7f }; },
      { "unrecognized DWARF form in .debug_info at 37 -1" }, no_function },
    { "function of an unknown abbreviation",
      [] (dwarf_image &m) { m.below = uleb (9); },
      { "invalid abbreviation code 0" }, no_function },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      dwarf_image m;
      c.damage (m);
      m.finish ();
      dwarf_section_table table = section_table (m.sections);
      pool_state pool;
      backtrace_fileline_fn fn = nullptr;
      outcome o;
      if (!backtrace_dwarf_add (pool.get (), 0, &table, 0, alt, outcome::error,
                                &o, &fn, nullptr))
        o.frames = "not added";
      else
        {
          EXPECT_EQ (
            fn (pool.get (), 0x1010, outcome::frame, outcome::error, &o), 0);
          std::string first = o.frames;
          o.frames.clear ();
          fn (pool.get (), 0x1010, outcome::frame, outcome::error, &o);
          EXPECT_EQ (o.frames, first) << "second lookup";
        }
      EXPECT_EQ (o.messages, c.messages);
      EXPECT_EQ (o.frames, c.answer);
    }
}

namespace {

// A DWARF 4 unit of the 32-bit format whose unit entry, by abbreviation
// code 1 of the table at ABBREV_OFFSET, holds ENTRY.
std::string
unit_v4 (uint32_t abbrev_offset, const std::string &entry)
{
  std::string unit = le<uint16_t> (4) + off (abbrev_offset) + '\x08' + entry;
  return off (static_cast<uint32_t> (unit.size ())) + unit;
}

std::string
unit_v5 (uint32_t abbrev_offset, const std::string &entry)
{
  std::string unit = le<uint16_t> (5) + "\x01\x08" + off (abbrev_offset)
                     + entry;
  return off (static_cast<uint32_t> (unit.size ())) + unit;
}

// Abbreviation code CODE: a compile unit without children and ATTRS.
std::string
unit_abbrev (uint64_t code, const std::vector<std::pair<int, int>> &attrs)
{
  std::string a = uleb (code) + uleb (0x11) + '\0';
  for (const auto &[name, form] : attrs)
    a += uleb (name) + uleb (form);
  return a + std::string (2, '\0');
}

// The pool's mappings while one object lives, at their largest.
struct mapping_peak
{
  static size_t now, peak;

  static void
  track (void *, size_t length, int mapped)
  {
    now = mapped ? now + length : now - length;
    peak = std::max (peak, now);
  }

  mapping_peak ()
  {
    now = peak = 0;
    backtrace_pool_mapping_hook = track;
  }
  ~mapping_peak () { backtrace_pool_mapping_hook = nullptr; }
};

size_t mapping_peak::now, mapping_peak::peak;

size_t
total_size (const std::string *sections)
{
  size_t n = 0;
  for (int i = 0; i < DEBUG_MAX; i++)
    n += sections[i].size ();
  return n;
}

// The module of SECTIONS, with the messages of its build and the answers
// of lookups at PCS; null when it was not added.
dwarf_module *
add_module (pool_state &pool, const std::string *sections, outcome *o,
            const std::vector<uintptr_t> &pcs = {})
{
  dwarf_section_table table = section_table (sections);
  backtrace_fileline_fn fn = nullptr;
  dwarf_module *module = nullptr;
  if (!backtrace_dwarf_add (pool.get (), 0, &table, 0, nullptr, outcome::error,
                            o, &fn, &module))
    return nullptr;
  for (uintptr_t pc : pcs)
    fn (pool.get (), pc, outcome::frame, outcome::error, o);
  return module;
}

} // namespace

// Units that name one offset share its table, read once; tables that
// overlap are refused once they would read more than the section holds,
// so work and memory follow the section's size.
TEST (dwarf_bounds, abbreviation_tables_are_read_once)
{
  const size_t n = 1500;
  std::string table;
  std::vector<uint32_t> at;
  for (size_t code = 1; code <= n; code++)
    {
      at.push_back (static_cast<uint32_t> (table.size ()));
      table += unit_abbrev (code, {});
    }
  table += '\0';
  // Fifty tables of ten, one for each unit.
  std::string own;
  std::vector<uint32_t> own_at;
  for (int t = 0; t < 50; t++)
    {
      own_at.push_back (static_cast<uint32_t> (own.size ()));
      for (int code = 1; code <= 10; code++)
        own += unit_abbrev (code, {});
      own += '\0';
    }
  struct
  {
    const char *name;
    std::string abbrev;
    std::function<uint32_t (size_t)> offset;
    size_t units;
    size_t kept, tables;
    std::vector<std::string> messages;
  } cases[] = {
    { "units naming one table", table, [] (size_t) { return 0u; }, n, n, 1,
      {} },
    { "each unit its own table", own, [&] (size_t i) { return own_at[i]; },
      50, 50, 50, {} },
    { "units naming the tails of one table", table,
      [&] (size_t i) { return at[i]; }, n, 1, 1,
      { "abbrev tables overlap 0" } },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      std::string sections[DEBUG_MAX];
      sections[DEBUG_ABBREV] = c.abbrev;
      for (size_t i = 0; i < c.units; i++)
        sections[DEBUG_INFO] += unit_v4 (c.offset (i), uleb (1));
      pool_state pool;
      outcome o;
      mapping_peak peak;
      dwarf_module *module = add_module (pool, sections, &o);
      ASSERT_NE (module, nullptr);
      EXPECT_EQ (o.messages, c.messages);
      ASSERT_EQ (module->units_count, c.kept);
      std::set<const dwarf_abbrev *> tables;
      for (size_t i = 0; i < module->units_count; i++)
        tables.insert (module->units[i]->abbrevs.abbrevs);
      EXPECT_EQ (tables.size (), c.tables);
      EXPECT_LE (peak.peak, 64 * total_size (sections)
                               + 16 * static_cast<size_t> (getpagesize ()));
    }
}

// A range list read for one unit is not added again for the next unit
// that names it the same way; lists that overlap are refused once they
// would read more than their section holds.  Lookups answer as before.
TEST (dwarf_bounds, range_lists_are_added_once)
{
  const size_t n = 300;
  const uintptr_t start = 0x10000;
  std::string ranges;
  for (size_t i = 0; i < n; i++)
    ranges += addr (start + 32 * i) + addr (start + 32 * i + 8);
  ranges += addr (0) + addr (0);
  std::string rnglists;
  for (size_t i = 0; i < n; i++)
    rnglists += '\x07' + addr (start + 32 * i) + uleb (8);
  rnglists += '\0';
  // One row, line 10, over all the ranges.
  const std::string program = std::string ("\0\x09\x02", 3) + addr (start)
                              + "\x03\x09\x01\x02" + uleb (32 * n)
                              + std::string ("\0\x01\x01", 3);
  const std::string abbrevs
    = unit_abbrev (1, { { AT_name, FORM_string },
                        { AT_stmt_list, FORM_sec_offset },
                        { AT_ranges, FORM_sec_offset } })
      + unit_abbrev (2, { { AT_name, FORM_string },
                          { AT_stmt_list, FORM_sec_offset },
                          { AT_low_pc, FORM_addr },
                          { AT_ranges, FORM_sec_offset } })
      + '\0';
  auto entry = [] (uint32_t list) {
    return uleb (1) + str ("x.c") + off (0) + off (list);
  };
  struct
  {
    const char *name;
    int version;
    std::function<std::string (size_t)> unit_entry;
    size_t units, kept, ranges_count;
    std::vector<std::string> messages;
  } cases[] = {
    { "DWARF 4 units naming one list", 4, [&] (size_t) { return entry (0); },
      n, n, n, {} },
    { "DWARF 5 units naming one list", 5, [&] (size_t) { return entry (0); },
      n, n, n, {} },
    // Read again, as the section holds a second list of that size.
    { "two units naming one list from two bases", 4,
      [&] (size_t i) {
        return i == 0 ? entry (0)
                      : uleb (2) + str ("x.c") + off (0) + addr (0x100000)
                          + off (0);
      },
      2, 2, 2 * n, {} },
    { "units naming the tails of one list", 4,
      [&] (size_t i) { return entry (static_cast<uint32_t> (16 * i)); }, n,
      1, n, { "range lists overlap 0" } },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      std::string sections[DEBUG_MAX];
      sections[DEBUG_ABBREV] = abbrevs;
      sections[DEBUG_LINE] = line_unit (le<uint16_t> (4), v4_header (), program);
      sections[c.version == 5 ? DEBUG_RNGLISTS : DEBUG_RANGES]
        = c.version == 5 ? rnglists : c.units == 2 ? ranges + ranges : ranges;
      for (size_t i = 0; i < c.units; i++)
        sections[DEBUG_INFO] += c.version == 5 ? unit_v5 (0, c.unit_entry (i))
                                               : unit_v4 (0, c.unit_entry (i));
      pool_state pool;
      outcome o;
      // The start and last byte of every tenth range, and the gap after.
      std::vector<uintptr_t> pcs;
      std::string want;
      for (size_t i = 0; i < n; i += 10)
        {
          pcs.insert (pcs.end (), { start + 32 * i, start + 32 * i + 7,
                                    start + 32 * i + 8 });
          want += "@x.c:10;@x.c:10;@:0;";
        }
      dwarf_module *module = add_module (pool, sections, &o, pcs);
      ASSERT_NE (module, nullptr);
      EXPECT_EQ (o.messages, c.messages);
      EXPECT_EQ (module->units_count, c.kept);
      EXPECT_EQ (module->addrs_count, c.ranges_count);
      EXPECT_EQ (o.frames, want);
    }
}

// A function and the calls inlined in it may name one range list, or a
// tail of it: their lists are read as often as they are named, past the
// size of the section, and a lookup in the innermost call names it.
TEST (dwarf_bounds, function_range_lists_shared_with_inlined_calls)
{
  // One list of three ranges from the unit's base, 0x1000; the tail at
  // 32 holds the last.
  std::string ranges;
  for (uint64_t at : { 0x0, 0x10, 0x20 })
    ranges += addr (at) + addr (at + 8);
  ranges += addr (0) + addr (0);
  dwarf_image m;
  m.sections[DEBUG_RANGES] = ranges;
  m.abbrevs[1] = { 0x2e, true, { { AT_name, FORM_string },
                                 { AT_ranges, FORM_sec_offset } } };
  m.abbrevs.push_back ({ 0x1d, true,
                         { { AT_name, FORM_string },
                           { AT_ranges, FORM_sec_offset },
                           { AT_call_file, FORM_data1 },
                           { AT_call_line, FORM_data1 } } });
  // f holds g1 (called at line 3), which holds g2 (line 4), which holds
  // g3 (line 5): all but g3 over the whole list.
  m.below = uleb (2) + str ("f") + off (0);
  uint32_t list[] = { 0, 0, 32 };
  for (int i = 0; i < 3; i++)
    m.below += uleb (3) + str (("g" + std::to_string (i + 1)).c_str ())
               + off (list[i]) + '\x01' + static_cast<char> (3 + i);
  m.below += std::string (4, '\0');
  m.finish ();
  pool_state pool;
  outcome o;
  ASSERT_NE (add_module (pool, m.sections, &o, { 0x1024, 0x1014 }), nullptr);
  EXPECT_EQ (o.messages, std::vector<std::string> ());
  EXPECT_EQ (o.frames, "g3@x.c:10;g2@x.c:5;g1@x.c:4;f@x.c:3;"
                       "g2@x.c:10;g1@x.c:4;f@x.c:3;");
}

// Units over the same addresses whose line tables are unusable: a lookup
// reads each once and steps past each once, not back over the equal
// starts after each one it marks.
TEST (dwarf_bounds, a_lookup_passes_each_unit_without_lines_once)
{
  const size_t n = 2000;
  std::string sections[DEBUG_MAX];
  sections[DEBUG_ABBREV] = unit_abbrev (1, { { AT_stmt_list, FORM_sec_offset },
                                             { AT_low_pc, FORM_addr },
                                             { AT_high_pc, FORM_data8 } })
                           + '\0';
  sections[DEBUG_LINE]
    = line_unit (le<uint16_t> (6), v4_header (), line_program ());
  for (size_t i = 0; i < n; i++)
    sections[DEBUG_INFO]
      += unit_v4 (0, uleb (1) + off (0) + addr (0x1000) + addr (0x100));
  pool_state pool;
  outcome o;
  backtrace_unit_steps = 0;
  dwarf_module *module = add_module (pool, sections, &o, { 0x1010 });
  ASSERT_NE (module, nullptr);
  EXPECT_EQ (o.frames, "@:0;");
  EXPECT_EQ (o.messages,
             std::vector<std::string> (
               n, "unsupported line number version in .debug_line at 6 -1"));
  EXPECT_LE (backtrace_unit_steps, n);
}

// A unit that cannot be read ends the walk, reported once: the units
// before it still answer, with nothing left of the refused one.
TEST (dwarf_bounds, a_refused_unit_leaves_the_units_before_it)
{
  dwarf_image first;
  first.finish ();
  const std::string &good = first.sections[DEBUG_INFO];
  // The second unit's own abbreviations: a unit entry with children,
  // from 0x2000 to 0x2100 by its subprogram g only.
  const uint32_t second_abbrevs
    = static_cast<uint32_t> (first.sections[DEBUG_ABBREV].size ());
  const std::string abbrevs
    = first.sections[DEBUG_ABBREV]
      + uleb (1) + uleb (0x11) + '\1' + uleb (AT_name) + uleb (FORM_string)
      + std::string (2, '\0') + uleb (2) + uleb (0x2e) + '\0'
      + uleb (AT_name) + uleb (FORM_string) + uleb (AT_low_pc)
      + uleb (FORM_addr) + uleb (AT_high_pc) + uleb (FORM_data8)
      + std::string (2, '\0') + '\0';
  const std::string g = uleb (2) + str ("g") + addr (0x2000) + addr (0x100);
  struct
  {
    const char *name;
    std::string info;
    std::vector<std::string> messages;
    std::string answers;
  } cases[] = {
    { "second unit of version 6",
      good + off (7) + le<uint16_t> (6) + off (second_abbrevs) + '\x08',
      { "unrecognized DWARF version in .debug_info at 62 -1" },
      "f@x.c:10;@:0;" },
    { "second unit longer than the section",
      good + off (0x100) + le<uint16_t> (4),
      { "DWARF underflow in .debug_info at 60 0" }, "f@x.c:10;@:0;" },
    { "second unit's abbreviations beyond their section",
      good + unit_v4 (0x1000, uleb (1) + str ("y.c") + g + '\0'),
      { "abbrev offset out of range 0" }, "f@x.c:10;@:0;" },
    { "second unit failing after the range of g",
      good + unit_v4 (second_abbrevs, uleb (1) + str ("y.c") + g + uleb (9)),
      { "invalid abbreviation code 0" }, "f@x.c:10;@:0;" },
    { "second unit intact",
      good + unit_v4 (second_abbrevs, uleb (1) + str ("y.c") + g + '\0'), {},
      "f@x.c:10;g@:0;" },
    { "first unit of version 6",
      off (7) + le<uint16_t> (6) + off (0) + '\x08' + good,
      { "unrecognized DWARF version in .debug_info at 6 -1" }, "not added" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      std::string sections[DEBUG_MAX];
      for (int i = 0; i < DEBUG_MAX; i++)
        sections[i] = first.sections[i];
      sections[DEBUG_ABBREV] = abbrevs;
      sections[DEBUG_INFO] = c.info;
      pool_state pool;
      outcome o;
      dwarf_module *module = add_module (pool, sections, &o, { 0x1010, 0x2010 });
      if (!module)
        o.frames = "not added";
      EXPECT_EQ (o.messages, c.messages);
      EXPECT_EQ (o.frames, c.answers);
    }
}

// Searches among many ranges look back only over ranges that may hold the
// address: their reach ends the walk before ranges that end below it, and
// a narrow range found ends it before wider ones.  A naive walk back to
// the first range would take some n * n / 2 steps here.
TEST (dwarf_bounds, range_searches_look_back_only_as_far_as_needed)
{
  const size_t n = 2000;
  const uintptr_t start = 0x10000;
  // One row, line 10, over all the ranges.
  const std::string lines = line_unit (
    le<uint16_t> (4), v4_header (),
    std::string ("\0\x09\x02", 3) + addr (start) + "\x03\x09\x01\x02"
      + uleb (32 * n) + std::string ("\0\x01\x01", 3));
  auto unit = [] (uintptr_t low, uintptr_t size) {
    return unit_v4 (0, uleb (1) + off (0) + addr (low) + addr (size));
  };
  // The units of the first two cases.
  std::string units_abbrev = unit_abbrev (1, { { AT_stmt_list, FORM_sec_offset },
                                               { AT_low_pc, FORM_addr },
                                               { AT_high_pc, FORM_data8 } })
                             + '\0';
  std::string disjoint, nested = unit (start, 32 * n);
  for (size_t i = 0; i < n; i++)
    {
      disjoint += unit (start + 32 * i, 8);
      nested += unit (start + 32 * i, 8);
    }
  // The third: f over every range, with a call of g inlined at line 3 in
  // each.
  dwarf_image calls;
  calls.abbrevs[1].children = true;
  calls.abbrevs.push_back ({ 0x1d, false,
                             { { AT_name, FORM_string },
                               { AT_low_pc, FORM_addr },
                               { AT_high_pc, FORM_data8 },
                               { AT_call_file, FORM_data1 },
                               { AT_call_line, FORM_data1 } } });
  calls.unit_entry = str ("x.c") + off (0) + addr (start) + addr (32 * n);
  calls.below = uleb (2) + str ("f") + addr (start) + addr (32 * n);
  for (size_t i = 0; i < n; i++)
    calls.below += uleb (3) + str ("g") + addr (start + 32 * i) + addr (8)
                   + "\x01\x03";
  calls.below += std::string (2, '\0');
  calls.finish ();
  calls.sections[DEBUG_LINE] = lines;

  struct
  {
    const char *name;
    std::string abbrev, info;
    // Answers at the start of each range and 16 bytes on, in the gap
    // (empty: not looked up).  The gaps of the wide unit lie inside it
    // alone, after many units that end below them: every one of those is
    // looked at.
    std::string in_range, in_gap;
  } cases[] = {
    { "units apart", units_abbrev, disjoint, "@x.c:10;", "@:0;" },
    { "units inside one wide unit", units_abbrev, nested, "@x.c:10;", "" },
    { "calls inlined apart in one function", calls.sections[DEBUG_ABBREV],
      calls.sections[DEBUG_INFO], "g@x.c:10;f@x.c:3;", "f@x.c:10;" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      std::string sections[DEBUG_MAX];
      sections[DEBUG_ABBREV] = c.abbrev;
      sections[DEBUG_INFO] = c.info;
      sections[DEBUG_LINE] = lines;
      std::vector<uintptr_t> pcs;
      std::string want;
      for (size_t i = 0; i < n; i++)
        {
          pcs.push_back (start + 32 * i);
          want += c.in_range;
          if (!c.in_gap.empty ())
            {
              pcs.push_back (start + 32 * i + 16);
              want += c.in_gap;
            }
        }
      pool_state pool;
      outcome o;
      backtrace_range_steps = 0;
      ASSERT_NE (add_module (pool, sections, &o, pcs), nullptr);
      EXPECT_EQ (o.messages, std::vector<std::string> ());
      EXPECT_EQ (o.frames, want);
      EXPECT_LE (backtrace_range_steps, 3 * pcs.size ());
    }
}

namespace {

// Another lookup of the address, made once from inside a lookup, where
// another thread's may run.
struct
{
  backtrace_fileline_fn fn;
  outcome *o;
} other_lookup;

void
look_up_once_more (backtrace_context *state, uintptr_t pc)
{
  backtrace_unit_chosen_hook = nullptr;
  other_lookup.fn (state, pc, outcome::frame, outcome::error,
                   other_lookup.o);
}

} // namespace

// A unit whose line table cannot be used gives way to the next narrowest
// unit that holds the address, though a unit that misses it starts in
// between; in threaded mode too, and when another lookup marks the unit
// after this one's walk passed it.
TEST (dwarf_lookup, a_unit_without_usable_lines_gives_way_to_a_wider_one)
{
  std::string sections[DEBUG_MAX];
  sections[DEBUG_ABBREV] = unit_abbrev (1, { { AT_stmt_list, FORM_sec_offset },
                                             { AT_low_pc, FORM_addr },
                                             { AT_high_pc, FORM_data8 } })
                           + '\0';
  const std::string good
    = line_unit (le<uint16_t> (4), v4_header (), line_program ());
  const uint32_t bad = static_cast<uint32_t> (good.size ());
  sections[DEBUG_LINE]
    = good + line_unit (le<uint16_t> (6), v4_header (), line_program ());
  auto unit = [] (uint32_t lines, uintptr_t low, uintptr_t size) {
    return unit_v4 (0, uleb (1) + off (lines) + addr (low) + addr (size));
  };
  sections[DEBUG_INFO] = unit (0, 0x1000, 0x100) + unit (0, 0x1010, 0x10)
                         + unit (bad, 0x1040, 0x40);
  const dwarf_section_table table = section_table (sections);
  struct
  {
    const char *name;
    int threaded;
    bool marked_by_another;
    std::vector<uintptr_t> pcs;
    std::string frames;
  } cases[] = {
    { "one state", 0, false, { 0x1050, 0x1050, 0x1015 },
      "@x.c:10;@x.c:10;@x.c:10;" },
    { "threaded", 1, false, { 0x1050, 0x1050, 0x1015 },
      "@x.c:10;@x.c:10;@x.c:10;" },
    // The other lookup answers first.
    { "threaded, marked by another lookup", 1, true, { 0x1050 },
      "@x.c:10;@x.c:10;" },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      pool_state pool;
      pool.ctx.threaded = c.threaded;
      outcome o;
      backtrace_fileline_fn fn = nullptr;
      ASSERT_TRUE (backtrace_dwarf_add (pool.get (), 0, &table, 0, nullptr,
                                        outcome::error, &o, &fn, nullptr));
      if (c.marked_by_another)
        {
          other_lookup = { fn, &o };
          backtrace_unit_chosen_hook = look_up_once_more;
        }
      for (uintptr_t pc : c.pcs)
        fn (pool.get (), pc, outcome::frame, outcome::error, &o);
      backtrace_unit_chosen_hook = nullptr;
      EXPECT_EQ (o.messages,
                 std::vector<std::string> (
                   { "unsupported line number version in .debug_line at "
                     + std::to_string (bad + 6) + " -1" }));
      EXPECT_EQ (o.frames, c.frames);
    }
}
