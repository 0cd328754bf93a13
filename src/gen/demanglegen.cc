// demanglegen: the build-time generator of the demangler's vocabulary
// tables.  It reads the operator, builtin-type and abbreviation tables,
// checks them (operator codes of two letters, unique and in byte order,
// 73 of them, arities 0 to 3; builtin rows at their numbers, one-letter
// codes at their letter, known print kinds; abbreviation letters unique)
// and writes them as C++ with the lengths computed.  A broken rule ends it
// with status 1 and a message naming the file and line.
//
// Usage: demanglegen OPERATORS BUILTIN-TYPES ABBREVIATIONS OUT.cc

#include "gen/tsv-rows.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

void
expect_columns (const std::vector<std::string> &f, size_t n)
{
  if (f.size () != n)
    tsv_fail ("expected " + std::to_string (n) + " tab-separated columns");
  if (f.back ().empty ())
    tsv_fail ("the provenance is missing");
}

// A text in double quotes with backslash escapes, unquoted.
std::string
unquote (const std::string &field)
{
  if (field.size () < 2 || field.front () != '"' || field.back () != '"')
    tsv_fail ("'" + field + "' is not a quoted text");
  std::string text;
  for (size_t i = 1; i + 1 < field.size (); ++i)
    {
      char c = field[i];
      if (c == '\\')
        {
          if (i + 2 >= field.size ())
            tsv_fail ("a backslash ends '" + field + "'");
          c = field[++i];
          if (c != '"' && c != '\\')
            tsv_fail ("unknown escape in '" + field + "'");
        }
      else if (c == '"')
        tsv_fail ("an unescaped quote inside '" + field + "'");
      text += c;
    }
  if (text.empty ())
    tsv_fail ("an empty text");
  return text;
}

// TEXT as a C++ string literal.
std::string
literal (const std::string &text)
{
  std::string out = "\"";
  for (char c : text)
    {
      if (c == '"' || c == '\\')
        out += '\\';
      out += c;
    }
  return out + "\"";
}

int
parse_int (const std::string &text, int low, int high, const char *what)
{
  char *end;
  long v = strtol (text.c_str (), &end, 10);
  if (text.empty () || *end || v < low || v > high)
    tsv_fail (std::string ("bad ") + what + " '" + text + "'");
  return (int) v;
}

struct op_row
{
  std::string code, name;
  int arity;
};

struct builtin_row
{
  std::string code, name, java_name, print;
};

struct abbreviation_row
{
  char code;
  std::string simple, full, last_name;
};

const int operator_count = 73;
const int builtin_count = 36;

std::vector<op_row>
read_operators (const char *path)
{
  FILE *in = open_tsv (path);
  std::vector<op_row> rows;
  std::vector<std::string> f;
  while (next_tsv_row (in, &f))
    {
      expect_columns (f, 4);
      op_row r;
      r.code = f[0];
      if (r.code.size () != 2 || !isalpha ((unsigned char) r.code[0])
          || !isalpha ((unsigned char) r.code[1]))
        tsv_fail ("operator code '" + r.code + "' is not two letters");
      // The parser searches the codes by bisection in byte order.
      if (!rows.empty () && !(rows.back ().code < r.code))
        tsv_fail ("operator code '" + r.code + "' is out of order");
      r.name = unquote (f[1]);
      r.arity = parse_int (f[2], 0, 3, "arity");
      rows.push_back (r);
    }
  fclose (in);
  if ((int) rows.size () != operator_count)
    {
      tsv_at.line = 0;
      tsv_fail ("expected " + std::to_string (operator_count) + " operators");
    }
  return rows;
}

const char *const print_kinds[] = {
  "default", "int",       "unsigned",           "long", "unsigned-long",
  "long-long", "unsigned-long-long", "bool",    "float", "void",
};
const char *const print_enums[] = {
  "PK_DEFAULT",   "PK_INT",   "PK_UNSIGNED",           "PK_LONG",
  "PK_UNSIGNED_LONG", "PK_LONG_LONG", "PK_UNSIGNED_LONG_LONG", "PK_BOOL",
  "PK_FLOAT",     "PK_VOID",
};

std::vector<builtin_row>
read_builtin_types (const char *path)
{
  FILE *in = open_tsv (path);
  std::vector<builtin_row> rows (builtin_count);
  std::vector<bool> seen (builtin_count);
  std::vector<std::string> f;
  int last = -1;
  while (next_tsv_row (in, &f))
    {
      expect_columns (f, 6);
      int index = parse_int (f[0], 0, builtin_count - 1, "row number");
      if (index <= last)
        tsv_fail ("row " + f[0] + " is out of order");
      builtin_row &r = rows[index];
      r.code = f[1];
      if (index < 26)
        {
          if (r.code.size () != 1 || r.code[0] != 'a' + index)
            tsv_fail ("row " + f[0] + " must have the code '"
                  + std::string (1, (char) ('a' + index)) + "'");
        }
      else
        {
          if (index != last + 1)
            tsv_fail ("the two-letter rows must follow each other");
          if (r.code.size () < 2 || r.code[0] != 'D')
            tsv_fail ("code '" + r.code + "' does not start with 'D'");
        }
      r.name = f[2];
      r.java_name = f[3];
      if (r.name.empty () || r.java_name.empty ())
        tsv_fail ("a builtin type needs both names");
      bool known = false;
      for (const char *k : print_kinds)
        if (f[4] == k)
          known = true;
      if (!known)
        tsv_fail ("unknown print kind '" + f[4] + "'");
      r.print = f[4];
      seen[index] = true;
      last = index;
    }
  fclose (in);
  for (int i = 26; i < builtin_count; ++i)
    if (!seen[i])
      {
        tsv_at.line = 0;
        tsv_fail ("row " + std::to_string (i) + " is missing");
      }
  return rows;
}

std::vector<abbreviation_row>
read_abbreviations (const char *path)
{
  FILE *in = open_tsv (path);
  std::vector<abbreviation_row> rows;
  std::set<char> codes;
  std::vector<std::string> f;
  while (next_tsv_row (in, &f))
    {
      expect_columns (f, 5);
      if (f[0].size () != 1 || !islower ((unsigned char) f[0][0]))
        tsv_fail ("abbreviation code '" + f[0] + "' is not a lower-case letter");
      if (!codes.insert (f[0][0]).second)
        tsv_fail ("abbreviation code '" + f[0] + "' appears twice");
      if (f[1].empty () || f[2].empty () || f[3].empty ())
        tsv_fail ("an empty text");
      rows.push_back ({ f[0][0], f[1], f[2], f[3] == "-" ? "" : f[3] });
    }
  fclose (in);
  return rows;
}

const char *
print_enum (const std::string &kind)
{
  for (size_t i = 0; i < sizeof print_kinds / sizeof print_kinds[0]; ++i)
    if (kind == print_kinds[i])
      return print_enums[i];
  return "PK_DEFAULT";
}

} // namespace

int
main (int argc, char **argv)
{
  if (argc != 5)
    {
      fprintf (stderr,
               "usage: demanglegen OPERATORS BUILTIN-TYPES ABBREVIATIONS "
               "OUT.cc\n");
      return 1;
    }
  std::vector<op_row> ops = read_operators (argv[1]);
  std::vector<builtin_row> builtins = read_builtin_types (argv[2]);
  std::vector<abbreviation_row> abbreviations = read_abbreviations (argv[3]);

  FILE *out = fopen (argv[4], "w");
  if (!out)
    {
      perror (argv[4]);
      return 1;
    }
  fprintf (out, "// Generated by demanglegen from demangle-operators.tsv, "
                "demangle-builtin-types.tsv\n// and "
                "demangle-abbreviations.tsv; do not edit.\n\n"
                "#include \"utility/demangle-internal.h\"\n\n");

  fprintf (out, "const dm_operator_row cplus_demangle_operators[] = {\n");
  for (const op_row &r : ops)
    fprintf (out, "  { \"%s\", %s, %zu, %d },\n", r.code.c_str (),
             literal (r.name).c_str (), r.name.size (), r.arity);
  fprintf (out, "  { nullptr, nullptr, 0, 0 }\n};\n\n");

  fprintf (out,
           "const dm_builtin_type_row cplus_demangle_builtin_types[] = {\n");
  for (const builtin_row &r : builtins)
    if (r.code.empty ())
      fprintf (out, "  { nullptr, 0, nullptr, 0, PK_DEFAULT },\n");
    else
      fprintf (out, "  { %s, %zu, %s, %zu, %s },   // %s\n",
               literal (r.name).c_str (), r.name.size (),
               literal (r.java_name).c_str (), r.java_name.size (),
               print_enum (r.print), r.code.c_str ());
  fprintf (out, "};\n\n");

  fprintf (out, "const dm_std_abbreviation_row dm_std_abbreviations[] = {\n");
  for (const abbreviation_row &r : abbreviations)
    {
      std::string last = r.last_name.empty () ? "nullptr"
                                               : literal (r.last_name);
      fprintf (out, "  { '%c', %s, %zu, %s, %zu, %s, %zu },\n", r.code,
               literal (r.simple).c_str (), r.simple.size (),
               literal (r.full).c_str (), r.full.size (), last.c_str (),
               r.last_name.size ());
    }
  fprintf (out, "};\n\n");
  fprintf (out, "static_assert (sizeof dm_std_abbreviations / sizeof "
                "dm_std_abbreviations[0]\n"
                "               == DM_STD_ABBREVIATION_COUNT, \"\");\n");
  if (fclose (out) != 0)
    {
      perror (argv[4]);
      return 1;
    }
  return 0;
}
