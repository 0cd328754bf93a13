// Rich locations over a line table built in the test: ranges and labels,
// the cached primary expansion, fix-it hints with their refusal and merging
// rules, and the driver's case of a null table and the unknown location.

#include "dorize/rich-location.h"

#include "input.h"
#include "line-table-fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Supplies labels with fixed text for tests that check rich locations against a small line table
// made anew for each test. The fixture packs line and column pairs into locations of the table's
// first map and unpacks them again, so expectations can be written as plain column numbers. A test
// hands such locations to a rich_location and reads back its ranges, expansions or fix-it hints.
// Packing and expansion have to use the same table, and SetUp must have run first, because it adds
// the map that the locations belong to.
class fixed_label : public range_label
{
public:
  explicit fixed_label (const char *text) : text (text) {}
  range_label_text
  get_text (unsigned) const override
  {
    return range_label_text::borrow (text);
  }

private:
  // Borrowed and not freed here, so the characters must outlive both the label and the text
  // objects it hands out.
  const char *text;
};

// One file "a.c" with lines 1 to 3, 127 columns each, five range bits.
class RichLocationTest : public testing::Test
{
public:
  RichLocationTest () : t (5), set (t.set) {}

  void
  SetUp () override
  {
    linemap_add (&set, LC_ENTER, 0, "a.c", 1);
    // The hint of 100 columns needs 7 bits, and 2^7 = 128 leaves 127 as the last column. The
    // refusal row for "no column after the last one" depends on that limit.
    for (unsigned int line = 1; line <= 3; line++)
      linemap_line_start (&set, line, 100);
    // Tests compare expanded file names with this pointer by address, so it has to be the one
    // stored in the map; another "a.c" literal need not share its address.
    file = set.ordinary_maps.maps[0].file;
  }

  // Has to stay public: the refusal rows call it through a reference from lambdas without
  // captures. Column 0 can be packed too, which is how one of those rows gets its bad position.
  location_t
  at (unsigned int line, unsigned int column)
  {
    return linemap_position_for_line_and_column (&set,
                                                 &set.ordinary_maps.maps[0],
                                                 line, column);
  }

  // Expands at the start aspect, so a packed range yields its first column, whatever its caret is.
  int
  column_of (location_t loc)
  {
    return linemap_client_expand_location_to_spelling_point (
             &set, loc, LOCATION_ASPECT_START)
      .column;
  }

  table t;
  // Refers into t, so t must stay declared before it: members are initialised in declaration
  // order.
  line_maps &set;
  const char *file;
};

} // namespace

TEST_F (RichLocationTest, RangesLabelsAndCachedExpansion)
{
  // The ranges hold pointers to these labels, as the comparison with &primary below shows, so the
  // labels are declared before rl and outlive it.
  fixed_label primary ("here"), other ("there");
  rich_location rl (&set, at (2, 5), &primary);
  EXPECT_EQ (rl.get_num_locations (), 1U);
  EXPECT_EQ (rl.get_range (0)->display_kind, SHOW_RANGE_WITH_CARET);
  EXPECT_STREQ (rl.get_range (0)->label->get_text (0).text, "here");

  rl.add_range (at (3, 9), SHOW_RANGE_WITHOUT_CARET, &other);
  rl.override_column (7);
  EXPECT_EQ (rl.get_expanded_location (0).column, 7);
  EXPECT_EQ (rl.get_expanded_location (0).line, 2);
  EXPECT_EQ (rl.get_expanded_location (0).file, file);
  EXPECT_EQ (rl.get_expanded_location (1).column, 9);

  // set_range keeps the label of the range it replaces and clears the
  // cache; at the count it appends a range without label.
  rl.override_column (0);
  rl.set_range (0, at (1, 4), SHOW_RANGE_WITHOUT_CARET);
  EXPECT_EQ (rl.get_expanded_location (0).line, 1);
  EXPECT_EQ (rl.get_expanded_location (0).column, 4);
  EXPECT_EQ (rl.get_range (0)->label, &primary);
  // Index 2 equals the current count of two ranges, the highest index accepted, so the range is
  // appended and the count becomes 3.
  rl.set_range (2, at (1, 8), SHOW_LINES_WITHOUT_RANGE);
  EXPECT_EQ (rl.get_num_locations (), 3U);
  EXPECT_EQ (rl.get_range (2)->label, nullptr);
  EXPECT_EQ (rl.get_loc (2), at (1, 8));

  // With three ranges, index 4 would leave a gap at 3 and ends in an internal error. The death
  // test runs the call in a child process, so rl is unchanged here.
  EXPECT_DEATH (rl.set_range (4, at (1, 1), SHOW_RANGE_WITH_CARET),
                "in set_range, at dorize/rich-location.cc");
}

TEST_F (RichLocationTest, RangesSpillToTheHeap)
{
  rich_location rl (&set, at (1, 1));
  // The constructor stores the first range, so after step i there are i ranges. Three fit inline
  // and the fourth opens a heap block of 16. Inline and heap slots together hold 3 + 16 = 19, so
  // the twentieth range makes the heap block grow to 32.
  for (unsigned int i = 2; i <= 20; i++)
    {
      rl.add_range (at (1, i));
      if (i == 3)
        EXPECT_EQ (rl.ranges.heap_capacity (), 0);
      if (i == 4)
        EXPECT_EQ (rl.ranges.heap_capacity (), 16);
      if (i == 19)
        EXPECT_EQ (rl.ranges.heap_capacity (), 16);
    }
  EXPECT_EQ (rl.ranges.heap_capacity (), 32);
  // Order must survive both the move to the heap and the later growth: index 0 holds column 1 and
  // index 19 holds column 20, across the border between inline and heap slots.
  for (unsigned int i = 1; i <= 20; i++)
    EXPECT_EQ (rl.get_loc (i - 1), at (1, i));
}

TEST_F (RichLocationTest, NullTableAndUnknownLocation)
{
  // Location 0 expands to an empty position without the table being needed. A fix-it there has no
  // place to go, so it is refused and the refusal is remembered.
  rich_location rl (nullptr, 0);
  expanded_location x = rl.get_expanded_location (0);
  EXPECT_EQ (x.file, nullptr);
  EXPECT_EQ (x.line, 0);
  EXPECT_EQ (x.column, 0);
  rl.add_fixit_insert_before ("x");
  EXPECT_EQ (rl.get_num_fixit_hints (), 0U);
  EXPECT_TRUE (rl.seen_impossible_fixit_p ());

  // Location 1 is the reserved built-in location, which also has a name without any table.
  rich_location builtin (nullptr, 1);
  EXPECT_STREQ (builtin.get_expanded_location (0).file, "<built-in>");
}

TEST_F (RichLocationTest, FixitKindsAndMerging)
{
  // Replace columns 5 to 7, then insert at column 8: one hint.
  {
    rich_location rl (&set, at (1, 5));
    // The finish column is included in the range, so the hint's next location is 7 + 1 = 8. An
    // insertion exactly there continues the replacement: the texts join to "abcd", while start 5
    // and next location 8 stay, since an insertion covers no columns.
    rl.add_fixit_replace (source_range::from_locations (at (1, 5), at (1, 7)),
                          "abc");
    rl.add_fixit_insert_before (at (1, 8), "d");
    ASSERT_EQ (rl.get_num_fixit_hints (), 1U);
    fixit_hint *h = rl.get_fixit_hint (0);
    EXPECT_STREQ (h->text, "abcd");
    EXPECT_EQ (h->length, 4U);
    EXPECT_EQ (column_of (h->start), 5);
    EXPECT_EQ (column_of (h->next_location), 8);
    EXPECT_TRUE (h->affects_line_p (&set, file, 1));
    EXPECT_FALSE (h->affects_line_p (&set, file, 2));
    // File names compare by identity, not by text.
    std::string same_name ("a.c");
    EXPECT_FALSE (h->affects_line_p (&set, same_name.c_str (), 1));
  }
  // ... or at column 9: two hints.
  {
    rich_location rl (&set, at (1, 5));
    rl.add_fixit_replace (source_range::from_locations (at (1, 5), at (1, 7)),
                          "abc");
    // Column 8 lies untouched between the replacement's end and this insertion; joining the two
    // would swallow it.
    rl.add_fixit_insert_before (at (1, 9), "d");
    EXPECT_EQ (rl.get_num_fixit_hints (), 2U);
    EXPECT_EQ (rl.last_fixit_hint (), rl.get_fixit_hint (1));
  }
  // Two insertions at one point merge; removal is an empty replacement.
  {
    rich_location rl (&set, at (2, 3));
    rl.add_fixit_insert_before ("(");
    rl.add_fixit_insert_before ("(");
    ASSERT_EQ (rl.get_num_fixit_hints (), 1U);
    EXPECT_STREQ (rl.get_fixit_hint (0)->text, "((");
    EXPECT_TRUE (rl.get_fixit_hint (0)->insertion_p ());
    // Columns 10 to 12 are removed, so the next location is 13. The hint does not touch column 3
    // and stays separate.
    rl.add_fixit_remove (source_range::from_locations (at (2, 10),
                                                       at (2, 12)));
    ASSERT_EQ (rl.get_num_fixit_hints (), 2U);
    EXPECT_STREQ (rl.get_fixit_hint (1)->text, "");
    EXPECT_EQ (column_of (rl.get_fixit_hint (1)->next_location), 13);
  }
  // Insertion after a packed range goes after its finish.
  {
    location_t range = set.make_location (at (3, 4), at (3, 4), at (3, 6));
    rich_location rl (&set, range);
    rl.add_fixit_insert_after (";");
    ASSERT_EQ (rl.get_num_fixit_hints (), 1U);
    EXPECT_EQ (column_of (rl.get_fixit_hint (0)->start), 7);
    // Replaces the whole primary range, columns 4 to 6. It starts before the earlier insertion at
    // column 7 instead of continuing it, so a second hint is made.
    rl.add_fixit_replace ("x");
    ASSERT_EQ (rl.get_num_fixit_hints (), 2U);
    EXPECT_EQ (column_of (rl.get_fixit_hint (1)->start), 4);
    EXPECT_EQ (column_of (rl.get_fixit_hint (1)->next_location), 7);
  }
}

TEST_F (RichLocationTest, WholeLineInsertions)
{
  rich_location rl (&set, at (2, 1));
  rl.add_fixit_insert_before ("#include <stdio.h>\n");
  // Same point as the first insertion, yet the hints stay apart: texts that end in a newline are
  // whole lines and are not merged as the two "(" were.
  rl.add_fixit_insert_before ("#include <stdlib.h>\n");
  ASSERT_EQ (rl.get_num_fixit_hints (), 2U);
  EXPECT_TRUE (rl.get_fixit_hint (0)->ends_with_newline_p ());
  EXPECT_FALSE (rl.seen_impossible_fixit_p ());
}

TEST_F (RichLocationTest, RefusedFixitsWithdrawAll)
{
  struct row
  {
    const char *name;
    // A plain function pointer, so the lambdas cannot capture; the rich location and the fixture
    // are passed in for that reason.
    void (*add) (rich_location &, RichLocationTest &);
  } rows[] = {
    { "newline before the last byte",
      [] (rich_location &rl, RichLocationTest &t) {
        rl.add_fixit_insert_before (t.at (2, 1), "a\nb");
      } },
    { "newline in a replacement",
      [] (rich_location &rl, RichLocationTest &t) {
        rl.add_fixit_replace (
          source_range::from_locations (t.at (2, 1), t.at (2, 3)), "a\n");
      } },
    { "line inserted at column 2",
      [] (rich_location &rl, RichLocationTest &t) {
        rl.add_fixit_insert_before (t.at (2, 2), "a\n");
      } },
    { "ends on different lines",
      [] (rich_location &rl, RichLocationTest &t) {
        rl.add_fixit_replace (
          source_range::from_locations (t.at (2, 5), t.at (3, 2)), "x");
      } },
    { "end before start",
      [] (rich_location &rl, RichLocationTest &t) {
        rl.add_fixit_replace (
          source_range::from_locations (t.at (2, 9), t.at (2, 4)), "x");
      } },
    { "column 0",
      [] (rich_location &rl, RichLocationTest &t) {
        rl.add_fixit_insert_before (t.at (2, 0), "x");
      } },
    { "no column after the last one",
      [] (rich_location &rl, RichLocationTest &t) {
        rl.add_fixit_insert_after (t.at (2, 127), "x");
      } },
    { "location without columns",
      [] (rich_location &rl, RichLocationTest &) {
        // Locations above this limit no longer encode a column, so there is no exact point at
        // which to insert.
        rl.add_fixit_insert_before (LINE_MAP_MAX_LOCATION_WITH_COLS + 1, "x");
      } },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      rich_location rl (&set, at (1, 1));
      // A valid hint goes in first, so the row shows that a refusal also drops hints accepted
      // earlier, not just the bad one.
      rl.add_fixit_insert_before (at (1, 3), "keep");
      ASSERT_EQ (rl.get_num_fixit_hints (), 1U);
      r.add (rl, *this);
      EXPECT_TRUE (rl.seen_impossible_fixit_p ());
      EXPECT_EQ (rl.get_num_fixit_hints (), 0U);
      EXPECT_EQ (rl.last_fixit_hint (), nullptr);
      // Later additions are ignored.
      rl.add_fixit_insert_before (at (1, 3), "again");
      EXPECT_EQ (rl.get_num_fixit_hints (), 0U);
    }
}

TEST_F (RichLocationTest, HookUsesTheTableItIsGiven)
{
  // An ad-hoc location of this private table expands at its caret, with
  // its data; a packed range expands at each of its points.
  int data = 0;
  // The data pointer cannot be packed into the location's bits, which forces an ad-hoc entry for
  // caret 6 and range 6 to 9.
  location_t caret = at (2, 6);
  location_t adhoc = set.get_or_create_combined_loc (
    caret, source_range::from_locations (caret, at (2, 9)), &data, 0);
  ASSERT_TRUE (IS_ADHOC_LOC (adhoc));
  // With no data and a finish only 5 columns past the start, the range fits the five range bits,
  // whose largest value is 31, and needs no ad-hoc entry.
  location_t packed = set.make_location (at (2, 4), at (2, 4), at (2, 9));
  ASSERT_FALSE (IS_ADHOC_LOC (packed));

  struct row
  {
    location_aspect aspect;
    // Varies with the aspect for the packed range only; the ad-hoc location is expected at its
    // caret, column 6, for all three rows, even for the finish.
    int packed_column;
  } rows[] = { { LOCATION_ASPECT_CARET, 4 },
               { LOCATION_ASPECT_START, 4 },
               { LOCATION_ASPECT_FINISH, 9 } };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.aspect);
      expanded_location x
        = linemap_client_expand_location_to_spelling_point (&set, adhoc,
                                                            r.aspect);
      EXPECT_EQ (x.file, file);
      EXPECT_EQ (x.line, 2);
      EXPECT_EQ (x.column, 6);
      EXPECT_EQ (x.data, &data);
      x = linemap_client_expand_location_to_spelling_point (&set, packed,
                                                            r.aspect);
      EXPECT_EQ (x.column, r.packed_column);
      EXPECT_EQ (x.data, nullptr);
    }
  EXPECT_DEATH (linemap_client_expand_location_to_spelling_point (
                  &set, caret, static_cast<location_aspect> (3)),
                "in expand_location_1, at input.cc");

  // Fix-its take the range from the ad-hoc entry.
  rich_location rl (&set, adhoc);
  // The range is 6 to 9, so the next location is 10. Expanding the ad-hoc location itself would
  // give column 6 for the finish as well, and the replacement would cover one column.
  rl.add_fixit_replace ("y");
  ASSERT_EQ (rl.get_num_fixit_hints (), 1U);
  EXPECT_EQ (column_of (rl.get_fixit_hint (0)->start), 6);
  EXPECT_EQ (column_of (rl.get_fixit_hint (0)->next_location), 10);
}
