// Quoting the source of a diagnostic: the lines its rich location touches,
// with carets, underlines, labels and proposed fix-its.  The entry points
// are diagnostic_context::maybe_show_locus and show_locus (diagnostic.h).

#ifndef ZAF_DIAGNOSTIC_SHOW_LOCUS_H
#define ZAF_DIAGNOSTIC_SHOW_LOCUS_H

#include "dorize/rich-location.h"

// A label with one fixed text, owned by whoever made the label.
class text_range_label : public range_label
{
public:
  explicit text_range_label (const char *text) : m_text (text) {}
  range_label_text get_text (unsigned) const override
  {
    return range_label_text::borrow (m_text);
  }

private:
  const char *m_text;
};

// Adds LOC to RICHLOC as a range without caret labelled LABEL when it can
// be quoted sanely beside RICHLOC's ranges; with RESTRICT_TO_CURRENT_SPANS
// only when it lies on lines that would be quoted anyway.
bool add_nearby_location (rich_location *richloc, location_t loc,
                          bool restrict_to_current_spans,
                          const range_label *label = nullptr);

#endif
