// Fix-it hints applied to copies of the source lines they touch, kept per
// file and per line in splay trees, and printed as edited content or as a
// unified diff with three lines of context.

#include "edit-context.h"

#include "diagnostic-color.h"
#include "utility/libvarda.h"
#include "vec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Lines of unchanged context around each change of a diff.
const int context_lines = 3;

// A line inserted before an edited line, without its newline.
struct inserted_line
{
  inserted_line (const char *text, size_t len)
    : m_text (xstrndup (text, len)), m_len (len)
  {
  }
  ~inserted_line () { free (m_text); }
  inserted_line (const inserted_line &) = delete;
  inserted_line &operator= (const inserted_line &) = delete;

  char *m_text;
  size_t m_len;
};

// One edit of a line: the columns from START to before NEXT of the
// unedited line replaced, and the columns from NEXT on moved by DELTA.
struct line_edit_event
{
  int m_start;
  int m_next;
  int m_delta;

  // Whether an edit of the columns from START to before NEXT replaces a
  // byte this one replaced, or one of the two inserts strictly inside what
  // the other replaced.  Edits that only meet do not overlap.
  bool overlaps_p (int start, int next) const
  {
    if (start == next)
      return m_start < start && start < m_next;
    if (m_start == m_next)
      return start < m_start && m_start < next;
    return start < m_next && m_start < next;
  }
};

void
print_bytes (pretty_printer *pp, const char *bytes, size_t n)
{
  for (size_t i = 0; i < n; i++)
    pp_character (pp, bytes[i]);
}

int
compare_line_nums (int a, int b)
{
  return a - b;
}

int
compare_file_names (const char *a, const char *b)
{
  return strcmp (a, b);
}

} // namespace

// One edited line, or a placeholder showing the lines inserted before it.
class edited_line
{
public:
  edited_line (file_cache &fc, const char *filename, int line_num);
  ~edited_line ();
  edited_line (const edited_line &) = delete;
  edited_line &operator= (const edited_line &) = delete;

  static void delete_cb (edited_line *el) { delete el; }

  // Whether the source line could be read.
  bool valid_p () const { return m_content != nullptr; }
  int get_line_num () const { return m_line_num; }
  bool actually_edited_p () const { return !m_line_events.is_empty (); }
  bool empty_p () const { return m_len == 0; }

  bool apply_fixit (int start_column, int next_column, const char *text,
                    size_t len);
  int effective_column (int orig_column, bool next_p = false) const;
  int output_line_count () const
  {
    return static_cast<int> (m_predecessors.length ()) + 1;
  }
  // Each without the line's own end.
  void print_content (pretty_printer *pp) const;
  void print_diff_lines (pretty_printer *pp, bool with_line = true) const;

private:
  void ensure_capacity (size_t len);
  void ensure_terminated ();

  int m_line_num;
  char *m_content;
  size_t m_len;
  size_t m_alloc_sz;
  auto_vec<line_edit_event> m_line_events;
  auto_vec<inserted_line *> m_predecessors;
};

// One file with edits.
class edited_file
{
public:
  edited_file (edit_context &ec, const char *filename)
    : m_edit_context (ec), m_filename (filename),
      m_edited_lines (compare_line_nums, nullptr, edited_line::delete_cb),
      m_num_lines (-1)
  {
  }
  edited_file (const edited_file &) = delete;
  edited_file &operator= (const edited_file &) = delete;

  static void delete_cb (edited_file *file) { delete file; }

  const char *get_filename () const { return m_filename; }
  edited_line *get_or_insert_line (int line);
  edited_line *find_line (int line) { return m_edited_lines.lookup (line); }
  bool apply_line_fixit (int line, int start_column, int next_column,
                         const char *text, size_t len);
  int effective_column (int line, int column);
  int get_num_lines ();
  bool print_content (pretty_printer *pp);
  char *content_text ();
  void print_diff (pretty_printer *pp, bool show_filenames);

private:
  int print_diff_hunk (pretty_printer *pp, int old_start, int old_end,
                       int new_start);
  void print_run_of_changed_lines (pretty_printer *pp, int start, int end);
  int output_line_count (int old_start, int old_end);
  const char *line_end (int line_num) const;
  bool vanishes_p (int line_num, const edited_line *el) const;
  void print_diff_line_end (pretty_printer *pp, int line_num) const;
  file_cache &get_file_cache () { return m_edit_context.get_file_cache (); }

  edit_context &m_edit_context;
  const char *m_filename;
  typed_splay_tree<int, edited_line *> m_edited_lines;
  int m_num_lines;
  // What ends each line: a LF, a lone CR, or a NUL byte for a last line
  // without an end.
  auto_vec<char> m_line_ends;
};

// ---- Lines -----------------------------------------------------------------

edited_line::edited_line (file_cache &fc, const char *filename, int line_num)
  : m_line_num (line_num), m_content (nullptr), m_len (0), m_alloc_sz (0)
{
  byte_span line = fc.get_source_line (filename, line_num);
  if (!line)
    return;
  m_len = line.length ();
  ensure_capacity (m_len);
  memcpy (m_content, line.get_buffer (), m_len);
  ensure_terminated ();
}

edited_line::~edited_line ()
{
  free (m_content);
  for (inserted_line *l : m_predecessors)
    delete l;
}

void
edited_line::ensure_capacity (size_t len)
{
  // One more for the terminator.
  if (m_alloc_sz >= len + 1)
    return;
  m_alloc_sz = (len + 1) * 2;
  m_content = static_cast<char *> (xrealloc (m_content, m_alloc_sz));
}

void
edited_line::ensure_terminated ()
{
  zaf_assert (m_len < m_alloc_sz);
  m_content[m_len] = '\0';
}

// Where ORIG_COLUMN of the unedited line is now.  Text put at a column
// where earlier edits ended goes after what they put there; a run that
// ends there (NEXT_P) keeps before what was inserted there.
int
edited_line::effective_column (int orig_column, bool next_p) const
{
  int column = orig_column;
  for (const line_edit_event &event : m_line_events)
    if (event.m_next < orig_column
        || (event.m_next == orig_column
            && (!next_p || event.m_start < event.m_next)))
      column += event.m_delta;
  return column;
}

bool
edited_line::apply_fixit (int start_column, int next_column,
                          const char *text, size_t len)
{
  // A whole line to insert before this one (an empty one for a lone
  // newline).
  if (len > 0 && text[len - 1] == '\n')
    {
      m_predecessors.safe_push (new inserted_line (text, len - 1));
      return true;
    }

  if (start_column < 1 || start_column > next_column)
    return false;
  // An edit of what an earlier one replaced has no place in the line.
  for (const line_edit_event &event : m_line_events)
    if (event.overlaps_p (start_column, next_column))
      return false;

  line_edit_event event;
  event.m_start = start_column;
  event.m_next = next_column;
  event.m_delta = static_cast<int> (len) - (next_column - start_column);
  bool insertion_p = start_column == next_column;
  start_column = effective_column (start_column);
  next_column
    = insertion_p ? start_column : effective_column (next_column, true);
  int start_offset = start_column - 1;
  int next_offset = next_column - 1;
  zaf_assert (start_offset >= 0);
  zaf_assert (next_offset >= start_offset);
  if (static_cast<size_t> (start_offset) > m_len
      || static_cast<size_t> (next_offset) > m_len)
    return false;

  size_t replaced = static_cast<size_t> (next_offset - start_offset);
  size_t new_len = m_len - replaced + len;
  ensure_capacity (new_len);
  memmove (m_content + start_offset + len, m_content + next_offset,
           m_len - next_offset);
  memcpy (m_content + start_offset, text, len);
  m_len = new_len;
  ensure_terminated ();
  m_line_events.safe_push (event);
  return true;
}

void
edited_line::print_content (pretty_printer *pp) const
{
  for (const inserted_line *l : m_predecessors)
    {
      print_bytes (pp, l->m_text, l->m_len);
      pp_character (pp, '\n');
    }
  print_bytes (pp, m_content, m_len);
}

void
edited_line::print_diff_lines (pretty_printer *pp, bool with_line) const
{
  for (const inserted_line *l : m_predecessors)
    {
      pp_character (pp, '+');
      print_bytes (pp, l->m_text, l->m_len);
      pp_character (pp, '\n');
    }
  if (!with_line)
    return;
  pp_character (pp, actually_edited_p () ? '+' : ' ');
  print_bytes (pp, m_content, m_len);
}

// ---- Files -----------------------------------------------------------------

edited_line *
edited_file::get_or_insert_line (int line)
{
  if (edited_line *el = find_line (line))
    return el;
  edited_line *el = new edited_line (get_file_cache (), m_filename, line);
  if (!el->valid_p ())
    {
      delete el;
      return nullptr;
    }
  m_edited_lines.insert (line, el);
  return el;
}

bool
edited_file::apply_line_fixit (int line, int start_column, int next_column,
                               const char *text, size_t len)
{
  edited_line *el = get_or_insert_line (line);
  if (!el)
    return false;
  return el->apply_fixit (start_column, next_column, text, len);
}

int
edited_file::effective_column (int line, int column)
{
  edited_line *el = find_line (line);
  return el ? el->effective_column (column) : column;
}

// What ends LINE, one of the lines of CONTENT: a LF (a CR before it
// belongs to the line), a lone CR, or a NUL byte at the end of the file.
static char
line_terminator (byte_span content, byte_span line)
{
  uintptr_t begin = reinterpret_cast<uintptr_t> (content.get_buffer ());
  uintptr_t end
    = reinterpret_cast<uintptr_t> (line.get_buffer () + line.length ());
  if (end < begin || end - begin >= content.length ())
    return '\0';
  return content.get_buffer ()[end - begin] == '\r' ? '\r' : '\n';
}

int
edited_file::get_num_lines ()
{
  if (m_num_lines == -1)
    {
      // The whole file is read first, so that every line lies in the
      // content as it stays.
      byte_span content
        = get_file_cache ().get_source_file_content (m_filename);
      m_num_lines = 0;
      while (byte_span line
             = get_file_cache ().get_source_line (m_filename, m_num_lines + 1))
        {
          m_line_ends.safe_push (line_terminator (content, line));
          m_num_lines++;
        }
    }
  return m_num_lines;
}

const char *
edited_file::line_end (int line_num) const
{
  switch (m_line_ends[line_num - 1])
    {
    case '\n':
      return "\n";
    case '\r':
      return "\r";
    default:
      return "";
    }
}

// Whether line LINE_NUM, edited as EL, is no line of the edited file: a
// last line without an end that the edits emptied.
bool
edited_file::vanishes_p (int line_num, const edited_line *el) const
{
  return line_num == m_num_lines && !m_line_ends[line_num - 1]
         && el->actually_edited_p () && el->empty_p ();
}

// A diff line ends in a LF whatever ended the line in the file; a last
// line without a LF says so, as patch(1) wants.
void
edited_file::print_diff_line_end (pretty_printer *pp, int line_num) const
{
  const char *end = line_end (line_num);
  pp_string (pp, end);
  if (end[0] == '\n')
    return;
  pp_character (pp, '\n');
  if (line_num == m_num_lines)
    pp_string (pp, "\\ No newline at end of file\n");
}

bool
edited_file::print_content (pretty_printer *pp)
{
  int line_count = get_num_lines ();
  for (int line_num = 1; line_num <= line_count; line_num++)
    {
      if (edited_line *el = find_line (line_num))
        el->print_content (pp);
      else
        {
          byte_span line = get_file_cache ().get_source_line (m_filename,
                                                              line_num);
          if (!line)
            return false;
          print_bytes (pp, line.get_buffer (), line.length ());
        }
      pp_string (pp, line_end (line_num));
    }
  return true;
}

char *
edited_file::content_text ()
{
  pretty_printer pp;
  if (!print_content (&pp))
    return nullptr;
  return xstrdup (pp_formatted_text (&pp));
}

void
edited_file::print_diff (pretty_printer *pp, bool show_filenames)
{
  bool show_color = pp_show_color (pp);
  if (show_filenames)
    {
      pp_string (pp, colorize_start (show_color, "diff-filename"));
      pp_string (pp, "--- ");
      pp_string (pp, m_filename);
      pp_newline (pp);
      pp_string (pp, "+++ ");
      pp_string (pp, m_filename);
      pp_newline (pp);
      pp_string (pp, colorize_stop (show_color));
    }

  int line_count = get_num_lines ();
  int line_delta = 0;
  edited_line *el = m_edited_lines.min ();
  while (el)
    {
      int start_of_hunk = el->get_line_num () - context_lines;
      if (start_of_hunk < 1)
        start_of_hunk = 1;
      // A line only inserted before shows one line less of context after
      // it.
      for (;;)
        {
          edited_line *next_el = m_edited_lines.successor (el->get_line_num ());
          if (!next_el)
            break;
          int end_of_printed = el->get_line_num () + context_lines
                               - (el->actually_edited_p () ? 0 : 1);
          if (end_of_printed < next_el->get_line_num () - context_lines)
            break;
          el = next_el;
        }
      int end_of_hunk = el->get_line_num () + context_lines
                        - (el->actually_edited_p () ? 0 : 1);
      if (end_of_hunk > line_count)
        end_of_hunk = line_count;
      line_delta += print_diff_hunk (pp, start_of_hunk, end_of_hunk,
                                     start_of_hunk + line_delta);
      el = m_edited_lines.successor (el->get_line_num ());
    }
}

int
edited_file::print_diff_hunk (pretty_printer *pp, int old_start, int old_end,
                              int new_start)
{
  int old_num_lines = old_end - old_start + 1;
  int new_num_lines = output_line_count (old_start, old_end);
  // An empty run starts at the line before it.
  if (new_num_lines == 0)
    new_start--;
  bool show_color = pp_show_color (pp);
  pp_string (pp, colorize_start (show_color, "diff-hunk"));
  pp_printf (pp, "%s -%i,%i +%i,%i %s", "@@", old_start, old_num_lines,
             new_start, new_num_lines, "@@\n");
  pp_string (pp, colorize_stop (show_color));

  int line_num = old_start;
  while (line_num <= old_end)
    {
      if (edited_line *el = find_line (line_num))
        {
          // A line with inserted lines only is context after them, so it
          // ends its run: the lines removed after it must follow it.
          int last = line_num;
          while (el->actually_edited_p () && (el = find_line (last + 1)))
            last++;
          print_run_of_changed_lines (pp, line_num, last);
          line_num = last + 1;
          continue;
        }
      byte_span line = get_file_cache ().get_source_line (m_filename,
                                                          line_num);
      pp_character (pp, ' ');
      print_bytes (pp, line.get_buffer (), line.length ());
      print_diff_line_end (pp, line_num);
      line_num++;
    }
  return new_num_lines - old_num_lines;
}

void
edited_file::print_run_of_changed_lines (pretty_printer *pp, int start,
                                         int end)
{
  bool show_color = pp_show_color (pp);
  pp_string (pp, colorize_start (show_color, "diff-delete"));
  for (int line_num = start; line_num <= end; line_num++)
    {
      edited_line *el = find_line (line_num);
      zaf_assert (el);
      if (!el->actually_edited_p ())
        continue;
      byte_span line = get_file_cache ().get_source_line (m_filename,
                                                          line_num);
      pp_character (pp, '-');
      print_bytes (pp, line.get_buffer (), line.length ());
      print_diff_line_end (pp, line_num);
    }
  pp_string (pp, colorize_stop (show_color));

  pp_string (pp, colorize_start (show_color, "diff-insert"));
  for (int line_num = start; line_num <= end; line_num++)
    {
      edited_line *el = find_line (line_num);
      zaf_assert (el);
      bool kept = !vanishes_p (line_num, el);
      el->print_diff_lines (pp, kept);
      if (kept)
        print_diff_line_end (pp, line_num);
    }
  pp_string (pp, colorize_stop (show_color));
}

int
edited_file::output_line_count (int old_start, int old_end)
{
  int count = 0;
  for (int line_num = old_start; line_num <= old_end; line_num++)
    {
      edited_line *el = find_line (line_num);
      count += el ? el->output_line_count () - vanishes_p (line_num, el) : 1;
    }
  return count;
}

// ---- The context -----------------------------------------------------------

edit_context::edit_context (file_cache &fc)
  : m_file_cache (fc), m_valid (true),
    m_files (compare_file_names, nullptr, edited_file::delete_cb)
{
}

void
edit_context::add_fixits (rich_location *richloc)
{
  if (!m_valid)
    return;
  if (richloc->seen_impossible_fixit_p ())
    {
      m_valid = false;
      return;
    }
  for (unsigned i = 0; i < richloc->get_num_fixit_hints (); i++)
    if (!apply_fixit (richloc->get_fixit_hint (static_cast<int> (i))))
      m_valid = false;
}

bool
edit_context::apply_fixit (const fixit_hint *hint)
{
  expanded_location start = expand_location (hint->start);
  expanded_location next = expand_location (hint->next_location);
  if (start.file != next.file || start.line != next.line
      || start.column == 0 || next.column == 0)
    return false;
  edited_file &file = get_or_insert_file (start.file);
  if (!m_valid)
    return false;
  return file.apply_line_fixit (start.line, start.column, next.column,
                                hint->text, hint->length);
}

edited_file *
edit_context::get_file (const char *filename)
{
  zaf_assert (filename);
  return m_files.lookup (filename);
}

edited_file &
edit_context::get_or_insert_file (const char *filename)
{
  zaf_assert (filename);
  if (edited_file *file = get_file (filename))
    return *file;
  edited_file *file = new edited_file (*this, filename);
  m_files.insert (filename, file);
  return *file;
}

int
edit_context::effective_column (const char *filename, int line, int column)
{
  edited_file *file = get_file (filename);
  return file ? file->effective_column (line, column) : column;
}

char *
edit_context::file_content_text (const char *filename)
{
  if (!m_valid)
    return nullptr;
  return get_or_insert_file (filename).content_text ();
}

namespace {

struct diff_closure
{
  pretty_printer *pp;
  bool show_filenames;
};

int
print_file_diff (const char *, edited_file *file, void *data)
{
  diff_closure *closure = static_cast<diff_closure *> (data);
  file->print_diff (closure->pp, closure->show_filenames);
  return 0;
}

} // namespace

void
edit_context::write_diff (pretty_printer *pp, bool show_filenames)
{
  if (!m_valid)
    return;
  diff_closure closure = { pp, show_filenames };
  m_files.foreach (print_file_diff, &closure);
}

char *
edit_context::diff_text (bool show_filenames)
{
  if (!m_valid)
    return nullptr;
  pretty_printer pp;
  write_diff (&pp, show_filenames);
  return xstrdup (pp_formatted_text (&pp));
}
