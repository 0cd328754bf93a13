// The ELF reader: the executable and every loaded object, their section
// tables and symbol tables, separate debug files, compressed debug
// sections and the compressed symbol-table image of .gnu_debugdata, handed
// to the DWARF reader with each object's load bias.  It reads the 64-bit
// class of this host, in the host's byte order.

#include "backtrace/internal.h"

#include <cerrno>
#include <initializer_list>
#include <link.h>
#include <sys/stat.h>

namespace {

const uint16_t et_dyn = 3;
const uint32_t sht_symtab = 2;
const uint32_t sht_nobits = 8;
const uint32_t sht_dynsym = 11;
const uint64_t shf_compressed = 0x800;
const uint32_t elfcompress_zlib = 1;
const uint32_t elfcompress_zstd = 2;
const uint16_t shn_xindex = 0xffff;

const char *const dwarf_section_names[DEBUG_MAX] = {
  ".debug_info",   ".debug_line",        ".debug_abbrev",
  ".debug_ranges", ".debug_str",         ".debug_addr",
  ".debug_str_offsets", ".debug_line_str", ".debug_rnglists",
};

// Extents of debug sections up to this size are mapped as one view.
const uint64_t single_view_limit = 0x20000000;

struct elf_object_view
{
  backtrace_file_view view;
  // The bytes asked for, from view.data (the mapping is whole pages).
  size_t size;
  // 1: a mapping to release; 0: a pointer into an in-memory image, or
  // nothing held.
  int release;
};

struct elf_debug_section
{
  int64_t offset;
  size_t size;
  const unsigned char *data;
  int compressed;
  bool present;
};

// Where the object's bytes come from, for range checks and mappings.
struct object_source
{
  int descriptor;
  const unsigned char *memory;
  uint64_t size;
};

// Maps SIZE bytes at OFFSET of the object, after checking they lie inside.
int
elf_map_range (backtrace_context *state, const object_source &src,
               uint64_t offset, uint64_t size,
               backtrace_report_callback error_callback, void *data,
               elf_object_view *view)
{
  view->release = 0;
  view->size = 0;
  if (offset > src.size || size > src.size - offset)
    {
      error_callback (data,
                      src.memory ? "out of range for in-memory file"
                                 : "out of range for file",
                      0);
      return 0;
    }
  if (src.memory)
    {
      view->view.data = src.memory + offset;
      view->view.base = nullptr;
      view->view.length = static_cast<size_t> (size);
      view->size = static_cast<size_t> (size);
      return 1;
    }
  if (!backtrace_get_view (state, src.descriptor, static_cast<off_t> (offset),
                           size, error_callback, data, &view->view))
    return 0;
  view->release = 1;
  view->size = static_cast<size_t> (size);
  return 1;
}

void
elf_release_view (backtrace_context *state, elf_object_view *view,
                  backtrace_report_callback error_callback, void *data)
{
  if (view->release)
    backtrace_release_view (state, &view->view, error_callback, data);
  view->release = 0;
}

const unsigned char *
view_bytes (const elf_object_view &view)
{
  return static_cast<const unsigned char *> (view.view.data);
}

// The mappings one object read holds, released together on every exit.
struct held_views
{
  elf_object_view shdrs{}, names{}, symtab{}, strtab{}, buildid{},
    debuglink{}, altlink{}, debugdata{};

  void
  release_all (backtrace_context *state,
               backtrace_report_callback error_callback, void *data)
  {
    for (elf_object_view *v : { &shdrs, &names, &symtab, &strtab, &buildid,
                                &debuglink, &altlink, &debugdata })
      elf_release_view (state, v, error_callback, data);
  }
};

// The reads that enclose an object's read: each debug, alternate or
// image read is nested in the read of the object that names it.
struct read_chain
{
  // The file read, when it is one (an image in memory is not).
  bool is_file;
  dev_t device;
  ino_t inode;
  // 0 for the object itself, one more for each nested read.
  int depth;
  const read_chain *outer;
};

// Links are followed from objects read this deep at most, so that a chain
// of distinct files cannot nest without end either.
const int max_link_depth = 4;

struct read_request
{
  backtrace_context *state;
  const char *filename;
  uintptr_t base_address;
  backtrace_report_callback error_callback;
  void *data;
  backtrace_fileline_fn *fileline_fn;
  int *found_sym;
  int *found_dwarf;
  // Null for an object that no other read encloses.
  const read_chain *chain;
};

int elf_read_object (const read_request &req, int descriptor,
                     const unsigned char *memory, size_t memory_size,
                     dwarf_module **fileline_entry, int exe, int debuginfo,
                     const unsigned char *with_buildid_data,
                     uint32_t with_buildid_size);

// A file named by a link, open on DESCRIPTOR, or -1 when it is missing or
// is one of the files being read already (it is closed then): a link back
// to one of them would nest without end.
int
unread_file (const read_request &req, int descriptor)
{
  if (descriptor < 0)
    return -1;
  struct stat st;
  // A file that cannot be told apart from the others is not read.
  bool seen = fstat (descriptor, &st) < 0;
  for (const read_chain *c = req.chain; c && !seen; c = c->outer)
    seen = c->is_file && c->device == st.st_dev && c->inode == st.st_ino;
  if (!seen)
    return descriptor;
  backtrace_close (descriptor, req.error_callback, req.data);
  return -1;
}

// Reads the debug file open on DEBUG_DESCRIPTOR in place of the object,
// whose own descriptor is closed when that read succeeds.  0 when the
// debug file was unusable: the object is still to be read itself.
int
read_in_place (const read_request &req, int debug_descriptor,
               int own_descriptor)
{
  read_request debug_req = req;
  debug_req.filename = "";
  int ret = elf_read_object (debug_req, debug_descriptor, nullptr, 0, nullptr,
                             0, 1, nullptr, 0);
  if (ret < 0)
    backtrace_close (debug_descriptor, req.error_callback, req.data);
  else if (ret > 0 && own_descriptor >= 0)
    backtrace_close (own_descriptor, req.error_callback, req.data);
  return ret;
}

// Decompresses the SHF_COMPRESSED section SEC in place: on success its
// data is a pool block of the uncompressed size; on any failure it is
// empty.  0 only when the work area cannot be had.
void
decompress_section (backtrace_context *state, elf_debug_section *sec,
                    unsigned char *work,
                    backtrace_report_callback error_callback, void *data)
{
  const unsigned char *in = sec->data;
  size_t in_len = sec->size;
  sec->data = nullptr;
  sec->size = 0;
  elf_compression_header ch;
  if (in_len < sizeof ch)
    return;
  memcpy (&ch, in, sizeof ch);
  // ch.reserved is left as the writer left it.
  const unsigned char *stream = in + sizeof ch;
  size_t stream_len = in_len - sizeof ch;
  if (ch.type != elfcompress_zlib && ch.type != elfcompress_zstd)
    return;
  // DEFLATE produces at most 1032 bytes per byte; a size the stream
  // cannot hold is refused before the pool is asked for it.
  if (ch.size > SIZE_MAX
      || (ch.type == elfcompress_zlib
          && (stream_len < 4 || ch.size / 1032 > stream_len)))
    return;
  size_t out_len = static_cast<size_t> (ch.size);
  unsigned char *out = static_cast<unsigned char *> (
    backtrace_alloc (state, out_len, error_callback, data));
  if (!out)
    return;
  int ok;
  if (ch.type == elfcompress_zlib)
    ok = inflate_to_buffer (stream, stream_len,
                            reinterpret_cast<uint16_t *> (work), out, out_len)
         && adler32_matches (stream + stream_len - 4, out, out_len);
  else
    ok = zstd_frame_to_buffer (stream, stream_len, work, out, out_len);
  if (!ok)
    {
      backtrace_free (state, out, out_len, error_callback, data);
      return;
    }
  sec->data = out;
  sec->size = out_len;
  sec->compressed = 0;
}

// A NUL-terminated name at the start of a section, with what follows it.
struct link_name
{
  const char *name = nullptr;
  const unsigned char *after = nullptr;
  size_t after_len = 0;
};

// The name is the section's bytes up to the first NUL; a section without
// a NUL has no usable name.
link_name
read_link_name (const elf_object_view &view)
{
  link_name ln;
  const unsigned char *p = view_bytes (view);
  size_t len = view.size;
  const unsigned char *nul = static_cast<const unsigned char *> (
    memchr (p, 0, len));
  if (!nul)
    return ln;
  ln.name = reinterpret_cast<const char *> (p);
  ln.after = nul + 1;
  ln.after_len = len - static_cast<size_t> (nul + 1 - p);
  return ln;
}

int
elf_read_object (const read_request &req, int descriptor,
                 const unsigned char *memory, size_t memory_size,
                 dwarf_module **fileline_entry, int exe, int debuginfo,
                 const unsigned char *with_buildid_data,
                 uint32_t with_buildid_size)
{
  backtrace_context *state = req.state;
  backtrace_report_callback error_callback = req.error_callback;
  void *data = req.data;
  if (!debuginfo)
    {
      *req.found_sym = 0;
      *req.found_dwarf = 0;
    }

  held_views views;
  elf_object_view debug_view{};
  elf_debug_section sections[DEBUG_MAX] = {};
  elf_debug_section zsections[DEBUG_MAX] = {};
  elf_object_view separate_views[DEBUG_MAX] = {};
  object_source src = { descriptor, memory, memory_size };

  // Every failure from here on releases what is held and closes the
  // descriptor.
  auto fail = [&] () {
    views.release_all (state, error_callback, data);
    elf_release_view (state, &debug_view, error_callback, data);
    for (elf_object_view &v : separate_views)
      elf_release_view (state, &v, error_callback, data);
    if (descriptor >= 0)
      backtrace_close (descriptor, error_callback, data);
    return 0;
  };

  read_chain self = { false, 0, 0, req.chain ? req.chain->depth + 1 : 0,
                      req.chain };
  if (!memory)
    {
      struct stat st;
      if (fstat (descriptor, &st) < 0)
        {
          error_callback (data, "fstat", errno);
          return fail ();
        }
      src.size = st.st_size > 0 ? static_cast<uint64_t> (st.st_size) : 0;
      self.is_file = true;
      self.device = st.st_dev;
      self.inode = st.st_ino;
    }
  // The reads of the files this object names.
  read_request inner = req;
  inner.chain = &self;
  bool follow_links = self.depth < max_link_depth;

  elf_file_header ehdr;
  {
    elf_object_view hv;
    if (!elf_map_range (state, src, 0, sizeof ehdr, error_callback, data, &hv))
      return fail ();
    memcpy (&ehdr, hv.view.data, sizeof ehdr);
    elf_release_view (state, &hv, error_callback, data);
  }
  if (memcmp (ehdr.ident, "\x7f" "ELF", 4) != 0)
    {
      error_callback (data, "executable file is not ELF", 0);
      return fail ();
    }
  if (ehdr.ident[6] != 1)
    {
      error_callback (data, "executable file is unrecognized ELF version", 0);
      return fail ();
    }
  if (ehdr.ident[4] != 2)
    {
      error_callback (data, "executable file is unexpected ELF class", 0);
      return fail ();
    }
  if (ehdr.ident[5] != 1 && ehdr.ident[5] != 2)
    {
      error_callback (data, "executable file has unknown endianness", 0);
      return fail ();
    }
  int is_bigendian = ehdr.ident[5] == 2;

  // A position-independent executable is read again from the loaded-object
  // walk, which knows its bias.
  if (exe && ehdr.type == et_dyn)
    return -1;

  uint64_t shnum = ehdr.shnum;
  uint64_t shstrndx = ehdr.shstrndx;
  if (ehdr.shoff == 0 || ehdr.shentsize != sizeof (elf_section_header))
    return fail ();
  if (shnum == 0 || shstrndx == shn_xindex)
    {
      elf_object_view first;
      if (!elf_map_range (state, src, ehdr.shoff, sizeof (elf_section_header),
                          error_callback, data, &first))
        return fail ();
      elf_section_header sh;
      memcpy (&sh, first.view.data, sizeof sh);
      elf_release_view (state, &first, error_callback, data);
      if (shnum == 0)
        shnum = sh.size;
      if (shstrndx == shn_xindex)
        {
          shstrndx = sh.link;
          if (shstrndx >= shnum && shstrndx >= 0x10000)
            shstrndx -= 0x100;
        }
    }
  // No sections, or a name table outside them: nothing to read.
  if (shnum < 2 || shstrndx == 0 || shstrndx >= shnum
      || shnum > src.size / sizeof (elf_section_header))
    return fail ();

  if (!elf_map_range (state, src, ehdr.shoff + sizeof (elf_section_header),
                      (shnum - 1) * sizeof (elf_section_header),
                      error_callback, data, &views.shdrs))
    return fail ();
  auto section_header = [&] (uint64_t i) {
    elf_section_header sh;
    memcpy (&sh, view_bytes (views.shdrs) + (i - 1) * sizeof sh, sizeof sh);
    return sh;
  };
  elf_section_header names_sh = section_header (shstrndx);
  if (!elf_map_range (state, src, names_sh.offset, names_sh.size,
                      error_callback, data, &views.names))
    return fail ();
  const char *names = reinterpret_cast<const char *> (view_bytes (views.names));
  size_t names_size = static_cast<size_t> (names_sh.size);

  uint64_t symtab_shndx = 0, dynsym_shndx = 0;
  bool have_buildid_section = false, have_debuglink = false;
  bool have_altlink = false, have_debugdata = false;
  const unsigned char *buildid_data = nullptr;
  uint32_t buildid_size = 0;
  const char *debuglink_name = nullptr;
  uint32_t debuglink_crc = 0;
  const char *altlink_name = nullptr;
  const unsigned char *altlink_buildid = nullptr;
  uint32_t altlink_buildid_size = 0;

  for (uint64_t i = 1; i < shnum; i++)
    {
      elf_section_header sh = section_header (i);
      if (sh.type == sht_symtab)
        symtab_shndx = i;
      else if (sh.type == sht_dynsym)
        dynsym_shndx = i;
      if (sh.name >= names_size
          || !memchr (names + sh.name, 0, names_size - sh.name))
        {
          error_callback (data, "ELF section name out of range", 0);
          return fail ();
        }
      const char *name = names + sh.name;

      bool matched = false;
      if (sh.type != sht_nobits && strncmp (name, ".debug_", 7) == 0)
        for (int j = 0; j < DEBUG_MAX; j++)
          if (strcmp (name, dwarf_section_names[j]) == 0)
            {
              sections[j].offset = static_cast<int64_t> (sh.offset);
              sections[j].size = static_cast<size_t> (sh.size);
              sections[j].compressed = (sh.flags & shf_compressed) != 0;
              sections[j].present = sh.offset <= INT64_MAX;
              matched = true;
              break;
            }
      if (matched)
        continue;
      if (sh.type != sht_nobits && name[0] == '.' && name[1] == 'z')
        {
          for (int j = 0; j < DEBUG_MAX; j++)
            if (strcmp (name + 2, dwarf_section_names[j] + 1) == 0)
              {
                zsections[j].offset = static_cast<int64_t> (sh.offset);
                zsections[j].size = static_cast<size_t> (sh.size);
                zsections[j].present = sh.offset <= INT64_MAX;
                break;
              }
          continue;
        }

      if (!have_buildid_section && strcmp (name, ".note.gnu.build-id") == 0
          && (!debuginfo || with_buildid_data))
        {
          have_buildid_section = true;
          if (!elf_map_range (state, src, sh.offset, sh.size, error_callback,
                              data, &views.buildid))
            return fail ();
          elf_parse_build_id (view_bytes (views.buildid),
                              views.buildid.size, &buildid_data,
                              &buildid_size);
        }
      else if (!have_debuglink && !debuginfo
               && strcmp (name, ".gnu_debuglink") == 0)
        {
          have_debuglink = true;
          if (!elf_map_range (state, src, sh.offset, sh.size, error_callback,
                              data, &views.debuglink))
            return fail ();
          link_name ln = read_link_name (views.debuglink);
          // The checksum follows at the next multiple of 4 from the start.
          if (ln.name)
            {
              size_t name_end = static_cast<size_t> (
                ln.after - view_bytes (views.debuglink));
              size_t crc_at = (name_end + 3) & ~static_cast<size_t> (3);
              if (crc_at + 4 <= views.debuglink.size)
                {
                  debuglink_name = ln.name;
                  memcpy (&debuglink_crc,
                          view_bytes (views.debuglink) + crc_at, 4);
                }
            }
        }
      else if (!have_altlink && strcmp (name, ".gnu_debugaltlink") == 0)
        {
          have_altlink = true;
          if (!elf_map_range (state, src, sh.offset, sh.size, error_callback,
                              data, &views.altlink))
            return fail ();
          link_name ln = read_link_name (views.altlink);
          altlink_name = ln.name;
          altlink_buildid = ln.after;
          altlink_buildid_size = static_cast<uint32_t> (ln.after_len);
        }
      // An image read from memory came from such a section: its own is
      // not followed, so a crafted image cannot nest without end.
      else if (!have_debugdata && !memory
               && strcmp (name, ".gnu_debugdata") == 0)
        {
          have_debugdata = true;
          if (!elf_map_range (state, src, sh.offset, sh.size, error_callback,
                              data, &views.debugdata))
            return fail ();
        }
    }

  if (with_buildid_data
      && (!buildid_data || buildid_size != with_buildid_size
          || memcmp (buildid_data, with_buildid_data, buildid_size) != 0))
    return fail ();

  uint64_t symtab_index = symtab_shndx ? symtab_shndx : dynsym_shndx;
  if (symtab_index)
    {
      elf_section_header symtab_sh = section_header (symtab_index);
      if (symtab_sh.link == 0 || symtab_sh.link >= shnum)
        {
          error_callback (data, "ELF symbol table strtab link out of range",
                          0);
          return fail ();
        }
      elf_section_header strtab_sh = section_header (symtab_sh.link);
      if (!elf_map_range (state, src, symtab_sh.offset, symtab_sh.size,
                          error_callback, data, &views.symtab)
          || !elf_map_range (state, src, strtab_sh.offset, strtab_sh.size,
                             error_callback, data, &views.strtab))
        return fail ();
      if (!elf_add_symbol_table (
            state, view_bytes (views.symtab),
            static_cast<size_t> (symtab_sh.size / sizeof (elf_symbol)),
            reinterpret_cast<const char *> (view_bytes (views.strtab)),
            static_cast<size_t> (strtab_sh.size), req.base_address,
            error_callback, data))
        return fail ();
      elf_release_view (state, &views.symtab, error_callback, data);
      // The names point into the string table: it stays mapped for good.
      views.strtab.release = 0;
      *req.found_sym = 1;
    }

  elf_release_view (state, &views.shdrs, error_callback, data);
  elf_release_view (state, &views.names, error_callback, data);

  // A debug file found by build id is read in place of any object, an
  // alternate file too (whose record then stays empty).  A debug file
  // that turns out unusable leaves the object to its own sections.
  if (buildid_data && follow_links)
    {
      int d = unread_file (inner, elf_open_debugfile_by_buildid (
                                  state, buildid_data, buildid_size,
                                  error_callback, data));
      int ret = d >= 0 ? read_in_place (inner, d, descriptor) : 0;
      if (ret != 0)
        {
          views.release_all (state, error_callback, data);
          return ret;
        }
    }

  if (debuglink_name && follow_links)
    {
      int d = unread_file (inner, elf_find_debuglink_file (
                                  state, req.filename, debuglink_name,
                                  error_callback, data));
      if (d >= 0 && debuglink_crc != 0
          && !elf_debugfile_crc_matches (state, d, debuglink_crc,
                                         error_callback, data))
        {
          backtrace_close (d, error_callback, data);
          d = -1;
        }
      int ret = d >= 0 ? read_in_place (inner, d, descriptor) : 0;
      if (ret != 0)
        {
          views.release_all (state, error_callback, data);
          return ret;
        }
    }

  dwarf_module *altlink_module = nullptr;
  if (altlink_name && follow_links)
    {
      int d = unread_file (inner, elf_find_debuglink_file (
                                  state, req.filename, altlink_name,
                                  error_callback, data));
      if (d >= 0)
        {
          int ret = elf_read_object (inner, d, nullptr, 0, &altlink_module, 0,
                                     1,
                                     altlink_buildid_size ? altlink_buildid
                                                          : nullptr,
                                     altlink_buildid_size);
          elf_release_view (state, &views.altlink, error_callback, data);
          if (ret < 0)
            {
              backtrace_close (d, error_callback, data);
              views.release_all (state, error_callback, data);
              return ret;
            }
        }
    }

  if (have_debugdata && follow_links)
    {
      unsigned char *image = nullptr;
      size_t image_size = 0;
      int ok = unpack_xz_minidebug (state, view_bytes (views.debugdata),
                                    views.debugdata.size,
                                    error_callback, data, &image,
                                    &image_size);
      elf_release_view (state, &views.debugdata, error_callback, data);
      // Nothing decoded is no image, and an image that cannot be read
      // is none either: the object's own sections serve.
      if (ok && image && image_size > 0)
        {
          int had_sym = *req.found_sym, had_dwarf = *req.found_dwarf;
          int ret = elf_read_object (inner, -1, image, image_size, nullptr, 0,
                                     0, nullptr, 0);
          if (ret != 0)
            {
              views.release_all (state, error_callback, data);
              if (descriptor >= 0)
                backtrace_close (descriptor, error_callback, data);
              return ret;
            }
          // The image's read cleared what this object had found.
          *req.found_sym |= had_sym;
          *req.found_dwarf |= had_dwarf;
        }
    }
  views.release_all (state, error_callback, data);

  // The extent of the debug data, each section checked against the file.
  uint64_t min_offset = 0, max_end = 0, total = 0;
  bool any = false;
  for (elf_debug_section *table : { sections, zsections })
    for (int i = 0; i < DEBUG_MAX; i++)
      {
        elf_debug_section &s = table[i];
        if (!s.present)
          continue;
        uint64_t off = static_cast<uint64_t> (s.offset);
        if (off > src.size || s.size > src.size - off)
          {
            error_callback (data,
                            memory ? "out of range for in-memory file"
                                   : "out of range for file",
                            0);
            return fail ();
          }
        if (!any || off < min_offset)
          min_offset = off;
        if (!any || off + s.size > max_end)
          max_end = off + s.size;
        total += s.size;
        any = true;
      }
  if (!any || max_end == min_offset)
    {
      if (descriptor >= 0 && !backtrace_close (descriptor, error_callback, data))
        return 0;
      return 1;
    }

  bool single = max_end - min_offset < single_view_limit
                || max_end - min_offset < total + 0x10000;
  if (single)
    {
      if (!elf_map_range (state, src, min_offset, max_end - min_offset,
                          error_callback, data, &debug_view))
        return fail ();
    }
  else
    for (int i = 0; i < DEBUG_MAX; i++)
      {
        elf_debug_section *s = sections[i].present ? &sections[i]
                                                   : &zsections[i];
        if (!s->present || s->size == 0)
          continue;
        if (!elf_map_range (state, src, static_cast<uint64_t> (s->offset),
                            s->size, error_callback, data,
                            &separate_views[i]))
          return fail ();
        s->data = view_bytes (separate_views[i]);
      }

  if (descriptor >= 0)
    {
      int closed = backtrace_close (descriptor, error_callback, data);
      descriptor = -1;
      if (!closed)
        return fail ();
    }

  int view_users = 0;
  if (single)
    for (elf_debug_section *table : { sections, zsections })
      for (int i = 0; i < DEBUG_MAX; i++)
        if (table[i].present)
          {
            table[i].data = view_bytes (debug_view)
                            + (static_cast<uint64_t> (table[i].offset)
                               - min_offset);
            if (table == sections)
              view_users++;
          }

  uint16_t *zwork = nullptr;
  for (int i = 0; i < DEBUG_MAX; i++)
    {
      if (sections[i].present || !zsections[i].present || !zsections[i].data)
        continue;
      if (!zwork)
        {
          zwork = static_cast<uint16_t *> (backtrace_alloc (
            state, zlib_work_table_size, error_callback, data));
          if (!zwork)
            return fail ();
        }
      unsigned char *out;
      size_t out_len;
      if (!unpack_zdebug_section (state, zsections[i].data, zsections[i].size,
                                  zwork, error_callback, data, &out, &out_len))
        {
          backtrace_free (state, zwork, zlib_work_table_size, error_callback,
                          data);
          return fail ();
        }
      if (!single)
        elf_release_view (state, &separate_views[i], error_callback, data);
      if (out)
        {
          sections[i].data = out;
          sections[i].size = out_len;
          sections[i].present = true;
        }
    }
  if (zwork)
    backtrace_free (state, zwork, zlib_work_table_size, error_callback, data);

  unsigned char *cwork = nullptr;
  for (int i = 0; i < DEBUG_MAX; i++)
    {
      if (!sections[i].present || !sections[i].compressed || !sections[i].data)
        continue;
      if (!cwork)
        {
          cwork = static_cast<unsigned char *> (backtrace_alloc (
            state, zstd_work_table_size, error_callback, data));
          if (!cwork)
            return fail ();
        }
      decompress_section (state, &sections[i], cwork, error_callback, data);
      if (single)
        view_users--;
      else
        elf_release_view (state, &separate_views[i], error_callback, data);
    }
  if (cwork)
    backtrace_free (state, cwork, zstd_work_table_size, error_callback, data);

  if (single && view_users == 0)
    elf_release_view (state, &debug_view, error_callback, data);

  dwarf_section_table table;
  for (int i = 0; i < DEBUG_MAX; i++)
    {
      table.data[i] = sections[i].present ? sections[i].data : nullptr;
      table.size[i] = table.data[i] ? sections[i].size : 0;
    }
  if (!backtrace_dwarf_add (state, req.base_address, &table, is_bigendian,
                            altlink_module, error_callback, data,
                            req.fileline_fn, fileline_entry))
    return fail ();
  *req.found_dwarf = 1;
  return 1;
}

struct elf_loaded_object_data
{
  backtrace_context *state;
  backtrace_report_callback error_callback;
  void *data;
  backtrace_fileline_fn *fileline_fn;
  int *found_sym;
  int *found_dwarf;
  const char *exe_filename;
  int exe_descriptor;
};

int
elf_loaded_object_visitor (dl_phdr_info *info, size_t size, void *walk_data)
{
  elf_loaded_object_data *sd = static_cast<elf_loaded_object_data *> (
    walk_data);
  const char *filename;
  int descriptor;
  if (!info->dlpi_name || info->dlpi_name[0] == '\0')
    {
      // The executable itself.
      if (sd->exe_descriptor < 0)
        return 0;
      filename = sd->exe_filename;
      descriptor = sd->exe_descriptor;
      sd->exe_descriptor = -1;
    }
  else
    {
      if (sd->exe_descriptor >= 0)
        {
          backtrace_close (sd->exe_descriptor, sd->error_callback, sd->data);
          sd->exe_descriptor = -1;
        }
      filename = info->dlpi_name;
      // A name without a directory is no file (the vDSO): it is not
      // looked for in the working directory.
      if (!strchr (filename, '/'))
        return 0;
      int does_not_exist;
      descriptor = backtrace_open (filename, sd->error_callback, sd->data,
                                   &does_not_exist);
      if (descriptor < 0)
        return 0;
    }

  // Each object has flags of its own, so that one without symbols does not
  // clear what an earlier one found.
  backtrace_fileline_fn elf_fileline_fn = elf_report_no_debug_info;
  int found_sym = 0, found_dwarf = 0;
  read_request req = { sd->state,          filename,         info->dlpi_addr,
                       sd->error_callback, sd->data,         &elf_fileline_fn,
                       &found_sym,         &found_dwarf,     nullptr };
  int ret = elf_read_object (req, descriptor, nullptr, 0, nullptr, 0, 0,
                             nullptr, 0);
  if (found_sym)
    *sd->found_sym = 1;
  if (ret && found_dwarf)
    {
      *sd->found_dwarf = 1;
      *sd->fileline_fn = elf_fileline_fn;
    }
  return 0;
}

} // namespace

int
backtrace_read_elf_object (backtrace_context *state, const char *filename,
                           int descriptor, const unsigned char *image,
                           size_t size,
                           backtrace_report_callback error_callback,
                           void *data, backtrace_fileline_fn *fileline_fn)
{
  int found_sym = 0, found_dwarf = 0;
  read_request req = { state, filename,   0,          error_callback,
                       data,  fileline_fn, &found_sym, &found_dwarf,
                       nullptr };
  int ret = elf_read_object (req, descriptor, descriptor < 0 ? image : nullptr,
                             descriptor < 0 ? size : 0, nullptr, 0, 0,
                             nullptr, 0);
  if (found_sym)
    state->symbol_fn = elf_lookup_symbol;
  return ret > 0;
}

int
backtrace_initialize (backtrace_context *state, const char *filename,
                      int descriptor, backtrace_report_callback error_callback,
                      void *data, backtrace_fileline_fn *fileline_fn)
{
  backtrace_fileline_fn elf_fileline_fn = elf_report_no_debug_info;
  int found_sym = 0, found_dwarf = 0;
  read_request req = { state,    filename,         0,          error_callback,
                       data,     &elf_fileline_fn, &found_sym, &found_dwarf,
                       nullptr };
  int ret = elf_read_object (req, descriptor, nullptr, 0, nullptr, 1, 0,
                             nullptr, 0);
  if (!ret)
    return 0;

  // The walk's flags add to what the executable gave.
  int walk_found_sym = 0, walk_found_dwarf = 0;
  elf_loaded_object_data sd = { state,           error_callback,
                                data,            &elf_fileline_fn,
                                &walk_found_sym, &walk_found_dwarf,
                                filename,        ret < 0 ? descriptor : -1 };
  dl_iterate_phdr (elf_loaded_object_visitor, &sd);
  if (sd.exe_descriptor >= 0)
    backtrace_close (sd.exe_descriptor, error_callback, data);
  found_sym |= walk_found_sym;
  found_dwarf |= walk_found_dwarf;

  if (found_sym)
    state->symbol_fn = elf_lookup_symbol;
  else if (!state->symbol_fn)
    state->symbol_fn = elf_report_no_symbols;

  backtrace_fileline_fn installed;
  backtrace_installed_fileline (state, &installed);
  if (installed && installed != elf_report_no_debug_info)
    *fileline_fn = installed;
  else
    *fileline_fn = elf_fileline_fn;
  return 1;
}
