/*
 * Copies a literal's inner bytes, allocates an operator stack and discards directive lines.
 */
#include "dorize/internal.h"
#include "dorize/zz-interim-literals.h"
#include "utility/libvarda.h"
#include <cstring>
bool cpp_interpret_string_notranslate (cpp_reader *, const cpp_string *from, size_t, cpp_string *to, cpp_ttype)
{
  // Drops one byte at each end, so from->len must be at least 2: "ab" has length 4, giving n = 2
  // and to->len = 3 with the NUL.
  size_t n = from->len - 2;
  unsigned char *t = (unsigned char *) xmalloc (n + 1);
  memcpy (t, from->text + 1, n); t[n] = 0;
  to->text = t; to->len = n + 1;
  return true;
}
struct expr_op { int x[12]; };
expr_op *_cpp_expand_op_stack (cpp_reader *reader)
{
  reader->op_stack = (expr_op *) xmalloc (20 * sizeof (expr_op));
  reader->op_limit = reader->op_stack + 20;
  return reader->op_stack;
}
bool _cpp_parse_expr (cpp_reader *reader, bool) { discard_rest_of_line (reader); return true; }
