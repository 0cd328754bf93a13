// dorize-pp: runs the preprocessor library on one file for the tests.
//
//   dorize-pp --tokens|--values [-std=STD] [-fextended-identifiers]
//             [-pedantic] [-finput-charset=CS] [-fexec-charset=CS]
//             [-fwide-exec-charset=CS] [-funsigned-char] [--little-endian]
//             [-fdiagnostics-show-caret] FILE
//
// --tokens lexes FILE and prints one line per token up to the end of the
// file: "LINE:COL KIND SPELLING", a tab, then TF_LINE_START and
// TF_WHITE_BEFORE when the token has them.  Bytes of the spelling below
// 0x20 and 0x7F are written as \xhh.  --values adds another tab and the
// token's value at 64-bit precision: for a number its classification in
// hex and, for an integer, its value in decimal with " unsigned" and
// " overflow" when they hold; for a string its bytes as hex pairs, the
// terminator included; for a character constant its value, the number of
// characters and "signed" or "unsigned"; for an identifier its text.
// STD takes the driver's spellings; the default is dax17.  Diagnostics
// print as the driver's do, quoting their source lines under
// -fdiagnostics-show-caret; the status is 1 after an error.

#include "diagnostic.h"
#include "dorize/charset-convert.h"
#include "dorize/internal.h"
#include "dorize/literals.h"
#include "dorize/numbers.h"
#include "dorize/spelling.h"
#include "input.h"
#include "plain-literal.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

struct std_name
{
  const char *name;
  c_lang lang;
};

const std_name std_names[] = {
  { "c89", LANG_C89 },          { "c99", LANG_C99 },
  { "c11", LANG_C11 },          { "c17", LANG_C17 },
  { "c2x", LANG_C23 },          { "dax11", LANG_C11_EXT },
  { "dax17", LANG_C17_EXT },    { "c++98", LANG_CXX98 },
  { "c++11", LANG_CXX11 },      { "c++14", LANG_CXX14 },
  { "c++17", LANG_CXX17 },      { "c++20", LANG_CXX20 },
  { "c++23", LANG_CXX23 },      { "dax++17", LANG_CXX17_EXT },
};

bool
report (cpp_reader *, cpp_diagnostic_level level, cpp_warning_reason,
        rich_location *richloc, const char *msg, va_list *ap)
{
  diagnostic_t kind = DIAG_WARNING;
  switch (level)
    {
    case CPP_DL_ERROR: kind = DIAG_ERROR; break;
    case CPP_DL_ICE: kind = DIAG_ICE; break;
    case CPP_DL_NOTE: kind = DIAG_NOTE; break;
    case CPP_DL_FATAL: kind = DIAG_FATAL; break;
    default: break;
    }
  diagnostic_info diagnostic;
  diagnostic_set_info_translated (&diagnostic, msg, ap, richloc, kind);
  return global_dc->report_diagnostic (&diagnostic);
}

void
print_token (const cpp_token *token, cpp_reader *reader)
{
  expanded_location where = expand_location (token->location);
  printf ("%d:%d %s ", where.line, where.column,
          _cpp_token_kind_names[token->type]);
  if (token->type != CPP_EOF)
    {
      unsigned char *text
        = static_cast<unsigned char *> (malloc (cpp_token_len (token) + 1));
      unsigned char *end = cpp_spell_token (reader, token, text, true);
      for (unsigned char *p = text; p < end; p++)
        if (*p < 0x20 || *p == 0x7F)
          printf ("\\x%02x", *p);
        else
          putchar (*p);
      free (text);
    }
  putchar ('\t');
  const char *sep = "";
  if (token->flags & TF_LINE_START)
    printf ("TF_LINE_START"), sep = " ";
  if (token->flags & TF_WHITE_BEFORE)
    printf ("%sTF_WHITE_BEFORE", sep);
}

void
print_number_value (const cpp_token *token, cpp_reader *reader)
{
  unsigned int flags = cpp_classify_number (reader, token, nullptr,
                                            token->location);
  printf ("0x%x", flags);
  if ((flags & CN_CATEGORY) != CN_INTEGER)
    return;
  cpp_num value = cpp_interpret_integer (reader, token, flags);
  if (value.is_unsigned)
    printf (" %" PRIu64 " unsigned", value.low);
  else
    printf (" %" PRId64, static_cast<int64_t> (value.low));
  if (value.overflow)
    printf (" overflow");
}

void
print_value (const cpp_token *token, cpp_reader *reader)
{
  putchar ('\t');
  switch (token->type)
    {
    case CPP_NUMBER:
      print_number_value (token, reader);
      break;
    case CPP_NAME:
      fputs (_cpp_node_name (token->val.node.node), stdout);
      break;
    case CPP_STRING: case CPP_WSTRING: case CPP_STRING16: case CPP_STRING32:
    case CPP_UTF8STRING: case CPP_STRING_USERDEF: case CPP_WSTRING_USERDEF:
    case CPP_STRING16_USERDEF: case CPP_STRING32_USERDEF:
    case CPP_UTF8STRING_USERDEF:
      {
        cpp_token plain = plain_literal (token);
        cpp_string bytes;
        if (!cpp_interpret_string (reader, &plain.val.str, 1, &bytes,
                                   static_cast<cpp_ttype> (plain.type)))
          break;
        for (unsigned int i = 0; i < bytes.len; i++)
          printf ("%s%02x", i ? " " : "", bytes.text[i]);
        free (const_cast<unsigned char *> (bytes.text));
        break;
      }
    case CPP_CHAR: case CPP_WCHAR: case CPP_CHAR16: case CPP_CHAR32:
    case CPP_UTF8CHAR: case CPP_CHAR_USERDEF: case CPP_WCHAR_USERDEF:
    case CPP_CHAR16_USERDEF: case CPP_CHAR32_USERDEF:
    case CPP_UTF8CHAR_USERDEF:
      {
        cpp_token plain = plain_literal (token);
        unsigned int chars;
        int is_unsigned;
        cppchar_t value
          = cpp_interpret_charconst (reader, &plain, &chars, &is_unsigned);
        if (is_unsigned)
          printf ("%u %u unsigned", value, chars);
        else
          printf ("%d %u signed", static_cast<int> (value), chars);
        break;
      }
    default:
      break;
    }
}

[[noreturn]] void
usage ()
{
  fprintf (stderr,
           "usage: dorize-pp --tokens|--values [-std=STD] "
           "[-fextended-identifiers] [-pedantic] [-finput-charset=CS] "
           "[-fexec-charset=CS] [-fwide-exec-charset=CS] [-funsigned-char] "
           "[--little-endian] [-fdiagnostics-show-caret] FILE\n");
  exit (2);
}

} // namespace

int
main (int argc, char **argv)
{
  progname = "dorize-pp";
  const char *path = nullptr;
  const char *charset = nullptr, *exec_charset = nullptr,
             *wide_exec_charset = nullptr;
  c_lang lang = LANG_C17_EXT;
  bool tokens = false, values = false, extended_identifiers = false,
       pedantic = false, unsigned_char = false, little_endian = false,
       show_caret = false;
  for (int i = 1; i < argc; i++)
    {
      const char *arg = argv[i];
      if (strcmp (arg, "--tokens") == 0)
        tokens = true;
      else if (strcmp (arg, "--values") == 0)
        tokens = values = true;
      else if (strcmp (arg, "-fextended-identifiers") == 0)
        extended_identifiers = true;
      else if (strcmp (arg, "-pedantic") == 0)
        pedantic = true;
      else if (strcmp (arg, "-funsigned-char") == 0)
        unsigned_char = true;
      else if (strcmp (arg, "--little-endian") == 0)
        little_endian = true;
      else if (strcmp (arg, "-fdiagnostics-show-caret") == 0)
        show_caret = true;
      else if (strncmp (arg, "-finput-charset=", 16) == 0)
        charset = arg + 16;
      else if (strncmp (arg, "-fexec-charset=", 15) == 0)
        exec_charset = arg + 15;
      else if (strncmp (arg, "-fwide-exec-charset=", 20) == 0)
        wide_exec_charset = arg + 20;
      else if (strncmp (arg, "-std=", 5) == 0)
        {
          const std_name *found = nullptr;
          for (const std_name &s : std_names)
            if (strcmp (arg + 5, s.name) == 0)
              found = &s;
          if (!found)
            usage ();
          lang = found->lang;
        }
      else if (arg[0] != '-' && !path)
        path = arg;
      else
        usage ();
    }
  if (!tokens || !path)
    usage ();

  global_dc->initialize (0);
  global_dc->print_column = true;
  global_dc->source_printing_options.enabled = show_caret;
  static line_maps set;
  linemap_initialize (&set, BUILTINS_LOCATION);
  // As a compiler sets it: short token ranges pack into their locations.
  set.default_range_bits = 5;
  line_table = &set;

  cpp_reader *reader = cpp_make_reader (lang, nullptr, &set, nullptr);
  cpp_get_callback_record (reader)->diagnostic = report;
  cpp_reader_options *opts = cpp_get_options (reader);
  if (extended_identifiers)
    opts->ucn_identifiers = 1;
  if (charset)
    opts->input_charset = charset;
  if (exec_charset)
    opts->exec_charset = exec_charset;
  if (wide_exec_charset)
    opts->wide_exec_charset = wide_exec_charset;
  opts->pedantic = pedantic;
  opts->unsigned_char = unsigned_char;
  opts->big_endian = !little_endian;
  if (values)
    opts->precision = 64;
  cpp_init_converters (reader);
  cpp_settle_options (reader);

  cpp_source_file file = {};
  file.name = file.path = path;
  file.fd = -1;
  if (!open_source_file (&file))
    error ("%s: %s", path, strerror (file.err_no));
  else if (read_file_contents (reader, &file, 0, opts->input_charset))
    {
      linemap_add (&set, LC_ENTER, 0, path, 1);
      linemap_line_start (&set, 1, 127);
      cpp_buffer *buffer = cpp_push_buffer (
        reader, file.buffer, static_cast<size_t> (file.st.st_size), 0);
      // Pushed as a plain text until files are stacked, so its pop frees
      // it.
      buffer->free_on_pop = const_cast<unsigned char *> (file.buffer_start);
      for (;;)
        {
          _cpp_ensure_token_slot (reader);
          const cpp_token *token = _cpp_lex_direct (reader);
          print_token (token, reader);
          if (values)
            print_value (token, reader);
          putchar ('\n');
          if (token->type == CPP_EOF)
            break;
        }
      fflush (stdout);
    }
  if (file.fd >= 0)
    close (file.fd);

  cpp_release_reader (reader);
  global_dc->finish ();
  return seen_error () ? 1 : 0;
}
