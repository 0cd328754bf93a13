// The reader's identifier tables: the identifier table, the auxiliary table
// of poisoned names, their node makers, and the lookups over them.

#include "dorize/identifiers.h"

#include "dorize/internal.h"

// Sets up and tears down a reader's two identifier tables and offers lookups and a walk over the
// main one. A caller may pass in either table; one that is created here is marked as owned, gets a
// node maker that takes zeroed memory from the reader's pool, and is destroyed with the reader's
// tables. The node makers reach the pool through the table's reader pointer, so that pointer has
// to be set before the first inserting lookup.
static void *
zeroed_node (ht *table, size_t size)
{
  void *node = xobstack_alloc (&table->reader->node_pool, size);
  memset (node, 0, size);
  return node;
}

hashnode
alloc_identifier_node (ht *table)
{
  return static_cast<hashnode> (zeroed_node (table, sizeof (cpp_hashnode)));
}

hashnode
alloc_aux_node (ht *table)
{
  return static_cast<hashnode> (zeroed_node (table,
                                             sizeof (cpp_hashnode_aux)));
}

static cpp_hashnode *
lookup_name (cpp_reader *reader, const char *name)
{
  return cpp_lookup (reader, reinterpret_cast<const unsigned char *> (name),
                     static_cast<unsigned int> (strlen (name)));
}

void
_cpp_init_hashtable (cpp_reader *reader, ht *table, ht *aux_table)
{
  if (!table)
    {
      reader->owns_identifier_table = true;
      table = ht_create (13);
      table->make_node = alloc_identifier_node;
    }
  if (!aux_table)
    {
      reader->owns_aux_identifier_table = true;
      aux_table = ht_create (6);
      aux_table->make_node = alloc_aux_node;
    }
  // One pool serves both tables, so a single owned table is enough to need it.
  if (reader->owns_identifier_table || reader->owns_aux_identifier_table)
    xobstack_begin (&reader->node_pool);

  // Set before the lookups below, which may call a node maker that follows this pointer.
  table->reader = reader;
  aux_table->reader = reader;
  reader->identifier_table = table;
  reader->aux_identifier_table = aux_table;

  // The library's own pragmas join the directive names here, before the
  // special names.
  _cpp_init_directives (reader);
  _cpp_init_internal_pragmas (reader);

  reader->defined_node = lookup_name (reader, "defined");
  reader->true_node = lookup_name (reader, "true");
  reader->false_node = lookup_name (reader, "false");
  reader->va_args_node = lookup_name (reader, "__VA_ARGS__");
  reader->va_args_node->node_flags |= HN_DIAGNOSTIC;
  reader->va_opt_node = lookup_name (reader, "__VA_OPT__");
  reader->va_opt_node->node_flags |= HN_DIAGNOSTIC;
}

void
_cpp_destroy_hashtable (cpp_reader *reader)
{
  if (reader->owns_identifier_table)
    ht_destroy (reader->identifier_table);
  if (reader->owns_aux_identifier_table)
    ht_destroy (reader->aux_identifier_table);
  // The same test as at creation, so the pool is released just when it was begun, and only after
  // the tables whose nodes lie in it.
  if (reader->owns_identifier_table || reader->owns_aux_identifier_table)
    xobstack_release (&reader->node_pool);
  reader->identifier_table = nullptr;
  reader->aux_identifier_table = nullptr;
}

cpp_hashnode *
cpp_lookup (cpp_reader *reader, const unsigned char *str, unsigned int len)
{
  return reinterpret_cast<cpp_hashnode *> (
    ht_lookup (reader->identifier_table, str, len, HT_ALLOC));
}

int
cpp_is_defined_macro (cpp_reader *reader, const unsigned char *str, int len)
{
  // An unknown spelling gives null here and so the answer 0.
  const cpp_hashnode *node = reinterpret_cast<const cpp_hashnode *> (
    ht_lookup (reader->identifier_table, str, static_cast<unsigned int> (len),
               HT_NO_INSERT));
  // Looks at the kind alone: a macro the client made conditional counts here, unlike in
  // cpp_defined_macro_p.
  return node && cpp_macro_p (node);
}

namespace {

struct forall_closure
{
  cpp_cb cb;
  void *data;
};

} // namespace

static int
call_with_node (cpp_reader *reader, hashnode node, const void *closure)
{
  const forall_closure *c = static_cast<const forall_closure *> (closure);
  return c->cb (reader, reinterpret_cast<cpp_hashnode *> (node), c->data);
}

void
cpp_forall_identifiers (cpp_reader *reader, cpp_cb cb, void *data)
{
  forall_closure closure = { cb, data };
  ht_forall (reader->identifier_table, call_with_node, &closure);
}
