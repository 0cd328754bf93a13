// The AVR spec functions and the architecture lookup.  The driver knows no
// device itself: "device-specs-file" turns -mmcu= into a -specs= option for
// the installed file device-specs/specs-DEVICE, whose named specs carry
// the device's compiler, assembler and linker options.

#include "avr-devices.h"

#include "diagnostic-core.h"
#include "input.h"
#include "utility/libvarda.h"
#include "utility/safe-ctype.h"
#include "vec.h"

#include <cstdio>
#include <cstring>

// Results of the spec functions, kept until exit: the interpreter reads a
// result while it expands it.
static vec<char *> avr_spec_results;

static const char *
keep_result (char *text)
{
  avr_spec_results.safe_push (text);
  return text;
}

// Both device switches go when no device spec file can be read.
static const char no_device_specs[] = "%<nodevicelib %<nodevicespecs";

const avr_arch_info *
avr_get_parch (const char *name)
{
  for (int i = 0; i < avr_arch_count; ++i)
    if (strcmp (avr_arch_types[i].name, name) == 0)
      return &avr_arch_types[i];
  return nullptr;
}

void
report_core_architectures ()
{
  char *names = xstrdup ("");
  for (const avr_mcu_info *mcu = avr_mcu_types; mcu->name; ++mcu)
    if (!mcu->macro)
      names = reconcat (names, names, " ", mcu->name, nullptr);
  inform (UNKNOWN_LOCATION, "supported core architectures:%s", names);
  free (names);
}

const char *
avr_device_specs_file (int argc, const char **argv)
{
  if (argc == 0)
    fatal_error (UNKNOWN_LOCATION, "bad usage of spec function %qs",
                 "device-specs-file");
  const char *device;
  if (argc == 1)
    {
      // The lookup left the bare name: no device-specs directory installed.
      if (strcmp (argv[0], "device-specs") == 0)
        return no_device_specs;
      device = "avr2";
    }
  else
    {
      device = argv[1];
      for (int i = 2; i < argc; ++i)
        if (strcmp (argv[i], device) != 0)
          {
            error ("specified option %qs more than once", "-mmcu");
            return no_device_specs;
          }
    }
  // The name becomes part of a file name: nothing that could leave the
  // device-specs directory or name a different file.
  for (const char *p = device; *p; ++p)
    if (!ISALNUM (*p) && *p != '-' && *p != '_')
      {
        error ("strange device name %qs after %qs: bad character %qc", device,
               "-mmcu=", *p);
        return no_device_specs;
      }
  return keep_result (concat ("%{!nodevicespecs:-specs=device-specs", "/",
                              "specs-", device,
                              "%s} %<nodevicespecs "
                              "%{mmcu=avr*:%:no-devlib(avr%*)} "
                              "%{!mmcu=*:%<nodevicelib %<nodevicespecs}",
                              nullptr));
}

const char *
avr_no_devlib (int argc, const char **argv)
{
  for (int i = 0; i < argc; ++i)
    if (avr_get_parch (argv[i]))
      return no_device_specs;
  return "";
}

const char *
avr_double_lib (int argc, const char **argv)
{
  int double_width = 32, long_double_width = 64;
  for (int i = 0; i < argc; ++i)
    if (strcmp (argv[i], "mdouble=32") == 0)
      double_width = 32;
    else if (strcmp (argv[i], "mdouble=64") == 0)
      double_width = long_double_width = 64;
    else if (strcmp (argv[i], "mlong-double=32") == 0)
      double_width = long_double_width = 32;
    else if (strcmp (argv[i], "mlong-double=64") == 0)
      long_double_width = 64;
  return keep_result (xasprintf (" %%<mdouble=* -mdouble=%d"
                                 " %%<mlong-double=* -mlong-double=%d",
                                 double_width, long_double_width));
}
