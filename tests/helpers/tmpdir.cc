// The tests' TMPDIR.  "tmpdir-housekeeping empty DIR" makes DIR an empty
// folder; "tmpdir-housekeeping check DIR" fails naming whatever the tests
// left in it, which it then removes.  Either fails, naming it, when
// something stays that cannot be removed.
//
// A killed test may leave any name a file may have, so every entry is
// reached by its own name from a descriptor of the folder it is in, never
// by a path put together and split again: nothing outside DIR is reached,
// no link is followed (a DIR that is a link goes as a link), and neither
// the walk nor the removal enters another mount, whose mount point stays
// and is named.  Each name is shown on a line of its own, a backslash,
// newline or other control character in it as a C escape.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

// A folder whose path below DIR grows longer than this, or that lies
// deeper than max_levels, moves up into DIR: a test of long working
// directories killed midway leaves a tree deeper than a path may be long,
// and each level walked holds a descriptor.
const size_t max_length = 2048;
const int max_levels = 128;

// What the walk needs to know of an entry.
struct entry_info
{
  mode_t mode;
  dev_t dev;
  ino_t ino;
  uint64_t mount_id;
  bool mount_id_known;
  bool mount_root;
};

// Looks at NAME in the folder AT ("" for AT itself) without following a
// link.  The mount's id tells a folder bound in from the same file system
// (its device is the same); a kernel without statx gives the device alone.
bool
look (int at, const char *name, entry_info &info)
{
  int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
  struct statx sx;
  if (statx (at, name, flags, STATX_TYPE | STATX_MODE | STATX_INO | STATX_MNT_ID, &sx) == 0)
    {
      info.mode = sx.stx_mode;
      info.dev = makedev (sx.stx_dev_major, sx.stx_dev_minor);
      info.ino = sx.stx_ino;
      info.mount_id = sx.stx_mnt_id;
      info.mount_id_known = (sx.stx_mask & STATX_MNT_ID) != 0;
      info.mount_root = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0
                        && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
      return true;
    }
  if (errno != ENOSYS)
    return false;
  struct stat st;
  if (fstatat (at, name, &st, flags & ~AT_NO_AUTOMOUNT) != 0)
    return false;
  info = { st.st_mode, st.st_dev, st.st_ino, 0, false, false };
  return true;
}

// Whether the folder INFO lies on DIR's mount.
bool
on_the_mount_of (const entry_info &info, const entry_info &dir)
{
  return info.dev == dir.dev && !info.mount_root
         && (!info.mount_id_known || !dir.mount_id_known || info.mount_id == dir.mount_id);
}

// Opens the folder NAME of AT, which look () found to be INFO, and gives
// its owner back the rights to list, enter and change it: a test killed
// while it held a folder so leaves it, and its entries can be neither
// listed nor removed.  -1 when it cannot be opened, or is no longer the
// folder INFO names.
int
open_folder (int at, const char *name, const entry_info &info)
{
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  int fd = openat (at, name, flags);
  if (fd < 0 && errno == EACCES
      && fchmodat (at, name, (info.mode | S_IRWXU) & 07777, AT_SYMLINK_NOFOLLOW) == 0)
    fd = openat (at, name, flags);
  if (fd < 0)
    return -1;
  entry_info opened;
  if (!look (fd, "", opened) || opened.dev != info.dev || opened.ino != info.ino)
    {
      close (fd);
      return -1;
    }
  if ((opened.mode & S_IRWXU) != S_IRWXU)
    fchmod (fd, (opened.mode | S_IRWXU) & 07777);
  return fd;
}

// The entries of the folder FD into NAMES, "." and ".." left out, sorted;
// false when they cannot all be read.
bool
names_in (int fd, std::vector<std::string> &names)
{
  names.clear ();
  int copy = fcntl (fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0)
    return false;
  DIR *d = fdopendir (copy);
  if (!d)
    {
      close (copy);
      return false;
    }
  rewinddir (d);
  errno = 0;
  while (struct dirent *e = readdir (d))
    if (strcmp (e->d_name, ".") != 0 && strcmp (e->d_name, "..") != 0)
      names.push_back (e->d_name);
  bool complete = errno == 0;
  closedir (d);
  std::sort (names.begin (), names.end ());
  return complete;
}

// The removal of everything in DIR.
struct removal
{
  int dir_fd = -1;
  entry_info dir {};
  // The entries of DIR still to remove, the folders moved up among them.
  std::vector<std::string> pending;
  unsigned moved = 0;

  // Moves the folder NAME of AT up into DIR under a short name of its
  // own, to be removed from there.
  void move_up (int at, const char *name)
  {
    for (;;)
      {
        std::string to = ".deep-" + std::to_string (++moved);
        int rc = renameat2 (at, name, dir_fd, to.c_str (), RENAME_NOREPLACE);
        // A file system that cannot refuse to replace: look first.
        struct stat st;
        if (rc != 0 && errno == EINVAL)
          rc = fstatat (dir_fd, to.c_str (), &st, AT_SYMLINK_NOFOLLOW) == 0
                 ? (errno = EEXIST, -1)
                 : renameat (at, name, dir_fd, to.c_str ());
        if (rc == 0)
          {
            pending.push_back (to);
            return;
          }
        if (errno != EEXIST && errno != ENOTEMPTY)
          return;
      }
  }

  // Removes NAME of AT, LENGTH bytes of path and LEVEL levels below DIR,
  // with everything in it; what cannot go stays.
  void remove_entry (int at, const std::string &name, size_t length, int level)
  {
    entry_info info;
    if (!look (at, name.c_str (), info))
      return;
    if (!S_ISDIR (info.mode))
      {
        unlinkat (at, name.c_str (), 0);
        return;
      }
    if (!on_the_mount_of (info, dir))
      return;
    int fd = open_folder (at, name.c_str (), info);
    if (fd < 0)
      return;
    if (level > 1 && (length > max_length || level > max_levels))
      {
        close (fd);
        move_up (at, name.c_str ());
        return;
      }
    std::vector<std::string> names;
    names_in (fd, names);
    for (const std::string &inside : names)
      remove_entry (fd, inside, length + 1 + inside.size (), level + 1);
    close (fd);
    unlinkat (at, name.c_str (), AT_REMOVEDIR);
  }
};

// PATH on one line: a backslash, newline, tab or other control character
// as a C escape, every other byte as it is.
std::string
shown (const std::string &path)
{
  std::string out;
  for (unsigned char c : path)
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c < 0x20 || c == 0x7f)
      {
        char octal[5];
        snprintf (octal, sizeof octal, "\\%03o", c);
        out += octal;
      }
    else
      out += static_cast<char> (c);
  return out;
}

void
list (const char *heading, const std::vector<std::string> &paths)
{
  if (paths.empty ())
    return;
  fprintf (stderr, "%s\n", heading);
  for (const std::string &p : paths)
    fprintf (stderr, "  %s\n", shown (p).c_str ());
}

} // namespace

int
main (int argc, char **argv)
{
  if (argc != 3 || (strcmp (argv[1], "empty") != 0 && strcmp (argv[1], "check") != 0))
    {
      fprintf (stderr, "usage: %s empty|check DIR\n", argv[0]);
      return 2;
    }
  const bool check = strcmp (argv[1], "check") == 0;
  std::string dir = argv[2];
  while (dir.size () > 1 && dir.back () == '/')
    dir.pop_back ();
  std::vector<std::string> left, stuck;

  // Anything but a folder in DIR's place goes as it is, a link too.
  removal r;
  if (look (AT_FDCWD, dir.c_str (), r.dir) && !S_ISDIR (r.dir.mode))
    {
      if (check)
        left.push_back (dir);
      unlink (dir.c_str ());
    }
  if (mkdir (dir.c_str (), 0777) != 0 && errno != EEXIST)
    stuck.push_back (dir);
  if (stuck.empty () && look (AT_FDCWD, dir.c_str (), r.dir) && S_ISDIR (r.dir.mode))
    r.dir_fd = open_folder (AT_FDCWD, dir.c_str (), r.dir);
  if (r.dir_fd >= 0 && !names_in (r.dir_fd, r.pending))
    {
      close (r.dir_fd);
      r.dir_fd = -1;
    }
  if (r.dir_fd < 0)
    {
      if (stuck.empty ())
        stuck.push_back (dir);
      list ("left in TMPDIR by the tests:", left);
      list ("still in TMPDIR, which could not be emptied:", stuck);
      return 1;
    }

  if (check)
    for (const std::string &name : r.pending)
      left.push_back (dir + "/" + name);
  if (!check || !left.empty ())
    for (size_t i = 0; i < r.pending.size (); ++i)
      {
        std::string name = r.pending[i];
        r.remove_entry (r.dir_fd, name, name.size (), 1);
      }
  std::vector<std::string> names;
  if (!names_in (r.dir_fd, names))
    stuck.push_back (dir);
  for (const std::string &name : names)
    stuck.push_back (dir + "/" + name);
  close (r.dir_fd);
  list ("left in TMPDIR by the tests:", left);
  list ("still in TMPDIR, which could not be emptied:", stuck);
  return left.empty () && stuck.empty () ? 0 : 1;
}
