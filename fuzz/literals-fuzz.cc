// The values of the literals and numbers the lexer finds in arbitrary
// bytes.
//
// The first byte chooses the language (low three bits, from a list of
// eight) and the settings: bit 3 little-endian, bit 4 pedantic with the
// dialect warnings, bit 5 unsigned char, bit 6 a 16-bit wchar_t, bit 7
// ISO-8859-1 as the execution character set (through iconv).  The second
// chooses the precision of integers (32, 64 or 128).  The rest is lexed
// as a pushed text; every number is classified and, when an integer,
// valued; every run of string literals is interpreted with the kind of
// its first, alone and as a whole, with and without translation, and
// its byte ranges are taken; every character constant is valued.

#include "format-report.h"
#include "dorize/charset-convert.h"
#include "dorize/internal.h"
#include "dorize/lexer.h"
#include "dorize/literals.h"
#include "dorize/numbers.h"
#include "dorize/rich-location.h"
#include "../tests/tools/plain-literal.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const c_lang langs[] = { LANG_C89,  LANG_C17,      LANG_C17_EXT,  LANG_C23,
                         LANG_CXX11, LANG_CXX20_EXT, LANG_CXX23, LANG_CXX26 };

bool
string_kind_p (cpp_ttype type)
{
  return (type >= CPP_STRING && type <= CPP_UTF8STRING)
         || cpp_userdef_string_p (type);
}

bool
char_kind_p (cpp_ttype type)
{
  return (type >= CPP_CHAR && type <= CPP_UTF8CHAR)
         || cpp_userdef_char_p (type);
}

void
interpret_strings (cpp_reader *reader, line_maps *set,
                   const std::vector<cpp_token> &run)
{
  if (run.empty ())
    return;
  const cpp_ttype type = static_cast<cpp_ttype> (run[0].type);
  std::vector<cpp_string> segments;
  std::vector<cpp_string_location_reader> readers;
  for (const cpp_token &t : run)
    {
      segments.push_back (t.val.str);
      readers.emplace_back (t.location, set);
    }

  cpp_string first, out;
  if (cpp_interpret_string (reader, &segments[0], 1, &first, type))
    free (const_cast<unsigned char *> (first.text));
  bool whole = cpp_interpret_string (reader, segments.data (),
                                     segments.size (), &out, type);
  cpp_string untranslated;
  if (cpp_interpret_string_notranslate (reader, segments.data (),
                                        segments.size (), &untranslated, type))
    free (const_cast<unsigned char *> (untranslated.text));
  cpp_substring_ranges ranges;
  const char *err
    = cpp_interpret_string_ranges (reader, segments.data (), readers.data (),
                                   segments.size (), &ranges, type);
  // Each byte of a string kept in the source set has its range.
  if (whole && !err
      && (type == CPP_STRING || type == CPP_UTF8STRING)
      && static_cast<unsigned int> (ranges.get_num_ranges ()) != out.len)
    abort ();
  if (whole)
    free (const_cast<unsigned char *> (out.text));
  count_source_chars (reader, segments[0], CPP_CHAR);
}

void
value_tokens (cpp_reader *reader, line_maps *set)
{
  std::vector<cpp_token> run;
  for (;;)
    {
      _cpp_ensure_token_slot (reader);
      const cpp_token *token = _cpp_lex_direct (reader);
      const cpp_ttype type = static_cast<cpp_ttype> (token->type);
      if (!string_kind_p (type))
        {
          interpret_strings (reader, set, run);
          run.clear ();
        }
      if (type == CPP_EOF)
        return;
      if (string_kind_p (type))
        run.push_back (plain_literal (token));
      else if (char_kind_p (type))
        {
          cpp_token c = plain_literal (token);
          unsigned int chars;
          int is_unsigned;
          cpp_interpret_charconst (reader, &c, &chars, &is_unsigned);
        }
      else if (type == CPP_NUMBER)
        {
          const char *suffix;
          unsigned int flags = cpp_classify_number (reader, token, &suffix,
                                                    token->location);
          if ((flags & CN_CATEGORY) == CN_INTEGER)
            {
              cpp_num n = cpp_interpret_integer (reader, token, flags);
              cpp_num trimmed = num_trim (n, reader->opts.precision);
              if (trimmed.high != n.high || trimmed.low != n.low)
                abort ();
            }
        }
    }
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  if (size < 2)
    return 0;
  const unsigned char settings = data[0];
  static const unsigned int precisions[] = { 32, 64, 128, 64 };
  const unsigned int precision = precisions[data[1] & 3];
  const unsigned char *text = data + 2;
  size_t len = size - 2;

  line_maps set;
  linemap_initialize (&set, 1);
  set.default_range_bits = 5;
  cpp_reader *reader = cpp_make_reader (langs[settings & 7], nullptr, &set,
                                        nullptr);
  cpp_get_callback_record (reader)->diagnostic = format_report;
  cpp_reader_options *o = cpp_get_options (reader);
  o->big_endian = !(settings & 0x08);
  if (settings & 0x10)
    {
      o->pedantic = 1;
      o->warn_traditional = 1;
      o->warn_long_long = 1;
      o->warn_c11_c23_compat = 1;
      o->warn_c90_c99_compat = 1;
    }
  o->unsigned_char = (settings & 0x20) != 0;
  if (settings & 0x40)
    o->wchar_precision = 16;
  if (settings & 0x80)
    o->exec_charset = "ISO-8859-1";
  o->precision = precision;
  cpp_init_converters (reader);
  cpp_settle_options (reader);
  linemap_add (&set, LC_ENTER, 0, "fuzz.c", 1);
  linemap_line_start (&set, 1, 127);

  unsigned char *exact = static_cast<unsigned char *> (malloc (len + 1));
  if (len)
    memcpy (exact, text, len);
  exact[len] = '\n';
  cpp_push_buffer (reader, exact, len, 0);
  value_tokens (reader, &set);
  cpp_host_to_exec_charset (reader, data[1] >> 1);
  cpp_release_reader (reader);
  free (exact);
  free (set.ordinary_maps.maps);
  free (set.adhoc_entries);
  return 0;
}
