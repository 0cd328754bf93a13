// The demangler's printing of expressions and literals: operators and
// their operands, casts, sizeof of packs, folds, designated initializers,
// new-expressions, calls, subscripts and the literals of each builtin
// type.

#include "utility/demangle-internal.h"

#include <cstring>

// Turns expression nodes into source text. dp_print_expression is the entry: it sets the pending
// modifiers aside, picks a printer by node kind and puts the modifiers back. The unary, binary and
// ternary printers take the operator from the left child and the operands from the right one, and
// try their special forms before the general one. Operands go back through dp_print_node, so
// nesting recurses. Trouble is not returned: a malformed shape sets p->failed, and text already
// written stays written.
void
dp_print_expr_operator (demangle_print_state *p, int options,
                        demangle_node *op)
{
  // A DN_OPERATOR writes its bare table name, "+" rather than the "operator+" that dp_print_node
  // would give.
  if (op && op->kind == DN_OPERATOR)
    dp_put_buffer (p, op->u.op->name, (size_t) op->u.op->len);
  else
    dp_print_node (p, options, op);
}

void
dp_print_subexpression (demangle_print_state *p, int options,
                        demangle_node *e)
{
  // These kinds read as one unit. The rest get parentheses, so adding the int literal 1 to the
  // first parameter prints {parm#1}+(1). A null operand also takes that path, and dp_print_node
  // then sets failed.
  if (e
      && (e->kind == DN_NAME || e->kind == DN_QUALIFIED_NAME
          || e->kind == DN_BRACED_INIT_LIST
          || e->kind == DN_FUNCTION_PARM_REF))
    {
      dp_print_node (p, options, e);
      return;
    }
  dp_put_char (p, '(');
  dp_print_node (p, options, e);
  dp_put_char (p, ')');
}

// The number of template arguments of LIST, packs expanded.
static int
args_length (demangle_print_state *p, demangle_node *list)
{
  int n = 0;
  for (; list && list->kind == DN_TEMPLATE_ARG_LIST; list = dm_right (list))
    {
      demangle_node *a = dm_left (list);
      // A list node without an element stands for an empty list.
      if (!a)
        continue;
      // An expansion counts the elements of its pack, so int followed by an expansion over three
      // types gives 4. If no pack is found it adds 0.
      if (a->kind == DN_PACK_EXPANSION)
        n += dp_pack_length (dp_find_pack (p, dm_left (a)));
      else
        ++n;
    }
  return n;
}

static bool
is_designator (const demangle_node *e)
{
  // Ternary nodes qualify too, since the range form has three operands. Null is accepted, so a
  // missing initializer can be tested.
  return e && (e->kind == DN_BINARY_EXPR || e->kind == DN_TERNARY_EXPR)
         && (dm_is_operator (e->u.pair.left, "di")
             || dm_is_operator (e->u.pair.left, "dx")
             || dm_is_operator (e->u.pair.left, "dX"));
}

// The fold expressions: "(...op a)", "(a op...)", "(a op...op b)".
static bool
print_fold_expression (demangle_print_state *p, int options, demangle_node *e)
{
  demangle_node *op = dm_left (e);
  // Returning false with nothing written sends the caller on to the other forms.
  if (!op || op->kind != DN_OPERATOR || op->u.op->code[0] != 'f')
    return false;
  demangle_node *operands = dm_right (e);
  demangle_node *f = dm_left (operands);
  demangle_node *a = dm_right (operands);
  demangle_node *b = nullptr;
  // A ternary node keeps its last two operands in a tail. A binary one leaves b null, and with 'L'
  // or 'R' printing b then sets failed.
  if (a && a->kind == DN_TERNARY_OPERANDS_TAIL)
    {
      b = dm_right (a);
      a = dm_left (a);
    }
  // Packs print whole.
  int saved = p->pack_index;
  // With a negative index dp_template_arg_of returns the complete list instead of one element. The
  // old index must come back, as a surrounding pack expansion may be using it.
  p->pack_index = -1;
  switch (op->u.op->code[1])
    {
    case 'l':
      dp_put_string (p, "(...");
      dp_print_expr_operator (p, options, f);
      dp_print_subexpression (p, options, a);
      dp_put_char (p, ')');
      break;
    case 'r':
      dp_put_char (p, '(');
      dp_print_subexpression (p, options, a);
      dp_print_expr_operator (p, options, f);
      dp_put_string (p, "...)");
      break;
    case 'L':
    case 'R':
      dp_put_char (p, '(');
      dp_print_subexpression (p, options, a);
      dp_print_expr_operator (p, options, f);
      dp_put_string (p, "...");
      dp_print_expr_operator (p, options, f);
      dp_print_subexpression (p, options, b);
      dp_put_char (p, ')');
      break;
    default:
      break;
    }
  p->pack_index = saved;
  return true;
}

// ".a=x", "[i]=x", "[i ... j]=x"; chained designators print no '='.
static bool
print_designated_init (demangle_print_state *p, int options, demangle_node *e)
{
  if (!is_designator (e))
    return false;
  demangle_node *op = dm_left (e);
  bool member = dm_is_operator (op, "di");
  bool range = dm_is_operator (op, "dX");
  // For di and dx the operands are designator and value. For dX the second is a tail with the
  // range end and the value.
  demangle_node *a = dm_left (dm_right (e));
  demangle_node *b = dm_right (dm_right (e));
  dp_put_char (p, member ? '.' : '[');
  dp_print_node (p, options, a);
  if (range)
    {
      if (!b)
        {
          p->failed = 1;
          return true;
        }
      dp_put_string (p, " ... ");
      dp_print_node (p, options, dm_left (b));
      // From here b is the value, as in the other forms: [1 ... 3] with the value 5 ends as [1 ...
      // 3]=(5).
      b = dm_right (b);
    }
  if (!member)
    dp_put_char (p, ']');
  // The innermost designator writes the '=', which gives .a.b=(1) and not .a=.b=(1).
  if (is_designator (b))
    dp_print_node (p, options, b);
  else
    {
      dp_put_char (p, '=');
      dp_print_subexpression (p, options, b);
    }
  return true;
}

void
dp_print_unary (demangle_print_state *p, int options, demangle_node *n)
{
  demangle_node *op = dm_left (n);
  demangle_node *x = dm_right (n);
  if (op->kind == DN_OPERATOR)
    {
      // The address of a member function names no parameter types.
      if (dm_is_operator (op, "ad") && x && x->kind == DN_NAME_WITH_TYPE
          && dm_left (x) && dm_left (x)->kind == DN_QUALIFIED_NAME
          && dm_right (x) && dm_right (x)->kind == DN_FUNCTION_TYPE)
        x = dm_left (x);
      // A postfix increment or decrement.
      if (x && x->kind == DN_BINARY_OPERANDS)
        {
          // The operand pair marks the postfix form. Its left child alone is printed, so the first
          // parameter gives {parm#1}++.
          dp_print_subexpression (p, options, dm_left (x));
          dp_print_expr_operator (p, options, op);
          return;
        }
      if (dm_is_operator (op, "sZ"))
        {
          // Prints the count itself and no sizeof: a pack of three types gives 3.
          dp_put_number (p, dp_pack_length (dp_find_pack (p, x)));
          return;
        }
      if (dm_is_operator (op, "sP"))
        {
          dp_put_number (p, args_length (p, x));
          return;
        }
    }
  if (op->kind == DN_CAST)
    {
      dp_put_char (p, '(');
      dp_print_node (p, options, dm_left (op));
      dp_put_char (p, ')');
    }
  else
    dp_print_expr_operator (p, options, op);

  if (dm_is_operator (op, "gs"))
    dp_print_node (p, options, x);
  else if (dm_is_operator (op, "st") || dm_is_operator (op, "at")
           || dm_is_operator (op, "nx"))
    {
      // Written here because dp_print_subexpression leaves a plain name bare: a class A must give
      // sizeof (A).
      dp_put_char (p, '(');
      dp_print_node (p, options, x);
      dp_put_char (p, ')');
    }
  else
    dp_print_subexpression (p, options, x);
}

void
dp_print_binary (demangle_print_state *p, int options, demangle_node *n)
{
  demangle_node *op = dm_left (n);
  demangle_node *o = dm_right (n);
  // The code below, with the fold and designator printers, reads the operand pair untested, so its
  // shape is settled here.
  if (!o || o->kind != DN_BINARY_OPERANDS)
    {
      p->failed = 1;
      return;
    }
  const char *code = op->kind == DN_OPERATOR ? op->u.op->code : "";
  // code[0] must be tested first: for a zero character strchr finds the terminator of "cdrs" and
  // does not return null, and code[1] would lie past the end.
  if (code[0] && code[1] == 'c' && strchr ("cdrs", code[0]))
    {
      dp_print_expr_operator (p, options, op);
      dp_put_char (p, '<');
      dp_print_node (p, options, dm_left (o));
      dp_put_string (p, ">(");
      dp_print_node (p, options, dm_right (o));
      dp_put_char (p, ')');
      return;
    }
  if (print_fold_expression (p, options, n)
      || print_designated_init (p, options, n))
    return;

  // A '>' cannot end a template argument list.
  bool wrap = op->kind == DN_OPERATOR && op->u.op->len == 1
              && op->u.op->name[0] == '>';
  // The parentheses go around the whole comparison: 1 > 2 prints as ((1)>(2)).
  if (wrap)
    dp_put_char (p, '(');
  bool call = dm_is_operator (op, "cl");
  demangle_node *first = dm_left (o);
  if (call && first && first->kind == DN_NAME_WITH_TYPE)
    {
      // The callee's name without its parameter types.
      dp_print_subexpression (p, options, dm_left (first));
      if (!dm_right (first) || dm_right (first)->kind != DN_FUNCTION_TYPE)
        p->failed = 1;
    }
  else
    dp_print_subexpression (p, options, first);
  if (dm_is_operator (op, "ix"))
    {
      dp_put_char (p, '[');
      dp_print_node (p, options, dm_right (o));
      dp_put_char (p, ']');
    }
  else
    {
      // A call writes no operator. Its argument list is not among the kinds that
      // dp_print_subexpression leaves bare, so the parentheses come from there: f(1, 2).
      if (!call)
        dp_print_expr_operator (p, options, op);
      dp_print_subexpression (p, options, dm_right (o));
    }
  if (wrap)
    dp_put_char (p, ')');
}

void
dp_print_ternary (demangle_print_state *p, int options, demangle_node *n)
{
  demangle_node *op = dm_left (n);
  demangle_node *t = dm_right (n);
  // Both levels of the operand chain are checked because the reads below follow them without
  // tests.
  if (!t || t->kind != DN_TERNARY_OPERANDS || !dm_right (t)
      || dm_right (t)->kind != DN_TERNARY_OPERANDS_TAIL)
    {
      p->failed = 1;
      return;
    }
  if (print_fold_expression (p, options, n)
      || print_designated_init (p, options, n))
    return;
  demangle_node *first = dm_left (t);
  demangle_node *second = dm_left (dm_right (t));
  demangle_node *third = dm_right (dm_right (t));
  if (dm_is_operator (op, "qu"))
    {
      dp_print_subexpression (p, options, first);
      dp_print_expr_operator (p, options, op);
      dp_print_subexpression (p, options, second);
      dp_put_string (p, " : ");
      dp_print_subexpression (p, options, third);
      return;
    }
  // The new-expressions: placement arguments, type, initializer.
  dp_put_string (p, "new ");
  // An empty placement list is a node with a null left child, and is dropped so that no "()"
  // appears before the type.
  if (first && dm_left (first))
    {
      dp_print_subexpression (p, options, first);
      dp_put_char (p, ' ');
    }
  dp_print_node (p, options, second);
  // An argument list gets parentheses here, while a braced list keeps its own braces.
  if (third)
    dp_print_subexpression (p, options, third);
}

void
dp_print_literal (demangle_print_state *p, int options, demangle_node *n)
{
  demangle_node *type = dm_left (n);
  demangle_node *value = dm_right (n);
  dm_print_kind kind = type && type->kind == DN_BUILTIN_TYPE
                         ? type->u.builtin->print
                         : PK_DEFAULT;
  bool negative = n->kind == DN_NEGATIVE_LITERAL;
  bool named = value && value->kind == DN_NAME;
  if (kind >= PK_INT && kind <= PK_UNSIGNED_LONG_LONG && named)
    {
      // Indexed by the distance from PK_INT, so the order must match the enumerators up to
      // PK_UNSIGNED_LONG_LONG. A distance of 3 adds "ul", and 5 prints as 5ul.
      static const char *const suffixes[] = { "", "u", "l", "ul", "ll", "ull" };
      if (negative)
        dp_put_char (p, '-');
      dp_print_node (p, options, value);
      dp_put_string (p, suffixes[kind - PK_INT]);
      return;
    }
  if (kind == PK_BOOL && named && value->u.name.len == 1 && !negative)
    {
      // Other one-digit values fall through to the cast form, such as (bool)2.
      char c = value->u.name.text[0];
      if (c == '0' || c == '1')
        {
          dp_put_string (p, c == '1' ? "true" : "false");
          return;
        }
    }
  dp_put_char (p, '(');
  dp_print_node (p, options, type);
  dp_put_char (p, ')');
  if (negative)
    dp_put_char (p, '-');
  if (kind == PK_FLOAT)
    {
      // The value's text is copied unchanged, and the brackets set it off from an ordinary number.
      dp_put_char (p, '[');
      dp_print_node (p, options, value);
      dp_put_char (p, ']');
    }
  else
    dp_print_node (p, options, value);
}

// A decltype or an expression prints with no pending modifiers: a type
// among its operands prints whole in its place ("sizeof (int [4])"), and
// the declarators around the expression wait for their own place.
void
dp_print_expression (demangle_print_state *p, int options, demangle_node *n)
{
  // No case below returns early, so the stack is restored after a failure too.
  print_modifier *outer = p->modifiers;
  p->modifiers = nullptr;
  switch (n->kind)
    {
    case DN_DECLTYPE:
      dp_put_string (p, "decltype (");
      dp_print_node (p, options, dm_left (n));
      dp_put_char (p, ')');
      break;
    case DN_NULLARY_EXPR:
      dp_print_expr_operator (p, options, dm_left (n));
      break;
    case DN_UNARY_EXPR:
      dp_print_unary (p, options, n);
      break;
    case DN_BINARY_EXPR:
      dp_print_binary (p, options, n);
      break;
    case DN_TERNARY_EXPR:
      dp_print_ternary (p, options, n);
      break;
    case DN_LITERAL:
    case DN_NEGATIVE_LITERAL:
      dp_print_literal (p, options, n);
      break;
    case DN_BRACED_INIT_LIST:
      // The type is optional: A{1, 2} with it, {1, 2} without.
      if (dm_left (n))
        dp_print_node (p, options, dm_left (n));
      dp_put_char (p, '{');
      dp_print_node (p, options, dm_right (n));
      dp_put_char (p, '}');
      break;
    case DN_VENDOR_EXPR:
      dp_print_node (p, options, dm_left (n));
      dp_put_char (p, '(');
      dp_print_node (p, options, dm_right (n));
      dp_put_char (p, ')');
      break;
    default:
      p->failed = 1;
      break;
    }
  p->modifiers = outer;
}
