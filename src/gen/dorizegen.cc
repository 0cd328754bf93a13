// dorizegen: the build-time generator of the preprocessor reader's constant
// tables.  It reads reader-tables.tsv, checks each row (a known table, the
// right number of cells, languages and token kinds numbered in order, 0/1
// rules, numbers that are numbers, every row of a table present) and
// writes the tables as C++, with static assertions that tie each
// enumerator named in the data to its number.  A broken rule ends it with
// status 1 and a message naming the file and line.
//
// Usage: dorizegen DATA OUT.cc

#include "gen/tsv-rows.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Converts all of TEXT or fails: trailing characters, a value too large for unsigned long and one
// above MAX are refused. Some callers drop the result and use the call only as a check.
unsigned long
parse_number (const std::string &text, unsigned long max)
{
  char *end;
  // strtoul sets errno on overflow but does not clear it on success, so a stale value would make a
  // good number fail.
  errno = 0;
  unsigned long v = strtoul (text.c_str (), &end, 10);
  // An empty text needs its own test: strtoul then leaves END at the terminating null, which looks
  // like a complete parse of 0.
  if (text.empty () || *end || errno || v > max)
    tsv_fail ("'" + text + "' is not a number up to " + std::to_string (max));
  return v;
}

// Escapes nothing, so S must hold no quote or backslash.
std::string
quoted (const std::string &s)
{
  return "\"" + s + "\"";
}

// These counts serve twice: check_counts holds the data to them and generate writes most of them
// as array sizes. A row added to the data needs its count raised here too.
const size_t rule_count = 23;
const size_t lang_count = 26;
const size_t builtin_count = 19;
const size_t operator_count = 11;
const size_t conversion_count = 8;
const size_t token_count = 86;
const size_t digraph_count = 6;
const size_t first_digraph = 38;

// What read_row gathers for generate. The strings hold finished C++ initializer text, so separate
// counters are needed to tell how many rows went in; langs and lang_cells run in parallel.
struct tables
{
  std::vector<std::string> fields;
  std::vector<std::string> langs;       // the enumerators
  std::vector<std::string> lang_cells;
  std::string builtins, operators, conversions, asserts;
  std::string token_spellings, token_names, digraphs;
  size_t nbuiltins = 0, noperators = 0, nconversions = 0;
  size_t ntokens = 0, ndigraphs = 0;
};

// Must run before a row's other cells are indexed. N includes the table name in front and the
// provenance at the end.
void
expect_cells (const std::vector<std::string> &f, size_t n)
{
  if (f.size () != n)
    tsv_fail ("row '" + f[0] + "' needs " + std::to_string (n) + " columns, has "
          + std::to_string (f.size ()));
  if (f.back () != "listed")
    tsv_fail ("unknown provenance '" + f.back () + "'");
}

// Handles one row by its first cell. Each table keeps its own count, so rows of different tables
// may be interleaved, but order within a table reaches the output.
void
read_row (tables &t, const std::vector<std::string> &f)
{
  const std::string &kind = f[0];
  if (kind == "fields")
    {
      expect_cells (f, rule_count + 3);
      if (f[1] != "lang" || !t.fields.empty ())
        tsv_fail ("one row of fields, for table lang");
      // Dropping two leading cells and the provenance from 26 columns leaves exactly 23 names, one
      // for each rule.
      t.fields.assign (f.begin () + 2, f.end () - 1);
    }
  else if (kind == "lang")
    {
      expect_cells (f, rule_count + 4);
      // The number must equal the languages read so far, so the third row must say 2. The
      // generated function indexes lang_rules by language and depends on this.
      if (parse_number (f[1], lang_count - 1) != t.langs.size ())
        tsv_fail ("language " + f[1] + " out of order");
      t.langs.push_back (f[2]);
      t.asserts += "static_assert (" + f[2] + " == " + f[1] + ", "
                   + quoted (f[2]) + ");\n";
      std::string cells;
      for (size_t i = 0; i < rule_count; i++)
        {
          if (f[i + 3] != "0" && f[i + 3] != "1")
            tsv_fail ("rule cell '" + f[i + 3] + "' is not 0 or 1");
          cells += (i ? ", " : "") + f[i + 3];
        }
      t.lang_cells.push_back (cells);
    }
  else if (kind == "builtin")
    {
      expect_cells (f, 6);
      // Called only for the range check; the cell's text is pasted into the assertion below as it
      // stands.
      parse_number (f[3], 17);
      parse_number (f[4], 1);
      t.builtins += "  { " + quoted (f[1]) + ", "
                    + std::to_string (f[1].size ()) + ", " + f[2] + ", "
                    + f[4] + " },\n";
      t.asserts += "static_assert (" + f[2] + " == " + f[3] + ", "
                   + quoted (f[2]) + ");\n";
      t.nbuiltins++;
    }
  else if (kind == "operator")
    {
      expect_cells (f, 5);
      parse_number (f[3], 85);
      t.operators += "  { " + quoted (f[1]) + ", "
                     + std::to_string (f[1].size ()) + ", " + f[2] + " },\n";
      t.asserts += "static_assert (" + f[2] + " == " + f[3] + ", "
                   + quoted (f[2]) + ");\n";
      t.noperators++;
    }
  else if (kind == "conversion")
    {
      expect_cells (f, 6);
      parse_number (f[4], 1);
      // Joins two cells with a slash, so "a" and "b" become "a/b". The row carries no enumerator
      // number, hence no assertion.
      t.conversions += "  { " + quoted (f[1] + "/" + f[2]) + ", " + f[3]
                       + ", " + f[4] + " },\n";
      t.nconversions++;
    }
  else if (kind == "token")
    {
      expect_cells (f, 6);
      if (parse_number (f[1], token_count - 1) != t.ntokens)
        tsv_fail ("token kind " + f[1] + " out of order");
      static const char *const categories[]
        = { "operator", "identifier", "literal", "none" };
      // The position in categories is the number written out, so "literal" gives 2. Reordering
      // that list changes the generated table.
      size_t c = 0;
      while (c < 4 && f[3] != categories[c])
        c++;
      if (c == 4)
        tsv_fail ("unknown token category '" + f[3] + "'");
      if (f[4].empty () || f[4].find_first_of ("\"\\") != std::string::npos)
        tsv_fail ("token text must be plain and not empty");
      t.token_spellings += "  { " + std::to_string (c) + ", " + quoted (f[4])
                           + " },\n";
      t.token_names += "  " + quoted (f[2]) + ",\n";
      t.asserts += "static_assert (" + f[2] + " == " + f[1] + ", "
                   + quoted (f[2]) + ");\n";
      t.ntokens++;
    }
  else if (kind == "digraph")
    {
      expect_cells (f, 5);
      // Digraph kinds must run from 38 without gaps, 38 to 43 for six rows, so a spelling's index
      // is its kind minus first_digraph.
      if (parse_number (f[2], token_count - 1) != first_digraph + t.ndigraphs)
        tsv_fail ("digraph kind " + f[2] + " out of order");
      t.digraphs += "  " + quoted (f[3]) + ",\n";
      t.asserts += "static_assert (" + f[1] + " == " + f[2] + ", "
                   + quoted (f[1]) + ");\n";
      t.ndigraphs++;
    }
  else
    tsv_fail ("unknown table '" + kind + "'");
}

// Runs after the last row, because the order checks cannot notice rows missing at the end: 25
// languages would pass read_row. The compiler would silently zero-fill a generated array that is
// too short.
void
check_counts (const tables &t)
{
  if (t.fields.empty ())
    tsv_fail ("no fields row");
  if (t.langs.size () != lang_count || t.nbuiltins != builtin_count
      || t.noperators != operator_count
      || t.nconversions != conversion_count || t.ntokens != token_count
      || t.ndigraphs != digraph_count)
    tsv_fail ("want " + std::to_string (lang_count) + " languages, "
          + std::to_string (builtin_count) + " built-ins, "
          + std::to_string (operator_count) + " operators, "
          + std::to_string (conversion_count) + " conversions, "
          + std::to_string (token_count) + " token kinds and "
          + std::to_string (digraph_count) + " digraphs");
}

// Expects tables that passed check_counts. The assertions come first, so a mismatched enumerator
// stops the build of the generated file.
std::string
generate (const tables &t)
{
  std::string o = "// Generated by dorizegen from reader-tables.tsv; do not "
                  "edit.\n\n#include \"dorize/internal.h\"\n\n";
  o += t.asserts + "\n";
  o += "static const unsigned char lang_rules[LANG_COUNT]["
       + std::to_string (rule_count) + "] = {\n";
  for (size_t i = 0; i < t.langs.size (); i++)
    o += "  /* " + t.langs[i] + " */ { " + t.lang_cells[i] + " },\n";
  o += "};\n\nvoid\n_cpp_apply_lang_rules (cpp_reader_options *opts, "
       "c_lang lang)\n{\n  const unsigned char *rule = lang_rules[lang];\n";
  // Field i takes rule column i, so the names in the fields row must stand in the same order as
  // the 0/1 cells of the lang rows.
  for (size_t i = 0; i < t.fields.size (); i++)
    o += "  opts->" + t.fields[i] + " = rule[" + std::to_string (i) + "];\n";
  o += "}\n\nconst cpp_builtin_row _cpp_builtin_rows["
       + std::to_string (builtin_count) + "] = {\n" + t.builtins + "};\n\n";
  o += "const cpp_named_operator_row _cpp_named_operators["
       + std::to_string (operator_count) + "] = {\n" + t.operators
       + "};\n\n";
  o += "const builtin_conversion _cpp_builtin_conversions["
       + std::to_string (conversion_count) + "] = {\n" + t.conversions
       + "};\n\n";
  // The per-row assertions cannot see an enumerator added after the last listed kind; this one
  // does, as it moves the count away from 86.
  o += "static_assert (CPP_TTYPE_COUNT == " + std::to_string (token_count)
       + ", \"token kinds\");\n";
  o += "const token_spelling _cpp_token_spellings[CPP_TTYPE_COUNT] = {\n"
       + t.token_spellings + "};\n\n";
  o += "const char *const _cpp_token_kind_names[CPP_TTYPE_COUNT] = {\n"
       + t.token_names + "};\n\n";
  o += "const char *const _cpp_digraph_spellings["
       + std::to_string (digraph_count) + "] = {\n" + t.digraphs + "};\n";
  return o;
}

} // namespace

int
main (int argc, char **argv)
{
  if (argc != 3)
    {
      fprintf (stderr, "usage: dorizegen DATA OUT.cc\n");
      return 1;
    }
  FILE *in = open_tsv (argv[1]);
  tables t;
  std::vector<std::string> fields;
  while (next_tsv_row (in, &fields))
    read_row (t, fields);
  fclose (in);
  check_counts (t);

  // The whole text is built before the output is opened, so bad data leaves an existing output
  // file untouched.
  std::string text = generate (t);
  FILE *out = fopen (argv[2], "w");
  // The tests run left to right, so nothing is written to a null stream. fclose counts too, since
  // buffered output may fail only when it is flushed there.
  if (!out || fwrite (text.data (), 1, text.size (), out) != text.size ()
      || fclose (out) != 0)
    {
      fprintf (stderr, "dorizegen: cannot write %s\n", argv[2]);
      return 1;
    }
  return 0;
}
