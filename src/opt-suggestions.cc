// Candidate spellings for suggestions and completion.  Every option row
// contributes its own text and the spellings the prefix remappings turn
// into it; enumerated options and the sanitizer lists also contribute one
// spelling per argument, so that "-fsanitize=adress" finds its match.

#include "opt-suggestions.h"

#include "common/common-target.h"
#include "diagnostic-core.h"
#include "opts-structured.h"
#include "spellcheck.h"
#include "utility/libvarda.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Builds a list of option spellings on first use and answers both closest-match and
// prefix-completion queries from it. The build walks the option table, picks the arguments to
// attach to each row, and passes every resulting text through add_misspelling_candidates, which
// pushes heap copies the list can keep after the input text is freed. Candidates are stored
// without their first dash, so callers must pass text that starts with one, and completion strips
// a dash from its input and puts it back on its results.
void
add_misspelling_candidates (vec<char *> *candidates, const cl_option *option,
                            const char *base_option)
{
  zaf_assert (candidates);
  zaf_assert (option);
  zaf_assert (base_option);
  if (is_remapping_prefix_row (option))
    return;

  candidates->safe_push (xstrdup (base_option + 1));

  // A row without a negative form skips the negating remappings, or the list would offer a
  // spelling the option rejects.
  bool no_negative = (option->attribute_bits & ATTR_NO_NEGATIVE_FORM) != 0;
  for (unsigned int i = 0; i < prefix_remappings_count; ++i)
    {
      const prefix_remapping &r = prefix_remappings[i];
      if (no_negative && r.negates)
        continue;
      size_t rlen = strlen (r.replacement);
      if (strncmp (base_option, r.replacement, rlen) != 0)
        continue;
      const char *rest = base_option + rlen;
      // Swaps the replacement prefix back for the one a user might type: a remapping from "-Wno-"
      // to "-W" would turn "-Wshadow" into "Wno-shadow". A next-word prefix goes after a space, as
      // a separate argument.
      char *alternative
        = r.next_word_prefix
            ? concat (r.old_prefix + 1, " ", r.next_word_prefix, rest, nullptr)
            : concat (r.old_prefix + 1, rest, nullptr);
      candidates->safe_push (alternative);
    }

  // "--param=NAME=" is also typed as "--param NAME=".
  static const char param_prefix[] = "--param=";
  size_t plen = strlen (param_prefix);
  if (strncmp (base_option, param_prefix, plen) == 0)
    {
      char *alternative = xstrdup (base_option + 1);
      // The prefix is 8 characters long, and the copy has lost its first dash, so index 6 of
      // "-param=NAME=" is the first '='.
      alternative[plen - 2] = ' ';
      candidates->safe_push (alternative);
    }
}

namespace {

// Adds the candidates of ROW's text followed by ARG.
void
add_with_argument (vec<char *> *candidates, const cl_option *row,
                   const char *text, const char *arg)
{
  char *with_arg = concat (text, arg, nullptr);
  add_misspelling_candidates (candidates, row, with_arg);
  free (with_arg);
}

void
add_sanitizer_candidates (vec<char *> *candidates, const cl_option *row,
                          bool only_negative_all)
{
  add_misspelling_candidates (candidates, row, row->option_text);
  // "all" cannot be enabled, only disabled: from it on propose only the
  // negative spelling.
  cl_option negative_row = *row;
  negative_row.option_text = "-fno-sanitize=";
  // The text is already negative, so negating remappings must not apply to it again.
  negative_row.attribute_bits |= ATTR_NO_NEGATIVE_FORM;
  bool negative = false;
  // The table ends at a null name. Once set, the negative flag stays set for the remaining
  // entries.
  for (const sanitizer_opt_row *s = sanitizer_opts; s->name; ++s)
    {
      if (only_negative_all && s->flag == SANITIZE_ALL)
        negative = true;
      const cl_option *use = negative ? &negative_row : row;
      add_with_argument (candidates, use, use->option_text, s->name);
    }
}

// A target row adds one spelling per value that the target offers for
// PREFIX, or its bare text when it offers none (as the AVR target does).
void
add_target_candidates (vec<char *> *candidates, unsigned int code,
                       const char *prefix)
{
  const cl_option *row = &cl_options[code];
  vec<const char *> values
    = targetm_common.get_valid_option_values (static_cast<int> (code), prefix);
  if (values.is_empty ())
    add_misspelling_candidates (candidates, row, row->option_text);
  else
    for (const char *value : values)
      add_with_argument (candidates, row, row->option_text, value);
  // This vec does not release its storage by itself.
  values.release ();
}

} // namespace

void
option_proposer::build_option_suggestions (const char *prefix)
{
  // Building twice would leak the first list, so callers test for null first.
  zaf_assert (m_option_suggestions == nullptr);
  m_option_suggestions
    = new (xmalloc (sizeof (auto_string_vec))) auto_string_vec ();
  vec<char *> *out = m_option_suggestions;

  for (unsigned int code = 0; code < cl_options_count; ++code)
    {
      const cl_option *row = &cl_options[code];
      const char *text = row->option_text;
      if (code == OPT_fsanitize_eq || code == OPT_fsanitize_recover_eq)
        add_sanitizer_candidates (out, row, code == OPT_fsanitize_eq);
      else if (row->variable_kind == VAR_KIND_ENUM)
        {
          const cl_enum *e = &cl_enums[row->enum_index];
          for (const cl_enum_arg *a = e->arguments; a->arg; ++a)
            add_with_argument (out, row, text, a->arg);
          // The bare text is a candidate too, after its arguments.
          add_misspelling_candidates (out, row, text);
        }
      else if (row->class_bits & OPTCLASS_TARGET)
        add_target_candidates (out, code, prefix);
      else
        add_misspelling_candidates (out, row, text);
    }
}

option_proposer::~option_proposer ()
{
  if (m_option_suggestions)
    {
      // Placement new on xmalloc memory needs an explicit destructor call before free; delete
      // would not match.
      m_option_suggestions->~auto_string_vec ();
      free (m_option_suggestions);
    }
}

const char *
option_proposer::suggest_option (const char *bad_opt)
{
  if (!m_option_suggestions)
    build_option_suggestions (nullptr);
  return find_closest_string (bad_opt, m_option_suggestions);
}

void
option_proposer::get_completions (const char *option_prefix,
                                  auto_string_vec &results)
{
  if (!option_prefix || !*option_prefix)
    return;
  // Only one dash goes: "--par" becomes "-par" and matches "-param=". A lone "-" becomes empty and
  // matches every candidate.
  if (*option_prefix == '-')
    ++option_prefix;
  size_t length = strlen (option_prefix);
  if (!m_option_suggestions)
    build_option_suggestions (option_prefix);
  for (char *candidate : *m_option_suggestions)
    if (strlen (candidate) >= length
        && strncmp (candidate, option_prefix, length) == 0)
      results.safe_push (concat ("-", candidate, nullptr));
}

void
option_proposer::suggest_completion (const char *option_prefix)
{
  auto_string_vec results;
  get_completions (option_prefix, results);
  for (char *completion : results)
    printf ("%s\n", completion);
}
