// The rows of the generators' tab-separated data files: every line that is
// neither empty nor a '#' comment, split at its tabs.  structgen and specgen
// are programs of one source file each, so this stays in a header.

#ifndef ZAF_STRUCTGEN_TSV_ROWS_H
#define ZAF_STRUCTGEN_TSV_ROWS_H

#include <cstdio>
#include <string>
#include <vector>

// LINE cut at each SEP: N separators give N + 1 fields, empty ones kept.
inline std::vector<std::string>
split_fields (const std::string &line, char sep)
{
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;)
    {
      size_t end = line.find (sep, start);
      fields.push_back (line.substr (start, end - start));
      if (end == std::string::npos)
        return fields;
      start = end + 1;
    }
}

// Reads the next row of IN into FIELDS; false at the end of the file.
// *LINE_NUMBER counts every line read, skipped ones too, for messages.
inline bool
next_tsv_row (FILE *in, unsigned *line_number,
              std::vector<std::string> *fields)
{
  std::string line;
  for (;;)
    {
      line.clear ();
      int c;
      while ((c = fgetc (in)) != EOF && c != '\n')
        line += (char) c;
      if (c == EOF && line.empty ())
        return false;
      ++*line_number;
      if (!line.empty () && line[0] != '#')
        {
          *fields = split_fields (line, '\t');
          return true;
        }
    }
}

#endif
