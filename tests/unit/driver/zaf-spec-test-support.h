// Helpers of the spec tests: a switch table made from texts, the current
// input, and the words of argument_buffer as one printable text.  Each
// test row runs in a forked child (forked.h), which prints what it got on
// standard error after the diagnostics.

#ifndef ZAF_TESTS_SPEC_TEST_SUPPORT_H
#define ZAF_TESTS_SPEC_TEST_SUPPORT_H

#include "zaf-compile.h"
#include "zaf-spec.h"
#include "zaf-specs.h"

#include "forked.h"
#include "opts.h"
#include "zaf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

struct test_switch
{
  const char *text;
  std::vector<const char *> arguments;
  bool known;
};

// Replaces the switch table with SWITCHES (texts without the leading '-').
inline void
install_test_switches (const std::vector<test_switch> &switches)
{
  switch_count = (int) switches.size ();
  switch_table = static_cast<switch_record *> (
    calloc (switches.size () + 1, sizeof (switch_record)));
  for (size_t i = 0; i < switches.size (); ++i)
    {
      switch_record *sw = &switch_table[i];
      sw->text = switches[i].text;
      sw->known = switches[i].known;
      if (!switches[i].arguments.empty ())
        {
          size_t n = switches[i].arguments.size ();
          sw->arguments
            = static_cast<const char **> (calloc (n + 1, sizeof (char *)));
          for (size_t k = 0; k < n; ++k)
            sw->arguments[k] = switches[i].arguments[k];
        }
    }
}

// Makes NAME the one input, compiled by its rule, with an output slot.
inline void
install_test_input (const char *name)
{
  static input_file_record records[2];
  records[0].name = name;
  records[0].language = nullptr;
  records[0].compiler = find_compiler_rule (name, strlen (name), nullptr);
  input_files = records;
  n_infiles = 1;
  outfiles = static_cast<const char **> (calloc (2, sizeof (char *)));
  current_input_index = 0;
  current_compiler = records[0].compiler;
  set_input (name);
}

// The words of argument_buffer, each in brackets.
inline std::string
shown_words ()
{
  std::string out;
  for (unsigned i = 0; i < argument_buffer.length (); ++i)
    out += std::string ("[") + argument_buffer[i] + "]";
  return out;
}

// expand_spec of SPEC in the child, then its result and words on stderr.
inline void
expand_and_show (const char *spec)
{
  int result = expand_spec (spec, nullptr);
  fprintf (stderr, "%d:%s\n", result, shown_words ().c_str ());
}

#endif
