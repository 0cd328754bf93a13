// A map from keys to values on hash_table.  Each slot holds the key and
// the value; the key carries the empty and deleted marks, so those two
// key values cannot be stored.

#ifndef ZAF_HASH_MAP_H
#define ZAF_HASH_MAP_H

#include "hash-map-traits.h"
#include "hash-table.h"

#include <new>

template<typename KeyId, typename Value,
         typename Traits = simple_hashmap_traits<default_hash_traits<KeyId>, Value>>
class hash_map
{
  typedef typename Traits::key_type Key;

public:
  struct hash_entry
  {
    Key m_key;
    Value m_value;

    typedef hash_entry value_type;
    typedef Key compare_type;

    static hashval_t hash (const hash_entry &e) { return Traits::hash (e.m_key); }
    static bool equal (const hash_entry &a, const Key &b)
    {
      return Traits::equal_keys (a.m_key, b);
    }
    static void remove (hash_entry &e) { Traits::remove (e); }
    static void mark_empty (hash_entry &e) { Traits::mark_empty (e); }
    static void mark_deleted (hash_entry &e) { Traits::mark_deleted (e); }
    static bool is_empty (const hash_entry &e) { return Traits::is_empty (e); }
    static bool is_deleted (const hash_entry &e) { return Traits::is_deleted (e); }
    static const bool empty_zero_p = Traits::empty_zero_p;
  };

  typedef typename hash_table<hash_entry>::iterator iterator;

  explicit hash_map (size_t n = 13, bool collected = false)
    : m_table (n, collected)
  {
  }

  // Stores VALUE under KEY; true when KEY was already there (its value is
  // then replaced).
  bool put (const Key &key, const Value &value)
  {
    hash_entry *e = insert_slot (key);
    bool existed = !hash_entry::is_empty (*e);
    if (existed)
      e->m_value = value;
    else
      {
        new (static_cast<void *> (&e->m_key)) Key (key);
        new (static_cast<void *> (&e->m_value)) Value (value);
      }
    return existed;
  }

  // The value stored under KEY, or null.
  Value *get (const Key &key)
  {
    hash_entry &e = m_table.find_with_hash (key, Traits::hash (key));
    return hash_entry::is_empty (e) ? nullptr : &e.m_value;
  }

  // The value under KEY, made by value-initialisation when KEY was absent.
  Value &get_or_insert (const Key &key, bool *existed = nullptr)
  {
    hash_entry *e = insert_slot (key);
    bool found = !hash_entry::is_empty (*e);
    if (!found)
      {
        new (static_cast<void *> (&e->m_key)) Key (key);
        new (static_cast<void *> (&e->m_value)) Value ();
      }
    if (existed)
      *existed = found;
    return e->m_value;
  }

  void remove (const Key &key) { m_table.remove_elt_with_hash (key, Traits::hash (key)); }

  size_t elements () const { return m_table.elements (); }
  bool is_empty () const { return elements () == 0; }
  void empty () { m_table.empty (); }

  // Calls F (key, value, argument) on every entry until it returns false.
  template<typename Argument, bool (*F) (const Key &, Value *, Argument)>
  void traverse (Argument argument)
  {
    for (hash_entry &e : m_table)
      if (!F (e.m_key, &e.m_value, argument))
        break;
  }

  iterator begin () { return m_table.begin (); }
  iterator end () { return m_table.end (); }

  hash_table<hash_entry> &table () { return m_table; }

private:
  hash_entry *insert_slot (const Key &key)
  {
    // Those keys would read back as a free slot.
    zaf_checking_assert (!Traits::is_empty_key (key) && !Traits::is_deleted_key (key));
    return m_table.find_slot_with_hash (key, Traits::hash (key), INSERT);
  }

  hash_table<hash_entry> m_table;
};

#endif
