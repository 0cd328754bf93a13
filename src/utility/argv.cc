// Argument vectors: splitting a text with shell-like quoting, writing
// arguments back in the same quoting, copying, counting and releasing
// vectors, and expanding response-file ("@file") arguments in place.

#include "utility/libvarda.h"

#include "utility/safe-ctype.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// Each expandargv call handles at most this many @-arguments, less one, so
// that a file naming itself ends the run instead of looping.
static const int response_file_budget = 2000;

static const char *
skip_space (const char *p)
{
  while (ISSPACE (*p))
    ++p;
  return p;
}

char **
buildargv (const char *text)
{
  if (!text)
    return nullptr;

  char *scratch = static_cast<char *> (xmalloc (strlen (text) + 1));
  char **argv = nullptr;
  int argc = 0;
  int slots = 0;
  const char *p = skip_space (text);
  do
    {
      if (!argv)
        {
          slots = 8;
          argv = static_cast<char **> (xmalloc (slots * sizeof *argv));
        }
      else if (argc >= slots - 1)
        {
          slots *= 2;
          argv = static_cast<char **> (xrealloc (argv, slots * sizeof *argv));
        }
      argv[argc] = nullptr;

      bool backslash = false, squote = false, dquote = false;
      char *out = scratch;
      for (; *p; ++p)
        {
          char c = *p;
          if (backslash)
            {
              *out++ = c;
              backslash = false;
            }
          else if (c == '\\')
            backslash = true;
          else if (squote)
            {
              if (c == '\'')
                squote = false;
              else
                *out++ = c;
            }
          else if (dquote)
            {
              if (c == '"')
                dquote = false;
              else
                *out++ = c;
            }
          else if (ISSPACE (c))
            break;
          else if (c == '\'')
            squote = true;
          else if (c == '"')
            dquote = true;
          else
            *out++ = c;
        }
      *out = '\0';
      argv[argc++] = xstrdup (scratch);
      argv[argc] = nullptr;
      p = skip_space (p);
    }
  while (*p);

  free (scratch);
  return argv;
}

int
writeargv (char *const *argv, FILE *f)
{
  if (!f)
    return 1;
  if (!argv)
    return 0;
  for (; *argv; ++argv)
    {
      const char *arg = *argv;
      if (!*arg && (fputc ('"', f) == EOF || fputc ('"', f) == EOF))
        return 1;
      for (; *arg; ++arg)
        {
          char c = *arg;
          if ((ISSPACE (c) || c == '\\' || c == '\'' || c == '"')
              && fputc ('\\', f) == EOF)
            return 1;
          if (fputc (c, f) == EOF)
            return 1;
        }
      if (fputc ('\n', f) == EOF)
        return 1;
    }
  return 0;
}

char **
dupargv (char *const *argv)
{
  if (!argv)
    return nullptr;
  int argc = countargv (argv);
  char **copy = static_cast<char **> (xmalloc ((argc + 1) * sizeof *copy));
  for (int i = 0; i < argc; ++i)
    copy[i] = xstrdup (argv[i]);
  copy[argc] = nullptr;
  return copy;
}

void
freeargv (char **argv)
{
  if (!argv)
    return;
  for (char **p = argv; *p; ++p)
    free (*p);
  free (argv);
}

int
countargv (char *const *argv)
{
  int argc = 0;
  if (argv)
    while (argv[argc])
      ++argc;
  return argc;
}

// Reads the whole of FILE_NAME into a new NUL-terminated buffer.  Null when
// the file cannot be opened, sized or read: the caller then keeps the
// argument as it stands.
static char *
read_response_file (const char *file_name)
{
  FILE *f = fopen (file_name, "r");
  if (!f)
    return nullptr;
  long size = -1;
  if (fseek (f, 0, SEEK_END) == 0)
    {
      size = ftell (f);
      if (size >= 0 && fseek (f, 0, SEEK_SET) != 0)
        size = -1;
    }
  if (size < 0)
    {
      fclose (f);
      return nullptr;
    }
  char *buffer = static_cast<char *> (xmalloc (static_cast<size_t> (size) + 1));
  size_t len = fread (buffer, 1, static_cast<size_t> (size), f);
  if (len < static_cast<size_t> (size) && ferror (f))
    {
      free (buffer);
      fclose (f);
      return nullptr;
    }
  buffer[len] = '\0';
  fclose (f);
  return buffer;
}

void
expandargv (int *argcp, char ***argvp, void (*read) (const char *file_name))
{
  // Until the first change the vector is the caller's, to be copied before
  // it is touched.
  char **const original = *argvp;
  int budget = response_file_budget;

  if (*argcp < 2)
    return;

  int i = 1;
  while (i < *argcp)
    {
      const char *arg = (*argvp)[i];
      if (arg[0] != '@')
        {
          ++i;
          continue;
        }
      if (--budget == 0)
        {
          fprintf (stderr, "%s: error: too many @-files encountered\n",
                   (*argvp)[0]);
          xexit (1);
        }

      const char *file_name = arg + 1;
      struct stat st;
      if (stat (file_name, &st) != 0)
        {
          ++i;
          continue;
        }
      if (S_ISDIR (st.st_mode))
        {
          fprintf (stderr, "%s: error: @-file refers to a directory\n",
                   (*argvp)[0]);
          xexit (1);
        }
      char *buffer = read_response_file (file_name);
      if (!buffer)
        {
          ++i;
          continue;
        }

      if (read)
        read (file_name);

      // A file of white space only stands for no arguments at all.
      char **insert = *skip_space (buffer) ? buildargv (buffer) : nullptr;
      int n = countargv (insert);

      if (*argvp == original)
        *argvp = dupargv (*argvp);
      char **argv = *argvp;
      int argc = *argcp;
      free (argv[i]);
      argv = static_cast<char **> (xrealloc (argv, (argc + n + 1) * sizeof *argv));
      // Move the arguments after I and the terminating null.
      memmove (argv + i + n, argv + i + 1, (argc - i) * sizeof *argv);
      if (n)
        memcpy (argv + i, insert, n * sizeof *argv);
      *argvp = argv;
      *argcp = argc - 1 + n;
      // The vector owns the inserted strings now.
      free (insert);
      free (buffer);
      // Index I again: the first inserted argument may be an @-file too.
    }
}
