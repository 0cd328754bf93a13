// Files and the directories of the include search chains: the chains a
// client installs, the files a reader has seen, the includes a client
// pushes, and the table of included files kept with a precompiled header.

#ifndef ZAF_DORIZE_FILES_H
#define ZAF_DORIZE_FILES_H

#include "dorize/line-map.h"

#include <cstdio>

struct cpp_reader;
struct cpp_buffer;
struct cpp_source_file;

// One directory of a search chain, built by the client.
struct cpp_search_dir
{
  cpp_search_dir *next;
  const char *name;
  unsigned int len;
  // 0 a user directory, 1 a system one, 2 a system one needing C linkage.
  unsigned char sysp;
  // Null until the directory's remap file was read; then pairs of {name as
  // written, replacement path}, ending with a null name.
  const char **name_map;
  // Makes the path to try for a header name in this directory, or null to
  // skip it; when unset the name is joined to the directory's.
  char *(*construct) (const char *header_name, cpp_search_dir *dir);
};

// Installs the chains: "..." names search QUOTE, which runs on into
// BRACKET, where <...> names start.  QUOTE_SKIPS_CURRENT_DIR: a "..." name
// is not looked up beside the including file first.
void cpp_set_search_chains (cpp_reader *reader, cpp_search_dir *quote,
                            cpp_search_dir *bracket,
                            int quote_skips_current_dir);

// Whether NAME was found (before LOC, for the second).
bool cpp_file_seen (cpp_reader *reader, const char *name);
bool cpp_file_seen_before (cpp_reader *reader, const char *name,
                           location_t loc);
// The path NAME is found at, or NAME after a failed search.
const char *cpp_probe_header_path (cpp_reader *reader, const char *name,
                                   bool angle, location_t loc);

const char *cpp_get_file_path (const cpp_source_file *file);
cpp_search_dir *cpp_get_file_dir (const cpp_source_file *file);
cpp_buffer *cpp_get_buffer (cpp_reader *reader);
// The file of BUFFER, null for a pushed text.
cpp_source_file *cpp_get_file (const cpp_buffer *buffer);
cpp_buffer *cpp_get_prev_buffer (const cpp_buffer *buffer);

// Stacks NAME, searched from the working directory, as an -include does;
// true when it was pushed.
bool cpp_push_command_line_include (cpp_reader *reader, const char *name);
// Stacks NAME from the bracket chain; a missing one is silent.
bool cpp_push_default_include (cpp_reader *reader, const char *name);

// Makes the current file a system header (kind 2 with SECOND_KIND).
void cpp_make_system_header (cpp_reader *reader, int system,
                             int second_kind);
// Treats the main file as if found along the quote chain.
void cpp_retrofit_as_include (cpp_reader *reader);
void cpp_change_file (cpp_reader *reader, lc_reason reason, const char *name);

// The table of the files stacked so far, in the form a precompiled header
// stores; false when a file cannot be read again or the write fails.
bool save_pch_file_table (cpp_reader *reader, FILE *stream);
// Reads such a table and installs it for every reader of the process;
// false, with nothing installed, when the stream does not hold a whole
// one.
bool read_pch_file_table (cpp_reader *reader, FILE *stream);

// Forgets every file and lookup.
void cpp_reset_file_cache (cpp_reader *reader);

#endif
