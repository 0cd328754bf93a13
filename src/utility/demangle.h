// The C++ symbol demangler: names mangled under the Itanium C++ ABI are
// parsed into a tree of nodes held in caller-supplied arrays and printed
// through a sink callback in chunks.  Nothing is kept between calls, so
// every entry point is reentrant.  Memory comes from malloc and realloc; a
// shortage gives a null or 0 result, never an exit.

#ifndef ZAF_UTILITY_DEMANGLE_H
#define ZAF_UTILITY_DEMANGLE_H

#include <cstddef>
#include <cstdint>

// ---- Options ---------------------------------------------------------------

enum
{
  DMO_PARAMS = 0x1,          // function types, return types, clone suffixes
  DMO_JAVA = 0x4,            // Java style
  DMO_VERBOSE = 0x8,         // standard abbreviations in full
  DMO_TYPES = 0x10,          // a string that is no mangled name is a type
  DMO_RET_POSTFIX = 0x20,    // return types after the parameter list
  DMO_RET_DROP = 0x40,       // no return types of function types
  DMO_NO_LIMITS = 0x40000,   // no limit on length, nesting of function
                             // types, work or output
};

// ---- The vocabulary tables -------------------------------------------------

struct dm_operator_row
{
  const char *code;   // two letters
  const char *name;   // printed text, trailing blank included
  int len;
  int arity;
};

enum dm_print_kind
{
  PK_DEFAULT,
  PK_INT,
  PK_UNSIGNED,
  PK_LONG,
  PK_UNSIGNED_LONG,
  PK_LONG_LONG,
  PK_UNSIGNED_LONG_LONG,
  PK_BOOL,
  PK_FLOAT,
  PK_VOID,
};

struct dm_builtin_type_row
{
  const char *name;
  int len;
  const char *java_name;
  int java_len;
  dm_print_kind print;   // how a literal of the type prints
};

// The 73 operators sorted by code, then an end row of nulls.
extern const dm_operator_row cplus_demangle_operators[];
enum { DM_OPERATOR_COUNT = 73 };

// Rows 0 to 25 by the code letter minus 'a'; 26 to 33 Df Dd De Dh Du Ds Di
// Dn; 34 "_Float"; 35 "std::bfloat16_t".
extern const dm_builtin_type_row cplus_demangle_builtin_types[];
enum { DM_BUILTIN_TYPE_COUNT = 36 };

// ---- The tree --------------------------------------------------------------

// The values are part of the interface of the builders.
enum demangle_node_kind : int32_t
{
  DN_NAME,
  DN_QUALIFIED_NAME,
  DN_LOCAL_NAME,
  DN_NAME_WITH_TYPE,
  DN_TEMPLATE_ID,
  DN_TEMPLATE_PARM_REF,
  DN_FUNCTION_PARM_REF,
  DN_CTOR,
  DN_DTOR,
  DN_VTABLE,
  DN_VTT,
  DN_CONSTRUCTION_VTABLE,
  DN_TYPEINFO,
  DN_TYPEINFO_NAME,
  DN_TYPEINFO_FN,
  DN_THUNK,
  DN_VIRTUAL_THUNK,
  DN_COVARIANT_THUNK,
  DN_JAVA_CLASS,
  DN_GUARD_VARIABLE,
  DN_TLS_INIT,
  DN_TLS_WRAPPER,
  DN_REFERENCE_TEMPORARY,
  DN_HIDDEN_ALIAS,
  DN_STD_ABBREVIATION,
  DN_RESTRICT,
  DN_VOLATILE,
  DN_CONST,
  DN_RESTRICT_MEMBER,
  DN_VOLATILE_MEMBER,
  DN_CONST_MEMBER,
  DN_LVALUE_REF_MEMBER,
  DN_RVALUE_REF_MEMBER,
  DN_EXPLICIT_OBJECT_MEMBER,
  DN_VENDOR_QUALIFIER,
  DN_POINTER,
  DN_LVALUE_REF,
  DN_RVALUE_REF,
  DN_COMPLEX,
  DN_IMAGINARY,
  DN_BUILTIN_TYPE,
  DN_VENDOR_TYPE,
  DN_FUNCTION_TYPE,
  DN_ARRAY_TYPE,
  DN_MEMBER_POINTER_TYPE,
  DN_RESERVED,
  DN_VECTOR_TYPE,
  DN_ARG_LIST,
  DN_TEMPLATE_ARG_LIST,
  DN_TEMPLATE_PARM_OBJECT,
  DN_BRACED_INIT_LIST,
  DN_OPERATOR,
  DN_VENDOR_OPERATOR,
  DN_CAST,
  DN_CONVERSION,
  DN_NULLARY_EXPR,
  DN_UNARY_EXPR,
  DN_BINARY_EXPR,
  DN_BINARY_OPERANDS,
  DN_TERNARY_EXPR,
  DN_TERNARY_OPERANDS,
  DN_TERNARY_OPERANDS_TAIL,
  DN_LITERAL,
  DN_NEGATIVE_LITERAL,
  DN_VENDOR_EXPR,
  DN_JAVA_RESOURCE,
  DN_NAME_SEQUENCE,
  DN_CHARACTER,
  DN_NUMBER,
  DN_DECLTYPE,
  DN_GLOBAL_CTORS_KEYED,
  DN_GLOBAL_DTORS_KEYED,
  DN_CLOSURE_TYPE,
  DN_DEFAULT_ARG_SCOPE,
  DN_UNNAMED_TYPE,
  DN_TRANSACTION_CLONE,
  DN_NONTRANSACTION_CLONE,
  DN_PACK_EXPANSION,
  DN_ABI_TAGGED,
  DN_TRANSACTION_SAFE,
  DN_CLONE_SUFFIX,
  DN_FRIEND,
  DN_NOEXCEPT,
  DN_THROW_SPEC,
  DN_STRUCTURED_BINDING,
  DN_MODULE_NAME,
  DN_MODULE_PARTITION,
  DN_MODULE_ATTACHED,
  DN_MODULE_INIT,
  DN_TEMPLATE_HEAD,
  DN_TYPE_PARM_DECL,
  DN_NONTYPE_PARM_DECL,
  DN_TEMPLATE_TEMPLATE_PARM_DECL,
  DN_PACK_PARM_DECL,
  DN_CONSTRAINTS,
  DN_SIZED_FLOAT,
};

// One node.  Texts point into the mangled string or at constants and are
// not NUL-terminated; nodes own nothing.
struct demangle_node
{
  demangle_node_kind kind;
  int printing;   // how often the printer is inside this node
  int counting;   // how often the printer's sizing walk entered it
  union
  {
    struct
    {
      const char *text;
      int len;
    } name;                                 // DN_NAME, DN_STD_ABBREVIATION
    const dm_operator_row *op;              // DN_OPERATOR
    const dm_builtin_type_row *builtin;     // DN_BUILTIN_TYPE
    struct
    {
      const dm_builtin_type_row *row;
      int16_t width;
      char suffix;   // 0 or 'x'
    } sized_float;                          // DN_SIZED_FLOAT
    struct
    {
      int args;
      demangle_node *name;
    } vendor_op;                            // DN_VENDOR_OPERATOR
    struct
    {
      int kind;   // 1 to 5
      demangle_node *name;
    } ctor_dtor;                            // DN_CTOR, DN_DTOR
    char character;                         // DN_CHARACTER
    int number;                             // DN_NUMBER, DN_UNNAMED_TYPE
                                            // and the parameter references
    struct
    {
      demangle_node *sub;
      int number;
    } held;                                 // DN_CLOSURE_TYPE,
                                            // DN_DEFAULT_ARG_SCOPE
    struct
    {
      demangle_node *left;
      demangle_node *right;
    } pair;                                 // every other kind
  } u;
};

// The parser's state for one string.  The caller provides the two arrays
// with the capacities cplus_demangle_init_info computes.
struct demangle_parse_state
{
  const char *mangled;
  const char *mangled_end;
  int options;
  const char *cursor;
  demangle_node *nodes;
  int nodes_used;
  int nodes_capacity;        // twice the length
  demangle_node **subs;
  int subs_used;
  int subs_capacity;         // the length
  demangle_node *last_name;  // the class a constructor or destructor takes
  int in_expression;
  int in_conversion;
  int unresolved_name_mode;  // 1 newer grammar, -1 newer grammar met, 0 older
  unsigned int function_type_depth;
  // Bounds on the parser's own resources: the nesting of its recursion,
  // under every option, and the calls it makes, backtracked ones included,
  // which DMO_NO_LIMITS lifts.  Set by cplus_demangle_init_info.
  int nesting;
  unsigned long steps;
  unsigned long step_limit;
};

// The most nodes dm_demangle_to_callback accepts without DMO_NO_LIMITS:
// strings of up to 1024 characters.
enum { DM_NODES_LIMIT = 2048 };

// ---- Printing --------------------------------------------------------------

// Called with at most 255 characters, NUL-terminated at LEN, valid during
// the call only.
typedef void (*demangle_sink) (const char *text, size_t len, void *arg);

// ---- Builders: 1 on success, 0 (node unchanged) on a bad argument ----------

int cplus_demangle_fill_name (demangle_node *node, const char *text, int len);
int cplus_demangle_fill_extended_operator (demangle_node *node, int args,
                                           demangle_node *name);
int cplus_demangle_fill_ctor (demangle_node *node, int kind,
                              demangle_node *name);
int cplus_demangle_fill_dtor (demangle_node *node, int kind,
                              demangle_node *name);

// ---- Parsing ---------------------------------------------------------------

void cplus_demangle_init_info (const char *mangled, int options, size_t length,
                               demangle_parse_state *state);
demangle_node *cplus_demangle_mangled_name (demangle_parse_state *state,
                                            int top_level);
demangle_node *cplus_demangle_type (demangle_parse_state *state);

// ---- Entry points ----------------------------------------------------------

// 1 when TREE printed without error.
int cplus_demangle_print_callback (int options, demangle_node *tree,
                                   demangle_sink sink, void *sink_arg);
// TREE printed into a new string; *OUT_SIZE the allocated size, 1 when
// memory ran out (result null), 0 when printing failed.
char *cplus_demangle_print_alloc (int options, demangle_node *tree,
                                  int estimate, size_t *out_size);

// 1 when MANGLED was demangled and printed without error.
int cplus_demangle_v3_to_callback (const char *mangled, int options,
                                   demangle_sink sink, void *sink_arg);
// A new string the caller frees, or null when MANGLED is not demangled.
char *cplus_demangle_v3 (const char *mangled, int options);

char *cplus_demangle_java_style (const char *mangled);
int cplus_demangle_java_style_to_callback (const char *mangled,
                                           demangle_sink sink, void *sink_arg);

// The constructor or destructor kind (1 to 5) MANGLED names, else 0.
int cplus_demangle_ctor_kind (const char *mangled);
int cplus_demangle_dtor_kind (const char *mangled);

#endif
