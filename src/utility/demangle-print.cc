// The demangler's printer: the output buffer and its sink, the guard
// around every node, the walk that sizes the printer's arrays, template
// arguments and packs, saved scopes, and the text of every node kind that
// is neither a type modifier nor an expression.

#include "utility/demangle-internal.h"

#include "utility/safe-ctype.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- Output ----------------------------------------------------------------

static void
dp_flush (demangle_print_state *p)
{
  // Writers fill the buffer to one byte short of its size, which leaves room for this terminator.
  // It is not part of the length given to the sink.
  p->buf[p->buf_len] = 0;
  p->sink (p->buf, p->buf_len, p->sink_arg);
  p->buf_len = 0;
  // Lets print_arg_list tell an unchanged buf_len from one that reached the same value again after
  // a flush.
  ++p->flush_count;
}

// Adds n steps to the work done and tests the total against the limit. The total is not lowered on
// failure, so the next charge fails too and loops that test the result end.
bool
dp_charge (demangle_print_state *p, unsigned long n)
{
  p->work += n;
  if (p->work <= p->work_limit)
    return true;
  p->failed = 1;
  return false;
}

void
dp_put_char (demangle_print_state *p, char c)
{
  // Making room before the write keeps buf_len at sizeof buf - 1 or less.
  if (p->buf_len == sizeof p->buf - 1)
    dp_flush (p);
  // The character is written even over the limit. The flag takes effect at the next node, in
  // print_node_kind.
  if (++p->work > p->work_limit)
    p->failed = 1;
  p->buf[p->buf_len++] = c;
  // Kept apart from the buffer, because a flush empties it while the spacing rules still need the
  // last character.
  p->last_char = c;
}

void
dp_put_buffer (demangle_print_state *p, const char *text, size_t len)
{
  // The last line reads text[-1], which would lie before the start of an empty text.
  if (len == 0)
    return;
  dp_charge (p, len);
  for (;;)
    {
      // With room for 10 bytes and 25 to write, 10 are copied, the buffer goes to the sink, and
      // the loop continues with 15.
      size_t room = sizeof p->buf - 1 - p->buf_len;
      size_t n = len < room ? len : room;
      memcpy (p->buf + p->buf_len, text, n);
      p->buf_len += n;
      text += n;
      len -= n;
      if (len == 0)
        break;
      dp_flush (p);
    }
  p->last_char = text[-1];
}

void
dp_put_string (demangle_print_state *p, const char *text)
{
  dp_put_buffer (p, text, strlen (text));
}

void
dp_put_number (demangle_print_state *p, long long n)
{
  // The longest value, -9223372036854775808, takes 20 characters and the terminator.
  char digits[24];
  snprintf (digits, sizeof digits, "%lld", n);
  dp_put_string (p, digits);
}

void
dp_put_scope (demangle_print_state *p, int options)
{
  if (options & DMO_JAVA)
    dp_put_char (p, '.');
  else
    dp_put_string (p, "::");
}

// "__U" and hexadecimal digits closed by '_' stand for the character of
// that code when it is below 256.
static void
put_java_name (demangle_print_state *p, const char *text, int len)
{
  const char *end = text + len;
  while (text < end)
    {
      // "__U41_" becomes 'A', as 0x41 is 65. A run that is not closed by '_' or that reaches 256,
      // such as "__U100_", is no escape: one underscore is copied and the scan goes on from the
      // next character.
      if (end - text >= 4 && text[0] == '_' && text[1] == '_'
          && text[2] == 'U')
        {
          const char *q = text + 3;
          unsigned code = 0;
          while (q < end && hex_p (*q))
            {
              // Saturates: longer runs are no escape either.
              code = code < 256 ? code * 16 + hex_value (*q) : 256;
              ++q;
            }
          if (q < end && *q == '_' && code < 256)
            {
              dp_put_char (p, (char) code);
              text = q + 1;
              continue;
            }
        }
      dp_put_char (p, *text++);
    }
}

// ---- Template arguments and packs ------------------------------------------

demangle_node *
dp_nth_template_arg (demangle_print_state *p, demangle_node *list, int i)
{
  for (;;)
    {
      // Null stands for a position past the end, a node of another kind or exhausted work, and
      // failed is set just for the last. An index of 0 or less gives the first element.
      if (!list || list->kind != DN_TEMPLATE_ARG_LIST || !dp_charge (p, 1))
        return nullptr;
      if (i <= 0)
        return dm_left (list);
      list = dm_right (list);
      --i;
    }
}

// Looks the parameter up in the innermost template link. A negative number asks for the complete
// argument list, others for a position counted from 0. A position past the end gives null without
// setting failed, so callers have to handle it.
demangle_node *
dp_lookup_template_arg (demangle_print_state *p, demangle_node *ref)
{
  // A closure's link without a head holds no arguments.
  if (!p->templates || !p->templates->template_node)
    {
      p->failed = 1;
      return nullptr;
    }
  demangle_node *list = dm_right (p->templates->template_node);
  if (ref->u.number < 0)
    return list;
  return dp_nth_template_arg (p, list, ref->u.number);
}

// An argument that is itself a list is a pack, from which pack_index picks one element: with int,
// char and index 1 the result is char. A negative index keeps the pack whole, and one past its end
// gives null.
demangle_node *
dp_template_arg_of (demangle_print_state *p, demangle_node *ref)
{
  demangle_node *a = dp_lookup_template_arg (p, ref);
  if (a && a->kind == DN_TEMPLATE_ARG_LIST && p->pack_index >= 0)
    a = dp_nth_template_arg (p, a, p->pack_index);
  return a;
}

static demangle_node *
find_pack (demangle_print_state *p, demangle_node *n, int depth)
{
  // Follows right children in the loop and recurses into left ones, so the leftmost pack is the
  // result.
  while (n)
    {
      // The search walks the graph without marks: its work counts, and
      // its depth is that of printing.
      if (!dp_charge (p, 1))
        return nullptr;
      if (depth > DM_MAX_PRINT_DEPTH)
        {
          p->failed = 1;
          return nullptr;
        }
      switch (n->kind)
        {
        case DN_TEMPLATE_PARM_REF:
          {
            demangle_node *a = dp_lookup_template_arg (p, n);
            // A parameter ends its branch either way: an ordinary argument is not searched for
            // packs inside it.
            return a && a->kind == DN_TEMPLATE_ARG_LIST ? a : nullptr;
          }
        case DN_NAME:
        case DN_FUNCTION_PARM_REF:
        case DN_STD_ABBREVIATION:
        case DN_BUILTIN_TYPE:
        case DN_OPERATOR:
        case DN_CHARACTER:
        case DN_NUMBER:
        case DN_CLOSURE_TYPE:
        case DN_DEFAULT_ARG_SCOPE:
        case DN_UNNAMED_TYPE:
        case DN_PACK_EXPANSION:
        case DN_ABI_TAGGED:
        case DN_SIZED_FLOAT:
          // The search stops at these kinds. A nested expansion is one of them, as it looks up its
          // own pack when it prints.
          return nullptr;
        case DN_CTOR:
        case DN_DTOR:
          n = n->u.ctor_dtor.name;
          break;
        case DN_VENDOR_OPERATOR:
          n = n->u.vendor_op.name;
          break;
        default:
          if (demangle_node *a = find_pack (p, dm_left (n), depth + 1))
            return a;
          n = dm_right (n);
          break;
        }
      // Steps to the right count as depth as well, so a long chain also meets the limit.
      ++depth;
    }
  return nullptr;
}

demangle_node *
dp_find_pack (demangle_print_state *p, demangle_node *n)
{
  return find_pack (p, n, 0);
}

// Stops at a node without an element, the form an empty pack takes, so that pack and a null list
// both give 0.
int
dp_pack_length (demangle_node *list)
{
  int n = 0;
  for (; list && list->kind == DN_TEMPLATE_ARG_LIST && dm_left (list);
       list = dm_right (list))
    ++n;
  return n;
}

// ---- Saved scopes ----------------------------------------------------------

static print_template *
take_template_copy (demangle_print_state *p)
{
  // Links come from blocks of 64, and earlier ones keep their addresses as more are added. When 64
  // are in use in_block is 0 again, and a new block goes to the front of the list; the front block
  // is the one being filled.
  if (p->template_copies_used >= p->template_copies_capacity)
    return nullptr;
  int in_block = p->template_copies_used % 64;
  if (in_block == 0)
    {
      template_copy_block *b = static_cast<template_copy_block *> (
        malloc (sizeof (template_copy_block)));
      if (!b)
        return nullptr;
      b->next = p->template_copies;
      p->template_copies = b;
    }
  ++p->template_copies_used;
  return &p->template_copies->links[in_block];
}

void
dp_save_scope (demangle_print_state *p, demangle_node *container)
{
  // The sizing walk fixed this capacity, and the array does not grow.
  if (p->saved_scopes_used >= p->saved_scopes_capacity)
    {
      p->failed = 1;
      return;
    }
  saved_scope *scope = &p->saved_scopes[p->saved_scopes_used++];
  scope->container = container;
  print_template **tail = &scope->templates;
  // The links of the chain are locals of functions still printing and would be gone at a later
  // visit, so they are copied, in the same order.
  for (print_template *t = p->templates; t; t = t->next)
    {
      print_template *copy = take_template_copy (p);
      // The partial chain is still closed with null on this path, so it can be walked.
      if (!copy || !dp_charge (p, 1))
        {
          *tail = nullptr;
          p->failed = 1;
          return;
        }
      copy->template_node = t->template_node;
      *tail = copy;
      tail = &copy->next;
    }
  *tail = nullptr;
}

saved_scope *
dp_find_saved_scope (demangle_print_state *p, demangle_node *container)
{
  // Charges for the whole scan in advance. The null for exhausted work looks like not found, and
  // callers tell them apart by failed.
  if (!dp_charge (p, (unsigned long) p->saved_scopes_used))
    return nullptr;
  for (int i = 0; i < p->saved_scopes_used; ++i)
    if (p->saved_scopes[i].container == container)
      return &p->saved_scopes[i];
  return nullptr;
}

// ---- The sizing walk -------------------------------------------------------

static void
count_templates_and_scopes (demangle_print_state *p, demangle_node *n)
{
  // counting stays set after the walk, so a node is entered at most twice. That ends loops in the
  // graph, and a shared node may be counted two times.
  if (!n || n->counting > 1 || p->depth > DM_MAX_PRINT_DEPTH)
    return;
  ++n->counting;
  switch (n->kind)
    {
    case DN_NAME:
    case DN_TEMPLATE_PARM_REF:
    case DN_FUNCTION_PARM_REF:
    case DN_STD_ABBREVIATION:
    case DN_BUILTIN_TYPE:
    case DN_RESERVED:
    case DN_OPERATOR:
    case DN_CHARACTER:
    case DN_NUMBER:
    case DN_UNNAMED_TYPE:
    case DN_STRUCTURED_BINDING:
    case DN_MODULE_NAME:
    case DN_MODULE_PARTITION:
    case DN_MODULE_INIT:
    case DN_TEMPLATE_HEAD:
    case DN_TYPE_PARM_DECL:
    case DN_NONTYPE_PARM_DECL:
    case DN_TEMPLATE_TEMPLATE_PARM_DECL:
    case DN_PACK_PARM_DECL:
    case DN_SIZED_FLOAT:
      // These kinds add to neither count, and the walk does not follow their children.
      return;

    case DN_TEMPLATE_ID:
      ++p->templates_counted;
      break;

    case DN_LVALUE_REF:
    case DN_RVALUE_REF:
      // The same shape for which dp_print_reference saves a scope, a reference directly to a
      // template parameter.
      if (dm_left (n) && dm_left (n)->kind == DN_TEMPLATE_PARM_REF)
        ++p->saved_scopes_capacity;
      break;

    case DN_CTOR:
    case DN_DTOR:
      count_templates_and_scopes (p, n->u.ctor_dtor.name);
      return;
    case DN_VENDOR_OPERATOR:
      count_templates_and_scopes (p, n->u.vendor_op.name);
      return;

    case DN_CLOSURE_TYPE:
    case DN_DEFAULT_ARG_SCOPE:
      count_templates_and_scopes (p, n->u.held.sub);
      return;
    case DN_GLOBAL_CTORS_KEYED:
    case DN_GLOBAL_DTORS_KEYED:
    case DN_FRIEND:
    case DN_MODULE_ATTACHED:
      count_templates_and_scopes (p, dm_left (n));
      return;

    default:
      break;
    }
  // Paired with the decrement below, so depth is back at 0 when printing starts to use it.
  ++p->depth;
  count_templates_and_scopes (p, dm_left (n));
  count_templates_and_scopes (p, dm_right (n));
  --p->depth;
}

// ---- Node kinds ------------------------------------------------------------

static void
put_name (demangle_print_state *p, int options, const demangle_node *n)
{
  // Escapes are decoded in Java style only; otherwise the name is copied byte for byte.
  if (options & DMO_JAVA)
    put_java_name (p, n->u.name.text, n->u.name.len);
  else
    dp_put_buffer (p, n->u.name.text, (size_t) n->u.name.len);
}

static void
print_scoped (demangle_print_state *p, int options, demangle_node *n)
{
  dp_print_node (p, options, dm_left (n));
  dp_put_scope (p, options);
  demangle_node *right = dm_right (n);
  // A default argument's scope prints between the two parts: with number 0, f(int)::{default
  // arg#1}::A.
  if (right && right->kind == DN_DEFAULT_ARG_SCOPE)
    {
      dp_put_string (p, "{default arg#");
      dp_put_number (p, (long long) right->u.held.number + 1);
      dp_put_string (p, "}::");
      right = right->u.held.sub;
    }
  dp_print_node (p, options, right);
}

static void
print_template_id (demangle_print_state *p, int options, demangle_node *n)
{
  // A template prints as a name: pending modifiers stay outside its
  // arguments.
  demangle_node *saved_template = p->current_template;
  print_modifier *saved_modifiers = p->modifiers;
  // print_conversion reads current_template to resolve its target type, so it is set for this
  // subtree and put back afterwards.
  p->current_template = n;
  p->modifiers = nullptr;
  demangle_node *t = dm_left (n);
  if ((options & DMO_JAVA) && t && t->kind == DN_NAME && t->u.name.len == 6
      && memcmp (t->u.name.text, "JArray", 6) == 0)
    {
      // In Java style the template JArray prints as its argument followed by brackets, such as
      // int[].
      dp_print_node (p, options, dm_right (n));
      dp_put_string (p, "[]");
    }
  else
    {
      dp_print_node (p, options, t);
      // Keeps an operator name and the list apart: operator< <int>.
      if (p->last_char == '<')
        dp_put_char (p, ' ');
      dp_put_char (p, '<');
      dp_print_node (p, options, dm_right (n));
      // Two closing brackets never touch.
      if (p->last_char == '>')
        dp_put_char (p, ' ');
      dp_put_char (p, '>');
    }
  p->current_template = saved_template;
  p->modifiers = saved_modifiers;
}

static void
print_arg_list (demangle_print_state *p, int options, demangle_node *n)
{
  // The length alone cannot show that nothing was printed, since a flush can bring it back to the
  // same value. Both numbers are compared.
  size_t start_len = p->buf_len;
  unsigned long start_flushes = p->flush_count;
  if (dm_left (n))
    dp_print_node (p, options, dm_left (n));
  if (!dm_right (n))
    return;
  // An element that printed nothing, as an empty pack in front, takes no
  // separator after it.
  if (p->buf_len == start_len && p->flush_count == start_flushes)
    {
      dp_print_node (p, options, dm_right (n));
      return;
    }
  // Keep the separator in the buffer so that it can be taken back.
  if (p->buf_len >= sizeof p->buf - 2)
    dp_flush (p);
  // At least two bytes are free now, so writing the separator does not flush it away.
  dp_put_string (p, ", ");
  size_t len = p->buf_len;
  unsigned long flushes = p->flush_count;
  // For int followed by an empty pack the buffer goes from "int" to "int, " and back to "int".
  dp_print_node (p, options, dm_right (n));
  // Nothing printed, as for an empty pack: no separator either.
  if (p->buf_len == len && p->flush_count == flushes)
    p->buf_len -= 2;
}

static void
put_lambda_parm_name (demangle_print_state *p, demangle_node_kind kind,
                      int index)
{
  // The index is the place in the whole template head, not a count per kind: <typename $T0, int
  // $N1>.
  if (kind == DN_TYPE_PARM_DECL)
    dp_put_string (p, "$T");
  else if (kind == DN_NONTYPE_PARM_DECL)
    dp_put_string (p, "$N");
  else if (kind == DN_TEMPLATE_TEMPLATE_PARM_DECL)
    dp_put_string (p, "$TT");
  else
    p->failed = 1;
  dp_put_number (p, index);
}

// A pack declaration names what it declares.
static demangle_node *
declared (demangle_node *d)
{
  return d->kind == DN_PACK_PARM_DECL ? dm_left (d) : d;
}

static void
print_template_parm_ref (demangle_print_state *p, int options,
                         demangle_node *n)
{
  long long i = n->u.number;
  // With two explicit parameters the count is 3 while the closure's parameter list prints: numbers
  // 0 and 1 name those two, and 2 prints as auto:3. While the head itself prints, the count admits
  // just the parameters before the current one.
  if (p->lambda_parm_count > i + 1)
    {
      // An explicit template parameter of the closure being printed.
      demangle_node *head = p->templates ? p->templates->template_node
                                         : nullptr;
      demangle_node *d = head && head->kind == DN_TEMPLATE_HEAD
                           ? dm_left (head)
                           : nullptr;
      // The declarations form a chain through their right children, starting at number 0.
      for (long long k = 0; d && k < i; ++k)
        d = dm_right (d);
      if (d)
        d = declared (d);
      if (!d)
        {
          p->failed = 1;
          return;
        }
      put_lambda_parm_name (p, d->kind, (int) i);
      return;
    }
  if (p->lambda_parm_count != 0)
    {
      dp_put_string (p, "auto:");
      dp_put_number (p, i + 1);
      return;
    }
  demangle_node *a = dp_template_arg_of (p, n);
  // The position may lie outside the argument list or the pack.
  if (!a)
    {
      p->failed = 1;
      return;
    }
  // The argument belongs to the enclosing context.
  print_template *top = p->templates;
  // top is not null, as the lookup above fails without a template link. Under the same link, a
  // parameter inside the argument would be looked up in the list that the argument came from.
  p->templates = top->next;
  dp_print_node (p, options, a);
  p->templates = top;
}

static void
print_pack_expansion (demangle_print_state *p, int options, demangle_node *n)
{
  demangle_node *pattern = dm_left (n);
  demangle_node *pack = nullptr;
  // Inside a closure there are no arguments to expand, so the pattern prints once and keeps its
  // dots.
  if (p->lambda_parm_count == 0)
    pack = dp_find_pack (p, pattern);
  if (!pack)
    {
      dp_print_subexpression (p, options, pattern);
      dp_put_string (p, "...");
      return;
    }
  int len = dp_pack_length (pack);
  // For a pack of int and char the pattern T* gives int*, char*. An empty pack prints nothing,
  // which print_arg_list notices when it places separators.
  for (int i = 0; i < len && !p->failed; ++i)
    {
      if (i)
        dp_put_string (p, ", ");
      // dp_template_arg_of reads this to choose the element for the parameters in the pattern.
      p->pack_index = i;
      dp_print_node (p, options, pattern);
    }
}

static void
print_closure_type (demangle_print_state *p, int options, demangle_node *n)
{
  dp_put_string (p, "{lambda");
  int saved_count = p->lambda_parm_count;
  // A closure inside another one's parameters numbers its own from the start; the outer count
  // returns at the end.
  p->lambda_parm_count = 0;
  print_template link = { p->templates, nullptr };
  // Hides the enclosing arguments: a lookup that meets the link without a head fails instead of
  // taking an argument of an outer template.
  p->templates = &link;
  demangle_node *h = n->u.held.sub;
  if (h && h->kind == DN_TEMPLATE_HEAD)
    {
      link.template_node = h;
      dp_put_char (p, '<');
      for (demangle_node *d = dm_left (h); d && !p->failed; d = dm_right (d))
        {
          if (p->lambda_parm_count)
            dp_put_string (p, ", ");
          // Raised before the declaration prints, so that its type can name the parameters before
          // it.
          ++p->lambda_parm_count;
          dp_print_node (p, options, d);
          dp_put_char (p, ' ');
          put_lambda_parm_name (p, declared (d)->kind,
                                p->lambda_parm_count - 1);
        }
      dp_put_char (p, '>');
      h = dm_right (h);
    }
  // The extra one makes the count nonzero even without a head, which is how other printers know
  // that they are in a closure. Parameter number 0 then prints as auto:1.
  ++p->lambda_parm_count;
  dp_put_char (p, '(');
  dp_print_node (p, options, h);
  p->lambda_parm_count = saved_count;
  p->templates = link.next;
  dp_put_string (p, ")#");
  dp_put_number (p, (long long) n->u.held.number + 1);
  dp_put_char (p, '}');
}

static void
print_module (demangle_print_state *p, int options, demangle_node *n)
{
  if (dm_left (n))
    {
      // A nested name joins its parent with a dot and a partition with a colon: a.b and a:b.
      dp_print_node (p, options, dm_left (n));
      dp_put_char (p, n->kind == DN_MODULE_PARTITION ? ':' : '.');
    }
  else if (n->kind == DN_MODULE_PARTITION)
    dp_put_char (p, ':');
  dp_print_node (p, options, dm_right (n));
}

// Prints the chain of N through the right operands, each element's
// printed part and separators between.
static void
print_chain (demangle_print_state *p, int options, demangle_node *n,
             bool element_is_left)
{
  // With element_is_left the nodes are list cells that hold the element on the left. Otherwise the
  // chained nodes are themselves the elements, as in a template head.
  for (demangle_node *e = n; e && !p->failed; e = dm_right (e))
    {
      if (e != n)
        dp_put_string (p, ", ");
      dp_print_node (p, options, element_is_left ? dm_left (e) : e);
    }
}

// Texts of the kinds that print a word and their left operand.
static const char *
prefix_text (demangle_node_kind kind)
{
  // A null result sends print_plain_kind on to its own switch, so a kind listed here does not
  // reach that switch.
  switch (kind)
    {
    case DN_VTABLE:
      return "vtable for ";
    case DN_VTT:
      return "VTT for ";
    case DN_TYPEINFO:
      return "typeinfo for ";
    case DN_TYPEINFO_NAME:
      return "typeinfo name for ";
    case DN_TYPEINFO_FN:
      return "typeinfo fn for ";
    case DN_THUNK:
      return "non-virtual thunk to ";
    case DN_VIRTUAL_THUNK:
      return "virtual thunk to ";
    case DN_COVARIANT_THUNK:
      return "covariant return thunk to ";
    case DN_JAVA_CLASS:
      return "java Class for ";
    case DN_GUARD_VARIABLE:
      return "guard variable for ";
    case DN_TLS_INIT:
      return "TLS init function for ";
    case DN_TLS_WRAPPER:
      return "TLS wrapper function for ";
    case DN_HIDDEN_ALIAS:
      return "hidden alias for ";
    case DN_TRANSACTION_CLONE:
      return "transaction clone for ";
    case DN_NONTRANSACTION_CLONE:
      return "non-transaction clone for ";
    case DN_TEMPLATE_PARM_OBJECT:
      return "template parameter object for ";
    case DN_MODULE_INIT:
      return "initializer for module ";
    case DN_GLOBAL_CTORS_KEYED:
      return "global constructors keyed to ";
    case DN_GLOBAL_DTORS_KEYED:
      return "global destructors keyed to ";
    case DN_JAVA_RESOURCE:
      return "java resource ";
    default:
      return nullptr;
    }
}

// Texts around the two operands of the kinds that print "left, text,
// right, closing".
static void
print_wrapped (demangle_print_state *p, int options, demangle_node *n,
               const char *middle, const char *closing)
{
  // Both operands are required, as a null one makes dp_print_node set failed.
  dp_print_node (p, options, dm_left (n));
  dp_put_string (p, middle);
  dp_print_node (p, options, dm_right (n));
  dp_put_string (p, closing);
}

static void
print_operator (demangle_print_state *p, const demangle_node *n)
{
  const dm_operator_row *row = n->u.op;
  dp_put_string (p, "operator");
  // Word operators need the space, as in operator new, and symbols such as operator+ do not.
  if (ISLOWER (row->name[0]))
    dp_put_char (p, ' ');
  int len = row->len;
  // A trailing space in the table name is cut, since no operand follows here.
  if (len > 0 && row->name[len - 1] == ' ')
    --len;
  dp_put_buffer (p, row->name, (size_t) len);
}

static void
print_conversion (demangle_print_state *p, int options, demangle_node *n)
{
  dp_put_string (p, "operator ");
  // The target type may name parameters of the template being printed, so its arguments are in
  // scope for this one child. link.next holds the former chain whether or not the link was
  // installed.
  print_template link = { p->templates, p->current_template };
  if (p->current_template)
    p->templates = &link;
  dp_print_node (p, options, dm_left (n));
  p->templates = link.next;
}

// The kinds that are neither types nor expressions.
static void
print_plain_kind (demangle_print_state *p, int options, demangle_node *n)
{
  if (const char *text = prefix_text (n->kind))
    {
      dp_put_string (p, text);
      dp_print_node (p, options, dm_left (n));
      return;
    }
  switch (n->kind)
    {
    case DN_NAME:
      put_name (p, options, n);
      return;
    case DN_QUALIFIED_NAME:
    case DN_LOCAL_NAME:
      print_scoped (p, options, n);
      return;
    case DN_TEMPLATE_ID:
      print_template_id (p, options, n);
      return;
    case DN_TEMPLATE_PARM_REF:
      print_template_parm_ref (p, options, n);
      return;
    case DN_FUNCTION_PARM_REF:
      // Number 0 is the object itself, and parameters count from 1.
      if (n->u.number == 0)
        dp_put_string (p, "this");
      else
        {
          dp_put_string (p, "{parm#");
          dp_put_number (p, n->u.number);
          dp_put_char (p, '}');
        }
      return;
    case DN_CTOR:
      dp_print_node (p, options, n->u.ctor_dtor.name);
      return;
    case DN_DTOR:
      dp_put_char (p, '~');
      dp_print_node (p, options, n->u.ctor_dtor.name);
      return;
    case DN_CONSTRUCTION_VTABLE:
      dp_put_string (p, "construction vtable for ");
      print_wrapped (p, options, n, "-in-", "");
      return;
    case DN_REFERENCE_TEMPORARY:
      dp_put_string (p, "reference temporary #");
      // The right operand comes first here, as in reference temporary #0 for x.
      dp_print_node (p, options, dm_right (n));
      dp_put_string (p, " for ");
      dp_print_node (p, options, dm_left (n));
      return;
    case DN_STD_ABBREVIATION:
      // Copied directly and not through put_name, so no Java escapes are decoded.
      dp_put_buffer (p, n->u.name.text, (size_t) n->u.name.len);
      return;
    case DN_BUILTIN_TYPE:
      // Each spelling has its own length, so the two must be taken from the same pair.
      if (options & DMO_JAVA)
        dp_put_buffer (p, n->u.builtin->java_name,
                       (size_t) n->u.builtin->java_len);
      else
        dp_put_buffer (p, n->u.builtin->name, (size_t) n->u.builtin->len);
      return;
    case DN_SIZED_FLOAT:
      dp_put_buffer (p, n->u.sized_float.row->name,
                     (size_t) n->u.sized_float.row->len);
      dp_put_number (p, n->u.sized_float.width);
      // A zero suffix means that there is none.
      if (n->u.sized_float.suffix)
        dp_put_char (p, n->u.sized_float.suffix);
      return;
    case DN_VENDOR_TYPE:
    case DN_NONTYPE_PARM_DECL:
      dp_print_node (p, options, dm_left (n));
      return;
    case DN_ARG_LIST:
    case DN_TEMPLATE_ARG_LIST:
      print_arg_list (p, options, n);
      return;
    case DN_OPERATOR:
      print_operator (p, n);
      return;
    case DN_VENDOR_OPERATOR:
      dp_put_string (p, "operator ");
      dp_print_node (p, options, n->u.vendor_op.name);
      return;
    case DN_CONVERSION:
      print_conversion (p, options, n);
      return;
    case DN_NAME_SEQUENCE:
      print_wrapped (p, options, n, "", "");
      return;
    case DN_CHARACTER:
      dp_put_char (p, n->u.character);
      return;
    case DN_NUMBER:
      dp_put_number (p, n->u.number);
      return;
    case DN_PACK_EXPANSION:
      print_pack_expansion (p, options, n);
      return;
    case DN_CLOSURE_TYPE:
      print_closure_type (p, options, n);
      return;
    case DN_UNNAMED_TYPE:
      dp_put_string (p, "{unnamed type#");
      dp_put_number (p, (long long) n->u.number + 1);
      dp_put_char (p, '}');
      return;
    case DN_CLONE_SUFFIX:
      // A suffix .part.0 on f prints as f [clone .part.0].
      print_wrapped (p, options, n, " [clone ", "]");
      return;
    case DN_FRIEND:
      dp_print_node (p, options, dm_left (n));
      dp_put_string (p, "[friend]");
      return;
    case DN_ABI_TAGGED:
      print_wrapped (p, options, n, "[abi:", "]");
      return;
    case DN_STRUCTURED_BINDING:
      dp_put_char (p, '[');
      print_chain (p, options, n, true);
      dp_put_char (p, ']');
      return;
    case DN_MODULE_ATTACHED:
      print_wrapped (p, options, n, "@", "");
      return;
    case DN_MODULE_NAME:
    case DN_MODULE_PARTITION:
      print_module (p, options, n);
      return;
    case DN_TEMPLATE_HEAD:
      dp_put_char (p, '<');
      print_chain (p, options, dm_left (n), false);
      dp_put_char (p, '>');
      return;
    case DN_TYPE_PARM_DECL:
      dp_put_string (p, "typename");
      return;
    case DN_TEMPLATE_TEMPLATE_PARM_DECL:
      dp_put_string (p, "template");
      dp_print_node (p, options, dm_left (n));
      dp_put_string (p, " class");
      return;
    case DN_PACK_PARM_DECL:
      // In a closure's head the name follows this text, so the dots stand before it: typename...
      // $T0.
      dp_print_node (p, options, dm_left (n));
      dp_put_string (p, "...");
      return;
    case DN_CONSTRAINTS:
      print_wrapped (p, options, n, " requires ", "");
      return;

    // Printed only by their parents, or unknown.
    default:
      // Operand pairs and ternary tails, for example, end here when they are reached on their own.
      p->failed = 1;
      return;
    }
}

// Dispatches by kind; kept small, as every level of printing passes
// through its frame.
static void
print_node_kind (demangle_print_state *p, int options, demangle_node *n)
{
  // After one failure the remaining nodes print nothing of their own, so a printer need not test
  // failed between its children.
  if (p->failed)
    return;
  switch (n->kind)
    {
    // Types and modifiers.
    case DN_NAME_WITH_TYPE:
      dp_print_name_with_type (p, options, n);
      return;
    case DN_RESTRICT:
    case DN_VOLATILE:
    case DN_CONST:
      dp_print_cv_type (p, options, n);
      return;
    case DN_LVALUE_REF:
    case DN_RVALUE_REF:
      dp_print_reference (p, options, n);
      return;
    case DN_POINTER:
    case DN_COMPLEX:
    case DN_IMAGINARY:
    case DN_VENDOR_QUALIFIER:
    case DN_RESTRICT_MEMBER:
    case DN_VOLATILE_MEMBER:
    case DN_CONST_MEMBER:
    case DN_LVALUE_REF_MEMBER:
    case DN_RVALUE_REF_MEMBER:
    case DN_EXPLICIT_OBJECT_MEMBER:
    case DN_TRANSACTION_SAFE:
    case DN_NOEXCEPT:
    case DN_THROW_SPEC:
      dp_print_generic_modifier (p, options, n, dm_left (n));
      return;
    case DN_FUNCTION_TYPE:
      dp_print_function_type_node (p, options, n);
      return;
    case DN_ARRAY_TYPE:
      dp_print_array_node (p, options, n);
      return;
    case DN_MEMBER_POINTER_TYPE:
    case DN_VECTOR_TYPE:
      dp_print_pushed_type (p, options, n);
      return;

    // Expressions and literals.
    case DN_DECLTYPE:
    case DN_NULLARY_EXPR:
    case DN_UNARY_EXPR:
    case DN_BINARY_EXPR:
    case DN_TERNARY_EXPR:
    case DN_LITERAL:
    case DN_NEGATIVE_LITERAL:
    case DN_BRACED_INIT_LIST:
    case DN_VENDOR_EXPR:
      dp_print_expression (p, options, n);
      return;

    default:
      print_plain_kind (p, options, n);
      return;
    }
}

// The gate through which child nodes print: it checks for null, repetition, depth and work, and
// records the node on node_stack. A node may be open twice at the same time, and a third entry
// fails. Null is an error here, so callers test optional children first.
void
dp_print_node (demangle_print_state *p, int options, demangle_node *n)
{
  // A node inside itself twice means a substitution loop.
  if (!n || n->printing >= 2 || p->depth > DM_MAX_PRINT_DEPTH
      || ++p->work > p->work_limit)
    {
      p->failed = 1;
      return;
    }
  // Lowered again below, so a node shared by several places prints in each of them; it is nesting
  // that is limited.
  ++n->printing;
  ++p->depth;
  // The entry is a local of this call. dp_print_reference climbs the chain to see whether it runs
  // inside an earlier print of the same nodes.
  node_stack_entry entry = { n, p->node_stack };
  p->node_stack = &entry;
  print_node_kind (p, options, n);
  p->node_stack = entry.parent;
  --p->depth;
  --n->printing;
}

// ---- Entry -----------------------------------------------------------------

int
dp_print_tree (int options, demangle_node *tree, demangle_sink sink,
               void *sink_arg, unsigned long work_limit)
{
  // The state serves one tree. The steps below depend on their order: the walk sets the
  // capacities, the arrays are allocated from them, the tree prints, the rest of the buffer goes
  // out, and the memory is freed.
  demangle_print_state p;
  p.buf_len = 0;
  p.last_char = 0;
  p.sink = sink;
  p.sink_arg = sink_arg;
  p.templates = nullptr;
  p.modifiers = nullptr;
  p.failed = 0;
  p.depth = 0;
  p.lambda_parm_count = 0;
  p.pack_index = 0;
  p.flush_count = 0;
  p.node_stack = nullptr;
  p.saved_scopes = nullptr;
  p.saved_scopes_used = 0;
  p.saved_scopes_capacity = 0;
  p.template_copies = nullptr;
  p.template_copies_used = 0;
  p.template_copies_capacity = 0;
  p.current_template = nullptr;
  p.templates_counted = 0;
  p.work = 0;
  p.work_limit = work_limit;

  count_templates_and_scopes (&p, tree);
  // A saved scope can copy the whole template chain, so three templates and two references allow
  // for 6 links. The product is formed in a wider type because it has to be checked before it is
  // stored in an int.
  unsigned long long copies = (unsigned long long) p.templates_counted
                              * (unsigned long long) p.saved_scopes_capacity;
  if (copies > INT_MAX)
    p.failed = 1;
  else
    {
      p.template_copies_capacity = (int) copies;
      // malloc (0) may return null, which would look like a failed allocation, so at least one
      // slot is requested.
      size_t scopes = p.saved_scopes_capacity ? p.saved_scopes_capacity : 1;
      p.saved_scopes = static_cast<saved_scope *> (
        malloc (scopes * sizeof (saved_scope)));
      if (!p.saved_scopes)
        p.failed = 1;
    }

  if (!p.failed)
    dp_print_node (&p, options, tree);

  // Runs after a failure and for an empty buffer too, so the sink is called at least once. It may
  // have received partial text when the result is 0.
  p.buf[p.buf_len] = 0;
  sink (p.buf, p.buf_len, sink_arg);

  // Failure paths arrive here as well, and free accepts the null pointer they may leave.
  free (p.saved_scopes);
  while (template_copy_block *b = p.template_copies)
    {
      // The pointer to the next block is stored in this one, so it is read before the block is
      // freed.
      p.template_copies = b->next;
      free (b);
    }
  return !p.failed;
}
