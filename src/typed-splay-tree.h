// A splay tree from keys to values: each lookup brings the key (or its
// nearest neighbour) to the root, so runs of nearby lookups are cheap.
// The tree owns its nodes and, through the optional deleters, its keys and
// values.

#ifndef ZAF_TYPED_SPLAY_TREE_H
#define ZAF_TYPED_SPLAY_TREE_H

#include "utility/libvarda.h"
#include "vec.h"

#include <cstdlib>

template <typename KEY_TYPE, typename VALUE_TYPE>
class typed_splay_tree
{
public:
  typedef KEY_TYPE key_type;
  typedef VALUE_TYPE value_type;
  // Negative, zero or positive as the first key is below, equal to or
  // above the second.
  typedef int (*compare_fn) (key_type, key_type);
  typedef void (*delete_key_fn) (key_type);
  typedef void (*delete_value_fn) (value_type);
  // A nonzero result stops the walk and is its result.
  typedef int (*foreach_fn) (key_type, value_type, void *);

  typed_splay_tree (compare_fn compare, delete_key_fn delete_key,
                    delete_value_fn delete_value)
    : m_root (nullptr), m_compare (compare), m_delete_key (delete_key),
      m_delete_value (delete_value)
  {
  }
  ~typed_splay_tree ();
  typed_splay_tree (const typed_splay_tree &) = delete;
  typed_splay_tree &operator= (const typed_splay_tree &) = delete;

  // The value under KEY, or a value-initialised one.
  value_type lookup (key_type key);
  // The value of the least key, or a value-initialised one.
  value_type min () const;
  // The value of the least key above KEY, or a value-initialised one.
  value_type successor (key_type key);
  // Stores VALUE under KEY, replacing (and deleting) a value there.
  void insert (key_type key, value_type value);
  // Calls FN for each entry in ascending key order.
  int foreach (foreach_fn fn, void *user_data) const;

private:
  struct node
  {
    key_type key;
    value_type value;
    node *left;
    node *right;
  };

  void splay (key_type key);
  static node *rotate_left (node *n);
  static node *rotate_right (node *n);

  node *m_root;
  compare_fn m_compare;
  delete_key_fn m_delete_key;
  delete_value_fn m_delete_value;
};

template <typename K, typename V>
typed_splay_tree<K, V>::~typed_splay_tree ()
{
  // Rotating left children up turns the tree into a list of right
  // children, which is freed without recursion.
  node *n = m_root;
  while (n)
    {
      if (n->left)
        {
          n = rotate_right (n);
          continue;
        }
      node *next = n->right;
      if (m_delete_key)
        m_delete_key (n->key);
      if (m_delete_value)
        m_delete_value (n->value);
      free (n);
      n = next;
    }
}

template <typename K, typename V>
typename typed_splay_tree<K, V>::node *
typed_splay_tree<K, V>::rotate_left (node *n)
{
  node *r = n->right;
  n->right = r->left;
  r->left = n;
  return r;
}

template <typename K, typename V>
typename typed_splay_tree<K, V>::node *
typed_splay_tree<K, V>::rotate_right (node *n)
{
  node *l = n->left;
  n->left = l->right;
  l->right = n;
  return l;
}

// Brings KEY, or the last node on its search path, to the root by pairs of
// rotations (zig-zig and zig-zag), then one single rotation when needed.
template <typename K, typename V>
void
typed_splay_tree<K, V>::splay (key_type key)
{
  if (!m_root)
    return;
  // The search path, from the root down.
  auto_vec<node **, 32> path;
  node **link = &m_root;
  for (;;)
    {
      path.safe_push (link);
      int cmp = m_compare (key, (*link)->key);
      node **child = cmp < 0 ? &(*link)->left : &(*link)->right;
      if (cmp == 0 || !*child)
        break;
      link = child;
    }
  // PATH[I] is the link that holds the I-th node of the path; the node to
  // raise sits at the end.
  unsigned depth = path.length () - 1;
  while (depth >= 2)
    {
      node **grand_link = path[depth - 2];
      node *grand = *grand_link;
      node *parent = *path[depth - 1];
      node *x = *path[depth];
      if (parent == grand->left && x == parent->left)
        {
          grand = rotate_right (grand);
          *grand_link = rotate_right (grand);
        }
      else if (parent == grand->right && x == parent->right)
        {
          grand = rotate_left (grand);
          *grand_link = rotate_left (grand);
        }
      else if (parent == grand->left)
        {
          grand->left = rotate_left (parent);
          *grand_link = rotate_right (grand);
        }
      else
        {
          grand->right = rotate_right (parent);
          *grand_link = rotate_left (grand);
        }
      depth -= 2;
    }
  if (depth == 1)
    m_root = m_root->left && *path[1] == m_root->left ? rotate_right (m_root)
                                                      : rotate_left (m_root);
}

template <typename K, typename V>
V
typed_splay_tree<K, V>::lookup (key_type key)
{
  splay (key);
  if (m_root && m_compare (key, m_root->key) == 0)
    return m_root->value;
  return value_type ();
}

template <typename K, typename V>
V
typed_splay_tree<K, V>::min () const
{
  node *n = m_root;
  if (!n)
    return value_type ();
  while (n->left)
    n = n->left;
  return n->value;
}

template <typename K, typename V>
V
typed_splay_tree<K, V>::successor (key_type key)
{
  splay (key);
  if (!m_root)
    return value_type ();
  if (m_compare (m_root->key, key) > 0)
    return m_root->value;
  node *n = m_root->right;
  if (!n)
    return value_type ();
  while (n->left)
    n = n->left;
  return n->value;
}

template <typename K, typename V>
void
typed_splay_tree<K, V>::insert (key_type key, value_type value)
{
  splay (key);
  int cmp = m_root ? m_compare (key, m_root->key) : 0;
  if (m_root && cmp == 0)
    {
      if (m_delete_value)
        m_delete_value (m_root->value);
      m_root->value = value;
      return;
    }
  node *n = static_cast<node *> (xmalloc (sizeof (node)));
  n->key = key;
  n->value = value;
  if (!m_root)
    n->left = n->right = nullptr;
  else if (cmp < 0)
    {
      n->left = m_root->left;
      n->right = m_root;
      m_root->left = nullptr;
    }
  else
    {
      n->right = m_root->right;
      n->left = m_root;
      m_root->right = nullptr;
    }
  m_root = n;
}

template <typename K, typename V>
int
typed_splay_tree<K, V>::foreach (foreach_fn fn, void *user_data) const
{
  // The tree can be as deep as it is large, so the walk keeps its own
  // stack.
  auto_vec<node *, 32> stack;
  node *n = m_root;
  while (n || !stack.is_empty ())
    {
      while (n)
        {
          stack.safe_push (n);
          n = n->left;
        }
      n = stack.pop ();
      if (int result = fn (n->key, n->value, user_data))
        return result;
      n = n->right;
    }
  return 0;
}

#endif
