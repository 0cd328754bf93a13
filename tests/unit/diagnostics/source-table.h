// Source files written to a fresh directory and a process line table over
// them, as a compiler proper would set it up, so that diagnostics can
// quote them.  While one lives, line_table points at its table.

#ifndef ZAF_TESTS_SOURCE_TABLE_H
#define ZAF_TESTS_SOURCE_TABLE_H

#include "diagnostic.h"
#include "input.h"

#include "../test-support.h"

#include <cstdlib>
#include <deque>
#include <string>

class source_table
{
public:
  source_table () : m_dir ("zaf-source")
  {
    linemap_initialize (&m_set, BUILTINS_LOCATION);
    line_table = &m_set;
  }

  ~source_table ()
  {
    line_table = nullptr;
    free (m_set.ordinary_maps.maps);
    free (m_set.adhoc_entries);
  }

  source_table (const source_table &) = delete;
  source_table &operator= (const source_table &) = delete;

  // Writes CONTENT to NAME in the directory and maps LINES lines of it
  // (every line of CONTENT when 0); WRITE false leaves the file missing.
  // Returns the file's name as the line table holds it.
  const char *add (const std::string &name, const std::string &content,
                   unsigned lines = 0, bool write = true)
  {
    const std::string path = m_dir.root + "/" + name;
    if (write)
      std::ofstream (path, std::ios::binary) << content;
    if (lines == 0)
      {
        for (char c : content)
          lines += c == '\n';
        if (content.empty () || content.back () != '\n')
          lines++;
      }
    return map (path, lines);
  }

  // Maps LINES lines of a file named NAME exactly so (which need not
  // exist); returns the name as the line table holds it.
  const char *map (const std::string &name, unsigned lines)
  {
    m_names.push_back (name);
    const char *path = m_names.back ().c_str ();
    linemap_add (&m_set, m_set.ordinary_maps.used ? LC_RENAME : LC_ENTER, 0,
                 path, 1);
    m_map_index = m_set.ordinary_maps.used - 1;
    for (unsigned l = 1; l <= lines; l++)
      linemap_line_start (&m_set, l, 1000);
    // Locations are computed from the map, so it must stay the only one
    // of the file.
    EXPECT_EQ (m_set.ordinary_maps.used - 1, m_map_index);
    return path;
  }

  // Column COL of line LINE of the file added last.
  location_t at (int line, int col)
  {
    return linemap_position_for_line_and_column (
      &m_set, &m_set.ordinary_maps.maps[m_map_index],
      static_cast<unsigned> (line), static_cast<unsigned> (col));
  }

  // Columns FROM to TO of LINE with the caret at CARET.
  location_t range (int line, int caret, int from, int to)
  {
    return m_set.make_location (at (line, caret), at (line, from),
                                at (line, to));
  }

  const std::string &dir () const { return m_dir.root; }
  line_maps *set () { return &m_set; }

private:
  temp_dir m_dir;
  line_maps m_set;
  unsigned m_map_index = 0;
  // Stable storage: the line table keeps pointers to the names.
  std::deque<std::string> m_names;
};

#endif
