// String concatenation: whole results, empty lists and pieces, and reconcat
// with the old string among its own pieces.

#include "utility/libvarda.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

TEST (concat, joins_pieces_in_order)
{
  char *s = concat ("ab", "", "c", "def", nullptr);
  EXPECT_STREQ (s, "abcdef");
  free (s);
  s = concat ("", nullptr);
  EXPECT_STREQ (s, "");
  free (s);
  // A list that is empty from the start.
  char *(*fn) (const char *, ...) = concat;
  s = fn (nullptr);
  EXPECT_STREQ (s, "");
  free (s);
}

TEST (concat, length_and_copies)
{
  EXPECT_EQ (concat_length ("ab", "", "cde", nullptr), 5u);
  EXPECT_EQ (concat_length ("", nullptr), 0u);

  char buf[16];
  memset (buf, 'x', sizeof buf);
  EXPECT_EQ (concat_copy (buf, "ab", "cde", nullptr), buf);
  EXPECT_STREQ (buf, "abcde");
  EXPECT_EQ (buf[6], 'x');

  char other[16];
  libvarda_concat_ptr = other;
  EXPECT_EQ (concat_copy_to_ptr ("x", "yz", nullptr), other);
  EXPECT_STREQ (other, "xyz");
  libvarda_concat_ptr = nullptr;
}

TEST (concat, reconcat_releases_old_after_copy)
{
  char *s = reconcat (nullptr, "ab", nullptr);
  EXPECT_STREQ (s, "ab");
  for (int i = 0; i < 3; ++i)
    s = reconcat (s, s, "-", s, nullptr);
  EXPECT_EQ (std::string (s), "ab-ab-ab-ab-ab-ab-ab-ab");
  free (s);
}
