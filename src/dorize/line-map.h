// The source-location model: location_t and the line table that gives it
// meaning (ordinary maps for file, line and column, macro maps for the
// tokens of each macro expansion, the ad-hoc table for locations that carry
// a range, data or a discriminator), and the queries that resolve, expand
// and compare locations.

#ifndef ZAF_DORIZE_LINE_MAP_H
#define ZAF_DORIZE_LINE_MAP_H

#include <cstddef>
#include <cstdio>

struct htab;
struct cpp_hashnode;

// A source location.  0 is the unknown location and 1 the built-in one;
// ordinary locations grow upward from 2, macro locations downward from
// MAX_LOCATION_T, and a set top bit indexes the ad-hoc table.
typedef unsigned int location_t;

// Locations 0 and 1, which no map covers.
const location_t RESERVED_LOCATION_COUNT = 2;
// Ranges are packed into ordinary locations only below this.
const location_t LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES = 0x50000000;
// Above this ordinary maps get no column bits.
const location_t LINE_MAP_MAX_LOCATION_WITH_COLS = 0x60000000;
// The end of the ordinary space and the start of the macro space.
const location_t LINE_MAP_MAX_LOCATION = 0x70000000;
const location_t MAX_LOCATION_T = 0x7FFFFFFF;
// The top bit: an ad-hoc location, whose low 31 bits index the table.
const location_t LINE_MAP_ADHOC_BIT = 0x80000000;
// The highest column a map can carry.
const unsigned int LINE_MAP_MAX_COLUMN_NUMBER = 1U << 12;

inline bool
IS_ADHOC_LOC (location_t loc)
{
  return (loc & LINE_MAP_ADHOC_BIT) != 0;
}

struct source_range
{
  location_t start;
  location_t finish;

  static source_range
  from_location (location_t loc)
  {
    source_range r;
    r.start = loc;
    r.finish = loc;
    return r;
  }

  static source_range
  from_locations (location_t start, location_t finish)
  {
    source_range r;
    r.start = start;
    r.finish = finish;
    return r;
  }
};

enum lc_reason
{
  LC_ENTER = 0,
  LC_LEAVE,
  LC_RENAME,
  LC_RENAME_VERBATIM,
  LC_ENTER_MACRO,
  LC_MODULE
};

// What every map starts with; a start at or above LINE_MAP_MAX_LOCATION
// marks a macro map.
struct line_map
{
  location_t start_location;
};

struct line_map_ordinary : line_map
{
  unsigned char reason;              // an lc_reason
  unsigned char system_header_kind;  // nonzero for a system header
  unsigned char column_and_range_bits;
  unsigned char range_bits;
  const char *file;                  // not owned
  unsigned int starting_line;
  location_t included_from;          // 0 for the main file
};

struct line_map_macro : line_map
{
  unsigned int token_count;
  cpp_hashnode *macro;
  // Two per token: at 2i where token i was spelled, at 2i + 1 its place in
  // the macro definition.
  location_t *macro_locations;
  location_t expansion;
};

template <typename T>
struct line_map_array
{
  T *maps;
  unsigned int allocated;
  unsigned int used;
  // Index of the map found by the last lookup, where the next one starts;
  // lookups update it through read-only views of the table too.
  mutable unsigned int cache;
};

struct adhoc_location_entry
{
  location_t location;
  source_range range;
  void *data;
  unsigned int discriminator;
};

struct expanded_location
{
  const char *file;
  int line;
  int column;
  void *data;
  bool in_system_header;
};

enum location_resolution_kind
{
  LRK_MACRO_EXPANSION_POINT,
  LRK_SPELLING_LOCATION,
  LRK_MACRO_DEFINITION_LOCATION
};

// Which point of a location with a range is meant.
enum location_aspect
{
  LOCATION_ASPECT_CARET,
  LOCATION_ASPECT_START,
  LOCATION_ASPECT_FINISH
};

typedef void *(*line_map_realloc) (void *, size_t);
typedef size_t (*line_map_round_alloc_size_func) (size_t);

struct line_maps
{
  line_maps () = default;
  line_maps (const line_maps &) = delete;
  line_maps &operator= (const line_maps &) = delete;
  ~line_maps ();

  location_t get_or_create_combined_loc (location_t locus,
                                         source_range src_range, void *data,
                                         unsigned int discriminator);
  bool can_be_stored_compactly_p (location_t locus, source_range src_range,
                                  void *data,
                                  unsigned int discriminator) const;
  location_t make_location (location_t caret, location_t start,
                            location_t finish);
  source_range get_range_from_loc (location_t loc) const;
  location_t get_pure_location (location_t loc) const;
  bool pure_location_p (location_t loc) const;

  line_map_array<line_map_ordinary> ordinary_maps;
  line_map_array<line_map_macro> macro_maps;
  unsigned int include_depth;
  bool print_include_trace;
  bool saw_line_directive;
  location_t highest_location;
  location_t highest_line_start;
  unsigned int column_hint;
  line_map_realloc reallocate;
  line_map_round_alloc_size_func round_allocation;
  htab *adhoc_hash;
  unsigned int adhoc_used;
  unsigned int adhoc_allocated;
  adhoc_location_entry *adhoc_entries;
  location_t builtin_location;
  unsigned int default_range_bits;
  unsigned int optimized_ranges;
  unsigned int unoptimized_ranges;
};

// Counts and byte sizes reported by linemap_get_statistics.
struct linemap_stats
{
  long num_ordinary_maps_allocated;
  long num_ordinary_maps_used;
  long ordinary_maps_allocated_size;
  long ordinary_maps_used_size;
  long num_expanded_macros;
  long num_macro_tokens;
  long num_macro_maps_used;
  long macro_maps_allocated_size;
  long macro_maps_used_size;
  long macro_maps_locations_size;
  long duplicated_macro_maps_locations_size;
  long adhoc_table_size;
  long adhoc_table_entries_used;
};

// ---- Process-wide state --------------------------------------------------
// Counters of macro expansions and of the tokens they produced.  Raised by
// the macro expander for every expansion it records in a macro map, read
// only by linemap_get_statistics; zero at start and never reset.
extern unsigned num_expanded_macros_counter;
extern unsigned num_macro_tokens_counter;

// ---- Table lifetime and maps ---------------------------------------------

void linemap_initialize (line_maps *set, location_t builtin_location);
unsigned int adhoc_location_hash (const void *entry);
int adhoc_location_eq (const void *entry, const void *key);

// Hands out COUNT zero-filled records at the end of the ordinary array, or
// of the macro array when MACRO_P.
line_map *line_map_new_raw (line_maps *set, bool macro_p, unsigned int count);
const line_map_ordinary *linemap_add (line_maps *set, enum lc_reason reason,
                                      unsigned int system_header_kind,
                                      const char *to_file,
                                      unsigned int to_line);
line_map_macro *linemap_enter_macro (line_maps *set, cpp_hashnode *macro_node,
                                     location_t expansion,
                                     unsigned int num_tokens);
location_t linemap_add_macro_token (const line_map_macro *map,
                                    unsigned int token_no,
                                    location_t orig_loc,
                                    location_t orig_parm_replacement_loc);
bool linemap_has_macro_maps_p (const line_maps *set);
location_t linemap_module_location (line_maps *set, location_t from,
                                    const char *name);
void linemap_module_set_includer (line_maps *set, location_t loc,
                                  location_t includer);
location_t linemap_module_resume (line_maps *set, unsigned int map_count);
void linemap_check_unclosed_files (const line_maps *set);

// ---- Locations -----------------------------------------------------------

location_t linemap_line_start (line_maps *set, unsigned int to_line,
                               unsigned int max_column_hint);
location_t linemap_position_for_column (line_maps *set, unsigned int to_column);
location_t linemap_position_for_line_and_column (line_maps *set,
                                                 const line_map_ordinary *map,
                                                 unsigned int line,
                                                 unsigned int column);

// ---- Lookups -------------------------------------------------------------

const line_map *linemap_lookup (const line_maps *set, location_t loc);
const line_map_ordinary *linemap_find_ordinary_map (const line_maps *set,
                                                    location_t loc);
unsigned int linemap_lookup_macro_index (const line_maps *set, location_t loc);
const line_map_ordinary *
linemap_included_from_linemap (const line_maps *set,
                               const line_map_ordinary *map);

// The lowest location that a macro map hands out, LINE_MAP_ADHOC_BIT when
// there are no macro maps.
location_t linemap_lowest_macro_location (const line_maps *set);

// The line and column of LOC in the ordinary map MAP.
inline unsigned int
linemap_ordinary_line (const line_map_ordinary *map, location_t loc)
{
  return map->starting_line
         + ((loc - map->start_location) >> map->column_and_range_bits);
}

inline unsigned int
linemap_ordinary_column (const line_map_ordinary *map, location_t loc)
{
  return ((loc - map->start_location)
          & ((1U << map->column_and_range_bits) - 1))
         >> map->range_bits;
}

// ---- Ad-hoc locations and packed ranges ----------------------------------

void linemap_rebuild_adhoc_table (line_maps *set);
int adhoc_location_rebase (void **slot, void *data);
location_t get_location_from_adhoc_loc (const line_maps *set, location_t loc);
void *get_data_from_adhoc_loc (const line_maps *set, location_t loc);
source_range get_range_from_adhoc_loc (const line_maps *set, location_t loc);
unsigned int get_discriminator_from_adhoc_loc (const line_maps *set,
                                               location_t loc);
unsigned int get_discriminator_from_loc (const line_maps *set, location_t loc);
source_range get_range_from_loc (const line_maps *set, location_t loc);
location_t get_pure_location (const line_maps *set, location_t loc);
bool pure_location_p (const line_maps *set, location_t loc);

// ---- Resolution and queries ----------------------------------------------

location_t linemap_resolve_location (const line_maps *set, location_t loc,
                                     enum location_resolution_kind kind,
                                     const line_map_ordinary **map);
bool linemap_macro_expansion_map_p (const line_map *map);
bool linemap_in_macro_expansion_p (const line_maps *set, location_t loc);
location_t
linemap_macro_map_loc_unwind_toward_spelling (const line_maps *set,
                                              const line_map_macro *map,
                                              location_t loc);
location_t linemap_unwind_toward_expansion (const line_maps *set,
                                            location_t loc,
                                            const line_map **map);
location_t linemap_unwind_to_first_non_reserved_loc (const line_maps *set,
                                                     location_t loc,
                                                     const line_map **map);
bool linemap_location_from_macro_definition_p (const line_maps *set,
                                               location_t loc);

expanded_location linemap_expand_location (const line_maps *set,
                                           const line_map *map,
                                           location_t loc);
int linemap_get_expansion_line (const line_maps *set, location_t loc);
const char *linemap_get_expansion_filename (const line_maps *set,
                                            location_t loc);
const char *linemap_map_get_macro_name (const line_map_macro *map);
bool linemap_location_in_system_header_p (const line_maps *set,
                                          location_t loc);
int linemap_compare_locations (const line_maps *set, location_t pre,
                               location_t post);
const line_map *first_common_macro_map (const line_maps *set,
                                        location_t loc0, location_t loc1,
                                        location_t *res_loc0,
                                        location_t *res_loc1);
location_t linemap_position_for_loc_and_offset (line_maps *set,
                                                location_t loc,
                                                unsigned int column_offset);
bool linemap_get_file_highest_location (const line_maps *set,
                                        const char *file_name,
                                        location_t *loc);

// ---- Reports -------------------------------------------------------------

void linemap_dump (FILE *stream, const line_maps *set, unsigned int ix,
                   bool is_macro);
void linemap_print_location (const line_maps *set, location_t loc,
                             FILE *stream);
void linemap_get_statistics (const line_maps *set, linemap_stats *s);
void linemap_dump_table (FILE *stream, const line_maps *set,
                         unsigned int num_ordinary, unsigned int num_macro);

// ---- The client's hook ---------------------------------------------------

// Expands LOC at the point where its text was spelled, at the given ASPECT
// of its range.  Defined by the library's client (the diagnostics).
expanded_location
linemap_client_expand_location_to_spelling_point (const line_maps *set,
                                                  location_t loc,
                                                  enum location_aspect aspect);

#endif
