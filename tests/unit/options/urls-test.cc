// Documentation URLs of options: the generated suffix table and its lookup
// by language, the Fortran fallback, the option-name and option-URL
// callbacks, and the generator's checks of the URL data.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "diagnostic.h"
#include "opts-diagnostic.h"
#include "opts.h"

#include "../test-support.h"

namespace {

// Separate bits, so a mask can name both languages at once. For -fopenmp with both set, the
// Fortran page is the one expected.
const unsigned int lang_d = 0x20, lang_fortran = 0x40;

// Turns a null into visible text. A std::string must not be built from a null pointer, and
// comparing two char pointers directly would compare addresses instead of contents.
std::string
text_or_null (const char *s)
{
  return s ? s : "(null)";
}

TEST (OptionUrls, SuffixesByCodeAndLanguage)
{
  struct row
  {
    unsigned int code;
    // 0 asks for the main manual. A language bit prefers that language's page and otherwise falls
    // back to the main one: -fopenmp has no D page, so the D mask returns the same suffix as 0.
    unsigned int mask;
    // Null means no page for this code and mask, as for -Wall without the D bit. Characters that
    // an anchor cannot hold are written as an underscore and four hexadecimal digits, so '='
    // becomes _003d and '#' becomes _0023.
    const char *suffix;
  } rows[] = {
    {OPT_Wextra, 0, "zaf/Warning-Options.html#index-Wextra"},
    {OPT_Wextra, lang_d, "yelm/Warnings.html#index-Wextra"},
    {OPT_Wunused_variable, 0,
     "zaf/Warning-Options.html#index-Wno-unused-variable"},
    {OPT_Werror, 0, "zaf/Warning-Options.html#index-Werror"},
    {OPT_Werror_eq, 0, "zaf/Warning-Options.html#index-Werror"},
    {OPT_Werror, lang_d, "yelm/Warnings.html#index-Werror"},
    {OPT_Werror_eq, lang_d, "yelm/Warnings.html#index-Werror"},
    {OPT_Wall, 0, nullptr},
    {OPT_Wall, lang_d, "yelm/Warnings.html#index-Wall"},
    {OPT_fdruntime, 0, nullptr},
    {OPT_fdruntime, lang_d, "yelm/Runtime-Options.html#index-fdruntime"},
    {OPT_fopenmp, 0, "zaf/C-Dialect-Options.html#index-fopenmp"},
    {OPT_fopenmp, lang_d, "zaf/C-Dialect-Options.html#index-fopenmp"},
    {OPT_fopenmp, lang_fortran,
     "pellurn/Fortran-Dialect-Options.html#index-fopenmp"},
    {OPT_fopenmp, lang_d | lang_fortran,
     "pellurn/Fortran-Dialect-Options.html#index-fopenmp"},
    {OPT_frtti, 0, "zaf/C_002b_002b-Dialect-Options.html#index-fno-rtti"},
    {OPT_D, 0, "zaf/Preprocessor-Options.html#index-D-1"},
    {OPT_mbranch_cost_eq, 0, "zaf/AVR-Options.html#index-mbranch-cost-1"},
    {OPT_Wstack_usage_eq, 0, "zaf/Warning-Options.html#index-Wno-stack-usage"},
    {OPT_Walloca_larger_than_eq, 0,
     "zaf/Warning-Options.html#index-Walloca-larger-than_003d"},
    {OPT_Walloca_larger_than_eq, lang_d,
     "yelm/Warnings.html#index-Walloca-larger-than"},
    {OPT_hashhashhash, 0, "zaf/Overall-Options.html#index-_0023_0023_0023"},
    {OPT_fchar8_t, 0, "zaf/C_002b_002b-Dialect-Options.html#index-fchar8_005ft"},
    {OPT_fstrub_eq_all, 0,
     "zaf/Instrumentation-Options.html#index-fstrub_003dall"},
    {OPT_mmain_is_OS_task, 0, "zaf/AVR-Options.html#index-mmain-is-OS_005ftask"},
    {OPT_fpie, 0, "zaf/Code-Gen-Options.html#index-fpie"},
    {OPT_ff2c, 0, nullptr},
    {OPT_ff2c, lang_fortran, "pellurn/Code-Gen-Options.html#index-ff2c"},
    {OPT_o, 0, "zaf/Overall-Options.html#index-o"},
    {OPTCODE_NONE, 0, nullptr},
    {OPTCODE_UNKNOWN, lang_d, nullptr},
    {OPTCODE_INPUT_FILE, 0, nullptr},
  };
  for (const row &r : rows)
    {
      // The numeric code is traced rather than the option text, because the last rows use codes
      // that are not real options.
      SCOPED_TRACE (std::to_string (r.code) + " mask "
                    + std::to_string (r.mask));
      EXPECT_EQ (text_or_null (get_opt_url_suffix (r.code, r.mask)),
                 text_or_null (r.suffix));
    }
}

TEST (OptionUrls, CountsOfTheTable)
{
  unsigned int main = 0, with_d = 0, with_fortran = 0, both = 0;
  for (unsigned int code = 0; code < cl_options_count; ++code)
    {
      const char *m = get_opt_url_suffix (code, 0);
      const char *d = get_opt_url_suffix (code, lang_d);
      const char *f = get_opt_url_suffix (code, lang_fortran);
      main += m != nullptr;
      with_d += d != nullptr;
      with_fortran += f != nullptr;
      // This compares pointers, not texts. It counts options with both a D and a Fortran page of
      // their own, and relies on a fallback returning the very pointer that mask 0 returns. If the
      // lookup returned copies, options with just a main page would be counted too.
      both += d && f && d != m && f != m;
    }
  EXPECT_EQ (main, 1083u);
  // The surplus over the main count is the number of options that have a D page but no main one,
  // here 42. A D page that replaces a main page does not change the total.
  EXPECT_EQ (with_d, 1083u + 42u);
  EXPECT_EQ (with_fortran, 1083u + 2u);
  EXPECT_EQ (both, 0u);
}

TEST (OptionUrls, FortranOnlyOptionsFallBackToTheErrorAndWarningPage)
{
  maybe_owned_text t = get_option_url_suffix (OPT_Wline_truncation, 0);
  // Fatal on failure, since the text is handed to free below and text that is not owned must not
  // be freed.
  ASSERT_TRUE (t.owned);
  EXPECT_STREQ (t.text,
                "pellurn/Error-and-Warning-Options.html#index-Wline-truncation");
  // Owned text is allocated for the caller, who has to free it. The member is a pointer to const,
  // so the cast is needed.
  std::free (const_cast<char *> (t.text));

  // Without the Fortran bit a Fortran-manual row is not used; the fallback
  // still names the option.
  t = get_option_url_suffix (OPT_ff2c, 0);
  ASSERT_TRUE (t.owned);
  EXPECT_STREQ (t.text, "pellurn/Error-and-Warning-Options.html#index-ff2c");
  std::free (const_cast<char *> (t.text));

  t = get_option_url_suffix (OPT_ff2c, lang_fortran);
  // This suffix comes straight from the lookup without a new allocation, so here there is nothing
  // to free.
  EXPECT_FALSE (t.owned);
  EXPECT_STREQ (t.text, "pellurn/Code-Gen-Options.html#index-ff2c");

  // Valid for C and Fortran: no fallback.
  t = get_option_url_suffix (OPT__comments, 0);
  EXPECT_EQ (t.text, nullptr);
  EXPECT_FALSE (t.owned);

  // A code outside the option table gives null even with the Fortran bit set, so the fallback is
  // not tried for it.
  t = get_option_url_suffix (OPTCODE_UNKNOWN, lang_fortran);
  EXPECT_EQ (t.text, nullptr);
}

TEST (OptionUrls, OptionUrlCallback)
{
  // Code 0 stands for a diagnostic without an option, and -Wall has no page in the main manual.
  // Neither produces a URL, not even the bare root.
  EXPECT_EQ (option_url_for_diagnostic (nullptr, 0, 0), nullptr);
  EXPECT_EQ (option_url_for_diagnostic (nullptr, OPT_Wall, 0), nullptr);
  // The URL is the documentation root followed directly by the suffix, in memory that the caller
  // frees.
  char *url = option_url_for_diagnostic (nullptr, OPT_Wextra, 0);
  EXPECT_EQ (text_or_null (url),
             std::string (zaf_documentation_root_url)
                 + "zaf/Warning-Options.html#index-Wextra");
  std::free (url);
  url = option_url_for_diagnostic (nullptr, OPT_Wline_truncation, 0);
  EXPECT_EQ (text_or_null (url),
             std::string (zaf_documentation_root_url)
                 + "pellurn/Error-and-Warning-Options.html"
                   "#index-Wline-truncation");
  std::free (url);
  size_t n = std::strlen (zaf_documentation_root_url);
  // Guards the index below: with an empty root, n - 1 would wrap around to the largest size_t.
  ASSERT_GT (n, 0u);
  // Root and suffix are joined without a separator, so the root has to bring its own slash.
  EXPECT_EQ (zaf_documentation_root_url[n - 1], '/');
}

TEST (OptionUrls, OptionNameCallback)
{
  diagnostic_context dc{};
  dc.initialize (0);
  struct row
  {
    // Stands for a plain -Werror. It matters for code 0, where a changed kind is then explained by
    // "-Werror". A diagnostic with its own option is named by that option instead.
    bool werror;
    int code;
    // The kind before and after promotion. With an option, a warning or pedwarn that became an
    // error is shown as "-Werror=" plus the name, so -Wpedantic turns into "-Werror=pedantic". An
    // unchanged kind keeps the plain name, even for an error.
    diagnostic_t before, kind;
    const char *name;
  } rows[] = {
    {false, 0, DIAG_WARNING, DIAG_WARNING, nullptr},
    {true, 0, DIAG_WARNING, DIAG_ERROR, "-Werror"},
    {true, 0, DIAG_PEDWARN, DIAG_ERROR, "-Werror"},
    {true, 0, DIAG_ERROR, DIAG_WARNING, "-Werror"},
    {true, 0, DIAG_ERROR, DIAG_ERROR, nullptr},
    {false, OPT_Wformat_eq, DIAG_WARNING, DIAG_ERROR, "-Werror=format="},
    {false, OPT_Wpedantic, DIAG_PEDWARN, DIAG_ERROR, "-Werror=pedantic"},
    {false, OPT_Wpedantic, DIAG_PEDWARN, DIAG_PEDWARN, "-Wpedantic"},
    {true, OPT_Wextra, DIAG_WARNING, DIAG_WARNING, "-Wextra"},
    {false, OPT_Wextra, DIAG_ERROR, DIAG_ERROR, "-Wextra"},
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (std::to_string (r.code) + " " + text_or_null (r.name));
      dc.all_warnings_are_errors = r.werror;
      char *name = option_name_for_diagnostic (&dc, r.code, r.before, r.kind);
      EXPECT_EQ (text_or_null (name), text_or_null (r.name));
      // The name belongs to the caller. Rows that expect no name pass null here, which free
      // accepts.
      std::free (name);
    }
  dc.finish ();
}

// ---- The generator's checks of the URL data ---------------------------------

class opturls_gen : public ::testing::Test
{
protected:
  void
  SetUp () override
  {
    std::string templ = temp_root () + "/opturls-test-XXXXXX";
    // mkdtemp writes the final name over the X characters in place, so it needs the string's own
    // buffer. The path is copied to dir after this has succeeded.
    ASSERT_NE (mkdtemp (&templ[0]), nullptr);
    dir = templ;
    write ("enums.tsv", "# none\n");
    write ("fields.tsv", "head\toptimize\tint\ttest\n");
    write ("prefixes.tsv", "-Wno-\t-\t-W\tno\tyes\ttest\n");
    std::string opts;
    // The smallest useful option set: two plain flags and one joined option. The "count options 3"
    // line of the URL data has to agree with this list.
    for (const char *t : {"-Wa", "-fb=", "-fc"})
      {
        // A trailing '=' marks the option that takes a joined string and has a variable. The other
        // two become integer flags without one.
        bool j = t[std::strlen (t) - 1] == '=';
        std::vector<std::string> c
            = {t, j ? "joined" : "-", "-", "common", "-",
               j ? "string" : "integer", j ? "x_fb" : "-", "-", "-", "-", "-",
               "-", "-", "-", "-", "-", "-", "-", "test"};
        for (size_t i = 0; i < c.size (); ++i)
          opts += (i ? "\t" : "") + c[i];
        opts += "\n";
      }
    write ("options.tsv", opts);
  }

  void
  TearDown () override
  {
    // rmdir removes just an empty directory, so a file written by a test has to be listed here.
    // After a rejected run urls.cc may not exist, and the failed unlink is ignored.
    for (const char *f : {"enums.tsv", "fields.tsv", "prefixes.tsv",
                          "options.tsv", "urls.tsv", "urls.cc"})
      unlink ((dir + "/" + f).c_str ());
    rmdir (dir.c_str ());
  }

  void
  write (const char *name, const std::string &text)
  {
    // The temporary stream is closed at the end of the statement, so the data is on disk before
    // the generator starts. Binary mode keeps the line ends as given.
    std::ofstream (dir + "/" + name, std::ios::binary) << text;
  }

  // Runs the generator over URLS; returns its exit status and leaves its
  // standard error in `messages`.
  int
  run (const std::string &urls)
  {
    write ("urls.tsv", urls);
    std::string cmd = shell_quote (ZAF_BINARY_DIR "/src/optgen") + " --urls";
    // The generator takes its files by position, with the output last, so the order of this list
    // matters.
    for (const char *f : {"options.tsv", "enums.tsv", "fields.tsv",
                          "prefixes.tsv", "urls.tsv", "urls.cc"})
      cmd += " " + shell_quote (dir + "/" + f);
    cmd += " 2>&1";
    int status;
    messages = command_output (cmd, &status);
    return status;
  }

  std::string dir;
  std::string messages;
};

const char counts[] = "count\toptions\t3\n"       // line 1
                      "count\tmain\t2\n"          // 2
                      "count\tmain-and-d\t0\n"    // 3
                      "count\tmain-and-fortran\t0\n"
                      "count\td-only\t1\n"        // 5
                      "count\tfortran-only\t0\n"
                      "count\tpragmas\t1\n";      // 7
// A section header gives the number of option lines that follow it. The 'no-eq' form lists options
// whose anchor drops the '=', so -fb= gets "#index-fb" and not an escaped _003d.
const char pages[] = "page\tzaf\tC++-Stuff\t2\n"  // line 8
                     "-Wa\n-fb=\n"
                     "form\tno-eq\t1\n"           // 11
                     "-fb=\n";
// The last column is the suffix in the main manual. The dash says that -fc has none, which makes
// it the one D-only option.
const char lang[] = "lang\tyelm\t-fc\tyelm/P.html#index-fc\t-\n";  // 13
const char pragma[] = "pragma\t#pragma x\tzaf/X.html\n";

TEST_F (opturls_gen, BuildsSuffixesByTheEscapingRule)
{
  // Fatal, because without a successful run there is no output worth reading. The generator's
  // messages are shown as the reason.
  ASSERT_EQ (run (std::string (counts) + pages + lang + pragma), 0)
      << messages;
  std::ifstream in (dir + "/urls.cc");
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string text ((std::istreambuf_iterator<char> (in)),
                    std::istreambuf_iterator<char> ());
  // Each '+' of the page name becomes _002b, so "C++-Stuff" is written as "C_002b_002b-Stuff". The
  // trailing comment names the option, so the check also ties the suffix to the right row.
  EXPECT_NE (text.find ("\"zaf/C_002b_002b-Stuff.html#index-Wa\",  // -Wa"),
             std::string::npos)
      << text;
  EXPECT_NE (text.find ("\"zaf/C_002b_002b-Stuff.html#index-fb\",  // -fb="),
             std::string::npos);
  EXPECT_NE (text.find ("\"yelm/P.html#index-fc\",  // -fc"),
             std::string::npos);
  EXPECT_NE (text.find ("{\"#pragma x\", \"zaf/X.html\"},"), std::string::npos);
}

TEST_F (opturls_gen, RejectsDataThatBreaksARule)
{
  std::string c = counts;
  struct bad_case
  {
    const char *name;
    std::string urls;
    int line;
    std::string message;
  } cases[] = {
    {"a count", "count\toptions\t3\ncount\tmain\t3\n"
                    + c.substr (c.find ("count\tmain-and-d")) + pages
                    + lang + pragma,
     2, "count of main is 2, expected 3"},
    {"a written main suffix",
     c + pages + lang
         + "lang\tyelm\t-Wa\tyelm/P.html#index-Wa\t"
           "zaf/C_002b_002b-Stuff.html#index-Wno-a\n" + pragma,
     14,
     "main-manual suffix of \"-Wa\" is written "
     "\"zaf/C_002b_002b-Stuff.html#index-Wno-a\" but built "
     "\"zaf/C_002b_002b-Stuff.html#index-Wa\""},
    {"a main suffix written for an option without one",
     c + pages + "lang\tyelm\t-fc\tyelm/P.html#index-fc\tzaf/P.html#index-fc\n"
         + pragma,
     13,
     "main-manual suffix of \"-fc\" is written \"zaf/P.html#index-fc\" but "
     "built as none"},
    {"a section count", c + "page\tzaf\tC++-Stuff\t3\n-Wa\n-fb=\n" + lang,
     8, "section lists 2 options, expected 3"},
    {"an unknown option", c + "page\tzaf\tX\t1\n-Wz\n", 9,
     "no option \"-Wz\""},
    {"a language anchor", c + pages + "lang\tyelm\t-fc\tyelm/P.html#index-fd\t-\n",
     13, "suffix \"yelm/P.html#index-fd\" is not a page and an anchor of "
         "\"-fc\""},
    {"a form without \"=\"", c + pages + "form\tno-eq\t1\n-Wa\n", 14,
     "\"-Wa\" has no trailing \"=\""},
    {"an option on two pages", c + pages + "page\tzaf\tY\t1\n-Wa\n", 14,
     "\"-Wa\" is already on a page (line 9)"},
  };
  for (const bad_case &b : cases)
    {
      SCOPED_TRACE (b.name);
      EXPECT_EQ (run (b.urls), 1);
      // The whole output is compared, so a rejected file has to produce this one message and
      // nothing after it.
      EXPECT_EQ (messages, dir + "/urls.tsv:" + std::to_string (b.line) + ": "
                               + b.message + "\n");
    }
}

}  // namespace
