// The demangler's tree and the parser's base: the node builders, the
// substitution table, and the lexical routines every parse routine uses
// (numbers, source names, discriminators, call offsets, substitutions,
// module names, ABI tags).

#include "utility/demangle-internal.h"

#include "utility/safe-ctype.h"

#include <cstring>

// Allocates and fills the nodes of a demangled tree and reads the small tokens of a mangled name,
// all on one demangle_parse_state. The readers move its cursor forward, take nodes from its fixed
// array and record substitution candidates in the order met, since back references name them by
// position. dm_new_node refuses a missing required operand, so a null from an inner call travels
// outward without a test at each step. Name nodes keep only a pointer to their text, so the
// mangled string must outlive the tree.
bool
dm_is_operator (const demangle_node *n, const char *code)
{
  return n && n->kind == DN_OPERATOR && n->u.op->code[0] == code[0]
         && n->u.op->code[1] == code[1];
}

// A filled node is new to the printer.
static void
start_node (demangle_node *node, demangle_node_kind kind)
{
  node->kind = kind;
  node->printing = 0;
  node->counting = 0;
}

// Accepts a null node, so dm_new_name can pass on a failed allocation untested. Empty text is
// refused before anything is written.
int
cplus_demangle_fill_name (demangle_node *node, const char *text, int len)
{
  if (!node || !text || len <= 0)
    return 0;
  start_node (node, DN_NAME);
  node->u.name.text = text;
  node->u.name.len = len;
  return 1;
}

// Stores zero or more as the operand count, though parse_operator_expression goes on only with
// zero or one.
int
cplus_demangle_fill_extended_operator (demangle_node *node, int args,
                                       demangle_node *name)
{
  if (!node || !name || args < 0)
    return 0;
  start_node (node, DN_VENDOR_OPERATOR);
  node->u.vendor_op.args = args;
  node->u.vendor_op.name = name;
  return 1;
}

// Constructors and destructors share the range 1 to 5; a value outside it leaves the node
// untouched.
static int
fill_ctor_dtor (demangle_node *node, demangle_node_kind kind, int which,
                demangle_node *name)
{
  if (!node || !name || which < 1 || which > 5)
    return 0;
  start_node (node, kind);
  node->u.ctor_dtor.kind = which;
  node->u.ctor_dtor.name = name;
  return 1;
}

int
cplus_demangle_fill_ctor (demangle_node *node, int kind, demangle_node *name)
{
  return fill_ctor_dtor (node, DN_CTOR, kind, name);
}

int
cplus_demangle_fill_dtor (demangle_node *node, int kind, demangle_node *name)
{
  return fill_ctor_dtor (node, DN_DTOR, kind, name);
}

// On false neither counter has moved, so a caller must give back a nesting level only after true.
// Nesting bounds the recursion depth, while steps bounds the total work: parse_template_parm_type
// rewinds the cursor but not steps, so repeated readings still use up the limit.
bool
dm_enter (demangle_parse_state *s)
{
  if (s->nesting >= DM_MAX_NESTING || s->steps >= s->step_limit)
    return false;
  ++s->steps;
  ++s->nesting;
  return true;
}

// Leaves kind and the operands unset; the caller must fill both. A full array gives null instead
// of growing, so pointers to earlier nodes stay valid. Lowering nodes_used, as a rewind does,
// drops every later node at once.
demangle_node *
dm_new_empty_node (demangle_parse_state *s)
{
  if (s->nodes_used >= s->nodes_capacity)
    return nullptr;
  demangle_node *n = &s->nodes[s->nodes_used++];
  n->printing = 0;
  n->counting = 0;
  return n;
}

// Operands are checked by kind before a slot is taken, so a refused node costs nothing. A new kind
// must join the group that matches its operands, or the default case makes every attempt to build
// it fail.
demangle_node *
dm_new_node (demangle_parse_state *s, demangle_node_kind kind,
             demangle_node *left, demangle_node *right)
{
  switch (kind)
    {
    // Both operands.
    case DN_QUALIFIED_NAME:
    case DN_LOCAL_NAME:
    case DN_NAME_WITH_TYPE:
    case DN_TEMPLATE_ID:
    case DN_CONSTRUCTION_VTABLE:
    case DN_VENDOR_QUALIFIER:
    case DN_MEMBER_POINTER_TYPE:
    case DN_VECTOR_TYPE:
    case DN_UNARY_EXPR:
    case DN_BINARY_EXPR:
    case DN_BINARY_OPERANDS:
    case DN_TERNARY_EXPR:
    case DN_TERNARY_OPERANDS:
    case DN_LITERAL:
    case DN_NEGATIVE_LITERAL:
    case DN_VENDOR_EXPR:
    case DN_NAME_SEQUENCE:
    case DN_ABI_TAGGED:
    case DN_CLONE_SUFFIX:
    case DN_MODULE_ATTACHED:
    case DN_CONSTRAINTS:
      if (!left || !right)
        return nullptr;
      break;

    // The left operand.
    case DN_VTABLE:
    case DN_VTT:
    case DN_TYPEINFO:
    case DN_TYPEINFO_NAME:
    case DN_TYPEINFO_FN:
    case DN_THUNK:
    case DN_VIRTUAL_THUNK:
    case DN_COVARIANT_THUNK:
    case DN_JAVA_CLASS:
    case DN_GUARD_VARIABLE:
    case DN_TLS_INIT:
    case DN_TLS_WRAPPER:
    case DN_REFERENCE_TEMPORARY:
    case DN_HIDDEN_ALIAS:
    case DN_POINTER:
    case DN_LVALUE_REF:
    case DN_RVALUE_REF:
    case DN_COMPLEX:
    case DN_IMAGINARY:
    case DN_VENDOR_TYPE:
    case DN_TEMPLATE_PARM_OBJECT:
    case DN_CAST:
    case DN_CONVERSION:
    case DN_NULLARY_EXPR:
    // The right side is the third operand, which is null for a new expression without an
    // initializer.
    case DN_TERNARY_OPERANDS_TAIL:
    case DN_JAVA_RESOURCE:
    case DN_DECLTYPE:
    case DN_GLOBAL_CTORS_KEYED:
    case DN_GLOBAL_DTORS_KEYED:
    case DN_TRANSACTION_CLONE:
    case DN_NONTRANSACTION_CLONE:
    case DN_PACK_EXPANSION:
    case DN_FRIEND:
    case DN_STRUCTURED_BINDING:
    case DN_MODULE_INIT:
    case DN_TEMPLATE_HEAD:
    case DN_NONTYPE_PARM_DECL:
    case DN_TEMPLATE_TEMPLATE_PARM_DECL:
    case DN_PACK_PARM_DECL:
      if (!left)
        return nullptr;
      break;

    // The right operand; the left may be missing.
    case DN_ARRAY_TYPE:
    // The left is the type before the braces, null for a plain "il" list.
    case DN_BRACED_INIT_LIST:
    // The left is the module name parsed so far, null for the first component.
    case DN_MODULE_NAME:
    case DN_MODULE_PARTITION:
      if (!right)
        return nullptr;
      break;

    // Operands filled in later, or optional.
    case DN_RESTRICT:
    case DN_VOLATILE:
    case DN_CONST:
    case DN_RESTRICT_MEMBER:
    case DN_VOLATILE_MEMBER:
    case DN_CONST_MEMBER:
    case DN_LVALUE_REF_MEMBER:
    case DN_RVALUE_REF_MEMBER:
    case DN_EXPLICIT_OBJECT_MEMBER:
    case DN_FUNCTION_TYPE:
    // An entry with a null left stands for an empty list, which keeps "no parameters" apart from a
    // failed parse. The right is linked later, when the next entry is read.
    case DN_ARG_LIST:
    case DN_TEMPLATE_ARG_LIST:
    case DN_TRANSACTION_SAFE:
    case DN_NOEXCEPT:
    case DN_THROW_SPEC:
    case DN_TYPE_PARM_DECL:
      break;

    // Kinds whose operands are no pair of nodes.
    default:
      return nullptr;
    }
  demangle_node *n = dm_new_empty_node (s);
  if (!n)
    return nullptr;
  n->kind = kind;
  n->u.pair.left = left;
  n->u.pair.right = right;
  return n;
}

// The slot is taken before the text is checked, so a refused text still uses one up.
demangle_node *
dm_new_name (demangle_parse_state *s, const char *text, int len)
{
  demangle_node *n = dm_new_empty_node (s);
  if (!cplus_demangle_fill_name (n, text, len))
    return nullptr;
  return n;
}

// Refuses a null node, so callers can hand over the result of a failed build directly. Duplicates
// are not looked for: the position in the table is the number that a later "S_" or "S0_" refers
// to, and merging entries would shift it.
bool
dm_add_substitution (demangle_parse_state *s, demangle_node *node)
{
  if (!node || s->subs_used >= s->subs_capacity)
    return false;
  s->subs[s->subs_used++] = node;
  return true;
}

// Reads an optional 'n' for minus, then digits. No digits at all give 0, and overflow gives -1, so
// a caller that takes no negative numbers can treat every result below zero as failure.
int
dm_parse_number (demangle_parse_state *s)
{
  bool negative = dm_check_char (s, 'n');
  int value = 0;
  const char *p = s->cursor;
  for (; p < s->mangled_end && ISDIGIT (*p); ++p)
    {
      int digit = *p - '0';
      // Tests before multiplying, so value never overflows. With a 32-bit int and value 214748364,
      // a digit 7 passes and gives INT_MAX, while a digit 8 lowers the bound to 214748363 and
      // fails.
      if (value > (INT_MAX - digit) / 10)
        {
          s->cursor = p;
          return -1;
        }
      value = value * 10 + digit;
    }
  s->cursor = p;
  return negative ? -value : value;
}

// Maps "_" to 0, "0_" to 1 and "5_" to 6; -1 means failure.
int
dm_parse_compact_number (demangle_parse_state *s)
{
  char c = dm_peek (s);
  if (c == '_')
    {
      dm_advance (s, 1);
      return 0;
    }
  // Refused here because "n0_" would come back from dm_parse_number as 0 and pass for 1.
  if (c == 'n')
    return -1;
  int n = dm_parse_number (s);
  // The + 1 must not wrap at the largest number.
  if (n < 0 || n == INT_MAX || !dm_check_char (s, '_'))
    return -1;
  return n + 1;
}

// "_GLOBAL_", a '.', '_' or '$', and 'N': the name of an anonymous namespace.
static bool
is_anonymous_namespace (const char *text, int len)
{
  // The length test comes first, so the reads up to text[9] stay inside the name.
  return len >= 10 && memcmp (text, "_GLOBAL_", 8) == 0
         && (text[8] == '.' || text[8] == '_' || text[8] == '$')
         && text[9] == 'N';
}

// A length followed by that many characters, as in "3foo". A length of zero or less fails before
// last_name is touched.
demangle_node *
dm_parse_source_name (demangle_parse_state *s)
{
  int len = dm_parse_number (s);
  if (len <= 0)
    return nullptr;
  demangle_node *name = nullptr;
  if (s->mangled_end - s->cursor >= len)
    {
      const char *text = s->cursor;
      dm_advance (s, len);
      if ((s->options & DMO_JAVA) && dm_peek (s) == '$')
        dm_advance (s, 1);
      // Static, because the node keeps the pointer after this function returns.
      static const char anonymous[] = "(anonymous namespace)";
      if (is_anonymous_namespace (text, len))
        name = dm_new_name (s, anonymous, sizeof anonymous - 1);
      else
        name = dm_new_name (s, text, len);
    }
  // Remembered for a constructor or destructor that follows. It becomes null when the input is
  // shorter than the length or no node is left.
  s->last_name = name;
  return name;
}

// The value is read and dropped, and an absent discriminator counts as success. "_5", "__5" and
// "__12_" pass, while "__12" without the closing '_' fails.
int
dm_parse_discriminator (demangle_parse_state *s)
{
  if (!dm_check_char (s, '_'))
    return 1;
  bool two = dm_check_char (s, '_');
  int n = dm_parse_number (s);
  if (n < 0)
    return 0;
  // After "__" a number of two or more digits is closed by '_'.
  if (two && n >= 10 && !dm_check_char (s, '_'))
    return 0;
  return 1;
}

// Pass c as 0 to have the leading letter read here, or pass the letter if it is already consumed.
// 'h' takes one number and 'v' two, each closed by '_'.
int
dm_parse_call_offset (demangle_parse_state *s, char c)
{
  if (c == 0)
    c = dm_next_char (s);
  if (c == 'h')
    {
      // The value is ignored, yet an overflowing number still fails: the cursor then stands at a
      // digit and not at '_'.
      dm_parse_number (s);
      return dm_check_char (s, '_');
    }
  if (c == 'v')
    {
      dm_parse_number (s);
      if (!dm_check_char (s, '_'))
        return 0;
      dm_parse_number (s);
      return dm_check_char (s, '_');
    }
  return 0;
}

static demangle_node *
new_abbreviation (demangle_parse_state *s, const char *text, int len)
{
  demangle_node *n = dm_new_empty_node (s);
  if (!n)
    return nullptr;
  n->kind = DN_STD_ABBREVIATION;
  n->u.name.text = text;
  n->u.name.len = len;
  return n;
}

// The entry a sequence number names: "_" the first, else base 36 (digits,
// then upper-case letters) plus one, closed by '_'.
static demangle_node *
parse_sequence_reference (demangle_parse_state *s, char c)
{
  int id = 0;
  if (c != '_')
    {
      do
        {
          int digit;
          if (ISDIGIT (c))
            digit = c - '0';
          else if (ISUPPER (c))
            digit = c - 'A' + 10;
          else
            return nullptr;
          // Leaves room for the digit and for the final increment, so neither can overflow.
          if (id > (INT_MAX - 1 - digit) / 36)
            return nullptr;
          id = id * 36 + digit;
          c = dm_next_char (s);
        }
      while (c != '_');
      // "S0_" is entry 1, "SZ_" is 35 + 1 = 36 and "S10_" is 36 + 1 = 37, as "S_" already took
      // entry 0.
      ++id;
    }
  // Only entries recorded before this point can be named, so a reference cannot point forward.
  if (id >= s->subs_used)
    return nullptr;
  return s->subs[id];
}

// A digit, an upper-case letter or '_' after 'S' refers to the table; other letters are looked up
// among the standard abbreviations. Those add no candidate of their own unless ABI tags follow.
demangle_node *
dm_parse_substitution (demangle_parse_state *s, int in_prefix)
{
  if (!dm_check_char (s, 'S'))
    return nullptr;
  char c = dm_next_char (s);
  if (c == '_' || ISDIGIT (c) || ISUPPER (c))
    return parse_sequence_reference (s, c);

  const dm_std_abbreviation_row *row = nullptr;
  for (int i = 0; i < DM_STD_ABBREVIATION_COUNT; ++i)
    if (dm_std_abbreviations[i].code == c)
      row = &dm_std_abbreviations[i];
  if (!row || c == 0)
    return nullptr;
  // Before a constructor or destructor the full name reads well.
  bool full = (s->options & DMO_VERBOSE) != 0;
  if (in_prefix && (dm_peek (s) == 'C' || dm_peek (s) == 'D'))
    full = true;
  // Gives a following constructor or destructor the class name it needs, which differs from the
  // text printed for the abbreviation.
  if (row->last_name)
    s->last_name = new_abbreviation (s, row->last_name, row->last_name_len);
  demangle_node *n = full ? new_abbreviation (s, row->full, row->full_len)
                          : new_abbreviation (s, row->simple, row->simple_len);
  if (n && dm_peek (s) == 'B')
    {
      n = dm_parse_abi_tags (s, n);
      // The tagged form is a new entity and takes a table entry. If the tags failed, n is null and
      // is refused here.
      if (!dm_add_substitution (s, n))
        return nullptr;
    }
  return n;
}

// Each 'W' component wraps the one before it as its left operand, so the final *module is the
// whole name. Every prefix becomes a candidate. Without a 'W' the result is 1 and *module is
// unchanged.
int
dm_parse_module_name (demangle_parse_state *s, demangle_node **module)
{
  while (dm_check_char (s, 'W'))
    {
      demangle_node_kind kind = DN_MODULE_NAME;
      if (dm_check_char (s, 'P'))
        kind = DN_MODULE_PARTITION;
      demangle_node *name = dm_parse_source_name (s);
      *module = dm_new_node (s, kind, *module, name);
      if (!*module || !dm_add_substitution (s, *module))
        return 0;
    }
  return 1;
}

demangle_node *
dm_parse_abi_tags (demangle_parse_state *s, demangle_node *node)
{
  // Tags never change the class name a constructor takes.
  demangle_node *saved = s->last_name;
  // Several tags nest, the last one outermost. A bad tag makes dm_new_node return null, which ends
  // the loop and is returned.
  while (node && dm_check_char (s, 'B'))
    {
      demangle_node *tag = dm_parse_source_name (s);
      node = dm_new_node (s, DN_ABI_TAGGED, node, tag);
    }
  s->last_name = saved;
  return node;
}
