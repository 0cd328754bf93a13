// The source-file cache, location expansion through a line table with the
// client hook of the line-map library built on it, display columns over
// cached lines, small operations on locations, records of concatenated
// strings with the locations of parts of a string, and the line-table
// reports.

#include "input.h"

#include "diagnostic.h"
#include "dorize/charset-convert.h"
#include "dorize/literals.h"
#include "dorize/reader.h"
#include "intl.h"
#include "mem-stats.h"
#include "qhx.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// ---- Spans ------------------------------------------------------------------

char *
byte_span::xstrdup () const
{
  // The span's bytes have no terminator of their own, so the copy is bounded by the element count.
  // The caller owns the result and frees it.
  return xstrndup (m_ptr, m_n_elts);
}

// ---- Character sets --------------------------------------------------------

static const char *
default_charset_callback (const char *)
{
  // A null charset stands for "no conversion": file_cache_slot::create then reads the file through
  // its own stream.
  return nullptr;
}

// ---- Slots -----------------------------------------------------------------

file_cache_slot::file_cache_slot ()
  : m_use_count (0), m_file_path (nullptr), m_fp (nullptr), m_data (nullptr),
    m_alloc_offset (0), m_size (0), m_nb_read (0), m_line_start_idx (0),
    m_line_num (0), m_missing_trailing_newline (true), m_read_failed (false),
    m_last_line (), m_any_cr (false), m_lines_scanned (0)
{
}

// free () needs the address the allocator gave, and m_data may have been moved forward past a
// byte-order mark or a converter's prefix, hence the step back by m_alloc_offset.
file_cache_slot::~file_cache_slot ()
{
  if (m_fp)
    fclose (m_fp);
  if (m_data)
    free (m_data - m_alloc_offset);
  m_line_starts.release ();
}

// Slides the usable window within the allocation without moving any bytes. Two sums stay constant:
// m_data - m_alloc_offset is the allocated address, and m_alloc_offset + m_size the allocated
// size. With 100 bytes, an offset of 3 leaves m_size at 97, and -3 restores 100. The asserts come
// first because both counters are unsigned and would wrap. m_nb_read is left to the caller, as it
// counts from m_data.
void
file_cache_slot::offset_buffer (ptrdiff_t offset)
{
  if (offset < 0)
    zaf_assert (static_cast<size_t> (-offset) <= m_alloc_offset);
  else
    zaf_assert (static_cast<size_t> (offset) <= m_size);
  zaf_assert (m_data);
  m_alloc_offset += offset;
  m_data += offset;
  m_size -= offset;
}

// Makes the slot empty, which the cache recognises by the null path, but keeps m_data, m_size and
// m_alloc_offset so that the next create () can reuse the buffer. The use count of 0 makes the
// slot an early choice for the next file.
void
file_cache_slot::evict ()
{
  m_file_path = nullptr;
  if (m_fp)
    fclose (m_fp);
  m_fp = nullptr;
  m_nb_read = 0;
  m_line_start_idx = 0;
  m_line_num = 0;
  m_line_starts.truncate (0);
  m_use_count = 0;
  m_missing_trailing_newline = true;
  m_read_failed = false;
  // Line numbers restart with the next file, so a remembered line must not survive to answer
  // read_line_num () with offsets into old content.
  m_last_line = line_info ();
  m_any_cr = false;
}

// Takes over FP: the slot closes it here, in evict (), on the next create () or in the destructor.
// FILE_PATH is kept as a pointer, so the name has to outlive its stay in the slot. The use count
// starts one above the highest seen, so that a new file is not the next one thrown out: after
// counts of 5, 2 and 9 it gets 10.
bool
file_cache_slot::create (const file_cache::input_context &in_context,
                         const char *file_path, FILE *fp,
                         unsigned highest_use_count)
{
  m_file_path = file_path;
  if (m_fp)
    fclose (m_fp);
  m_fp = fp;
  // The buffer of the previous file serves this one.
  if (m_alloc_offset)
    offset_buffer (-static_cast<ptrdiff_t> (m_alloc_offset));
  m_nb_read = 0;
  m_line_start_idx = 0;
  m_line_num = 0;
  m_line_starts.truncate (0);
  m_use_count = highest_use_count + 1;
  m_missing_trailing_newline = true;
  m_read_failed = false;
  m_last_line = line_info ();
  m_any_cr = false;

  // With a charset named, the converter reads the file by its path, so the stream is closed and
  // the whole content arrives at once. From then on m_fp is null and m_nb_read equals m_size, and
  // read_data () has nothing to add.
  if (const char *charset = in_context.charset_callback (file_path))
    {
      fclose (m_fp);
      m_fp = nullptr;
      cpp_converted_source cs = cpp_get_converted_source (file_path, charset);
      if (!cs.data)
        return false;
      // The offset was undone above, so m_data is the allocated address here and can be freed
      // directly.
      if (m_data)
        free (m_data);
      m_data = cs.data;
      m_nb_read = m_size = cs.len;
      m_any_cr = memchr (m_data, '\r', m_nb_read) != nullptr;
      // The converted text may begin some bytes into its allocation. Keeping the distance lets
      // later frees and offset changes find the start of the block.
      m_alloc_offset = static_cast<size_t> (cs.data - cs.to_free);
    }
  else if (in_context.should_skip_bom)
    {
      // The mark can only be recognised once bytes are in the buffer, so the first read happens
      // here and not in get_next_line ().
      if (read_data ())
        {
          size_t offset = static_cast<size_t> (
            cpp_check_utf8_bom (m_data, m_nb_read));
          offset_buffer (static_cast<ptrdiff_t> (offset));
          m_nb_read -= offset;
        }
    }
  return true;
}

bool
file_cache_slot::needs_read_p () const
{
  // Asks for a read when nothing has been read yet, when the buffer is full, so that the file may
  // go on beyond it, or when at most one byte is left from the current line start. A true answer
  // does not promise more data; read_data () settles that.
  return (m_fp && m_nb_read == 0) || needs_grow_p ()
         || m_line_start_idx + 1 >= m_nb_read;
}

bool
file_cache_slot::needs_grow_p () const
{
  return m_nb_read == m_size;
}

// Ensures free space after the bytes read, so that read_data () asks fread for at least one byte.
// The first call allocates the initial buffer, later ones double it. Doubling may move the buffer,
// which invalidates pointers to lines handed out earlier.
void
file_cache_slot::maybe_grow ()
{
  if (!needs_grow_p ())
    return;
  if (!m_data)
    {
      zaf_assert (m_size == 0 && m_alloc_offset == 0);
      m_size = initial_buffer_size;
      m_data = static_cast<char *> (xmalloc (m_size));
      return;
    }
  // The allocator has to be given the block's own address and full size, so the offset is undone
  // before the doubling and applied again after it. With an offset of 3 and a block of 100 bytes,
  // m_size goes 97, 100, 200, 197. m_nb_read counts from m_data and stays right throughout.
  size_t offset = m_alloc_offset;
  offset_buffer (-static_cast<ptrdiff_t> (offset));
  // A doubling that wraps would give a buffer smaller than its content.
  if (m_size > SIZE_MAX / 2)
    xmalloc_failed (SIZE_MAX);
  m_size *= 2;
  m_data = static_cast<char *> (xrealloc (m_data, m_size));
  offset_buffer (static_cast<ptrdiff_t> (offset));
}

// Appends the next chunk of the file and returns true only if bytes were added. The test of the
// stream comes before maybe_grow (), so that converted content, which has no stream, and a file at
// its end do not enlarge the buffer.
bool
file_cache_slot::read_data ()
{
  if (!m_fp || feof (m_fp) || ferror (m_fp))
    return false;
  maybe_grow ();
  char *from = m_data + m_nb_read;
  size_t to_read = m_size - m_nb_read;
  size_t nb_read = fread (from, 1, to_read, m_fp);
  if (ferror (m_fp))
    {
      // The bytes of a failed read are not counted in m_nb_read. The flag stays set until the slot
      // is reset, and makes get_next_line () refuse every line from then on.
      m_read_failed = true;
      return false;
    }
  if (!m_any_cr && memchr (from, '\r', nb_read))
    m_any_cr = true;
  m_nb_read += nb_read;
  return nb_read != 0;
}

// Where the line starting at START ends within the N bytes there: the
// offset of its terminator (a LF, or a CR not followed by LF) and of the
// next line's start.  False when no end is found; a CR as the last byte is
// no end yet, since its LF may follow.  Without ANY_CR there is no CR in
// the bytes.
static bool
find_end_of_line (const char *start, size_t n, bool any_cr, size_t *end,
                  size_t *next)
{
  // The first LF bounds the search for a CR, so that a CR on a later line is not taken for this
  // one's end. For "a\r\nb" the LF is at 2 and the CR at 1: the end is 2 and the next line starts
  // at 3. For "a\rb\n" the CR at 1 stands alone: the end is 1 and the next start 2.
  const char *lf = static_cast<const char *> (memchr (start, '\n', n));
  size_t before_lf = lf ? static_cast<size_t> (lf - start) : n;
  // CRs are rare: one more pass over the line, only in a file that has one.
  const char *cr
    = any_cr ? static_cast<const char *> (memchr (start, '\r', before_lf))
             : nullptr;
  if (cr)
    {
      size_t i = static_cast<size_t> (cr - start);
      // Returning false makes get_next_line () read on, which shows whether a LF follows. Taking
      // the CR as the end here could split one CR LF pair into two line ends.
      if (i + 1 == n)
        return false;
      if (start[i + 1] == '\n')
        {
          // The CR stays inside the line.
          *end = i + 1;
          *next = i + 2;
          return true;
        }
      *end = i;
      *next = i + 1;
      return true;
    }
  if (!lf)
    return false;
  *end = before_lf;
  *next = before_lf + 1;
  return true;
}

// Returns the line at m_line_start_idx, without its terminator, and moves on to the next. False
// means the end of the file or a read error. *LINE points into the slot's buffer and is good only
// until the buffer next grows or the slot is reused.
bool
file_cache_slot::get_next_line (const char **line, size_t *line_len)
{
  if (needs_read_p ())
    read_data ();
  // The end of the content is tested only after the read above, since before the first read both
  // values are 0 for any file. An empty file thus has no lines, and a final newline does not start
  // another one.
  if (m_line_start_idx == m_nb_read)
    return false;

  size_t end, next;
  bool found;
  // Reads on until the line's end is in the buffer. A search that fails in a partly filled buffer
  // normally means the file is exhausted, as fread fills the space it is given unless the file
  // ends or fails. The search starts over from the line start each time, because read_data () may
  // have moved the buffer.
  for (;;)
    {
      found = find_end_of_line (m_data + m_line_start_idx,
                                m_nb_read - m_line_start_idx, m_any_cr, &end,
                                &next);
      if (found || !needs_read_p () || !read_data ())
        break;
    }

  size_t line_end, next_start;
  if (found)
    {
      line_end = m_line_start_idx + end;
      next_start = m_line_start_idx + next;
      m_missing_trailing_newline = false;
    }
  else
    {
      // No terminator and no more data: the rest of the content is the last line. A CR as its very
      // last byte, which find_end_of_line () leaves undecided, is now known to have no LF after
      // it, so it ends the line and is cut off. "b\r" gives "b" and no missing newline; "b" gives
      // "b" and a missing one.
      line_end = m_nb_read;
      next_start = m_nb_read;
      if (m_nb_read > 0 && m_data[m_nb_read - 1] == '\r')
        {
          line_end--;
          m_missing_trailing_newline = false;
        }
      else
        m_missing_trailing_newline = true;
    }

  // A line cut short by a read error would look like a complete last line, so it is withheld, and
  // the counters stay as they were.
  if (m_read_failed)
    return false;

  if (m_line_start_idx < m_nb_read)
    *line = m_data + m_line_start_idx;
  m_line_num++;
  // Counts every line read, repeats included, and unlike m_line_num is not reset by create () or
  // evict ().
  m_lines_scanned++;
  // Kept as offsets, not pointers, so that the record stays valid when the buffer grows.
  m_last_line = { m_line_num, m_line_start_idx, line_end };
  // Lines are met in order from the first, so each new one is the next.
  if (m_line_num > m_line_starts.length ())
    m_line_starts.safe_push (m_line_start_idx);
  *line_len = line_end - m_line_start_idx;
  m_line_start_idx = next_start;
  return true;
}

// Random access by line number, counted from 1, on top of the sequential get_next_line (). It
// returns false for a line past the end. The cost is in reading new lines; going back to a known
// line is a lookup in m_line_starts.
bool
file_cache_slot::read_line_num (size_t line_num, const char **line,
                                size_t *line_len)
{
  zaf_assert (line_num > 0);

  // The line returned last is asked for again while a diagnostic is laid
  // out and printed.
  if (line_num == m_last_line.line_num)
    {
      *line = m_data + m_last_line.start_pos;
      *line_len = m_last_line.end_pos - m_last_line.start_pos;
      return true;
    }

  // Every line read has its start kept: go back, or forward over lines
  // read before, straight to the wanted line or the furthest one known.
  // The line itself is read again, so that the missing-newline flag is its.
  const size_t known
    = std::min (line_num, static_cast<size_t> (m_line_starts.length ()));
  if (known > 0 && (line_num <= m_line_num || known > m_line_num))
    {
      m_line_start_idx = m_line_starts[known - 1];
      m_line_num = known - 1;
    }

  while (m_line_num < line_num - 1)
    {
      const char *skipped;
      size_t skipped_len;
      if (!get_next_line (&skipped, &skipped_len))
        return false;
    }
  return get_next_line (line, line_len);
}

// ---- The cache -------------------------------------------------------------

file_cache::file_cache () : m_file_slots (new file_cache_slot[FILE_CACHE_SLOTS])
{
  initialize_input_context (nullptr, false);
}

file_cache::~file_cache ()
{
  delete[] m_file_slots;
}

// Affects files added from now on; slots already filled keep the content they have. Replacing a
// null callback by the default lets create () call it unconditionally.
void
file_cache::initialize_input_context (input_charset_callback callback,
                                      bool should_skip_bom)
{
  m_input_context.charset_callback
    = callback ? callback : default_charset_callback;
  m_input_context.should_skip_bom = should_skip_bom;
}

// A hit also raises the slot's use count, which evicted_cache_tab_entry () compares, so that files
// asked for often stay cached. Paths are compared as text: two spellings of one file take two
// slots.
file_cache_slot *
file_cache::lookup_file (const char *file_path)
{
  zaf_assert (file_path);
  file_cache_slot *found = nullptr;
  for (unsigned i = 0; i < FILE_CACHE_SLOTS; i++)
    {
      file_cache_slot *c = &m_file_slots[i];
      if (c->get_file_path () && strcmp (c->get_file_path (), file_path) == 0)
        {
          c->inc_use_count ();
          found = c;
        }
    }
  if (found)
    found->inc_use_count ();
  return found;
}

// Chooses the slot for a new file: an empty one if the walk meets it, else the one with the lowest
// use count, the earliest on a tie. The walk stops at the first empty slot after slot 0, and
// *HIGHEST_USE_COUNT covers the slots seen up to there. HIGHEST_USE_COUNT may be null.
file_cache_slot *
file_cache::evicted_cache_tab_entry (unsigned *highest_use_count)
{
  file_cache_slot *to_evict = &m_file_slots[0];
  unsigned highest = to_evict->get_use_count ();
  for (unsigned i = 1; i < FILE_CACHE_SLOTS; i++)
    {
      file_cache_slot *c = &m_file_slots[i];
      bool empty = c->get_file_path () == nullptr;
      if (c->get_use_count () < to_evict->get_use_count ()
          || (empty && to_evict->get_file_path ()))
        to_evict = c;
      if (highest < c->get_use_count ())
        highest = c->get_use_count ();
      if (empty)
        break;
    }
  if (highest_use_count)
    *highest_use_count = highest;
  return to_evict;
}

file_cache_slot *
file_cache::add_file (const char *file_path)
{
  // Opening comes before choosing a slot, so that a file that cannot be opened does not push out a
  // cached one.
  FILE *fp = fopen (file_path, "r");
  if (!fp)
    return nullptr;
  unsigned highest_use_count = 0;
  file_cache_slot *slot = evicted_cache_tab_entry (&highest_use_count);
  if (!slot->create (m_input_context, file_path, fp, highest_use_count))
    return nullptr;
  return slot;
}

file_cache_slot *
file_cache::find_or_add_file (const char *file_path)
{
  file_cache_slot *slot = lookup_file (file_path);
  return slot ? slot : add_file (file_path);
}

// Drops the cached content, so that the next request opens the file again. A file not in the cache
// is left alone.
void
file_cache::forcibly_evict_file (const char *file_path)
{
  zaf_assert (file_path);
  if (file_cache_slot *slot = lookup_file (file_path))
    slot->evict ();
}

// Lines count from 1. An empty span with a null buffer means there is no such line, while an empty
// line has a buffer and length 0, so callers test the span itself and not its length. The bytes
// belong to the slot: a later request may grow or reuse the buffer, so copy what has to last.
byte_span
file_cache::get_source_line (const char *file_path, int line)
{
  // Nothing before the first line: no file is opened for it.
  if (line <= 0 || !file_path)
    return byte_span (nullptr, 0);
  file_cache_slot *slot = find_or_add_file (file_path);
  if (!slot)
    return byte_span (nullptr, 0);
  const char *buffer = nullptr;
  size_t len = 0;
  if (!slot->read_line_num (static_cast<size_t> (line), &buffer, &len))
    return byte_span (nullptr, 0);
  return byte_span (buffer, len);
}

byte_span
file_cache::get_source_file_content (const char *file_path)
{
  file_cache_slot *slot = find_or_add_file (file_path);
  if (!slot)
    return byte_span (nullptr, 0);
  const char *line;
  size_t len;
  // The lines themselves are not wanted; reading to the end is what brings the whole file into the
  // buffer. It goes on from the slot's current line, and content before that is in the buffer
  // already.
  while (slot->get_next_line (&line, &len))
    ;
  return slot->content ();
}

bool
file_cache::missing_trailing_newline_p (const char *file_path)
{
  zaf_assert (file_path);
  file_cache_slot *slot = find_or_add_file (file_path);
  // A file that cannot be read has no last line to lack a terminator.
  return slot ? slot->missing_trailing_newline_p () : false;
}

// ---- Expansion -------------------------------------------------------------

const char *
special_fname_builtin ()
{
  return _("<built-in>");
}

// Shared by the expansion functions below. EXPANSION_POINT_P chooses between the place where a
// macro was used and the place where the token was written, and ASPECT between the caret and the
// ends of its range. The data of an ad-hoc location is taken out first, because the location is
// then replaced by the plain one it wraps.
expanded_location
expand_location_1 (const line_maps *set, location_t loc,
                   bool expansion_point_p, enum location_aspect aspect)
{
  void *data = nullptr;
  if (IS_ADHOC_LOC (loc))
    {
      data = get_data_from_adhoc_loc (set, loc);
      loc = get_location_from_adhoc_loc (set, loc);
    }

  expanded_location xloc = expanded_location ();
  if (loc >= RESERVED_LOCATION_COUNT)
    {
      const line_map_ordinary *map;
      if (!expansion_point_p)
        {
          // Spelling resolution could lead a macro token to a reserved location that has no file.
          // Unwinding first stops at the last location that still has a place in a source file.
          loc = linemap_unwind_to_first_non_reserved_loc (set, loc, nullptr);
          loc = linemap_resolve_location (set, loc, LRK_SPELLING_LOCATION,
                                          &map);
        }
      else
        loc = linemap_resolve_location (set, loc, LRK_MACRO_EXPANSION_POINT,
                                        &map);

      switch (aspect)
        {
        case LOCATION_ASPECT_CARET:
          break;
        case LOCATION_ASPECT_START:
          {
            // Even when the caret is resolved, the start of its range may be a virtual location
            // within a macro, so it goes through the whole resolution again. The recursion ends
            // once a location is its own start. FINISH works the same way.
            location_t start = get_range_from_loc (set, loc).start;
            if (start != loc)
              return expand_location_1 (set, start, expansion_point_p,
                                        aspect);
          }
          break;
        case LOCATION_ASPECT_FINISH:
          {
            location_t finish = get_range_from_loc (set, loc).finish;
            if (finish != loc)
              return expand_location_1 (set, finish, expansion_point_p,
                                        aspect);
          }
          break;
        default:
          fancy_abort (__FILE__, __LINE__, "expand_location_1");
        }
      xloc = linemap_expand_location (set, map, loc);
    }

  // Tested after the resolution and not in an else branch, since resolving can itself lead to a
  // reserved location. UNKNOWN_LOCATION gets a null file; the other reserved ones get the built-in
  // name.
  if (loc < RESERVED_LOCATION_COUNT)
    xloc.file = loc == UNKNOWN_LOCATION ? nullptr : special_fname_builtin ();
  xloc.data = data;
  return xloc;
}

expanded_location
expand_location (location_t loc)
{
  return expand_location_1 (line_table, loc, true, LOCATION_ASPECT_CARET);
}

expanded_location
expand_spelling_location (location_t loc, enum location_aspect aspect)
{
  return expand_location_1 (line_table, loc, false, aspect);
}

// The line-map library calls this hook with its own SET, so the set is passed through and the
// global line_table is not assumed.
expanded_location
linemap_client_expand_location_to_spelling_point (const line_maps *set,
                                                  location_t loc,
                                                  enum location_aspect aspect)
{
  return expand_location_1 (set, loc, false, aspect);
}

// A fast path for ASCII text, with the library's walk for everything else. Given a tab stop of 8,
// "a\tb" at column 3 gives 1 for the letter, 8 - 1 % 8 = 7 for the tab and 1 more, so 9. Each
// column past the end of the line counts as one: column 5 of the same line gives 11.
int
byte_to_display_column (const char *data, int data_length, int column,
                        const cpp_char_column_policy &policy)
{
  // The general walk checks its arguments and policy.
  if (column < 0 || policy.tabstop < 1 || !policy.width_function)
    return cpp_byte_column_to_display_column (data, data_length, column,
                                              policy);
  int n = std::min (column, data_length);
  int cols = 0;
  for (int i = 0; i < n; i++)
    {
      unsigned char c = static_cast<unsigned char> (data[i]);
      // A byte below 0x80 is a character of its own; from any other byte
      // on, the walk that decodes serves, from the start for the tab stops.
      if (c >= 0x80)
        return cpp_byte_column_to_display_column (data, data_length, column,
                                                  policy);
      cols += c == '\t' ? policy.tabstop - cols % policy.tabstop
                        : policy.width_function (c);
    }
  return cols + (column - n);
}

// The columns of the first and the last byte of the character that holds
// byte COLUMN of a line, as the display-width walk divides the line (a
// byte that is not valid UTF-8 is a character of its own); COLUMN itself
// for both where it starts a character or lies outside the line.
static void
find_character (const char *data, int data_length, int column,
                const cpp_char_column_policy &policy, int *first, int *last)
{
  *first = *last = column;
  // Column 1 cannot lie inside a character begun earlier, and a column past the end has no byte to
  // look at. The second test also covers an unreadable line, whose length is 0, before DATA is
  // touched.
  if (column < 2 || column > data_length)
    return;
  auto continues = [] (char c) {
    return (static_cast<unsigned char> (c) & 0xc0) == 0x80;
  };
  // Any other byte starts a character: one the walk decodes, or one it
  // takes as undecodable.
  int at = column - 1;
  if (!continues (data[at]))
    return;
  // A character holds at most six bytes, so its first byte is near.
  int lead = at - 1;
  while (lead > 0 && lead > at - 5 && continues (data[lead]))
    lead--;
  if (continues (data[lead]))
    return;
  // The lead byte alone does not prove that COLUMN belongs to its character, so the walk decodes
  // one and tells its length. In "a\xC3\xA9" column 3 is byte 2, the lead is byte 1, and decoding
  // takes 2 bytes, so the columns are 2 and 3. If the bytes are invalid the walk takes just one,
  // does not reach COLUMN, and the column stands alone.
  cpp_display_width_computation dw (data + lead, data_length - lead, policy);
  dw.process_next_codepoint (nullptr);
  int next = lead + dw.bytes_processed ();
  if (next > at)
    {
      *first = lead + 1;
      *last = next;
    }
}

// The columns of the character that holds a location's byte column.
enum character_column
{
  // Where location_compute_display_column counts it from: its first byte.
  CHARACTER_AT_FIRST_BYTE,
  // The columns before it.
  CHARACTER_COLUMNS_BEFORE,
  // Where a range that ends in it ends.
  CHARACTER_FINISH
};

// Does the work of the three functions below. The byte column is first moved to the start of the
// character holding it, so that a location in the middle of a multibyte character gives the same
// start as one on its first byte. BYTE_COLUMN, if not null, receives that adjusted column even
// when the line cannot be read.
static int
character_display_column (file_cache &fc, const expanded_location &exploc,
                          const cpp_char_column_policy &policy,
                          character_column which, int *byte_column)
{
  int first = exploc.column, last = exploc.column;
  byte_span line (nullptr, 0);
  if (exploc.file && *exploc.file && exploc.line && exploc.column)
    {
      line = fc.get_source_line (exploc.file, exploc.line);
      find_character (line.get_buffer (), static_cast<int> (line.length ()),
                      exploc.column, policy, &first, &last);
    }
  if (byte_column)
    *byte_column = first;
  // Without a line, the byte column stands.
  if (!line)
    return which == CHARACTER_COLUMNS_BEFORE ? first - 1 : first;
  const char *data = line.get_buffer ();
  int len = static_cast<int> (line.length ());
  if (which == CHARACTER_COLUMNS_BEFORE)
    return byte_to_display_column (data, len, first - 1, policy);
  int at_first = byte_to_display_column (data, len, first, policy);
  if (which == CHARACTER_AT_FIRST_BYTE || exploc.column == first)
    return at_first;
  // Not before the column its first byte gives, which for a character of
  // no width is past its end.
  return std::max (at_first, byte_to_display_column (data, len, last, policy));
}

int
location_compute_display_column (file_cache &fc, expanded_location exploc,
                                 const cpp_char_column_policy &policy,
                                 int *byte_column)
{
  return character_display_column (fc, exploc, policy,
                                   CHARACTER_AT_FIRST_BYTE, byte_column);
}

int
location_display_columns_before (file_cache &fc, expanded_location exploc,
                                 const cpp_char_column_policy &policy,
                                 int *byte_column)
{
  return character_display_column (fc, exploc, policy,
                                   CHARACTER_COLUMNS_BEFORE, byte_column);
}

int
location_compute_finish_display_column (file_cache &fc,
                                        expanded_location exploc,
                                        const cpp_char_column_policy &policy,
                                        int *byte_column)
{
  return character_display_column (fc, exploc, policy, CHARACTER_FINISH,
                                   byte_column);
}

// Appends LINE to TEXT, its leading run of blanks and tabs as one blank.
static void
append_collapsing_indent (auto_vec<char> &text, byte_span line)
{
  // A line "\t  x" adds " x", a line "x" adds "x", and a line of blanks alone adds one blank.
  size_t i = 0;
  if (line.length () > 0 && ISBLANK (line.get_buffer ()[0]))
    {
      while (i < line.length () && ISBLANK (line.get_buffer ()[i]))
        i++;
      text.safe_push (' ');
    }
  for (; i < line.length (); i++)
    text.safe_push (line.get_buffer ()[i]);
}

// Returns a copy that the caller frees, or null when the ends are in different files, reversed,
// without a column, or on lines that cannot be read far enough. Lines are joined without a
// newline, the indentation of each later one shrinking to a blank: "foo (a," followed by "     b)"
// gives "foo (a, b)".
char *
source_text_between (file_cache &fc, location_t start, location_t end)
{
  expanded_location from = expand_spelling_location (start,
                                                     LOCATION_ASPECT_START);
  expanded_location to = expand_spelling_location (end,
                                                   LOCATION_ASPECT_FINISH);
  if (!from.file || !to.file || strcmp (from.file, to.file) != 0)
    return nullptr;
  if (from.line > to.line
      || (from.line == to.line && from.column > to.column))
    return nullptr;
  if (from.column == 0 || to.column == 0)
    return nullptr;

  if (from.line == to.line)
    {
      byte_span line = fc.get_source_line (from.file, from.line);
      if (!line || line.length () == 0
          || line.length () < static_cast<size_t> (to.column))
        return nullptr;
      // Columns count from 1 and the end is inclusive: columns 3 to 5 are 3 bytes from offset 2.
      return line.subspan (from.column - 1, to.column - from.column + 1)
        .xstrdup ();
    }

  auto_vec<char> text;
  for (int lnum = from.line; lnum <= to.line; lnum++)
    {
      byte_span line = fc.get_source_line (from.file, lnum);
      if (lnum == from.line)
        {
          size_t skip = static_cast<size_t> (from.column - 1);
          if (!line || line.length () < skip)
            return nullptr;
          // The text is copied byte by byte before the next line is fetched, because that request
          // may move the buffer this span points into.
          for (size_t i = skip; i < line.length (); i++)
            text.safe_push (line.get_buffer ()[i]);
        }
      else if (lnum == to.line)
        {
          if (!line || line.length () < static_cast<size_t> (to.column))
            return nullptr;
          append_collapsing_indent (text, line.subspan (0, to.column));
        }
      else if (line && line.length () > 0)
        append_collapsing_indent (text, line);
    }
  // An empty vector may have no storage, hence the literal. The vector holds no terminator;
  // xstrndup adds it.
  return xstrndup (text.address () ? text.address () : "", text.length ());
}

// ---- Small operations ------------------------------------------------------

bool
builtin_token_location_p (location_t loc)
{
  return linemap_resolve_location (line_table, loc, LRK_SPELLING_LOCATION,
                                   nullptr)
         == BUILTINS_LOCATION;
}

location_t
macro_expansion_point (location_t loc)
{
  return linemap_resolve_location (line_table, loc, LRK_MACRO_EXPANSION_POINT,
                                   nullptr);
}

// Moves a location out of a system header when that helps: a token written in a system macro but
// used in the user's file gives the place of use. If the place of use lies in a system header too,
// LOC comes back unchanged.
location_t
system_header_expansion_point (location_t loc)
{
  if (!linemap_location_in_system_header_p (line_table, loc))
    return loc;
  location_t point = macro_expansion_point (loc);
  if (!linemap_location_in_system_header_p (line_table, point))
    return point;
  return loc;
}

location_t
make_range_location (location_t caret, location_t start, location_t finish)
{
  return line_table->make_location (caret, start, finish);
}

// The caret is stripped to its pure location first, so that any range, data or discriminator it
// carried gives way to RANGE, no data and 0.
location_t
make_location_from_range (location_t caret, source_range range)
{
  return line_table->get_or_create_combined_loc (
    get_pure_location (line_table, caret), range, nullptr, 0);
}

// A location is only a number, so this returns a new one and leaves LOC as it was. The caret,
// range and attached data carry over, and an earlier discriminator is replaced. UNKNOWN_LOCATION
// stays unknown, as there is no place to attach one to.
location_t
set_location_discriminator (location_t loc, unsigned discriminator)
{
  location_t pure = get_pure_location (line_table, loc);
  if (pure == UNKNOWN_LOCATION)
    return UNKNOWN_LOCATION;
  source_range range = get_range_from_loc (line_table, loc);
  void *data = IS_ADHOC_LOC (loc) ? get_data_from_adhoc_loc (line_table, loc)
                                  : nullptr;
  return line_table->get_or_create_combined_loc (pure, range, data,
                                                 discriminator);
}

bool
location_has_discriminator_p (location_t loc)
{
  return location_discriminator (loc) != 0;
}

unsigned
location_discriminator (location_t loc)
{
  return get_discriminator_from_loc (line_table, loc);
}

// ---- Concatenated strings --------------------------------------------------

string_concat_db::string_concat_db () : m_table (64, true) {}

// m_records owns the records and m_table merely points to them, so a record is freed here even if
// another was stored under the same key. The memory is released without running a destructor, so
// string_concat must not gain members that need one.
string_concat_db::~string_concat_db ()
{
  for (string_concat *record : m_records)
    {
      qhx_free (record->m_locs);
      qhx_free (record);
    }
}

// Storing and looking up both go through this function, so that any location whose spelling has
// the same start finds the record, whatever its caret or finish.
location_t
string_concat_db::get_key_loc (location_t loc)
{
  loc = linemap_resolve_location (line_table, loc, LRK_SPELLING_LOCATION,
                                  nullptr);
  return get_range_from_loc (line_table, loc).start;
}

// A key at no place in a file: neither stored nor looked up.
static bool
reserved_key_p (location_t key)
{
  location_t plain
    = IS_ADHOC_LOC (key) ? get_location_from_adhoc_loc (line_table, key) : key;
  return plain < RESERVED_LOCATION_COUNT;
}

// Keyed by the first string alone, so a later lookup has to use the location of the first piece,
// not of a middle one. LOCS is copied and stays the caller's. A lone string is not recorded; the
// assert demands at least two.
void
string_concat_db::record_string_concatenation (int num, location_t *locs)
{
  zaf_assert (num > 1);
  zaf_assert (locs);
  location_t key = get_key_loc (locs[0]);
  if (reserved_key_p (key))
    return;
  size_t count = static_cast<size_t> (num);
  location_t *copy = static_cast<location_t *> (qhx_internal_alloc (
    count * sizeof (location_t), nullptr, sizeof (location_t), count));
  memcpy (copy, locs, count * sizeof (location_t));
  string_concat *record = new (qhx_internal_alloc (
    sizeof (string_concat), nullptr, sizeof (string_concat), 1))
    string_concat (num, copy);
  m_records.safe_push (record);
  m_table.put (key, record);
}

// *OUT_LOCS points at the database's own array, which must not be freed and lasts as long as the
// database. On false both outputs are left untouched, and get_substring_ranges_for_loc () relies
// on that for its defaults.
bool
string_concat_db::get_string_concatenation (location_t loc, int *out_num,
                                            location_t **out_locs)
{
  zaf_assert (out_num);
  zaf_assert (out_locs);
  location_t key = get_key_loc (loc);
  if (reserved_key_p (key))
    return false;
  string_concat **record = m_table.get (key);
  if (!record)
    return false;
  *out_num = (*record)->m_num;
  *out_locs = (*record)->m_locs;
  return true;
}

// ---- Locations within strings ----------------------------------------------

// Copies the spelling of the string token at TOKLOC from its source line
// into STRS and starts a reader of its byte locations in READERS.
static const char *
add_string_token (file_cache &fc, location_t tokloc,
                  auto_vec<cpp_string> &strs,
                  auto_vec<cpp_string_location_reader> &readers)
{
  // Returns null on success and otherwise a text saying why the token cannot be used. The checks
  // make sure that the token lies on one readable line with known columns, because the byte
  // locations are computed by counting columns from its start.
  source_range range = get_range_from_loc (line_table, tokloc);
  if (range.start >= linemap_lowest_macro_location (line_table))
    {
      // A single token from a macro still has one spelling.
      if (range.start != range.finish)
        return "macro expansion";
    }
  else
    {
      if (range.start >= LINE_MAP_MAX_LOCATION_WITH_COLS)
        return "range starts after LINE_MAP_MAX_LOCATION_WITH_COLS";
      if (range.finish >= LINE_MAP_MAX_LOCATION_WITH_COLS)
        return "range ends after LINE_MAP_MAX_LOCATION_WITH_COLS";
    }

  expanded_location start
    = expand_spelling_location (range.start, LOCATION_ASPECT_START);
  expanded_location finish
    = expand_spelling_location (range.finish, LOCATION_ASPECT_FINISH);
  if (start.file != finish.file)
    return "range endpoints are in different files";
  if (start.line != finish.line)
    return "range endpoints are on different lines";
  if (start.column > finish.column)
    return "range endpoints are reversed";

  byte_span line = fc.get_source_line (start.file, start.line);
  if (!line)
    return "unable to read source line";
  if (start.column < 1)
    return "zero start column";
  if (line.length () < static_cast<size_t> (finish.column))
    return "line is not wide enough";

  size_t len = static_cast<size_t> (finish.column - start.column + 1);
  cpp_string spelling;
  spelling.len = static_cast<unsigned int> (len);
  // Copied because reading the line of the next token may move or replace the cached buffer.
  // Columns 5 to 9 give 5 bytes from offset 4. The extra byte of the allocation serves as a
  // terminator and is not part of spelling.len.
  spelling.text = static_cast<const unsigned char *> (
    xmemdup (line.get_buffer () + start.column - 1, len, len + 1));
  // Pushed before the remaining checks, so that the caller frees the copy even when one of them
  // fails.
  strs.safe_push (spelling);

  const line_map_ordinary *start_map = nullptr, *finish_map = nullptr;
  linemap_resolve_location (line_table, range.start, LRK_SPELLING_LOCATION,
                            &start_map);
  linemap_resolve_location (line_table, range.finish, LRK_SPELLING_LOCATION,
                            &finish_map);
  if (!start_map || !finish_map)
    return "failed to get ordinary maps";
  if (start_map != finish_map && strcmp (start_map->file, finish_map->file))
    return "start and finish are spelled in different ordinary maps";
  if (start_map->file != start.file)
    return "mismatching file after resolving linemap";

  location_t first = linemap_position_for_line_and_column (
    line_table, finish_map, static_cast<unsigned int> (start.line),
    static_cast<unsigned int> (start.column));
  readers.safe_push (cpp_string_location_reader (first, line_table));
  return nullptr;
}

// The source range of each byte of the string at STRLOC in RANGES.
static const char *
get_substring_ranges_for_loc (cpp_reader *reader, file_cache &fc,
                              string_concat_db *concats, location_t strloc,
                              cpp_ttype type, cpp_substring_ranges &ranges)
{
  zaf_assert (reader);
  if (strloc == UNKNOWN_LOCATION)
    return "unknown location";
  if (cpp_get_options (reader)->track_macro_expansion != 2)
    return "track_macro_expansion != 2";
  // After a #line directive the recorded file and line need not match the physical ones, so the
  // text fetched from the cache could be that of another line.
  if (line_table->saw_line_directive)
    return "seen line directive";

  // A string that is not part of a recorded concatenation is treated as an array of one, which is
  // what these values say when the lookup fails.
  int num_locs = 1;
  location_t *strlocs = &strloc;
  if (concats)
    concats->get_string_concatenation (strloc, &num_locs, &strlocs);

  size_t count = static_cast<size_t> (num_locs);
  auto_vec<cpp_string> strs (count);
  auto_vec<cpp_string_location_reader> readers (count);
  const char *err = nullptr;
  for (size_t i = 0; i < count && !err; i++)
    err = add_string_token (fc, strlocs[i], strs, readers);
  if (!err)
    err = cpp_interpret_string_ranges (reader, strs.address (),
                                       readers.address (), count, &ranges,
                                       type);
  // The copies are needed only while the strings are interpreted. This runs after success and
  // failure alike, so the errors above end the loop and do not return.
  for (cpp_string &spelling : strs)
    free (const_cast<unsigned char *> (spelling.text));
  return err;
}

// Returns null and sets *OUT_LOC on success; otherwise returns the reason and leaves *OUT_LOC
// alone. The indices count the ranges of the interpreted string from 0, so an escape sequence of
// several source characters can be one index. START_IDX and END_IDX are both inclusive: 1 and 3
// run from the start of range 1 to the finish of range 3.
const char *
get_location_within_string (cpp_reader *reader, file_cache &fc,
                            string_concat_db *concats, location_t strloc,
                            cpp_ttype type, int caret_idx, int start_idx,
                            int end_idx, location_t *out_loc)
{
  zaf_assert (out_loc);
  cpp_substring_ranges ranges;
  const char *err = get_substring_ranges_for_loc (reader, fc, concats, strloc,
                                                  type, ranges);
  if (err)
    return err;
  // A negative index is as far out as one past the end.
  int num = ranges.get_num_ranges ();
  if (caret_idx < 0 || caret_idx >= num)
    return "caret_idx out of range";
  if (start_idx < 0 || start_idx >= num)
    return "start_idx out of range";
  if (end_idx < 0 || end_idx >= num)
    return "end_idx out of range";
  *out_loc = line_table->make_location (ranges.get_range (caret_idx).start,
                                        ranges.get_range (start_idx).start,
                                        ranges.get_range (end_idx).finish);
  return nullptr;
}

// ---- Reports on the line table ---------------------------------------------

static void
dump_location_range (FILE *stream, location_t start, location_t end)
{
  fprintf (stream, "  location_t interval: %u <= loc < %u\n", start, end);
}

static void
dump_labelled_location_range (FILE *stream, const char *name,
                              location_t start, location_t end)
{
  fprintf (stream, "%s\n", name);
  dump_location_range (stream, start, end);
  fprintf (stream, "\n");
}

static const char *
reason_name (unsigned int reason)
{
  switch (reason)
    {
    case 0: return "LC_ENTER";
    case 1: return "LC_LEAVE";
    case 2: return "LC_RENAME";
    case 3: return "LC_RENAME_VERBATIM";
    case 4: return "LC_RENAME_MACRO";
    default: return "Unknown";
    }
}

// Zero has one digit. For 1234 the loop runs three times, over 1234, 123 and 12, and gives 4.
static int
decimal_digits (unsigned int value)
{
  int digits = 1;
  for (; value >= 10; value /= 10)
    digits++;
  return digits;
}

// Digit DIVISOR of each column's location on the line at LINE_LOC, under
// the source text that INDENT blanks and a bar precede.
static void
print_location_digit_row (FILE *stream, int indent, location_t line_loc,
                          unsigned int range_bits, int last_col,
                          unsigned int divisor)
{
  fprintf (stream, "%*c", indent, ' ');
  fputc ('|', stream);
  for (int c = 1; c < last_col; c++)
    {
      // Neighbouring columns are 1 << RANGE_BITS apart, the low bits being reserved for packed
      // ranges: with 5 range bits, column 3 is LINE_LOC + 96. Each row shows one decimal digit, so
      // location 1234 puts a 2 in the row of divisor 100.
      location_t loc = line_loc + (static_cast<location_t> (c) << range_bits);
      fputc ('0' + static_cast<int> ((loc / divisor) % 10), stream);
    }
  fputc ('\n', stream);
}

// The source lines of MAP up to END, each under the locations that start
// them and above the digits of its columns' locations.
static void
dump_map_lines (FILE *stream, file_cache &fc, const line_map_ordinary *map,
                location_t end)
{
  location_t step = static_cast<location_t> (1) << map->range_bits;
  // Steps one column at a time, since the low range bits have to stay zero for a location to be
  // pure. Column 0 marks the start of a line, and the other columns are passed over because their
  // line is printed already.
  for (location_t loc = map->start_location; loc < end; loc += step)
    {
      if (!pure_location_p (line_table, loc))
        fancy_abort (__FILE__, __LINE__, "dump_location_info");
      expanded_location exploc = linemap_expand_location (line_table, map, loc);
      if (exploc.column != 0)
        continue;
      byte_span line = fc.get_source_line (exploc.file, exploc.line);
      if (!line)
        break;
      fprintf (stream, "%s:%3i|loc:%5i|%.*s\n", exploc.file, exploc.line,
               static_cast<int> (loc), static_cast<int> (line.length ()),
               line.get_buffer ());

      int indent = 6 + static_cast<int> (strlen (exploc.file))
                   + std::max (decimal_digits (
                                 static_cast<unsigned int> (exploc.line)),
                               3)
                   + std::max (decimal_digits (loc), 5);
      size_t columns = (static_cast<size_t> (1) << map->column_and_range_bits)
                       - 1;
      // An exclusive bound for the digit rows: a line of 20 bytes gives 21, so columns 1 to 20 get
      // digits, unless the map has bits for fewer.
      int last_col = static_cast<int> (std::min (columns, line.length () + 1));
      const unsigned int divisors[] = { 1000, 100, 10, 1 };
      // The rows for thousands and hundreds appear only if the map's end reaches that far: an end
      // of 500 prints hundreds, tens and units.
      for (unsigned int divisor : divisors)
        if (divisor < 100 || end >= divisor)
          print_location_digit_row (stream, indent, loc, map->range_bits,
                                    last_col, divisor);
    }
}

static void
dump_macro_map (FILE *stream, unsigned int ix, const line_map_macro *map)
{
  fprintf (stream, "MACRO %i: %s (%u tokens)\n", static_cast<int> (ix),
           linemap_map_get_macro_name (map), map->token_count);
  dump_location_range (stream, map->start_location,
                       map->start_location + map->token_count);
  // Sent through the diagnostic machinery and not to STREAM, so that the source line at the
  // expansion point is shown with it.
  inform (map->expansion, "expansion point is location %i",
          static_cast<int> (map->expansion));
  fprintf (stream, "  map->start_location: %u\n", map->start_location);
  fprintf (stream, "  macro_locations:\n");
  for (unsigned int i = 0; i < map->token_count; i++)
    {
      // Each token has two consecutive entries in macro_locations: token 3 uses entries 6 and 7.
      location_t x = map->macro_locations[2 * i];
      location_t y = map->macro_locations[2 * i + 1];
      fprintf (stream, "    %u: %u, %u\n", i, x, y);
      // Equal entries below the map's start point outside this map and can be shown as a source
      // place. From the start on, the difference is printed as a token number: with a start of
      // 1000, location 1003 is token 3.
      if (x == y)
        {
          if (x < map->start_location)
            inform (x, "token %u has %<x-location == y-location == %u%>", i,
                    x);
          else
            fprintf (stream,
                     "x-location == y-location == %u encodes token # %u\n", x,
                     x - map->start_location);
        }
      else
        {
          inform (x, "token %u has %<x-location == %u%>", i, x);
          inform (x, "token %u has %<y-location == %u%>", i, y);
        }
    }
  fprintf (stream, "\n");
}

void
dump_location_info (FILE *stream)
{
  // A cache of its own, so that reading every source file for the dump does not push files out of
  // the one used for diagnostics.
  file_cache fc;
  dump_labelled_location_range (stream, "RESERVED LOCATIONS", 0,
                                RESERVED_LOCATION_COUNT);

  const line_map_array<line_map_ordinary> &ordinary = line_table->ordinary_maps;
  for (unsigned int ix = 0; ix < ordinary.used; ix++)
    {
      const line_map_ordinary *map = &ordinary.maps[ix];
      // A map does not store its end: it reaches to the start of the next one, and the last map to
      // the highest location given out.
      location_t end = ix + 1 < ordinary.used
                         ? ordinary.maps[ix + 1].start_location
                         : line_table->highest_location;
      fprintf (stream, "ORDINARY MAP: %i\n", static_cast<int> (ix));
      dump_location_range (stream, map->start_location, end);
      fprintf (stream, "  file: %s\n", map->file);
      fprintf (stream, "  starting at line: %i\n",
               static_cast<int> (map->starting_line));
      fprintf (stream, "  column and range bits: %i\n",
               map->column_and_range_bits);
      fprintf (stream, "  column bits: %i\n",
               map->column_and_range_bits - map->range_bits);
      fprintf (stream, "  range bits: %i\n", map->range_bits);
      fprintf (stream, "  reason: %d (%s)\n", map->reason,
               reason_name (map->reason));
      fprintf (stream, "  included from location: %d",
               static_cast<int> (map->included_from));
      // The main file has no including map, so the lookup can give null and the note is left out.
      // Otherwise the pointer difference gives the map's index.
      if (const line_map_ordinary *includer
          = linemap_included_from_linemap (line_table, map))
        fprintf (stream, " (in ordinary map %d)",
                 static_cast<int> (includer - ordinary.maps));
      fprintf (stream, "\n");
      dump_map_lines (stream, fc, map, end);
      fprintf (stream, "\n");
    }

  dump_labelled_location_range (stream, "UNALLOCATED LOCATIONS",
                                line_table->highest_location,
                                linemap_lowest_macro_location (line_table));
  // Runs from the last map down to 0; the decrement within the test makes this work with an
  // unsigned index and with no maps at all.
  for (unsigned int ix = line_table->macro_maps.used; ix-- > 0;)
    dump_macro_map (stream, ix, &line_table->macro_maps.maps[ix]);
  dump_labelled_location_range (stream, "MAX_LOCATION_T", MAX_LOCATION_T,
                                MAX_LOCATION_T + 1);
  dump_labelled_location_range (stream, "AD-HOC LOCATIONS",
                                LINE_MAP_ADHOC_BIT, 0xFFFFFFFF);
}

void
print_line_table_statistics ()
{
  linemap_stats s;
  linemap_get_statistics (line_table, &s);
  fprintf (stderr, "Number of expanded macros:                     %5ld\n",
           s.num_expanded_macros);
  // Guards the division when no macro was expanded. The average is cut to a whole number: 7 tokens
  // over 2 macros print as 3.
  if (s.num_expanded_macros != 0)
    fprintf (stderr, "Average number of tokens per macro expansion:  %5ld\n",
             s.num_macro_tokens / s.num_expanded_macros);
  fprintf (stderr, "\nLine Table allocations during the compilation process\n");

  // Counts widen with their sign, the range counters without.
  struct row
  {
    const char *label;
    uint64_t value;
  };
  // The totals are summed as signed values and converted afterwards. Duplicated locations have
  // their own row and are not added to either total.
  auto sized = [] (long v) { return static_cast<uint64_t> (v); };
  const row rows[] = {
    { "Number of ordinary maps used:        ", sized (s.num_ordinary_maps_used) },
    { "Ordinary map used size:              ", sized (s.ordinary_maps_used_size) },
    { "Number of ordinary maps allocated:   ",
      sized (s.num_ordinary_maps_allocated) },
    { "Ordinary maps allocated size:        ",
      sized (s.ordinary_maps_allocated_size) },
    { "Number of macro maps used:           ", sized (s.num_macro_maps_used) },
    { "Macro maps used size:                ", sized (s.macro_maps_used_size) },
    { "Macro maps locations size:           ",
      sized (s.macro_maps_locations_size) },
    { "Macro maps size:                     ",
      sized (s.macro_maps_used_size + s.macro_maps_locations_size) },
    { "Duplicated maps locations size:      ",
      sized (s.duplicated_macro_maps_locations_size) },
    { "Total allocated maps size:           ",
      sized (s.ordinary_maps_allocated_size + s.macro_maps_allocated_size
             + s.macro_maps_locations_size) },
    { "Total used maps size:                ",
      sized (s.macro_maps_used_size + s.ordinary_maps_used_size
             + s.macro_maps_locations_size) },
    { "Ad-hoc table size:                   ", sized (s.adhoc_table_size) },
    { "Ad-hoc table entries used:           ",
      sized (s.adhoc_table_entries_used) },
    { "optimized_ranges:                    ", line_table->optimized_ranges },
    { "unoptimized_ranges:                  ", line_table->unoptimized_ranges },
  };
  for (const row &r : rows)
    fprintf (stderr, "%s%5llu%c\n", r.label, mem_scaled (r.value),
             mem_unit (r.value));
  fprintf (stderr, "\n");
}
