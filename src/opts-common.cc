// Command-line decoding and option dispatch: lookup of option texts, the
// conversion of integer and enumerated arguments, decoding of argument
// vectors into cl_decoded_option records with their canonical spellings,
// pruning of options that later ones cancel, and the dispatch that reports
// decoding errors, writes option variables and runs the option handlers.

#include "opts.h"

#include "diagnostic.h"
#include "diagnostic-core.h"
#include "memory-block.h"
#include "spellcheck.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"
#include "vec.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

// ---- Lookup -----------------------------------------------------------------

size_t
find_opt (const char *input, unsigned int lang_mask)
{
  // Binary search for the last row not greater than INPUT when INPUT is cut
  // to the row's own length.
  size_t mn = 0, mx = cl_options_count;
  // Invariant: rows from MX on compare greater than INPUT, and row MN compares not greater, except
  // that row 0 is taken without a test. The loop ends with MN as the starting row for both
  // searches below.
  while (mx - mn > 1)
    {
      size_t md = (mn + mx) / 2;
      const cl_option *opt = &cl_options[md];
      if (strncmp (input, opt->option_text + 1, opt->text_length) < 0)
        mx = md;
      else
        mn = md;
    }
  // The chain walk below moves MN, but the abbreviation search needs the original position. Longer
  // rows that begin with INPUT compare greater than it, so they start right after this row.
  size_t mn_orig = mn;

  // Every joined option that could have produced INPUT lies on the prefix
  // chain, longest first.
  size_t match_wrong_lang = OPTCODE_UNKNOWN;
  do
    {
      const cl_option *opt = &cl_options[mn];
      if (strncmp (input, opt->option_text + 1, opt->text_length) == 0
          && (input[opt->text_length] == '\0'
              || (opt->class_bits & OPTCLASS_JOINED)))
        {
          // The first row valid for the caller's languages wins at once, so a shorter row in the
          // right language beats a longer one in the wrong language.
          if (opt->class_bits & lang_mask)
            return mn;
          // Giving up here, rather than going on down the chain, leaves the word to
          // find_option_row, which tries the remapping table only when this lookup finds nothing.
          if (is_remapping_prefix_row (opt))
            return OPTCODE_UNKNOWN;
          // Only the first match is kept, which is the longest one. It is returned if nothing
          // better turns up, so that decoding can report a wrong language instead of an unknown
          // option.
          if (match_wrong_lang == OPTCODE_UNKNOWN)
            match_wrong_lang = mn;
        }
      mn = opt->prefix_chain;
    }
  while (mn != OPTCODE_NONE);

  // A word that began with "--" may abbreviate a long option, when the
  // abbreviation is unique (a long option followed by the same text with
  // "=" counts once).
  if (match_wrong_lang == OPTCODE_UNKNOWN && input[0] == '-')
    {
      // INPUT lacks its first dash, so a dash at its start means that two were typed.
      size_t len = strlen (input);
      size_t taken = OPTCODE_UNKNOWN;
      for (size_t i = mn_orig + 1; i < cl_options_count; i++)
        {
          const cl_option *opt = &cl_options[i];
          // The rows are sorted, so those beginning with INPUT are adjacent and the first that
          // does not begin with it ends the candidates.
          if (strncmp (input, opt->option_text + 1, len) != 0)
            break;
          // Only the row right after the starting point can be the abbreviated option, and only
          // when it takes no joined argument. A joined row in that place falls through to the
          // unknown result.
          if (i == mn_orig + 1 && !(opt->class_bits & OPTCLASS_JOINED))
            {
              taken = i;
              continue;
            }
          // The second candidate is tolerated only as the joined twin of the first: one character
          // longer and otherwise the same text. TAKEN keeps naming the first row.
          if (i == mn_orig + 2 && taken == mn_orig + 1
              && (opt->class_bits & OPTCLASS_JOINED))
            {
              const cl_option *first = &cl_options[taken];
              if (opt->text_length == first->text_length + 1
                  && strncmp (opt->option_text, first->option_text,
                              first->text_length + 1) == 0)
                continue;
            }
          // Any further candidate makes the abbreviation ambiguous, so it counts as unknown.
          return OPTCODE_UNKNOWN;
        }
      if (taken != OPTCODE_UNKNOWN)
        return taken;
    }

  return match_wrong_lang;
}

// ---- Integer arguments ------------------------------------------------------

// Converts the digits of BASE at P, stopping at the first other character;
// saturates and sets ERANGE when the number does not fit.
static unsigned long long
convert_digits (const char *p, int base, const char **end)
{
  // VALUE may wrap once OVERFLOW is set. The loop still runs on, so *END lands after the last
  // digit and the caller can tell a number that is too big from one followed by other text.
  unsigned long long value = 0;
  bool overflow = false;
  for (;; p++)
    {
      int d;
      if (ISDIGIT (*p))
        d = *p - '0';
      else if (*p >= 'a' && *p <= 'f')
        d = *p - 'a' + 10;
      else if (*p >= 'A' && *p <= 'F')
        d = *p - 'A' + 10;
      else
        break;
      // A character can be a digit in hexadecimal but not in BASE. In octal "09" the conversion
      // stops at the 9, and the caller sees text left over.
      if (d >= base)
        break;
      if (__builtin_mul_overflow (value, (unsigned long long) base, &value)
          || __builtin_add_overflow (value, (unsigned long long) d, &value))
        overflow = true;
    }
  *end = p;
  if (overflow)
    {
      errno = ERANGE;
      return ULLONG_MAX;
    }
  return value;
}

// The automatic-base conversion: "0x" hexadecimal, "0b" binary, a leading
// "0" octal, else decimal.  The prefixes are recognised here because the C
// library's conversion does not take "0b" on every host.
static unsigned long long
convert_any_base (const char *arg, const char **end)
{
  // The prefix counts only when a digit of its base follows. A bare "0x" goes to the octal case,
  // which converts the "0" and leaves "x" unread, and integral_argument then refuses it.
  if (arg[0] == '0' && (arg[1] == 'x' || arg[1] == 'X') && ISXDIGIT (arg[2]))
    return convert_digits (arg + 2, 16, end);
  if (arg[0] == '0' && (arg[1] == 'b' || arg[1] == 'B')
      && (arg[2] == '0' || arg[2] == '1'))
    return convert_digits (arg + 2, 2, end);
  if (arg[0] == '0')
    return convert_digits (arg, 8, end);
  return convert_digits (arg, 10, end);
}

// The multiplier of a byte-size unit, or 0 when UNIT is none.
static unsigned long long
size_unit_multiplier (const char *unit)
{
  // Case matters for the short units: "kB" is 1000 and "KB" is 1024, while "kb" matches nothing
  // and yields 0. "MB" is exact too, but "KiB" and the units in the table below are accepted in
  // any case.
  if (strcmp (unit, "kB") == 0)
    return 1000;
  if (strcasecmp (unit, "KiB") == 0 || strcmp (unit, "KB") == 0)
    return 1024;
  if (strcmp (unit, "MB") == 0)
    return 1000000;
  static const struct
  {
    const char *name;
    unsigned long long multiplier;
  } units[] = {
    { "MiB", 1ULL << 20 },
    { "GB", 1000000000ULL },
    { "GiB", 1ULL << 30 },
    { "TB", 1000000000000ULL },
    { "TiB", 1ULL << 40 },
    { "PB", 1000000000000000ULL },
    { "PiB", 1ULL << 50 },
    { "EB", 1000000000000000000ULL },
    { "EiB", 1ULL << 60 },
  };
  for (const auto &u : units)
    if (strcasecmp (unit, u.name) == 0)
      return u.multiplier;
  return 0;
}

// Converts ARG to a number, first as plain decimal and then, depending on SIZE_SUFFIX, either with
// a base prefix or with a byte-size unit. A refused text gives -1 with the reason in *ERR. As -1
// can also be the cast of a huge value, callers must look at *ERR.
int64_t
integral_argument (const char *arg, int *err, bool size_suffix)
{
  // Without an ERR from the caller, errno itself carries the result, and the two clearing
  // statements below then write the same object.
  if (!err)
    err = &errno;
  // strtoull would accept leading blanks and a sign. Requiring a digit first refuses "-1", "+1", "
  // 1" and the empty text.
  if (!ISDIGIT (*arg))
    {
      *err = EINVAL;
      return -1;
    }

  *err = 0;
  errno = 0;
  char *end = nullptr;
  unsigned long long value = strtoull (arg, &end, 10);
  // Text made only of decimal digits is finished here, so "010" is 10 and not 8. Only text that
  // the decimal conversion could not use up reaches the other bases or the units.
  if (*end == '\0')
    return (int64_t) value;

  if (!size_suffix)
    {
      // The decimal attempt may have left ERANGE behind. It is cleared so that the error chosen
      // below comes from the second conversion alone.
      errno = 0;
      const char *rest;
      value = convert_any_base (arg, &rest);
      if (*rest != '\0')
        {
          *err = errno ? errno : EINVAL;
          return -1;
        }
      return (int64_t) value;
    }

  // END points at the first character after the decimal digits, so for "4KiB" the unit is "KiB",
  // the multiplier 1024 and the result 4096. Base prefixes are not tried in this mode: "0x10"
  // leaves the unit "x10" and is refused.
  unsigned long long multiplier = size_unit_multiplier (end);
  if (!multiplier)
    {
      *err = EINVAL;
      return -1;
    }
  unsigned long long product;
  // A product too large for 64 bits saturates.
  if (__builtin_mul_overflow (value, multiplier, &product))
    return (int64_t) ULLONG_MAX;
  return (int64_t) product;
}

// ---- Texts carved from the options obstack ------------------------------------

char *
opts_concat (const char *first, ...)
{
  // The argument list is walked twice, once to measure and once to copy, and so it has to be
  // started again in between. Callers must end it with a null pointer, which is what stops both
  // walks.
  va_list ap;
  size_t length = 0;
  va_start (ap, first);
  for (const char *arg = first; arg; arg = va_arg (ap, const char *))
    length += strlen (arg);
  va_end (ap);

  // The text belongs to the options obstack, so callers keep the pointer in decoded records and do
  // not free it.
  char *newstr = static_cast<char *> (xobstack_alloc (&opts_obstack,
                                                     length + 1));
  char *p = newstr;
  va_start (ap, first);
  for (const char *arg = first; arg; arg = va_arg (ap, const char *))
    {
      size_t n = strlen (arg);
      memcpy (p, arg, n);
      p += n;
    }
  va_end (ap);
  *p = '\0';
  return newstr;
}

// ---- Enumerated arguments -------------------------------------------------

int
find_enum_arg (const cl_enum_arg *enum_args, const char *arg, size_t len,
               int64_t *value, unsigned int lang_mask)
{
  // The table ends at the entry with a null name. A LEN of 0 compares the whole of ARG. Any other
  // LEN compares that many characters and also requires the name to end there, so a piece of a
  // comma list cannot match a longer name that it merely begins.
  for (int i = 0; enum_args[i].arg; i++)
    {
      bool match = len == 0 ? strcmp (enum_args[i].arg, arg) == 0
                            : (strncmp (enum_args[i].arg, arg, len) == 0
                               && enum_args[i].arg[len] == '\0');
      // Driver-only names are invisible unless the mask includes the driver, and the search goes
      // on past them.
      if (match
          && ((lang_mask & OPTCLASS_DRIVER)
              || !(enum_args[i].flags & ENUMARG_DRIVER_ONLY)))
        {
          *value = enum_args[i].value;
          return i;
        }
    }
  // *VALUE is left untouched when no name matches.
  return -1;
}

bool
opt_enum_arg_to_value (size_t opt_index, const char *arg, int *value,
                       unsigned int lang_mask)
{
  zaf_assert (opt_index < cl_options_count);
  const cl_option *option = &cl_options[opt_index];
  zaf_assert (option->variable_kind == VAR_KIND_ENUM);
  // The lookup writes a 64-bit value, so it goes through a local. The caller's *VALUE changes only
  // on success.
  int64_t wide_value;
  if (find_enum_arg (cl_enums[option->enum_index].arguments, arg, 0,
                     &wide_value, lang_mask) < 0)
    return false;
  *value = (int) wide_value;
  return true;
}

// Finds a name for VALUE, with entries marked canonical tried before the others. True means that a
// canonical name was found. False can still come with a usable name in *ARGP, or with null when no
// permitted entry has the value.
bool
enum_value_to_arg (const cl_enum_arg *enum_args, const char **argp,
                   int value, unsigned int lang_mask)
{
  auto valid = [lang_mask] (const cl_enum_arg &a) {
    return (lang_mask & OPTCLASS_DRIVER) || !(a.flags & ENUMARG_DRIVER_ONLY);
  };
  for (int i = 0; enum_args[i].arg; i++)
    if (enum_args[i].value == value && (enum_args[i].flags & ENUMARG_CANONICAL)
        && valid (enum_args[i]))
      {
        *argp = enum_args[i].arg;
        return true;
      }
  for (int i = 0; enum_args[i].arg; i++)
    if (enum_args[i].value == value && valid (enum_args[i]))
      {
        *argp = enum_args[i].arg;
        return false;
      }
  *argp = nullptr;
  return false;
}

// ---- Prefix remappings -----------------------------------------------------

const char *
get_option_prefix_remapping (const char *p, size_t sz,
                             const char **out_new_prefix)
{
  // The first matching row wins, so the order of the table decides between prefixes of which one
  // begins the other. The length test keeps the comparison within the SZ characters the caller
  // vouches for.
  for (unsigned int i = 0; i < prefix_remappings_count; i++)
    {
      const char *old_prefix = prefix_remappings[i].old_prefix;
      size_t n = strlen (old_prefix);
      if (n <= sz && strncmp (p, old_prefix, n) == 0)
        {
          *out_new_prefix = prefix_remappings[i].replacement;
          return old_prefix;
        }
    }
  return nullptr;
}

// ---- Canonical spellings -------------------------------------------------

void
generate_canonical_option (size_t opt_index, const char *arg, int64_t value,
                           cl_decoded_option *decoded)
{
  const cl_option *option = &cl_options[opt_index];
  const char *opt_text = option->option_text;

  // A value of 0 is spelt as the negative form, but only for rows that have one and whose first
  // letter is W, f, g or m. Other rows keep their own text whatever the value.
  if (value == 0 && !(option->attribute_bits & ATTR_NO_NEGATIVE_FORM)
      && (opt_text[1] == 'W' || opt_text[1] == 'f' || opt_text[1] == 'g'
          || opt_text[1] == 'm'))
    {
      // "-" and the letter, "no-", then the rest after the letter with
      // its terminating zero.
      char *t = static_cast<char *> (xobstack_alloc (&opts_obstack,
                                                    option->text_length + 5));
      t[0] = '-';
      t[1] = opt_text[1];
      memcpy (t + 2, "no-", 3);
      // The copy starts after the letter and takes the terminating zero with it. For "-Wunused"
      // the row length is 7, so 12 bytes were reserved, and "-Wno-" plus these 7 bytes fills them
      // exactly.
      memcpy (t + 5, opt_text + 2, option->text_length);
      opt_text = t;
    }

  // The branches below set the first two words only. Clearing the last two here keeps stale
  // contents out of records that come from uninitialised memory.
  decoded->canonical_words[2] = nullptr;
  decoded->canonical_words[3] = nullptr;

  if (arg)
    {
      // A row that accepts a separate argument is spelt as two words even when the user typed it
      // joined, so both ways of typing give the same canonical form. The exception is a row that
      // is an alias only when its argument is separate: it stays joined.
      if (!(option->class_bits & OPTCLASS_SEPARATE)
          || (option->attribute_bits & ATTR_ALIAS_IF_SEPARATE))
        {
          zaf_assert (option->class_bits & OPTCLASS_JOINED);
          decoded->canonical_words[0] = opts_concat (opt_text, arg, nullptr);
          decoded->canonical_words[1] = nullptr;
          decoded->canonical_count = 1;
        }
      else
        {
          decoded->canonical_words[0] = opt_text;
          decoded->canonical_words[1] = arg;
          decoded->canonical_count = 2;
        }
    }
  else
    {
      decoded->canonical_words[0] = opt_text;
      decoded->canonical_words[1] = nullptr;
      decoded->canonical_count = 1;
    }
}

// ---- Decoding one option ---------------------------------------------------

static bool
starts_with (const char *text, const char *prefix)
{
  return strncmp (text, prefix, strlen (prefix)) == 0;
}

// The number of separate argument words a separate option takes.
static unsigned int
separate_argument_count (const cl_option *option)
{
  // The attribute field holds the number of arguments beyond the first, so a row with the field at
  // zero takes one.
  return ((option->attribute_bits & ATTR_EXTRA_SEPARATE_ARGS)
          >> ATTR_EXTRA_SEPARATE_ARGS_SHIFT)
         + 1;
}

// Whether a separate argument is allowed for OPTION under LANG_MASK.
static bool
separate_argument_allowed (const cl_option *option, unsigned int lang_mask)
{
  return (option->class_bits & OPTCLASS_SEPARATE)
         && !((option->attribute_bits & ATTR_NO_DRIVER_ARGUMENT)
              && (lang_mask & OPTCLASS_DRIVER));
}

// The words ARGV[0 .. COUNT) joined by blanks, an empty word shown as "".
static const char *
typed_words_text (const char *const *argv, unsigned int count)
{
  // Each word is counted with one more character, which pays for the blanks between words and the
  // final zero. The words "-o" and "" need (2 + 1) + (2 + 1) = 6 bytes, the size of -o "" with its
  // terminator.
  size_t total = 0;
  for (unsigned int i = 0; i < count; i++)
    total += (argv[i][0] ? strlen (argv[i]) : 2) + 1;
  char *text = static_cast<char *> (xobstack_alloc (&opts_obstack,
                                                   total ? total : 1));
  char *p = text;
  for (unsigned int i = 0; i < count; i++)
    {
      if (i)
        *p++ = ' ';
      if (argv[i][0])
        {
          size_t n = strlen (argv[i]);
          memcpy (p, argv[i], n);
          p += n;
        }
      else
        {
          *p++ = '"';
          *p++ = '"';
        }
    }
  *p = '\0';
  return text;
}

// When OPTION takes an integer (an unsigned or wide row), ARG converted
// into *VALUE (the empty text is 0); the decode errors found:
// DECODE_ERR_BAD_UINT for a text that is no number and, with CHECK_RANGE,
// DECODE_ERR_OUT_OF_RANGE for a value outside the row's range.
static int
convert_integer_argument (const cl_option *option, const char *arg,
                          bool check_range, int64_t *value)
{
  // *VALUE stays as it is for a row that takes no number, so the 1 or 0 meaning on or off survives
  // the call.
  if (!arg
      || !(option->attribute_bits
           & (ATTR_UNSIGNED_ARGUMENT | ATTR_WIDE_ARGUMENT)))
    return 0;
  // Unconvertible text leaves -1 in *VALUE and may therefore raise the range error as well.
  // report_decode_errors looks at the bad-number bit first, so the user sees the more helpful
  // message.
  int err = 0;
  *value = *arg ? integral_argument (arg, &err,
                                     (option->attribute_bits
                                      & ATTR_SIZE_SUFFIX) != 0)
                : 0;
  int errors = err ? DECODE_ERR_BAD_UINT : 0;
  // A maximum of -1 marks a row without a range.
  if (check_range && option->range_maximum != -1
      && (*value < option->range_minimum || *value > option->range_maximum))
    errors |= DECODE_ERR_OUT_OF_RANGE;
  return errors;
}

// Decodes the pieces of an argument of a set or bit-set enum into VALUE and
// MASK; false when a piece is empty, unknown or repeats a set.
static bool
decode_enum_set (const cl_option *option, const char *arg,
                 unsigned int lang_mask, int64_t *value, int64_t *mask)
{
  // Each piece contributes the bits to store and the bits it governs. If one set has the values 1
  // and 2 and another has 4, naming 2 and 4 gives value 6 and mask 7, and set_option then replaces
  // exactly those three bits of the variable.
  const cl_enum *e = &cl_enums[option->enum_index];
  uint64_t used_sets = 0;
  int64_t sum_value = 0, sum_mask = 0;
  const char *p = arg;
  for (;;)
    {
      const char *comma = strchr (p, ',');
      size_t len = comma ? static_cast<size_t> (comma - p) : strlen (p);
      // A leading, trailing or doubled comma produces an empty piece. It must be caught here
      // because find_enum_arg takes a length of 0 to mean the whole text.
      if (len == 0)
        return false;
      int64_t this_value;
      int idx = find_enum_arg (e->arguments, p, len, &this_value, lang_mask);
      if (idx < 0)
        return false;
      // The set number sits in the upper bits of the entry's flags. Sets are numbered from 1, and
      // 0 marks an entry of a plain bit set.
      unsigned int set = e->arguments[idx].flags >> ENUMARG_SET_SHIFT;
      int64_t this_mask;
      if (option->variable_value == ENUM_SET)
        {
          zaf_assert (set >= 1 && set <= 64);
          // Entries of one set exclude each other, so a second piece from a set already used is
          // refused, even when it is the same name again.
          if (used_sets & (1ULL << (set - 1)))
            return false;
          used_sets |= 1ULL << (set - 1);
          this_mask = 0;
          // The mask covers every value of the set and not just the chosen one. Without that, the
          // bits of an earlier choice from the same set would survive the store.
          for (int k = 0; e->arguments[k].arg; k++)
            if ((e->arguments[k].flags >> ENUMARG_SET_SHIFT) == set)
              this_mask |= e->arguments[k].value;
        }
      else
        {
          // In a bit set the pieces are independent, so each governs only its own bits and a
          // repeated piece is harmless.
          zaf_assert (set == 0);
          this_mask = this_value;
        }
      sum_value |= this_value;
      sum_mask |= this_mask;
      *mask = sum_mask;
      if (!comma)
        break;
      p = comma + 1;
    }
  // Only a positive option takes the collected value. The negative form keeps 0 with the full
  // mask, which makes set_option clear the named bits.
  if (*value == 1)
    *value = sum_value;
  return true;
}

namespace {

// One option being decoded: what the words have shown so far.
struct option_decoding
{
  // The word vector, starting at the option being decoded and ended by a null pointer. It is only
  // read during decoding, and decoded arguments may point into its words.
  const char *const *argv;
  unsigned int lang_mask;
  // First the row the words name, then the target once follow_alias has run. It can also be one of
  // the special codes, which are not indexes into cl_options.
  size_t opt_index;
  const cl_option *option;
  const char *arg;
  // Starts as 1 for the positive and 0 for the negative form, and is replaced by the number or
  // enum value when the argument is converted.
  int64_t value;
  // Stays 0 except for set and bit-set enums. set_option takes 0 to mean that the whole variable
  // is replaced.
  int64_t mask;
  // Words used, words before the option's own (a remapped prefix in a
  // word of its own) and separate arguments the option takes.
  unsigned int result;
  unsigned int extra_args;
  unsigned int separate_args;
  // How much longer the typed prefix is than the one it stands for.
  int adjust_len;
  int errors;
  const char *warn_message;
  // Set when the argument came from a word of its own. This decides whether a row marked as an
  // alias only for separate arguments acts as one.
  bool have_separate_arg;
  bool separate_arg_flag;
  bool joined_arg_flag;
};

} // namespace

// The row the first word names, directly or through a remapped prefix
// (which may take the next word too).
static void
find_option_row (option_decoding &d)
{
  const char *const *argv = d.argv;
  // Lookup works on the text after the first dash, hence the + 1 here and for the rewritten word
  // below.
  d.opt_index = find_opt (argv[0] + 1, d.lang_mask);
  for (unsigned int i = 0;
       d.opt_index == OPTCODE_UNKNOWN && i < prefix_remappings_count; i++)
    {
      const prefix_remapping *r = &prefix_remappings[i];
      // These fields are set before the entry is known to match, so a failed search leaves the
      // last entry's values in them. That is why the unknown case resets both the extra word count
      // and the value.
      d.extra_args = r->next_word_prefix ? 1 : 0;
      d.value = r->negates ? 0 : 1;
      size_t plen = strlen (r->next_word_prefix ? r->next_word_prefix
                                                : r->old_prefix);
      if (!starts_with (argv[0], r->old_prefix))
        continue;
      // The null test comes first because the prefix may be the last word of the vector.
      if (r->next_word_prefix
          && !(argv[1] && starts_with (argv[1], r->next_word_prefix)))
        continue;
      // When the prefix takes up a word of its own, the option text continues in the next word.
      // Otherwise it is in the first one.
      const char *word = argv[d.extra_args];
      if (r->needs_more_text && word[plen] == '\0')
        continue;
      // The rewritten word serves only for the lookup and is freed at once. The argument is later
      // taken from the typed word, so nothing may keep a pointer into it.
      char *rewritten = concat (r->replacement, word + plen, nullptr);
      d.opt_index = find_opt (rewritten + 1, d.lang_mask);
      free (rewritten);
      // With a typed prefix of five characters that stands for one of two, this is 3. The argument
      // then starts three characters further on in the typed word than the row's length alone
      // would say.
      d.adjust_len = (int) plen - (int) strlen (r->replacement);
    }
}

// The first word stands for itself: no row, or a negative form the row
// does not have.
static void
decode_as_unknown (option_decoding &d)
{
  // The argument becomes the whole typed word because the report of an unrecognized option prints
  // it. The word count is still 1 at this point, so decoding resumes at the very next word.
  d.opt_index = OPTCODE_UNKNOWN;
  d.arg = d.argv[0];
  d.extra_args = 0;
}

// The row's argument, joined to the option or in the words after it.
static void
read_option_argument (option_decoding &d)
{
  const cl_option *option = d.option;
  const char *const *argv = d.argv;
  d.separate_arg_flag = separate_argument_allowed (option, d.lang_mask);
  d.joined_arg_flag = (option->class_bits & OPTCLASS_JOINED) != 0;
  // The count stays 0 for rows that allow no separate argument here, and later steps rely on that.
  if (d.separate_arg_flag)
    d.separate_args = separate_argument_count (option);

  if (d.joined_arg_flag)
    {
      // The argument as typed, whatever prefix spelt the option.
      d.arg = argv[d.extra_args] + option->text_length + 1 + d.adjust_len;
      // An empty joined argument is acceptable only when the row says the argument is optional.
      // Otherwise the next word is used if the row allows it, and failing that the argument is
      // missing.
      if (*d.arg == '\0' && !(option->attribute_bits & ATTR_ARGUMENT_OPTIONAL))
        {
          if (d.separate_arg_flag)
            {
              // This may be the null that ends the vector. The word is counted as used only when
              // it exists, so the caller never steps past the end.
              d.arg = argv[d.extra_args + 1];
              d.result = d.extra_args + 1;
              if (d.arg)
                {
                  d.result++;
                  d.have_separate_arg = true;
                }
            }
          else
            d.arg = nullptr;
        }
    }
  else if (d.separate_arg_flag)
    {
      d.arg = argv[d.extra_args + 1];
      unsigned int j;
      // J counts the argument words that are really there. On a short vector the loop stops at the
      // null with the error set, and the words used are the option plus those J.
      for (j = 0; j < d.separate_args; j++)
        if (!argv[d.extra_args + 1 + j])
          {
            d.errors |= DECODE_ERR_MISSING_ARG;
            break;
          }
      d.result = d.extra_args + 1 + j;
      d.have_separate_arg = d.arg != nullptr;
    }

  // An optional joined argument that was left out is the empty text and not null, so it raises no
  // error here.
  if (!d.arg && (d.separate_arg_flag || d.joined_arg_flag))
    d.errors |= DECODE_ERR_MISSING_ARG;
}

// An alias row hands the option, its argument and its sense on to the row
// it stands for.
static void
follow_alias (option_decoding &d)
{
  const cl_option *option = d.option;
  // A conditional alias whose argument was joined stays the option it is.
  if (option->alias_of == OPTCODE_NONE
      || ((option->attribute_bits & ATTR_ALIAS_IF_SEPARATE)
          && !d.have_separate_arg))
    return;
  size_t new_index = option->alias_of;
  // These two codes have no row in the table. Dropping the argument and returning makes the caller
  // skip the language check and the conversion, both of which read the row.
  if (new_index == OPTCODE_IGNORED || new_index == OPTCODE_REMOVED)
    {
      d.opt_index = new_index;
      d.arg = nullptr;
      return;
    }
  zaf_assert (new_index < cl_options_count);
  const cl_option *new_option = &cl_options[new_index];
  // Aliases are followed for one step only, so the table must not point one at another
  // unconditional alias.
  zaf_assert (new_option->alias_of == OPTCODE_NONE
              || (new_option->attribute_bits & ATTR_ALIAS_IF_SEPARATE));
  if (option->alias_argument)
    {
      zaf_assert (!(option->class_bits & (OPTCLASS_JOINED | OPTCLASS_SEPARATE))
                  && !(option->attribute_bits & ATTR_ALIAS_NEGATES));
      // The negative form turns into a positive use of the target with another argument. With
      // value 0 the argument becomes the negative one and the value 1, so the target needs no
      // negative form of its own.
      if (option->negative_alias_argument)
        {
          d.arg = d.value ? option->alias_argument
                          : option->negative_alias_argument;
          d.value = 1;
        }
      else
        d.arg = option->alias_argument;
    }
  if (option->attribute_bits & ATTR_ALIAS_NEGATES)
    d.value = !d.value;

  d.opt_index = new_index;
  d.option = option = new_option;
  if (d.value == 0)
    zaf_assert (!(option->attribute_bits & ATTR_NO_NEGATIVE_FORM));

  bool new_separate = separate_argument_allowed (option, d.lang_mask);
  d.joined_arg_flag = (option->class_bits & OPTCLASS_JOINED) != 0;
  // The argument words were counted by the alias row's rules. A target that takes a different
  // number of them would leave that count wrong, so multi-word rows must agree.
  if (d.separate_args > 1
      || (new_separate && separate_argument_count (option) > 1))
    zaf_assert (new_separate
                && d.separate_args == separate_argument_count (option));
  d.separate_arg_flag = new_separate;

  // After a missing argument the pointer is null whatever the target expects, so its shape is
  // checked only when no such error is pending.
  if (!(d.errors & DECODE_ERR_MISSING_ARG))
    {
      if (d.separate_arg_flag || d.joined_arg_flag)
        {
          if ((option->attribute_bits & ATTR_ARGUMENT_OPTIONAL) && !d.arg)
            d.arg = "";
        }
      else
        zaf_assert (!d.arg);
    }

  // The target's warning replaces the alias's own. When the target has none, the alias's warning
  // stays.
  if (option->warning_message)
    d.warn_message = option->warning_message;
  if (option->attribute_bits & ATTR_DISABLED)
    d.errors |= DECODE_ERR_DISABLED;
}

// Whether the option, and for -Werror= the warning it names, belongs to
// the languages of the mask.
static void
check_option_languages (option_decoding &d)
{
  // The test uses the final option, after any alias has been followed, so the languages of the
  // target are the ones that count.
  if (!option_valid_for_languages ((int) d.opt_index, d.lang_mask))
    d.errors |= DECODE_ERR_WRONG_LANG;
  else if (d.opt_index == OPT_Werror_eq && !strchr (d.argv[0], ',')
           && strlen (d.argv[0]) > 7)
    {
      // -Werror=unused names the warning Wunused.
      char *warning = xstrdup (d.argv[0] + 1 + 6);
      // The copy starts at the equals sign. For "-Werror=unused" it is "=unused", and overwriting
      // its first character gives "Wunused", the form without a dash that find_opt expects. The
      // length test above makes sure that this character exists.
      warning[0] = 'W';
      size_t warning_index = find_opt (warning, d.lang_mask);
      free (warning);
      // A name that matches no row is not an error at this stage. Only a known warning of the
      // wrong language is flagged.
      if (warning_index != OPTCODE_UNKNOWN
          && !option_valid_for_languages ((int) warning_index, d.lang_mask))
        d.errors |= DECODE_ERR_WRONG_LANG;
    }
}

// The argument in the form the row keeps: lower case, a number, an enum
// value or a set of them.
static void
convert_option_argument (option_decoding &d)
{
  const cl_option *option = d.option;
  if (d.arg && (option->attribute_bits & ATTR_LOWERCASE_ARGUMENT))
    {
      // Lowering is done in a copy because the argument may point into the caller's words, which
      // also supply the typed text for messages. It has to come before the enum lookup, which is
      // case-sensitive.
      size_t len = strlen (d.arg);
      char *lower
        = static_cast<char *> (xobstack_alloc (&opts_obstack, len + 1));
      for (size_t i = 0; i < len; i++)
        lower[i] = TOLOWER (d.arg[i]);
      lower[len] = '\0';
      d.arg = lower;
    }

  d.errors |= convert_integer_argument (option, d.arg, true, &d.value);

  if (!d.arg || option->variable_kind != VAR_KIND_ENUM)
    return;
  const cl_enum *e = &cl_enums[option->enum_index];
  if (option->variable_value != ENUM_PLAIN)
    {
      if (!decode_enum_set (option, d.arg, d.lang_mask, &d.value, &d.mask))
        d.errors |= DECODE_ERR_ENUM_SET;
      return;
    }
  // A plain enum option has no meaning in the negative form, so the table must not let one get
  // here with value 0.
  zaf_assert (d.value == 1);
  int64_t enum_value;
  if (find_enum_arg (e->arguments, d.arg, 0, &enum_value, d.lang_mask) < 0)
    {
      d.errors |= DECODE_ERR_BAD_ENUM;
      return;
    }
  const char *carg = nullptr;
  // A synonym is replaced by the canonical name, so that the canonical words built afterwards are
  // the same for all spellings of one value. Without a canonical name the argument stays as given.
  if (enum_value_to_arg (e->arguments, &carg, (int) enum_value, d.lang_mask))
    d.arg = carg;
  d.value = enum_value;
}

// The decoded record, with the canonical words that stand for the option.
static void
fill_decoded_option (const option_decoding &d, cl_decoded_option *decoded)
{
  const char *const *argv = d.argv;
  const unsigned int result = d.result;
  decoded->decoded_index = (unsigned int) d.opt_index;
  decoded->decoded_argument = d.arg;
  decoded->decoded_value = d.value;
  decoded->decoded_mask = d.mask;
  decoded->error_bits = d.errors;
  decoded->decoded_warning = d.warn_message;

  // An unknown option has no row to build a spelling from, so the words are kept as typed.
  if (d.opt_index == OPTCODE_UNKNOWN)
    {
      zaf_assert (result >= 1 && result <= 4);
      for (unsigned int i = 0; i < 4; i++)
        decoded->canonical_words[i] = i < result ? argv[i] : nullptr;
      decoded->canonical_count = result;
    }
  else if (d.opt_index == OPTCODE_IGNORED || d.opt_index == OPTCODE_REMOVED)
    {
      for (unsigned int i = 0; i < 4; i++)
        decoded->canonical_words[i] = nullptr;
      // The count still tells how many words were used, although all four canonical words are
      // null.
      decoded->canonical_count = result;
    }
  else
    {
      generate_canonical_option (d.opt_index, d.arg, d.value, decoded);
      // generate_canonical_option knows about one argument only. For a row with two arguments and
      // no extra word, RESULT is 3, and the loop fills words 1 and 2 from the vector.
      if (d.separate_args > 1)
        {
          zaf_assert (result <= 4);
          for (unsigned int i = 0; i + 1 < result - d.extra_args; i++)
            decoded->canonical_words[i + 1] = argv[d.extra_args + 1 + i];
          decoded->canonical_count = result;
        }
    }
  // The typed text includes a remapped prefix standing in a word of its own, so messages show what
  // the user wrote.
  decoded->typed_text = typed_words_text (argv, result);
}

// Decodes the option at the start of ARGV into DECODED and returns how many words it took, which
// is at least 1. Errors are not reported here but collected as bits for read_cmdline_option. ARGV
// must end with a null pointer, since the search for arguments stops there.
unsigned int
decode_cmdline_option (const char *const *argv, unsigned int lang_mask,
                       cl_decoded_option *decoded)
{
  option_decoding d = {};
  d.argv = argv;
  d.lang_mask = lang_mask;
  d.value = 1;
  d.result = 1;

  find_option_row (d);
  if (d.opt_index == OPTCODE_UNKNOWN)
    {
      decode_as_unknown (d);
      // The failed prefix search may have left a 0 from a negating entry.
      d.value = 1;
    }
  else if (d.value == 0
           && (cl_options[d.opt_index].attribute_bits & ATTR_NO_NEGATIVE_FORM))
    {
      decode_as_unknown (d);
      d.errors |= DECODE_ERR_NEGATIVE;
    }
  else
    {
      d.option = &cl_options[d.opt_index];
      // For a size row the value is a quantity, so the 1 that means "on" elsewhere must not be
      // mistaken for a size of 1.
      if (d.option->variable_kind == VAR_KIND_SIZE)
        d.value = 0;
      d.result = d.extra_args + 1;
      d.warn_message = d.option->warning_message;
      if (d.option->attribute_bits & ATTR_DISABLED)
        d.errors |= DECODE_ERR_DISABLED;

      read_option_argument (d);
      follow_alias (d);
      // The order matters: aliases are resolved first, so that languages, ranges and enum names
      // are checked against the target row. The special codes have no row and skip both steps.
      if (d.opt_index < cl_options_count)
        {
          check_option_languages (d);
          convert_option_argument (d);
        }
    }
  fill_decoded_option (d, decoded);
  return d.result;
}

// ---- Whole vectors ---------------------------------------------------------

void
make_input_file_option (const char *file, cl_decoded_option *decoded)
{
  // The record shares the caller's pointer and copies nothing, so the text must outlive it.
  decoded->decoded_index = OPTCODE_INPUT_FILE;
  decoded->decoded_warning = nullptr;
  decoded->decoded_argument = file;
  decoded->typed_text = file;
  decoded->canonical_words[0] = file;
  for (unsigned int i = 1; i < 4; i++)
    decoded->canonical_words[i] = nullptr;
  decoded->canonical_count = 1;
  decoded->decoded_value = 1;
  decoded->decoded_mask = 0;
  decoded->error_bits = 0;
}

// Marks in COVERED every option that the ring of cancelling options from
// NEXT reaches, NEXT included: the options a later NEXT cancels.
static void
mark_cancelled_by (size_t next, unsigned char *covered)
{
  // The ring is followed through the negation links until it comes back to NEXT or meets a
  // negative link. The step limit ends the walk even if the links close into a loop that does not
  // include NEXT.
  size_t i = next;
  for (unsigned int steps = 0; steps < cl_options_count; steps++)
    {
      covered[i] = 1;
      int32_t link = cl_options[i].negation_link;
      if (link < 0 || (size_t) link == next)
        return;
      i = (size_t) link;
    }
}

// Whether pruning looks at RECORD at all: a valid option whose row can be
// cancelled.
static bool
prunable_p (const cl_decoded_option *record)
{
  // A wrong-language option is still pruned, because a later option can cancel it before anyone
  // complains. Any other error must survive to be reported.
  if (record->error_bits & ~DECODE_ERR_WRONG_LANG)
    return false;
  if (record->decoded_index >= cl_options_count)
    return false;
  const cl_option *option = &cl_options[record->decoded_index];
  if (option->negation_link < 0)
    return false;
  // Joined options carry arguments, so different uses need not cancel each other. They are pruned
  // only when the row has no negative form and is linked to itself, which means that the last use
  // wins.
  if ((option->class_bits & OPTCLASS_JOINED)
      && !((option->attribute_bits & ATTR_NO_NEGATIVE_FORM)
           && (unsigned int) option->negation_link == record->decoded_index))
    return false;
  return true;
}

// Drops the options that later ones cancel and moves the last of the
// options that steer diagnostics right after the program name.
static void
prune_options (cl_decoded_option **decoded_options,
               unsigned int *decoded_options_count, unsigned int capacity)
{
  unsigned int old_count = *decoded_options_count;
  cl_decoded_option *old = *decoded_options;
  cl_decoded_option *pruned = static_cast<cl_decoded_option *> (
    xmalloc (capacity * sizeof (cl_decoded_option)));
  unsigned int count = 0;
  const cl_decoded_option *complain_wrong_lang = nullptr;
  const cl_decoded_option *color = nullptr;
  const cl_decoded_option *urls = nullptr;

  // Walking backwards, COVERED holds the options that some later record
  // cancels; each option's ring is walked once.
  unsigned char *covered = static_cast<unsigned char *> (
    xcalloc (cl_options_count, 1));
  unsigned char *walked = static_cast<unsigned char *> (
    xcalloc (cl_options_count, 1));
  unsigned char *dropped = static_cast<unsigned char *> (
    xcalloc (old_count ? old_count : 1, 1));
  for (unsigned int i = old_count; i-- > 0;)
    if (prunable_p (&old[i]))
      {
        size_t code = old[i].decoded_index;
        // COVERED is read before this record marks its own ring. The other way round, a row linked
        // to itself would drop its own last use. With two such records, the later finds 0 and
        // stays, and the earlier then finds 1 and goes.
        dropped[i] = covered[code];
        if (!walked[code])
          {
            walked[code] = 1;
            mark_cancelled_by (code, covered);
          }
      }

  for (unsigned int i = 0; i < old_count; i++)
    {
      const cl_decoded_option *opt = &old[i];
      if (!(opt->error_bits & ~DECODE_ERR_WRONG_LANG)
          && opt->decoded_index < cl_options_count)
        switch (opt->decoded_index)
          {
          case OPT_Wcomplain_wrong_lang:
            complain_wrong_lang = opt;
            continue;
          case OPT_fdiagnostics_color_eq:
            color = opt;
            continue;
          case OPT_fdiagnostics_urls_eq:
            urls = opt;
            continue;
          default:
            break;
          }
      if (!dropped[i])
        pruned[count++] = *opt;
    }
  free (covered);
  free (walked);
  free (dropped);

  // They take effect before anything can be reported.
  const cl_decoded_option *early[] = { complain_wrong_lang, color, urls };
  // Record 0 is the program name and has to stay first.
  unsigned int insert_at = count ? 1 : 0;
  for (const cl_decoded_option *e : early)
    if (e)
      {
        // Every record inserted here was held back from the copy above, so the total never exceeds
        // the old count and the array needs no more room. The insertion point advances, which
        // keeps the order of the list.
        memmove (&pruned[insert_at + 1], &pruned[insert_at],
                 (count - insert_at) * sizeof (cl_decoded_option));
        pruned[insert_at++] = *e;
        count++;
      }

  // The three remembered pointers lead into the old array, so it can be freed only after they have
  // been copied.
  free (old);
  *decoded_options = static_cast<cl_decoded_option *> (
    xrealloc (pruned, count * sizeof (cl_decoded_option)));
  *decoded_options_count = count;
}

// The six options that -fdiagnostics-plain-output stands for.
static const char *const plain_output_options[] = {
  "-fno-diagnostics-show-caret",
  "-fno-diagnostics-show-line-numbers",
  "-fdiagnostics-color=never",
  "-fdiagnostics-urls=never",
  "-fdiagnostics-path-format=separate-events",
  "-fdiagnostics-text-art-charset=none",
};

// Turns a whole argument vector into an array of records, with the program name first, and then
// prunes it. The caller receives a heap array. ARGV can be changed on the way, as a two-word
// "--param" is joined in place.
void
decode_cmdline_options_to_array (unsigned int argc, const char **argv,
                                 unsigned int lang_mask,
                                 cl_decoded_option **decoded_options,
                                 unsigned int *decoded_options_count)
{
  zaf_assert (argc >= 1 && argv[argc] == nullptr);
  // A word yields at most one record, so ARGC entries are enough. The only exception is the
  // plain-output option, which enlarges the array itself.
  unsigned int capacity = argc;
  cl_decoded_option *opt_array = static_cast<cl_decoded_option *> (
    xmalloc (capacity * sizeof (cl_decoded_option)));

  cl_decoded_option *program = &opt_array[0];
  make_input_file_option (argv[0], program);
  program->decoded_index = OPTCODE_PROGRAM_NAME;
  unsigned int num = 1;

  for (unsigned int i = 1; i < argc;)
    {
      const char *opt = argv[i];
      // A lone "-" counts as an input file, like any word without a leading dash.
      if (opt[0] != '-' || opt[1] == '\0')
        {
          make_input_file_option (opt, &opt_array[num++]);
          i++;
          continue;
        }

      // "--param" and its name as two words are one option.
      if (i + 1 < argc && strcmp (opt, "--param") == 0)
        {
          i++;
          argv[i] = opts_concat ("--param=", argv[i], nullptr);
        }

      if (strcmp (argv[i], "-fdiagnostics-plain-output") == 0)
        {
          const size_t n = sizeof plain_output_options
                           / sizeof plain_output_options[0];
          // One word was already counted and six records come out of it, so five more entries are
          // needed. The array must grow before the loop, since each decoding writes straight into
          // it.
          capacity += n - 1;
          opt_array = static_cast<cl_decoded_option *> (
            xrealloc (opt_array, capacity * sizeof (cl_decoded_option)));
          for (size_t k = 0; k < n; k++)
            {
              // The null after the word is needed because the decoder looks at the words that
              // follow an option.
              const char *words[2] = { plain_output_options[k], nullptr };
              decode_cmdline_option (words, lang_mask, &opt_array[num++]);
            }
          i++;
          continue;
        }

      unsigned int n = decode_cmdline_option (argv + i, lang_mask,
                                              &opt_array[num++]);
      // The step is at least 1, so the loop always moves forward. It covers any argument words the
      // option took, which keeps them from being read as input files.
      i += n;
    }

  prune_options (&opt_array, &num, capacity);
  *decoded_options = opt_array;
  *decoded_options_count = num;
}

// Builds the record that an option would have had on the command line. ARG and VALUE are stored as
// given, with no conversion or range check, so the caller must supply a matching pair. OPT_INDEX
// has to be a real row and not a special code.
void
generate_option (size_t opt_index, const char *arg, int64_t value,
                 unsigned int lang_mask, cl_decoded_option *decoded)
{
  decoded->decoded_index = (unsigned int) opt_index;
  decoded->decoded_warning = nullptr;
  decoded->decoded_argument = arg;
  decoded->decoded_value = value;
  decoded->decoded_mask = 0;
  decoded->error_bits = option_valid_for_languages ((int) opt_index, lang_mask)
                        ? 0
                        : DECODE_ERR_WRONG_LANG;
  generate_canonical_option (opt_index, arg, value, decoded);
  // The canonical form made just above has either one or two words.
  switch (decoded->canonical_count)
    {
    case 1:
      decoded->typed_text = decoded->canonical_words[0];
      break;
    case 2:
      decoded->typed_text = opts_concat (decoded->canonical_words[0], " ",
                                         decoded->canonical_words[1], nullptr);
      break;
    default:
      zaf_unreachable ();
    }
}

// ---- Dispatch --------------------------------------------------------------

// Reclassifies option OPT_INDEX to KIND at LOC in DC's classifier.
static void
classify_option (diagnostic_context *dc, size_t opt_index, int kind,
                 location_t loc)
{
  dc->classifier.classify_diagnostic (dc, (int) opt_index,
                                      static_cast<diagnostic_t> (kind), loc);
}

// The bad-enum report: the error, then the valid arguments with the
// closest one.
static void
report_bad_enum (location_t loc, const cl_option *option, const char *opt,
                 const char *arg, unsigned int lang_mask)
{
  // The error and the note that follows it belong to one group, so they are presented as a single
  // diagnostic.
  auto_diagnostic_group d;
  const cl_enum *e = &cl_enums[option->enum_index];
  if (e->unknown_message)
    error_at (loc, e->unknown_message, arg);
  else
    error_at (loc, "unrecognized argument in option %qs", opt);

  auto_vec<const char *> candidates;
  // Driver-only names are left out unless the driver is asking, so the user is not offered a value
  // that find_enum_arg would refuse.
  for (unsigned int i = 0; e->arguments[i].arg; i++)
    if ((lang_mask & OPTCLASS_DRIVER)
        || !(e->arguments[i].flags & ENUMARG_DRIVER_ONLY))
      candidates.safe_push (e->arguments[i].arg);
  char *list;
  const char *hint = candidates_list_and_hint (arg, list, candidates);
  if (hint)
    inform (loc, "valid arguments to %qs are: %s; did you mean %qs?",
            option->option_text, list, hint);
  else
    inform (loc, "valid arguments to %qs are: %s", option->option_text, list);
  free (list);
}

// Finds the first bad piece of a set or bit-set enum argument and reports
// it; false when every piece is fine.
static bool
report_enum_set_errors (location_t loc, const cl_option *option,
                        const char *opt, const char *arg,
                        unsigned int lang_mask)
{
  // Decoding recorded only that some piece was bad, so the argument is split again here by the
  // same rules to find out which one and why.
  const cl_enum *e = &cl_enums[option->enum_index];
  uint64_t used_sets = 0;
  const char *second = nullptr;
  size_t second_len = 0;
  const char *p = arg;
  for (;;)
    {
      const char *comma = strchr (p, ',');
      size_t len = comma ? static_cast<size_t> (comma - p) : strlen (p);
      if (len == 0)
        {
          report_bad_enum (loc, option, opt, "", lang_mask);
          return true;
        }
      int64_t value;
      int idx = find_enum_arg (e->arguments, p, len, &value, lang_mask);
      if (idx < 0)
        {
          char *piece = xstrndup (p, len);
          report_bad_enum (loc, option, opt, piece, lang_mask);
          free (piece);
          return true;
        }
      if (option->variable_value == ENUM_SET)
        {
          unsigned int set = e->arguments[idx].flags >> ENUMARG_SET_SHIFT;
          zaf_assert (set >= 1 && set <= 64);
          uint64_t bit = 1ULL << (set - 1);
          if (used_sets & bit)
            {
              // The first clash shows the later piece only. The scan restarts with just this set
              // marked as used, so the earlier piece of the set is now the one that clashes. For
              // "a,b" from one set, B is remembered and A is found on the second pass, which gives
              // the message both names.
              if (!second)
                {
                  // Start again to find the first piece of this set.
                  second = p;
                  second_len = len;
                  used_sets = bit;
                  p = arg;
                  continue;
                }
              char *piece = xstrndup (p, len);
              char *remembered = xstrndup (second, second_len);
              error_at (loc, "invalid argument in option %qs", opt);
              // The same name twice is described as a repetition, and two names of one set as
              // exclusive.
              if (strcmp (piece, remembered) == 0)
                inform (loc, "%qs specified multiple times in the same option",
                        piece);
              else
                inform (loc,
                        "%qs is mutually exclusive with %qs and cannot be "
                        "specified together",
                        piece, remembered);
              free (piece);
              free (remembered);
              return true;
            }
          used_sets |= bit;
        }
      if (!comma)
        return false;
      p = comma + 1;
    }
}

// Reports the first error that applies, in a fixed order, and returns true when something was
// printed. One message is enough even if several bits are set. The wrong-language and
// negative-form bits have no message here and lead to false.
bool
report_decode_errors (location_t loc, const cl_option *option,
                      const char *opt, const char *arg, int errors,
                      unsigned int lang_mask)
{
  if (errors & DECODE_ERR_DISABLED)
    {
      error_at (loc, "command-line option %qs is not supported by this "
                     "configuration",
                opt);
      return true;
    }

  if (errors & DECODE_ERR_MISSING_ARG)
    {
      if (option->missing_arg_message)
        error_at (loc, option->missing_arg_message, opt);
      else
        error_at (loc, "missing argument to %qs", opt);
      return true;
    }

  if (errors & DECODE_ERR_BAD_UINT)
    {
      if (option->attribute_bits & ATTR_SIZE_SUFFIX)
        error_at (loc,
                  "argument to %qs should be a non-negative integer "
                  "optionally followed by a size unit",
                  option->option_text);
      else
        error_at (loc, "argument to %qs should be a non-negative integer",
                  option->option_text);
      return true;
    }

  if (errors & DECODE_ERR_OUT_OF_RANGE)
    {
      error_at (loc, "argument to %qs is not between %d and %d",
                option->option_text, option->range_minimum,
                option->range_maximum);
      return true;
    }

  if (errors & DECODE_ERR_ENUM_SET)
    return report_enum_set_errors (loc, option, opt, arg, lang_mask);

  if (errors & DECODE_ERR_BAD_ENUM)
    {
      report_bad_enum (loc, option, opt, arg, lang_mask);
      return true;
    }

  return false;
}

// Acts on one decoded record: warns, reports its errors or passes it on to the handlers. An option
// with an error returns early and so never reaches its variable.
void
read_cmdline_option (zaf_options *opts, zaf_options *opts_set,
                     cl_decoded_option *decoded, location_t loc,
                     unsigned int lang_mask,
                     const cl_option_handlers *handlers,
                     diagnostic_context *dc)
{
  const char *opt = decoded->typed_text;

  // The row's warning text is itself the format, filled in with the typed option. It is given
  // before any error is looked at.
  if (decoded->decoded_warning)
    warning_at (loc, 0, decoded->decoded_warning, opt);

  switch (decoded->decoded_index)
    {
    case OPTCODE_UNKNOWN:
      // The hook decides: true asks for the error here, and false means that nothing more is to be
      // said. Options refused for lacking a negative form arrive here too, since they were decoded
      // as unknown.
      if (handlers->unknown_option_hook (decoded))
        error_at (loc, "unrecognized command-line option %qs",
                  decoded->decoded_argument);
      return;
    case OPTCODE_IGNORED:
      return;
    case OPTCODE_REMOVED:
      // The negative form of a removed switch passes silently.
      if (decoded->decoded_value)
        warning_at (loc, 0, "switch %qs is no longer supported", opt);
      return;
    default:
      break;
    }

  zaf_assert (decoded->decoded_index < cl_options_count);
  const cl_option *option = &cl_options[decoded->decoded_index];

  if (decoded->error_bits)
    {
      if (report_decode_errors (loc, option, opt, decoded->decoded_argument,
                                decoded->error_bits, lang_mask))
        return;
      // The language is considered only after the other errors. The hook receives the record, and
      // the option is not stored.
      if (decoded->error_bits & DECODE_ERR_WRONG_LANG)
        {
          handlers->wrong_language_hook (decoded, lang_mask);
          return;
        }
      // No other bit is left without a report.
      zaf_assert (!decoded->error_bits);
    }

  if (!run_option_handlers (opts, opts_set, decoded, lang_mask, 0, loc,
                            handlers, false, dc))
    error_at (loc, "unrecognized command-line option %qs", opt);
}

// Stores the option in its variable and then calls each handler whose mask shares a class with it.
// The error bits of the record are not examined, so callers have to deal with them first.
bool
run_option_handlers (zaf_options *opts, zaf_options *opts_set,
                     const cl_decoded_option *decoded, unsigned int lang_mask,
                     int kind, location_t loc,
                     const cl_option_handlers *handlers, bool generated_p,
                     diagnostic_context *dc)
{
  size_t opt_index = decoded->decoded_index;
  zaf_assert (opt_index < cl_options_count);
  const cl_option *option = &cl_options[opt_index];

  // Generated options never count as given explicitly.
  if (option->variable_offset != CL_NO_VARIABLE)
    set_option (opts, generated_p ? nullptr : opts_set, (int) opt_index,
                decoded->decoded_value, decoded->decoded_argument, kind, loc,
                dc, decoded->decoded_mask);

  // Handlers run in table order, after the store, and so can read the new value. The first one
  // that returns false ends the run, and the variable keeps what was written.
  for (unsigned int i = 0; i < handlers->handler_count; i++)
    if (option->class_bits & handlers->handlers[i].mask)
      if (!handlers->handlers[i].handler (opts, opts_set, decoded, lang_mask,
                                          kind, loc, handlers, dc,
                                          handlers->target_override_hook))
        return false;
  return true;
}

// The integer variable of OPTION at VAR, 64 bits wide when the option is
// wide, else an int.
static int64_t
read_integer (const cl_option *option, const void *var)
{
  if (option->attribute_bits & ATTR_WIDE_ARGUMENT)
    return *static_cast<const int64_t *> (var);
  return *static_cast<const int *> (var);
}

// The width must match the variable's real type: a 64-bit store into an int would overwrite its
// neighbour. The narrow case simply cuts the value to int.
static void
write_integer (const cl_option *option, void *var, int64_t value)
{
  if (option->attribute_bits & ATTR_WIDE_ARGUMENT)
    *static_cast<int64_t *> (var) = value;
  else
    *static_cast<int *> (var) = (int) value;
}

// Writes an option's value into OPTS in the way its row prescribes and, when OPTS_SET is given,
// notes there that it was set. ARG is used by string and deferred rows and MASK by enum rows.
void
set_option (zaf_options *opts, zaf_options *opts_set, int opt_index,
            int64_t value, const char *arg, int kind, location_t loc,
            diagnostic_context *dc, int64_t mask)
{
  const cl_option *option = &cl_options[opt_index];
  void *flag_var = option_flag_var (opt_index, opts);
  // A row without a variable is left alone entirely, and its diagnostic kind is not changed
  // either.
  if (!flag_var)
    return;

  // A kind of 0 means that no reclassification is wanted. This is what read_cmdline_option passes.
  if (kind != 0 && dc)
    classify_option (dc, (size_t) opt_index, kind, loc);

  void *set_flag_var = opts_set ? option_flag_var (opt_index, opts_set)
                                : nullptr;
  bool wide = (option->attribute_bits & ATTR_WIDE_ARGUMENT) != 0;

  switch (option->variable_kind)
    {
    case VAR_KIND_INTEGER:
      // The value came from a 64-bit conversion, and a plain int would lose its upper part. The
      // old value is kept and the option is not marked as set.
      if (!wide && value > INT_MAX)
        {
          error_at (loc, "argument to %qs is bigger than %d",
                    option->option_text, INT_MAX);
          return;
        }
      write_integer (option, flag_var, value);
      if (set_flag_var)
        write_integer (option, set_flag_var, 1);
      break;

    case VAR_KIND_EQUAL:
      // With a row value of 2, on stores 2 and off stores 0. With a row value of 0, on stores 0
      // and off stores 1, so the two states always differ.
      write_integer (option, flag_var,
                     value ? option->variable_value
                           : option->variable_value == 0);
      if (set_flag_var)
        write_integer (option, set_flag_var, 1);
      break;

    case VAR_KIND_BIT_CLEAR:
    case VAR_KIND_BIT_SET:
      {
        int64_t bits = option->variable_value;
        int64_t old = read_integer (option, flag_var);
        // The bits are set when a bit-set row is turned on or a bit-clear row is turned off, and
        // cleared in the other two cases. The remaining bits belong to other options and are
        // preserved.
        if ((value != 0) == (option->variable_kind == VAR_KIND_BIT_SET))
          write_integer (option, flag_var, old | bits);
        else
          write_integer (option, flag_var, old & ~bits);
        // The set record collects bits in the same way, so that each option sharing the variable
        // can be seen to be given or not.
        if (set_flag_var)
          write_integer (option, set_flag_var,
                         read_integer (option, set_flag_var) | bits);
      }
      break;

    case VAR_KIND_SIZE:
      // The set record holds the value itself.
      write_integer (option, flag_var, value);
      if (set_flag_var)
        write_integer (option, set_flag_var, value);
      break;

    // Only the pointer is stored, so ARG must live as long as the options record. In the set
    // record any non-null pointer means given, hence the empty string.
    case VAR_KIND_STRING:
      *static_cast<const char **> (flag_var) = arg;
      if (set_flag_var)
        *static_cast<const char **> (set_flag_var) = "";
      break;

    case VAR_KIND_ENUM:
      {
        const cl_enum *e = &cl_enums[option->enum_index];
        // Bits outside the mask keep their old state. With mask 3, value 2 and an old content of
        // 5, the result is 2 | (5 & ~3) = 6. Access goes through the enum's own functions, as its
        // variable need not be an int.
        if (mask)
          e->set_value (flag_var,
                        (int) (value | (e->get_value (flag_var) & ~mask)));
        else
          e->set_value (flag_var, (int) value);
        if (set_flag_var)
          e->set_value (set_flag_var, 1);
      }
      break;

    case VAR_KIND_DEFERRED:
      {
        // Deferred options are not acted on here but appended in the order they were handled. The
        // list is created on first use from zeroed memory, and its pointer is stored back after
        // the append.
        auto *v = *static_cast<vec<deferred_option> **> (flag_var);
        if (!v)
          v = static_cast<vec<deferred_option> *> (
            xcalloc (1, sizeof (vec<deferred_option>)));
        deferred_option p = { opt_index, arg, (int) value };
        v->safe_push (p);
        *static_cast<vec<deferred_option> **> (flag_var) = v;
        // Both records share the one list, so it must not be released through each of them.
        if (set_flag_var)
          *static_cast<vec<deferred_option> **> (set_flag_var) = v;
      }
      break;
    }
}

// Runs an option as though it had been typed, by way of a temporary record. GENERATED_P decides
// whether it counts as given explicitly: true leaves OPTS_SET untouched by the store.
bool
handle_generated_option (zaf_options *opts, zaf_options *opts_set,
                         size_t opt_index, const char *arg, int64_t value,
                         unsigned int lang_mask, int kind, location_t loc,
                         const cl_option_handlers *handlers, bool generated_p,
                         diagnostic_context *dc)
{
  cl_decoded_option decoded;
  generate_option (opt_index, arg, value, lang_mask, &decoded);
  return run_option_handlers (opts, opts_set, &decoded, lang_mask, kind, loc,
                              handlers, generated_p, dc);
}

// Returns 1 for on, 0 for off and -1 when the question has no answer, as for an option without a
// variable or one holding a string, an enum or a deferred list. OPTS is an options record passed
// as an untyped pointer.
int
option_enabled (int opt_idx, unsigned int lang_mask, void *opts)
{
  const cl_option *option = &cl_options[opt_idx];

  // An option that belongs to languages, none of them asked for and not common either, is off
  // whatever its variable holds. An option without language bits is not filtered.
  if ((option->class_bits & OPTCLASS_LANGUAGES)
      && !(option->class_bits & (lang_mask | OPTCLASS_COMMON)))
    return 0;

  void *flag_var = option_flag_var (opt_idx, static_cast<zaf_options *> (opts));
  if (!flag_var)
    return -1;

  // The variable is read as an integer only for the kinds that store one. The other kinds may have
  // another type or size.
  int64_t v = option->variable_kind == VAR_KIND_INTEGER
                  || option->variable_kind == VAR_KIND_EQUAL
                  || option->variable_kind == VAR_KIND_BIT_CLEAR
                  || option->variable_kind == VAR_KIND_BIT_SET
                  || option->variable_kind == VAR_KIND_SIZE
                ? read_integer (option, flag_var)
                : 0;
  switch (option->variable_kind)
    {
    case VAR_KIND_INTEGER:
      // A negative integer counts as neither on nor off.
      return v == 0 ? 0 : v < 0 ? -1 : 1;
    case VAR_KIND_EQUAL:
      return v == option->variable_value;
    case VAR_KIND_BIT_CLEAR:
      return (v & option->variable_value) == 0;
    case VAR_KIND_BIT_SET:
      return (v & option->variable_value) != 0;
    case VAR_KIND_SIZE:
      // For a size, -1 is the off state, so a limit of 0 counts as enabled.
      return v != -1;
    default:
      return -1;
    }
}

// Describes an option's current state as a run of bytes. The bytes are not copied: DATA points
// into OPTS, at a string, or at the CH member of STATE itself. Such a STATE must not be moved or
// copied while DATA is in use.
bool
get_option_state_bytes (zaf_options *opts, int option_index,
                        option_state_bytes *state)
{
  const cl_option *option = &cl_options[option_index];
  void *flag_var = option_flag_var (option_index, opts);
  if (!flag_var || option->variable_kind == VAR_KIND_DEFERRED)
    return false;

  switch (option->variable_kind)
    {
    case VAR_KIND_INTEGER:
    case VAR_KIND_EQUAL:
    case VAR_KIND_SIZE:
      state->data = flag_var;
      state->size = (option->attribute_bits & ATTR_WIDE_ARGUMENT)
                        ? sizeof (int64_t)
                        : sizeof (int);
      break;
    case VAR_KIND_BIT_CLEAR:
    case VAR_KIND_BIT_SET:
      // The variable holds bits of several options, so its raw bytes would mix their states. A
      // single byte for this option is made instead, with a mask of all ones so that no language
      // filter can turn it into 0.
      state->ch = (char) option_enabled (option_index, ~0U, opts);
      state->data = &state->ch;
      state->size = 1;
      break;
    case VAR_KIND_STRING:
      state->data = *static_cast<const char **> (flag_var);
      // An unset string and an empty one give the same bytes. The terminator is counted below, so
      // the size is never 0.
      if (!state->data)
        state->data = "";
      state->size = strlen (static_cast<const char *> (state->data)) + 1;
      break;
    case VAR_KIND_ENUM:
      state->data = flag_var;
      state->size = cl_enums[option->enum_index].variable_size;
      break;
    case VAR_KIND_DEFERRED:
      return false;
    }
  return true;
}

// Gives a warning option the diagnostic kind KIND and, with IMPLY, also turns the option on. ARG
// is the text that belongs to the option and may be null.
void
control_warning_option (unsigned int opt_index, int kind, const char *arg,
                        bool imply, location_t loc, unsigned int lang_mask,
                        const cl_option_handlers *handlers, zaf_options *opts,
                        zaf_options *opts_set, diagnostic_context *dc)
{
  zaf_assert (opt_index < cl_options_count);
  if (cl_options[opt_index].alias_of != OPTCODE_NONE)
    {
      const cl_option *alias = &cl_options[opt_index];
      // Only simple aliases make sense here, because there is no sense to negate and no separate
      // word to test.
      zaf_assert (!(alias->attribute_bits
                    & (ATTR_ALIAS_IF_SEPARATE | ATTR_ALIAS_NEGATES)));
      if (alias->alias_argument)
        arg = alias->alias_argument;
      opt_index = alias->alias_of;
    }
  // This test follows the alias step because the alias may lead to one of these codes, and they
  // have no row to read below.
  if (opt_index == OPTCODE_IGNORED || opt_index == OPTCODE_REMOVED)
    return;
  if (dc)
    classify_option (dc, opt_index, kind, loc);
  // The classification above holds in either case. The rest only serves to switch the warning on.
  if (!imply)
    return;

  const cl_option *option = &cl_options[opt_index];
  if (option->variable_kind != VAR_KIND_INTEGER
      && option->variable_kind != VAR_KIND_ENUM
      && option->variable_kind != VAR_KIND_SIZE)
    return;

  int64_t value = 1;
  // Empty text counts as no argument unless the row makes the argument optional, and a joined row
  // without an argument is then reported as incomplete.
  if (arg && *arg == '\0'
      && !(option->attribute_bits & ATTR_ARGUMENT_OPTIONAL))
    arg = nullptr;
  if ((option->class_bits & OPTCLASS_JOINED) && !arg)
    {
      report_decode_errors (loc, option, option->option_text, nullptr,
                            DECODE_ERR_MISSING_ARG, lang_mask);
      return;
    }
  // The range is not checked on this path, so only text that is no number is an error here.
  if (int errors = convert_integer_argument (option, arg, false, &value))
    {
      report_decode_errors (loc, option, option->option_text, arg, errors,
                            lang_mask);
      return;
    }
  if (arg && option->variable_kind == VAR_KIND_ENUM)
    {
      const cl_enum_arg *args = cl_enums[option->enum_index].arguments;
      if (find_enum_arg (args, arg, 0, &value, lang_mask) < 0)
        {
          report_decode_errors (loc, option, option->option_text, arg,
                                DECODE_ERR_BAD_ENUM, lang_mask);
          return;
        }
      const char *carg = nullptr;
      if (enum_value_to_arg (args, &carg, (int) value, lang_mask))
        arg = carg;
    }
  // The implied option counts as given explicitly.
  handle_generated_option (opts, opts_set, opt_index, arg, value, lang_mask,
                           kind, loc, handlers, false, dc);
}

// ---- Quoted option lists ---------------------------------------------------

char **
parse_options_from_collect_zaf_options (const char *text, xobstack *ob,
                                        int *argc)
{
  // The words are compacted into a copy that lives as long as the obstack.
  char *storage = xobstack_copy0 (ob, text, strlen (text));
  // J reads and K writes in the same buffer. Each word loses its two quotes and gains one zero, so
  // K stays behind J and never overwrites text that is still to be read.
  int count = 0;
  size_t k = 0;
  for (size_t j = 0; storage[j] != '\0'; j++)
    {
      // Whatever stands between quoted words, such as the blanks, is skipped.
      if (storage[j] != '\'')
        continue;
      // The address is recorded before the word is written, since K is where its text will start.
      xobstack_ptr_grow (ob, &storage[k]);
      count++;
      j++;
      for (;;)
        {
          if (storage[j] == '\0')
            fatal_error (input_location, "malformed %<COLLECT_ZAF_OPTIONS%>");
          // This test must come before the one for a closing quote, because the escape begins with
          // a quote as well. The text 'it'\''s' becomes the single word it's.
          if (strncmp (&storage[j], "'\\''", 4) == 0)
            {
              storage[k++] = '\'';
              j += 4;
            }
          else if (storage[j] == '\'')
            break;
          else
            storage[k++] = storage[j++];
        }
      storage[k++] = '\0';
    }
  // The null ends the vector for callers that walk it and is not included in *ARGC.
  xobstack_ptr_grow (ob, nullptr);
  *argc = count;
  return static_cast<char **> (xobstack_finish (ob));
}

// Appends each word of the quoted list TEXT to the object growing in OB, preceded by its own
// '-Xassembler'. A word foo comes out as '-Xassembler' 'foo' after a blank. The object is left
// open, so the caller has to terminate and finish it.
void
wrap_as_xassembler_options (const char *text, xobstack *ob)
{
  // The words need an obstack of their own: parsing allocates and finishes objects, which would
  // interfere with the text growing in OB.
  xobstack words_obstack = {};
  xobstack_begin (&words_obstack);
  int count;
  char **words = parse_options_from_collect_zaf_options (text, &words_obstack,
                                                         &count);
  for (int i = 0; i < count; i++)
    {
      // The length 15 is that of the literal, both blanks and both quotes included, and has to
      // change together with it.
      xobstack_grow (ob, " '-Xassembler' ", 15);
      xobstack_1grow (ob, '\'');
      xobstack_grow (ob, words[i], strlen (words[i]));
      xobstack_1grow (ob, '\'');
    }
  // The words were copied into OB by now, so their storage can go.
  xobstack_release (&words_obstack);
}
