// The language hook of the Rust variant of the driver: every run gets an
// output name, and the C library comes last among the link options.

#include "zaf.h"

#include "opts.h"
#include "utility/libvarda.h"

#include <cstdlib>
#include <cstring>

void
lang_specific_driver (cl_decoded_option **options, unsigned int *count,
                      int *libraries)
{
  cl_decoded_option *old = *options;
  unsigned int n = *count;
  char *is_c_library = static_cast<char *> (xcalloc (n ? n : 1, 1));
  bool saw_output = false;
  for (unsigned int i = 1; i < n; ++i)
    if (old[i].decoded_index == OPT_o)
      saw_output = true;
    else if (old[i].decoded_index == OPT_l && old[i].decoded_argument
             && strcmp (old[i].decoded_argument, "c") == 0)
      is_c_library[i] = 1;

  cl_decoded_option *fresh = static_cast<cl_decoded_option *> (
    xmalloc ((n + 10) * sizeof (cl_decoded_option)));
  fresh[0] = old[0];
  unsigned int j = 1;
  unsigned int held = 0;
  for (unsigned int i = 1; i < n; ++i)
    if (is_c_library[i] && !held)
      held = i;
    else
      fresh[j++] = old[i];
  if (!saw_output)
    generate_option (OPT_o, "a.out", 1, OPTCLASS_DRIVER, &fresh[j++]);
  if (held)
    fresh[j++] = old[held];
  free (is_c_library);

  // The old array stays: its records may still be referred to.
  *options = fresh;
  *count = j;
  (void) libraries;
}

int
lang_specific_pre_link ()
{
  return 0;
}
