// The DWARF lookup of one program counter: the module and unit that cover
// it, the unit's line rows and function tree read on first use, and the
// frame reported once per inlined level, innermost first.

#include "backtrace/internal.h"

namespace {

enum
{
  DW_TAG_entry_point = 0x03,
  DW_TAG_compile_unit = 0x11,
  DW_TAG_inlined_subroutine = 0x1d,
  DW_TAG_subprogram = 0x2e,
  DW_TAG_skeleton_unit = 0x4a
};

enum
{
  DW_AT_name = 0x03,
  DW_AT_low_pc = 0x11,
  DW_AT_abstract_origin = 0x31,
  DW_AT_specification = 0x47,
  DW_AT_call_file = 0x58,
  DW_AT_call_line = 0x59,
  DW_AT_linkage_name = 0x6e,
  DW_AT_MIPS_linkage_name = 0x2007
};

const int DW_FORM_ref_sig8 = 0x20;
// Chains of DW_AT_specification are followed this far.
const int max_reference_depth = 16;
const uintptr_t all_ones = ~static_cast<uintptr_t> (0);

// The index of the entry of a sorted array (followed by an end entry)
// with KEY at most PC and the next entry's KEY above it; COUNT when none.
template <typename T>
size_t
bracket_search (const T *a, size_t count, uintptr_t pc, uintptr_t T::*key)
{
  size_t lo = 0, hi = count;
  while (lo < hi)
    {
      size_t mid = lo + (hi - lo) / 2;
      if (pc < a[mid].*key)
        hi = mid;
      else if (pc >= a[mid + 1].*key)
        lo = mid + 1;
      else
        return mid;
    }
  return count;
}

// Whether A is a better answer than B for an address both hold: the
// narrower, and of two as wide the later in the array.
template <typename Range>
bool
preferred (const Range *a, const Range *b)
{
  uintptr_t wa = a->high - a->low, wb = b->high - b->low;
  return wa != wb ? wa < wb : a > b;
}

// The first of the indices [LO, HI) of a sorted range array whose range
// starts at KEY or above; HI when none does.
template <typename Range>
size_t
start_bound (const Range *ranges, size_t lo, size_t hi, uintptr_t key)
{
  while (lo < hi)
    {
      size_t mid = lo + (hi - lo) / 2;
      if (ranges[mid].low < key)
        lo = mid + 1;
      else
        hi = mid;
    }
  return lo;
}

// The end of the ranges at the head of [LO, HI), a group with one start
// and so with highs descending, that hold PC and are worse answers than
// AFTER when it is not null.
template <typename Range>
size_t
holders_end (const Range *ranges, size_t lo, size_t hi, uintptr_t pc,
             const Range *after)
{
  while (lo < hi)
    {
      size_t mid = lo + (hi - lo) / 2;
      if (ranges[mid].high > pc && (!after || preferred (after, &ranges[mid])))
        lo = mid + 1;
      else
        hi = mid;
    }
  return lo;
}

// The best range of a sorted range array (with its end marker) that
// holds PC and, when AFTER is not null, is a worse answer than AFTER;
// null when there is none.  Ranges that start earlier are examined too,
// one group of equal starts at a time, back to where no range reaches
// past PC or none could be narrower than the best found.
template <typename Range>
Range *
holder_after (Range *ranges, size_t count, uintptr_t pc, const Range *after)
{
  size_t end = start_bound (ranges, 0, count, pc + 1);
  Range *best = nullptr;
  while (end > 0 && ranges[end - 1].reach > pc)
    {
      uintptr_t low = ranges[end - 1].low;
      // A range from here back holds PC over more than PC - LOW bytes.
      if (best && pc - low >= best->high - best->low - 1)
        break;
      backtrace_count_range_step ();
      size_t group = end - 1;
      if (group > 0 && ranges[group - 1].low == low)
        group = start_bound (ranges, 0, group, low);
      // Each range of a group that holds PC is a better answer than those
      // before it.
      size_t holding = holders_end (ranges, group, end, pc, after);
      if (holding > group && (!best || preferred (&ranges[holding - 1], best)))
        best = &ranges[holding - 1];
      end = group;
    }
  return best;
}

// The best range that holds PC.
template <typename Range>
Range *
search_ranges (Range *ranges, size_t count, uintptr_t pc)
{
  return holder_after (ranges, count, pc, static_cast<const Range *> (nullptr));
}

int
function_range_order (const void *a, const void *b)
{
  const dwarf_function_range *x = static_cast<const dwarf_function_range *> (a);
  const dwarf_function_range *y = static_cast<const dwarf_function_range *> (b);
  if (x->low != y->low)
    return x->low < y->low ? -1 : 1;
  if (x->high != y->high)
    return x->high > y->high ? -1 : 1;
  return strcmp (x->function->name, y->function->name);
}

// Closes a collected range vector: end marker, spare space back, sorted.
dwarf_function_range *
finish_function_ranges (backtrace_context *state, dwarf_range_vector *vec,
                        bool detach, backtrace_report_callback error_callback,
                        void *data)
{
  dwarf_function_range *end = static_cast<dwarf_function_range *> (
    backtrace_vector_grow (state, sizeof *end, error_callback, data,
                           &vec->vec));
  if (!end)
    return nullptr;
  end->low = end->high = end->reach = all_ones;
  end->function = nullptr;
  dwarf_function_range *ranges;
  if (detach)
    ranges = static_cast<dwarf_function_range *> (
      backtrace_vector_finish (state, &vec->vec, error_callback, data));
  else
    {
      backtrace_vector_release (state, &vec->vec, error_callback, data);
      ranges = static_cast<dwarf_function_range *> (vec->vec.base);
    }
  backtrace_qsort (ranges, vec->count, sizeof *ranges, function_range_order);
  dwarf_set_reach (ranges, vec->count);
  return ranges;
}

struct function_reading
{
  backtrace_context *state;
  dwarf_module *module;
  dwarf_unit *u;
  // Null for a unit without a line table.
  const dwarf_line_header *lhdr;
  backtrace_report_callback error_callback;
  void *data;
  // The bytes of range lists this read may still use: the module's, or
  // in threaded mode a racing read's own.
  size_t *list_bytes_left;
  // Whether a list was refused for want of bytes left, reported once.
  bool *lists_refused;
};

const char *referenced_name (const dwarf_module *module, dwarf_unit *u,
                             uint64_t offset,
                             backtrace_report_callback error_callback,
                             void *data, int depth);

// The name of the entry a reference value points at, or null.
const char *
referenced_name_of_value (const dwarf_module *module, dwarf_unit *u,
                          const dwarf_value &val,
                          backtrace_report_callback error_callback, void *data,
                          int depth)
{
  switch (val.kind)
    {
    case DV_INFO_REF:
      {
        if (val.number > SIZE_MAX)
          return nullptr;
        size_t offset = static_cast<size_t> (val.number);
        dwarf_unit *target = dwarf_unit_by_offset (module->units,
                                                   module->units_count, offset);
        if (!target)
          return nullptr;
        return referenced_name (module, target, offset - target->low_offset,
                                error_callback, data, depth);
      }
    case DV_UNSIGNED:
    case DV_UNIT_REF:
      return referenced_name (module, u, val.number, error_callback, data,
                              depth);
    case DV_ALT_INFO_REF:
      {
        const dwarf_module *alt = module->altlink;
        if (!alt || val.number > SIZE_MAX)
          return nullptr;
        size_t offset = static_cast<size_t> (val.number);
        dwarf_unit *target = dwarf_unit_by_offset (alt->units,
                                                   alt->units_count, offset);
        if (!target)
          return nullptr;
        return referenced_name (alt, target, offset - target->low_offset,
                                error_callback, data, depth);
      }
    default:
      return nullptr;
    }
}

const char *
referenced_name (const dwarf_module *module, dwarf_unit *u, uint64_t offset,
                 backtrace_report_callback error_callback, void *data,
                 int depth)
{
  if (offset < u->unit_data_offset
      || offset - u->unit_data_offset >= u->unit_data_len)
    {
      error_callback (data, "abstract origin or specification out of range",
                      0);
      return nullptr;
    }
  size_t at = static_cast<size_t> (offset - u->unit_data_offset);
  dwarf_reader r = dwarf_section_reader (".debug_info", u->unit_data, at,
                                         u->unit_data_len - at,
                                         module->is_bigendian, error_callback,
                                         data);
  // The reader's offsets are counted from the section's start.
  r.start = module->sections.data[DEBUG_INFO];
  uint64_t code = dwarf_read_uleb (&r);
  if (code == 0)
    {
      dwarf_reader_error (&r, "invalid abstract origin or specification", 0);
      return nullptr;
    }
  const dwarf_abbrev *abbrev = dwarf_find_abbrev (&u->abbrevs, code,
                                                  error_callback, data);
  if (!abbrev)
    return nullptr;
  const char *name = nullptr;
  for (size_t i = 0; i < abbrev->num_attrs; i++)
    {
      const dwarf_abbrev_attr &attr = abbrev->attrs[i];
      dwarf_value val;
      if (!dwarf_read_form (attr.form, attr.implicit_const, &r, u->is_dwarf64,
                            u->version, u->addrsize, &module->sections,
                            module->altlink, &val))
        return nullptr;
      switch (attr.name)
        {
        case DW_AT_linkage_name:
        case DW_AT_MIPS_linkage_name:
          {
            const char *s = nullptr;
            if (!dwarf_resolve_string (&module->sections, u->is_dwarf64,
                                       module->is_bigendian,
                                       u->str_offsets_base, &val,
                                       error_callback, data, &s))
              return nullptr;
            if (s)
              return s;
            break;
          }
        case DW_AT_name:
          if (!name
              && !dwarf_resolve_string (&module->sections, u->is_dwarf64,
                                        module->is_bigendian,
                                        u->str_offsets_base, &val,
                                        error_callback, data, &name))
            return nullptr;
          break;
        case DW_AT_specification:
          if (attr.form != DW_FORM_ref_sig8
              && depth < max_reference_depth)
            {
              const char *s = referenced_name_of_value (
                module, u, val, error_callback, data, depth + 1);
              if (s)
                name = s;
            }
          break;
        default:
          break;
        }
    }
  return name;
}

void
free_function (const function_reading &fr, dwarf_function *f)
{
  backtrace_free (fr.state, f, sizeof *f, fr.error_callback, fr.data);
}

// One level of entries into the two vectors.
int
read_function_entries (const function_reading &fr, dwarf_reader *r,
                       uintptr_t base, dwarf_range_vector *fvec,
                       dwarf_range_vector *ivec, int depth)
{
  dwarf_unit *u = fr.u;
  const dwarf_module *module = fr.module;
  while (r->left > 0)
    {
      const dwarf_abbrev *abbrev;
      int next = dwarf_next_entry (r, &u->abbrevs, depth, &abbrev);
      if (next <= 0)
        return next == 0;
      bool is_function = abbrev->tag == DW_TAG_subprogram
                         || abbrev->tag == DW_TAG_entry_point
                         || abbrev->tag == DW_TAG_inlined_subroutine;
      bool is_unit = abbrev->tag == DW_TAG_compile_unit
                     || abbrev->tag == DW_TAG_skeleton_unit;
      dwarf_range_vector *vec = abbrev->tag == DW_TAG_inlined_subroutine
                                  ? ivec
                                  : fvec;
      dwarf_function *function = nullptr;
      if (is_function)
        {
          function = static_cast<dwarf_function *> (backtrace_alloc (
            fr.state, sizeof *function, fr.error_callback, fr.data));
          if (!function)
            return 0;
          memset (function, 0, sizeof *function);
        }
      dwarf_pc_range pcrange = {};
      bool have_linkage_name = false;
      for (size_t i = 0; i < abbrev->num_attrs; i++)
        {
          const dwarf_abbrev_attr &attr = abbrev->attrs[i];
          dwarf_value val;
          if (!dwarf_read_form (attr.form, attr.implicit_const, r,
                                u->is_dwarf64, u->version, u->addrsize,
                                &module->sections, module->altlink, &val))
            {
              if (function)
                free_function (fr, function);
              return 0;
            }
          if (is_unit && attr.name == DW_AT_low_pc)
            {
              if (val.kind == DV_ADDRESS)
                base = static_cast<uintptr_t> (val.number);
              else if (val.kind == DV_ADDRESS_INDEX
                       && !dwarf_resolve_address_index (
                         &module->sections, u->addr_base, u->addrsize,
                         module->is_bigendian, val.number, fr.error_callback,
                         fr.data, &base))
                return 0;
            }
          if (!function)
            continue;
          switch (attr.name)
            {
            case DW_AT_call_file:
              // Without a line table the file of a call is not known.
              if (val.kind == DV_UNSIGNED && fr.lhdr)
                {
                  if (val.number >= fr.lhdr->filenames_count)
                    {
                      dwarf_reader_error (
                        r, "invalid file number in DW_AT_call_file attribute",
                        0);
                      free_function (fr, function);
                      return 0;
                    }
                  function->caller_filename = fr.lhdr->filenames[val.number];
                }
              break;
            case DW_AT_call_line:
              if (val.kind == DV_UNSIGNED)
                function->caller_lineno = static_cast<int> (val.number);
              break;
            case DW_AT_linkage_name:
            case DW_AT_MIPS_linkage_name:
              {
                const char *s = nullptr;
                if (!dwarf_resolve_string (&module->sections, u->is_dwarf64,
                                           module->is_bigendian,
                                           u->str_offsets_base, &val,
                                           fr.error_callback, fr.data, &s))
                  {
                    free_function (fr, function);
                    return 0;
                  }
                if (s)
                  {
                    function->name = s;
                    have_linkage_name = true;
                  }
                break;
              }
            case DW_AT_abstract_origin:
            case DW_AT_specification:
              if (!have_linkage_name && attr.form != DW_FORM_ref_sig8)
                {
                  const char *s = referenced_name_of_value (
                    module, u, val, fr.error_callback, fr.data, 0);
                  if (s)
                    function->name = s;
                }
              break;
            case DW_AT_name:
              if (!function->name
                  && !dwarf_resolve_string (&module->sections, u->is_dwarf64,
                                            module->is_bigendian,
                                            u->str_offsets_base, &val,
                                            fr.error_callback, fr.data,
                                            &function->name))
                {
                  free_function (fr, function);
                  return 0;
                }
              break;
            default:
              break;
            }
          dwarf_note_pc_attribute (attr.name, val, &pcrange);
        }

      if (function && !function->name)
        {
          // Unnamed: not a function for the lookup.
          free_function (fr, function);
          function = nullptr;
        }
      if (function)
        {
          int added = 0;
          if (pcrange.have_ranges
              || (pcrange.have_lowpc && pcrange.have_highpc))
            {
              size_t count = vec->count, size = vec->vec.size;
              added = dwarf_add_ranges (
                fr.state, &module->sections, module->base_address,
                module->is_bigendian, u, base, &pcrange,
                dwarf_add_function_range, function, fr.error_callback,
                fr.data, vec, fr.list_bytes_left);
              if (added == 0)
                return 0;
              if (added < 0)
                {
                  // The function keeps none of a list that did not fit;
                  // what was read before it answers.
                  vec->vec.spare += vec->vec.size - size;
                  vec->vec.size = size;
                  vec->count = count;
                  if (!*fr.lists_refused)
                    fr.error_callback (fr.data, "range lists overlap", 0);
                  *fr.lists_refused = true;
                }
            }
          if (added <= 0)
            {
              free_function (fr, function);
              function = nullptr;
            }
        }

      if (abbrev->has_children)
        {
          if (!function)
            {
              // Calls inlined inside a lexical block belong to the
              // enclosing function.
              if (!read_function_entries (fr, r, base, fvec, ivec, depth + 1))
                return 0;
            }
          else
            {
              dwarf_range_vector fresh = {};
              if (!read_function_entries (fr, r, base, fvec, &fresh,
                                          depth + 1))
                return 0;
              if (fresh.count > 0)
                {
                  dwarf_function_range *ranges = finish_function_ranges (
                    fr.state, &fresh, false, fr.error_callback, fr.data);
                  if (!ranges)
                    return 0;
                  function->function_addrs = ranges;
                  function->function_addrs_count = fresh.count;
                }
            }
        }
    }
  return 1;
}

// The count of range-list bytes that a read of U's functions takes from.
// In threaded mode the first read claims the unit and takes from the
// module's count as it goes, as a single-threaded read does; every other
// read of it, racing or later, reads within what the module had left at
// the claim, counted down in *SNAPSHOT, its own: the unit is charged once
// however many threads read it, and the module's count never runs below
// what its claims took.
size_t *
function_list_count (backtrace_context *state, dwarf_module *module,
                     dwarf_unit *u, size_t *snapshot)
{
  size_t *shared = &module->function_list_bytes_left;
  if (!state->threaded)
    return shared;
  size_t claim = __atomic_load_n (&u->function_list_claim, __ATOMIC_ACQUIRE);
  if (claim == 0)
    {
      size_t left = __atomic_load_n (shared, __ATOMIC_ACQUIRE);
      if (__atomic_compare_exchange_n (&u->function_list_claim, &claim,
                                       left + 1, false, __ATOMIC_ACQ_REL,
                                       __ATOMIC_ACQUIRE))
        return shared;
    }
  *snapshot = claim - 1;
  return snapshot;
}

// Reads the functions of U into its function ranges; a failure leaves it
// without any.
void
read_unit_functions (backtrace_context *state, dwarf_module *module,
                     dwarf_unit *u, const dwarf_line_header *lhdr,
                     backtrace_report_callback error_callback, void *data,
                     dwarf_function_range **ranges_out, size_t *count_out)
{
  *ranges_out = nullptr;
  *count_out = 0;
  size_t snapshot;
  bool lists_refused = false;
  function_reading fr = { state, module, u, lhdr, error_callback, data,
                          function_list_count (state, module, u, &snapshot),
                          &lists_refused };
  dwarf_range_vector fresh = {};
  dwarf_range_vector *vec = state->threaded ? &fresh : &module->fvec;
  dwarf_reader r = dwarf_section_reader (".debug_info", u->unit_data, 0,
                                         u->unit_data_len,
                                         module->is_bigendian, error_callback,
                                         data);
  r.start = module->sections.data[DEBUG_INFO];
  bool read = true;
  while (read && r.left > 0)
    read = read_function_entries (fr, &r, 0, vec, vec, 0);
  if (!read)
    {
      // What was collected for this unit is dropped; its functions and
      // inner arrays stay in the pool unused.
      vec->vec.spare += vec->vec.size;
      vec->vec.size = 0;
      vec->count = 0;
      return;
    }
  if (vec->count == 0)
    return;
  size_t count = vec->count;
  dwarf_function_range *ranges = finish_function_ranges (
    state, vec, !state->threaded, error_callback, data);
  vec->count = 0;
  if (!ranges)
    return;
  *ranges_out = ranges;
  *count_out = count;
}

// Reports the inlined calls of an address, innermost first, and leaves
// in *FILE and *LINE the place of the outermost call.
int
report_inlined (uintptr_t pc, dwarf_function_range *ranges, size_t count,
                backtrace_frame_callback callback, void *data,
                const char **file, int *line)
{
  if (count == 0 || pc == all_ones)
    return 0;
  dwarf_function_range *p = search_ranges (ranges, count, pc);
  if (!p)
    return 0;
  dwarf_function *inlined = p->function;
  int ret = report_inlined (pc, inlined->function_addrs,
                            inlined->function_addrs_count, callback, data,
                            file, line);
  if (ret)
    return ret;
  ret = callback (data, pc, *file, *line, inlined->name);
  if (ret)
    return ret;
  *file = inlined->caller_filename;
  *line = inlined->caller_lineno;
  return 0;
}

// The unit's file name made absolute by its compilation directory.
const char *
absolute_unit_filename (backtrace_context *state, dwarf_unit *u,
                        backtrace_report_callback error_callback, void *data)
{
  // Threads that race here each make a copy, and either serves.
  const char *known = backtrace_load_acquire (state, &u->abs_filename);
  if (known)
    return known;
  const char *name = u->filename;
  if (name && name[0] != '/' && u->comp_dir)
    {
      size_t dir_len = strlen (u->comp_dir), name_len = strlen (name);
      char *s = static_cast<char *> (backtrace_alloc (
        state, dir_len + name_len + 2, error_callback, data));
      if (!s)
        return nullptr;
      memcpy (s, u->comp_dir, dir_len);
      s[dir_len] = '/';
      memcpy (s + dir_len + 1, name, name_len + 1);
      name = s;
    }
  name = name ? name : "";
  backtrace_store_release (state, &u->abs_filename, name);
  return name;
}

// The rows of a unit without a line table: none but the end row.
dwarf_line_row no_rows = { all_ones, nullptr, 0, -1 };

// Held in a unit's rows pointer, threaded mode, while one read's result
// is being stored there.
dwarf_line_row rows_being_stored = { all_ones, nullptr, 0, -1 };

// What a read of a unit gave: its rows, or the marker of a unit without
// a usable line table, and its function ranges.
struct unit_contents
{
  dwarf_line_row *lines;
  size_t lines_count;
  dwarf_function_range *functions;
  size_t functions_count;
};

// What U holds once read: true with *GOT filled, false while it is not.
bool
stored_contents (backtrace_context *state, dwarf_unit *u, unit_contents *got)
{
  dwarf_line_row *lines = backtrace_load_acquire (state, &u->lines);
  if (!lines || lines == &rows_being_stored)
    return false;
  *got = { lines, u->lines_count, u->function_addrs, u->function_addrs_count };
  return true;
}

// Stores a read's result in U, the rows pointer last; whether it was
// stored.  In threaded mode only the first read to get there stores its
// result: each field is written once, so no thread can pair one read's
// functions with another's count.
bool
store_contents (backtrace_context *state, dwarf_unit *u,
                const unit_contents &got)
{
  if (state->threaded)
    {
      dwarf_line_row *expected = nullptr;
      if (!__atomic_compare_exchange_n (&u->lines, &expected,
                                        &rows_being_stored, false,
                                        __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return false;
    }
  backtrace_store_release (state, &u->lines_count, got.lines_count);
  backtrace_store_release (state, &u->function_addrs, got.functions);
  backtrace_store_release (state, &u->function_addrs_count,
                           got.functions_count);
  backtrace_store_release (state, &u->lines, got.lines);
  return true;
}

// The line table and the functions of U, their memory from STATE's pool.
unit_contents
read_contents (backtrace_context *state, dwarf_module *module, dwarf_unit *u,
               backtrace_report_callback error_callback, void *data)
{
  unit_contents got = { &no_rows, 0, nullptr, 0 };
  if (!u->have_lineoff)
    read_unit_functions (state, module, u, nullptr, error_callback, data,
                         &got.functions, &got.functions_count);
  else
    {
      dwarf_line_header lhdr;
      if (dwarf_read_line_table (state, module, error_callback, data, u, &lhdr,
                                 &got.lines, &got.lines_count))
        {
          read_unit_functions (state, module, u, &lhdr, error_callback, data,
                               &got.functions, &got.functions_count);
          dwarf_free_line_header (state, &lhdr, error_callback, data);
        }
    }
  return got;
}

// How often a read that lost the store looks for the result stored
// before it: the winner is a few stores from done, unless it is the
// thread a signal handler interrupted.
const int stored_result_tries = 1024;

// Reads U on first use and stores what it read.
unit_contents
read_unit (backtrace_context *state, dwarf_module *module, dwarf_unit *u,
           backtrace_report_callback error_callback, void *data)
{
  if (!state->threaded)
    {
      unit_contents got = read_contents (state, module, u, error_callback,
                                         data);
      store_contents (state, u, got);
      return got;
    }
  // Each read has a pool of its own, so that threads reading at once
  // neither wait for nor miss the shared lock, and a read whose result is
  // not stored gives its memory back.
  backtrace_context pool;
  backtrace_read_pool_open (state, &pool);
  unit_contents got = read_contents (&pool, module, u, error_callback, data);
  if (!store_contents (state, u, got))
    for (int i = 0; i < stored_result_tries; i++)
      {
        // The lookup answers from the stored result, whose names live as
        // long as the state, as every answer's do.
        unit_contents stored;
        if (stored_contents (state, u, &stored))
          {
            backtrace_read_pool_drop (state, &pool, error_callback, data);
            return stored;
          }
        backtrace_spin_pause ();
      }
  backtrace_read_pool_keep (state, &pool, error_callback, data);
  return got;
}

int
lookup_in_module (backtrace_context *state, dwarf_module *module,
                  uintptr_t pc, backtrace_frame_callback callback,
                  backtrace_report_callback error_callback, void *data,
                  int *found)
{
  *found = 1;
  if (module->addrs_count == 0 || pc == all_ones)
    {
      *found = 0;
      return 0;
    }
  dwarf_unit_range *entry = search_ranges (module->addrs, module->addrs_count,
                                           pc);
  if (!entry)
    {
      *found = 0;
      return 0;
    }
  dwarf_unit *u;
  unit_contents got;
  // The next worse unit range that holds the address.
  auto next_holder = [&] () {
    return holder_after (module->addrs, module->addrs_count, pc,
                         static_cast<const dwarf_unit_range *> (entry));
  };
  for (;;)
    {
      // A unit without a usable line table gives way to another that
      // holds the address; marked is left true only for the last holder.
      bool marked;
      while ((marked = backtrace_load_acquire (state, &entry->u->lines)
                       == dwarf_no_lines ()))
        {
          dwarf_unit_range *next = next_holder ();
          if (!next)
            break;
          entry = next;
          backtrace_count_unit_step ();
        }
      u = entry->u;
#ifdef BACKTRACE_FAULT_INJECTION
      if (backtrace_unit_chosen_hook)
        backtrace_unit_chosen_hook (state, pc);
#endif
      if (!stored_contents (state, u, &got))
        got = read_unit (state, module, u, error_callback, data);
      if (got.lines != dwarf_no_lines ())
        break;
      // Marked after the walk passed it, by this lookup's read or in
      // threaded mode by another thread's: another unit may cover the
      // address, and the walk goes on from here, past the units it has
      // passed already.
      dwarf_unit_range *next = marked ? nullptr : next_holder ();
      if (!next)
        return callback (data, pc, nullptr, 0, nullptr);
      entry = next;
      backtrace_count_unit_step ();
    }

  const char *file = nullptr;
  int line = 0;
  size_t row = bracket_search (got.lines, got.lines_count, pc,
                               &dwarf_line_row::pc);
  if (row < got.lines_count)
    {
      file = got.lines[row].filename;
      line = got.lines[row].lineno;
    }
  else if (u->have_lineoff)
    {
      const char *name = absolute_unit_filename (state, u, error_callback,
                                                 data);
      if (!name)
        {
          *found = 0;
          return 0;
        }
      return callback (data, pc, name, 0, nullptr);
    }
  dwarf_function_range *p
    = got.functions_count == 0
        ? nullptr
        : search_ranges (got.functions, got.functions_count, pc);
  if (!p)
    {
      // What the functions of a unit without a line table leave out is
      // named from the symbol tables.
      int result;
      if (!u->have_lineoff
          && elf_frame_from_symbols (state, pc, callback, error_callback, data,
                                     &result))
        return result;
      return callback (data, pc, file, line, nullptr);
    }
  dwarf_function *function = p->function;
  int ret = report_inlined (pc, function->function_addrs,
                            function->function_addrs_count, callback, data,
                            &file, &line);
  if (ret)
    return ret;
  return callback (data, pc, file, line, function->name);
}

} // namespace

#ifdef BACKTRACE_FAULT_INJECTION
void (*backtrace_unit_chosen_hook) (backtrace_context *, uintptr_t);
size_t backtrace_unit_steps;
size_t backtrace_range_steps;
size_t backtrace_range_list_bytes;
#endif

int
dwarf_fileline_lookup (backtrace_context *state, uintptr_t pc,
                       backtrace_frame_callback callback,
                       backtrace_report_callback error_callback, void *data)
{
  dwarf_module *module = backtrace_load_acquire (
    state, reinterpret_cast<dwarf_module **> (&state->fileline_data));
  for (; module; module = backtrace_load_acquire (state, &module->next))
    {
      int found;
      int ret = lookup_in_module (state, module, pc, callback, error_callback,
                                  data, &found);
      if (ret || found)
        return ret;
    }
  // An address no module covers, as in an object without DWARF data of
  // its own, is named from the symbol tables.
  int result;
  if (elf_frame_from_symbols (state, pc, callback, error_callback, data,
                              &result))
    return result;
  return callback (data, pc, nullptr, 0, nullptr);
}
