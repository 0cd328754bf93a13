// Execution of a command set: every command must name a program and no
// output may overwrite an input; then the -### or -v listing, the
// children run as one pipeline, their statuses, signals and times.

#include "zaf-exec.h"

#include "diagnostic-core.h"
#include "input.h"
#include "opts.h"
#include "search-path.h"
#include "text-builder.h"
#include "utility/libvarda.h"
#include "utility/pex.h"
#include "utility/safe-ctype.h"
#include "zaf-compile.h"
#include "zaf-kept-names.h"
#include "zaf-listings.h"
#include "zaf-spec.h"
#include "zaf.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>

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
// of x.i is x.i), nor over another input of the run or a response file
// the driver read: a user's rule can name any of them.
static void
check_outputs_spare_the_input ()
{
  unsigned n = argument_buffer.length ();
  const char *program = n ? argument_buffer[0] : nullptr;
  for (unsigned i = 0; i + 1 < n; ++i)
    {
      if (strcmp (argument_buffer[i], "|") == 0)
        program = argument_buffer[i + 1];
      if (strcmp (argument_buffer[i], "-o") != 0
          || names_no_file (argument_buffer[i + 1]))
        continue;
      const char *output = argument_buffer[i + 1];
      if (current_input_name && names_same_file (output, current_input_name))
        fatal_error (UNKNOWN_LOCATION,
                     "input file %qs is the same as output file", output);
      if (const char *input = run_file_written_over (output))
        fatal_error (UNKNOWN_LOCATION,
                     "%qs would write its output %qs over the input file %qs",
                     program, output, input);
    }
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

// A blank and WORD in double quotes with '"', '$', '\\' and '`' escaped,
// so that a shell reading the listing gets the word back.
static void
append_quoted_word (text_builder *b, const char *word, bool escape_backquote)
{
  text_builder_append (b, " \"", 2);
  for (const char *p = word; *p; ++p)
    {
      if (*p == '"' || *p == '$' || *p == '\\'
          || (escape_backquote && *p == '`'))
        text_builder_append (b, "\\", 1);
      text_builder_append (b, p, 1);
    }
  text_builder_append (b, "\"", 1);
}

static void
append_word (text_builder *b, const char *word)
{
  text_builder_append (b, " ", 1);
  text_builder_append (b, word);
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
    {
      // A built-in spec never ends a command inside a spec-function call;
      // a spec file may, and so may the text a function returns, which
      // holds what the command line and the environment gave it.
      if (spec_state.user_text || spec_state.function_result_in_hand)
        fatal_error (UNKNOWN_LOCATION,
                     "a command cannot end inside the argument or the result "
                     "of spec function %qs",
                     spec_state.function_in_hand);
      internal_error ("%s", "execute");
    }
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
      // Standard error is unbuffered: the listing goes out in one write.
      text_builder listing;
      text_builder_init (&listing, 256);
      if (help_requested)
        text_builder_append (&listing, "\n", 1);
      for (int i = 0; i < n_commands; ++i)
        {
          for (const char **w = commands[i].argv; *w; ++w)
            if (!**w)
              text_builder_append (&listing, " \"\"", 3);
            else if (dry_run_count && !plain_listing_word (*w))
              append_quoted_word (&listing, *w, true);
            else
              append_word (&listing, *w);
          if (i + 1 < n_commands)
            text_builder_append (&listing, " |\n", 3);
        }
      text_builder_append (&listing, "\n", 1);
      fputs (listing.text, stderr);
      free (listing.text);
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
          // The stages already started are ended and waited for first:
          // none may outlive the run or write after its clean-up.
          pex_free (pex);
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
                  text_builder line;
                  text_builder_init (&line, 256);
                  for (const char **w = commands[i].argv; *w; ++w)
                    if (strpbrk (*w, "\"$\\ \t\n\v\f\r"))
                      append_quoted_word (&line, *w, false);
                    else
                      append_word (&line, *w);
                  fprintf (report_times_to_file, "%g %g%s\n", user, system,
                           line.text);
                  free (line.text);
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

