// What the backtrace library's readers share: the state record, the page
// pool, the CRC-32 and the decoders of compressed debug data.  Nothing
// outside src/backtrace/ includes this header.

#ifndef ZAF_BACKTRACE_INTERNAL_H
#define ZAF_BACKTRACE_INTERNAL_H

#include "backtrace/backtrace.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/types.h>

typedef int (*backtrace_fileline_fn) (backtrace_context *state, uintptr_t pc,
                                      backtrace_frame_callback callback,
                                      backtrace_report_callback error_callback,
                                      void *data);
typedef void (*backtrace_symbol_fn) (backtrace_context *state, uintptr_t addr,
                                     backtrace_symbol_callback callback,
                                     backtrace_report_callback error_callback,
                                     void *data);

// Written into the first bytes of every block on the pool's free list.
struct backtrace_free_block
{
  backtrace_free_block *next;
  size_t size;
};

// One mapping of a read's own pool.
struct backtrace_pool_mapping
{
  void *addr;
  size_t length;
};

struct backtrace_context
{
  // Stored, not copied: the caller's string outlives the state.
  const char *filename;
  int threaded;
  backtrace_fileline_fn fileline_fn;
  void *fileline_data;
  backtrace_symbol_fn symbol_fn;
  void *symbol_data;
  int setup_failed;
  // The pool: 1 while a thread holds the free list (threaded mode only).
  int allocator_lock;
  backtrace_free_block *free_list;
  // Set in a state that is the pool of one thread's read (see
  // backtrace_read_pool_open): it takes no lock, and it lists its
  // mappings, in a mapping of their own, so that a read whose result is
  // not kept gives its memory back whole.
  int own_pool;
  backtrace_pool_mapping *mappings;
  size_t mappings_count;
  size_t mappings_capacity;
  // The block such a pool took from the shared free list when it began,
  // given back whole when the read is dropped.
  void *borrowed;
  size_t borrowed_size;
};

// ---- The page pool --------------------------------------------------------

// SIZE bytes at an 8-byte boundary, or null after reporting "mmap" with
// errno through ERROR_CALLBACK (when it is not null).
void *backtrace_alloc (backtrace_context *state, size_t size,
                       backtrace_report_callback error_callback, void *data);
// Gives back a block, or a run of bytes inside one; SIZE is at most what
// the caller received.
void backtrace_free (backtrace_context *state, void *addr, size_t size,
                     backtrace_report_callback error_callback, void *data);

// A pool for the read of one thread in threaded mode: POOL becomes a
// state of its own, threaded as STATE is, whose allocations take no lock;
// they come from the largest block of STATE's free list, taken when it
// begins, and from mappings of its own.  What the read made is then kept
// (its spare blocks go to STATE's pool) or dropped (the block goes back
// to STATE's pool and every mapping to the system), once.
void backtrace_read_pool_open (backtrace_context *state,
                               backtrace_context *pool);
void backtrace_read_pool_keep (backtrace_context *state,
                               backtrace_context *pool,
                               backtrace_report_callback error_callback,
                               void *data);
void backtrace_read_pool_drop (backtrace_context *state,
                               backtrace_context *pool,
                               backtrace_report_callback error_callback,
                               void *data);

// A short wait inside a bounded spin on a word that another thread
// changes.
inline void
backtrace_spin_pause ()
{
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause ();
#endif
}

#ifdef BACKTRACE_FAULT_INJECTION
// Test builds only: when above 0, counted down by every pool mapping and
// file view; the request that brings it to 0 fails as if the system had
// refused it (ENOMEM).
extern int backtrace_fail_countdown;
inline bool
backtrace_injected_failure ()
{
  return backtrace_fail_countdown > 0 && --backtrace_fail_countdown == 0;
}
// Test builds only: when set, called by a lookup once it has chosen the
// unit to answer from and before it looks at what the unit holds, where
// another thread may mark the unit.
extern void (*backtrace_unit_chosen_hook) (backtrace_context *state,
                                           uintptr_t pc);
// Test builds only: the unit ranges the lookups have stepped to, so that
// tests can bound a lookup's work.  These counts are shared by the
// threads of a threaded state.
extern size_t backtrace_unit_steps;
inline void
backtrace_count_unit_step ()
{
  __atomic_fetch_add (&backtrace_unit_steps, 1, __ATOMIC_RELAXED);
}
// Test builds only: the groups of ranges with one start that the range
// searches have examined.
extern size_t backtrace_range_steps;
inline void
backtrace_count_range_step ()
{
  __atomic_fetch_add (&backtrace_range_steps, 1, __ATOMIC_RELAXED);
}
// Test builds only: the bytes of range lists read, for units and functions.
extern size_t backtrace_range_list_bytes;
inline void
backtrace_count_range_list_bytes (size_t count)
{
  __atomic_fetch_add (&backtrace_range_list_bytes, count, __ATOMIC_RELAXED);
}
#else
inline bool
backtrace_injected_failure ()
{
  return false;
}
inline void
backtrace_count_unit_step ()
{
}
inline void
backtrace_count_range_step ()
{
}
inline void
backtrace_count_range_list_bytes (size_t)
{
}
#endif

// When set, told of every mapping the pool and the file views make
// (MAPPED 1) and give back (MAPPED 0); the fuzz targets use it to return
// the pages between inputs.
extern void (*backtrace_pool_mapping_hook) (void *addr, size_t length,
                                            int mapped);

// A table of unknown length built on the pool: SIZE bytes in use from
// BASE, SPARE more allocated after them.
struct backtrace_byte_vector
{
  void *base;
  size_t size;
  size_t spare;
};

// SIZE fresh bytes after the used ones, or null with the vector
// unchanged.
void *backtrace_vector_grow (backtrace_context *state, size_t size,
                             backtrace_report_callback error_callback,
                             void *data, backtrace_byte_vector *vec);
// Hands the used bytes to the caller; the vector goes on empty after them.
void *backtrace_vector_finish (backtrace_context *state,
                               backtrace_byte_vector *vec,
                               backtrace_report_callback error_callback,
                               void *data);
// Gives the spare bytes back to the pool; 1 always.
int backtrace_vector_release (backtrace_context *state,
                              backtrace_byte_vector *vec,
                              backtrace_report_callback error_callback,
                              void *data);

// ---- Files -----------------------------------------------------------------

// A read-only mapping of a range of a file: DATA is the first byte asked
// for, BASE and LENGTH the whole pages mapped.
struct backtrace_file_view
{
  const void *data;
  void *base;
  size_t length;
};

int backtrace_get_view (backtrace_context *state, int descriptor,
                        off_t offset, uint64_t size,
                        backtrace_report_callback error_callback, void *data,
                        backtrace_file_view *view);
void backtrace_release_view (backtrace_context *state,
                             backtrace_file_view *view,
                             backtrace_report_callback error_callback,
                             void *data);

// Opens FILENAME read-only and close-on-exec; -1 on failure, reported
// unless DOES_NOT_EXIST is given and the file is missing or inaccessible
// (then *DOES_NOT_EXIST is 1).
int backtrace_open (const char *filename,
                    backtrace_report_callback error_callback, void *data,
                    int *does_not_exist);
// 1, or 0 after reporting "close".
int backtrace_close (int descriptor, backtrace_report_callback error_callback,
                     void *data);

// In-place sort needing no memory and logarithmic stack.
void backtrace_qsort (void *base, size_t count, size_t size,
                      int (*compare) (const void *, const void *));

// ---- Lookups -----------------------------------------------------------------

// Turns one symbol lookup into frame-callback calls.
struct backtrace_symbol_bridge
{
  backtrace_frame_callback callback;
  backtrace_report_callback error_callback;
  void *data;
  int result;
};

void backtrace_syminfo_to_full_callback (void *data, uintptr_t pc,
                                         const char *symname,
                                         uintptr_t symval, uintptr_t symsize);
void backtrace_syminfo_to_full_error_callback (void *data, const char *msg,
                                               int errnum);

// Reads the executable open on DESCRIPTOR (taken over) and every loaded
// object; on success *FILELINE_FN is the lookup to install.
int backtrace_initialize (backtrace_context *state, const char *filename,
                          int descriptor,
                          backtrace_report_callback error_callback,
                          void *data, backtrace_fileline_fn *fileline_fn);

// Reads an ELF object as a loaded object with bias 0, named FILENAME for
// its debug links: the file open on DESCRIPTOR (taken over), or, when
// DESCRIPTOR is -1, the image of SIZE bytes at IMAGE, as the program's
// compressed symbol table is read.  Installs the symbol search when it had
// symbols.  1 when read, else 0; *FILELINE_FN is the DWARF lookup when it
// had DWARF data.
int backtrace_read_elf_object (backtrace_context *state, const char *filename,
                               int descriptor, const unsigned char *image,
                               size_t size,
                               backtrace_report_callback error_callback,
                               void *data, backtrace_fileline_fn *fileline_fn);

// Threaded mode's accesses of shared fields.
template <typename T>
inline T
backtrace_load_acquire (backtrace_context *state, T *where)
{
  if (!state->threaded)
    return *where;
  return __atomic_load_n (where, __ATOMIC_ACQUIRE);
}

template <typename T>
inline void
backtrace_store_release (backtrace_context *state, T *where, T value)
{
  if (!state->threaded)
    *where = value;
  else
    __atomic_store_n (where, value, __ATOMIC_RELEASE);
}

// The installed file/line function, read as threaded mode needs.  It comes
// back through *FN: a function returning a function pointer would be one
// more unusual type for the sanitizers' type descriptions.
inline void
backtrace_installed_fileline (backtrace_context *state,
                              backtrace_fileline_fn *fn)
{
  *fn = state->threaded ? __atomic_load_n (&state->fileline_fn,
                                           __ATOMIC_ACQUIRE)
                        : state->fileline_fn;
}

// Appends NODE (whose next pointer is null) at the end of the list that
// starts at *HEAD, linked through NEXT_OF.
template <typename T>
inline void
backtrace_list_append (backtrace_context *state, T **head, T *node)
{
  T **link = head;
  if (!state->threaded)
    {
      while (*link)
        link = &(*link)->next;
      *link = node;
      return;
    }
  for (;;)
    {
      T *expected = nullptr;
      if (__atomic_compare_exchange_n (link, &expected, node, false,
                                       __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        return;
      link = &expected->next;
    }
}

// ---- ELF records (the 64-bit forms of the System V gABI) ------------------------

struct elf_file_header
{
  unsigned char ident[16];
  uint16_t type;
  uint16_t machine;
  uint32_t version;
  uint64_t entry;
  uint64_t phoff;
  uint64_t shoff;
  uint32_t flags;
  uint16_t ehsize;
  uint16_t phentsize;
  uint16_t phnum;
  uint16_t shentsize;
  uint16_t shnum;
  uint16_t shstrndx;
};

struct elf_section_header
{
  uint32_t name;
  uint32_t type;
  uint64_t flags;
  uint64_t addr;
  uint64_t offset;
  uint64_t size;
  uint32_t link;
  uint32_t info;
  uint64_t addralign;
  uint64_t entsize;
};

struct elf_symbol
{
  uint32_t name;
  unsigned char info;
  unsigned char other;
  uint16_t shndx;
  uint64_t value;
  uint64_t size;
};

// The header of a section flagged SHF_COMPRESSED.
struct elf_compression_header
{
  uint32_t type;
  uint32_t reserved;
  uint64_t size;
  uint64_t addralign;
};

static_assert (sizeof (elf_file_header) == 64, "ELF header layout");
static_assert (sizeof (elf_section_header) == 64, "ELF section header layout");
static_assert (sizeof (elf_symbol) == 24, "ELF symbol layout");
static_assert (sizeof (elf_compression_header) == 24,
               "ELF compression header layout");

// ---- ELF symbol tables ---------------------------------------------------------

struct elf_symbol_entry
{
  const char *name;
  uintptr_t address;
  size_t size;
};

struct elf_symbol_table
{
  elf_symbol_table *next;
  elf_symbol_entry *symbols;
  size_t count;
};

// Builds the searchable table of one object from its symbol records
// (COUNT elf_symbol records at any alignment) and string table, and appends it to the
// state's list: 1, or 0 after reporting.
int elf_add_symbol_table (backtrace_context *state,
                          const unsigned char *symbols, size_t count,
                          const char *strings, size_t strings_size,
                          uintptr_t base_address,
                          backtrace_report_callback error_callback,
                          void *data);
void elf_lookup_symbol (backtrace_context *state, uintptr_t addr,
                        backtrace_symbol_callback callback,
                        backtrace_report_callback error_callback, void *data);
void elf_report_no_symbols (backtrace_context *state, uintptr_t addr,
                            backtrace_symbol_callback callback,
                            backtrace_report_callback error_callback,
                            void *data);
// The frame of PC named from the objects' symbol tables alone (no file,
// line 0): 1 with *RESULT the callback's result, or 0 when no object had
// a symbol table.
int elf_frame_from_symbols (backtrace_context *state, uintptr_t pc,
                            backtrace_frame_callback callback,
                            backtrace_report_callback error_callback,
                            void *data, int *result);
int elf_report_no_debug_info (backtrace_context *state, uintptr_t pc,
                              backtrace_frame_callback callback,
                              backtrace_report_callback error_callback,
                              void *data);

// ---- Separate debug files --------------------------------------------------------

// The build id of a note section, when it holds a whole GNU build-id note
// of at least 2 bytes: 1 with *ID and *ID_SIZE set, else 0.
int elf_parse_build_id (const unsigned char *note, size_t note_size,
                        const unsigned char **id, uint32_t *id_size);
// The debug file of a build id under the debug root, or -1.
int elf_open_debugfile_by_buildid (backtrace_context *state,
                                   const unsigned char *id, uint32_t id_size,
                                   backtrace_report_callback error_callback,
                                   void *data);
// A file named by a debug link or alternate link of the object FILENAME:
// beside the object's real file, in ".debug/" there, or under the debug
// root; -1 when none opens.
int elf_find_debuglink_file (backtrace_context *state, const char *filename,
                             const char *name,
                             backtrace_report_callback error_callback,
                             void *data);
// 1 when the whole file open on DESCRIPTOR has the CRC-32 CRC.
int elf_debugfile_crc_matches (backtrace_context *state, int descriptor,
                               uint32_t crc,
                               backtrace_report_callback error_callback,
                               void *data);

// ---- DWARF ---------------------------------------------------------------------

enum dwarf_section_index
{
  DEBUG_INFO,
  DEBUG_LINE,
  DEBUG_ABBREV,
  DEBUG_RANGES,
  DEBUG_STR,
  DEBUG_ADDR,
  DEBUG_STR_OFFSETS,
  DEBUG_LINE_STR,
  DEBUG_RNGLISTS,
  DEBUG_MAX
};

// The DWARF sections of one object; a missing one has null data and size 0.
struct dwarf_section_table
{
  const unsigned char *data[DEBUG_MAX];
  size_t size[DEBUG_MAX];
};

struct dwarf_module;

// Registers the DWARF data of one object, with its load bias: 1, with
// *FILELINE_FN the DWARF lookup and *FILELINE_ENTRY (when asked) the new
// module, or 0 after reporting.
int backtrace_dwarf_add (backtrace_context *state, uintptr_t base_address,
                         const dwarf_section_table *sections, int is_bigendian,
                         dwarf_module *altlink,
                         backtrace_report_callback error_callback, void *data,
                         backtrace_fileline_fn *fileline_fn,
                         dwarf_module **fileline_entry);

// A bounded cursor over one section; copied freely, a sub-reader is a copy
// with fewer bytes left.
struct dwarf_reader
{
  const char *name;
  const unsigned char *start;
  const unsigned char *buf;
  size_t left;
  int is_bigendian;
  backtrace_report_callback error_callback;
  void *data;
  int reported_underflow;
  // Set when the reader stops short of its section: an underflow is then
  // not reported, the caller knows what it means.
  int quiet_underflow;
};

// Each read returns 0 after an error (reported once per reader for an
// underflow) and leaves the cursor where it was.
uint8_t dwarf_read_u8 (dwarf_reader *r);
uint16_t dwarf_read_u16 (dwarf_reader *r);
uint32_t dwarf_read_u24 (dwarf_reader *r);
uint32_t dwarf_read_u32 (dwarf_reader *r);
uint64_t dwarf_read_u64 (dwarf_reader *r);
uint64_t dwarf_read_offset (dwarf_reader *r, int is_dwarf64);
uint64_t dwarf_read_uleb (dwarf_reader *r);
int64_t dwarf_read_sleb (dwarf_reader *r);
uint64_t dwarf_read_address (dwarf_reader *r, int address_size);
int dwarf_advance (dwarf_reader *r, size_t count);
// Reports MSG with the section and the cursor's offset in it.
void dwarf_reader_error (dwarf_reader *r, const char *msg, int errnum);
// A reader over SIZE bytes at the section's OFFSET.
dwarf_reader dwarf_section_reader (const char *name,
                                   const unsigned char *start, size_t offset,
                                   size_t size, int is_bigendian,
                                   backtrace_report_callback error_callback,
                                   void *data);

enum dwarf_value_kind
{
  DV_NONE,
  DV_ADDRESS,
  DV_ADDRESS_INDEX,
  DV_UNSIGNED,
  DV_SIGNED,
  DV_STRING,
  DV_STRING_INDEX,
  DV_UNIT_REF,
  DV_INFO_REF,
  DV_ALT_INFO_REF,
  DV_SECTION_OFFSET,
  DV_TYPE_KEY,
  DV_RNGLIST_INDEX,
  DV_BLOCK,
  DV_EXPRESSION
};

struct dwarf_value
{
  dwarf_value_kind kind;
  union
  {
    uint64_t number;
    const char *string;
  };
};

struct dwarf_abbrev_attr
{
  int name;
  int form;
  int64_t implicit_const;
};

struct dwarf_abbrev
{
  uint64_t code;
  int tag;
  int has_children;
  size_t num_attrs;
  dwarf_abbrev_attr *attrs;
};

struct dwarf_abbrev_table
{
  size_t count;
  dwarf_abbrev *abbrevs;
};

struct dwarf_line_row;
struct dwarf_function_range;

struct dwarf_unit
{
  const unsigned char *unit_data;
  size_t unit_data_len;
  size_t unit_data_offset;
  size_t low_offset;
  size_t high_offset;
  int version;
  int is_dwarf64;
  int addrsize;
  uint64_t lineoff;
  // 0 when the unit entry has no DW_AT_stmt_list: the unit has no line
  // table (LINEOFF stays 0 for the order of unit ranges).
  int have_lineoff;
  uint64_t str_offsets_base;
  uint64_t addr_base;
  uint64_t rnglists_base;
  const char *filename;
  const char *comp_dir;
  const char *abs_filename;
  dwarf_abbrev_table abbrevs;
  dwarf_line_row *lines;
  size_t lines_count;
  dwarf_function_range *function_addrs;
  size_t function_addrs_count;
  // Threaded mode: 0 until a read of the unit's functions claims them;
  // then 1 more than the module's bytes left at the claim.  The claiming
  // read takes from the module's bytes; every other read of the unit is
  // held to that many and takes nothing, so the unit is charged once.
  size_t function_list_claim;
};

// The marker of a unit whose line table cannot be used.
inline dwarf_line_row *
dwarf_no_lines ()
{
  return reinterpret_cast<dwarf_line_row *> (~static_cast<uintptr_t> (0));
}

// Arrays of ranges are sorted by low, then high descending; REACH is the
// greatest high of the range and those before it, which bounds how far
// back a search must look for ranges that hold an address.
struct dwarf_unit_range
{
  uintptr_t low;
  uintptr_t high;
  dwarf_unit *u;
  uintptr_t reach;
};

// What one entry says about its addresses.
struct dwarf_pc_range
{
  uintptr_t lowpc;
  int have_lowpc;
  int lowpc_is_addr_index;
  uintptr_t highpc;
  int have_highpc;
  int highpc_is_relative;
  int highpc_is_addr_index;
  uint64_t ranges;
  int have_ranges;
  int ranges_is_index;
};

// Ranges collected in a vector, COUNT entries of their kind.
struct dwarf_range_vector
{
  backtrace_byte_vector vec;
  size_t count;
};

struct dwarf_module
{
  dwarf_module *next;
  dwarf_module *altlink;
  uintptr_t base_address;
  dwarf_unit_range *addrs;
  size_t addrs_count;
  dwarf_unit **units;
  size_t units_count;
  dwarf_section_table sections;
  int is_bigendian;
  dwarf_range_vector fvec;
  // The bytes of range lists that the functions of all its units may
  // still read, over the whole run; each unit is charged once, however
  // many threads read it.
  size_t function_list_bytes_left;
};

struct dwarf_line_row
{
  uintptr_t pc;
  const char *filename;
  int lineno;
  int idx;
};

struct dwarf_line_header
{
  int version;
  int addrsize;
  unsigned int min_insn_len;
  unsigned int max_ops_per_insn;
  int line_base;
  unsigned int line_range;
  unsigned int opcode_base;
  const unsigned char *opcode_lengths;
  size_t dirs_count;
  const char **dirs;
  size_t filenames_count;
  const char **filenames;
};

struct dwarf_function
{
  const char *name;
  const char *caller_filename;
  int caller_lineno;
  dwarf_function_range *function_addrs;
  size_t function_addrs_count;
};

struct dwarf_function_range
{
  uintptr_t low;
  uintptr_t high;
  dwarf_function *function;
  uintptr_t reach;
};

// Sets the reach of the COUNT sorted RANGES.
template <typename Range>
inline void
dwarf_set_reach (Range *ranges, size_t count)
{
  uintptr_t reach = 0;
  for (size_t i = 0; i < count; i++)
    {
      if (ranges[i].high > reach)
        reach = ranges[i].high;
      ranges[i].reach = reach;
    }
}

// Decodes one attribute value of FORM at the reader.
int dwarf_read_form (int form, int64_t implicit_const, dwarf_reader *r,
                     int is_dwarf64, int version, int addrsize,
                     const dwarf_section_table *sections,
                     const dwarf_module *altlink, dwarf_value *val);
int dwarf_resolve_string (const dwarf_section_table *sections,
                          int is_dwarf64, int is_bigendian,
                          uint64_t str_offsets_base, const dwarf_value *val,
                          backtrace_report_callback error_callback,
                          void *data, const char **string);
int dwarf_resolve_address_index (const dwarf_section_table *sections,
                                 uint64_t addr_base, int addrsize,
                                 int is_bigendian, uint64_t addr_index,
                                 backtrace_report_callback error_callback,
                                 void *data, uintptr_t *address);
const dwarf_abbrev *dwarf_find_abbrev (const dwarf_abbrev_table *abbrevs,
                                       uint64_t code,
                                       backtrace_report_callback error_callback,
                                       void *data);

// Adds one range [LOW, HIGH) of the owner RECORD to the vector.
typedef int (*dwarf_range_callback) (backtrace_context *state, void *record,
                                     uintptr_t low, uintptr_t high,
                                     backtrace_report_callback error_callback,
                                     void *data, dwarf_range_vector *vec);
int dwarf_add_function_range (backtrace_context *state, void *record,
                              uintptr_t low, uintptr_t high,
                              backtrace_report_callback error_callback,
                              void *data, dwarf_range_vector *vec);
// A range list is read within the bytes *LIST_BYTES_LEFT, which it counts
// down (atomically in threaded mode): 1 with its ranges added, 0 after reporting
// a failure, -1 without a report when it would read more than is left (its
// ranges may have been added: the caller drops them).
int dwarf_add_ranges (backtrace_context *state,
                      const dwarf_section_table *sections,
                      uintptr_t base_address, int is_bigendian,
                      const dwarf_unit *u, uintptr_t base,
                      const dwarf_pc_range *pcrange,
                      dwarf_range_callback add_range, void *record,
                      backtrace_report_callback error_callback, void *data,
                      dwarf_range_vector *vec, size_t *list_bytes_left);
// The lists units' ranges come from do not overlap, so they fit in their
// sections.  A call inlined in a function may name the function's list
// again, or a tail of it, and so on down the calls inlined in it: the
// functions of a module may read the sections this many times over.
const size_t dwarf_function_list_reads = 4;
dwarf_unit *dwarf_unit_by_offset (dwarf_unit **units, size_t count,
                                  size_t offset);
// Gathers DW_AT_low_pc, DW_AT_high_pc and DW_AT_ranges into PCRANGE.
void dwarf_note_pc_attribute (int name, const dwarf_value &val,
                              dwarf_pc_range *pcrange);

// Entries nest at most this deep; deeper data is refused.
const int dwarf_max_nesting = 1024;

// Reads the next entry's abbreviation code at nesting DEPTH: 1 with
// *ABBREV set, 0 at the end of the level, -1 after an error (reported).
int dwarf_next_entry (dwarf_reader *r, const dwarf_abbrev_table *abbrevs,
                      int depth, const dwarf_abbrev **abbrev);

// Reads the line table of U: 1 with the rows sorted (and HDR filled, its
// arrays to be given back with dwarf_free_line_header), else 0 with
// nothing to give back.
int dwarf_read_line_table (backtrace_context *state, dwarf_module *module,
                           backtrace_report_callback error_callback,
                           void *data, dwarf_unit *u, dwarf_line_header *hdr,
                           dwarf_line_row **rows, size_t *rows_count);
void dwarf_free_line_header (backtrace_context *state, dwarf_line_header *hdr,
                             backtrace_report_callback error_callback,
                             void *data);

// The DWARF lookup of one program counter, installed by backtrace_dwarf_add.
int dwarf_fileline_lookup (backtrace_context *state, uintptr_t pc,
                           backtrace_frame_callback callback,
                           backtrace_report_callback error_callback,
                           void *data);

// ---- Checks ---------------------------------------------------------------

// The CRC-32 of ISO 3309 and ITU-T V.42 (reflected 0xEDB88320), continued
// from CRC, the value of the bytes before (0 for none).
uint32_t backtrace_crc32 (uint32_t crc, const unsigned char *buf, size_t len);
// The CRC-64 of ECMA-182 (reflected 0xC96C5795D7870F42) as the .xz format
// uses it, continued the same way.
uint64_t backtrace_crc64 (uint64_t crc, const unsigned char *buf, size_t len);

// ---- Decoding ------------------------------------------------------------

// Little-endian words at any alignment.
inline uint32_t
backtrace_load_le32 (const unsigned char *p)
{
  uint32_t w;
  memcpy (&w, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap32 (w);
#endif
  return w;
}

inline uint64_t
backtrace_load_le64 (const unsigned char *p)
{
  uint64_t w;
  memcpy (&w, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64 (w);
#endif
  return w;
}

// Copies a match of LEN bytes from DIST bytes back (DIST at least 1) to OP
// and returns the end of the copy.  The caller has checked that the source
// lies inside the output and that LEN bytes fit below LIMIT; up to 16 bytes
// more below LIMIT may be overwritten.
inline __attribute__ ((always_inline)) unsigned char *
backtrace_copy_match (unsigned char *op, const unsigned char *limit,
                      size_t dist, size_t len)
{
  const unsigned char *src = op - dist;
  unsigned char *stop = op + len;
  if (__builtin_expect (static_cast<size_t> (limit - op) >= len + 16, 1))
    {
      // Whole words, a little past the end, which is free to overwrite.
      if (dist >= 16)
        {
          // Moves of 16 never overlap their source.
          do
            {
              memcpy (op, src, 16);
              op += 16;
              src += 16;
            }
          while (op < stop);
          return stop;
        }
      if (dist >= 8)
        {
          // The first DIST bytes of these 16 are the match's period: the
          // rest, read past OP, is overwritten by the next move.
          unsigned char period[16];
          memcpy (period, src, 16);
          do
            {
              memcpy (op, period, 16);
              op += dist;
            }
          while (op < stop);
          return stop;
        }
      // A period of under 8 bytes repeated across words: LOW holds the
      // pattern from the match's start, HIGH the one 8 bytes on, and 16
      // bytes less the remainder of 16 by DIST are a whole number of
      // periods.
      static const uint64_t repeat[8]
        = { 0, 0x0101010101010101ull, 0x0001000100010001ull,
            0x0001000001000001ull, 0x0000000100000001ull,
            0x0000010000000001ull, 0x0001000000000001ull,
            0x0100000000000001ull };
      uint64_t unit = 0;
      for (size_t i = 0; i < dist; i++)
        unit |= static_cast<uint64_t> (src[i]) << (8 * i);
      unsigned shift = static_cast<unsigned> (8 % dist) * 8;
      unsigned bits = static_cast<unsigned> (dist) * 8;
      uint64_t turned
        = shift == 0 ? unit
                     : ((unit >> shift) | (unit << (bits - shift)))
                         & ((uint64_t (1) << bits) - 1);
      uint64_t low = unit * repeat[dist];
      uint64_t high = turned * repeat[dist];
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      low = __builtin_bswap64 (low);
      high = __builtin_bswap64 (high);
#endif
      size_t step = 16 - 16 % dist;
      do
        {
          memcpy (op, &low, 8);
          memcpy (op + 8, &high, 8);
          op += step;
        }
      while (op < stop);
      return stop;
    }
  if (dist >= len)
    {
      memcpy (op, src, len);
      return stop;
    }
  if (dist == 1)
    {
      memset (op, op[-1], len);
      return stop;
    }
  // Whole periods at a time: each doubles what lies ahead of the copy.
  while (static_cast<size_t> (stop - op) > dist)
    {
      memcpy (op, src, dist);
      op += dist;
      dist += dist;
    }
  memcpy (op, src, static_cast<size_t> (stop - op));
  return stop;
}

// ---- zlib (RFC 1950, RFC 1951) ---------------------------------------------

// The work table of the zlib decoder, at least this many bytes.
enum
{
  zlib_work_table_size = 5044,
  zstd_work_table_size = 16384
};

// Decodes zlib streams into exactly OUT_LEN bytes at OUT: 1, else 0.
int inflate_to_buffer (const unsigned char *in, size_t in_len,
                       uint16_t *work_table, unsigned char *out,
                       size_t out_len);
// 1 when the Adler-32 of the LEN bytes at DATA is the big-endian value at
// TRAILER.
int adler32_matches (const unsigned char *trailer, const unsigned char *data,
                     size_t len);
// Decodes an old-style .zdebug section ("ZLIB", the 8-byte big-endian size,
// a zlib stream).  1 with *OUT null when the section is not one or does not
// decode; 1 with the decoded bytes in *OUT and *OUT_LEN (a pool block the
// caller gives back); 0 only when the pool has no memory.
int unpack_zdebug_section (backtrace_context *state,
                           const unsigned char *section, size_t section_len,
                           uint16_t *work_table,
                           backtrace_report_callback error_callback,
                           void *callback_data, unsigned char **out,
                           size_t *out_len);
int standalone_unpack_zdebug (backtrace_context *state,
                              const unsigned char *section,
                              size_t section_len,
                              backtrace_report_callback error_callback,
                              void *callback_data, unsigned char **out,
                              size_t *out_len);

// ---- zstd (RFC 8878) -------------------------------------------------------

// Decodes one zstd frame into exactly OUT_LEN bytes at OUT: 1, else 0.
int zstd_frame_to_buffer (const unsigned char *in, size_t in_len,
                          unsigned char *work_table, unsigned char *out,
                          size_t out_len);
int standalone_unpack_zstd (backtrace_context *state, const unsigned char *in,
                            size_t in_len,
                            backtrace_report_callback error_callback,
                            void *callback_data, unsigned char *out,
                            size_t out_len);

// ---- xz with LZMA2 ----------------------------------------------------------

// Decodes a one-block .xz stream into a pool block of the index's size: 1
// with *OUT and *OUT_LEN set (*OUT null when the index records no block),
// else 0 with nothing to give back.
int unpack_xz_minidebug (backtrace_context *state, const unsigned char *data,
                         size_t len, backtrace_report_callback error_callback,
                         void *callback_data, unsigned char **out,
                         size_t *out_len);
int standalone_unpack_xz (backtrace_context *state, const unsigned char *data,
                          size_t len, backtrace_report_callback error_callback,
                          void *callback_data, unsigned char **out,
                          size_t *out_len);

#endif
