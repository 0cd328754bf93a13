// File stacking: deciding whether a found file is entered at all (once-only
// files, #import, files whose guard macro is defined, contents already
// seen under another name or recorded in a precompiled header), pushing
// its buffer with the dependency and the line-table entry, the include
// entry points, the end-of-file bookkeeping, the report of files that
// could use a guard, and the table of included files a precompiled header
// carries.

#include "dorize/files.h"

#include "dorize/internal.h"
#include "dorize/mkdeps.h"
#include "diagnostic-core.h"
#include "utility/filenames.h"
#include "utility/hashtab.h"
#include "utility/libvarda.h"
#include "utility/md5.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// One file of the table kept with a precompiled header, as stored: the
// stat size in host order, the digest of the contents, the once-only byte
// and padding.
const size_t pch_header_size = 8;
// Each entry holds the size in bytes 0 to 7, the digest in 8 to 23, the once-only flag in 24 and
// padding in 25 to 31; the writer and the lookup both depend on these offsets.
const size_t pch_entry_size = 32;

struct pch_entry
{
  unsigned char bytes[pch_entry_size];
};

// The table read last, shared by every reader; never freed.
unsigned char *pch_file_table;

uint32_t
pch_table_count (const unsigned char *table)
{
  uint32_t count;
  memcpy (&count, table, sizeof count);
  return count;
}

const unsigned char *
pch_table_entry (const unsigned char *table, size_t i)
{
  return table + pch_header_size + i * pch_entry_size;
}

// Comparing all 32 bytes orders the entries by size, then digest, then flag. Sizes are ordered as
// raw bytes, not as numbers, which works because pch_table_has_file compares them in the same way.
int
compare_pch_entries (const void *a, const void *b)
{
  return memcmp (a, b, pch_entry_size);
}

// Whether the table lists FILE's contents: the same size and digest, and
// either CHECK_INCLUDED or the entry is once-only.
bool
pch_table_has_file (cpp_source_file *file, bool check_included)
{
  // This is a binary search over the sorted table. The digest is computed at most once, and only
  // when a probed entry has the same size, so most probes cost just an eight-byte comparison.
  const unsigned char *table = pch_file_table;
  int64_t size = file->st.st_size;
  unsigned char digest[16];
  bool have_digest = false;
  size_t lo = 0, hi = pch_table_count (table);
  while (lo < hi)
    {
      size_t mid = lo + (hi - lo) / 2;
      const unsigned char *entry = pch_table_entry (table, mid);
      int cmp = memcmp (&size, entry, 8);
      if (cmp == 0)
        {
          if (!have_digest)
            {
              md5_buffer (reinterpret_cast<const char *> (file->buffer),
                          static_cast<size_t> (file->st.st_size), digest);
              have_digest = true;
            }
          cmp = memcmp (digest, entry + 8, 16);
          if (cmp == 0)
            {
              if (check_included || entry[24])
                return true;
              // Entries for equal contents differ only in the flag, and 0 sorts before 1, so a
              // once-only twin of this entry can only lie to its right.
              cmp = 1;
            }
        }
      if (cmp < 0)
        hi = mid;
      else
        lo = mid + 1;
    }
  return false;
}

// Whether F, a candidate record, holds the same bytes as FILE.
bool
same_contents (cpp_reader *reader, cpp_source_file *file,
               cpp_source_file *f)
{
  // A buffer with buffer_valid off was handed to the input stack by _cpp_stack_file, and reading
  // into F itself would overwrite pointers still in use. Otherwise F is read in place and keeps
  // its text.
  cpp_source_file *reading = f;
  cpp_source_file temp;
  if (f->buffer && !f->buffer_valid)
    {
      // F is being read as input; read its file again beside it.
      memset (&temp, 0, sizeof temp);
      temp.fd = -1;
      temp.dir = f->dir;
      temp.name = xstrdup (f->name);
      temp.path = f->path;
      reading = &temp;
    }
  bool same = false;
  if (reading->buffer_valid || read_source_file (reader, reading, 0))
    same = reading->st.st_size == file->st.st_size
           && memcmp (reading->buffer, file->buffer,
                      static_cast<size_t> (file->st.st_size))
                == 0;
  if (reading == &temp)
    {
      // Only the text and the copied name belong to the temporary record; dir and path are
      // borrowed from F and must not be freed.
      free (const_cast<unsigned char *> (temp.buffer_start));
      free (const_cast<char *> (temp.name));
    }
  return same;
}

// Whether FILE's contents were already entered under another name.
bool
seen_under_another_name (cpp_reader *reader, cpp_source_file *file,
                         bool import)
{
  for (cpp_source_file *f = reader->file_list; f; f = f->next_file)
    {
      if (f == file || !(import || f->once_only) || f->err_no)
        continue;
      if (f->st.st_mtime != file->st.st_mtime
          || f->st.st_size != file->st.st_size)
        continue;
      if (same_contents (reader, file, f))
        return true;
    }
  return false;
}

// The text a header unit's buffers sit on: its first two newlines make
// the buffer the translation is pushed above.
char header_unit_newlines[] = "\n\n\n";

} // namespace

void
_cpp_mark_file_once_only (cpp_reader *reader, cpp_source_file *file)
{
  // The reader-wide flag lets _cpp_stack_file skip the comparison with earlier files until a
  // once-only file turns up, so setting once_only without it would miss duplicates.
  reader->once_only_seen = true;
  file->once_only = true;
}

// Returns true only when a buffer was pushed; false covers a file that need not be entered as well
// as one that could not be read. The tests that need no text come first, the content comparisons
// after read_source_file.
bool
_cpp_stack_file (cpp_reader *reader, cpp_source_file *file,
                 include_kind kind, location_t loc)
{
  const cpp_reader_options &o = reader->opts;
  if (file->once_only)
    return false;
  // The once-only test above must precede this mark, or a first #import would be refused by its
  // own mark. A file entered earlier by #include stops here, and the mark also stops later
  // includes.
  if (kind == IT_IMPORT)
    {
      _cpp_mark_file_once_only (reader, file);
      if (file->stack_count)
        return false;
    }
  if (file->guard_macro && cpp_macro_p (file->guard_macro))
    return false;

  if (file->pch_name)
    {
      if (reader->cb.pch_load)
        reader->cb.pch_load (reader, file->pch_name, file->fd, file->path);
      // The descriptor is open on the precompiled header, not on the source, so the record must
      // forget it. With the name cleared too, a later include reads the file's own path.
      file->fd = -1;
      free (const_cast<char *> (file->pch_name));
      file->pch_name = nullptr;
      return false;
    }

  unsigned int system_kind = 0;
  // header_unit is 0 while undecided, 1 for a header unit and -1 for plain text, so the callback
  // is asked only while it is 0.
  if (!file->header_unit && kind < IT_MAIN && kind != IT_INCLUDE_NEXT
      && reader->cb.include_translation)
    {
      if (char *text = reader->cb.include_translation (
            reader, reader->line_table, loc, file->path))
        {
          cpp_push_buffer (reader,
                           reinterpret_cast<unsigned char *> (
                             header_unit_newlines),
                           2, true);
          size_t len = strlen (text);
          // The newline replaces the terminating null, so the text must be writable. Both buffers
          // have a newline just past their length: the array above holds three but is pushed with
          // length 2.
          text[len] = '\n';
          cpp_buffer *buffer = cpp_push_buffer (
            reader, reinterpret_cast<unsigned char *> (text), len, true);
          buffer->free_on_pop = text;
          file->header_unit = 1;
          _cpp_mark_file_once_only (reader, file);
          goto enter_line_table;
        }
    }

  file->header_unit = -1;
  if (!read_source_file (reader, file, loc))
    return false;

  // Byte 4 is 1 when some entry is once-only. If it is 0, only an #import can match and the digest
  // is not needed.
  if (pch_file_table
      && (kind == IT_IMPORT || pch_file_table[4] == 1)
      && pch_table_has_file (file, kind == IT_IMPORT))
    {
      if (kind != IT_IMPORT)
        _cpp_mark_file_once_only (reader, file);
      return false;
    }

  if (reader->once_only_seen
      && seen_under_another_name (reader, file, kind == IT_IMPORT))
    return false;

  // The higher kind wins: a header from a directory of kind 0, included by a buffer of kind 1,
  // gets kind 1. With no buffer beneath, the kind stays 0.
  if (reader->buffer && file->dir)
    {
      system_kind = file->dir->sysp;
      if (reader->buffer->system_kind > system_kind)
        system_kind = reader->buffer->system_kind;
    }

  // With deps_style 1 the test is 1 > 0 for a user header but 1 > 1 for a system header, so only
  // the first is listed; style 2 lists both. A file is listed on its first entry only, and an
  // empty path, standard input, has no name to list.
  if (o.deps_style > (system_kind != 0) && !file->stack_count
      && file->path[0]
      && (file != reader->main_source_file || !o.deps_skip_main_file))
    deps_add_dep (cpp_get_deps (reader), file->path);

  {
    // From here the input buffer owns the text through free_on_pop. The record keeps its pointers
    // so that same_contents can tell the file is being read and _cpp_pop_file_buffer can recognise
    // the memory.
    file->buffer_valid = false;
    file->stack_count++;
    cpp_buffer *buffer = cpp_push_buffer (
      reader, file->buffer, static_cast<size_t> (file->st.st_size),
      o.preprocessed_input && !o.directives_only);
    buffer->system_kind = static_cast<unsigned char> (system_kind);
    buffer->file = file;
    buffer->free_on_pop = const_cast<unsigned char *> (file->buffer_start);
    reader->include_guard_valid = true;
    reader->include_guard_macro = nullptr;
  }

enter_line_table:
  {
    line_maps *set = reader->line_table;
    unsigned int line = kind == IT_MAIN_LINE0 ? 0 : 1;
    if (kind < IT_CMDLINE
        && set->highest_location != LINE_MAP_MAX_LOCATION - 1)
      {
        // The new file's first location sits on the directive's line.
        set->highest_location--;
        if (file->header_unit == 1)
          {
            const line_map_ordinary *map
              = &set->ordinary_maps.maps[set->ordinary_maps.used - 1];
            linemap_line_start (
              set, linemap_ordinary_line (map, set->highest_line_start) - 1,
              0);
          }
        else
          _cpp_do_file_change (reader, LC_ENTER, file->path, line,
                               system_kind);
      }
    else if (file->header_unit != 1)
      _cpp_do_file_change (reader, LC_ENTER, file->path, line, system_kind);
  }
  return true;
}

bool
_cpp_stack_include (cpp_reader *reader, const char *name, int angle,
                    include_kind kind, location_t loc)
{
  // A command-line include read while a line is lexed keeps that line's
  // token from claiming its location.
  if (kind == IT_CMDLINE
      && reader->next_token_slot != reader->current_run->base)
    reader->next_token_slot[-1].location = 0;

  cpp_search_dir *dir = search_start_dir (reader, name, angle, kind, false);
  if (!dir)
    return false;
  // A missing default include gives null without a message. For the other kinds the lookup reports
  // the failure and returns a record that _cpp_stack_file cannot read.
  cpp_source_file *file = _cpp_find_file (
    reader, name, dir, angle,
    kind == IT_DEFAULT ? FLK_PREINCLUDE : FLK_NORMAL, loc);
  if (!file)
    return false;
  return _cpp_stack_file (reader, file, kind, loc);
}

bool
cpp_push_command_line_include (cpp_reader *reader, const char *name)
{
  return _cpp_stack_include (reader, name, 0, IT_CMDLINE,
                             reader->line_table->highest_line_start);
}

bool
cpp_push_default_include (cpp_reader *reader, const char *name)
{
  location_t loc = reader->line_table->highest_line_start;
  cpp_search_dir *dir = name[0] == '/' ? &reader->no_search_dir
                                       : reader->bracket_chain;
  if (!dir)
    {
      cpp_error (reader, CPP_DL_ERROR,
                 "no include path in which to search for %s", name);
      return false;
    }
  cpp_source_file *file = _cpp_find_file (reader, name, dir, 1,
                                          FLK_PREINCLUDE, loc);
  if (!file)
    return false;
  return _cpp_stack_file (reader, file, IT_DEFAULT, loc);
}

void
_cpp_pop_file_buffer (cpp_reader *reader, cpp_source_file *file,
                      void *to_free)
{
  // A guard recorded earlier is kept. Clearing the valid flag afterwards keeps the file that
  // resumes beneath from taking over this file's macro.
  if (reader->include_guard_valid && !file->guard_macro)
    file->guard_macro = reader->include_guard_macro;
  reader->include_guard_valid = false;
  if (to_free)
    {
      // The pointers are cleared only if they still refer to this memory. When a file includes
      // itself, the inner read replaces them, and the outer text is later freed without touching
      // the record.
      if (to_free == file->buffer_start)
        {
          file->buffer = nullptr;
          file->buffer_start = nullptr;
          file->buffer_valid = false;
        }
      free (to_free);
    }
}

// Fake includes are cached under a directory no search ever reads.
static cpp_search_dir fake_source_dir;

void
_cpp_fake_include (cpp_reader *reader, const char *name)
{
  // The record gets dont_read and keeps err_no 0, so cpp_file_seen reports the name while searches
  // from real directories never reach the entry.
  _cpp_find_file (reader, name, &fake_source_dir, 0, FLK_FAKE, 0);
}

void
cpp_make_system_header (cpp_reader *reader, int system, int second_kind)
{
  int kind = system == 0 ? 0 : second_kind ? 2 : 1;
  reader->buffer->system_kind = static_cast<unsigned char> (kind);
  line_maps *set = reader->line_table;
  const line_map_ordinary *map
    = &set->ordinary_maps.maps[set->ordinary_maps.used - 1];
  // Renaming to the same file and line changes nothing but the system kind. Files included from
  // this buffer later inherit the kind in _cpp_stack_file.
  _cpp_do_file_change (reader, LC_RENAME, map->file,
                       linemap_ordinary_line (map, set->highest_line_start),
                       static_cast<unsigned int> (kind));
}

void
cpp_retrofit_as_include (cpp_reader *reader)
{
  if (reader->buffer->prev)
    fancy_abort ("dorize/files", 1190, "cpp_retrofit_as_include");
  cpp_source_file *main = reader->main_source_file;
  if (main && main->name)
    {
      size_t len = strlen (main->name);
      // The first matching directory wins, not the longest. For "inc/a.h" and "inc", 3 is below 7
      // and character 3 is '/', so it matches. A later #include_next from the main file goes on
      // after this directory.
      for (cpp_search_dir *dir = reader->quote_chain; dir; dir = dir->next)
        if (dir->len < len && main->name[dir->len] == '/'
            && filename_ncmp (main->name, dir->name, dir->len) == 0)
          {
            main->dir = dir;
            if (dir->sysp)
              cpp_make_system_header (reader, 1, 0);
            break;
          }
    }
  reader->include_guard_valid = true;
  reader->include_guard_macro = nullptr;
}

void
cpp_change_file (cpp_reader *reader, lc_reason reason, const char *name)
{
  _cpp_do_file_change (reader, reason, name, 1, 0);
}

namespace {

struct missing_guards
{
  cpp_reader *reader;
  const char **paths;
  size_t count, room;
};

int
note_missing_guard (void **slot, void *data)
{
  // Returning 1 in every case keeps the traversal going. Only the head of each name's chain is
  // examined, so at most one path is added per table element and the array cannot overflow.
  missing_guards *m = static_cast<missing_guards *> (data);
  const file_lookup_entry *entry
    = static_cast<const file_lookup_entry *> (*slot);
  if (!entry->start_dir)
    return 1;
  const cpp_source_file *file = entry->file;
  if (file->once_only || file->guard_macro || file->stack_count != 1
      || file == m->reader->main_source_file)
    return 1;
  if (!m->paths)
    m->paths = static_cast<const char **> (
      xmalloc (m->room * sizeof *m->paths));
  m->paths[m->count++] = file->path;
  return 1;
}

int
compare_paths (const void *a, const void *b)
{
  return strcmp (*static_cast<const char *const *> (a),
                 *static_cast<const char *const *> (b));
}

} // namespace

void
_cpp_report_missing_guards (cpp_reader *reader)
{
  missing_guards m = { reader, nullptr, 0, htab_elements (reader->file_table) };
  htab_traverse (reader->file_table, note_missing_guard, &m);
  if (!m.count)
    return;
  qsort (m.paths, m.count, sizeof *m.paths, compare_paths);
  fputs (_cpp_translate ("Multiple include guards may be useful for:\n"),
         stderr);
  for (size_t i = 0; i < m.count; i++)
    fprintf (stderr, "%s\n", m.paths[i]);
  free (m.paths);
}

// ---- The table of included files -------------------------------------------

bool
save_pch_file_table (cpp_reader *reader, FILE *stream)
{
  // Every record counts towards the room, though some are skipped below. The zeroed memory keeps
  // padding equal, so comparing whole entries depends on their contents alone.
  size_t room = 0;
  for (cpp_source_file *f = reader->file_list; f; f = f->next_file)
    room++;
  unsigned char *table = static_cast<unsigned char *> (
    xcalloc (1, pch_header_size + room * pch_entry_size));

  uint32_t count = 0;
  for (cpp_source_file *f = reader->file_list; f; f = f->next_file)
    {
      if (f->dont_read || f->err_no || !f->stack_count)
        continue;
      unsigned char *entry = table + pch_header_size + count * pch_entry_size;
      entry[24] = f->once_only;
      table[4] |= f->once_only;
      if (f->buffer_valid)
        md5_buffer (reinterpret_cast<const char *> (f->buffer),
                    static_cast<size_t> (f->st.st_size), entry + 8);
      else
        {
          // The text is gone or in use by an input buffer, so the file is digested from disk
          // through a new descriptor, and the record's old one is put back.
          int old_fd = f->fd;
          if (!open_source_file (f))
            {
              report_open_failure (reader, f, 0, 0);
              f->fd = old_fd;
              free (table);
              return false;
            }
          FILE *in = fdopen (f->fd, "rb");
          if (!in)
            close (f->fd);
          bool digested = in && md5_stream (in, entry + 8) == 0;
          if (in)
            fclose (in);
          f->fd = old_fd;
          if (!digested)
            {
              free (table);
              return false;
            }
        }
      int64_t size = f->st.st_size;
      memcpy (entry, &size, 8);
      count++;
    }
  memcpy (table, &count, 4);

  // pch_table_has_file needs this order, and read_pch_file_table does not sort again.
  qsort (table + pch_header_size, count, pch_entry_size, compare_pch_entries);
  size_t total = pch_header_size + count * pch_entry_size;
  bool ok = fwrite (table, 1, total, stream) == total;
  free (table);
  return ok;
}

bool
read_pch_file_table (cpp_reader *, FILE *stream)
{
  unsigned char header[pch_header_size];
  if (fread (header, 1, sizeof header, stream) != sizeof header)
    return false;
  uint32_t count = pch_table_count (header);

  // The table grows with the entries the stream really holds, so a
  // count it does not back costs nothing.
  size_t room = 64;
  unsigned char *table = static_cast<unsigned char *> (
    xmalloc (pch_header_size + room * pch_entry_size));
  memcpy (table, header, sizeof header);
  for (uint32_t i = 0; i < count; i++)
    {
      if (i == room)
        {
          room *= 2;
          table = static_cast<unsigned char *> (
            xrealloc (table, pch_header_size + room * pch_entry_size));
        }
      if (fread (table + pch_header_size + i * pch_entry_size, 1,
                 pch_entry_size, stream)
          != pch_entry_size)
        {
          // The table in use stays as it was, because it is replaced only after the last entry has
          // been read.
          free (table);
          return false;
        }
    }
  // A later table replaces an earlier one.
  free (pch_file_table);
  pch_file_table = table;
  return true;
}
