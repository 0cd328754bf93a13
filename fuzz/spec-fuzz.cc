// Spec texts and spec files from arbitrary bytes.
//
// An input whose first byte is even is a spec text (newlines made blanks,
// so no command runs) expanded against a fixed switch table and input; an
// odd first byte makes the rest a spec file, loaded as a user file (as the
// main file when the byte is 1 modulo 4).  Fatal errors and failed checks
// are the expected ends of bad input: the diagnostic finalizer returns from
// them to the next input.  Temporary files go to a private directory that
// is emptied after every input and removed at exit.  Two kinds of input
// are not run: a temporary-name escape whose suffix would make the name's
// last component longer than the file system allows ends the process by
// design (make_temp_file aborts), and nested sections that repeat their
// bodies once per matching switch multiply the work at each level, past
// what one run may take.  What a fatal error strands on the stack it
// abandons is not a leak (the process would have ended); every other
// allocation an input leaves behind is.

#include "diagnostic.h"
#include "opts.h"
#include "search-path.h"
#include "temp-files.h"
#include "utility/libvarda.h"
#include "zaf-compile.h"
#include "zaf-spec-file.h"
#include "zaf-spec.h"
#include "zaf-specs-table.h"
#include "zaf-specs.h"
#include "zaf.h"

#include "scratch-dir.h"

#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

// The sanitizer's allocator and leak-checker entry points, absent from a
// plain build.
extern "C" void __lsan_ignore_object (const void *p) __attribute__ ((weak));
extern "C" int __sanitizer_install_malloc_and_free_hooks (
  void (*malloc_hook) (const volatile void *, size_t),
  void (*free_hook) (const volatile void *)) __attribute__ ((weak));

namespace {

jmp_buf end_of_input;
bool armed;
bool exit_hook_registered;
std::string temp_dir;

// The live allocations of the current input, recorded by the allocator's
// hooks (present only in a sanitized build).  Most are freed soon after
// they are made, so a free looks from the newest back.
const size_t max_tracked = 1 << 16;
const volatile void *tracked[max_tracked];
size_t tracked_count;
bool tracking;

void
on_malloc (const volatile void *p, size_t)
{
  if (tracking && tracked_count < max_tracked)
    tracked[tracked_count++] = p;
}

void
on_free (const volatile void *p)
{
  if (!tracking)
    return;
  for (size_t i = tracked_count; i-- > 0;)
    if (tracked[i] == p)
      {
        tracked[i] = tracked[--tracked_count];
        return;
      }
}

// Before a fatal error's jump back: what the input still holds is
// reachable only from the stack the jump abandons.
void
abandon_input_allocations ()
{
  tracking = false;
  if (&__lsan_ignore_object)
    for (size_t i = 0; i < tracked_count; ++i)
      __lsan_ignore_object (const_cast<const void *> (tracked[i]));
  tracked_count = 0;
}

// An internal error after an error of the same input ends the process
// without reaching the finalizer; the exit comes back here instead.  The
// C library drops the handler once it has run, so it is registered again.
void
returning_exit_hook ()
{
  exit_hook_registered = false;
  if (armed)
    {
      armed = false;
      abandon_input_allocations ();
      longjmp (end_of_input, 1);
    }
}

void
returning_finalizer (diagnostic_context *context, const diagnostic_info *info,
                     diagnostic_t kind)
{
  default_diagnostic_finalizer (context, info, kind);
  if (kind == DIAG_FATAL || kind == DIAG_ICE || kind == DIAG_ICE_NOBT)
    {
      armed = false;
      abandon_input_allocations ();
      longjmp (end_of_input, 1);
    }
}

const char *args_o[] = { "out/x.o", nullptr };
const char *args_d[] = { "FOO", nullptr };
switch_record switches[] = {
  { "O2", nullptr, 0, 1, 0, 0 },         { "O0", nullptr, 0, 1, 0, 0 },
  { "o", args_o, 0, 1, 0, 0 },           { "mmcu=atmega8", nullptr, 0, 1, 0, 0 },
  { "D", args_d, 0, 1, 0, 0 },           { "fno-foo", nullptr, 0, 1, 0, 0 },
  { "ffoo", nullptr, 0, 1, 0, 0 },       { "Wall", nullptr, 0, 1, 0, 0 },
  { "mver=1.10", nullptr, 0, 1, 0, 0 },  { "v", nullptr, 0, 0, 0, 0 },
  { nullptr, nullptr, 0, 0, 0, 0 },
};
input_file_record inputs[2];
const char *outputs[2];

void
reset_state ()
{
  global_dc->reentry_depth = 0;
  // An internal error after an earlier error would end the process.
  memset (global_dc->kind_counts, 0, sizeof global_dc->kind_counts);
  // What an earlier spec file added or changed.
  named_spec *const builtin_end = builtin_named_specs + BUILTIN_NAMED_SPEC_COUNT;
  for (named_spec *spec = named_spec_list, *next; spec; spec = next)
    {
      next = spec->next;
      if (spec->text_owned)
        free (const_cast<char *> (*spec->text_slot));
      if (spec < builtin_named_specs || spec >= builtin_end)
        {
          free (const_cast<char *> (spec->name));
          free (spec);
        }
    }
  for (int i = 0; i < BUILTIN_NAMED_SPEC_COUNT; ++i)
    {
      named_spec *spec = &builtin_named_specs[i];
      spec->text = *spec->text_slot = spec->default_text;
      spec->text_owned = spec->user_defined = false;
    }
  named_spec_list = nullptr;
  link_command_spec = nullptr;
  build_named_spec_list ();
  free_compiler_rules ();
  install_compiler_rules ();
  reset_spec_interpreter ();
  for (switch_record *sw = switches; sw->text; ++sw)
    sw->condition = sw->validated = sw->ordering = 0;
  switch_table = switches;
  switch_count = (int) (sizeof switches / sizeof switches[0]) - 1;
  inputs[0].name = "src/in.c";
  inputs[0].compiler = find_compiler_rule ("src/in.c", 8, nullptr);
  input_files = inputs;
  n_infiles = 1;
  outputs[0] = outputs[1] = nullptr;
  outfiles = outputs;
  current_input_index = 0;
  current_compiler = inputs[0].compiler;
  set_input ("src/in.c");
  for (unsigned i = 0; i < linker_options.length (); ++i)
    free (linker_options[i]);
  linker_options.truncate (0);
}

bool
is_suffix_char (char c)
{
  return c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')
         || (c >= 'A' && c <= 'Z');
}

// The escapes that make a temporary name: %g, %u, %U, %j, and %| and %m,
// which make one when there are no pipes.
bool
is_temp_name_escape (char c)
{
  return c != '\0' && strchr ("guUj|m", c);
}

// Whether TEXT holds a temporary-name escape whose suffix, with ".o" for a
// following "%O", would not fit in a name made as "cc", six unique
// characters and the suffix.
bool
has_overlong_suffix (const std::string &text)
{
  const size_t longest = NAME_MAX - strlen ("ccXXXXXX.o");
  for (size_t i = 0; i + 1 < text.size (); ++i)
    {
      if (text[i] != '%')
        continue;
      char c = text[++i];
      if (!is_temp_name_escape (c))
        continue;
      size_t run = 0;
      while (i + 1 < text.size () && is_suffix_char (text[i + 1]))
        ++run, ++i;
      if (run > longest)
        return true;
    }
  return false;
}

// The work an expansion may take, in units of about a byte of output: a
// fuzz run stops an input after a few seconds, and a nested body that
// runs once per matching switch doubles the work at each level (19 levels
// of "%{O*:%* ...}" in 155 bytes take over 20 s).  The costliest shapes
// tried, wide bodies under nested sections, named specs, temporary names
// and linker options, take about half a second at this budget under the
// fuzzer's instrumentation; 13 bare nested sections fit, 14 do not.
const uint64_t expansion_budget = 1 << 20;
// What an escape may become beside its own bytes: the input's name, a
// switch; a spec function's result, up to a file or an environment
// variable; a temporary name, which makes a file and is checked against
// every one made before it.
const uint64_t escape_weight = 32;
const uint64_t costly_weight = 1024;

// The most switches of the table that one starred atom can match: those
// sharing a first letter.
uint64_t
section_fanout ()
{
  uint64_t most = 1;
  for (const switch_record *a = switches; a->text; ++a)
    {
      uint64_t same = 0;
      for (const switch_record *b = switches; b->text; ++b)
        same += a->text[0] == b->text[0];
      most = same > most ? same : most;
    }
  return most;
}

uint64_t
capped_product (uint64_t a, uint64_t b)
{
  return b != 0 && a > (expansion_budget + 1) / b ? expansion_budget + 1
                                                   : a * b;
}

// The bytes of the LENGTH at TEXT before the first STOP, or all of them.
size_t
length_before (const char *text, size_t length, char stop)
{
  const void *end = memchr (text, stop, length);
  return end ? (const char *) end - text : length;
}

uint64_t text_cost (const char *text, size_t length, int nesting);

// The cost of the named spec NAME, as the escapes that name one find it.
// The costs of the built-in texts are kept: they are the same for every
// input.
uint64_t
named_cost (const char *name, size_t length, int nesting)
{
  static uint64_t known[BUILTIN_NAMED_SPEC_COUNT];
  const named_spec *spec = find_named_spec (name, length);
  if (!spec || !*spec->text_slot)
    return 0;
  const char *text = *spec->text_slot;
  bool builtin = spec >= builtin_named_specs
                 && spec < builtin_named_specs + BUILTIN_NAMED_SPEC_COUNT
                 && text == spec->default_text;
  uint64_t *kept = builtin ? &known[spec - builtin_named_specs] : nullptr;
  if (kept && *kept)
    return *kept - 1;
  uint64_t cost = text_cost (text, strlen (text), nesting + 1);
  if (kept)
    *kept = cost + 1;
  return cost;
}

// An upper estimate of the work of expanding TEXT: each byte counts 1, an
// escape more, one that expands a named spec that spec's cost besides,
// "%X" every linker option "%x" can add, and a section whose own text holds
// a '*' (a starred atom or a "%*" body) multiplies what it holds by the
// fan-out.  Every brace counts as a section, as the body scan counts them.
uint64_t
text_cost (const char *text, size_t length, int nesting)
{
  if (nesting > 32)
    return expansion_budget + 1;
  // The sections whose own level holds a '*', by the position of their '{'.
  std::vector<bool> starred (length);
  std::vector<size_t> open;
  uint64_t linker_options = 0;
  for (size_t i = 0; i < length; ++i)
    if (text[i] == '{')
      open.push_back (i);
    else if (text[i] == '}' && !open.empty ())
      open.pop_back ();
    else if (text[i] == '*' && !open.empty ())
      starred[open.back ()] = true;
    else if (text[i] == '%' && i + 1 < length && text[i + 1] == 'x')
      linker_options += length_before (text + i, length - i, '}');

  static const uint64_t fanout = section_fanout ();
  // The fixed escapes that expand a named spec, and the spec of each.
  static const struct
  {
    char escape;
    const char *spec;
  } fixed[] = { { '1', "dremm" },  { '2', "dremmplus" }, { 'a', "asm" },
                { 'A', "asm_final" }, { 'C', "cpp" },   { 'E', "endfile" },
                { 'G', "libzaf" }, { 'L', "lib" },       { 'l', "link" },
                { 'S', "startfile" } };
  std::vector<uint64_t> factors (1, 1);
  uint64_t cost = 0;
  // Every byte is scanned, names included, so that the braces are those
  // the body scan counts.
  for (size_t i = 0; i < length && cost <= expansion_budget; ++i)
    {
      uint64_t weight = 1;
      char c = text[i];
      if (c == '{')
        factors.push_back (
          capped_product (factors.back (), starred[i] ? fanout : 1));
      else if (c == '}' && factors.size () > 1)
        factors.pop_back ();
      else if (c == '%' && i + 1 < length)
        {
          char e = text[i + 1];
          weight = escape_weight;
          if (e == '(')
            weight += named_cost (
              text + i + 2, length_before (text + i + 2, length - i - 2, ')'),
              nesting);
          else if (e == ':' || is_temp_name_escape (e))
            weight = costly_weight;
          else if (e == 'X')
            weight += linker_options;
          else
            for (const auto &f : fixed)
              if (e == f.escape)
                weight += named_cost (f.spec, strlen (f.spec), nesting);
        }
      cost += capped_product (factors.back (), weight);
    }
  return cost;
}

void
empty_temp_dir ()
{
  remove_temporary_files ();
  clear_failure_files ();
  empty_scratch_dir (temp_dir);
}

}  // namespace

extern "C" int
LLVMFuzzerInitialize (int *, char ***)
{
  temp_dir = fuzz_scratch_dir ("zaf-spec-fuzz");
  setenv ("TMPDIR", temp_dir.c_str (), 1);
  progname = "zaf";
  global_dc->initialize (0);
  global_dc->end_diagnostic_fn = returning_finalizer;
  if (&__sanitizer_install_malloc_and_free_hooks)
    __sanitizer_install_malloc_and_free_hooks (on_malloc, on_free);
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  if (size == 0)
    return 0;
  static std::string text;
  text.assign (reinterpret_cast<const char *> (data) + 1, size - 1);
  if (has_overlong_suffix (text))
    return 0;
  unsigned mode = data[0];
  reset_state ();
  // Only a spec text is expanded; the costs of the named specs it uses are
  // those of the built-in texts the reset put back.
  if (mode % 2 == 0
      && text_cost (text.c_str (), strlen (text.c_str ()), 0) > expansion_budget)
    return 0;

  if (!exit_hook_registered)
    {
      atexit (returning_exit_hook);
      exit_hook_registered = true;
    }
  tracked_count = 0;
  tracking = true;
  if (setjmp (end_of_input) == 0)
    {
      armed = true;
      if (mode % 2 == 0)
        {
          text = text.c_str ();
          for (char &c : text)
            if (c == '\n')
              c = ' ';
          expand_spec (text.c_str (), nullptr);
        }
      else
        {
          std::string file = temp_dir + "/input.specs";
          FILE *f = fopen (file.c_str (), "wb");
          if (!f)
            abort ();
          fwrite (text.data (), 1, text.size (), f);
          fclose (f);
          load_spec_file (file.c_str (), mode % 4 == 1, true);
        }
    }
  armed = false;
  tracking = false;
  empty_temp_dir ();
  return 0;
}
