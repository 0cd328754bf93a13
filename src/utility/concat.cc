// String concatenation: the pieces are a null-terminated list of variable
// arguments.  Each function sizes its result in one pass over the pieces and
// copies in a second.

#include "utility/libvarda.h"

#include <cstdlib>
#include <cstring>

char *libvarda_concat_ptr;

static size_t
vconcat_length (const char *first, va_list args)
{
  size_t length = 0;
  for (const char *piece = first; piece; piece = va_arg (args, const char *))
    length += strlen (piece);
  return length;
}

static char *
vconcat_copy (char *dst, const char *first, va_list args)
{
  char *end = dst;
  for (const char *piece = first; piece; piece = va_arg (args, const char *))
    {
      size_t length = strlen (piece);
      memcpy (end, piece, length);
      end += length;
    }
  *end = '\0';
  return dst;
}

size_t
concat_length (const char *first, ...)
{
  va_list args;
  va_start (args, first);
  size_t length = vconcat_length (first, args);
  va_end (args);
  return length;
}

char *
concat_copy (char *dst, const char *first, ...)
{
  va_list args;
  va_start (args, first);
  vconcat_copy (dst, first, args);
  va_end (args);
  return dst;
}

char *
concat_copy_to_ptr (const char *first, ...)
{
  va_list args;
  va_start (args, first);
  vconcat_copy (libvarda_concat_ptr, first, args);
  va_end (args);
  return libvarda_concat_ptr;
}

// A new string holding the pieces; ARGS is walked twice, once through a
// copy.
static char *
vconcat_new (const char *first, va_list args)
{
  va_list sizing;
  va_copy (sizing, args);
  size_t length = vconcat_length (first, sizing);
  va_end (sizing);
  char *result = static_cast<char *> (xmalloc (length + 1));
  vconcat_copy (result, first, args);
  return result;
}

char *
concat (const char *first, ...)
{
  va_list args;
  va_start (args, first);
  char *result = vconcat_new (first, args);
  va_end (args);
  return result;
}

// OLD is released only after the copy, so it may be one of the pieces.
char *
reconcat (char *old, const char *first, ...)
{
  va_list args;
  va_start (args, first);
  char *result = vconcat_new (first, args);
  va_end (args);
  free (old);
  return result;
}
