// The rows of the generators' tab-separated data files: every line that is
// neither empty nor a '#' comment, split at its tabs.  Every generator reads
// its data files through this; they are small host programs, so it stays in
// a header.

#ifndef ZAF_GEN_TSV_ROWS_H
#define ZAF_GEN_TSV_ROWS_H

#include <cstdio>
#include <cstdlib>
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

// Where a generator is in its data files: the file open_tsv opened last
// and the number of the line next_tsv_row read last (0 for a message about
// the whole file), which tsv_fail names.
struct tsv_place
{
  const char *path;
  unsigned line;
};
inline tsv_place tsv_at;

// Prints "PATH:LINE: MESSAGE" for the place tsv_at holds and ends the
// generator with status 1.
[[noreturn]] inline void
tsv_fail (const std::string &message)
{
  fprintf (stderr, "%s:%u: %s\n", tsv_at.path, tsv_at.line, message.c_str ());
  exit (1);
}

// The data file PATH opened for next_tsv_row and made the place of
// tsv_fail; a file that cannot be opened ends the generator with
// "PATH: REASON".
inline FILE *
open_tsv (const char *path)
{
  tsv_at = { path, 0 };
  FILE *in = fopen (path, "r");
  if (!in)
    {
      perror (path);
      exit (1);
    }
  return in;
}

// Reads the next row of IN into FIELDS; false at the end of the file.
// tsv_at.line counts every line read, skipped ones too, for messages.
inline bool
next_tsv_row (FILE *in, std::vector<std::string> *fields)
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
      ++tsv_at.line;
      if (!line.empty () && line[0] != '#')
        {
          *fields = split_fields (line, '\t');
          return true;
        }
    }
}

#endif
