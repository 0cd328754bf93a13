// The driver's only way of writing its environment, able to put back what
// it changed, and the texts of the COLLECT_ variables through which the
// children learn the driver's state.

#ifndef ZAF_ENV_MANAGER_H
#define ZAF_ENV_MANAGER_H

#include "vec.h"

struct switch_record;

class env_manager
{
public:
  constexpr env_manager ()
    : m_can_restore (false), m_debug (false), m_saved ()
  {
  }

  // CAN_RESTORE: remember the old value of every variable put.  DEBUG:
  // print each operation on standard error.
  void configure (bool can_restore, bool debug);

  const char *getenv (const char *name);
  // STRING is NAME=VALUE and becomes part of the environment: it is never
  // freed.
  void xput (const char *string);
  // Puts NAME=VALUE from a copy that stays in the environment until exit.
  void put (const char *name, const char *value);
  // Undoes every xput, newest first.
  void restore ();

private:
  struct saved_value
  {
    char *name;
    // Null when the variable was unset.
    char *value;
  };

  bool m_can_restore;
  bool m_debug;
  vec<saved_value> m_saved;
};

// ---- Process-wide state of the environment -----------------------------
// The one environment manager, configured by the driver's constructor.
extern env_manager env;

// "NAME=" followed by each of the COUNT options single-quoted (a quote
// inside written as '\'') and separated by blanks, on the heap.
char *collect_quoted_options_text (const char *name,
                                   const char *const *options,
                                   unsigned count);

// The COLLECT_ZAF_OPTIONS text of the COUNT switches of SWITCHES and the
// dump directory DUMP_DIRECTORY (or null).  An ignored switch leaves its
// separating blank.  On the heap; the caller frees it.
char *collect_switches_text (const switch_record *switches, int count,
                             const char *dump_directory);

// Puts COLLECT_ZAF_OPTIONS for the switch table; before every command set.
void put_collect_options_variable ();

#endif
