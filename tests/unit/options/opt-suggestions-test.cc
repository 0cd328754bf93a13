// Candidate spellings of option rows, suggestions for misspelt options and
// option arguments, and completion of option prefixes, exactly and in
// order.

#include "opt-suggestions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Finds a row by its exact text. A miss is recorded as a failure but still returns the first row,
// so callers always have a row to work with.
const cl_option *
row_of (const char *text)
{
  for (unsigned int i = 0; i < cl_options_count; ++i)
    if (strcmp (cl_options[i].option_text, text) == 0)
      return &cl_options[i];
  ADD_FAILURE () << "no row " << text;
  return &cl_options[0];
}

// The row can be given separately for a text that is longer than its option, such as "-O2" on the
// row "-O", where a search by text would find nothing.
std::vector<std::string>
spellings (const char *text, const cl_option *row = nullptr)
{
  auto_string_vec candidates;
  add_misspelling_candidates (&candidates, row ? row : row_of (text), text);
  // Copied into strings because the candidate vector ends with this function.
  return std::vector<std::string> (candidates.begin (), candidates.end ());
}

// The proposer comes from the caller, so several queries can share one and its option list.
std::vector<std::string>
completions (option_proposer &proposer, const char *prefix)
{
  auto_string_vec results;
  proposer.get_completions (prefix, results);
  return std::vector<std::string> (results.begin (), results.end ());
}

typedef std::vector<std::string> texts;

TEST (opt_suggestions, candidates_of_one_row)
{
  // Candidates are written without the first dash, so "Wunused" stands for -Wunused and
  // "-warn-unused" for --warn-unused.
  EXPECT_EQ (spellings ("-Wunused"),
             (texts{ "Wunused", "Wno-unused", "-warn-unused",
                     "-warn-no-unused" }));
  // No negative form: only the positive remappings.
  EXPECT_EQ (spellings ("-mmcu="),
             (texts{ "mmcu=", "-machine-mcu=", "-machine=mcu=",
                     "-machine mcu=" }));
  EXPECT_EQ (spellings ("-fdiagnostics-color"),
             (texts{ "fdiagnostics-color", "fno-diagnostics-color",
                     "-diagnostics-color", "-no-diagnostics-color" }));
  EXPECT_EQ (spellings ("--param=max-unroll-times="),
             (texts{ "-param=max-unroll-times=",
                     "-param max-unroll-times=" }));
  // A next-word remapping leaves a blank inside; "-O" takes an argument.
  EXPECT_EQ (spellings ("-std=c99"),
             (texts{ "std=c99", "-std=c99", "-std c99" }));
  // The argument 2 is carried over into the remapped spelling.
  EXPECT_EQ (spellings ("-O2", row_of ("-O")), (texts{ "O2", "-optimize=2" }));
  EXPECT_EQ (spellings ("-gstrict-dwarf"),
             (texts{ "gstrict-dwarf", "gno-strict-dwarf",
                     "-debug=strict-dwarf" }));
  // The remapping-prefix row exists only to stop lookup.
  EXPECT_EQ (spellings ("-gno-"), texts{});
}

TEST (opt_suggestions, completion_of_a_prefix)
{
  // Order counts: the spellings with a value come before the bare one that ends in "=".
  const texts diagnostics_col
    = { "-fdiagnostics-color",           "-fdiagnostics-color=always",
        "-fdiagnostics-color=auto",      "-fdiagnostics-color=never",
        "-fdiagnostics-color=",          "-fdiagnostics-column-origin=",
        "-fdiagnostics-column-unit=byte", "-fdiagnostics-column-unit=display",
        "-fdiagnostics-column-unit=" };
  option_proposer proposer;
  EXPECT_EQ (completions (proposer, "-fdiagnostics-col"), diagnostics_col);
  // The dash is optional, and the list is built only once.
  EXPECT_EQ (completions (proposer, "fdiagnostics-col"), diagnostics_col);
  EXPECT_EQ (completions (proposer, "--param=max-unroll-t"),
             texts{ "--param=max-unroll-times=" });
  // A complete spelling is its own single completion.
  EXPECT_EQ (completions (proposer, "-fdiagnostics-color=auto"),
             texts{ "-fdiagnostics-color=auto" });
  EXPECT_EQ (completions (proposer, "--machine mc"), texts{ "--machine mcu=" });
  // A target row without values from the target: its bare text.
  EXPECT_EQ (completions (proposer, "-mmc"), texts{ "-mmcu=" });
  EXPECT_EQ (completions (proposer, "-zzzz"), texts{});
  // An empty or null prefix gives nothing, although every option would begin with it.
  EXPECT_EQ (completions (proposer, ""), texts{});
  EXPECT_EQ (completions (proposer, nullptr), texts{});
}

TEST (opt_suggestions, completion_prints_one_a_line)
{
  option_proposer proposer;
  testing::internal::CaptureStdout ();
  // The printed lines must match the list from the test above, in the same order.
  proposer.suggest_completion ("-fdiagnostics-col");
  EXPECT_EQ (testing::internal::GetCapturedStdout (),
             "-fdiagnostics-color\n"
             "-fdiagnostics-color=always\n"
             "-fdiagnostics-color=auto\n"
             "-fdiagnostics-color=never\n"
             "-fdiagnostics-color=\n"
             "-fdiagnostics-column-origin=\n"
             "-fdiagnostics-column-unit=byte\n"
             "-fdiagnostics-column-unit=display\n"
             "-fdiagnostics-column-unit=\n");

  testing::internal::CaptureStdout ();
  proposer.suggest_completion ("");
  EXPECT_EQ (testing::internal::GetCapturedStdout (), "");

  // An empty prefix does not even build the list.
  option_proposer fresh;
  testing::internal::CaptureStdout ();
  fresh.suggest_completion ("");
  fresh.suggest_completion (nullptr);
  EXPECT_EQ (testing::internal::GetCapturedStdout (), "");
}

TEST (opt_suggestions, sanitizer_spellings)
{
  option_proposer proposer;
  // "all" is proposed only in its negative form.
  EXPECT_EQ (completions (proposer, "-fsanitize=al"),
             texts{ "-fsanitize=alignment" });
  texts negative = completions (proposer, "-fno-sanitize=al");
  EXPECT_EQ (negative, (texts{ "-fno-sanitize=alignment", "-fno-sanitize=all" }));
  // The limit on "all" belongs to -fsanitize= itself; -fsanitize-recover= offers it in the
  // positive form too.
  EXPECT_EQ (completions (proposer, "-fsanitize-recover=al"),
             (texts{ "-fsanitize-recover=alignment", "-fsanitize-recover=all" }));
}

TEST (opt_suggestions, suggestions)
{
  // Bad words come without their first dash, as the candidates do. A hint keeps the argument, so
  // "colr=always" becomes "color=always", and may add only a missing "=". A null expectation means
  // no hint: the word is already known, or nothing is close enough.
  const struct
  {
    const char *bad;
    const char *expected;
  } cases[] = {
    { "fdiagnostics-colr=always", "fdiagnostics-color=always" },
    { "fdiagnostics-colour", "fdiagnostics-color" },
    { "fsanitize=adress", "fsanitize=address" },
    { "Wunsued", "Wunused" },
    { "ftrivial-auto-var-init", "ftrivial-auto-var-init=" },
    { "mmcu", "mmcu=" },
    { "-machine-mcu", "-machine-mcu=" },
    { "Wall", nullptr },  // known
    { "qqqqqqqqqqqqqqqqqqqqqqqqqqqq", nullptr },
  };
  option_proposer proposer;
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.bad);
      const char *hint = proposer.suggest_option (c.bad);
      // Null is turned into a visible text on both sides, because a std::string cannot be built
      // from a null pointer.
      EXPECT_EQ (std::string (hint ? hint : "(null)"),
                 std::string (c.expected ? c.expected : "(null)"));
    }
}

} // namespace
