// Stand-ins, replaced at link time, for what macro expansion provides
// to traditional mode until it is built.

#include "diagnostic-core.h"
#include "dorize/internal.h"

__attribute__ ((weak)) void
_cpp_push_text_context (cpp_reader *, cpp_hashnode *, const unsigned char *,
                        size_t)
{
  zaf_unreachable ();
}

__attribute__ ((weak)) bool
_cpp_arguments_ok (cpp_reader *, cpp_macro *, const cpp_hashnode *,
                   unsigned int)
{
  zaf_unreachable ();
}
