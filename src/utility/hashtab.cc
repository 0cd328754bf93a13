// The callback hash table.  Slots hold element pointers, the empty marker
// (0) or the deleted marker (1); sizes are primes, probing is double
// hashing, and remainders come from multiplications by precomputed
// inverses.  This layer never prints except on the one impossible size,
// and calls abort on a broken invariant.

#include "utility/hashtab.h"

#include "utility/libvarda.h"
#include "diagnostic-core.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Stores element pointers in one open-addressed array. A search reduces the hash to a first slot
// and, after a collision, to a step, then follows that path until a match or an empty slot ends
// it. Removal leaves a marker so that paths through the slot stay whole, and an insertion reuses
// the first marker it passed. Markers count as occupied until a rebuild drops them, and that count
// decides when an inserting find rebuilds. The caller must fill the slot an inserting find returns
// before using the table again.
htab_hash htab_default_pointer_hash = htab_pointer_hash;
htab_eq htab_default_pointer_eq = htab_pointer_eq;

// ---- Prime sizes and exact remainders --------------------------------------

// The multiplier for exact division by D in 32 bits, for 2^SHIFT < D <=
// 2^(SHIFT+1): floor (2^32 * (2^(SHIFT+1) - D) / D) + 1.
static constexpr hashval_t
exact_inverse (uint64_t d, unsigned shift)
{
  // For D = 7 and SHIFT = 2 this is floor (2^32 * 1 / 7) + 1 = 613566757. The difference is below
  // 2^31 for the rows used here, so the product fits in 64 bits.
  return static_cast<hashval_t> (((uint64_t{1} << 32)
                                  * ((uint64_t{1} << (shift + 1)) - d)) / d
                                 + 1);
}

// P lies between 2^(K+2) and 2^(K+3), which makes K + 2 the shift that exact_inverse expects. P -
// 2 lies in the same range, so both multipliers share that shift.
#define PRIME_ROW(P, K) \
  { P, exact_inverse (P, K + 2), exact_inverse (P - 2, K + 2), K + 2 }

// Row K holds the largest prime below 2^(K+3).
const prime_ent prime_tab[30] = {
  PRIME_ROW (7u, 0), PRIME_ROW (13u, 1), PRIME_ROW (31u, 2),
  PRIME_ROW (61u, 3), PRIME_ROW (127u, 4), PRIME_ROW (251u, 5),
  PRIME_ROW (509u, 6), PRIME_ROW (1021u, 7), PRIME_ROW (2039u, 8),
  PRIME_ROW (4093u, 9), PRIME_ROW (8191u, 10), PRIME_ROW (16381u, 11),
  PRIME_ROW (32749u, 12), PRIME_ROW (65521u, 13), PRIME_ROW (131071u, 14),
  PRIME_ROW (262139u, 15), PRIME_ROW (524287u, 16), PRIME_ROW (1048573u, 17),
  PRIME_ROW (2097143u, 18), PRIME_ROW (4194301u, 19),
  PRIME_ROW (8388593u, 20), PRIME_ROW (16777213u, 21),
  PRIME_ROW (33554393u, 22), PRIME_ROW (67108859u, 23),
  PRIME_ROW (134217689u, 24), PRIME_ROW (268435399u, 25),
  PRIME_ROW (536870909u, 26), PRIME_ROW (1073741789u, 27),
  PRIME_ROW (2147483647u, 28), PRIME_ROW (4294967291u, 29),
};

// Checks the formula at compile time on two rows; for 13 it is floor (2^32 * 3 / 13) + 1.
static_assert (exact_inverse (7, 2) == 613566757u, "multiplier of 7");
static_assert (exact_inverse (13, 3) == 991146300u, "multiplier of 13");

unsigned int
htab_prime_row (unsigned long n)
{
  // A binary search for the first prime not below N, with the row count as the answer when there
  // is none. For N = 100 the range closes on row 4, prime 127; N = 0 gives row 0, prime 7.
  const unsigned int rows = sizeof prime_tab / sizeof prime_tab[0];
  if (n > prime_tab[rows - 1].prime)
    return rows;
  unsigned int low = 0;
  unsigned int high = rows - 1;
  while (low != high)
    {
      // The wanted row always lies in LOW to HIGH. MID is below HIGH, so either branch shrinks the
      // range and the loop ends.
      unsigned int mid = low + (high - low) / 2;
      if (n > prime_tab[mid].prime)
        low = mid + 1;
      else
        high = mid;
    }
  return low;
}

// The first row whose prime is at least N.
static unsigned int
higher_prime_index (unsigned long n)
{
  unsigned int index = htab_prime_row (n);
  // Callers index prime_tab with the result unchecked, so the "no such row" value must not get
  // past this point.
  if (index == sizeof prime_tab / sizeof prime_tab[0])
    {
      fprintf (stderr, "Cannot find prime bigger than %lu\n", n);
      abort ();
    }
  return index;
}

// Slots hold an element unless they hold one of the two markers.
static inline bool
is_live (const void *entry)
{
  // The markers are the pointer values 0 and 1, so neither can be stored as an element.
  return entry != HTAB_EMPTY_ENTRY && entry != HTAB_DELETED_ENTRY;
}

// Makes SLOTS, sized by row INDEX, the table's array.
static void
set_slots (htab_t table, void **slots, unsigned int index)
{
  // The count and the row must change together: remainders use the row, while wrapping around the
  // array uses the count. The old array is not released and the occupied and deleted counts are
  // not touched; both are left to the caller.
  table->slots = slots;
  table->slot_count = prime_tab[index].prime;
  table->prime_index = index;
}

static inline hashval_t
htab_mod (hashval_t hash, htab_t table)
{
  return htab_mod_1 (hash, table->prime_index);
}

// The step of the double hashing. The added 1 keeps it from being zero, which would probe one slot
// forever; as the slot count is prime, a nonzero step smaller than it reaches every slot before
// repeating.
static inline hashval_t
htab_mod_m2 (hashval_t hash, htab_t table)
{
  return 1 + htab_mod_m2_1 (hash, table->prime_index);
}

// ---- Checks ------------------------------------------------------------------

// An inserting find hands out a slot that must hold an element before the
// table is used again: an empty slot there would hide the count it added.
static inline void
check_pending (htab_t table)
{
#if ZAF_CHECKING
  void **slot = table->pending_slot;
  if (slot)
    {
      // A slot still holding a marker means the caller never stored its element.
      if (!is_live (*slot))
        abort ();
      // Forgotten once checked, so that removing the element later is not mistaken for a slot left
      // unfilled.
      table->pending_slot = nullptr;
    }
#endif
}

// ---- Creation and destruction -------------------------------------------------

htab_t
htab_create_typed_alloc (size_t size, htab_hash hash_f, htab_eq eq_f,
                         htab_del del_f, htab_alloc record_alloc_f,
                         htab_alloc slots_alloc_f, htab_free free_f)
{
  // SIZE counts slots, not elements, and is rounded up to a prime. A request for 100 gives 127
  // slots, and an inserting find rebuilds such a table once 96 are occupied.
  unsigned int index = higher_prime_index (size);
  size = prime_tab[index].prime;
  // The allocators must return zeroed memory, as calloc does: the counts and the context functions
  // are not set here, and a zero slot is an empty one.
  htab_t result = static_cast<htab_t> (record_alloc_f (1, sizeof (htab)));
  if (!result)
    return nullptr;
  void **slots = static_cast<void **> (slots_alloc_f (size, sizeof (void *)));
  if (!slots)
    {
      // A null FREE_F is allowed, and then the record is simply left to its allocator.
      if (free_f)
        free_f (result);
      return nullptr;
    }
  set_slots (result, slots, index);
  result->hash_fn = hash_f;
  result->eq_fn = eq_f;
  result->free_elt_fn = del_f;
  // Only the slot allocator is kept, since rebuilding replaces the array but never the record.
  result->calloc_fn = slots_alloc_f;
  result->free_fn = free_f;
  return result;
}

htab_t
htab_create_alloc (size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                   htab_alloc alloc_f, htab_free free_f)
{
  return htab_create_typed_alloc (size, hash_f, eq_f, del_f, alloc_f, alloc_f,
                                  free_f);
}

htab_t
htab_create (size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f)
{
  return htab_create_alloc (size, hash_f, eq_f, del_f, xcalloc, free);
}

htab_t
htab_create_fallible (size_t size, htab_hash hash_f, htab_eq eq_f,
                      htab_del del_f)
{
  // With calloc a shortage shows up as a null table here, and later as a null slot from an
  // inserting find.
  return htab_create_alloc (size, hash_f, eq_f, del_f, calloc, free);
}

htab_t
htab_create_with_context (size_t size, htab_hash hash_f, htab_eq eq_f,
                          htab_del del_f, void *context,
                          htab_alloc_with_arg alloc_f,
                          htab_free_with_arg free_f)
{
  unsigned int index = higher_prime_index (size);
  size = prime_tab[index].prime;
  htab_t result = static_cast<htab_t> (alloc_f (context, 1, sizeof (htab)));
  if (!result)
    return nullptr;
  void **slots = static_cast<void **> (alloc_f (context, size, sizeof (void *)));
  if (!slots)
    {
      if (free_f)
        free_f (context, result);
      return nullptr;
    }
  set_slots (result, slots, index);
  // The plain allocation and free functions stay null from the zeroed record, which is what makes
  // release turn to the context's free function.
  htab_set_context_functions (result, hash_f, eq_f, del_f, context, alloc_f,
                              free_f);
  return result;
}

void
htab_set_context_functions (htab_t table, htab_hash hash_f, htab_eq eq_f,
                            htab_del del_f, void *context,
                            htab_alloc_with_arg alloc_f,
                            htab_free_with_arg free_f)
{
  table->hash_fn = hash_f;
  table->eq_fn = eq_f;
  table->free_elt_fn = del_f;
  table->alloc_context = context;
  table->calloc_ctx_fn = alloc_f;
  table->free_ctx_fn = free_f;
}

static void
release (htab_t table, void *block)
{
  // The plain free function wins over the context one. With neither set, the block is left alone.
  if (table->free_fn)
    table->free_fn (block);
  else if (table->free_ctx_fn)
    table->free_ctx_fn (table->alloc_context, block);
}

static void *
allocate_slots (htab_t table, size_t count)
{
  // Here the context allocator wins over the plain one, the reverse of the order in release.
  if (table->calloc_ctx_fn)
    return table->calloc_ctx_fn (table->alloc_context, count, sizeof (void *));
  return table->calloc_fn (count, sizeof (void *));
}

static void
free_elements (htab_t table)
{
  // Without a callback the elements are not the table's to free.
  if (!table->free_elt_fn)
    return;
  // Freed slots keep their stale pointers, so each caller must discard or clear the array
  // afterwards.
  for (size_t i = table->slot_count; i-- > 0;)
    {
      void *entry = table->slots[i];
      if (is_live (entry))
        table->free_elt_fn (entry);
    }
}

void
htab_delete (htab_t table)
{
  check_pending (table);
  free_elements (table);
  // The slot array goes before the record that points to it.
  release (table, table->slots);
  // The record is last also because release reads the free function and its context from it.
  release (table, table);
}

void
htab_make_empty (htab_t table)
{
  check_pending (table);
  free_elements (table);
  // A huge array is replaced by a small one rather than cleared.
  if (table->slot_count > 256 * 1024)
    {
      // The limit is 262144 slots, so a table of 262139 is cleared in place and one of 524287 is
      // replaced. The new array has 509 slots, as 251 is below 256, and needs no clearing because
      // the allocator zeroes it.
      unsigned int index = higher_prime_index (256);
      void **slots = static_cast<void **> (
        allocate_slots (table, prime_tab[index].prime));
      // Keep the old, cleared array when no new one can be had.
      if (slots)
        {
          release (table, table->slots);
          set_slots (table, slots, index);
        }
      else
        memset (table->slots, 0, table->slot_count * sizeof (void *));
    }
  else if (table->slot_count)
    memset (table->slots, 0, table->slot_count * sizeof (void *));
  // The search and collision totals are kept; they cover the life of the table, not its present
  // contents.
  table->occupied = 0;
  table->deleted = 0;
}

// ---- Rehashing ---------------------------------------------------------------

// The first empty slot on the probe path of HASH; used only while
// rehashing, where no slot holds the deleted marker.
static void **
find_empty_slot_for_expand (htab_t table, hashval_t hash)
{
  // No equality test is needed, since the elements being moved already had separate slots in the
  // old array. The new array has room for them all, so an empty slot is always found.
  size_t size = table->slot_count;
  hashval_t index = htab_mod (hash, table);
  void **slot = table->slots + index;
  if (*slot == HTAB_EMPTY_ENTRY)
    return slot;
  if (*slot == HTAB_DELETED_ENTRY)
    abort ();
  hashval_t step = htab_mod_m2 (hash, table);
  for (;;)
    {
      // With 13 slots, index 10 and step 5 give 15, which wraps to 2.
      index += step;
      if (index >= size)
        index -= size;
      slot = table->slots + index;
      if (*slot == HTAB_EMPTY_ENTRY)
        return slot;
      if (*slot == HTAB_DELETED_ENTRY)
        abort ();
    }
}

// A table of more than 32 slots with under an eighth of them live is
// rebuilt smaller.
static inline bool
too_sparse (size_t live, size_t slot_count)
{
  // With 61 slots, 7 live elements are too few (56 < 61) and 8 are enough (64). Tables of 31 slots
  // or fewer are never shrunk for sparseness.
  return live * 8 < slot_count && slot_count > 32;
}

// Rebuilds the table at the size its live count calls for, dropping the
// deleted markers.  Returns 0 when the new array cannot be allocated, and
// then leaves the table unchanged.
static int
htab_expand (htab_t table)
{
  void **old_slots = table->slots;
  size_t old_count = table->slot_count;
  size_t live = table->occupied - table->deleted;
  unsigned int index = table->prime_index;
  // Three outcomes for 127 slots: 90 live elements grow it to 251, 10 shrink it to 31, and 40 keep
  // the size, so that the rebuild only clears out markers. A new size leaves the table at most
  // half full.
  if (live * 2 > old_count || too_sparse (live, old_count))
    index = higher_prime_index (live * 2);
  void **slots = static_cast<void **> (
    allocate_slots (table, prime_tab[index].prime));
  if (!slots)
    return 0;
  // The new array must be in place before the loop, because the probing reads size and row from
  // the table.
  set_slots (table, slots, index);
  table->occupied = live;
  table->deleted = 0;
  for (size_t i = 0; i < old_count; ++i)
    {
      void *entry = old_slots[i];
      // Elements are rehashed through hash_fn, so a hash passed to the "with_hash" functions must
      // equal what hash_fn gives for the stored element, and must not change while it is stored.
      if (is_live (entry))
        *find_empty_slot_for_expand (table, table->hash_fn (entry)) = entry;
    }
  // Only the array goes; the elements moved with their pointers and are not freed.
  release (table, old_slots);
  return 1;
}

// ---- Lookup and change ---------------------------------------------------------

void *
htab_find_with_hash (htab_t table, const void *key, hashval_t hash)
{
  check_pending (table);
  size_t size = table->slot_count;
  table->search_count++;
  hashval_t index = htab_mod (hash, table);
  void *entry = table->slots[index];
  // A miss returns the empty marker, which is a null pointer. The deleted marker is ruled out
  // before eq_fn sees it, and eq_fn always gets the stored element first and the key second.
  if (entry == HTAB_EMPTY_ENTRY
      || (entry != HTAB_DELETED_ENTRY && table->eq_fn (entry, key)))
    return entry;
  hashval_t step = htab_mod_m2 (hash, table);
  for (;;)
    {
      table->collision_count++;
      index += step;
      if (index >= size)
        index -= size;
      entry = table->slots[index];
      if (entry == HTAB_EMPTY_ENTRY
          || (entry != HTAB_DELETED_ENTRY && table->eq_fn (entry, key)))
        return entry;
    }
}

void *
htab_lookup (htab_t table, const void *key)
{
  // hash_fn is applied to the key here but to elements in htab_expand, so it must accept both and
  // agree on equal ones.
  return htab_find_with_hash (table, key, table->hash_fn (key));
}

void **
htab_find_slot_with_hash (htab_t table, const void *key, hashval_t hash,
                          enum insert_option insert)
{
  check_pending (table);
  // Markers count towards the three quarters, which keeps an empty slot on hand to end every
  // search. With 7 slots, 5 occupied pass (20 < 21) and 6 cause a rebuild. This happens even if
  // the key turns out to be present, so slot pointers obtained earlier may go stale.
  if (insert == INSERT && table->occupied * 4 >= table->slot_count * 3)
    if (!htab_expand (table))
      return nullptr;

  size_t size = table->slot_count;
  table->search_count++;
  hashval_t index = htab_mod (hash, table);
  hashval_t step = 0;
  void **first_deleted = nullptr;
  for (;;)
    {
      void **slot = table->slots + index;
      void *entry = *slot;
      if (entry == HTAB_EMPTY_ENTRY)
        {
          // Null means "absent" for NO_INSERT, but "out of memory" for INSERT.
          if (insert == NO_INSERT)
            return nullptr;
          if (first_deleted)
            {
              // The marker's slot is already in the occupied count, so only the deleted count
              // changes. Emptying it lets the caller tell a new slot from a match by looking at
              // its content.
              table->deleted--;
              *first_deleted = HTAB_EMPTY_ENTRY;
              slot = first_deleted;
            }
          else
            table->occupied++;
#if ZAF_CHECKING
          table->pending_slot = slot;
#endif
          return slot;
        }
      if (entry == HTAB_DELETED_ENTRY)
        {
          // The search goes on past a marker, because the key may still be stored further along;
          // stopping here could insert it twice.
          if (!first_deleted)
            first_deleted = slot;
        }
      else if (table->eq_fn (entry, key))
        return slot;

      // Zero stands for "not computed yet", as a real step is at least 1. A search that ends at
      // its first slot never pays for the second remainder.
      if (!step)
        step = htab_mod_m2 (hash, table);
      table->collision_count++;
      index += step;
      if (index >= size)
        index -= size;
    }
}

void **
htab_find_slot (htab_t table, const void *key, enum insert_option insert)
{
  return htab_find_slot_with_hash (table, key, table->hash_fn (key), insert);
}

// Releases the element in SLOT and leaves the deleted marker there.
static void
delete_entry (htab_t table, void **slot)
{
  // The occupied count stays as it is: an empty slot here would cut off elements stored beyond it
  // on the same path, so the marker goes on taking up room until it is reused or a rebuild drops
  // it.
  if (table->free_elt_fn)
    table->free_elt_fn (*slot);
  *slot = HTAB_DELETED_ENTRY;
  table->deleted++;
}

void
htab_remove_elt_with_hash (htab_t table, const void *key, hashval_t hash)
{
  // NO_INSERT never rebuilds the table, and a key that is absent is silently ignored.
  void **slot = htab_find_slot_with_hash (table, key, hash, NO_INSERT);
  if (slot)
    delete_entry (table, slot);
}

void
htab_remove (htab_t table, const void *key)
{
  htab_remove_elt_with_hash (table, key, table->hash_fn (key));
}

void
htab_clear_slot (htab_t table, void **slot)
{
  check_pending (table);
  // The slot must lie in the current array and hold an element; a pointer from before a rebuild
  // does not qualify.
  if (slot < table->slots || slot >= table->slots + table->slot_count
      || !is_live (*slot))
    abort ();
  delete_entry (table, slot);
}

// ---- Walking and statistics ------------------------------------------------------

void
htab_traverse_noresize (htab_t table, htab_trav callback, void *info)
{
  check_pending (table);
  // The callback may clear slots, never grow the table, so the array stays.
  void **slots = table->slots;
  size_t count = table->slot_count;
  for (size_t i = 0; i < count; ++i)
    {
      void *entry = slots[i];
      // The callback gets the slot's address, not the element, so it can pass it to
      // htab_clear_slot. A zero result ends the walk.
      if (is_live (entry))
        if (!callback (slots + i, info))
          break;
    }
}

void
htab_traverse (htab_t table, htab_trav callback, void *info)
{
  check_pending (table);
  size_t live = table->occupied - table->deleted;
  // Shrinking first saves walking many empty slots. A failed rebuild leaves the table unchanged,
  // so its result can be ignored. Callers holding slot pointers across the walk need
  // htab_traverse_noresize.
  if (too_sparse (live, table->slot_count))
    htab_expand (table);
  htab_traverse_noresize (table, callback, info);
}

size_t
htab_elements (htab_t table)
{
  // Occupied includes the deleted markers, hence the subtraction.
  return table->occupied - table->deleted;
}

size_t
htab_slot_count (htab_t table)
{
  return table->slot_count;
}

double
htab_collision_rate (htab_t table)
{
  if (table->search_count == 0)
    return 0.0;
  // Each probe after the first counts as a collision, so the rate can exceed 1.
  return static_cast<double> (table->collision_count) / table->search_count;
}

// ---- Hash and equality functions ---------------------------------------------------

hashval_t
htab_hash_string (const void *s)
{
  const unsigned char *p = static_cast<const unsigned char *> (s);
  hashval_t hash = 0;
  // The arithmetic is unsigned and wraps: "a" gives 97 - 113, which is -16 modulo 2^32. An empty
  // string hashes to 0.
  for (; *p; ++p)
    hash = hash * 67 + *p - 113;
  return hash;
}

int
htab_string_eq (const void *a, const void *b)
{
  return strcmp (static_cast<const char *> (a), static_cast<const char *> (b))
         == 0;
}

int
htab_pointer_eq (const void *a, const void *b)
{
  return a == b;
}

// lookup2's mixing step.
#define MIX(a, b, c)                                                         \
  do                                                                         \
    {                                                                        \
      a -= b; a -= c; a ^= (c >> 13);                                        \
      b -= c; b -= a; b ^= (a << 8);                                         \
      c -= a; c -= b; c ^= (b >> 13);                                        \
      a -= b; a -= c; a ^= (c >> 12);                                        \
      b -= c; b -= a; b ^= (a << 16);                                        \
      c -= a; c -= b; c ^= (b >> 5);                                         \
      a -= b; a -= c; a ^= (c >> 3);                                         \
      b -= c; b -= a; b ^= (a << 10);                                        \
      c -= a; c -= b; c ^= (b >> 15);                                        \
    }                                                                        \
  while (0)

hashval_t
htab_pointer_hash (const void *p)
{
  intptr_t v = reinterpret_cast<intptr_t> (p);
  // The arithmetic shift copies the sign into the top bits.
  hashval_t a = 0x9e3779b9u + static_cast<hashval_t> (v >> 16);
  // The low 16 bits go into one word and the bits above them into the other, so both halves of the
  // address reach the mixing.
  hashval_t b = 0x9e3779b9u + static_cast<hashval_t> (v & 0xffff);
  hashval_t c = 0x42135234u;
  MIX (a, b, c);
  return c;
}

static inline hashval_t
word_le (const unsigned char *k)
{
  // Each byte is widened before its shift, since a promoted int could overflow at 24 bits. The
  // bytes 1, 2, 3, 4 give 0x04030201.
  return static_cast<hashval_t> (k[0]) | static_cast<hashval_t> (k[1]) << 8
         | static_cast<hashval_t> (k[2]) << 16
         | static_cast<hashval_t> (k[3]) << 24;
}

hashval_t
iterative_hash (const void *key, size_t length, hashval_t initial)
{
  // INITIAL seeds the state, so passing one call's result to the next chains several pieces into
  // one hash.
  const unsigned char *k = static_cast<const unsigned char *> (key);
  hashval_t a = 0x9e3779b9u;
  hashval_t b = 0x9e3779b9u;
  hashval_t c = initial;
  size_t len = length;
  // Bytes are assembled one by one, so any alignment and byte order works.
  while (len >= 12)
    {
      a += word_le (k);
      b += word_le (k + 4);
      c += word_le (k + 8);
      MIX (a, b, c);
      k += 12;
      len -= 12;
    }
  c += static_cast<hashval_t> (length);
  // The low byte of C holds the length; the tail goes into the rest.
  switch (len)
    {
    // Each case falls through to take in the bytes before it. A length of 14 leaves 2 after one
    // block, so cases 2 and 1 add k[1] and k[0] to A.
    case 11: c += static_cast<hashval_t> (k[10]) << 24; [[fallthrough]];
    case 10: c += static_cast<hashval_t> (k[9]) << 16; [[fallthrough]];
    case 9: c += static_cast<hashval_t> (k[8]) << 8; [[fallthrough]];
    case 8: b += static_cast<hashval_t> (k[7]) << 24; [[fallthrough]];
    case 7: b += static_cast<hashval_t> (k[6]) << 16; [[fallthrough]];
    case 6: b += static_cast<hashval_t> (k[5]) << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += static_cast<hashval_t> (k[3]) << 24; [[fallthrough]];
    case 3: a += static_cast<hashval_t> (k[2]) << 16; [[fallthrough]];
    case 2: a += static_cast<hashval_t> (k[1]) << 8; [[fallthrough]];
    case 1: a += k[0]; break;
    default: break;
    }
  // Runs even when no tail is left, so that the length just added is mixed in as well.
  MIX (a, b, c);
  return c;
}

hashval_t
iterative_hash_hashval (hashval_t val, hashval_t initial)
{
  // One mixing step with the value in B and no length added, so the result is not that of
  // iterative_hash over the same four bytes.
  hashval_t a = 0x9e3779b9u;
  hashval_t b = val;
  hashval_t c = initial;
  MIX (a, b, c);
  return c;
}
