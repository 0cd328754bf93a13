// Fuzz target of the regular-expression engine: compiles a fuzzed pattern
// under a fuzzed syntax word and case map, then searches a fuzzed subject
// forwards and backwards, as one piece and split in two, with registers.
//
// Input: 3 bytes of syntax word, 1 byte of options, 2 bytes of pattern
// length (low byte first), the pattern, then the subject.

#include "utility/xregex.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  // A smaller failure stack keeps runs of hostile patterns short.
  xre_max_failures = 200;
  if (size < 6)
    return 0;
  unsigned long syntax = data[0] | (data[1] << 8) | (data[2] << 16);
  syntax &= ~0x100000ul;
  unsigned options = data[3];
  size_t length = data[4] | (data[5] << 8);
  data += 6;
  size -= 6;
  if (length > size)
    length = size;
  const char *pattern = reinterpret_cast<const char *> (data);
  const char *subject = pattern + length;
  int subject_length = static_cast<int> (size - length);

  regex_t re;
  memset (&re, 0, sizeof re);
  unsigned char case_map[256];
  if (options & 1)
    {
      for (int c = 0; c < 256; ++c)
        case_map[c] = isupper (c) ? tolower (c) : c;
      re.case_map = case_map;
    }
  re.newline_anchors = (options >> 1) & 1;
  if (options & 4)
    re.first_bytes = static_cast<char *> (malloc (256));
  if (compile_program (pattern, length, syntax, &re) == 0)
    {
      match_registers regs = { 0, nullptr, nullptr };
      re.not_at_line_start = (options >> 3) & 1;
      re.not_at_line_end = (options >> 4) & 1;
      xre_search (&re, subject, subject_length, 0, subject_length, &regs);
      xre_search (&re, subject, subject_length, subject_length,
                  -subject_length, &regs);
      int split = subject_length / 2;
      xre_search_2 (&re, subject, split, subject + split,
                    subject_length - split, 0, subject_length,
                    (options & 32) ? &regs : nullptr, subject_length);
      free (regs.starts);
      free (regs.ends);
    }
  re.case_map = nullptr;
  xregrelease (&re);

  // The POSIX-style pair on the same bytes, up to the first NUL.
  if (length > 0 && !memchr (pattern, 0, length))
    {
      char *text = static_cast<char *> (malloc (length + 1));
      memcpy (text, pattern, length);
      text[length] = 0;
      char *string = static_cast<char *> (malloc (subject_length + 1));
      memcpy (string, subject, subject_length);
      string[subject_length] = 0;
      regex_t posix;
      if (xregcomp (&posix, text, options >> 4) == 0)
        {
          regmatch_t m[4];
          xregexec (&posix, string, 4, m, options & 3);
        }
      xregrelease (&posix);
      free (text);
      free (string);
    }
  return 0;
}
