// The functions over the option table's rows: the address of an option's
// variable, the language test of a row and the remapping-prefix test.

#include "opts.h"

#include "diagnostic-core.h"

void *
option_flag_var (int code, zaf_options *opts)
{
  zaf_checking_assert (code >= 0 && (unsigned int) code < cl_options_count);
  const cl_option *row = &cl_options[code];
  if (row->variable_offset == CL_NO_VARIABLE)
    return nullptr;
  return reinterpret_cast<char *> (opts) + row->variable_offset;
}

bool
option_valid_for_languages (int code, unsigned int mask)
{
  zaf_checking_assert (code >= 0 && (unsigned int) code < cl_options_count);
  unsigned int bits = cl_options[code].class_bits;
  // A target option that names languages or the driver counts only for
  // those, not through the common and target bits.
  if ((bits & OPTCLASS_TARGET)
      && (bits & (OPTCLASS_LANGUAGES | OPTCLASS_DRIVER)))
    return (bits & mask & ~(OPTCLASS_COMMON | OPTCLASS_TARGET)) != 0;
  return (bits & mask) != 0;
}

bool
is_remapping_prefix_row (const cl_option *row)
{
  unsigned int bits = row->class_bits;
  return (bits & OPTCLASS_UNDOCUMENTED) && (bits & OPTCLASS_JOINED)
         && !(bits & (OPTCLASS_LANGUAGES | OPTCLASS_DRIVER | OPTCLASS_COMMON
                      | OPTCLASS_TARGET));
}
