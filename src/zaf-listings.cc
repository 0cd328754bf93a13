// The driver's listings and problem reports: the fixed texts of --help,
// --version and -v, the print-and-exit answers over the search prefixes,
// and the reruns of a compiler that failed with an internal error, which
// turn a repeatable failure into one report file.

#include "zaf-listings.h"

#include "diagnostic-core.h"
#include "input.h"
#include "intl.h"
#include "search-path.h"
#include "utility/libvarda.h"
#include "utility/pex.h"
#include "zaf-compile.h"
#include "zaf-exec.h"
#include "zaf-multilib.h"
#include "zaf-specs.h"
#include "zaf.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Build settings; the defaults keep a build without them whole.
#ifndef ZAF_BUG_REPORT_URL
#define ZAF_BUG_REPORT_URL "<https://zaf.example.org/bugs/>"
#endif
#ifndef ZAF_CONFIGURE_COMMAND
#define ZAF_CONFIGURE_COMMAND "cmake -G Ninja"
#endif

// ---- Fixed texts ------------------------------------------------------------

namespace {

// The lines of the usage text after "Usage:"; the hint to use "-v --help"
// follows the sixth.
const char *const usage_lines[] = {
  N_("Options:\n"),
  N_("  -pass-exit-codes         Exit with highest error code from a phase.\n"),
  N_("  --help                   Display this information.\n"),
  N_("  --target-help            Display target specific command line options "
     "(including assembler and linker options).\n"),
  N_("  --help={common|optimizers|params|target|warnings|[^]{joined|separate|"
     "undocumented}}[,...].\n"),
  N_("                           Display specific types of command line "
     "options.\n"),
  N_("  --version                Display compiler version information.\n"),
  N_("  -dumpspecs               Display all of the built in spec strings.\n"),
  N_("  -dumpversion             Display the version of the compiler.\n"),
  N_("  -dumpmachine             Display the compiler's target processor.\n"),
  N_("  -foffload=<targets>      Specify offloading targets.\n"),
  N_("  -print-search-dirs       Display the directories in the compiler's "
     "search path.\n"),
  N_("  -print-libzaf-file-name  Display the name of the compiler's companion "
     "library.\n"),
  N_("  -print-file-name=<lib>   Display the full path to library <lib>.\n"),
  N_("  -print-prog-name=<prog>  Display the full path to compiler component "
     "<prog>.\n"),
  N_("  -print-multiarch         Display the target's normalized DAX triplet, "
     "used as\n"
     "                           a component in the library path.\n"),
  N_("  -print-multi-directory   Display the root directory for versions of "
     "libzaf.\n"),
  N_("  -print-multi-lib         Display the mapping between command line "
     "options and\n"
     "                           multiple library search directories.\n"),
  N_("  -print-multi-os-directory Display the relative path to OS "
     "libraries.\n"),
  N_("  -print-sysroot           Display the target libraries directory.\n"),
  N_("  -print-sysroot-headers-suffix Display the sysroot suffix used to find "
     "headers.\n"),
  N_("  -Wa,<options>            Pass comma-separated <options> on to the "
     "assembler.\n"),
  N_("  -Wp,<options>            Pass comma-separated <options> on to the "
     "preprocessor.\n"),
  N_("  -Wl,<options>            Pass comma-separated <options> on to the "
     "linker.\n"),
  N_("  -Xassembler <arg>        Pass <arg> on to the assembler.\n"),
  N_("  -Xpreprocessor <arg>     Pass <arg> on to the preprocessor.\n"),
  N_("  -Xlinker <arg>           Pass <arg> on to the linker.\n"),
  N_("  -save-temps              Do not delete intermediate files.\n"),
  N_("  -save-temps=<arg>        Do not delete intermediate files.\n"),
  N_("  -no-canonical-prefixes   Do not canonicalize paths when building "
     "relative\n"
     "                           prefixes to other zaf components.\n"),
  N_("  -pipe                    Use pipes rather than intermediate files.\n"),
  N_("  -time                    Time the execution of each subprocess.\n"),
  N_("  -specs=<file>            Override built-in specs with the contents of "
     "<file>.\n"),
  N_("  -std=<standard>          Assume that the input sources are for "
     "<standard>.\n"),
  N_("  --sysroot=<directory>    Use <directory> as the root directory for "
     "headers\n"
     "                           and libraries.\n"),
  N_("  -B <directory>           Add <directory> to the compiler's search "
     "paths.\n"),
  N_("  -v                       Display the programs invoked by the "
     "compiler.\n"),
  N_("  -###                     Like -v but options quoted and commands not "
     "executed.\n"),
  N_("  -E                       Preprocess only; do not compile, assemble or "
     "link.\n"),
  N_("  -S                       Compile only; do not assemble or link.\n"),
  N_("  -c                       Compile and assemble, but do not link.\n"),
  N_("  -o <file>                Place the output into <file>.\n"),
  N_("  -pie                     Create a dynamically linked position "
     "independent\n"
     "                           executable.\n"),
  N_("  -shared                  Create a shared library.\n"),
  N_("  -x <language>            Specify the language of the following input "
     "files.\n"
     "                           Permissible languages include: c c++ "
     "assembler none\n"
     "                           'none' means revert to the default behavior "
     "of\n"
     "                           guessing the language based on the file's "
     "extension.\n"),
};

const size_t usage_line_count = sizeof usage_lines / sizeof usage_lines[0];

} // namespace

void
print_version_text ()
{
  printf (_("%s %s%s\n"), progname, "(ZAF) ", zaf_version_string);
  printf ("Copyright %s 2024 The zaf authors.\n", _("(C)"));
  fputs (_("zaf is free software; you may copy and change it under the terms "
           "of its licence.\nIt comes with no warranty, not even of "
           "merchantability or fitness for any purpose.\n\n"),
         stdout);
}

void
print_usage_text (bool verbose)
{
  printf (_("Usage: %s [options] file...\n"), progname);
  for (size_t i = 0; i < usage_line_count; i++)
    {
      fputs (_(usage_lines[i]), stdout);
      if (i == 5 && !verbose)
        fputs (_("  (Use '-v --help' to display command line options of "
                 "sub-processes).\n"),
               stdout);
    }
  printf (_("\nOptions starting with -g, -f, -m, -O, -W, or --param are "
            "automatically\n passed on to the various sub-processes invoked "
            "by %s.  In order to pass\n other options on to these processes "
            "the -W<letter> options must be used.\n"),
          progname);
}

void
print_bug_report_text ()
{
  fputs (_("\nFor bug reporting instructions, please see:\n"), stdout);
  printf ("%s.\n", ZAF_BUG_REPORT_URL);
}

void
print_configuration (FILE *stream, const char *compiler_version)
{
  fnotice (stream, "Target: %s\n", zaf_target_machine);
  fnotice (stream, "Configured with: %s\n", ZAF_CONFIGURE_COMMAND);
  fnotice (stream, "Thread model: %s\n", "single");
  fnotice (stream, "Supported LTO compression algorithms: zlib");
  fnotice (stream, "\n");

  if (!compiler_version || !*compiler_version)
    compiler_version = zaf_version_string;
  size_t n = strcspn (zaf_version_string, " ");
  if (strncmp (compiler_version, zaf_version_string, n) != 0)
    fnotice (stream, "zaf driver version %s %sexecuting zaf version %s\n",
             zaf_version_string, "(ZAF) ", compiler_version);
  else
    fnotice (stream, "zaf version %s %s\n", zaf_version_string, "(ZAF) ");
}

void
print_spec_listing ()
{
  if (!named_spec_list)
    {
      if (global_options.x_v)
        fnotice (stderr, "Using built-in specs.\n");
      build_named_spec_list ();
    }
  for (const named_spec *spec = named_spec_list; spec; spec = spec->next)
    printf ("*%s:\n%s\n\n", spec->name, spec->text);
  printf ("*link_command:\n%s\n\n", link_command_spec);
}

// ---- Answers of the print options ------------------------------------------

void
print_search_dirs ()
{
  if (exec_prefix_from_environment)
    printf (_("install: %s%s\n"), exec_prefix_from_environment, "");
  else
    printf (_("install: %s%s\n"), standard_exec_prefix,
            machine_suffix ? machine_suffix : "");
  char *programs = build_search_text (&exec_prefixes, "", false, false);
  printf (_("programs: %s\n"), programs);
  free (programs);
  char *libraries = build_search_text (&startfile_prefixes, "", false, true);
  printf (_("libraries: %s\n"), libraries);
  free (libraries);
}

void
print_file_name (const char *name)
{
  char *found = find_in_search_path (&startfile_prefixes, name, R_OK, true);
  printf ("%s\n", found ? found : name);
  free (found);
}

void
print_prog_name (const char *name)
{
  char *suffixed = nullptr;
  if (strcmp (name, "ld") == 0 && linker_name_suffix)
    name = suffixed = concat (name, linker_name_suffix, nullptr);
  char *found = find_in_search_path (&exec_prefixes, name, X_OK, false);
  printf ("%s\n", found ? found : name);
  free (found);
  free (suffixed);
}

void
print_multiarch ()
{
  printf ("%s\n", multiarch_directory ? multiarch_directory : "");
}

void
print_sysroot ()
{
  if (!sysroot)
    return;
  if (sysroot_suffix)
    printf ("%s%s\n", sysroot, sysroot_suffix);
  else
    printf ("%s\n", sysroot);
}

void
print_sysroot_headers_suffix (const char *suffix_spec, const char *suffix)
{
  if (!suffix_spec || !*suffix_spec)
    fatal_error (UNKNOWN_LOCATION,
                 "not configured with sysroot headers suffix");
  printf ("%s\n", suffix ? suffix : "");
}

namespace {

// The text of the named spec NAME, or null.
const char *
named_spec_text (const char *name)
{
  const named_spec *spec = find_named_spec (name, strlen (name));
  return spec ? spec->text : nullptr;
}

} // namespace

int
answer_print_requests ()
{
  const zaf_options &opts = global_options;
  bool verbose = opts.x_v != 0;

  if (opts.x_print_search_dirs)
    {
      print_search_dirs ();
      return 0;
    }
  if (opts.x_print_file_name)
    {
      print_file_name (opts.x_print_file_name);
      return 0;
    }
  if (opts.x_print_prog_name)
    {
      print_prog_name (opts.x_print_prog_name);
      return 0;
    }
  if (opts.x_print_multi_lib)
    {
      print_multilib_info (stdout, multilib_selection_texts);
      return 0;
    }
  if (opts.x_print_multi_directory)
    {
      print_multi_directory (stdout);
      return 0;
    }
  if (opts.x_print_multiarch)
    {
      print_multiarch ();
      return 0;
    }
  if (opts.x_print_sysroot)
    {
      print_sysroot ();
      return 0;
    }
  if (opts.x_print_multi_os_directory)
    {
      print_multi_os_directory (stdout);
      return 0;
    }
  if (opts.x_print_sysroot_headers_suffix)
    {
      print_sysroot_headers_suffix (
        named_spec_text ("sysroot_hdrs_suffix_spec"), sysroot_headers_suffix);
      return 0;
    }

  if (help_requested)
    {
      print_usage_text (verbose);
      if (!verbose)
        {
          print_bug_report_text ();
          return 0;
        }
      // The compilers' help follows through the help input.
      putchar ('\n');
      fflush (stdout);
    }

  if (version_requested)
    {
      print_version_text ();
      if (!verbose)
        return 0;
      putchar ('\n');
      fflush (stdout);
    }

  if (!verbose)
    return 1;
  print_configuration (stderr, named_spec_text ("version"));
  return n_infiles == 0 ? 0 : 1;
}

// ---- Problem reports ---------------------------------------------------------

int
run_report_attempt (const char *const *argv, const char *out,
                    const char *err, bool emit_configuration, bool append)
{
  if (emit_configuration)
    {
      FILE *stream = fopen (err, "a");
      if (stream)
        {
          print_configuration (stream, named_spec_text ("version"));
          fputc ('\n', stream);
          fclose (stream);
        }
    }

  pex_obj *pex = pex_init (PEX_USE_PIPES, argv[0], nullptr);
  int flags = PEX_LAST | PEX_SEARCH;
  if (append)
    flags |= PEX_STDOUT_APPEND | PEX_STDERR_APPEND;
  int err_number = 0;
  const char *failure
    = pex_run (pex, flags, argv[0], const_cast<char *const *> (argv), out,
               err, &err_number);
  if (failure)
    {
      if (err_number)
        {
          errno = err_number;
          fatal_error (UNKNOWN_LOCATION, "cannot execute %qs: %s: %m",
                       argv[0], failure);
        }
      fatal_error (UNKNOWN_LOCATION, "cannot execute %qs: %s", argv[0],
                   failure);
    }

  int status = 0;
  int result = REPORT_ATTEMPT_OTHER;
  if (pex_get_status (pex, 1, &status))
    {
      // A child ended by a signal has no exit code and counts as 0.
      int code = WIFEXITED (status) ? WEXITSTATUS (status) : 0;
      if (code == 0)
        result = REPORT_ATTEMPT_SUCCESS;
      else if (code == 4)
        result = REPORT_ATTEMPT_INTERNAL_ERROR;
    }
  pex_free (pex);
  return result;
}

bool
files_identical (const char *a, const char *b)
{
  int fd_a = open (a, O_RDONLY);
  int fd_b = open (b, O_RDONLY);
  bool same = false;
  struct stat st_a, st_b;
  if (fd_a >= 0 && fd_b >= 0 && fstat (fd_a, &st_a) == 0
      && fstat (fd_b, &st_b) == 0 && st_a.st_size == st_b.st_size)
    {
      char buf_a[4096], buf_b[4096];
      off_t left = st_a.st_size;
      same = true;
      while (left > 0)
        {
          size_t want = left > 4096 ? 4096 : static_cast<size_t> (left);
          if (read (fd_a, buf_a, want) != static_cast<ssize_t> (want)
              || read (fd_b, buf_b, want) != static_cast<ssize_t> (want)
              || memcmp (buf_a, buf_b, want) != 0)
            {
              same = false;
              break;
            }
          left -= static_cast<off_t> (want);
        }
    }
  if (fd_a >= 0)
    close (fd_a);
  if (fd_b >= 0)
    close (fd_b);
  return same;
}

void
copy_as_comment (const char *source, const char *destination)
{
  FILE *in = fopen (source, "rb");
  if (!in)
    return;
  FILE *out = fopen (destination, "wb");
  if (!out)
    {
      fclose (in);
      return;
    }
  char piece[256];
  bool line_start = true;
  while (fgets (piece, sizeof piece, in))
    {
      if (line_start)
        fputs ("// ", out);
      fputs (piece, out);
      line_start = strchr (piece, '\n') != nullptr;
    }
  fclose (in);
  fclose (out);
}

namespace {

// The report file and the two files of each attempt.
struct report_files
{
  char *out[3];
  char *err[3];

  void remove_all ()
  {
    for (int i = 0; i < 3; i++)
      {
        if (out[i])
          {
            unlink (out[i]);
            free (out[i]);
            out[i] = nullptr;
          }
        if (err[i])
          {
            unlink (err[i]);
            free (err[i]);
            err[i] = nullptr;
          }
      }
  }
};

void
not_reproducible ()
{
  fnotice (stderr, "The bug is not reproducible, so it is likely a "
                   "hardware or OS problem.\n");
}

// Writes the command line of ARGV as a comment line at the end of REPORT.
bool
append_command_line (const char *report, const char *const *argv)
{
  FILE *stream = fopen (report, "a+");
  if (!stream)
    return false;
  fputs ("\n//", stream);
  for (int i = 0; argv[i]; i++)
    {
      fputc (' ', stream);
      fputs (argv[i], stream);
    }
  fputs ("\n\n", stream);
  fclose (stream);
  return true;
}

} // namespace

void
reproduce_internal_error (const char *const *argv)
{
  if (!current_input_name || strcmp (current_input_name, "-") == 0)
    return;

  int nargs = 0;
  int output_arg = -1;
  bool quiet = false;
  for (; argv[nargs]; nargs++)
    {
      const char *arg = argv[nargs];
      // Preprocessing alone is not reproduced, and a time report differs
      // from run to run.
      if (strcmp (arg, "-E") == 0 || strcmp (arg, "-ftime-report") == 0)
        return;
      if (arg[0] == '-' && arg[1] == 'o')
        {
          if (output_arg != -1)
            return;
          output_arg = nargs;
        }
      else if (strcmp (arg, "-quiet") == 0)
        quiet = true;
    }
  if (output_arg == -1 || !quiet)
    return;
  // "-o" as the last word has no output name to redirect.
  if (strcmp (argv[output_arg], "-o") == 0 && output_arg + 1 == nargs)
    return;

  // Room for the two options added here, "-E" and the end.
  const char **args = static_cast<const char **> (
    xmalloc ((nargs + 4) * sizeof (const char *)));
  memcpy (args, argv, nargs * sizeof (const char *));
  args[nargs] = "-frandom-seed=0";
  args[nargs + 1] = "-fdump-noaddr";
  args[nargs + 2] = nullptr;
  if (strcmp (args[output_arg], "-o") == 0)
    args[output_arg + 1] = "-";
  else
    args[output_arg] = "-o-";

  report_files files = {};
  bool repeated = true;
  for (int attempt = 0; attempt < 3 && repeated; attempt++)
    {
      files.out[attempt] = make_temp_file (".out");
      files.err[attempt] = make_temp_file (".err");
      bool last = attempt == 2;
      repeated = run_report_attempt (args, files.out[attempt],
                                     files.err[attempt], last, last)
                 == REPORT_ATTEMPT_INTERNAL_ERROR;
    }
  if (repeated
      && !(files_identical (files.out[0], files.out[1])
           && files_identical (files.err[0], files.err[1])))
    repeated = false;
  if (!repeated)
    {
      not_reproducible ();
      files.remove_all ();
      free (args);
      return;
    }

  copy_as_comment (files.err[2], files.out[2]);
  if (append_command_line (files.out[2], args))
    {
      args[nargs + 2] = "-E";
      args[nargs + 3] = nullptr;
      if (run_report_attempt (args, files.out[2], files.err[2], false, true)
          == REPORT_ATTEMPT_SUCCESS)
        {
          fnotice (stderr, "Preprocessed source stored into %s file, please "
                           "attach this to your bugreport.\n",
                   files.out[2]);
          // The report stays.
          free (files.out[2]);
          files.out[2] = nullptr;
        }
    }
  files.remove_all ();
  free (args);
}
