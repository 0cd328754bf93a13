// The spec functions that "%:NAME(ARGS)" calls: environment and file
// tests, sanitizer and version tests, the -fcompare-debug dump options,
// the dump names, and the AVR device functions, in one table by name.

#include "zaf-spec-functions.h"

#include "avr-devices.h"
#include "diagnostic-core.h"
#include "env-manager.h"
#include "input.h"
#include "intl.h"
#include "opts.h"
#include "search-path.h"
#include "utility/filenames.h"
#include "utility/libvarda.h"
#include "utility/xregex.h"
#include "zaf-compile.h"
#include "zaf-spec-file.h"
#include "zaf-spec-sections.h"
#include "zaf-spec.h"
#include "zaf.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

// PATH as one argument of the spec the result is expanded as: an
// installation path may hold a blank or a '%'.
static const char *
quoted_path (const char *path)
{
  // An empty path becomes the empty-argument escape, so it still counts as an argument when the
  // result is expanded.
  return keep_text (quote_spec_argument (path, true));
}

// A result is expanded again, and an argument is a word already expanded,
// perhaps holding a name from -o, -dumpbase or -dumpdir: a result gives
// back the words of its arguments through these, so that each stays the
// word it was.  Allocated.
static char *
quoted_word (const char *word)
{
  // An empty word stays empty text here, with no escape, so that append_word can join words
  // without adding an argument.
  return quote_spec_argument (word, false);
}

// RESULT (allocated) followed by BEFORE, WORD so quoted, and AFTER.
static char *
append_word (char *result, const char *before, const char *word,
             const char *after)
{
  char *quoted = quoted_word (word);
  // reconcat frees its first argument once the new text is built, so RESULT is passed twice: once
  // to be freed, once as the leading text. The caller's old pointer is dead afterwards; only the
  // returned one may be used.
  result = reconcat (result, result, before, quoted, after, nullptr);
  free (quoted);
  return result;
}

static bool
readable_absolute_path (const char *path)
{
  // A relative path fails the test before the file system is asked, so the answer doesn't depend
  // on the current directory.
  return path[0] == '/' && access (path, R_OK) == 0;
}

// Joins the value of the variable argv[0] and the text argv[1] with nothing between them. With
// HOME=/u and "/lib" the result expands to /u/lib.
static const char *
getenv_spec_function (int argc, const char **argv)
{
  if (argc != 2)
    return nullptr;
  const char *name = argv[0];
  const char *value = env.getenv (name);
  if (!value)
    {
      // With undefined variables allowed, the result is a slash and the variable's name, so HOME
      // gives "/HOME"; argv[1] is dropped. The text is still a well-formed absolute path.
      if (undefined_spec_variables_allowed)
        return keep_text (append_word (xstrdup ("/"), "", name, ""));
      fatal_error (UNKNOWN_LOCATION, "environment variable %qs not defined",
                   name);
    }
  // No character of the value may be active in the spec language.
  size_t length = strlen (value);
  // Every character gets a backslash, hence twice the length plus the terminator: "a b" needs 7
  // bytes.
  char *result = static_cast<char *> (xmalloc (2 * length + 1));
  char *out = result;
  for (size_t i = 0; i < length; ++i)
    {
      *out++ = '\\';
      *out++ = value[i];
    }
  *out = '\0';
  // The value is already escaped and goes in as RESULT, which append_word leaves alone; only
  // argv[1] is quoted. Passing the value as WORD would escape its backslashes again.
  return keep_text (append_word (result, "", argv[1], ""));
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
  // The fallback argv[1] is returned untested, so it may name a file that doesn't exist.
  return quoted_path (readable_absolute_path (argv[0]) ? argv[0] : argv[1]);
}

static const char *
if_exists_then_else_spec_function (int argc, const char **argv)
{
  // The third argument is optional: without it, a failed test gives null. The tested path itself
  // is never part of the result, only argv[1] or argv[2].
  if (argc != 2 && argc != 3)
    return nullptr;
  if (readable_absolute_path (argv[0]))
    return keep_text (quoted_word (argv[1]));
  return argc == 3 ? keep_text (quoted_word (argv[2])) : nullptr;
}

// Answers as a condition: the empty text means yes and null means no. An unknown sanitizer name
// gives the same null as one that is off.
static const char *
sanitize_spec_function (int argc, const char **argv)
{
  if (argc != 1)
    return nullptr;
  // The constants below are bit positions within flag_sanitize and must change together with
  // whatever sets that option.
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

// What only a broken spec gives a function: a failed check in a built-in
// spec, the user's error in a spec file.
static void
check_spec_arguments (bool fit, const char *function)
{
  if (fit)
    return;
  zaf_assert (spec_state.user_text);
  fatal_error (UNKNOWN_LOCATION, "wrong number of arguments to %%:%s",
               function);
}

// A self spec runs before the output of each input is known.
static bool
outfiles_known (const char *function)
{
  if (outfiles)
    return true;
  error ("spec function %qs used before the output files are known",
         function);
  return false;
}

static const char *
replace_outfile_spec_function (int argc, const char **argv)
{
  // The count is checked first since argv[0] and argv[1] are read without another test in the
  // loop.
  check_spec_arguments (argc == 2, "replace-outfile");
  if (!outfiles_known ("replace-outfile"))
    return nullptr;
  // Each slot that names the file is changed, not just the first. Slots already null are skipped,
  // so an output taken out by remove-outfile can't come back here. The slot gets its own kept copy
  // instead of a pointer into argv.
  for (int i = 0; i < n_infiles; ++i)
    if (outfiles[i] && filename_cmp (argv[0], outfiles[i]) == 0)
      outfiles[i] = keep_text (xstrdup (argv[1]));
  return nullptr;
}

static const char *
remove_outfile_spec_function (int argc, const char **argv)
{
  check_spec_arguments (argc == 1, "remove-outfile");
  if (!outfiles_known ("remove-outfile"))
    return nullptr;
  // The slot is set to null and the array isn't closed up, so the index of an output goes on
  // matching that of its input.
  for (int i = 0; i < n_infiles; ++i)
    if (outfiles[i] && filename_cmp (argv[0], outfiles[i]) == 0)
      outfiles[i] = nullptr;
  return nullptr;
}

int
compare_version_strings (const char *v1, const char *v2)
{
  regex_t r;
  // Numbers with a leading zero are refused: "10.4" and "0.9" pass, "10.04" and "" don't.
  // strverscmp orders digits after a leading zero as a fraction, which would give a different
  // order from that of plain numbers.
  if (xregcomp (&r, "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$",
                XREG_EXTENDED | XREG_NOSUB) != 0)
    zaf_unreachable ();
  // A result of 1 is the regex library's "no match".
  int rresult = xregexec (&r, v1, 0, nullptr, 0);
  if (rresult == 1)
    fatal_error (UNKNOWN_LOCATION, "invalid version number %qs", v1);
  rresult = xregexec (&r, v2, 0, nullptr, 0);
  if (rresult == 1)
    fatal_error (UNKNOWN_LOCATION, "invalid version number %qs", v2);
  xregrelease (&r);
  // strverscmp compares runs of digits by value, so "10.10" comes after "10.9", where strcmp would
  // put it before.
  return strverscmp (v1, v2);
}

// Takes an operator, one or two version bounds, a switch prefix and a result word. The text after
// the prefix in a matching live switch is the version compared; the result word is returned when
// the comparison holds, else null.
static const char *
version_compare_spec_function (int argc, const char **argv)
{
  if (argc < 3)
    fatal_error (UNKNOWN_LOCATION, "too few arguments to %%:version-compare");
  // An empty operator has to be refused before op[1] is read below, since that would be past its
  // terminator.
  const char *op = argv[0];
  if (!op[0])
    {
      zaf_assert (spec_state.user_text);
      fatal_error (UNKNOWN_LOCATION,
                   "unknown operator %qs in %%:version-compare", op);
    }
  // The two range operators, "><" and "<>", take a lower and an upper bound. ">=" has '=' second
  // and "<" has nothing there, so they take one; "!<" and "!>" would look like ranges by their
  // second character and are excluded by the '!'.
  int bounds = ((op[1] == '<' || op[1] == '>') && op[0] != '!') ? 2 : 1;
  if (argc != bounds + 3)
    fatal_error (UNKNOWN_LOCATION, "too many arguments to %%:version-compare");

  // The bounds shift what follows: with one bound the prefix is argv[2] and the result argv[3],
  // with two they are argv[3] and argv[4]. The count check above makes both indexes valid.
  const char *prefix = argv[1 + bounds];
  size_t prefix_length = strlen (prefix);
  const char *value = nullptr;
  // There is no break, so the last live switch with the prefix decides. The value points into the
  // switch table and isn't owned here.
  for (int i = 0; i < switch_count; ++i)
    if (strncmp (switch_table[i].text, prefix, prefix_length) == 0
        && switch_is_live (i, (int) prefix_length))
      value = switch_table[i].text + prefix_length;

  // Without a matching switch both stay 0, but the operators below test VALUE first and never use
  // them. The bounds are then not checked as version texts either.
  int c1 = 0, c2 = 0;
  if (value)
    {
      c1 = compare_version_strings (value, argv[1]);
      if (bounds == 2)
        c2 = compare_version_strings (value, argv[2]);
    }

  // A missing switch fails ">=" and "><" and satisfies the others. The range "><" includes its
  // lower bound and excludes its upper: with bounds 10.3 and 10.5, version 10.3 passes and 10.5
  // doesn't; "<>" is its exact opposite.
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
  return result ? keep_text (quoted_word (argv[bounds + 2])) : nullptr;
}

static const char *
include_spec_function (int argc, const char **argv)
{
  check_spec_arguments (argc == 1, "include");
  // A file not found on the startfile path is opened under the name as given. The null result adds
  // no text: the effect is what load_spec_file does to the named specs.
  char *file = find_in_search_path (&startfile_prefixes, argv[0], R_OK, true);
  // What a user's text reads is the user's text, and so are its faults.
  load_spec_file (file ? file : argv[0], false, spec_state.user_text);
  free (file);
  return nullptr;
}

static const char *
find_file_spec_function (int argc, const char **argv)
{
  check_spec_arguments (argc == 1, "find-file");
  // An absolute name skips the search and isn't tested for existence. A relative name that isn't
  // found also comes back as it was, so the result is never null.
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
  check_spec_arguments (argc == 0, "find-plugindir");
  char *dir = find_in_search_path (&startfile_prefixes, "plugin", R_OK, false);
  // Only the directory is quoted; the option text in front is joined afterwards, so both make a
  // single argument.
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
  // Without the flush, buffered text could appear after the output of a program started later that
  // writes to the same stdout.
  fflush (stdout);
  return nullptr;
}

char *
quote_spec_argument (const char *text, bool empty_escape)
{
  if (!*text && empty_escape)
    return xstrdup ("%\"");
  // Room for the worst case, a backslash before every character, plus the terminator.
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

// A seed for -frandom-seed=: from /dev/urandom, else the time and the pid.
static char *
make_random_seed ()
{
  unsigned long long value = 0;
  int fd = open ("/dev/urandom", O_RDONLY);
  if (fd >= 0)
    {
      // A short read may have filled some bytes; zeroing the value sends it to the fallback below,
      // as a failed open does.
      if (read (fd, &value, sizeof value) != (ssize_t) sizeof value)
        value = 0;
      close (fd);
    }
  if (!value)
    {
      struct timeval tv;
      gettimeofday (&tv, nullptr);
      // Milliseconds mixed with the process id, so that two processes started within the same
      // millisecond still get different seeds.
      value = ((unsigned long long) tv.tv_sec * 1000 + tv.tv_usec / 1000)
              ^ (unsigned long long) getpid ();
    }
  return xasprintf ("%#llx", value);
}

// Chooses the file for the final insns dump, records it in debug_check_files, and returns the
// options the compilation needs for it. It runs once for each of the two compilations, the first
// with compare_debug not negative, the second with it negative; the random seed passes from one to
// the other through spec_state.
static const char *
compare_debug_dump_opt_spec_function (int argc, const char **)
{
  if (argc > 0)
    fatal_error (UNKNOWN_LOCATION,
                 "too many arguments to %%:compare-debug-dump-opt");

  // An expansion that failed (a spec file calling this where there is no
  // input) has reported its error: nothing is left to name a dump.
  if (expand_spec ("%{fdump-final-insns=*:%*}", nullptr) != 0)
    return nullptr;
  // The blank ends the argument being collected, so that it reaches argument_buffer, where it is
  // read below.
  do_spec_1 (" ", 0, nullptr);

  char *name;
  char *option = nullptr;
  // A name other than "." was given by the user and is already on the command line, so OPTION
  // stays null and only the name is recorded.
  if (argument_buffer.length () > 0
      && strcmp (argument_buffer.last (), ".") != 0)
    {
      if (!compare_debug)
        return nullptr;
      name = xstrdup (argument_buffer.last ());
    }
  else
    {
      // Here the name must be made up. "." asks for one built from %B even when compare_debug is
      // 0; with no option at all, a zero compare_debug means there is nothing to do.
      int value;
      if (argument_buffer.length () > 0)
        value = expand_spec ("%B.gkd", nullptr);
      else if (!compare_debug)
        return nullptr;
      else
        value = expand_spec ("%{!save-temps*:%g.gkd}%{save-temps*:%B.gkd}",
                             nullptr);
      if (value != 0)
        return nullptr;
      do_spec_1 (" ", 0, nullptr);
      zaf_assert (argument_buffer.length () > 0);
      name = xstrdup (argument_buffer.last ());
      // NAME itself stays unquoted for debug_check_files; only the copy inside the option is
      // quoted, as that one is expanded again.
      char *quoted = quote_spec_argument (name, false);
      option = concat ("-fdump-final-insns=", quoted, nullptr);
      free (quoted);
    }

  // Slot 0 belongs to the first compilation and slot 1 to the second.
  int which = compare_debug < 0;
  debug_check_files[which] = name;
  if (!which)
    {
      // Only the first compilation makes a seed. The second must reuse it, as different seeds
      // could make the two dumps differ for no real reason.
      free (spec_state.random_seed);
      spec_state.random_seed = make_random_seed ();
    }

  const char *result = option;
  if (spec_state.random_seed)
    {
      // The seed is wrapped in a condition, so an explicit -frandom-seed= takes precedence over
      // it.
      result = concat ("%{!frandom-seed=*:-frandom-seed=",
                       spec_state.random_seed, "} ", option ? option : "",
                       nullptr);
      free (option);
    }
  if (which)
    {
      // The seed has been copied into RESULT by now; dropping it lets the next input start with a
      // fresh one.
      free (spec_state.random_seed);
      spec_state.random_seed = nullptr;
    }
  return result ? keep_text (const_cast<char *> (result)) : nullptr;
}

static const char *
compare_debug_self_opt_spec_function (int argc, const char **)
{
  if (argc > 0)
    fatal_error (UNKNOWN_LOCATION,
                 "too many arguments to %%:compare-debug-self-opt");
  // Only the second compilation, with a negative value, gets the changed options.
  if (compare_debug >= 0)
    return nullptr;
  return keep_text (concat ("%<o %<MD %<MMD %<MF* %<MG %<MP %<MQ* %<MT* "
                 "%<fdump-final-insns=* -w -S -o %j "
                 "%{!fcompare-debug-second:-fcompare-debug-second} ",
                 compare_debug_opt, nullptr));
}

// Turns each library among the arguments into a linker plugin option: "-lm" and "libx.a" give
// "-plugin-opt=-pass-through=-lm" and "-plugin-opt=-pass-through=libx.a". Other arguments are left
// out.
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
              // "-l" and its name may be two arguments; the name is then taken from the next one,
              // and the increment keeps the loop from seeing it again. A final "-l" without a name
              // is dropped.
              if (++i >= argc)
                break;
              library = argv[i];
            }
          result = append_word (result, "-plugin-opt=-pass-through=-l",
                                library, " ");
        }
      else if (length >= 2 && strcmp (arg + length - 2, ".a") == 0)
        result = append_word (result, "-plugin-opt=-pass-through=", arg, " ");
    }
  return keep_text (result);
}

// Builds the -dumpdir, -dumpbase and -dumpbase-ext options. With no dump options or output base,
// input foo.c gives "-dumpbase foo.c -dumpbase-ext .c", and the second -fcompare-debug compilation
// gives the base foo.gk.c.
static const char *
dumps_spec_function (int argc, const char **argv)
{
  if (argc > 1)
    fatal_error (UNKNOWN_LOCATION, "too many arguments for %%:dumps");

  // The extension is settled in order: the explicit one, none when a dump base was given, the
  // spec's argument, and last the suffix of the input name.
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

  // CANDIDATE points into BASE at the place where its extension would start; null means that BASE
  // has none.
  const char *base;
  const char *candidate;
  if (dump_base && *dump_base)
    {
      base = dump_base;
      size_t n = strlen (dump_base);
      // The length is capped at that of the dump base, so the pointer can't pass its terminator.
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
  // BASE is used whole only when it already ends in the chosen extension and no ".gk" has to go
  // in. Otherwise it is cut at CANDIDATE and put together again, which keeps the extension from
  // appearing twice.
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

// The decimal number TEXT, an argument of FUNCTION, begins with; a text
// without one is a broken spec.
static long
spec_number (const char *text, const char *function)
{
  char *end;
  errno = 0;
  long value = strtol (text, &end, 10);
  // strtol leaves END at the start when it finds no digits. Text after a number is accepted: "4x"
  // is 4.
  if (end == text)
    {
      zaf_assert (spec_state.user_text);
      fatal_error (UNKNOWN_LOCATION, "argument %qs to %%:%s is not a number",
                   text, function);
    }
  return value;
}

static const char *
gt_spec_function (int argc, const char **argv)
{
  check_spec_arguments (argc != 0, "gt");
  if (argc == 1)
    return nullptr;
  // Only the last two arguments count, so the last of several option values is the one held
  // against the limit: "1 3 2" compares 3 with 2 and succeeds. A lone argument is the limit with
  // no value before it, and answers no.
  long arg = spec_number (argv[argc - 2], "gt");
  long limit = spec_number (argv[argc - 1], "gt");
  return arg > limit ? "" : nullptr;
}

static const char *
debug_level_gt_spec_function (int argc, const char **argv)
{
  if (argc != 1)
    fatal_error (UNKNOWN_LOCATION,
                 "wrong number of arguments to %%:debug-level-gt");
  return global_options.debug_info_level > spec_number (argv[0], "debug-level-gt")
           ? ""
           : nullptr;
}

static const char *
dwarf_version_gt_spec_function (int argc, const char **argv)
{
  if (argc != 1)
    fatal_error (UNKNOWN_LOCATION,
                 "wrong number of arguments to %%:dwarf-version-gt");
  return global_options.x_gdwarf > spec_number (argv[0], "dwarf-version-gt")
           ? ""
           : nullptr;
}

// Takes an option, a file name and a directory, and returns the option joined to the path found,
// as one word. Null when no directory has the file, so the option is then left out.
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
      // The directory text added below starts with a slash, so one at the end of the sysroot is
      // removed: "/sr/" gives "/sr/usr/include/finclude/".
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

  // The user's include directories are searched first; the local list serves only when they don't
  // have the file.
  char *path = find_in_search_path (&include_prefixes, argv[1], R_OK, false);
  if (!path)
    path = find_in_search_path (&prefixes, argv[1], R_OK, false);
  free_search_path (&prefixes);
  if (!path)
    return nullptr;
  char *result = append_word (quoted_word (argv[0]), "", path, "");
  free (path);
  return keep_text (result);
}

// The C rule joins the -o name into the dependency names.
static const char *
join_spec_function (int argc, const char **argv)
{
  // Starting from an allocated empty text gives append_word something to free, and makes a call
  // without arguments return the empty text, not null.
  char *result = xstrdup ("");
  for (int i = 0; i < argc; ++i)
    result = append_word (result, "", argv[i], "");
  return keep_text (result);
}

// Names are matched whole and the first match wins. The null row at the end stops
// find_spec_function and must stay last.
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

bool
returns_user_text (const spec_function_entry *entry)
{
  // The result of this handler ends in compare_debug_opt, text that comes from the user. A new
  // function that returns such text has to be added here.
  return entry->handler == compare_debug_self_opt_spec_function;
}

const spec_function_entry *
find_spec_function (const char *name)
{
  for (const spec_function_entry *entry = spec_function_table; entry->name;
       ++entry)
    if (strcmp (entry->name, name) == 0)
      return entry;
  return nullptr;
}

