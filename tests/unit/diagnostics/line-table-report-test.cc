// The two reports on the line table: the dump of every map with its
// source lines and location digits against a golden file, and the
// statistics with their scaled units.

#include "input.h"

#include "dorize/identifiers.h"

#include "../test-support.h"
#include "lexed-source.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

TEST (dump_location_info, two_lines_and_a_macro)
{
  temp_dir dir ("zaf-dump");
  std::string out = text_from_child (
    [&dir] {
      // A relative name keeps the dump's alignment the same in any
      // directory.
      if (chdir (dir.root.c_str ()) != 0)
        return std::string ("chdir failed\n");
      progname = "zaf";
      global_dc->initialize (0);
      lexed_source src ("two.c", "int x;\nchar *s = \"hi\";\n");
      // A header entered from it that is not on disk: its map shows no
      // lines.
      linemap_add (src.set (), LC_ENTER, 0, "gone.h", 1);
      linemap_line_start (src.set (), 1, 127);
      linemap_position_for_column (src.set (), 4);
      // A macro of three tokens expanded at "s": one spelled in the file,
      // one whose two locations differ, one naming a token of the
      // expansion itself.
      cpp_hashnode *name = cpp_lookup (
        src.reader, reinterpret_cast<const unsigned char *> ("M"), 1);
      const line_map_macro *map = linemap_enter_macro (
        src.set (), name, src.tokens[5].location, 3);
      linemap_add_macro_token (map, 0, src.tokens[0].location,
                               src.tokens[0].location);
      linemap_add_macro_token (map, 1, src.tokens[1].location,
                               src.tokens[2].location);
      linemap_add_macro_token (map, 2, map->start_location + 1,
                               map->start_location + 1);
      fflush (stderr);
      dump_location_info (stderr);
      global_dc->finish ();
      return std::string ();
    },
    true);
  expect_golden_file (std::string (ZAF_FIXTURES) + "/line-table/two-lines.txt",
                      out);
}

TEST (print_line_table_statistics, values_and_units)
{
  struct row
  {
    unsigned int optimized, unoptimized;
    const char *optimized_text, *unoptimized_text;
  };
  const row rows[] = {
    { 10239, 10240, "10239 ", "   10k" },
    { 10485759, 10485760, "10239k", "   10M" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.optimized);
      child_outcome o = run_forked_collecting_stderr ([&r] {
        line_maps set;
        linemap_initialize (&set, BUILTINS_LOCATION);
        line_table = &set;
        set.optimized_ranges = r.optimized;
        set.unoptimized_ranges = r.unoptimized;
        num_expanded_macros_counter = 4;
        num_macro_tokens_counter = 10;
        print_line_table_statistics ();
      });
      EXPECT_EQ (o.err,
                 std::string ("Number of expanded macros:                         4\n"
                              "Average number of tokens per macro expansion:      2\n"
                              "\n"
                              "Line Table allocations during the compilation process\n"
                              "Number of ordinary maps used:            0 \n"
                              "Ordinary map used size:                  0 \n"
                              "Number of ordinary maps allocated:       0 \n"
                              "Ordinary maps allocated size:            0 \n"
                              "Number of macro maps used:               0 \n"
                              "Macro maps used size:                    0 \n"
                              "Macro maps locations size:               0 \n"
                              "Macro maps size:                         0 \n"
                              "Duplicated maps locations size:          0 \n"
                              "Total allocated maps size:               0 \n"
                              "Total used maps size:                    0 \n"
                              "Ad-hoc table size:                       0 \n"
                              "Ad-hoc table entries used:               0 \n"
                              "optimized_ranges:                    ")
                   + r.optimized_text + "\nunoptimized_ranges:                  "
                   + r.unoptimized_text + "\n\n");
    }

  // No expansions: no average.
  child_outcome o = run_forked_collecting_stderr ([] {
    line_maps set;
    linemap_initialize (&set, BUILTINS_LOCATION);
    line_table = &set;
    num_expanded_macros_counter = 0;
    print_line_table_statistics ();
  });
  EXPECT_EQ (o.err.substr (0, o.err.find ("Line Table")),
             "Number of expanded macros:                         0\n\n");
}
