// DWARF line programs (versions 2 to 5): the header with its directory
// and file tables, and the state machine that turns the program into rows
// of address, file and line, sorted by address.

#include "backtrace/internal.h"

namespace {

// The numbering runs on from 1, so a name put in the middle would shift the value of each one
// after it.
enum
{
  DW_LNS_copy = 1,
  DW_LNS_advance_pc,
  DW_LNS_advance_line,
  DW_LNS_set_file,
  DW_LNS_set_column,
  DW_LNS_negate_stmt,
  DW_LNS_set_basic_block,
  DW_LNS_const_add_pc,
  DW_LNS_fixed_advance_pc,
  DW_LNS_set_prologue_end,
  DW_LNS_set_epilogue_begin,
  DW_LNS_set_isa
};

// These follow a zero opcode byte and a length. That length lets run_line_program step over a
// sub-opcode it doesn't know.
enum
{
  DW_LNE_end_sequence = 1,
  DW_LNE_set_address,
  DW_LNE_define_file,
  DW_LNE_set_discriminator
};

// Entries may carry other content types too. Their values are read, to keep the reader in step,
// and then dropped.
enum
{
  DW_LNCT_path = 1,
  DW_LNCT_directory_index = 2
};

struct line_reading
{
  // Names, tables and rows are allocated from this context. In threaded mode read_unit passes the
  // read's own pool here, not the shared state.
  backtrace_context *state;
  dwarf_module *module;
  dwarf_unit *u;
  backtrace_report_callback error_callback;
  void *data;
};

// DIR, "/" and NAME in a new pool string; NAME alone when it is absolute
// or has no directory.
const char *
join_path (const line_reading &lr, const char *dir, const char *name)
{
  // The result may be NAME itself rather than a copy, so callers must not free it or assume that
  // it is a fresh string.
  if (name[0] == '/' || !dir)
    return name;
  size_t dir_len = strlen (dir), name_len = strlen (name);
  // The 2 extra bytes hold the slash and the NUL: "/src" and "a.c" need 4 + 3 + 2 = 9.
  char *s = static_cast<char *> (backtrace_alloc (
    lr.state, dir_len + name_len + 2, lr.error_callback, lr.data));
  if (!s)
    return nullptr;
  memcpy (s, dir, dir_len);
  s[dir_len] = '/';
  memcpy (s + dir_len + 1, name, name_len + 1);
  return s;
}

// A NUL-terminated string at the reader; null after an underflow.
const char *
read_string (dwarf_reader *r)
{
  // The search is bounded by the bytes left, so an unterminated string at the end of the data
  // can't lead past it.
  const unsigned char *nul = static_cast<const unsigned char *> (
    memchr (r->buf, 0, r->left));
  if (!nul)
    {
      // Asking for one byte more than is left makes the reader itself report the underflow, in its
      // usual way.
      dwarf_advance (r, r->left + 1);
      return nullptr;
    }
  // The string is not copied: it points into the section data, which has to outlive the names and
  // rows built from it.
  const char *s = reinterpret_cast<const char *> (r->buf);
  dwarf_advance (r, static_cast<size_t> (nul - r->buf) + 1);
  return s;
}

const char **
alloc_names (const line_reading &lr, size_t count)
{
  // Keeps the multiplication below from wrapping to a small size. This path returns null without
  // calling the error callback.
  if (count > SIZE_MAX / sizeof (const char *))
    return nullptr;
  return static_cast<const char **> (backtrace_alloc (
    lr.state, count * sizeof (const char *), lr.error_callback, lr.data));
}

// The directory and file tables of versions 2 to 4.
int
read_v2_paths (const line_reading &lr, dwarf_reader *r, dwarf_line_header *hdr)
{
  // The tables carry no count, so a copy of the reader walks each one first to size its array. The
  // real reader then goes over the same bytes to fill it.
  dwarf_reader count_r = *r;
  size_t dirs = 0;
  while (count_r.left > 0 && *count_r.buf != 0)
    {
      if (!read_string (&count_r))
        return 0;
      dirs++;
    }
  // One slot more than the table lists, because directory 0 is implicitly the compilation
  // directory and listed directories start at 1.
  hdr->dirs_count = dirs + 1;
  hdr->dirs = alloc_names (lr, hdr->dirs_count);
  if (!hdr->dirs)
    return 0;
  hdr->dirs[0] = lr.u->comp_dir;
  for (size_t i = 1; i <= dirs; i++)
    hdr->dirs[i] = read_string (r);
  // Steps over the zero byte that ends the directory list, so that the file list starts at the
  // right place.
  dwarf_read_u8 (r);

  count_r = *r;
  size_t files = 0;
  while (count_r.left > 0 && *count_r.buf != 0)
    {
      if (!read_string (&count_r))
        return 0;
      // The directory index, modification time and length. Only their extent matters in this pass.
      dwarf_read_uleb (&count_r);
      dwarf_read_uleb (&count_r);
      dwarf_read_uleb (&count_r);
      if (count_r.reported_underflow)
        return 0;
      files++;
    }
  hdr->filenames_count = files + 1;
  hdr->filenames = alloc_names (lr, hdr->filenames_count);
  if (!hdr->filenames)
    return 0;
  // File numbers in these versions start at 1, so slot 0 is free for the unit's own name and the
  // program's numbers index the array directly.
  hdr->filenames[0] = lr.u->filename;
  for (size_t i = 1; i <= files; i++)
    {
      const char *name = read_string (r);
      uint64_t dir_index = dwarf_read_uleb (r);
      dwarf_read_uleb (r);
      dwarf_read_uleb (r);
      if (r->reported_underflow || !name)
        return 0;
      // An absolute name is taken before its directory index is checked, so a bad index does no
      // harm there. A null directory, as when the unit has no compilation directory, also leaves
      // the name as it is.
      if (name[0] == '/'
          || (dir_index < hdr->dirs_count && !hdr->dirs[dir_index]))
        hdr->filenames[i] = name;
      else if (dir_index >= hdr->dirs_count)
        {
          dwarf_reader_error (
            r, "invalid directory index in line number program header", 0);
          return 0;
        }
      else if (!(hdr->filenames[i] = join_path (lr, hdr->dirs[dir_index],
                                                name)))
        return 0;
    }
  dwarf_read_u8 (r);
  return 1;
}

struct entry_format
{
  uint64_t content_type;
  uint64_t form;
};

// A DWARF 5 directory or file-name table.
int
read_entry_table (const line_reading &lr, dwarf_reader *r,
                  dwarf_line_header *hdr, size_t *count_out,
                  const char ***array_out)
{
  *count_out = 0;
  *array_out = nullptr;
  unsigned format_count = dwarf_read_u8 (r);
  entry_format *formats = nullptr;
  // The format count is a single byte, so this product stays small and can't overflow.
  size_t formats_size = format_count * sizeof (entry_format);
  if (format_count)
    {
      formats = static_cast<entry_format *> (backtrace_alloc (
        lr.state, formats_size, lr.error_callback, lr.data));
      if (!formats)
        return 0;
    }
  const char **entries = nullptr;
  size_t count = 0;
  // Captures by reference, so it frees what is held at the moment of the call. COUNT must
  // therefore match the size ENTRIES was allocated with. Joined names are not freed one by one;
  // they stay in the pool.
  auto fail = [&] () {
    if (entries)
      backtrace_free (lr.state, entries, count * sizeof (const char *),
                      lr.error_callback, lr.data);
    if (formats)
      backtrace_free (lr.state, formats, formats_size, lr.error_callback,
                      lr.data);
    return 0;
  };
  for (unsigned i = 0; i < format_count; i++)
    {
      formats[i].content_type = dwarf_read_uleb (r);
      formats[i].form = dwarf_read_uleb (r);
    }
  uint64_t n = dwarf_read_uleb (r);
  if (r->reported_underflow)
    return fail ();
  // Each entry takes at least a byte when it has any format.
  if (n > 0 && (format_count == 0 || n > r->left))
    {
      if (format_count == 0)
        {
          dwarf_reader_error (
            r, "missing file name in line number program header", 0);
          return fail ();
        }
      dwarf_advance (r, r->left + 1);
      return fail ();
    }
  // The checks above bound N by the bytes left, so the cast loses nothing. An empty table is
  // accepted and leaves a null array with count 0.
  count = static_cast<size_t> (n);
  if (count)
    {
      entries = alloc_names (lr, count);
      if (!entries)
        {
          count = 0;
          return fail ();
        }
    }
  const dwarf_unit *u = lr.u;
  for (size_t i = 0; i < count; i++)
    {
      // Path and directory index may come in either order within an entry, so both are collected
      // first and joined after the last field.
      const char *path = nullptr;
      const char *dir = nullptr;
      for (unsigned j = 0; j < format_count; j++)
        {
          dwarf_value val;
          // Each field is read whatever its content type, since the form alone tells how many
          // bytes to pass before the next field.
          if (!dwarf_read_form (static_cast<int> (formats[j].form), 0, r,
                                u->is_dwarf64, u->version, hdr->addrsize,
                                &lr.module->sections, lr.module->altlink,
                                &val))
            return fail ();
          if (formats[j].content_type == DW_LNCT_path)
            {
              if (!dwarf_resolve_string (&lr.module->sections, u->is_dwarf64,
                                         lr.module->is_bigendian,
                                         u->str_offsets_base, &val,
                                         lr.error_callback, lr.data, &path))
                return fail ();
            }
          else if (formats[j].content_type == DW_LNCT_directory_index
                   && val.kind == DV_UNSIGNED)
            {
              // While the directory table itself is being read, dirs_count is still 0, so an
              // unsigned directory index in one of its entries is refused here. The file table is
              // read second and can refer to the finished directories.
              if (val.number >= hdr->dirs_count)
                {
                  dwarf_reader_error (
                    r, "invalid directory index in line number program header",
                    0);
                  return fail ();
                }
              dir = hdr->dirs[val.number];
            }
        }
      if (!path)
        {
          dwarf_reader_error (
            r, "missing file name in line number program header", 0);
          return fail ();
        }
      if (!(entries[i] = join_path (lr, dir, path)))
        return fail ();
    }
  // The formats serve only this read. The entries array passes to the header and is freed by
  // dwarf_free_line_header.
  if (formats)
    backtrace_free (lr.state, formats, formats_size, lr.error_callback,
                    lr.data);
  *count_out = count;
  *array_out = entries;
  return 1;
}

// Fills HDR and leaves R at the first opcode of the line program. On failure HDR may be partly
// filled; the caller releases it through dwarf_free_line_header.
int
read_line_header (const line_reading &lr, dwarf_reader *r, int is_dwarf64,
                  dwarf_line_header *hdr)
{
  hdr->version = dwarf_read_u16 (r);
  if (r->reported_underflow)
    return 0;
  if (hdr->version < 2 || hdr->version > 5)
    {
      dwarf_reader_error (r, "unsupported line number version", -1);
      return 0;
    }
  // Headers before version 5 don't record an address size, so the unit's is used.
  if (hdr->version < 5)
    hdr->addrsize = lr.u->addrsize;
  else
    {
      hdr->addrsize = dwarf_read_u8 (r);
      if (dwarf_read_u8 (r) != 0)
        {
          dwarf_reader_error (r, "non-zero segment_selector_size not supported",
                              -1);
          return 0;
        }
    }
  uint64_t header_len = dwarf_read_offset (r, is_dwarf64);
  if (r->reported_underflow)
    return 0;
  if (header_len > r->left)
    {
      dwarf_advance (r, r->left + 1);
      return 0;
    }
  // The header gets a reader of its own that ends where the header does, while R jumps straight to
  // the program. Bad tables can't read into the opcodes, and extra bytes after the tables don't
  // shift the program's start.
  dwarf_reader hr = *r;
  hr.left = static_cast<size_t> (header_len);
  dwarf_advance (r, static_cast<size_t> (header_len));

  hdr->min_insn_len = dwarf_read_u8 (&hr);
  // The field exists only from version 4 on. The value 1 selects the plain address arithmetic in
  // run_line_program.
  hdr->max_ops_per_insn = hdr->version < 4 ? 1 : dwarf_read_u8 (&hr);
  dwarf_read_u8 (&hr);
  // The byte is signed: 0xfb means -5, which lets special opcodes move to earlier lines.
  hdr->line_base = static_cast<int8_t> (dwarf_read_u8 (&hr));
  hdr->line_range = dwarf_read_u8 (&hr);
  hdr->opcode_base = dwarf_read_u8 (&hr);
  if (hr.reported_underflow)
    return 0;
  // Zeros would leave the program's divisions undefined: no usable table.
  if (hdr->line_range == 0 || hdr->max_ops_per_insn == 0
      || hdr->opcode_base == 0)
    return 0;
  // Points into the section data. The entry for opcode N is at N - 1, so there are opcode_base - 1
  // of them, 12 for a base of 13. The zero check above keeps that count from going negative.
  hdr->opcode_lengths = hr.buf;
  if (!dwarf_advance (&hr, hdr->opcode_base - 1))
    return 0;

  if (hdr->version < 5)
    {
      if (!read_v2_paths (lr, &hr, hdr))
        return 0;
    }
  else if (!read_entry_table (lr, &hr, hdr, &hdr->dirs_count, &hdr->dirs)
           || !read_entry_table (lr, &hr, hdr, &hdr->filenames_count,
                                 &hdr->filenames))
    return 0;
  // Catches underflows in reads that were not checked where they happened, such as those of the
  // list terminators.
  return !hr.reported_underflow;
}

int
add_line_row (const line_reading &lr, uint64_t pc, const char *filename,
              int lineno, dwarf_range_vector *vec)
{
  // Program addresses are relative to the module's load address, while lookups compare run-time
  // addresses.
  uintptr_t address = static_cast<uintptr_t> (pc) + lr.module->base_address;
  if (vec->count > 0)
    {
      // A row equal to the last one adds nothing to a lookup. Names are compared by pointer, so
      // the same text from two table entries still makes a new row.
      dwarf_line_row *last = static_cast<dwarf_line_row *> (vec->vec.base)
                             + (vec->count - 1);
      if (last->pc == address && last->filename == filename
          && last->lineno == lineno)
        return 1;
    }
  dwarf_line_row *row = static_cast<dwarf_line_row *> (backtrace_vector_grow (
    lr.state, sizeof (dwarf_line_row), lr.error_callback, lr.data, &vec->vec));
  if (!row)
    return 0;
  row->pc = address;
  row->filename = filename;
  row->lineno = lineno;
  // Records the order of arrival, which line_row_order needs to break ties after sorting.
  row->idx = static_cast<int> (vec->count);
  vec->count++;
  return 1;
}

// 0 after a reported error or an underflow.
int
run_line_program (const line_reading &lr, dwarf_reader *r,
                  const dwarf_line_header *hdr, dwarf_range_vector *vec)
{
  const char *reset_filename = hdr->filenames_count > 1 ? hdr->filenames[1]
                                                        : "";
  uint64_t address = 0;
  unsigned op_index = 0;
  const char *filename = reset_filename;
  int lineno = 1;
  // With several operations per instruction, the address moves by whole instructions and op_index
  // keeps the rest. With min_insn_len 4, max_ops_per_insn 3 and op_index 2, an advance of 2 gives
  // ops 4: the address grows by 4 and op_index becomes 1.
  auto advance = [&] (uint64_t n) {
    if (hdr->max_ops_per_insn == 1)
      address += hdr->min_insn_len * n;
    else
      {
        uint64_t ops = op_index + n;
        address += hdr->min_insn_len * (ops / hdr->max_ops_per_insn);
        op_index = static_cast<unsigned> (ops % hdr->max_ops_per_insn);
      }
  };
  while (r->left > 0)
    {
      unsigned op = dwarf_read_u8 (r);
      // A special opcode moves address and line together and adds a row. With opcode_base 13,
      // line_base -5 and line_range 14, opcode 75 adjusts to 62: the advance is 62 / 14 = 4 and
      // the line changes by -5 + 6 = 1. This test comes before the standard opcodes, so with a
      // base of 10 the values 10 to 12 count as special.
      if (op >= hdr->opcode_base)
        {
          unsigned adjusted = op - hdr->opcode_base;
          advance (adjusted / hdr->line_range);
          lineno += hdr->line_base
                    + static_cast<int> (adjusted % hdr->line_range);
          add_line_row (lr, address, filename, lineno, vec);
        }
      else if (op == 0)
        {
          // The length covers the sub-opcode byte as well as its operands, hence the len - 1 when
          // an unknown one is skipped.
          uint64_t len = dwarf_read_uleb (r);
          if (len == 0)
            continue;
          unsigned sub = dwarf_read_u8 (r);
          switch (sub)
            {
            // The next sequence starts from the initial registers. No row is added for the end
            // address.
            case DW_LNE_end_sequence:
              address = 0;
              op_index = 0;
              filename = reset_filename;
              lineno = 1;
              break;
            case DW_LNE_set_address:
              address = dwarf_read_address (r, hdr->addrsize);
              break;
            case DW_LNE_define_file:
              {
                const char *name = read_string (r);
                uint64_t dir_index = dwarf_read_uleb (r);
                dwarf_read_uleb (r);
                dwarf_read_uleb (r);
                if (!name)
                  return 0;
                if (name[0] == '/')
                  filename = name;
                else if (dir_index >= hdr->dirs_count)
                  {
                    dwarf_reader_error (
                      r, "invalid directory index in line number program", 0);
                    return 0;
                  }
                else if (const char *joined
                         = join_path (lr, hdr->dirs[dir_index], name))
                  filename = joined;
                else
                  return 0;
                break;
              }
            case DW_LNE_set_discriminator:
              dwarf_read_uleb (r);
              break;
            default:
              // Checked in 64 bits before the cast, so a huge length ends in a reported underflow
              // rather than a truncated skip.
              if (len - 1 > r->left)
                {
                  dwarf_advance (r, r->left + 1);
                  return 0;
                }
              dwarf_advance (r, static_cast<size_t> (len - 1));
              break;
            }
        }
      else
        switch (op)
          {
          case DW_LNS_copy:
            add_line_row (lr, address, filename, lineno, vec);
            break;
          case DW_LNS_advance_pc:
            advance (dwarf_read_uleb (r));
            break;
          case DW_LNS_advance_line:
            lineno += static_cast<int> (dwarf_read_sleb (r));
            break;
          case DW_LNS_set_file:
            {
              uint64_t file = dwarf_read_uleb (r);
              // File 0 passes this check when the table has entries: it is the unit's own name
              // before version 5 and the first table entry in version 5.
              if (file >= hdr->filenames_count)
                {
                  dwarf_reader_error (
                    r, "invalid file number in line number program", 0);
                  return 0;
                }
              filename = hdr->filenames[file];
              break;
            }
          // Rows hold neither value, but the operand must be consumed or it would be taken for the
          // next opcode.
          case DW_LNS_set_column:
          case DW_LNS_set_isa:
            dwarf_read_uleb (r);
            break;
          case DW_LNS_negate_stmt:
          case DW_LNS_set_basic_block:
          case DW_LNS_set_prologue_end:
          case DW_LNS_set_epilogue_begin:
            break;
          // Advances as special opcode 255 would, but leaves the line alone and adds no row. With
          // opcode_base 13 and line_range 14 the advance is 242 / 14 = 17.
          case DW_LNS_const_add_pc:
            advance ((255 - hdr->opcode_base) / hdr->line_range);
            break;
          // The operand is a plain two-byte count of address units, so it is neither LEB128 nor
          // scaled by min_insn_len.
          case DW_LNS_fixed_advance_pc:
            address += dwarf_read_u16 (r);
            op_index = 0;
            break;
          default:
            // A standard opcode unknown here is skipped by its operand count from the header. OP
            // is below opcode_base at this point, so the index stays inside the table.
            for (unsigned i = hdr->opcode_lengths[op - 1]; i > 0; i--)
              dwarf_read_uleb (r);
            break;
          }
      if (r->reported_underflow)
        return 0;
    }
  // A zero-length extended opcode continues past the check inside the loop, so the flag is tested
  // once more.
  return !r->reported_underflow;
}

// Rows at one address keep the order in which the program gave them. bracket_search settles on the
// last of equal addresses, so the row added last is the one that answers.
int
line_row_order (const void *a, const void *b)
{
  const dwarf_line_row *x = static_cast<const dwarf_line_row *> (a);
  const dwarf_line_row *y = static_cast<const dwarf_line_row *> (b);
  if (x->pc != y->pc)
    return x->pc < y->pc ? -1 : 1;
  return x->idx < y->idx ? -1 : x->idx > y->idx ? 1 : 0;
}

} // namespace

// Frees the two arrays but not the names in them, which line rows and functions go on using. The
// counts give the sizes to free, so they must not change after allocation. Clearing the fields
// makes a second call do nothing.
void
dwarf_free_line_header (backtrace_context *state, dwarf_line_header *hdr,
                        backtrace_report_callback error_callback, void *data)
{
  if (hdr->dirs)
    backtrace_free (state, hdr->dirs, hdr->dirs_count * sizeof (const char *),
                    error_callback, data);
  if (hdr->filenames)
    backtrace_free (state, hdr->filenames,
                    hdr->filenames_count * sizeof (const char *),
                    error_callback, data);
  hdr->dirs = nullptr;
  hdr->filenames = nullptr;
  hdr->dirs_count = hdr->filenames_count = 0;
}

// On success the caller owns HDR and must free it, but only after reading the unit's functions,
// which look up call files in it. On failure HDR is empty and *ROWS keeps the dwarf_no_lines
// marker, by which the lookup knows to try another unit.
int
dwarf_read_line_table (backtrace_context *state, dwarf_module *module,
                       backtrace_report_callback error_callback, void *data,
                       dwarf_unit *u, dwarf_line_header *hdr,
                       dwarf_line_row **rows, size_t *rows_count)
{
  // Must come before anything can fail, since the cleanup frees whichever arrays are not null.
  memset (hdr, 0, sizeof *hdr);
  *rows = dwarf_no_lines ();
  *rows_count = 0;
  line_reading lr = { state, module, u, error_callback, data };
  dwarf_range_vector vec = {};
  auto fail = [&] () {
    if (vec.vec.base)
      backtrace_free (state, vec.vec.base, vec.vec.size + vec.vec.spare,
                      error_callback, data);
    dwarf_free_line_header (state, hdr, error_callback, data);
    return 0;
  };

  size_t section_size = module->sections.size[DEBUG_LINE];
  if (u->lineoff >= section_size)
    {
      error_callback (data, "unit line offset out of range", 0);
      return 0;
    }
  size_t at = static_cast<size_t> (u->lineoff);
  dwarf_reader r = dwarf_section_reader (
    ".debug_line", module->sections.data[DEBUG_LINE], at, section_size - at,
    module->is_bigendian, error_callback, data);
  int is_dwarf64 = 0;
  uint64_t len = dwarf_read_u32 (&r);
  // This value marks the 64-bit format: the real length follows in eight bytes, and offsets in the
  // header are read at that width too.
  if (len == 0xffffffff)
    {
      len = dwarf_read_u64 (&r);
      is_dwarf64 = 1;
    }
  // A table longer than its section is not usable.
  if (r.reported_underflow || len > r.left)
    return fail ();
  // Ends the reader with this unit's table, so the program loop stops there and doesn't run into
  // the next one.
  r.left = static_cast<size_t> (len);

  if (!read_line_header (lr, &r, is_dwarf64, hdr))
    return fail ();
  // A program that gives no rows counts as a failure too, so a successful read has at least one
  // row.
  if (!run_line_program (lr, &r, hdr, &vec) || vec.count == 0)
    return fail ();

  // An end row with the highest address lets bracket_search look at the entry after the last real
  // row. It is left out of vec.count, so the sort doesn't touch it and callers don't count it.
  dwarf_line_row *end = static_cast<dwarf_line_row *> (backtrace_vector_grow (
    state, sizeof (dwarf_line_row), error_callback, data, &vec.vec));
  if (!end)
    return fail ();
  end->pc = ~static_cast<uintptr_t> (0);
  end->filename = nullptr;
  end->lineno = 0;
  end->idx = -1;
  backtrace_vector_release (state, &vec.vec, error_callback, data);
  dwarf_line_row *lines = static_cast<dwarf_line_row *> (vec.vec.base);
  backtrace_qsort (lines, vec.count, sizeof *lines, line_row_order);
  *rows = lines;
  *rows_count = vec.count;
  return 1;
}
