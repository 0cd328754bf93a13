// The reader's identifier tables: the special names, lookups, the macro
// test, walks, and tables a client gives the reader, which stay its own.

#include "dorize/identifiers.h"

#include "reader-fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Looks names up in the reader's two hash tables and checks the nodes, flags and counts held
// there. The first helper adds a name that is new, while the second only asks and leaves the table
// as it was. A new reader already holds 33 names, and the walk and client-table tests count from
// that number, so a change to the start-up names changes their expectations too. The last test
// supplies its own tables and node storage, which have to outlive the reader.
cpp_hashnode *
lookup (cpp_reader *r, const char *s)
{
  return cpp_lookup (r, reinterpret_cast<const unsigned char *> (s),
                     static_cast<unsigned int> (strlen (s)));
}

int
defined (cpp_reader *r, const char *s)
{
  return cpp_is_defined_macro (r, reinterpret_cast<const unsigned char *> (s),
                               static_cast<int> (strlen (s)));
}

TEST (IdentifiersTest, SpecialNames)
{
  reader_fixture f;
  cpp_reader *r = f.reader;
  const struct
  {
    const char *name;
    cpp_hashnode *node;
    unsigned int flags;
  } special[] = {
    { "defined", r->defined_node, 0 },
    { "true", r->true_node, 0 },
    { "false", r->false_node, 0 },
    { "__VA_ARGS__", r->va_args_node, HN_DIAGNOSTIC },
    { "__VA_OPT__", r->va_opt_node, HN_DIAGNOSTIC },
  };
  // These names are in the table already, so looking them up adds nothing and the entry count
  // checked after the loop is still that of a new reader.
  for (const auto &s : special)
    {
      SCOPED_TRACE (s.name);
      EXPECT_EQ (lookup (r, s.name), s.node);
      EXPECT_STREQ (reinterpret_cast<const char *> (s.node->identifier.name),
                    s.name);
      EXPECT_EQ (s.node->node_flags, s.flags);
      EXPECT_EQ (s.node->node_kind, HN_VOID);
    }
  // The special names, the 21 directive names and the 7 names of the
  // library's pragmas that are no directive names.
  EXPECT_EQ (r->identifier_table->entry_count, 33U);
  EXPECT_EQ (r->identifier_table->slot_count, 8192U);
  EXPECT_EQ (r->aux_identifier_table->slot_count, 64U);
  EXPECT_EQ (r->aux_identifier_table->entry_count, 0U);
}

TEST (IdentifiersTest, Lookups)
{
  reader_fixture f;
  cpp_reader *r = f.reader;
  cpp_hashnode *x = lookup (r, "xyz");
  EXPECT_EQ (lookup (r, "xyz"), x);
  // A longer name with the same first three bytes is another identifier, so the length takes part
  // in the match.
  EXPECT_NE (lookup (r, "xyzw"), x);
  // The bytes need no terminator.
  EXPECT_EQ (cpp_lookup (r, reinterpret_cast<const unsigned char *> ("xyzq"), 3),
             x);
  // A new node is zero but for its identifier.
  EXPECT_EQ (x->node_flags, 0U);
  EXPECT_EQ (x->directive_code, 0U);
  EXPECT_EQ (x->payload.macro, nullptr);
  EXPECT_EQ (x->identifier.name_len, 3U);

  // The auxiliary table's nodes carry the poisoning location.
  cpp_hashnode_aux *aux = reinterpret_cast<cpp_hashnode_aux *> (
    ht_lookup (r->aux_identifier_table,
               reinterpret_cast<const unsigned char *> ("xyz"), 3, HT_ALLOC));
  EXPECT_EQ (aux->poisoned_at, 0U);
  EXPECT_NE (reinterpret_cast<void *> (aux), reinterpret_cast<void *> (x));
}

TEST (IdentifiersTest, DefinedMacros)
{
  reader_fixture f;
  cpp_reader *r = f.reader;
  // Taken before the query, so that an insertion by the query itself would show.
  unsigned int entries = r->identifier_table->entry_count;
  EXPECT_EQ (defined (r, "absent"), 0);
  EXPECT_EQ (r->identifier_table->entry_count, entries);

  // The kinds are set by hand with no definition behind them, which is enough because the two
  // tests of a macro are compared here on kind and flags alone.
  lookup (r, "plain");
  lookup (r, "user")->node_kind = HN_USER_MACRO;
  lookup (r, "builtin")->node_kind = HN_BUILTIN_MACRO;
  lookup (r, "param")->node_kind = HN_MACRO_ARG;
  cpp_hashnode *cond = lookup (r, "cond");
  cond->node_kind = HN_USER_MACRO;
  // This flag is what separates the two tests: the name is still a macro for the first, but does
  // not count as defined for the second.
  cond->node_flags |= HN_CONDITIONAL;
  const struct
  {
    const char *name;
    int macro;
    bool counts_as_defined;
  } cases[] = {
    { "plain", 0, false },   { "user", 1, true },   { "builtin", 1, true },
    { "param", 0, false },   { "cond", 1, false },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      EXPECT_EQ (defined (r, c.name), c.macro);
      EXPECT_EQ (cpp_defined_macro_p (lookup (r, c.name)), c.counts_as_defined);
    }
}

// A nonzero return keeps the walk going. The first two calls return 1 and the third returns 0, so
// exactly three names are recorded.
int
count_until (cpp_reader *, cpp_hashnode *node, void *data)
{
  auto *seen = static_cast<std::vector<std::string> *> (data);
  seen->push_back (reinterpret_cast<const char *> (node->identifier.name));
  return seen->size () < 3;
}

TEST (IdentifiersTest, WalkStops)
{
  reader_fixture f;
  std::vector<std::string> seen;
  cpp_forall_identifiers (f.reader, count_until, &seen);
  EXPECT_EQ (seen.size (), 3U);

  struct all_counter
  {
    static int
    count (cpp_reader *, cpp_hashnode *, void *data)
    {
      ++*static_cast<int *> (data);
      return 1;
    }
  };
  int all = 0;
  cpp_forall_identifiers (f.reader, all_counter::count, &all);
  EXPECT_EQ (all, 33);
}

// A client's node storage, which outlives the reader.
std::vector<std::unique_ptr<cpp_hashnode>> client_nodes;
// The tables keep pointers to the identifier inside each node. Holding the nodes by unique_ptr
// leaves their addresses unchanged when the vector grows.
std::vector<std::unique_ptr<cpp_hashnode_aux>> client_aux_nodes;

hashnode
client_node (ht *)
{
  client_nodes.push_back (std::make_unique<cpp_hashnode> ());
  return &client_nodes.back ()->identifier;
}

hashnode
client_aux_node (ht *)
{
  client_aux_nodes.push_back (std::make_unique<cpp_hashnode_aux> ());
  return &client_aux_nodes.back ()->identifier;
}

TEST (IdentifiersTest, ClientTablesStayTheClients)
{
  table t;
  ht *names = ht_create (7);
  // The node maker has to be set before the reader is made, since making the reader already enters
  // its 33 names through it.
  names->make_node = client_node;
  ht *aux = ht_create (4);
  aux->make_node = client_aux_node;

  cpp_reader *r = cpp_make_reader (LANG_C11, names, &t.set, aux);
  EXPECT_FALSE (r->owns_identifier_table);
  EXPECT_FALSE (r->owns_aux_identifier_table);
  EXPECT_EQ (r->identifier_table, names);
  EXPECT_EQ (names->reader, r);
  EXPECT_EQ (aux->reader, r);
  cpp_hashnode *n = lookup (r, "kept");
  ASSERT_EQ (client_nodes.size (), 34U);
  EXPECT_EQ (&client_nodes.back ()->identifier, &n->identifier);
  cpp_release_reader (r);

  // The table and its nodes are as the reader left them.
  EXPECT_EQ (names->entry_count, 34U);
  EXPECT_EQ (ht_lookup (names, reinterpret_cast<const unsigned char *> ("kept"),
                        4, HT_NO_INSERT),
             &n->identifier);
  EXPECT_STREQ (reinterpret_cast<const char *> (n->identifier.name), "kept");
  // The tables are destroyed before the nodes are freed, as their slots still point into the
  // client's storage.
  ht_destroy (names);
  ht_destroy (aux);
  client_nodes.clear ();
  client_aux_nodes.clear ();
}

} // namespace
