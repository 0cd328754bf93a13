// Traditional preprocessing on arbitrary bytes.
//
// The first byte chooses the language (low three bits, from a list of
// eight); bit 3 keeps comments, bit 4 keeps them in definitions, bit 5
// registers the built-in macros.  The rest is cut at the first line "%%"
// into a main file and a header a.h, written into a scratch directory that
// is also the search chain.  Every byte of every logical line is read.

#include "preprocess-fuzz.h"
#include "dorize/charset-convert.h"
#include "dorize/files.h"
#include "dorize/internal.h"
#include "dorize/macro.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const c_lang langs[] = { LANG_C89,   LANG_C99,  LANG_C17_EXT, LANG_C23,
                         LANG_CXX98, LANG_CXX17, LANG_CXX20_EXT, LANG_ASM };

volatile unsigned int checksum;

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  if (size < 1)
    return 0;
  unsigned char settings = data[0];
  const char *text = reinterpret_cast<const char *> (data + 1);
  size_t len = size - 1;
  static const std::string dir_name = fuzz_scratch_dir ("traditional-fuzz");
  write_main_and_header (dir_name, text, len);

  line_maps set;
  cpp_reader *reader = make_fuzz_reader (langs[settings & 7], &set);
  cpp_reader_options *o = cpp_get_options (reader);
  o->traditional = 1;
  // A line may push 16 MiB; instrumented, the tiny pushes of a recursive
  // body take seconds to get there.  A smaller budget is met, and its
  // refusal tested, within an input's time.
  reader->trad_bound.least_budget = size_t (1) << 18;
  o->drop_comments = (settings & 0x08) == 0;
  o->drop_comments_in_macros = (settings & 0x10) == 0;
  settle_with_search_dir (reader, dir_name);
  if (settings & 0x20)
    cpp_init_special_builtins (reader);

  std::string main = dir_name + "/main.c";
  if (cpp_open_main_file (reader, main.c_str (), false))
    {
      const trad_line &l = reader->trad_line_buffer;
      while (_cpp_read_logical_line_trad (reader))
        {
          unsigned int sum = 0;
          for (const unsigned char *p = l.base; p < l.cur; p++)
            sum += *p;
          checksum = checksum + sum;
        }
    }
  cpp_release_reader (reader);
  release_line_table (&set);
  return 0;
}
