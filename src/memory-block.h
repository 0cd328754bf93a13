// The memory-block pool: a process-wide free list of 64 KiB blocks, and
// the obstack chunk functions that recycle chunks of that size through it.

#ifndef ZAF_MEMORY_BLOCK_H
#define ZAF_MEMORY_BLOCK_H

#include <cstddef>

class memory_block_pool
{
public:
  static const size_t block_size = 65536;

  // A free block's first word links to the next one.
  struct block_list
  {
    block_list *m_next;
  };

  constexpr memory_block_pool () : m_blocks (nullptr) {}

  // A block of SIZE bytes: from the list when SIZE is the block size and
  // the list has one, else from the heap.
  void *allocate (size_t size);
  // Puts a block of the block size on the list.
  void release (void *block);
  // Keeps the first N blocks of the list and frees the rest; N of 0 or
  // less frees them all.
  void trim_block_list (int n);

  // The process-wide pool.  Empty at start; grows by every block released
  // to it and keeps them until exit.
  static memory_block_pool instance;

  block_list *m_blocks;
};

inline void
trim_block_list (memory_block_pool *pool, int n)
{
  pool->trim_block_list (n);
}

inline void
trim_free_list (int n)
{
  memory_block_pool::instance.trim_block_list (n);
}

// Chunk functions for obstacks: chunks of exactly the block size go to
// and from the pool, others to and from the heap.
void *mempool_obstack_chunk_alloc (size_t size);
void mempool_obstack_chunk_free (void *chunk);

#endif
