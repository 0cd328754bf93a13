// Parsers of structured option arguments.  Every parser reports bad input
// through the diagnostic entry points and still returns a usable value, so
// that the run goes on; only a broken invariant of a caller (a debug format
// of several bits) stops it.  The name tables are generated from
// opts-structured.tsv.

#include "opts-structured.h"

#include "diagnostic-core.h"
#include "spellcheck.h"
#include "utility/libvarda.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// What "all" adds under "-fsanitize-recover=": everything except thread,
// leak, unreachable, return and shadow-call-stack.
const unsigned int RECOVER_ALL = 0x7FFFF6E7;
// What "all" adds under "-fsanitize-trap=": the undefined-behaviour checks,
// default and not.
const unsigned int TRAP_ALL = 0x3FFFFE0;
// "undefined" under "-fsanitize-recover=": without unreachable and return.
const unsigned int RECOVER_UNDEFINED = 0x37E76E0;
// The bit of the one row that the trap form refuses by name; the comparison is with the row's
// whole flag, so a group that merely contains the bit is not refused.
const unsigned int VPTR = 0x400000;

// The first row whose whole flag is selected in SELECTED and which covers
// every bit of FLAG.
const sanitizer_opt_row *
sanitizer_covering (unsigned int selected, unsigned int flag)
{
  // The first test skips groups that are only partly on. With SELECTED 0x3 and FLAG 0x1, a row of
  // 0x7 is passed over and a row of 0x3 is taken. Where several rows qualify, table order decides
  // which name the user sees.
  for (const sanitizer_opt_row *row = sanitizer_opts; row->name; ++row)
    if ((row->flag & selected) == row->flag && (row->flag & flag) == flag)
      return row;
  return nullptr;
}

// The sanitizer name closest to the LEN bytes of ITEM among those that
// option CODE can take, or null.
const char *
sanitizer_hint (const char *item, size_t len, int code, int value)
{
  // The candidates are the table's own name pointers, filtered by what the option would accept, so
  // that a suggestion does not lead straight to another error.
  auto_vec<const char *> candidates;
  for (const sanitizer_opt_row *row = sanitizer_opts; row->name; ++row)
    {
      // Names the positive form refuses are still offered to the negative.
      if (value && code == OPT_fsanitize_eq && row->flag == SANITIZE_ALL)
        continue;
      if (value && code == OPT_fsanitize_recover_eq && !row->can_recover)
        continue;
      if (value && code == OPT_fsanitize_trap_eq && !row->can_trap)
        continue;
      candidates.safe_push (row->name);
    }
  // ITEM points into a comma-separated list and is not terminated after LEN bytes, so the search
  // gets a terminated copy.
  char *target = xstrndup (item, len);
  const char *hint = find_closest_string (target, &candidates);
  free (target);
  return hint;
}

// Converts a whole field of decimal digits (with the blanks and sign the C
// library accepts) into *VALUE.
bool
whole_decimal (const char *text, long long *value)
{
  char *end;
  // Both ends are checked: END equal to TEXT means there was no number, and anything left at END
  // means trailing text, as in "16k". A number too large for long long comes back as LLONG_MAX and
  // is accepted, which leaves range checks to the caller. *VALUE is untouched on failure.
  long long v = strtoll (text, &end, 10);
  if (end == text || *end != '\0')
    return false;
  *value = v;
  return true;
}

} // namespace

// Works through the list from left to right on top of the incoming FLAGS, so a later name can add
// to or undo an earlier one. VALUE is zero for the negative form, which clears bits instead of
// setting them. An unknown name leaves the flags as they are and the rest of the list is still
// read.
unsigned int
parse_sanitizer_options (const char *p, location_t loc, int code,
                         unsigned int flags, int value, bool complain)
{
  while (*p)
    {
      const char *comma = strchr (p, ',');
      size_t len = comma ? static_cast<size_t> (comma - p) : strlen (p);
      if (len == 0)
        {
          // Doubled or trailing commas leave empty names behind.
          p = comma + 1;
          // COMMA cannot be null here: the loop condition saw a character at P, so a zero length
          // means that character is itself a comma.
          continue;
        }

      const sanitizer_opt_row *found = nullptr;
      // Comparing the lengths first prevents a match on a mere prefix and keeps memcmp within both
      // texts, since the name in P has no terminator of its own.
      for (const sanitizer_opt_row *row = sanitizer_opts; row->name; ++row)
        if (row->length == len && memcmp (p, row->name, len) == 0)
          {
            found = row;
            break;
          }

      if (found && !value)
        {
          flags &= ~found->flag;
          // Removing "kernel-address" must not switch off "address".
          if (flags & (SANITIZE_USER_ADDRESS | SANITIZE_KERNEL_ADDRESS))
            flags |= SANITIZE_ADDRESS;
        }
      else if (found)
        {
          // "all" has to be caught before the general case, which would otherwise switch on every
          // bit of its row. For plain "-fsanitize=" it adds nothing, whether or not COMPLAIN is
          // set.
          if (found->flag == SANITIZE_ALL)
            {
              if (code == OPT_fsanitize_recover_eq)
                flags |= RECOVER_ALL;
              else if (code == OPT_fsanitize_trap_eq)
                flags |= TRAP_ALL;
              else if (complain)
                error_at (loc, "%<-fsanitize=all%> option is not valid");
            }
          else if (code == OPT_fsanitize_recover_eq
                   && found->flag == SANITIZE_UNDEFINED)
            flags |= RECOVER_UNDEFINED;
          else if (code == OPT_fsanitize_trap_eq && found->flag == VPTR)
            error_at (loc, "%<-fsanitize-trap=%s%> is not supported",
                      found->name);
          else
            flags |= found->flag;
        }
      else if (complain)
        {
          // NEGATION and SUFFIX rebuild the option as typed: VALUE zero with the recover code
          // gives "-fno-sanitize-recover=".
          const char *negation = value ? "" : "no-";
          const char *suffix = code == OPT_fsanitize_recover_eq ? "-recover"
                               : code == OPT_fsanitize_trap_eq  ? "-trap"
                                                                : "";
          // The "*" precision in the format takes an int, and it is what stops the message at the
          // end of this name rather than at the end of the list.
          int ilen = static_cast<int> (len);
          if (const char *hint = sanitizer_hint (p, len, code, value))
            error_at (loc,
                      "unrecognized argument to %<-f%ssanitize%s=%> option: "
                      "%q.*s; did you mean %qs?",
                      negation, suffix, ilen, p, hint);
          else
            error_at (loc,
                      "unrecognized argument to %<-f%ssanitize%s=%> option: "
                      "%q.*s",
                      negation, suffix, ilen, p);
        }

      if (!comma)
        break;
      p = comma + 1;
    }
  return flags;
}

void
report_conflicting_sanitizer_options (zaf_options *opts, location_t loc,
                                      unsigned int left, unsigned int right)
{
  unsigned int selected = opts->flag_sanitize;
  // Narrowing both sides to the selected bits lets callers pass whole groups: LEFT 0x3 with only
  // 0x1 selected is looked up as 0x1. If either side ends up empty there is no conflict.
  left &= selected;
  right &= selected;
  if (!left || !right)
    return;
  const sanitizer_opt_row *l = sanitizer_covering (selected, left);
  const sanitizer_opt_row *r = sanitizer_covering (selected, right);
  // For each side a single selected row must cover all the bits that remain, so callers should
  // pass masks for which the table has such a row.
  zaf_assert (l && r);
  error_at (loc, "%<-fsanitize=%s%> is incompatible with %<-fsanitize=%s%>",
            l->name, r->name);
}

// Null when no fully selected row covers all of FLAG. The name belongs to the table and must not
// be freed.
const char *
sanitizer_name_for_flags (zaf_options *opts, unsigned int flag)
{
  const sanitizer_opt_row *row = sanitizer_covering (opts->flag_sanitize, flag);
  return row ? row->name : nullptr;
}

// TEXT must be writable, because strtok_r overwrites its commas with terminators. Empty names are
// skipped, but blanks are not trimmed: "address, thread" looks up " thread" with its blank, which
// does not match "thread".
unsigned int
parse_no_sanitize_list (char *text)
{
  unsigned int flags = 0;
  char *save = nullptr;
  for (char *token = strtok_r (text, ",", &save); token;
       token = strtok_r (nullptr, ",", &save))
    {
      const sanitizer_opt_row *row = sanitizer_opts;
      for (; row->name; ++row)
        if (strcmp (row->name, token) == 0)
          break;
      // The search stops on the closing row, whose name is null, when nothing matched. Such a name
      // only earns a warning, and the names after it still count.
      if (!row->name)
        {
          warning (OPT_Wattributes, "%qs attribute directive ignored", token);
          continue;
        }
      flags |= row->flag;
      // The attribute also covers the checks "undefined" leaves out.
      if (row->flag == SANITIZE_UNDEFINED)
        flags |= SANITIZE_UNDEFINED_NONDEFAULT;
    }
  return flags;
}

// ARG must equal a table name as a whole; lists are not split here. Zero is returned after the
// error, so the caller has a value to go on with.
unsigned int
parse_zero_call_used_regs_options (const char *arg)
{
  for (const zero_call_used_regs_opt_row *row = zero_call_used_regs_opts;
       row->name; ++row)
    if (strcmp (arg, row->name) == 0)
      return row->flag;
  error ("unrecognized argument to %<-fzero-call-used-regs=%>: %qs", arg);
  return 0;
}

// VALUES must be empty on entry: numbers are appended to it, and the count check below looks at
// its full length. "16:8:32" leaves three values. On failure it may hold the numbers read so far,
// so use it only when the result is true.
bool
parse_and_check_align_values (const char *arg, const char *name,
                              vec<unsigned int> &values, bool report_error,
                              location_t loc)
{
  const long long max_align = 65536;
  // strtok_r writes into its text, so it works on a copy; ARG stays whole for the messages.
  char *copy = xstrdup (arg);
  char *save = nullptr;
  for (char *token = strtok_r (copy, ":", &save); token;
       token = strtok_r (nullptr, ":", &save))
    {
      // The wide type keeps large input recognizable: 4294967312 would wrap to 16 as a 32-bit
      // unsigned int and pass as a valid alignment.
      long long v;
      if (!whole_decimal (token, &v) || v < 0)
        {
          if (report_error)
            error_at (loc, "invalid arguments for %<-falign-%s%> option: %qs",
                      name, arg);
          free (copy);
          return false;
        }
      // Saturate rather than wrap, so a huge number still fails the range
      // check below.
      values.safe_push (v > UINT_MAX ? UINT_MAX
                                     : static_cast<unsigned int> (v));
    }
  free (copy);

  // strtok_r drops empty fields, so "16::8" counts as two values, while an empty argument or ":"
  // counts as none and is refused here.
  unsigned int count = values.length ();
  if (count < 1 || count > 4)
    {
      if (report_error)
        error_at (loc,
                  "invalid number of arguments for %<-falign-%s%> option: %qs",
                  name, arg);
      return false;
    }
  // Both limits are allowed: 0 and 65536 pass, 65537 does not.
  for (unsigned int v : values)
    if (v > max_align)
      {
        if (report_error)
          error_at (loc, "%<-falign-%s%> is not between 0 and %d", name,
                    static_cast<int> (max_align));
        return false;
      }
  return true;
}

// ARG is "SIZE" or "SIZE,START"; a missing START stays 0, and a null ARG leaves both outputs 0.
void
parse_and_check_patch_area (const char *arg, bool report_error,
                            int64_t *size_out, int64_t *start_out)
{
  *size_out = 0;
  *start_out = 0;
  if (!arg)
    return;
  char *copy = xstrdup (arg);
  char *comma = strchr (copy, ',');
  if (comma)
    *comma = '\0';
  int err;
  *size_out = integral_argument (copy, &err, false);
  if (comma)
    *start_out = integral_argument (comma + 1, &err, false);
  // START may not exceed SIZE: "5,2" passes and "2,5" does not. The outputs keep the parsed
  // numbers even when the test fails, and REPORT_ERROR only decides whether a message appears.
  int64_t size = *size_out, start = *start_out;
  if (size < 0 || size > 65535 || start < 0 || start > 65535 || start > size)
    if (report_error)
      error ("invalid arguments for %<-fpatchable-function-entry%>");
  free (copy);
}

// Turns a single format bit into its index in the name table by counting shifts: 8 gives 3. The
// empty set maps to index 0.
int
debug_set_to_format (uint32_t bits)
{
  if (bits == 0)
    return 0;
  // Clearing the lowest set bit must leave nothing: 8 & 7 is 0, but 12 & 11 is 8. BITS is also
  // known to be nonzero here, so the loop below ends.
  zaf_assert ((bits & (bits - 1)) == 0);
  int index = 0;
  while (!(bits & 1))
    {
      bits >>= 1;
      ++index;
    }
  // Only formats with a name may be asked for: the CO-RE bit (index 5)
  // has none.
  zaf_assert (static_cast<unsigned int> (index) < debug_type_count);
  return index;
}

// Shared by all calls of debug_format_names, so each call overwrites the previous result. All the
// named formats joined by blanks must fit in 24 characters and the terminator; a new format name
// may need a larger array.
char debug_format_names_buffer[25];

const char *
debug_format_names (uint32_t bits)
{
  char *buffer = debug_format_names_buffer;
  memset (buffer, 0, sizeof debug_format_names_buffer);
  if (bits == 0)
    {
      strcpy (buffer, debug_type_names[0]);
      return buffer;
    }
  // Gathers every bit that has a name, so that a set with an unnamed bit stops the run instead of
  // being listed incompletely.
  uint32_t named = 0;
  for (unsigned int i = 1; i < debug_type_count; ++i)
    named |= debug_type_masks[i];
  zaf_assert ((bits & ~named) == 0);
  // Starts at 1 because entry 0 is the name for the empty set. Names come out in table order.
  for (unsigned int i = 1; i < debug_type_count; ++i)
    if (bits & debug_type_masks[i])
      {
        if (buffer[0])
          strcat (buffer, " ");
        strcat (buffer, debug_type_names[i]);
      }
  return buffer;
}

unsigned int
debug_format_count (uint32_t bits)
{
  unsigned int n = 0;
  // Each round clears the lowest set bit, so the loop runs once per format: binary 1010 becomes
  // 1000, then 0, giving 2.
  for (; bits; bits &= bits - 1)
    ++n;
  return n;
}

// This and the next three queries read the global options; record_has_dwarf looks at the record it
// is given.
bool
write_symbols_has_btf ()
{
  return (global_options.write_symbols & BTF_DEBUG) != 0;
}

bool
write_symbols_has_btf_core ()
{
  return (global_options.write_symbols & BTF_WITH_CORE_DEBUG) != 0;
}

bool
write_symbols_has_ctf ()
{
  return (global_options.write_symbols & CTF_DEBUG) != 0;
}

bool
write_symbols_dwarf_based ()
{
  // CTF and BTF are generated from the DWARF information.
  return (global_options.write_symbols & (CTF_DEBUG | BTF_DEBUG)) != 0;
}

bool
record_has_dwarf (const zaf_options *opts)
{
  return (opts->write_symbols & DWARF2_DEBUG) != 0;
}

// Works in two steps: first FORMAT is merged into the selected set, then ARG sets the level.
// OPTS_SET notes which formats were asked for by name, which decides whether a later change is a
// conflict. ARG may be empty but not null.
void
set_debug_level (uint32_t format, const char *arg, zaf_options *opts,
                 zaf_options *opts_set, location_t loc)
{
  uint32_t ws = static_cast<uint32_t> (opts->write_symbols);
  uint32_t set = static_cast<uint32_t> (opts_set->write_symbols);
  if (format == NO_DEBUG)
    {
      // A plain "-g" picks DWARF, and adds it beside CTF or BTF.
      if (ws == NO_DEBUG)
        ws = DWARF2_DEBUG;
      else if (ws & (CTF_DEBUG | BTF_DEBUG))
        {
          ws |= DWARF2_DEBUG;
          set |= DWARF2_DEBUG;
        }
    }
  else if ((format == DWARF2_DEBUG || format == CTF_DEBUG)
           && (ws == DWARF2_DEBUG || ws == CTF_DEBUG
               || ws == (DWARF2_DEBUG | CTF_DEBUG)))
    {
      // DWARF can be joined by CTF here, or by BTF in the next branch, in either order. CTF and
      // BTF do not combine with each other and fall through to the last branch.
      ws |= format;
      set |= format;
    }
  else if ((format == DWARF2_DEBUG || format == BTF_DEBUG)
           && (ws == DWARF2_DEBUG || ws == BTF_DEBUG
               || ws == (DWARF2_DEBUG | BTF_DEBUG)))
    {
      ws |= format;
      set |= format;
    }
  else
    {
      // Only a format chosen by name can conflict. The DWARF that a plain "-g" picks from nothing
      // is not noted in SET, so another format replaces it silently. After an error the newer
      // format still wins.
      if (set != 0 && ws != 0 && format != ws)
        error_at (loc, "debug format %qs conflicts with prior selection",
                  debug_type_names[debug_set_to_format (format)]);
      ws = format;
      set = format;
    }
  opts->write_symbols = static_cast<int> (ws);
  opts_set->write_symbols = static_cast<int> (set);

  if (format == BTF_DEBUG)
    {
      // BTF has no levels, so any text after it is an error, and both level fields stay as they
      // were.
      if (*arg)
        error_at (loc, "unrecognized btf debug output level %qs", arg);
      return;
    }
  if (*arg == '\0')
    {
      // Without a number the level is 2. For CTF it is assigned outright, but the general level is
      // only raised: "-g1 -g" ends at 2, while "-g3 -g" stays at 3.
      if (format == CTF_DEBUG)
        opts->ctf_debug_info_level = 2;
      else if (opts->debug_info_level < 2)
        opts->debug_info_level = 2;
      return;
    }
  int err;
  // Levels 0 to 3 are accepted. A rejected level leaves the old one in place, though the format
  // has already been stored above.
  int64_t level = integral_argument (arg, &err, false);
  if (level == -1)
    error_at (loc, "unrecognized debug output level %qs", arg);
  else if (level > 3)
    error_at (loc, "debug output level %qs is too high", arg);
  else if (format == CTF_DEBUG)
    opts->ctf_debug_info_level = static_cast<int> (level);
  else
    opts->debug_info_level = static_cast<int> (level);
}

namespace {

// Consumes PREFIX from *TEXT when it starts there.
bool
skip_prefix (const char **text, const char *prefix)
{
  size_t n = strlen (prefix);
  if (strncmp (*text, prefix, n) != 0)
    return false;
  *text += n;
  return true;
}

} // namespace

// RULES is a comma-separated list, each rule an optional usage, an optional kind and a file word,
// in that order. "dir:ord:sys,ind:none" sets debug_struct_ordinary[1] to 2, then both arrays at
// index 2 to 0. Later rules overwrite earlier ones.
void
set_struct_debug_rules (zaf_options *opts, location_t loc, const char *rules)
{
  const int all_usages = -1;
  for (;;)
    {
      int usage = all_usages;
      if (skip_prefix (&rules, "dfn:"))
        usage = 0;
      else if (skip_prefix (&rules, "dir:"))
        usage = 1;
      else if (skip_prefix (&rules, "ind:"))
        usage = 2;

      // Without a prefix the rule applies to both kinds; each prefix switches off the other one.
      bool ordinary = true, generic = true;
      if (skip_prefix (&rules, "ord:"))
        generic = false;
      else if (skip_prefix (&rules, "gen:"))
        ordinary = false;

      // The numbers rank the choices from narrowest to widest, none 0, base 1, sys 2 and any 3,
      // and the comparison at the end relies on that order.
      int files;
      if (skip_prefix (&rules, "none"))
        files = 0;
      else if (skip_prefix (&rules, "any"))
        files = 3;
      else if (skip_prefix (&rules, "sys"))
        files = 2;
      else if (skip_prefix (&rules, "base"))
        files = 1;
      else
        {
          error_at (loc,
                    "argument %qs to %<-femit-struct-debug-detailed%> "
                    "not recognized",
                    rules);
          files = 3;
        }

      for (int u = 0; u < 3; ++u)
        if (usage == all_usages || usage == u)
          {
            if (ordinary)
              opts->debug_struct_ordinary[u] = files;
            if (generic)
              opts->debug_struct_generic[u] = files;
          }

      // A comma promises another rule, so "any," goes round again and reports the empty rule.
      // Other leftovers, such as the "x" of "anyx", end the parsing.
      if (*rules == ',')
        {
          ++rules;
          continue;
        }
      if (*rules)
        error_at (loc,
                  "argument %qs to %<-femit-struct-debug-detailed%> unknown",
                  rules);
      break;
    }

  // Checked once after the whole list, so "dir:" and "ind:" rules may come in either order.
  // "dir:base,ind:sys" compares 1 with 2 and is reported; the stored values are kept.
  if (opts->debug_struct_ordinary[1] < opts->debug_struct_ordinary[2]
      || opts->debug_struct_generic[1] < opts->debug_struct_generic[2])
    error_at (loc,
              "%<-femit-struct-debug-detailed=dir:...%> must allow at least "
              "as much as %<-femit-struct-debug-detailed=ind:...%>");
}
