// Allocation that never fails: the size adjustments, the out-of-memory line
// and exit status in children whose address space is limited, the formatted
// printing and its buffer-size estimate, and the stack-limit raise.

#include "utility/libvarda.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZAF_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZAF_TEST_ASAN 1
#endif

TEST (xmalloc, size_adjustments)
{
  char *p = static_cast<char *> (xmalloc (0));
  ASSERT_NE (p, nullptr);
  EXPECT_GE (malloc_usable_size (p), 1u);
  p[0] = 'x';
  // A request for 0 bytes keeps the block, resized to 1 byte.
  p = static_cast<char *> (xrealloc (p, 0));
  ASSERT_NE (p, nullptr);
  EXPECT_EQ (p[0], 'x');
  free (p);

  for (auto [count, size] : { std::pair<size_t, size_t> (0, 8), { 8, 0 } })
    {
      SCOPED_TRACE (std::to_string (count) + "x" + std::to_string (size));
      unsigned char *z = static_cast<unsigned char *> (xcalloc (count, size));
      ASSERT_NE (z, nullptr);
      EXPECT_EQ (z[0], 0);
      free (z);
    }
  unsigned char *z = static_cast<unsigned char *> (xcalloc (3, 5));
  for (int i = 0; i < 15; ++i)
    EXPECT_EQ (z[i], 0);
  free (z);

  p = static_cast<char *> (xrealloc (nullptr, 16));
  memset (p, 'a', 16);
  p = static_cast<char *> (xrealloc (p, 4096));
  EXPECT_EQ (std::string (p, 16), std::string (16, 'a'));
  free (p);
}

TEST (xmalloc, copies)
{
  const char src[] = "abcdefgh";
  char *d = static_cast<char *> (xmemdup (src, 3, 8));
  EXPECT_EQ (std::string (d, 8), std::string ("abc\0\0\0\0\0", 8));
  free (d);
  d = static_cast<char *> (xmemdup (src, 0, 0));
  ASSERT_NE (d, nullptr);
  free (d);

  char *s = xstrndup ("abcdef", 3);
  EXPECT_STREQ (s, "abc");
  free (s);
  s = xstrndup ("ab", 10);
  EXPECT_STREQ (s, "ab");
  free (s);
  // The source is not read past n bytes (it need not be terminated).
  const char unterminated[3] = { 'x', 'y', 'z' };
  s = xstrndup (unterminated, 3);
  EXPECT_STREQ (s, "xyz");
  free (s);

  s = xstrdup ("");
  EXPECT_STREQ (s, "");
  free (s);
}

TEST (xmalloc, xstrerror_text)
{
  errno = EINTR;
  EXPECT_STREQ (xstrerror (ENOENT), strerror (ENOENT));
  EXPECT_EQ (errno, EINTR);
}

TEST (xmalloc_death, xmemdup_copy_larger_than_block)
{
  const char src[16] = "abcdefghijklmno";
  EXPECT_DEATH (xmemdup (src, 9, 8),
                "^internal compiler error: in xmemdup, at "
                "utility/xmalloc\\.cc:[0-9]+\n");
}

// The total is the break less the first break, or less the address of
// the environment when none was recorded.  A break below its base
// measures nothing and reads 0, never a difference that wraps: a first
// break above the present one, and a position-independent program whose
// environment (in the shared C library) lies above its heap.
TEST (xmalloc_death, out_of_memory_total_that_cannot_be_measured)
{
  EXPECT_EXIT (
      {
        xmalloc_set_program_name ("");
        xmalloc_first_break = static_cast<char *> (sbrk (0)) + (1 << 20);
        xmalloc_failed (1000);
      },
      ::testing::ExitedWithCode (1),
      "^\nout of memory allocating 1000 bytes after a total of 0 bytes\n$");
  EXPECT_EXIT (
      {
        xmalloc_set_program_name ("");
        xmalloc_first_break = nullptr;
        xmalloc_failed (2421162016u);
      },
      ::testing::ExitedWithCode (1),
      "^\nout of memory allocating 2421162016 bytes after a total of "
      "[0-9]{1,15} bytes\n$");
}

#ifndef ZAF_TEST_ASAN
namespace {

// Leaves room for the process as it stands plus a little, so that a large
// request fails in the allocator rather than anywhere else.
void
limit_address_space ()
{
  unsigned long pages = 0;
  FILE *f = fopen ("/proc/self/statm", "r");
  if (f)
    {
      if (fscanf (f, "%lu", &pages) != 1)
        pages = 0;
      fclose (f);
    }
  rlim_t limit = static_cast<rlim_t> (pages) * sysconf (_SC_PAGESIZE)
                 + (64ul << 20);
  struct rlimit rl = { limit, limit };
  if (setrlimit (RLIMIT_AS, &rl) != 0)
    _exit (77);
}

void
say_cleanup ()
{
  fputs ("cleanup\n", stderr);
}

} // namespace

TEST (xmalloc_death, out_of_memory_line_and_status)
{
  const size_t big = size_t (1) << 30;
  const char *line = "^\ncc: out of memory allocating 1073741824 bytes after "
                     "a total of [0-9]+ bytes\n$";
  EXPECT_EXIT (
      {
        limit_address_space ();
        xmalloc_set_program_name ("cc");
        xmalloc (big);
      },
      ::testing::ExitedWithCode (1), line);
  EXPECT_EXIT (
      {
        limit_address_space ();
        xmalloc_set_program_name ("cc");
        xcalloc (size_t (1) << 15, size_t (1) << 15);
      },
      ::testing::ExitedWithCode (1), line);
  EXPECT_EXIT (
      {
        limit_address_space ();
        xmalloc_set_program_name ("cc");
        xrealloc (xmalloc (16), big);
      },
      ::testing::ExitedWithCode (1), line);
}

TEST (xmalloc_death, out_of_memory_without_name_runs_cleanup)
{
  EXPECT_EXIT (
      {
        limit_address_space ();
        xmalloc_set_program_name ("");
        _xexit_cleanup = say_cleanup;
        xmalloc (size_t (1) << 30);
      },
      ::testing::ExitedWithCode (1),
      "^\nout of memory allocating 1073741824 bytes after a total of "
      "[0-9]+ bytes\ncleanup\n$");
}
#endif

namespace {

std::string
format (const char *fmt, ...) __attribute__ ((format (printf, 1, 2)));

// What the C library itself makes of the format.
std::string
format (const char *fmt, ...)
{
  va_list args;
  va_start (args, fmt);
  char *text = nullptr;
  int len = vasprintf (&text, fmt, args);
  va_end (args);
  std::string out = len >= 0 ? std::string (text, len) : "<error>";
  free (text);
  return out;
}

std::string
taken (char *s)
{
  std::string out (s);
  free (s);
  return out;
}

int
estimate (const char *fmt, ...)
{
  va_list args, fresh;
  va_start (args, fmt);
  va_copy (fresh, args);
  int size = libvarda_vprintf_buffer_size (fmt, args);
  // The caller's list is still unread afterwards.
  char after[64], before[64];
  vsnprintf (after, sizeof after, fmt, args);
  vsnprintf (before, sizeof before, fmt, fresh);
  va_end (fresh);
  va_end (args);
  EXPECT_STREQ (after, before) << fmt;
  return size;
}

} // namespace

// Both sides see the same arguments; the library's own formatting is the
// reference, whatever the estimate would have said.
#define EXPECT_FORMATS(...)                                                  \
  do                                                                         \
    {                                                                        \
      SCOPED_TRACE (#__VA_ARGS__);                                           \
      std::string want = format (__VA_ARGS__);                               \
      EXPECT_EQ (taken (xasprintf (__VA_ARGS__)), want);                     \
    }                                                                        \
  while (0)

TEST (xasprintf, exact_text_for_every_format)
{
  EXPECT_FORMATS ("%s", "");
  EXPECT_FORMATS ("%s: %d\n", "abc", 7);
  EXPECT_FORMATS ("%%|%c|%5s|%-5s|%.2s", 'q', "ab", "cd", "efgh");
  EXPECT_FORMATS ("%hhd %hd %ld %lld %zu %td %jd", static_cast<signed char> (-3),
                  static_cast<short> (-7), -5L,
                  -9000000000LL, size_t (42), ptrdiff_t (-3), intmax_t (77));
  EXPECT_FORMATS ("%#x %#o %X %+d % d %05d", 255u, 8u, 0xabcu, 3, 4, -5);
  EXPECT_FORMATS ("%*d|%-*d|%.*f", 10, 1, -10, 2, 3, 3.14159);
  EXPECT_FORMATS ("%e %E %g %G %a %A", 1.5, -2.5e-300, 1e100, 1e-5, 1.0, 0.5);
  // Wider than any per-conversion allowance.
  EXPECT_FORMATS ("%F", 1e300);
  EXPECT_FORMATS ("%f", DBL_MAX);
  EXPECT_FORMATS ("%Lf", LDBL_MAX);
  EXPECT_FORMATS ("%.5000Lf", 1.0L / 3);
  EXPECT_FORMATS ("%ls|%lc", L"wide", static_cast<wint_t> (L'w'));
  EXPECT_FORMATS ("%p", static_cast<void *> (nullptr));
  EXPECT_FORMATS ("%3000d|%s", 1, std::string (5000, 'y').c_str ());
  // Positional arguments, in any order and repeated.
  EXPECT_FORMATS ("%2$s %1$s %2$s", "one", "two");
  EXPECT_FORMATS ("%3$*1$.*2$f|%4$s", 12, 3, 2.5, "x");
  EXPECT_FORMATS ("%1$s%1$s%1$s%1$s", std::string (300, 'z').c_str ());
}

TEST (xasprintf, percent_m_sees_callers_errno)
{
  errno = ENOENT;
  EXPECT_EQ (taken (xasprintf ("[%m] %s", "x")),
             "[" + std::string (strerror (ENOENT)) + "] x");
  errno = EACCES;
  EXPECT_EQ (taken (xasprintf ("%1$s%m%1$s", "|")),
             "|" + std::string (strerror (EACCES)) + "|");
}

TEST (libvarda_vprintf_buffer_size, worked_examples)
{
  EXPECT_EQ (estimate ("%s: %d\n", "abc", 1), 71);
  EXPECT_EQ (estimate ("%%"), 33);
  EXPECT_EQ (estimate ("%5.2f", 1.0), 351);
  EXPECT_EQ (estimate ("%Lf", 1.0L), 4966);
  EXPECT_EQ (estimate ("%*d", -7, 5), 41);
  EXPECT_EQ (estimate (""), 1);
  EXPECT_EQ (estimate ("abc"), 4);
}

TEST (libvarda_vprintf_buffer_size, flags_lengths_and_arguments_consumed)
{
  // Each row ends in %s so that a wrongly consumed argument shows up in the
  // length of the string it would then take.
  EXPECT_EQ (estimate ("%-+ #0d%s", 1, "abcd"), 10 + 30 + 30 + 4);
  EXPECT_EQ (estimate ("%.*s", -4, "ab"), 5 + 4 + 30 + 2);
  EXPECT_EQ (estimate ("%12.7x%s", 1u, "ab"), 9 + 12 + 7 + 30 + 30 + 2);
  EXPECT_EQ (estimate ("%hd%ld%lld%s", 1, 2L, 3LL, "abc"),
             13 + 30 + 30 + 30 + 30 + 3);
  EXPECT_EQ (estimate ("%zu%td%s", size_t (1), ptrdiff_t (2), "ab"),
             9 + 30 + 30 + 30 + 2);
  EXPECT_EQ (estimate ("%c%p%s", 'x', static_cast<void *> (nullptr), "ab"),
             7 + 30 + 30 + 30 + 2);
  EXPECT_EQ (estimate ("%g%s", 2.0, "ab"), 5 + 338 + 30 + 2);
  EXPECT_EQ (estimate ("%Lg%s", 2.0L, "ab"), 6 + 4962 + 30 + 2);
  // A long count on a floating conversion: the big allowance, a double.
  EXPECT_EQ (estimate ("%lf%s", 2.0, "ab"), 6 + 4962 + 30 + 2);
  // Conversions it does not know add 30 alone.
  EXPECT_EQ (estimate ("%F", 1e300), 3 + 30);
  EXPECT_EQ (estimate ("%a", 1.0), 3 + 30);
}

namespace {

struct limits
{
  rlim_t soft, hard;
};

const rlim_t inf = RLIM_INFINITY;
const rlim_t mib = 1 << 20;

// Sets the stack limits in a child, raises them and reads them back.
// False when this process may not set up the starting limits.
bool
raised_in_child (limits start, unsigned long pref, limits *out)
{
  int fds[2];
  if (pipe (fds) != 0)
    return false;
  pid_t pid = fork ();
  if (pid == 0)
    {
      close (fds[0]);
      struct rlimit rl = { start.soft, start.hard };
      if (setrlimit (RLIMIT_STACK, &rl) != 0)
        _exit (77);
      stack_limit_increase (pref);
      if (getrlimit (RLIMIT_STACK, &rl) != 0)
        _exit (78);
      limits got = { rl.rlim_cur, rl.rlim_max };
      if (write (fds[1], &got, sizeof got) != sizeof got)
        _exit (79);
      _exit (0);
    }
  close (fds[1]);
  bool ok = read (fds[0], out, sizeof *out) == sizeof *out;
  close (fds[0]);
  int status = 0;
  waitpid (pid, &status, 0);
  EXPECT_TRUE (WIFEXITED (status));
  if (WEXITSTATUS (status) == 77)
    return false;
  EXPECT_EQ (WEXITSTATUS (status), 0);
  return ok;
}

} // namespace

TEST (stack_limit_increase, preset_limits)
{
  // A process may lower its hard limit but not raise it: under a finite
  // hard limit below the 128 MiB the rows set, they run scaled down to it,
  // and only those with an unlimited hard limit cannot be set.
  struct rlimit now;
  ASSERT_EQ (getrlimit (RLIMIT_STACK, &now), 0);
  const rlim_t unit
    = now.rlim_max != inf && now.rlim_max < 128 * mib ? now.rlim_max / 128 : mib;
  const unsigned long want = 64 * unit;
  struct row
  {
    const char *name;
    limits start, result;
  } rows[] = {
    { "raised", { 8 * unit, inf }, { 64 * unit, inf } },
    { "raised below a high hard limit", { 8 * unit, 128 * unit },
      { 64 * unit, 128 * unit } },
    { "capped at the hard limit", { 8 * unit, 16 * unit }, { 16 * unit, 16 * unit } },
    { "already the wanted size", { 64 * unit, inf }, { 64 * unit, inf } },
    { "already above", { 128 * unit, inf }, { 128 * unit, inf } },
    { "unlimited", { inf, inf }, { inf, inf } },
    { "at a finite hard limit", { 16 * unit, 16 * unit }, { 16 * unit, 16 * unit } },
  };
  int run = 0;
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      limits got;
      if (!raised_in_child (r.start, want, &got))
        continue;
      ++run;
      EXPECT_EQ (got.soft, r.result.soft);
      EXPECT_EQ (got.hard, r.result.hard);
    }
  if (run == 0)
    GTEST_SKIP () << "cannot set the stack limits here";
}
