// Separate debug files: the GNU build-id note, the file named by a build
// id under the debug root, and the files that debug links and alternate
// links name, beside the object's real file or under the debug root.

#include "backtrace/internal.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gets from an object file to a descriptor for its debug file by one of two routes. A build id cut
// out of a note is spelled in hex as a path, or a link's file name is tried in three directories
// around the object's resolved path. A checksum test can then compare an opened file with an
// expected CRC. Paths live in pool blocks that are given back before each function returns, while
// an opened descriptor passes to the caller; a negative one means nothing was opened.
const char debug_root[] = "/usr/lib/debug/";
const char build_id_dir[] = "/usr/lib/debug/.build-id/";
const uint32_t nt_gnu_build_id = 3;
// A loop of links ends the resolving here.
const int max_symlinks = 40;

uint32_t
load_u32 (const unsigned char *p)
{
  // Copying the bytes lets P have any alignment; the value is in the host's byte order.
  uint32_t v;
  memcpy (&v, p, 4);
  return v;
}

// Opens PREFIX, PREFIX2 and NAME joined, quietly when it is missing.
int
open_debug_candidate (backtrace_context *state, const char *prefix,
                      size_t prefix_len, const char *prefix2,
                      size_t prefix2_len, const char *name,
                      backtrace_report_callback error_callback, void *data)
{
  size_t name_len = strlen (name);
  // The first subtraction can wrap when PREFIX2_LEN and NAME_LEN are huge; the second test catches
  // exactly that case. The 1 is the terminator.
  if (prefix_len > SIZE_MAX - 1 - prefix2_len - name_len
      || prefix2_len > SIZE_MAX - 1 - name_len)
    return -1;
  size_t len = prefix_len + prefix2_len + name_len + 1;
  char *path = static_cast<char *> (
    backtrace_alloc (state, len, error_callback, data));
  if (!path)
    return -1;
  // The prefixes go by length and need no terminator, so a caller can pass just the directory part
  // of a longer path.
  memcpy (path, prefix, prefix_len);
  memcpy (path + prefix_len, prefix2, prefix2_len);
  memcpy (path + prefix_len + prefix2_len, name, name_len + 1);
  int does_not_exist;
  int descriptor = backtrace_open (path, error_callback, data,
                                   &does_not_exist);
  backtrace_free (state, path, len, error_callback, data);
  return descriptor;
}

// The target of the link NAME in a pool block of *SIZE bytes, or null.
char *
read_link (backtrace_context *state, const char *name, size_t *size,
           backtrace_report_callback error_callback, void *data)
{
  // readlink cuts a long target short without an error, so a buffer that comes back nearly full is
  // retried at twice the size, up to 1 MiB.
  for (size_t len = 128; len <= 1u << 20; len *= 2)
    {
      char *buf = static_cast<char *> (
        backtrace_alloc (state, len, error_callback, data));
      if (!buf)
        return nullptr;
      ssize_t got = readlink (name, buf, len);
      if (got < 0)
        {
          backtrace_free (state, buf, len, error_callback, data);
          return nullptr;
        }
      // With 128 bytes, a target of up to 126 is accepted and leaves room for the terminator; 127
      // or 128 go round again.
      if (static_cast<size_t> (got) < len - 1)
        {
          buf[got] = '\0';
          *size = len;
          return buf;
        }
      backtrace_free (state, buf, len, error_callback, data);
    }
  return nullptr;
}

} // namespace

int
elf_parse_build_id (const unsigned char *note, size_t note_size,
                    const unsigned char **id, uint32_t *id_size)
{
  // Three 4-byte words and the 4-byte name make 16 bytes; this test also keeps NOTE_SIZE - 16
  // below from wrapping.
  if (note_size < 16)
    return 0;
  uint32_t namesz = load_u32 (note);
  uint32_t descsz = load_u32 (note + 4);
  uint32_t type = load_u32 (note + 8);
  // Only the note at the start is examined. An id needs two bytes, since the first becomes a
  // directory and the rest the file name. *ID points into NOTE and lives no longer than it.
  if (type != nt_gnu_build_id || namesz != 4
      || memcmp (note + 12, "GNU", 4) != 0 || descsz > note_size - 16
      || descsz < 2)
    return 0;
  *id = note + 16;
  *id_size = descsz;
  return 1;
}

int
elf_open_debugfile_by_buildid (backtrace_context *state,
                               const unsigned char *id, uint32_t id_size,
                               backtrace_report_callback error_callback,
                               void *data)
{
  const size_t dir_len = sizeof build_id_dir - 1;
  // The 8 covers the slash, ".debug" and the terminator: a 20-byte id needs 25 + 40 + 8 = 73
  // bytes.
  size_t len = dir_len + 2 * static_cast<size_t> (id_size) + 8;
  char *path = static_cast<char *> (
    backtrace_alloc (state, len, error_callback, data));
  if (!path)
    return -1;
  static const char hex[] = "0123456789abcdef";
  char *p = path;
  memcpy (p, build_id_dir, dir_len);
  p += dir_len;
  // The bytes ab cd ef become "ab/cdef".
  for (uint32_t i = 0; i < id_size; i++)
    {
      *p++ = hex[id[i] >> 4];
      *p++ = hex[id[i] & 0xf];
      if (i == 0)
        *p++ = '/';
    }
  memcpy (p, ".debug", 7);
  int does_not_exist;
  int descriptor = backtrace_open (path, error_callback, data,
                                   &does_not_exist);
  backtrace_free (state, path, len, error_callback, data);
  return descriptor;
}

int
elf_find_debuglink_file (backtrace_context *state, const char *filename,
                         const char *name,
                         backtrace_report_callback error_callback, void *data)
{
  // The candidates lie beside the real file, not beside a link to it.
  const char *current = filename;
  // Owns the text CURRENT points to once a link has been followed; null while CURRENT is still the
  // caller's FILENAME, which must not be freed here.
  char *block = nullptr;
  size_t block_size = 0;
  struct stat st;
  for (int links = 0; links < max_symlinks
                      && lstat (current, &st) == 0 && S_ISLNK (st.st_mode);
       links++)
    {
      size_t target_size;
      char *target = read_link (state, current, &target_size, error_callback,
                                data);
      if (!target)
        break;
      const char *slash = strrchr (current, '/');
      // A relative target counts from the link's own directory: /usr/bin/cc pointing to ../lib/cc
      // becomes /usr/bin/../lib/cc.
      if (target[0] != '/' && slash)
        {
          size_t dir_len = static_cast<size_t> (slash - current) + 1;
          size_t target_len = strlen (target);
          size_t joined_size = dir_len + target_len + 1;
          char *joined = static_cast<char *> (
            backtrace_alloc (state, joined_size, error_callback, data));
          if (!joined)
            {
              backtrace_free (state, target, target_size, error_callback,
                              data);
              break;
            }
          memcpy (joined, current, dir_len);
          memcpy (joined + dir_len, target, target_len + 1);
          backtrace_free (state, target, target_size, error_callback, data);
          target = joined;
          target_size = joined_size;
        }
      // The old block goes only now, because CURRENT points into it and the join above reads it.
      if (block)
        backtrace_free (state, block, block_size, error_callback, data);
      block = target;
      block_size = target_size;
      current = block;
    }

  // For /opt/bin/prog and prog.debug the tries are /opt/bin/prog.debug, /opt/bin/.debug/prog.debug
  // and /usr/lib/debug//opt/bin/prog.debug. Without a slash the directory is empty and the first
  // two are relative to the working directory.
  const char *slash = strrchr (current, '/');
  size_t dir_len = slash ? static_cast<size_t> (slash - current) + 1 : 0;
  int descriptor = open_debug_candidate (state, current, dir_len, "", 0, name,
                                         error_callback, data);
  if (descriptor < 0)
    descriptor = open_debug_candidate (state, current, dir_len, ".debug/", 7,
                                       name, error_callback, data);
  if (descriptor < 0)
    descriptor = open_debug_candidate (state, debug_root,
                                       sizeof debug_root - 1, current,
                                       dir_len, name, error_callback, data);
  if (block)
    backtrace_free (state, block, block_size, error_callback, data);
  return descriptor;
}

// A file that cannot be examined or read counts as no match. The descriptor stays open either way.
int
elf_debugfile_crc_matches (backtrace_context *state, int descriptor,
                           uint32_t crc,
                           backtrace_report_callback error_callback,
                           void *data)
{
  struct stat st;
  if (fstat (descriptor, &st) < 0)
    {
      error_callback (data, "fstat", errno);
      return 0;
    }
  // An empty file gets no view; the CRC of no bytes is 0, so it matches only a CRC of 0.
  if (st.st_size <= 0)
    return backtrace_crc32 (0, nullptr, 0) == crc;
  backtrace_file_view view;
  if (!backtrace_get_view (state, descriptor, 0,
                           static_cast<uint64_t> (st.st_size), error_callback,
                           data, &view))
    return 0;
  uint32_t got = backtrace_crc32 (
    0, static_cast<const unsigned char *> (view.data),
    static_cast<size_t> (st.st_size));
  backtrace_release_view (state, &view, error_callback, data);
  return got == crc;
}
