// A preprocessing run: the reader, the language it reads, the options and
// callbacks its client sets, and its life from creation to release.  The
// reader itself is opaque to clients; they reach the two records through
// cpp_get_options and cpp_get_callback_record.
//
// Calling order: cpp_make_reader; set options and callbacks;
// cpp_init_converters; cpp_settle_options; open the main file and make the
// definitions; read tokens; end the run; cpp_release_reader.

#ifndef ZAF_DORIZE_READER_H
#define ZAF_DORIZE_READER_H

#include "dorize/errors.h"
#include "dorize/line-map.h"
#include "dorize/token.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct cpp_reader;
struct cpp_hashnode;
struct cpp_macro;
struct cpp_search_dir;
struct ht;
struct mkdeps;
class rich_location;

// The languages, each selecting a row of language rules.
enum c_lang
{
  LANG_C89_EXT = 0,
  LANG_C99_EXT = 1,
  LANG_C11_EXT = 2,
  LANG_C17_EXT = 3,
  LANG_C23_EXT = 4,
  LANG_C89 = 5,
  LANG_C94 = 6,
  LANG_C99 = 7,
  LANG_C11 = 8,
  LANG_C17 = 9,
  LANG_C23 = 10,
  LANG_CXX98_EXT = 11,
  LANG_CXX98 = 12,
  LANG_CXX11_EXT = 13,
  LANG_CXX11 = 14,
  LANG_CXX14_EXT = 15,
  LANG_CXX14 = 16,
  LANG_CXX17_EXT = 17,
  LANG_CXX17 = 18,
  LANG_CXX20_EXT = 19,
  LANG_CXX20 = 20,
  LANG_CXX23_EXT = 21,
  LANG_CXX23 = 22,
  LANG_CXX26_EXT = 23,
  LANG_CXX26 = 24,
  LANG_ASM = 25,
  LANG_COUNT
};

// What the client may change before cpp_settle_options.  Flags are one
// byte; "table" fields are copied from the language's row.
struct cpp_reader_options
{
  int lang;
  unsigned char is_cxx;                     // table
  unsigned char is_objc;
  unsigned char drop_comments;
  unsigned char drop_comments_in_macros;
  unsigned char trigraphs;                  // table
  unsigned char digraphs;                   // table
  unsigned char extended_numbers;           // table
  unsigned char utf_literals;               // table
  unsigned char utf8_char_literals;         // table
  unsigned char raw_strings;                // table
  unsigned char print_includes;
  unsigned char warn_deprecated;
  unsigned char warn_nested_comments;
  unsigned char warn_date_time;
  // 2: on exactly when trigraphs are not replaced, until settled.
  unsigned char warn_trigraphs;
  unsigned char warn_multichar;
  unsigned char warn_traditional;
  unsigned char warn_long_long;
  unsigned char warn_endif_labels;
  unsigned char warn_sign_change;
  unsigned char warn_variadic_macros;
  unsigned char warn_builtin_redefined;
  unsigned char fallthrough_comment_level;
  unsigned char remap_header_names;
  unsigned char dollars_in_identifiers;
  unsigned char ucn_identifiers;            // table
  unsigned char warn_dollars;
  unsigned char warn_undef;
  unsigned char warn_defined_in_expansion;
  unsigned char warn_unused_macros;
  unsigned char c99;                        // table
  unsigned char strict_std;                 // table
  unsigned char pedantic;
  unsigned char preprocessed_input;
  unsigned char track_macro_expansion;      // 0 none, 1 partial, 2 full
  unsigned char named_operators;
  unsigned char warn_named_operators;
  unsigned char traditional;
  unsigned char user_literals;              // table
  unsigned char warn_literal_suffix;
  unsigned char ext_numeric_suffixes;
  unsigned char c11_identifier_chars;       // table
  unsigned char xid_identifier_chars;       // table
  unsigned char binary_constants;           // table
  unsigned char digit_separators;           // table
  unsigned char decimal_float_constants;    // table
  unsigned char va_opt;                     // table
  unsigned char scope_token;                // table
  unsigned char elifdef;                    // table
  unsigned char warning_directive;          // table
  unsigned char module_directives;
  unsigned char size_t_literals;            // table
  unsigned char delimited_escapes;          // table
  unsigned char true_false_in_if;           // table
  const char *exec_charset;
  const char *wide_exec_charset;            // null: chosen by the width
  const char *input_charset;
  int normalization_warn_level;
  unsigned char warn_invalid_pch;
  signed char warn_c90_c99_compat;          // -1 unset, 0 off, 1 on
  signed char warn_c11_c23_compat;          // -1 unset, 0 off, 1 on
  unsigned char warn_cxx11_compat;
  unsigned char bidi_warn_level;
  unsigned char invalid_utf8_warn_level;    // 0 none, 1 warn, 2 pedantic
  int deps_style;
  int deps_json_format;                     // 1: P1689R5
  unsigned char deps_missing_files;
  unsigned char deps_phony_targets;
  unsigned char deps_modules;
  unsigned char deps_skip_main_file;
  unsigned char deps_need_output;
  unsigned int precision;
  unsigned int char_precision;
  unsigned int int_precision;
  unsigned int wchar_precision;
  unsigned char unsigned_char;
  unsigned char unsigned_wchar;
  unsigned char unsigned_utf8_char;
  unsigned char big_endian;
  unsigned char stdc_zero_in_system_headers;
  unsigned char directives_only;
  unsigned char canonical_system_headers;
  unsigned int max_include_depth;
  // 2 through the quote chain, 3 through the bracket chain, else none.
  unsigned char main_file_search;
  // Carried for the command-line option state, which keeps these warnings
  // beside the others.
  unsigned char warn_cxx20_compat;
  unsigned char warn_missing_include_dirs;
  unsigned char warn_unicode;
};

// The client's hooks; each is null unless set.
struct cpp_reader_callbacks
{
  void (*line_changed) (cpp_reader *, const cpp_token *, int parsing_args);
  void (*file_changed) (cpp_reader *, const line_map_ordinary *);
  void (*directory_changed) (cpp_reader *, const char *);
  void (*include) (cpp_reader *, location_t, const unsigned char *directive,
                   const char *name, int angle_brackets,
                   const cpp_token **comments);
  void (*define) (cpp_reader *, location_t, cpp_hashnode *);
  void (*undef) (cpp_reader *, location_t, cpp_hashnode *);
  void (*ident) (cpp_reader *, location_t, const cpp_string *);
  void (*unhandled_pragma) (cpp_reader *, location_t);
  int (*pch_usable) (cpp_reader *, const char *name, int fd);
  void (*pch_load) (cpp_reader *, const char *name, int fd,
                    const char *replaced);
  const char *(*header_not_found) (cpp_reader *, const char *header,
                                   cpp_search_dir **dir);
  cpp_hashnode *(*contextual_macro) (cpp_reader *, const cpp_token *);
  bool (*diagnostic) (cpp_reader *, cpp_diagnostic_level,
                      cpp_warning_reason, rich_location *,
                      const char *msgid, va_list *);
  void (*defined_macro_tested) (cpp_reader *, location_t, cpp_hashnode *);
  void (*undefined_macro_tested) (cpp_reader *, location_t, cpp_hashnode *);
  void (*before_macro_change) (cpp_reader *);
  void (*used) (cpp_reader *, location_t, cpp_hashnode *);
  int (*has_attribute) (cpp_reader *, bool std_syntax);
  int (*has_builtin) (cpp_reader *);
  int (*has_feature) (cpp_reader *, bool feature);
  void (*lazy_macro_needed) (cpp_reader *, cpp_macro *, unsigned int);
  cpp_macro *(*deferred_macro_needed) (cpp_reader *, location_t,
                                       cpp_hashnode *);
  int64_t (*source_date_epoch) (cpp_reader *);
  const char *(*suggest_spelling) (cpp_reader *, const char *misspelt,
                                   const char *const *candidates);
  void (*comment) (cpp_reader *, location_t, const unsigned char *,
                   size_t);
  const char *(*display_file_name) (const char *);
  char *(*include_translation) (cpp_reader *, line_maps *, location_t,
                                const char *path);
};

// A new reader for LANG on LINE_TABLE.  TABLE and AUX_TABLE, when given,
// are the client's identifier tables and stay the client's.
cpp_reader *cpp_make_reader (c_lang lang, ht *table, line_maps *line_table,
                             ht *aux_table);
// Copies LANG's row of rules into the options; may be called again while
// configuring.
void cpp_set_lang (cpp_reader *reader, c_lang lang);
void cpp_attach_line_table (cpp_reader *reader, line_maps *line_table);
// Registers the built-in macros the options call for.
void cpp_init_special_builtins (cpp_reader *reader);
// Registers the built-ins and defines the macros every run has; HOSTED
// gives __STDC_HOSTED__.
void cpp_define_standard_macros (cpp_reader *reader, int hosted);
// Settles the options once the client has set them.
void cpp_settle_options (cpp_reader *reader);
// Finds and stacks the main file NAME, at line 0 with LINE0; returns its
// name as the line table has it, or null when it cannot be read.
const char *cpp_open_main_file (cpp_reader *reader, const char *name,
                                bool line0);
// Where the main file starts.
location_t cpp_main_file_location (cpp_reader *reader);
// Ends the run: the unused-macro warnings, the remaining buffers, the
// dependency output to the streams given (either may be null) and the
// report of headers that could use a guard.  False when the Make rules
// were refused (deps_write) and nothing went to DEPS_STREAM.
bool cpp_end_run (cpp_reader *reader, FILE *deps_stream, FILE *json_stream);
// Releases everything the reader owns, and the reader.
void cpp_release_reader (cpp_reader *reader);
// The spelling of the named operator of token type TYPE, or null.
const char *cpp_named_operator2name (cpp_ttype type);

cpp_reader_options *cpp_get_options (cpp_reader *reader);
cpp_reader_callbacks *cpp_get_callback_record (cpp_reader *reader);
void cpp_set_callback_record (cpp_reader *reader,
                              const cpp_reader_callbacks *callbacks);
// The target names of the narrow and wide execution character sets.
const char *cpp_narrow_charset_name (cpp_reader *reader);
const char *cpp_wide_charset_name (cpp_reader *reader);
// The dependency record, made on first use; null while deps_style is 0.
mkdeps *cpp_get_deps (cpp_reader *reader);

#endif
