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
  unsigned int low = 0;
  unsigned int high = sizeof prime_tab / sizeof prime_tab[0] - 1;
  if (n > prime_tab[high].prime)
    fancy_abort (__FILE__, 99, __FUNCTION__);
  while (low != high)
    {
      unsigned int mid = low + (high - low) / 2;
      if (n > prime_tab[mid].prime)
        low = mid + 1;
      else
        high = mid;
    }
  return low;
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
