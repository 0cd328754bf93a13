// The option table's records: the row of an option (cl_option), the
// enumerated-argument tables (cl_enum), the decoded option, the handler list
// and the prefix remappings, with the class, attribute and kind bits that
// describe a row.  The rows themselves, the option codes and the option-state
// record zaf_options are generated from src/options.tsv into options.h.
//
// Every row's code has a constant named after its text: the leading dash
// dropped, "=" written "_eq" (followed by "_" inside the text), "+" as "p",
// "," as "_comma", "#" as "hash" and other punctuation as "_": OPT_o,
// OPT_Wall, OPT_fdiagnostics_color_eq, OPT_std_eq_cpp11, OPT_Wl_comma,
// OPT__help, OPT_hashhashhash ("-###").  Code uses these names, never numbers.

#ifndef ZAF_OPTS_H
#define ZAF_OPTS_H

#include "xobstack.h"

#include <cstddef>
#include <cstdint>

class diagnostic_context;
template<typename T> class vec;

// Class bits of cl_option::class_bits.  Bits 0 to 13 are the languages of
// lang_names.
enum : unsigned int
{
  OPTCLASS_LANGUAGES = 0x3FFF,
  OPTCLASS_PARAM = 0x10000,
  OPTCLASS_WARNING = 0x20000,
  OPTCLASS_OPTIMIZATION = 0x40000,
  OPTCLASS_DRIVER = 0x80000,
  OPTCLASS_TARGET = 0x100000,
  OPTCLASS_COMMON = 0x200000,
  OPTCLASS_JOINED = 0x400000,
  OPTCLASS_SEPARATE = 0x800000,
  OPTCLASS_UNDOCUMENTED = 0x1000000,
  OPTCLASS_NO_DWARF_RECORD = 0x2000000
};

// Attribute bits of cl_option::attribute_bits.
enum : unsigned short
{
  ATTR_DISABLED = 1 << 0,
  ATTR_EXTRA_SEPARATE_ARGS = 3 << 1,  // a two-bit count
  ATTR_EXTRA_SEPARATE_ARGS_SHIFT = 1,
  ATTR_ALIAS_IF_SEPARATE = 1 << 3,
  ATTR_ALIAS_NEGATES = 1 << 4,
  ATTR_NO_DRIVER_ARGUMENT = 1 << 5,
  ATTR_REFUSED_BY_DRIVER = 1 << 6,
  ATTR_NO_NEGATIVE_FORM = 1 << 7,
  ATTR_ARGUMENT_OPTIONAL = 1 << 8,
  ATTR_UNSIGNED_ARGUMENT = 1 << 9,
  ATTR_WIDE_ARGUMENT = 1 << 10,
  ATTR_LOWERCASE_ARGUMENT = 1 << 11,
  ATTR_SIZE_SUFFIX = 1 << 12
};

// How a use of an option changes its variable.
enum cl_var_kind : uint32_t
{
  VAR_KIND_INTEGER = 0,
  VAR_KIND_EQUAL = 1,
  VAR_KIND_BIT_CLEAR = 2,
  VAR_KIND_BIT_SET = 3,
  VAR_KIND_SIZE = 4,
  VAR_KIND_STRING = 5,
  VAR_KIND_ENUM = 6,
  VAR_KIND_DEFERRED = 7
};

// variable_value of an enumerated option.
enum : int64_t
{
  ENUM_PLAIN = 0,
  ENUM_SET = 1,
  ENUM_BITSET = 2
};

// cl_enum_arg::flags.
enum : unsigned int
{
  ENUMARG_CANONICAL = 1 << 0,
  ENUMARG_DRIVER_ONLY = 1 << 1,
  ENUMARG_SET_SHIFT = 2
};

// cl_decoded_option::error_bits.
enum : int
{
  DECODE_ERR_DISABLED = 0x1,
  DECODE_ERR_MISSING_ARG = 0x2,
  DECODE_ERR_WRONG_LANG = 0x4,
  DECODE_ERR_BAD_UINT = 0x8,
  DECODE_ERR_OUT_OF_RANGE = 0x10,
  DECODE_ERR_BAD_ENUM = 0x20,
  DECODE_ERR_NEGATIVE = 0x40,
  DECODE_ERR_ENUM_SET = 0x80
};

// One row of cl_options, in the field order of the table.
struct cl_option
{
  const char *option_text;
  const char *help_text;
  const char *missing_arg_message;
  const char *warning_message;
  const char *alias_argument;
  const char *negative_alias_argument;
  unsigned short alias_of;
  unsigned short prefix_chain;
  unsigned char text_length;
  int32_t negation_link;
  uint32_t class_bits;
  unsigned short attribute_bits;
  unsigned short variable_offset;
  unsigned short enum_index;
  cl_var_kind variable_kind;
  int64_t variable_value;
  int32_t range_minimum;
  int32_t range_maximum;
};

// variable_offset of an option without a variable.
const unsigned short CL_NO_VARIABLE = 0xFFFF;

struct cl_enum_arg
{
  const char *arg;
  int value;
  unsigned int flags;
};

struct cl_enum
{
  const char *help_text;
  const char *unknown_message;
  const cl_enum_arg *arguments;
  unsigned int variable_size;
  void (*set_value) (void *var, int value);
  int (*get_value) (const void *var);
};

// An element of the list a deferred option's variable points to.
struct deferred_option
{
  int opt_index;
  const char *arg;
  int value;
};

// One row of cl_variable_names.
struct cl_variable_name
{
  const char *name;
  unsigned short offset;
};

struct prefix_remapping
{
  const char *old_prefix;
  const char *next_word_prefix;
  const char *replacement;
  bool needs_more_text;
  bool negates;
};

struct cl_decoded_option
{
  unsigned int decoded_index;
  const char *decoded_warning;
  const char *decoded_argument;
  const char *typed_text;
  const char *canonical_words[4];
  unsigned int canonical_count;
  int64_t decoded_value;
  int64_t decoded_mask;
  int error_bits;
};

#include "options.h"

struct cl_option_handlers;

typedef bool (*cl_option_handler) (zaf_options *opts, zaf_options *opts_set,
                                   const cl_decoded_option *decoded,
                                   unsigned int lang_mask, int kind,
                                   unsigned int loc,  // a location_t
                                   const cl_option_handlers *handlers,
                                   diagnostic_context *dc,
                                   void (*target_override_hook) (void));

struct option_handler_entry
{
  cl_option_handler handler;
  unsigned int mask;
};

struct cl_option_handlers
{
  bool (*unknown_option_hook) (const cl_decoded_option *decoded);
  void (*wrong_language_hook) (const cl_decoded_option *decoded,
                               unsigned int lang_mask);
  void (*target_override_hook) (void);
  unsigned int handler_count;
  option_handler_entry handlers[3];
};

// The process-wide option tables.  All are read-only and generated, except
// global_options and global_options_set, which dispatch writes; the driver
// initialises both from global_options_init at start-up.
extern const cl_option cl_options[];
extern const unsigned int cl_options_count;
extern const char *const lang_names[];
extern const unsigned int cl_lang_count;
extern const cl_enum cl_enums[];
extern const unsigned int cl_enums_count;
extern const cl_variable_name cl_variable_names[];
extern const prefix_remapping prefix_remappings[];
extern const unsigned int prefix_remappings_count;
extern const zaf_options global_options_init;
extern zaf_options global_options;
extern zaf_options global_options_set;

// The address of CODE's variable inside OPTS, or null when it has none.
void *option_flag_var (int code, zaf_options *opts);

// Whether row CODE is valid for the languages and classes of MASK.
bool option_valid_for_languages (int code, unsigned int mask);

// Whether ROW exists only to stop lookup of a remapped prefix ("-gno-").
bool is_remapping_prefix_row (const cl_option *row);


// ---- Decoding, dispatch and the option state --------------------------------
// Command-line decoding and dispatch (opts-common.cc), the option-state
// initialisation and the optimisation-level defaults (opts.cc); the
// finishing pass, the help listings and the common handler have headers
// of their own.

typedef unsigned int location_t;

// The process-wide obstack that decoded option texts are carved from; begun
// by init_opts_obstack and never freed.
extern xobstack opts_obstack;

// Decoding (opts-common.cc).
size_t find_opt (const char *input, unsigned int lang_mask);
int64_t integral_argument (const char *arg, int *err, bool size_suffix);
char *opts_concat (const char *first, ...) __attribute__ ((sentinel));
bool opt_enum_arg_to_value (size_t opt_index, const char *arg, int *value,
                            unsigned int lang_mask);
bool enum_value_to_arg (const cl_enum_arg *enum_args, const char **argp,
                        int value, unsigned int lang_mask);
int find_enum_arg (const cl_enum_arg *enum_args, const char *arg, size_t len,
                   int64_t *value, unsigned int lang_mask);
const char *get_option_prefix_remapping (const char *p, size_t sz,
                                         const char **out_new_prefix);
void generate_canonical_option (size_t opt_index, const char *arg,
                                int64_t value, cl_decoded_option *decoded);
unsigned int decode_cmdline_option (const char *const *argv,
                                    unsigned int lang_mask,
                                    cl_decoded_option *decoded);
void decode_cmdline_options_to_array (unsigned int argc, const char **argv,
                                      unsigned int lang_mask,
                                      cl_decoded_option **decoded_options,
                                      unsigned int *decoded_options_count);
void generate_option (size_t opt_index, const char *arg, int64_t value,
                      unsigned int lang_mask, cl_decoded_option *decoded);
void make_input_file_option (const char *file, cl_decoded_option *decoded);

// Dispatch (opts-common.cc).  KIND is a diagnostic_t; 0 leaves the option's
// classification alone.
void read_cmdline_option (zaf_options *opts, zaf_options *opts_set,
                          cl_decoded_option *decoded, location_t loc,
                          unsigned int lang_mask,
                          const cl_option_handlers *handlers,
                          diagnostic_context *dc);
bool run_option_handlers (zaf_options *opts, zaf_options *opts_set,
                          const cl_decoded_option *decoded,
                          unsigned int lang_mask, int kind, location_t loc,
                          const cl_option_handlers *handlers,
                          bool generated_p, diagnostic_context *dc);
void set_option (zaf_options *opts, zaf_options *opts_set, int opt_index,
                 int64_t value, const char *arg, int kind, location_t loc,
                 diagnostic_context *dc, int64_t mask = 0);
bool handle_generated_option (zaf_options *opts, zaf_options *opts_set,
                              size_t opt_index, const char *arg,
                              int64_t value, unsigned int lang_mask, int kind,
                              location_t loc,
                              const cl_option_handlers *handlers,
                              bool generated_p, diagnostic_context *dc);
bool report_decode_errors (location_t loc, const cl_option *option,
                           const char *opt, const char *arg, int errors,
                           unsigned int lang_mask);
// 1 enabled, 0 disabled, -1 when the option has no state to tell; OPTS is
// a zaf_options record (the form of the diagnostics' callback).
int option_enabled (int opt_idx, unsigned int lang_mask, void *opts);

struct option_state_bytes
{
  const void *data;
  size_t size;
  char ch;  // storage of a truth value
};
bool get_option_state_bytes (zaf_options *opts, int option,
                             option_state_bytes *state);
void control_warning_option (unsigned int opt_index, int kind,
                             const char *arg, bool imply, location_t loc,
                             unsigned int lang_mask,
                             const cl_option_handlers *handlers,
                             zaf_options *opts, zaf_options *opts_set,
                             diagnostic_context *dc);
char **parse_options_from_collect_zaf_options (const char *text,
                                               xobstack *ob,
                                               int *argc);
void wrap_as_xassembler_options (const char *text, xobstack *ob);

// Option state and optimisation levels (opts.cc).
void init_opts_obstack ();
// The integer or enumerated value of CODE's variable in OPTS; its store,
// which keeps the low 32 bits where the variable is an int; and the store
// that leaves an option given explicitly (marked in OPTS_SET) alone.
int64_t option_value (const zaf_options *opts, int code);
void store_option_value (zaf_options *opts, int code, int64_t value);
void set_option_if_unset (zaf_options *opts, zaf_options *opts_set, int code,
                          int64_t value);
// VALUE, a decoded 64-bit number, for a setting that holds an int: the
// nearest int, so that a huge argument means "as much as can be" instead
// of wrapping.
int saturated_int (int64_t value);
// Reports a broken invariant of option handling at LINE of opts.cc, the
// fixed place its report names, whichever file holds the check.
[[noreturn]] void opts_invariant_failed (int line, const char *function);
void init_options_struct (zaf_options *opts, zaf_options *opts_set);
struct default_option_row;
void apply_optimization_level (zaf_options *opts, zaf_options *opts_set,
                               cl_decoded_option *decoded_options,
                               unsigned int decoded_options_count,
                               location_t loc, unsigned int lang_mask,
                               const cl_option_handlers *handlers,
                               diagnostic_context *dc);
void maybe_default_option (zaf_options *opts, zaf_options *opts_set,
                           const default_option_row *default_opt, int level,
                           bool size, bool fast, bool debug,
                           unsigned int lang_mask,
                           const cl_option_handlers *handlers, location_t loc,
                           diagnostic_context *dc);
void enable_profile_feedback_defaults (zaf_options *opts,
                                       zaf_options *opts_set, bool value);
bool fast_math_in_effect (const zaf_options *opts);

// The part of a saved per-function optimisation record the fast-math test
// reads.
struct saved_fast_math_flags
{
  unsigned char x_flag_trapping_math;
  unsigned char x_flag_unsafe_math_optimizations;
  unsigned char x_flag_finite_math_only;
  unsigned char x_flag_signed_zeros;
  unsigned char x_flag_errno_math;
};
bool fast_math_in_effect_saved (const saved_fast_math_flags *saved);

// The level-defaults table of the whole collection, generated from
// option-levels.tsv.
extern const default_option_row optimization_level_defaults[];

#endif
