// The demangler's grammar of types, qualifiers, function, array, vector and
// pointer-to-member types, template parameters, heads and arguments,
// expressions and literals.

#include "utility/demangle-internal.h"

#include "utility/safe-ctype.h"

#include <cstring>

// ---- Types -----------------------------------------------------------------

static demangle_node *parse_function_type (demangle_parse_state *s);
static demangle_node *parse_array_type (demangle_parse_state *s);
static demangle_node *parse_vector_type (demangle_parse_state *s);
static demangle_node *parse_pointer_to_member_type (demangle_parse_state *s);

// The row is not checked: callers pass 0 to 25 for the one-letter types and 26 to 33 or 35 for
// those after 'D', so the order of the table must match.
static demangle_node *
new_builtin (demangle_parse_state *s, int row)
{
  demangle_node *n = dm_new_empty_node (s);
  if (!n)
    return nullptr;
  n->kind = DN_BUILTIN_TYPE;
  n->u.builtin = &cplus_demangle_builtin_types[row];
  return n;
}

// Passes a finished type through after recording it. A null or a full table gives null, so callers
// can wrap a build in it without testing first.
static demangle_node *
candidate (demangle_parse_state *s, demangle_node *n)
{
  return dm_add_substitution (s, n) ? n : nullptr;
}

// A template parameter, or a template instance of one.  In the type of a
// conversion operator "T_ I ... E" may instead be the operator's own
// template arguments: only a second 'I' makes them the parameter's.
static demangle_node *
parse_template_parm_type (demangle_parse_state *s)
{
  demangle_node *r = dm_parse_template_parm_ref (s);
  if (!r || dm_peek (s) != 'I')
    return r;
  if (!s->in_conversion)
    {
      // The bare parameter is recorded before its arguments are parsed, so it comes ahead of any
      // candidate inside them. The caller records the finished instance afterwards.
      if (!dm_add_substitution (s, r))
        return nullptr;
      dm_advance (s, 1);
      return dm_new_node (s, DN_TEMPLATE_ID, r, dm_parse_template_args (s));
    }
  // Saves what is needed to undo the trial reading of the arguments. Nodes and candidates made by
  // it must vanish as well, or the numbers of later substitutions would be off.
  const char *cursor = s->cursor;
  int nodes_used = s->nodes_used;
  int subs_used = s->subs_used;
  dm_advance (s, 1);
  demangle_node *args = dm_parse_template_args (s);
  if (dm_peek (s) == 'I')
    {
      if (!dm_add_substitution (s, r))
        return nullptr;
      return dm_new_node (s, DN_TEMPLATE_ID, r, args);
    }
  // No second 'I' followed, so the arguments belong to the operator. The cursor goes back to the
  // first 'I', and the bare parameter is returned for the caller to record.
  s->cursor = cursor;
  s->nodes_used = nodes_used;
  s->subs_used = subs_used;
  return r;
}

// The two-letter types after 'D' (both letters consumed but for C2).
static demangle_node *
parse_d_type (demangle_parse_state *s, char c2)
{
  static const char builtin_codes[] = "fdehusin";
  // Handled before the advance, because dm_parse_decltype checks for the 'D' itself.
  if (c2 == 'T' || c2 == 't')
    return candidate (s, dm_parse_decltype (s));
  dm_advance (s, 2);
  // The place in builtin_codes picks the row: 'f' is 26, 'd' is 27 and 'n' is 33. The test of c2
  // matters since strchr would also find the terminating zero.
  if (const char *p = c2 ? strchr (builtin_codes, c2) : nullptr)
    return new_builtin (s, 26 + (int) (p - builtin_codes));
  switch (c2)
    {
    // The pack expansion is a candidate in addition to whatever its inner type recorded.
    case 'p':
      return candidate (s, dm_new_node (s, DN_PACK_EXPANSION,
                                        cplus_demangle_type (s), nullptr));
    case 'a':
      // This and decltype(auto) are plain names and enter no substitution.
      return dm_new_name (s, "auto", 4);
    case 'c':
      return dm_new_name (s, "decltype(auto)", 14);
    case 'F':
      {
        int width = dm_parse_number (s);
        // With 'b' only a width of 16 is known, and it has a row of its own.
        if (dm_check_char (s, 'b'))
          return width == 16 ? new_builtin (s, 35) : nullptr;
        char suffix = dm_peek (s);
        if (suffix != 'x' && suffix != '_')
          return nullptr;
        dm_advance (s, 1);
        demangle_node *n = dm_new_empty_node (s);
        if (!n)
          return nullptr;
        n->kind = DN_SIZED_FLOAT;
        n->u.sized_float.row = &cplus_demangle_builtin_types[34];
        n->u.sized_float.width = (int16_t) width;
        // "DF32x" keeps the 'x', while the '_' that closes "DF32_" is only a terminator and is
        // stored as 0.
        n->u.sized_float.suffix = suffix == 'x' ? 'x' : 0;
        return n;
      }
    case 'v':
      return candidate (s, parse_vector_type (s));
    default:
      return nullptr;
    }
}

// <qualifiers> <type>, or <qualifiers> <function type>.
static demangle_node *
parse_qualified_type (demangle_parse_state *s)
{
  demangle_node *ret = nullptr;
  demangle_node **slot = dm_parse_cv_qualifiers (s, &ret, 0);
  if (!slot)
    return nullptr;
  *slot = dm_peek (s) == 'F' ? parse_function_type (s)
                             : cplus_demangle_type (s);
  if (!*slot)
    return nullptr;
  // A ref-qualifier of the function type goes outside the qualifiers.
  demangle_node *q = *slot;
  // For "KFvvRE" the tree is const over reference over function. The function moves up into the
  // const node's slot and the reference becomes the new root, giving reference over const over
  // function.
  if (q->kind == DN_LVALUE_REF_MEMBER || q->kind == DN_RVALUE_REF_MEMBER)
    {
      *slot = dm_left (q);
      dm_left (q) = ret;
      ret = q;
    }
  return candidate (s, ret);
}

// U <source name> [<template args>] <type>
static demangle_node *
parse_vendor_qualified_type (demangle_parse_state *s)
{
  dm_advance (s, 1);
  demangle_node *q = dm_parse_source_name (s);
  if (dm_check_char (s, 'I'))
    q = dm_new_node (s, DN_TEMPLATE_ID, q, dm_parse_template_args (s));
  demangle_node *t = cplus_demangle_type (s);
  return candidate (s, dm_new_node (s, DN_VENDOR_QUALIFIER, t, q));
}

// Kept small: every level of a nested type passes through its frame.
demangle_node *
cplus_demangle_type (demangle_parse_state *s)
{
  dm_nesting_guard guard (s);
  if (!guard.entered)
    return nullptr;
  // Comes before the switch because some qualifiers begin with 'D', as types do. A qualified type
  // is recorded by its own routine.
  if (dm_at_type_qualifier (s))
    return parse_qualified_type (s);

  char c = dm_peek (s);
  switch (c)
    {
    case 'a': case 'b': case 'c': case 'd': case 'e': case 'f': case 'g':
    case 'h': case 'i': case 'j': case 'l': case 'm': case 'n': case 'o':
    case 's': case 't': case 'v': case 'w': case 'x': case 'y': case 'z':
      dm_advance (s, 1);
      // The row is the letter's place in the alphabet, so 'a' is 0 and 'z' is 25. Builtin types
      // are not recorded: their codes are already as short as a reference.
      return new_builtin (s, c - 'a');

    case 'u':
      dm_advance (s, 1);
      return candidate (s, dm_new_node (s, DN_VENDOR_TYPE,
                                        dm_parse_source_name (s), nullptr));

    case 'F':
      return candidate (s, parse_function_type (s));

    case 'A':
      return candidate (s, parse_array_type (s));

    // Recorded after its class and member types, which had their own turn during the recursion.
    // The same inner-first order holds for the other compound types here.
    case 'M':
      return candidate (s, parse_pointer_to_member_type (s));

    case 'T':
      return candidate (s, parse_template_parm_type (s));

    case 'O':
    case 'P':
    case 'R':
    case 'C':
    case 'G':
      {
        // The letter must be consumed before the operand is parsed. "PKc" records "Kc" first and
        // then the pointer, so the two get successive entries.
        dm_advance (s, 1);
        demangle_node_kind kind = c == 'O'   ? DN_RVALUE_REF
                                  : c == 'P' ? DN_POINTER
                                  : c == 'R' ? DN_LVALUE_REF
                                  : c == 'C' ? DN_COMPLEX
                                             : DN_IMAGINARY;
        return candidate (s, dm_new_node (s, kind, cplus_demangle_type (s),
                                          nullptr));
      }

    case 'U':
      return parse_vendor_qualified_type (s);

    case 'D':
      {
        char c2 = dm_peek_at (s, 1);
        if (c2 == 0)
          return nullptr;
        // No candidate call here, since only some of the 'D' types are recorded; parse_d_type
        // decides for each.
        return parse_d_type (s, c2);
      }

    default:
      return dm_parse_name (s, 1);
    }
}

// Looks ahead without consuming. After 'D' only "Dx", "Do", "DO" and "Dw" are qualifiers; every
// other letter is left to the type parser.
int
dm_at_type_qualifier (const demangle_parse_state *s)
{
  char c = dm_peek (s);
  if (c == 'r' || c == 'V' || c == 'K')
    return 1;
  if (c == 'D')
    {
      char d = dm_peek_at (s, 1);
      return d == 'x' || d == 'o' || d == 'O' || d == 'w';
    }
  return 0;
}

// Returns the address of the empty left operand of the innermost qualifier, where the caller must
// put the qualified type. With no qualifiers that is the slot passed in, and null means a
// malformed one. A nonzero member picks the kinds that qualify a member function.
demangle_node **
dm_parse_cv_qualifiers (demangle_parse_state *s, demangle_node **slot,
                        int member)
{
  demangle_node **first = slot;
  while (dm_at_type_qualifier (s))
    {
      char c = dm_next_char (s);
      demangle_node_kind kind;
      demangle_node *right = nullptr;
      if (c == 'r')
        kind = member ? DN_RESTRICT_MEMBER : DN_RESTRICT;
      else if (c == 'V')
        kind = member ? DN_VOLATILE_MEMBER : DN_VOLATILE;
      else if (c == 'K')
        kind = member ? DN_CONST_MEMBER : DN_CONST;
      else
        {
          // The second letter is one that dm_at_type_qualifier accepted, so what remains after 'x'
          // and 'w' is 'o' or 'O'.
          char d = dm_next_char (s);
          if (d == 'x')
            kind = DN_TRANSACTION_SAFE;
          else if (d == 'w')
            {
              kind = DN_THROW_SPEC;
              // The list stops before 'E' without consuming it, so the closing letter is checked
              // here. An empty list is a failure.
              right = dm_parse_parameter_list (s);
              if (!right || !dm_check_char (s, 'E'))
                return nullptr;
            }
          else
            {
              kind = DN_NOEXCEPT;
              // "DO" carries an expression closed by 'E', while "Do" stands alone and leaves right
              // null.
              if (d == 'O')
                {
                  right = dm_parse_outer_expression (s);
                  if (!right || !dm_check_char (s, 'E'))
                    return nullptr;
                }
            }
        }
      *slot = dm_new_node (s, kind, nullptr, right);
      if (!*slot)
        return nullptr;
      slot = &dm_left (*slot);
    }

  // Qualifiers before a function type qualify the function.
  if (!member && dm_peek (s) == 'F')
    for (demangle_node **p = first; p != slot; p = &dm_left (*p))
      switch ((*p)->kind)
        {
        // Stops at slot, which is still empty, so only qualifiers read in this call are changed.
        // Exception and transaction qualifiers have one kind for both uses and stay as they are.
        case DN_RESTRICT:
          (*p)->kind = DN_RESTRICT_MEMBER;
          break;
        case DN_VOLATILE:
          (*p)->kind = DN_VOLATILE_MEMBER;
          break;
        case DN_CONST:
          (*p)->kind = DN_CONST_MEMBER;
          break;
        default:
          break;
        }
  return slot;
}

// Counts a function type in function_type_depth for as long as it lives,
// unless the limits are lifted.
struct function_depth_guard
{
  demangle_parse_state *s;
  // Decided once at construction, so the destructor undoes exactly what the constructor did.
  bool counted;

  explicit function_depth_guard (demangle_parse_state *state)
    : s (state), counted (!(state->options & DMO_NO_LIMITS))
  {
    if (counted)
      ++s->function_type_depth;
  }
  ~function_depth_guard ()
  {
    if (counted)
      --s->function_type_depth;
  }
  // A copy would lower the depth a second time, so copying is ruled out.
  function_depth_guard (const function_depth_guard &) = delete;
  function_depth_guard &operator= (const function_depth_guard &) = delete;
};

// F [Y] <bare function type> [R | O] E
static demangle_node *
parse_function_type (demangle_parse_state *s)
{
  // Tested before the guard counts this level, so a depth of 2048 still gets in and 2049 does not.
  if (!(s->options & DMO_NO_LIMITS) && s->function_type_depth > 2048)
    return nullptr;
  function_depth_guard depth (s);
  if (!dm_check_char (s, 'F'))
    return nullptr;
  // An optional mark with no effect on the tree.
  dm_check_char (s, 'Y');
  // A function type in this grammar has its return type first, hence the 1.
  demangle_node *ret = dm_parse_bare_function_type (s, 1);
  if (!ret)
    return nullptr;
  // The reference node wraps the function type. When qualifiers stand before the 'F',
  // parse_qualified_type later moves it outside them.
  if (dm_check_char (s, 'R'))
    ret = dm_new_node (s, DN_LVALUE_REF_MEMBER, ret, nullptr);
  else if (dm_check_char (s, 'O'))
    ret = dm_new_node (s, DN_RVALUE_REF_MEMBER, ret, nullptr);
  if (!dm_check_char (s, 'E'))
    return nullptr;
  return ret;
}

// A leading 'J' says that a return type is present, whatever the caller passed. Without one the
// left operand stays null, and the parameter list is required either way.
demangle_node *
dm_parse_bare_function_type (demangle_parse_state *s, int has_return_type)
{
  if (dm_check_char (s, 'J'))
    has_return_type = 1;
  demangle_node *return_type = nullptr;
  if (has_return_type)
    {
      return_type = cplus_demangle_type (s);
      if (!return_type)
        return nullptr;
    }
  demangle_node *list = dm_parse_parameter_list (s);
  if (!list)
    return nullptr;
  return dm_new_node (s, DN_FUNCTION_TYPE, return_type, list);
}

// Stops before 'E', '.', 'Q' or the end of input and leaves that character for the caller. At
// least one type is required, because an empty list is written as 'v'.
demangle_node *
dm_parse_parameter_list (demangle_parse_state *s)
{
  demangle_node *first = nullptr;
  demangle_node **tail = &first;
  for (;;)
    {
      char c = dm_peek (s);
      if (c == 0 || c == 'E' || c == '.' || c == 'Q')
        break;
      // A ref-qualifier, not a reference type.
      if ((c == 'R' || c == 'O') && dm_peek_at (s, 1) == 'E')
        break;
      demangle_node *type = cplus_demangle_type (s);
      if (!type)
        return nullptr;
      *tail = dm_new_node (s, DN_ARG_LIST, type, nullptr);
      if (!*tail)
        return nullptr;
      tail = &dm_right (*tail);
    }
  if (!first)
    return nullptr;
  // A lone void: no parameters.
  demangle_node *only = dm_left (first);
  if (!dm_right (first) && only->kind == DN_BUILTIN_TYPE
      && only->u.builtin->print == PK_VOID)
    dm_left (first) = nullptr;
  return first;
}

// A <dimension> _ <element type>
static demangle_node *
parse_array_type (demangle_parse_state *s)
{
  if (!dm_check_char (s, 'A'))
    return nullptr;
  demangle_node *dimension = nullptr;
  char c = dm_peek (s);
  // The digits are kept as text, so a dimension of any size is printed as written and cannot
  // overflow. "A10_i" gives the name "10" over int.
  if (ISDIGIT (c))
    {
      const char *start = s->cursor;
      while (ISDIGIT (dm_peek (s)))
        dm_advance (s, 1);
      dimension = dm_new_name (s, start, (int) (s->cursor - start));
      if (!dimension)
        return nullptr;
    }
  else if (c != '_')
    {
      dimension = dm_parse_outer_expression (s);
      if (!dimension)
        return nullptr;
    }
  if (!dm_check_char (s, '_'))
    return nullptr;
  return dm_new_node (s, DN_ARRAY_TYPE, dimension, cplus_demangle_type (s));
}

// Dv <number> _ <element type>, or Dv _ <expression> _ <element type>
static demangle_node *
parse_vector_type (demangle_parse_state *s)
{
  demangle_node *dimension;
  if (dm_check_char (s, '_'))
    dimension = dm_parse_outer_expression (s);
  else
    {
      dimension = dm_new_empty_node (s);
      if (dimension)
        {
          dimension->kind = DN_NUMBER;
          dimension->u.number = dm_parse_number (s);
        }
    }
  if (!dimension || !dm_check_char (s, '_'))
    return nullptr;
  return dm_new_node (s, DN_VECTOR_TYPE, dimension, cplus_demangle_type (s));
}

// M <class type> <member type>
static demangle_node *
parse_pointer_to_member_type (demangle_parse_state *s)
{
  if (!dm_check_char (s, 'M'))
    return nullptr;
  // The class comes first and is recorded before the member type. A failure stops here, so the
  // second parse never starts from a bad position.
  demangle_node *cls = cplus_demangle_type (s);
  if (!cls)
    return nullptr;
  demangle_node *member = cplus_demangle_type (s);
  if (!member)
    return nullptr;
  return dm_new_node (s, DN_MEMBER_POINTER_TYPE, cls, member);
}

// "DT" and "Dt" build the same node. It is not recorded here; parse_d_type does that where the
// decltype is used as a type.
demangle_node *
dm_parse_decltype (demangle_parse_state *s)
{
  if (dm_peek (s) != 'D'
      || (dm_peek_at (s, 1) != 'T' && dm_peek_at (s, 1) != 't'))
    return nullptr;
  dm_advance (s, 2);
  demangle_node *e = dm_parse_outer_expression (s);
  if (!e || !dm_check_char (s, 'E'))
    return nullptr;
  return dm_new_node (s, DN_DECLTYPE, e, nullptr);
}

// ---- Template parameters and arguments -------------------------------------

demangle_node *
dm_parse_template_parm_ref (demangle_parse_state *s)
{
  if (!dm_check_char (s, 'T'))
    return nullptr;
  int index = dm_parse_compact_number (s);
  if (index < 0)
    return nullptr;
  demangle_node *n = dm_new_empty_node (s);
  if (!n)
    return nullptr;
  n->kind = DN_TEMPLATE_PARM_REF;
  n->u.number = index;
  return n;
}

// A null result has two meanings, told apart by *bad. With *bad unchanged, the input does not
// start a declaration and nothing was consumed, which ends the list. With *bad set, a declaration
// was begun and failed or the nesting limit was hit.
static demangle_node *
parse_template_parm_decl (demangle_parse_state *s, int *bad)
{
  dm_nesting_guard guard (s);
  if (!guard.entered)
    {
      *bad = 1;
      return nullptr;
    }
  char c = dm_peek_at (s, 1);
  if (dm_peek (s) != 'T' || (c != 'y' && c != 'n' && c != 't' && c != 'p'))
    return nullptr;
  dm_advance (s, 2);
  demangle_node *n = nullptr;
  switch (c)
    {
    case 'y':
      n = dm_new_node (s, DN_TYPE_PARM_DECL, nullptr, nullptr);
      break;
    case 'n':
      n = dm_new_node (s, DN_NONTYPE_PARM_DECL, cplus_demangle_type (s),
                       nullptr);
      break;
    case 't':
      {
        // The nested head ends itself when no further declaration follows, so its closing 'E' is
        // checked here.
        demangle_node *head = dm_parse_template_head (s, bad);
        if (head && dm_check_char (s, 'E'))
          n = dm_new_node (s, DN_TEMPLATE_TEMPLATE_PARM_DECL, head, nullptr);
        break;
      }
    default:
      // "Tp" wraps the declaration that follows it. If there is none, the null operand makes
      // dm_new_node fail and *bad is set below.
      n = dm_new_node (s, DN_PACK_PARM_DECL,
                       parse_template_parm_decl (s, bad), nullptr);
      break;
    }
  if (!n)
    *bad = 1;
  return n;
}

// Only sets *bad and never clears it, so the caller must start it at 0. An empty head counts as a
// failure.
demangle_node *
dm_parse_template_head (demangle_parse_state *s, int *bad)
{
  demangle_node *first = nullptr;
  demangle_node **tail = &first;
  while (demangle_node *d = parse_template_parm_decl (s, bad))
    {
      *tail = d;
      // The declarations themselves are linked through their right operands, with no list nodes
      // between. Their own operand therefore has to stay on the left.
      tail = &dm_right (d);
    }
  if (!first || *bad)
    return nullptr;
  return dm_new_node (s, DN_TEMPLATE_HEAD, first, nullptr);
}

// Starts after the opening 'I' and consumes the closing 'E'. An immediate 'E' gives one list node
// with null operands, so an empty list is not mistaken for a failure.
demangle_node *
dm_parse_template_args (demangle_parse_state *s)
{
  // Template arguments never change the class a constructor takes.
  demangle_node *saved = s->last_name;
  if (dm_check_char (s, 'E'))
    return dm_new_node (s, DN_TEMPLATE_ARG_LIST, nullptr, nullptr);
  demangle_node *list = nullptr;
  demangle_node **tail = &list;
  for (;;)
    {
      demangle_node *arg = dm_parse_template_arg (s);
      if (!arg)
        return nullptr;
      *tail = dm_new_node (s, DN_TEMPLATE_ARG_LIST, arg, nullptr);
      if (!*tail)
        return nullptr;
      tail = &dm_right (*tail);
      if (dm_peek (s) == 'E')
        break;
      // A constraint may only follow the last argument. It wraps the whole list as a new root, and
      // tail still points into the old list, so the loop has to end here.
      if (dm_check_char (s, 'Q'))
        {
          list = dm_new_node (s, DN_CONSTRAINTS, list,
                              dm_parse_outer_expression (s));
          if (!list || dm_peek (s) != 'E')
            return nullptr;
          break;
        }
    }
  // Both ways out of the loop leave the cursor at 'E', which is consumed once here.
  dm_advance (s, 1);
  s->last_name = saved;
  return list;
}

static demangle_node *parse_literal (demangle_parse_state *s);

demangle_node *
dm_parse_template_arg (demangle_parse_state *s)
{
  dm_nesting_guard guard (s);
  if (!guard.entered)
    return nullptr;
  switch (dm_peek (s))
    {
    case 'X':
      {
        dm_advance (s, 1);
        // A failed expression comes back as null even if an 'E' happens to follow.
        demangle_node *e = dm_parse_outer_expression (s);
        if (!dm_check_char (s, 'E'))
          return nullptr;
        return e;
      }
    case 'L':
      return parse_literal (s);
    // An argument pack, opened by either letter, becomes a nested argument list in the place of
    // one argument.
    case 'I':
    case 'J':
      dm_advance (s, 1);
      return dm_parse_template_args (s);
    default:
      return cplus_demangle_type (s);
    }
}

// ---- Literals and expressions ----------------------------------------------

// L <type> [n] <value> E, L <mangled name> E, or LDnE
static demangle_node *
parse_literal (demangle_parse_state *s)
{
  if (!dm_check_char (s, 'L'))
    return nullptr;
  demangle_node *ret;
  // The literal names an entity, so a complete mangled name stands inside it, and the 'E' after it
  // is still checked below.
  if (dm_peek (s) == '_' || dm_peek (s) == 'Z')
    ret = cplus_demangle_mangled_name (s, 0);
  else
    {
      demangle_node *type = cplus_demangle_type (s);
      if (!type)
        return nullptr;
      // The null pointer literal is its type alone.
      if (type->kind == DN_BUILTIN_TYPE
          && strcmp (type->u.builtin->name, "decltype(nullptr)") == 0
          && dm_check_char (s, 'E'))
        return type;
      demangle_node_kind kind = DN_LITERAL;
      // The sign goes into the kind and not the text, so "Lin5E" holds the text "5" under a
      // negative literal.
      if (dm_check_char (s, 'n'))
        kind = DN_NEGATIVE_LITERAL;
      const char *start = s->cursor;
      // The value is taken as raw text up to 'E' without a look at its digits. Reaching the end of
      // input is a failure, which also stops the loop.
      while (dm_peek (s) != 'E')
        {
          if (dm_peek (s) == 0)
            return nullptr;
          dm_advance (s, 1);
        }
      // An empty value such as "LiE" is refused.
      if (s->cursor == start)
        return nullptr;
      ret = dm_new_node (s, kind, type,
                         dm_new_name (s, start, (int) (s->cursor - start)));
    }
  if (!dm_check_char (s, 'E'))
    return nullptr;
  return ret;
}

// Expressions up to TERMINATOR, which is consumed.
static demangle_node *
parse_expression_list (demangle_parse_state *s, char terminator)
{
  if (dm_check_char (s, terminator))
    return dm_new_node (s, DN_ARG_LIST, nullptr, nullptr);
  demangle_node *list = nullptr;
  demangle_node **tail = &list;
  do
    {
      demangle_node *e = dm_parse_expression (s);
      if (!e)
        return nullptr;
      *tail = dm_new_node (s, DN_ARG_LIST, e, nullptr);
      if (!*tail)
        return nullptr;
      tail = &dm_right (*tail);
    }
  while (!dm_check_char (s, terminator));
  return list;
}

// Used where an expression is embedded in a type or an argument list. The flag goes back to its
// former value on failure too, so nested uses do not clear it for the enclosing expression.
demangle_node *
dm_parse_outer_expression (demangle_parse_state *s)
{
  int was_expression = s->in_expression;
  s->in_expression = 1;
  demangle_node *e = dm_parse_expression (s);
  s->in_expression = was_expression;
  return e;
}

// An unqualified name, as a template instance when 'I' follows.
static demangle_node *
parse_name_with_args (demangle_parse_state *s, demangle_node *scope)
{
  demangle_node *name = dm_parse_unqualified_name (s, scope, nullptr);
  if (name && dm_check_char (s, 'I'))
    name = dm_new_node (s, DN_TEMPLATE_ID, name, dm_parse_template_args (s));
  return name;
}

// sr <scope> <unqualified name> [<template args>]
static demangle_node *
parse_unresolved_name (demangle_parse_state *s)
{
  char c = dm_peek (s);
  demangle_node *scope;
  // With mode 0 the scope is read as a type. Otherwise the first letter decides, and the -1
  // records that the newer reading was taken.
  if (s->unresolved_name_mode != 0
      && (ISDIGIT (c) || ISLOWER (c) || c == 'C' || c == 'L' || c == 'U'))
    {
      // The newer grammar; the top level retries with the older one when
      // this reading fails.
      s->unresolved_name_mode = -1;
      scope = dm_parse_prefix (s, 0);
      // The 'E' that closes a scope prefix is optional, so its absence is no error.
      dm_check_char (s, 'E');
    }
  else
    scope = cplus_demangle_type (s);
  if (!scope)
    return nullptr;
  return parse_name_with_args (s, scope);
}

// For kinds that hold a number in place of two operands, which dm_new_node refuses.
static demangle_node *
new_with_number (demangle_parse_state *s, demangle_node_kind kind, int number)
{
  demangle_node *n = dm_new_empty_node (s);
  if (!n)
    return nullptr;
  n->kind = kind;
  n->u.number = number;
  return n;
}

static bool
is_code (const demangle_node *op, const char *code)
{
  return dm_is_operator (op, code);
}

// The node has the operator on its left and an operand pair on its right. A null operand fails the
// inner node and through it the outer one.
static demangle_node *
binary (demangle_parse_state *s, demangle_node *op, demangle_node *left,
        demangle_node *right)
{
  return dm_new_node (s, DN_BINARY_EXPR, op,
                      dm_new_node (s, DN_BINARY_OPERANDS, left, right));
}

// The operator name decides how many operands follow and how each is read. Operators taking types,
// names or lists in place of expressions are picked out by code before the general case for their
// arity.
static demangle_node *
parse_operator_expression (demangle_parse_state *s)
{
  demangle_node *op = dm_parse_operator_name (s);
  if (!op)
    return nullptr;
  if (op->kind == DN_VENDOR_OPERATOR)
    {
      if (op->u.vendor_op.args == 0)
        return dm_new_node (s, DN_NULLARY_EXPR, op, nullptr);
      if (op->u.vendor_op.args == 1)
        return dm_new_node (s, DN_UNARY_EXPR, op, dm_parse_expression (s));
      return nullptr;
    }
  if (op->kind == DN_CAST)
    {
      // A '_' opens a list of any length closed by 'E'; without it exactly one expression is
      // converted.
      demangle_node *operand = dm_check_char (s, '_')
                                 ? parse_expression_list (s, 'E')
                                 : dm_parse_expression (s);
      return dm_new_node (s, DN_UNARY_EXPR, op, operand);
    }
  // Lets only table operators through, since the code and arity are read from u.op next.
  if (op->kind != DN_OPERATOR)
    return nullptr;

  const char *code = op->u.op->code;
  // sizeof and alignof of a type.
  if (is_code (op, "st") || is_code (op, "at"))
    return dm_new_node (s, DN_UNARY_EXPR, op, cplus_demangle_type (s));

  switch (op->u.op->arity)
    {
    case 0:
      return dm_new_node (s, DN_NULLARY_EXPR, op, nullptr);

    case 1:
      {
        bool step = is_code (op, "pp") || is_code (op, "mm");
        // "pp_" is the prefix form and "pp" alone the postfix form. The '_' is looked for only
        // after a step operator, so other unary operators do not consume it.
        bool prefix = step && dm_check_char (s, '_');
        // The arguments of "sP" are read up to their 'E' without a leading 'I'.
        demangle_node *operand = is_code (op, "sP")
                                   ? dm_parse_template_args (s)
                                   : dm_parse_expression (s);
        // A postfix step marks its operand as the two of a binary node.
        if (step && !prefix)
          operand = dm_new_node (s, DN_BINARY_OPERANDS, operand, operand);
        return dm_new_node (s, DN_UNARY_EXPR, op, operand);
      }

    case 2:
      {
        demangle_node *left;
        // The codes "cc", "dc", "rc" and "sc" take a type as their first operand, the target of
        // the cast.
        if (code[1] == 'c' && strchr ("cdrs", code[0]))
          left = cplus_demangle_type (s);
        else if (is_code (op, "fl") || is_code (op, "fr"))
          left = dm_parse_operator_name (s);
        else if (is_code (op, "di"))
          left = dm_parse_unqualified_name (s, nullptr, nullptr);
        else
          left = dm_parse_expression (s);
        // Ends early, before the right operand would be parsed from a position left by a failure.
        if (!left)
          return nullptr;
        demangle_node *right;
        if (is_code (op, "cl"))
          right = parse_expression_list (s, 'E');
        else if (is_code (op, "dt") || is_code (op, "pt"))
          {
            // After '.' or '->' a plain member name is expected. Only "gs" and "sr" start a
            // qualified name, which the general expression parser handles.
            char c = dm_peek (s), next = dm_peek_at (s, 1);
            if ((c == 'g' && next == 's') || (c == 's' && next == 'r'))
              right = dm_parse_expression (s);
            else
              right = parse_name_with_args (s, nullptr);
          }
        else
          right = dm_parse_expression (s);
        return binary (s, op, left, right);
      }

    case 3:
      {
        demangle_node *first, *second, *third = nullptr;
        bool is_new = false;
        if (is_code (op, "qu") || is_code (op, "dX"))
          {
            // The operands are read in separate statements to fix their order, which C++ does not
            // promise for function arguments. A null one is caught when the nodes are built or by
            // the test on third.
            first = dm_parse_expression (s);
            second = dm_parse_expression (s);
            third = dm_parse_expression (s);
          }
        else if (is_code (op, "fL") || is_code (op, "fR"))
          {
            first = dm_parse_operator_name (s);
            second = dm_parse_expression (s);
            third = dm_parse_expression (s);
          }
        else if (is_code (op, "nw") || is_code (op, "na"))
          {
            // Placement arguments, the type, then no initializer, a
            // parenthesised one or a braced list.
            is_new = true;
            // The placement list ends at '_', so "nw_iE" has an empty list, the type int and no
            // initializer.
            first = parse_expression_list (s, '_');
            second = cplus_demangle_type (s);
            char c = dm_peek (s), next = dm_peek_at (s, 1);
            if (c == 'E')
              dm_advance (s, 1);
            else if (c == 'p' && next == 'i')
              {
                dm_advance (s, 2);
                // The list consumes its own closing 'E', just as the braced form below does.
                third = parse_expression_list (s, 'E');
                if (!third)
                  return nullptr;
              }
            else if (c == 'i' && next == 'l')
              {
                third = dm_parse_expression (s);
                if (!third)
                  return nullptr;
              }
            else
              return nullptr;
          }
        else
          return nullptr;
        // A missing third operand is allowed only for new. dm_new_node would accept it for every
        // ternary operator, so a failed parse has to be caught here.
        if (!third && !is_new)
          return nullptr;
        demangle_node *tail
          = dm_new_node (s, DN_TERNARY_OPERANDS_TAIL, second, third);
        return dm_new_node (s, DN_TERNARY_EXPR, op,
                            dm_new_node (s, DN_TERNARY_OPERANDS, first,
                                         tail));
      }

    default:
      return nullptr;
    }
}

// Picks the form from one or two letters of lookahead and leaves the rest to the operator table.
// The special forms must be tested first, as codes like "sr" and "fp" would otherwise be read as
// operators.
demangle_node *
dm_parse_expression (demangle_parse_state *s)
{
  dm_nesting_guard guard (s);
  if (!guard.entered)
    return nullptr;
  char c = dm_peek (s);
  char next = dm_peek_at (s, 1);
  if (c == 'L')
    return parse_literal (s);
  if (c == 'T')
    return dm_parse_template_parm_ref (s);
  if (c == 's' && next == 'r')
    {
      dm_advance (s, 2);
      return parse_unresolved_name (s);
    }
  if (c == 's' && next == 'p')
    {
      dm_advance (s, 2);
      return dm_new_node (s, DN_PACK_EXPANSION, dm_parse_expression (s),
                          nullptr);
    }
  if (c == 'f' && next == 'p')
    {
      dm_advance (s, 2);
      // "fpT" is given the number 0. Ordinary parameters start at 1, so "fp_" is 1 and "fp0_" is
      // 2.
      if (dm_check_char (s, 'T'))
        return new_with_number (s, DN_FUNCTION_PARM_REF, 0);
      int index = dm_parse_compact_number (s);
      // Keeps the increment below from overflowing.
      if (index < 0 || index == INT_MAX)
        return nullptr;
      return new_with_number (s, DN_FUNCTION_PARM_REF, index + 1);
    }
  if (ISDIGIT (c) || (c == 'o' && next == 'n'))
    {
      // "on" only announces an operator name and is dropped; a digit is part of the name and
      // stays.
      if (c == 'o')
        dm_advance (s, 2);
      return parse_name_with_args (s, nullptr);
    }
  if ((c == 'i' || c == 't') && next == 'l')
    {
      dm_advance (s, 2);
      // Stays null for "il", while "tl" must have a type before its list.
      demangle_node *type = nullptr;
      if (c == 't')
        {
          type = cplus_demangle_type (s);
          if (!type)
            return nullptr;
        }
      if (s->mangled_end - s->cursor < 2)
        return nullptr;
      return dm_new_node (s, DN_BRACED_INIT_LIST, type,
                          parse_expression_list (s, 'E'));
    }
  if (c == 'u')
    {
      dm_advance (s, 1);
      demangle_node *name = dm_parse_source_name (s);
      // The arguments follow the name directly, with no 'I' between, and run up to 'E'. A failed
      // name is caught when the node is built.
      return dm_new_node (s, DN_VENDOR_EXPR, name, dm_parse_template_args (s));
    }
  return parse_operator_expression (s);
}

