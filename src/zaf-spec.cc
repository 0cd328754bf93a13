// The driver's spec language: the named-spec list and the compiler table
// built from the generated built-in texts, the spec-file reader, the spec
// functions, and the interpreter with its conditional sections.

#include "zaf-spec.h"

#include "diagnostic-core.h"
#include "input.h"
#include "utility/libvarda.h"
#include "zaf-specs-table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

named_spec *named_spec_list = nullptr;
const char *link_command_spec = nullptr;
compiler_rule *compiler_rules = nullptr;
int compiler_rule_count = 0;

// ---- Named specs -----------------------------------------------------------

void
build_named_spec_list ()
{
  if (named_spec_list)
    return;
  for (int i = BUILTIN_NAMED_SPEC_COUNT - 1; i >= 0; --i)
    {
      named_spec *spec = &builtin_named_specs[i];
      spec->next = named_spec_list;
      named_spec_list = spec;
    }
  if (!link_command_spec)
    link_command_spec = builtin_link_command_spec;
}

named_spec *
find_named_spec (const char *name, size_t length)
{
  for (named_spec *spec = named_spec_list; spec; spec = spec->next)
    if ((size_t) spec->name_length == length
        && strncmp (spec->name, name, length) == 0)
      return spec;
  return nullptr;
}

// A text of "+" and white space adds to the spec instead of replacing it.
static bool
appends_to_spec (const char *text)
{
  return text[0] == '+' && (text[1] == ' ' || text[1] == '\t'
                            || text[1] == '\n' || text[1] == '\r'
                            || text[1] == '\f' || text[1] == '\v');
}

void
assign_named_spec (const char *name, const char *text, bool user)
{
  build_named_spec_list ();
  size_t length = strlen (name);
  named_spec *spec = find_named_spec (name, length);
  if (!spec)
    {
      spec = static_cast<named_spec *> (xcalloc (1, sizeof (named_spec)));
      spec->name = xstrdup (name);
      spec->name_length = (int) length;
      spec->text = "";
      spec->text_slot = &spec->text;
      spec->next = named_spec_list;
      named_spec_list = spec;
    }

  const char *old = *spec->text_slot;
  char *replacement = appends_to_spec (text) ? concat (old, text + 1, nullptr)
                                             : xstrdup (text);
  if (spec->text_owned)
    free (const_cast<char *> (old));
  *spec->text_slot = replacement;
  spec->text = replacement;
  spec->user_defined = user;
  spec->text_owned = true;
}

void
set_static_spec (const char **slot, const char *text, bool owned)
{
  for (int i = 0; i < BUILTIN_NAMED_SPEC_COUNT; ++i)
    {
      named_spec *spec = &builtin_named_specs[i];
      if (spec->text_slot != slot)
        continue;
      if (spec->text_owned)
        free (const_cast<char *> (*slot));
      *slot = text;
      spec->text = text;
      spec->text_owned = owned;
      return;
    }
  zaf_unreachable ();
}

// ---- The compiler table ----------------------------------------------------

void
install_compiler_rules ()
{
  compiler_rule_count = BUILTIN_COMPILER_RULE_COUNT;
  compiler_rules = static_cast<compiler_rule *> (
    xmalloc (sizeof (compiler_rule) * (compiler_rule_count + 1)));
  memcpy (compiler_rules, builtin_compiler_rules,
          sizeof (compiler_rule) * (compiler_rule_count + 1));
}
