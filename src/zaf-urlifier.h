// The urlifier of quoted option names and pragmas: the diagnostics ask it
// for the documentation URL of a quoted text, to wrap the text in a
// hyperlink.

#ifndef ZAF_ZAF_URLIFIER_H
#define ZAF_ZAF_URLIFIER_H

#include <cstddef>

#include "pretty-print-urlifier.h"

// LANG_MASK chooses the options a quoted text may name and, for options
// documented in several manuals, the manual.
class option_doc_urlifier : public urlifier
{
public:
  explicit option_doc_urlifier (unsigned int lang_mask)
    : lang_mask (lang_mask)
  {
  }

  char *url_for_quoted_text (const char *p, size_t len) const override;

private:
  unsigned int lang_mask;
};

// A new urlifier for LANG_MASK (the driver passes 0), for the diagnostic
// context to own.
urlifier *make_zaf_urlifier (unsigned int lang_mask);

// A quoted text that is no option (a pragma), with its URL suffix.
struct quoted_text_url
{
  const char *quoted_text;
  const char *url_suffix;
};

// The quoted texts in ascending byte order (generated from option-urls.tsv).
extern const quoted_text_url quoted_text_urls[];
extern const unsigned int quoted_text_urls_count;

#endif
