// The driver's named specs and its compiler table, built from the generated
// built-in texts: the list searched by %(, the choice of an input's compiler
// rule by suffix or language, and the -dumpspecs listing.

#include "zaf-specs.h"

#include "diagnostic-core.h"
#include "input.h"
#include "opts.h"
#include "utility/libvarda.h"
#include "zaf-specs-table.h"
#include "zaf.h"

#include <cstring>

// Keeps two tables for the driver: a linked list of named spec texts and a null-terminated array
// of compiler rules. The list is threaded through the built-in records themselves, while the array
// points at a heap copy of the built-in rows, followed by any appended rules. Rule searches run
// from the end, so a later rule wins over an earlier one that also matches. Both tables live in
// globals, and an empty pointer marks a table as not built yet.
named_spec *named_spec_list = nullptr;
const char *link_command_spec = nullptr;
bool link_command_user_defined = false;
compiler_rule **compiler_rules = nullptr;
int compiler_rule_count = 0;

// ---- Named specs -----------------------------------------------------------

void
build_named_spec_list ()
{
  // Pushing the built-in records a second time would tie the chain into a loop.
  if (named_spec_list)
    return;
  // Each record goes in at the head, so walking the table backwards leaves the list in table
  // order.
  for (int i = BUILTIN_NAMED_SPEC_COUNT - 1; i >= 0; --i)
    {
      named_spec *spec = &builtin_named_specs[i];
      spec->next = named_spec_list;
      named_spec_list = spec;
    }
  if (!link_command_spec)
    {
      link_command_spec = builtin_link_command_spec;
      link_command_user_defined = false;
    }
}

// LENGTH bounds NAME, so NAME may point into a longer text. Comparing lengths first keeps a mere
// prefix from matching: "cpp" with length 3 does not find "cpp_options".
named_spec *
find_named_spec (const char *name, size_t length)
{
  for (named_spec *spec = named_spec_list; spec; spec = spec->next)
    if ((size_t) spec->name_length == length
        && strncmp (spec->name, name, length) == 0)
      return spec;
  return nullptr;
}
void
dump_specs (FILE *stream)
{
  if (!named_spec_list)
    {
      build_named_spec_list ();
      if (global_options.x_v)
        fnotice (stderr, "Using built-in specs.\n");
    }
  for (named_spec *spec = named_spec_list; spec; spec = spec->next)
    fprintf (stream, "*%s:\n%s\n\n", spec->name, *spec->text_slot);
  if (link_command_spec)
    fprintf (stream, "*link_command:\n%s\n\n", link_command_spec);
}

void
reset_named_specs ()
{
  named_spec *const builtins = builtin_named_specs;
  named_spec *const builtins_end = builtins + BUILTIN_NAMED_SPEC_COUNT;
  for (named_spec *spec = named_spec_list, *next; spec; spec = next)
    {
      // Read before the record is freed below.
      next = spec->next;
      if (spec >= builtins && spec < builtins_end)
        continue;
      if (spec->text_owned)
        free (const_cast<char *> (spec->text));
      free (const_cast<char *> (spec->name));
      free (spec);
    }
  named_spec_list = nullptr;
  // A built-in spec may own its text without being listed yet.
  for (named_spec *spec = builtins; spec < builtins_end; ++spec)
    {
      // The slot may hold the last pointer to an owned text, so it is freed before the default
      // overwrites it.
      if (spec->text_owned)
        free (const_cast<char *> (*spec->text_slot));
      *spec->text_slot = spec->default_text;
      spec->text = spec->default_text;
      spec->text_owned = false;
      spec->user_defined = false;
      spec->next = nullptr;
    }
}

// ---- The compiler table ----------------------------------------------------

void
install_compiler_rules ()
{
  compiler_rule_count = BUILTIN_COMPILER_RULE_COUNT;
  // The built-in rows share one block, which free_compiler_rules releases through the first
  // pointer.
  compiler_rule *rows = static_cast<compiler_rule *> (
    xmalloc (sizeof (compiler_rule) * compiler_rule_count));
  memcpy (rows, builtin_compiler_rules,
          sizeof (compiler_rule) * compiler_rule_count);
  compiler_rules = static_cast<compiler_rule **> (
    xmalloc (sizeof (compiler_rule *) * (compiler_rule_count + 1)));
  for (int i = 0; i < compiler_rule_count; ++i)
    compiler_rules[i] = &rows[i];
  compiler_rules[compiler_rule_count] = nullptr;
}

// SUFFIX and SPEC pass to the table, which frees them later, so both must come from malloc.
void
append_compiler_rule (const char *suffix, const char *spec, bool user)
{
  if (!compiler_rules)
    install_compiler_rules ();
  compiler_rule *row
    = static_cast<compiler_rule *> (xmalloc (sizeof (compiler_rule)));
  row->suffix = suffix;
  row->spec = spec;
  row->cpp_spec = nullptr;
  row->combinable = false;
  row->user_defined = user;
  // Room for the new row and the terminator: with 3 rules, 5 slots, the row at index 3 and null at
  // 4. Only the pointer array may move, so rule pointers handed out earlier stay valid.
  compiler_rules = static_cast<compiler_rule **> (
    xrealloc (compiler_rules,
              sizeof (compiler_rule *) * (compiler_rule_count + 2)));
  compiler_rules[compiler_rule_count++] = row;
  compiler_rules[compiler_rule_count] = nullptr;
}

// The rule named "@LANGUAGE", searched from the end.
static const compiler_rule *
find_language_rule (const char *language, const char *name)
{
  for (int i = compiler_rule_count - 1; i >= 0; --i)
    {
      const compiler_rule *rule = compiler_rules[i];
      if (rule->suffix[0] != '@' || strcmp (rule->suffix + 1, language) != 0)
        continue;
      // A null NAME skips this check, as when a suffix rule refers to a language.
      if (name && strcmp (name, "-") == 0 && !preprocess_only
          && (strcmp (rule->suffix, "@c-header") == 0
              || strcmp (rule->suffix, "@c++-header") == 0))
        fatal_error (UNKNOWN_LOCATION,
                     "cannot use %<-%> as input filename for a precompiled "
                     "header");
      return rule;
    }
  error ("language %s not recognized", language);
  return nullptr;
}

// Null means no rule applies; only an unknown language also reports an error. Without LANGUAGE,
// NAME must end at LENGTH, since its tail is compared with strcmp.
const compiler_rule *
find_compiler_rule (const char *name, size_t length, const char *language)
{
  if (!compiler_rules)
    install_compiler_rules ();
  if (language && language[0] == '*')
    return nullptr;
  if (language)
    return find_language_rule (language, name);

  for (int i = compiler_rule_count - 1; i >= 0; --i)
    {
      const compiler_rule *rule = compiler_rules[i];
      size_t suffix_length = strlen (rule->suffix);
      bool stdin_rule = rule->suffix[0] == '-' && rule->suffix[1] == '\0'
                        && strcmp (name, "-") == 0;
      // The suffix must be shorter than the name: ".c" matches "a.c" (2 < 3) but not a file called
      // ".c". The name "-" fails this test too, hence the separate case.
      if (!stdin_rule
          && !(suffix_length < length
               && strcmp (name + length - suffix_length, rule->suffix) == 0))
        continue;
      if (rule->spec[0] != '@')
        return rule;
      // A spec such as "@c" is a reference, resolved by a second search for the rule with that
      // suffix.
      return find_language_rule (rule->spec + 1, nullptr);
    }
  return nullptr;
}

void
free_compiler_rules ()
{
  // Appended rows were allocated one by one, so each is freed with its texts.
  for (int i = BUILTIN_COMPILER_RULE_COUNT; i < compiler_rule_count; ++i)
    {
      free (const_cast<char *> (compiler_rules[i]->suffix));
      free (const_cast<char *> (compiler_rules[i]->spec));
      free (compiler_rules[i]);
    }
  if (compiler_rules)
    free (compiler_rules[0]);
  free (compiler_rules);
  compiler_rules = nullptr;
  compiler_rule_count = 0;
}
