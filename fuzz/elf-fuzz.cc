// Arbitrary bytes read as an in-memory ELF image (first byte even) or as
// the nine DWARF sections of an object (first byte odd, then nine 16-bit
// section lengths), followed by lookups of addresses the data names and a
// few of its own.  The pool's pages are given back after every input.

#include "backtrace/internal.h"

#include "pool-pages.h"

#include <cstdint>
#include <cstring>

namespace {

int
count_frames (void *data, uintptr_t, const char *, int, const char *)
{
  ++*static_cast<int *> (data);
  return 0;
}

void
ignore_symbol (void *, uintptr_t, const char *, uintptr_t, uintptr_t)
{
}

void
ignore (void *, const char *, int)
{
}

void
look_up (backtrace_context *state, backtrace_fileline_fn fileline,
         uintptr_t pc)
{
  int frames = 0;
  if (fileline)
    fileline (state, pc, count_frames, ignore, &frames);
  if (state->symbol_fn)
    state->symbol_fn (state, pc, ignore_symbol, ignore, nullptr);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  if (size < 1)
    return 0;
  pool_pages pages;
  backtrace_context *state = backtrace_create_state (nullptr, 0, ignore,
                                                     nullptr);
  if (!state)
    return 0;
  // The bytes are copied to pool memory, which holds them as long as the
  // readers' records point into them.
  unsigned char *bytes = static_cast<unsigned char *> (
    backtrace_alloc (state, size, ignore, nullptr));
  if (!bytes)
    return 0;
  memcpy (bytes, data, size);
  backtrace_fileline_fn fileline = nullptr;
  if ((data[0] & 1) == 0)
    // Debug links are looked for under a directory that does not exist,
    // so that no name in the data reaches a real file.
    backtrace_read_elf_image (state, "/nonexistent-zaf-fuzz/image", bytes + 1,
                              size - 1, ignore, nullptr, &fileline);
  else if (size > 19)
    {
      dwarf_section_table sections = {};
      size_t at = 19;
      for (int i = 0; i < DEBUG_MAX; i++)
        {
          size_t len = bytes[1 + 2 * i] | bytes[2 + 2 * i] << 8;
          if (len > size - at)
            len = size - at;
          sections.data[i] = len ? bytes + at : nullptr;
          sections.size[i] = len;
          at += len;
        }
      backtrace_dwarf_add (state, 0, &sections, data[0] >> 7, nullptr, ignore,
                           nullptr, &fileline, nullptr);
    }
  // Where the data says code lies, and a few fixed places.
  dwarf_module *module = static_cast<dwarf_module *> (state->fileline_data);
  for (; module; module = module->next)
    for (size_t i = 0; i < module->addrs_count && i < 64; i++)
      {
        look_up (state, fileline, module->addrs[i].low);
        look_up (state, fileline, module->addrs[i].high - 1);
      }
  for (uintptr_t pc : { uintptr_t (0), uintptr_t (0x1000), ~uintptr_t (0) })
    look_up (state, fileline, pc);

  return 0;
}
