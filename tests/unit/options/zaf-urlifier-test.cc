// The option documentation urlifier: quoted option names (through the
// prefix remappings) and pragmas to URLs, by language mask, and its
// hyperlinks in formatted messages.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "diagnostic-url.h"
#include "opts-diagnostic.h"
#include "pretty-print.h"
#include "zaf-urlifier.h"

namespace {

std::string
url_of (const urlifier &u, const char *text, size_t len)
{
  char *url = u.url_for_quoted_text (text, len);
  std::string out = url ? url : "(none)";
  std::free (url);
  return out;
}

TEST (OptionDocUrlifier, QuotedOptionsAndPragmas)
{
  // A null suffix means that no URL is expected; otherwise the suffix follows
  // zaf_documentation_root_url. Some texts depend on the mask: -Wall gives nothing with 0 but a
  // page with 0x20.
  struct row
  {
    unsigned int mask;
    const char *text;
    const char *suffix;
  } rows[] = {
    {0, "-Wextra", "zaf/Warning-Options.html#index-Wextra"},
    {0, "-Wunused-variable",
     "zaf/Warning-Options.html#index-Wno-unused-variable"},
    {0, "-Wno-unused-variable",
     "zaf/Warning-Options.html#index-Wno-unused-variable"},
    {0, "-fno-rtti", "zaf/C_002b_002b-Dialect-Options.html#index-fno-rtti"},
    {0, "-Wall", nullptr},
    {0x20, "-Wall", "yelm/Warnings.html#index-Wall"},
    {0, "-fdruntime", nullptr},
    {0x20, "-fdruntime", "yelm/Runtime-Options.html#index-fdruntime"},
    {0x40, "-fopenmp", "pellurn/Fortran-Dialect-Options.html#index-fopenmp"},
    {0, "-Wline-truncation",
     "pellurn/Error-and-Warning-Options.html#index-Wline-truncation"},
    {0, "-Wbogus-nonsense", nullptr},
    {0, "-", nullptr},
    {0, "Wextra", nullptr},
    {0, "-mmcu=", "zaf/AVR-Options.html#index-mmcu"},
    {0, "#pragma ZAF diagnostic", "zaf/Diagnostic-Pragmas.html"},
    {0, "#pragma ZAF visibility", "zaf/Visibility-Pragmas.html"},
    {0, "#pragma ZAF vis", nullptr},
    {0, "#pragma ZAF visibility pop", "zaf/Visibility-Pragmas.html"},
    {0, "#pragma ZAF visibility popx", nullptr},
    {0, "#pragma weak", "zaf/Weak-Pragmas.html"},
    {0, "#pragma ZAF reset_options",
     "zaf/Function-Specific-Option-Pragmas.html"
     "#index-pragma-ZAF-reset_005foptions"},
    {0, "#pragma", nullptr},
    {0, "#pragma zzz", nullptr},
    {0, "", nullptr},
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (std::string (r.text) + " mask " + std::to_string (r.mask));
      std::unique_ptr<urlifier> u (make_zaf_urlifier (r.mask));
      EXPECT_EQ (url_of (*u, r.text, std::strlen (r.text)),
                 r.suffix ? std::string (zaf_documentation_root_url) + r.suffix
                          : std::string ("(none)"));
    }
}

TEST (OptionDocUrlifier, ReadsOnlyTheGivenBytes)
{
  std::unique_ptr<urlifier> u (make_zaf_urlifier (0));
  const std::string root = zaf_documentation_root_url;
  const char text[] = "-Wextra-and-more";
  // Seven bytes cover just "-Wextra"; reading on into "-and-more" would turn the hit into a miss.
  EXPECT_EQ (url_of (*u, text, 7),
             root + "zaf/Warning-Options.html#index-Wextra");
  const char negated[] = "-Wno-unused-variable and so on";
  EXPECT_EQ (url_of (*u, negated, 20),
             root + "zaf/Warning-Options.html#index-Wno-unused-variable");
  const char pragma[] = "#pragma weak and more";
  EXPECT_EQ (url_of (*u, pragma, 12), root + "zaf/Weak-Pragmas.html");
  EXPECT_EQ (url_of (*u, text, 0), "(none)");

  // A NUL inside the text ends no comparison early.
  const char with_nul[] = "#pragma ZAF visibility\0 pop";
  EXPECT_EQ (url_of (*u, with_nul, sizeof with_nul - 1), "(none)");
  EXPECT_EQ (url_of (*u, with_nul, 22), root + "zaf/Visibility-Pragmas.html");
}

void
format_with (pretty_printer *pp, const urlifier *u, const char *format, ...)
{
  // text holds the address of ap, so va_end has to wait until the message has been formatted and
  // output.
  va_list ap;
  va_start (ap, format);
  text_info text (format, &ap, 0);
  pp_format (pp, &text, u);
  pp_output_formatted_text (pp, u);
  va_end (ap);
}

TEST (OptionDocUrlifier, QuotedOptionBecomesAHyperlink)
{
  std::unique_ptr<urlifier> u (make_zaf_urlifier (0));
  const std::string url = std::string (zaf_documentation_root_url)
                          + "zaf/Warning-Options.html#index-Wextra";
  {
    pretty_printer pp;
    pp.url_format = URL_FORMAT_ST;
    format_with (&pp, u.get (), "unrecognized command-line option %qs",
                 "-Wextra");
    std::string out = pp_formatted_text (&pp);
    size_t begin = out.find ("\33]8;;" + url + "\33\\");
    ASSERT_NE (begin, std::string::npos) << out;
    // The URL itself ends in "-Wextra", starting at begin + url.size () - 2, because five bytes of
    // escape precede the URL. Searching from begin + url.size () passes that copy and finds the
    // visible name, after which the closing escape with an empty URL must follow.
    size_t name = out.find ("-Wextra", begin + url.size ());
    ASSERT_NE (name, std::string::npos) << out;
    EXPECT_NE (out.find ("\33]8;;\33\\", name), std::string::npos) << out;
  }
  {
    pretty_printer pp;
    pp.url_format = URL_FORMAT_NONE;
    format_with (&pp, u.get (), "unrecognized command-line option %qs",
                 "-Wextra");
    // No escape byte of any kind may appear here, which is stricter than looking for the hyperlink
    // sequence alone.
    EXPECT_EQ (std::string (pp_formatted_text (&pp)).find ('\33'),
               std::string::npos);
  }
  {
    pretty_printer pp;
    pp.url_format = URL_FORMAT_ST;
    format_with (&pp, u.get (), "unrecognized command-line option %qs",
                 "-Wbogus-nonsense");
    EXPECT_EQ (std::string (pp_formatted_text (&pp)).find ("\33]8"),
               std::string::npos);
  }
}

}  // namespace
