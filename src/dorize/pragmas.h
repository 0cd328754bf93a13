// Pragmas: the registry of names the #pragma directive looks up, the
// library's own pragmas and the _Pragma operator.

#ifndef ZAF_DORIZE_PRAGMAS_H
#define ZAF_DORIZE_PRAGMAS_H

#include "dorize/line-map.h"

struct cpp_reader;

typedef void (*pragma_handler) (cpp_reader *);

// Registers a pragma, in namespace SPACE when not null, run by HANDLER;
// with ALLOW_EXPANSION macros expand in its operands.
void cpp_add_pragma (cpp_reader *reader, const char *space, const char *name,
                     pragma_handler handler, bool allow_expansion);
// Registers a pragma that reaches the client as a CPP_PRAGMA token
// carrying ID, followed by the tokens of its line.
void cpp_add_deferred_pragma (cpp_reader *reader, const char *space,
                              const char *name, unsigned int id,
                              bool allow_expansion,
                              bool allow_name_expansion);

// Runs the operand of the _Pragma just read as a #pragma line; 1 when it
// was a parenthesized string literal.
int _cpp_do__Pragma (cpp_reader *reader, location_t expansion_loc);

#endif
