// The diagnostic context: counts by kind, classification by option and
// pragma, the printer and the output format that reports go through, and
// the record of one diagnostic while it is being reported.  The entry
// points that fill it are in diagnostic-core.h.

#ifndef ZAF_DIAGNOSTIC_H
#define ZAF_DIAGNOSTIC_H

#include "diagnostic-core.h"
#include "diagnostic-format.h"
#include "dorize/line-map.h"
#include "dorize/rich-location.h"
#include "input.h"
#include "pretty-print.h"
#include "utility/hashtab.h"
#include "vec.h"

class diagnostic_client_hooks;
class edit_context;
class file_cache;
class kept_diagnostics;
class sarif_object;
class urlifier;
namespace text_art {
class theme;
}

// ---- Metadata ------------------------------------------------------------

// What a caller of warning_meta or error_meta attaches: a CWE identifier
// and rules, each of which can describe itself and name a URL.
class diagnostic_metadata
{
public:
  class rule
  {
  public:
    virtual ~rule () {}
    // New malloc'ed texts, or null.
    virtual char *make_description () const = 0;
    virtual char *make_url () const = 0;
  };

  // A rule with fixed texts (either may be null).
  class precanned_rule : public rule
  {
  public:
    precanned_rule (const char *desc, const char *url)
      : m_desc (desc), m_url (url)
    {
    }
    char *make_description () const override;
    char *make_url () const override;

  private:
    const char *m_desc;
    const char *m_url;
  };

  diagnostic_metadata () : m_cwe (0) {}
  virtual ~diagnostic_metadata () {}

  // Lets a client add its own properties to the diagnostic's SARIF result.
  virtual void maybe_add_sarif_properties (sarif_object &) const {}

  void add_cwe (int cwe) { m_cwe = cwe; }
  int get_cwe () const { return m_cwe; }
  void add_rule (const rule &r) { m_rules.safe_push (&r); }
  unsigned get_num_rules () const { return m_rules.length (); }
  const rule &get_rule (unsigned idx) const { return *m_rules[idx]; }

private:
  int m_cwe;
  auto_vec<const rule *> m_rules;
};

// ---- One diagnostic being reported ----------------------------------------

struct diagnostic_info
{
  diagnostic_info ()
    : richloc (nullptr), metadata (nullptr), x_data (nullptr),
      kind (DIAG_UNSPECIFIED), option_index (0)
  {
  }
  diagnostic_info (const diagnostic_info &) = delete;
  diagnostic_info &operator= (const diagnostic_info &) = delete;

  text_info message;
  // Where; never null once filled.
  rich_location *richloc;
  const diagnostic_metadata *metadata;
  // Client data; the message's data pointer points here while formatting.
  void *x_data;
  diagnostic_t kind;
  // The controlling option, 0 for none.
  int option_index;

  // The locations whose pragma and system-header state count; by default
  // only the primary location.
  struct inlining_info
  {
    inlining_info () : m_ao (nullptr), m_allsyslocs (false) {}
    auto_vec<location_t, 8> m_ilocs;
    void *m_ao;
    bool m_allsyslocs;
  } m_iinfo;
};

// ---- Classification by option and pragma ------------------------------------

// One change made by a pragma.  In a DIAG_POP record the option is the
// history index at which the search resumes.
struct diagnostic_classification_change_t
{
  location_t location;
  int option;
  diagnostic_t kind;
};

class diagnostic_context;

class diagnostic_option_classifier
{
public:
  void setup (int n_opts);
  void release ();
  void push_state ();
  void pop_state (location_t where);

  // Sets the kind of option OPTION: on the command line when WHERE is 0,
  // else from a pragma at WHERE.  Returns the previous kind.
  diagnostic_t classify_diagnostic (const diagnostic_context *context,
                                    int option, diagnostic_t new_kind,
                                    location_t where);
  // The pragma state at DIAGNOSTIC's inlining locations, which may change
  // its kind; DIAG_UNSPECIFIED when no pragma applies.
  diagnostic_t
  update_effective_level_from_pragmas (diagnostic_info *diagnostic) const;

  int m_n_opts;
  diagnostic_t *m_classify_diagnostic;
  diagnostic_classification_change_t *m_classification_history;
  int m_n_classification_history;
  int *m_push_list;
  int m_n_push;
};

// ---- The context ------------------------------------------------------------

typedef void (*diagnostic_starter_fn) (diagnostic_context *,
                                       const diagnostic_info *);
typedef void (*diagnostic_start_span_fn) (diagnostic_context *,
                                          expanded_location);
typedef void (*diagnostic_finalizer_fn) (diagnostic_context *,
                                         const diagnostic_info *,
                                         diagnostic_t);
typedef int (*diagnostic_option_enabled_cb) (int, unsigned, void *);
typedef char *(*diagnostic_make_option_name_cb) (const diagnostic_context *,
                                                 int, diagnostic_t,
                                                 diagnostic_t);
typedef char *(*diagnostic_make_option_url_cb) (const diagnostic_context *,
                                                int, unsigned);

namespace json {
class value;
}

// The values of -fdiagnostics-text-art-charset=.
enum diagnostic_text_art_charset
{
  DIAGNOSTICS_TEXT_ART_CHARSET_NONE = 0,
  DIAGNOSTICS_TEXT_ART_CHARSET_ASCII = 1,
  DIAGNOSTICS_TEXT_ART_CHARSET_UNICODE = 2,
  DIAGNOSTICS_TEXT_ART_CHARSET_EMOJI = 3
};

// The values of -fdiagnostics-format=.
enum diagnostics_output_format
{
  DIAGNOSTICS_OUTPUT_FORMAT_TEXT = 0,
  DIAGNOSTICS_OUTPUT_FORMAT_JSON_STDERR = 1,
  DIAGNOSTICS_OUTPUT_FORMAT_JSON_FILE = 2,
  DIAGNOSTICS_OUTPUT_FORMAT_SARIF_STDERR = 3,
  DIAGNOSTICS_OUTPUT_FORMAT_SARIF_FILE = 4
};

// What the text format reads of the context and a machine-readable format
// switches off; kept while a document format is installed, for a text
// format that replaces it.
struct diagnostic_text_settings
{
  void (*print_path_fn) (diagnostic_context *, const diagnostic_path *);
  bool print_cwe;
  bool print_rules;
  bool print_option_name;
  bool show_color;
  void (*ice_hook) (diagnostic_context *);
};

// What source quoting reads of the context.
struct diagnostic_source_printing_options
{
  bool enabled;
  int max_width;
  char caret_chars[3];
  bool colorize_source_p;
  bool show_labels_p;
  bool show_line_numbers_p;
  int min_margin_width;
  bool show_ruler_p;
};

class diagnostic_context
{
public:
  void initialize (int n_opts);
  void finish ();

  void set_output_format (diagnostic_output_format *output_format);
  void set_urlifier (urlifier *u);
  void set_text_art_charset (diagnostic_text_art_charset charset);
  void set_option_callbacks (diagnostic_option_enabled_cb option_enabled_cb,
                             void *option_state,
                             diagnostic_make_option_name_cb make_option_name_cb,
                             diagnostic_make_option_url_cb make_option_url_cb,
                             unsigned lang_mask);
  void set_client_hooks (diagnostic_client_hooks *hooks);
  // Forwarded to the file cache: how source files are read from now on.
  void set_input_charset_callback (input_charset_callback callback,
                                   bool should_skip_bom);
  // From now on the fix-its of reported diagnostics are collected.
  void create_edit_context ();

  // Colours and hyperlinks: a negative value means automatic.
  void color_init (int value);
  void urls_init (int value);

  bool report_diagnostic (diagnostic_info *diagnostic);
  // The output part of a report: DIAGNOSTIC, counted and acted on by the
  // caller, goes to the format sink, opening a group of the sink when
  // BEGINS_GROUP.  A REPORTED one is kept while a document format is
  // installed, and only kept while the sink is held back.
  void emit_to_format_sink (diagnostic_info *diagnostic,
                            diagnostic_t orig_diag_kind, bool begins_group,
                            bool reported);
  bool diagnostic_enabled (diagnostic_info *diagnostic);
  void action_after_output (diagnostic_t diag_kind);
  [[noreturn]] void error_recursion ();
  void stop_if_error_limit_reached (bool finish_first);
  bool warning_would_be_reported (location_t loc, int opt);
  void collect_inlining_locations (diagnostic_info *diagnostic);

  void open_diagnostic_group ();
  void close_diagnostic_group ();

  // What the document formats of the run were given, kept so that the
  // last format installed takes it all (diagnostic-format-handover.cc):
  // DIAGNOSTIC with its formatted MESSAGE, and the end of the group of the
  // last one kept.
  void keep_for_next_format (const diagnostic_info &diagnostic,
                             diagnostic_t orig_diag_kind, const char *message,
                             bool begins_group);
  void keep_group_end ();
  // The diagnostics kept go to the format sink, in the order and groups
  // they were reported in.
  void hand_kept_diagnostics_to_format_sink ();
  void forget_kept_diagnostics ();

  // Source quoting (diagnostic-show-locus.cc); PP null means the
  // context's printer.
  void maybe_show_locus (rich_location &richloc, diagnostic_t kind,
                         pretty_printer *pp = nullptr);
  void show_locus (rich_location &richloc, diagnostic_t kind,
                   pretty_printer *pp = nullptr);

  // Text output (diagnostic-format-text.cc and the prefixes).
  char *get_location_text (const expanded_location &s) const;
  int64_t converted_column (expanded_location s) const;
  void report_current_module (location_t where);
  bool includes_seen_p (const line_map_ordinary *map);
  void print_any_cwe (const diagnostic_info &diagnostic);
  void print_option_information (const diagnostic_info &diagnostic,
                                 diagnostic_t orig_diag_kind);

  file_cache &get_file_cache () const
  {
    zaf_assert (source_cache);
    return *source_cache;
  }

  pretty_printer *output_printer;
  file_cache *source_cache;
  int kind_counts[DIAG_KIND_COUNT];
  bool all_warnings_are_errors;
  int option_count;
  diagnostic_option_classifier classifier;
  bool print_cwe;
  bool print_rules;
  int path_style;
  bool print_path_depths;
  bool print_option_name;
  bool abort_instead_of_exit;
  bool print_column;
  bool pedantic_as_errors;
  bool permissive_mode;
  int permissive_option;
  bool stop_at_first_error;
  bool suppress_warnings;
  bool warnings_in_system_headers;
  int error_limit;
  diagnostic_starter_fn begin_diagnostic_fn;
  diagnostic_start_span_fn start_span_fn;
  diagnostic_finalizer_fn end_diagnostic_fn;
  void (*internal_error_hook) (diagnostic_context *, const char *, va_list *);
  diagnostic_option_enabled_cb option_enabled_fn;
  void *option_state_ptr;
  diagnostic_make_option_name_cb option_name_fn;
  diagnostic_make_option_url_cb option_url_fn;
  unsigned language_mask;
  urlifier *option_urlifier;
  void (*print_path_fn) (diagnostic_context *, const diagnostic_path *);
  json::value *(*path_to_json_fn) (diagnostic_context *,
                                   const diagnostic_path *);
  void *client_data;
  location_t last_quoted_location;
  const line_map *last_reported_map;
  int reentry_depth;
  bool suppress_notes;
  diagnostic_source_printing_options source_printing_options;
  bool bug_report_requested;
  int extra_output;
  int column_measure;
  int first_column_number;
  int tab_stop;
  int source_escape_style;
  edit_context *fixit_edits;
  int group_depth;
  int group_emissions;
  diagnostic_output_format *format_sink;
  void (*set_locations_fn) (diagnostic_context *, diagnostic_info *);
  void (*ice_hook) (diagnostic_context *);
  // Include sites already printed, stored as the element pointers of the
  // table (0 and 1 are its empty and deleted marks).
  htab_t reported_includes;
  diagnostic_client_hooks *client_hooks;
  text_art::theme *diagram_theme;
  // The diagnostics the document formats of the run were given, or null.
  kept_diagnostics *document_diagnostics;
  // The sink is a document format installed over another: it is given
  // every diagnostic kept, in one go when the context is finished.
  bool sink_held_back;
  // The text settings in force before the first document format.
  diagnostic_text_settings text_settings;
};

// ---- Process-wide state -----------------------------------------------------
// The one diagnostic context of the process, zero-filled at start and set
// up by initialize from the driver's start-up; global_dc points at it for
// the whole run.
extern diagnostic_context global_diagnostic_context;
extern diagnostic_context *global_dc;
// The line table locations are expanded through, and the location of the
// entry points that take none.  The driver leaves them null and unknown;
// a compiler proper sets them as it reads its input.
extern line_maps *line_table;
extern location_t input_location;

// ---- Groups -----------------------------------------------------------------

// Diagnostics reported while one lives belong to one group.
class auto_diagnostic_group
{
public:
  auto_diagnostic_group ();
  ~auto_diagnostic_group ();
  auto_diagnostic_group (const auto_diagnostic_group &) = delete;
  auto_diagnostic_group &operator= (const auto_diagnostic_group &) = delete;
};

// ---- Free functions -----------------------------------------------------------

void diagnostic_set_info (diagnostic_info *diagnostic, const char *format,
                          va_list *args, rich_location *richloc,
                          diagnostic_t kind);
void diagnostic_set_info_translated (diagnostic_info *diagnostic,
                                     const char *msg, va_list *args,
                                     rich_location *richloc,
                                     diagnostic_t kind);

// Installs FORMAT in CONTEXT (the text format is already there); the file
// forms name their file after BASE_FILE_NAME, or the program when null.
void diagnostic_output_format_init (diagnostic_context *context,
                                    const char *base_file_name,
                                    diagnostics_output_format format,
                                    bool json_formatted);

void print_verbatim_line (const char *format, ...);
char *build_message_string (const char *format, ...)
  __attribute__ ((format (printf, 1, 2)));
int get_terminal_width ();
void diagnostic_set_caret_max_width (diagnostic_context *context, int value);

// Prefixes and suffixes (the text of a diagnostic).
char *diagnostic_build_prefix (diagnostic_context *context,
                               const diagnostic_info *diagnostic);
const char *diagnostic_get_color_for_kind (diagnostic_t kind);
// How display columns of diagnostics are counted: tabs to the next stop
// of TABSTOP, wide characters as 2, undecodable bytes as 1.
cpp_char_column_policy display_column_policy (int tabstop);
// The untranslated name of KIND ("error", "fatal error" ...): the first
// *LEN bytes of the result, its prefix without the ": ".
const char *diagnostic_kind_name (diagnostic_t kind, size_t *len);
void default_diagnostic_starter (diagnostic_context *context,
                                 const diagnostic_info *diagnostic);
void default_diagnostic_start_span_fn (diagnostic_context *context,
                                       expanded_location exploc);
void default_diagnostic_finalizer (diagnostic_context *context,
                                   const diagnostic_info *diagnostic,
                                   diagnostic_t orig_diag_kind);
char *get_cwe_url (int cwe);
void print_rule_suffixes (diagnostic_context *context,
                          const diagnostic_info &diagnostic);
void print_rule_suffixes_if_any (diagnostic_context *context,
                                 const diagnostic_info &diagnostic);
void print_parseable_fixits (file_cache *fc, pretty_printer *pp,
                             rich_location *richloc, int column_unit,
                             int tabstop);
void print_escaped_string (pretty_printer *pp, const char *text);
int num_digits (int value);
char *make_file_prefix (diagnostic_context *context, const char *filename);
void print_extra_note (diagnostic_context *context, location_t loc,
                       const char *format, ...);
void emit_diagram (diagnostic_context *context, const diagram &d);

// Internal errors.
const char *trim_filename (const char *name);
// The error callback of the backtrace walk: a negative ERRNUM (no debug
// information) prints nothing.
void backtrace_error_printer (void *data, const char *msg, int errnum);
// The frame callback of the walk: prints one frame with its demangled
// function, file and line, counting the printed frames in *DATA (an int);
// non-zero stops the walk.
int backtrace_frame_printer (void *data, uintptr_t pc, const char *filename,
                             int lineno, const char *function);

#endif
