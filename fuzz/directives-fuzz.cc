// Directives, #if expressions, header search and file stacking on
// arbitrary bytes.
//
// The first byte chooses the language (low three bits, from a list of
// eight) and the settings: bit 3 reads the input as preprocessed, bit 4
// is pedantic, bit 5 turns on the optional warnings of directives and
// expressions, bits 6 and 7 the #if precision (16, 32, 64 or 128); C++20
// reads module control lines.  The rest is cut at each line "%%" into a
// main file and two headers, a.h and b.h, written into a scratch directory
// that is also the search chain; includes nest at most six deep, so that
// the depth limit is met quickly.  Every token of the run is spelled; the
// run ends with its Make rules and its P1689R5 description, written to
// /dev/null.

#include "format-report.h"
#include "preprocess-fuzz.h"
#include "dorize/charset-convert.h"
#include "dorize/directives.h"
#include "dorize/files.h"
#include "dorize/internal.h"
#include "dorize/macro.h"
#include "dorize/rich-location.h"
#include "dorize/spelling.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const c_lang langs[] = { LANG_C89,  LANG_C99,   LANG_C17_EXT,   LANG_C23,
                         LANG_CXX98, LANG_CXX11, LANG_CXX20_EXT, LANG_ASM };
const unsigned int precisions[] = { 16, 32, 64, 128 };

// The scratch directory, made once and emptied of nothing: each input
// rewrites its three files.
const std::string &
scratch ()
{
  static std::string dir = fuzz_scratch_dir ("directives-fuzz");
  return dir;
}

void
write_file (const std::string &name, const char *data, size_t size)
{
  FILE *f = fopen ((scratch () + "/" + name).c_str (), "wb");
  fwrite (data, 1, size, f);
  fclose (f);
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

  // The main file and the two headers.
  static const char *const names[] = { "main.c", "a.h", "b.h" };
  size_t start = 0;
  for (int part = 0; part < 3; part++)
    {
      size_t end = len;
      if (part < 2)
        for (size_t i = start; i + 4 <= len; i++)
          if (memcmp (text + i, "\n%%\n", 4) == 0)
            {
              end = i + 1;
              break;
            }
      size_t from = start < len ? start : len;
      write_file (names[part], text + from, end > from ? end - from : 0);
      start = end + 3;
    }

  line_maps set;
  cpp_reader *reader = make_fuzz_reader (langs[settings & 7], &set);
  cpp_reader_options *o = cpp_get_options (reader);
  o->preprocessed_input = (settings & 0x08) != 0;
  o->pedantic = (settings & 0x10) != 0;
  if (settings & 0x20)
    {
      o->warn_traditional = o->warn_undef = o->warn_sign_change = 1;
      o->warn_unused_macros = o->warn_endif_labels = 1;
      o->warn_c11_c23_compat = o->warn_c90_c99_compat = 1;
    }
  o->precision = precisions[settings >> 6];
  o->module_directives = langs[settings & 7] == LANG_CXX20_EXT;
  // Each level of a file that includes itself reads it all again.
  o->max_include_depth = 6;
  o->deps_style = 2;
  o->deps_phony_targets = 1;
  o->deps_json_format = 1;
  o->remap_header_names = 1;
  settle_with_search_dir (reader, scratch ());

  std::string main = scratch () + "/main.c";
  if (cpp_open_main_file (reader, main.c_str (), false))
    {
      cpp_define (reader, "X=1");
      cpp_add_assertion (reader, "cpu=avr");
      cpp_push_command_line_include (reader, "b.h");
      // Macros that double at each step could make any number of tokens.
      for (int n = 0; n < 200000; n++)
        {
          const cpp_token *token = cpp_get_token (reader);
          if (token->type == CPP_EOF)
            break;
          if (token->type != CPP_PADDING && token->type != CPP_PRAGMA_EOL)
            fputs (reinterpret_cast<const char *> (
                     cpp_token_as_text (reader, token)),
                   discarding_sink ());
        }
    }
  cpp_end_run (reader, discarding_sink (), discarding_sink ());
  cpp_release_reader (reader);
  release_line_table (&set);
  return 0;
}
