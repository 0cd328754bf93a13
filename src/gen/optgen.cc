// optgen: the build-time generator of the option table.  It reads the option
// rows, the enumerations, the non-option fields of zaf_options and the prefix
// remappings from their data files, sorts the rows by the bytes of their
// texts, numbers them, derives the computed columns (text length, prefix
// chain, negation link, enum index, variable offset), checks the table's
// invariants and counts, and writes options.h and options.cc.  Any broken
// rule ends it with status 1 and a message naming the file and line.
//
// Usage: optgen OPTIONS ENUMS FIELDS PREFIXES OUT.h OUT.cc
//        optgen --urls OPTIONS ENUMS FIELDS PREFIXES URLS OUT.cc
//        optgen --implied OPTIONS ENUMS FIELDS PREFIXES IMPLIED OUT.cc
//        optgen --levels OPTIONS ENUMS FIELDS PREFIXES LEVELS OUT.cc

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gen/optgen-common.h"
#include "gen/optimplied.h"
#include "gen/optlevels.h"
#include "gen/opturls.h"

namespace {

const char *const language_names[] = {
  "Ada", "AdaSCIL", "AdaWhy", "C", "C++", "D", "Fortran", "Go", "LTO",
  "LTODump", "Modula-2", "ObjC", "ObjC++", "Rust",
};
const int language_count = 14;

struct bit_name
{
  const char *name;
  unsigned int bit;
};

const bit_name class_names[] = {
  {"param", 0x10000}, {"warning", 0x20000}, {"optimization", 0x40000},
  {"driver", 0x80000}, {"target", 0x100000}, {"common", 0x200000},
  {"undocumented", 0x1000000}, {"no-dwarf-record", 0x2000000},
};
const unsigned int class_joined = 0x400000;
const unsigned int class_separate = 0x800000;

const bit_name attribute_names[] = {
  {"disabled", 1 << 0}, {"alias-if-separate", 1 << 3},
  {"alias-negates", 1 << 4}, {"no-driver-argument", 1 << 5},
  {"refused-by-driver", 1 << 6}, {"no-negative-form", 1 << 7},
  {"argument-optional", 1 << 8}, {"unsigned", 1 << 9}, {"wide", 1 << 10},
  {"lowercase", 1 << 11}, {"size-suffix", 1 << 12},
};
const unsigned int attr_alias_if_separate = 1 << 3;
const unsigned int attr_alias_negates = 1 << 4;
const unsigned int attr_no_negative_form = 1 << 7;
const unsigned int attr_unsigned = 1 << 9;
const unsigned int attr_wide = 1 << 10;

// The entry of TABLE named NAME, or null.
template <size_t N>
const bit_name *
find_bit_name (const bit_name (&table)[N], const std::string &name)
{
  for (const bit_name &x : table)
    if (name == x.name)
      return &x;
  return nullptr;
}

const char *const kind_names[] = {
  "integer", "equal", "bit-clear", "bit-set", "size", "string", "enum",
  "deferred",
};
const char *const kind_enumerators[] = {
  "VAR_KIND_INTEGER", "VAR_KIND_EQUAL", "VAR_KIND_BIT_CLEAR",
  "VAR_KIND_BIT_SET", "VAR_KIND_SIZE", "VAR_KIND_STRING", "VAR_KIND_ENUM",
  "VAR_KIND_DEFERRED",
};
enum { K_INTEGER, K_EQUAL, K_BIT_CLEAR, K_BIT_SET, K_SIZE, K_STRING, K_ENUM,
       K_DEFERRED };

const unsigned int code_ignored_offset = 2;  // from the row count
const unsigned int code_removed_offset = 3;

// A text cell: null, or a text (possibly empty).
struct text_cell
{
  bool null = true;
  std::string text;
};

struct option_row
{
  int line;
  std::string text;
  text_cell help, missing, warning, alias_arg, negative_alias_arg;
  std::string alias;   // "-", "ignored", "removed" or a text
  std::string ring;    // "-" or a text
  std::string variable;
  std::string enum_name;
  std::string init;
  unsigned int class_bits = 0;
  unsigned int attributes = 0;
  int kind = 0;
  int64_t value = 0;
  int32_t range_min = -1, range_max = -1;
  // Derived.
  unsigned int code = 0;
  unsigned int alias_code = 0;
  unsigned int chain = 0;
  int negation = -1;
  unsigned int enum_index = 0;
};

struct enum_arg
{
  std::string text;
  long value;
  unsigned int set;
};

struct enum_row
{
  int line;
  std::string name;
  text_cell help, unknown;
  std::vector<enum_arg> args;
  bool used = false;
};

struct field
{
  int line;
  bool head;
  std::string name;
  std::string type;
  std::string init;
};

struct remapping
{
  text_cell old_prefix, next_word, replacement;
  bool more, negates;
};

std::string current_file;

[[noreturn]] void
fail (int line, const std::string &message)
{
  fail_at (current_file, line, message);
}

// The rows of a tab-separated file: comment lines begin with '#', directive
// lines with '%'.  The file becomes the one that fail names.
std::vector<line_cells>
read_table (const std::string &path, std::vector<line_cells> *directives)
{
  current_file = path;
  std::vector<line_cells> rows;
  for (line_cells &lc : read_data_file (path))
    {
      if (lc.cells[0][0] == '%')
        {
          if (!directives)
            fail_at (path, lc.line, "directive not allowed here");
          lc.cells[0].erase (0, 1);
          directives->push_back (lc);
        }
      else
        rows.push_back (lc);
    }
  return rows;
}

// "-" is null, "\-" a hyphen, "\e" the empty text; \t, \n and \\ stand for
// themselves.
text_cell
unescape (int line, const std::string &cell)
{
  text_cell t;
  if (cell == "-")
    return t;
  t.null = false;
  if (cell == "\\e")
    return t;
  for (size_t i = 0; i < cell.size (); ++i)
    {
      char c = cell[i];
      if (c != '\\')
        {
          t.text += c;
          continue;
        }
      if (++i == cell.size ())
        fail (line, "backslash at end of cell");
      switch (cell[i])
        {
        case 't': t.text += '\t'; break;
        case 'n': t.text += '\n'; break;
        case '\\': t.text += '\\'; break;
        case '-': t.text += '-'; break;
        default: fail (line, std::string ("unknown escape \\") + cell[i]);
        }
    }
  return t;
}

bool
parse_int (const std::string &s, int64_t lo, int64_t hi, int64_t &out)
{
  if (s.empty ())
    return false;
  char *end;
  errno = 0;
  long long v = std::strtoll (s.c_str (), &end, 10);
  if (*end || errno || v < lo || v > hi)
    return false;
  out = v;
  return true;
}

int64_t
int_cell (int line, const std::string &s, int64_t lo, int64_t hi,
          const char *what)
{
  int64_t v;
  if (!parse_int (s, lo, hi, v))
    fail (line, std::string ("bad ") + what + " " + quoted (s));
  return v;
}

// The code's constant name: the text without its dash, "=" as "_eq" (with a
// following "_" inside the text), "+" as "p", other punctuation as "_".
std::string
code_name (const std::string &text)
{
  std::string out = "OPT_";
  for (size_t i = 1; i < text.size (); ++i)
    {
      char c = text[i];
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
          || (c >= '0' && c <= '9') || c == '_')
        out += c;
      else if (c == '=')
        out += i + 1 < text.size () ? "_eq_" : "_eq";
      else if (c == '+')
        out += 'p';
      else if (c == '#')
        out += "hash";
      else if (c == ',')
        out += "_comma";
      else
        out += '_';
    }
  return out;
}

std::string
c_string (const text_cell &t)
{
  if (t.null)
    return "nullptr";
  std::string out = "\"";
  for (unsigned char c : t.text)
    {
      if (c == '"' || c == '\\')
        {
          out += '\\';
          out += c;
        }
      else if (c == '\t')
        out += "\\t";
      else if (c == '\n')
        out += "\\n";
      else if (c < 0x20 || c >= 0x7f)
        {
          char buf[8];
          std::snprintf (buf, sizeof buf, "\\%03o", c);
          out += buf;
        }
      else
        out += c;
    }
  return out + "\"";
}

text_cell
plain (const std::string &s)
{
  text_cell t;
  t.null = false;
  t.text = s;
  return t;
}

// The C type of a variable of the given kind.
std::string
variable_type (const option_row &r)
{
  bool wide = r.attributes & attr_wide;
  switch (r.kind)
    {
    case K_STRING: return "text";
    case K_DEFERRED: return "deferred";
    case K_SIZE: return wide ? "int64" : "int";
    case K_INTEGER: case K_EQUAL: return wide ? "int64" : "int";
    default: return "int";
    }
}

const char *
c_type (const std::string &type)
{
  if (type == "int") return "int";
  if (type == "unsigned") return "unsigned int";
  if (type == "int64") return "int64_t";
  if (type == "text") return "const char *";
  if (type == "flag") return "unsigned char";
  if (type == "int3") return "int";
  if (type == "pointer") return "void *";
  if (type == "text-list") return "vec<const char *> *";
  if (type == "deferred") return "vec<deferred_option> *";
  return nullptr;
}

int
type_rank (const std::string &type)
{
  if (type == "int64" || type == "text" || type == "deferred"
      || type == "pointer" || type == "text-list")
    return 0;
  if (type == "flag")
    return 2;
  return 1;
}

// ----------------------------------------------------------------------

std::vector<option_row> rows;
std::vector<enum_row> enums;
std::vector<field> fields;
std::vector<remapping> remappings;
std::vector<line_cells> count_lines;
std::string options_file, enums_file, fields_file, prefixes_file;

void
read_enums ()
{
  std::vector<line_cells> lines = read_table (enums_file, nullptr);
  std::map<std::string, int> seen;
  for (const line_cells &lc : lines)
    {
      expect_columns (current_file, lc, 5);
      enum_row e;
      e.line = lc.line;
      e.name = lc.cells[0];
      if (!valid_identifier (e.name))
        fail (lc.line, "bad enumeration name " + quoted (e.name));
      if (seen.count (e.name))
        fail (lc.line, "duplicate enumeration " + quoted (e.name)
                       + " (first at line " + std::to_string (seen[e.name])
                       + ")");
      seen[e.name] = lc.line;
      e.help = unescape (lc.line, lc.cells[1]);
      e.unknown = unescape (lc.line, lc.cells[2]);
      std::set<std::string> texts;
      for (const std::string &a : split_fields (lc.cells[3], ' '))
        {
          std::vector<std::string> p = split_fields (a, ':');
          if (p.size () < 2 || p.size () > 3 || p[0].empty ())
            fail (lc.line, "bad enumeration argument " + quoted (a));
          enum_arg arg;
          arg.text = p[0];
          arg.value = int_cell (lc.line, p[1], INT32_MIN, INT32_MAX, "value");
          arg.set = p.size () == 3
                    ? int_cell (lc.line, p[2], 1, 62, "set number") : 0;
          if (!texts.insert (arg.text).second)
            fail (lc.line, "duplicate argument " + quoted (arg.text));
          e.args.push_back (arg);
        }
      expect_provenance (current_file, lc);
      enums.push_back (e);
    }
}

void
read_fields ()
{
  std::vector<line_cells> lines = read_table (fields_file, nullptr);
  std::set<std::string> names;
  bool tail_seen = false;
  for (const line_cells &lc : lines)
    {
      expect_columns (current_file, lc, 4);
      field f;
      f.line = lc.line;
      if (lc.cells[0] != "head" && lc.cells[0] != "tail")
        fail (lc.line, "place must be head or tail");
      f.head = lc.cells[0] == "head";
      if (f.head && tail_seen)
        fail (lc.line, "head field after a tail field");
      tail_seen |= !f.head;
      f.name = lc.cells[1];
      f.type = lc.cells[2];
      if (!valid_identifier (f.name) || f.name.compare (0, 2, "x_") == 0)
        fail (lc.line, "bad field name " + quoted (f.name));
      if (!names.insert (f.name).second)
        fail (lc.line, "duplicate field " + quoted (f.name));
      if (!c_type (f.type) || f.type == "deferred" || f.type == "int64")
        fail (lc.line, "unknown field type " + quoted (f.type));
      fields.push_back (f);
    }
}

void
read_prefixes ()
{
  std::vector<line_cells> lines = read_table (prefixes_file, nullptr);
  for (const line_cells &lc : lines)
    {
      expect_columns (current_file, lc, 6);
      remapping r;
      r.old_prefix = unescape (lc.line, lc.cells[0]);
      r.next_word = unescape (lc.line, lc.cells[1]);
      r.replacement = unescape (lc.line, lc.cells[2]);
      if (r.old_prefix.null || r.replacement.null)
        fail (lc.line, "old prefix and replacement are required");
      for (int i : {3, 4})
        if (lc.cells[i] != "yes" && lc.cells[i] != "no")
          fail (lc.line, "expected yes or no, found " + quoted (lc.cells[i]));
      r.more = lc.cells[3] == "yes";
      r.negates = lc.cells[4] == "yes";
      remappings.push_back (r);
    }
}

void
read_options ()
{
  std::vector<line_cells> lines = read_table (options_file, &count_lines);
  std::map<std::string, int> enum_by_name;
  for (size_t i = 0; i < enums.size (); ++i)
    enum_by_name[enums[i].name] = i;
  std::map<std::string, int> seen;
  for (const line_cells &lc : lines)
    {
      const std::vector<std::string> &c = lc.cells;
      int line = lc.line;
      expect_columns (current_file, lc, 19);
      option_row r;
      r.line = line;
      r.text = c[0];
      if (r.text.size () < 2 || r.text[0] != '-')
        fail (line, "option text " + quoted (r.text)
                    + " must be a dash and at least one character");
      if (seen.count (r.text))
        fail (line, "duplicate option text " + quoted (r.text)
                    + " (first at line " + std::to_string (seen[r.text]) + ")");
      seen[r.text] = line;
      if (r.text.size () - 1 > 255)
        fail (line, "option text too long for its length field");
      // Argument.
      if (c[1] == "joined")
        r.class_bits |= class_joined;
      else if (c[1] == "separate")
        r.class_bits |= class_separate;
      else if (c[1] == "joined,separate")
        r.class_bits |= class_joined | class_separate;
      else if (c[1] != "-")
        fail (line, "bad argument " + quoted (c[1]));
      // Languages.
      if (c[2] == "all")
        r.class_bits |= (1u << language_count) - 1;
      else if (c[2] != "-")
        for (const std::string &l : split_fields (c[2], ','))
          {
            int k = 0;
            while (k < language_count && l != language_names[k])
              ++k;
            if (k == language_count)
              fail (line, "unknown language " + quoted (l));
            r.class_bits |= 1u << k;
          }
      // Classes.
      if (c[3] != "-")
        for (const std::string &n : split_fields (c[3], ','))
          {
            const bit_name *b = find_bit_name (class_names, n);
            if (!b)
              fail (line, "unknown class " + quoted (n));
            r.class_bits |= b->bit;
          }
      // Attributes.
      if (c[4] != "-")
        for (const std::string &n : split_fields (c[4], ','))
          {
            if (n.compare (0, 20, "extra-separate-args=") == 0)
              {
                int64_t k = int_cell (line, n.substr (20), 0, 3,
                                      "extra separate argument count");
                r.attributes |= k << 1;
                continue;
              }
            const bit_name *b = find_bit_name (attribute_names, n);
            if (!b)
              fail (line, "unknown attribute " + quoted (n));
            r.attributes |= b->bit;
          }
      // Kind, variable, value, enum.
      r.kind = -1;
      for (int k = 0; k < 8; ++k)
        if (c[5] == kind_names[k])
          r.kind = k;
      if (r.kind < 0)
        fail (line, "unknown variable kind " + quoted (c[5]));
      r.variable = c[6];
      if (r.variable != "-" && !valid_identifier (r.variable))
        fail (line, "bad variable name " + quoted (r.variable));
      r.enum_name = c[8];
      if (r.kind == K_ENUM)
        {
          if (!enum_by_name.count (r.enum_name))
            fail (line, "unknown enumeration " + quoted (r.enum_name));
          r.enum_index = enum_by_name[r.enum_name];
          enums[r.enum_index].used = true;
          if (c[7] == "plain")
            r.value = 0;
          else if (c[7] == "set")
            r.value = 1;
          else if (c[7] == "bitset")
            r.value = 2;
          else
            fail (line, "enumerated option needs plain, set or bitset, found "
                        + quoted (c[7]));
        }
      else
        {
          if (r.enum_name != "-")
            fail (line, "enumeration given for a row that is not enumerated");
          if (c[7] != "-")
            r.value = int_cell (line, c[7], INT64_MIN, INT64_MAX, "value");
        }
      // Range.
      if (c[9] != "-")
        {
          size_t dots = c[9].find ("..");
          if (dots == std::string::npos)
            fail (line, "bad range " + quoted (c[9]));
          r.range_min = int_cell (line, c[9].substr (0, dots), INT32_MIN,
                                  INT32_MAX, "range minimum");
          r.range_max = int_cell (line, c[9].substr (dots + 2), INT32_MIN,
                                  INT32_MAX, "range maximum");
          if (r.range_min > r.range_max || r.range_max == -1)
            fail (line, "bad range " + quoted (c[9]));
        }
      r.alias = c[10];
      r.alias_arg = unescape (line, c[11]);
      r.negative_alias_arg = unescape (line, c[12]);
      r.ring = c[13];
      r.missing = unescape (line, c[14]);
      r.warning = unescape (line, c[15]);
      r.help = unescape (line, c[16]);
      r.init = c[17];
      expect_provenance (current_file, lc);
      rows.push_back (r);
    }
}

bool
joined (const option_row &r)
{
  return r.class_bits & class_joined;
}

bool
takes_argument (const option_row &r)
{
  return r.class_bits & (class_joined | class_separate);
}

void
check_and_derive ()
{
  current_file = options_file;
  // Byte order of the texts; the binary search of lookup relies on it.
  std::stable_sort (rows.begin (), rows.end (),
                    [] (const option_row &a, const option_row &b) {
                      return std::strcmp (a.text.c_str (), b.text.c_str ()) < 0;
                    });
  const unsigned int n = rows.size ();
  if (n > 0xFFFF - 8)
    fail (0, "too many rows for 16-bit codes");
  const unsigned int none = n;
  std::map<std::string, unsigned int> code_of;
  for (unsigned int i = 0; i < n; ++i)
    {
      rows[i].code = i;
      code_of[rows[i].text] = i;
    }
  std::map<std::string, int> names;
  for (option_row &r : rows)
    {
      std::string name = code_name (r.text);
      if (names.count (name))
        fail (r.line, "code name " + name + " of " + quoted (r.text)
                      + " is taken by the row at line "
                      + std::to_string (names[name]));
      names[name] = r.line;
    }

  // Aliases.
  for (option_row &r : rows)
    {
      if (r.alias == "-")
        {
          r.alias_code = none;
          if (!r.alias_arg.null || !r.negative_alias_arg.null)
            fail (r.line, "alias arguments on a row that is no alias");
          if (r.attributes & attr_alias_negates)
            fail (r.line, "alias-negates on a row that is no alias");
          continue;
        }
      if (r.alias == "ignored" || r.alias == "removed")
        {
          r.alias_code = none + (r.alias == "ignored" ? code_ignored_offset
                                                      : code_removed_offset);
          if (!r.alias_arg.null || !r.negative_alias_arg.null)
            fail (r.line, "retired option with alias arguments");
          continue;
        }
      if (!code_of.count (r.alias))
        fail (r.line, "alias target " + quoted (r.alias) + " of "
                      + quoted (r.text) + " is not an option");
      r.alias_code = code_of[r.alias];
    }
  for (option_row &r : rows)
    {
      if (r.alias_code >= none)
        continue;
      const option_row &t = rows[r.alias_code];
      if (t.alias_code != none && !(t.attributes & attr_alias_if_separate))
        fail (r.line, "alias target " + quoted (t.text) + " of "
                      + quoted (r.text) + " is itself an alias");
      if (!r.alias_arg.null)
        {
          if (takes_argument (r))
            fail (r.line, "alias with alias arguments takes an argument");
          if (r.attributes & attr_alias_negates)
            fail (r.line, "alias with alias arguments negates");
          if (!takes_argument (t))
            fail (r.line, "alias argument for a target without argument");
        }
      if (!r.negative_alias_arg.null && r.alias_arg.null)
        fail (r.line, "negative alias argument without alias argument");
      if ((r.attributes & attr_alias_negates)
          && (t.attributes & attr_no_negative_form))
        fail (r.line, "negating alias of " + quoted (t.text)
                      + ", which has no negative form");
      if ((r.class_bits & class_separate) && (t.class_bits & class_separate)
          && ((r.attributes ^ t.attributes) & (3 << 1)))
        fail (r.line, "separate argument counts of alias and target differ");
    }

  // Kinds and variables.
  std::map<std::string, const field *> field_of;
  for (const field &f : fields)
    field_of[f.name] = &f;
  std::map<std::string, std::pair<std::string, int>> var_type;
  for (option_row &r : rows)
    {
      bool arg = takes_argument (r);
      if (r.attributes & 1)
        {
          // A disabled option has no class at all; its kind is kept.
          if (r.class_bits != 0)
            fail (r.line, "disabled option with class bits");
          arg = r.kind == K_STRING || r.kind == K_ENUM || r.kind == K_DEFERRED
                || r.kind == K_SIZE || (r.attributes & attr_unsigned);
        }
      switch (r.kind)
        {
        case K_INTEGER:
          if (arg && !(r.attributes & (attr_unsigned | attr_wide)))
            fail (r.line, "integer option with an argument that is neither "
                          "unsigned nor wide");
          break;
        case K_EQUAL: case K_BIT_SET: case K_BIT_CLEAR:
          if (arg)
            fail (r.line, std::string (kind_names[r.kind])
                          + " option with an argument");
          break;
        case K_SIZE:
          if (!arg || !(r.attributes & attr_unsigned))
            fail (r.line, "size option without an unsigned argument");
          break;
        case K_STRING: case K_ENUM: case K_DEFERRED:
          if (!arg)
            fail (r.line, std::string (kind_names[r.kind])
                          + " option without an argument");
          break;
        }
      if (r.kind == K_DEFERRED && r.variable == "-")
        fail (r.line, "deferred option without a variable");
      if ((r.kind == K_BIT_SET || r.kind == K_BIT_CLEAR) && r.value == 0)
        fail (r.line, "bit option without bits");
      if (r.alias_code != none && r.variable != "-")
        fail (r.line, "alias with a variable");
      if (r.variable == "-")
        {
          if (r.init != "-")
            fail (r.line, "initial value for an option without a variable");
          continue;
        }
      std::string type = variable_type (r);
      if (field_of.count (r.variable))
        {
          const std::string &ft = field_of[r.variable]->type;
          if (!(ft == type || (ft == "unsigned" && type == "int")))
            fail (r.line, "variable " + r.variable + " is a field of type "
                          + ft + ", the option needs " + type);
          if (r.init != "-")
            fail (r.line, "initial value of a field given on an option row");
          continue;
        }
      if (var_type.count (r.variable)
          && var_type[r.variable].first != type)
        fail (r.line, "variable " + r.variable + " has type " + type
                      + " here and " + var_type[r.variable].first
                      + " at line "
                      + std::to_string (var_type[r.variable].second));
      if (!var_type.count (r.variable))
        var_type[r.variable] = {type, r.line};
      if (r.init != "-")
        {
          int64_t v;
          if (type != "text" && !parse_int (r.init, INT64_MIN, INT64_MAX, v))
            fail (r.line, "bad initial value " + quoted (r.init));
          if (type == "deferred")
            fail (r.line, "initial value of a deferred option");
        }
    }
  for (const enum_row &e : enums)
    if (!e.used)
      fail_at (enums_file, e.line, "enumeration " + quoted (e.name)
                                   + " is used by no option");
  for (const option_row &r : rows)
    if (r.kind == K_ENUM)
      for (const enum_arg &a : enums[r.enum_index].args)
        if ((r.value == 1) != (a.set != 0))
          fail (r.line, "argument " + quoted (a.text) + " of "
                        + quoted (enums[r.enum_index].name)
                        + (r.value == 1 ? " needs a set number"
                                        : " has a set number"));

  // Prefix chains: the nearest earlier joined row whose text is a prefix.
  for (unsigned int i = 0; i < n; ++i)
    {
      rows[i].chain = none;
      for (unsigned int j = i; j-- > 0;)
        if (joined (rows[j])
            && rows[i].text.compare (1, rows[j].text.size () - 1,
                                     rows[j].text, 1, std::string::npos) == 0)
          {
            rows[i].chain = j;
            break;
          }
    }
  for (const option_row &r : rows)
    {
      int links = 0;
      for (unsigned int k = r.chain; k != none; k = rows[k].chain)
        ++links;
      if (links > 2)
        fail (r.line, "prefix chain of " + quoted (r.text) + " has "
                      + std::to_string (links) + " links, more than two");
    }

  // Negation links: the ring column names the next option of a ring of
  // options that cancel one another; a W, f, g or m flag with a negative form
  // cancels itself; anything else cannot be cancelled.
  for (option_row &r : rows)
    {
      if (r.ring != "-")
        {
          if (!code_of.count (r.ring))
            fail (r.line, "ring partner " + quoted (r.ring) + " of "
                          + quoted (r.text) + " is not an option");
          r.negation = code_of[r.ring];
          if (r.negation == (int) r.code)
            fail (r.line, "ring of " + quoted (r.text) + " names itself");
        }
      else if (std::strchr ("Wfgm", r.text[1])
               && !(r.attributes & attr_no_negative_form))
        r.negation = r.code;
    }
  for (const option_row &r : rows)
    {
      if (r.negation < 0 || r.negation == (int) r.code)
        continue;
      // The walk must come back to the row, except that a joined row may
      // feed into a ring it is not part of (such rows are never cancelled).
      unsigned int k = r.negation;
      unsigned int steps = 0;
      while (k != r.code && steps <= n)
        {
          if (rows[k].negation < 0)
            fail (r.line, "ring of " + quoted (r.text) + " is broken at "
                          + quoted (rows[k].text)
                          + ", which cannot be cancelled");
          k = rows[k].negation;
          ++steps;
        }
      if (k == r.code)
        continue;
      if (!joined (r))
        fail (r.line, "ring of " + quoted (r.text)
                      + " never comes back to it");
      const option_row &next = rows[r.negation];
      unsigned int m = next.negation;
      steps = 0;
      while (m != next.code && steps <= n)
        m = rows[m].negation, ++steps;
      if (m != next.code || next.negation == (int) next.code)
        fail (r.line, "ring of " + quoted (r.text) + " leads into no ring");
    }

  // Counts.
  std::map<std::string, long> got;
  got["rows"] = n;
  got["enums"] = enums.size ();
  for (const option_row &r : rows)
    {
      for (const bit_name &b : class_names)
        if (r.class_bits & b.bit)
          ++got[b.name];
      if (r.class_bits & class_joined)
        ++got["joined"];
      if (r.class_bits & class_separate)
        ++got["separate"];
      if (r.alias_code != none)
        ++got["alias"];
      if (r.alias == "ignored")
        ++got["ignored"];
      if (r.alias == "removed")
        ++got["removed"];
      if (!r.missing.null)
        ++got["missing"];
      if (r.range_max != -1)
        ++got["range"];
      if (r.help.null)
        ++got["no-help"];
      ++got[kind_names[r.kind]];
      if (r.variable != "-")
        ++got["variable"];
      if (r.negation >= 0 && r.negation != (int) r.code)
        ++got["ring"];
    }
  std::set<std::string> known = {"rows", "enums", "joined", "separate",
                                 "alias", "ignored", "removed", "missing",
                                 "range", "no-help", "variable", "ring"};
  for (const bit_name &b : class_names)
    known.insert (b.name);
  for (const char *k : kind_names)
    known.insert (k);
  for (const line_cells &lc : count_lines)
    {
      if (lc.cells.size () != 4 || lc.cells[0] != "count")
        fail (lc.line, "expected %count, a name, a number and a reason");
      const std::string &name = lc.cells[1];
      if (!known.count (name))
        fail (lc.line, "unknown count " + quoted (name));
      int64_t want = int_cell (lc.line, lc.cells[2], 0, 1000000, "count");
      if (got[name] != want)
        fail (lc.line, "count of " + name + " is " + std::to_string (got[name])
                       + ", expected " + std::to_string (want));
    }
}

// ----------------------------------------------------------------------

std::string
hex (unsigned long v)
{
  char buf[32];
  std::snprintf (buf, sizeof buf, "0x%lx", v);
  return buf;
}

// The record's option variables: one field per distinct variable name that
// is not a head or tail field, ordered by type size then by name.
struct record_field
{
  std::string name, type, init;
};

std::vector<record_field>
option_fields ()
{
  std::set<std::string> fixed;
  for (const field &f : fields)
    fixed.insert (f.name);
  std::map<std::string, record_field> by_name;
  for (const option_row &r : rows)
    if (r.variable != "-" && !fixed.count (r.variable))
      {
        record_field &rf = by_name[r.variable];
        rf.name = r.variable;
        rf.type = variable_type (r);
        if (r.init != "-")
          {
            if (!rf.init.empty () && rf.init != r.init)
              fail (r.line, "second initial value for " + r.variable);
            rf.init = r.init;
          }
      }
  std::vector<record_field> out;
  for (int rank = 0; rank < 3; ++rank)
    for (auto &kv : by_name)
      if (type_rank (kv.second.type) == rank)
        out.push_back (kv.second);
  return out;
}

void
write_header (const std::string &path, const std::vector<record_field> &vars)
{
  out_file o = create_out_file (path, path + ":0");
  emit (o, "// Generated by optgen from options.tsv, option-enums.tsv, "
           "option-fields.tsv and\n// option-prefixes.tsv.  Do not edit.\n\n"
           "#ifndef ZAF_OPTIONS_H\n#define ZAF_OPTIONS_H\n\n"
           "#ifndef ZAF_OPTS_H\n#error \"include opts.h, which declares "
           "what this file uses\"\n#endif\n\n"
           "// Option codes: the rows in byte order of their texts, then the "
           "special codes.\nenum opt_code : unsigned int\n{\n");
  for (const option_row &r : rows)
    emit (o, "  " + code_name (r.text) + " = " + std::to_string (r.code)
             + ",  // " + r.text + "\n");
  unsigned int n = rows.size ();
  emit (o, "  OPTCODE_NONE = " + std::to_string (n) + ",\n"
           "  OPTCODE_UNKNOWN = " + std::to_string (n + 1) + ",\n"
           "  OPTCODE_IGNORED = " + std::to_string (n + 2) + ",\n"
           "  OPTCODE_REMOVED = " + std::to_string (n + 3) + ",\n"
           "  OPTCODE_PROGRAM_NAME = " + std::to_string (n + 4) + ",\n"
           "  OPTCODE_INPUT_FILE = " + std::to_string (n + 5) + "\n};\n\n");
  emit (o, "// The option-state record.  Option variables are reached through "
           "option_flag_var;\n// the head fields are named by "
           "cl_variable_names.\nstruct zaf_options\n{\n");
  for (const field &f : fields)
    if (f.head)
      emit (o, std::string ("  ") + c_type (f.type) + " " + f.name
               + (f.type == "int3" ? "[3]" : "") + ";\n");
  for (const record_field &v : vars)
    emit (o, std::string ("  ") + c_type (v.type) + " " + v.name + ";"
             + "\n");
  for (const field &f : fields)
    if (!f.head)
      emit (o, std::string ("  ") + c_type (f.type) + " " + f.name + ";\n");
  emit (o, "};\n\n#endif\n");
  close_out_file (o);
}

std::string
init_value (const std::string &type, const std::string &init)
{
  if (type == "int3")
    return "{0, 0, 0}";
  if (type == "text")
    return init.empty () ? "nullptr" : c_string (plain (init));
  if (type == "pointer" || type == "text-list" || type == "deferred")
    return "nullptr";
  return init.empty () ? "0" : init;
}

void
write_source (const std::string &path, const std::vector<record_field> &vars)
{
  out_file o = create_out_file (path, path + ":0");
  emit (o, "// Generated by optgen from options.tsv, option-enums.tsv, "
           "option-fields.tsv and\n// option-prefixes.tsv.  Do not edit.\n\n"
           "#include \"opts.h\"\n\n#include <cstddef>\n\n");
  emit (o, "const char *const lang_names[] = {\n");
  for (const char *l : language_names)
    emit (o, std::string ("  \"") + l + "\",\n");
  emit (o, "  nullptr\n};\nconst unsigned int cl_lang_count = "
           + std::to_string (language_count) + ";\n\n");

  // Enumerations: each with its argument list and a setter and getter of
  // its own.
  for (const enum_row &e : enums)
    {
      emit (o, "static const cl_enum_arg cl_enum_" + e.name + "_args[] = {\n");
      for (const enum_arg &a : e.args)
        emit (o, "  {" + c_string (plain (a.text)) + ", "
                 + std::to_string (a.value) + ", "
                 + std::to_string (a.set) + " << ENUMARG_SET_SHIFT},\n");
      emit (o, "  {nullptr, 0, 0}\n};\n\n"
               "static void\ncl_enum_" + e.name + "_set (void *var, int value)"
               "\n{\n  *static_cast<int *> (var) = value;\n}\n\n"
               "static int\ncl_enum_" + e.name + "_get (const void *var)\n{\n"
               "  return *static_cast<const int *> (var);\n}\n\n");
    }
  emit (o, "const cl_enum cl_enums[] = {\n");
  for (const enum_row &e : enums)
    emit (o, "  {" + c_string (e.help) + ", " + c_string (e.unknown)
             + ", cl_enum_" + e.name + "_args, sizeof (int), cl_enum_"
             + e.name + "_set, cl_enum_" + e.name + "_get},\n");
  emit (o, "};\nconst unsigned int cl_enums_count = "
           + std::to_string (enums.size ()) + ";\n\n");

  emit (o, "const cl_option cl_options[] = {\n");
  for (const option_row &r : rows)
    {
      std::string offset = r.variable == "-"
                           ? std::string ("CL_NO_VARIABLE")
                           : "offsetof (zaf_options, " + r.variable + ")";
      emit (o, "  {" + c_string (plain (r.text)) + ", " + c_string (r.help)
               + ", " + c_string (r.missing) + ", " + c_string (r.warning)
               + ", " + c_string (r.alias_arg) + ", "
               + c_string (r.negative_alias_arg) + ", "
               + std::to_string (r.alias_code) + ", "
               + std::to_string (r.chain) + ", "
               + std::to_string (r.text.size () - 1) + ", "
               + std::to_string (r.negation) + ", " + hex (r.class_bits)
               + ", " + hex (r.attributes) + ", " + offset + ", "
               + std::to_string (r.enum_index) + ", "
               + kind_enumerators[r.kind] + ", "
               + std::to_string (r.value) + ", "
               + std::to_string (r.range_min) + ", "
               + std::to_string (r.range_max) + "},\n");
    }
  emit (o, "};\nconst unsigned int cl_options_count = "
           + std::to_string (rows.size ()) + ";\n\n"
           "static_assert (sizeof (zaf_options) < CL_NO_VARIABLE,\n"
           "               \"every option variable must have a 16-bit "
           "offset\");\n\n");

  emit (o, "const cl_variable_name cl_variable_names[] = {\n");
  for (const field &f : fields)
    if (f.head)
      emit (o, "  {\"" + f.name + "\", offsetof (zaf_options, " + f.name
               + ")},\n");
  emit (o, "  {nullptr, CL_NO_VARIABLE}\n};\n\n");

  emit (o, "const prefix_remapping prefix_remappings[] = {\n");
  for (const remapping &p : remappings)
    emit (o, "  {" + c_string (p.old_prefix) + ", " + c_string (p.next_word)
             + ", " + c_string (p.replacement) + ", "
             + (p.more ? "true" : "false") + ", "
             + (p.negates ? "true" : "false") + "},\n");
  emit (o, "};\nconst unsigned int prefix_remappings_count = "
           + std::to_string (remappings.size ()) + ";\n\n");

  // The initial image lists every field in record order, so that it is
  // constant data.
  emit (o, "const zaf_options global_options_init = {\n");
  for (const field &f : fields)
    if (f.head)
      emit (o, "  " + init_value (f.type, "") + ",  // " + f.name + "\n");
  for (const record_field &v : vars)
    emit (o, "  " + init_value (v.type, v.init) + ",  // " + v.name + "\n");
  for (const field &f : fields)
    if (!f.head)
      emit (o, "  " + init_value (f.type, "") + ",  // " + f.name + "\n");
  emit (o, "};\n\nzaf_options global_options;\nzaf_options "
           "global_options_set;\n");
  close_out_file (o);
}

// Reads and checks the four data files named by PATHS: options, enums,
// fields and prefixes.
void
read_tables (char **paths)
{
  options_file = paths[0];
  enums_file = paths[1];
  fields_file = paths[2];
  prefixes_file = paths[3];
  read_enums ();
  read_fields ();
  read_prefixes ();
  read_options ();
  check_and_derive ();
}

}  // namespace

// "optgen --urls OPTIONS ENUMS FIELDS PREFIXES URLS OUT.cc" writes the
// documentation URL tables of the same option rows instead (opturls.cc).
static int
urls_main (char **argv)
{
  read_tables (argv + 2);
  std::vector<std::string> texts (rows.size ());
  for (const option_row &r : rows)
    texts[r.code] = r.text;
  write_option_urls (argv[6], texts, argv[7]);
  return 0;
}

// "optgen --implied OPTIONS ENUMS FIELDS PREFIXES IMPLIED OUT.cc" writes
// the implied-option handlers over the same option rows (optimplied.cc).
static int
implied_main (char **argv)
{
  read_tables (argv + 2);
  std::vector<implied_option_row> out (rows.size ());
  for (const option_row &r : rows)
    out[r.code] = {r.text, code_name (r.text), r.class_bits,
                   r.variable != "-", r.alias_code != rows.size (),
                   (r.attributes & attr_wide) != 0, kind_names[r.kind]};
  write_option_implications (argv[6], out,
                             std::vector<std::string> (
                               language_names,
                               language_names + language_count),
                             argv[7]);
  return 0;
}

// "optgen --levels OPTIONS ENUMS FIELDS PREFIXES LEVELS OUT.cc" writes the
// optimisation-level defaults over the same option rows (optlevels.cc).
static int
levels_main (char **argv)
{
  read_tables (argv + 2);
  std::vector<std::string> texts (rows.size ()), names (rows.size ());
  for (const option_row &r : rows)
    {
      texts[r.code] = r.text;
      names[r.code] = code_name (r.text);
    }
  write_level_defaults (argv[6], texts, names, argv[7]);
  return 0;
}

int
main (int argc, char **argv)
{
  if (argc == 8 && std::strcmp (argv[1], "--urls") == 0)
    return urls_main (argv);
  if (argc == 8 && std::strcmp (argv[1], "--implied") == 0)
    return implied_main (argv);
  if (argc == 8 && std::strcmp (argv[1], "--levels") == 0)
    return levels_main (argv);
  if (argc != 7)
    {
      std::fprintf (stderr, "usage: optgen OPTIONS ENUMS FIELDS PREFIXES "
                            "OUT.h OUT.cc\n");
      return 2;
    }
  read_tables (argv + 1);
  std::vector<record_field> vars = option_fields ();
  write_header (argv[5], vars);
  write_source (argv[6], vars);
  return 0;
}
