// Colours of diagnostics: the named SGR sequences, their overrides from
// ZAF_COLORS, and whether colours are used at all.

#ifndef ZAF_DIAGNOSTIC_COLOR_H
#define ZAF_DIAGNOSTIC_COLOR_H

// The rule given by -fdiagnostics-color= (or automatic at start-up).
enum diagnostic_color_rule_t : int
{
  DIAGNOSTICS_COLOR_NO = 0,
  DIAGNOSTICS_COLOR_YES = 1,
  DIAGNOSTICS_COLOR_AUTO = 2
};

// The start sequence of the colour NAME (NAME_LEN bytes, not necessarily
// NUL-terminated); "" when SHOW_COLOR is false or the name is unknown.
const char *colorize_start (bool show_color, const char *name,
                            unsigned name_len);

inline const char *
colorize_start (bool show_color, const char *name)
{
  return colorize_start (show_color, name, __builtin_strlen (name));
}

// The sequence that ends any colour; "" when SHOW_COLOR is false.
const char *colorize_stop (bool show_color);

// Whether colours are used under RULE; applies ZAF_COLORS to the table
// when the rule lets colours on.
bool colorize_init (diagnostic_color_rule_t rule);

// Applies ZAF_COLORS to the colour table; false when it switches colours
// off (set and empty).
bool read_color_settings ();

#endif
