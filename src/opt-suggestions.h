// Spelling suggestions for unrecognised options and shell completion of
// option prefixes, over every spelling the option table accepts.

#ifndef ZAF_OPT_SUGGESTIONS_H
#define ZAF_OPT_SUGGESTIONS_H

#include "opts.h"
#include "vec.h"

// Pushes onto CANDIDATES, as new heap texts without the leading dash, the
// spellings that reach OPTION through BASE_OPTION (its text, perhaps with an
// argument): the text itself, its remapped long and negative forms, and for
// a parameter the form with a blank after "-param".
void add_misspelling_candidates (vec<char *> *candidates,
                                 const cl_option *option,
                                 const char *base_option);

// The candidate spellings of the whole option table, built on first use.
class option_proposer
{
public:
  option_proposer () : m_option_suggestions (nullptr) {}
  ~option_proposer ();
  option_proposer (const option_proposer &) = delete;
  option_proposer &operator= (const option_proposer &) = delete;

  // The closest spelling, without its dash, to BAD_OPT (given without its
  // dash), or null.  The text belongs to the proposer.
  const char *suggest_option (const char *bad_opt);

  // Appends to RESULTS, each as a new text with one leading "-", every
  // spelling that begins with OPTION_PREFIX (with or without its dash).
  void get_completions (const char *option_prefix, auto_string_vec &results);

  // Prints the completions of OPTION_PREFIX on standard output, one a line.
  void suggest_completion (const char *option_prefix);

private:
  void build_option_suggestions (const char *prefix);

  auto_string_vec *m_option_suggestions;
};

#endif
