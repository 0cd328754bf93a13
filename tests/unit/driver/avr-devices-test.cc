// The AVR tables, the architecture lookup and the AVR spec functions: the
// texts they give the self spec and the messages of their argument checks.

#include "avr-devices.h"

#include "forked.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Checks the device tables and spec functions against literal rows and texts. Functions that may
// print a diagnostic or end the process run in a child through run_forked, and the test compares
// the child's output and status; plain lookups are called in the test process itself. This text,
// which removes both switches, is the answer expected where no device file applies.
const std::string no_device = "%<nodevicelib %<nodevicespecs";

// DEVICE is pasted in unchecked. The no-devlib part is for -mmcu=avr* only, and since %* holds
// just what the star matched, the text puts the prefix back: -mmcu=avr5 gives 5 for %* and avr5 as
// the argument.
std::string
device_self_spec (const std::string &device)
{
  return "%{!nodevicespecs:-specs=device-specs/specs-" + device
         + "%s} %<nodevicespecs %{mmcu=avr*:%:no-devlib(avr%*)} "
           "%{!mmcu=*:%<nodevicelib %<nodevicespecs}";
}

// For empty ARGS data() may be null, so FUNCTION has to go by the count. It must not return null,
// from which no std::string can be built.
std::string
call (const char *(*function) (int, const char **),
      const std::vector<const char *> &args)
{
  return function (static_cast<int> (args.size ()),
                   const_cast<const char **> (args.data ()));
}

TEST (avr_tables, rows_and_lookup)
{
  EXPECT_EQ (avr_arch_count, 18);
  EXPECT_EQ (avr_mcu_count, 385);
  // The count leaves out a closing row with a null name, which ends the search loop further down.
  EXPECT_EQ (avr_mcu_types[avr_mcu_count].name, nullptr);
  // The unknown-architecture row comes first and shadows the real avr2.
  EXPECT_EQ (avr_get_parch ("avr2"), &avr_arch_types[0]);
  EXPECT_EQ (avr_arch_types[0].macro, nullptr);
  EXPECT_STREQ (avr_arch_types[2].macro, "2");
  EXPECT_EQ (avr_get_parch ("avr5"), &avr_arch_types[8]);
  EXPECT_EQ (avr_get_parch ("avrxmega7"), &avr_arch_types[17]);
  EXPECT_EQ (avr_get_parch ("atmega328p"), nullptr);
  EXPECT_EQ (avr_get_parch ("avr"), nullptr);

  struct
  {
    const char *name;
    int arch;
    const char *macro;
  } rows[] = {
    { "atmega328p", 8, "__AVR_ATmega328P__" },
    { "attiny13", 3, "__AVR_ATtiny13__" },
    { "atxmega128a1u", 17, "__AVR_ATxmega128A1U__" },
    { "avr128da28", 14, "__AVR_AVR128DA28__" },
    { "at90s1200", 1, "__AVR_AT90S1200__" },
    { "attiny40", 11, "__AVR_ATtiny40__" },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      const avr_mcu_info *found = nullptr;
      // Without a break the last row of a name would win; FOUND stays null when none matches.
      for (const avr_mcu_info *m = avr_mcu_types; m->name; ++m)
        if (strcmp (m->name, row.name) == 0)
          found = m;
      ASSERT_NE (found, nullptr);
      EXPECT_EQ (found->arch, row.arch);
      EXPECT_STREQ (found->macro, row.macro);
    }
  // The first row heads the avr2 devices, the last device is avr1's.
  EXPECT_STREQ (avr_mcu_types[0].name, "avr2");
  EXPECT_EQ (avr_mcu_types[0].macro, nullptr);
  EXPECT_STREQ (avr_mcu_types[avr_mcu_count - 1].name, "attiny28");
}

TEST (avr_tables, core_architecture_note)
{
  // The note has 17 names for 18 table rows, because avr2 stands in row 0 and in row 2.
  forked_outcome o = run_forked ([] { report_core_architectures (); });
  EXPECT_EQ (o.err, "zaf: note: supported core architectures: avr2 avr25 avr3 "
                    "avr31 avr35 avr4 avr5 avr51 avr6 avrxmega2 avrxmega3 "
                    "avrxmega4 avrxmega5 avrxmega6 avrxmega7 avrtiny avr1\n");
}

// The first argument is the directory, the others are -mmcu= values. Repeats of one value count
// once, while two different values are an error. Only the first bad character is named: ../specs
// is reported for its '.', not its '/'.
TEST (avr_spec_functions, device_specs_file)
{
  struct
  {
    const char *name;
    std::vector<const char *> args;
    std::string result;
    std::string err;
  } rows[] = {
    { "no device-specs directory", { "device-specs" }, no_device, "" },
    { "directory without -mmcu=", { "/i/device-specs" }, device_self_spec ("avr2"), "" },
    { "one device", { "/i/device-specs", "atmega328p" },
      device_self_spec ("atmega328p"), "" },
    { "directory not found, device given", { "device-specs", "attiny13" },
      device_self_spec ("attiny13"), "" },
    { "same device twice", { "d", "atmega328p", "atmega328p" },
      device_self_spec ("atmega328p"), "" },
    { "name characters", { "d", "x-Y_9" }, device_self_spec ("x-Y_9"), "" },
    { "two devices", { "d", "atmega328p", "atmega328p", "attiny13" }, no_device,
      "zaf: error: specified option '-mmcu' more than once\n" },
    { "dot", { "d", "../specs" }, no_device,
      "zaf: error: strange device name '../specs' after '-mmcu=': bad character "
      "'.'\n" },
    { "slash", { "d", "a/b" }, no_device,
      "zaf: error: strange device name 'a/b' after '-mmcu=': bad character '/'\n" },
    { "empty name", { "d", "" }, device_self_spec (""), "" },
  };
  for (const auto &row : rows)
    {
      SCOPED_TRACE (row.name);
      const auto &args = row.args;
      forked_outcome o = run_forked ([&args] {
        fputs (call (avr_device_specs_file, args).c_str (), stdout);
      });
      // Rows with an error message end with status 0 too: the function reports and still returns a
      // text.
      EXPECT_EQ (o.status, 0);
      EXPECT_EQ (o.out, row.result);
      EXPECT_EQ (o.err, row.err);
    }
}

TEST (avr_spec_functions, device_specs_file_without_arguments_is_fatal)
{
  forked_outcome o = run_forked ([] { call (avr_device_specs_file, {}); });
  ASSERT_TRUE (WIFEXITED (o.status));
  EXPECT_EQ (WEXITSTATUS (o.status), 1);
  EXPECT_EQ (o.err, "zaf: fatal error: bad usage of spec function "
                    "'device-specs-file'\ncompilation terminated.\n");
}

TEST (avr_spec_functions, no_devlib)
{
  EXPECT_EQ (call (avr_no_devlib, {}), "");
  EXPECT_EQ (call (avr_no_devlib, { "atmega328p" }), "");
  EXPECT_EQ (call (avr_no_devlib, { "avr5" }), no_device);
  // One core architecture among the arguments is enough, whatever stands before it.
  EXPECT_EQ (call (avr_no_devlib, { "atmega328p", "avrtiny" }), no_device);
  EXPECT_EQ (call (avr_no_devlib, { "avr" }), "");
}

// Options apply in order, and a later one can move the other width so that long double does not
// end up narrower than double. After mdouble=64, mlong-double=32 pulls double down to 32; in the
// reverse order long double rises to 64. Values must match as a whole, so 6 and 640 leave the
// defaults 32 and 64.
TEST (avr_spec_functions, double_lib)
{
  struct
  {
    std::vector<const char *> args;
    int double_width, long_double_width;
  } rows[] = {
    { {}, 32, 64 },
    { { "mmcu=avr5", "mrelax" }, 32, 64 },
    { { "mdouble=64" }, 64, 64 },
    { { "mlong-double=32" }, 32, 32 },
    { { "mdouble=64", "mlong-double=32" }, 32, 32 },
    { { "mlong-double=32", "mdouble=64" }, 64, 64 },
    { { "mdouble=64", "mdouble=32" }, 32, 64 },
    { { "mlong-double=32", "mlong-double=64" }, 32, 64 },
    { { "mdouble=6", "mdouble=640" }, 32, 64 },
  };
  for (const auto &row : rows)
    {
      std::string name;
      for (const char *a : row.args)
        name += std::string (a) + " ";
      SCOPED_TRACE (name);
      EXPECT_EQ (call (avr_double_lib, row.args),
                 " %<mdouble=* -mdouble=" + std::to_string (row.double_width)
                   + " %<mlong-double=* -mlong-double="
                   + std::to_string (row.long_double_width));
    }
}

} // namespace
