// The implied-option half of optgen.  option-implications.tsv holds one row
// per {handler, trigger, implied option, value rule}; the handler is
// "common" or the list of languages whose handlers carry the row.  This file
// checks every row against the option table (both options exist, the
// implied one has an integer or enumerated variable and is no alias, a
// trigger of the common handler is a common option), and writes one table per handler sorted by
// trigger code (rows of one trigger keep their file order), the fifteen
// handlers over those tables, and the preprocessor-option bridge of the
// "%bridge" lines (a bridged option the table keeps no variable for is
// passed over).

#include "gen/optimplied.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gen/optgen-common.h"

namespace {

const unsigned int class_common = 0x200000;

std::string implications_file;

[[noreturn]] void
fail (int line, const std::string &message)
{
  fail_at (implications_file, line, message);
}

struct rule_name
{
  const char *name;
  const char *enumerator;
};

const rule_name rule_names[] = {
  {"same", "IMPLY_SAME"},
  {"one-when-on", "IMPLY_ONE_WHEN_ON"},
  {"two-when-on", "IMPLY_TWO_WHEN_ON"},
  {"three-when-on", "IMPLY_THREE_WHEN_ON"},
  {"both-on", "IMPLY_BOTH_ON"},
  {"format-above-0", "IMPLY_FORMAT_ABOVE_0"},
  {"format-above-1", "IMPLY_FORMAT_ABOVE_1"},
};

struct implication
{
  int line;
  unsigned int trigger;
  unsigned int implied;
  const char *rule;
};

struct bridge_row
{
  int line;
  unsigned int code;
  std::string field;
  std::string copy;
};

// The suffix of a language's handler name.
std::string
handler_suffix (const std::string &language)
{
  std::string out;
  for (char c : language)
    {
      if (c >= 'A' && c <= 'Z')
        out += static_cast<char> (c - 'A' + 'a');
      else if (c == '+')
        out += 'x';
      else if (c != '-')
        out += c;
    }
  return out;
}

const char *const handler_parameters
  = "(zaf_options *opts, zaf_options *opts_set,\n";

void
emit_table (out_file &o, const std::string &name,
            const std::vector<implication> &rows,
            const std::vector<implied_option_row> &options)
{
  if (rows.empty ())
    return;
  emit (o, "static const option_implication " + name + "[] = {\n");
  for (const implication &r : rows)
    emit (o, "  {" + options[r.trigger].code_name + ", "
             + options[r.implied].code_name + ", " + r.rule + "},\n");
  emit (o, "};\n\n");
}

std::string
table_arguments (const std::string &name, size_t count)
{
  if (count == 0)
    return "nullptr, 0";
  return name + ", " + std::to_string (count);
}

}  // namespace

void
write_option_implications (const std::string &path,
                           const std::vector<implied_option_row> &options,
                           const std::vector<std::string> &languages,
                           const std::string &out_path)
{
  implications_file = path;
  std::vector<line_cells> lines = read_data_file (path);

  std::map<std::string, unsigned int> code_of;
  for (unsigned int i = 0; i < options.size (); ++i)
    code_of[options[i].text] = i;
  auto option_code = [&] (int line, const std::string &text) {
    auto it = code_of.find (text);
    if (it == code_of.end ())
      fail (line, quoted (text) + " is not an option");
    return it->second;
  };

  // Index 0 is the common handler, 1 + k the handler of language k.
  std::vector<std::vector<implication>> handlers (languages.size () + 1);
  std::set<std::string> seen;
  std::vector<bridge_row> bridge;
  std::set<unsigned int> bridged;
  std::set<std::string> fields;

  for (const line_cells &lc : lines)
    {
      int line = lc.line;
      const std::vector<std::string> &c = lc.cells;
      expect_columns (implications_file, lc, 5);
      if (c[0] == "%bridge")
        {
          bridge_row b;
          b.line = line;
          b.code = option_code (line, c[1]);
          b.field = c[2];
          b.copy = c[3];
          const implied_option_row &o = options[b.code];
          // An option the table keeps no variable for has nothing to carry;
          // the bridge passes it over.
          if (o.has_variable
              && (o.wide || (o.kind != "integer" && o.kind != "enum")))
            fail (line, quoted (o.text)
                        + " has no int or enumerated variable to bridge");
          if (!valid_identifier (b.field))
            fail (line, "bad field name " + quoted (b.field));
          if (b.copy != "byte" && b.copy != "truth" && b.copy != "int")
            fail (line, "copy must be byte, truth or int, found "
                        + quoted (b.copy));
          if (!bridged.insert (b.code).second)
            fail (line, quoted (o.text) + " is bridged twice");
          if (!fields.insert (b.field).second)
            fail (line, "field " + b.field + " is bridged twice");
          expect_provenance (implications_file, lc);
          bridge.push_back (b);
          continue;
        }
      implication r;
      r.line = line;
      r.trigger = option_code (line, c[1]);
      r.implied = option_code (line, c[2]);
      r.rule = nullptr;
      for (const rule_name &rn : rule_names)
        if (c[3] == rn.name)
          r.rule = rn.enumerator;
      if (!r.rule)
        fail (line, "unknown value rule " + quoted (c[3]));
      expect_provenance (implications_file, lc);

      const implied_option_row &trigger = options[r.trigger];
      const implied_option_row &implied = options[r.implied];
      if (trigger.is_alias)
        fail (line, "trigger " + quoted (trigger.text)
                    + " is an alias, which never reaches a handler");
      if (implied.is_alias || !implied.has_variable
          || (implied.kind != "integer" && implied.kind != "equal"
              && implied.kind != "size" && implied.kind != "enum"))
        fail (line, "implied option " + quoted (implied.text)
                    + " has no integer or enumerated variable");
      if (r.trigger == r.implied)
        fail (line, quoted (trigger.text) + " implies itself");

      std::vector<size_t> targets;
      if (c[0] == "common")
        {
          if (!(trigger.class_bits & class_common))
            fail (line, "trigger " + quoted (trigger.text)
                        + " of the common handler is no common option");
          targets.push_back (0);
        }
      else
        for (const std::string &l : split_fields (c[0], ','))
          {
            size_t k = 0;
            while (k < languages.size () && l != languages[k])
              ++k;
            if (k == languages.size ())
              fail (line, "unknown handler " + quoted (l));
            targets.push_back (k + 1);
          }
      for (size_t t : targets)
        {
          std::string key = std::to_string (t) + " " + trigger.text + " "
                            + implied.text;
          if (!seen.insert (key).second)
            fail (line, quoted (trigger.text) + " implies "
                        + quoted (implied.text) + " twice in one handler");
          handlers[t].push_back (r);
        }
    }

  for (std::vector<implication> &h : handlers)
    std::stable_sort (h.begin (), h.end (),
                      [] (const implication &a, const implication &b) {
                        return a.trigger < b.trigger;
                      });

  out_file o = create_out_file (out_path, out_path);
  emit (o, "// Generated by optgen from option-implications.tsv over the "
           "option table.\n// Do not edit.\n\n"
           "#include \"opts-common-handler.h\"\n\n#include \"diagnostic-core.h\"\n#include \"dorize/reader.h\"\n\n");

  emit_table (o, "implied_common", handlers[0], options);
  emit (o, "bool\ncommon_handle_option_auto (zaf_options *opts, "
           "zaf_options *opts_set,\n"
           "                           const cl_decoded_option *decoded,\n"
           "                           unsigned int lang_mask, int kind,\n"
           "                           location_t loc,\n"
           "                           const cl_option_handlers *handlers,\n"
           "                           diagnostic_context *dc)\n{\n"
           "  zaf_assert (decoded->canonical_count <= 2);\n"
           "  return apply_option_implications ("
           + table_arguments ("implied_common", handlers[0].size ())
           + ", opts, opts_set,\n"
             "                                    decoded->decoded_index,\n"
             "                                    decoded->decoded_value, "
             "lang_mask, kind,\n"
             "                                    loc, handlers, dc);\n}\n\n");

  for (size_t k = 0; k < languages.size (); ++k)
    {
      std::string suffix = handler_suffix (languages[k]);
      std::string table = "implied_" + suffix;
      emit_table (o, table, handlers[k + 1], options);
      emit (o, "bool\nimplied_options_" + suffix + " " + handler_parameters
               + "    size_t code, const char *, int64_t value,\n"
                 "    unsigned int lang_mask, int kind, location_t loc,\n"
                 "    const cl_option_handlers *handlers, "
                 "diagnostic_context *dc)\n{\n"
                 "  return apply_option_implications ("
               + table_arguments (table, handlers[k + 1].size ())
               + ", opts, opts_set, code,\n"
                 "                                    value, lang_mask, "
                 "kind, loc, handlers, dc);\n}\n\n");
    }

  // The bridge.
  emit (o, "void\ncopy_option_to_cpp_options (const zaf_options *opts, "
           "size_t code,\n"
           "                            cpp_reader_options *cpp)\n{\n"
           "  switch (code)\n    {\n");
  for (const bridge_row &b : bridge)
    {
      const std::string &name = options[b.code].code_name;
      if (!options[b.code].has_variable)
        continue;
      std::string value = "option_value (opts, " + name + ")";
      std::string rhs;
      if (b.copy == "truth")
        rhs = value + " != 0";
      else
        rhs = "static_cast<decltype (cpp->" + b.field + ")> (\n        "
              + value + ")";
      emit (o, "    case " + name + ":\n      cpp->" + b.field + " = " + rhs
               + ";\n      break;\n");
    }
  emit (o, "    default:\n      break;\n    }\n}\n\n");
  emit (o, "void\ncopy_cpp_options_to_record (zaf_options *opts,\n"
           "                            const cpp_reader_options *cpp)\n{\n");
  for (const bridge_row &b : bridge)
    if (options[b.code].has_variable)
      emit (o, "  store_option_value (opts, "
               + options[b.code].code_name + ", cpp->" + b.field + ");\n");
  emit (o, "}\n");
  close_out_file (o);
}
