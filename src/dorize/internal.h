// Declarations shared by the files of the preprocessor library and used by
// nothing outside it.

#ifndef ZAF_DORIZE_INTERNAL_H
#define ZAF_DORIZE_INTERNAL_H

#include "dorize/charset.h"

#include <cstddef>
#include <cstring>

struct cpp_hashnode;

// The spelling of an identifier node.  A node begins with its identifier
// record, whose first field is the NUL-terminated spelling.
inline const char *
_cpp_node_name (const cpp_hashnode *node)
{
  const unsigned char *name;
  memcpy (&name, node, sizeof name);
  return reinterpret_cast<const char *> (name);
}

// Decodes one UTF-8 character of up to six bytes at *INBUFP into *CP and
// advances *INBUFP and *INBYTESLEFTP past it.  Returns 0, or EINVAL when the
// bytes run out, or EILSEQ for a malformed sequence; nothing moves then.
int utf8_decode_one (const unsigned char **inbufp, size_t *inbytesleftp,
                     cppchar_t *cp);

// Encodes C as UTF-8 at *OUTBUFP and advances *OUTBUFP and *OUTBYTESLEFTP.
// Returns 0, or E2BIG with nothing written when the room is too small.
int utf8_encode_one (cppchar_t c, unsigned char **outbufp,
                     size_t *outbytesleftp);

// ---- Universal character names and extended identifiers -------------------

// The normalisation of one identifier as far as it is scanned, owned by the
// tokenizer, which starts each identifier at { 0, 0, normalized_KC }.  The
// level only grows.
struct ucn_normalize_state
{
  cppchar_t previous;
  unsigned char prev_class;  // canonical combining class of PREVIOUS
  int level;                 // a cpp_normalize_level
};

// The reader's options that decide which characters identifiers may hold.
struct ucn_identifier_rules
{
  bool pedantic;
  bool xid_identifier_chars;
  bool c11_identifier_chars;
  bool c99;
};

// The table-driven core of ucn_valid_in_identifier: 0 when C may not be in
// an identifier under RULES, 1 when it may be anywhere, 2 when anywhere but
// first; updates *NST for the allowed ones.  Sets *UNKNOWN_CONTEXT when C's
// normalisation hangs on a preceding character the tables do not know of
// (an internal error; C then counts as normalised).
int _cpp_ucn_identifier_class (cppchar_t c, const ucn_identifier_rules &rules,
                               ucn_normalize_state *nst,
                               bool *unknown_context);

// The character-name tree, passed to _cpp_uname2c.
extern const unsigned char *const _cpp_uname_tree;

// The state of a loose name lookup: the proper name is assembled at
// CANON_NAME, which advances as it grows; PREV_CHAR is the stored character
// before it.
struct uname2c_data
{
  char *canon_name;
  char prev_char;
};

// Longest character name, without its NUL.
const size_t uname2c_longest_name = 88;

// The code point of character name NAME (LEN bytes, no NUL needed) below
// tree node N, or -1.  With DATA null the match is exact; else blanks and
// medial hyphens of the stored names are skipped against a canonical NAME
// (see _cpp_uname2c_uax44_lm2) and the stored name is written to DATA.
int _cpp_uname2c (const char *name, size_t len, const unsigned char *n,
                  uname2c_data *data);

// The code point of NAME matched loosely (UAX #44 rule LM2: case, blanks,
// '_' and medial hyphens do not count), or -1.  When found, CANON_NAME
// (room for uname2c_longest_name + 1 bytes) receives its proper name.
int _cpp_uname2c_uax44_lm2 (const char *name, size_t len, char *canon_name);

#endif
