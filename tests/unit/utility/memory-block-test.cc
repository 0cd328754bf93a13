// The memory-block pool and its obstack chunk functions, and the
// collector entry points served by the heap.

#include "memory-block.h"

#include "qhx.h"

#include <gtest/gtest.h>

#include <obstack.h>

#include <cstring>
#include <set>

namespace {

size_t
pool_length ()
{
  size_t n = 0;
  for (auto *b = memory_block_pool::instance.m_blocks; b; b = b->m_next)
    ++n;
  return n;
}

// Hands a block to the pool as an obstack would release a chunk: its
// first word points to its end.
void
release_chunk (void *block, size_t size)
{
  *static_cast<char **> (block) = static_cast<char *> (block) + size;
  mempool_obstack_chunk_free (block);
}

class memory_block : public testing::Test
{
protected:
  void SetUp () override { trim_free_list (0); }
  void TearDown () override { trim_free_list (0); }
};

} // namespace

TEST_F (memory_block, recycles_only_block_sized_chunks)
{
  EXPECT_EQ (pool_length (), 0u);
  void *block = mempool_obstack_chunk_alloc (65536);
  release_chunk (block, 65536);
  EXPECT_EQ (pool_length (), 1u);
  // Other sizes never use the list.
  void *smaller = mempool_obstack_chunk_alloc (65535);
  void *larger = mempool_obstack_chunk_alloc (65537);
  EXPECT_NE (smaller, block);
  EXPECT_NE (larger, block);
  EXPECT_EQ (pool_length (), 1u);
  release_chunk (smaller, 65535);
  release_chunk (larger, 65537);
  // A chunk of another size is freed, not pooled.
  release_chunk (mempool_obstack_chunk_alloc (131072), 131072);
  EXPECT_EQ (pool_length (), 1u);
  EXPECT_EQ (mempool_obstack_chunk_alloc (65536), block);
  EXPECT_EQ (pool_length (), 0u);
  release_chunk (block, 65536);
}

TEST_F (memory_block, trim_keeps_the_first_blocks)
{
  void *blocks[5];
  for (auto &b : blocks)
    b = mempool_obstack_chunk_alloc (65536);
  for (auto &b : blocks)
    release_chunk (b, 65536);
  ASSERT_EQ (pool_length (), 5u);
  trim_free_list (7);
  EXPECT_EQ (pool_length (), 5u);
  trim_block_list (&memory_block_pool::instance, 3);
  EXPECT_EQ (pool_length (), 3u);
  // The most recently released blocks stay.
  EXPECT_EQ (memory_block_pool::instance.m_blocks, blocks[4]);
  trim_free_list (-1);
  EXPECT_EQ (pool_length (), 0u);
}

namespace {

// Builds about five chunks of text and one object too big for a chunk on
// a fresh obstack, records the block-sized chunks, and frees it all.  The
// platform's obstack macros align from a null base, which the sanitizer
// build would otherwise stop at.
__attribute__ ((no_sanitize ("pointer-overflow"))) void
obstack_round (std::set<void *> &chunks)
{
  struct obstack ob;
  ASSERT_TRUE (obstack_specify_allocation (&ob, 65536, 0,
                                           mempool_obstack_chunk_alloc,
                                           mempool_obstack_chunk_free));
  for (int i = 0; i < 3000; ++i)
    {
      char text[100];
      snprintf (text, sizeof text, "text number %d of the round", i);
      obstack_grow0 (&ob, text, strlen (text));
      char *s = static_cast<char *> (obstack_finish (&ob));
      ASSERT_STREQ (s, text);
      chunks.insert (ob.chunk);
    }
  char *big = static_cast<char *> (obstack_alloc (&ob, 200000));
  memset (big, 'x', 200000);
  obstack_free (&ob, nullptr);
}

} // namespace

TEST_F (memory_block, obstacks_recycle_their_chunks)
{
  std::set<void *> first_chunks;
  for (int round = 0; round < 3; ++round)
    {
      SCOPED_TRACE (round);
      std::set<void *> chunks;
      obstack_round (chunks);
      EXPECT_GE (chunks.size (), 2u);
      // Every block-sized chunk went to the pool, the big one to the heap.
      EXPECT_EQ (pool_length (), chunks.size ());
      if (round == 0)
        first_chunks = chunks;
      else
        EXPECT_EQ (chunks, first_chunks);
    }
}

TEST (qhx, heap_allocation)
{
  char *p = static_cast<char *> (qhx_internal_cleared_alloc (0, nullptr, 0, 0));
  EXPECT_EQ (p[0], 0);
  qhx_free (p);
  int *q = static_cast<int *> (qhx_internal_cleared_alloc (64, nullptr, 4, 16));
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ (q[i], 0);
  q = static_cast<int *> (qhx_realloc (q, 128));
  q[31] = 1;
  qhx_free (q);
  qhx_free (qhx_internal_alloc (10, nullptr, 1, 10));
  qhx_collect ();

  void (*finalizer) (void *) = [] (void *) {};
  EXPECT_DEATH (qhx_internal_alloc (8, finalizer, 8, 1),
                "^internal compiler error: in qhx_internal_alloc, at "
                "qhx-none\\.cc:47\n");
  EXPECT_DEATH (qhx_internal_cleared_alloc (8, finalizer, 8, 1),
                "^internal compiler error: in qhx_internal_cleared_alloc, at "
                "qhx-none\\.cc:55\n");
}
