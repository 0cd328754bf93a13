// Spec files: the reader of their entries and of the %include, %include_noerr
// and %rename directives, and the operations on the named specs that the
// entries perform.

#include "zaf-spec-file.h"

#include "diagnostic-core.h"
#include "input.h"
#include "opts.h"
#include "search-path.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"
#include "zaf-spec.h"
#include "zaf-specs-table.h"
#include "zaf-specs.h"
#include "zaf.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A text of "+" and white space adds to the spec instead of replacing it.
static bool
appends_to_spec (const char *text)
{
  // The white space after '+' is part of the test, so "+x" or a lone "+" replaces the spec with
  // that very text.
  return text[0] == '+' && (text[1] == ' ' || text[1] == '\t'
                            || text[1] == '\n' || text[1] == '\r'
                            || text[1] == '\f' || text[1] == '\v');
}

// Creates or changes the spec NAME, without the leading '*'. TEXT is copied, so the caller keeps
// its own string, and the spec owns the copy from then on.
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
      // A spec made here uses its own text field as its slot, while a built-in one has its slot
      // elsewhere; writing through text_slot serves both. The zeroed text_owned keeps the literal
      // "" from being released later.
      spec->text_slot = &spec->text;
      spec->next = named_spec_list;
      named_spec_list = spec;
    }

  // The replacement is built before the old text is released because appending reads it. Only the
  // '+' is dropped: "-a" with "+ -b" becomes "-a -b", the blank serving as separator.
  const char *old = *spec->text_slot;
  char *replacement = appends_to_spec (text) ? concat (old, text + 1, nullptr)
                                             : xstrdup (text);
  if (spec->text_owned)
    release_spec_text (old);
  *spec->text_slot = replacement;
  spec->text = replacement;
  spec->user_defined = user;
  spec->text_owned = true;
}

// Sets the text behind SLOT, which has to be the slot of a built-in spec; any other pointer ends
// in zaf_unreachable. Unlike assign_named_spec it stores TEXT itself without copying, and OWNED
// says whether a later change may release it.
void
set_static_spec (const char **slot, const char *text, bool owned)
{
  for (int i = 0; i < BUILTIN_NAMED_SPEC_COUNT; ++i)
    {
      named_spec *spec = &builtin_named_specs[i];
      if (spec->text_slot != slot)
        continue;
      if (spec->text_owned)
        release_spec_text (*slot);
      *slot = text;
      // The spec's text and its slot are kept equal, so both are written at each change.
      spec->text = text;
      spec->text_owned = owned;
      return;
    }
  zaf_unreachable ();
}

// Also skips comments, each up to and including its newline. Carriage returns need no case, as
// read_spec_file_text has removed them.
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
  // One read may return less than asked, so the loop goes on until the size taken from fstat is
  // reached.
  while (got < size)
    {
      ssize_t n = read (fd, buffer + got, size - got);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        {
          // An early end of file, as when the file shrank after fstat, sets no errno; EIO gives
          // the %m of the message something to report.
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
  // For "a, CR, CR, b" this gives two line ends. Reading in[-1] instead would see the first CR
  // already rewritten as LF, and the second would be dropped. Looking ahead at in[1] is sound,
  // because the output never overtakes the input.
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
  // Cleaning only removes characters, so the input length plus the NUL is enough.
  char *copy = static_cast<char *> (xmalloc (length + 1));
  char *out = copy;
  const char *end = text + length;
  for (const char *in = text; in < end; ++in)
    {
      // Backslash and newline both go, joining the lines. A '#' anywhere in the text starts a
      // comment, whose newline is kept; a backslash at the end of a comment goes with it and does
      // not continue the line.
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

// The blank demanded after NAME keeps "%include" from matching "%include_noerr", so the order in
// which directives are tested does not matter.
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
  // The '>' has to be the last character of the line, so blanks after it make the directive
  // malformed. From "%include <a.specs>" the name taken is "a.specs".
  if (*p != '<' || line_end[-1] != '>' || line_end - 1 <= p)
    fatal_error (UNKNOWN_LOCATION,
                 "specs %%include syntax malformed after %td characters",
                 (ptrdiff_t) (p - buffer + 2));
  char *name = xstrndup (p + 1, (size_t) (line_end - 1 - (p + 1)));
  // The start-file prefixes are searched first. If they have no such file, %include tries the name
  // as written, and failing to read that is fatal, while %include_noerr goes on. Errors inside a
  // file that was found are fatal for both.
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

// Handles "%rename OLD NEW". Both names have to begin with a letter, and NEW extends to the end of
// the line. Renaming and then defining OLD again lets the new text refer to the former one under
// NEW.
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
  // Reached only when the spec exists, so renaming a missing spec to itself is still an error.
  // Without this exit the next check would reject the name as already defined.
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

  // The text is copied to the new name before the old one is released below. The old spec is not
  // unlinked: it stays in the list with an empty text.
  assign_named_spec (new_copy, *old_spec->text_slot, user);
  if (old_spec->text_owned)
    release_spec_text (*old_spec->text_slot);
  *old_spec->text_slot = "";
  old_spec->text = "";
  // The text is now a literal, which a later assignment must not release.
  old_spec->text_owned = false;
  free (old_copy);
  free (new_copy);
}

static void load_spec_file_1 (const char *filename, bool main_file, bool user);

// The depth counter is shared by all nested loads, so a file that includes itself, directly or
// through others, ends in this error instead of recursing without end.
void
load_spec_file (const char *filename, bool main_file, bool user)
{
  if (spec_state.spec_file_depth >= spec_nesting_limit)
    fatal_error (UNKNOWN_LOCATION,
                 "spec file %qs nests more than %d levels deep", filename,
                 spec_nesting_limit);
  ++spec_state.spec_file_depth;
  load_spec_file_1 (filename, main_file, user);
  --spec_state.spec_file_depth;
}

// Reads one file as a sequence of directives and entries. Later entries see the effect of earlier
// ones, and an included file is applied completely at the point of its directive.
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

      // In the main file '%' has no special meaning, and such a line is read as an entry header.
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

      // Three newlines right after the ':' give an empty spec: the skipping stops at the second,
      // where the text scan below ends at once. With only two, both are skipped and the next
      // header would be taken as this entry's text.
      p = skip_spec_whitespace (p + 1);
      if (!p[0] || !p[1])
        fatal_error (UNKNOWN_LOCATION,
                     "specs file malformed after %td characters",
                     (ptrdiff_t) (p - buffer));
      const char *text = p;
      // The text ends before a blank line or before the file's last newline: "x", "y" and a blank
      // line give "x\ny". The scan works on the raw text, before comments and continued lines are
      // removed.
      while (*p && !(p[0] == '\n' && (p[1] == '\n' || p[1] == '\0')))
        ++p;
      char *spec = clean_spec_text (text, (size_t) (p - text));

      if (suffix[0] == '*')
        {
          // The link command is kept outside the named specs, so its text is stored directly and
          // not copied; the static pointer remembers which string is to be released when the next
          // one arrives.
          if (strcmp (suffix, "*link_command") == 0)
            {
              // A later *link_command replaces an earlier one.
              static char *link_command_from_file;
              if (link_command_from_file)
                release_spec_text (link_command_from_file);
              link_command_from_file = spec;
              link_command_spec = spec;
              link_command_user_defined = user;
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
          // Suffix and text are handed over to the rule and are not freed here.
          append_compiler_rule (suffix, spec, user);
          if (suffix[0] == '\0')
            {
              // A header of just ":" has an empty suffix and also sets the link command. The rule
              // and link_command_spec then share one string, so it is not recorded in
              // link_command_from_file, whose text gets released.
              link_command_spec = spec;
              link_command_user_defined = user;
            }
        }
    }

  // Checked after each file, included ones too, so a link command has to be set by then, either
  // beforehand or by an entry read so far.
  if (!link_command_spec)
    fatal_error (UNKNOWN_LOCATION, "spec file has no spec for linking");
  // Names and texts were copied out of the buffer, so nothing refers to it after the loop.
  free (buffer);
}

