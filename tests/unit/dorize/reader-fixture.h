// A reader as a client sets it up: a line table with one file, and a
// diagnostic callback that records every report instead of printing it.

#ifndef ZAF_TESTS_READER_FIXTURE_H
#define ZAF_TESTS_READER_FIXTURE_H

#include "dorize/internal.h"
#include "dorize/reader.h"
#include "dorize/rich-location.h"
#include "line-table-fixture.h"
#include "../../../fuzz/format-report.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

struct recorded_diagnostic
{
  int level;
  int reason;
  std::string format;  // as the callback received it
  std::string text;    // formatted
  location_t loc;
  int column;
  // The label text of every range ("" for none), the primary one first.
  std::vector<std::string> labels;
};

inline std::vector<recorded_diagnostic> *recorded_sink;

inline bool
record_diagnostic (cpp_reader *, cpp_diagnostic_level level,
                   cpp_warning_reason reason, rich_location *richloc,
                   const char *format, va_list *ap)
{
  char text[512];
  format_report_text (text, sizeof text, format, *ap);
  std::vector<std::string> labels;
  for (unsigned int i = 0; i < richloc->get_num_locations (); i++)
    {
      const range_label *label = richloc->get_range (i)->label;
      labels.push_back (label ? label->get_text (i).text : "");
    }
  recorded_sink->push_back ({ level, reason, format, text, richloc->get_loc (),
                              richloc->get_expanded_location (0).column,
                              labels });
  return true;
}

// One file "a.c" entered at line 1; the reader records its diagnostics.
struct reader_fixture
{
  explicit reader_fixture (c_lang lang = LANG_C17)
  {
    linemap_add (&t.set, LC_ENTER, 0, "a.c", 1);
    linemap_line_start (&t.set, 1, 100);
    reader = cpp_make_reader (lang, nullptr, &t.set, nullptr);
    cpp_get_callback_record (reader)->diagnostic = record_diagnostic;
    recorded_sink = &seen;
  }
  ~reader_fixture ()
  {
    cpp_release_reader (reader);
    recorded_sink = nullptr;
  }

  table t;
  cpp_reader *reader;
  std::vector<recorded_diagnostic> seen;
};

#endif
