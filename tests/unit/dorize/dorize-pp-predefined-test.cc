// What dorize-pp predefines and writes beside the tokens: the standard
// macros of each -std= spelling, the date macros under SOURCE_DATE_EPOCH,
// and unknown pragmas, from _Pragma too, on lines of their own.

#include "dorize-pp-run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs dorize-pp with ARGS in DIR, with ENV before it.
run_result
pp (const std::string &dir, const std::string &env, const std::string &args)
{
  // ENV and ARGS reach the shell unquoted, so that they can hold several words; a caller quotes
  // values that need it.
  return run_in (dir, env + " " + shell_quote (ZAF_DORIZE_PP) + " " + args);
}

} // namespace

TEST (DorizePpPredefinedTest, StandardMacrosOfEachSpelling)
{
  struct row
  {
    const char *std;
    // The expected line. A name that is not predefined comes out as itself, which is how the table
    // shows that a macro is absent.
    const char *out;
  };
  // __STDC__ __STDC_VERSION__ __cplusplus __STDC_UTF_16__ __STDC_HOSTED__
  const char *c89 = "1 __STDC_VERSION__ __cplusplus __STDC_UTF_16__ 1\n";
  const char *c99 = "1 199901L __cplusplus __STDC_UTF_16__ 1\n";
  // Differs from c99 only in __STDC_UTF_16__, the one place in the table where a strict spelling
  // and its extended one part. From C11 on both define it and share a string.
  const char *gnu99 = "1 199901L __cplusplus 1 1\n";
  const char *c11 = "1 201112L __cplusplus 1 1\n";
  const char *c17 = "1 201710L __cplusplus 1 1\n";
  const char *c23 = "1 202000L __cplusplus 1 1\n";
  const char *cxx98 = "1 __STDC_VERSION__ 199711L __STDC_UTF_16__ 1\n";
  const char *cxx11 = "1 __STDC_VERSION__ 201103L 1 1\n";
  const char *cxx14 = "1 __STDC_VERSION__ 201402L 1 1\n";
  const char *cxx17 = "1 __STDC_VERSION__ 201703L 1 1\n";
  const char *cxx20 = "1 __STDC_VERSION__ 202002L 1 1\n";
  const char *cxx23 = "1 __STDC_VERSION__ 202302L 1 1\n";
  const char *cxx26 = "1 __STDC_VERSION__ 202400L 1 1\n";
  // Several spellings name one standard and share its string: c18 with c17, c2x with c23, c++03
  // with c++98, c++2b with c++23.
  const row rows[] = {
    { "c89", c89 },         { "c90", c89 },
    { "iso9899:199409",
      "1 199409L __cplusplus __STDC_UTF_16__ 1\n" },
    { "c99", c99 },         { "c11", c11 },         { "c17", c17 },
    { "c18", c17 },         { "c2x", c23 },         { "c23", c23 },
    { "dax89", c89 },       { "dax90", c89 },       { "dax99", gnu99 },
    { "dax11", c11 },       { "dax17", c17 },       { "dax18", c17 },
    { "dax2x", c23 },       { "dax23", c23 },       { "c++98", cxx98 },
    { "c++03", cxx98 },     { "c++11", cxx11 },     { "c++14", cxx14 },
    { "c++17", cxx17 },     { "c++20", cxx20 },     { "c++2b", cxx23 },
    { "c++23", cxx23 },     { "c++26", cxx26 },     { "dax++98", cxx98 },
    { "dax++03", cxx98 },   { "dax++11", cxx11 },   { "dax++14", cxx14 },
    { "dax++17", cxx17 },   { "dax++20", cxx20 },   { "dax++2b", cxx23 },
    { "dax++23", cxx23 },   { "dax++26", cxx26 },
  };
  temp_dir dir ("dorize-pp");
  write_file (dir.root + "/t.c", "__STDC__ __STDC_VERSION__ __cplusplus "
                                 "__STDC_UTF_16__ __STDC_HOSTED__\n");
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.std);
      // With -P there are no line markers, so the whole output is the single line of values.
      run_result res = pp (dir.root, "", std::string ("-P -std=") + r.std
                                           + " t.c");
      EXPECT_EQ (res.out, r.out);
      EXPECT_EQ (res.status, 0) << res.err;
    }
  // Only the driver's spellings.
  EXPECT_EQ (pp (dir.root, "", "-std=gnu17 t.c").status, 2);
}

TEST (DorizePpPredefinedTest, SourceDateEpoch)
{
  temp_dir dir ("dorize-pp");
  write_file (dir.root + "/t.c", "__DATE__ __TIME__\n");
  // One warning, at __DATE__, covers the line, though __TIME__ is replaced by question marks as
  // well.
  const char *unknown
    = "t.c:1:1: warning: could not determine date and time: Value "
      "too large for defined data type\n";
  struct row
  {
    const char *value;
    const char *out;
    const char *err;
  };
  // Expected values are in UTC. 253402300800 is the first second of the year 10000, which no
  // longer fits the four-digit year of __DATE__; the last value is the largest signed 64-bit
  // number.
  const row rows[] = {
    { "0", "\"Jan  1 1970\" \"00:00:00\"\n", "" },
    { "1700000000", "\"Nov 14 2023\" \"22:13:20\"\n", "" },
    { "253402300800", "\"??? ?? ????\" \"??:??:??\"\n", unknown },
    { "9223372036854775807", "\"??? ?? ????\" \"??:??:??\"\n", unknown },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.value);
      run_result res
        = pp (dir.root, std::string ("SOURCE_DATE_EPOCH=") + r.value, "-P t.c");
      EXPECT_EQ (res.out, r.out);
      EXPECT_EQ (res.err, r.err);
    }
  // Anything but a decimal number is no epoch: the clock, in local time.
  // The clock is read around the run; the coarse clock the run may read
  // lags the one date reads by up to a tick, so a second earlier counts.
  const std::string tz = "TZ=XYZ-5:30 ";
  auto clock_seconds = [] () {
    int status;
    return std::stoll (command_output ("date +%s", &status));
  };
  // Formats a second the way the two macros do, %e padding the day with a blank. TZ=XYZ-5:30 means
  // five and a half hours east of UTC, so a run that wrote UTC would not match.
  auto date_at = [&tz] (long long seconds) {
    int status;
    return command_output (tz + "date -d @" + std::to_string (seconds)
                             + " '+\"%b %e %Y\" \"%H:%M:%S\"'",
                           &status);
  };
  // Empty, trailing letters, a sign, hexadecimal, and a number too large for 64 bits. The last is
  // ignored like the others, whereas the largest 64-bit value above is accepted as a number and
  // then warned about.
  for (const char *value : { "", "12x", "-5", "0x10", "99999999999999999999" })
    {
      SCOPED_TRACE (value);
      long long before = clock_seconds ();
      run_result res = pp (dir.root,
                           tz + "SOURCE_DATE_EPOCH='" + value + "'", "-P t.c");
      long long after = clock_seconds ();
      bool in_range = false;
      // Accepts any second the run could have seen: with before 100 and after 101 it tries 99, 100
      // and 101.
      for (long long t = before - 1; t <= after && !in_range; t++)
        in_range = res.out == date_at (t);
      EXPECT_TRUE (in_range) << res.out;
      EXPECT_EQ (res.err, "");
    }
}

TEST (DorizePpPredefinedTest, PragmaLines)
{
  temp_dir dir ("dorize-pp");
  write_file (dir.root + "/t.c",
              "#define DO(x) _Pragma(#x)\n"
              "a _Pragma(\"omp parallel\") b\n"
              "c DO(foo \"s\") d\n"
              "#pragma ZAF unknown x\n"
              "_Pragma(\"ZAF warning \\\"careful\\\"\") e\n"
              "#pragma push_macro(M)\n");
  run_result r = pp (dir.root, "", "-P t.c");
  EXPECT_EQ (r.out, "a\n#pragma omp parallel\nb\nc\n#pragma foo \"s\"\nd\n"
                    "#pragma ZAF unknown x\ne\n");
  // A pedantic warning is a warning.
  EXPECT_EQ (r.err,
             "t.c:5:13: warning: careful\n"
             "t.c:6:20: error: invalid #pragma push_macro directive\n"
             "t.c:6:21: warning: extra tokens at end of #pragma directive\n");
  // The failure comes from the push_macro error; M lacks the quotes that directive needs.
  EXPECT_EQ (r.status, 1);
}
