// Allocation that never returns failure, formatted printing into new
// strings, strerror with a fallback and the stack-limit raise.

#include "utility/libvarda.h"

#include "diagnostic-core.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

extern char **environ;

const char *xmalloc_program_name = "";
void *xmalloc_first_break;
void (*_xexit_cleanup) (void);

// Room for "undocumented error #" and a 20-digit number.
static char xstrerror_buffer[43];

void
xmalloc_set_program_name (const char *name)
{
  xmalloc_program_name = name;
  if (!xmalloc_first_break)
    xmalloc_first_break = sbrk (0);
}

void
xmalloc_failed (size_t size)
{
  // The break measured from the first break, or from the environment when
  // none was recorded.  A break below that base (the environment mapped
  // above the heap, or a heap given back since) measures nothing: the line
  // says 0 then, rather than a difference that wraps, and keeps its words.
  uintptr_t base = xmalloc_first_break
                       ? reinterpret_cast<uintptr_t> (xmalloc_first_break)
                       : reinterpret_cast<uintptr_t> (&environ);
  void *now = sbrk (0);
  uintptr_t at = reinterpret_cast<uintptr_t> (now);
  size_t total = now != reinterpret_cast<void *> (-1) && at >= base
                     ? static_cast<size_t> (at - base)
                     : 0;
  fprintf (stderr,
           "\n%s%sout of memory allocating %lu bytes after a total of %lu bytes\n",
           xmalloc_program_name, *xmalloc_program_name ? ": " : "",
           static_cast<unsigned long> (size), static_cast<unsigned long> (total));
  xexit (1);
}

void
xexit (int status)
{
  if (_xexit_cleanup)
    _xexit_cleanup ();
  exit (status);
}

void *
xmalloc (size_t size)
{
  if (size == 0)
    size = 1;
  void *p = malloc (size);
  if (!p)
    xmalloc_failed (size);
  return p;
}

void *
xcalloc (size_t count, size_t size)
{
  if (count == 0 || size == 0)
    count = size = 1;
  void *p = calloc (count, size);
  if (!p)
    xmalloc_failed (count * size);
  return p;
}

void *
xrealloc (void *old, size_t size)
{
  if (size == 0)
    size = 1;
  void *p = old ? realloc (old, size) : malloc (size);
  if (!p)
    xmalloc_failed (size);
  return p;
}

void *
xmemdup (const void *src, size_t copy_size, size_t alloc_size)
{
  // Copying more than was allocated would overrun the new block.
  zaf_assert (copy_size <= alloc_size);
  void *p = xmalloc (alloc_size);
  memcpy (p, src, copy_size);
  memset (static_cast<char *> (p) + copy_size, 0, alloc_size - copy_size);
  return p;
}

char *
xstrdup (const char *s)
{
  size_t len = strlen (s);
  return static_cast<char *> (memcpy (xmalloc (len + 1), s, len + 1));
}

char *
xstrndup (const char *s, size_t n)
{
  size_t len = strnlen (s, n);
  char *p = static_cast<char *> (xmalloc (len + 1));
  memcpy (p, s, len);
  p[len] = '\0';
  return p;
}

const char *
xstrerror (int errnum)
{
  int saved = errno;
  const char *text = strerror (errnum);
  if (!text || !*text)
    {
      snprintf (xstrerror_buffer, sizeof xstrerror_buffer,
                "undocumented error #%d", errnum);
      text = xstrerror_buffer;
    }
  errno = saved;
  return text;
}

char *
xasprintf (const char *format, ...)
{
  va_list args;
  va_start (args, format);
  char *result = xvasprintf (format, args);
  va_end (args);
  return result;
}

// The buffer is sized by vsnprintf itself: positional arguments, %m and
// conversions the estimate does not know could outgrow any estimate.
char *
xvasprintf (const char *format, va_list args)
{
  // %m must see the caller's errno in both passes, whatever malloc does.
  int saved_errno = errno;
  va_list copy;
  va_copy (copy, args);
  int len = vsnprintf (nullptr, 0, format, copy);
  va_end (copy);
  if (len < 0)
    // Only an unformattable request gets here; xvasprintf never fails.
    return xstrdup ("");
  char *result = static_cast<char *> (xmalloc (static_cast<size_t> (len) + 1));
  errno = saved_errno;
  vsnprintf (result, static_cast<size_t> (len) + 1, format, args);
  return result;
}

static int
add_decimal (const char **p)
{
  int value = 0;
  while (**p >= '0' && **p <= '9')
    {
      if (value < INT_MAX / 10)
        value = value * 10 + (**p - '0');
      ++*p;
    }
  return value;
}

int
libvarda_vprintf_buffer_size (const char *format, va_list args)
{
  va_list ap;
  va_copy (ap, args);
  long total = static_cast<long> (strlen (format)) + 1;
  for (const char *p = format; *p; ++p)
    {
      if (*p != '%')
        continue;
      ++p;
      while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
        ++p;
      // A width or a precision; "*" takes it from the arguments.
      auto field = [&] () -> long {
        if (*p != '*')
          return add_decimal (&p);
        ++p;
        return labs (static_cast<long> (va_arg (ap, int)));
      };
      total += field ();
      if (*p == '.')
        {
          ++p;
          total += field ();
        }
      int count = 0;
      bool long_double = false;
      for (;; ++p)
        {
          if (*p == 'h')
            continue;
          if (*p == 'l' || *p == 'L')
            {
              long_double |= *p == 'L';
              ++count;
              continue;
            }
          if (*p == 'z')
            {
              count = 3;
              continue;
            }
          if (*p == 't')
            {
              count = 4;
              continue;
            }
          break;
        }
      if (!*p)
        break;
      total += 30;
      switch (*p)
        {
        case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
          switch (count)
            {
            case 0: (void) va_arg (ap, int); break;
            case 1: (void) va_arg (ap, long); break;
            case 2: (void) va_arg (ap, long long); break;
            case 3: (void) va_arg (ap, size_t); break;
            case 4: (void) va_arg (ap, ptrdiff_t); break;
            default: break;
            }
          break;
        case 'c':
          (void) va_arg (ap, int);
          break;
        case 'p': case 'n':
          (void) va_arg (ap, void *);
          break;
        case 'e': case 'E': case 'f': case 'g': case 'G':
          if (long_double)
            (void) va_arg (ap, long double);
          else
            (void) va_arg (ap, double);
          total += count ? 4932 : 308;
          break;
        case 's':
          {
            const char *s = va_arg (ap, const char *);
            total += static_cast<long> (strlen (s));
          }
          break;
        default:
          break;
        }
      if (total > INT_MAX)
        total = INT_MAX;
    }
  va_end (ap);
  return static_cast<int> (total);
}

void
stack_limit_increase (unsigned long pref)
{
  struct rlimit rlim;
  if (getrlimit (RLIMIT_STACK, &rlim) != 0)
    return;
  rlim_t want = static_cast<rlim_t> (pref);
  if (rlim.rlim_cur == RLIM_INFINITY || rlim.rlim_cur >= want)
    return;
  if (rlim.rlim_max != RLIM_INFINITY && rlim.rlim_max <= rlim.rlim_cur)
    return;
  rlim.rlim_cur = want;
  if (rlim.rlim_max != RLIM_INFINITY && rlim.rlim_cur > rlim.rlim_max)
    rlim.rlim_cur = rlim.rlim_max;
  setrlimit (RLIMIT_STACK, &rlim);
}
