// specgen: the build-time generator of the driver's built-in specs.  It
// reads zaf-specs.tsv (named specs, the link command, the self specs and the
// compiler table, each text quoted with \n, \t, \" and \\ escapes), checks
// the counts and writes a header of named constants and the tables' source,
// with the index of the switch names the texts mention.  Any broken rule
// ends it with status 1 and a message naming the line.
//
// Usage: specgen SPECS.tsv OUT.h OUT.cc

#include "gen/tsv-rows.h"
#include "spec-switch-names.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

const size_t named_spec_count = 45;
const size_t self_spec_count = 6;
const size_t compiler_rule_count = 74;

struct spec_row
{
  std::string name;
  std::string text;
};

struct rule_row
{
  std::string suffix;
  std::string spec;
  bool has_cpp = false;
  std::string cpp_spec;
  bool combinable = false;
};

[[noreturn]] void
fail (const char *message, const std::string &detail = std::string ())
{
  tsv_fail (detail.empty () ? message : message + (": " + detail));
}

// The text of a quoted field, escapes resolved.
std::string
unquote (const std::string &field)
{
  if (field.size () < 2 || field.front () != '"' || field.back () != '"')
    fail ("a text must be in double quotes", field);
  std::string text;
  for (size_t i = 1; i + 1 < field.size (); ++i)
    {
      char c = field[i];
      if (c == '"')
        fail ("unescaped double quote inside a text", field);
      if (c != '\\')
        {
          text += c;
          continue;
        }
      if (i + 2 >= field.size ())
        fail ("a text ends in a backslash", field);
      switch (field[++i])
        {
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case '"': text += '"'; break;
        case '\\': text += '\\'; break;
        default: fail ("unknown escape in a text", field);
        }
    }
  return text;
}

// TEXT as a C++ string literal.
std::string
literal (const std::string &text)
{
  std::string out = "\"";
  for (unsigned char c : text)
    switch (c)
      {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c >= 0x7f)
          fail ("a text holds a control or non-ASCII byte");
        out += (char) c;
      }
  return out + "\"";
}

bool
valid_spec_name (const std::string &name)
{
  if (name.empty ())
    return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

std::string
upper (const std::string &name)
{
  std::string out;
  for (char c : name)
    out += (c >= 'a' && c <= 'z') ? (char) (c - 'a' + 'A') : c;
  return out;
}

// The switch names of spec texts: whole names and names a '*' follows.
struct switch_names
{
  std::set<std::string> whole, prefixes;
  unsigned depth = 0;
  bool any = false;

  void enter ()
  {
    // The driver bounds the nesting of every text at 200 levels.
    if (++depth > 200)
      fail ("a built-in text nests more than 200 levels deep");
  }
  void leave () { --depth; }
  void name (const char *text, size_t length, bool starred)
  {
    (starred ? prefixes : whole).insert (std::string (text, length));
    any = true;
  }

  // Adds the names of TEXT; whether it names any.
  bool add (const std::string &text)
  {
    any = false;
    scan_spec_switch_names (text.c_str (), *this);
    return any;
  }
};

void
write_names (FILE *cc, const char *table, const std::set<std::string> &names)
{
  fprintf (cc, "\nconst int %s_count = %zu;\nconst char *const %s[] = {\n",
           table, names.size (), table);
  for (const std::string &n : names)
    fprintf (cc, "  %s,\n", literal (n).c_str ());
  fprintf (cc, "  nullptr\n};\n");
}

}  // namespace

int
main (int argc, char **argv)
{
  if (argc != 4)
    {
      fprintf (stderr, "usage: specgen SPECS.tsv OUT.h OUT.cc\n");
      return 1;
    }
  FILE *in = open_tsv (argv[1]);

  std::vector<spec_row> specs;
  std::vector<std::string> self_specs;
  std::vector<rule_row> rules;
  std::string link_command;
  bool have_link_command = false;
  std::set<std::string> names;

  std::vector<std::string> f;
  while (next_tsv_row (in, &f))
    {
      if (f[0] == "spec")
        {
          if (f.size () != 3)
            fail ("a spec record has a name and a text");
          if (!valid_spec_name (f[1]))
            fail ("bad spec name", f[1]);
          if (!names.insert (f[1]).second)
            fail ("spec defined twice", f[1]);
          specs.push_back ({f[1], unquote (f[2])});
        }
      else if (f[0] == "link_command")
        {
          if (f.size () != 2)
            fail ("a link_command record has one text");
          if (have_link_command)
            fail ("link_command defined twice");
          link_command = unquote (f[1]);
          have_link_command = true;
        }
      else if (f[0] == "self")
        {
          if (f.size () != 2)
            fail ("a self record has one text");
          self_specs.push_back (unquote (f[1]));
        }
      else if (f[0] == "rule")
        {
          if (f.size () < 3)
            fail ("a rule record has a suffix and a text");
          rule_row row;
          row.suffix = f[1];
          if (row.suffix.empty ())
            fail ("empty rule suffix");
          row.spec = unquote (f[2]);
          for (size_t i = 3; i < f.size (); ++i)
            if (f[i] == "cpp" && i + 1 < f.size () && !row.has_cpp)
              {
                row.has_cpp = true;
                row.cpp_spec = unquote (f[++i]);
              }
            else if (f[i] == "combinable" && !row.combinable)
              row.combinable = true;
            else
              fail ("unknown rule field", f[i]);
          rules.push_back (row);
        }
      else
        fail ("unknown record kind", f[0]);
    }
  fclose (in);

  tsv_at.line = 0;
  if (specs.size () != named_spec_count)
    fail ("wrong number of named specs");
  if (self_specs.size () != self_spec_count)
    fail ("wrong number of self specs");
  if (rules.size () != compiler_rule_count)
    fail ("wrong number of compiler rules");
  if (!have_link_command)
    fail ("no link_command record");

  FILE *h = fopen (argv[2], "w");
  FILE *cc = fopen (argv[3], "w");
  if (!h || !cc)
    {
      perror ("specgen");
      return 1;
    }

  fprintf (h, "// Generated by specgen from zaf-specs.tsv; do not edit.\n\n"
              "#ifndef ZAF_SPECS_TABLE_H\n#define ZAF_SPECS_TABLE_H\n\n"
              "#include \"zaf-specs.h\"\n\n");
  fprintf (h, "enum\n{\n  BUILTIN_NAMED_SPEC_COUNT = %zu,\n"
              "  BUILTIN_SELF_SPEC_COUNT = %zu,\n"
              "  BUILTIN_COMPILER_RULE_COUNT = %zu\n};\n\n",
           specs.size (), self_specs.size (), rules.size ());
  fprintf (h, "// Positions of the built-in specs in builtin_named_specs.\n"
              "enum builtin_spec_index\n{\n");
  for (size_t i = 0; i < specs.size (); ++i)
    fprintf (h, "  BUILTIN_SPEC_%s = %zu,\n", upper (specs[i].name).c_str (), i);
  fprintf (h, "};\n\n");
  fprintf (h, "// The current text of each built-in spec; the fixed escapes "
              "read these.\n");
  for (const spec_row &s : specs)
    fprintf (h, "extern const char *spec_%s;\n", s.name.c_str ());
  fprintf (h, "\n// The built-in named specs in list order (not yet linked).\n"
              "extern named_spec builtin_named_specs[BUILTIN_NAMED_SPEC_COUNT];\n"
              "// Which built-in named specs name switches, and how many do.\n"
              "extern const bool "
              "builtin_spec_names_switches[BUILTIN_NAMED_SPEC_COUNT];\n"
              "extern const int builtin_specs_naming_switches;\n"
              "// The switch names the built-in named specs, the link command\n"
              "// and the compiler rules mention, sorted, each list ending in\n"
              "// null: whole names, and the names a '*' follows.\n"
              "extern const char *const builtin_switch_names[];\n"
              "extern const int builtin_switch_names_count;\n"
              "extern const char *const builtin_switch_prefixes[];\n"
              "extern const int builtin_switch_prefixes_count;\n"
              "// The initial link command spec.\n"
              "extern const char builtin_link_command_spec[];\n"
              "// The self specs in expansion order.\n"
              "extern const char *const "
              "builtin_self_specs[BUILTIN_SELF_SPEC_COUNT];\n"
              "// The compiler table, then an all-null end row.\n"
              "extern const compiler_rule "
              "builtin_compiler_rules[BUILTIN_COMPILER_RULE_COUNT + 1];\n\n"
              "#endif\n");

  fprintf (cc, "// Generated by specgen from zaf-specs.tsv; do not edit.\n\n"
               "#include \"zaf-specs-table.h\"\n\n");
  // One array per text: a spec still holding its built-in text is told by
  // its address.
  for (const spec_row &s : specs)
    fprintf (cc, "static const char text_%s[] = %s;\n", s.name.c_str (),
             literal (s.text).c_str ());
  fprintf (cc, "\n");
  for (const spec_row &s : specs)
    fprintf (cc, "const char *spec_%s = text_%s;\n", s.name.c_str (),
             s.name.c_str ());
  fprintf (cc, "\nnamed_spec builtin_named_specs[BUILTIN_NAMED_SPEC_COUNT] = {\n");
  for (const spec_row &s : specs)
    fprintf (cc, "  {\"%s\", text_%s, &spec_%s, nullptr, %zu, false, false, text_%s},\n",
             s.name.c_str (), s.name.c_str (), s.name.c_str (), s.name.size (),
             s.name.c_str ());
  fprintf (cc, "};\n");

  switch_names index;
  std::string naming;
  int naming_count = 0;
  for (const spec_row &s : specs)
    {
      bool names_any = index.add (s.text);
      naming += names_any ? "true, " : "false, ";
      naming_count += names_any;
    }
  index.add (link_command);
  for (const rule_row &r : rules)
    index.add (r.spec);
  fprintf (cc, "\nconst bool builtin_spec_names_switches[BUILTIN_NAMED_SPEC_COUNT] = {\n"
               "  %s\n};\nconst int builtin_specs_naming_switches = %d;\n",
           naming.c_str (), naming_count);
  write_names (cc, "builtin_switch_names", index.whole);
  write_names (cc, "builtin_switch_prefixes", index.prefixes);
  fprintf (cc, "\n");
  fprintf (cc, "const char builtin_link_command_spec[] =\n  %s;\n\n",
           literal (link_command).c_str ());
  fprintf (cc, "const char *const builtin_self_specs[BUILTIN_SELF_SPEC_COUNT] = {\n");
  for (const std::string &s : self_specs)
    fprintf (cc, "  %s,\n", literal (s).c_str ());
  fprintf (cc, "};\n\nconst compiler_rule "
               "builtin_compiler_rules[BUILTIN_COMPILER_RULE_COUNT + 1] = {\n");
  for (const rule_row &r : rules)
    fprintf (cc, "  {%s, %s, %s, %s, false},\n", literal (r.suffix).c_str (),
             literal (r.spec).c_str (),
             r.has_cpp ? literal (r.cpp_spec).c_str () : "nullptr",
             r.combinable ? "true" : "false");
  fprintf (cc, "  {nullptr, nullptr, nullptr, false, false},\n};\n");

  if (fclose (h) != 0 || fclose (cc) != 0)
    {
      perror ("specgen");
      return 1;
    }
  return 0;
}
