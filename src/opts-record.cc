// The recorded command line: which decoded options go into the producer
// string of the debug information.  Options that name files, directories,
// dump or diagnostic settings, or that only make the driver talk, say
// nothing about how the code was generated and are left out, so that the
// same compilation records the same text wherever it runs.

#include "opts-record.h"

#include <cstdlib>
#include <cstring>

#include "opts.h"
#include "utility/libvarda.h"

namespace {

// The release number that opens the producer string after the language.
const char release_number[] = "14.2.0";

const unsigned int never_recorded[] = {
  OPT_hashhashhash, OPT__output_pch, OPT__sysroot_eq, OPT_D, OPT_I, OPT_L,
  OPT_U, OPT_d, OPT_dumpbase, OPT_dumpbase_ext, OPT_dumpdir,
  OPT_fcanon_prefix_map, OPT_fchecking, OPT_fchecking_eq, OPT_fcompare_debug,
  OPT_fdebug_prefix_map_eq, OPT_fdiagnostics_color_eq,
  OPT_fdiagnostics_format_eq, OPT_fdiagnostics_show_caret,
  OPT_fdiagnostics_show_labels, OPT_fdiagnostics_show_line_numbers,
  OPT_fdiagnostics_show_location_eq, OPT_fdiagnostics_show_option,
  OPT_ffile_prefix_map_eq, OPT_fltrans_output_list_eq,
  OPT_fmacro_prefix_map_eq, OPT_fpreprocessed, OPT_fprofile_prefix_map_eq,
  OPT_frecord_zaf_switches, OPT_fresolution_eq, OPT_fverbose_asm,
  OPT_grecord_zaf_switches, OPT_nostdinc, OPT_nostdincpp, OPT_o, OPT_quiet,
  OPT_v, OPT_version, OPT_w,
};

bool
starts_with (const char *text, const char *prefix)
{
  return std::strncmp (text, prefix, std::strlen (prefix)) == 0;
}

// The text option D contributes to the recorded command line, or null.
const char *
recorded_text (const cl_decoded_option &d)
{
  unsigned int code = d.decoded_index;
  if (code >= cl_options_count)
    return nullptr;
  for (unsigned int skip : never_recorded)
    if (code == skip)
      return nullptr;
  // The partitioning choice of -flto= does not change the code.
  if (code == OPT_flto_eq)
    return "-flto";
  if (cl_options[code].class_bits & OPTCLASS_NO_DWARF_RECORD)
    return nullptr;
  const char *word = d.canonical_words[0];
  if (word
      && (starts_with (word, "-M") || starts_with (word, "-W")
          || starts_with (word, "-i") || starts_with (word, "-fdump")))
    return nullptr;
  return d.typed_text;
}

}  // namespace

char *
gen_command_line_string (const cl_decoded_option *options, unsigned int count)
{
  size_t length = 0;
  for (unsigned int i = 0; i < count; ++i)
    if (const char *text = recorded_text (options[i]))
      length += std::strlen (text) + 1;
  char *out = static_cast<char *> (xmalloc (length + 1));
  char *p = out;
  for (unsigned int i = 0; i < count; ++i)
    if (const char *text = recorded_text (options[i]))
      {
        if (p != out)
          *p++ = ' ';
        size_t n = std::strlen (text);
        std::memcpy (p, text, n);
        p += n;
      }
  *p = '\0';
  return out;
}

char *
make_producer_string (const char *language, const cl_decoded_option *options,
                      unsigned int count)
{
  char *cmdline = gen_command_line_string (options, count);
  char *out = concat (language, " ", release_number, " ", cmdline, nullptr);
  std::free (cmdline);
  return out;
}

void
strip_short_extension (char *name, size_t length)
{
  // Positions length - 2 to length - 4, nearest the end first.
  for (size_t back = 2; back <= 4 && back <= length; ++back)
    if (name[length - back] == '.')
      {
        name[length - back] = '\0';
        return;
      }
}

int
path_base_and_stem_length (const char *path, const char **base_out)
{
  const char *base = path;
  for (const char *p = path; *p; ++p)
    if (*p == '/')
      base = p + 1;
  *base_out = base;
  const char *dot = std::strrchr (base, '.');
  return static_cast<int> (dot ? dot - base : std::strlen (base));
}
