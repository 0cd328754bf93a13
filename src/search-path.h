// The driver's three lists of search prefixes (programs, start files,
// include directories), the walk over every candidate directory of a list,
// file lookup on that walk, and the colon-separated search texts handed to
// the children.

#ifndef ZAF_SEARCH_PATH_H
#define ZAF_SEARCH_PATH_H

#include <cstddef>

// How an entry combines with the machine subdirectories.
enum
{
  // With the machine-and-version subdirectory, and plain.
  MACHINE_SUFFIX_OPTIONAL = 0,
  // Only with the machine-and-version subdirectory.
  MACHINE_SUFFIX_REQUIRED = 1,
  // With the machine-and-version and with the machine subdirectory.
  MACHINE_SUFFIX_BOTH = 2
};

// Priorities: -B prefixes come before all others.
enum
{
  PREFIX_PRIORITY_B_OPT = 0,
  PREFIX_PRIORITY_LAST = 1
};

struct search_path_entry
{
  // A directory ending in '/', already resolved by update_path.  Owned.
  char *prefix;
  search_path_entry *next;
  int machine_suffix_rule;
  int priority;
  // The plain form takes the os multilib directory.
  bool os_multilib;
};

struct search_path
{
  search_path_entry *first;
  // The longest prefix ever added; sizes the candidate buffer.
  int max_length;
  const char *name;
};

// ---- Process-wide state of the search prefixes ------------------------------
// The three lists, filled by command processing and the spec set-up.
extern search_path exec_prefixes;
extern search_path startfile_prefixes;
extern search_path include_prefixes;
// The subdirectories tried under each prefix: the machine-and-version and
// the machine suffixes ("avr/14.2.0/", "avr/"), and the directories chosen
// by multilib selection (null or "." when none).
extern const char *machine_suffix;
extern const char *just_machine_suffix;
extern const char *multilib_directory;
extern const char *multilib_os_directory;
extern const char *multiarch_directory;

// Adds PREFIX, resolved against COMPONENT ("ZAF", "BRIXKIT" or null), after
// the last entry of LIST whose priority is not above PRIORITY.
void add_search_prefix (search_path *list, const char *prefix,
                        const char *component, int priority,
                        int machine_suffix_rule, bool os_multilib);

// Frees every entry of LIST and empties it.
void free_search_path (search_path *list);

// Called with each candidate directory (ending in '/') in a buffer with
// room for the extra length the walk was given; a non-null result ends the
// walk.  The callback may return the buffer itself.
typedef void *search_path_callback (char *candidate, void *data);

void *walk_search_path (const search_path *list, bool multilib,
                        size_t extra_length, search_path_callback *callback,
                        void *data);

// The lookup of one name in one candidate directory.
struct path_candidate_lookup
{
  const char *name;
  const char *suffix;
  size_t name_length;
  size_t suffix_length;
  int mode;
};

// BUFFER (a directory with room for the name and suffix) with the name
// appended when access allows LOOKUP's mode (and, for execution, it is not a
// directory); else null.
void *try_path_candidate (char *buffer, void *lookup);

// NAME in the first directory of LIST that holds it with access MODE, as a
// new text, or null.  An absolute NAME is only checked.
char *find_in_search_path (const search_path *list, const char *name,
                           int mode, bool multilib);

// PATH names an existing directory.  With LINKER, the directories the
// linker searches by itself count as not directories.
bool names_directory (const char *path, bool linker);

// "VARIABLE=" and every candidate directory of LIST joined with ':',
// leaving out those that are not directories when CHECK_DIRECTORIES.  The
// text is never freed (it goes into the environment).
char *build_search_text (const search_path *list, const char *variable,
                         bool check_directories, bool multilib);

#endif
