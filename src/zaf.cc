// The compiler driver: the run sequence of the driver object and command
// processing.  Until option decoding stands, the run stops after the
// response files and prints the expanded arguments.

#include "zaf.h"

#include "diagnostic-core.h"
#include "env-manager.h"
#include "prefix.h"
#include "search-path.h"
#include "utility/libvarda.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

switch_record *switch_table = nullptr;
int switch_count = 0;
int switch_table_size = 0;
input_file_record *input_files = nullptr;
int n_infiles = 0;
int input_files_size = 0;
const char *exec_prefix_from_environment = nullptr;
const char *relocated_program_prefix = standard_exec_prefix;
char *dump_directory = nullptr;
char *offload_target_list = nullptr;
bool response_file_given = false;
const char *target_system_root = nullptr;
const char *target_sysroot_suffix = nullptr;

// ---- The driver object ---------------------------------------------------

driver::driver (bool can_restore, bool debug) : link_only_inputs (nullptr)
{
  env.configure (can_restore, debug);
}

driver::~driver ()
{
  free (link_only_inputs);
}

int
driver::main (int argc, char **argv)
{
  set_progname (argv[0]);
  char **original_argv = argv;
  expandargv (&argc, &argv);
  if (argv != original_argv)
    response_file_given = true;

  for (int i = 1; i < argc; ++i)
    printf ("%s\n", argv[i]);
  if (response_file_given)
    freeargv (argv);
  return 0;
}

void
driver::set_progname (const char *path)
{
  progname = lbasename (path);
  xmalloc_set_program_name (progname);
}

void
driver::putenv_COLLECT_ZAF (const char *program)
{
  env.xput (concat ("COLLECT_ZAF=", program, nullptr));
}

void
driver::maybe_putenv_OFFLOAD_TARGETS ()
{
  if (offload_target_list && offload_target_list[0])
    env.xput (concat ("OFFLOAD_TARGET_NAMES=", offload_target_list, nullptr));
  free (offload_target_list);
  offload_target_list = nullptr;
}

// ---- Command processing ------------------------------------------------

void
append_input_file (const char *name, const char *language)
{
  if (n_infiles == input_files_size)
    {
      input_files_size = input_files_size ? input_files_size * 2 : 16;
      input_files = static_cast<input_file_record *> (
        xrealloc (input_files, input_files_size * sizeof (input_file_record)));
    }
  input_file_record *rec = &input_files[n_infiles++];
  rec->name = name;
  rec->language = language;
  rec->compiler = nullptr;
  rec->compiled = 0;
  rec->preprocessed = 0;
}

void
set_up_installation_prefixes (const char *program, bool ignore_links)
{
  char *(*relocate) (const char *, const char *, const char *)
    = ignore_links ? make_relative_prefix_ignore_links : make_relative_prefix;

  exec_prefix_from_environment = env.getenv ("ZAF_EXEC_PREFIX");
  if (exec_prefix_from_environment)
    {
      char *self = concat (exec_prefix_from_environment, "zaf", nullptr);
      char *found = relocate (self, standard_exec_prefix, standard_exec_prefix);
      free (self);
      relocated_program_prefix = found ? found : standard_exec_prefix;
    }
  else
    {
      exec_prefix_from_environment
        = relocate (program, standard_bindir_prefix, standard_exec_prefix);
      char *found
        = relocate (program, standard_bindir_prefix, standard_exec_prefix);
      relocated_program_prefix = found ? found : standard_exec_prefix;
      if (exec_prefix_from_environment)
        env.xput (concat ("ZAF_EXEC_PREFIX=", exec_prefix_from_environment,
                          nullptr));
    }

  if (exec_prefix_from_environment)
    {
      const char *prefix = exec_prefix_from_environment;
      size_t n = strlen (prefix);
      static const char lib_dir[] = "/lib/zaf/";
      const size_t lib_len = sizeof lib_dir - 1;
      if (n > lib_len && filename_ncmp (prefix + n - lib_len, lib_dir, lib_len) == 0)
        n -= lib_len;
      set_std_prefix (prefix, static_cast<int> (n));
      add_search_prefix (&exec_prefixes, relocated_program_prefix, "ZAF",
                         PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_OPTIONAL, false);
      add_search_prefix (&startfile_prefixes, exec_prefix_from_environment,
                         "ZAF", PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_OPTIONAL,
                         false);
    }
}

void
add_compiler_path_prefixes ()
{
  const char *path = env.getenv ("COMPILER_PATH");
  if (path)
    for (const char *p = path;;)
      {
        const char *end = strchr (p, ':');
        size_t len = end ? static_cast<size_t> (end - p) : strlen (p);
        char *dir;
        if (len == 0)
          dir = xstrdup ("./");
        else if (p[len - 1] == '/')
          dir = xstrndup (p, len);
        else
          {
            dir = static_cast<char *> (xmalloc (len + 2));
            memcpy (dir, p, len);
            dir[len] = '/';
            dir[len + 1] = '\0';
          }
        add_search_prefix (&exec_prefixes, dir, nullptr, PREFIX_PRIORITY_LAST,
                           MACHINE_SUFFIX_OPTIONAL, false);
        add_search_prefix (&include_prefixes, dir, nullptr,
                           PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_OPTIONAL, false);
        free (dir);
        if (!end)
          break;
        p = end + 1;
      }
  // A cross driver reads these but never searches them.
  env.getenv ("LIBRARY_PATH");
  env.getenv ("LPATH");
}

void
add_standard_prefixes ()
{
  if (!exec_prefix_from_environment)
    {
      add_search_prefix (&exec_prefixes, standard_exec_prefix, "ZAF",
                         PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_REQUIRED, false);
      add_search_prefix (&exec_prefixes, standard_exec_prefix, "BRIXKIT",
                         PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_BOTH, false);
      add_search_prefix (&exec_prefixes, standard_exec_prefix, "BRIXKIT",
                         PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_BOTH, false);
      add_search_prefix (&startfile_prefixes, standard_exec_prefix, "BRIXKIT",
                         PREFIX_PRIORITY_LAST, MACHINE_SUFFIX_REQUIRED, false);
    }
  const char *base = exec_prefix_from_environment
                       ? exec_prefix_from_environment
                       : standard_exec_prefix;
  char *tooldir = concat (base, zaf_target_machine, "/", zaf_version_string,
                          "/", tooldir_base_prefix, zaf_target_machine, "/",
                          nullptr);
  char *bin = concat (tooldir, "bin/", nullptr);
  char *lib = concat (tooldir, "lib/", nullptr);
  add_search_prefix (&exec_prefixes, bin, "BRIXKIT", PREFIX_PRIORITY_LAST,
                     MACHINE_SUFFIX_OPTIONAL, false);
  add_search_prefix (&startfile_prefixes, lib, "BRIXKIT", PREFIX_PRIORITY_LAST,
                     MACHINE_SUFFIX_OPTIONAL, true);
  free (tooldir);
  free (bin);
  free (lib);
}
