// The URL half of optgen: builds the documentation URL suffix of every
// option from option-urls.tsv and writes the lookup tables indexed by option
// code.

#ifndef ZAF_GEN_OPTURLS_H
#define ZAF_GEN_OPTURLS_H

#include <string>
#include <vector>

// Reads the URL data at URLS_PATH, checks it against TEXTS (the option
// texts, indexed by option code) and writes the tables to OUT_PATH.  Any
// broken rule ends the program with status 1 and a message naming the file
// and line.
void write_option_urls (const std::string &urls_path,
                        const std::vector<std::string> &texts,
                        const std::string &out_path);

#endif
