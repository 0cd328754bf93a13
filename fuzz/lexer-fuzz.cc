// The lexer on arbitrary bytes.
//
// The first byte chooses the language (low three bits, from a list of
// eight) and the settings: bit 4 keeps comments, bit 5 turns on every
// warning the lexer gives (bidirectional controls, invalid UTF-8, nested
// comments, trigraphs, fall-through comments), bit 6 treats a line that
// starts with '#' as a directive, bit 7 lets '<' begin header names.  The
// rest is lexed twice to its end: as a file's converted buffer, padded,
// and as a pushed text in a block of exactly its size and the newline.
// Every token is spelled within its bound and printed, and every pair is
// checked for pasting.

#include "dorize/internal.h"
#include "dorize/lexer.h"
#include "dorize/rich-location.h"
#include "dorize/spelling.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

const c_lang langs[] = { LANG_C89,  LANG_C11,   LANG_C17_EXT,   LANG_C23,
                         LANG_CXX98, LANG_CXX11, LANG_CXX17_EXT, LANG_CXX20 };

// Formats every report, so that its arguments match its format.
bool
report (cpp_reader *, cpp_diagnostic_level, cpp_warning_reason,
        rich_location *richloc, const char *msgid, va_list *ap)
{
  char text[1024];
  va_list copy;
  va_copy (copy, *ap);
  vsnprintf (text, sizeof text, msgid, copy);
  va_end (copy);
  for (unsigned int i = 0; i < richloc->get_num_locations (); i++)
    if (const range_label *label = richloc->get_range (i)->label)
      if (!label->get_text (i).text)
        abort ();
  return true;
}

FILE *
sink ()
{
  static FILE *null = fopen ("/dev/null", "w");
  return null;
}

void
lex_all (cpp_reader *reader, unsigned char settings)
{
  const bool directives = settings & 0x40;
  const cpp_token *previous = nullptr;
  cpp_token kept;
  for (;;)
    {
      _cpp_ensure_token_slot (reader);
      const cpp_token *token = _cpp_lex_direct (reader);
      if (token->type == CPP_EOF)
        {
          // A directive ends at its line; a real end pops the buffer.
          if (!reader->state.directive_mode)
            return;
          reader->state.directive_mode = 0;
          previous = nullptr;
          continue;
        }
      if (directives && token->type == CPP_HASH
          && (token->flags & TF_LINE_START))
        reader->state.directive_mode = 1;

      size_t bound = cpp_token_len (token);
      unsigned char *text = static_cast<unsigned char *> (malloc (bound + 1));
      for (bool for_string : { false, true })
        if (size_t (cpp_spell_token (reader, token, text, for_string) - text)
            > bound)
          abort ();
      free (text);
      cpp_output_token (token, sink ());
      if (previous)
        cpp_paste_needs_space (reader, previous, token);
      kept = *token;
      previous = &kept;
    }
}

cpp_reader *
make_reader (line_maps *set, unsigned char settings)
{
  cpp_reader *reader = cpp_make_reader (langs[settings & 7], nullptr, set,
                                        nullptr);
  cpp_get_callback_record (reader)->diagnostic = report;
  cpp_reader_options *o = cpp_get_options (reader);
  if (settings & 0x20)
    {
      o->bidi_warn_level = 7;
      o->invalid_utf8_warn_level = 1;
      o->warn_nested_comments = 1;
      o->warn_trigraphs = 1;
      o->fallthrough_comment_level = 3;
      o->pedantic = 1;
      o->warn_cxx11_compat = 1;
    }
  cpp_settle_options (reader);
  reader->state.keep_comments = (settings & 0x10) != 0;
  reader->state.header_names_ok = (settings & 0x80) != 0;
  linemap_add (set, LC_ENTER, 0, "fuzz.c", 1);
  linemap_line_start (set, 1, 127);
  return reader;
}

// What the table keeps until exit; a new one comes for every input.
void
release_table (line_maps *set)
{
  free (set->ordinary_maps.maps);
  free (set->adhoc_entries);
}

// Lexes the buffer PUSH makes in a fresh reader and line table.
template <typename F>
void
lex_in_fresh_reader (unsigned char settings, F push)
{
  line_maps set;
  linemap_initialize (&set, 1);
  cpp_reader *reader = make_reader (&set, settings);
  push (reader);
  lex_all (reader, settings);
  cpp_release_reader (reader);
  release_table (&set);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  if (size == 0)
    return 0;
  unsigned char settings = data[0];
  const unsigned char *text = data + 1;
  size_t len = size - 1;

  // A file's buffer, converted and padded; its pop frees it.
  lex_in_fresh_reader (settings, [&] (cpp_reader *reader) {
    unsigned char *input = static_cast<unsigned char *> (malloc (len + 16));
    if (len)
      memcpy (input, text, len);
    const unsigned char *start;
    off_t converted;
    unsigned char *first = _cpp_convert_input (reader, "UTF-8", input,
                                               len + 16, len, &start,
                                               &converted);
    cpp_push_buffer (reader, first, static_cast<size_t> (converted), 0)
      ->free_on_pop = const_cast<unsigned char *> (start);
  });

  // A pushed text with nothing after its newline.
  unsigned char *exact = static_cast<unsigned char *> (malloc (len + 1));
  if (len)
    memcpy (exact, text, len);
  exact[len] = '\n';
  lex_in_fresh_reader (settings, [&] (cpp_reader *reader) {
    cpp_push_buffer (reader, exact, len, 0);
  });
  free (exact);
  return 0;
}
