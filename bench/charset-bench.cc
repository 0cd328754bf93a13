// Character-name lookups against ICU's u_charFromName (when ICU is
// installed), and the UTF-8 validity test against the C library's mbrtowc
// in the C.UTF-8 locale.
// The "peer_over_ours" counters are the figures of interest: the peer's
// time over ours for the same work in the same run (above 1: ours is
// faster).

#include "dorize/charset.h"
#include "dorize/internal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <clocale>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#ifdef ZAF_HAVE_ICU
#include <unicode/uchar.h>
#endif

namespace {

using bench_clock = std::chrono::steady_clock;

double
seconds_since (bench_clock::time_point start)
{
  return std::chrono::duration<double> (bench_clock::now () - start).count ();
}

#ifdef ZAF_HAVE_ICU
// Every 37th named code point of the first three planes, as ICU names it:
// letters, symbols, CJK and Hangul syllables alike.
const std::vector<std::string> &
names ()
{
  static const std::vector<std::string> *list = [] {
    auto *v = new std::vector<std::string>;
    for (UChar32 c = 0x20; c < 0x30000; c += 37)
      {
        char buf[128];
        UErrorCode err = U_ZERO_ERROR;
        int32_t n = u_charName (c, U_UNICODE_CHAR_NAME, buf, sizeof buf, &err);
        if (U_SUCCESS (err) && n > 0)
          v->emplace_back (buf, n);
      }
    return v;
  }();
  return *list;
}

const std::vector<std::string> &
loose_names ()
{
  static const std::vector<std::string> *list = [] {
    auto *v = new std::vector<std::string>;
    for (const std::string &name : names ())
      {
        std::string l = name;
        for (char &ch : l)
          ch = ch == ' ' ? '_' : static_cast<char> (ch | 0x20);
        v->push_back (l);
      }
    return v;
  }();
  return *list;
}

int
exact_all (const std::vector<std::string> &list)
{
  int sum = 0;
  for (const std::string &name : list)
    sum += _cpp_uname2c (name.data (), name.size (), _cpp_uname_tree,
                         nullptr);
  return sum;
}

int
loose_all (const std::vector<std::string> &list)
{
  int sum = 0;
  char proper[uname2c_longest_name + 1];
  for (const std::string &name : list)
    sum += _cpp_uname2c_uax44_lm2 (name.data (), name.size (), proper);
  return sum;
}

int
icu_all (const std::vector<std::string> &list)
{
  int sum = 0;
  for (const std::string &name : list)
    {
      UErrorCode err = U_ZERO_ERROR;
      sum += u_charFromName (U_UNICODE_CHAR_NAME, name.c_str (), &err);
    }
  return sum;
}

// Exact (0) or loose (1) lookups of every name, against ICU's lookup of the
// names as it spells them.
void
name_lookup (benchmark::State &state)
{
  const bool loose = state.range (0) != 0;
  const std::vector<std::string> &ours = loose ? loose_names () : names ();
  double our_seconds = 0, icu_seconds = 0;
  for (auto _ : state)
    {
      auto a = bench_clock::now ();
      benchmark::DoNotOptimize (loose ? loose_all (ours) : exact_all (ours));
      our_seconds += seconds_since (a);
      auto b = bench_clock::now ();
      benchmark::DoNotOptimize (icu_all (names ()));
      icu_seconds += seconds_since (b);
    }
  state.counters["peer_over_ours"] = icu_seconds / our_seconds;
  state.counters["names"] = static_cast<double> (ours.size ());
  state.SetLabel (loose ? "loose" : "exact");
}

#endif

// 1 MiB of ASCII (0) or of mixed text with two-, three- and four-byte
// characters (1).
const std::string &
text (int kind)
{
  static const std::string *built[2] = {};
  if (!built[kind])
    {
      static const char *const words[2][6] = {
        { "int", "main", "(void)", "{", "return 0;", "}" },
        { "caf\xc3\xa9", "\xe4\xb8\x80\xe4\xba\x8c", "na\xc3\xafve", "x",
          "\xf0\x9f\x98\x80", "\xce\xb1\xce\xb2" },
      };
      auto *t = new std::string;
      for (uint32_t state = 1; t->size () < (1 << 20);)
        {
          state = state * 1103515245 + 12345;
          *t += words[kind][(state >> 16) % 6];
          *t += ' ';
        }
      built[kind] = t;
    }
  return *built[kind];
}

bool
mbrtowc_valid (const std::string &s)
{
  mbstate_t st = {};
  const char *p = s.data ();
  size_t left = s.size ();
  while (left > 0)
    {
      wchar_t wc;
      size_t n = mbrtowc (&wc, p, left, &st);
      if (n == static_cast<size_t> (-1) || n == static_cast<size_t> (-2)
          || static_cast<uint32_t> (wc) > 0x10FFFF)
        return false;
      n += n == 0;
      p += n;
      left -= n;
    }
  return true;
}

void
utf8_validity (benchmark::State &state)
{
  if (!setlocale (LC_CTYPE, "C.UTF-8"))
    {
      state.SkipWithError ("no C.UTF-8 locale");
      return;
    }
  const std::string &s = text (static_cast<int> (state.range (0)));
  double our_seconds = 0, libc_seconds = 0;
  for (auto _ : state)
    {
      auto a = bench_clock::now ();
      benchmark::DoNotOptimize (cpp_valid_utf8_p (s.data (), s.size ()));
      our_seconds += seconds_since (a);
      auto b = bench_clock::now ();
      benchmark::DoNotOptimize (mbrtowc_valid (s));
      libc_seconds += seconds_since (b);
    }
  state.counters["peer_over_ours"] = libc_seconds / our_seconds;
  state.SetBytesProcessed (state.iterations () * s.size ());
  state.SetLabel (state.range (0) ? "mixed" : "ascii");
}

} // namespace

#ifdef ZAF_HAVE_ICU
BENCHMARK (name_lookup)->DenseRange (0, 1)->Unit (benchmark::kMillisecond);
#endif
BENCHMARK (utf8_validity)->DenseRange (0, 1)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN ();
