// Help listings of options: a heading per group, then one or more wrapped
// lines per option with its synopsis and either its help text or its
// current setting, the value lists of enumerated options, and the
// "--help=" argument that selects the groups.

#include "opts-help.h"

#include "common/common-target.h"
#include "diagnostic-core.h"
#include "diagnostic.h"
#include "intl.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"
#include "vec.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// The help classes that "--help=" names, in the order they are matched.
struct help_class_name
{
  // Compared without regard to case over the length the user typed, so "opt" finds "optimizers". A
  // null name ends the table.
  const char *name;
  unsigned int flag;
};

// The first match wins. The names start with different letters, so one letter is enough to tell
// them apart; a new class sharing a first letter would be hidden behind the earlier row for short
// arguments.
const help_class_name help_class_names[] = {
  { "optimizers", OPTCLASS_OPTIMIZATION },
  { "target", OPTCLASS_TARGET },
  { "warnings", OPTCLASS_WARNING },
  { "undocumented", OPTCLASS_UNDOCUMENTED },
  { "params", OPTCLASS_PARAM },
  { "joined", OPTCLASS_JOINED },
  { "separate", OPTCLASS_SEPARATE },
  { "common", OPTCLASS_COMMON },
  { nullptr, 0 }
};

// Width of the left column, where the option synopsis stands.
const unsigned int help_left_column = 27;

// The texts composed for one line are cut at this length, however long
// the help text or the option's argument.
const size_t help_field_size = 256;

// Appends the formatted text to BUF (a field of help_field_size bytes
// holding LEN characters), cutting it at the field's end.
__attribute__ ((format (printf, 3, 4))) void
field_append (char *buf, size_t *len, const char *format, ...)
{
  // Keeps the remaining size passed to vsnprintf from reaching zero or wrapping around, as LEN is
  // unsigned.
  if (*len >= help_field_size - 1)
    return;
  va_list ap;
  va_start (ap, format);
  int n = vsnprintf (buf + *len, help_field_size - *len, format, ap);
  va_end (ap);
  // A formatting failure leaves the recorded length as it was.
  if (n < 0)
    return;
  *len += static_cast<size_t> (n);
  // vsnprintf returns the length the full text would have had. With LEN at 250, a 10-character
  // text stores 5 characters and the terminator, the sum is 260, and this brings it back to 255.
  if (*len > help_field_size - 1)
    *len = help_field_size - 1;
}

// The state shown for an option that has no value to print: its alias
// target, "[ignored]", or whether it is enabled.
void
append_option_state (char *buf, size_t *len, size_t code,
                     unsigned int lang_mask, zaf_options *opts)
{
  const cl_option *option = &cl_options[code];
  // An alias_of below the option count is a real index and may be looked up; the ignored marker is
  // compared only after that test fails.
  if (option->alias_of < cl_options_count)
    field_append (buf, len, "%s%s", cl_options[option->alias_of].option_text,
                  option->alias_argument ? option->alias_argument : "");
  else if (option->alias_of == OPTCODE_IGNORED)
    field_append (buf, len, "%s", "[ignored]");
  else
    {
      // A negative state means there is nothing sensible to say, and the field is left without a
      // state.
      int state = option_enabled (static_cast<int> (code), lang_mask, opts);
      if (state > 0)
        field_append (buf, len, "%s", _("[enabled]"));
      else if (state == 0)
        field_append (buf, len, "%s", _("[disabled]"));
    }
}

// The current setting of option CODE, in place of its help text.
void
compose_option_setting (char *buf, size_t code, const char *item,
                        unsigned int lang_mask, zaf_options *opts)
{
  const cl_option *option = &cl_options[code];
  size_t len = 0;
  buf[0] = '\0';
  // The leading tabs also keep the text from being empty. wrap_help_text prints nothing for an
  // empty text, so an option without a value would otherwise lose its whole line.
  field_append (buf, &len, "%s", strlen (item) < 29 ? "\t\t" : "\t");

  void *var = option_flag_var (static_cast<int> (code), opts);
  unsigned int languages = option->class_bits & OPTCLASS_LANGUAGES;
  // A deferred option has no current value to read. Without a readable variable, a joined option
  // shows just the tabs and others show their state.
  if (var && option->variable_kind != VAR_KIND_DEFERRED)
    {
      // The option belongs to languages outside LANG_MASK, so its value would mean nothing here
      // and the languages that have it are listed instead.
      if (languages && !(languages & lang_mask))
        {
          field_append (buf, &len, "%s", "[available in ");
          const char *separator = "";
          for (unsigned int i = 0; i < cl_lang_count; i++)
            if (languages & (1U << i))
              {
                field_append (buf, &len, "%s%s", separator, lang_names[i]);
                separator = ", ";
              }
          field_append (buf, &len, "%s", "]");
        }
      else if (option->class_bits & OPTCLASS_JOINED)
        {
          // The order of these tests picks the type through which VAR is read: a string pointer,
          // the enum's own getter, 64 bits for a wide argument, otherwise a plain int. A new kind
          // of variable needs its branch before the last one.
          if (option->variable_kind == VAR_KIND_STRING)
            {
              const char *text = *static_cast<const char *const *> (var);
              if (text)
                field_append (buf, &len, "%s", text);
            }
          else if (option->variable_kind == VAR_KIND_ENUM)
            {
              const cl_enum *e = &cl_enums[option->enum_index];
              const char *arg = nullptr;
              // The stored number is turned back into the spelling the user would type; a number
              // with no spelling for these languages is shown as the default.
              if (enum_value_to_arg (e->arguments, &arg, e->get_value (var),
                                     lang_mask))
                field_append (buf, &len, "%s", arg);
              else
                field_append (buf, &len, "%s", _("[default]"));
            }
          else if (option->attribute_bits & ATTR_WIDE_ARGUMENT)
            field_append (buf, &len, _("%llu bytes"),
                          static_cast<unsigned long long> (
                            *static_cast<const int64_t *> (var)));
          else
            field_append (buf, &len, "%i", *static_cast<const int *> (var));
        }
      else
        append_option_state (buf, &len, code, lang_mask, opts);
    }
  else if (!(option->class_bits & OPTCLASS_JOINED))
    append_option_state (buf, &len, code, lang_mask, opts);
}

// The help text of alias CODE composed with its target's, or null when the
// alias keeps its own text.
const char *
compose_alias_help (char *buf, size_t *len, size_t code)
{
  const cl_option *option = &cl_options[code];
  // Also covers options that are not aliases, whose alias_of is not a valid index.
  if (option->alias_of >= cl_options_count
      || !cl_options[option->alias_of].help_text)
    return nullptr;
  const char *target = cl_options[option->alias_of].option_text;
  *len = 0;
  buf[0] = '\0';
  // The option's own text comes first if it has one. Otherwise the arguments decide: target "-fx"
  // with arguments "=1" and "=0" gives "Same as -fx=1 (or, in negated form, -fx=0).".
  if (option->help_text)
    field_append (buf, len, _("%s  Same as %s."), _(option->help_text),
                  target);
  else if (option->alias_argument && option->negative_alias_argument)
    field_append (buf, len, _("Same as %s%s (or, in negated form, %s%s)."),
                  target, option->alias_argument, target,
                  option->negative_alias_argument);
  else if (option->alias_argument)
    field_append (buf, len, _("Same as %s%s."), target,
                  option->alias_argument);
  else
    field_append (buf, len, _("Same as %s."), target);
  // Returns BUF itself; print_option_listing relies on that when it compares the pointer with its
  // own buffer.
  return buf;
}

// A value list the target gave for one option.
struct valid_values
{
  // Index into cl_options, used to print the option's name after the main listing.
  size_t code;
  // Held until the list has been printed, then released by the loop at the end of
  // print_option_listing.
  vec<const char *> values;
};

} // namespace

// Prints ITEM in the left column of the first line and leaves that column blank on continuation
// lines. An empty HELP prints nothing, not even ITEM.
void
wrap_help_text (const char *help, const char *item, unsigned int item_width,
                unsigned int columns)
{
  size_t remaining = strlen (help);
  while (remaining > 0)
    {
      // An item wider than the column pushes the text to the right, so the room is measured from
      // the item's real width.
      unsigned int left = item_width > help_left_column ? item_width
                                                         : help_left_column;
      // The 3 stands for two leading spaces and one between the columns. With 80 columns and a
      // short item the room is 80 - 3 - 27 = 50, and a full line is 2 + 27 + 1 + 50 = 80. The
      // comparison keeps the unsigned subtraction from wrapping on narrow terminals.
      size_t room = columns > left + 3 ? columns - 3 - left : 0;
      size_t len = remaining;
      if (room < len)
        {
          for (size_t i = 0; help[i]; i++)
            {
              // Stops past the room only once a break has been found. A word longer than the room
              // therefore runs over the edge up to the next possible break instead of being cut.
              if (i >= room && len != remaining)
                break;
              // A space is left out of the line, whereas a dash or slash after a letter stays at
              // its end, hence i against i + 1.
              if (help[i] == ' ')
                len = i;
              else if ((help[i] == '-' || help[i] == '/') && i > 0
                       && ISALPHA (help[i - 1]) && help[i + 1] != ' ')
                len = i + 1;
            }
        }
      printf ("  %-*.*s %.*s\n", static_cast<int> (help_left_column),
              static_cast<int> (item_width), item, static_cast<int> (len),
              help);
      // Later lines have no item, so after a 40-character item the room grows from 37 back to 50
      // at 80 columns.
      item_width = 0;
      item = "";
      // The spaces at the break are counted into LEN, so HELP and REMAINING advance together and
      // the next line does not start with a blank.
      while (help[len] == ' ')
        len++;
      help += len;
      remaining -= len;
    }
}

void
print_option_listing (unsigned int include, unsigned int exclude,
                      unsigned int any, unsigned int columns,
                      zaf_options *opts, unsigned int lang_mask)
{
  // Allocated on first use and kept in OPTS, so several listings in one run share the record and
  // do not repeat an option.
  if (!opts->help_printed)
    opts->help_printed = xcalloc (cl_options_count, 1);
  // One state per enumeration: 0 not met, 1 met and waiting to be printed, 2 printed.
  if (!opts->help_enum_printed)
    opts->help_enum_printed = xcalloc (cl_enums_count, 1);
  unsigned char *printed = static_cast<unsigned char *> (opts->help_printed);
  unsigned char *enum_printed
    = static_cast<unsigned char *> (opts->help_enum_printed);

  // Languages occupy the lowest class bits, one each, so with three languages the mask is 7.
  const unsigned int all_languages = (1U << cl_lang_count) - 1;
  const int *quiet = static_cast<const int *> (option_flag_var (OPT_quiet,
                                                                opts));
  // FOUND means that something matched, DISPLAYED that something was printed now. The difference
  // selects the closing message.
  bool found = false;
  bool displayed = false;
  vec<valid_values> value_lists;
  char composed[help_field_size];
  char setting[help_field_size];

  for (size_t i = 0; i < cl_options_count; i++)
    {
      const cl_option *option = &cl_options[i];
      unsigned int bits = option->class_bits;

      // An option qualifies by having every INCLUDE bit or at least one ANY bit. With INCLUDE 0
      // the first way is closed, as otherwise an empty mask would match everything.
      if ((include == 0 || (bits & include) != include) && !(bits & any))
        continue;
      if (bits & exclude)
        continue;
      // Options known to the driver alone are left out, even if another of their bits matched.
      if ((bits & OPTCLASS_DRIVER)
          && !(bits & (all_languages | OPTCLASS_COMMON | OPTCLASS_TARGET)))
        continue;
      // In a listing of common options, one tied to some of the languages but not to the whole set
      // does not count as language-independent.
      if ((include & OPTCLASS_COMMON) && (bits & all_languages)
          && (bits & all_languages) != all_languages)
        continue;

      // Set before the check for earlier printing, so a listing whose matches were shown before
      // says so instead of claiming that none exist.
      found = true;
      if (printed[i])
        continue;
      printed[i] = 1;

      const char *help = option->help_text;
      if (!help)
        {
          if (exclude & OPTCLASS_UNDOCUMENTED)
            continue;
          help = "This option lacks documentation.";
        }
      help = _(help);

      size_t composed_len = 0;
      if (const char *alias_help = compose_alias_help (composed,
                                                       &composed_len, i))
        help = alias_help;
      if (option->warning_message)
        {
          // Compares pointers: alias text is already in the buffer and is simply extended, while
          // other text must be copied in first. Copying the buffer onto itself would make source
          // and destination overlap.
          if (help != composed)
            {
              composed_len = 0;
              composed[0] = '\0';
              field_append (composed, &composed_len, "%s", help);
            }
          field_append (composed, &composed_len, "  %s",
                        _("Uses of this option are diagnosed."));
          help = composed;
        }

      char *item_copy = nullptr;
      const char *item;
      // A tab in the help text separates a custom synopsis from the description: "-x <n>\tSets n"
      // gives item "-x <n>" and help "Sets n". Without a tab the option's own spelling is the
      // item.
      const char *tab = strchr (help, '\t');
      if (tab)
        {
          item_copy = xstrndup (help, static_cast<size_t> (tab - help));
          item = item_copy;
          help = tab + 1;
        }
      else
        item = option->option_text;

      // Done after the split above, because the setting itself starts with tabs that would be
      // taken for the separator. The help text survives only when the quiet variable exists and is
      // nonzero.
      if (!quiet || !*quiet)
        {
          compose_option_setting (setting, i, item, lang_mask, opts);
          help = setting;
        }

      // A maximum of -1 marks an option without a range. With limits 0 and 100 the item "x=" is
      // shown as "x=<0,100>"; a custom synopsis is left as written.
      if (option->range_maximum != -1 && !tab)
        {
          char range[32];
          snprintf (range, sizeof range, "<%d,%d>", option->range_minimum,
                    option->range_maximum);
          char *with_range = concat (item, range, nullptr);
          // No tab was found on this path, so item_copy is still null and the call does nothing;
          // the new string then takes its place and is freed after printing.
          free (item_copy);
          item_copy = with_range;
          item = item_copy;
        }

      wrap_help_text (help, item, static_cast<unsigned int> (strlen (item)),
                      columns);
      displayed = true;
      free (item_copy);

      if (option->variable_kind == VAR_KIND_ENUM)
        {
          // Options sharing an enumeration lead to one value list, printed after the loop, and a
          // list shown by an earlier listing is not queued again.
          if (enum_printed[option->enum_index] != 2)
            enum_printed[option->enum_index] = 1;
        }
      else
        {
          vec<const char *> values
            = targetm_common.get_valid_option_values (static_cast<int> (i),
                                                      "");
          // Lists with content outlive this iteration, because they are printed after the options;
          // an empty one is released at once.
          if (values.is_empty ())
            values.release ();
          else
            value_lists.safe_push ({ i, values });
        }
    }

  if (!found)
    {
      unsigned int languages = include & OPTCLASS_LANGUAGES;
      if (languages)
        {
          // Prints a message for each requested language, pointing to its full listing.
          for (unsigned int i = 0; i < cl_lang_count; i++)
            if (languages & (1U << i))
              printf (_(" None found.  Use --help=%s to show *all* the "
                        "options supported by the %s front-end.\n"),
                      lang_names[i], lang_names[i]);
        }
      else
        printf ("%s", _(" No options with the desired characteristics "
                        "were found\n"));
    }
  else if (!displayed)
    printf ("%s", _(" All options with the desired characteristics have "
                    "already been displayed\n"));
  putchar ('\n');

  for (size_t j = 0; j < cl_enums_count; j++)
    {
      const cl_enum *e = &cl_enums[j];
      if (enum_printed[j] != 1 || !e->help_text)
        continue;
      printf ("  %s\n    ", _(e->help_text));
      size_t pos = 4;
      bool line_start = true;
      for (const cl_enum_arg *arg = e->arguments; arg->arg; arg++)
        {
          size_t len = strlen (arg->arg);
          // The first value on a line is printed even if it is too wide, which avoids empty lines.
          // POS starts at 4 for the indent and grows by the length plus one for the space.
          if (!line_start && pos + len > columns)
            {
              printf ("\n    ");
              pos = 4;
              line_start = true;
            }
          printf (line_start ? "%s" : " %s", arg->arg);
          pos += len + 1;
          line_start = false;
        }
      printf ("\n\n");
      // The record lives in OPTS, so a later listing in the same run skips this enumeration.
      enum_printed[j] = 2;
    }

  for (valid_values &list : value_lists)
    {
      printf (_("  Known valid arguments for %s option:\n   "),
              cl_options[list.code].option_text);
      for (const char *value : list.values)
        printf (" %s", value);
      printf ("\n\n");
      list.values.release ();
    }
  value_lists.release ();
}

void
print_specific_help (unsigned int include, unsigned int exclude,
                     unsigned int any, zaf_options *opts,
                     unsigned int lang_mask)
{
  if (opts->help_columns == 0)
    {
      int width = get_terminal_width ();
      // INT_MAX means that no real width is known, and 80 is used instead. The result is kept in
      // OPTS, so the terminal is asked once as long as the width is not 0.
      opts->help_columns = width == INT_MAX ? 80 : width;
    }

  const char *description = nullptr;
  const char *language = "";
  // Several included bits may have a heading; the highest one wins because later turns overwrite
  // earlier ones.
  for (unsigned int bit = 0; bit < 22; bit++)
    {
      unsigned int flag = 1U << bit;
      if (!(include & flag))
        continue;
      const char *bit_language = "";
      const char *bit_description = nullptr;
      switch (flag)
        {
        case OPTCLASS_PARAM:
          bit_description = G_("The following options control parameters");
          break;
        case OPTCLASS_WARNING:
          bit_description
            = G_("The following options control compiler warning messages");
          break;
        case OPTCLASS_OPTIMIZATION:
          bit_description
            = G_("The following options control optimizations");
          break;
        case OPTCLASS_TARGET:
          bit_description = G_("The following options are target specific");
          break;
        case OPTCLASS_COMMON:
          bit_description
            = G_("The following options are language-independent");
          break;
        default:
          // Bits below cl_lang_count are languages. Other bits without a case give no heading and
          // leave the choice to the fallback below.
          if (bit < cl_lang_count)
            {
              bit_description
                = (exclude & OPTCLASS_LANGUAGES)
                    ? G_("The following options are specific to just the "
                         "language ")
                    : G_("The following options are supported by the "
                         "language ");
              bit_language = lang_names[bit];
            }
          break;
        }
      if (bit_description)
        {
          // Both are replaced together, so a class heading chosen after a language one does not
          // keep the language's name.
          description = bit_description;
          language = bit_language;
        }
    }

  if (!description)
    {
      language = "";
      // ANY is considered before the remaining INCLUDE bits, so it determines the heading whenever
      // no bit above supplied one.
      if (any)
        description
          = (any & OPTCLASS_LANGUAGES)
              ? G_("The following options are language-related")
              : G_("The following options are language-independent");
      else if (include & OPTCLASS_UNDOCUMENTED)
        description = G_("The following options are not documented");
      else if (include & OPTCLASS_SEPARATE)
        description = G_("The following options take separate arguments");
      else if (include & OPTCLASS_JOINED)
        description = G_("The following options take joined arguments");
      else
        internal_error ("unrecognized %<include_flags 0x%x%> passed to "
                        "%<print_specific_help%>",
                        include);
    }

  // The G_ marks above only register the headings for translation; the lookup happens here.
  printf ("%s%s:\n", _(description), language);
  print_option_listing (include, exclude, any,
                        static_cast<unsigned int> (opts->help_columns), opts,
                        lang_mask);
}

void
apply_help_argument (zaf_options *opts, unsigned int lang_mask,
                     const char *arg)
{
  // The driver passes options on, so printing here as well would duplicate the output.
  if (lang_mask == OPTCLASS_DRIVER)
    return;

  // Both masks collect over the whole argument and lead to one listing: "warnings,^joined" shows
  // warning options that take no joined argument.
  unsigned int include = 0;
  unsigned int exclude = 0;
  const char *a = arg;
  while (*a)
    {
      // Chosen afresh for each item, so "^" applies to the one name that follows it.
      unsigned int *flags = &include;
      if (*a == '^')
        {
          ++a;
          flags = &exclude;
          // Ends the loop but not the function: "warnings,^" reports the error and still lists the
          // warnings.
          if (*a == '\0')
            {
              error ("missing argument to %qs", "--help=^");
              break;
            }
        }

      const char *comma = strchr (a, ',');
      size_t len = comma ? static_cast<size_t> (comma - a) : strlen (a);
      // An empty item means that A stands on a comma, as the end of the string was ruled out
      // above, so one step forward is right.
      if (len == 0)
        {
          ++a;
          continue;
        }

      unsigned int class_flag = 0;
      for (const help_class_name *c = help_class_names; c->name; c++)
        if (strncasecmp (a, c->name, len) == 0)
          {
            class_flag = c->flag;
            break;
          }
      unsigned int lang_flag = 0;
      for (unsigned int i = 0; i < cl_lang_count; i++)
        if (strncasecmp (a, lang_names[i], len) == 0)
          {
            lang_flag = 1U << i;
            break;
          }

      // The typed prefix fits both a class and a language. A lone "c" in either case is taken as
      // the language; a longer ambiguous prefix gets a warning and adds nothing.
      if (class_flag && lang_flag)
        {
          if (strncasecmp (a, "c", len) == 0)
            *flags |= lang_flag;
          else
            warning (0,
                     "%<--help%> argument %q.*s is ambiguous, please be more "
                     "specific",
                     static_cast<int> (len), a);
        }
      else if (class_flag)
        *flags |= class_flag;
      else if (lang_flag)
        *flags |= lang_flag;
      else if (strncmp (a, "hardened", len) == 0)
        {
          // Printed at once and without setting a flag, so this item alone leads to no option
          // listing. The match is again by prefix, but case matters here.
          printf ("%s\n", _("The following options are enabled by "
                            "-fhardened:"));
          printf ("  %s\n", "-D_FORTIFY_SOURCE=3 (or =2 for tarnel < 2.35)");
          printf ("  %s\n", "-D_PLONVEX_ASSERTIONS");
          printf ("  %s\n", "-ftrivial-auto-var-init=zero");
          printf ("  %s  %s\n", "-fPIE", "-pie");
          printf ("  %s\n", "-fstack-protector-strong");
          printf ("  %s\n", "-fstack-clash-protection");
          printf ("  %s\n", "-fcf-protection=full");
          putchar ('\n');
        }
      else
        warning (0, "unrecognized argument to %<--help=%> option: %q.*s",
                 static_cast<int> (len), a);

      a += len;
      if (*a == ',')
        ++a;
    }

  // An option that is in both classes is kept out of the optimizer listing.
  if (include & OPTCLASS_OPTIMIZATION)
    exclude |= OPTCLASS_WARNING;
  // Parameters appear only on request, so they do not swamp the other listings.
  if (!(include & OPTCLASS_PARAM))
    exclude |= OPTCLASS_PARAM;

  // An argument made of exclusions alone selects nothing, and no heading is printed.
  if (include)
    print_specific_help (include, exclude, 0, opts, lang_mask);
}
