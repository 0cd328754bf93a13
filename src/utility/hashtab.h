// The callback hash table: open addressing over untyped element pointers,
// with hash, equality, release and allocation supplied by the caller, and
// the string, pointer and lookup2 hashes that go with it.

#ifndef ZAF_UTILITY_HASHTAB_H
#define ZAF_UTILITY_HASHTAB_H

#include <cstddef>

typedef unsigned int hashval_t;

typedef hashval_t (*htab_hash) (const void *);
// Nonzero when the stored element (first) matches the key (second).
typedef int (*htab_eq) (const void *, const void *);
typedef void (*htab_del) (void *);
// Called on each live slot; returning 0 stops the walk.
typedef int (*htab_trav) (void **, void *);
// Allocators must return zero-filled storage, as calloc does.
typedef void *(*htab_alloc) (size_t, size_t);
typedef void (*htab_free) (void *);
typedef void *(*htab_alloc_with_arg) (void *, size_t, size_t);
typedef void (*htab_free_with_arg) (void *, void *);

enum insert_option
{
  NO_INSERT,
  INSERT
};

// A slot holds HTAB_EMPTY_ENTRY, HTAB_DELETED_ENTRY or an element.
#define HTAB_EMPTY_ENTRY ((void *) 0)
#define HTAB_DELETED_ENTRY ((void *) 1)

struct htab
{
  htab_hash hash_fn;
  htab_eq eq_fn;
  htab_del free_elt_fn;
  void **slots;
  size_t slot_count;
  size_t occupied;
  size_t deleted;
  unsigned int search_count;
  unsigned int collision_count;
  htab_alloc calloc_fn;
  htab_free free_fn;
  void *alloc_context;
  htab_alloc_with_arg calloc_ctx_fn;
  htab_free_with_arg free_ctx_fn;
  unsigned int prime_index;
  // The slot handed out by the last inserting find, which the caller must
  // fill before the next operation; checked by the checking build.
  void **pending_slot;
};

typedef struct htab *htab_t;

// Row K of the prime table: the largest prime below 2^(K+3), the
// multipliers giving exact remainders by it and by it minus 2, and the
// shift K + 2.  Shared with the template hash table.
struct prime_ent
{
  hashval_t prime;
  hashval_t inv;
  hashval_t inv_m2;
  hashval_t shift;
};

extern const prime_ent prime_tab[30];

// The first row of prime_tab whose prime is at least N, or the number of
// rows when no prime is that large.
unsigned int htab_prime_row (unsigned long n);

// X modulo the prime of row INDEX, without a division.
inline hashval_t
htab_mod_1 (hashval_t x, unsigned int index)
{
  const prime_ent &p = prime_tab[index];
  hashval_t t = static_cast<hashval_t> ((static_cast<unsigned long long> (x)
                                         * p.inv) >> 32);
  hashval_t q = (t + ((x - t) >> 1)) >> p.shift;
  return x - q * p.prime;
}

// X modulo the prime of row INDEX minus 2.
inline hashval_t
htab_mod_m2_1 (hashval_t x, unsigned int index)
{
  const prime_ent &p = prime_tab[index];
  hashval_t t = static_cast<hashval_t> ((static_cast<unsigned long long> (x)
                                         * p.inv_m2) >> 32);
  hashval_t q = (t + ((x - t) >> 1)) >> p.shift;
  return x - q * (p.prime - 2);
}

// For tables keyed by the element's address.  Initialised to
// htab_pointer_hash and htab_pointer_eq; never changed by this library.
extern htab_hash htab_default_pointer_hash;
extern htab_eq htab_default_pointer_eq;

htab_t htab_create_typed_alloc (size_t size, htab_hash hash_f, htab_eq eq_f,
                                htab_del del_f, htab_alloc record_alloc_f,
                                htab_alloc slots_alloc_f, htab_free free_f);
htab_t htab_create_alloc (size_t size, htab_hash hash_f, htab_eq eq_f,
                          htab_del del_f, htab_alloc alloc_f, htab_free free_f);
htab_t htab_create (size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f);
htab_t htab_create_fallible (size_t size, htab_hash hash_f, htab_eq eq_f,
                             htab_del del_f);
htab_t htab_create_with_context (size_t size, htab_hash hash_f, htab_eq eq_f,
                                 htab_del del_f, void *context,
                                 htab_alloc_with_arg alloc_f,
                                 htab_free_with_arg free_f);
void htab_set_context_functions (htab_t table, htab_hash hash_f, htab_eq eq_f,
                                 htab_del del_f, void *context,
                                 htab_alloc_with_arg alloc_f,
                                 htab_free_with_arg free_f);

void htab_delete (htab_t table);
void htab_make_empty (htab_t table);

void *htab_find_with_hash (htab_t table, const void *key, hashval_t hash);
void *htab_lookup (htab_t table, const void *key);
void **htab_find_slot_with_hash (htab_t table, const void *key, hashval_t hash,
                                 enum insert_option insert);
void **htab_find_slot (htab_t table, const void *key, enum insert_option insert);
void htab_remove_elt_with_hash (htab_t table, const void *key, hashval_t hash);
void htab_remove (htab_t table, const void *key);
void htab_clear_slot (htab_t table, void **slot);

void htab_traverse_noresize (htab_t table, htab_trav callback, void *info);
void htab_traverse (htab_t table, htab_trav callback, void *info);

size_t htab_elements (htab_t table);
size_t htab_slot_count (htab_t table);
double htab_collision_rate (htab_t table);

hashval_t htab_hash_string (const void *s);
int htab_string_eq (const void *a, const void *b);
hashval_t htab_pointer_hash (const void *p);
int htab_pointer_eq (const void *a, const void *b);

// Bob Jenkins' lookup2 hash of LENGTH bytes; chain calls through INITIAL to
// hash several pieces.
hashval_t iterative_hash (const void *key, size_t length, hashval_t initial);
// One round of lookup2's mix over the golden ratio, VAL and INITIAL.
hashval_t iterative_hash_hashval (hashval_t val, hashval_t initial);

#endif
