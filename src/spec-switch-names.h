// The switch names a spec text mentions: the terms of every "%{", "%<",
// "%W{" and "%@{" in it, read as the validation of switches reads them.
// Both the driver and specgen, which indexes the names of the built-in
// texts at build time, read them through this one scanner.
//
// A visitor has enter () and leave (), called around each section (so
// that it can bound the nesting), and name (TEXT, LENGTH, STARRED) for
// each name; a suffix test (".c") is no switch name.

#ifndef ZAF_SPEC_SWITCH_NAMES_H
#define ZAF_SPEC_SWITCH_NAMES_H

#include "utility/safe-ctype.h"

#include <cstddef>
#include <cstring>

// A character of a term of a conditional section.
inline bool
spec_term_char (char c)
{
  return ISIDNUM (c) || c == '-' || c == '+' || c == '=' || c == '.'
         || c == ',' || c == '@';
}

inline const char *
skip_spec_blanks (const char *p)
{
  while (*p == ' ' || *p == '\t')
    ++p;
  return p;
}

template <typename Visitor>
const char *scan_switch_section (const char *p, bool braced, Visitor &visitor);

// P is just after a '%': the section that starts there, if any, is
// scanned; returns the position after it, or P.
template <typename Visitor>
const char *
scan_switch_escape (const char *p, Visitor &visitor)
{
  if (*p == '{' || *p == '<')
    return scan_switch_section (p + 1, *p == '{', visitor);
  if ((p[0] == 'W' || p[0] == '@') && p[1] == '{')
    return scan_switch_section (p + 2, true, visitor);
  return p;
}

// The terms of the section at P (after "%{" when BRACED, else after "%<"),
// and of the sections nested in its bodies; returns the position after it.
template <typename Visitor>
const char *
scan_switch_terms (const char *p, bool braced, Visitor &visitor)
{
  for (;;)
    {
      bool suffix = false, starred = false;
      p = skip_spec_blanks (p);
      if (*p == '!')
        ++p;
      p = skip_spec_blanks (p);
      if (*p == '.' || *p == ',')
        suffix = true, ++p;
      const char *name = p;
      while (spec_term_char (*p))
        ++p;
      size_t length = (size_t) (p - name);
      if (*p == '*')
        starred = true, ++p;
      p = skip_spec_blanks (p);
      if (!suffix)
        visitor.name (name, length, starred);

      if (!braced)
        return p;
      if (*p)
        ++p;
      if (*p && (p[-1] == '|' || p[-1] == '&'))
        continue;
      if (*p && p[-1] == ':')
        {
          for (;;)
            {
              p += strcspn (p, "%;}");
              if (*p != '%')
                break;
              p = scan_switch_escape (p + 1, visitor);
            }
          if (*p)
            ++p;
          if (*p && p[-1] == ';')
            continue;
        }
      return p;
    }
}

template <typename Visitor>
const char *
scan_switch_section (const char *p, bool braced, Visitor &visitor)
{
  visitor.enter ();
  p = scan_switch_terms (p, braced, visitor);
  visitor.leave ();
  return p;
}

// Every section of TEXT.
template <typename Visitor>
void
scan_spec_switch_names (const char *text, Visitor &visitor)
{
  for (const char *p = text; (p = strchr (p, '%'));)
    p = scan_switch_escape (p + 1, visitor);
}

#endif
