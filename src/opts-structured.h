// Parsers of option arguments that are small languages of their own: the
// sanitizer lists, the register-clearing strategies, alignment lists, patch
// areas, debug formats with their levels and struct-debug rules, with the
// tables they look names up in.

#ifndef ZAF_OPTS_STRUCTURED_H
#define ZAF_OPTS_STRUCTURED_H

#include "diagnostic-core.h"
#include "opts.h"
#include "vec.h"

#include <cstddef>
#include <cstdint>

// Sanitizer bits of flag_sanitize that the parsers treat specially.
enum : unsigned int
{
  SANITIZE_ADDRESS = 0x1,
  SANITIZE_USER_ADDRESS = 0x2,
  SANITIZE_KERNEL_ADDRESS = 0x4,
  SANITIZE_UNREACHABLE = 0x100,
  SANITIZE_RETURN = 0x800,
  SANITIZE_UNDEFINED_NONDEFAULT = 0x818000,
  SANITIZE_UNDEFINED = 0x37E7FE0,
  SANITIZE_SHADOW_CALL_STACK = 0x80000000,
  SANITIZE_ALL = 0xFFFFFFFF
};

// One row of sanitizer_opts.
struct sanitizer_opt_row
{
  const char *name;
  unsigned int flag;
  size_t length;
  bool can_recover;
  bool can_trap;
};

// One row of zero_call_used_regs_opts.
struct zero_call_used_regs_opt_row
{
  const char *name;
  unsigned int flag;
};

// Format bits of write_symbols.
enum : uint32_t
{
  NO_DEBUG = 0,
  DWARF2_DEBUG = 0x2,
  VMS_DEBUG = 0x4,
  CTF_DEBUG = 0x8,
  BTF_DEBUG = 0x10,
  BTF_WITH_CORE_DEBUG = 0x20
};

// ---- Process-wide state ----------------------------------------------------
// The text debug_format_names returns, rewritten by each call ("dwarf-2 vms
// ctf btf" and its terminator fit).  Never freed.
extern char debug_format_names_buffer[25];

// The read-only tables of names, generated from opts-structured.tsv.  sanitizer_opts and
// zero_call_used_regs_opts end with a row whose name is null;
// debug_type_names and debug_type_masks have debug_type_count entries,
// indexed by the number of a format bit.
extern const sanitizer_opt_row sanitizer_opts[];
extern const zero_call_used_regs_opt_row zero_call_used_regs_opts[];
extern const char *const debug_type_names[];
extern const uint32_t debug_type_masks[];
extern const unsigned int debug_type_count;

// The flags FLAGS changed by the comma-separated sanitizer names of P for
// option CODE ("-fsanitize=", "-fsanitize-recover=" or "-fsanitize-trap="):
// added for VALUE not 0, removed for the negative form.  Unknown names are
// reported when COMPLAIN.
unsigned int parse_sanitizer_options (const char *p, location_t loc, int code,
                                      unsigned int flags, int value,
                                      bool complain);

// Reports when the sanitizers of LEFT and of RIGHT are both selected in
// OPTS.
void report_conflicting_sanitizer_options (zaf_options *opts, location_t loc,
                                           unsigned int left,
                                           unsigned int right);

// The name of the first sanitizer selected in OPTS that covers FLAG, or
// null.
const char *sanitizer_name_for_flags (zaf_options *opts, unsigned int flag);

// The sanitizer flags of a function attribute's comma list; splits TEXT in
// place.
unsigned int parse_no_sanitize_list (char *text);

// The strategy flags of ARG, 0 after reporting an unknown strategy.
unsigned int parse_zero_call_used_regs_options (const char *arg);

// Appends the colon-separated numbers of ARG to VALUES and checks them for
// "-falign-NAME"; false when they are bad (reported when REPORT_ERROR).
bool parse_and_check_align_values (const char *arg, const char *name,
                                   vec<unsigned int> &values,
                                   bool report_error, location_t loc);

// Reads "SIZE[,START]" into *SIZE_OUT and *START_OUT and checks the pair;
// the outputs keep what was read even when it is bad.
void parse_and_check_patch_area (const char *arg, bool report_error,
                                 int64_t *size_out, int64_t *start_out);

// Applies the debug format bit FORMAT (0 for a plain "-g") and the level
// text ARG (empty for none).
void set_debug_level (uint32_t format, const char *arg, zaf_options *opts,
                      zaf_options *opts_set, location_t loc);

// The index into debug_type_names of the single format bit BITS.
int debug_set_to_format (uint32_t bits);

// The names of the formats in BITS separated by blanks, "none" for none.
// The text lives in a buffer that the next call overwrites.
const char *debug_format_names (uint32_t bits);
unsigned int debug_format_count (uint32_t bits);

bool write_symbols_has_btf ();
bool write_symbols_has_btf_core ();
bool write_symbols_has_ctf ();
bool write_symbols_dwarf_based ();
bool record_has_dwarf (const zaf_options *opts);

// Parses the rules of "-femit-struct-debug-detailed=" into OPTS.
void set_struct_debug_rules (zaf_options *opts, location_t loc,
                             const char *rules);

#endif
