// Files and the directories of the include search chains.

#ifndef ZAF_DORIZE_FILES_H
#define ZAF_DORIZE_FILES_H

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

#endif
