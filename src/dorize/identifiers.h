// A reader's identifiers: the node that stands for each spelling, with its
// kind, flags and payload, and the lookups over the reader's tables.

#ifndef ZAF_DORIZE_IDENTIFIERS_H
#define ZAF_DORIZE_IDENTIFIERS_H

#include "dorize/line-map.h"
#include "dorize/symtab.h"

struct cpp_macro;
struct cpp_reader;

enum node_kind
{
  HN_VOID = 0,           // not a macro; also an assertion predicate
  HN_MACRO_ARG = 1,      // a parameter of the definition being read
  HN_USER_MACRO = 2,
  HN_BUILTIN_MACRO = 3
};

// Bits of cpp_hashnode::node_flags.
enum
{
  HN_OPERATOR = 1 << 0,       // a C++ named operator
  HN_POISONED = 1 << 1,
  HN_DIAGNOSTIC = 1 << 2,     // the lexer checks this name
  HN_WARN = 1 << 3,           // redefining or undefining it warns
  HN_DISABLED = 1 << 4,       // inside its own expansion
  HN_USED = 1 << 5,
  HN_CONDITIONAL = 1 << 6,    // the client decides whether it expands
  HN_WARN_OPERATOR = 1 << 7,  // warn that it is a C++ operator name
  HN_MODULE = 1 << 8          // may begin a module control line
};

// What a built-in macro expands to.
enum cpp_builtin_type
{
  BT_LINE = 0,
  BT_DATE = 1,
  BT_FILE = 2,
  BT_FILE_NAME = 3,
  BT_BASE_FILE = 4,
  BT_INCLUDE_LEVEL = 5,
  BT_TIME = 6,
  BT_STDC = 7,
  BT_PRAGMA = 8,
  BT_TIMESTAMP = 9,
  BT_COUNTER = 10,
  BT_HAS_ATTRIBUTE = 11,
  BT_HAS_STD_ATTRIBUTE = 12,
  BT_HAS_BUILTIN = 13,
  BT_HAS_INCLUDE = 14,
  BT_HAS_INCLUDE_NEXT = 15,
  BT_HAS_FEATURE = 16,
  BT_HAS_EXTENSION = 17
};

union cpp_node_payload
{
  cpp_macro *macro;           // HN_USER_MACRO; null while deferred
  cpp_builtin_type builtin_kind;
  unsigned short parameter_number;  // HN_MACRO_ARG, from 1
  cpp_macro *answers;         // HN_VOID: an assertion's first answer
};

struct cpp_hashnode
{
  ht_identifier identifier;
  unsigned int names_directive : 1;
  // A directive's index, or a named operator's token type.
  unsigned int directive_code : 7;
  unsigned int client_code : 8;  // the client's; never touched here
  unsigned int node_flags : 9;
  unsigned int node_kind : 2;
  unsigned int deferred_cookie;  // the client's
  cpp_node_payload payload;
};

// The node of the auxiliary table, which only poisoned names need.
struct cpp_hashnode_aux
{
  ht_identifier identifier;
  location_t poisoned_at;
};

inline bool
cpp_macro_p (const cpp_hashnode *node)
{
  return node->node_kind & HN_USER_MACRO;
}

// A macro counts as defined unless the client made it conditional.
inline bool
cpp_defined_macro_p (const cpp_hashnode *node)
{
  return cpp_macro_p (node) && !(node->node_flags & HN_CONDITIONAL);
}

// The node of the spelling, created when absent.
cpp_hashnode *cpp_lookup (cpp_reader *reader, const unsigned char *str,
                          unsigned int len);
// 1 when the spelling is in the table and names a macro; never inserts.
int cpp_is_defined_macro (cpp_reader *reader, const unsigned char *str,
                          int len);

typedef int (*cpp_cb) (cpp_reader *, cpp_hashnode *, void *);
// Calls CB for every identifier in slot order until it returns 0.
void cpp_forall_identifiers (cpp_reader *reader, cpp_cb cb, void *data);

#endif
