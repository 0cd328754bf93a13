// A text that grows by appending: on the heap, always ended by a NUL, so
// that whoever is done with it takes `text` and frees it.

#ifndef ZAF_TEXT_BUILDER_H
#define ZAF_TEXT_BUILDER_H

#include "utility/libvarda.h"

#include <cstddef>
#include <cstring>

struct text_builder
{
  char *text;
  size_t length;
  size_t size;
};

// An empty text with room for SIZE bytes, the NUL included.
inline void
text_builder_init (text_builder *b, size_t size)
{
  b->size = size;
  b->length = 0;
  b->text = static_cast<char *> (xmalloc (size));
  b->text[0] = '\0';
}

// Appends the N bytes at S, doubling the room as often as it takes.
inline void
text_builder_append (text_builder *b, const char *s, size_t n)
{
  if (b->length + n + 1 > b->size)
    {
      while (b->length + n + 1 > b->size)
        b->size *= 2;
      b->text = static_cast<char *> (xrealloc (b->text, b->size));
    }
  memcpy (b->text + b->length, s, n);
  b->length += n;
  b->text[b->length] = '\0';
}

inline void
text_builder_append (text_builder *b, const char *s)
{
  text_builder_append (b, s, strlen (s));
}

#endif
