// Lexing a generated source of several megabytes, against clang -E -P on
// the same file.  The figure of interest is "ratio": our tokens per second
// over clang's for the file's tokens (above 1: ours is faster).  Clang
// also expands macros and writes its output, and starts a process.

#include "dorize/internal.h"
#include "dorize/lexer.h"

#include "versus-clang.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Code shaped like C: declarations, expressions, literals, comments, a
// spliced line; no directives, which the lexer alone would not run.
std::string
generated_source (size_t min_bytes)
{
  std::string text;
  for (unsigned int i = 0; text.size () < min_bytes; i++)
    {
      char block[1024];
      snprintf (block, sizeof block,
                "/* Block %u: a function and its data. */\n"
                "static const unsigned char table_%u[] = { 0x%02x, %u, 'a', "
                "'\\n', 077 };\n"
                "int\nfunction_%u (int count, const char *name)\n{\n"
                "  // Scale the count.\n"
                "  double scale = %u.5e-3 * count + table_%u[count %% 5];\n"
                "  for (int i = 0; i < count; ++i)\n"
                "    if (name[i] == '\\0' || name[i] >= 0x7f)\n"
                "      return i << 2 | (int) scale;\n"
                "  const char *message = \"value %u: \" \\\n"
                "    \"continued string\";\n"
                "  return count > %u ? -1 : count * 3 / 2 %% 7;\n}\n\n",
                i, i, i & 0xff, i, i, i, i, i, i);
      text += block;
    }
  return text;
}

bool
quiet (cpp_reader *, cpp_diagnostic_level, cpp_warning_reason,
       rich_location *, const char *, va_list *)
{
  return true;
}

// Lexes TEXT to its end; returns the number of tokens.
size_t
lex_text (const std::string &text)
{
  line_maps set;
  linemap_initialize (&set, 1);
  // As a compiler sets it: short token ranges pack into their locations.
  set.default_range_bits = 5;
  linemap_add (&set, LC_ENTER, 0, "bench.c", 1);
  linemap_line_start (&set, 1, 127);
  cpp_reader *reader = cpp_make_reader (LANG_C17_EXT, nullptr, &set, nullptr);
  cpp_get_callback_record (reader)->diagnostic = quiet;
  cpp_settle_options (reader);
  // Lexing rewrites spliced lines in place: it gets its own copy.
  unsigned char *copy = static_cast<unsigned char *> (malloc (text.size ()
                                                              + 16));
  memcpy (copy, text.data (), text.size ());
  memset (copy + text.size (), 0, 16);
  copy[text.size ()] = '\n';
  cpp_push_buffer (reader, copy, text.size (), 0)->free_on_pop = copy;
  size_t count = 0;
  for (;;)
    {
      _cpp_ensure_token_slot (reader);
      if (_cpp_lex_direct (reader)->type == CPP_EOF)
        break;
      count++;
    }
  cpp_release_reader (reader);
  free (set.ordinary_maps.maps);
  free (set.adhoc_entries);
  return count;
}

void
bm_lex (benchmark::State &state)
{
  std::string text = generated_source (4 << 20);
  char path[] = "/tmp/lexer-bench-XXXXXX.c";
  int fd = mkstemps (path, 2);
  if (fd < 0 || write (fd, text.data (), text.size ())
                  != static_cast<ssize_t> (text.size ()))
    {
      state.SkipWithError ("cannot write the source");
      return;
    }
  close (fd);
  time_against_clang (state,
                      std::string ("clang -E -P ") + path
                        + " -o /dev/null 2>/dev/null",
                      [&] { return lex_text (text); });
  unlink (path);
  state.counters["bytes"] = static_cast<double> (text.size ());
}
BENCHMARK (bm_lex)->Unit (benchmark::kMillisecond)->Iterations (5);

} // namespace

BENCHMARK_MAIN ();
