// Preprocessing that runs directives and module control lines and hands
// every other byte to the client unchanged.

#ifndef ZAF_DORIZE_DIRECTIVES_ONLY_H
#define ZAF_DORIZE_DIRECTIVES_ONLY_H

struct cpp_reader;

enum directives_only_task
{
  // (unsigned line count, const unsigned char *start, size_t length)
  DO_PRINT = 0,
  // (location_t): the output continues there
  DO_LOCATION = 1,
  // (const cpp_token *, location_t spelling): a module control line's token
  DO_TOKEN = 2
};

typedef void (*directives_only_callback) (cpp_reader *reader,
                                          directives_only_task task,
                                          void *data, ...);

// Scans every buffer from the current one until none is left.
void cpp_directive_only_process (cpp_reader *reader, void *data,
                                 directives_only_callback callback);

// The position after the splices starting at the backslash P; P itself when
// none starts there or the next would reach LIMIT.
const unsigned char *peek_past_splices (const unsigned char *p,
                                        const unsigned char *limit);
// The character before P, stepping over backslash-line-end pairs but never
// before BOUND; null at BOUND.
const unsigned char *peek_back_past_splices (const unsigned char *p,
                                             const unsigned char *bound);
// With P after KEYWORD's first letter: the first character after the rest
// of KEYWORD and the blanks behind it, or null when KEYWORD is not there.
const unsigned char *peek_keyword (const char *keyword, const unsigned char *p,
                                   const unsigned char *limit);

#endif
