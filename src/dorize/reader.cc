// Reader construction and language settings: making and releasing a
// reader, copying a language's rules into its options, registering the
// built-in macros, settling the options the client set, and the small
// accessors of the options and callbacks records.

#include "dorize/reader.h"

#include "dorize/charset-convert.h"
#include "dorize/directives.h"
#include "dorize/internal.h"
#include "dorize/mkdeps.h"
#include "intl.h"
#include "utility/libvarda.h"

#include <cstdlib>
#include <cstring>

// Creates a cpp_reader, fills in its language rules and default options, and later releases
// everything it owns. Between those two points the client adjusts options and callbacks in the
// live records, then cpp_settle_options resolves choices that depend on one another. That step
// belongs before cpp_define_standard_macros, which reads options it may clear, such as
// traditional. cpp_open_main_file then stacks the main source and sets up its line maps, and
// cpp_end_run unwinds the remaining buffers and writes dependencies. The trigraph table is shared
// by the whole process and filled by the first reader.
unsigned char _cpp_trigraph_map[256];

// The first reader fills the process-wide tables; the flag never clears.
static bool library_initialized;

static void
init_library ()
{
  if (library_initialized)
    return;
  library_initialized = true;
  _cpp_init_lexer ();
  static const char trigraphs[][2] = {
    { '=', '#' }, { '(', '[' }, { '/', '\\' }, { ')', ']' }, { '\'', '^' },
    { '<', '{' }, { '!', '|' }, { '>', '}' }, { '-', '~' },
  };
  // The casts keep the index within 0 to 255 even where plain char is signed. Characters not
  // listed keep the zero of static storage, which marks them as no trigraph.
  for (const auto &t : trigraphs)
    _cpp_trigraph_map[static_cast<unsigned char> (t[0])]
      = static_cast<unsigned char> (t[1]);
  bindtextdomain (CPP_TEXT_DOMAIN, zaf_locale_directory);
}

void
cpp_set_lang (cpp_reader *reader, c_lang lang)
{
  reader->opts.lang = lang;
  _cpp_apply_lang_rules (&reader->opts, lang);
}

cpp_reader *
cpp_make_reader (c_lang lang, ht *table, line_maps *line_table,
                 ht *aux_table)
{
  init_library ();

  // Zeroed memory matters: fields not assigned below start as zero or null, and cpp_release_reader
  // walks several of them, such as the comment entries, without knowing whether they were ever
  // used.
  cpp_reader *reader = static_cast<cpp_reader *> (xcalloc (1,
                                                           sizeof *reader));
  // The language rules go in first, so a default assigned below wins wherever both touch the same
  // option.
  cpp_set_lang (reader, lang);

  cpp_reader_options &o = reader->opts;
  o.drop_comments = 1;
  o.drop_comments_in_macros = 1;
  o.max_include_depth = 200;
  o.named_operators = 1;
  // The value 2 means undecided. cpp_settle_options replaces it once the client's choice about
  // trigraphs is known.
  o.warn_trigraphs = 2;
  o.warn_multichar = 1;
  o.warn_endif_labels = 1;
  o.warn_deprecated = 1;
  o.dollars_in_identifiers = 1;
  o.warn_dollars = 1;
  o.warn_variadic_macros = 1;
  o.warn_builtin_redefined = 1;
  o.track_macro_expansion = 2;
  o.normalization_warn_level = 1;
  o.warn_literal_suffix = 1;
  o.canonical_system_headers = 1;
  o.ext_numeric_suffixes = 1;
  o.bidi_warn_level = 1;
  o.warn_c90_c99_compat = -1;
  o.warn_c11_c23_compat = -1;
  o.precision = 32;
  o.char_precision = 8;
  o.int_precision = 32;
  o.wchar_precision = 32;
  o.unsigned_wchar = 1;
  o.unsigned_utf8_char = 1;
  o.big_endian = 1;
  o.exec_charset = _cpp_default_encoding ();
  o.input_charset = _cpp_default_encoding ();
  o.wide_exec_charset = nullptr;

  // Nothing is prepended to names looked up without a search path.
  reader->no_search_dir.name = "";

  reader->line_table = line_table;
  // Computed from the default set just above, so it starts false. This line does not carry over a
  // later change to drop_comments.
  reader->state.keep_comments = !o.drop_comments;

  reader->paste_avoidance_token.type = CPP_PADDING;
  reader->paste_avoidance_token.val.source = nullptr;
  reader->argument_end_token.type = CPP_EOF;

  // The first run is embedded in the reader, so on release its token array is freed but the run
  // itself is not.
  _cpp_init_tokenrun (&reader->first_run, 250);
  reader->current_run = &reader->first_run;
  reader->next_token_slot = reader->first_run.base;

  // The bottom context is also embedded and marks the end of the expansion stack;
  // cpp_release_reader pops until it gets back to it.
  reader->current_context = &reader->bottom_context;
  reader->aligned_chain = _cpp_get_buff (reader, 0);
  reader->unaligned_chain = _cpp_get_buff (reader, 0);

  reader->pushed_macros = nullptr;
  reader->forced_location = 0;
  reader->time_stamp = -1;
  reader->time_stamp_state = 0;

  _cpp_expand_op_stack (reader);
  xobstack_begin (&reader->buffer_arena);

  _cpp_init_files (reader);
  _cpp_init_hashtable (reader, table, aux_table);
  return reader;
}

void
cpp_attach_line_table (cpp_reader *reader, line_maps *line_table)
{
  reader->line_table = line_table;
}

// Used both at startup and when a built-in is restored. The kind bit is added to those already on
// the node, while the payload is overwritten with the row's kind.
void
_cpp_register_builtin (cpp_reader *reader, const cpp_builtin_row &row)
{
  cpp_hashnode *node = cpp_lookup (
    reader, reinterpret_cast<const unsigned char *> (row.name), row.len);
  node->node_kind |= HN_BUILTIN_MACRO;
  if (row.warn_if_redefined)
    node->node_flags |= HN_WARN;
  node->payload.builtin_kind = row.kind;
}

void
cpp_init_special_builtins (cpp_reader *reader)
{
  const cpp_reader_options &o = reader->opts;
  // _Pragma and __STDC__ come last; __STDC__ is a built-in only where it
  // may read 0 in system headers, otherwise an ordinary macro.
  size_t n = sizeof _cpp_builtin_rows / sizeof _cpp_builtin_rows[0];
  // Rows are dropped by shortening the count, so the order of the table's last two rows must not
  // change. Traditional mode loses both _Pragma and __STDC__; otherwise only __STDC__ goes, unless
  // it must read 0 in system headers and strict_std is off.
  if (o.traditional)
    n -= 2;
  else if (!o.stdc_zero_in_system_headers || o.strict_std)
    n -= 1;

  // The callback has to be installed before this runs, because the three rows that ask the client
  // are skipped when it is null. Assembler input skips them even with a callback.
  bool client_tests_attributes
    = o.lang != LANG_ASM && reader->cb.has_attribute != nullptr;
  for (size_t i = 0; i < n; i++)
    {
      const cpp_builtin_row &row = _cpp_builtin_rows[i];
      bool asks_client = row.kind == BT_HAS_ATTRIBUTE
                         || row.kind == BT_HAS_STD_ATTRIBUTE
                         || row.kind == BT_HAS_BUILTIN;
      if (asks_client && !client_tests_attributes)
        continue;
      _cpp_register_builtin (reader, row);
    }
}

// Searches the whole table by name and registers the matching row again. Lengths are compared
// first, so memcmp never reads past the shorter name. A name matching no row changes nothing.
void
_cpp_restore_special_builtin (cpp_reader *reader, const pushed_macro *record)
{
  size_t len = strlen (record->name);
  for (const cpp_builtin_row &row : _cpp_builtin_rows)
    if (row.len == len && memcmp (record->name, row.name, len) == 0)
      _cpp_register_builtin (reader, row);
}

// The version macro's definition for LANG, or null.
static const char *
version_macro (const cpp_reader_options &o)
{
  // Each result is a macro name, a space and its value, the form _cpp_define_builtin is given.
  // LANG_CXX17 and LANG_CXX17_EXT, for example, share 201703L.
  if (o.is_cxx)
    switch (o.lang)
      {
      case LANG_CXX11_EXT:
      case LANG_CXX11:
        return "__cplusplus 201103L";
      case LANG_CXX14_EXT:
      case LANG_CXX14:
        return "__cplusplus 201402L";
      case LANG_CXX17_EXT:
      case LANG_CXX17:
        return "__cplusplus 201703L";
      case LANG_CXX20_EXT:
      case LANG_CXX20:
        return "__cplusplus 202002L";
      case LANG_CXX23_EXT:
      case LANG_CXX23:
        return "__cplusplus 202302L";
      case LANG_CXX26_EXT:
      case LANG_CXX26:
        return "__cplusplus 202400L";
      default:
        return "__cplusplus 199711L";
      }
  switch (o.lang)
    {
    case LANG_C11_EXT:
    case LANG_C11:
      return "__STDC_VERSION__ 201112L";
    case LANG_C17_EXT:
    case LANG_C17:
      return "__STDC_VERSION__ 201710L";
    case LANG_C23_EXT:
    case LANG_C23:
      return "__STDC_VERSION__ 202000L";
    case LANG_C94:
      return "__STDC_VERSION__ 199409L";
    case LANG_ASM:
      return "__ASSEMBLER__ 1";
    default:
      // Reached by languages without a case of their own. With c99 off the result is null, and the
      // caller then defines no version macro.
      return o.c99 ? "__STDC_VERSION__ 199901L" : nullptr;
    }
}

void
cpp_define_standard_macros (cpp_reader *reader, int hosted)
{
  const cpp_reader_options &o = reader->opts;
  cpp_init_special_builtins (reader);
  // The test mirrors the trimming in cpp_init_special_builtins: outside traditional mode __STDC__
  // is either a built-in or this ordinary macro, not both. Change the two conditions together.
  if (!o.traditional && (!o.stdc_zero_in_system_headers || o.strict_std))
    _cpp_define_builtin (reader, "__STDC__ 1");
  if (const char *version = version_macro (o))
    _cpp_define_builtin (reader, version);
  if (o.utf_literals && o.lang != LANG_CXX98_EXT && o.lang != LANG_CXX98)
    {
      _cpp_define_builtin (reader, "__STDC_UTF_16__ 1");
      _cpp_define_builtin (reader, "__STDC_UTF_32__ 1");
    }
  _cpp_define_builtin (reader, hosted ? "__STDC_HOSTED__ 1"
                                      : "__STDC_HOSTED__ 0");
  if (o.is_objc)
    _cpp_define_builtin (reader, "__OBJC__ 1");
}

static cpp_hashnode *
lookup_text (cpp_reader *reader, const char *text, size_t len)
{
  return cpp_lookup (reader, reinterpret_cast<const unsigned char *> (text),
                     static_cast<unsigned int> (len));
}

// The module keywords: the nodes the lexer recognises, and blank-ended
// spellings no lexed identifier can have, which are handed to the client.
static void
mark_module_keywords (cpp_reader *reader)
{
  static const char *const spellings[] = { "export ", "module ", "import ",
                                           "__import" };
  // The bound must match the number of spellings, and the slot order in module_keywords follows
  // the array.
  for (size_t i = 0; i < 4; i++)
    {
      const char *s = spellings[i];
      size_t len = strlen (s);
      cpp_hashnode *client = lookup_text (reader, s, len);
      cpp_hashnode *lexed = client;
      // For "export " the length is 7 and the lexed node is looked up with 6 characters, giving
      // "export". "__import" has no trailing blank, so both pointers name the same node.
      if (s[len - 1] == ' ')
        lexed = lookup_text (reader, s, len - 1);
      lexed->node_flags |= HN_MODULE;
      reader->module_keywords[i].lexed = lexed;
      reader->module_keywords[i].client = client;
    }
}

static void
mark_named_operators (cpp_reader *reader, unsigned int flags)
{
  for (const cpp_named_operator_row &row : _cpp_named_operators)
    {
      cpp_hashnode *node = lookup_text (reader, row.name, row.len);
      node->node_flags |= flags;
      // Keeps the operator's token type on the node, the same type cpp_named_operator2name maps
      // back to a spelling.
      node->directive_code = row.type;
    }
}

void
cpp_settle_options (cpp_reader *reader)
{
  cpp_reader_options &o = reader->opts;
  if (o.is_cxx)
    o.warn_traditional = 0;

  if (o.preprocessed_input)
    {
      // Already expanded once: expansion stays off for good.
      if (!o.directives_only)
        reader->state.expansion_blockers++;
      // Cleared before the traditional test below, so preprocessed input keeps its own trigraph
      // settings.
      o.traditional = 0;
    }

  // Resolves the undecided default: with trigraphs enabled the warning becomes 0, with them
  // disabled it becomes 1. An explicit 0 or 1 from the client is left alone.
  if (o.warn_trigraphs == 2)
    o.warn_trigraphs = !o.trigraphs;

  if (o.traditional)
    {
      o.trigraphs = 0;
      o.warn_trigraphs = 0;
    }

  if (o.module_directives)
    mark_module_keywords (reader);

  // The two sources combine. C++ with both options on gets all three flags, C with only the
  // warning gets the two diagnostic ones, and with neither the nodes are not touched.
  unsigned int flags = 0;
  if (o.is_cxx && o.named_operators)
    flags = HN_OPERATOR;
  if (o.warn_named_operators)
    flags |= HN_DIAGNOSTIC | HN_WARN_OPERATOR;
  if (flags)
    mark_named_operators (reader, flags);
}

const char *
cpp_named_operator2name (cpp_ttype type)
{
  for (const cpp_named_operator_row &row : _cpp_named_operators)
    if (row.type == type)
      return row.name;
  return nullptr;
}

// Frees the reader and what it owns, but not the line table, which stays with the caller. Contexts
// and buffers are unwound first, while the tables and files they may refer to still exist.
void
cpp_release_reader (cpp_reader *reader)
{
  // A client may stop in the middle of an expansion.
  while (reader->current_context != &reader->bottom_context)
    _cpp_pop_context (reader);
  free (reader->op_stack);
  while (reader->buffer)
    _cpp_pop_buffer (reader);
  free (reader->trad_line_buffer.base);
  free (reader->trad_bound.reported);
  free (reader->macro_scratch);
  reader->macro_scratch = nullptr;
  reader->macro_scratch_size = 0;
  deps_free (reader->deps);
  xobstack_release (&reader->buffer_arena);
  _cpp_destroy_hashtable (reader);
  _cpp_cleanup_files (reader);
  _cpp_destroy_iconv (reader);
  _cpp_free_buff (reader->aligned_chain);
  _cpp_free_buff (reader->unaligned_chain);
  _cpp_free_buff (reader->free_chain);
  // The next pointer is read before the run is freed. The first run is part of the reader, so only
  // its token array is released here.
  for (tokenrun *run = &reader->first_run, *next; run; run = next)
    {
      next = run->next;
      free (run->base);
      if (run != &reader->first_run)
        free (run);
    }
  // Starts after the bottom context, which is embedded in the reader and must not be freed
  // separately.
  for (expansion_context *c = reader->bottom_context.next, *next; c; c = next)
    {
      next = c->next;
      free (c);
    }
  for (unsigned int i = 0; i < reader->comments.count; i++)
    free (reader->comments.entries[i].text);
  free (reader->comments.entries);
  // Each saved record owns its definition and its name, so both go before the record.
  for (pushed_macro *p = reader->pushed_macros, *next; p; p = next)
    {
      next = p->next;
      free (p->definition);
      free (p->name);
      free (p);
    }
  free (reader);
}

// ---- The run -------------------------------------------------------------

// At the start of preprocessed input: whether the next line begins
// "# 0 " or "# 1 ", as the markers naming the original file do.
static bool
next_line_is_marker (const cpp_buffer *buffer)
{
  const unsigned char *p = buffer->pending_line;
  // Requires at least five bytes, which keeps the indexed reads inside the text. "# 1 " followed
  // by a name passes, while "# 12 " fails because the fourth byte is a digit.
  return buffer->text_end - p > 4 && p[0] == '#' && p[1] == ' '
         && (p[2] == '0' || p[2] == '1') && p[3] == ' ';
}

// Preprocessed input names the directory it was made in on its second
// line, as a string ending in two slashes.
static void
read_original_directory (cpp_reader *reader)
{
  if (!next_line_is_marker (reader->buffer))
    return;
  _cpp_ensure_token_slot (reader);
  _cpp_lex_direct (reader);
  // Turned on after the # has been lexed and off again once the string is read, so only the number
  // and the string are lexed in directive mode.
  reader->state.directive_mode = 1;
  _cpp_ensure_token_slot (reader);
  _cpp_lex_direct (reader);
  _cpp_ensure_token_slot (reader);
  cpp_token *token = _cpp_lex_direct (reader);
  reader->state.directive_mode = 0;

  const unsigned char *text = token->val.str.text;
  unsigned int len = token->val.str.len;
  // The string fields were read before the type was known, but they are used only after this
  // check. The length counts both quotes, so 5 is the least that holds one character, two slashes
  // and the quotes.
  if (token->type == CPP_STRING && len >= 5 && text[len - 2] == '/'
      && text[len - 3] == '/')
    {
      if (reader->cb.directory_changed)
        {
          unsigned char *dir = const_cast<unsigned char *> (text);
          // Cuts the token's text in place at the first of the two slashes. For "/tmp//" the
          // length is 8 with quotes, the terminator lands at index 5, and skipping the opening
          // quote yields /tmp.
          dir[len - 3] = '\0';
          reader->cb.directory_changed (reader,
                                        reinterpret_cast<char *> (dir + 1));
        }
      // The line's newline is left to the lexer.
      return;
    }
  // The line was not a directory marker, so the three tokens are put back to be read again in the
  // normal way.
  _cpp_backup_tokens (reader, 3);
}

const char *
cpp_open_main_file (cpp_reader *reader, const char *name, bool line0)
{
  const cpp_reader_options &o = reader->opts;
  if (mkdeps *deps = cpp_get_deps (reader))
    deps_add_default_target (deps, name);

  cpp_search_dir *start = &reader->no_search_dir;
  // Preprocessed input ignores main_file_search and keeps the directory with the empty name, so
  // nothing is prepended to the file's name.
  if (!o.preprocessed_input)
    {
      if (o.main_file_search == 2)
        start = reader->quote_chain;
      else if (o.main_file_search == 3)
        start = reader->bracket_chain;
    }
  reader->main_source_file
    = _cpp_find_file (reader, name, start, 0, FLK_NORMAL, 0);
  if (_cpp_find_failed (reader->main_source_file))
    return nullptr;

  // A file that cannot be read has no line map to name.
  if (!_cpp_stack_file (reader, reader->main_source_file,
                        line0 || o.preprocessed_input ? IT_MAIN_LINE0
                                                      : IT_MAIN,
                        0))
    return nullptr;

  line_maps *set = reader->line_table;
  if (o.preprocessed_input)
    {
      bool handled = false;
      // Running the first marker as a directive now lets the original file's name reach the line
      // maps before this function returns it.
      if (next_line_is_marker (reader->buffer))
        {
          _cpp_ensure_token_slot (reader);
          cpp_token *hash = _cpp_lex_direct (reader);
          handled = _cpp_handle_directive (reader,
                                           hash->flags & TF_WHITE_BEFORE);
        }
      if (!handled)
        {
          line_map_ordinary *last
            = &set->ordinary_maps.maps[set->ordinary_maps.used - 1];
          last->starting_line = 1;
          _cpp_do_file_change (reader, LC_RENAME_VERBATIM, last->file, 1,
                               last->system_header_kind);
        }
      else
        {
          read_original_directory (reader);
          line_map_ordinary *maps = set->ordinary_maps.maps;
          unsigned int used = set->ordinary_maps.used;
          if (used >= 2 && maps[used - 1].reason == LC_RENAME_VERBATIM)
            {
              // The marker only renames the map made for the file: keep one.
              line_map_ordinary *prev = &maps[used - 2];
              // Rewinds the highest locations to where the first map began, since the two maps are
              // about to become one.
              set->highest_location = set->highest_line_start
                = prev->start_location;
              // The newer map takes over the older one's start and reason, then replaces it. If
              // the older began at 32 and the marker's at 64, one map remains, starting at 32 with
              // the original file's name.
              maps[used - 1].start_location = prev->start_location;
              maps[used - 1].reason = prev->reason;
              *prev = maps[used - 1];
              set->ordinary_maps.used--;
              // The cached index could still point at the map just dropped.
              set->ordinary_maps.cache = 0;
            }
        }
    }

  // Looked up afresh because the steps above may have added or removed maps. For preprocessed
  // input the name returned can therefore be the one from the marker rather than the argument.
  const line_map_ordinary *last
    = &set->ordinary_maps.maps[set->ordinary_maps.used - 1];
  reader->main_location = last->start_location;
  return last->file;
}

location_t
cpp_main_file_location (cpp_reader *reader)
{
  return reader->main_location;
}

// Returns false only when deps_write reports failure; with no dependency output requested the
// result stays true. The outcome of the JSON output is not reflected in it.
bool
cpp_end_run (cpp_reader *reader, FILE *deps_stream, FILE *json_stream)
{
  const cpp_reader_options &o = reader->opts;
  if (o.warn_unused_macros)
    cpp_forall_identifiers (reader, _cpp_warn_if_unused_macro, nullptr);
  while (reader->buffer)
    _cpp_pop_buffer (reader);
  if (o.deps_json_format == 1 && json_stream)
    deps_write_p1689r5 (cpp_get_deps (reader), json_stream);
  bool written = true;
  if (o.deps_style && deps_stream)
    written = deps_write (reader, deps_stream, 72);
  if (o.print_includes)
    _cpp_report_missing_guards (reader);
  return written;
}

// ---- Accessors -------------------------------------------------------------

cpp_reader_options *
cpp_get_options (cpp_reader *reader)
{
  return &reader->opts;
}

// Gives access to the live record, so changes through the pointer take effect at once.
cpp_reader_callbacks *
cpp_get_callback_record (cpp_reader *reader)
{
  return &reader->cb;
}

// Copies the whole record, so the caller's need not outlive the call. Every earlier callback is
// replaced, including by null entries.
void
cpp_set_callback_record (cpp_reader *reader,
                         const cpp_reader_callbacks *callbacks)
{
  reader->cb = *callbacks;
}

const char *
cpp_narrow_charset_name (cpp_reader *reader)
{
  return reader->narrow_cset_desc.to;
}

const char *
cpp_wide_charset_name (cpp_reader *reader)
{
  return reader->wide_cset_desc.to;
}

// Creates the dependency record on first request, but only when deps_style is nonzero; otherwise
// the result can be null. The reader owns it and frees it on release.
mkdeps *
cpp_get_deps (cpp_reader *reader)
{
  if (!reader->deps && reader->opts.deps_style != 0)
    reader->deps = deps_init ();
  return reader->deps;
}
