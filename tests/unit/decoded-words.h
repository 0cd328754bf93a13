// Helpers of the option and driver tests: a command line given as words,
// decoded as the driver or a compiler proper would, and dispatched into
// option records.

#ifndef ZAF_TESTS_DECODED_WORDS_H
#define ZAF_TESTS_DECODED_WORDS_H

#include "input.h"
#include "opts.h"

#include <cstdlib>
#include <string>
#include <vector>

// WORDS after the program name PROGRAM, decoded with MASK: *COUNT records,
// the program name's first.  The caller frees the array.
inline cl_decoded_option *
decode_words (const char *program, std::vector<const char *> words,
              unsigned int mask, unsigned int *count)
{
  words.insert (words.begin (), program);
  words.push_back (nullptr);
  cl_decoded_option *decoded;
  decode_cmdline_options_to_array (words.size () - 1, words.data (), mask,
                                   &decoded, count);
  return decoded;
}

// The driver's option state initialised, then ARGS after PROGRAM decoded
// as the driver decodes its command line: *COUNT records.  The records
// point into ARGS and PROGRAM.
inline cl_decoded_option *
decode_driver_words (const std::string &program,
                     const std::vector<std::string> &args, unsigned int *count)
{
  std::vector<const char *> words;
  for (const std::string &a : args)
    words.push_back (a.c_str ());
  init_opts_obstack ();
  init_options_struct (&global_options, &global_options_set);
  return decode_words (program.c_str (), words, OPTCLASS_DRIVER, count);
}

// Decodes WORDS after PROGRAM with MASK and hands every option (but input
// files, with SKIP_INPUTS) to dispatch into OPTS and OPTS_SET.
inline void
dispatch_words (const char *program, const std::vector<const char *> &words,
                unsigned int mask, zaf_options *opts, zaf_options *opts_set,
                const cl_option_handlers *handlers, diagnostic_context *dc,
                bool skip_inputs = false)
{
  unsigned int count;
  cl_decoded_option *decoded = decode_words (program, words, mask, &count);
  for (unsigned int i = 1; i < count; i++)
    if (!skip_inputs || decoded[i].decoded_index != OPTCODE_INPUT_FILE)
      read_cmdline_option (opts, opts_set, &decoded[i], UNKNOWN_LOCATION,
                           mask, handlers, dc);
  free (decoded);
}

#endif
