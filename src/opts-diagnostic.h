// Documentation URLs of options by code, and the option-name and option-URL
// callbacks that a compiler installs in its diagnostic context (the driver
// installs neither; its diagnostics reach option URLs only through the
// urlifier of zaf-urlifier.h).  The suffix tables are generated from
// option-urls.tsv.

#ifndef ZAF_OPTS_DIAGNOSTIC_H
#define ZAF_OPTS_DIAGNOSTIC_H

#include "diagnostic-core.h"

class diagnostic_context;

// A text and whether the receiver must release it with free.
struct maybe_owned_text
{
  const char *text;
  bool owned;
};

// The URL suffix of option CODE from the generated table: the D or Fortran
// manual's when LANG_MASK has that language and the option has one, else
// the main manual's; null for none and for the special codes.
const char *get_opt_url_suffix (unsigned int code, unsigned int lang_mask);

// get_opt_url_suffix, falling back to the Fortran manual's page of error
// and warning options for options of Fortran alone.
maybe_owned_text get_option_url_suffix (unsigned int code,
                                        unsigned int lang_mask);

// The root URL followed by SUFFIX, a new heap text; releases SUFFIX when it
// is owned.
char *make_doc_url (maybe_owned_text suffix);

// The option-name and option-URL callbacks; heap texts or null.
char *option_name_for_diagnostic (const diagnostic_context *dc, int code,
                                  diagnostic_t kind_before,
                                  diagnostic_t kind);
char *option_url_for_diagnostic (const diagnostic_context *dc, int code,
                                 unsigned int lang_mask);

// The address of the manuals of this release, ending in "/", to which
// every suffix is appended (a build setting).
extern const char zaf_documentation_root_url[];

#endif
