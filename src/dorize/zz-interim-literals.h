/*
 * Lets callers interpret string tokens while knowing cpp_reader only by forward declaration.
 */
#ifndef ZAF_DORIZE_LITERALS_H
#define ZAF_DORIZE_LITERALS_H
#include "dorize/token.h"
#include <cstddef>
struct cpp_reader;
bool cpp_interpret_string_notranslate (cpp_reader *reader, const cpp_string *from, size_t count, cpp_string *to, cpp_ttype type);
#endif
