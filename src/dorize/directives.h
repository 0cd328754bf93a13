// What a client runs as directives from its own texts: definitions,
// removals and assertions in their command-line forms.

#ifndef ZAF_DORIZE_DIRECTIVES_H
#define ZAF_DORIZE_DIRECTIVES_H

struct cpp_reader;

// "NAME" defines NAME as 1, "NAME=VALUE" as VALUE, "F(a)=a" a function-like
// macro.
void cpp_define (cpp_reader *reader, const char *text);
// The same without the unused-macro warning for it.
void cpp_define_quiet (cpp_reader *reader, const char *text);
void cpp_define_printf (cpp_reader *reader, const char *format, ...)
  __attribute__ ((format (printf, 2, 3)));
void cpp_define_printf_quiet (cpp_reader *reader, const char *format, ...)
  __attribute__ ((format (printf, 2, 3)));
// A definition written "NAME VALUE", as the reader's own macros are.
void _cpp_define_builtin (cpp_reader *reader, const char *text);
void cpp_remove_definition (cpp_reader *reader, const char *name);
// "pred=answer" asserts pred(answer); without '=' the text is used as it
// is.
void cpp_add_assertion (cpp_reader *reader, const char *text);
void cpp_remove_assertion (cpp_reader *reader, const char *text);
// Makes every identifier a plain one again.
void cpp_undefine_all (cpp_reader *reader);

#endif
