// The text output format: the default sink of the diagnostic context,
// which prints each diagnostic through the context's printer with its
// prefix and, when it goes, the summary of warnings treated as errors.

#ifndef ZAF_DIAGNOSTIC_FORMAT_TEXT_H
#define ZAF_DIAGNOSTIC_FORMAT_TEXT_H

#include "diagnostic-format.h"

class diagnostic_text_output_format : public diagnostic_output_format
{
public:
  explicit diagnostic_text_output_format (diagnostic_context &context)
    : diagnostic_output_format (context)
  {
  }
  ~diagnostic_text_output_format () override;

  void on_begin_group () override {}
  void on_end_group () override {}
  void on_begin_diagnostic (const diagnostic_info &diagnostic) override;
  void on_end_diagnostic (const diagnostic_info &diagnostic,
                          diagnostic_t orig_diag_kind) override;
  void on_diagram (const diagram &d) override;
  bool machine_readable_stderr_p () const override { return false; }
};

// Installs the text format in place of a document format: the text
// settings the document formats switched off come back, and the
// diagnostics the document held are printed.
void diagnostic_output_format_init_text (diagnostic_context *context);

#endif
