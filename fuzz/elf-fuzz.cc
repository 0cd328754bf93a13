// Arbitrary bytes read as an in-memory ELF image (first byte 0 modulo 4),
// as an ELF file "image" in a private directory (2 modulo 4), whose links
// may name the file itself, or as the nine DWARF sections of an object
// (first byte odd, then nine 16-bit section lengths), followed by lookups
// of addresses the data names and a few of its own.  The pool's pages and
// the file's mappings are given back after every input.

#include "backtrace/internal.h"

#include "pool-pages.h"
#include "scratch-dir.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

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

std::string input_dir;

// The input's bytes as the file "image" of a directory made for the run
// (and removed at its end), open for reading; -1 when it cannot be
// written.
int
input_file (const uint8_t *bytes, size_t size, std::string *path)
{
  if (input_dir.empty ())
    input_dir = fuzz_scratch_dir ("zaf-elf-fuzz");
  *path = input_dir + "/image";
  int out = open (path->c_str (), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out < 0)
    return -1;
  bool written = write (out, bytes, size) == static_cast<ssize_t> (size);
  close (out);
  return written ? open (path->c_str (), O_RDONLY) : -1;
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
  std::string path;
  if ((data[0] & 3) == 0)
    // Debug links are looked for under a directory that does not exist,
    // so that no name in the data reaches a real file.
    backtrace_read_elf_object (state, "/nonexistent-zaf-fuzz/image", -1,
                               bytes + 1, size - 1, ignore, nullptr,
                               &fileline);
  else if ((data[0] & 1) == 0)
    {
      // Links are looked for beside the file, where it is the only one.
      int descriptor = input_file (data + 1, size - 1, &path);
      if (descriptor >= 0)
        backtrace_read_elf_object (state, path.c_str (), descriptor, nullptr,
                                   0, ignore, nullptr, &fileline);
    }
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
