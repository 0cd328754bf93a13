// The page pool of the backtrace library: anonymous mappings carved into
// blocks, with a short free list, so that a backtrace can be printed from a
// process whose heap is broken; and the growing byte vectors built on it.

#include "backtrace/internal.h"

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

// Under AddressSanitizer the pool marks what it does not hand out, so that
// a decoder writing past its block is caught although the pages are mapped.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BACKTRACE_POOL_POISONING 1
#endif
#endif
#ifdef BACKTRACE_POOL_POISONING
#include <sanitizer/asan_interface.h>
#define POOL_POISON(addr, size) ASAN_POISON_MEMORY_REGION (addr, size)
#define POOL_UNPOISON(addr, size) ASAN_UNPOISON_MEMORY_REGION (addr, size)
#else
#define POOL_POISON(addr, size) ((void) (addr), (void) (size))
#define POOL_UNPOISON(addr, size) ((void) (addr), (void) (size))
#endif

namespace {

// The header of a block on the free list, read with its marks lifted.
backtrace_free_block
header_of (backtrace_free_block *block)
{
  POOL_UNPOISON (block, sizeof *block);
  backtrace_free_block h = *block;
  POOL_POISON (block, sizeof *block);
  return h;
}

void
set_next (backtrace_free_block *block, backtrace_free_block *next)
{
  POOL_UNPOISON (block, sizeof *block);
  block->next = next;
  POOL_POISON (block, sizeof *block);
}

// At most this many blocks on the free list, so that each allocation walks
// a short list.
const int free_list_cap = 16;
// Page-aligned runs at least this long go back to the system.
const size_t unmap_threshold = 65536;
// A block on the free list holds its header.
const size_t smallest_block = sizeof (backtrace_free_block);

// What a request of 0 bytes receives: a valid pointer that owns nothing.
alignas (8) unsigned char empty_block[8];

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
  // An atomic store: the next thread's exchange reads it.
  __atomic_store_n (&state->allocator_lock, 0, __ATOMIC_RELEASE);
}

// Puts a block of at least smallest_block bytes on the free list; the lock
// is held.
void
free_list_insert (backtrace_context *state, void *addr, size_t size)
{
  backtrace_free_block *smallest = nullptr;
  backtrace_free_block *before_smallest = nullptr;
  size_t smallest_size = 0;
  int count = 0;
  backtrace_free_block *prev = nullptr;
  for (backtrace_free_block *b = state->free_list; b;)
    {
      backtrace_free_block h = header_of (b);
      count++;
      if (!smallest || h.size < smallest_size)
        {
          smallest = b;
          before_smallest = prev;
          smallest_size = h.size;
        }
      prev = b;
      b = h.next;
    }
  if (count >= free_list_cap)
    {
      // The dropped block stays mapped and unused.
      if (size <= smallest_size)
        return;
      backtrace_free_block *after = header_of (smallest).next;
      if (before_smallest)
        set_next (before_smallest, after);
      else
        state->free_list = after;
    }
  backtrace_free_block *block = static_cast<backtrace_free_block *> (addr);
  POOL_UNPOISON (block, sizeof *block);
  block->next = state->free_list;
  block->size = size;
  POOL_POISON (block, size);
  state->free_list = block;
}

size_t
round_up (size_t size, size_t unit)
{
  return (size + unit - 1) & ~(unit - 1);
}

} // namespace

#ifdef BACKTRACE_FAULT_INJECTION
int backtrace_fail_countdown;
#endif
void (*backtrace_pool_mapping_hook) (void *, size_t, int);

void *
backtrace_alloc (backtrace_context *state, size_t size,
                 backtrace_report_callback error_callback, void *data)
{
  if (size == 0)
    return empty_block;
  bool locked = false;
  if (!state->threaded || take_lock (state))
    {
      locked = state->threaded;
      backtrace_free_block *prev = nullptr;
      for (backtrace_free_block *block = state->free_list; block;)
        {
          backtrace_free_block h = header_of (block);
          if (h.size < size)
            {
              prev = block;
              block = h.next;
              continue;
            }
          if (prev)
            set_next (prev, h.next);
          else
            state->free_list = h.next;
          size_t rounded = round_up (size, 8);
          if (h.size > rounded && h.size - rounded >= smallest_block)
            free_list_insert (state,
                              reinterpret_cast<char *> (block) + rounded,
                              h.size - rounded);
          if (locked)
            release_lock (state);
          POOL_UNPOISON (block, size);
          return block;
        }
      if (locked)
        release_lock (state);
    }

  size_t page = static_cast<size_t> (getpagesize ());
  // A size this close to the top cannot be rounded up to whole pages.
  if (size > SIZE_MAX - page || backtrace_injected_failure ())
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
  if (backtrace_pool_mapping_hook)
    backtrace_pool_mapping_hook (mem, length, 1);
  size_t rounded = round_up (size, 8);
  POOL_UNPOISON (mem, size);
  POOL_POISON (static_cast<char *> (mem) + size, length - size);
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
  POOL_POISON (addr, size);
  if (size >= unmap_threshold
      && reinterpret_cast<uintptr_t> (addr) % page == 0 && size % page == 0)
    {
      // Pages mapped again later start unmarked.
      POOL_UNPOISON (addr, size);
      if (munmap (addr, size) == 0)
        {
          if (backtrace_pool_mapping_hook)
            backtrace_pool_mapping_hook (addr, size, 0);
          return;
        }
      POOL_POISON (addr, size);
    }

  if (state->threaded && !take_lock (state))
    return;
  if (size >= smallest_block)
    free_list_insert (state, addr, size);
  if (state->threaded)
    release_lock (state);
}

void *
backtrace_vector_grow (backtrace_context *state, size_t size,
                       backtrace_report_callback error_callback, void *data,
                       backtrace_byte_vector *vec)
{
  if (size > vec->spare)
    {
      size_t page = static_cast<size_t> (getpagesize ());
      size_t alc;
      if (vec->size == 0)
        alc = size > SIZE_MAX / 16 ? SIZE_MAX : 16 * size;
      else if (size > SIZE_MAX / 2 - vec->size)
        alc = SIZE_MAX;
      else if (vec->size + size < page)
        {
          alc = 2 * (vec->size + size);
          if (alc > page)
            alc = page;
        }
      else
        {
          alc = 2 * (vec->size + size);
          alc = alc > SIZE_MAX - page ? SIZE_MAX : round_up (alc, page);
        }
      // SIZE_MAX is refused by the pool like any size it cannot map.
      void *base = backtrace_alloc (state, alc, error_callback, data);
      if (!base)
        return nullptr;
      if (vec->size)
        memcpy (base, vec->base, vec->size);
      if (vec->base)
        backtrace_free (state, vec->base, vec->size + vec->spare,
                        error_callback, data);
      vec->base = base;
      vec->spare = alc - vec->size;
    }
  void *ret = static_cast<char *> (vec->base) + vec->size;
  vec->size += size;
  vec->spare -= size;
  return ret;
}

void *
backtrace_vector_finish (backtrace_context *state, backtrace_byte_vector *vec,
                         backtrace_report_callback error_callback, void *data)
{
  void *ret = vec->base;
  vec->base = static_cast<char *> (vec->base) + vec->size;
  vec->size = 0;
  return ret;
}

int
backtrace_vector_release (backtrace_context *state,
                          backtrace_byte_vector *vec,
                          backtrace_report_callback error_callback,
                          void *data)
{
  // The used bytes end on an 8-byte boundary so that what is given back
  // keeps the pool's alignment; spare bytes short of that boundary stay.
  size_t kept = round_up (vec->size, 8);
  size_t total = vec->size + vec->spare;
  if (vec->base && total > kept)
    backtrace_free (state, static_cast<char *> (vec->base) + kept,
                    total - kept, error_callback, data);
  vec->spare = 0;
  if (vec->size == 0)
    vec->base = nullptr;
  return 1;
}
