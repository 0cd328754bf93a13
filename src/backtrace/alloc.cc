// The page pool of the backtrace library: anonymous mappings carved into
// blocks, with a short free list, so that a backtrace can be printed from a
// process whose heap is broken.

#include "backtrace/internal.h"

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// At most this many blocks on the free list, so that each allocation walks
// a short list.
const int free_list_cap = 16;
// Page-aligned runs at least this long go back to the system.
const size_t unmap_threshold = 65536;

bool
take_lock (backtrace_context *state)
{
  return __atomic_exchange_n (&state->allocator_lock, 1, __ATOMIC_SEQ_CST)
         == 0;
}

void
release_lock (backtrace_context *state)
{
  __atomic_thread_fence (__ATOMIC_SEQ_CST);
  state->allocator_lock = 0;
}

// Puts a block of at least 8 bytes on the free list; the lock is held.
void
free_list_insert (backtrace_context *state, void *addr, size_t size)
{
  backtrace_free_block **smallest = nullptr;
  int count = 0;
  for (backtrace_free_block **p = &state->free_list; *p; p = &(*p)->next)
    {
      count++;
      if (!smallest || (*p)->size < (*smallest)->size)
        smallest = p;
    }
  if (count >= free_list_cap)
    {
      // The dropped block stays mapped and unused.
      if (size <= (*smallest)->size)
        return;
      *smallest = (*smallest)->next;
    }
  backtrace_free_block *block = static_cast<backtrace_free_block *> (addr);
  block->next = state->free_list;
  block->size = size;
  state->free_list = block;
}

size_t
round_up (size_t size, size_t unit)
{
  return (size + unit - 1) & ~(unit - 1);
}

} // namespace

void *
backtrace_alloc (backtrace_context *state, size_t size,
                 backtrace_report_callback error_callback, void *data)
{
  bool locked = false;
  if (!state->threaded || take_lock (state))
    {
      locked = state->threaded;
      for (backtrace_free_block **p = &state->free_list; *p; p = &(*p)->next)
        {
          backtrace_free_block *block = *p;
          if (block->size < size)
            continue;
          *p = block->next;
          size_t rounded = round_up (size, 8);
          if (block->size > rounded && block->size - rounded >= 8)
            free_list_insert (state,
                              reinterpret_cast<char *> (block) + rounded,
                              block->size - rounded);
          if (locked)
            release_lock (state);
          return block;
        }
      if (locked)
        release_lock (state);
    }

  size_t page = static_cast<size_t> (getpagesize ());
  // A size this close to the top cannot be rounded up to whole pages.
  if (size > SIZE_MAX - page)
    {
      if (error_callback)
        error_callback (data, "mmap", ENOMEM);
      return nullptr;
    }
  size_t length = round_up (size, page);
  void *mem = mmap (nullptr, length, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED)
    {
      if (error_callback)
        error_callback (data, "mmap", errno);
      return nullptr;
    }
  size_t rounded = round_up (size, 8);
  if (rounded < length)
    backtrace_free (state, static_cast<char *> (mem) + rounded,
                    length - rounded, error_callback, data);
  return mem;
}

void
backtrace_free (backtrace_context *state, void *addr, size_t size,
                backtrace_report_callback error_callback, void *data)
{
  size_t page = static_cast<size_t> (getpagesize ());
  if (size >= unmap_threshold
      && reinterpret_cast<uintptr_t> (addr) % page == 0 && size % page == 0
      && munmap (addr, size) == 0)
    return;

  if (state->threaded && !take_lock (state))
    return;
  if (size >= 8)
    free_list_insert (state, addr, size);
  if (state->threaded)
    release_lock (state);
}
