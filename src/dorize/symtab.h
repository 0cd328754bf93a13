// The identifier hash table: one node per spelling, created on first
// lookup, with a NUL-terminated copy of the spelling kept in the table's
// pool.  Open addressing over a power-of-two slot array that doubles at
// three quarters full; single entries are never freed.

#ifndef ZAF_DORIZE_SYMTAB_H
#define ZAF_DORIZE_SYMTAB_H

#include "xobstack.h"

#include <cstddef>
#include <cstdint>

struct cpp_reader;

// What the table knows of every node; the client's node begins with it.
struct ht_identifier
{
  const unsigned char *name;
  unsigned int name_len;
  unsigned int name_hash;
};

typedef ht_identifier *hashnode;

enum ht_lookup_option
{
  HT_NO_INSERT = 0,
  HT_ALLOC = 1
};

struct ht
{
  // Spellings back to back, each with its NUL, without alignment gaps.
  xobstack spellings;
  hashnode *slots;
  hashnode (*make_node) (ht *);
  // When set, spellings come from here instead of SPELLINGS.
  void *(*alloc_object) (size_t);
  unsigned int slot_count;   // a power of two
  unsigned int entry_count;  // a purge does not lower it
  cpp_reader *reader;
  unsigned int search_count;
  unsigned int collision_count;
  bool owns_slots;
};

// The marker ht_remove_if leaves in a slot.
inline hashnode
ht_deleted_slot ()
{
  return reinterpret_cast<hashnode> (~static_cast<uintptr_t> (0));
}

// The identifier hash, in the two steps the lexer applies while it scans:
// one per byte, then the length; all modulo 2^32.
inline unsigned int
ht_hash_step (unsigned int h, unsigned char c)
{
  return h * 67 + c - 113;
}

inline unsigned int
ht_hash_finish (unsigned int h, unsigned int len)
{
  return h + len;
}

typedef int (*ht_cb) (cpp_reader *, hashnode, const void *);

ht *ht_create (unsigned int order);
void ht_destroy (ht *table);
hashnode ht_lookup (ht *table, const unsigned char *str, unsigned int len,
                    ht_lookup_option option);
hashnode ht_lookup_with_hash (ht *table, const unsigned char *str,
                              unsigned int len, unsigned int hash,
                              ht_lookup_option option);
// Calls CB for each node in slot order until it returns 0.
void ht_forall (ht *table, ht_cb cb, const void *data);
// Leaves the deleted marker in the slot of each node for which CB is
// nonzero; counts and nodes stay.
void ht_remove_if (ht *table, ht_cb cb, const void *data);
// Replaces the slot array with one in this table's format.
void ht_install_slots (ht *table, hashnode *slots, unsigned int slot_count,
                       unsigned int entry_count, bool owned);
// Writes the table's statistics block to standard error.
void ht_print_statistics (ht *table);

#endif
