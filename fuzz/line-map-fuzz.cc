// A line table driven by arbitrary bytes: each input is a sequence of
// operations (start a line, take a column, enter, leave or rename a file,
// expand a macro, combine a location with a range).  Every location handed
// out must expand to the file, line and column it was asked for, and must
// keep doing so while the table grows, also once its location space runs
// out; macro tokens must resolve to their spelling and expansion points and
// compare in token order; combined locations must give back their range,
// data and discriminator.

#include "dorize/line-map.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Aborting, rather than returning a status, makes a broken rule end the run at once, with the
// failed check named on stderr.
void
check (bool ok, const char *what)
{
  if (!ok)
    {
      fprintf (stderr, "line-map-fuzz: %s\n", what);
      abort ();
    }
}

// Serves as the table's round_allocation hook. Handing the size back unrounded adds no slack to a
// request that could hide an access just past the end of an array.
size_t
exact_size (size_t size)
{
  return size;
}

// A location together with the answers it must keep giving. The column is the expected one, which
// is 0 where the map holds no columns.
struct point
{
  location_t loc;
  const char *file;
  int line;
  int column;
};

// A combined location and what it was built from, kept so that it can be read back after the table
// has grown.
struct combined
{
  location_t loc;
  source_range range;
  void *data;
  unsigned int discriminator;
};

// check_point compares these names by pointer, not by content, so a file name given to the table
// has to come from this array.
const char *const files[] = { "main.c", "a.h", "b.h", "c.h" };

// Passed to the table as a cpp_hashnode through a cast, so its layout must agree with what is read
// through that pointer.
struct fake_node
{
  const unsigned char *name;
  unsigned int len;
  unsigned int hash;
};

// Looks the map up afresh on each call instead of keeping a pointer, because the array of maps may
// move as it grows.
void
check_point (const line_maps *set, const point &p)
{
  expanded_location x
    = linemap_expand_location (set, linemap_lookup (set, p.loc), p.loc);
  check (x.file == p.file, "file changed");
  check (x.line == p.line, "line changed");
  check (x.column == p.column, "column changed");
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  // With at least two bytes for each operation but a truncated last one, this bounds a run at 1024
  // operations.
  if (size > 2048)
    return 0;
  line_maps set;
  linemap_initialize (&set, 1);
  set.round_allocation = exact_size;
  set.default_range_bits = size ? data[0] % 6 : 0;

  static fake_node node = { reinterpret_cast<const unsigned char *> ("M"), 1,
                            0 };
  std::vector<point> points;
  std::vector<combined> combos;
  const char *file = files[0];
  unsigned int line = 1;
  linemap_add (&set, LC_ENTER, 0, file, line);

  size_t i = 1;
  // Past the end of the input this yields 0, so an operation cut short still completes.
  auto next = [&] () -> unsigned int { return i < size ? data[i++] : 0; };
  while (i < size)
    {
      unsigned int op = next ();
      unsigned int arg = next ();
      switch (op % 8)
        {
        case 0:
        case 1:
          {
            // Mostly small steps, sometimes a jump or a step back.
            if (arg < 200)
              line += arg % 5;
            else if (arg < 240)
              line += (arg - 199) * 0x00100000;
            else if (line > arg - 239)
              line -= arg - 239;
            // The hint reaches 4335 while a column can reach 5865, so a later column may be wider
            // than the line was started for.
            unsigned int hint = next () * 17;
            linemap_line_start (&set, line, hint);
            break;
          }
        case 2:
        case 3:
          {
            unsigned int column = arg * (op & 0x10 ? 23 : 1);
            // Both values are taken before the call, since asking for a column can itself advance
            // the table.
            bool pinned = set.highest_location >= LINE_MAP_MAX_LOCATION - 1;
            location_t before = set.highest_line_start;
            location_t loc = linemap_position_for_column (&set, column);
            // Once the location space is nearly used up a location need not carry its column, so
            // such results are not recorded. Points recorded earlier are still checked at the end.
            if (pinned || loc == 0 || before > LINE_MAP_MAX_LOCATION_WITH_COLS
                || loc >= LINE_MAP_MAX_LOCATION_WITH_COLS)
              break;
            const line_map_ordinary *map = linemap_find_ordinary_map (&set,
                                                                      loc);
            check (map != nullptr, "no map for a new location");
            int expected = column;
            // A map without column bits, or a column over the limit, expands to column 0.
            if (map->column_and_range_bits == 0
                || column > LINE_MAP_MAX_COLUMN_NUMBER)
              expected = 0;
            point p = { loc, file, static_cast<int> (line), expected };
            check_point (&set, p);
            points.push_back (p);
            break;
          }
        // A file is left only at depth 4, so there is an includer to return to and main.c is never
        // closed.
        case 4:
          if (set.include_depth < 4)
            {
              file = files[1 + arg % 3];
              line = 1;
              linemap_add (&set, LC_ENTER, arg & 0x80 ? 1 : 0, file, line);
            }
          else
            {
              const line_map_ordinary *map
                = linemap_add (&set, LC_LEAVE, 0, nullptr, 0);
              file = map->file;
              line = map->starting_line;
            }
          break;
        case 5:
          {
            line = 1 + arg * 3;
            const line_map_ordinary *map
              = linemap_add (&set, LC_RENAME, 0, file, line);
            line = map->starting_line;
            break;
          }
        case 6:
          {
            if (points.empty ())
              break;
            unsigned int n = 1 + arg % 6;
            const point &expansion = points[next () % points.size ()];
            line_map_macro *map = linemap_enter_macro (
              &set, reinterpret_cast<cpp_hashnode *> (&node), expansion.loc, n);
            // A null map means no macro locations could be had, so there is nothing to check.
            if (map == nullptr)
              break;
            std::vector<location_t> tokens;
            for (unsigned int t = 0; t < n; t++)
              {
                const point &spelled = points[next () % points.size ()];
                // The spelling is passed for both locations of the token, which marks it as coming
                // from the macro's definition and not from an argument.
                tokens.push_back (linemap_add_macro_token (map, t, spelled.loc,
                                                           spelled.loc));
                check (linemap_resolve_location (&set, tokens.back (),
                                                 LRK_SPELLING_LOCATION,
                                                 nullptr)
                         == spelled.loc,
                       "spelling point");
                check (linemap_location_from_macro_definition_p (
                         &set, tokens.back ()),
                       "token of the definition");
              }
            for (unsigned int t = 0; t < n; t++)
              {
                check (linemap_resolve_location (&set, tokens[t],
                                                 LRK_MACRO_EXPANSION_POINT,
                                                 nullptr)
                         == expansion.loc,
                       "expansion point");
                check (linemap_get_expansion_line (&set, tokens[t])
                         == expansion.line,
                       "expansion line");
                // A positive result means the first location comes before the second, so token 0
                // must precede each later one.
                int order = linemap_compare_locations (&set, tokens[0],
                                                       tokens[t]);
                check (t == 0 ? order == 0 : order > 0, "token order");
              }
            break;
          }
        case 7:
          {
            if (points.empty ())
              break;
            const point &caret = points[arg % points.size ()];
            const point &a = points[next () % points.size ()];
            const point &b = points[next () % points.size ()];
            unsigned int extra = next ();
            combined c;
            // The ends are put in order, as a and b are picked independently.
            c.range = { a.loc < b.loc ? a.loc : b.loc,
                        a.loc < b.loc ? b.loc : a.loc };
            c.data = extra & 1 ? &points : nullptr;
            // Bit 0 of extra chooses the data and the top three bits the discriminator: 0xA1 gives
            // &points and 5.
            c.discriminator = extra >> 5;
            c.loc = set.get_or_create_combined_loc (caret.loc, c.range, c.data,
                                                    c.discriminator);
            // A caret that comes back unchanged is expected to cover just itself, whatever range
            // was asked for.
            if (c.loc == caret.loc)
              c.range = { caret.loc, caret.loc };
            combos.push_back (c);
            check (get_pure_location (&set, c.loc)
                     == get_pure_location (&set, caret.loc),
                   "pure location of a combination");
            break;
          }
        }
    }

  // Repeats the checks after the last operation, when the maps added since could have disturbed
  // older locations.
  for (const point &p : points)
    check_point (&set, p);
  for (const combined &c : combos)
    {
      source_range r = get_range_from_loc (&set, c.loc);
      check (r.start == c.range.start && r.finish == c.range.finish,
             "range of a combination");
      check (get_discriminator_from_loc (&set, c.loc) == c.discriminator,
             "discriminator of a combination");
      // Only an ad hoc location has an entry from which data can be read.
      if (IS_ADHOC_LOC (c.loc))
        check (get_data_from_adhoc_loc (&set, c.loc) == c.data,
               "data of a combination");
    }

  // Each macro map owns its token array, so these go before the array of maps that points to them.
  for (unsigned int m = 0; m < set.macro_maps.used; m++)
    free (set.macro_maps.maps[m].macro_locations);
  free (set.macro_maps.maps);
  free (set.ordinary_maps.maps);
  free (set.adhoc_entries);
  return 0;
}
