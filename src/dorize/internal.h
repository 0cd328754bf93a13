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

#endif
