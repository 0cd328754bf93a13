// Multilib selection: the directories chosen for sets of switches, the
// -print-multi-* answers, the listing's skip rules under tables a spec file
// could install, and the messages for malformed tables.

#include "zaf-multilib.h"

#include "avr-devices.h"
#include "forked.h"
#include "search-path.h"
#include "zaf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Blanks separate groups and '/' separates the alternatives within one: 16 architectures, msp8,
// mshort-calls and 2 floating-point widths make 20 options in 4 groups. The grouping matters for
// defaults, which give way when another member of their group is given.
const char builtin_options[]
  = "mmcu=avr2/mmcu=avr25/mmcu=avr3/mmcu=avr31/mmcu=avr35/mmcu=avr4/mmcu=avr5/"
    "mmcu=avr51/mmcu=avr6/mmcu=avrxmega2/mmcu=avrxmega3/mmcu=avrxmega4/"
    "mmcu=avrxmega5/mmcu=avrxmega6/mmcu=avrxmega7/mmcu=avrtiny msp8 "
    "mshort-calls mdouble=64/mlong-double=32";

// A switch table for the matcher; texts without the leading '-'.
class switches
{
public:
  // The table is installed in the globals for the lifetime of the object and the previous one put
  // back afterwards, so nested objects must end in reverse order, as local variables do.
  // CONDITIONS runs parallel to TEXTS and may be shorter; missing entries count as 0.
  explicit switches (const std::vector<std::string> &texts,
                     const std::vector<int> &conditions = {})
    : m_texts (texts)
  {
    // The records point into m_texts and not into the argument, which may be a temporary that is
    // gone after the constructor.
    for (size_t i = 0; i < m_texts.size (); ++i)
      m_records.push_back ({ m_texts[i].c_str (), nullptr,
                             i < conditions.size () ? conditions[i] : 0, 1, 1, 0 });
    // A null record ends the table. It is not included in switch_count, which is taken from the
    // number of texts.
    m_records.push_back ({ nullptr, nullptr, 0, 0, 0, 0 });
    m_saved_table = switch_table;
    m_saved_count = switch_count;
    // The address is taken after the last push_back, since a growing vector may move its records.
    switch_table = m_records.data ();
    switch_count = static_cast<int> (m_texts.size ());
    // Whatever used_arg kept for the previous table must not answer for this one, so it is reset
    // here and again when the old table returns.
    used_arg.reset ();
  }
  ~switches ()
  {
    switch_table = m_saved_table;
    switch_count = m_saved_count;
    used_arg.reset ();
  }

private:
  std::vector<std::string> m_texts;
  std::vector<switch_record> m_records;
  switch_record *m_saved_table;
  int m_saved_count;
};

multilib_texts
builtin_texts ()
{
  multilib_texts texts;
  build_multilib_texts (&texts);
  // The options are set after the build call and so hold whatever it stored; the tests then depend
  // on the list above.
  texts.options = builtin_options;
  texts.extra = "";
  return texts;
}

// What PRINT writes to the stream it is given.
std::string
captured (const std::function<void (FILE *)> &print)
{
  // open_memstream makes the buffer and its size valid only after a flush or close, so the string
  // is built after fclose. The buffer belongs to the caller and is freed here.
  char *buffer = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream (&buffer, &size);
  print (stream);
  fclose (stream);
  std::string text (buffer, size);
  free (buffer);
  return text;
}

std::string
listing (const multilib_texts &texts)
{
  return captured ([&] (FILE *stream) { print_multilib_info (stream, texts); });
}

std::vector<std::string>
split_words (const std::string &text)
{
  std::istringstream in (text);
  std::vector<std::string> words;
  std::string w;
  while (in >> w)
    words.push_back (w);
  return words;
}

// The -m switches as the double-lib self spec leaves them: its "%<"
// removals are applied and its two options appended.
std::vector<std::string>
after_double_lib (const std::vector<std::string> &given)
{
  // The pointers refer to the strings in GIVEN, which stay unchanged for the whole call. Switches
  // that do not start with 'm' are left out of what avr_double_lib sees but stay in the result.
  std::vector<const char *> m_switches;
  for (const std::string &s : given)
    if (s[0] == 'm')
      m_switches.push_back (s.c_str ());
  std::vector<std::string> result;
  for (const std::string &s : given)
    if (s.compare (0, 8, "mdouble=") != 0 && s.compare (0, 13, "mlong-double=") != 0)
      result.push_back (s);
  // Of the words returned, only those starting with '-' are options to add; the removals were
  // already applied by the loop above. The '-' is cut off because the switch table holds texts
  // without it.
  for (const std::string &w :
       split_words (avr_double_lib (static_cast<int> (m_switches.size ()),
                                    m_switches.data ())))
    if (w[0] == '-')
      result.push_back (w.substr (1));
  return result;
}

TEST (multilib, built_texts)
{
  multilib_texts texts = builtin_texts ();
  EXPECT_STREQ (texts.defaults, "mmcu=avr2");
  EXPECT_STREQ (texts.exclusions, "");
  EXPECT_STREQ (texts.reuse, "");
  // The first 42 characters are exactly two entries, and they show the pattern: a switch text, a
  // blank and the option it stands for, here itself.
  EXPECT_EQ (std::string (texts.matches).substr (0, 42),
             "mmcu=avr2 mmcu=avr2;mmcu=avr25 mmcu=avr25;");
  // There is one match entry for each of the 20 options. The 57 select entries counted next are
  // the variants, the same number as the lines of the listing.
  EXPECT_EQ (std::count (texts.matches, texts.matches + strlen (texts.matches), ';'),
             20);
  EXPECT_EQ (std::count (texts.select, texts.select + strlen (texts.select), ';'),
             57);
  // A select entry names every option, with '!' before those that must not be in use. That is why
  // a combination without an entry of its own does not fall back to a similar one.
  const char tiny_stack[]
    = "avr25/tiny-stack !mmcu=avr2 mmcu=avr25 !mmcu=avr3 !mmcu=avr31 "
      "!mmcu=avr35 !mmcu=avr4 !mmcu=avr5 !mmcu=avr51 !mmcu=avr6 "
      "!mmcu=avrxmega2 !mmcu=avrxmega3 !mmcu=avrxmega4 !mmcu=avrxmega5 "
      "!mmcu=avrxmega6 !mmcu=avrxmega7 !mmcu=avrtiny msp8 !mshort-calls "
      "!mdouble=64 !mlong-double=32;";
  EXPECT_NE (strstr (texts.select, tiny_stack), nullptr);
  multilib_texts again;
  build_multilib_texts (&again);
  // Both sides are character pointers, so this compares addresses: a second build must hand out
  // the same text and not an equal copy.
  EXPECT_EQ (again.select, texts.select);
}

TEST (multilib, defaults_count_unless_their_group_was_given)
{
  multilib_texts texts = builtin_texts ();
  {
    switches s ({});
    set_multilib_dir (texts);
    // No switch was given, so the default mmcu=avr2 counts as used. In the next block mmcu=avr5
    // comes from the same group and cancels that default.
    EXPECT_EQ (used_arg ("mmcu=avr2", 9), 1);
    EXPECT_EQ (used_arg ("mmcu=avr5", 9), 0);
  }
  {
    switches s ({ "mmcu=avr5", "msp8" });
    set_multilib_dir (texts);
    EXPECT_EQ (used_arg ("mmcu=avr2", 9), 0);
    EXPECT_EQ (used_arg ("mmcu=avr5", 9), 1);
    EXPECT_EQ (used_arg ("msp8", 4), 1);
    // The length is 3, so "msp" is asked for. A switch matches as a whole, and msp8 must not
    // answer for its beginning.
    EXPECT_EQ (used_arg ("msp", 3), 0);
  }
}

TEST (multilib, directories_for_switch_sets)
{
  // The rows named ".", other than the plain default, show what has no variant: a device name that
  // no match entry knows, a removed switch, avr6 with mshort-calls, and two architectures at once,
  // since each architecture's entry negates the others.
  struct
  {
    const char *name;
    std::vector<std::string> switches;
    std::vector<int> conditions;
    const char *directory;
    const char *os_directory;
  } rows[] = {
    { "no multilib option", {}, {}, ".", "." },
    { "unrelated switches", { "O2", "c", "mrelax" }, {}, ".", "." },
    { "architecture", { "mmcu=avr5" }, {}, "avr5", "avr5" },
    { "the default architecture", { "mmcu=avr2" }, {}, ".", "." },
    { "a device is no architecture", { "mmcu=atmega328p" }, {}, ".", "." },
    { "removed switch", { "mmcu=avr5" }, { SWITCH_IGNORE | SWITCH_IGNORE_PERMANENTLY },
      ".", "." },
    { "tiny stack", { "mmcu=avr25", "msp8" }, {}, "avr25/tiny-stack",
      "avr25/tiny-stack" },
    { "tiny stack alone", { "msp8" }, {}, "tiny-stack", "tiny-stack" },
    { "three components", { "mmcu=avrxmega3", "mshort-calls", "mdouble=64" }, {},
      "avrxmega3/short-calls/double64", "avrxmega3/short-calls/double64" },
    { "no such variant", { "mmcu=avr6", "mshort-calls" }, {}, ".", "." },
    { "two architectures", { "mmcu=avr5", "mmcu=avr25" }, {}, ".", "." },
  };
  multilib_texts texts = builtin_texts ();
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      // The object is made anew for each row, so the previous row's table is gone before the next
      // choice.
      switches s (row.switches, row.conditions);
      set_multilib_dir (texts);
      EXPECT_EQ (captured (print_multi_directory), std::string (row.directory) + "\n");
      EXPECT_EQ (captured (print_multi_os_directory),
                 std::string (row.os_directory) + "\n");
      EXPECT_EQ (multiarch_directory, nullptr);
      // "." is only the printed form of the default. The variables themselves must be null then,
      // which the printed text alone would not show.
      if (strcmp (row.directory, ".") == 0)
        {
          EXPECT_EQ (multilib_directory, nullptr);
          EXPECT_EQ (multilib_os_directory, nullptr);
        }
    }
}

// A spec file adds match entries on lines of their own ("+" and a newline):
// a device's spec file counts the device as its core architecture.
TEST (multilib, match_entries_on_lines_of_their_own)
{
  multilib_texts texts = builtin_texts ();
  std::string matches = std::string (texts.matches) + "\nmmcu=atmega2560 mmcu=avr6;";
  // The texts keep only the pointer, so MATCHES has to live until the last row has run.
  texts.matches = matches.c_str ();
  const struct
  {
    std::vector<std::string> switches;
    const char *directory;
  } rows[] = {
    { { "mmcu=atmega2560" }, "avr6" },
    { { "mmcu=atmega2560", "mdouble=64" }, "avr6/double64" },
    { { "mmcu=avr6" }, "avr6" },
    { { "mmcu=atmega328p" }, "." },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.switches[0]);
      switches s (row.switches);
      set_multilib_dir (texts);
      EXPECT_EQ (captured (print_multi_directory), std::string (row.directory) + "\n");
    }

  // A newline also ends an entry without its ';'.
  multilib_texts small = {};
  small.select = "x a;. !a;";
  // The switch d stands for the option a, so "x a;" is chosen although a was not given. The empty
  // line between the entries is passed over, and the last entry ends with the text.
  small.matches = "a a\n\nd a";
  small.exclusions = small.reuse = small.defaults = small.extra = "";
  small.options = "a";
  switches s ({ "d" });
  set_multilib_dir (small);
  EXPECT_STREQ (multilib_directory, "x");
}

TEST (multilib, floating_point_widths)
{
  // The widths as the double-lib self spec settles them, then the choice.
  struct
  {
    // The order of the two widths matters: mdouble=64 followed by mlong-double=32 ends as
    // long-double32, the reverse as double64, because the later one prevails. Widths of mdouble=32
    // and mlong-double=64 need no directory of their own.
    std::vector<std::string> given;
    const char *directory;
  } rows[] = {
    { {}, "." },
    { { "mdouble=32" }, "." },
    { { "mdouble=64" }, "double64" },
    { { "mlong-double=64" }, "." },
    { { "mlong-double=32" }, "long-double32" },
    { { "mdouble=64", "mlong-double=32" }, "long-double32" },
    { { "mlong-double=32", "mdouble=64" }, "double64" },
    { { "mmcu=avr5", "mdouble=64" }, "avr5/double64" },
    { { "mmcu=avr5", "mlong-double=32" }, "avr5/long-double32" },
    { { "mmcu=avr25", "msp8", "mlong-double=32" }, "avr25/tiny-stack/long-double32" },
    { { "mmcu=avrtiny", "mdouble=64" }, "avrtiny/double64" },
    { { "mmcu=avrxmega3", "mshort-calls", "mlong-double=32" },
      "avrxmega3/short-calls/long-double32" },
  };
  multilib_texts texts = builtin_texts ();
  for (const auto &row : rows)
    {
      std::string name;
      for (const std::string &g : row.given)
        name += "-" + g + " ";
      SCOPED_TRACE (name);
      switches s (after_double_lib (row.given));
      set_multilib_dir (texts);
      EXPECT_EQ (captured (print_multi_directory), std::string (row.directory) + "\n");
    }
}

TEST (multilib, builtin_listing)
{
  multilib_texts texts = builtin_texts ();
  switches s ({ "mmcu=avr5" });
  std::string text = listing (texts);
  std::vector<std::string> lines;
  std::istringstream in (text);
  for (std::string line; std::getline (in, line);)
    lines.push_back (line);
  // One line is expected for each select entry. A line holds the directory, a ';' and the options
  // that are not negated, each after an '@'; the default has none and is just ".;".
  ASSERT_EQ (lines.size (), 57u);
  EXPECT_EQ (lines[0], ".;");
  EXPECT_EQ (lines[1], "avr25;@mmcu=avr25");
  EXPECT_EQ (lines[16], "tiny-stack;@msp8");
  EXPECT_EQ (lines[21], "avr25/tiny-stack;@mmcu=avr25@msp8");
  EXPECT_EQ (lines[45], "avrxmega3/short-calls/double64;@mmcu=avrxmega3@mshort-calls@mdouble=64");
  EXPECT_EQ (lines[56], "avrtiny/long-double32;@mmcu=avrtiny@mlong-double=32");
  // The listing does not depend on the command line.
  switches none ({});
  EXPECT_EQ (listing (texts), text);
}

TEST (multilib, listing_skips)
{
  multilib_texts texts = {};
  texts.select = ". !a !b;\n"
                 "a a !b;"
                 "a a !b;"         // the same directory again
                 ".:lib64 !a b;"   // an os directory of the default variant
                 "b !a b;"
                 "ab a b;"         // excluded: both a and b
                 "d d;"            // only the default
                 "e !d e;"         // negates the default, so it stays
                 "x:os:arch a x;"; // printed up to the colon
  texts.matches = "a a;b b;d d;e e;x x;";
  texts.exclusions = "a b;";
  texts.reuse = "";
  texts.defaults = "d";
  texts.options = "a b d e x";
  texts.extra = " m  n";
  switches s ({});
  // Five of the nine entries remain. The blanks in " m  n" only separate words, so "@m@n" follows
  // on every line, and "x:os:arch" is cut at its first colon to "x".
  EXPECT_EQ (listing (texts), ".;@m@n\n"
                              "a;@a@m@n\n"
                              "b;@b@m@n\n"
                              "e;@e@m@n\n"
                              "x;@a@x@m@n\n");
}

TEST (multilib, selection_under_installed_tables)
{
  multilib_texts texts = {};
  texts.matches = "a a;b b;e e;";
  texts.reuse = "";
  texts.defaults = "";
  texts.options = "a b e";
  texts.extra = "";
  texts.exclusions = "";
  {
    // The three parts between colons are the directory, the os directory and the multiarch
    // directory. In the second entry "." leaves the directory null, while its os directory "os" is
    // still set.
    texts.select = "x:os64:arch a;.:os !a;";
    switches s ({ "a" });
    set_multilib_dir (texts);
    EXPECT_STREQ (multilib_directory, "x");
    EXPECT_STREQ (multilib_os_directory, "os64");
    EXPECT_STREQ (multiarch_directory, "arch");
  }
  {
    switches s ({});
    set_multilib_dir (texts);
    EXPECT_EQ (multilib_directory, nullptr);
    EXPECT_STREQ (multilib_os_directory, "os");
  }
  {
    // An empty part after the colon counts as no os directory, so both variables stay null.
    texts.select = ".: !a;";
    switches s ({});
    set_multilib_dir (texts);
    EXPECT_EQ (multilib_directory, nullptr);
    EXPECT_EQ (multilib_os_directory, nullptr);
  }
  {
    // An exclusion rules out every variant; a later line is reached
    // through the reuse text.
    texts.select = "y a;";
    texts.reuse = "z b;";
    // With a alone the exclusion holds and "y a;" is not taken. Adding e breaks its "!e" condition
    // and y is chosen. With b the select text has no match, and "z b;" from the reuse text
    // decides.
    texts.exclusions = "a !e;\n";
    {
      switches s ({ "a" });
      set_multilib_dir (texts);
      EXPECT_EQ (multilib_directory, nullptr);
    }
    {
      switches s ({ "a", "e" });
      set_multilib_dir (texts);
      EXPECT_STREQ (multilib_directory, "y");
    }
    {
      switches s ({ "b" });
      set_multilib_dir (texts);
      EXPECT_STREQ (multilib_directory, "z");
    }
  }
}

TEST (multilib, malformed_tables_are_fatal)
{
  struct
  {
    const char *name;
    const char *select, *matches, *exclusions, *reuse;
    bool listing;
    // The message quotes whole texts, not the bad entry: ". !a;x a" appears with its valid first
    // part. Selection quotes the select and reuse texts side by side, the listing just one, so
    // LISTING decides the wording as well.
    const char *message;
  } rows[] = {
    { "matches without a blank", ". !a;", "a", "", "", false,
      "multilib spec 'a' is invalid" },
    { "blank in a replacement", ". !a;", "a b c;", "", "", false,
      "multilib spec 'a b c;' is invalid" },
    { "select without a blank", "a;", "a a;", "", "", false,
      "multilib select 'a;' '' is invalid" },
    { "select without ';'", "x a", "a a;", "", "", false,
      "multilib select 'x a' '' is invalid" },
    { "reuse without ';'", ". !a;", "a a;", "", "z b", false,
      "multilib select '. !a;' 'z b' is invalid" },
    { "exclusions without ';'", ". !a;", "a a;", "a", "", false,
      "multilib exclusions 'a' is invalid" },
    { "listed exclusions without ';'", ". !a;", "a a;", "a", "", true,
      "multilib exclusion 'a' is invalid" },
    { "listed select without ';'", ". !a;x a", "a a;", "", "", true,
      "multilib select '. !a;x a' is invalid" },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      // The values are given by position and depend on the order of the fields in multilib_texts.
      multilib_texts texts = { row.select, row.matches, row.exclusions,
                               row.reuse, "",         "a",         "" };
      bool list = row.listing;
      forked_outcome o = run_forked ([&texts, list] {
        // The switch a is set so that the entry "x a" applies. A fatal error ends the child
        // without running destructors, which does no harm because the parent's table was never
        // changed.
        switches s ({ "a" });
        if (list)
          print_multilib_info (stdout, texts);
        else
          set_multilib_dir (texts);
      });
      ASSERT_TRUE (WIFEXITED (o.status));
      EXPECT_EQ (WEXITSTATUS (o.status), 1);
      EXPECT_EQ (o.err, std::string ("zaf: fatal error: ") + row.message
                          + "\ncompilation terminated.\n");
    }
}

} // namespace
