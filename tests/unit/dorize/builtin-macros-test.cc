// The texts of the built-in macros: the date macros from a fixed epoch and
// from the clock, file timestamps, file names, include levels, the
// counter, and the __has_include operand.

#include "dorize/builtin-macros.h"

#include "dorize/identifiers.h"
#include "preprocess-fixture.h"

#include <cstdlib>
#include <ctime>

namespace {

cpp_hashnode *
node_named (cpp_reader *reader, const char *name)
{
  return cpp_lookup (reader, reinterpret_cast<const unsigned char *> (name),
                     static_cast<unsigned int> (strlen (name)));
}

std::string
text_of (cpp_reader *reader, const char *name, location_t loc = 0)
{
  // The result is copied into a std::string at once, so a caller can compare two expansions
  // without relying on how long the reader keeps each text.
  return reinterpret_cast<const char *> (
    _cpp_builtin_macro_text (reader, node_named (reader, name), loc));
}

// The callback receives nothing but the reader, so the epoch reaches it through this variable. Set
// it before the first date macro of a reader is expanded, because the reader keeps the date it has
// worked out.
int64_t test_epoch;

int64_t
fixed_epoch (cpp_reader *)
{
  return test_epoch;
}

// Sets TZ for the life of the object.
struct time_zone
{
  explicit time_zone (const char *zone)
  {
    const char *old = getenv ("TZ");
    had = old != nullptr;
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned. An unset TZ is remembered apart from an empty one, since the two can mean
    // different zones.
    if (had)
      previous = old;
    setenv ("TZ", zone, 1);
    // The C library takes up a changed TZ for certain only after tzset, so both the constructor
    // and the destructor call it.
    tzset ();
  }
  ~time_zone ()
  {
    if (had)
      setenv ("TZ", previous.c_str (), 1);
    else
      unsetenv ("TZ");
    tzset ();
  }
  bool had;
  std::string previous;
};

std::string
shell_line (const std::string &cmd)
{
  int status;
  std::string out = command_output (cmd, &status);
  EXPECT_EQ (status, 0) << cmd;
  // Trailing newlines are dropped, as the shell's own command substitution does, so the output can
  // be compared or quoted directly.
  while (!out.empty () && out.back () == '\n')
    out.pop_back ();
  return out;
}

} // namespace

TEST (BuiltinMacrosTest, DatesFromTheClientsEpoch)
{
  struct row
  {
    int64_t epoch;
    const char *date, *time, *messages;
  };
  const char *unknown = "could not determine date and time: Value too large "
                        "for defined data type\n";
  // 253402300799 is the last second of the year 9999; one more needs a five-digit year. INT64_MAX
  // seconds is a year too large for the int in struct tm. A one-digit day is padded with a blank,
  // as in "Jan  1 1970".
  const row rows[] = {
    { 0, "\"Jan  1 1970\"", "\"00:00:00\"", "" },
    { 1700000000, "\"Nov 14 2023\"", "\"22:13:20\"", "" },
    { 253402300799, "\"Dec 31 9999\"", "\"23:59:59\"", "" },
    // The year 10000 and what no broken-down time holds do not fit.
    { 253402300800, "\"??? ?? ????\"", "\"??:??:??\"", unknown },
    { INT64_MAX, "\"??? ?? ????\"", "\"??:??:??\"", unknown },
  };
  // A fixed epoch is UTC whatever the zone.
  time_zone zone ("XYZ-5:30");
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.epoch);
      stream_fixture f;
      cpp_init_special_builtins (f.reader);
      test_epoch = r.epoch;
      // The callback must be in place before the first expansion, which fixes the date for this
      // reader.
      cpp_get_callback_record (f.reader)->source_date_epoch = fixed_epoch;
      EXPECT_EQ (text_of (f.reader, "__TIME__"), r.time);
      EXPECT_EQ (text_of (f.reader, "__DATE__"), r.date);
      // Two macros were expanded, yet a failing row expects one message: the failure is kept and
      // is not reported a second time.
      EXPECT_EQ (f.messages (), r.messages);
      int64_t t;
      EXPECT_EQ (cpp_get_date (f.reader, &t), CPP_TIME_FIXED);
      // The epoch itself comes back even in the rows whose date could not be put into text.
      EXPECT_EQ (t, r.epoch);
    }
}

TEST (BuiltinMacrosTest, DatesFromTheClockInTheLocalZone)
{
  // POSIX zone strings count westwards, so "XYZ-5:30" is five and a half hours ahead of UTC.
  time_zone zone ("XYZ-5:30");
  // The clock is read once; retry when a second boundary fell between.
  // The seconds are read with time (), as the reader does: another clock
  // may already be in the next second while that one is not.
  for (int attempt = 0; attempt < 5; attempt++)
    {
      time_t before = time (nullptr);
      // The reader is made anew on each attempt, because it keeps the first time it read and its
      // warnings add up.
      stream_fixture f;
      cpp_init_special_builtins (f.reader);
      f.opts ().warn_date_time = 1;
      // The quoted date is always 13 characters and the blank is one more, so the time starts at
      // offset 14; the last comparison cuts it out there.
      std::string got
        = text_of (f.reader, "__DATE__") + " " + text_of (f.reader, "__TIME__");
      // An unchanged second after both expansions proves that the reader saw the same second as
      // before. Otherwise the attempt is thrown away without checking anything.
      if (time (nullptr) != before)
        continue;
      // The same second is handed to the date program with -d @, so its output does not depend on
      // when it runs. The quotes are part of the format, which makes the output look like the two
      // string literals; %e pads the day with a blank as __DATE__ does.
      EXPECT_EQ (got, shell_line ("TZ=XYZ-5:30 date -d @" + std::to_string ((long long) before)
                                  + " '+\"%b %e %Y\" \"%H:%M:%S\"'"));
      EXPECT_EQ (f.messages (),
                 "macro \"__DATE__\" might prevent reproducible builds\n"
                 "macro \"__TIME__\" might prevent reproducible builds\n");
      int64_t t;
      EXPECT_EQ (cpp_get_date (f.reader, &t), CPP_TIME_DYNAMIC);
      // Later expansions agree with the first.
      EXPECT_EQ (text_of (f.reader, "__TIME__"), got.substr (14));
      return;
    }
  FAIL () << "the clock moved on every attempt";
}

TEST (BuiltinMacrosTest, Timestamp)
{
  time_zone zone ("XYZ-5:30");
  file_fixture f;
  cpp_init_special_builtins (f.reader);
  f.write ("main.c", "#include \"h.h\"\nmain\n");
  f.write ("h.h", "header\n");
  // The modification times are set explicitly: main.c to a local time in the test zone and h.h to
  // the epoch, which that zone shows as 05:30.
  ASSERT_EQ (system ("TZ=XYZ-5:30 touch -d '2001-02-03 04:05:06' main.c"), 0);
  ASSERT_EQ (system ("touch -d '@0' h.h"), 0);
  std::string main_stamp
    = "\"" + shell_line ("TZ=XYZ-5:30 date -r main.c '+%a %b %e %H:%M:%S %Y'")
      + "\"";
  // Checks the date program against a literal first, so a later mismatch points to the macro and
  // not to the shell command.
  ASSERT_EQ (main_stamp, "\"Sat Feb  3 04:05:06 2001\"");
  ASSERT_TRUE (f.open ("main.c"));
  // Reading "header" leaves the reader inside h.h, and the macro answers for the file being read
  // at that moment. Reading "main" below brings it back to main.c.
  EXPECT_EQ (spell (f.reader, cpp_get_token (f.reader)), "header");
  EXPECT_EQ (text_of (f.reader, "__TIMESTAMP__"),
             "\"Thu Jan  1 05:30:00 1970\"");
  EXPECT_EQ (spell (f.reader, cpp_get_token (f.reader)), "main");
  EXPECT_EQ (text_of (f.reader, "__TIMESTAMP__"), main_stamp);
  // Touching the file later changes nothing: the text is kept.
  ASSERT_EQ (system ("touch main.c"), 0);
  // The touch moved the file's time to now, so this would differ if the time were looked up again.
  EXPECT_EQ (text_of (f.reader, "__TIMESTAMP__"), main_stamp);
  EXPECT_EQ (f.diagnostics (), "");

  // A pushed text has no file.
  stream_fixture s;
  cpp_init_special_builtins (s.reader);
  s.push ("x");
  // Without a file the result is a bare 1, not a quoted string.
  EXPECT_EQ (text_of (s.reader, "__TIMESTAMP__"), "1");
}

TEST (BuiltinMacrosTest, FileNamesAndIncludeLevels)
{
  file_fixture f;
  cpp_init_special_builtins (f.reader);
  // The name is q"\.c, chosen because both the quote and the backslash need escaping inside a
  // string literal.
  f.write ("q\"\\.c", "#include \"dir/h.h\"\nmain\n");
  f.write ("dir/h.h", "header\n");
  ASSERT_TRUE (f.open ("q\"\\.c"));
  EXPECT_EQ (spell (f.reader, cpp_get_token (f.reader)), "header");
  // While the header is being read, __FILE__ gives the path as included, __FILE_NAME__ only its
  // last part, and __BASE_FILE__ still the outermost file. The level counts from 0 in the main
  // file.
  EXPECT_EQ (text_of (f.reader, "__FILE__"), "\"dir/h.h\"");
  EXPECT_EQ (text_of (f.reader, "__FILE_NAME__"), "\"h.h\"");
  EXPECT_EQ (text_of (f.reader, "__BASE_FILE__"), "\"q\\\"\\\\.c\"");
  EXPECT_EQ (text_of (f.reader, "__INCLUDE_LEVEL__"), "1");
  EXPECT_EQ (spell (f.reader, cpp_get_token (f.reader)), "main");
  EXPECT_EQ (text_of (f.reader, "__FILE__"), "\"q\\\"\\\\.c\"");
  EXPECT_EQ (text_of (f.reader, "__INCLUDE_LEVEL__"), "0");

  // The client's display name stands outside directives only.
  cpp_get_callback_record (f.reader)->display_file_name
    = [] (const char *) { return "shown\n"; };
  // The name from the callback is quoted like any other, so its newline comes out as a backslash
  // and an n.
  EXPECT_EQ (text_of (f.reader, "__BASE_FILE__"), "\"shown\\n\"");
  // Inside a directive the callback is passed over and the real name is used, although the
  // callback is still set.
  f.reader->state.directive_mode = 1;
  EXPECT_EQ (text_of (f.reader, "__FILE__"), "\"q\\\"\\\\.c\"");
  f.reader->state.directive_mode = 0;
  EXPECT_EQ (f.diagnostics (), "");
}

TEST (BuiltinMacrosTest, CounterAndQuoting)
{
  stream_fixture f;
  cpp_init_special_builtins (f.reader);
  // Each expansion takes the next number, starting at 0, so the order of these calls matters, also
  // for the 3 expected below.
  for (const char *n : { "0", "1", "2" })
    EXPECT_EQ (text_of (f.reader, "__COUNTER__"), n);
  f.opts ().directives_only = 1;
  f.reader->state.directive_mode = 1;
  // The message does not stop the expansion: the counter still moves on and gives 3.
  EXPECT_EQ (text_of (f.reader, "__COUNTER__"), "3");
  EXPECT_EQ (f.messages (),
             "__COUNTER__ expanded inside directive with -fdirectives-only\n");

  const unsigned char src[] = "a\"b\\c\nd";
  // At worst each byte gains a backslash, so twice the source size is enough. Here 7 bytes become
  // 10: the quote, the backslash and the newline each take two.
  unsigned char dest[2 * sizeof src];
  // The length passed leaves out the terminating null, and the result is measured by the returned
  // end pointer instead of a terminator.
  unsigned char *end = quote_string_into (dest, src, sizeof src - 1);
  EXPECT_EQ (std::string (reinterpret_cast<char *> (dest),
                          static_cast<size_t> (end - dest)),
             "a\\\"b\\\\c\\nd");
}

TEST (BuiltinMacrosTest, HasInclude)
{
  struct row
  {
    const char *name;
    const char *op;
    const char *operand;
    bool in_directive;
    const char *result;
    std::string diagnostics;
  };
  const std::string no_name
    = "main.c:1: error: operator \"__has_include\" requires a header-name\n";
  const std::string no_close
    = "main.c:1: error: missing ')' after \"__has_include\" operand\n";
  // Errors do not always decide the result: with a missing parenthesis on either side the header
  // is still looked up and gives 1. Only where no header name can be read is the answer 0. Blanks
  // between angle brackets belong to the name, so <sys . h> finds nothing.
  const row rows[] = {
    { "quoted", "__has_include", "(\"h.h\")", true, "1", "" },
    { "angled", "__has_include", "(<sys.h>)", true, "1", "" },
    { "angled with blanks", "__has_include", "(<sys . h>)", true, "0", "" },
    { "missing", "__has_include", "(\"none.h\")", true, "0", "" },
    { "quoted not in bracket chain", "__has_include", "(<h.h>)", true, "0",
      "" },
    { "next in the main file", "__has_include_next", "(<sys.h>)", true, "1",
      "" },
    { "outside a directive", "__has_include", "(\"h.h\")", false, "1",
      "error: \"__has_include\" used outside of preprocessing "
      "directive\n" },
    { "no parenthesis", "__has_include", "\"h.h\"", true, "1",
      "main.c:1: error: missing '(' before \"__has_include\" operand\n" },
    { "nothing after (", "__has_include", "(", true, "0",
      no_name + no_close },
    { "not a header name", "__has_include", "(h)", true, "0", no_name },
    { "unclosed", "__has_include", "(\"h.h\" x", true, "1", no_close },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      file_fixture f;
      cpp_init_special_builtins (f.reader);
      f.write ("h.h", "");
      f.write ("sys/sys.h", "");
      // The operand is the whole of the main file, because the macro reads its operand from the
      // reader's own tokens.
      f.write ("main.c", std::string (r.operand) + "\n");
      // The quote chain is empty and the bracket chain holds only sys. So "h.h" is found beside
      // main.c, while <h.h> is not found at all.
      f.chains ({}, { "sys" });
      ASSERT_TRUE (f.open ("main.c"));
      // The line is read as a directive's would be.
      cpp_peek_token (f.reader, 0);
      // The mode decides whether the use counts as outside a directive; that row reports an error
      // but still gives 1.
      f.reader->state.directive_mode = r.in_directive;
      EXPECT_EQ (text_of (f.reader, r.op), r.result);
      EXPECT_EQ (f.diagnostics (), r.diagnostics);
    }
}

TEST (BuiltinMacrosTest, ExpandsToOneToken)
{
  stream_fixture f;
  cpp_init_special_builtins (f.reader);
  f.push ("x\ny");
  const cpp_token *x = cpp_get_token (f.reader);
  // x has already been read, so the expansions below are placed ahead of y. The return value of 1
  // says that tokens were pushed.
  location_t at = x->location;
  ASSERT_EQ (expand_builtin_macro (f.reader, node_named (f.reader, "__FILE__"),
                                   at, at),
             1);
  ASSERT_EQ (expand_builtin_macro (f.reader,
                                   node_named (f.reader, "__COUNTER__"), at,
                                   at),
             1);
  std::string out;
  for (const cpp_token *t; (t = cpp_get_token (f.reader))->type != CPP_EOF;)
    if (t->type != CPP_PADDING)
      {
        out += spell (f.reader, t) + " ";
        // Only y is a name here. The string and the number must carry the location passed in, that
        // of x, not one of their own.
        if (t->type != CPP_NAME)
          EXPECT_EQ (t->location, at);
      }
  // The last pushed is read first.
  EXPECT_EQ (out, "0 \"a.c\" y ");
  EXPECT_EQ (f.diagnostics (), "");

  // _Pragma does nothing inside a directive.
  f.reader->state.directive_mode = 1;
  EXPECT_EQ (expand_builtin_macro (f.reader, node_named (f.reader, "_Pragma"),
                                   at, at),
             0);
  // The mode is put back before the fixture is destroyed.
  f.reader->state.directive_mode = 0;
}

TEST (BuiltinMacrosTest, InTheExpandedStream)
{
  const std::vector<stream_case> cases = {
    { "line of the outermost expansion point",
      "#define L __LINE__\n#define F(x) x L\nF(a)\nL\n__LINE__", "a 3 4 5",
      "" },
    { "has_include in #if",
      "#if __has_include(\"none.h\") || __has_include(<none.h>)\nx\n#else\n"
      "y\n#endif",
      "y", "" },
    { "has_include with nothing after (", "#if __has_include(\n#endif", "",
      "1: error: operator \"__has_include\" requires a header-name\n"
      "1: error: missing ')' after \"__has_include\" operand\n" },
    { "has_include not evaluated", "#if 0 && __has_include(<none.h>)\n#endif",
      "", "" },
    { "_Pragma from a macro",
      "#define P(x) _Pragma(#x) x\nP(ZAF poison y)\ny", "ZAF poison y | y",
      "3: error: attempt to use poisoned \"y\"\n2: note: poisoned here\n" },
    { "_Pragma not run in #if",
      "#if _Pragma(\"ZAF error \\\"ran\\\"\") 1\n#endif", "",
      "1: error: missing binary operator before token \"(\"\n" },
    { "counter", "__COUNTER__ __COUNTER__\n__COUNTER__", "0 1 2", "" },
  };
  for (const stream_case &c : cases)
    {
      SCOPED_TRACE (c.name);
      stream_fixture f (c.lang);
      cpp_init_special_builtins (f.reader);
      EXPECT_EQ (f.expand (c.text), c.tokens);
      EXPECT_EQ (f.diagnostics (), c.diagnostics);
    }
}

TEST (BuiltinMacrosTest, LocationInsideAnExpansion)
{
  // 0 turns the tracking of macro locations off and 2 is full tracking; the line and column must
  // come out the same.
  for (unsigned char tracking : { 0, 2 })
    {
      SCOPED_TRACE (tracking);
      stream_fixture f;
      cpp_init_special_builtins (f.reader);
      f.opts ().track_macro_expansion = tracking;
      f.push ("#define L __LINE__\n\n  L");
      location_t loc;
      const cpp_token *t;
      // Padding tokens may come before the expansion and carry no spelling, so they are skipped.
      do
        t = cpp_get_token_with_location (f.reader, &loc);
      while (t->type == CPP_PADDING);
      EXPECT_EQ (spell (f.reader, t), "3");
      // Tracked, the token's location lies in a macro map; either way it
      // resolves to where L stands.
      EXPECT_EQ (linemap_in_macro_expansion_p (&f.t.set, loc), tracking != 0);
      const line_map_ordinary *map;
      // A location in a macro map has no line of its own and is first turned into the point of
      // expansion. The map stored by this call belongs to the returned location, and the next call
      // needs both.
      location_t point = linemap_resolve_location (
        &f.t.set, loc, LRK_MACRO_EXPANSION_POINT, &map);
      expanded_location at = linemap_expand_location (&f.t.set, map, point);
      EXPECT_EQ (at.line, 3);
      EXPECT_EQ (at.column, 3);
    }
}
