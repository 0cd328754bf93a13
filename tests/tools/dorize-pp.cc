// dorize-pp: runs the preprocessor library on one file for the tests.
//
//   dorize-pp --tokens [-std=STD] [-fextended-identifiers]
//             [-finput-charset=CS] FILE
//
// --tokens lexes FILE and prints one line per token up to the end of the
// file: "LINE:COL KIND SPELLING", a tab, then TF_LINE_START and
// TF_WHITE_BEFORE when the token has them.  Bytes of the spelling below
// 0x20 and 0x7F are written as \xhh.  STD takes the driver's spellings;
// the default is dax17.  Diagnostics print as the driver's do; the status
// is 1 after an error.

#include "diagnostic.h"
#include "dorize/charset-convert.h"
#include "dorize/internal.h"
#include "dorize/spelling.h"
#include "input.h"

#include <cerrno>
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
  putchar ('\n');
}

[[noreturn]] void
usage ()
{
  fprintf (stderr, "usage: dorize-pp --tokens [-std=STD] "
                   "[-fextended-identifiers] [-finput-charset=CS] FILE\n");
  exit (2);
}

} // namespace

int
main (int argc, char **argv)
{
  progname = "dorize-pp";
  const char *path = nullptr;
  const char *charset = nullptr;
  c_lang lang = LANG_C17_EXT;
  bool tokens = false, extended_identifiers = false;
  for (int i = 1; i < argc; i++)
    {
      const char *arg = argv[i];
      if (strcmp (arg, "--tokens") == 0)
        tokens = true;
      else if (strcmp (arg, "-fextended-identifiers") == 0)
        extended_identifiers = true;
      else if (strncmp (arg, "-finput-charset=", 16) == 0)
        charset = arg + 16;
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
