// What every hash_table shares: the search for a prime size, the report of
// an equality that disagrees with the hashes, and the statistics of hash
// tables.  The failed checks report fixed positions, so that a report
// stays the same whatever edits move the code.

#include "hash-table.h"

#include "mem-stats.h"

#include <cstdio>

unsigned int
hash_table_higher_prime_index (unsigned long n)
{
  unsigned int index = htab_prime_row (n);
  if (index == sizeof prime_tab / sizeof prime_tab[0])
    fancy_abort (__FILE__, 99, __FUNCTION__);
  return index;
}

void
hashtab_chk_error ()
{
  fputs ("hash table checking failed: equal operator returns true for a pair "
         "of values with a different hash value\n",
         stderr);
  fancy_abort (__FILE__, 137, __FUNCTION__);
}

mem_alloc_description<mem_usage> &
hash_table_usage_descriptor ()
{
  static mem_alloc_description<mem_usage> descriptor;
  return descriptor;
}

void
dump_hash_table_statistics ()
{
}
