// The format directives of pp_format: every conversion and modifier
// against the C library's printf, positional arguments, precisions, "%m",
// quoting, hyperlinks of quoted text, the phase split, and the failed
// checks that end a malformed format.

#include "pretty-print.h"

#include "intl.h"
#include "pretty-print-urlifier.h"
#include "utility/libvarda.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Formats into a fresh printer and returns a copy, since the printer's own text goes away with the
// printer. The argument list is passed by address because pp_format reads from it, so va_end comes
// after both calls. errno is taken on entry for "%m". Unlike c_text it has no printf attribute:
// directives such as "%q" and "%<" are unknown to that compile-time check.
std::string
pp_text (const char *format, ...)
{
  pretty_printer pp;
  va_list ap;
  va_start (ap, format);
  text_info text (format, &ap, errno);
  pp_format (&pp, &text);
  pp_output_formatted_text (&pp);
  va_end (ap);
  return pp_formatted_text (&pp);
}

// The reference result from the C library. The attribute lets the compiler check the formats
// against their arguments. vsnprintf cuts at 511 characters; the longest result asked for here,
// "%f" of 1e300, has 301 digits and ".000000", 308 in all.
__attribute__ ((format (printf, 1, 2))) std::string
c_text (const char *format, ...)
{
  char buf[512];
  va_list ap;
  va_start (ap, format);
  vsnprintf (buf, sizeof buf, format, ap);
  va_end (ap);
  return buf;
}

// Formats into PP through pp_format with URLIFIER in phases 1 and 2 and
// OUTPUT_URLIFIER in phase 3.
void
format_with (pretty_printer *pp, const urlifier *first,
             const urlifier *output_urlifier, const char *format, ...)
{
  va_list ap;
  va_start (ap, format);
  // The error number is a fixed 0, so this helper does not suit formats with "%m".
  text_info text (format, &ap, 0);
  pp_format (pp, &text, first);
  // Pieces are joined here, so a quotation split over several chunks, as in "%<%s%>", is first
  // seen whole by the phase-3 urlifier.
  pp_output_formatted_text (pp, output_urlifier);
  va_end (ap);
}

// Sets the quote marks for one test and restores them after it.
struct quotes_guard
{
  // The old marks are saved in the initialisers, before the body overwrites the globals. The new
  // pointers are stored without a copy, so the strings must outlive the guard; the tests pass
  // literals.
  quotes_guard (const char *open, const char *close)
    : saved_open (open_quote), saved_close (close_quote)
  {
    open_quote = open;
    close_quote = close;
  }
  // Runs on an early return too, so a fatal assertion in the middle of a test does not leave its
  // marks to the tests that follow.
  ~quotes_guard ()
  {
    open_quote = saved_open;
    close_quote = saved_close;
  }
  const char *saved_open;
  const char *saved_close;
};

// Knows a URL for the single text "-Wall" and returns null for others, so a test can tell linked
// from unlinked quotations. The URL is a fresh xstrdup copy that the caller receives.
class option_urlifier : public urlifier
{
public:
  char *url_for_quoted_text (const char *p, size_t len) const override
  {
    // Counted before the text is looked at, so that calls tells whether the urlifier was asked,
    // not whether it found a link.
    ++calls;
    // P comes with a length, so the text is copied by LEN and not read up to a terminator.
    std::string text (p, len);
    if (text == "-Wall")
      return xstrdup ("https://doc.example/Wall");
    return nullptr;
  }
  // Mutable because the overridden method is const.
  mutable int calls = 0;
};

// One case of a table. Both texts are computed while the table is built, before the loop compares
// them, so a failed check inside pp_format would end the run before a row's name is traced.
struct row
{
  const char *name;
  std::string got;
  std::string expected;
};

} // namespace

// Uses the C library as the oracle where it has the same conversion, and a cast to a type of the
// same width where it has not: "%wd" is checked against "%lld", and "%to" of -1 against "%zo" of
// the same bits as size_t.
TEST (pretty_print_format, numeric_conversions_match_snprintf)
{
  // Gives "%p" a real address, the same one for both formatters.
  int dummy = 0;
  // Mostly limits of each type, where a wrong width or sign would show. "%wx" differs from "%x" in
  // writing a prefix: 255 gives "0xff". "%Z" takes two arguments, an int array and its unsigned
  // length, and joins the elements with ", "; length 0 writes nothing, so the brackets meet.
  const row rows[] = {
    { "%d", pp_text ("%d", -5), c_text ("%d", -5) },
    { "%i", pp_text ("%i", INT_MIN), c_text ("%i", INT_MIN) },
    { "%ld", pp_text ("%ld", LONG_MIN), c_text ("%ld", LONG_MIN) },
    { "%lld", pp_text ("%lld", LLONG_MAX), c_text ("%lld", LLONG_MAX) },
    { "%zd", pp_text ("%zd", static_cast<ssize_t> (-3)),
      c_text ("%zd", static_cast<ssize_t> (-3)) },
    { "%td", pp_text ("%td", static_cast<ptrdiff_t> (PTRDIFF_MIN)),
      c_text ("%td", static_cast<ptrdiff_t> (PTRDIFF_MIN)) },
    { "%wd", pp_text ("%wd", INT64_MIN),
      c_text ("%lld", static_cast<long long> (INT64_MIN)) },
    { "%o", pp_text ("%o", 8u), c_text ("%o", 8u) },
    { "%lo", pp_text ("%lo", ULONG_MAX), c_text ("%lo", ULONG_MAX) },
    { "%llo", pp_text ("%llo", ULLONG_MAX), c_text ("%llo", ULLONG_MAX) },
    { "%zo", pp_text ("%zo", SIZE_MAX), c_text ("%zo", SIZE_MAX) },
    { "%to", pp_text ("%to", static_cast<ptrdiff_t> (-1)),
      c_text ("%zo", static_cast<size_t> (-1)) },
    { "%wo", pp_text ("%wo", UINT64_MAX),
      c_text ("%llo", static_cast<unsigned long long> (UINT64_MAX)) },
    { "%u", pp_text ("%u", UINT_MAX), c_text ("%u", UINT_MAX) },
    { "%lu", pp_text ("%lu", 4000000000ul), "4000000000" },
    { "%llu", pp_text ("%llu", ULLONG_MAX), c_text ("%llu", ULLONG_MAX) },
    { "%zu", pp_text ("%zu", SIZE_MAX), c_text ("%zu", SIZE_MAX) },
    { "%tu", pp_text ("%tu", static_cast<ptrdiff_t> (-2)),
      c_text ("%zu", static_cast<size_t> (-2)) },
    { "%wu", pp_text ("%wu", UINT64_MAX), "18446744073709551615" },
    { "%x", pp_text ("%x", 0xdeadbeefu), c_text ("%x", 0xdeadbeefu) },
    { "%lx", pp_text ("%lx", ULONG_MAX), c_text ("%lx", ULONG_MAX) },
    { "%llx", pp_text ("%llx", 0x123456789abcull),
      c_text ("%llx", 0x123456789abcull) },
    { "%zx", pp_text ("%zx", SIZE_MAX), c_text ("%zx", SIZE_MAX) },
    { "%tx", pp_text ("%tx", static_cast<ptrdiff_t> (-1)),
      c_text ("%zx", static_cast<size_t> (-1)) },
    { "%wx", pp_text ("%wx", static_cast<uint64_t> (255)), "0xff" },
    { "%p", pp_text ("%p", static_cast<void *> (&dummy)),
      c_text ("%p", static_cast<void *> (&dummy)) },
    { "%f", pp_text ("%f", 3.25), c_text ("%f", 3.25) },
    { "%f large", pp_text ("%f", 1e300), c_text ("%f", 1e300) },
    { "%c", pp_text ("%c", 'z'), "z" },
    { "%s", pp_text ("%s", "text"), "text" },
    { "%%", pp_text ("100%%"), "100%" },
    { "mixed", pp_text ("a%db%sc%ud", 1, "x", 2u), "a1bxc2d" },
    { "%Z", pp_text ("[%Z]", (int[]){ 1, -2, 3 }, 3u), "[1, -2, 3]" },
    { "%Z empty", pp_text ("[%Z]", (int[]){ 1 }, 0u), "[]" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      EXPECT_EQ (r.got, r.expected);
    }
}

// Covers the order in which arguments are read. The list can only be walked from the front, so for
// "%3$d %1$s %2$u" the types must be known first and the values "s", 7 and -1 read in argument
// order, then placed as "-1 s 7".
TEST (pretty_print_format, positional_arguments_and_precision)
{
  // No terminator here: "%.2s" has to stop at its precision and not search for the end of the
  // string.
  const char unterminated[3] = { 'a', 'b', 'c' };
  // A negative star precision means no limit. In the numbered form the star names the argument
  // just before the text: in "%1$d %3$.*2$s" with 9, 2 and "xyz", argument 2 is the precision and
  // argument 3 the text, which gives "9 xy".
  const row rows[] = {
    { "swapped", pp_text ("%2$s then %1$s", "first", "second"),
      "second then first" },
    { "numbered mixed kinds", pp_text ("%3$d %1$s %2$u", "s", 7u, -1),
      "-1 s 7" },
    { "star", pp_text ("%.*s", 3, "abcdef"), "abc" },
    { "star negative", pp_text ("%.*s", -1, "abcdef"), "abcdef" },
    { "digits", pp_text ("%.2s", "x"), "x" },
    { "digits cut", pp_text ("%.4s|", "abcdef"), "abcd|" },
    { "unterminated", pp_text ("%.2s", unterminated), "ab" },
    { "numbered star", pp_text ("%2$.*1$s!", 3, "abcdef"), "abc!" },
    { "numbered star later", pp_text ("%1$d %3$.*2$s", 9, 2, "xyz"),
      "9 xy" },
    { "star then more", pp_text ("%.*s %d", 1, "abc", 5), "a 5" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      EXPECT_EQ (r.got, r.expected);
    }
}

TEST (pretty_print_format, error_number)
{
  // Set right before the call, as pp_text takes errno on entry.
  errno = ENOENT;
  EXPECT_EQ (pp_text ("open: %m"), std::string ("open: ") + strerror (ENOENT));

  // "%m" prints the number captured in the text_info, not errno now.
  pretty_printer pp;
  // "%m" consumes no argument, so a null list is enough here.
  va_list *no_args = nullptr;
  text_info text ("%m", no_args, EACCES);
  // Now the captured EACCES and the current errno differ, so the result shows which of them was
  // printed.
  errno = ENOENT;
  pp_format (&pp, &text);
  pp_output_formatted_text (&pp);
  EXPECT_STREQ (pp_formatted_text (&pp), strerror (EACCES));
}

// Inside quotation, bytes that are not printable are written as \x escapes, while a plain "%s"
// passes them through: byte 1 becomes the four characters \x01 in "%qs" and stays one byte in
// "%s".
TEST (pretty_print_format, quoting_directives)
{
  // The UTF-8 bytes of the curly single quotes. Setting them makes the result independent of the
  // locale and, since the marks differ, shows a swapped pair.
  quotes_guard guard ("\xe2\x80\x98", "\xe2\x80\x99");
  const std::string q1 = "\xe2\x80\x98", q2 = "\xe2\x80\x99";
  // "%'" writes the closing mark alone, as an apostrophe. The literals are split after \x01
  // because the hex escape would otherwise take in the following b.
  const row rows[] = {
    { "%qs", pp_text ("%qs", "-Wall"), q1 + "-Wall" + q2 },
    { "%< %>", pp_text ("%<-O2%> and %qd", 3), q1 + "-O2" + q2 + " and "
                                                  + q1 + "3" + q2 },
    { "%'", pp_text ("it%'s"), "it" + q2 + "s" },
    { "%qs escapes", pp_text ("%qs", "a\x01" "b"), q1 + "a\\x01b" + q2 },
    { "%s keeps", pp_text ("%s", "a\x01" "b"), "a\x01" "b" },
    { "%qc escapes", pp_text ("%qc", '\n'), q1 + "\\x0a" + q2 },
    { "%qc plain", pp_text ("%qc", 'x'), q1 + "x" + q2 },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      EXPECT_EQ (r.got, r.expected);
    }
}

TEST (pretty_print_format, colours)
{
  // ASCII marks keep the expected strings readable among the escape bytes.
  quotes_guard guard ("'", "'");
  pretty_printer pp;
  pp.show_color = true;
  // "%r" takes its colour name from the arguments, so "x" belongs to "%qs" and "error" to "%r";
  // "%R" and the quoting directives take none.
  pp_printf (&pp, "%qs %rred%R %<q%>", "x", "error");
  // The bold sequence starts after the opening mark and ends before the closing one, so the marks
  // themselves are not coloured.
  EXPECT_STREQ (pp_formatted_text (&pp),
                "'\33[01m\33[Kx\33[m\33[K' \33[01;31m\33[Kred\33[m\33[K "
                "'\33[01m\33[Kq\33[m\33[K'");

  // Colours off: the same format has no escape bytes.
  EXPECT_EQ (pp_text ("%qs %rred%R %<q%>", "x", "error"), "'x' red 'q'");
}

// An event id counts from 0 and is printed from 1 in parentheses: 0 gives "(1)" and 41 gives
// "(42)". The directive takes the address of the id, not its value.
TEST (pretty_print_format, event_ids)
{
  diagnostic_event_id_t id = 0;
  EXPECT_EQ (pp_text ("%@", &id), "(1)");
  pretty_printer pp;
  pp.show_color = true;
  id = 41;
  pp_printf (&pp, "see %@", &id);
  EXPECT_STREQ (pp_formatted_text (&pp), "see \33[01;36m\33[K(42)\33[m\33[K");
}

TEST (pretty_print_format, hyperlink_directives)
{
  struct link_row
  {
    url_format_kind format;
    const char *expected;
  };
  // The two link styles differ just in how each escape sequence ends, with ESC and a backslash or
  // with BEL. The terminator follows the URL at the start and the empty URL at the end. With no
  // URL format the text stands alone, though the URL argument is still consumed.
  const link_row rows[] = {
    { URL_FORMAT_NONE, "[link]" },
    { URL_FORMAT_ST, "[\33]8;;http://x/\33\\link\33]8;;\33\\]" },
    { URL_FORMAT_BEL, "[\33]8;;http://x/\alink\33]8;;\a]" },
  };
  for (const link_row &r : rows)
    {
      SCOPED_TRACE (r.format);
      pretty_printer pp;
      pp.url_format = r.format;
      pp_printf (&pp, "[%{link%}]", "http://x/");
      EXPECT_STREQ (pp_formatted_text (&pp), r.expected);
    }

  // A null URL writes no link start, but "%}" still writes the end text,
  // and the flag stays set for the next pp_end_url.
  pretty_printer pp;
  pp.url_format = URL_FORMAT_ST;
  pp_printf (&pp, "%{x%}", static_cast<const char *> (nullptr));
  EXPECT_STREQ (pp_formatted_text (&pp), "x\33]8;;\33\\");
  EXPECT_TRUE (pp.skipping_null_url);
  // Empties the text but leaves skipping_null_url set, which the next call depends on.
  pp_clear_output_area (&pp);
  // With the flag set this writes nothing and clears the flag, so the begin and end pair below is
  // written in full again.
  pp_end_url (&pp);
  EXPECT_STREQ (pp_formatted_text (&pp), "");
  EXPECT_FALSE (pp.skipping_null_url);
  pp_clear_output_area (&pp);
  pp_begin_url (&pp, "u");
  pp_end_url (&pp);
  EXPECT_STREQ (pp_formatted_text (&pp), "\33]8;;u\33\\\33]8;;\33\\");
}

// A quotation can be linked in two places. A quoted conversion or a literal quotation within one
// chunk is linked by the first urlifier during formatting; a quotation that encloses a conversion
// spans several chunks and is linked during output, if an urlifier is given there.
TEST (pretty_print_format, urlified_quoted_text)
{
  quotes_guard guard ("\xe2\x80\x98", "\xe2\x80\x99");
  const std::string q1 = "\xe2\x80\x98", q2 = "\xe2\x80\x99";
  const std::string link
    = "\33]8;;https://doc.example/Wall\33\\-Wall\33]8;;\33\\";
  option_urlifier u;

  struct link_row
  {
    const char *name;
    const char *format;
    // Null where the row must do without a link made during output.
    const urlifier *phase_3;
    bool colour;
    std::string expected;
  };
  // With colour on, the link lies inside the colour sequences, which lie inside the quote marks.
  // The "%<%s%>" format appears with and without the phase-3 urlifier to show that the first one
  // alone leaves it unlinked. Unquoted text is not linked even when it reads "-Wall".
  const link_row rows[] = {
    { "quoted conversion", "use %qs", nullptr, false,
      "use " + q1 + link + q2 },
    { "quoted conversion, colour", "use %qs", nullptr, true,
      "use " + q1 + "\33[01m\33[K" + link + "\33[m\33[K" + q2 },
    { "phase-1 quote in one chunk", "use %<-Wall%> %s", nullptr, false,
      "use " + q1 + link + q2 + " -Wall" },
    { "phase-1 quote around a conversion", "use %<%s%>!", &u, false,
      "use " + q1 + link + q2 + "!" },
    { "run needs a phase-3 urlifier", "use %<%s%>!", nullptr, false,
      "use " + q1 + "-Wall" + q2 + "!" },
    { "unknown text", "use %qs", nullptr, false,
      "use " + q1 + "-Wextra" + q2 },
    { "plain conversion", "use %s", nullptr, false, "use -Wall" },
  };
  for (const link_row &r : rows)
    {
      SCOPED_TRACE (r.name);
      pretty_printer pp;
      pp.url_format = URL_FORMAT_ST;
      pp.show_color = r.colour;
      // The argument is chosen by the row's name, so renaming the "unknown text" row would turn
      // its argument into "-Wall" and fail the row.
      const char *arg = strcmp (r.name, "unknown text") == 0 ? "-Wextra"
                                                              : "-Wall";
      format_with (&pp, &u, r.phase_3, r.format, arg);
      EXPECT_EQ (std::string (pp_formatted_text (&pp)), r.expected);
    }

  // Several runs in one message, each linked in place.
  pretty_printer several;
  several.url_format = URL_FORMAT_BEL;
  // The last run joins the literal "-" and the argument "Wall", so the urlifier must be given the
  // joined text to recognise "-Wall". The middle run has no URL and keeps its place without a
  // link.
  format_with (&several, &u, &u, "%<%s%>, %<%s%> and %<-%s%>", "-Wall",
               "-Wextra", "Wall");
  const std::string bel_link
    = "\33]8;;https://doc.example/Wall\a-Wall\33]8;;\a";
  EXPECT_EQ (std::string (pp_formatted_text (&several)),
             q1 + bel_link + q2 + ", " + q1 + "-Wextra" + q2 + " and " + q1
               + bel_link + q2);

  // Without a URL format nothing is linked and the urlifier is not asked.
  pretty_printer pp;
  option_urlifier quiet;
  // Both kinds of quotation are tried, so neither place may ask the urlifier.
  format_with (&pp, &quiet, &quiet, "%qs %<%s%>", "-Wall", "-Wall");
  EXPECT_EQ (std::string (pp_formatted_text (&pp)),
             q1 + "-Wall" + q2 + " " + q1 + "-Wall" + q2);
  EXPECT_EQ (quiet.calls, 0);
}

// pp_format leaves its result as a chunk record on the printer's buffer, and
// pp_output_formatted_text turns the top record into text. Other complete messages may be printed
// between the two.
TEST (pretty_print_format, phases_are_split)
{
  pretty_printer pp;
  va_list *none = nullptr;
  (void) none;
  // Formats without output. The argument list ends here, so the arguments have to be read and
  // converted before pp_format returns.
  auto run = [&] (const char *format, ...) {
    va_list ap;
    va_start (ap, format);
    text_info text (format, &ap, 0);
    pp_format (&pp, &text);
    va_end (ap);
  };
  run ("a %s b %d", "X", 7);
  // Phases 1 and 2 leave the converted chunks; nothing is output yet.
  EXPECT_STREQ (pp_formatted_text (&pp), "");
  pp_clear_output_area (&pp);
  // Kept to check below that the same record is on top again after the nested message.
  const chunk_record *record = pp.buffer->cur_chunk_array;
  ASSERT_NE (record, nullptr);
  std::vector<std::string> chunks;
  // A null pointer ends the array. Literal text and conversions alternate, so "a %s b %d" gives
  // four chunks.
  for (int i = 0; record->chunks[i]; ++i)
    chunks.push_back (record->chunks[i]);
  EXPECT_EQ (chunks, (std::vector<std::string>{ "a ", "X", " b ", "7" }));

  // A complete pair in between nests on the record stack.
  pp_printf (&pp, "[%s]", "inner");
  // However pp_printf printed the inner message, the outer record has to be current again, or the
  // output call below would take the wrong chunks.
  EXPECT_EQ (pp.buffer->cur_chunk_array, record);
  pp_output_formatted_text (&pp);
  EXPECT_EQ (pp.buffer->cur_chunk_array, nullptr);
  // Text appears in output order, not in formatting order: the inner message was formatted second
  // but written first.
  EXPECT_STREQ (pp_formatted_text (&pp), "[inner]a X b 7");
}

TEST (pretty_print_format, prefix_and_wrapping_apply_in_phase_3)
{
  // "z: alpha beta " takes 3 + 6 + 5 = 14 columns, which uses up the cut-off, so "gamma" starts a
  // new line. With the prefix shown once, that line is indented by the prefix's width, 3 spaces.
  pretty_printer pp (14);
  pp_set_prefix (&pp, xstrdup ("z: "));
  pp_printf (&pp, "%s %s %s", "alpha", "beta", "gamma");
  EXPECT_STREQ (pp_formatted_text (&pp), "z: alpha beta \n   gamma");

  // Verbatim output has neither prefix nor wrapping.
  pretty_printer verbatim (12);
  verbatim.prefixing_rule = DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE;
  pp_set_prefix (&verbatim, xstrdup ("z: "));
  pp_verbatim (&verbatim, "%s %s %s", "alpha", "beta", "gamma");
  EXPECT_STREQ (pp_formatted_text (&verbatim), "alpha beta gamma");
  // pp_verbatim suspends these settings for one message and must put them back, or later messages
  // in the same printer would lose their prefix and wrapping.
  EXPECT_EQ (verbatim.line_cutoff, 12);
  EXPECT_EQ (verbatim.prefixing_rule, DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE);
}

namespace {

// The signature that pp_printf, pp_verbatim and the instances of phased have in common, so one
// form can be printed through each of them.
typedef void (*printf_fn) (pretty_printer *, const char *, ...);

// Serves as the PHASES argument of phased for pp_printf, with the same parameters as
// pp_format_verbatim has for pp_verbatim.
void
format_and_output (pretty_printer *pp, text_info *text)
{
  pp_format (pp, text);
  pp_output_formatted_text (pp);
}

// pp_printf (or, with pp_format_verbatim, pp_verbatim) through the phases
// of pp_format, as a format too rich for the quick path goes.
template <void (*PHASES) (pretty_printer *, text_info *)>
void
phased (pretty_printer *pp, const char *format, ...)
{
  va_list ap;
  va_start (ap, format);
  text_info text (format, &ap, errno);
  PHASES (pp, &text);
  va_end (ap);
}

} // namespace

// pp_printf and pp_verbatim print exactly what the phases print, for the
// formats they take quickly, for those they do not (the arguments are
// read again from the start), and in every kind of printer.
TEST (pretty_print_format, quick_printing_matches_the_phases)
{
  struct form
  {
    const char *name;
    void (*print) (pretty_printer *, printf_fn);
  };
  const std::string long_text (600, 'w');
  // Static so that the lambda below can use it without a capture; a lambda that captures would not
  // convert to the function pointer in form.
  static const char *long_arg;
  // Assigned on each run of the test, since it points into a local string.
  long_arg = long_text.c_str ();
  // Several forms put a plain "%s" before a richer directive, so a switch to the phases halfway
  // must neither repeat output nor lose an argument. The quoted text mixes a control byte, a valid
  // two-byte character and a stray 0xff, which are treated differently when escaped.
  const form forms[] = {
    { "plain", [] (pretty_printer *pp, printf_fn f) { f (pp, "plain text"); } },
    { "empty", [] (pretty_printer *pp, printf_fn f) { f (pp, ""); } },
    { "words", [] (pretty_printer *pp, printf_fn f) {
        f (pp, "%s", "alpha beta gamma delta epsilon");
      } },
    { "texts around conversions", [] (pretty_printer *pp, printf_fn f) {
        f (pp, "abc%sdef %d%i!", "xyz", INT_MIN, 42);
      } },
    { "quotes and escapes", [] (pretty_printer *pp, printf_fn f) {
        f (pp, "%qs and %<x y%> %qd 100%% %'", "a\x01\xc3\xa9\xff b", -7);
      } },
    { "error number", [] (pretty_printer *pp, printf_fn f) {
        // Set inside the form, as calls in between may change errno and both printers must see the
        // same value.
        errno = ENOENT;
        f (pp, "open: %m (%s)", "f");
      } },
    { "newlines", [] (pretty_printer *pp, printf_fn f) {
        f (pp, "one\n%s\nthree %d\n", "two", 3);
      } },
    { "flags after quick conversions", [] (pretty_printer *pp, printf_fn f) {
        f (pp, "%s %qs %d %ld %c %u", "a", "b", 1, 2L, 'c', 3u);
      } },
    { "positional", [] (pretty_printer *pp, printf_fn f) {
        f (pp, "%2$s %1$d", 5, "five");
      } },
    { "precision", [] (pretty_printer *pp, printf_fn f) {
        f (pp, "%s %.*s", "a", 3, "abcdef");
      } },
    { "longer than a block", [] (pretty_printer *pp, printf_fn f) {
        f (pp, "[%s] %s", long_arg, "tail");
      } },
  };
  struct printer
  {
    const char *name;
    void (*set_up) (pretty_printer *);
  };
  // The "plain" printer is the baseline; each of the others changes one aspect, so a mismatch
  // points at a single setting.
  const printer printers[] = {
    { "plain", [] (pretty_printer *) {} },
    { "prefix once", [] (pretty_printer *pp) {
        pp_set_prefix (pp, xstrdup ("p: "));
      } },
    { "prefix every line", [] (pretty_printer *pp) {
        pp->prefixing_rule = DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE;
        pp_set_prefix (pp, xstrdup ("p: "));
      } },
    { "wrapping", [] (pretty_printer *pp) { pp_set_line_maximum_length (pp, 12); } },
    { "colours", [] (pretty_printer *pp) { pp_show_color (pp) = true; } },
  };
  struct entry
  {
    const char *name;
    printf_fn quick, phased;
  };
  // Each quick function is paired with the phases it must agree with; pairing pp_verbatim with
  // format_and_output would compare different wrapping and prefix rules.
  const entry entries[] = { { "printf", pp_printf, phased<format_and_output> },
                            { "verbatim", pp_verbatim, phased<pp_format_verbatim> } };
  // Two entries, five printers and eleven forms give 110 combinations, so the trace names all
  // three parts.
  for (const entry &e : entries)
    for (const printer &pr : printers)
      for (const form &f : forms)
        {
          SCOPED_TRACE (std::string (e.name) + ", " + pr.name + ", " + f.name);
          // Separate printers with the same set-up, so neither way of printing can affect the
          // other. Within this loop phased names a printer and hides the function template.
          pretty_printer quick, phased;
          pr.set_up (&quick);
          pr.set_up (&phased);
          // Twice, so that what the first leaves behind shows in the second.
          for (int i = 0; i < 2; ++i)
            {
              f.print (&quick, e.quick);
              f.print (&phased, e.phased);
            }
          // The column count is compared as well as the text: a wrong count would not show until a
          // later message wrapped or placed its prefix differently.
          EXPECT_EQ (quick.buffer->line_length, phased.buffer->line_length);
          EXPECT_EQ (std::string (pp_formatted_text (&quick)),
                     std::string (pp_formatted_text (&phased)));
        }
}

namespace {

// Stands in for a client's conversions and writes what it was told, such as "<K2 p1+#>" for
// "%+#lK" with 2, so the test sees how modifiers are passed on. Returning false means the
// conversion is not known, and no argument is consumed then.
bool
test_decoder (pretty_printer *pp, text_info *text, const char *spec,
              int precision, bool wide, bool plus, bool hash, bool *quoted,
              const char **)
{
  if (*spec == 'F')
    return false;
  // Tells pp_format not to write the closing quote mark. The opening one is already out, so "%qU"
  // yields a mark on the left side alone.
  if (*spec == 'U')
    *quoted = false;
  // Reads through the shared list pointer, which moves it on so that the next conversion gets the
  // next argument.
  int value = va_arg (*text->args_ptr, int);
  pp_printf (pp, "<%c%d p%d%s%s%s>", *spec, value, precision, wide ? "w" : "",
             plus ? "+" : "", hash ? "#" : "");
  return true;
}

} // namespace

TEST (pretty_print_format, format_decoder)
{
  // A decoder's pp_printf in phase 2 would nest inside the chunk area;
  // it writes through a second printer here instead.
  pretty_printer pp;
  pp.format_decoder = [] (pretty_printer *pp, text_info *text,
                          const char *spec, int precision, bool wide,
                          bool plus, bool hash, bool *quoted,
                          const char **slot) {
    pretty_printer inner;
    bool ok = test_decoder (&inner, text, spec, precision, wide, plus, hash,
                            quoted, slot);
    // Copies the inner printer's text into the one pp_format is filling; here pp is the callback's
    // parameter.
    pp_string (pp, pp_formatted_text (&inner));
    return ok;
  };
  // The length modifiers arrive as a number: none as 0, "l" as 1 and "z" as 3. The opening mark
  // expected from "%qU" is the current open_quote, as this test sets no quotes_guard.
  pp_printf (&pp, "%K %+#lK %zK %qU.", 1, 2, 3, 4);
  EXPECT_STREQ (pp_formatted_text (&pp),
                "<K1 p0> <K2 p1+#> <K3 p3> '<U4 p0>.");
}

// Each case runs in a child process that must end with the internal error message. The pattern
// accepts any line number in pretty-print.cc, so edits there do not disturb the test.
TEST (pretty_print_format_death, malformed_formats)
{
  struct bad
  {
    const char *name;
    const char *format;
  };
  // Thirty conversions, each followed by a space, press on the number of chunks; the second string
  // has 31 conversions with no text between them and presses on the number of arguments. Both
  // strings must outlive rows, which keeps pointers into them.
  const std::string too_many_chunks = [] {
    std::string s;
    for (int i = 0; i < 30; ++i)
      s += "%d ";
    return s;
  }();
  const std::string too_many_args = [] {
    std::string s;
    for (int i = 0; i < 31; ++i)
      s += "%d";
    return s;
  }();
  // Numbered and unnumbered arguments may not be mixed, a precision belongs to "%s" alone, and a
  // numbered star must name the argument before the text, so "%3$.*1$s" fails where 2 would pass.
  // A gap fails because the type of the skipped argument is unknown and the list cannot be moved
  // past it.
  const bad rows[] = {
    { "percent at end", "abc%" },
    { "modifier at end", "abc%q" },
    { "numbered after unnumbered", "%s %1$s" },
    { "unnumbered after numbered", "%1$s %s" },
    { "argument zero", "%0$s" },
    { "argument 31", "%31$s" },
    { "missing dollar", "%1s" },
    { "argument used twice", "%1$s %1$s" },
    { "repeated q", "%qqs" },
    { "repeated w", "%wwd" },
    { "three l", "%llld" },
    { "z then l", "%zld" },
    { "l then z", "%lzd" },
    { "w with l", "%wld" },
    { "precision not s", "%.3d" },
    { "star not s", "%.*d" },
    { "precision garbage", "%.xs" },
    { "numbered star in unnumbered", "%.*1$s" },
    { "plain star in numbered", "%2$.*s" },
    { "star number not M - 1", "%3$.*1$s" },
    { "gap in arguments", "%1$s %3$s" },
    { "unknown conversion", "%k" },
    { "too many chunks", too_many_chunks.c_str () },
    { "too many arguments", too_many_args.c_str () },
  };
  for (const bad &r : rows)
    {
      SCOPED_TRACE (r.name);
      // The same four ints serve all rows. If a bad format got as far as reading one as a string,
      // the crash would not print the expected message and the row would fail.
      EXPECT_DEATH (pp_text (r.format, 1, 2, 3, 4),
                    "internal compiler error: in pp_format, at "
                    "pretty-print.cc:[0-9]+");
    }

  // An id of -1 stands for no event and cannot be printed.
  diagnostic_event_id_t unknown = -1;
  EXPECT_DEATH (pp_text ("%@", &unknown), "in pp_format, at pretty-print.cc");

  // A decoder that refuses a conversion leaves nobody to handle it, so pp_format fails its check.
  // The decoder reads no argument, hence none is passed.
  EXPECT_DEATH (
    {
      pretty_printer pp;
      pp.format_decoder = [] (pretty_printer *, text_info *, const char *,
                              int, bool, bool, bool, bool *,
                              const char **) { return false; };
      pp_printf (&pp, "%K");
    },
    "in pp_format, at pretty-print.cc");

  // 7 is none of the URL formats, so there is no terminator to choose. Ending a link and starting
  // one, below, each make their own check.
  EXPECT_DEATH (
    {
      pretty_printer pp;
      pp.url_format = static_cast<url_format_kind> (7);
      get_end_url_string (&pp);
    },
    "in get_end_url_string, at pretty-print.cc");
  EXPECT_DEATH (
    {
      pretty_printer pp;
      pp.url_format = static_cast<url_format_kind> (7);
      pp_begin_url (&pp, "u");
    },
    "in pp_begin_url, at pretty-print.cc");
}

// Index 0 is the primary location, which text_info reads from and writes to the rich_location it
// was given. Setting another index reaches the rich_location too.
TEST (pretty_print_format, locations_of_a_message)
{
  rich_location richloc (nullptr, 42);
  // The text is never formatted here, so its argument list can be null.
  va_list *none = nullptr;
  text_info text ("%s", none, 0, nullptr, &richloc);
  EXPECT_EQ (text.get_location (0), 42u);
  EXPECT_EQ (text.get_location (1), 0u);
  text.set_location_at (1, 77, SHOW_RANGE_WITHOUT_CARET);
  EXPECT_EQ (richloc.get_num_locations (), 2u);
  EXPECT_EQ (richloc.get_loc (1), 77u);
  // The second range is stored, as get_loc shows, yet text_info still answers 0 for an index other
  // than the primary one.
  EXPECT_EQ (text.get_location (1), 0u);
  text.set_location_at (0, 43, SHOW_RANGE_WITH_CARET);
  EXPECT_EQ (text.get_location (0), 43u);
}

namespace {

// Replaces the text of the first conversion after phase 2.
class replacing_postpass : public format_postpass
{
public:
  explicit replacing_postpass (int *clones) : m_clones (clones) {}
  // Returns a new object that shares the counter, so clones of clones are counted in the same
  // place. The counter must outlive them.
  format_postpass *clone () const override
  {
    ++*m_clones;
    return new replacing_postpass (m_clones);
  }
  void apply (pretty_printer *pp) override
  {
    // Chunk 0 holds the text before the first conversion, even when that is empty, so index 1 is
    // the conversion both in "[%s]" and in "%s.".
    pp->buffer->cur_chunk_array->chunks[1] = "replaced";
  }
  int *m_clones;
};

} // namespace

TEST (pretty_print_format, post_pass)
{
  int clones = 0;
  pretty_printer pp;
  pp.post_pass = new replacing_postpass (&clones);
  // The format is a simple one, but the post pass works on a chunk record, so pp_printf has to go
  // through the phases when a post pass is set.
  pp_printf (&pp, "[%s]", "original");
  EXPECT_STREQ (pp_formatted_text (&pp), "[replaced]");

  // Copying a printer clones its post pass once instead of sharing the pointer, so each printer
  // has an object of its own.
  pretty_printer copy (pp);
  EXPECT_EQ (clones, 1);
  ASSERT_NE (copy.post_pass, nullptr);
  EXPECT_NE (copy.post_pass, pp.post_pass);
  pp_printf (&copy, "%s.", "x");
  EXPECT_STREQ (pp_formatted_text (&copy), "replaced.");
}
