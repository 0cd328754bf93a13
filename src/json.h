// JSON values: the trees the machine-readable diagnostic formats build in
// memory and print in one go, compact or formatted (RFC 8259).  Every value
// belongs to exactly one container, which deletes it; an object prints its
// members in the order their keys were first set.

#ifndef ZAF_JSON_H
#define ZAF_JSON_H

#include "hash-map.h"
#include "hash-traits.h"
#include "vec.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

class pretty_printer;

namespace json
{

class writer;

enum kind
{
  JSON_OBJECT = 0,
  JSON_ARRAY = 1,
  JSON_INTEGER = 2,
  JSON_FLOAT = 3,
  JSON_STRING = 4,
  JSON_TRUE = 5,
  JSON_FALSE = 6,
  JSON_NULL = 7
};

class value
{
public:
  value () = default;
  value (const value &) = delete;
  value &operator= (const value &) = delete;
  virtual ~value () {}

  virtual enum kind get_kind () const = 0;
  virtual void print (pretty_printer *pp, bool formatted) const = 0;

  // Prints the value to OUTF; no newline is added.
  void dump (FILE *outf, bool formatted) const;
};

class object : public value
{
public:
  object () = default;
  ~object () override;

  enum kind get_kind () const override { return JSON_OBJECT; }
  void print (pretty_printer *pp, bool formatted) const override;

  // Takes V; a key set again keeps its place and loses its old value.
  void set (const char *key, value *v);
  // The value under KEY, or null.
  value *get (const char *key) const;

  void set_string (const char *key, const char *utf8_value);
  void set_integer (const char *key, int64_t v);
  void set_double (const char *key, double v);
  void set_bool (const char *key, bool v);

private:
  friend class writer;

  struct member
  {
    // An owned copy.
    const char *key;
    size_t key_len;
    value *v;
  };
  // From a key to its member's index, so that printing walks the members
  // without a lookup per key.
  typedef hash_map<const char *, unsigned,
                   simple_hashmap_traits<nofree_string_hash, unsigned>>
    map_t;
  // Lookup only; the table is not changed by it.
  mutable map_t m_map;
  // In the order their keys were first set.
  auto_vec<member> m_members;
};

class array : public value
{
public:
  array () = default;
  ~array () override;

  enum kind get_kind () const override { return JSON_ARRAY; }
  void print (pretty_printer *pp, bool formatted) const override;

  // Takes V.
  void append (value *v);

  unsigned length () const { return m_elements.length (); }
  value *get (unsigned i) const { return m_elements[i]; }

private:
  auto_vec<value *> m_elements;
};

class integer_number : public value
{
public:
  explicit integer_number (int64_t v) : m_value (v) {}

  enum kind get_kind () const override { return JSON_INTEGER; }
  void print (pretty_printer *pp, bool formatted) const override;

  int64_t get () const { return m_value; }

private:
  int64_t m_value;
};

class float_number : public value
{
public:
  explicit float_number (double v) : m_value (v) {}

  enum kind get_kind () const override { return JSON_FLOAT; }
  void print (pretty_printer *pp, bool formatted) const override;

  double get () const { return m_value; }

private:
  double m_value;
};

// Bytes meant as UTF-8; they may hold NUL bytes.  A byte that is not part
// of a valid UTF-8 sequence prints as U+FFFD, so the output is always
// valid UTF-8.
class string : public value
{
public:
  explicit string (const char *utf8);
  string (const char *utf8, size_t len);
  ~string () override;

  enum kind get_kind () const override { return JSON_STRING; }
  void print (pretty_printer *pp, bool formatted) const override;

  const char *get_string () const { return m_utf8; }
  size_t get_length () const { return m_len; }

private:
  char *m_utf8;
  size_t m_len;
};

// true, false or null.
class literal : public value
{
public:
  explicit literal (enum kind kind) : m_kind (kind) {}
  explicit literal (bool v) : m_kind (v ? JSON_TRUE : JSON_FALSE) {}

  enum kind get_kind () const override { return m_kind; }
  void print (pretty_printer *pp, bool formatted) const override;

private:
  enum kind m_kind;
};

// Prints LEN bytes of UTF8 as a JSON string, quotes included.
void print_string (pretty_printer *pp, const char *utf8, size_t len);

} // namespace json

#endif
