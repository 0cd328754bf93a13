// Directive dispatch: recognising a directive at the start of a line, the
// rules for skipped groups, preprocessed and assembly input and directives
// inside macro arguments, the diagnostics of extensions, the helpers every
// handler shares; and the conditional directives with their per-buffer
// stack and the bookkeeping of the include-guard scan.

#include "dorize/internal.h"
#include "dorize/macro.h"
#include "dorize/rich-location.h"
#include "dorize/spelling.h"
#include "diagnostic-core.h"

namespace {

// The row for lines such as "# 33 "file" 1 3".
const directive_entry linemarker_entry
  = { handle_linemarker, "#", 1, DIR_ORIGIN_KANDR, DIR_PREPROCESSED_OK };

// The row's address stands for the directive's identity, which is why this returns a reference:
// is_directive and the diagnostics compare addresses. INDEX is not checked, so it must be one of
// the DIRECTIVE_ codes below DIRECTIVE_COUNT.
const directive_entry &
directive_row (int index)
{
  return _cpp_directive_table[index];
}

// Compares addresses, so it is false for linemarker_entry, which lies outside the table, and while
// current_directive is null.
bool
is_directive (const cpp_reader *reader, int index)
{
  return reader->current_directive == &directive_row (index);
}

// Only usable while a handler runs: _cpp_handle_directive sets current_directive just before and
// finish_directive clears it. Under a line marker the answer is "#".
const char *
directive_name (const cpp_reader *reader)
{
  return reader->current_directive->name;
}

// "#%s before C23 is a ZAF extension" in its C or C++ form.
void
pedwarn_before_c23 (cpp_reader *reader, const char *name)
{
  cpp_pedwarning (reader, CPP_W_PEDANTIC,
                  reader->opts.is_cxx ? "#%s before C++23 is a ZAF extension"
                                      : "#%s before C23 is a ZAF extension",
                  name);
}

// Called for skipped directives too, since the traditional C advice at the end also applies there;
// the extension and deprecation messages are kept to groups being read. INDENTED tells whether
// blanks stood before the #.
void
directive_diagnostics (cpp_reader *reader, const directive_entry *dir,
                       bool indented)
{
  const cpp_reader_options &o = reader->opts;
  bool import = dir == &directive_row (DIRECTIVE_IMPORT);
  if (!reader->state.skipping_group)
    {
      // At most one branch speaks. Under pedantic an extension gets the first message and not the
      // deprecation one; without pedantic it falls through to the deprecation test, which also
      // takes #import outside Objective-C.
      if (dir->origin == DIR_ORIGIN_EXTENSION && !(import && o.is_objc)
          && o.pedantic)
        cpp_pedwarning (reader, CPP_W_PEDANTIC, "#%s is a ZAF extension",
                        dir->name);
      else if (((dir->flags & DIR_DEPRECATED) || (import && !o.is_objc))
               && o.warn_deprecated)
        cpp_warning (reader, CPP_W_DEPRECATED,
                     "#%s is a deprecated ZAF extension", dir->name);
      else if (dir == &directive_row (DIRECTIVE_WARNING))
        {
          // Where #warning is not yet standard and pedantic is on, this is a pedantic complaint;
          // in the remaining cases it is a plain compatibility warning, given only when that
          // option is positive.
          if (o.pedantic && !o.warning_directive)
            pedwarn_before_c23 (reader, dir->name);
          else if (o.warn_c11_c23_compat > 0)
            cpp_warning (reader, CPP_W_C11_C23_COMPAT,
                         "#%s before C23 is a ZAF extension", dir->name);
        }
    }

  // Traditional compilers see a directive only when its # is in the first column. So an indented
  // K&R directive would be lost on them, while a newer one should be indented to keep it out of
  // their sight.
  if (o.warn_traditional)
    {
      if (dir == &directive_row (DIRECTIVE_ELIF))
        cpp_warning (reader, CPP_W_TRADITIONAL,
                     "suggest not using #elif in traditional C");
      else if (indented && dir->origin == DIR_ORIGIN_KANDR)
        cpp_warning (reader, CPP_W_TRADITIONAL,
                     "traditional C ignores #%s with the # indented",
                     dir->name);
      else if (!indented && dir->origin != DIR_ORIGIN_KANDR)
        cpp_warning (reader, CPP_W_TRADITIONAL,
                     "suggest hiding #%s from traditional C with an "
                     "indented #",
                     dir->name);
    }
}

// The spelling callback is optional and may find nothing; both cases end in the plain message.
void
report_unknown_directive (cpp_reader *reader, const cpp_token *name)
{
  const char *spelling
    = reinterpret_cast<const char *> (cpp_token_as_text (reader, name));
  const char *hint = nullptr;
  if (reader->cb.suggest_spelling)
    hint = reader->cb.suggest_spelling (reader, spelling,
                                        _cpp_directive_names);
  if (hint)
    {
      rich_location richloc (reader->line_table, name->location);
      source_range range
        = get_range_from_loc (reader->line_table, name->location);
      // The range covers the name token alone, so for "#inclde" the fix-it puts "include" after
      // the # that is already there.
      richloc.add_fixit_replace (range, hint);
      cpp_error_at (reader, CPP_DL_ERROR, &richloc,
                    "invalid preprocessing directive #%s; did you mean #%s?",
                    spelling, hint);
    }
  else
    cpp_error (reader, CPP_DL_ERROR, "invalid preprocessing directive #%s",
               spelling);
}

// Whether NODE counts as defined for #ifdef and its kin, telling the
// client of the test.
bool
test_defined (cpp_reader *reader, cpp_hashnode *node)
{
  bool defined = cpp_defined_macro_p (node);
  // The client is notified only while HN_USED is clear. If the notification answers false, the
  // macro counts as undefined even though the lookup above found it.
  if (!(node->node_flags & HN_USED)
      && !_cpp_notify_macro_use (reader, node, reader->directive_location))
    defined = false;
  return defined;
}

// Pushes a frame on the current buffer's stack and makes SKIP the new skipping state. CANDIDATE is
// the macro that may guard the whole file, or null. Inside a skipped group callers pass SKIP as 1.
void
open_conditional (cpp_reader *reader, int skip, int kind,
                  const cpp_hashnode *candidate)
{
  cpp_buffer *buffer = reader->buffer;
  conditional_frame *frame = static_cast<conditional_frame *> (
    xobstack_alloc (&reader->buffer_arena, sizeof (conditional_frame)));
  frame->next = buffer->conditionals;
  frame->opening_location = reader->directive_location;
  // Set when no later #elif or #else may be read: either the outer group is skipped or this group
  // is taken. "#if 1" gives SKIP 0 and so 1 here; "#if 0" in a group being read gives SKIP 1 and
  // so 0, leaving #else open.
  frame->else_skips = reader->state.skipping_group || !skip;
  frame->outer_skipping = reader->state.skipping_group;
  frame->kind = kind;
  // Only the file's first conditional may be its guard.
  frame->guard_candidate
    = reader->include_guard_valid && !reader->include_guard_macro ? candidate
                                                                  : nullptr;
  // Must follow the two reads of skipping_group above, which need the outer group's state; #endif
  // restores it from outer_skipping.
  reader->state.skipping_group = static_cast<unsigned char> (skip);
  buffer->conditionals = frame;
}

void
handle_ifdef_or_ifndef (cpp_reader *reader, bool ifndef)
{
  // Stays 1 when the macro name is missing or bad, so the group is skipped for #ifdef and #ifndef
  // alike.
  int skip = 1;
  cpp_hashnode *node = nullptr;
  // Within a skipped group the operand is not even read, so a malformed one there draws no error;
  // the frame is still pushed to keep the nesting right.
  if (!reader->state.skipping_group)
    {
      node = read_macro_name (reader, false);
      if (node)
        {
          bool defined = test_defined (reader, node);
          // Being tested counts as a use of a user macro.
          if (node->node_kind == HN_USER_MACRO && node->payload.macro)
            node->payload.macro->used = 1;
          if (reader->cb.used)
            reader->cb.used (reader, reader->directive_location, node);
          check_end_of_directive (reader, false, CPP_W_NONE);
          // With the macro defined, #ifdef gets 0 and #ifndef 1.
          skip = ifndef ? defined : !defined;
        }
    }
  // Only #ifndef offers its macro as an include guard; #ifdef passes null, since its group is read
  // when the macro is already there.
  if (ifndef)
    open_conditional (reader, skip, DIRECTIVE_IFNDEF, node);
  else
    open_conditional (reader, skip, DIRECTIVE_IFDEF, nullptr);
}

// "#else after #else" and the like, with where the conditional began.
void
report_after_else (cpp_reader *reader, const conditional_frame *frame,
                   const char *msgid)
{
  // MSGID must hold one %s, filled with the current directive's name. The second message points at
  // the line that opened the conditional.
  cpp_error (reader, CPP_DL_ERROR, msgid, directive_name (reader));
  cpp_error_with_line (reader, CPP_DL_ERROR, frame->opening_location, 0,
                       "the conditional began here");
}

} // namespace

// Marks each directive's name in the identifier table with its row number, so
// _cpp_handle_directive recognises a directive from the hash node without comparing strings. It
// has to run before the first directive is read.
void
_cpp_init_directives (cpp_reader *reader)
{
  for (int i = 0; i < DIRECTIVE_COUNT; i++)
    {
      const directive_entry &dir = _cpp_directive_table[i];
      cpp_hashnode *node = cpp_lookup (
        reader, reinterpret_cast<const unsigned char *> (dir.name),
        dir.length);
      node->names_directive = 1;
      node->directive_code = static_cast<unsigned int> (i);
    }
}

// Tokens lie in a chain of runs, and next_token_slot is the slot to be filled next. At the base of
// a run the last token is the final slot of the previous run; with no previous run nothing has
// been read, and the answer is null.
const cpp_token *
last_token_read (const cpp_reader *reader)
{
  const tokenrun *run = reader->current_run;
  const cpp_token *slot = reader->next_token_slot;
  if (slot == run->base)
    {
      if (!run->prev)
        return nullptr;
      slot = run->prev->limit;
    }
  return slot - 1;
}

// In a directive the end of the line arrives as a CPP_EOF token, so it is enough to look at the
// last token read.
bool
seen_end_of_line (const cpp_reader *reader)
{
  const cpp_token *last = last_token_read (reader);
  return last && last->type == CPP_EOF;
}

// Enters directive mode, in which the lexer stops at the end of the line, and drops comments so
// that handlers need not step over them. finish_directive undoes both.
void
begin_directive (cpp_reader *reader)
{
  reader->state.directive_mode = 1;
  reader->state.keep_comments = 0;
  reader->directive_output_token.type = CPP_PADDING;
  reader->directive_output_token.flags = 0;
  reader->directive_output_token.val.source = nullptr;
  reader->directive_location = reader->line_table->highest_line_start;
}

void
finish_directive (cpp_reader *reader, int skip_line)
{
  if (reader->opts.traditional)
    {
      // Balances the increment that ends prepare_traditional_directive.
      if (!reader->state.pragma_tokens_mode)
        reader->state.expansion_blockers--;
      // A #define gets no overlay in prepare_traditional_directive, so there is none to remove.
      // This test needs current_directive, which is why it is cleared only at the end.
      if (reader->current_directive
          != &_cpp_directive_table[DIRECTIVE_DEFINE])
        _cpp_remove_overlay (reader);
    }
  else if (!reader->state.pragma_tokens_mode && skip_line)
    {
      discard_rest_of_line (reader);
      // The directive's tokens are done with, so the first run can be reused, unless someone has
      // asked for tokens to be kept.
      if (!reader->token_keep_count)
        {
          reader->current_run = &reader->first_run;
          reader->next_token_slot = reader->first_run.base;
        }
    }
  reader->state.keep_comments = !reader->opts.drop_comments;
  reader->state.directive_mode = 0;
  reader->state.reading_if_expression = 0;
  reader->state.header_names_ok = 0;
  reader->current_directive = nullptr;
}

// Called after the # has been read. Returns 1 when the line was dealt with, whether run, skipped
// or reported, and 0 when it is ordinary text that the caller must go on reading.
int
_cpp_handle_directive (cpp_reader *reader, bool indented)
{
  lexer_flags &state = reader->state;
  const cpp_reader_options &o = reader->opts;
  unsigned char was_parsing_args = state.arg_collection_stage;
  unsigned char was_discarding_output = state.output_discarded;
  int skip = 1;

  // Blocked expansion would also stop macros in the directive's own operands, as in #if; the block
  // is put back at the end.
  if (was_discarding_output)
    state.expansion_blockers = 0;
  if (was_parsing_args)
    {
      if (o.pedantic)
        cpp_pedwarning (reader, CPP_W_PEDANTIC,
                        "embedding a directive within macro arguments is "
                        "not portable");
      // The directive must be read as a line of its own and not as part of the argument being
      // collected.
      state.arg_collection_stage = 0;
      state.expansion_blockers = 0;
    }

  begin_directive (reader);
  const cpp_token *name = _cpp_lex_token (reader);
  const directive_entry *dir = nullptr;
  bool unknown = false;

  if (name->type == CPP_NAME)
    {
      const cpp_hashnode *node = name->val.node.node;
      if (node->names_directive)
        {
          dir = &directive_row (static_cast<int> (node->directive_code));
          // Where strict mode has no #elifdef or #elifndef, the name is handled like any unknown
          // one.
          if ((dir->flags & DIR_ELIFDEF_KIND) && !o.elifdef && o.strict_std)
            dir = nullptr;
        }
      unknown = !dir;
    }
  else if (name->type == CPP_NUMBER && o.lang != LANG_ASM)
    {
      // A number after the # makes a line marker. Assembly is excluded, as # may start a comment
      // there; such a line falls to the unknown case and is passed on as text.
      dir = &linemarker_entry;
      if (o.pedantic && !o.preprocessed_input && !state.skipping_group)
        cpp_pedwarning (reader, CPP_W_PEDANTIC,
                        "style of line directive is a ZAF extension");
    }
  else if (name->type != CPP_EOF)
    unknown = true;

  // A # alone on its line reaches neither branch: SKIP stays 1 and the line is dropped without a
  // message.
  if (dir)
    {
      // A directive outside the guard's conditional rules the guard out. Clearing this before the
      // handler runs matters: handle_endif can set it again when it closes the file's outermost
      // conditional.
      if (!(dir->flags & DIR_OPENS_CONDITIONAL))
        reader->include_guard_valid = false;
      // Macros are already expanded in preprocessed input, so a # there may be plain text. Only an
      // unindented directive whose row allows it is run; the rest go through with SKIP 0.
      if (o.preprocessed_input && !o.directives_only
          && (indented || !(dir->flags & DIR_PREPROCESSED_OK)))
        {
          dir = nullptr;
          skip = 0;
        }
      else
        {
          bool include_like = dir->flags & DIR_INCLUDE_LIKE;
          // Lets the lexer take <stdio.h> as one header name and not as a less-than sign followed
          // by names.
          state.header_names_ok = include_like;
          state.keep_directive_padding = include_like;
          if (!o.preprocessed_input)
            directive_diagnostics (reader, dir, indented);
          // In a skipped group only the conditionals still run, to keep count of the nesting. SKIP
          // stays 1, so the line of another directive is thrown away.
          if (state.skipping_group && !(dir->flags & DIR_CONDITIONAL))
            dir = nullptr;
        }
    }
  else if (unknown)
    {
      // Many assemblers use # for comments, so an unknown name there is text. Elsewhere it is an
      // error, except in a skipped group.
      if (o.lang == LANG_ASM)
        skip = 0;
      else if (!state.skipping_group)
        report_unknown_directive (reader, name);
    }

  // Set before the preparation and the handler, which both look at it.
  reader->current_directive = dir;
  if (o.traditional)
    prepare_traditional_directive (reader);
  // When the line is text, the token read as the name is given back so that the caller sees it
  // again.
  if (dir)
    dir->handler (reader);
  else if (skip == 0)
    _cpp_backup_tokens (reader, 1);

  finish_directive (reader, skip);

  if (was_parsing_args && !state.pragma_tokens_mode)
    {
      state.arg_collection_stage = 2;
      state.expansion_blockers = 1;
    }
  if (was_discarding_output)
    state.expansion_blockers = 1;
  return skip;
}

// For everything but #define, scans the logical line into the output buffer and overlays it on the
// input, so the handler lexes the scanned text. finish_directive removes the overlay.
void
prepare_traditional_directive (cpp_reader *reader)
{
  lexer_flags &state = reader->state;
  const directive_entry *dir = reader->current_directive;
  if (dir != &_cpp_directive_table[DIRECTIVE_DEFINE])
    {
      unsigned char was_skipping = state.skipping_group;
      state.reading_if_expression
        = dir == &_cpp_directive_table[DIRECTIVE_IF]
          || dir == &_cpp_directive_table[DIRECTIVE_ELIF];
      // An #elif after a skipped group may still have to be evaluated, so its operands are scanned
      // as live text; the real state comes back right after the scan.
      if (state.reading_if_expression)
        state.skipping_group = 0;
      bool blocked = dir && !(dir->flags & DIR_EXPANDS_OPERANDS);
      if (blocked)
        state.expansion_blockers++;
      // The scan moves the line table past the line's end.
      location_t text_start = linemap_position_for_column (
        reader->line_table,
        buffer_column (reader->buffer, reader->buffer->cur) + 1);
      _cpp_scan_out_logical_line (reader, nullptr, false);
      if (blocked)
        state.expansion_blockers--;
      state.skipping_group = was_skipping;
      trad_line &l = reader->trad_line_buffer;
      // The directive code stops at this newline.
      *l.cur = '\n';
      _cpp_overlay_buffer (reader, l.base,
                           static_cast<size_t> (l.cur - l.base));
      reader->overlay_location = text_start;
    }
  // The scan has done whatever expansion this directive allows, so the ordinary token reader must
  // not expand again. finish_directive takes this back.
  state.expansion_blockers++;
}

// Returns null when there is no usable name, and callers then leave the macro alone. IS_DEFINITION
// only adds the refusal of "defined"; a plain test of that name is let through.
cpp_hashnode *
read_macro_name (cpp_reader *reader, bool is_definition)
{
  const cpp_token *token = _cpp_lex_token (reader);
  if (token->type == CPP_NAME)
    {
      cpp_hashnode *node = token->val.node.node;
      if (is_definition && node == reader->defined_node)
        {
          cpp_error (reader, CPP_DL_ERROR,
                     "\"%s\" cannot be used as a macro name",
                     _cpp_node_name (node));
          return nullptr;
        }
      // The tokenizer reported it.
      if (node->node_flags & HN_POISONED)
        return nullptr;
      return node;
    }
  // In C++ words such as "and" are lexed as operators, so they miss the CPP_NAME case above and
  // get a message of their own.
  if (token->flags & TF_NAMED_OPERATOR)
    cpp_error (reader, CPP_DL_ERROR,
               "\"%s\" cannot be used as a macro name as it is an operator "
               "in C++",
               _cpp_node_name (token->val.node.node));
  else if (token->type == CPP_EOF)
    cpp_error (reader, CPP_DL_ERROR, "no macro name given in #%s directive",
               directive_name (reader));
  else
    cpp_error (reader, CPP_DL_ERROR, "macro names must be identifiers");
  return nullptr;
}

// Reads at most one token, so a line with several extra ones gives one complaint; finish_directive
// discards the rest. EXPAND reads that token through macro expansion.
void
check_end_of_directive (cpp_reader *reader, bool expand,
                        cpp_warning_reason reason)
{
  // If the end has been read already, another read would go past this line.
  if (seen_end_of_line (reader))
    return;
  const cpp_token *token
    = expand ? cpp_get_token (reader) : _cpp_lex_token (reader);
  if (token->type != CPP_EOF)
    cpp_pedwarning (reader, reason, "extra tokens at end of #%s directive",
                    directive_name (reader));
}

void
discard_rest_of_line (cpp_reader *reader)
{
  // Unfinished macro expansions are dropped first, so that the loop below reads from the line
  // itself.
  while (reader->current_context->prev)
    _cpp_pop_context (reader);
  if (!seen_end_of_line (reader))
    while (_cpp_lex_token (reader)->type != CPP_EOF)
      ;
}

// ---- Conditionals ----------------------------------------------------------

void
handle_if (cpp_reader *reader)
{
  int skip = 1;
  // The expression is evaluated only in a group being read. The parser answers whether it is true,
  // hence the negation.
  if (!reader->state.skipping_group)
    skip = !_cpp_parse_expr (reader, true);
  // Read after the parse, so that the value goes with this expression; it becomes the guard
  // candidate, as the macro of #ifndef does.
  open_conditional (reader, skip, DIRECTIVE_IF, reader->negated_if_macro);
}

void
handle_ifdef (cpp_reader *reader)
{
  handle_ifdef_or_ifndef (reader, false);
}

void
handle_ifndef (cpp_reader *reader)
{
  handle_ifdef_or_ifndef (reader, true);
}

void
handle_else (cpp_reader *reader)
{
  conditional_frame *frame = reader->buffer->conditionals;
  if (!frame)
    {
      cpp_error (reader, CPP_DL_ERROR, "#else without #if");
      return;
    }
  if (frame->kind == DIRECTIVE_ELSE)
    report_after_else (reader, frame, "#%s after #else");
  frame->kind = DIRECTIVE_ELSE;
  // The group is read only if no earlier one was and the outer group is live. After "#if 0"
  // else_skips is 0, so #else is read; after "#if 1" it is 1 and #else is skipped.
  reader->state.skipping_group = frame->else_skips;
  // Whatever follows in this conditional, such as a second #else, is skipped.
  frame->else_skips = 1;
  // With an #else the conditional has text that is read when the macro is defined, so it cannot
  // guard the file.
  frame->guard_candidate = nullptr;
  if (!frame->outer_skipping && reader->opts.warn_endif_labels)
    check_end_of_directive (reader, false, CPP_W_ENDIF_LABELS);
}

// Serves #elif, #elifdef and #elifndef; current_directive tells them apart.
void
handle_elif (cpp_reader *reader)
{
  const cpp_reader_options &o = reader->opts;
  conditional_frame *frame = reader->buffer->conditionals;
  if (!frame)
    {
      cpp_error (reader, CPP_DL_ERROR, "#%s without #if",
                 directive_name (reader));
      return;
    }
  if (frame->kind == DIRECTIVE_ELSE)
    report_after_else (reader, frame, "#%s after #else");
  frame->kind = DIRECTIVE_ELIF;

  bool plain_elif = is_directive (reader, DIRECTIVE_ELIF);
  // An earlier group was taken or the outer one is skipped, so the operand is not looked at. The
  // complaint is only due after a group being read: an older preprocessor ignores the unknown name
  // in a skipped one.
  if (frame->else_skips)
    {
      if (!plain_elif && !o.elifdef && o.pedantic
          && !reader->state.skipping_group)
        pedwarn_before_c23 (reader, directive_name (reader));
      reader->state.skipping_group = 1;
    }
  else
    {
      if (plain_elif)
        reader->state.skipping_group = !_cpp_parse_expr (reader, false);
      else
        {
          cpp_hashnode *node = read_macro_name (reader, false);
          // Without a usable name skipping_group keeps its value, which is 1 here as no group has
          // been taken, so this group is skipped too.
          if (node)
            {
              bool defined = test_defined (reader, node);
              if (reader->cb.used)
                reader->cb.used (reader, reader->directive_location, node);
              check_end_of_directive (reader, false, CPP_W_NONE);
              bool skip = is_directive (reader, DIRECTIVE_ELIFDEF) ? !defined
                                                                   : defined;
              // Complains only when the directive changes the outcome, that is, when it starts a
              // group that a preprocessor not knowing it would go on skipping.
              if (!o.elifdef && o.pedantic
                  && skip != static_cast<bool> (reader->state.skipping_group))
                pedwarn_before_c23 (reader, directive_name (reader));
              reader->state.skipping_group = skip;
            }
        }
      // Once a group is taken the later ones are closed: "#if 0", "#elif 1" gives skipping_group 0
      // and else_skips 1, so a following #else is skipped.
      frame->else_skips = !reader->state.skipping_group;
    }
  frame->guard_candidate = nullptr;
}

void
handle_endif (cpp_reader *reader)
{
  cpp_buffer *buffer = reader->buffer;
  conditional_frame *frame = buffer->conditionals;
  if (!frame)
    {
      cpp_error (reader, CPP_DL_ERROR, "#endif without #if");
      return;
    }
  if (!frame->outer_skipping && reader->opts.warn_endif_labels)
    check_end_of_directive (reader, false, CPP_W_ENDIF_LABELS);
  // Only the outermost conditional can guard the file, and its candidate survives only without
  // #elif or #else. A directive after this one that opens no conditional clears
  // include_guard_valid again.
  if (!frame->next && frame->guard_candidate)
    {
      reader->include_guard_valid = true;
      reader->include_guard_macro = frame->guard_candidate;
    }
  buffer->conditionals = frame->next;
  reader->state.skipping_group = frame->outer_skipping;
  // Freeing an obstack object also frees everything allocated after it, so frames must go in
  // reverse order of opening, and FRAME must not be read beyond this point.
  xobstack_free (&reader->buffer_arena, frame);
}
