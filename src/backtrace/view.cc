// Read-only views of file ranges, whole pages mapped around the bytes
// asked for, and the descriptors they come from.

#include "backtrace/internal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

int
backtrace_get_view (backtrace_context *state, int descriptor, off_t offset,
                    uint64_t size, backtrace_report_callback error_callback,
                    void *data, backtrace_file_view *view)
{
  uint64_t page = static_cast<uint64_t> (getpagesize ());
  // The mapped length must fit a size_t after rounding; files of the
  // library are far below that.
  if (size > 0xffffffffu || offset < 0)
    {
      error_callback (data, "file size too large", 0);
      return 0;
    }
  uint64_t inside = static_cast<uint64_t> (offset) % page;
  off_t start = offset - static_cast<off_t> (inside);
  uint64_t length = (size + inside + page - 1) / page * page;
  if (length == 0)
    length = page;
  void *map = MAP_FAILED;
  if (!backtrace_injected_failure ())
    map = mmap (nullptr, static_cast<size_t> (length), PROT_READ, MAP_PRIVATE,
                descriptor, start);
  else
    errno = ENOMEM;
  if (map == MAP_FAILED)
    {
      error_callback (data, "mmap", errno);
      return 0;
    }
  if (backtrace_pool_mapping_hook)
    backtrace_pool_mapping_hook (map, static_cast<size_t> (length), 1);
  view->data = static_cast<const char *> (map) + inside;
  view->base = map;
  view->length = static_cast<size_t> (length);
  return 1;
}

void
backtrace_release_view (backtrace_context *state, backtrace_file_view *view,
                        backtrace_report_callback error_callback, void *data)
{
  if (backtrace_pool_mapping_hook)
    backtrace_pool_mapping_hook (view->base, view->length, 0);
  if (munmap (view->base, view->length) < 0)
    error_callback (data, "munmap", errno);
}

int
backtrace_open (const char *filename,
                backtrace_report_callback error_callback, void *data,
                int *does_not_exist)
{
  if (does_not_exist)
    *does_not_exist = 0;
  int descriptor = open (filename, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0)
    {
      if (does_not_exist && (errno == ENOENT || errno == EACCES))
        *does_not_exist = 1;
      else
        error_callback (data, filename, errno);
      return -1;
    }
  // Where O_CLOEXEC is ignored the flag is set once more; its failure
  // changes nothing for the reader.
  fcntl (descriptor, F_SETFD, FD_CLOEXEC);
  return descriptor;
}

int
backtrace_close (int descriptor, backtrace_report_callback error_callback,
                 void *data)
{
  if (close (descriptor) < 0)
    {
      error_callback (data, "close", errno);
      return 0;
    }
  return 1;
}
