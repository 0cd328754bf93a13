// The utility library's regular-expression engine: a byte-oriented,
// backtracking matcher of POSIX basic and extended patterns.  A pattern is
// compiled under a syntax word into a byte-coded program kept in a regex_t;
// the matcher interprets that program against one subject or two pieces
// read as one.  Three calling families sit on top: the POSIX-style xregcomp
// and xregexec, a counted-pattern family under a process-wide syntax word,
// and a pair that keeps one pattern in process-wide storage.  The record
// types share their names with the C library's <regex.h>: a file that
// needs both renames the C library's before including it.

#ifndef ZAF_UTILITY_XREGEX_H
#define ZAF_UTILITY_XREGEX_H

#include <cstddef>

// ---- The compiled pattern --------------------------------------------------

struct regex_t
{
  unsigned char *program;         // malloc'd, grows with realloc
  unsigned long program_capacity; // 0 means no buffer yet
  unsigned long program_size;
  unsigned long syntax_word;
  char *first_bytes;              // 256 entries, or null
  unsigned char *case_map;        // 256 entries, or null
  size_t re_nsub;
  unsigned may_match_empty : 1;
  unsigned register_mode : 2;     // regs_allocate, regs_reallocate, regs_fixed
  unsigned first_bytes_valid : 1;
  unsigned no_subexpressions : 1;
  unsigned not_at_line_start : 1;
  unsigned not_at_line_end : 1;
  unsigned newline_anchors : 1;
};

enum
{
  regs_allocate = 0,
  regs_reallocate = 1,
  regs_fixed = 2
};

// The bits of the syntax word.  0x100000 is not used.
enum : unsigned long
{
  SYN_BACKSLASH_IN_LISTS = 0x1,
  SYN_ESCAPED_PLUS_QM = 0x2,
  SYN_CHAR_CLASSES = 0x4,
  SYN_ANCHORS_ANYWHERE = 0x8,
  SYN_OPS_ANYWHERE = 0x10,
  SYN_LONE_OPS_INVALID = 0x20,
  SYN_DOT_MATCHES_NEWLINE = 0x40,
  SYN_DOT_NOT_NUL = 0x80,
  SYN_NOT_LIST_EXCLUDES_NEWLINE = 0x100,
  SYN_INTERVALS = 0x200,
  SYN_LIMITED_OPS = 0x400,
  SYN_NEWLINE_IS_ALT = 0x800,
  SYN_PLAIN_BRACES = 0x1000,
  SYN_PLAIN_PARENS = 0x2000,
  SYN_NO_BACKREFS = 0x4000,
  SYN_PLAIN_VBAR = 0x8000,
  SYN_NO_EMPTY_RANGES = 0x10000,
  SYN_LONE_RPAREN_LITERAL = 0x20000,
  SYN_FIRST_MATCH = 0x40000,
  SYN_NO_EXTRA_OPS = 0x80000,
  SYN_BAD_INTERVAL_LITERAL = 0x200000,

  // The words xregcomp uses.
  SYN_POSIX_BASIC = 0x102c6,
  SYN_POSIX_EXTENDED = 0x3b2fc
};

// The instructions of a program: one opcode byte and its operands.  A
// number (jump distance) and a count are signed 16-bit, low byte first; a
// jump's target is the address after its number plus the number.
enum regex_opcode : unsigned char
{
  OP_NOP,
  OP_SUCCEED,
  OP_EXACT,                       // count byte, bytes
  OP_ANY,
  OP_SET,                         // length byte, bitmap
  OP_NOT_SET,
  OP_GROUP_START,                 // group, nested groups
  OP_GROUP_END,                   // group, nested groups
  OP_BACKREF,                     // group
  OP_LINE_START,
  OP_LINE_END,
  OP_BUFFER_START,
  OP_BUFFER_END,
  OP_JUMP,                        // number
  OP_JUMP_PAST_ALT,
  OP_ON_FAILURE_JUMP,
  OP_ON_FAILURE_KEEP_STRING_JUMP,
  OP_POP_FAILURE_JUMP,
  OP_MAYBE_POP_JUMP,
  OP_DUMMY_FAILURE_JUMP,
  OP_PUSH_DUMMY_FAILURE,
  OP_SUCCEED_N,                   // number, count
  OP_JUMP_N,                      // number, count
  OP_SET_NUMBER_AT,               // number, count
  OP_WORD_CHAR,
  OP_NOT_WORD_CHAR,
  OP_WORD_START,
  OP_WORD_END,
  OP_WORD_BOUNDARY,
  OP_NOT_WORD_BOUNDARY,
  OP_LAST = OP_NOT_WORD_BOUNDARY
};

// Error codes of the compiler and of xregcomp; xregmessage gives the texts.
enum
{
  XREG_OK = 0,
  XREG_NOMATCH,
  XREG_BADPAT,
  XREG_ECOLLATE,
  XREG_ECTYPE,
  XREG_EESCAPE,
  XREG_ESUBREG,
  XREG_EBRACK,
  XREG_EPAREN,
  XREG_EBRACE,
  XREG_BADBR,
  XREG_ERANGE,
  XREG_ESPACE,
  XREG_BADRPT,
  XREG_EEND,
  XREG_ESIZE,
  XREG_ERPAREN
};

// Compile flags of xregcomp, match flags of xregexec.
enum
{
  XREG_EXTENDED = 1,
  XREG_ICASE = 2,
  XREG_NEWLINE = 4,
  XREG_NOSUB = 8
};
enum
{
  XREG_NOTBOL = 1,
  XREG_NOTEOL = 2
};

// The caller's record of group positions: entry 0 is the whole match.
struct match_registers
{
  unsigned count;
  int *starts;
  int *ends;
};

struct regmatch_t
{
  int rm_so;
  int rm_eo;
};

// ---- Process-wide state ----------------------------------------------------
// xre_max_failures bounds the matcher's failure stack and the first-byte
// analysis to xre_max_failures x 19 items (initially 4000).
// xre_syntax_options is the syntax word of xre_compile_with_syntax and
// xre_compile_static (initially 0); xre_change_syntax sets it.
// xre_word_bytes flags the word bytes; the compiler fills it on the first
// compilation of the process (xre_word_bytes_ready), from isalnum in the
// locale of that moment, plus "_".  The pattern of xre_compile_static is a
// private record of the interface code.
extern int xre_max_failures;
extern unsigned long xre_syntax_options;
extern char xre_word_bytes[256];
extern bool xre_word_bytes_ready;

// ---- Compiler --------------------------------------------------------------

// Compiles LENGTH bytes of PATTERN (NUL bytes allowed) under SYNTAX into
// the record; 0 or an error code.  case_map, no_subexpressions,
// newline_anchors, register_mode and may_match_empty are the caller's.
int compile_program (const char *pattern, size_t length, unsigned long syntax,
                     regex_t *regex);

// Adds the range from START (negative: no start, an empty range) to the
// byte under *CURSOR to BITMAP and advances the cursor; 0 or XREG_ERANGE.
int add_range_to_set (int start, const char **cursor, const char *end,
                      const unsigned char *case_map, unsigned long syntax,
                      unsigned char *bitmap);

// ---- Matcher and search ----------------------------------------------------

int xre_compile_fastmap (regex_t *regex);
int xre_search_2 (regex_t *regex, const char *string1, int length1,
                  const char *string2, int length2, int start, int range,
                  match_registers *regs, int stop);
int xre_search (regex_t *regex, const char *string, int length, int start,
                int range, match_registers *regs);
int xre_match_at (regex_t *regex, const char *string, int length,
                  int position, match_registers *regs);
int xre_match_at_2 (regex_t *regex, const char *string1, int length1,
                    const char *string2, int length2, int position,
                    match_registers *regs, int stop);
void xre_use_registers (regex_t *regex, match_registers *regs,
                        unsigned count, int *starts, int *ends);

// ---- Calling interfaces ----------------------------------------------------

int xregcomp (regex_t *regex, const char *pattern, int flags);
int xregexec (const regex_t *regex, const char *string, size_t nmatch,
              regmatch_t *pmatch, int flags);
size_t xregmessage (int code, const regex_t *regex, char *buffer,
                    size_t size);
void xregrelease (regex_t *regex);

const char *xre_compile_with_syntax (const char *pattern, size_t length,
                                     regex_t *regex);
unsigned long xre_change_syntax (unsigned long syntax);
const char *xre_compile_static (const char *pattern);
int xre_search_static (const char *string);

#endif
