// Declarations shared by the files of the preprocessor library and used by
// nothing outside it: the reader record and the internals of its parts.

#ifndef ZAF_DORIZE_INTERNAL_H
#define ZAF_DORIZE_INTERNAL_H

#include "dorize/charset.h"
#include "dorize/errors.h"
#include "dorize/files.h"
#include "dorize/identifiers.h"
#include "dorize/lexer.h"
#include "dorize/line-map.h"
#include "dorize/numbers.h"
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
// Returns 0, or E2BIG with nothing written when the room is too small, or
// EILSEQ for a value above 0x7FFFFFFF.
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

struct _cpp_buff;

// What a macro expansion context's list holds.
enum context_kind
{
  pointer_list = 0,          // pointers to tokens
  token_array = 1,           // tokens in place, or traditional text
  tracked_pointer_list = 2   // pointers to tokens with virtual locations
};

// The macro and the virtual locations of a tracked context.
struct tracked_context_data
{
  cpp_hashnode *macro;
  location_t *locations;
  location_t *cursor;        // advances with the context's FIRST
};

// A read position of a context's list, by its kind.
union context_position
{
  const cpp_token *token;
  const cpp_token **ptoken;
  const unsigned char *text;
};

// One level of the stack of macro expansion contexts; the bottom context
// lives in the reader and reads from the lexer.
struct expansion_context
{
  expansion_context *next, *prev;
  context_position first, last;
  _cpp_buff *token_buffer;   // freed with the context, or null
  union
  {
    cpp_hashnode *macro;     // null for a context of no macro
    tracked_context_data *tracked;
  };
  int kind;                  // a context_kind
  unsigned int depth;        // contexts below it; 0 for the bottom one
  // Traditional mode: its macro's outermost context before this one.
  unsigned int outer_before;
};

// The storage of traditional mode's logical line.
struct trad_line
{
  unsigned char *base, *cur, *limit;
  location_t first_line;  // the line table's highest line as it began
};

// What one traditional logical line may push, a multiple of the text it
// reads and of the definitions' text, and the recursion it has reported,
// once for each macro.
struct trad_line_bound
{
  size_t input;        // bytes of the line's own text
  size_t definitions;  // bytes of replacement text defined so far, in all
  size_t expansion;    // bytes pushed, with what each push costs beside
  size_t least_budget; // what any line may push; 0 for the usual 16 MiB
  bool refused;        // a push was refused and reported
  bool operand_nesting_reported;
  unsigned int operand_depth;  // built-in operands scanned within others
  // The depth of the context a built-in's operand is scanned over: the
  // recursion check sees only the contexts above it.
  unsigned int stack_base;
  // The built-ins' outermost_depth, by kind.
  unsigned int builtin_outermost[BT_HAS_EXTENSION + 1];
  // The levels of diagnostic each kind of built-in has shown the client
  // in the line, a bit for each level up to an error.  While a check that
  // reports once a line runs: the levels shown before it and by it, whether
  // its last diagnostic was dropped (its notes go with it), and the
  // client's callback.
  unsigned char builtin_shown[BT_HAS_EXTENSION + 1];
  unsigned char check_before, check_shown;
  bool check_dropped;
  decltype (cpp_reader_callbacks::diagnostic) client_diagnostic;
  cpp_macro **reported;        // macros marked *_reported
  size_t reported_count, reported_alloc;
};

// The recognised node of a module keyword and the blank-ended node handed
// to the client.
struct module_keyword
{
  cpp_hashnode *lexed;
  cpp_hashnode *client;
};

// Records reached only through pointers here.
struct _cpp_buff;
struct directive_entry;
struct file_lookup_block;
struct htab;
struct mkdeps;
struct expr_op;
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
  expansion_context bottom_context;
  expansion_context *current_context;

  const directive_entry *current_directive;
  cpp_token directive_output_token;

  // Macro invocation.
  location_t outermost_invocation_location;
  cpp_hashnode *outermost_macro_node;
  bool expansion_pending;
  // Argument pre-expansions under way, and whether going too deep was
  // reported for the current outermost one.
  unsigned int argument_nesting;
  size_t pending_argument_tokens;
  bool argument_nesting_reported;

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
  expr_op *op_stack;
  expr_op *op_limit;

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
  // Where the overlaid text of a directive begins on the directive's line,
  // which the scan has left; 0 for no such overlay.
  location_t overlay_location;
  // What the current logical line has read and pushed.
  trad_line_bound trad_bound;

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

class cpp_string_location_reader;

// 0 when C may not be in an identifier, 1 when it may be anywhere, 2 when
// anywhere but first; updates *NST for the allowed ones.
int ucn_valid_in_identifier (cpp_reader *reader, cppchar_t c,
                             ucn_normalize_state *nst);

// Decodes the universal character name whose letter ('u', 'U' or 'N')
// ends just before *PSTR, reading up to LIMIT; IDENTIFIER_POS is 0 in a
// literal, 1 at an identifier's start, 2 later in one.  Returns false,
// with *PSTR unchanged, when the text is not to be taken as an escape of
// an identifier; otherwise true with *CP and *PSTR past what was read.
// With LOC_READER, each byte read extends CHAR_RANGE.
bool _cpp_valid_ucn (cpp_reader *reader, const unsigned char **pstr,
                     const unsigned char *limit, int identifier_pos,
                     ucn_normalize_state *nst, cppchar_t *cp,
                     source_range *char_range,
                     cpp_string_location_reader *loc_reader);

// Decodes the UTF-8 character at *PSTR into *CP and moves past it.  False,
// with *PSTR unchanged, when the bytes are not UTF-8 or, in C, the
// character may not stand at IDENTIFIER_POS of an identifier.
bool _cpp_valid_utf8 (cpp_reader *reader, const unsigned char **pstr,
                      const unsigned char *limit, int identifier_pos,
                      ucn_normalize_state *nst, cppchar_t *cp);

// The node of the identifier spelled ID (LEN bytes, with escapes) once
// its escapes are turned into UTF-8.
cpp_hashnode *_cpp_interpret_identifier (cpp_reader *reader,
                                         const unsigned char *id,
                                         size_t len);

// The number of source characters of the literal STR read as TYPE, plus
// one for the terminator; 0 when it cannot be read.  Reports nothing.
size_t count_source_chars (cpp_reader *reader, cpp_string str,
                           cpp_ttype type);

// ---- Numbers ---------------------------------------------------------------

// NUM cut to its low PRECISION bits.
inline cpp_num
num_trim (cpp_num num, size_t precision)
{
  if (precision > cpp_num_part_precision)
    {
      precision -= cpp_num_part_precision;
      if (precision < cpp_num_part_precision)
        num.high &= (cpp_num_part (1) << precision) - 1;
    }
  else
    {
      if (precision < cpp_num_part_precision)
        num.low &= (cpp_num_part (1) << precision) - 1;
      num.high = 0;
    }
  return num;
}

// Whether bit PRECISION - 1 of NUM is clear.
inline bool
num_positive (cpp_num num, size_t precision)
{
  if (precision > cpp_num_part_precision)
    return (num.high >> (precision - cpp_num_part_precision - 1) & 1) == 0;
  return (num.low >> (precision - 1) & 1) == 0;
}

// ---- Token kinds, generated from reader-tables.tsv -----------------------

// How a kind is spelled: its table text is the spelling of an operator and
// the kind's name for the others.
enum
{
  SPELL_OPERATOR = 0,
  SPELL_IDENT = 1,
  SPELL_LITERAL = 2,
  SPELL_NONE = 3
};

struct token_spelling
{
  unsigned char category;
  const char *name;
};

extern const token_spelling _cpp_token_spellings[CPP_TTYPE_COUNT];
// The enumerators' names, for listings.
extern const char *const _cpp_token_kind_names[CPP_TTYPE_COUNT];
// The digraph spellings of CPP_HASH to CPP_CLOSE_BRACE.
const int CPP_FIRST_DIGRAPH = CPP_HASH;
extern const char *const _cpp_digraph_spellings[6];

inline int
token_category (const cpp_token *token)
{
  return _cpp_token_spellings[token->type].category;
}

// ---- Lexer buffers, line cleaning and line notes ---------------------------

// A change the line cleaner made to the current line: a splice ('\\', or
// ' ' when blanks stood between the backslash and the newline), a trigraph
// (its third character, converted or not), 0 once a raw string has undone
// it, and '\n' for the note that ends every line's list.
struct line_note
{
  const unsigned char *pos;
  unsigned int type;
};

struct conditional_frame;

// One input buffer.  The byte at TEXT_END is a line end every buffer
// carries: a newline, or a carriage return for a file ending in one.
struct cpp_buffer
{
  const unsigned char *cur;
  // Start of the physical line that columns are counted from.
  const unsigned char *line_origin;
  // Start of the next line to clean.
  const unsigned char *pending_line;
  const unsigned char *buf;
  const unsigned char *text_end;
  // Freed when the buffer is popped; a file's goes to the file layer.
  void *free_on_pop;
  line_note *notes;
  unsigned int next_note;
  unsigned int note_count;
  unsigned int note_capacity;
  cpp_buffer *prev;
  cpp_source_file *file;         // null for a pushed text
  const unsigned char *timestamp;
  conditional_frame *conditionals;  // open in this buffer, newest first
  bool wants_line : 1;
  bool line_comment_warned : 1;
  bool already_clean : 1;
  // At its end the lexer returns CPP_EOF instead of leaving it.
  bool eof_token_at_end : 1;
  unsigned char system_kind;     // 0, 1 system header, 2 needing C linkage
};

// A memory block whose record sits right after its data, at LIMIT; bytes
// below CUR are committed.
struct _cpp_buff
{
  _cpp_buff *next;
  unsigned char *base, *cur, *limit;
};

inline size_t
buff_room (const _cpp_buff *buff)
{
  return static_cast<size_t> (buff->limit - buff->cur);
}

// The lexer's one-time set-up, before the trigraph map is filled.
void _cpp_init_lexer ();
// Cleans the line at the current buffer's PENDING_LINE into a logical line
// ending in one newline, noting every splice and trigraph.
void _cpp_clean_line (cpp_reader *reader);
// Acts on the current line's notes up to CUR; IN_COMMENT changes which are
// reported.
void _cpp_process_line_notes (cpp_reader *reader, int in_comment);
// Makes the next line current; false when none can be had.
bool _cpp_get_fresh_line (cpp_reader *reader);
// The same for a raw string, which may go on to further lines inside a
// directive but never leaves the buffer there.
bool _cpp_get_fresh_line_in_raw_string (cpp_reader *reader);
// Starts the line after the current one in the line table.
void _cpp_increment_line (cpp_reader *reader, unsigned int column_hint);
// Column of P on the current line: 1 for LINE_ORIGIN + 1.
inline unsigned int
buffer_column (const cpp_buffer *buffer, const unsigned char *p)
{
  return static_cast<unsigned int> (p - buffer->line_origin);
}
// Whether CUR has reached the next line note.
inline bool
line_note_due (const cpp_reader *reader)
{
  const cpp_buffer *buffer = reader->buffer;
  return buffer->cur >= buffer->notes[buffer->next_note].pos
         && !reader->overlay_buffer;
}

void _cpp_init_tokenrun (tokenrun *run, unsigned int count);
// The run after RUN, made with 250 tokens when absent.
tokenrun *_cpp_next_tokenrun (tokenrun *run);
cpp_token *_cpp_temp_token (cpp_reader *reader);
// Moves to the next run, made when absent, once the current one is full;
// callers of _cpp_lex_direct do so before each token.
void _cpp_ensure_token_slot (cpp_reader *reader);

_cpp_buff *_cpp_get_buff (cpp_reader *reader, size_t min_size);
void _cpp_release_buff (cpp_reader *reader, _cpp_buff *buff);
void _cpp_extend_buff (cpp_reader *reader, _cpp_buff **pbuff,
                       size_t min_extra);
_cpp_buff *_cpp_append_extend_buff (cpp_reader *reader, _cpp_buff *buff,
                                    size_t min_extra);
void _cpp_free_buff (_cpp_buff *buff);
unsigned char *_cpp_unaligned_alloc (cpp_reader *reader, size_t len);
// Where the unaligned chain stands, to give back all allocated after it.
struct unaligned_mark
{
  _cpp_buff *buff;
  unsigned char *cur;
};
unaligned_mark _cpp_unaligned_mark (const cpp_reader *reader);
// Makes the room allocated since MARK free again; nothing may use it.
void _cpp_unaligned_release (cpp_reader *reader, const unaligned_mark &mark);
unsigned char *_cpp_aligned_alloc (cpp_reader *reader, size_t len);
unsigned char *_cpp_commit_buff (cpp_reader *reader, size_t size);

void _cpp_pop_buffer (cpp_reader *reader);

// ---- Tokenizer -------------------------------------------------------------

cpp_token *_cpp_lex_direct (cpp_reader *reader);
// A copy of TEXT with a NUL after it, in the unaligned chain.
unsigned char *cpp_alloc_token_string (cpp_reader *reader,
                                       const unsigned char *text, size_t len);

// ---- Bidirectional control characters --------------------------------------

namespace bidi {
enum class kind
{
  NONE, LRE, RLE, LRO, RLO, LRI, RLI, FSI, PDF, PDI, LRM, RLM
};
// Updates the stack of open contexts with one character.
void on_char (kind k, bool ucn, location_t loc);
const char *to_str (kind k);
} // namespace bidi

// Whether any bidirectional check is on.
inline bool
warn_bidi_p (const cpp_reader *reader)
{
  return reader->opts.bidi_warn_level & 3;
}
// The kind of the UTF-8 character at P (its first byte 0xE2), with the
// location of its three bytes when it is one.
bidi::kind bidi_kind_of_utf8 (cpp_reader *reader, const unsigned char *p,
                              location_t *loc);
// The kind of the escape whose digits start at P (after "\u" or "\U");
// *END is set past the escape.
bidi::kind bidi_kind_of_ucn (const unsigned char *p, bool is_U,
                             const unsigned char **end);
// The kind of the named escape at P (after "\N"), with its location.
bidi::kind bidi_kind_of_named (cpp_reader *reader, const unsigned char *p,
                               location_t *loc);
location_t byte_range_location (cpp_reader *reader, const unsigned char *start,
                                size_t count);
void warn_bidi_on_char (cpp_reader *reader, bidi::kind k, bool ucn,
                        location_t loc);
// Reports the contexts left open at P and empties the stack.
void warn_bidi_on_close (cpp_reader *reader, const unsigned char *p);
// Classifies and reports the bidirectional character at P, a 0xE2 byte.
void check_bidi_utf8 (cpp_reader *reader, const unsigned char *p);
// Classifies and reports the bidirectional control written as the escape
// at BACKSLASH, whose letter ('u', 'U' or 'N') follows it.
void check_bidi_escape (cpp_reader *reader, const unsigned char *backslash);

// ---- Comments --------------------------------------------------------------

// With CUR at the '*' after "/", skips the comment; true when the buffer
// ended first.
bool _cpp_skip_block_comment (cpp_reader *reader);
// Skips to the newline ending the logical line; true when the comment went
// on over a splice.
bool skip_rest_of_line_comment (cpp_reader *reader);
bool is_fallthrough_comment (cpp_reader *reader, const unsigned char *start);
void make_comment_token (cpp_reader *reader, cpp_token *token,
                         const unsigned char *start, cppchar_t type);
// Warns about the invalid UTF-8 sequence at CUR; returns the byte after it.
const unsigned char *warn_invalid_utf8_sequence (cpp_reader *reader);
// Skips the character at P, 0x80 or above, in a comment or literal: checks
// it for bidirectional control when that is on and for valid UTF-8 when
// that warning is on.  Returns where scanning goes on.
const unsigned char *check_extended_char (cpp_reader *reader,
                                          const unsigned char *p,
                                          bool warn_bidi, bool warn_utf8);
// Decodes the UTF-8 character at *P, up to END, into *C and advances *P;
// false, with *P unchanged, when the bytes are not UTF-8.
bool decode_utf8_char (const unsigned char **p, const unsigned char *end,
                       cppchar_t *c);

// ---- Identifiers, numbers and stray characters -----------------------------

const ucn_normalize_state initial_normalize_state = { 0, 0, normalized_KC };

bool extends_identifier (cpp_reader *reader, bool first,
                         ucn_normalize_state *nst);
cpp_hashnode *lex_identifier_node (cpp_reader *reader,
                                   const unsigned char *base,
                                   bool starts_extended,
                                   ucn_normalize_state *nst,
                                   cpp_hashnode **spelling);
struct identifier_at_cur_result
{
  cpp_hashnode *node;
  ucn_normalize_state nst;
};
identifier_at_cur_result identifier_at_cur (cpp_reader *reader);
void lex_pp_number (cpp_reader *reader, cpp_string *number,
                    ucn_normalize_state *nst);
void identifier_diagnostics (cpp_reader *reader, cpp_hashnode *node);
void warn_unnormalized_spelling (cpp_reader *reader, const cpp_token *token,
                                 const ucn_normalize_state *nst,
                                 bool identifier);
// The normalisation check of a token, when its level is past the warning
// level and no group is skipped.
void check_normalization (cpp_reader *reader, const cpp_token *token,
                          const ucn_normalize_state *nst, bool identifier);
// The stray character at CUR - 1, or an identifier it starts.
void lex_stray (cpp_reader *reader, cpp_token *token);
cpp_hashnode *_cpp_lex_identifier (cpp_reader *reader, const char *name);

// ---- Literals --------------------------------------------------------------

// Whether the prefix letter C at CUR - 1 starts a literal.
bool prefix_starts_literal (const cpp_reader *reader, unsigned char c);
void lex_literal (cpp_reader *reader, cpp_token *token,
                  const unsigned char *base);

// ---- Spelling --------------------------------------------------------------

unsigned char *_cpp_spell_ident_ucns (unsigned char *buffer,
                                      const cpp_hashnode *node);
// Writes the UTF-8 character at NAME as a 10-byte "\U" escape; returns the
// bytes it took.
int utf8_to_ucn (unsigned char *buffer, const unsigned char *name);
int _cpp_equiv_tokens (const cpp_token *a, const cpp_token *b);

// ---- Token stream ----------------------------------------------------------

// The next token, lookaheads first, with directives run and the tokens of
// skipped groups dropped.
cpp_token *_cpp_lex_token (cpp_reader *reader);
// The tokens left in a macro context.
unsigned int _cpp_remaining_tokens_num_in_context (
  const expansion_context *context);

// ---- Macro definitions -----------------------------------------------------

enum macro_kind
{
  MACRO_TOKENS = 0,          // a macro of replacement tokens
  MACRO_ASSERTION = 1,       // an assertion answer
  MACRO_TRADITIONAL = 2      // a macro of replacement text
};

// One macro definition, or one answer of an assertion.  A token record
// holds its tokens inline after the header, in one block.
struct cpp_macro
{
  union
  {
    cpp_hashnode **parameters;  // the spelling nodes, as written
    cpp_macro *next_answer;
  };
  location_t definition_location;
  unsigned int token_count;     // with the trailing extra ## tokens
  unsigned short parameter_count;
  unsigned char lazy_cookie;    // the client's cookie + 1, or 0
  unsigned int kind : 2;        // a macro_kind
  unsigned int function_like : 1;
  unsigned int variadic : 1;
  unsigned int from_system_header : 1;
  unsigned int used : 1;
  unsigned int has_trailing_pastes : 1;
  // Traditional mode reported its recursion on the current line, and the
  // levels of diagnostic its argument count check, met in an expansion,
  // has shown there (a bit for each level up to an error).
  unsigned int recursion_reported : 1;
  unsigned int count_reported : 4;
  // Traditional mode: the depth of its outermost context that the
  // recursion check sees, or 0.
  unsigned int outermost_depth;
  union
  {
    cpp_token tokens[1];
    const unsigned char *text;
  } expansion;
};

// The size of a token record with COUNT tokens.
inline size_t
macro_record_size (size_t count)
{
  return offsetof (cpp_macro, expansion) + count * sizeof (cpp_token);
}

// The tokens expansion and printing use: without the trailing run of
// extra ## tokens.
inline unsigned int
macro_real_token_count (const cpp_macro *macro)
{
  unsigned int count = macro->token_count;
  if (macro->has_trailing_pastes)
    while (count && macro->expansion.tokens[count - 1].type == CPP_PASTE)
      count--;
  return count;
}

// Zeroes the header at PLACE, the caller's storage, as a record of KIND
// defined on the current directive's line.
cpp_macro *_cpp_new_macro (cpp_reader *reader, macro_kind kind, void *place);
// Makes NODE parameter N (from 0) of the definition being read; false,
// reported, for a duplicate.
bool _cpp_save_parameter (cpp_reader *reader, unsigned int n,
                          cpp_hashnode *node, cpp_hashnode *spelling);
// Gives the first N parameters back their meaning, the last first.
void _cpp_unsave_parameters (cpp_reader *reader, unsigned int n);
// Reads the rest of the directive line as NODE's definition and installs
// it; false, reported, when it is not one.
bool _cpp_create_definition (cpp_reader *reader, cpp_hashnode *node,
                             location_t name_loc);
// Detaches NODE's definition; the record itself is not reclaimed.
void _cpp_free_definition (cpp_hashnode *node);
// Warns about NODE when it is an unused macro of the main file; always 1.
int _cpp_warn_if_unused_macro (cpp_reader *reader, cpp_hashnode *node,
                               void *unused);
// Marks NODE used and tells the client; false when a deferred macro turns
// out to have no definition.
bool _cpp_notify_macro_use (cpp_reader *reader, cpp_hashnode *node,
                            location_t loc);
// The definition of a user macro, asking the client where it is deferred
// or lazy; null when the client has none.
cpp_macro *resolve_deferred_or_lazy_macro (cpp_reader *reader,
                                           cpp_hashnode *node,
                                           location_t loc);
// Whether two definitions differ.
bool cpp_compare_macros (const cpp_macro *a, const cpp_macro *b);

// ---- Macro expansion -------------------------------------------------------

void _cpp_push_token_context (cpp_reader *reader, cpp_hashnode *macro,
                              const cpp_token *first, unsigned int count);
void _cpp_pop_context (cpp_reader *reader);
// Steps back COUNT tokens to be read again; inside a macro context only
// one.
void _cpp_backup_tokens (cpp_reader *reader, unsigned int count);
// The same in the lexer's token runs.
void _cpp_backup_tokens_direct (cpp_reader *reader, unsigned int count);
cpp_hashnode *macro_of_context (const expansion_context *context);
// A context over COUNT token pointers of exactly MACRO; BUFFER, when given,
// is freed with it.
void push_pointer_context (cpp_reader *reader, cpp_hashnode *macro,
                           _cpp_buff *buffer, const cpp_token **first,
                           unsigned int count);
// The same with a virtual location per token; a null MACRO means the
// current context's.  LOCATIONS is freed with BUFFER.
void push_tracked_context (cpp_reader *reader, cpp_hashnode *macro,
                           _cpp_buff *buffer, location_t *locations,
                           const cpp_token **first, unsigned int count);
// A context over traditional text of NODE, which is disabled meanwhile.
void _cpp_push_text_context (cpp_reader *reader, cpp_hashnode *node,
                             const unsigned char *start, size_t len);
// Appends TOKEN at BUFFER's free end, its location (through MAP when
// given) at the same index of LOCATIONS when given.
const cpp_token **tokens_buff_add_token (_cpp_buff *buffer,
                                         location_t *locations,
                                         const cpp_token *token,
                                         location_t virt_loc,
                                         location_t parm_def_loc,
                                         const line_map_macro *map,
                                         unsigned int macro_token_index);
// Pastes *LHS and RHS into *LHS; false, reported at LOCATION, when the
// text is no single token.
bool paste_token_pair (cpp_reader *reader, location_t location,
                       const cpp_token **lhs, const cpp_token *rhs);
// A temporary padding token standing for SOURCE's white space.
const cpp_token *padding_token (cpp_reader *reader, const cpp_token *source);
// Reads and drops the rest of the current buffer, expansion prevented.
void scan_discarding_output (cpp_reader *reader);
// Whether the current expansion comes from a system header's macro.
bool cpp_sys_macro_p (cpp_reader *reader);

// ---- Macro invocation ------------------------------------------------------

// One collected argument of an invocation.
struct macro_argument
{
  const cpp_token **first;        // ends with the argument end; null when
                                  // an omitted variadic argument
  const cpp_token **expanded;
  const cpp_token *stringified;
  unsigned int count;
  unsigned int expanded_count;
  location_t *locations;
  location_t *expanded_locations;
};

// 0 when NODE was not expanded, 1 when its expansion was pushed, 2 when
// pragma tokens were pushed before it.
int enter_macro (cpp_reader *reader, cpp_hashnode *node,
                 const cpp_token *name, location_t location);
// Whether ARGC arguments suit MACRO; false, reported, when not.
bool _cpp_arguments_ok (cpp_reader *reader, cpp_macro *macro,
                        const cpp_hashnode *node, unsigned int argc);
// Fills ARG's expanded tokens, once.
void expand_argument (cpp_reader *reader, macro_argument *arg);
// The string literal of COUNT tokens at FIRST.
const cpp_token *stringify_argument (cpp_reader *reader,
                                     const cpp_token **first,
                                     unsigned int count);
// Replaces *SLOT by a copy whose paste flag is SOURCE's.
void copy_with_paste_flag (cpp_reader *reader, const cpp_token **slot,
                           const cpp_token *source);
// Nested argument pre-expansions allowed, and the tokens their arguments
// may hold together; beyond either an invocation is refused with an error
// instead of exhausting the machine stack or the memory.
const unsigned int max_argument_nesting = 1024;
const size_t max_pending_argument_tokens = size_t (1) << 22;
// The longest replacement list one invocation may build.
const size_t max_replacement_tokens = size_t (1) << 22;

// ---- __VA_OPT__ ------------------------------------------------------------

// Follows the __VA_OPT__ constructs of one definition or replacement.
class vaopt_state
{
public:
  enum update_type
  {
    ERROR = 0,
    DROP = 1,
    INCLUDE = 2,
    BEGIN = 3,
    END = 4
  };

  vaopt_state (cpp_reader *reader, bool is_variadic, macro_argument *arg);
  update_type update (const cpp_token *token);
  bool completed () const { return depth == 0; }
  bool stringify () const { return stringify_contents; }
  location_t start_location () const { return location; }

private:
  cpp_reader *reader;
  macro_argument *arg;
  bool variadic;
  bool last_was_paste;
  bool stringify_contents;
  int depth;
  location_t location;
  update_type contents_verdict;
};

// ---- Directives ------------------------------------------------------------

typedef void (*directive_handler) (cpp_reader *);

// Bits of directive_entry::flags.
enum
{
  DIR_CONDITIONAL = 0x01,        // run even in a skipped group
  DIR_OPENS_CONDITIONAL = 0x02,  // keeps the include-guard scan going
  DIR_INCLUDE_LIKE = 0x04,       // its line may hold a header name
  DIR_PREPROCESSED_OK = 0x08,    // honoured in preprocessed input
  DIR_EXPANDS_OPERANDS = 0x10,   // traditional mode expands its line
  DIR_DEPRECATED = 0x20,
  DIR_ELIFDEF_KIND = 0x40        // unknown in strict dialects lacking it
};

// Where a directive comes from.
enum
{
  DIR_ORIGIN_KANDR = 0,
  DIR_ORIGIN_C89 = 1,
  DIR_ORIGIN_C23 = 2,
  DIR_ORIGIN_EXTENSION = 3
};

struct directive_entry
{
  directive_handler handler;
  const char *name;
  unsigned short length;
  unsigned char origin;
  unsigned char flags;
};

// The directives by index, generated from reader-tables.tsv.
enum directive_index
{
  DIRECTIVE_DEFINE = 0, DIRECTIVE_INCLUDE, DIRECTIVE_ENDIF, DIRECTIVE_IFDEF,
  DIRECTIVE_IF, DIRECTIVE_ELSE, DIRECTIVE_IFNDEF, DIRECTIVE_UNDEF,
  DIRECTIVE_LINE, DIRECTIVE_ELIF, DIRECTIVE_ELIFDEF, DIRECTIVE_ELIFNDEF,
  DIRECTIVE_ERROR, DIRECTIVE_PRAGMA, DIRECTIVE_WARNING,
  DIRECTIVE_INCLUDE_NEXT, DIRECTIVE_IDENT, DIRECTIVE_IMPORT,
  DIRECTIVE_ASSERT, DIRECTIVE_UNASSERT, DIRECTIVE_SCCS, DIRECTIVE_COUNT
};
extern const directive_entry _cpp_directive_table[DIRECTIVE_COUNT];
// The names in table order and a null entry, for spelling suggestions.
extern const char *const _cpp_directive_names[DIRECTIVE_COUNT + 1];

void handle_define (cpp_reader *reader);
void handle_include (cpp_reader *reader);
void handle_endif (cpp_reader *reader);
void handle_ifdef (cpp_reader *reader);
void handle_if (cpp_reader *reader);
void handle_else (cpp_reader *reader);
void handle_ifndef (cpp_reader *reader);
void handle_undef (cpp_reader *reader);
void handle_line (cpp_reader *reader);
void handle_elif (cpp_reader *reader);
void handle_error (cpp_reader *reader);
void handle_pragma (cpp_reader *reader);
void handle_warning (cpp_reader *reader);
void handle_include_next (cpp_reader *reader);
void handle_ident (cpp_reader *reader);
void handle_import (cpp_reader *reader);
void handle_assert (cpp_reader *reader);
void handle_unassert (cpp_reader *reader);
void handle_linemarker (cpp_reader *reader);

// One open conditional, in the buffer arena, linked from its buffer.
struct conditional_frame
{
  conditional_frame *next;
  location_t opening_location;
  const cpp_hashnode *guard_candidate;
  unsigned char else_skips;      // every later group is skipped
  unsigned char outer_skipping;  // the text around it was skipped
  int kind;                      // directive index of the last one seen
};

// Interns the directive names.
void _cpp_init_directives (cpp_reader *reader);
// Runs the directive whose '#' was just read; nonzero when its line was
// consumed, zero when the '#' and the token after it (pushed back) are
// ordinary tokens.
int _cpp_handle_directive (cpp_reader *reader, bool indented);
void begin_directive (cpp_reader *reader);
void finish_directive (cpp_reader *reader, int skip_line);
// The identifier that names a macro in a directive, or null, reported.
cpp_hashnode *read_macro_name (cpp_reader *reader, bool is_definition);
// Warns about tokens left on the directive's line.
void check_end_of_directive (cpp_reader *reader, bool expand,
                             cpp_warning_reason reason);
void discard_rest_of_line (cpp_reader *reader);
// Whether the last token read ended the directive's line.
bool seen_end_of_line (const cpp_reader *reader);
// The token the lexer gave last, or null before the first.
const cpp_token *last_token_read (const cpp_reader *reader);

// ---- Definition, inclusion and line directives -----------------------------

// Enters a change of file or numbering in the line table and tells the
// client.
void _cpp_do_file_change (cpp_reader *reader, lc_reason reason,
                          const char *name, unsigned int line,
                          unsigned int system_kind);
// The name after '<' up to '>', glued from its tokens; the caller frees it.
char *_cpp_bracket_include (cpp_reader *reader);
// The header name of an inclusion directive (or of #pragma dependency):
// malloc'd, or null after an error.  *ANGLE is 1 for <...>; COMMENTS, when
// given, receives the comment tokens after it (a null-terminated list the
// caller frees); *LOC the name's location.
char *read_header_name (cpp_reader *reader, int *angle,
                        const cpp_token ***comments, location_t *loc);

// ---- Pragmas ---------------------------------------------------------------

// A macro saved by #pragma push_macro.
struct pushed_macro
{
  pushed_macro *next;
  char *name;
  char *definition;  // as printed, with a newline; null when not a macro
  location_t definition_location;
  bool from_system_header : 1;
  bool used : 1;
  bool was_undefined : 1;
  bool was_builtin : 1;
};

// A new record for NAME, in namespace SPACE when not null; null, reported,
// when the name is taken.
pragma_entry *register_pragma_entry (cpp_reader *reader, const char *space,
                                     const char *name,
                                     bool allow_name_expansion);
void _cpp_init_internal_pragmas (cpp_reader *reader);
// Gives the name of RECORD the definition it had when pushed.
void cpp_pop_definition (cpp_reader *reader, pushed_macro *record);
// The names of the registry, copied, so that it can be attached to another
// identifier table; the unstash takes the array.
char **_cpp_stash_pragma_names (cpp_reader *reader);
void _cpp_unstash_pragma_names (cpp_reader *reader, char **names);
// Makes the name of RECORD the built-in it was.
void _cpp_restore_special_builtin (cpp_reader *reader,
                                   const pushed_macro *record);

// ---- Assertions and client texts -------------------------------------------

// After the '#' of an assertion test: 0 with the truth in *VALUE, or
// nonzero after an error.
int _cpp_test_assertion (cpp_reader *reader, unsigned int *value);
// Runs directive INDEX over TEXT, which TEXT[LENGTH], a newline, ends.
void execute_directive_text (cpp_reader *reader, int index,
                             const char *text, size_t length);

// ---- #if expressions -------------------------------------------------------

// An operator's priority and flags, by operator kind: the token kinds of
// the operators, then unary plus and minus.
struct expr_op_info
{
  unsigned char priority;
  unsigned char flags;
};
enum
{
  EXPR_NO_LEFT_OPERAND = 1,
  EXPR_LEFT_ASSOC = 2,
  EXPR_CHECK_PROMOTION = 4
};
const int EXPR_UNARY_PLUS = 27;
const int EXPR_UNARY_MINUS = 28;
extern const expr_op_info _cpp_expr_op_table[29];

// The truth of the expression of an #if (IS_IF) or #elif; false also after
// a reported syntax error.
bool _cpp_parse_expr (cpp_reader *reader, bool is_if);
// Grows the operator stack; returns the first new entry.
expr_op *_cpp_expand_op_stack (cpp_reader *reader);

// ---- Header search and file stacking ---------------------------------------

// How _cpp_find_file looks a name up.
enum file_lookup_kind
{
  FLK_NORMAL = 0,
  FLK_FAKE = 1,          // record it without searching
  FLK_PREINCLUDE = 2,    // a missing file is silent and not recorded
  FLK_HAS_INCLUDE = 3    // a missing file keeps its error for later
};

// The kind of an inclusion.
enum include_kind
{
  IT_INCLUDE = 0,
  IT_INCLUDE_NEXT = 1,
  IT_IMPORT = 2,
  IT_CMDLINE = 3,
  IT_DEFAULT = 4,
  IT_MAIN = 5,
  IT_MAIN_LINE0 = 6
};

// One cached lookup: of a file from a starting directory, or (no starting
// directory) of a directory.
struct file_lookup_entry
{
  file_lookup_entry *next;
  cpp_search_dir *start_dir;
  location_t location;
  union
  {
    cpp_source_file *file;
    cpp_search_dir *dir;
  };
};

// Lookup entries come in blocks, never freed singly.
struct file_lookup_block
{
  unsigned int count;
  file_lookup_block *prev;
  file_lookup_entry entries[127];
};

cpp_source_file *_cpp_find_file (cpp_reader *reader, const char *name,
                                 cpp_search_dir *start, int angle,
                                 file_lookup_kind kind, location_t loc);
inline bool
_cpp_find_failed (const cpp_source_file *file)
{
  return file->err_no != 0;
}
cpp_search_dir *search_start_dir (cpp_reader *reader, const char *name,
                                  int angle, include_kind kind, bool quiet);
cpp_search_dir *intern_search_dir (cpp_reader *reader, const char *name,
                                   int system_kind);
const char *_cpp_find_header_unit (cpp_reader *reader, const char *name,
                                   bool angle, location_t loc);
bool _cpp_has_header (cpp_reader *reader, const char *name, int angle,
                      include_kind kind);
// 1 when NAME is newer than the current file, 0 when not, -1 when it is
// not found.
int _cpp_compare_file_date (cpp_reader *reader, const char *name, int angle);
bool read_source_file (cpp_reader *reader, cpp_source_file *file,
                       location_t loc);
void report_open_failure (cpp_reader *reader, cpp_source_file *file,
                          int angle, location_t loc);
const char *_cpp_get_file_name (const cpp_source_file *file);
struct stat *_cpp_get_file_stat (cpp_source_file *file);

// True when FILE's buffer was pushed.
bool _cpp_stack_file (cpp_reader *reader, cpp_source_file *file,
                      include_kind kind, location_t loc);
bool _cpp_stack_include (cpp_reader *reader, const char *name, int angle,
                         include_kind kind, location_t loc);
void _cpp_mark_file_once_only (cpp_reader *reader, cpp_source_file *file);
void _cpp_pop_file_buffer (cpp_reader *reader, cpp_source_file *file,
                           void *to_free);
void _cpp_fake_include (cpp_reader *reader, const char *name);
void _cpp_report_missing_guards (cpp_reader *reader);
void _cpp_init_files (cpp_reader *reader);
void _cpp_cleanup_files (cpp_reader *reader);

// ---- Traditional mode -----------------------------------------------------

// One stretch of a traditional macro's text, followed by a reference to
// parameter ARG_INDEX (from 1), or by nothing when ARG_INDEX is 0; the
// next block starts at the next multiple of 8.
struct text_block
{
  uint32_t text_len;
  uint16_t arg_index;
};

const size_t text_block_header = sizeof (text_block);

// The text that follows B's header.
inline unsigned char *
block_text (text_block *b)
{
  return reinterpret_cast<unsigned char *> (b) + text_block_header;
}
inline const unsigned char *
block_text (const text_block *b)
{
  return reinterpret_cast<const unsigned char *> (b) + text_block_header;
}

inline size_t
text_block_size (size_t text_len)
{
  return (text_block_header + text_len + 7) & ~static_cast<size_t> (7);
}

// Scans one logical line into the line buffer, expanding macros; with
// MACRO, the replacement text of its definition.  False when the line was
// a directive.
bool _cpp_scan_out_logical_line (cpp_reader *reader, cpp_macro *macro,
                                 bool builtin_macro_arg);
// The next logical line that is neither a directive nor skipped; false
// once no buffer is left.
bool _cpp_read_logical_line_trad (cpp_reader *reader);
// Makes the directive code lex TEXT as the current buffer's line.
void _cpp_overlay_buffer (cpp_reader *reader, const unsigned char *text,
                          size_t len);
void _cpp_remove_overlay (cpp_reader *reader);
// Grows the line buffer to take NEEDED more bytes at its cursor.
void _cpp_trad_line_room (cpp_reader *reader, size_t needed);
// Copies blanks (and, with SKIP_COMMENTS, block comments) at TEXT to the
// line buffer; the first other byte.
const unsigned char *_cpp_trad_skip_whitespace (cpp_reader *reader,
                                                const unsigned char *text,
                                                bool skip_comments);
// Copies the identifier at TEXT to the line buffer and moves the current
// context past it.
cpp_hashnode *_cpp_trad_lex_identifier (cpp_reader *reader,
                                        const unsigned char *text);

// Before a directive's handler runs: scans its line out and lays it over
// the buffer, unless it is #define.
void prepare_traditional_directive (cpp_reader *reader);
cpp_macro *_cpp_create_trad_definition (cpp_reader *reader);
// Stores the line buffer as MACRO's text: a block ending in a reference to
// parameter ARG_INDEX, or the last block when ARG_INDEX is 0.
void save_replacement_text (cpp_reader *reader, cpp_macro *macro,
                            unsigned int arg_index);
bool _cpp_expansions_different_trad (const cpp_macro *a, const cpp_macro *b);
size_t _cpp_replacement_text_len (const cpp_macro *macro);
unsigned char *_cpp_copy_replacement_text (const cpp_macro *macro,
                                           unsigned char *dest);
// Copies SRC with each run of blanks outside quotes as one space; *QUOTE
// is the open quote, 0 for none, before and after.
size_t canonicalize_trad_text (unsigned char *dest, const unsigned char *src,
                               size_t len, unsigned char *quote);

#endif
