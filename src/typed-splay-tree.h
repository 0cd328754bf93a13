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
  // Children by side: LEFT holds the lower keys.
  enum side
  {
    LEFT = 0,
    RIGHT = 1
  };

  struct node
  {
    key_type key;
    value_type value;
    node *child[2];
  };

  void splay (key_type key);
  // Raises N's child on side S over N; returns the child.
  static node *rotate_up (node *n, int s);
  static node *leftmost (node *n);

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
      if (n->child[LEFT])
        {
          n = rotate_up (n, LEFT);
          continue;
        }
      node *next = n->child[RIGHT];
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
typed_splay_tree<K, V>::rotate_up (node *n, int s)
{
  node *c = n->child[s];
  n->child[s] = c->child[!s];
  c->child[!s] = n;
  return c;
}

template <typename K, typename V>
typename typed_splay_tree<K, V>::node *
typed_splay_tree<K, V>::leftmost (node *n)
{
  while (n->child[LEFT])
    n = n->child[LEFT];
  return n;
}

// Brings KEY, or the last node on its search path, to the root by pairs of
// rotations (zig-zig and zig-zag), then one single rotation when needed.
template <typename K, typename V>
void
typed_splay_tree<K, V>::splay (key_type key)
{
  if (!m_root)
    return;
  // The links that hold the nodes of the search path, from the root down,
  // and the side taken below each.
  auto_vec<node **, 32> path;
  auto_vec<int, 32> sides;
  node **link = &m_root;
  for (;;)
    {
      path.safe_push (link);
      int cmp = m_compare (key, (*link)->key);
      int s = cmp < 0 ? LEFT : RIGHT;
      if (cmp == 0 || !(*link)->child[s])
        break;
      sides.safe_push (s);
      link = &(*link)->child[s];
    }
  // The node to raise is at depth DEPTH, below the links PATH[0..DEPTH].
  unsigned depth = path.length () - 1;
  while (depth >= 2)
    {
      node **grand_link = path[depth - 2];
      int up = sides[depth - 2];
      int down = sides[depth - 1];
      node *grand = *grand_link;
      if (up == down)
        // Zig-zig: the parent goes up first, then the node.
        *grand_link = rotate_up (rotate_up (grand, up), up);
      else
        {
          // Zig-zag: the node goes up twice.
          grand->child[up] = rotate_up (grand->child[up], down);
          *grand_link = rotate_up (grand, up);
        }
      depth -= 2;
    }
  if (depth == 1)
    m_root = rotate_up (m_root, sides[0]);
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
  return m_root ? leftmost (m_root)->value : value_type ();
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
  node *right = m_root->child[RIGHT];
  return right ? leftmost (right)->value : value_type ();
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
  n->child[LEFT] = n->child[RIGHT] = nullptr;
  if (m_root)
    {
      // The old root goes below on its side, keeping its subtree on the
      // other side of the new key.
      int s = cmp < 0 ? LEFT : RIGHT;
      n->child[s] = m_root->child[s];
      n->child[!s] = m_root;
      m_root->child[s] = nullptr;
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
          n = n->child[LEFT];
        }
      n = stack.pop ();
      if (int result = fn (n->key, n->value, user_data))
        return result;
      n = n->child[RIGHT];
    }
  return 0;
}

#endif
