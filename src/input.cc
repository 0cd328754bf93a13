// The source-file cache, location expansion through a line table with the
// client hook of the line-map library built on it, display columns over
// cached lines, and small operations on locations.

#include "input.h"

#include "diagnostic.h"
#include "dorize/charset-convert.h"
#include "intl.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// ---- Spans ------------------------------------------------------------------

char *
byte_span::xstrdup () const
{
  return xstrndup (m_ptr, m_n_elts);
}

// ---- Character sets --------------------------------------------------------

static const char *
default_charset_callback (const char *)
{
  return nullptr;
}

// ---- Slots -----------------------------------------------------------------

file_cache_slot::file_cache_slot ()
  : m_use_count (0), m_file_path (nullptr), m_fp (nullptr), m_data (nullptr),
    m_alloc_offset (0), m_size (0), m_nb_read (0), m_line_start_idx (0),
    m_line_num (0), m_total_lines (0), m_missing_trailing_newline (true)
{
}

file_cache_slot::~file_cache_slot ()
{
  if (m_fp)
    fclose (m_fp);
  if (m_data)
    free (m_data - m_alloc_offset);
  m_line_record.release ();
}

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
  m_line_record.truncate (0);
  m_use_count = 0;
  m_total_lines = 0;
  m_missing_trailing_newline = true;
}

// The number of lines the line table knows for FILE_PATH, 0 for none.
static size_t
total_lines_num (const char *file_path)
{
  location_t loc;
  if (!linemap_get_file_highest_location (line_table, file_path, &loc))
    return 0;
  zaf_assert (loc >= RESERVED_LOCATION_COUNT);
  expanded_location xloc = expand_location (loc);
  return xloc.line > 0 ? static_cast<size_t> (xloc.line) : 0;
}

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
  m_line_record.truncate (0);
  m_use_count = highest_use_count + 1;
  m_total_lines = total_lines_num (file_path);
  m_missing_trailing_newline = true;

  if (const char *charset = in_context.charset_callback (file_path))
    {
      fclose (m_fp);
      m_fp = nullptr;
      cpp_converted_source cs = cpp_get_converted_source (file_path, charset);
      if (!cs.data)
        return false;
      if (m_data)
        free (m_data);
      m_data = cs.data;
      m_nb_read = m_size = cs.len;
      m_alloc_offset = static_cast<size_t> (cs.data - cs.to_free);
    }
  else if (in_context.should_skip_bom)
    {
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
  return (m_fp && m_nb_read == 0) || needs_grow_p ()
         || m_line_start_idx + 1 >= m_nb_read;
}

bool
file_cache_slot::needs_grow_p () const
{
  return m_nb_read == m_size;
}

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
  size_t offset = m_alloc_offset;
  offset_buffer (-static_cast<ptrdiff_t> (offset));
  // A doubling that wraps would give a buffer smaller than its content.
  if (m_size > SIZE_MAX / 2)
    xmalloc_failed (SIZE_MAX);
  m_size *= 2;
  m_data = static_cast<char *> (xrealloc (m_data, m_size));
  offset_buffer (static_cast<ptrdiff_t> (offset));
}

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
    return false;
  m_nb_read += nb_read;
  return nb_read != 0;
}

// Where the line starting at START ends within the N bytes there: the
// offset of its terminator (a LF, or a CR not followed by LF) and of the
// next line's start.  False when no end is found; a CR as the last byte is
// no end yet, since its LF may follow.
static bool
find_end_of_line (const char *start, size_t n, size_t *end, size_t *next)
{
  for (size_t i = 0; i < n; i++)
    {
      if (start[i] == '\n')
        {
          *end = i;
          *next = i + 1;
          return true;
        }
      if (start[i] == '\r')
        {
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
    }
  return false;
}

void
file_cache_slot::record_line (size_t start, size_t end)
{
  if (m_line_num > m_total_lines
      || m_line_record.length () >= line_record_size)
    return;
  if (m_total_lines <= line_record_size)
    {
      if (m_line_num > m_line_record.length ())
        m_line_record.safe_push ({ m_line_num, start, end });
      return;
    }
  size_t n = m_line_num * line_record_size / m_total_lines;
  if (m_line_record.is_empty () || n >= m_line_record.length ())
    m_line_record.safe_push ({ m_line_num, start, end });
}

bool
file_cache_slot::get_next_line (const char **line, size_t *line_len)
{
  if (needs_read_p ())
    read_data ();
  if (m_line_start_idx == m_nb_read)
    return false;

  size_t end, next;
  bool found;
  for (;;)
    {
      found = find_end_of_line (m_data + m_line_start_idx,
                                m_nb_read - m_line_start_idx, &end, &next);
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

  if (m_fp && ferror (m_fp))
    return false;

  if (m_line_start_idx < m_nb_read)
    *line = m_data + m_line_start_idx;
  m_line_num++;
  record_line (m_line_start_idx, line_end);
  *line_len = line_end - m_line_start_idx;
  m_line_start_idx = next_start;
  return true;
}

bool
file_cache_slot::read_line_num (size_t line_num, const char **line,
                                size_t *line_len)
{
  zaf_assert (line_num > 0);

  if (line_num <= m_line_num)
    {
      // Back to the nearest recorded line at or before LINE_NUM, or to the
      // start of the buffer.
      const line_info *entry = nullptr;
      size_t n_entries = m_line_record.length ();
      if (n_entries > 0)
        {
          size_t idx;
          if (m_total_lines <= line_record_size)
            idx = (line_num < m_total_lines ? line_num : m_total_lines) - 1;
          else if (line_num <= m_total_lines)
            idx = line_num * line_record_size / m_total_lines;
          else
            idx = n_entries - 1;
          if (idx < n_entries)
            entry = &m_line_record[idx];
        }
      if (entry)
        {
          zaf_assert (entry->line_num <= line_num);
          if (entry->line_num == line_num)
            {
              *line = m_data + entry->start_pos;
              *line_len = entry->end_pos - entry->start_pos;
              return true;
            }
          m_line_start_idx = entry->start_pos;
          m_line_num = entry->line_num - 1;
        }
      else
        {
          m_line_start_idx = 0;
          m_line_num = 0;
        }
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

void
file_cache::initialize_input_context (input_charset_callback callback,
                                      bool should_skip_bom)
{
  m_input_context.charset_callback
    = callback ? callback : default_charset_callback;
  m_input_context.should_skip_bom = should_skip_bom;
}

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

void
file_cache::forcibly_evict_file (const char *file_path)
{
  zaf_assert (file_path);
  if (file_cache_slot *slot = lookup_file (file_path))
    slot->evict ();
}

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

expanded_location
linemap_client_expand_location_to_spelling_point (const line_maps *set,
                                                  location_t loc,
                                                  enum location_aspect aspect)
{
  return expand_location_1 (set, loc, false, aspect);
}

int
location_compute_display_column (file_cache &fc, expanded_location exploc,
                                 const cpp_char_column_policy &policy)
{
  if (!(exploc.file && *exploc.file && exploc.line && exploc.column))
    return exploc.column;
  byte_span line = fc.get_source_line (exploc.file, exploc.line);
  // The walk counts bytes past the line's end one column each, so an
  // unavailable line gives the byte column itself.
  return cpp_byte_column_to_display_column (
    line.get_buffer (), static_cast<int> (line.length ()), exploc.column,
    policy);
}

// Appends LINE to TEXT, its leading run of blanks and tabs as one blank.
static void
append_collapsing_indent (auto_vec<char> &text, byte_span line)
{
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

location_t
make_location_from_range (location_t caret, source_range range)
{
  return line_table->get_or_create_combined_loc (
    get_pure_location (line_table, caret), range, nullptr, 0);
}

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
