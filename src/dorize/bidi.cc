// Bidirectional control characters in identifiers, comments and literals,
// as UTF-8 or as universal character names: the stack of embedding and
// isolate contexts they open, and the warnings about characters that are
// problematic by themselves and about contexts left open at the end of a
// comment, literal or identifier, which show every open context as a
// labelled range.

#include "dorize/internal.h"
#include "dorize/rich-location.h"
#include "utility/safe-ctype.h"

namespace {

struct bidi_context
{
  location_t loc;
  bidi::kind kind;
  bool pdf : 1;  // closed by PDF; else by PDI
  bool ucn : 1;  // opened by a universal character name
};

// The open contexts, shared by every reader; the lexer runs on one thread.
semi_embedded_vec<bidi_context, 16> &
context_stack ()
{
  static semi_embedded_vec<bidi_context, 16> stack;
  return stack;
}

bidi::kind
pop_kind (const bidi_context &ctx)
{
  return ctx.pdf ? bidi::kind::PDF : bidi::kind::PDI;
}

bidi::kind
current_pop_kind ()
{
  const auto &stack = context_stack ();
  if (stack.size () == 0)
    return bidi::kind::NONE;
  return pop_kind (stack[stack.size () - 1]);
}

const bidi_context &
current_context ()
{
  const auto &stack = context_stack ();
  return stack[stack.size () - 1];
}

// The label of an unpaired context's ranges: the end for range 0, the
// opening character for the others.
class custom_range_label : public range_label
{
public:
  range_label_text get_text (unsigned range_idx) const override
  {
    if (range_idx == 0)
      return range_label_text::borrow (
        _cpp_translate ("end of bidirectional context"));
    const auto &stack = context_stack ();
    return range_label_text::borrow (
      bidi::to_str (stack[static_cast<int> (range_idx) - 1].kind));
  }
};

const int unpaired_bit = 1;
const int any_bit = 2;
const int ucn_bit = 4;

} // namespace

const char *
bidi::to_str (kind k)
{
  switch (k)
    {
    case kind::LRE: return "U+202A (LEFT-TO-RIGHT EMBEDDING)";
    case kind::RLE: return "U+202B (RIGHT-TO-LEFT EMBEDDING)";
    case kind::LRO: return "U+202D (LEFT-TO-RIGHT OVERRIDE)";
    case kind::RLO: return "U+202E (RIGHT-TO-LEFT OVERRIDE)";
    case kind::LRI: return "U+2066 (LEFT-TO-RIGHT ISOLATE)";
    case kind::RLI: return "U+2067 (RIGHT-TO-LEFT ISOLATE)";
    case kind::FSI: return "U+2068 (FIRST STRONG ISOLATE)";
    case kind::PDF: return "U+202C (POP DIRECTIONAL FORMATTING)";
    case kind::PDI: return "U+2069 (POP DIRECTIONAL ISOLATE)";
    case kind::LRM: return "U+200E (LEFT-TO-RIGHT MARK)";
    case kind::RLM: return "U+200F (RIGHT-TO-LEFT MARK)";
    default: break;
    }
  zaf_unreachable ();
}

void
bidi::on_char (kind k, bool ucn, location_t loc)
{
  auto &stack = context_stack ();
  switch (k)
    {
    case kind::LRE:
    case kind::RLE:
    case kind::LRO:
    case kind::RLO:
    case kind::LRI:
    case kind::RLI:
    case kind::FSI:
      {
        bidi_context ctx;
        ctx.loc = loc;
        ctx.kind = k;
        ctx.pdf = k <= kind::RLO;
        ctx.ucn = ucn;
        stack.push (ctx);
      }
      break;
    case kind::PDF:
      if (stack.size () > 0 && stack[stack.size () - 1].pdf)
        stack.truncate (stack.size () - 1);
      break;
    case kind::PDI:
      // Closes the innermost isolate and every embedding inside it.
      for (int i = stack.size () - 1; i >= 0; i--)
        if (!stack[i].pdf)
          {
            stack.truncate (i);
            break;
          }
      break;
    case kind::NONE:
    case kind::LRM:
    case kind::RLM:
      break;
    default:
      zaf_unreachable ();
    }
}

// ---- Recognising the characters --------------------------------------------

bidi::kind
bidi_kind_of_utf8 (cpp_reader *reader, const unsigned char *p,
                   location_t *loc)
{
  bidi::kind k = bidi::kind::NONE;
  if (p[0] == 0xE2 && p[1] == 0x80)
    switch (p[2])
      {
      case 0x8E: k = bidi::kind::LRM; break;
      case 0x8F: k = bidi::kind::RLM; break;
      case 0xAA: k = bidi::kind::LRE; break;
      case 0xAB: k = bidi::kind::RLE; break;
      case 0xAC: k = bidi::kind::PDF; break;
      case 0xAD: k = bidi::kind::LRO; break;
      case 0xAE: k = bidi::kind::RLO; break;
      default: break;
      }
  else if (p[0] == 0xE2 && p[1] == 0x81)
    switch (p[2])
      {
      case 0xA6: k = bidi::kind::LRI; break;
      case 0xA7: k = bidi::kind::RLI; break;
      case 0xA8: k = bidi::kind::FSI; break;
      case 0xA9: k = bidi::kind::PDI; break;
      default: break;
      }
  if (k != bidi::kind::NONE)
    *loc = byte_range_location (reader, p, 3);
  return k;
}

// The kind of the four hexadecimal digits at P.  The text is compared a
// byte at a time, so nothing past a line's end is read.
static bidi::kind
kind_of_code (const unsigned char *p)
{
  if (p[0] != '2' || p[1] != '0')
    return bidi::kind::NONE;
  unsigned char hi = p[2];
  if (hi != '0' && hi != '2' && hi != '6')
    return bidi::kind::NONE;
  unsigned char lo = TOUPPER (p[3]);
  if (hi == '2' && lo >= 'A' && lo <= 'E')
    {
      static const bidi::kind kinds[] = { bidi::kind::LRE, bidi::kind::RLE,
                                          bidi::kind::PDF, bidi::kind::LRO,
                                          bidi::kind::RLO };
      return kinds[lo - 'A'];
    }
  if (hi == '6' && lo >= '6' && lo <= '9')
    {
      static const bidi::kind kinds[] = { bidi::kind::LRI, bidi::kind::RLI,
                                          bidi::kind::FSI, bidi::kind::PDI };
      return kinds[lo - '6'];
    }
  if (hi == '0' && lo == 'E')
    return bidi::kind::LRM;
  if (hi == '0' && lo == 'F')
    return bidi::kind::RLM;
  return bidi::kind::NONE;
}

bidi::kind
bidi_kind_of_ucn (const unsigned char *p, bool is_U,
                  const unsigned char **end)
{
  if (is_U)
    {
      *end = p + 8;
      if (p[0] != '0' || p[1] != '0' || p[2] != '0' || p[3] != '0')
        return bidi::kind::NONE;
      return kind_of_code (p + 4);
    }
  if (p[0] == '{')
    {
      p++;
      while (*p == '0')
        p++;
      // After the zeros: exactly "20", two hexadecimal digits and '}'.
      if (p[0] != '2' || p[1] != '0' || !ISXDIGIT (p[2]) || !ISXDIGIT (p[3])
          || p[4] != '}')
        return bidi::kind::NONE;
      *end = p + 5;
      return kind_of_code (p);
    }
  *end = p + 4;
  return kind_of_code (p);
}

// Whether TEXT follows at P; compared a byte at a time.
static bool
text_at (const unsigned char *p, const char *text, const unsigned char **after)
{
  while (*text)
    if (*p++ != static_cast<unsigned char> (*text++))
      return false;
  *after = p;
  return true;
}

bidi::kind
bidi_kind_of_named (cpp_reader *reader, const unsigned char *p,
                    location_t *loc)
{
  struct name
  {
    const char *prefix;
    const char *rest;
    bidi::kind k;
  };
  static const name names[] = {
    { "LEFT-TO-RIGHT ", "MARK}", bidi::kind::LRM },
    { "LEFT-TO-RIGHT ", "EMBEDDING}", bidi::kind::LRE },
    { "LEFT-TO-RIGHT ", "OVERRIDE}", bidi::kind::LRO },
    { "LEFT-TO-RIGHT ", "ISOLATE}", bidi::kind::LRI },
    { "RIGHT-TO-LEFT ", "MARK}", bidi::kind::RLM },
    { "RIGHT-TO-LEFT ", "EMBEDDING}", bidi::kind::RLE },
    { "RIGHT-TO-LEFT ", "OVERRIDE}", bidi::kind::RLO },
    { "RIGHT-TO-LEFT ", "ISOLATE}", bidi::kind::RLI },
    { "POP DIRECTIONAL ", "FORMATTING}", bidi::kind::PDF },
    { "POP DIRECTIONAL ", "ISOLATE}", bidi::kind::PDI },
    { "FIRST STRONG ", "ISOLATE}", bidi::kind::FSI },
  };
  if (*p != '{')
    return bidi::kind::NONE;
  for (const name &n : names)
    {
      const unsigned char *rest, *end;
      if (text_at (p + 1, n.prefix, &rest) && text_at (rest, n.rest, &end))
        {
          // From the backslash two bytes before P to the brace.
          *loc = byte_range_location (reader, p - 2,
                                      static_cast<size_t> (end - (p - 2)));
          return n.k;
        }
    }
  return bidi::kind::NONE;
}

location_t
byte_range_location (cpp_reader *reader, const unsigned char *start,
                     size_t count)
{
  const cpp_buffer *buffer = reader->buffer;
  unsigned int first = buffer_column (buffer, start) + 1;
  unsigned int last = first + static_cast<unsigned int> (count) - 1;
  line_maps *set = reader->line_table;
  location_t begin = linemap_position_for_column (set, first);
  location_t finish = linemap_position_for_column (set, last);
  if (begin == finish)
    return begin;
  return set->get_or_create_combined_loc (
    begin, source_range::from_locations (begin, finish), nullptr, 0);
}

// ---- Warnings --------------------------------------------------------------

void
warn_bidi_on_char (cpp_reader *reader, bidi::kind k, bool ucn,
                   location_t loc)
{
  int level = reader->opts.bidi_warn_level;
  rich_location richloc (reader->line_table, loc);
  richloc.escape_on_output = true;
  const char *name = bidi::to_str (k);
  if (k == current_pop_kind ())
    {
      // The opening was reported already; only a change of spelling is.
      if (level == (unpaired_bit | ucn_bit) && current_context ().ucn != ucn)
        {
          richloc.add_range (current_context ().loc);
          cpp_warning_at (reader, CPP_W_BIDIRECTIONAL, &richloc,
                          "UTF-8 vs UCN mismatch when closing a context by "
                          "\"%s\"",
                          name);
        }
    }
  else if ((level & any_bit) && (!ucn || (level & ucn_bit)))
    {
      if (k == bidi::kind::PDF || k == bidi::kind::PDI)
        cpp_warning_at (reader, CPP_W_BIDIRECTIONAL, &richloc,
                        "\"%s\" is closing an unopened context", name);
      else
        cpp_warning_at (reader, CPP_W_BIDIRECTIONAL, &richloc,
                        "found problematic Unicode character \"%s\"", name);
    }
  bidi::on_char (k, ucn, loc);
}

void
warn_bidi_on_close (cpp_reader *reader, const unsigned char *p)
{
  auto &stack = context_stack ();
  int level = reader->opts.bidi_warn_level;
  if (stack.size () > 0 && (level & unpaired_bit)
      && (!current_context ().ucn || (level & ucn_bit)))
    {
      location_t loc = linemap_position_for_column (
        reader->line_table, buffer_column (reader->buffer, p));
      custom_range_label label;
      rich_location richloc (reader->line_table, loc, &label);
      richloc.escape_on_output = true;
      for (int i = 0; i < stack.size (); i++)
        richloc.add_range (stack[i].loc, SHOW_RANGE_WITHOUT_CARET, &label);
      if (stack.size () > 1)
        cpp_warning_at (reader, CPP_W_BIDIRECTIONAL, &richloc,
                        "unpaired UTF-8 bidirectional control characters "
                        "detected");
      else
        cpp_warning_at (reader, CPP_W_BIDIRECTIONAL, &richloc,
                        "unpaired UTF-8 bidirectional control character "
                        "detected");
    }
  stack.truncate (0);
}

void
check_bidi_utf8 (cpp_reader *reader, const unsigned char *p)
{
  location_t loc;
  bidi::kind k = bidi_kind_of_utf8 (reader, p, &loc);
  if (k != bidi::kind::NONE)
    warn_bidi_on_char (reader, k, false, loc);
}

void
check_bidi_escape (cpp_reader *reader, const unsigned char *backslash)
{
  const unsigned char *letter = backslash + 1;
  bidi::kind k;
  location_t loc = 0;
  if (*letter == 'N')
    k = bidi_kind_of_named (reader, letter + 1, &loc);
  else
    {
      const unsigned char *end;
      k = bidi_kind_of_ucn (letter + 1, *letter == 'U', &end);
      if (k != bidi::kind::NONE)
        loc = byte_range_location (reader, backslash,
                                   static_cast<size_t> (end - backslash));
    }
  if (k != bidi::kind::NONE)
    warn_bidi_on_char (reader, k, true, loc);
}
