// Locale set-up and quote marks in fresh processes: the C and C.UTF-8
// locales, a catalog built with msgfmt that translates a message, the
// quote pair and a plural form, and the width of translated text.

#include "intl.h"

#include "../test-support.h"
#include "message-catalog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string
quotes_under (const char *lc_all)
{
  return text_from_child ([=] {
    setenv ("LC_ALL", lc_all, 1);
    unsetenv ("LANGUAGE");
    zaf_init_libintl ();
    return std::string (open_quote) + "|" + close_quote + "|"
           + (locale_utf8 ? "utf8" : "not utf8");
  });
}

const char catalog_po[] =
  "msgid \"\"\n"
  "msgstr \"\"\n"
  "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
  "\"Plural-Forms: nplurals=3; plural=(n==1 ? 0 : n==2 ? 1 : 2);\\n\"\n"
  "\n"
  "msgid \"`\"\n"
  "msgstr \"\xc2\xab\"\n"
  "\n"
  "msgid \"'\"\n"
  "msgstr \"\xc2\xbb\"\n"
  "\n"
  "msgid \"unrecognized command-line option %qs\"\n"
  "msgstr \"option inconnue %qs\"\n"
  "\n"
  "msgid \"%d file\"\n"
  "msgid_plural \"%d files\"\n"
  "msgstr[0] \"one %d\"\n"
  "msgstr[1] \"pair %d\"\n"
  "msgstr[2] \"many %d\"\n";

// A locale directory holding the catalog for the language "xx".
class catalog : public ::testing::Test
{
protected:
  void SetUp () override
  {
    if (!have_msgfmt ())
      GTEST_SKIP () << "msgfmt is not installed";
    make_xx_catalog (dir, catalog_po);
  }
  temp_dir scratch { "zaf-intl" };
  const std::string &dir = scratch.root;
};

} // namespace

TEST (intl, quotes_follow_the_locale)
{
  EXPECT_EQ (quotes_under ("C"), "'|'|not utf8");
  EXPECT_EQ (quotes_under ("C.UTF-8"), "\xe2\x80\x98|\xe2\x80\x99|utf8");
  // An unknown locale leaves the C locale in force.
  EXPECT_EQ (quotes_under ("xx_NOWHERE.UTF-8"), "'|'|not utf8");
}

TEST_F (catalog, translates_messages_quotes_and_plurals)
{
  std::string got = text_from_child ([&] {
    setenv ("LC_ALL", "C.UTF-8", 1);
    setenv ("LANGUAGE", "xx", 1);
    zaf_locale_directory = dir.c_str ();
    zaf_init_libintl ();
    return std::string (open_quote) + "|" + close_quote + "|"
           + _("unrecognized command-line option %qs") + "|"
           + ngettext ("%d file", "%d files", 1) + "|"
           + ngettext ("%d file", "%d files", 2) + "|"
           + ngettext ("%d file", "%d files", 5) + "|"
           + _("no translation here");
  });
  EXPECT_EQ (got, "\xc2\xab|\xc2\xbb|option inconnue %qs|one %d|pair %d|"
                  "many %d|no translation here");

  // Under the C locale the catalog is not used.
  std::string plain = text_from_child ([&] {
    setenv ("LC_ALL", "C", 1);
    setenv ("LANGUAGE", "xx", 1);
    zaf_locale_directory = dir.c_str ();
    zaf_init_libintl ();
    return std::string (open_quote) + "|" + close_quote + "|"
           + ngettext ("%d file", "%d files", 2);
  });
  EXPECT_EQ (plain, "'|'|%d files");
}

TEST (intl, width_of_translated_text)
{
  std::string got = text_from_child ([] {
    setenv ("LC_ALL", "C.UTF-8", 1);
    zaf_init_libintl ();
    char *none = spaces_of_width ("");
    char *wide = spaces_of_width ("\xe4\xb8\x80");
    std::string out = "[" + std::string (none) + "][" + wide + "]";
    free (none);
    free (wide);
    out += std::to_string (zaf_gettext_width ("ab\xc3\xa9")) + ","
           + std::to_string (zaf_gettext_width ("\xff\xfe" "ab")) + ","
           + std::to_string (zaf_gettext_width ("a\x01"));
    return out;
  });
  // Invalid text and text with a control character count bytes.
  EXPECT_EQ (got, "[][  ]3,4,2");

  std::string c_locale = text_from_child ([] {
    setenv ("LC_ALL", "C", 1);
    zaf_init_libintl ();
    return std::to_string (zaf_gettext_width ("label: "));
  });
  EXPECT_EQ (c_locale, "7");
}
