// Conditional spec sections: the grammar of "%{...}" with its switch,
// suffix, compiler and function tests, the liveness of switches and their
// emission, and the validation of the switches a spec text names.

#include "zaf-spec-sections.h"

#include "diagnostic-core.h"
#include "input.h"
#include "spec-switch-names.h"
#include "utility/libvarda.h"
#include "zaf-compile.h"
#include "zaf-spec.h"
#include "zaf-specs-table.h"
#include "zaf-specs.h"
#include "zaf.h"

#include <cstdlib>
#include <cstring>

// Decides which command-line switches count, expands the conditional sections that test them, and
// marks the switches that spec texts name. expand_braces parses a section term by term; switch
// terms are tested through switch_is_live, and a chosen body goes back into the interpreter
// through do_spec_1, which may reach another section and so recurse. Emission runs through
// emit_switch, which also feeds do_spec_1. Liveness verdicts, ignore bits and validation marks
// live in the shared switch_table, so the result of one test stays in force for later sections.
// The validation half walks texts without expanding them, and takes a lookup in prebuilt name
// tables when the built-in texts are unchanged.
bool
switch_is_live (int i, int prefix_length)
{
  switch_record *sw = &switch_table[i];
  // A verdict is computed once and then read back from condition. The ignore bits make it nonzero
  // too: a switch ignored before it was judged has no SWITCH_LIVE bit and is dead, while one
  // judged live earlier still answers true after SWITCH_IGNORE, and emit_switch is what drops it.
  if (sw->condition != 0)
    return (sw->condition & SWITCH_LIVE) != 0
           && (sw->condition & (SWITCH_FALSE | SWITCH_IGNORE_PERMANENTLY)) == 0;
  // A prefix of one letter or none takes in both -fNAME and -fno-NAME, so contradictions do not
  // matter to it. The answer is not stored, which leaves the real verdict to a later, more exact
  // test.
  if (prefix_length >= 0 && prefix_length <= 1)
    return true;

  const char *name = sw->text;
  switch (name[0])
    {
    case 'O':
      // The last -O switch wins: for "-O2 -O3" the first is marked false as soon as it is tested.
      // It counts as validated whether known or not.
      for (int j = i + 1; j < switch_count; ++j)
        if (switch_table[j].text[0] == 'O')
          {
            sw->validated = 1;
            sw->condition = SWITCH_FALSE;
            return false;
          }
      break;

    case 'W':
    case 'f':
    case 'm':
    case 'g':
      for (int j = i + 1; j < switch_count; ++j)
        {
          const char *later = switch_table[j].text;
          if (later[0] != name[0])
            continue;
          // For "fno-inline" followed by "finline", name + 4 and later + 1 are both "inline". For
          // the reverse order, later + 4 is compared with name + 1. A repeated "finline"
          // contradicts nothing, so both copies stay live.
          bool contradicts
            = strncmp (name + 1, "no-", 3) == 0
                ? strcmp (later + 1, name + 4) == 0
                : strncmp (later + 1, "no-", 3) == 0
                    && strcmp (later + 4, name + 1) == 0;
          if (contradicts)
            {
              // An unknown switch keeps its unvalidated state even when a later one cancels it.
              if (sw->known)
                sw->validated = 1;
              sw->condition = SWITCH_FALSE;
              return false;
            }
        }
      break;

    default:
      break;
    }
  // The bit is added, so that the next test of this switch returns at the top without searching
  // the table again.
  sw->condition |= SWITCH_LIVE;
  return true;
}

void
emit_switch (int i, bool omit_first_word)
{
  switch_record *sw = &switch_table[i];
  // Switches removed by "%<" or "%>" produce nothing and are not validated here.
  if (sw->condition & SWITCH_IGNORE)
    return;
  if (!omit_first_word)
    {
      do_spec_1 ("-", 0, nullptr);
      do_spec_1 (sw->text, 1, nullptr);
    }
  if (sw->arguments)
    for (const char **a = sw->arguments; *a; ++a)
      {
        const char *arg = *a;
        do_spec_1 (" ", 0, nullptr);
        if (!spec_state.argument.suffix_substitution)
          {
            do_spec_1 (arg, 1, nullptr);
            continue;
          }
        // The last dot after the last '/' starts the suffix replaced.
        size_t length = strlen (arg);
        // With the substitution ".o", "dir/foo.c" keeps 7 characters and becomes "dir/foo.o".
        // "dir.d/foo" has no dot after its last slash, so the whole of it is kept and gives
        // "dir.d/foo.o".
        size_t kept = length;
        for (size_t k = length; k-- > 0 && arg[k] != '/';)
          if (arg[k] == '.')
            {
              kept = k;
              break;
            }
        char *stem = xstrndup (arg, kept);
        do_spec_1 (stem, 1, nullptr);
        free (stem);
        do_spec_1 (spec_state.argument.suffix_substitution, 1, nullptr);
      }
  // The blank finishes the last word and clears the argument marks, so text after the section
  // cannot join the switch.
  do_spec_1 (" ", 0, nullptr);
  sw->validated = 1;
}

// Whether TEXT is the term ATOM of LENGTH.
static bool
same_term (const char *text, const char *atom, size_t length)
{
  // Indexing text at length is in range because the comparison before it succeeded, which means
  // text has at least that many characters.
  return strncmp (text, atom, length) == 0 && text[length] == '\0';
}

// Some live switch matches the atom of LENGTH (a prefix when STARRED).
static bool
switch_matches (const char *atom, size_t length, bool starred)
{
  // switch_is_live takes the prefix length to tell "f*", which accepts contradicting forms, from
  // longer prefixes; -1 asks for the exact-match rules.
  int prefix_length = starred ? (int) length : -1;
  for (int i = 0; i < switch_count; ++i)
    {
      const switch_record *sw = &switch_table[i];
      if ((length == 0 || sw->text[0] == atom[0])
          && strncmp (sw->text, atom, length) == 0
          && (starred || sw->text[length] == '\0')
          && switch_is_live (i, prefix_length))
        return true;
      // -D and -U with the macro name as a separate word.
      if (sw->arguments && (sw->text[0] == 'D' || sw->text[0] == 'U')
          && sw->text[0] == atom[0] && length > 0
          && strncmp (sw->arguments[0], atom + 1, length - 1) == 0)
        {
          // For the atom "DFOO" and the words "-D FOO", the argument is compared with "FOO", and
          // index 3 must be its end. A starred atom "DFOO*" also takes "-D FOOBAR"; passing 1 as
          // the prefix length skips the contradiction search.
          if (starred ? switch_is_live (i, 1)
                      : sw->text[1] == '\0'
                          && sw->arguments[0][length - 1] == '\0'
                          && switch_is_live (i, -1))
            return true;
        }
    }
  return false;
}

// The body after ':' at P, expanded when MATCHED; the position of the ';'
// or '}' that ends it, or null when its expansion failed.
static const char *
process_section_body (const char *p, const char *atom, size_t atom_length,
                      bool starred, bool matched)
{
  // Finds the end of the body by counting braces, whether or not it is wanted, so malformed text
  // is reported even for a condition that fails. The "%*" rule is checked in both cases as well. A
  // body is expanded from a copy, since the interpreter reads up to a terminating null.
  const char *body = p;
  // The opening brace of the section was consumed by the caller, hence the start at 1. A ';' or
  // "%*" deeper than that belongs to an inner section and is passed over.
  unsigned nesting = 1;
  bool substitution = false;
  // Skipping a body that did not match is most of the work of a long spec.
  for (;; ++p)
    {
      p += strcspn (p, "{};%");
      if (*p == '{')
        ++nesting;
      else if (*p == '}')
        {
          if (--nesting == 0)
            break;
        }
      else if (*p == ';' && nesting == 1)
        break;
      else if (*p == '%' && p[1] == '*' && nesting == 1)
        substitution = true;
      else if (*p == '\0')
        fatal_error (UNKNOWN_LOCATION, "braced spec body %qs is invalid", body);
    }
  const char *end = p;
  // A trailing blank would finish the argument and clear its marks; without it, text after the
  // closing brace can join the last word of the body.
  while (end > body && (end[-1] == ' ' || end[-1] == '\t'))
    --end;
  // "%*" needs the variable part of a matched switch, so all the terms joined by '|' must be
  // starred.
  if (substitution && !starred)
    fatal_error (UNKNOWN_LOCATION, "braced spec body %qs is invalid", body);
  if (!matched)
    return p;

  char *text = xstrndup (body, (size_t) (end - body));
  if (!substitution)
    {
      if (do_spec_1 (text, 0, nullptr) < 0)
        p = nullptr;
    }
  else
    for (int i = 0; i < switch_count; ++i)
      if (strncmp (switch_table[i].text, atom, atom_length) == 0
          && switch_is_live (i, (int) atom_length))
        {
          // Runs the body once for each live switch with the prefix, handing over the rest of its
          // text for "%*". With the atom "std=" and the switch "-std=c99", the body "-x%*" yields
          // "-xc99". The atom cannot be null here: a match without a switch text clears the
          // starred flag.
          if (do_spec_1 (text, 0, switch_table[i].text + atom_length) < 0)
            {
              p = nullptr;
              break;
            }
          // Adds the switch's separate arguments after the expanded body. A suffix set by "%."
          // inside the body applies to them, and is dropped before the next switch takes its turn.
          emit_switch (i, true);
          free (spec_state.argument.suffix_substitution);
          spec_state.argument.suffix_substitution = nullptr;
        }
  free (text);
  return p;
}

// Each round of the loop reads one term and the separator after it. '&' and '}' collect a set of
// switches emitted as they stand, '|' and ':' build a condition, and the two kinds cannot be
// mixed. After ':' the position jumps to the ';' or '}' that ends the body. Syntax errors are
// fatal, so null means that an expansion failed.
const char *
expand_braces (const char *p)
{
  const char *section = p;
  bool must_be_last = false;
  bool ordered_set = false;
  bool disjunction = false;
  bool disjunction_matched = false;
  bool disjunction_starred = true;
  bool n_way_choice = false;
  bool n_way_matched = false;
  // A term's text points into the spec; only a term with escapes is
  // copied (into *_copy), most sections being read and never taken.
  const char *matched_atom = nullptr;
  char *matched_copy = nullptr;
  size_t matched_length = 0;
  const char *atom = nullptr;
  char *atom_copy = nullptr;

  do
    {
      // The otherwise branch matches whatever is left, so another term after it could never be
      // chosen and is rejected.
      if (must_be_last)
        goto invalid;
      {
        bool negated = false, suffix_test = false, compiler_test = false;
        bool starred = false, function_term = false, term_matched = false;
        size_t length = 0;
        free (atom_copy);
        atom = atom_copy = nullptr;

        p = skip_spec_blanks (p);
        if (*p == '!')
          {
            negated = true;
            p = skip_spec_blanks (p + 1);
          }
        if (p[0] == '%' && p[1] == ':')
          {
            // The function is called as soon as its term is read, and its result expanded, even
            // when an earlier term has already decided the condition.
            function_term = true;
            p = call_spec_function (p + 2, &term_matched, nullptr);
            if (!p)
              {
                free (matched_copy);
                return nullptr;
              }
          }
        else
          {
            if (*p == '.')
              suffix_test = true, ++p;
            else if (*p == ',')
              compiler_test = true, ++p;
            const char *start = p;
            bool escaped = false;
            while (spec_term_char (*p) || *p == '\\')
              {
                if (*p == '\\')
                  {
                    if (!p[1])
                      fatal_error (UNKNOWN_LOCATION,
                                   "braced spec %qs ends in escape", section);
                    escaped = true;
                    ++p;
                  }
                ++p;
              }
            atom = start;
            length = (size_t) (p - start);
            // Drops the backslashes in place: "a\.b" is copied as four characters and shrinks to
            // "a.b". The write position never passes the read position. The length is then taken
            // again from the copy.
            if (escaped)
              {
                atom_copy = xstrndup (start, length);
                char *out = atom_copy;
                for (const char *in = atom_copy; *in; ++in)
                  {
                    if (*in == '\\')
                      ++in;
                    *out++ = *in;
                  }
                *out = '\0';
                atom = atom_copy;
                length = strlen (atom_copy);
              }
            if (*p == '*')
              starred = true, ++p;
          }
        p = skip_spec_blanks (p);

        switch (*p)
          {
          case '&':
          case '}':
            ordered_set = true;
            if (disjunction || n_way_choice || negated || suffix_test
                || compiler_test || function_term || length == 0)
              goto invalid;
            {
              // Switches are only marked here and emitted at the closing brace, so "%{b&a}" gives
              // them in command-line order, and a switch matched by two terms appears once.
              int prefix_length = starred ? (int) length : -1;
              for (int i = 0; i < switch_count; ++i)
                if (switch_table[i].text[0] == atom[0]
                    && strncmp (switch_table[i].text, atom, length) == 0
                    && (starred || switch_table[i].text[length] == '\0')
                    && switch_is_live (i, prefix_length))
                  switch_table[i].ordering = 1;
            }
            if (*p == '}')
              for (int i = 0; i < switch_count; ++i)
                if (switch_table[i].ordering)
                  {
                    // Cleared before emission so that the next section starts with no switch
                    // marked.
                    switch_table[i].ordering = 0;
                    emit_switch (i, false);
                  }
            break;

          case '|':
          case ':':
            disjunction = true;
            if (ordered_set)
              goto invalid;
            if (!function_term && length == 0)
              {
                // The otherwise branch of an n-way choice.
                if (!n_way_choice || disjunction_matched || *p == '|'
                    || negated || suffix_test || compiler_test || starred)
                  goto invalid;
                must_be_last = true;
                // Taken when no earlier branch was. In "%{a:X;b:Y;:Z}" with neither -a nor -b,
                // n_way_matched is still false and Z is expanded.
                disjunction_matched = !n_way_matched;
                disjunction_starred = false;
              }
            else
              {
                if ((suffix_test || compiler_test) && starred)
                  goto invalid;
                if (!starred)
                  disjunction_starred = false;
                // Tests stop at the first term that matches, whose atom "%*" then refers to, and
                // are skipped once an earlier branch was chosen.
                if (!disjunction_matched && !n_way_matched)
                  {
                    if (function_term)
                      ;
                    else if (suffix_test)
                      term_matched = input_suffix
                                     && same_term (input_suffix, atom, length);
                    else if (compiler_test)
                      term_matched = current_compiler
                                     && current_compiler->suffix[0]
                                     && same_term (current_compiler->suffix + 1,
                                                   atom, length);
                    else
                      term_matched = switch_matches (atom, length, starred);
                    // Works as an exclusive or: a plain term counts when it matched, a negated one
                    // when it did not.
                    if (term_matched != negated)
                      {
                        disjunction_matched = true;
                        free (matched_copy);
                        matched_atom = atom;
                        matched_copy = atom_copy;
                        matched_length = length;
                        // The copy now belongs to matched_copy; clearing atom_copy keeps the next
                        // round from freeing it a second time.
                        atom = atom_copy = nullptr;
                      }
                  }
              }
            if (*p == ':')
              {
                p = process_section_body (p + 1, matched_atom, matched_length,
                                          disjunction_starred,
                                          disjunction_matched
                                            && !n_way_matched);
                if (!p)
                  {
                    free (matched_copy);
                    free (atom_copy);
                    return nullptr;
                  }
                if (*p == ';')
                  {
                    n_way_choice = true;
                    // Remembers the choice across branches while the per-branch flags start
                    // afresh. With both -a and -b given, "%{a:X;b:Y}" expands X, and Y is parsed
                    // but skipped.
                    n_way_matched |= disjunction_matched;
                    disjunction_matched = false;
                    disjunction_starred = true;
                    free (matched_copy);
                    matched_atom = matched_copy = nullptr;
                    matched_length = 0;
                  }
              }
            break;

          default:
            goto invalid;
          }
      }
    }
  while (*p++ != '}');

  free (atom_copy);
  free (matched_copy);
  return p;

invalid:
  fatal_error (UNKNOWN_LOCATION, "braced spec %qs is invalid at %qc", section,
               *p);
}

namespace
{

// Validates the switches the names of a spec text match: known ones, or
// any for a text from a user spec file.
struct switch_validator
{
  // Set for texts from a user's spec file, where switches not marked known are accepted too.
  bool user_spec;

  // Scanning counts against the same nesting limit as expansion, so each enter needs its leave to
  // bring the depth back.
  void enter () { enter_spec_level (); }
  void leave () { --spec_state.spec_depth; }

  void name (const char *name, size_t length, bool starred)
  {
    for (int i = 0; i < switch_count; ++i)
      {
        switch_record &sw = switch_table[i];
        // Skips switches with nothing to gain, and compares first letters as a cheap test before
        // the full one. An empty name passes that test, so an empty starred name matches any
        // switch.
        if (sw.validated || !(sw.known || user_spec)
            || (length > 0 && sw.text[0] != name[0]))
          continue;
        if (strncmp (sw.text, name, length) == 0
            && (starred || sw.text[length] == '\0'))
          sw.validated = 1;
      }
  }
};

// Whether the sorted NAMES hold the first LENGTH characters of TEXT.
bool
sorted_names_hold (const char *const *names, int count, const char *text,
                   size_t length)
{
  // Binary search over the half-open range from low to high, which relies on the names being
  // sorted by character value.
  int low = 0, high = count;
  while (low < high)
    {
      int middle = low + (high - low) / 2;
      const char *name = names[middle];
      int c = strncmp (text, name, length);
      // Equal so far but longer, the name sorts after the searched text. Looking for "std=" and
      // meeting "std=gnu", the search goes on in the lower half.
      if (c == 0 && name[length] != '\0')
        c = -1;
      if (c == 0)
        return true;
      if (c < 0)
        high = middle;
      else
        low = middle + 1;
    }
  return false;
}

// The built-in named spec SPEC still in the list with its built-in text.
bool
builtin_text_in_place (const named_spec *spec)
{
  // The text is compared by address, so a replacement with the same characters still counts as
  // changed and is scanned.
  return spec >= builtin_named_specs
         && spec < builtin_named_specs + BUILTIN_NAMED_SPEC_COUNT
         && !spec->user_defined && spec->text == spec->default_text;
}

} // namespace

// Scans one text with the spec recorded as the one in hand, so a nesting error can name it, and
// restores the outer one afterwards.
void
mark_spec_switches_valid (const char *text, bool user_spec,
                          const named_spec *spec)
{
  const named_spec *outer = spec_state.spec_in_hand;
  spec_state.spec_in_hand = spec;
  switch_validator validator = { user_spec };
  scan_spec_switch_names (text, validator);
  spec_state.spec_in_hand = outer;
}

void
validate_spec_switches ()
{
  // The names of the built-in texts are indexed at build time: while
  // every one of those texts is in place, only the others are scanned and
  // each known switch is looked up once.
  bool indexed = link_command_spec == builtin_link_command_spec;
  // Holds when the built-in rules still come first, in their order and with the same spec
  // pointers. The count is tested first so that a shorter table is not read past its end.
  for (int i = 0; indexed && i < BUILTIN_COMPILER_RULE_COUNT; ++i)
    indexed = i < compiler_rule_count
              && compiler_rules[i]->spec == builtin_compiler_rules[i].spec;
  int in_place = 0;
  // Counts the unchanged built-in specs that name a switch. One that was replaced or taken off the
  // list makes the total fall short, and then the index cannot be used, since it may hold names no
  // text mentions now.
  for (const named_spec *spec = named_spec_list; spec; spec = spec->next)
    if (builtin_text_in_place (spec)
        && builtin_spec_names_switches[spec - builtin_named_specs])
      ++in_place;
  indexed = indexed && in_place == builtin_specs_naming_switches;

  // Rules past the built-in ones are scanned in either case; the built-in ones only when the index
  // is out of use.
  for (int i = 0; i < compiler_rule_count; ++i)
    if (compiler_rules[i]->spec
        && !(indexed && i < BUILTIN_COMPILER_RULE_COUNT))
      mark_spec_switches_valid (compiler_rules[i]->spec, false);
  for (named_spec *spec = named_spec_list; spec; spec = spec->next)
    if (!(indexed && builtin_text_in_place (spec)))
      mark_spec_switches_valid (spec->text, spec->user_defined, spec);
  if (!indexed)
    {
      mark_spec_switches_valid (link_command_spec, false);
      return;
    }

  for (int i = 0; i < switch_count; ++i)
    {
      switch_record &sw = switch_table[i];
      if (sw.validated || !sw.known)
        continue;
      size_t length = strlen (sw.text);
      // First the names that must match in full, then the starred ones below.
      if (sorted_names_hold (builtin_switch_names, builtin_switch_names_count,
                             sw.text, length))
        sw.validated = 1;
      // Tries each leading part of the switch, from the empty one to the whole text. For "std=c99"
      // the prefix "std=" is found at n = 4, and the loop ends there.
      for (size_t n = 0; !sw.validated && n <= length; ++n)
        if (sorted_names_hold (builtin_switch_prefixes,
                               builtin_switch_prefixes_count, sw.text, n))
          sw.validated = 1;
    }
}
