// The calling interfaces of the regular-expression engine: the POSIX-style
// xregcomp and xregexec with their messages, the counted-pattern family
// under the process-wide syntax word, and the pair that keeps one pattern
// in process-wide storage.

#include "utility/xregex.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Indexed by error code; returned untranslated.
const char *const messages[] = {
  "Success",
  "No match",
  "Invalid regular expression",
  "Invalid collation character",
  "Invalid character class name",
  "Trailing backslash",
  "Invalid back reference",
  "Unmatched [ or [^",
  "Unmatched ( or \\(",
  "Unmatched \\{",
  "Invalid content of \\{\\}",
  "Invalid range end",
  "Memory exhausted",
  "Invalid preceding regular expression",
  "Premature end of regular expression",
  "Regular expression too big",
  "Unmatched ) or \\)",
};

// Taken from the array, so a message added there widens the range xregmessage accepts. The 17
// entries now cover codes 0 to 16.
constexpr int message_count = sizeof messages / sizeof messages[0];

// The pattern of xre_compile_static and xre_search_static.
regex_t static_pattern;

} // namespace

// The syntax comes from the flags alone, so xre_change_syntax has no effect here. Returns an error
// code, with XREG_OK on success.
int
xregcomp (regex_t *re, const char *pattern, int flags)
{
  unsigned long syntax = (flags & XREG_EXTENDED) ? SYN_POSIX_EXTENDED
                                                 : SYN_POSIX_BASIC;
  // The old contents are overwritten, not freed: a regex_t that already holds a pattern must go
  // through xregrelease first or its buffers leak.
  re->program = nullptr;
  re->program_capacity = 0;
  re->program_size = 0;
  // A failed allocation here is tolerated. The null pointer skips the xre_compile_fastmap step
  // below, and compilation goes on without the table.
  re->first_bytes = static_cast<char *> (malloc (256));
  re->case_map = nullptr;
  re->register_mode = regs_allocate;
  re->may_match_empty = 0;
  if (flags & XREG_ICASE)
    {
      // Folds upper case to lower, so 'A' (65) maps to 97 and 'a' stays 97. isupper and tolower
      // follow the C locale in force now, and the map keeps that choice for later searches.
      re->case_map = static_cast<unsigned char *> (malloc (256));
      if (!re->case_map)
        return XREG_ESPACE;
      for (int c = 0; c < 256; ++c)
        re->case_map[c] = isupper (c) ? tolower (c) : c;
    }
  if (flags & XREG_NEWLINE)
    {
      syntax &= ~SYN_DOT_MATCHES_NEWLINE;
      syntax |= SYN_NOT_LIST_EXCLUDES_NEWLINE;
      re->newline_anchors = 1;
    }
  else
    re->newline_anchors = 0;
  re->no_subexpressions = (flags & XREG_NOSUB) != 0;

  int err = compile_program (pattern, strlen (pattern), syntax, re);
  // Both kinds of unbalanced group give the same code.
  if (err == XREG_ERPAREN)
    err = XREG_EPAREN;
  // A result of -2 costs only the table: it is dropped, err stays XREG_OK and the pattern remains
  // usable.
  if (err == XREG_OK && re->first_bytes && xre_compile_fastmap (re) == -2)
    {
      free (re->first_bytes);
      re->first_bytes = nullptr;
      re->first_bytes_valid = 0;
    }
  return err;
}

int
xregexec (const regex_t *re, const char *string, size_t nmatch,
          regmatch_t *pmatch, int flags)
{
  // A private record: the match flags are per call; the program is shared.
  regex_t copy = *re;
  // The copy is shallow and shares its buffers with re, so it must never be released.
  copy.not_at_line_start = (flags & XREG_NOTBOL) != 0;
  copy.not_at_line_end = (flags & XREG_NOTEOL) != 0;
  copy.register_mode = regs_fixed;
  bool want = !copy.no_subexpressions && nmatch > 0;
  match_registers regs = { 0, nullptr, nullptr };
  if (want)
    {
      // A count the register arrays cannot hold fails like an allocation.
      if (nmatch > 0xffffffffu / (2 * sizeof (int)))
        return XREG_NOMATCH;
      // One block serves both arrays: for nmatch 3 it holds six ints, starts in 0 to 2 and ends in
      // 3 to 5.
      int *block = static_cast<int *> (malloc (2 * nmatch * sizeof (int)));
      if (!block)
        return XREG_NOMATCH;
      regs.count = nmatch;
      regs.starts = block;
      regs.ends = block + nmatch;
    }
  // The search counts bytes in an int; a longer subject cannot be searched.
  size_t length = strlen (string);
  int found = length > INT_MAX
                ? -1
                : xre_search (&copy, string, static_cast<int> (length), 0,
                              static_cast<int> (length), want ? &regs : nullptr);
  // pmatch is written only after a match. On failure, or when the pattern was compiled with
  // XREG_NOSUB, the caller's array keeps its old contents.
  if (found >= 0 && want)
    for (size_t i = 0; i < nmatch; ++i)
      {
        pmatch[i].rm_so = regs.starts[i];
        pmatch[i].rm_eo = regs.ends[i];
      }
  // Frees the ends as well, since they lie in the same block. With no registers wanted the pointer
  // is null and free does nothing.
  free (regs.starts);
  return found >= 0 ? XREG_OK : XREG_NOMATCH;
}

// Returns the size the whole message needs with its terminator, even when the buffer is smaller,
// so a call with size 0 measures it. "No match" needs 9: with size 5 the buffer gets "No m" and a
// zero, and the result is still 9.
size_t
xregmessage (int code, const regex_t *, char *buffer, size_t size)
{
  if (code < 0 || code >= message_count)
    abort ();
  const char *message = messages[code];
  size_t length = strlen (message) + 1;
  if (size > 0)
    {
      size_t copy = length <= size ? length - 1 : size - 1;
      memcpy (buffer, message, copy);
      buffer[copy] = 0;
    }
  return length;
}

// Frees what the regex_t points to, not the regex_t itself. The pointers are cleared, so a second
// release frees nothing.
void
xregrelease (regex_t *re)
{
  free (re->program);
  re->program = nullptr;
  re->program_capacity = 0;
  re->program_size = 0;
  free (re->first_bytes);
  re->first_bytes = nullptr;
  re->first_bytes_valid = 0;
  free (re->case_map);
  re->case_map = nullptr;
}

// Does not set program, its capacity, first_bytes or case_map, so the caller must have initialised
// them. Returns null on success, otherwise a constant message that must not be freed.
const char *
xre_compile_with_syntax (const char *pattern, size_t length, regex_t *re)
{
  re->register_mode = regs_allocate;
  re->no_subexpressions = 0;
  re->newline_anchors = 1;
  int err = compile_program (pattern, length, xre_syntax_options, re);
  return err ? messages[err] : nullptr;
}

// Affects later calls of xre_compile_with_syntax and xre_compile_static. The returned old value
// lets a caller restore it.
unsigned long
xre_change_syntax (unsigned long syntax)
{
  unsigned long previous = xre_syntax_options;
  xre_syntax_options = syntax;
  return previous;
}

const char *
xre_compile_static (const char *pattern)
{
  // A null pattern compiles nothing and only asks whether an earlier one is stored.
  if (!pattern)
    return static_pattern.program ? nullptr
                                  : "No previous regular expression";
  // The first call allocates the buffers, and later patterns reuse them.
  if (!static_pattern.program)
    {
      static_pattern.program = static_cast<unsigned char *> (malloc (200));
      if (!static_pattern.program)
        return messages[XREG_ESPACE];
      static_pattern.program_capacity = 200;
      static_pattern.first_bytes = static_cast<char *> (malloc (256));
      if (!static_pattern.first_bytes)
        return messages[XREG_ESPACE];
    }
  static_pattern.newline_anchors = 1;
  int err = compile_program (pattern, strlen (pattern), xre_syntax_options,
                             &static_pattern);
  return err ? messages[err] : nullptr;
}

// Returns 1 if the stored pattern matches anywhere in the string, else 0. A string longer than
// INT_MAX counts as no match.
int
xre_search_static (const char *string)
{
  size_t length = strlen (string);
  if (length > INT_MAX)
    return 0;
  return xre_search (&static_pattern, string, static_cast<int> (length), 0,
                     static_cast<int> (length), nullptr)
         >= 0;
}
