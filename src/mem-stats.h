// Memory-usage statistics: per allocation site, how much memory of one
// kind was allocated, its peak, how often and by how many instances, and
// the table that prints it.  Vectors keep their counts in vec_usage.

#ifndef ZAF_MEM_STATS_H
#define ZAF_MEM_STATS_H

#include "diagnostic-core.h"
#include "hash-map.h"
#include "sort.h"
#include "utility/hashtab.h"
#include "utility/libvarda.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

enum mem_alloc_origin
{
  HASH_TABLE_ORIGIN,
  HASH_MAP_ORIGIN,
  HASH_SET_ORIGIN,
  VEC_ORIGIN,
  BITMAP_ORIGIN,
  QHX_ORIGIN,
  ALLOC_POOL_ORIGIN,
  MEM_ALLOC_ORIGIN_LENGTH
};

inline const char *const mem_alloc_origin_names[] = {
  "Hash tables", "Hash maps", "Hash sets", "Heap vectors",
  "Bitmaps", "QHX memory", "Allocation pool"
};

// Width of the location column of the table.
const int mem_location_width = 48;

// A value as the table prints it, with its unit: as is below 10240, in
// KiB below 10 MiB, else in MiB.
inline unsigned long long
mem_scaled (uint64_t v)
{
  return v < 10240 ? v : v < 10485760 ? v >> 10 : v >> 20;
}

inline char
mem_unit (uint64_t v)
{
  return v < 10240 ? ' ' : v < 10485760 ? 'k' : 'M';
}

// Where memory was allocated.
struct mem_location
{
  const char *filename;
  const char *function;
  int line;
  mem_alloc_origin origin;
  bool collected;

  constexpr mem_location (mem_alloc_origin o, bool c, const char *file = nullptr,
                int l = 0, const char *func = nullptr)
    : filename (file), function (func), line (l), origin (o), collected (c)
  {
  }

  hashval_t hash () const
  {
    hashval_t h = iterative_hash (&filename, sizeof filename, 0);
    h = iterative_hash (&function, sizeof function, h);
    return iterative_hash_hashval (static_cast<hashval_t> (line), h);
  }

  bool equal (const mem_location &other) const
  {
    return filename == other.filename && function == other.function
           && line == other.line;
  }

  // The part of FILE after its last "zaf/", or all of it.
  static const char *trimmed_filename (const char *file)
  {
    for (const char *p = file; (p = strstr (p, "zaf/")); p += 4)
      file = p + 4;
    return file;
  }

  // "file:line (function)", cut to the width of the table's column.
  void to_string (char (&buffer)[mem_location_width + 1]) const
  {
    // A location may know no file or function.
    const char *file = filename ? trimmed_filename (filename) : "(null)";
    snprintf (buffer, sizeof buffer, "%s:%i (%s)", file, line,
              function ? function : "(null)");
  }
};

// The counts of one allocation site.
struct mem_usage
{
  size_t allocated = 0;
  size_t times = 0;
  size_t peak = 0;
  size_t instances = 0;

  void register_overhead (size_t size)
  {
    allocated += size;
    times++;
    if (peak < allocated)
      peak = allocated;
  }

  // Reported at a fixed position, the same whatever edits move it.
  void release_overhead (size_t size)
  {
    if (size > allocated)
      fancy_abort (__FILE__, 153, __FUNCTION__);
    allocated -= size;
  }

  // A share of a total in percent; nothing of nothing is 0.
  static double percent (size_t part, size_t total)
  {
    return total ? part * 100.0 / total : 0.0;
  }

  // Orders (location, usage) pairs largest first: by allocated, then
  // peak, then times.
  static int compare (const void *first, const void *second);

  static void print_dash_line ()
  {
    char dashes[141];
    memset (dashes, '-', 140);
    dashes[140] = '\0';
    fprintf (stderr, "%s\n", dashes);
  }
};

typedef std::pair<mem_location *, mem_usage *> mem_list_t;

inline int
mem_usage::compare (const void *first, const void *second)
{
  const mem_usage *a = static_cast<const mem_list_t *> (first)->second;
  const mem_usage *b = static_cast<const mem_list_t *> (second)->second;
  if (a->allocated != b->allocated)
    return a->allocated > b->allocated ? -1 : 1;
  if (a->peak != b->peak)
    return a->peak > b->peak ? -1 : 1;
  if (a->times != b->times)
    return a->times > b->times ? -1 : 1;
  return 0;
}

// The counts of one allocation site of vectors.
struct vec_usage : mem_usage
{
  size_t items = 0;
  size_t items_peak = 0;
  size_t element_size = 0;

  void register_overhead (size_t size, size_t elements, size_t elt_size)
  {
    mem_usage::register_overhead (size);
    element_size = elt_size;
    items += elements;
    if (items_peak < items)
      items_peak = items;
  }

  void add (const vec_usage &other)
  {
    allocated += other.allocated;
    times += other.times;
    peak += other.peak;
    items += other.items;
    items_peak += other.items_peak;
  }

  // One row of the table.
  void dump (const mem_location *loc, const vec_usage &total) const
  {
    char where[mem_location_width + 1];
    loc->to_string (where);
    fprintf (stderr,
             "%-48s %10llu%10llu%c:%4.1f%%%9llu%c%10llu:%4.1f%%%10llu%c%10llu%c\n",
             where, static_cast<unsigned long long> (element_size),
             mem_scaled (allocated), mem_unit (allocated),
             percent (allocated, total.allocated), mem_scaled (peak),
             mem_unit (peak), static_cast<unsigned long long> (times),
             percent (times, total.times), mem_scaled (items), mem_unit (items),
             mem_scaled (items_peak), mem_unit (items_peak));
  }

  static void dump_header (const char *name)
  {
    fprintf (stderr, "%-48s %10s%11s%16s%10s%17s%11s\n", name, "sizeof(T)",
             "Leak", "Peak", "Times", "Leak items", "Peak items");
  }

  void dump_footer () const
  {
    fprintf (stderr, "%s%64llu%c%25llu%c%16llu%c\n", "Total",
             mem_scaled (allocated), mem_unit (allocated), mem_scaled (times),
             mem_unit (times), mem_scaled (items), mem_unit (items));
  }
};

// The usage of one instance and its own allocated size.
template<typename T>
struct mem_usage_pair
{
  T *usage;
  size_t allocated;
};

// The statistics of one kind of memory: usage per allocation site, and
// which site and how much each live instance has.  The maps are made on
// first use, so that an unused descriptor costs nothing.
template<typename T>
class mem_alloc_description
{
public:
  struct mem_location_hash : nofree_ptr_hash<mem_location>
  {
    static hashval_t hash (const mem_location *l) { return l->hash (); }
    static bool equal (const mem_location *a, const mem_location *b)
    {
      return a->equal (*b);
    }
  };

  typedef hash_map<mem_location_hash, T *> mem_map_t;
  typedef hash_map<const void *, mem_usage_pair<T>> reverse_mem_map_t;
  typedef hash_map<const void *, std::pair<T *, size_t>> reverse_object_map_t;

  constexpr mem_alloc_description ()
    : m_reverse_object_map (nullptr), m_map (nullptr), m_reverse_map (nullptr)
  {
  }

  ~mem_alloc_description ()
  {
    if (m_map)
      for (auto &e : *m_map)
        {
          delete e.m_key;
          delete e.m_value;
        }
    delete m_map;
    delete m_reverse_map;
    delete m_reverse_object_map;
  }

  mem_alloc_description (const mem_alloc_description &) = delete;
  mem_alloc_description &operator= (const mem_alloc_description &) = delete;

  bool contains_descriptor_for_instance (const void *ptr)
  {
    return m_reverse_object_map && m_reverse_object_map->get (ptr);
  }

  // The usage of LOCATION, made or counted one more instance, with PTR
  // mapped to it.
  T *register_descriptor (const void *ptr, const mem_location &location)
  {
    ensure_maps ();
    mem_location probe = location;
    T *usage;
    if (T **found = m_map->get (&probe))
      {
        usage = *found;
        usage->instances++;
      }
    else
      {
        usage = new T ();
        usage->instances = 1;
        m_map->put (new mem_location (location), usage);
      }
    m_reverse_object_map->put (ptr, std::pair<T *, size_t> (usage, 0));
    return usage;
  }

  // Records SIZE bytes allocated by the registered instance PTR.
  T *register_instance_overhead (size_t size, const void *ptr)
  {
    std::pair<T *, size_t> *slot = m_reverse_object_map->get (ptr);
    zaf_checking_assert (slot);
    T *usage = slot->first;
    m_reverse_map->put (ptr, mem_usage_pair<T> { usage, size });
    return usage;
  }

  // Releases SIZE bytes of the registered instance PTR, forgetting its
  // size when REMOVE_FROM_MAP.
  T *release_instance_overhead (const void *ptr, size_t size,
                                bool remove_from_map)
  {
    std::pair<T *, size_t> *slot = m_reverse_object_map->get (ptr);
    zaf_checking_assert (slot);
    T *usage = slot->first;
    usage->mem_usage::release_overhead (size);
    if (remove_from_map)
      m_reverse_map->remove (ptr);
    return usage;
  }

  // The (location, usage) pairs of ORIGIN, largest first, in a block the
  // caller frees.
  mem_list_t *get_list (mem_alloc_origin origin, unsigned *length)
  {
    unsigned n = 0;
    size_t total = m_map ? m_map->elements () : 0;
    mem_list_t *list = static_cast<mem_list_t *> (xmalloc (total * sizeof (mem_list_t)));
    if (m_map)
      for (auto &e : *m_map)
        if (e.m_key->origin == origin)
          list[n++] = mem_list_t (e.m_key, e.m_value);
    zaf_qsort (list, n, sizeof (mem_list_t), mem_usage::compare);
    *length = n;
    return list;
  }

  // The totals of ORIGIN.
  T get_sum (mem_alloc_origin origin)
  {
    T sum;
    if (m_map)
      for (auto &e : *m_map)
        if (e.m_key->origin == origin)
          sum.add (*e.m_value);
    return sum;
  }

  // Prints the table of ORIGIN on standard error, the largest row last.
  void dump (mem_alloc_origin origin)
  {
    fprintf (stderr, "\n");
    unsigned length;
    mem_list_t *list = get_list (origin, &length);
    T total = get_sum (origin);
    mem_usage::print_dash_line ();
    T::dump_header (mem_alloc_origin_names[origin]);
    mem_usage::print_dash_line ();
    for (unsigned i = length; i-- > 0;)
      static_cast<const T *> (list[i].second)->dump (list[i].first, total);
    mem_usage::print_dash_line ();
    T::dump_header (mem_alloc_origin_names[origin]);
    mem_usage::print_dash_line ();
    total.dump_footer ();
    mem_usage::print_dash_line ();
    fprintf (stderr, "\n");
    free (list);
  }

private:
  void ensure_maps ()
  {
    if (m_map)
      return;
    m_reverse_object_map = new reverse_object_map_t (13);
    m_map = new mem_map_t (13);
    m_reverse_map = new reverse_mem_map_t (13);
  }

  reverse_object_map_t *m_reverse_object_map;
  mem_map_t *m_map;
  reverse_mem_map_t *m_reverse_map;
};

#endif
