// Conditional spec sections: the grammar of "%{...}" with its switch,
// suffix, compiler and function tests, the liveness of switches and their
// emission, and the validation of the switches a spec text names.

#include "zaf-spec-sections.h"

#include "diagnostic-core.h"
#include "input.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"
#include "zaf-compile.h"
#include "zaf-spec.h"
#include "zaf-specs.h"
#include "zaf.h"

#include <cstdlib>
#include <cstring>

bool
switch_is_live (int i, int prefix_length)
{
  switch_record *sw = &switch_table[i];
  if (sw->condition != 0)
    return (sw->condition & SWITCH_LIVE) != 0
           && (sw->condition & (SWITCH_FALSE | SWITCH_IGNORE_PERMANENTLY)) == 0;
  if (prefix_length >= 0 && prefix_length <= 1)
    return true;

  const char *name = sw->text;
  switch (name[0])
    {
    case 'O':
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
          bool contradicts
            = strncmp (name + 1, "no-", 3) == 0
                ? strcmp (later + 1, name + 4) == 0
                : strncmp (later + 1, "no-", 3) == 0
                    && strcmp (later + 4, name + 1) == 0;
          if (contradicts)
            {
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
  sw->condition |= SWITCH_LIVE;
  return true;
}

void
emit_switch (int i, bool omit_first_word)
{
  switch_record *sw = &switch_table[i];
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
  do_spec_1 (" ", 0, nullptr);
  sw->validated = 1;
}

static bool
is_atom_char (char c)
{
  return ISIDNUM (c) || c == '-' || c == '+' || c == '=' || c == '.'
         || c == ',' || c == '@';
}

static const char *
skip_section_blanks (const char *p)
{
  while (*p == ' ' || *p == '\t')
    ++p;
  return p;
}

// Some live switch matches the atom of LENGTH (a prefix when STARRED).
static bool
switch_matches (const char *atom, size_t length, bool starred)
{
  int prefix_length = starred ? (int) length : -1;
  for (int i = 0; i < switch_count; ++i)
    {
      const switch_record *sw = &switch_table[i];
      if (strncmp (sw->text, atom, length) == 0
          && (starred || sw->text[length] == '\0')
          && switch_is_live (i, prefix_length))
        return true;
      // -D and -U with the macro name as a separate word.
      if (sw->arguments && (sw->text[0] == 'D' || sw->text[0] == 'U')
          && sw->text[0] == atom[0] && length > 0
          && strncmp (sw->arguments[0], atom + 1, length - 1) == 0)
        {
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
  const char *body = p;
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
  while (end > body && (end[-1] == ' ' || end[-1] == '\t'))
    --end;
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
          if (do_spec_1 (text, 0, switch_table[i].text + atom_length) < 0)
            {
              p = nullptr;
              break;
            }
          emit_switch (i, true);
          free (spec_state.argument.suffix_substitution);
          spec_state.argument.suffix_substitution = nullptr;
        }
  free (text);
  return p;
}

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
  char *matched_atom = nullptr;
  size_t matched_length = 0;
  char *atom = nullptr;

  do
    {
      if (must_be_last)
        goto invalid;
      {
        bool negated = false, suffix_test = false, compiler_test = false;
        bool starred = false, function_term = false, term_matched = false;
        size_t length = 0;
        free (atom);
        atom = nullptr;

        p = skip_section_blanks (p);
        if (*p == '!')
          {
            negated = true;
            p = skip_section_blanks (p + 1);
          }
        if (p[0] == '%' && p[1] == ':')
          {
            function_term = true;
            p = call_spec_function (p + 2, &term_matched, nullptr);
            if (!p)
              {
                free (matched_atom);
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
            while (is_atom_char (*p) || *p == '\\')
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
            atom = xstrndup (start, (size_t) (p - start));
            if (escaped)
              {
                char *out = atom;
                for (const char *in = atom; *in; ++in)
                  {
                    if (*in == '\\')
                      ++in;
                    *out++ = *in;
                  }
                *out = '\0';
              }
            length = strlen (atom);
            if (*p == '*')
              starred = true, ++p;
          }
        p = skip_section_blanks (p);

        switch (*p)
          {
          case '&':
          case '}':
            ordered_set = true;
            if (disjunction || n_way_choice || negated || suffix_test
                || compiler_test || function_term || length == 0)
              goto invalid;
            {
              int prefix_length = starred ? (int) length : -1;
              for (int i = 0; i < switch_count; ++i)
                if (strncmp (switch_table[i].text, atom, length) == 0
                    && (starred || switch_table[i].text[length] == '\0')
                    && switch_is_live (i, prefix_length))
                  switch_table[i].ordering = 1;
            }
            if (*p == '}')
              for (int i = 0; i < switch_count; ++i)
                if (switch_table[i].ordering)
                  {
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
                disjunction_matched = !n_way_matched;
                disjunction_starred = false;
              }
            else
              {
                if ((suffix_test || compiler_test) && starred)
                  goto invalid;
                if (!starred)
                  disjunction_starred = false;
                if (!disjunction_matched && !n_way_matched)
                  {
                    if (function_term)
                      ;
                    else if (suffix_test)
                      term_matched = input_suffix
                                     && strcmp (input_suffix, atom) == 0;
                    else if (compiler_test)
                      term_matched = current_compiler
                                     && current_compiler->suffix[0]
                                     && strcmp (current_compiler->suffix + 1,
                                                atom) == 0;
                    else
                      term_matched = switch_matches (atom, length, starred);
                    if (term_matched != negated)
                      {
                        disjunction_matched = true;
                        free (matched_atom);
                        matched_atom = atom;
                        matched_length = length;
                        atom = nullptr;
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
                    free (matched_atom);
                    free (atom);
                    return nullptr;
                  }
                if (*p == ';')
                  {
                    n_way_choice = true;
                    n_way_matched |= disjunction_matched;
                    disjunction_matched = false;
                    disjunction_starred = true;
                    free (matched_atom);
                    matched_atom = nullptr;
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

  free (atom);
  free (matched_atom);
  return p;

invalid:
  fatal_error (UNKNOWN_LOCATION, "braced spec %qs is invalid at %qc", section,
               *p);
}

static const char *mark_switches_valid_1 (const char *p, bool user_spec,
                                          bool braced);

const char *
mark_switches_valid (const char *p, bool user_spec, bool braced)
{
  enter_spec_level ();
  p = mark_switches_valid_1 (p, user_spec, braced);
  --spec_state.spec_depth;
  return p;
}

static const char *
mark_switches_valid_1 (const char *p, bool user_spec, bool braced)
{
  for (;;)
    {
      bool suffix = false, starred = false;
      p = skip_section_blanks (p);
      if (*p == '!')
        ++p;
      p = skip_section_blanks (p);
      if (*p == '.' || *p == ',')
        suffix = true, ++p;
      const char *atom = p;
      while (is_atom_char (*p))
        ++p;
      size_t length = (size_t) (p - atom);
      if (*p == '*')
        starred = true, ++p;
      p = skip_section_blanks (p);

      if (!suffix)
        for (int i = 0; i < switch_count; ++i)
          {
            switch_record &sw = switch_table[i];
            // Every spec text is walked at each start-up: the cheap tests
            // first.
            if (sw.validated || !(sw.known || user_spec)
                || (length > 0 && sw.text[0] != atom[0]))
              continue;
            if (strncmp (sw.text, atom, length) == 0
                && (starred || sw.text[length] == '\0'))
              sw.validated = 1;
          }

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
              ++p;
              if (*p == '{' || *p == '<')
                {
                  bool nested_braced = *p == '{';
                  p = mark_switches_valid (p + 1, user_spec, nested_braced);
                }
              else if ((p[0] == 'W' || p[0] == '@') && p[1] == '{')
                p = mark_switches_valid (p + 2, user_spec, true);
            }
          if (*p)
            ++p;
          if (*p && p[-1] == ';')
            continue;
        }
      return p;
    }
}

void
mark_spec_switches_valid (const char *text, bool user_spec,
                          const named_spec *spec)
{
  const named_spec *outer = spec_state.spec_in_hand;
  spec_state.spec_in_hand = spec;
  const char *p = text;
  while ((p = strchr (p, '%')))
    {
      ++p;
      if (*p == '{' || *p == '<')
        {
          bool braced = *p == '{';
          p = mark_switches_valid (p + 1, user_spec, braced);
        }
      else if ((p[0] == 'W' || p[0] == '@') && p[1] == '{')
        p = mark_switches_valid (p + 2, user_spec, true);
    }
  spec_state.spec_in_hand = outer;
}

