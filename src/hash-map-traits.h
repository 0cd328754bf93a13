// Traits of hash_map: how keys are hashed, compared and marked, and how an
// entry (key and value) is released.  The empty and deleted marks live in
// the key.

#ifndef ZAF_HASH_MAP_TRAITS_H
#define ZAF_HASH_MAP_TRAITS_H

#include "hash-traits.h"

template<typename H, typename Value>
struct simple_hashmap_traits
{
  typedef typename H::value_type key_type;

  static hashval_t hash (const key_type &k) { return H::hash (k); }
  static bool equal_keys (const key_type &a, const key_type &b)
  {
    return H::equal (a, b);
  }
  static bool is_empty_key (const key_type &k) { return H::is_empty (k); }
  static bool is_deleted_key (const key_type &k) { return H::is_deleted (k); }

  template<typename Entry>
  static void remove (Entry &e)
  {
    H::remove (e.m_key);
    e.m_value.~Value ();
  }
  template<typename Entry>
  static bool is_empty (const Entry &e) { return H::is_empty (e.m_key); }
  template<typename Entry>
  static bool is_deleted (const Entry &e) { return H::is_deleted (e.m_key); }
  template<typename Entry>
  static void mark_empty (Entry &e) { H::mark_empty (e.m_key); }
  template<typename Entry>
  static void mark_deleted (Entry &e) { H::mark_deleted (e.m_key); }

  static const bool empty_zero_p = H::empty_zero_p;
};

#endif
