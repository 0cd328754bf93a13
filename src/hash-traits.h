// Traits that tell hash_table how to hash, compare, release and mark its
// entries.  A traits class provides value_type, compare_type, hash,
// equal, remove, mark_empty, mark_deleted, is_empty, is_deleted and
// empty_zero_p (true when a zero-filled slot is empty).

#ifndef ZAF_HASH_TRAITS_H
#define ZAF_HASH_TRAITS_H

#include "utility/hashtab.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// How an entry is released when it leaves the table.
template<typename Type>
struct typed_noop_remove
{
  static void remove (Type &) {}
};

template<typename Type>
struct typed_free_remove
{
  static void remove (Type *p) { free (p); }
};

template<typename Type>
struct typed_delete_remove
{
  static void remove (Type *p) { delete p; }
};

// Integer keys with their own empty and deleted values.
template<typename Type, Type Empty, Type Deleted>
struct int_hash : typed_noop_remove<Type>
{
  static_assert (Empty != Deleted, "empty and deleted must differ");
  typedef Type value_type;
  typedef Type compare_type;

  static hashval_t hash (value_type x) { return static_cast<hashval_t> (x); }
  static bool equal (value_type a, value_type b) { return a == b; }
  static void mark_empty (Type &x) { x = Empty; }
  static void mark_deleted (Type &x) { x = Deleted; }
  static bool is_empty (Type x) { return x == Empty; }
  static bool is_deleted (Type x) { return x == Deleted; }
  static const bool empty_zero_p = Empty == 0;
};

// Pointer keys compared by address: null is empty, 1 deleted.  The low
// bits of an address carry little, so they are dropped.
template<typename Type>
struct pointer_hash
{
  typedef Type *value_type;
  typedef Type *compare_type;

  static hashval_t hash (const value_type &p)
  {
    return static_cast<hashval_t> (reinterpret_cast<uintptr_t> (p) >> 3);
  }
  static bool equal (const value_type &a, const compare_type &b) { return a == b; }
  static void mark_empty (Type *&e) { e = nullptr; }
  static void mark_deleted (Type *&e) { e = reinterpret_cast<Type *> (1); }
  static bool is_empty (Type *e) { return e == nullptr; }
  static bool is_deleted (Type *e) { return e == reinterpret_cast<Type *> (1); }
  static const bool empty_zero_p = true;
};

template<typename Type>
struct nofree_ptr_hash : pointer_hash<Type>, typed_noop_remove<Type *>
{
};

template<typename Type>
struct free_ptr_hash : pointer_hash<Type>, typed_free_remove<Type>
{
};

template<typename Type>
struct delete_ptr_hash : pointer_hash<Type>, typed_delete_remove<Type>
{
};

// NUL-terminated strings compared by content.
struct string_hash : pointer_hash<const char>
{
  static hashval_t hash (const char *s) { return htab_hash_string (s); }
  static bool equal (const char *a, const char *b) { return strcmp (a, b) == 0; }
};

// Strings the table does not own.
struct nofree_string_hash : string_hash, typed_noop_remove<const char *>
{
};

// Strings the table owns and frees.
struct free_string_hash : string_hash
{
  static void remove (const char *s) { free (const_cast<char *> (s)); }
};

// The traits a key type gets when none are named: pointers are keyed by
// address and not owned; anything else is itself a traits class.
template<typename Type>
struct default_hash_traits : Type
{
};

template<typename Type>
struct default_hash_traits<Type *> : nofree_ptr_hash<Type>
{
};

#endif
