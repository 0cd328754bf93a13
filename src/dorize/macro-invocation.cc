// Entering a macro: deciding whether a function-like macro is invoked,
// collecting and counting its arguments, pre-expanding and stringifying
// them on demand, and building the replacement list with its padding,
// pasting and __VA_OPT__ rules and its virtual locations.

#include "dorize/builtin-macros.h"
#include "dorize/internal.h"
#include "dorize/macro.h"
#include "dorize/spelling.h"
#include "diagnostic-core.h"
#include "utility/libvarda.h"

#include <cstdlib>
#include <cstring>

namespace {

// Pragma tokens met inside arguments, in a chain whose newest block is
// first.
struct pragma_chain
{
  _cpp_buff *head = nullptr;

  void add (cpp_reader *reader, const cpp_token *token)
  {
    if (!head || buff_room (head) < sizeof (const cpp_token *))
      {
        size_t size = head ? 2 * static_cast<size_t> (head->cur - head->base)
                           : 32 * sizeof (const cpp_token *);
        _cpp_buff *buffer = _cpp_get_buff (reader, size);
        // Linking the new block in front gives the newest-first order that enter_macro depends on
        // when it pushes the blocks back for reading.
        buffer->next = head;
        head = buffer;
      }
    *reinterpret_cast<const cpp_token **> (head->cur) = token;
    head->cur += sizeof (const cpp_token *);
  }
};

// Grows the location array *LOCATIONS of *CAPACITY entries to hold index N.
void
make_location_room (location_t **locations, size_t *capacity, size_t n)
{
  // One step of 1000 is enough because collect_args raises the index by one at a time: index 50
  // with capacity 50 gives 1050. A caller that jumped further ahead could still land outside the
  // array.
  if (n < *capacity)
    return;
  *capacity += 1000;
  *locations = static_cast<location_t *> (
    xrealloc (*locations, *capacity * sizeof (location_t)));
}

// Frees the arrays that collect_args and expand_argument allocated for COUNT records, then the
// buffer. The records live inside BUFFER, so the order matters. They start out zeroed, so an array
// that was not needed is a null pointer, which free ignores. The stringified token is left alone
// because it comes from _cpp_temp_token, not from malloc.
void
release_arguments (cpp_reader *reader, _cpp_buff *buffer, unsigned int count)
{
  macro_argument *args = reinterpret_cast<macro_argument *> (buffer->base);
  for (unsigned int i = 0; i < count; i++)
    {
      free (args[i].expanded);
      free (args[i].locations);
      free (args[i].expanded_locations);
    }
  _cpp_release_buff (reader, buffer);
}

// Reads the arguments after the '(' of NODE's invocation.
_cpp_buff *
collect_args (cpp_reader *reader, cpp_hashnode *node, pragma_chain *pragmas,
              unsigned int *records_used)
{
  // On success the result is a buffer with the argument records at its front and the token
  // pointers after them. The caller owns it and must pass it to release_arguments with
  // *RECORDS_USED. On failure an error has been given, the storage is released, the result is null
  // and *RECORDS_USED is untouched.
  cpp_macro *macro = node->payload.macro;
  unsigned int paramc = macro->parameter_count;
  // A macro without parameters still gets one record, so that whatever stands between the
  // parentheses has a place to go until the count can be checked.
  unsigned int records = paramc ? paramc : 1;
  bool track = reader->opts.track_macro_expansion != 0;
  size_t record_bytes = records * sizeof (macro_argument);
  _cpp_buff *base_buff
    = _cpp_get_buff (reader, record_bytes
                               + 50 * records * sizeof (const cpp_token *));
  _cpp_buff *buff = base_buff;
  macro_argument *args = reinterpret_cast<macro_argument *> (buff->base);
  memset (args, 0, record_bytes);
  buff->cur += record_bytes;

  unsigned int argc = 0;
  const cpp_token *token;
  location_t virt_loc = 0;
  do
    {
      argc++;
      // With two parameters, f(1,2,3,4) puts the third and fourth arguments into args[1] as well,
      // while argc runs on to 4 so that the error can give the true number.
      macro_argument *arg = &args[argc <= records ? argc - 1 : records - 1];
      unsigned int depth = 0;
      size_t ntokens = 0;
      size_t loc_capacity = 50;
      // Matters when an excess argument reuses the last record, which already owns a location
      // array. For a fresh record this frees a null pointer.
      free (arg->locations);
      arg->locations = track ? static_cast<location_t *> (
                                 xmalloc (loc_capacity * sizeof (location_t)))
                             : nullptr;
      const cpp_token **tokens = reinterpret_cast<const cpp_token **> (
        buff->cur);

      for (;;)
        {
          // Two slots are wanted: one for the token about to be read and one for the end marker
          // that closes the argument.
          if (buff_room (buff) < (ntokens + 2) * sizeof (const cpp_token *))
            {
              buff = _cpp_append_extend_buff (
                reader, buff, 1000 * sizeof (const cpp_token *));
              // The argument being read continues in the new buffer, so its start must be fetched
              // again. Finished arguments stay in the older buffers, still reached from base_buff,
              // and their first pointers remain valid.
              tokens = reinterpret_cast<const cpp_token **> (buff->cur);
            }
          token = cpp_get_token_with_location (reader, &virt_loc);

          if (token->type == CPP_PADDING)
            {
              // Leading padding is dropped here and trailing padding after the loop, so an
              // argument made of nothing but padding counts as empty. Padding between tokens is
              // kept, since stringify_argument reads the spacing from it.
              if (ntokens == 0)
                continue;
            }
          else if (token->type == CPP_OPEN_PAREN)
            depth++;
          else if (token->type == CPP_CLOSE_PAREN)
            {
              // The test sees the depth before the decrement. In f((a),b) the first ')' finds 1
              // and is stored as part of the argument; the last finds 0 and ends the list.
              if (depth-- == 0)
                break;
            }
          else if (token->type == CPP_COMMA)
            {
              // The variadic parameter takes the commas.
              if (depth == 0 && !(macro->variadic && argc == paramc))
                break;
            }
          else if (token->type == CPP_EOF
                   || (token->type == CPP_HASH
                       && (token->flags & TF_LINE_START)))
            break;
          else if (token->type == CPP_PRAGMA
                   && !(token->flags & TF_PRAGMA_OPERATOR))
            {
              // The token read lives in the directive's result.
              cpp_token *copy = _cpp_temp_token (reader);
              *copy = *token;
              token = copy;
              while (token->type != CPP_EOF)
                {
                  pragmas->add (reader, token);
                  if (token->type == CPP_PRAGMA_EOL)
                    break;
                  token = cpp_get_token_with_location (reader, &virt_loc);
                }
              reader->state.arg_collection_stage = 2;
              reader->state.expansion_blockers = 1;
              if (token->type == CPP_EOF)
                break;
              continue;
            }

          tokens[ntokens] = token;
          if (track)
            {
              make_location_room (&arg->locations, &loc_capacity, ntokens);
              arg->locations[ntokens] = virt_loc;
            }
          ntokens++;
        }

      while (ntokens > 0 && tokens[ntokens - 1]->type == CPP_PADDING)
        ntokens--;
      // The count leaves out the end marker stored just behind the last token. expand_argument
      // pushes count + 1 tokens to include it and stops when it reads it back.
      arg->count = static_cast<unsigned int> (ntokens);
      arg->first = tokens;
      tokens[ntokens] = &reader->argument_end_token;
      if (track)
        {
          make_location_room (&arg->locations, &loc_capacity, ntokens);
          arg->locations[ntokens] = virt_loc;
        }
      // Excess arguments reuse the last legitimate record and array.
      if (argc <= paramc)
        buff->cur = reinterpret_cast<unsigned char *> (&tokens[ntokens + 1]);
    }
  while (token->type != CPP_CLOSE_PAREN && token->type != CPP_EOF);

  // Fewer arguments than parameters leave the later records zeroed, so releasing just the ones
  // reached is enough.
  unsigned int used = argc < records ? argc : records;
  if (token->type == CPP_EOF)
    {
      // The end of a pre-expanded argument ends that pre-expansion too.
      if (token == &reader->argument_end_token)
        _cpp_backup_tokens (reader, 1);
      cpp_error (reader, CPP_DL_ERROR,
                 "unterminated argument list invoking macro \"%s\"",
                 _cpp_node_name (node));
    }
  else
    {
      // f() passes no argument to a macro without parameters.
      if (paramc == 0 && argc == 1 && args[0].count == 0)
        argc = 0;
      // argc has been corrected for f() by now, so the check compares the number of arguments as
      // the user would count them.
      if (_cpp_arguments_ok (reader, macro, node, argc))
        {
          // An omitted variadic argument swallows a preceding ", ##".
          if (macro->variadic
              && (argc < paramc
                  || (argc == 1 && args[0].count == 0
                      && !reader->opts.strict_std)))
            args[paramc - 1].first = nullptr;
          *records_used = used;
          return base_buff;
        }
    }
  release_arguments (reader, base_buff, used);
  return nullptr;
}

// Looks for the '(' of an invocation of NODE and collects the arguments.
_cpp_buff *
funlike_invocation_p (cpp_reader *reader, cpp_hashnode *node,
                      pragma_chain *pragmas, unsigned int *records_used)
{
  // Returns null when no '(' follows or when collect_args fails. In the first case the token read
  // is put back, so the name can stand as an ordinary identifier with the following text intact.
  const cpp_token *token, *padding = nullptr;
  for (;;)
    {
      token = cpp_get_token (reader);
      if (token->type != CPP_PADDING)
        break;
      zaf_assert (!(token->flags & TF_WHITE_BEFORE));
      // One padding token survives the search. A later one replaces it if the kept one has no
      // source, or if the kept source has no space before it and the new one has no source. A
      // source with a space before it is therefore not lost.
      if (!padding || !padding->val.source
          || (!(padding->val.source->flags & TF_WHITE_BEFORE)
              && !token->val.source))
        padding = token;
    }

  if (token->type == CPP_OPEN_PAREN)
    {
      // enter_macro set stage 1 for the search for '('; stage 2 marks that the arguments
      // themselves are being read.
      reader->state.arg_collection_stage = 2;
      return collect_args (reader, node, pragmas, records_used);
    }

  // The real end of a file is never stepped back over.
  if (token->type != CPP_EOF || token == &reader->argument_end_token)
    {
      // The padding is pushed after the token is backed up, so it is read first and the original
      // order returns.
      _cpp_backup_tokens (reader, 1);
      if (padding)
        _cpp_push_token_context (reader, nullptr, padding, 1);
    }
  return nullptr;
}

// Tells stringify_argument which tokens have a spelling with quotes, and perhaps backslashes, that
// must be escaped inside the new literal.
bool
is_string_or_char (cpp_ttype type)
{
  switch (type)
    {
    case CPP_CHAR: case CPP_WCHAR: case CPP_CHAR16: case CPP_CHAR32:
    case CPP_UTF8CHAR: case CPP_STRING: case CPP_WSTRING: case CPP_STRING16:
    case CPP_STRING32: case CPP_UTF8STRING: case CPP_CHAR_USERDEF:
    case CPP_WCHAR_USERDEF: case CPP_CHAR16_USERDEF: case CPP_CHAR32_USERDEF:
    case CPP_UTF8CHAR_USERDEF: case CPP_STRING_USERDEF:
    case CPP_WSTRING_USERDEF: case CPP_STRING16_USERDEF:
    case CPP_STRING32_USERDEF: case CPP_UTF8STRING_USERDEF:
      return true;
    default:
      return false;
    }
}

// The empty-argument warnings of C90 and C++98.
void
warn_empty_argument (cpp_reader *reader, const cpp_hashnode *node,
                     const cpp_macro *macro, unsigned int n)
{
  // The compatibility option has three states. Above zero it warns under its own name, even
  // without pedantic or in C99 and later; zero silences C even when pedantic; below zero leaves
  // the matter to pedantic. C++ looks at pedantic alone. Macros from system headers and uses
  // inside them are exempt.
  const cpp_reader_options &o = reader->opts;
  bool system = macro->from_system_header
                || (reader->buffer && reader->buffer->system_kind);
  const char *c90 = "invoking macro %s argument %d: empty macro arguments "
                    "are undefined in ISO C90";
  if (o.pedantic && !o.c99 && !system)
    {
      if (o.is_cxx)
        cpp_pedwarning (reader, CPP_W_PEDANTIC,
                        "invoking macro %s argument %d: empty macro arguments "
                        "are undefined in ISO C++98",
                        _cpp_node_name (node), n);
      else if (o.warn_c90_c99_compat)
        cpp_pedwarning (reader,
                        o.warn_c90_c99_compat > 0 ? CPP_W_C90_C99_COMPAT
                                                  : CPP_W_PEDANTIC,
                        c90, _cpp_node_name (node), n);
    }
  else if (o.warn_c90_c99_compat > 0 && !o.is_cxx && !system)
    cpp_warning (reader, CPP_W_C90_C99_COMPAT, c90, _cpp_node_name (node), n);
}

// The replacement list being built: token pointers in a buffer and, with
// tracking, their locations.
struct replacement
{
  // The buffer must not grow once base is set: size() and at() count from base, and nothing here
  // checks for room. replace_args therefore works out an upper bound before it creates the list.
  _cpp_buff *buffer;
  const cpp_token **base;
  location_t *locations;
  // The map by its index: pre-expanding an argument for __VA_OPT__ may
  // enter further maps and move the array.
  const line_maps *set;
  long map_index;

  const line_map_macro *map () const
  {
    // Looked up afresh on each call, so a moved map array does no harm. Index -1 means no map,
    // either because tracking is off or because linemap_enter_macro returned none.
    return map_index < 0 ? nullptr : &set->macro_maps.maps[map_index];
  }

  unsigned int size () const
  {
    return static_cast<unsigned int> (
      reinterpret_cast<const cpp_token **> (buffer->cur) - base);
  }
  const cpp_token *&at (unsigned int i) { return base[i]; }
  void add (const cpp_token *token, location_t virt_loc, location_t def_loc,
            bool through_map, unsigned int index)
  {
    tokens_buff_add_token (buffer, locations, token, virt_loc, def_loc,
                           through_map ? map () : nullptr, index);
  }
  void truncate (unsigned int n)
  {
    // Location entries past the new end stay behind; they lie beyond size().
    buffer->cur = reinterpret_cast<unsigned char *> (base + n);
  }
  void erase (unsigned int i)
  {
    unsigned int n = size ();
    // Tokens and locations are parallel arrays and must shift together. Erasing index 1 of three
    // tokens moves one entry down and leaves two.
    memmove (base + i, base + i + 1, (n - i - 1) * sizeof *base);
    if (locations)
      memmove (locations + i, locations + i + 1,
               (n - i - 1) * sizeof *locations);
    truncate (n - 1);
  }
};

// No __VA_OPT__ is open; the empty list is -1.
const long no_vaopt = -2;

// Turns the tokens added since START into one string literal, pasting
// first where they are marked; SRC is the closing ')'.
void
stringify_vaopt (cpp_reader *reader, replacement *out, long start,
                 const cpp_token *src)
{
  // START is the index of the last token before the construct, so the contents begin one later. A
  // START of -1, for a list that was empty, gives 0.
  unsigned int first = static_cast<unsigned int> (start + 1);
  for (unsigned int i = first; i < out->size (); i++)
    {
      bool paste = out->at (i)->flags & TF_PASTE_LEFT;
      while (paste)
        {
          zaf_assert (i + 1 < out->size ());
          const cpp_token *rhs = out->at (i + 1);
          // Read before pasting, because erase removes the right operand from the list. In a ## b
          // ## c the flag of b says that ab must go on to paste with c.
          bool rhs_paste = rhs->flags & TF_PASTE_LEFT;
          if (!paste_token_pair (reader, reader->outermost_invocation_location,
                                 &out->at (i), rhs))
            break;
          out->erase (i + 1);
          paste = rhs_paste;
        }
    }
  const cpp_token *string
    = stringify_argument (reader, out->base + first, out->size () - first);
  // The ')' carries the mark of a ## that follows the construct. Moving it to the string lets the
  // whole literal be the left operand, since stringify_argument returns a token with no flags.
  copy_with_paste_flag (reader, &string, src);
  out->truncate (first);
  out->add (string, src->location, src->location, false, 0);
}

void
replace_args (cpp_reader *reader, cpp_hashnode *node, cpp_macro *macro,
              macro_argument *args, location_t expansion_point)
{
  // MACRO must have at least one parameter, because the last record is addressed below. The first
  // pass prepares the arguments and bounds the size; the second copies tokens into the list and
  // settles spacing and paste marks. The pasting itself is left for later, except within a
  // stringified __VA_OPT__.
  unsigned int track = reader->opts.track_macro_expansion;
  const cpp_token *tokens = macro->expansion.tokens;
  const cpp_token *limit = tokens + macro_real_token_count (macro);

  // Sizing; arguments are stringified and pre-expanded here, once.
  size_t total = static_cast<size_t> (limit - tokens);
  // The tracked total leaves out the argument tokens. At tracking level 1 they share the map index
  // of their parameter, so the map needs no slot for each of them; from level 2 on it is indexed
  // by output position and uses the full total.
  size_t tracked_total = total;
  for (const cpp_token *src = tokens; src < limit; src++)
    if (src->type == CPP_NAME && src->val.node.node == reader->va_opt_node
        && macro->variadic)
      {
        // The padding before the construct and the one ending it.
        total += 2;
        tracked_total += 2;
      }
    else if (src->type == CPP_MACRO_ARG)
      {
        // A parameter may bring padding on both sides, and its own slot is replaced by the
        // argument's tokens. For x + y with three tokens for x and one for y the bound is 3 + 2 +
        // 2 + 2 + 0 = 9. The list then takes at most 8, as the first parameter gets no padding in
        // front.
        total += 2;
        tracked_total += 2;
        macro_argument *arg = &args[src->val.macro_arg.arg_no - 1];
        if (src->flags & TF_STRINGIFY)
          {
            if (!arg->stringified)
              arg->stringified
                = stringify_argument (reader, arg->first, arg->count);
          }
        else if ((src->flags & TF_PASTE_LEFT)
                 || (src != tokens && (src[-1].flags & TF_PASTE_LEFT)))
          total = total + arg->count - 1;
        else
          {
            // An operand of # or ## uses the argument as written, so just the remaining uses need
            // the pre-expanded form. A second use of the same parameter finds the work already
            // done.
            expand_argument (reader, arg);
            total = total + arg->expanded_count - 1;
          }
      }

  if (total > max_replacement_tokens)
    {
      // Arguments that double at each level would exhaust the memory.
      cpp_error (reader, CPP_DL_ERROR,
                 "the expansion of macro \"%s\" is too large",
                 _cpp_node_name (node));
      // An empty expansion is still pushed, since enter_macro goes on to disable the macro and
      // report it as entered whatever happens here.
      push_pointer_context (reader, node, nullptr, nullptr, 0);
      return;
    }

  replacement out;
  // The extra byte, like the extra location entry below, keeps the request above zero when the
  // replacement list is empty.
  out.buffer = _cpp_get_buff (reader, total * sizeof (const cpp_token *) + 1);
  out.base = reinterpret_cast<const cpp_token **> (out.buffer->base);
  out.locations = nullptr;
  out.set = reader->line_table;
  out.map_index = -1;
  if (track)
    {
      out.locations = static_cast<location_t *> (
        xmalloc ((total + 1) * sizeof (location_t)));
      if (linemap_enter_macro (
            reader->line_table, node, expansion_point,
            static_cast<unsigned int> (track >= 2 ? total : tracked_total)))
        out.map_index = static_cast<long> (out.set->macro_maps.used) - 1;
    }

  vaopt_state vaopt_tracker (reader, macro->variadic,
                             &args[macro->parameter_count - 1]);
  // While a __VA_OPT__ is open this is the index of the last token before its contents. If it
  // still equals size() - 1, the construct has produced nothing so far.
  long vaopt_start = no_vaopt;
  bool directive_padding = !reader->state.directive_mode
                           || reader->state.keep_directive_padding;

  for (const cpp_token *src = tokens; src < limit; src++)
    {
      unsigned int src_index = static_cast<unsigned int> (src - tokens);
      // A ## is recorded as a flag on the token to its left, so the right operand is recognised by
      // looking one token back.
      bool after_paste = src != tokens && (src[-1].flags & TF_PASTE_LEFT);
      switch (vaopt_tracker.update (src))
        {
        case vaopt_state::ERROR:
        case vaopt_state::DROP:
          continue;
        case vaopt_state::BEGIN:
          if (src != tokens && !after_paste)
            out.add (padding_token (reader, src), src->location, 0, false, 0);
          vaopt_start = static_cast<long> (out.size ()) - 1;
          continue;
        case vaopt_state::END:
          if (vaopt_tracker.stringify ())
            stringify_vaopt (reader, &out, vaopt_start, src);
          else
            {
              // In a ## __VA_OPT__(b) c with no variable arguments the construct adds nothing, and
              // a still carries the paste mark. It is cleared here, or a would try to paste with
              // whatever comes after the construct.
              unsigned int n = out.size ();
              if (vaopt_start >= 0 && n - 1 == static_cast<unsigned int> (
                                        vaopt_start)
                  && (out.at (n - 1)->flags & TF_PASTE_LEFT))
                copy_with_paste_flag (reader, &out.at (n - 1),
                                      &reader->paste_avoidance_token);
              if (src->flags & TF_PASTE_LEFT)
                {
                  // A ## follows the ')'. The paste-avoidance tokens at the end of the contents
                  // would stand between the two operands, so they go, but not beyond the start of
                  // the construct. The last real token then takes over the mark of the ')'.
                  while (static_cast<long> (out.size ()) - 1 > vaopt_start
                         && out.at (out.size () - 1)
                              == &reader->paste_avoidance_token)
                    out.truncate (out.size () - 1);
                  if (out.size ()
                      && out.at (out.size () - 1)->type != CPP_PADDING)
                    copy_with_paste_flag (reader, &out.at (out.size () - 1),
                                          src);
                }
              else
                // So that __VA_OPT__(c)d does not paste.
                out.add (&reader->paste_avoidance_token, src->location, 0,
                         false, 0);
            }
          vaopt_start = no_vaopt;
          continue;
        case vaopt_state::INCLUDE:
          break;
        }

      if (src->type != CPP_MACRO_ARG)
        {
          out.add (src, src->location, src->location, true,
                   track >= 2 ? out.size () : src_index);
          continue;
        }

      unsigned int n = src->val.macro_arg.arg_no;
      macro_argument *arg = &args[n - 1];
      // True for a parameter that comes first inside __VA_OPT__. It gets no padding in front, so a
      // ## before the construct meets a real token.
      bool at_vaopt_start
        = vaopt_start != no_vaopt
          && static_cast<long> (out.size ()) - 1 == vaopt_start;
      const cpp_token **from;
      const location_t *from_locs;
      unsigned int count;
      long paste_flag = -1;

      if (src->flags & TF_STRINGIFY)
        {
          from = &arg->stringified;
          from_locs = nullptr;
          count = 1;
        }
      else if (src->flags & TF_PASTE_LEFT)
        {
          // Left operand of ##, which may be a right operand too. If x is empty in a ## x ## b,
          // nothing is added and a keeps its mark, so a pastes with b.
          from = arg->first;
          from_locs = arg->locations;
          count = arg->count;
        }
      else if (after_paste)
        {
          // Right operand of ## with no further ## after it. What is already in the list decides
          // whether the pending paste must be cancelled.
          from = arg->first;
          from_locs = arg->locations;
          count = arg->count;
          unsigned int size = out.size ();
          if (size)
            {
              const cpp_token *last = out.at (size - 1);
              if (last->type == CPP_COMMA && macro->variadic
                  && n == macro->parameter_count)
                {
                  // This is the ", ## __VA_ARGS__" rule. A null first, set by collect_args, means
                  // the variable argument was omitted, and the comma goes. Otherwise the comma
                  // stays but loses its paste mark, so it is followed by the argument and not
                  // pasted to it.
                  if (!from)
                    out.truncate (size - 1);
                  else
                    paste_flag = size - 1;
                }
              else if (count == 0 && !at_vaopt_start)
                paste_flag = size - 1;
            }
        }
      else
        {
          from = arg->expanded;
          from_locs = arg->expanded_locations;
          count = arg->expanded_count;
          if (at_vaopt_start)
            while (count && (*from)->type == CPP_PADDING)
              {
                from++;
                if (from_locs)
                  from_locs++;
                count--;
              }
        }

      // The padding carries the spacing in front of the parameter over to the first token of its
      // argument. It is left out after ##, where it would come between the operands.
      if (directive_padding && src != tokens && !after_paste
          && !at_vaopt_start)
        out.add (padding_token (reader, src), src->location, 0, false, 0);

      for (unsigned int i = 0; i < count; i++)
        out.add (from[i], from_locs ? from_locs[i] : from[i]->location,
                 src->location, true, track >= 2 ? out.size () : src_index);
      // With x standing for a b, x ## y pastes b and y, so the mark belongs on the last token of
      // the argument.
      if (count && (src->flags & TF_PASTE_LEFT))
        paste_flag = out.size () - 1;
      if (count == 0)
        warn_empty_argument (reader, node, macro, n);

      // The argument's last token must not paste with what follows.
      if (!reader->state.directive_mode && !(src->flags & TF_PASTE_LEFT))
        out.add (&reader->paste_avoidance_token, src->location, 0, false, 0);

      // SRC supplies the flag: it sets the mark when a ## follows the parameter and clears it in
      // the cases chosen for a right operand above.
      if (paste_flag >= 0)
        copy_with_paste_flag (reader,
                              &out.at (static_cast<unsigned int> (paste_flag)),
                              src);
    }

  unsigned int size = out.size ();
  if (track)
    push_tracked_context (reader, node, out.buffer, out.locations, out.base,
                          size);
  else
    push_pointer_context (reader, node, out.buffer, out.base, size);
  num_macro_tokens_counter += size;
}

// Pushes the real replacement tokens of MACRO, which has no parameters.
void
push_plain_expansion (cpp_reader *reader, cpp_hashnode *node,
                      cpp_macro *macro, location_t location)
{
  // Without tracking the context reads the macro's own token array directly. With tracking a list
  // of pointers to those tokens is built, so that each can have a virtual location beside it.
  unsigned int count = macro_real_token_count (macro);
  const cpp_token *tokens = macro->expansion.tokens;
  if (!reader->opts.track_macro_expansion)
    _cpp_push_token_context (reader, node, tokens, count);
  else
    {
      const line_map_macro *map
        = linemap_enter_macro (reader->line_table, node, location, count);
      _cpp_buff *buffer
        = _cpp_get_buff (reader, count * sizeof (const cpp_token *) + 1);
      location_t *locations = static_cast<location_t *> (
        xmalloc ((count + 1) * sizeof (location_t)));
      for (unsigned int i = 0; i < count; i++)
        tokens_buff_add_token (buffer, locations, &tokens[i],
                               tokens[i].location, tokens[i].location, map,
                               i);
      push_tracked_context (reader, node, buffer, locations,
                            reinterpret_cast<const cpp_token **> (
                              buffer->base),
                            count);
    }
  num_macro_tokens_counter += count;
}

} // namespace

bool
_cpp_arguments_ok (cpp_reader *reader, cpp_macro *macro,
                   const cpp_hashnode *node, unsigned int argc)
{
  unsigned int paramc = macro->parameter_count;
  if (argc == paramc)
    return true;
  const cpp_reader_options &o = reader->opts;
  // A variadic macro may lack its last argument. With parameters a, b and "...", f(1,2) passes
  // with at most a pedantic warning, while f(1) is one short even so and gets the error.
  if (argc + 1 == paramc && macro->variadic)
    {
      if (o.pedantic && !macro->from_system_header && !o.va_opt)
        cpp_pedwarning (reader, CPP_W_PEDANTIC,
                        o.is_cxx ? "ISO C++11 requires at least one argument "
                                   "for the \"...\" in a variadic macro"
                                 : "ISO C99 requires at least one argument "
                                   "for the \"...\" in a variadic macro");
      return true;
    }
  if (argc < paramc)
    cpp_error (reader, CPP_DL_ERROR,
               "macro \"%s\" requires %u arguments, but only %u given",
               _cpp_node_name (node), paramc, argc);
  else
    cpp_error (reader, CPP_DL_ERROR,
               "macro \"%s\" passed %u arguments, but takes just %u",
               _cpp_node_name (node), argc, paramc);
  if (macro->definition_location > 2)
    cpp_error_at (reader, CPP_DL_NOTE, macro->definition_location,
                  "macro \"%s\" defined here", _cpp_node_name (node));
  return false;
}

void
expand_argument (cpp_reader *reader, macro_argument *arg)
{
  // The result is cached in the record, so one pre-expansion serves all uses of the parameter. An
  // empty argument keeps a null array and a count of zero.
  if (arg->count == 0 || arg->expanded)
    return;
  bool track = reader->opts.track_macro_expansion != 0;
  unsigned char saved_traditional = reader->opts.warn_traditional;
  unsigned char saved_ignored = reader->state.pragma_operator_ignored;
  // Switched off for the pre-expansion and restored at the end. With it off, enter_macro does not
  // warn about a function-like name without arguments met in here.
  reader->opts.warn_traditional = 0;
  reader->state.pragma_operator_ignored = 1;

  size_t capacity = 256;
  arg->expanded = static_cast<const cpp_token **> (
    xmalloc (capacity * sizeof (const cpp_token *)));
  if (track)
    arg->expanded_locations
      = static_cast<location_t *> (xmalloc (capacity * sizeof (location_t)));

  // The extra token is the end marker from collect_args. It reads as CPP_EOF and stops the loop
  // before anything behind the argument is consumed.
  if (track)
    push_tracked_context (reader, nullptr, nullptr, arg->locations,
                          arg->first, arg->count + 1);
  else
    push_pointer_context (reader, nullptr, nullptr, arg->first,
                          arg->count + 1);
  // enter_macro tests both counters to limit how deeply pre-expansions may nest and how many
  // argument tokens may be waiting in them, so each addition must be undone after the loop.
  reader->argument_nesting++;
  reader->pending_argument_tokens += arg->count;
  for (;;)
    {
      location_t loc;
      const cpp_token *token = cpp_get_token_with_location (reader, &loc);
      if (token->type == CPP_EOF)
        break;
      size_t n = arg->expanded_count;
      if (n >= capacity)
        {
          capacity = 2 * (n + 1);
          arg->expanded = static_cast<const cpp_token **> (
            xrealloc (arg->expanded, capacity * sizeof (const cpp_token *)));
          if (track)
            arg->expanded_locations = static_cast<location_t *> (xrealloc (
              arg->expanded_locations, capacity * sizeof (location_t)));
        }
      arg->expanded[n] = token;
      if (track)
        arg->expanded_locations[n] = loc;
      arg->expanded_count++;
    }
  reader->argument_nesting--;
  reader->pending_argument_tokens -= arg->count;
  // Reading the end marker leaves the argument's context in place, so it is popped here by hand.
  _cpp_pop_context (reader);

  reader->opts.warn_traditional = saved_traditional;
  reader->state.pragma_operator_ignored = saved_ignored;
}

const cpp_token *
stringify_argument (cpp_reader *reader, const cpp_token **first,
                    unsigned int count)
{
  // The text grows at the free end of the unaligned buffer, which is
  // committed at the end.
  _cpp_buff *&buff = reader->unaligned_chain;
  auto make_room = [&] (size_t used, size_t need) {
    if (buff_room (buff) < used + need)
      _cpp_extend_buff (reader, &buff, used + need);
  };
  size_t used = 0;
  // Room for both quotes and the final null, which is all an empty argument needs to become "".
  make_room (used, 3);
  buff->cur[used++] = '"';

  const cpp_token *source = nullptr;
  bool first_token = true;
  size_t backslash_count = 0;
  unsigned char *scratch = nullptr;
  size_t scratch_size = 0;
  for (unsigned int i = 0; i < count; i++)
    {
      const cpp_token *token = first[i];
      if (token->type == CPP_PADDING)
        {
          // The spacing before the next token comes from the source of this padding. A source with
          // a space in front is not replaced by later padding, so several paddings in a row still
          // yield one space.
          if (!source
              || (!(source->flags & TF_WHITE_BEFORE) && !token->val.source))
            source = token->val.source;
          continue;
        }

      bool escaped = is_string_or_char (static_cast<cpp_ttype> (token->type));
      size_t len = cpp_token_len (token);
      // Escaping can lengthen a literal, hence four bytes for each byte of its spelling. The other
      // three are for a separating space, the closing quote and the final null.
      make_room (used, (escaped ? 4 * len : len) + 3);

      if (!first_token)
        {
          if (!source)
            source = token;
          // No space is written before the first token, and between two tokens any amount of white
          // space becomes a single one.
          if (source->flags & TF_WHITE_BEFORE)
            buff->cur[used++] = ' ';
        }
      source = nullptr;
      first_token = false;

      if (escaped)
        {
          // A literal is spelled into the scratch area first, because the escaped form is made by
          // reading one place and writing to another.
          if (scratch_size < len)
            {
              scratch_size = len;
              scratch = static_cast<unsigned char *> (
                xrealloc (scratch, scratch_size));
            }
          unsigned char *end = cpp_spell_token (reader, token, scratch, true);
          used = static_cast<size_t> (
            quote_string_into (buff->cur + used, scratch,
                               static_cast<size_t> (end - scratch))
            - buff->cur);
        }
      else
        used = static_cast<size_t> (
          cpp_spell_token (reader, token, buff->cur + used, true) - buff->cur);

      if (token->type == CPP_OTHER && token->val.str.text[0] == '\\')
        backslash_count++;
      else
        backslash_count = 0;
    }
  free (scratch);

  // Counts the stray backslashes at the very end. If the number is odd, the last one would escape
  // the closing quote, so it is dropped: three become two.
  bool final_backslash = backslash_count & 1;
  if (final_backslash)
    used--;
  buff->cur[used++] = '"';
  buff->cur[used] = '\0';
  unsigned char *text = buff->cur;
  // Commits the text along with its null, while the token's length leaves the null out.
  buff->cur += used + 1;
  if (final_backslash)
    cpp_error (reader, CPP_DL_WARNING,
               "invalid string literal, ignoring final '\\'");

  cpp_token *token = _cpp_temp_token (reader);
  token->type = CPP_STRING;
  token->flags = 0;
  token->val.str.text = text;
  token->val.str.len = static_cast<unsigned int> (used);
  return token;
}

// Replaces *SLOT with a copy that differs just in its paste mark, taken from SOURCE. The old token
// may belong to the macro's definition or be used again elsewhere, so it must not be changed in
// place.
void
copy_with_paste_flag (cpp_reader *reader, const cpp_token **slot,
                      const cpp_token *source)
{
  const cpp_token *old = *slot;
  cpp_token *copy = _cpp_temp_token (reader);
  copy->type = old->type;
  copy->val = old->val;
  copy->location = old->location;
  copy->flags = static_cast<unsigned short> (
    (old->flags & ~TF_PASTE_LEFT) | (source->flags & TF_PASTE_LEFT));
  *slot = copy;
}

int
enter_macro (cpp_reader *reader, cpp_hashnode *node, const cpp_token *name,
             location_t location)
{
  reader->include_guard_valid = false;
  reader->state.header_names_ok = 0;
  reader->expansion_pending = true;

  if (node->node_kind == HN_BUILTIN_MACRO)
    {
      reader->expansion_pending = false;
      const cpp_hashnode *outer = reader->outermost_macro_node;
      bool outer_function_like
        = outer && outer->node_kind == HN_USER_MACRO && outer->payload.macro
          && outer->payload.macro->function_like;
      location_t end = outer_function_like
                           && reader->opts.track_macro_expansion
                         ? location
                         : reader->outermost_invocation_location;
      return expand_builtin_macro (reader, node, location, end);
    }

  cpp_macro *macro = node->payload.macro;
  pragma_chain pragmas;
  if (macro->function_like)
    {
      if (reader->argument_nesting >= max_argument_nesting
          || reader->pending_argument_tokens > max_pending_argument_tokens)
        {
          // Reported once: the flag silences the error until a function-like macro is met again
          // outside argument pre-expansion.
          if (!reader->argument_nesting_reported)
            cpp_error_at (reader, CPP_DL_ERROR, location,
                          "macro arguments nested too deeply in the "
                          "invocation of \"%s\"",
                          _cpp_node_name (node));
          reader->argument_nesting_reported = true;
          reader->expansion_pending = false;
          return 0;
        }
      if (reader->argument_nesting == 0)
        reader->argument_nesting_reported = false;

      // Arguments are collected unexpanded, since # and ## need them as written. token_keep_count
      // is raised as well, because collect_args holds pointers to the tokens it has read. Both are
      // lowered again before the result is looked at.
      reader->state.expansion_blockers++;
      reader->token_keep_count++;
      reader->state.arg_collection_stage = 1;
      unsigned int records = 0;
      _cpp_buff *buffer
        = funlike_invocation_p (reader, node, &pragmas, &records);
      reader->state.arg_collection_stage = 0;
      reader->state.expansion_blockers--;
      reader->token_keep_count--;

      if (!buffer)
        {
          if (reader->opts.warn_traditional && !macro->from_system_header)
            cpp_warning (reader, CPP_W_TRADITIONAL,
                         "function-like macro \"%s\" must be used with "
                         "arguments in traditional C",
                         _cpp_node_name (node));
          if (pragmas.head)
            _cpp_release_buff (reader, pragmas.head);
          reader->expansion_pending = false;
          return 0;
        }
      // Must come before HN_DISABLED is set, because it pre-expands the arguments. With f(x)
      // defined as x+1, the inner call in f(f(1)) is expanded there, giving 1+1+1.
      if (macro->parameter_count > 0)
        replace_args (reader, node, macro,
                      reinterpret_cast<macro_argument *> (buffer->base),
                      location);
      // The list built by replace_args has its own copies of the token pointers, so the records
      // can go now.
      release_arguments (reader, buffer, records);
    }

  node->node_flags |= HN_DISABLED;
  if (!(node->node_flags & HN_USED))
    _cpp_notify_macro_use (reader, node, location);
  if (reader->cb.used)
    reader->cb.used (reader, location, node);
  macro->used = 1;

  // Covers object-like macros and function-like ones without parameters; the others were pushed by
  // replace_args.
  if (macro->parameter_count == 0)
    push_plain_expansion (reader, node, macro, location);

  if (pragmas.head)
    {
      if (!reader->state.directive_mode)
        _cpp_push_token_context (reader, nullptr, padding_token (reader, name),
                                 1);
      // Newest first, so that the oldest pragma tokens are read first.
      for (_cpp_buff *b = pragmas.head, *next; b; b = next)
        {
          next = b->next;
          // Each block is handed to a context of its own, so it has to be cut from the chain
          // first. The link is saved beforehand to continue the walk.
          b->next = nullptr;
          unsigned int n = static_cast<unsigned int> (
            (b->cur - b->base) / sizeof (const cpp_token *));
          push_pointer_context (reader, nullptr, b,
                                reinterpret_cast<const cpp_token **> (b->base),
                                n);
          if (!reader->opts.track_macro_expansion)
            num_macro_tokens_counter += n;
        }
      reader->expansion_pending = false;
      return 2;
    }
  reader->expansion_pending = false;
  return 1;
}
