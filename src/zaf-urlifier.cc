// The option documentation urlifier.  A quoted text that begins with "-" is looked up as an option
// (through the prefix remappings, so "-Wno-unused-variable" finds
// "-Wunused-variable"); anything else, and an option without a URL, is
// looked up among the quoted pragmas.

#include "zaf-urlifier.h"

#include <cstdlib>
#include <cstring>

#include "diagnostic-core.h"
#include "opts-diagnostic.h"
#include "opts.h"
#include "utility/libvarda.h"

namespace {

// The suffix of the quoted text P of LEN bytes in quoted_text_urls, or null.
const char *
get_url_suffix_for_quoted_text (const char *p, size_t len)
{
  int low = 0;
  int high = static_cast<int> (quoted_text_urls_count) - 1;
  while (low <= high)
    {
      int mid = (low + high) / 2;
      zaf_assert (mid < static_cast<int> (quoted_text_urls_count));
      const quoted_text_url &row = quoted_text_urls[mid];
      // Byte comparison over the shorter of the two, so that a NUL inside
      // the text cannot carry the comparison past the row's end.
      size_t row_len = std::strlen (row.quoted_text);
      int cmp = std::memcmp (p, row.quoted_text, len < row_len ? len : row_len);
      if (cmp == 0 && len == row_len)
        return row.url_suffix;
      // A row that goes on past the text sorts after it, a text that goes
      // on past the row after the row.
      if (cmp == 0)
        cmp = len < row_len ? -1 : 1;
      if (cmp < 0)
        high = mid - 1;
      else
        low = mid + 1;
    }
  return nullptr;
}

// The option code of the quoted text P of LEN bytes, which begins with "-",
// with a remapped prefix rewritten first; OPTCODE_UNKNOWN for none.
size_t
find_quoted_option (const char *p, size_t len, unsigned int lang_mask)
{
  char *lookup;
  const char *new_prefix = nullptr;
  if (const char *old_prefix
      = get_option_prefix_remapping (p, len, &new_prefix))
    {
      size_t old_len = std::strlen (old_prefix);
      zaf_assert (old_prefix[0] == p[0]);
      zaf_assert (new_prefix);
      zaf_assert (new_prefix[0] == p[0]);
      zaf_assert (len >= old_len);
      size_t new_len = std::strlen (new_prefix);
      lookup = static_cast<char *> (xmalloc (new_len + len - old_len + 1));
      std::memcpy (lookup, new_prefix, new_len);
      std::memcpy (lookup + new_len, p + old_len, len - old_len);
      lookup[new_len + len - old_len] = '\0';
    }
  else
    {
      lookup = xstrndup (p, len);
      zaf_assert (lookup[0] == '-');
    }
  size_t code = find_opt (lookup + 1, lang_mask);
  std::free (lookup);
  return code;
}

}  // namespace

char *
option_doc_urlifier::url_for_quoted_text (const char *p, size_t len) const
{
  if (len == 0)
    return nullptr;
  if (p[0] == '-')
    {
      size_t code = find_quoted_option (p, len, lang_mask);
      if (code < cl_options_count)
        {
          maybe_owned_text suffix = get_option_url_suffix (code, lang_mask);
          if (suffix.text)
            return make_doc_url (suffix);
        }
    }
  if (const char *suffix = get_url_suffix_for_quoted_text (p, len))
    return concat (zaf_documentation_root_url, suffix, nullptr);
  return nullptr;
}

urlifier *
make_zaf_urlifier (unsigned int lang_mask)
{
  return new option_doc_urlifier (lang_mask);
}
