// Pragmas: the registry of names the #pragma directive looks up, the
// library's own pragmas (once, push_macro, pop_macro and the ZAF ones),
// and the _Pragma operator, whose string is run as a #pragma line.

#include "dorize/pragmas.h"

#include "dorize/internal.h"
#include "dorize/literals.h"
#include "dorize/macro.h"
#include "dorize/spelling.h"
#include "diagnostic-core.h"
#include "utility/libvarda.h"

#include <cstdlib>

struct pragma_entry
{
  pragma_entry *next;
  // Compared by address, never by spelling, so it must be the node of the identifier table now in
  // use.
  const cpp_hashnode *name;
  // Set means u.members is the live union member.
  bool is_namespace;
  bool is_internal;
  // Set means u.client_id is the live union member. With this and is_namespace clear, it is
  // u.handler.
  bool is_deferred;
  bool allow_expansion;
  // Nothing but the two flags above tells which member is live, so test them before reading one.
  union
  {
    pragma_handler handler;
    pragma_entry *members;
    unsigned int client_id;
  } u;
};

namespace {

// The same spelling gives the same node, which is what lets lookup_pragma_entry compare pointers.
cpp_hashnode *
intern (cpp_reader *reader, const char *name)
{
  return cpp_lookup (reader, reinterpret_cast<const unsigned char *> (name),
                     static_cast<unsigned int> (strlen (name)));
}

// An empty chain is fine and gives null, as does a name that is not there.
pragma_entry *
lookup_pragma_entry (pragma_entry *chain, const cpp_hashnode *name)
{
  while (chain && chain->name != name)
    chain = chain->next;
  return chain;
}

// Puts a zeroed entry at the head of the chain, so later registrations come first. The caller
// still has to set the name.
pragma_entry *
new_pragma_entry (cpp_reader *reader, pragma_entry **chain)
{
  pragma_entry *entry = reinterpret_cast<pragma_entry *> (
    _cpp_aligned_alloc (reader, sizeof (pragma_entry)));
  // Zero also makes u.members null, so a new namespace starts with an empty chain.
  memset (entry, 0, sizeof *entry);
  entry->next = *chain;
  *chain = entry;
  return entry;
}

} // namespace

pragma_entry *
register_pragma_entry (cpp_reader *reader, const char *space,
                       const char *name, bool allow_name_expansion)
{
  // The address of a chain head, so that the code below can insert into the top level or a
  // namespace alike.
  pragma_entry **chain = &reader->pragma_registry;
  if (space)
    {
      cpp_hashnode *node = intern (reader, space);
      pragma_entry *entry = lookup_pragma_entry (*chain, node);
      if (!entry)
        {
          entry = new_pragma_entry (reader, chain);
          entry->name = node;
          entry->is_namespace = true;
          entry->allow_expansion = allow_name_expansion;
        }
      else if (!entry->is_namespace)
        {
          cpp_error (reader, CPP_DL_ICE,
                     "registering \"%s\" as both a pragma and a pragma "
                     "namespace",
                     _cpp_node_name (node));
          return nullptr;
        }
      else if (entry->allow_expansion != allow_name_expansion)
        {
          cpp_error (reader, CPP_DL_ICE,
                     "registering pragmas in namespace \"%s\" with mismatched "
                     "name expansion",
                     space);
          return nullptr;
        }
      // From here on the name is looked up and added among the members.
      chain = &entry->u.members;
    }
  else if (allow_name_expansion)
    {
      cpp_error (reader, CPP_DL_ICE,
                 "registering pragma \"%s\" with name expansion and no "
                 "namespace",
                 name);
      return nullptr;
    }

  cpp_hashnode *node = intern (reader, name);
  pragma_entry *entry = lookup_pragma_entry (*chain, node);
  if (!entry)
    {
      entry = new_pragma_entry (reader, chain);
      entry->name = node;
      return entry;
    }
  if (entry->is_namespace)
    cpp_error (reader, CPP_DL_ICE,
               "registering \"%s\" as both a pragma and a pragma namespace",
               name);
  else if (space)
    cpp_error (reader, CPP_DL_ICE, "#pragma %s %s is already registered",
               space, name);
  else
    cpp_error (reader, CPP_DL_ICE, "#pragma %s is already registered", name);
  return nullptr;
}

void
cpp_add_pragma (cpp_reader *reader, const char *space, const char *name,
                pragma_handler handler, bool allow_expansion)
{
  // handle_pragma calls the handler without testing it.
  if (!handler)
    {
      cpp_error (reader, CPP_DL_ICE, "registering pragma with NULL handler");
      return;
    }
  pragma_entry *entry = register_pragma_entry (reader, space, name, false);
  if (entry)
    {
      entry->allow_expansion = allow_expansion;
      entry->u.handler = handler;
    }
}

void
cpp_add_deferred_pragma (cpp_reader *reader, const char *space,
                         const char *name, unsigned int id,
                         bool allow_expansion, bool allow_name_expansion)
{
  pragma_entry *entry
    = register_pragma_entry (reader, space, name, allow_name_expansion);
  if (entry)
    {
      entry->is_deferred = true;
      entry->allow_expansion = allow_expansion;
      entry->u.client_id = id;
    }
}

// ---- The #pragma directive -------------------------------------------------

void
handle_pragma (cpp_reader *reader)
{
  lexer_flags &state = reader->state;
  state.expansion_blockers++;
  location_t first_loc;
  // Copied by value, as the token is still needed after further reads.
  cpp_token first = *cpp_get_token_with_location (reader, &first_loc);
  cpp_token second = {};
  unsigned int count = 1;

  pragma_entry *entry = nullptr;
  if (first.type == CPP_NAME)
    {
      entry = lookup_pragma_entry (reader->pragma_registry,
                                   first.val.node.node);
      if (entry && entry->is_namespace)
        {
          bool expand = entry->allow_expansion;
          // Lifted for this one read and put back straight after.
          if (expand)
            state.expansion_blockers--;
          second = *cpp_get_token (reader);
          if (expand)
            state.expansion_blockers++;
          // A second token that is not a name, or not a known one, leaves ENTRY null, and both
          // tokens go to the unhandled path.
          entry = second.type == CPP_NAME
                    ? lookup_pragma_entry (entry->u.members,
                                           second.val.node.node)
                    : nullptr;
          count = 2;
        }
    }

  if (entry && entry->is_deferred)
    {
      // The token is built in the reader's own slot, which is also where run_pragma_text looks for
      // it.
      cpp_token &out = reader->directive_output_token;
      out.location = first_loc;
      out.type = CPP_PRAGMA;
      out.flags = first.flags;
      out.val.pragma = entry->u.client_id;
      state.pragma_tokens_mode = 1;
      // The decrement at the end of this function takes back just the first raise. A further one
      // is needed for expansion to stay off while the client reads the operands.
      state.expand_pragma_tokens = entry->allow_expansion;
      // The end of the pragma's line lowers it again.
      if (!entry->allow_expansion)
        state.expansion_blockers++;
    }
  else if (entry)
    {
      if (reader->cb.line_changed)
        reader->cb.line_changed (reader, &first, 0);
      // Undoes the raise at the top while the handler reads its operands; the count is raised
      // again for the common exit.
      if (entry->allow_expansion)
        state.expansion_blockers--;
      entry->u.handler (reader);
      if (entry->allow_expansion)
        state.expansion_blockers++;
    }
  else if (reader->cb.unhandled_pragma)
    {
      // One token can be given back anywhere. Two can be given back only at the outermost context.
      if (count == 1 || !reader->current_context->prev)
        _cpp_backup_tokens (reader, count);
      else
        {
          // Only one token steps back inside an expansion: the two are
          // read again from a context of their own.
          _cpp_buff *buff = _cpp_get_buff (reader, 2 * sizeof (cpp_token));
          cpp_token *copies = reinterpret_cast<cpp_token *> (buff->base);
          copies[0] = first;
          // The names were already read under the expansion rules above and must not be expanded
          // on the second reading.
          copies[0].flags |= TF_NO_EXPAND;
          copies[1] = second;
          // The white space flag keeps the two names apart when they are printed.
          copies[1].flags |= TF_NO_EXPAND | TF_WHITE_BEFORE;
          _cpp_push_token_context (reader, nullptr, copies, 2);
          // The buffer is handed to the context whose tokens live in it.
          reader->current_context->token_buffer = buff;
        }
      reader->cb.unhandled_pragma (reader, reader->directive_location);
    }
  state.expansion_blockers--;
}

// ---- The library's pragmas -------------------------------------------------

namespace {

// The files are compared by address. With main_file_search set the answer is false even in the
// main file.
bool
in_main_source_file (const cpp_reader *reader)
{
  return !reader->opts.main_file_search
         && reader->buffer->file == reader->main_source_file;
}

void
handle_pragma_once (cpp_reader *reader)
{
  // The warning does not stop the file from being marked below.
  if (in_main_source_file (reader))
    cpp_error (reader, CPP_DL_WARNING, "#pragma once in main file");
  check_end_of_directive (reader, false, CPP_W_NONE);
  // A text the client pushed has no file to mark.
  if (reader->buffer->file)
    _cpp_mark_file_once_only (reader, reader->buffer->file);
}

void
handle_pragma_poison (cpp_reader *reader)
{
  // Lets an already poisoned name be listed again without an error from the lexer. The loop is
  // left by break, not return, so that the flag is lowered on the way out.
  reader->state.allow_poisoned = 1;
  for (;;)
    {
      const cpp_token *token = _cpp_lex_token (reader);
      if (token->type == CPP_EOF)
        break;
      // Names listed before the bad token stay poisoned.
      if (token->type != CPP_NAME)
        {
          cpp_error (reader, CPP_DL_ERROR,
                     "invalid #pragma ZAF poison directive");
          break;
        }
      cpp_hashnode *node = token->val.node.node;
      // A repeated name keeps the place where it was first poisoned.
      if (node->node_flags & HN_POISONED)
        continue;
      // Asked before the definition is freed, as there would be no macro to find afterwards.
      if (cpp_macro_p (node))
        cpp_error (reader, CPP_DL_WARNING, "poisoning existing macro \"%s\"",
                   _cpp_node_name (node));
      _cpp_free_definition (node);
      node->node_flags |= HN_POISONED | HN_DIAGNOSTIC;
      // The auxiliary table is searched with the node's spelling and its stored hash, and HT_ALLOC
      // adds a record if there is none.
      cpp_hashnode_aux *aux = reinterpret_cast<cpp_hashnode_aux *> (
        ht_lookup_with_hash (reader->aux_identifier_table,
                             node->identifier.name, node->identifier.name_len,
                             node->identifier.name_hash, HT_ALLOC));
      aux->poisoned_at = token->location;
    }
  reader->state.allow_poisoned = 0;
}

void
handle_pragma_system_header (cpp_reader *reader)
{
  if (in_main_source_file (reader))
    cpp_error (reader, CPP_DL_WARNING,
               "#pragma system_header ignored outside include file");
  else
    {
      check_end_of_directive (reader, false, CPP_W_NONE);
      // The line is finished before the rest of the file changes its status.
      discard_rest_of_line (reader);
      cpp_make_system_header (reader, 1, 0);
    }
}

// Where the last token read was.
location_t
last_token_location (const cpp_reader *reader)
{
  // Without a last token the directive itself is the best place to point at.
  const cpp_token *last = last_token_read (reader);
  return last ? last->location : reader->directive_location;
}

void
handle_pragma_dependency (cpp_reader *reader)
{
  int angle;
  location_t loc;
  // The name is malloc'd and freed at the end; on null there is nothing to free.
  char *name = read_header_name (reader, &angle, nullptr, &loc);
  if (!name)
    return;
  // Negative means the file was not found, positive that it is newer than the current one. On 0
  // nothing is reported.
  int ordering = _cpp_compare_file_date (reader, name, angle);
  if (ordering < 0)
    cpp_error (reader, CPP_DL_WARNING, "cannot find source file %s", name);
  else if (ordering > 0)
    {
      cpp_error (reader, CPP_DL_WARNING, "current file is older than %s",
                 name);
      // One token is read to see whether any text follows the name, then given back so that the
      // printed line includes it.
      if (cpp_get_token (reader)->type != CPP_EOF)
        {
          _cpp_backup_tokens (reader, 1);
          location_t at = last_token_location (reader);
          char *text = cpp_output_line_to_string (reader, nullptr);
          cpp_error_with_line (reader, CPP_DL_WARNING, at, 0, "%s", text);
          free (text);
        }
    }
  free (name);
}

void
pragma_diagnostic_text (cpp_reader *reader, bool error)
{
  const cpp_token *token = _cpp_lex_token (reader);
  // Starts null so that the error path can free it whether or not a string was produced.
  cpp_string text = {};
  // The length counts the terminating null, so 1 is an empty message and is refused.
  if (token->type != CPP_STRING
      || !cpp_interpret_string_notranslate (reader, &token->val.str, 1, &text,
                                            CPP_STRING)
      || text.len <= 1)
    {
      cpp_error (reader, CPP_DL_ERROR, "invalid \"#pragma ZAF %s\" directive",
                 error ? "error" : "warning");
      free (const_cast<unsigned char *> (text.text));
      return;
    }
  // The text goes through "%s" because a percent sign in it must not be read as a format.
  cpp_error (reader, error ? CPP_DL_ERROR : CPP_DL_WARNING, "%s", text.text);
  free (const_cast<unsigned char *> (text.text));
}

void
handle_pragma_warning (cpp_reader *reader)
{
  pragma_diagnostic_text (reader, false);
}

void
handle_pragma_error (cpp_reader *reader)
{
  pragma_diagnostic_text (reader, true);
}

// The body of the string literal TOKEN with the backslashes of \\ and \"
// dropped, then END; malloc'd.
char *
destringize (const cpp_token *token, char end, size_t *length)
{
  // TOKEN must be a string literal, since a quote has to be found in it. The body a\"b gives a"b
  // with length 3; other escapes such as \n keep their backslash.
  const unsigned char *text = token->val.str.text;
  // The closing quote, which is not copied.
  const unsigned char *limit = text + token->val.str.len - 1;
  // After the prefix and the opening quote.
  const unsigned char *src
    = static_cast<const unsigned char *> (memchr (text, '"', token->val.str.len))
      + 1;
  // Dropping backslashes can only shorten the text, so the body's length plus one byte for END is
  // enough.
  char *result = static_cast<char *> (
    xmalloc (static_cast<size_t> (limit - src) + 1));
  char *dest = result;
  for (; src < limit; src++)
    {
      // The second byte is looked at only if it lies before the closing quote. Skipping the
      // backslash leaves the next byte to be copied as it is, so two backslashes become one.
      if (*src == '\\' && src + 1 < limit && (src[1] == '\\' || src[1] == '"'))
        src++;
      *dest++ = static_cast<char> (*src);
    }
  *dest = end;
  *length = static_cast<size_t> (dest - result);
  return result;
}

// The operand of _Pragma, push_macro or pop_macro: a string literal in
// parentheses, or null.
const cpp_token *
read_pragma_string_operand (cpp_reader *reader)
{
  const cpp_token *string = nullptr;
  // The three rounds expect the opening parenthesis, the string and the closing parenthesis.
  for (int i = 0; i < 3; i++)
    {
      const cpp_token *token;
      do
        token = cpp_get_token (reader);
      while (token->type == CPP_PADDING);
      // The end must be seen again by whoever finishes the line.
      if (token->type == CPP_EOF)
        _cpp_backup_tokens (reader, 1);
      bool fits;
      if (i == 1)
        fits = token->type == CPP_STRING || token->type == CPP_WSTRING
               || token->type == CPP_STRING16 || token->type == CPP_STRING32
               || token->type == CPP_UTF8STRING;
      else
        fits = token->type == (i == 0 ? CPP_OPEN_PAREN : CPP_CLOSE_PAREN);
      // Other than the end, the token that did not fit stays consumed.
      if (!fits)
        return nullptr;
      if (i == 1)
        string = token;
    }
  // Points at the token as it was lexed, not at a copy, so it is good only while the reader keeps
  // that token.
  return string;
}

// The macro name operand of push_macro and pop_macro, malloc'd, or null
// after the error naming the pragma.
char *
read_pushed_macro_name (cpp_reader *reader, const char *pragma)
{
  const cpp_token *string = read_pragma_string_operand (reader);
  size_t len;
  // LEN is set only when there is a string; the test below looks at NAME first for that reason.
  char *name = string ? destringize (string, '\0', &len) : nullptr;
  // An empty text names no macro.
  if (name && len == 0)
    {
      free (name);
      name = nullptr;
    }
  if (!name)
    {
      // The location is taken before the rest of the line is discarded, while the last token read
      // is still the offending one.
      cpp_error_with_line (reader, CPP_DL_ERROR, last_token_location (reader),
                           0, "invalid #pragma %s directive", pragma);
      check_end_of_directive (reader, false, CPP_W_NONE);
      discard_rest_of_line (reader);
      return nullptr;
    }
  // The line is finished before the name is returned, so the callers can work on the macro without
  // operands still waiting.
  check_end_of_directive (reader, false, CPP_W_NONE);
  discard_rest_of_line (reader);
  return name;
}

// The definition of the macro NODE as printed, "NAME(PARAMS) BODY", with
// a newline after it; malloc'd.
char *
definition_line (cpp_reader *reader, cpp_hashnode *node)
{
  // NODE must be a user macro with its definition complete, as the macro is read from its payload.
  const char *text = reinterpret_cast<const char *> (
    cpp_macro_definition (reader, node, node->payload.macro));
  size_t len = strlen (text);
  // Room for the newline and the terminating null. cpp_pop_definition counts on that newline when
  // it measures the text.
  char *line = static_cast<char *> (xmalloc (len + 2));
  memcpy (line, text, len);
  line[len] = '\n';
  line[len + 1] = '\0';
  return line;
}

// Saves the state of a macro on a list and leaves the macro itself defined. A user macro is kept
// as text to be parsed again, because its definition may be freed before the pop.
void
handle_pragma_push_macro (cpp_reader *reader)
{
  char *name = read_pushed_macro_name (reader, "push_macro");
  if (!name)
    return;
  // Zeroed, so the flags not set below are false and the definition is null for an undefined name
  // or a builtin.
  pushed_macro *record
    = static_cast<pushed_macro *> (xcalloc (1, sizeof (pushed_macro)));
  // The record now owns the name, and handle_pragma_pop_macro frees it.
  record->name = name;
  record->next = reader->pushed_macros;
  cpp_hashnode *node = _cpp_lex_identifier (reader, name);
  // A deferred or lazy definition is completed first; a deferred one the
  // client lacks leaves the name undefined.
  if (node->node_kind == HN_USER_MACRO)
    resolve_deferred_or_lazy_macro (reader, node, 0);
  // Tested after the resolving step above, which can turn a user macro into an undefined name.
  if (node->node_kind == HN_VOID)
    record->was_undefined = true;
  else if (node->node_kind == HN_BUILTIN_MACRO)
    record->was_builtin = true;
  else
    {
      record->definition = definition_line (reader, node);
      // The printed text cannot carry these three, so they are kept beside it and put back by
      // cpp_pop_definition.
      const cpp_macro *macro = node->payload.macro;
      record->definition_location = macro->definition_location;
      record->from_system_header = macro->from_system_header;
      record->used = macro->used;
    }
  // Linked in once it is filled.
  reader->pushed_macros = record;
}

void
handle_pragma_pop_macro (cpp_reader *reader)
{
  char *name = read_pushed_macro_name (reader, "pop_macro");
  if (!name)
    return;
  // The newest record of that name wins, wherever it stands: after pushing X and then Y, popping X
  // takes it from behind Y. A name that was never pushed changes nothing and draws no message.
  for (pushed_macro **p = &reader->pushed_macros; *p; p = &(*p)->next)
    if (strcmp ((*p)->name, name) == 0)
      {
        pushed_macro *record = *p;
        *p = record->next;
        // Runs before the frees, as it reads the record's name and definition. The record stays
        // owned by this function.
        cpp_pop_definition (reader, record);
        free (record->definition);
        free (record->name);
        free (record);
        break;
      }
  // This is the operand's own copy, distinct from the name held by the record.
  free (name);
}

} // namespace

// Removes the present definition of the record's name, then restores the pushed state: undefined,
// builtin, or a user macro parsed again from its text.
void
cpp_pop_definition (cpp_reader *reader, pushed_macro *record)
{
  cpp_hashnode *node = _cpp_lex_identifier (reader, record->name);
  if (reader->cb.before_macro_change)
    reader->cb.before_macro_change (reader);
  if (node->node_kind == HN_USER_MACRO || node->node_kind == HN_BUILTIN_MACRO)
    {
      // The callback and the unused warning both look at the old definition, so they come before
      // it is freed.
      if (reader->cb.undef)
        reader->cb.undef (reader, reader->directive_location, node);
      if (reader->opts.warn_unused_macros)
        _cpp_warn_if_unused_macro (reader, node, nullptr);
      _cpp_free_definition (node);
    }
  // The removal above was the whole job.
  if (record->was_undefined)
    return;
  if (record->was_builtin)
    {
      _cpp_restore_special_builtin (reader, record);
      return;
    }

  char *text = record->definition;
  // For "F(x) x+1" the name ends at the parenthesis, for "N 10" at the space, and the rest is what
  // a #define would hold after the name.
  size_t name_len = strcspn (text, "( \n");
  node = cpp_lookup (reader, reinterpret_cast<const unsigned char *> (text),
                     static_cast<unsigned int> (name_len));
  const char *rest = text + name_len;
  // Up to the newline added after the text: a raw string in the body may
  // hold newlines of its own.
  line_maps *set = reader->line_table;
  // Remembered together with its line number, because reading the text can start new lines in the
  // line table.
  location_t line_start = set->highest_line_start;
  unsigned int line = linemap_ordinary_line (
    &set->ordinary_maps.maps[set->ordinary_maps.used - 1], line_start);
  // The length leaves out the added newline, which still stands in memory right after the buffer's
  // text.
  cpp_push_buffer (reader, reinterpret_cast<const unsigned char *> (rest),
                   strlen (rest) - 1, true);
  _cpp_clean_line (reader);
  // The text is parsed as if from a system header; the macro's real origin is put back below.
  reader->buffer->system_kind = 1;
  // The text was printed from a definition that had been accepted, so a failure here is an
  // internal error.
  if (!_cpp_create_definition (reader, node, 0))
    fancy_abort ("dorize/directives", 2652, "cpp_pop_definition");
  _cpp_pop_buffer (reader);
  // The text's lines are not the file's: the file goes on at its line.
  if (set->highest_line_start != line_start)
    linemap_line_start (set, line, 0);
  // The new macro describes the temporary buffer, so its location, origin and used mark are
  // overwritten with the saved ones.
  cpp_macro *macro = node->payload.macro;
  macro->definition_location = record->definition_location;
  macro->from_system_header = record->from_system_header;
  macro->used = record->used;
  // A client that follows the definitions (directives-only output) learns
  // of the restored one as it learnt of the removal.
  if (reader->cb.define)
    reader->cb.define (reader, reader->directive_location, node);
}

// Needs a registry in which these names are still free, since the entry is used without a test for
// null. It creates the ZAF namespace without name expansion, which later registrations in it must
// match.
void
_cpp_init_internal_pragmas (cpp_reader *reader)
{
  static const struct
  {
    const char *space, *name;
    pragma_handler handler;
  } rows[] = {
    { nullptr, "once", handle_pragma_once },
    { nullptr, "push_macro", handle_pragma_push_macro },
    { nullptr, "pop_macro", handle_pragma_pop_macro },
    { "ZAF", "poison", handle_pragma_poison },
    { "ZAF", "system_header", handle_pragma_system_header },
    { "ZAF", "dependency", handle_pragma_dependency },
    { "ZAF", "warning", handle_pragma_warning },
    { "ZAF", "error", handle_pragma_error },
  };
  for (const auto &row : rows)
    {
      pragma_entry *entry
        = register_pragma_entry (reader, row.space, row.name, false);
      entry->is_internal = true;
      // allow_expansion is left false, so these handlers read their operands unexpanded.
      entry->u.handler = row.handler;
    }
}

// ---- _Pragma ---------------------------------------------------------------

namespace {

void
run_pragma_text (cpp_reader *reader, const cpp_token *string,
                 location_t expansion_loc)
{
  size_t len;
  // The newline ends the line for the lexer; LEN does not count it.
  char *text = destringize (string, '\n', &len);

  // The three together are the reading position, restored below once the buffer is gone.
  cpp_token *saved_slot = reader->next_token_slot;
  tokenrun *saved_run = reader->current_run;
  expansion_context *saved_context = reader->current_context;
  // An empty context with no predecessor makes reads come from the new buffer and not from the
  // macro being expanded. It also lets handle_pragma give back two tokens directly.
  expansion_context *fresh
    = static_cast<expansion_context *> (xcalloc (1, sizeof *fresh));
  reader->current_context = fresh;

  cpp_buffer *buffer = cpp_push_buffer (
    reader, reinterpret_cast<const unsigned char *> (text), len, true);
  if (buffer->prev)
    buffer->file = buffer->prev->file;

  begin_directive (reader);
  _cpp_clean_line (reader);
  const directive_entry *saved_directive = reader->current_directive;
  reader->current_directive = &_cpp_directive_table[DIRECTIVE_PRAGMA];
  handle_pragma (reader);
  cpp_token &result = reader->directive_output_token;
  if (result.type == CPP_PRAGMA)
    result.flags |= TF_PRAGMA_OPERATOR;
  finish_directive (reader, 1);
  reader->current_directive = saved_directive;

  _cpp_buff *collected = nullptr;
  const cpp_token *tokens = &reader->paste_avoidance_token;
  unsigned int count = 1;
  if (result.type == CPP_PRAGMA)
    {
      unsigned int room = 50;
      collected = _cpp_get_buff (reader, room * sizeof (cpp_token));
      cpp_token *array = reinterpret_cast<cpp_token *> (collected->base);
      // The tokens are copied out because the lexer's position is wound back below, and their
      // slots may then be used again.
      array[0] = result;
      for (;;)
        {
          const cpp_token *token = cpp_get_token (reader);
          // Grows by half: 50, 75, 112. The array pointer is taken again afterwards, as extending
          // can move the buffer.
          if (count == room)
            {
              room = room * 3 / 2;
              _cpp_extend_buff (reader, &collected,
                                (room - count) * sizeof (cpp_token));
              array = reinterpret_cast<cpp_token *> (collected->base);
            }
          array[count] = *token;
          array[count].location = expansion_loc;
          array[count].flags |= TF_NO_EXPAND;
          count++;
          if (token->type == CPP_PRAGMA_EOL)
            break;
        }
      tokens = array;
    }
  else if (reader->cb.line_changed)
    reader->cb.line_changed (reader, string, 0);

  // The file was only borrowed, so it is taken away before the buffer is popped.
  reader->buffer->file = nullptr;
  _cpp_pop_buffer (reader);
  free (fresh);
  // Freed after the pop, since the buffer read from this text.
  free (text);
  reader->next_token_slot = saved_slot;
  reader->current_run = saved_run;
  reader->current_context = saved_context;
  // Comes after the old context is back, so that the tokens are read next and the interrupted
  // expansion goes on behind them.
  _cpp_push_token_context (reader, nullptr, tokens, count);
  // Null when the single paste-avoidance token was pushed, which belongs to the reader.
  reader->current_context->token_buffer = collected;
}

} // namespace

// Returns 1 when the operand was well formed and something was pushed, 0 after an error.
int
_cpp_do__Pragma (cpp_reader *reader, location_t expansion_loc)
{
  // The string token must outlive the lines the pragma reads.
  reader->token_keep_count++;
  const cpp_token *string = read_pragma_string_operand (reader);
  reader->directive_output_token.type = CPP_PADDING;
  int result = 0;
  if (string)
    {
      run_pragma_text (reader, string, expansion_loc);
      result = 1;
    }
  else
    cpp_error (reader, CPP_DL_ERROR,
               "_Pragma takes a parenthesized string literal");
  // Reached on success and on error alike, which keeps the count balanced.
  reader->token_keep_count--;
  return result;
}

// ---- Saving the registry ---------------------------------------------------

namespace {

unsigned int
count_registry (const pragma_entry *chain)
{
  unsigned int n = 0;
  for (; chain; chain = chain->next)
    {
      n++;
      if (chain->is_namespace)
        n += count_registry (chain->u.members);
    }
  return n;
}

// Members before their namespace, chains in order.
char **
save_names (const pragma_entry *chain, char **out)
{
  for (; chain; chain = chain->next)
    {
      if (chain->is_namespace)
        out = save_names (chain->u.members, out);
      *out++ = xstrdup (_cpp_node_name (chain->name));
    }
  return out;
}

// Walks exactly as save_names does, so the nth string belongs to the nth entry. It frees the
// strings as it uses them and returns the place after the last one.
char **
restore_names (cpp_reader *reader, pragma_entry *chain, char **in)
{
  for (; chain; chain = chain->next)
    {
      if (chain->is_namespace)
        in = restore_names (reader, chain->u.members, in);
      chain->name = intern (reader, *in);
      free (*in);
      in++;
    }
  return in;
}

} // namespace

// Copies the names out of the identifier table, to be interned again later. The registry must not
// gain or lose entries before _cpp_unstash_pragma_names, because the array holds no length or
// keys.
char **
_cpp_stash_pragma_names (cpp_reader *reader)
{
  unsigned int n = count_registry (reader->pragma_registry);
  // An empty registry still gets one slot, which avoids a request for zero bytes.
  char **names = static_cast<char **> (xmalloc ((n ? n : 1) * sizeof (char *)));
  save_names (reader->pragma_registry, names);
  return names;
}

// Takes over NAMES and frees it; the strings in it are freed by restore_names.
void
_cpp_unstash_pragma_names (cpp_reader *reader, char **names)
{
  restore_names (reader, reader->pragma_registry, names);
  free (names);
}
