// The demangler's printing of types in declarator syntax.  A node that
// modifies a type is pushed on the modifier stack before its operand
// prints; whoever prints the innermost function or array type prints the
// pending modifiers at their place ("void (*)(int)", "int (&) [3]") and
// marks them printed; what nobody printed follows the operand.

#include "utility/demangle-internal.h"

// Lays out declarators, where the text of a type surrounds the name or operand inside it. An entry
// function typically links its node into p->modifiers, prints the operand, then reads the link's
// printed flag to learn whether a nested function or array wrote it. The links sit in the callers'
// stack frames, so p->modifiers has to be put back before they return. print_function_type and
// print_array_type take the pending links as a list and hand them to print_modifier_list, which
// may call either again for the rest.
static void print_function_type (demangle_print_state *p, int options,
                                 demangle_node *f, print_modifier *list);
static void print_array_type (demangle_print_state *p, int options,
                              demangle_node *a, print_modifier *list);

// Writes the modifier itself without its operand. It serves print_modifier_list and the callers
// that find their link still unprinted after the operand.
void
dp_print_modifier (demangle_print_state *p, int options, demangle_node *n)
{
  switch (n->kind)
    {
    case DN_RESTRICT:
    case DN_RESTRICT_MEMBER:
      dp_put_string (p, " restrict");
      return;
    case DN_VOLATILE:
    case DN_VOLATILE_MEMBER:
      dp_put_string (p, " volatile");
      return;
    case DN_CONST:
    case DN_CONST_MEMBER:
      dp_put_string (p, " const");
      return;
    case DN_TRANSACTION_SAFE:
      dp_put_string (p, " transaction_safe");
      return;
    case DN_NOEXCEPT:
    case DN_THROW_SPEC:
      dp_put_string (p, n->kind == DN_NOEXCEPT ? " noexcept" : " throw");
      if (dm_right (n))
        {
          dp_put_char (p, '(');
          dp_print_node (p, options, dm_right (n));
          dp_put_char (p, ')');
        }
      return;
    case DN_VENDOR_QUALIFIER:
      dp_put_char (p, ' ');
      dp_print_node (p, options, dm_right (n));
      return;
    case DN_POINTER:
      // In Java style a pointer leaves no mark, so a pointer to a class reads as the class name.
      if (!(options & DMO_JAVA))
        dp_put_char (p, '*');
      return;
    case DN_LVALUE_REF_MEMBER:
      // The member forms qualify a function, as in f() &, and take a space that the reference type
      // int& does not have.
      dp_put_char (p, ' ');
      [[fallthrough]];
    case DN_LVALUE_REF:
      dp_put_char (p, '&');
      return;
    case DN_RVALUE_REF_MEMBER:
      dp_put_char (p, ' ');
      [[fallthrough]];
    case DN_RVALUE_REF:
      dp_put_string (p, "&&");
      return;
    case DN_EXPLICIT_OBJECT_MEMBER:
      // print_function_type shows this one, as "this " before the parameters.
      return;
    case DN_COMPLEX:
      dp_put_string (p, " _Complex");
      return;
    case DN_IMAGINARY:
      dp_put_string (p, " _Imaginary");
      return;
    case DN_MEMBER_POINTER_TYPE:
      // Directly after the parenthesis of a function declarator no space is wanted: int
      // (A::*)(char), but int A::*.
      if (p->last_char != '(')
        dp_put_char (p, ' ');
      dp_print_node (p, options, dm_left (n));
      dp_put_string (p, "::*");
      return;
    case DN_NAME_WITH_TYPE:
      dp_print_node (p, options, dm_left (n));
      return;
    case DN_VECTOR_TYPE:
      dp_put_string (p, " __vector(");
      dp_print_node (p, options, dm_left (n));
      dp_put_char (p, ')');
      return;
    default:
      dp_print_node (p, options, n);
      return;
    }
}

// The scope and entity of a local name printed as a modifier: the
// entity's function qualifiers were pushed apart and print after the
// parameters.
static void
print_local_name_modifier (demangle_print_state *p, int options,
                           demangle_node *n)
{
  // The scope and the entity must not pick up modifiers that wait outside this name.
  print_modifier *saved = p->modifiers;
  p->modifiers = nullptr;
  dp_print_node (p, options, dm_left (n));
  dp_put_scope (p, options);
  demangle_node *entity = dm_right (n);
  if (entity && entity->kind == DN_DEFAULT_ARG_SCOPE)
    {
      dp_put_string (p, "{default arg#");
      // Numbers count from 0 in the node and from 1 in the text.
      dp_put_number (p, (long long) entity->u.held.number + 1);
      dp_put_string (p, "}::");
      entity = entity->u.held.sub;
    }
  // dp_print_name_with_type gave these qualifiers links of their own, so printing them here would
  // show them twice.
  while (entity && dm_is_function_qualifier (entity->kind))
    entity = dm_left (entity);
  dp_print_node (p, options, entity);
  p->modifiers = saved;
}

// Prints the unprinted modifiers of LIST; SUFFIX 0 leaves the function
// qualifiers, which follow the parameter list.
static void
print_modifier_list (demangle_print_state *p, int options,
                     print_modifier *list, int suffix)
{
  // Runs from the most recently pushed link outwards. Links skipped for SUFFIX 0 stay unmarked, so
  // a later call with 1 still prints them.
  for (; list && !p->failed; list = list->next)
    {
      if (!dp_charge (p, 1))
        return;
      demangle_node *n = list->node;
      if (list->printed || (!suffix && dm_is_function_qualifier (n->kind)))
        continue;
      // Set before printing, so a nested walk over the same links does not write this one again.
      list->printed = 1;
      print_template *saved = p->templates;
      // The modifier may come from another template context than the type being printed, so the
      // arguments stored in its link apply.
      p->templates = list->templates;
      // A nested function or array receives the rest of the list and places it around itself,
      // hence the return. After a local name the qualifiers below it are left for the call with
      // SUFFIX 1.
      if (n->kind == DN_FUNCTION_TYPE || n->kind == DN_ARRAY_TYPE
          || n->kind == DN_LOCAL_NAME)
        {
          if (n->kind == DN_FUNCTION_TYPE)
            print_function_type (p, options, n, list->next);
          else if (n->kind == DN_ARRAY_TYPE)
            print_array_type (p, options, n, list->next);
          else
            print_local_name_modifier (p, options, n);
          p->templates = saved;
          return;
        }
      dp_print_modifier (p, options, n);
      p->templates = saved;
    }
}

static void
print_function_type (demangle_print_state *p, int options, demangle_node *f,
                     print_modifier *list)
{
  // Looks at the links up to the first printed one. Without parentheses a pointer to the function
  // would read as part of the return type: void (*)(int) against void *(int).
  bool need_paren = false, need_space = false, explicit_object = false;
  for (print_modifier *m = list; m && !m->printed && !need_paren;
       m = m->next)
    switch (m->node->kind)
      {
      case DN_POINTER:
      case DN_LVALUE_REF:
      case DN_RVALUE_REF:
        need_paren = true;
        break;
      case DN_RESTRICT:
      case DN_VOLATILE:
      case DN_CONST:
      case DN_VENDOR_QUALIFIER:
      case DN_COMPLEX:
      case DN_IMAGINARY:
      case DN_MEMBER_POINTER_TYPE:
        need_space = true;
        need_paren = true;
        break;
      case DN_EXPLICIT_OBJECT_MEMBER:
        explicit_object = true;
        break;
      default:
        break;
      }

  if (need_paren)
    {
      // Any character other than '(' or '*' before the parenthesis calls for a space. Qualifiers
      // and member pointers have asked for one already, and the next test keeps it from doubling.
      if (p->last_char != '(' && p->last_char != '*')
        need_space = true;
      if (need_space && p->last_char != ' ')
        dp_put_char (p, ' ');
      dp_put_char (p, '(');
    }
  print_modifier *saved = p->modifiers;
  // The parameters are types of their own and must not see the modifiers around this function,
  // which stay reachable through LIST.
  p->modifiers = nullptr;
  print_modifier_list (p, options, list, 0);
  if (need_paren)
    dp_put_char (p, ')');
  dp_put_char (p, '(');
  if (explicit_object)
    dp_put_string (p, "this ");
  if (dm_right (f))
    dp_print_node (p, options, dm_right (f));
  dp_put_char (p, ')');
  // The function qualifiers skipped above now follow the parameters, as in f(int) const.
  print_modifier_list (p, options, list, 1);
  p->modifiers = saved;
}

static void
print_array_type (demangle_print_state *p, int options, demangle_node *a,
                  print_modifier *list)
{
  bool need_space = true;
  print_modifier *first = list;
  // Links printed earlier no longer affect the layout.
  while (first && first->printed)
    first = first->next;
  if (first)
    {
      // Consecutive dimensions touch; anything else goes in parentheses.
      bool need_paren = first->node->kind != DN_ARRAY_TYPE;
      // A pending dimension prints first and brings the space. For int [2][3] the inner array of 3
      // finds the array of 2 in the list, which writes " [2]", and then adds "[3]".
      need_space = need_paren;
      if (need_paren)
        dp_put_string (p, " (");
      print_modifier_list (p, options, list, 0);
      if (need_paren)
        dp_put_char (p, ')');
    }
  if (need_space)
    dp_put_char (p, ' ');
  dp_put_char (p, '[');
  if (dm_left (a))
    dp_print_node (p, options, dm_left (a));
  dp_put_char (p, ']');
}

void
dp_print_generic_modifier (demangle_print_state *p, int options,
                           demangle_node *mod, demangle_node *operand)
{
  // The link lives in this frame and is taken off before the return. For a const pointer to int,
  // int prints first, the pointer then finds itself unprinted and adds '*', and const comes last:
  // int* const.
  print_modifier m;
  dp_push_modifier (p, &m, mod);
  dp_print_node (p, options, operand);
  if (!m.printed)
    dp_print_modifier (p, options, mod);
  p->modifiers = m.next;
}

void
dp_print_cv_type (demangle_print_state *p, int options, demangle_node *n)
{
  // Array printing pushed this qualifier already: the operand alone.
  for (print_modifier *m = p->modifiers; m && dm_is_cv_kind (m->node->kind);
       m = m->next)
    {
      if (!dp_charge (p, 1))
        return;
      // Compares the node and not its kind, so a different qualifier in the same run still gets
      // its own link.
      if (!m->printed && m->node == n)
        {
          dp_print_node (p, options, dm_left (n));
          return;
        }
    }
  dp_print_generic_modifier (p, options, n, dm_left (n));
}

// References collapse: & with & or && is &, && with && is &&.
void
dp_print_reference (demangle_print_state *p, int options, demangle_node *n)
{
  demangle_node *sub = dm_left (n);
  print_template *saved_templates = p->templates;
  // While a closure's parameters print, template parameters appear as auto:1 or $T0 and have no
  // argument to look up.
  if (p->lambda_parm_count == 0 && sub && sub->kind == DN_TEMPLATE_PARM_REF)
    {
      saved_scope *scope = dp_find_saved_scope (p, sub);
      // A null scope can mean not found or out of work, so failed is tested before a scope is
      // saved.
      if (p->failed)
        return;
      if (!scope)
        {
          dp_save_scope (p, sub);
          if (p->failed)
            return;
        }
      else
        {
          // Met again through a substitution outside its first place: the
          // arguments are those of that place.
          bool nested = false;
          // The top entry is this reference itself, pushed by dp_print_node, so n counts as nested
          // just when it appears again further out. The current arguments then stay in use.
          for (node_stack_entry *e = p->node_stack; e && !nested;
               e = e->parent)
            nested = e->node == sub || (e != p->node_stack && e->node == n);
          if (!nested)
            p->templates = scope->templates;
        }
      sub = dp_template_arg_of (p, sub);
      if (!sub)
        {
          p->templates = saved_templates;
          p->failed = 1;
          return;
        }
    }
  demangle_node *mod = n;
  if (sub && (sub->kind == DN_LVALUE_REF || sub->kind == n->kind))
    {
      // The inner reference replaces the outer one and its operand is printed: T&& with int& for T
      // gives int&.
      mod = sub;
      sub = dm_left (sub);
    }
  else if (sub && sub->kind == DN_RVALUE_REF && n->kind == DN_LVALUE_REF)
    sub = dm_left (sub);
  dp_print_generic_modifier (p, options, mod, sub);
  p->templates = saved_templates;
}

// Pushes a link for N in M[*USED] on the modifier stack; false, with
// failed set, when the four links are used up.
static bool
push_local_link (demangle_print_state *p, print_modifier *m, int *used,
                 demangle_node *n)
{
  if (*used >= 4)
    {
      p->failed = 1;
      return false;
    }
  // The link belongs to the caller's array, so the caller must restore p->modifiers before that
  // array goes away.
  dp_push_modifier (p, &m[(*used)++], n);
  return true;
}

void
dp_print_name_with_type (demangle_print_state *p, int options,
                         demangle_node *n)
{
  // The name is treated as a modifier of its type, which lets print_function_type put it between
  // return type and parameters.
  print_modifier *saved = p->modifiers;
  p->modifiers = nullptr;
  print_modifier links[4];
  int used = 0;

  // The name and the function qualifiers around it.
  demangle_node *typed = dm_left (n);
  for (;;)
    {
      if (!typed)
        {
          p->failed = 1;
          p->modifiers = saved;
          return;
        }
      // Qualifiers are pushed from the outside in and the name last, so the name is on top. A
      // const member function has the list name, const, and prints as A::f() const.
      if (!push_local_link (p, links, &used, typed))
        {
          p->modifiers = saved;
          return;
        }
      if (!dm_is_function_qualifier (typed->kind))
        break;
      typed = dm_left (typed);
    }

  // The function qualifiers of a local entity go below the local name.
  demangle_node *entity = typed;
  if (typed->kind == DN_LOCAL_NAME)
    {
      entity = dm_right (typed);
      if (entity && entity->kind == DN_DEFAULT_ARG_SCOPE)
        entity = entity->u.held.sub;
      while (entity && dm_is_function_qualifier (entity->kind))
        {
          if (used >= 4)
            {
              p->failed = 1;
              p->modifiers = saved;
              return;
            }
          // The local name moves up one slot and the qualifier takes its old one, with the link to
          // whatever lay below. With the local name in links[0] and a const entity, links[0]
          // becomes the const, links[1] the local name, and the stack starts at links[1].
          links[used] = links[used - 1];
          links[used - 1].node = entity;
          links[used - 1].printed = 0;
          links[used - 1].templates = p->templates;
          links[used].next = &links[used - 1];
          p->modifiers = &links[used];
          ++used;
          entity = dm_left (entity);
        }
      if (!entity)
        {
          p->failed = 1;
          p->modifiers = saved;
          return;
        }
    }

  // The template arguments in scope are those of the function, also of a
  // local function template or a generic lambda's call operator.
  print_template link = { p->templates, nullptr };
  if (entity->kind == DN_TEMPLATE_ID)
    {
      // The link is a local, taken off once the type is printed. A non-null template_node also
      // records that it was installed.
      link.template_node = entity;
      p->templates = &link;
      // The requires-clause prints after the function type.
      demangle_node *c = dm_right (entity);
      if (c && c->kind == DN_CONSTRAINTS)
        {
          // Rewrites the tree in place: the template-id gets its bare arguments, and the
          // constraints node takes the function type as its left child and the type's place under
          // n. On a second print the template-id has no constraints child and this is skipped.
          dm_right (entity) = dm_left (c);
          dm_left (c) = dm_right (n);
          dm_right (n) = c;
        }
    }

  dp_print_node (p, options, dm_right (n));

  if (link.template_node)
    p->templates = link.next;
  // A plain type leaves the name unprinted, and it follows after a space: int x.
  for (int i = used - 1; i >= 0; --i)
    if (!links[i].printed)
      {
        dp_put_char (p, ' ');
        dp_print_modifier (p, options, links[i].node);
      }
  p->modifiers = saved;
}

void
dp_print_function_type_node (demangle_print_state *p, int options,
                             demangle_node *n)
{
  // The two return type options concern this function alone and are cleared for the types nested
  // in it.
  int o = options & ~(DMO_RET_POSTFIX | DMO_RET_DROP);
  demangle_node *return_type = dm_left (n);
  if (options & DMO_RET_POSTFIX)
    {
      print_function_type (p, o, n, p->modifiers);
      if (return_type)
        dp_print_node (p, o, return_type);
      return;
    }
  if (return_type && !(options & DMO_RET_DROP))
    {
      // The function waits as a modifier while its return type prints. If it takes char and
      // returns a pointer to void(int), that pointer's declarator writes it, as void
      // (*(char))(int), and printed comes back set.
      print_modifier m;
      dp_push_modifier (p, &m, n);
      dp_print_node (p, o, return_type);
      p->modifiers = m.next;
      // A function returning a pointer to function printed this one.
      if (m.printed)
        return;
      dp_put_char (p, ' ');
    }
  print_function_type (p, o, n, p->modifiers);
}

void
dp_print_array_node (demangle_print_state *p, int options, demangle_node *n)
{
  print_modifier *outer = p->modifiers;
  print_modifier links[4];
  dp_push_modifier (p, &links[0], n);
  int used = 1;
  // A qualified array prints as an array of qualified elements.
  for (print_modifier *m = outer; m && dm_is_cv_kind (m->node->kind);
       m = m->next)
    {
      if (m->printed)
        continue;
      // Slot 0 holds the array, which leaves three for qualifiers; a fourth one fails.
      if (used >= 4)
        {
          p->failed = 1;
          p->modifiers = outer;
          return;
        }
      // The copy goes above the array with its flag clear, and the original is then marked as
      // printed. So a const around int [3] prints once, next to the element: int const [3].
      links[used] = *m;
      links[used].next = p->modifiers;
      p->modifiers = &links[used];
      ++used;
      m->printed = 1;
    }

  dp_print_node (p, options, dm_right (n));
  p->modifiers = outer;
  // An element type such as a pointer to function has already placed this array inside its own
  // declarator.
  if (links[0].printed)
    return;
  // Stops before slot 0, the array, which print_array_type writes last.
  while (--used > 0)
    if (!links[used].printed)
      dp_print_modifier (p, options, links[used].node);
  print_array_type (p, options, n, outer);
}

// The scheme of dp_print_generic_modifier for the kinds whose operand is the right child; the left
// one prints as part of the modifier.
void
dp_print_pushed_type (demangle_print_state *p, int options, demangle_node *n)
{
  print_modifier m;
  dp_push_modifier (p, &m, n);
  dp_print_node (p, options, dm_right (n));
  if (!m.printed)
    dp_print_modifier (p, options, n);
  p->modifiers = m.next;
}
