// Declarations shared by the files of the preprocessor library and used by
// nothing outside it: the reader record and the internals of its parts.

#ifndef ZAF_DORIZE_INTERNAL_H
#define ZAF_DORIZE_INTERNAL_H

#include "dorize/charset.h"
#include "dorize/errors.h"
#include "dorize/files.h"
#include "dorize/identifiers.h"
#include "dorize/line-map.h"
#include "dorize/reader.h"
#include "dorize/token.h"
#include "xobstack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <libintl.h>
#include <sys/stat.h>
#include <sys/types.h>

struct cpp_hashnode;

// The spelling of an identifier node.  A node begins with its identifier
// record, whose first field is the NUL-terminated spelling.
inline const char *
_cpp_node_name (const cpp_hashnode *node)
{
  const unsigned char *name;
  memcpy (&name, node, sizeof name);
  return reinterpret_cast<const char *> (name);
}

// Decodes one UTF-8 character of up to six bytes at *INBUFP into *CP and
// advances *INBUFP and *INBYTESLEFTP past it.  Returns 0, or EINVAL when the
// bytes run out, or EILSEQ for a malformed sequence; nothing moves then.
int utf8_decode_one (const unsigned char **inbufp, size_t *inbytesleftp,
                     cppchar_t *cp);

// Encodes C as UTF-8 at *OUTBUFP and advances *OUTBUFP and *OUTBYTESLEFTP.
// Returns 0, or E2BIG with nothing written when the room is too small.
int utf8_encode_one (cppchar_t c, unsigned char **outbufp,
                     size_t *outbytesleftp);

// The library's messages come from their own catalog.
#define CPP_TEXT_DOMAIN "vavode"

inline const char *
_cpp_translate (const char *msgid)
{
  return dgettext (CPP_TEXT_DOMAIN, msgid);
}

// ---- Character-set conversion ----------------------------------------------

// The growing output of a conversion; converters append at LENGTH.
struct conversion_buffer
{
  unsigned char *text;
  size_t allocated;
  size_t length;
};

// An iconv descriptor, or for a built-in converter 0 (little-endian) or 1
// (big-endian); CSET_NO_DESCRIPTOR when unused.
typedef void *cset_descriptor;
#define CSET_NO_DESCRIPTOR (reinterpret_cast<cset_descriptor> (-1))

// Appends the conversion of the input to the buffer and returns true; or
// returns false with errno set, LENGTH as before the call.
typedef bool (*convert_fn) (cset_descriptor, const unsigned char *, size_t,
                            conversion_buffer *);

struct cset_converter
{
  convert_fn function;
  cset_descriptor descriptor;
  int width;          // bits of one target unit; -1 until the reader sets it
  const char *from;
  const char *to;
};

bool convert_copy (cset_descriptor, const unsigned char *, size_t,
                   conversion_buffer *);
bool convert_with_iconv (cset_descriptor, const unsigned char *, size_t,
                         conversion_buffer *);
bool convert_utf8_to_utf16 (cset_descriptor, const unsigned char *, size_t,
                            conversion_buffer *);
bool convert_utf8_to_utf32 (cset_descriptor, const unsigned char *, size_t,
                            conversion_buffer *);
bool convert_utf16_to_utf8 (cset_descriptor, const unsigned char *, size_t,
                            conversion_buffer *);
bool convert_utf32_to_utf8 (cset_descriptor, const unsigned char *, size_t,
                            conversion_buffer *);
// Writes one space per character: the count of characters.
bool convert_utf8_count_chars (cset_descriptor, const unsigned char *,
                               size_t, conversion_buffer *);

// A converter from FROM to TO; with a reader, a pair iconv refuses is
// reported.  A converter that cannot be made copies.
cset_converter make_converter (cpp_reader *reader, const char *to,
                               const char *from);
cset_converter converter_for_token_type (cpp_reader *reader,
                                         cpp_ttype type);
// Appends N as one character of the converter's width in the target's
// byte order.
void emit_numeric_value (cpp_reader *reader, cppchar_t n,
                         conversion_buffer *tbuf,
                         const cset_converter &cvt);
// Converts a source file's bytes to UTF-8 in a buffer padded with 16 NUL
// bytes, the first replaced by the sentinel line end.  Takes INPUT.  Sets
// *BUFFER_START to what the caller frees and *ST_SIZE to the converted
// size; returns the first byte to lex, after a byte-order mark, or null
// when conversion failed without a reader.
unsigned char *_cpp_convert_input (cpp_reader *reader,
                                   const char *input_charset,
                                   unsigned char *input, size_t size,
                                   size_t len,
                                   const unsigned char **buffer_start,
                                   off_t *st_size);
const char *_cpp_default_encoding ();
// Closes the iconv descriptors of the reader's converters.
void _cpp_destroy_iconv (cpp_reader *reader);

// ---- Files -----------------------------------------------------------------

// One file the reader has looked up, found or not.
struct cpp_source_file
{
  const char *name;            // as given; owned
  const char *path;            // tried or found; owned
  const char *pch_name;
  const char *dir_name;        // the path up to its last '/'
  cpp_source_file *next_file;
  const unsigned char *buffer;           // the converted contents
  const unsigned char *buffer_start;     // what to free for them
  const cpp_hashnode *guard_macro;
  cpp_search_dir *dir;
  struct stat st;
  int fd;                      // -1 when not open
  int err_no;                  // 0 once opened and stat-ed
  unsigned short stack_count;
  bool once_only : 1;
  bool dont_read : 1;
  bool buffer_valid : 1;
  bool implicit_preinclude : 1;
  bool deferred_error : 1;
  signed int header_unit : 2;  // 1 yes, -1 no, 0 unknown
};

// Opens FILE's path (standard input for an empty one); false with the
// error number recorded when it cannot be opened or is a directory.
bool open_source_file (cpp_source_file *file);
// Reads and converts the whole of the open FILE; with a null READER
// nothing is reported.
bool read_file_contents (cpp_reader *reader, cpp_source_file *file,
                         location_t loc, const char *input_charset);

// ---- The reader ------------------------------------------------------------

// The lexer's state.
struct lexer_flags
{
  // 1 in a directive, 2 in an include directive.
  unsigned char directive_mode;
  unsigned char keep_directive_padding;
  unsigned char skipping_group;
  unsigned char header_names_ok;
  unsigned char reading_if_expression;
  unsigned char keep_comments;
  unsigned char variadic_names_ok;
  unsigned char allow_poisoned;
  unsigned char expansion_blockers;  // nonzero stops macro expansion
  unsigned char arg_collection_stage;
  unsigned char output_discarded;
  unsigned int unevaluated_depth;
  unsigned char pragma_tokens_mode;
  unsigned char header_name_countdown;
  unsigned char expand_pragma_tokens;
  unsigned char pragma_operator_ignored;
};

// A block of tokens in a chain kept for reuse.
struct tokenrun
{
  tokenrun *next, *prev;
  cpp_token *base, *limit;
};

struct saved_comment
{
  unsigned char *text;
  location_t location;
};

struct saved_comment_table
{
  saved_comment *entries;
  unsigned int count;
  unsigned int allocated;
};

// A macro expansion context; the base context lives in the reader.
// Completed with macro expansion.
struct cpp_context
{
  cpp_context *next, *prev;
};

// The storage of traditional mode's logical line.
struct trad_line
{
  unsigned char *base, *cur, *limit;
};

// The recognised node of a module keyword and the blank-ended node handed
// to the client.
struct module_keyword
{
  cpp_hashnode *lexed;
  cpp_hashnode *client;
};

// Records of later parts, reached only through pointers here.
struct _cpp_buff;
struct cpp_buffer;
struct cpp_directive;
struct file_lookup_block;
struct htab;
struct mkdeps;
struct op_entry;
struct pragma_entry;
struct pushed_macro;

// One preprocessing run; allocated zero-filled by cpp_make_reader.
struct cpp_reader
{
  // Buffer stack and lexer state.
  cpp_buffer *buffer;
  cpp_buffer *overlay_buffer;
  lexer_flags state;

  line_maps *line_table;
  location_t directive_location;

  // Permanent storage and the chain of released buffers.
  _cpp_buff *aligned_chain;
  _cpp_buff *unaligned_chain;
  _cpp_buff *free_chain;

  // Macro contexts.
  cpp_context bottom_context;
  cpp_context *current_context;

  const cpp_directive *current_directive;
  cpp_token directive_output_token;

  // Macro invocation.
  location_t outermost_invocation_location;
  cpp_hashnode *outermost_macro_node;
  bool expansion_pending;

  // Header search.
  cpp_search_dir *quote_chain;
  cpp_search_dir *bracket_chain;
  cpp_search_dir no_search_dir;

  // File records.
  cpp_source_file *file_list;
  cpp_source_file *main_source_file;
  htab *file_table;
  htab *dir_table;
  file_lookup_block *entry_pool;
  htab *missing_path_table;
  xobstack missing_path_arena;
  bool quote_skips_current_dir;
  bool once_only_seen;

  // Include-guard detection.
  const cpp_hashnode *include_guard_macro;
  const cpp_hashnode *negated_if_macro;
  bool include_guard_valid;

  // Token runs.
  cpp_token *next_token_slot;
  tokenrun first_run;
  tokenrun *current_run;
  unsigned int pending_lookaheads;
  unsigned int token_keep_count;

  // Macro scratch area.
  unsigned char *macro_scratch;
  size_t macro_scratch_size;

  // Converters, in this order.
  cset_converter narrow_cset_desc;
  cset_converter utf8_cset_desc;
  cset_converter char16_cset_desc;
  cset_converter char32_cset_desc;
  cset_converter wide_cset_desc;

  // The date and time macros' texts and the time they were made from.
  const unsigned char *date;
  const unsigned char *time;
  int64_t time_stamp;
  int time_stamp_state;

  cpp_token paste_avoidance_token;
  cpp_token argument_end_token;

  mkdeps *deps;

  xobstack node_pool;
  xobstack buffer_arena;

  pragma_entry *pragma_registry;

  cpp_reader_callbacks cb;

  ht *identifier_table;
  ht *aux_identifier_table;

  // The #if operator stack.
  op_entry *op_stack;
  op_entry *op_limit;

  cpp_reader_options opts;

  // Special identifiers.
  cpp_hashnode *defined_node;
  cpp_hashnode *true_node;
  cpp_hashnode *false_node;
  cpp_hashnode *va_args_node;
  cpp_hashnode *va_opt_node;
  // export, module, import, __import.
  module_keyword module_keywords[4];

  bool owns_identifier_table;
  bool owns_aux_identifier_table;

  // Traditional mode's line and the overlaid buffer's saved positions.
  trad_line trad_line_buffer;
  const unsigned char *saved_cur;
  const unsigned char *saved_text_end;
  const unsigned char *saved_line_origin;

  unsigned int counter;

  saved_comment_table comments;

  pushed_macro *pushed_macros;

  location_t forced_location;
  location_t main_location;
};

// ---- The reader's constant tables, generated from reader-tables.tsv ------

struct cpp_builtin_row
{
  const char *name;
  unsigned short len;
  cpp_builtin_type kind;
  unsigned char warn_if_redefined;
};

struct cpp_named_operator_row
{
  const char *name;
  unsigned short len;
  cpp_ttype type;
};

// A pair converted without iconv, named "FROM/TO".
struct builtin_conversion
{
  const char *pair;
  convert_fn function;
  uintptr_t descriptor;
};

// Copies LANG's row of rules into OPTS.
void _cpp_apply_lang_rules (cpp_reader_options *opts, c_lang lang);
// The built-in macros in registration order; the last two, _Pragma and
// __STDC__, are registered only in some modes.
extern const cpp_builtin_row _cpp_builtin_rows[19];
extern const cpp_named_operator_row _cpp_named_operators[11];
extern const builtin_conversion _cpp_builtin_conversions[8];

// Makes ROW's name a built-in macro of ROW's kind.
void _cpp_register_builtin (cpp_reader *reader, const cpp_builtin_row &row);

// Maps the third character of a trigraph to its replacement, every other
// byte to 0; filled when the first reader is made.
extern unsigned char _cpp_trigraph_map[256];

// ---- Identifier tables -----------------------------------------------------

// Sets up the reader's tables, making those the client did not give.
void _cpp_init_hashtable (cpp_reader *reader, ht *table, ht *aux_table);
// Destroys the tables the reader made; a client's table stays as it is.
void _cpp_destroy_hashtable (cpp_reader *reader);
// The node makers of the reader's own tables.
hashnode alloc_identifier_node (ht *table);
hashnode alloc_aux_node (ht *table);

// ---- Universal character names and extended identifiers -------------------

// The normalisation of one identifier as far as it is scanned, owned by the
// tokenizer, which starts each identifier at { 0, 0, normalized_KC }.  The
// level only grows.
struct ucn_normalize_state
{
  cppchar_t previous;
  unsigned char prev_class;  // canonical combining class of PREVIOUS
  int level;                 // a cpp_normalize_level
};

// The reader's options that decide which characters identifiers may hold.
struct ucn_identifier_rules
{
  bool pedantic;
  bool xid_identifier_chars;
  bool c11_identifier_chars;
  bool c99;
};

// The table-driven core of ucn_valid_in_identifier: 0 when C may not be in
// an identifier under RULES, 1 when it may be anywhere, 2 when anywhere but
// first; updates *NST for the allowed ones.  Sets *UNKNOWN_CONTEXT when C's
// normalisation hangs on a preceding character the tables do not know of
// (an internal error; C then counts as normalised).
int _cpp_ucn_identifier_class (cppchar_t c, const ucn_identifier_rules &rules,
                               ucn_normalize_state *nst,
                               bool *unknown_context);

// The character-name tree, passed to _cpp_uname2c.
extern const unsigned char *const _cpp_uname_tree;

// The state of a loose name lookup: the proper name is assembled at
// CANON_NAME, which advances as it grows; PREV_CHAR is the stored character
// before it.
struct uname2c_data
{
  char *canon_name;
  char prev_char;
};

// Longest character name, without its NUL.
const size_t uname2c_longest_name = 88;

// The code point of character name NAME (LEN bytes, no NUL needed) below
// tree node N, or -1.  With DATA null the match is exact; else blanks and
// medial hyphens of the stored names are skipped against a canonical NAME
// (see _cpp_uname2c_uax44_lm2) and the stored name is written to DATA.
int _cpp_uname2c (const char *name, size_t len, const unsigned char *n,
                  uname2c_data *data);

// The code point of NAME matched loosely (UAX #44 rule LM2: case, blanks,
// '_' and medial hyphens do not count), or -1.  When found, CANON_NAME
// (room for uname2c_longest_name + 1 bytes) receives its proper name.
int _cpp_uname2c_uax44_lm2 (const char *name, size_t len, char *canon_name);

#endif
