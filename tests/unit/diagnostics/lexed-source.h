// A source file lexed by a real reader into a process line table set up
// as a compiler sets it: short token ranges pack into their locations.
// While one lives, line_table points at its table.

#ifndef ZAF_TESTS_LEXED_SOURCE_H
#define ZAF_TESTS_LEXED_SOURCE_H

#include "diagnostic.h"
#include "dorize/charset-convert.h"
#include "dorize/internal.h"
#include "dorize/lexer.h"
#include "dorize/reader.h"
#include "input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

struct lexed_token_at
{
  cpp_ttype type;
  location_t location;
};

class lexed_source
{
public:
  // Writes TEXT to PATH and lexes it as C17.
  lexed_source (const std::string &path, const std::string &text)
    : m_path (path), m_text (text + '\n')
  {
    std::ofstream (path, std::ios::binary) << text;
    linemap_initialize (&m_set, BUILTINS_LOCATION);
    m_set.default_range_bits = 5;
    line_table = &m_set;

    reader = cpp_make_reader (LANG_C17, nullptr, &m_set, nullptr);
    cpp_get_callback_record (reader)->diagnostic = unexpected_diagnostic;
    cpp_init_converters (reader);
    cpp_settle_options (reader);
    linemap_add (&m_set, LC_ENTER, 0, m_path.c_str (), 1);
    linemap_line_start (&m_set, 1, 127);
    // The copy ends in the newline the lexer stops at.
    cpp_push_buffer (reader, reinterpret_cast<unsigned char *> (&m_text[0]),
                     text.size (), 0);
    for (;;)
      {
        _cpp_ensure_token_slot (reader);
        const cpp_token *token = _cpp_lex_direct (reader);
        if (token->type == CPP_EOF)
          break;
        tokens.push_back ({ static_cast<cpp_ttype> (token->type),
                            token->location });
      }
  }

  ~lexed_source ()
  {
    cpp_release_reader (reader);
    line_table = nullptr;
    for (unsigned int i = 0; i < m_set.macro_maps.used; i++)
      free (m_set.macro_maps.maps[i].macro_locations);
    free (m_set.macro_maps.maps);
    free (m_set.ordinary_maps.maps);
    free (m_set.adhoc_entries);
  }

  lexed_source (const lexed_source &) = delete;
  lexed_source &operator= (const lexed_source &) = delete;

  // The locations of the string-literal tokens, in order.
  std::vector<location_t> strings () const
  {
    std::vector<location_t> out;
    for (const lexed_token_at &t : tokens)
      if (t.type == CPP_STRING)
        out.push_back (t.location);
    return out;
  }

  // Column COL of line LINE in the file's map.
  location_t at (int line, int col)
  {
    return linemap_position_for_line_and_column (
      &m_set, &m_set.ordinary_maps.maps[0], static_cast<unsigned> (line),
      static_cast<unsigned> (col));
  }

  line_maps *set () { return &m_set; }

  cpp_reader *reader;
  std::vector<lexed_token_at> tokens;

private:
  static bool unexpected_diagnostic (cpp_reader *, cpp_diagnostic_level,
                                     cpp_warning_reason, rich_location *,
                                     const char *format, va_list *)
  {
    ADD_FAILURE () << "lexer diagnostic: " << format;
    return true;
  }

  std::string m_path;
  std::string m_text;
  line_maps m_set;
};

#endif
