// The identifier hash table.

#include "dorize/symtab.h"

#include "dorize/internal.h"
#include "diagnostic-core.h"
#include "utility/libvarda.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Interns spellings: while a node stays in the table, looking up the same bytes returns the same
// node pointer. ht_lookup hashes the bytes and passes on to ht_lookup_with_hash, which probes and,
// on a miss with insertion wanted, gets a node from make_node, stores the spelling and may call
// double_table. A slot holds null, the deleted marker or a node; null ends a probe and the marker
// does not. A new table has null callbacks, so make_node must be set before the first insertion.
ht *
ht_create (unsigned int order)
{
  unsigned int slot_count = 1U << order;
  ht *table = static_cast<ht *> (xcalloc (1, sizeof (ht)));
  xobstack_begin (&table->spellings, 0, 1);
  table->slots = static_cast<hashnode *> (xcalloc (slot_count,
                                                   sizeof (hashnode)));
  table->slot_count = slot_count;
  table->owns_slots = true;
  return table;
}

// Nodes are not freed here, but names kept in the pool die with it, so such a node's name must not
// be read afterwards.
void
ht_destroy (ht *table)
{
  xobstack_release (&table->spellings);
  if (table->owns_slots)
    free (table->slots);
  free (table);
}

hashnode
ht_lookup (ht *table, const unsigned char *str, unsigned int len,
           ht_lookup_option option)
{
  // For "ab" the steps give -16, then -16 * 67 + 98 - 113 = -1087, and the length makes it -1085,
  // all modulo 2^32.
  unsigned int h = 0;
  for (unsigned int i = 0; i < len; i++)
    h = ht_hash_step (h, str[i]);
  return ht_lookup_with_hash (table, str, len, ht_hash_finish (h, len),
                              option);
}

static bool
same_spelling (hashnode node, const unsigned char *str, unsigned int len,
               unsigned int hash)
{
  // The length test also keeps memcmp inside the stored name.
  return node->name_hash == hash && node->name_len == len
         && memcmp (node->name, str, len) == 0;
}

// The probe step of HASH under MASK: odd, so every slot is visited.
static unsigned int
probe_step (unsigned int hash, unsigned int mask)
{
  // With mask 7, hash 10 starts at slot 2 with step 3 and visits 2, 5, 0, 3, 6, 1, 4, 7.
  return ((hash * 17) & mask) | 1;
}

// Only the slot array is rebuilt; nodes stay where they are, so pointers held by callers remain
// valid. Markers are dropped, since no probe path of the old array survives.
static void
double_table (ht *table)
{
  unsigned int new_count = table->slot_count * 2;
  unsigned int mask = new_count - 1;
  hashnode *slots = static_cast<hashnode *> (xcalloc (new_count,
                                                      sizeof (hashnode)));
  for (unsigned int i = 0; i < table->slot_count; i++)
    {
      hashnode node = table->slots[i];
      if (!node || node == ht_deleted_slot ())
        continue;
      // The stored hash places the node without reading its spelling, and no comparison is needed
      // because the nodes are already distinct.
      unsigned int index = node->name_hash & mask;
      if (slots[index])
        {
          unsigned int step = probe_step (node->name_hash, mask);
          do
            index = (index + step) & mask;
          while (slots[index]);
        }
      slots[index] = node;
    }
  if (table->owns_slots)
    free (table->slots);
  table->owns_slots = true;
  table->slots = slots;
  table->slot_count = new_count;
}

// HASH must be what ht_hash_step over the bytes and then ht_hash_finish give, or the same spelling
// would end up with a second node. STR needs no NUL.
hashnode
ht_lookup_with_hash (ht *table, const unsigned char *str, unsigned int len,
                     unsigned int hash, ht_lookup_option option)
{
  unsigned int mask = table->slot_count - 1;
  unsigned int index = hash & mask;
  // The slot a new node reuses: the last deleted one on the probe path,
  // remembered only when the first slot probed was deleted.
  bool have_deleted = false;
  unsigned int deleted_index = 0;

  table->search_count++;
  hashnode node = table->slots[index];
  if (node)
    {
      if (node == ht_deleted_slot ())
        {
          have_deleted = true;
          deleted_index = index;
        }
      else if (same_spelling (node, str, len, hash))
        return node;

      unsigned int step = probe_step (hash, mask);
      for (;;)
        {
          table->collision_count++;
          index = (index + step) & mask;
          node = table->slots[index];
          if (!node)
            break;
          // A marker must not end the probe: the wanted node may have been placed further along
          // while this slot was still occupied.
          if (node == ht_deleted_slot ())
            {
              if (have_deleted)
                deleted_index = index;
            }
          else if (same_spelling (node, str, len, hash))
            return node;
        }
    }

  if (option == HT_NO_INSERT)
    return nullptr;
  // Reuse is decided only after a null slot has proved the spelling absent. If slot 2 is a marker,
  // 5 holds another node and 0 is null, the new node goes into 2.
  if (have_deleted)
    index = deleted_index;

  // The callback must not insert into this table, because a doubling would make the index found
  // above stale. It sees no spelling either: name, length and hash are filled in afterwards.
  node = table->make_node (table);
  table->slots[index] = node;
  node->name_len = len;
  node->name_hash = hash;
  if (table->alloc_object)
    {
      unsigned char *copy
        = static_cast<unsigned char *> (table->alloc_object (len + 1));
      if (len)
        memcpy (copy, str, len);
      copy[len] = '\0';
      node->name = copy;
    }
  else
    node->name = reinterpret_cast<const unsigned char *> (
      xobstack_copy0 (&table->spellings, str, len));

  // With 16 slots the 12th entry doubles the table, as 48 >= 48. Staying below this load leaves
  // null slots, without which a failed search would not end. The ULL factors keep the products
  // from wrapping.
  if (++table->entry_count * 4ULL >= table->slot_count * 3ULL)
    double_table (table);
  return node;
}

// CB must not insert, since a doubling mid-walk reorders the slots and nodes could be missed or
// met twice.
void
ht_forall (ht *table, ht_cb cb, const void *data)
{
  for (unsigned int i = 0; i < table->slot_count; i++)
    {
      hashnode node = table->slots[i];
      if (node && node != ht_deleted_slot ()
          && cb (table->reader, node, data) == 0)
        return;
    }
}

// Unlike in ht_forall, a zero from CB does not stop the walk. Writing null instead of the marker
// would cut the probe paths that run through the slot.
void
ht_remove_if (ht *table, ht_cb cb, const void *data)
{
  for (unsigned int i = 0; i < table->slot_count; i++)
    {
      hashnode node = table->slots[i];
      if (node && node != ht_deleted_slot ()
          && cb (table->reader, node, data))
        table->slots[i] = ht_deleted_slot ();
    }
}

// SLOT_COUNT must be a power of two, with nodes placed by the same hash and probe step. OWNED
// means the array is later passed to free. The spelling pool is left alone.
void
ht_install_slots (ht *table, hashnode *slots, unsigned int slot_count,
                  unsigned int entry_count, bool owned)
{
  if (table->owns_slots)
    free (table->slots);
  table->slots = slots;
  table->slot_count = slot_count;
  table->entry_count = entry_count;
  table->owns_slots = owned;
}

// Newton's iteration; the statistics need no more than this.
static double
approx_sqrt (double x)
{
  // NaN, from an empty table, is not negative and prints as it is.
  zaf_assert (!(x < 0));
  // Zero would otherwise be divided by in the first step.
  if (x == 0)
    return 0;
  double s = x;
  double d;
  // From 4 the estimate goes 2.5, 2.05, 2.0006 and on, until a step is no larger than .0001.
  do
    {
      d = (s * s - x) / (2 * s);
      s -= d;
    }
  while (d > .0001);
  return s;
}

// 10239 stays as it is, 10240 becomes 10; division truncates, so 20479 gives 19. The bounds must
// match those of scale_suffix.
static unsigned long
scaled (size_t x)
{
  if (x < 10 * 1024)
    return x;
  if (x < 10 * 1024 * 1024)
    return x / 1024;
  return x / (1024 * 1024);
}

static char
scale_suffix (size_t x)
{
  return x < 10 * 1024 ? ' ' : x < 10 * 1024 * 1024 ? 'k' : 'M';
}

void
ht_print_statistics (ht *table)
{
  size_t deleted = 0, nids = 0, total_bytes = 0, longest = 0;
  double sum_of_squares = 0;
  for (unsigned int i = 0; i < table->slot_count; i++)
    {
      hashnode node = table->slots[i];
      if (node == ht_deleted_slot ())
        deleted++;
      else if (node)
        {
          size_t n = node->name_len;
          nids++;
          total_bytes += n;
          sum_of_squares += static_cast<double> (n) * n;
          if (n > longest)
            longest = n;
        }
    }

  // As a double, a zero count yields NaN in the ratios below instead of an integer division by
  // zero.
  double entries = table->entry_count;
  fprintf (stderr, "\nString pool\n%-32s%lu\n", "entries:",
           static_cast<unsigned long> (table->entry_count));
  fprintf (stderr, "%-32s%lu (%.2f%%)\n", "identifiers:",
           static_cast<unsigned long> (nids), nids * 100.0 / entries);
  fprintf (stderr, "%-32s%lu\n", "slots:",
           static_cast<unsigned long> (table->slot_count));
  fprintf (stderr, "%-32s%lu\n", "deleted:",
           static_cast<unsigned long> (deleted));
  if (table->alloc_object)
    fprintf (stderr, "%-32s%lu%c\n", "QHX bytes:", scaled (total_bytes),
             scale_suffix (total_bytes));
  else
    {
      // Includes the NULs and the spellings of removed nodes, which stay in the pool but are not
      // in the total.
      size_t overhead
        = xobstack_memory_used (&table->spellings) - total_bytes;
      fprintf (stderr, "%-32s%lu%c (%lu%c overhead)\n", "obstack bytes:",
               scaled (total_bytes), scale_suffix (total_bytes),
               scaled (overhead), scale_suffix (overhead));
    }
  size_t table_bytes = table->slot_count * sizeof (hashnode);
  fprintf (stderr, "%-32s%lu%c\n", "table size:", scaled (table_bytes),
           scale_suffix (table_bytes));
  fprintf (stderr, "%-32s%.4f\n", "coll/search:",
           static_cast<double> (table->collision_count)
             / table->search_count);
  fprintf (stderr, "%-32s%.4f\n", "ins/search:",
           entries / table->search_count);
  // The spread is the root of the mean square less the squared mean: lengths 2 and 4 give 20 / 2 -
  // 9 = 1.
  double mean = total_bytes / entries;
  fprintf (stderr, "%-32s%.2f bytes (+/- %.2f)\n", "avg. entry:", mean,
           approx_sqrt (sum_of_squares / entries - mean * mean));
  fprintf (stderr, "%-32s%lu\n", "longest entry:",
           static_cast<unsigned long> (longest));
}
