// The target's common hooks and defaults: the record targetm_common that
// option handling and the driver consult for target options, option-record
// defaults, the per-level default options and multilib selection, and the
// rows of the level-defaults tables.

#ifndef ZAF_COMMON_TARGET_H
#define ZAF_COMMON_TARGET_H

#include "opts.h"
#include "vec.h"

// When a row of a level-defaults table applies; L is the level, S size
// ("-Os", "-Oz"), F fast ("-Ofast") and D debug ("-Og").
enum default_level_class : uint32_t
{
  DEFAULT_AT_NONE = 0,             // ends a table
  DEFAULT_AT_ALL = 1,              // always
  DEFAULT_AT_O0_ONLY = 2,          // L = 0
  DEFAULT_AT_O1_UP = 3,            // L >= 1
  DEFAULT_AT_O1_UP_SPEED = 4,      // L >= 1, not S, not D
  DEFAULT_AT_O1_UP_NOT_DEBUG = 5,  // L >= 1, not D
  DEFAULT_AT_O2_UP = 6,            // L >= 2
  DEFAULT_AT_O2_UP_SPEED = 7,      // L >= 2, not S, not D
  DEFAULT_AT_O3_UP = 8,            // L >= 3
  DEFAULT_AT_O3_UP_OR_SIZE = 9,    // L >= 3 or S
  DEFAULT_AT_SIZE = 10,            // S
  DEFAULT_AT_FAST = 11             // F
};

// One row of a level-defaults table.
struct default_option_row
{
  default_level_class levels;
  unsigned int option;
  const char *argument;
  int value;
};

struct switch_record;

struct target_common_hooks
{
  // Handles a target option; true when it is accepted.
  bool (*handle_option) (zaf_options *opts, zaf_options *opts_set,
                         const cl_decoded_option *decoded, location_t loc);
  // Sets target defaults in a freshly initialised option record.
  void (*option_init_struct) (zaf_options *opts);
  // The target's level defaults, ended by a DEFAULT_AT_NONE row.
  const default_option_row *option_optimization_table;
  int default_target_flags;
  // The kind of unwind information the target uses.
  int (*except_unwind_info) (zaf_options *opts);
  bool (*supports_split_stack) (bool report, zaf_options *opts);
  // The values worth proposing for option CODE beginning with PREFIX.
  vec<const char *> (*get_valid_option_values) (int code,
                                                const char *prefix);
  // The multilib directory for the switches.
  const char *(*compute_multilib) (const switch_record *switches,
                                   int n_switches, const char *multilib_dir,
                                   const char *multilib_defaults,
                                   const char *multilib_select,
                                   const char *multilib_matches,
                                   const char *multilib_exclusions,
                                   const char *multilib_reuse);
  bool unwind_tables_default;
  bool have_named_sections;
  bool always_strip_dotdot;
};

// ---- Process-wide state ------------------------------------------------------
// The hooks and defaults of this build's target, AVR; constant for the run.
extern target_common_hooks targetm_common;

// The AVR option hook.
bool avr_handle_option (zaf_options *opts, zaf_options *opts_set,
                        const cl_decoded_option *decoded, location_t loc);

#endif
