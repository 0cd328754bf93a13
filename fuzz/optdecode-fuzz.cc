// Decoding and dispatch of arbitrary argument vectors.
//
// The input is split at NUL bytes into words; its first byte chooses the
// language mask (the driver's, a C compiler's, or every bit).  The words
// are decoded, each record is checked for its shape, every option is
// dispatched to handlers that accept it (the target's through the AVR
// hook), and the level defaults are applied.  Reports go to /dev/null.
// The option state and the options obstack are rebuilt for every input, so
// nothing is kept between inputs.

#include "opts.h"

#include "common/common-target.h"
#include "diagnostic.h"
#include "input.h"
#include "pretty-print.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void
check (bool ok, const char *what)
{
  if (!ok)
    {
      fprintf (stderr, "optdecode-fuzz: %s\n", what);
      abort ();
    }
}

bool
on_unknown (const cl_decoded_option *)
{
  return true;
}

void
on_wrong_language (const cl_decoded_option *, unsigned int)
{
}

bool
accept (zaf_options *, zaf_options *, const cl_decoded_option *,
        unsigned int, int, location_t, const cl_option_handlers *,
        diagnostic_context *, void (*) (void))
{
  return true;
}

bool
target (zaf_options *opts, zaf_options *opts_set,
        const cl_decoded_option *decoded, unsigned int, int, location_t loc,
        const cl_option_handlers *, diagnostic_context *, void (*) (void))
{
  return targetm_common.handle_option (opts, opts_set, decoded, loc);
}

const cl_option_handlers handlers
  = { on_unknown, on_wrong_language, nullptr, 3,
      { { accept, OPTCLASS_DRIVER },
        { accept, OPTCLASS_COMMON },
        { target, OPTCLASS_TARGET } } };

// Frees the lists that deferred options keep in OPTS.
void
free_deferred (zaf_options *opts)
{
  for (unsigned int i = 0; i < cl_options_count; i++)
    if (cl_options[i].variable_kind == VAR_KIND_DEFERRED)
      {
        auto **slot = static_cast<vec<deferred_option> **> (
          option_flag_var ((int) i, opts));
        if (slot && *slot)
          {
            (*slot)->release ();
            free (*slot);
            *slot = nullptr;
          }
      }
}

void
check_record (const cl_decoded_option &d)
{
  check (d.typed_text != nullptr, "no typed text");
  check (d.canonical_count >= 1 && d.canonical_count <= 4,
         "canonical count out of range");
  if (d.decoded_index < cl_options_count)
    {
      check (d.canonical_words[0] != nullptr, "no canonical word");
      for (unsigned int i = 0; i < d.canonical_count; i++)
        check (d.canonical_words[i] != nullptr, "missing canonical word");
    }
  else
    check (d.decoded_index <= OPTCODE_INPUT_FILE, "bad special code");
  if (d.decoded_index == OPTCODE_UNKNOWN)
    check (d.decoded_argument != nullptr, "unknown without its word");
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  static bool initialised;
  if (!initialised)
    {
      progname = "zaf";
      global_dc->initialize (cl_options_count);
      FILE *null = fopen ("/dev/null", "w");
      if (null)
        pp_buffer (global_dc->output_printer)->stream = null;
      initialised = true;
    }
  if (size == 0)
    return 0;

  static const unsigned int masks[]
    = { OPTCLASS_DRIVER, 0x8 | OPTCLASS_COMMON | OPTCLASS_TARGET, ~0U };
  unsigned int mask = masks[data[0] % 3];

  // Words: the pieces between NUL bytes; the program name first.
  std::vector<std::string> words = { "zaf" };
  std::string current;
  for (size_t i = 1; i < size && words.size () < 4096; i++)
    if (data[i] == 0)
      {
        words.push_back (current);
        current.clear ();
      }
    else
      current += (char) data[i];
  if (!current.empty ())
    words.push_back (current);

  // Decoding may replace words in the vector; the originals stay here.
  std::vector<const char *> argv;
  for (const std::string &w : words)
    argv.push_back (w.c_str ());
  argv.push_back (nullptr);

  init_opts_obstack ();
  init_options_struct (&global_options, &global_options_set);

  cl_decoded_option *decoded;
  unsigned int count;
  decode_cmdline_options_to_array ((unsigned int) words.size (), argv.data (),
                                   mask, &decoded, &count);
  check (count >= 1 && decoded[0].decoded_index == OPTCODE_PROGRAM_NAME,
         "no program name first");
  for (unsigned int i = 0; i < count; i++)
    check_record (decoded[i]);

  for (unsigned int i = 1; i < count; i++)
    if (decoded[i].decoded_index != OPTCODE_INPUT_FILE)
      read_cmdline_option (&global_options, &global_options_set, &decoded[i],
                           UNKNOWN_LOCATION, mask, &handlers, global_dc);
  apply_optimization_level (&global_options, &global_options_set, decoded,
                            count, UNKNOWN_LOCATION, mask, &handlers,
                            global_dc);
  free (decoded);

  free_deferred (&global_options);
  xobstack_release (&opts_obstack);
  return 0;
}
