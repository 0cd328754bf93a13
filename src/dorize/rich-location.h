// Rich locations: the primary location of a diagnostic with further
// ranges, their labels, and the fix-it hints that propose edits, together
// with the small vector that keeps the first few of them inline.

#ifndef ZAF_DORIZE_RICH_LOCATION_H
#define ZAF_DORIZE_RICH_LOCATION_H

#include "dorize/line-map.h"
#include "diagnostic-core.h"
#include "utility/libvarda.h"

#include <cstdlib>

class diagnostic_path;

// A vector whose first N elements live inside it and the rest in a heap
// array.  Elements are plain data: they are copied, never destroyed.
template <typename T, int N>
class semi_embedded_vec
{
public:
  semi_embedded_vec () : count (0), alloc (0), heap (nullptr) {}
  semi_embedded_vec (const semi_embedded_vec &) = delete;
  semi_embedded_vec &operator= (const semi_embedded_vec &) = delete;
  ~semi_embedded_vec () { free (heap); }

  int size () const { return count; }

  T &operator[] (int idx)
  {
    zaf_checking_assert (idx >= 0 && idx < count);
    return idx < N ? embedded[idx] : heap[idx - N];
  }

  const T &operator[] (int idx) const
  {
    zaf_checking_assert (idx >= 0 && idx < count);
    return idx < N ? embedded[idx] : heap[idx - N];
  }

  void push (const T &value)
  {
    int idx = count++;
    if (idx < N)
      {
        embedded[idx] = value;
        return;
      }
    int j = idx - N;
    if (heap == nullptr)
      {
        alloc = 16;
        heap = static_cast<T *> (xmalloc (sizeof (T) * alloc));
      }
    else if (j == alloc)
      {
        alloc *= 2;
        heap = static_cast<T *> (xrealloc (heap, sizeof (T) * alloc));
      }
    heap[j] = value;
  }

  // Drops the elements from N_ELEMENTS on; the heap array stays.
  void truncate (int n_elements)
  {
    zaf_checking_assert (n_elements >= 0 && n_elements <= count);
    count = n_elements;
  }

  int heap_capacity () const { return alloc; }

private:
  int count;
  T embedded[N];
  int alloc;
  T *heap;
};

// How source quoting shows a range.
enum range_display_kind
{
  SHOW_RANGE_WITH_CARET,
  SHOW_RANGE_WITHOUT_CARET,
  SHOW_LINES_WITHOUT_RANGE
};

// The text of a label, and whether the caller must free it.
struct range_label_text
{
  const char *text;
  bool owned;

  static range_label_text
  borrow (const char *text)
  {
    range_label_text t;
    t.text = text;
    t.owned = false;
    return t;
  }

  static range_label_text
  take (char *text)
  {
    range_label_text t;
    t.text = text;
    t.owned = true;
    return t;
  }
};

// A label for a range of a rich location; the creator owns it.
class range_label
{
public:
  virtual ~range_label () {}
  virtual range_label_text get_text (unsigned range_idx) const = 0;
};

struct rich_range_entry
{
  location_t location;  // may be ad-hoc and so carry a range
  int display_kind;     // a range_display_kind
  const range_label *label;
};

// A proposed edit: replace the half-open run of source from START up to
// NEXT_LOCATION with TEXT.  START equal to NEXT_LOCATION inserts; an empty
// TEXT removes.
class fixit_hint
{
public:
  fixit_hint (location_t start, location_t next_loc, const char *new_content);
  fixit_hint (const fixit_hint &) = delete;
  fixit_hint &operator= (const fixit_hint &) = delete;
  ~fixit_hint () { free (text); }

  bool affects_line_p (const line_maps *set, const char *file, int line) const;
  bool try_extend (location_t start, location_t next_loc,
                   const char *new_content);
  bool ends_with_newline_p () const;
  bool insertion_p () const { return start == next_location; }

  location_t start;
  location_t next_location;
  char *text;
  unsigned int length;
};

class rich_location
{
public:
  rich_location (line_maps *set, location_t loc,
                 const range_label *label = nullptr);
  rich_location (const rich_location &) = delete;
  rich_location &operator= (const rich_location &) = delete;
  ~rich_location ();

  location_t get_loc () const { return get_loc (0); }
  location_t get_loc (unsigned int idx) const;
  unsigned int get_num_locations () const
  {
    return static_cast<unsigned int> (ranges.size ());
  }
  const rich_range_entry *get_range (unsigned int idx) const;
  rich_range_entry *get_range (unsigned int idx);
  expanded_location get_expanded_location (unsigned int idx);
  void override_column (int column);

  void add_range (location_t loc,
                  enum range_display_kind kind = SHOW_RANGE_WITHOUT_CARET,
                  const range_label *label = nullptr);
  void set_range (unsigned int idx, location_t loc,
                  enum range_display_kind kind);

  void add_fixit_insert_before (const char *new_content);
  void add_fixit_insert_before (location_t where, const char *new_content);
  void add_fixit_insert_after (const char *new_content);
  void add_fixit_insert_after (location_t where, const char *new_content);
  void add_fixit_remove ();
  void add_fixit_remove (location_t where);
  void add_fixit_remove (source_range src_range);
  void add_fixit_replace (const char *new_content);
  void add_fixit_replace (location_t where, const char *new_content);
  void add_fixit_replace (source_range src_range, const char *new_content);

  unsigned int get_num_fixit_hints () const
  {
    return static_cast<unsigned int> (fixit_hints.size ());
  }
  fixit_hint *get_fixit_hint (int idx) const { return fixit_hints[idx]; }
  fixit_hint *last_fixit_hint () const;
  bool seen_impossible_fixit_p () const { return fixits_stopped; }

  bool fixit_location_refused_p (location_t loc);
  void stop_supporting_fixits ();
  void maybe_add_fixit (location_t start, location_t next_loc,
                        const char *new_content);

  line_maps *table;
  semi_embedded_vec<rich_range_entry, 3> ranges;
  int column_override;
  bool have_expanded_location;
  bool fixits_stopped;
  bool fixits_not_auto_applicable;
  bool escape_on_output;
  expanded_location cached_expansion;
  semi_embedded_vec<fixit_hint *, 2> fixit_hints;
  const diagnostic_path *path;
};

#endif
