// dorize-pp: runs the preprocessor library on one file for the tests.
//
//   dorize-pp --tokens|--values [-std=STD] [-fextended-identifiers]
//             [-pedantic] [-finput-charset=CS] [-fexec-charset=CS]
//             [-fwide-exec-charset=CS] [-funsigned-char] [--little-endian]
//             [-fdiagnostics-show-caret] FILE
//   dorize-pp [-std=STD] [-I DIR] [-isystem DIR] [-iquote DIR]
//             [-D NAME[=VAL]] [-U NAME] [-include FILE] [-P] [-M|-MM]
//             [-MD|-MMD] [-MF FILE] [-MT TARGET] [-MP]
//             [-fdeps-format=p1689r5 -fdeps-file=F -fdeps-target=T]
//             [-fdirectives-only] [-traditional] FILE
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
//
// Without --tokens or --values it preprocesses FILE to standard output:
// line markers "# N "FILE" FLAGS" (1 entering a file, 2 returning to one,
// 3 a system header) unless -P, each source line's tokens on one line,
// apart wherever their spellings written together would lex as other
// tokens (a '#' after other tokens stays with them, even from a later
// line), unknown pragmas and #ident on lines of their own.  Headers are
// searched along -iquote, -I and -isystem in that order; -D and -U run in
// order, then -include, then FILE.  -M and -MM write Make rules instead of the
// text, -MD and -MMD beside it (to -MF, else FILE's base name with ".d");
// -fdeps-file receives the P1689R5 description with -fdeps-target as the
// primary output.  The standard macros of STD are predefined, and the date
// macros read SOURCE_DATE_EPOCH when it is set to a decimal number.  #if
// uses the host's types: 64-bit arithmetic, 32-bit int, signed char and
// wchar_t, little-endian.  -fdirectives-only copies the text between
// directives as it stands, writes each #define and #undef of a file on a
// line of its own and the tokens of module lines.  -traditional writes
// each logical line of traditional preprocessing.

#include "diagnostic.h"
#include "dorize/charset-convert.h"
#include "dorize/directives-only.h"
#include "dorize/directives.h"
#include "dorize/files.h"
#include "dorize/internal.h"
#include "dorize/lexer.h"
#include "dorize/literals.h"
#include "dorize/macro.h"
#include "dorize/mkdeps.h"
#include "dorize/numbers.h"
#include "dorize/spelling.h"
#include "input.h"
#include "plain-literal.h"
#include "utility/libvarda.h"

#include <algorithm>
#include <string>
#include <vector>

#include <cerrno>
#include <cstdarg>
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
  { "c89", LANG_C89 },           { "c90", LANG_C89 },
  { "iso9899:199409", LANG_C94 }, { "c99", LANG_C99 },
  { "c11", LANG_C11 },           { "c17", LANG_C17 },
  { "c18", LANG_C17 },           { "c2x", LANG_C23 },
  { "c23", LANG_C23 },           { "dax89", LANG_C89_EXT },
  { "dax90", LANG_C89_EXT },     { "dax99", LANG_C99_EXT },
  { "dax11", LANG_C11_EXT },     { "dax17", LANG_C17_EXT },
  { "dax18", LANG_C17_EXT },     { "dax2x", LANG_C23_EXT },
  { "dax23", LANG_C23_EXT },     { "c++98", LANG_CXX98 },
  { "c++03", LANG_CXX98 },       { "c++11", LANG_CXX11 },
  { "c++14", LANG_CXX14 },       { "c++17", LANG_CXX17 },
  { "c++20", LANG_CXX20 },       { "c++2b", LANG_CXX23 },
  { "c++23", LANG_CXX23 },       { "c++26", LANG_CXX26 },
  { "dax++98", LANG_CXX98_EXT }, { "dax++03", LANG_CXX98_EXT },
  { "dax++11", LANG_CXX11_EXT }, { "dax++14", LANG_CXX14_EXT },
  { "dax++17", LANG_CXX17_EXT }, { "dax++20", LANG_CXX20_EXT },
  { "dax++2b", LANG_CXX23_EXT }, { "dax++23", LANG_CXX23_EXT },
  { "dax++26", LANG_CXX26_EXT },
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
  // A warning of this level is shown inside system headers too.
  bool in_system_headers = global_dc->warnings_in_system_headers;
  if (level == CPP_DL_WARNING_SYSHDR)
    global_dc->warnings_in_system_headers = true;
  bool shown = global_dc->report_diagnostic (&diagnostic);
  global_dc->warnings_in_system_headers = in_system_headers;
  return shown;
}

// The language -std=NAME names; false for a name it does not know.
bool
lang_of_std (const char *name, c_lang *lang)
{
  for (const std_name &s : std_names)
    if (strcmp (name, s.name) == 0)
      {
        *lang = s.lang;
        return true;
      }
  return false;
}

// The diagnostic context, a line table that packs short token ranges into
// their locations as a compiler's does, and a reader for LANG that reports
// through the context.
cpp_reader *
start_run (c_lang lang)
{
  global_dc->initialize (0);
  global_dc->print_column = true;
  // The reader starts a file after its byte-order mark, and so do the
  // columns of the quoted lines.
  global_dc->set_input_charset_callback (nullptr, true);
  static line_maps set;
  linemap_initialize (&set, BUILTINS_LOCATION);
  set.default_range_bits = 5;
  line_table = &set;
  cpp_reader *reader = cpp_make_reader (lang, nullptr, &set, nullptr);
  cpp_get_callback_record (reader)->diagnostic = report;
  return reader;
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

// ---- Preprocessing -------------------------------------------------------

// Where the output stands: the file and line the text is at, and the last
// token written on the current line.
struct output_state
{
  FILE *out;
  bool markers;              // line markers, unless -P
  bool quiet;                // nothing reaches the output
  bool setting_up;           // file changes of the command-line phase
  const char *file;
  unsigned int line;         // the library's width for line numbers
  bool line_empty;
  const cpp_token *prev;
  const unsigned char *prev_text;
  bool pending_space;        // padding stood for white space
};

output_state output;

// The library's paste table leaves out pairs whose spellings, written
// together, lex as other tokens (x and 1.5 as x1 .5, L and 'c' as one
// character constant), so each pair it lets through is lexed again, joined,
// by a reader of its own with the main reader's settings: a space goes
// between them unless that gives the two tokens back.  The reader is made
// anew now and then, so that its line table stays small.
struct relexer
{
  cpp_reader *reader;
  line_maps *set;
  unsigned int uses;
};

relexer relex;

bool
report_nothing (cpp_reader *, cpp_diagnostic_level, cpp_warning_reason,
                rich_location *, const char *, va_list *)
{
  return false;
}

void
release_relexer ()
{
  if (!relex.reader)
    return;
  cpp_release_reader (relex.reader);
  free (relex.set->ordinary_maps.maps);
  free (relex.set->adhoc_entries);
  delete relex.set;
  relex.reader = nullptr;
}

void
start_relexer (cpp_reader *model)
{
  release_relexer ();
  relex.set = new line_maps;
  linemap_initialize (relex.set, BUILTINS_LOCATION);
  const cpp_reader_options *from = cpp_get_options (model);
  relex.reader = cpp_make_reader (static_cast<c_lang> (from->lang), nullptr,
                                  relex.set, nullptr);
  cpp_get_callback_record (relex.reader)->diagnostic = report_nothing;
  cpp_reader_options *opts = cpp_get_options (relex.reader);
  *opts = *from;
  // How tokens lex, without what a run does besides.
  opts->traditional = 0;
  opts->directives_only = 0;
  opts->preprocessed_input = 0;
  opts->deps_style = 0;
  opts->deps_json_format = 0;
  opts->deps_modules = 0;
  cpp_settle_options (relex.reader);
  linemap_add (relex.set, LC_ENTER, 0, "<relexed>", 1);
  linemap_line_start (relex.set, 1, 127);
  relex.uses = 0;
}

// Whether TOKEN lexes back as itself: its kind and its spelling.
bool
same_token (cpp_reader *reader, const cpp_token *lexed,
            const cpp_token *token, const unsigned char *text)
{
  if (lexed->type != token->type)
    return false;
  std::vector<unsigned char> spelling (cpp_token_len (lexed) + 1);
  unsigned char *end = cpp_spell_token (reader, lexed, spelling.data (),
                                        false);
  size_t len = strlen (reinterpret_cast<const char *> (text));
  return static_cast<size_t> (end - spelling.data ()) == len
         && memcmp (spelling.data (), text, len) == 0;
}

// Whether FIRST and SECOND, spelled FIRST_TEXT and SECOND_TEXT and written
// together, lex back as these two tokens.  No token holds one of the
// bytes of STANDALONE after its first byte or before its last, so a pair
// that meets at one needs no lexing.
bool
lexes_apart (cpp_reader *reader, const cpp_token *first,
             const unsigned char *first_text, const cpp_token *second,
             const unsigned char *second_text)
{
  static const char standalone[] = "()[]{};,~";
  size_t len1 = strlen (reinterpret_cast<const char *> (first_text));
  if (len1 == 0 || !*second_text
      || strchr (standalone, first_text[len1 - 1])
      || strchr (standalone, second_text[0]))
    return true;
  // Two question marks may make a trigraph with the byte after them.
  if (first_text[len1 - 1] == '?' && second_text[0] == '?')
    return false;
  if (!relex.reader || ++relex.uses > 4096)
    start_relexer (reader);
  size_t len2 = strlen (reinterpret_cast<const char *> (second_text));
  unsigned char *joined = static_cast<unsigned char *> (
    xmalloc (len1 + len2 + 1));
  memcpy (joined, first_text, len1);
  memcpy (joined + len1, second_text, len2);
  joined[len1 + len2] = '\n';
  cpp_push_buffer (relex.reader, joined, len1 + len2, 0);
  bool apart = true;
  int count = 0;
  // To the end, which pops the buffer.
  for (;;)
    {
      _cpp_ensure_token_slot (relex.reader);
      const cpp_token *lexed = _cpp_lex_direct (relex.reader);
      if (lexed->type == CPP_EOF)
        break;
      if (count == 0)
        apart = apart && same_token (relex.reader, lexed, first, first_text);
      else if (count == 1)
        apart = apart && same_token (relex.reader, lexed, second,
                                     second_text);
      count++;
    }
  free (joined);
  return apart && count == 2;
}

void
end_line ()
{
  if (!output.line_empty)
    {
      if (!output.quiet)
        putc ('\n', output.out);
      output.line++;
      output.line_empty = true;
    }
  output.prev = nullptr;
  output.pending_space = false;
}

void
write_quoted_name (const char *name)
{
  putc ('"', output.out);
  for (const unsigned char *p = reinterpret_cast<const unsigned char *> (
         name);
       *p; p++)
    if (*p == '"' || *p == '\\')
      fprintf (output.out, "\\%c", *p);
    else if (*p < 0x20 || *p == 0x7f)
      fprintf (output.out, "\\%03o", *p);
    else
      putc (*p, output.out);
  putc ('"', output.out);
}

void
write_marker (unsigned int line, const char *file, const char *flags)
{
  end_line ();
  output.file = file;
  output.line = line;
  if (output.quiet || !output.markers)
    return;
  fprintf (output.out, "# %u ", line);
  write_quoted_name (file);
  fprintf (output.out, "%s\n", flags);
}

// Moves the output to LINE of FILE: a few newlines when it is just ahead,
// else a line marker.
void
move_to (const char *file, unsigned int line)
{
  bool same_file = output.file && file && strcmp (output.file, file) == 0;
  if (same_file && line == output.line)
    return;
  end_line ();
  if (output.quiet)
    {
      output.file = file, output.line = line;
      return;
    }
  if (same_file && line >= output.line && line - output.line <= 8)
    {
      if (output.markers)
        while (output.line < line)
          {
            putc ('\n', output.out);
            output.line++;
          }
      output.line = line;
      return;
    }
  const char *flags = "";
  write_marker (line, file, flags);
}

void
write_token (cpp_reader *reader, const cpp_token *token)
{
  if (output.quiet)
    return;
  unsigned char *text = cpp_token_as_text (reader, token);
  if (!output.line_empty
      && (output.pending_space || (token->flags & TF_WHITE_BEFORE)
          || (output.prev
              && (cpp_paste_needs_space (reader, output.prev, token)
                  || !lexes_apart (reader, output.prev, output.prev_text,
                                   token, text)))))
    putc (' ', output.out);
  fputs (reinterpret_cast<const char *> (text), output.out);
  // A raw string may run over several lines.
  for (const unsigned char *p = text; *p; p++)
    if (*p == '\n')
      output.line++;
  output.line_empty = false;
  output.prev = token;
  output.prev_text = text;
  output.pending_space = false;
}

void
place_token (cpp_reader *reader, const cpp_token *token, location_t loc)
{
  if (token->type == CPP_PADDING)
    {
      // A padding without a source stands for no white space: the paste
      // check below still keeps the tokens apart.
      const cpp_token *source = token->val.source;
      if (source && (source->flags & TF_WHITE_BEFORE))
        output.pending_space = true;
      return;
    }
  expanded_location where = expand_location (loc);
  // A '#' first on an output line would read back as a directive: one that
  // a splice or a call over several lines puts on a later line than the
  // tokens before it stays with them.
  if (where.file && (output.line_empty || token->type != CPP_HASH))
    move_to (where.file, where.line);
  write_token (reader, token);
}

void
on_file_changed (cpp_reader *reader, const line_map_ordinary *map)
{
  if (!map || output.setting_up)
    return;
  std::string flags;
  if (map->reason == LC_ENTER && map->included_from)
    flags = " 1";
  else if (map->reason == LC_LEAVE)
    flags = " 2";
  if (map->system_header_kind)
    flags += " 3";
  write_marker (map->starting_line, map->file, flags.c_str ());
}

// The rest of a directive's line, as the source has it.
void
write_rest_of_line (cpp_reader *reader)
{
  for (;;)
    {
      const cpp_token *token = cpp_get_token (reader);
      if (token->type == CPP_EOF)
        break;
      if (token->type != CPP_PADDING)
        write_token (reader, token);
    }
}

void
on_unhandled_pragma (cpp_reader *reader, location_t loc)
{
  // A _Pragma may stand among other tokens; its line is its own.
  end_line ();
  expanded_location where = expand_location (loc);
  move_to (where.file, where.line);
  if (!output.quiet)
    fputs ("#pragma", output.out);
  output.line_empty = false;
  output.pending_space = true;
  write_rest_of_line (reader);
  end_line ();
}

void
on_ident (cpp_reader *reader, location_t loc, const cpp_string *text)
{
  expanded_location where = expand_location (loc);
  move_to (where.file, where.line);
  if (!output.quiet)
    fprintf (output.out, "#ident %.*s", static_cast<int> (text->len),
             text->text);
  output.line_empty = false;
  end_line ();
}

// -fdirectives-only: the text as it stands, a marker where it goes on
// elsewhere.
void
on_directives_only (cpp_reader *reader, directives_only_task task, void *data,
                    ...)
{
  va_list ap;
  va_start (ap, data);
  switch (task)
    {
    case DO_PRINT:
      {
        va_arg (ap, unsigned int);
        const unsigned char *start = va_arg (ap, const unsigned char *);
        size_t len = va_arg (ap, size_t);
        fwrite (start, 1, len, output.out);
        output.line += static_cast<unsigned int> (
          std::count (start, start + len, '\n'));
        output.line_empty = start[len - 1] == '\n' || start[len - 1] == '\r';
        output.prev = nullptr;
        break;
      }
    case DO_LOCATION:
      {
        expanded_location where = expand_location (va_arg (ap, location_t));
        move_to (where.file, where.line);
        break;
      }
    case DO_TOKEN:
      {
        const cpp_token *token = va_arg (ap, const cpp_token *);
        if (token->type == CPP_PRAGMA_EOL)
          end_line ();
        else if (token->type != CPP_PADDING)
          write_token (reader, token);
        break;
      }
    }
  va_end (ap);
}

void
on_define (cpp_reader *reader, location_t, cpp_hashnode *node)
{
  if (output.setting_up)
    return;
  end_line ();
  fprintf (output.out, "#define %s\n",
           reinterpret_cast<const char *> (cpp_macro_definition (reader,
                                                                 node)));
  output.line++;
}

void
on_undef (cpp_reader *, location_t, cpp_hashnode *node)
{
  if (output.setting_up)
    return;
  end_line ();
  fprintf (output.out, "#undef %s\n", _cpp_node_name (node));
  output.line++;
}

void
write_traditional_lines (cpp_reader *reader)
{
  const trad_line &l = reader->trad_line_buffer;
  while (_cpp_read_logical_line_trad (reader))
    {
      expanded_location where = expand_location (l.first_line);
      move_to (where.file, where.line);
      if (!output.quiet)
        fwrite (l.base, 1, static_cast<size_t> (l.cur - l.base), output.out);
      output.line_empty = false;
      end_line ();
    }
}

// SOURCE_DATE_EPOCH when it is a decimal number, else none.
int64_t
source_date_epoch (cpp_reader *)
{
  const char *text = getenv ("SOURCE_DATE_EPOCH");
  if (!text || !*text || strspn (text, "0123456789") != strlen (text))
    return -1;
  errno = 0;
  long long value = strtoll (text, nullptr, 10);
  return errno ? -1 : value;
}

[[noreturn]] void
preprocess_usage ()
{
  fprintf (stderr,
           "usage: dorize-pp [-std=STD] [-I DIR] [-isystem DIR] "
           "[-iquote DIR] [-D NAME[=VAL]] [-U NAME] [-include FILE] [-P] "
           "[-M|-MM] [-MD|-MMD] [-MF FILE] [-MT TARGET] [-MP] "
           "[-fdeps-format=p1689r5 -fdeps-file=F -fdeps-target=T] "
           "[-fdirectives-only] [-traditional] FILE\n");
  exit (2);
}

// The search chains from the directories of each option, in their order:
// -iquote, then -I (where <...> names start), then -isystem.
struct search_chains
{
  std::vector<cpp_search_dir> dirs;
  size_t quote_count = 0, user_count = 0;

  void
  install (cpp_reader *reader, const std::vector<std::string> &quote,
           const std::vector<std::string> &user,
           const std::vector<std::string> &system)
  {
    for (const auto *list : { &quote, &user, &system })
      for (const std::string &name : *list)
        {
          cpp_search_dir dir = {};
          dir.name = name.c_str ();
          dir.sysp = list == &system;
          dirs.push_back (dir);
        }
    for (size_t i = 0; i + 1 < dirs.size (); i++)
      dirs[i].next = &dirs[i + 1];
    cpp_search_dir *first = dirs.empty () ? nullptr : &dirs[0];
    cpp_search_dir *bracket
      = quote.size () < dirs.size () ? &dirs[quote.size ()] : nullptr;
    cpp_set_search_chains (reader, first, bracket, 0);
  }
};

// FILE's name without its directories and suffix, then ".d".
std::string
default_deps_file (const char *file)
{
  std::string base = lbasename (file);
  size_t dot = base.rfind ('.');
  if (dot != std::string::npos && dot != 0)
    base.erase (dot);
  return base + ".d";
}

FILE *
open_output (const std::string &name)
{
  FILE *f = fopen (name.c_str (), "w");
  if (!f)
    fatal_error (UNKNOWN_LOCATION, "cannot open %s: %s", name.c_str (),
                 xstrerror (errno));
  return f;
}

void
close_output (FILE *f, const std::string &name)
{
  if (f && f != stdout && fclose (f) != 0)
    error ("cannot write %s: %s", name.c_str (), xstrerror (errno));
}

// Output that never reached standard output fails the run as a file's
// does; called once, after the last of it.
void
finish_standard_output ()
{
  if (fflush (stdout) != 0 || ferror (stdout))
    error ("cannot write standard output: %s", xstrerror (errno));
}

int
preprocess (int argc, char **argv)
{
  const char *path = nullptr;
  c_lang lang = LANG_C17_EXT;
  std::vector<std::string> quote_dirs, user_dirs, system_dirs, includes,
    targets;
  // -D and -U in their order: 'D' or 'U' and the text.
  std::vector<std::pair<char, std::string>> definitions;
  bool no_markers = false, make_rules = false, beside = false,
       phony = false;
  int deps_style = 0;
  const char *deps_file = nullptr, *json_file = nullptr,
             *json_target = nullptr;
  bool p1689 = false, directives_only = false, traditional = false;

  for (int i = 1; i < argc; i++)
    {
      std::string arg = argv[i];
      auto value = [&] (const char *option) -> const char * {
        size_t n = strlen (option);
        if (arg.compare (0, n, option) != 0)
          return nullptr;
        if (arg.size () > n)
          return argv[i] + n;
        if (i + 1 == argc)
          preprocess_usage ();
        return argv[++i];
      };
      const char *v;
      if (arg == "-P")
        no_markers = true;
      else if (arg == "-M" || arg == "-MM")
        make_rules = true, deps_style = arg == "-M" ? 2 : 1;
      else if (arg == "-MD" || arg == "-MMD")
        beside = true, deps_style = arg == "-MD" ? 2 : 1;
      else if (arg == "-MP")
        phony = true;
      else if (arg == "-fdirectives-only")
        directives_only = true;
      else if (arg == "-traditional")
        traditional = true;
      else if (arg == "-fdeps-format=p1689r5")
        p1689 = true;
      else if (arg.compare (0, 12, "-fdeps-file=") == 0)
        json_file = argv[i] + 12;
      else if (arg.compare (0, 14, "-fdeps-target=") == 0)
        json_target = argv[i] + 14;
      else if (arg.compare (0, 5, "-std=") == 0)
        {
          if (!lang_of_std (argv[i] + 5, &lang))
            preprocess_usage ();
        }
      else if (arg == "-isystem" || arg == "-iquote" || arg == "-include"
               || arg == "-MF" || arg == "-MT")
        {
          if (i + 1 == argc)
            preprocess_usage ();
          const char *next = argv[++i];
          if (arg == "-isystem")
            system_dirs.push_back (next);
          else if (arg == "-iquote")
            quote_dirs.push_back (next);
          else if (arg == "-include")
            includes.push_back (next);
          else if (arg == "-MF")
            deps_file = next;
          else
            targets.push_back (next);
        }
      else if ((v = value ("-I")))
        user_dirs.push_back (v);
      else if ((v = value ("-D")))
        definitions.push_back ({ 'D', v });
      else if ((v = value ("-U")))
        definitions.push_back ({ 'U', v });
      else if (arg[0] != '-' && !path)
        path = argv[i];
      else
        preprocess_usage ();
    }
  if (!path || (make_rules && beside) || (p1689 != (json_file != nullptr)))
    preprocess_usage ();

  cpp_reader *reader = start_run (lang);
  cpp_reader_callbacks *cb = cpp_get_callback_record (reader);
  cb->file_changed = on_file_changed;
  cb->unhandled_pragma = on_unhandled_pragma;
  cb->ident = on_ident;
  if (directives_only)
    {
      cb->define = on_define;
      cb->undef = on_undef;
    }
  cb->source_date_epoch = source_date_epoch;

  cpp_reader_options *opts = cpp_get_options (reader);
  opts->precision = 64;
  opts->int_precision = 32;
  opts->char_precision = 8;
  opts->wchar_precision = 32;
  opts->unsigned_char = 0;
  opts->unsigned_wchar = 0;
  opts->big_endian = 0;
  // Recording the dependencies is what a P1689R5 description needs too.
  opts->deps_style = deps_style ? deps_style : p1689 ? 2 : 0;
  opts->deps_phony_targets = phony;
  opts->deps_need_output = !make_rules;
  opts->deps_json_format = p1689;
  opts->deps_modules = p1689;
  opts->directives_only = directives_only;
  opts->traditional = traditional;
  cpp_init_converters (reader);
  cpp_settle_options (reader);

  search_chains chains;
  chains.install (reader, quote_dirs, user_dirs, system_dirs);
  if (mkdeps *deps = cpp_get_deps (reader))
    {
      for (const std::string &t : targets)
        deps_add_rule_target (deps, t.c_str (), false);
      if (json_target)
        deps_add_output_target (deps, json_target, true);
    }

  output.out = stdout;
  output.markers = !no_markers;
  output.quiet = make_rules;
  output.line_empty = true;

  const char *main_name = cpp_open_main_file (reader, path, false);
  if (main_name)
    {
      // Definitions report their errors as the command line's.
      output.setting_up = true;
      cpp_change_file (reader, LC_RENAME_VERBATIM, "<built-in>");
      cpp_define_standard_macros (reader, 1);
      cpp_change_file (reader, LC_RENAME_VERBATIM, "<command-line>");
      for (const auto &d : definitions)
        if (d.first == 'D')
          cpp_define (reader, d.second.c_str ());
        else
          cpp_remove_definition (reader, d.second.c_str ());
      cpp_change_file (reader, LC_RENAME_VERBATIM, main_name);
      output.setting_up = false;
      // Pushed last, read first, in the order given.
      for (size_t i = includes.size (); i-- > 0;)
        cpp_push_command_line_include (reader, includes[i].c_str ());

      if (directives_only)
        cpp_directive_only_process (reader, nullptr, on_directives_only);
      else if (traditional)
        write_traditional_lines (reader);
      else
        for (;;)
          {
            location_t loc;
            const cpp_token *token
              = cpp_get_token_with_location (reader, &loc);
            if (token->type == CPP_EOF)
              break;
            place_token (reader, token, loc);
          }
      end_line ();
    }
  fflush (stdout);

  std::string rules_name, json_name;
  FILE *rules = nullptr, *json = nullptr;
  if (make_rules)
    {
      rules_name = deps_file ? deps_file : "";
      rules = deps_file ? open_output (rules_name) : stdout;
    }
  else if (beside)
    {
      rules_name = deps_file ? deps_file : default_deps_file (path);
      rules = open_output (rules_name);
    }
  if (json_file)
    json = open_output (json_name = json_file);
  bool rules_written = cpp_end_run (reader, rules, json);
  close_output (rules, rules_name);
  // Refused rules leave no file for make to read.
  if (!rules_written && rules && rules != stdout)
    unlink (rules_name.c_str ());
  close_output (json, json_name);
  finish_standard_output ();

  release_relexer ();
  cpp_release_reader (reader);
  global_dc->finish ();
  return seen_error () ? 1 : 0;
}

} // namespace

int
main (int argc, char **argv)
{
  progname = "dorize-pp";
  bool token_mode = false;
  for (int i = 1; i < argc; i++)
    if (strcmp (argv[i], "--tokens") == 0 || strcmp (argv[i], "--values") == 0)
      token_mode = true;
  if (!token_mode)
    return preprocess (argc, argv);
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
          if (!lang_of_std (arg + 5, &lang))
            usage ();
        }
      else if (arg[0] != '-' && !path)
        path = arg;
      else
        usage ();
    }
  if (!tokens || !path)
    usage ();

  cpp_reader *reader = start_run (lang);
  global_dc->source_printing_options.enabled = show_caret;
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

  if (cpp_open_main_file (reader, path, false))
    {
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
    }
  finish_standard_output ();

  cpp_release_reader (reader);
  global_dc->finish ();
  return seen_error () ? 1 : 0;
}
