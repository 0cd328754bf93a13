// The memory-block pool and its obstack chunk functions.  An obstack
// chunk begins with the pointer to its own end, which tells the release
// function the chunk's size.

#include "memory-block.h"

#include "utility/libvarda.h"

#include <cstdlib>

memory_block_pool memory_block_pool::instance;

void *
memory_block_pool::allocate (size_t size)
{
  if (size == block_size && m_blocks)
    {
      block_list *block = m_blocks;
      m_blocks = block->m_next;
      return block;
    }
  return xmalloc (size);
}

void
memory_block_pool::release (void *block)
{
  block_list *b = static_cast<block_list *> (block);
  b->m_next = m_blocks;
  m_blocks = b;
}

void
memory_block_pool::trim_block_list (int n)
{
  block_list **link = &m_blocks;
  for (int i = 0; i < n; ++i)
    {
      if (!*link)
        return;
      link = &(*link)->m_next;
    }
  block_list *rest = *link;
  *link = nullptr;
  while (rest)
    {
      block_list *next = rest->m_next;
      free (rest);
      rest = next;
    }
}

void *
mempool_obstack_chunk_alloc (size_t size)
{
  return memory_block_pool::instance.allocate (size);
}

void
mempool_obstack_chunk_free (void *chunk)
{
  char *start = static_cast<char *> (chunk);
  char *limit = *static_cast<char **> (chunk);
  if (limit - start == static_cast<ptrdiff_t> (memory_block_pool::block_size))
    memory_block_pool::instance.release (chunk);
  else
    free (chunk);
}
