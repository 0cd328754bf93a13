// The demangler's grammar of names: the mangled name, encodings, nested,
// local and unscoped names, prefixes, unqualified names (source names,
// operators, constructors and destructors, closure and unnamed types,
// structured bindings) and the special names (tables, type information,
// thunks, guard variables, clones).

#include "utility/demangle-internal.h"

#include "utility/safe-ctype.h"

// Parses the name part of an Itanium C++ ABI symbol by recursive descent and builds a tree of
// demangle nodes. cplus_demangle_mangled_name reads the symbol's prefix, then goes to
// parse_special_name or to dm_parse_encoding, which reads a name through dm_parse_name and then a
// function type. The parsers share one state: the cursor, the substitution table, the last source
// name and the expression and conversion flags. Substitutions are numbered in the order they are
// added, so moving a dm_add_substitution call changes what later references mean. A failed parse
// returns null and does not rewind the cursor.
static demangle_node *parse_special_name (demangle_parse_state *s);

// ---- The mangled name and encodings ----------------------------------------

// A clone suffix starts with '.' and a lower-case letter, digit or '_'.
static bool
at_clone_suffix (const demangle_parse_state *s)
{
  char c = dm_peek_at (s, 1);
  return dm_peek (s) == '.' && (ISLOWER (c) || ISDIGIT (c) || c == '_');
}

// ".name" over lower-case letters, digits and underscores, then any groups
// of '.' and digits: ".isra.0.cold" is two suffixes.
static demangle_node *
parse_clone_suffix (demangle_parse_state *s, demangle_node *encoding)
{
  // The caller must have tested at_clone_suffix first: the '.' and the character after it are
  // skipped unseen. The start is kept so that the suffix text includes its leading dot.
  const char *start = s->cursor;
  dm_advance (s, 2);
  while (ISLOWER (dm_peek (s)) || ISDIGIT (dm_peek (s)) || dm_peek (s) == '_')
    dm_advance (s, 1);
  // A dot followed by a digit stays in this suffix, while a dot followed by a letter ends it. For
  // ".isra.0.cold" the first call takes ".isra.0", and the caller's loop comes back for ".cold".
  while (dm_peek (s) == '.' && ISDIGIT (dm_peek_at (s, 1)))
    {
      dm_advance (s, 2);
      while (ISDIGIT (dm_peek (s)))
        dm_advance (s, 1);
    }
  demangle_node *suffix = dm_new_name (s, start, (int) (s->cursor - start));
  return dm_new_node (s, DN_CLONE_SUFFIX, encoding, suffix);
}

// With top_level set the symbol must start with "_Z". Otherwise the underscore is optional, so a
// nested "Z3foov" is accepted as well as "_Z3foov".
demangle_node *
cplus_demangle_mangled_name (demangle_parse_state *s, int top_level)
{
  if (!dm_check_char (s, '_') && top_level)
    return nullptr;
  if (!dm_check_char (s, 'Z'))
    return nullptr;
  demangle_node *p;
  if (dm_peek (s) == 'G' || dm_peek (s) == 'T')
    p = parse_special_name (s);
  else
    p = dm_parse_encoding (s, top_level);
  // Without DMO_PARAMS dm_parse_encoding stops after the name, so the cursor would still be at the
  // parameter types and not at a suffix. Each turn wraps the tree so far, which leaves the last
  // suffix outermost.
  if (top_level && (s->options & DMO_PARAMS))
    while (p && at_clone_suffix (s))
      p = parse_clone_suffix (s, p);
  return p;
}

// Used where a function may itself be a special name, as in a thunk to a thunk or a local entity's
// enclosing function. It passes top_level as 0, so the parameter types are read whatever the
// options say.
demangle_node *
dm_parse_encoding_or_special (demangle_parse_state *s)
{
  if (dm_peek (s) == 'G' || dm_peek (s) == 'T')
    return parse_special_name (s);
  return dm_parse_encoding (s, 0);
}

// Constructors, destructors and conversion operators have no return type,
// also inside scopes.
static bool
is_ctor_dtor_or_conversion (demangle_node *n)
{
  while (n)
    switch (n->kind)
      {
      case DN_QUALIFIED_NAME:
      case DN_LOCAL_NAME:
        // The right child is the innermost name: for A::B::B the walk goes from the qualified name
        // to the constructor at its end.
        n = dm_right (n);
        break;
      case DN_CTOR:
      case DN_DTOR:
      case DN_CONVERSION:
        return true;
      default:
        return false;
      }
  return false;
}

// Whether the function type of the encoding of N starts with the return
// type: template instances have one, but not their constructors,
// destructors and conversion operators.
static bool
has_return_type (demangle_node *n)
{
  // Only a template instance at the end of the name counts. "_Z1fIiEvT_" has a template id over f,
  // so 'v' is the return type. In "_ZN1AC1IiEET_" the template id holds A's constructor, so T_ is
  // already the first parameter. A<int>::f is a qualified name at the top and gives false.
  while (n)
    {
      if (n->kind == DN_LOCAL_NAME)
        n = dm_right (n);
      else if (n->kind == DN_TEMPLATE_ID)
        return !is_ctor_dtor_or_conversion (dm_left (n));
      else if (dm_is_function_qualifier (n->kind))
        n = dm_left (n);
      else
        return false;
    }
  return false;
}

static demangle_node *
strip_function_qualifiers (demangle_node *n)
{
  // Member qualifiers wrap the name as a chain of left children, so several may have to come off,
  // such as a ref-qualifier around const.
  while (n && dm_is_function_qualifier (n->kind))
    n = dm_left (n);
  return n;
}

demangle_node *
dm_parse_encoding (demangle_parse_state *s, int top_level)
{
  // Encodings, names and types call each other recursively, so this routine counts against the
  // nesting limit and fails the parse once the guard refuses entry.
  dm_nesting_guard guard (s);
  if (!guard.entered)
    return nullptr;
  demangle_node *name = dm_parse_name (s, 0);
  if (!name)
    return nullptr;

  if (top_level && !(s->options & DMO_PARAMS))
    {
      // Only the name prints: its function qualifiers go too.
      name = strip_function_qualifiers (name);
      // In a local name the entity on the right can carry qualifiers of its own, which the strip
      // above does not reach because it stops at the local name node.
      if (name && name->kind == DN_LOCAL_NAME)
        {
          dm_right (name) = strip_function_qualifiers (dm_right (name));
          if (!dm_right (name))
            return nullptr;
        }
      // The parameter types stay unread here, so the cursor is not at the end of the symbol when a
      // function name is parsed in this mode.
      return name;
    }

  // A name with nothing after it is data and has no type, as in "_Z3foo". 'E' closes an enclosing
  // construct, such as the function part of a local name, and is left for that caller to consume.
  char c = dm_peek (s);
  if (c == 0 || c == 'E')
    return name;

  // Whether the first type is a return type is not marked in the text, so it must be worked out
  // from the finished name before any type is read.
  demangle_node *type
    = dm_parse_bare_function_type (s, has_return_type (name));
  if (!type)
    return nullptr;
  // A local entity's return type is not the enclosing function's.
  if (!top_level && name->kind == DN_LOCAL_NAME
      && type->kind == DN_FUNCTION_TYPE)
    dm_left (type) = nullptr;
  // A trailing constraint follows the parameter types and wraps the function type, so the name
  // with type node still has the name on its left and the whole type on its right.
  if (dm_check_char (s, 'Q'))
    type = dm_new_node (s, DN_CONSTRAINTS, type,
                        dm_parse_outer_expression (s));
  return dm_new_node (s, DN_NAME_WITH_TYPE, name, type);
}

// ---- Names -----------------------------------------------------------------

static demangle_node *parse_nested_name (demangle_parse_state *s);
static demangle_node *parse_local_name (demangle_parse_state *s);

static bool
is_module (const demangle_node *n)
{
  return n->kind == DN_MODULE_NAME || n->kind == DN_MODULE_PARTITION;
}

// With substitutable set, the finished name becomes a substitution candidate. Plain substitutions
// return early, as they are in the table already. Template names are added even when substitutable
// is 0, because later text can refer to them.
demangle_node *
dm_parse_name (demangle_parse_state *s, int substitutable)
{
  dm_nesting_guard guard (s);
  if (!guard.entered)
    return nullptr;
  demangle_node *dc;
  switch (dm_peek (s))
    {
    case 'N':
      dc = parse_nested_name (s);
      break;

    case 'Z':
      dc = parse_local_name (s);
      break;

    case 'U':
      dc = dm_parse_unqualified_name (s, nullptr, nullptr);
      break;

    case 'S':
      {
        demangle_node *scope = nullptr;
        // "St" stands for the std scope and must be followed by a name: "St6vector" gives
        // std::vector. The scope node alone is not added to the table.
        if (dm_peek_at (s, 1) == 't')
          {
            dm_advance (s, 2);
            scope = dm_new_name (s, "std", 3);
            if (!scope)
              return nullptr;
          }
        // This can hold only after "St" was consumed, since the case was entered on an 'S'. A
        // second 'S' is then acceptable only if it refers to a module.
        if (dm_peek (s) != 'S')
          dc = dm_parse_unqualified_name (s, scope, nullptr);
        else
          {
            demangle_node *sub = dm_parse_substitution (s, 0);
            if (!sub)
              return nullptr;
            if (is_module (sub))
              dc = dm_parse_unqualified_name (s, scope, sub);
            else if (scope)
              return nullptr;
            else if (dm_check_char (s, 'I'))
              {
                // The substitution is in the table already; its template
                // instance is a new candidate.
                dc = dm_new_node (s, DN_TEMPLATE_ID, sub,
                                  dm_parse_template_args (s));
                if (substitutable && !dm_add_substitution (s, dc))
                  return nullptr;
                return dc;
              }
            else
              return sub;
          }
      }
      // In "St6vectorIiE" std::vector must be added before its arguments are parsed, since the
      // arguments may add candidates of their own and those take later numbers. The full instance
      // is added at the end of the routine if asked for.
      if (dm_peek (s) == 'I')
        {
          if (!dm_add_substitution (s, dc))
            return nullptr;
          dm_advance (s, 1);
          dc = dm_new_node (s, DN_TEMPLATE_ID, dc, dm_parse_template_args (s));
        }
      break;

    default:
      dc = dm_parse_unqualified_name (s, nullptr, nullptr);
      if (dm_peek (s) == 'I')
        {
          // The bare template name takes its number before the arguments are read, as in the std
          // case above.
          if (!dm_add_substitution (s, dc))
            return nullptr;
          dm_advance (s, 1);
          dc = dm_new_node (s, DN_TEMPLATE_ID, dc, dm_parse_template_args (s));
        }
      break;
    }
  if (substitutable && !dm_add_substitution (s, dc))
    return nullptr;
  return dc;
}

// N [<member qualifiers>] [R | O | H] <prefix> E
static demangle_node *
parse_nested_name (demangle_parse_state *s)
{
  if (!dm_check_char (s, 'N'))
    return nullptr;
  demangle_node *ret = nullptr;
  // The slot is the empty place where the plain name belongs. It starts at ret itself and moves to
  // the innermost qualifier's child once qualifiers are read, so the prefix can be stored without
  // knowing how many there were.
  demangle_node **slot = &ret;
  // A ref-qualifier or explicit object parameter, outside the qualifiers.
  demangle_node *outer = nullptr;
  // 'H' rules out cv- and ref-qualifiers, so they are not looked for after it.
  if (dm_check_char (s, 'H'))
    {
      outer = dm_new_node (s, DN_EXPLICIT_OBJECT_MEMBER, nullptr, nullptr);
      if (!outer)
        return nullptr;
    }
  else
    {
      slot = dm_parse_cv_qualifiers (s, &ret, 1);
      if (!slot)
        return nullptr;
      bool lvalue = dm_check_char (s, 'R');
      if (lvalue || dm_check_char (s, 'O'))
        {
          outer = dm_new_node (s, lvalue ? DN_LVALUE_REF_MEMBER
                                         : DN_RVALUE_REF_MEMBER,
                               nullptr, nullptr);
          if (!outer)
            return nullptr;
        }
    }
  *slot = dm_parse_prefix (s, 1);
  if (!*slot)
    return nullptr;
  // The ref-qualifier is read before the name but ends up outermost. "NKR1A1fE" gives an
  // lvalue-ref node over a const node over A::f.
  if (outer)
    {
      dm_left (outer) = ret;
      ret = outer;
    }
  // dm_parse_prefix succeeds only when it sees 'E' and leaves it in place, so it is consumed here.
  if (!dm_check_char (s, 'E'))
    return nullptr;
  return ret;
}

// Builds the scope from left to right, with r holding everything read so far. In "N1A1B1fE" A and
// A::B are added as candidates, but A::B::f is returned at 'E' without being added, and the caller
// decides about it.
demangle_node *
dm_parse_prefix (demangle_parse_state *s, int add_substitutions)
{
  demangle_node *r = nullptr;
  for (;;)
    {
      char c = dm_peek (s);
      char next = dm_peek_at (s, 1);
      // A decltype can only begin a prefix. Other uses of 'D', such as destructors and structured
      // bindings, fall through to the unqualified name.
      if (c == 'D' && (next == 'T' || next == 't'))
        {
          if (r)
            return nullptr;
          r = dm_parse_decltype (s);
        }
      else if (c == 'I')
        {
          if (!r)
            return nullptr;
          dm_advance (s, 1);
          r = dm_new_node (s, DN_TEMPLATE_ID, r, dm_parse_template_args (s));
        }
      else if (c == 'T')
        {
          // A template parameter, like a decltype, can only be the first component.
          if (r)
            return nullptr;
          r = dm_parse_template_parm_ref (s);
        }
      else if (c == 'M')
        {
          // The initializer scope of a closure type, which is a candidate
          // already.
          dm_advance (s, 1);
          continue;
        }
      else if (c == 'S')
        {
          demangle_node *sub = dm_parse_substitution (s, 1);
          if (!sub)
            return nullptr;
          if (is_module (sub))
            r = dm_parse_unqualified_name (s, r, sub);
          else
            {
              if (r)
                return nullptr;
              r = sub;
              // The substitution is in the table already, and adding it again would shift the
              // numbers of later candidates. Skipping the 'E' test as well means that a prefix
              // made of a substitution alone, as in "NS_E", fails on the next turn.
              continue;
            }
        }
      else
        r = dm_parse_unqualified_name (s, r, nullptr);

      if (!r)
        return nullptr;
      if (dm_peek (s) == 'E')
        return r;
      if (add_substitutions && !dm_add_substitution (s, r))
        return nullptr;
    }
}

// ---- Unqualified names -----------------------------------------------------

static demangle_node *parse_ctor_dtor_name (demangle_parse_state *s);
static demangle_node *parse_closure_type (demangle_parse_state *s);
static demangle_node *parse_unnamed_type (demangle_parse_state *s);

// DC <source name>+ E
static demangle_node *
parse_structured_binding (demangle_parse_state *s)
{
  dm_advance (s, 2);
  demangle_node *first = nullptr;
  // The tail points at the link to fill next, so the names stay in source order: "DC1a1bE" gives
  // a, then b. The loop body runs before the test for 'E', so an empty list is not accepted.
  demangle_node **tail = &first;
  do
    {
      demangle_node *name = dm_parse_source_name (s);
      *tail = dm_new_node (s, DN_STRUCTURED_BINDING, name, nullptr);
      if (!*tail)
        return nullptr;
      tail = &dm_right (*tail);
    }
  while (!dm_check_char (s, 'E'));
  return first;
}

// Wraps the name from the inside out: module, ABI tags, friend, then scope. A module passed in by
// the caller was read as a substitution, and dm_parse_module_name gets its address so that it can
// update it.
demangle_node *
dm_parse_unqualified_name (demangle_parse_state *s, demangle_node *scope,
                           demangle_node *module)
{
  if (!dm_parse_module_name (s, &module))
    return nullptr;
  bool is_friend = dm_check_char (s, 'F');
  char c = dm_peek (s);
  char next = dm_peek_at (s, 1);
  demangle_node *ret;
  if (ISDIGIT (c))
    ret = dm_parse_source_name (s);
  else if (ISLOWER (c))
    {
      // After "on", "cv" names a conversion operator even in an expression.
      int was_expression = s->in_expression;
      if (c == 'o' && next == 'n')
        {
          dm_advance (s, 2);
          s->in_expression = 0;
        }
      ret = dm_parse_operator_name (s);
      // The flag is put back before anything else is parsed, so the change covers just this
      // operator's name and not the rest of the expression.
      s->in_expression = was_expression;
      // A literal operator is followed by its suffix as a source name: "li3_km" becomes the
      // operator with _km as its operand.
      if (dm_is_operator (ret, "li"))
        ret = dm_new_node (s, DN_UNARY_EXPR, ret, dm_parse_source_name (s));
    }
  else if (c == 'D' && next == 'C')
    ret = parse_structured_binding (s);
  else if (c == 'C' || c == 'D')
    ret = parse_ctor_dtor_name (s);
  else if (c == 'L')
    {
      dm_advance (s, 1);
      ret = dm_parse_source_name (s);
      if (!ret || !dm_parse_discriminator (s))
        return nullptr;
    }
  else if (c == 'U' && next == 'l')
    ret = parse_closure_type (s);
  else if (c == 'U' && next == 't')
    ret = parse_unnamed_type (s);
  else
    return nullptr;

  if (module)
    ret = dm_new_node (s, DN_MODULE_ATTACHED, ret, module);
  ret = dm_parse_abi_tags (s, ret);
  if (is_friend)
    ret = dm_new_node (s, DN_FRIEND, ret, nullptr);
  if (scope)
    ret = dm_new_node (s, DN_QUALIFIED_NAME, scope, ret);
  return ret;
}

// The class name is the last source name read when the node is made.
static demangle_node *
parse_ctor_dtor_name (demangle_parse_state *s)
{
  if (dm_check_char (s, 'C'))
    {
      bool inheriting = dm_check_char (s, 'I');
      char c = dm_peek (s);
      if (c < '1' || c > '5')
        return nullptr;
      dm_advance (s, 1);
      // An inheriting constructor names its base, which is dropped.
      if (inheriting && !cplus_demangle_type (s))
        return nullptr;
      demangle_node *n = dm_new_empty_node (s);
      if (!cplus_demangle_fill_ctor (n, c - '0', s->last_name))
        return nullptr;
      return n;
    }
  if (dm_check_char (s, 'D'))
    {
      // Destructor kinds count from 1, so D0, D1 and D2 move up by one to 1, 2 and 3, while D4 and
      // D5 keep their digit. D3 is rejected.
      int kind;
      switch (dm_peek (s))
        {
        case '0':
          kind = 1;
          break;
        case '1':
          kind = 2;
          break;
        case '2':
          kind = 3;
          break;
        case '4':
          kind = 4;
          break;
        case '5':
          kind = 5;
          break;
        default:
          return nullptr;
        }
      dm_advance (s, 1);
      demangle_node *n = dm_new_empty_node (s);
      if (!cplus_demangle_fill_dtor (n, kind, s->last_name))
        return nullptr;
      return n;
    }
  return nullptr;
}

demangle_node *
dm_parse_operator_name (demangle_parse_state *s)
{
  // Both characters are consumed before any match is tried, and a failed lookup does not give them
  // back.
  char c1 = dm_next_char (s);
  char c2 = dm_next_char (s);
  // In a vendor operator the digit is the number of operands and the source name after it is the
  // operator's name.
  if (c1 == 'v' && ISDIGIT (c2))
    {
      demangle_node *name = dm_parse_source_name (s);
      demangle_node *n = dm_new_empty_node (s);
      if (!cplus_demangle_fill_extended_operator (n, c2 - '0', name))
        return nullptr;
      return n;
    }
  if (c1 == 'c' && c2 == 'v')
    {
      // Outside an expression "cv" names a conversion operator.
      int was_conversion = s->in_conversion;
      // The flag is set while the target type is parsed and is read again afterwards to choose the
      // node kind. A nested "cv" inside that type restores it on the way out, so the second read
      // still sees this value.
      s->in_conversion = !s->in_expression;
      demangle_node *type = cplus_demangle_type (s);
      demangle_node *n = dm_new_node (s, s->in_conversion ? DN_CONVERSION
                                                          : DN_CAST,
                                      type, nullptr);
      s->in_conversion = was_conversion;
      return n;
    }
  // Binary search over the half-open range from low to high. It needs cplus_demangle_operators
  // sorted by its two-letter code, first character first, so a new row must go in at its sorted
  // place.
  int low = 0, high = DM_OPERATOR_COUNT;
  while (low < high)
    {
      int probe = low + (high - low) / 2;
      const dm_operator_row *row = &cplus_demangle_operators[probe];
      // Plain char is signed on some platforms and unsigned on others. The casts fix one ordering
      // for input bytes above 127.
      signed char r1 = (signed char) row->code[0];
      signed char r2 = (signed char) row->code[1];
      if ((signed char) c1 == r1 && (signed char) c2 == r2)
        {
          demangle_node *n = dm_new_empty_node (s);
          if (!n)
            return nullptr;
          n->kind = DN_OPERATOR;
          n->u.op = row;
          return n;
        }
      if ((signed char) c1 < r1 || ((signed char) c1 == r1
                                    && (signed char) c2 < r2))
        high = probe;
      else
        low = probe + 1;
    }
  return nullptr;
}

// Ul [<template head>] <parameter list> E <compact number>
static demangle_node *
parse_closure_type (demangle_parse_state *s)
{
  dm_advance (s, 2);
  // A missing template head is normal and also gives null, so a separate flag reports a malformed
  // one.
  int bad = 0;
  demangle_node *head = dm_parse_template_head (s, &bad);
  if (bad)
    return nullptr;
  demangle_node *held = dm_parse_parameter_list (s);
  if (!held)
    return nullptr;
  // The head takes the parameter list as its right child, and the closure node then holds the head
  // in place of the list.
  if (head)
    {
      dm_right (head) = held;
      held = head;
    }
  if (!dm_check_char (s, 'E'))
    return nullptr;
  int number = dm_parse_compact_number (s);
  if (number < 0)
    return nullptr;
  demangle_node *n = dm_new_empty_node (s);
  if (!n)
    return nullptr;
  n->kind = DN_CLOSURE_TYPE;
  n->u.held.sub = held;
  n->u.held.number = number;
  return n;
}

// Ut <compact number>
static demangle_node *
parse_unnamed_type (demangle_parse_state *s)
{
  dm_advance (s, 2);
  int number = dm_parse_compact_number (s);
  if (number < 0)
    return nullptr;
  demangle_node *n = dm_new_empty_node (s);
  if (!n)
    return nullptr;
  n->kind = DN_UNNAMED_TYPE;
  n->u.number = number;
  // The bare type is added here, before dm_parse_unqualified_name puts tags or a scope around it.
  // Closure types are not added in their own parser.
  if (!dm_add_substitution (s, n))
    return nullptr;
  return n;
}

// ---- Local names -----------------------------------------------------------

// Z <encoding> E (s [<discriminator>] | [d <number>] <name> [<discriminator>])
static demangle_node *
parse_local_name (demangle_parse_state *s)
{
  if (!dm_check_char (s, 'Z'))
    return nullptr;
  demangle_node *function = dm_parse_encoding_or_special (s);
  if (!function || !dm_check_char (s, 'E'))
    return nullptr;

  demangle_node *entity;
  if (dm_check_char (s, 's'))
    {
      // The discriminator only tells apart several literals in one function, so it is checked and
      // then dropped.
      if (!dm_parse_discriminator (s))
        return nullptr;
      entity = dm_new_name (s, "string literal", 14);
    }
  else
    {
      // -1 means that the entity is not inside a default argument. Parsed numbers are never
      // negative, so the later test for zero or more is enough to tell the cases apart.
      int number = -1;
      if (dm_check_char (s, 'd'))
        {
          number = dm_parse_compact_number (s);
          if (number < 0)
            return nullptr;
        }
      entity = dm_parse_name (s, 0);
      // Closure and unnamed types carry their own number, so no discriminator is looked for after
      // them.
      if (entity && entity->kind != DN_CLOSURE_TYPE
          && entity->kind != DN_UNNAMED_TYPE && !dm_parse_discriminator (s))
        return nullptr;
      if (number >= 0)
        {
          demangle_node *scope = dm_new_empty_node (s);
          if (!scope)
            return nullptr;
          scope->kind = DN_DEFAULT_ARG_SCOPE;
          scope->u.held.sub = entity;
          scope->u.held.number = number;
          entity = scope;
        }
    }

  // The enclosing function's return type would read as the entity's.
  if (function->kind == DN_NAME_WITH_TYPE && dm_right (function)
      && dm_right (function)->kind == DN_FUNCTION_TYPE)
    dm_left (dm_right (function)) = nullptr;
  // The function goes left and the entity right, which is why the helpers that look for the real
  // name of a local entity follow the right child.
  return dm_new_node (s, DN_LOCAL_NAME, function, entity);
}

// ---- Special names ---------------------------------------------------------

// Gr <number> _ <characters, with $S $_ $$ for / . $>
static demangle_node *
parse_java_resource (demangle_parse_state *s)
{
  int count = dm_parse_number (s);
  // The count includes the underscore, so at least 2 is needed for one character of text, and the
  // decrement below leaves the length of the name itself.
  if (count < 2 || !dm_check_char (s, '_'))
    return nullptr;
  --count;
  demangle_node *sequence = nullptr;
  while (count > 0)
    {
      if (s->cursor >= s->mangled_end)
        return nullptr;
      demangle_node *chunk;
      if (*s->cursor == '$')
        {
          char c;
          switch (dm_peek_at (s, 1))
            {
            case 'S':
              c = '/';
              break;
            case '_':
              c = '.';
              break;
            case '$':
              c = '$';
              break;
            default:
              return nullptr;
            }
          dm_advance (s, 2);
          // An escape uses two characters of the counted text although it yields one: "a$Sb" uses
          // up 4 and gives a/b.
          count -= 2;
          chunk = dm_new_empty_node (s);
          if (!chunk)
            return nullptr;
          chunk->kind = DN_CHARACTER;
          chunk->u.character = c;
        }
      else
        {
          // A plain run stops at the count, at the end of the input or at the next '$'. The first
          // character is known not to be '$', so the run is never empty and the loop moves
          // forward.
          int i = 0;
          while (i < count && s->cursor + i < s->mangled_end
                 && s->cursor[i] != '$')
            ++i;
          chunk = dm_new_name (s, s->cursor, i);
          dm_advance (s, i);
          count -= i;
        }
      // The first chunk stands alone and each later one joins on the right, so the sequence leans
      // left and reads in order.
      sequence = sequence ? dm_new_node (s, DN_NAME_SEQUENCE, sequence, chunk)
                          : chunk;
      if (!sequence)
        return nullptr;
    }
  return dm_new_node (s, DN_JAVA_RESOURCE, sequence, nullptr);
}

// Counted, as thunks of thunks nest without passing another counted
// routine.
static demangle_node *
parse_special_name (demangle_parse_state *s)
{
  dm_nesting_guard guard (s);
  if (!guard.entered)
    return nullptr;
  char c = dm_next_char (s);
  if (c == 'T')
    switch (dm_next_char (s))
      {
      case 'V':
        return dm_new_node (s, DN_VTABLE, cplus_demangle_type (s), nullptr);
      case 'T':
        return dm_new_node (s, DN_VTT, cplus_demangle_type (s), nullptr);
      case 'I':
        return dm_new_node (s, DN_TYPEINFO, cplus_demangle_type (s), nullptr);
      case 'S':
        return dm_new_node (s, DN_TYPEINFO_NAME, cplus_demangle_type (s),
                            nullptr);
      case 'F':
        return dm_new_node (s, DN_TYPEINFO_FN, cplus_demangle_type (s),
                            nullptr);
      case 'J':
        return dm_new_node (s, DN_JAVA_CLASS, cplus_demangle_type (s),
                            nullptr);
      case 'H':
        return dm_new_node (s, DN_TLS_INIT, dm_parse_name (s, 0), nullptr);
      case 'W':
        return dm_new_node (s, DN_TLS_WRAPPER, dm_parse_name (s, 0), nullptr);
      case 'A':
        return dm_new_node (s, DN_TEMPLATE_PARM_OBJECT,
                            dm_parse_template_arg (s), nullptr);
      case 'C':
        {
          // The text gives the derived type, an offset and '_', then the base, while the node
          // takes the base first. "TC1D0_1B" puts B on the left and D on the right, and the offset
          // is dropped.
          demangle_node *derived = cplus_demangle_type (s);
          if (dm_parse_number (s) < 0 || !dm_check_char (s, '_'))
            return nullptr;
          demangle_node *base = cplus_demangle_type (s);
          return dm_new_node (s, DN_CONSTRUCTION_VTABLE, base, derived);
        }
      case 'h':
        if (!dm_parse_call_offset (s, 'h'))
          return nullptr;
        return dm_new_node (s, DN_THUNK, dm_parse_encoding_or_special (s),
                            nullptr);
      case 'v':
        if (!dm_parse_call_offset (s, 'v'))
          return nullptr;
        return dm_new_node (s, DN_VIRTUAL_THUNK,
                            dm_parse_encoding_or_special (s), nullptr);
      case 'c':
        // A covariant thunk has two offsets, for the object pointer and for the result. Each
        // begins with its own kind letter, so 0 is passed here, whereas 'h' and 'v' were already
        // consumed by the cases above.
        if (!dm_parse_call_offset (s, 0) || !dm_parse_call_offset (s, 0))
          return nullptr;
        return dm_new_node (s, DN_COVARIANT_THUNK,
                            dm_parse_encoding_or_special (s), nullptr);
      default:
        return nullptr;
      }
  if (c == 'G')
    switch (dm_next_char (s))
      {
      case 'V':
        return dm_new_node (s, DN_GUARD_VARIABLE, dm_parse_name (s, 0),
                            nullptr);
      case 'R':
        {
          // The name comes first in the text, and the number after it tells apart several
          // temporaries bound to the same name.
          demangle_node *name = dm_parse_name (s, 0);
          demangle_node *number = dm_new_empty_node (s);
          if (!name || !number)
            return nullptr;
          number->kind = DN_NUMBER;
          number->u.number = dm_parse_number (s);
          return dm_new_node (s, DN_REFERENCE_TEMPORARY, name, number);
        }
      case 'A':
        return dm_new_node (s, DN_HIDDEN_ALIAS,
                            dm_parse_encoding_or_special (s), nullptr);
      case 'I':
        {
          demangle_node *module = nullptr;
          if (!dm_parse_module_name (s, &module))
            return nullptr;
          return dm_new_node (s, DN_MODULE_INIT, module, nullptr);
        }
      case 'T':
        {
          // Only 'n' selects the non-transaction clone. Whatever other character stands here is
          // consumed and taken as a transaction clone.
          demangle_node_kind kind = dm_next_char (s) == 'n'
                                      ? DN_NONTRANSACTION_CLONE
                                      : DN_TRANSACTION_CLONE;
          return dm_new_node (s, kind, dm_parse_encoding_or_special (s),
                              nullptr);
        }
      case 'r':
        return parse_java_resource (s);
      default:
        return nullptr;
      }
  return nullptr;
}

