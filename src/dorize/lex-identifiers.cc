// Identifiers, preprocessing numbers and stray characters: the tokens the
// tokenizer hands over by their first character, the diagnostics some
// identifiers carry, the normalisation warning, and the interning of an
// identifier given as a C string.

#include "dorize/internal.h"
#include "dorize/rich-location.h"
#include "dorize/spelling.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"

#include <cstdlib>
#include <cstring>

// Continuation bytes already covered by an invalid-UTF-8 warning.
static unsigned int covered_continuation_bytes;

// ASCII characters have combining class 0, so such a byte only replaces what the next extended
// character is checked against. The level reached so far is kept.
static void
normalize_with_byte (ucn_normalize_state *nst, unsigned char c)
{
  nst->previous = c;
  nst->prev_class = 0;
}

// Takes at most one character per call: a '$', a UTF-8 sequence or a UCN. Callers therefore
// alternate it with runs of ISIDNUM bytes until it returns false. FIRST says whether the character
// would start the identifier.
bool
extends_identifier (cpp_reader *reader, bool first, ucn_normalize_state *nst)
{
  cpp_buffer *buffer = reader->buffer;
  if (*buffer->cur == '$')
    {
      if (!reader->opts.dollars_in_identifiers)
        return false;
      buffer->cur++;
      if (reader->opts.warn_dollars && !reader->state.skipping_group)
        {
          // Cleared so that later '$' characters do not repeat the warning. A '$' in a skipped
          // group neither warns nor uses the warning up.
          reader->opts.warn_dollars = 0;
          cpp_pedwarning (reader, CPP_W_DOLLARS,
                          "'$' in identifier or number");
        }
      return true;
    }
  if (!reader->opts.ucn_identifiers)
    return false;
  const int position = first ? 1 : 2;
  cppchar_t c;
  // Continuation bytes, 0x80 to 0xBF, cannot start a character. They fall through to the final
  // return and are left for lex_stray.
  if (*buffer->cur >= 0xC0)
    {
      // 0xE2 leads the UTF-8 form of U+2000 to U+2FFF, which holds bidirectional controls such as
      // U+202E. Testing the byte first spares other characters the call.
      if (*buffer->cur == 0xE2 && warn_bidi_p (reader))
        check_bidi_utf8 (reader, buffer->cur);
      return _cpp_valid_utf8 (reader, &buffer->cur, buffer->text_end,
                              position, nst, &c);
    }
  if (*buffer->cur == '\\'
      && (buffer->cur[1] == 'u' || buffer->cur[1] == 'U'
          || buffer->cur[1] == 'N'))
    {
      // The validator starts after the backslash and its letter, while the bidi check wants the
      // start of the escape, hence the -2 below.
      buffer->cur += 2;
      if (warn_bidi_p (reader))
        check_bidi_escape (reader, buffer->cur - 2);
      if (_cpp_valid_ucn (reader, &buffer->cur, buffer->text_end, position,
                          nst, &c, nullptr, nullptr))
        return true;
      // Gives the backslash and letter back, so the caller can lex them as something else. This
      // counts on _cpp_valid_ucn leaving the cursor alone when it fails.
      buffer->cur -= 2;
    }
  return false;
}

// BASE is the first byte of the identifier, and the cursor must already be past its first
// character. Plain ASCII names are hashed while they are scanned; anything extended is looked up
// from its bytes once its end is known. The result is the node the name means and *SPELLING the
// node for the name as written; the two are the same for plain names.
cpp_hashnode *
lex_identifier_node (cpp_reader *reader, const unsigned char *base,
                     bool starts_extended, ucn_normalize_state *nst,
                     cpp_hashnode **spelling)
{
  cpp_buffer *buffer = reader->buffer;
  const unsigned char *cur = buffer->cur;
  unsigned int hash = ht_hash_step (0, *base);
  if (!starts_extended)
    {
      while (ISIDNUM (*cur))
        {
          hash = ht_hash_step (hash, *cur);
          cur++;
        }
      // Each byte would overwrite the one before, so recording the last is enough. For a
      // one-letter name that is *BASE itself.
      normalize_with_byte (nst, cur[-1]);
    }
  // extends_identifier works on the buffer's cursor, not on the local copy.
  buffer->cur = cur;

  // When the start was extended, that character is already consumed and the test is skipped. In
  // "ab$c" the fast loop stops at '$', extends_identifier takes it, and the loop below takes 'c',
  // giving a length of 4.
  if (starts_extended || extends_identifier (reader, false, nst))
    {
      do
        while (ISIDNUM (*buffer->cur))
          normalize_with_byte (nst, *buffer->cur++);
      while (extends_identifier (reader, false, nst));
      if (warn_bidi_p (reader))
        warn_bidi_on_close (reader, buffer->cur);
      unsigned int len = static_cast<unsigned int> (buffer->cur - base);
      *spelling = cpp_lookup (reader, base, len);
      return _cpp_interpret_identifier (reader, base, len);
    }

  unsigned int len = static_cast<unsigned int> (cur - base);
  // The hash built during the scan saves a second pass over the name. HT_ALLOC enters a name not
  // seen before.
  cpp_hashnode *node = reinterpret_cast<cpp_hashnode *> (
    ht_lookup_with_hash (reader->identifier_table, base, len,
                         ht_hash_finish (hash, len), HT_ALLOC));
  *spelling = node;
  return node;
}

// The node stays null when no identifier starts at the cursor. Diagnostics and the normalisation
// check are left to the caller, who gets the state for the latter.
identifier_at_cur_result
identifier_at_cur (cpp_reader *reader)
{
  identifier_at_cur_result result = { nullptr, initial_normalize_state };
  cpp_buffer *buffer = reader->buffer;
  cpp_hashnode *spelling;
  if (ISIDST (*buffer->cur))
    {
      const unsigned char *base = buffer->cur++;
      result.node
        = lex_identifier_node (reader, base, false, &result.nst, &spelling);
    }
  else
    {
      const unsigned char *base = buffer->cur;
      if (extends_identifier (reader, true, &result.nst))
        result.node
          = lex_identifier_node (reader, base, true, &result.nst, &spelling);
    }
  return result;
}

void
identifier_diagnostics (cpp_reader *reader, cpp_hashnode *node)
{
  // One flag test lets ordinary names leave at once. A node that is poisoned or otherwise
  // reportable must therefore carry HN_DIAGNOSTIC as well, or nothing below is reached.
  if (!(node->node_flags & HN_DIAGNOSTIC) || reader->state.skipping_group)
    return;
  const char *name = _cpp_node_name (node);
  if ((node->node_flags & HN_POISONED) && !reader->state.allow_poisoned)
    {
      cpp_error (reader, CPP_DL_ERROR, "attempt to use poisoned \"%s\"",
                 name);
      // HT_NO_INSERT makes this a pure query: a name without an entry yields null, and the note is
      // left out.
      const cpp_hashnode_aux *aux = reinterpret_cast<cpp_hashnode_aux *> (
        ht_lookup (reader->aux_identifier_table, node->identifier.name,
                   node->identifier.name_len, HT_NO_INSERT));
      if (aux && aux->poisoned_at)
        cpp_error_at (reader, CPP_DL_NOTE, aux->poisoned_at, "poisoned here");
    }
  if (node == reader->va_args_node && !reader->state.variadic_names_ok)
    {
      if (reader->opts.is_cxx)
        cpp_pedwarning (reader, CPP_W_PEDANTIC,
                        "__VA_ARGS__ can only appear in the expansion of a "
                        "C++11 variadic macro");
      else
        cpp_pedwarning (reader, CPP_W_PEDANTIC,
                        "__VA_ARGS__ can only appear in the expansion of a "
                        "C99 variadic macro");
    }
  if (node == reader->va_opt_node)
    {
      // The complaint about the language version takes precedence over the one about placement.
      // Where any of these conditions fails, as with a nonzero system_kind, placement is still
      // checked.
      if (reader->opts.pedantic && !reader->opts.va_opt
          && reader->buffer->system_kind == 0)
        {
          if (reader->opts.is_cxx)
            cpp_pedwarning (reader, CPP_W_PEDANTIC,
                            "__VA_OPT__ is not available until C++20");
          else
            cpp_pedwarning (reader, CPP_W_PEDANTIC,
                            "__VA_OPT__ is not available until C23");
        }
      else if (!reader->state.variadic_names_ok)
        cpp_pedwarning (reader, CPP_W_PEDANTIC,
                        "__VA_OPT__ can only appear in the expansion of a "
                        "C++20 variadic macro");
    }
  if (node->node_flags & HN_WARN_OPERATOR)
    cpp_warning (reader, CPP_W_CXX_OPERATOR_NAMES,
                 "identifier \"%s\" is a special operator name in C++", name);
}

void
warn_unnormalized_spelling (cpp_reader *reader, const cpp_token *token,
                            const ucn_normalize_state *nst, bool identifier)
{
  location_t loc = token->location;
  // While a line note is due, the cursor may lie past a splice whose line has not been counted
  // yet, so its column would be wrong. The warning then keeps the token's own location instead of
  // a range.
  if (loc >= RESERVED_LOCATION_COUNT && token->type != CPP_EOF
      && !line_note_due (reader))
    {
      const cpp_buffer *buffer = reader->buffer;
      location_t finish = linemap_position_for_column (
        reader->line_table, buffer_column (buffer, buffer->cur));
      loc = reader->line_table->get_or_create_combined_loc (
        loc, source_range::from_locations (loc, finish), nullptr, 0);
    }
  rich_location richloc (reader->line_table, loc);
  unsigned char *text
    = static_cast<unsigned char *> (xmalloc (cpp_token_len (token)));
  // The spelling is printed by length, measured from the end pointer that cpp_spell_token returns.
  int len = static_cast<int> (cpp_spell_token (reader, token, text, false)
                              - text);
  if (nst->level == normalized_C)
    cpp_warning_at (reader, CPP_W_NORMALIZE, &richloc,
                    "`%.*s' is not in NFKC", len, text);
  else if (identifier && reader->opts.xid_identifier_chars)
    cpp_pedwarning_at (reader, CPP_W_NORMALIZE, &richloc,
                       "`%.*s' is not in NFC", len, text);
  else
    cpp_warning_at (reader, CPP_W_NORMALIZE, &richloc,
                    "`%.*s' is not in NFC", len, text);
  free (text);
}

void
check_normalization (cpp_reader *reader, const cpp_token *token,
                     const ucn_normalize_state *nst, bool identifier)
{
  // Relies on the levels being ordered, with a higher one meaning a less normalised spelling.
  if (nst->level > reader->opts.normalization_warn_level
      && !reader->state.skipping_group)
    warn_unnormalized_spelling (reader, token, nst, identifier);
}

// ---- Numbers ---------------------------------------------------------------

void
lex_pp_number (cpp_reader *reader, cpp_string *number,
               ucn_normalize_state *nst)
{
  cpp_buffer *buffer = reader->buffer;
  // The caller has consumed the first character, so CUR[-1] is readable from the first step of the
  // scan.
  const unsigned char *base = buffer->cur - 1;
  const bool separators = reader->opts.digit_separators;
  const bool hex_signs = reader->opts.extended_numbers;
  auto separator = [separators] (unsigned char c) {
    return separators && c == '\'';
  };
  // "1e+5" is one number. "0x1p-3" is one only with extended_numbers; otherwise the number stops
  // after the 'p'.
  auto sign_follows = [hex_signs] (unsigned char c, unsigned char prev) {
    return (c == '+' || c == '-')
           && (prev == 'e' || prev == 'E'
               || ((prev == 'p' || prev == 'P') && hex_signs));
  };

  const unsigned char *cur;
  // Each pass takes an ASCII run, then extends_identifier may add one extended character and start
  // another pass. A separator blocks a following '.', and one before the exponent letter blocks
  // the sign, so "1'e+5" stops before the '+'.
  do
    {
      const unsigned char *adjacent = nullptr;
      cur = buffer->cur;
      // CUR[-1] is inside the number; CUR[-2] is read only after an
      // exponent letter, which never starts it.
      while (ISIDNUM (*cur) || (*cur == '.' && !separator (cur[-1]))
             || separator (*cur)
             || (sign_follows (*cur, cur[-1]) && !separator (cur[-2])))
        {
          normalize_with_byte (nst, *cur);
          // Remembers the second separator of the first adjacent pair, so a run gets one error at
          // most.
          if (!adjacent && separator (*cur) && separator (cur[-1]))
            adjacent = cur;
          cur++;
        }
      // A number does not end in a separator.
      while (cur > buffer->cur && separator (cur[-1]))
        cur--;
      // Tested after the trimming, so only pairs still inside the number count. "1''2" is an
      // error, while "1''" shrinks to "1" and leaves both quotes to be lexed next.
      if (adjacent && adjacent < cur)
        cpp_error (reader, CPP_DL_ERROR, "adjacent digit separators");
      buffer->cur = cur;
    }
  while (extends_identifier (reader, false, nst));

  size_t len = static_cast<size_t> (buffer->cur - base);
  number->text = cpp_alloc_token_string (reader, base, len);
  number->len = static_cast<unsigned int> (len);
}

// ---- Stray characters ------------------------------------------------------

void
lex_stray (cpp_reader *reader, cpp_token *token)
{
  cpp_buffer *buffer = reader->buffer;
  // Steps back onto the byte the caller consumed, so that it can be tried as the start of an
  // extended identifier.
  const unsigned char *base = --buffer->cur;
  ucn_normalize_state nst = initial_normalize_state;
  if (extends_identifier (reader, true, &nst))
    {
      token->type = CPP_NAME;
      token->val.node.node = lex_identifier_node (reader, base, true, &nst,
                                                  &token->val.node.spelling);
      identifier_diagnostics (reader, token->val.node.node);
      check_normalization (reader, token, &nst, true);
      return;
    }

  // From here the token is the single byte at BASE unless a whole character is decoded below.
  buffer->cur++;
  unsigned char c = *base;
  const bool warn_utf8 = reader->opts.invalid_utf8_warn_level != 0;
  if (c >= 0xC0)
    {
      const unsigned char *p = base;
      cppchar_t code;
      // A decodable character becomes one token with all its bytes: E2 82 AC gives a length of 3.
      if (decode_utf8_char (&p, buffer->text_end, &code))
        {
          if (code > 0x10FFFF && warn_utf8)
            {
              // The warning reads from the cursor, so it is moved back to BASE for the call and
              // then set past the character.
              buffer->cur = base;
              warn_invalid_utf8_sequence (reader);
            }
          buffer->cur = p;
        }
      else if (warn_utf8)
        {
          buffer->cur = base;
          const unsigned char *end = warn_invalid_utf8_sequence (reader);
          buffer->cur = base + 1;
          // The token takes one byte, and the rest of the bad sequence comes back here as separate
          // strays. If the sequence is E2 82, the count becomes 1, and the 82 lowers it to 0
          // without a second warning.
          covered_continuation_bytes
            = static_cast<unsigned int> (end - base - 1);
        }
    }
  else if (c >= 0x80 && warn_utf8)
    {
      if (covered_continuation_bytes)
        covered_continuation_bytes--;
      else
        {
          buffer->cur = base;
          warn_invalid_utf8_sequence (reader);
          buffer->cur = base + 1;
        }
    }
  token->type = CPP_OTHER;
  token->val.str.len = static_cast<unsigned int> (buffer->cur - base);
  token->val.str.text = cpp_alloc_token_string (reader, base,
                                                token->val.str.len);
}

// ---- Interning -------------------------------------------------------------

cpp_hashnode *
_cpp_lex_identifier (cpp_reader *reader, const char *name)
{
  // NAME must not be empty, since its first byte is taken untested. The scan ends at the first
  // byte that is not ISIDNUM, the terminator included, so '$' and extended characters are not
  // taken.
  const unsigned char *base = reinterpret_cast<const unsigned char *> (name);
  const unsigned char *cur = base + 1;
  unsigned int hash = ht_hash_step (0, *base);
  while (ISIDNUM (*cur))
    hash = ht_hash_step (hash, *cur++);
  unsigned int len = static_cast<unsigned int> (cur - base);
  // Hashed the same way as in lex_identifier_node, so a name from a string and one from source
  // text share a node.
  cpp_hashnode *node = reinterpret_cast<cpp_hashnode *> (
    ht_lookup_with_hash (reader->identifier_table, base, len,
                         ht_hash_finish (hash, len), HT_ALLOC));
  identifier_diagnostics (reader, node);
  return node;
}

bool
token_spells_name (const cpp_token *token, const char *name)
{
  if (token->type != CPP_NAME)
    return false;
  // Compares the interpreted name, not the spelling, so a name written with UCNs is matched by
  // what it stands for.
  const cpp_hashnode *node = token->val.node.node;
  size_t len = strlen (name);
  // Equal lengths are established first, which keeps memcmp within both strings.
  return node->identifier.name_len == len
         && memcmp (node->identifier.name, name, len) == 0;
}
