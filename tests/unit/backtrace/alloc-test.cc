// The page pool: whole pages from an empty pool, first fit and splitting,
// the cap of the free list, large runs going back to the system, failed
// mappings, and the threaded mode's lock.  Under AddressSanitizer the pool
// marks its free blocks, so the test lifts the marks to read them.

#include "decoder-kit.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define READABLE(addr, size) ASAN_UNPOISON_MEMORY_REGION (addr, size)
#endif
#endif
#ifndef READABLE
#define READABLE(addr, size)
#endif
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::vector<size_t>
free_sizes (const backtrace_context &ctx)
{
  std::vector<size_t> sizes;
  for (backtrace_free_block *b = ctx.free_list; b; b = b->next)
    {
      READABLE (b, sizeof *b);
      sizes.push_back (b->size);
    }
  return sizes;
}

bool
mapped (void *addr, size_t len)
{
  return msync (addr, len, MS_ASYNC) == 0;
}

const size_t page = static_cast<size_t> (getpagesize ());

} // namespace

TEST (backtrace_pool, blocks_from_pages_and_the_free_list)
{
  pool_state pool;
  // 5 bytes map a page; the rest after 8 bytes is the one free block.
  char *a = static_cast<char *> (backtrace_alloc (pool.get (), 5, nullptr, nullptr));
  ASSERT_NE (a, nullptr);
  EXPECT_EQ (reinterpret_cast<uintptr_t> (a) % page, 0u);
  ASSERT_EQ (free_sizes (pool.ctx), std::vector<size_t> ({ page - 8 }));
  EXPECT_EQ (reinterpret_cast<char *> (pool.ctx.free_list), a + 8);

  // First fit splits the block at the next 8-byte boundary.
  char *b = static_cast<char *> (backtrace_alloc (pool.get (), 13, nullptr, nullptr));
  EXPECT_EQ (b, a + 8);
  EXPECT_EQ (free_sizes (pool.ctx), std::vector<size_t> ({ page - 24 }));
  for (size_t size = 1; size < 40; size++)
    {
      void *p = backtrace_alloc (pool.get (), size, nullptr, nullptr);
      EXPECT_EQ (reinterpret_cast<uintptr_t> (p) % 8, 0u) << size;
    }

  // Blocks under 8 bytes are dropped; others come back whole.
  backtrace_free (pool.get (), b, 7, nullptr, nullptr);
  EXPECT_EQ (free_sizes (pool.ctx).size (), 1u);
  backtrace_free (pool.get (), b, 16, nullptr, nullptr);
  EXPECT_EQ (pool.ctx.free_list, reinterpret_cast<backtrace_free_block *> (b));
  EXPECT_EQ (backtrace_alloc (pool.get (), 16, nullptr, nullptr), b);
}

TEST (backtrace_pool, the_free_list_holds_sixteen_blocks)
{
  pool_state pool;
  char *area = static_cast<char *> (backtrace_alloc (pool.get (), 8 * page, nullptr, nullptr));
  ASSERT_NE (area, nullptr);
  // Sixteen blocks of 64 to 79 * 8 bytes.
  char *at = area;
  for (int i = 0; i < 16; i++)
    {
      backtrace_free (pool.get (), at, size_t (64 + i) * 8, nullptr, nullptr);
      at += (64 + i) * 8;
    }
  ASSERT_EQ (free_sizes (pool.ctx).size (), 16u);
  // A smaller 17th block is dropped.
  backtrace_free (pool.get (), at, 32, nullptr, nullptr);
  std::vector<size_t> sizes = free_sizes (pool.ctx);
  EXPECT_EQ (sizes.size (), 16u);
  EXPECT_EQ (*std::min_element (sizes.begin (), sizes.end ()), 64u * 8);
  // A larger one replaces the smallest.
  backtrace_free (pool.get (), at, 100 * 8, nullptr, nullptr);
  sizes = free_sizes (pool.ctx);
  EXPECT_EQ (sizes.size (), 16u);
  EXPECT_EQ (sizes.front (), 100u * 8);
  EXPECT_EQ (*std::min_element (sizes.begin (), sizes.end ()), 65u * 8);
}

TEST (backtrace_pool, large_page_aligned_runs_go_back_to_the_system)
{
  pool_state pool;
  const size_t big = 65536;
  char *run = static_cast<char *> (backtrace_alloc (pool.get (), big + page, nullptr, nullptr));
  ASSERT_NE (run, nullptr);
  pool.ctx.free_list = nullptr;
  // Not page-aligned: kept on the list.
  backtrace_free (pool.get (), run + 8, big, nullptr, nullptr);
  EXPECT_EQ (free_sizes (pool.ctx), std::vector<size_t> ({ big }));
  EXPECT_TRUE (mapped (run, big));
  pool.ctx.free_list = nullptr;
  backtrace_free (pool.get (), run, big, nullptr, nullptr);
  EXPECT_TRUE (free_sizes (pool.ctx).empty ());
  EXPECT_FALSE (mapped (run, big));
  // What is left after a large request rounds up is given back the same
  // way, unless it is smaller than 64 KiB.
  char *one = static_cast<char *> (backtrace_alloc (pool.get (), 3 * page + 8, nullptr, nullptr));
  ASSERT_NE (one, nullptr);
  EXPECT_EQ (free_sizes (pool.ctx), std::vector<size_t> ({ page - 8 }));
}

TEST (backtrace_pool, failed_mappings)
{
  pool_state pool;
  message_log log;
  EXPECT_EQ (backtrace_alloc (pool.get (), SIZE_MAX / 2, message_log::record, &log), nullptr);
  EXPECT_EQ (backtrace_alloc (pool.get (), SIZE_MAX - 1, message_log::record, &log), nullptr);
  EXPECT_EQ (log.seen, std::vector<std::string> ({ "mmap " + std::to_string (ENOMEM),
                                                   "mmap " + std::to_string (ENOMEM) }));
  // Without a callback the failure is silent.
  EXPECT_EQ (backtrace_alloc (pool.get (), SIZE_MAX / 2, nullptr, nullptr), nullptr);
}

TEST (backtrace_pool, threaded_mode_waits_for_the_lock_a_bounded_time)
{
  pool_state pool;
  pool.ctx.threaded = 1;
  void *a = backtrace_alloc (pool.get (), 64, nullptr, nullptr);
  ASSERT_NE (a, nullptr);
  EXPECT_EQ (pool.ctx.allocator_lock, 0);
  backtrace_context *ctx = pool.get ();
  backtrace_free_block *before = ctx->free_list;
  // Held by another thread, or by the one a signal handler interrupted,
  // however long: after a short wait, fresh pages, and a given-back block
  // is dropped.
  ctx->allocator_lock = 1;
  void *b = backtrace_alloc (ctx, 64, nullptr, nullptr);
  EXPECT_NE (b, nullptr);
  EXPECT_EQ (reinterpret_cast<uintptr_t> (b) % page, 0u);
  backtrace_free (ctx, a, 64, nullptr, nullptr);
  EXPECT_EQ (ctx->free_list, before);
  ctx->allocator_lock = 0;
  backtrace_free (ctx, a, 64, nullptr, nullptr);
  EXPECT_EQ (ctx->free_list, a);
}

// Threads of one threaded state allocate and give back at once: no block
// goes to two of them, so what each writes stays as it wrote it.
TEST (backtrace_pool, threads_share_one_pool)
{
  pool_state pool;
  pool.ctx.threaded = 1;
  backtrace_context *ctx = pool.get ();
  const int threads = 8, rounds = 2000, held = 16;
  std::atomic<bool> go (false);
  std::atomic<int> spoiled (0), refused (0);
  std::vector<std::thread> running;
  for (int t = 0; t < threads; t++)
    running.emplace_back ([&, t] {
      struct
      {
        unsigned char *p;
        size_t size;
      } mine[held] = {};
      auto give_back = [&] (int k) {
        for (size_t i = 0; i < mine[k].size; i++)
          if (mine[k].p[i] != t + 1)
            {
              spoiled++;
              break;
            }
        backtrace_free (ctx, mine[k].p, mine[k].size, nullptr, nullptr);
      };
      while (!go.load ())
        std::this_thread::yield ();
      for (int r = 0; r < rounds; r++)
        {
          int k = r % held;
          if (mine[k].p)
            give_back (k);
          mine[k].size = 8 + (r * 37 + t * 11) % 300;
          mine[k].p = static_cast<unsigned char *> (
            backtrace_alloc (ctx, mine[k].size, nullptr, nullptr));
          if (!mine[k].p)
            {
              refused++;
              mine[k].size = 0;
              continue;
            }
          memset (mine[k].p, t + 1, mine[k].size);
        }
      for (int k = 0; k < held; k++)
        if (mine[k].p)
          give_back (k);
    });
  go = true;
  for (std::thread &t : running)
    t.join ();
  EXPECT_EQ (spoiled.load (), 0);
  EXPECT_EQ (refused.load (), 0);
  EXPECT_EQ (ctx->allocator_lock, 0);
}

// A read's own pool goes on in the largest block of the shared free list;
// dropped, it gives that block back whole and its own mappings to the
// system; kept, its blocks stay and its spare ones go to the shared pool.
TEST (backtrace_pool, a_read_pool_is_kept_or_dropped_whole)
{
  for (bool keep : { false, true })
    {
      SCOPED_TRACE (keep ? "kept" : "dropped");
      pool_state pool;
      pool.ctx.threaded = 1;
      backtrace_context *ctx = pool.get ();
      char *area = static_cast<char *> (
        backtrace_alloc (ctx, 4 * page, nullptr, nullptr));
      ASSERT_NE (area, nullptr);
      ctx->free_list = nullptr;
      backtrace_free (ctx, area, 256, nullptr, nullptr);
      backtrace_free (ctx, area + page, 2 * page, nullptr, nullptr);
      backtrace_context read;
      backtrace_read_pool_open (ctx, &read);
      EXPECT_EQ (free_sizes (pool.ctx), std::vector<size_t> ({ 256 }));
      char *small = static_cast<char *> (
        backtrace_alloc (&read, 100, nullptr, nullptr));
      EXPECT_EQ (small, area + page);
      char *large = static_cast<char *> (
        backtrace_alloc (&read, 20 * page, nullptr, nullptr));
      ASSERT_NE (large, nullptr);
      EXPECT_EQ (ctx->allocator_lock, 0);
      if (keep)
        {
          backtrace_read_pool_keep (ctx, &read, nullptr, nullptr);
          EXPECT_TRUE (mapped (large, 20 * page));
          EXPECT_EQ (free_sizes (pool.ctx),
                     std::vector<size_t> ({ 2 * page - 104, 256 }));
        }
      else
        {
          backtrace_read_pool_drop (ctx, &read, nullptr, nullptr);
          EXPECT_FALSE (mapped (large, 20 * page));
          EXPECT_EQ (free_sizes (pool.ctx),
                     std::vector<size_t> ({ 2 * page, 256 }));
        }
      EXPECT_EQ (read.mappings, nullptr);
    }
}
