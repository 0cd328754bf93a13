// Installation-relative paths: the installation root, update_path and the
// resolution of '@' and '$' keys.

#include "prefix.h"

#include "diagnostic-core.h"
#include "search-path.h"
#include "utility/libvarda.h"
#include "zaf.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Finds the files of an installation that may have moved. update_path swaps the leading root of a
// path for a key, resolve_path_key replaces keys by environment values or a fallback root, and
// fold_dotdot then folds "dir/../". add_system_prefix passes an absolute directory, placed under
// the system root if one is set, to the start-file search list. std_prefix is the shared state: it
// points at configured_root or at the heap copy in owned_std_prefix, so the root has to be set
// before paths are rewritten.
const char *std_prefix = configured_root;

// The target's request to fold "/../" even across existing directories;
// false for AVR.
static const bool always_strip_dotdot = false;

// The root set_std_prefix made; freed when it is set again.
static char *owned_std_prefix;

void
set_std_prefix (const char *prefix, int len)
{
  // PREFIX must not point into the root an earlier call made, because that copy is released before
  // the new one is taken.
  free (owned_std_prefix);
  owned_std_prefix = xstrndup (prefix, static_cast<size_t> (len));
  std_prefix = owned_std_prefix;
}

void
reset_std_prefix ()
{
  free (owned_std_prefix);
  owned_std_prefix = nullptr;
  std_prefix = configured_root;
}

char *
resolve_path_key (char *text, bool *looped)
{
  for (int depth = 0; text[0] == '@' || text[0] == '$'; ++depth)
    {
      bool at = text[0] == '@';
      const char *key = text + 1;
      // With ZAF_ROOT unset and std_prefix "/opt/z", "@ZAF/bin" gives key_length 3 and rest
      // "/bin", so the next text is "/opt/z/bin" and the loop ends.
      size_t key_length = strcspn (key, "/");
      const char *rest = key + key_length;
      const char *value;
      if (depth >= path_key_depth_limit)
        {
          // ZAF_ROOT=@ZAF and the like would resolve forever.
          value = configured_root;
          if (looped)
            *looped = true;
        }
      else
        {
          char *name = xstrndup (key, key_length);
          if (at)
            {
              char *var = concat (name, "_ROOT", nullptr);
              value = getenv (var);
              free (var);
              if (!value)
                value = std_prefix;
            }
          else
            value = getenv (name);
          free (name);
          if (!value)
            value = configured_root;
        }
      char *next = concat (value, rest, nullptr);
      free (text);
      text = next;
    }
  return text;
}

// Folds "component/../" in RESULT where the directory before the ".." does
// not exist, stopping at the first one that does.
static void
fold_dotdot (char *result)
{
  // For "/a/b/../c" without a directory "/a/b", the text is cut at the dots to test "/a/b/", q
  // moves back to "b" and "c" is moved there, which leaves "/a/c".
  char *p = result;
  while ((p = strchr (p, '.')) != nullptr)
    {
      if (!(p > result && p[-1] == '/' && p[1] == '.' && p[2] == '/'))
        {
          ++p;
          continue;
        }
      *p = '\0';
      if (!always_strip_dotdot && access (result, X_OK) == 0)
        {
          *p = '.';
          return;
        }
      // The component before "/..", skipping "." and ".." components.
      char *q = p - 1;
      for (;;)
        {
          while (q > result && *q == '/')
            --q;
          while (q > result && q[-1] != '/')
            --q;
          if (q == result || *q != '.')
            break;
          --q;
        }
      if (*q == '.' || *q == '/')
        {
          *p = '.';
          return;
        }
      char *src = p + 2;
      while (*src == '/')
        ++src;
      memmove (q, src, strlen (src) + 1);
      p = q;
    }
}

char *
update_path (const char *path, const char *key)
{
  size_t len = strlen (std_prefix);
  char *result;
  // The root must end at a component border: with "/usr/lib", the path "/usr/library/x" matches
  // eight characters but goes on with 'r', so it is left alone.
  if (key && filename_ncmp (path, std_prefix, len) == 0
      && (path[len] == '/' || path[len] == '\0'))
    {
      const char *at = key[0] == '$' ? "" : "@";
      bool looped = false;
      result = resolve_path_key (concat (at, key, path + len, nullptr), &looped);
      if (looped)
        error ("the keys of installation path %qs resolve in a loop", path);
    }
  else
    result = xstrdup (path);
  fold_dotdot (result);
  return result;
}

void
add_system_prefix (const char *dir, const char *key)
{
  if (dir[0] != '/')
    fatal_error (0, "system path %qs is not absolute", dir);
  char *placed = nullptr;
  if (sysroot)
    {
      size_t len = strlen (sysroot);
      // DIR brings its own slash, so "/r/" and "/lib" join to "/r/lib".
      if (len > 0 && sysroot[len - 1] == '/')
        --len;
      char *root = xstrndup (sysroot, len);
      placed = concat (root, sysroot_suffix ? sysroot_suffix : "",
                       dir, nullptr);
      free (root);
      dir = placed;
      key = "ZAF";
    }
  add_search_prefix (&startfile_prefixes, dir, key, PREFIX_PRIORITY_LAST,
                     MACHINE_SUFFIX_OPTIONAL, true);
  free (placed);
}
