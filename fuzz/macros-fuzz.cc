// Macro definition and expansion on arbitrary bytes.
//
// The first byte chooses the language (low three bits, from a list of
// eight), the tracking level (bits 3 and 4: 0, 1, 2, 2), strict
// standard mode (bit 5), pedantic and the optional warnings (bit 6);
// bit 7 turns the assembler of the list into extended C++20.  The rest
// is the main file; it may include itself, at most four deep; the
// standard macros and the built-ins are defined.  At most 200 000 tokens are read, which bounds
// chains of object-like macros that double at each step; every token is
// spelled and every definition printed back.

#include "format-report.h"
#include "preprocess-fuzz.h"
#include "dorize/charset-convert.h"
#include "dorize/files.h"
#include "dorize/internal.h"
#include "dorize/macro.h"
#include "dorize/spelling.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const c_lang langs[] = { LANG_C89,  LANG_C99,   LANG_C17_EXT,   LANG_C23,
                         LANG_CXX98, LANG_CXX11, LANG_CXX20,     LANG_ASM };

const std::string &
scratch ()
{
  static std::string dir = fuzz_scratch_dir ("macros-fuzz");
  return dir;
}

// Prints every macro's definition back.
int
print_definition (cpp_reader *reader, cpp_hashnode *node, void *)
{
  if (node->node_kind == HN_USER_MACRO && node->payload.macro)
    fputs (reinterpret_cast<const char *> (cpp_macro_definition (
             reader, node, node->payload.macro)),
           discarding_sink ());
  return 1;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  if (size < 1)
    return 0;
  unsigned char settings = data[0];
  std::string main = scratch () + "/main.c";
  FILE *f = fopen (main.c_str (), "wb");
  fwrite (data + 1, 1, size - 1, f);
  fclose (f);

  c_lang lang = langs[settings & 7];
  if (lang == LANG_ASM && (settings & 0x80))
    lang = LANG_CXX20_EXT;
  line_maps set;
  cpp_reader *reader = make_fuzz_reader (lang, &set);
  cpp_reader_options *o = cpp_get_options (reader);
  static const unsigned char tracking[] = { 0, 1, 2, 2 };
  o->track_macro_expansion = tracking[(settings >> 3) & 3];
  o->strict_std = (settings & 0x20) != 0;
  if (settings & 0x40)
    {
      o->pedantic = 1;
      o->warn_traditional = o->warn_unused_macros = 1;
      o->warn_c90_c99_compat = 1;
      o->warn_variadic_macros = 1;
    }
  // Each level of a file that includes itself reads it all again.
  o->max_include_depth = 4;
  settle_with_search_dir (reader, scratch ());

  bool opened = cpp_open_main_file (reader, main.c_str (), false);
  // The built-ins and _Pragma are expanded as in any run.
  if (opened)
    cpp_define_standard_macros (reader, 1);
  if (opened)
    for (int n = 0; n < 200000; n++)
      {
        location_t loc;
        const cpp_token *token = cpp_get_token_with_location (reader, &loc);
        if (token->type == CPP_EOF)
          break;
        if (token->type != CPP_PADDING && token->type != CPP_PRAGMA_EOL)
          fputs (reinterpret_cast<const char *> (
                   cpp_token_as_text (reader, token)),
                 discarding_sink ());
      }
  cpp_forall_identifiers (reader, print_definition, nullptr);
  cpp_end_run (reader, nullptr, nullptr);
  cpp_release_reader (reader);
  release_line_table (&set);
  return 0;
}
