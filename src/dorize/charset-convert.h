// Character-set conversion: the reader's five converters from UTF-8 to the
// execution sets, and the reading of a source file as UTF-8.  Character-set
// names are compared without regard to case.

#ifndef ZAF_DORIZE_CHARSET_CONVERT_H
#define ZAF_DORIZE_CHARSET_CONVERT_H

#include <cstddef>

struct cpp_reader;

// A whole file converted to UTF-8.  All zero when it could not be read or
// converted.
struct cpp_converted_source
{
  char *to_free;   // release with free
  char *data;      // the first byte after a byte-order mark
  size_t len;      // from DATA on, without the padding
};

// Sets the reader's converters from its options' character sets.
void cpp_init_converters (cpp_reader *reader);
// True when input in CHARSET needs no conversion.
bool cpp_input_conversion_trivial_p (const char *charset);
// 3 when the bytes begin with a UTF-8 byte-order mark, else 0.
int cpp_check_utf8_bom (const char *data, size_t len);
// Reads the file at PATH, in the input character set CHARSET, as UTF-8;
// reports nothing.
cpp_converted_source cpp_get_converted_source (const char *path,
                                               const char *charset);

#endif
