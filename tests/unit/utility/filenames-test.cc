// File names, streams and the working directory: base names, comparison
// and hashing, canonical paths against the C library's realpath on a tree
// with symbolic links, getpwd's choice between PWD and getcwd (each case in
// a fresh child process, since getpwd caches), descriptors and unlocked
// streams.

#include "utility/libvarda.h"

#include "../test-support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <stdio_ext.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// A fresh directory in which a test builds its tree of files and links.
struct temp_tree : temp_dir
{
  temp_tree () : temp_dir ("zaf-filenames") {}

  std::string path (const std::string &rel) const { return root + "/" + rel; }
  void dir (const std::string &rel) const
  {
    // ASSERT_EQ returns from this helper only, so the calling test goes on after a failure. It
    // also requires the helper to return void.
    ASSERT_EQ (mkdir (path (rel).c_str (), 0755), 0) << rel;
  }
  void file (const std::string &rel) const
  {
    int fd = open (path (rel).c_str (), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE (fd, 0) << rel;
    close (fd);
  }
  // TARGET is stored as given and need not exist, which is how dangling links and loops can be
  // made. A relative target is resolved from the directory that holds the link, not from the
  // working directory.
  void link (const std::string &target, const std::string &rel) const
  {
    ASSERT_EQ (symlink (target.c_str (), path (rel).c_str ()), 0) << rel;
  }
};

// Runs BODY in a child process and returns what it reported; the child's
// state (environment, working directory, getpwd's cache) dies with it.
std::string
in_child (const std::function<std::string ()> &body)
{
  int status = 0;
  std::string report = text_from_child (body, false, &status);
  // EXPECT rather than ASSERT, because this function returns a value. A child killed by a signal
  // fails here, and its report is still handed back for comparison.
  EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
  return report;
}

std::string
cwd_by_getcwd ()
{
  // With a null buffer and size 0, glibc allocates as much as the path needs, so the length has no
  // fixed limit and the result must be freed.
  char *cwd = getcwd (nullptr, 0);
  std::string s = cwd ? cwd : "(null)";
  free (cwd);
  return s;
}

} // namespace

TEST (lbasename, tables)
{
  struct row
  {
    // The column unix_base serves both lbasename and unix_lbasename, so plain lbasename is
    // expected to follow the Unix rules on the host.
    const char *path, *unix_base, *dos_base;
  };
  // A trailing separator gives an empty base name, not the last directory. In "D:\\dir\\file" the
  // Unix rules see no separator and keep the whole string, while the DOS rules drop the drive and
  // the directories and leave "file".
  static const row rows[] = {
    { "a/b/c", "c", "c" },
    { "c", "c", "c" },
    { "a/b/", "", "" },
    { "/c", "c", "c" },
    { "/", "", "" },
    { "", "", "" },
    { "a//b", "b", "b" },
    { "D:foo", "D:foo", "foo" },
    { "D:\\dir\\file", "D:\\dir\\file", "file" },
    { "a:/x/", "", "" },
    { "dir\\file", "dir\\file", "file" },
    // Only a letter before the colon makes a drive.
    { "1:foo", "1:foo", "1:foo" },
    { "ab:c", "ab:c", "ab:c" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.path);
      EXPECT_STREQ (lbasename (r.path), r.unix_base);
      EXPECT_STREQ (unix_lbasename (r.path), r.unix_base);
      EXPECT_STREQ (dos_lbasename (r.path), r.dos_base);
      // A pointer into the argument, never a copy.
      const char *b = lbasename (r.path);
      // The end is included because an empty base name points at the terminating null: for "a/b/"
      // that is offset 4.
      EXPECT_TRUE (b >= r.path && b <= r.path + strlen (r.path));
    }
}

TEST (filename_cmp, byte_comparison)
{
  struct row
  {
    const char *a, *b;
    size_t n;
  };
  // The limit N matters in rows such as "dir/" and "dir": they differ as whole strings but are
  // equal in their first 3 bytes. "\xe9" must sort after "a", since strcmp compares bytes as
  // unsigned (233 against 97).
  static const row rows[] = {
    { "a", "a", 5 },       { "A", "a", 5 },           { "a/b", "a\\b", 5 },
    { "abc", "abd", 2 },   { "abc", "ab", 5 },        { "", "", 0 },
    { "x", "y", 0 },       { "\xe9", "a", 1 },        { "dir/", "dir", 3 },
  };
  // strcmp promises only the sign of its result, so both sides are reduced to -1, 0 or 1 before
  // they are compared.
  auto sign = [] (int v) { return (v > 0) - (v < 0); };
  for (const row &r : rows)
    {
      SCOPED_TRACE (std::string (r.a) + " | " + r.b);
      EXPECT_EQ (sign (filename_cmp (r.a, r.b)), sign (strcmp (r.a, r.b)));
      EXPECT_EQ (sign (filename_cmp (r.b, r.a)), sign (strcmp (r.b, r.a)));
      EXPECT_EQ (sign (filename_ncmp (r.a, r.b, r.n)),
                 sign (strncmp (r.a, r.b, r.n)));
      EXPECT_EQ (filename_eq (r.a, r.b), strcmp (r.a, r.b) == 0 ? 1 : 0);
    }
  EXPECT_NE (filename_cmp ("A", "a"), 0);
  EXPECT_EQ (filename_eq ("A", "a"), 0);
}

TEST (filename_hash, values_and_folding)
{
  // Exact values pin the hash formula itself: a changed formula fails here even if it still folds
  // names correctly.
  EXPECT_EQ (filename_hash (""), 0u);
  EXPECT_EQ (filename_hash ("a"), 4294967280u);
  EXPECT_EQ (filename_hash ("/usr/include/stdio.h"), 1050408246u);
  EXPECT_EQ (filename_hash ("C:\\Dir\\File.H"), 1813762207u);
  // High bytes count as unsigned and are not folded.
  EXPECT_EQ (filename_hash ("caf\xc3\xa9.c"), 274083838u);

  // The hash folds case and slash direction although filename_eq tells "A" from "a". That is
  // allowed, as a hash table needs equal names to hash alike, not different names to hash apart.
  EXPECT_EQ (filename_hash ("A"), filename_hash ("a"));
  EXPECT_EQ (filename_hash ("c:/dir/file.h"), filename_hash ("C:\\Dir\\File.H"));
  EXPECT_NE (filename_hash ("ab"), filename_hash ("ba"));
  EXPECT_NE (filename_hash ("\xc9"), filename_hash ("\xe9"));
}

// lrealpath agrees with realpath wherever realpath succeeds and copies the
// path unchanged wherever it fails.
TEST (lrealpath, against_realpath)
{
  temp_tree t;
  t.dir ("a");
  t.dir ("a/b");
  t.file ("a/b/file");
  t.link ("a/b", "to-b");
  // A chain of two links: to-file leads to to-b/file, and to-b leads to a/b, so the result is
  // a/b/file.
  t.link ("to-b/file", "to-file");
  t.link (t.path ("to-file"), "abs-to-file");
  t.link ("nowhere", "dangling");
  t.link ("loop2", "loop1");
  t.link ("loop1", "loop2");

  // The ".." after a link applies to the link's target: "to-b/.." is the directory a, not the root
  // of the tree. The loop and the missing names make realpath fail and so exercise the unchanged
  // copy.
  const std::string paths[] = {
    t.root,
    t.path ("a/b/file"),
    t.path ("to-b"),
    t.path ("to-b/file"),
    t.path ("to-file"),
    t.path ("abs-to-file"),
    t.path ("to-b/../b/./file"),
    t.path ("to-b/.."),
    t.root + "//a///b//",
    t.path ("a/b/missing"),
    t.path ("dangling"),
    t.path ("loop1"),
    t.path ("a/b/file/"),
    t.path ("a/b/file/x"),
    ".",
    "no-such-relative-name",
    "",
  };
  for (const std::string &p : paths)
    {
      SCOPED_TRACE (p);
      char *oracle = realpath (p.c_str (), nullptr);
      char *got = lrealpath (p.c_str ());
      ASSERT_NE (got, nullptr);
      // A null oracle means realpath failed, and the expected text is then the path as written.
      EXPECT_STREQ (got, oracle ? oracle : p.c_str ());
      // Even an unchanged path must be a fresh allocation, because the caller frees the result.
      EXPECT_NE (got, p.c_str ());
      free (oracle);
      free (got);
    }

  // Links resolve to their targets; resolution is exact.
  char *r = lrealpath (t.path ("to-file").c_str ());
  // This needs t.root to be canonical already, since a link inside the root's own path would be
  // resolved as well.
  EXPECT_EQ (std::string (r), t.path ("a/b/file"));
  free (r);

  EXPECT_EQ (canonical_filename_eq (t.path ("to-file").c_str (),
                                    t.path ("a/b/file").c_str ()), 1);
  EXPECT_EQ (canonical_filename_eq (t.path ("abs-to-file").c_str (),
                                    t.path ("to-b/../b/file").c_str ()), 1);
  EXPECT_EQ (canonical_filename_eq (t.path ("a/b").c_str (),
                                    t.path ("a/b/file").c_str ()), 0);
  // Names that do not resolve compare as written.
  EXPECT_EQ (canonical_filename_eq ("no-such", "no-such"), 1);
  // Both names would mean the same file, but without resolution the "./" still counts as a
  // difference.
  EXPECT_EQ (canonical_filename_eq ("no-such", "./no-such"), 0);
}

TEST (getpwd, pwd_matching_stale_relative_and_unset)
{
  temp_tree t;
  t.dir ("real");
  t.dir ("other");
  t.link ("real", "link");
  const std::string real = t.path ("real");

  struct row
  {
    const char *name;
    std::string pwd; // empty: unset
    // True when getpwd must hand back the value of PWD itself, spelling included, instead of the
    // path found through getcwd.
    bool env_returned;
  };
  // PWD is accepted when it is absolute and names the current directory, even through a link or
  // with dots. "../real" names the right directory too but is refused for being relative.
  const row rows[] = {
    { "PWD through a symbolic link", t.path ("link"), true },
    { "PWD the directory itself", real, true },
    { "PWD spelt with dots", t.path ("other/../real"), true },
    { "stale PWD, another directory", t.path ("other"), false },
    { "stale PWD, gone", t.path ("gone"), false },
    { "relative PWD naming the directory", "../real", false },
    { "relative PWD dot", ".", false },
    { "unset PWD", "", false },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      std::string report = in_child ([&] {
        if (chdir (real.c_str ()) != 0)
          return std::string ("chdir failed");
        if (r.pwd.empty ())
          unsetenv ("PWD");
        else
          setenv ("PWD", r.pwd.c_str (), 1);
        // A nonzero errno left by earlier code must not be mistaken for a failure of getpwd.
        errno = EINVAL;
        char *first = getpwd ();
        if (!first)
          return std::string ("null");
        std::string out = first;
        // Pointers are compared, not text: when PWD is the directory itself, both sources read the
        // same and only the address tells them apart.
        out += getenv ("PWD") == first ? " env" : " buffer";
        // Cached: the same pointer again, even after moving away.
        if (chdir ("/") != 0)
          return std::string ("chdir failed");
        errno = EINVAL;
        char *second = getpwd ();
        out += second == first ? " same" : " different";
        // EINVAL serves as a marker set just before the call, so finding it intact shows that the
        // cached answer leaves errno alone.
        out += errno == EINVAL ? " errno-kept" : " errno-changed";
        return out;
      });
      // For the row "../real" this gives the full path of real followed by " buffer same
      // errno-kept".
      std::string expected = (r.env_returned ? r.pwd + " env" : real + " buffer")
                             + " same errno-kept";
      EXPECT_EQ (report, expected);
    }
}

// A working directory longer than twice the first buffer needs two doublings.
TEST (getpwd, long_directory)
{
  temp_tree t;
  std::string report = in_child ([&] {
    if (chdir (t.root.c_str ()) != 0)
      return std::string ("chdir failed");
    // Without PWD the answer has to come from getcwd, which is the path that grows the buffer.
    unsetenv ("PWD");
    const std::string component (200, 'd');
    int depth = 0;
    // 45 components of 200 letters, each with a slash, add 9045 bytes to the root, which exceeds
    // the 8194 checked below. The tree is entered one level at a time because the system refuses a
    // path argument this long. The depth reached tells the cleanup how far to climb back.
    for (; depth < 45; ++depth)
      if (mkdir (component.c_str (), 0755) != 0 || chdir (component.c_str ()) != 0)
        return std::string ("mkdir failed");
    std::string oracle = cwd_by_getcwd ();
    char *got = getpwd ();
    std::string out = got ? got : "(null)";
    // Below a folder that may be searched but not read the system names
    // no directory this long, and getpwd has none either.
    if (oracle == "(null)")
      out = got ? "mismatch: " + out : "ok";
    else
      out = out == oracle && oracle.size () > 8194 ? "ok" : "mismatch: " + out;
    // Leave nothing too deep for the parent to remove.
    for (; depth > 0; --depth)
      if (chdir ("..") != 0 || rmdir (component.c_str ()) != 0)
        return std::string ("cleanup failed");
    return out;
  });
  EXPECT_EQ (report, "ok");
}

// A failure is reported once and then repeated from the cache.
TEST (getpwd, failure_is_remembered)
{
  temp_tree t;
  t.dir ("doomed");
  std::string doomed = t.path ("doomed");
  std::string report = in_child ([&] {
    if (chdir (doomed.c_str ()) != 0 || rmdir (doomed.c_str ()) != 0)
      return std::string ("setup failed");
    // PWD names the removed directory, so neither it nor getcwd can supply an answer.
    setenv ("PWD", doomed.c_str (), 1);
    errno = 0;
    char *first = getpwd ();
    // Saved at once, since the chdir that follows may change errno.
    int first_errno = errno;
    if (chdir ("/") != 0)
      return std::string ("chdir failed");
    // From "/" with no PWD a new lookup would succeed, so a second null can only come from the
    // remembered failure.
    unsetenv ("PWD");
    // Cleared so that ENOENT after the second call proves that the cached failure sets errno
    // again.
    errno = 0;
    char *second = getpwd ();
    int second_errno = errno;
    return std::string (first ? "found" : "null") + " "
           + strerror (first_errno) + " | " + (second ? "found" : "null") + " "
           + strerror (second_errno);
  });
  std::string enoent = strerror (ENOENT);
  EXPECT_EQ (report, "null " + enoent + " | null " + enoent);
}

TEST (is_valid_fd, open_and_closed)
{
  int fd = open ("/dev/null", O_RDONLY);
  ASSERT_GE (fd, 0);
  EXPECT_EQ (is_valid_fd (fd), 1);
  close (fd);
  // This relies on no other thread opening a file between the close and the check, as the freed
  // number would be reused.
  EXPECT_EQ (is_valid_fd (fd), 0);
  EXPECT_EQ (is_valid_fd (-1), 0);
  EXPECT_EQ (is_valid_fd (INT_MAX), 0);
}

TEST (unlocked_streams, caller_managed_locking)
{
  temp_tree t;
  std::string name = t.path ("out");

  FILE *f = fopen_unlocked (name.c_str (), "w");
  ASSERT_NE (f, nullptr);
  // The query returns the locking mode without changing it. FSETLOCKING_BYCALLER means that stdio
  // no longer locks the stream on each call.
  EXPECT_EQ (__fsetlocking (f, FSETLOCKING_QUERY), FSETLOCKING_BYCALLER);
  fputs ("one\n", f);

  // Reopening flushes and closes the old file first, so "one" is on disk before "a" appends "two".
  // From here the stream is closed once, through g.
  FILE *g = freopen_unlocked (name.c_str (), "a", f);
  ASSERT_NE (g, nullptr);
  EXPECT_EQ (__fsetlocking (g, FSETLOCKING_QUERY), FSETLOCKING_BYCALLER);
  fputs ("two\n", g);
  fclose (g);

  int fd = open (name.c_str (), O_RDONLY);
  ASSERT_GE (fd, 0);
  // The stream takes over the descriptor, so fclose (h) closes it and fd needs no close of its
  // own.
  FILE *h = fdopen_unlocked (fd, "r");
  ASSERT_NE (h, nullptr);
  EXPECT_EQ (__fsetlocking (h, FSETLOCKING_QUERY), FSETLOCKING_BYCALLER);
  char buf[16] = {};
  size_t n = fread (buf, 1, sizeof buf - 1, h);
  EXPECT_EQ (std::string (buf, n), "one\ntwo\n");
  fclose (h);

  errno = 0;
  EXPECT_EQ (fopen_unlocked (t.path ("missing/x").c_str (), "r"), nullptr);
  EXPECT_EQ (errno, ENOENT);
  EXPECT_EQ (fdopen_unlocked (-1, "r"), nullptr);
  // A null stream must be accepted; the check is simply that the call returns.
  unlock_stream (nullptr);

  // Run in a child because the changed mode would otherwise stay on the test program's own
  // standard streams.
  std::string report = in_child ([] {
    unlock_std_streams ();
    std::string out;
    for (FILE *s : { stdin, stdout, stderr })
      out += __fsetlocking (s, FSETLOCKING_QUERY) == FSETLOCKING_BYCALLER
               ? "u" : "l";
    return out;
  });
  EXPECT_EQ (report, "uuu");
}
