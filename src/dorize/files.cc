// Header search and file reading: finding the file an #include, a
// command-line include or the main-file name denotes along the search
// chains, with the caches of lookups, directories and missing paths, the
// header-name remap files and the probe for precompiled headers; and
// opening and reading files.

#include "dorize/files.h"

#include "dorize/internal.h"
#include "dorize/mkdeps.h"
#include "diagnostic-core.h"
#include "utility/filenames.h"
#include "utility/hashtab.h"
#include "utility/libvarda.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#ifndef O_NOCTTY
// Adding zero leaves the open flags unchanged where the platform has no such flag.
#define O_NOCTTY 0
#endif

// On success the descriptor is open, st is filled and err_no is 0; on failure the descriptor is -1
// and err_no tells why. An empty path stands for standard input, descriptor 0. A directory fails
// with ENOENT, so a search goes on as if nothing were there.
bool
open_source_file (cpp_source_file *file)
{
  if (file->path[0] == '\0')
    file->fd = 0;
  else
    file->fd = open (file->path, O_RDONLY | O_NOCTTY, 0666);

  if (file->fd == -1)
    {
      // A path through a non-directory simply does not exist.
      file->err_no = errno == ENOTDIR ? ENOENT : errno;
      return false;
    }

  if (fstat (file->fd, &file->st) == 0)
    {
      if (!S_ISDIR (file->st.st_mode))
        {
          file->err_no = 0;
          return true;
        }
      errno = ENOENT;
    }
  // The error is stored before close, which may change errno.
  file->err_no = errno;
  close (file->fd);
  file->fd = -1;
  return false;
}

// Needs an open descriptor and the st that open_source_file filled in; closing is left to the
// caller. A null READER suppresses the messages given here.
bool
read_file_contents (cpp_reader *reader, cpp_source_file *file,
                    location_t loc, const char *input_charset)
{
  if (S_ISBLK (file->st.st_mode))
    {
      if (reader)
        cpp_error_at (reader, CPP_DL_ERROR, loc, "%s is a block device",
                      file->path);
      return false;
    }

  bool regular = S_ISREG (file->st.st_mode);
  size_t size = 8192;
  if (regular)
    {
      if (file->st.st_size > INT_MAX)
        {
          if (reader)
            cpp_error_at (reader, CPP_DL_ERROR, loc, "%s is too large",
                          file->path);
          return false;
        }
      size = static_cast<size_t> (file->st.st_size);
    }

  // Each allocation has 16 bytes more than the reads may fill, and _cpp_convert_input is told of
  // them through size + 16.
  unsigned char *buf = static_cast<unsigned char *> (xmalloc (size + 16));
  size_t total = 0;
  ssize_t count;
  while ((count = read (file->fd, buf + total, size - total)) > 0)
    {
      total += static_cast<size_t> (count);
      if (total == size)
        {
          // A regular file stops at its stat size. Other input doubles the room, from 8192 to
          // 16384 and so on, since asking read for zero bytes would return 0 and look like the
          // end.
          if (regular)
            break;
          size *= 2;
          buf = static_cast<unsigned char *> (xrealloc (buf, size + 16));
        }
    }

  if (count < 0)
    {
      if (reader)
        cpp_errno_filename (reader, CPP_DL_ERROR, file->path, loc);
      free (buf);
      return false;
    }

  if (regular && total != size && reader)
    cpp_error_at (reader, CPP_DL_WARNING, loc,
                  "%s is shorter than expected", file->path);

  const unsigned char *buffer_start;
  // The conversion takes over BUF, which is not used or freed here again, and stores the length of
  // the resulting text in st_size, where later code looks for it. The text may begin past
  // buffer_start, which is the pointer to free.
  file->buffer = _cpp_convert_input (reader, input_charset, buf, size + 16,
                                     total, &buffer_start, &file->st.st_size);
  file->buffer_start = buffer_start;
  file->buffer_valid = file->buffer != nullptr;
  return file->buffer_valid;
}

// Reads nothing while buffer_valid is on, and reads again once the text was handed to an input
// buffer. A failed open leaves err_no set and a failed read sets dont_read, so later calls fail
// without a second message.
bool
read_source_file (cpp_reader *reader, cpp_source_file *file, location_t loc)
{
  if (file->buffer_valid)
    return true;
  if (file->dont_read || file->err_no)
    return false;
  if (file->fd == -1 && !open_source_file (file))
    {
      report_open_failure (reader, file, 0, loc);
      return false;
    }
  bool ok = read_file_contents (reader, file, loc, reader->opts.input_charset);
  if (!ok)
    file->dont_read = true;
  close (file->fd);
  file->fd = -1;
  return ok;
}

void
report_open_failure (cpp_reader *reader, cpp_source_file *file, int angle,
                     location_t loc)
{
  const cpp_reader_options &o = reader->opts;
  int system_kind = reader->line_table->highest_line_start > 1 && reader->buffer
                      ? reader->buffer->system_kind
                      : 0;
  // With deps_style 1 a quoted name outside system headers gives 1 > 0 and an angled one 1 > 1, so
  // only the first counts as a dependency; style 2 takes both.
  bool print_dependency = o.deps_style > (angle || system_kind);
  const char *name = file->path ? file->path : file->name;

  errno = file->err_no;
  if (print_dependency && o.deps_missing_files && errno == ENOENT)
    {
      // Assumed to be generated: a dependency and, without output, silence.
      deps_add_dep (cpp_get_deps (reader), file->name);
      if (!o.deps_need_output)
        return;
    }
  else if (o.deps_style && !print_dependency && !o.deps_need_output)
    {
      cpp_errno_filename (reader, CPP_DL_WARNING, name, loc);
      return;
    }
  cpp_errno_filename (reader, CPP_DL_FATAL, name, loc);
}

// ---- Records and caches ----------------------------------------------------

namespace {

cpp_source_file *
make_source_file (cpp_search_dir *dir, const char *name)
{
  cpp_source_file *file
    = static_cast<cpp_source_file *> (xcalloc (1, sizeof *file));
  // Zero would mean standard input, so a file not yet opened needs -1.
  file->fd = -1;
  file->dir = dir;
  file->name = xstrdup (name);
  return file;
}

// The path of FILE points at its name after a failed search.
void
free_path (cpp_source_file *file)
{
  // Freeing a path that is the name itself would free the name twice once the record is destroyed.
  if (file->path != file->name)
    free (const_cast<char *> (file->path));
  file->path = nullptr;
}

void
destroy_source_file (cpp_source_file *file)
{
  free (const_cast<unsigned char *> (file->buffer_start));
  free_path (file);
  free (const_cast<char *> (file->name));
  free (const_cast<char *> (file->pch_name));
  free (const_cast<char *> (file->dir_name));
  free (file);
}

// Entries are carved from blocks of 127 and never freed singly. A full block gets a new one in
// front of it instead of being enlarged, so pointers held by the tables stay valid. The fields
// come uninitialised, and the caller must set them.
file_lookup_entry *
new_lookup_entry (cpp_reader *reader)
{
  file_lookup_block *block = reader->entry_pool;
  if (block->count == 127)
    {
      file_lookup_block *fresh = static_cast<file_lookup_block *> (
        xmalloc (sizeof *fresh));
      fresh->count = 0;
      fresh->prev = block;
      reader->entry_pool = block = fresh;
    }
  return &block->entries[block->count++];
}

// One pair of callbacks serves both tables: a null start_dir marks a directory entry, hashed by
// the directory's name, and other entries are hashed by the file's name. The string hash must
// match the one lookup_chain uses.
hashval_t
file_entry_hash (const void *p)
{
  const file_lookup_entry *entry = static_cast<const file_lookup_entry *> (p);
  return htab_hash_string (entry->start_dir ? entry->file->name
                                            : entry->dir->name);
}

int
file_entry_eq (const void *p, const void *key)
{
  const file_lookup_entry *entry = static_cast<const file_lookup_entry *> (p);
  const char *name = entry->start_dir ? entry->file->name : entry->dir->name;
  return filename_cmp (name, static_cast<const char *> (key)) == 0;
}

int
missing_path_eq (const void *p, const void *key)
{
  return filename_cmp (static_cast<const char *> (p),
                       static_cast<const char *> (key))
         == 0;
}

// The chain of lookup entries for NAME, or null.
file_lookup_entry *
lookup_chain (htab *table, const char *name)
{
  return static_cast<file_lookup_entry *> (
    htab_find_with_hash (table, name, htab_hash_string (name)));
}

// Puts ENTRY at the head of NAME's chain.
void
push_lookup_entry (htab *table, const char *name, file_lookup_entry *entry)
{
  void **slot = htab_find_slot_with_hash (table, name,
                                          htab_hash_string (name), INSERT);
  // A fresh slot is empty, so the first entry gets a null next; otherwise the old head follows the
  // new entry.
  entry->next = static_cast<file_lookup_entry *> (*slot);
  *slot = entry;
}

file_lookup_entry *
entry_from (file_lookup_entry *chain, const cpp_search_dir *start)
{
  for (; chain; chain = chain->next)
    if (chain->start_dir == start)
      return chain;
  return nullptr;
}

// DIR's name, a '/' when it needs one, and NAME.
char *
join_dir_and_name (const char *dir, size_t dir_len, const char *name)
{
  // "inc" and "a.h" give "inc/a.h", "inc/" gets no second slash, and an empty directory gives just
  // "a.h". The caller frees the result.
  size_t name_len = strlen (name);
  bool slash = dir_len && dir[dir_len - 1] != '/';
  char *path = static_cast<char *> (xmalloc (dir_len + slash + name_len + 1));
  memcpy (path, dir, dir_len);
  if (slash)
    path[dir_len] = '/';
  memcpy (path + dir_len + slash, name, name_len + 1);
  return path;
}

// The current file's directory part, up to its last '/', kept in it.
const char *
dir_name_of_file (cpp_source_file *file)
{
  // "src/a.c" gives "src/" and "a.c" gives an empty string. The result lives as long as the
  // record, which matters because intern_search_dir keeps the pointer as the directory's name.
  if (!file->dir_name)
    {
      const char *path = file->path ? file->path : file->name;
      const char *slash = strrchr (path, '/');
      size_t len = slash ? static_cast<size_t> (slash - path + 1) : 0;
      char *dir = static_cast<char *> (xmalloc (len + 1));
      memcpy (dir, path, len);
      dir[len] = '\0';
      file->dir_name = dir;
    }
  return file->dir_name;
}

// ---- Remap files -----------------------------------------------------------

bool
is_remap_space (int c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v'
         || c == '\f' || c == '\0';
}

// A word up to the next white space or the end; the character that ended
// it is pushed back.
char *
read_remap_word (FILE *f, int first)
{
  size_t room = 20, len = 0;
  char *word = static_cast<char *> (xmalloc (room));
  int c = first;
  while (c != EOF && !is_remap_space (c))
    {
      if (len + 1 >= room)
        {
          room *= 2;
          word = static_cast<char *> (xrealloc (word, room));
        }
      word[len++] = static_cast<char> (c);
      c = getc (f);
    }
  if (c != EOF)
    ungetc (c, f);
  word[len] = '\0';
  return word;
}

// Builds a list of source and target words in pairs, with a null pointer at the end. A missing
// file gives a list of the null alone, so a set name_map also records that the directory was
// looked at.
void
read_remap_file (cpp_search_dir *dir)
{
  char *fname = join_dir_and_name (dir->name, strlen (dir->name),
                                   "header.zaf");
  size_t room = 9, count = 0;
  const char **list
    = static_cast<const char **> (xmalloc (room * sizeof *list));
  FILE *f = fopen (fname, "r");
  free (fname);
  if (f)
    for (;;)
      {
        int c;
        do
          c = getc (f);
        while (c != EOF && is_remap_space (c));
        if (c == EOF)
          break;
        // The room is odd and the count even, so a slot for the final null always remains: nine
        // slots hold four pairs, and at count 8 the test 10 > 9 raises the room to 17.
        if (count + 2 > room)
          {
            room += 8;
            list = static_cast<const char **> (
              xrealloc (list, room * sizeof *list));
          }
        list[count] = read_remap_word (f, c);
        do
          c = getc (f);
        while (c == ' ' || c == '\t');
        char *target = read_remap_word (f, c);
        // A relative target is taken from the directory that holds the remap file. Whatever
        // follows the target on its line is ignored.
        if (target[0] != '/')
          {
            char *joined = join_dir_and_name (dir->name, strlen (dir->name),
                                              target);
            free (target);
            target = joined;
          }
        list[count + 1] = target;
        count += 2;
        while (c != EOF && c != '\n')
          c = getc (f);
      }
  if (f)
    fclose (f);
  list[count] = nullptr;
  dir->name_map = list;
}

// The remapped path of NAME looked up in DIR, or null.
char *
remap_filename (cpp_reader *reader, cpp_search_dir *dir, const char *name)
{
  // Each round looks for the name in the directory's list. Failing that, directory "inc" and name
  // "sys/a.h" lead to a round that looks for "a.h" in the list of "inc/sys/". The walk ends with
  // null when the name is absolute or has no further slash.
  for (;;)
    {
      if (!dir->name_map)
        read_remap_file (dir);
      for (const char **pair = dir->name_map; *pair; pair += 2)
        if (filename_cmp (pair[0], name) == 0)
          return xstrdup (pair[1]);
      const char *slash = strchr (name, '/');
      if (name[0] == '/' || !slash || slash == name)
        return nullptr;
      // The first component names a subdirectory with remaps of its own.
      size_t dir_len = strlen (dir->name);
      bool sep = dir_len && dir->name[dir_len - 1] != '/';
      size_t first = static_cast<size_t> (slash - name) + 1;
      xobstack *arena = &reader->missing_path_arena;
      xobstack_grow (arena, dir->name, dir_len);
      if (sep)
        xobstack_1grow (arena, '/');
      xobstack_grow (arena, name, first);
      xobstack_1grow (arena, '\0');
      char *sub = static_cast<char *> (xobstack_finish (arena));
      // The name lives as long as the directory made for it.
      dir = intern_search_dir (reader, sub, dir->sysp);
      // intern_search_dir keeps the string only when it makes a new directory; otherwise the
      // string goes back to the arena, where it is the newest object.
      if (dir->name != sub)
        xobstack_free (arena, sub);
      name = slash + 1;
    }
}

// ---- Precompiled headers ---------------------------------------------------

// Whether nothing but implicit pre-includes was looked up since the main
// file.
bool
only_preincludes_since_main (const cpp_reader *reader)
{
  // New records go to the head of the list, so the walk meets the latest lookups first and ends at
  // the main file. The file being probed is not listed yet.
  for (const cpp_source_file *f = reader->file_list; f; f = f->next_file)
    {
      if (f == reader->main_source_file)
        return true;
      if (!f->implicit_preinclude)
        return false;
    }
  return true;
}

// open_source_file opens the record's path, so the candidate takes its place for the call. When it
// is valid, the descriptor stays open for _cpp_stack_file to hand to pch_load.
bool
validate_pch_candidate (cpp_reader *reader, cpp_source_file *file,
                        const char *candidate)
{
  const char *saved = file->path;
  file->path = candidate;
  bool valid = false;
  if (open_source_file (file))
    {
      valid = reader->cb.pch_usable (reader, candidate, file->fd) & 1;
      if (!valid)
        {
          close (file->fd);
          file->fd = -1;
        }
    }
  if (reader->opts.print_includes)
    {
      for (unsigned int i = 1; i < reader->line_table->include_depth; i++)
        putc ('.', stderr);
      fprintf (stderr, "%c %s\n", valid ? '!' : 'x', candidate);
    }
  file->path = saved;
  return valid;
}

// Probes for a precompiled header beside FILE's path; sets *INVALID when
// one existed but none was usable.
bool
probe_pch (cpp_reader *reader, cpp_source_file *file, bool *invalid)
{
  if (!file->name[0] || !reader->cb.pch_usable
      || !only_preincludes_since_main (reader))
    return false;

  size_t len = strlen (file->path);
  // The suffix takes four characters and the null one more: "a.h" needs 3 + 5 = 8 bytes for
  // "a.h.vkt".
  size_t room = len + 5;
  char *candidate = static_cast<char *> (xmalloc (room));
  memcpy (candidate, file->path, len);
  memcpy (candidate + len, ".vkt", 5);

  struct stat st;
  if (stat (candidate, &st) != 0)
    {
      free (candidate);
      return false;
    }

  bool valid = false;
  // A directory may hold several candidates; the first usable one, in the order readdir gives, is
  // taken.
  if (!S_ISDIR (st.st_mode))
    valid = validate_pch_candidate (reader, file, candidate);
  else if (DIR *dir = opendir (candidate))
    {
      size_t base = len + 4;
      candidate[base++] = '/';
      while (struct dirent *d = readdir (dir))
        {
          if (strcmp (d->d_name, ".") == 0 || strcmp (d->d_name, "..") == 0)
            continue;
          size_t entry_len = strlen (d->d_name);
          if (base + entry_len + 1 > room)
            {
              room = base + entry_len + 64;
              candidate = static_cast<char *> (xrealloc (candidate, room));
            }
          memcpy (candidate + base, d->d_name, entry_len + 1);
          if ((valid = validate_pch_candidate (reader, file, candidate)))
            break;
        }
      closedir (dir);
    }

  if (valid)
    file->pch_name = candidate;
  else
    {
      free (candidate);
      *invalid = true;
    }
  return valid;
}

// Tries FILE's current directory; true when the file was found there or
// found but unreadable (then reported).
bool
find_in_directory (cpp_reader *reader, cpp_source_file *file, bool *invalid_pch,
                   location_t loc)
{
  // On a miss err_no is ENOENT and the record holds no path of its own, since path is the name
  // itself or null. On a hit the descriptor is open, unless the failure to open was reported.
  cpp_search_dir *dir = file->dir;
  char *path = nullptr;
  if (reader->opts.remap_header_names)
    path = remap_filename (reader, dir, file->name);
  if (!path)
    {
      if (dir->construct)
        {
          path = dir->construct (file->name, dir);
          if (!path)
            {
              file->err_no = ENOENT;
              file->path = nullptr;
              return false;
            }
        }
      else
        path = join_dir_and_name (dir->name, dir->len, file->name);
    }

  if (reader->opts.canonical_system_headers && dir->sysp)
    {
      char *canonical = lrealpath (path);
      // The resolved path is used only when it is shorter: without symbolic links,
      // "/usr/lib/../include/a.h" becomes "/usr/include/a.h". Otherwise the path keeps its
      // spelling.
      if (canonical && strlen (canonical) < strlen (path))
        {
          free (path);
          path = canonical;
        }
      else
        free (canonical);
    }

  // The table of missing paths serves all names and starting directories, so a path that failed
  // once is not tried again here. A file created afterwards is noticed only after
  // cpp_reset_file_cache.
  hashval_t hash = htab_hash_string (path);
  if (htab_find_with_hash (reader->missing_path_table, path, hash))
    {
      file->err_no = ENOENT;
      free (path);
      file->path = file->name;
      return false;
    }

  file->path = path;
  if (probe_pch (reader, file, invalid_pch))
    return true;
  if (open_source_file (file))
    return true;
  // An error other than a missing file, such as a denied permission, ends the search here, so that
  // a header of the same name further along does not take its place.
  if (file->err_no != ENOENT)
    {
      report_open_failure (reader, file, 0, loc);
      return true;
    }

  char *copy = xobstack_copy0 (&reader->missing_path_arena, path,
                               strlen (path));
  void **slot = htab_find_slot_with_hash (reader->missing_path_table, copy,
                                          hash, INSERT);
  *slot = copy;
  free (path);
  file->path = file->name;
  return false;
}

void
add_file_entry (cpp_reader *reader, cpp_source_file *file,
                cpp_search_dir *start, location_t loc)
{
  file_lookup_entry *entry = new_lookup_entry (reader);
  entry->start_dir = start;
  entry->location = loc;
  entry->file = file;
  push_lookup_entry (reader->file_table, file->name, entry);
}

} // namespace

// ---- Lookups ---------------------------------------------------------------

cpp_search_dir *
intern_search_dir (cpp_reader *reader, const char *name, int system_kind)
{
  // A known name returns the directory made first, whatever SYSTEM_KIND says now. NAME is not
  // copied and must outlive the directory.
  for (file_lookup_entry *e = lookup_chain (reader->dir_table, name); e;
       e = e->next)
    if (!e->start_dir)
      return e->dir;

  cpp_search_dir *dir
    = static_cast<cpp_search_dir *> (xcalloc (1, sizeof *dir));
  // A search that starts here continues into the quote chain as it stood when the directory was
  // made, so cpp_set_search_chains has to come first.
  dir->next = reader->quote_chain;
  dir->name = name;
  dir->len = static_cast<unsigned int> (strlen (name));
  dir->sysp = static_cast<unsigned char> (system_kind);

  file_lookup_entry *entry = new_lookup_entry (reader);
  entry->start_dir = nullptr;
  entry->location = reader->line_table->highest_location;
  entry->dir = dir;
  push_lookup_entry (reader->dir_table, name, entry);
  return dir;
}

// The result is null only when the chain to search is empty or #include_next stands in a file from
// the last directory. QUIET then suppresses the message, as _cpp_has_header needs.
cpp_search_dir *
search_start_dir (cpp_reader *reader, const char *name, int angle,
                  include_kind kind, bool quiet)
{
  if (name[0] == '/')
    return &reader->no_search_dir;

  cpp_source_file *file = reader->buffer && reader->buffer->file
                            ? reader->buffer->file
                            : reader->main_source_file;
  cpp_search_dir *dir;
  // #include_next goes on after the directory in which the current file was found. A file named by
  // an absolute path has no such place, so the ordinary rules below apply to it.
  if (kind == IT_INCLUDE_NEXT && file && file->dir
      && file->dir != &reader->no_search_dir)
    dir = file->dir->next;
  else if (angle)
    dir = reader->bracket_chain;
  else if (kind == IT_CMDLINE)
    return intern_search_dir (reader, "./", 0);
  else if (reader->quote_skips_current_dir)
    dir = reader->quote_chain;
  else
    // Text with no file of its own searches from the working directory.
    return intern_search_dir (reader, file ? dir_name_of_file (file) : "",
                              reader->buffer ? reader->buffer->system_kind
                                             : 0);

  if (!dir && !quiet)
    cpp_error (reader, CPP_DL_ERROR,
               "no include path in which to search for %s", name);
  return dir;
}

// Returns null only for a pre-include that does not exist; any other failed search comes back as a
// record with err_no set. Misses are cached like finds, so they are not searched again.
cpp_source_file *
_cpp_find_file (cpp_reader *reader, const char *name, cpp_search_dir *start,
                int angle, file_lookup_kind kind, location_t loc)
{
  if (!start)
    {
      cpp_error_at (reader, CPP_DL_ICE, loc, "NULL directory in find_file");
      cpp_source_file *file = make_source_file (nullptr, name);
      file->path = file->name;
      file->err_no = ENOENT;
      file->dont_read = true;
      file->next_file = reader->file_list;
      reader->file_list = file;
      return file;
    }

  file_lookup_entry *chain = lookup_chain (reader->file_table, name);
  if (file_lookup_entry *entry = entry_from (chain, start))
    {
      cpp_source_file *file = entry->file;
      // An earlier FLK_HAS_INCLUDE lookup left this failure unreported; the first ordinary include
      // reports it, and clearing the flag keeps it to one message.
      if (file->deferred_error && kind == FLK_NORMAL)
        {
          report_open_failure (reader, file, angle, loc);
          file->deferred_error = false;
        }
      return file;
    }

  cpp_source_file *file = make_source_file (start, name);
  bool is_new = true;
  cpp_search_dir *cached_dir = nullptr;
  cpp_search_dir *bracket_head = nullptr, *quote_head = nullptr;
  // Files looked up from within a pre-include count as pre-includes too, so they do not keep
  // probe_pch from trying later.
  file->implicit_preinclude
    = kind == FLK_PREINCLUDE
      || (reader->buffer && reader->buffer->file
          && reader->buffer->file->implicit_preinclude);

  if (kind == FLK_FAKE)
    file->dont_read = true;
  else
    {
      bool invalid_pch = false;
      for (;;)
        {
          if (find_in_directory (reader, file, &invalid_pch, loc))
            break;
          file->dir = file->dir->next;
          if (!file->dir)
            {
              if (reader->cb.header_not_found)
                {
                  // The returned path belongs to the record from here on and is freed with it. A
                  // file found this way is listed but gets no lookup entry, so the same name runs
                  // through the search again.
                  const char *path
                    = reader->cb.header_not_found (reader, name, &file->dir);
                  if (path)
                    {
                      free_path (file);
                      file->path = path;
                      if (open_source_file (file))
                        {
                          file->next_file = reader->file_list;
                          reader->file_list = file;
                          return file;
                        }
                      free_path (file);
                    }
                  file->path = file->name;
                }
              if (invalid_pch)
                {
                  cpp_error (reader, CPP_DL_ERROR,
                             "one or more PCH files were found, but they were "
                             "invalid");
                  if (!reader->opts.warn_invalid_pch)
                    cpp_error (reader, CPP_DL_NOTE,
                               "use -Winvalid-pch for more information");
                }
              if (kind == FLK_PREINCLUDE)
                {
                  destroy_source_file (file);
                  return nullptr;
                }
              if (kind == FLK_HAS_INCLUDE)
                file->deferred_error = true;
              else
                report_open_failure (reader, file, angle, loc);
              break;
            }

          // Searches from different directories run into the same chain heads. What lies beyond a
          // head does not depend on where the search began, so a result stored for the head serves
          // them all.
          if (file->dir == reader->bracket_chain)
            bracket_head = file->dir;
          else if (file->dir == reader->quote_chain)
            quote_head = file->dir;
          else
            continue;
          if (file_lookup_entry *entry = entry_from (chain, file->dir))
            {
              // Found from this directory before: share that record.
              destroy_source_file (file);
              file = entry->file;
              is_new = false;
              cached_dir = entry->start_dir;
              break;
            }
        }
    }

  // A shared record is listed already; linking it twice would corrupt the list and make
  // _cpp_cleanup_files free it twice.
  if (is_new)
    {
      file->next_file = reader->file_list;
      reader->file_list = file;
    }
  add_file_entry (reader, file, start, loc);
  // A head passed on the way gets an entry too, unless it is the start or has one already. A later
  // search for this name from another directory then stops at that head.
  if (bracket_head && bracket_head != start && bracket_head != cached_dir)
    add_file_entry (reader, file, bracket_head, loc);
  if (quote_head && quote_head != start && quote_head != cached_dir)
    add_file_entry (reader, file, quote_head, loc);
  return file;
}

// NAME looked up as #include would look it up; null without a place to
// start.
static cpp_source_file *
find_as_included (cpp_reader *reader, const char *name, bool angle,
                  location_t loc)
{
  cpp_search_dir *dir = search_start_dir (reader, name, angle, IT_INCLUDE,
                                          false);
  return dir ? _cpp_find_file (reader, name, dir, angle, FLK_NORMAL, loc)
             : nullptr;
}

const char *
_cpp_find_header_unit (cpp_reader *reader, const char *name, bool angle,
                       location_t loc)
{
  cpp_source_file *file = find_as_included (reader, name, angle, loc);
  if (!file)
    return nullptr;
  // The test leaves out -1, for no open file, and 0, which is standard input.
  if (file->fd > 0)
    {
      close (file->fd);
      file->fd = -1;
    }
  // With the once-only mark, a later _cpp_stack_file on this record stops at its first test and
  // pushes nothing.
  file->header_unit = 1;
  _cpp_mark_file_once_only (reader, file);
  return file->path;
}

bool
_cpp_has_header (cpp_reader *reader, const char *name, int angle,
                 include_kind kind)
{
  cpp_search_dir *dir = search_start_dir (reader, name, angle, kind, true);
  if (!dir)
    return false;
  cpp_source_file *file = _cpp_find_file (reader, name, dir, angle,
                                          FLK_HAS_INCLUDE, 0);
  // A header that exists but cannot be opened still counts as present, since its error is not
  // ENOENT.
  return file->err_no != ENOENT;
}

const char *
cpp_probe_header_path (cpp_reader *reader, const char *name, bool angle,
                       location_t loc)
{
  cpp_source_file *file = find_as_included (reader, name, angle, loc);
  return file ? file->path : nullptr;
}

// Returns 1 when the named header is newer than the current file, 0 when it is not, and -1 when it
// was not found or could not be opened.
int
_cpp_compare_file_date (cpp_reader *reader, const char *name, int angle)
{
  // A text the client pushed has no date to compare.
  if (!reader->buffer->file)
    return 0;
  cpp_source_file *file = find_as_included (reader, name, angle, 0);
  if (!file || file->err_no)
    return -1;
  // The date stays in the record's st, and read_source_file opens the file again if it is needed.
  if (file->fd != -1)
    {
      close (file->fd);
      file->fd = -1;
    }
  return file->st.st_mtime > reader->buffer->file->st.st_mtime;
}

void
cpp_set_search_chains (cpp_reader *reader, cpp_search_dir *quote,
                       cpp_search_dir *bracket, int quote_skips_current_dir)
{
  reader->quote_chain = quote;
  // BRACKET has to be a member of the quote chain. If the walk below does not meet it, the bracket
  // chain remains the entire quote chain.
  reader->bracket_chain = quote;
  reader->quote_skips_current_dir = quote_skips_current_dir != 0;
  for (cpp_search_dir *dir = quote; dir; dir = dir->next)
    {
      if (dir == bracket)
        reader->bracket_chain = bracket;
      dir->name_map = nullptr;
      // join_dir_and_name copies this many characters of the name, so the length must be set
      // before the first search.
      dir->len = static_cast<unsigned int> (strlen (dir->name));
    }
}

static bool
seen_file_entry (cpp_reader *reader, const char *name, bool check_location,
                 location_t loc)
{
  // Entries record lookups, not inclusions, so a header that was only looked up counts as seen,
  // provided it had no error.
  for (file_lookup_entry *e = lookup_chain (reader->file_table, name); e;
       e = e->next)
    if (e->start_dir && e->file->err_no == 0
        && (!check_location || e->location <= loc))
      return true;
  return false;
}

bool
cpp_file_seen (cpp_reader *reader, const char *name)
{
  return seen_file_entry (reader, name, false, 0);
}

bool
cpp_file_seen_before (cpp_reader *reader, const char *name, location_t loc)
{
  // Ad hoc location numbers do not follow source order, so the plain location is taken out before
  // the comparison.
  if (IS_ADHOC_LOC (loc))
    loc = get_location_from_adhoc_loc (reader->line_table, loc);
  return seen_file_entry (reader, name, true, loc);
}

// ---- Accessors -------------------------------------------------------------

const char *
_cpp_get_file_name (const cpp_source_file *file)
{
  return file->name;
}

struct stat *
_cpp_get_file_stat (cpp_source_file *file)
{
  return &file->st;
}

const char *
cpp_get_file_path (const cpp_source_file *file)
{
  // This is null for a fake include, for which no path is formed.
  return file->path;
}

cpp_search_dir *
cpp_get_file_dir (const cpp_source_file *file)
{
  return file->dir;
}

cpp_buffer *
cpp_get_buffer (cpp_reader *reader)
{
  return reader->buffer;
}

cpp_source_file *
cpp_get_file (const cpp_buffer *buffer)
{
  return buffer->file;
}

cpp_buffer *
cpp_get_prev_buffer (const cpp_buffer *buffer)
{
  return buffer->prev;
}

// ---- Tables ----------------------------------------------------------------

void
_cpp_init_files (cpp_reader *reader)
{
  // The tables get no delete function because they only point at pool entries and arena strings.
  // The pool starts with one block, since new_lookup_entry reads it without a check.
  reader->file_table = htab_create_alloc (127, file_entry_hash, file_entry_eq,
                                          nullptr, xcalloc, free);
  reader->dir_table = htab_create_alloc (127, file_entry_hash, file_entry_eq,
                                         nullptr, xcalloc, free);
  reader->entry_pool = static_cast<file_lookup_block *> (
    xmalloc (sizeof (file_lookup_block)));
  reader->entry_pool->count = 0;
  reader->entry_pool->prev = nullptr;
  reader->missing_path_table
    = htab_create_alloc (127, htab_hash_string, missing_path_eq, nullptr,
                         xcalloc, free);
  xobstack_begin (&reader->missing_path_arena);
}

static void
free_remap_list (cpp_search_dir *dir)
{
  if (const char **map = dir->name_map)
    {
      for (const char **p = map; *p; p++)
        free (const_cast<char *> (*p));
      free (map);
      dir->name_map = nullptr;
    }
}

static int
free_interned_dir (void **slot, void *)
{
  for (file_lookup_entry *e = static_cast<file_lookup_entry *> (*slot); e;
       e = e->next)
    if (!e->start_dir)
      {
        // The directory's name is not freed, because intern_search_dir only borrowed it.
        free_remap_list (e->dir);
        free (e->dir);
      }
  return 1;
}

void
_cpp_cleanup_files (cpp_reader *reader)
{
  // The client's directories stay the client's; their remap lists are ours.
  for (cpp_search_dir *dir = reader->quote_chain; dir; dir = dir->next)
    free_remap_list (dir);
  free_remap_list (&reader->no_search_dir);
  // The directories are reached through entries that live in the pool, so this must come before
  // the pool's blocks are freed.
  htab_traverse (reader->dir_table, free_interned_dir, nullptr);
  htab_delete (reader->file_table);
  htab_delete (reader->dir_table);
  htab_delete (reader->missing_path_table);
  xobstack_release (&reader->missing_path_arena);
  for (file_lookup_block *b = reader->entry_pool, *prev; b; b = prev)
    {
      prev = b->prev;
      free (b);
    }
  for (cpp_source_file *f = reader->file_list, *next; f; f = next)
    {
      next = f->next_file;
      destroy_source_file (f);
    }
  reader->file_list = nullptr;
  reader->entry_pool = nullptr;
}

void
cpp_reset_file_cache (cpp_reader *reader)
{
  _cpp_cleanup_files (reader);
  // The pointer refers to a record just freed. A buffer still on the stack would likewise keep a
  // dangling file pointer, so none with a file may be left when this is called.
  reader->main_source_file = nullptr;
  _cpp_init_files (reader);
}
