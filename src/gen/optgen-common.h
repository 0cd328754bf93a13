// What the modes of optgen (the table, the URLs, the implications, the level
// defaults) share: failing with a file and line, quoting texts in messages,
// reading the rows of a data file, and writing an output file that fails
// loudly.  optgen is a small host program, so all of it stays in this header.

#ifndef ZAF_GEN_OPTGEN_COMMON_H
#define ZAF_GEN_OPTGEN_COMMON_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gen/tsv-rows.h"

// Prints "FILE:LINE: MESSAGE" and ends optgen with status 1.
[[noreturn]] inline void
fail_at (const std::string &file, int line, const std::string &message)
{
  std::fprintf (stderr, "%s:%d: %s\n", file.c_str (), line, message.c_str ());
  std::exit (1);
}

inline std::string
quoted (const std::string &s)
{
  return "\"" + s + "\"";
}

inline bool
valid_identifier (const std::string &s)
{
  if (s.empty () || (s[0] >= '0' && s[0] <= '9'))
    return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
          || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// A row of a data file and the number of its line.
struct line_cells
{
  int line;
  std::vector<std::string> cells;
};

// Fails unless the row LC of FILE has COLUMNS cells.
inline void
expect_columns (const std::string &file, const line_cells &lc, size_t columns)
{
  if (lc.cells.size () != columns)
    fail_at (file, lc.line, "expected " + std::to_string (columns)
                            + " columns, found "
                            + std::to_string (lc.cells.size ()));
}

// Fails unless the last cell of the row LC of FILE, where a row says where
// it comes from, is filled in.
inline void
expect_provenance (const std::string &file, const line_cells &lc)
{
  const std::string &cell = lc.cells.back ();
  if (cell.empty () || cell == "-")
    fail_at (file, lc.line, "missing provenance");
}

// Every row of the data file at PATH.
inline std::vector<line_cells>
read_data_file (const std::string &path)
{
  FILE *in = open_tsv (path.c_str ());
  std::vector<line_cells> rows;
  std::vector<std::string> cells;
  while (next_tsv_row (in, &cells))
    rows.push_back ({(int) tsv_at.line, cells});
  std::fclose (in);
  return rows;
}

// An output file.  WHERE starts its messages: the path, with ":0" in the
// table half, whose every message names a line.
struct out_file
{
  FILE *f;
  std::string where;
};

inline out_file
create_out_file (const std::string &path, const std::string &where)
{
  out_file o{std::fopen (path.c_str (), "w"), where};
  if (!o.f)
    {
      std::fprintf (stderr, "%s: cannot create\n", where.c_str ());
      std::exit (1);
    }
  return o;
}

inline void
emit (out_file &o, const std::string &s)
{
  if (std::fputs (s.c_str (), o.f) < 0)
    {
      std::fprintf (stderr, "%s: write failed\n", o.where.c_str ());
      std::exit (1);
    }
}

inline void
close_out_file (out_file &o)
{
  if (std::fclose (o.f) != 0)
    {
      std::fprintf (stderr, "%s: write failed\n", o.where.c_str ());
      std::exit (1);
    }
}

#endif
