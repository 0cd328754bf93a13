// The generated option table: its size, byte order and derived columns, the
// example rows, the negation rings, the enumerations, the option-state record
// and a digest of counts and codes against a checked-in expectation.

#include "opts.h"
#include "vec.h"

#include "../test-support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Checks the generated option table as data: the tests walk cl_options, cl_enums and the prefix
// list, or pick single rows, and compare them with values held here or in fixture files. code_of
// finds a row's index by its text and row returns the record at that index; both depend on the
// table being sorted by strcmp, which the first test proves for each neighbouring pair. An index
// in the table is also the option's code, so code_of results compare directly with the OPT_
// constants. Writes through an option's variable go to a local copy of the initial record, so no
// test disturbs another.
std::string
fixture (const char *name)
{
  return std::string (ZAF_FIXTURES) + "/options/" + name;
}

// Finds a row by its whole text with a binary search over the byte order.
int
code_of (const char *text)
{
  // The range is half open: the row can only lie at lo or above and below hi, and lo == hi means
  // it is absent. With 2136 rows the first probe is row 1068; if that text sorts too low, the
  // search goes on in 1069 to 2135.
  unsigned int lo = 0, hi = cl_options_count;
  while (lo < hi)
    {
      unsigned int mid = (lo + hi) / 2;
      int cmp = strcmp (cl_options[mid].option_text, text);
      if (cmp == 0)
        return mid;
      if (cmp < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
  // An absent text gives -1, which must not be used as an index; row turns it into a failed check.
  return -1;
}

const cl_option &
row (const char *text)
{
  int code = code_of (text);
  // A non-fatal check, because the ASSERT macros need a function returning void. A missing text
  // therefore still has to return some reference, and row 0 keeps the index in range while the
  // test is already marked as failed.
  EXPECT_GE (code, 0) << text;
  return cl_options[code < 0 ? 0 : code];
}

TEST (OptionTable, RowsAreTheListedTextsInByteOrder)
{
  ASSERT_EQ (cl_options_count, 2136u);
  // The special codes start right where the rows end: OPTCODE_NONE equals the row count and the
  // others follow it one by one, so none of them can be taken for the index of a row.
  EXPECT_EQ ((unsigned int) OPTCODE_NONE, cl_options_count);
  EXPECT_EQ ((unsigned int) OPTCODE_UNKNOWN, 2137u);
  EXPECT_EQ ((unsigned int) OPTCODE_IGNORED, 2138u);
  EXPECT_EQ ((unsigned int) OPTCODE_REMOVED, 2139u);
  EXPECT_EQ ((unsigned int) OPTCODE_PROGRAM_NAME, 2140u);
  EXPECT_EQ ((unsigned int) OPTCODE_INPUT_FILE, 2141u);

  std::string expected = slurp (fixture ("texts.txt"));
  std::string actual;
  for (unsigned int i = 0; i < cl_options_count; ++i)
    {
      const cl_option &r = cl_options[i];
      actual += r.option_text;
      actual += '\n';
      // text_length leaves out the first dash: "-o" has a length of 1. The prefix comparison in
      // the next test relies on this.
      ASSERT_EQ (r.text_length, strlen (r.option_text) - 1) << r.option_text;
      // The strict comparison also rules out two rows with the same text, and the test on i keeps
      // the unsigned i - 1 from wrapping at the first row.
      if (i > 0)
        ASSERT_LT (strcmp (cl_options[i - 1].option_text, r.option_text), 0)
          << r.option_text;
      // Sends each row back through the binary search, so the helper is proved for the whole table
      // before other tests lean on it.
      ASSERT_EQ (code_of (r.option_text), (int) i);
    }
  EXPECT_EQ (actual, expected);

  // Upper case sorts before lower case, a text before its extensions.
  EXPECT_LT (code_of ("-fPIC"), code_of ("-fpic"));
  EXPECT_EQ (code_of ("--help") + 1, code_of ("--help="));
}

TEST (OptionTable, PrefixChainsAreTheNearestJoinedPrefixes)
{
  // Works out each link afresh by a slow backward scan. A prefix sorts before its extensions, so
  // candidates lie below i, and as the prefixes of one text are nested, the nearest match is also
  // the longest.
  for (unsigned int i = 0; i < cl_options_count; ++i)
    {
      const char *text = cl_options[i].option_text + 1;
      unsigned int expected = OPTCODE_NONE;
      // The test comes before the decrement, so j runs from i - 1 down to 0 and the loop ends
      // without the unsigned value wrapping into an index; for i = 0 the body never runs.
      for (unsigned int j = i; j-- > 0;)
        {
          const cl_option &p = cl_options[j];
          // Only joined options count, since they alone can take the rest of the word as an
          // argument. Both texts skip their first dash to agree with text_length: "-gdwarf"
          // compares 6 characters.
          if ((p.class_bits & OPTCLASS_JOINED)
              && strncmp (text, p.option_text + 1, p.text_length) == 0)
            {
              expected = j;
              break;
            }
        }
      ASSERT_EQ (cl_options[i].prefix_chain, expected) << text;
      // Counts the steps to the end of the chain. The walk must end, because each link has just
      // been shown to point to a lower row. The longest allowed is two steps, as in "-gdwarf32" to
      // "-gdwarf" to "-g".
      int links = 0;
      for (unsigned int k = cl_options[i].prefix_chain; k != OPTCODE_NONE;
           k = cl_options[k].prefix_chain)
        ++links;
      EXPECT_LE (links, 2) << text;
    }
  EXPECT_EQ (row ("-gdwarf32").prefix_chain, (unsigned) code_of ("-gdwarf"));
  EXPECT_EQ (row ("-gdwarf").prefix_chain, (unsigned) code_of ("-g"));
  EXPECT_EQ (row ("-g").prefix_chain, (unsigned) OPTCODE_NONE);
}

TEST (OptionTable, ExampleRows)
{
  const cl_option &hashes = row ("-###");
  // A row without a variable carries CL_NO_VARIABLE as its offset, and option_flag_var answers
  // null for it, so callers have to test the pointer before they use it.
  EXPECT_EQ (hashes.variable_offset, CL_NO_VARIABLE);
  EXPECT_EQ (option_flag_var (OPT_hashhashhash, &global_options), nullptr);

  // "-o" has a string field; writing through the address is seen in the
  // record.
  const cl_option &o = row ("-o");
  void *var = option_flag_var (OPT_o, &global_options);
  ASSERT_NE (var, nullptr);
  EXPECT_EQ (static_cast<char *> (var),
             reinterpret_cast<char *> (&global_options) + o.variable_offset);
  EXPECT_EQ (o.variable_kind, VAR_KIND_STRING);
  EXPECT_EQ (o.class_bits,
             0x8u | 0x10 | 0x40 | 0x80 | 0x800 | 0x1000 | 0x2000
             | OPTCLASS_DRIVER | OPTCLASS_COMMON | OPTCLASS_JOINED
             | OPTCLASS_SEPARATE);
  EXPECT_STREQ (o.missing_arg_message, "missing filename after %qs");
  EXPECT_STREQ (o.help_text, "-o <file>\tPlace output into <file>.");
  // These are the bit numbers of the language part of class_bits above: 0x8 is bit 3, 0x10 bit 4,
  // 0x40 and 0x80 bits 6 and 7, and 0x800 to 0x2000 bits 11 to 13. Bit 5 (0x20) is not set, hence
  // the refusal below.
  static const unsigned int o_languages[] = {3, 4, 6, 7, 11, 12, 13};
  for (unsigned int bit : o_languages)
    {
      SCOPED_TRACE (lang_names[bit]);
      EXPECT_TRUE (option_valid_for_languages (OPT_o, 1u << bit));
    }
  EXPECT_FALSE (option_valid_for_languages (OPT_o, 1u << 5));  // D
  EXPECT_TRUE (option_valid_for_languages (OPT_o, OPTCLASS_DRIVER));
  EXPECT_TRUE (option_valid_for_languages (OPT_o, OPTCLASS_COMMON));

  const cl_option &completion = row ("--completion=");
  EXPECT_EQ (completion.class_bits,
             OPTCLASS_DRIVER | OPTCLASS_COMMON | OPTCLASS_JOINED
             | OPTCLASS_UNDOCUMENTED);
  // The kind says nothing about whether a field exists: this row is of the string kind and yet has
  // no variable, so code must look at the offset as well.
  EXPECT_EQ (completion.variable_kind, VAR_KIND_STRING);
  EXPECT_EQ (completion.variable_offset, CL_NO_VARIABLE);

  // Aliases and retired rows.
  const cl_option &colour = row ("-fdiagnostics-color");
  EXPECT_EQ (colour.alias_of, (unsigned) OPT_fdiagnostics_color_eq);
  EXPECT_STREQ (colour.alias_argument, "always");
  EXPECT_STREQ (colour.negative_alias_argument, "never");
  // For a retired row alias_of holds a special code beyond the last row instead of a target, so it
  // has to be compared with those codes before it serves as an index.
  EXPECT_EQ (row ("-gcoff").alias_of, (unsigned) OPTCODE_REMOVED);
  EXPECT_STREQ (row ("-fhandle-exceptions").warning_message,
                "%<-fhandle-exceptions%> has been renamed %<-fexceptions%> "
                "(and is now on by default)");
  EXPECT_EQ (row ("-mfuse-add").alias_of, (unsigned) OPT_mfuse_add_eq);
  EXPECT_EQ (row ("-mfuse-add=").range_minimum, 0);
  EXPECT_EQ (row ("-mfuse-add=").range_maximum, 3);
  // A maximum of -1 marks a row without a range; the digest below counts ranges by the same rule.
  EXPECT_EQ (row ("-Wa,").range_maximum, -1);
  EXPECT_EQ (row ("-cpp=").class_bits & OPTCLASS_NO_DWARF_RECORD,
             OPTCLASS_NO_DWARF_RECORD);
  EXPECT_EQ (row ("-fkeep-inline-dllexport").class_bits, 0u);
  EXPECT_EQ (row ("-stdlib=").attribute_bits & ATTR_DISABLED, ATTR_DISABLED);
  EXPECT_EQ (row ("-finit-real=").attribute_bits & ATTR_LOWERCASE_ARGUMENT,
             ATTR_LOWERCASE_ARGUMENT);

  // The bit options of the target share target_flags.
  EXPECT_EQ (row ("-mabsdata").variable_offset,
             offsetof (zaf_options, target_flags));
  // The value is the mask itself, 8192 = 1 << 13, and not a bit number.
  EXPECT_EQ (row ("-mtiny-stack").variable_value, 8192);
  EXPECT_EQ (row ("-mtiny-stack").variable_kind, VAR_KIND_BIT_SET);

  // Only "-gno-" exists to stop the lookup of a remapped prefix.
  int remapping_rows = 0;
  // Scans the whole table, so a second such row would fail both on its text and on the count.
  for (unsigned int i = 0; i < cl_options_count; ++i)
    if (is_remapping_prefix_row (&cl_options[i]))
      {
        ++remapping_rows;
        EXPECT_STREQ (cl_options[i].option_text, "-gno-");
      }
  EXPECT_EQ (remapping_rows, 1);
}

// Shows when the target bit of a mask counts. "-mmcu=" is valid through it, while "-nodevicelib"
// is valid only where the mask holds the driver bit: target alone, or target with common, is
// refused.
TEST (OptionTable, TargetRowsNamingLanguagesCountOnlyForThem)
{
  struct probe
  {
    const char *text;
    unsigned int mask;
    bool valid;
  };
  static const probe probes[] = {
    // A target row that is also a driver row.
    {"-nodevicelib", OPTCLASS_DRIVER, true},
    {"-nodevicelib", OPTCLASS_TARGET, false},
    {"-nodevicelib", OPTCLASS_COMMON | OPTCLASS_TARGET, false},
    {"-nodevicelib", OPTCLASS_TARGET | OPTCLASS_DRIVER, true},
    {"-nodevicelib", 1u << 3, false},
    // Plain target rows count through the target bit.
    {"-mmcu=", OPTCLASS_TARGET, true},
    {"-mmcu=", OPTCLASS_DRIVER, false},
    {"-mmcu=", 1u << 3, false},
    // An ordinary row shares any bit.
    {"-Wall", 1u << 3, true},
    {"-Wall", OPTCLASS_DRIVER, false},
    {"-o", OPTCLASS_COMMON, true},
  };
  for (const probe &p : probes)
    {
      SCOPED_TRACE (std::string (p.text) + " mask " + std::to_string (p.mask));
      EXPECT_EQ (option_valid_for_languages (code_of (p.text), p.mask),
                 p.valid);
    }
}

TEST (OptionTable, NegationRingsAreExact)
{
  // Each line lists one ring in link order, and the missing entries of a shorter line are null,
  // which the size count below stops at. Following negation_link from one member visits the others
  // and returns to it.
  static const char *const rings[][4] = {
    {"-Qn", "-Qy"},
    {"-cpp", "-nocpp"},
    {"-fPIC", "-fPIE", "-fpic", "-fpie"},
    {"-fuse-ld=vembo", "-fuse-ld=jurn"},
    {"-gdax-pubnames", "-gno-pubnames", "-gpubnames"},
    {"-no-pie", "-shared", "-static-pie", "-pie"},
  };
  int linked = 0;
  for (auto &ring : rings)
    {
      int size = 0;
      while (size < 4 && ring[size])
        ++size;
      for (int i = 0; i < size; ++i)
        {
          SCOPED_TRACE (ring[i]);
          // The remainder closes the ring: in a ring of four, i = 3 gives (3 + 1) % 4 = 0, so
          // "-pie" must link back to "-no-pie".
          EXPECT_EQ (row (ring[i]).negation_link,
                     code_of (ring[(i + 1) % size]));
        }
    }
  // "-cpp=" leads into the ring of "-cpp" and "-nocpp" without being in it.
  EXPECT_EQ (row ("-cpp=").negation_link, code_of ("-nocpp"));
  for (unsigned int i = 0; i < cl_options_count; ++i)
    {
      int link = cl_options[i].negation_link;
      // Leaves out rows with no link (-1) and rows that link to themselves, so that only links to
      // another option are counted.
      if (link >= 0 && link != (int) i)
        ++linked;
    }
  // The rings above hold 2 + 2 + 4 + 2 + 3 + 4 = 17 options, and "-cpp=" makes 18. A new ring has
  // to be added both to the list and to this number.
  EXPECT_EQ (linked, 18);

  // Self-links: flags with a negative form; none for options that a repeated
  // use must keep ("-mmcu=", "-Wl,") or that have no "no-" form.
  struct self
  {
    const char *text;
    bool links_itself;
  };
  static const self selves[] = {
    {"-Wall", true}, {"-fcompare-debug", true}, {"-gz", true},
    {"-Wunused", true}, {"-mmcu=", false}, {"-Wl,", false}, {"-Wa,", false},
    {"-fdiagnostics-color=", false}, {"-g", false}, {"-o", false},
    {"-O", false}, {"-mshort-calls", false},
  };
  for (const self &s : selves)
    {
      SCOPED_TRACE (s.text);
      int code = code_of (s.text);
      EXPECT_EQ (cl_options[code].negation_link, s.links_itself ? code : -1);
    }
}

TEST (OptionTable, Enumerations)
{
  ASSERT_EQ (cl_enums_count, 58u);
  EXPECT_STREQ (cl_enums[1].help_text, "Available BITS selections:");
  for (unsigned int e = 0; e < cl_enums_count; ++e)
    {
      SCOPED_TRACE (e);
      EXPECT_EQ (cl_enums[e].variable_size, sizeof (int));
      if (e != 1)
        EXPECT_EQ (cl_enums[e].help_text, nullptr);
      // Each setter and getter stores and yields an int unchanged.
      for (int v : {0, 1, -3, 202002, -2147483647 - 1})
        {
          // The start value is none of the values tried, so a setter that stores nothing is
          // noticed. The last value tried is the smallest int, which has to be written as a
          // subtraction because 2147483648 does not fit an int.
          int var = 12345;
          cl_enums[e].set_value (&var, v);
          EXPECT_EQ (var, v);
          EXPECT_EQ (cl_enums[e].get_value (&var), v);
        }
      for (const cl_enum_arg *a = cl_enums[e].arguments; a->arg; ++a)
        EXPECT_EQ (a->flags & (ENUMARG_CANONICAL | ENUMARG_DRIVER_ONLY), 0u);
    }

  // "-fdiagnostics-format=": two texts for the value 1, "json" first.
  const cl_option &format = row ("-fdiagnostics-format=");
  // The kind has to be settled first: rows of other kinds hold an enum_index of 0, which is also
  // the index of a real enumeration.
  ASSERT_EQ (format.variable_kind, VAR_KIND_ENUM);
  EXPECT_EQ (format.enum_index, 15);
  const cl_enum_arg *args = cl_enums[format.enum_index].arguments;
  std::string list;
  for (const cl_enum_arg *a = args; a->arg; ++a)
    list += std::string (a->arg) + ":" + std::to_string (a->value) + " ";
  EXPECT_EQ (list, "json:1 json-file:2 json-stderr:1 sarif-file:4 "
                   "sarif-stderr:3 text:0 ");

  // "-fcf-protection=" is a set option; "full" and "none" share set 1.
  const cl_option &cf = row ("-fcf-protection=");
  EXPECT_EQ (cf.variable_value, ENUM_SET);
  std::map<std::string, unsigned int> sets;
  for (const cl_enum_arg *a = cl_enums[cf.enum_index].arguments; a->arg; ++a)
    sets[a->arg] = a->flags >> ENUMARG_SET_SHIFT;
  // Looking up a text that is not in the map inserts 0, and as no set expected here is 0, a
  // missing argument fails the check as well.
  EXPECT_EQ (sets["full"], 1u);
  EXPECT_EQ (sets["none"], 1u);
  EXPECT_EQ (sets["branch"], 2u);
  EXPECT_EQ (sets["check"], 4u);

  // The round trip through the option's own variable: "very-cheap" is -3.
  const cl_option &vect = row ("-fvect-cost-model=");
  const cl_enum &e = cl_enums[vect.enum_index];
  int very_cheap = 0;
  bool found = false;
  for (const cl_enum_arg *a = e.arguments; a->arg; ++a)
    if (strcmp (a->arg, "very-cheap") == 0)
      very_cheap = a->value, found = true;
  // Without this flag a missing "very-cheap" could not be told from an argument whose value is 0.
  ASSERT_TRUE (found);
  EXPECT_EQ (very_cheap, -3);
  zaf_options opts = global_options_init;
  void *var = option_flag_var (OPT_fvect_cost_model_eq, &opts);
  ASSERT_NE (var, nullptr);
  e.set_value (var, very_cheap);
  EXPECT_EQ (e.get_value (var), -3);
  // Two options may share one enumeration, but each keeps its own variable, so setting one does
  // not change the other.
  EXPECT_EQ (row ("-fsimd-cost-model=").enum_index, vect.enum_index);
  EXPECT_NE (row ("-fsimd-cost-model=").variable_offset, vect.variable_offset);

  // Every enumerated row names an enum, and every enum has a row.
  std::vector<int> users (cl_enums_count);
  for (unsigned int i = 0; i < cl_options_count; ++i)
    if (cl_options[i].variable_kind == VAR_KIND_ENUM)
      ++users[cl_options[i].enum_index];
    else
      EXPECT_EQ (cl_options[i].enum_index, 0) << cl_options[i].option_text;
  for (unsigned int i = 0; i < cl_enums_count; ++i)
    EXPECT_GE (users[i], 1) << i;
}

TEST (OptionTable, RecordNamesAndPrefixes)
{
  static const char *const heads[] = {
    "dump_base_name_prefixed", "exit_after_options", "flag_dump_all_passed",
    "flag_opts_finished", "flag_stack_usage_info", "flag_warn_unused_result",
    "in_lto_p", "help_enum_printed", "help_printed", "aux_base_name",
  };
  // The list ends with an entry whose name is null and whose offset is CL_NO_VARIABLE; the 44
  // named entries have the indexes 0 to 43.
  int n = 0;
  while (cl_variable_names[n].name)
    ++n;
  EXPECT_EQ (n, 44);
  EXPECT_EQ (cl_variable_names[n].offset, CL_NO_VARIABLE);
  for (unsigned int i = 0; i < sizeof heads / sizeof *heads; ++i)
    EXPECT_STREQ (cl_variable_names[i].name, heads[i]);
  EXPECT_STREQ (cl_variable_names[43].name,
                "flag_instrument_functions_exclude_functions");
  for (int i = 0; i < n; ++i)
    if (strcmp (cl_variable_names[i].name, "optimize") == 0)
      EXPECT_EQ (cl_variable_names[i].offset, offsetof (zaf_options, optimize));
  // One byte wide, so code that reaches fields through cl_variable_names cannot assume that each
  // of them is an int.
  EXPECT_EQ (sizeof global_options.dump_base_name_prefixed, 1u);
  // Deferred options and the list fields hold vectors of the containers.
  static_assert (std::is_same<decltype (global_options.x_fdump),
                              vec<deferred_option> *>::value, "");
  static_assert (std::is_same<decltype (global_options.flag_ignored_attributes),
                              vec<const char *> *>::value, "");
  EXPECT_EQ (row ("-fdump-").variable_kind, VAR_KIND_DEFERRED);
  EXPECT_EQ (row ("-fdump-").variable_offset, offsetof (zaf_options, x_fdump));
  EXPECT_EQ (sizeof global_options.debug_struct_generic, 3 * sizeof (int));

  // Fatal if it fails, because the checks below index the list up to entry 17.
  ASSERT_EQ (prefix_remappings_count, 18u);
  EXPECT_STREQ (prefix_remappings[0].old_prefix, "-Wno-");
  EXPECT_TRUE (prefix_remappings[0].negates);
  EXPECT_STREQ (prefix_remappings[9].old_prefix, "--machine");
  EXPECT_STREQ (prefix_remappings[9].next_word_prefix, "");
  EXPECT_STREQ (prefix_remappings[10].next_word_prefix, "no-");
  // Null here, whereas entries 9 and 10 hold a text, so a reader of the list must test the pointer
  // first.
  EXPECT_EQ (prefix_remappings[0].next_word_prefix, nullptr);
  EXPECT_TRUE (prefix_remappings[16].needs_more_text);
  EXPECT_STREQ (prefix_remappings[17].old_prefix, "--no-");

  // The initial image: the flags that are on by default, the usual choices
  // of three enumerations and the undecided settings; every other option
  // variable is zero.
  static const std::pair<const char *, int> defaults[] = {
    {"-fmath-errno", 1}, {"-ftrapping-math", 1}, {"-fsigned-zeros", 1},
    {"-fident", 1}, {"-finline", 1}, {"-fjump-tables", 1}, {"-fplt", 1},
    {"-fshow-column", 1}, {"-fzero-initialized-in-bss", 1},
    {"-fdelete-null-pointer-checks", 1}, {"-fsemantic-interposition", 1},
    {"-ffunction-cse", 1}, {"-fearly-inlining", 1}, {"-fstack-reuse=", 2},
    {"-ffp-contract=", 2}, {"-flto-partition=", 2},
    // Undecided until the finishing pass settles them.
    {"-fPIC", -1}, {"-fpic", -1}, {"-fPIE", -1}, {"-fpie", -1},
    {"-fstack-protector", -1}, {"-fstack-protector-all", -1},
    {"-fstack-protector-explicit", -1}, {"-fstack-protector-strong", -1},
    {"-fsplit-stack", -1}, {"-ftoplevel-reorder", 2},
  };
  std::map<std::string, int> expected;
  for (auto &d : defaults)
    expected[d.first] = d.second;
  zaf_options image = global_options_init;
  for (unsigned int i = 0; i < cl_options_count; ++i)
    {
      const cl_option &r = cl_options[i];
      void *var = option_flag_var (i, &image);
      if (!var)
        continue;
      SCOPED_TRACE (r.option_text);
      // A row whose text is not in the list must start at 0. The lookup goes by text and not by
      // field, so where several options share one variable, each of their texts needs its own
      // entry.
      int want = expected.count (r.option_text) ? expected[r.option_text] : 0;
      // The kind and the wide attribute decide the type to read through. Reading a pointer or a
      // 64-bit field as an int would check only a part of it.
      if (r.variable_kind == VAR_KIND_STRING)
        EXPECT_EQ (*static_cast<const char **> (var), nullptr);
      else if (r.variable_kind == VAR_KIND_DEFERRED)
        EXPECT_EQ (*static_cast<void **> (var), nullptr);
      else if (r.attribute_bits & ATTR_WIDE_ARGUMENT)
        EXPECT_EQ (*static_cast<int64_t *> (var), want);
      else
        EXPECT_EQ (*static_cast<int *> (var), want);
    }
  EXPECT_EQ (image.optimize, 0);
  EXPECT_EQ (image.target_flags, 0);
}

// Counts by class and kind and the codes of a dozen named options.  A data
// change that renumbers codes changes this text; set ZAF_UPDATE_GOLDENS to
// rewrite the expectation after checking the change.
TEST (OptionTable, Digest)
{
  std::ostringstream out;
  out << "rows " << cl_options_count << "\n";
  static const std::pair<const char *, unsigned int> classes[] = {
    {"param", OPTCLASS_PARAM}, {"warning", OPTCLASS_WARNING},
    {"optimization", OPTCLASS_OPTIMIZATION}, {"driver", OPTCLASS_DRIVER},
    {"target", OPTCLASS_TARGET}, {"common", OPTCLASS_COMMON},
    {"joined", OPTCLASS_JOINED}, {"separate", OPTCLASS_SEPARATE},
    {"undocumented", OPTCLASS_UNDOCUMENTED},
    {"no-dwarf-record", OPTCLASS_NO_DWARF_RECORD},
  };
  for (auto &c : classes)
    {
      // One row may have several class bits: "-o" adds to driver, common, joined and separate, so
      // the class counts do not add up to the number of rows.
      int n = 0;
      for (unsigned int i = 0; i < cl_options_count; ++i)
        n += (cl_options[i].class_bits & c.second) != 0;
      out << "class " << c.first << " " << n << "\n";
    }
  // The position in this list is cast to cl_var_kind below, so the names must stay in the order of
  // that enumeration.
  static const char *const kinds[] = {"integer", "equal", "bit-clear",
                                      "bit-set", "size", "string", "enum",
                                      "deferred"};
  for (int k = 0; k < 8; ++k)
    {
      int n = 0;
      for (unsigned int i = 0; i < cl_options_count; ++i)
        n += cl_options[i].variable_kind == (cl_var_kind) k;
      out << "kind " << kinds[k] << " " << n << "\n";
    }
  int aliases = 0, ignored = 0, removed = 0, variables = 0, ranges = 0,
      missing = 0;
  for (unsigned int i = 0; i < cl_options_count; ++i)
    {
      const cl_option &r = cl_options[i];
      // Counts the retired rows too, since their alias_of is not OPTCODE_NONE either: "-gcoff"
      // adds one to aliases and one to removed.
      aliases += r.alias_of != OPTCODE_NONE;
      ignored += r.alias_of == OPTCODE_IGNORED;
      removed += r.alias_of == OPTCODE_REMOVED;
      variables += r.variable_offset != CL_NO_VARIABLE;
      ranges += r.range_maximum != -1;
      missing += r.missing_arg_message != nullptr;
    }
  out << "aliases " << aliases << " ignored " << ignored << " removed "
      << removed << "\nvariables " << variables << " ranges " << ranges
      << " missing " << missing << "\n";
  static const std::pair<const char *, unsigned int> named[] = {
    {"-###", OPT_hashhashhash}, {"--help", OPT__help},
    {"--param=max-unroll-times=", OPT__param_eq_max_unroll_times_eq},
    {"-O", OPT_O}, {"-Wall", OPT_Wall}, {"-Werror=", OPT_Werror_eq},
    {"-Wl,", OPT_Wl_comma}, {"-c", OPT_c},
    {"-fdiagnostics-color=", OPT_fdiagnostics_color_eq},
    {"-fPIC", OPT_fPIC}, {"-g", OPT_g}, {"-mmcu=", OPT_mmcu_eq},
    {"-o", OPT_o}, {"-std=c++11", OPT_std_eq_cpp11}, {"-v", OPT_v},
    {"-x", OPT_x},
  };
  for (auto &n : named)
    {
      // Ties the generated constant to the row's position. A row inserted earlier in byte order
      // moves both together, and only the digest text shows the change.
      EXPECT_EQ (code_of (n.first), (int) n.second) << n.first;
      out << "code " << n.first << " " << n.second << "\n";
    }
  std::string path = fixture ("digest.txt");
  // Only the presence of the variable matters, not its value. In this mode the expectation is
  // overwritten and nothing is compared, though the code checks above have already run.
  if (getenv ("ZAF_UPDATE_GOLDENS"))
    {
      std::ofstream (path, std::ios::binary) << out.str ();
      return;
    }
  EXPECT_EQ (out.str (), slurp (path));
}

}  // namespace
