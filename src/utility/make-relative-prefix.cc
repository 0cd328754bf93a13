// Installation-relative prefixes: where a configured directory lies once
// the whole installation has been moved.  The program's directory is
// compared with the configured bin prefix component by component; the
// wanted prefix is reached from the program's real directory by climbing
// out of what the bin prefix does not share with it.
//
// Everything here comes from the plain malloc: running out of memory is an
// ordinary null result and the caller keeps its configured directory.

#include "utility/libvarda.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// PATH candidates up to this size are built on the stack.
static const size_t path_buffer_stack_limit = 4032;

static void
free_path_components (char **components)
{
  if (!components)
    return;
  for (char **p = components; *p; ++p)
    free (*p);
  free (components);
}

// The length of the component at P: up to and including the run of
// slashes that ends it, or to the end of the path.
static size_t
component_length (const char *p)
{
  const char *q = p;
  while (*q && *q != '/')
    ++q;
  while (*q == '/')
    ++q;
  return static_cast<size_t> (q - p);
}

char **
split_path_components (const char *path, int *count)
{
  int n = 0;
  for (const char *p = path; *p; p += component_length (p))
    ++n;
  if (count)
    *count = n;
  if (n == 0)
    return nullptr;

  char **components
    = static_cast<char **> (malloc ((static_cast<size_t> (n) + 1) * sizeof (char *)));
  if (!components)
    return nullptr;
  // Null-terminated as it fills, so a failure can release what was made.
  components[0] = nullptr;
  const char *p = path;
  for (int i = 0; i < n; ++i)
    {
      size_t len = component_length (p);
      char *c = static_cast<char *> (malloc (len + 1));
      if (!c)
        {
          free_path_components (components);
          return nullptr;
        }
      memcpy (c, p, len);
      c[len] = '\0';
      components[i] = c;
      components[i + 1] = nullptr;
      p += len;
    }
  return components;
}

static bool
is_executable_file (const char *path)
{
  struct stat st;
  return access (path, X_OK) == 0 && stat (path, &st) == 0
         && S_ISREG (st.st_mode);
}

// The canonical (or, without RESOLVE_LINKS, plain) copy of PROGNAME, looked
// up in PATH first when it has no directory part.  Null when memory runs
// out.
static char *
locate_program (const char *progname, int resolve_links)
{
  const char *path = getenv ("PATH");
  char stack_buffer[path_buffer_stack_limit];
  char *buffer = nullptr;
  const char *program = progname;

  if (lbasename (progname) == progname && path)
    {
      size_t path_len = strlen (path) + 1;
      size_t size = (path_len > 2 ? path_len : 2) + strlen (progname) + 1;
      if (size < path_buffer_stack_limit)
        buffer = stack_buffer;
      else if (!(buffer = static_cast<char *> (malloc (size))))
        return nullptr;

      const char *entry = path;
      for (;;)
        {
          const char *end = strchr (entry, ':');
          if (!end)
            end = entry + strlen (entry);
          char *q = buffer;
          if (end == entry)
            {
              *q++ = '.';
              *q++ = '/';
            }
          else
            {
              memcpy (q, entry, static_cast<size_t> (end - entry));
              q += end - entry;
              if (q[-1] != '/')
                *q++ = '/';
            }
          strcpy (q, progname);
          if (is_executable_file (buffer))
            {
              program = buffer;
              break;
            }
          if (!*end)
            break;
          entry = end + 1;
        }
    }

  char *result = resolve_links ? lrealpath (program) : strdup (program);
  if (buffer != stack_buffer)
    free (buffer);
  return result;
}

static char *
make_relative_prefix_worker (const char *progname, const char *bin_prefix,
                             const char *prefix, int resolve_links)
{
  if (!progname || !bin_prefix || !prefix)
    return nullptr;

  char *full_progname = locate_program (progname, resolve_links);
  if (!full_progname)
    return nullptr;

  int prog_num, bin_num, prefix_num;
  char **prog_dirs = split_path_components (full_progname, &prog_num);
  free (full_progname);
  char **bin_dirs = split_path_components (bin_prefix, &bin_num);
  char **prefix_dirs = nullptr;
  char *result = nullptr;
  if (!prog_dirs || !bin_dirs)
    goto done;

  // Drop the program's own name, leaving its directory.
  --prog_num;
  free (prog_dirs[prog_num]);
  prog_dirs[prog_num] = nullptr;

  // The program is where it was configured to be: nothing to relocate.
  if (prog_num == bin_num)
    {
      int i = 0;
      while (i < bin_num && strcmp (prog_dirs[i], bin_dirs[i]) == 0)
        ++i;
      if (i == bin_num)
        goto done;
    }

  prefix_dirs = split_path_components (prefix, &prefix_num);
  if (!prefix_dirs)
    goto done;

  {
    int common = 0;
    while (common < bin_num && common < prefix_num
           && strcmp (bin_dirs[common], prefix_dirs[common]) == 0)
      ++common;
    if (common == 0)
      goto done;

    size_t needed = 1 + 3 * static_cast<size_t> (bin_num - common);
    for (int i = 0; i < prog_num; ++i)
      needed += strlen (prog_dirs[i]);
    for (int i = common; i < prefix_num; ++i)
      needed += strlen (prefix_dirs[i]);
    result = static_cast<char *> (malloc (needed));
    if (!result)
      goto done;

    char *q = result;
    for (int i = 0; i < prog_num; ++i)
      q = stpcpy (q, prog_dirs[i]);
    for (int i = common; i < bin_num; ++i)
      q = stpcpy (q, "../");
    for (int i = common; i < prefix_num; ++i)
      q = stpcpy (q, prefix_dirs[i]);
    // Nothing may have been copied: the result is then the empty text.
    *q = '\0';
  }

done:
  free_path_components (prog_dirs);
  free_path_components (bin_dirs);
  free_path_components (prefix_dirs);
  return result;
}

char *
make_relative_prefix (const char *progname, const char *bin_prefix,
                      const char *prefix)
{
  return make_relative_prefix_worker (progname, bin_prefix, prefix, 1);
}

char *
make_relative_prefix_ignore_links (const char *progname,
                                   const char *bin_prefix, const char *prefix)
{
  return make_relative_prefix_worker (progname, bin_prefix, prefix, 0);
}
