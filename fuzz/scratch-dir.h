// The scratch directory of a fuzz target: made under TMPDIR (else /tmp)
// and removed, with all it holds, when the process exits, whether it ran
// a fuzzing session or replayed seeds as a test.

#ifndef ZAF_FUZZ_SCRATCH_DIR_H
#define ZAF_FUZZ_SCRATCH_DIR_H

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <vector>

inline int
remove_scratch_entry (const char *path, const struct stat *, int,
                      struct FTW *where)
{
  // Level 0 is the directory itself, which emptying keeps.
  if (where->level > 0)
    remove (path);
  return 0;
}

// Removes everything in DIR, leaving DIR itself.
inline void
empty_scratch_dir (const std::string &dir)
{
  nftw (dir.c_str (), remove_scratch_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// The directories made so far, removed at exit.
inline std::vector<std::string> &
scratch_dirs_made ()
{
  // Never destroyed, so that it outlives the exit handler that reads it.
  static std::vector<std::string> *dirs = new std::vector<std::string>;
  return *dirs;
}

inline void
remove_scratch_dirs ()
{
  for (const std::string &dir : scratch_dirs_made ())
    {
      empty_scratch_dir (dir);
      remove (dir.c_str ());
    }
}

// A new directory named after PREFIX, removed when the process exits.
inline std::string
fuzz_scratch_dir (const char *prefix)
{
  const char *tmp = getenv ("TMPDIR");
  std::string templ = std::string (tmp && *tmp ? tmp : "/tmp") + "/" + prefix
                      + "-XXXXXX";
  if (!mkdtemp (&templ[0]))
    {
      perror ("cannot make a scratch directory");
      abort ();
    }
  if (scratch_dirs_made ().empty ())
    atexit (remove_scratch_dirs);
  scratch_dirs_made ().push_back (templ);
  return templ;
}

#endif
