// The open-addressing hash table template.  Sizes are primes of
// prime_tab; the first probe is the hash modulo the size and the step one
// plus the hash modulo the size minus 2, both computed by multiplication.
// The Descriptor (see hash-traits.h) says how entries are hashed, compared,
// released and marked empty or deleted.  hash_map and hash_set are built
// on it.

#ifndef ZAF_HASH_TABLE_H
#define ZAF_HASH_TABLE_H

#include "diagnostic-core.h"
#include "hash-traits.h"
#include "qhx.h"
#include "utility/hashtab.h"
#include "utility/libvarda.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

// The first row of prime_tab whose prime is at least N; a failed check
// when N is above the largest prime.
unsigned int hash_table_higher_prime_index (unsigned long n);

// The report of an equality that holds between entries of different
// hashes; never returns.
[[noreturn]] void hashtab_chk_error ();

struct mem_usage;
template<typename T> class mem_alloc_description;

// The process-wide statistics of hash tables, made on first use.  Nothing
// in the driver records into it.
mem_alloc_description<mem_usage> &hash_table_usage_descriptor ();
void dump_hash_table_statistics ();

inline hashval_t
hash_table_mod1 (hashval_t hash, unsigned int index)
{
  return htab_mod_1 (hash, index);
}

inline hashval_t
hash_table_mod2 (hashval_t hash, unsigned int index)
{
  return 1 + htab_mod_m2_1 (hash, index);
}

template<typename Descriptor>
class hash_table
{
public:
  typedef typename Descriptor::value_type value_type;
  typedef typename Descriptor::compare_type compare_type;

  // A table of the first prime size at least SIZE.  COLLECTED takes the
  // slots from the collector entry points; VERIFY checks on every
  // insertion that no equal entry has another hash.
  explicit hash_table (size_t size, bool collected = false, bool verify = false)
    : m_n_elements (0), m_n_deleted (0), m_searches (0), m_collisions (0),
      m_collected (collected), m_verify (verify), m_pending (nullptr)
  {
    m_size_prime_index = hash_table_higher_prime_index (size);
    m_size = prime_tab[m_size_prime_index].prime;
    m_entries = alloc_entries (m_size);
  }

  ~hash_table ()
  {
    check_pending ();
    remove_live_entries ();
    free_entries (m_entries);
  }

  hash_table (const hash_table &) = delete;
  hash_table &operator= (const hash_table &) = delete;

  size_t size () const { return m_size; }
  // Live entries.
  size_t elements () const { return m_n_elements - m_n_deleted; }
  // Slots holding an entry or the deleted marker.
  size_t elements_with_deleted () const { return m_n_elements; }
  unsigned int searches () const { return m_searches; }
  unsigned int collisions () const { return m_collisions; }
  double collision_rate () const
  {
    return m_searches ? static_cast<double> (m_collisions) / m_searches : 0.0;
  }

  // The slot holding an entry equal to COMPARABLE, or the empty slot that
  // ended the search.
  value_type &find_with_hash (const compare_type &comparable, hashval_t hash)
  {
    check_pending ();
    m_searches++;
    hashval_t index = hash_table_mod1 (hash, m_size_prime_index);
    value_type *entry = &m_entries[index];
    if (is_empty (*entry)
        || (!is_deleted (*entry) && Descriptor::equal (*entry, comparable)))
      return *entry;
    hashval_t step = hash_table_mod2 (hash, m_size_prime_index);
    for (;;)
      {
        m_collisions++;
        index += step;
        if (index >= m_size)
          index -= m_size;
        entry = &m_entries[index];
        if (is_empty (*entry)
            || (!is_deleted (*entry) && Descriptor::equal (*entry, comparable)))
          return *entry;
      }
  }

  value_type &find (const value_type &value)
  {
    return find_with_hash (value, Descriptor::hash (value));
  }

  // The slot of an entry equal to COMPARABLE.  Without INSERT, null when
  // there is none; with INSERT, a free slot that the caller must fill
  // before the next operation on the table.
  value_type *find_slot_with_hash (const compare_type &comparable,
                                   hashval_t hash, insert_option insert)
  {
    check_pending ();
    if (insert == INSERT && m_n_elements * 4 >= m_size * 3)
      expand ();
    if (insert == INSERT && m_verify)
      verify (comparable, hash);

    m_searches++;
    hashval_t index = hash_table_mod1 (hash, m_size_prime_index);
    hashval_t step = 0;
    value_type *first_deleted = nullptr;
    for (;;)
      {
        value_type *entry = &m_entries[index];
        if (is_empty (*entry))
          {
            if (insert == NO_INSERT)
              return nullptr;
            if (first_deleted)
              {
                m_n_deleted--;
                Descriptor::mark_empty (*first_deleted);
                entry = first_deleted;
              }
            else
              m_n_elements++;
#if ZAF_CHECKING
            m_pending = entry;
#endif
            return entry;
          }
        if (is_deleted (*entry))
          {
            if (!first_deleted)
              first_deleted = entry;
          }
        else if (Descriptor::equal (*entry, comparable))
          return entry;
        if (!step)
          step = hash_table_mod2 (hash, m_size_prime_index);
        m_collisions++;
        index += step;
        if (index >= m_size)
          index -= m_size;
      }
  }

  value_type *find_slot (const value_type &value, insert_option insert)
  {
    return find_slot_with_hash (value, Descriptor::hash (value), insert);
  }

  // Removes the entry equal to COMPARABLE, if any.
  void remove_elt_with_hash (const compare_type &comparable, hashval_t hash)
  {
    value_type *slot = find_slot_with_hash (comparable, hash, NO_INSERT);
    if (slot)
      delete_entry (slot);
  }

  void remove_elt (const value_type &value)
  {
    remove_elt_with_hash (value, Descriptor::hash (value));
  }

  // Removes the entry in SLOT, which must hold one.
  void clear_slot (value_type *slot)
  {
    check_pending ();
    zaf_checking_assert (slot >= m_entries && slot < m_entries + m_size
                         && is_live (*slot));
    delete_entry (slot);
  }

  // Removes every entry; the size stays.
  void empty ()
  {
    check_pending ();
    remove_live_entries ();
    mark_all_empty (m_entries, m_size);
    m_n_elements = 0;
    m_n_deleted = 0;
  }

  // Calls CALLBACK (slot, argument) on every live slot in slot order until
  // it returns 0.
  template<typename Argument, int (*Callback) (value_type *slot, Argument argument)>
  void traverse_noresize (Argument argument)
  {
    check_pending ();
    for (size_t i = 0; i < m_size; ++i)
      if (is_live (m_entries[i]))
        if (!Callback (&m_entries[i], argument))
          break;
  }

  // The same after shrinking a sparse table.
  template<typename Argument, int (*Callback) (value_type *slot, Argument argument)>
  void traverse (Argument argument)
  {
    check_pending ();
    if (too_sparse (elements (), m_size))
      expand ();
    traverse_noresize<Argument, Callback> (argument);
  }

  class iterator
  {
  public:
    iterator (value_type *slot, value_type *limit) : m_slot (slot), m_limit (limit)
    {
      settle ();
    }
    value_type &operator* () const { return *m_slot; }
    value_type *operator-> () const { return m_slot; }
    iterator &operator++ ()
    {
      ++m_slot;
      settle ();
      return *this;
    }
    bool operator== (const iterator &other) const { return m_slot == other.m_slot; }
    bool operator!= (const iterator &other) const { return m_slot != other.m_slot; }

  private:
    void settle ()
    {
      while (m_slot < m_limit
             && (Descriptor::is_empty (*m_slot) || Descriptor::is_deleted (*m_slot)))
        ++m_slot;
    }
    value_type *m_slot;
    value_type *m_limit;
  };

  iterator begin ()
  {
    check_pending ();
    return iterator (m_entries, m_entries + m_size);
  }
  iterator end () { return iterator (m_entries + m_size, m_entries + m_size); }

private:
  static bool is_empty (const value_type &v) { return Descriptor::is_empty (v); }
  static bool is_deleted (const value_type &v) { return Descriptor::is_deleted (v); }
  static bool is_live (const value_type &v)
  {
    return !is_empty (v) && !is_deleted (v);
  }

  // A table of more than 32 slots with under an eighth of them live is
  // rebuilt smaller.
  static bool too_sparse (size_t live, size_t size)
  {
    return live * 8 < size && size > 32;
  }

  // Removes the entry in SLOT and leaves the deleted marker there.
  void delete_entry (value_type *slot)
  {
    Descriptor::remove (*slot);
    Descriptor::mark_deleted (*slot);
    m_n_deleted++;
  }

  void remove_live_entries ()
  {
    for (size_t i = m_size; i-- > 0;)
      if (is_live (m_entries[i]))
        Descriptor::remove (m_entries[i]);
  }

  static void mark_all_empty (value_type *entries, size_t n)
  {
    if (Descriptor::empty_zero_p)
      memset (static_cast<void *> (entries), 0, n * sizeof (value_type));
    else
      for (size_t i = 0; i < n; ++i)
        Descriptor::mark_empty (entries[i]);
  }

  // N cleared slots, from the collector entry points for a collected table.
  value_type *alloc_entries (size_t n) const
  {
    value_type *entries;
    if (m_collected)
      {
        entries = static_cast<value_type *> (
          qhx_internal_cleared_alloc (n * sizeof (value_type), nullptr,
                                      sizeof (value_type), n));
        // Reported at a fixed position, the same whatever edits move it.
        if (!entries)
          fancy_abort (__FILE__, 769, __FUNCTION__);
      }
    else
      entries = static_cast<value_type *> (xcalloc (n, sizeof (value_type)));
    if (!Descriptor::empty_zero_p)
      mark_all_empty (entries, n);
    return entries;
  }

  void free_entries (value_type *entries) const
  {
    if (m_collected)
      qhx_free (entries);
    else
      free (entries);
  }

  // The first empty slot on the probe path of HASH, in a table without
  // deleted markers.
  value_type *find_empty_slot_for_expand (hashval_t hash)
  {
    hashval_t index = hash_table_mod1 (hash, m_size_prime_index);
    value_type *slot = &m_entries[index];
    if (is_empty (*slot))
      return slot;
    zaf_checking_assert (!is_deleted (*slot));
    hashval_t step = hash_table_mod2 (hash, m_size_prime_index);
    for (;;)
      {
        index += step;
        if (index >= m_size)
          index -= m_size;
        slot = &m_entries[index];
        if (is_empty (*slot))
          return slot;
        zaf_checking_assert (!is_deleted (*slot));
      }
  }

  // Rebuilds the table without its deleted markers, at the prime for
  // twice the live count when the table is over half full or under an
  // eighth full and above 32 slots, else at the same size.
  void expand ()
  {
    value_type *old_entries = m_entries;
    size_t old_size = m_size;
    size_t live = elements ();
    unsigned int index = m_size_prime_index;
    if (live * 2 > old_size || too_sparse (live, old_size))
      index = hash_table_higher_prime_index (live * 2);
    m_entries = alloc_entries (prime_tab[index].prime);
    m_size = prime_tab[index].prime;
    m_size_prime_index = index;
    m_n_elements = live;
    m_n_deleted = 0;
    for (size_t i = 0; i < old_size; ++i)
      {
        value_type &x = old_entries[i];
        if (is_live (x))
          {
            value_type *q = find_empty_slot_for_expand (Descriptor::hash (x));
            new (static_cast<void *> (q)) value_type (std::move (x));
            x.~value_type ();
          }
      }
    free_entries (old_entries);
  }

  void verify (const compare_type &comparable, hashval_t hash)
  {
    for (size_t i = 0; i < m_size; ++i)
      {
        value_type &entry = m_entries[i];
        if (is_live (entry) && Descriptor::equal (entry, comparable)
            && Descriptor::hash (entry) != hash)
          hashtab_chk_error ();
      }
  }

  // A slot from an inserting find must hold an entry by the next
  // operation: an empty or deleted key there would lose it.
  void check_pending ()
  {
#if ZAF_CHECKING
    if (m_pending)
      {
        zaf_checking_assert (is_live (*m_pending));
        m_pending = nullptr;
      }
#endif
  }

  value_type *m_entries;
  size_t m_size;
  size_t m_n_elements;
  size_t m_n_deleted;
  unsigned int m_searches;
  unsigned int m_collisions;
  unsigned int m_size_prime_index;
  bool m_collected;
  bool m_verify;
  value_type *m_pending;
};

#endif
