// The output-format interface of the diagnostic context: the sink that
// every reported diagnostic goes to.  The text format (diagnostic-format-
// text.h) is the default; JSON (diagnostic-format-json.h) and SARIF
// (diagnostic-format-sarif.h) collect a document written when the format
// goes.

#ifndef ZAF_DIAGNOSTIC_FORMAT_H
#define ZAF_DIAGNOSTIC_FORMAT_H

#include "diagnostic-core.h"
#include "utility/libvarda.h"

#include <cstdio>
#include <cstdlib>

class diagnostic_context;
struct diagnostic_info;

namespace text_art {
class canvas;
}

// A text-art diagram to emit beside a diagnostic: the canvas for text
// output and an alternative text for formats that cannot show it.
class diagram
{
public:
  diagram (const text_art::canvas &canvas, const char *alt_text)
    : m_canvas (canvas), m_alt_text (alt_text)
  {
  }

  const text_art::canvas &get_canvas () const { return m_canvas; }
  const char *get_alt_text () const { return m_alt_text; }

private:
  const text_art::canvas &m_canvas;
  const char *m_alt_text;
};

class diagnostic_output_format
{
public:
  virtual ~diagnostic_output_format () { free (m_file_base); }

  diagnostic_output_format (const diagnostic_output_format &) = delete;
  diagnostic_output_format &operator= (const diagnostic_output_format &)
    = delete;

  virtual void on_begin_group () = 0;
  virtual void on_end_group () = 0;
  virtual void on_begin_diagnostic (const diagnostic_info &diagnostic) = 0;
  virtual void on_end_diagnostic (const diagnostic_info &diagnostic,
                                  diagnostic_t orig_diag_kind)
    = 0;
  virtual void on_diagram (const diagram &d) = 0;
  // True when the format writes machine-readable text to standard error,
  // which silences fnotice there.
  virtual bool machine_readable_stderr_p () const = 0;
  // True when the format builds a document (JSON, SARIF): its texts hold
  // no terminal controls, and it is written before the exits of an
  // internal error.
  virtual bool document_p () const { return false; }

  // From now on a format that writes a file leaves a document of the same
  // name that another program writes (a compiler given the same options):
  // with nothing reported it writes none, and when the file changed after
  // this call its own takes OWN_INFIX before the suffix.
  void leave_documents_of_others (const char *own_infix);

  // The format that replaces this one takes its diagnostics over: this
  // one writes no document when it goes.
  void give_up_document () { m_document_given_up = true; }

protected:
  explicit diagnostic_output_format (diagnostic_context &context)
    : m_context (context)
  {
  }

  // The document goes to the file BASE_FILE_NAME followed by SUFFIX (a
  // static text).
  void name_document_file (const char *base_file_name, const char *suffix)
  {
    m_file_base = xstrdup (base_file_name);
    m_file_suffix = suffix;
  }

  bool document_given_up () const { return m_document_given_up; }

  // Writes a document by WRITE (a function of the stream) to the file the
  // format names; nothing is written when REPORTED is false and only a
  // document of reported diagnostics is wanted, or when the document was
  // given up.
  template<typename Write>
  void write_file (bool reported, Write write)
  {
    if ((!reported && m_own_infix) || m_document_given_up)
      return;
    char *filename = document_file_name ();
    if (FILE *outf = open_output_file (filename))
      {
        write (outf);
        close_output_file (outf, filename);
      }
    free (filename);
  }

  diagnostic_context &m_context;

private:
  // The file a document is written to, as it stood: absent, or its
  // device, inode, size and time of change.
  struct file_stamp
  {
    bool exists;
    unsigned long long device, inode, size, seconds, nanoseconds;
  };
  static file_stamp stamp_of (const char *filename);

  // The name of the document file, with the own infix when another
  // program wrote a file by the plain name after leave_documents_of_others.
  char *document_file_name () const;
  // Opens FILENAME for writing a document.  When it cannot be opened, says
  // so on standard error and counts an error, so that the run does not
  // end as a success without its diagnostics; returns null then.
  FILE *open_output_file (const char *filename);
  // Closes OUTF, the document FILENAME; a failed write or close (a full
  // disk) is reported and counted the same way.
  void close_output_file (FILE *outf, const char *filename);

  char *m_file_base = nullptr;
  const char *m_file_suffix = nullptr;
  // Set by leave_documents_of_others, with the file as it stood then.
  const char *m_own_infix = nullptr;
  file_stamp m_stamp = {};
  bool m_document_given_up = false;
};

// What a machine-readable format switches off in CONTEXT: the text forms
// of paths, CWE ids, rules and option names, which its document holds
// instead, and colours; and the hook that writes its document before the
// report of an internal error goes on in text.
void machine_readable_format_init (diagnostic_context *context);

#endif
