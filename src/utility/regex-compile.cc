// The pattern compiler of the regular-expression engine: reads a pattern
// under a syntax word and emits the byte-coded program that the matcher
// runs.  Items that an operator repeats are wrapped afterwards by inserting
// loop instructions in front of them, so the program grows by insertion as
// well as by appending.

#include "utility/xregex.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// A single pass from left to right over the pattern appends instructions to re->program;
// compile_program sets it up. Four offsets steer it: laststart marks the item an operator would
// repeat, pending_exact the literal string that may still grow, begalt the start of the current
// alternative, and fixup a jump still without a target. An insertion shifts what lies behind it,
// so code that inserts must renew or clear the offsets pointing there. reserve may move the
// program, so pointers into it are taken only after the last allocation. Steps that can fail
// return zero or an error code, which callers pass on.
int xre_max_failures = 4000;
unsigned long xre_syntax_options;
char xre_word_bytes[256];
bool xre_word_bytes_ready;

namespace {

// Branch targets are 16-bit relative numbers.
constexpr unsigned long max_program = 65536;
// The largest count that an interval accepts; `{n,}' uses it as its upper limit.
constexpr int max_bound = 32767;
// Group numbers are stored in one byte. Later groups are still counted and paired, but get no
// instructions.
constexpr unsigned max_registered_group = 255;

// The state of the enclosing level, saved by open and restored by close. The saved offsets stay
// valid because insertions made inside the group happen at or behind its first byte.
struct open_group
{
  long begalt;
  long fixup;
  long start;
  unsigned number;
};

struct compiler
{
  regex_t *re;
  unsigned long syntax;
  const unsigned char *pattern;
  const unsigned char *p;
  const unsigned char *pend;
  const unsigned char *map;

  // -1 when there is nothing to repeat, as at the start of the pattern, of a group or of an
  // alternative.
  long laststart = -1;
  // Offset of an OP_EXACT whose length byte may still be raised, or -1.
  long pending_exact = -1;
  long begalt = 0;
  // Offset of the newest OP_JUMP_PAST_ALT on this level whose operand is not filled in yet, or -1.
  long fixup = -1;
  unsigned group_number = 0;

  // Grown by push_group and released by compile_program, whether or not the compilation succeeds.
  open_group *stack = nullptr;
  size_t stack_size = 0;
  size_t stack_room = 0;

  unsigned char
  translate (unsigned char c) const
  {
    return map ? map[c] : c;
  }

  bool
  has (unsigned long bit) const
  {
    return (syntax & bit) != 0;
  }

  unsigned long
  end () const
  {
    return re->program_size;
  }

  int reserve (unsigned long extra);
  int emit (unsigned char byte);
  int emit2 (unsigned char a, unsigned char b);
  int insert (long at, unsigned long length);
  int store_number (long at, long target);
  int store_jump (long at, regex_opcode op, long target);
  int insert_jump (long at, regex_opcode op, long target_after_insert);
  int push_group ();

  int run ();
  int literal (unsigned char c);
  int repetition (unsigned char c);
  int interval (const unsigned char *brace);
  int bracket ();
  int alternative ();
  int open ();
  int close ();
  int emit_interval (int lower, int upper);
  bool is_open (unsigned number) const;
  bool anchor_start_here () const;
  bool anchor_end_here () const;
  bool next_is_operator () const;
};

// Makes room for EXTRA more bytes without changing program_size. The capacity doubles up to
// max_program: with 30 of 32 bytes used, asking for 34 needs 64 and gives 64. When realloc fails,
// the old block stays in place and still belongs to RE.
int
compiler::reserve (unsigned long extra)
{
  unsigned long need = re->program_size + extra;
  if (need <= re->program_capacity)
    return XREG_OK;
  if (need > max_program)
    return XREG_ESIZE;
  unsigned long room = re->program_capacity ? re->program_capacity : 32;
  while (room < need)
    room *= 2;
  if (room > max_program)
    room = max_program;
  void *block = realloc (re->program, room);
  if (!block)
    return XREG_ESPACE;
  re->program = static_cast<unsigned char *> (block);
  re->program_capacity = room;
  return XREG_OK;
}

int
compiler::emit (unsigned char byte)
{
  if (int err = reserve (1))
    return err;
  re->program[re->program_size++] = byte;
  return XREG_OK;
}

int
compiler::emit2 (unsigned char a, unsigned char b)
{
  if (int err = reserve (2))
    return err;
  re->program[re->program_size++] = a;
  re->program[re->program_size++] = b;
  return XREG_OK;
}

// Opens a gap of LENGTH bytes at AT.
int
compiler::insert (long at, unsigned long length)
{
  if (int err = reserve (length))
    return err;
  // The gap keeps stale bytes until the caller fills it. Relative jumps that lie wholly behind AT
  // move together with their targets and stay right.
  memmove (re->program + at + length, re->program + at,
           re->program_size - at);
  re->program_size += length;
  return XREG_OK;
}

// Stores at AT the number that leads from AT + 2 to TARGET.  A distance
// that does not fit the operand makes the program too big.
int
compiler::store_number (long at, long target)
{
  // The operand counts from the byte after itself and is stored low byte first. At 1 with target 9
  // the number is 6, stored as 6 and 0; at 10 with target 3 it is -9, stored as 0xf7 and 0xff.
  long number = target - (at + 2);
  if (number < -32768 || number > 32767)
    return XREG_ESIZE;
  re->program[at] = number & 0xff;
  re->program[at + 1] = (number >> 8) & 0xff;
  return XREG_OK;
}

int
compiler::store_jump (long at, regex_opcode op, long target)
{
  re->program[at] = op;
  return store_number (at + 1, target);
}

// Inserts a jump at AT whose target is given in the program as it is after
// the insertion.
int
compiler::insert_jump (long at, regex_opcode op, long target)
{
  // Callers compute the target before the gap exists, so they add the jump's own 3 bytes
  // themselves, as in end () + 3.
  if (int err = insert (at, 3))
    return err;
  return store_jump (at, op, target);
}

// Must run after group_number was raised and before the level's offsets are reset: the entry
// carries the new group's number together with the outer begalt and fixup. Its start is where
// OP_GROUP_START will go.
int
compiler::push_group ()
{
  if (stack_size == stack_room)
    {
      size_t room = stack_room ? stack_room * 2 : 32;
      void *block = realloc (stack, room * sizeof *stack);
      if (!block)
        return XREG_ESPACE;
      stack = static_cast<open_group *> (block);
      stack_room = room;
    }
  stack[stack_size++] = { begalt, fixup, static_cast<long> (end ()),
                          group_number };
  return XREG_OK;
}

bool
compiler::is_open (unsigned number) const
{
  for (size_t i = 0; i < stack_size; ++i)
    if (stack[i].number == number)
      return true;
  return false;
}

// P points just after the `^'.
bool
compiler::anchor_start_here () const
{
  // AT is the `^' itself. Behind a group or alternation operator it is an anchor, but only in the
  // form that the syntax treats as the operator: with SYN_PLAIN_PARENS the `^' in `(^a' is an
  // anchor and in `\(^a' it is not. ESCAPED looks two bytes back only when two bytes exist.
  const unsigned char *at = p - 1;
  if (at == pattern || has (SYN_ANCHORS_ANYWHERE))
    return true;
  unsigned char prev = at[-1];
  bool escaped = at - pattern >= 2 && at[-2] == '\\';
  if (prev == '(' && (has (SYN_PLAIN_PARENS) ? !escaped : escaped))
    return true;
  if (prev == '|' && (has (SYN_PLAIN_VBAR) ? !escaped : escaped))
    return true;
  return false;
}

// P points just after the `$'.
bool
compiler::anchor_end_here () const
{
  // The end test comes first because the tests below read *p.
  if (p == pend || has (SYN_ANCHORS_ANYWHERE))
    return true;
  if (has (SYN_PLAIN_PARENS) ? *p == ')'
                             : (pend - p >= 2 && p[0] == '\\' && p[1] == ')'))
    return true;
  if (has (SYN_PLAIN_VBAR) ? *p == '|'
                           : (pend - p >= 2 && p[0] == '\\' && p[1] == '|'))
    return true;
  return false;
}

// Whether the pattern at P starts an operator that would repeat only the
// last literal byte, so that byte must start an exact string of its own.
bool
compiler::next_is_operator () const
{
  if (p == pend)
    return false;
  // A needless yes merely starts another exact string, two bytes more of program. A missed
  // operator would repeat the whole string instead of its last byte.
  if (*p == '*' || *p == '^')
    return true;
  if (has (SYN_ESCAPED_PLUS_QM))
    {
      if (pend - p >= 2 && p[0] == '\\' && (p[1] == '+' || p[1] == '?'))
        return true;
    }
  else if (*p == '+' || *p == '?')
    return true;
  if (has (SYN_INTERVALS))
    {
      if (has (SYN_PLAIN_BRACES))
        return *p == '{';
      return pend - p >= 2 && p[0] == '\\' && p[1] == '{';
    }
  return false;
}

int
compiler::literal (unsigned char c)
{
  // The string may grow only while it is still the last thing in the program, which has to be
  // checked because items such as `.' do not clear pending_exact. Its length must also fit one
  // byte, and no operator may follow: in `ab*' the `b' gets a string of its own, at offset 3, so
  // that the star repeats it alone.
  if (pending_exact >= 0
      && pending_exact + 2 + re->program[pending_exact + 1]
           == static_cast<long> (end ())
      && re->program[pending_exact + 1] < 255 && !next_is_operator ())
    {
      if (int err = emit (c))
        return err;
      re->program[pending_exact + 1]++;
      return XREG_OK;
    }
  laststart = pending_exact = end ();
  if (int err = emit2 (OP_EXACT, 1))
    return err;
  return emit (c);
}

// C is the first operator of a run.
int
compiler::repetition (unsigned char c)
{
  bool escaped_ops = has (SYN_ESCAPED_PLUS_QM);
  bool plus_qm = !has (SYN_LIMITED_OPS);
  // With nothing to repeat, the syntax decides between an error and a literal. Under
  // SYN_OPS_ANYWHERE the run is still read below and then dropped.
  if (laststart < 0)
    {
      if (has (SYN_LONE_OPS_INVALID))
        return XREG_BADRPT;
      if (!has (SYN_OPS_ANYWHERE))
        return literal (c);
    }
  bool zero_ok = false;
  bool many_ok = false;
  for (;;)
    {
      // A run of operators folds into one. Only `+' withholds zero passes and only `?' withholds
      // many, so `+?' allows both and acts like `*', while `++' remains a `+'.
      zero_ok |= c != '+';
      many_ok |= c != '?';
      if (p == pend)
        break;
      if (*p == '*' || (!escaped_ops && plus_qm && (*p == '+' || *p == '?')))
        c = *p++;
      else if (escaped_ops && plus_qm && pend - p >= 2 && p[0] == '\\'
               && (p[1] == '+' || p[1] == '?'))
        {
          c = p[1];
          p += 2;
        }
      else
        break;
    }
  if (laststart < 0)
    return XREG_OK;

  // The loop instructions in their final places: an optional dummy
  // failure jump that skips the loop entry on the first pass, the loop
  // entry, the item, and the jump back.
  long item = end () - laststart;
  // Without many_ok the run was only `?', which needs a single failure jump over the item: for
  // `a?' from 0 to 6.
  if (many_ok)
    {
      // `.*' before a newline that `.' cannot match never needs to give
      // back a byte: loop without failure points and resume where it stops.
      bool keep_string = p - pattern >= 2 && translate (p[-2]) == '.'
                         && zero_ok && p < pend && translate (*p) == '\n'
                         && !has (SYN_DOT_MATCHES_NEWLINE);
      long head = zero_ok ? 0 : 3;
      if (int err = reserve (3))
        return err;
      // Room for the jump back is added at the end first, and insert then moves it along with the
      // item. For `a+', an item of 3 bytes at 0, the size goes from 3 to 6 to 12: the dummy jump
      // at 0 leads to the item at 6, the loop entry at 3 leads to 12, and the jump at 9 leads back
      // to 3. For `a*' there is no dummy: entry 0, item 3, jump back 6, end 9.
      re->program_size += 3;
      if (int err = insert (laststart, head + 3))
        return err;
      long entry = laststart + head;
      long body = entry + 3;
      long back = body + item;
      if (!zero_ok)
        if (int err = store_jump (laststart, OP_DUMMY_FAILURE_JUMP, body))
          return err;
      if (int err = store_jump (entry, keep_string
                                         ? OP_ON_FAILURE_KEEP_STRING_JUMP
                                         : OP_ON_FAILURE_JUMP,
                                end ()))
        return err;
      if (int err = store_jump (back, keep_string ? OP_JUMP : OP_MAYBE_POP_JUMP,
                                keep_string ? body : entry))
        return err;
    }
  else if (int err = insert_jump (laststart, OP_ON_FAILURE_JUMP,
                                  end () + 3))
    return err;
  // The item has moved behind the loop instructions, so its string must not grow any more.
  // laststart keeps its value and now covers the whole loop.
  pending_exact = -1;
  return XREG_OK;
}

// Wraps the item at laststart in counting instructions of 5 bytes each. For `a{2,5}' at offset 0
// there are two OP_SET_NUMBER_AT at 0 and 5, OP_SUCCEED_N at 10, the item at 15, OP_JUMP_N at 18,
// and the end at 23. With an upper limit of 1 there is no way back, so the first and the last of
// these are left out and the item lies at 10.
int
compiler::emit_interval (int lower, int upper)
{
  long item = end () - laststart;
  // The item stays in the program and is jumped over, for `a{0}' from 0 to 6, so groups inside it
  // keep their numbers.
  if (upper == 0)
    {
      if (int err = insert_jump (laststart, OP_JUMP, end () + 3))
        return err;
      pending_exact = -1;
      return XREG_OK;
    }
  bool loops = upper > 1;
  long head = laststart + (loops ? 5 : 0);
  if (loops)
    {
      if (int err = reserve (5))
        return err;
      re->program_size += 5;
    }
  if (int err = insert (laststart, loops ? 15 : 10))
    return err;
  // Taken only now, because reserve and insert may move the program; nothing below allocates.
  unsigned char *prog = re->program;
  long succeed = head + 5;
  long tail = succeed + 5 + item;
  long finish = end ();
  // SET_NUMBER_AT for the head's count.
  prog[head] = OP_SET_NUMBER_AT;
  // The operand leads to the count bytes inside OP_SUCCEED_N: in `a{2,5}' from 8 to 13, a distance
  // of 5.
  if (int err = store_number (head + 1, succeed + 3))
    return err;
  prog[head + 3] = lower & 0xff;
  prog[head + 4] = (lower >> 8) & 0xff;
  prog[succeed] = OP_SUCCEED_N;
  if (int err = store_number (succeed + 1, finish))
    return err;
  prog[succeed + 3] = lower & 0xff;
  prog[succeed + 4] = (lower >> 8) & 0xff;
  if (loops)
    {
      // The first pass needs no jump back, so five passes take four jumps.
      int count = upper - 1;
      prog[tail] = OP_JUMP_N;
      if (int err = store_number (tail + 1, succeed))
        return err;
      prog[tail + 3] = count & 0xff;
      prog[tail + 4] = (count >> 8) & 0xff;
      prog[laststart] = OP_SET_NUMBER_AT;
      if (int err = store_number (laststart + 1, tail + 3))
        return err;
      prog[laststart + 3] = count & 0xff;
      prog[laststart + 4] = (count >> 8) & 0xff;
    }
  pending_exact = -1;
  return XREG_OK;
}

// BRACE points at the `{' or at the backslash before it; P is past them.
int
compiler::interval (const unsigned char *brace)
{
  // Q reads ahead while P stays put until the interval is accepted, so that the text of a rejected
  // one can be read again as literals.
  const unsigned char *q = p;
  bool hit_end = false;
  int lower = -1;
  int upper = -1;
  bool valid = false;
  auto fetch = [&] (unsigned char &c) {
    if (q == pend)
      {
        hit_end = true;
        return false;
      }
    c = translate (*q++);
    return true;
  };
  auto number = [&] (unsigned char &c, int &value) {
    value = 0;
    while (c >= '0' && c <= '9')
      {
        // Digits stop counting once the value has passed max_bound. That rules out overflow and
        // still leaves the value too large: 99999 is kept and fails the check against max_bound
        // further down.
        if (value <= max_bound)
          value = value * 10 + (c - '0');
        if (!fetch (c))
          return false;
      }
    return true;
  };
  unsigned char c = 0;
  // The body runs once, so that a break leaves at the first mismatch with VALID still false. `{3}'
  // gives 3 and 3, `{3,}' gives 3 and max_bound, and `{,3}' is rejected because LOWER stays -1.
  do
    {
      if (!fetch (c))
        break;
      if (c >= '0' && c <= '9' && !number (c, lower))
        break;
      if (c == ',')
        {
          if (!fetch (c))
            break;
          if (c >= '0' && c <= '9')
            {
              if (!number (c, upper))
                break;
            }
          else
            upper = max_bound;
        }
      else
        upper = lower;
      if (!has (SYN_PLAIN_BRACES))
        {
          if (c != '\\' || !fetch (c))
            break;
        }
      if (c != '}')
        break;
      valid = lower >= 0 && lower <= upper;
    }
  while (false);

  if (!valid)
    {
      if (has (SYN_BAD_INTERVAL_LITERAL))
        {
          p = brace + (*brace == '\\' ? 2 : 1);
          return literal ('{');
        }
      // A pattern that ran out lacks its closing brace; otherwise the contents are at fault.
      return hit_end || q == pend ? XREG_EBRACE : XREG_BADBR;
    }
  if (laststart < 0)
    {
      if (has (SYN_LONE_OPS_INVALID) && !has (SYN_BAD_INTERVAL_LITERAL))
        return XREG_BADRPT;
      // The interval then repeats an empty item.
      if (has (SYN_OPS_ANYWHERE))
        laststart = end ();
      else
        {
          p = brace + (*brace == '\\' ? 2 : 1);
          return literal ('{');
        }
    }
  // LOWER is not above UPPER here, so one test bounds both.
  if (upper > max_bound)
    return XREG_BADBR;
  p = q;
  long start = laststart;
  if (int err = emit_interval (lower, upper))
    return err;
  // A following operator repeats the whole counted loop, as in `a{2}*'.
  laststart = start;
  return XREG_OK;
}

// Ties a class name to its ctype function, whose answers depend on the current C locale.
struct class_test
{
  const char *name;
  int (*test) (int);
};

const class_test class_tests[] = {
  { "alnum", isalnum }, { "alpha", isalpha }, { "blank", isblank },
  { "cntrl", iscntrl }, { "digit", isdigit }, { "graph", isgraph },
  { "lower", islower }, { "print", isprint }, { "punct", ispunct },
  { "space", isspace }, { "upper", isupper }, { "xdigit", isxdigit },
};

// Byte C / 8, bit C % 8: `A', which is 65, is bit 1 of byte 8.
void
set_bit (unsigned char *bitmap, unsigned c)
{
  bitmap[c / 8] |= 1 << (c % 8);
}

// P is just after the `['. The bitmap is built directly in the reserved space behind the program,
// and program_size takes it in only at the end. Nothing in between may allocate or emit, since
// BITMAP points into the program and end () must stay fixed.
int
compiler::bracket ()
{
  if (p == pend)
    return XREG_EBRACK;
  bool negate = *p == '^';
  if (negate)
    p++;
  laststart = end ();
  if (int err = reserve (34))
    return err;
  unsigned char *bitmap = re->program + end () + 2;
  re->program[end ()] = negate ? OP_NOT_SET : OP_SET;
  re->program[end () + 1] = 32;
  memset (bitmap, 0, 32);
  // In an OP_NOT_SET the bits name the bytes that are refused, so this keeps `[^a]' from matching
  // a newline.
  if (negate && has (SYN_NOT_LIST_EXCLUDES_NEWLINE))
    set_bit (bitmap, '\n');
  // Remembered after any `^', because a `]' or `-' in first place is an ordinary member, as in
  // `[]a]'.
  const unsigned char *first = p;
  int range_start = -1;
  bool after_class = false;
  for (;;)
    {
      if (p == pend)
        return XREG_EBRACK;
      unsigned char c = translate (*p++);
      bool was_class = after_class;
      after_class = false;
      if (has (SYN_BACKSLASH_IN_LISTS) && c == '\\')
        {
          if (p == pend)
            return XREG_EESCAPE;
          c = translate (*p++);
          set_bit (bitmap, c);
          range_start = c;
          continue;
        }
      if (c == ']' && p != first + 1)
        break;
      // A class has no single byte from which a range could start, so `[[:digit:]-z]' is an error,
      // while the hyphen in `[[:digit:]-]' is a member.
      if (was_class && c == '-' && (p == pend || *p != ']'))
        return XREG_ERANGE;
      // Reached when what precedes the hyphen did not look ahead for it: an escaped byte, `[.x.]',
      // `[=x=]' or a finished range. In `[[.a.]-z]' range_start is `a'. In `[a-c-z]' it is -1,
      // which add_range_to_set takes as an empty range.
      if (c == '-' && p != first + 1 && p < pend && *p != ']')
        {
          const char *cursor = reinterpret_cast<const char *> (p);
          if (int err = add_range_to_set (range_start, &cursor,
                                          reinterpret_cast<const char *> (pend),
                                          map, syntax, bitmap))
            return err;
          p = reinterpret_cast<const unsigned char *> (cursor);
          range_start = -1;
          continue;
        }
      // An ordinary byte looks ahead for a range of its own. In `[a-]' the hyphen is left to be
      // read as a member.
      if (p < pend && *p == '-' && (pend - p < 2 || p[1] != ']'))
        {
          const char *cursor = reinterpret_cast<const char *> (p + 1);
          if (int err = add_range_to_set (c, &cursor,
                                          reinterpret_cast<const char *> (pend),
                                          map, syntax, bitmap))
            return err;
          p = reinterpret_cast<const unsigned char *> (cursor);
          range_start = -1;
          continue;
        }
      if (has (SYN_CHAR_CLASSES) && c == '[' && p < pend && *p == ':')
        {
          if (pend - p == 1)
            return XREG_EEND;
          const unsigned char *name = p + 1;
          const unsigned char *q = name;
          char text[8];
          size_t length = 0;
          // Reading seven bytes is enough to tell that a name is longer than `xdigit', the longest
          // one known, and it stays within TEXT.
          while (q < pend && length < 7 && *q != ':')
            text[length++] = translate (*q++);
          if (length <= 6 && pend - q >= 2 && q[0] == ':' && q[1] == ']')
            {
              text[length] = 0;
              const class_test *found = nullptr;
              for (const class_test &t : class_tests)
                if (strcmp (t.name, text) == 0)
                  found = &t;
              if (!found)
                return XREG_ECTYPE;
              // Under a case map the two case classes each accept letters of both cases.
              bool either_case = map && (found->test == isupper
                                         || found->test == islower);
              for (unsigned b = 0; b < 256; ++b)
                if (found->test (b) || (either_case && (isupper (b)
                                                        || islower (b))))
                  set_bit (bitmap, b);
              p = q + 2;
              range_start = -1;
              after_class = true;
              continue;
            }
          // Not a class: `[' and `:' are members, reading goes on after them.
          set_bit (bitmap, '[');
          set_bit (bitmap, translate (':'));
          p++;
          range_start = -1;
          continue;
        }
      if (has (SYN_CHAR_CLASSES) && c == '[' && p < pend
          && (*p == '=' || *p == '.'))
        {
          unsigned char delim = *p;
          if (pend - p == 1)
            return XREG_EEND;
          const unsigned char *q = p + 1;
          if (pend - q >= 3 && q[1] == delim && q[2] == ']')
            {
              unsigned char member = translate (*q);
              set_bit (bitmap, member);
              range_start = delim == '.' ? member : -1;
              p = q + 3;
              continue;
            }
          while (q < pend && *q != delim)
            q++;
          // A longer name that is properly closed is an error. Without the closing pair, `[' and
          // the delimiter are plain members and reading goes on behind them.
          if (pend - q >= 2 && q[1] == ']')
            return XREG_ECOLLATE;
          set_bit (bitmap, '[');
          set_bit (bitmap, delim);
          p++;
          range_start = -1;
          continue;
        }
      set_bit (bitmap, c);
      range_start = c;
    }
  // Zero bytes at the end of the map are dropped. `[0-9]' sets bits only in bytes 6 and 7, so 8
  // bytes are kept and the instruction takes 10 instead of 34.
  unsigned length = 32;
  while (length > 0 && bitmap[length - 1] == 0)
    length--;
  re->program[end () + 1] = length;
  re->program_size += 2 + length;
  return XREG_OK;
}

// The failure jump goes in front of the alternative just read and leads past it, past its own 3
// bytes and past the 3 bytes of the OP_JUMP_PAST_ALT added below. In `a|b|c' the first one lies at
// 0 and leads to 9. The jump at 6 is later pointed at 15, where the second alternative's own jump
// lies, and that one leads to the end at 21.
int
compiler::alternative ()
{
  if (int err = insert_jump (begalt, OP_ON_FAILURE_JUMP, end () + 6))
    return err;
  // This older jump lies in front of begalt, so the insertion has not moved it.
  if (fixup >= 0)
    if (int err = store_number (fixup + 1, end ()))
      return err;
  fixup = end ();
  if (int err = reserve (3))
    return err;
  re->program[end ()] = OP_JUMP_PAST_ALT;
  re->program_size += 3;
  laststart = pending_exact = -1;
  begalt = end ();
  return XREG_OK;
}

// The third byte of OP_GROUP_START is a placeholder until close knows how many groups were opened
// inside. begalt is set behind the instruction, so that alternatives are wrapped inside the group.
int
compiler::open ()
{
  re->re_nsub++;
  group_number++;
  if (int err = push_group ())
    return err;
  if (group_number <= max_registered_group)
    {
      if (int err = emit2 (OP_GROUP_START, group_number))
        return err;
      if (int err = emit (0))
        return err;
    }
  laststart = pending_exact = fixup = -1;
  begalt = end ();
  return XREG_OK;
}

int
compiler::close ()
{
  // The earlier alternatives reach this instruction through their jumps and the last one by
  // falling through, so they all pass it before the group ends. It is absent from a group without
  // alternatives.
  if (fixup >= 0)
    {
      if (int err = emit (OP_PUSH_DUMMY_FAILURE))
        return err;
      if (int err = store_number (fixup + 1, end () - 1))
        return err;
    }
  // Callers make sure that the stack is not empty. Since laststart becomes the group's first byte,
  // a following operator repeats the group as a whole.
  open_group g = stack[--stack_size];
  begalt = g.begalt;
  fixup = g.fixup;
  laststart = g.start;
  pending_exact = -1;
  if (g.number <= max_registered_group)
    {
      // group_number still counts the groups opened inside this one: in `((a)(b))' group 1 closes
      // when it is 3 and stores 2. The cap leaves out inner groups that got no instructions.
      unsigned registered = group_number < max_registered_group
                              ? group_number
                              : max_registered_group;
      unsigned char nested = registered - g.number;
      re->program[g.start + 2] = nested;
      if (int err = emit2 (OP_GROUP_END, g.number))
        return err;
      if (int err = emit (nested))
        return err;
    }
  return XREG_OK;
}

int
compiler::run ()
{
  bool escaped_ops = has (SYN_ESCAPED_PLUS_QM);
  bool plus_qm = !has (SYN_LIMITED_OPS);
  while (p < pend)
    {
      unsigned char raw = *p++;
      unsigned char c = translate (raw);
      int err = XREG_OK;
      switch (c)
        {
        case '^':
          // Anchors leave laststart alone, so the star in a pattern that begins with `^*' has
          // nothing to repeat.
          if (anchor_start_here ())
            err = emit (OP_LINE_START);
          else
            err = literal (c);
          break;
        case '$':
          if (anchor_end_here ())
            err = emit (OP_LINE_END);
          else
            err = literal (c);
          break;
        case '*':
          err = repetition (c);
          break;
        case '+':
        case '?':
          if (escaped_ops || !plus_qm)
            err = literal (c);
          else
            err = repetition (c);
          break;
        case '.':
          laststart = end ();
          err = emit (OP_ANY);
          break;
        case '[':
          err = bracket ();
          break;
        case '(':
          err = has (SYN_PLAIN_PARENS) ? open () : literal (c);
          break;
        case ')':
          if (!has (SYN_PLAIN_PARENS))
            err = literal (c);
          else if (stack_size == 0)
            err = has (SYN_LONE_RPAREN_LITERAL) ? literal (c) : XREG_ERPAREN;
          else
            err = close ();
          break;
        case '|':
          if (has (SYN_PLAIN_VBAR) && plus_qm)
            err = alternative ();
          else
            err = literal (c);
          break;
        case '\n':
          if (has (SYN_NEWLINE_IS_ALT) && plus_qm)
            err = alternative ();
          else
            err = literal (c);
          break;
        case '{':
          if (has (SYN_INTERVALS) && has (SYN_PLAIN_BRACES))
            err = interval (p - 1);
          else
            err = literal (c);
          break;
        case '\\':
          {
            if (p == pend)
              return XREG_EESCAPE;
            // The byte after a backslash is tested untranslated, so that a case map cannot turn
            // `\B' into `\b'.
            unsigned char e = *p++;
            switch (e)
              {
              case '1': case '2': case '3': case '4': case '5':
              case '6': case '7': case '8': case '9':
                {
                  // A group that was never opened is an error. One that is still open cannot be
                  // referred to, so with SYN_PLAIN_PARENS the `\1' in `(a\1)' stands for the digit
                  // 1.
                  unsigned n = e - '0';
                  if (has (SYN_NO_BACKREFS))
                    err = literal (e);
                  else if (n > group_number)
                    err = XREG_ESUBREG;
                  else if (is_open (n))
                    err = literal (e);
                  else
                    {
                      laststart = end ();
                      if (!(err = emit2 (OP_BACKREF, n)))
                        pending_exact = -1;
                    }
                }
                break;
              case '`': case '\'': case 'b': case 'B':
              case '<': case '>': case 'w': case 'W':
                if (has (SYN_NO_EXTRA_OPS))
                  {
                    err = literal (translate (e));
                    break;
                  }
                switch (e)
                  {
                  // These test a position and leave laststart alone, unlike `\w' and `\W' below,
                  // which become the item that an operator repeats.
                  case '`': err = emit (OP_BUFFER_START); break;
                  case '\'': err = emit (OP_BUFFER_END); break;
                  case 'b': err = emit (OP_WORD_BOUNDARY); break;
                  case 'B': err = emit (OP_NOT_WORD_BOUNDARY); break;
                  case '<': err = emit (OP_WORD_START); break;
                  case '>': err = emit (OP_WORD_END); break;
                  case 'w':
                    laststart = end ();
                    err = emit (OP_WORD_CHAR);
                    break;
                  default:
                    laststart = end ();
                    err = emit (OP_NOT_WORD_CHAR);
                    break;
                  }
                break;
              case '(':
                err = has (SYN_PLAIN_PARENS) ? literal (e) : open ();
                break;
              case ')':
                if (has (SYN_PLAIN_PARENS))
                  err = literal (e);
                else if (stack_size == 0)
                  err = has (SYN_LONE_RPAREN_LITERAL) ? literal (e)
                                                      : XREG_ERPAREN;
                else
                  err = close ();
                break;
              case '|':
                if (!has (SYN_PLAIN_VBAR) && plus_qm)
                  err = alternative ();
                else
                  err = literal (e);
                break;
              case '{':
                if (has (SYN_INTERVALS) && !has (SYN_PLAIN_BRACES))
                  err = interval (p - 2);
                else
                  err = literal (e);
                break;
              case '+':
              case '?':
                if (escaped_ops && plus_qm)
                  err = repetition (e);
                else
                  err = literal (e);
                break;
              default:
                err = literal (translate (e));
                break;
              }
          }
          break;
        default:
          err = literal (c);
          break;
        }
      if (err)
        return err;
    }
  // The last alternative has no jump of its own, so only the one before it is still open. If
  // OP_SUCCEED is added below, it lands exactly at this target.
  if (fixup >= 0)
    if (int err = store_number (fixup + 1, end ()))
      return err;
  if (stack_size)
    return XREG_EPAREN;
  if (has (SYN_FIRST_MATCH))
    if (int err = emit (OP_SUCCEED))
      return err;
  return XREG_OK;
}

// Runs at the first compilation only, so the table keeps the letters and digits of the locale in
// force at that time.
void
init_word_bytes ()
{
  for (int c = 0; c < 256; ++c)
    xre_word_bytes[c] = isalnum (c) != 0;
  xre_word_bytes[static_cast<unsigned char> ('_')] = 1;
  xre_word_bytes_ready = true;
}

} // namespace

// Adds the bytes from START to the one at *CURSOR, and moves the cursor past that byte even if the
// range turns out empty. START is -1 when no usable byte stood before the hyphen. An empty range
// is an error under SYN_NO_EMPTY_RANGES and otherwise adds nothing.
int
add_range_to_set (int start, const char **cursor, const char *end,
                  const unsigned char *case_map, unsigned long syntax,
                  unsigned char *bitmap)
{
  if (*cursor == end)
    return XREG_ERANGE;
  unsigned last = static_cast<unsigned char> (*(*cursor)++);
  // Both ends are mapped before they are compared: with a map from upper to lower case, `[A-Z]'
  // fills `a' to `z'.
  if (case_map)
    {
      last = case_map[last];
      if (start >= 0)
        start = case_map[start & 0xff];
    }
  // Bytes above 0x7f work as range ends in either position.
  if (start < 0 || last < static_cast<unsigned> (start))
    return (syntax & SYN_NO_EMPTY_RANGES) ? XREG_ERANGE : XREG_OK;
  for (unsigned c = start; c <= last; ++c)
    set_bit (bitmap, case_map ? case_map[c] : c);
  return XREG_OK;
}

// The pattern is bounded by LENGTH, so it may contain null bytes. case_map must be set beforehand,
// and program and program_capacity must describe a block that realloc accepts, or be null and 0.
// The block of an earlier compilation is used again. After an error the program is incomplete and
// must not be run.
int
compile_program (const char *pattern, size_t length, unsigned long syntax,
                 regex_t *regex)
{
  if (!xre_word_bytes_ready)
    init_word_bytes ();
  regex->syntax_word = syntax;
  regex->program_size = 0;
  regex->re_nsub = 0;
  regex->first_bytes_valid = 0;
  regex->not_at_line_start = 0;
  regex->not_at_line_end = 0;

  // Gives the regex a block even for an empty pattern, which may emit nothing.
  if (regex->program_capacity == 0)
    {
      void *block = realloc (regex->program, 32);
      if (!block)
        return XREG_ESPACE;
      regex->program = static_cast<unsigned char *> (block);
      regex->program_capacity = 32;
    }

  compiler c;
  c.re = regex;
  c.syntax = syntax;
  c.pattern = reinterpret_cast<const unsigned char *> (pattern);
  c.p = c.pattern;
  c.pend = c.pattern + length;
  c.map = regex->case_map;
  int err = c.run ();
  free (c.stack);
  return err;
}
