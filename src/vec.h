// Growable vectors.  An embedded vector is a vec_prefix header followed by
// its elements in one block; a heap vector (vec) is one pointer to such a
// block, null while it has no storage; auto_vec keeps a first block of
// elements inline and moves to the heap when it outgrows it.
//
// Elements are moved and copied bytewise and never destroyed, as for plain
// records and pointers.

#ifndef ZAF_VEC_H
#define ZAF_VEC_H

#include "diagnostic-core.h"
#include "sort.h"
#include "utility/libvarda.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

// The header of an embedded vector.
struct vec_prefix
{
  // Capacity in elements.
  unsigned alloc : 31;
  // Set when the block is an auto_vec's inline storage, which is neither
  // released nor resized.
  unsigned auto_storage : 1;
  // Elements in use.
  unsigned num;

  // The largest capacity the ALLOC field holds.
  static const unsigned max_alloc = 0x7fffffffu;

  // The new capacity of a heap block of ALLOC slots that must hold DESIRED
  // elements.
  static unsigned calculate_allocation_1 (unsigned alloc, unsigned desired);

  // The capacity a vector with header PFX (null for none) needs to take
  // RESERVE more elements: exactly that many, or by the growth rule.
  static unsigned calculate_allocation (const vec_prefix *pfx,
                                        unsigned reserve, bool exact);
};

// Usage statistics of vectors (nothing in the driver records them).
void vec_register_overhead (const void *instance, size_t elements,
                            size_t element_size);
void vec_release_overhead (const void *instance, size_t size, size_t elements,
                           bool in_destructor);
void dump_vec_statistics ();

struct vec_usage;
template<typename T> class mem_alloc_description;
// The process-wide statistics of vectors, made on first use and destroyed
// at exit.  Nothing in the driver records into it.
mem_alloc_description<vec_usage> &vec_usage_descriptor ();

// Layout of a block: the header, then the elements at their alignment.
template<typename T, size_t N>
struct vec_block
{
  vec_prefix prefix;
  alignas (T) unsigned char data[N * sizeof (T)];
};

// An embedded vector: a header and its elements in one block.
template<typename T>
struct vec_embedded
{
  typedef T value_type;

  vec_prefix prefix;

  typedef vec_block<T, 1> layout;
  static constexpr size_t data_offset () { return offsetof (layout, data); }
  // Bytes of a block of ALLOC elements; an impossible size ends like an
  // exhausted heap.
  static size_t embedded_size (unsigned alloc)
  {
    size_t bytes;
    if (__builtin_mul_overflow (static_cast<size_t> (alloc), sizeof (T), &bytes)
        || __builtin_add_overflow (bytes, data_offset (), &bytes))
      xmalloc_failed (~static_cast<size_t> (0));
    return bytes;
  }

  void embedded_init (unsigned alloc, unsigned num = 0, bool automatic = false)
  {
    prefix.alloc = alloc;
    prefix.auto_storage = automatic;
    prefix.num = num;
  }

  T *address ()
  {
    return reinterpret_cast<T *> (reinterpret_cast<char *> (this) + data_offset ());
  }
  const T *address () const
  {
    return reinterpret_cast<const T *> (reinterpret_cast<const char *> (this)
                                        + data_offset ());
  }
  unsigned length () const { return prefix.num; }
  unsigned allocated () const { return prefix.alloc; }
  bool space (unsigned n) const { return prefix.alloc - prefix.num >= n; }

  T &operator[] (unsigned ix)
  {
    zaf_checking_assert (ix < prefix.num);
    return address ()[ix];
  }
  const T &operator[] (unsigned ix) const
  {
    zaf_checking_assert (ix < prefix.num);
    return address ()[ix];
  }

  T *quick_push (const T &obj)
  {
    zaf_checking_assert (space (1));
    T *slot = address () + prefix.num++;
    *slot = obj;
    return slot;
  }

  void quick_grow (unsigned len)
  {
    zaf_checking_assert (len >= prefix.num && len <= prefix.alloc);
    prefix.num = len;
  }

  void quick_grow_cleared (unsigned len)
  {
    unsigned old = prefix.num;
    quick_grow (len);
    memset (static_cast<void *> (address () + old), 0, (len - old) * sizeof (T));
  }

  void quick_insert (unsigned ix, const T &obj)
  {
    zaf_checking_assert (space (1) && ix <= prefix.num);
    T *slot = address () + ix;
    memmove (static_cast<void *> (slot + 1), slot, (prefix.num - ix) * sizeof (T));
    *slot = obj;
    prefix.num++;
  }
};

// Makes room in the heap block V for RESERVE more elements: the growth
// rule, or exactly that many when EXACT.  Moves an auto_vec's inline
// elements to a new heap block.  True when the block changed.
template<typename T>
bool
vec_reserve_block (vec_embedded<T> *&v, unsigned reserve, bool exact)
{
  if (v && v->space (reserve))
    return false;
  unsigned alloc = vec_prefix::calculate_allocation (v ? &v->prefix : nullptr,
                                                     reserve, exact);
  size_t bytes = vec_embedded<T>::embedded_size (alloc);
  unsigned num = v ? v->prefix.num : 0;
  if (v && v->prefix.auto_storage)
    {
      // The inline block stays where it is and is no longer used.
      auto *block = static_cast<vec_embedded<T> *> (xmalloc (bytes));
      memcpy (static_cast<void *> (block->address ()), v->address (),
              num * sizeof (T));
      v = block;
    }
  else
    v = static_cast<vec_embedded<T> *> (xrealloc (v, bytes));
  v->embedded_init (alloc, num);
  return true;
}

// Heap-block operations for code that keeps a pointer to an embedded
// vector, null until first used.
template<typename T>
inline unsigned
vec_safe_length (const vec_embedded<T> *v)
{
  return v ? v->length () : 0;
}

template<typename T>
inline bool
vec_safe_reserve (vec_embedded<T> *&v, unsigned n, bool exact = false)
{
  return vec_reserve_block (v, n, exact);
}

template<typename T>
inline void
vec_alloc (vec_embedded<T> *&v, unsigned n)
{
  v = nullptr;
  if (n)
    vec_reserve_block (v, n, true);
}

template<typename T>
inline T *
vec_safe_push (vec_embedded<T> *&v,
               const typename vec_embedded<T>::value_type &obj)
{
  T copy = obj;
  vec_reserve_block (v, 1, false);
  return v->quick_push (copy);
}

template<typename T>
inline void
vec_free (vec_embedded<T> *&v)
{
  if (v && !v->prefix.auto_storage)
    free (v);
  v = nullptr;
}

// A heap vector: one pointer to its block.  Copying copies the pointer,
// not the elements; release frees the block.
template<typename T>
class vec
{
public:
  constexpr vec () : m_vec (nullptr) {}

  unsigned length () const { return m_vec ? m_vec->length () : 0; }
  bool is_empty () const { return length () == 0; }
  bool exists () const { return m_vec != nullptr; }
  unsigned allocated () const { return m_vec ? m_vec->allocated () : 0; }
  bool space (unsigned n) const { return m_vec ? m_vec->space (n) : n == 0; }
  bool using_auto_storage () const { return m_vec && m_vec->prefix.auto_storage; }

  T *address () { return m_vec ? m_vec->address () : nullptr; }
  const T *address () const { return m_vec ? m_vec->address () : nullptr; }
  T *begin () { return address (); }
  T *end () { return address () + length (); }
  const T *begin () const { return address (); }
  const T *end () const { return address () + length (); }

  T &operator[] (unsigned ix)
  {
    zaf_checking_assert (m_vec);
    return (*m_vec)[ix];
  }
  const T &operator[] (unsigned ix) const
  {
    zaf_checking_assert (m_vec);
    return (*m_vec)[ix];
  }
  T &last () { return (*this)[length () - 1]; }

  // Copies element IX to *PTR and returns true while IX is in range.
  bool iterate (unsigned ix, T *ptr) const
  {
    if (ix < length ())
      {
        *ptr = (*m_vec)[ix];
        return true;
      }
    return false;
  }

  // Room for N more elements, by the growth rule or exactly.
  bool reserve (unsigned n, bool exact = false)
  {
    return vec_reserve_block (m_vec, n, exact);
  }
  bool reserve_exact (unsigned n) { return reserve (n, true); }

  // Starts a new vector with room for exactly N elements; the old block,
  // if any, is not released.
  void create (unsigned n)
  {
    m_vec = nullptr;
    if (n)
      reserve_exact (n);
  }

  // Frees a heap block; inline storage is only truncated.
  void release ()
  {
    if (!m_vec)
      return;
    if (m_vec->prefix.auto_storage)
      {
        m_vec->prefix.num = 0;
        return;
      }
    free (m_vec);
    m_vec = nullptr;
  }

  T *quick_push (const T &obj)
  {
    zaf_checking_assert (m_vec);
    return m_vec->quick_push (obj);
  }

  T *safe_push (const T &obj)
  {
    // OBJ may live in the vector itself, which growing moves.
    T copy = obj;
    reserve (1);
    return m_vec->quick_push (copy);
  }

  T pop ()
  {
    zaf_checking_assert (length ());
    return m_vec->address ()[--m_vec->prefix.num];
  }

  void truncate (unsigned size)
  {
    zaf_checking_assert (size <= length ());
    if (m_vec)
      m_vec->prefix.num = size;
  }

  // Grows the length to LEN; the new elements are uninitialised.
  void safe_grow (unsigned len, bool exact = false)
  {
    unsigned old = length ();
    zaf_checking_assert (len >= old);
    reserve (len - old, exact);
    if (m_vec)
      m_vec->quick_grow (len);
  }

  void safe_grow_cleared (unsigned len, bool exact = false)
  {
    unsigned old = length ();
    safe_grow (len, exact);
    if (len > old)
      memset (static_cast<void *> (address () + old), 0,
              (len - old) * sizeof (T));
  }

  void quick_insert (unsigned ix, const T &obj)
  {
    zaf_checking_assert (m_vec);
    m_vec->quick_insert (ix, obj);
  }

  void safe_insert (unsigned ix, const T &obj)
  {
    T copy = obj;
    reserve (1);
    m_vec->quick_insert (ix, copy);
  }

  // Removes element IX, keeping the order of the rest.
  void ordered_remove (unsigned ix)
  {
    block_remove (ix, 1);
  }

  // Removes element IX by moving the last element into its place.
  void unordered_remove (unsigned ix)
  {
    zaf_checking_assert (ix < length ());
    T *a = address ();
    a[ix] = a[--m_vec->prefix.num];
  }

  void block_remove (unsigned ix, unsigned len)
  {
    zaf_checking_assert (ix <= length () && len <= length () - ix);
    if (!len)
      return;
    T *slot = address () + ix;
    memmove (static_cast<void *> (slot), slot + len,
             (length () - ix - len) * sizeof (T));
    m_vec->prefix.num -= len;
  }

  bool contains (const T &obj) const
  {
    for (const T &e : *this)
      if (e == obj)
        return true;
    return false;
  }

  void qsort (sort_cmp_fn *cmp)
  {
    if (length () > 1)
      zaf_qsort (address (), length (), sizeof (T), cmp);
  }

  void stablesort (sort_cmp_fn *cmp)
  {
    if (length () > 1)
      stable_qsort (address (), length (), sizeof (T), cmp);
  }

  void sort (sort_r_cmp_fn *cmp, void *data)
  {
    if (length () > 1)
      zaf_sort_r (address (), length (), sizeof (T), cmp, data);
  }

  // The first index whose element is not less than OBJ, in a sorted vector.
  unsigned lower_bound (const T &obj, bool (*lessthan) (const T &, const T &)) const
  {
    unsigned low = 0;
    unsigned high = length ();
    while (low < high)
      {
        unsigned mid = low + (high - low) / 2;
        if (lessthan ((*this)[mid], obj))
          low = mid + 1;
        else
          high = mid;
      }
    return low;
  }

  // A new heap vector holding the same elements, with exactly that room.
  vec copy () const
  {
    vec result;
    if (unsigned len = length ())
      {
        result.reserve_exact (len);
        memcpy (static_cast<void *> (result.address ()), address (),
                len * sizeof (T));
        result.m_vec->prefix.num = len;
      }
    return result;
  }

  // Appends the elements of SRC.
  void safe_splice (const vec &src)
  {
    if (unsigned len = src.length ())
      {
        reserve (len);
        memcpy (static_cast<void *> (address () + length ()), src.address (),
                len * sizeof (T));
        m_vec->prefix.num += len;
      }
  }

  vec_embedded<T> *m_vec;
};

// A vector whose first N elements live inside the object.  Destruction
// frees only a heap block.
template<typename T, size_t N = 0>
class auto_vec : public vec<T>
{
  static_assert (N <= vec_prefix::max_alloc, "inline block too large");

public:
  auto_vec ()
  {
    m_auto.prefix.alloc = N;
    m_auto.prefix.auto_storage = 1;
    m_auto.prefix.num = 0;
    this->m_vec = reinterpret_cast<vec_embedded<T> *> (&m_auto);
  }

  // Room for S elements: inline when they fit, else a heap block of
  // exactly S.
  explicit auto_vec (size_t s) : auto_vec ()
  {
    if (s > N)
      {
        zaf_assert (s <= vec_prefix::max_alloc);
        this->create (static_cast<unsigned> (s));
      }
  }

  ~auto_vec () { this->release (); }

  auto_vec (const auto_vec &) = delete;
  auto_vec &operator= (const auto_vec &) = delete;

private:
  vec_block<T, N> m_auto;
};

// Without inline elements an auto_vec is a heap vector that owns its block.
template<typename T>
class auto_vec<T, 0> : public vec<T>
{
public:
  auto_vec () {}
  explicit auto_vec (size_t s)
  {
    zaf_assert (s <= vec_prefix::max_alloc);
    this->create (static_cast<unsigned> (s));
  }
  ~auto_vec () { this->release (); }

  auto_vec (auto_vec &&other)
  {
    this->m_vec = other.m_vec;
    other.m_vec = nullptr;
  }
  auto_vec &operator= (auto_vec &&other)
  {
    if (this != &other)
      {
        this->release ();
        this->m_vec = other.m_vec;
        other.m_vec = nullptr;
      }
    return *this;
  }
  auto_vec (const auto_vec &) = delete;
  auto_vec &operator= (const auto_vec &) = delete;
};

// A vector of heap strings that frees each string when destroyed.
class auto_string_vec : public auto_vec<char *>
{
public:
  ~auto_string_vec ()
  {
    for (char *s : *this)
      free (s);
  }
};

#endif
