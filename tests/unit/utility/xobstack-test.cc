// Objects grown on an xobstack: contents survive growth across chunks,
// freeing an object frees what came after it, and shrinking stops at the
// object's start.

#include "xobstack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct xobstack_test : ::testing::Test
{
  void SetUp () override { xobstack_begin (&ob); }
  void TearDown () override { xobstack_release (&ob); }
  xobstack ob = {};
};

TEST_F (xobstack_test, objects_keep_their_bytes_across_chunks)
{
  // Far more than one default chunk, byte by byte and in runs.
  std::string expected;
  for (int i = 0; i < 20000; ++i)
    {
      char c = static_cast<char> ('a' + i % 26);
      xobstack_1grow (&ob, c);
      expected += c;
      if (i % 7 == 0)
        {
          xobstack_grow (&ob, "--", 2);
          expected += "--";
        }
    }
  EXPECT_EQ (xobstack_size (&ob), expected.size ());
  EXPECT_EQ (static_cast<char *> (xobstack_next_free (&ob))
               - static_cast<char *> (xobstack_base (&ob)),
             static_cast<ptrdiff_t> (expected.size ()));
  xobstack_1grow (&ob, '\0');
  char *text = static_cast<char *> (xobstack_finish (&ob));
  EXPECT_EQ (std::string (text), expected);
  EXPECT_EQ (xobstack_size (&ob), 0u);
  EXPECT_GE (xobstack_memory_used (&ob), expected.size ());

  // A later object leaves the finished one alone.
  char *copy = xobstack_copy0 (&ob, "tail", 4);
  EXPECT_STREQ (copy, "tail");
  EXPECT_EQ (std::string (text), expected);
}

TEST_F (xobstack_test, freeing_an_object_frees_the_later_ones)
{
  char *first = static_cast<char *> (xobstack_copy (&ob, "one", 4));
  xobstack_alloc (&ob, 100);
  xobstack_free (&ob, first);
  // The space is handed out again from where the freed object began.
  EXPECT_EQ (xobstack_alloc (&ob, 4), first);
}

TEST_F (xobstack_test, pointer_vectors_and_blank_space)
{
  const char *words[] = { "a", "b" };
  for (const char *w : words)
    xobstack_ptr_grow (&ob, w);
  xobstack_ptr_grow (&ob, nullptr);
  const char **v = static_cast<const char **> (xobstack_finish (&ob));
  EXPECT_EQ (v[0], words[0]);
  EXPECT_EQ (v[1], words[1]);
  EXPECT_EQ (v[2], nullptr);

  xobstack_grow (&ob, "abcdef", 6);
  xobstack_blank (&ob, -4);
  EXPECT_EQ (xobstack_size (&ob), 2u);
  xobstack_blank (&ob, 3);
  EXPECT_EQ (xobstack_size (&ob), 5u);
  EXPECT_DEATH (xobstack_blank (&ob, -6),
                "internal compiler error: in xobstack_blank, at ");
}

TEST (xobstack, begun_only_between_begin_and_release)
{
  xobstack ob = {};
  EXPECT_FALSE (xobstack_begun (&ob));
  for (int round = 0; round < 2; ++round)
    {
      xobstack_begin (&ob, 65536);
      EXPECT_TRUE (xobstack_begun (&ob));
      xobstack_copy0 (&ob, "x", 1);
      xobstack_release (&ob);
      EXPECT_FALSE (xobstack_begun (&ob));
    }
}

} // namespace
