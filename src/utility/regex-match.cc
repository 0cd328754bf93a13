// The matcher of the regular-expression engine: a backtracking interpreter
// of compiled programs that finds the longest match at one position, the
// search that tries positions in turn, and the first-byte analysis that
// lets the search skip positions where no match can begin.  The subject is
// one or two pieces read as one string.

#include "utility/xregex.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned max_groups = 255;
constexpr long no_lowest = 257;
constexpr long no_highest = 256;
// A failure point's fixed part: lowest, highest, program and subject
// positions.
constexpr long fixed_items = 4;
constexpr long unset = -1;
// Marks a stack record that undoes one rewrite of a count: the count's
// address, its old value, the mark.
constexpr long undo_mark = -3;
// A failure point whose program position is negative leads nowhere: -1 is
// a plain dummy; -2 - E marks where a pass of the loop whose exit is E
// began (its subject position), for the test of an empty pass.
constexpr long plain_dummy = -1;

long
pass_mark (long exit)
{
  return -2 - exit;
}

int
number_at (const unsigned char *at)
{
  return static_cast<int16_t> (at[0] | (at[1] << 8));
}

void
store_count (unsigned char *at, int value)
{
  at[0] = value & 0xff;
  at[1] = (value >> 8) & 0xff;
}

// Target of the jump whose opcode is at AT.
long
jump_target (const unsigned char *prog, long at)
{
  return at + 3 + number_at (prog + at + 1);
}

bool
in_set (const unsigned char *set, unsigned c)
{
  return c < 8u * set[1] && (set[2 + c / 8] & (1 << (c % 8)));
}

// Whether OP is an instruction of one byte that matches no character (a
// no-op or an assertion), which the scans for an empty match and for the
// first bytes step over.
bool
zero_width_opcode (unsigned char op)
{
  switch (op)
    {
    case OP_NOP:
    case OP_LINE_START:
    case OP_LINE_END:
    case OP_BUFFER_START:
    case OP_BUFFER_END:
    case OP_WORD_START:
    case OP_WORD_END:
    case OP_WORD_BOUNDARY:
    case OP_NOT_WORD_BOUNDARY:
    case OP_PUSH_DUMMY_FAILURE:
      return true;
    default:
      return false;
    }
}

// Length of the instruction at AT.
long
instruction_length (const unsigned char *prog, long at)
{
  switch (prog[at])
    {
    case OP_EXACT:
    case OP_SET:
    case OP_NOT_SET:
      return 2 + prog[at + 1];
    case OP_GROUP_START:
    case OP_GROUP_END:
      return 3;
    case OP_BACKREF:
      return 2;
    case OP_JUMP:
    case OP_JUMP_PAST_ALT:
    case OP_ON_FAILURE_JUMP:
    case OP_ON_FAILURE_KEEP_STRING_JUMP:
    case OP_POP_FAILURE_JUMP:
    case OP_MAYBE_POP_JUMP:
    case OP_DUMMY_FAILURE_JUMP:
      return 3;
    case OP_SUCCEED_N:
    case OP_JUMP_N:
    case OP_SET_NUMBER_AT:
      return 5;
    default:
      return 1;
    }
}

// The end of the instruction at BODY when it matches exactly one byte:
// OP_ANY, OP_SET, OP_NOT_SET or a one-byte OP_EXACT; else -1.
long
one_byte_end (const unsigned char *prog, long pend, long body)
{
  if (body + 1 >= pend)
    return -1;
  switch (prog[body])
    {
    case OP_ANY:
      return body + 1;
    case OP_SET:
    case OP_NOT_SET:
      return body + 2 + prog[body + 1];
    case OP_EXACT:
      return prog[body + 1] == 1 ? body + 3 : -1;
    default:
      return -1;
    }
}

// A stack of items whose room starts at 5 and doubles up to the limit of
// xre_max_failures x 19 items; the first rooms live in the caller's frame.
struct item_stack
{
  long local[640];
  long *items = local;
  long size = 0;
  long room = 5;
  long storage = 640;

  ~item_stack ()
  {
    if (items != local)
      free (items);
  }

  // Makes room for N more items; false when the limit is passed.
  bool
  ensure (long n)
  {
    while (size + n > room)
      {
        long limit = static_cast<long> (xre_max_failures) * 19;
        if (room > limit)
          return false;
        room *= 2;
      }
    if (room > storage)
      {
        long *block;
        if (items == local)
          {
            block = static_cast<long *> (malloc (room * sizeof (long)));
            if (block)
              memcpy (block, local, size * sizeof (long));
          }
        else
          block = static_cast<long *> (realloc (items, room * sizeof (long)));
        if (!block)
          return false;
        items = block;
        storage = room;
      }
    return true;
  }
};

// What a jump back to a loop's entry does: go round again, or, after a
// pass that matched nothing, fail (a point of the loop's exit at the
// current position is left to resume) or leave the loop at once.
enum pass_end
{
  go_round,
  fail_pass,
  leave_loop
};

enum : unsigned char
{
  empty_unknown = 0,
  empty_yes = 1,
  empty_no = 2,
  empty_mask = 3,
  info_active = 4,
  info_matched = 8,
  info_ever_matched = 16
};

struct matcher
{
  regex_t *re;
  unsigned char *prog;
  long pend;
  const unsigned char *s1;
  long len1;
  const unsigned char *s2;
  long size;
  const unsigned char *map;

  unsigned ngroups;
  long start[max_groups + 1];
  long end[max_groups + 1];
  long old_start[max_groups + 1];
  long old_end[max_groups + 1];
  long best_start[max_groups + 1];
  long best_end[max_groups + 1];
  unsigned char info[max_groups + 1];
  long lowest = no_lowest;
  long highest = no_highest;
  long analysis_budget = 0;
  // Set by a caller that runs at many positions of a program without
  // counts: an emptiness answer then holds for all of them, unless an
  // analysis ran out of its budget.  ran: a run has filled info.
  bool keep_analyses = false;
  bool ran = false;
  long *backtrack_budget = nullptr;

  item_stack fail;

  unsigned char
  byte (long i) const
  {
    return i < len1 ? s1[i] : s2[i - len1];
  }

  unsigned char
  translate (unsigned char c) const
  {
    return map ? map[c] : c;
  }

  bool
  word_at (long i) const
  {
    return xre_word_bytes[byte (i)] != 0;
  }

  void
  mark_matched ()
  {
    if (lowest > highest)
      return;
    for (long r = lowest; r <= highest && r <= static_cast<long> (ngroups);
         ++r)
      if (info[r] & info_active)
        info[r] |= info_matched | info_ever_matched;
  }

  bool push (long target, long d);
  void pop (long &p, long &d);
  bool set_count (long at, int value);
  pass_end end_of_pass (long at, long d, long &exit) const;
  long point_below (long &top) const;
  void drop_point (long exit, bool mark);
  bool can_match_empty (unsigned g, long at = -1);
  bool path_can_match_empty (long p, unsigned g);
  long group_start_of (unsigned g) const;
  long skip_group (long p) const;
  void decide_loop (long at);
  long one_byte_loop_end (long at) const;
  bool byte_matches (long at, unsigned char c) const;
  long run_of (long body, long d) const;
  long repeated_bytes (long at, long d) const;
  void begin ();
  long run (long pos, match_registers *regs);
};

// Pushes a failure point to TARGET (-1: a dummy) at D (-1: keep the
// position), saving the active groups.
bool
matcher::push (long target, long d)
{
  long lo = lowest;
  long hi = highest <= static_cast<long> (ngroups) ? highest : ngroups;
  long groups = lo <= hi ? hi - lo + 1 : 0;
  if (!fail.ensure (3 * groups + fixed_items))
    return false;
  long *item = fail.items + fail.size;
  for (long r = lo; r <= hi; ++r)
    {
      *item++ = start[r];
      *item++ = end[r];
      *item++ = info[r];
    }
  *item++ = lowest;
  *item++ = highest;
  *item++ = target;
  *item++ = d;
  fail.size = item - fail.items;
  return true;
}

void
matcher::pop (long &p, long &d)
{
  long *item = fail.items + fail.size;
  long sd = *--item;
  p = *--item;
  highest = *--item;
  lowest = *--item;
  long hi = highest <= static_cast<long> (ngroups) ? highest : ngroups;
  for (long r = hi; r >= lowest; --r)
    {
      info[r] = *--item;
      end[r] = *--item;
      start[r] = *--item;
    }
  fail.size = item - fail.items;
  if (sd >= 0 && p >= 0)
    d = sd;
}

// Rewrites the count at AT.  Backtracking to a point pushed before the
// rewrite must see the old count again, so the rewrite is logged on the
// failure stack when a point could resume.
bool
matcher::set_count (long at, int value)
{
  if (fail.size > 0)
    {
      if (!fail.ensure (3))
        return false;
      fail.items[fail.size++] = at;
      fail.items[fail.size++] = number_at (prog + at);
      fail.items[fail.size++] = undo_mark;
    }
  store_count (prog + at, value);
  return true;
}

// The start of the failure point whose items end at TOP, or -1 when there
// is none; count rewrites logged above the point are passed over, so TOP
// becomes the end of the point's own items.
long
matcher::point_below (long &top) const
{
  while (top >= 3 && fail.items[top - 1] == undo_mark)
    top -= 3;
  if (top < fixed_items)
    return -1;
  long lo = fail.items[top - 4];
  long hi = fail.items[top - 3];
  if (hi > static_cast<long> (ngroups))
    hi = ngroups;
  return top - fixed_items - 3 * (lo <= hi ? hi - lo + 1 : 0);
}

// At the end of a pass of the loop whose exit is EXIT, drops the point
// that the pass's entry pushed: the nearest point that leads to EXIT, or
// a dummy (a pass mark of the first pass of X+, or a dummy an alternation
// pushed to stand for the point).  The points above it are alternatives
// inside the pass, such as those of a part that may be left out: they
// stay, and as they may end this pass again elsewhere, the point then
// stays as a pass mark when MARK is set.  (A loop over a group needs no
// mark: the group's end sees a pass that matched nothing.)  Count
// rewrites logged above it stay too.
void
matcher::drop_point (long exit, bool mark)
{
  for (long top = fail.size, from; (from = point_below (top)) >= 0;
       top = from)
    {
      long target = fail.items[top - 2];
      if (target != plain_dummy && target != exit
          && target != pass_mark (exit))
        continue;
      long keep = 0;
      if (mark && target != plain_dummy && top != fail.size)
        {
          // The mark, without saved groups.
          long at = fail.items[top - 1];
          fail.items[from] = no_lowest;
          fail.items[from + 1] = no_highest;
          fail.items[from + 2] = pass_mark (exit);
          fail.items[from + 3] = at;
          keep = fixed_items;
        }
      memmove (fail.items + from + keep, fail.items + top,
               (fail.size - top) * sizeof (long));
      fail.size -= top - from - keep;
      return;
    }
}

// What the jump at AT does, when it goes back to a loop's entry: whether
// the pass now ending matched nothing, so that going round again would
// repeat it for ever; EXIT is then where the loop ends.  The points on
// the stack were pushed along the current path, at positions that never
// decrease; so when one of those pushed at D leads to the loop's exit
// (the point of this pass's entry, or of an earlier one), this pass began
// at D, and failing resumes it.  A pass mark at D says the same where no
// such point is left, and the loop is left at once.  Only the points
// pushed at D are looked at.  Groups leave their loops at OP_GROUP_END;
// this catches the rest, such as a repeated back-reference to an empty
// group, or a loop whose body is itself a loop or an interval.
pass_end
matcher::end_of_pass (long at, long d, long &exit) const
{
  long target = jump_target (prog, at);
  if (target >= at || target < 0)
    return go_round;
  if (prog[target] == OP_ON_FAILURE_JUMP)
    exit = jump_target (prog, target);
  else if (prog[at] == OP_JUMP_N && prog[target] == OP_SUCCEED_N
           && number_at (prog + target + 3) == 0)
    exit = jump_target (prog, target);
  else
    return go_round;
  for (long top = fail.size, from; (from = point_below (top)) >= 0;
       top = from)
    {
      long resume = fail.items[top - 2];
      if (resume == plain_dummy)
        continue;
      if (fail.items[top - 1] != d)
        return go_round;
      if (resume == exit)
        return fail_pass;
      if (resume == pass_mark (exit))
        return leave_loop;
    }
  return go_round;
}

// The position of group G's OP_GROUP_START, or -1.
long
matcher::group_start_of (unsigned g) const
{
  for (long at = 0; at < pend; at += instruction_length (prog, at))
    if (prog[at] == OP_GROUP_START && prog[at + 1] == g)
      return at;
  return -1;
}

// P is at an OP_GROUP_START; returns the position after its OP_GROUP_END.
long
matcher::skip_group (long p) const
{
  unsigned g = prog[p + 1];
  for (long at = p + 3; at < pend; at += instruction_length (prog, at))
    if (prog[at] == OP_GROUP_END && prog[at + 1] == g)
      return at + 3;
  return pend;
}

// AT is the position of G's OP_GROUP_START when the caller knows it.
bool
matcher::can_match_empty (unsigned g, long at)
{
  if ((info[g] & empty_mask) == empty_unknown)
    {
      if (at < 0)
        at = group_start_of (g);
      bool yes = at >= 0 && path_can_match_empty (at + 3, g);
      info[g] = (info[g] & ~empty_mask) | (yes ? empty_yes : empty_no);
    }
  return (info[g] & empty_mask) == empty_yes;
}

// Whether the code from P can reach group G's end without matching a byte.
// Loops and optional items are passed over, nested groups must be able to
// match empty, and an alternation is tried one alternative at a time.  The
// walk is bounded; past the bound the answer is no.
bool
matcher::path_can_match_empty (long p, unsigned g)
{
  while (p < pend)
    {
      if (--analysis_budget < 0)
        return false;
      if (zero_width_opcode (prog[p]))
        {
          p += 1;
          continue;
        }
      switch (prog[p])
        {
        case OP_GROUP_START:
          {
            unsigned h = prog[p + 1];
            if ((info[h] & empty_mask) == empty_unknown)
              {
                bool yes = path_can_match_empty (p + 3, h);
                info[h] = (info[h] & ~empty_mask)
                          | (yes ? empty_yes : empty_no);
              }
            if ((info[h] & empty_mask) != empty_yes)
              return false;
            p = skip_group (p);
          }
          break;
        case OP_GROUP_END:
          if (prog[p + 1] == g)
            return true;
          p += 3;
          break;
        case OP_ON_FAILURE_JUMP:
        case OP_ON_FAILURE_KEEP_STRING_JUMP:
          {
            long target = jump_target (prog, p);
            if (target <= p)
              p += 3;
            else if (target - 3 > p && prog[target - 3] == OP_JUMP_PAST_ALT)
              {
                // One alternative, then the rest.
                if (path_can_match_empty (p + 3, g))
                  return true;
                p = target;
              }
            else
              p = target;
          }
          break;
        case OP_JUMP:
        case OP_JUMP_PAST_ALT:
          {
            long target = jump_target (prog, p);
            if (target <= p)
              return false;
            p = target;
          }
          break;
        case OP_SUCCEED_N:
          if (number_at (prog + p + 3) != 0)
            return false;
          p = jump_target (prog, p);
          break;
        case OP_BACKREF:
          if (!can_match_empty (prog[p + 1]))
            return false;
          p += 2;
          break;
        default:
          return false;
        }
    }
  return false;
}

// Rewrites the OP_MAYBE_POP_JUMP at AT, for good, into OP_POP_FAILURE_JUMP
// when nothing after the loop can start with what the loop body starts
// with, so that an iteration may drop the failure point of the one before.
void
matcher::decide_loop (long at)
{
  long entry = jump_target (prog, at);
  long body = entry + 3;
  long next = at + 3;
  while (next < pend)
    {
      if (prog[next] == OP_GROUP_START || prog[next] == OP_GROUP_END)
        next += 3;
      else if (prog[next] == OP_DUMMY_FAILURE_JUMP)
        next += 6;
      else
        break;
    }
  bool pop = false;
  if (next >= pend)
    pop = true;
  else if (prog[next] == OP_EXACT
           || (prog[next] == OP_LINE_END && re->newline_anchors))
    {
      unsigned c = prog[next] == OP_EXACT ? prog[next + 2] : '\n';
      if (body < pend)
        switch (prog[body])
          {
          case OP_EXACT:
            pop = prog[body + 2] != c;
            break;
          case OP_SET:
            pop = !in_set (prog + body, c);
            break;
          case OP_NOT_SET:
            pop = in_set (prog + body, c);
            break;
          default:
            break;
          }
    }
  else if (prog[next] == OP_SET && body < pend)
    {
      const unsigned char *s = prog + next;
      unsigned bits = 8u * s[1];
      switch (prog[body])
        {
        case OP_EXACT:
          pop = !in_set (s, prog[body + 2]);
          break;
        case OP_NOT_SET:
          pop = true;
          for (unsigned c = 0; c < bits && pop; ++c)
            if (in_set (s, c) && !in_set (prog + body, c))
              pop = false;
          break;
        case OP_SET:
          pop = true;
          for (unsigned c = 0; c < bits && pop; ++c)
            if (in_set (s, c) && in_set (prog + body, c))
              pop = false;
          break;
        default:
          break;
        }
    }
  prog[at] = pop ? OP_POP_FAILURE_JUMP : OP_JUMP;
}

// The end of the loop of one byte whose OP_ON_FAILURE_JUMP is at AT: the
// position of the OP_POP_FAILURE_JUMP back to AT that closes it, when its
// body is one instruction that matches one byte and the loop drops each
// pass's failure point; else -1.
long
matcher::one_byte_loop_end (long at) const
{
  long after = one_byte_end (prog, pend, at + 3);
  if (after < 0 || after + 3 > pend || prog[after] != OP_POP_FAILURE_JUMP
      || jump_target (prog, after) != at)
    return -1;
  return after;
}

// Whether the instruction at AT, one of OP_ANY, OP_SET, OP_NOT_SET or a
// one-byte OP_EXACT, matches the translated byte C.
bool
matcher::byte_matches (long at, unsigned char c) const
{
  switch (prog[at])
    {
    case OP_ANY:
      return !((c == '\n' && !(re->syntax_word & SYN_DOT_MATCHES_NEWLINE))
               || (c == 0 && (re->syntax_word & SYN_DOT_NOT_NUL)));
    case OP_SET:
      return in_set (prog + at, c);
    case OP_NOT_SET:
      return !in_set (prog + at, c);
    default:
      return c == prog[at + 2];
    }
}

// How many bytes from D the one-byte instruction at BODY matches in a row.
long
matcher::run_of (long body, long d) const
{
  long from = d;
  while (d < size && byte_matches (body, translate (byte (d))))
    ++d;
  return d - from;
}

// How many bytes from D the loop whose OP_ON_FAILURE_JUMP is at AT
// matches when it is a loop of one byte (one_byte_loop_end); 0 for any
// other loop, and when not even one byte matches.
long
matcher::repeated_bytes (long at, long d) const
{
  return one_byte_loop_end (at) < 0 ? 0 : run_of (at + 3, d);
}

// Sets up a run: no group set or active, an empty failure stack.  A
// search that knows how a run at some start ends without running it
// calls this alone, to leave what the run would have left.
void
matcher::begin ()
{
  // What a run before this one may have left.
  bool keep = keep_analyses && ran && analysis_budget >= 0;
  lowest = no_lowest;
  highest = no_highest;
  fail.size = 0;
  fail.room = 5;
  ngroups = re->re_nsub < max_groups ? re->re_nsub : max_groups;
  for (unsigned r = 1; r <= ngroups; ++r)
    {
      start[r] = end[r] = old_start[r] = old_end[r] = unset;
      best_start[r] = best_end[r] = unset;
      info[r] = keep ? info[r] & empty_mask : 0;
    }
  ran = true;
  analysis_budget = 16 * pend + 1000;
}

// The longest match at POS: its length, -1 or -2.
long
matcher::run (long pos, match_registers *regs)
{
  if (pos < 0 || pos > size)
    return -1;
  begin ();
  bool best_set = false;
  long best_d = 0;
  long p = 0;
  long d = pos;

  for (;;)
    {
      if (p >= pend)
        {
          if (d != size)
            {
              if (fail.size > 0)
                {
                  if (!best_set || d > best_d)
                    {
                      best_set = true;
                      best_d = d;
                      for (unsigned r = 1; r <= ngroups; ++r)
                        {
                          best_start[r] = start[r];
                          best_end[r] = end[r];
                        }
                    }
                  goto failure;
                }
              if (best_set && best_d > d)
                goto restore_best;
            }
          goto accept;
        }

      switch (prog[p])
        {
        case OP_NOP:
          p++;
          break;

        case OP_SUCCEED:
          goto accept;

        case OP_EXACT:
          {
            long n = prog[p + 1];
            const unsigned char *want = prog + p + 2;
            for (long i = 0; i < n; ++i)
              {
                if (d == size || translate (byte (d)) != want[i])
                  goto failure;
                d++;
                if (i == 0)
                  mark_matched ();
              }
            p += 2 + n;
          }
          break;

        case OP_ANY:
          {
            if (d == size)
              goto failure;
            unsigned char c = translate (byte (d));
            if ((c == '\n' && !(re->syntax_word & SYN_DOT_MATCHES_NEWLINE))
                || (c == 0 && (re->syntax_word & SYN_DOT_NOT_NUL)))
              goto failure;
            d++;
            mark_matched ();
            p++;
          }
          break;

        case OP_SET:
        case OP_NOT_SET:
          {
            if (d == size)
              goto failure;
            bool in = in_set (prog + p, translate (byte (d)));
            if (in != (prog[p] == OP_SET))
              goto failure;
            d++;
            mark_matched ();
            p += 2 + prog[p + 1];
          }
          break;

        case OP_WORD_CHAR:
        case OP_NOT_WORD_CHAR:
          if (d == size || word_at (d) != (prog[p] == OP_WORD_CHAR))
            goto failure;
          d++;
          mark_matched ();
          p++;
          break;

        case OP_GROUP_START:
          {
            unsigned g = prog[p + 1];
            bool empty = can_match_empty (g, p);
            old_start[g] = empty && start[g] == unset ? d : start[g];
            start[g] = d;
            info[g] = (info[g] | info_active) & ~info_matched;
            highest = g;
            if (lowest == no_lowest)
              lowest = g;
            p += 3;
          }
          break;

        case OP_GROUP_END:
          {
            unsigned g = prog[p + 1];
            unsigned nested = prog[p + 2];
            bool empty = can_match_empty (g);
            old_end[g] = empty && end[g] == unset ? d : end[g];
            end[g] = d;
            info[g] &= ~info_active;
            if (lowest == highest)
              {
                lowest = no_lowest;
                highest = no_highest;
              }
            else
              {
                long r = static_cast<long> (g) - 1;
                while (r > 0 && !(info[r] & info_active))
                  r--;
                if (r == 0)
                  {
                    lowest = no_lowest;
                    highest = no_highest;
                  }
                else
                  highest = r;
              }
            long after = p + 3;
            // The three bytes before may be the end of an operand that
            // reads as the group's start; only the group's own start is.
            bool directly = p >= 3 && prog[p - 3] == OP_GROUP_START
                            && prog[p - 2] == g && group_start_of (g) == p - 3;
            if ((!(info[g] & info_matched) || directly) && after < pend)
              {
                // A pass of a loop that matched nothing ends the loop.
                long loop = -1;
                switch (prog[after])
                  {
                  case OP_JUMP:
                  case OP_POP_FAILURE_JUMP:
                  case OP_MAYBE_POP_JUMP:
                  case OP_DUMMY_FAILURE_JUMP:
                  case OP_JUMP_N:
                    {
                      long target = jump_target (prog, after);
                      if (target < after && target + 6 <= pend)
                        {
                          if (prog[target] == OP_ON_FAILURE_JUMP
                              && prog[target + 3] == OP_GROUP_START
                              && prog[target + 4] == g)
                            loop = target;
                          // An interval loop past its required passes that
                          // would go round again: without this, each empty
                          // pass up to the bound would push a point.
                          else if (prog[target] == OP_SUCCEED_N
                                   && prog[after] == OP_JUMP_N
                                   && number_at (prog + after + 3) != 0
                                   && target + 8 <= pend
                                   && number_at (prog + target + 3) == 0
                                   && prog[target + 5] == OP_GROUP_START
                                   && prog[target + 6] == g)
                            loop = target;
                        }
                    }
                    break;
                  default:
                    break;
                  }
                if (loop >= 0)
                  {
                    if ((info[g] & info_ever_matched)
                        && prog[loop] == OP_ON_FAILURE_JUMP)
                      {
                        info[g] &= ~info_ever_matched;
                        unsigned last = g + nested;
                        if (last > ngroups)
                          last = ngroups;
                        for (unsigned r = g; r <= last; ++r)
                          {
                            start[r] = old_start[r];
                            if (old_end[r] >= start[r])
                              end[r] = old_end[r];
                          }
                      }
                    if (!push (jump_target (prog, loop), d))
                      return -2;
                    goto failure;
                  }
              }
            p = after;
          }
          break;

        case OP_BACKREF:
          {
            unsigned g = prog[p + 1];
            if (g > ngroups || start[g] == unset || end[g] == unset)
              goto failure;
            for (long i = start[g]; i < end[g]; ++i)
              {
                if (d == size || translate (byte (d)) != translate (byte (i)))
                  goto failure;
                d++;
              }
            if (end[g] > start[g])
              mark_matched ();
            p += 2;
          }
          break;

        case OP_LINE_START:
          if (d == 0 ? re->not_at_line_start
                     : !(re->newline_anchors && byte (d - 1) == '\n'))
            goto failure;
          p++;
          break;

        case OP_LINE_END:
          if (d == size ? re->not_at_line_end
                        : !(re->newline_anchors && byte (d) == '\n'))
            goto failure;
          p++;
          break;

        case OP_BUFFER_START:
          if (d != 0)
            goto failure;
          p++;
          break;

        case OP_BUFFER_END:
          if (d != size)
            goto failure;
          p++;
          break;

        case OP_WORD_BOUNDARY:
        case OP_NOT_WORD_BOUNDARY:
          {
            bool boundary = d == 0 || d == size
                            || word_at (d - 1) != word_at (d);
            if (boundary != (prog[p] == OP_WORD_BOUNDARY))
              goto failure;
            p++;
          }
          break;

        case OP_WORD_START:
          if (d == size || !word_at (d) || (d > 0 && word_at (d - 1)))
            goto failure;
          p++;
          break;

        case OP_WORD_END:
          if (d == 0 || !word_at (d - 1) || (d < size && word_at (d)))
            goto failure;
          p++;
          break;

        case OP_ON_FAILURE_JUMP:
          if (long n = repeated_bytes (p, d))
            {
              // The loop of one byte matched N bytes; its last pass
              // pushes the point of the exit and fails, as every pass
              // before dropped its own point again.
              d += n;
              mark_matched ();
              if (!push (jump_target (prog, p), d))
                return -2;
              goto failure;
            }
          // Fall through.
        on_failure_jump:
          {
            long target = jump_target (prog, p);
            long next = p + (prog[p] == OP_SUCCEED_N ? 5 : 3);
            while (next < pend && prog[next] == OP_NOP)
              next++;
            if (next + 2 < pend && prog[next] == OP_GROUP_START)
              {
                long g = prog[next + 1];
                highest = g + prog[next + 2];
                if (highest > static_cast<long> (ngroups))
                  highest = ngroups;
                if (lowest == no_lowest)
                  lowest = g;
              }
            if (!push (target, d))
              return -2;
            p = next;
          }
          break;

        case OP_ON_FAILURE_KEEP_STRING_JUMP:
          if (!push (jump_target (prog, p), -1))
            return -2;
          p += 3;
          break;

        case OP_MAYBE_POP_JUMP:
          decide_loop (p);
          break;

        case OP_JUMP_N:
          if (number_at (prog + p + 3) == 0)
            {
              p += 5;
              break;
            }
          // Fall through.
        case OP_POP_FAILURE_JUMP:
        case OP_JUMP:
          {
            long exit;
            pass_end end = end_of_pass (p, d, exit);
            if (end == fail_pass)
              goto failure;
            if (end == leave_loop)
              {
                p = exit;
                break;
              }
            unsigned char op = prog[p];
            if (op == OP_JUMP_N
                && !set_count (p + 3, number_at (prog + p + 3) - 1))
              return -2;
            p = jump_target (prog, p);
            // Drop the pass's point without restoring anything from it.
            if (op == OP_POP_FAILURE_JUMP)
              {
                bool entry = p + 3 < pend && prog[p] == OP_ON_FAILURE_JUMP;
                drop_point (entry ? jump_target (prog, p) : -1,
                            !entry || prog[p + 3] != OP_GROUP_START);
              }
          }
          break;

        case OP_JUMP_PAST_ALT:
          p = jump_target (prog, p);
          break;

        case OP_DUMMY_FAILURE_JUMP:
          {
            // Into the first pass of X+: the mark of where it began.
            long target = jump_target (prog, p);
            bool first_pass
                = target == p + 6 && prog[p + 3] == OP_ON_FAILURE_JUMP;
            if (!(first_pass ? push (pass_mark (jump_target (prog, p + 3)), d)
                             : push (plain_dummy, -1)))
              return -2;
            p = target;
          }
          break;

        case OP_PUSH_DUMMY_FAILURE:
          if (!push (plain_dummy, -1))
            return -2;
          p++;
          break;

        case OP_SUCCEED_N:
          {
            int count = number_at (prog + p + 3);
            if (count > 0)
              {
                if (!set_count (p + 3, count - 1))
                  return -2;
                p += 5;
              }
            else
              goto on_failure_jump;
          }
          break;

        case OP_SET_NUMBER_AT:
          {
            long target = jump_target (prog, p);
            if (target >= 0 && target + 2 <= pend)
              if (!set_count (target, number_at (prog + p + 3)))
                return -2;
            p += 5;
          }
          break;

        default:
          abort ();
        }
      continue;

    failure:
      for (;;)
        {
          if (fail.size == 0)
            {
              if (best_set)
                goto restore_best;
              return -1;
            }
          if (fail.items[fail.size - 1] == undo_mark)
            {
              fail.size -= 3;
              store_count (prog + fail.items[fail.size],
                           fail.items[fail.size + 1]);
              continue;
            }
          if (--*backtrack_budget < 0)
            return -2;
          long resume = 0;
          pop (resume, d);
          if (resume < 0)
            continue;
          p = resume;
          break;
        }
      continue;

    restore_best:
      d = best_d;
      for (unsigned r = 1; r <= ngroups; ++r)
        {
          start[r] = best_start[r];
          end[r] = best_end[r];
        }
      goto accept;
    }

accept:
  if (regs && !re->no_subexpressions)
    {
      unsigned long groups = re->re_nsub;
      if (re->register_mode == regs_allocate)
        {
          unsigned long count = groups + 2 > 30 ? groups + 2 : 30;
          regs->starts = static_cast<int *> (malloc (count * sizeof (int)));
          regs->ends = static_cast<int *> (malloc (count * sizeof (int)));
          if (!regs->starts || !regs->ends)
            {
              free (regs->starts);
              free (regs->ends);
              regs->starts = regs->ends = nullptr;
              regs->count = 0;
              return -2;
            }
          regs->count = count;
          re->register_mode = regs_reallocate;
        }
      else if (re->register_mode == regs_reallocate
               && regs->count < groups + 2)
        {
          unsigned long count = groups + 2;
          void *starts = realloc (regs->starts, count * sizeof (int));
          if (!starts)
            return -2;
          regs->starts = static_cast<int *> (starts);
          void *ends = realloc (regs->ends, count * sizeof (int));
          if (!ends)
            return -2;
          regs->ends = static_cast<int *> (ends);
          regs->count = count;
        }
      if (regs->count > 0)
        {
          regs->starts[0] = pos;
          regs->ends[0] = d;
        }
      for (unsigned long r = 1; r < regs->count; ++r)
        {
          if (r <= groups && r <= ngroups && start[r] != unset
              && end[r] != unset)
            {
              regs->starts[r] = start[r];
              regs->ends[r] = end[r];
            }
          else
            regs->starts[r] = regs->ends[r] = -1;
        }
    }
  return d - pos;
}

} // namespace

int
xre_compile_fastmap (regex_t *re)
{
  char *fastmap = re->first_bytes;
  const unsigned char *prog = re->program;
  long pend = re->program_size;
  memset (fastmap, 0, 256);
  re->first_bytes_valid = 1;
  re->may_match_empty = 0;
  item_stack pending;
  bool path_empty = true;
  long p = 0;
  // A walk that runs this long has met a cycle: give up on the map.
  long budget = 8 * pend + 1000;
  bool may_empty = false;

  for (;;)
    {
      if (--budget < 0)
        {
          memset (fastmap, 1, 256);
          may_empty = true;
          break;
        }
      if (p >= pend || prog[p] == OP_SUCCEED)
        {
          if (pending.size > 0)
            {
              may_empty |= path_empty;
              path_empty = true;
              p = pending.items[--pending.size];
              continue;
            }
          break;
        }
      bool ends_path = true;
      switch (prog[p])
        {
        case OP_EXACT:
          fastmap[prog[p + 2]] = 1;
          break;
        case OP_SET:
          for (unsigned c = 0; c < 256; ++c)
            if (in_set (prog + p, c))
              fastmap[c] = 1;
          break;
        case OP_NOT_SET:
          for (unsigned c = 0; c < 256; ++c)
            if (!in_set (prog + p, c))
              fastmap[c] = 1;
          break;
        case OP_WORD_CHAR:
        case OP_NOT_WORD_CHAR:
          for (unsigned c = 0; c < 256; ++c)
            if ((xre_word_bytes[c] != 0) == (prog[p] == OP_WORD_CHAR))
              fastmap[c] = 1;
          break;
        case OP_ANY:
          {
            char newline = fastmap[static_cast<unsigned char> ('\n')];
            memset (fastmap, 1, 256);
            if (!(re->syntax_word & SYN_DOT_MATCHES_NEWLINE))
              fastmap[static_cast<unsigned char> ('\n')] = newline;
            else if (may_empty)
              {
                re->may_match_empty = 1;
                return 0;
              }
          }
          break;
        case OP_BACKREF:
          re->may_match_empty = 1;
          return 0;
        default:
          ends_path = false;
          break;
        }
      if (ends_path)
        {
          path_empty = false;
          p = pend;
          continue;
        }
      if (zero_width_opcode (prog[p]))
        {
          p += 1;
          continue;
        }
      switch (prog[p])
        {
        case OP_GROUP_START:
        case OP_GROUP_END:
          p += 3;
          break;
        case OP_SET_NUMBER_AT:
          p += 5;
          break;
        case OP_JUMP:
        case OP_JUMP_PAST_ALT:
        case OP_POP_FAILURE_JUMP:
        case OP_MAYBE_POP_JUMP:
        case OP_DUMMY_FAILURE_JUMP:
        case OP_JUMP_N:
          {
            long target = jump_target (prog, p);
            if (target < p && target >= 0 && target < pend
                && (prog[target] == OP_ON_FAILURE_JUMP
                    || prog[target] == OP_SUCCEED_N))
              {
                target = jump_target (prog, target);
                if (pending.size > 0
                    && pending.items[pending.size - 1] == target)
                  pending.size--;
              }
            p = target;
          }
          break;
        case OP_ON_FAILURE_JUMP:
        case OP_ON_FAILURE_KEEP_STRING_JUMP:
        case OP_SUCCEED_N:
          {
            long next = p + (prog[p] == OP_SUCCEED_N ? 5 : 3);
            if (prog[p] == OP_SUCCEED_N && number_at (prog + p + 3) != 0)
              {
                p = next;
                break;
              }
            long target = jump_target (prog, p);
            if (target < pend)
              {
                if (!pending.ensure (1))
                  return -2;
                pending.items[pending.size++] = target;
              }
            else
              may_empty = true;
            p = next;
          }
          break;
        default:
          abort ();
        }
    }
  re->may_match_empty = may_empty || path_empty;
  return 0;
}

namespace {

// Backtracking can take time exponential in the subject; a search or
// match gives up with -2 after this many resumptions from failure points.
long
backtrack_limit (long total)
{
  return static_cast<long> (xre_max_failures) * 256 + 64 * total;
}

// Sets M up to match in the pieces, which it reads as one string of at
// most STOP bytes.
void
prepare (matcher &m, regex_t *re, const char *string1, int length1,
         const char *string2, int length2, int stop, long *budget)
{
  long total = static_cast<long> (length1) + length2;
  if (stop < 0 || stop > total)
    stop = total;
  m.re = re;
  m.prog = re->program;
  m.pend = re->program_size;
  m.s1 = reinterpret_cast<const unsigned char *> (string1);
  m.len1 = length1 < stop ? length1 : stop;
  m.s2 = reinterpret_cast<const unsigned char *> (string2);
  m.size = stop;
  m.map = re->case_map;
  m.backtrack_budget = budget;
}

// The shortcuts of a forward search below know how a run at some start
// ends without running it: with -1, after a known or a bounded number of
// resumptions from failure points.  The search then charges those to its
// budget, so that a search which would have run out still gives -2.

// Programs longer than this are not analysed (the analysis keeps a count
// per program byte in the search's frame).
constexpr long analysed_size = 512;

// A literal that every match passes: an OP_EXACT that every path from
// the program start reaches, through code without loops or counts.  A
// run that cannot get past it fails after at most POPS resumptions, and
// it cannot when one of the literal's bytes occurs nowhere at or after
// the run's start.
struct required_literal
{
  long pops = 0;
  int count = 0;
  unsigned char bytes[8];
};

// Finds the first required literal of M's program; false when there is
// none, or when a run before it could take more failure-stack room than
// the smallest stack gives without asking for more.
bool
find_required_literal (const matcher &m, required_literal &lit)
{
  const unsigned char *prog = m.prog;
  long pend = m.pend;
  if (pend > analysed_size)
    return false;
  // paths[i]: the paths from the start that reach the instruction at I,
  // each of which a run may take at most once.
  constexpr long cap = 1L << 40;
  long paths[analysed_size + 1] = {};
  paths[0] = 1;
  long furthest = 0;
  long pushes = 0;
  long push_sites = 0;
  for (long at = 0; at < pend;)
    {
      unsigned char op = prog[at];
      long len = instruction_length (prog, at);
      long here = paths[at];
      if (at + len > pend)
        return false;
      if (here > 0 && op == OP_EXACT && furthest <= at && prog[at + 1] > 0)
        {
          unsigned groups = m.re->re_nsub < max_groups ? m.re->re_nsub
                                                       : max_groups;
          long items = push_sites * (fixed_items + 3 * groups);
          long limit = static_cast<long> (xre_max_failures) * 19;
          if (items > 5 && (items > limit || items > 640))
            return false;
          lit.pops = pushes;
          lit.count = 0;
          for (long i = 0; i < prog[at + 1] && lit.count < 8; ++i)
            {
              unsigned char c = prog[at + 2 + i];
              if (!memchr (lit.bytes, c, lit.count))
                lit.bytes[lit.count++] = c;
            }
          return true;
        }
      for (long i = at + 1; i < at + len; ++i)
        if (paths[i])
          return false;
      if (here > 0)
        {
          long next[2];
          int n = 0;
          bool push = false;
          switch (op)
            {
            case OP_SUCCEED:
            case OP_MAYBE_POP_JUMP:
            case OP_SUCCEED_N:
            case OP_JUMP_N:
            case OP_SET_NUMBER_AT:
              return false;
            case OP_JUMP:
            case OP_JUMP_PAST_ALT:
            case OP_POP_FAILURE_JUMP:
              next[n++] = jump_target (prog, at);
              break;
            case OP_DUMMY_FAILURE_JUMP:
              push = true;
              next[n++] = jump_target (prog, at);
              break;
            case OP_ON_FAILURE_JUMP:
            case OP_ON_FAILURE_KEEP_STRING_JUMP:
              push = true;
              next[n++] = at + len;
              next[n++] = jump_target (prog, at);
              break;
            case OP_PUSH_DUMMY_FAILURE:
              push = true;
              next[n++] = at + len;
              break;
            default:
              if (op > OP_LAST)
                return false;
              next[n++] = at + len;
              break;
            }
          for (int i = 0; i < n; ++i)
            {
              // Backwards is a loop; the program's end, a match.
              if (next[i] <= at || next[i] >= pend)
                return false;
              paths[next[i]] = paths[next[i]] + here < cap
                                   ? paths[next[i]] + here
                                   : cap;
              if (next[i] > furthest)
                furthest = next[i];
            }
          if (push)
            {
              pushes = pushes + here < cap ? pushes + here : cap;
              push_sites++;
            }
        }
      at += len;
    }
  return false;
}

// The last position of a byte that reads as C in M's subject, or -1.
long
last_byte (const matcher &m, unsigned char c)
{
  if (m.map)
    {
      long t = m.size;
      while (t > 0 && m.map[m.byte (t - 1)] != c)
        --t;
      return t - 1;
    }
  if (m.size > m.len1)
    {
      const void *at = memrchr (m.s2, c, m.size - m.len1);
      if (at)
        return static_cast<const unsigned char *> (at) - m.s2 + m.len1;
    }
  if (m.len1 > 0)
    {
      const void *at = memrchr (m.s1, c, m.len1);
      if (at)
        return static_cast<const unsigned char *> (at) - m.s1;
    }
  return -1;
}

// The last start from which a run could get past the literal: the least
// of its bytes' last positions.
long
last_literal_start (const required_literal &lit, const matcher &m)
{
  long last = m.size;
  for (int i = 0; i < lit.count; ++i)
    {
      long at = last_byte (m, lit.bytes[i]);
      if (at < last)
        last = at;
    }
  return last;
}

// The longest leading part of a program made only of literals, tests of
// one byte and loops of one byte, X* (the loop alone) or X+ (an
// OP_DUMMY_FAILURE_JUMP into the loop's body, then the loop): the position
// after it.  At the start of each of these items a run has no failure
// point and no active group, so a run fails inside this part exactly when
// one of them fails, and each loop it passes costs it one resumption.
long
simple_prefix_end (const matcher &m)
{
  const unsigned char *prog = m.prog;
  long pend = m.pend;
  long at = 0;
  while (at < pend)
    {
      long next;
      switch (prog[at])
        {
        case OP_EXACT:
          if (prog[at + 1] == 0)
            return at;
          next = at + 2 + prog[at + 1];
          break;
        case OP_SET:
        case OP_NOT_SET:
          next = at + 2 + prog[at + 1];
          break;
        case OP_ANY:
          next = at + 1;
          break;
        case OP_DUMMY_FAILURE_JUMP:
        case OP_ON_FAILURE_JUMP:
          {
            long entry = at;
            if (prog[at] == OP_DUMMY_FAILURE_JUMP)
              {
                if (at + 6 > pend || jump_target (prog, at) != at + 6
                    || prog[at + 3] != OP_ON_FAILURE_JUMP)
                  return at;
                entry = at + 3;
              }
            long close = one_byte_end (prog, pend, entry + 3);
            // Closed by a jump back that drops the pass's point, or that
            // may be decided to.
            if (close < 0 || close + 3 > pend
                || (prog[close] != OP_POP_FAILURE_JUMP
                    && prog[close] != OP_MAYBE_POP_JUMP)
                || jump_target (prog, close) != entry
                || jump_target (prog, entry) != close + 3)
              return at;
            next = close + 3;
          }
          break;
        default:
          return at;
        }
      if (next > pend)
        return at;
      at = next;
    }
  return at;
}

// Whether the instruction at AT, an OP_SET, OP_NOT_SET or OP_EXACT, fails
// at D.
bool
fails_at (const matcher &m, long at, long d)
{
  if (m.prog[at] == OP_EXACT)
    {
      long n = m.prog[at + 1];
      for (long i = 0; i < n; ++i)
        if (d + i >= m.size
            || m.translate (m.byte (d + i)) != m.prog[at + 2 + i])
          return true;
      return false;
    }
  return d >= m.size || !m.byte_matches (at, m.translate (m.byte (d)));
}

// Runs M's program at D as far as its simple prefix (simple_prefix_end)
// goes.  True when the run fails there, with the resumptions it takes in
// *POPS and, when the program starts with a loop that D's byte entered,
// where that loop stopped in *LOOP_END (else -1).  False when the run
// gets past the prefix or meets a loop not decided yet: only a real run
// knows.
bool
prefix_fails (const matcher &m, long prefix_end, long d, long *pops,
              long *loop_end)
{
  const unsigned char *prog = m.prog;
  long spent = 0;
  *loop_end = -1;
  for (long at = 0; at < prefix_end;)
    {
      unsigned char op = prog[at];
      if (op == OP_EXACT || op == OP_SET || op == OP_NOT_SET || op == OP_ANY)
        {
          if (op == OP_EXACT ? fails_at (m, at, d)
                             : d >= m.size
                                   || !m.byte_matches (
                                       at, m.translate (m.byte (d))))
            {
              *pops = spent;
              return true;
            }
          d += op == OP_EXACT ? prog[at + 1] : 1;
          at += op == OP_ANY ? 1 : 2 + prog[at + 1];
          continue;
        }
      long entry = op == OP_DUMMY_FAILURE_JUMP ? at + 3 : at;
      long close = m.one_byte_loop_end (entry);
      if (close < 0)
        return false;
      long from = d;
      if (op == OP_DUMMY_FAILURE_JUMP)
        {
          // The first pass must match; when it does not, the dummy point
          // is resumed and the run fails.
          if (d >= m.size
              || !m.byte_matches (entry + 3, m.translate (m.byte (d))))
            {
              *pops = spent + 1;
              return true;
            }
          d++;
        }
      d += m.run_of (entry + 3, d);
      // The loop's exit point, pushed once and resumed once.
      spent++;
      if (at == 0 && d > from)
        *loop_end = d;
      at = close + 3;
    }
  return false;
}

int
match_pieces (regex_t *re, const char *string1, int length1,
              const char *string2, int length2, int position,
              match_registers *regs, int stop, long *budget)
{
  matcher m;
  prepare (m, re, string1, length1, string2, length2, stop, budget);
  return m.run (position, regs);
}

} // namespace

int
xre_match_at_2 (regex_t *re, const char *string1, int length1,
                const char *string2, int length2, int position,
                match_registers *regs, int stop)
{
  if (length1 < 0)
    length1 = 0;
  if (length2 < 0)
    length2 = 0;
  long budget = backtrack_limit (static_cast<long> (length1) + length2);
  return match_pieces (re, string1, length1, string2, length2, position, regs,
                       stop, &budget);
}

int
xre_match_at (regex_t *re, const char *string, int length, int position,
              match_registers *regs)
{
  return xre_match_at_2 (re, nullptr, 0, string, length, position, regs,
                         length);
}

int
xre_search_2 (regex_t *re, const char *string1, int length1,
              const char *string2, int length2, int start, int range,
              match_registers *regs, int stop)
{
  if (length1 < 0)
    length1 = 0;
  if (length2 < 0)
    length2 = 0;
  long total = static_cast<long> (length1) + length2;
  if (start < 0 || start > total)
    return -1;
  if (start + static_cast<long> (range) > total)
    range = total - start;
  else if (start + static_cast<long> (range) < 0)
    range = -start;

  if (re->program_size > 0 && range > 0
      && (re->program[0] == OP_BUFFER_START
          || (re->program[0] == OP_LINE_START && !re->newline_anchors)))
    {
      if (start > 0)
        return -1;
      range = 0;
    }

  char *fastmap = re->first_bytes;
  if (fastmap && !re->first_bytes_valid && xre_compile_fastmap (re) == -2)
    return -2;
  const unsigned char *map = re->case_map;
  auto byte = [&] (long i) -> unsigned char {
    unsigned char c = i < length1 ? string1[i] : string2[i - length1];
    return map ? map[c] : c;
  };

  bool use_map = fastmap && !re->may_match_empty;
  // The one byte that can start a match, when there is only one.
  int only_first = -1;
  if (use_map)
    for (int c = 0; c < 256; ++c)
      if (fastmap[c])
        only_first = only_first == -1 ? c : -2;
  long budget = backtrack_limit (total);
  // One matcher serves every position.
  matcher m;
  prepare (m, re, string1, length1, string2, length2, stop, &budget);
  m.keep_analyses = true;
  for (long at = 0; at < m.pend; at += instruction_length (m.prog, at))
    if (m.prog[at] == OP_SUCCEED_N || m.prog[at] == OP_JUMP_N
        || m.prog[at] == OP_SET_NUMBER_AT)
      m.keep_analyses = false;
  // The shortcuts need a program whose runs leave nothing for the next
  // one but the answers of which groups match empty.
  required_literal literal;
  bool use_literal = range > 0 && m.keep_analyses
                     && find_required_literal (m, literal);
  // Found when the first run is due.
  long last_start = -2;
  long prefix_end = range > 0 && m.keep_analyses ? simple_prefix_end (m) : 0;
  // Whether every start inside the run of a leading loop would be tried:
  // the starts there then fail alike.
  bool whole_runs = prefix_end > 0
                    && (m.prog[0] == OP_DUMMY_FAILURE_JUMP
                        || m.prog[0] == OP_ON_FAILURE_JUMP);
  if (whole_runs && use_map)
    {
      long body = m.prog[0] == OP_DUMMY_FAILURE_JUMP ? 6 : 3;
      for (unsigned c = 0; c < 256; ++c)
        if (m.byte_matches (body, c) && !fastmap[c])
          whole_runs = false;
    }
  for (;;)
    {
      if (use_map)
        {
          // Skip forwards a piece at a time.
          while (range > 0)
            {
              const unsigned char *base;
              long avail;
              if (start < length1)
                {
                  base = reinterpret_cast<const unsigned char *> (string1)
                         + start;
                  avail = length1 - start < range ? length1 - start : range;
                }
              else
                {
                  base = reinterpret_cast<const unsigned char *> (string2)
                         + (start - length1);
                  avail = range;
                }
              long k = 0;
              if (map)
                while (k < avail && !fastmap[map[base[k]]])
                  k++;
              else if (only_first >= 0)
                {
                  const void *at = memchr (base, only_first, avail);
                  k = at ? static_cast<const unsigned char *> (at) - base
                         : avail;
                }
              else
                {
                  // Eight bytes to a test while none is a first byte.
                  while (k + 8 <= avail
                         && !(fastmap[base[k]] | fastmap[base[k + 1]]
                              | fastmap[base[k + 2]] | fastmap[base[k + 3]]
                              | fastmap[base[k + 4]] | fastmap[base[k + 5]]
                              | fastmap[base[k + 6]] | fastmap[base[k + 7]]))
                    k += 8;
                  while (k < avail && !fastmap[base[k]])
                    k++;
                }
              start += k;
              range -= k;
              if (k < avail)
                break;
            }
          if (start == total)
            {
              if (range >= 0)
                return -1;
              goto advance;
            }
          if (!fastmap[byte (start)])
            goto advance;
        }
      if (use_literal && last_start == -2)
        last_start = last_literal_start (literal, m);
      if (use_literal && start > last_start)
        {
          // No run from here on gets past the literal.
          if (literal.pops == 0 || literal.pops <= budget / (range + 1L))
            return -1;
          use_literal = false;
        }
      long pops, loop_end;
      if (prefix_end > 0 && start <= m.size
          && prefix_fails (m, prefix_end, start, &pops, &loop_end))
        {
          // Every start inside the loop's run goes on from where the
          // loop stopped, as this one did.
          long k = whole_runs && loop_end > start ? loop_end - start : 1;
          if (k > range + 1L)
            k = range + 1L;
          if (pops > 0 && budget / pops < k)
            return -2;
          budget -= k * pops;
          m.begin ();
          if (k == range + 1L)
            return -1;
          start += k;
          range -= k;
          continue;
        }
      {
        int length = m.run (start, regs);
        if (length >= 0)
          return start;
        if (length == -2)
          return -2;
      }
    advance:
      if (range == 0)
        return -1;
      if (range > 0)
        {
          range--;
          start++;
        }
      else
        {
          range++;
          start--;
        }
    }
}

int
xre_search (regex_t *re, const char *string, int length, int start,
            int range, match_registers *regs)
{
  return xre_search_2 (re, nullptr, 0, string, length, start, range, regs,
                       length);
}

void
xre_use_registers (regex_t *re, match_registers *regs, unsigned count,
                   int *starts, int *ends)
{
  if (count > 0)
    {
      re->register_mode = regs_reallocate;
      regs->count = count;
      regs->starts = starts;
      regs->ends = ends;
    }
  else
    {
      re->register_mode = regs_allocate;
      regs->count = 0;
      regs->starts = regs->ends = nullptr;
    }
}
