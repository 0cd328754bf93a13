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

// Tries of the lock before a thread takes fresh pages or drops the block
// it gives back.  The holder only walks a list of at most sixteen blocks,
// so a wait this short nearly always gets the lock; and the wait is
// bounded, since the holder may be the very thread that a signal handler
// has interrupted.
const int lock_tries = 256;

bool
take_lock (backtrace_context *state)
{
  for (int i = 0; i < lock_tries; i++)
    {
      if (__atomic_load_n (&state->allocator_lock, __ATOMIC_RELAXED) == 0
          && __atomic_exchange_n (&state->allocator_lock, 1, __ATOMIC_SEQ_CST)
               == 0)
        return true;
      backtrace_spin_pause ();
    }
  return false;
}

// Whether the state's free list is shared by threads, and so locked.
bool
shared_pool (const backtrace_context *state)
{
  return state->threaded && !state->own_pool;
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

// Gives pages back to the system; false, with them still marked free,
// when the system refuses.
bool
unmap_pages (void *addr, size_t length)
{
  // Pages mapped again later start unmarked.
  POOL_UNPOISON (addr, length);
  if (munmap (addr, length) != 0)
    {
      POOL_POISON (addr, length);
      return false;
    }
  if (backtrace_pool_mapping_hook)
    backtrace_pool_mapping_hook (addr, length, 0);
  return true;
}

void *
map_pages (size_t length, backtrace_report_callback error_callback,
           void *data)
{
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
  return mem;
}

// Adds a mapping to the list of a read's own pool.
bool
list_mapping (backtrace_context *pool, void *addr, size_t length,
              backtrace_report_callback error_callback, void *data)
{
  if (pool->mappings_count == pool->mappings_capacity)
    {
      const size_t entry = sizeof (backtrace_pool_mapping);
      size_t bytes = pool->mappings_capacity
                       ? 2 * pool->mappings_capacity * entry
                       : static_cast<size_t> (getpagesize ());
      void *grown = map_pages (bytes, error_callback, data);
      if (!grown)
        return false;
      if (pool->mappings)
        {
          memcpy (grown, pool->mappings, pool->mappings_count * entry);
          unmap_pages (pool->mappings, pool->mappings_capacity * entry);
        }
      pool->mappings = static_cast<backtrace_pool_mapping *> (grown);
      pool->mappings_capacity = bytes / entry;
    }
  pool->mappings[pool->mappings_count++] = { addr, length };
  return true;
}

// A block of a read's own pool that is one whole mapping goes back to the
// system; a part of one cannot, since the pool gives back its mappings
// whole.
bool
unmap_listed_mapping (backtrace_context *pool, void *addr, size_t size)
{
  for (size_t i = pool->mappings_count; i-- > 0;)
    if (pool->mappings[i].addr == addr)
      {
        if (pool->mappings[i].length != size || !unmap_pages (addr, size))
          return false;
        pool->mappings[i] = pool->mappings[--pool->mappings_count];
        return true;
      }
  return false;
}

// The list of a read's own pool, and its free list, are forgotten.
void
forget_own_pool (backtrace_context *pool)
{
  if (pool->mappings)
    unmap_pages (pool->mappings,
                 pool->mappings_capacity * sizeof (backtrace_pool_mapping));
  pool->mappings = nullptr;
  pool->mappings_count = pool->mappings_capacity = 0;
  pool->free_list = nullptr;
  pool->borrowed = nullptr;
  pool->borrowed_size = 0;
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
  if (!shared_pool (state) || take_lock (state))
    {
      locked = shared_pool (state);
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
  void *mem = map_pages (length, error_callback, data);
  if (!mem)
    return nullptr;
  if (state->own_pool
      && !list_mapping (state, mem, length, error_callback, data))
    {
      unmap_pages (mem, length);
      return nullptr;
    }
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
      && reinterpret_cast<uintptr_t> (addr) % page == 0 && size % page == 0
      && (state->own_pool ? unmap_listed_mapping (state, addr, size)
                          : unmap_pages (addr, size)))
    return;

  bool locked = shared_pool (state);
  if (locked && !take_lock (state))
    return;
  if (size >= smallest_block)
    free_list_insert (state, addr, size);
  if (locked)
    release_lock (state);
}

void
backtrace_read_pool_open (backtrace_context *state, backtrace_context *pool)
{
  memset (pool, 0, sizeof *pool);
  pool->filename = state->filename;
  pool->threaded = state->threaded;
  pool->own_pool = 1;
  // A read goes on in the pages the one before it left, as in a
  // single-threaded state, rather than in fresh ones.
  if (!take_lock (state))
    return;
  backtrace_free_block *largest = nullptr, *before_largest = nullptr;
  size_t largest_size = 0;
  backtrace_free_block *prev = nullptr;
  for (backtrace_free_block *b = state->free_list; b;)
    {
      backtrace_free_block h = header_of (b);
      if (h.size > largest_size)
        {
          largest = b;
          before_largest = prev;
          largest_size = h.size;
        }
      prev = b;
      b = h.next;
    }
  if (largest)
    {
      backtrace_free_block *after = header_of (largest).next;
      if (before_largest)
        set_next (before_largest, after);
      else
        state->free_list = after;
    }
  release_lock (state);
  if (!largest)
    return;
  pool->borrowed = largest;
  pool->borrowed_size = largest_size;
  free_list_insert (pool, largest, largest_size);
}

void
backtrace_read_pool_keep (backtrace_context *state, backtrace_context *pool,
                          backtrace_report_callback error_callback,
                          void *data)
{
  for (backtrace_free_block *b = pool->free_list; b;)
    {
      backtrace_free_block h = header_of (b);
      backtrace_free (state, b, h.size, error_callback, data);
      b = h.next;
    }
  forget_own_pool (pool);
}

void
backtrace_read_pool_drop (backtrace_context *state, backtrace_context *pool,
                          backtrace_report_callback error_callback,
                          void *data)
{
  for (size_t i = 0; i < pool->mappings_count; i++)
    unmap_pages (pool->mappings[i].addr, pool->mappings[i].length);
  if (pool->borrowed)
    backtrace_free (state, pool->borrowed, pool->borrowed_size,
                    error_callback, data);
  forget_own_pool (pool);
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
