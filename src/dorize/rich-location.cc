// Rich locations and fix-it hints: the ranges a diagnostic underlines and
// the gate that decides, hint by hint, whether the proposed edits can still
// be trusted.

#include "dorize/rich-location.h"

#include "diagnostic-core.h"
#include "utility/libvarda.h"

#include <cstdlib>
#include <cstring>

// ---- Rich locations --------------------------------------------------------

rich_location::rich_location (line_maps *set, location_t loc,
                              const range_label *label)
  : table (set), column_override (0), have_expanded_location (false),
    fixits_stopped (false), fixits_not_auto_applicable (false),
    escape_on_output (false), cached_expansion (), path (nullptr)
{
  add_range (loc, SHOW_RANGE_WITH_CARET, label);
}

// The hint vector holds bare pointers and never destroys its elements, so the hints are deleted
// here. Range labels are left alone because their creators own them.
rich_location::~rich_location ()
{
  for (int i = 0; i < fixit_hints.size (); i++)
    delete fixit_hints[i];
}

location_t
rich_location::get_loc (unsigned int idx) const
{
  return get_range (idx)->location;
}

// The entry lives in the vector itself. The first three ranges are stored inline, but later ones
// sit in a heap array that add_range may move, first when a twentieth range is pushed, so don't
// hold the pointer across an add_range.
const rich_range_entry *
rich_location::get_range (unsigned int idx) const
{
  return &ranges[static_cast<int> (idx)];
}

rich_range_entry *
rich_location::get_range (unsigned int idx)
{
  return &ranges[static_cast<int> (idx)];
}

// Only range 0 is cached and subject to the column override; any other index is expanded afresh on
// each call.
expanded_location
rich_location::get_expanded_location (unsigned int idx)
{
  if (idx != 0)
    return linemap_client_expand_location_to_spelling_point (
      table, get_loc (idx), LOCATION_ASPECT_CARET);

  // The source quoting asks for the primary location again and again.
  if (!have_expanded_location)
    {
      cached_expansion = linemap_client_expand_location_to_spelling_point (
        table, get_loc (0), LOCATION_ASPECT_CARET);
      // An override of 0 means none, so the expanded column stands. The line and file always come
      // from the location itself.
      if (column_override)
        cached_expansion.column = column_override;
      have_expanded_location = true;
    }
  return cached_expansion;
}

// The cached expansion may already hold the old column, so it is dropped and rebuilt on the next
// request. Passing 0 takes an earlier override away.
void
rich_location::override_column (int column)
{
  column_override = column;
  have_expanded_location = false;
}

void
rich_location::add_range (location_t loc, enum range_display_kind kind,
                          const range_label *label)
{
  rich_range_entry range;
  range.location = loc;
  range.display_kind = kind;
  range.label = label;
  ranges.push (range);
}

// IDX may be one past the last range, which appends; anything higher asserts. With two ranges,
// index 2 adds a third and index 3 fails. Replacing a range keeps its label, while an appended one
// has none.
void
rich_location::set_range (unsigned int idx, location_t loc,
                          enum range_display_kind kind)
{
  zaf_assert (idx <= get_num_locations ());
  if (idx == get_num_locations ())
    add_range (loc, kind, nullptr);
  else
    {
      rich_range_entry *range = get_range (idx);
      range->location = loc;
      range->display_kind = kind;
    }
  // The cache describes range 0 only, so changing another range leaves it valid. A column override
  // survives the change and applies to the new location.
  if (idx == 0)
    have_expanded_location = false;
}

// ---- Adding fix-it hints ---------------------------------------------------

void
rich_location::add_fixit_insert_before (const char *new_content)
{
  add_fixit_insert_before (get_loc (), new_content);
}

// Text goes in front of the whole range WHERE carries, not at its caret. Start and next location
// are equal, which marks an insertion.
void
rich_location::add_fixit_insert_before (location_t where,
                                        const char *new_content)
{
  location_t start = get_range_from_loc (table, where).start;
  maybe_add_fixit (start, start, new_content);
}

void
rich_location::add_fixit_insert_after (const char *new_content)
{
  add_fixit_insert_after (get_loc (), new_content);
}

// The finish of a range is its last character, so the insertion point is one column further on.
// When the line table cannot form that position it hands back FINISH unchanged, and inserting
// there would put the text before the last character.
void
rich_location::add_fixit_insert_after (location_t where,
                                       const char *new_content)
{
  location_t finish = get_range_from_loc (table, where).finish;
  location_t next = linemap_position_for_loc_and_offset (table, finish, 1);
  // No location after FINISH can be formed.
  if (next == finish)
    {
      stop_supporting_fixits ();
      return;
    }
  maybe_add_fixit (next, next, new_content);
}

void
rich_location::add_fixit_remove ()
{
  add_fixit_remove (get_loc ());
}

void
rich_location::add_fixit_remove (location_t where)
{
  add_fixit_remove (get_range_from_loc (table, where));
}

// A removal is a replacement by empty text, so it passes the same checks and can merge with a
// neighbouring edit.
void
rich_location::add_fixit_remove (source_range src_range)
{
  add_fixit_replace (src_range, "");
}

void
rich_location::add_fixit_replace (const char *new_content)
{
  add_fixit_replace (get_loc (), new_content);
}

void
rich_location::add_fixit_replace (location_t where, const char *new_content)
{
  add_fixit_replace (get_range_from_loc (table, where), new_content);
}

// SRC_RANGE includes its last character, whereas a hint ends just before its next location.
// Replacing columns 5 to 7 therefore gives start 5 and next 8. The ends are first reduced to pure
// locations, since an ad-hoc one would be refused by fixit_location_refused_p.
void
rich_location::add_fixit_replace (source_range src_range,
                                  const char *new_content)
{
  location_t start = get_pure_location (table, src_range.start);
  location_t finish = get_pure_location (table, src_range.finish);
  location_t next = linemap_position_for_loc_and_offset (table, finish, 1);
  if (next == finish)
    {
      stop_supporting_fixits ();
      return;
    }
  maybe_add_fixit (start, next, new_content);
}

fixit_hint *
rich_location::last_fixit_hint () const
{
  if (fixit_hints.size () == 0)
    return nullptr;
  return fixit_hints[fixit_hints.size () - 1];
}

// This is more than a test: a refused location also discards the hints gathered so far and blocks
// later ones.
bool
rich_location::fixit_location_refused_p (location_t loc)
{
  if (fixits_stopped)
    return true;
  // Such locations have no columns, or come from a macro expansion or an
  // ad-hoc entry.
  if (loc <= LINE_MAP_MAX_LOCATION_WITH_COLS)
    return false;
  stop_supporting_fixits ();
  return true;
}

// Hints stand or fall together, because applying only some of a set of edits could leave broken
// source. The flag is not cleared again in this class, so later additions are ignored.
void
rich_location::stop_supporting_fixits ()
{
  fixits_stopped = true;
  for (int i = 0; i < fixit_hints.size (); i++)
    delete fixit_hints[i];
  // Emptying the vector keeps the destructor from deleting the same hints a second time.
  fixit_hints.truncate (0);
}

// Every add_fixit function ends up here unless it gave up earlier. An edit is either merged into
// the last hint, stored as a new one, or causes all hints to be dropped; the caller gets no return
// value and can ask seen_impossible_fixit_p.
void
rich_location::maybe_add_fixit (location_t start, location_t next_loc,
                                const char *new_content)
{
  if (fixits_stopped)
    return;
  if (fixit_location_refused_p (start) || fixit_location_refused_p (next_loc))
    return;

  expanded_location exploc_start
    = linemap_client_expand_location_to_spelling_point (table, start,
                                                        LOCATION_ASPECT_START);
  expanded_location exploc_next
    = linemap_client_expand_location_to_spelling_point (table, next_loc,
                                                        LOCATION_ASPECT_START);
  // An edit must stay within one line of one file and run forwards, and both ends need a real
  // column, 0 meaning that none is known. The file names are compared as pointers.
  if (exploc_start.file != exploc_next.file
      || exploc_start.line != exploc_next.line
      || exploc_start.column > exploc_next.column
      || exploc_start.column == 0 || exploc_next.column == 0)
    {
      stop_supporting_fixits ();
      return;
    }

  // Only whole lines can be inserted.
  const char *newline = strchr (new_content, '\n');
  if (newline)
    {
      // A newline is accepted only as the last character of an insertion at column 1. "break;\n"
      // at column 1 passes; "a\nb", or the same text at column 5, stops all hints.
      if (start != next_loc || exploc_start.column != 1
          || newline[1] != '\0')
        {
          stop_supporting_fixits ();
          return;
        }
    }

  // Adjacent edits become one hint, whatever their kinds; a hint that
  // ends a line is never extended.
  fixit_hint *prev = last_fixit_hint ();
  // Only the most recent hint is tried, so edits merge when they are added from left to right.
  // Inserting "a" at column 5 and then replacing columns 5 to 7 with "b" leaves one hint from 5 up
  // to 8 with the text "ab".
  if (prev && !prev->ends_with_newline_p ()
      && prev->try_extend (start, next_loc, new_content))
    return;

  fixit_hints.push (new fixit_hint (start, next_loc, new_content));
}

// ---- Fix-it hints ----------------------------------------------------------

fixit_hint::fixit_hint (location_t start, location_t next_loc,
                        const char *new_content)
  : start (start), next_location (next_loc), text (xstrdup (new_content)),
    length (static_cast<unsigned int> (strlen (new_content)))
{
}

// FILE is matched by pointer, so it must be the name as the line table holds it; an equal string
// stored elsewhere does not match.
bool
fixit_hint::affects_line_p (const line_maps *set, const char *file,
                            int line) const
{
  expanded_location exploc_start
    = linemap_client_expand_location_to_spelling_point (set, start,
                                                        LOCATION_ASPECT_START);
  if (file != exploc_start.file || line < exploc_start.line)
    return false;
  expanded_location exploc_next
    = linemap_client_expand_location_to_spelling_point (set, next_location,
                                                        LOCATION_ASPECT_START);
  if (file != exploc_next.file || line > exploc_next.line)
    return false;
  return true;
}

// The new edit must begin exactly where this one ends; otherwise nothing changes and the result is
// false. On success the text is joined and the end moves to NEXT_LOC. TEXT may move in memory, so
// pointers to it go stale.
bool
fixit_hint::try_extend (location_t start_loc, location_t next_loc,
                        const char *new_content)
{
  if (start_loc != next_location)
    return false;
  size_t extra = strlen (new_content);
  text = static_cast<char *> (xrealloc (text, length + extra + 1));
  memcpy (text + length, new_content, extra);
  text[length + extra] = '\0';
  length += static_cast<unsigned int> (extra);
  next_location = next_loc;
  return true;
}

// Empty text, as a removal has, is handled by the length test, which keeps the index from running
// below zero.
bool
fixit_hint::ends_with_newline_p () const
{
  return length > 0 && text[length - 1] == '\n';
}
