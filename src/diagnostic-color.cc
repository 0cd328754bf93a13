// The colour table of diagnostics and the decisions, from the rule and the
// environment, whether colours and hyperlinks are used.

#include "diagnostic-color.h"

#include "diagnostic-core.h"
#include "diagnostic-url.h"
#include "utility/libvarda.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Keeps one static table of named colour sequences that both the setup code and the printing code
// use. colorize_init applies the rule and the terminal check, then lets read_color_settings
// replace table values from the environment; colorize_start later looks names up in the same
// table. Hyperlinks are decided separately by determine_url_format, which shares only the terminal
// check. Settle the colours before fetching sequences, since a later override can free a string
// that colorize_start has returned.
#define SGR_SEQ(str) "\33[" str "m\33[K"
#define SGR_END "\33[m\33[K"

namespace {

struct color_cap
{
  const char *name;
  const char *val;
  unsigned char name_len;
  // True once val is a heap string from ZAF_COLORS; the built-in literals must not be freed.
  bool free_val;
};

} // namespace

// NAME must be a string literal, so that sizeof counts its bytes: "error" gives 6 - 1 = 5.
#define COLOR_ROW(name, sgr) { name, SGR_SEQ (sgr), sizeof (name) - 1, false }

// Process-wide: the named colours, overridden in place by ZAF_COLORS.
static color_cap color_table[] = {
  COLOR_ROW ("error", "01;31"),
  COLOR_ROW ("warning", "01;35"),
  COLOR_ROW ("note", "01;36"),
  COLOR_ROW ("range1", "32"),
  COLOR_ROW ("range2", "34"),
  COLOR_ROW ("locus", "01"),
  COLOR_ROW ("quote", "01"),
  COLOR_ROW ("path", "01;36"),
  COLOR_ROW ("fnname", "01;32"),
  COLOR_ROW ("targs", "35"),
  COLOR_ROW ("fixit-insert", "32"),
  COLOR_ROW ("fixit-delete", "31"),
  COLOR_ROW ("diff-filename", "01"),
  COLOR_ROW ("diff-hunk", "36"),
  COLOR_ROW ("diff-delete", "31"),
  COLOR_ROW ("diff-insert", "32"),
  COLOR_ROW ("type-diff", "01;32"),
  COLOR_ROW ("valid", "01;32"),
  COLOR_ROW ("invalid", "01;31"),
  { nullptr, nullptr, 0, false },
};

// The length is compared first, so NAME needs no terminator and a mere prefix of an entry does not
// match.
static color_cap *
find_color (const char *name, size_t len)
{
  for (color_cap *cap = color_table; cap->name; ++cap)
    if (cap->name_len == len && memcmp (cap->name, name, len) == 0)
      return cap;
  return nullptr;
}

const char *
colorize_start (bool show_color, const char *name, unsigned name_len)
{
  if (!show_color)
    return "";
  color_cap *cap = find_color (name, name_len);
  return cap ? cap->val : "";
}

const char *
colorize_stop (bool show_color)
{
  return show_color ? SGR_END : "";
}

bool
read_color_settings ()
{
  const char *p = getenv ("ZAF_COLORS");
  if (!p)
    return true;
  if (*p == '\0')
    return false;

  const char *name = p;
  const char *val = nullptr;
  for (;; ++p)
    switch (*p)
      {
      case ':':
      case '\0':
        if (val)
          {
            // val points just past the '=', so in "error=01;31" it is at offset 6 and the name
            // length is 6 - 1 - 0 = 5.
            size_t name_len = static_cast<size_t> (val - 1 - name);
            if (color_cap *cap = find_color (name, name_len))
              {
                size_t val_len = static_cast<size_t> (p - val);
                // Two bytes for the opening, five for the ending with its NUL: "01;31" takes 5 + 7
                // = 12.
                char *seq = static_cast<char *> (xmalloc (val_len + 7));
                memcpy (seq, "\33[", 2);
                memcpy (seq + 2, val, val_len);
                memcpy (seq + 2 + val_len, "m\33[K", 5);
                // A name given twice lands here again; the last value wins.
                if (cap->free_val)
                  free (const_cast<char *> (cap->val));
                cap->val = seq;
                cap->free_val = true;
              }
          }
        if (*p == '\0')
          return true;
        name = p + 1;
        val = nullptr;
        break;
      case '=':
        // An empty name or a second '=' ends the parsing, but overrides already stored stay in
        // force.
        if (p == name || val)
          return true;
        val = p + 1;
        break;
      default:
        if (val && !(*p == ';' || (*p >= '0' && *p <= '9')))
          return true;
        break;
      }
}

// TERM is set, is not "dumb", and standard error is a terminal.
static bool
stderr_is_capable_terminal ()
{
  const char *term = getenv ("TERM");
  return term && strcmp (term, "dumb") != 0 && isatty (STDERR_FILENO);
}

bool
colorize_init (diagnostic_color_rule_t rule)
{
  switch (rule)
    {
    case DIAGNOSTICS_COLOR_NO:
      return false;
    case DIAGNOSTICS_COLOR_YES:
      return read_color_settings ();
    case DIAGNOSTICS_COLOR_AUTO:
      // Returns before ZAF_COLORS is read, leaving the table untouched.
      if (!stderr_is_capable_terminal ())
        return false;
      return read_color_settings ();
    }
  zaf_unreachable ();
}

url_format_kind
read_url_settings ()
{
  const char *p = getenv ("ZAF_URLS");
  // ZAF_URLS hides TERM_URLS even when it is set but empty.
  if (!p)
    p = getenv ("TERM_URLS");
  if (!p)
    return URL_FORMAT_BEL;
  if (*p == '\0' || strcmp (p, "no") == 0)
    return URL_FORMAT_NONE;
  if (strcmp (p, "st") == 0)
    return URL_FORMAT_ST;
  return URL_FORMAT_BEL;
}

url_format_kind
determine_url_format (diagnostic_url_rule_t rule)
{
  switch (rule)
    {
    case DIAGNOSTICS_URL_NO:
      return URL_FORMAT_NONE;
    case DIAGNOSTICS_URL_YES:
      return read_url_settings ();
    case DIAGNOSTICS_URL_AUTO:
      {
        if (!stderr_is_capable_terminal ())
          return URL_FORMAT_NONE;
        const char *colorterm = getenv ("COLORTERM");
        if (colorterm
            && (strcmp (colorterm, "xfce4-terminal") == 0
                || strcmp (colorterm, "gnome-terminal") == 0))
          return URL_FORMAT_NONE;
        // An explicit setting skips the TERM test below, but not the COLORTERM test above.
        if (getenv ("ZAF_URLS") || getenv ("TERM_URLS"))
          return read_url_settings ();
        // Cannot be null here, because the terminal check has already required TERM.
        const char *term = getenv ("TERM");
        if (!colorterm
            && (strcmp (term, "xterm") == 0 || strcmp (term, "linux") == 0))
          return URL_FORMAT_NONE;
        return read_url_settings ();
      }
    }
  zaf_unreachable ();
}
