// A set of keys on hash_table.  The traits' empty and deleted values
// cannot be members.

#ifndef ZAF_HASH_SET_H
#define ZAF_HASH_SET_H

#include "hash-table.h"

template<typename KeyId, typename Traits = default_hash_traits<KeyId>>
class hash_set
{
  typedef typename Traits::value_type Key;

public:
  typedef typename hash_table<Traits>::iterator iterator;

  explicit hash_set (size_t n = 13, bool collected = false) : m_table (n, collected) {}

  // Adds KEY; true when it was already a member.
  bool add (const Key &key)
  {
    zaf_checking_assert (!Traits::is_empty (key) && !Traits::is_deleted (key));
    Key *slot = m_table.find_slot_with_hash (key, Traits::hash (key), INSERT);
    bool existed = !Traits::is_empty (*slot);
    if (!existed)
      new (static_cast<void *> (slot)) Key (key);
    return existed;
  }

  bool contains (const Key &key)
  {
    Key &e = m_table.find_with_hash (key, Traits::hash (key));
    return !Traits::is_empty (e);
  }

  void remove (const Key &key) { m_table.remove_elt_with_hash (key, Traits::hash (key)); }

  size_t elements () const { return m_table.elements (); }
  bool is_empty () const { return elements () == 0; }
  void empty () { m_table.empty (); }

  iterator begin () { return m_table.begin (); }
  iterator end () { return m_table.end (); }

private:
  hash_table<Traits> m_table;
};

#endif
