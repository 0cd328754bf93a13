// The names -save-temps keeps intermediate files under: the resolution
// that compares two names whether or not their files exist, what is known
// of the files of the run (its inputs and the response files it read),
// and the answer, once per name and input, whether a kept name must give
// way to a temporary one.

#include "zaf-kept-names.h"

#include "text-builder.h"
#include "utility/filenames.h"
#include "utility/hashtab.h"
#include "utility/libvarda.h"
#include "zaf-compile.h"
#include "zaf.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Links followed in one name before the rest is taken as written, the
// system's own limit for one path.
static const int link_limit = 40;

// Opens a directory only to look up names in it and to compare it; where
// the system has no such mode, reading it is asked for.
#ifdef O_PATH
static const int directory_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
static const int directory_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// What resolving one name found.  EXAMINED: every component that exists
// could be looked at; when not, the text may miss a link and the name
// may be another file.
struct resolution
{
  char *text;
  bool found;
  bool examined;
  struct stat st;
};

// The walk of one name, one component at a time from the directory DIR,
// so that no name longer than the system's limit is ever looked up.
struct walk
{
  text_builder done;
  // The directory DONE names, or its parent when AT_FILE.
  int dir;
  // DONE names an existing file that is no directory; ST is that file.
  bool at_file;
  bool exists;
  bool examined;
  struct stat st;
};

static void
enter_directory (walk *w, int fd)
{
  if (w->dir >= 0)
    close (w->dir);
  w->dir = fd;
}

// Nothing exists below this point of the walk; when the system did not
// say so, the name could not be examined.
static void
stop_existing (walk *w, bool examined)
{
  w->exists = false;
  if (!examined)
    w->examined = false;
}

// Removes the last component of the name in B.
static void
drop_last_component (text_builder *b)
{
  char *slash = strrchr (b->text, '/');
  if (!slash)
    return;
  b->length = (size_t) (slash - b->text);
  *slash = '\0';
}

// The text of the link COMPONENT in DIR, of SIZE bytes by its status;
// null when it cannot be read.
static char *
read_link (int dir, const char *component, off_t size)
{
  for (size_t room = size > 0 ? (size_t) size + 1 : 256;; room *= 2)
    {
      char *text = static_cast<char *> (xmalloc (room));
      ssize_t length = readlinkat (dir, component, text, room);
      if (length <= 0)
        {
          free (text);
          return nullptr;
        }
      if ((size_t) length < room)
        {
          text[length] = '\0';
          return text;
        }
      free (text);
    }
}

// The working directory's name, found once for the run; null when it has
// none.  It is the name the system keeps, free of links, so a relative
// name goes on from the directory itself: no walk from the root, which a
// folder above it that cannot be searched would stop, though every name
// below it can be used.
static char *working_directory;
static bool working_directory_sought;

static const char *
working_directory_name ()
{
  if (working_directory_sought)
    return working_directory;
  working_directory_sought = true;
  for (size_t room = 4097;; room *= 2)
    {
      char *text = static_cast<char *> (xmalloc (room));
      if (getcwd (text, room) && text[0] == '/')
        return working_directory = text;
      int e = errno;
      free (text);
      if (e != ERANGE)
        return nullptr;
    }
}

static void
resolve (const char *name, resolution *r)
{
  // The walk starts from the root, or for a relative name from the
  // working directory, under the name the system gives it.
  walk w;
  text_builder_init (&w.done, 256);
  w.at_file = false;
  w.exists = w.examined = true;
  if (name[0] == '/')
    w.dir = open ("/", directory_flags);
  else
    {
      const char *cwd = working_directory_name ();
      if (!cwd)
        {
          free (w.done.text);
          r->text = xstrdup (name);
          r->found = stat (name, &r->st) == 0;
          r->examined = false;
          return;
        }
      if (strcmp (cwd, "/") != 0)
        text_builder_append (&w.done, cwd);
      w.dir = AT_FDCWD;
    }
  if (w.dir == -1)
    stop_existing (&w, false);

  char *pending = xstrdup (name);
  char *p = pending;
  int links = 0;
  for (;;)
    {
      while (*p == '/')
        ++p;
      if (!*p)
        break;
      char *component = p;
      char *end = strchr (p, '/');
      if (!end)
        end = p + strlen (p);
      size_t n = (size_t) (end - p);
      // The component ends the text while it is looked up.
      char after = *end;
      *end = '\0';
      p = end;
      // Below a file that is no directory nothing exists.
      if (w.exists && w.at_file)
        stop_existing (&w, true);
      if (n == 1 && component[0] == '.')
        ;
      else if (n == 2 && component[0] == '.' && component[1] == '.')
        {
          drop_last_component (&w.done);
          if (w.exists)
            {
              int fd = openat (w.dir, "..", directory_flags);
              if (fd < 0)
                stop_existing (&w, false);
              else
                enter_directory (&w, fd);
            }
        }
      else
        {
          size_t before = w.done.length;
          text_builder_append (&w.done, "/", 1);
          text_builder_append (&w.done, component, n);
          struct stat st;
          if (!w.exists)
            ;
          else if (fstatat (w.dir, component, &st, AT_SYMLINK_NOFOLLOW) != 0)
            stop_existing (&w, errno == ENOENT || errno == ENOTDIR);
          else if (S_ISDIR (st.st_mode))
            {
              int fd = openat (w.dir, component, directory_flags | O_NOFOLLOW);
              if (fd < 0)
                stop_existing (&w, false);
              else
                enter_directory (&w, fd);
            }
          else if (!S_ISLNK (st.st_mode))
            {
              w.at_file = true;
              w.st = st;
            }
          else
            {
              char *target = ++links <= link_limit
                               ? read_link (w.dir, component, st.st_size)
                               : nullptr;
              *end = after;
              if (!target)
                {
                  stop_existing (&w, false);
                  continue;
                }
              // The link's text takes the component's place before the
              // rest.
              w.done.length = target[0] == '/' ? 0 : before;
              w.done.text[w.done.length] = '\0';
              if (target[0] == '/')
                {
                  int fd = open ("/", directory_flags);
                  if (fd < 0)
                    stop_existing (&w, false);
                  else
                    enter_directory (&w, fd);
                }
              char *next = concat (target, "/", p, nullptr);
              free (target);
              free (pending);
              pending = p = next;
              continue;
            }
        }
      *end = after;
    }
  free (pending);

  if (w.exists && !w.at_file
      && (w.dir == AT_FDCWD ? stat (".", &w.st) : fstat (w.dir, &w.st)) != 0)
    stop_existing (&w, false);
  enter_directory (&w, -1);
  if (w.done.length == 0)
    text_builder_append (&w.done, "/", 1);
  r->text = w.done.text;
  r->found = w.exists;
  r->examined = w.examined;
  r->st = w.st;
}

char *
resolved_file_name (const char *name)
{
  resolution r;
  resolve (name, &r);
  return r.text;
}

// Whether A and B are one file: by resolved name, or where both exist by
// device and inode.
static bool
is_file (const resolution *a, const resolution *b)
{
  return filename_cmp (a->text, b->text) == 0
         || (a->found && b->found && a->st.st_dev == b->st.st_dev
             && a->st.st_ino == b->st.st_ino);
}

bool
names_same_file (const char *a, const char *b)
{
  resolution ra, rb;
  resolve (a, &ra);
  resolve (b, &rb);
  bool same = is_file (&ra, &rb);
  free (ra.text);
  free (rb.text);
  return same;
}

namespace
{

// A file of the run, an input or a response file the driver read, as a
// resolved name or as a file.  NAME: as the user gave it.  INPUT: its
// index among the inputs, or -1 for a response file.  SEVERAL: more than
// one file of the run is this name or file.
struct run_file_name
{
  char *resolved;
  const char *name;
  int input;
  bool several;
};

struct run_file_identity
{
  dev_t device;
  ino_t inode;
  const char *name;
  int input;
  bool several;
};

// A response file the driver read its options from, resolved when read.
struct response_file_read
{
  char *name;
  resolution file;
};

// One answer of kept_name_gives_way.
struct kept_name_answer
{
  char *name;
  bool gives_way;
};

hashval_t
hash_name_field (const void *entry)
{
  // Each record begins with its name.
  return filename_hash (*static_cast<char *const *> (entry));
}

int
name_field_matches (const void *entry, const void *key)
{
  return filename_eq (*static_cast<char *const *> (entry),
                      static_cast<const char *> (key));
}

void
free_name_record (void *entry)
{
  free (*static_cast<char **> (entry));
  free (entry);
}

hashval_t
hash_identity (dev_t device, ino_t inode)
{
  unsigned long long d = device, i = inode;
  return (hashval_t) (d * 31 + i) ^ (hashval_t) (i >> 32);
}

hashval_t
hash_identity_entry (const void *entry)
{
  const run_file_identity *id = static_cast<const run_file_identity *> (entry);
  return hash_identity (id->device, id->inode);
}

int
identity_matches (const void *entry, const void *key)
{
  const run_file_identity *a = static_cast<const run_file_identity *> (entry);
  const run_file_identity *b = static_cast<const run_file_identity *> (key);
  return a->device == b->device && a->inode == b->inode;
}

} // namespace

// The files of the run as resolved names and as files, made when a name
// is first compared with them and again when inputs were added since.
static htab_t run_file_names;
static htab_t run_file_identities;
static int inputs_known = -1;
static vec<response_file_read> response_files_read;
// The answers for the current input, and that input resolved.
static htab_t answers;
static resolution *resolved_current_input;
// The output file resolved, and the output_file text it was made from.
static resolution *resolved_output;
static char *resolved_output_of;

static void
free_resolution (resolution **r)
{
  if (*r)
    free ((*r)->text);
  free (*r);
  *r = nullptr;
}

static resolution *
new_resolution (const char *name)
{
  resolution *r = static_cast<resolution *> (xmalloc (sizeof (resolution)));
  resolve (name, r);
  return r;
}

static void
forget_run_files ()
{
  if (run_file_names)
    htab_delete (run_file_names);
  if (run_file_identities)
    htab_delete (run_file_identities);
  run_file_names = run_file_identities = nullptr;
  inputs_known = -1;
}

// Adds the file NAME, resolved as FILE, to the tables; the tables take
// FILE's text.
static void
learn_run_file (const char *name, int input, resolution *file)
{
  void **slot = htab_find_slot_with_hash (run_file_names, file->text,
                                          filename_hash (file->text), INSERT);
  if (*slot)
    {
      static_cast<run_file_name *> (*slot)->several = true;
      free (file->text);
    }
  else
    {
      run_file_name *record
        = static_cast<run_file_name *> (xmalloc (sizeof (run_file_name)));
      *record = { file->text, name, input, false };
      *slot = record;
    }
  file->text = nullptr;
  if (!file->found)
    return;

  run_file_identity key = { file->st.st_dev, file->st.st_ino, name, input, false };
  slot = htab_find_slot_with_hash (run_file_identities, &key,
                                   hash_identity (key.device, key.inode), INSERT);
  if (*slot)
    static_cast<run_file_identity *> (*slot)->several = true;
  else
    {
      run_file_identity *record
        = static_cast<run_file_identity *> (xmalloc (sizeof (run_file_identity)));
      *record = key;
      *slot = record;
    }
}

static void
learn_run_files ()
{
  if (inputs_known == n_infiles)
    return;
  forget_run_files ();
  size_t size = 2 * ((size_t) n_infiles + response_files_read.length ()) + 7;
  run_file_names = htab_create (size, hash_name_field, name_field_matches,
                                free_name_record);
  run_file_identities = htab_create (size, hash_identity_entry,
                                     identity_matches, free);
  for (int i = 0; i < n_infiles; ++i)
    {
      const input_file_record *in = &input_files[i];
      if (!in->name || (in->language && in->language[0] == '*'))
        continue;
      resolution file;
      resolve (in->name, &file);
      learn_run_file (in->name, i, &file);
    }
  for (const response_file_read &read : response_files_read)
    {
      resolution file = read.file;
      file.text = xstrdup (read.file.text);
      learn_run_file (read.name, -1, &file);
    }
  inputs_known = n_infiles;
}

// Whether a record of input INPUT (or of SEVERAL) counts: the current
// input counts only when CURRENT_TOO.
static bool
counts_as_input (int input, bool several, bool current_too)
{
  return current_too || several || !current_input_name || input < 0
         || input != current_input_index;
}

// The file of the run that FILE is, by resolved name or by device and
// inode, as the user named it; null when none counts.
static const char *
run_file_of (const resolution *file, bool current_too)
{
  learn_run_files ();
  const run_file_name *by_name = static_cast<const run_file_name *> (
    htab_find_with_hash (run_file_names, file->text, filename_hash (file->text)));
  if (by_name && counts_as_input (by_name->input, by_name->several, current_too))
    return by_name->name;
  if (!file->found)
    return nullptr;
  run_file_identity key = { file->st.st_dev, file->st.st_ino, nullptr, 0, false };
  const run_file_identity *by_file = static_cast<const run_file_identity *> (
    htab_find_with_hash (run_file_identities, &key,
                         hash_identity (key.device, key.inode)));
  if (by_file && counts_as_input (by_file->input, by_file->several, current_too))
    return by_file->name;
  return nullptr;
}

// Whether FILE is the current input.
static bool
names_the_current_input (const resolution *file)
{
  if (!current_input_name)
    return false;
  if (!resolved_current_input)
    resolved_current_input = new_resolution (current_input_name);
  return is_file (file, resolved_current_input);
}

// Whether FILE is the output file.
static bool
names_the_output (const resolution *file)
{
  if (!output_file || names_no_file (output_file))
    return false;
  if (!resolved_output_of || strcmp (resolved_output_of, output_file) != 0)
    {
      free_resolution (&resolved_output);
      free (resolved_output_of);
      resolved_output = new_resolution (output_file);
      resolved_output_of = xstrdup (output_file);
    }
  return is_file (file, resolved_output);
}

bool
kept_name_gives_way (const char *name, bool current_too)
{
  if (!answers)
    answers = htab_create (13, hash_name_field, name_field_matches,
                           free_name_record);
  hashval_t hash = filename_hash (name);
  if (const kept_name_answer *known = static_cast<const kept_name_answer *> (
        htab_find_with_hash (answers, name, hash)))
    return known->gives_way;

  // A name that could not be examined may be any of them.
  resolution file;
  resolve (name, &file);
  bool gives_way = !file.examined || names_the_output (&file)
                   || (current_too && names_the_current_input (&file))
                   || run_file_of (&file, current_too);
  free (file.text);
  kept_name_answer *answer
    = static_cast<kept_name_answer *> (xmalloc (sizeof (kept_name_answer)));
  *answer = { xstrdup (name), gives_way };
  *htab_find_slot_with_hash (answers, name, hash, INSERT) = answer;
  return gives_way;
}

const char *
run_file_written_over (const char *name)
{
  resolution file;
  resolve (name, &file);
  const char *found = run_file_of (&file, true);
  free (file.text);
  return found;
}

void
note_response_file_read (const char *name)
{
  response_file_read read;
  read.name = xstrdup (name);
  resolve (name, &read.file);
  response_files_read.safe_push (read);
  inputs_known = -1;
}

void
forget_kept_name_answers ()
{
  if (answers)
    htab_make_empty (answers);
  free_resolution (&resolved_current_input);
}

void
reset_kept_names ()
{
  forget_kept_name_answers ();
  if (answers)
    htab_delete (answers);
  answers = nullptr;
  forget_run_files ();
  for (response_file_read &read : response_files_read)
    {
      free (read.name);
      free (read.file.text);
    }
  response_files_read.release ();
  free (working_directory);
  working_directory = nullptr;
  working_directory_sought = false;
  free_resolution (&resolved_output);
  free (resolved_output_of);
  resolved_output_of = nullptr;
}
