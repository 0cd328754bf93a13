// Locale-independent character classes, case maps and hex digit values.
// Only ASCII bytes belong to a class; bytes 128 to 255 map to themselves.

#ifndef ZAF_UTILITY_SAFE_CTYPE_H
#define ZAF_UTILITY_SAFE_CTYPE_H

// The first twelve values are single bits, stored together in one table entry. The rest are
// unions, and a byte belongs to a union if it has at least one of its bits.
enum
{
  sch_blank = 0x0001,
  sch_cntrl = 0x0002,
  sch_digit = 0x0004,
  sch_lower = 0x0008,
  sch_print = 0x0010,
  sch_punct = 0x0020,
  sch_space = 0x0040,
  sch_upper = 0x0080,
  sch_xdigit = 0x0100,
  sch_idst = 0x0200,
  sch_vsp = 0x0400,
  sch_nvsp = 0x0800,

  sch_alpha = sch_lower | sch_upper,
  sch_alnum = sch_alpha | sch_digit,
  sch_graph = sch_alnum | sch_punct,
  sch_idnum = sch_idst | sch_digit,
  sch_cppsp = sch_vsp | sch_nvsp,
};

extern const unsigned short _sch_istable[256];
extern const unsigned char _sch_toupper[256];
extern const unsigned char _sch_tolower[256];
extern const unsigned char _hex_value[256];

// The table is constant from the start; kept for callers that initialise it.
void hex_table_init (void);

// The mask keeps the index within the table even for a negative char: -1 becomes 255, which has no
// class. The result is the matching bits, not 1, so ISDIGIT ('7') yields 4 and should be tested
// only against zero.
#define sch_isbit(c, bits) (_sch_istable[(c) & 0xff] & (bits))

#define ISALPHA(c) sch_isbit (c, sch_alpha)
#define ISALNUM(c) sch_isbit (c, sch_alnum)
#define ISBLANK(c) sch_isbit (c, sch_blank)
#define ISCNTRL(c) sch_isbit (c, sch_cntrl)
#define ISDIGIT(c) sch_isbit (c, sch_digit)
#define ISGRAPH(c) sch_isbit (c, sch_graph)
#define ISLOWER(c) sch_isbit (c, sch_lower)
#define ISPRINT(c) sch_isbit (c, sch_print)
#define ISPUNCT(c) sch_isbit (c, sch_punct)
#define ISSPACE(c) sch_isbit (c, sch_space)
#define ISUPPER(c) sch_isbit (c, sch_upper)
#define ISXDIGIT(c) sch_isbit (c, sch_xdigit)
#define ISIDNUM(c) sch_isbit (c, sch_idnum)
#define ISIDST(c) sch_isbit (c, sch_idst)
#define IS_ISOBASIC(c) sch_isbit (c, sch_print)
#define IS_VSPACE(c) sch_isbit (c, sch_vsp)
#define IS_NVSPACE(c) sch_isbit (c, sch_nvsp)
// Covers the six sch_space characters and NUL.
#define IS_SPACE_OR_NUL(c) sch_isbit (c, sch_cppsp)

// The result is an unsigned byte value, so a char of -23 comes back as 233.
#define TOUPPER(c) _sch_toupper[(c) & 0xff]
#define TOLOWER(c) _sch_tolower[(c) & 0xff]

// Ask this before hex_value, which returns 99 for a byte that is not a hex digit.
#define hex_p(c) (_hex_value[(unsigned char) (c)] != 99)
#define hex_value(c) ((unsigned int) _hex_value[(unsigned char) (c)])

#endif
