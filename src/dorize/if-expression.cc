// #if expressions: an operator-precedence parser over a stack of
// operators with their operands, evaluating in the cpp_num arithmetic of
// the reader's precision, with the operands' own evaluation (numbers,
// character constants, defined, assertions, names) and every diagnostic.

#include "dorize/numbers.h"

#include "dorize/internal.h"
#include "dorize/literals.h"
#include "dorize/macro.h"
#include "dorize/spelling.h"
#include "diagnostic-core.h"
#include "utility/libvarda.h"

// One entry of the operator stack: an operator and the operand after it.
struct expr_op
{
  // Null in the bottom entry, which stands for no operator, so messages that spell the token must
  // not be given that entry.
  const cpp_token *token;
  // Filled in only once the operand after the operator has been read or reduced; the bottom
  // entry's value ends up as the result of the whole expression.
  cpp_num value;
  location_t loc;
  // The token type, except that a sign in operand position is stored as EXPR_UNARY_PLUS or
  // EXPR_UNARY_MINUS, which the token itself cannot tell.
  int op;
};

namespace {

// Supplies the sign bits wherever a negative value is widened beyond its precision.
const cpp_num_part all_ones = ~static_cast<cpp_num_part> (0);

bool
num_zerop (cpp_num num)
{
  return num.low == 0 && num.high == 0;
}

bool
num_eq (cpp_num a, cpp_num b)
{
  return a.low == b.low && a.high == b.high;
}

cpp_num
make_num (cpp_num_part low, bool is_unsigned = false)
{
  cpp_num num;
  num.high = 0;
  num.low = low;
  num.is_unsigned = is_unsigned;
  num.overflow = false;
  return num;
}

// Inverts the bits and adds one, carrying into the high part only when the low one wraps to 0. The
// one nonzero signed value that negates to itself is the most negative, hence the overflow test:
// at precision 8, 0x80 becomes 0x7f, then 0x80 again.
cpp_num
num_negate (cpp_num num, size_t precision)
{
  cpp_num copy = num;
  num.high = ~num.high;
  num.low = ~num.low;
  if (++num.low == 0)
    num.high++;
  num = num_trim (num, precision);
  num.overflow = !num.is_unsigned && num_eq (num, copy) && !num_zerop (num);
  return num;
}

// Shifts arithmetically for signed values and fills with zeros for unsigned ones. At precision 8,
// 0xf0 (-16) shifted by 2 is first widened with ones, then shifted, then trimmed to 0xfc (-4).
cpp_num
num_rshift (cpp_num num, size_t precision, size_t n)
{
  cpp_num_part fill
    = num.is_unsigned || num_positive (num, precision) ? 0 : all_ones;
  // Every original bit is shifted out, leaving only the fill; this also bounds N for the shifts
  // below.
  if (n >= precision)
    num.high = num.low = fill;
  else
    {
      // Sign-extend to the two parts, then shift.
      if (precision < cpp_num_part_precision)
        {
          num.high = fill;
          num.low |= fill << precision;
        }
      else if (precision < 2 * cpp_num_part_precision)
        num.high |= fill << (precision - cpp_num_part_precision);
      // Moves a whole part down first, so that the remaining count is smaller than the width of a
      // part.
      if (n >= cpp_num_part_precision)
        {
          n -= cpp_num_part_precision;
          num.low = num.high;
          num.high = fill;
        }
      // A zero count must skip this, as the complementary shift would then be by the full width of
      // a part, which C++ leaves undefined.
      if (n)
        {
          num.low = (num.low >> n) | (num.high << (cpp_num_part_precision - n));
          num.high = (num.high >> n) | (fill << (cpp_num_part_precision - n));
        }
    }
  num = num_trim (num, precision);
  num.overflow = false;
  return num;
}

cpp_num
num_lshift (cpp_num num, size_t precision, size_t n)
{
  // No bit survives such a shift, so any nonzero signed value has overflowed.
  if (n >= precision)
    {
      num.overflow = !num.is_unsigned && !num_zerop (num);
      num.high = num.low = 0;
      return num;
    }
  cpp_num before = num;
  size_t m = n;
  if (m >= cpp_num_part_precision)
    {
      m -= cpp_num_part_precision;
      num.high = num.low;
      num.low = 0;
    }
  if (m)
    {
      num.high = (num.high << m) | (num.low >> (cpp_num_part_precision - m));
      num.low <<= m;
    }
  num = num_trim (num, precision);
  // A signed shift overflows when shifting back does not restore the value. At precision 8, 0x40
  // << 1 gives 0x80, and the arithmetic shift back gives 0xc0, not 0x40; 0xc0 << 1 also gives 0x80
  // but comes back intact.
  num.overflow = !num.is_unsigned
                 && !num_eq (num_rshift (num, precision, n), before);
  return num;
}

// A greater or equal B.
bool
num_greater_eq (cpp_num a, cpp_num b, size_t precision)
{
  // Two signed values of different sign are settled by the sign alone. In all other cases the raw
  // bits compare correctly, and with one unsigned operand a negative one counts as a huge value,
  // as C's conversions require.
  if (!a.is_unsigned && !b.is_unsigned)
    {
      bool a_positive = num_positive (a, precision);
      if (a_positive != num_positive (b, precision))
        return a_positive;
    }
  return a.high > b.high || (a.high == b.high && a.low >= b.low);
}

cpp_num
truth (bool value)
{
  return make_num (value);
}

unsigned __int128
as_wide (cpp_num num)
{
  return (static_cast<unsigned __int128> (num.high) << 64) | num.low;
}

cpp_num
from_wide (unsigned __int128 v)
{
  cpp_num num = make_num (static_cast<cpp_num_part> (v));
  num.high = static_cast<cpp_num_part> (v >> 64);
  return num;
}

// Multiplies the magnitudes in parts of 64 bits and puts the sign back at the end. The most
// negative value stays as it is under num_negate, but its bits read as unsigned are the right
// magnitude.
cpp_num
num_mul (cpp_num lhs, cpp_num rhs, size_t precision)
{
  bool is_unsigned = lhs.is_unsigned || rhs.is_unsigned;
  bool negate = false;
  if (!is_unsigned)
    {
      if (!num_positive (lhs, precision))
        negate = !negate, lhs = num_negate (lhs, precision);
      if (!num_positive (rhs, precision))
        negate = !negate, rhs = num_negate (rhs, precision);
    }
  // The product of two nonzero high parts would start at bit 128, beyond what the result can hold,
  // so it is only noted and not computed.
  bool overflow = lhs.high && rhs.high;
  unsigned __int128 product
    = static_cast<unsigned __int128> (lhs.low) * rhs.low;
  // A cross product counts from bit 64 up, so whatever it has above its own low 64 bits is lost in
  // the shift.
  unsigned __int128 cross
    = static_cast<unsigned __int128> (lhs.high) * rhs.low;
  if (cross >> 64)
    overflow = true;
  product += cross << 64;
  cross = static_cast<unsigned __int128> (lhs.low) * rhs.high;
  if (cross >> 64)
    overflow = true;
  product += cross << 64;
  cpp_num result = from_wide (product);
  cpp_num trimmed = num_trim (result, precision);
  // Bits removed by the trim mean that the magnitude did not fit the precision.
  if (!num_eq (trimmed, result))
    overflow = true;
  result = trimmed;
  if (negate)
    result = num_negate (result, precision);
  result.is_unsigned = is_unsigned;
  // Unsigned products wrap silently. A signed one also overflows when its sign comes out wrong: at
  // precision 8, 16 * 8 gives 0x80, which is negative though no sign was due, while -16 * 8 gives
  // the same bits rightly.
  result.overflow
    = !is_unsigned
      && (overflow
          || (num_positive (result, precision) == negate
              && !num_zerop (result)));
  return result;
}

// Parses one directive's expression. parse reads tokens, stores operands through eval_token and
// pushes operators, while reduce applies stacked operators as soon as the next one binds no
// tighter. Both adjust the reader's unevaluated_depth, which the evaluators consult to keep quiet
// in operands that do not count.
class expression_parser
{
public:
  expression_parser (cpp_reader *reader, bool is_if)
    : reader (reader), is_if (is_if), precision (reader->opts.precision)
  {
  }
  bool parse ();

private:
  cpp_reader *reader;
  // Affects only the directive name shown in messages.
  bool is_if;
  size_t precision;

  // Operands that short-circuiting or an unchosen ?: arm leaves out are still parsed and computed,
  // but with a nonzero depth, so that their warnings and overflows are not reported.
  bool evaluated () const { return reader->state.unevaluated_depth == 0; }
  const char *text (const cpp_token *token)
  {
    return reinterpret_cast<const char *> (cpp_token_as_text (reader, token));
  }

  cpp_num eval_token (const cpp_token *token, location_t loc);
  cpp_num eval_number (const cpp_token *token, location_t loc);
  cpp_num eval_charconst (const cpp_token *token);
  cpp_num eval_defined ();
  cpp_num unary_op (cpp_num num, int op);
  cpp_num binary_op (cpp_num lhs, cpp_num rhs, int op);
  cpp_num divide (cpp_num lhs, cpp_num rhs, int op, location_t loc);
  void check_promotion (const expr_op *top);
  expr_op *reduce (expr_op *top, int op);
};

// Only a plain integer yields its own value. Floating and imaginary constants are reported and
// become a signed 0, so the parse goes on and can find further errors.
cpp_num
expression_parser::eval_number (const cpp_token *token, location_t loc)
{
  unsigned int flags = cpp_classify_number (reader, token, nullptr, loc);
  if (flags & CN_USERDEF)
    cpp_error_with_line (reader, CPP_DL_ERROR, loc, 0,
                         "user-defined literal in preprocessor expression");
  switch (flags & CN_CATEGORY)
    {
    case CN_FLOATING:
      cpp_error_with_line (reader, CPP_DL_ERROR, loc, 0,
                           "floating constant in preprocessor expression");
      break;
    case CN_INTEGER:
      if (!(flags & CN_IMAGINARY))
        return cpp_interpret_integer (reader, token, flags);
      cpp_error_with_line (reader, CPP_DL_ERROR, loc, 0,
                           "imaginary number in preprocessor expression");
      break;
    default:
      break;
    }
  return make_num (0);
}

cpp_num
expression_parser::eval_charconst (const cpp_token *token)
{
  unsigned int chars;
  int is_unsigned;
  cppchar_t c = cpp_interpret_charconst (reader, token, &chars, &is_unsigned);
  cpp_num num = make_num (c, is_unsigned);
  // make_num leaves the upper bits zero, so a signed constant with bit 31 set must be extended by
  // hand: 0xffffffff would otherwise read as 4294967295 and not as -1.
  if (!is_unsigned && (c & 0x80000000u))
    {
      num.low |= all_ones << 32;
      num.high = all_ones;
      num = num_trim (num, precision);
    }
  return num;
}

// Reads the operand itself, with or without parentheses, so parse counts only the "defined" token.
// Errors clear the node or leave it null instead of returning, because every path has to reach the
// decrement of expansion_blockers at the end.
cpp_num
expression_parser::eval_defined ()
{
  // Taken before any token is read, since reading the operand may leave the current context.
  const expansion_context *initial = reader->current_context;
  // Keeps the operand from being macro-expanded, which would replace the very name being asked
  // about.
  reader->state.expansion_blockers++;
  cpp_hashnode *node = nullptr;
  const cpp_token *token = cpp_get_token (reader);
  bool paren = token->type == CPP_OPEN_PAREN;
  if (paren)
    token = cpp_get_token (reader);
  if (token->type == CPP_NAME)
    {
      node = token->val.node.node;
      if (paren && cpp_get_token (reader)->type != CPP_CLOSE_PAREN)
        {
          cpp_error (reader, CPP_DL_ERROR, "missing ')' after \"defined\"");
          node = nullptr;
        }
    }
  else
    {
      cpp_error (reader, CPP_DL_ERROR,
                 "operator \"defined\" requires an identifier");
      if (token->flags & TF_NAMED_OPERATOR)
        cpp_error (reader, CPP_DL_ERROR,
                   "(\"%s\" is an alternative token for \"%s\" in C++)",
                   text (token),
                   cpp_token_type_spelling (
                     static_cast<cpp_ttype> (token->type), 0));
    }

  bool defined = false;
  if (node)
    {
      // True when "defined" itself came from an expansion, or when fetching the operand changed
      // the context.
      if ((reader->current_context != initial
           || initial != &reader->bottom_context)
          && reader->opts.warn_defined_in_expansion)
        cpp_pedwarning (reader, CPP_W_EXPANSION_TO_DEFINED,
                        "this use of \"defined\" may not be portable");
      defined = cpp_defined_macro_p (node);
      // The macro pointer is null while the definition is deferred, so it must be tested before it
      // is followed.
      if (node->node_kind == HN_USER_MACRO && node->payload.macro)
        node->payload.macro->used = 1;
      // A name not yet marked as used is announced first, and a refusal makes it count as not
      // defined even though the test above said otherwise.
      if (!(node->node_flags & HN_USED)
          && !_cpp_notify_macro_use (reader, node, token->location))
        defined = false;
      // The guard of "#if !defined X"; the parser checks the rest.
      reader->negated_if_macro = node;
    }
  reader->state.expansion_blockers--;
  return truth (defined);
}

// Handles exactly the token types that parse treats as operands; a type added there needs a case
// here too, or it ends in the unreachable default.
cpp_num
expression_parser::eval_token (const cpp_token *token, location_t loc)
{
  switch (token->type)
    {
    case CPP_NUMBER:
      return eval_number (token, loc);

    case CPP_CHAR:
    case CPP_WCHAR:
    case CPP_CHAR16:
    case CPP_CHAR32:
    case CPP_UTF8CHAR:
      return eval_charconst (token);

    case CPP_NAME:
      {
        const cpp_hashnode *node = token->val.node.node;
        // Tested before the general rule for names, which would turn "defined" into 0.
        if (node == reader->defined_node)
          return eval_defined ();
        if (reader->opts.true_false_in_if
            && (node == reader->true_node || node == reader->false_node))
          return truth (node == reader->true_node);
        // A name still standing here counts as 0. In "0 && X" the depth is already raised when X
        // is read, so X gives no warning.
        if (reader->opts.warn_undef && evaluated ())
          cpp_warning_with_line (reader, CPP_W_UNDEF, loc, 0,
                                 "\"%s\" is not defined, evaluates to 0",
                                 _cpp_node_name (node));
        return make_num (0);
      }

    case CPP_HASH:
      {
        if (!reader->state.skipping_group)
          {
            if (reader->opts.pedantic)
              cpp_pedwarning (reader, CPP_W_PEDANTIC,
                              "assertions are a ZAF extension");
            else if (reader->opts.warn_deprecated)
              cpp_warning (reader, CPP_W_DEPRECATED,
                           "assertions are a deprecated extension");
          }
        unsigned int value;
        _cpp_test_assertion (reader, &value);
        return make_num (value);
      }

    default:
      zaf_unreachable ();
    }
}

// Each case yields a fresh overflow flag. An operand such as a parenthesized sum may still carry
// one that was already reported, and reduce would report it again.
cpp_num
expression_parser::unary_op (cpp_num num, int op)
{
  switch (op)
    {
    case EXPR_UNARY_PLUS:
      if (reader->opts.warn_traditional && evaluated ())
        cpp_warning (reader, CPP_W_TRADITIONAL,
                     "traditional C rejects the unary plus operator");
      num.overflow = false;
      return num;
    case EXPR_UNARY_MINUS:
      return num_negate (num, precision);
    case CPP_COMPL:
      num.high = ~num.high;
      num.low = ~num.low;
      num = num_trim (num, precision);
      num.overflow = false;
      return num;
    case CPP_NOT:
      return truth (num_zerop (num));
    default:
      zaf_unreachable ();
    }
}

// Computes the operators whose operands need no location for messages. A shift keeps the
// signedness of its left operand, while a sum or difference is unsigned if either operand is.
cpp_num
expression_parser::binary_op (cpp_num lhs, cpp_num rhs, int op)
{
  switch (op)
    {
    case CPP_LSHIFT:
    case CPP_RSHIFT:
      {
        // A negative count shifts the other way.
        if (!rhs.is_unsigned && !num_positive (rhs, precision))
          {
            op = op == CPP_LSHIFT ? CPP_RSHIFT : CPP_LSHIFT;
            rhs = num_negate (rhs, precision);
          }
        // A count that needs the high part is replaced by the largest size_t, which both shift
        // functions treat as shifting out everything.
        size_t n = rhs.high ? ~static_cast<size_t> (0)
                            : static_cast<size_t> (rhs.low);
        return op == CPP_LSHIFT ? num_lshift (lhs, precision, n)
                                : num_rshift (lhs, precision, n);
      }

    case CPP_PLUS:
    case CPP_MINUS:
      {
        cpp_num result;
        if (op == CPP_PLUS)
          {
            // The low sum has wrapped exactly when it is smaller than one of its addends, and that
            // gives the carry of 1.
            result.low = lhs.low + rhs.low;
            result.high = lhs.high + rhs.high + (result.low < lhs.low);
          }
        else
          {
            result.low = lhs.low - rhs.low;
            // Likewise, a low difference larger than the left operand shows that a borrow is due.
            result.high = lhs.high - rhs.high - (result.low > lhs.low);
          }
        result.is_unsigned = lhs.is_unsigned || rhs.is_unsigned;
        result.overflow = false;
        result = num_trim (result, precision);
        if (!result.is_unsigned)
          {
            bool left = num_positive (lhs, precision);
            bool same_signs = left == num_positive (rhs, precision);
            // A sum can overflow only with operands of the same sign, a difference only with
            // operands of different signs, and it shows as a result whose sign is not the left
            // one's. At precision 8, 100 + 100 gives 0xc8, which is negative.
            result.overflow = (op == CPP_PLUS ? same_signs : !same_signs)
                              && left != num_positive (result, precision);
          }
        return result;
      }

    case CPP_COMMA:
      // From C99 on, a comma in an unevaluated operand passes without this warning; before that,
      // evaluation makes no difference.
      if (reader->opts.pedantic && (!reader->opts.c99 || evaluated ()))
        cpp_pedwarning (reader, CPP_W_PEDANTIC,
                        "comma operator in operand of #if");
      return rhs;

    default:
      zaf_unreachable ();
    }
}

// Divides magnitudes, so the quotient truncates toward zero and the remainder takes the sign of
// the left operand: -7 / 2 gives -3 and -7 % 2 gives -1.
cpp_num
expression_parser::divide (cpp_num lhs, cpp_num rhs, int op, location_t loc)
{
  bool is_unsigned = lhs.is_unsigned || rhs.is_unsigned;
  // Returns before the division proper in any case, but reports only an evaluated one: "0 && 1 /
  // 0" is silent.
  if (num_zerop (rhs))
    {
      if (evaluated ())
        cpp_error_with_line (reader, CPP_DL_ERROR, loc, 0,
                             "division by zero in #if");
      lhs.is_unsigned = is_unsigned;
      return lhs;
    }
  bool left_negative = false, right_negative = false;
  if (!is_unsigned)
    {
      if ((left_negative = !num_positive (lhs, precision)))
        lhs = num_negate (lhs, precision);
      if ((right_negative = !num_positive (rhs, precision)))
        rhs = num_negate (rhs, precision);
    }
  // The magnitudes, each within the precision.
  unsigned __int128 a = as_wide (num_trim (lhs, precision));
  unsigned __int128 b = as_wide (num_trim (rhs, precision));
  cpp_num result;
  if (op == CPP_DIV)
    {
      result = from_wide (a / b);
      result.is_unsigned = is_unsigned;
      if (left_negative != right_negative)
        result = num_negate (result, precision);
      // The sign is wrong only for the most negative value divided by -1: at precision 8 the
      // magnitude 128 comes out as 0x80, negative where a positive quotient was due.
      result.overflow = !is_unsigned
                        && num_positive (result, precision)
                             == (left_negative != right_negative)
                        && !num_zerop (result);
    }
  else
    {
      result = from_wide (a % b);
      result.is_unsigned = is_unsigned;
      if (left_negative)
        result = num_negate (result, precision);
      result.overflow = false;
    }
  result.is_unsigned = is_unsigned;
  return result;
}

// Warns about a negative signed operand paired with an unsigned one, such as the -1 in "-1 < 0u",
// which is compared as the largest value. Must run before the reduction overwrites the left
// operand in the entry below.
void
expression_parser::check_promotion (const expr_op *top)
{
  const cpp_num &left = top[-1].value, &right = top->value;
  if (left.is_unsigned == right.is_unsigned)
    return;
  if (right.is_unsigned)
    {
      if (!num_positive (left, precision))
        cpp_warning_with_line (reader, CPP_W_NUM_SIGN_CHANGE, top[-1].loc, 0,
                               "the left operand of \"%s\" changes sign "
                               "when promoted",
                               text (top->token));
    }
  else if (!num_positive (right, precision))
    cpp_warning_with_line (reader, CPP_W_NUM_SIGN_CHANGE, top->loc, 0,
                           "the right operand of \"%s\" changes sign when "
                           "promoted",
                           text (top->token));
}

// Relies on the order of the enumerators. CPP_EOF has to lie within this range, since the bottom
// entry of the stack carries it and reduce would otherwise reject it.
bool
is_operator_kind (int op)
{
  return op >= CPP_NOT && op <= EXPR_UNARY_MINUS;
}

// Reduces the stack before operator OP; the new top, or null after an
// error.
expr_op *
expression_parser::reduce (expr_op *top, int op)
{
  // Checked first because the operator is about to index the priority table.
  if (!is_operator_kind (top->op))
    {
      cpp_error (reader, CPP_DL_ICE, "impossible operator '%u'",
                 static_cast<unsigned int> (top->op));
      return nullptr;
    }
  // An opening parenthesis begins an operand, so the operators before it still wait for their
  // right side.
  if (op == CPP_OPEN_PAREN)
    return top;

  // Equal priorities reduce for left-associative operators.
  int prio = _cpp_expr_op_table[op].priority
             - ((_cpp_expr_op_table[op].flags & EXPR_LEFT_ASSOC) != 0);
  // In "8 - 3 - 2" the second minus counts one below its own priority, so the first is reduced to
  // 5 before it is pushed. An operator without the left-associative flag leaves its equals on the
  // stack, and they group from the right.
  while (prio < _cpp_expr_op_table[top->op].priority)
    {
      if (reader->opts.warn_sign_change
          && (_cpp_expr_op_table[top->op].flags & EXPR_CHECK_PROMOTION))
        check_promotion (top);

      // This entry holds the left operand and receives the result. For a unary operator its value
      // was still unset, as that operator began the operand.
      expr_op *below = top - 1;
      switch (top->op)
        {
        case EXPR_UNARY_PLUS:
        case EXPR_UNARY_MINUS:
        case CPP_NOT:
        case CPP_COMPL:
          below->value = unary_op (top->value, top->op);
          below->loc = top->loc;
          break;

        case CPP_PLUS:
        case CPP_MINUS:
        case CPP_RSHIFT:
        case CPP_LSHIFT:
        case CPP_COMMA:
          below->value = binary_op (below->value, top->value, top->op);
          below->loc = top->loc;
          break;

        case CPP_GREATER:
        case CPP_LESS:
        case CPP_GREATER_EQ:
        case CPP_LESS_EQ:
          {
            // All four relations follow from "greater or equal" and "equal": for 3 < 5 the first
            // is false, so !ge gives 1.
            bool ge = num_greater_eq (below->value, top->value, precision);
            bool eq = num_eq (below->value, top->value);
            bool result = top->op == CPP_GREATER_EQ ? ge
                          : top->op == CPP_LESS     ? !ge
                          : top->op == CPP_GREATER  ? ge && !eq
                                                    : !ge || eq;
            below->value = truth (result);
            below->loc = top->loc;
            break;
          }

        case CPP_EQ_EQ:
        case CPP_NOT_EQ:
          below->value = truth (num_eq (below->value, top->value)
                                == (top->op == CPP_EQ_EQ));
          below->loc = top->loc;
          break;

        case CPP_AND:
        case CPP_OR:
        case CPP_XOR:
          {
            cpp_num &l = below->value;
            const cpp_num &r = top->value;
            l.is_unsigned = l.is_unsigned || r.is_unsigned;
            l.overflow = false;
            if (top->op == CPP_AND)
              l.low &= r.low, l.high &= r.high;
            else if (top->op == CPP_OR)
              l.low |= r.low, l.high |= r.high;
            else
              l.low ^= r.low, l.high ^= r.high;
            below->loc = top->loc;
            break;
          }

        case CPP_MULT:
          below->value = num_mul (below->value, top->value, precision);
          below->loc = top->loc;
          break;

        case CPP_DIV:
        case CPP_MOD:
          below->value = divide (below->value, top->value, top->op,
                                 top->token->location);
          below->loc = top->loc;
          break;

        case CPP_OR_OR:
        case CPP_AND_AND:
          {
            bool left = !num_zerop (below->value);
            bool right = !num_zerop (top->value);
            // Takes back the increment parse made when the left operand alone decided the result.
            // The two tests must agree, or the depth drifts and later diagnostics are lost or
            // wrongly given.
            if (top->op == CPP_OR_OR ? left : !left)
              reader->state.unevaluated_depth--;
            below->value
              = truth (top->op == CPP_OR_OR ? left || right : left && right);
            below->loc = top->loc;
            top = below;
            continue;
          }

        case CPP_OPEN_PAREN:
          // Only a closing parenthesis may pass an open one; any other operator that gets this
          // far, the end of the line included, finds it unclosed.
          if (op != CPP_CLOSE_PAREN)
            {
              cpp_error_with_line (reader, CPP_DL_ERROR, top->token->location,
                                   0, "missing ')' in expression");
              return nullptr;
            }
          // The group's value becomes the operand of whatever stood before the parenthesis.
          // Returning at once keeps the ')' from reducing operators outside its own pair.
          below->value = top->value;
          below->loc = top->loc;
          return below;

        case CPP_COLON:
          {
            // Below the ':' is the '?', below that its condition.
            expr_op *condition = top - 2;
            // The result is unsigned if either arm is, even the one not chosen: "(1 ? -1 : 0u) >
            // 0" is true because the -1 becomes unsigned.
            bool is_unsigned = below->value.is_unsigned
                               || top->value.is_unsigned;
            // With a true condition the depth was raised at the ':' and is lowered here. With a
            // false one it was raised at the '?' and already lowered at the ':', so nothing is
            // left to undo.
            if (!num_zerop (condition->value))
              {
                reader->state.unevaluated_depth--;
                condition->value = below->value;
                condition->loc = below->loc;
              }
            else
              {
                condition->value = top->value;
                condition->loc = top->loc;
              }
            condition->value.is_unsigned = is_unsigned;
            top = condition;
            continue;
          }

        case CPP_QUERY:
          // The '?' stays on the stack while its middle operand goes on past a comma, or until
          // parse has matched it with the ':'.
          if (op == CPP_COMMA || op == CPP_COLON)
            return top;
          cpp_error (reader, CPP_DL_ERROR, "'?' without following ':'");
          return nullptr;

        default:
          cpp_error (reader, CPP_DL_ICE, "impossible operator '%u'",
                     static_cast<unsigned int> (top->op));
          return nullptr;
        }

      top = below;
      // Checked after each ordinary reduction, so an overflow is reported at the operator that
      // caused it, and not at all in an unevaluated operand.
      if (top->value.overflow && evaluated ())
        cpp_pedwarning (reader, CPP_W_PEDANTIC,
                        "integer overflow in preprocessor expression");
    }

  // A matching '(' would have returned from inside the loop.
  if (op == CPP_CLOSE_PAREN)
    {
      cpp_error (reader, CPP_DL_ERROR, "missing '(' in expression");
      return nullptr;
    }
  return top;
}

// Alternates between expecting an operand and an operator, tracked in want_value. For "1 + 2 * 3"
// the entries hold 1, then + with 2, then * with 3; the end of the line reduces the last two to 6,
// then all to 7, and the result is true. A failed parse yields false.
bool
expression_parser::parse ()
{
  // Must be reset for each directive, since the error returns below can leave it raised.
  reader->state.unevaluated_depth = 0;
  reader->negated_if_macro = nullptr;
  expr_op *top = reader->op_stack;
  // The bottom entry acts as an operator that is not reduced, so every real operator has an entry
  // beneath it for its result. The stack must already have room for this one.
  top->op = CPP_EOF;
  top->token = nullptr;
  top->value = make_num (0);
  top->loc = 0;
  bool want_value = true, leading_not = false;
  // Counts the tokens read here, without padding and without those eval_defined takes for itself:
  // "!defined X" makes three, the '!', "defined" and the end of the line.
  unsigned int lexed = 0;
  const char *directive = is_if ? "#if" : "#elif";

  for (;;)
    {
      location_t loc;
      const cpp_token *token = cpp_get_token_with_location (reader, &loc);
      if (token->type == CPP_PADDING)
        continue;
      lexed++;
      int op = token->type;
      switch (op)
        {
        case CPP_NUMBER:
        case CPP_CHAR:
        case CPP_WCHAR:
        case CPP_CHAR16:
        case CPP_CHAR32:
        case CPP_UTF8CHAR:
        case CPP_NAME:
        case CPP_HASH:
          if (!want_value)
            {
              cpp_error_with_line (reader, CPP_DL_ERROR, loc, 0,
                                   "missing binary operator before token "
                                   "\"%s\"",
                                   text (token));
              return false;
            }
          want_value = false;
          top->value = eval_token (token, loc);
          top->loc = loc;
          continue;

        case CPP_NOT:
          // A later '!' clears the flag again, so it stays set only when the single '!' opens the
          // expression.
          leading_not = lexed == 1;
          break;
        case CPP_PLUS:
          // In "1 - -2" the first minus finds an operand before it and stays binary, while the
          // second finds none and becomes unary.
          if (want_value)
            op = EXPR_UNARY_PLUS;
          break;
        case CPP_MINUS:
          if (want_value)
            op = EXPR_UNARY_MINUS;
          break;
        default:
          // Only the operators the tokenizer shares with this parser.
          if (op < CPP_NOT || op > CPP_LESS_EQ)
            {
              cpp_error_with_line (reader, CPP_DL_ERROR, loc, 0,
                                   "token \"%s\" is not valid in "
                                   "preprocessor expressions",
                                   text (token));
              return false;
            }
          break;
        }

      // Operators that take no left operand, such as '(' or '!', may appear only where an operand
      // is expected; all others must follow one.
      if (_cpp_expr_op_table[op].flags & EXPR_NO_LEFT_OPERAND)
        {
          if (!want_value)
            {
              cpp_error_with_line (reader, CPP_DL_ERROR, loc, 0,
                                   "missing binary operator before token "
                                   "\"%s\"",
                                   text (token));
              return false;
            }
        }
      else if (want_value)
        {
          // These tests run from the most specific message to the most general: an empty pair of
          // parentheses, an empty expression, then "1 +" lacking its right side, and finally "* 3"
          // lacking its left.
          if (op == CPP_CLOSE_PAREN && top->op == CPP_OPEN_PAREN)
            {
              cpp_error_with_line (reader, CPP_DL_ERROR, loc, 0,
                                   "missing expression between '(' and ')'");
              return false;
            }
          if (op == CPP_EOF && top->op == CPP_EOF)
            {
              cpp_error_with_line (reader, CPP_DL_ERROR, loc, 0,
                                   "%s with no expression", directive);
              return false;
            }
          if (top->op != CPP_EOF && top->op != CPP_OPEN_PAREN)
            {
              cpp_error_with_line (reader, CPP_DL_ERROR, loc, 0,
                                   "operator '%s' has no right operand",
                                   text (top->token));
              return false;
            }
          if (op != CPP_CLOSE_PAREN && op != CPP_EOF)
            {
              cpp_error_with_line (reader, CPP_DL_ERROR, loc, 0,
                                   "operator '%s' has no left operand",
                                   text (token));
              return false;
            }
          // A missing parenthesis is reported by the reduction.
        }

      // From here on the top entry's value is the complete left operand of the new operator, which
      // the depth changes below depend on.
      top = reduce (top, op);
      if (!top)
        return false;
      if (op == CPP_EOF)
        break;
      // The group now counts as a finished operand, so nothing is pushed and want_value stays
      // false.
      if (op == CPP_CLOSE_PAREN)
        continue;

      switch (op)
        {
        case CPP_OR_OR:
          // A true left side settles an "||", so the right side is parsed unevaluated until reduce
          // lowers the depth again.
          if (!num_zerop (top->value))
            reader->state.unevaluated_depth++;
          break;
        case CPP_AND_AND:
        case CPP_QUERY:
          // A false left side settles an "&&", and a false condition leaves out the first arm of a
          // "?:".
          if (num_zerop (top->value))
            reader->state.unevaluated_depth++;
          break;
        case CPP_COLON:
          if (top->op != CPP_QUERY)
            {
              cpp_error_with_line (reader, CPP_DL_ERROR, loc, 0,
                                   " ':' without preceding '?'");
              return false;
            }
          // The condition lies one entry below the '?'. If it is true, the arm that follows is the
          // one to skip; if it is false, the skipping of the first arm ends here.
          if (!num_zerop (top[-1].value))
            reader->state.unevaluated_depth++;
          else
            reader->state.unevaluated_depth--;
          break;
        default:
          break;
        }

      want_value = true;
      // Growing the stack may move it, so a pointer to an entry taken before this call is no
      // longer valid; only the returned slot may be used.
      if (++top == reader->op_limit)
        top = _cpp_expand_op_stack (reader);
      top->op = op;
      top->token = token;
      top->loc = loc;
    }

  // Only "!defined X" as a whole names a guard.
  if (reader->negated_if_macro && !(leading_not && lexed == 3))
    reader->negated_if_macro = nullptr;

  // The final reduction should leave nothing but the bottom entry, so anything more is an internal
  // error and not one in the user's expression.
  if (top != reader->op_stack)
    {
      cpp_error_with_line (reader, CPP_DL_ICE, top->loc, 0,
                           "unbalanced stack in %s", directive);
      return false;
    }
  return !num_zerop (top->value);
}

} // namespace

// To be called when the next slot is the old limit. Returns that slot in the new block: a full
// stack of 20 entries grows to 60 and gives back entry 20. The added constant lets even an empty
// stack grow.
expr_op *
_cpp_expand_op_stack (cpp_reader *reader)
{
  size_t old_size = static_cast<size_t> (reader->op_limit - reader->op_stack);
  size_t new_size = old_size * 2 + 20;
  reader->op_stack = static_cast<expr_op *> (
    xrealloc (reader->op_stack, new_size * sizeof (expr_op)));
  reader->op_limit = reader->op_stack + new_size;
  return reader->op_stack + old_size;
}

bool
_cpp_parse_expr (cpp_reader *reader, bool is_if)
{
  return expression_parser (reader, is_if).parse ();
}

// Fills the bits above the precision of a negative signed value and leaves others alone: at
// precision 8, low 0x80 becomes all ones above bit 7, in both parts. At twice the part width there
// is nothing left to fill.
cpp_num
cpp_num_sign_extend (cpp_num num, size_t precision)
{
  if (num.is_unsigned || num_positive (num, precision))
    return num;
  if (precision < cpp_num_part_precision)
    {
      num.low |= all_ones << precision;
      num.high = all_ones;
    }
  else if (precision < 2 * cpp_num_part_precision)
    num.high |= all_ones << (precision - cpp_num_part_precision);
  return num;
}
