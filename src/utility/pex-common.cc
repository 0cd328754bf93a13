// The pipeline object: connecting programs by pipes or temporary files,
// waiting for them, and the streams that feed the first program or read
// the last one.  Every operating-system step goes through the back-end
// table held in the object.

#include "utility/pex.h"

#include "utility/libvarda.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Each pex_run call turns what the previous call left behind into one child's standard
// descriptors, and leaves next_input or next_input_name for the call after it. With PEX_USE_PIPES
// the programs run side by side; otherwise a program starts only after the earlier ones have
// exited, because it opens their finished output by name. pex_input_file and pex_input_pipe must
// come before the first program, and pex_read_output takes the input that the next program would
// have had. Code that takes a descriptor out of the object replaces the field or sets it to -1, so
// that pex_free closes only what is left.
#define STDIN_FILE_NO 0
#define STDOUT_FILE_NO 1
#define STDERR_FILE_NO 2

// A new object looks as if the parent's standard input had been left for the first program:
// next_input is 0 and there is no file name. The arrays stay null until they are first grown, so
// xrealloc can create them and pex_free can release them without a test. PROGRAM_NAME is kept as a
// pointer, not copied.
pex_obj *
pex_init_common (int flags, const char *program_name, const char *temp_base,
                 const pex_funcs *funcs)
{
  pex_obj *obj = static_cast<pex_obj *> (xmalloc (sizeof (pex_obj)));
  obj->flags = flags;
  obj->program_name = program_name;
  obj->temp_base = temp_base;
  obj->next_input = STDIN_FILE_NO;
  obj->next_input_name = nullptr;
  obj->next_input_name_owned = 0;
  obj->stderr_pipe = -1;
  obj->count = 0;
  obj->children = nullptr;
  obj->status = nullptr;
  obj->times = nullptr;
  obj->number_waited = 0;
  obj->input_file = nullptr;
  obj->read_output = nullptr;
  obj->read_error = nullptr;
  obj->remove_count = 0;
  obj->remove_names = nullptr;
  obj->funcs = funcs;
  obj->back_end_data = nullptr;
  return obj;
}

pex_obj *
pex_init (int flags, const char *program_name, const char *temp_base)
{
  return pex_init_common (flags, program_name, temp_base, &funcs);
}

// Records NAME for removal by pex_free; the list owns its entries, so a
// name the object does not own is copied.
static void
pex_add_remove (pex_obj *obj, const char *name, int owned)
{
  ++obj->remove_count;
  obj->remove_names = static_cast<char **> (
    xrealloc (obj->remove_names, obj->remove_count * sizeof (char *)));
  obj->remove_names[obj->remove_count - 1]
    = owned ? const_cast<char *> (name) : xstrdup (name);
}

// The output file of a program in temporary-file mode.  The result is
// NAME itself when it is used as given, else a new string; null when no
// unique file could be made from the temp base.
static char *
pex_temp_name (pex_obj *obj, int flags, const char *name)
{
  if (name)
    {
      // NAME is a suffix only under PEX_SUFFIX. Callers compare the result with the pointer they
      // passed in to learn whether they have a string to free.
      if (!(flags & PEX_SUFFIX))
        return const_cast<char *> (name);
      if (!obj->temp_base)
        return make_temp_file (name);
      return concat (obj->temp_base, name, nullptr);
    }

  if (!obj->temp_base)
    return make_temp_file (nullptr);

  static const char x6[] = "XXXXXX";
  const size_t x6_len = sizeof x6 - 1;
  size_t len = strlen (obj->temp_base);
  char *tmpl;
  // A base that already ends in six X's is the template itself, otherwise they are appended:
  // /tmp/run becomes /tmp/runXXXXXX. The length is tested first because a shorter base would put
  // the compared pointer before its start.
  if (len >= x6_len && strcmp (obj->temp_base + len - x6_len, x6) == 0)
    tmpl = xstrdup (obj->temp_base);
  else
    tmpl = concat (obj->temp_base, x6, nullptr);
  // mkstemps rewrites the X's in place, hence the private copy, and creates the file, which
  // reserves the name. The file is opened again by name later, so this descriptor is closed at
  // once.
  int fd = mkstemps (tmpl, 0);
  if (fd == -1)
    {
      free (tmpl);
      return nullptr;
    }
  obj->funcs->close (obj, fd);
  return tmpl;
}

// Waits for every child not yet waited for.  With DONE the children are
// being abandoned: they are terminated first and their times are not kept.
// Returns 1, or 0 with the first failure's message and error; the later
// children are waited for all the same.
static int
pex_wait_all (pex_obj *obj, int done, const char **errmsg, int *err)
{
  // This also covers a pipeline without programs, so the arrays may still be null after a
  // successful wait.
  if (obj->number_waited == obj->count)
    return 1;

  // The array grows to the full count and keeps its earlier rows, so status[i] belongs to
  // children[i] however many waits it took to fill it.
  obj->status = static_cast<int *> (
    xrealloc (obj->status, obj->count * sizeof (int)));
  bool keep_times = (obj->flags & PEX_RECORD_TIMES) && !done;
  if (keep_times)
    obj->times = static_cast<pex_time *> (
      xrealloc (obj->times, obj->count * sizeof (pex_time)));

  int ok = 1;
  for (int i = obj->number_waited; i < obj->count; ++i)
    {
      const char *msg;
      int e;
      if (obj->funcs->wait (obj, obj->children[i], &obj->status[i],
                            keep_times ? &obj->times[i] : nullptr, done, &msg,
                            &e)
          < 0)
        {
          if (ok)
            {
              *errmsg = msg;
              *err = e;
            }
          ok = 0;
        }
    }
  // Set even after a failure, so no child is waited for twice.
  obj->number_waited = obj->count;
  return ok;
}

// Picks the three descriptors in turn, starts the child and records it. Failures before the output
// stage return directly, as this call holds nothing yet that it must close; later ones go through
// error_exit. A non-null result does not prove that no child runs: when the back end fails only in
// closing a descriptor, the child is recorded and the text is returned all the same.
const char *
pex_run_in_environment (pex_obj *obj, int flags, const char *executable,
                        char *const *argv, char *const *env,
                        const char *orig_outname, const char *errname,
                        int *err)
{
  const char *errmsg = nullptr;
  int in = -1;
  int out = -1;
  int errdes = -1;

  if (obj->input_file)
    {
      FILE *input = obj->input_file;
      // Cleared before fclose, so that pex_free cannot close the stream again even if this close
      // fails. Closing here writes out the caller's buffered text before the program opens the
      // file.
      obj->input_file = nullptr;
      if (fclose (input) == EOF)
        return "closing pipeline input file";
    }

  // Standard input: the previous program's output file, or the pipe (or
  // the parent's standard input) in next_input.
  if (obj->next_input_name)
    {
      // The file is complete only when its writer has exited. Straight after pex_input_file there
      // are no children and the wait returns at once.
      if (!pex_wait_all (obj, 0, &errmsg, err))
        return errmsg;
      in = obj->funcs->open_read (obj, obj->next_input_name,
                                  flags & PEX_BINARY_INPUT);
      if (in < 0)
        {
          *err = errno;
          return "open temporary file";
        }
      // A name that is not owned is the caller's string or an entry of remove_names, which
      // pex_free releases.
      if (obj->next_input_name_owned)
        free (obj->next_input_name);
      obj->next_input_name = nullptr;
      obj->next_input_name_owned = 0;
    }
  else
    {
      in = obj->next_input;
      if (in < 0)
        {
          *err = 0;
          return "pipeline already complete";
        }
    }

  // Standard output.
  if (flags & PEX_LAST)
    {
      // From here on the pipeline is complete, even if this call fails later. IN still holds the
      // old descriptor for the child or for error_exit.
      obj->next_input = -1;
      if (!orig_outname)
        out = STDOUT_FILE_NO;
      else
        {
          char *built = nullptr;
          const char *outname = orig_outname;
          if (flags & PEX_SUFFIX)
            outname = built = concat (obj->temp_base, orig_outname, nullptr);
          out = obj->funcs->open_write (obj, outname, flags & PEX_BINARY_OUTPUT,
                                        flags & PEX_STDOUT_APPEND);
          // free may change errno, so the error of open_write is saved first.
          int saved = errno;
          free (built);
          if (out < 0)
            {
              *err = saved;
              errmsg = "open temporary output file";
              goto error_exit;
            }
        }
    }
  else if (obj->flags & PEX_USE_PIPES)
    {
      int p[2];
      if (obj->funcs->pipe (obj, p, flags & PEX_BINARY_OUTPUT) < 0)
        {
          *err = errno;
          errmsg = "pipe";
          goto error_exit;
        }
      out = p[1];
      obj->next_input = p[0];
    }
  else
    {
      char *outname = pex_temp_name (obj, flags, orig_outname);
      if (!outname)
        {
          *err = 0;
          errmsg = "could not create temporary file";
          goto error_exit;
        }
      // Under PEX_SAVE_TEMPS the file is not listed for removal, so next_input_name itself must
      // own a built string. Otherwise the list owns it and next_input_name only borrows it.
      // Without the flag even a file named by the caller is removed by pex_free.
      if (obj->flags & PEX_SAVE_TEMPS)
        {
          obj->next_input_name = outname;
          obj->next_input_name_owned = outname != orig_outname;
        }
      else
        {
          // Listed before the file is opened, so it is removed also when a later step fails.
          pex_add_remove (obj, outname, outname != orig_outname);
          obj->next_input_name = outname;
          obj->next_input_name_owned = 0;
        }
      out = obj->funcs->open_write (obj, outname, flags & PEX_BINARY_OUTPUT,
                                    flags & PEX_STDOUT_APPEND);
      if (out < 0)
        {
          *err = errno;
          errmsg = "open temporary output file";
          goto error_exit;
        }
    }

  // Standard error.
  if (errname)
    {
      if (flags & PEX_STDERR_TO_PIPE)
        {
          *err = 0;
          errmsg = "both ERRNAME and PEX_STDERR_TO_PIPE specified.";
          goto error_exit;
        }
      // A pipe left in stderr_pipe blocks further programs until pex_read_err takes it.
      if (obj->stderr_pipe != -1)
        {
          *err = 0;
          errmsg = "PEX_STDERR_TO_PIPE used in the middle of pipeline";
          goto error_exit;
        }
      errdes = obj->funcs->open_write (obj, errname, flags & PEX_BINARY_ERROR,
                                       flags & PEX_STDERR_APPEND);
      if (errdes < 0)
        {
          *err = errno;
          errmsg = "open error file";
          goto error_exit;
        }
    }
  else
    {
      if (obj->stderr_pipe != -1)
        {
          *err = 0;
          errmsg = "PEX_STDERR_TO_PIPE used in the middle of pipeline";
          goto error_exit;
        }
      if (flags & PEX_STDERR_TO_PIPE)
        {
          int p[2];
          if (obj->funcs->pipe (obj, p, flags & PEX_BINARY_ERROR) < 0)
            {
              *err = errno;
              errmsg = "pipe";
              goto error_exit;
            }
          obj->stderr_pipe = p[0];
          errdes = p[1];
        }
      else
        errdes = STDERR_FILE_NO;
    }

  {
    // The child must not keep the read end of its own output pipe: its writes would then block on
    // a full pipe, instead of failing, once the next program had quit. After PEX_LAST this is -1
    // and there is nothing to close.
    int toclose = (obj->flags & PEX_USE_PIPES) ? obj->next_input : -1;
    pid_t pid = obj->funcs->exec_child (obj, flags, executable, argv, env, in,
                                        out, errdes, toclose, &errmsg, err);
    if (pid < 0)
      goto error_exit;

    // The back end has closed our copies of the child's descriptors, even
    // when it reports a failed close; the child must be recorded so that
    // it is waited for.
    obj->children = static_cast<pid_t *> (
      xrealloc (obj->children, (obj->count + 1) * sizeof (pid_t)));
    obj->children[obj->count] = pid;
    ++obj->count;
    return errmsg;
  }

// Descriptors passed through from the parent as 0, 1 and 2 stay open. A new read end that this
// call has already stored in next_input is left for pex_free.
error_exit:
  if (in > STDIN_FILE_NO)
    {
      obj->funcs->close (obj, in);
      // A pipe that could not be replaced is still named in next_input;
      // it is closed now and must not be closed again by pex_free.
      if (obj->next_input == in)
        obj->next_input = -1;
    }
  if (out >= 0 && out != STDOUT_FILE_NO)
    obj->funcs->close (obj, out);
  if (errdes >= 0 && errdes != STDERR_FILE_NO)
    obj->funcs->close (obj, errdes);
  return errmsg;
}

const char *
pex_run (pex_obj *obj, int flags, const char *executable, char *const *argv,
         const char *outname, const char *errname, int *err)
{
  // With a null environment the POSIX back end passes on the parent's own.
  return pex_run_in_environment (obj, flags, executable, argv, nullptr,
                                 outname, errname, err);
}

// Waits for every child, then copies N rows of the record FIELD into
// VECTOR, zero past the number of programs.
template <typename T>
static int
copy_after_wait (pex_obj *obj, int n, T *vector, T *pex_obj::*field)
{
  const char *errmsg;
  int err;
  if (!pex_wait_all (obj, 0, &errmsg, &err))
    {
      errno = err;
      return 0;
    }
  // With 3 programs and N of 5, rows 3 and 4 are cleared and 3 rows are copied.
  if (n > obj->count)
    {
      memset (vector + obj->count, 0, (n - obj->count) * sizeof (T));
      n = obj->count;
    }
  // Without programs the source array is still null, and memcpy must not be given it.
  if (n > 0)
    memcpy (vector, obj->*field, n * sizeof (T));
  return 1;
}

int
pex_get_status (pex_obj *obj, int n, int *vector)
{
  return copy_after_wait (obj, n, vector, &pex_obj::status);
}

int
pex_get_times (pex_obj *obj, int n, pex_time *vector)
{
  // Without the flag the times are not recorded and the array stays null, so the copy must not be
  // reached.
  if (!(obj->flags & PEX_RECORD_TIMES))
    return 0;
  return copy_after_wait (obj, n, vector, &pex_obj::times);
}

// The stream stays with the object: the next pex_run closes it, or else pex_free, so the caller
// must not. next_input remains 0, but a file name takes precedence over it when the program
// starts.
FILE *
pex_input_file (pex_obj *obj, int flags, const char *in_name)
{
  if (obj->count != 0 || obj->next_input != STDIN_FILE_NO
      || obj->next_input_name)
    {
      errno = EINVAL;
      return nullptr;
    }

  char *name = pex_temp_name (obj, flags, in_name);
  if (!name)
    return nullptr;
  FILE *f = fopen_unlocked (name, (flags & PEX_BINARY_OUTPUT) ? "wb" : "w");
  if (!f)
    {
      int saved = errno;
      if (name != in_name)
        free (name);
      errno = saved;
      return nullptr;
    }
  obj->input_file = f;
  obj->next_input_name = name;
  obj->next_input_name_owned = name != in_name;
  return f;
}

// The object keeps only the read end. The stream belongs to the caller, who must close it, since
// the program sees end of file only when the write end is gone.
FILE *
pex_input_pipe (pex_obj *obj, int binary)
{
  if (obj->count != 0 || !(obj->flags & PEX_USE_PIPES)
      || obj->next_input != STDIN_FILE_NO || obj->next_input_name)
    {
      errno = EINVAL;
      return nullptr;
    }

  int p[2];
  if (obj->funcs->pipe (obj, p, binary != 0) < 0)
    return nullptr;
  FILE *f = obj->funcs->fdopenw (obj, p[1], binary != 0);
  if (!f)
    {
      int saved = errno;
      obj->funcs->close (obj, p[0]);
      obj->funcs->close (obj, p[1]);
      errno = saved;
      return nullptr;
    }
  obj->next_input = p[0];
  return f;
}

// The stream belongs to the object and is closed by pex_free. In temporary-file mode the call
// blocks until the children have exited; in pipe mode it returns while they may still run.
FILE *
pex_read_output (pex_obj *obj, int binary)
{
  if (obj->next_input_name)
    {
      const char *errmsg;
      int err;
      if (!pex_wait_all (obj, 0, &errmsg, &err))
        {
          errno = err;
          return nullptr;
        }
      obj->read_output
        = fopen_unlocked (obj->next_input_name, binary ? "rb" : "r");
      if (obj->next_input_name_owned)
        free (obj->next_input_name);
      obj->next_input_name = nullptr;
      obj->next_input_name_owned = 0;
    }
  else
    {
      int fd = obj->next_input;
      // 0 is the parent's own input, when nothing has run yet; -1 means that the last program's
      // output went elsewhere or was already taken.
      if (fd <= STDIN_FILE_NO)
        return nullptr;
      obj->read_output = obj->funcs->fdopenr (obj, fd, binary);
      obj->next_input = -1;
    }
  return obj->read_output;
}

// Clearing stderr_pipe hands the descriptor to the stream, which pex_free closes, and lets pex_run
// accept programs again.
FILE *
pex_read_err (pex_obj *obj, int binary)
{
  int fd = obj->stderr_pipe;
  if (fd <= STDIN_FILE_NO)
    return nullptr;
  obj->read_error = obj->funcs->fdopenr (obj, fd, binary);
  obj->stderr_pipe = -1;
  return obj->read_error;
}

void
pex_free (pex_obj *obj)
{
  // The read ends are closed before the wait, so a child blocked on a full pipe gets a broken-pipe
  // error and does not hold up the wait.
  if (obj->next_input > STDIN_FILE_NO)
    obj->funcs->close (obj, obj->next_input);
  if (obj->stderr_pipe > STDIN_FILE_NO)
    obj->funcs->close (obj, obj->stderr_pipe);
  if (obj->read_output)
    fclose (obj->read_output);
  if (obj->read_error)
    fclose (obj->read_error);
  // A stream from pex_input_file that no program took.
  if (obj->input_file)
    fclose (obj->input_file);

  if (obj->count > obj->number_waited)
    {
      const char *errmsg;
      int err;
      pex_wait_all (obj, 1, &errmsg, &err);
    }

  if (obj->next_input_name_owned)
    free (obj->next_input_name);
  free (obj->children);
  free (obj->status);
  free (obj->times);

  // Removal follows the wait, when the recorded children can no longer write to or create these
  // files.
  for (int i = 0; i < obj->remove_count; ++i)
    {
      remove (obj->remove_names[i]);
      free (obj->remove_names[i]);
    }
  free (obj->remove_names);

  if (obj->funcs->cleanup)
    obj->funcs->cleanup (obj);
  free (obj);
}
