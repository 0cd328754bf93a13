// Search prefixes and file lookup: the three prefix lists, the ordered walk
// over their candidate directories and the lookups built on it.

#include "search-path.h"

#include "prefix.h"
#include "text-builder.h"
#include "utility/libvarda.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Keeps lists of directory prefixes in priority order and turns each prefix into candidate
// directories by appending machine, multilib and multiarch subdirectories. walk_search_path writes
// one candidate after another into a single heap buffer and passes it to a callback until one
// returns non-null. File lookup and the joined search text are two callbacks on that walk, so both
// see the same directories in the same order. The subdirectory names are globals read afresh at
// the start of a walk, so a change to them affects later walks only.
search_path exec_prefixes = { nullptr, 0, "exec" };
search_path startfile_prefixes = { nullptr, 0, "startfile" };
search_path include_prefixes = { nullptr, 0, "include" };

// Both suffixes must end in '/', because the walk puts a multilib directory or a file name
// straight after them.
const char *machine_suffix = "avr/14.2.0/";
const char *just_machine_suffix = "avr/";
const char *multilib_directory = nullptr;
const char *multilib_os_directory = nullptr;
const char *multiarch_directory = nullptr;

void
add_search_prefix (search_path *list, const char *prefix,
                   const char *component, int priority,
                   int machine_suffix_rule, bool os_multilib)
{
  char *resolved = update_path (prefix, component);
  int len = static_cast<int> (strlen (resolved));
  // Grows only; walk_search_path relies on it being at least the length of every prefix in the
  // list.
  if (len > list->max_length)
    list->max_length = len;

  // LINK points at the pointer to patch, so insertion at the head needs no special case. With
  // priorities 0, 1, 1 in the list, a new 0 lands second and a new 1 lands last.
  search_path_entry **link = &list->first;
  while (*link && (*link)->priority <= priority)
    link = &(*link)->next;

  search_path_entry *entry
    = static_cast<search_path_entry *> (xmalloc (sizeof (search_path_entry)));
  entry->prefix = resolved;
  entry->next = *link;
  entry->machine_suffix_rule = machine_suffix_rule;
  entry->priority = priority;
  entry->os_multilib = os_multilib;
  *link = entry;
}

void
free_search_path (search_path *list)
{
  search_path_entry *entry = list->first;
  while (entry)
    {
      // Read before the entry is freed, since the link lives inside it.
      search_path_entry *next = entry->next;
      free (entry->prefix);
      free (entry);
      entry = next;
    }
  list->first = nullptr;
  list->max_length = 0;
}

// A directory in use, with its slash, or null for none.
static char *
directory_with_slash (bool wanted, const char *dir)
{
  if (!wanted || !dir || strcmp (dir, ".") == 0)
    return nullptr;
  return concat (dir, "/", nullptr);
}

static size_t
length_or_zero (const char *s)
{
  return s ? strlen (s) : 0;
}

// Pass one tries the multilib forms of all entries, pass two the forms without the multilib
// directory, so a multilib match under a late prefix beats a plain one under an early prefix. For
// an optional entry "/p/" with multilib directory "m" and no multiarch, pass one gives
// "/p/avr/14.2.0/m/" and "/p/m/", pass two "/p/avr/14.2.0/" and "/p/".
void *
walk_search_path (const search_path *list, bool multilib, size_t extra_length,
                  search_path_callback *callback, void *data)
{
  char *multi_dir = directory_with_slash (multilib, multilib_directory);
  char *multi_os_dir = directory_with_slash (multilib, multilib_os_directory);
  char *multiarch = directory_with_slash (true, multiarch_directory);
  const char *dir_text = multi_dir ? multi_dir : "";
  char *multi_suffix = concat (machine_suffix, dir_text, nullptr);
  char *just_multi_suffix = concat (just_machine_suffix, dir_text, nullptr);

  // The suffixes of pass two are leading parts of these, so they need no check. With a longest
  // prefix of 10, an extra length of 5 and "avr/14.2.0/" (11), the buffer gets 10 + 5 + 11 + 1 =
  // 27 bytes, the last for the terminator.
  size_t longest = strlen (multi_suffix);
  if (strlen (just_multi_suffix) > longest)
    longest = strlen (just_multi_suffix);
  if (length_or_zero (multiarch) > longest)
    longest = strlen (multiarch);
  if (length_or_zero (multi_os_dir) > longest)
    longest = strlen (multi_os_dir);
  size_t size = static_cast<size_t> (list->max_length) + extra_length
                + longest + 1;
  char *buffer = static_cast<char *> (xmalloc (size));

  void *result = nullptr;
  for (int pass = 0; pass < 2 && !result; ++pass)
    {
      bool second = pass == 1;
      // Without a multilib directory, pass one already tried the plain forms.
      if (second && !multi_dir && !multi_os_dir)
        break;
      const char *m = second ? machine_suffix : multi_suffix;
      const char *j = second ? just_machine_suffix : just_multi_suffix;
      for (search_path_entry *e = list->first; e && !result; e = e->next)
        {
          size_t len = strlen (e->prefix);
          memcpy (buffer, e->prefix, len + 1);
          // In the second pass the machine forms were already tried plain
          // unless a multilib directory was in use.
          if (!second || multi_dir)
            {
              // Writing at LEN again replaces the previous suffix and whatever the callback
              // appended to it.
              strcpy (buffer + len, m);
              if ((result = callback (buffer, data)))
                break;
              if (e->machine_suffix_rule == MACHINE_SUFFIX_BOTH)
                {
                  strcpy (buffer + len, j);
                  if ((result = callback (buffer, data)))
                    break;
                }
              if (e->machine_suffix_rule == MACHINE_SUFFIX_OPTIONAL && multiarch)
                {
                  strcpy (buffer + len, multiarch);
                  if ((result = callback (buffer, data)))
                    break;
                }
            }
          if (e->machine_suffix_rule != MACHINE_SUFFIX_OPTIONAL)
            continue;
          const char *plain_dir = e->os_multilib ? multi_os_dir : multi_dir;
          // Pass one used the bare prefix for this entry already.
          if (second && !plain_dir)
            continue;
          strcpy (buffer + len, second || !plain_dir ? "" : plain_dir);
          result = callback (buffer, data);
        }
    }

  // A callback that returns the buffer hands it on to the caller of the walk, who then frees it.
  if (result != buffer)
    free (buffer);
  free (multi_dir);
  free (multi_os_dir);
  free (multiarch);
  free (multi_suffix);
  free (just_multi_suffix);
  return result;
}

// CANDIDATE is accessible with MODE and, for execution, not a directory.
static bool
candidate_accessible (const char *candidate, int mode)
{
  if (access (candidate, mode) != 0)
    return false;
  if (mode != X_OK)
    return true;
  // Directories pass an X_OK check when they can be searched, so the file type has to be looked at
  // too.
  struct stat st;
  return stat (candidate, &st) == 0 && !S_ISDIR (st.st_mode);
}

void *
try_path_candidate (char *buffer, void *data)
{
  const path_candidate_lookup *lookup
    = static_cast<const path_candidate_lookup *> (data);
  size_t len = strlen (buffer);
  memcpy (buffer + len, lookup->name, lookup->name_length + 1);
  // The suffixed name is tried first. For "/p/" with name "ab" and suffix ".x", the terminator
  // then goes to index 3 + 2 = 5, leaving "/p/ab" for the second try.
  if (lookup->suffix_length)
    {
      memcpy (buffer + len + lookup->name_length, lookup->suffix,
              lookup->suffix_length + 1);
      if (candidate_accessible (buffer, lookup->mode))
        return buffer;
      buffer[len + lookup->name_length] = '\0';
    }
  if (candidate_accessible (buffer, lookup->mode))
    return buffer;
  return nullptr;
}

char *
find_in_search_path (const search_path *list, const char *name, int mode,
                     bool multilib)
{
  if (name[0] == '/')
    return access (name, mode) == 0 ? xstrdup (name) : nullptr;
  // No executable suffix on this host.
  path_candidate_lookup lookup = { name, "", strlen (name), 0, mode };
  // The result is the walk's own buffer, now holding the full path, or null; the caller frees it,
  // as it does the copy made for an absolute name.
  return static_cast<char *> (walk_search_path (list, multilib,
                                                lookup.name_length,
                                                try_path_candidate, &lookup));
}

bool
names_directory (const char *path, bool linker)
{
  if (linker
      && (strcmp (path, "/lib") == 0 || strcmp (path, "/lib/") == 0
          || strcmp (path, "/usr/lib") == 0 || strcmp (path, "/usr/lib/") == 0))
    return false;
  size_t len = strlen (path);
  bool slash = len > 0 && path[len - 1] == '/';
  char *probe = concat (path, slash ? "." : "/.", nullptr);
  struct stat st;
  bool result = stat (probe, &st) == 0 && S_ISDIR (st.st_mode);
  free (probe);
  return result;
}

namespace {

// The text build_search_text makes, and how its walk adds to it.
struct search_text_builder
{
  text_builder text;
  bool check_directories;
  bool first;
};

} // namespace

static void *
add_search_text_entry (char *candidate, void *data)
{
  search_text_builder *b = static_cast<search_text_builder *> (data);
  // LINKER is false here, so "/lib/" and "/usr/lib/" stay in the text when they exist.
  if (b->check_directories && !names_directory (candidate, false))
    return nullptr;
  if (!b->first)
    text_builder_append (&b->text, ":");
  b->first = false;
  text_builder_append (&b->text, candidate);
  // Null keeps the walk going through every candidate and leaves the buffer for the walk to free.
  return nullptr;
}

char *
build_search_text (const search_path *list, const char *variable,
                   bool check_directories, bool multilib)
{
  search_text_builder b = { {}, check_directories, true };
  text_builder_init (&b.text, 64);
  text_builder_append (&b.text, variable);
  text_builder_append (&b.text, "=");
  // No extra length is needed, as the callback only reads the candidate. A list without candidates
  // leaves just "VARIABLE=".
  walk_search_path (list, multilib, 0, add_search_text_entry, &b);
  return b.text.text;
}
