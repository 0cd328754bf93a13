// String literals and character constants: their values in the execution
// character sets, and the source range of each byte of an interpreted
// string.

#ifndef ZAF_DORIZE_LITERALS_H
#define ZAF_DORIZE_LITERALS_H

#include "dorize/charset.h"
#include "dorize/line-map.h"
#include "dorize/token.h"

struct cpp_reader;

// Walks the locations of the bytes of one string token, from the start of
// its spelling, one column per byte.
class cpp_string_location_reader
{
public:
  cpp_string_location_reader (location_t src_loc, line_maps *line_table);

  // The next byte's location as a range; past the locations that carry
  // columns it stays where it is.
  source_range get_next ();

private:
  location_t m_loc;
  unsigned int m_offset_per_column;
};

// The source range of each byte of an interpreted string, the terminator
// last.
class cpp_substring_ranges
{
public:
  cpp_substring_ranges ();
  ~cpp_substring_ranges ();
  cpp_substring_ranges (const cpp_substring_ranges &) = delete;
  cpp_substring_ranges &operator= (const cpp_substring_ranges &) = delete;

  int get_num_ranges () const { return m_num_ranges; }
  source_range get_range (int idx) const { return m_ranges[idx]; }

  void add_range (source_range range);
  void add_n_ranges (int num, cpp_string_location_reader &loc_reader);

private:
  source_range *m_ranges;
  int m_num_ranges;
  int m_alloc_ranges;
};

// Concatenates the values of the COUNT literals FROM (spellings with
// prefix and quotes) in the character set of TYPE into *TO, terminator
// included in its length; the caller frees TO's text.  False after an
// error, with nothing to free.
bool cpp_interpret_string (cpp_reader *reader, const cpp_string *from,
                           size_t count, cpp_string *to, cpp_ttype type);
// The same, left in the source character set.
bool cpp_interpret_string_notranslate (cpp_reader *reader,
                                       const cpp_string *from, size_t count,
                                       cpp_string *to, cpp_ttype type);
// Fills OUT with the source range of each byte the COUNT literals FROM
// give, LOC_READERS walking their spellings; reports nothing.  Null, or
// the reason it could not.
const char *cpp_interpret_string_ranges (cpp_reader *reader,
                                         const cpp_string *from,
                                         cpp_string_location_reader
                                           *loc_readers,
                                         size_t count,
                                         cpp_substring_ranges *out,
                                         cpp_ttype type);
// The value of the character constant TOKEN (of a plain character kind),
// sign- or zero-extended to 32 bits; *PCHARS_SEEN gets the number of
// characters it counts as and *UNSIGNEDP whether it is unsigned.
cppchar_t cpp_interpret_charconst (cpp_reader *reader, const cpp_token *token,
                                   unsigned int *pchars_seen, int *unsignedp);
// The byte of the basic character C in the execution character set.
cppchar_t cpp_host_to_exec_charset (cpp_reader *reader, cppchar_t c);

#endif
