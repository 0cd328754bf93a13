// The names -save-temps keeps intermediate files under: the resolution
// that compares two names whether or not their files exist, what is known
// of the inputs of the run, and the answer, once per name and input,
// whether a kept name must give way to a temporary one.

#include "zaf-kept-names.h"

#include "text-builder.h"
#include "utility/filenames.h"
#include "utility/hashtab.h"
#include "utility/libvarda.h"
#include "zaf-compile.h"
#include "zaf.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Links followed in one name before the rest is taken as written, the
// system's own limit for one path.
static const int link_limit = 40;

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

// The working directory resolved, found once for the run.
static char *resolved_working_directory;

char *
resolved_file_name (const char *name)
{
  // The walk starts from the root, or for a relative name from the
  // working directory, whose own links are resolved as the rest.
  text_builder done;
  text_builder_init (&done, 256);
  if (name[0] != '/')
    {
      if (!resolved_working_directory)
        {
          const char *pwd = getpwd ();
          if (!pwd || pwd[0] != '/')
            {
              free (done.text);
              return xstrdup (name);
            }
          resolved_working_directory = resolved_file_name (pwd);
        }
      if (strcmp (resolved_working_directory, "/") != 0)
        text_builder_append (&done, resolved_working_directory);
    }
  char *pending = xstrdup (name);
  const char *p = pending;
  bool exists = true;
  int links = 0;
  for (;;)
    {
      while (*p == '/')
        ++p;
      if (!*p)
        break;
      const char *end = strchr (p, '/');
      if (!end)
        end = p + strlen (p);
      size_t n = (size_t) (end - p);
      const char *component = p;
      p = end;
      if (n == 1 && component[0] == '.')
        continue;
      if (n == 2 && component[0] == '.' && component[1] == '.')
        {
          drop_last_component (&done);
          continue;
        }
      size_t before = done.length;
      text_builder_append (&done, "/", 1);
      text_builder_append (&done, component, n);
      // Below a name that does not exist nothing can be a link.
      if (!exists)
        continue;
      struct stat st;
      if (lstat (done.text, &st) != 0)
        {
          exists = false;
          continue;
        }
      if (!S_ISLNK (st.st_mode))
        continue;
      char target[4096];
      ssize_t length = readlink (done.text, target, sizeof target);
      if (++links > link_limit || length <= 0
          || (size_t) length == sizeof target)
        {
          exists = false;
          continue;
        }
      // The link's text takes the component's place before the rest.
      if (target[0] == '/')
        done.length = 0;
      else
        done.length = before;
      done.text[done.length] = '\0';
      char *link_text = xstrndup (target, (size_t) length);
      char *next = concat (link_text, "/", p, nullptr);
      free (link_text);
      free (pending);
      pending = next;
      p = pending;
    }
  free (pending);
  if (done.length == 0)
    text_builder_append (&done, "/", 1);
  return done.text;
}

namespace
{

// An input of the run as a resolved name or as a file.  SEVERAL: more
// than one input is this name or file.
struct input_name
{
  char *resolved;
  int input;
  bool several;
};

struct input_file_identity
{
  dev_t device;
  ino_t inode;
  int input;
  bool several;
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
  const input_file_identity *id = static_cast<const input_file_identity *> (entry);
  return hash_identity (id->device, id->inode);
}

int
identity_matches (const void *entry, const void *key)
{
  const input_file_identity *a = static_cast<const input_file_identity *> (entry);
  const input_file_identity *b = static_cast<const input_file_identity *> (key);
  return a->device == b->device && a->inode == b->inode;
}

} // namespace

// The inputs as resolved names and as files, made when a kept name is
// first decided and again when inputs were added since.
static htab_t input_names;
static htab_t input_identities;
static int inputs_known = -1;
// The answers for the current input, and that input resolved.
static htab_t answers;
static char *resolved_current_input;
// The output file resolved, and the output_file text it was made from.
static char *resolved_output;
static char *resolved_output_of;

static void
forget_inputs ()
{
  if (input_names)
    htab_delete (input_names);
  if (input_identities)
    htab_delete (input_identities);
  input_names = input_identities = nullptr;
  inputs_known = -1;
}

static void
learn_inputs ()
{
  if (inputs_known == n_infiles)
    return;
  forget_inputs ();
  input_names = htab_create (2 * (size_t) n_infiles + 7, hash_name_field,
                             name_field_matches, free_name_record);
  input_identities = htab_create (2 * (size_t) n_infiles + 7,
                                  hash_identity_entry, identity_matches, free);
  for (int i = 0; i < n_infiles; ++i)
    {
      const input_file_record *in = &input_files[i];
      if (!in->name || (in->language && in->language[0] == '*'))
        continue;
      char *resolved = resolved_file_name (in->name);
      void **slot = htab_find_slot_with_hash (input_names, resolved,
                                              filename_hash (resolved),
                                              INSERT);
      if (*slot)
        {
          static_cast<input_name *> (*slot)->several = true;
          free (resolved);
        }
      else
        {
          input_name *record
            = static_cast<input_name *> (xmalloc (sizeof (input_name)));
          *record = { resolved, i, false };
          *slot = record;
        }

      struct stat st;
      if (stat (in->name, &st) != 0)
        continue;
      input_file_identity key = { st.st_dev, st.st_ino, i, false };
      slot = htab_find_slot_with_hash (input_identities, &key,
                                       hash_identity (st.st_dev, st.st_ino),
                                       INSERT);
      if (*slot)
        static_cast<input_file_identity *> (*slot)->several = true;
      else
        {
          input_file_identity *record = static_cast<input_file_identity *> (
            xmalloc (sizeof (input_file_identity)));
          *record = key;
          *slot = record;
        }
    }
  inputs_known = n_infiles;
}

// Whether a record of input INPUT (or of SEVERAL) counts: the current
// input counts only when CURRENT_TOO.
static bool
counts_as_input (int input, bool several, bool current_too)
{
  return current_too || several || !current_input_name
         || input != current_input_index;
}

// Whether the kept name, resolved as RESOLVED and found as the file ST
// (when FOUND), is the file NAME, resolved as NAME_RESOLVED: by name, or
// where both exist by device and inode.
static bool
is_file (const char *resolved, const struct stat *st, bool found,
         const char *name, const char *name_resolved)
{
  struct stat other;
  return filename_cmp (resolved, name_resolved) == 0
         || (found && stat (name, &other) == 0 && other.st_dev == st->st_dev
             && other.st_ino == st->st_ino);
}

// Whether the kept name, resolved as RESOLVED and found as the file ST
// (when FOUND), is the current input.
static bool
names_the_current_input (const char *resolved, const struct stat *st,
                         bool found)
{
  if (!current_input_name)
    return false;
  if (!resolved_current_input)
    resolved_current_input = resolved_file_name (current_input_name);
  return is_file (resolved, st, found, current_input_name,
                  resolved_current_input);
}

// Whether the kept name, resolved as RESOLVED and found as the file ST
// (when FOUND), is an input of the run.
static bool
names_an_input (const char *resolved, const struct stat *st, bool found,
                bool current_too)
{
  if (current_too && names_the_current_input (resolved, st, found))
    return true;
  learn_inputs ();
  const input_name *by_name = static_cast<const input_name *> (
    htab_find_with_hash (input_names, resolved, filename_hash (resolved)));
  if (by_name && counts_as_input (by_name->input, by_name->several, current_too))
    return true;
  if (!found)
    return false;
  input_file_identity key = { st->st_dev, st->st_ino, 0, false };
  const input_file_identity *by_file = static_cast<const input_file_identity *> (
    htab_find_with_hash (input_identities, &key,
                         hash_identity (st->st_dev, st->st_ino)));
  return by_file && counts_as_input (by_file->input, by_file->several, current_too);
}

// Whether the kept name, resolved as RESOLVED and found as ST, is the
// output file.
static bool
names_the_output (const char *resolved, const struct stat *st, bool found)
{
  if (!output_file || names_no_file (output_file))
    return false;
  if (!resolved_output_of || strcmp (resolved_output_of, output_file) != 0)
    {
      free (resolved_output);
      free (resolved_output_of);
      resolved_output = resolved_file_name (output_file);
      resolved_output_of = xstrdup (output_file);
    }
  return is_file (resolved, st, found, output_file, resolved_output);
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

  char *resolved = resolved_file_name (name);
  struct stat st;
  bool found = stat (name, &st) == 0;
  bool gives_way = names_the_output (resolved, &st, found)
                   || names_an_input (resolved, &st, found, current_too);
  free (resolved);
  kept_name_answer *answer
    = static_cast<kept_name_answer *> (xmalloc (sizeof (kept_name_answer)));
  *answer = { xstrdup (name), gives_way };
  *htab_find_slot_with_hash (answers, name, hash, INSERT) = answer;
  return gives_way;
}

void
forget_kept_name_answers ()
{
  if (answers)
    htab_make_empty (answers);
  free (resolved_current_input);
  resolved_current_input = nullptr;
}

void
reset_kept_names ()
{
  forget_kept_name_answers ();
  if (answers)
    htab_delete (answers);
  answers = nullptr;
  forget_inputs ();
  free (resolved_working_directory);
  resolved_working_directory = nullptr;
  free (resolved_output);
  free (resolved_output_of);
  resolved_output = resolved_output_of = nullptr;
}
