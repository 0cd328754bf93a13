// Macros of traditional mode: their replacement is text, cut into blocks
// at each parameter reference, written back with the parameters' names,
// and compared with differences of white space outside quotes allowed.

#include "diagnostic-core.h"
#include "dorize/internal.h"
#include "dorize/macro.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"

#include <cstdlib>

namespace {

// NUL counts as white space here, and so do line ends, unlike in _cpp_trad_skip_whitespace, which
// stops at '\r' and '\n'.
bool
is_trad_space (unsigned char c)
{
  return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\0'
         || c == '\r' || c == '\n';
}

// Blocks lie end to end, spaced by the same text_block_size that placed them. Nothing marks the
// end but a block whose arg_index is 0, so callers must stop there before stepping on.
const text_block *
next_block (const text_block *b)
{
  return reinterpret_cast<const text_block *> (
    reinterpret_cast<const unsigned char *> (b)
    + text_block_size (b->text_len));
}

// Valid only for a macro with parameters; without them expansion.text is plain text with no block
// records.
const text_block *
first_block (const cpp_macro *macro)
{
  return reinterpret_cast<const text_block *> (macro->expansion.text);
}

bool
starts_identifier (const cpp_reader *reader, unsigned char c)
{
  return ISIDST (c) || (c == '$' && reader->opts.dollars_in_identifiers);
}

// Reads "(a, b)" with the context at '('; 1 when it is well formed, 0 for
// a syntax error, -1 for a duplicate (reported).  *COUNT parameters are
// saved in every case.
int
read_trad_parameters (cpp_reader *reader, unsigned int *count)
{
  trad_line &l = reader->trad_line_buffer;
  expansion_context *context = reader->current_context;
  const unsigned char *cur = context->first.text + 1;
  for (;;)
    {
      // The line buffer is only scratch here. Skipped white space and names are copied into it
      // without a room check, so rewinding before each step keeps them within what the caller
      // reserved.
      l.cur = l.base;
      cur = _cpp_trad_skip_whitespace (reader, cur, true);
      context->first.text = cur;
      if (!starts_identifier (reader, *cur))
        break;
      cpp_hashnode *node = _cpp_trad_lex_identifier (reader, cur);
      // A refused parameter is not counted, so the caller's _cpp_unsave_parameters covers only
      // those that were saved.
      if (!_cpp_save_parameter (reader, *count, node, node))
        return -1;
      ++*count;
      l.cur = l.base;
      // _cpp_trad_lex_identifier returns the node and leaves the end of the name in first.text, so
      // reading resumes from there.
      cur = _cpp_trad_skip_whitespace (reader, context->first.text, true);
      context->first.text = cur;
      if (*cur == ',')
        {
          cur++;
          continue;
        }
      if (*cur != ')')
        return 0;
      context->first.text = cur + 1;
      return 1;
    }
  // Only "()" is accepted here. "(a,)" also arrives at a ')', but with *count at 1, and is a
  // syntax error.
  if (*cur == ')' && *count == 0)
    {
      context->first.text = cur + 1;
      return 1;
    }
  return 0;
}

} // namespace

cpp_macro *
_cpp_create_trad_definition (cpp_reader *reader)
{
  trad_line &l = reader->trad_line_buffer;
  cpp_buffer *buffer = reader->buffer;
  expansion_context *context = reader->current_context;
  l.cur = l.base;
  context->first.text = buffer->cur;
  // The line ends at its newline, which the cleaned line always has.
  const unsigned char *end = buffer->cur;
  while (*end != '\n' && *end != '\r')
    end++;
  context->last.text = end;
  // The skipping and identifier helpers write without checking, so the whole line must fit before
  // either is called.
  _cpp_trad_line_room (reader, static_cast<size_t> (end - buffer->cur) + 3);

  unsigned int nparams = 0;
  bool function_like = false;
  cpp_hashnode **params = nullptr;

  if (*buffer->cur == '(')
    {
      function_like = true;
      int well_formed = read_trad_parameters (reader, &nparams);
      if (well_formed != 1)
        {
          if (well_formed == 0)
            cpp_error (reader, CPP_DL_ERROR,
                       "syntax error in macro parameter list");
          const unsigned char *cur = context->first.text;
          if (*cur == ')')
            cur++;
          // Consume the directive's line.
          l.cur = l.base;
          // The rest of a rejected line is scanned only to get past it; the blocker keeps macro
          // names in it from being expanded. Each increment needs its decrement before returning.
          reader->state.expansion_blockers++;
          cur = _cpp_trad_skip_whitespace (
            reader, cur, reader->opts.drop_comments_in_macros);
          buffer->cur = cur;
          _cpp_scan_out_logical_line (reader, nullptr, false);
          reader->state.expansion_blockers--;
          _cpp_unsave_parameters (reader, nparams);
          return nullptr;
        }
      // For "()" this commits zero bytes: the macro is function-like, yet parameter_count is 0 and
      // its text is stored without blocks.
      params = reinterpret_cast<cpp_hashnode **> (
        _cpp_commit_buff (reader, nparams * sizeof (cpp_hashnode *)));
    }

  cpp_macro *macro = _cpp_new_macro (
    reader, MACRO_TRADITIONAL, _cpp_aligned_alloc (reader,
                                                   macro_record_size (1)));
  macro->function_like = function_like;
  macro->parameters = params;
  macro->parameter_count = static_cast<unsigned short> (nparams);

  l.cur = l.base;
  const unsigned char *cur = _cpp_trad_skip_whitespace (
    reader, context->first.text, reader->opts.drop_comments_in_macros);
  // Drops the white space just copied, so the replacement does not begin with it.
  l.cur = l.base;
  buffer->cur = cur;
  reader->state.expansion_blockers++;
  // Passing the macro makes the scan call save_replacement_text at each parameter it meets. That
  // depends on the names still being marked as parameters, so they are unsaved only afterwards.
  // The text after the last reference is left in the line buffer.
  _cpp_scan_out_logical_line (reader, macro, false);
  reader->state.expansion_blockers--;
  _cpp_unsave_parameters (reader, nparams);

  // Only the text after the last parameter reference can be trimmed here; earlier pieces are
  // already saved. A '\r' stops the trimming.
  while (l.cur > l.base && is_trad_space (l.cur[-1]) && l.cur[-1] != '\r')
    l.cur--;
  // Index 0 marks the closing block, which is written even when no text is left, as every walk
  // over the blocks ends on it.
  save_replacement_text (reader, macro, 0);
  return macro;
}

void
save_replacement_text (cpp_reader *reader, cpp_macro *macro,
                       unsigned int arg_index)
{
  trad_line &l = reader->trad_line_buffer;
  size_t len = static_cast<size_t> (l.cur - l.base);
  // A line may expand to a multiple of what the definitions hold.
  reader->trad_bound.definitions += len;

  // Without parameters token_count is the text's length, leaving out the newline that is stored
  // for when the text is pushed and scanned.
  if (macro->parameter_count == 0)
    {
      unsigned char *text = _cpp_unaligned_alloc (reader, len + 1);
      memcpy (text, l.base, len);
      text[len] = '\n';
      macro->expansion.text = text;
      macro->token_count = static_cast<unsigned int> (len);
      return;
    }

  // The blocks so far sit uncommitted in the aligned buffer.
  size_t block = text_block_size (len);
  // With parameters token_count is the size in bytes of the blocks so far, and so the offset of
  // the next one. The buffer's cur stays put until the commit, so the room needed includes the
  // earlier blocks.
  size_t have = macro->token_count;
  if (buff_room (reader->aligned_chain) < have + block)
    _cpp_extend_buff (reader, &reader->aligned_chain, have + block);
  text_block *b
    = reinterpret_cast<text_block *> (reader->aligned_chain->cur + have);
  // For f(a) with the body "x a y" the blocks are "x " with index 1 and " y" with index 0; indexes
  // count parameters from 1.
  b->text_len = static_cast<uint32_t> (len);
  b->arg_index = static_cast<uint16_t> (arg_index);
  memcpy (block_text (b), l.base, len);
  macro->token_count = static_cast<unsigned int> (have + block);
  // The text after this parameter starts again at the base, as a block of its own.
  l.cur = l.base;
  if (arg_index == 0)
    macro->expansion.text = _cpp_commit_buff (reader, macro->token_count);
}

// The length with parameter names written back: for the blocks "x ", a, " y" it is 2 + 1 + 2 = 5.
// token_count would not do there, since it counts the block records too.
size_t
_cpp_replacement_text_len (const cpp_macro *macro)
{
  if (!macro->function_like || macro->parameter_count == 0)
    return macro->token_count;
  size_t len = 0;
  for (const text_block *b = first_block (macro);; b = next_block (b))
    {
      len += b->text_len;
      if (!b->arg_index)
        return len;
      len += macro->parameters[b->arg_index - 1]->identifier.name_len;
    }
}

// Returns the end of what was written and adds no terminator; DEST must hold
// _cpp_replacement_text_len bytes.
unsigned char *
_cpp_copy_replacement_text (const cpp_macro *macro, unsigned char *dest)
{
  if (!macro->function_like || macro->parameter_count == 0)
    {
      memcpy (dest, macro->expansion.text, macro->token_count);
      return dest + macro->token_count;
    }
  for (const text_block *b = first_block (macro);; b = next_block (b))
    {
      memcpy (dest, block_text (b), b->text_len);
      dest += b->text_len;
      if (!b->arg_index)
        return dest;
      const cpp_hashnode *param = macro->parameters[b->arg_index - 1];
      memcpy (dest, param->identifier.name, param->identifier.name_len);
      dest += param->identifier.name_len;
    }
}

// Turns each run of white space outside quotes into one space, so "a  b" matches "a b" but not
// "ab". *QUOTE carries the open quote in and out, because a string may continue across a parameter
// reference into the next block. The result is never longer than LEN.
size_t
canonicalize_trad_text (unsigned char *dest, const unsigned char *src,
                        size_t len, unsigned char *quote)
{
  unsigned char *start = dest;
  unsigned char open = *quote;
  const unsigned char *end = src + len;
  while (src < end)
    {
      unsigned char c = *src++;
      if (!open && is_trad_space (c))
        {
          while (src < end && is_trad_space (*src))
            src++;
          c = ' ';
        }
      else if (c == '"' || c == '\'')
        {
          // The other quote character is ordinary text inside a string: the apostrophe in "it's"
          // opens nothing.
          if (!open)
            open = c;
          else if (c == open)
            open = 0;
        }
      *dest++ = c;
    }
  *quote = open;
  return static_cast<size_t> (dest - start);
}

// Only A's parameter_count picks the layout both are read with, so the two macros must have equal
// counts.
bool
_cpp_expansions_different_trad (const cpp_macro *a, const cpp_macro *b)
{
  // One allocation serves both texts, since neither grows when canonicalized; the extra byte keeps
  // the size above zero when both are empty.
  unsigned char *p1
    = static_cast<unsigned char *> (xmalloc (a->token_count + b->token_count
                                             + 1));
  unsigned char *p2 = p1 + a->token_count;
  unsigned char quote1 = 0, quote2 = 0;
  bool different = false;

  if (a->parameter_count == 0)
    {
      size_t len1 = canonicalize_trad_text (p1, a->expansion.text,
                                            a->token_count, &quote1);
      size_t len2 = canonicalize_trad_text (p2, b->expansion.text,
                                            b->token_count, &quote2);
      different = len1 != len2 || memcmp (p1, p2, len1) != 0;
    }
  else
    {
      const text_block *b1 = first_block (a), *b2 = first_block (b);
      for (;; b1 = next_block (b1), b2 = next_block (b2))
        {
          // Equal indexes are checked first, so both chains reach their closing block together and
          // neither is walked past its end.
          if (b1->arg_index != b2->arg_index)
            {
              different = true;
              break;
            }
          // Each pair of blocks overwrites the last one's text in the scratch space, while quote1
          // and quote2 persist from block to block.
          size_t len1 = canonicalize_trad_text (p1, block_text (b1),
                                                b1->text_len, &quote1);
          size_t len2 = canonicalize_trad_text (p2, block_text (b2),
                                                b2->text_len, &quote2);
          if (len1 != len2 || memcmp (p1, p2, len1) != 0)
            {
              different = true;
              break;
            }
          if (!b1->arg_index)
            break;
        }
    }
  free (p1);
  return different;
}
