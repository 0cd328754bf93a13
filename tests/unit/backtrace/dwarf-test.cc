// The DWARF reader's building blocks on hand-made bytes: numbers, attribute values
// by form with their refusals, and abbreviation lookups.

#include "decoder-kit.h"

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
