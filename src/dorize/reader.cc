// Reader construction and language settings: making and releasing a
// reader, copying a language's rules into its options, registering the
// built-in macros, settling the options the client set, and the small
// accessors of the options and callbacks records.

#include "dorize/reader.h"

#include "dorize/charset-convert.h"
#include "dorize/internal.h"
#include "dorize/mkdeps.h"
#include "intl.h"
#include "utility/libvarda.h"

#include <cstdlib>
#include <cstring>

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

  cpp_reader *reader = static_cast<cpp_reader *> (xcalloc (1,
                                                           sizeof *reader));
  cpp_set_lang (reader, lang);

  cpp_reader_options &o = reader->opts;
  o.drop_comments = 1;
  o.drop_comments_in_macros = 1;
  o.max_include_depth = 200;
  o.named_operators = 1;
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
  reader->state.keep_comments = !o.drop_comments;

  reader->paste_avoidance_token.type = CPP_PADDING;
  reader->paste_avoidance_token.val.source = nullptr;
  reader->argument_end_token.type = CPP_EOF;

  _cpp_init_tokenrun (&reader->first_run, 250);
  reader->current_run = &reader->first_run;
  reader->next_token_slot = reader->first_run.base;

  reader->current_context = &reader->bottom_context;
  reader->aligned_chain = _cpp_get_buff (reader, 0);
  reader->unaligned_chain = _cpp_get_buff (reader, 0);

  reader->pushed_macros = nullptr;
  reader->forced_location = 0;
  reader->time_stamp = -1;
  reader->time_stamp_state = 0;

  // The #if operator stack comes with the expression evaluator.
  xobstack_begin (&reader->buffer_arena);

  // The file tables are set up here, before the identifier tables.
  _cpp_init_hashtable (reader, table, aux_table);
  return reader;
}

void
cpp_attach_line_table (cpp_reader *reader, line_maps *line_table)
{
  reader->line_table = line_table;
}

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
  if (o.traditional)
    n -= 2;
  else if (!o.stdc_zero_in_system_headers || o.strict_std)
    n -= 1;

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
  for (size_t i = 0; i < 4; i++)
    {
      const char *s = spellings[i];
      size_t len = strlen (s);
      cpp_hashnode *client = lookup_text (reader, s, len);
      cpp_hashnode *lexed = client;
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
      o.traditional = 0;
    }

  if (o.warn_trigraphs == 2)
    o.warn_trigraphs = !o.trigraphs;

  if (o.traditional)
    {
      o.trigraphs = 0;
      o.warn_trigraphs = 0;
    }

  if (o.module_directives)
    mark_module_keywords (reader);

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

void
cpp_release_reader (cpp_reader *reader)
{
  // The #if operator stack is released here first.
  while (reader->buffer)
    _cpp_pop_buffer (reader);
  free (reader->trad_line_buffer.base);
  free (reader->macro_scratch);
  reader->macro_scratch = nullptr;
  reader->macro_scratch_size = 0;
  deps_free (reader->deps);
  xobstack_release (&reader->buffer_arena);
  _cpp_destroy_hashtable (reader);
  // The file records are released here.
  _cpp_destroy_iconv (reader);
  _cpp_free_buff (reader->aligned_chain);
  _cpp_free_buff (reader->unaligned_chain);
  _cpp_free_buff (reader->free_chain);
  for (tokenrun *run = &reader->first_run, *next; run; run = next)
    {
      next = run->next;
      free (run->base);
      if (run != &reader->first_run)
        free (run);
    }
  // The macro contexts are released here.
  for (unsigned int i = 0; i < reader->comments.count; i++)
    free (reader->comments.entries[i].text);
  free (reader->comments.entries);
  // The pushed-macro records are released here.
  free (reader);
}

// ---- Accessors -------------------------------------------------------------

cpp_reader_options *
cpp_get_options (cpp_reader *reader)
{
  return &reader->opts;
}

cpp_reader_callbacks *
cpp_get_callback_record (cpp_reader *reader)
{
  return &reader->cb;
}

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

mkdeps *
cpp_get_deps (cpp_reader *reader)
{
  if (!reader->deps && reader->opts.deps_style != 0)
    reader->deps = deps_init ();
  return reader->deps;
}
