// The environment manager and the texts of the COLLECT_ variables.

#include "env-manager.h"

#include "diagnostic-core.h"
#include "opts.h"
#include "text-builder.h"
#include "utility/libvarda.h"
#include "zaf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

env_manager env;

// Must run with can_restore true before any xput that is to be undone, since xput records old
// values only then and restore asserts it.
void
env_manager::configure (bool can_restore, bool debug)
{
  m_can_restore = can_restore;
  m_debug = debug;
}

// printf prints a null text argument as "(null)"; passing null itself is
// undefined, so say it explicitly.
static const char *
printable (const char *s)
{
  return s ? s : "(null)";
}

const char *
env_manager::getenv (const char *name)
{
  const char *value = ::getenv (name);
  if (m_debug)
    fprintf (stderr, "env_manager::getenv (%s) -> %s\n", name,
             printable (value));
  return value;
}

// putenv stores the pointer itself, so STRING must stay allocated and unchanged while it is in the
// environment. When restoring is enabled it must also contain an equals sign.
void
env_manager::xput (const char *string)
{
  if (m_debug)
    fprintf (stderr, "env_manager::xput (%s)\n", string);
  if (global_options.x_v)
    fnotice (stderr, "%s\n", string);
  if (m_can_restore)
    {
      const char *equals = strchr (string, '=');
      zaf_assert (equals);
      char *name = xstrndup (string, static_cast<size_t> (equals - string));
      const char *old = ::getenv (name);
      if (m_debug)
        fprintf (stderr, "saving old value: %s\n", printable (old));
      // A null value records that the variable was unset, which restore must tell apart from an
      // empty one.
      saved_value saved = { name, old ? xstrdup (old) : nullptr };
      m_saved.safe_push (saved);
    }
  putenv (const_cast<char *> (string));
}

void
env_manager::put (const char *name, const char *value)
{
  // The joined string becomes part of the environment, so it is not freed here.
  xput (concat (name, "=", value, nullptr));
}

void
env_manager::restore ()
{
  zaf_assert (m_can_restore);
  // Undoes the newest change first, so a variable put twice ends at its oldest value: going from 1
  // to 2 to 3 saves 1 and 2, and restoring sets 2, then 1.
  while (!m_saved.is_empty ())
    {
      saved_value *s = &m_saved.last ();
      if (m_debug)
        printf ("restoring saved key: %s value: %s\n", s->name,
                printable (s->value));
      if (s->value)
        setenv (s->name, s->value, 1);
      else
        unsetenv (s->name);
      // setenv made its own copies, so both saved strings can go.
      free (s->name);
      free (s->value);
      m_saved.pop ();
    }
}

// S with each quote written as '\'', so a shell reading "'" S "'" gets S.
static void
builder_append_quoted (text_builder *b, const char *s)
{
  for (const char *q; (q = strchr (s, '\'')) != nullptr; s = q + 1)
    {
      text_builder_append (b, s, static_cast<size_t> (q - s));
      text_builder_append (b, "'\\''");
    }
  text_builder_append (b, s);
}

// Returns text the caller must free. Name X with options a and b gives X='a' 'b'.
char *
collect_quoted_options_text (const char *name, const char *const *options,
                             unsigned count)
{
  text_builder b;
  text_builder_init (&b, 128);
  text_builder_append (&b, name);
  text_builder_append (&b, "=");
  for (unsigned i = 0; i < count; ++i)
    {
      if (i)
        text_builder_append (&b, " ");
      text_builder_append (&b, "'");
      builder_append_quoted (&b, options[i]);
      text_builder_append (&b, "'");
    }
  return b.text;
}

char *
collect_switches_text (const switch_record *switches, int count,
                       const char *dump_directory)
{
  text_builder b;
  text_builder_init (&b, 128);
  text_builder_append (&b, "COLLECT_ZAF_OPTIONS=");
  for (int i = 0; i < count; ++i)
    {
      const switch_record *sw = &switches[i];
      if (i)
        text_builder_append (&b, " ");
      if ((sw->condition & SWITCH_IGNORE)
          && !(sw->condition & SWITCH_KEEP_FOR_COLLECT))
        continue;
      text_builder_append (&b, "'-");
      builder_append_quoted (&b, sw->text);
      text_builder_append (&b, "'");
      // arguments is null when there are none, otherwise an array ended by a null pointer. Each
      // one gets its own quotes, so text o with argument f becomes '-o' 'f'.
      if (sw->arguments)
        for (const char **arg = sw->arguments; *arg; ++arg)
          {
            text_builder_append (&b, " '");
            builder_append_quoted (&b, *arg);
            text_builder_append (&b, "'");
          }
    }
  if (dump_directory)
    {
      if (count)
        text_builder_append (&b, " ");
      text_builder_append (&b, "'-dumpdir' '");
      builder_append_quoted (&b, dump_directory);
      text_builder_append (&b, "'");
    }
  return b.text;
}

void
put_collect_options_variable ()
{
  // The environment keeps the newest text only; the one it held before is
  // ours to free.
  static char *current;
  char *text = collect_switches_text (switch_table, switch_count, dump_directory);
  // The new text must be installed before the old one is freed, because until then the environment
  // still points at the old one. If xput saves the old value, it saves a copy, which outlives the
  // free. On the first call current is null and free does nothing.
  env.xput (text);
  free (current);
  current = text;
}
