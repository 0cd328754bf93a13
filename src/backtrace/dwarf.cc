// DWARF units (versions 2 to 5, 32- and 64-bit format, either byte order;
// the DWARF 5 standard): the bounded section reader, numbers, attribute
// values by form, strings and address indexes, abbreviation tables, the
// scan of each unit's first entries for its ranges, and the module that
// registers one object's units.

#include "backtrace/internal.h"

#include <cstdio>

namespace {

// The form says how an attribute's value is encoded, so dwarf_read_form must know a form to find
// where the next value begins. A form missing from its switch stops the reading of the unit.
enum
{
  DW_FORM_addr = 0x01,
  DW_FORM_block2 = 0x03,
  DW_FORM_block4 = 0x04,
  DW_FORM_data2 = 0x05,
  DW_FORM_data4 = 0x06,
  DW_FORM_data8 = 0x07,
  DW_FORM_string = 0x08,
  DW_FORM_block = 0x09,
  DW_FORM_block1 = 0x0a,
  DW_FORM_data1 = 0x0b,
  DW_FORM_flag = 0x0c,
  DW_FORM_sdata = 0x0d,
  DW_FORM_strp = 0x0e,
  DW_FORM_udata = 0x0f,
  DW_FORM_ref_addr = 0x10,
  DW_FORM_ref1 = 0x11,
  DW_FORM_ref2 = 0x12,
  DW_FORM_ref4 = 0x13,
  DW_FORM_ref8 = 0x14,
  DW_FORM_ref_udata = 0x15,
  DW_FORM_indirect = 0x16,
  DW_FORM_sec_offset = 0x17,
  DW_FORM_exprloc = 0x18,
  DW_FORM_flag_present = 0x19,
  DW_FORM_strx = 0x1a,
  DW_FORM_addrx = 0x1b,
  DW_FORM_ref_sup4 = 0x1c,
  DW_FORM_strp_sup = 0x1d,
  DW_FORM_data16 = 0x1e,
  DW_FORM_line_strp = 0x1f,
  DW_FORM_ref_sig8 = 0x20,
  DW_FORM_implicit_const = 0x21,
  DW_FORM_loclistx = 0x22,
  DW_FORM_rnglistx = 0x23,
  DW_FORM_ref_sup8 = 0x24,
  DW_FORM_strx1 = 0x25,
  DW_FORM_strx2 = 0x26,
  DW_FORM_strx3 = 0x27,
  DW_FORM_strx4 = 0x28,
  DW_FORM_addrx1 = 0x29,
  DW_FORM_addrx2 = 0x2a,
  DW_FORM_addrx3 = 0x2b,
  DW_FORM_addrx4 = 0x2c,
  DW_FORM_GNU_addr_index = 0x1f01,
  DW_FORM_GNU_str_index = 0x1f02,
  DW_FORM_GNU_ref_alt = 0x1f20,
  DW_FORM_GNU_strp_alt = 0x1f21
};

// Attributes the unit scan acts on. The others still have their values read, because the position
// of the next attribute follows from the end of the last.
enum
{
  DW_AT_name = 0x03,
  DW_AT_stmt_list = 0x10,
  DW_AT_low_pc = 0x11,
  DW_AT_high_pc = 0x12,
  DW_AT_comp_dir = 0x1b,
  DW_AT_ranges = 0x55,
  DW_AT_str_offsets_base = 0x72,
  DW_AT_addr_base = 0x73,
  DW_AT_rnglists_base = 0x74
};

// The scan treats a skeleton unit's entry like a compile unit's; subprograms give ranges when the
// unit entry has none of its own.
enum
{
  DW_TAG_compile_unit = 0x11,
  DW_TAG_subprogram = 0x2e,
  DW_TAG_skeleton_unit = 0x4a
};

// Unit types in the DWARF 5 header. read_unit passes over the two type kinds, and skips an 8-byte
// field that follows the header of the skeleton and split compile kinds.
enum
{
  DW_UT_type = 2,
  DW_UT_skeleton = 4,
  DW_UT_split_compile = 5,
  DW_UT_split_type = 6
};

// Kinds of .debug_rnglists entries. The values come from the order of the names, counted from 0
// (DW_RLE_offset_pair is 4), so the order must stay as the standard has it.
enum
{
  DW_RLE_end_of_list,
  DW_RLE_base_addressx,
  DW_RLE_startx_endx,
  DW_RLE_startx_length,
  DW_RLE_offset_pair,
  DW_RLE_base_address,
  DW_RLE_start_end,
  DW_RLE_start_length
};

// Tested before an address is read wherever a refused size has to stop the caller:
// dwarf_read_address reports such a size but consumes nothing and does not set reported_underflow.
bool
address_size_ok (int addrsize)
{
  return addrsize == 1 || addrsize == 2 || addrsize == 4 || addrsize == 8;
}

// The bounds check behind the reads. A failure leaves the position alone and sets
// reported_underflow, which stays set, so a caller can do several reads and test the flag once. A
// later, smaller read may still succeed, which is why the flag counts and not the last value.
bool
need (dwarf_reader *r, size_t count)
{
  if (r->left >= count)
    return true;
  // The first underflow is reported and later ones are silent. A reader with quiet_underflow
  // reports none, yet the flag below is still set for its caller.
  if (!r->reported_underflow && !r->quiet_underflow)
    dwarf_reader_error (r, "DWARF underflow", 0);
  r->reported_underflow = 1;
  return false;
}

// Joins COUNT bytes, at most 8, into a number; the caller has checked that they are there. The
// little-endian loop runs from the last byte down: 34 12 gives 0x12, then 0x1234. Working byte by
// byte needs no alignment and handles the 3-byte width too.
uint64_t
load_bytes (dwarf_reader *r, int count)
{
  uint64_t v = 0;
  if (r->is_bigendian)
    for (int i = 0; i < count; i++)
      v = (v << 8) | r->buf[i];
  else
    for (int i = count - 1; i >= 0; i--)
      v = (v << 8) | r->buf[i];
  r->buf += count;
  r->left -= static_cast<size_t> (count);
  return v;
}

// Gives 0 on underflow, which looks like a stored zero; callers that care test reported_underflow.
uint64_t
read_fixed (dwarf_reader *r, int count)
{
  if (!need (r, static_cast<size_t> (count)))
    return 0;
  return load_bytes (r, count);
}

// A string that ends inside the SIZE bytes at START + OFFSET, or null.
const char *
string_in_section (const unsigned char *start, size_t size, uint64_t offset)
{
  // The offset is compared first, so that the subtraction cannot wrap and the search starts inside
  // the section. An empty section refuses every offset.
  if (offset >= size || !memchr (start + offset, 0, size - offset))
    return nullptr;
  // The result points into the section and is not a copy, so the section's bytes must outlive the
  // users of the string.
  return reinterpret_cast<const char *> (start + offset);
}

// Reads an offset of the format into the string section INDEX.
int
read_section_string (dwarf_reader *r, int is_dwarf64, const unsigned char *start,
                     size_t size, const char *msg, dwarf_value *val)
{
  uint64_t offset = dwarf_read_offset (r, is_dwarf64);
  // A failed read gives 0, which would otherwise name the string at the start of the section.
  if (r->reported_underflow)
    return 0;
  const char *s = string_in_section (start, size, offset);
  if (!s)
    {
      dwarf_reader_error (r, msg, 0);
      return 0;
    }
  val->kind = DV_STRING;
  val->string = s;
  return 1;
}

// Steps over LEN bytes whose content is not kept; VAL gets the kind and a number of 0. Callers
// pass the length read as an argument, so that read is over, and its underflow visible, when the
// body starts.
int
skip_block (dwarf_reader *r, uint64_t len, dwarf_value_kind kind,
            dwarf_value *val)
{
  if (r->reported_underflow)
    return 0;
  // Compared as 64-bit numbers before the cast below, since a length can be larger than size_t
  // holds where that is 32 bits wide.
  if (len > r->left)
    {
      // Asking for SIZE_MAX bytes fails, and so records and reports the underflow in the usual
      // way.
      need (r, SIZE_MAX);
      return 0;
    }
  dwarf_advance (r, static_cast<size_t> (len));
  val->kind = kind;
  val->number = 0;
  return 1;
}

// Stores a number unless the reader has underflowed. The value is read while the arguments are
// evaluated, so the flag tested here covers that read. VAL is left untouched on failure.
int
set_number (dwarf_reader *r, dwarf_value_kind kind, uint64_t v,
            dwarf_value *val)
{
  if (r->reported_underflow)
    return 0;
  val->kind = kind;
  val->number = v;
  return 1;
}

} // namespace

// Adds the section's name and the reader's byte offset from the section start to the message, cut
// to fit 200 bytes with the terminator. It does not mark the reader as failed: the caller has to
// return the failure itself.
void
dwarf_reader_error (dwarf_reader *r, const char *msg, int errnum)
{
  char buf[200];
  snprintf (buf, sizeof buf, "%s in %s at %d", msg, r->name,
            static_cast<int> (r->buf - r->start));
  r->error_callback (r->data, buf, errnum);
}

// SIZE counts the bytes from OFFSET on, not from START; START is kept so that messages give
// offsets within the section. A reader is a plain value: a copy can run ahead without moving the
// original, which read_abbrevs uses to count before it allocates.
dwarf_reader
dwarf_section_reader (const char *name, const unsigned char *start,
                      size_t offset, size_t size, int is_bigendian,
                      backtrace_report_callback error_callback, void *data)
{
  dwarf_reader r;
  r.name = name;
  r.start = start;
  r.buf = start + offset;
  r.left = size;
  r.is_bigendian = is_bigendian;
  r.error_callback = error_callback;
  r.data = data;
  r.reported_underflow = 0;
  r.quiet_underflow = 0;
  return r;
}

// Moves forward by COUNT bytes, or reports the underflow and stays where it is.
int
dwarf_advance (dwarf_reader *r, size_t count)
{
  if (!need (r, count))
    return 0;
  r->buf += count;
  r->left -= count;
  return 1;
}

uint8_t
dwarf_read_u8 (dwarf_reader *r)
{
  return static_cast<uint8_t> (read_fixed (r, 1));
}

uint16_t
dwarf_read_u16 (dwarf_reader *r)
{
  return static_cast<uint16_t> (read_fixed (r, 2));
}

// The three-byte width is used by DW_FORM_strx3 and DW_FORM_addrx3.
uint32_t
dwarf_read_u24 (dwarf_reader *r)
{
  return static_cast<uint32_t> (read_fixed (r, 3));
}

uint32_t
dwarf_read_u32 (dwarf_reader *r)
{
  return static_cast<uint32_t> (read_fixed (r, 4));
}

uint64_t
dwarf_read_u64 (dwarf_reader *r)
{
  return read_fixed (r, 8);
}

// The width follows the unit's format (4 or 8 bytes), not its address size: a 32-bit format unit
// with 8-byte addresses still has 4-byte offsets.
uint64_t
dwarf_read_offset (dwarf_reader *r, int is_dwarf64)
{
  return is_dwarf64 ? dwarf_read_u64 (r) : dwarf_read_u32 (r);
}

// Reads an address of the unit's address size, widened to 64 bits.
uint64_t
dwarf_read_address (dwarf_reader *r, int address_size)
{
  switch (address_size)
    {
    case 1:
    case 2:
    case 4:
    case 8:
      return read_fixed (r, address_size);
    default:
      // Nothing is consumed and reported_underflow stays clear, so a loop that waits for an
      // underflow would not end on a refused size. Callers test address_size_ok for that.
      dwarf_reader_error (r, "unrecognized address size", 0);
      return 0;
    }
}

namespace {

// The bytes of one LEB128 number: its value with bits from position 64 on
// dropped (reported once), and whether its last byte had the sign bit.
// False after an underflow.
bool
read_leb (dwarf_reader *r, const char *overflow_msg, uint64_t *value,
          unsigned *bits, bool *sign)
{
  // Each byte gives 7 bits, the lowest first, and its top bit says that another follows. For e5 8e
  // 26 the sum is 0x65 + (0x0e << 7) + (0x26 << 14) = 624485.
  uint64_t v = 0;
  unsigned shift = 0;
  bool overflow = false;
  size_t i = 0;
  unsigned char b;
  do
    {
      // The reader has not moved yet, so the underflow is reported at the first byte of the
      // number. Asking for one byte more than is left makes need fail.
      if (i >= r->left)
        {
          need (r, r->left + 1);
          return false;
        }
      b = r->buf[i++];
      // Ten bytes pass this test, at shifts 0 to 63; of the tenth, just the lowest bit fits in the
      // value.
      if (shift < 64)
        {
          v |= static_cast<uint64_t> (b & 0x7f) << shift;
          shift += 7;
        }
      else if (!overflow)
        {
          // An overflow is reported but is not a failure: the loop goes on to the last byte, so
          // that the reader ends up behind the number and what follows stays in step.
          dwarf_reader_error (r, overflow_msg, 0);
          overflow = true;
        }
    }
  while (b & 0x80);
  // The position moves once the whole number has been seen.
  r->buf += i;
  r->left -= i;
  *value = v;
  *bits = shift;
  *sign = (b & 0x40) != 0;
  return true;
}

} // namespace

// Gives 0 after an underflow as well as for a stored 0; reported_underflow tells them apart.
uint64_t
dwarf_read_uleb (dwarf_reader *r)
{
  uint64_t v;
  unsigned bits;
  bool sign;
  if (!read_leb (r, "LEB128 overflows uint64_t", &v, &bits, &sign))
    return 0;
  return v;
}

// Reads like dwarf_read_uleb, then copies the sign bit, 0x40 of the last byte, into the bits above
// those read.
int64_t
dwarf_read_sleb (dwarf_reader *r)
{
  uint64_t v;
  unsigned bits;
  bool sign;
  if (!read_leb (r, "signed LEB128 overflows uint64_t", &v, &bits, &sign))
    return 0;
  // The byte 7f has 7 bits, all ones, and the sign bit, so bits 7 to 63 are set and the result is
  // -1. After ten bytes BITS is 70: nothing is left to fill, and a shift by 64 or more would be
  // undefined.
  if (sign && bits < 64)
    v |= ~static_cast<uint64_t> (0) << bits;
  return static_cast<int64_t> (v);
}

// Reads one attribute value and leaves the reader at the next: 1 with VAL set, or 0 on failure
// with VAL untouched. Values must be read even when nobody wants them, as their sizes are known
// from the form alone. String, address and range list indexes are returned as indexes, because the
// base they count from may be given by a later attribute of the same entry.
int
dwarf_read_form (int form, int64_t implicit_const, dwarf_reader *r,
                 int is_dwarf64, int version, int addrsize,
                 const dwarf_section_table *sections,
                 const dwarf_module *altlink, dwarf_value *val)
{
  switch (form)
    {
    case DW_FORM_addr:
      // The call below is made for its report. Without this branch set_number would accept the 0
      // of a refused size as an address, since no underflow is recorded.
      if (!address_size_ok (addrsize))
        {
          dwarf_read_address (r, addrsize);
          return 0;
        }
      return set_number (r, DV_ADDRESS, dwarf_read_address (r, addrsize), val);
    case DW_FORM_block2:
      // The length is read as an argument, so it is consumed before skip_block measures what is
      // left.
      return skip_block (r, dwarf_read_u16 (r), DV_BLOCK, val);
    case DW_FORM_block4:
      return skip_block (r, dwarf_read_u32 (r), DV_BLOCK, val);
    case DW_FORM_data2:
      return set_number (r, DV_UNSIGNED, dwarf_read_u16 (r), val);
    case DW_FORM_data4:
      return set_number (r, DV_UNSIGNED, dwarf_read_u32 (r), val);
    case DW_FORM_data8:
      return set_number (r, DV_UNSIGNED, dwarf_read_u64 (r), val);
    case DW_FORM_string:
      {
        // The search stops at the end of the reader's bytes, so an unterminated string counts as
        // an underflow and cannot run into the next unit.
        const unsigned char *nul = static_cast<const unsigned char *> (
          memchr (r->buf, 0, r->left));
        if (!nul)
          {
            need (r, r->left + 1);
            return 0;
          }
        val->kind = DV_STRING;
        // Taken before the advance, which moves past the string and its terminating zero.
        val->string = reinterpret_cast<const char *> (r->buf);
        dwarf_advance (r, static_cast<size_t> (nul - r->buf) + 1);
        return 1;
      }
    case DW_FORM_block:
      return skip_block (r, dwarf_read_uleb (r), DV_BLOCK, val);
    case DW_FORM_block1:
      return skip_block (r, dwarf_read_u8 (r), DV_BLOCK, val);
    case DW_FORM_data1:
    case DW_FORM_flag:
      return set_number (r, DV_UNSIGNED, dwarf_read_u8 (r), val);
    case DW_FORM_sdata:
      // The signed value is kept as its two's complement bits; DV_SIGNED tells the reader of VAL
      // to convert it back.
      return set_number (r, DV_SIGNED,
                         static_cast<uint64_t> (dwarf_read_sleb (r)), val);
    case DW_FORM_strp:
      return read_section_string (r, is_dwarf64, sections->data[DEBUG_STR],
                                  sections->size[DEBUG_STR],
                                  "DW_FORM_strp out of range", val);
    case DW_FORM_line_strp:
      return read_section_string (r, is_dwarf64,
                                  sections->data[DEBUG_LINE_STR],
                                  sections->size[DEBUG_LINE_STR],
                                  "DW_FORM_line_strp out of range", val);
    case DW_FORM_udata:
      return set_number (r, DV_UNSIGNED, dwarf_read_uleb (r), val);
    case DW_FORM_ref_addr:
      // DWARF 2 gave this form the size of an address; from version 3 on it has the size of an
      // offset. In a 32-bit format unit with 8-byte addresses that is 8 bytes against 4.
      if (version == 2)
        {
          if (!address_size_ok (addrsize))
            {
              dwarf_read_address (r, addrsize);
              return 0;
            }
          return set_number (r, DV_INFO_REF,
                             dwarf_read_address (r, addrsize), val);
        }
      return set_number (r, DV_INFO_REF, dwarf_read_offset (r, is_dwarf64),
                         val);
    // The ref forms from here to DW_FORM_ref_udata count from the start of their unit, while
    // DW_FORM_ref_addr counts from the start of .debug_info; the two kinds keep them apart.
    case DW_FORM_ref1:
      return set_number (r, DV_UNIT_REF, dwarf_read_u8 (r), val);
    case DW_FORM_ref2:
      return set_number (r, DV_UNIT_REF, dwarf_read_u16 (r), val);
    case DW_FORM_ref4:
      return set_number (r, DV_UNIT_REF, dwarf_read_u32 (r), val);
    case DW_FORM_ref8:
      return set_number (r, DV_UNIT_REF, dwarf_read_u64 (r), val);
    case DW_FORM_ref_udata:
      return set_number (r, DV_UNIT_REF, dwarf_read_uleb (r), val);
    case DW_FORM_indirect:
      {
        // The true form stands in the entry itself, right before the value.
        uint64_t real_form = dwarf_read_uleb (r);
        if (r->reported_underflow)
          return 0;
        // The value of an implicit constant is stored in the abbreviation beside its form, and a
        // form found in the entry has no such place.
        if (real_form == DW_FORM_implicit_const)
          {
            dwarf_reader_error (r, "DW_FORM_indirect to DW_FORM_implicit_const",
                                0);
            return 0;
          }
        // A chain of indirections could recurse without end.
        if (real_form == DW_FORM_indirect)
          {
            dwarf_reader_error (r, "DW_FORM_indirect to DW_FORM_indirect", 0);
            return 0;
          }
        return dwarf_read_form (static_cast<int> (real_form), 0, r, is_dwarf64,
                                version, addrsize, sections, altlink, val);
      }
    case DW_FORM_sec_offset:
      return set_number (r, DV_SECTION_OFFSET,
                         dwarf_read_offset (r, is_dwarf64), val);
    case DW_FORM_exprloc:
      return skip_block (r, dwarf_read_uleb (r), DV_EXPRESSION, val);
    // The presence of the attribute is the value: no bytes are consumed.
    case DW_FORM_flag_present:
      return set_number (r, DV_UNSIGNED, 1, val);
    case DW_FORM_strx:
      return set_number (r, DV_STRING_INDEX, dwarf_read_uleb (r), val);
    case DW_FORM_strx1:
      return set_number (r, DV_STRING_INDEX, dwarf_read_u8 (r), val);
    case DW_FORM_strx2:
      return set_number (r, DV_STRING_INDEX, dwarf_read_u16 (r), val);
    case DW_FORM_strx3:
      return set_number (r, DV_STRING_INDEX, dwarf_read_u24 (r), val);
    case DW_FORM_strx4:
      return set_number (r, DV_STRING_INDEX, dwarf_read_u32 (r), val);
    case DW_FORM_addrx:
      return set_number (r, DV_ADDRESS_INDEX, dwarf_read_uleb (r), val);
    case DW_FORM_addrx1:
      return set_number (r, DV_ADDRESS_INDEX, dwarf_read_u8 (r), val);
    case DW_FORM_addrx2:
      return set_number (r, DV_ADDRESS_INDEX, dwarf_read_u16 (r), val);
    case DW_FORM_addrx3:
      return set_number (r, DV_ADDRESS_INDEX, dwarf_read_u24 (r), val);
    case DW_FORM_addrx4:
      return set_number (r, DV_ADDRESS_INDEX, dwarf_read_u32 (r), val);
    case DW_FORM_ref_sup4:
      return set_number (r, DV_SECTION_OFFSET, dwarf_read_u32 (r), val);
    case DW_FORM_ref_sup8:
      return set_number (r, DV_SECTION_OFFSET, dwarf_read_u64 (r), val);
    case DW_FORM_strp_sup:
    case DW_FORM_GNU_strp_alt:
      // Without the other object's sections the string cannot be found, but its offset is still
      // consumed so that the next attribute starts in the right place. DV_NONE lets the scan carry
      // on without it.
      if (!altlink)
        {
          dwarf_read_offset (r, is_dwarf64);
          return set_number (r, DV_NONE, 0, val);
        }
      return read_section_string (r, is_dwarf64,
                                  altlink->sections.data[DEBUG_STR],
                                  altlink->sections.size[DEBUG_STR],
                                  "DW_FORM_strp_sup out of range", val);
    // Sixteen bytes do not fit in the 64-bit number, so the value is passed over as a block.
    case DW_FORM_data16:
      return skip_block (r, 16, DV_BLOCK, val);
    case DW_FORM_ref_sig8:
      return set_number (r, DV_TYPE_KEY, dwarf_read_u64 (r), val);
    // The value came with the abbreviation, so nothing is read from the entry.
    case DW_FORM_implicit_const:
      val->kind = DV_UNSIGNED;
      val->number = static_cast<uint64_t> (implicit_const);
      return 1;
    case DW_FORM_loclistx:
      return set_number (r, DV_SECTION_OFFSET, dwarf_read_uleb (r), val);
    case DW_FORM_rnglistx:
      return set_number (r, DV_RNGLIST_INDEX, dwarf_read_uleb (r), val);
    case DW_FORM_GNU_addr_index:
    case DW_FORM_GNU_str_index:
      return set_number (r, DV_SECTION_OFFSET, dwarf_read_uleb (r), val);
    case DW_FORM_GNU_ref_alt:
      {
        // Read before ALTLINK is looked at, since the offset takes up its bytes either way.
        uint64_t offset = dwarf_read_offset (r, is_dwarf64);
        return set_number (r, altlink ? DV_ALT_INFO_REF : DV_NONE,
                           altlink ? offset : 0, val);
      }
    // The size of an unknown form is unknown too, so nothing after it in the unit can be located.
    default:
      dwarf_reader_error (r, "unrecognized DWARF form", -1);
      return 0;
    }
}

// Turns a string value, direct or by index, into a pointer into the sections. A value of another
// kind counts as success and leaves *STRING as it was, so a caller has to give it a starting
// value.
int
dwarf_resolve_string (const dwarf_section_table *sections, int is_dwarf64,
                      int is_bigendian, uint64_t str_offsets_base,
                      const dwarf_value *val,
                      backtrace_report_callback error_callback, void *data,
                      const char **string)
{
  if (val->kind == DV_STRING)
    {
      *string = val->string;
      return 1;
    }
  if (val->kind != DV_STRING_INDEX)
    return 1;
  // Entries of the offsets table are as wide as the unit's offsets.
  uint64_t width = is_dwarf64 ? 8 : 4;
  size_t size = sections->size[DEBUG_STR_OFFSETS];
  // The order matters: the first test keeps the product and sum from wrapping, the second keeps
  // the subtraction in the third from wrapping, and the third asks for a whole entry. With base 8,
  // width 4 and size 20, index 2 starts at 16 and fits; index 3 starts at 20 with no bytes left
  // and is refused.
  if (val->number > (UINT64_MAX - str_offsets_base) / width
      || str_offsets_base + val->number * width > size
      || size - (str_offsets_base + val->number * width) < width)
    {
      error_callback (data, "DW_FORM_strx value out of range", 0);
      return 0;
    }
  size_t at = static_cast<size_t> (str_offsets_base + val->number * width);
  dwarf_reader r = dwarf_section_reader (
    ".debug_str_offsets", sections->data[DEBUG_STR_OFFSETS], at, size - at,
    is_bigendian, error_callback, data);
  // The whole entry is known to be in the section, so this read cannot underflow.
  uint64_t offset = dwarf_read_offset (&r, is_dwarf64);
  const char *s = string_in_section (sections->data[DEBUG_STR],
                                     sections->size[DEBUG_STR], offset);
  if (!s)
    {
      dwarf_reader_error (&r, "DW_FORM_strx offset out of range", 0);
      return 0;
    }
  *string = s;
  return 1;
}

// Looks up entry ADDR_INDEX of the unit's part of .debug_addr, whose entries are ADDRSIZE bytes
// wide and start at ADDR_BASE. The address is as stored: callers add the object's base address.
int
dwarf_resolve_address_index (const dwarf_section_table *sections,
                             uint64_t addr_base, int addrsize,
                             int is_bigendian, uint64_t addr_index,
                             backtrace_report_callback error_callback,
                             void *data, uintptr_t *address)
{
  size_t size = sections->size[DEBUG_ADDR];
  uint64_t width = static_cast<uint64_t> (addrsize);
  // The width is tested first because the next test divides by it. The rest are the overflow and
  // range checks of dwarf_resolve_string.
  if (width == 0 || addr_index > (UINT64_MAX - addr_base) / width
      || addr_base + addr_index * width > size
      || size - (addr_base + addr_index * width) < width)
    {
      error_callback (data, "DW_FORM_addrx value out of range", 0);
      return 0;
    }
  size_t at = static_cast<size_t> (addr_base + addr_index * width);
  dwarf_reader r = dwarf_section_reader (".debug_addr",
                                         sections->data[DEBUG_ADDR], at,
                                         size - at, is_bigendian,
                                         error_callback, data);
  *address = static_cast<uintptr_t> (dwarf_read_address (&r, addrsize));
  // A refused address size has been reported and gives no address.
  return !r.reported_underflow && address_size_ok (addrsize);
}

namespace {

// Frees a table's attribute arrays, then the table. It also serves for a half-filled table, where
// entries not yet reached have num_attrs 0. The sizes passed must match those allocated.
void
free_abbrevs (backtrace_context *state, dwarf_abbrev_table *table,
              backtrace_report_callback error_callback, void *data)
{
  for (size_t i = 0; i < table->count; i++)
    if (table->abbrevs[i].num_attrs)
      backtrace_free (state, table->abbrevs[i].attrs,
                      table->abbrevs[i].num_attrs * sizeof (dwarf_abbrev_attr),
                      error_callback, data);
  if (table->count)
    backtrace_free (state, table->abbrevs,
                    table->count * sizeof (dwarf_abbrev), error_callback,
                    data);
  // Emptied, so that another call for the same table frees nothing.
  table->count = 0;
  table->abbrevs = nullptr;
}

// Skips one abbreviation's attribute list; the number of attributes, or
// -1 after an underflow.
long
count_attrs (dwarf_reader *r)
{
  long n = 0;
  for (;;)
    {
      // Both numbers are read before the name is tested, because the list ends with a pair of
      // zeros and the reader has to be left behind both.
      uint64_t name = dwarf_read_uleb (r);
      uint64_t form = dwarf_read_uleb (r);
      if (r->reported_underflow)
        return -1;
      if (name == 0)
        return n;
      // This form has a third number in the abbreviation, its constant.
      if (form == DW_FORM_implicit_const)
        dwarf_read_sleb (r);
      n++;
    }
}

// Compares instead of subtracting, as the difference of two 64-bit codes need not fit in an int.
int
abbrev_order (const void *a, const void *b)
{
  uint64_t x = static_cast<const dwarf_abbrev *> (a)->code;
  uint64_t y = static_cast<const dwarf_abbrev *> (b)->code;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Reads the table at OFFSET, counting its bytes down from *BYTES_LEFT:
// tables that do not overlap fit in the section, so a module's tables
// never need more.
int
read_abbrevs (backtrace_context *state, uint64_t offset,
              const dwarf_section_table *sections, int is_bigendian,
              backtrace_report_callback error_callback, void *data,
              size_t *bytes_left, dwarf_abbrev_table *table)
{
  // Emptied first, so that the early failures below leave a table with nothing to free.
  table->count = 0;
  table->abbrevs = nullptr;
  size_t size = sections->size[DEBUG_ABBREV];
  if (offset >= size)
    {
      error_callback (data, "abbrev offset out of range", 0);
      return 0;
    }
  dwarf_reader r = dwarf_section_reader (
    ".debug_abbrev", sections->data[DEBUG_ABBREV], static_cast<size_t> (offset),
    size - static_cast<size_t> (offset), is_bigendian, error_callback, data);

  // The first pass runs on a copy and counts the abbreviations, so that the array can be allocated
  // once at its full size; the second pass starts again from R.
  dwarf_reader count_r = r;
  size_t count = 0;
  for (;;)
    {
      uint64_t code = dwarf_read_uleb (&count_r);
      if (count_r.reported_underflow)
        return 0;
      // Tested after each code, the closing 0 included, so the subtraction after the loop cannot
      // wrap. Two tables that start at different offsets but share bytes are both charged for
      // them, which is how overlaps use up the allowance.
      if (static_cast<size_t> (count_r.buf - r.buf) > *bytes_left)
        {
          error_callback (data, "abbrev tables overlap", 0);
          return 0;
        }
      if (code == 0)
        break;
      // The tag and the has-children byte, which the second pass reads again and keeps.
      dwarf_read_uleb (&count_r);
      dwarf_read_u8 (&count_r);
      if (count_attrs (&count_r) < 0)
        return 0;
      count++;
    }
  *bytes_left -= static_cast<size_t> (count_r.buf - r.buf);
  // A table with no abbreviations is valid; a lookup in it fails when an entry names a code.
  if (count == 0)
    return 1;

  dwarf_abbrev *abbrevs = static_cast<dwarf_abbrev *> (
    backtrace_alloc (state, count * sizeof (dwarf_abbrev), error_callback, data));
  if (!abbrevs)
    return 0;
  // Zeroed, and the count set to its full value before the filling starts, so that free_abbrevs
  // can be called at any point of the loop.
  memset (abbrevs, 0, count * sizeof (dwarf_abbrev));
  table->count = count;
  table->abbrevs = abbrevs;
  for (size_t i = 0; i < count; i++)
    {
      dwarf_abbrev &a = abbrevs[i];
      a.code = dwarf_read_uleb (&r);
      a.tag = static_cast<int> (dwarf_read_uleb (&r));
      a.has_children = dwarf_read_u8 (&r);
      // Another copy runs ahead to the end of this attribute list, to size the array before R
      // reads the same pairs.
      dwarf_reader attrs_r = r;
      long n = count_attrs (&attrs_r);
      if (n < 0)
        {
          free_abbrevs (state, table, error_callback, data);
          return 0;
        }
      if (n > 0)
        {
          a.attrs = static_cast<dwarf_abbrev_attr *> (backtrace_alloc (
            state, static_cast<size_t> (n) * sizeof (dwarf_abbrev_attr),
            error_callback, data));
          if (!a.attrs)
            {
              free_abbrevs (state, table, error_callback, data);
              return 0;
            }
          // Set once the array exists, since free_abbrevs frees an array wherever this is not 0.
          a.num_attrs = static_cast<size_t> (n);
        }
      for (long j = 0; j < n; j++)
        {
          a.attrs[j].name = static_cast<int> (dwarf_read_uleb (&r));
          a.attrs[j].form = static_cast<int> (dwarf_read_uleb (&r));
          a.attrs[j].implicit_const
            = a.attrs[j].form == DW_FORM_implicit_const ? dwarf_read_sleb (&r)
                                                        : 0;
        }
      // The terminating pair.
      dwarf_read_uleb (&r);
      dwarf_read_uleb (&r);
      if (r.reported_underflow)
        {
          free_abbrevs (state, table, error_callback, data);
          return 0;
        }
    }
  // Sorted for the binary search of dwarf_find_abbrev. Codes 1 to n without gaps also end up at
  // index code - 1, where its first test looks.
  backtrace_qsort (abbrevs, count, sizeof *abbrevs, abbrev_order);
  return 1;
}

} // namespace

// Gives a pointer into the table, or null after reporting. The test at index code - 1 excludes
// code 0, for which the subtraction would wrap.
const dwarf_abbrev *
dwarf_find_abbrev (const dwarf_abbrev_table *abbrevs, uint64_t code,
                   backtrace_report_callback error_callback, void *data)
{
  // Codes are usually dense from 1.
  if (code != 0 && code - 1 < abbrevs->count
      && abbrevs->abbrevs[code - 1].code == code)
    return &abbrevs->abbrevs[code - 1];
  // Codes with gaps need the search: with codes 1, 2 and 5, code 5 would be at index 4 of 3, and
  // is found at index 2. The code, if present, is within LO up to but not including HI.
  size_t lo = 0, hi = abbrevs->count;
  while (lo < hi)
    {
      size_t mid = lo + (hi - lo) / 2;
      uint64_t c = abbrevs->abbrevs[mid].code;
      if (code < c)
        hi = mid;
      else if (code > c)
        lo = mid + 1;
      else
        return &abbrevs->abbrevs[mid];
    }
  error_callback (data, "invalid abbreviation code", 0);
  return nullptr;
}

// Reads the code that starts an entry: 1 with *ABBREV set, 0 for the null entry that closes a list
// of siblings, -1 after an error. The attribute values are left for the caller to read.
int
dwarf_next_entry (dwarf_reader *r, const dwarf_abbrev_table *abbrevs,
                  int depth, const dwarf_abbrev **abbrev)
{
  // Bounds the recursion of a caller that descends one call per level, as scan_unit_ranges does,
  // and with it the stack that crafted or damaged nesting could use.
  if (depth > dwarf_max_nesting)
    {
      dwarf_reader_error (r, "DWARF entries nested too deeply", 0);
      return -1;
    }
  uint64_t code = dwarf_read_uleb (r);
  if (r->reported_underflow)
    return -1;
  if (code == 0)
    return 0;
  *abbrev = dwarf_find_abbrev (abbrevs, code, r->error_callback, r->data);
  return *abbrev ? 1 : -1;
}

namespace {

// Appends a range of an owner, widening the last one when they touch or
// GAP bytes lie between them.
template <typename Range, typename Owner, Owner *Range::*owner_of,
          uintptr_t gap>
int
append_range (backtrace_context *state, void *record, uintptr_t low,
              uintptr_t high, backtrace_report_callback error_callback,
              void *data, dwarf_range_vector *vec)
{
  // The record is untyped because units and functions share one callback type; the owner type
  // given to the template has to match what the caller passed.
  Owner *owner = static_cast<Owner *> (record);
  // Just the last range is looked at, so ranges that touch but come in another order stay apart.
  // High ends are exclusive: after 0x100 to 0x200, a range from 0x200 on is joined, and with a gap
  // of 1 so is one from 0x201 on, but not one from 0x202.
  if (vec->count > 0)
    {
      Range *last = static_cast<Range *> (vec->vec.base) + (vec->count - 1);
      if ((low == last->high || low == last->high + gap)
          && owner == last->*owner_of)
        {
          // The new range may end before the last one does; the joined range must not shrink.
          if (high > last->high)
            last->high = high;
          return 1;
        }
    }
  // Growing may move the array, so LAST must not be used from here on.
  Range *r = static_cast<Range *> (backtrace_vector_grow (
    state, sizeof (Range), error_callback, data, &vec->vec));
  if (!r)
    return 0;
  r->low = low;
  r->high = high;
  r->*owner_of = owner;
  // Counted after the growth has succeeded, so that the count covers filled ranges.
  vec->count++;
  return 1;
}

int
add_unit_range (backtrace_context *state, void *record, uintptr_t low,
                uintptr_t high, backtrace_report_callback error_callback,
                void *data, dwarf_range_vector *vec)
{
  // A unit's byte of padding may be its own: a unit that holds the
  // address more narrowly still wins the lookup.
  return append_range<dwarf_unit_range, dwarf_unit, &dwarf_unit_range::u, 1> (
    state, record, low, high, error_callback, data, vec);
}

} // namespace

// The function counterpart of add_unit_range, with a gap of 0: 0x10 to 0x20 followed by 0x21 to
// 0x30 stays two ranges.
int
dwarf_add_function_range (backtrace_context *state, void *record,
                          uintptr_t low, uintptr_t high,
                          backtrace_report_callback error_callback, void *data,
                          dwarf_range_vector *vec)
{
  // The byte between two ranges of a call is its caller's.
  return append_range<dwarf_function_range, dwarf_function,
                      &dwarf_function_range::function, 0> (
    state, record, low, high, error_callback, data, vec);
}

namespace {

// The offset in its section of the range list PCRANGE names (an index
// resolved through the unit's offsets): 1, or 0 after reporting.
int
range_list_offset (const dwarf_section_table *sections, int is_bigendian,
                   const dwarf_unit *u, const dwarf_pc_range *pcrange,
                   backtrace_report_callback error_callback, void *data,
                   uint64_t *offset)
{
  // Before version 5 the value is itself an offset into .debug_ranges.
  if (u->version < 5)
    {
      if (pcrange->ranges >= sections->size[DEBUG_RANGES])
        {
          error_callback (data, "ranges offset out of range", 0);
          return 0;
        }
      *offset = pcrange->ranges;
      return 1;
    }
  size_t size = sections->size[DEBUG_RNGLISTS];
  // DWARF 5 allows a direct offset into .debug_rnglists as well as an index; the form of the
  // attribute decided which.
  if (!pcrange->ranges_is_index)
    {
      if (pcrange->ranges >= size)
        {
          error_callback (data, "rnglists offset out of range", 0);
          return 0;
        }
      *offset = pcrange->ranges;
      return 1;
    }
  // An index selects an entry in the table of offsets at rnglists_base; the checks are those of
  // dwarf_resolve_string.
  uint64_t width = u->is_dwarf64 ? 8 : 4;
  if (pcrange->ranges > (UINT64_MAX - u->rnglists_base) / width
      || u->rnglists_base + pcrange->ranges * width > size
      || size - (u->rnglists_base + pcrange->ranges * width) < width)
    {
      error_callback (data, "rnglists offset out of range", 0);
      return 0;
    }
  size_t at = static_cast<size_t> (u->rnglists_base + pcrange->ranges * width);
  dwarf_reader r = dwarf_section_reader (".debug_rnglists",
                                         sections->data[DEBUG_RNGLISTS], at,
                                         size - at, is_bigendian,
                                         error_callback, data);
  uint64_t entry = dwarf_read_offset (&r, u->is_dwarf64);
  // The entry counts from rnglists_base, not from the section start. With base 12 and 4-byte
  // offsets, index 1 is read at 16; if it holds 20, the list is at 32.
  uint64_t list = entry + u->rnglists_base;
  // A sum smaller than one of its parts has wrapped.
  if (list < entry || list >= size)
    {
      error_callback (data, "rnglists index offset out of range", 0);
      return 0;
    }
  *offset = list;
  return 1;
}

// Takes COUNT bytes from *LEFT; false when fewer are left, as in threaded
// mode when another thread took them first.
bool
take_list_bytes (backtrace_context *state, size_t *left, size_t count)
{
  // Without threads there is no one to race with, so a plain test and subtraction do.
  if (!state->threaded)
    {
      if (*left < count)
        return false;
      *left -= count;
      return true;
    }
  // The amount is tested and taken in one exchange. If another thread changed it in between, the
  // exchange fails and puts the current amount in NOW, and the test runs again; so the amount
  // cannot wrap below 0.
  size_t now = __atomic_load_n (left, __ATOMIC_ACQUIRE);
  do
    if (now < count)
      return false;
  while (!__atomic_compare_exchange_n (left, &now, now - count, false,
                                       __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
  return true;
}

// The ranges of a unit of versions 2 to 4, from the list at the reader in
// .debug_ranges.
int
add_debug_ranges (backtrace_context *state, uintptr_t base_address,
                  const dwarf_unit *u, uintptr_t base, dwarf_reader *r,
                  dwarf_range_callback add_range, void *record,
                  backtrace_report_callback error_callback, void *data,
                  dwarf_range_vector *vec)
{
  // The largest address marks an entry that sets the base: 0xffffffff for 4-byte addresses. Eight
  // bytes are handled apart because a shift by 64 would be undefined. dwarf_add_ranges has refused
  // sizes other than 1, 2, 4 and 8.
  uint64_t all_ones = u->addrsize == 8
                        ? ~static_cast<uint64_t> (0)
                        : (static_cast<uint64_t> (1) << (u->addrsize * 8)) - 1;
  for (;;)
    {
      uint64_t low = dwarf_read_address (r, u->addrsize);
      uint64_t high = dwarf_read_address (r, u->addrsize);
      // Tested before the values: failed reads give two zeros, which would pass for the end of the
      // list.
      if (r->reported_underflow)
        return 0;
      if (low == 0 && high == 0)
        return 1;
      // The second number of such an entry is the new base for the pairs after it. With base
      // 0x1000 and the object at 0x400000, the pair 0x10, 0x20 gives 0x401010 to 0x401020.
      if (low == all_ones)
        base = static_cast<uintptr_t> (high);
      else if (!add_range (state, record,
                           static_cast<uintptr_t> (low) + base + base_address,
                           static_cast<uintptr_t> (high) + base + base_address,
                           error_callback, data, vec))
        return 0;
    }
}

// The ranges of a DWARF 5 unit, from the list at the reader in
// .debug_rnglists.
int
add_rnglists (backtrace_context *state, const dwarf_section_table *sections,
              uintptr_t base_address, int is_bigendian, const dwarf_unit *u,
              uintptr_t base, dwarf_reader *r, dwarf_range_callback add_range,
              void *record, backtrace_report_callback error_callback,
              void *data, dwarf_range_vector *vec)
{
  // Resolves an index through the unit's address table; a failure has been reported there.
  auto resolve = [&] (uint64_t index, uintptr_t *address) {
    return dwarf_resolve_address_index (sections, u->addr_base, u->addrsize,
                                        is_bigendian, index, error_callback,
                                        data, address);
  };
  // Adds the object's base address and nothing else. The list's own base is added by the one kind
  // of entry that is relative to it, DW_RLE_offset_pair.
  auto add = [&] (uintptr_t low, uintptr_t high) {
    return add_range (state, record, low + base_address, high + base_address,
                      error_callback, data, vec);
  };
  for (;;)
    {
      unsigned kind = dwarf_read_u8 (r);
      // A failed read gives 0, which is also DW_RLE_end_of_list, so the flag has to be tested
      // first.
      if (r->reported_underflow)
        return 0;
      switch (kind)
        {
        case DW_RLE_end_of_list:
          return 1;
        case DW_RLE_base_addressx:
          {
            // The resolved address replaces the base for the offset pairs that follow; the entry
            // gives no range itself.
            uint64_t index = dwarf_read_uleb (r);
            if (r->reported_underflow || !resolve (index, &base))
              return 0;
            break;
          }
        case DW_RLE_startx_endx:
          {
            uint64_t i1 = dwarf_read_uleb (r);
            uint64_t i2 = dwarf_read_uleb (r);
            uintptr_t low, high;
            // Nothing is resolved unless both indexes were read, and no range is added unless both
            // were resolved.
            if (r->reported_underflow || !resolve (i1, &low)
                || !resolve (i2, &high) || !add (low, high))
              return 0;
            break;
          }
        case DW_RLE_startx_length:
          {
            uint64_t index = dwarf_read_uleb (r);
            uint64_t length = dwarf_read_uleb (r);
            uintptr_t low;
            if (r->reported_underflow || !resolve (index, &low)
                || !add (low, low + static_cast<uintptr_t> (length)))
              return 0;
            break;
          }
        // Relative to the current base: with base 0x1000, offsets 0x10 and 0x30 give 0x1010 to
        // 0x1030.
        case DW_RLE_offset_pair:
          {
            uint64_t o1 = dwarf_read_uleb (r);
            uint64_t o2 = dwarf_read_uleb (r);
            if (r->reported_underflow
                || !add (static_cast<uintptr_t> (o1) + base,
                         static_cast<uintptr_t> (o2) + base))
              return 0;
            break;
          }
        case DW_RLE_base_address:
          // The size is checked here because the read would report a refused size without setting
          // the flag, and the base would silently become 0.
          if (!address_size_ok (u->addrsize))
            {
              dwarf_read_address (r, u->addrsize);
              return 0;
            }
          base = static_cast<uintptr_t> (dwarf_read_address (r, u->addrsize));
          if (r->reported_underflow)
            return 0;
          break;
        case DW_RLE_start_end:
          {
            if (!address_size_ok (u->addrsize))
              {
                dwarf_read_address (r, u->addrsize);
                return 0;
              }
            uint64_t low = dwarf_read_address (r, u->addrsize);
            uint64_t high = dwarf_read_address (r, u->addrsize);
            if (r->reported_underflow
                || !add (static_cast<uintptr_t> (low),
                         static_cast<uintptr_t> (high)))
              return 0;
            break;
          }
        case DW_RLE_start_length:
          {
            if (!address_size_ok (u->addrsize))
              {
                dwarf_read_address (r, u->addrsize);
                return 0;
              }
            // The start has the unit's address size while the length is a LEB128 number: 0x2000
            // and 0x30 give 0x2000 to 0x2030.
            uint64_t low = dwarf_read_address (r, u->addrsize);
            uint64_t length = dwarf_read_uleb (r);
            if (r->reported_underflow
                || !add (static_cast<uintptr_t> (low),
                         static_cast<uintptr_t> (low + length)))
              return 0;
            break;
          }
        // The operands of an unknown kind have no known size, so the rest of the list cannot be
        // read.
        default:
          dwarf_reader_error (r, "unrecognized DW_RLE value", -1);
          return 0;
        }
    }
}

} // namespace

// Passes the ranges of one entry to ADD_RANGE, with BASE_ADDRESS added: 1 on success, also when
// the entry has none, and 0 on failure. It gives -1 when the allowance in *LIST_BYTES_LEFT does
// not cover the list, and leaves reporting that to the caller. Ranges added before a failure stay
// in VEC, so the caller must drop them if it wants none.
int
dwarf_add_ranges (backtrace_context *state, const dwarf_section_table *sections,
                  uintptr_t base_address, int is_bigendian,
                  const dwarf_unit *u, uintptr_t base,
                  const dwarf_pc_range *pcrange,
                  dwarf_range_callback add_range, void *record,
                  backtrace_report_callback error_callback, void *data,
                  dwarf_range_vector *vec, size_t *list_bytes_left)
{
  // A low and high pair takes precedence: a range list on the same entry is then not read.
  if (pcrange->have_lowpc && pcrange->have_highpc)
    {
      uintptr_t low = pcrange->lowpc;
      uintptr_t high = pcrange->highpc;
      if (pcrange->lowpc_is_addr_index
          && !dwarf_resolve_address_index (sections, u->addr_base, u->addrsize,
                                           is_bigendian, low, error_callback,
                                           data, &low))
        return 0;
      if (pcrange->highpc_is_addr_index
          && !dwarf_resolve_address_index (sections, u->addr_base, u->addrsize,
                                           is_bigendian, high, error_callback,
                                           data, &high))
        return 0;
      // A relative high end is a length: low 0x1000 and high 0x40 end at 0x1040. This has to
      // follow the resolving of LOW, or the length would be added to an index.
      if (pcrange->highpc_is_relative)
        high += low;
      return add_range (state, record, low + base_address, high + base_address,
                        error_callback, data, vec);
    }
  // An entry with no code, or with just one of the two addresses, has nothing to add and is no
  // error.
  if (!pcrange->have_ranges)
    return 1;
  uint64_t offset;
  if (!range_list_offset (sections, is_bigendian, u, pcrange, error_callback,
                          data, &offset))
    return 0;
  int index = u->version < 5 ? DEBUG_RANGES : DEBUG_RNGLISTS;
  size_t size = sections->size[index];
  // add_debug_ranges shifts by the address size and stops on an underflow, which a refused size
  // would not bring about. The reader made here serves to report the size. DWARF 5 lists check the
  // size at the entries that hold addresses.
  if (u->version < 5 && !address_size_ok (u->addrsize))
    {
      dwarf_reader r = dwarf_section_reader (".debug_ranges",
                                             sections->data[index], 0, size,
                                             is_bigendian, error_callback,
                                             data);
      dwarf_read_address (&r, u->addrsize);
      return 0;
    }
  // The reader ends where the bytes left do, so that a list read past
  // them costs no more than they.
  size_t at = static_cast<size_t> (offset);
  size_t budget = backtrace_load_acquire (state, list_bytes_left);
  // range_list_offset has made sure that the list starts inside the section, so the subtraction
  // cannot wrap. For a list at 100 in a section of 1000 bytes with 300 left to spend, the reader
  // gets 300 bytes and CUT is true.
  bool cut = budget < size - at;
  dwarf_reader r = dwarf_section_reader (
    u->version < 5 ? ".debug_ranges" : ".debug_rnglists", sections->data[index],
    at, cut ? budget : size - at, is_bigendian, error_callback, data);
  // Reaching the end of the allowance says nothing about the data, so it is not reported as an
  // underflow.
  r.quiet_underflow = cut;
  size_t length = r.left;
  int ok = u->version < 5
             ? add_debug_ranges (state, base_address, u, base, &r, add_range,
                                 record, error_callback, data, vec)
             : add_rnglists (state, sections, base_address, is_bigendian, u,
                             base, &r, add_range, record, error_callback, data,
                             vec);
  // A number that runs to the reader's end was read to there: a list cut
  // short uses up what was left.
  size_t used = r.reported_underflow ? length : length - r.left;
  backtrace_count_range_list_bytes (used);
  // The bytes are charged even when the list turned out bad. Running out comes before the reader's
  // own result, since a list that was cut short has not been read whole.
  if (!take_list_bytes (state, list_bytes_left, used)
      || (r.reported_underflow && cut))
    return -1;
  return ok;
}

// Binary search for the unit whose bytes include OFFSET. It relies on the units being in ascending
// order without overlap, which read_unit gives by appending them as it walks the section. Offsets
// in a type unit, which is not kept, give null.
dwarf_unit *
dwarf_unit_by_offset (dwarf_unit **units, size_t count, size_t offset)
{
  size_t lo = 0, hi = count;
  while (lo < hi)
    {
      size_t mid = lo + (hi - lo) / 2;
      dwarf_unit *u = units[mid];
      if (offset < u->low_offset)
        hi = mid;
      else if (offset >= u->high_offset)
        lo = mid + 1;
      else
        return u;
    }
  return nullptr;
}

// Collects the address attributes of one entry; PCRANGE must start zeroed. A value of an
// unexpected kind is ignored as if the attribute were absent. Indexes are stored unresolved, as
// the unit's bases may not be known yet.
void
dwarf_note_pc_attribute (int name, const dwarf_value &val, dwarf_pc_range *pcrange)
{
  switch (name)
    {
    case DW_AT_low_pc:
      if (val.kind == DV_ADDRESS || val.kind == DV_ADDRESS_INDEX)
        {
          pcrange->lowpc = static_cast<uintptr_t> (val.number);
          pcrange->have_lowpc = 1;
          pcrange->lowpc_is_addr_index = val.kind == DV_ADDRESS_INDEX;
        }
      break;
    case DW_AT_high_pc:
      if (val.kind == DV_ADDRESS || val.kind == DV_UNSIGNED
          || val.kind == DV_ADDRESS_INDEX)
        {
          pcrange->highpc = static_cast<uintptr_t> (val.number);
          pcrange->have_highpc = 1;
          // A constant is a length from the low end, and an address is the end itself.
          pcrange->highpc_is_relative = val.kind == DV_UNSIGNED;
          pcrange->highpc_is_addr_index = val.kind == DV_ADDRESS_INDEX;
        }
      break;
    case DW_AT_ranges:
      // Plain numbers are accepted too, because DWARF 2 and 3 wrote section offsets with the data4
      // and data8 forms.
      if (val.kind == DV_UNSIGNED || val.kind == DV_SECTION_OFFSET
          || val.kind == DV_RNGLIST_INDEX)
        {
          pcrange->ranges = val.number;
          pcrange->have_ranges = 1;
          pcrange->ranges_is_index = val.kind == DV_RNGLIST_INDEX;
        }
      break;
    default:
      break;
    }
}

namespace {

// A map from section offsets to values, open addressing in pool memory;
// it lives while one module is built.
template <typename Value>
struct offset_map
{
  // The separate flag is needed because 0 is a valid key: a table can start at offset 0 of its
  // section.
  struct slot
  {
    uint64_t key;
    Value value;
    bool used;
  };
  slot *slots = nullptr;
  // A power of 2, or 0; never more than half full.
  size_t capacity = 0;
  size_t count = 0;

  // Where the search for KEY starts. The product spreads the key's bits and the shift picks from
  // the upper half; the mask works because the capacity is a power of 2, and it must not be 0
  // here.
  size_t
  home (uint64_t key) const
  {
    return static_cast<size_t> ((key * 0x9e3779b97f4a7c15ull) >> 32)
           & (capacity - 1);
  }

  // The first unused slot from the key's home on, wrapping at the end. It does not look for the
  // key itself, so it suits keys known to be absent. It ends because at least half of the slots
  // are free.
  size_t
  free_slot (uint64_t key) const
  {
    size_t i = home (key);
    while (slots[i].used)
      i = (i + 1) & (capacity - 1);
    return i;
  }

  // The pointer holds until the next add, which may move the slots.
  Value *
  find (uint64_t key) const
  {
    if (capacity == 0)
      return nullptr;
    // An unused slot ends the search: a key is placed in the first free slot after its home and no
    // key is removed singly, so it cannot lie beyond one.
    for (size_t i = home (key);; i = (i + 1) & (capacity - 1))
      {
        if (!slots[i].used)
          return nullptr;
        if (slots[i].key == key)
          return &slots[i].value;
      }
  }

  // The value of KEY, which is not present yet; null when the pool has no
  // memory.
  Value *
  add (backtrace_context *state, uint64_t key,
       backtrace_report_callback error_callback, void *data)
  {
    // Keeps the map at most half full. Of the first 16 slots 8 can be used; the ninth key, with 18
    // > 16, moves the map to 32.
    if (2 * (count + 1) > capacity)
      {
        size_t grown = capacity ? 2 * capacity : 16;
        slot *fresh = static_cast<slot *> (
          backtrace_alloc (state, grown * sizeof (slot), error_callback, data));
        // The old slots are still in place, so a failed growth loses nothing.
        if (!fresh)
          return nullptr;
        // Zeroed slots are unused ones.
        memset (fresh, 0, grown * sizeof (slot));
        slot *old = slots;
        size_t old_capacity = capacity;
        // The new array and capacity have to be in place before the keys are moved, since
        // free_slot works on them. Homes depend on the capacity, so each key is placed afresh and
        // not copied to its old index.
        slots = fresh;
        capacity = grown;
        for (size_t i = 0; i < old_capacity; i++)
          if (old[i].used)
            slots[free_slot (old[i].key)] = old[i];
        if (old)
          backtrace_free (state, old, old_capacity * sizeof (slot),
                          error_callback, data);
      }
    slot &s = slots[free_slot (key)];
    s.used = true;
    s.key = key;
    count++;
    return &s.value;
  }

  // Calls F on the values in slot order, which is unrelated to the order they were added in. F
  // gets a reference and may change the value.
  template <typename F>
  void
  each (F f)
  {
    for (size_t i = 0; i < capacity; i++)
      if (slots[i].used)
        f (slots[i].value);
  }

  // Frees the slots but nothing the values point to: the abbreviation arrays are either freed
  // through each before this, or live on with the units.
  void
  release (backtrace_context *state, backtrace_report_callback error_callback,
           void *data)
  {
    if (slots)
      backtrace_free (state, slots, capacity * sizeof (slot), error_callback,
                      data);
    slots = nullptr;
    capacity = count = 0;
  }
};

// How a range list was read for the unit ranges: the same list read the
// same way gives the same ranges.
struct list_reading
{
  // The starting base, the unit's address table and its address size: together with the list's own
  // bytes, what a list's ranges depend on.
  uintptr_t base;
  uint64_t addr_base;
  int addrsize;
};

// What building one module carries from unit to unit.
struct module_build
{
  backtrace_context *state;
  const dwarf_module *altlink;
  const dwarf_section_table *sections;
  uintptr_t base_address;
  int is_bigendian;
  backtrace_report_callback error_callback;
  void *data;
  // The unit ranges gathered so far, and below them the units as an array of pointers, in the
  // order of the section.
  dwarf_range_vector addrs;
  backtrace_byte_vector units;
  size_t units_count;
  // Units that name one offset share its table.
  offset_map<dwarf_abbrev_table> abbrev_tables;
  // What is left of the size of .debug_abbrev for tables still to be read.
  size_t abbrev_bytes_left;
  // Range lists, by offset (doubled, plus 1 in .debug_rnglists).
  offset_map<list_reading> lists;
  // What is left of the size of both range list sections together, shared by the units of the
  // module.
  size_t list_bytes_left;
};

// What the scan of one unit carries.
struct unit_scan
{
  module_build *b;
  dwarf_unit *u;
};

// Adds an entry's ranges to the unit ranges; a range list read the same
// way before, for this unit or another, is not added again.
int
add_scanned_ranges (unit_scan *scan, uintptr_t base,
                    const dwarf_pc_range &pcrange)
{
  module_build *b = scan->b;
  dwarf_unit *u = scan->u;
  // The same condition under which dwarf_add_ranges reads a list; for a low and high pair there is
  // nothing to look up.
  if (pcrange.have_ranges && !(pcrange.have_lowpc && pcrange.have_highpc))
    {
      uint64_t offset;
      if (!range_list_offset (b->sections, b->is_bigendian, u, &pcrange,
                              b->error_callback, b->data, &offset))
        return 0;
      // The lowest bit tells the sections apart, so equal offsets in both do not collide: offset
      // 16 gives 32 in .debug_ranges and 33 in .debug_rnglists.
      uint64_t key = offset * 2 + (u->version >= 5);
      list_reading how = { base, u->addr_base, u->addrsize };
      const list_reading *seen = b->lists.find (key);
      if (seen && seen->base == how.base && seen->addr_base == how.addr_base
          && seen->addrsize == how.addrsize)
        return 1;
      // The map keeps the first reading of a list. A later unit that reads it differently, say
      // with another base, has its ranges added, but the note is not replaced.
      if (!seen)
        {
          // Noted before the list is read. Should the reading fail, the unit is refused and the
          // walk ends, so the note is not used again.
          list_reading *slot = b->lists.add (b->state, key, b->error_callback,
                                             b->data);
          if (!slot)
            return 0;
          *slot = how;
        }
    }
  int added = dwarf_add_ranges (b->state, b->sections, b->base_address,
                                b->is_bigendian, u, base, &pcrange,
                                add_unit_range, u, b->error_callback, b->data,
                                &b->addrs, &b->list_bytes_left);
  // dwarf_add_ranges has not reported this outcome itself.
  if (added < 0)
    b->error_callback (b->data, "range lists overlap", 0);
  return added > 0;
}

// Scans one level of entries; 1 also when the unit entry completed it.
int
scan_unit_ranges (unit_scan *scan, dwarf_reader *r, int depth, bool *complete)
{
  module_build *b = scan->b;
  dwarf_unit *u = scan->u;
  // A level ends with a null entry or with the unit's last byte; both count as success.
  while (r->left > 0)
    {
      const dwarf_abbrev *abbrev;
      int next = dwarf_next_entry (r, &u->abbrevs, depth, &abbrev);
      if (next <= 0)
        return next == 0;
      bool is_unit = abbrev->tag == DW_TAG_compile_unit
                     || abbrev->tag == DW_TAG_skeleton_unit;
      dwarf_pc_range pcrange = {};
      // Kept until the entry's attributes have been read: an indexed name needs the string offsets
      // base, which may come after it.
      dwarf_value name_val = {}, dir_val = {};
      for (size_t i = 0; i < abbrev->num_attrs; i++)
        {
          const dwarf_abbrev_attr &attr = abbrev->attrs[i];
          dwarf_value val;
          // Read for attributes of no interest too, to reach the next one.
          if (!dwarf_read_form (attr.form, attr.implicit_const, r,
                                u->is_dwarf64, u->version, u->addrsize,
                                b->sections, b->altlink, &val))
            return 0;
          dwarf_note_pc_attribute (attr.name, val, &pcrange);
          // The attributes below describe the unit, so they are taken from its own entry and not
          // from those nested in it.
          if (!is_unit)
            continue;
          switch (attr.name)
            {
            case DW_AT_stmt_list:
              if (val.kind == DV_UNSIGNED || val.kind == DV_SECTION_OFFSET)
                {
                  u->lineoff = val.number;
                  u->have_lineoff = 1;
                }
              break;
            case DW_AT_name:
              name_val = val;
              break;
            case DW_AT_comp_dir:
              dir_val = val;
              break;
            case DW_AT_str_offsets_base:
              if (val.kind == DV_SECTION_OFFSET)
                u->str_offsets_base = val.number;
              break;
            case DW_AT_addr_base:
              if (val.kind == DV_SECTION_OFFSET)
                u->addr_base = val.number;
              break;
            case DW_AT_rnglists_base:
              if (val.kind == DV_SECTION_OFFSET)
                u->rnglists_base = val.number;
              break;
            default:
              break;
            }
        }
      // By now the bases are known, whatever order the attributes came in. An absent name or
      // directory leaves the unit's pointer null.
      if (is_unit)
        {
          if (!dwarf_resolve_string (b->sections, u->is_dwarf64,
                                     b->is_bigendian, u->str_offsets_base,
                                     &name_val, b->error_callback, b->data,
                                     &u->filename)
              || !dwarf_resolve_string (b->sections, u->is_dwarf64,
                                        b->is_bigendian, u->str_offsets_base,
                                        &dir_val, b->error_callback, b->data,
                                        &u->comp_dir))
            return 0;
        }
      // Subprograms matter for a unit whose entry gives no ranges: its ranges are then put
      // together from those of its functions.
      if (is_unit || abbrev->tag == DW_TAG_subprogram)
        {
          // The base of range lists is the entry's own low address, an
          // index resolved first.
          uintptr_t base = pcrange.lowpc;
          if (pcrange.have_lowpc && pcrange.lowpc_is_addr_index
              && !dwarf_resolve_address_index (
                b->sections, u->addr_base, u->addrsize, b->is_bigendian,
                pcrange.lowpc, b->error_callback, b->data, &base))
            return 0;
          if (!add_scanned_ranges (scan, base, pcrange))
            return 0;
          // The unit's own ranges cover its code, so its children need not be scanned, which
          // spares reading most of .debug_info.
          if (is_unit
              && (pcrange.have_ranges
                  || (pcrange.have_lowpc && pcrange.have_highpc)))
            {
              *complete = true;
              return 1;
            }
        }
      // Children are entered under any tag, since a subprogram may be nested in other entries. The
      // reader is shared, so on return it is behind the null entry that closed the children.
      if (abbrev->has_children)
        {
          if (!scan_unit_ranges (scan, r, depth + 1, complete))
            return 0;
          if (*complete)
            return 1;
        }
    }
  return 1;
}

// The table of the abbreviations at OFFSET: the one read for an earlier
// unit, or read now.
int
unit_abbrevs (module_build *b, uint64_t offset, dwarf_abbrev_table *table)
{
  // The copy shares its arrays with the map and with the other units that name this offset, so a
  // table must be freed once, through the map, and not per unit.
  if (const dwarf_abbrev_table *known = b->abbrev_tables.find (offset))
    {
      *table = *known;
      return 1;
    }
  if (!read_abbrevs (b->state, offset, b->sections, b->is_bigendian,
                     b->error_callback, b->data, &b->abbrev_bytes_left, table))
    return 0;
  dwarf_abbrev_table *slot = b->abbrev_tables.add (b->state, offset,
                                                   b->error_callback, b->data);
  if (!slot)
    {
      // Without a slot the map does not know the table, and nothing else would free it.
      free_abbrevs (b->state, table, b->error_callback, b->data);
      return 0;
    }
  *slot = *table;
  return 1;
}

// Reads the unit at the reader into the module's units and ranges (a type
// unit is passed over): 1, or 0 after reporting, with nothing of the unit
// kept.
int
read_unit (module_build *b, dwarf_reader *info, size_t *unit_offset)
{
  // Kept to measure the header, which ends where the entries begin.
  const unsigned char *unit_start = info->buf;
  int is_dwarf64 = 0;
  uint64_t len = dwarf_read_u32 (info);
  // This value in the 4-byte length announces the 64-bit format, with the true length in the next
  // 8 bytes.
  if (len == 0xffffffff)
    {
      len = dwarf_read_u64 (info);
      is_dwarf64 = 1;
    }
  if (info->reported_underflow)
    return 0;
  // Tested before LEN is cast to size_t.
  if (len > info->left)
    {
      need (info, SIZE_MAX);
      return 0;
    }
  // UNIT_R is confined to this unit, so damaged entries cannot run into the next, while INFO moves
  // on to where the next unit starts.
  dwarf_reader unit_r = *info;
  unit_r.left = static_cast<size_t> (len);
  dwarf_advance (info, static_cast<size_t> (len));
  // The length does not count its own field of 4, or 4 + 8 bytes: a 32-bit format unit at 0 with
  // length 100 is followed by one at 104.
  size_t header_len = is_dwarf64 ? 12 : 4;
  size_t next_offset = *unit_offset + header_len + static_cast<size_t> (len);

  int version = dwarf_read_u16 (&unit_r);
  if (unit_r.reported_underflow)
    return 0;
  if (version < 2 || version > 5)
    {
      dwarf_reader_error (&unit_r, "unrecognized DWARF version", -1);
      return 0;
    }
  int unit_type = 0;
  if (version == 5)
    {
      unit_type = dwarf_read_u8 (&unit_r);
      // Passed over as a success; the offset still has to move on, or the units after it would be
      // recorded at the wrong place.
      if (unit_type == DW_UT_type || unit_type == DW_UT_split_type)
        {
          *unit_offset = next_offset;
          return 1;
        }
    }

  // DWARF 5 has the address size before the abbreviation offset and earlier versions have it
  // after, hence the two reads around the offset.
  int addrsize = 0;
  if (version == 5)
    addrsize = dwarf_read_u8 (&unit_r);
  uint64_t abbrev_offset = dwarf_read_offset (&unit_r, is_dwarf64);
  if (unit_r.reported_underflow)
    return 0;
  dwarf_abbrev_table abbrevs;
  if (!unit_abbrevs (b, abbrev_offset, &abbrevs))
    return 0;
  if (version < 5)
    addrsize = dwarf_read_u8 (&unit_r);
  // These two kinds have an 8-byte unit identifier here, which is read just to get to the first
  // entry.
  if (version == 5
      && (unit_type == DW_UT_skeleton || unit_type == DW_UT_split_compile))
    dwarf_read_u64 (&unit_r);
  if (unit_r.reported_underflow)
    return 0;

  dwarf_unit *u = static_cast<dwarf_unit *> (
    backtrace_alloc (b->state, sizeof (dwarf_unit), b->error_callback,
                     b->data));
  if (!u)
    return 0;
  // Zero serves as the default for what the unit's entry may leave out: the bases, the line offset
  // and the names.
  memset (u, 0, sizeof *u);
  // Taken before the scan below moves the reader, so that the entries can be read again from the
  // first.
  u->unit_data = unit_r.buf;
  u->unit_data_len = unit_r.left;
  // The length of the header from the start of the unit, the point from which references within a
  // unit count.
  u->unit_data_offset = static_cast<size_t> (unit_r.buf - unit_start);
  u->low_offset = *unit_offset;
  u->high_offset = next_offset;
  u->version = version;
  u->is_dwarf64 = is_dwarf64;
  u->addrsize = addrsize;
  u->abbrevs = abbrevs;

  // The state to return to if the unit fails. Ranges are joined with the last one for the same
  // owner alone, and this unit is new, so its ranges do not alter earlier ones and cutting the
  // array back is enough.
  size_t ranges_count = b->addrs.count, ranges_size = b->addrs.vec.size;
  unit_scan scan = { b, u };
  bool complete = false;
  dwarf_unit **slot = nullptr;
  if (scan_unit_ranges (&scan, &unit_r, 0, &complete)
      && !unit_r.reported_underflow)
    slot = static_cast<dwarf_unit **> (backtrace_vector_grow (
      b->state, sizeof (dwarf_unit *), b->error_callback, b->data, &b->units));
  if (!slot)
    {
      // The unit's ranges go with it.
      b->addrs.vec.spare += b->addrs.vec.size - ranges_size;
      b->addrs.vec.size = ranges_size;
      b->addrs.count = ranges_count;
      backtrace_free (b->state, u, sizeof *u, b->error_callback, b->data);
      return 0;
    }
  *slot = u;
  b->units_count++;
  *unit_offset = next_offset;
  return 1;
}

// Ascending by low end, and for equal low ends the wider range first, so that a range nested in
// another comes after it. The line offset settles ties between units with the same range, which
// keeps the result independent of the sort's handling of equals.
int
unit_range_order (const void *a, const void *b)
{
  const dwarf_unit_range *x = static_cast<const dwarf_unit_range *> (a);
  const dwarf_unit_range *y = static_cast<const dwarf_unit_range *> (b);
  if (x->low != y->low)
    return x->low < y->low ? -1 : 1;
  if (x->high != y->high)
    return x->high > y->high ? -1 : 1;
  if (x->u->lineoff != y->u->lineoff)
    return x->u->lineoff < y->u->lineoff ? -1 : 1;
  return 0;
}

} // namespace

// Builds the module for one object and appends it to the state's list: 1 with *FILELINE_FN set, or
// 0 with the memory taken here given back. Its steps are the walk over the units, the end marker
// and sorting, and last the module itself.
int
backtrace_dwarf_add (backtrace_context *state, uintptr_t base_address,
                     const dwarf_section_table *sections, int is_bigendian,
                     dwarf_module *altlink,
                     backtrace_report_callback error_callback, void *data,
                     backtrace_fileline_fn *fileline_fn,
                     dwarf_module **fileline_entry)
{
  module_build b = {};
  b.state = state;
  b.altlink = altlink;
  b.sections = sections;
  b.base_address = base_address;
  b.is_bigendian = is_bigendian;
  b.error_callback = error_callback;
  b.data = data;
  // Tables that do not overlap fit in their section, so its size is the allowance for reading
  // them; the range lists get theirs in the same way below.
  b.abbrev_bytes_left = sections->size[DEBUG_ABBREV];
  b.list_bytes_left = sections->size[DEBUG_RANGES]
                      + sections->size[DEBUG_RNGLISTS];

  // A unit that cannot be read ends the walk, its problem reported: the
  // units before it still answer, and the symbol tables name what lies
  // beyond them.
  dwarf_reader info = dwarf_section_reader (
    ".debug_info", sections->data[DEBUG_INFO], 0, sections->size[DEBUG_INFO],
    is_bigendian, error_callback, data);
  size_t unit_offset = 0;
  bool refused = false;
  while (info.left > 0 && !refused)
    refused = !read_unit (&b, &info, &unit_offset);
  // The notes on lists serve the walk alone, so they are freed whether or not it was cut short.
  b.lists.release (state, error_callback, data);

  // Gives back what the walk left. The tables are freed through the map, which holds each of them
  // once, and so before the map is released.
  auto fail = [&] () {
    dwarf_unit **list = static_cast<dwarf_unit **> (b.units.base);
    for (size_t i = 0; i < b.units_count; i++)
      backtrace_free (state, list[i], sizeof (dwarf_unit), error_callback,
                      data);
    b.abbrev_tables.each ([&] (dwarf_abbrev_table &table) {
      free_abbrevs (state, &table, error_callback, data);
    });
    b.abbrev_tables.release (state, error_callback, data);
    if (b.units.base)
      backtrace_free (state, b.units.base, b.units.size + b.units.spare,
                      error_callback, data);
    if (b.addrs.vec.base)
      backtrace_free (state, b.addrs.vec.base,
                      b.addrs.vec.size + b.addrs.vec.spare, error_callback,
                      data);
    return 0;
  };
  // Failing is for an object whose very first kept unit could not be read. An empty .debug_info is
  // not refused and gives a module without units.
  if (refused && b.units_count == 0)
    return fail ();

  // The end marker.
  dwarf_unit_range *end = static_cast<dwarf_unit_range *> (backtrace_vector_grow (
    state, sizeof (dwarf_unit_range), error_callback, data, &b.addrs.vec));
  if (!end)
    return fail ();
  // The highest address, so that it stands after the other ranges. It is not added to addrs.count,
  // so the sort leaves it in place and does not compare its null unit.
  end->low = end->high = end->reach = ~static_cast<uintptr_t> (0);
  end->u = nullptr;
  backtrace_vector_release (state, &b.addrs.vec, error_callback, data);
  backtrace_vector_release (state, &b.units, error_callback, data);
  // The base is taken after the release of the vectors, not before.
  dwarf_unit_range *ranges = static_cast<dwarf_unit_range *> (b.addrs.vec.base);
  backtrace_qsort (ranges, b.addrs.count, sizeof *ranges, unit_range_order);
  dwarf_set_reach (ranges, b.addrs.count);

  dwarf_module *module = static_cast<dwarf_module *> (
    backtrace_alloc (state, sizeof (dwarf_module), error_callback, data));
  // The last step that can fail. The map of tables is kept until here because fail needs it to
  // free them.
  if (!module)
    return fail ();
  // The tables stay with the units that share them.
  b.abbrev_tables.release (state, error_callback, data);
  memset (module, 0, sizeof *module);
  module->altlink = altlink;
  module->base_address = base_address;
  module->addrs = ranges;
  module->addrs_count = b.addrs.count;
  module->units = static_cast<dwarf_unit **> (b.units.base);
  module->units_count = b.units_count;
  // The table of sections is copied but the section bytes are not, so they must stay readable for
  // as long as the module is used.
  module->sections = *sections;
  module->is_bigendian = is_bigendian;
  // The allowance for the range lists of functions, a multiple of the sections' size. The limit is
  // divided before it is compared, so that the product cannot wrap.
  size_t list_bytes = sections->size[DEBUG_RANGES]
                      + sections->size[DEBUG_RNGLISTS];
  // One below the largest size, for the claims of units.
  module->function_list_bytes_left
    = list_bytes > (SIZE_MAX - 1) / dwarf_function_list_reads
        ? SIZE_MAX - 1
        : list_bytes * dwarf_function_list_reads;
  // Optional: a caller that does not need the module passes null.
  if (fileline_entry)
    *fileline_entry = module;
  // Appended last, with its fields filled in, because a lookup in another thread may find the
  // module as soon as it is on the list.
  backtrace_list_append (
    state, reinterpret_cast<dwarf_module **> (&state->fileline_data), module);
  *fileline_fn = dwarf_fileline_lookup;
  return 1;
}
