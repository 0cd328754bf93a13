// Records of concatenated string literals and the locations of parts of a
// string, over tokens a real reader lexed from a file: byte ranges through
// escapes and across lines, a string inside a macro expansion, each
// reason a location cannot be computed, and the checks against misuse.

#include "input.h"

#include "dorize/identifiers.h"

#include "../test-support.h"
#include "lexed-source.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// LOC as "CARET START-FINISH", each "LINE:COL" where it was spelled.
std::string
spelled (location_t loc)
{
  auto at = [] (location_t l, location_aspect aspect) {
    expanded_location x = expand_spelling_location (l, aspect);
    return std::to_string (x.line) + ":" + std::to_string (x.column);
  };
  source_range r = get_range_from_loc (line_table, loc);
  return at (loc, LOCATION_ASPECT_CARET) + " "
         + at (r.start, LOCATION_ASPECT_START) + "-"
         + at (r.finish, LOCATION_ASPECT_FINISH);
}

// Four string literals, lexed from a file: two joined on line 1, two
// joined across lines 2 and 3.
class lexed_strings : public ::testing::Test
{
protected:
  void SetUp () override { ASSERT_EQ (s.size (), 4u); }

  temp_dir dir{ "zaf-strings" };
  lexed_source src{ dir.root + "/s.c", "const char *s = \"ab\" \"c\\x64\";\n"
                                       "const char *t = \"ef\"\n"
                                       "  \"\\u00e9g\";\n" };
  std::vector<location_t> s = src.strings ();
};

} // namespace

TEST_F (lexed_strings, concatenations_recorded_by_the_first_token)
{
  string_concat_db db;
  location_t pair[] = { s[0], s[1] };
  db.record_string_concatenation (2, pair);
  int num = -1;
  location_t *locs = nullptr;
  ASSERT_TRUE (db.get_string_concatenation (s[0], &num, &locs));
  EXPECT_EQ (num, 2);
  EXPECT_NE (locs, pair);
  EXPECT_EQ (std::vector<location_t> (locs, locs + 2),
             std::vector<location_t> (pair, pair + 2));
  // Any location starting where the first token starts finds it; the
  // second token is no key.
  location_t caret_inside = src.set ()->make_location (src.at (1, 18), s[0],
                                                       s[0]);
  EXPECT_TRUE (db.get_string_concatenation (caret_inside, &num, &locs));
  num = -1;
  locs = nullptr;
  EXPECT_FALSE (db.get_string_concatenation (s[1], &num, &locs));
  EXPECT_EQ (num, -1);
  EXPECT_EQ (locs, nullptr);

  // A second record under the same key replaces the first; the first
  // one's array stays readable.
  location_t *first = nullptr;
  db.get_string_concatenation (s[0], &num, &first);
  location_t triple[] = { s[0], s[1], s[2] };
  db.record_string_concatenation (3, triple);
  ASSERT_TRUE (db.get_string_concatenation (s[0], &num, &locs));
  EXPECT_EQ (num, 3);
  EXPECT_EQ (locs[2], s[2]);
  EXPECT_EQ (first[1], s[1]);

  // Reserved keys are neither stored nor looked up.
  location_t builtin[] = { BUILTINS_LOCATION, s[3] };
  db.record_string_concatenation (2, builtin);
  num = -1;
  EXPECT_FALSE (db.get_string_concatenation (BUILTINS_LOCATION, &num, &locs));
  EXPECT_FALSE (db.get_string_concatenation (UNKNOWN_LOCATION, &num, &locs));
  EXPECT_EQ (num, -1);
}

TEST_F (lexed_strings, byte_ranges_within_joined_literals)
{
  string_concat_db db;
  location_t first[] = { s[0], s[1] };
  db.record_string_concatenation (2, first);
  location_t second[] = { s[2], s[3] };
  db.record_string_concatenation (2, second);
  file_cache fc;

  // "ab" "c\x64": a 18, b 19, c 23, \x64 24-27, the terminator 28.
  // "ef" then "\u00e9g" on the next line: e 18, f 19, each byte of the
  // escape 4-9, g 10, the terminator 11.
  struct row
  {
    const char *name;
    location_t strloc;
    string_concat_db *concats;
    int caret, start, end;
    std::string expected;
  };
  const row rows[] = {
    { "one byte", s[0], &db, 1, 1, 1, "1:19 1:19-1:19" },
    { "across the join", s[0], &db, 1, 0, 3, "1:19 1:18-1:27" },
    { "the terminator", s[0], &db, 4, 4, 4, "1:28 1:28-1:28" },
    { "across lines", s[2], &db, 2, 1, 3, "3:4 2:19-3:9" },
    { "a token without its record", s[1], nullptr, 1, 1, 1,
      "1:24 1:24-1:27" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      location_t loc = 0;
      EXPECT_EQ (get_location_within_string (src.reader, fc, r.concats,
                                             r.strloc, CPP_STRING, r.caret,
                                             r.start, r.end, &loc),
                 nullptr);
      EXPECT_EQ (spelled (loc), r.expected);
    }

  // A string token that a macro expansion gives as a single location
  // keeps its spelling.
  cpp_hashnode *name
    = cpp_lookup (src.reader, reinterpret_cast<const unsigned char *> ("M"),
                  1);
  const line_map_macro *map = linemap_enter_macro (src.set (), name,
                                                   src.at (3, 3), 1);
  location_t from_macro = linemap_add_macro_token (map, 0, s[1], s[1]);
  location_t loc = 0;
  EXPECT_EQ (get_location_within_string (src.reader, fc, nullptr, from_macro,
                                         CPP_STRING, 1, 1, 2, &loc),
             nullptr);
  EXPECT_EQ (spelled (loc), "1:24 1:24-1:28");
}

TEST_F (lexed_strings, reasons_a_location_within_a_string_is_unknown)
{
  line_maps *set = src.set ();
  cpp_reader_options *opts = cpp_get_options (src.reader);
  auto range = [set] (location_t caret, location_t start, location_t finish) {
    source_range r = { start, finish };
    return set->get_or_create_combined_loc (caret, r, nullptr, 0);
  };

  // Macro maps: a token spanning two locations of an expansion, a token
  // spelled where no file is, and one spelled in a system header.
  cpp_hashnode *name
    = cpp_lookup (src.reader, reinterpret_cast<const unsigned char *> ("M"),
                  1);
  const line_map_macro *two = linemap_enter_macro (set, name, s[0], 2);
  location_t m0 = linemap_add_macro_token (two, 0, s[0], s[0]);
  location_t m1 = linemap_add_macro_token (two, 1, s[1], s[1]);
  const line_map_macro *builtin = linemap_enter_macro (set, name, s[0], 1);
  location_t from_builtin = linemap_add_macro_token (builtin, 0,
                                                     BUILTINS_LOCATION,
                                                     BUILTINS_LOCATION);
  // Other files, after the lexed one: a system header, and a file that is
  // not on disk.
  linemap_add (set, LC_ENTER, 1, "sys.h", 1);
  linemap_line_start (set, 1, 127);
  location_t in_header = linemap_position_for_column (set, 16);
  linemap_add (set, LC_ENTER, 0, "missing.c", 1);
  linemap_line_start (set, 1, 127);
  location_t in_missing = linemap_position_for_column (set, 3);
  const line_map_macro *header = linemap_enter_macro (set, name, s[0], 1);
  location_t from_header = linemap_add_macro_token (header, 0, in_header,
                                                    in_header);

  struct row
  {
    const char *name;
    location_t strloc;
    int caret, start, end;
    std::function<void (bool)> toggle;
    const char *expected;
  };
  const row rows[] = {
    { "no location", UNKNOWN_LOCATION, 0, 0, 0, nullptr, "unknown location" },
    { "partial macro tracking", s[0], 0, 0, 0,
      [opts] (bool on) { opts->track_macro_expansion = on ? 1 : 2; },
      "track_macro_expansion != 2" },
    { "a line directive", s[0], 0, 0, 0,
      [set] (bool on) { set->saw_line_directive = on; },
      "seen line directive" },
    { "a macro expansion's range", src.set ()->make_location (m0, m0, m1), 0,
      0, 0, nullptr, "macro expansion" },
    { "a start without columns",
      range (s[0], LINE_MAP_MAX_LOCATION_WITH_COLS,
             LINE_MAP_MAX_LOCATION_WITH_COLS),
      0, 0, 0, nullptr, "range starts after LINE_MAP_MAX_LOCATION_WITH_COLS" },
    { "a finish without columns",
      range (s[0], src.at (1, 17), LINE_MAP_MAX_LOCATION_WITH_COLS), 0, 0, 0,
      nullptr, "range ends after LINE_MAP_MAX_LOCATION_WITH_COLS" },
    { "two files", range (s[0], src.at (1, 17), in_missing), 0, 0, 0, nullptr,
      "range endpoints are in different files" },
    { "two lines", range (s[0], src.at (1, 17), src.at (2, 20)), 0, 0, 0,
      nullptr, "range endpoints are on different lines" },
    { "reversed", range (s[0], src.at (1, 20), src.at (1, 17)), 0, 0, 0,
      nullptr, "range endpoints are reversed" },
    { "a file not on disk", in_missing, 0, 0, 0, nullptr,
      "unable to read source line" },
    { "column 0", range (s[0], src.at (1, 0), src.at (1, 4)), 0, 0, 0,
      nullptr, "zero start column" },
    { "past the line's end", range (s[0], src.at (1, 28), src.at (1, 31)), 0,
      0, 0, nullptr, "line is not wide enough" },
    { "spelled where no file is", from_builtin, 0, 0, 0, nullptr,
      "failed to get ordinary maps" },
    { "spelled in a system header", from_header, 0, 0, 0, nullptr,
      "mismatching file after resolving linemap" },
    { "not a literal", src.tokens[0].location, 0, 0, 0, nullptr,
      "cpp_interpret_string_1 failed" },
    { "caret at the end", s[0], 3, 0, 0, nullptr, "caret_idx out of range" },
    { "caret before the start", s[0], -1, 0, 0, nullptr,
      "caret_idx out of range" },
    { "start at the end", s[0], 0, 3, 0, nullptr, "start_idx out of range" },
    { "end at the end", s[0], 0, 0, 3, nullptr, "end_idx out of range" },
  };
  file_cache fc;
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      if (r.toggle)
        r.toggle (true);
      location_t loc = 12345;
      EXPECT_STREQ (get_location_within_string (src.reader, fc, nullptr,
                                                r.strloc, CPP_STRING, r.caret,
                                                r.start, r.end, &loc),
                    r.expected);
      EXPECT_EQ (loc, 12345u);
      if (r.toggle)
        r.toggle (false);
    }
}

TEST_F (lexed_strings, misuse_is_a_failed_check)
{
  string_concat_db db;
  file_cache fc;
  location_t pair[] = { s[0], s[1] };
  location_t *locs, loc;
  EXPECT_DEATH (db.record_string_concatenation (1, pair),
                "internal compiler error: in record_string_concatenation, "
                "at input\\.cc:[0-9]+");
  EXPECT_DEATH (db.get_string_concatenation (s[0], nullptr, &locs),
                "in get_string_concatenation, at input\\.cc");
  EXPECT_DEATH (get_location_within_string (src.reader, fc, nullptr, s[0],
                                            CPP_STRING, 0, 0, 0, nullptr),
                "in get_location_within_string, at input\\.cc");
  EXPECT_DEATH (get_location_within_string (nullptr, fc, nullptr, s[0],
                                            CPP_STRING, 0, 0, 0, &loc),
                "in get_substring_ranges_for_loc, at input\\.cc");
}
