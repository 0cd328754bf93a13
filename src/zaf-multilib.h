// Multilib selection: the built-in multilib tables (generated from
// multilib.tsv by avrgen), the texts made from them at start-up, the
// matcher that says which multilib options count as given, the choice of
// the library variant directory, and the -print-multi-* results.

#ifndef ZAF_ZAF_MULTILIB_H
#define ZAF_ZAF_MULTILIB_H

#include <cstddef>
#include <cstdio>

// The texts of the multilib named specs, as the selection and the listing
// read them.
struct multilib_texts
{
  // "multilib": the select lines.
  const char *select;
  const char *matches;
  const char *exclusions;
  const char *reuse;
  const char *defaults;
  // Groups separated by blanks, alternatives of a group by '/'.
  const char *options;
  // Words printed after every line of the listing.
  const char *extra;
};

// One multilib option that counts as given, or one default switch.
struct multilib_switch
{
  const char *text;
  size_t length;
};

// Answers whether a multilib option counts as given: one the command line
// mapped through the matches text, or a default whose group has no given
// alternative.  Built on the first call from the switch table.
class used_arg_t
{
public:
  int operator() (const char *text, size_t length);
  // Frees the list; the next call builds it afresh.
  void reset ();

private:
  multilib_switch *mswitches;
  int n_mswitches;
  bool built;
};

// ---- The built-in tables ---------------------------------------------------
// Generated, each joined into one text.  A select line is a directory, one
// condition per multilib option and ';'; the defaults are blank-separated.
extern const char multilib_select_text[];
extern const char multilib_matches_text[];
extern const char multilib_exclusions_text[];
extern const char multilib_reuse_text[];
extern const char multilib_defaults_text[];

// ---- Process-wide state of multilib selection ----------------------------
// multilib_selection_texts: the texts the matcher reads; set by
//   set_multilib_dir.
// multilib_default_switches / n_multilib_default_switches: the words of
//   the defaults text; filled by set_multilib_dir.
// used_arg: the matcher.
// The results are multilib_directory, multilib_os_directory and
// multiarch_directory of search-path.h.
extern multilib_texts multilib_selection_texts;
extern multilib_switch *multilib_default_switches;
extern int n_multilib_default_switches;
extern used_arg_t used_arg;

// The select, matches, exclusions, reuse and defaults texts of the built-in
// tables; OPTIONS and EXTRA are left alone (they are static spec texts).
void build_multilib_texts (multilib_texts *texts);

// Chooses multilib_directory, multilib_os_directory and multiarch_directory
// for the switch table under TEXTS.  Malformed texts are fatal.
void set_multilib_dir (const multilib_texts &texts);

// Forgets the choice: the directories, the default switches and the
// texts, as before set_multilib_dir.
void reset_multilib_choice ();

// The answers of -print-multi-lib, -print-multi-directory and
// -print-multi-os-directory on STREAM.
void print_multilib_info (FILE *stream, const multilib_texts &texts);
void print_multi_directory (FILE *stream);
void print_multi_os_directory (FILE *stream);

#endif
