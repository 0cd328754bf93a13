// Opening and reading source files with a reader: what a directory, a
// missing path, a pipe, a file too large, one that shrank after it was
// opened, a read error and a block device give.

#include "reader-fixture.h"

#include "../test-support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{

struct FilesTest : testing::Test
{
  FilesTest () : dir ("dorize-files") {}

  std::string
  file (const char *name, const std::string &content)
  {
    std::string path = dir.root + "/" + name;
    std::ofstream (path, std::ios::binary) << content;
    return path;
  }

  cpp_source_file
  record (const std::string &path)
  {
    paths.push_back (path);
    cpp_source_file f = {};
    f.name = f.path = paths.back ().c_str ();
    f.fd = -1;
    return f;
  }

  std::string
  contents (const cpp_source_file &f)
  {
    return std::string (reinterpret_cast<const char *> (f.buffer),
                        static_cast<size_t> (f.st.st_size));
  }

  temp_dir dir;
  reader_fixture r;
  // Records point into these; a deque keeps them in place.
  std::deque<std::string> paths;
};

TEST_F (FilesTest, Opening)
{
  const struct
  {
    const char *name;
    std::string path;
    int err_no;
  } cases[] = {
    { "a regular file", file ("a.c", "x"), 0 },
    { "a directory counts as missing", dir.root, ENOENT },
    { "a missing file", dir.root + "/none.c", ENOENT },
    { "a path through a file", dir.root + "/a.c/b.h", ENOENT },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      cpp_source_file f = record (c.path);
      EXPECT_EQ (open_source_file (&f), c.err_no == 0);
      EXPECT_EQ (f.err_no, c.err_no);
      if (c.err_no)
        EXPECT_EQ (f.fd, -1);
      else
        close (f.fd);
    }
}

TEST_F (FilesTest, ReadingAPipeGrowsTheBuffer)
{
  // More than two doublings of 8192 bytes, all of it in the pipe at once.
  std::string text;
  for (int i = 0; text.size () < 40000; i++)
    text += "line " + std::to_string (i) + "\n";
  int fds[2];
  ASSERT_EQ (pipe (fds), 0);
  ASSERT_EQ (fcntl (fds[1], F_SETPIPE_SZ, 65536) >= 0, true);
  ASSERT_EQ (write (fds[1], text.data (), text.size ()),
             static_cast<ssize_t> (text.size ()));
  close (fds[1]);

  cpp_source_file f = record ("pipe");
  f.fd = fds[0];
  ASSERT_EQ (fstat (f.fd, &f.st), 0);
  EXPECT_TRUE (read_file_contents (r.reader, &f, 0, "UTF-8"));
  close (fds[0]);
  EXPECT_TRUE (f.buffer_valid);
  EXPECT_EQ (contents (f), text);
  EXPECT_EQ (f.buffer[text.size ()], '\n');
  EXPECT_TRUE (r.seen.empty ());
  free (const_cast<unsigned char *> (f.buffer_start));
}

TEST_F (FilesTest, ReadErrors)
{
  location_t loc = linemap_position_for_column (&r.t.set, 4);

  // A file that shrank after it was opened gives what is left.
  {
    cpp_source_file f = record (file ("shrinks.c", "abcdefgh"));
    ASSERT_TRUE (open_source_file (&f));
    ASSERT_EQ (truncate (f.path, 3), 0);
    EXPECT_TRUE (read_file_contents (r.reader, &f, loc, "UTF-8"));
    close (f.fd);
    EXPECT_EQ (contents (f), "abc");
    free (const_cast<unsigned char *> (f.buffer_start));
  }
  // Larger than 2147483647 bytes: refused before reading.
  {
    cpp_source_file f = record (file ("huge.c", ""));
    ASSERT_EQ (truncate (f.path, 3LL << 30), 0);
    ASSERT_TRUE (open_source_file (&f));
    EXPECT_FALSE (read_file_contents (r.reader, &f, loc, "UTF-8"));
    EXPECT_FALSE (f.buffer_valid);
    close (f.fd);
  }
  // A descriptor that cannot be read.
  {
    cpp_source_file f = record (file ("b.c", "text"));
    ASSERT_TRUE (open_source_file (&f));
    close (f.fd);
    f.fd = open (dir.root.c_str (), O_RDONLY);
    EXPECT_FALSE (read_file_contents (r.reader, &f, loc, "UTF-8"));
    close (f.fd);
  }
  ASSERT_EQ (r.seen.size (), 3U);
  EXPECT_EQ (r.seen[0].text, dir.root + "/shrinks.c is shorter than expected");
  EXPECT_EQ (r.seen[0].level, CPP_DL_WARNING);
  EXPECT_EQ (r.seen[1].text, dir.root + "/huge.c is too large");
  EXPECT_EQ (r.seen[2].text,
             dir.root + "/b.c: " + std::string (strerror (EISDIR)));
  for (size_t i = 1; i < 3; i++)
    EXPECT_EQ (r.seen[i].level, CPP_DL_ERROR);
  for (const recorded_diagnostic &d : r.seen)
    EXPECT_EQ (d.loc, loc);

  // Without a reader the same failures are silent.
  r.seen.clear ();
  cpp_source_file f = record (dir.root + "/huge.c");
  ASSERT_TRUE (open_source_file (&f));
  EXPECT_FALSE (read_file_contents (nullptr, &f, 0, "UTF-8"));
  close (f.fd);
  EXPECT_TRUE (r.seen.empty ());
}

TEST_F (FilesTest, BlockDevice)
{
  // Refused on its mode alone, before anything is read.
  cpp_source_file f = record ("/dev/disk");
  f.st.st_mode = S_IFBLK | 0660;
  EXPECT_FALSE (read_file_contents (r.reader, &f, 0, "UTF-8"));
  ASSERT_EQ (r.seen.size (), 1U);
  EXPECT_EQ (r.seen[0].text, "/dev/disk is a block device");
  EXPECT_EQ (r.seen[0].level, CPP_DL_ERROR);
}

} // namespace
