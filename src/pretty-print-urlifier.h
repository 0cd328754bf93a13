// The interface through which quoted text in messages becomes a hyperlink.

#ifndef ZAF_PRETTY_PRINT_URLIFIER_H
#define ZAF_PRETTY_PRINT_URLIFIER_H

#include <cstddef>

class urlifier
{
public:
  virtual ~urlifier () {}

  // The URL for the LEN bytes at P (not NUL-terminated), allocated with
  // malloc for the caller to free; null when the text has none.
  virtual char *url_for_quoted_text (const char *p, size_t len) const = 0;
};

#endif
