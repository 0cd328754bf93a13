// Option documentation URLs by option code, and the option-name and
// option-URL callbacks of a compiler's diagnostic context.

#include "opts-diagnostic.h"

#include <cstdlib>

#include "diagnostic.h"
#include "opts.h"
#include "utility/libvarda.h"

#ifndef ZAF_DOCUMENTATION_ROOT_URL
#define ZAF_DOCUMENTATION_ROOT_URL "https://zaf.example.org/onlinedocs/"
#endif

const char zaf_documentation_root_url[] = ZAF_DOCUMENTATION_ROOT_URL;

maybe_owned_text
get_option_url_suffix (unsigned int code, unsigned int lang_mask)
{
  if (const char *suffix = get_opt_url_suffix (code, lang_mask))
    return {suffix, false};
  if (code < cl_options_count)
    {
      // Options of Fortran alone are indexed on the Fortran manual's page
      // of error and warning options.
      const unsigned int c_bit = 0x8, cxx_bit = 0x10, fortran_bit = 0x40;
      unsigned int langs
          = cl_options[code].class_bits & (c_bit | cxx_bit | fortran_bit);
      if (langs == fortran_bit)
        return {concat ("pellurn/Error-and-Warning-Options.html", "#index",
                        cl_options[code].option_text, nullptr),
                true};
    }
  return {nullptr, false};
}

char *
make_doc_url (maybe_owned_text suffix)
{
  char *url = concat (zaf_documentation_root_url, suffix.text, nullptr);
  if (suffix.owned)
    std::free (const_cast<char *> (suffix.text));
  return url;
}

char *
option_name_for_diagnostic (const diagnostic_context *dc, int code,
                            diagnostic_t kind_before, diagnostic_t kind)
{
  bool was_warning = kind_before == DIAG_WARNING || kind_before == DIAG_PEDWARN;
  if (code == 0)
    {
      if ((was_warning || kind == DIAG_WARNING) && dc->all_warnings_are_errors)
        return xstrdup ("-Werror");
      return nullptr;
    }
  zaf_checking_assert (code > 0 && (unsigned int) code < cl_options_count);
  const char *text = cl_options[code].option_text;
  // A warning promoted to an error names the -Werror= that would do it.
  if (was_warning && kind == DIAG_ERROR)
    return concat ("-Werror=", text + 2, nullptr);
  return xstrdup (text);
}

char *
option_url_for_diagnostic (const diagnostic_context *dc, int code,
                           unsigned int lang_mask)
{
  if (code == 0)
    return nullptr;
  maybe_owned_text suffix = get_option_url_suffix (code, lang_mask);
  if (!suffix.text)
    return nullptr;
  return make_doc_url (suffix);
}
