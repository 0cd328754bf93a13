// Command-line decoding: one table of word vectors with everything each
// decodes to, the conversion of integer arguments, lookup and its
// abbreviations, pruning of cancelled options, the "--param" and
// "-fdiagnostics-plain-output" words, generated options, and the table
// properties the decoder relies on.

#include "opts.h"

#include "../decoded-words.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Class masks handed to the decoder. A mask that lacks the class of an option still lets the
// option be found, but its record then carries DECODE_ERR_WRONG_LANG: "--machine-no-relax" decoded
// with DRIVER alone gives OPT_mrelax and that bit.
const unsigned int DRIVER = OPTCLASS_DRIVER;
const unsigned int C_LANG = 0x8;
const unsigned int FORTRAN = 0x40;
// A compiler proper for C: its language, the common and target options.
const unsigned int C_PROPER = C_LANG | OPTCLASS_COMMON | OPTCLASS_TARGET;

// The obstack is global and shared by the tests of this process, so it is begun on first need and
// then left alone. That lets the tests run singly or in any order.
void
ensure_obstack ()
{
  if (!xobstack_begun (&opts_obstack))
    init_opts_obstack ();
}

// Turns a C string into a std::string so that EXPECT_EQ compares texts instead of addresses, and
// gives null a printable form, since building a std::string from null is undefined. A null and the
// literal text "(null)" would compare equal, so no row may expect that text.
std::string
show (const char *text)
{
  return text ? std::string (text) : std::string ("(null)");
}

// One command line with the record and return value it must produce. The rows use positional
// initializers, so a new field has to go at the end or be added to each row in the same place.
struct decode_case
{
  // Without the terminating null, which the test appends to its own copy.
  std::vector<const char *> words;
  unsigned int mask;
  unsigned int code;
  // Null and "" are different results: "-print-prog-name=" accepts an empty argument and yields
  // "", while "-mmcu=" yields null together with DECODE_ERR_MISSING_ARG.
  const char *arg;
  int64_t value;
  // The exact set of error bits. It is compared for equality, so an unexpected extra bit fails the
  // row just as a missing one does.
  int errors;
  // Return value of the decoder, the number of words used up: 2 for "-o" "x", 1 for "-ox", and 1
  // for a trailing "-o" whose argument is missing.
  unsigned int consumed;
  // The normalized spelling, at most four words; slots beyond the list must be null. Left empty
  // for ignored and removed options, which the test checks in another way.
  std::vector<const char *> canonical;
  // The words as the user wrote them, joined by a blank. An empty argument is shown as a pair of
  // double quotes, as in the "-o" "" row.
  const char *typed;
  // Bits covered by the members of an enum set, for instance 3 for "full,branch" and 8 for
  // "check". Zero for options of the other kinds.
  int64_t mask_bits;
};

// Values worth tracing: "-mfuse-add=4" keeps 4 but is out of range, while "two" becomes -1 and so
// raises both the bad-number and the range bit. "19000000000000000kB" is 1.9e19, above the
// unsigned 64-bit limit of about 1.84e19, and gives -1 without an error. A bad enum set leaves the
// value at 1, and its mask column shows what was gathered before the failure: 1 for
// "trace-pc,bogus", 0 for ",full".
const decode_case decode_cases[] = {
  // Remapped prefixes and negative forms.
  { { "-Wno-unused" }, C_PROPER, OPT_Wunused, nullptr, 0, 0, 1,
    { "-Wno-unused" }, "-Wno-unused", 0 },
  { { "--warn-unused" }, C_PROPER, OPT_Wunused, nullptr, 1, 0, 1,
    { "-Wunused" }, "--warn-unused", 0 },
  { { "--warn-no-unused" }, C_PROPER, OPT_Wunused, nullptr, 0, 0, 1,
    { "-Wno-unused" }, "--warn-no-unused", 0 },
  { { "--warn-" }, C_PROPER, OPTCODE_UNKNOWN, "--warn-", 1, 0, 1,
    { "--warn-" }, "--warn-", 0 },
  { { "--no-diagnostics-show-caret" }, C_PROPER,
    OPT_fdiagnostics_show_caret, nullptr, 0, 0, 1,
    { "-fno-diagnostics-show-caret" }, "--no-diagnostics-show-caret", 0 },
  { { "-fno-diagnostics-color=always" }, DRIVER, OPTCODE_UNKNOWN,
    "-fno-diagnostics-color=always", 0, DECODE_ERR_NEGATIVE, 1,
    { "-fno-diagnostics-color=always" }, "-fno-diagnostics-color=always", 0 },
  { { "-mno-mcu=x" }, DRIVER, OPTCODE_UNKNOWN, "-mno-mcu=x", 0,
    DECODE_ERR_NEGATIVE, 1, { "-mno-mcu=x" }, "-mno-mcu=x", 0 },
  { { "--machine=mcu=atmega8" }, DRIVER, OPT_mmcu_eq, "atmega8", 1,
    DECODE_ERR_WRONG_LANG, 1,
    { "-mmcu=atmega8" }, "--machine=mcu=atmega8", 0 },
  { { "--machine", "mcu=atmega8" }, DRIVER | OPTCLASS_TARGET, OPT_mmcu_eq,
    "atmega8", 1, 0, 2,
    { "-mmcu=atmega8" }, "--machine mcu=atmega8", 0 },
  { { "--machine-no-relax" }, DRIVER, OPT_mrelax, nullptr, 0,
    DECODE_ERR_WRONG_LANG, 1, { "-mno-relax" }, "--machine-no-relax", 0 },
  { { "--std", "c99" }, C_PROPER, OPT_std_eq_c99, nullptr, 1, 0, 2,
    { "-std=c99" }, "--std c99", 0 },
  { { "-nosuchoption" }, DRIVER, OPTCODE_UNKNOWN, "-nosuchoption", 1, 0, 1,
    { "-nosuchoption" }, "-nosuchoption", 0 },

  // Abbreviations of "--" options.
  { { "--compi" }, DRIVER, OPT_c, nullptr, 1, 0, 1, { "-c" }, "--compi", 0 },
  { { "--comp" }, DRIVER, OPTCODE_UNKNOWN, "--comp", 1, 0, 1, { "--comp" },
    "--comp", 0 },
  { { "--asser", "x" }, C_PROPER, OPT_A, "x", 1, 0, 2, { "-A", "x" },
    "--asser x", 0 },
  { { "--param" }, DRIVER, OPTCODE_UNKNOWN, "--param", 1, 0, 1,
    { "--param" }, "--param", 0 },

  // Joined, separate and joined-or-separate arguments.
  { { "-o" }, DRIVER, OPT_o, nullptr, 1, DECODE_ERR_MISSING_ARG, 1, { "-o" },
    "-o", 0 },
  { { "-o", "x" }, DRIVER, OPT_o, "x", 1, 0, 2, { "-o", "x" }, "-o x", 0 },
  { { "-ox" }, DRIVER, OPT_o, "x", 1, 0, 1, { "-o", "x" }, "-ox", 0 },
  { { "-o", "" }, DRIVER, OPT_o, "", 1, 0, 2, { "-o", "" }, "-o \"\"", 0 },
  { { "-wrapper" }, DRIVER, OPT_wrapper, nullptr, 1, DECODE_ERR_MISSING_ARG,
    1, { "-wrapper" }, "-wrapper", 0 },
  { { "-mmcu=" }, DRIVER, OPT_mmcu_eq, nullptr, 1,
    DECODE_ERR_MISSING_ARG | DECODE_ERR_WRONG_LANG, 1,
    { "-mmcu=" }, "-mmcu=", 0 },
  { { "-print-prog-name=" }, DRIVER, OPT_print_prog_name_eq, "", 1, 0, 1,
    { "-print-prog-name=" }, "-print-prog-name=", 0 },
  { { "-MD", "x" }, DRIVER, OPT_MD, nullptr, 1, DECODE_ERR_WRONG_LANG, 1,
    { "-MD" }, "-MD", 0 },

  // Aliases with arguments, negated aliases.
  { { "--output", "a.o" }, DRIVER, OPT_o, "a.o", 1, 0, 2, { "-o", "a.o" },
    "--output a.o", 0 },
  { { "--output=a.o" }, DRIVER, OPT_o, "a.o", 1, 0, 1, { "-o", "a.o" },
    "--output=a.o", 0 },
  { { "-fdiagnostics-color" }, DRIVER, OPT_fdiagnostics_color_eq, "always",
    1, 0, 1, { "-fdiagnostics-color=always" }, "-fdiagnostics-color", 0 },
  { { "-fno-diagnostics-color" }, DRIVER, OPT_fdiagnostics_color_eq, "never",
    0, 0, 1, { "-fdiagnostics-color=never" }, "-fno-diagnostics-color", 0 },
  { { "-mfuse-add" }, DRIVER | OPTCLASS_TARGET, OPT_mfuse_add_eq, "2", 2, 0,
    1, { "-mfuse-add=2" }, "-mfuse-add", 0 },
  { { "-mno-fuse-add" }, DRIVER | OPTCLASS_TARGET, OPT_mfuse_add_eq, "0", 0,
    0, 1, { "-mfuse-add=0" }, "-mno-fuse-add", 0 },
  { { "-funsigned-char" }, C_PROPER, OPT_fsigned_char, nullptr, 0, 0, 1,
    { "-fno-signed-char" }, "-funsigned-char", 0 },
  { { "-fhandle-exceptions" }, DRIVER, OPT_fexceptions, nullptr, 1,
    DECODE_ERR_WRONG_LANG, 1, { "-fexceptions" }, "-fhandle-exceptions", 0 },

  // Retired options.
  { { "-Whsa" }, DRIVER, OPTCODE_IGNORED, nullptr, 1, 0, 1, {}, "-Whsa", 0 },
  { { "-gcoff" }, DRIVER, OPTCODE_REMOVED, nullptr, 1, 0, 1, {}, "-gcoff", 0 },
  { { "-gno-coff" }, DRIVER, OPTCODE_REMOVED, nullptr, 0, 0, 1, {},
    "-gno-coff", 0 },

  // Lower-cased arguments.
  { { "-finit-real=NAN" }, FORTRAN, OPT_finit_real_eq, "nan", 2, 0, 1,
    { "-finit-real=nan" }, "-finit-real=NAN", 0 },

  // Unsigned and wide values, ranges and size units.
  { { "-mfuse-add=3" }, OPTCLASS_TARGET, OPT_mfuse_add_eq, "3", 3, 0, 1,
    { "-mfuse-add=3" }, "-mfuse-add=3", 0 },
  { { "-mfuse-add=4" }, OPTCLASS_TARGET, OPT_mfuse_add_eq, "4", 4,
    DECODE_ERR_OUT_OF_RANGE, 1, { "-mfuse-add=4" }, "-mfuse-add=4", 0 },
  { { "-mfuse-add=two" }, OPTCLASS_TARGET, OPT_mfuse_add_eq, "two", -1,
    DECODE_ERR_BAD_UINT | DECODE_ERR_OUT_OF_RANGE, 1, { "-mfuse-add=two" },
    "-mfuse-add=two", 0 },
  { { "-mfuse-add=0x3" }, OPTCLASS_TARGET, OPT_mfuse_add_eq, "0x3", 3, 0, 1,
    { "-mfuse-add=0x3" }, "-mfuse-add=0x3", 0 },
  { { "-Wlarger-than=4KiB" }, C_PROPER, OPT_Wlarger_than_eq, "4KiB", 4096, 0,
    1, { "-Wlarger-than=4KiB" }, "-Wlarger-than=4KiB", 0 },
  { { "-Wlarger-than=4kb" }, C_PROPER, OPT_Wlarger_than_eq, "4kb", -1,
    DECODE_ERR_BAD_UINT, 1, { "-Wlarger-than=4kb" }, "-Wlarger-than=4kb", 0 },
  { { "-Wlarger-than=19000000000000000kB" }, C_PROPER, OPT_Wlarger_than_eq,
    "19000000000000000kB", -1, 0, 1, { "-Wlarger-than=19000000000000000kB" },
    "-Wlarger-than=19000000000000000kB", 0 },
  { { "-Wlarger-than=" }, C_PROPER, OPT_Wlarger_than_eq, nullptr, 0,
    DECODE_ERR_MISSING_ARG, 1, { "-Wlarger-than=" }, "-Wlarger-than=", 0 },
  { { "-mbranch-cost=99999999999999999999" }, OPTCLASS_TARGET,
    OPT_mbranch_cost_eq, "99999999999999999999", -1, 0, 1,
    { "-mbranch-cost=99999999999999999999" },
    "-mbranch-cost=99999999999999999999", 0 },

  // Plain enums and enum sets.
  { { "-fdiagnostics-color=ALWAYS" }, DRIVER, OPT_fdiagnostics_color_eq,
    "ALWAYS", 1, DECODE_ERR_BAD_ENUM, 1, { "-fdiagnostics-color=ALWAYS" },
    "-fdiagnostics-color=ALWAYS", 0 },
  { { "-fdiagnostics-format=json-stderr" }, C_PROPER,
    OPT_fdiagnostics_format_eq, "json-stderr", 1, 0, 1,
    { "-fdiagnostics-format=json-stderr" }, "-fdiagnostics-format=json-stderr",
    0 },
  { { "-fvect-cost-model=very-cheap" }, C_PROPER, OPT_fvect_cost_model_eq,
    "very-cheap", -3, 0, 1, { "-fvect-cost-model=very-cheap" },
    "-fvect-cost-model=very-cheap", 0 },
  { { "-fcf-protection=full,branch" }, C_PROPER, OPT_fcf_protection_eq,
    "full,branch", 3, 0, 1, { "-fcf-protection=full,branch" },
    "-fcf-protection=full,branch", 3 },
  { { "-fcf-protection=check" }, C_PROPER, OPT_fcf_protection_eq, "check", 8,
    0, 1, { "-fcf-protection=check" }, "-fcf-protection=check", 8 },
  { { "-fcf-protection=full,none" }, C_PROPER, OPT_fcf_protection_eq,
    "full,none", 1, DECODE_ERR_ENUM_SET, 1, { "-fcf-protection=full,none" },
    "-fcf-protection=full,none", 3 },
  { { "-fcf-protection=,full" }, C_PROPER, OPT_fcf_protection_eq, ",full", 1,
    DECODE_ERR_ENUM_SET, 1, { "-fcf-protection=,full" },
    "-fcf-protection=,full", 0 },
  { { "-fsanitize-coverage=trace-pc,trace-cmp" }, C_PROPER,
    OPT_fsanitize_coverage_eq, "trace-pc,trace-cmp", 3, 0, 1,
    { "-fsanitize-coverage=trace-pc,trace-cmp" },
    "-fsanitize-coverage=trace-pc,trace-cmp", 3 },
  { { "-fsanitize-coverage=trace-pc,bogus" }, C_PROPER,
    OPT_fsanitize_coverage_eq, "trace-pc,bogus", 1, DECODE_ERR_ENUM_SET, 1,
    { "-fsanitize-coverage=trace-pc,bogus" },
    "-fsanitize-coverage=trace-pc,bogus", 1 },

  // -Werror= checks the language of the warning it names.
  { { "-Werror=unused" }, C_PROPER, OPT_Werror_eq, "unused", 1, 0, 1,
    { "-Werror=unused" }, "-Werror=unused", 0 },
  { { "-Werror=pointer-sign" }, OPTCLASS_COMMON | 0x10, OPT_Werror_eq,
    "pointer-sign", 1, DECODE_ERR_WRONG_LANG, 1, { "-Werror=pointer-sign" },
    "-Werror=pointer-sign", 0 },
};

// Decodes each row on its own and compares the whole record. Rows share nothing but the obstack,
// so their order in the table does not matter.
TEST (decode_cmdline_option, case_table)
{
  ensure_obstack ();
  for (const decode_case &c : decode_cases)
    {
      // Brackets around each word keep an empty word visible in a failure message: "-o" with an
      // empty argument prints as "[-o][]".
      std::string name;
      for (const char *w : c.words)
        name += std::string ("[") + w + "]";
      SCOPED_TRACE (name);
      // The table is const and its vectors have no terminator, so a copy gets the null. Rows such
      // as a lone "-o" depend on it, because the decoder must see that no word follows.
      std::vector<const char *> words (c.words);
      words.push_back (nullptr);
      // Nothing is filled in beforehand, so the checks below count on the decoder writing each
      // field they read.
      cl_decoded_option d;
      unsigned int n = decode_cmdline_option (words.data (), c.mask, &d);
      EXPECT_EQ (d.decoded_index, c.code);
      EXPECT_EQ (show (d.decoded_argument), show (c.arg));
      EXPECT_EQ (d.decoded_value, c.value);
      EXPECT_EQ (d.error_bits, c.errors);
      EXPECT_EQ (n, c.consumed);
      EXPECT_EQ (d.decoded_mask, c.mask_bits);
      EXPECT_EQ (show (d.typed_text), show (c.typed));
      // An ignored or removed option has no normalized spelling. Its count still equals the number
      // of words consumed while the first slot is null, so the count cannot be compared with the
      // size of the empty list in the table.
      if (c.code == OPTCODE_IGNORED || c.code == OPTCODE_REMOVED)
        {
          EXPECT_EQ (d.canonical_count, n);
          EXPECT_EQ (d.canonical_words[0], nullptr);
        }
      else
        {
          // ASSERT leaves the test function at once, so a wrong count here also skips the rows
          // that follow.
          ASSERT_EQ (d.canonical_count, c.canonical.size ());
          // Goes over the four slots, not just the used ones, so that text left in a slot past the
          // count is noticed.
          for (unsigned int i = 0; i < 4; i++)
            EXPECT_EQ (show (d.canonical_words[i]),
                       show (i < c.canonical.size () ? c.canonical[i]
                                                     : nullptr));
        }
    }
}

// The record takes the index of the alias target, yet the warning belongs to the alias the user
// typed. The %< and %> marks are still in the text at this stage; they become quotation marks when
// the diagnostic is formatted.
TEST (decode_cmdline_option, warning_of_an_alias_target)
{
  ensure_obstack ();
  const char *words[] = { "-fhandle-exceptions", nullptr };
  cl_decoded_option d;
  decode_cmdline_option (words, DRIVER, &d);
  EXPECT_STREQ (d.decoded_warning, "%<-fhandle-exceptions%> has been renamed "
                                   "%<-fexceptions%> (and is now on by "
                                   "default)");
}

// The text is passed without its leading dash. A result is an index into the option table or
// OPTCODE_UNKNOWN, and a match says nothing about whether the argument is valid.
TEST (find_opt, exact_joined_and_wrong_language_matches)
{
  EXPECT_EQ (find_opt ("Wall", C_LANG), OPT_Wall);
  // A joined option matches by prefix, so the text after "mmcu=" plays no part. The option is
  // found although DRIVER is not its class, as the decoding table shows with its wrong-language
  // bit.
  EXPECT_EQ (find_opt ("mmcu=atmega8", DRIVER), OPT_mmcu_eq);
  // Longest joined prefix first.
  EXPECT_EQ (find_opt ("fdiagnostics-color=x", DRIVER),
             OPT_fdiagnostics_color_eq);
  // No driver row: the wrong-language match.
  EXPECT_EQ (find_opt ("Wpointer-sign", DRIVER), OPT_Wpointer_sign);
  // A bare negative prefix, the empty text and an unknown ending after a known letter match
  // nothing, even though "-Qn" and "-Qy" exist.
  EXPECT_EQ (find_opt ("gno-", DRIVER), OPTCODE_UNKNOWN);
  EXPECT_EQ (find_opt ("", DRIVER), OPTCODE_UNKNOWN);
  EXPECT_EQ (find_opt ("Qz", DRIVER), OPTCODE_UNKNOWN);
  // "-z" takes a joined argument.
  EXPECT_EQ (find_opt ("zzzz", DRIVER), OPT_z);
}

// Covers the number reader on its own: the value returned, the error stored through the pointer,
// and the fallback to errno when there is no pointer.
TEST (integral_argument, bases_units_and_errors)
{
  // Points that surprise: "010" is ten, not octal, and a decimal overflow gives -1 with error 0,
  // so -1 alone does not mean bad input. With units, "kB" is 1000 and "KB", "KiB" and "kib" are
  // 1024; "3gb" is accepted but "4kb" and "2mb" are not. "15EiB" is 15 * 2^60, which fits only
  // unsigned and comes back as the negative number -2^60; "16EiB" is 2^64 and gives -1.
  struct
  {
    const char *text;
    // Whether a size unit may follow the digits. With it set, hexadecimal input is refused: "0x10"
    // is 16 without units and EINVAL with them.
    bool suffix;
    int64_t value;
    // The error expected afterwards. A malformed number gives EINVAL, but a hexadecimal one that
    // is too wide and also has trailing text gives ERANGE.
    int err;
  } cases[] = {
    { "42", false, 42, 0 },
    { "010", false, 10, 0 },
    { "0x10", false, 16, 0 },
    { "0x1f", false, 31, 0 },
    { "0b101", false, 5, 0 },
    { "017x", false, -1, EINVAL },
    { "08z", false, -1, EINVAL },
    { "0x", false, -1, EINVAL },
    { "0b2", false, -1, EINVAL },
    { "12abc", false, -1, EINVAL },
    { "x", false, -1, EINVAL },
    { "-1", false, -1, EINVAL },
    { " 1", false, -1, EINVAL },
    { "", false, -1, EINVAL },
    { "99999999999999999999", false, -1, 0 },
    { "0x1ffffffffffffffffz", false, -1, ERANGE },
    { "4KiB", true, 4096, 0 },
    { "4kib", true, 4096, 0 },
    { "4KB", true, 4096, 0 },
    { "4kB", true, 4000, 0 },
    { "4kb", true, -1, EINVAL },
    { "2MB", true, 2000000, 0 },
    { "2mb", true, -1, EINVAL },
    { "2mib", true, 2 << 20, 0 },
    { "3gb", true, 3000000000LL, 0 },
    { "1EiB", true, 1LL << 60, 0 },
    { "15EiB", true, (int64_t) (15ULL << 60), 0 },
    { "16EiB", true, -1, 0 },
    { "19000000000000000kB", true, -1, 0 },
    { "4 KiB", true, -1, EINVAL },
    { "0x10", true, -1, EINVAL },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.text);
      // A value no case expects, so a call that succeeds without storing 0 is caught.
      int err = 12345;
      EXPECT_EQ (integral_argument (c.text, &err, c.suffix), c.value);
      EXPECT_EQ (err, c.err);
    }
  // With a null error pointer the code goes to errno. It is cleared first because an EINVAL left
  // by an earlier call would satisfy the check.
  errno = 0;
  EXPECT_EQ (integral_argument ("q", nullptr, false), -1);
  EXPECT_EQ (errno, EINVAL);
}

// Goes from text to value and back for one enum, and pins down what each function leaves in its
// output when it fails.
TEST (enum_arguments, lookup_and_spelling_of_values)
{
  int value = 0;
  EXPECT_TRUE (opt_enum_arg_to_value (OPT_fdiagnostics_format_eq,
                                      "sarif-file", &value, DRIVER));
  EXPECT_EQ (value, 4);
  // "sarif" is only the beginning of "sarif-file", and enum arguments have no abbreviations. The
  // failed lookup must leave the 4 from the call before in place.
  EXPECT_FALSE (opt_enum_arg_to_value (OPT_fdiagnostics_format_eq, "sarif",
                                       &value, DRIVER));
  EXPECT_EQ (value, 4);

  // The option row holds an index into the table of enums, and that entry points to the list of
  // spellings searched below.
  const cl_enum_arg *args
    = cl_enums[cl_options[OPT_fdiagnostics_format_eq].enum_index].arguments;
  const char *text = "unchanged";
  // No spelling is canonical: the first with the value.
  EXPECT_FALSE (enum_value_to_arg (args, &text, 1, DRIVER));
  // False here does not mean that nothing was stored: the spelling is written even though it is
  // not marked canonical.
  EXPECT_STREQ (text, "json");
  EXPECT_FALSE (enum_value_to_arg (args, &text, 99, DRIVER));
  // For a value no spelling has, the output is overwritten with null, so a caller cannot go on
  // using its old text.
  EXPECT_EQ (text, nullptr);

  // Starts at a value other than the expected 0, so that a missing store shows.
  int64_t v = 7;
  // The length limits the comparison to the first 4 characters, so "textual" is looked up as
  // "text". The result 5 is the position in the list; the value of that entry, 0, is returned
  // separately through the pointer.
  EXPECT_EQ (find_enum_arg (args, "textual", 4, &v, DRIVER), 5);
  EXPECT_EQ (v, 0);
  // A part of a spelling, here "js" of "json", is no match: the result is -1 and the value stays
  // 0.
  EXPECT_EQ (find_enum_arg (args, "js", 2, &v, DRIVER), -1);
  EXPECT_EQ (v, 0);
}

// The function returns the old prefix and stores its replacement; swapping the two is left to the
// caller. For "--machine-no-x" that gives "-m" followed by "no-x", that is "-mno-x", so the
// negative form survives the remapping.
TEST (get_option_prefix_remapping, first_fitting_row)
{
  const char *repl = "unset";
  EXPECT_STREQ (get_option_prefix_remapping ("-Wno-foo", 8, &repl), "-Wno-");
  EXPECT_STREQ (repl, "-W");
  EXPECT_STREQ (get_option_prefix_remapping ("--machine-no-x", 14, &repl),
                "--machine-");
  EXPECT_STREQ (repl, "-m");
  // A length of 3 offers just "-Wn", shorter than the five characters of "-Wno-", so no row fits
  // and the replacement must stay as it was.
  repl = "unset";
  EXPECT_EQ (get_option_prefix_remapping ("-Wno-foo", 3, &repl), nullptr);
  EXPECT_STREQ (repl, "unset");
}

// Decodes WORDS (after a program name) with MASK and returns the typed texts
// of the records after the program name.
std::vector<std::string>
decode_vector (std::vector<const char *> words, unsigned int mask,
               std::vector<cl_decoded_option> *records = nullptr)
{
  ensure_obstack ();
  unsigned int count;
  // The array comes back with the program name as its first record, which is checked here and left
  // out of the results. Index 0 of the returned texts is therefore the first option.
  cl_decoded_option *decoded = decode_words ("zaf", words, mask, &count);
  std::vector<std::string> texts;
  EXPECT_GE (count, 1U);
  EXPECT_EQ (decoded[0].decoded_index, OPTCODE_PROGRAM_NAME);
  EXPECT_STREQ (decoded[0].decoded_argument, "zaf");
  for (unsigned int i = 1; i < count; i++)
    {
      // Copied into a std::string, so the returned texts do not depend on the array freed below.
      texts.push_back (decoded[i].typed_text);
      // Appends without clearing, so a caller that reuses its vector has to empty it first.
      if (records)
        records->push_back (decoded[i]);
    }
  // Frees the array alone. Callers go on reading the strings that their copied records point to,
  // so those strings must not live inside it.
  free (decoded);
  return texts;
}

typedef std::vector<std::string> texts;

// Each case gives a command line and the typed texts left after pruning, in their final order.
TEST (decode_cmdline_options_to_array, pruning)
{
  // A later option cancels an earlier one of the same group: "-fPIC" "-c" "-fPIE" leaves "-c"
  // "-fPIE". Repeating "-mmcu=" cancels nothing. The wrong-language, color and URL options move to
  // the front in that fixed order, whatever order they were typed in, and the last valid use of
  // each counts; one with a bad argument, such as "ALWAYS", is neither moved nor dropped.
  // "--param" and its next word become one "--param=" word, but a final "--param" stays alone.
  struct
  {
    std::vector<const char *> words;
    unsigned int mask;
    texts expected;
  } cases[] = {
    { { "-fPIC", "-fpie" }, DRIVER, { "-fpie" } },
    { { "-fpie", "-fPIC", "-fpic" }, DRIVER, { "-fpic" } },
    { { "-fPIC", "-c", "-fPIE" }, DRIVER, { "-c", "-fPIE" } },
    { { "-Wall", "-Wno-all" }, C_PROPER, { "-Wno-all" } },
    { { "-Wall", "-Wall" }, C_PROPER, { "-Wall" } },
    { { "-mmcu=atmega8", "-mmcu=atmega16" }, DRIVER,
      { "-mmcu=atmega8", "-mmcu=atmega16" } },
    { { "-shared", "-pie", "-no-pie" }, DRIVER, { "-no-pie" } },
    { { "-Qn", "-Qy" }, DRIVER, { "-Qy" } },
    // Bad options stay where they are.
    { { "-fdiagnostics-color=ALWAYS", "-fdiagnostics-color=never" }, DRIVER,
      { "-fdiagnostics-color=never", "-fdiagnostics-color=ALWAYS" } },
    { { "-fdiagnostics-color=never", "-Wall", "-fdiagnostics-color=always" },
      DRIVER, { "-fdiagnostics-color=always", "-Wall" } },
    { { "a.c", "-fdiagnostics-urls=never", "-Wcomplain-wrong-lang",
        "-fdiagnostics-color=auto", "-" },
      DRIVER,
      { "-Wcomplain-wrong-lang", "-fdiagnostics-color=auto",
        "-fdiagnostics-urls=never", "a.c", "-" } },
    { { "-o", "x", "y.c", "-o" }, DRIVER, { "-o x", "y.c", "-o" } },
    { { "--param", "max-unroll-times=4" }, C_PROPER,
      { "--param=max-unroll-times=4" } },
    { { "--param", "x=1" }, DRIVER, { "--param=x=1" } },
    { { "-c", "--param" }, DRIVER, { "-c", "--param" } },
  };
  for (const auto &c : cases)
    {
      std::string name;
      for (const char *w : c.words)
        name += std::string ("[") + w + "]";
      SCOPED_TRACE (name);
      EXPECT_EQ (decode_vector (c.words, c.mask), c.expected);
    }
}

// Two words that are rewritten before ordinary decoding, checked by their records as well as their
// texts.
TEST (decode_cmdline_options_to_array, param_word_and_plain_output)
{
  std::vector<cl_decoded_option> records;
  decode_vector ({ "--param", "max-unroll-times=4" }, C_PROPER, &records);
  ASSERT_EQ (records.size (), 1U);
  // Once joined, the text matches the row whose name already contains the parameter, so just "4"
  // remains as its argument.
  EXPECT_EQ (records[0].decoded_index, OPT__param_eq_max_unroll_times_eq);
  EXPECT_STREQ (records[0].decoded_argument, "4");
  EXPECT_EQ (records[0].decoded_value, 4);

  // The helper appends, and the indices below assume that the vector starts empty.
  records.clear ();
  // One word expands to six options that stand where it stood, ahead of the "-c" that follows.
  texts t = decode_vector ({ "-fdiagnostics-plain-output", "-c" }, DRIVER,
                           &records);
  EXPECT_EQ (t, (texts{ "-fdiagnostics-color=never",
                        "-fdiagnostics-urls=never",
                        "-fno-diagnostics-show-caret",
                        "-fno-diagnostics-show-line-numbers",
                        "-fdiagnostics-path-format=separate-events",
                        "-fdiagnostics-text-art-charset=none", "-c" }));
  // Index 2 is the third option of the expansion, as the program name is not among the records.
  // Its negative form shows as value 0 on the positive option.
  EXPECT_EQ (records[2].decoded_index, OPT_fdiagnostics_show_caret);
  EXPECT_EQ (records[2].decoded_value, 0);
  // Expanded options are decoded with the caller's mask, so this one is marked as wrong for the
  // driver exactly as if it had been typed.
  EXPECT_EQ (records[2].error_bits, DECODE_ERR_WRONG_LANG);
}

// A word without a leading dash and a lone "-" both become input-file records, whose argument,
// typed text and single canonical word are the same text.
TEST (decode_cmdline_options_to_array, input_files)
{
  std::vector<cl_decoded_option> records;
  decode_vector ({ "main.c", "-" }, DRIVER, &records);
  ASSERT_EQ (records.size (), 2U);
  for (const cl_decoded_option &r : records)
    {
      EXPECT_EQ (r.decoded_index, OPTCODE_INPUT_FILE);
      EXPECT_STREQ (r.decoded_argument, r.typed_text);
      EXPECT_STREQ (r.canonical_words[0], r.typed_text);
      EXPECT_EQ (r.canonical_words[1], nullptr);
      EXPECT_EQ (r.canonical_count, 1U);
      EXPECT_EQ (r.decoded_value, 1);
      EXPECT_EQ (r.error_bits, 0);
    }
}

// Builds records from an index, argument and value instead of from words, and expects the spelling
// and the error bits that decoding would give.
TEST (generate_option, records_as_if_typed)
{
  ensure_obstack ();
  cl_decoded_option d;
  generate_option (OPT_o, "a.out", 1, DRIVER, &d);
  EXPECT_EQ (d.error_bits, 0);
  EXPECT_STREQ (d.typed_text, "-o a.out");
  EXPECT_EQ (d.canonical_count, 2U);

  // Value 0 does not produce a negative spelling here: the option carries its meaning in the
  // argument, and the text keeps "never".
  generate_option (OPT_fdiagnostics_color_eq, "never", 0, DRIVER, &d);
  EXPECT_STREQ (d.typed_text, "-fdiagnostics-color=never");

  // Without an argument, value 0 selects the "-Wno-" form. The mask lacks the class of this
  // warning, so the wrong-language bit is set although nobody typed the option.
  generate_option (OPT_Wunused, nullptr, 0, DRIVER, &d);
  EXPECT_EQ (d.error_bits, DECODE_ERR_WRONG_LANG);
  EXPECT_STREQ (d.typed_text, "-Wno-unused");
  EXPECT_EQ (d.decoded_warning, nullptr);
}

// Negative forms are spelt only for options beginning with these letters.
bool
negative_spelling_p (const cl_option *row)
{
  // The character after the first dash. For an option starting with "--" it is another dash, so
  // such a row counts as having no negative spelling.
  char c = row->option_text[1];
  return c == 'W' || c == 'f' || c == 'g' || c == 'm';
}

// What decoding checks as internal invariants holds for every row, so no
// command line reaches those checks.
TEST (option_table, properties_decoding_relies_on)
{
  // Goes through the whole table, so a newly added row is checked without any change here.
  for (unsigned int i = 0; i < cl_options_count; i++)
    {
      const cl_option *row = &cl_options[i];
      SCOPED_TRACE (row->option_text);
      bool takes_arg = row->class_bits & (OPTCLASS_JOINED | OPTCLASS_SEPARATE);
      bool can_negate = !(row->attribute_bits & ATTR_NO_NEGATIVE_FORM)
                        && negative_spelling_p (row);
      // A negated option arrives with value 0 and no argument, which leaves a plain enum nothing
      // to look up. This check comes before the skip below, so it covers rows that are not aliases
      // too.
      if (row->variable_kind == VAR_KIND_ENUM
          && row->variable_value == ENUM_PLAIN)
        EXPECT_FALSE (can_negate);
      // These three codes are markers, not positions in the table, and must be filtered out before
      // the alias is used as an index.
      if (row->alias_of == OPTCODE_NONE || row->alias_of == OPTCODE_IGNORED
          || row->alias_of == OPTCODE_REMOVED)
        continue;
      // ASSERT, because going on with a bad index would read past the end of the table.
      ASSERT_LT (row->alias_of, cl_options_count);
      const cl_option *target = &cl_options[row->alias_of];
      // An alias is resolved in one step, so its target must not be an alias itself, except for
      // one that acts as an alias only when its argument is separate.
      EXPECT_TRUE (target->alias_of == OPTCODE_NONE
                   || (target->attribute_bits & ATTR_ALIAS_IF_SEPARATE));
      // A row that supplies a fixed argument, as "-fdiagnostics-color" supplies "always", cannot
      // also take one from the command line, nor turn its value around.
      if (row->alias_argument)
        {
          EXPECT_FALSE (takes_arg);
          EXPECT_FALSE (row->attribute_bits & ATTR_ALIAS_NEGATES);
        }
      bool target_takes_arg
        = target->class_bits & (OPTCLASS_JOINED | OPTCLASS_SEPARATE);
      // The driver's view of the target: a joined argument always counts, a separate one only if
      // the row does not switch it off for the driver.
      bool target_separate_for_driver
        = (target->class_bits & OPTCLASS_JOINED)
          || ((target->class_bits & OPTCLASS_SEPARATE)
              && !(target->attribute_bits & ATTR_NO_DRIVER_ARGUMENT));
      bool takes_arg_for_driver
        = (row->class_bits & OPTCLASS_JOINED)
          || ((row->class_bits & OPTCLASS_SEPARATE)
              && !(row->attribute_bits & ATTR_NO_DRIVER_ARGUMENT));
      // An argument, typed or fixed, needs a target that accepts one; the next check asks the same
      // under the driver's rules.
      if (takes_arg || row->alias_argument)
        EXPECT_TRUE (target_takes_arg);
      if (takes_arg_for_driver || row->alias_argument)
        EXPECT_TRUE (target_separate_for_driver);
      // True if the row can pass value 0 to its target, through its own negative form or by
      // flipping the value. A row with a text for the negative case is exempt, since it passes
      // that text instead: "-mno-fuse-add" becomes "-mfuse-add=0".
      bool value_zero = !row->negative_alias_argument
                        && (can_negate
                            || (row->attribute_bits & ATTR_ALIAS_NEGATES));
      // The zero must be expressible on the target. "-funsigned-char" turns into
      // "-fno-signed-char", which requires "-fsigned-char" to have a negative form.
      if (value_zero)
        EXPECT_FALSE (target->attribute_bits & ATTR_NO_NEGATIVE_FORM);
      // A plain enum target gets its value from text, so a row that flips the value would need a
      // second text for that case, as "-fdiagnostics-color" has "never" beside "always".
      if (target->variable_kind == VAR_KIND_ENUM
          && target->variable_value == ENUM_PLAIN && row->alias_argument)
        EXPECT_TRUE (row->negative_alias_argument
                     || !(row->attribute_bits & ATTR_ALIAS_NEGATES));
    }
}

} // namespace
