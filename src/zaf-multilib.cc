// Multilib selection.  The AVR libraries come in variants for each core
// architecture and a few code-generation choices; the select lines say
// which multilib options each variant directory requires and forbids, and
// the first line whose conditions the command line meets names the
// directory that start files and libraries are looked up in.

#include "zaf-multilib.h"

#include "common/common-target.h"
#include "diagnostic-core.h"
#include "input.h"
#include "search-path.h"
#include "utility/libvarda.h"
#include "zaf.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

// Picks the variant directories by parsing the multilib texts in place: options are held as
// pointer and length into the caller's strings, which therefore have to outlive the default
// switches and the matcher's list. set_multilib_dir stores the texts and the default switches
// first, because used_arg builds its list from them and from the switch table on its first call
// and keeps it until reset. It then tests the exclusion lines, walks the select and reuse lines,
// copies the winning directories and publishes them. The listing shares the line reader and the
// defaults but compares conditions as written, without consulting the switch table.
multilib_texts multilib_selection_texts;
multilib_switch *multilib_default_switches;
int n_multilib_default_switches;
// The class has no constructor; static storage zeroes the object, which gives the unbuilt state
// the first call relies on.
used_arg_t used_arg;

// The chosen directories, owned here; search-path.h publishes them.
static char *chosen_directory;
static char *chosen_os_directory;
static char *chosen_multiarch_directory;

// ---- Texts of the built-in tables -------------------------------------------

void
build_multilib_texts (multilib_texts *texts)
{
  texts->select = multilib_select_text;
  texts->matches = multilib_matches_text;
  texts->exclusions = multilib_exclusions_text;
  texts->reuse = multilib_reuse_text;
  texts->defaults = multilib_defaults_text;
}

// ---- Reading the texts -------------------------------------------------------

static bool
same_text (const char *a, size_t a_length, const char *b, size_t b_length)
{
  // The length test comes first, so memcmp stays inside both texts and a prefix does not count as
  // equal: "ab" differs from "abc".
  return a_length == b_length && memcmp (a, b, a_length) == 0;
}

// One line of conditions: [START, END), END at its ';'.
struct condition_line
{
  const char *directory;
  size_t directory_length;
  const char *start;
  const char *end;
};

// Reads the line at *P, the newlines before it skipped; with DIRECTORY the
// line begins with a directory and a blank.  False at the end of the text;
// *MALFORMED is set when the line has no blank or no ';'.
static bool
read_condition_line (const char **p, bool directory, condition_line *line,
                     bool *malformed)
{
  // *P moves on only when a whole line was read. Since false means either the end or a malformed
  // line, callers test *MALFORMED after their loop; it is set here but never cleared.
  const char *q = *p;
  while (*q == '\n')
    ++q;
  if (*q == '\0')
    return false;
  line->directory = q;
  line->directory_length = 0;
  if (directory)
    {
      // A newline before the first blank leaves *q different from ' ', so a directory without any
      // condition part is malformed rather than joined to the next line.
      q += strcspn (q, " \n");
      if (*q != ' ')
        {
          *malformed = true;
          return false;
        }
      line->directory_length = static_cast<size_t> (q - line->directory);
      ++q;
    }
  line->start = q;
  // The ';' ends the line, not the newline. With "d a !b;" the directory is "d" and the range from
  // start to end holds "a !b".
  q = strchr (q, ';');
  if (!q)
    {
      *malformed = true;
      return false;
    }
  line->end = q;
  *p = q + 1;
  return true;
}

// The next condition of LINE at or after *P, or false when none is left.
static bool
next_condition (const condition_line &line, const char **p, const char **text,
                size_t *length)
{
  const char *q = *p;
  while (q < line.end && (*q == ' ' || *q == '\t'))
    ++q;
  if (q >= line.end)
    return false;
  *text = q;
  // The text found is not NUL-terminated and has at least one character, so callers may look at
  // its first character for a '!'.
  while (q < line.end && *q != ' ' && *q != '\t')
    ++q;
  *length = static_cast<size_t> (q - *text);
  *p = q;
  return true;
}

// Fills the default switches from the defaults text.
static void
read_default_switches (const char *defaults)
{
  // Only the array is owned. Its entries point into the defaults text, so freeing the array is
  // enough to forget the previous words.
  free (multilib_default_switches);
  multilib_default_switches = nullptr;
  n_multilib_default_switches = 0;
  if (!defaults)
    return;
  size_t words = 0;
  // The first pass counts word starts, so the array is allocated once at its exact size; "a  b"
  // gives 2. Both passes have to use the same separators, blank and tab, or the second would write
  // past the end.
  for (const char *p = defaults; *p; ++p)
    if (*p != ' ' && *p != '\t' && (p == defaults || p[-1] == ' ' || p[-1] == '\t'))
      ++words;
  if (words == 0)
    return;
  multilib_default_switches
    = static_cast<multilib_switch *> (xmalloc (words * sizeof (multilib_switch)));
  for (const char *p = defaults; *p;)
    {
      while (*p == ' ' || *p == '\t')
        ++p;
      if (!*p)
        break;
      const char *start = p;
      while (*p && *p != ' ' && *p != '\t')
        ++p;
      multilib_default_switches[n_multilib_default_switches++]
        = { start, static_cast<size_t> (p - start) };
    }
}

// The text is compared as it stands. A caller asking about the option of a negated condition has
// to step over the '!' first, since "!a" does not equal the default "a".
static bool
default_arg (const char *text, size_t length)
{
  for (int i = 0; i < n_multilib_default_switches; ++i)
    if (same_text (text, length, multilib_default_switches[i].text,
                   multilib_default_switches[i].length))
      return true;
  return false;
}

// ---- The matcher -------------------------------------------------------------

int
used_arg_t::operator() (const char *text, size_t length)
{
  // The list is built lazily because it needs the switch table and the default switches to be
  // filled in already. Changes made to either afterwards are not seen until reset.
  if (!built)
    {
      const char *matches = multilib_selection_texts.matches;
      if (!matches)
        matches = "";
      // Every entry is "TEXT REPLACEMENT;", the last ';' optional.  As
      // between select lines, newlines between entries are skipped: a spec
      // file adds its entries on a line of their own ("+" and a newline).
      struct match_entry
      {
        multilib_switch text, replacement;
      };
      // An upper bound on the entries: one more than the separators, so that a last entry without
      // ';' has room. "a b;c d" has one ';' and gives 2; blank lines only make the bound larger.
      size_t entries = 1;
      for (const char *p = matches; *p; ++p)
        if (*p == ';' || *p == '\n')
          ++entries;
      match_entry *table
        = static_cast<match_entry *> (xmalloc (entries * sizeof (match_entry)));
      size_t count = 0;
      for (const char *p = matches; *p;)
        {
          if (*p == '\n')
            {
              ++p;
              continue;
            }
          const char *start = p;
          // TEXT runs to the first blank; reaching the end of the text before one is fatal. The
          // replacement below may not contain a blank, so "a b c;" is fatal too.
          while (*p != ' ')
            if (*p == '\0')
              fatal_error (UNKNOWN_LOCATION, "multilib spec %qs is invalid",
                           matches);
            else
              ++p;
          const char *replacement = ++p;
          while (*p != ';' && *p != '\0' && *p != '\n')
            if (*p == ' ')
              fatal_error (UNKNOWN_LOCATION, "multilib spec %qs is invalid",
                           matches);
            else
              ++p;
          table[count++] = { { start, static_cast<size_t> (replacement - 1 - start) },
                             { replacement, static_cast<size_t> (p - replacement) } };
          if (*p == ';')
            ++p;
        }

      // Each live switch adds at most one entry and each default at most one, so this many slots
      // suffice. The extra one keeps the size above zero when there are neither switches nor
      // defaults.
      size_t room = static_cast<size_t> (switch_count)
                    + static_cast<size_t> (n_multilib_default_switches) + 1;
      mswitches = static_cast<multilib_switch *> (
        xmalloc (room * sizeof (multilib_switch)));
      n_mswitches = 0;
      for (int i = 0; i < switch_count; ++i)
        {
          const switch_record &sw = switch_table[i];
          if (!sw.text || (sw.condition & SWITCH_IGNORE))
            continue;
          size_t sw_length = strlen (sw.text);
          // The first entry that matches a switch wins, and a switch without an entry adds
          // nothing. Stopping after one match is also what keeps the list within its allocated
          // room.
          for (size_t m = 0; m < count; ++m)
            if (same_text (sw.text, sw_length, table[m].text.text,
                           table[m].text.length))
              {
                mswitches[n_mswitches++] = table[m].replacement;
                break;
              }
        }
      // The list holds copies of the replacement records, which point into the matches text and
      // not into this table.
      free (table);
      // Must be set before the defaults are looked at: the loop below asks this same operator
      // about alternatives, and would start building again without end. Those questions are
      // answered from the list as filled so far.
      built = true;

      // A default counts unless another alternative of its group does.
      const char *options = multilib_selection_texts.options;
      // With options "a/b c" and the default "a", a given "b" keeps "a" out, while with neither
      // given "a" is added. A default that appears in no group is not added, and without an
      // options text none is.
      for (int d = 0; options && d < n_multilib_default_switches; ++d)
        {
          const multilib_switch &def = multilib_default_switches[d];
          for (const char *group = options; *group;)
            {
              while (*group == ' ')
                ++group;
              const char *group_end = group;
              while (*group_end && *group_end != ' ')
                ++group_end;
              bool in_group = false, alternative_given = false;
              for (const char *alt = group; alt < group_end;)
                {
                  const char *alt_end = alt;
                  while (alt_end < group_end && *alt_end != '/')
                    ++alt_end;
                  size_t alt_length = static_cast<size_t> (alt_end - alt);
                  if (same_text (alt, alt_length, def.text, def.length))
                    in_group = true;
                  alt = alt_end < group_end ? alt_end + 1 : alt_end;
                }
              if (in_group)
                {
                  // The default itself is among the alternatives tried, so one that the command
                  // line already gave is not entered twice. An earlier default of the same group
                  // counts here as well, so the first of two wins.
                  for (const char *alt = group; alt < group_end && !alternative_given;)
                    {
                      const char *alt_end = alt;
                      while (alt_end < group_end && *alt_end != '/')
                        ++alt_end;
                      alternative_given
                        = (*this) (alt, static_cast<size_t> (alt_end - alt)) != 0;
                      alt = alt_end < group_end ? alt_end + 1 : alt_end;
                    }
                  if (!alternative_given)
                    mswitches[n_mswitches++] = def;
                  // Only the first group naming the default is considered, which limits each
                  // default to one entry.
                  break;
                }
              group = group_end;
            }
        }
    }

  for (int i = 0; i < n_mswitches; ++i)
    if (same_text (text, length, mswitches[i].text, mswitches[i].length))
      return 1;
  return 0;
}

// To be called when the switch table or the texts change, because the operator does not notice
// such changes by itself. It is harmless on a list that was never built, since free accepts null.
void
used_arg_t::reset ()
{
  free (mswitches);
  mswitches = nullptr;
  n_mswitches = 0;
  built = false;
}

// ---- Directory selection -----------------------------------------------------

static void
set_chosen (char **slot, const char *text, size_t length)
{
  // The old text goes before the new one is copied, so TEXT must not point into *SLOT. The copy is
  // needed because directories are slices of a longer text, which may be the temporary one freed
  // in set_multilib_dir.
  free (*slot);
  *slot = text ? xstrndup (text, length) : nullptr;
}

void
reset_multilib_choice ()
{
  read_default_switches (nullptr);
  set_chosen (&chosen_directory, nullptr, 0);
  set_chosen (&chosen_os_directory, nullptr, 0);
  set_chosen (&chosen_multiarch_directory, nullptr, 0);
  // The published pointers may refer to the strings just freed, so they are cleared together with
  // them.
  multilib_directory = multilib_os_directory = multiarch_directory = nullptr;
  multilib_selection_texts = multilib_texts ();
}

// Two results are tracked over the lines: the directory comes from the first line that matches
// with defaults excused, the os and multiarch directories from the first line with a ':' whose
// conditions hold without that excuse. The two may be different lines.
void
set_multilib_dir (const multilib_texts &texts)
{
  // This empties multilib_selection_texts before TEXTS is copied into it, so TEXTS has to be a
  // separate object.
  reset_multilib_choice ();
  multilib_selection_texts = texts;
  read_default_switches (texts.defaults);

  // An exclusion line whose conditions all hold rules out every variant.
  const char *exclusions = texts.exclusions ? texts.exclusions : "";
  condition_line line;
  bool malformed = false;
  for (const char *p = exclusions;
       read_condition_line (&p, false, &line, &malformed);)
    {
      // Starts true, so a line holding only ';' excludes everything. A '!' condition holds when
      // its option does not count as given.
      bool all = true;
      const char *c = line.start, *text;
      size_t length;
      while (all && next_condition (line, &c, &text, &length))
        {
          bool negated = *text == '!';
          bool given = used_arg (text + negated, length - negated) != 0;
          all = negated ? !given : given;
        }
      // Everything was reset above, so leaving here keeps all three directories null, which the
      // print functions show as ".".
      if (all)
        return;
    }
  if (malformed)
    fatal_error (UNKNOWN_LOCATION, "multilib exclusions %qs is invalid",
                 exclusions);

  const char *select = texts.select ? texts.select : "";
  const char *reuse = texts.reuse ? texts.reuse : "";
  // The reuse lines come after the select lines, so they decide only what no select line settled.
  // The joined copy is made only when there is something to join.
  char *lines = *reuse ? concat (select, reuse, nullptr) : nullptr;
  bool matched = false;
  for (const char *p = lines ? lines : select;
       read_condition_line (&p, true, &line, &malformed);)
    {
      const char *dir = line.directory;
      const char *colon
        = static_cast<const char *> (memchr (dir, ':', line.directory_length));
      // Once a directory is chosen only a line with an os directory can
      // change anything, and a line's conditions are read only as far as
      // they can change its outcome.
      bool want_match = !matched, want_default_free = colon != nullptr;
      // A line without a ':' has nothing left to offer once a directory is chosen.
      if (!want_match && !want_default_free)
        continue;
      bool match = true, default_free = true;
      const char *c = line.start, *text;
      size_t length;
      while (next_condition (line, &c, &text, &length))
        {
          bool negated = *text == '!';
          bool given = used_arg (text + negated, length - negated) != 0;
          bool holds = negated ? !given : given;
          if (!holds)
            {
              // The two flags part here. With the default "a" in force, the condition "!a" fails,
              // which clears default_free, but the line can still match because the failing option
              // is a default.
              default_free = false;
              // A condition on a default switch holds for the match.
              if (!default_arg (text + negated, length - negated))
                match = false;
            }
          // Stops once neither result is still open. Either flag may be stale after that, which is
          // why the tests below also look at matched and colon.
          if ((!want_match || !match) && (!want_default_free || !default_free))
            break;
        }
      if (match && !matched)
        {
          matched = true;
          size_t dir_length
            = colon ? static_cast<size_t> (colon - dir) : line.directory_length;
          // "." settles the search but leaves the chosen directory null, the form the base
          // directory has everywhere else.
          if (!same_text (dir, dir_length, ".", 1))
            set_chosen (&chosen_directory, dir, dir_length);
        }
      // The directory field has up to three parts: "avr5:../lib:m" gives the directory "avr5", the
      // os directory "../lib" and the multiarch directory "m". In "avr5::m" the os part is empty
      // and becomes ".".
      if (default_free && colon)
        {
          const char *os = colon + 1;
          const char *dir_end = dir + line.directory_length;
          const char *second
            = static_cast<const char *> (memchr (os, ':', static_cast<size_t> (dir_end - os)));
          const char *os_end = second ? second : dir_end;
          if (os_end == os)
            set_chosen (&chosen_os_directory, ".", 1);
          else
            set_chosen (&chosen_os_directory, os, static_cast<size_t> (os_end - os));
          if (second)
            set_chosen (&chosen_multiarch_directory, second + 1,
                        static_cast<size_t> (dir_end - second - 1));
          // Nothing is lost by ending here: if every condition held, the line also matched, so a
          // directory has been settled by this line or an earlier one.
          break;
        }
    }
  // Directory texts were copied by set_chosen, so no result points into the joined text any more.
  free (lines);
  if (malformed)
    fatal_error (UNKNOWN_LOCATION, "multilib select %qs %qs is invalid", select,
                 reuse);

  // The target hook has the last word on the directory; what it returns is published, not
  // chosen_directory directly.
  multilib_directory = targetm_common.compute_multilib (
    switch_table, switch_count, chosen_directory, texts.defaults, texts.select,
    texts.matches, texts.exclusions, texts.reuse);
  multilib_os_directory = chosen_os_directory;
  multiarch_directory = chosen_multiarch_directory;

  // Brings the pair into one form: an os directory of "." beside no directory becomes null, and a
  // directory without an os directory serves as both. In the second case the two pointers are the
  // same string.
  if (!multilib_directory && multilib_os_directory
      && strcmp (multilib_os_directory, ".") == 0)
    multilib_os_directory = nullptr;
  else if (multilib_directory && !multilib_os_directory)
    multilib_os_directory = multilib_directory;
}

// ---- Listings ----------------------------------------------------------------

// Whether some exclusion line names only options that LINE mentions (as
// written) or that are defaults.
static bool
excluded_line (const condition_line &line, const char *exclusions)
{
  condition_line exclusion;
  bool malformed = false;
  for (const char *p = exclusions;
       read_condition_line (&p, false, &exclusion, &malformed);)
    {
      // As in the selection, an exclusion line without conditions covers every line.
      bool all = true;
      const char *e = exclusion.start, *text;
      size_t length;
      while (all && next_condition (exclusion, &e, &text, &length))
        {
          // The exclusion's condition keeps its '!' in both comparisons, so "!a" is met only by a
          // line that itself says "!a".
          bool present = default_arg (text, length);
          const char *c = line.start, *cond;
          size_t cond_length;
          while (!present && next_condition (line, &c, &cond, &cond_length))
            present = same_text (text, length, cond, cond_length);
          all = present;
        }
      if (all)
        return true;
    }
  if (malformed)
    fatal_error (UNKNOWN_LOCATION, "multilib exclusion %qs is invalid",
                 exclusions);
  return false;
}

// Prints lines of the form "dir;@opt1@opt2". It refills the global default switches from TEXTS,
// because excluded_line and the default test below read them from there.
void
print_multilib_info (FILE *stream, const multilib_texts &texts)
{
  read_default_switches (texts.defaults);
  const char *select = texts.select ? texts.select : "";
  const char *exclusions = texts.exclusions ? texts.exclusions : "";
  const char *last_directory = nullptr;
  size_t last_length = 0;
  condition_line line;
  bool malformed = false;
  for (const char *p = select; read_condition_line (&p, true, &line, &malformed);)
    {
      const char *dir = line.directory;
      size_t dir_length = line.directory_length;
      // Drops lines that give the base directory an os directory only: ".:os" is skipped, while
      // ".::m", with an empty os part and a multiarch part, stays.
      if (dir_length >= 2 && dir[0] == '.' && dir[1] == ':'
          && (dir_length == 2 || dir[2] != ':'))
        continue;
      if (excluded_line (line, exclusions))
        continue;
      // Only neighbours are compared, over the whole field with its os part. The remembered line
      // is the last one that passed the filters above, even if it was not printed.
      bool repeated = last_directory
                      && same_text (dir, dir_length, last_directory, last_length);
      last_directory = dir;
      last_length = dir_length;
      if (repeated)
        continue;

      // A line that only requires defaults selects what the line without
      // them selects.
      bool requires_any = false, only_defaults = true, negates_default = false;
      const char *c = line.start, *text;
      size_t length;
      while (next_condition (line, &c, &text, &length))
        if (*text == '!')
          negates_default |= default_arg (text + 1, length - 1);
        else
          {
            requires_any = true;
            only_defaults &= default_arg (text, length);
          }
      // With the default "a", "d a !b;" is left out and "d a b;" is listed as "d;@a@b". A line
      // without positive conditions, or one that negates a default, is kept.
      if (requires_any && only_defaults && !negates_default)
        continue;

      const char *colon = static_cast<const char *> (memchr (dir, ':', dir_length));
      // Only the part before the first ':' is shown; the precision is needed because the text runs
      // on after it.
      fprintf (stream, "%.*s;",
               static_cast<int> (colon ? colon - dir : static_cast<ptrdiff_t> (dir_length)),
               dir);
      c = line.start;
      // Negated conditions are left out, as the listing names the options to give and not those to
      // avoid.
      while (next_condition (line, &c, &text, &length))
        if (*text != '!')
          fprintf (stream, "@%.*s", static_cast<int> (length), text);
      for (const char *x = texts.extra ? texts.extra : ""; *x;)
        {
          while (*x == ' ' || *x == '\t')
            ++x;
          const char *start = x;
          while (*x && *x != ' ' && *x != '\t')
            ++x;
          if (x > start)
            fprintf (stream, "@%.*s", static_cast<int> (x - start), start);
        }
      fputc ('\n', stream);
    }
  if (malformed)
    fatal_error (UNKNOWN_LOCATION, "multilib select %qs is invalid", select);
}

void
print_multi_directory (FILE *stream)
{
  fprintf (stream, "%s\n", multilib_directory ? multilib_directory : ".");
}

void
print_multi_os_directory (FILE *stream)
{
  fprintf (stream, "%s\n", multilib_os_directory ? multilib_os_directory : ".");
}
