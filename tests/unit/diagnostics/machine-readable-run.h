// What the tests of the JSON and SARIF formats share: a run of reports in
// a forked copy of the process with a format installed, whose output is
// normalised, and option callbacks for the documents to name.

#ifndef ZAF_TESTS_MACHINE_READABLE_RUN_H
#define ZAF_TESTS_MACHINE_READABLE_RUN_H

#include "diagnostic.h"
#include "utility/libvarda.h"

#include "../test-support.h"
#include "source-table.h"

#include <filesystem>
#include <functional>
#include <string>

inline std::string
replace_all (std::string text, const std::string &from, const std::string &to)
{
  for (size_t at = text.find (from); at != std::string::npos;
       at = text.find (from, at + to.size ()))
    text.replace (at, from.size (), to);
  return text;
}

// PATH as a SARIF URI writes it: each byte but the unreserved characters
// of RFC 3986 and '/' percent-encoded.
inline std::string
uri_path (const std::string &path)
{
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
      out += static_cast<char> (c);
    else
      {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 0xf];
      }
  return out;
}

// Runs REPORT in a forked copy of the process with the global context set
// up and FORMAT installed (its files named after BASE), and checks that
// its output holds no terminal control.  Returns its standard error with
// TABLE's directory as @DIR@ and the working directory as @PWD@ (as
// they are and as URI paths), and
// leaves in *STATUS its exit status: 1 when it reported an error.
inline std::string
run_with_format (source_table &table, diagnostics_output_format format,
                 bool formatted, const std::function<void ()> &report,
                 int *status = nullptr, const char *base = nullptr)
{
  child_outcome o = run_forked_collecting_stderr ([&] {
    progname = "zaf";
    global_dc->initialize (4);
    diagnostic_output_format_init (global_dc, base, format, formatted);
    report ();
    global_dc->finish ();
    _exit (seen_error () ? 1 : 0);
  });
  if (status)
    *status = o.status;
  // A document holds no terminal control, raw or escaped.
  EXPECT_EQ (o.err.find ('\x1b'), std::string::npos) << o.err;
  EXPECT_EQ (o.err.find ("\\u001b"), std::string::npos) << o.err;
  const std::string pwd = std::filesystem::current_path ().string ();
  std::string out = replace_all (o.err, uri_path (table.dir ()), "@DIR@");
  out = replace_all (out, table.dir (), "@DIR@");
  out = replace_all (out, uri_path (pwd), "@PWD@");
  return replace_all (out, pwd, "@PWD@");
}

// "-WoptN" for option N, none for 0; a URL for option 3 only.
inline char *
test_option_name (const diagnostic_context *, int opt, diagnostic_t, diagnostic_t)
{
  return opt ? xasprintf ("-Wopt%d", opt) : nullptr;
}

inline char *
test_option_url (const diagnostic_context *, int opt, unsigned)
{
  return opt == 3 ? xstrdup ("https://doc/3") : nullptr;
}

#endif
