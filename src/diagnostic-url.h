// Whether diagnostics carry terminal hyperlinks, and in which escape form.

#ifndef ZAF_DIAGNOSTIC_URL_H
#define ZAF_DIAGNOSTIC_URL_H

// The rule given by -fdiagnostics-urls= (or automatic at start-up).
enum diagnostic_url_rule_t : int
{
  DIAGNOSTICS_URL_NO = 0,
  DIAGNOSTICS_URL_YES = 1,
  DIAGNOSTICS_URL_AUTO = 2
};

// How a printer ends the OSC 8 sequences of a hyperlink.
enum url_format_kind : int
{
  URL_FORMAT_NONE = 0,
  URL_FORMAT_ST = 1,
  URL_FORMAT_BEL = 2
};

// The form to use under RULE: reads ZAF_URLS, TERM_URLS, TERM and
// COLORTERM, and whether standard error is a terminal.
url_format_kind determine_url_format (diagnostic_url_rule_t rule);

// The form ZAF_URLS (or else TERM_URLS) asks for.
url_format_kind read_url_settings ();

#endif
