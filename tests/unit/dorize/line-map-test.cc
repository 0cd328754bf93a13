// Line maps built in the test: files entered and left, renames, column and
// range bits, macro maps, the lookups and queries over them, the ad-hoc
// table, the reports, and the queries that accept a null table.

#include "dorize/line-map.h"

#include "line-table-fixture.h"

#include "utility/hashtab.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

// What an identifier node starts with: its spelling.
struct fake_node
{
  // The cast in node_named works only while these members have the order and types with which
  // cpp_hashnode begins.
  const unsigned char *name;
  unsigned int len;
  unsigned int hash;
};

// Returns NODE itself under another type. Nothing is copied, so NODE and the string NAME must stay
// alive as long as the result is used. The length stays 0 even though the name is not empty, so
// the name has to be read up to its NUL.
cpp_hashnode *
node_named (fake_node *node, const char *name)
{
  node->name = reinterpret_cast<const unsigned char *> (name);
  node->len = 0;
  node->hash = 0;
  return reinterpret_cast<cpp_hashnode *> (node);
}

// Looks up the map first because linemap_expand_location wants the map that holds LOC. LOC must
// not be a macro token's location: FailedChecks shows that passing a macro map ends the process.
expanded_location
expand (const line_maps *set, location_t loc)
{
  return linemap_expand_location (set, linemap_lookup (set, loc), loc);
}

// Everything written to a stream by FN.
template <typename F>
std::string
captured (F fn)
{
  // open_memstream allocates the buffer and keeps both variables up to date, but their values
  // count only after a flush or a close.
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream (&buf, &len);
  fn (f);
  // Has to come before the string is built, since closing writes out what is pending and settles
  // buf and len. The buffer outlives the stream and belongs to the caller, hence the free.
  fclose (f);
  std::string s (buf, len);
  free (buf);
  return s;
}

} // namespace

// Locations 0 and 1 are reserved, so without range bits the first map starts at 2. With 5 range
// bits the low five bits of a start must be clear, which moves it up to 1 << 5 = 32.
TEST (LineMapTest, FirstMapStartsAtRangeAlignedLocation)
{
  for (unsigned int rb : { 0U, 5U })
    {
      SCOPED_TRACE (rb);
      table t (rb);
      const line_map_ordinary *map = linemap_add (&t.set, LC_ENTER, 0, "a.c", 1);
      EXPECT_EQ (map->start_location, rb ? 32U : 2U);
      EXPECT_EQ (map->included_from, 0U);
      EXPECT_EQ (t.set.include_depth, 1U);
    }
}

// A hint needs enough column bits to stay below 1 << bits: 127 fits 7 bits, 128 needs 8. To these
// come the 5 range bits, giving 12 and 13. At 4097 the line counts as too wide, and the map gives
// up columns and range bits together. The stored column_hint is 1 << column bits, so 128, 256 and
// 1.
TEST (LineMapTest, ColumnBitsFollowTheHint)
{
  struct row
  {
    unsigned int hint;
    unsigned int crb;
    unsigned int column_hint;
  } rows[] = { { 127, 7 + 5, 128 }, { 128, 8 + 5, 256 }, { 4097, 0, 1 } };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.hint);
      table t (5);
      linemap_add (&t.set, LC_ENTER, 0, "a.c", 1);
      location_t l = linemap_line_start (&t.set, 1, r.hint);
      const line_map_ordinary *map = linemap_find_ordinary_map (&t.set, l);
      EXPECT_EQ (map->column_and_range_bits, r.crb);
      EXPECT_EQ (map->range_bits, r.crb ? 5U : 0U);
      EXPECT_EQ (t.set.column_hint, r.column_hint);
    }
}

TEST (LineMapTest, LinesAndColumnsRoundTrip)
{
  table t (5);
  linemap_add (&t.set, LC_ENTER, 0, "a.c", 1);
  linemap_line_start (&t.set, 1, 100);
  location_t a = linemap_position_for_column (&t.set, 7);
  linemap_line_start (&t.set, 2, 100);
  location_t b = linemap_position_for_column (&t.set, 1);
  location_t c = linemap_position_for_column (&t.set, 99);

  expanded_location xa = expand (&t.set, a);
  EXPECT_STREQ (xa.file, "a.c");
  EXPECT_EQ (xa.line, 1);
  EXPECT_EQ (xa.column, 7);
  EXPECT_EQ (expand (&t.set, b).line, 2);
  EXPECT_EQ (expand (&t.set, b).column, 1);
  EXPECT_EQ (expand (&t.set, c).column, 99);
  EXPECT_EQ (t.set.highest_location, c);
  EXPECT_EQ (t.set.ordinary_maps.used, 1U);

  // Column 5000 cannot be represented: column 0, nothing changes.
  location_t line_start = t.set.highest_line_start;
  location_t highest = t.set.highest_location;
  EXPECT_EQ (linemap_position_for_column (&t.set, 5000), line_start);
  EXPECT_EQ (t.set.highest_location, highest);
}

TEST (LineMapTest, LargeJumpsAndBackwardStepsStartNewMaps)
{
  struct row
  {
    int step;
    bool new_map;
  } rows[] = { { 83, false }, { 84, true }, { -1, true }, { 1, false } };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.step);
      table t (5);
      linemap_add (&t.set, LC_ENTER, 0, "a.c", 1);
      for (unsigned int line = 1; line <= 3; line++)
        linemap_line_start (&t.set, line, 100);
      // The boundary between 83 and 84 holds only for 12 bits a line, so the test stops here if
      // the layout differs.
      ASSERT_EQ (t.set.ordinary_maps.maps[0].column_and_range_bits, 12);
      unsigned int target = static_cast<unsigned int> (3 + r.step);
      location_t l = linemap_line_start (&t.set, target, 100);
      EXPECT_EQ (t.set.ordinary_maps.used, r.new_map ? 2U : 1U);
      // The new map counts as a rename, not as an entered file, so the file name carries over.
      if (r.new_map)
        EXPECT_EQ (t.set.ordinary_maps.maps[1].reason, LC_RENAME);
      EXPECT_EQ (expand (&t.set, l).line, static_cast<int> (target));
      EXPECT_STREQ (expand (&t.set, l).file, "a.c");
    }
}

// Widening a map reinterprets the locations already handed out from it. That works while it has a
// single line, because a column on the first line is just an offset from the map's start; a second
// line's offset depends on the number of bits.
TEST (LineMapTest, SingleLineMapIsReusedForWiderLines)
{
  table t;
  linemap_add (&t.set, LC_ENTER, 0, "a.c", 1);
  linemap_line_start (&t.set, 1, 10);
  linemap_position_for_column (&t.set, 5);
  // Needs 9 column bits: the map has one line so far and column 5 fits.
  location_t l = linemap_line_start (&t.set, 1, 300);
  EXPECT_EQ (t.set.ordinary_maps.used, 1U);
  EXPECT_EQ (t.set.ordinary_maps.maps[0].column_and_range_bits, 9);
  EXPECT_EQ (expand (&t.set, l).line, 1);

  // Once the map holds a second line it can no longer change its layout.
  linemap_line_start (&t.set, 2, 300);
  // 1000 needs 10 column bits and the map has 9, so this time a second map is the only way.
  linemap_line_start (&t.set, 2, 1000);
  EXPECT_EQ (t.set.ordinary_maps.used, 2U);
}

// Walks one include from start to end and leaves four maps behind: main.c, a.h, b.h by a rename,
// and main.c again. The depth changes with LC_ENTER and LC_LEAVE but not with LC_RENAME.
TEST (LineMapTest, IncludeChainAndRenames)
{
  table t;
  linemap_add (&t.set, LC_ENTER, 0, "main.c", 1);
  linemap_line_start (&t.set, 3, 80);
  location_t include_point = linemap_position_for_column (&t.set, 10);
  const line_map_ordinary *inc = linemap_add (&t.set, LC_ENTER, 2, "a.h", 1);
  EXPECT_EQ (t.set.include_depth, 2U);
  EXPECT_EQ (expand (&t.set, inc->included_from).line, 3);
  // The includer is recorded as the start of its line, so the column is 0 although the last
  // position handed out in main.c was column 10.
  EXPECT_EQ (expand (&t.set, inc->included_from).column, 0);
  location_t in_header = linemap_line_start (&t.set, 7, 80);
  EXPECT_TRUE (linemap_location_in_system_header_p (&t.set, in_header));
  EXPECT_FALSE (linemap_location_in_system_header_p (&t.set, include_point));

  // A line directive inside the header keeps its includer.
  const line_map_ordinary *renamed
    = linemap_add (&t.set, LC_RENAME, 2, "b.h", 100);
  EXPECT_EQ (renamed->included_from,
             t.set.ordinary_maps.maps[1].included_from);
  location_t in_renamed = linemap_line_start (&t.set, 101, 80);
  EXPECT_STREQ (expand (&t.set, in_renamed).file, "b.h");
  EXPECT_EQ (expand (&t.set, in_renamed).line, 101);

  std::string unclosed;
  testing::internal::CaptureStderr ();
  // Two files are open here, main.c and the header, but only the header is reported: the main file
  // does not count as unclosed. The name is the one given by the last rename.
  linemap_check_unclosed_files (&t.set);
  unclosed = testing::internal::GetCapturedStderr ();
  EXPECT_EQ (unclosed, "line-map: file \"b.h\" entered but not left\n");

  const line_map_ordinary *back = linemap_add (&t.set, LC_LEAVE, 0, nullptr, 0);
  EXPECT_STREQ (back->file, "main.c");
  EXPECT_EQ (back->included_from, 0U);
  EXPECT_EQ (back->system_header_kind, 0);
  EXPECT_EQ (t.set.include_depth, 1U);
  EXPECT_EQ (linemap_included_from_linemap (&t.set, back), nullptr);

  // Leaving the main file makes no map.
  EXPECT_EQ (linemap_add (&t.set, LC_LEAVE, 0, nullptr, 0), nullptr);
  EXPECT_EQ (t.set.include_depth, 0U);
  EXPECT_EQ (t.set.ordinary_maps.used, 4U);

  // Earlier locations keep their meaning.
  EXPECT_STREQ (expand (&t.set, include_point).file, "main.c");
  EXPECT_EQ (expand (&t.set, include_point).column, 10);
  EXPECT_STREQ (expand (&t.set, in_header).file, "a.h");
}

TEST (LineMapTest, EmptyFileNames)
{
  table t;
  linemap_add (&t.set, LC_ENTER, 0, "a.c", 1);
  EXPECT_STREQ (linemap_add (&t.set, LC_RENAME, 0, "", 1)->file, "<stdin>");
  // A plain rename turns the empty name into <stdin>. The verbatim form is the way to keep it
  // empty, and the map records that form as its reason.
  const line_map_ordinary *verbatim
    = linemap_add (&t.set, LC_RENAME_VERBATIM, 0, "", 1);
  EXPECT_STREQ (verbatim->file, "");
  EXPECT_EQ (verbatim->reason, LC_RENAME_VERBATIM);
}

// Each name is preceded by one dot per level below the main file and a blank: main.c at depth 1
// has no dot, a.h at depth 2 has one. The lines come out of linemap_add itself, so capturing has
// to start before the first call.
TEST (LineMapTest, IncludeTrace)
{
  table t;
  t.set.print_include_trace = true;
  testing::internal::CaptureStderr ();
  linemap_add (&t.set, LC_ENTER, 0, "main.c", 1);
  linemap_line_start (&t.set, 1, 80);
  linemap_add (&t.set, LC_ENTER, 0, "a.h", 1);
  EXPECT_EQ (testing::internal::GetCapturedStderr (), " main.c\n. a.h\n");
}

TEST (LineMapTest, ModuleMaps)
{
  table t;
  linemap_add (&t.set, LC_ENTER, 0, "main.c", 1);
  location_t import_point = linemap_line_start (&t.set, 4, 80);
  // The module gets a map of its own whose file is the module's name and whose included_from is
  // the exact import location. The includer can be replaced afterwards, and 0 means that there is
  // none.
  location_t m = linemap_module_location (&t.set, import_point, "mod");
  const line_map_ordinary *map = linemap_find_ordinary_map (&t.set, m);
  EXPECT_EQ (map->reason, LC_MODULE);
  EXPECT_STREQ (map->file, "mod");
  EXPECT_EQ (map->included_from, import_point);
  linemap_module_set_includer (&t.set, m, 0);
  EXPECT_EQ (linemap_find_ordinary_map (&t.set, m)->included_from, 0U);

  // Resuming the main file after the module: its last line, same file.
  location_t resumed = linemap_module_resume (&t.set, 1);
  EXPECT_EQ (linemap_find_ordinary_map (&t.set, resumed)->reason,
             LC_RENAME_VERBATIM);
  EXPECT_STREQ (expand (&t.set, resumed).file, "main.c");
  EXPECT_EQ (expand (&t.set, resumed).line, 4);
}

TEST (LineMapTest, ExhaustedOrdinarySpaceKeepsEarlierLocations)
{
  table t (5);
  linemap_add (&t.set, LC_ENTER, 0, "a.c", 1);
  linemap_line_start (&t.set, 1, 80);
  location_t early = linemap_position_for_column (&t.set, 12);

  // Lines without columns take one location each: big jumps use the space.
  location_t l = linemap_line_start (&t.set, 2, 5000);
  unsigned int line = 2;
  // Each round uses 0x08000000 locations. Thirteen rounds end a little above 0x68000000, and the
  // fourteenth would pass 0x6FFFFFFF, so linemap_line_start returns 0 and the loop ends. By then
  // line is 0x70000002, which still fits 32 bits.
  while (l != 0)
    {
      line += 0x08000000;
      l = linemap_line_start (&t.set, line, 0);
    }
  // Running out pins both marks to the top of the ordinary space, so that every later request
  // fails as well, as the extra call below checks.
  EXPECT_EQ (t.set.highest_location, 0x6FFFFFFFU);
  EXPECT_EQ (t.set.highest_line_start, 0x6FFFFFFFU);
  EXPECT_EQ (t.set.column_hint, 1U);
  EXPECT_EQ (linemap_line_start (&t.set, line + 1, 0), 0U);

  // Maps made now still come after every earlier one.
  const line_map_ordinary *late = linemap_add (&t.set, LC_ENTER, 0, "b.h", 1);
  ASSERT_NE (late, nullptr);
  // The lookup depends on maps sorted by start. Equality is allowed because maps made after the
  // space has run out can share its last location.
  EXPECT_GE (late->start_location,
             t.set.ordinary_maps.maps[t.set.ordinary_maps.used - 2]
               .start_location);
  // These calls can no longer give useful locations. They are made to show that they do not
  // disturb what early expands to.
  linemap_line_start (&t.set, 2, 80);
  linemap_position_for_column (&t.set, 3);

  expanded_location x = expand (&t.set, early);
  EXPECT_STREQ (x.file, "a.c");
  EXPECT_EQ (x.line, 1);
  EXPECT_EQ (x.column, 12);
}

// Checks the arithmetic of a line far beyond a map's start. With 7 bits a line, 0x01F00000 lines
// further on is an offset of 0xF8000000. Added to a start just above 0x50000000 that passes 32
// bits, and the truncated sum would be near 0x48000000, among locations already handed out.
TEST (LineMapTest, FarLineRunsOutInsteadOfWrapping)
{
  table t;
  linemap_add (&t.set, LC_ENTER, 0, "a.c", 1);
  linemap_line_start (&t.set, 1, 80);
  location_t early = linemap_position_for_column (&t.set, 4);
  // Lines without columns take one location each: climb to 0x50000000.
  linemap_line_start (&t.set, 2, 5000);
  linemap_line_start (&t.set, 2 + 0x50000000, 0);
  // Starts a map high up that has columns again, which the wrapping sum needs: with one location a
  // line the offset would be too small.
  linemap_add (&t.set, LC_RENAME, 0, "a.c", 10);
  linemap_line_start (&t.set, 10, 80);
  ASSERT_EQ (t.set.ordinary_maps.maps[2].column_and_range_bits, 7);

  // The map has one line, so it would take this line too; its location
  // lies past the 32 bits and must not wrap around to a low one.
  EXPECT_EQ (linemap_line_start (&t.set, 10 + 0x01F00000, 80), 0U);
  EXPECT_EQ (t.set.highest_location, 0x6FFFFFFFU);
  EXPECT_EQ (expand (&t.set, early).line, 1);
  EXPECT_EQ (expand (&t.set, early).column, 4);

  const line_map_ordinary *map = &t.set.ordinary_maps.maps[2];
  // This query reports failure differently: it returns the largest value without the ad-hoc bit,
  // 0x7FFFFFFF, instead of 0.
  EXPECT_EQ (linemap_position_for_line_and_column (&t.set, map,
                                                   10 + 0x01F00000, 1),
             LINE_MAP_ADHOC_BIT - 1);
}

// Macro maps are handed out downwards from 0x7FFFFFFF, one location per token, while ordinary maps
// grow upwards. A map of 3 tokens therefore starts at 0x7FFFFFFD, and the next one, of 2 tokens,
// at 0x7FFFFFFB. Each token keeps two locations: where it was spelled and where it stands in the
// macro's definition.
TEST (LineMapTest, MacroMapsAndResolution)
{
  table t;
  fake_node node;
  linemap_add (&t.set, LC_ENTER, 0, "a.c", 1);
  linemap_line_start (&t.set, 1, 80);
  location_t param = linemap_position_for_column (&t.set, 12);   // #define M(x)
  location_t body = linemap_position_for_column (&t.set, 15);    // the body
  linemap_line_start (&t.set, 5, 80);
  location_t expansion = linemap_position_for_column (&t.set, 3);  // M(arg)
  location_t arg = linemap_position_for_column (&t.set, 5);

  EXPECT_FALSE (linemap_has_macro_maps_p (&t.set));
  line_map_macro *map
    = linemap_enter_macro (&t.set, node_named (&node, "M"), expansion, 3);
  ASSERT_NE (map, nullptr);
  EXPECT_TRUE (linemap_has_macro_maps_p (&t.set));
  EXPECT_EQ (map->start_location, 0x7FFFFFFDU);
  location_t tok_body = linemap_add_macro_token (map, 0, body, body);
  // For an argument the two locations differ: spelled at the call, standing for the parameter in
  // the definition. For a token of the body they are equal, and
  // linemap_location_from_macro_definition_p tells the two kinds apart.
  location_t tok_arg = linemap_add_macro_token (map, 1, arg, param);
  EXPECT_EQ (tok_body, 0x7FFFFFFDU);
  EXPECT_EQ (tok_arg, 0x7FFFFFFEU);
  EXPECT_EQ (linemap_lookup (&t.set, tok_arg), map);
  EXPECT_TRUE (linemap_macro_expansion_map_p (map));
  EXPECT_STREQ (linemap_map_get_macro_name (map), "M");
  EXPECT_TRUE (linemap_in_macro_expansion_p (&t.set, tok_arg));
  EXPECT_FALSE (linemap_in_macro_expansion_p (&t.set, arg));

  const line_map_ordinary *omap;
  EXPECT_EQ (linemap_resolve_location (&t.set, tok_arg,
                                       LRK_MACRO_EXPANSION_POINT, &omap),
             expansion);
  EXPECT_STREQ (omap->file, "a.c");
  EXPECT_EQ (linemap_resolve_location (&t.set, tok_arg, LRK_SPELLING_LOCATION,
                                       nullptr),
             arg);
  EXPECT_EQ (linemap_resolve_location (&t.set, tok_arg,
                                       LRK_MACRO_DEFINITION_LOCATION, nullptr),
             param);
  EXPECT_FALSE (linemap_location_from_macro_definition_p (&t.set, tok_arg));
  EXPECT_TRUE (linemap_location_from_macro_definition_p (&t.set, tok_body));
  EXPECT_EQ (linemap_macro_map_loc_unwind_toward_spelling (&t.set, map,
                                                           tok_arg),
             arg);
  EXPECT_EQ (linemap_get_expansion_line (&t.set, tok_arg), 5);
  EXPECT_STREQ (linemap_get_expansion_filename (&t.set, tok_arg), "a.c");

  // A nested expansion whose tokens come from the outer one.
  fake_node inner_node;
  // The inner macro's expansion point is itself a macro location, so resolving has to repeat until
  // it reaches an ordinary map: nested goes by way of tok_body to expansion, and by way of tok_arg
  // to arg.
  line_map_macro *inner
    = linemap_enter_macro (&t.set, node_named (&inner_node, "N"), tok_body, 2);
  EXPECT_EQ (inner->start_location, 0x7FFFFFFBU);
  location_t nested = linemap_add_macro_token (inner, 1, tok_arg, tok_arg);
  EXPECT_EQ (linemap_lookup (&t.set, nested), inner);
  EXPECT_EQ (linemap_lookup (&t.set, tok_body), map);
  EXPECT_EQ (linemap_resolve_location (&t.set, nested, LRK_SPELLING_LOCATION,
                                       nullptr),
             arg);
  EXPECT_EQ (linemap_resolve_location (&t.set, nested,
                                       LRK_MACRO_EXPANSION_POINT, nullptr),
             expansion);
  const line_map *step = inner;
  // One step first tries the token's spelling. For nested that is tok_arg, still inside a macro,
  // so it is the answer. For tok_arg the spelling is arg, in an ordinary map, so the step gives
  // the expansion point instead. The map pointer is both input and output and must match the
  // location on each call.
  EXPECT_EQ (linemap_unwind_toward_expansion (&t.set, nested, &step), tok_arg);
  EXPECT_EQ (step, map);
  EXPECT_EQ (linemap_unwind_toward_expansion (&t.set, tok_arg, &step),
             expansion);
  EXPECT_EQ (step, linemap_lookup (&t.set, expansion));

  // Tokens of one expansion compare by their order in it.
  EXPECT_GT (linemap_compare_locations (&t.set, tok_body, tok_arg), 0);
  EXPECT_LT (linemap_compare_locations (&t.set, tok_arg, tok_body), 0);
  EXPECT_GT (linemap_compare_locations (&t.set, param, tok_arg), 0);
  EXPECT_LT (linemap_compare_locations (&t.set, arg, tok_arg), 0);
  location_t common0, common1;
  // The two tokens lie in different maps, so nested is replaced by the expansion point of its map,
  // tok_body. That lies in the outer map, where both now meet at the same token.
  EXPECT_EQ (first_common_macro_map (&t.set, nested, tok_body, &common0,
                                     &common1),
             map);
  EXPECT_EQ (common0, tok_body);
  EXPECT_EQ (common1, tok_body);

  // Macro location space: a map that would reach into the ordinary space
  // is refused and changes nothing.
  EXPECT_EQ (linemap_enter_macro (&t.set, node_named (&node, "M"), expansion,
                                  0x10000000),
             nullptr);
  EXPECT_EQ (t.set.macro_maps.used, 2U);
}

// One expansion with three kinds of token: spelled in a system header, built in (location 1), and
// spelled by the user. The first two are unwound to the expansion point in main.c; the last
// already lies in user code and comes back unchanged.
TEST (LineMapTest, MacroFromSystemHeaderUnwindsToUserCode)
{
  table t;
  fake_node node;
  linemap_add (&t.set, LC_ENTER, 0, "main.c", 1);
  linemap_line_start (&t.set, 1, 80);
  linemap_add (&t.set, LC_ENTER, 1, "sys.h", 1);
  location_t sys_def = linemap_line_start (&t.set, 2, 80);
  linemap_add (&t.set, LC_LEAVE, 0, nullptr, 0);
  location_t user = linemap_line_start (&t.set, 9, 80);
  location_t user_arg = linemap_position_for_column (&t.set, 9);

  line_map_macro *map
    = linemap_enter_macro (&t.set, node_named (&node, "SYS"), user, 3);
  location_t from_sys = linemap_add_macro_token (map, 0, sys_def, sys_def);
  location_t from_builtin = linemap_add_macro_token (map, 1, 1, 1);
  location_t from_user = linemap_add_macro_token (map, 2, user_arg, user_arg);

  const line_map *out = nullptr;
  EXPECT_EQ (linemap_unwind_to_first_non_reserved_loc (&t.set, from_sys, &out),
             user);
  EXPECT_EQ (out, linemap_lookup (&t.set, user));
  EXPECT_EQ (linemap_unwind_to_first_non_reserved_loc (&t.set, from_builtin,
                                                       nullptr),
             user);
  EXPECT_EQ (linemap_unwind_to_first_non_reserved_loc (&t.set, from_user,
                                                       nullptr),
             from_user);

  // Judged by where a token was spelled, a built-in token by its expansion.
  EXPECT_TRUE (linemap_location_in_system_header_p (&t.set, from_sys));
  EXPECT_FALSE (linemap_location_in_system_header_p (&t.set, from_builtin));
  EXPECT_FALSE (linemap_location_in_system_header_p (&t.set, from_user));
}

// An offset that cannot be represented returns the location unchanged instead of failing. The
// cases are a column past the map's bits, a reserved location, a macro token and a line number
// that has wrapped.
TEST (LineMapTest, PositionForLocAndOffset)
{
  table t (5);
  linemap_add (&t.set, LC_ENTER, 0, "a.c", 1);
  linemap_line_start (&t.set, 1, 100);
  location_t l = linemap_position_for_column (&t.set, 10);
  location_t edge = linemap_position_for_column (&t.set, 127);

  location_t r = linemap_position_for_loc_and_offset (&t.set, l, 3);
  EXPECT_EQ (expand (&t.set, r).column, 13);
  EXPECT_GE (t.set.highest_location, r);
  EXPECT_EQ (linemap_position_for_loc_and_offset (&t.set, l, 0), l);
  // Column 128 does not fit 7 column bits.
  EXPECT_EQ (linemap_position_for_loc_and_offset (&t.set, edge, 1), edge);
  EXPECT_EQ (linemap_position_for_loc_and_offset (&t.set, 1, 1), 1U);

  fake_node node;
  line_map_macro *map
    = linemap_enter_macro (&t.set, node_named (&node, "M"), l, 1);
  location_t tok = linemap_add_macro_token (map, 0, l, l);
  EXPECT_EQ (linemap_position_for_loc_and_offset (&t.set, tok, 1), tok);

  // The line after the largest number wraps round to 0 in the same map,
  // which has no position for it.
  table w (5);
  linemap_add (&w.set, LC_ENTER, 0, "a.c", 4294967295u);
  linemap_line_start (&w.set, 4294967295u, 100);
  // In unsigned arithmetic 0 - 4294967295 is 1, so this counts as one line forward and needs no
  // new map.
  linemap_line_start (&w.set, 0, 100);
  location_t wrapped = linemap_position_for_column (&w.set, 10);
  EXPECT_EQ (linemap_position_for_loc_and_offset (&w.set, wrapped, 3),
             wrapped);
}

// The wanted location, l + 2, lies beyond the first map although column 122 would fit its 7 bits,
// because the next map begins at l + 1. A rename to the same file and line continues the same
// text, so the search may go on there; an entered file is other text, and l comes back.
TEST (LineMapTest, PositionForLocAndOffsetCrossesOnlyIntoRenames)
{
  for (lc_reason reason : { LC_RENAME, LC_ENTER })
    {
      SCOPED_TRACE (reason);
      table t;
      linemap_add (&t.set, LC_ENTER, 0, "a.c", 1);
      linemap_line_start (&t.set, 1, 100);
      location_t l = linemap_position_for_column (&t.set, 120);
      // The next map begins right after the highest location handed out.
      const line_map_ordinary *next
        = linemap_add (&t.set, reason, 0, "a.c", 1);
      ASSERT_EQ (next->start_location, l + 1);
      // Widens the second map to 8 column bits before the query.
      linemap_line_start (&t.set, 1, 200);
      location_t r = linemap_position_for_loc_and_offset (&t.set, l, 2);
      if (reason == LC_RENAME)
        {
          EXPECT_EQ (linemap_lookup (&t.set, r),
                     &t.set.ordinary_maps.maps[1]);
          EXPECT_EQ (expand (&t.set, r).column, 122);
        }
      else
        EXPECT_EQ (r, l);
    }
}

// A file's highest location is the one just before the next map, whether or not it was handed out:
// column 40 was the last used in a.c, and the answer is b_start - 1. For the last map it is
// highest_location.
TEST (LineMapTest, FileHighestLocationAndStatistics)
{
  table t;
  location_t l;
  EXPECT_FALSE (linemap_get_file_highest_location (&t.set, "a.c", &l));
  linemap_add (&t.set, LC_ENTER, 0, "a.c", 1);
  linemap_line_start (&t.set, 1, 80);
  linemap_position_for_column (&t.set, 40);
  const line_map_ordinary *b = linemap_add (&t.set, LC_ENTER, 0, "b.h", 1);
  location_t b_start = b->start_location;
  linemap_line_start (&t.set, 3, 80);
  linemap_position_for_column (&t.set, 8);

  ASSERT_TRUE (linemap_get_file_highest_location (&t.set, "a.c", &l));
  EXPECT_EQ (l, b_start - 1);
  ASSERT_TRUE (linemap_get_file_highest_location (&t.set, "b.h", &l));
  EXPECT_EQ (l, t.set.highest_location);
  EXPECT_FALSE (linemap_get_file_highest_location (&t.set, "c.h", &l));

  fake_node node;
  line_map_macro *map
    = linemap_enter_macro (&t.set, node_named (&node, "M"), b_start, 3);
  linemap_add_macro_token (map, 0, b_start, b_start);
  // The only token whose two locations differ, so it is not counted as duplicated below. Token 2
  // is left unset on purpose.
  linemap_add_macro_token (map, 1, b_start, b_start + 1);
  // The data pointer cannot be packed into a location, so this adds the single ad-hoc entry
  // counted below.
  t.set.get_or_create_combined_loc (b_start, { b_start, b_start + 3 }, &node,
                                    0);

  linemap_stats s;
  linemap_get_statistics (&t.set, &s);
  EXPECT_EQ (s.num_ordinary_maps_used, 2);
  EXPECT_EQ (s.num_ordinary_maps_allocated, 256);
  EXPECT_EQ (s.ordinary_maps_allocated_size,
             static_cast<long> (256 * sizeof (line_map_ordinary)));
  EXPECT_EQ (s.num_macro_maps_used, 1);
  // Two locations for each of the 3 tokens, hence 6, whether set or not.
  EXPECT_EQ (s.macro_maps_locations_size,
             static_cast<long> (6 * sizeof (location_t)));
  // Token 0 and the unset token 2 have equal spelling and definition.
  EXPECT_EQ (s.duplicated_macro_maps_locations_size,
             static_cast<long> (2 * sizeof (location_t)));
  EXPECT_EQ (s.adhoc_table_entries_used, 1);
  EXPECT_EQ (s.adhoc_table_size,
             static_cast<long> (128 * sizeof (adhoc_location_entry)));
}

TEST (LineMapTest, Reports)
{
  table t;
  fake_node node;
  linemap_add (&t.set, LC_ENTER, 0, "main.c", 1);
  linemap_line_start (&t.set, 2, 80);
  linemap_add (&t.set, LC_ENTER, 1, "a.h", 1);
  location_t in_a = linemap_line_start (&t.set, 4, 80);
  line_map_macro *map
    = linemap_enter_macro (&t.set, node_named (&node, "M"), in_a, 2);
  location_t tok = linemap_add_macro_token (map, 0, in_a, in_a);

  char addr[64];
  // The reports print the address of the map, so the expected text is built with the same %p
  // conversion. No map may be added between this and the report, as the array could move.
  snprintf (addr, sizeof addr, "%p",
            static_cast<void *> (&t.set.ordinary_maps.maps[1]));
  EXPECT_EQ (captured ([&] (FILE *f) { linemap_dump (f, &t.set, 1, false); }),
             "Map #1 [" + std::string (addr) + "] - LOC: "
               + std::to_string (t.set.ordinary_maps.maps[1].start_location)
               + " - REASON: LC_ENTER - SYSP: yes\nFile: a.h:1\n"
                 "Included from: [0] main.c\n\n");

  t.set.ordinary_maps.maps[0].reason = 7;
  std::string main_dump
    = captured ([&] (FILE *f) { linemap_dump (f, &t.set, 0, false); });
  EXPECT_NE (main_dump.find ("REASON: ??? - SYSP: no\nFile: main.c:1\n"
                             "Included from: [-1] None\n\n"),
             std::string::npos);

  snprintf (addr, sizeof addr, "%p", static_cast<void *> (map));
  // Macro maps have their own numbering, so this is #0 too. A map of 2 tokens starts at 0x80000000
  // - 2 = 2147483646.
  EXPECT_EQ (captured ([&] (FILE *f) { linemap_dump (f, &t.set, 0, true); }),
             "Map #0 [" + std::string (addr)
               + "] - LOC: 2147483646 - REASON: LC_ENTER_MACRO - SYSP: no\n"
                 "Macro: M (2 tokens)\n\n");

  snprintf (addr, sizeof addr, "%p",
            static_cast<void *> (&t.set.ordinary_maps.maps[1]));
  // A macro token is reported at the place it resolves to: E:1 marks the expansion, LOC is the
  // token's own location and R the resolved one. For in_a below, LOC and R are equal and the
  // includer is named instead of N/A.
  EXPECT_EQ (captured ([&] (FILE *f) {
               linemap_print_location (&t.set, tok, f);
             }),
             "{P:a.h;F:N/A;L:4;C:0;S:1;M:" + std::string (addr)
               + ";E:1,LOC:" + std::to_string (static_cast<int> (tok))
               + ",R:" + std::to_string (in_a) + "}");
  EXPECT_EQ (captured ([&] (FILE *f) {
               linemap_print_location (&t.set, in_a, f);
             }),
             "{P:a.h;F:main.c;L:4;C:0;S:1;M:" + std::string (addr)
               + ";E:0,LOC:" + std::to_string (in_a)
               + ",R:" + std::to_string (in_a) + "}");
  EXPECT_EQ (captured ([&] (FILE *f) {
               linemap_print_location (&t.set, 0, f);
             }),
             "");

  std::string table_dump
    = captured ([&] (FILE *f) { linemap_dump_table (f, &t.set, 0, 0); });
  EXPECT_EQ (table_dump, "# of ordinary maps:  2\n# of macro maps:     1\n"
                         "Include stack depth: 2\nHighest location:    "
                           + std::to_string (t.set.highest_location) + "\n");
  // The last two arguments limit how many ordinary and macro maps are listed after the summary.
  // Asking for 5 of the 2 ordinary maps is allowed.
  std::string full_dump
    = captured ([&] (FILE *f) { linemap_dump_table (f, &t.set, 5, 1); });
  EXPECT_NE (full_dump.find ("\nOrdinary line maps\nMap #0 "),
             std::string::npos);
  EXPECT_NE (full_dump.find ("\nMacro line maps\nMap #0 "), std::string::npos);
}

TEST (LineMapTest, NullTableQueriesOnReservedLocations)
{
  for (location_t l : { 0U, 1U })
    {
      SCOPED_TRACE (l);
      line_map_ordinary dummy = line_map_ordinary ();
      for (int kind = 0; kind < 4; kind++)
        {
          // Set to a real object for each kind, so that a null afterwards proves the call wrote to
          // it. Kind 3 is accepted here, although with a table and an ordinary location it fails,
          // as FailedChecks shows.
          const line_map_ordinary *map = &dummy;
          EXPECT_EQ (linemap_resolve_location (
                       nullptr, l,
                       static_cast<location_resolution_kind> (kind), &map),
                     l);
          EXPECT_EQ (map, nullptr);
        }
      EXPECT_FALSE (linemap_location_in_system_header_p (nullptr, l));
      expanded_location x = linemap_expand_location (nullptr, nullptr, l);
      EXPECT_EQ (x.file, nullptr);
      EXPECT_EQ (x.line, 0);
      EXPECT_EQ (x.column, 0);
      EXPECT_EQ (x.data, nullptr);
      EXPECT_FALSE (x.in_system_header);
      EXPECT_EQ (linemap_get_expansion_line (nullptr, l), 0);
      EXPECT_EQ (linemap_get_expansion_filename (nullptr, l), nullptr);
      EXPECT_EQ (linemap_compare_locations (nullptr, l, l), 0);
      location_t out = 77;
      EXPECT_FALSE (linemap_get_file_highest_location (nullptr, "a.c", &out));
      EXPECT_EQ (captured ([&] (FILE *f) {
                   linemap_dump_table (f, nullptr, 1, 1);
                 }),
                 "");
      source_range r = get_range_from_loc (nullptr, l);
      EXPECT_EQ (r.start, l);
      EXPECT_EQ (r.finish, l);
      EXPECT_EQ (get_discriminator_from_loc (nullptr, l), 0U);
      EXPECT_EQ (get_pure_location (nullptr, l), l);
      EXPECT_EQ (linemap_find_ordinary_map (nullptr, l), nullptr);
    }
}

// Each EXPECT_DEATH runs its statement in a child process, so the table stays usable for the next
// one. The text is a regular expression searched for in the error output. Three of them name the
// exact place in line-map.cc, so moving those checks there means updating them here.
TEST (LineMapTest, FailedChecks)
{
  table t;
  linemap_add (&t.set, LC_ENTER, 0, "a.c", 1);
  location_t l = linemap_line_start (&t.set, 1, 80);
  fake_node node;
  line_map_macro *map
    = linemap_enter_macro (&t.set, node_named (&node, "M"), l, 2);
  location_t tok = linemap_add_macro_token (map, 0, l, l);

  EXPECT_DEATH (linemap_resolve_location (
                  &t.set, l, static_cast<location_resolution_kind> (3), nullptr),
                "internal compiler error: in linemap_resolve_location, at "
                "dorize/line-map.cc:1735");
  EXPECT_DEATH (linemap_expand_location (&t.set, nullptr, l),
                "in linemap_expand_location, at dorize/line-map.cc:1890");
  EXPECT_DEATH (linemap_expand_location (&t.set, map, tok),
                "in linemap_expand_location, at dorize/line-map.cc:1898");
  // The map has 2 tokens, so 0 and 1 are the valid indexes and 2 is the first one past the end.
  EXPECT_DEATH (linemap_add_macro_token (map, 2, l, l),
                "in linemap_add_macro_token, at dorize/line-map.cc");
  EXPECT_DEATH (get_location_from_adhoc_loc (&t.set, l),
                "in adhoc_entry, at dorize/line-map.cc");
  // The ad-hoc bit is set, but no entry has been made yet, so index 5 is out of range.
  EXPECT_DEATH (get_data_from_adhoc_loc (&t.set, LINE_MAP_ADHOC_BIT | 5),
                "in adhoc_entry, at dorize/line-map.cc");
}

TEST (AdhocLocationTest, PackedRangesAndAdhocEntries)
{
  table t (5);
  linemap_add (&t.set, LC_ENTER, 0, "a.c", 1);
  linemap_line_start (&t.set, 1, 100);
  location_t c10 = linemap_position_for_column (&t.set, 10);
  location_t c13 = linemap_position_for_column (&t.set, 13);
  location_t c20 = linemap_position_for_column (&t.set, 20);
  int data = 0;

  // Three columns from the caret fit the five range bits.
  location_t packed = t.set.get_or_create_combined_loc (c10, { c10, c13 },
                                                        nullptr, 0);
  // The range bits hold the distance in columns from caret to finish, so 3 is simply added to the
  // caret's location.
  EXPECT_EQ (packed, c10 + 3);
  EXPECT_EQ (t.set.optimized_ranges, 1U);
  EXPECT_FALSE (pure_location_p (&t.set, packed));
  EXPECT_TRUE (pure_location_p (&t.set, c10));
  EXPECT_EQ (get_pure_location (&t.set, packed), c10);
  source_range r = get_range_from_loc (&t.set, packed);
  EXPECT_EQ (r.start, c10);
  EXPECT_EQ (r.finish, c13);
  EXPECT_EQ (t.set.make_location (c10, c10, c13), packed);

  // Each row breaks one condition for packing: there must be no data pointer and no discriminator,
  // and the range must start at the caret and not end before it. Such locations become an index
  // into the ad-hoc table.
  struct row
  {
    const char *name;
    location_t caret;
    source_range range;
    void *data;
    unsigned int discriminator;
  } rows[] = {
    { "data pointer", c10, { c10, c13 }, &data, 0 },
    { "discriminator", c10, { c10, c10 }, nullptr, 4 },
    { "caret inside the range", c13, { c10, c20 }, nullptr, 0 },
    { "finish before start", c13, { c13, c10 }, nullptr, 0 },
  };
  for (const row &rw : rows)
    {
      SCOPED_TRACE (rw.name);
      location_t a = t.set.get_or_create_combined_loc (rw.caret, rw.range,
                                                       rw.data,
                                                       rw.discriminator);
      ASSERT_TRUE (IS_ADHOC_LOC (a));
      // Asking again for the same combination must find the existing entry. The count of 4 after
      // the loop depends on it, since the loop makes eight requests.
      EXPECT_EQ (t.set.get_or_create_combined_loc (rw.caret, rw.range,
                                                   rw.data, rw.discriminator),
                 a);
      EXPECT_EQ (get_location_from_adhoc_loc (&t.set, a), rw.caret);
      EXPECT_EQ (get_data_from_adhoc_loc (&t.set, a), rw.data);
      EXPECT_EQ (get_discriminator_from_loc (&t.set, a), rw.discriminator);
      EXPECT_EQ (get_range_from_loc (&t.set, a).start, rw.range.start);
      EXPECT_EQ (get_range_from_loc (&t.set, a).finish, rw.range.finish);
      EXPECT_FALSE (pure_location_p (&t.set, a));
      EXPECT_EQ (get_pure_location (&t.set, a), rw.caret);
      EXPECT_EQ (expand (&t.set, a).data, rw.data);
      EXPECT_EQ (expand (&t.set, a).column, expand (&t.set, rw.caret).column);
    }
  EXPECT_EQ (t.set.adhoc_used, 4U);
  EXPECT_EQ (t.set.unoptimized_ranges, 4U);

  // Nothing to carry: the caret itself; location 0 without data stays 0.
  EXPECT_EQ (t.set.get_or_create_combined_loc (c20, { c20, c20 }, nullptr, 0),
             c20);
  EXPECT_EQ (t.set.get_or_create_combined_loc (0, { c10, c20 }, nullptr, 9),
             0U);
  EXPECT_EQ (t.set.adhoc_used, 4U);

  // Two wrappers of one caret compare equal.
  location_t w1 = t.set.get_or_create_combined_loc (c10, { c10, c10 }, &data,
                                                    0);
  location_t w2 = t.set.get_or_create_combined_loc (c10, { c10, c10 }, &data,
                                                    1);
  EXPECT_NE (w1, w2);
  EXPECT_EQ (linemap_compare_locations (&t.set, w1, w2), 0);
  // The wrapper is compared by its caret: column 10 is before column 13, so the result is
  // positive.
  EXPECT_GT (linemap_compare_locations (&t.set, w1, c13), 0);

  // Resolving an ordinary ad-hoc location: the caret for the expansion
  // point, the location itself otherwise, the caret's map each time.
  const line_map_ordinary *map0 = &t.set.ordinary_maps.maps[0];
  const line_map_ordinary *out;
  EXPECT_EQ (linemap_resolve_location (&t.set, w1, LRK_MACRO_EXPANSION_POINT,
                                       &out),
             c10);
  EXPECT_EQ (out, map0);
  EXPECT_EQ (linemap_resolve_location (&t.set, w1, LRK_SPELLING_LOCATION,
                                       &out),
             w1);
  EXPECT_EQ (out, map0);
  EXPECT_EQ (linemap_resolve_location (&t.set, w1,
                                       LRK_MACRO_DEFINITION_LOCATION, &out),
             w1);
  EXPECT_EQ (out, map0);
}

// With 2 range bits a column is 4 locations wide and up to 3 columns can be packed, so distances
// below 16 look small enough. But finish lies in a map with one location a line, and its distance
// is no multiple of 4. Packing would drop the remainder and give back a different finish, so an
// ad-hoc entry is needed.
TEST (AdhocLocationTest, RangeIntoAMapWithOtherRangeBitsIsNotPacked)
{
  table t (2);
  linemap_add (&t.set, LC_ENTER, 0, "a.c", 1);
  linemap_line_start (&t.set, 1, 80);
  location_t start = linemap_position_for_column (&t.set, 1);
  // Lines too wide for columns: their map has no range bits, one
  // location a line, right after the first map.
  linemap_line_start (&t.set, 2, 5000);
  location_t finish = linemap_line_start (&t.set, 3, 0);
  ASSERT_NE (linemap_lookup (&t.set, finish), linemap_lookup (&t.set, start));
  ASSERT_LT (finish - start, 16U);
  ASSERT_NE ((finish - start) % 4, 0U);

  location_t loc = t.set.get_or_create_combined_loc (
    start, source_range::from_locations (start, finish), nullptr, 0);
  EXPECT_TRUE (IS_ADHOC_LOC (loc));
  EXPECT_EQ (get_range_from_loc (&t.set, loc).start, start);
  EXPECT_EQ (get_range_from_loc (&t.set, loc).finish, finish);
}

TEST (AdhocLocationTest, NoPackingAboveTheRangeLimitOrInMacros)
{
  table t (5);
  linemap_add (&t.set, LC_ENTER, 0, "a.c", 1);
  location_t l = linemap_line_start (&t.set, 1, 100);
  fake_node node;
  line_map_macro *map
    = linemap_enter_macro (&t.set, node_named (&node, "M"), l, 1);
  location_t tok = linemap_add_macro_token (map, 0, l, l);
  EXPECT_EQ (get_range_from_loc (&t.set, tok).start, tok);
  EXPECT_EQ (get_range_from_loc (&t.set, tok).finish, tok);
  EXPECT_EQ (get_pure_location (&t.set, tok), tok);
  EXPECT_TRUE (pure_location_p (&t.set, tok));
  EXPECT_FALSE (t.set.can_be_stored_compactly_p (tok, { tok, tok }, nullptr,
                                                  0));

  // Above the limit the low bits are part of the location and no longer a range, so it is its own
  // start and finish. No map has to cover it for these queries.
  location_t high = LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES + 0x40;
  EXPECT_EQ (get_range_from_loc (&t.set, high).start, high);
  EXPECT_EQ (get_range_from_loc (&t.set, high).finish, high);
  EXPECT_FALSE (t.set.can_be_stored_compactly_p (high, { high, high + 1 },
                                                  nullptr, 0));
}

// The table starts with 128 entries and doubles when full: entry 129 makes it 256 and entry 257
// makes it 512. Entries are numbered in the order they are made, so request i gets index i.
TEST (AdhocLocationTest, GrowingTableKeepsEveryEntry)
{
  table t;
  linemap_add (&t.set, LC_ENTER, 0, "a.c", 1);
  linemap_line_start (&t.set, 1, 100);
  location_t caret = linemap_position_for_column (&t.set, 2);
  location_t locs[300];
  for (unsigned int i = 0; i < 300; i++)
    {
      // The discriminator starts at 1 because with 0, no data and an empty range the caret itself
      // would come back and no entry would be made.
      locs[i] = t.set.get_or_create_combined_loc (caret, { caret, caret },
                                                  nullptr, i + 1);
      if (i == 127)
        EXPECT_EQ (t.set.adhoc_allocated, 128U);
      if (i == 128)
        EXPECT_EQ (t.set.adhoc_allocated, 256U);
    }
  EXPECT_EQ (t.set.adhoc_allocated, 512U);
  for (unsigned int i = 0; i < 300; i++)
    {
      SCOPED_TRACE (i);
      EXPECT_EQ (locs[i], LINE_MAP_ADHOC_BIT | i);
      EXPECT_EQ (get_discriminator_from_adhoc_loc (&t.set, locs[i]), i + 1);
      // The hash table's elements point into the moved array.
      EXPECT_EQ (t.set.get_or_create_combined_loc (caret, { caret, caret },
                                                   nullptr, i + 1),
                 locs[i]);
    }
  EXPECT_EQ (t.set.adhoc_used, 300U);

  // A rebuilt hash table finds the same entries.
  htab *old = t.set.adhoc_hash;
  linemap_rebuild_adhoc_table (&t.set);
  EXPECT_NE (t.set.adhoc_hash, old);
  EXPECT_EQ (t.set.get_or_create_combined_loc (caret, { caret, caret },
                                               nullptr, 77),
             locs[76]);
  // The table does not release the old hash table; the test does.
  htab_delete (old);
}

TEST (AdhocLocationTest, HashSumsTheFiveWords)
{
  // The five words add up to 10 + 20 + 30 + 40 + 50 = 150. The pointer is just a number here and
  // is not followed.
  adhoc_location_entry e = { 10, { 20, 30 }, reinterpret_cast<void *> (40),
                             50 };
  EXPECT_EQ (adhoc_location_hash (&e), 150U);
  adhoc_location_entry f = e;
  EXPECT_TRUE (adhoc_location_eq (&e, &f));
  // A difference in one field is enough to make two entries unequal.
  f.discriminator = 51;
  EXPECT_FALSE (adhoc_location_eq (&e, &f));
}
