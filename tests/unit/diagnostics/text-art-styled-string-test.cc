// Styled strings and styles: parsing SGR and OSC 8 sequences into styles,
// emoji and combining characters, strings from format directives, and the
// sequences that print a change of style.

#include "text-art/types.h"

#include "diagnostic-color.h"
#include "intl.h"

#include <gtest/gtest.h>

#include <string>

using namespace text_art;

namespace {

// Shorthands for the expected styles below. A colour is built from a name with an optional bright
// flag, from one uint8_t for the 8-bit palette, or from three numbers for 24-bit; the casts to
// uint8_t pick the palette form.
typedef style::color color;
typedef style::color::named_color named;

// The code points of S as UTF-8, without styles.
std::string
plain_text (const styled_string &s)
{
  // Only each cell's own code point is printed. Combining characters and the emoji variant are
  // kept beside it in the cell, so they don't show up here and need checks of their own.
  pretty_printer pp;
  for (const styled_unichar &ch : s)
    pp_unicode_character (&pp, ch.get_code ());
  return pp_formatted_text (&pp);
}

std::string
url_of (const style &s)
{
  std::string url;
  // The URL is held as code points; narrowing each to a char is enough for the ASCII URLs used
  // here.
  for (cppchar_t ch : s.m_url)
    url += static_cast<char> (ch);
  return url;
}

std::string
changes (const style &a, const style &b, bool colour,
         url_format_kind format = URL_FORMAT_NONE)
{
  // Colour and URL format are set independently, so a test can show which of the two governs a
  // sequence. An empty result means that the change printed nothing.
  pretty_printer pp;
  pp.show_color = colour;
  pp.url_format = format;
  style::print_changes (&pp, a, b);
  return pp_formatted_text (&pp);
}

} // namespace

TEST (text_art_styled_string, sgr_parsing)
{
  style bold_red;
  bold_red.m_bold = true;
  bold_red.m_fg_color = color (named::RED);
  style bold;
  bold.m_bold = true;
  style fg_196;
  fg_196.m_fg_color = color (static_cast<uint8_t> (196));
  style bg_rgb;
  bg_rgb.m_bg_color = color (1, 2, 3);
  style bright;
  bright.m_fg_color = color (named::GREEN, true);
  bright.m_bg_color = color (named::BLUE, true);
  style under_blink;
  under_blink.m_underscore = true;
  under_blink.m_blink = true;
  style red;
  red.m_fg_color = color (named::RED);
  style bg_white;
  bg_white.m_bg_color = color (named::WHITE);

  struct row
  {
    const char *name;
    const char *text;
    const char *chars;
    std::vector<style> styles;
  };
  const style plain;
  // Parameters are read from left to right. In 38;7;31 the unknown form 38;7 is skipped and 31
  // still sets red, whereas 38;5 with no palette number leaves the style alone. An entirely empty
  // list resets, but the empty fields of a lone semicolon do not. In 92;104 the bright codes are
  // 90+2 for green and 100+4 for blue. The literal "a\xff" "b" is split because b would otherwise
  // be read as another hex digit.
  const row rows[] = {
    { "bold red", "\33[01;31mab", "ab", { bold_red, bold_red } },
    { "reset without parameters", "\33[01;31ma\33[mb", "ab",
      { bold_red, plain } },
    { "empty fields change nothing", "\33[1ma\33[;mb", "ab", { bold, bold } },
    { "8-bit foreground", "\33[38;5;196mx", "x", { fg_196 } },
    { "24-bit background", "\33[48;2;1;2;3mx", "x", { bg_rgb } },
    { "numbers run out", "\33[38;5mx", "x", { plain } },
    { "unknown colour form skipped", "\33[38;7;31mx", "x", { red } },
    { "bright colours", "\33[92;104mx", "x", { bright } },
    { "underscore and blink", "\33[4;5mx", "x", { under_blink } },
    { "zero resets", "\33[1;0mx", "x", { plain } },
    { "background", "\33[47mx", "x", { bg_white } },
    { "other final byte ignored", "\33[2Ja\33[K", "a", { plain } },
    { "intermediate bytes", "\33[1 qa", "a", { plain } },
    { "stray escape", "\33xy", "xy", { plain, plain } },
    { "invalid bytes dropped", "a\xff" "b", "ab", { plain, plain } },
    { "colour sequence of the printer", "\33[01;31m\33[Kab\33[m\33[K", "ab",
      { bold_red, bold_red } },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      // A new manager for each row keeps styles from one row out of the next. The styles
      // themselves are compared, not their ids, which depend on the order of registration.
      style_manager sm;
      styled_string s (sm, r.text);
      EXPECT_EQ (plain_text (s), r.chars);
      // Must stop the test on a mismatch, since the loop below indexes both sequences by the same
      // i.
      ASSERT_EQ (s.size (), r.styles.size ());
      for (size_t i = 0; i < s.size (); ++i)
        EXPECT_TRUE (sm.get_style (s[i].get_style_id ()) == r.styles[i])
          << "cell " << i;
    }
}

TEST (text_art_styled_string, hyperlinks)
{
  // The same link twice, with each of the two terminators an OSC sequence may have: BEL, then ESC
  // and a backslash. The sequence with an empty URL ends the link, so c and d return to style 0,
  // the plain one.
  const char *forms[] = { "\33]8;;http://x/\aab\33]8;;\acd",
                          "\33]8;;http://x/\33\\ab\33]8;;\33\\cd" };
  for (const char *text : forms)
    {
      SCOPED_TRACE (text);
      style_manager sm;
      styled_string s (sm, text);
      ASSERT_EQ (plain_text (s), "abcd");
      EXPECT_EQ (url_of (sm.get_style (s[0].get_style_id ())), "http://x/");
      EXPECT_EQ (url_of (sm.get_style (s[1].get_style_id ())), "http://x/");
      EXPECT_EQ (s[2].get_style_id (), 0);
      EXPECT_EQ (s[3].get_style_id (), 0);
    }

  // Other operating-system commands are ignored.
  style_manager sm;
  styled_string title (sm, "\33]0;title\aok");
  EXPECT_EQ (plain_text (title), "ok");
  EXPECT_EQ (title[0].get_style_id (), 0);

  styled_string linked (sm, "ab");
  // Applies the link to cells that already exist, here checked on the last of them.
  linked.apply_url (sm, "https://y/");
  EXPECT_EQ (url_of (sm.get_style (linked[1].get_style_id ())), "https://y/");
}

TEST (text_art_styled_string, emoji_combining_and_width)
{
  style_manager sm;
  // U+26A0 followed by the variant selector U+FE0F: the selector sets a flag on the preceding cell
  // instead of making a second one.
  styled_string warn (sm, "\xe2\x9a\xa0\xef\xb8\x8f");
  ASSERT_EQ (warn.size (), 1u);
  EXPECT_TRUE (warn[0].emoji_variant_p ());

  // U+0301 joins the e before it, so three code points make two cells, and the accent adds nothing
  // to the display width.
  styled_string accent (sm, "e\xcc\x81x");
  ASSERT_EQ (accent.size (), 2u);
  EXPECT_EQ (accent[0].get_combining_chars (),
             std::vector<cppchar_t>{ 0x301 });
  EXPECT_EQ (accent.display_width (), 2);

  // Nothing before: the combining character and the variant selector
  // stand alone or vanish.
  styled_string lone (sm, "\xef\xb8\x8f\xcc\x81");
  ASSERT_EQ (lone.size (), 1u);
  EXPECT_EQ (lone[0].get_code (), 0x301u);

  // One column for a and two for U+4E00 make 3, although the string has only two cells.
  styled_string wide (sm, "a\xe4\xb8\x80");
  EXPECT_EQ (wide.display_width (), 3);

  styled_string joined (sm, "ab");
  joined.append_string (styled_string ('c'));
  EXPECT_EQ (plain_text (joined), "abc");
}

TEST (text_art_styled_string, from_format)
{
  style_manager sm;
  styled_string s
    = styled_string::format_styled (sm, nullptr, "%qs %d", "x", 5);
  // Compared with open_quote and close_quote rather than fixed characters, because the marks
  // depend on the locale.
  EXPECT_EQ (plain_text (s), std::string (open_quote) + "x" + close_quote
                               + " 5");
  // %qs puts the quoted text in bold; the marks around it and the text after it stay in style 0.
  style quote;
  quote.m_bold = true;
  size_t x_index = strlen (open_quote);
  EXPECT_TRUE (sm.get_style (s[x_index].get_style_id ()) == quote);
  EXPECT_EQ (s[0].get_style_id (), 0);
  EXPECT_EQ (s[s.size () - 1].get_style_id (), 0);
}

TEST (text_art_styled_string, style_ids_are_capped)
{
  style_manager sm;
  // Id 0 is already taken by the plain style, so the first new style gets 1 and the last gets 126,
  // which makes 127 styles in all.
  for (int i = 1; i < 127; ++i)
    {
      style s;
      s.m_fg_color = color (static_cast<uint8_t> (i));
      ASSERT_EQ (sm.get_or_create_id (s), i);
    }
  // A full table still finds a style it holds. Only a new one is turned away: it gets id 0, so its
  // text would come out plain, and the count stays at 127.
  style again;
  again.m_fg_color = color (static_cast<uint8_t> (5));
  EXPECT_EQ (sm.get_or_create_id (again), 5);
  style extra;
  extra.m_fg_color = color (static_cast<uint8_t> (200));
  EXPECT_EQ (sm.get_or_create_id (extra), 0);
  EXPECT_EQ (sm.get_num_styles (), 127u);
}

TEST (text_art_styled_string, style_of_a_colour_name)
{
  style error = get_style_from_color_cap_name ("error");
  EXPECT_TRUE (error.m_bold);
  EXPECT_TRUE (error.m_fg_color == color (named::RED));
  style hunk = get_style_from_color_cap_name ("diff-hunk");
  EXPECT_FALSE (hunk.m_bold);
  EXPECT_TRUE (hunk.m_fg_color == color (named::CYAN));
  // An unknown name is no error; it gives the default style.
  EXPECT_TRUE (get_style_from_color_cap_name ("nosuch") == style ());
}

TEST (text_art_style, printed_changes)
{
  style plain;
  style bold_red;
  bold_red.m_bold = true;
  bold_red.m_fg_color = color (named::RED);
  style red;
  red.m_fg_color = color (named::RED);
  style bold;
  bold.m_bold = true;
  style fg_196;
  fg_196.m_fg_color = color (static_cast<uint8_t> (196));
  style bg_rgb;
  bg_rgb.m_bg_color = color (1, 2, 3);
  style bright_bg;
  bright_bg.m_bg_color = color (named::BLACK, true);
  style linked;
  linked.set_style_url ("http://x");

  struct row
  {
    const char *name;
    // References, so the styles named in the rows must outlive the table; all of them are locals
    // declared above it.
    const style &from;
    const style &to;
    bool colour;
    url_format_kind format;
    const char *expected;
  };
  // Where bold is switched on or off, the sequence starts with 00 and then sets whatever the new
  // style needs: bold to a bright black background gives 00;100. Without bold, red is set by 31
  // alone and cleared by an empty list. Links follow the format and ignore colour: one is printed
  // with colour off, and none with URL_FORMAT_NONE although colour is on.
  const row rows[] = {
    { "bold red", plain, bold_red, true, URL_FORMAT_NONE,
      "\33[00;01;31m\33[K" },
    { "red", plain, red, true, URL_FORMAT_NONE, "\33[31m\33[K" },
    { "red to plain", red, plain, true, URL_FORMAT_NONE, "\33[m\33[K" },
    { "bold to plain", bold, plain, true, URL_FORMAT_NONE, "\33[00m\33[K" },
    { "8-bit", plain, fg_196, true, URL_FORMAT_NONE, "\33[38;5;196m\33[K" },
    { "24-bit", plain, bg_rgb, true, URL_FORMAT_NONE,
      "\33[48;2;1;2;3m\33[K" },
    { "bright background", bold, bright_bg, true, URL_FORMAT_NONE,
      "\33[00;100m\33[K" },
    { "colour off", plain, bold_red, false, URL_FORMAT_NONE, "" },
    { "link, string terminator", plain, linked, false, URL_FORMAT_ST,
      "\33]8;;http://x\33\\" },
    { "link, bell", plain, linked, true, URL_FORMAT_BEL, "\33]8;;http://x\a" },
    { "link end", linked, plain, false, URL_FORMAT_ST, "\33]8;;\33\\" },
    { "links off", plain, linked, true, URL_FORMAT_NONE, "" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      EXPECT_EQ (changes (r.from, r.to, r.colour, r.format), r.expected);
    }
}

TEST (text_art_style_death, failed_checks)
{
  // Style ids must lie below 128.
  EXPECT_DEATH (styled_unichar ('a', false, 128),
                "in styled_unichar, at text-art/types.h");
  style_manager sm;
  // Both ids are the same, so there is nothing to print, yet a null printer is still refused.
  EXPECT_DEATH (sm.print_any_style_changes (nullptr, 0, 0),
                "in print_any_style_changes, at text-art/style.cc");
  style bad;
  // The cast forces a kind that neither comparing nor printing accepts. Each EXPECT_DEATH runs its
  // statement in a child process, so bad can be used again after the first failure.
  bad.m_fg_color.m_kind = static_cast<style::color::kind> (3);
  EXPECT_DEATH ((void) (bad.m_fg_color == bad.m_fg_color),
                "in operator==, at text-art/style.cc");
  EXPECT_DEATH (changes (style (), bad, true),
                "at text-art/style.cc");
}
