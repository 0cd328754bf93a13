// Source files as the diagnostics see them: a cache that reads each file
// lazily and hands out single lines or whole contents, location expansion
// through a line table (with the hook that the line-map library asks its
// client to define), display columns over cached lines, and a few small
// operations on locations; records of concatenated string literals, the
// locations of parts of a string, and two reports on the line table for
// those who debug the location machinery.

#ifndef ZAF_INPUT_H
#define ZAF_INPUT_H

#include "diagnostic-core.h"
#include "dorize/charset.h"
#include "dorize/line-map.h"
#include "dorize/token.h"
#include "hash-map.h"
#include "vec.h"

#include <cstddef>
#include <cstdio>

const location_t UNKNOWN_LOCATION = 0;
const location_t BUILTINS_LOCATION = 1;

// ---- Spans ------------------------------------------------------------------

// Bytes owned by someone else (the file cache); not NUL-terminated.  A null
// pointer means the text is not available.
class byte_span
{
public:
  byte_span (const char *ptr, size_t n_elts) : m_ptr (ptr), m_n_elts (n_elts)
  {
  }

  explicit operator bool () const { return m_ptr != nullptr; }
  const char *get_buffer () const { return m_ptr; }
  size_t length () const { return m_n_elts; }

  char operator[] (ptrdiff_t idx) const
  {
    zaf_assert (idx >= 0);
    zaf_assert (static_cast<size_t> (idx) < m_n_elts);
    return m_ptr[idx];
  }

  byte_span subspan (ptrdiff_t offset, ptrdiff_t n_elts) const
  {
    zaf_assert (offset >= 0);
    zaf_assert (static_cast<size_t> (offset) < m_n_elts);
    zaf_assert (n_elts >= 0);
    zaf_assert (static_cast<size_t> (n_elts) <= m_n_elts - offset);
    return byte_span (m_ptr + offset, static_cast<size_t> (n_elts));
  }

  // A new NUL-terminated copy.
  char *xstrdup () const;

private:
  const char *m_ptr;
  size_t m_n_elts;
};

// ---- The file cache --------------------------------------------------------

// Names the character set of file PATH, or null for UTF-8 read as it is.
typedef const char *(*input_charset_callback) (const char *path);

class file_cache_slot;

// At most this many files are held; the least used one makes room.
const unsigned FILE_CACHE_SLOTS = 16;

class file_cache
{
public:
  struct input_context
  {
    input_charset_callback charset_callback;
    bool should_skip_bom;
  };

  file_cache ();
  ~file_cache ();
  file_cache (const file_cache &) = delete;
  file_cache &operator= (const file_cache &) = delete;

  // Governs only files added afterwards; a null callback restores the
  // default, which names no character set.
  void initialize_input_context (input_charset_callback callback,
                                 bool should_skip_bom);

  file_cache_slot *lookup_file (const char *file_path);
  file_cache_slot *find_or_add_file (const char *file_path);
  file_cache_slot *add_file (const char *file_path);
  // The slot to fill next; *HIGHEST_USE_COUNT receives the highest use
  // count of the slots examined.
  file_cache_slot *evicted_cache_tab_entry (unsigned *highest_use_count);
  void forcibly_evict_file (const char *file_path);

  // Line LINE of the file without its terminator.  Paths are not copied:
  // FILE_PATH must live while the cache holds it.
  byte_span get_source_line (const char *file_path, int line);
  byte_span get_source_file_content (const char *file_path);
  // Whether the last line read from the file so far lacked a terminator.
  bool missing_trailing_newline_p (const char *file_path);

private:
  file_cache_slot *m_file_slots;
  input_context m_input_context;
};

// One cached file, read only as far as the furthest line asked for.
class file_cache_slot
{
public:
  file_cache_slot ();
  ~file_cache_slot ();
  file_cache_slot (const file_cache_slot &) = delete;
  file_cache_slot &operator= (const file_cache_slot &) = delete;

  bool create (const file_cache::input_context &in_context,
               const char *file_path, FILE *fp, unsigned highest_use_count);
  void evict ();

  bool read_line_num (size_t line_num, const char **line, size_t *line_len);
  bool get_next_line (const char **line, size_t *line_len);

  const char *get_file_path () const { return m_file_path; }
  unsigned get_use_count () const { return m_use_count; }
  void inc_use_count () { m_use_count++; }
  bool missing_trailing_newline_p () const
  {
    return m_missing_trailing_newline;
  }
  // The content read so far; unavailable after a read error.
  byte_span content () const
  {
    return byte_span (m_read_failed ? nullptr : m_data,
                      m_read_failed ? 0 : m_nb_read);
  }
  // Bytes of the buffer from the data pointer on.
  size_t buffer_size () const { return m_size; }

  // The lines get_next_line has found so far, going back and forth
  // included: what a return to an earlier line costs.
  size_t lines_scanned () const { return m_lines_scanned; }

private:
  // Where a line lies in the buffer.
  struct line_info
  {
    size_t line_num;
    size_t start_pos;
    size_t end_pos;
  };

  static const size_t initial_buffer_size = 4096;

  bool needs_read_p () const;
  bool needs_grow_p () const;
  void maybe_grow ();
  bool read_data ();
  void offset_buffer (ptrdiff_t offset);

  unsigned m_use_count;
  const char *m_file_path;
  FILE *m_fp;
  char *m_data;
  // From the start of the allocation to m_data.
  size_t m_alloc_offset;
  size_t m_size;
  size_t m_nb_read;
  size_t m_line_start_idx;
  size_t m_line_num;
  bool m_missing_trailing_newline;
  // Whether a read of the stream failed, so no line is to be trusted.
  bool m_read_failed;
  // The line returned last by get_next_line; line number 0 for none.
  line_info m_last_line;
  // Whether a CR was read: line ends need a second look only then.
  bool m_any_cr;
  size_t m_lines_scanned;
  // The start of every line read so far, line N at index N - 1.
  vec<size_t> m_line_starts;
};

// ---- Expansion -------------------------------------------------------------

// The file name shown for the built-in location.
const char *special_fname_builtin ();

// Expands LOC through SET: to its macro expansion point when
// EXPANSION_POINT_P, else to the point where it was spelled, at ASPECT of
// its range.  Ad-hoc locations and ranges are looked up in SET itself.
expanded_location expand_location_1 (const line_maps *set, location_t loc,
                                     bool expansion_point_p,
                                     enum location_aspect aspect);
// Through line_table, at the expansion point.
expanded_location expand_location (location_t loc);
// Through line_table, where it was spelled.
expanded_location expand_spelling_location (
  location_t loc, enum location_aspect aspect = LOCATION_ASPECT_CARET);

// What cpp_byte_column_to_display_column gives, without decoding a line of
// plain ASCII.
int byte_to_display_column (const char *data, int data_length, int column,
                            const cpp_char_column_policy &policy);

// The display column of EXPLOC's byte column over its source line; the
// column itself when it has no file, line or column, or the line cannot
// be read.  A byte inside a character counts as the character's first
// byte, so columns never go back along a line; *BYTE_COLUMN, when not
// null, receives the byte column so moved.
int location_compute_display_column (file_cache &fc, expanded_location exploc,
                                     const cpp_char_column_policy &policy,
                                     int *byte_column = nullptr);
// The display columns of EXPLOC's line before the character that holds
// its byte column: one less than the first column of that character.
int location_display_columns_before (file_cache &fc, expanded_location exploc,
                                     const cpp_char_column_policy &policy,
                                     int *byte_column = nullptr);
// The display column of EXPLOC as the finish of a range: as
// location_compute_display_column at the first byte of a character, the
// character's last column at any other of its bytes, so that a range that
// ends inside a character covers it.
int location_compute_finish_display_column (
  file_cache &fc, expanded_location exploc,
  const cpp_char_column_policy &policy, int *byte_column = nullptr);

// The source text from START to END, lines joined with one blank for the
// indentation of each further line; a new string, or null.
char *source_text_between (file_cache &fc, location_t start, location_t end);

bool builtin_token_location_p (location_t loc);
location_t macro_expansion_point (location_t loc);
location_t system_header_expansion_point (location_t loc);
location_t make_range_location (location_t caret, location_t start,
                                location_t finish);
location_t make_location_from_range (location_t caret, source_range range);
location_t set_location_discriminator (location_t loc,
                                       unsigned discriminator);
bool location_has_discriminator_p (location_t loc);
unsigned location_discriminator (location_t loc);

// ---- Concatenated strings --------------------------------------------------

struct cpp_reader;

// The string-literal tokens that were joined into one string, in source
// order.
struct string_concat
{
  string_concat (int num, location_t *locs) : m_num (num), m_locs (locs) {}

  int m_num;
  location_t *m_locs;
};

// Which tokens a front end joined, keyed by the spelling of the first one.
// Records live as long as the table.
class string_concat_db
{
public:
  string_concat_db ();
  ~string_concat_db ();
  string_concat_db (const string_concat_db &) = delete;
  string_concat_db &operator= (const string_concat_db &) = delete;

  // NUM tokens at LOCS (copied); replaces a record under the same key.
  void record_string_concatenation (int num, location_t *locs);
  // The record of the string at LOC; false, with the outputs untouched,
  // when there is none.
  bool get_string_concatenation (location_t loc, int *out_num,
                                 location_t **out_locs);

private:
  static location_t get_key_loc (location_t loc);

  hash_map<int_hash<location_t, 0, 1>, string_concat *> m_table;
  // Replaced records too, as callers may still hold their arrays.
  auto_vec<string_concat *> m_records;
};

// The location of the bytes START_IDX to END_IDX, caret at CARET_IDX, of
// the interpreted string of kind TYPE at STRLOC (its tokens from CONCATS
// when given) in *OUT_LOC.  Null, or why it cannot be computed (a fixed
// text, neither translated nor to be freed).
const char *get_location_within_string (cpp_reader *reader, file_cache &fc,
                                        string_concat_db *concats,
                                        location_t strloc, cpp_ttype type,
                                        int caret_idx, int start_idx,
                                        int end_idx, location_t *out_loc);

// ---- Reports on the line table ---------------------------------------------

// Every map of line_table with its locations and source lines.
void dump_location_info (FILE *stream);
// The sizes of line_table on standard error.
void print_line_table_statistics ();

#endif
