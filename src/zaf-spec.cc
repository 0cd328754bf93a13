// The driver's spec language: the named-spec list and the compiler table
// built from the generated built-in texts, the spec-file reader, the spec
// functions, and the interpreter with its conditional sections.

#include "zaf-spec.h"

#include "avr-devices.h"
#include "diagnostic-core.h"
#include "diagnostic.h"
#include "env-manager.h"
#include "input.h"
#include "intl.h"
#include "memory-block.h"
#include "opts-jobserver.h"
#include "opts.h"
#include "search-path.h"
#include "temp-files.h"
#include "utility/filenames.h"
#include "utility/libvarda.h"
#include "utility/pex.h"
#include "utility/safe-ctype.h"
#include "utility/xregex.h"
#include "zaf-listings.h"
#include "zaf-specs-table.h"
#include "zaf.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

named_spec *named_spec_list = nullptr;
const char *link_command_spec = nullptr;
compiler_rule *compiler_rules = nullptr;
int compiler_rule_count = 0;

// ---- Depth of nesting --------------------------------------------------------

// No real spec nests anywhere near this deep: a spec that reaches itself,
// or a file that includes itself, would otherwise recurse until the stack
// runs out.
static const int spec_nesting_limit = 200;
static int spec_depth;
static int spec_file_depth;
// The innermost named spec being expanded or checked, for the message.
static const named_spec *spec_in_hand;

// Enters one more level of nesting; the caller leaves it with --spec_depth.
static void
enter_spec_level ()
{
  if (spec_depth >= spec_nesting_limit)
    {
      if (spec_in_hand)
        fatal_error (UNKNOWN_LOCATION,
                     "spec %<%.*s%> nests more than %d levels deep",
                     spec_in_hand->name_length, spec_in_hand->name,
                     spec_nesting_limit);
      fatal_error (UNKNOWN_LOCATION, "a spec nests more than %d levels deep",
                   spec_nesting_limit);
    }
  ++spec_depth;
}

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

static void
append_compiler_rule (const char *suffix, const char *spec)
{
  if (!compiler_rules)
    install_compiler_rules ();
  compiler_rules = static_cast<compiler_rule *> (
    xrealloc (compiler_rules, sizeof (compiler_rule) * (compiler_rule_count + 2)));
  compiler_rule *row = &compiler_rules[compiler_rule_count++];
  row->suffix = suffix;
  row->spec = spec;
  row->cpp_spec = nullptr;
  row->combinable = false;
  memset (&compiler_rules[compiler_rule_count], 0, sizeof (compiler_rule));
}

// The rule named "@LANGUAGE", searched from the end.
static const compiler_rule *
find_language_rule (const char *language, const char *name)
{
  for (int i = compiler_rule_count - 1; i >= 0; --i)
    {
      const compiler_rule *rule = &compiler_rules[i];
      if (rule->suffix[0] != '@' || strcmp (rule->suffix + 1, language) != 0)
        continue;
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
      const compiler_rule *rule = &compiler_rules[i];
      size_t suffix_length = strlen (rule->suffix);
      bool stdin_rule = rule->suffix[0] == '-' && rule->suffix[1] == '\0'
                        && strcmp (name, "-") == 0;
      if (!stdin_rule
          && !(suffix_length < length
               && strcmp (name + length - suffix_length, rule->suffix) == 0))
        continue;
      if (rule->spec[0] != '@')
        return rule;
      return find_language_rule (rule->spec + 1, nullptr);
    }
  return nullptr;
}

// ---- Spec files --------------------------------------------------------------

const char *
skip_spec_whitespace (const char *p)
{
  for (;;)
    {
      if (*p == '#')
        {
          while (*p && *p != '\n')
            ++p;
          if (*p)
            ++p;
        }
      else if (p[0] == '\n' && p[1] == '\n' && p[2] == '\n')
        // Two blank lines end the skipping: the next header search fails.
        return p + 1;
      else if (*p == '\n' || *p == ' ' || *p == '\t')
        ++p;
      else
        return p;
    }
}

// The whole file, NUL-terminated, with its line ends made LF.
static char *
read_spec_file_text (const char *filename)
{
  int fd = open (filename, O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat (fd, &st) != 0)
    fatal_error (UNKNOWN_LOCATION, "cannot read spec file %qs: %m", filename);
  size_t size = (size_t) st.st_size;
  char *buffer = static_cast<char *> (xmalloc (size + 1));
  size_t got = 0;
  while (got < size)
    {
      ssize_t n = read (fd, buffer + got, size - got);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        {
          if (n == 0)
            errno = EIO;
          fatal_error (UNKNOWN_LOCATION, "cannot read spec file %qs: %m",
                       filename);
        }
      got += (size_t) n;
    }
  close (fd);
  buffer[size] = '\0';

  // A CR after an LF goes, a CR before an LF goes, any other CR is an LF.
  // The text ends at a NUL byte.
  // The rewrite runs in place, so the previous character is kept as read.
  char *out = buffer;
  char previous = '\0';
  for (const char *in = buffer; *in; ++in)
    {
      char c = *in;
      if (c != '\r')
        *out++ = c;
      else if (previous == '\n' || in[1] == '\n')
        ;
      else
        *out++ = '\n';
      previous = c;
    }
  *out = '\0';
  return buffer;
}

// TEXT of LENGTH without its continued-line backslashes and comments.
static char *
clean_spec_text (const char *text, size_t length)
{
  char *copy = static_cast<char *> (xmalloc (length + 1));
  char *out = copy;
  const char *end = text + length;
  for (const char *in = text; in < end; ++in)
    {
      if (in[0] == '\\' && in + 1 < end && in[1] == '\n')
        ++in;
      else if (*in == '#')
        while (in + 1 < end && in[1] != '\n')
          ++in;
      else
        *out++ = *in;
    }
  *out = '\0';
  return copy;
}

static bool
directive_is (const char *p, const char *name)
{
  size_t n = strlen (name);
  return strncmp (p, name, n) == 0 && (p[n] == ' ' || p[n] == '\t');
}

static const char *
skip_blanks (const char *p)
{
  while (*p == ' ' || *p == '\t')
    ++p;
  return p;
}

// "%include <NAME>" or "%include_noerr <NAME>" at P, whose line ends at
// LINE_END.
static void
spec_file_include (const char *buffer, const char *p, const char *line_end,
                   size_t directive_length, bool noerr, bool user)
{
  p = skip_blanks (p + directive_length + 1);
  if (*p != '<' || line_end[-1] != '>' || line_end - 1 <= p)
    fatal_error (UNKNOWN_LOCATION,
                 "specs %%include syntax malformed after %td characters",
                 (ptrdiff_t) (p - buffer + 2));
  char *name = xstrndup (p + 1, (size_t) (line_end - 1 - (p + 1)));
  char *found = find_in_search_path (&startfile_prefixes, name, R_OK, true);
  if (found)
    load_spec_file (found, false, user);
  else if (!noerr)
    load_spec_file (name, false, user);
  else if (global_options.x_v)
    fnotice (stderr, "could not find specs file %s\n", name);
  free (found);
  free (name);
}

static void
spec_file_rename (const char *filename, const char *buffer, const char *p,
                  const char *line_end, bool user)
{
  p += strlen ("%rename");
  const char *old_name = nullptr, *new_name = nullptr;
  size_t old_length = 0;
  if (*p == ' ' || *p == '\t')
    {
      p = skip_blanks (p);
      if (ISALPHA (*p))
        {
          old_name = p;
          while (*p && !ISSPACE (*p))
            ++p;
          old_length = (size_t) (p - old_name);
          if (*p == ' ' || *p == '\t')
            {
              p = skip_blanks (p);
              if (ISALPHA (*p))
                new_name = p;
            }
        }
    }
  if (!new_name)
    fatal_error (UNKNOWN_LOCATION,
                 "specs %%rename syntax malformed after %td characters",
                 (ptrdiff_t) (p - buffer));
  size_t new_length = (size_t) (line_end - new_name);

  named_spec *old_spec = find_named_spec (old_name, old_length);
  char *old_copy = xstrndup (old_name, old_length);
  char *new_copy = xstrndup (new_name, new_length);
  if (!old_spec)
    fatal_error (UNKNOWN_LOCATION, "specs %s spec was not found to be renamed",
                 old_copy);
  if (old_length == new_length && strcmp (old_copy, new_copy) == 0)
    {
      free (old_copy);
      free (new_copy);
      return;
    }
  if (find_named_spec (new_name, new_length))
    fatal_error (UNKNOWN_LOCATION,
                 "%s: attempt to rename spec %qs to already defined spec %qs",
                 filename, old_copy, new_copy);
  if (global_options.x_v)
    fnotice (stderr, "rename spec %s to %s\n", old_copy, new_copy);

  assign_named_spec (new_copy, *old_spec->text_slot, user);
  if (old_spec->text_owned)
    free (const_cast<char *> (*old_spec->text_slot));
  *old_spec->text_slot = "";
  old_spec->text = "";
  old_spec->text_owned = false;
  free (old_copy);
  free (new_copy);
}

static void load_spec_file_1 (const char *filename, bool main_file, bool user);

void
load_spec_file (const char *filename, bool main_file, bool user)
{
  if (spec_file_depth >= spec_nesting_limit)
    fatal_error (UNKNOWN_LOCATION,
                 "spec file %qs nests more than %d levels deep", filename,
                 spec_nesting_limit);
  ++spec_file_depth;
  load_spec_file_1 (filename, main_file, user);
  --spec_file_depth;
}

static void
load_spec_file_1 (const char *filename, bool main_file, bool user)
{
  if (global_options.x_v)
    fnotice (stderr, "Reading specs from %s\n", filename);
  build_named_spec_list ();
  char *buffer = read_spec_file_text (filename);

  const char *p = buffer;
  for (;;)
    {
      p = skip_spec_whitespace (p);
      if (!*p)
        break;

      if (*p == '%' && !main_file)
        {
          const char *line_end = strchr (p, '\n');
          if (!line_end)
            line_end = p + strlen (p);
          if (directive_is (p, "%include"))
            spec_file_include (buffer, p, line_end, strlen ("%include"),
                               false, user);
          else if (directive_is (p, "%include_noerr"))
            spec_file_include (buffer, p, line_end, strlen ("%include_noerr"),
                               true, user);
          else if (directive_is (p, "%rename"))
            spec_file_rename (filename, buffer, p, line_end, user);
          else
            fatal_error (UNKNOWN_LOCATION,
                         "specs unknown %% command after %td characters",
                         (ptrdiff_t) (p - buffer));
          p = line_end;
          continue;
        }

      // An entry: a header ending in ':' on its line, then the text.
      const char *header = p;
      while (*p && *p != '\n' && *p != ':')
        ++p;
      if (*p != ':')
        fatal_error (UNKNOWN_LOCATION,
                     "specs file malformed after %td characters",
                     (ptrdiff_t) (p - buffer));
      const char *header_end = p;
      while (header_end > header
             && (header_end[-1] == ' ' || header_end[-1] == '\t'))
        --header_end;
      char *suffix = xstrndup (header, (size_t) (header_end - header));

      p = skip_spec_whitespace (p + 1);
      if (!p[0] || !p[1])
        fatal_error (UNKNOWN_LOCATION,
                     "specs file malformed after %td characters",
                     (ptrdiff_t) (p - buffer));
      const char *text = p;
      while (*p && !(p[0] == '\n' && (p[1] == '\n' || p[1] == '\0')))
        ++p;
      char *spec = clean_spec_text (text, (size_t) (p - text));

      if (suffix[0] == '*')
        {
          if (strcmp (suffix, "*link_command") == 0)
            {
              // A later *link_command replaces an earlier one.
              static char *link_command_from_file;
              free (link_command_from_file);
              link_command_from_file = spec;
              link_command_spec = spec;
            }
          else
            {
              assign_named_spec (suffix + 1, spec, user);
              free (spec);
            }
          free (suffix);
        }
      else
        {
          append_compiler_rule (suffix, spec);
          if (suffix[0] == '\0')
            link_command_spec = spec;
        }
    }

  if (!link_command_spec)
    fatal_error (UNKNOWN_LOCATION, "spec file has no spec for linking");
  free (buffer);
}

// ---- Spec functions ----------------------------------------------------------

// Texts made for the rest of the run (spec-function results, looked-up
// names) stay reachable here; they are never freed.
static vec<char *> kept_texts;

static const char *
keep_text (char *text)
{
  kept_texts.safe_push (text);
  return text;
}

// PATH as one argument of the spec the result is expanded as: an
// installation path may hold a blank or a '%'.
static const char *
quoted_path (const char *path)
{
  return keep_text (quote_spec_argument (path, true));
}

static bool
readable_absolute_path (const char *path)
{
  return path[0] == '/' && access (path, R_OK) == 0;
}

static const char *
getenv_spec_function (int argc, const char **argv)
{
  if (argc != 2)
    return nullptr;
  const char *name = argv[0];
  const char *value = env.getenv (name);
  if (!value)
    {
      if (undefined_spec_variables_allowed)
        return keep_text (concat ("/", name, nullptr));
      fatal_error (UNKNOWN_LOCATION, "environment variable %qs not defined",
                   name);
    }
  // No character of the value may be active in the spec language.
  size_t length = strlen (value);
  size_t suffix_length = strlen (argv[1]);
  char *result = static_cast<char *> (xmalloc (2 * length + suffix_length + 1));
  char *out = result;
  for (size_t i = 0; i < length; ++i)
    {
      *out++ = '\\';
      *out++ = value[i];
    }
  memcpy (out, argv[1], suffix_length + 1);
  return keep_text (result);
}

static const char *
if_exists_spec_function (int argc, const char **argv)
{
  if (argc == 1 && readable_absolute_path (argv[0]))
    return quoted_path (argv[0]);
  return nullptr;
}

static const char *
if_exists_else_spec_function (int argc, const char **argv)
{
  if (argc != 2)
    return nullptr;
  return quoted_path (readable_absolute_path (argv[0]) ? argv[0] : argv[1]);
}

static const char *
if_exists_then_else_spec_function (int argc, const char **argv)
{
  if (argc != 2 && argc != 3)
    return nullptr;
  if (readable_absolute_path (argv[0]))
    return argv[1];
  return argc == 3 ? argv[2] : nullptr;
}

static const char *
sanitize_spec_function (int argc, const char **argv)
{
  if (argc != 1)
    return nullptr;
  unsigned bits = global_options.flag_sanitize;
  unsigned trapping = global_options.flag_sanitize_trap;
  const char *name = argv[0];
  bool on;
  if (strcmp (name, "address") == 0)
    on = bits & 2;
  else if (strcmp (name, "hwaddress") == 0)
    on = bits & 0x20000000;
  else if (strcmp (name, "kernel-address") == 0)
    on = bits & 4;
  else if (strcmp (name, "kernel-hwaddress") == 0)
    on = bits & 0x40000000;
  else if (strcmp (name, "thread") == 0)
    on = bits & 8;
  else if (strcmp (name, "undefined") == 0)
    on = (bits & ~trapping & 0x3FFFFE0) != 0;
  else if (strcmp (name, "leak") == 0)
    on = (bits & 0x19) == 16;
  else
    return nullptr;
  return on ? "" : nullptr;
}

static const char *
replace_outfile_spec_function (int argc, const char **argv)
{
  zaf_assert (argc == 2);
  for (int i = 0; i < n_infiles; ++i)
    if (outfiles[i] && filename_cmp (argv[0], outfiles[i]) == 0)
      outfiles[i] = keep_text (xstrdup (argv[1]));
  return nullptr;
}

static const char *
remove_outfile_spec_function (int argc, const char **argv)
{
  zaf_assert (argc == 1);
  for (int i = 0; i < n_infiles; ++i)
    if (outfiles[i] && filename_cmp (argv[0], outfiles[i]) == 0)
      outfiles[i] = nullptr;
  return nullptr;
}

int
compare_version_strings (const char *v1, const char *v2)
{
  regex_t r;
  if (xregcomp (&r, "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$",
                XREG_EXTENDED | XREG_NOSUB) != 0)
    zaf_unreachable ();
  int rresult = xregexec (&r, v1, 0, nullptr, 0);
  if (rresult == 1)
    fatal_error (UNKNOWN_LOCATION, "invalid version number %qs", v1);
  rresult = xregexec (&r, v2, 0, nullptr, 0);
  if (rresult == 1)
    fatal_error (UNKNOWN_LOCATION, "invalid version number %qs", v2);
  xregrelease (&r);
  return strverscmp (v1, v2);
}

static const char *
version_compare_spec_function (int argc, const char **argv)
{
  if (argc < 3)
    fatal_error (UNKNOWN_LOCATION, "too few arguments to %%:version-compare");
  const char *op = argv[0];
  zaf_assert (op[0]);
  int bounds = ((op[1] == '<' || op[1] == '>') && op[0] != '!') ? 2 : 1;
  if (argc != bounds + 3)
    fatal_error (UNKNOWN_LOCATION, "too many arguments to %%:version-compare");

  const char *prefix = argv[1 + bounds];
  size_t prefix_length = strlen (prefix);
  const char *value = nullptr;
  for (int i = 0; i < switch_count; ++i)
    if (strncmp (switch_table[i].text, prefix, prefix_length) == 0
        && switch_is_live (i, (int) prefix_length))
      value = switch_table[i].text + prefix_length;

  int c1 = 0, c2 = 0;
  if (value)
    {
      c1 = compare_version_strings (value, argv[1]);
      if (bounds == 2)
        c2 = compare_version_strings (value, argv[2]);
    }

  bool result;
  if (strcmp (op, ">=") == 0)
    result = value && c1 >= 0;
  else if (strcmp (op, "<") == 0)
    result = !value || c1 < 0;
  else if (strcmp (op, "!<") == 0)
    result = !value || c1 >= 0;
  else if (strcmp (op, "!>") == 0)
    result = !value || c1 < 0;
  else if (strcmp (op, "><") == 0)
    result = value && c1 >= 0 && c2 < 0;
  else if (strcmp (op, "<>") == 0)
    result = !value || c1 < 0 || c2 >= 0;
  else
    fatal_error (UNKNOWN_LOCATION, "unknown operator %qs in %%:version-compare",
                 op);
  return result ? argv[bounds + 2] : nullptr;
}

static const char *
include_spec_function (int argc, const char **argv)
{
  zaf_assert (argc == 1);
  char *file = find_in_search_path (&startfile_prefixes, argv[0], R_OK, true);
  load_spec_file (file ? file : argv[0], false, false);
  free (file);
  return nullptr;
}

static const char *
find_file_spec_function (int argc, const char **argv)
{
  zaf_assert (argc == 1);
  if (argv[0][0] == '/')
    return quoted_path (argv[0]);
  char *file = find_in_search_path (&startfile_prefixes, argv[0], R_OK, true);
  const char *result = quoted_path (file ? file : argv[0]);
  free (file);
  return result;
}

static const char *
find_plugindir_spec_function (int argc, const char **)
{
  zaf_assert (argc == 0);
  char *dir = find_in_search_path (&startfile_prefixes, "plugin", R_OK, false);
  char *quoted = quote_spec_argument (dir ? dir : "plugin", true);
  char *result = concat ("-iplugindir=", quoted, nullptr);
  free (quoted);
  free (dir);
  return keep_text (result);
}

static const char *
print_asm_header_spec_function (int, const char **)
{
  printf (_("Assembler options\n=================\n\n"));
  printf (_("Use \"-Wa,OPTION\" to pass \"OPTION\" to the assembler.\n\n"));
  fflush (stdout);
  return nullptr;
}

char *
quote_spec_argument (const char *text, bool empty_escape)
{
  if (!*text && empty_escape)
    return xstrdup ("%\"");
  char *result = static_cast<char *> (xmalloc (2 * strlen (text) + 1));
  char *out = result;
  for (const char *p = text; *p; ++p)
    {
      if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '|' || *p == '%'
          || *p == '\\')
        *out++ = '\\';
      *out++ = *p;
    }
  *out = '\0';
  return result;
}

static char *random_seed;

// A seed for -frandom-seed=: from /dev/urandom, else the time and the pid.
static char *
make_random_seed ()
{
  unsigned long long value = 0;
  int fd = open ("/dev/urandom", O_RDONLY);
  if (fd >= 0)
    {
      if (read (fd, &value, sizeof value) != (ssize_t) sizeof value)
        value = 0;
      close (fd);
    }
  if (!value)
    {
      struct timeval tv;
      gettimeofday (&tv, nullptr);
      value = ((unsigned long long) tv.tv_sec * 1000 + tv.tv_usec / 1000)
              ^ (unsigned long long) getpid ();
    }
  return xasprintf ("%#llx", value);
}

static const char *
compare_debug_dump_opt_spec_function (int argc, const char **)
{
  if (argc > 0)
    fatal_error (UNKNOWN_LOCATION,
                 "too many arguments to %%:compare-debug-dump-opt");

  expand_spec ("%{fdump-final-insns=*:%*}", nullptr);
  do_spec_1 (" ", 0, nullptr);

  char *name;
  char *option = nullptr;
  if (argument_buffer.length () > 0
      && strcmp (argument_buffer.last (), ".") != 0)
    {
      if (!compare_debug)
        return nullptr;
      name = xstrdup (argument_buffer.last ());
    }
  else
    {
      if (argument_buffer.length () > 0)
        expand_spec ("%B.gkd", nullptr);
      else if (!compare_debug)
        return nullptr;
      else
        expand_spec ("%{!save-temps*:%g.gkd}%{save-temps*:%B.gkd}", nullptr);
      do_spec_1 (" ", 0, nullptr);
      zaf_assert (argument_buffer.length () > 0);
      name = xstrdup (argument_buffer.last ());
      char *quoted = quote_spec_argument (name, false);
      option = concat ("-fdump-final-insns=", quoted, nullptr);
      free (quoted);
    }

  int which = compare_debug < 0;
  debug_check_files[which] = name;
  if (!which)
    {
      free (random_seed);
      random_seed = make_random_seed ();
    }

  const char *result = option;
  if (random_seed)
    {
      result = concat ("%{!frandom-seed=*:-frandom-seed=", random_seed, "} ",
                       option ? option : "", nullptr);
      free (option);
    }
  if (which)
    {
      free (random_seed);
      random_seed = nullptr;
    }
  return result ? keep_text (const_cast<char *> (result)) : nullptr;
}

static const char *
compare_debug_self_opt_spec_function (int argc, const char **)
{
  if (argc > 0)
    fatal_error (UNKNOWN_LOCATION,
                 "too many arguments to %%:compare-debug-self-opt");
  if (compare_debug >= 0)
    return nullptr;
  return keep_text (concat ("%<o %<MD %<MMD %<MF* %<MG %<MP %<MQ* %<MT* "
                 "%<fdump-final-insns=* -w -S -o %j "
                 "%{!fcompare-debug-second:-fcompare-debug-second} ",
                 compare_debug_opt, nullptr));
}

static const char *
pass_through_libs_spec_function (int argc, const char **argv)
{
  char *result = xstrdup (" ");
  for (int i = 0; i < argc; ++i)
    {
      const char *arg = argv[i];
      size_t length = strlen (arg);
      if (strncmp (arg, "-l", 2) == 0)
        {
          const char *library = arg + 2;
          if (!*library)
            {
              if (++i >= argc)
                break;
              library = argv[i];
            }
          result = reconcat (result, result, "-plugin-opt=-pass-through=-l",
                             library, " ", nullptr);
        }
      else if (length >= 2 && strcmp (arg + length - 2, ".a") == 0)
        result = reconcat (result, result, "-plugin-opt=-pass-through=", arg,
                           " ", nullptr);
    }
  return keep_text (result);
}

static const char *
dumps_spec_function (int argc, const char **argv)
{
  if (argc > 1)
    fatal_error (UNKNOWN_LOCATION, "too many arguments for %%:dumps");

  const char *extension = dump_base_extension;
  if (dump_base && *dump_base && !extension)
    extension = "";
  if (argc == 1 && !extension)
    extension = argv[0];

  char *dumpdir_part = nullptr;
  if (dump_directory)
    {
      char *quoted = quote_spec_argument (dump_directory, true);
      dumpdir_part = concat (" -dumpdir ", quoted, nullptr);
      free (quoted);
    }

  if (!extension)
    extension = input_basename ? input_basename + basename_length : "";

  const char *base;
  const char *candidate;
  if (dump_base && *dump_base)
    {
      base = dump_base;
      size_t n = strlen (dump_base);
      candidate = dump_base + (output_base_length <= n ? output_base_length : n);
    }
  else if (output_base_length)
    {
      base = output_base;
      candidate = nullptr;
    }
  else
    {
      base = input_basename ? input_basename : "";
      candidate = input_basename ? input_basename + basename_length : nullptr;
    }

  char *full_base;
  if (compare_debug < 0 || !candidate || strcmp (candidate, extension) != 0)
    {
      size_t kept = candidate ? (size_t) (candidate - base) : strlen (base);
      char *stem = xstrndup (base, kept);
      full_base = concat (stem, compare_debug < 0 ? ".gk" : "", extension,
                          nullptr);
      free (stem);
    }
  else
    full_base = xstrdup (base);

  char *quoted_base = quote_spec_argument (full_base, true);
  char *extension_part = nullptr;
  if (*extension)
    {
      char *quoted = quote_spec_argument (extension, true);
      extension_part = concat (" -dumpbase-ext ", quoted, nullptr);
      free (quoted);
    }
  char *result = concat (dumpdir_part ? dumpdir_part : "", " -dumpbase ",
                         quoted_base, extension_part ? extension_part : "",
                         nullptr);
  free (dumpdir_part);
  free (quoted_base);
  free (extension_part);
  free (full_base);
  return keep_text (result);
}

// The decimal number TEXT begins with; a text without one is a broken spec.
static long
spec_number (const char *text)
{
  char *end;
  errno = 0;
  long value = strtol (text, &end, 10);
  zaf_assert (end != text);
  return value;
}

static const char *
gt_spec_function (int argc, const char **argv)
{
  zaf_assert (argc != 0);
  if (argc == 1)
    return nullptr;
  long arg = spec_number (argv[argc - 2]);
  long limit = spec_number (argv[argc - 1]);
  return arg > limit ? "" : nullptr;
}

static const char *
debug_level_gt_spec_function (int argc, const char **argv)
{
  if (argc != 1)
    fatal_error (UNKNOWN_LOCATION,
                 "wrong number of arguments to %%:debug-level-gt");
  return global_options.debug_info_level > spec_number (argv[0]) ? ""
                                                                   : nullptr;
}

static const char *
dwarf_version_gt_spec_function (int argc, const char **argv)
{
  if (argc != 1)
    fatal_error (UNKNOWN_LOCATION,
                 "wrong number of arguments to %%:dwarf-version-gt");
  return global_options.x_gdwarf > spec_number (argv[0]) ? "" : nullptr;
}

static const char *
fortran_preinclude_file_spec_function (int argc, const char **argv)
{
  if (argc != 3)
    return nullptr;
  search_path prefixes = { nullptr, 0, "preinclude" };
  add_search_prefix (&prefixes, argv[2], nullptr, PREFIX_PRIORITY_LAST,
                     MACHINE_SUFFIX_OPTIONAL, false);
  add_search_prefix (&prefixes,
                     "/usr/lib/zaf/avr/14.2.0/../../../avr/include/finclude/",
                     nullptr, PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_OPTIONAL,
                     false);
  if (sysroot)
    {
      char *root = xstrdup (sysroot);
      size_t n = strlen (root);
      if (n && root[n - 1] == '/')
        root[n - 1] = '\0';
      char *dir = concat (root, sysroot_headers_suffix ? sysroot_headers_suffix
                                                       : "",
                          "/usr/include/finclude/", nullptr);
      add_search_prefix (&prefixes, dir, "ZAF", PREFIX_PRIORITY_LAST,
                         MACHINE_SUFFIX_OPTIONAL, false);
      free (dir);
      free (root);
    }
  else
    add_search_prefix (&prefixes, "/usr/include/finclude/", nullptr,
                       PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_OPTIONAL, false);

  char *path = find_in_search_path (&include_prefixes, argv[1], R_OK, false);
  if (!path)
    path = find_in_search_path (&prefixes, argv[1], R_OK, false);
  free_search_path (&prefixes);
  if (!path)
    return nullptr;
  char *quoted = quote_spec_argument (path, true);
  char *result = concat (argv[0], quoted, nullptr);
  free (quoted);
  free (path);
  return keep_text (result);
}

static const char *
join_spec_function (int argc, const char **argv)
{
  if (argc == 1)
    return argv[0];
  char *result = xstrdup ("");
  for (int i = 0; i < argc; ++i)
    result = reconcat (result, result, argv[i], nullptr);
  return keep_text (result);
}

const spec_function_entry spec_function_table[] = {
  { "getenv", getenv_spec_function },
  { "if-exists", if_exists_spec_function },
  { "if-exists-else", if_exists_else_spec_function },
  { "if-exists-then-else", if_exists_then_else_spec_function },
  { "sanitize", sanitize_spec_function },
  { "replace-outfile", replace_outfile_spec_function },
  { "remove-outfile", remove_outfile_spec_function },
  { "version-compare", version_compare_spec_function },
  { "include", include_spec_function },
  { "find-file", find_file_spec_function },
  { "find-plugindir", find_plugindir_spec_function },
  { "print-asm-header", print_asm_header_spec_function },
  { "compare-debug-dump-opt", compare_debug_dump_opt_spec_function },
  { "compare-debug-self-opt", compare_debug_self_opt_spec_function },
  { "pass-through-libs", pass_through_libs_spec_function },
  { "dumps", dumps_spec_function },
  { "gt", gt_spec_function },
  { "debug-level-gt", debug_level_gt_spec_function },
  { "dwarf-version-gt", dwarf_version_gt_spec_function },
  { "fortran-preinclude-file", fortran_preinclude_file_spec_function },
  { "join", join_spec_function },
  { "double-lib", avr_double_lib },
  { "no-devlib", avr_no_devlib },
  { "device-specs-file", avr_device_specs_file },
  { nullptr, nullptr },
};

const spec_function_entry *
find_spec_function (const char *name)
{
  for (const spec_function_entry *entry = spec_function_table; entry->name;
       ++entry)
    if (strcmp (entry->name, name) == 0)
      return entry;
  return nullptr;
}

// ---- The interpreter -----------------------------------------------------------

vec<const char *> argument_buffer;
vec<const char *> response_file_arguments;
int spec_function_depth = 0;
const char *temporary_name = nullptr;
temp_name_association *temp_name_associations = nullptr;

const char *current_input_name = nullptr;
size_t input_filename_length = 0;
const char *input_basename = nullptr;
size_t basename_length = 0;
size_t suffixed_basename_length = 0;
const char *input_suffix = nullptr;
int current_input_index = 0;
const compiler_rule *current_compiler = nullptr;
const char **outfiles = nullptr;
int lang_specific_extra_outfiles = 0;
bool inputs_combined = false;
const char *debug_check_files[2] = { nullptr, nullptr };
const char *sysroot_headers_suffix = nullptr;

// The argument being built grows in spec_obstack; finished arguments stay
// there for the whole run.
static xobstack spec_obstack;
static bool spec_obstack_ready;
static bool response_file_open;
static int argument_open;
static bool delete_mark;
static int output_mark;
static int library_mark;
static int linker_script_mark;
static char *suffix_substitution;
static int response_file_count;

// Whether a save-temps name would overwrite the current input: 0 not yet
// examined, 1 examined, -1 not examinable.
static int input_stat_state;
static dev_t input_device;
static ino_t input_inode;

static void
ensure_spec_obstack ()
{
  if (spec_obstack_ready)
    return;
  xobstack_begin (&spec_obstack);
  spec_obstack_ready = true;
}

static void
grow_text (const char *text, size_t length)
{
  xobstack_grow (&spec_obstack, text, length);
}

static void
grow_text (const char *text)
{
  grow_text (text, strlen (text));
}

void
set_input (const char *name)
{
  current_input_name = name;
  input_filename_length = strlen (name);
  input_basename = lbasename (name);
  suffixed_basename_length = strlen (input_basename);
  const char *dot = strrchr (input_basename, '.');
  if (dot && dot != input_basename)
    {
      basename_length = (size_t) (dot - input_basename);
      input_suffix = dot + 1;
    }
  else
    {
      basename_length = suffixed_basename_length;
      input_suffix = "";
    }
  input_stat_state = 0;
}

// Stores ARG as a finished word, recording it for removal as asked.
static void
store_argument (const char *arg, bool delete_always, bool delete_on_failure)
{
  if (response_file_open)
    response_file_arguments.safe_push (arg);
  else
    argument_buffer.safe_push (arg);
  if (delete_always || delete_on_failure)
    {
      const char *file = arg;
      const char *equals;
      if (arg[0] == '-' && (equals = strrchr (arg, '=')))
        file = equals + 1;
      record_temp_file (file, delete_always, delete_on_failure);
    }
}

static void
finish_argument ()
{
  if (!argument_open)
    return;
  xobstack_1grow (&spec_obstack, '\0');
  const char *text = static_cast<const char *> (xobstack_finish (&spec_obstack));
  if (library_mark)
    {
      char *found = find_in_search_path (&startfile_prefixes, text, R_OK, true);
      if (found)
        text = keep_text (found);
    }
  if (linker_script_mark)
    {
      char *found = find_in_search_path (&startfile_prefixes, text, R_OK, true);
      if (!found)
        {
          error ("unable to locate default linker script %qs in the library "
                 "search paths",
                 text);
          argument_open = 0;
          return;
        }
      store_argument ("--script", false, false);
      text = keep_text (found);
    }
  store_argument (text, delete_mark, output_mark);
  if (output_mark && outfiles)
    outfiles[current_input_index] = text;
  argument_open = 0;
}

static void
clear_marks ()
{
  delete_mark = false;
  output_mark = 0;
  library_mark = 0;
  linker_script_mark = 0;
}

static void
open_response_file ()
{
  if (response_file_open)
    fatal_error (UNKNOWN_LOCATION, "cannot open nested response file");
  response_file_open = true;
}

void
close_response_file ()
{
  if (!response_file_open)
    fatal_error (UNKNOWN_LOCATION, "cannot close nonexistent response file");
  response_file_open = false;
  if (response_file_arguments.is_empty ())
    return;

  char *name;
  if (!save_temps_mode)
    name = make_temp_file ("");
  else
    {
      const char *base = dump_base && *dump_base ? dump_base : nullptr;
      bool from_dump_directory = false;
      if (!base)
        {
          if (dump_directory && *dump_directory)
            {
              base = dump_directory;
              from_dump_directory = true;
            }
          else
            base = "a";
        }
      char *tail = xasprintf (".args.%d", response_file_count++);
      const char *tail_text = tail;
      if (from_dump_directory && dump_directory_dash_added)
        ++tail_text;
      name = concat (base, tail_text, nullptr);
      free (tail);
    }

  unsigned count = response_file_arguments.length ();
  char **words = static_cast<char **> (xmalloc ((count + 1) * sizeof (char *)));
  for (unsigned i = 0; i < count; ++i)
    words[i] = const_cast<char *> (response_file_arguments[i]);
  words[count] = nullptr;
  response_file_arguments.truncate (0);

  FILE *f = fopen (name, "w");
  if (!f)
    fatal_error (UNKNOWN_LOCATION, "could not open temporary response file %s",
                 name);
  if (writeargv (words, f) != 0)
    fatal_error (UNKNOWN_LOCATION,
                 "could not write to temporary response file %s", name);
  if (fclose (f) != 0)
    fatal_error (UNKNOWN_LOCATION,
                 "could not close temporary response file %s", name);
  free (words);

  char *at = concat ("@", name, nullptr);
  store_argument (at, false, false);
  if (!save_temps_mode)
    record_temp_file (name, true, true);
  free (name);
}

void
emit_option_list (const vec<char *> &options)
{
  for (unsigned i = 0; i < options.length (); ++i)
    {
      do_spec_1 (options[i], 1, nullptr);
      do_spec_1 (" ", 0, nullptr);
    }
}

void *
emit_path_option (char *directory, void *data)
{
  const path_option_info *info = static_cast<const path_option_info *> (data);
  char *path = info->realpaths ? lrealpath (directory) : xstrdup (directory);
  if (info->omit_relative && path[0] != '/')
    {
      free (path);
      return nullptr;
    }
  if (info->append_length)
    path = reconcat (path, path, info->append, nullptr);
  if (!names_directory (path, true))
    {
      free (path);
      return nullptr;
    }
  do_spec_1 (info->option, 1, nullptr);
  if (info->separate_options)
    do_spec_1 (" ", 0, nullptr);
  size_t length = strlen (path);
  if (!info->append_length && length > 1 && path[length - 1] == '/')
    path[length - 1] = '\0';
  do_spec_1 (path, 1, nullptr);
  do_spec_1 (" ", 0, nullptr);
  free (path);
  return nullptr;
}

// One option word and its value as two arguments.
static void
emit_separate (const char *option, const char *value)
{
  do_spec_1 (option, 1, nullptr);
  do_spec_1 (" ", 0, nullptr);
  do_spec_1 (value, 1, nullptr);
  do_spec_1 (" ", 0, nullptr);
}

static void
walk_with_option (search_path *list, bool multilib, path_option_info *info)
{
  walk_search_path (list, multilib, info->append_length, emit_path_option,
                    info);
}

static void
emit_include_options ()
{
  if (multilib_directory)
    emit_separate ("-imultilib", multilib_directory);
  if (multiarch_directory)
    emit_separate ("-imultiarch", multiarch_directory);
  if (exec_prefix_from_environment)
    emit_separate ("-iprefix", exec_prefix_from_environment);
  if (sysroot_changed || (sysroot && sysroot_headers_suffix))
    {
      do_spec_1 ("-isysroot", 1, nullptr);
      do_spec_1 (" ", 0, nullptr);
      do_spec_1 (sysroot ? sysroot : "", 1, nullptr);
      if (sysroot_headers_suffix)
        do_spec_1 (sysroot_headers_suffix, 1, nullptr);
      do_spec_1 (" ", 0, nullptr);
    }

  path_option_info info = { "-isystem", "include", 7, false, true, false };
  walk_with_option (&include_prefixes, false, &info);

  if (*spec_sysroot_hdrs_suffix_spec)
    {
      char *append = concat ("include-fixed", "/",
                             multilib_directory ? multilib_directory : "",
                             nullptr);
      info.append = append;
      info.append_length = strlen (append);
      walk_with_option (&include_prefixes, false, &info);
      free (append);
    }
  else
    {
      if (multiarch_directory)
        {
          char *append = concat ("include-fixed", "/", multiarch_directory,
                                 nullptr);
          info.append = append;
          info.append_length = strlen (append);
          walk_with_option (&include_prefixes, false, &info);
          free (append);
        }
      info.append = "include-fixed";
      info.append_length = strlen ("include-fixed");
      walk_with_option (&include_prefixes, false, &info);
    }
}

static bool
is_suffix_char (char c)
{
  return c == '.' || ISALNUM (c);
}

// P after a suffix: past the suffix and a following "%O".
static const char *
skip_temp_suffix (const char *p)
{
  while (is_suffix_char (*p))
    ++p;
  if (p[0] == '%' && p[1] == 'O')
    p += 2;
  return p;
}

// Whether NAME would be the current input itself.
static bool
names_current_input (const char *name)
{
  if (!current_input_name)
    return false;
  if (filename_cmp (name, current_input_name) == 0)
    return true;
  if (input_stat_state == 0)
    {
      struct stat st;
      if (stat (current_input_name, &st) == 0)
        {
          input_stat_state = 1;
          input_device = st.st_dev;
          input_inode = st.st_ino;
        }
      else
        input_stat_state = -1;
    }
  struct stat st;
  return input_stat_state == 1 && stat (name, &st) == 0
         && st.st_dev == input_device && st.st_ino == input_inode;
}

// A temporary-name escape C whose suffix starts at P; returns the position
// after the suffix.
static const char *
temporary_file_escape (const char *spec, const char *p, char c)
{
  const char *suffix_start = p;
  while (is_suffix_char (*p))
    ++p;
  size_t suffix_length = (size_t) (p - suffix_start);
  char *suffix = xstrndup (suffix_start, suffix_length);
  if (p[0] == '%' && p[1] == 'O')
    {
      p += 2;
      if (is_suffix_char (*p))
        fatal_error (UNKNOWN_LOCATION, "spec %qs has invalid %<%%0%c%>", spec,
                     *p);
      suffix = reconcat (suffix, suffix, ".o", nullptr);
    }
  if (compare_debug < 0)
    suffix = reconcat (suffix, ".gk", suffix, nullptr);
  suffix_length = strlen (suffix);

  if (save_temps_mode)
    {
      const char *name_suffix = suffix;
      bool have_basename = input_basename && basename_length;
      if (suffix_length && !output_base && !have_basename
          && !dump_directory_dash_added)
        ++name_suffix;
      // The link step leaves a '.' after the counted part of the dump
      // directory; only the counted part begins the name.
      char *name = dump_directory
                     ? xstrndup (dump_directory, (size_t) dump_directory_length)
                     : xstrdup ("");
      name = reconcat (name, name, output_base ? output_base : "", nullptr);
      if (!output_base && have_basename)
        {
          char *stem = xstrndup (input_basename, basename_length);
          name = reconcat (name, name, stem, nullptr);
          free (stem);
        }
      name = reconcat (name, name, name_suffix, nullptr);
      if (!names_current_input (name))
        {
          grow_text (name);
          temporary_name = keep_text (name);
          delete_mark = false;
          argument_open = 1;
          free (suffix);
          return p;
        }
      free (name);
    }

  int unique = c == 'u' || c == 'U' || c == 'j';
  temp_name_association *t;
  for (t = temp_name_associations; t; t = t->next)
    if (t->suffix_length == (int) suffix_length
        && strncmp (t->suffix, suffix, suffix_length) == 0
        && t->unique == unique)
      break;
  if (!t || c == 'u' || c == 'j')
    {
      if (!t)
        {
          t = static_cast<temp_name_association *> (
            xcalloc (1, sizeof (temp_name_association)));
          t->next = temp_name_associations;
          temp_name_associations = t;
        }
      free (t->suffix);
      t->suffix = xstrdup (suffix);
      t->suffix_length = (int) suffix_length;
      t->unique = unique;
      // A name made earlier for the association stays valid for the run.
      t->file_name = const_cast<char *> (keep_text (make_temp_file (suffix)));
      t->file_name_length = (int) strlen (t->file_name);
    }
  free (suffix);
  grow_text (t->file_name, (size_t) t->file_name_length);
  temporary_name = t->file_name;
  delete_mark = true;
  argument_open = 1;
  return p;
}

// The state a spec-function call saves around the expansion of its
// arguments.
struct spec_context
{
  int argument_open;
  bool delete_mark;
  int output_mark;
  int library_mark;
  int linker_script_mark;
  char *suffix_substitution;
  vec<const char *> argument_buffer;
  vec<const char *> response_file_arguments;
  char *partial;
  size_t partial_length;
};

static void
save_spec_context (spec_context *c)
{
  c->argument_open = argument_open;
  c->delete_mark = delete_mark;
  c->output_mark = output_mark;
  c->library_mark = library_mark;
  c->linker_script_mark = linker_script_mark;
  c->suffix_substitution = suffix_substitution;
  c->argument_buffer = argument_buffer;
  c->response_file_arguments = response_file_arguments;
  c->partial_length = xobstack_size (&spec_obstack);
  c->partial = c->partial_length
                 ? static_cast<char *> (xobstack_finish (&spec_obstack))
                 : nullptr;
  suffix_substitution = nullptr;
  argument_buffer.create (10);
  response_file_arguments.create (10);
}

static void
restore_spec_context (spec_context *c)
{
  argument_buffer.release ();
  response_file_arguments.release ();
  free (suffix_substitution);
  argument_open = c->argument_open;
  delete_mark = c->delete_mark;
  output_mark = c->output_mark;
  library_mark = c->library_mark;
  linker_script_mark = c->linker_script_mark;
  suffix_substitution = c->suffix_substitution;
  argument_buffer = c->argument_buffer;
  response_file_arguments = c->response_file_arguments;
  if (c->partial_length)
    grow_text (c->partial, c->partial_length);
}

// The call "%:NAME(ARGS)" whose name starts at P; the position after its
// ")", or null when expanding its result failed.  *MATCHED (when given)
// says whether the function returned a text.
static const char *
call_spec_function (const char *p, bool *matched, const char *soft_match)
{
  ++spec_function_depth;
  const char *name_start = p;
  while (*p != '(')
    {
      if (!*p)
        fatal_error (UNKNOWN_LOCATION, "no arguments for spec function");
      if (!ISALNUM (*p) && *p != '-' && *p != '_')
        fatal_error (UNKNOWN_LOCATION, "malformed spec function name");
      ++p;
    }
  char *name = xstrndup (name_start, (size_t) (p - name_start));

  const char *args_start = ++p;
  int depth = 0;
  for (;; ++p)
    {
      if (!*p)
        fatal_error (UNKNOWN_LOCATION, "malformed spec function arguments");
      if (*p == '(')
        ++depth;
      else if (*p == ')' && depth-- == 0)
        break;
    }
  char *args = xstrndup (args_start, (size_t) (p - args_start));

  const spec_function_entry *entry = find_spec_function (name);
  if (!entry)
    fatal_error (UNKNOWN_LOCATION, "unknown spec function %qs", name);

  spec_context saved;
  save_spec_context (&saved);
  if (expand_spec (args, soft_match) < 0)
    fatal_error (UNKNOWN_LOCATION, "error in arguments to spec function %qs",
                 name);
  const char *result = entry->handler ((int) argument_buffer.length (),
                                       argument_buffer.address ());
  restore_spec_context (&saved);

  const char *next = p + 1;
  if (result && do_spec_1 (result, 0, nullptr) < 0)
    next = nullptr;
  if (matched)
    *matched = result != nullptr;
  free (name);
  free (args);
  --spec_function_depth;
  return next;
}

// The text of a %e or %n message at P (up to the newline), translated.
static const char *
message_escape (const char *p, const char **end)
{
  const char *q = p;
  while (*q && *q != '\n')
    ++q;
  char *text = xstrndup (p, (size_t) (q - p));
  *end = q;
  return text;
}

static int do_spec_2 (const char *spec, int literal, const char *soft_match);

int
do_spec_1 (const char *spec, int literal, const char *soft_match)
{
  enter_spec_level ();
  int value = do_spec_2 (spec, literal, soft_match);
  --spec_depth;
  return value;
}

static int
do_spec_2 (const char *spec, int literal, const char *soft_match)
{
  ensure_spec_obstack ();
  const char *p = spec;
  if (literal && !*spec)
    argument_open = 1;

  while (char c = *p++)
    {
      if (literal)
        {
          xobstack_1grow (&spec_obstack, c);
          argument_open = 1;
          continue;
        }
      switch (c)
        {
        case '\n':
          finish_argument ();
          if (argument_buffer.length () > 0
              && strcmp (argument_buffer.last (), "|") == 0)
            {
              if (global_options.x_pipe)
                break;
              argument_buffer.pop ();
            }
          put_collect_options_variable ();
          if (argument_buffer.length () > 0 && execute () != 0)
            return -1;
          argument_buffer.truncate (0);
          response_file_arguments.truncate (0);
          argument_open = 0;
          clear_marks ();
          break;

        case '|':
          finish_argument ();
          xobstack_1grow (&spec_obstack, c);
          argument_open = 1;
          break;

        case ' ':
        case '\t':
          finish_argument ();
          clear_marks ();
          break;

        case '\\':
          if (*p)
            xobstack_1grow (&spec_obstack, *p++);
          argument_open = 1;
          break;

        case '%':
          c = *p++;
          if (!c)
            fatal_error (UNKNOWN_LOCATION, "spec %qs invalid", spec);
          switch (c)
            {
            case '%':
              xobstack_1grow (&spec_obstack, '%');
              break;

            case '"':
              finish_argument ();
              argument_open = 1;
              finish_argument ();
              break;

            case 'b':
            case 'B':
              zaf_assert (input_basename && *input_basename);
              if (!output_mark && dump_directory && *dump_directory)
                grow_text (dump_directory);
              if (output_mark || !output_base)
                grow_text (input_basename, basename_length);
              else
                grow_text (output_base);
              if (compare_debug < 0)
                grow_text (".gk");
              if (c == 'B')
                grow_text (input_basename + basename_length,
                           suffixed_basename_length - basename_length);
              argument_open = 1;
              break;

            case 'd':
              delete_mark = true;
              break;
            case 'w':
              output_mark = 1;
              break;
            case 's':
              library_mark = 1;
              break;
            case 'T':
              linker_script_mark = 1;
              break;

            case 'i':
              if (inputs_combined)
                {
                  if (response_file_given)
                    open_response_file ();
                  for (int i = 0; i < n_infiles; ++i)
                    {
                      input_file_record *in = &input_files[i];
                      if ((!in->language || in->language[0] != '*')
                          && in->compiler == current_compiler)
                        {
                          store_argument (in->name, false, false);
                          in->compiled = 1;
                        }
                    }
                  if (response_file_given)
                    close_response_file ();
                }
              else
                {
                  grow_text (current_input_name, input_filename_length);
                  argument_open = 1;
                }
              break;

            case 'o':
              if (response_file_given)
                open_response_file ();
              for (int i = 0; i < n_infiles + lang_specific_extra_outfiles; ++i)
                if (outfiles && outfiles[i])
                  store_argument (outfiles[i], false, false);
              if (response_file_given)
                close_response_file ();
              break;

            case 'O':
              grow_text (".o");
              argument_open = 1;
              break;

            case 'g':
            case 'u':
            case 'U':
              p = temporary_file_escape (spec, p, c);
              break;

            case 'j':
              {
                struct stat st;
                if (!save_temps_mode && stat ("/dev/null", &st) == 0
                    && !S_ISDIR (st.st_mode) && access ("/dev/null", W_OK) == 0)
                  {
                    grow_text ("/dev/null");
                    delete_mark = false;
                    argument_open = 1;
                  }
                else
                  p = temporary_file_escape (spec, p, c);
              }
              break;

            case '|':
              if (global_options.x_pipe)
                {
                  grow_text ("-");
                  delete_mark = false;
                  argument_open = 1;
                  p = skip_temp_suffix (p);
                }
              else
                p = temporary_file_escape (spec, p, 'g');
              break;

            case 'm':
              if (global_options.x_pipe)
                p = skip_temp_suffix (p);
              else
                p = temporary_file_escape (spec, p, 'g');
              break;

            case '.':
              {
                const char *start = p - 1;
                while (*p && *p != ' ' && *p != '%')
                  ++p;
                free (suffix_substitution);
                suffix_substitution = xstrndup (start, (size_t) (p - start));
              }
              break;

            case 'V':
              if (outfiles)
                outfiles[current_input_index] = nullptr;
              break;

            case 'W':
              {
                if (*p != '{')
                  fatal_error (UNKNOWN_LOCATION,
                               "spec %qs has invalid %<%%W%c%>", spec, *p);
                unsigned before = argument_buffer.length ();
                p = expand_braces (p + 1);
                if (!p)
                  return -1;
                finish_argument ();
                if (argument_buffer.length () > before)
                  record_temp_file (argument_buffer.last (), 0, 1);
              }
              break;

            case '@':
              if (*p != '{')
                fatal_error (UNKNOWN_LOCATION, "spec %qs has invalid %<%%@%c%>",
                             spec, *p);
              if (response_file_given)
                open_response_file ();
              p = expand_braces (p + 1);
              if (response_file_given)
                close_response_file ();
              if (!p)
                return -1;
              break;

            case '{':
              p = expand_braces (p);
              if (!p)
                return -1;
              break;

            case ':':
              p = call_spec_function (p, nullptr, soft_match);
              if (!p)
                return -1;
              break;

            case '(':
              {
                const char *name = p;
                while (*p && *p != ')')
                  ++p;
                named_spec *found
                  = find_named_spec (name, (size_t) (p - name));
                if (*p == ')')
                  ++p;
                if (found)
                  {
                    const named_spec *outer = spec_in_hand;
                    spec_in_hand = found;
                    int value = do_spec_1 (*found->text_slot, 0, nullptr);
                    spec_in_hand = outer;
                    if (value != 0)
                      return value;
                  }
              }
              break;

            case '*':
              if (!soft_match)
                {
                  error ("spec failure: %<%%*%> has not been initialized by "
                         "pattern match");
                  break;
                }
              if (*soft_match)
                do_spec_1 (soft_match, 1, nullptr);
              if (*p == '\0' || *p == '}')
                do_spec_1 (" ", 0, nullptr);
              break;

            case '<':
            case '>':
              {
                size_t length = 0;
                while (p[length] && p[length] != ' ' && p[length] != '\t')
                  ++length;
                bool starred = length && p[length - 1] == '*';
                size_t compared = length - starred;
                int bits = c == '>' ? SWITCH_IGNORE | SWITCH_KEEP_FOR_COLLECT
                                    : SWITCH_IGNORE;
                for (int i = 0; i < switch_count; ++i)
                  {
                    switch_record *sw = &switch_table[i];
                    if (strncmp (sw->text, p, compared) == 0
                        && (starred || sw->text[compared] == '\0'))
                      {
                        sw->condition |= bits;
                        if (sw->known)
                          sw->validated = 1;
                      }
                  }
                p += length;
              }
              break;

            case 'x':
              {
                if (*p != '{')
                  fatal_error (UNKNOWN_LOCATION,
                               "spec %qs has invalid %<%%x%c%>", spec, *p);
                const char *start = ++p;
                while (*p && *p != '}')
                  ++p;
                char *option = xstrndup (start, (size_t) (p - start));
                if (*p)
                  ++p;
                for (unsigned i = 0; i < linker_options.length (); ++i)
                  if (strcmp (linker_options[i], option) == 0)
                    {
                      free (option);
                      return 0;
                    }
                linker_options.safe_push (option);
              }
              break;

            case 'X':
              emit_option_list (linker_options);
              break;
            case 'Y':
              emit_option_list (assembler_options);
              break;
            case 'Z':
              emit_option_list (preprocessor_options);
              break;

            case '1':
            case '2':
            case 'a':
            case 'A':
            case 'C':
            case 'E':
            case 'G':
            case 'L':
            case 'l':
            case 'S':
              {
                const char *text;
                switch (c)
                  {
                  case '1': text = spec_dremm; break;
                  case '2': text = spec_dremmplus; break;
                  case 'a': text = spec_asm; break;
                  case 'A': text = spec_asm_final; break;
                  case 'C':
                    text = current_compiler && current_compiler->cpp_spec
                             ? current_compiler->cpp_spec
                             : spec_cpp;
                    break;
                  case 'E': text = spec_endfile; break;
                  case 'G': text = spec_libzaf; break;
                  case 'L': text = spec_lib; break;
                  case 'l': text = spec_link; break;
                  default: text = spec_startfile; break;
                  }
                int value = do_spec_1 (text, 0, nullptr);
                if (value != 0)
                  return value;
              }
              break;

            case 'I':
              emit_include_options ();
              break;

            case 'D':
              {
                path_option_info info = { "-L", nullptr, 0, false, false,
                                          false };
                walk_with_option (&startfile_prefixes, true, &info);
              }
              break;

            case 'P':
              {
                path_option_info info = { "-rpath", nullptr, 0, false, true,
                                          true };
                walk_with_option (&startfile_prefixes, true, &info);
              }
              break;

            case 'M':
              grow_text (multilib_os_directory ? multilib_os_directory : ".");
              break;

            case 'R':
              if (sysroot)
                {
                  grow_text (sysroot);
                  if (sysroot_suffix)
                    grow_text (sysroot_suffix);
                }
              break;

            case 'e':
              {
                const char *end;
                const char *text = message_escape (p, &end);
                error ("%s", _(text));
                free (const_cast<char *> (text));
                return -1;
              }

            case 'n':
              {
                const char *end;
                const char *text = message_escape (p, &end);
                inform (UNKNOWN_LOCATION, "%s", _(text));
                free (const_cast<char *> (text));
                p = *end ? end + 1 : end;
              }
              break;

            default:
              error ("spec failure: unrecognized spec option %qc", c);
              break;
            }
          break;

        default:
          xobstack_1grow (&spec_obstack, c);
          argument_open = 1;
          break;
        }
    }

  if (spec_function_depth && argument_open)
    finish_argument ();
  return 0;
}

void
reset_spec_interpreter ()
{
  if (spec_obstack_ready)
    xobstack_release (&spec_obstack);
  spec_obstack_ready = false;
  argument_buffer.release ();
  response_file_arguments.release ();
  for (unsigned i = 0; i < kept_texts.length (); ++i)
    free (kept_texts[i]);
  kept_texts.release ();
  while (temp_name_association *t = temp_name_associations)
    {
      temp_name_associations = t->next;
      free (t->suffix);
      free (t);
    }
  free (suffix_substitution);
  suffix_substitution = nullptr;
  response_file_open = false;
  argument_open = 0;
  clear_marks ();
  spec_function_depth = 0;
  spec_depth = 0;
  spec_file_depth = 0;
  spec_in_hand = nullptr;
  temporary_name = nullptr;
  response_file_count = 0;
}

int
expand_spec (const char *spec, const char *soft_match)
{
  ensure_spec_obstack ();
  argument_buffer.truncate (0);
  response_file_arguments.truncate (0);
  argument_open = 0;
  clear_marks ();
  free (suffix_substitution);
  suffix_substitution = nullptr;
  int value = do_spec_1 (spec, 0, soft_match);
  finish_argument ();
  return value;
}

int
run_pending_commands ()
{
  if (argument_buffer.length () > 0
      && strcmp (argument_buffer.last (), "|") == 0)
    argument_buffer.pop ();
  put_collect_options_variable ();
  if (argument_buffer.length () > 0)
    return execute ();
  return 0;
}

int
run_spec (const char *spec)
{
  int value = expand_spec (spec, nullptr);
  if (value != 0)
    return value;
  return run_pending_commands ();
}

// ---- Conditional sections and switches --------------------------------------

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
        if (!suffix_substitution)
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
        do_spec_1 (suffix_substitution, 1, nullptr);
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
  for (;; ++p)
    {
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
          free (suffix_substitution);
          suffix_substitution = nullptr;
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
  --spec_depth;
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
          if (strncmp (switch_table[i].text, atom, length) == 0
              && (starred || switch_table[i].text[length] == '\0')
              && (switch_table[i].known || user_spec))
            switch_table[i].validated = 1;

      if (!braced)
        return p;
      if (*p)
        ++p;
      if (*p && (p[-1] == '|' || p[-1] == '&'))
        continue;
      if (*p && p[-1] == ':')
        {
          while (*p && *p != ';' && *p != '}')
            {
              if (*p != '%')
                {
                  ++p;
                  continue;
                }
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
  const named_spec *outer = spec_in_hand;
  spec_in_hand = spec;
  const char *p = text;
  while (*p)
    {
      if (*p++ != '%')
        continue;
      if (*p == '{' || *p == '<')
        {
          bool braced = *p == '{';
          p = mark_switches_valid (p + 1, user_spec, braced);
        }
      else if ((p[0] == 'W' || p[0] == '@') && p[1] == '{')
        p = mark_switches_valid (p + 2, user_spec, true);
    }
  spec_in_hand = outer;
}

// ---- Execution of command sets -------------------------------------------------

// Every command between the pipes of the command set must name a program:
// an empty one would reach the process layer without one.
static void
check_pipeline_commands ()
{
  unsigned n = argument_buffer.length ();
  int command_number = 1;
  bool empty = true;
  for (unsigned i = 0; i <= n; ++i)
    {
      bool pipe = i < n && strcmp (argument_buffer[i], "|") == 0;
      if (i < n && !pipe)
        {
          empty = false;
          continue;
        }
      if (empty)
        {
          char *text = xstrdup ("");
          for (unsigned j = 0; j < n; ++j)
            text = reconcat (text, text, j ? " " : "", argument_buffer[j],
                             nullptr);
          fatal_error (UNKNOWN_LOCATION,
                       "command %d of the pipeline %qs names no program",
                       command_number, text);
        }
      ++command_number;
      empty = true;
    }
}

// No command may write its output over the input being compiled, whatever
// name the spec gave the output (under -save-temps the preprocessed output
// of x.i is x.i).
static void
check_outputs_spare_the_input ()
{
  if (!current_input_name)
    return;
  unsigned n = argument_buffer.length ();
  for (unsigned i = 0; i + 1 < n; ++i)
    if (strcmp (argument_buffer[i], "-o") == 0
        && !names_no_file (argument_buffer[i + 1])
        && names_same_file (argument_buffer[i + 1], current_input_name))
      fatal_error (UNKNOWN_LOCATION, "input file %qs is the same as output file",
                   argument_buffer[i + 1]);
}

// Whether WORD needs no quotes in a -### listing.
static bool
plain_listing_word (const char *word)
{
  if (!*word)
    return false;
  for (const char *p = word; *p; ++p)
    if (!ISALNUM (*p) && *p != '_' && *p != '-' && *p != '.' && *p != '/')
      return false;
  return true;
}

// WORD in double quotes with '"', '$', '\\' and '`' escaped, so that a
// shell reading the listing gets the word back.
static void
print_quoted_word (FILE *stream, const char *word, bool escape_backquote)
{
  fputs (" \"", stream);
  for (const char *p = word; *p; ++p)
    {
      if (*p == '"' || *p == '$' || *p == '\\'
          || (escape_backquote && *p == '`'))
        fputc ('\\', stream);
      fputc (*p, stream);
    }
  fputc ('"', stream);
}

// The -wrapper words in front of the command set.
static void
insert_wrapper (const char *wrapper)
{
  char *copy = const_cast<char *> (keep_text (xstrdup (wrapper)));
  vec<const char *> pieces;
  pieces.create (4);
  char *p = copy;
  while (*p == ',')
    ++p;
  for (;;)
    {
      pieces.safe_push (p);
      char *comma = strchr (p, ',');
      if (!comma)
        break;
      *comma = '\0';
      p = comma + 1;
      while (*p == ',')
        ++p;
    }
  unsigned before = argument_buffer.length ();
  for (unsigned i = 0; i < pieces.length (); ++i)
    argument_buffer.safe_insert (i, pieces[i]);
  zaf_assert (argument_buffer.length () == before + pieces.length ());
  pieces.release ();
}

struct command
{
  const char *program;
  const char **argv;
  // The looked-up path that replaced argv[0], or null.
  char *found;
};

int
execute ()
{
  if (spec_function_depth)
    internal_error ("%s", "execute");
  check_pipeline_commands ();
  check_outputs_spare_the_input ();

  if (global_options.x_wrapper)
    {
      char *found = find_in_search_path (&exec_prefixes, argument_buffer[0],
                                         X_OK, false);
      if (found)
        argument_buffer[0] = keep_text (found);
      insert_wrapper (global_options.x_wrapper);
    }

  int n_commands = 1;
  for (unsigned i = 0; i < argument_buffer.length (); ++i)
    if (strcmp (argument_buffer[i], "|") == 0)
      ++n_commands;
  argument_buffer.safe_push (nullptr);

  command *commands
    = static_cast<command *> (xcalloc ((size_t) n_commands, sizeof (command)));
  const char **words = argument_buffer.address ();
  commands[0].program = words[0];
  commands[0].argv = words;
  if (!global_options.x_wrapper)
    {
      commands[0].found
        = find_in_search_path (&exec_prefixes, words[0], X_OK, false);
      if (commands[0].found)
        words[0] = commands[0].found;
    }
  int n = 1;
  for (unsigned i = 0; words[i]; ++i)
    if (strcmp (words[i], "|") == 0)
      {
        words[i] = nullptr;
        command *c = &commands[n++];
        c->program = words[i + 1];
        c->argv = &words[i + 1];
        if (c->program)
          {
            c->found = find_in_search_path (&exec_prefixes, c->program, X_OK,
                                            false);
            if (c->found)
              c->argv[0] = c->found;
          }
      }

  if (global_options.x_v)
    {
      if (help_requested)
        fputc ('\n', stderr);
      for (int i = 0; i < n_commands; ++i)
        {
          for (const char **w = commands[i].argv; *w; ++w)
            if (dry_run_count)
              {
                if (plain_listing_word (*w))
                  fprintf (stderr, " %s", *w);
                else if (!**w)
                  fputs (" \"\"", stderr);
                else
                  print_quoted_word (stderr, *w, true);
              }
            else if (!**w)
              fputs (" \"\"", stderr);
            else
              fprintf (stderr, " %s", *w);
          if (i + 1 < n_commands)
            fputs (" |\n", stderr);
        }
      fputc ('\n', stderr);
      fflush (stderr);
      if (dry_run_count)
        {
          ++commands_run;
          for (int i = 0; i < n_commands; ++i)
            if (commands[i].found)
              {
                commands[i].argv[0] = commands[i].program;
                free (commands[i].found);
              }
          free (commands);
          return 0;
        }
    }

  bool timing = global_options.x_time || report_times_to_file;
  pex_obj *pex = pex_init (PEX_USE_PIPES | (timing ? PEX_RECORD_TIMES : 0),
                           progname, temporary_name);
  for (int i = 0; i < n_commands; ++i)
    {
      command *c = &commands[i];
      int err = 0;
      int flags = (i + 1 == n_commands ? PEX_LAST : 0)
                  | (c->found ? 0 : PEX_SEARCH);
      const char *message
        = pex_run (pex, flags, c->argv[0], const_cast<char *const *> (c->argv),
                   nullptr, nullptr, &err);
      if (message)
        {
          if (err)
            {
              errno = err;
              fatal_error (UNKNOWN_LOCATION, "cannot execute %qs: %s: %m",
                           c->argv[0], message);
            }
          fatal_error (UNKNOWN_LOCATION, "cannot execute %qs: %s", c->argv[0],
                       message);
        }
      if (i > 0 && c->found)
        {
          c->argv[0] = c->program;
          free (c->found);
          c->found = nullptr;
        }
    }

  ++commands_run;
  int *statuses = static_cast<int *> (xcalloc ((size_t) n_commands, sizeof (int)));
  if (!pex_get_status (pex, n_commands, statuses))
    fatal_error (UNKNOWN_LOCATION, "failed to get exit status: %m");
  pex_time *times = nullptr;
  if (timing)
    {
      times = static_cast<pex_time *> (
        xcalloc ((size_t) n_commands, sizeof (pex_time)));
      if (!pex_get_times (pex, n_commands, times))
        fatal_error (UNKNOWN_LOCATION, "failed to get process times: %m");
    }
  pex_free (pex);

  int result = 0;
  for (int i = 0; i < n_commands; ++i)
    {
      int status = statuses[i];
      const char *program = commands[i].program;
      if (WIFSIGNALED (status))
        {
          int sig = WTERMSIG (status);
          if (sig == SIGPIPE)
            {
              ++signal_failures;
              result = -1;
            }
          else if (sig == SIGINT || sig == SIGQUIT || sig == SIGKILL
                   || sig == SIGTERM)
            fatal_error (UNKNOWN_LOCATION, "%s signal terminated program %s",
                         strsignal (sig), program);
          else
            internal_error_no_backtrace ("%s signal terminated program %s",
                                         strsignal (sig), program);
        }
      else if (WIFEXITED (status) && WEXITSTATUS (status) != 0)
        {
          if (global_options.x_freport_bug && WEXITSTATUS (status) == 4
              && i == 0)
            {
              // A compiler proper's internal error: try to reproduce it.
              const char *path = commands[0].found ? commands[0].found
                                                   : commands[0].argv[0];
              const char *slash = strrchr (path, '/');
              if (slash && strncmp (slash + 1, "dremm", 5) == 0)
                reproduce_internal_error (commands[0].argv);
            }
          if (WEXITSTATUS (status) > highest_child_status)
            highest_child_status = WEXITSTATUS (status);
          result = -1;
        }

      if (timing)
        {
          const pex_time &t = times[i];
          double user = t.user_seconds + t.user_microseconds / 1.0e6;
          double system = t.system_seconds + t.system_microseconds / 1.0e6;
          if (user + system != 0)
            {
              if (global_options.x_time)
                fnotice (stderr, "# %s %.2f %.2f\n", program, user, system);
              if (report_times_to_file)
                {
                  fprintf (report_times_to_file, "%g %g", user, system);
                  for (const char **w = commands[i].argv; *w; ++w)
                    if (strpbrk (*w, "\"$\\ \t\n\v\f\r"))
                      print_quoted_word (report_times_to_file, *w, false);
                    else
                      fprintf (report_times_to_file, " %s", *w);
                  fputc ('\n', report_times_to_file);
                }
            }
        }
    }

  if (commands[0].found)
    {
      commands[0].argv[0] = commands[0].program;
      free (commands[0].found);
    }
  free (statuses);
  free (times);
  free (commands);
  return result;
}

// ---- Per-input compilation and the link step --------------------------------

switch_table_state first_run_switches = { nullptr, 0, 0 };
switch_table_state second_run_switches = { nullptr, 0, 0 };

bool
prepare_input_files (char **link_only_inputs)
{
  if (n_infiles == library_count)
    fatal_error (UNKNOWN_LOCATION, "no input files");
  if (seen_error ())
    return true;

  int slots = n_infiles + lang_specific_extra_outfiles;
  outfiles = static_cast<const char **> (xcalloc ((size_t) slots + 1,
                                                  sizeof (char *)));
  *link_only_inputs = static_cast<char *> (xcalloc ((size_t) n_infiles + 1, 1));
  inputs_combined = output_name_given || global_options.x_fwpa;

  int with_compiler = 0;
  for (int i = 0; i < n_infiles; ++i)
    {
      input_file_record *in = &input_files[i];
      const compiler_rule *rule
        = find_compiler_rule (in->name, strlen (in->name), in->language);
      if (rule && !rule->combinable)
        inputs_combined = false;
      if (with_compiler && rule != current_compiler && in->language
          && in->language[0] != '*')
        in->compiler = rule;
      else if (rule)
        {
          ++with_compiler;
          current_compiler = rule;
          in->compiler = rule;
        }
      else
        {
          (*link_only_inputs)[i] = 1;
          in->compiler = nullptr;
        }
      in->compiled = 0;
      in->preprocessed = 0;
    }

  if (!inputs_combined && stop_before_link && output_name_given
      && with_compiler > 1)
    fatal_error (UNKNOWN_LOCATION,
                 "cannot specify %<-o%> with %<-c%>, %<-S%> or %<-E%> with "
                 "multiple files");
  return false;
}

// Runs SPEC: expansion, then the commands left.
static int
run_rule_spec (const char *spec)
{
  int value = expand_spec (spec, nullptr);
  if (value == 0)
    value = run_pending_commands ();
  return value;
}

static void
free_debug_check_files ()
{
  for (const char *&name : debug_check_files)
    {
      free (const_cast<char *> (name));
      name = nullptr;
    }
}

// The two final-insns dumps have the same contents.
static bool
compare_debug_dumps (const char *first, const char *second)
{
  struct stat st1, st2;
  if (stat (first, &st1) != 0 || !S_ISREG (st1.st_mode))
    {
      error ("%s: could not determine length of compare-debug file %s",
             current_input_name, first);
      return false;
    }
  if (stat (second, &st2) != 0 || (st1.st_mode & S_IFMT) != (st2.st_mode & S_IFMT))
    {
      error ("%s: could not determine length of compare-debug file %s",
             current_input_name, second);
      return false;
    }
  if (st1.st_size != st2.st_size)
    {
      error ("%s: %<-fcompare-debug%> failure (length)", current_input_name);
      return false;
    }

  size_t length = (size_t) st1.st_size;
  const char *names[2] = { first, second };
  void *maps[2] = { MAP_FAILED, MAP_FAILED };
  bool mapped = true;
  for (int k = 0; k < 2 && length; ++k)
    {
      int fd = open (names[k], O_RDONLY);
      if (fd < 0)
        {
          error ("%s: could not open compare-debug file %s",
                 current_input_name, names[k]);
          if (k == 1)
            munmap (maps[0], length);
          return false;
        }
      maps[k] = mmap (nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
      close (fd);
      if (maps[k] == MAP_FAILED)
        {
          if (k == 1)
            munmap (maps[0], length);
          mapped = false;
          break;
        }
    }
  if (!length)
    return true;
  if (mapped)
    {
      bool same = memcmp (maps[0], maps[1], length) == 0;
      munmap (maps[0], length);
      munmap (maps[1], length);
      if (!same)
        error ("%s: %<-fcompare-debug%> failure", current_input_name);
      return same;
    }

  FILE *f1 = fopen (first, "r");
  if (!f1)
    {
      error ("%s: could not open compare-debug file %s", current_input_name,
             first);
      return false;
    }
  FILE *f2 = fopen (second, "r");
  if (!f2)
    {
      fclose (f1);
      error ("%s: could not open compare-debug file %s", current_input_name,
             second);
      return false;
    }
  bool same = true;
  for (;;)
    {
      int c1 = fgetc (f1), c2 = fgetc (f2);
      if (c1 != c2)
        {
          same = false;
          break;
        }
      if (c1 == EOF)
        break;
    }
  fclose (f1);
  fclose (f2);
  if (!same)
    error ("%s: %<-fcompare-debug%> failure", current_input_name);
  return same;
}

static void
swap_switch_tables (switch_table_state *saved, const switch_table_state &use)
{
  saved->table = switch_table;
  saved->count = switch_count;
  saved->size = switch_table_size;
  switch_table = use.table;
  switch_count = use.count;
  switch_table_size = use.size;
}

// The second compilation of -fcompare-debug and the comparison of the
// dumps; false when the input failed.
static bool
recompile_and_compare (const compiler_rule *rule)
{
  if (global_options.x_v)
    inform (UNKNOWN_LOCATION, "recompiling with %<-fcompare-debug%>");
  compare_debug = -compare_debug;
  switch_table_state saved = { nullptr, 0, 0 };
  bool swapped = second_run_switches.table != nullptr;
  if (swapped)
    swap_switch_tables (&saved, second_run_switches);
  int value = run_rule_spec (rule->spec);
  if (swapped)
    {
      switch_table_state second;
      swap_switch_tables (&second, saved);
    }
  compare_debug = -compare_debug;

  bool ok = true;
  if (value < 0)
    {
      error ("during %<-fcompare-debug%> recompilation");
      ok = false;
    }
  zaf_assert (debug_check_files[1]
              && filename_cmp (debug_check_files[0], debug_check_files[1]) != 0);
  if (global_options.x_v)
    inform (UNKNOWN_LOCATION, "comparing final insns dumps");
  if (!compare_debug_dumps (debug_check_files[0], debug_check_files[1]))
    ok = false;
  free_debug_check_files ();
  return ok;
}

void
compile_input_files (char *link_only_inputs)
{
  for (int i = 0; i < n_infiles; ++i)
    {
      input_file_record *in = &input_files[i];
      current_input_index = i;
      set_input (in->name);
      if (in->compiled)
        continue;

      outfiles[i] = current_input_name;
      const compiler_rule *rule
        = find_compiler_rule (in->name, input_filename_length, in->language);
      current_compiler = rule;
      bool failed = false;
      if (!rule)
        link_only_inputs[i] = 1;
      else if (rule->spec[0] == '#')
        {
          error ("%s: %s compiler not installed on this system", in->name,
                 rule->spec + 1);
          failed = true;
        }
      else
        {
          if (compare_debug)
            free_debug_check_files ();
          int value = run_rule_spec (rule->spec);
          in->compiled = 1;
          if (value < 0)
            {
              if (compare_debug)
                free_debug_check_files ();
              failed = true;
            }
          else if (compare_debug && debug_check_files[0])
            failed = !recompile_and_compare (rule);
          else if (compare_debug)
            {
              free (const_cast<char *> (debug_check_files[1]));
              debug_check_files[1] = nullptr;
            }
        }

      if (failed)
        {
          remove_failure_files ();
          ++global_dc->kind_counts[DIAG_ERROR];
        }
      clear_failure_files ();
    }

  for (int i = 0; i < n_infiles; ++i)
    if (input_files[i].compiler
        || (input_files[i].language && input_files[i].language[0] != '*'))
      {
        set_input (input_files[i].name);
        break;
      }
  if (!seen_error ())
    {
      current_input_index = n_infiles;
      if (lang_specific_pre_link ())
        ++global_dc->kind_counts[DIAG_ERROR];
    }
}

void
detect_jobserver ()
{
  jobserver_info info;
  if (!info.usable && info.makeflags_without_auth[0])
    env.xput (xstrdup (info.makeflags_without_auth));
}

static bool
live_switch_is (const char *text)
{
  for (int i = 0; i < switch_count; ++i)
    if (strcmp (switch_table[i].text, text) == 0 && switch_is_live (i, -1))
      return true;
  return false;
}

void
run_link_step (const char *program, char *link_only_inputs)
{
  int linker_inputs = 0;
  for (int i = 0; i < n_infiles; ++i)
    if (link_only_inputs[i] || outfiles[i])
      ++linker_inputs;

  // Dump names of the link: the output base and a dot end the prefix.
  if (output_base && *output_base)
    {
      char *joined = concat (dump_directory ? dump_directory : "", output_base,
                             ".", nullptr);
      free (dump_directory);
      dump_directory = joined;
      dump_directory_length += strlen (output_base) + 1;
      dump_directory_dash_added = true;
    }
  else if (dump_directory_dash_added)
    {
      zaf_assert (dump_directory_length > 0
                  && dump_directory[dump_directory_length - 1] == '-');
      dump_directory[dump_directory_length - 1] = '.';
    }
  if (dump_directory_dash_added)
    {
      zaf_assert (dump_directory_length > 0
                  && dump_directory[dump_directory_length - 1] == '.');
      --dump_directory_length;
    }
  free (output_base);
  output_base = nullptr;
  output_base_length = 0;
  input_basename = nullptr;
  basename_length = 0;
  suffixed_basename_length = 0;

  bool linker_ran = false;
  if (linker_inputs > 0 && !seen_error () && subprocess_help < 2)
    {
      int before = commands_run;
      detect_jobserver ();
      if (!stop_before_link)
        {
          if (strcmp (spec_linker, "harrow") == 0)
            {
              char *found
                = find_in_search_path (&exec_prefixes, "harrow", X_OK, false);
              if (!found)
                set_static_spec (&spec_linker, "ld", false);
              free (found);
            }
          if (!live_switch_is ("fno-use-linker-plugin"))
            {
              char *plugin = find_in_search_path (&exec_prefixes,
                                                  "liblto_plugin.so", R_OK,
                                                  false);
              if (!plugin)
                fatal_error (UNKNOWN_LOCATION,
                             "%<-fuse-linker-plugin%>, but %s not found",
                             "liblto_plugin.so");
              set_static_spec (&spec_linker_plugin_file,
                               quote_spec_argument (plugin, true), true);
              free (plugin);
            }
          set_static_spec (&spec_lto_zaf, program, false);
        }
      env.xput (build_search_text (&exec_prefixes, "COMPILER_PATH", true,
                                   false));
      env.xput (build_search_text (&startfile_prefixes, "LIBRARY_PATH", true,
                                   true));
      if (subprocess_help == 1)
        {
          printf ("%s", _("\nLinker options\n==============\n\n"));
          printf ("%s", _("Use \"-Wl,OPTION\" to pass \"OPTION\" to the "
                          "linker.\n\n"));
          fflush (stdout);
        }
      if (!link_command_spec)
        link_command_spec = builtin_link_command_spec;
      if (run_rule_spec (link_command_spec) < 0)
        global_dc->kind_counts[DIAG_ERROR] = 1;
      linker_ran = commands_run != before;
    }

  if (!linker_ran && !seen_error ())
    for (int i = 0; i < n_infiles; ++i)
      if (link_only_inputs[i]
          && !(input_files[i].language && input_files[i].language[0] == '*'))
        {
          warning (0, "%s: linker input file unused because linking not done",
                   outfiles[i]);
          if (access (outfiles[i], F_OK) < 0)
            error ("%s: linker input file not found: %m", outfiles[i]);
        }
}
