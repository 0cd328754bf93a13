// Opening and reading source files.

#include "dorize/files.h"

#include "dorize/internal.h"
#include "utility/libvarda.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif

bool
open_source_file (cpp_source_file *file)
{
  if (file->path[0] == '\0')
    file->fd = 0;
  else
    file->fd = open (file->path, O_RDONLY | O_NOCTTY, 0666);

  if (file->fd == -1)
    {
      // A path through a non-directory simply does not exist.
      file->err_no = errno == ENOTDIR ? ENOENT : errno;
      return false;
    }

  if (fstat (file->fd, &file->st) == 0)
    {
      if (!S_ISDIR (file->st.st_mode))
        {
          file->err_no = 0;
          return true;
        }
      errno = ENOENT;
    }
  file->err_no = errno;
  close (file->fd);
  file->fd = -1;
  return false;
}

bool
read_file_contents (cpp_reader *reader, cpp_source_file *file,
                    location_t loc, const char *input_charset)
{
  if (S_ISBLK (file->st.st_mode))
    {
      if (reader)
        cpp_error_at (reader, CPP_DL_ERROR, loc, "%s is a block device",
                      file->path);
      return false;
    }

  bool regular = S_ISREG (file->st.st_mode);
  size_t size = 8192;
  if (regular)
    {
      if (file->st.st_size > INT_MAX)
        {
          if (reader)
            cpp_error_at (reader, CPP_DL_ERROR, loc, "%s is too large",
                          file->path);
          return false;
        }
      size = static_cast<size_t> (file->st.st_size);
    }

  unsigned char *buf = static_cast<unsigned char *> (xmalloc (size + 16));
  size_t total = 0;
  ssize_t count;
  while ((count = read (file->fd, buf + total, size - total)) > 0)
    {
      total += static_cast<size_t> (count);
      if (total == size)
        {
          if (regular)
            break;
          size *= 2;
          buf = static_cast<unsigned char *> (xrealloc (buf, size + 16));
        }
    }

  if (count < 0)
    {
      if (reader)
        cpp_errno_filename (reader, CPP_DL_ERROR, file->path, loc);
      free (buf);
      return false;
    }

  if (regular && total != size && reader)
    cpp_error_at (reader, CPP_DL_WARNING, loc,
                  "%s is shorter than expected", file->path);

  const unsigned char *buffer_start;
  file->buffer = _cpp_convert_input (reader, input_charset, buf, size + 16,
                                     total, &buffer_start, &file->st.st_size);
  file->buffer_start = buffer_start;
  file->buffer_valid = file->buffer != nullptr;
  return file->buffer_valid;
}
