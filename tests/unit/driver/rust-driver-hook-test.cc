// The Rust-language hook over decoded command lines: the generated
// "-o a.out", and the first "-l c" moved last.

#include "zaf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// The typed texts of the records after the program name, once the hook has
// run over the decoded WORDS.
std::vector<std::string>
after_hook (std::vector<const char *> words, cl_decoded_option *last = nullptr)
{
  // This helper runs many times in one process, so the obstack is begun only on the first call.
  if (!xobstack_begun (&opts_obstack))
    init_opts_obstack ();
  // The decoder gets an argv-like array, program name first and null last; the count passed to it
  // leaves out the null.
  words.insert (words.begin (), "zaf");
  words.push_back (nullptr);
  cl_decoded_option *decoded;
  unsigned int count;
  decode_cmdline_options_to_array (words.size () - 1, words.data (),
                                   OPTCLASS_DRIVER, &decoded, &count);
  // The hook replaces the array rather than editing it, so the old pointer is kept and both arrays
  // are freed below.
  cl_decoded_option *old = decoded;
  int libraries = 0;
  lang_specific_driver (&decoded, &count, &libraries);
  EXPECT_EQ (libraries, 0);
  EXPECT_NE (decoded, old);
  EXPECT_EQ (decoded[0].decoded_index, OPTCODE_PROGRAM_NAME);
  std::vector<std::string> texts;
  for (unsigned int i = 1; i < count; ++i)
    texts.push_back (decoded[i].typed_text);
  // Copied before the array is freed, and only when a record follows the program name.
  if (last && count > 1)
    *last = decoded[count - 1];
  free (old);
  free (decoded);
  return texts;
}

TEST (rust_driver_hook, output_name_and_c_library_last)
{
  struct row
  {
    std::vector<const char *> words;
    std::vector<std::string> expected;
  };
  // Only the first "-lc" moves: "-lc x.c -lc -o p" keeps its second one in place. "-l c" is a
  // single record, and "-lcrypt" does not count as the C library. Without an "-o", the generated
  // one goes in ahead of the moved library.
  const std::vector<row> rows = {
    { {}, { "-o a.out" } },
    { { "-c", "x.c" }, { "-c", "x.c", "-o a.out" } },
    { { "-o", "prog", "x.c" }, { "-o prog", "x.c" } },
    { { "-lc", "-lm" }, { "-lm", "-o a.out", "-lc" } },
    { { "-lc", "x.c", "-lc", "-o", "p" }, { "x.c", "-lc", "-o p", "-lc" } },
    { { "-l", "c", "-lcrypt" }, { "-lcrypt", "-o a.out", "-l c" } },
  };
  for (const row &r : rows)
    {
      std::string name;
      for (const char *w : r.words)
        name += std::string (w) + " ";
      SCOPED_TRACE (name);
      EXPECT_EQ (after_hook (r.words), r.expected);
    }

  // "x.c" has neither "-o" nor "-lc", so the last record is the generated output option, which
  // must look as if it had been decoded from two words.
  cl_decoded_option generated;
  after_hook ({ "x.c" }, &generated);
  EXPECT_EQ (generated.decoded_index, static_cast<unsigned> (OPT_o));
  EXPECT_STREQ (generated.decoded_argument, "a.out");
  EXPECT_EQ (generated.decoded_value, 1);
  EXPECT_EQ (generated.canonical_count, 2u);
  EXPECT_STREQ (generated.canonical_words[0], "-o");
  EXPECT_STREQ (generated.canonical_words[1], "a.out");
  EXPECT_EQ (lang_specific_pre_link (), 0);
}

} // namespace
