// A small program that drives the process-wide diagnostic context from its
// arguments, for the tests of paths that end the process.  Each argument is
// one step, taken in order:
//
//   noinit            must come first: leave the context uninitialised
//   opts=N            must come first: initialise with N options
//   color             colours on (as -fdiagnostics-color=always)
//   autocolor         colours when standard error is a terminal
//   quote=FILE        with caret and labels shown, an error with a
//                     labelled range and fix-its, a warning and a note in
//                     FILE, whose first line must have 15 columns or more
//   werror w pedantic-errors fatal-errors permissive report-bug abort
//   max-errors=N      the settings of the options of the same names
//   classify=OPT:K    command-line classification of OPT to kind number K
//   error=M warning=OPT:M note=M sorry=M pedwarn=OPT:M permerror=M
//   fatal=M ice=M ice-nobt=M
//                     report M with that entry point
//   reenter=M         a warning M whose option suffix reports an error
//   reenter-ice=M     a warning M whose option suffix reports an internal
//                     error
//   fancy-abort       a failed internal check in this file
//   chain=ice|assert  an internal error or a failed check at the end of a
//                     chain of calls (a template, a lambda, a static
//                     function); each call line carries a "frame:" mark
//   deep=N            an internal error N calls deep in a recursion
//   toplev            an internal error in a function that toplev::main
//                     calls
//   drop-sink         remove the output format (set_output_format (null))
//   fnotice=M         M through fnotice to standard error
//   finish            finish the context
//
// The program name is "zaf".  It exits with 0 when it runs out of steps.

#include "diagnostic.h"

#include "diagnostic-color.h"
#include "diagnostic-show-locus.h"
#include "input.h"

#include <cstdlib>
#include <cstring>

namespace {

char *
nested_option_name (const diagnostic_context *, int, diagnostic_t,
                    diagnostic_t)
{
  error ("nested");
  return nullptr;
}

char *
nested_internal_error (const diagnostic_context *, int, diagnostic_t,
                       diagnostic_t)
{
  // Only once: the report of the internal error asks for its suffix too.
  static bool reported;
  if (reported)
    return nullptr;
  reported = true;
  internal_error ("nested");
}

// Kept out of line, so that every call is a frame of its own (and built
// without sibling calls, so that none becomes a jump).
#define CHILD_FRAME __attribute__ ((noinline))

CHILD_FRAME int
chain_end (const char *how)
{
  if (strcmp (how, "assert") == 0)
    zaf_assert (how[0] == 'x'); // frame: chain_end
  internal_error ("chain"); // frame: chain_end ice
}

CHILD_FRAME int
recurse (int n)
{
  if (n <= 1)
    internal_error ("deep");
  return recurse (n - 1) + 1;
}

} // namespace

namespace chain {

template <typename T>
CHILD_FRAME int
outer (T how)
{
  auto call = [how] () CHILD_FRAME { return chain_end (how); }; // frame: lambda
  return call () + 1; // frame: outer
}

} // namespace chain

namespace toplev {

CHILD_FRAME int
helper ()
{
  internal_error ("toplev"); // frame: helper
}

CHILD_FRAME int
main (int)
{
  return helper () + 1;
}

} // namespace toplev

namespace {

const char *
after (const char *arg, const char *prefix)
{
  size_t n = strlen (prefix);
  return strncmp (arg, prefix, n) == 0 ? arg + n : nullptr;
}

// The diagnostics of the quote= step over line 1 of FILE.
void
quote_file (const char *file)
{
  static line_maps set;
  linemap_initialize (&set, BUILTINS_LOCATION);
  linemap_add (&set, LC_ENTER, 0, file, 1);
  linemap_line_start (&set, 1, 100);
  line_table = &set;
  auto at = [] (unsigned col) {
    return linemap_position_for_column (&set, col);
  };
  global_dc->source_printing_options.enabled = true;
  global_dc->source_printing_options.show_labels_p = true;

  text_range_label primary ("primary"), secondary ("secondary");
  rich_location richloc (&set, set.make_location (at (1), at (1), at (3)),
                         &primary);
  richloc.add_range (set.make_location (at (5), at (5), at (7)),
                     SHOW_RANGE_WITHOUT_CARET, &secondary);
  richloc.add_range (at (10));
  richloc.add_fixit_replace (source_range::from_locations (at (5), at (6)),
                             "zz");
  richloc.add_fixit_insert_before (at (15), "&");
  error_at (&richloc, "an error");
  warning_at (at (2), 0, "a warning");
  inform (at (4), "a note");
}

// Splits "OPT:MESSAGE".
int
split_option (const char *text, const char **message)
{
  char *end;
  long opt = strtol (text, &end, 10);
  *message = *end == ':' ? end + 1 : end;
  return static_cast<int> (opt);
}

} // namespace

int
main (int argc, char **argv)
{
  progname = "zaf";
  int first = 1;
  if (argc > 1 && strcmp (argv[1], "noinit") == 0)
    first = 2;
  else if (argc > 1 && after (argv[1], "opts="))
    {
      global_dc->initialize (atoi (after (argv[1], "opts=")));
      first = 2;
    }
  else
    global_dc->initialize (0);

  diagnostic_context *dc = global_dc;
  for (int i = first; i < argc; i++)
    {
      const char *arg = argv[i];
      const char *v;
      const char *msg;
      if (strcmp (arg, "color") == 0)
        dc->color_init (DIAGNOSTICS_COLOR_YES);
      else if (strcmp (arg, "autocolor") == 0)
        dc->color_init (DIAGNOSTICS_COLOR_AUTO);
      else if ((v = after (arg, "quote=")))
        quote_file (v);
      else if (strcmp (arg, "werror") == 0)
        dc->all_warnings_are_errors = true;
      else if (strcmp (arg, "w") == 0)
        dc->suppress_warnings = true;
      else if (strcmp (arg, "pedantic-errors") == 0)
        dc->pedantic_as_errors = true;
      else if (strcmp (arg, "fatal-errors") == 0)
        dc->stop_at_first_error = true;
      else if (strcmp (arg, "permissive") == 0)
        dc->permissive_mode = true;
      else if (strcmp (arg, "report-bug") == 0)
        dc->bug_report_requested = true;
      else if (strcmp (arg, "abort") == 0)
        dc->abort_instead_of_exit = true;
      else if ((v = after (arg, "max-errors=")))
        dc->error_limit = atoi (v);
      else if ((v = after (arg, "classify=")))
        {
          int opt = split_option (v, &msg);
          dc->classifier.classify_diagnostic (
            dc, opt, static_cast<diagnostic_t> (atoi (msg)),
            UNKNOWN_LOCATION);
        }
      else if ((v = after (arg, "error=")))
        error ("%s", v);
      else if ((v = after (arg, "warning=")))
        {
          int opt = split_option (v, &msg);
          warning (opt, "%s", msg);
        }
      else if ((v = after (arg, "note=")))
        inform (UNKNOWN_LOCATION, "%s", v);
      else if ((v = after (arg, "sorry=")))
        sorry ("%s", v);
      else if ((v = after (arg, "pedwarn=")))
        {
          int opt = split_option (v, &msg);
          pedwarn_at (UNKNOWN_LOCATION, opt, "%s", msg);
        }
      else if ((v = after (arg, "permerror=")))
        permerror_at (UNKNOWN_LOCATION, "%s", v);
      else if ((v = after (arg, "fatal=")))
        fatal_error (UNKNOWN_LOCATION, "%s", v);
      else if ((v = after (arg, "ice=")))
        internal_error ("%s", v);
      else if ((v = after (arg, "ice-nobt=")))
        internal_error_no_backtrace ("%s", v);
      else if ((v = after (arg, "reenter=")))
        {
          dc->print_option_name = true;
          dc->option_name_fn = nested_option_name;
          warning (0, "%s", v);
        }
      else if ((v = after (arg, "reenter-ice=")))
        {
          dc->print_option_name = true;
          dc->option_name_fn = nested_internal_error;
          warning (0, "%s", v);
        }
      else if (strcmp (arg, "fancy-abort") == 0)
        zaf_assert (argc < 0);
      else if ((v = after (arg, "chain=")))
        chain::outer (v); // frame: main
      else if ((v = after (arg, "deep=")))
        recurse (atoi (v));
      else if (strcmp (arg, "toplev") == 0)
        toplev::main (0);
      else if (strcmp (arg, "drop-sink") == 0)
        dc->set_output_format (nullptr);
      else if ((v = after (arg, "fnotice=")))
        fnotice (stderr, "%s\n", v);
      else if (strcmp (arg, "finish") == 0)
        dc->finish ();
      else
        {
          fprintf (stderr, "diagnostic-child: unknown step %s\n", arg);
          return 99;
        }
    }
  return 0;
}
