// What the demangler's files share and nothing outside this directory
// includes: the reading primitives and builders of the parser, the parse
// routines the name and type halves call in each other, the printer's
// state, and the print routines the type and expression halves share with
// the core printer.

#ifndef ZAF_UTILITY_DEMANGLE_INTERNAL_H
#define ZAF_UTILITY_DEMANGLE_INTERNAL_H

#include "utility/demangle.h"

#include <climits>
#include <cstddef>

// ---- Tables ----------------------------------------------------------------

struct dm_std_abbreviation_row
{
  char code;
  const char *simple;
  int simple_len;
  const char *full;
  int full_len;
  const char *last_name;   // null when a constructor can take none
  int last_name_len;
};

extern const dm_std_abbreviation_row dm_std_abbreviations[];
enum { DM_STD_ABBREVIATION_COUNT = 7 };

// ---- Bounds ----------------------------------------------------------------

// The parser's recursion depth under every option: room for the 2050
// nested function types that parse with the limits lifted, while the
// heaviest chain of frames stays within a few MiB of stack even in an
// unoptimised, instrumented build.
enum { DM_MAX_NESTING = 2560 };

// Nodes deeper than this fail to print; the sizing walk stops there.
enum { DM_MAX_PRINT_DEPTH = 1024 };

// Parse steps, and printed nodes with output characters, allowed for a
// string of LENGTH characters under OPTIONS: 512 a character, at least
// 256 Ki, where real names need under 40; no bound under DMO_NO_LIMITS.
unsigned long dm_work_limit (int options, size_t length);

// cplus_demangle_v3_to_callback with the work bound LIMIT in place of the
// one the options and length give.
int dm_demangle_with_limit (const char *mangled, int options,
                            demangle_sink sink, void *sink_arg,
                            unsigned long limit);

// The constructor and destructor kinds of MANGLED, as the queries give
// them, with the work bound LIMIT; false when it did not parse within it.
bool dm_ctor_dtor_kinds_with_limit (const char *mangled, unsigned long limit,
                                    int *ctor_kind, int *dtor_kind);

// ---- Reading ---------------------------------------------------------------

// The character at the cursor, or 0 at the end.
inline char
dm_peek (const demangle_parse_state *s)
{
  return s->cursor < s->mangled_end ? *s->cursor : 0;
}

// The character I places after the cursor, or 0 past the end.
inline char
dm_peek_at (const demangle_parse_state *s, int i)
{
  return s->mangled_end - s->cursor > i ? s->cursor[i] : 0;
}

inline void
dm_advance (demangle_parse_state *s, int n)
{
  s->cursor += n;
}

// Takes the next character; at the end yields 0 and stays.
inline char
dm_next_char (demangle_parse_state *s)
{
  char c = dm_peek (s);
  if (c)
    ++s->cursor;
  return c;
}

inline bool
dm_check_char (demangle_parse_state *s, char c)
{
  if (dm_peek (s) != c)
    return false;
  ++s->cursor;
  return true;
}

inline demangle_node *&
dm_left (demangle_node *n)
{
  return n->u.pair.left;
}

inline demangle_node *&
dm_right (demangle_node *n)
{
  return n->u.pair.right;
}

// The qualifiers that attach to a function type rather than to a type.
inline bool
dm_is_function_qualifier (demangle_node_kind k)
{
  return (k >= DN_RESTRICT_MEMBER && k <= DN_EXPLICIT_OBJECT_MEMBER)
         || k == DN_TRANSACTION_SAFE || k == DN_NOEXCEPT
         || k == DN_THROW_SPEC;
}

inline bool
dm_is_cv_kind (demangle_node_kind k)
{
  return k == DN_RESTRICT || k == DN_VOLATILE || k == DN_CONST;
}

// True when the operator node N has the two-letter CODE.
bool dm_is_operator (const demangle_node *n, const char *code);

// ---- Builders and lexical routines -----------------------------------------

demangle_node *dm_new_empty_node (demangle_parse_state *s);
demangle_node *dm_new_node (demangle_parse_state *s, demangle_node_kind kind,
                            demangle_node *left, demangle_node *right);
demangle_node *dm_new_name (demangle_parse_state *s, const char *text,
                            int len);
bool dm_add_substitution (demangle_parse_state *s, demangle_node *node);

// Counts one call of a recursive parse routine; false when the nesting or
// the work bound is reached.
bool dm_enter (demangle_parse_state *s);

// Holds one level of nesting for as long as it lives, so that the counted
// routines need no wrapper frame of their own.
struct dm_nesting_guard
{
  demangle_parse_state *s;
  bool entered;

  explicit dm_nesting_guard (demangle_parse_state *state)
    : s (state), entered (dm_enter (state))
  {
  }
  ~dm_nesting_guard ()
  {
    if (entered)
      --s->nesting;
  }
  dm_nesting_guard (const dm_nesting_guard &) = delete;
  dm_nesting_guard &operator= (const dm_nesting_guard &) = delete;
};

int dm_parse_number (demangle_parse_state *s);
int dm_parse_compact_number (demangle_parse_state *s);
demangle_node *dm_parse_source_name (demangle_parse_state *s);
int dm_parse_discriminator (demangle_parse_state *s);
int dm_parse_call_offset (demangle_parse_state *s, char c);
demangle_node *dm_parse_substitution (demangle_parse_state *s, int in_prefix);
int dm_parse_module_name (demangle_parse_state *s, demangle_node **module);
demangle_node *dm_parse_abi_tags (demangle_parse_state *s,
                                  demangle_node *node);

// ---- Names -----------------------------------------------------------------

demangle_node *dm_parse_encoding (demangle_parse_state *s, int top_level);
// An encoding, or a special name when 'G' or 'T' comes next.
demangle_node *dm_parse_encoding_or_special (demangle_parse_state *s);
demangle_node *dm_parse_name (demangle_parse_state *s, int substitutable);
demangle_node *dm_parse_prefix (demangle_parse_state *s, int add_substitutions);
demangle_node *dm_parse_unqualified_name (demangle_parse_state *s,
                                          demangle_node *scope,
                                          demangle_node *module);
demangle_node *dm_parse_operator_name (demangle_parse_state *s);

// ---- Types, template arguments and expressions -----------------------------

int dm_at_type_qualifier (const demangle_parse_state *s);
demangle_node **dm_parse_cv_qualifiers (demangle_parse_state *s,
                                        demangle_node **slot, int member);
demangle_node *dm_parse_bare_function_type (demangle_parse_state *s,
                                            int has_return_type);
demangle_node *dm_parse_parameter_list (demangle_parse_state *s);
demangle_node *dm_parse_template_parm_ref (demangle_parse_state *s);
demangle_node *dm_parse_template_head (demangle_parse_state *s, int *bad);
demangle_node *dm_parse_template_args (demangle_parse_state *s);
demangle_node *dm_parse_template_arg (demangle_parse_state *s);
// "Dt" or "DT", an expression and 'E'.
demangle_node *dm_parse_decltype (demangle_parse_state *s);
// An expression read with in_expression set, as every reader that starts
// one does; dm_parse_expression is the step inside one.
demangle_node *dm_parse_outer_expression (demangle_parse_state *s);
demangle_node *dm_parse_expression (demangle_parse_state *s);

// ---- The printer -----------------------------------------------------------

struct print_template
{
  print_template *next;
  demangle_node *template_node;   // a DN_TEMPLATE_ID, a closure's
                                  // DN_TEMPLATE_HEAD, or null
};

struct print_modifier
{
  print_modifier *next;
  demangle_node *node;
  int printed;
  print_template *templates;      // the template stack at the push
};

struct node_stack_entry
{
  demangle_node *node;
  node_stack_entry *parent;
};

struct saved_scope
{
  demangle_node *container;       // the DN_TEMPLATE_PARM_REF
  print_template *templates;
};

// Copied template links come from blocks taken as they are needed, up to
// the capacity the sizing walk gives, so that the memory follows the use.
struct template_copy_block
{
  template_copy_block *next;
  print_template links[64];
};

struct demangle_print_state
{
  char buf[256];
  size_t buf_len;
  char last_char;
  demangle_sink sink;
  void *sink_arg;
  print_template *templates;
  print_modifier *modifiers;
  int failed;
  int depth;
  int lambda_parm_count;
  int pack_index;
  unsigned long flush_count;
  node_stack_entry *node_stack;
  saved_scope *saved_scopes;
  int saved_scopes_used;
  int saved_scopes_capacity;
  template_copy_block *template_copies;
  int template_copies_used;
  int template_copies_capacity;
  demangle_node *current_template;
  int templates_counted;          // by the sizing walk
  unsigned long work;             // nodes visited and walked, characters out
  unsigned long work_limit;
};

// Prints TREE as cplus_demangle_print_callback does within WORK_LIMIT.
int dp_print_tree (int options, demangle_node *tree, demangle_sink sink,
                   void *sink_arg, unsigned long work_limit);

// Adds N to the work; false, with failed set, past the limit.
bool dp_charge (demangle_print_state *p, unsigned long n);

void dp_print_node (demangle_print_state *p, int options, demangle_node *n);
void dp_put_char (demangle_print_state *p, char c);
void dp_put_string (demangle_print_state *p, const char *text);
void dp_put_buffer (demangle_print_state *p, const char *text, size_t len);
void dp_put_number (demangle_print_state *p, long long n);
// The scope separator: "::", or '.' in Java style.
void dp_put_scope (demangle_print_state *p, int options);

demangle_node *dp_lookup_template_arg (demangle_print_state *p,
                                       demangle_node *ref);
demangle_node *dp_nth_template_arg (demangle_print_state *p,
                                    demangle_node *list, int i);
// The argument REF names, an element of a pack while one is printed.
demangle_node *dp_template_arg_of (demangle_print_state *p,
                                   demangle_node *ref);
demangle_node *dp_find_pack (demangle_print_state *p, demangle_node *n);
int dp_pack_length (demangle_node *list);
void dp_save_scope (demangle_print_state *p, demangle_node *container);
saved_scope *dp_find_saved_scope (demangle_print_state *p,
                                  demangle_node *container);

inline void
dp_push_modifier (demangle_print_state *p, print_modifier *m,
                  demangle_node *node)
{
  m->next = p->modifiers;
  m->node = node;
  m->printed = 0;
  m->templates = p->templates;
  p->modifiers = m;
}

// Types and modifiers.
void dp_print_modifier (demangle_print_state *p, int options,
                        demangle_node *n);
void dp_print_name_with_type (demangle_print_state *p, int options,
                              demangle_node *n);
void dp_print_cv_type (demangle_print_state *p, int options,
                       demangle_node *n);
void dp_print_reference (demangle_print_state *p, int options,
                         demangle_node *n);
void dp_print_generic_modifier (demangle_print_state *p, int options,
                                demangle_node *mod, demangle_node *operand);
void dp_print_function_type_node (demangle_print_state *p, int options,
                                  demangle_node *n);
void dp_print_array_node (demangle_print_state *p, int options,
                          demangle_node *n);
void dp_print_pushed_type (demangle_print_state *p, int options,
                           demangle_node *n);

// Expressions and literals.
void dp_print_expression (demangle_print_state *p, int options,
                          demangle_node *n);
void dp_print_subexpression (demangle_print_state *p, int options,
                             demangle_node *e);
void dp_print_expr_operator (demangle_print_state *p, int options,
                             demangle_node *op);
void dp_print_unary (demangle_print_state *p, int options, demangle_node *n);
void dp_print_binary (demangle_print_state *p, int options, demangle_node *n);
void dp_print_ternary (demangle_print_state *p, int options, demangle_node *n);
void dp_print_literal (demangle_print_state *p, int options,
                       demangle_node *n);

#endif
