// Applying fix-it hints: in-memory copies of the edited source lines, the
// edited content of a file, and a unified diff of every edited file.

#ifndef ZAF_EDIT_CONTEXT_H
#define ZAF_EDIT_CONTEXT_H

#include "dorize/rich-location.h"
#include "input.h"
#include "pretty-print.h"
#include "typed-splay-tree.h"

class edited_file;

class edit_context
{
public:
  explicit edit_context (file_cache &fc);
  edit_context (const edit_context &) = delete;
  edit_context &operator= (const edit_context &) = delete;

  // Applies every hint of RICHLOC; one that cannot be applied makes the
  // whole context invalid, so no partial result is ever given.
  void add_fixits (rich_location *richloc);
  bool apply_fixit (const fixit_hint *hint);

  edited_file *get_file (const char *filename);
  edited_file &get_or_insert_file (const char *filename);
  // COLUMN of LINE after the edits applied to that line so far.
  int effective_column (const char *filename, int line, int column);

  // New strings, or null for an invalid context.
  char *file_content_text (const char *filename);
  char *diff_text (bool show_filenames);
  void write_diff (pretty_printer *pp, bool show_filenames);

  file_cache &get_file_cache () const { return m_file_cache; }

private:
  file_cache &m_file_cache;
  bool m_valid;
  typed_splay_tree<const char *, edited_file *> m_files;
};

#endif
