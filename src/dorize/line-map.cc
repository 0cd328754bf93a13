// The line table: creation of ordinary and macro maps and of the locations
// they hand out, map lookups, the ad-hoc table with packed ranges, and the
// queries that resolve, expand, compare and report locations.

#include "dorize/line-map.h"

#include "dorize/internal.h"
#include "diagnostic-core.h"
#include "utility/filenames.h"
#include "utility/hashtab.h"
#include "utility/libvarda.h"

#include <cstdint>
#include <cstring>

// Hands out numeric source locations and turns them back into file, line and column. Ordinary maps
// take numbers upward from the reserved values as files are entered and lines started, while macro
// maps take theirs downward from the ad-hoc bit and are refused below LINE_MAP_MAX_LOCATION. A
// value with the ad-hoc bit set is an index into a side table that holds a caret, a range, data
// and a discriminator. Queries strip that wrapper, find the map by binary search, and follow macro
// maps until an ordinary one is reached. linemap_initialize must come first, and a line can be
// started only once linemap_add has made a map.
unsigned num_expanded_macros_counter;
// Both counters are globals and not part of a line_maps, so the figures linemap_get_statistics
// copies from them are not tied to the table it is asked about.
unsigned num_macro_tokens_counter;

// ---- Helpers ---------------------------------------------------------------

static const line_map_ordinary *
last_ordinary_map (const line_maps *set)
{
  // The count is unsigned: on an empty table, used - 1 would wrap and index far outside the array.
  zaf_assert (set->ordinary_maps.used > 0);
  return &set->ordinary_maps.maps[set->ordinary_maps.used - 1];
}

// LC_ENTER stores 0 as the includer when the include depth is 0. Renames copy that 0 and a return
// to the main file takes it over, so the main file's later maps pass this test as well.
static bool
main_file_map_p (const line_map_ordinary *map)
{
  return map->included_from == 0;
}

// The caret of an ad-hoc location, any other location unchanged.
static location_t
unwrap (const line_maps *set, location_t loc)
{
  // One step is enough, because get_or_create_combined_loc strips the wrapper from a caret before
  // it stores it.
  if (IS_ADHOC_LOC (loc))
    return get_location_from_adhoc_loc (set, loc);
  return loc;
}

// The cast is unchecked. The map must already be known to be a macro map, normally from
// linemap_macro_expansion_map_p.
static const line_map_macro *
as_macro_map (const line_map *map)
{
  return static_cast<const line_map_macro *> (map);
}

// Unchecked too, but null stays null, which lets resolve_through_macros pass on the missing map of
// a reserved location.
static const line_map_ordinary *
as_ordinary_map (const line_map *map)
{
  return static_cast<const line_map_ordinary *> (map);
}

// Spelling (2i) or definition (2i + 1) location of the token at LOC.
static location_t
macro_token_location (const line_maps *set, const line_map_macro *map,
                      location_t loc, unsigned int which)
{
  location_t caret = unwrap (set, loc);
  // A location below the map's start wraps to a huge index, so the one comparison below rejects
  // locations on either side of the map.
  unsigned int i = caret - map->start_location;
  zaf_assert (i < map->token_count);
  // The two locations of a token lie side by side: for a map starting at S, location S + 3 gives i
  // = 3, with its spelling in entry 6 and its definition in entry 7.
  return map->macro_locations[2 * i + which];
}

// No macro map starts higher than the one made before it, so the last one holds the minimum.
// Without macro maps the ad-hoc bit stands in as the exclusive upper end, and the first macro map
// ends right below it.
location_t
linemap_lowest_macro_location (const line_maps *set)
{
  if (set->macro_maps.used == 0)
    return LINE_MAP_ADHOC_BIT;
  return set->macro_maps.maps[set->macro_maps.used - 1].start_location;
}

// ---- Table lifetime --------------------------------------------------------

line_maps::~line_maps ()
{
  if (adhoc_hash)
    htab_delete (adhoc_hash);
}

// Sums the same fields that adhoc_location_eq compares, so equal entries hash alike, as the hash
// table requires. The data pointer is cut to an unsigned int; collisions that result are settled
// by the comparison.
unsigned int
adhoc_location_hash (const void *entry)
{
  const adhoc_location_entry *e
    = static_cast<const adhoc_location_entry *> (entry);
  return static_cast<unsigned int> (
    e->location + e->range.start + e->range.finish
    + static_cast<unsigned int> (reinterpret_cast<uintptr_t> (e->data))
    + e->discriminator);
}

// Data is compared as a pointer, not by content: two blocks with the same content at different
// addresses get separate entries.
int
adhoc_location_eq (const void *entry, const void *key)
{
  const adhoc_location_entry *a
    = static_cast<const adhoc_location_entry *> (entry);
  const adhoc_location_entry *b
    = static_cast<const adhoc_location_entry *> (key);
  return a->location == b->location && a->range.start == b->range.start
         && a->range.finish == b->range.finish && a->data == b->data
         && a->discriminator == b->discriminator;
}

// Assigns over the fields without releasing what they held, so it is meant for a table that owns
// nothing yet.
void
linemap_initialize (line_maps *set, location_t builtin_location)
{
  set->ordinary_maps = line_map_array<line_map_ordinary> ();
  set->macro_maps = line_map_array<line_map_macro> ();
  set->include_depth = 0;
  set->print_include_trace = false;
  set->saw_line_directive = false;
  set->column_hint = 0;
  set->round_allocation = nullptr;
  set->adhoc_used = 0;
  set->adhoc_allocated = 0;
  set->adhoc_entries = nullptr;
  // With 0 range bits no range can be packed into a location. A client that wants packed ranges
  // has to raise this after the call.
  set->default_range_bits = 0;
  set->optimized_ranges = 0;
  set->unoptimized_ranges = 0;

  // This call resets both allocation hooks, so a client with its own allocator must install it
  // afterwards and before the first map is added.
  set->reallocate = xrealloc;
  // The first map starts one past the highest location, so the reserved values are never given to
  // a map.
  set->highest_location = RESERVED_LOCATION_COUNT - 1;
  set->highest_line_start = RESERVED_LOCATION_COUNT - 1;
  set->builtin_location = builtin_location;
  // The null argument is the delete callback: the entries live inside the adhoc_entries array, and
  // the hash must not free them one by one.
  set->adhoc_hash = htab_create (100, adhoc_location_hash, adhoc_location_eq,
                                 nullptr);
}

// ---- Growing the map arrays ------------------------------------------------

template <typename T>
static T *
new_records (line_maps *set, line_map_array<T> *array, unsigned int count)
{
  // USED never exceeds ALLOCATED, so the subtraction cannot wrap, whereas used + count could.
  if (array->allocated - array->used < count)
    {
      // An empty array asked for one record gets 128 * 2 = 256 of them. A full array of 256 asked
      // for one more gets (256 + 1) * 2 = 514, before any rounding by the allocator.
      size_t n = array->allocated ? array->allocated : 128;
      if (n < static_cast<size_t> (array->used) + count)
        n = static_cast<size_t> (array->used) + count;
      n *= 2;
      size_t bytes = n * sizeof (T);
      // The allocator may give more than asked; use all of it.
      if (set->round_allocation)
        bytes = set->round_allocation (bytes);
      size_t capacity = bytes / sizeof (T);
      // The block may move, which leaves pointers to earlier maps dangling. Callers must fetch
      // them again after adding a map.
      T *maps = static_cast<T *> (set->reallocate (array->maps,
                                                   capacity * sizeof (T)));
      // Reallocation leaves the new tail with undefined content. Clearing it makes a new map's
      // fields 0 until its creator fills them, for instance the includer of an LC_MODULE map.
      memset (static_cast<void *> (maps + array->used), 0,
              (capacity - array->used) * sizeof (T));
      array->maps = maps;
      array->allocated = static_cast<unsigned int> (capacity);
    }
  T *first = &array->maps[array->used];
  array->used += count;
  return first;
}

// Returns the first of COUNT consecutive records, already counted as used but with no start
// location yet. The caller must set it before the next lookup, which searches by start locations.
line_map *
line_map_new_raw (line_maps *set, bool macro_p, unsigned int count)
{
  if (macro_p)
    return new_records (set, &set->macro_maps, count);
  return new_records (set, &set->ordinary_maps, count);
}

// ---- Ordinary maps ---------------------------------------------------------

const line_map_ordinary *
linemap_add (line_maps *set, enum lc_reason reason,
             unsigned int system_header_kind, const char *to_file,
             unsigned int to_line)
{
  location_t start_location = set->highest_location + 1;
  if (start_location < LINE_MAP_MAX_LOCATION_WITH_COLS)
    {
      // Rounds up to a multiple of the packed-range unit, because get_pure_location masks the low
      // bits of the whole location and not of its offset in the map. With 5 range bits and a
      // highest location of 100, the start moves from 101 to 128.
      location_t unit = 1U << set->default_range_bits;
      start_location = (start_location + unit - 1) & ~(unit - 1);
    }

  // Leaving the main file adds no map and gives null, so callers must be ready for a null result
  // here. The location counters stay as they were.
  if (reason == LC_LEAVE && set->ordinary_maps.used > 0
      && main_file_map_p (last_ordinary_map (set)) && to_file == nullptr)
    {
      set->include_depth--;
      return nullptr;
    }

  // Out of ordinary locations.  The map starts at the last ordinary
  // location, not at 0, so that the maps stay in ascending order and the
  // locations handed out before keep resolving to their own maps.
  if (start_location >= LINE_MAP_MAX_LOCATION)
    start_location = LINE_MAP_MAX_LOCATION - 1;

  line_map_ordinary *map
    = static_cast<line_map_ordinary *> (line_map_new_raw (set, false, 1));
  map->start_location = start_location;
  // Stored before LC_RENAME_VERBATIM is turned into LC_RENAME below, so the map keeps the
  // difference. linemap_position_for_loc_and_offset does not step into a map marked verbatim.
  map->reason = static_cast<unsigned char> (reason);

  // An empty name is shown as standard input, except for a verbatim rename, which takes the name
  // exactly as given.
  if (to_file && *to_file == '\0' && reason != LC_RENAME_VERBATIM)
    to_file = "<stdin>";
  if (reason == LC_RENAME_VERBATIM)
    reason = LC_RENAME;

  // Taken after the new record was made, since making it may have moved the array. The new map is
  // the last one, so its predecessor sits right before it.
  const line_map_ordinary *prev = set->ordinary_maps.used > 1 ? map - 1
                                                              : nullptr;
  const line_map_ordinary *from = nullptr;
  if (reason == LC_LEAVE)
    {
      // The map left must be an included file; a main file is only left
      // with a null file name, above.
      zaf_assert (prev != nullptr && !main_file_map_p (prev));
      from = linemap_included_from_linemap (set, prev);
      zaf_assert (from != nullptr);
      if (to_file == nullptr)
        {
          // Without a file name the includer is resumed: its name and header kind are taken over,
          // and the line is read by applying its layout to the start of the map that follows it.
          to_file = from->file;
          system_header_kind = from->system_header_kind;
          to_line = linemap_ordinary_line (from, from[1].start_location);
        }
    }

  map->system_header_kind = static_cast<unsigned char> (system_header_kind);
  map->file = to_file;
  map->starting_line = to_line;
  set->ordinary_maps.cache = set->ordinary_maps.used - 1;
  // With no column bits each location would stand for a whole line. The real widths are chosen
  // when linemap_line_start starts the first line.
  map->column_and_range_bits = 0;
  map->range_bits = 0;
  set->highest_location = start_location;
  set->highest_line_start = start_location;
  set->column_hint = 0;

  switch (reason)
    {
    case LC_ENTER:
      {
        unsigned int depth = set->include_depth;
        if (depth == 0)
          map->included_from = 0;
        else
          {
            // Rounds the last location before this map down to the start of its line, so the
            // includer is recorded without a column. If PREV starts at 1000 with 7 bits per line
            // and this map at 1300, then 299 & ~127 = 256 and the includer is 1256, on PREV's
            // third line.
            location_t mask = (1U << prev->column_and_range_bits) - 1;
            map->included_from
              = ((start_location - 1 - prev->start_location) & ~mask)
                + prev->start_location;
          }
        set->include_depth++;
        if (set->print_include_trace)
          {
            // DEPTH was read before the increment: the main file prints with no dot, a file it
            // includes with one, and so on inward.
            for (unsigned int i = 0; i < depth; i++)
              putc ('.', stderr);
            fprintf (stderr, " %s\n", map->file);
          }
      }
      break;
    case LC_RENAME:
      // A rename stays on the same include level and so keeps the includer. With no map before it,
      // it counts as a main file.
      map->included_from = prev ? prev->included_from : 0;
      break;
    case LC_LEAVE:
      set->include_depth--;
      // The new map carries on the file of FROM, so it has the same includer as FROM and not FROM
      // itself.
      map->included_from = from->included_from;
      break;
    default:
      // LC_MODULE: the caller sets the includer.
      break;
    }
  return map;
}

// Takes the NUM_TOKENS locations right below the lowest macro location, which keeps the array in
// descending order of start, as linemap_lookup_macro_index needs. Returns null, with the table
// unchanged, when that would reach into the ordinary space. The token entries are 0 until
// linemap_add_macro_token fills them.
line_map_macro *
linemap_enter_macro (line_maps *set, cpp_hashnode *macro_node,
                     location_t expansion, unsigned int num_tokens)
{
  location_t start = linemap_lowest_macro_location (set) - num_tokens;
  // If there are more tokens than locations left, the subtraction has wrapped to a large value
  // that could pass the first test; the second one catches it.
  if (start < LINE_MAP_MAX_LOCATION
      || num_tokens > linemap_lowest_macro_location (set))
    return nullptr;

  line_map_macro *map
    = static_cast<line_map_macro *> (line_map_new_raw (set, true, 1));
  map->start_location = start;
  map->token_count = num_tokens;
  map->macro = macro_node;
  map->expansion = expansion;
  // Two entries per token, computed in size_t so that doubling a large token count does not
  // overflow an unsigned int.
  size_t bytes = 2 * static_cast<size_t> (num_tokens) * sizeof (location_t);
  map->macro_locations
    = static_cast<location_t *> (set->reallocate (nullptr, bytes));
  // A macro that expands to nothing needs no entries, and its block may be null, which memset must
  // not be given.
  if (bytes)
    memset (map->macro_locations, 0, bytes);
  set->macro_maps.cache = set->macro_maps.used - 1;
  return map;
}

// Writes through the const map, since only the array it points to changes. ORIG_LOC is what
// spelling lookups follow, the other location what definition lookups follow;
// linemap_location_from_macro_definition_p takes equal values to mean a token of the macro's own
// body.
location_t
linemap_add_macro_token (const line_map_macro *map, unsigned int token_no,
                         location_t orig_loc,
                         location_t orig_parm_replacement_loc)
{
  zaf_assert (token_no < map->token_count);
  map->macro_locations[2 * token_no] = orig_loc;
  map->macro_locations[2 * token_no + 1] = orig_parm_replacement_loc;
  return map->start_location + token_no;
}

bool
linemap_has_macro_maps_p (const line_maps *set)
{
  // The array is allocated together with the first macro map, so once the table is initialized a
  // non-null array means there is at least one.
  return set->macro_maps.maps != nullptr;
}

location_t
linemap_module_location (line_maps *set, location_t from, const char *name)
{
  const line_map_ordinary *map = linemap_add (set, LC_MODULE, 0, name, 0);
  // linemap_add leaves the includer of an LC_MODULE map at 0, which would make it look like a main
  // file.
  const_cast<line_map_ordinary *> (map)->included_from = from;
  return linemap_line_start (set, 0, 0);
}

// Changes just the one map that LOC falls in. A reserved LOC has no map and fails the assertion.
void
linemap_module_set_includer (line_maps *set, location_t loc,
                             location_t includer)
{
  const line_map_ordinary *map = linemap_find_ordinary_map (set, loc);
  zaf_assert (map != nullptr);
  const_cast<line_map_ordinary *> (map)->included_from = includer;
}

location_t
linemap_module_resume (line_maps *set, unsigned int map_count)
{
  // MAP_COUNT is a number of maps, and the last of them is the one to resume. At least one map
  // must follow it, because its end is read from the start of its successor.
  zaf_assert (map_count >= 1 && map_count < set->ordinary_maps.used);
  const line_map_ordinary *prev = &set->ordinary_maps.maps[map_count - 1];
  location_t mask = (1U << prev->column_and_range_bits) - 1;
  // The last location of PREV, rounded down to the start of its line in the same way as
  // linemap_add does for an include point.
  location_t last_line_start
    = prev->start_location
      + ((prev[1].start_location - 1 - prev->start_location) & ~mask);
  unsigned int line = linemap_ordinary_line (prev, last_line_start);

  // PREV may move when the array grows; copy what is still needed.
  unsigned int sysp = prev->system_header_kind;
  const char *file = prev->file;
  location_t includer = prev->included_from;
  const line_map_ordinary *map
    = linemap_add (set, LC_RENAME_VERBATIM, sysp, file, line);
  if (!map)
    return 0;
  // linemap_add copied the includer of whichever map came last, which need not be that of the
  // resumed file, so it is put back here.
  const_cast<line_map_ordinary *> (map)->included_from = includer;
  return map->start_location;
}

void
linemap_check_unclosed_files (const line_maps *set)
{
  if (set->ordinary_maps.used == 0)
    return;
  // Starts at the innermost file and climbs from includer to includer. The main file ends the walk
  // unreported, since leaving it adds no map that could show it was left.
  for (const line_map_ordinary *map = last_ordinary_map (set);
       map && !main_file_map_p (map);
       map = linemap_included_from_linemap (set, map))
    fprintf (stderr, "line-map: file \"%s\" entered but not left\n",
             map->file);
}

// ---- Locations -------------------------------------------------------------

// Pins the table at the end of the ordinary space.
static location_t
ordinary_locations_exhausted (line_maps *set)
{
  set->highest_line_start = LINE_MAP_MAX_LOCATION - 1;
  set->highest_location = LINE_MAP_MAX_LOCATION - 1;
  // With a hint of 1, a column of 1 or more takes the early return in linemap_position_for_column
  // and gets the pinned location itself.
  set->column_hint = 1;
  return 0;
}

location_t
linemap_line_start (line_maps *set, unsigned int to_line,
                    unsigned int max_column_hint)
{
  const line_map_ordinary *map = last_ordinary_map (set);
  unsigned int crb = map->column_and_range_bits;
  unsigned int rb = map->range_bits;
  location_t highest = set->highest_location;
  unsigned int current_line
    = linemap_ordinary_line (map, set->highest_line_start);
  int64_t delta = static_cast<int32_t> (to_line - current_line);
  unsigned int effective_column_bits = crb - rb;
  // Computed wide: a far line must run out of locations, not wrap around
  // into those of earlier lines.
  uint64_t r;

  // The current layout is given up when going back, when a jump would waste locations, when the
  // line is too wide for it or far narrower than it, and when packed ranges or columns are no
  // longer affordable. With 12 bits per line, a jump of 80 lines (960) stays in the map, while one
  // of 100 lines (1200) does not.
  bool new_layout
    = delta < 0 || (delta > 10 && delta * crb > 1000)
      || static_cast<uint64_t> (max_column_hint)
           >= (static_cast<uint64_t> (1) << effective_column_bits)
      || (max_column_hint <= 80 && effective_column_bits >= 10)
      || (highest > LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES && rb > 0)
      || (highest > LINE_MAP_MAX_LOCATION_WITH_COLS
          && (set->column_hint != 0 || highest >= LINE_MAP_MAX_LOCATION));
  if (!new_layout)
    {
      // The layout is unchanged, so the first column that does not fit is unchanged too, whatever
      // the caller asked for.
      max_column_hint = set->column_hint;
      // Each line takes 1 << crb locations: from a line start of 2000 with 12 bits, 3 lines on is
      // 2000 + 3 * 4096 = 14288.
      r = set->highest_line_start + (static_cast<uint64_t> (delta) << crb);
    }
  else
    {
      unsigned int column_bits;
      unsigned int range_bits;
      if (max_column_hint > LINE_MAP_MAX_COLUMN_NUMBER
          || highest > LINE_MAP_MAX_LOCATION_WITH_COLS)
        {
          column_bits = 0;
          range_bits = 0;
          // With no column bits only column 0 can be told apart, and a stored hint of 1 says so to
          // linemap_position_for_column.
          max_column_hint = 1;
          if (highest >= LINE_MAP_MAX_LOCATION)
            return ordinary_locations_exhausted (set);
        }
      else
        {
          range_bits = highest <= LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES
                         ? set->default_range_bits
                         : 0;
          // Starts at 128 columns and widens until the hint fits: a hint of 200 takes 8 bits, and
          // the stored hint becomes 256, the first column that does not fit. With 5 range bits a
          // line then takes 13 bits.
          column_bits = 7;
          while (max_column_hint >= (1U << column_bits))
            column_bits++;
          max_column_hint = 1U << column_bits;
        }
      unsigned int new_crb = column_bits + range_bits;

      // New widths change how the locations of a map are read, so the map is kept only while it is
      // still on its first line, whose offset is 0 under any width. The highest column in use must
      // also fit the new width, the line offset must not overflow the shift, and the range bits
      // may not shrink.
      bool reuse
        = delta >= 0 && current_line == map->starting_line
          && linemap_ordinary_column (map, highest) < (1U << column_bits)
          && static_cast<uint64_t> (to_line - map->starting_line)
               < (static_cast<uint64_t> (1) << (32 - new_crb))
          && range_bits >= map->range_bits;
      // The new map continues the same file at TO_LINE, and the pointer is replaced because adding
      // a map may move the array.
      if (!reuse)
        map = linemap_add (set, LC_RENAME, map->system_header_kind,
                           map->file, to_line);
      line_map_ordinary *m = const_cast<line_map_ordinary *> (map);
      m->column_and_range_bits = static_cast<unsigned char> (new_crb);
      m->range_bits = static_cast<unsigned char> (range_bits);
      // For a map just made the line difference is 0, so the line begins at the map's start.
      r = map->start_location
          + (static_cast<uint64_t> (to_line - map->starting_line) << new_crb);
    }

  // The last ordinary location is where an exhausted table is pinned; it
  // never starts a line.
  if (r >= LINE_MAP_MAX_LOCATION - 1)
    return ordinary_locations_exhausted (set);
  location_t start = static_cast<location_t> (r);
  set->highest_line_start = start;
  // Starting the current line again, for instance to widen it, can give a start below columns
  // already handed out, so the highest location is only raised.
  if (start > set->highest_location)
    set->highest_location = start;
  set->column_hint = max_column_hint;
  return start;
}

location_t
linemap_position_for_column (line_maps *set, unsigned int to_column)
{
  location_t r = set->highest_line_start;
  if (to_column >= set->column_hint)
    {
      // Past these limits the column is dropped and the start of the line is returned.
      if (r > LINE_MAP_MAX_LOCATION_WITH_COLS
          || to_column > LINE_MAP_MAX_COLUMN_NUMBER)
        return r;
      const line_map_ordinary *map = last_ordinary_map (set);
      // The line is started again with 50 columns to spare, so that the next tokens do not force
      // another layout. With a hint of 128, column 130 asks for 180, which gives 8 column bits and
      // a hint of 256.
      r = linemap_line_start (set, linemap_ordinary_line (map, r),
                              to_column + 50);
      // Out of locations: adding the column to 0 would make a location of
      // some earlier map.
      if (r == 0)
        return 0;
      // The layout just chosen may have no column bits. Adding the column would then land on a
      // later line.
      if (last_ordinary_map (set)->column_and_range_bits == 0)
        return r;
    }
  // The low range bits stay 0, free for a packed range: with 5 of them, column 10 adds 320.
  r += to_column << last_ordinary_map (set)->range_bits;
  if (r >= set->highest_location)
    set->highest_location = r;
  return r;
}

// Works from the layout of MAP alone and starts no line, so LINE must not come before the map's
// first line.
location_t
linemap_position_for_line_and_column (line_maps *set,
                                      const line_map_ordinary *map,
                                      unsigned int line, unsigned int column)
{
  zaf_checking_assert (line >= map->starting_line);
  // Computed wide, so that a far line is clamped rather than wrapped.
  uint64_t wide = map->start_location
                  + (static_cast<uint64_t> (line - map->starting_line)
                     << map->column_and_range_bits);
  // Past the column limit the result stands for the line only.
  if (wide <= LINE_MAP_MAX_LOCATION_WITH_COLS)
    wide += (column & ((1U << map->column_and_range_bits) - 1))
            << map->range_bits;
  // The result is held below the macro maps, so that it cannot be taken for a token of an
  // expansion.
  location_t lowest_macro = linemap_lowest_macro_location (set);
  location_t r = wide >= lowest_macro ? lowest_macro - 1
                                      : static_cast<location_t> (wide);
  // Later maps start above the highest location, so raising it keeps them from covering the one
  // returned here.
  if (r > set->highest_location)
    set->highest_location = r;
  return r;
}

// ---- Lookups ---------------------------------------------------------------

const line_map_ordinary *
linemap_find_ordinary_map (const line_maps *set, location_t loc)
{
  if (IS_ADHOC_LOC (loc))
    loc = get_location_from_adhoc_loc (set, loc);
  // Reserved locations belong to no map. Callers that may pass one have to test for null.
  if (set == nullptr || loc < RESERVED_LOCATION_COUNT)
    return nullptr;
  const line_map_array<line_map_ordinary> &a = set->ordinary_maps;
  if (a.used == 0)
    return nullptr;

  unsigned int m = a.cache;
  // The cached index is only a hint and is brought into the array before use. It is updated even
  // though the table is const.
  if (m >= a.used)
    m = a.used - 1;
  // A map reaches up to the start of the next one, and the last map has no upper end.
  if (loc >= a.maps[m].start_location
      && (m + 1 == a.used || loc < a.maps[m + 1].start_location))
    return &a.maps[m];

  unsigned int low, high;
  if (loc >= a.maps[m].start_location)
    {
      low = m;
      high = a.used;
    }
  else
    {
      low = 0;
      high = m;
    }
  // LOW moves to a map that starts at or before LOC, HIGH to one that starts after it. With starts
  // 100, 200, 300 and 400, a cache of 0 and LOC 350, LOW becomes 2, then HIGH becomes 3, and map 2
  // is the answer. Among maps with the same start the last one wins.
  while (high - low > 1)
    {
      unsigned int mid = (low + high) / 2;
      if (loc < a.maps[mid].start_location)
        high = mid;
      else
        low = mid;
    }
  a.cache = low;
  return &a.maps[low];
}

// Macro maps are stored with descending starts, so the search is mirrored: a lower location means
// a higher index. LOC must lie in the macro range and must not be an ad-hoc location.
unsigned int
linemap_lookup_macro_index (const line_maps *set, location_t loc)
{
  const line_map_array<line_map_macro> &a = set->macro_maps;
  zaf_assert (a.used > 0);
  unsigned int m = a.cache;
  if (m >= a.used)
    m = a.used - 1;
  unsigned int low, high;
  if (loc < a.maps[m].start_location)
    {
      low = m;
      high = a.used - 1;
    }
  else if (loc < a.maps[m].start_location + a.maps[m].token_count)
    return m;
  else
    {
      // LOC lies above the cached map, so it belongs to a map made earlier, and there has to be
      // one.
      zaf_assert (m > 0);
      low = 0;
      high = m - 1;
    }
  // Finds the lowest index whose start is not above LOC. With starts 900, 800 and 700, LOC 750
  // gives index 2. A map without tokens shares its start with the map before it, and taking the
  // lowest index picks the one that has tokens.
  while (low < high)
    {
      unsigned int mid = (low + high) / 2;
      if (loc < a.maps[mid].start_location)
        low = mid + 1;
      else
        high = mid;
    }
  a.cache = high;
  return high;
}

const line_map *
linemap_lookup (const line_maps *set, location_t loc)
{
  // Stripped first, because the ad-hoc bit would make the value compare above the macro locations.
  if (IS_ADHOC_LOC (loc))
    loc = get_location_from_adhoc_loc (set, loc);
  if (set->macro_maps.used == 0 || loc < linemap_lowest_macro_location (set))
    return linemap_find_ordinary_map (set, loc);
  return &set->macro_maps.maps[linemap_lookup_macro_index (set, loc)];
}

const line_map_ordinary *
linemap_included_from_linemap (const line_maps *set,
                               const line_map_ordinary *map)
{
  // A main file's includer is 0, a reserved location, so the result for it is null.
  return linemap_find_ordinary_map (set, map->included_from);
}

// ---- Ad-hoc locations and packed ranges ------------------------------------

void
linemap_rebuild_adhoc_table (line_maps *set)
{
  // The hash holds addresses of entries and must be made anew when they are at other addresses
  // than those it recorded. The entries keep their indexes, so ad-hoc locations already handed out
  // stay valid.
  set->adhoc_hash = htab_create (100, adhoc_location_hash, adhoc_location_eq,
                                 nullptr);
  for (unsigned int i = 0; i < set->adhoc_used; i++)
    {
      adhoc_location_entry *e = &set->adhoc_entries[i];
      void **slot = htab_find_slot (set->adhoc_hash, e, INSERT);
      *slot = e;
    }
}

// Run over the slots of the hash after the entry array has moved; DATA holds the old and the new
// address of the array. Hashes depend on what an entry contains and not on where it is, so the
// slots can stay in place.
int
adhoc_location_rebase (void **slot, void *data)
{
  const uintptr_t *pair = static_cast<const uintptr_t *> (data);
  // Unsigned arithmetic gives the right address even if the block moved down. With the array going
  // from 1000 to 5000, an entry at 1048 is now at 5048.
  uintptr_t moved = reinterpret_cast<uintptr_t> (*slot) + (pair[1] - pair[0]);
  *slot = reinterpret_cast<void *> (moved);
  // A nonzero result tells htab_traverse to go on to the next slot.
  return 1;
}

// The entry of an ad-hoc location; LOC must be one the table handed out.
static const adhoc_location_entry *
adhoc_entry (const line_maps *set, location_t loc)
{
  zaf_assert (set != nullptr && IS_ADHOC_LOC (loc));
  // Without its ad-hoc bit, the location is the entry's index in the array.
  unsigned int index = loc & ~LINE_MAP_ADHOC_BIT;
  zaf_assert (index < set->adhoc_used);
  return &set->adhoc_entries[index];
}

location_t
get_location_from_adhoc_loc (const line_maps *set, location_t loc)
{
  return adhoc_entry (set, loc)->location;
}

void *
get_data_from_adhoc_loc (const line_maps *set, location_t loc)
{
  return adhoc_entry (set, loc)->data;
}

source_range
get_range_from_adhoc_loc (const line_maps *set, location_t loc)
{
  return adhoc_entry (set, loc)->range;
}

unsigned int
get_discriminator_from_adhoc_loc (const line_maps *set, location_t loc)
{
  return adhoc_entry (set, loc)->discriminator;
}

// Plain locations have no room for a discriminator, so theirs is 0. The accessor above takes
// ad-hoc locations alone and asserts on others.
unsigned int
get_discriminator_from_loc (const line_maps *set, location_t loc)
{
  if (IS_ADHOC_LOC (loc))
    return get_discriminator_from_adhoc_loc (set, loc);
  return 0;
}

// Only the distance from caret to finish can be packed, so the caret must be the start of the
// range and nothing else may be attached. A true result is no promise: get_or_create_combined_loc
// still checks that the distance fits.
bool
line_maps::can_be_stored_compactly_p (location_t locus,
                                      source_range src_range, void *data,
                                      unsigned int discriminator) const
{
  if (data != nullptr || discriminator != 0)
    return false;
  if (locus != src_range.start || src_range.finish < src_range.start)
    return false;
  if (locus < RESERVED_LOCATION_COUNT
      || locus >= LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES)
    return false;
  if (macro_maps.used == 0)
    return src_range.finish < LINE_MAP_ADHOC_BIT;
  location_t lowest_macro = linemap_lowest_macro_location (this);
  // Macro tokens have no range bits. An ad-hoc finish lies above the lowest macro location and is
  // refused by the same test.
  return locus < lowest_macro && src_range.finish < lowest_macro;
}

// Tries the cheapest form first: the range packed into the caret's low bits, then the bare caret,
// then an entry of the ad-hoc table, shared with earlier calls that gave the same values.
location_t
line_maps::get_or_create_combined_loc (location_t locus,
                                       source_range src_range, void *data,
                                       unsigned int discriminator)
{
  if (IS_ADHOC_LOC (locus))
    locus = get_location_from_adhoc_loc (this, locus);
  // Without data, location 0 stays 0, and a range or discriminator passed with it is dropped.
  if (locus == 0 && data == nullptr)
    return 0;

  if (can_be_stored_compactly_p (locus, src_range, data, discriminator))
    {
      const line_map_ordinary *map = linemap_find_ordinary_map (this, locus);
      unsigned int rb = map->range_bits;
      // K counts columns. With 5 range bits, start 1024 and finish 1120, it is 96 >> 5 = 3 and the
      // result is 1027; from 32 columns on K no longer fits and the table is used.
      location_t k = (src_range.finish - src_range.start) >> rb;
      // Pack only what reads back as given: a finish in another map, with
      // other range bits, would come back as some other location.
      if (k < (1U << rb) && src_range.start + (k << rb) == src_range.finish)
        {
          optimized_ranges++;
          return locus | k;
        }
    }

  // A range that is just its caret needs no entry. This catches macro tokens and locations too
  // high for packing.
  if (locus == src_range.start && locus == src_range.finish && data == nullptr
      && discriminator == 0)
    return locus;
  // Counts requests, not entries, so a range found in the table again is counted again.
  if (data == nullptr && discriminator == 0)
    unoptimized_ranges++;

  adhoc_location_entry key;
  key.location = locus;
  key.range = src_range;
  key.data = data;
  key.discriminator = discriminator;

  // Look up first and insert only once the array has room, so that the
  // slot handed out by the insertion is filled at once.
  const adhoc_location_entry *found
    = static_cast<const adhoc_location_entry *> (htab_find_with_hash (
      adhoc_hash, &key, adhoc_location_hash (&key)));
  if (found)
    return LINE_MAP_ADHOC_BIT
           | static_cast<location_t> (found - adhoc_entries);

  // Growing must come before the insertion, because rebasing adjusts each slot of the hash by the
  // distance moved and a slot still empty inside has no address to adjust.
  if (adhoc_used == adhoc_allocated)
    {
      adhoc_location_entry *old = adhoc_entries;
      unsigned int capacity = adhoc_allocated ? adhoc_allocated * 2 : 128;
      size_t bytes = capacity * sizeof (adhoc_location_entry);
      adhoc_entries = static_cast<adhoc_location_entry *> (
        reallocate ? reallocate (old, bytes) : xrealloc (old, bytes));
      adhoc_allocated = capacity;
      // The first allocation has no old block and the hash is still empty, so there is nothing to
      // rebase.
      if (capacity > 128)
        {
          uintptr_t pair[2] = { reinterpret_cast<uintptr_t> (old),
                                reinterpret_cast<uintptr_t> (adhoc_entries) };
          htab_traverse (adhoc_hash, adhoc_location_rebase, pair);
        }
    }

  // KEY serves only to find the slot. The slot must then point to the copy in the array, as KEY is
  // gone after the return.
  void **slot = htab_find_slot (adhoc_hash, &key, INSERT);
  adhoc_location_entry *entry = &adhoc_entries[adhoc_used];
  *entry = key;
  *slot = entry;
  // The result uses the count before the increment, which is the index of the entry just filled.
  return LINE_MAP_ADHOC_BIT | adhoc_used++;
}

location_t
line_maps::make_location (location_t caret, location_t start,
                          location_t finish)
{
  // START and FINISH may carry ranges of their own: the new range runs from the beginning of the
  // first to the end of the second, and the caret loses any range it had. The leading :: is needed
  // because members of the same names hide the free functions here.
  location_t pure = ::get_pure_location (this, caret);
  source_range range;
  range.start = ::get_range_from_loc (this, start).start;
  range.finish = ::get_range_from_loc (this, finish).finish;
  return get_or_create_combined_loc (pure, range, nullptr, 0);
}

source_range
get_range_from_loc (const line_maps *set, location_t loc)
{
  if (IS_ADHOC_LOC (loc))
    return get_range_from_adhoc_loc (set, loc);
  // None of these has a packed range. Their low bits are part of the position, so the range is the
  // location alone.
  if (set == nullptr || loc < RESERVED_LOCATION_COUNT
      || loc >= linemap_lowest_macro_location (set)
      || loc > LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES)
    return source_range::from_location (loc);
  const line_map_ordinary *map = linemap_find_ordinary_map (set, loc);
  if (map == nullptr)
    return source_range::from_location (loc);
  unsigned int rb = map->range_bits;
  // Reverses the packing: 1027 with 5 range bits has k = 3, so it starts at 1024 and finishes at
  // 1024 + 96 = 1120.
  location_t k = loc & ((1U << rb) - 1);
  return source_range::from_locations (loc - k, (loc - k) + (k << rb));
}

source_range
line_maps::get_range_from_loc (location_t loc) const
{
  return ::get_range_from_loc (this, loc);
}

location_t
get_pure_location (const line_maps *set, location_t loc)
{
  if (set == nullptr)
    return loc;
  if (IS_ADHOC_LOC (loc))
    loc = get_location_from_adhoc_loc (set, loc);
  if (loc >= linemap_lowest_macro_location (set)
      || loc < RESERVED_LOCATION_COUNT)
    return loc;
  const line_map_ordinary *map = linemap_find_ordinary_map (set, loc);
  if (map == nullptr)
    return loc;
  // Clears the packed range and leaves the caret: 1027 with 5 range bits gives 1024.
  return loc & ~((1U << map->range_bits) - 1);
}

location_t
line_maps::get_pure_location (location_t loc) const
{
  return ::get_pure_location (this, loc);
}

bool
pure_location_p (const line_maps *set, location_t loc)
{
  // An ad-hoc location is never pure, even if its range is no more than its caret.
  if (IS_ADHOC_LOC (loc))
    return false;
  const line_map *map = linemap_lookup (set, loc);
  if (map == nullptr || linemap_macro_expansion_map_p (map))
    return true;
  return (loc & ((1U << as_ordinary_map (map)->range_bits) - 1)) == 0;
}

bool
line_maps::pure_location_p (location_t loc) const
{
  return ::pure_location_p (this, loc);
}

// ---- Resolution and unwinding ----------------------------------------------

bool
linemap_macro_expansion_map_p (const line_map *map)
{
  // The start alone tells the kinds apart, because linemap_enter_macro refuses starts below
  // LINE_MAP_MAX_LOCATION and linemap_add keeps ordinary maps under it. Null counts as not a macro
  // map.
  return map != nullptr && map->start_location >= LINE_MAP_MAX_LOCATION;
}

bool
linemap_in_macro_expansion_p (const line_maps *set, location_t loc)
{
  loc = unwrap (set, loc);
  // Without macro maps the bound is the ad-hoc bit, which no unwrapped location reaches, so the
  // answer is false.
  return loc >= linemap_lowest_macro_location (set);
}

location_t
linemap_macro_map_loc_unwind_toward_spelling (const line_maps *set,
                                              const line_map_macro *map,
                                              location_t loc)
{
  // Goes one level only; for a token that passed through several macros the result can be a macro
  // location again.
  return macro_token_location (set, map, loc, 0);
}

// Follows macro maps from LOC, taking entry WHICH of each token (0 the
// spelling, 1 the definition), or the expansion point when WHICH is -1.
static location_t
resolve_through_macros (const line_maps *set, location_t loc, int which,
                        const line_map_ordinary **out)
{
  const line_map *map;
  for (;;)
    {
      // The lookup strips an ad-hoc wrapper from LOC but leaves LOC itself alone, so the location
      // returned can still be ad-hoc.
      map = linemap_lookup (set, loc);
      if (!linemap_macro_expansion_map_p (map))
        break;
      const line_map_macro *macro = as_macro_map (map);
      if (which < 0)
        loc = macro->expansion;
      else
        loc = macro_token_location (set, macro, loc,
                                    static_cast<unsigned int> (which));
    }
  if (out)
    *out = as_ordinary_map (map);
  return loc;
}

location_t
linemap_resolve_location (const line_maps *set, location_t loc,
                          enum location_resolution_kind kind,
                          const line_map_ordinary **map)
{
  location_t caret = IS_ADHOC_LOC (loc) ? get_location_from_adhoc_loc (set, loc)
                                        : loc;
  // A reserved location cannot be resolved further. It comes back as given, with any ad-hoc
  // wrapper, and the map is null.
  if (caret < RESERVED_LOCATION_COUNT)
    {
      if (map)
        *map = nullptr;
      return loc;
    }
  switch (kind)
    {
    case LRK_MACRO_EXPANSION_POINT:
      // The caret is passed here, so an ad-hoc LOC outside macros comes back bare. The two cases
      // below pass LOC itself and give it back with its wrapper.
      return resolve_through_macros (set, caret, -1, map);
    case LRK_SPELLING_LOCATION:
      return resolve_through_macros (set, loc, 0, map);
    case LRK_MACRO_DEFINITION_LOCATION:
      return resolve_through_macros (set, loc, 1, map);
    }
  fancy_abort (__FILE__, 1735, "linemap_resolve_location");
}

// On entry *MAP must be the macro map that holds LOC, and on return it is the map of the result.
// If the token's spelling lies in another macro map the step goes there, otherwise to the point
// where this macro was expanded.
location_t
linemap_unwind_toward_expansion (const line_maps *set, location_t loc,
                                 const line_map **map)
{
  loc = unwrap (set, loc);
  loc = unwrap (set, loc);
  const line_map_macro *macro = as_macro_map (*map);
  location_t spelling = macro_token_location (set, macro, loc, 0);
  const line_map *spelling_map = linemap_lookup (set, spelling);
  if (linemap_macro_expansion_map_p (spelling_map))
    {
      *map = spelling_map;
      return spelling;
    }
  *map = linemap_lookup (set, macro->expansion);
  return macro->expansion;
}

static bool
map_in_system_header_p (const line_map_ordinary *map)
{
  // Null means a reserved location and counts as not in a system header, so callers test for
  // reserved locations separately.
  return map != nullptr && map->system_header_kind != 0;
}

// Climbs out of expansions until the token's spelling is a real location outside system headers.
// If LOC is in no macro, or fits already, it is returned at once and *MAP is not written.
location_t
linemap_unwind_to_first_non_reserved_loc (const line_maps *set,
                                          location_t loc,
                                          const line_map **map)
{
  loc = unwrap (set, loc);
  const line_map *current = linemap_lookup (set, loc);
  if (!linemap_macro_expansion_map_p (current))
    return loc;

  const line_map_ordinary *ordinary;
  location_t spelling
    = linemap_resolve_location (set, loc, LRK_SPELLING_LOCATION, &ordinary);
  if (spelling >= RESERVED_LOCATION_COUNT && !map_in_system_header_p (ordinary))
    return loc;

  // The climb also ends once LOC has left the macros, even if it is then in a system header.
  while (linemap_macro_expansion_map_p (current)
         && (spelling < RESERVED_LOCATION_COUNT
             || map_in_system_header_p (ordinary)))
    {
      // LOC and CURRENT change together, which keeps CURRENT the map of LOC as the next step
      // requires.
      loc = linemap_unwind_toward_expansion (set, loc, &current);
      spelling = linemap_resolve_location (set, loc, LRK_SPELLING_LOCATION,
                                           &ordinary);
    }
  if (map)
    *map = current;
  return loc;
}

bool
linemap_location_from_macro_definition_p (const line_maps *set,
                                          location_t loc)
{
  if (!linemap_in_macro_expansion_p (set, loc))
    return false;
  for (;;)
    {
      const line_map_macro *map = as_macro_map (linemap_lookup (set, loc));
      location_t spelling = macro_token_location (set, map, loc, 0);
      // The token reached this map through another expansion, so the question is put again one
      // level further in.
      if (linemap_in_macro_expansion_p (set, spelling))
        {
          loc = spelling;
          continue;
        }
      // In the innermost map, a token from the macro's body has equal spelling and definition
      // entries, while one from an argument has different ones.
      return spelling == macro_token_location (set, map, loc, 1);
    }
}

// ---- Expansion and position queries ----------------------------------------

expanded_location
linemap_expand_location (const line_maps *set, const line_map *map,
                         location_t loc)
{
  // Starts out zeroed, and that is the answer for a reserved location, apart from the data of an
  // ad-hoc one.
  expanded_location xloc = expanded_location ();
  if (IS_ADHOC_LOC (loc))
    {
      xloc.data = get_data_from_adhoc_loc (set, loc);
      loc = get_location_from_adhoc_loc (set, loc);
    }
  if (loc < RESERVED_LOCATION_COUNT)
    return xloc;
  // Checked after the reserved locations, for which a null map is accepted. Others need the
  // ordinary map they lie in, so a macro location has to be resolved before the call.
  if (map == nullptr)
    fancy_abort (__FILE__, 1890, "linemap_expand_location");
  if (linemap_macro_expansion_map_p (map) || loc >= LINE_MAP_MAX_LOCATION)
    fancy_abort (__FILE__, 1898, "linemap_expand_location");
  const line_map_ordinary *ord = as_ordinary_map (map);
  xloc.file = ord->file;
  xloc.line = static_cast<int> (linemap_ordinary_line (ord, loc));
  xloc.column = static_cast<int> (linemap_ordinary_column (ord, loc));
  xloc.in_system_header = ord->system_header_kind != 0;
  return xloc;
}

// The ordinary map of LOC's expansion point, null for a reserved LOC.
static const line_map_ordinary *
expansion_point_map (const line_maps *set, location_t *loc)
{
  *loc = unwrap (set, unwrap (set, *loc));
  if (*loc < RESERVED_LOCATION_COUNT)
    return nullptr;
  // The caller's location is replaced along with finding the map, so that the line is read from
  // the map it belongs to.
  const line_map_ordinary *map;
  *loc = resolve_through_macros (set, *loc, -1, &map);
  zaf_checking_assert (map != nullptr);
  return map;
}

// A token from nested macros gets the line where the outermost one was expanded. A reserved
// location gives 0.
int
linemap_get_expansion_line (const line_maps *set, location_t loc)
{
  const line_map_ordinary *map = expansion_point_map (set, &loc);
  if (map == nullptr)
    return 0;
  return static_cast<int> (linemap_ordinary_line (map, loc));
}

// Returns the map's own pointer and no copy, or null for a reserved location.
const char *
linemap_get_expansion_filename (const line_maps *set, location_t loc)
{
  const line_map_ordinary *map = expansion_point_map (set, &loc);
  return map ? map->file : nullptr;
}

const char *
linemap_map_get_macro_name (const line_map_macro *map)
{
  zaf_assert (map != nullptr && map->macro != nullptr);
  return _cpp_node_name (map->macro);
}

bool
linemap_location_in_system_header_p (const line_maps *set, location_t loc)
{
  loc = unwrap (set, loc);
  if (loc < RESERVED_LOCATION_COUNT)
    return false;
  for (;;)
    {
      const line_map *map = linemap_lookup (set, loc);
      // The expansion point followed below may itself be reserved and then has no map. Such a
      // token counts as outside system headers.
      if (map == nullptr)
        return false;
      if (!linemap_macro_expansion_map_p (map))
        return as_ordinary_map (map)->system_header_kind != 0;
      const line_map_macro *macro = as_macro_map (map);
      location_t spelling = macro_token_location (set, macro, loc, 0);
      // A token that a built-in macro made counts where it was expanded.
      if (spelling < RESERVED_LOCATION_COUNT)
        loc = macro->expansion;
      else
        loc = spelling;
    }
}

const line_map *
first_common_macro_map (const line_maps *set, location_t loc0,
                        location_t loc1, location_t *res_loc0,
                        location_t *res_loc1)
{
  *res_loc0 = loc0;
  *res_loc1 = loc1;
  // The results above stay as the caller's own locations unless a common map is found.
  const line_map *map0 = linemap_lookup (set, loc0);
  const line_map *map1 = linemap_lookup (set, loc1);
  loc0 = unwrap (set, loc0);
  loc1 = unwrap (set, loc1);
  while (linemap_macro_expansion_map_p (map0)
         && linemap_macro_expansion_map_p (map1) && map0 != map1)
    {
      // The map with the lower start was made later: the inner expansion.
      if (map0->start_location < map1->start_location)
        {
          loc0 = as_macro_map (map0)->expansion;
          map0 = linemap_lookup (set, loc0);
        }
      else
        {
          loc1 = as_macro_map (map1)->expansion;
          map1 = linemap_lookup (set, loc1);
        }
    }
  // The loop also stops once one side has reached an ordinary map. If both are then in the same
  // one, that map is returned, so the result need not be a macro map.
  if (map0 != map1)
    return nullptr;
  *res_loc0 = loc0;
  *res_loc1 = loc1;
  return map0;
}

// Positive if PRE comes before POST, negative if it comes after, and 0 if their carets are the
// same: 1000 against 1064 gives 64, the other way round -64. Macro tokens are first compared by
// where they were expanded.
int
linemap_compare_locations (const line_maps *set, location_t pre,
                           location_t post)
{
  location_t l0 = unwrap (set, pre);
  location_t l1 = unwrap (set, post);
  if (l0 == l1)
    return 0;

  bool pre_in_macro = linemap_in_macro_expansion_p (set, l0);
  bool post_in_macro = linemap_in_macro_expansion_p (set, l1);
  if (pre_in_macro)
    l0 = linemap_resolve_location (set, l0, LRK_MACRO_EXPANSION_POINT,
                                   nullptr);
  if (post_in_macro)
    l1 = linemap_resolve_location (set, l1, LRK_MACRO_EXPANSION_POINT,
                                   nullptr);

  if (l0 == l1 && pre_in_macro && post_in_macro)
    {
      // Two tokens of one expansion: their order in it decides.
      if (first_common_macro_map (set, pre, post, &l0, &l1))
        return static_cast<int> (static_cast<int32_t> (l1 - l0));
      if (l0 <= LINE_MAP_MAX_LOCATION_WITH_COLS)
        fancy_abort (__FILE__, 1518, "linemap_compare_locations");
      l0 = pre;
      l1 = post;
    }

  // first_common_macro_map can hand back PRE and POST still wrapped, and the index in an ad-hoc
  // location says nothing about order.
  l0 = unwrap (set, l0);
  l1 = unwrap (set, l1);
  return static_cast<int> (static_cast<int32_t> (l1 - l0));
}

// Whenever the shifted position cannot be expressed, the location comes back unshifted, without
// its ad-hoc wrapper. Callers therefore cannot count on the column having moved.
location_t
linemap_position_for_loc_and_offset (line_maps *set, location_t loc,
                                     unsigned int column_offset)
{
  if (IS_ADHOC_LOC (loc))
    loc = get_location_from_adhoc_loc (set, loc);
  if (loc < RESERVED_LOCATION_COUNT || column_offset == 0
      || linemap_in_macro_expansion_p (set, loc))
    return loc;

  const line_map_ordinary *map;
  loc = linemap_resolve_location (set, loc, LRK_SPELLING_LOCATION, &map);
  if (map == nullptr)
    return loc;
  // LOC is not below the start of its map, so a sum at or below that start means the offset was so
  // large that the arithmetic wrapped.
  if (map->start_location >= loc + (column_offset << map->range_bits))
    return loc;

  unsigned int line = linemap_ordinary_line (map, loc);
  unsigned int column = linemap_ordinary_column (map, loc);
  // A line number counted past the largest wrapped round to a small one,
  // which no position of this map has.
  if (line < map->starting_line)
    return loc;

  const line_map_ordinary *last = last_ordinary_map (set);
  // One line can go on in a later map when linemap_line_start widened it midway. Such a map is
  // entered only if it is a plain rename of the same file that starts no later than this line.
  while (map != last
         && loc + (column_offset << map->range_bits) >= map[1].start_location)
    {
      const line_map_ordinary *next = map + 1;
      if (next->reason != LC_RENAME || next->starting_line > line
          || next->file == nullptr || map->file == nullptr
          || strcmp (next->file, map->file) != 0)
        return loc;
      map = next;
    }

  column += column_offset;
  // A column too wide for these bits would carry into the next line. With 12 bits per line, 5 of
  // them for ranges, 7 are left: column 120 moved by 10 gives 130, which is over 127.
  unsigned int column_bits = map->column_and_range_bits - map->range_bits;
  if (static_cast<uint64_t> (column) >= (static_cast<uint64_t> (1) << column_bits))
    return loc;

  location_t r = linemap_position_for_line_and_column (set, map, line, column);
  // Confirms that the position still falls in the map it was computed from and not in its
  // successor.
  if (linemap_lookup (set, r) == map)
    return r;
  return loc;
}

bool
linemap_get_file_highest_location (const line_maps *set,
                                   const char *file_name, location_t *loc)
{
  if (set == nullptr || set->ordinary_maps.used == 0)
    return false;
  unsigned int i = set->ordinary_maps.used;
  // Tested before the decrement, so index 0 is visited and the unsigned counter does not wrap
  // inside the loop. Going backward makes the file's last map decide.
  while (i-- > 0)
    {
      const char *file = set->ordinary_maps.maps[i].file;
      if (file && filename_cmp (file, file_name) == 0)
        {
          // The last map ends at the highest location so far, any other right before its
          // successor. *LOC is not written when the file is not found.
          if (i + 1 == set->ordinary_maps.used)
            *loc = set->highest_location;
          else
            *loc = set->ordinary_maps.maps[i + 1].start_location - 1;
          return true;
        }
    }
  return false;
}

// ---- Reports ---------------------------------------------------------------

static const char *const lc_reason_names[]
  = { "LC_ENTER",           "LC_LEAVE",       "LC_RENAME",
      "LC_RENAME_VERBATIM", "LC_ENTER_MACRO", "LC_MODULE" };

void
linemap_dump (FILE *stream, const line_maps *set, unsigned int ix,
              bool is_macro)
{
  if (stream == nullptr)
    stream = stderr;
  if (!is_macro)
    {
      const line_map_ordinary *map = &set->ordinary_maps.maps[ix];
      // The names are indexed by the reason's value, with LC_MODULE last, so a new reason needs
      // its name in the same position.
      const char *reason = map->reason < LC_MODULE + 1
                             ? lc_reason_names[map->reason]
                             : "???";
      fprintf (stream, "Map #%u [%p] - LOC: %u - REASON: %s - SYSP: %s\n", ix,
               static_cast<const void *> (map), map->start_location, reason,
               map->system_header_kind ? "yes" : "no");
      fprintf (stream, "File: %s:%d\n", map->file,
               static_cast<int> (map->starting_line));
      const line_map_ordinary *includer
        = linemap_included_from_linemap (set, map);
      if (includer)
        fprintf (stream, "Included from: [%d] %s\n",
                 static_cast<int> (includer - set->ordinary_maps.maps),
                 includer->file);
      else
        fprintf (stream, "Included from: [%d] %s\n", -1, "None");
    }
  else
    {
      const line_map_macro *map = &set->macro_maps.maps[ix];
      // Macro maps store neither a reason nor a header kind, so both words are fixed here.
      fprintf (stream, "Map #%u [%p] - LOC: %u - REASON: %s - SYSP: %s\n", ix,
               static_cast<const void *> (map), map->start_location,
               "LC_ENTER_MACRO", "no");
      fprintf (stream, "Macro: %s (%u tokens)\n",
               linemap_map_get_macro_name (map), map->token_count);
    }
  fprintf (stream, "\n");
}

// Writes one braced record: P the file, F its includer, L and C line and column, S the system
// header flag, M the map, E whether resolving changed the location, then the location as given and
// as resolved. Location 0 prints nothing.
void
linemap_print_location (const line_maps *set, location_t loc, FILE *stream)
{
  loc = unwrap (set, loc);
  if (loc == 0)
    return;
  const line_map_ordinary *map;
  location_t r = linemap_resolve_location (set, loc,
                                           LRK_MACRO_DEFINITION_LOCATION, &map);
  // A reserved location has no map, so the line, column and flags are printed as -1.
  if (map == nullptr)
    {
      fprintf (stream, "{P:%s;F:%s;L:%d;C:%d;S:%d;M:%p;E:%d,LOC:%d,R:%d}", "",
               "", -1, -1, -1, static_cast<const void *> (map), -1,
               static_cast<int> (loc), static_cast<int> (r));
      return;
    }
  const char *from;
  // A changed location means that a macro was resolved, and the includer is then not looked up.
  if (r != loc)
    from = "N/A";
  else
    {
      const line_map_ordinary *includer
        = linemap_included_from_linemap (set, map);
      from = includer ? includer->file : "<NULL>";
    }
  // R may come straight from a macro's token entry and still be ad-hoc, so the caret is taken
  // before line and column are read.
  location_t caret = unwrap (set, r);
  fprintf (stream, "{P:%s;F:%s;L:%d;C:%d;S:%d;M:%p;E:%d,LOC:%d,R:%d}",
           map->file, from, static_cast<int> (linemap_ordinary_line (map, caret)),
           static_cast<int> (linemap_ordinary_column (map, caret)),
           map->system_header_kind ? 1 : 0, static_cast<const void *> (map),
           r != loc ? 1 : 0, static_cast<int> (loc), static_cast<int> (r));
}

void
linemap_get_statistics (const line_maps *set, linemap_stats *s)
{
  *s = linemap_stats ();
  s->num_ordinary_maps_allocated = set->ordinary_maps.allocated;
  s->num_ordinary_maps_used = set->ordinary_maps.used;
  s->ordinary_maps_allocated_size
    = static_cast<long> (set->ordinary_maps.allocated
                         * sizeof (line_map_ordinary));
  s->ordinary_maps_used_size
    = static_cast<long> (set->ordinary_maps.used * sizeof (line_map_ordinary));
  s->num_expanded_macros = num_expanded_macros_counter;
  s->num_macro_tokens = num_macro_tokens_counter;
  s->num_macro_maps_used = set->macro_maps.used;
  s->macro_maps_allocated_size
    = static_cast<long> (set->macro_maps.allocated * sizeof (line_map_macro));
  s->macro_maps_used_size
    = static_cast<long> (set->macro_maps.used * sizeof (line_map_macro));
  if (linemap_has_macro_maps_p (set))
    for (unsigned int i = 0; i < set->macro_maps.used; i++)
      {
        const line_map_macro *map = &set->macro_maps.maps[i];
        // Two locations are stored per token. Where both are equal, as for tokens of a macro's own
        // body, the second one is counted as duplicated below.
        s->macro_maps_locations_size
          += static_cast<long> (2 * map->token_count * sizeof (location_t));
        for (unsigned int t = 0; t < map->token_count; t++)
          if (map->macro_locations[2 * t] == map->macro_locations[2 * t + 1])
            s->duplicated_macro_maps_locations_size
              += static_cast<long> (sizeof (location_t));
      }
  s->adhoc_table_size
    = static_cast<long> (set->adhoc_allocated * sizeof (adhoc_location_entry));
  s->adhoc_table_entries_used = set->adhoc_used;
}

// The two numbers are upper limits, cut to the maps in use. A limit of 0 leaves out that section
// with its heading.
void
linemap_dump_table (FILE *stream, const line_maps *set,
                    unsigned int num_ordinary, unsigned int num_macro)
{
  if (set == nullptr)
    return;
  if (stream == nullptr)
    stream = stderr;
  fprintf (stream, "# of ordinary maps:  %d\n",
           static_cast<int> (set->ordinary_maps.used));
  fprintf (stream, "# of macro maps:     %d\n",
           static_cast<int> (set->macro_maps.used));
  fprintf (stream, "Include stack depth: %d\n",
           static_cast<int> (set->include_depth));
  fprintf (stream, "Highest location:    %u\n", set->highest_location);
  if (num_ordinary)
    {
      fprintf (stream, "\nOrdinary line maps\n");
      for (unsigned int i = 0;
           i < num_ordinary && i < set->ordinary_maps.used; i++)
        linemap_dump (stream, set, i, false);
      fprintf (stream, "\n");
    }
  if (num_macro)
    {
      fprintf (stream, "\nMacro line maps\n");
      for (unsigned int i = 0; i < num_macro && i < set->macro_maps.used; i++)
        linemap_dump (stream, set, i, true);
      fprintf (stream, "\n");
    }
}
