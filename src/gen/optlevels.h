// The level-defaults mode of optgen: turns option-levels.tsv into the table
// of options that each optimisation level switches on or off.

#ifndef ZAF_GEN_OPTLEVELS_H
#define ZAF_GEN_OPTLEVELS_H

#include <string>
#include <vector>

// Reads the level rows at PATH, checks them against the option texts TEXTS
// and their constant names CODE_NAMES (both indexed by option code), and
// writes optimization_level_defaults to OUT_PATH.  Any broken rule ends the
// program with status 1 and a message naming the file and line.
void write_level_defaults (const std::string &path,
                           const std::vector<std::string> &texts,
                           const std::vector<std::string> &code_names,
                           const std::string &out_path);

#endif
