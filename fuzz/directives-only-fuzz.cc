// Directives-only scanning on arbitrary bytes.
//
// The first byte chooses the language (low three bits, from a list of
// eight); bit 3 turns digit separators off and bit 4 raw strings, bit 5
// reads module control lines in the C++ languages.  The rest is cut at the
// first line "%%" into a main file and a header a.h, written into a scratch
// directory that is also the search chain.  Every printed byte is read and
// every module-line token spelled.

#include "preprocess-fuzz.h"
#include "dorize/charset-convert.h"
#include "dorize/directives-only.h"
#include "dorize/files.h"
#include "dorize/internal.h"
#include "dorize/macro.h"
#include "dorize/spelling.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const c_lang langs[] = { LANG_C89,   LANG_C17_EXT, LANG_C23,   LANG_CXX98,
                         LANG_CXX14, LANG_CXX17,   LANG_CXX20_EXT, LANG_ASM };

volatile unsigned int checksum;

void
on_task (cpp_reader *reader, directives_only_task task, void *data, ...)
{
  va_list ap;
  va_start (ap, data);
  if (task == DO_PRINT)
    {
      va_arg (ap, unsigned int);
      const unsigned char *start = va_arg (ap, const unsigned char *);
      size_t len = va_arg (ap, size_t);
      unsigned int sum = 0;
      for (size_t i = 0; i < len; i++)
        sum += start[i];
      checksum = checksum + sum;
    }
  else if (task == DO_TOKEN)
    {
      const cpp_token *token = va_arg (ap, const cpp_token *);
      if (token->type != CPP_PRAGMA_EOL && token->type != CPP_PADDING)
        checksum = checksum + cpp_token_as_text (reader, token)[0];
    }
  va_end (ap);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  if (size < 1)
    return 0;
  unsigned char settings = data[0];
  const char *text = reinterpret_cast<const char *> (data + 1);
  size_t len = size - 1;
  static const std::string dir_name
    = fuzz_scratch_dir ("directives-only-fuzz");
  write_main_and_header (dir_name, text, len);

  line_maps set;
  cpp_reader *reader = make_fuzz_reader (langs[settings & 7], &set);
  cpp_reader_options *o = cpp_get_options (reader);
  o->directives_only = 1;
  if (settings & 0x08)
    o->digit_separators = 0;
  if (settings & 0x10)
    o->raw_strings = 0;
  o->module_directives = (settings & 0x20) && o->is_cxx;
  o->max_include_depth = 6;
  settle_with_search_dir (reader, dir_name);

  std::string main = dir_name + "/main.c";
  if (cpp_open_main_file (reader, main.c_str (), false))
    cpp_directive_only_process (reader, nullptr, on_task);
  cpp_release_reader (reader);
  release_line_table (&set);
  return 0;
}
