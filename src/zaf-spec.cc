// The spec interpreter: walks a spec text, collects its characters into
// arguments, substitutes the escapes (file names, temporary files, option
// lists, named specs, spec-function calls, conditional sections), and runs
// each command set a newline ends.

#include "zaf-spec.h"

#include "diagnostic-core.h"
#include "env-manager.h"
#include "input.h"
#include "intl.h"
#include "opts.h"
#include "search-path.h"
#include "temp-files.h"
#include "utility/filenames.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"
#include "xobstack.h"
#include "zaf-compile.h"
#include "zaf-exec.h"
#include "zaf-kept-names.h"
#include "zaf-spec-functions.h"
#include "zaf-spec-sections.h"
#include "zaf-specs-table.h"
#include "zaf-specs.h"
#include "zaf.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Turns spec texts into argument words and runs them as commands. do_spec_1 guards and records
// each walk while do_spec_2 reads the characters, growing the current word on an obstack until a
// blank, newline or '|' makes finish_argument store it. Escapes go through expand_escape to group
// handlers, many of which call do_spec_1 again, so named specs, sections and function results all
// add to the same word and marks. Spec functions are the exception: they set that state aside
// while their arguments are expanded. Words in the buffers are borrowed, and their storage lasts
// until reset_spec_interpreter, which must not run during a walk.
vec<const char *> argument_buffer;
// Takes the finished words in place of argument_buffer while a response file is open; closing it
// writes them out and empties the list.
vec<const char *> response_file_arguments;
// Above zero while a spec function's arguments or result are expanded, where the end of a text
// also ends its word.
int spec_function_depth = 0;
// The name most recently produced by a temporary-name escape, borrowed from the kept texts.
const char *temporary_name = nullptr;
// One entry per pair of suffix and unique flag, so that a later escape can find the file an
// earlier one named.
temp_name_association *temp_name_associations = nullptr;

spec_interpreter_state spec_state = {};

// The argument being built, the part of the state most escapes touch.
static spec_argument_state &current = spec_state.argument;

// Stops a spec that refers to itself before it exhausts the stack. The check comes before the
// increment, so the depth never exceeds the limit. The caller must lower the depth again when its
// level ends.
void
enter_spec_level ()
{
  if (spec_state.spec_depth >= spec_nesting_limit)
    {
      if (const named_spec *in_hand = spec_state.spec_in_hand)
        fatal_error (UNKNOWN_LOCATION,
                     "spec %<%.*s%> nests more than %d levels deep",
                     in_hand->name_length, in_hand->name, spec_nesting_limit);
      fatal_error (UNKNOWN_LOCATION, "a spec nests more than %d levels deep",
                   spec_nesting_limit);
    }
  ++spec_state.spec_depth;
}

// Takes ownership of a heap text and returns it for borrowing; it stays valid until the
// interpreter is reset.
const char *
keep_text (char *text)
{
  spec_state.kept_texts.safe_push (text);
  return text;
}

// A spec function may read a spec file in the middle of a walk and replace
// the text being walked; that text stays until its walk ends, and every
// other replaced text goes at once, so a file of many appends costs no
// more than its texts alive.
void
release_spec_text (const char *text)
{
  // The terminating null counts as part of the text, since a walk of an empty text starts there.
  const char *end = text + strlen (text);
  const vec<const char *> &starts = spec_state.walk_starts;
  for (unsigned i = 0; i < starts.length (); ++i)
    {
      // A walk that began anywhere in the text reads it still.
      uintptr_t start = reinterpret_cast<uintptr_t> (starts[i]);
      // Compared as integers because the pointers may belong to unrelated blocks, for which '<' on
      // pointers gives no dependable order.
      if (start >= reinterpret_cast<uintptr_t> (text)
          && start <= reinterpret_cast<uintptr_t> (end))
        {
          // Walks are stored outermost first, so the first hit is the one that ends last. Its
          // index tells when the text may go.
          spec_state.held_texts.safe_push ({ const_cast<char *> (text), i });
          return;
        }
    }
  free (const_cast<char *> (text));
}

// Frees the held texts whose outermost walk has ended.
static void
release_texts_no_walk_reads ()
{
  vec<held_spec_text> &held = spec_state.held_texts;
  unsigned walks = spec_state.walk_starts.length ();
  // An index at or beyond the number of active walks means that walk has ended. Removal moves
  // another element into slot i, so i advances only when nothing was removed.
  for (unsigned i = 0; i < held.length ();)
    if (held[i].walk >= walks)
      {
        free (held[i].text);
        held.unordered_remove (i);
      }
    else
      ++i;
}

void
ensure_spec_obstack ()
{
  if (!xobstack_begun (&spec_state.spec_obstack))
    xobstack_begin (&spec_state.spec_obstack);
}

static void
grow_text (const char *text, size_t length)
{
  xobstack_grow (&spec_state.spec_obstack, text, length);
}

static void
grow_text (const char *text)
{
  grow_text (text, strlen (text));
}

static void
grow_char (char c)
{
  xobstack_1grow (&spec_state.spec_obstack, c);
}

// Length of the name without its last suffix: 5 for "a.tar.gz", and all 8 for ".profile", since a
// leading dot starts no suffix.
size_t
basename_stem_length (const char *base)
{
  const char *dot = strrchr (base, '.');
  return dot && dot != base ? (size_t) (dot - base) : strlen (base);
}

// Makes NAME the current input. The basename and suffix point into NAME, so it must outlive its
// use as input. For "dir/foo.c" the basename is "foo.c" with lengths 5 and 3, and the suffix is
// "c".
void
set_input (const char *name)
{
  current_input_name = name;
  input_filename_length = strlen (name);
  input_basename = lbasename (name);
  suffixed_basename_length = strlen (input_basename);
  basename_length = basename_stem_length (input_basename);
  // Adding 1 steps over the dot; "foo." therefore has an empty suffix, as does a name with no dot.
  input_suffix = basename_length < suffixed_basename_length
                   ? input_basename + basename_length + 1
                   : "";
  forget_kept_name_answers ();
}

// Stores ARG as a finished word, recording it for removal as asked.
static void
store_argument (const char *arg, bool delete_always, bool delete_on_failure)
{
  if (spec_state.response_file_open)
    response_file_arguments.safe_push (arg);
  else
    argument_buffer.safe_push (arg);
  // The file to remove may be part of an option: for "--out=x.o" it is "x.o", the text after the
  // last '='. A word without a leading '-' is taken whole.
  if (delete_always || delete_on_failure)
    {
      const char *file = arg;
      const char *equals;
      if (arg[0] == '-' && (equals = strrchr (arg, '=')))
        file = equals + 1;
      record_temp_file (file, delete_always, delete_on_failure);
    }
}

// Ends the word being built, applies its marks and stores it. With no word open it does nothing,
// so a run of blanks makes no empty words. The marks are left set; clear_marks is a separate step
// taken at blanks and newlines.
static void
finish_argument ()
{
  if (!current.argument_open)
    return;
  grow_char ('\0');
  // The finished text stays on the obstack, which is why the argument buffers can hold plain
  // pointers to it.
  const char *text
    = static_cast<const char *> (xobstack_finish (&spec_state.spec_obstack));
  if (current.library_mark)
    {
      // "%s" replaces the word by the file found in the start-file directories. When nothing is
      // found the word is stored as written.
      char *found = find_in_search_path (&startfile_prefixes, text, R_OK, true);
      if (found)
        text = keep_text (found);
    }
  if (current.linker_script_mark)
    {
      char *found = find_in_search_path (&startfile_prefixes, text, R_OK, true);
      if (!found)
        {
          // The error drops the word but does not stop the walk. The early return must close the
          // argument itself, or the next blank would finish it again.
          error ("unable to locate default linker script %qs in the library "
                 "search paths",
                 text);
          current.argument_open = 0;
          return;
        }
      // Stored ahead of the path so that the two become "--script FILE".
      store_argument ("--script", false, false);
      text = keep_text (found);
    }
  store_argument (text, current.delete_mark, current.output_mark);
  // A word marked by "%w" becomes the output of the current input, which "%o" later lists.
  if (current.output_mark && outfiles)
    outfiles[current_input_index] = text;
  current.argument_open = 0;
}

static void
clear_marks ()
{
  current.delete_mark = false;
  current.output_mark = 0;
  current.library_mark = 0;
  current.linker_script_mark = 0;
}

static void
open_response_file ()
{
  // The single flag and word list serve one response file at a time, so a second cannot open
  // inside the first.
  if (spec_state.response_file_open)
    fatal_error (UNKNOWN_LOCATION, "cannot open nested response file");
  spec_state.response_file_open = true;
}

// Writes the collected words to a file and stores "@FILE" in their place. With no words there is
// neither a file nor an argument.
void
close_response_file ()
{
  if (!spec_state.response_file_open)
    fatal_error (UNKNOWN_LOCATION, "cannot close nonexistent response file");
  // Must be cleared before the "@FILE" word is stored, or that word would go into the list for the
  // response file and not into the command.
  spec_state.response_file_open = false;
  if (response_file_arguments.is_empty ())
    return;

  char *name = nullptr;
  if (save_temps_mode)
    {
      // The base is the dump base, else the dump directory, else "a". With neither set, the first
      // two files are "a.args.0" and "a.args.1"; the counter goes up even when the name is given
      // up below.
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
      char *tail = xasprintf (".args.%d", spec_state.response_file_count++);
      const char *tail_text = tail;
      // Drops the leading dot of the tail, so a directory text "out-" gives "out-args.0".
      if (from_dump_directory && dump_directory_dash_added)
        ++tail_text;
      name = concat (base, tail_text, nullptr);
      free (tail);
      // Like a kept intermediate file, it must not replace a file of the
      // run or the output.
      if (kept_name_gives_way (name, true))
        {
          free (name);
          name = nullptr;
        }
    }
  bool temporary = !name;
  if (temporary)
    name = make_temp_file ("");

  unsigned count = response_file_arguments.length ();
  // One slot more than there are words, for the null pointer that writeargv needs to find the end.
  // The array borrows its words, so only the array is freed.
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

  // Kept for the run: the argument buffer, emptied after each command set,
  // owns none of its words.
  store_argument (keep_text (concat ("@", name, nullptr)), false, false);
  if (temporary)
    record_temp_file (name, true, true);
  free (name);
}

// Adds each option as a word of its own. The option goes in literal mode, so a '%' from the
// command line is not read as an escape; the blank ends the word.
void
emit_option_list (const vec<char *> &options)
{
  for (unsigned i = 0; i < options.length (); ++i)
    {
      do_spec_1 (options[i], 1, nullptr);
      do_spec_1 (" ", 0, nullptr);
    }
}

// Callback for walk_search_path: turns one directory into an option if it exists, and returns null
// in every case. It works on its own copy of the path, so the directory passed in is left alone.
void *
emit_path_option (char *directory, void *data)
{
  const path_option_info *info = static_cast<const path_option_info *> (data);
  char *path = info->realpaths ? lrealpath (directory) : xstrdup (directory);
  // Tested before anything is appended, on the resolved path when realpaths is set.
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
  // Without the blank the option and path form one word, as in "-L/usr/lib"; with separate_options
  // they are two.
  do_spec_1 (info->option, 1, nullptr);
  if (info->separate_options)
    do_spec_1 (" ", 0, nullptr);
  size_t length = strlen (path);
  // "/usr/lib/" loses its last slash, while "/" is kept whole because removing it would leave an
  // empty path. A path with appended text is not trimmed.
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
  // Both texts are literal, and the blanks between and after them make two finished words even
  // when the value is empty.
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
      // The root and the headers suffix join into one word, there being no blank between them. An
      // empty root still opens a word, so "-isysroot" is followed by a value.
      do_spec_1 (sysroot ? sysroot : "", 1, nullptr);
      if (sysroot_headers_suffix)
        do_spec_1 (sysroot_headers_suffix, 1, nullptr);
      do_spec_1 (" ", 0, nullptr);
    }

  // The 7 is the length of "include" and must change with it.
  path_option_info info = { "-isystem", "include", 7, false, true, false };
  walk_with_option (&include_prefixes, false, &info);

  if (*spec_sysroot_hdrs_suffix_spec)
    {
      // With a headers suffix spec, the fixed headers are looked up under the multilib directory,
      // and the plain "include-fixed" below is not tried.
      char *append = concat ("include-fixed", "/",
                             multilib_directory ? multilib_directory : "",
                             nullptr);
      // info only borrows the text, so it is freed after the walk and must be replaced before info
      // is used again.
      info.append = append;
      info.append_length = strlen (append);
      walk_with_option (&include_prefixes, false, &info);
      free (append);
    }
  else
    {
      // The architecture's own fixed headers come before the common ones, which are added in any
      // case on this branch.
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
  // Letters, digits and dots right after a temporary-name escape are read as its suffix, so other
  // text must be set off by a different character.
  return c == '.' || ISALNUM (c);
}

// P after a suffix: past the suffix and a following "%O".
static const char *
skip_temp_suffix (const char *p)
{
  // Under -pipe no file is named, but the suffix still has to be consumed or it would turn up in
  // the argument.
  while (is_suffix_char (*p))
    ++p;
  if (p[0] == '%' && p[1] == 'O')
    p += 2;
  return p;
}

// What %b gives: the dump directory and the output base outside an
// output name, the input's base name in one, with ".gk" in the second
// compilation of -fcompare-debug.
static char *
base_escape_text ()
{
  // Inside an argument marked "%w" the name comes from the input alone, so the mark must precede
  // the escape. The caller frees the result.
  bool in_output = current.output_mark;
  const char *directory = !in_output && dump_directory ? dump_directory : "";
  char *stem = in_output || !output_base
                 ? xstrndup (input_basename, basename_length)
                 : xstrdup (output_base);
  char *text = concat (directory, stem, compare_debug < 0 ? ".gk" : "",
                       nullptr);
  free (stem);
  return text;
}

// A temporary-name escape C whose suffix starts at P; returns the position
// after the suffix.
static const char *
temporary_file_escape (const char *spec, const char *p, char c)
{
  // Builds the suffix, then picks a kept name under save_temps_mode or a temporary file otherwise.
  // "%g.s" has the suffix ".s" and "%g.x%O" has ".x.o". Both paths open the argument and set
  // temporary_name; they differ in whether the file is marked for removal.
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
  // The second compilation gets its own names, such as ".gk.s" for ".s", and so shares no
  // association with the first.
  if (compare_debug < 0)
    suffix = reconcat (suffix, ".gk", suffix, nullptr);
  suffix_length = strlen (suffix);

  if (save_temps_mode)
    {
      const char *name_suffix = suffix;
      bool have_basename = input_basename && basename_length;
      // With no base to precede it, the suffix loses its first character: ".s" becomes "s", and
      // the name does not start with a dot.
      if (suffix_length && !output_base && !have_basename
          && !dump_directory_dash_added)
        ++name_suffix;
      // The link step leaves a '.' after the counted part of the dump
      // directory; only the counted part begins the name.
      char *name = dump_directory
                     ? xstrndup (dump_directory, (size_t) dump_directory_length)
                     : xstrdup ("");
      // The output base is preferred to the input's stem. For the directory "out/", input "foo.c"
      // and suffix ".s", the name is "out/foo.s" when no output base is set.
      name = reconcat (name, name, output_base ? output_base : "", nullptr);
      if (!output_base && have_basename)
        {
          char *stem = xstrndup (input_basename, basename_length);
          name = reconcat (name, name, stem, nullptr);
          free (stem);
        }
      name = reconcat (name, name, name_suffix, nullptr);
      // Over the input, another input or the output the file would be
      // lost or read as something else: a temporary name instead.
      if (!kept_name_gives_way (name, true))
        {
          grow_text (name);
          temporary_name = keep_text (name);
          // A kept file must survive the run, so an earlier "%d" on this argument is cancelled.
          current.delete_mark = false;
          current.argument_open = 1;
          free (suffix);
          return p;
        }
      free (name);
    }

  // "%g" shares one name per suffix for the run. "%u" and "%j" make a new name each time, and "%U"
  // reuses the latest of these with the same suffix. The flag keeps the two families apart, so
  // "%g.s" and "%U.s" never share a file.
  int unique = c == 'u' || c == 'U' || c == 'j';
  temp_name_association *t;
  for (t = temp_name_associations; t; t = t->next)
    if (t->suffix_length == (int) suffix_length
        && strncmp (t->suffix, suffix, suffix_length) == 0
        && t->unique == unique)
      break;
  // "%U" with no earlier match makes a name as well. A repeated "%u" updates its entry and does
  // not add one, so "%U" finds the newest name.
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
      // The file exists now.  The argument that names it is recorded too,
      // but a spec may join more text to the name ("%g(a)", "-o%g"), and
      // then only this record removes it.
      record_temp_file (t->file_name, 1, 0);
    }
  free (suffix);
  // The name is copied into the growing word, so text around the escape can join it.
  grow_text (t->file_name, (size_t) t->file_name_length);
  temporary_name = t->file_name;
  current.delete_mark = true;
  current.argument_open = 1;
  return p;
}

// The state a spec-function call saves around the expansion of its
// arguments.
struct spec_context
{
  // Holds the marks, the open flag and the suffix substitution, all overwritten by the inner
  // expansion.
  spec_argument_state argument;
  // These two keep the outer words while fresh buffers collect the function's arguments.
  vec<const char *> argument_buffer;
  vec<const char *> response_file_arguments;
  // The argument being built when the call began, finished aside.
  char *partial;
  // The saved piece has no terminating null, so its length is needed to put it back.
  size_t partial_length;
};

static void
save_spec_context (spec_context *c)
{
  c->argument = spec_state.argument;
  c->argument_buffer = argument_buffer;
  c->response_file_arguments = response_file_arguments;
  xobstack *ob = &spec_state.spec_obstack;
  // The obstack builds one object at a time. A half-built word such as "-o" in "-o%:f(x)" is
  // closed off here, and the arguments then start from an empty object.
  c->partial_length = xobstack_size (ob);
  c->partial = c->partial_length
                 ? static_cast<char *> (xobstack_finish (ob))
                 : nullptr;
  // The outer text now belongs to the saved copy. expand_spec frees the current one, which would
  // leave that copy dangling if it were not cleared.
  current.suffix_substitution = nullptr;
  argument_buffer.create (10);
  response_file_arguments.create (10);
}

static void
restore_spec_context (spec_context *c)
{
  // Releases the inner buffers but not the words, which live on the obstack, so a result that
  // points into an argument is still readable.
  argument_buffer.release ();
  response_file_arguments.release ();
  // Must come before the saved state is copied back, which would overwrite the inner substitution
  // and leak it.
  free (current.suffix_substitution);
  spec_state.argument = c->argument;
  argument_buffer = c->argument_buffer;
  response_file_arguments = c->response_file_arguments;
  // Copies the half-built word back, so the function's result continues it.
  if (c->partial_length)
    grow_text (c->partial, c->partial_length);
}

// Reads NAME(ARGS) at P, expands ARGS into words in a state of their own, calls the handler, and
// expands its result as spec text in the caller's state. The return is the position after ')', or
// null when the result's expansion failed. MATCHED, if given, tells whether the handler returned a
// text at all. Failing arguments are fatal.
const char *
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
      // Inner parentheses are balanced: in "a(b)c)" the first ')' finds depth 1 and lowers it, and
      // the second finds 0 and ends the arguments.
      if (*p == '(')
        ++depth;
      else if (*p == ')' && depth-- == 0)
        break;
    }
  char *args = xstrndup (args_start, (size_t) (p - args_start));

  const spec_function_entry *entry = find_spec_function (name);
  if (!entry)
    fatal_error (UNKNOWN_LOCATION, "unknown spec function %qs", name);

  // The outer values are put back further down, before name is freed, since function_in_hand
  // points at name during the call.
  const char *outer_function = spec_state.function_in_hand;
  bool outer_result = spec_state.function_result_in_hand;
  spec_state.function_in_hand = name;
  spec_state.function_result_in_hand = false;
  spec_context saved;
  save_spec_context (&saved);
  // SOFT_MATCH is passed on so that "%*" works inside the arguments of a call made from a section
  // body.
  if (expand_spec (args, soft_match) < 0)
    fatal_error (UNKNOWN_LOCATION, "error in arguments to spec function %qs",
                 name);
  const char *result = entry->handler ((int) argument_buffer.length (),
                                       argument_buffer.address ());
  // Comes before the result is expanded, so that the result goes into the caller's word and
  // buffers.
  restore_spec_context (&saved);

  const char *next = p + 1;
  bool outer_user = spec_state.user_text;
  // Added to the current value and not assigned, so text already counted as the user's stays so.
  spec_state.user_text |= returns_user_text (entry);
  spec_state.function_result_in_hand = true;
  if (result && do_spec_1 (result, 0, nullptr) < 0)
    next = nullptr;
  spec_state.user_text = outer_user;
  spec_state.function_in_hand = outer_function;
  spec_state.function_result_in_hand = outer_result;
  // An empty string counts as a match and expands to nothing; a null result is what makes a
  // function term in a section false.
  if (matched)
    *matched = result != nullptr;
  free (name);
  free (args);
  --spec_function_depth;
  return next;
}

// The text of a %e or %n message at P (up to the newline).
static const char *
message_text (const char *p, const char **end)
{
  // Stops on the newline without passing it, and leaves it to the caller to step over. The caller
  // frees the copy.
  const char *q = p;
  while (*q && *q != '\n')
    ++q;
  char *text = xstrndup (p, (size_t) (q - p));
  *end = q;
  return text;
}

// ---- The escapes, by group -----------------------------------------------
// Each takes the escape character C and the text after it at P, and
// returns the position after the escape; one that stops the expansion
// returns null and leaves the result in *RESULT.

// %%, %", and what applies to the arguments to come: the marks %d %w %s
// %T, the suffix substitution %., and %V, which drops the input's output.
static const char *
argument_escape (const char *p, char c)
{
  switch (c)
    {
    case '%':
      grow_char ('%');
      break;
    case '"':
      // Ends any word in progress, then opens and closes one with no text, which stores an empty
      // argument.
      finish_argument ();
      current.argument_open = 1;
      finish_argument ();
      break;
    case 'd':
      current.delete_mark = true;
      break;
    case 'w':
      current.output_mark = 1;
      break;
    case 's':
      current.library_mark = 1;
      break;
    case 'T':
      current.linker_script_mark = 1;
      break;
    case '.':
      {
        // Starts one back, at the dot, so "%.o" sets ".o". The text runs to a blank, a '%' or the
        // end, and replaces an earlier substitution.
        const char *start = p - 1;
        while (*p && *p != ' ' && *p != '%')
          ++p;
        free (current.suffix_substitution);
        current.suffix_substitution = xstrndup (start, (size_t) (p - start));
      }
      break;
    default:
      // With its slot empty, the input contributes nothing to "%o".
      if (outfiles)
        outfiles[current_input_index] = nullptr;
      break;
    }
  return p;
}

// The names of files and directories: %b %B (the input's base name), %i
// (the inputs), %o (the outputs), %O (the object suffix), %M (the multilib
// directory), %R (the system root).
static const char *
name_escape (const char *spec, const char *p, char c, int *result)
{
  switch (c)
    {
    case 'b':
    case 'B':
      if (!input_basename || !*input_basename)
        {
          zaf_assert (spec_state.user_text);
          error ("spec escape %<%%%c%> used where there is no input file", c);
          *result = -1;
          return nullptr;
        }
      {
        char *text = base_escape_text ();
        // A kept file named "%b" and a suffix that would be the output or
        // another input takes a temporary name, as the temporary-name
        // escapes do.
        if (c == 'b' && save_temps_mode && !current.output_mark
            && is_suffix_char (*p))
          {
            const char *end = p;
            while (is_suffix_char (*end))
              ++end;
            // The suffix is only looked at here. If the name is refused, temporary_file_escape
            // reads it again from P and consumes it; otherwise the walk adds it as ordinary text.
            char *suffix = xstrndup (p, (size_t) (end - p));
            char *name = concat (text, suffix, nullptr);
            bool clash = kept_name_gives_way (name, false);
            free (suffix);
            free (name);
            if (clash)
              {
                free (text);
                return temporary_file_escape (spec, p, 'g');
              }
          }
        grow_text (text);
        free (text);
      }
      // Adds the suffix with its dot: for "foo.c" that is 5 - 3 = 2 characters, ".c".
      if (c == 'B')
        grow_text (input_basename + basename_length,
                   suffixed_basename_length - basename_length);
      current.argument_open = 1;
      break;

    case 'i':
      if (inputs_combined)
        {
          if (response_file_given)
            open_response_file ();
          for (int i = 0; i < n_infiles; ++i)
            {
              // Takes the inputs for the current compiler, leaving out languages that begin with
              // '*'. The names become words directly, without passing through the one being built,
              // and compiled records that this command covers them.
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
          // A self spec runs before there is an input: the empty text.
          if (current_input_name)
            grow_text (current_input_name, input_filename_length);
          current.argument_open = 1;
        }
      break;

    case 'o':
      if (response_file_given)
        open_response_file ();
      // Slots without an output are skipped, among them those emptied by "%V".
      for (int i = 0; i < n_infiles + lang_specific_extra_outfiles; ++i)
        if (outfiles && outfiles[i])
          store_argument (outfiles[i], false, false);
      if (response_file_given)
        close_response_file ();
      break;

    case 'O':
      grow_text (".o");
      current.argument_open = 1;
      break;

    case 'M':
      // Neither this case nor the system root opens an argument; they supply part of a word that
      // other text in the spec opens.
      grow_text (multilib_os_directory ? multilib_os_directory : ".");
      break;

    default:
      if (sysroot)
        {
          grow_text (sysroot);
          if (sysroot_suffix)
            grow_text (sysroot_suffix);
        }
      break;
    }
  return p;
}

// Temporary names: %g %u %U %j, and %| %m, which are pipes under -pipe.
static const char *
temporary_name_escape (const char *spec, const char *p, char c)
{
  switch (c)
    {
    case 'j':
      {
        // The null device is used if it exists, is no directory and can be written to. The removal
        // mark is cleared so that the device is never recorded as a temporary file.
        struct stat st;
        if (!save_temps_mode && stat ("/dev/null", &st) == 0
            && !S_ISDIR (st.st_mode) && access ("/dev/null", W_OK) == 0)
          {
            grow_text ("/dev/null");
            current.delete_mark = false;
            current.argument_open = 1;
            return p;
          }
      }
      return temporary_file_escape (spec, p, c);

    case '|':
      // Without -pipe both "%|" and "%m" act as "%g", so the writing and the reading command get
      // the same file for the same suffix. With it, "%|" gives "-" and "%m" gives nothing.
      if (!global_options.x_pipe)
        return temporary_file_escape (spec, p, 'g');
      grow_text ("-");
      current.delete_mark = false;
      current.argument_open = 1;
      return skip_temp_suffix (p);

    case 'm':
      if (global_options.x_pipe)
        return skip_temp_suffix (p);
      return temporary_file_escape (spec, p, 'g');

    default:
      return temporary_file_escape (spec, p, c);
    }
}

// Expansions inside the text: %W{...} (its result removed on failure),
// %@{...} (into a response file), %{...}, %:NAME(...), %(NAME) and %*.
static const char *
nested_escape (const char *spec, const char *p, char c,
               const char *soft_match, int *result)
{
  switch (c)
    {
    case 'W':
      {
        if (*p != '{')
          fatal_error (UNKNOWN_LOCATION, "spec %qs has invalid %<%%W%c%>",
                       spec, *p);
        // The count before the section shows whether it produced a word. The word must be finished
        // first, or the last one would still be on the obstack and go unnoticed.
        unsigned before = argument_buffer.length ();
        p = expand_braces (p + 1);
        if (!p)
          break;
        finish_argument ();
        if (argument_buffer.length () > before)
          record_temp_file (argument_buffer.last (), 0, 1);
      }
      return p;

    case '@':
      if (*p != '{')
        fatal_error (UNKNOWN_LOCATION, "spec %qs has invalid %<%%@%c%>", spec,
                     *p);
      if (response_file_given)
        open_response_file ();
      p = expand_braces (p + 1);
      // Closed before the failure is looked at, so an expansion that stops early does not leave
      // the response file open.
      if (response_file_given)
        close_response_file ();
      if (!p)
        break;
      return p;

    case '{':
      p = expand_braces (p);
      if (!p)
        break;
      return p;

    case ':':
      p = call_spec_function (p, nullptr, soft_match);
      if (!p)
        break;
      return p;

    case '(':
      {
        const char *name = p;
        while (*p && *p != ')')
          ++p;
        named_spec *found = find_named_spec (name, (size_t) (p - name));
        if (*p == ')')
          ++p;
        // An unknown name expands to nothing, and a missing ')' lets the name run to the end of
        // the text.
        if (found)
          {
            const named_spec *outer = spec_state.spec_in_hand;
            bool outer_user = spec_state.user_text;
            spec_state.spec_in_hand = found;
            spec_state.user_text |= found->user_defined;
            // The text is read through its slot at this moment, so a replacement made earlier in
            // the run is seen. A nonzero value, negative or not, ends the outer expansion with the
            // same value.
            int value = do_spec_1 (*found->text_slot, 0, nullptr);
            spec_state.spec_in_hand = outer;
            spec_state.user_text = outer_user;
            if (value != 0)
              {
                *result = value;
                return nullptr;
              }
          }
      }
      return p;

    default:
      if (!soft_match)
        {
          error ("spec failure: %<%%*%> has not been initialized by "
                 "pattern match");
          return p;
        }
      // Literal, because the text comes from a switch and may contain characters the interpreter
      // would act on.
      if (*soft_match)
        do_spec_1 (soft_match, 1, nullptr);
      // At the end of a body the substituted word is finished at once. Followed by more text, as
      // in "%*.o", it stays open for that text to join.
      if (*p == '\0' || *p == '}')
        do_spec_1 (" ", 0, nullptr);
      return p;
    }
  *result = -1;
  return nullptr;
}

// The built-in specs the fixed escapes expand: %1 %2 %a %A %C %E %G %L %l
// %S.
static const char *
fixed_spec_escape (const char *p, char c, int *result)
{
  // Points at the variable and not at its text, which gives the present value and also identifies
  // the named spec that fills it.
  const char *const *slot;
  switch (c)
    {
    case '1': slot = &spec_dremm; break;
    case '2': slot = &spec_dremmplus; break;
    case 'a': slot = &spec_asm; break;
    case 'A': slot = &spec_asm_final; break;
    case 'C':
      // A compiler's own preprocessor spec takes precedence over the common one.
      slot = current_compiler && current_compiler->cpp_spec
               ? &current_compiler->cpp_spec
               : &spec_cpp;
      break;
    case 'E': slot = &spec_endfile; break;
    case 'G': slot = &spec_libzaf; break;
    case 'L': slot = &spec_lib; break;
    case 'l': slot = &spec_link; break;
    default: slot = &spec_startfile; break;
    }
  bool outer_user = spec_state.user_text;
  // If the spec behind the slot was set by the user, its text is treated as such for the length of
  // this expansion.
  for (const named_spec *spec = named_spec_list; spec; spec = spec->next)
    if (spec->text_slot == slot && spec->user_defined)
      spec_state.user_text = true;
  int value = do_spec_1 (*slot, 0, nullptr);
  spec_state.user_text = outer_user;
  if (value != 0)
    {
      *result = value;
      return nullptr;
    }
  return p;
}

// Switches and the options passed through: %<NAME and %>NAME (switches
// removed, the second kept for COLLECT_ZAF_OPTIONS), %x{OPTION} (a linker
// option added once), %X %Y %Z (the linker, assembler and preprocessor
// options).
static const char *
switch_escape (const char *spec, const char *p, char c, int *result)
{
  switch (c)
    {
    case '<':
    case '>':
      {
        size_t length = 0;
        while (p[length] && p[length] != ' ' && p[length] != '\t')
          ++length;
        // For "mcpu=*" the length is 6 and the first 5 characters are compared. Without the star
        // the switch must end where the name does.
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
                // The bit makes emit_switch pass the switch over, and makes switch_is_live refuse
                // it if it was not judged live before. Switches already emitted by this spec are
                // unaffected.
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
          fatal_error (UNKNOWN_LOCATION, "spec %qs has invalid %<%%x%c%>",
                       spec, *p);
        const char *start = ++p;
        while (*p && *p != '}')
          ++p;
        char *option = xstrndup (start, (size_t) (p - start));
        if (*p)
          ++p;
        for (unsigned i = 0; i < linker_options.length (); ++i)
          if (strcmp (linker_options[i], option) == 0)
            {
              // An option already there ends this text's expansion.
              free (option);
              *result = 0;
              return nullptr;
            }
        // The list takes over the copy, which is why it is not freed on this path.
        linker_options.safe_push (option);
      }
      break;

    case 'X':
      emit_option_list (linker_options);
      break;
    case 'Y':
      emit_option_list (assembler_options);
      break;
    default:
      emit_option_list (preprocessor_options);
      break;
    }
  return p;
}

// The directories of the search paths: %I (the include options), %D (-L
// for each start-file prefix), %P (-rpath for each).
static const char *
search_path_escape (const char *p, char c)
{
  if (c == 'I')
    emit_include_options ();
  else
    {
      path_option_info info = c == 'D'
                                ? path_option_info{ "-L", nullptr, 0, false,
                                                    false, false }
                                : path_option_info{ "-rpath", nullptr, 0,
                                                    false, true, true };
      walk_with_option (&startfile_prefixes, true, &info);
    }
  return p;
}

// The messages: %e (an error that fails the expansion) and %n (a note).
static const char *
message_escape (const char *p, char c, int *result)
{
  const char *end;
  const char *text = message_text (p, &end);
  if (c == 'e')
    error ("%s", _(text));
  else
    inform (UNKNOWN_LOCATION, "%s", _(text));
  free (const_cast<char *> (text));
  if (c == 'e')
    {
      *result = -1;
      return nullptr;
    }
  // Steps over the newline, so the note does not run the command being collected. At the end of
  // the text it stays on the null, where the walk stops.
  return *end ? end + 1 : end;
}

// The escape "%C" whose text goes on at P.
static const char *
expand_escape (const char *spec, const char *p, char c,
               const char *soft_match, int *result)
{
  // A null from a handler ends the text being walked, with the handler's result as the outcome; 0
  // there means stop without failure. An unrecognized escape is reported, and the walk goes on
  // after it.
  switch (c)
    {
    case '%': case '"': case 'd': case 'w': case 's': case 'T': case '.':
    case 'V':
      return argument_escape (p, c);
    case 'b': case 'B': case 'i': case 'o': case 'O': case 'M': case 'R':
      return name_escape (spec, p, c, result);
    case 'g': case 'u': case 'U': case 'j': case '|': case 'm':
      return temporary_name_escape (spec, p, c);
    case 'W': case '@': case '{': case ':': case '(': case '*':
      return nested_escape (spec, p, c, soft_match, result);
    case '1': case '2': case 'a': case 'A': case 'C': case 'E': case 'G':
    case 'L': case 'l': case 'S':
      return fixed_spec_escape (p, c, result);
    case '<': case '>': case 'x': case 'X': case 'Y': case 'Z':
      return switch_escape (spec, p, c, result);
    case 'I': case 'D': case 'P':
      return search_path_escape (p, c);
    case 'e': case 'n':
      return message_escape (p, c, result);
    default:
      error ("spec failure: unrecognized spec option %qc", c);
      return p;
    }
}

static int do_spec_2 (const char *spec, int literal, const char *soft_match);

// Wraps a walk with the bookkeeping it depends on: the depth check against endless recursion, and
// the start position that release_spec_text consults before freeing a text. Returns 0, or the
// nonzero result of what stopped the walk.
int
do_spec_1 (const char *spec, int literal, const char *soft_match)
{
  enter_spec_level ();
  spec_state.walk_starts.safe_push (spec);
  int value = do_spec_2 (spec, literal, soft_match);
  // Popped before held texts are released, since that step compares their walk index with the
  // number of walks still active.
  spec_state.walk_starts.pop ();
  --spec_state.spec_depth;
  if (!spec_state.held_texts.is_empty ())
    release_texts_no_walk_reads ();
  return value;
}

// Reads SPEC character by character. In literal mode everything is copied, blanks and newlines
// included. Otherwise blanks separate words, a newline runs the command and '%' starts an escape.
// The open word and its marks outlast the call, which lets several texts build one argument.
static int
do_spec_2 (const char *spec, int literal, const char *soft_match)
{
  ensure_spec_obstack ();
  const char *p = spec;
  // An empty literal text still opens a word, which is how an empty argument survives.
  if (literal && !*spec)
    current.argument_open = 1;

  while (char c = *p++)
    {
      if (literal)
        {
          grow_char (c);
          current.argument_open = 1;
          continue;
        }
      switch (c)
        {
        case '\n':
          finish_argument ();
          // A command ending in '|' feeds the next one. Under -pipe the words stay in the buffer
          // and the next line adds to them; otherwise the '|' is dropped and this command runs by
          // itself.
          if (argument_buffer.length () > 0
              && strcmp (argument_buffer.last (), "|") == 0)
            {
              if (global_options.x_pipe)
                break;
              argument_buffer.pop ();
            }
          // Set before the command runs, so that the command sees the switches as they stand now.
          // A set with no words runs nothing.
          put_collect_options_variable ();
          if (argument_buffer.length () > 0 && execute () != 0)
            return -1;
          // Empties the lists without freeing the words, which the obstack or the kept texts own.
          argument_buffer.truncate (0);
          response_file_arguments.truncate (0);
          current.argument_open = 0;
          clear_marks ();
          break;

        case '|':
          // Starts a word of its own, so "a|" ends as the two words "a" and "|", which the newline
          // case looks for.
          finish_argument ();
          grow_char (c);
          current.argument_open = 1;
          break;

        case ' ':
        case '\t':
          finish_argument ();
          clear_marks ();
          break;

        case '\\':
          if (*p)
            grow_char (*p++);
          current.argument_open = 1;
          break;

        case '%':
          c = *p++;
          if (!c)
            fatal_error (UNKNOWN_LOCATION, "spec %qs invalid", spec);
          {
            int result = 0;
            p = expand_escape (spec, p, c, soft_match, &result);
            if (!p)
              return result;
          }
          break;

        default:
          grow_char (c);
          current.argument_open = 1;
          break;
        }
    }

  // Within a function call the last argument has no blank or newline after it, so the end of the
  // text has to store it.
  if (spec_function_depth && current.argument_open)
    finish_argument ();
  return 0;
}

// Frees what the interpreter owns and returns it to its starting state. The words in the buffers
// die with the obstack and the kept texts, so nothing may use them after this.
void
reset_spec_interpreter ()
{
  xobstack_release (&spec_state.spec_obstack);
  for (char *text : spec_state.kept_texts)
    free (text);
  spec_state.kept_texts.release ();
  for (const held_spec_text &held : spec_state.held_texts)
    free (held.text);
  spec_state.held_texts.release ();
  spec_state.walk_starts.release ();
  free (current.suffix_substitution);
  free (spec_state.random_seed);
  // Comes after the frees above, since it overwrites the pointers and lists they go through.
  spec_state = spec_interpreter_state ();
  reset_kept_names ();

  argument_buffer.release ();
  response_file_arguments.release ();
  while (temp_name_association *t = temp_name_associations)
    {
      temp_name_associations = t->next;
      // The file name is not freed here; it belongs to the kept texts, which are already gone.
      free (t->suffix);
      free (t);
    }
  spec_function_depth = 0;
  temporary_name = nullptr;
}

// Starts from empty buffers, marks and substitution, then walks SPEC. Words after the last newline
// are finished and left in argument_buffer for the caller, either as a command or as a function's
// arguments. Calling it in the middle of another expansion requires save_spec_context first, or
// the outer words are lost.
int
expand_spec (const char *spec, const char *soft_match)
{
  ensure_spec_obstack ();
  argument_buffer.truncate (0);
  response_file_arguments.truncate (0);
  current.argument_open = 0;
  clear_marks ();
  free (current.suffix_substitution);
  current.suffix_substitution = nullptr;
  int value = do_spec_1 (spec, 0, soft_match);
  finish_argument ();
  return value;
}

// Runs what a spec left behind without a closing newline, and returns the status of execute, or 0
// when there is nothing to run.
int
run_pending_commands ()
{
  // No command can follow at this point, so a final '|' is removed even under -pipe.
  if (argument_buffer.length () > 0
      && strcmp (argument_buffer.last (), "|") == 0)
    argument_buffer.pop ();
  put_collect_options_variable ();
  if (argument_buffer.length () > 0)
    return execute ();
  return 0;
}

// Expands and then runs the remainder. A nonzero result from the expansion is returned at once,
// and the words collected so far are not run.
int
run_spec (const char *spec)
{
  int value = expand_spec (spec, nullptr);
  if (value != 0)
    return value;
  return run_pending_commands ();
}

