// The AVR devices as the driver sees them: the core-architecture and device
// tables (generated from avr-mcus.tsv by avrgen), the architecture lookup,
// and the AVR spec functions that turn -mmcu= into the device's spec file
// and fix the floating-point widths.

#ifndef ZAF_AVR_DEVICES_H
#define ZAF_AVR_DEVICES_H

// One core architecture.  The driver reads only the name.
struct avr_arch_info
{
  // The architecture's macro value, or null for the row of an unknown one.
  const char *macro;
  const char *name;
};

// One row of the device table: an architecture row (null macro) followed
// by its devices.
struct avr_mcu_info
{
  const char *name;
  // Index into avr_arch_types.
  int arch;
  // "__AVR_" and the maker's spelling of the name, or null for an
  // architecture row.
  const char *macro;
};

// ---- The AVR tables ----------------------------------------------------------
// Constant data, generated.  avr_arch_types has avr_arch_count rows, the
// first for an unknown architecture; avr_mcu_types has avr_mcu_count rows
// and an all-null end row.
extern const avr_arch_info avr_arch_types[];
extern const int avr_arch_count;
extern const avr_mcu_info avr_mcu_types[];
extern const int avr_mcu_count;

// The first architecture row named NAME, or null.
const avr_arch_info *avr_get_parch (const char *name);

// The note listing the core architectures of the device table.
void report_core_architectures ();

// ---- Spec functions -------------------------------------------------------------
// Each has the shape of a spec-function handler.  A result is either a
// constant or a text kept by this file until exit.

// "device-specs-file": ARGV[0] is the device-specs directory as looked up,
// the rest the values of every -mmcu=.  The self spec that names the
// device's spec file, or the removal of -nodevicelib and -nodevicespecs when
// there is no usable device.
const char *avr_device_specs_file (int argc, const char **argv);

// "no-devlib": removes -nodevicelib and -nodevicespecs when an argument
// names a core architecture.
const char *avr_no_devlib (int argc, const char **argv);

// "double-lib": ARGV holds the -m switch texts; replaces every -mdouble=
// and -mlong-double= by one of each with the widths they settle on.
const char *avr_double_lib (int argc, const char **argv);

#endif
