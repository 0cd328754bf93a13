// The common option handler: the side effects of the options valid for
// every language that a store into their variables cannot express, the
// forwarder of target options, and the implied-option handlers (generated
// from option-implications.tsv) with the preprocessor-option bridge.

#ifndef ZAF_OPTS_COMMON_HANDLER_H
#define ZAF_OPTS_COMMON_HANDLER_H

#include "opts-common-handler.h"
#include "opts.h"

// Process-wide state of the common handler, written as options are handled
// and kept until exit: the arguments of every "--help=" in command-line
// order (no storage until the first), and the "-fcanon-prefix-map" flag.
extern vec<const char *> help_option_arguments;
extern unsigned char flag_canon_prefix_map;

bool common_handle_option (zaf_options *opts, zaf_options *opts_set,
                           const cl_decoded_option *decoded,
                           unsigned int lang_mask, int kind, location_t loc,
                           const cl_option_handlers *handlers,
                           diagnostic_context *dc,
                           void (*target_override_hook) (void));
bool target_handle_option (zaf_options *opts, zaf_options *opts_set,
                           const cl_decoded_option *decoded,
                           unsigned int lang_mask, int kind, location_t loc,
                           const cl_option_handlers *handlers,
                           diagnostic_context *dc,
                           void (*target_override_hook) (void));

// Appends the items of the comma-separated ARG to the list *LIST, which is
// created on first use; "\," is a comma inside an item.
void append_comma_list (vec<const char *> **list, const char *arg);

// How an implied option's value follows from its trigger's.
enum implied_value_rule : unsigned char
{
  IMPLY_SAME,           // the trigger's value
  IMPLY_ONE_WHEN_ON,    // 1 when the trigger is not 0, else 0
  IMPLY_TWO_WHEN_ON,
  IMPLY_THREE_WHEN_ON,
  IMPLY_BOTH_ON,        // 1 when "-Wunused" and "-Wextra" are both on
  IMPLY_FORMAT_ABOVE_0, // on, and the "-Wformat=" level above 0
  IMPLY_FORMAT_ABOVE_1
};

// One implication; the generated tables are sorted by trigger, and the rows
// of one trigger are applied in table order.
struct option_implication
{
  unsigned short trigger;
  unsigned short implied;
  implied_value_rule rule;
};

// Applies the rows of TABLE whose trigger is CODE, with the trigger's
// VALUE, to every implied option not given explicitly; returns true.
bool apply_option_implications (const option_implication *table,
                                size_t count, zaf_options *opts,
                                zaf_options *opts_set, size_t code,
                                int64_t value, unsigned int lang_mask,
                                int kind, location_t loc,
                                const cl_option_handlers *handlers,
                                diagnostic_context *dc);

// The implications of the common options, run at the end of the common
// handler.
bool common_handle_option_auto (zaf_options *opts, zaf_options *opts_set,
                                const cl_decoded_option *decoded,
                                unsigned int lang_mask, int kind,
                                location_t loc,
                                const cl_option_handlers *handlers,
                                diagnostic_context *dc);

// The implications of each language, in the order of lang_names; called by
// the compilers proper, never by the driver.
typedef bool implied_options_handler (zaf_options *opts,
                                      zaf_options *opts_set, size_t code,
                                      const char *arg, int64_t value,
                                      unsigned int lang_mask, int kind,
                                      location_t loc,
                                      const cl_option_handlers *handlers,
                                      diagnostic_context *dc);
implied_options_handler implied_options_ada, implied_options_adascil,
  implied_options_adawhy, implied_options_c, implied_options_cxx,
  implied_options_d, implied_options_fortran, implied_options_go,
  implied_options_lto, implied_options_ltodump, implied_options_modula2,
  implied_options_objc, implied_options_objcxx, implied_options_rust;

// The preprocessor's options record, whose warning settings the bridge
// carries in both directions.
struct cpp_reader_options;

// Copies the value of CODE, when it is a bridged warning, into CPP.
void copy_option_to_cpp_options (const zaf_options *opts, size_t code,
                                 cpp_reader_options *cpp);
// Copies every bridged warning of CPP back into OPTS.
void copy_cpp_options_to_record (zaf_options *opts,
                                 const cpp_reader_options *cpp);

#endif
