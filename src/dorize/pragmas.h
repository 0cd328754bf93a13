// Pragmas: the registry of names the #pragma directive looks up, the
// library's own pragmas and the _Pragma operator.

#ifndef ZAF_DORIZE_PRAGMAS_H
#define ZAF_DORIZE_PRAGMAS_H

#include "dorize/line-map.h"

struct cpp_reader;

// Runs the operand of the _Pragma just read as a #pragma line; 1 when it
// was a parenthesized string literal.
int _cpp_do__Pragma (cpp_reader *reader, location_t expansion_loc);

#endif
