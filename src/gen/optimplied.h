// The implied-option half of optgen: turns option-implications.tsv into the
// implication tables, the common and per-language implied-option handlers
// and the preprocessor-option bridge.

#ifndef ZAF_GEN_OPTIMPLIED_H
#define ZAF_GEN_OPTIMPLIED_H

#include <string>
#include <vector>

// What the implication rows need to know of an option row.
struct implied_option_row
{
  std::string text;
  std::string code_name;  // OPT_...
  unsigned int class_bits;
  bool has_variable;
  bool is_alias;
  bool wide;
  // One of "integer", "equal", "bit-clear", "bit-set", "size", "string",
  // "enum", "deferred".
  std::string kind;
};

// Reads the implications at PATH, checks them against ROWS (indexed by
// option code) and LANGUAGES (the names of the language bits, in bit
// order), and writes the handlers to OUT_PATH.  Any broken rule ends the
// program with status 1 and a message naming the file and line.
void write_option_implications (const std::string &path,
                                const std::vector<implied_option_row> &rows,
                                const std::vector<std::string> &languages,
                                const std::string &out_path);

#endif
